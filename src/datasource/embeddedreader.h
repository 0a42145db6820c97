#pragma once

#include "datasource/listreader.h"
#include "engine/sqlite.h"

#include <QString>

// The reader of lists on the embedded file: a handle of its own, opened in serialized mode,
// so the window's thread may interrupt it, and may use it itself once the reader is idle.
// A superseded statement is stopped with the engine's interrupt.
class EmbeddedReader : public ListReader
{
public:
    // Opens the file for reading and writing (never creating it) and waits up to
    // busyTimeoutMs for another desk's write. Throws DbError with the engine's text.
    EmbeddedReader(const QString &path, int busyTimeoutMs);
    // Stops a running job in the engine, waits for the thread, closes the handle.
    ~EmbeddedReader() override;

    sqlite3 *handle() const { return m_db.raw(); }

    std::unique_ptr<Statement> prepared(DbConnection &connection, const ListSql &statement,
                                        const QVariantList &values) override;

protected:
    void stopStatement() override;

private:
    static constexpr int ProgressSteps = 4000;
    static int stopWhenSuperseded(void *reader);

    Sqlite::Database m_db;
};
