#pragma once

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

struct st_mysql;

// The client library's handle behind a server connection, for what Qt's driver does not
// offer; null for a connection to another engine.
inline st_mysql *serverHandle(const QSqlDatabase &db)
{
    if (!db.isValid())
        return nullptr;
    // The driver hands its handle out under the structure's own name.
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "MYSQL*") != 0 && qstrcmp(handle.typeName(), "st_mysql*") != 0))
        return nullptr;
    return *static_cast<st_mysql *const *>(handle.constData());
}
