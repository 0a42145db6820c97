#include "db/statements.h"

#include "datasource/dbconnection.h"
#include "datasource/dbquery.h"
#include "datasource/searchindex.h"
#include "datasource/unicodelike.h"

#include <algorithm>

namespace Statements {

namespace {

// A table the search index covers: the index table whose rowid is the table's id, and the
// column of inuse that names the table's rows by their identifier.
struct IndexedTable
{
    QLatin1String table;
    QLatin1String index;
    QLatin1String identifier;
    QLatin1String loanColumn;
    QLatin1String grams; // the table's grams table, rowid = the table's id
    const char *serverGrams; // the server's side tables of the table
};

const IndexedTable IndexedReaders{QLatin1String("user"), QLatin1String(SearchIndex::ReadersTable),
                                  QLatin1String("klient"), QLatin1String("userid"),
                                  QLatin1String(SearchIndex::ReadersGrams), SearchIndex::ServerReadersGrams};
const IndexedTable IndexedBooks{QLatin1String("books"), QLatin1String(SearchIndex::BooksTable),
                                QLatin1String("kniga"), QLatin1String("bookid"), QLatin1String(SearchIndex::BooksGrams),
                                SearchIndex::ServerBooksGrams};

// One list: its one column list, where its rows come from, the columns a search looks in,
// and the key its rows come in the order of: the id of the table read first, which the
// embedded engine keeps as the rowid and the server as the primary key, read in that order.
struct ListShape
{
    QString columns;
    QString source;
    QString join; // what ties the rows of several tables together; empty for one table
    QStringList searched;
    QString key;
};

// "user.name AS 'Імя'": a column of the kind's table under the list's header.
QString labelled(const RecordColumns::Kind &kind, const RecordColumns::Column &column)
{
    return QStringLiteral("%1.%2 AS '%3'").arg(kind.table->name, column.name, column.header);
}

// "SELECT user.name AS 'Імя', user.sename AS 'Прізвище', ...": the kind's columns in the
// list's order. The lists were always written with no space after the comma that follows
// the columns named tight, and their texts stay word for word as they were.
QString listColumns(const RecordColumns::Kind &kind, const QStringList &tight)
{
    QString out = QStringLiteral("SELECT ");
    for (qsizetype i = 0; i < kind.columns.size(); ++i) {
        if (i > 0)
            out += tight.contains(kind.columns.at(i - 1).name) ? QStringLiteral(",") : QStringLiteral(", ");
        out += labelled(kind, kind.columns.at(i));
    }
    return out;
}

const ListShape &readers()
{
    static const ListShape shape{
        listColumns(RecordColumns::readers(), {QStringLiteral("reg")}),
        QStringLiteral("user"), QString(), {QStringLiteral("user.name"), QStringLiteral("user.sename")},
        QStringLiteral("user.id")};
    return shape;
}

const ListShape &books()
{
    static const ListShape shape{
        listColumns(RecordColumns::books(), {QStringLiteral("name")}),
        QStringLiteral("books"), QString(), {QStringLiteral("books.name"), QStringLiteral("books.avtor")},
        QStringLiteral("books.id")};
    return shape;
}

// In the order of the plan, which scans inuse and looks the book and the reader up by their
// identifiers: id order of inuse.
const ListShape &loans()
{
    static const ListShape shape{
        QStringLiteral("SELECT books.name AS 'Назва',books.avtor AS 'Автор',books.kniga AS 'Ідентифікатор Книги',"
                       "user.name AS 'Імя', user.sename AS 'Прізвище',user.klient AS 'Ідентифікатор читача',"
                       "inuse.vudana AS 'Видана'"),
        QStringLiteral("books,user,inuse"), QStringLiteral("inuse.bookid=books.kniga AND inuse.userid=user.klient"),
        {QStringLiteral("user.name"), QStringLiteral("user.sename"), QStringLiteral("books.name"),
         QStringLiteral("books.avtor")},
        QStringLiteral("inuse.id")};
    return shape;
}

// "user.name LIKE ? OR user.sename LIKE ?": one pattern bound for each searched column.
QString likes(const ListShape &shape, QString (*compared)(const QString &))
{
    QStringList conditions;
    for (const QString &column : shape.searched)
        conditions << compared(column) + QStringLiteral(" LIKE ?");
    return conditions.join(QStringLiteral(" OR "));
}

QString likes(const ListShape &shape)
{
    return likes(shape, [](const QString &column) { return column; });
}

QString withJoin(const ListShape &shape, const QString &condition)
{
    if (shape.join.isEmpty())
        return condition;
    return shape.join + QStringLiteral(" AND (") + condition + QLatin1Char(')');
}

QVariantList repeated(const QString &value, qsizetype count)
{
    QVariantList values;
    for (qsizetype i = 0; i < count; ++i)
        values << value;
    return values;
}

QVariantList patterns(const ListShape &shape, const QString &text)
{
    return repeated(QLatin1Char('%') + text + QLatin1Char('%'), shape.searched.size());
}

// The apostrophe is written three ways (UnicodeLike::Apostrophe). The embedded engine's LIKE
// is ours and takes them for one; the server's collation keeps them apart. So on the server
// a text that holds an apostrophe compares each column with its apostrophes written the
// typewriter way against the pattern written so too; a text without one keeps the plain
// statement, word for word.
bool isApostrophe(QChar c)
{
    return UnicodeLike::isApostrophe(c.unicode());
}

bool holdsApostrophe(const QString &text)
{
    return std::any_of(text.begin(), text.end(), isApostrophe);
}

QString typewriterApostrophes(QString text)
{
    for (const char32_t other : {UnicodeLike::QuotationApostrophe, UnicodeLike::ModifierApostrophe})
        text.replace(QChar(char16_t(other)), QChar(char16_t(UnicodeLike::Apostrophe)));
    return text;
}

// "REPLACE(REPLACE(user.name, '’', ''''), 'ʼ', '''')"
QString withTypewriterApostrophes(const QString &column)
{
    return QStringLiteral("REPLACE(REPLACE(%1, '%2', ''''), '%3', '''')")
        .arg(column, QChar(char16_t(UnicodeLike::QuotationApostrophe)), QChar(char16_t(UnicodeLike::ModifierApostrophe)));
}

// The text with "_" for each apostrophe, escaped or not: the server's LIKE takes a
// backslash for its escape, and an escaped apostrophe is an apostrophe all the same.
QString apostrophesAsAnyCharacter(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool escapes = text.at(i) == QLatin1Char('\\') && i + 1 < text.size();
        const QChar c = text.at(escapes ? i + 1 : i);
        if (isApostrophe(c))
            out += QLatin1Char('_');
        else
            out += escapes ? text.mid(i, 2) : QString(c);
        i += escapes ? 1 : 0;
    }
    return out;
}

// The server's search for a text with an apostrophe: first the plain LIKE with "_" for each
// apostrophe, which every row holding the text in any spelling passes and the server
// answers at its plain speed; the REPLACE then runs only on the rows that passed. Measured
// on 1,000,000 books, «Мар'яна», medians of nine: the plain statement 655 ms, REPLACE alone
// 958 ms, this form 694 ms.
QString oneApostropheCondition(const ListShape &shape)
{
    return QLatin1Char('(') + likes(shape) + QStringLiteral(") AND (") + likes(shape, withTypewriterApostrophes)
        + QLatin1Char(')');
}

QVariantList oneApostrophePatterns(const ListShape &shape, const QString &text)
{
    return patterns(shape, apostrophesAsAnyCharacter(text)) + patterns(shape, typewriterApostrophes(text));
}

List plainList(const ListShape &shape)
{
    return {ListSql::inTableOrder(shape.columns, shape.source, shape.join, shape.key), {}};
}

// The LIKE conditions of a search and their patterns, as the engine needs them.
struct Condition
{
    QString sql;
    QVariantList values;
};

Condition searchCondition(const ListShape &shape, const Target &target, const QString &text)
{
    if (target.engine == Schema::Engine::Server && holdsApostrophe(text))
        return {oneApostropheCondition(shape), oneApostrophePatterns(shape, text)};
    return {likes(shape), patterns(shape, text)};
}

List plainSearch(const ListShape &shape, const Target &target, const QString &text)
{
    const Condition condition = searchCondition(shape, target, text);
    return {ListSql::inTableOrder(shape.columns, shape.source, withJoin(shape, condition.sql), shape.key), condition.values};
}

// The server's search through its grams index: the rows whose keys the side tables hold
// under every piece of the text, and of them those the search's LIKE conditions take,
// exactly the plain search's, in key order. The pieces are asked for as a subquery so that
// the server chooses by its own counts how to read: from the side tables where a piece is
// rare, or along the table in key order, looking each row up, where every piece is common
// and the plain search's way is the quicker one (a join driven by a common piece walks
// most of the table's rows through two lookups each). source is the list's tables joined
// to the one that key belongs to.
List serverGramSearch(const ListShape &shape, const char *grams, const QString &source, const QString &key,
                      const QStringList &pieces, const Target &target, const QString &text)
{
    QString joined;
    QStringList lookups;
    QVariantList values;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString table = SearchIndex::serverGramTable(grams, int(pieces.at(i).size()));
        joined += i == 0 ? QStringLiteral("%1 g0").arg(table) : QStringLiteral(" JOIN %1 g%2 ON g%2.id = g0.id").arg(table).arg(i);
        lookups << QStringLiteral("g%1.g = ?").arg(i);
        values << pieces.at(i);
    }
    const QString withPieces = QStringLiteral("%1 IN (SELECT g0.id FROM %2 WHERE %3)")
                                   .arg(key, joined, lookups.join(QStringLiteral(" AND ")));
    const Condition condition = searchCondition(shape, target, text);
    return {ListSql::orderedBy(shape.columns, source, withPieces + QStringLiteral(" AND (") + condition.sql + QLatin1Char(')'),
                               key),
            values + condition.values};
}

// The pieces the server's grams index looks up for the text; none where the search goes
// without it.
QStringList serverGrams(const Target &target, const QString &text)
{
    if (target.engine != Schema::Engine::Server || !target.gramIndex)
        return {};
    return SearchIndex::serverGramsFor(text);
}

// The index's query for the text, or empty where the search goes without it: on the server,
// on a file without the index, and for a text the index cannot narrow.
QString indexMatch(const Target &target, const QString &text)
{
    if (target.engine != Schema::Engine::Embedded || !target.searchIndex)
        return QString();
    return SearchIndex::matchFor(text);
}

// "user_search CROSS JOIN user ON user.id = user_search.rowid": the table's rows the index
// finds, read in the index's rowid order.
QString throughIndex(const IndexedTable &indexed)
{
    return QStringLiteral("%1 CROSS JOIN %2 ON %2.id = %1.rowid").arg(indexed.index, indexed.table);
}

// The search of one table narrowed by the index to the rows whose searched columns hold
// every literal run of the text; the LIKE conditions still decide. The index hands its rows
// over in rowid order, the order in which the plain search reads the table.
// The grams index's query for the text, or empty where the search goes without it.
QString gramMatch(const Target &target, const QString &text)
{
    if (target.engine != Schema::Engine::Embedded || !target.gramIndex)
        return QString();
    return SearchIndex::gramMatchFor(text);
}

// The search through the grams table of its rows, read in the table's rowid order, the
// order in which the plain search reads the rows; the LIKE conditions still decide.
// source joins the rows the grams table finds to the tables the list shows.
List gramSearch(const ListShape &shape, const QString &grams, const QString &source, const QString &match,
                const QString &text)
{
    const QString condition = QStringLiteral("%1 MATCH ? AND (%2)").arg(grams, likes(shape));
    return {ListSql::orderedBy(shape.columns, source, condition, grams + QStringLiteral(".rowid")),
            QVariantList{match} + patterns(shape, text)};
}

List oneTableSearch(const ListShape &shape, const IndexedTable &indexed, const Target &target, const QString &text)
{
    const QStringList pieces = serverGrams(target, text);
    if (!pieces.isEmpty())
        return serverGramSearch(shape, indexed.serverGrams, indexed.table, shape.key, pieces, target, text);
    const QString grams = gramMatch(target, text);
    if (!grams.isEmpty())
        return gramSearch(shape, indexed.grams,
                          QStringLiteral("%1 CROSS JOIN %2 ON %2.id = %1.rowid").arg(indexed.grams, indexed.table), grams,
                          text);
    const QString match = indexMatch(target, text);
    if (match.isEmpty())
        return plainSearch(shape, target, text);
    const QString condition = QStringLiteral("%1 MATCH ? AND (%2)").arg(indexed.index, likes(shape));
    return {ListSql::orderedBy(shape.columns, throughIndex(indexed), condition, indexed.index + QStringLiteral(".rowid")),
            QVariantList{match} + patterns(shape, text)};
}

// The loan search through the index. While the index finds few books and readers for the
// text, the loans of those books and readers are the candidates, read in rowid order, which
// is the order of the plain search. When it finds many, matching loans are dense and the
// plain search, which also runs as the second part, fills the first screen soon; the first
// part then yields nothing. Either way the LIKE conditions decide.

// True while the index finds fewer than ManyCandidates books and readers for the text.
QString fewCandidates()
{
    const QString count = QStringLiteral("(SELECT count(*) FROM (SELECT 1 FROM %1 WHERE %1 MATCH ? LIMIT %2))");
    const QString many = QString::number(SearchIndex::ManyCandidates);
    return count.arg(IndexedBooks.index, many) + QStringLiteral(" + ") + count.arg(IndexedReaders.index, many)
        + QStringLiteral(" < ") + many;
}

// The loans of the books and the readers the index finds, while it finds few.
QString loansOfCandidates()
{
    const QString loansOf = QStringLiteral("SELECT inuse.id FROM g CROSS JOIN %1 CROSS JOIN inuse ON inuse.%2 = %3.%4 "
                                           "WHERE g.few AND %5 MATCH ?");
    const auto part = [&](const IndexedTable &indexed) {
        return loansOf.arg(throughIndex(indexed), indexed.loanColumn, indexed.table, indexed.identifier, indexed.index);
    };
    return QStringLiteral("inuse.id IN (") + part(IndexedBooks) + QStringLiteral(" UNION ALL ") + part(IndexedReaders)
        + QLatin1Char(')');
}

// %1 what g holds, %2 the columns, %3 the tables, %4 the join, %5 the candidates, %6 the
// LIKE conditions.
const char *const IndexedLoanSearch =
    "WITH g(few) AS MATERIALIZED (SELECT %1) SELECT * FROM (%2 FROM %3 WHERE %4 AND %5 AND %6 ORDER BY inuse.id) "
    "UNION ALL %2 FROM g CROSS JOIN %3 WHERE NOT g.few AND %4 AND %6;";

// Keyed, the key comes in once, beside "few", and each part reads from it on in rowid order.
// The first part still goes by its candidates ("+" keeps the key from driving it instead);
// the second finds nothing to read while the index finds few, since its start is then NULL.
const char *const KeyedIndexedLoanSearch =
    "WITH g(few, start) AS MATERIALIZED (SELECT %1) SELECT * FROM (%2, inuse.rowid FROM %3 WHERE %4 AND %5 AND %6 "
    "AND +inuse.rowid >= (SELECT start FROM g) ORDER BY inuse.rowid) UNION ALL SELECT * FROM (%2, inuse.rowid "
    "FROM %3 WHERE %4 AND %6 AND inuse.rowid >= (SELECT start FROM g WHERE NOT few) ORDER BY inuse.rowid);";

QString loanSearchText(const char *form, const QString &g)
{
    const ListShape &shape = loans();
    return QString::fromUtf8(form).arg(g, shape.columns, shape.source, shape.join, loansOfCandidates(),
                                       QLatin1Char('(') + likes(shape) + QLatin1Char(')'));
}

List indexedLoanSearch(const QString &match, const QString &text)
{
    static const QString plain = loanSearchText(IndexedLoanSearch, fewCandidates());
    static const QString keyed =
        loanSearchText(KeyedIndexedLoanSearch, fewCandidates() + QStringLiteral(", ") + ListSql::KeyParameter);
    // In the order of the text: the four lookups of the index (two counts, two candidate
    // sets), then the LIKE conditions of both parts.
    return {ListSql{plain, keyed, keyed}, repeated(match, 4) + patterns(loans(), text) + patterns(loans(), text)};
}

// The columns a row's values go to: all but a key the engine assigns, in table order.
QList<QLatin1String> storedColumns(const Schema::Table &table)
{
    return table.generatedKey ? table.columns.mid(1) : table.columns;
}

// The values for the stored columns, each taken by its column's name.
QVariantList valuesOf(const Schema::Table &table, const RecordColumns::Values &values)
{
    QVariantList out;
    for (const QLatin1String &column : storedColumns(table))
        out << values.value(column);
    return out;
}

Command insertInto(const Schema::Table &table, const QVariantList &values)
{
    return {Schema::insertRow(table), values};
}

} // namespace

Target Target::of(const DbConnection &connection)
{
    const bool embedded = connection.driver() == DataSourceConfig::Driver::Sqlite;
    return {embedded ? Schema::Engine::Embedded : Schema::Engine::Server, embedded && connection.hasSearchIndex(),
            connection.hasGramIndex()};
}

List readerList() { return plainList(readers()); }
List bookList() { return plainList(books()); }
List loanList() { return plainList(loans()); }

List readerSearch(const Target &target, const QString &text)
{
    return oneTableSearch(readers(), IndexedReaders, target, text);
}

List bookSearch(const Target &target, const QString &text)
{
    return oneTableSearch(books(), IndexedBooks, target, text);
}

// The loans' grams table holds each loan's reader's and book's texts under the loan's id.
List loanSearch(const Target &target, const QString &text)
{
    const QStringList pieces = serverGrams(target, text);
    if (!pieces.isEmpty())
        return serverGramSearch(loans(), SearchIndex::ServerLoansGrams,
                                QStringLiteral("inuse JOIN books ON books.kniga = inuse.bookid "
                                               "JOIN user ON user.klient = inuse.userid"),
                                loans().key, pieces, target, text);
    const QString grams = gramMatch(target, text);
    if (!grams.isEmpty()) {
        const QString index = QLatin1String(SearchIndex::LoansGrams);
        return gramSearch(loans(), index,
                          QStringLiteral("%1 CROSS JOIN inuse ON inuse.id = %1.rowid CROSS JOIN books ON books.kniga = "
                                         "inuse.bookid CROSS JOIN user ON user.klient = inuse.userid")
                              .arg(index),
                          grams, text);
    }
    const QString match = indexMatch(target, text);
    if (match.isEmpty())
        return plainSearch(loans(), target, text);
    return indexedLoanSearch(match, text);
}

Command insertRecord(IdentifierKind kind, const RecordColumns::Values &values)
{
    const Schema::Table &table = *RecordColumns::of(kind).table;
    return {Schema::insertRow(table), valuesOf(table, values)};
}

Command deleteReader(const QString &reader)
{
    return {QStringLiteral("DELETE FROM user WHERE klient=?;"), {reader}};
}

Command deleteReaderLoans(const QString &reader)
{
    return {QStringLiteral("DELETE FROM inuse WHERE userid=?;"), {reader}};
}

Command deleteBook(const QString &book)
{
    return {QStringLiteral("DELETE FROM books WHERE kniga=?;"), {book}};
}

Command deleteBookLoans(const QString &book)
{
    return {QStringLiteral("DELETE FROM inuse WHERE bookid=?;"), {book}};
}

// Only the kind's own column names go into the text, never a text from outside: a name
// that is none of the record's columns is left out.
Command updateRecord(IdentifierKind kind, const QString &identifier, const RecordColumns::Values &changed)
{
    const RecordColumns::Kind &columns = RecordColumns::of(kind);
    QStringList assignments;
    QVariantList bound;
    for (const RecordColumns::Column *column : columns.recordColumns()) {
        if (!changed.contains(column->name))
            continue;
        assignments << column->name + QStringLiteral("=?");
        bound << changed.value(column->name);
    }
    bound << identifier;
    return {QStringLiteral("UPDATE %1 SET %2 WHERE %3=?;")
                .arg(columns.table->name, assignments.join(QStringLiteral(", ")), columns.identifier().name),
            bound};
}

Command record(IdentifierKind kind, const QString &identifier)
{
    const RecordColumns::Kind &columns = RecordColumns::of(kind);
    QStringList labels;
    for (const RecordColumns::Column *column : columns.recordColumns())
        labels << labelled(columns, *column);
    const QLatin1String table = columns.table->name;
    return {QStringLiteral("SELECT %1 FROM %2 WHERE %2.%3=? ORDER BY %2.%4;")
                .arg(labels.join(QStringLiteral(", ")), table, columns.identifier().name, columns.table->columns.first()),
            {identifier}};
}

Command recordForUpdate(const Target &target, IdentifierKind kind, const QString &identifier)
{
    Command read = record(kind, identifier);
    if (target.engine == Schema::Engine::Server) {
        read.sql.chop(1);
        read.sql += QStringLiteral(" FOR UPDATE;");
    }
    return read;
}

Command readerBooks(const QString &reader)
{
    return {QStringLiteral("SELECT books.name AS 'Назва', books.avtor AS 'Автор', inuse.vudana AS 'Видана' "
                           "FROM books, inuse WHERE inuse.bookid=books.kniga AND inuse.userid=? ORDER BY inuse.id;"),
            {reader}};
}

Command countWithIdentifier(IdentifierKind kind, const QString &identifier)
{
    const QString sql = kind == IdentifierKind::Reader
        ? QStringLiteral("SELECT COUNT(*) AS taken FROM user WHERE user.klient=?;")
        : QStringLiteral("SELECT COUNT(*) AS taken FROM books WHERE books.kniga=?;");
    return {sql, {identifier}};
}

Command issueBook(const QString &book, const QString &reader, const QString &issued)
{
    return insertInto(Schema::loans(), {book, reader, issued});
}

Command returnBook(const QString &book, const QString &reader)
{
    return {QStringLiteral("DELETE FROM inuse WHERE bookid=? AND userid=?;"), {book, reader}};
}

namespace {

// Equal, or both NULL: SQLite's IS, the server's <=>.
QString sameAs(const Target &target, QLatin1String column)
{
    return QStringLiteral("%1 %2 ?").arg(column,
                                         target.engine == Schema::Engine::Embedded ? QStringLiteral("IS")
                                                                                   : QStringLiteral("<=>"));
}

// "SELECT COUNT(*) AS found FROM table WHERE c1 <=> ? AND c2 <=> ? ...", with the values.
Command countHolding(const Target &target, QLatin1String table, const QList<QLatin1String> &columns,
                     const QVariantList &values)
{
    QStringList conditions;
    for (const QLatin1String &column : columns)
        conditions << sameAs(target, column);
    return {QStringLiteral("SELECT COUNT(*) AS found FROM %1 WHERE %2;").arg(table, conditions.join(QStringLiteral(" AND "))),
            values};
}

} // namespace

Command countRecordHolding(const Target &target, IdentifierKind kind, const RecordColumns::Values &values)
{
    const Schema::Table &table = *RecordColumns::of(kind).table;
    return countHolding(target, table.name, storedColumns(table), valuesOf(table, values));
}

Command insertedKey(const Target &target)
{
    return {target.engine == Schema::Engine::Embedded ? QStringLiteral("SELECT last_insert_rowid() AS id;")
                                                      : QStringLiteral("SELECT LAST_INSERT_ID() AS id;"),
            {}};
}

Command countLoan(const Target &target, qint64 key, const QString &book, const QString &reader, const QString &issued)
{
    return countHolding(target, Schema::loans().name, Schema::loans().columns, {key, book, reader, issued});
}

Command countLoansOf(const QString &book, const QString &reader)
{
    return {QStringLiteral("SELECT COUNT(*) AS found FROM inuse WHERE bookid=? AND userid=?;"), {book, reader}};
}

bool countsAny(DbQuery &query, const Command &count)
{
    query.close();
    query.open(count.sql, count.values);
    const bool any = query.value(0, 0).toLongLong() > 0;
    query.close();
    return any;
}

Command loadGeneratorState()
{
    return {QStringLiteral("SELECT vars.sid FROM vars WHERE vars.id=1;"), {}};
}

Command storeGeneratorState(qint32 stored)
{
    return {QStringLiteral("UPDATE vars SET sid=?;"), {stored}};
}

Command countTaken(IdentifierKind kind, int identifier)
{
    return countWithIdentifier(kind, QString::number(identifier));
}

Command listTaken(IdentifierKind kind)
{
    return {kind == IdentifierKind::Reader ? QStringLiteral("SELECT user.klient AS taken FROM user;")
                                           : QStringLiteral("SELECT books.kniga AS taken FROM books;"),
            {}};
}

} // namespace Statements
