#include "librarysetup.h"

#include "datasource/dbconnection.h"
#include "search/gramfill.h"
#include "search/searchindex.h"
#include "datasource/secret.h"
#include "datasource/sqlrun.h"
#include "engine/schema.h"
#include "search/searchschema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QUrl>
#include <QUuid>

namespace LibrarySetup {

namespace {

// The statement goes into a failure's message: the one who runs the setup can look into it.
void runAll(QSqlDatabase &db, const QStringList &statements)
{
    // The statements run in list order and the first failure throws, leaving the rest unrun.
    // Undoing the earlier ones is the caller's business, so callers that need all or nothing wrap
    // the call in SqlRun::inTransaction.
    for (const QString &sql : statements)
        SqlRun::runShowingSql(db, sql);
}

// Claims the path for a new file, or refuses when something is already there.
void claimNewFile(const QString &path)
{
    // Also looks for stray journals, which the NewOnly open below would not notice.
    refuseExisting(path);
    const QFileInfo info(path);
    // mkpath succeeds as well when the folder is already there, so this refuses only a folder that
    // cannot be made.
    if (!QDir().mkpath(info.absolutePath()))
        throw DbError(QStringLiteral("Не вдалося створити теку %1.").arg(info.absolutePath()));
    // Created readable by its owner only from the first moment, and never over a file
    // that appeared in the meantime.
    QFile file(path);
    // The file object closes on return and leaves an empty file behind. SQLite takes a file of
    // zero length for a new, empty database, so createEmbedded can open it as it is.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
        throw DbError(QStringLiteral("Не вдалося створити файл %1: %2").arg(path, file.errorString()));
}

} // namespace

void refuseExisting(const QString &path)
{
    // exists() follows links, so a link whose target is gone counts as missing; isSymLink catches
    // that case.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        throw DbError(QStringLiteral("Файл %1 уже існує; його не змінено. "
                                        "Щоб створити нову базу, вкажіть інший шлях або приберіть старий файл.")
                             .arg(path));
    // The engine would take a journal left by an earlier database of this name for the
    // new file's own and replay it into it.
    for (const char *suffix : {"-wal", "-journal"}) {
        // For lib.db this looks for lib.db-wal and lib.db-journal, the names that SQLite itself
        // gives its journals.
        const QString leftover = path + QLatin1String(suffix);
        if (QFileInfo::exists(leftover))
            throw DbError(QStringLiteral("Поруч лежить файл журналу %1, що залишився від іншої бази даних; нічого не змінено. "
                                            "Приберіть його, перш ніж створювати нову базу.")
                                 .arg(leftover));
    }
}

void checkPassword(const QByteArray &password)
{
    if (password.isEmpty())
        throw DbError(QStringLiteral("Пароль не може бути порожнім."));
    QString text = QString::fromUtf8(password);
    // Set up before the checks, so that leaving by an exception passes through the guard as well;
    // the same goes for the copy encoded again below.
    const Wipe::OnExit decoded(text);
    // fromUtf8 does not fail on bytes that are not UTF-8 but puts U+FFFD in their place, so only
    // the way back shows the loss: the single byte FF returns as EF BF BD and differs from the
    // input.
    QByteArray encodedAgain = text.toUtf8();
    const Wipe::OnExit encoded(encodedAgain);
    if (encodedAgain != password)
        throw DbError(QStringLiteral("Пароль має бути текстом у кодуванні UTF-8."));
    // size() counts UTF-16 units, not bytes: 31 Cyrillic letters take 62 bytes and still pass,
    // while a character outside the basic plane counts as two.
    if (text.size() > MaxPasswordLength)
        throw DbError(QStringLiteral("Пароль задовгий: вікно входу приймає не більше %1 символів.").arg(MaxPasswordLength));
}

QString onEmbeddedFile(const QString &databaseName, const QString &options,
                       const std::function<void(QSqlDatabase &)> &steps)
{
    // Qt replaces a connection when another is added under the same name, so each call takes a
    // random one and cannot disturb a connection in use elsewhere.
    const QString connection = QStringLiteral("setup-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Declared outside the block below, because the failure has to outlive the connection. It is
    // kept as text instead of being thrown on, so that closing and removing the connection follow
    // in either case.
    QString failure;
    {
        // This handle must be gone before removeDatabase, which otherwise finds the connection
        // still in use; the enclosing block ends its life in time.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(databaseName);
        db.setConnectOptions(options);
        try {
            // A file that cannot be opened takes the same way out as a failing step, so callers
            // have one kind of failure to deal with.
            if (!db.open())
                throw DbError(DbConnection::engineMessage(db.lastError()));
            steps(db);
        } catch (const DbError &error) {
            failure = error.message();
        } catch (const std::exception &error) {
            failure = QString::fromLocal8Bit(error.what());
        }
        // Reached after success and after both handlers. When the last connection to a WAL
        // database closes, SQLite normally moves the journal's contents into the main file and
        // deletes the journal.
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return failure;
}

void createEmbedded(const QString &path, const QString &user, const QByteArray &password, PasswordHash::Cost cost)
{
    // Checked before the path is claimed, so a refused password leaves neither a file nor a new
    // folder behind.
    checkPassword(password);
    claimNewFile(path);

    const QString failure = onEmbeddedFile(path, QString(), [&](QSqlDatabase &db) {
        // SQLite cannot switch to WAL inside a transaction, so this comes before inTransaction.
        // The mode is stored in the file and holds for later connections too.
        SqlRun::runShowingSql(db, QStringLiteral("PRAGMA journal_mode=WAL;"));
        // Tables, index and login are committed together. The tables come first, since the grams
        // index is built on them and filled from them.
        SqlRun::inTransaction(db, [&] {
            runAll(db, Schema::createLibrary(Schema::Engine::Embedded));
            createGramIndex(db);
            // The row gets what PasswordHash::make returns, not the password. The values are bound
            // by position, so their order must match the columns that insertRow lists for the
            // accounts table.
            SqlRun::runShowingSql(db, Schema::insertRow(Schema::accounts()), {user, QString::fromLatin1(PasswordHash::make(password, cost))});
        });
    });
    // onEmbeddedFile has closed its connection by now, so no handle of this function holds the
    // files that are removed here.
    if (!failure.isEmpty()) {
        // The file was ours from the start: take the half-made database away again.
        QFile::remove(path);
        // A -wal file left behind would make refuseExisting turn down the next attempt at the same
        // path.
        QFile::remove(path + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
        throw DbError(QStringLiteral("Не вдалося створити базу даних %1: %2").arg(path, failure));
    }
}

void createGramIndex(QSqlDatabase &db)
{
    if (!GramFill::install(db))
        throw DbError(QStringLiteral("Не вдалося підготувати заповнення індексу пошуку: рушій бази відмовив."));
    runAll(db, SearchSchema::createGramIndex());
    runAll(db, SearchSchema::fillGramIndex());
}

namespace {

// sqlite_master lists indexes, triggers and views as well, so the type is part of the condition.
// The name is compared with regard to case.
const char *const CountTablesSql = "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?;";

bool hasTable(QSqlDatabase &db, const char *name)
{
    return SqlRun::scalar(db, QString::fromLatin1(CountTablesSql), {QString::fromLatin1(name)}).toInt() > 0;
}

} // namespace

void addSearchIndex(const QString &path)
{
    if (!QFileInfo(path).isFile())
        throw DbError(QStringLiteral("Файл бази даних %1 не існує; нічого не змінено.").arg(path));
    // mode=rw: never create a file in place of a missing one.
    const QString failure = onEmbeddedFile(
        QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=rw"),
        QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"), [&](QSqlDatabase &db) {
            SqlRun::inTransaction(db, [&] {
                if (!hasTable(db, "books") || !hasTable(db, "user"))
                    throw DbError(QStringLiteral("у файлі немає таблиць books і user бази бібліотеки; нічого не змінено"));
                if (hasTable(db, SearchIndex::BooksGrams) || hasTable(db, SearchIndex::ReadersGrams)
                    || hasTable(db, SearchIndex::LoansGrams) || hasTable(db, SearchIndex::GramPositions))
                    throw DbError(QStringLiteral("пошуковий індекс у цій базі вже є; нічого не змінено"));
                createGramIndex(db);
                runAll(db, SearchSchema::dropTrigramIndex());
            });
        });
    if (!failure.isEmpty())
        throw DbError(QStringLiteral("Не вдалося додати пошуковий індекс до бази даних %1: %2").arg(path, failure));
}

} // namespace LibrarySetup

// The library's database on a MariaDB server.

namespace LibrarySetup {

namespace {

// Refused with "Unknown collation" by servers older than 10.10.
const char *const TryCollationSql = "SELECT 'а' COLLATE %1;";
// Here the database name is a bound value. In USE, DROP and the other statements where it is an
// identifier it cannot be bound and is pasted into the text, which is why checkServerDatabaseName
// runs before them.
const char *const CountDatabaseSql = "SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?;";
const char *const ListTablesSql = "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?;";

// The connection object is not given the password to keep: the driver has it for the
// moment of connecting only, and the client library's own copy is overwritten after.
bool openWithPassword(QSqlDatabase &db, const QString &user, const QByteArray &password)
{
    QString text = QString::fromUtf8(password);
    const Wipe::OnExit decoded(text);
    const bool opened = db.open(user, text);
    // Comes before the result is looked at, so it happens after a refused login too.
    Wipe::serverClientCopy(db);
    return opened;
}


// The server's grams index in database: made, filled from the rows there a range of keys at
// a time (each range its own transaction, small enough for a cluster's write set, and the
// desks' writes go on in between), then marked whole. A range's pieces are sorted before
// they go in; a larger range outgrows the server's sort buffer (measured on 200,000 books'
// runs of three: 31 s in ranges of 5,000 keys, 86 s in ranges of 20,000, 225 s of 100,000).
constexpr int FillRange = 5000;

void fillServerGrams(const QSqlDatabase &db, const QString &database)
{
    for (const SearchSchema::RangeFill &fill : SearchSchema::fillServerGramIndex()) {
        QSqlQuery keys = SqlRun::run(db, QStringLiteral("SELECT MIN(id), MAX(id) FROM `%1`.%2;").arg(database, fill.keyed->name));
        if (!keys.next() || keys.value(0).isNull())
            continue;
        const qlonglong last = keys.value(1).toLongLong();
        for (qlonglong first = keys.value(0).toLongLong(); first <= last; first += FillRange) {
            QVariantList range;
            for (int i = 0; i < fill.ranges; ++i)
                range << first << first + FillRange - 1;
            SqlRun::runShowingSql(db, fill.sql, range);
        }
    }
}

// Made and filled in database as the connection's own: the index's statements name none.
void makeServerGramIndex(const QSqlDatabase &db, const QString &database)
{
    SqlRun::runUnprepared(db, QStringLiteral("USE `%1`;").arg(database));
    for (const QString &statement : SearchSchema::createServerGramIndex())
        SqlRun::runUnprepared(db, statement);
    fillServerGrams(db, database);
    SqlRun::runUnprepared(db, SearchSchema::markServerGramIndexReady(database));
}

void dropServerGramIndex(const QSqlDatabase &db, const QString &database)
{
    for (const QString &statement : SearchSchema::dropServerGramIndex(database))
        SqlRun::runUnprepared(db, statement);
}

// A database that does not exist gives an empty list, not an error. Callers compare the names with
// regard to case.
QStringList tablesOf(const QSqlDatabase &db, const QString &database)
{
    QStringList present;
    QSqlQuery tables = SqlRun::run(db, QString::fromLatin1(ListTablesSql), {database});
    while (tables.next())
        present << tables.value(0).toString();
    return present;
}

// A database of that name may hold other tables, never one of the library's or of its
// search index.
void refuseLibraryTables(const QSqlDatabase &db, const DataSourceConfig &target)
{
    const QStringList present = tablesOf(db, target.database);
    QStringList clashing;
    for (const Schema::Table *table : Schema::libraryTables()) {
        if (present.contains(table->name))
            clashing << table->name;
    }
    for (const QString &table : SearchSchema::serverGramTables()) {
        if (present.contains(table))
            clashing << table;
    }
    if (!clashing.isEmpty())
        throw DbError(QStringLiteral("У базі даних «%1» на сервері %2 уже є таблиці %3; нічого не змінено.")
                             .arg(target.database, serverPlace(target), clashing.join(QStringLiteral(", "))));
}

} // namespace

// The server as messages name it: the socket path when there is one, otherwise for example
// db1:3306.
QString serverPlace(const DataSourceConfig &target)
{
    if (!target.socket.isEmpty())
        return target.socket;
    return QStringLiteral("%1:%2").arg(target.host).arg(target.port);
}

ServerConnection::ServerConnection(const DataSourceConfig &target, const QString &user, const QByteArray &password)
    : m_name(QStringLiteral("setup-server-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_name);
    SqlRun::setServerOptions(db, target);
    const bool opened = openWithPassword(db, user, password);
    // With ssl= asked for, a line that is not encrypted as asked is refused and closed.
    const QSqlError failure = SqlRun::openedLineError(db, target, db.hostName(), opened);
    if (failure.type() != QSqlError::NoError)
        throw DbError(QStringLiteral("Не вдалося увійти на сервер MariaDB %1 як %2: %3")
                          .arg(serverPlace(target), user, DbConnection::engineMessage(failure)));
    QSqlQuery(db).exec(QStringLiteral("SET NAMES utf8mb4;"));
}

ServerConnection::~ServerConnection()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

// The name is pasted between backticks into statements, so the pattern admits no backtick, dot or
// space. 64 characters is MariaDB's limit for a database name.
void checkServerDatabaseName(const QString &name)
{
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_]{1,64}$"));
    if (!allowed.match(name).hasMatch())
        throw DbError(QStringLiteral("Назва бази даних на сервері «%1» не підходить: дозволено від 1 до 64 латинських "
                                        "літер, цифр і знаків «_».")
                             .arg(name));
}

void createOnServer(const DataSourceConfig &target, const QString &user, const QByteArray &password, ServerIndex index)
{
    checkServerDatabaseName(target.database);
    ServerConnection server(target, user, password);
    const QSqlDatabase db = server.db();
    const QString collation = QString::fromLatin1(Schema::ServerCollation);
    try {
        // Tried on a bare SELECT before anything is created, which is why its failure can report
        // that nothing was changed. The statement is read as UTF-8, unlike its neighbours, because
        // it holds a Cyrillic letter.
        SqlRun::run(db, QString::fromUtf8(TryCollationSql).arg(collation));
    } catch (const DbError &error) {
        throw DbError(QStringLiteral("Сервер %1 не знає порівняння %2 (потрібен MariaDB 10.10 або новіший): %3; нічого не змінено.")
                             .arg(serverPlace(target), collation, error.message()));
    }

    // Remembered for the clean-up: a database made here is dropped whole, while one that was there
    // before loses only what this run added.
    const bool databaseExisted = SqlRun::scalar(db, QString::fromLatin1(CountDatabaseSql), {target.database}).toLongLong() > 0;
    if (databaseExisted)
        refuseLibraryTables(db, target);

    // Each table is put at the front once it is made, so the clean-up drops them in reverse order:
    // made as A, B, C, they go as C, B, A.
    QStringList created;
    bool indexStarted = false;
    try {
        if (!databaseExisted)
            SqlRun::runUnprepared(db, Schema::createServerDatabase(target.database));
        for (const Schema::Table *table : Schema::libraryTables()) {
            SqlRun::run(db, Schema::createTable(Schema::Engine::Server, *table, target.database));
            created.prepend(table->name);
        }
        SqlRun::run(db, Schema::insertFirstState(Schema::Engine::Server, target.database));
        if (index == ServerIndex::Now) {
            // Set before the call, because a failure half-way through has already left parts of
            // the index to take away.
            indexStarted = true;
            makeServerGramIndex(db, target.database);
        }
    } catch (const DbError &error) {
        // Table definitions are not transactional on the server: take away what was made.
        try {
            if (!databaseExisted) {
                SqlRun::runUnprepared(db, QStringLiteral("DROP DATABASE IF EXISTS `%1`;").arg(target.database));
            } else {
                // The index goes before the tables it was built on.
                if (indexStarted)
                    dropServerGramIndex(db, target.database);
                for (const QString &table : created)
                    SqlRun::run(db, QStringLiteral("DROP TABLE IF EXISTS `%1`.`%2`;").arg(target.database, table));
            }
        } catch (const DbError &) {
            // Reports the error that stopped the creation, not the one from the clean-up; a lost
            // connection, for instance, makes both fail.
            throw DbError(QStringLiteral("Не вдалося створити базу даних «%1» на сервері %2: %3. "
                                            "Прибрати вже створене теж не вдалося; перевірте базу вручну.")
                                 .arg(target.database, serverPlace(target), error.message()));
        }
        throw DbError(QStringLiteral("Не вдалося створити базу даних «%1» на сервері %2: %3; нічого не змінено.")
                             .arg(target.database, serverPlace(target), error.message()));
    }
}

namespace {

// The columns the index's triggers read, each table's key among them.
const char *const CountIndexedColumnsSql =
    "SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND ((TABLE_NAME = 'books' AND "
    "COLUMN_NAME IN ('id', 'kniga', 'name', 'avtor')) OR (TABLE_NAME = 'user' AND COLUMN_NAME IN ('id', 'klient', "
    "'name', 'sename')) OR (TABLE_NAME = 'inuse' AND COLUMN_NAME IN ('id', 'bookid', 'userid')));";
// Four columns of books, four of user and three of inuse. The count must be exactly this, so a
// column added to the query above has to be counted here too.
constexpr int IndexedColumns = 11;
// Text columns in a collation other than the index's own, which would compare the pieces
// otherwise than the searches' LIKE compares the texts.
const char *const OtherCollationsSql =
    "SELECT CONCAT(TABLE_NAME, '.', COLUMN_NAME, ' (', COLLATION_NAME, ')') FROM information_schema.COLUMNS "
    "WHERE TABLE_SCHEMA = ? AND TABLE_NAME IN ('books', 'user', 'inuse') AND COLLATION_NAME IS NOT NULL "
    "AND COLLATION_NAME <> ? ORDER BY TABLE_NAME, COLUMN_NAME;";

// Only a library's database whose tables the index can serve, and which has no index yet.
void refuseWhatTheIndexCannotServe(const QSqlDatabase &db, const DataSourceConfig &target)
{
    const QString where = QStringLiteral("«%1» на сервері %2").arg(target.database, serverPlace(target));
    // Looks for the mark only, so tables left by an unfinished fill do not stop a new run.
    if (tablesOf(db, target.database).contains(QLatin1String(SearchIndex::ServerGramsReady)))
        throw DbError(QStringLiteral("Пошуковий індекс у базі даних %1 уже є; нічого не змінено.").arg(where));
    // One missing column gives 10 and is refused; a database that does not exist gives 0 and ends
    // here as well.
    if (SqlRun::scalar(db, QString::fromLatin1(CountIndexedColumnsSql), {target.database}).toInt() != IndexedColumns)
        throw DbError(QStringLiteral("У базі даних %1 немає таблиць бібліотеки books, user і inuse з їхніми стовпцями; "
                                     "нічого не змінено.")
                          .arg(where));
    QStringList other;
    QSqlQuery columns =
        SqlRun::run(db, QString::fromLatin1(OtherCollationsSql), {target.database, QString::fromLatin1(Schema::ServerCollation)});
    while (columns.next())
        other << columns.value(0).toString();
    if (!other.isEmpty())
        throw DbError(QStringLiteral("Стовпці %1 у базі даних %2 мають інше порівняння, ніж %3, а пошуковий індекс порівнює "
                                     "лише так; нічого не змінено.")
                          .arg(other.join(QStringLiteral(", ")), where, QString::fromLatin1(Schema::ServerCollation)));
}

} // namespace

void addServerSearchIndex(const DataSourceConfig &target, const QString &user, const QByteArray &password)
{
    checkServerDatabaseName(target.database);
    ServerConnection server(target, user, password);
    const QSqlDatabase db = server.db();
    // Stands outside the try block on purpose: the handler drops the index by name, and a refusal
    // because a finished index exists must not lead there.
    refuseWhatTheIndexCannotServe(db, target);
    try {
        makeServerGramIndex(db, target.database);
    } catch (const DbError &error) {
        // Put together before the clean-up, so that both outcomes below report the error that came
        // first.
        const QString failed = QStringLiteral("Не вдалося додати пошуковий індекс до бази даних «%1» на сервері %2: %3")
                                   .arg(target.database, serverPlace(target), error.message());
        try {
            dropServerGramIndex(db, target.database);
        } catch (const DbError &) {
            throw DbError(failed + QStringLiteral(". Прибрати вже створене теж не вдалося; запустіть цю команду ще раз, "
                                                  "коли сервер буде доступний."));
        }
        throw DbError(failed + QStringLiteral("; нічого не змінено."));
    }
}

namespace {
// The keys a desk's login and line take from --user and --ssl: only those given, so that a
// section without them reads as before (root offered, no encryption).
void writeUserAndTls(QSettings &settings, const DataSourceConfig &target)
{
    if (!target.user.isEmpty())
        settings.setValue(QStringLiteral("user"), target.user);
    if (target.tls == DataSourceConfig::Tls::Off)
        return;
    settings.setValue(QStringLiteral("ssl"), DataSourceConfig::tlsName(target.tls));
    const std::pair<QString, QString> files[] = {{QStringLiteral("ssl_ca"), target.sslCa},
                                                 {QStringLiteral("ssl_cert"), target.sslCert},
                                                 {QStringLiteral("ssl_key"), target.sslKey}};
    for (const auto &file : files) {
        if (!file.second.isEmpty())
            settings.setValue(file.first, file.second);
    }
}
} // namespace

void writeServerDataSource(const DataSourceConfig &target)
{
    checkServerDatabaseName(target.database);
    const QString file = DataSourceConfig::configFilePath();
    {
        const QSettings existing(file, QSettings::IniFormat);
        if (existing.childGroups().contains(target.name))
            throw DbError(QStringLiteral("У файлі %1 уже є розділ [%2]; його не змінено. "
                                            "Щоб підключити це робоче місце до іншої бази, приберіть розділ вручну.")
                                 .arg(file, target.name));
    }
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        throw DbError(QStringLiteral("Не вдалося створити теку %1.").arg(QFileInfo(file).absolutePath()));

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
    writeUserAndTls(settings, target);
    settings.endGroup();
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw DbError(QStringLiteral("Не вдалося записати файл %1.").arg(file));
}

} // namespace LibrarySetup
