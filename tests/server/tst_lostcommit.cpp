// A connection lost at the end of an action, and in the middle of one. The window reaches a
// private server of this test's own through a proxy that cuts the connection at the
// client's COMMIT: after the server answered it (the action is stored, the desk's answer
// lost) or before passing it on (nothing stored). The desk says what a fresh connection
// finds, and a retry never stores the action twice. Inside an action nothing reconnects:
// a reader's connection lost meanwhile changes nothing, and the window's own ends the
// action with nothing stored.

#include "app/unit1.h"
#include "datasource/dbconnection.h"
#include "datasource/dbquery.h"
#include "modalboxes.h"
#include "serverlibrary.h"
#include "sleepinglist.h"
#include "typing.h"
#include "widgets/recorddialog.h"
#include "windowparts.h"

#include <QAction>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Forwards every byte between the desk and the server, on a thread of its own (the window
// blocks its thread while a statement runs), and reads the desk's packets: a packet is a
// 3-byte length, a sequence number and the payload; a command starts at sequence 0 with
// its code, COM_QUERY (3) or COM_STMT_PREPARE (22) before the statement's text.
class CommitCutter
{
public:
    enum class Cut {
        None,
        AnswerLost,  // COMMIT goes to the server, its answer comes back, and both sides are closed
        NeverSent,   // both sides are closed instead of passing COMMIT on
    };

    explicit CommitCutter(int serverPort)
        : m_serverPort(serverPort)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(m_listener, 16) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            qFatal("the proxy cannot listen on the loopback");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { loop(); });
    }

    ~CommitCutter()
    {
        m_stop = true;
        m_thread.join();
        for (const Pair &pair : m_pairs)
            closePair(pair);
        ::close(m_listener);
    }

    int port() const { return m_port; }

    // The next COMMIT is cut so, once; with refuse, every connection after it is closed at
    // once, until refusals are lifted: the server is then out of the desk's reach.
    void cutNextCommit(Cut how, bool refuse = false)
    {
        m_refuseAfterCut = refuse;
        m_cut = how;
    }
    void stopRefusing() { m_refusing = false; }
    int cuts() const { return m_cuts; }
    // The first byte of the server's answer to the last COMMIT cut after it: 0 for OK.
    int heldAnswer() const { return m_heldAnswer; }

private:
    struct Pair
    {
        int desk;
        int server;
        QByteArray fromDesk; // the start of a packet not whole yet
    };

    static sockaddr_in loopback(int port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    static void closePair(const Pair &pair)
    {
        ::shutdown(pair.desk, SHUT_RDWR);
        ::shutdown(pair.server, SHUT_RDWR);
        ::close(pair.desk);
        ::close(pair.server);
    }

    static bool sendAll(int socket, const char *data, qsizetype size)
    {
        while (size > 0) {
            const ssize_t sent = ::send(socket, data, static_cast<size_t>(size), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            data += sent;
            size -= sent;
        }
        return true;
    }

    static bool isCommit(const QByteArray &packet)
    {
        if (packet.size() < 5 || packet.at(3) != 0)
            return false;
        const char command = packet.at(4);
        if (command != 0x03 && command != 0x16)
            return false;
        QByteArray text = packet.mid(5).trimmed();
        if (text.endsWith(';'))
            text.chop(1);
        return text.trimmed().compare("COMMIT", Qt::CaseInsensitive) == 0;
    }

    // One whole packet of the server's answer, or nothing within the time.
    static QByteArray readAnswer(int server)
    {
        QByteArray answer;
        char buffer[4096];
        for (;;) {
            if (answer.size() >= 4) {
                const int length = uchar(answer.at(0)) | uchar(answer.at(1)) << 8 | uchar(answer.at(2)) << 16;
                if (answer.size() >= 4 + length)
                    return answer;
            }
            pollfd wait{server, POLLIN, 0};
            if (::poll(&wait, 1, 10000) <= 0)
                return QByteArray();
            const ssize_t got = ::recv(server, buffer, sizeof buffer, 0);
            if (got <= 0)
                return QByteArray();
            answer.append(buffer, got);
        }
    }

    void accept()
    {
        const int desk = ::accept(m_listener, nullptr, nullptr);
        if (desk < 0)
            return;
        if (m_refusing) {
            ::close(desk);
            return;
        }
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in address = loopback(m_serverPort);
        if (::connect(server, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            ::close(server);
            ::close(desk);
            return;
        }
        m_pairs.push_back({desk, server, {}});
    }

    // False once the pair is closed.
    bool forwardFromServer(Pair &pair)
    {
        char buffer[65536];
        const ssize_t got = ::recv(pair.server, buffer, sizeof buffer, 0);
        return got > 0 && sendAll(pair.desk, buffer, got);
    }

    bool forwardFromDesk(Pair &pair)
    {
        char buffer[65536];
        const ssize_t got = ::recv(pair.desk, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        pair.fromDesk.append(buffer, got);
        while (pair.fromDesk.size() >= 4) {
            const QByteArray &b = pair.fromDesk;
            const int length = uchar(b.at(0)) | uchar(b.at(1)) << 8 | uchar(b.at(2)) << 16;
            if (b.size() < 4 + length)
                break;
            const QByteArray packet = b.left(4 + length);
            pair.fromDesk.remove(0, 4 + length);
            if (m_cut != Cut::None && isCommit(packet))
                return cutCommit(pair, packet);
            if (!sendAll(pair.server, packet.constData(), packet.size()))
                return false;
        }
        return true;
    }

    bool cutCommit(Pair &pair, const QByteArray &commit)
    {
        if (m_cut == Cut::AnswerLost && sendAll(pair.server, commit.constData(), commit.size())) {
            const QByteArray answer = readAnswer(pair.server);
            m_heldAnswer = answer.size() > 4 ? uchar(answer.at(4)) : -1;
        }
        m_cut = Cut::None;
        m_refusing = m_refuseAfterCut.load();
        ++m_cuts;
        return false;
    }

    void loop()
    {
        while (!m_stop) {
            std::vector<pollfd> waits{{m_listener, POLLIN, 0}};
            for (const Pair &pair : m_pairs) {
                waits.push_back({pair.desk, POLLIN, 0});
                waits.push_back({pair.server, POLLIN, 0});
            }
            if (::poll(waits.data(), waits.size(), 50) <= 0)
                continue;
            if (waits[0].revents)
                accept();
            size_t i = 1;
            for (auto it = m_pairs.begin(); it != m_pairs.end() && i + 1 < waits.size(); i += 2) {
                bool open = true;
                if (waits[i].revents)
                    open = forwardFromDesk(*it);
                if (open && waits[i + 1].revents)
                    open = forwardFromServer(*it);
                if (open) {
                    ++it;
                } else {
                    closePair(*it);
                    it = m_pairs.erase(it);
                }
            }
        }
    }

    const int m_serverPort;
    int m_listener = -1;
    int m_port = 0;
    std::list<Pair> m_pairs; // the proxy's thread's own
    std::atomic<Cut> m_cut{Cut::None};
    std::atomic<bool> m_refuseAfterCut{false};
    std::atomic<bool> m_refusing{false};
    std::atomic<int> m_cuts{0};
    std::atomic<int> m_heldAnswer{-1};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

enum class Action { AddReader, AddBook, Issue, Return, DeleteReader, DeleteBook, Edit };

// What the desk said after a cut commit, by the start of its box; empty for none.
const char *const NotStoredText = "З'єднання із сервером бази даних обірвалося, коли дію завершували, і сервер її не зберіг";
const char *const UnknownText = "З'єднання із сервером бази даних обірвалося, коли дію завершували, і невідомо, чи сервер";

} // namespace

Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(CommitCutter::Cut)

class LostCommitTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir serverFolder;
    std::unique_ptr<PrivateServer> server;
    std::unique_ptr<CommitCutter> proxy;
    std::unique_ptr<ServerLibrary> library;
    std::unique_ptr<TForm1> form;

    void openWindow()
    {
        try {
            form = library->openWindow();
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    // What the action leaves in the tables: how they read before it and after it.
    static QString stateQuery(Action action)
    {
        switch (action) {
        case Action::AddReader:
            return "SELECT COUNT(*) FROM user WHERE name = 'Тарас' AND sename = 'Стріляний'";
        case Action::AddBook:
            return "SELECT COUNT(*) FROM books WHERE name = 'Захар Беркут' AND avtor = 'Франко'";
        case Action::Issue:
            return "SELECT COUNT(*) FROM inuse WHERE bookid = '8' AND userid = '102'";
        case Action::Return:
            return "SELECT COUNT(*) FROM inuse WHERE bookid = '7' AND userid = '101'";
        case Action::DeleteReader:
            return "SELECT (SELECT COUNT(*) FROM user WHERE klient = '101'), (SELECT COUNT(*) FROM inuse WHERE userid = '101')";
        case Action::DeleteBook:
            return "SELECT (SELECT COUNT(*) FROM books WHERE kniga = '7'), (SELECT COUNT(*) FROM inuse WHERE bookid = '7')";
        case Action::Edit:
            return "SELECT COUNT(*) FROM user WHERE klient = '101' AND name = 'Іванко' AND sename = 'Петренко'";
        }
        return QString();
    }

    static QString stateBefore(Action action)
    {
        switch (action) {
        case Action::AddReader:
        case Action::AddBook:
        case Action::Issue:
        case Action::Edit:
            return "0";
        case Action::Return:
            return "1";
        default:
            return "1|1";
        }
    }

    static QString stateAfter(Action action)
    {
        switch (action) {
        case Action::AddReader:
        case Action::AddBook:
        case Action::Issue:
        case Action::Edit:
            return "1";
        case Action::Return:
            return "0";
        default:
            return "0|0";
        }
    }

    static bool asksFirst(Action action)
    {
        return action == Action::Return || action == Action::DeleteReader || action == Action::DeleteBook;
    }

    QString state(Action action) { return library->rows(stateQuery(action)).value(0); }

    // The identifier an add page offers; empty for the other actions.
    QString offered(Action action)
    {
        if (action == Action::AddReader)
            return Parts::edit(form, "Edit4")->text();
        if (action == Action::AddBook)
            return Parts::edit(form, "Edit9")->text();
        return QString();
    }

    // Shows the action's page with what it acts on chosen.
    void prepare(Action action)
    {
        switch (action) {
        case Action::AddReader:
            Parts::showPage(form, "TabSheet2");
            Parts::edit(form, "Edit2")->setText("Тарас");
            Parts::edit(form, "Edit3")->setText("Стріляний");
            break;
        case Action::AddBook:
            Parts::showPage(form, "TabSheet4");
            Parts::edit(form, "Edit6")->setText("Захар Беркут");
            Parts::edit(form, "Edit7")->setText("Франко");
            break;
        case Action::Issue:
            Parts::showPage(form, "TabSheet6");
            typeText(Parts::edit(form, "Edit11"), "Іваненко");
            typeText(Parts::edit(form, "Edit12"), "Енеїда");
            QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 1);
            QCOMPARE(Parts::query(form, "Query3")->fetchedRowCount(), 1);
            Parts::maskEdit(form, "MaskEdit4")->setFocus();
            typeText(Parts::maskEdit(form, "MaskEdit4"), "20240301");
            break;
        case Action::Return:
            Parts::showPage(form, "TabSheet5");
            QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 1);
            break;
        case Action::DeleteReader:
        case Action::Edit:
            Parts::showPage(form, "TabSheet1");
            typeText(Parts::edit(form, "Edit1"), "Петренко");
            QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 1);
            break;
        case Action::DeleteBook:
            Parts::showPage(form, "TabSheet3");
            typeText(Parts::edit(form, "Edit5"), "Кобзар");
            QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 1);
            break;
        }
    }

    static const char *button(Action action)
    {
        switch (action) {
        case Action::AddReader:
            return "Button3";
        case Action::AddBook:
            return "Button6";
        case Action::Issue:
            return "Button9";
        case Action::Return:
            return "Button8";
        case Action::DeleteReader:
            return "Button2";
        case Action::DeleteBook:
            return "Button5";
        case Action::Edit:
            break;
        }
        return nullptr;
    }

    // Presses the action's button, answering its question; returns the error box's text,
    // empty when there was none.
    QString press(Action action)
    {
        ModalBoxes boxes;
        boxes.answer({asksFirst(action) ? QMessageBox::Yes : QMessageBox::Ok, QMessageBox::Ok});
        if (action == Action::Edit)
            correctFirstName(boxes);
        else
            QTest::mouseClick(Parts::button(form, button(action)), Qt::LeftButton);
        waitForLists(form.get());
        const int questions = asksFirst(action) ? 1 : 0;
        if (boxes.count() < questions)
            return QStringLiteral("(the question was not asked)");
        if (boxes.count() > questions + 1)
            return QStringLiteral("(more than one box: %1)").arg(boxes.texts().join(" | "));
        return boxes.count() == questions + 1 ? boxes.last().text : QString();
    }

    // The dialog «Змінити…» on the current reader: a new first name, saved; a dialog still
    // open after its save's error box is cancelled. The save is pressed once the boxes'
    // watch has returned, so that it can answer the error box the save may open.
    void correctFirstName(ModalBoxes &boxes)
    {
        auto shown = std::make_shared<int>(0);
        boxes.handleDialog([shown](QWidget *modal) {
            auto *dialog = qobject_cast<RecordDialog *>(modal);
            if (!dialog || (*shown)++ > 0) {
                static_cast<QDialog *>(modal)->reject();
                return;
            }
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("NameEdit"));
            name->setText(QStringLiteral("Іванко"));
            name->setModified(true); // as typed
            QTimer::singleShot(0, dialog, [dialog] { QTest::mouseClick(dialog->saveButton(), Qt::LeftButton); });
        });
        Parts::find<QAction>(form, "EditReaderAction")->trigger();
    }

    // The window's own connection, for the tests under the window.
    std::unique_ptr<DbConnection> openConnection()
    {
        auto connection = std::make_unique<DbConnection>("Database1", nullptr);
        try {
            connection->open(library->login());
        } catch (const DbError &error) {
            qWarning("%s", qPrintable(error.message()));
            return nullptr;
        }
        return connection;
    }

    static qlonglong connectionId(DbConnection &connection)
    {
        QSqlQuery id(connection.handle());
        return id.exec(QStringLiteral("SELECT CONNECTION_ID()")) && id.next() ? id.value(0).toLongLong() : -1;
    }

    QStringList sleepers()
    {
        return library->rows("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = ? AND INFO LIKE ? "
                             "AND ID <> CONNECTION_ID()",
                             {library->databaseName(), SleepingList::Pattern});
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
        proxy = std::make_unique<CommitCutter>(server->port());
    }

    void cleanupTestCase()
    {
        form.reset();
        library.reset();
        proxy.reset();
        server.reset(); // stops it
    }

    void init()
    {
        try {
            library = std::make_unique<ServerLibrary>(*server);
            library->writeDataSource(ServerLibrary::Route::HostAndPort, {{"port", proxy->port()}});
            library->addReader("101", "Іван", "Петренко");
            library->addReader("102", "Олена", "Іваненко");
            library->addBook("7", "Кобзар", "Шевченко");
            library->addBook("8", "Енеїда", "Котляревський");
            library->addLoan("7", "101");
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
        proxy->cutNextCommit(CommitCutter::Cut::None);
        proxy->stopRefusing();
    }

    void cleanup()
    {
        form.reset();
        proxy->cutNextCommit(CommitCutter::Cut::None);
        proxy->stopRefusing();
        library.reset();
    }

    // Each action, its COMMIT cut after the server stored it (the desk says nothing, as
    // after any action, and moves on), before the server got it (the desk says nothing was
    // stored, and pressing again stores it once), or after it with the server then out of
    // reach (the desk says it does not know; an add pressed again finds itself stored).
    void cutCommitIsToldAsTheServerHasIt_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addColumn<CommitCutter::Cut>("cut");
        QTest::addColumn<bool>("unreachable");
        const QList<QPair<const char *, Action>> actions = {
            {"add reader", Action::AddReader}, {"add book", Action::AddBook},       {"issue", Action::Issue},
            {"return", Action::Return},        {"delete reader", Action::DeleteReader}, {"delete book", Action::DeleteBook},
            {"edit", Action::Edit}};
        for (const auto &[name, action] : actions) {
            QTest::addRow("%s, answer lost", name) << action << CommitCutter::Cut::AnswerLost << false;
            QTest::addRow("%s, never sent", name) << action << CommitCutter::Cut::NeverSent << false;
            QTest::addRow("%s, answer lost, server gone", name) << action << CommitCutter::Cut::AnswerLost << true;
        }
    }

    void cutCommitIsToldAsTheServerHasIt()
    {
        QFETCH(Action, action);
        QFETCH(CommitCutter::Cut, cut);
        QFETCH(bool, unreachable);
        openWindow();
        if (QTest::currentTestFailed())
            return;
        prepare(action);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(state(action), stateBefore(action));
        const QString identifier = offered(action);

        const int cutsBefore = proxy->cuts();
        proxy->cutNextCommit(cut, unreachable);
        const QString told = press(action);
        QCOMPARE(proxy->cuts(), cutsBefore + 1);
        proxy->stopRefusing();
        if (cut == CommitCutter::Cut::AnswerLost) {
            QCOMPARE(proxy->heldAnswer(), 0); // the server's OK, never passed on
            QCOMPARE(state(action), stateAfter(action));
            if (unreachable) {
                QVERIFY2(told.startsWith(UnknownText), qPrintable(told));
                // Pressed again once the server answers: an add finds its record stored
                // under its identifier and moves on, storing nothing twice.
                if (!identifier.isEmpty()) {
                    QCOMPARE(press(action), QString());
                    QCOMPARE(state(action), stateAfter(action));
                    QVERIFY(offered(action) != identifier);
                }
            } else {
                QCOMPARE(told, QString());
                if (!identifier.isEmpty()) // the page moves on: a press now is another add
                    QVERIFY(offered(action) != identifier);
            }
        } else {
            QVERIFY2(told.startsWith(NotStoredText), qPrintable(told));
            QVERIFY2(told.contains("Lost connection to server"), qPrintable(told));
            QCOMPARE(state(action), stateBefore(action));
            QCOMPARE(offered(action), identifier);
            // Pressed again: stored, once.
            QCOMPARE(press(action), QString());
            QCOMPARE(state(action), stateAfter(action));
        }
        QCOMPARE(proxy->cuts(), cutsBefore + 1);
        if (!identifier.isEmpty()) {
            const QString table = action == Action::AddReader ? "user" : "books";
            const QString column = action == Action::AddReader ? "klient" : "kniga";
            QCOMPARE(library->scalar(QString("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(table, column), {identifier}).toInt(), 1);
        }
    }

    // A list read in the background loses its connection (killed on the server) while an
    // action is half done: the action's next steps run on the window's connection as the
    // first did, and all of it is stored.
    void readersLostConnectionLeavesTheActionWhole()
    {
        library->writeDataSource(ServerLibrary::Route::Socket, {{"read_timeout", SleepingList::ReadTimeout}});
        std::unique_ptr<DbConnection> connection = openConnection();
        QVERIFY(connection);
        DbQuery list(connection.get(), "Query1", nullptr);
        list.setReadsInBackground(true);
        QStringList told;
        connect(&list, &DbQuery::failed, this, [&told](const DbError &error) { told << error.message(); });
        list.open(SleepingList::readers(SleepingList::Condition), SleepingList::Values);
        QTRY_COMPARE(sleepers().size(), 1);
        const qlonglong reader = sleepers().constFirst().toLongLong();
        const qlonglong window = connectionId(*connection);
        QVERIFY(reader != window);

        DbQuery writer(connection.get(), "Query2", nullptr);
        try {
            connection->runInTransaction([&] {
                writer.execute("INSERT INTO user (klient, name, sename) VALUES (?, ?, ?);", {"201", "Нова", "Читачка"});
                library->exec("KILL CONNECTION ?", {reader});
                list.settle(); // the reader's failure told before the next step
                QCOMPARE(told.size(), 1);
                writer.execute("UPDATE vars SET sid = ?;", {77});
            });
        } catch (const DbError &error) {
            QFAIL(qPrintable(error.message()));
        }
        QCOMPARE(library->rows("SELECT klient FROM user WHERE klient = '201'"), QStringList{"201"});
        QCOMPARE(library->scalar("SELECT sid FROM vars WHERE id = 1").toInt(), 77);
        QCOMPARE(connectionId(*connection), window); // never replaced: it was not the one lost
    }

    // The window's own connection killed between two steps of an action: the action fails
    // with the server's message and nothing of it stays; the next statement connects afresh.
    void windowsConnectionKilledBetweenStepsStoresNothing()
    {
        std::unique_ptr<DbConnection> connection = openConnection();
        QVERIFY(connection);
        const qlonglong window = connectionId(*connection);
        DbQuery writer(connection.get(), "Query2", nullptr);
        QString failed;
        DbError::Kind kind = DbError::Kind::Failure;
        try {
            connection->runInTransaction([&] {
                writer.execute("INSERT INTO user (klient, name, sename) VALUES (?, ?, ?);", {"201", "Нова", "Читачка"});
                library->exec("KILL CONNECTION ?", {window});
                writer.execute("UPDATE vars SET sid = ?;", {77});
            });
        } catch (const DbError &error) {
            failed = error.message();
            kind = error.kind();
        }
        QVERIFY2(!failed.isEmpty(), "the action after the kill was reported stored");
        QCOMPARE(kind, DbError::Kind::ConnectionLost);
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM user WHERE klient = '201'").toInt(), 0);
        QCOMPARE(library->scalar("SELECT sid FROM vars WHERE id = 1").toInt(), 0);

        // A page's list, then another action.
        try {
            writer.open("SELECT COUNT(*) AS n FROM user;");
            QCOMPARE(writer.fieldInt("n"), 2);
            writer.close();
            connection->runInTransaction([&] {
                writer.execute("INSERT INTO user (klient, name, sename) VALUES (?, ?, ?);", {"202", "Друга", "Спроба"});
            });
        } catch (const DbError &error) {
            QFAIL(qPrintable("the next action failed: " + error.message()));
        }
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM user WHERE klient = '202'").toInt(), 1);
        QVERIFY(connectionId(*connection) != window);
    }
};

QTEST_MAIN(LostCommitTest)
#include "tst_lostcommit.moc"
