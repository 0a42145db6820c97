#pragma once

#include "datasource/datasourceconfig.h"
#include "engine/dberror.h"
#include "datasource/listreader.h"
#include "datasource/secret.h"

#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>

struct st_mysql;

// The reader of lists on the server: a client connection of its own, made on the reader's
// thread at its first job with the window's login, and made afresh at a job that finds it
// dropped (a server restart, an idle time-out). Its session is set up as the window's
// (SqlRun::setUpDeskSession): on a cluster its lists wait for other nodes' commits.
// It connects to the window's server; when that one does not answer or is not ready (a
// node out of the cluster's primary part), to the next ready one the data source names, as
// the window's connection does at its next action.
// InnoDB reads the rows as last committed without locking them, so the window's writes
// never wait for the reader.
// The client library's handles are not safe to use from two threads at once: the window's
// thread uses this one only while the reader is idle (a list's later batches), and stops a
// superseded statement through its own connection (KILL QUERY with this connection's
// number): one short round trip, no second login, and it reaches the server before the
// reader can start a newer statement that it could stop by mistake.
class ServerReader : public ListReader
{
public:
    // Made on the window's thread, whose connection, on windowsServer (one of config's
    // servers), stops the reader's superseded statements. Keeps a guarded copy of the
    // password for connecting, forgotten when the reader goes.
    ServerReader(DbConnection &connection, const DataSourceConfig &config,
                 const DataSourceConfig::ServerAddress &windowsServer, const QString &userName, const QString &password);
    ~ServerReader() override;

    std::unique_ptr<Statement> prepared(DbConnection &connection, const ListSql &statement,
                                        const QVariantList &values) override;

protected:
    void stopStatement() override;

private:
    // How long after a stop it is sent again if the superseded job still runs.
    static constexpr int StopAgainMs = 20;
    std::optional<DbError> unreadyNode(DbConnection &connection) const;
    std::unique_ptr<Statement> preparedAfresh(DbConnection &connection, const ListSql &statement,
                                              const QVariantList &values);
    std::unique_ptr<Statement> preparedOnce(DbConnection &connection, const ListSql &statement,
                                            const QVariantList &values);
    st_mysql *connected(DbConnection &connection);
    st_mysql *connectedTo(DbConnection &connection, const DataSourceConfig::ServerAddress &server);
    void disconnect();

    DbConnection &m_connection;
    const DataSourceConfig m_config;
    QList<DataSourceConfig::ServerAddress> m_servers; // the window's first, then the others in the data source's order
    const QString m_userName;
    Secret m_password;
    st_mysql *m_mysql = nullptr;             // used by the reader's thread, or by the window's while idle
    // The server's number of that connection while it is on the window's server, where the
    // window's connection can stop its statements; 0 while there is none, or it is elsewhere.
    std::atomic<unsigned long> m_serverId{0};
    QTimer m_stopAgain;                      // on the window's thread
    // Set by a statement of the reader's that found its connection lost, on either thread;
    // the next job then connects afresh.
    std::shared_ptr<std::atomic<bool>> m_lost = std::make_shared<std::atomic<bool>>(false);
};
