#include "datasource/serverreader.h"

#include "datasource/dbconnection.h"
#include "datasource/dberror.h"
#include "datasource/serverstatement.h"

#include <errmsg.h>
#include <mysql.h>
#include <sodium.h>

#include <cstring>

namespace {

// The options the window's connection gets (SqlRun::setServerOptions): the same time-outs,
// so that a server that stopped answering fails the reading instead of holding it, and the
// character set of the window's statements.
void setOptions(MYSQL *mysql, const DataSourceConfig &config)
{
    const unsigned int connectTimeout = static_cast<unsigned int>(config.connectTimeout);
    const unsigned int readTimeout = static_cast<unsigned int>(config.readTimeout);
    mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
    mysql_options(mysql, MYSQL_OPT_READ_TIMEOUT, &readTimeout);
    mysql_options(mysql, MYSQL_OPT_WRITE_TIMEOUT, &readTimeout);
    mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
}

} // namespace

ServerReader::ServerReader(DbConnection &connection, const DataSourceConfig &config, const QString &userName,
                           const QString &password)
    : m_connection(connection)
    , m_config(config)
    , m_userName(userName)
{
    m_password.assign(password);
    m_stopAgain.setSingleShot(true);
    m_stopAgain.setInterval(StopAgainMs);
    QObject::connect(&m_stopAgain, &QTimer::timeout, [this] { stopAgainIfStillRunning(); });
    start();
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
        return; // still connecting: the job stops once it is connected
    m_connection.stopServerStatement(id);
    m_stopAgain.start();
}

// A connection found dropped before the statement ran is made afresh once, as the window's
// own connection is for a statement of its own.
std::unique_ptr<Statement> ServerReader::prepared(DbConnection &connection, const ListSql &statement,
                                                  const QVariantList &values)
{
    const bool fresh = m_mysql == nullptr;
    try {
        return preparedOnce(connection, statement, values);
    } catch (const DbError &error) {
        if (fresh || error.kind() != DbError::Kind::ConnectionLost)
            throw;
    }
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

// Connects with the kept password as the window's connection does: the copies made for the
// client library and the client library's own are overwritten once connected.
MYSQL *ServerReader::connected(DbConnection &connection)
{
    if (m_mysql)
        return m_mysql;
    MYSQL *mysql = mysql_init(nullptr);
    if (!mysql)
        throw connection.errorFromServer(CR_OUT_OF_MEMORY,
                                         QStringLiteral("Не вистачило пам'яті, щоб з'єднатися із сервером бази даних."));
    setOptions(mysql, m_config);
    const bool local = !m_config.socket.isEmpty();
    const QByteArray host = m_config.host.toUtf8();
    const QByteArray socket = m_config.socket.toUtf8();
    const QByteArray user = m_userName.toUtf8();
    const QByteArray database = m_config.database.toUtf8();
    QString password = m_password.toString();
    QByteArray passwordBytes = password.toUtf8();
    Wipe::overwrite(password);
    const Wipe::OnExit<QByteArray> passwordCopy(passwordBytes);
    const bool opened = mysql_real_connect(mysql, local ? nullptr : host.constData(), user.constData(),
                                           passwordBytes.constData(), database.constData(),
                                           local ? 0 : static_cast<unsigned int>(m_config.port),
                                           local ? socket.constData() : nullptr, 0)
        == mysql;
    if (mysql->passwd)
        sodium_memzero(mysql->passwd, std::strlen(mysql->passwd));
    if (!opened || mysql_query(mysql, "SET NAMES utf8mb4") != 0) {
        const DbError error = connection.errorFromServer(mysql_errno(mysql), QString::fromUtf8(mysql_error(mysql)));
        mysql_close(mysql);
        throw error;
    }
    m_mysql = mysql;
    m_serverId = mysql_thread_id(mysql);
    return m_mysql;
}

void ServerReader::disconnect()
{
    m_serverId = 0;
    if (m_mysql)
        mysql_close(m_mysql);
    m_mysql = nullptr;
}
