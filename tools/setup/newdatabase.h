#pragma once

#include "datasource/datasourceconfig.h"
#include "librarycopy.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace Migration {

// The new database of a migration while it is being made: kept by finish(), otherwise
// taken away whole.
class NewDatabase
{
public:
    virtual ~NewDatabase() = default;
    virtual LibraryCopy::Library &library() = 0;
    // After the rows, before the check: what init builds from the rows.
    virtual void afterRows() {}
    virtual void finish() = 0;
    // Takes away what was made; returns what could not be taken away, or empty text.
    virtual QString abandon() = 0;

    // Made by the code init uses: an embedded file (a part file until finish()), or a
    // database on a server, logged in as user with password. Refuses, changing nothing, a
    // server database that holds library tables. Throws DbError.
    static std::unique_ptr<NewDatabase> make(const DataSourceConfig &target, const QString &user, const QByteArray &password);
};

} // namespace Migration
