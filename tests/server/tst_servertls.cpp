// The encrypted line to the server (ssl= of the data source): a desk connects only as the
// data source asks, refuses a server that offers no TLS, a certificate that an unknown
// authority signed or that names another host, and tells which in its error; and on an
// encrypted line nothing a reader's row holds crosses the network in plain text.

#include "datasource/dbconnection.h"
#include "datasource/dbquery.h"
#include "serverlibrary.h"
#include "shownrows.h"

#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Runs openssl in folder; throws with its output when it fails. No passphrases anywhere.
void openssl(const QString &folder, const QStringList &arguments)
{
    QProcess run;
    run.setWorkingDirectory(folder);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("openssl"), arguments);
    if (!run.waitForFinished(60000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0)
        throw std::runtime_error(("openssl " + arguments.join(' ') + ": " + run.readAll()).toStdString());
}

// A certificate authority (ca.pem) with a server certificate it signed for IP 127.0.0.1 and
// DNS localhost (server.pem, server.key), and a second authority that signed nothing the
// server shows (other-ca.pem).
void makeCertificates(const QString &folder)
{
    const auto selfSigned = [&](const QString &key, const QString &certificate, const QString &name) {
        openssl(folder, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", certificate, "-days", "2",
                         "-subj", "/CN=" + name});
    };
    selfSigned("ca.key", "ca.pem", "Library test CA");
    selfSigned("other-ca.key", "other-ca.pem", "Another CA");
    openssl(folder, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=server"});
    QFile names(folder + "/names.ext");
    if (!names.open(QIODevice::WriteOnly) || names.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n") < 0)
        throw std::runtime_error("cannot write names.ext");
    names.close();
    openssl(folder, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                     "server.pem", "-days", "2", "-extfile", "names.ext"});
}

// A TCP relay on address (a port of its own) to 127.0.0.1:target that keeps every byte
// crossing it, both ways. Its threads end with it.
class RecordingProxy
{
public:
    RecordingProxy(const char *address, int target)
        : m_target(target)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &where.sin_addr);
        socklen_t length = sizeof where;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&where), length) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&where), &length) != 0 || ::listen(m_listener, 8) != 0)
            throw std::runtime_error("proxy: cannot listen");
        m_port = ntohs(where.sin_port);
        m_threads.emplace_back([this] { acceptLoop(); });
    }
    ~RecordingProxy()
    {
        m_stop = true;
        for (std::thread &thread : m_threads)
            thread.join();
        ::close(m_listener);
    }
    int port() const { return m_port; }
    QByteArray recorded() const
    {
        QMutexLocker lock(&m_mutex);
        return m_bytes;
    }

private:
    bool readable(int fd) const
    {
        pollfd one{fd, POLLIN, 0};
        return ::poll(&one, 1, 50) > 0;
    }
    void acceptLoop()
    {
        while (!m_stop) {
            if (!readable(m_listener))
                continue;
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                continue;
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in where{};
            where.sin_family = AF_INET;
            where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            where.sin_port = htons(static_cast<uint16_t>(m_target));
            if (server < 0 || ::connect(server, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0) {
                ::close(client);
                if (server >= 0)
                    ::close(server);
                continue;
            }
            QMutexLocker lock(&m_mutex);
            m_threads.emplace_back([this, client, server] { relay(client, server); });
        }
    }
    void relay(int client, int server)
    {
        pollfd both[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        char buffer[16384];
        bool open = true;
        while (open && !m_stop) {
            if (::poll(both, 2, 50) <= 0)
                continue;
            for (int side = 0; side < 2 && open; ++side) {
                if (!(both[side].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t got = ::read(both[side].fd, buffer, sizeof buffer);
                if (got <= 0) {
                    open = false;
                    break;
                }
                {
                    QMutexLocker lock(&m_mutex);
                    m_bytes.append(buffer, got);
                }
                open = ::write(both[1 - side].fd, buffer, static_cast<size_t>(got)) == got;
            }
        }
        ::close(client);
        ::close(server);
    }

    int m_listener = -1;
    int m_port = 0;
    int m_target = 0;
    std::atomic<bool> m_stop{false};
    mutable QMutex m_mutex;
    QByteArray m_bytes;
    std::vector<std::thread> m_threads;
};

} // namespace

class ServerTlsTest : public QObject
{
    Q_OBJECT

private:
    PrivateServer plainServer;
    // Before the server: it is stopped through the pid file in this folder, so the folder
    // must outlive it (members go in reverse order).
    QTemporaryDir folder;
    std::unique_ptr<PrivateServer> tlsServer;

    QString certificates() const { return folder.path() + "/certs"; }

    const PrivateServer &serverNamed(const QString &name) const { return name == "tls" ? *tlsServer : plainServer; }

    QString caFile(const QString &ca) const
    {
        if (ca == "right")
            return certificates() + "/ca.pem";
        if (ca == "wrong")
            return certificates() + "/other-ca.pem";
        if (ca == "missing")
            return certificates() + "/no-such-ca.pem";
        return QString();
    }

    // The data source's keys for a line: ssl= and, when named, the authority.
    QVariantMap tlsKeys(const QString &mode, const QString &ca) const
    {
        QVariantMap keys{{"ssl", mode}};
        if (!caFile(ca).isEmpty())
            keys.insert("ssl_ca", caFile(ca));
        return keys;
    }

    // The cipher of the window connection's session on the server; empty on a plain line.
    static QString sessionCipher(DbConnection &connection)
    {
        QSqlQuery cipher(connection.handle());
        if (!cipher.exec("SHOW SESSION STATUS LIKE 'Ssl_cipher'") || !cipher.next())
            return "(no answer)";
        return cipher.value(1).toString();
    }

private slots:
    void initTestCase()
    {
        plainServer = PrivateServer::fromFixture();
        REQUIRE_PRIVATE_SERVER(plainServer);
        QVERIFY(folder.isValid());
        QVERIFY(QDir().mkpath(certificates()));
        try {
            makeCertificates(certificates());
            tlsServer = PrivateServer::startOwn(folder.path() + "/server", certificates());
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
        REQUIRE_PRIVATE_SERVER(*tlsServer);
    }

    void connectsOrRefuses_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("server");  // tls: offers TLS; plain: does not
        QTest::addColumn<QString>("ca");      // right, wrong, missing, none
        QTest::addColumn<QString>("address"); // the host the desk connects by
        QTest::addColumn<QString>("refusal"); // a piece of the error; empty: connects
        QTest::addColumn<bool>("encrypted");

        const QString noTls = "сервер не запропонував шифрування (TLS)";
        const QString unsigned_ = "сертифікат сервера не підписано центром сертифікації";
        const QString otherName = "сертифікат сервера видано не на ім'я «127.0.0.2»";
        QTest::newRow("off, plain server") << "off" << "plain" << "none" << "127.0.0.1" << "" << false;
        QTest::newRow("off, TLS server: plain as asked") << "off" << "tls" << "none" << "127.0.0.1" << "" << false;
        QTest::newRow("required, no CA") << "required" << "tls" << "none" << "127.0.0.1" << "" << true;
        QTest::newRow("required, right CA") << "required" << "tls" << "right" << "127.0.0.1" << "" << true;
        QTest::newRow("required, wrong CA") << "required" << "tls" << "wrong" << "127.0.0.1" << unsigned_ << false;
        QTest::newRow("required, plain server") << "required" << "plain" << "none" << "127.0.0.1" << noTls << false;
        QTest::newRow("required, plain server, CA") << "required" << "plain" << "right" << "127.0.0.1" << noTls << false;
        QTest::newRow("required, other name") << "required" << "tls" << "right" << "127.0.0.2" << "" << true;
        QTest::newRow("verify, right CA") << "verify" << "tls" << "right" << "127.0.0.1" << "" << true;
        QTest::newRow("verify, wrong CA") << "verify" << "tls" << "wrong" << "127.0.0.1" << unsigned_ << false;
        QTest::newRow("verify, plain server") << "verify" << "plain" << "right" << "127.0.0.1" << noTls << false;
        QTest::newRow("verify, other name") << "verify" << "tls" << "right" << "127.0.0.2" << otherName << false;
        QTest::newRow("verify, CA file missing") << "verify" << "tls" << "missing" << "127.0.0.1"
                                                 << "не вдалося прочитати файл " + caFile("missing") + " (ssl_ca)" << false;
    }

    // Through a relay on the address (127.0.0.2 is this machine too, by a name the server's
    // certificate does not hold).
    void connectsOrRefuses()
    {
        QFETCH(QString, mode);
        QFETCH(QString, server);
        QFETCH(QString, ca);
        QFETCH(QString, address);
        QFETCH(QString, refusal);
        QFETCH(bool, encrypted);

        const PrivateServer &target = serverNamed(server);
        ServerLibrary library(target, ServerLibrary::Schema::Library, ServerLibrary::Route::HostAndPort);
        RecordingProxy relay(qPrintable(address), target.port());
        QVariantMap keys = tlsKeys(mode, ca);
        keys.insert("host", address);
        keys.insert("port", relay.port());
        library.writeDataSource(ServerLibrary::Route::HostAndPort, keys);

        DbConnection connection("Database1", nullptr);
        QString failure;
        try {
            connection.open(library.login());
        } catch (const DbError &error) {
            failure = error.message();
        }
        if (refusal.isEmpty()) {
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            QCOMPARE(sessionCipher(connection).isEmpty(), !encrypted);
        } else {
            QVERIFY2(failure.contains(refusal), qPrintable(failure));
            QVERIFY2(failure.startsWith("Не вдалося встановити зашифроване з'єднання із сервером " + address + ": "),
                     qPrintable(failure));
            QVERIFY(!connection.isOpen());
        }
    }

    // The engine's own words follow the desk's where the client library refused the line.
    void engineTextAtTheEnd()
    {
        ServerLibrary library(*tlsServer, ServerLibrary::Schema::Library, ServerLibrary::Route::HostAndPort);
        library.writeDataSource(ServerLibrary::Route::HostAndPort, tlsKeys("verify", "wrong"));
        DbConnection connection("Database1", nullptr);
        QString failure;
        try {
            connection.open(library.login());
        } catch (const DbError &error) {
            failure = error.message();
        }
        QVERIFY2(failure.contains(QRegularExpression(" Відповідь бібліотеки: .*TLS/SSL error: .*certificate")),
                 qPrintable(failure));
    }

    // A bad ssl= is told naming the key, before any connection.
    void badModeNamesTheKey()
    {
        ServerLibrary library(*tlsServer, ServerLibrary::Schema::Library, ServerLibrary::Route::HostAndPort);
        library.writeDataSource(ServerLibrary::Route::HostAndPort, {{"ssl", "yes"}});
        DbConnection connection("Database1", nullptr);
        try {
            connection.open(library.login());
            QFAIL("opened with ssl=yes");
        } catch (const DbError &error) {
            QVERIFY2(error.message().contains("значення ssl=yes має бути одним із: off, required, verify"),
                     qPrintable(error.message()));
        }
    }

    // user= is the name the login prompt offers; root without it.
    void userOffered_data()
    {
        QTest::addColumn<QVariantMap>("keys");
        QTest::addColumn<QString>("offered");
        QTest::newRow("no user=") << QVariantMap{} << "root";
        QTest::newRow("user=olena") << QVariantMap{{"user", "olena"}} << "olena";
    }
    void userOffered()
    {
        QFETCH(QVariantMap, keys);
        QFETCH(QString, offered);
        ServerLibrary library(plainServer, ServerLibrary::Schema::Library, ServerLibrary::Route::HostAndPort);
        library.writeDataSource(ServerLibrary::Route::HostAndPort, keys);
        DbConnection connection("Database1", nullptr);
        connection.setUserName("root");
        QString asked;
        try {
            connection.open([&asked](const QString &, const QString &user) {
                asked = user;
                return std::optional<Credentials>();
            });
        } catch (const DbError &) {
        }
        QCOMPARE(asked, offered);
    }

    // What crosses the network: on an encrypted line neither the readers' names (read by
    // the background reader's own connection) nor their phones (read by the window's)
    // appear; on a plain one they do, so the check can see them.
    void nothingInPlainText_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("visible");
        QTest::newRow("off") << "off" << true;
        QTest::newRow("required") << "required" << false;
        QTest::newRow("verify") << "verify" << false;
    }
    void nothingInPlainText()
    {
        QFETCH(QString, mode);
        QFETCH(bool, visible);
        ServerLibrary library(*tlsServer, ServerLibrary::Schema::Library, ServerLibrary::Route::HostAndPort);
        library.addReader("101", "Соломія", "Крушельницька", "8 (093) 765-43-21");
        RecordingProxy relay("127.0.0.1", tlsServer->port());
        QVariantMap keys = tlsKeys(mode, "right");
        keys.insert("port", relay.port());
        library.writeDataSource(ServerLibrary::Route::HostAndPort, keys);

        DbConnection connection("Database1", nullptr);
        DbQuery names(&connection, "Query1", nullptr);
        DbQuery phones(&connection, "Query2", nullptr);
        names.setReadsInBackground(true);
        QString failure;
        QObject::connect(&names, &DbQuery::failed, &names, [&failure](const DbError &error) { failure = error.message(); });
        try {
            connection.open(library.login());
            names.open(ListSql::inTableOrder("SELECT name AS n", "user", QString(), "user.id"));
            names.settle();
            phones.open(ListSql::inTableOrder("SELECT phone AS p", "user", QString(), "user.id"));
        } catch (const DbError &error) {
            failure = error.message();
        }
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(shownValues(&names, "n"), QStringList{"Соломія"});
        QCOMPARE(shownValues(&phones, "p"), QStringList{"8 (093) 765-43-21"});

        const QByteArray bytes = relay.recorded();
        QVERIFY(bytes.size() > 0);
        QCOMPARE(bytes.contains(QByteArray("Соломія")), visible);
        QCOMPARE(bytes.contains(QByteArray("765-43-21")), visible);
    }
};

QTEST_GUILESS_MAIN(ServerTlsTest)
#include "tst_servertls.moc"
