#include "datasource/serverreader.h"

#include "datasource/dbconnection.h"
#include "engine/dberror.h"
#include "datasource/serverstatement.h"
#include "datasource/sqlrun.h"

#include <errmsg.h>
#include <mysql.h>
#include <sodium.h>

#include <cstring>
#include <functional>
#include <optional>
#include <utility>

namespace {

// The options the window's connection gets (SqlRun::setServerOptions): the same time-outs,
// so that a server that stopped answering fails the reading instead of holding it, and the
// character set of the window's statements, and the same encrypted line (ssl= of the data source).
void setOptions(MYSQL *mysql, const DataSourceConfig &config)
{
    const unsigned int connectTimeout = static_cast<unsigned int>(config.connectTimeout);
    const unsigned int readTimeout = static_cast<unsigned int>(config.readTimeout);
    mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
    mysql_options(mysql, MYSQL_OPT_READ_TIMEOUT, &readTimeout);
    mysql_options(mysql, MYSQL_OPT_WRITE_TIMEOUT, &readTimeout);
    mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    SqlRun::setTlsOptions(mysql, config);
}

// A statement on the reader's connection. It notes when it found the connection lost or its
// server not ready, so that the next job connects afresh: the client library forgets the
// error once the statement is closed. A node that left the cluster's primary part prepares
// statements and refuses to run them, and answers a read that waits for the cluster's
// commits with a lock wait time-out: so a list prepared on a connection made for an earlier
// job may find the node gone only when it runs, and then runs once more, prepared again
// (again) on a fresh connection; nothing ran, so going again is safe.
class ReaderStatement : public Statement
{
public:
    using Again = std::function<std::unique_ptr<Statement>()>;
    // The refusal of the node the reader's connection is on, when it is not ready.
    using Unready = std::function<std::optional<DbError>()>;

    ReaderStatement(std::unique_ptr<Statement> statement, std::shared_ptr<std::atomic<bool>> lost, Unready unready,
                    Again again)
        : m_statement(std::move(statement))
        , m_lost(std::move(lost))
        , m_unready(std::move(unready))
        , m_again(std::move(again))
    {
    }

private:
    template <typename Step>
    decltype(auto) noting(const Step &step)
    {
        try {
            return step();
        } catch (const DbError &error) {
            if (error.kind() == DbError::Kind::ConnectionLost)
                m_lost->store(true);
            if (error.kind() != DbError::Kind::Busy)
                throw;
            const std::optional<DbError> unready = m_unready();
            if (!unready)
                throw;
            m_lost->store(true);
            throw DbError(unready->message(), DbError::Kind::ConnectionLost);
        }
    }

public:
    void prepare(const ListSql &statement, const QVariantList &values) override
    {
        noting([&] { m_statement->prepare(statement, values); });
    }
    // On the reader's thread, in the job that prepared it: only there may it go again.
    QStringList open(int batch) override
    {
        const Again again = std::exchange(m_again, Again());
        try {
            return noting([&] { return m_statement->open(batch); });
        } catch (const DbError &error) {
            if (!again || error.kind() != DbError::Kind::ConnectionLost)
                throw;
        }
        m_statement.reset(); // closed before its connection is
        m_statement = again();
        return noting([&] { return m_statement->open(batch); });
    }
    int fetchInto(CompactRows &rows, int count) override
    {
        return noting([&] { return m_statement->fetchInto(rows, count); });
    }
    bool atEnd() const override { return m_statement->atEnd(); }
    qint64 execute() override { return noting([&] { return m_statement->execute(); }); }
    std::optional<BatchPosition> position() const override { return m_statement->position(); }

private:
    std::unique_ptr<Statement> m_statement;
    std::shared_ptr<std::atomic<bool>> m_lost;
    Unready m_unready;
    Again m_again; // empty once opened, or on a connection made for it
};

} // namespace

ServerReader::ServerReader(DbConnection &connection, const DataSourceConfig &config,
                           const DataSourceConfig::ServerAddress &windowsServer, const QString &userName,
                           const QString &password)
    : m_connection(connection)
    , m_config(config)
    , m_userName(userName)
{
    m_servers << windowsServer;
    if (config.socket.isEmpty()) {
        for (const DataSourceConfig::ServerAddress &server : config.servers()) {
            if (!(server == windowsServer))
                m_servers << server;
        }
    }
    m_password.assign(password);
    m_stopAgain.setSingleShot(true);
    m_stopAgain.setInterval(StopAgainMs);
    QObject::connect(&m_stopAgain, &QTimer::timeout, [this] { stopAgainIfStillRunning(); });
}

ServerReader::~ServerReader()
{
    finish();
    disconnect();
}

// The server drops a stop that reaches it before it began the statement, so while the
// superseded job still runs the stop goes again a little later.
void ServerReader::stopStatement()
{
    const unsigned long id = m_serverId;
    if (id == 0)
        return; // still connecting, or on another server than the window's: the job stops between its steps
    m_connection.stopServerStatement(id);
    m_stopAgain.start();
}

// A connection found dropped before the statement ran is made afresh once, as the window's
// own connection is for a statement of its own; so is one that a statement of an earlier
// job found lost.
std::unique_ptr<Statement> ServerReader::prepared(DbConnection &connection, const ListSql &statement,
                                                  const QVariantList &values)
{
    if (m_lost->exchange(false))
        disconnect();
    const bool fresh = m_mysql == nullptr;
    // Asked on the thread that runs the statement, the reader's or the window's while the
    // reader is idle, which alone use the connection then.
    const ReaderStatement::Unready unready = [this, &connection] { return unreadyNode(connection); };
    try {
        std::unique_ptr<Statement> made = preparedOnce(connection, statement, values);
        ReaderStatement::Again again;
        if (!fresh)
            again = [this, &connection, statement, values] { return preparedAfresh(connection, statement, values); };
        return std::make_unique<ReaderStatement>(std::move(made), m_lost, unready, std::move(again));
    } catch (const DbError &error) {
        const bool lost = error.kind() == DbError::Kind::ConnectionLost
            || (error.kind() == DbError::Kind::Busy && unreadyNode(connection));
        if (fresh || !lost)
            throw;
    }
    return std::make_unique<ReaderStatement>(preparedAfresh(connection, statement, values), m_lost, unready,
                                             ReaderStatement::Again());
}

// The refusal of the node the reader's connection is on, when the node is not ready: asked
// after a failure that such a node gives too.
std::optional<DbError> ServerReader::unreadyNode(DbConnection &connection) const
{
    const SqlRun::ServerRefusal refusal = SqlRun::refusalOfUnreadyNode(m_mysql);
    if (!refusal)
        return std::nullopt;
    return connection.errorFromServer(refusal.code, refusal.text);
}

std::unique_ptr<Statement> ServerReader::preparedAfresh(DbConnection &connection, const ListSql &statement,
                                                        const QVariantList &values)
{
    disconnect();
    return preparedOnce(connection, statement, values);
}

std::unique_ptr<Statement> ServerReader::preparedOnce(DbConnection &connection, const ListSql &statement,
                                                      const QVariantList &values)
{
    auto made = std::make_unique<ServerStatement>(connection, connected(connection));
    made->prepare(statement, values);
    return made;
}

// The window's server first: there the window's connection stops the reader's superseded
// statements. One that does not answer or is not ready is passed over as the window's
// connection passes it over; on another server a superseded statement is not stopped (the
// window's connection would stop one of the same number there, not the reader's) and ends
// by itself, and the window's connection, which meets the same server at its next action,
// moves on and gets readers of its own server. A refusal of the login ends the search.
MYSQL *ServerReader::connected(DbConnection &connection)
{
    if (m_mysql)
        return m_mysql;
    std::optional<DbError> lastFailure;
    for (qsizetype i = 0; i < m_servers.size(); ++i) {
        try {
            m_mysql = connectedTo(connection, m_servers.at(i));
        } catch (const DbError &error) {
            if (error.kind() != DbError::Kind::ConnectionLost)
                throw;
            lastFailure = error;
            continue;
        }
        m_serverId = i == 0 ? mysql_thread_id(m_mysql) : 0;
        return m_mysql;
    }
    throw *lastFailure;
}

// Connects with the kept password as the window's connection does: the copies made for the
// client library and the client library's own are overwritten once connected.
MYSQL *ServerReader::connectedTo(DbConnection &connection, const DataSourceConfig::ServerAddress &server)
{
    MYSQL *mysql = mysql_init(nullptr);
    if (!mysql)
        throw connection.errorFromServer(CR_OUT_OF_MEMORY,
                                         QStringLiteral("Не вистачило пам'яті, щоб з'єднатися із сервером бази даних."));
    setOptions(mysql, m_config);
    const bool local = !m_config.socket.isEmpty();
    const QByteArray host = server.host.toUtf8();
    const QByteArray socket = m_config.socket.toUtf8();
    const QByteArray user = m_userName.toUtf8();
    const QByteArray database = m_config.database.toUtf8();
    QString password = m_password.toString();
    QByteArray passwordBytes = password.toUtf8();
    Wipe::overwrite(password);
    const Wipe::OnExit<QByteArray> passwordCopy(passwordBytes);
    const bool opened = mysql_real_connect(mysql, local ? nullptr : host.constData(), user.constData(),
                                           passwordBytes.constData(), database.constData(),
                                           local ? 0 : static_cast<unsigned int>(server.port),
                                           local ? socket.constData() : nullptr, 0)
        == mysql;
    if (mysql->passwd)
        sodium_memzero(mysql->passwd, std::strlen(mysql->passwd));
    const QString where = local ? m_config.socket : server.host;
    SqlRun::ServerRefusal refusal =
        opened ? SqlRun::refusalOfPlainLine(mysql, m_config, where)
               : SqlRun::tlsWorded(m_config, where, {mysql_errno(mysql), QString::fromUtf8(mysql_error(mysql))});
    if (!refusal)
        refusal = SqlRun::refusalOfUnreadyNode(mysql);
    if (!refusal)
        refusal = SqlRun::setUpDeskSession(mysql);
    if (refusal) {
        mysql_close(mysql);
        throw connection.errorFromServer(refusal.code, refusal.text);
    }
    return mysql;
}

void ServerReader::disconnect()
{
    m_lost->store(false);
    m_serverId = 0;
    if (m_mysql)
        mysql_close(m_mysql);
    m_mysql = nullptr;
}
