#include "datasource/dbconnection.h"

#include "datasource/passwordhash.h"
#include "datasource/unicodelike.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>
#include <QVariant>

namespace {

const char *const SelectPasswordHashSql = "SELECT pwhash FROM accounts WHERE login = ?;";

QString engineMessage(const QSqlError &error)
{
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.driverText().trimmed() : text;
}

DbError::Kind kindOf(const QSqlError &error)
{
    static const QStringList uniqueCodes = {QStringLiteral("2067"), QStringLiteral("1555"), QStringLiteral("1062")};
    static const QStringList lostCodes = {QStringLiteral("2002"), QStringLiteral("2003"), QStringLiteral("2006"),
                                          QStringLiteral("2013"), QStringLiteral("2055"), QStringLiteral("4031")};
    const QString code = error.nativeErrorCode();
    if (uniqueCodes.contains(code))
        return DbError::Kind::UniqueViolation;
    if (lostCodes.contains(code) || error.type() == QSqlError::ConnectionError)
        return DbError::Kind::ConnectionLost;
    return DbError::Kind::Failure;
}

} // namespace

DbConnection::DbConnection(const QString &objectName, QObject *parent)
    : QObject(parent)
    , m_connectionName(objectName + '-' + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    setObjectName(objectName);
}

DbConnection::~DbConnection()
{
    close();
}

void DbConnection::open(const LoginPrompt &prompt)
{
    m_config = DataSourceConfig::resolve(m_alias);
    if (m_config.driver == DataSourceConfig::Driver::Sqlite && !QFileInfo(m_config.path).isFile())
        throw DbError(QStringLiteral("Джерело даних «%1»: файл бази даних %2 не існує. "
                                     "Створіть базу даних командою «biblioteka-setup init».")
                          .arg(m_alias, m_config.path));

    const std::optional<Credentials> login = prompt(m_databaseName, m_userName);
    if (!login)
        throw DbError(QStringLiteral("Cannot connect to database '%1'").arg(m_databaseName));

    if (m_config.driver == DataSourceConfig::Driver::Sqlite)
        connectEmbedded(*login);
    else
        connectServer(*login);
    m_login = login;
}

void DbConnection::connectEmbedded(const Credentials &login)
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    // mode=rw: never create a new empty file in place of a missing one.
    m_db.setDatabaseName(QUrl::fromLocalFile(m_config.path).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=rw"));
    m_db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=2000"));
    if (!m_db.open()) {
        const DbError error(QStringLiteral("Не вдалося відкрити базу даних %1: %2").arg(m_config.path, engineMessage(m_db.lastError())));
        close();
        throw error;
    }
    if (!UnicodeLike::install(m_db)) {
        close();
        throw DbError(QStringLiteral("Не вдалося налаштувати пошук без урахування регістру в базі даних %1.").arg(m_config.path));
    }
    try {
        checkEmbeddedLogin(login);
    } catch (...) {
        close();
        throw;
    }
    QSqlQuery(m_db).exec(QStringLiteral("PRAGMA synchronous=FULL;"));
}

void DbConnection::checkEmbeddedLogin(const Credentials &login)
{
    QSqlQuery query(m_db);
    if (!query.prepare(QString::fromLatin1(SelectPasswordHashSql))) {
        throw DbError(QStringLiteral("База даних %1 не містить облікових записів користувачів (%2). "
                                     "Створіть її командою «biblioteka-setup init».")
                          .arg(m_config.path, engineMessage(query.lastError())));
    }
    query.addBindValue(login.userName);
    if (!query.exec())
        throw DbError(QStringLiteral("Не вдалося перевірити вхід: %1").arg(engineMessage(query.lastError())));
    const bool known = query.next();
    const QByteArray hash = known ? query.value(0).toByteArray() : QByteArray();
    query.finish();
    if (!known || !PasswordHash::verify(hash, login.password.toUtf8()))
        throw DbError(QStringLiteral("Не вдалося увійти до бази даних «%1»: невірне ім'я користувача або пароль.").arg(m_databaseName));
}

void DbConnection::connectServer(const Credentials &login)
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_connectionName);
    m_db.setDatabaseName(m_config.database);
    m_db.setUserName(login.userName);
    m_db.setPassword(login.password);
    if (m_config.socket.isEmpty()) {
        m_db.setHostName(m_config.host);
        m_db.setPort(m_config.port);
    } else {
        m_db.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + m_config.socket);
    }
    if (!m_db.open()) {
        const DbError error(engineMessage(m_db.lastError()), DbError::Kind::ConnectionLost);
        close();
        throw error;
    }
    QSqlQuery(m_db).exec(QStringLiteral("SET NAMES utf8mb4;"));
}

void DbConnection::close()
{
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

bool DbConnection::isOpen() const
{
    return m_db.isValid() && m_db.isOpen();
}

void DbConnection::reconnect()
{
    m_db.close();
    if (!m_db.open())
        throw errorFrom(m_db.lastError());
    m_lost = false;
    if (m_config.driver == DataSourceConfig::Driver::MariaDb)
        QSqlQuery(m_db).exec(QStringLiteral("SET NAMES utf8mb4;"));
    else
        UnicodeLike::install(m_db);
}

QSqlDatabase &DbConnection::handle()
{
    if (m_lost && m_db.isValid())
        reconnect();
    return m_db;
}

void DbConnection::runInTransaction(const std::function<void()> &steps)
{
    QSqlDatabase &db = handle();
    if (!db.transaction())
        throw errorFrom(db.lastError());
    try {
        steps();
    } catch (...) {
        db.rollback();
        throw;
    }
    if (!db.commit()) {
        const DbError error = errorFrom(db.lastError());
        db.rollback();
        throw error;
    }
}

DbError DbConnection::errorFrom(const QSqlError &error)
{
    const DbError::Kind kind = kindOf(error);
    if (kind == DbError::Kind::ConnectionLost)
        m_lost = true;
    QString message = engineMessage(error);
    if (message.isEmpty())
        message = QStringLiteral("Невідома помилка бази даних.");
    return DbError(message, kind);
}
