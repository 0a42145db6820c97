/*
 * Gives the cluster tests a handle on the running nodes and SQL connections to single nodes.
 * fromFixture() reads the fixture's server.env into a key/value map, from which the sockets, ports
 * and script path are later looked up. The node commands all go through one blocking bash call
 * that throws when it fails, while a failed fixture lookup is only recorded as a reason, so check
 * isAvailable() first. NodeRows takes its socket from the same map and owns one named Qt
 * connection for its lifetime.
 */
#include "galeracluster.h"

#include "datasource/datasourceconfig.h"
#include "datasource/sqlrun.h"

#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QUuid>

#include <stdexcept>

namespace {

// A node's start waits for its state transfer; the script bounds each wait itself.
constexpr int ScriptMilliseconds = 240000;

[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

} // namespace

GaleraCluster GaleraCluster::fromFixture()
{
    GaleraCluster cluster;
    cluster.m_folder = qEnvironmentVariable("BIBLIO_MARIADB_DIR");
    if (cluster.m_folder.isEmpty()) {
        cluster.m_unavailable = QStringLiteral("BIBLIO_MARIADB_DIR is not set; run the cluster tests through ctest, "
                                               "which starts the cluster first");
        return cluster;
    }
    QFile file(cluster.m_folder + QStringLiteral("/server.env"));
    if (!file.open(QIODevice::ReadOnly)) {
        cluster.m_unavailable = file.fileName() + QStringLiteral(" is missing; the fixture that starts the cluster did not run");
        return cluster;
    }
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const int eq = line.indexOf(QLatin1Char('='));
        // Skips blank lines and lines without a key. Only the first '=' splits, so A=b=c gives key
        // A and value b=c.
        if (eq > 0)
            cluster.m_values.insert(line.left(eq), line.mid(eq + 1));
    }
    // An absent key yields an empty string, which counts as available.
    cluster.m_unavailable = cluster.value(QStringLiteral("MARIADB_UNAVAILABLE"));
    cluster.m_nodes = cluster.value(QStringLiteral("GALERA_NODES")).toInt();
    // A missing or non-numeric GALERA_NODES converts to 0 and ends here too. A reason read from
    // the file is kept, not overwritten.
    if (cluster.isAvailable() && cluster.m_nodes < 2)
        cluster.m_unavailable = file.fileName() + QStringLiteral(" names no cluster: it was written for one server");
    return cluster;
}

QString GaleraCluster::socket(int node) const
{
    // Node 2 looks up GALERA_NODE2_SOCKET; an unknown node gives an empty string.
    return value(QStringLiteral("GALERA_NODE%1_SOCKET").arg(node));
}

int GaleraCluster::port(int node) const
{
    return value(QStringLiteral("GALERA_NODE%1_PORT").arg(node)).toInt();
}

void GaleraCluster::kill(int node)
{
    runScript(QStringLiteral("kill"), node);
}

void GaleraCluster::restart(int node)
{
    runScript(QStringLiteral("restart"), node);
}

void GaleraCluster::isolate(int node)
{
    runScript(QStringLiteral("isolate"), node);
}

void GaleraCluster::rejoin(int node)
{
    runScript(QStringLiteral("rejoin"), node);
}

void GaleraCluster::runScript(const QString &command, int node) const
{
    QProcess script;
    script.start(QStringLiteral("bash"), {value(QStringLiteral("MARIADB_SCRIPT")), command, m_folder, QString::number(node)});
    // Also false when bash could not be started, so that case is reported as not finishing.
    if (!script.waitForFinished(ScriptMilliseconds)) {
        script.kill();
        script.waitForFinished(5000);
        fail(QStringLiteral("cluster.sh %1 %2 did not finish").arg(command).arg(node));
    }
    // The exit code means something only after a normal exit, so the status is tested first.
    if (script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0)
        fail(QStringLiteral("cluster.sh %1 %2 failed: %3")
                 .arg(command)
                 .arg(node)
                 .arg(QString::fromUtf8(script.readAllStandardError())));
}

// Qt's connection names are process-wide; the UUID lets several NodeRows exist at once.
NodeRows::NodeRows(const GaleraCluster &cluster, int node, const QString &database, const QString &password)
    : m_connection(QStringLiteral("test-node-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_connection);
    d.setUserName(QStringLiteral("root"));
    d.setPassword(password);
    d.setDatabaseName(database);
    DataSourceConfig place;
    place.socket = cluster.socket(node);
    SqlRun::setServerOptions(d, place);
    if (!d.open())
        fail(QStringLiteral("connection to node %1: %2").arg(node).arg(d.lastError().text()));
    SqlRun::runShowingSql(d, QStringLiteral("SET NAMES utf8mb4"));
    SqlRun::runShowingSql(d, QStringLiteral("SET SESSION wsrep_sync_wait = 1"));
}

NodeRows::~NodeRows()
{
    // The temporary handle is gone by the end of this statement, as removeDatabase() needs no
    // handle left in use. Passing false keeps the lookup from reopening a closed connection.
    QSqlDatabase::database(m_connection, false).close();
    QSqlDatabase::removeDatabase(m_connection);
}

QSqlDatabase NodeRows::db()
{
    return QSqlDatabase::database(m_connection, false);
}
