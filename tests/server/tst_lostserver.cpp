// A server lost in the middle of the day, on a private server of this test's own: killed
// (SIGKILL) while the window is idle or in the middle of an action, frozen, and started
// again. The failing action shows the server's message, nothing is half-written, and the
// next action after the restart works on a fresh connection without a second login.

#include "app/unit1.h"
#include "datasource/dbquery.h"
#include "datasource/serverhandle.h"
#include "engine/schema.h"
#include "search/searchschema.h"
#include "modalboxes.h"
#include "serverlibrary.h"
#include "shownrows.h"
#include "sleepinglist.h"
#include "typing.h"
#include "widgets/listmenu.h"
#include "widgets/listview.h"
#include "widgets/panels.h"
#include "windowparts.h"

#include <QAtomicInt>
#include <QFile>
#include <QSet>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <mariadb/mysql.h>
#include <signal.h>

Q_DECLARE_METATYPE(ServerLibrary::Route)

namespace {

constexpr int WatchTries = 400; // x 25 ms
constexpr int WatchTimeoutSeconds = 2; // for each statement of the watcher, so that it always ends

// Watches the server from a connection of its own and kills it once a statement that
// matches pattern is running: the server dies in the middle of an action.
class KillWhenRunning
{
public:
    KillWhenRunning(const PrivateServer &server, const QString &pattern)
    {
        const qint64 pid = server.pid();
        const QString socket = server.socket();
        const QString password = server.password();
        m_thread.reset(QThread::create([this, pid, socket, password, pattern] {
            const QString name = QStringLiteral("watch-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
                db.setUserName(QStringLiteral("root"));
                db.setPassword(password);
                db.setConnectOptions(QStringLiteral("UNIX_SOCKET=%1;MYSQL_OPT_CONNECT_TIMEOUT=%2;MYSQL_OPT_READ_TIMEOUT=%2")
                                         .arg(socket)
                                         .arg(WatchTimeoutSeconds));
                if (db.open()) {
                    for (int i = 0; i < WatchTries && !m_killed.loadRelaxed() && !m_stop.loadRelaxed(); ++i) {
                        QSqlQuery query(db);
                        query.prepare(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE ?"));
                        query.addBindValue(pattern);
                        if (query.exec() && query.next() && query.value(0).toInt() > 0) {
                            ::kill(static_cast<pid_t>(pid), SIGKILL);
                            m_killed.storeRelaxed(1);
                        } else {
                            QThread::msleep(25);
                        }
                    }
                }
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
        }));
        m_thread->start();
    }

    // The thread uses this object: it is told to stop and waited for, however the test ended.
    ~KillWhenRunning()
    {
        m_stop.storeRelaxed(1);
        m_thread->wait();
    }

    // True once the statement was seen running and the server killed. The watcher ends by
    // itself: after the kill, or after its tries, each statement bounded by its time-out.
    bool wait()
    {
        m_thread->wait();
        return m_killed.loadRelaxed() != 0;
    }

private:
    std::unique_ptr<QThread> m_thread;
    QAtomicInt m_killed;
    QAtomicInt m_stop;
};

} // namespace

class LostServerTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir serverFolder;
    std::unique_ptr<PrivateServer> server;
    std::unique_ptr<ServerLibrary> library;
    std::unique_ptr<TForm1> form;
    int asked = 0; // how often the window asked for the login

    void openWindow()
    {
        asked = 0;
        try {
            form = std::make_unique<TForm1>(library->countingLogin(&asked));
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QCOMPARE(asked, 1);
    }

    void show(QWidget *page) { Parts::pageControl(form)->setCurrentWidget(page); }

    // The readers' list, longer than its first batch: rows still to fetch.
    void openLongReaderList()
    {
        library->exec("INSERT INTO user (klient, name, sename) SELECT 1000 + seq, 'Читач', CONCAT('Номер ', seq) "
                      "FROM seq_1_to_300");
        openWindow();
        show(Parts::page(form, "TabSheet1"));
    }

    // The server's number for the window's connection.
    qlonglong windowConnection()
    {
        QSqlQuery query(Parts::database(form)->handle());
        if (!query.exec(QStringLiteral("SELECT CONNECTION_ID()")) || !query.next())
            return -1;
        return query.value(0).toLongLong();
    }

    void restartServer()
    {
        try {
            server->restart();
            library->reconnect();
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    // The login's password is kept for reconnecting, but by the connection alone: neither
    // Qt's connection object nor the client library's holds a copy of it.
    static void verifyPasswordKeptForReconnectingOnly(DbConnection &connection)
    {
        QVERIFY(connection.keepsPassword());
        const MYSQL *client = serverHandle(connection.handle());
        QVERIFY(client);
        QVERIFY2(qstrlen(client->passwd) == 0, "the client library holds the password");
        QVERIFY2(connection.handle().password().isEmpty(), "Qt's connection object holds the password");
    }

    static void addRoutes()
    {
        QTest::addColumn<ServerLibrary::Route>("route");
        QTest::addColumn<QString>("downMessage");
        QTest::newRow("socket") << ServerLibrary::Route::Socket << "Can't connect to local server through socket '";
        QTest::newRow("host_and_port") << ServerLibrary::Route::HostAndPort << "Can't connect to server on '127.0.0.1'";
    }

private slots:
    void initTestCase()
    {
        const PrivateServer fixture = PrivateServer::fromFixture();
        REQUIRE_PRIVATE_SERVER(fixture);
        QVERIFY(serverFolder.isValid());
        try {
            server = PrivateServer::startOwn(serverFolder.path() + QStringLiteral("/server"));
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
        REQUIRE_PRIVATE_SERVER(*server);
    }

    void cleanupTestCase()
    {
        form.reset();
        library.reset();
        server.reset(); // stops it
    }

    void init()
    {
        try {
            if (!server->isRunning())
                server->restart();
            library = std::make_unique<ServerLibrary>(*server);
            library->addReader("101", "Іван", "Петренко");
            library->addReader("102", "Олена", "Іваненко");
            library->addBook("7", "Кобзар", "Шевченко");
            library->addBook("8", "Енеїда", "Котляревський");
            library->addLoan("7", "101");
            library->addLoan("8", "101");
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    void cleanup()
    {
        form.reset();
        server->thaw();
        if (!server->isRunning()) {
            try {
                server->restart();
                library->reconnect();
            } catch (const std::exception &error) {
                qWarning("%s", error.what());
            }
        }
        library.reset();
    }

    void actionWhileTheServerIsDownFailsAndTheNextAfterTheRestartWorks_data() { addRoutes(); }
    void actionWhileTheServerIsDownFailsAndTheNextAfterTheRestartWorks()
    {
        QFETCH(ServerLibrary::Route, route);
        QFETCH(QString, downMessage);
        library->writeDataSource(route);
        openWindow();
        show(Parts::page(form, "TabSheet1"));
        const qlonglong before = windowConnection();
        server->kill();

        ModalBoxes boxes;
        boxes.answer({QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok});
        typeText(Parts::edit(form, "Edit1"), "п");
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().icon, QMessageBox::Critical);
        QVERIFY2(boxes.last().text.startsWith(downMessage), qPrintable(boxes.last().text));
        // An add while the server is down stores nothing, and keeps what was typed.
        show(Parts::page(form, "TabSheet2"));
        QCOMPARE(boxes.count(), 2);
        retype(Parts::edit(form, "Edit2"), "Ґалина");
        QTest::mouseClick(Parts::button(form, "Button3"), Qt::LeftButton);
        QCOMPARE(boxes.count(), 3);
        QVERIFY2(boxes.last().text.startsWith(downMessage), qPrintable(boxes.last().text));
        QCOMPARE(Parts::edit(form, "Edit2")->text(), QString("Ґалина"));
        QVERIFY(form->isVisible());

        restartServer();
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM user").toInt(), 2);
        show(Parts::page(form, "TabSheet1"));
        typeText(Parts::edit(form, "Edit1"), "і");
        QCOMPARE(boxes.count(), 3);
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 2);
        QCOMPARE(asked, 1);
        QVERIFY(windowConnection() != before);
    }

    // A restart between two actions goes unnoticed: the dropped connection is found
    // before anything runs and replaced, for a single statement and for a transaction.
    void restartWhileIdleGoesUnnoticed_data()
    {
        QTest::addColumn<bool>("deleteReader");
        QTest::newRow("search") << false;
        QTest::newRow("delete_reader_with_loans") << true;
    }

    void restartWhileIdleGoesUnnoticed()
    {
        QFETCH(bool, deleteReader);
        openWindow();
        show(Parts::page(form, "TabSheet1"));
        typeText(Parts::edit(form, "Edit1"), "Петренко");
        const qlonglong before = windowConnection();
        server->kill();
        restartServer();

        ModalBoxes boxes;
        boxes.answer({QMessageBox::Yes});
        if (deleteReader) {
            QTest::mouseClick(Parts::button(form, "Button2"), Qt::LeftButton);
            QCOMPARE(boxes.count(), 1); // the question only
            QCOMPARE(library->scalar("SELECT COUNT(*) FROM user WHERE klient = '101'").toInt(), 0);
            QCOMPARE(library->scalar("SELECT COUNT(*) FROM inuse").toInt(), 0);
        } else {
            retype(Parts::edit(form, "Edit1"), "Іваненко");
            QCOMPARE(boxes.count(), 0);
            QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 1);
        }
        QCOMPARE(asked, 1);
        QVERIFY(windowConnection() != before);
    }

    // Killed after the reader's row is deleted and while its loans are: neither stays
    // deleted, and the same action after the restart deletes both.
    void killedHalfWayThroughADeleteLeavesNothingHalfDone()
    {
        openWindow();
        show(Parts::page(form, "TabSheet1"));
        typeText(Parts::edit(form, "Edit1"), "Петренко");
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 1);

        // Another desk holds the reader's loans, so the window's second delete waits.
        library->exec("START TRANSACTION");
        QCOMPARE(library->rows("SELECT bookid FROM inuse WHERE userid = '101' ORDER BY bookid FOR UPDATE"),
                 (QStringList{"7", "8"}));
        KillWhenRunning killer(*server, "DELETE FROM inuse%");

        ModalBoxes boxes;
        boxes.answer({QMessageBox::Yes, QMessageBox::Ok});
        QTest::mouseClick(Parts::button(form, "Button2"), Qt::LeftButton);
        QVERIFY2(killer.wait(), "the window's delete of the loans was never seen running");
        QCOMPARE(boxes.count(), 2);
        QCOMPARE(boxes.last().icon, QMessageBox::Critical);
        QVERIFY2(boxes.last().text.startsWith("Lost connection to server during query"), qPrintable(boxes.last().text));
        QVERIFY(form->isVisible());

        restartServer();
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM user WHERE klient = '101'").toInt(), 1);
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM inuse WHERE userid = '101'").toInt(), 2);

        boxes.answer({QMessageBox::Yes});
        QTest::mouseClick(Parts::button(form, "Button2"), Qt::LeftButton);
        QCOMPARE(boxes.count(), 3);
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM user WHERE klient = '101'").toInt(), 0);
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM inuse").toInt(), 0);
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 1); // the list shows again, Іваненко only
        QCOMPARE(asked, 1);
    }

    // A server that stops answering fails the action after the configured wait instead of
    // holding the window; once it answers again, so does the window.
    void frozenServerFailsTheActionInsteadOfHoldingTheWindow()
    {
        library->writeDataSource(ServerLibrary::Route::Socket, {{"connect_timeout", 1}, {"read_timeout", 1}});
        openWindow();
        show(Parts::page(form, "TabSheet1"));
        server->freeze();
        ModalBoxes boxes;
        boxes.answer({QMessageBox::Ok});
        typeText(Parts::edit(form, "Edit1"), "п");
        server->thaw();
        QCOMPARE(boxes.count(), 1);
        QVERIFY2(boxes.last().text.contains("Lost connection to server"), qPrintable(boxes.last().text));

        retype(Parts::edit(form, "Edit1"), "і");
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 2);
        QCOMPARE(asked, 1);
    }

    // A long list keeps rows still to fetch while the connection is replaced under it.
    void listWithRowsStillToFetchSurvivesTheRestart()
    {
        openLongReaderList();
        QVERIFY(Parts::query(form, "Query1")->canFetchMore());
        server->kill();
        restartServer();

        ModalBoxes boxes;
        Parts::query(form, "Query1")->fetchMore(); // reads what the client holds, or ends the list
        QVERIFY(Parts::query(form, "Query1")->fetchedRowCount() >= int(DbQuery::FetchBatch));
        show(Parts::page(form, "TabSheet2"));
        show(Parts::page(form, "TabSheet1"));
        Parts::query(form, "Query1")->fetchMore();
        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 302);
        QCOMPARE(asked, 1);
    }

    // Saving a list reads its rows to the end: when the server is lost on the way, the save
    // says so and writes no file, rather than a short list that looks whole.
    void listSavedAsTheServerIsLostIsToldAndNotWritten()
    {
        openLongReaderList();
        QVERIFY(Parts::query(form, "Query1")->canFetchMore());
        server->kill();

        ModalBoxes boxes;
        const QString path = serverFolder.filePath(QStringLiteral("читачі.csv"));
        QVERIFY(!Parts::grid(form, "DBGrid1")->findChild<ListMenu *>()->saveCsvTo(path));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(boxes.count(), 1);
        QVERIFY2(boxes.texts().constFirst().contains("не вдалося прочитати до кінця"), qPrintable(boxes.texts().join(" | ")));
    }

    // Another action reconnects the window after its connection was killed, while a long
    // list has rows still to fetch. A list read in batches reads on from where it stood and
    // ends with every row once; one whose rows waited behind a cursor (a database without
    // the search index) cannot, and says so rather than ending early as if whole: a save of
    // it refuses and writes nothing, until the list is opened again.
    void listCutByAReconnectReadsOnOrIsToldIncomplete_data()
    {
        QTest::addColumn<bool>("inBatches");
        QTest::newRow("in batches") << true;
        QTest::newRow("behind a cursor") << false;
    }

    void listCutByAReconnectReadsOnOrIsToldIncomplete()
    {
        QFETCH(bool, inBatches);
        if (!inBatches) {
            for (const QString &statement : SearchSchema::dropServerGramIndex())
                library->exec(statement);
        }
        openLongReaderList();
        DbQuery *readers = Parts::query(form, "Query1");
        QVERIFY(readers->canFetchMore());
        const QStringList firstBatch = shownRows(readers);
        library->exec(QStringLiteral("KILL %1").arg(windowConnection()));
        show(Parts::page(form, "TabSheet2")); // reads the identifiers' state: reconnects

        ModalBoxes boxes;
        const QString path = serverFolder.filePath(QStringLiteral("читачі %1.csv").arg(QTest::currentDataTag()));
        const bool saved = Parts::grid(form, "DBGrid1")->findChild<ListMenu *>()->saveCsvTo(path);
        QVERIFY2(saved == inBatches, qPrintable(boxes.texts().join(" | ")));
        QCOMPARE(QFile::exists(path), inBatches);
        if (inBatches) {
            QCOMPARE(boxes.count(), 0);
            QVERIFY(!readers->fetchFailure());
            const QStringList rows = allRows(readers);
            QCOMPARE(rows.size(), 302);
            QCOMPARE(rows.mid(0, firstBatch.size()), firstBatch);
            QCOMPARE(QSet<QString>(rows.cbegin(), rows.cend()).size(), 302);
            return;
        }
        QVERIFY(readers->fetchFailure());
        QCOMPARE(readers->fetchedRowCount(), int(DbQuery::FetchBatch));
        QCOMPARE(boxes.count(), 1);
        QVERIFY2(boxes.texts().constFirst().contains("поки список ще читався"), qPrintable(boxes.texts().join(" | ")));
        show(Parts::page(form, "TabSheet1"));
        QCOMPARE(allRows(Parts::query(form, "Query1")).size(), 302);
        QVERIFY(!readers->fetchFailure());
    }

    // The reconnect after a restart logs in again with the password kept from the start;
    // closing the connection forgets it.
    void passwordIsKeptOnlyForReconnectingAndForgottenOnClose()
    {
        DbConnection connection(QStringLiteral("Database1"), nullptr);
        try {
            connection.open(library->login());
        } catch (const DbError &error) {
            QFAIL(qPrintable(error.message()));
        }
        verifyPasswordKeptForReconnectingOnly(connection);
        if (QTest::currentTestFailed())
            return;
        const auto connectionId = [&connection] {
            QSqlQuery query(connection.handle());
            return query.exec(QStringLiteral("SELECT CONNECTION_ID()")) && query.next() ? query.value(0).toLongLong() : -1;
        };
        const qlonglong before = connectionId();
        server->kill();
        restartServer();

        int readers = -1;
        connection.runInTransaction([&] {
            QSqlQuery query(connection.handle());
            if (query.exec(QStringLiteral("SELECT COUNT(*) FROM user")) && query.next())
                readers = query.value(0).toInt();
        });
        QCOMPARE(readers, 2);
        QVERIFY(connectionId() != before);
        verifyPasswordKeptForReconnectingOnly(connection);

        connection.close();
        QVERIFY(!connection.keepsPassword());
    }

    // The server is killed before a list is opened, or while its statement runs: the
    // opening read in the background is closed and told with the text the opening on the
    // window's thread throws in the same trouble. After the restart the next opening works,
    // the reader on a fresh connection of its own, with no second login.
    // The window reconnects while a newer search is still being read in the background: the
    // search goes with the old connection's reader and is asked for again on the fresh one,
    // so the list ends with the rows of the search asked for, not the older rows it showed.
    void searchStoppedByAReconnectIsReadAgain()
    {
        DbConnection connection(QStringLiteral("Database1"), nullptr);
        try {
            connection.open(library->login());
        } catch (const DbError &error) {
            QFAIL(qPrintable(error.message()));
        }
        DbQuery background(&connection, QStringLiteral("Query1"), nullptr);
        background.setReadsInBackground(true);
        QStringList told;
        connect(&background, &DbQuery::failed, this, [&told](const DbError &error) { told << error.message(); });
        background.open(SleepingList::readers(QString()));
        background.settle();
        QCOMPARE(background.fetchedRowCount(), 2);

        background.open(SleepingList::readers(SleepingList::Condition), {QStringLiteral("101"), 1});
        QVERIFY(background.isReading());
        QSqlQuery id(connection.handle());
        QVERIFY(id.exec(QStringLiteral("SELECT CONNECTION_ID()")) && id.next());
        library->exec(QStringLiteral("KILL %1").arg(id.value(0).toLongLong()));
        DbQuery atOnce(&connection, QStringLiteral("Query2"), nullptr);
        try {
            atOnce.open(QStringLiteral("SELECT name FROM user WHERE klient = ?;"), {QStringLiteral("102")});
        } catch (const DbError &error) {
            QFAIL(qPrintable("the statement after the kill failed: " + error.message()));
        }
        QCOMPARE(atOnce.fieldText(QStringLiteral("name")), QStringLiteral("Олена"));

        QTRY_VERIFY_WITH_TIMEOUT(background.isOpen() && !background.isReading(), 10000);
        background.settle();
        QCOMPARE(shownValues(&background, QStringLiteral("n")), QStringList{QStringLiteral("Іван")});
        QCOMPARE(told, QStringList());
    }

    void backgroundOpeningOnALostServerIsToldAsAtOnce_data()
    {
        QTest::addColumn<bool>("whileRunning");
        QTest::newRow("killed before") << false;
        QTest::newRow("killed while it runs") << true;
    }

    void backgroundOpeningOnALostServerIsToldAsAtOnce()
    {
        QFETCH(bool, whileRunning);
        asked = 0;
        DbConnection connection(QStringLiteral("Database1"), nullptr);
        try {
            connection.open(library->countingLogin(&asked));
        } catch (const DbError &error) {
            QFAIL(qPrintable(error.message()));
        }
        DbQuery atOnce(&connection, QStringLiteral("Query3"), nullptr);
        DbQuery background(&connection, QStringLiteral("Query1"), nullptr);
        background.setReadsInBackground(true);
        QStringList told;
        connect(&background, &DbQuery::failed, this, [&told](const DbError &error) { told << error.message(); });
        background.open(SleepingList::readers(QString()));
        background.settle();
        QCOMPARE(background.fetchedRowCount(), 2);

        // Killed while idle: once for both openings. Killed while running: once for each.
        std::unique_ptr<KillWhenRunning> killer;
        if (whileRunning)
            killer = std::make_unique<KillWhenRunning>(*server, SleepingList::Pattern);
        else
            server->kill();
        QString thrown;
        try {
            atOnce.open(SleepingList::readers(SleepingList::Condition), SleepingList::Values);
        } catch (const DbError &error) {
            thrown = error.message();
        }
        QVERIFY2(thrown.startsWith(whileRunning ? "Lost connection to server during query" : "Can't connect to local server"),
                 qPrintable(thrown));
        if (whileRunning) {
            QVERIFY(killer->wait());
            restartServer();
            killer = std::make_unique<KillWhenRunning>(*server, SleepingList::Pattern);
        }
        try {
            background.open(SleepingList::readers(SleepingList::Condition), SleepingList::Values);
        } catch (const DbError &error) {
            QFAIL(qPrintable("the opening failed before it returned: " + error.message()));
        }
        background.settle();
        if (whileRunning)
            QVERIFY(killer->wait());
        QCOMPARE(told, QStringList({thrown}));
        QVERIFY(!background.isOpen());

        restartServer();
        background.open(SleepingList::readers(QString()));
        background.settle();
        QCOMPARE(background.fetchedRowCount(), 2);
        QCOMPARE(told.size(), 1);
        QCOMPARE(asked, 1);
    }

    void windowClosedWhileTheServerIsDownStartsAgainOnceItIsBack()
    {
        openWindow();
        show(Parts::page(form, "TabSheet1"));
        server->kill();
        form.reset();
        restartServer();
        openWindow();
        QCOMPARE(Parts::pageControl(form)->currentWidget(), Parts::page(form, "TabSheet2"));
        QVERIFY(!Parts::edit(form, "Edit4")->text().isEmpty());
    }
};

QTEST_MAIN(LostServerTest)
#include "tst_lostserver.moc"
