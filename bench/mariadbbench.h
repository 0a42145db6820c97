#pragma once

#include <QString>

// The MariaDB side of the benchmark. For now it checks the server given by its socket and
// says what is not measured on it yet; the window figures against MariaDB are to come
// (see the report of the run).
struct MariaDbBenchOptions
{
    QString socket;
    QString user;
    QString password;
};

// Connects with the client library. Returns the line the report prints, and sets measured
// to whether any MariaDB figure was taken (none yet).
QString checkMariaDb(const MariaDbBenchOptions &options, bool *measured);
