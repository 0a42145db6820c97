/*
 * Turns the false that Qt returns on a failure into a thrown DbError. Statements with values go
 * through run, which prepares, binds and executes in that order; scalar and runShowingSql build on
 * it. The server settings are only stored on the QSqlDatabase here, so setServerOptions has to
 * come before the connection is opened.
 */
#include "datasource/sqlrun.h"

#include "datasource/dbconnection.h"
#include "datasource/dberror.h"

#include <QSqlError>
#include <QStringList>

namespace SqlRun {

namespace {

DbError failure(const QSqlError &error)
{
    return DbError(DbConnection::engineMessage(error));
}

} // namespace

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
        // The kind is passed on, so a caller that tells errors apart by it sees the same one as
        // from run.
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
        // Read before the rollback, which could replace the connection's last error with its own.
        const DbError error = failure(db.lastError());
        db.rollback();
        throw error;
    }
}

void setServerOptions(QSqlDatabase &db, const DataSourceConfig &config)
{
    // With a socket the server list is not read, as the address goes unused; without one it must
    // hold at least one server, since constFirst needs a non-empty list.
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
