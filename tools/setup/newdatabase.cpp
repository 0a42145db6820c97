#include "newdatabase.h"

#include "engine/dberror.h"
#include "datasource/secret.h"
#include "search/searchschema.h"
#include "datasource/sqlrun.h"
#include "datasource/unfinishedlibrary.h"
#include "librarysetup.h"
#include "partfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QThread>

namespace Migration {

namespace {

using LibraryCopy::Library;

// The new file's page cache while it is built: the search index is filled in one go.
constexpr int CacheKiB = 512 * 1024;

// See UnfinishedLibrary: made before the library's tables, dropped as the last step.
QString markerTable()
{
    return QString::fromLatin1(UnfinishedLibrary::MarkerTable);
}

// An embedded file, written as a part file beside its name and given the name once whole
// and checked: a run that fails or is killed never leaves a half-made library under it.
class NewFile : public NewDatabase
{
public:
    explicit NewFile(const QString &path)
        : m_part(path, PartFiles::newRunNumber())
        , m_file(m_part.path(), LibraryCopy::EmbeddedFile::Mode::NewFile)
    {
        // Nothing reads the part file before it is whole, and a failure throws it away:
        // no journal, and the disk is waited for once, at the end (PartFile::finish).
        m_file.run(QStringLiteral("PRAGMA journal_mode=OFF;"));
        m_file.run(QStringLiteral("PRAGMA synchronous=OFF;"));
        m_file.run(QStringLiteral("PRAGMA cache_size=-%1;").arg(CacheKiB));
        m_file.begin();
        // Should the part file ever be given the name by hand, the desk still refuses it.
        m_file.run(QStringLiteral("CREATE TABLE %1 (id INTEGER PRIMARY KEY);").arg(markerTable()));
        // The tables and indexes as init makes them; the search index follows the rows.
        for (const QString &sql : Schema::createLibrary(Schema::Engine::Embedded))
            m_file.run(sql);
        m_file.run(QStringLiteral("DELETE FROM %1;").arg(Schema::state().name)); // the source's state comes instead
    }

    Library &library() override { return m_file; }

    // The same function that init runs on a new file; filled from all rows at once it
    // holds what init's triggers would have put in row by row, at a fraction of the time.
    void afterRows() override { LibrarySetup::createGramIndex(m_file.db()); }

    void finish() override
    {
        m_file.run(QStringLiteral("DROP TABLE %1;").arg(markerTable()));
        m_file.commit();
        m_file.run(QStringLiteral("PRAGMA journal_mode=WAL;")); // as init leaves a new file
        m_file.close();
        m_part.finish();
    }

    QString abandon() override
    {
        m_file.close();
        return QString(); // the part file goes with m_part
    }

private:
    PartFiles::PartFile m_part;
    LibraryCopy::EmbeddedFile m_file;
};

QString quotedName(const QString &name)
{
    return QLatin1Char('`') + QString(name).replace(QLatin1Char('`'), QStringLiteral("``")) + QLatin1Char('`');
}

// A database on a server, made by init's code (LibrarySetup::createOnServer). Table
// definitions commit at once on the server, so the library is made under the marker of an
// unfinished one (UnfinishedLibrary): made before its first table and dropped as the very
// last step, after the rows and the search index. A run killed at any moment thus leaves a
// library that the desk refuses and that the next run replaces. The rows go in one
// transaction after the tables; a failure rolls them back and drops what was made, the
// marker last: the whole database when it was not there before, otherwise the tables that
// were not.
class NewServerDatabase : public NewDatabase
{
public:
    NewServerDatabase(const DataSourceConfig &target, const QString &user, const QByteArray &password)
        : m_target(target)
    {
        LibrarySetup::checkServerDatabaseName(target.database); // the name is written into statements
        DataSourceConfig server = target;
        server.database.clear();
        m_server = std::make_unique<LibraryCopy::ServerDatabase>(server, user, password);
        m_databaseExisted = SqlRun::scalar(m_server->db(),
                                           QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?;"),
                                           {target.database})
                                .toLongLong()
            > 0;
        if (m_databaseExisted)
            takeAwayUnfinishedOrRefuse();
        m_tablesBefore = tablesNow();
        m_tablesBefore.removeAll(markerTable());
        m_made = true;
        try {
            makeUnderMarker(user, password);
        } catch (const DbError &error) {
            const QString left = abandon();
            if (!left.isEmpty())
                throw DbError(QStringLiteral("%1 Прибрати вже створене не вдалося (%2); перевірте базу вручну.")
                                  .arg(error.message(), left));
            throw;
        }
    }

    Library &library() override { return *m_database; }

    // The search index is filled from the committed rows, as "index" fills it; should that
    // fail, the database goes as on any failure. The marker goes last: from then on the
    // library is whole, on every node of a cluster (each applies the rows before the drop).
    void finish() override
    {
        m_database->commit();
        QString password = m_password.toString();
        QByteArray passwordBytes = password.toUtf8();
        Wipe::overwrite(password);
        const Wipe::OnExit<QByteArray> passwordCopy(passwordBytes);
        LibrarySetup::addServerSearchIndex(m_target, m_user, passwordBytes);
        SqlRun::runUnprepared(m_server->db(), QStringLiteral("DROP TABLE %1;").arg(qualified(markerTable())));
        m_password.clear();
        m_made = false;
    }

    QString abandon() override
    {
        if (!m_made)
            return QString();
        if (m_database)
            m_database->rollback();
        m_database.reset();
        try {
            for (const QString &table : tablesNow()) {
                if (!m_tablesBefore.contains(table) && table != markerTable())
                    SqlRun::runUnprepared(m_server->db(), QStringLiteral("DROP TABLE IF EXISTS %1;").arg(qualified(table)));
            }
            SqlRun::runUnprepared(m_server->db(), QStringLiteral("DROP TABLE IF EXISTS %1;").arg(qualified(markerTable())));
            if (!m_databaseExisted)
                SqlRun::runUnprepared(m_server->db(), QStringLiteral("DROP DATABASE IF EXISTS %1;").arg(quotedName(m_target.database)));
        } catch (const DbError &error) {
            return error.message();
        }
        m_made = false;
        return QString();
    }

private:
    QString qualified(const QString &table) const { return quotedName(m_target.database) + QLatin1Char('.') + quotedName(table); }
    QString place() const
    {
        const QString server = m_target.socket.isEmpty() ? QStringLiteral("%1:%2").arg(m_target.host).arg(m_target.port) : m_target.socket;
        return QStringLiteral("«%1» на сервері %2").arg(m_target.database, server);
    }

    void makeUnderMarker(const QString &user, const QByteArray &password)
    {
        try {
            if (!m_databaseExisted)
                SqlRun::runUnprepared(m_server->db(), Schema::createServerDatabase(m_target.database));
            markUnfinished();
        } catch (const DbError &error) {
            throw DbError(QStringLiteral("Не вдалося створити базу даних %1: %2; нічого не змінено.").arg(place(), error.message()));
        }
        // Refuses, changing nothing, a database that holds any library table.
        LibrarySetup::createOnServer(m_target, user, password, LibrarySetup::ServerIndex::Later);
        m_user = user;
        m_password.assign(QString::fromUtf8(password));
        m_database = std::make_unique<LibraryCopy::ServerDatabase>(m_target, user, password);
        m_database->begin();
        m_database->run(QStringLiteral("DELETE FROM %1;").arg(Schema::state().name)); // the source's state comes instead
    }

    // The marker names this run: the server it runs on and its connection there, which
    // lives as long as the run and goes when the run is killed.
    void markUnfinished()
    {
        SqlRun::runUnprepared(m_server->db(),
                              QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id INT NOT NULL PRIMARY KEY, node VARCHAR(255) NOT NULL, "
                                             "connection BIGINT UNSIGNED NOT NULL, started DATETIME NOT NULL) ENGINE=InnoDB;")
                                  .arg(qualified(markerTable())));
        SqlRun::runUnprepared(m_server->db(), QStringLiteral("REPLACE INTO %1 (id, node, connection, started) "
                                                             "SELECT 1, CONCAT(@@hostname, ':', @@port), CONNECTION_ID(), NOW();")
                                                  .arg(qualified(markerTable())));
    }

    // A database with library tables and no marker holds a library, perhaps in use: refused,
    // changing nothing, and checked before the marker is made, so that no run ever marks a
    // whole library. With the marker they are what a killed run left: taken away, the
    // marker kept (now this run's) until the new library is whole.
    void takeAwayUnfinishedOrRefuse()
    {
        const QStringList present = tablesNow();
        if (!present.contains(markerTable())) {
            QStringList clashing;
            for (const Schema::Table *table : Schema::libraryTables())
                if (present.contains(table->name))
                    clashing << table->name;
            for (const QString &table : SearchSchema::serverGramTables())
                if (present.contains(table))
                    clashing << table;
            if (!clashing.isEmpty())
                throw DbError(QStringLiteral("У базі даних %1 уже є таблиці %2; нічого не змінено.")
                                  .arg(place(), clashing.join(QStringLiteral(", "))));
            return;
        }
        refuseWhileItsRunLives();
        // Should anything still hold the tables, the drops wait this long, not for a day.
        SqlRun::runUnprepared(m_server->db(), QStringLiteral("SET SESSION lock_wait_timeout = %1;").arg(DropWaitSeconds));
        markUnfinished();
        for (const QString &statement : SearchSchema::dropServerGramIndex(m_target.database))
            SqlRun::runUnprepared(m_server->db(), statement);
        for (const Schema::Table *table : Schema::libraryTables())
            SqlRun::runUnprepared(m_server->db(), QStringLiteral("DROP TABLE IF EXISTS %1;").arg(qualified(table->name)));
        m_replacedUnfinished = true;
    }

    // The marker's run is alive while its connection is listed on the server it names. A
    // connection cut off by a kill may still be listed for a moment. A run on another node of
    // a cluster cannot be seen from here; the marker is then taken for a dead run's.
    void refuseWhileItsRunLives()
    {
        const QString alive = QStringLiteral("SELECT COUNT(*) FROM %1 m JOIN information_schema.PROCESSLIST p ON p.ID = m.connection "
                                             "WHERE m.node = CONCAT(@@hostname, ':', @@port);")
                                  .arg(qualified(markerTable()));
        for (int look = 0; look < ListedAfterKillLooks; ++look) {
            if (SqlRun::scalar(m_server->db(), alive).toLongLong() == 0)
                return;
            QThread::msleep(ListedAfterKillPauseMs);
        }
        throw DbError(QStringLiteral("До бази даних %1 зараз переносить бібліотеку інша запущена biblioteka-setup migrate; "
                                     "нічого не змінено. Дочекайтеся її завершення.")
                          .arg(place()));
    }

    QStringList tablesNow()
    {
        QStringList names;
        QSqlQuery tables = SqlRun::run(
            m_server->db(), QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?;"),
            {m_target.database});
        while (tables.next())
            names << tables.value(0).toString();
        return names;
    }

    static constexpr int DropWaitSeconds = 30;
    static constexpr int ListedAfterKillLooks = 20;
    static constexpr unsigned long ListedAfterKillPauseMs = 100;

    DataSourceConfig m_target;
    std::unique_ptr<LibraryCopy::ServerDatabase> m_server; // no database: for making and dropping
    std::unique_ptr<LibraryCopy::ServerDatabase> m_database;
    bool m_databaseExisted = false;
    QStringList m_tablesBefore; // besides the marker
    bool m_made = false;
    QString m_user;
    Secret m_password; // for filling the search index at the end
};

} // namespace

std::unique_ptr<NewDatabase> NewDatabase::make(const DataSourceConfig &target, const QString &user, const QByteArray &password)
{
    if (target.driver == DataSourceConfig::Driver::MariaDb)
        return std::make_unique<NewServerDatabase>(target, user, password);
    if (!QDir().mkpath(QFileInfo(target.path).absolutePath()))
        throw DbError(QStringLiteral("Не вдалося створити теку %1.").arg(QFileInfo(target.path).absolutePath()));
    return std::make_unique<NewFile>(target.path);
}


} // namespace Migration
