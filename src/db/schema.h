#pragma once

// The library's tables, written out once for both engines: their columns in table order,
// the indexes, the embedded file's search index, and the statements that fill them. The
// setup program, the backup checks, the pages, the demo data, the benchmark's generator
// and the tests all take the tables from here.

#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringList>

namespace Schema {

enum class Engine { Embedded, Server };

struct Table
{
    QLatin1String name;
    QList<QLatin1String> columns; // in table order; the first is the key
    bool generatedKey;            // the engine assigns the key when an insert gives NULL
};

const Table &readers();  // user
const Table &books();    // books
const Table &loans();    // inuse
const Table &state();    // vars: the identifier generator's one row
const Table &accounts(); // the embedded file's logins

// The tables a library holds on either engine, in the order they are created: readers,
// books, loans, state.
QList<const Table *> libraryTables();
// The same and the logins: every table of an embedded file, which a backup carries whole.
QList<const Table *> embeddedTables();

// "id, klient, name, sename, phone, reg"
QString columnList(const Table &table);
// {"id", "klient", ...}
QStringList columnNames(const Table &table);

// One row of table, every column named: NULL for a key that the engine assigns, and one
// bound parameter for each other column, in table order:
// "INSERT INTO user (id, klient, name, sename, phone, reg) VALUES (NULL, ?, ?, ?, ?, ?);"
QString insertRow(const Table &table);

// Case-insensitive, and keeps ґ/г, ї/і, є/е and й/и apart. Servers older than MariaDB
// 10.10 do not have it.
inline constexpr const char *ServerCollation = "utf8mb4_uca1400_as_ci";

// The server's library database itself, in the character set and collation of its tables.
QString createServerDatabase(const QString &database);

// One table on engine, with the indexes the server declares inside the table. On the
// server the name is qualified with database and the table options follow.
QString createTable(Engine engine, const Table &table, const QString &database = QString());
// The state's first row.
QString insertFirstState(Engine engine, const QString &database = QString());

// Everything a new library needs on engine: the tables, their indexes and the state's
// first row. On the server each name is qualified with database. The embedded file's
// search index is not part of it (createSearchIndex).
QStringList createLibrary(Engine engine, const QString &database = QString());

// The embedded file's search index: its tables and the triggers that keep it up to
// date, and the statements that fill it from rows already stored.
QStringList createSearchIndex();
QStringList rebuildSearchIndex();

// The grams index (SearchIndex::BooksGrams and the others), which answers texts of any
// length: its tables and the triggers that keep it, the statements that fill it from rows
// already stored, and those that take the older trigram index away.
QStringList createGramIndex();
// The fill calls GramFill's functions: install them on the connection first.
QStringList fillGramIndex();
QStringList dropTrigramIndex();
// Takes the grams index away (for tests of files made before it).
QStringList dropGramIndex();

// The server's grams index (SearchIndex::ServerBooksGrams and the others) in database, or
// in the connection's own database when it is empty: the positions table, the side tables
// and the triggers that keep them, each statement one that may run again (a side table
// made already stays, a trigger is made anew), so an interrupted setup can start over.
QStringList createServerGramIndex(const QString &database = QString());
// One statement that fills a side table from the rows already stored, for the keys of
// keyed from a first to a last one: bound as that pair, ranges times over. Rows indexed
// already are left as they are, so it may run while desks write through the triggers. It
// runs in the connection's own database.
struct RangeFill
{
    const Table *keyed;
    QString sql;
    int ranges;
};
QList<RangeFill> fillServerGramIndex();
// Made last: the index is whole from then on (SearchIndex::serverHasGramIndex).
QString markServerGramIndexReady(const QString &database = QString());
// Takes it away: the triggers and every table of it.
QStringList dropServerGramIndex(const QString &database = QString());
// The names of its tables, the marker included.
QStringList serverGramTables();

} // namespace Schema
