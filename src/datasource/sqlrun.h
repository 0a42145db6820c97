#pragma once

#include "datasource/datasourceconfig.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>

struct st_mysql;

// The few ways the setup program, the demo data, the benchmark and the tests run a
// statement of their own on a connection. Every failure throws DbError with the engine's
// message.
namespace SqlRun {

// Prepares sql, binds values in order and runs it; the query is positioned before its
// first row.
QSqlQuery run(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {});

// The same, the statement following the engine's message in the error: for the setup
// program and the tests, whose reader can look into the statement that failed.
QSqlQuery runShowingSql(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {});

// The first value of the first row, or a null QVariant when there is no row.
QVariant scalar(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {});

// For the statements the server cannot prepare (CREATE DATABASE, DROP DATABASE). Takes no
// values: never for a statement that holds any.
void runUnprepared(const QSqlDatabase &db, const QString &sql);

// Runs steps as one transaction on db: all of their changes stay, or none. Whatever steps
// throw is thrown on after the rollback.
void inTransaction(QSqlDatabase &db, const std::function<void()> &steps);

// What a server answered a desk's fresh connection with, when it will not work there: the
// server's error number and text. Empty when the session is ready.
struct ServerRefusal
{
    unsigned int code = 0;
    QString text;
    explicit operator bool() const { return code != 0; }
};

// A fresh connection to a node of a cluster is let in and then refused every statement
// while the node is out of the cluster's primary part: asked right after connecting, so
// that the desk goes on to the next node instead. The refusal has the code the node's
// statements would meet (see ServerError::isUnreadyServer). Nothing to ask on a single server.
ServerRefusal refusalOfUnreadyNode(st_mysql *mysql);

// The session every connection of a desk works in, the window's and the list reader's
// alike: the character set of the program's text and, on a node of a cluster, reads that
// wait until the node has applied what the cluster committed before them, so a list never
// misses what another node's desk has just stored.
ServerRefusal setUpDeskSession(st_mysql *mysql);

// Points a QMYSQL connection at config's server (host and port, or socket) with its
// timeouts: connecting and every answer after fail in time when the server does not
// answer, so nothing waits on a lost server for ever.
void setServerOptions(QSqlDatabase &db, const DataSourceConfig &config);
// The same for one of the servers config names (its host and port; unused with a socket).
void setServerOptions(QSqlDatabase &db, const DataSourceConfig &config, const DataSourceConfig::ServerAddress &server);

// The encrypted line (ssl= of the data source) on the client library's own handle, for the
// connections not made through Qt's driver: set before connecting.
void setTlsOptions(st_mysql *mysql, const DataSourceConfig &config);

// Right after connecting to host: when config asks for an encrypted line, the refusal of
// one that is not (the client library goes on in plain text when the server offers no
// TLS), or, with ssl=verify, of a certificate that does not name host. Empty when the line
// is as asked.
ServerRefusal refusalOfPlainLine(st_mysql *mysql, const DataSourceConfig &config, const QString &host);

// A connection to host that failed, told in the user's words when it failed on the
// encrypted line (the authority's file, the server's certificate); any other refusal as
// it came. The engine's own text stays at the end.
ServerRefusal tlsWorded(const DataSourceConfig &config, const QString &host, const ServerRefusal &engine);

// The outcome of QMYSQL's open() of config's server at host: no error when the connection
// is open and its line as asked; else the error, reworded, and a connection on a plain
// line is closed again.
QSqlError openedLineError(QSqlDatabase &db, const DataSourceConfig &config, const QString &host, bool opened);

} // namespace SqlRun
