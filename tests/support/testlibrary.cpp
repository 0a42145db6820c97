/*
 * Gives a test its library database on one of two engines, chosen by the environment when the
 * object is built. For the server the constructor makes a ServerLibrary, and db() and openWindow()
 * hand over to it while it exists; otherwise they work on an embedded SQLite file. Rows are
 * arranged through db(), a connection apart from the window's. holdTables() clones that connection
 * for a second thread, which locks the tables and reports back before the caller goes on.
 */
#include "testlibrary.h"

#include "app/unit1.h"
#include "datasource/datasourceconfig.h"
#include "engine/schema.h"
#include "search/searchschema.h"
#include "librarysetup.h"
#include "serverlibrary.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QUuid>

#include <chrono>
#include <cstdio>
#include <future>
#include <stdexcept>
#include <unistd.h>

const QString TestLibrary::Password = QStringLiteral("s3cret-пароль");

// Qt keeps connections in one registry for the whole process, so a fresh UUID keeps two libraries
// from sharing a name.
TestLibrary::TestLibrary(bool create)
    : m_connection(QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    if (!m_dir.isValid())
        throw std::runtime_error("no temporary folder");
    if (onServer()) {
        const PrivateServer server = PrivateServer::fromFixture();
        if (!server.isAvailable()) {
            // The whole run is skipped (ctest matches this line), not failed case by case.
            std::printf("SKIP: private MariaDB server is not available: %s\n", qPrintable(server.unavailableReason()));
            // _exit() flushes no stdio buffers, so without this the line could be lost when the
            // output is a pipe.
            std::fflush(stdout);
            ::_exit(0);
        }
        m_server = std::make_unique<ServerLibrary>(server);
        return;
    }
    // Set before the database is created or a window opened, so that both look for their folders
    // under m_dir.
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (m_dir.path() + QStringLiteral("/data")).toLocal8Bit());
    if (create)
        LibrarySetup::createEmbedded(databasePath(), QStringLiteral("root"), Password.toUtf8(), PasswordHash::Cost::Minimal);
}

bool TestLibrary::onServer()
{
    return qEnvironmentVariable("BIBLIO_TEST_ENGINE") == QLatin1String("mariadb");
}

TestLibrary::~TestLibrary()
{
    // The name is registered only if db() ran on the embedded file. The false keeps a closed
    // connection from being opened again just to close it. This runs before m_dir, a member,
    // deletes the folder.
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

QString TestLibrary::databasePath() const
{
    return DataSourceConfig::defaultEmbeddedPath();
}

QSqlDatabase TestLibrary::db()
{
    if (m_server)
        return m_server->db();
    // Opened at the first call, so a test of a missing database can be built without touching the
    // file.
    if (!QSqlDatabase::contains(m_connection)) {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        d.setDatabaseName(databasePath());
        // Waits up to five seconds for a lock held by another connection, such as the window's,
        // before a statement fails as busy.
        d.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!d.open())
            throw std::runtime_error(d.lastError().text().toStdString());
    }
    return QSqlDatabase::database(m_connection);
}

DbConnection::LoginPrompt TestLibrary::loginAs(const QString &user, const QString &password)
{
    // Captures copies, since the prompt outlives this call, and answers with the same credentials
    // however often it is asked.
    return [user, password](const QString &, const QString &) { return std::optional<Credentials>({user, password}); };
}

std::unique_ptr<TForm1> TestLibrary::openWindow()
{
    if (m_server)
        return m_server->openWindow();
    auto form = std::make_unique<TForm1>(loginAs(QStringLiteral("root"), Password));
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        throw std::runtime_error("the window was not exposed");
    return form;
}

std::unique_ptr<TForm1> TestLibrary::openActiveWindow()
{
    auto form = openWindow();
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form.get()))
        throw std::runtime_error("the window did not become active");
    return form;
}

void TestLibrary::dropUniqueIdentifierIndexes()
{
    if (m_server)
        return m_server->dropUniqueIdentifierIndexes();
    exec(QStringLiteral("DROP INDEX user_klient"));
    exec(QStringLiteral("DROP INDEX books_kniga"));
}

// The file as one made before the grams index: with the trigram index in its place, or with
// no search index at all.
void TestLibrary::useOlderSearchIndex(OlderIndex index)
{
    // The grams index is dropped in both cases; None stops there, while Trigram then creates the
    // older index and fills it from the rows already stored.
    QStringList statements = SearchSchema::dropGramIndex();
    if (index == OlderIndex::Trigram)
        statements << SearchSchema::createTrigramIndex() << SearchSchema::rebuildTrigramIndex();
    for (const QString &statement : statements)
        exec(statement);
}

// A trigger that makes every such statement on the table fail with the given message.
void TestLibrary::refuseWrites(const QString &table, const QString &operation, const QString &message)
{
    if (m_server)
        return m_server->refuseWrites(table, operation, message);
    // For books and DELETE the trigger is refuse_books_DELETE, so each pair of table and operation
    // can be refused once. ABORT undoes the failing statement but leaves an open transaction open.
    exec(QStringLiteral("CREATE TRIGGER refuse_%1_%2 BEFORE %2 ON %1 BEGIN SELECT RAISE(ABORT, '%3'); END")
             .arg(table, operation, message));
}

void TestLibrary::useRollbackJournal()
{
    if (!m_server)
        exec(QStringLiteral("PRAGMA journal_mode=delete;"));
}

// The engine's own way of keeping readers out: LOCK TABLES ... WRITE on the server; on the
// embedded file an exclusive transaction of the rollback journal.
HeldTables TestLibrary::holdTables(int holdMs)
{
    // The UPDATE sets sid to itself, so the hold leaves the data as it was.
    const QStringList take = m_server
        ? QStringList{QStringLiteral("LOCK TABLES user WRITE, books WRITE, inuse WRITE, vars WRITE;")}
        : QStringList{QStringLiteral("BEGIN EXCLUSIVE;"), QStringLiteral("UPDATE vars SET sid = sid;")};
    const QString letGo = m_server ? QStringLiteral("UNLOCK TABLES;") : QStringLiteral("COMMIT;");
    // Only the name goes to the thread: a QSqlDatabase may be used only in the thread that made
    // it, and db() makes sure the connection exists to be cloned.
    const QString original = db().connectionName();
    std::promise<QString> held;
    std::future<QString> taken = held.get_future();
    std::thread holder([original, take, letGo, holdMs, held = std::move(held)]() mutable {
        const QString name = QStringLiteral("holder-%1").arg(reinterpret_cast<quintptr>(&held));
        {
            // The inner block ends the query and this handle before removeDatabase(), which needs
            // the connection to be out of use.
            QSqlDatabase other = QSqlDatabase::cloneDatabase(original, name);
            QString failure;
            if (!other.open())
                failure = other.lastError().text();
            QSqlQuery query(other);
            for (const QString &statement : take) {
                if (failure.isEmpty() && !query.exec(statement))
                    failure = query.lastError().text();
            }
            // Reported before the sleep: an empty text means the tables are held, and the caller,
            // waiting in get(), goes on from here while the hold time runs.
            held.set_value(failure);
            if (failure.isEmpty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
                query.exec(letGo);
            }
        }
        QSqlDatabase::removeDatabase(name);
    });
    const QString failure = taken.get();
    if (!failure.isEmpty()) {
        // Destroying a thread that is still joinable ends the program, so it is joined before the
        // throw.
        holder.join();
        throw std::runtime_error(("could not hold the tables: " + failure).toStdString());
    }
    // The result must be kept for as long as the hold is wanted: a discarded one waits out the
    // whole hold at once in its destructor.
    return HeldTables(std::move(holder));
}
