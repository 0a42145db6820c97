#include "datasource/dbconnection.h"

#include "datasource/embeddedreader.h"
#include "datasource/embeddedstatement.h"
#include "datasource/serverhandle.h"
#include "engine/servererror.h"
#include "datasource/serverreader.h"
#include "datasource/passwordhash.h"
#include "search/searchindex.h"
#include "search/searchschema.h"
#include "engine/sqlite.h"
#include "datasource/serverstatement.h"
#include "datasource/sqlrun.h"
#include "datasource/unfinishedlibrary.h"
#include "search/unicodelike.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <mysql.h>
#include <sqlite3.h>

namespace {

const char *const SelectPasswordHashSql = "SELECT pwhash FROM accounts WHERE login = ?;";

// The server's messages are UTF-8, but the driver reads those of prepared statements as
// Latin-1, so "видалення" arrives as "Ð²Ð¸Ð´Ð°Ð»ÐµÐ½Ð½Ñ". Text that is all Latin-1 and whose
// bytes are valid UTF-8 is read again as UTF-8: text read correctly has both properties
// only when it is plain ASCII, which reads the same either way.
QString repairedServerText(const QString &text)
{
    bool wide = false;
    for (const QChar c : text) {
        if (c.unicode() > 0xff)
            return text;
        wide = wide || c.unicode() > 0x7f;
    }
    if (!wide)
        return text;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString repaired = utf8.decode(text.toLatin1());
    return utf8.hasError() ? text : repaired;
}

// The commit went out and its answer was lost with the connection: the server may have
// stored the action just before, or never got the commit. What the desk then says is what
// a fresh connection found (or could not find), the engine's text at the end.
QString lostCommitNotStored(const QString &engineText)
{
    return withEngineText(
        QStringLiteral("З'єднання із сервером бази даних обірвалося, коли дію завершували, і сервер її не зберіг: "
                       "нічого не змінено. Повторіть дію."),
        engineText);
}

QString lostCommitOutcomeUnknown(const QString &engineText)
{
    return withEngineText(
        QStringLiteral("З'єднання із сервером бази даних обірвалося, коли дію завершували, і невідомо, чи сервер "
                       "встиг її зберегти. Перш ніж повторювати дію, перегляньте список: можливо, її вже збережено."),
        engineText);
}

// How long an embedded statement waits for another desk's write to finish before it fails.
constexpr int EmbeddedBusyTimeoutMs = 2000;

// The engine's result code of an error, extended when the driver gives one. The driver's
// errors of BEGIN and COMMIT carry no code, only the engine's text, which is the fixed text
// of the code.
int embeddedCode(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    if (ok)
        return code;
    const QString text = error.databaseText().trimmed();
    for (int candidate : {SQLITE_BUSY, SQLITE_LOCKED, SQLITE_READONLY, SQLITE_IOERR, SQLITE_CORRUPT, SQLITE_FULL,
                          SQLITE_CANTOPEN, SQLITE_NOTADB}) {
        if (text == QLatin1String(sqlite3_errstr(candidate)))
            return candidate;
    }
    return -1;
}

// What happened, by the embedded engine's result code: the driver gives extended codes,
// which tell a unique index's refusal from the other constraints'. A lost connection tells
// no more than that.
DbError::Kind embeddedKind(const QSqlError &error)
{
    const DbError::Kind kind = Sqlite::kindOf(embeddedCode(error));
    if (kind != DbError::Kind::UniqueViolation && error.type() == QSqlError::ConnectionError)
        return DbError::Kind::ConnectionLost;
    return kind;
}

// What the embedded engine's failure says about the file: another desk holds it, or it
// takes no changes; otherwise a failure of the statement.
DbError::Kind embeddedTroubleKind(const QSqlError &error)
{
    return Sqlite::kindOf(embeddedCode(error) & 0xff);
}

DbError::Kind serverKind(const QSqlError &error)
{
    return ServerError::kindOf(error.nativeErrorCode().toUInt(), error.type() == QSqlError::ConnectionError);
}

// The engine's short English texts for a database file in trouble, explained for the desk
// and naming the file; empty for every other failure. The engine's text stays at the end.
QString embeddedTrouble(const QSqlError &error, const QString &path)
{
    const int code = embeddedCode(error) & 0xff; // the primary code of an extended one
    QString text;
    switch (code) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        text = QStringLiteral("Базою даних %1 зараз користується інша програма або інше робоче місце, і вона не звільнилася "
                              "за %2 с: дію не виконано. Повторіть її трохи згодом")
                   .arg(path)
                   .arg(EmbeddedBusyTimeoutMs / 1000);
        break;
    case SQLITE_READONLY:
        text = QStringLiteral("Файл бази даних %1 або тека, в якій він лежить, доступні лише для читання: дію не виконано. "
                              "Надайте право запису до файлу і до його теки")
                   .arg(path);
        break;
    case SQLITE_IOERR:
        text = QStringLiteral("Не вдалося прочитати або записати файл бази даних %1 (збій введення-виведення: можливо, "
                              "на диску закінчилося місце, файл досяг дозволеного розміру або диск несправний): "
                              "дію не виконано, записане раніше збережено")
                   .arg(path);
        break;
    case SQLITE_CORRUPT:
        text = QStringLiteral("Файл бази даних %1 пошкоджено: дію не виконано. "
                              "Відновіть базу з резервної копії командою «biblioteka-setup restore ФАЙЛ»")
                   .arg(path);
        break;
    case SQLITE_FULL:
        text = QStringLiteral("На диску, де лежить файл бази даних %1, закінчилося місце: дію не виконано, "
                              "записане раніше збережено. Звільніть місце і повторіть дію")
                   .arg(path);
        break;
    case SQLITE_CANTOPEN:
        text = QStringLiteral("Не вдалося відкрити файл бази даних %1 або файли його журналу поруч із ним: "
                              "перевірте, що тека існує і доступна для запису")
                   .arg(path);
        break;
    case SQLITE_NOTADB:
        text = QStringLiteral("Файл %1 не є базою даних бібліотеки або пошкоджений. Відновіть базу з резервної копії "
                              "командою «biblioteka-setup restore ФАЙЛ» або, якщо бази тут ще не було, приберіть цей файл "
                              "і створіть нову командою «biblioteka-setup init»")
                   .arg(path);
        break;
    default:
        return QString();
    }
    return withEngineText(text, error.databaseText().trimmed());
}

// True when the engine could open the file for reading only (the file's permissions or a
// read-only disk), so that no change made at this desk could be written.
bool openedReadOnly(const QSqlDatabase &db)
{
    sqlite3 *raw = Sqlite::handleOf(db);
    return raw && sqlite3_db_readonly(raw, "main") == 1;
}

// True only when the library holds migrate's marker of an unfinished copy: rows or the
// search index may be missing from it. A question that fails says nothing either way; what
// the connecting does next meets what made it fail.
bool isUnfinishedLibrary(const QSqlDatabase &db, DataSourceConfig::Driver driver)
{
    QSqlQuery query(db);
    const bool prepared = query.prepare(
        driver == DataSourceConfig::Driver::Sqlite
            ? QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?;")
            : QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?;"));
    query.addBindValue(QString::fromLatin1(UnfinishedLibrary::MarkerTable));
    return prepared && query.exec() && query.next() && query.value(0).toInt() > 0;
}

DbError unfinishedLibraryError(const DataSourceConfig &config)
{
    const QString where = config.driver == DataSourceConfig::Driver::Sqlite
        ? QStringLiteral("База даних %1").arg(config.path)
        : QStringLiteral("База даних «%1» на сервері %2")
              .arg(config.database, config.socket.isEmpty() ? config.host : config.socket);
    return DbError(QStringLiteral("%1 неповна: перенесення бібліотеки до неї (biblioteka-setup migrate) перервалося "
                                  "або ще триває, тож у ній може бракувати рядків. Коли перенесення не триває, запустіть "
                                  "«biblioteka-setup migrate» з тими самими параметрами ще раз: він замінить незавершену "
                                  "базу повною копією. Доти працюйте зі старою базою.")
                       .arg(where));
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

    // The data source may name the account its desks log in with; else the program's default.
    const QString offeredUser = m_config.user.isEmpty() ? m_userName : m_config.user;
    std::optional<Credentials> login = prompt(m_databaseName, offeredUser);
    if (!login)
        throw DbError(QStringLiteral("Cannot connect to database '%1'").arg(m_databaseName));
    // The typed password is needed only while connecting: the embedded file checks it, a
    // server connection keeps its own guarded copy for reconnecting.
    const Wipe::OnExit typedPassword(login->password);

    if (m_config.driver == DataSourceConfig::Driver::Sqlite)
        connectEmbedded(*login);
    else
        connectServer(*login);
}

void DbConnection::connectEmbedded(const Credentials &login)
{
    m_newStatement = [this] { return std::make_unique<EmbeddedStatement>(*this); };
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    // mode=rw: never create a new empty file in place of a missing one.
    m_db.setDatabaseName(QUrl::fromLocalFile(m_config.path).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=rw"));
    m_db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(EmbeddedBusyTimeoutMs));
    if (!m_db.open()) {
        const QString trouble = embeddedTrouble(m_db.lastError(), m_config.path);
        const DbError error(!trouble.isEmpty() ? trouble
                                               : QStringLiteral("Не вдалося відкрити базу даних %1: %2")
                                                     .arg(m_config.path, engineMessage(m_db.lastError())),
                            embeddedTroubleKind(m_db.lastError()));
        close();
        throw error;
    }
    // Refused at once: every action of the desk writes, and one found out only on "Додати"
    // would cost the user what they typed.
    if (openedReadOnly(m_db)) {
        close();
        throw DbError(QStringLiteral("Файл бази даних %1 доступний лише для читання, а програма записує до нього читачів, "
                                     "книги і видачі. Надайте право запису до файлу і до його теки й запустіть програму знову.")
                          .arg(m_config.path),
                      DbError::Kind::ReadOnly);
    }
    if (!UnicodeLike::install(m_db)) {
        close();
        throw DbError(QStringLiteral("Не вдалося налаштувати пошук без урахування регістру в базі даних %1.").arg(m_config.path));
    }
    try {
        if (isUnfinishedLibrary(m_db, m_config.driver))
            throw unfinishedLibraryError(m_config);
        checkEmbeddedLogin(login);
        useFullSync();
        noteSearchIndex();
        noteRestoreStamp();
    } catch (...) {
        close();
        throw;
    }
}

// Every commit is on the disk before the action reports success, so a power cut loses no
// finished action. The journal mode stays the file's own: WAL, as the setup program makes
// it, or the rollback journal of an older file; both keep each transaction all or nothing.
// Switching a file to WAL would need every other desk off it and would break desks that
// reach it over a network share, where WAL cannot work, so the program never switches it.
void DbConnection::useFullSync()
{
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("PRAGMA synchronous=FULL;")) || !query.exec(QStringLiteral("PRAGMA synchronous;"))
        || !query.next() || query.value(0).toInt() != 2)
        throw DbError(QStringLiteral("Не вдалося увімкнути повну синхронізацію запису для бази даних %1: %2")
                          .arg(m_config.path, engineMessage(query.lastError())));
}

// Older files have no search index, or only the trigram one; their searches run without
// an index.
void DbConnection::noteSearchIndex()
{
    QSqlQuery query(m_db);
    m_olderSearchIndex = query.prepare(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN (?, ?);"));
    query.addBindValue(QString::fromLatin1(SearchSchema::TrigramBooksTable));
    query.addBindValue(QString::fromLatin1(SearchSchema::TrigramReadersTable));
    m_olderSearchIndex = m_olderSearchIndex && query.exec() && query.next() && query.value(0).toInt() == 2;
    QSqlQuery grams(m_db);
    m_gramIndex = grams.prepare(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN (?, ?, ?, ?);"));
    for (const char *table : {SearchIndex::BooksGrams, SearchIndex::ReadersGrams, SearchIndex::LoansGrams, SearchIndex::GramPositions})
        grams.addBindValue(QString::fromLatin1(table));
    m_gramIndex = m_gramIndex && grams.exec() && grams.next() && grams.value(0).toInt() == 4;
}

// "biblioteka-setup restore" puts the restored contents into the file under the engine's
// locks, with a new number in this header field, so a desk that had the file open reads
// them at its next statement. What its window shows, and the identifiers it offers, still
// come from the contents before; a change made from them could land among the restored rows
// as something else. So once the number differs from the one found on connecting, every
// change is refused until the program starts again.
void DbConnection::noteRestoreStamp()
{
    QSqlQuery query(m_db);
    m_restoreStamp = query.exec(QStringLiteral("PRAGMA user_version;")) && query.next() ? query.value(0).toLongLong() : 0;
    m_restored = false;
}

// Runs inside the change's transaction, so the number it reads belongs to the contents the
// change is made to.
void DbConnection::refuseChangesAfterRestore()
{
    if (m_config.driver != DataSourceConfig::Driver::Sqlite)
        return;
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("PRAGMA user_version;")) || !query.next())
        throw errorFrom(query.lastError());
    m_restored = m_restored || query.value(0).toLongLong() != m_restoreStamp;
    if (m_restored)
        throw DbError(QStringLiteral("Поки програма працювала, базу даних %1 відновлено з резервної копії "
                                     "(biblioteka-setup restore). На екрані ще дані з попереднього її вмісту, тож зміну "
                                     "не збережено, щоб не змішати їх із відновленими. Закрийте програму і запустіть її "
                                     "знову: вона покаже відновлену базу.")
                          .arg(m_config.path));
}

void DbConnection::checkEmbeddedLogin(const Credentials &login)
{
    QSqlQuery query(m_db);
    if (!query.prepare(QString::fromLatin1(SelectPasswordHashSql))) {
        // The first read of the file: a damaged, locked or unreadable one shows here too.
        const QString trouble = embeddedTrouble(query.lastError(), m_config.path);
        if (!trouble.isEmpty())
            throw DbError(trouble, embeddedTroubleKind(query.lastError()));
        throw DbError(QStringLiteral("База даних %1 не містить облікових записів користувачів (%2). "
                                     "Створіть її командою «biblioteka-setup init».")
                          .arg(m_config.path, engineMessage(query.lastError())));
    }
    query.addBindValue(login.userName);
    if (!query.exec()) {
        const QString trouble = embeddedTrouble(query.lastError(), m_config.path);
        throw DbError(!trouble.isEmpty() ? trouble : QStringLiteral("Не вдалося перевірити вхід: %1").arg(engineMessage(query.lastError())),
                      embeddedTroubleKind(query.lastError()));
    }
    const bool known = query.next();
    const QByteArray hash = known ? query.value(0).toByteArray() : QByteArray();
    query.finish();
    QByteArray typed = login.password.toUtf8();
    const Wipe::OnExit typedBytes(typed);
    if (!known || !PasswordHash::verify(hash, typed))
        throw DbError(QStringLiteral("Не вдалося увійти до бази даних «%1»: невірне ім'я користувача або пароль.").arg(m_databaseName));
}

void DbConnection::connectServer(const Credentials &login)
{
    m_newStatement = [this] { return std::make_unique<ServerStatement>(*this); };
    m_olderSearchIndex = false;
    m_gramIndex = false;
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_connectionName);
    m_db.setDatabaseName(m_config.database);
    m_db.setUserName(login.userName);
    m_serverPassword.assign(login.password);
    if (!openServerHandle()) {
        const DbError error(engineMessage(m_openFailure), DbError::Kind::ConnectionLost);
        close();
        throw error;
    }
    setUpServerSession();
    if (isUnfinishedLibrary(m_db, m_config.driver)) {
        const DbError error = unfinishedLibraryError(m_config);
        close();
        throw error;
    }
    m_gramIndex = SearchIndex::serverHasGramIndex(m_db);
}

// The session as every statement of the window expects it, set up as the list reader's
// is (SqlRun::setUpDeskSession). A session that could not be set up is not worked in: the
// connection is made afresh at the next action.
void DbConnection::setUpServerSession()
{
    if (SqlRun::setUpDeskSession(serverHandle(m_db)))
        m_lost = true;
}

// Connects with the kept password. Qt's connection object is not given it to keep: it goes
// to the driver for the moment of connecting only, and the client library's own copy is
// overwritten once connected.
// The data source may name several servers of one cluster: the first that answers and is
// ready for the desk's statements is taken; a node out of the cluster's primary part lets
// a connection in and refuses everything after, so it is asked first. A server that
// answers and refuses the login ends the search there, as it would refuse it on every
// node. Why the last server tried was not taken stays in m_openFailure.
bool DbConnection::openServerHandle()
{
    QString password = m_serverPassword.toString();
    const Wipe::OnExit passwordCopy(password);
    const QList<DataSourceConfig::ServerAddress> servers =
        m_config.socket.isEmpty() ? m_config.servers() : QList<DataSourceConfig::ServerAddress>{{}};
    for (const DataSourceConfig::ServerAddress &server : servers) {
        SqlRun::setServerOptions(m_db, m_config, server);
        bool opened = m_db.open(m_db.userName(), password);
        Wipe::serverClientCopy(m_db);
        // A line that should be encrypted and is not is closed before any statement runs on it.
        m_openFailure = SqlRun::openedLineError(m_db, m_config, server.host, opened);
        opened = opened && m_db.isOpen();
        if (opened)
            m_openFailure = unreadyServerError(server);
        if (opened && m_openFailure.type() == QSqlError::NoError) {
            m_server = server;
            return true;
        }
        if (opened)
            m_db.close();
        if (serverKind(m_openFailure) != DbError::Kind::ConnectionLost)
            return false;
    }
    return false;
}

// Empty when the server just connected to is ready for the desk's statements; else the
// node's refusal, naming the server.
QSqlError DbConnection::unreadyServerError(const DataSourceConfig::ServerAddress &server) const
{
    const SqlRun::ServerRefusal refusal = SqlRun::refusalOfUnreadyNode(serverHandle(m_db));
    if (!refusal)
        return QSqlError();
    const QString where = m_config.socket.isEmpty() ? QStringLiteral("%1:%2").arg(server.host).arg(server.port) : m_config.socket;
    return QSqlError(QString(), QStringLiteral("Сервер %1: %2").arg(where, refusal.text), QSqlError::ConnectionError,
                     QString::number(refusal.code));
}

void DbConnection::close()
{
    m_serverPassword.clear();
    if (m_db.isValid()) {
        emit aboutToCloseHandle();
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
    emit aboutToCloseHandle();
    m_db.close();
    const bool server = m_config.driver == DataSourceConfig::Driver::MariaDb;
    if (!(server ? openServerHandle() : m_db.open()))
        throw errorFrom(server ? m_openFailure : m_db.lastError());
    m_lost = false;
    if (server)
        setUpServerSession();
    else if (UnicodeLike::install(m_db))
        useFullSync();
}

// The client library closes its socket once it finds the server gone; a server that
// dropped an idle connection says so first, and the socket looks open until the next
// command. Only this connection's own handle is asked: a reader's connection is one of its
// own, and its loss says nothing about this one.
bool DbConnection::ownServerConnectionLost() const
{
    if (m_config.driver != DataSourceConfig::Driver::MariaDb)
        return false;
    MYSQL *mysql = serverHandle(m_db);
    if (!mysql || mysql_get_socket(mysql) == MARIADB_INVALID_SOCKET)
        return true;
    return ServerError::kindOf(mysql_errno(mysql)) == DbError::Kind::ConnectionLost;
}

// Never inside a transaction: the server undid the transaction's earlier steps with the
// lost connection, so its later steps must fail with it rather than run on a fresh one
// without them.
QSqlDatabase &DbConnection::handle()
{
    if (!m_inTransaction && m_db.isValid() && (m_lost || ownServerConnectionLost()))
        reconnect();
    return m_db;
}

void DbConnection::runInTransaction(const std::function<void()> &steps, const std::function<bool()> &stored)
{
    retryOnFreshConnection([this] {
        QSqlDatabase &db = handle();
        if (!db.transaction())
            throw errorFrom(db.lastError());
    });
    m_inTransaction = true;
    try {
        refuseChangesAfterRestore();
        steps();
    } catch (...) {
        m_inTransaction = false;
        m_db.rollback(); // a lost connection's server has undone it already
        throw;
    }
    m_inTransaction = false;
    commit(stored);
}

void DbConnection::commit(const std::function<bool()> &stored)
{
    if (m_db.commit())
        return;
    const DbError error = errorFrom(m_db.lastError());
    m_db.rollback();
    if (error.kind() != DbError::Kind::ConnectionLost)
        throw error;
    if (!storedDespiteLostCommit(error, stored))
        throw DbError(lostCommitNotStored(error.message()), DbError::Kind::ConnectionLost);
}

// Asked on a fresh connection, through the data source's servers in their order: on a
// cluster the node that took the commit may be the one that went. Throws when there is no
// check, or it could not run.
bool DbConnection::storedDespiteLostCommit(const DbError &lost, const std::function<bool()> &stored)
{
    if (!stored)
        throw DbError(lostCommitOutcomeUnknown(lost.message()), DbError::Kind::ConnectionLost);
    try {
        reconnect();
        return stored();
    } catch (const DbError &checkFailed) {
        throw DbError(lostCommitOutcomeUnknown(lost.message() + QStringLiteral("; ") + checkFailed.message()),
                      DbError::Kind::ConnectionLost);
    }
}

std::unique_ptr<Statement> DbConnection::newStatement()
{
    if (!m_newStatement)
        throw DbError(QStringLiteral("Невідома помилка бази даних."));
    return m_newStatement();
}

std::unique_ptr<ListReader> DbConnection::newListReader()
{
    if (!m_db.isValid())
        return nullptr;
    if (m_config.driver == DataSourceConfig::Driver::Sqlite)
        return std::make_unique<EmbeddedReader>(m_config.path, EmbeddedBusyTimeoutMs);
    QString password = m_serverPassword.toString();
    const Wipe::OnExit passwordCopy(password);
    // The reader goes to the server this connection is on: its superseded statements are
    // stopped through this connection, by their number on that server.
    return std::make_unique<ServerReader>(*this, m_config, m_server, m_db.userName(), password);
}

// KILL QUERY ends the statement and leaves the reader's connection open for its next job.
void DbConnection::stopServerStatement(unsigned long serverId)
{
    if (!m_db.isValid() || !m_db.isOpen())
        return;
    QSqlQuery kill(m_db);
    if (kill.prepare(QStringLiteral("KILL QUERY ?"))) {
        kill.addBindValue(static_cast<qulonglong>(serverId));
        if (kill.exec())
            return;
    }
    errorFrom(kill.lastError()); // notes a lost server, reconnected to at the next action
}

void DbConnection::retryOnFreshConnection(const std::function<void()> &step)
{
    try {
        step();
    } catch (const DbError &error) {
        if (!mayRetryOnFreshConnection(error))
            throw;
        step();
    }
}

bool DbConnection::mayRetryOnFreshConnection(const DbError &error) const
{
    return error.kind() == DbError::Kind::ConnectionLost && m_config.driver == DataSourceConfig::Driver::MariaDb
        && !m_inTransaction && m_db.isValid();
}

QString DbConnection::engineMessage(const QSqlError &error)
{
    const QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        return error.driverText().trimmed();
    return error.driverText().startsWith(QLatin1String("QMYSQL")) ? repairedServerText(text) : text;
}

DbError DbConnection::errorFromEmbedded(int resultCode, const QString &text) const
{
    // Shaped as the driver shapes its own errors, so both read the same way.
    // A background reader gives the text of its own handle: the window's is not touched
    // from the reader's thread.
    QString message = text;
    if (message.isEmpty()) {
        sqlite3 *raw = Sqlite::handleOf(m_db);
        message = raw ? QString::fromUtf8(sqlite3_errmsg(raw)) : QString::fromLatin1(sqlite3_errstr(resultCode));
    }
    return converted(QSqlError(QString(), message, QSqlError::StatementError, QString::number(resultCode)));
}

DbError DbConnection::errorFromServer(unsigned int code, const QString &text) const
{
    return converted(QSqlError(QString(), text, QSqlError::StatementError, QString::number(code)));
}

// On a node cut off from its cluster the window's reads, which wait for the cluster's
// commits, run out the lock wait (ER_LOCK_WAIT_TIMEOUT) instead of being refused: what
// looks like another desk's change in the way is then the node itself, which is asked. The
// desk goes on to another node at its next action, as after a lost server.
DbError DbConnection::errorFromOwnServer(unsigned int code, const QString &text)
{
    return errorFrom(QSqlError(QString(), text, QSqlError::StatementError, QString::number(code)));
}

DbError DbConnection::errorFrom(const QSqlError &error)
{
    DbError made = converted(error);
    if (made.kind() == DbError::Kind::Busy && m_config.driver == DataSourceConfig::Driver::MariaDb) {
        if (const SqlRun::ServerRefusal refusal = SqlRun::refusalOfUnreadyNode(serverHandle(m_db)))
            made = DbError(refusal.text, DbError::Kind::ConnectionLost);
    }
    if (made.kind() == DbError::Kind::ConnectionLost)
        m_lost = true;
    return made;
}

DbError DbConnection::converted(const QSqlError &error) const
{
    if (m_config.driver != DataSourceConfig::Driver::Sqlite)
        return ServerError::error(error.nativeErrorCode().toUInt(), engineMessage(error),
                                  error.type() == QSqlError::ConnectionError);
    QString message = embeddedTrouble(error, m_config.path);
    if (message.isEmpty())
        message = engineMessage(error);
    if (message.isEmpty())
        message = QStringLiteral("Невідома помилка бази даних.");
    return DbError(message, embeddedKind(error));
}
