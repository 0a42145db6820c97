#include "db/schema.h"

#include "datasource/searchindex.h"

namespace Schema {

namespace {

// A column and its declared type on each engine. The embedded engine stores any text in
// TEXT; the server needs lengths for what it indexes.
struct Column
{
    const char *name;
    const char *embedded;
    const char *server;
};

struct Index
{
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

enum Which { Readers, Books, Loans, State, Accounts };

const char *const EmbeddedGeneratedKey = "INTEGER PRIMARY KEY AUTOINCREMENT";
const char *const ServerGeneratedKey = "INT NOT NULL AUTO_INCREMENT PRIMARY KEY";

// In the order of Which. Identifiers are unique; loans are found by the book's and the
// reader's identifiers. The server checks logins itself: accounts are the embedded file's only.
const QList<Definition> &definitions()
{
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

QStringList createEmbeddedIndexes(const Definition &d)
{
    QStringList out;
    for (const Index &index : d.indexes)
        out << QStringLiteral("CREATE %1INDEX %2 ON %3 (%4);")
                   .arg(QLatin1String(index.unique ? "UNIQUE " : ""), QLatin1String(index.name), QLatin1String(d.name),
                        QLatin1String(index.column));
    return out;
}

// One FTS5 table over a searched table's text columns. It reads the text from the table
// itself (external content), rowid = the table's key.
struct SearchedTable
{
    const char *index;
    const Table &table;
    QList<QLatin1String> columns;
};

QList<SearchedTable> searchedTables()
{
    return {{SearchIndex::BooksTable, books(), {QLatin1String("name"), QLatin1String("avtor")}},
            {SearchIndex::ReadersTable, readers(), {QLatin1String("name"), QLatin1String("sename")}}};
}

// "new.name, new.avtor"
QString rowValues(const QString &row, const SearchedTable &s)
{
    QStringList values{row + QLatin1Char('.') + s.table.columns.first()};
    for (const QLatin1String &column : s.columns)
        values << row + QLatin1Char('.') + column;
    return values.join(QStringLiteral(", "));
}

QString indexColumns(const SearchedTable &s)
{
    QStringList names;
    for (const QLatin1String &column : s.columns)
        names << column;
    return names.join(QStringLiteral(", "));
}

QString addToIndex(const SearchedTable &s)
{
    return QStringLiteral("INSERT INTO %1 (rowid, %2) VALUES (%3);")
        .arg(QLatin1String(s.index), indexColumns(s), rowValues(QStringLiteral("new"), s));
}

// External content: the index is told the old text to take out.
QString takeFromIndex(const SearchedTable &s)
{
    return QStringLiteral("INSERT INTO %1 (%1, rowid, %2) VALUES ('delete', %3);")
        .arg(QLatin1String(s.index), indexColumns(s), rowValues(QStringLiteral("old"), s));
}

// The table and the triggers that keep it in step with every insert, delete and update,
// whichever connection makes them. Built-in parts only, so any program that writes to the
// file needs nothing registered on its connection.
QStringList createIndexOf(const SearchedTable &s)
{
    const QString index = QLatin1String(s.index);
    const QString trigger = QStringLiteral("CREATE TRIGGER %1_%2 AFTER %3 ON %4 BEGIN %5 END;");
    return {
        QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(%2, content='%3', content_rowid='%4', tokenize='%5');")
            .arg(index, indexColumns(s), s.table.name, s.table.columns.first(), QLatin1String(SearchIndex::Tokenizer)),
        trigger.arg(index, QStringLiteral("insert"), QStringLiteral("INSERT"), s.table.name, addToIndex(s)),
        trigger.arg(index, QStringLiteral("delete"), QStringLiteral("DELETE"), s.table.name, takeFromIndex(s)),
        trigger.arg(index, QStringLiteral("update"), QStringLiteral("UPDATE"), s.table.name,
                    takeFromIndex(s) + QLatin1Char(' ') + addToIndex(s)),
    };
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
    for (qsizetype i = 0; i < table.columns.size(); ++i)
        values << QLatin1String(i == 0 && table.generatedKey ? "NULL" : "?");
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
    return QStringLiteral("INSERT INTO %1 (id, sid) VALUES (1, 0);").arg(qualifiedName(engine, state(), database));
}

QStringList createLibrary(Engine engine, const QString &database)
{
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

QStringList createSearchIndex()
{
    QStringList out;
    for (const SearchedTable &s : searchedTables())
        out << createIndexOf(s);
    return out;
}

// Indexes what the tables hold already; nothing on a new, empty database.
QStringList rebuildSearchIndex()
{
    QStringList out;
    for (const SearchedTable &s : searchedTables())
        out << QStringLiteral("INSERT INTO %1 (%1) VALUES ('rebuild');").arg(QLatin1String(s.index));
    return out;
}

} // namespace Schema
