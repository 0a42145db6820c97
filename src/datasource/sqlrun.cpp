/*
 * Runs statements through Qt's SQL classes and sets up and checks the server line beneath them,
 * turning failures into one of two forms. The statement helpers throw DbError, while the
 * connection checks return a ServerRefusal whose code 0 means nothing is wrong. A Qt connection
 * takes its address, timeouts and TLS choice from setServerOptions before open(), and
 * openedLineError then judges the result. A connection made directly on the client library goes
 * through setTlsOptions before connecting, then refusalOfPlainLine or, after a failure, tlsWorded.
 * The session and cluster checks send their own queries, so they need a handle that is already
 * connected.
 */
#include "datasource/sqlrun.h"

#include "datasource/dbconnection.h"
#include "engine/dberror.h"
#include "datasource/serverhandle.h"

#include <QMap>
#include <QSqlError>
#include <QStringList>

#include <QFileInfo>

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>
// After mysql.h, which they build on: the TLS session behind a connection (the library is
// built with TLS; the header declares the session only when told so).
#define HAVE_TLS
#include <ma_pvio.h>
#undef HAVE_TLS
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace SqlRun {

namespace {

DbError failure(const QSqlError &error)
{
    return DbError(DbConnection::engineMessage(error));
}

// The client library keeps only the error of its latest call, so this must be read before anything
// else is sent on the handle. The text is copied, so the refusal may outlive the connection.
ServerRefusal lastRefusal(MYSQL *mysql)
{
    return {mysql_errno(mysql), QString::fromUtf8(mysql_error(mysql))};
}

// The first two columns of a statement's rows, as names and values (SHOW VARIABLES and
// SHOW STATUS); false with the server's error when it failed.
bool readNamedValues(MYSQL *mysql, const char *sql, QMap<QString, QString> *values, ServerRefusal *refusal)
{
    MYSQL_RES *result = nullptr;
    // The result is fetched whole, so the handle is free for the next query as soon as this
    // returns. The column count is checked because the loop below reads row[0] and row[1].
    if (mysql_query(mysql, sql) != 0 || !(result = mysql_store_result(mysql)) || mysql_num_fields(result) < 2) {
        if (result)
            mysql_free_result(result);
        *refusal = lastRefusal(mysql);
        // A reply with no result set, or with too few columns, can leave the error number at 0. A
        // refusal with code 0 counts as success, so a nonzero code is put in to keep the failure
        // visible.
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
    // False has two meanings here: the server is no cluster node, or the question failed. Callers
    // tell them apart by refusal, which stays empty in the first case.
    return readNamedValues(mysql, "SHOW VARIABLES LIKE 'wsrep_on'", &values, refusal)
        && values.value(QStringLiteral("wsrep_on")).compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0;
}

ServerRefusal noConnection()
{
    return {CR_SERVER_GONE_ERROR, QStringLiteral("MySQL server has gone away")};
}

} // namespace

ServerRefusal refusalOfUnreadyNode(MYSQL *mysql)
{
    if (!mysql)
        return noConnection();
    ServerRefusal refusal;
    // On a single server refusal is still empty, so returning it lets the desk go on. After a
    // failed query it carries the server's error.
    if (!isClusterNode(mysql, &refusal))
        return refusal;
    QMap<QString, QString> status;
    if (!readNamedValues(mysql, "SHOW STATUS WHERE Variable_name IN ('wsrep_ready', 'wsrep_cluster_status')", &status,
                         &refusal))
        return refusal;
    const QString ready = status.value(QStringLiteral("wsrep_ready"));
    const QString part = status.value(QStringLiteral("wsrep_cluster_status"));
    // A status row that did not come reads as an empty string and so counts as not ready. For
    // example, wsrep_ready=ON with wsrep_cluster_status=non-Primary is refused, and both values
    // appear in the text.
    if (ready == QLatin1String("ON") && part == QLatin1String("Primary"))
        return {};
    return {ER_UNKNOWN_COM_ERROR, QStringLiteral("Вузол кластера бази даних зараз не входить до робочої частини кластера і не виконує дій "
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
    // Must come before cluster is used: after a failed query cluster is false too, and the session
    // would pass as ready without the waiting reads.
    if (refusal)
        return refusal;
    // Sent only to a cluster node, because a server without this variable would answer the SET
    // with an error.
    if (cluster && mysql_query(mysql, "SET SESSION wsrep_sync_wait = 1") != 0)
        return lastRefusal(mysql);
    return {};
}

QSqlQuery run(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery query(db);
    if (!query.prepare(sql))
        throw failure(query.lastError());
    // Values are bound by position, so their order must follow the placeholders in sql.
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
        // The kind is passed on, so callers that branch on it see the same failure as from run().
        throw DbError(error.message() + QLatin1Char(' ') + sql, error.kind());
    }
}

QVariant scalar(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery query = run(db, sql, values);
    // With no row the QVariant is invalid, and isNull() is true for it as it is for a stored NULL.
    // A caller that must tell the two apart needs isValid() or run().
    return query.next() ? query.value(0) : QVariant();
}

void runUnprepared(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        throw failure(query.lastError());
}

// If the transaction cannot be started, steps is not called at all.
void inTransaction(QSqlDatabase &db, const std::function<void()> &steps)
{
    if (!db.transaction())
        throw failure(db.lastError());
    try {
        steps();
    } catch (...) {
        // Catches whatever type steps throws, and the bare throw below passes on the same
        // exception object with its type unchanged.
        db.rollback();
        throw;
    }
    if (!db.commit()) {
        // The commit's error is taken before the rollback, which can replace lastError() with its
        // own outcome.
        const DbError error = failure(db.lastError());
        db.rollback();
        throw error;
    }
}

namespace {

// Qt's driver turns TLS on (and the client library then checks the server's chain against
// the authority) when any of its certificate options is given; the name in the certificate
// is checked after connecting (refusalOfPlainLine). ssl=required without an authority
// names only the default cipher list, which turns TLS on and checks no chain.
QStringList tlsConnectOptions(const DataSourceConfig &config)
{
    if (config.tls == DataSourceConfig::Tls::Off)
        return {};
    QStringList options;
    if (!config.sslCa.isEmpty())
        options << QStringLiteral("SSL_CA=") + config.sslCa;
    else
        options << QStringLiteral("SSL_CIPHER=DEFAULT");
    // The key travels with the certificate: a key given without a certificate is left out.
    if (!config.sslCert.isEmpty())
        options << QStringLiteral("SSL_CERT=") + config.sslCert << QStringLiteral("SSL_KEY=") + config.sslKey;
    return options;
}

QString tlsTrouble(const QString &host, const QString &what)
{
    // Both values go in with one arg() call, so a percent sign followed by a digit inside host is
    // not taken for a placeholder.
    return QStringLiteral("Не вдалося встановити зашифроване з'єднання із сервером %1: %2").arg(host, what);
}

// The first of the data source's certificate files this desk cannot read, with its key.
std::pair<QString, QString> unreadableTlsFile(const DataSourceConfig &config)
{
    const std::pair<QString, QString> files[] = {{QStringLiteral("ssl_ca"), config.sslCa},
                                                 {QStringLiteral("ssl_cert"), config.sslCert},
                                                 {QStringLiteral("ssl_key"), config.sslKey}};
    for (const auto &file : files) {
        const QFileInfo info(file.second);
        // An empty path means the option is not set and is passed over; a directory counts as
        // unreadable. An empty pair from this function means no file is at fault.
        if (!file.second.isEmpty() && !(info.isFile() && info.isReadable()))
            return file;
    }
    return {};
}

// Qt's driver asks nothing of the client library's certificate checks but the authority
// (against which the library checks the chain before logging in); the name in the
// certificate is checked here, on the same line, through the library's TLS session.
bool certificateNamesHost(MYSQL *mysql, const DataSourceConfig &config, const QString &host, QString *why)
{
    const char *library = nullptr;
    mariadb_get_infov(mysql, MARIADB_TLS_LIBRARY, &library);
    // The session pointer is untyped, and casting it to SSL is valid only when the library was
    // built on OpenSSL. The pointers are tested from the outside in, as each is reached through
    // the one before.
    if (!library || !QByteArray(library).startsWith("OpenSSL") || !mysql->net.pvio || !mysql->net.pvio->ctls
        || !mysql->net.pvio->ctls->ssl) {
        *why = QStringLiteral("клієнтська бібліотека не дає перевірити сертифікат сервера.");
        return false;
    }
    SSL *ssl = static_cast<SSL *>(mysql->net.pvio->ctls->ssl);
    X509 *certificate = SSL_get1_peer_certificate(ssl);
    // Must be tested on its own: OpenSSL reports X509_V_OK as the verify result also when the peer
    // sent no certificate.
    if (!certificate) {
        *why = QStringLiteral("сервер не показав сертифіката.");
        return false;
    }
    const QByteArray name = host.toUtf8();
    const bool named = X509_check_ip_asc(certificate, name.constData(), 0) == 1
        || X509_check_host(certificate, name.constData(), static_cast<size_t>(name.size()), 0, nullptr) == 1;
    const bool chained = SSL_get_verify_result(ssl) == X509_V_OK;
    // SSL_get1_peer_certificate added a reference, which is given back here once both checks are
    // done.
    X509_free(certificate);
    if (!chained)
        *why = QStringLiteral("сертифікат сервера не підписано центром сертифікації з файла %1 (ssl_ca).").arg(config.sslCa);
    else if (!named)
        *why = QStringLiteral("сертифікат сервера видано не на ім'я «%1», за яким з'єдналися.").arg(host);
    return chained && named;
}

} // namespace

void setTlsOptions(MYSQL *mysql, const DataSourceConfig &config)
{
    if (config.tls == DataSourceConfig::Tls::Off)
        return;
    const my_bool on = 1;
    // Asks for TLS even when none of the three files below is given.
    mysql_optionsv(mysql, MYSQL_OPT_SSL_ENFORCE, &on);
    const QByteArray ca = config.sslCa.toUtf8();
    const QByteArray cert = config.sslCert.toUtf8();
    const QByteArray key = config.sslKey.toUtf8();
    if (!ca.isEmpty())
        mysql_optionsv(mysql, MYSQL_OPT_SSL_CA, ca.constData());
    if (!cert.isEmpty())
        mysql_optionsv(mysql, MYSQL_OPT_SSL_CERT, cert.constData());
    if (!key.isEmpty())
        mysql_optionsv(mysql, MYSQL_OPT_SSL_KEY, key.constData());
    if (config.tls == DataSourceConfig::Tls::Verify)
        mysql_optionsv(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
}

ServerRefusal refusalOfPlainLine(MYSQL *mysql, const DataSourceConfig &config, const QString &host)
{
    if (config.tls == DataSourceConfig::Tls::Off)
        return {};
    // A null handle counts as an unencrypted line, so a missing handle cannot pass when TLS was
    // asked for.
    if (!mysql || !mysql_get_ssl_cipher(mysql)) {
        QString what = QStringLiteral("сервер не запропонував шифрування (TLS), а джерело даних вимагає його (ssl=%1).")
                           .arg(DataSourceConfig::tlsName(config.tls));
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
            what += QStringLiteral(" Ім'я localhost означає локальний сокет, де шифрування не діє: вкажіть host=127.0.0.1.");
        return {CR_SSL_CONNECTION_ERROR, tlsTrouble(host, what)};
    }
    QString why;
    if (config.tls == DataSourceConfig::Tls::Verify && !certificateNamesHost(mysql, config, host, &why))
        return {CR_SSL_CONNECTION_ERROR, tlsTrouble(host, why)};
    return {};
}

ServerRefusal tlsWorded(const DataSourceConfig &config, const QString &host, const ServerRefusal &engine)
{
    if (config.tls == DataSourceConfig::Tls::Off || engine.code != CR_SSL_CONNECTION_ERROR)
        return engine;
    QString what;
    // The files are looked at before the library's text, since an unreadable file is a more exact
    // cause than the general handshake error it leads to. The two text tests after it also depend
    // on their order: the first phrase itself contains "certificate", so the broader test would
    // take a wrong name for an unknown authority.
    const std::pair<QString, QString> unreadable = unreadableTlsFile(config);
    if (!unreadable.first.isEmpty())
        what = QStringLiteral("не вдалося прочитати файл %1 (%2).").arg(unreadable.second, unreadable.first);
    else if (engine.text.contains(QLatin1String("Validation of SSL server certificate failed")))
        what = QStringLiteral("сертифікат сервера видано не на ім'я «%1», за яким з'єдналися.").arg(host);
    else if (engine.text.contains(QLatin1String("certificate"), Qt::CaseInsensitive))
        what = QStringLiteral("сертифікат сервера не підписано центром сертифікації з файла %1 (ssl_ca).").arg(config.sslCa);
    else
        what = QStringLiteral("сервер і ця робоча станція не домовилися про шифрування.");
    return {engine.code, tlsTrouble(host, what) + QStringLiteral(" Відповідь бібліотеки: ") + engine.text};
}

QSqlError openedLineError(QSqlDatabase &db, const DataSourceConfig &config, const QString &host, bool opened)
{
    const QString where = config.socket.isEmpty() ? host : config.socket;
    if (!opened) {
        const QSqlError error = db.lastError();
        const ServerRefusal engine{error.nativeErrorCode().toUInt(), DbConnection::engineMessage(error)};
        const ServerRefusal worded = tlsWorded(config, where, engine);
        // tlsWorded changes the text whenever it rewords, so equal text means it left the error
        // alone. The driver's own QSqlError is then returned with its type and details intact.
        if (worded.text == engine.text)
            return error;
        return QSqlError(QString(), worded.text, QSqlError::ConnectionError, QString::number(worded.code));
    }
    const ServerRefusal plain = refusalOfPlainLine(serverHandle(db), config, where);
    if (!plain)
        return QSqlError();
    // The refusal holds its own copy of the text, so it stays valid after the handle is closed.
    db.close();
    return QSqlError(QString(), plain.text, QSqlError::ConnectionError, QString::number(plain.code));
}

void setServerOptions(QSqlDatabase &db, const DataSourceConfig &config)
{
    // The server list is read only when no socket is set, and it must then hold at least one
    // entry. With a socket an empty address is passed, which the other overload does not read.
    setServerOptions(db, config, config.socket.isEmpty() ? config.servers().constFirst() : DataSourceConfig::ServerAddress{});
}

void setServerOptions(QSqlDatabase &db, const DataSourceConfig &config, const DataSourceConfig::ServerAddress &server)
{
    // One setting, readTimeout, limits waiting in both directions.
    QStringList options = {QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1").arg(config.connectTimeout),
                           QStringLiteral("MYSQL_OPT_READ_TIMEOUT=%1").arg(config.readTimeout),
                           QStringLiteral("MYSQL_OPT_WRITE_TIMEOUT=%1").arg(config.readTimeout)};
    if (config.socket.isEmpty()) {
        db.setHostName(server.host);
        db.setPort(server.port);
    } else {
        options << QStringLiteral("UNIX_SOCKET=") + config.socket;
    }
    options << tlsConnectOptions(config);
    // Qt reads the connect options in open(), so this has to be called before it; a connection
    // already open keeps its old ones.
    db.setConnectOptions(options.join(QLatin1Char(';')));
}

} // namespace SqlRun
