#pragma once

#include <QString>

// Where a named data source lives: read from the layer's own configuration file,
// datasources.ini in the program's configuration folder.
struct DataSourceConfig
{
    enum class Driver { Sqlite, MariaDb };

    QString name;            // "LibraryDB"
    Driver driver = Driver::Sqlite;
    QString path;            // embedded: the database file
    QString host;            // server: host and port, or a local socket
    int port = 3306;
    QString socket;
    QString database;        // server: the database name on the server
    // Server: seconds to wait for the connection, and for each answer to a statement,
    // before the action fails; a server that stopped answering never freezes the window.
    int connectTimeout = 10;
    int readTimeout = 30;

    // Throws DbError when the section names an unknown driver or lacks what its driver needs.
    static DataSourceConfig resolve(const QString &name);

    static QString configFilePath();
    static QString defaultEmbeddedPath();
    static QString driverName(Driver driver);
};
