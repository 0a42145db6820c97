// Lists read in the background on the server: the call returns while the statement still
// runs, on a connection of the reader's own; whatever supersedes it (a newer opening,
// closing, a statement on the query, the query's or the connection's end) stops it in the
// server at once and nothing of it shows; the window's writes never wait for it; and a
// failure is told in the words the opening on the window's thread throws.

#include "connectedquery.h"
#include "datasource/dbconnection.h"
#include "datasource/dbquery.h"
#include "serverlibrary.h"
#include "shownrows.h"
#include "sleepinglist.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

#include <memory>

using SleepingList::readers;

class ServerBackgroundListsTest : public QObject, public ConnectedQuery
{
    Q_OBJECT

private:
    PrivateServer server;
    std::unique_ptr<ServerLibrary> library;

    void connect()
    {
        connectAs(library->login());
        query->setReadsInBackground(true);
    }

    QStringList shownNames() const { return shownValues(query.get(), 0); }

    // The server's numbers of the connections running the sleeping statement.
    QStringList sleepers()
    {
        return library->rows("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = ? AND INFO LIKE ? "
                             "AND ID <> CONNECTION_ID()",
                             {library->databaseName(), SleepingList::Pattern});
    }

    qlonglong windowConnectionId()
    {
        QSqlQuery id(connection->handle());
        return id.exec(QStringLiteral("SELECT CONNECTION_ID()")) && id.next() ? id.value(0).toLongLong() : -1;
    }

    // Opens the sleeping list and sees it run on the server, on the reader's connection.
    void startSleeping()
    {
        try {
            query->open(readers(SleepingList::Condition), SleepingList::Values);
        } catch (const DbError &error) {
            QFAIL(qPrintable("the opening waited for its statement until it failed: " + error.message()));
        }
        QVERIFY2(query->isReading(), "the opening waited for its statement");
        QTRY_COMPARE(sleepers().size(), 1);
        QVERIFY(sleepers().constFirst().toLongLong() != windowConnectionId());
    }

    // The message of a list opened on the window's thread against the same trouble.
    QString failureReadAtOnce(const ListSql &list, const QVariantList &values)
    {
        DbQuery atOnce(connection.get(), "Query3", nullptr);
        try {
            atOnce.open(list, values);
        } catch (const DbError &error) {
            return error.message();
        }
        return QString();
    }

private slots:
    void initTestCase()
    {
        server = PrivateServer::fromFixture();
        REQUIRE_PRIVATE_SERVER(server);
    }

    void init()
    {
        try {
            library = std::make_unique<ServerLibrary>(server);
            library->writeDataSource(ServerLibrary::Route::Socket, {{"read_timeout", SleepingList::ReadTimeout}});
            library->addReader("101", "Іван", "Петренко");
            library->addReader("102", "Олена", "Іваненко");
            library->addReader("103", "Ірина", "Коваль");
            connect();
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
        query->open(readers(QString()));
        query->settle();
        QCOMPARE(shownNames(), QStringList({"Іван", "Олена", "Ірина"}));
    }

    void cleanup()
    {
        // A statement that a failed check left sleeping would hold up the database's drop.
        try {
            for (const QString &id : sleepers())
                library->exec("KILL QUERY ?", {id.toLongLong()});
        } catch (const DbError &error) {
            qWarning("%s", qPrintable(error.message()));
        }
        closeConnection();
        library.reset();
    }

    // However the running opening is superseded, its statement is gone from the server at
    // once (it would sleep for half a minute), and none of its rows ever show; a newer
    // opening's rows are the ones shown, with one reset.
    void supersededStatementStopsOnTheServer_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("a newer opening") << "open" << QStringList({"Ірина"});
        QTest::newRow("two newer openings") << "open twice" << QStringList({"Олена"});
        QTest::newRow("close") << "close" << QStringList();
        QTest::newRow("execute") << "execute" << QStringList();
        QTest::newRow("a statement read at once") << "open at once" << QStringList({"102"});
        QTest::newRow("the query's end") << "destroy query" << QStringList();
        QTest::newRow("the connection's end") << "close connection" << QStringList({"Іван", "Олена", "Ірина"});
    }

    void supersededStatementStopsOnTheServer()
    {
        QFETCH(QString, step);
        QFETCH(QStringList, shown);
        QSignalSpy resets(query.get(), &DbQuery::reset);
        startSleeping();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(shownNames(), QStringList({"Іван", "Олена", "Ірина"})); // shown until the new rows are ready

        if (step == "open") {
            query->open(readers("name LIKE ?"), {"Ір%"});
        } else if (step == "open twice") {
            query->open(readers("name LIKE ?"), {"І%"});
            query->open(readers("sename LIKE ?"), {"Іван%"});
        } else if (step == "close") {
            query->close();
        } else if (step == "execute") {
            query->execute("UPDATE user SET name = name WHERE klient = ?;", {"102"});
        } else if (step == "open at once") {
            query->open("SELECT klient FROM user WHERE klient = ?;", {"102"});
        } else if (step == "destroy query") {
            query.reset();
        } else {
            connection->close(); // the rows on show stay, as they do after any closing
        }
        QTRY_VERIFY(sleepers().isEmpty());
        if (!query)
            return;
        query->settle();
        QCOMPARE(shownNames(), shown);
        if (step.startsWith("open"))
            QCOMPARE(resets.count(), 1);
        QTest::qWait(50); // nothing superseded arrives later
        QCOMPARE(shownNames(), shown);
    }

    // InnoDB reads rows as they were committed without locking them: the window's writes
    // to the very rows a list is reading go through while its statement still runs.
    void writesDoNotWaitForTheReader()
    {
        startSleeping();
        if (QTest::currentTestFailed())
            return;
        DbQuery writer(connection.get(), "Query2", nullptr);
        connection->runInTransaction([&] {
            writer.execute("UPDATE user SET name = ? WHERE klient = ?;", {"Іванко", "101"});
            writer.execute("DELETE FROM user WHERE klient = ?;", {"103"});
        });
        QCOMPARE(sleepers().size(), 1);
        QCOMPARE(library->rows("SELECT name FROM user ORDER BY klient"), QStringList({"Іванко", "Олена"}));
        query->close();
        QTRY_VERIFY(sleepers().isEmpty());
    }

    // The server refuses the statement, or fails it while running: the list is closed and
    // the failure is told with the text the opening on the window's thread throws.
    void failureIsToldWithTheSameText_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("expected");
        QTest::newRow("refused") << "nosuch = ?" << "Unknown column 'nosuch'";
        QTest::newRow("failed while running") << "klient = (SELECT klient FROM user WHERE name <> ?)"
                                              << "Subquery returns more than 1 row";
    }

    void failureIsToldWithTheSameText()
    {
        QFETCH(QString, condition);
        QFETCH(QString, expected);
        const QString atOnce = failureReadAtOnce(readers(condition), {"Ганна"});
        QVERIFY2(atOnce.startsWith(expected), qPrintable(atOnce));
        QStringList told;
        QObject::connect(query.get(), &DbQuery::failed, this, [&told](const DbError &error) { told << error.message(); });
        try {
            query->open(readers(condition), {"Ганна"});
        } catch (const DbError &error) {
            QFAIL(qPrintable("the opening failed before it returned: " + error.message()));
        }
        query->settle();
        QCOMPARE(told, QStringList({atOnce}));
        QVERIFY(!query->isOpen());
        QCOMPARE(query->fetchedRowCount(), 0);

        // The reader carries on with the next opening.
        query->open(readers("name LIKE ?"), {"О%"});
        query->settle();
        QCOMPARE(shownNames(), QStringList({"Олена"}));
        QCOMPARE(told.size(), 1);
    }
};

QTEST_MAIN(ServerBackgroundListsTest)
#include "tst_serverbackgroundlists.moc"
