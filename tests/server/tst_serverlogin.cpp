// Logging in to a MariaDB server: by socket or by host and port, the server's own message
// for every refusal, and the start-up that a refused login ends.

#include "app/program.h"
#include "datasource/dbconnection.h"
#include "datasource/dbquery.h"
#include "modalboxes.h"
#include "serverlibrary.h"
#include "testlibrary.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Drives logins through DbConnection against a private MariaDB server and compares the error text
// that comes back. A fresh ServerLibrary is built before each test function and each data row, and
// dropped afterwards. A test then points the data source somewhere, either through the library's
// own routes or by writing the LibraryDB section by hand, and opens a connection, which reads that
// configuration. Failures are collected as plain strings by one helper, so an unexpected success
// shows up as an empty message. The last test runs the whole program instead and looks at its
// message box and exit status.
Q_DECLARE_METATYPE(ServerLibrary::Route)

namespace {

// A socket on 127.0.0.1 with a port of its own; listening, it takes connections into its
// queue but never answers them.
class LoopbackSocket
{
public:
    // The port is left at zero for bind, so the system picks a free one and parallel runs don't
    // collide. Failure throws, so a constructed object has a usable port number.
    explicit LoopbackSocket(bool listening)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The order matters: the chosen port exists only after bind, and getsockname then
        // overwrites address with it. The listen step is skipped for a closed port.
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0
            || (listening && ::listen(m_fd, 4) != 0))
            throw std::runtime_error("no loopback socket");
        // The port comes back in network byte order, while the configuration needs the ordinary
        // number.
        m_port = ntohs(address.sin_port);
        if (!listening) {
            ::close(m_fd); // nothing listens on the port any more
            // The destructor tests for this value, so the descriptor isn't closed a second time,
            // when its number might already belong to another file.
            m_fd = -1;
        }
    }
    ~LoopbackSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace

class ServerLoginTest : public QObject
{
    Q_OBJECT

private:
    // Filled once in initTestCase and shared by all tests; library is built from it and must not
    // outlive a test, since the next one expects an untouched data source.
    PrivateServer server;
    std::unique_ptr<ServerLibrary> library;

    static DbConnection::LoginPrompt loginAs(const QString &password)
    {
        return TestLibrary::loginAs(QStringLiteral("root"), password);
    }

    // Returns the message of the DbError that open throws, or an empty string when the login
    // succeeds. A connection that throws yet still reports itself open gets a text of its own,
    // which matches no expected message.
    static QString openFailure(const DbConnection::LoginPrompt &prompt)
    {
        DbConnection connection(QStringLiteral("Database1"), nullptr);
        try {
            connection.open(prompt);
        } catch (const DbError &error) {
            if (connection.isOpen())
                return QStringLiteral("failed, but the connection stayed open");
            return error.message();
        }
        return QString();
    }

    // A [LibraryDB] section of the test's choosing.
    void writeSection(const QVariantMap &keys)
    {
        const QString file = DataSourceConfig::configFilePath();
        QSettings settings(file, QSettings::IniFormat);
        // Keys left from an earlier data source would otherwise survive: a remaining socket key,
        // for example, could stand beside the host and port a test writes.
        settings.remove(QStringLiteral("LibraryDB"));
        settings.beginGroup(QStringLiteral("LibraryDB"));
        settings.setValue(QStringLiteral("driver"), QStringLiteral("mariadb"));
        for (auto it = keys.begin(); it != keys.end(); ++it)
            settings.setValue(it.key(), it.value());
        settings.endGroup();
        // Writes the file out now, so that the status below covers the write and the connection
        // opened next finds the new keys.
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
    }

    static void addRoutes()
    {
        // A custom type can be a test data column only because of the metatype declaration at the
        // top.
        QTest::addColumn<ServerLibrary::Route>("route");
        QTest::newRow("socket") << ServerLibrary::Route::Socket;
        QTest::newRow("host_and_port") << ServerLibrary::Route::HostAndPort;
    }

private slots:
    void initTestCase()
    {
        server = PrivateServer::fromFixture();
        REQUIRE_PRIVATE_SERVER(server);
    }

    void init()
    {
        // An exception must not leave a test slot, so a failed set-up is turned into an ordinary
        // test failure with its text.
        try {
            library = std::make_unique<ServerLibrary>(server);
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }
    void cleanup() { library.reset(); }

    // The server's password holds Cyrillic letters: the login goes over as UTF-8.
    void rightPasswordConnectsInUtf8mb4_data() { addRoutes(); }
    void rightPasswordConnectsInUtf8mb4()
    {
        QFETCH(ServerLibrary::Route, route);
        library->writeDataSource(route);
        DbConnection connection(QStringLiteral("Database1"), nullptr);
        connection.open(library->login());
        QVERIFY(connection.isOpen());
        QCOMPARE(connection.driver(), DataSourceConfig::Driver::MariaDb);

        DbQuery query(&connection, QStringLiteral("Query1"), nullptr);
        // The last two columns prove where and as whom the login landed. The alias is written with
        // a capital letter and read below in lower case, so the field lookup has to ignore case
        // for Cyrillic too.
        query.open(QStringLiteral("SELECT @@character_set_client AS client, @@character_set_results AS results, "
                                  "DATABASE() AS 'База', CURRENT_USER() AS who;"));
        QCOMPARE(query.fieldText(QStringLiteral("client")), QString("utf8mb4"));
        QCOMPARE(query.fieldText(QStringLiteral("results")), QString("utf8mb4"));
        QCOMPARE(query.fieldText(QStringLiteral("база")), library->databaseName());
        QVERIFY(query.fieldText(QStringLiteral("who")).startsWith("root@"));
    }

    void wrongPasswordFailsWithTheServersMessage_data()
    {
        using Route = ServerLibrary::Route;
        QTest::addColumn<Route>("route");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        // The server names the client's host by route: a socket login appears as localhost, a TCP
        // login as 127.0.0.1. The text therefore also proves that the configured route was the one
        // used.
        const QString bySocketYes = "Access denied for user 'root'@'localhost' (using password: YES)";
        const QString byHostYes = "Access denied for user 'root'@'127.0.0.1' (using password: YES)";
        // Differs from the real password only in case, so these rows fail if the comparison ever
        // ignores case. They rely on the fixture's password having lower-case letters.
        const QString upperCase = server.password().toUpper();
        QTest::newRow("wrong_by_socket") << Route::Socket << "не-той-пароль" << bySocketYes;
        QTest::newRow("wrong_by_host_and_port") << Route::HostAndPort << "не-той-пароль" << byHostYes;
        QTest::newRow("right_in_upper_case_by_socket") << Route::Socket << upperCase << bySocketYes;
        QTest::newRow("right_in_upper_case_by_host_and_port") << Route::HostAndPort << upperCase << byHostYes;
        // With an empty password the server reports NO instead of YES, which shows that the empty
        // value reached it as no password.
        QTest::newRow("empty_by_socket") << Route::Socket << ""
                                         << "Access denied for user 'root'@'localhost' (using password: NO)";
        QTest::newRow("empty_by_host_and_port") << Route::HostAndPort << ""
                                                << "Access denied for user 'root'@'127.0.0.1' (using password: NO)";
    }

    void wrongPasswordFailsWithTheServersMessage()
    {
        QFETCH(ServerLibrary::Route, route);
        QFETCH(QString, password);
        QFETCH(QString, message);
        library->writeDataSource(route);
        QCOMPARE(openFailure(loginAs(password)), message);
    }

    void otherRefusalsCarryTheServersMessage_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("messageStart");
        QTest::newRow("unknown_database") << "unknown_database" << "Unknown database 't_no_such_database'";
        QTest::newRow("unknown_database_in_cyrillic") << "unknown_cyrillic" << "Unknown database 'бібліотека'";
        QTest::newRow("nothing_listens_on_the_port") << "closed_port" << "Can't connect to server on '127.0.0.1'";
        QTest::newRow("no_socket_there") << "missing_socket" << "Can't connect to local server through socket '";
    }

    void otherRefusalsCarryTheServersMessage()
    {
        QFETCH(QString, what);
        QFETCH(QString, messageStart);
        // Made for every row but used only by closed_port. The port was free a moment ago and has
        // no listener, so connecting to it is refused at once.
        const LoopbackSocket closed(false);
        if (what == "unknown_database")
            writeSection({{"socket", server.socket()}, {"database", "t_no_such_database"}});
        else if (what == "unknown_cyrillic")
            writeSection({{"socket", server.socket()}, {"database", "бібліотека"}});
        else if (what == "closed_port")
            writeSection({{"host", "127.0.0.1"}, {"port", closed.port()}, {"database", library->databaseName()}});
        else
            writeSection({{"socket", library->folder() + "/no-server.sock"}, {"database", library->databaseName()}});
        // The login is the library's own, so the refusal comes from the database name, port or
        // socket and not from the password.
        const QString message = openFailure(library->login());
        // Only the start is compared, because the connection errors go on with details such as the
        // socket path.
        QVERIFY2(message.startsWith(messageStart), qPrintable(message));
    }

    // A host that takes the connection and then says nothing: the login fails after the
    // configured wait instead of holding the window for good.
    void serverThatNeverAnswersFailsTheLogin()
    {
        // The system completes the TCP handshake for a queued connection, so connecting succeeds
        // and the client then waits for a greeting that never comes. Here read_timeout is what
        // ends the wait, after about a second.
        const LoopbackSocket silent(true);
        writeSection({{"host", "127.0.0.1"}, {"port", silent.port()}, {"database", library->databaseName()},
                      {"connect_timeout", 1}, {"read_timeout", 1}});
        const QString message = openFailure(library->login());
        // Which text appears depends on the stage at which the client library gives up, so either
        // is accepted.
        QVERIFY2(message.contains("Lost connection to server") || message.contains("Can't connect"), qPrintable(message));
    }

    void badNumberInTheSectionIsRefusedBeforeTheLogin_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("port_not_a_number") << "port" << "abc";
        QTest::newRow("port_out_of_range") << "port" << "70000";
        QTest::newRow("timeout_zero") << "read_timeout" << "0";
        QTest::newRow("timeout_negative") << "connect_timeout" << "-5";
    }

    void badNumberInTheSectionIsRefusedBeforeTheLogin()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        // The tested key is the only bad one: for port_out_of_range the section holds the driver,
        // host, database and port=70000, one number above what a TCP port can be (65535).
        writeSection({{"host", "127.0.0.1"}, {"database", library->databaseName()}, {key, value}});
        int asked = 0;
        const QString message = openFailure(library->countingLogin(&asked));
        // The message must quote the setting as written, such as read_timeout=0, and name its
        // section, so the reader can find the line to correct.
        QVERIFY2(message.contains(key + "=" + value) && message.contains("LibraryDB"), qPrintable(message));
        QCOMPARE(asked, 0); // refused before anyone is asked for a password
    }

    void wrongPasswordEndsTheProgramWithTheApplicationErrorBox()
    {
        ModalBoxes boxes;
        // The answer is queued before the program starts, because a modal box would otherwise
        // block runProgram with nobody to press the button.
        boxes.answer({QMessageBox::Ok});
        // No section is written here, so the program uses the data source that init left. The
        // localhost in the expected text means that this is the socket route.
        const int status = runProgram(loginAs("не-той-пароль"));
        QCOMPARE(status, 1);
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().title, QString("Application Error"));
        QCOMPARE(boxes.last().icon, QMessageBox::Critical);
        QCOMPARE(boxes.last().text, QString("Access denied for user 'root'@'localhost' (using password: YES)"));
    }
};

QTEST_MAIN(ServerLoginTest)
#include "tst_serverlogin.moc"
