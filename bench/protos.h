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

// In a process of its own: the program's query and model in a bare view beside the window,
// the book list scrolled to its end, for the row store's time and memory without the window.
QVector<Figure> runCompactRowsPrototype(const WindowBenchOptions &options);

const char *sqliteVersion();
