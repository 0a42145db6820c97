#pragma once

#include "results.h"
#include "windowbench.h"

#include <QVector>

#include <string>

struct sqlite3;

// Prototypes of the fixes for the targets the window misses, measured on the same data:
// a faster case-folding LIKE, a trigram index kept by triggers with the searches
// rewritten to use it (and proven to give the same rows in the same order), and a
// compact store for fetched rows.
// The search statements as the window ran them (the engine's own text of each).
struct CapturedStatements
{
    std::string bookSearch, readerSearch, loanSearch;
};

QVector<Figure> runPrototypes(const WindowBenchOptions &options, const QString &twinFile, sqlite3 *ours,
                              const CapturedStatements &statements);

// In a process of its own: the window with the book list scrolled to its end, its rows
// kept by the compact store instead of the query's own, for the memory comparison.
QVector<Figure> runCompactRowsPrototype(const WindowBenchOptions &options);

const char *sqliteVersion();
