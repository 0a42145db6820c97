#include "db/statements.h"

#include "datasource/dbconnection.h"
#include "datasource/dbquery.h"
#include "search/searchroute.h"

namespace Statements {

namespace {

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

const ListShape &readers()
{
    static const ListShape shape{
        QStringLiteral("SELECT user.name AS 'Імя', user.sename AS 'Прізвище', user.phone AS 'Телефон', "
                       "user.reg AS 'Дата',user.klient AS 'Ідентифікатор'"),
        QStringLiteral("user"), QString(), {QStringLiteral("user.name"), QStringLiteral("user.sename")},
        QStringLiteral("user.id")};
    return shape;
}

const ListShape &books()
{
    static const ListShape shape{
        QStringLiteral("SELECT books.name AS 'Назва',books.avtor AS 'Автор', books.year AS 'Рік', "
                       "books.vudavnuk AS 'Видавництво', books.kniga AS 'Ідентифікатор'"),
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

QString withJoin(const ListShape &shape, const QString &condition)
{
    if (shape.join.isEmpty())
        return condition;
    return shape.join + QStringLiteral(" AND (") + condition + QLatin1Char(')');
}

List plainList(const ListShape &shape)
{
    return {ListSql::inTableOrder(shape.columns, shape.source, shape.join, shape.key), {}};
}

// The list's rows that its search takes, read as the search's route reads them.
List search(const ListShape &shape, SearchRoute::Searched list, const Target &target, const QString &text)
{
    const SearchRoute::Condition found =
        SearchRoute::conditionFor(list, shape.searched, shape.key, target.engine, target.gramIndex, text);
    if (found.source.isEmpty())
        return {ListSql::inTableOrder(shape.columns, shape.source, withJoin(shape, found.sql), shape.key), found.values};
    return {ListSql::orderedBy(shape.columns, found.source, found.sql, found.orderKey), found.values};
}

Command insertInto(const Schema::Table &table, const QVariantList &values)
{
    return {Schema::insertRow(table), values};
}

} // namespace

Target Target::of(const DbConnection &connection)
{
    const bool embedded = connection.driver() == DataSourceConfig::Driver::Sqlite;
    return {embedded ? Schema::Engine::Embedded : Schema::Engine::Server, connection.hasGramIndex()};
}

List readerList() { return plainList(readers()); }
List bookList() { return plainList(books()); }
List loanList() { return plainList(loans()); }

List readerSearch(const Target &target, const QString &text)
{
    return search(readers(), SearchRoute::Searched::Readers, target, text);
}

List bookSearch(const Target &target, const QString &text)
{
    return search(books(), SearchRoute::Searched::Books, target, text);
}

List loanSearch(const Target &target, const QString &text)
{
    return search(loans(), SearchRoute::Searched::Loans, target, text);
}

Command insertReader(const QString &reader, const QString &name, const QString &surname, const QString &phone,
                       const QString &registered)
{
    return insertInto(Schema::readers(), {reader, name, surname, phone, registered});
}

Command deleteReader(const QString &reader)
{
    return {QStringLiteral("DELETE FROM user WHERE klient=?;"), {reader}};
}

Command deleteReaderLoans(const QString &reader)
{
    return {QStringLiteral("DELETE FROM inuse WHERE userid=?;"), {reader}};
}

// The table holds the year before the publisher, though the page shows the publisher first.
Command insertBook(const QString &book, const QString &title, const QString &author, const QString &year,
                     const QString &publisher)
{
    return insertInto(Schema::books(), {book, title, author, year, publisher});
}

Command deleteBook(const QString &book)
{
    return {QStringLiteral("DELETE FROM books WHERE kniga=?;"), {book}};
}

Command deleteBookLoans(const QString &book)
{
    return {QStringLiteral("DELETE FROM inuse WHERE bookid=?;"), {book}};
}

// A record's columns in the order of its add page's fields: the fields' places name them,
// so no text from outside ever becomes a column name.
Command updateRecord(IdentifierKind kind, const QString &identifier, const QList<int> &fields, const QStringList &values)
{
    static const QStringList ReaderColumns{QStringLiteral("name"), QStringLiteral("sename"), QStringLiteral("phone"),
                                           QStringLiteral("reg")};
    static const QStringList BookColumns{QStringLiteral("name"), QStringLiteral("avtor"), QStringLiteral("vudavnuk"),
                                         QStringLiteral("year")};
    const bool reader = kind == IdentifierKind::Reader;
    const QStringList &columns = reader ? ReaderColumns : BookColumns;
    QStringList assignments;
    QVariantList bound;
    for (int i = 0; i < fields.size(); ++i) {
        assignments << columns.at(fields.at(i)) + QStringLiteral("=?");
        bound << values.at(i);
    }
    bound << identifier;
    return {QStringLiteral("UPDATE %1 SET %2 WHERE %3=?;")
                .arg(reader ? QStringLiteral("user") : QStringLiteral("books"), assignments.join(QStringLiteral(", ")),
                     reader ? QStringLiteral("klient") : QStringLiteral("kniga")),
            bound};
}

Command readerRecord(const QString &reader)
{
    return {QStringLiteral("SELECT user.name AS 'Імя', user.sename AS 'Прізвище', user.phone AS 'Телефон', "
                           "user.reg AS 'Дата' FROM user WHERE user.klient=? ORDER BY user.id;"),
            {reader}};
}

Command bookRecord(const QString &book)
{
    return {QStringLiteral("SELECT books.name AS 'Назва', books.avtor AS 'Автор', books.vudavnuk AS 'Видавництво', "
                           "books.year AS 'Рік' FROM books WHERE books.kniga=? ORDER BY books.id;"),
            {book}};
}

Command recordForUpdate(const Target &target, IdentifierKind kind, const QString &identifier)
{
    Command read = kind == IdentifierKind::Reader ? readerRecord(identifier) : bookRecord(identifier);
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
QString sameAs(const Target &target, const char *column)
{
    return QStringLiteral("%1 %2 ?").arg(QLatin1String(column),
                                         target.engine == Schema::Engine::Embedded ? QStringLiteral("IS")
                                                                                   : QStringLiteral("<=>"));
}

// "SELECT COUNT(*) AS found FROM table WHERE c1 <=> ? AND c2 <=> ? ...", with the values.
Command countHolding(const Target &target, const char *table, std::initializer_list<const char *> columns,
                     const QVariantList &values)
{
    QStringList conditions;
    for (const char *column : columns)
        conditions << sameAs(target, column);
    return {QStringLiteral("SELECT COUNT(*) AS found FROM %1 WHERE %2;")
                .arg(QLatin1String(table), conditions.join(QStringLiteral(" AND "))),
            values};
}

} // namespace

Command countReaderHolding(const Target &target, const QString &reader, const QString &name, const QString &surname,
                           const QString &phone, const QString &registered)
{
    return countHolding(target, "user", {"klient", "name", "sename", "phone", "reg"},
                        {reader, name, surname, phone, registered});
}

Command countBookHolding(const Target &target, const QString &book, const QString &title, const QString &author,
                         const QString &year, const QString &publisher)
{
    return countHolding(target, "books", {"kniga", "name", "avtor", "year", "vudavnuk"},
                        {book, title, author, year, publisher});
}

Command insertedKey(const Target &target)
{
    return {target.engine == Schema::Engine::Embedded ? QStringLiteral("SELECT last_insert_rowid() AS id;")
                                                      : QStringLiteral("SELECT LAST_INSERT_ID() AS id;"),
            {}};
}

Command countLoan(const Target &target, qint64 key, const QString &book, const QString &reader, const QString &issued)
{
    return countHolding(target, "inuse", {"id", "bookid", "userid", "vudana"}, {key, book, reader, issued});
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
