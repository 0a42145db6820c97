#pragma once

#include "engine/dberror.h"
#include "datasource/statement.h"

#include <memory>
#include <vector>

class DbConnection;
struct st_mysql;
struct st_mysql_stmt;
struct st_mysql_bind;

// A statement on the server through the client library. A list with batch forms, on a
// database with the library's own tables, is read a batch at a time: each batch a statement
// of its own, from the key the last one ended at, with LIMIT, its rows held by the client.
// The server then reads only the rows of the batch, where a cursor would first copy the
// whole result into a temporary table. Other statements keep the cursor: the client holds
// only the rows asked for, however long the result, and the connection stays free for
// other statements while the rows wait.
class ServerStatement : public Statement
{
public:
    // Runs on the connection's own handle, or on handle when one is given (a background
    // reader's, whose failures the connection's error texts then describe).
    explicit ServerStatement(DbConnection &connection, st_mysql *handle = nullptr);
    ~ServerStatement() override;
    ServerStatement(const ServerStatement &) = delete;
    ServerStatement &operator=(const ServerStatement &) = delete;

    void prepare(const ListSql &statement, const QVariantList &values) override;
    QStringList open(int batch) override;
    int fetchInto(CompactRows &rows, int count) override;
    bool atEnd() const override { return m_done; }
    qint64 execute() override;
    std::optional<BatchPosition> position() const override;
    void prepareFrom(const ListSql &statement, const QVariantList &values, const BatchPosition &position) override;

private:
    struct Parameters;
    enum class Kind { Integer, Unsigned, Float, Text, Bytes };
    DbError failure() const;
    [[noreturn]] void refuse(const DbError &error);
    void close();
    void release();
    void prepareText(const QString &sql, unsigned long parameters);
    void bindParameters(const QVariantList &values);
    void run();
    void bindResult();
    bool fetchRow(int wanted);
    void appendRow(CompactRows &rows);
    void appendValue(CompactRows &rows, unsigned int column);
    void runBatch(int rows);

    DbConnection &m_connection;
    st_mysql *m_handle = nullptr; // a reader's, or null: the connection's
    st_mysql_stmt *m_statement = nullptr;
    std::unique_ptr<Parameters> m_parameters; // what the bound values point at, until the statement ran
    QStringList m_labels;
    std::vector<Kind> m_kinds;
    std::vector<st_mysql_bind> m_bind;
    std::vector<std::vector<char>> m_buffers;
    std::vector<unsigned long> m_lengths;
    std::vector<char> m_nulls, m_errors;
    bool m_done = true;

    // Reading in batches: the values without the key and the limit, the statement that
    // starts at a key (until it is prepared), the last key read and how many of its rows
    // the list holds, and the batch the client holds now.
    bool m_keyed = false;
    QVariantList m_values;
    QString m_nextBatch;
    int m_keyParameter = -1; // where among the parameters the key goes; -1: none
    unsigned int m_columns = 0; // shown; the key follows them
    BatchPosition m_position; // where the next batch starts
    bool m_batchHeld = false;
    long long m_batchLimit = 0;
    long long m_batchRows = 0;
};
