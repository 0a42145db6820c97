// The statements the window sends, without the window, on the engine the test runs on (the
// embedded file, or the private server with BIBLIO_TEST_ENGINE=mariadb): the plain lists are
// the quoted texts; every list and search gives the rows of its plain LIKE statement, in its
// order, with the search index and without; each action changes exactly its row.

#include "datasource/dbconnection.h"
#include "datasource/dberror.h"
#include "datasource/dbquery.h"
#include "datasource/searchindex.h"
#include "db/statements.h"
#include "testlibrary.h"

#include <QTest>

#include <algorithm>
#include <memory>

Q_DECLARE_METATYPE(Statements::Command)

namespace {

enum class Kind { Readers, Books, Loans };

// The plain statements as the lists are described: the whole list, and the search with one
// pattern for each searched column.
struct Described
{
    QString list;
    QString search;
    int patterns;
};

Described described(Kind kind)
{
    const QString readers = QStringLiteral(
        "SELECT user.name AS 'Імя', user.sename AS 'Прізвище', user.phone AS 'Телефон', user.reg AS 'Дата',"
        "user.klient AS 'Ідентифікатор' FROM user");
    const QString books = QStringLiteral(
        "SELECT books.name AS 'Назва',books.avtor AS 'Автор', books.year AS 'Рік', books.vudavnuk AS 'Видавництво', "
        "books.kniga AS 'Ідентифікатор' FROM books");
    const QString loans = QStringLiteral(
        "SELECT books.name AS 'Назва',books.avtor AS 'Автор',books.kniga AS 'Ідентифікатор Книги',user.name AS 'Імя', "
        "user.sename AS 'Прізвище',user.klient AS 'Ідентифікатор читача',inuse.vudana AS 'Видана' FROM books,user,inuse "
        "WHERE inuse.bookid=books.kniga AND inuse.userid=user.klient");
    switch (kind) {
    case Kind::Readers:
        return {readers + ';', readers + " WHERE user.name LIKE ? OR user.sename LIKE ?;", 2};
    case Kind::Books:
        return {books + ';', books + " WHERE books.name LIKE ? OR books.avtor LIKE ?;", 2};
    case Kind::Loans:
        break;
    }
    return {loans + ';', loans + " AND (user.name LIKE ? OR user.sename LIKE ? OR books.name LIKE ? OR books.avtor LIKE ?);",
            4};
}

Statements::List listOf(Kind kind)
{
    switch (kind) {
    case Kind::Readers:
        return Statements::readerList();
    case Kind::Books:
        return Statements::bookList();
    case Kind::Loans:
        break;
    }
    return Statements::loanList();
}

Statements::List searchOf(Kind kind, const Statements::Target &target, const QString &text)
{
    switch (kind) {
    case Kind::Readers:
        return Statements::readerSearch(target, text);
    case Kind::Books:
        return Statements::bookSearch(target, text);
    case Kind::Loans:
        break;
    }
    return Statements::loanSearch(target, text);
}

QVariantList patterns(Kind kind, const QString &text)
{
    QVariantList values;
    for (int i = 0; i < described(kind).patterns; ++i)
        values << QLatin1Char('%') + text + QLatin1Char('%');
    return values;
}

// The labels, then every row, each row's values joined by "|".
QStringList labelsAndRows(DbQuery &query)
{
    while (query.canFetchMore())
        query.fetchMore();
    QStringList labels;
    for (int column = 0; column < query.columnCount(); ++column)
        labels << query.columnLabel(column);
    QStringList out{labels.join(QLatin1Char('|'))};
    for (int row = 0; row < query.fetchedRowCount(); ++row) {
        QStringList values;
        for (int column = 0; column < query.columnCount(); ++column) {
            const QVariant v = query.value(row, column);
            values << (v.isNull() ? QStringLiteral("NULL") : v.toString());
        }
        out << values.join(QLatin1Char('|'));
    }
    query.close();
    return out;
}

bool throughIndex(const Statements::List &list)
{
    return list.sql.sql.contains(QLatin1String("_search MATCH"));
}

const char *const KindNames[] = {"readers", "books", "loans"};
const Kind Kinds[] = {Kind::Readers, Kind::Books, Kind::Loans};

// A search text and whether the fixture holds readers, books and loans it finds.
struct SearchCase
{
    const char *text;
    bool readers, books, loans;
};

const SearchCase SearchCases[] = {
    {"", true, true, true},
    {"енко", true, true, true},
    {"ІВАН", true, true, true},          // letter case
    {"Ів", true, true, true},            // too short for the index
    {"ен%ко", true, true, true},         // "%" inside
    {"%", true, true, true},
    {"_", true, true, true},
    {"50%", false, true, true},
    {"100%", true, false, true},
    {"ко_валь", false, true, true},      // "_" for one letter
    {"в_дсоток_100", true, false, true},
    {"Кравець_Син", true, false, true},
    {"Кам'яний", false, true, false},    // the book is lent to no reader the table holds
    {"zzz", false, false, false},
};

// One row for each list.
void addListRows()
{
    QTest::addColumn<int>("kind");
    for (const Kind kind : Kinds)
        QTest::newRow(KindNames[int(kind)]) << int(kind);
}

bool finds(const SearchCase &search, Kind kind)
{
    return kind == Kind::Readers ? search.readers : kind == Kind::Books ? search.books : search.loans;
}

} // namespace

class StatementsTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestLibrary> library;
    std::unique_ptr<DbConnection> connection;
    std::unique_ptr<DbQuery> query;

    // Readers, books and loans with Cyrillic names, "%" and "_"; a reader with no name, a
    // loan of a book and one to a reader that the tables do not hold.
    void fill()
    {
        library->addReader("101", "Іван", "Петренко");
        library->addReader("102", "Олена", "Іваненко");
        library->addReader("103", "Ярема", "Відсоток_100%");
        library->addReader("104", "петро", "Кравець_Син");
        library->addReader("105", "Марія", "Шевченко");
        library->exec("INSERT INTO user (klient, name, sename, phone, reg) VALUES ('106', NULL, 'Петренко', '', '');");
        library->addBook("201", "Кобзар", "Тарас Шевченко", "1840", "Друкарня");
        library->addBook("202", "Енеїда", "Іван Котляревський", "1798", "Друкарня");
        library->addBook("203", "Знижка 50%", "Ольга Ко_валь", "2020", "Основи");
        library->addBook("204", "Лісова пісня", "Леся Українка", "1911", "Світ");
        library->addBook("205", "Кам'яний хрест", "Василь Стефаник", "1900", "Світ");
        library->addLoan("201", "101", "2024-02-01");
        library->addLoan("202", "102", "2024-02-02");
        library->addLoan("203", "103", "2024-02-03");
        library->addLoan("201", "105", "2024-02-04");
        library->addLoan("299", "101", "2024-02-05");
        library->addLoan("204", "104", "2024-02-06");
        library->addLoan("205", "199", "2024-02-07");
        library->addLoan("202", "101", "2024-02-08");
        library->exec("UPDATE vars SET sid=7;");
    }

    // An older file, made before the search index.
    void dropSearchIndex()
    {
        for (const char *statement : {"DROP TRIGGER books_search_insert;", "DROP TRIGGER books_search_delete;",
                                      "DROP TRIGGER books_search_update;", "DROP TRIGGER user_search_insert;",
                                      "DROP TRIGGER user_search_delete;", "DROP TRIGGER user_search_update;",
                                      "DROP TABLE books_search;", "DROP TABLE user_search;"})
            library->exec(statement);
    }

    void connectDesk()
    {
        connection = std::make_unique<DbConnection>("Database1", nullptr);
        connection->open(TestLibrary::loginAs("root", TestLibrary::Password));
        query = std::make_unique<DbQuery>(connection.get(), "Query1", nullptr);
    }

    // The list as the module gives it, read from its first batch, and once more from the
    // start through the form that reads from a key on (on the server both are the text).
    void compareWithPlain(const Statements::List &list, const QString &plain, const QVariantList &values, bool found)
    {
        const QStringList expected = rowsOf(ListSql{plain, QString(), QString()}, values);
        QCOMPARE(expected.size() > 1, found);
        QCOMPARE(rowsOf(list.sql, list.values), expected);
        QCOMPARE(rowsOf(ListSql{list.sql.sql, list.sql.nextBatch, list.sql.nextBatch}, list.values), expected);
    }

    // A statement the engine refuses reads as its message, so that the case fails alone.
    QStringList rowsOf(const ListSql &list, const QVariantList &values)
    {
        try {
            if (list.firstBatch.isEmpty())
                query->open(list.sql, values);
            else
                query->open(list, values);
            return labelsAndRows(*query);
        } catch (const DbError &error) {
            return {QStringLiteral("refused: ") + error.message()};
        }
    }

    // Every row of every library table but its key, which the engine assigns.
    QList<QStringList> tables()
    {
        QList<QStringList> out;
        for (const char *table : {"user", "books", "inuse", "vars"}) {
            QStringList rows = library->rows(QStringLiteral("SELECT * FROM %1 ORDER BY id;").arg(table));
            for (QString &row : rows)
                row = row.section(QLatin1Char('|'), 1);
            out << rows;
        }
        return out;
    }

    static QStringList without(QStringList rows, const QStringList &taken)
    {
        for (const QString &row : taken)
            rows.removeOne(row);
        rows.sort();
        return rows;
    }

private slots:
    void init()
    {
        library = std::make_unique<TestLibrary>();
        fill();
    }

    void cleanup()
    {
        query.reset();
        connection.reset();
        library.reset();
    }

    // The texts the program sends for the plain lists and searches, on the server and on a
    // file without the index, are the described ones, with one pattern for each column.
    void plainStatementsAreTheDescribedTexts_data()
    {
        addListRows();
    }

    void plainStatementsAreTheDescribedTexts()
    {
        QFETCH(int, kind);
        const Described plain = described(Kind(kind));
        QCOMPARE(listOf(Kind(kind)).sql.sql, plain.list);
        QCOMPARE(listOf(Kind(kind)).values, QVariantList());
        const Statements::Target targets[] = {{Schema::Engine::Server, false}, {Schema::Engine::Server, true},
                                              {Schema::Engine::Embedded, false}};
        for (const Statements::Target &target : targets) {
            const Statements::List search = searchOf(Kind(kind), target, "Іван_%");
            QCOMPARE(search.sql.sql, plain.search);
            QCOMPARE(search.values, patterns(Kind(kind), "Іван_%"));
        }
    }

    // The engine and the index as the connection finds them.
    void targetIsTheConnections_data()
    {
        QTest::addColumn<bool>("withIndex");
        QTest::newRow("index") << true;
        QTest::newRow("no index") << false;
    }

    void targetIsTheConnections()
    {
        QFETCH(bool, withIndex);
        if (!withIndex && !TestLibrary::onServer())
            dropSearchIndex();
        connectDesk();
        const Statements::Target target = Statements::Target::of(*connection);
        if (TestLibrary::onServer()) {
            QCOMPARE(target.engine, Schema::Engine::Server);
            QVERIFY(!target.searchIndex);
        } else {
            QCOMPARE(target.engine, Schema::Engine::Embedded);
            QCOMPARE(target.searchIndex, withIndex);
        }
    }

    void listsGiveThePlainStatementsRows_data()
    {
        addListRows();
    }

    void listsGiveThePlainStatementsRows()
    {
        QFETCH(int, kind);
        connectDesk();
        compareWithPlain(listOf(Kind(kind)), described(Kind(kind)).list, {}, true);
    }

    // Each search text in each list, through the index and on a file without it (the server
    // has no index).
    void searchesGiveThePlainStatementsRows_data()
    {
        const QList<bool> indexStates = TestLibrary::onServer() ? QList<bool>{false} : QList<bool>{true, false};
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("withIndex");
        QTest::addColumn<bool>("found");
        for (const Kind kind : Kinds) {
            for (const SearchCase &search : SearchCases) {
                for (const bool withIndex : indexStates) {
                    QTest::addRow("%s \"%s\"%s", KindNames[int(kind)], search.text, withIndex ? "" : " no index")
                        << int(kind) << QString::fromUtf8(search.text) << withIndex << finds(search, kind);
                }
            }
        }
    }

    void searchesGiveThePlainStatementsRows()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(bool, withIndex);
        QFETCH(bool, found);
        if (!withIndex && !TestLibrary::onServer())
            dropSearchIndex();
        connectDesk();
        const Statements::List search = searchOf(Kind(kind), Statements::Target::of(*connection), text);
        QCOMPARE(throughIndex(search), withIndex && !SearchIndex::matchFor(text).isEmpty());
        compareWithPlain(search, described(Kind(kind)).search, patterns(Kind(kind), text), found);
    }

    // Each action against the rows of every table, without their keys: it takes away and
    // adds exactly the rows named (in table order of the columns), in its table only.
    void actionsChangeExactlyTheirRows_data()
    {
        using namespace Statements;
        QTest::addColumn<Command>("statement");
        QTest::addColumn<int>("table"); // user, books, inuse, vars
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QStringList>("added");

        QTest::newRow("insert reader") << insertReader("301", "Богдан", "Хмельницький_%", "8 (067) 000-00-01", "2024-05-06")
                                       << 0 << QStringList()
                                       << QStringList{"301|Богдан|Хмельницький_%|8 (067) 000-00-01|2024-05-06"};
        QTest::newRow("delete reader") << deleteReader("101") << 0
                                       << QStringList{"101|Іван|Петренко|8 (067) 123-45-67|2024-01-05"} << QStringList();
        QTest::newRow("delete reader's loans") << deleteReaderLoans("101") << 2
                                               << QStringList{"201|101|2024-02-01", "299|101|2024-02-05", "202|101|2024-02-08"}
                                               << QStringList();
        QTest::newRow("insert book") << insertBook("302", "Тіні забутих предків", "Михайло Коцюбинський", "1911", "Дніпро")
                                     << 1 << QStringList()
                                     << QStringList{"302|Тіні забутих предків|Михайло Коцюбинський|1911|Дніпро"};
        QTest::newRow("delete book") << deleteBook("203") << 1 << QStringList{"203|Знижка 50%|Ольга Ко_валь|2020|Основи"}
                                     << QStringList();
        QTest::newRow("delete book's loans") << deleteBookLoans("201") << 2
                                             << QStringList{"201|101|2024-02-01", "201|105|2024-02-04"} << QStringList();
        QTest::newRow("issue book") << issueBook("204", "105", "2024-06-01") << 2 << QStringList()
                                    << QStringList{"204|105|2024-06-01"};
        QTest::newRow("return book") << returnBook("201", "101") << 2 << QStringList{"201|101|2024-02-01"} << QStringList();
        QTest::newRow("store generator state") << storeGeneratorState(-123456789) << 3 << QStringList{"7"}
                                               << QStringList{"-123456789"};
    }

    void actionsChangeExactlyTheirRows()
    {
        QFETCH(Statements::Command, statement);
        QFETCH(int, table);
        QFETCH(QStringList, removed);
        QFETCH(QStringList, added);
        connectDesk();
        const QList<QStringList> before = tables();
        connection->runInTransaction([&] { query->execute(statement.sql, statement.values); });
        const QList<QStringList> after = tables();
        for (int t = 0; t < before.size(); ++t) {
            QStringList gone = t == table ? removed : QStringList();
            QStringList come = t == table ? added : QStringList();
            gone.sort();
            come.sort();
            QCOMPARE(without(before.at(t), after.at(t)), gone);
            QCOMPARE(without(after.at(t), before.at(t)), come);
        }
    }

    // The generator's reads: its state, and the identifiers a table holds.
    void generatorReadsItsState()
    {
        connectDesk();
        const Statements::Command load = Statements::loadGeneratorState();
        query->open(load.sql, load.values);
        QCOMPARE(query->fieldInt("sid"), 7);
        const Statements::Command taken = Statements::countTaken(IdentifierKind::Book, 203);
        query->open(taken.sql, taken.values);
        QCOMPARE(query->fieldInt("taken"), 1);
        const Statements::Command free = Statements::countTaken(IdentifierKind::Reader, 203);
        query->open(free.sql, free.values);
        QCOMPARE(query->fieldInt("taken"), 0);
        const Statements::Command list = Statements::listTaken(IdentifierKind::Reader);
        query->open(list.sql, list.values);
        QStringList readers = labelsAndRows(*query).mid(1);
        readers.sort();
        QCOMPARE(readers, (QStringList{"101", "102", "103", "104", "105", "106"}));
    }
};

QTEST_MAIN(StatementsTest)
#include "tst_statements.moc"
