#pragma once

#include "results.h"
#include "windowbench.h"

#include <QString>
#include <QVector>

// The MariaDB side of the benchmark: the same generated library loaded into a database on
// the given server (kept there for later runs), the real window on it, and beside each
// figure the client library itself running the same statements with the same values and
// reading the same number of rows.
struct MariaDbBenchOptions
{
    QString socket;
    QString user;
    QString password;
};

// Connects with the client library. Returns the line the report prints about the server.
QString describeMariaDb(const MariaDbBenchOptions &options);

// List openings and search keystrokes of the window on the server, each beside the client
// library's own time. Needs a QApplication; changes the process's XDG folders.
QVector<Figure> runMariaDbBench(const MariaDbBenchOptions &options, const WindowBenchOptions &window);
