// The statements the window sends, without the window, on the engine the test runs on (the
// embedded file, or the private server with BIBLIO_TEST_ENGINE=mariadb): the plain lists are
// the quoted texts; every list and search gives the rows of its plain LIKE statement, in its
// order, with the search index and without; the three spellings of the apostrophe find each
// other, also through the window's search boxes; each action changes exactly its row.

#include "app/unit1.h"
#include "connectedquery.h"
#include "datasource/dbconnection.h"
#include "engine/dberror.h"
#include "datasource/dbquery.h"
#include "search/gramfill.h"
#include "search/searchindex.h"
#include "search/searchschema.h"
#include "db/statements.h"
#include "serverlibrary.h"
#include "shownrows.h"
#include "testlibrary.h"
#include "typing.h"
#include "windowparts.h"

#include <QRegularExpression>
#include <QSqlQuery>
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

// The states of the embedded file's search index a test runs in: the grams index (which
// "biblioteka-setup index" puts in place of the trigram one), the older trigram index, none.
enum class Index { Grams, Trigram, None };

const char *const IndexNames[] = {" grams", " trigram", " no index"};

// The index a statement searches through: on the server, its side tables ("books_gram2 g0").
Index usedIndex(const Statements::List &list)
{
    static const QRegularExpression serverGrams(QStringLiteral("_gram[1-3] g0 "));
    if (list.sql.sql.contains(QLatin1String("_grams MATCH")) || list.sql.sql.contains(serverGrams))
        return Index::Grams;
    return list.sql.sql.contains(QLatin1String("_search MATCH")) ? Index::Trigram : Index::None;
}

// The index a search for text goes through on a file with index: none where the index
// cannot narrow the text.
Index expectedIndex(Index index, const QString &text)
{
    if (index == Index::Grams) {
        const bool none = TestLibrary::onServer() ? SearchIndex::serverGramsFor(text).isEmpty()
                                                  : SearchIndex::gramMatchFor(text).isEmpty();
        return none ? Index::None : Index::Grams;
    }
    // A file with only the older trigram index searches without an index: no statement
    // goes through it any more.
    return Index::None;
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
    // One and two characters, which the trigram index cannot narrow and the grams index can.
    {"і", true, true, true},
    {"Ї", false, true, true},            // a capital, in «Енеїда» only
    {"ш", true, true, true},
    {"ко", true, true, true},
    {"ґ", false, false, false},          // a letter no name holds
    {"q", false, false, false},          // a Latin letter
    {"ьь", false, false, false},
    {" ", false, true, true},            // a space alone
    {"с ш", false, true, true},          // a space between words: «Тарас Шевченко»
    {"е_к", true, true, true},
    {"к%", true, true, true},
    {"%%", true, true, true},
    {"__", true, true, true},
    {"%ґ%", false, false, false},
    {"ва%ен%ко", true, false, true},     // «Іваненко» only holds it
    {"'", false, true, false},
    {"\"", false, false, false},
    // The server's LIKE takes a backslash for its escape, the embedded one for a character.
    {"50\\%", false, TestLibrary::onServer(), TestLibrary::onServer()},
    {"Ко\\_в", false, TestLibrary::onServer(), TestLibrary::onServer()},
};

// One row for each list.
void addListRows()
{
    QTest::addColumn<int>("kind");
    for (const Kind kind : Kinds)
        QTest::newRow(KindNames[int(kind)]) << int(kind);
}

// The server has its own grams index, or none; it never had the trigram one.
QList<Index> indexStates()
{
    return TestLibrary::onServer() ? QList<Index>{Index::Grams, Index::None}
                                   : QList<Index>{Index::Grams, Index::Trigram, Index::None};
}

// What a case of a table holds for the list.
template <typename Case>
auto forKind(const Case &search, Kind kind)
{
    return kind == Kind::Readers ? search.readers : kind == Kind::Books ? search.books : search.loans;
}

// The rows addApostropheRows() adds, as each list names them: readers and books by their
// identifier, loans by their date.
const QStringList ReadersWithApostrophe{"401", "402", "403", "404", "405", "406"};
const QStringList BooksWithApostrophe{"501", "502", "503", "504", "505", "506"};
const QStringList LoansWithApostrophe{"2025-03-01", "2025-03-02", "2025-03-03", "2025-03-04", "2025-03-05", "2025-03-07"};

// A typed text and the rows each list must show for it, in table order.
struct ApostropheCase
{
    const char *name;
    QString text;
    QStringList readers, books, loans;
};

// ' U+0027, ’ U+2019 and ʼ U+02BC: three spellings of one apostrophe; "-" and "`" are other
// characters. The fixture's own "Кам'яний хрест" (book 205, lent to no reader the table
// holds) is found by "м’я" and "'".
QList<ApostropheCase> apostropheCases()
{
    const QStringList apostropheSurnames{"404", "405", "406"};
    const QStringList apostropheAuthors{"504", "505", "506"};
    return {
        {"typewriter", "сім'я", ReadersWithApostrophe, BooksWithApostrophe, LoansWithApostrophe},
        {"quotation mark", "сім’я", ReadersWithApostrophe, BooksWithApostrophe, LoansWithApostrophe},
        {"modifier letter", "сімʼя", ReadersWithApostrophe, BooksWithApostrophe, LoansWithApostrophe},
        {"capitals", "СІМ’Я", ReadersWithApostrophe, BooksWithApostrophe, LoansWithApostrophe},
        {"three letters", "м’я", ReadersWithApostrophe, QStringList{"205"} + BooksWithApostrophe, LoansWithApostrophe},
        {"apostrophe and a letter", "’я", ReadersWithApostrophe, QStringList{"205"} + BooksWithApostrophe,
         LoansWithApostrophe},
        {"apostrophe alone", "ʼ", ReadersWithApostrophe, QStringList{"205"} + BooksWithApostrophe, LoansWithApostrophe},
        {"one character before", "с_мʼ", ReadersWithApostrophe, BooksWithApostrophe, LoansWithApostrophe},
        {"underscore for it", "сім_я", ReadersWithApostrophe + QStringList{"407"}, BooksWithApostrophe + QStringList{"507"},
         QStringList{"2025-03-01", "2025-03-02", "2025-03-03", "2025-03-04", "2025-03-05", "2025-03-06", "2025-03-07"}},
        {"percent after", "’%нович", apostropheSurnames, apostropheAuthors,
         QStringList{"2025-03-02", "2025-03-04", "2025-03-05", "2025-03-07"}},
        {"hyphen stays itself", "сім-я", {"407"}, {"507"}, {"2025-03-06"}},
        {"backtick stays itself", "сім`я", {}, {}, {}},
        {"ї stays apart from і", "сїм’я", {}, {}, {}}, // the columns' collation still compares
        {"two in a row", "’'", {}, {}, {}},
        // The server's LIKE takes a backslash for its escape, the embedded one for a
        // character, as before: on the server this is «сім’я» again.
        TestLibrary::onServer()
            ? ApostropheCase{"escaped", "сім\\’я", ReadersWithApostrophe, BooksWithApostrophe, LoansWithApostrophe}
            : ApostropheCase{"escaped", "сім\\’я", {}, {}, {}},
    };
}

// The column that names a row of the list: the identifier, or a loan's date.
int namingColumn(Kind kind)
{
    return kind == Kind::Loans ? 6 : 4;
}

// One column of rows as labelsAndRows gives them (labels first).
QStringList columnOf(const QStringList &labelsAndRows, int column)
{
    QStringList out;
    for (const QString &row : labelsAndRows.mid(1))
        out << row.section(QLatin1Char('|'), column, column);
    return out;
}

} // namespace

class StatementsTest : public QObject, public ConnectedQuery
{
    Q_OBJECT

private:
    std::unique_ptr<TestLibrary> library;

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

    // Readers and books whose names hold «сім'я» in each spelling of the apostrophe, in each
    // searched column, and loans of them; a reader and a book with a hyphen in its place.
    void addApostropheRows()
    {
        library->addReader("401", "Сім'я", "Гнатюк");
        library->addReader("402", "Сім’я", "Гнатюк");
        library->addReader("403", "Сімʼя", "Гнатюк");
        library->addReader("404", "Ольга", "Сім'янович");
        library->addReader("405", "Ольга", "Сім’янович");
        library->addReader("406", "Ольга", "Сімʼянович");
        library->addReader("407", "Сім-я", "Гнатюк");
        library->addBook("501", "Сім'я і школа", "Гнатюк");
        library->addBook("502", "Сім’я і школа", "Гнатюк");
        library->addBook("503", "Сімʼя і школа", "Гнатюк");
        library->addBook("504", "Діти", "Ольга Сім'янович");
        library->addBook("505", "Діти", "Ольга Сім’янович");
        library->addBook("506", "Діти", "Ольга Сімʼянович");
        library->addBook("507", "Сім-я", "Гнатюк");
        library->addLoan("501", "101", "2025-03-01"); // a title
        library->addLoan("505", "102", "2025-03-02"); // an author
        library->addLoan("204", "403", "2025-03-03"); // a first name
        library->addLoan("204", "404", "2025-03-04"); // a surname
        library->addLoan("502", "406", "2025-03-05"); // a title and a surname
        library->addLoan("507", "407", "2025-03-06"); // hyphens
        library->addLoan("506", "105", "2025-03-07"); // an author
    }

    // Books and readers with no texts, which no search finds. A library holds more books and
    // readers than loans, and so the server reads the plain loan search loan by loan, in the
    // loans' order, as it does in a real library (with the fixture's few books it would read
    // book by book instead).
    void addUnsearchedRows()
    {
        for (int i = 0; i < 12; ++i) {
            library->exec(QStringLiteral("INSERT INTO user (klient) VALUES ('%1');").arg(900 + i));
            library->exec(QStringLiteral("INSERT INTO books (kniga) VALUES ('%1');").arg(900 + i));
        }
    }

    // The file as "biblioteka-setup init" makes it has the grams index; an older one has the
    // trigram index in its place, or no index. So has the server's database, or none.
    void useIndex(Index index)
    {
        if (TestLibrary::onServer()) {
            for (const QString &statement : SearchSchema::dropServerGramIndex())
                library->exec(statement);
            return;
        }
        QSqlDatabase db = library->db();
        QVERIFY(db.transaction());
        try {
            library->useOlderSearchIndex(index == Index::Trigram ? TestLibrary::OlderIndex::Trigram
                                                                 : TestLibrary::OlderIndex::None);
        } catch (const DbError &error) {
            QFAIL(qPrintable(error.message()));
        }
        QVERIFY(db.commit());
    }

    // Every token of the grams tables, with its row, column and place.
    QStringList gramInstances()
    {
        QStringList out;
        for (const char *table : {"books_grams", "user_grams", "loan_grams"}) {
            library->exec(QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS temp.v_%1 USING fts5vocab(main, %1, 'instance');")
                              .arg(QLatin1String(table)));
            out << library->rows(QStringLiteral("SELECT '%1', term, doc, col, offset FROM temp.v_%1 ORDER BY 2, 3, 4, 5;")
                                     .arg(QLatin1String(table)));
        }
        return out;
    }

    // The grams tables emptied and filled afresh from the tables.
    void refillGramIndex()
    {
        library->exec("INSERT INTO books_grams (books_grams) VALUES ('delete-all');");
        library->exec("INSERT INTO user_grams (user_grams) VALUES ('delete-all');");
        library->exec("DELETE FROM loan_grams;");
        QSqlDatabase db = library->db();
        QVERIFY(GramFill::install(db));
        for (const QString &statement : SearchSchema::fillGramIndex())
            library->exec(statement);
    }

    // The desk's connection, to the file with the index it is asked for.
    void connectDesk(Index index)
    {
        if (index != Index::Grams)
            useIndex(index);
        connectDesk();
    }

    void connectDesk() { connectAsRoot(); }

    // The list as the module gives it, read from its first batch, and once more from the
    // start through the form that reads from a key on.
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

    // The temporary tables the desk's session has created so far, read on the desk's own
    // connection.
    qint64 temporaryTables()
    {
        QSqlQuery status(connection->handle());
        if (!status.exec(QStringLiteral("SHOW SESSION STATUS LIKE 'Created_tmp_tables'")) || !status.next())
            return -1;
        return status.value(1).toLongLong();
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
        closeConnection();
        library.reset();
    }

    // The texts the program sends for the plain lists and searches, on the server and on a
    // file without the index, are the described ones, with one pattern for each column, for
    // every text without an apostrophe (characters that only look like one included); on
    // the file, whose LIKE is ours, for texts with one too.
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
        const Statements::Target targets[] = {{Schema::Engine::Server, false}, {Schema::Engine::Embedded, false}};
        for (const Statements::Target &target : targets) {
            for (const char *text : {"Іван_%", "сім-я", "сім`я", "сім‘я", "\"сім\"", "%_"}) {
                const Statements::List search = searchOf(Kind(kind), target, QString::fromUtf8(text));
                QCOMPARE(search.sql.sql, plain.search);
                QCOMPARE(search.values, patterns(Kind(kind), QString::fromUtf8(text)));
            }
        }
        for (const char *text : {"сім'я", "сім’я", "сімʼя"}) {
            const Statements::List search = searchOf(Kind(kind), {Schema::Engine::Embedded, false}, QString::fromUtf8(text));
            QCOMPARE(search.sql.sql, plain.search);
            QCOMPARE(search.values, patterns(Kind(kind), QString::fromUtf8(text)));
        }
    }

    // The engine and the index as the connection finds them.
    void targetIsTheConnections_data()
    {
        QTest::addColumn<int>("index");
        for (const Index index : indexStates())
            QTest::newRow(IndexNames[int(index)] + 1) << int(index);
    }

    void targetIsTheConnections()
    {
        QFETCH(int, index);
        connectDesk(Index(index));
        const Statements::Target target = Statements::Target::of(*connection);
        if (TestLibrary::onServer()) {
            QCOMPARE(target.engine, Schema::Engine::Server);
            QVERIFY(!connection->hasOnlyOlderSearchIndex());
            QCOMPARE(target.gramIndex, Index(index) == Index::Grams);
        } else {
            QCOMPARE(target.engine, Schema::Engine::Embedded);
            QCOMPARE(connection->hasOnlyOlderSearchIndex(), Index(index) == Index::Trigram);
            QCOMPARE(target.gramIndex, Index(index) == Index::Grams);
        }
    }

    // Writes to a file made with the grams index, by a connection with nothing registered on
    // it (as the sqlite3 shell makes them), leave it holding exactly what a fresh fill gives;
    // so do writes to the server's database by the mariadb command-line client, which knows
    // nothing of the program: the server's triggers keep its side tables.
    void gramIndexFollowsEveryWrite_data()
    {
        const bool server = TestLibrary::onServer();
        QTest::addColumn<QStringList>("writes");
        QTest::newRow("new book and its loan") << QStringList{
            "INSERT INTO books (kniga, name, avtor) VALUES ('206', 'Сім’я', 'Олесьʼ Гончар');",
            "INSERT INTO inuse (bookid, userid, vudana) VALUES ('206', '102', '2024-03-01');"};
        QTest::newRow("title and author of a lent book")
            << QStringList{"UPDATE books SET name = 'Кобзар (повний)' WHERE kniga = '201';",
                           "UPDATE books SET avtor = NULL WHERE kniga = '202';"};
        QTest::newRow("book renumbered, another under its old number")
            << QStringList{"UPDATE books SET kniga = '299' WHERE kniga = '201';",
                           "INSERT INTO books (kniga, name, avtor) VALUES ('201', 'Гайдамаки', 'Шевченко');"};
        QTest::newRow("lent book deleted") << QStringList{"DELETE FROM books WHERE kniga = '202';"};
        QTest::newRow("reader renamed, another deleted")
            << QStringList{"UPDATE user SET sename = 'Сидоренко', name = 'Іванна' WHERE klient = '101';",
                           "DELETE FROM user WHERE klient = '102';"};
        QTest::newRow("loans moved and returned")
            << QStringList{"UPDATE inuse SET bookid = '204' WHERE vudana = '2024-02-01';",
                           "UPDATE inuse SET id = 1000 WHERE vudana = '2024-02-02';",
                           "DELETE FROM inuse WHERE vudana = '2024-02-04';"};
        QTest::newRow("reader added for a loan that named none") << QStringList{
            "INSERT INTO user (klient, name, sename) VALUES ('199', 'Зоряна', 'Ґудзь');"};
        QTest::newRow("a text longer than the positions") << QStringList{
            server ? "UPDATE books SET name = CONCAT('Книга ', REPEAT('аб', 700)) WHERE kniga = '203';"
                   : "UPDATE books SET name = 'Книга ' || replace(hex(zeroblob(700)), '00', 'аб') WHERE kniga = '203';"};
        if (!server) {
            // The fill's own reading of TEXT must be the engine's, byte for byte: malformed
            // UTF-8 (a stray continuation byte, a lead byte cut short, an apostrophe's bytes
            // followed by a continuation byte), a blob and a number, which the fill leaves
            // to the built-in spelling.
            QTest::newRow("malformed bytes, a blob, a number") << QStringList{
                "UPDATE books SET name = CAST(X'D0BA80E28099BFD020D0' AS TEXT) WHERE kniga = '203';",
                "UPDATE books SET avtor = X'D0B0D0B1' WHERE kniga = '204';",
                "UPDATE user SET sename = 12.5 WHERE klient = '101';"};
        }
        // Changes the server's collation takes for none: letter case, a trailing space, a
        // letter written as its base and a combining mark, then as the one letter.
        const QString decomposed = server ? "CONCAT('Ене', 'і', _utf8mb4 X'CC88', 'да')" : "'Ене' || 'і' || char(776) || 'да'";
        QTest::newRow("changes the collation does not see")
            << QStringList{"UPDATE books SET name = 'КОБЗАР' WHERE kniga = '201';",
                           "UPDATE user SET name = 'Іван ' WHERE klient = '101';",
                           "UPDATE books SET name = " + decomposed + " WHERE kniga = '202';",
                           "UPDATE books SET name = 'Енеїда' WHERE kniga = '202';"};
    }

    void gramIndexFollowsEveryWrite()
    {
        QFETCH(QStringList, writes);
        if (TestLibrary::onServer()) {
            runCommandLineClient(PrivateServer::fromFixture(), library->scalar("SELECT DATABASE()").toString(), writes);
            const QStringList kept = serverGramRows(*library);
            QVERIFY(!kept.isEmpty());
            refillServerGramIndex(*library);
            QCOMPARE(kept, serverGramRows(*library));
            return;
        }
        for (const QString &write : writes)
            library->exec(write);
        const QStringList kept = gramInstances();
        refillGramIndex();
        QCOMPARE(kept, gramInstances());
        for (const char *table : {"books_grams", "user_grams", "loan_grams"})
            library->exec(QStringLiteral("INSERT INTO %1 (%1, rank) VALUES ('integrity-check', 1);").arg(QLatin1String(table)));
    }

    void listsGiveThePlainStatementsRows_data()
    {
        addListRows();
    }

    void listsGiveThePlainStatementsRows()
    {
        QFETCH(int, kind);
        addUnsearchedRows(); // so that the server reads the loans first, as in a library
        connectDesk();
        compareWithPlain(listOf(Kind(kind)), described(Kind(kind)).list, {}, true);
    }

    // On the server a list with its batch forms reads a batch at a time with LIMIT, where a
    // cursor would first copy the whole result into a temporary table: opening and reading
    // a list longer than a batch creates no temporary table on the desk's session, and
    // gives the plain statement's rows in its order, across the batches.
    void serverListsReadWithoutATemporaryCopy_data()
    {
        addListRows();
    }

    void serverListsReadWithoutATemporaryCopy()
    {
        if (!TestLibrary::onServer())
            QSKIP("the server's own way of reading a list");
        QFETCH(int, kind);
        library->exec("INSERT INTO user (klient, name, sename) SELECT 1000 + seq, 'Читач', CONCAT('Номер ', seq) "
                      "FROM seq_1_to_1000");
        library->exec("INSERT INTO books (kniga, name, avtor) SELECT 5000 + seq, CONCAT('Книга ', seq), 'Автор' "
                      "FROM seq_1_to_1000");
        library->exec("INSERT INTO inuse (bookid, userid, vudana) SELECT 5000 + seq, 1000 + seq, '01.01.2026' "
                      "FROM seq_1_to_1000");
        connectDesk();
        const Statements::List list = listOf(Kind(kind));
        const qint64 first = temporaryTables(); // reading the count may make some itself
        const qint64 before = temporaryTables();
        query->open(list.sql, list.values);
        const QStringList rows = labelsAndRows(*query);
        QCOMPARE(temporaryTables() - before, before - first);
        QVERIFY(rows.size() > 3 * int(DbQuery::FetchBatch));
        QCOMPARE(rows, rowsOf(ListSql::plain(list.sql.sql), list.values));
    }

    // Each search text in each list, through the index and on a file without it (the server
    // has no index).
    void searchesGiveThePlainStatementsRows_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("found");
        for (const Kind kind : Kinds) {
            for (const SearchCase &search : SearchCases) {
                for (const Index index : indexStates()) {
                    QTest::addRow("%s \"%s\"%s", KindNames[int(kind)], search.text, IndexNames[int(index)])
                        << int(kind) << QString::fromUtf8(search.text) << int(index) << forKind(search, kind);
                }
            }
        }
    }

    void searchesGiveThePlainStatementsRows()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(int, index);
        QFETCH(bool, found);
        addUnsearchedRows();
        connectDesk(Index(index));
        const Statements::List search = searchOf(Kind(kind), Statements::Target::of(*connection), text);
        QCOMPARE(usedIndex(search), expectedIndex(Index(index), text));
        compareWithPlain(search, described(Kind(kind)).search, patterns(Kind(kind), text), found);
    }

    // Each spelling of the apostrophe, typed in each list, finds the names stored in every
    // spelling, through the index and on a file without it, read in one go and from a key
    // on; "%", "_" and letter case keep their meaning; on the embedded file the rows are
    // those of the plain statement, whose LIKE is ours.
    void apostrophesFindEachOther_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("expected");
        for (const Kind kind : Kinds) {
            for (const ApostropheCase &search : apostropheCases()) {
                for (const Index index : indexStates()) {
                    QTest::addRow("%s %s \"%s\"%s", KindNames[int(kind)], search.name, qPrintable(search.text),
                                  IndexNames[int(index)])
                        << int(kind) << search.text << int(index) << forKind(search, kind);
                }
            }
        }
    }

    void apostrophesFindEachOther()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(int, index);
        QFETCH(QStringList, expected);
        addApostropheRows();
        addUnsearchedRows();
        connectDesk(Index(index));
        const Statements::List search = searchOf(Kind(kind), Statements::Target::of(*connection), text);
        QCOMPARE(usedIndex(search), expectedIndex(Index(index), text));
        const QStringList rows = rowsOf(search.sql, search.values);
        QCOMPARE(columnOf(rows, namingColumn(Kind(kind))), expected);
        QCOMPARE(rowsOf(ListSql{search.sql.sql, search.sql.nextBatch, search.sql.nextBatch}, search.values), rows);
        if (!TestLibrary::onServer())
            QCOMPARE(rowsOf(ListSql::plain(described(Kind(kind)).search), patterns(Kind(kind), text)), rows);
    }

    // Every character the server's index serves, typed once, twice and three times, finds
    // through it the books the search without it finds, among books whose titles hold each
    // character of the scripts a desk meets three times over (the collation takes some of
    // them for others: other letter cases, wide and narrow forms) and whose authors hold the
    // character spelled as a letter and its combining mark, where it has such a spelling.
    void serverIndexFindsWhatTheLikeFindsForEveryServedCharacter()
    {
        if (!TestLibrary::onServer())
            QSKIP("the embedded index's characters are checked by tst_searchindex");
        QStringList characters;
        for (const auto &[first, last] : {std::pair{0x20, 0x52F}, std::pair{0x1C80, 0x1C88}, std::pair{0x1E00, 0x1EFF},
                                          std::pair{0x2000, 0x206F}, std::pair{0xA640, 0xA69F}, std::pair{0xFF01, 0xFF5E}}) {
            for (int c = first; c <= last; ++c) {
                if (!QChar::isSurrogate(char32_t(c)))
                    characters << QString(QChar(char16_t(c)));
            }
        }
        const QString insert = QStringLiteral("INSERT INTO books (kniga, name, avtor) VALUES (?, ?, ?);");
        for (qsizetype i = 0; i < characters.size(); ++i) {
            const QString c = characters.at(i);
            const QString decomposed = c.normalized(QString::NormalizationForm_D);
            library->exec(insert, {QString::number(1000 + i), c.repeated(3), decomposed == c ? QVariant() : decomposed});
        }
        connectDesk();
        const Statements::Target target = Statements::Target::of(*connection);
        QVERIFY(target.gramIndex);
        int served = 0;
        for (const QString &c : characters) {
            if (SearchIndex::serverGramsFor(c).isEmpty())
                continue;
            ++served;
            for (int times = 1; times <= 3; ++times) {
                const QString text = c.repeated(times);
                const Statements::List search = Statements::bookSearch(target, text);
                QCOMPARE(usedIndex(search), Index::Grams);
                const QStringList rows = rowsOf(search.sql, search.values);
                const Statements::List without = Statements::bookSearch({Schema::Engine::Server, false}, text);
                const QStringList plain = rowsOf(ListSql::plain(without.sql.sql), without.values);
                if (rows != plain)
                    QFAIL(qPrintable(QStringLiteral("U+%1 x %2: %3 rows through the index, %4 plain")
                                         .arg(c.at(0).unicode(), 4, 16, QLatin1Char('0'))
                                         .arg(times)
                                         .arg(rows.size() - 1)
                                         .arg(plain.size() - 1)));
            }
        }
        // And those a desk types are served, so that their searches are narrowed.
        for (const QChar c : QStringLiteral("абвгґдеєжзиіїйклмнопрстуфхцчшщьюяАБВГҐДЕЄЖЗИІЇЙЮЯazAZ09'’ʼ-.,"))
            QVERIFY2(!SearchIndex::serverGramsFor(QString(c)).isEmpty(), qPrintable(QString(c)));
        QVERIFY2(served > 400, qPrintable(QString::number(served)));
    }

    // Texts that hold an apostrophe still narrow through the index, so that typing such a
    // word into a large file's search box does not fall back to reading the whole table.
    void apostrophesStillUseTheIndex_data()
    {
        QTest::addColumn<QString>("text");
        for (const char *text : {"сім'я", "сім’я", "сімʼя", "м’я", "Об’єд"})
            QTest::newRow(text) << QString::fromUtf8(text);
    }

    void apostrophesStillUseTheIndex()
    {
        QFETCH(QString, text);
        const Statements::Target grams{Schema::Engine::Embedded, true};
        const Statements::Target serverGrams{Schema::Engine::Server, true};
        for (const Kind kind : Kinds) {
            QCOMPARE(usedIndex(searchOf(kind, grams, text)), Index::Grams);
            QCOMPARE(usedIndex(searchOf(kind, serverGrams, text)), Index::Grams);
        }
    }

    // «сім’я» typed key by key into each of the five search boxes finds what was stored with
    // the other spellings.
    void searchBoxesFindEverySpelling_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("readers") << "TabSheet1" << "Edit1" << "Query1" << 4 << ReadersWithApostrophe;
        QTest::newRow("books") << "TabSheet3" << "Edit5" << "Query1" << 4 << BooksWithApostrophe;
        QTest::newRow("loans") << "TabSheet5" << "Edit10" << "Query1" << 6 << LoansWithApostrophe;
        QTest::newRow("issue, readers") << "TabSheet6" << "Edit11" << "Query1" << 4 << ReadersWithApostrophe;
        QTest::newRow("issue, books") << "TabSheet6" << "Edit12" << "Query3" << 4 << BooksWithApostrophe;
    }

    void searchBoxesFindEverySpelling()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, edit);
        QFETCH(QString, query);
        QFETCH(int, column);
        QFETCH(QStringList, expected);
        addApostropheRows();
        const std::unique_ptr<TForm1> form = library->openWindow();
        Parts::showPage(form, qPrintable(sheet));
        QLineEdit *box = Parts::edit(form, qPrintable(edit));
        box->setFocus();
        typeText(box, QStringLiteral("сім’я"));
        QCOMPARE(box->text(), QStringLiteral("сім’я"));
        QTRY_COMPARE(shownValues(Parts::query(form, qPrintable(query)), column), expected);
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

        QTest::newRow("insert reader") << insertRecord(IdentifierKind::Reader, {{"klient", "301"}, {"name", "Богдан"},
                                                                     {"sename", "Хмельницький_%"},
                                                                     {"phone", "8 (067) 000-00-01"},
                                                                     {"reg", "2024-05-06"}})
                                       << 0 << QStringList()
                                       << QStringList{"301|Богдан|Хмельницький_%|8 (067) 000-00-01|2024-05-06"};
        QTest::newRow("delete reader") << deleteReader("101") << 0
                                       << QStringList{"101|Іван|Петренко|8 (067) 123-45-67|2024-01-05"} << QStringList();
        QTest::newRow("delete reader's loans") << deleteReaderLoans("101") << 2
                                               << QStringList{"201|101|2024-02-01", "299|101|2024-02-05", "202|101|2024-02-08"}
                                               << QStringList();
        QTest::newRow("insert book") << insertRecord(IdentifierKind::Book, {{"kniga", "302"}, {"name", "Тіні забутих предків"},
                                                                 {"avtor", "Михайло Коцюбинський"}, {"year", "1911"},
                                                                 {"vudavnuk", "Дніпро"}})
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
