/*
 * Gives tests a MariaDB server and a throwaway database on it. PrivateServer learns where the
 * server is from server.env in a folder, has a script start, restart or stop it, and signals its
 * process directly; a server that cannot be used is kept as a reason in the object, to be checked
 * before use. ServerLibrary makes a randomly named database there, holds one root connection for
 * arranging and checking rows, writes the data source settings, and drops the database at its end.
 * The free functions work on the search index tables and run the command-line client.
 */
#include "serverlibrary.h"

#include "app/unit1.h"
#include "datasource/datasourceconfig.h"
#include "datasource/sqlrun.h"
#include "search/searchindex.h"
#include "engine/schema.h"
#include "search/searchschema.h"
#include "librarysetup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <signal.h>

#include <limits>
#include <stdexcept>

namespace {

constexpr int ScriptMilliseconds = 120000;
// So kill() waits about five seconds for the process to go.
constexpr int GoneTries = 200; // x 25 ms

[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

// A killed server's main thread turns zombie first; its other threads may still be exiting
// and holding its listening sockets (a client then connects and is reset mid-handshake).
// It is gone when only that zombie is left.
bool processAlive(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromLatin1(status.readAll());
    static const QRegularExpression state(QStringLiteral("^State:\\s*([A-Z])"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = state.match(text);
    // Any state but Z counts as alive, and so does a status without a State line: in doubt the
    // caller goes on waiting.
    if (!m.hasMatch() || m.captured(1) != QLatin1String("Z"))
        return true;
    const QDir threads(QStringLiteral("/proc/%1/task").arg(pid));
    // The folder has one entry per thread: the zombie alone gives 1 and counts as gone, the zombie
    // and two exiting threads give 3 and count as alive. A folder that has vanished meanwhile
    // gives 0, gone too.
    return threads.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() > 1;
}

} // namespace

// Does not throw when there is no server: the returned object carries the reason.
PrivateServer PrivateServer::fromFixture()
{
    PrivateServer server;
    const QString folder = qEnvironmentVariable("BIBLIO_MARIADB_DIR");
    if (folder.isEmpty()) {
        server.m_unavailable = QStringLiteral("BIBLIO_MARIADB_DIR is not set; run the server tests through ctest, "
                                              "which starts the server first");
        return server;
    }
    server.read(folder);
    return server;
}

// Starts another server in folder with the script that the fixture's server.env names; the
// destructor of the returned object stops it. Without a fixture or a script the object only
// carries the reason.
std::unique_ptr<PrivateServer> PrivateServer::startOwn(const QString &folder, const QString &certificates)
{
    const PrivateServer fixture = fromFixture();
    if (fixture.m_script.isEmpty()) {
        auto none = std::make_unique<PrivateServer>();
        none->m_unavailable = fixture.isAvailable() ? QStringLiteral("the fixture names no start script")
                                                    : fixture.unavailableReason();
        return none;
    }
    QProcess script;
    if (!certificates.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Set for this child process alone, so servers started later do not inherit it from the
        // test.
        environment.insert(QStringLiteral("BIBLIO_MARIADB_TLS"), certificates);
        script.setProcessEnvironment(environment);
    }
    script.start(QStringLiteral("bash"), {fixture.m_script, QStringLiteral("start"), folder});
    if (!script.waitForFinished(ScriptMilliseconds)) {
        script.kill();
        script.waitForFinished(5000);
        fail(QStringLiteral("server.sh start did not finish"));
    }
    auto server = std::make_unique<PrivateServer>();
    // Read before the exit code is judged, as a failing script may have left its reason in the
    // file: exit code 1 with MARIADB_UNAVAILABLE gives an unavailable server, exit code 1 with a
    // complete server.env throws.
    server->read(folder);
    if (script.exitCode() != 0 && server->isAvailable())
        fail(QStringLiteral("server.sh start failed: ") + QString::fromUtf8(script.readAllStandardError()));
    server->m_own = server->isAvailable();
    return server;
}

// A copy describes the same server but does not take over m_own: the server is stopped once, by
// the object startOwn() returned, and copies are of use only while that one lives.
PrivateServer::PrivateServer(const PrivateServer &other)
    : m_folder(other.m_folder)
    , m_script(other.m_script)
    , m_socket(other.m_socket)
    , m_password(other.m_password)
    , m_pidFile(other.m_pidFile)
    , m_unavailable(other.m_unavailable)
    , m_port(other.m_port)
{
}

PrivateServer &PrivateServer::operator=(const PrivateServer &other)
{
    if (this != &other) {
        m_folder = other.m_folder;
        m_script = other.m_script;
        m_socket = other.m_socket;
        m_password = other.m_password;
        m_pidFile = other.m_pidFile;
        m_unavailable = other.m_unavailable;
        m_port = other.m_port;
        m_own = false;
    }
    return *this;
}

PrivateServer::~PrivateServer()
{
    // A frozen server could not act on the stop, so it is thawed first. Failures become a warning,
    // since an exception leaving a destructor ends the program.
    if (m_own) {
        try {
            thaw();
            runScript(QStringLiteral("stop"));
        } catch (const std::exception &error) {
            qWarning("%s", error.what());
        }
    }
}

void PrivateServer::read(const QString &folder)
{
    m_folder = folder;
    QFile file(folder + QStringLiteral("/server.env"));
    if (!file.open(QIODevice::ReadOnly)) {
        m_unavailable = QStringLiteral("%1 is missing; the fixture that starts the server did not run").arg(file.fileName());
        return;
    }
    QMap<QString, QString> values;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const int eq = line.indexOf(QLatin1Char('='));
        // Splits at the first "=", so a value may hold more of them: A=b=c gives A and b=c. Lines
        // without a key are skipped.
        if (eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1));
    }
    if (values.contains(QStringLiteral("MARIADB_UNAVAILABLE"))) {
        m_unavailable = values.value(QStringLiteral("MARIADB_UNAVAILABLE"));
        return;
    }
    m_socket = values.value(QStringLiteral("MARIADB_SOCKET"));
    m_port = values.value(QStringLiteral("MARIADB_PORT")).toInt();
    m_password = values.value(QStringLiteral("MARIADB_PASSWORD"));
    m_pidFile = values.value(QStringLiteral("MARIADB_PID_FILE"));
    m_script = values.value(QStringLiteral("MARIADB_SCRIPT"));
    // toInt() gives 0 for a missing or malformed port, so both end here. A missing script is no
    // failure yet; startOwn() checks for it.
    if (m_socket.isEmpty() || m_port == 0 || m_pidFile.isEmpty())
        m_unavailable = QStringLiteral("%1 names no socket, port or pid file").arg(file.fileName());
}

void PrivateServer::runScript(const QString &command) const
{
    QProcess script;
    script.start(QStringLiteral("bash"), {m_script, command, m_folder});
    // Also false when bash could not be started at all, which is then reported as not finished.
    if (!script.waitForFinished(ScriptMilliseconds)) {
        script.kill();
        script.waitForFinished(5000);
        fail(QStringLiteral("server.sh %1 did not finish").arg(command));
    }
    if (script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0)
        fail(QStringLiteral("server.sh %1 failed: %2").arg(command, QString::fromUtf8(script.readAllStandardError())));
}

// Gives 0 whenever there is no live process to signal: no pid file, no positive number in it, or a
// process already gone. Callers must not pass that 0 on, since ::kill() takes 0 and negative
// numbers as process groups.
qint64 PrivateServer::pid() const
{
    QFile file(m_pidFile);
    if (m_pidFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return 0;
    const qint64 pid = file.readAll().trimmed().toLongLong();
    return pid > 0 && processAlive(pid) ? pid : 0;
}

// Returns only once the process is gone, so its sockets are free for a restart() and a client is
// not reset halfway. SIGKILL also ends a server that freeze() has stopped; no thaw() is needed
// before.
void PrivateServer::kill()
{
    const qint64 server = pid();
    if (server == 0)
        fail(QStringLiteral("no server to kill"));
    ::kill(static_cast<pid_t>(server), SIGKILL);
    for (int i = 0; i < GoneTries && processAlive(server); ++i)
        QThread::msleep(25);
    if (processAlive(server))
        fail(QStringLiteral("the server outlived SIGKILL"));
}

void PrivateServer::restart()
{
    runScript(QStringLiteral("restart"));
}

// SIGSTOP halts the process while the kernel keeps its sockets open, so clients meet a server that
// does not answer, not a lost connection. Without a live server nothing happens.
void PrivateServer::freeze()
{
    if (const qint64 server = pid())
        ::kill(static_cast<pid_t>(server), SIGSTOP);
}

// SIGCONT changes nothing for a server that is running, so the destructor can call this in every
// case.
void PrivateServer::thaw()
{
    if (const qint64 server = pid())
        ::kill(static_cast<pid_t>(server), SIGCONT);
}

// Random names keep tests that share the server apart. Id128 gives 32 hex digits without dashes,
// so the database name has 34 characters, within MariaDB's limit of 64.
ServerLibrary::ServerLibrary(const PrivateServer &server, Schema schema, Route route)
    : m_server(server)
    , m_database(QStringLiteral("t_") + QUuid::createUuid().toString(QUuid::Id128))
    , m_connection(QStringLiteral("test-server-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    if (!m_server.isAvailable())
        fail(QStringLiteral("no private server: ") + m_server.unavailableReason());
    if (!m_dir.isValid())
        fail(QStringLiteral("no temporary folder"));
    // Set before writeDataSource() asks for the config path: Qt's standard paths follow these
    // variables on Linux. They hold for the whole process, not just for this object.
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (m_dir.path() + QStringLiteral("/data")).toLocal8Bit());

    if (schema == Schema::Library) {
        LibrarySetup::createOnServer(m_server.dataSource(m_database), QStringLiteral("root"), m_server.password().toUtf8());
    } else {
        // The database does not exist yet, so this connection names none; the openConnection()
        // below replaces it. The leading :: in the next line reaches the namespace, which the
        // class's own Schema hides here.
        openConnection(QString());
        exec(::Schema::createServerDatabase(m_database));
    }
    openConnection(m_database);
    writeDataSource(route);
}

ServerLibrary::~ServerLibrary()
{
    if (QSqlDatabase::contains(m_connection)) {
        {
            // The inner block ends d before removeDatabase(), which needs every handle to the
            // connection gone. QSqlQuery is used directly because its exec() returns false on
            // failure where runShowingSql() throws: a server the test has killed must not make
            // this destructor throw.
            QSqlDatabase d = QSqlDatabase::database(m_connection, false);
            if (d.isOpen())
                QSqlQuery(d).exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(m_database));
            d.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
    }
}

// Replaces the connection of this name if there is one. Queries and handles taken from db() must
// be gone by then, as they lose their driver with it.
void ServerLibrary::openConnection(const QString &database)
{
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
    QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_connection);
    d.setUserName(QStringLiteral("root"));
    d.setPassword(m_server.password());
    d.setDatabaseName(database);
    DataSourceConfig place;
    place.socket = m_server.socket();
    // Must come before open(), since connection options take effect only on opening. This
    // connection uses the socket whatever the Route, which shapes only the written settings.
    SqlRun::setServerOptions(d, place);
    if (!d.open())
        fail(QStringLiteral("test connection: ") + d.lastError().text());
    SqlRun::runShowingSql(d, QStringLiteral("SET NAMES utf8mb4"));
}

DataSourceConfig PrivateServer::dataSource(const QString &database) const
{
    DataSourceConfig config;
    config.name = QStringLiteral("LibraryDB");
    config.driver = DataSourceConfig::Driver::MariaDb;
    config.socket = m_socket;
    config.database = database;
    return config;
}

QSqlDatabase ServerLibrary::db()
{
    // With false Qt does not reopen a closed connection behind the test's back; reconnect() does
    // that openly.
    return QSqlDatabase::database(m_connection, false);
}

void ServerLibrary::reconnect()
{
    openConnection(m_database);
}

void ServerLibrary::writeDataSource(Route route, const QVariantMap &extra)
{
    const QString file = DataSourceConfig::configFilePath();
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSettings settings(file, QSettings::IniFormat);
    // Drops what an earlier call wrote; otherwise a host and port would stay beside a new socket.
    settings.remove(QStringLiteral("LibraryDB"));
    settings.beginGroup(QStringLiteral("LibraryDB"));
    settings.setValue(QStringLiteral("driver"), QStringLiteral("mariadb"));
    if (route == Route::Socket) {
        settings.setValue(QStringLiteral("socket"), m_server.socket());
    } else {
        settings.setValue(QStringLiteral("host"), QStringLiteral("127.0.0.1"));
        settings.setValue(QStringLiteral("port"), m_server.port());
    }
    settings.setValue(QStringLiteral("database"), m_database);
    // Written last, so an extra key overrules the same key above: {"port": 1} replaces the
    // server's port.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        settings.setValue(it.key(), it.value());
    settings.endGroup();
    // Writes the file now, so that status() can report a failed write and whoever reads the file
    // next finds these values.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        fail(QStringLiteral("cannot write ") + file);
}

// Works once per database: DROP INDEX fails, and exec() throws, when the index is already gone.
void ServerLibrary::dropUniqueIdentifierIndexes()
{
    exec(QStringLiteral("DROP INDEX user_klient ON user"));
    exec(QStringLiteral("DROP INDEX books_kniga ON books"));
}

void ServerLibrary::refuseWrites(const QString &table, const QString &operation, const QString &message)
{
    QString quoted = message;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    // For ("books", "INSERT", "it's full") this creates refuse_books_INSERT, and each inserted row
    // then fails with the text it's full. The message stands in the statement as a literal, hence
    // the doubled quotes. The three-argument arg() replaces in one pass, so a %1 inside the
    // message stays as it is.
    exec(QStringLiteral("CREATE TRIGGER refuse_%1_%2 BEFORE %2 ON %1 FOR EACH ROW "
                        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '%3'")
             .arg(table, operation, quoted));
}

QStringList ServerLibrary::tableDefinitions()
{
    // The counter depends on the rows inserted so far, not on the table's structure, and would
    // make equal definitions differ.
    static const QRegularExpression counter(QStringLiteral(" AUTO_INCREMENT=\\d+"));
    QStringList out;
    for (const ::Schema::Table *table : ::Schema::libraryTables()) {
        QSqlQuery query = SqlRun::runShowingSql(db(), QStringLiteral("SHOW CREATE TABLE `%1`").arg(table->name));
        // Column 0 is the table's name, column 1 its CREATE statement. An empty result still adds
        // an entry, which keeps the list in step with libraryTables().
        out << (query.next() ? query.value(1).toString().remove(counter) : QString());
    }
    return out;
}

// Identifies the test's own session, not the window's, and changes with reconnect().
qlonglong ServerLibrary::connectionId()
{
    return scalar(QStringLiteral("SELECT CONNECTION_ID()")).toLongLong();
}

// The password is captured by value, so the prompt may outlive this object.
DbConnection::LoginPrompt ServerLibrary::login() const
{
    const QString password = m_server.password();
    return [password](const QString &, const QString &) {
        return std::optional<Credentials>({QStringLiteral("root"), password});
    };
}

// The counter is held by pointer and must outlive the prompt; it rises on each call, before the
// answer is given.
DbConnection::LoginPrompt ServerLibrary::countingLogin(int *asked) const
{
    const QString password = m_server.password();
    return [password, asked](const QString &, const QString &) {
        ++*asked;
        return std::optional<Credentials>({QStringLiteral("root"), password});
    };
}

std::unique_ptr<TForm1> ServerLibrary::openWindow()
{
    auto form = std::make_unique<TForm1>(login());
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        fail(QStringLiteral("the window was not exposed"));
    return form;
}

QStringList serverGramRows(LibraryRows &rows)
{
    const QString shownLoans = QStringLiteral(" WHERE id IN (SELECT inuse.id FROM inuse JOIN books ON books.kniga = inuse.bookid "
                                              "JOIN user ON user.klient = inuse.userid)");
    QStringList out;
    for (const QString &table : ::SearchSchema::serverGramTables()) {
        if (table == QLatin1String(SearchIndex::ServerGramsReady) || table == QLatin1String(SearchIndex::GramPositions))
            continue;
        // Loan entries count only when both the book and the reader exist: the inner joins leave
        // out a loan with an unknown bookid or userid.
        const bool loans = table.startsWith(QLatin1String(SearchIndex::ServerLoansGrams));
        // WEIGHT_STRING gives the collation's sort key, so grams the collation holds equal come
        // out the same whatever their spelling. Sorting by key and id makes two results
        // comparable, as SQL promises no order of its own.
        out << rows.rows(QStringLiteral("SELECT '%1', HEX(WEIGHT_STRING(g)), id FROM %1%2 ORDER BY 2, 3")
                             .arg(table, loans ? shownLoans : QString()));
    }
    return out;
}

void refillServerGramIndex(LibraryRows &rows)
{
    for (const QString &table : ::SearchSchema::serverGramTables()) {
        // Emptied before the fill, so that no old entries remain beside the new ones. Tables
        // without _gram in their names keep their rows.
        if (table.contains(QLatin1String("_gram")))
            rows.exec(QStringLiteral("TRUNCATE TABLE %1").arg(table));
    }
    for (const ::SearchSchema::RangeFill &fill : ::SearchSchema::fillServerGramIndex()) {
        // Each range takes a lower and an upper key, and 0 to 2147483647 lets one run cover them
        // all: with ranges = 2 the values are 0, 2147483647, 0, 2147483647.
        QVariantList everyKey;
        for (int i = 0; i < fill.ranges; ++i)
            everyKey << 0 << std::numeric_limits<int>::max();
        rows.exec(fill.sql, everyKey);
    }
}

void runCommandLineClient(const PrivateServer &server, const QString &database, const QStringList &statements)
{
    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Passed in the environment because a password among the arguments would show in the process
    // list.
    environment.insert(QStringLiteral("MYSQL_PWD"), server.password());
    client.setProcessEnvironment(environment);
    // The client accepts --no-defaults only as the first option; it keeps the machine's option
    // files out. The statements are joined by spaces alone, so each must bring its own semicolon.
    client.start(QStringLiteral("mariadb"), {QStringLiteral("--no-defaults"), QStringLiteral("--default-character-set=utf8mb4"),
                                             QStringLiteral("--socket=") + server.socket(), QStringLiteral("-uroot"), database,
                                             QStringLiteral("-e"), statements.join(QLatin1Char(' '))});
    if (!client.waitForFinished(ScriptMilliseconds)) {
        client.kill();
        client.waitForFinished(5000);
        fail(QStringLiteral("the mariadb client did not finish"));
    }
    // The exit code means nothing after a crash, so the exit status is checked first.
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0)
        fail(QStringLiteral("the mariadb client failed: ") + QString::fromUtf8(client.readAllStandardError()));
}
