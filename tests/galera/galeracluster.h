#pragma once

#include "libraryrows.h"

#include <QMap>
#include <QString>

// The private three-node Galera cluster that the ctest fixture starts with
// tests/galera/cluster.sh (its folder named by BIBLIO_MARIADB_DIR). Node 1 is the server
// that PrivateServer::fromFixture() names, so ServerLibrary and the window work on it
// unchanged; this adds the other nodes, and kills and restarts any node by its PID.
class GaleraCluster
{
public:
    static GaleraCluster fromFixture();

    bool isAvailable() const { return m_unavailable.isEmpty(); }
    QString unavailableReason() const { return m_unavailable; }

    int nodeCount() const { return m_nodes; }
    QString socket(int node) const;
    int port(int node) const;

    // SIGKILL by PID; returns once the process is gone. Throws std::runtime_error.
    void kill(int node);
    // Starts the node again on its data and ports; returns once it has caught up with the
    // others. Throws std::runtime_error.
    void restart(int node);
    // Cuts the node off the others (gmcast.isolate): it runs and lets clients in, and
    // refuses their statements, outside the primary component the others form without it.
    // Returns once both are so. Throws std::runtime_error.
    void isolate(int node);
    // Lets it back; returns once the cluster is whole and the node synced. Throws std::runtime_error.
    void rejoin(int node);

private:
    QString value(const QString &key) const { return m_values.value(key); }
    void runScript(const QString &command, int node) const;

    QString m_folder;
    QMap<QString, QString> m_values;
    QString m_unavailable;
    int m_nodes = 0;
};

// A root connection of the test's own to one node's copy of a library database. Its reads
// wait until the node has applied every write the cluster committed before them, so what
// they miss was never sent to this node.
class NodeRows : public LibraryRows
{
public:
    NodeRows(const GaleraCluster &cluster, int node, const QString &database, const QString &password);
    ~NodeRows() override;
    NodeRows(const NodeRows &) = delete;
    NodeRows &operator=(const NodeRows &) = delete;

    QSqlDatabase db() override;

private:
    QString m_connection;
};
