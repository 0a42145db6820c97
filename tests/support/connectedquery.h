#pragma once

// The desk's connection, "Database1", and one query on it, as the window holds them, for
// the tests of the data layer on a test library. A test class derives from it beside
// QObject, calls connectAs() when its case needs the connection and closeConnection() in its
// cleanup, before its library goes: the query ends before the connection it uses.
//
//     connectAs(TestLibrary::loginAs("root", TestLibrary::Password));
//     query->open(...);

#include "datasource/dbconnection.h"
#include "datasource/dbquery.h"
#include "testlibrary.h"

#include <memory>

class ConnectedQuery
{
protected:
    std::unique_ptr<DbConnection> connection;
    std::unique_ptr<DbQuery> query;

    ~ConnectedQuery() { closeConnection(); }

    // Opens the connection with login (any failure throws DbError) and makes the query.
    void connectAs(const DbConnection::LoginPrompt &login, const QString &queryName = QStringLiteral("Query1"))
    {
        connection = std::make_unique<DbConnection>(QStringLiteral("Database1"), nullptr);
        connection->open(login);
        query = std::make_unique<DbQuery>(connection.get(), queryName, nullptr);
    }

    // As the library's owner, with the test library's password.
    void connectAsRoot(const QString &queryName = QStringLiteral("Query1"))
    {
        connectAs(TestLibrary::loginAs(QStringLiteral("root"), TestLibrary::Password), queryName);
    }

    void closeConnection()
    {
        query.reset();
        connection.reset();
    }
};
