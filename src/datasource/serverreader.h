#pragma once

#include "datasource/datasourceconfig.h"
#include "datasource/listreader.h"
#include "datasource/secret.h"

#include <QString>
#include <QTimer>

struct st_mysql;

// The reader of lists on the server: a client connection of its own, made on the reader's
// thread at its first job with the window's login, and made afresh at a job that finds it
// dropped (a server restart, an idle time-out). Its session is set up as the window's.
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
    // Made on the window's thread, whose connection stops the reader's superseded
    // statements. Keeps a guarded copy of the password for connecting, forgotten when the
    // reader goes.
    ServerReader(DbConnection &connection, const DataSourceConfig &config, const QString &userName,
                 const QString &password);
    ~ServerReader() override;

    std::unique_ptr<Statement> prepared(DbConnection &connection, const ListSql &statement,
                                        const QVariantList &values) override;

protected:
    void stopStatement() override;

private:
    // How long after a stop it is sent again if the superseded job still runs.
    static constexpr int StopAgainMs = 20;
    std::unique_ptr<Statement> preparedOnce(DbConnection &connection, const ListSql &statement,
                                            const QVariantList &values);
    st_mysql *connected(DbConnection &connection);
    void disconnect();

    DbConnection &m_connection;
    const DataSourceConfig m_config;
    const QString m_userName;
    Secret m_password;
    st_mysql *m_mysql = nullptr;             // used by the reader's thread, or by the window's while idle
    std::atomic<unsigned long> m_serverId{0}; // the server's number of that connection; 0 while there is none
    QTimer m_stopAgain;                      // on the window's thread
};
