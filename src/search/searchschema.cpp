#include "search/searchschema.h"

#include "search/searchindex.h"
#include "search/unicodelike.h"

#include <QRegularExpression>

#include <functional>

namespace SearchSchema {

using Schema::books;
using Schema::loans;
using Schema::readers;
using Schema::ServerCollation;
using Schema::Table;

namespace {

// The older trigram index's tokenizer, as the setup program made it.
const char *const TrigramTokenizer = "trigram case_sensitive 0";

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
    return {{TrigramBooksTable, books(), {QLatin1String("name"), QLatin1String("avtor")}},
            {TrigramReadersTable, readers(), {QLatin1String("name"), QLatin1String("sename")}}};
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
            .arg(index, indexColumns(s), s.table.name, s.table.columns.first(), QLatin1String(TrigramTokenizer)),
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

// Who computes the pieces: the built-in spelling (every trigger), or, for a fill of a whole
// table, GramFill's functions on TEXT values, which give the same strings far sooner.
enum class Pieces { BuiltIn, FillFunctions };

QString withFillFunction(const char *function, const QString &text, const QString &builtIn)
{
    return QStringLiteral("CASE WHEN typeof(%1) = 'text' THEN %2(%1) ELSE %3 END")
        .arg(text, QLatin1String(function), builtIn);
}

// "<u>, <b>" for the texts of one row.
QString gramValues(const QStringList &texts, Pieces pieces = Pieces::BuiltIn)
{
    QStringList singles, pairs;
    for (const QString &text : texts) {
        if (pieces == Pieces::FillFunctions) {
            singles << withFillFunction("gram_units", text, singlesOf(text));
            pairs << withFillFunction("gram_pairs", text, pairsOf(text));
        } else {
            singles << singlesOf(text);
            pairs << pairsOf(text);
        }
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
QString loanGramValues(Pieces pieces = Pieces::BuiltIn)
{
    const QString reader = QStringLiteral("(SELECT %1 FROM user WHERE klient = inuse.userid)");
    const QString book = QStringLiteral("(SELECT %1 FROM books WHERE kniga = inuse.bookid)");
    return gramValues({reader.arg(QLatin1String("name")), reader.arg(QLatin1String("sename")),
                       book.arg(QLatin1String("name")), book.arg(QLatin1String("avtor"))},
                      pieces);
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


// The server's grams index (SearchIndex::ServerBooksGrams and the others). The triggers are
// the server's own, so a write from any client, the mariadb command-line one included,
// keeps the side tables right.

// "`db`.name", or the name alone for the connection's own database.
QString onServer(const QString &database, const QString &name)
{
    return database.isEmpty() ? name : QStringLiteral("`%1`.%2").arg(database, name);
}

// The apostrophe's other two spellings written the typewriter way, as the search writes the
// typed text; REPLACE compares code points, whatever the collation.
QString serverTypewriterApostrophes(const QString &text)
{
    return QStringLiteral("REPLACE(REPLACE(%1, _utf8mb4 X'E28099', ''''), _utf8mb4 X'CABC', '''')").arg(text);
}

// Compared code point by code point and without padding: a change that the collation takes
// for none (a letter's case, a trailing space, a letter and its mark for the letter that
// holds it) still changes the row's pieces.
QString sameText(const QString &old, const QString &changed)
{
    return QStringLiteral("%1 COLLATE utf8mb4_nopad_bin <=> %2 COLLATE utf8mb4_nopad_bin").arg(old, changed);
}

// A searched table's side tables, whose key their rows name, and for books and readers
// their own texts and the identifier their loans name them by. The loans' texts come from
// other tables; their side tables have a key of id alone, to take a loan's rows out by it.
struct ServerGrams
{
    const char *grams; // SearchIndex::ServerBooksGrams, ...
    const Table &keyed;
    QStringList texts;
    QString identifier;
    QString loanColumn;
    bool keyedById() const { return texts.isEmpty(); }
};

const ServerGrams &serverBookGrams()
{
    static const ServerGrams grams{SearchIndex::ServerBooksGrams, books(), {QStringLiteral("name"), QStringLiteral("avtor")},
                                   QStringLiteral("kniga"), QStringLiteral("bookid")};
    return grams;
}

const ServerGrams &serverReaderGrams()
{
    static const ServerGrams grams{SearchIndex::ServerReadersGrams, readers(), {QStringLiteral("name"), QStringLiteral("sename")},
                                   QStringLiteral("klient"), QStringLiteral("userid")};
    return grams;
}

const ServerGrams &serverLoanGrams()
{
    static const ServerGrams grams{SearchIndex::ServerLoansGrams, loans(), {}, QString(), QString()};
    return grams;
}

QList<const ServerGrams *> serverGrams()
{
    return {&serverBookGrams(), &serverReaderGrams(), &serverLoanGrams()};
}

// "SELECT NEW.id AS id, <name> AS x UNION ALL SELECT NEW.id, <avtor>": the texts of a row
// of books or user, a row of its own each; from names where the row comes from.
QString ownTexts(const QString &row, const QStringList &columns, const QString &from = QString())
{
    QStringList parts;
    for (const QString &column : columns) {
        const QString text = serverTypewriterApostrophes(row + QLatin1Char('.') + column);
        parts << (parts.isEmpty() ? QStringLiteral("SELECT %1.id AS id, %2 AS x%3") : QStringLiteral("SELECT %1.id, %2%3"))
                     .arg(row, text, from);
    }
    return parts.join(QStringLiteral(" UNION ALL "));
}

// The texts of the loans that satisfy condition (on inuse): each loan's reader's names and
// its book's title and author, joined as the loan list joins them.
QString loanTexts(const QString &condition)
{
    const QString reader = QStringLiteral(" FROM inuse JOIN user ON user.klient = inuse.userid WHERE ") + condition;
    const QString book = QStringLiteral(" FROM inuse JOIN books ON books.kniga = inuse.bookid WHERE ") + condition;
    return QStringLiteral("SELECT inuse.id AS id, %1 AS x%2 UNION ALL SELECT inuse.id, %3%2 UNION ALL "
                          "SELECT inuse.id, %4%5 UNION ALL SELECT inuse.id, %6%5")
        .arg(serverTypewriterApostrophes(QStringLiteral("user.name")), reader,
             serverTypewriterApostrophes(QStringLiteral("user.sename")),
             serverTypewriterApostrophes(QStringLiteral("books.name")), book,
             serverTypewriterApostrophes(QStringLiteral("books.avtor")));
}

// Every run of length characters of the texts (id, x), once for each row (with the row's
// id, or alone). A space alone is never one: the collation pads with spaces, so it would
// equal every shorter piece.
QString piecesOf(const QString &texts, int length, bool withRow = true)
{
    const QString noSpace = length == 1 ? QStringLiteral(" AND SUBSTRING(t.x, p.i, 1) <> ' '") : QString();
    return QStringLiteral("SELECT DISTINCT SUBSTRING(t.x, p.i, %1) AS g%2 FROM (%3) t STRAIGHT_JOIN %4 p "
                          "ON p.i <= CHAR_LENGTH(t.x) - %5%6")
        .arg(length)
        .arg(withRow ? QStringLiteral(", t.id AS id") : QString(), texts, QLatin1String(SearchIndex::GramPositions))
        .arg(length - 1)
        .arg(noSpace);
}

QString addPieces(const ServerGrams &s, int length, const QString &texts)
{
    return QStringLiteral("INSERT IGNORE INTO %1 (g, id) %2;")
        .arg(SearchIndex::serverGramTable(s.grams, length), piecesOf(texts, length));
}

// The row's side rows, found through the side table's key by its old texts' pieces.
QString takePieces(const ServerGrams &s, int length, const QString &texts)
{
    return QStringLiteral("DELETE g FROM (%1) d STRAIGHT_JOIN %2 g ON g.g = d.g AND g.id = OLD.id;")
        .arg(piecesOf(texts, length, false), SearchIndex::serverGramTable(s.grams, length));
}

// The statement for each length, one after the other.
QString eachLength(const std::function<QString(int)> &statement)
{
    QStringList out;
    for (int length = 1; length <= SearchIndex::ServerGramLengths; ++length)
        out << statement(length);
    return out.join(QLatin1Char(' '));
}

// The loans that satisfy condition (on inuse) indexed afresh.
QString reindexServerLoans(const QString &condition)
{
    const ServerGrams &s = serverLoanGrams();
    return eachLength([&](int length) {
        return QStringLiteral("DELETE g FROM inuse STRAIGHT_JOIN %1 g ON g.id = inuse.id WHERE %2; ")
                   .arg(SearchIndex::serverGramTable(s.grams, length), condition)
            + addPieces(s, length, loanTexts(condition));
    });
}

QString triggerName(const ServerGrams &s, const char *event)
{
    return QLatin1String(s.grams) + QStringLiteral("s_") + QLatin1String(event);
}

// Names neither its database nor its table's: the server keeps a trigger's statement as
// written and mariadb-dump writes it back so, and a dump loaded under another name would
// then clash with the original's triggers or miss its own.
QString serverTrigger(const ServerGrams &s, const char *event, const QString &body)
{
    return QStringLiteral("CREATE OR REPLACE TRIGGER %1 AFTER %2 ON %3 FOR EACH ROW BEGIN %4 END")
        .arg(triggerName(s, event), QString::fromLatin1(event).toUpper(), s.keyed.name, body);
}

// "NOT (OLD.id <=> NEW.id AND <name the same> AND <avtor the same>)": the key compared as
// a number, the texts as code points.
QString changedAny(const QStringList &columns)
{
    QStringList same;
    for (const QString &column : columns)
        same << (column == QLatin1String("id") ? QStringLiteral("OLD.id <=> NEW.id")
                                               : sameText(QStringLiteral("OLD.") + column, QStringLiteral("NEW.") + column));
    return QStringLiteral("NOT (") + same.join(QStringLiteral(" AND ")) + QLatin1Char(')');
}

// The loans that satisfy condition (on inuse) indexed afresh, when there are any: a book
// or a reader is mostly written with no loans yet, and the plain read of inuse that tells
// takes no locks.
QString reindexServerLoansIfAny(const QString &condition)
{
    return QStringLiteral("IF EXISTS (SELECT 1 FROM inuse WHERE %1) THEN %2 END IF;")
        .arg(condition, reindexServerLoans(condition));
}

// Books and readers: their own side rows, and those of their loans, found by the
// identifier the loans name them by. A book or a reader taken away leaves its loans'
// pieces as they were: the loan list joins each loan to its book and its reader, so such a
// loan shows in no search whatever its pieces, and they are made afresh when a book or a
// reader comes under that identifier again. (Indexing them afresh would also read, and so
// lock, the loans that the same action, or another desk, is about to delete.)
QStringList ownerTriggers(const ServerGrams &s)
{
    const QStringList &texts = s.texts;
    const QString &identifier = s.identifier;
    // A row without texts has no pieces: skipping it keeps a load of bare identifiers quick.
    const auto withTexts = [&](const QString &row, const QString &statements) {
        QStringList any;
        for (const QString &text : texts)
            any << QStringLiteral("%1.%2 IS NOT NULL").arg(row, text);
        return QStringLiteral("IF %1 THEN %2 END IF;").arg(any.join(QStringLiteral(" OR ")), statements);
    };
    const QString add = withTexts(QStringLiteral("NEW"), eachLength([&](int length) {
                                      return addPieces(s, length, ownTexts(QStringLiteral("NEW"), texts));
                                  }));
    const QString take = withTexts(QStringLiteral("OLD"), eachLength([&](int length) {
                                       return takePieces(s, length, ownTexts(QStringLiteral("OLD"), texts));
                                   }));
    const QString loansOf = QStringLiteral("inuse.%1 IN (%2)").arg(s.loanColumn);
    const QString changed = QStringLiteral("IF %1 THEN %2 %3 END IF; IF %4 THEN %5 END IF;")
                                .arg(changedAny(QStringList{QStringLiteral("id")} + texts), take, add,
                                     changedAny(QStringList{identifier} + texts),
                                     reindexServerLoansIfAny(loansOf.arg(QStringLiteral("OLD.%1, NEW.%1").arg(identifier))));
    return {serverTrigger(s, "insert",
                          add + QLatin1Char(' ') + reindexServerLoansIfAny(loansOf.arg(QStringLiteral("NEW.") + identifier))),
            serverTrigger(s, "delete", take), serverTrigger(s, "update", changed)};
}

// The loans' own: a loan's side rows are found by its key.
QStringList loanTriggers()
{
    const ServerGrams &s = serverLoanGrams();
    const QString take = eachLength([&](int length) {
        return QStringLiteral("DELETE FROM %1 WHERE id = OLD.id;").arg(SearchIndex::serverGramTable(s.grams, length));
    });
    const QString add = eachLength([&](int length) {
        return addPieces(s, length, loanTexts(QStringLiteral("inuse.id = NEW.id")));
    });
    const QString changed =
        QStringLiteral("IF %1 THEN %2 %3 END IF;")
            .arg(changedAny({QStringLiteral("id"), QStringLiteral("bookid"), QStringLiteral("userid")}), take, add);
    return {serverTrigger(s, "insert", add), serverTrigger(s, "delete", take),
            serverTrigger(s, "update", changed)};
}

// The positions 1 to SearchIndex::ServerGramPositionCount, made of four hexadecimal digits.
QString fillServerPositions()
{
    QStringList digits;
    for (int d = 0; d < 16; ++d)
        digits << QStringLiteral("(%1)").arg(d);
    const QString position = QStringLiteral("a.n * 4096 + b.n * 256 + c.n * 16 + e.n");
    return QStringLiteral("INSERT IGNORE INTO %1 (i) WITH d (n) AS (VALUES %2) SELECT %3 + 1 FROM d a, d b, d c, d e "
                          "WHERE %3 < %4;")
        .arg(QLatin1String(SearchIndex::GramPositions), digits.join(QStringLiteral(", ")), position)
        .arg(SearchIndex::ServerGramPositionCount);
}

QString serverGramTableOptions()
{
    return QStringLiteral(" ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=") + QLatin1String(ServerCollation);
}

} // namespace

QStringList createTrigramIndex()
{
    QStringList out;
    for (const SearchedTable &s : searchedTables())
        out << createIndexOf(s);
    return out;
}

// Indexes what the tables hold already; nothing on a new, empty database.
QStringList rebuildTrigramIndex()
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
                   .arg(QLatin1String(g.index), gramValues(textsOf(g.table.name, g.columns), Pieces::FillFunctions),
                        g.table.name);
    out << QStringLiteral("INSERT INTO %1 (rowid, u, b) SELECT inuse.id, %2 FROM inuse;")
               .arg(QLatin1String(SearchIndex::LoansGrams), loanGramValues(Pieces::FillFunctions));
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

QStringList createServerGramIndex()
{
    QStringList out{QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (i INT NOT NULL PRIMARY KEY)%2;")
                        .arg(QLatin1String(SearchIndex::GramPositions), serverGramTableOptions()),
                    fillServerPositions()};
    for (const ServerGrams *s : serverGrams()) {
        for (int length = 1; length <= SearchIndex::ServerGramLengths; ++length)
            out << QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (g VARCHAR(%2) NOT NULL, id INT NOT NULL, "
                                  "PRIMARY KEY (g, id)%3)%4;")
                       .arg(SearchIndex::serverGramTable(s->grams, length))
                       .arg(length)
                       .arg(s->keyedById() ? QStringLiteral(", KEY (id)") : QString(), serverGramTableOptions());
    }
    out << ownerTriggers(serverBookGrams()) << ownerTriggers(serverReaderGrams()) << loanTriggers();
    return out;
}

// Each fill reads its rows by a range of their keys and writes the pieces in the side
// table's key order, which keeps its pages full.
QList<RangeFill> fillServerGramIndex()
{
    QList<RangeFill> out;
    for (const ServerGrams *s : serverGrams()) {
        const QString range = QStringLiteral("%1.id BETWEEN ? AND ?").arg(s->keyed.name);
        // The texts of the rows in the range, each text a part with the range of its own.
        const QString from = QStringLiteral(" FROM %1 WHERE %2").arg(s->keyed.name, range);
        const QString texts = s->keyedById() ? loanTexts(range) : ownTexts(s->keyed.name, s->texts, from);
        const int ranges = int(texts.count(QLatin1Char('?')) / 2);
        for (int length = 1; length <= SearchIndex::ServerGramLengths; ++length)
            out << RangeFill{&s->keyed,
                             QStringLiteral("INSERT IGNORE INTO %1 (g, id) %2 ORDER BY g, id;")
                                 .arg(SearchIndex::serverGramTable(s->grams, length), piecesOf(texts, length)),
                             ranges};
    }
    return out;
}

QString markServerGramIndexReady(const QString &database)
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id INT NOT NULL PRIMARY KEY)%2;")
        .arg(onServer(database, QLatin1String(SearchIndex::ServerGramsReady)), serverGramTableOptions());
}

QStringList serverGramTables()
{
    QStringList out{QLatin1String(SearchIndex::ServerGramsReady)};
    for (const ServerGrams *s : serverGrams())
        for (int length = 1; length <= SearchIndex::ServerGramLengths; ++length)
            out << SearchIndex::serverGramTable(s->grams, length);
    return out << QLatin1String(SearchIndex::GramPositions);
}

QStringList dropServerGramIndex(const QString &database)
{
    QStringList out;
    for (const ServerGrams *s : serverGrams())
        for (const char *event : {"insert", "delete", "update"})
            out << QStringLiteral("DROP TRIGGER IF EXISTS %1;").arg(onServer(database, triggerName(*s, event)));
    for (const QString &table : serverGramTables())
        out << QStringLiteral("DROP TABLE IF EXISTS %1;").arg(onServer(database, table));
    return out;
}

} // namespace SearchSchema
