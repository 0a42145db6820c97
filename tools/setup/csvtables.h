#pragma once

#include "datasource/datasourceconfig.h"
#include "db/identifiers.h"
#include "db/recordcolumns.h"
#include "librarycopy.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// What the import and export commands share: the columns of a reader's and a book's CSV
// file, read by their headers, and the library of the data source they work on.
namespace CsvTables {

// One column of the file: the table's own column name and the list's header both name it.
using Column = RecordColumns::Column;

// A reader's or a book's columns (RecordColumns) as the file holds them.
struct Kind
{
    QString word;                 // on the command line: "readers"
    const Schema::Table *table;
    IdentifierKind identifiers;
    QLatin1String identifier;     // the identifier's column
    QList<Column> columns;        // in the list's order
};

const Kind &readers();
const Kind &books();
// The kind the command line names, or null.
const Kind *kindNamed(const QString &word);

// How a header cell is compared: spaces at either end dropped, letter case and the
// apostrophe's spellings ignored.
QString headerKey(const QString &header);
// The column of kind that header names, or null.
const Column *columnNamed(const Kind &kind, const QString &header);

// For --help and messages: "Імя (name), Прізвище (sename), ...", required ones marked.
QString describeColumns(const Kind &kind);

// The loans' export: the loan list's columns, the book and reader joined to each loan.
QStringList loanHeaders();
QString loanRowsSql();

// How long the import and export wait for a desk's write on the embedded file.
inline constexpr int EmbeddedBusyTimeoutMs = 5000;

// The library of the data source config names: the embedded file (refused when missing),
// or the database on the server, logged in as user with password.
std::unique_ptr<LibraryCopy::Library> openLibrary(const DataSourceConfig &config, const QString &user,
                                                  const QByteArray &password, bool forWriting);

// Throws DbError unless the library has the table with the columns the program uses.
void requireTable(LibraryCopy::Library &library, const Schema::Table &table);

} // namespace CsvTables
