#pragma once

#include "datasource/dbconnection.h"
#include "libraryrows.h"

#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

class TForm1;

// A private MariaDB server for the tests, started by tests/mariadb/server.sh: the one the
// test fixture starts before the server tests (its folder named by BIBLIO_MARIADB_DIR), or
// one a test starts for itself so that it can kill and restart it.
class PrivateServer
{
public:
    static PrivateServer fromFixture();
    // Throws std::runtime_error when the script fails; an object that is not available
    // when the server programs are not installed. Stopped when the object goes.
    // With certificates (a folder holding ca.pem, server.pem and server.key) the server
    // offers TLS on TCP with that certificate.
    static std::unique_ptr<PrivateServer> startOwn(const QString &folder, const QString &certificates = QString());

    PrivateServer() = default;
    // A copy names the same server but never stops it.
    PrivateServer(const PrivateServer &other);
    PrivateServer &operator=(const PrivateServer &other);
    ~PrivateServer();

    bool isAvailable() const { return m_unavailable.isEmpty(); }
    QString unavailableReason() const { return m_unavailable; }

    QString socket() const { return m_socket; }
    int port() const { return m_port; }
    QString password() const { return m_password; }
    // The data source "LibraryDB" of database on this server, through its socket.
    DataSourceConfig dataSource(const QString &database) const;

    qint64 pid() const; // 0 when no server of ours runs
    bool isRunning() const { return pid() != 0; }
    // SIGKILL by PID; returns once the process is gone. Throws std::runtime_error.
    void kill();
    // Starts it again on the same data, socket and port. Throws std::runtime_error.
    void restart();
    // SIGSTOP and SIGCONT: a server that no longer answers, and its recovery.
    void freeze();
    void thaw();

private:
    void read(const QString &folder);
    void runScript(const QString &command) const;

    QString m_folder;
    QString m_script;
    QString m_socket;
    QString m_password;
    QString m_pidFile;
    QString m_unavailable;
    int m_port = 0;
    bool m_own = false;
};

// The server's grams index in the database that rows' connection uses: every side row, as
// its table, its piece's weight in the collation (pieces the collation takes for one are one
// piece) and its row, of the loans those the loan list shows (one whose book or reader is
// gone keeps its pieces, and shows in no search); and the side tables emptied and filled
// afresh from the tables, as the setup program fills them.
QStringList serverGramRows(LibraryRows &rows);
void refillServerGramIndex(LibraryRows &rows);

// Runs the statements through the standard mariadb command-line client, logged in as root,
// as another program would write to the database. Throws std::runtime_error when it fails.
void runCommandLineClient(const PrivateServer &server, const QString &database, const QStringList &statements);

// Skips the whole test when there is no private server to run against.
#define REQUIRE_PRIVATE_SERVER(server)                                                                                 \
    do {                                                                                                               \
        if (!(server).isAvailable())                                                                                   \
            QSKIP(qPrintable(QStringLiteral("private MariaDB server is not available: ") + (server).unavailableReason())); \
    } while (false)

// A fresh library database on a private server for one test: its own database name, the
// program's configuration pointed at it ([LibraryDB] with driver=mariadb in a temporary
// XDG_CONFIG_HOME), and a connection of the test's own for arranging rows and checking
// what the window wrote. The database is dropped when the object goes.
//
// Its arranging and checking calls are those of TestLibrary, so that TestLibrary can hand
// them over to it when the tests run against the server.
class ServerLibrary : public LibraryRows
{
public:
    enum class Schema {
        Library, // made by the setup program's server code
        Empty,   // an empty database, for tables the test makes itself
    };
    enum class Route { Socket, HostAndPort };

    explicit ServerLibrary(const PrivateServer &server, Schema schema = Schema::Library, Route route = Route::Socket);
    ~ServerLibrary() override;

    const PrivateServer &server() const { return m_server; }
    QString databaseName() const { return m_database; }
    QString folder() const { return m_dir.path(); }
    QString password() const { return m_server.password(); }

    // Rewrites the [LibraryDB] section, with extra keys (for example the time-outs).
    void writeDataSource(Route route, const QVariantMap &extra = {});

    void dropUniqueIdentifierIndexes();
    // Makes every such statement on the table fail with the message ("DELETE", "INSERT", "UPDATE").
    void refuseWrites(const QString &table, const QString &operation, const QString &message);

    // SHOW CREATE TABLE of the four tables, without the key counter, which is data.
    QStringList tableDefinitions();

    // The test's own connection again, after the server was restarted.
    void reconnect();
    // The connection id the server gave the test's own connection.
    qlonglong connectionId();

    // The window, logged in as root with the server's password, shown and exposed.
    std::unique_ptr<TForm1> openWindow();
    DbConnection::LoginPrompt login() const;
    // The same login, counting how often it was asked.
    DbConnection::LoginPrompt countingLogin(int *asked) const;

    QSqlDatabase db() override;

private:
    void openConnection(const QString &database);

    PrivateServer m_server;
    QTemporaryDir m_dir;
    QString m_database;
    QString m_connection;
};
