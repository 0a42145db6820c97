#include "newdatabase.h"

#include "datasource/dberror.h"
#include "datasource/secret.h"
#include "datasource/sqlrun.h"
#include "librarysetup.h"
#include "partfiles.h"

#include <QDir>
#include <QFileInfo>

namespace Migration {

namespace {

using LibraryCopy::Library;

// The new file's page cache while it is built: the search index is filled in one go.
constexpr int CacheKiB = 512 * 1024;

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
// definitions commit at once on the server, so the rows go in one transaction after them,
// and a failure rolls the rows back and drops what was made: the whole database when it
// was not there before, otherwise the tables that were not.
class NewServerDatabase : public NewDatabase
{
public:
    NewServerDatabase(const DataSourceConfig &target, const QString &user, const QByteArray &password)
        : m_target(target)
    {
        DataSourceConfig server = target;
        server.database.clear();
        m_server = std::make_unique<LibraryCopy::ServerDatabase>(server, user, password);
        m_databaseExisted = SqlRun::scalar(m_server->db(),
                                           QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?;"),
                                           {target.database})
                                .toLongLong()
            > 0;
        m_tablesBefore = tablesNow();
        // Refuses, changing nothing, a database that holds any library table.
        LibrarySetup::createOnServer(target, user, password, LibrarySetup::ServerIndex::Later);
        m_made = true;
        m_user = user;
        m_password.assign(QString::fromUtf8(password));
        m_database = std::make_unique<LibraryCopy::ServerDatabase>(target, user, password);
        m_database->begin();
        m_database->run(QStringLiteral("DELETE FROM %1;").arg(Schema::state().name)); // the source's state comes instead
    }

    Library &library() override { return *m_database; }

    // The search index is filled from the committed rows, as "index" fills it; should that
    // fail, the database goes as on any failure.
    void finish() override
    {
        m_database->commit();
        QString password = m_password.toString();
        QByteArray passwordBytes = password.toUtf8();
        Wipe::overwrite(password);
        const Wipe::OnExit<QByteArray> passwordCopy(passwordBytes);
        LibrarySetup::addServerSearchIndex(m_target, m_user, passwordBytes);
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
            if (!m_databaseExisted) {
                SqlRun::runUnprepared(m_server->db(), QStringLiteral("DROP DATABASE IF EXISTS %1;").arg(quotedName(m_target.database)));
            } else {
                for (const QString &table : tablesNow()) {
                    if (!m_tablesBefore.contains(table))
                        SqlRun::runUnprepared(m_server->db(), QStringLiteral("DROP TABLE IF EXISTS %1.%2;")
                                                                  .arg(quotedName(m_target.database), quotedName(table)));
                }
            }
        } catch (const DbError &error) {
            return error.message();
        }
        m_made = false;
        return QString();
    }

private:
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

    DataSourceConfig m_target;
    std::unique_ptr<LibraryCopy::ServerDatabase> m_server; // no database: for dropping
    std::unique_ptr<LibraryCopy::ServerDatabase> m_database;
    bool m_databaseExisted = false;
    QStringList m_tablesBefore;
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
