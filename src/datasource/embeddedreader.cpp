#include "datasource/embeddedreader.h"

#include "datasource/dberror.h"
#include "datasource/embeddedstatement.h"
#include "datasource/sqlite.h"
#include "search/unicodelike.h"

#include <QUrl>

#include <sqlite3.h>

EmbeddedReader::EmbeddedReader(const QString &path, int busyTimeoutMs)
{
    // mode=rw: never create a new empty file in place of a missing one.
    const QByteArray uri = (QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=rw")).toUtf8();
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX;
    const int rc = sqlite3_open_v2(uri.constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString text = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromLatin1(sqlite3_errstr(rc));
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw Sqlite::error(rc, text, QStringLiteral("Не вдалося відкрити базу даних %1").arg(path));
    }
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
    // The searches' case-insensitive LIKE, before any statement runs on the handle.
    if (!UnicodeLike::install(m_db)) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw DbError(QStringLiteral("Не вдалося налаштувати пошук без урахування регістру в базі даних %1.").arg(path));
    }
    // The engine clears an interrupt that comes before a statement's first step; this
    // handler, asked every few thousand engine steps, stops a superseded job's statement
    // wherever it is.
    sqlite3_progress_handler(m_db, ProgressSteps, &EmbeddedReader::stopWhenSuperseded, this);
}

int EmbeddedReader::stopWhenSuperseded(void *reader)
{
    return static_cast<EmbeddedReader *>(reader)->isSuperseded() ? 1 : 0;
}

EmbeddedReader::~EmbeddedReader()
{
    finish();
    sqlite3_close_v2(m_db);
}

void EmbeddedReader::stopStatement()
{
    sqlite3_interrupt(m_db);
}

std::unique_ptr<Statement> EmbeddedReader::prepared(DbConnection &connection, const ListSql &statement,
                                                    const QVariantList &values)
{
    auto made = std::make_unique<EmbeddedStatement>(connection, m_db);
    made->prepare(statement, values);
    return made;
}
