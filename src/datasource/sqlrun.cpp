#include "datasource/sqlrun.h"

#include "datasource/dbconnection.h"
#include "datasource/dberror.h"

#include <QMap>
#include <QSqlError>
#include <QStringList>

#include <errmsg.h>
#include <mysql.h>

namespace SqlRun {

namespace {

DbError failure(const QSqlError &error)
{
    return DbError(DbConnection::engineMessage(error));
}

ServerRefusal lastRefusal(MYSQL *mysql)
{
    return {mysql_errno(mysql), QString::fromUtf8(mysql_error(mysql))};
}

// The first two columns of a statement's rows, as names and values (SHOW VARIABLES and
// SHOW STATUS); false with the server's error when it failed.
bool readNamedValues(MYSQL *mysql, const char *sql, QMap<QString, QString> *values, ServerRefusal *refusal)
{
    MYSQL_RES *result = nullptr;
    if (mysql_query(mysql, sql) != 0 || !(result = mysql_store_result(mysql)) || mysql_num_fields(result) < 2) {
        if (result)
            mysql_free_result(result);
        *refusal = lastRefusal(mysql);
        if (!*refusal)
            *refusal = {CR_UNKNOWN_ERROR, QStringLiteral("Сервер не відповів на запит про свій стан.")};
        return false;
    }
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        if (row[0])
            values->insert(QString::fromUtf8(row[0]), row[1] ? QString::fromUtf8(row[1]) : QString());
    }
    mysql_free_result(result);
    return true;
}

// True on a node of a cluster. SHOW is answered by a node out of the cluster's primary
// part too, and gives no row on a server without the cluster's variables.
bool isClusterNode(MYSQL *mysql, ServerRefusal *refusal)
{
    QMap<QString, QString> values;
    return readNamedValues(mysql, "SHOW VARIABLES LIKE 'wsrep_on'", &values, refusal)
        && values.value(QStringLiteral("wsrep_on")).compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0;
}

ServerRefusal noConnection()
{
    return {CR_SERVER_GONE_ERROR, QStringLiteral("MySQL server has gone away")};
}

} // namespace

bool isUnreadyServer(unsigned int code)
{
    switch (code) {
    case 1040: // ER_CON_COUNT_ERROR: too many connections on this server
    case 1047: // ER_UNKNOWN_COM_ERROR: what a node out of the cluster's primary part answers every statement
        return true;
    default:
        return false;
    }
}

ServerRefusal refusalOfUnreadyNode(MYSQL *mysql)
{
    if (!mysql)
        return noConnection();
    ServerRefusal refusal;
    if (!isClusterNode(mysql, &refusal))
        return refusal;
    QMap<QString, QString> status;
    if (!readNamedValues(mysql, "SHOW STATUS WHERE Variable_name IN ('wsrep_ready', 'wsrep_cluster_status')", &status,
                         &refusal))
        return refusal;
    const QString ready = status.value(QStringLiteral("wsrep_ready"));
    const QString part = status.value(QStringLiteral("wsrep_cluster_status"));
    if (ready == QLatin1String("ON") && part == QLatin1String("Primary"))
        return {};
    return {1047, QStringLiteral("Вузол кластера бази даних зараз не входить до робочої частини кластера і не виконує дій "
                                 "(wsrep_ready=%1, wsrep_cluster_status=%2).")
                      .arg(ready, part)};
}

ServerRefusal setUpDeskSession(MYSQL *mysql)
{
    if (!mysql)
        return noConnection();
    if (mysql_query(mysql, "SET NAMES utf8mb4") != 0)
        return lastRefusal(mysql);
    ServerRefusal refusal;
    const bool cluster = isClusterNode(mysql, &refusal);
    if (refusal)
        return refusal;
    if (cluster && mysql_query(mysql, "SET SESSION wsrep_sync_wait = 1") != 0)
        return lastRefusal(mysql);
    return {};
}

QSqlQuery run(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery query(db);
    if (!query.prepare(sql))
        throw failure(query.lastError());
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw failure(query.lastError());
    return query;
}

QSqlQuery runShowingSql(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    try {
        return run(db, sql, values);
    } catch (const DbError &error) {
        throw DbError(error.message() + QLatin1Char(' ') + sql, error.kind());
    }
}

QVariant scalar(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery query = run(db, sql, values);
    return query.next() ? query.value(0) : QVariant();
}

void runUnprepared(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        throw failure(query.lastError());
}

void inTransaction(QSqlDatabase &db, const std::function<void()> &steps)
{
    if (!db.transaction())
        throw failure(db.lastError());
    try {
        steps();
    } catch (...) {
        db.rollback();
        throw;
    }
    if (!db.commit()) {
        const DbError error = failure(db.lastError());
        db.rollback();
        throw error;
    }
}

void setServerOptions(QSqlDatabase &db, const DataSourceConfig &config)
{
    setServerOptions(db, config, config.socket.isEmpty() ? config.servers().constFirst() : DataSourceConfig::ServerAddress{});
}

void setServerOptions(QSqlDatabase &db, const DataSourceConfig &config, const DataSourceConfig::ServerAddress &server)
{
    QStringList options = {QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1").arg(config.connectTimeout),
                           QStringLiteral("MYSQL_OPT_READ_TIMEOUT=%1").arg(config.readTimeout),
                           QStringLiteral("MYSQL_OPT_WRITE_TIMEOUT=%1").arg(config.readTimeout)};
    if (config.socket.isEmpty()) {
        db.setHostName(server.host);
        db.setPort(server.port);
    } else {
        options << QStringLiteral("UNIX_SOCKET=") + config.socket;
    }
    db.setConnectOptions(options.join(QLatin1Char(';')));
}

} // namespace SqlRun
