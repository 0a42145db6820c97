// Lists read in the background: the call returns before the rows, a newer opening stops the
// one still reading, the rows shown are always the last opening's, a field read meanwhile
// is the row on show, and a failure says what the opening on the window's thread says.

#include "connectedquery.h"
#include "datasource/dbconnection.h"
#include "datasource/dbquery.h"
#include "shownrows.h"
#include "testlibrary.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <memory>

namespace {

// A condition that takes minutes to decide, unless the engine stops it.
const char *const EndlessCondition =
    "(SELECT count(*) FROM (WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c LIMIT 3000000000) "
    "SELECT n FROM c)) > 0";

ListSql readers(const QString &condition)
{
    return ListSql::inTableOrder(QStringLiteral("SELECT name AS n"), QStringLiteral("user"), condition,
                                 QStringLiteral("user.rowid"));
}

} // namespace

class BackgroundListsTest : public QObject, public ConnectedQuery
{
    Q_OBJECT

private:
    std::unique_ptr<TestLibrary> library;

    void connect(bool background)
    {
        connectAsRoot();
        query->setReadsInBackground(background);
    }

    QStringList shownNames() const { return shownValues(query.get(), "n"); }

    // The message of a list opened on the window's thread against the same trouble.
    QString failureReadAtOnce(const ListSql &list)
    {
        DbQuery atOnce(connection.get(), "Query3", nullptr);
        try {
            atOnce.open(list);
        } catch (const DbError &error) {
            return error.message();
        }
        return QString();
    }

private slots:
    void init()
    {
        library = std::make_unique<TestLibrary>();
        library->addReader("101", "Іван", "Петренко");
        library->addReader("102", "Олена", "Іваненко");
        library->addReader("103", "Ірина", "Коваль");
    }

    void cleanup()
    {
        closeConnection();
        library.reset();
    }

    // Typing "І", "Ір" while a slow statement runs: the calls return at once, the slow
    // statement is stopped in the engine (else the test would wait for it for minutes), and
    // the lists are reset once, for the last text.
    void onlyTheLastOpeningIsShown()
    {
        connect(true);
        query->open(readers(QString()));
        query->settle();
        QSignalSpy resets(query.get(), &DbQuery::reset);
        QSignalSpy opened(query.get(), &DbQuery::opened);

        query->open(readers(QString::fromLatin1(EndlessCondition)));
        QVERIFY(query->isReading());
        QCOMPARE(shownNames(), QStringList({"Іван", "Олена", "Ірина"})); // shown until the new rows are ready
        query->open(readers("name LIKE ?"), {"І%"});
        query->open(readers("name LIKE ?"), {"Ір%"});
        query->settle();

        QVERIFY(!query->isReading());
        QCOMPARE(shownNames(), QStringList({"Ірина"}));
        QCOMPARE(resets.count(), 1);
        QCOMPARE(opened.count(), 1);
        QTest::qWait(20); // nothing superseded arrives later
        QCOMPARE(resets.count(), 1);
        QCOMPARE(shownNames(), QStringList({"Ірина"}));
    }

    // Leaving the page (its show handler closes the query) or a write on the query stops a
    // list still being read rather than waiting for it (else the test would wait minutes),
    // and nothing of it shows later.
    void closingStopsTheReading_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("close") << "close";
        QTest::newRow("execute") << "execute";
        QTest::newRow("a statement read at once") << "open";
    }

    void closingStopsTheReading()
    {
        QFETCH(QString, step);
        connect(true);
        query->open(readers(QString::fromLatin1(EndlessCondition)));
        QVERIFY(query->isOpen());
        QVERIFY(query->isReading());
        if (step == "close")
            query->close();
        else if (step == "execute")
            query->execute("UPDATE user SET name = name WHERE klient = ?;", {"101"});
        else
            query->open("SELECT klient FROM user WHERE klient = ?;", {"102"});
        QVERIFY(!query->isReading());
        QCOMPARE(query->isOpen(), step == "open");
        QTest::qWait(20);
        QCOMPARE(query->fetchedRowCount(), step == "open" ? 1 : 0);
    }

    // A handler reads the current row right after asking for the list: it reads the new
    // list's first row, as when the list was read at once.
    // An action reads the row the user chose: while a newer opening is read, the current row
    // of the older rows on show; the new rows' first once they show.
    void fieldsAreReadFromTheRowOnShow()
    {
        connect(true);
        query->open(readers(QString()));
        query->settle();
        query->setCurrentRow(2);
        query->open(readers("name = ?"), {"Олена"});
        QVERIFY(query->isReading());
        QVERIFY(query->showsCurrentRow());
        QCOMPARE(query->fieldText("n"), QString("Ірина"));
        query->settle();
        QCOMPARE(query->fieldText("n"), QString("Олена"));
        query->open(readers("name = ?"), {"нікого"});
        QVERIFY(query->isEmpty());
    }

    // Another desk holds the file for longer than the wait: the list is closed and the
    // failure is told with the text an opening on the window's thread gives.
    void failureIsToldWithTheSameText()
    {
        library->exec("PRAGMA journal_mode=delete;");
        connect(true);
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other-desk"));
        other.setDatabaseName(library->databasePath());
        QVERIFY(other.open());
        QSqlQuery hold(other);
        QVERIFY(hold.exec("BEGIN EXCLUSIVE;"));
        QVERIFY(hold.exec("UPDATE user SET name = name;"));

        const QString expected = failureReadAtOnce(readers(QString()));
        QVERIFY2(expected.contains("інша програма"), qPrintable(expected));
        QStringList told;
        QObject::connect(query.get(), &DbQuery::failed, this, [&told](const DbError &error) { told << error.message(); });
        query->open(readers(QString()));
        query->settle();
        QCOMPARE(told, QStringList({expected}));
        QVERIFY(!query->isOpen());

        QVERIFY(hold.exec("ROLLBACK;"));
        hold.finish();
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("other-desk"));
    }
};

QTEST_MAIN(BackgroundListsTest)
#include "tst_backgroundlists.moc"
