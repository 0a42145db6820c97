#include "datasource/embeddedreader.h"

#include "engine/dberror.h"
#include "datasource/embeddedstatement.h"
#include "engine/sqlite.h"
#include "search/unicodelike.h"

#include <sqlite3.h>

EmbeddedReader::EmbeddedReader(const QString &path, int busyTimeoutMs)
    // mode=rw: never create a new empty file in place of a missing one.
    : m_db(Sqlite::Database::atUri(path, QStringLiteral("mode=rw"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                                   QStringLiteral("базу даних")))
{
    m_db.setBusyTimeout(busyTimeoutMs);
    // The searches' case-insensitive LIKE, before any statement runs on the handle.
    if (!UnicodeLike::install(m_db.raw()))
        throw DbError(QStringLiteral("Не вдалося налаштувати пошук без урахування регістру в базі даних %1.").arg(path));
    // The engine clears an interrupt that comes before a statement's first step; this
    // handler, asked every few thousand engine steps, stops a superseded job's statement
    // wherever it is.
    sqlite3_progress_handler(m_db.raw(), ProgressSteps, &EmbeddedReader::stopWhenSuperseded, this);
}

int EmbeddedReader::stopWhenSuperseded(void *reader)
{
    return static_cast<EmbeddedReader *>(reader)->isSuperseded() ? 1 : 0;
}

EmbeddedReader::~EmbeddedReader()
{
    finish(); // before the handle closes
}

void EmbeddedReader::stopStatement()
{
    sqlite3_interrupt(m_db.raw());
}

std::unique_ptr<Statement> EmbeddedReader::prepared(DbConnection &connection, const ListSql &statement,
                                                    const QVariantList &values)
{
    auto made = std::make_unique<EmbeddedStatement>(connection, m_db.raw());
    made->prepare(statement, values);
    return made;
}
