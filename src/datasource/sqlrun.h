#pragma once

#include "datasource/datasourceconfig.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>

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

// Points a QMYSQL connection at config's server (host and port, or socket) with its
// timeouts: connecting and every answer after fail in time when the server does not
// answer, so nothing waits on a lost server for ever.
void setServerOptions(QSqlDatabase &db, const DataSourceConfig &config);
// The same for one of the servers config names (its host and port; unused with a socket).
void setServerOptions(QSqlDatabase &db, const DataSourceConfig &config, const DataSourceConfig::ServerAddress &server);

} // namespace SqlRun
