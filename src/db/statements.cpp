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

// The list of one kind's records: the kind's columns from its table alone, searched in the
// columns named, in the order of the table's id.
ListShape recordList(const RecordColumns::Kind &kind, const QStringList &tight, const QStringList &searchedColumns)
{
    const QString table = kind.table->name;
    QStringList searched;
    for (const QString &column : searchedColumns)
        searched << table + QLatin1Char('.') + column;
    return {listColumns(kind, tight), table, QString(), searched, table + QStringLiteral(".id")};
}

const ListShape &readers()
{
    static const ListShape shape = recordList(RecordColumns::readers(), {QStringLiteral("reg")},
                                              {QStringLiteral("name"), QStringLiteral("sename")});
    return shape;
}

const ListShape &books()
{
    static const ListShape shape = recordList(RecordColumns::books(), {QStringLiteral("name")},
                                              {QStringLiteral("name"), QStringLiteral("avtor")});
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
