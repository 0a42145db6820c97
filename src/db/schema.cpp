#include "db/schema.h"

#include "datasource/searchindex.h"
#include "datasource/unicodelike.h"

#include <QRegularExpression>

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


// The grams index (SearchIndex::BooksGrams and the others). Every expression is spelled
// out with built-in functions, so that a write from any program keeps the index right.

// "replace(replace(x, char(8217), ''''), char(700), '''')": the apostrophe's other two
// spellings written the typewriter way.
QString typewriterApostrophes(const QString &text)
{
    return QStringLiteral("replace(replace(%1, char(%2), ''''), char(%3), '''')")
        .arg(text)
        .arg(uint(UnicodeLike::QuotationApostrophe))
        .arg(uint(UnicodeLike::ModifierApostrophe));
}

// The characters of the text, one a token, and the marker of a text too long for the
// positions table.
QString singlesOf(const QString &text)
{
    return QStringLiteral("coalesce((SELECT group_concat(substr(%1, i, 1), ' ') FROM %2 WHERE i <= length(%3)), '') || "
                          "CASE WHEN length(%3) > %4 THEN ' ' || char(%5) ELSE '' END")
        .arg(typewriterApostrophes(text), QLatin1String(SearchIndex::GramPositions), text)
        .arg(SearchIndex::GramPositionCount)
        .arg(uint(SearchIndex::LongTextMarker));
}

// Each pair of neighbouring characters, one a token, a space in it written as SpaceInPair.
// The positions table is read in its key order, so the pairs come in the text's order.
QString pairsOf(const QString &text)
{
    return QStringLiteral("coalesce((SELECT group_concat(replace(substr(%1, i, 2), ' ', char(%2)), ' ') FROM %3 "
                          "WHERE i < length(%4)), '')")
        .arg(typewriterApostrophes(text))
        .arg(uint(SearchIndex::SpaceInPair))
        .arg(QLatin1String(SearchIndex::GramPositions), text);
}

// "<u>, <b>" for the texts of one row.
QString gramValues(const QStringList &texts)
{
    QStringList singles, pairs;
    for (const QString &text : texts) {
        singles << singlesOf(text);
        pairs << pairsOf(text);
    }
    return singles.join(QStringLiteral(" || ' ' || ")) + QStringLiteral(", ") + pairs.join(QStringLiteral(" || ' ' || "));
}

QString createGramTable(const char *name, bool contentless)
{
    return QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(u, b, %2tokenize='%3');")
        .arg(QLatin1String(name), QLatin1String(contentless ? "content='', columnsize=0, " : "columnsize=0, "),
             QLatin1String(SearchIndex::GramTokenizer));
}

// A table the grams index covers by its own texts: readers and books.
struct GramTable
{
    const char *index;
    const Table &table;
    QStringList columns;
};

QList<GramTable> gramTables()
{
    return {{SearchIndex::BooksGrams, books(), {QStringLiteral("name"), QStringLiteral("avtor")}},
            {SearchIndex::ReadersGrams, readers(), {QStringLiteral("name"), QStringLiteral("sename")}}};
}

QStringList textsOf(const QString &row, const QStringList &columns)
{
    QStringList texts;
    for (const QString &column : columns)
        texts << row + QLatin1Char('.') + column;
    return texts;
}

// The table is contentless: it is told the old texts to take out, written as they went in.
QString addGrams(const GramTable &g, const QString &row)
{
    return QStringLiteral("INSERT INTO %1 (rowid, u, b) VALUES (%2.id, %3);")
        .arg(QLatin1String(g.index), row, gramValues(textsOf(row, g.columns)));
}

QString takeGrams(const GramTable &g)
{
    return QStringLiteral("INSERT INTO %1 (%1, rowid, u, b) VALUES ('delete', old.id, %2);")
        .arg(QLatin1String(g.index), gramValues(textsOf(QStringLiteral("old"), g.columns)));
}

QString trigger(const QString &name, const QString &event, const QString &table, const QString &body)
{
    return QStringLiteral("CREATE TRIGGER %1 AFTER %2 ON %3 BEGIN %4 END;").arg(name, event, table, body);
}

QStringList createGramsOf(const GramTable &g)
{
    const QString index = QLatin1String(g.index);
    return {createGramTable(g.index, true),
            trigger(index + QStringLiteral("_insert"), QStringLiteral("INSERT"), g.table.name, addGrams(g, QStringLiteral("new"))),
            trigger(index + QStringLiteral("_delete"), QStringLiteral("DELETE"), g.table.name, takeGrams(g)),
            trigger(index + QStringLiteral("_update"), QStringLiteral("UPDATE OF id, ") + g.columns.join(QStringLiteral(", ")),
                    g.table.name, takeGrams(g) + QLatin1Char(' ') + addGrams(g, QStringLiteral("new")))};
}

// A loan's texts: its reader's names and its book's title and author.
QString loanGramValues()
{
    const QString reader = QStringLiteral("(SELECT %1 FROM user WHERE klient = inuse.userid)");
    const QString book = QStringLiteral("(SELECT %1 FROM books WHERE kniga = inuse.bookid)");
    return gramValues({reader.arg(QLatin1String("name")), reader.arg(QLatin1String("sename")),
                       book.arg(QLatin1String("name")), book.arg(QLatin1String("avtor"))});
}

// The loans that satisfy condition (on inuse) indexed afresh.
QString reindexLoans(const QString &condition)
{
    return QStringLiteral("DELETE FROM %1 WHERE rowid IN (SELECT id FROM inuse WHERE %2); "
                          "INSERT INTO %1 (rowid, u, b) SELECT inuse.id, %3 FROM inuse WHERE %2;")
        .arg(QLatin1String(SearchIndex::LoansGrams), condition, loanGramValues());
}

// The loans' table stores its texts, so a loan is taken out by its rowid alone. A change
// of a book or a reader indexes its loans afresh, under its old and its new identifier.
QStringList createLoanGrams()
{
    const QString index = QLatin1String(SearchIndex::LoansGrams);
    const QString takeLoan = QStringLiteral("DELETE FROM %1 WHERE rowid = old.id;").arg(index);
    const QString addLoan = reindexLoans(QStringLiteral("inuse.id = new.id"));
    QStringList out{createGramTable(SearchIndex::LoansGrams, false),
                    trigger(index + QStringLiteral("_insert"), QStringLiteral("INSERT"), QStringLiteral("inuse"), addLoan),
                    trigger(index + QStringLiteral("_delete"), QStringLiteral("DELETE"), QStringLiteral("inuse"), takeLoan),
                    trigger(index + QStringLiteral("_update"), QStringLiteral("UPDATE OF id, bookid, userid"),
                            QStringLiteral("inuse"), takeLoan + QLatin1Char(' ') + addLoan)};
    const struct
    {
        const char *table, *suffix, *identifier, *loanColumn, *columns;
    } owners[] = {{"books", "books", "kniga", "bookid", "kniga, name, avtor"},
                  {"user", "user", "klient", "userid", "klient, name, sename"}};
    for (const auto &o : owners) {
        const QString name = index + QLatin1Char('_') + QLatin1String(o.suffix);
        const QString of = QStringLiteral("inuse.%1 IN (%2)").arg(QLatin1String(o.loanColumn));
        const QString identifier = QLatin1String(o.identifier);
        out << trigger(name + QStringLiteral("_insert"), QStringLiteral("INSERT"), QLatin1String(o.table),
                       reindexLoans(of.arg(QStringLiteral("new.") + identifier)))
            << trigger(name + QStringLiteral("_delete"), QStringLiteral("DELETE"), QLatin1String(o.table),
                       reindexLoans(of.arg(QStringLiteral("old.") + identifier)))
            << trigger(name + QStringLiteral("_update"), QStringLiteral("UPDATE OF ") + QLatin1String(o.columns),
                       QLatin1String(o.table),
                       reindexLoans(of.arg(QStringLiteral("old.%1, new.%1").arg(identifier))));
    }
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

QStringList createGramIndex()
{
    const QString positions = QLatin1String(SearchIndex::GramPositions);
    QStringList out{QStringLiteral("CREATE TABLE %1 (i INTEGER PRIMARY KEY);").arg(positions),
                    QStringLiteral("INSERT INTO %1 (i) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                   "WHERE i < %2) SELECT i FROM n;")
                        .arg(positions)
                        .arg(SearchIndex::GramPositionCount)};
    for (const GramTable &g : gramTables())
        out << createGramsOf(g);
    out << createLoanGrams();
    return out;
}

QStringList fillGramIndex()
{
    QStringList out;
    for (const GramTable &g : gramTables())
        out << QStringLiteral("INSERT INTO %1 (rowid, u, b) SELECT id, %2 FROM %3;")
                   .arg(QLatin1String(g.index), gramValues(textsOf(g.table.name, g.columns)), g.table.name);
    out << QStringLiteral("INSERT INTO %1 (rowid, u, b) SELECT inuse.id, %2 FROM inuse;")
               .arg(QLatin1String(SearchIndex::LoansGrams), loanGramValues());
    return out;
}

QStringList dropGramIndex()
{
    QStringList out;
    for (const QString &statement : createGramIndex()) {
        static const QRegularExpression created(QStringLiteral("^CREATE (TRIGGER|VIRTUAL TABLE|TABLE) (\\w+) "));
        const QRegularExpressionMatch match = created.match(statement);
        if (match.hasMatch())
            out.prepend(QStringLiteral("DROP %1 IF EXISTS %2;")
                            .arg(match.captured(1) == QLatin1String("TRIGGER") ? QStringLiteral("TRIGGER")
                                                                               : QStringLiteral("TABLE"),
                                 match.captured(2)));
    }
    return out;
}

QStringList dropTrigramIndex()
{
    QStringList out;
    for (const SearchedTable &s : searchedTables()) {
        for (const char *event : {"insert", "delete", "update"})
            out << QStringLiteral("DROP TRIGGER IF EXISTS %1_%2;").arg(QLatin1String(s.index), QLatin1String(event));
        out << QStringLiteral("DROP TABLE IF EXISTS %1;").arg(QLatin1String(s.index));
    }
    return out;
}

} // namespace Schema
