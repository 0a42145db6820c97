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

    // Whether it took the place of an unfinished library that a killed run left.
    bool replacedUnfinished() const { return m_replacedUnfinished; }

    // Made by the code init uses: an embedded file (a part file until finish()), or a
    // database on a server, logged in as user with password, under the marker of an
    // unfinished library (UnfinishedLibrary) until finish(). Refuses, changing nothing, a
    // server database that holds library tables without that marker, and one whose run is
    // still alive; takes away a killed run's tables first. Throws DbError.
    static std::unique_ptr<NewDatabase> make(const DataSourceConfig &target, const QString &user, const QByteArray &password);

protected:
    bool m_replacedUnfinished = false;
};

} // namespace Migration
