#pragma once

#include "csv/csvreader.h"
#include "csvtables.h"

#include <QList>
#include <QString>
#include <QStringList>

// biblioteka-setup import readers|books FILE.csv: the rows of a spreadsheet's CSV file
// added to the library, every row or none.
namespace CsvImport {

// One row of the file, checked as far as the file alone can tell.
struct Row
{
    int line = 0;
    QString identifier;  // empty: the generator gives one
    QStringList values;  // the table's columns after the key, in table order
};

// A value the file wrote in another form than the window stores, stored in the window's
// (FieldMasks::inStoredForm): told in the summary, never silently.
struct Rewritten
{
    int line = 0;
    QString what; // "телефон"
    QString written;
    QString stored;
};

struct Plan
{
    const CsvTables::Kind *kind = nullptr;
    QString path;
    Csv::Encoding encoding = Csv::Encoding::Utf8;
    QChar separator;
    QList<Row> rows;
    QList<Rewritten> rewritten;
};

// Reads and checks the file before the library is opened (so nobody types a password for
// a file that is refused): the header names the kind's columns, every row has a value for
// each, the masked values are what the add page's field takes or another form of them that
// is rewritten into the field's (noted in rewritten), the identifiers given are well-formed
// and unique in the file, the header is not repeated. The encoding is the user's choice, or
// told from the bytes. Throws DbError listing the bad rows by line.
Plan readFile(const CsvTables::Kind &kind, const QString &path, Csv::Choice encoding = Csv::Choice::Guess);

struct Outcome
{
    int rows = 0;  // added
    int drawn = 0; // of them, given an identifier from the generator
};

// Adds the rows in one transaction on library, refusing identifiers the library holds
// already; rows without one get the generator's next free identifier, as the add page
// gives it, and the generator's state is stored after the last. Shows progress on a
// terminal. Throws DbError, storing nothing.
Outcome store(LibraryCopy::Library &library, const Plan &plan);

// The lines that tell what was done.
QString summary(const Plan &plan, const Outcome &outcome);

} // namespace CsvImport
