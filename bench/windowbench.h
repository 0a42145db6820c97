#pragma once

#include "datagen.h"
#include "results.h"

#include <QString>
#include <QVector>

struct sqlite3;

struct WindowBenchOptions
{
    BenchData::Size size;
    QString library; // the generated file; it is copied, never changed
    QString workDir; // a fresh folder for the copies and the program's folders
    int runs = 7;
    bool prototypes = true;
};

// Texts typed into the search boxes: one that many rows match, one that few match, one
// that none matches.
struct SearchTexts
{
    QString many, few, none;
};
SearchTexts readerTexts();
SearchTexts bookTexts();
SearchTexts loanTexts();

// Drives the real window offscreen and measures it, each figure side by side with the
// engine itself running the same statements. Needs a QApplication.
QVector<Figure> runWindowBench(const WindowBenchOptions &options);

// The program's memory in a process of its own: started, the book list scrolled to its end,
// then opened and scrolled again three times.
QVector<Figure> runFreshScrollBench(const WindowBenchOptions &options);

// Resident memory of this process, from /proc/self/status, in MB.
double residentMb();

// The engine handle of a QSQLITE connection.
sqlite3 *sqliteHandle(const class QSqlDatabase &db);
