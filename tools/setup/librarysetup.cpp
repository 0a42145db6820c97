#include "librarysetup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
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
    const QFileInfo info(path);
    if (info.exists())
        throw SetupError(QStringLiteral("Файл %1 уже існує; його не змінено. "
                                        "Щоб створити нову базу, вкажіть інший шлях або приберіть старий файл.")
                             .arg(path));
    if (!QDir().mkpath(info.absolutePath()))
        throw SetupError(QStringLiteral("Не вдалося створити теку %1.").arg(info.absolutePath()));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw SetupError(QStringLiteral("Не вдалося створити файл %1: %2").arg(path, file.errorString()));
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace

void createEmbedded(const QString &path, const QString &user, const QByteArray &password, PasswordHash::Cost cost)
{
    if (password.isEmpty())
        throw SetupError(QStringLiteral("Пароль не може бути порожнім."));
    claimNewFile(path);

    const QString connection = QStringLiteral("setup-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        try {
            if (!db.open())
                throw SetupError(db.lastError().databaseText());
            run(db, QStringLiteral("PRAGMA journal_mode=WAL;"));
            if (!db.transaction())
                throw SetupError(db.lastError().databaseText());
            for (const char *statement : EmbeddedSchema)
                run(db, QString::fromUtf8(statement));
            run(db, QString::fromUtf8(InsertAccountSql), {user, QString::fromLatin1(PasswordHash::make(password, cost))});
            if (!db.commit())
                throw SetupError(db.lastError().databaseText());
        } catch (const SetupError &error) {
            failure = error.text;
        } catch (const std::exception &error) {
            failure = QString::fromLocal8Bit(error.what());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    if (!failure.isEmpty()) {
        // The file was ours from the start: take the half-made database away again.
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
        throw SetupError(QStringLiteral("Не вдалося створити базу даних %1: %2").arg(path, failure));
    }
}

} // namespace LibrarySetup
