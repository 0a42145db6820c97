#include "librarysetup.h"

#include "datasource/dbconnection.h"
#include "datasource/searchindex.h"
#include "datasource/secret.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>

namespace LibrarySetup {

namespace {

// Column order matters: the window's inserts give their values by position.
const char *const EmbeddedSchema[] = {
    "CREATE TABLE user (id INTEGER PRIMARY KEY AUTOINCREMENT, klient TEXT, name TEXT, sename TEXT, phone TEXT, reg TEXT);",
    "CREATE TABLE books (id INTEGER PRIMARY KEY AUTOINCREMENT, kniga TEXT, name TEXT, avtor TEXT, year TEXT, vudavnuk TEXT);",
    "CREATE TABLE inuse (id INTEGER PRIMARY KEY AUTOINCREMENT, bookid TEXT, userid TEXT, vudana TEXT);",
    "CREATE TABLE vars (id INTEGER PRIMARY KEY, sid INTEGER);",
    "CREATE TABLE accounts (login TEXT PRIMARY KEY, pwhash TEXT NOT NULL);",
    "CREATE UNIQUE INDEX user_klient ON user (klient);",
    "CREATE UNIQUE INDEX books_kniga ON books (kniga);",
    "CREATE INDEX inuse_bookid ON inuse (bookid);",
    "CREATE INDEX inuse_userid ON inuse (userid);",
    "INSERT INTO vars (id, sid) VALUES (1, 0);",
};

const char *const InsertAccountSql = "INSERT INTO accounts (login, pwhash) VALUES (?, ?);";

// The search index: one FTS5 table over each searched table's columns, reading the text
// from the table itself (external content), and triggers that keep it in step with every
// insert, delete and update, whichever connection makes them. Built-in parts only, so any
// program that writes to the file needs nothing registered on its connection. "%1" is the
// tokenizer the searches were checked against (SearchIndex::Tokenizer).
const char *const SearchIndexSchema[] = {
    "CREATE VIRTUAL TABLE books_search USING fts5(name, avtor, content='books', content_rowid='id', "
    "tokenize='%1');",
    "CREATE TRIGGER books_search_insert AFTER INSERT ON books BEGIN "
    "INSERT INTO books_search (rowid, name, avtor) VALUES (new.id, new.name, new.avtor); END;",
    "CREATE TRIGGER books_search_delete AFTER DELETE ON books BEGIN "
    "INSERT INTO books_search (books_search, rowid, name, avtor) VALUES ('delete', old.id, old.name, old.avtor); END;",
    "CREATE TRIGGER books_search_update AFTER UPDATE ON books BEGIN "
    "INSERT INTO books_search (books_search, rowid, name, avtor) VALUES ('delete', old.id, old.name, old.avtor); "
    "INSERT INTO books_search (rowid, name, avtor) VALUES (new.id, new.name, new.avtor); END;",
    "CREATE VIRTUAL TABLE user_search USING fts5(name, sename, content='user', content_rowid='id', "
    "tokenize='%1');",
    "CREATE TRIGGER user_search_insert AFTER INSERT ON user BEGIN "
    "INSERT INTO user_search (rowid, name, sename) VALUES (new.id, new.name, new.sename); END;",
    "CREATE TRIGGER user_search_delete AFTER DELETE ON user BEGIN "
    "INSERT INTO user_search (user_search, rowid, name, sename) VALUES ('delete', old.id, old.name, old.sename); END;",
    "CREATE TRIGGER user_search_update AFTER UPDATE ON user BEGIN "
    "INSERT INTO user_search (user_search, rowid, name, sename) VALUES ('delete', old.id, old.name, old.sename); "
    "INSERT INTO user_search (rowid, name, sename) VALUES (new.id, new.name, new.sename); END;",
    // Indexes what the tables hold already; nothing on a new, empty database.
    "INSERT INTO books_search (books_search) VALUES ('rebuild');",
    "INSERT INTO user_search (user_search) VALUES ('rebuild');",
};

const char *const CountTablesSql = "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?;";

void run(QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery query(db);
    if (!query.prepare(sql))
        throw SetupError(query.lastError().databaseText() + QLatin1Char(' ') + sql);
    for (const QVariant &v : values)
        query.addBindValue(v);
    if (!query.exec())
        throw SetupError(query.lastError().databaseText() + QLatin1Char(' ') + sql);
}

// Claims the path for a new file, or refuses when something is already there.
void claimNewFile(const QString &path)
{
    refuseExisting(path);
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        throw SetupError(QStringLiteral("Не вдалося створити теку %1.").arg(info.absolutePath()));
    // Created readable by its owner only from the first moment, and never over a file
    // that appeared in the meantime.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
        throw SetupError(QStringLiteral("Не вдалося створити файл %1: %2").arg(path, file.errorString()));
}

} // namespace

void refuseExisting(const QString &path)
{
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        throw SetupError(QStringLiteral("Файл %1 уже існує; його не змінено. "
                                        "Щоб створити нову базу, вкажіть інший шлях або приберіть старий файл.")
                             .arg(path));
    // The engine would take a journal left by an earlier database of this name for the
    // new file's own and replay it into it.
    for (const char *suffix : {"-wal", "-journal"}) {
        const QString leftover = path + QLatin1String(suffix);
        if (QFileInfo::exists(leftover))
            throw SetupError(QStringLiteral("Поруч лежить файл журналу %1, що залишився від іншої бази даних; нічого не змінено. "
                                            "Приберіть його, перш ніж створювати нову базу.")
                                 .arg(leftover));
    }
}

void checkPassword(const QByteArray &password)
{
    if (password.isEmpty())
        throw SetupError(QStringLiteral("Пароль не може бути порожнім."));
    QString text = QString::fromUtf8(password);
    const Wipe::OnExit decoded(text);
    QByteArray encodedAgain = text.toUtf8();
    const Wipe::OnExit encoded(encodedAgain);
    if (encodedAgain != password)
        throw SetupError(QStringLiteral("Пароль має бути текстом у кодуванні UTF-8."));
    if (text.size() > MaxPasswordLength)
        throw SetupError(QStringLiteral("Пароль задовгий: вікно входу приймає не більше %1 символів.").arg(MaxPasswordLength));
}

QString onEmbeddedFile(const QString &databaseName, const QString &options,
                       const std::function<void(QSqlDatabase &)> &steps)
{
    const QString connection = QStringLiteral("setup-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(databaseName);
        db.setConnectOptions(options);
        try {
            if (!db.open())
                throw SetupError(db.lastError().databaseText());
            steps(db);
        } catch (const SetupError &error) {
            failure = error.text;
        } catch (const std::exception &error) {
            failure = QString::fromLocal8Bit(error.what());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return failure;
}

void inTransaction(QSqlDatabase &db, const std::function<void()> &steps)
{
    if (!db.transaction())
        throw SetupError(db.lastError().databaseText());
    try {
        steps();
    } catch (...) {
        db.rollback();
        throw;
    }
    if (!db.commit()) {
        const QString reason = db.lastError().databaseText();
        db.rollback();
        throw SetupError(reason);
    }
}

void createEmbedded(const QString &path, const QString &user, const QByteArray &password, PasswordHash::Cost cost)
{
    checkPassword(password);
    claimNewFile(path);

    const QString failure = onEmbeddedFile(path, QString(), [&](QSqlDatabase &db) {
        run(db, QStringLiteral("PRAGMA journal_mode=WAL;"));
        inTransaction(db, [&] {
            for (const char *statement : EmbeddedSchema)
                run(db, QString::fromUtf8(statement));
            createSearchIndex(db);
            run(db, QString::fromUtf8(InsertAccountSql), {user, QString::fromLatin1(PasswordHash::make(password, cost))});
        });
    });
    if (!failure.isEmpty()) {
        // The file was ours from the start: take the half-made database away again.
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
        throw SetupError(QStringLiteral("Не вдалося створити базу даних %1: %2").arg(path, failure));
    }
}

void createSearchIndex(QSqlDatabase &db)
{
    for (const char *statement : SearchIndexSchema) {
        QString sql = QString::fromUtf8(statement);
        run(db, sql.contains(QLatin1String("%1")) ? sql.arg(QLatin1String(SearchIndex::Tokenizer)) : sql);
    }
}

namespace {

bool hasTable(QSqlDatabase &db, const char *name)
{
    QSqlQuery query(db);
    if (!query.prepare(QString::fromUtf8(CountTablesSql)))
        throw SetupError(query.lastError().databaseText());
    query.addBindValue(QString::fromUtf8(name));
    if (!query.exec() || !query.next())
        throw SetupError(query.lastError().databaseText());
    return query.value(0).toInt() > 0;
}

} // namespace

void addSearchIndex(const QString &path)
{
    if (!QFileInfo(path).isFile())
        throw SetupError(QStringLiteral("Файл бази даних %1 не існує; нічого не змінено.").arg(path));
    // mode=rw: never create a file in place of a missing one.
    const QString failure = onEmbeddedFile(
        QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=rw"),
        QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"), [&](QSqlDatabase &db) {
            inTransaction(db, [&] {
                if (!hasTable(db, "books") || !hasTable(db, "user"))
                    throw SetupError(QStringLiteral("у файлі немає таблиць books і user бази бібліотеки; нічого не змінено"));
                if (hasTable(db, SearchIndex::BooksTable) || hasTable(db, SearchIndex::ReadersTable))
                    throw SetupError(QStringLiteral("пошуковий індекс у цій базі вже є; нічого не змінено"));
                createSearchIndex(db);
            });
        });
    if (!failure.isEmpty())
        throw SetupError(QStringLiteral("Не вдалося додати пошуковий індекс до бази даних %1: %2").arg(path, failure));
}

} // namespace LibrarySetup

// The library's database on a MariaDB server.

namespace LibrarySetup {

const char *const ServerCollation = "utf8mb4_uca1400_as_ci";

namespace {

const char *const ServerTables[] = {"user", "books", "inuse", "vars"};

// Column order matters: the window's inserts give their values by position. The key is
// generated when an insert gives NULL for it; identifiers are unique, loans are found by
// them.
const char *const ServerSchema[] = {
    "CREATE TABLE `%1`.user (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, klient VARCHAR(16), name TEXT, "
    "sename TEXT, phone VARCHAR(32), reg VARCHAR(32), UNIQUE KEY user_klient (klient)) %2;",
    "CREATE TABLE `%1`.books (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, kniga VARCHAR(16), name TEXT, "
    "avtor TEXT, year VARCHAR(32), vudavnuk TEXT, UNIQUE KEY books_kniga (kniga)) %2;",
    "CREATE TABLE `%1`.inuse (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, bookid VARCHAR(16), userid VARCHAR(16), "
    "vudana VARCHAR(32), KEY inuse_bookid (bookid), KEY inuse_userid (userid)) %2;",
    "CREATE TABLE `%1`.vars (id INT NOT NULL PRIMARY KEY, sid INT) %2;",
};

const char *const InsertServerStateSql = "INSERT INTO `%1`.vars (id, sid) VALUES (1, 0);";
// Refused with "Unknown collation" by servers older than 10.10.
const char *const TryCollationSql = "SELECT 'а' COLLATE %1;";
const char *const CountDatabaseSql = "SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?;";
const char *const ListTablesSql = "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?;";

QString serverPlace(const DataSourceConfig &target)
{
    if (!target.socket.isEmpty())
        return target.socket;
    return QStringLiteral("%1:%2").arg(target.host).arg(target.port);
}

QString serverMessage(const QSqlError &error)
{
    return DbConnection::engineMessage(error);
}

// The connection object is not given the password to keep: the driver has it for the
// moment of connecting only, and the client library's own copy is overwritten after.
bool openWithPassword(QSqlDatabase &db, const QString &user, const QByteArray &password)
{
    QString text = QString::fromUtf8(password);
    const Wipe::OnExit decoded(text);
    const bool opened = db.open(user, text);
    Wipe::serverClientCopy(db);
    return opened;
}

// A connection to the server itself, not to a database on it.
class ServerConnection
{
public:
    ServerConnection(const DataSourceConfig &target, const QString &user, const QByteArray &password)
        : m_name(QStringLiteral("setup-server-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_name);
        QStringList options = {QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1").arg(target.connectTimeout)};
        if (target.socket.isEmpty()) {
            db.setHostName(target.host);
            db.setPort(target.port);
        } else {
            options << QStringLiteral("UNIX_SOCKET=") + target.socket;
        }
        db.setConnectOptions(options.join(QLatin1Char(';')));
        if (!openWithPassword(db, user, password))
            throw SetupError(QStringLiteral("Не вдалося увійти на сервер MariaDB %1 як %2: %3")
                                 .arg(serverPlace(target), user, serverMessage(db.lastError())));
        QSqlQuery(db).exec(QStringLiteral("SET NAMES utf8mb4;"));
    }

    ~ServerConnection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }

    QSqlQuery run(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        if (!query.prepare(sql))
            throw SetupError(serverMessage(query.lastError()));
        for (const QVariant &v : values)
            query.addBindValue(v);
        if (!query.exec())
            throw SetupError(serverMessage(query.lastError()));
        return query;
    }

    // Statements the server cannot prepare (CREATE DATABASE, DROP DATABASE).
    void runDirect(const QString &sql)
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        if (!query.exec(sql))
            throw SetupError(serverMessage(query.lastError()));
    }

    qlonglong count(const QString &sql, const QVariantList &values)
    {
        QSqlQuery query = run(sql, values);
        return query.next() ? query.value(0).toLongLong() : 0;
    }

private:
    QString m_name;
};

} // namespace

void checkServerDatabaseName(const QString &name)
{
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_]{1,64}$"));
    if (!allowed.match(name).hasMatch())
        throw SetupError(QStringLiteral("Назва бази даних на сервері «%1» не підходить: дозволено від 1 до 64 латинських "
                                        "літер, цифр і знаків «_».")
                             .arg(name));
}

void createOnServer(const DataSourceConfig &target, const QString &user, const QByteArray &password)
{
    checkServerDatabaseName(target.database);
    ServerConnection server(target, user, password);
    const QString collation = QString::fromLatin1(ServerCollation);
    try {
        server.run(QString::fromUtf8(TryCollationSql).arg(collation));
    } catch (const SetupError &error) {
        throw SetupError(QStringLiteral("Сервер %1 не знає порівняння %2 (потрібен MariaDB 10.10 або новіший): %3; нічого не змінено.")
                             .arg(serverPlace(target), collation, error.text));
    }

    const bool databaseExisted = server.count(QString::fromLatin1(CountDatabaseSql), {target.database}) > 0;
    if (databaseExisted) {
        QStringList present;
        QSqlQuery tables = server.run(QString::fromLatin1(ListTablesSql), {target.database});
        while (tables.next())
            present << tables.value(0).toString();
        QStringList clashing;
        for (const char *table : ServerTables) {
            if (present.contains(QString::fromLatin1(table)))
                clashing << QString::fromLatin1(table);
        }
        if (!clashing.isEmpty())
            throw SetupError(QStringLiteral("У базі даних «%1» на сервері %2 уже є таблиці %3; нічого не змінено.")
                                 .arg(target.database, serverPlace(target), clashing.join(QStringLiteral(", "))));
    }

    const QString tableOptions = QStringLiteral("ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=") + collation;
    QStringList created;
    try {
        if (!databaseExisted)
            server.runDirect(QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4 COLLATE %2;").arg(target.database, collation));
        for (std::size_t i = 0; i < std::size(ServerSchema); ++i) {
            server.run(QString::fromUtf8(ServerSchema[i]).arg(target.database, tableOptions));
            created.prepend(QString::fromLatin1(ServerTables[i]));
        }
        server.run(QString::fromLatin1(InsertServerStateSql).arg(target.database));
    } catch (const SetupError &error) {
        // Table definitions are not transactional on the server: take away what was made.
        try {
            if (!databaseExisted) {
                server.runDirect(QStringLiteral("DROP DATABASE IF EXISTS `%1`;").arg(target.database));
            } else {
                for (const QString &table : created)
                    server.run(QStringLiteral("DROP TABLE IF EXISTS `%1`.`%2`;").arg(target.database, table));
            }
        } catch (const SetupError &) {
            throw SetupError(QStringLiteral("Не вдалося створити базу даних «%1» на сервері %2: %3. "
                                            "Прибрати вже створене теж не вдалося; перевірте базу вручну.")
                                 .arg(target.database, serverPlace(target), error.text));
        }
        throw SetupError(QStringLiteral("Не вдалося створити базу даних «%1» на сервері %2: %3; нічого не змінено.")
                             .arg(target.database, serverPlace(target), error.text));
    }
}

void writeServerDataSource(const DataSourceConfig &target)
{
    checkServerDatabaseName(target.database);
    const QString file = DataSourceConfig::configFilePath();
    {
        const QSettings existing(file, QSettings::IniFormat);
        if (existing.childGroups().contains(target.name))
            throw SetupError(QStringLiteral("У файлі %1 уже є розділ [%2]; його не змінено. "
                                            "Щоб підключити це робоче місце до іншої бази, приберіть розділ вручну.")
                                 .arg(file, target.name));
    }
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        throw SetupError(QStringLiteral("Не вдалося створити теку %1.").arg(QFileInfo(file).absolutePath()));

    QSettings settings(file, QSettings::IniFormat);
    settings.beginGroup(target.name);
    settings.setValue(QStringLiteral("driver"), DataSourceConfig::driverName(DataSourceConfig::Driver::MariaDb));
    if (target.socket.isEmpty()) {
        settings.setValue(QStringLiteral("host"), target.host);
        settings.setValue(QStringLiteral("port"), target.port);
    } else {
        settings.setValue(QStringLiteral("socket"), target.socket);
    }
    settings.setValue(QStringLiteral("database"), target.database);
    settings.endGroup();
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw SetupError(QStringLiteral("Не вдалося записати файл %1.").arg(file));
}

} // namespace LibrarySetup
