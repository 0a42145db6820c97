#pragma once

#include "librarycopy.h"

#include <QString>
#include <QStringList>

// biblioteka-setup export readers|books|loans FILE.csv: a table of the library as a
// spreadsheet opens it (src/csv/csvwriter.h), readers and books with the headers that
// import reads back.
namespace CsvExport {

// "readers", "books", "loans": the words the command takes.
QStringList tableWords();

// Writes every row of the table that word names, in the order of its key, to path; the
// file appears whole or not at all. Shows progress on a terminal. Returns the rows written.
// Throws DbError.
qint64 writeFile(LibraryCopy::Library &library, const QString &word, const QString &path);

} // namespace CsvExport
