#pragma once

#include "engine/dberror.h"
#include "datasource/statement.h"

class DbConnection;
struct sqlite3;
struct sqlite3_stmt;

// A statement on the embedded file through the engine's own interface. A list is read a
// batch at a time, each batch a read of its own that is reset before its rows are shown,
// so a list on the screen holds nothing on the file; each batch goes on from the key the
// last one ended at. Any other statement keeps its read open until its last row is read.
class EmbeddedStatement : public Statement
{
public:
    // Runs on the connection's own handle, or on handle when one is given (a background
    // reader's, which the connection's error texts then describe).
    explicit EmbeddedStatement(DbConnection &connection, sqlite3 *handle = nullptr);
    ~EmbeddedStatement() override;
    EmbeddedStatement(const EmbeddedStatement &) = delete;
    EmbeddedStatement &operator=(const EmbeddedStatement &) = delete;

    void prepare(const ListSql &statement, const QVariantList &values) override;
    QStringList open(int batch) override;
    int fetchInto(CompactRows &rows, int count) override;
    bool atEnd() const override { return !m_statement; }
    qint64 execute() override;

private:
    sqlite3 *db() const;
    DbError failure(int resultCode, const QString &text = QString()) const;
    sqlite3_stmt *prepared(const QString &sql, bool keyed);
    void finalize();
    void startBatch();

    DbConnection &m_connection;
    sqlite3 *m_handle = nullptr; // a reader's, or null: the connection's
    QVariantList m_values;
    sqlite3_stmt *m_statement = nullptr; // the rows still to read
    int m_columns = 0;                   // the columns shown: all but a list's key
    // A list's key: its column (none: -1) and parameter (none: 0); the statement of the
    // batches after the first, prepared when the second one is read; the key the next batch
    // starts at, and how many rows of that key the list holds already.
    int m_keyColumn = -1;
    int m_keyParameter = 0;
    QString m_nextBatch;
    bool m_batchRead = false;
    BatchPosition m_position; // where the next batch starts
};
