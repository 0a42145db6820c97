/*
 * Builds, as text, the statements that create a library on either engine and insert its rows, from
 * one list of table definitions. definitions() holds the private details, tables() derives from it
 * the Table values that callers see, and definitionOf() leads from such a value back to its
 * definition by position. Both lists are built on first use and share the order of Which. Running
 * the returned strings, in the order given, is the caller's work.
 */
#include "engine/schema.h"

namespace Schema {

namespace {

// A column and its declared type on each engine. The embedded engine stores any text in
// TEXT; the server needs lengths for what it indexes.
struct Column
{
    const char *name;
    const char *embedded;
    // Null for the accounts columns: libraryTables() leaves that table out, so createLibrary asks
    // for no server type there.
    const char *server;
};

struct Index
{
    // SQLite keeps index names in one namespace for the whole database, so a name must be unique
    // across tables, not just within its own.
    const char *name;
    const char *column;
    bool unique;
};

// Everything the statements below need to know about one table.
struct Definition
{
    const char *name;
    bool generatedKey;
    QList<Column> columns; // the first is the key
    QList<Index> indexes;
};

// Positions in definitions() and tables(). A table added or moved there has to be added or moved
// here too, or the accessors return the wrong one.
enum Which { Readers, Books, Loans, State, Accounts };

const char *const EmbeddedGeneratedKey = "INTEGER PRIMARY KEY AUTOINCREMENT";
const char *const ServerGeneratedKey = "INT NOT NULL AUTO_INCREMENT PRIMARY KEY";

// In the order of Which. Identifiers are unique; loans are found by the book's and the
// reader's identifiers. The server checks logins itself: accounts are the embedded file's only.
const QList<Definition> &definitions()
{
    // insertRow's parameters follow the column order, so for books the values are bound as kniga,
    // name, avtor, year, vudavnuk.
    static const QList<Definition> all = {
        {"user", true,
         {{"id", EmbeddedGeneratedKey, ServerGeneratedKey}, {"klient", "TEXT", "VARCHAR(16)"}, {"name", "TEXT", "TEXT"},
          {"sename", "TEXT", "TEXT"}, {"phone", "TEXT", "VARCHAR(32)"}, {"reg", "TEXT", "VARCHAR(32)"}},
         {{"user_klient", "klient", true}}},
        {"books", true,
         {{"id", EmbeddedGeneratedKey, ServerGeneratedKey}, {"kniga", "TEXT", "VARCHAR(16)"}, {"name", "TEXT", "TEXT"},
          {"avtor", "TEXT", "TEXT"}, {"year", "TEXT", "VARCHAR(32)"}, {"vudavnuk", "TEXT", "TEXT"}},
         {{"books_kniga", "kniga", true}}},
        {"inuse", true,
         {{"id", EmbeddedGeneratedKey, ServerGeneratedKey}, {"bookid", "TEXT", "VARCHAR(16)"},
          {"userid", "TEXT", "VARCHAR(16)"}, {"vudana", "TEXT", "VARCHAR(32)"}},
         {{"inuse_bookid", "bookid", false}, {"inuse_userid", "userid", false}}},
        {"vars", false, {{"id", "INTEGER PRIMARY KEY", "INT NOT NULL PRIMARY KEY"}, {"sid", "INTEGER", "INT"}}, {}},
        {"accounts", false, {{"login", "TEXT PRIMARY KEY", nullptr}, {"pwhash", "TEXT NOT NULL", nullptr}}, {}},
    };
    return all;
}

// The public face of each definition, in the same order.
const QList<Table> &tables()
{
    static const QList<Table> all = [] {
        QList<Table> out;
        for (const Definition &d : definitions()) {
            Table table{QLatin1String(d.name), {}, d.generatedKey};
            for (const Column &column : d.columns)
                table.columns << QLatin1String(column.name);
            out << table;
        }
        return out;
    }();
    return all;
}

// Matches by address, not by name, so table must be the reference that readers(), books() and the
// like return. A copy with equal contents matches nothing and reaches Q_UNREACHABLE, which is
// undefined behaviour in a release build.
const Definition &definitionOf(const Table &table)
{
    for (qsizetype i = 0; i < tables().size(); ++i) {
        if (&tables().at(i) == &table)
            return definitions().at(i);
    }
    Q_UNREACHABLE();
}

QString qualifiedName(Engine engine, const Table &table, const QString &database)
{
    if (engine == Engine::Embedded)
        return table.name;
    return QStringLiteral("`%1`.%2").arg(database, table.name);
}

// InnoDB is named for its transactions and row locks, without which a row could not be held until
// the commit.
QString serverTableOptions()
{
    return QStringLiteral("ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=") + QLatin1String(ServerCollation);
}

// "klient TEXT, name TEXT, ..."; on the server followed by the indexes.
QString columnDefinitions(Engine engine, const Definition &d)
{
    QStringList parts;
    for (const Column &column : d.columns)
        parts << QStringLiteral("%1 %2").arg(QLatin1String(column.name),
                                             QLatin1String(engine == Engine::Embedded ? column.embedded : column.server));
    if (engine == Engine::Server) {
        for (const Index &index : d.indexes)
            parts << QStringLiteral("%1KEY %2 (%3)")
                         .arg(QLatin1String(index.unique ? "UNIQUE " : ""), QLatin1String(index.name),
                              QLatin1String(index.column));
    }
    return parts.join(QStringLiteral(", "));
}

// Separate statements, because SQLite's CREATE TABLE has no clause for a plain index. A table
// without indexes, such as vars, gives an empty list.
QStringList createEmbeddedIndexes(const Definition &d)
{
    QStringList out;
    for (const Index &index : d.indexes)
        out << QStringLiteral("CREATE %1INDEX %2 ON %3 (%4);")
                   .arg(QLatin1String(index.unique ? "UNIQUE " : ""), QLatin1String(index.name), QLatin1String(d.name),
                        QLatin1String(index.column));
    return out;
}

} // namespace

const Table &readers() { return tables().at(Readers); }
const Table &books() { return tables().at(Books); }
const Table &loans() { return tables().at(Loans); }
const Table &state() { return tables().at(State); }
const Table &accounts() { return tables().at(Accounts); }

QList<const Table *> libraryTables()
{
    return {&readers(), &books(), &loans(), &state()};
}

QList<const Table *> embeddedTables()
{
    return libraryTables() << &accounts();
}

QStringList columnNames(const Table &table)
{
    QStringList names;
    for (const QLatin1String &column : table.columns)
        names << column;
    return names;
}

QString columnList(const Table &table)
{
    return columnNames(table).join(QStringLiteral(", "));
}

QString insertRow(const Table &table)
{
    QStringList values;
    // Only the first column can become NULL. For vars, whose key is not generated, the result is
    // INSERT INTO vars (id, sid) VALUES (?, ?);
    for (qsizetype i = 0; i < table.columns.size(); ++i)
        values << QLatin1String(i == 0 && table.generatedKey ? "NULL" : "?");
    // The table name is not qualified, so on the server the connection must already have the
    // library's database selected.
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3);")
        .arg(table.name, columnList(table), values.join(QStringLiteral(", ")));
}

QString createServerDatabase(const QString &database)
{
    return QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4 COLLATE %2;")
        .arg(database, QLatin1String(ServerCollation));
}

QString createTable(Engine engine, const Table &table, const QString &database)
{
    const QString created = QStringLiteral("CREATE TABLE %1 (%2)")
                                .arg(qualifiedName(engine, table, database), columnDefinitions(engine, definitionOf(table)));
    if (engine == Engine::Embedded)
        return created + QLatin1Char(';');
    return created + QLatin1Char(' ') + serverTableOptions() + QLatin1Char(';');
}

// The identifier generator starts from 0.
QString insertFirstState(Engine engine, const QString &database)
{
    // The key is written out because vars has no generated one; running this twice on one library
    // is refused as a duplicate key.
    return QStringLiteral("INSERT INTO %1 (id, sid) VALUES (1, 0);").arg(qualifiedName(engine, state(), database));
}

QStringList createLibrary(Engine engine, const QString &database)
{
    // The order counts: a table comes before its indexes, and vars before its first row. The
    // embedded list has 10 statements (5 tables, 4 indexes, 1 row), the server's 5, its indexes
    // being inside the tables.
    const QList<const Table *> tables = engine == Engine::Embedded ? embeddedTables() : libraryTables();
    QStringList out;
    for (const Table *table : tables)
        out << createTable(engine, *table, database);
    if (engine == Engine::Embedded) {
        for (const Table *table : tables)
            out << createEmbeddedIndexes(definitionOf(*table));
    }
    out << insertFirstState(engine, database);
    return out;
}

} // namespace Schema
