#pragma once

// The library's tables, written out once for both engines: their columns in table order,
// the indexes, and the statements that fill them. The setup program, the backup checks,
// the pages, the demo data, the benchmark's generator and the tests all take the tables
// from here; the search index's tables and triggers are the search's own (SearchSchema).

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
// first row. On the server each name is qualified with database. The search index is not
// part of it (SearchSchema::createGramIndex, SearchSchema::createServerGramIndex).
QStringList createLibrary(Engine engine, const QString &database = QString());

} // namespace Schema
