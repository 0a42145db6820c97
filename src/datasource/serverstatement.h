#pragma once

#include "datasource/dberror.h"
#include "datasource/statement.h"

#include <memory>
#include <vector>

class DbConnection;
struct st_mysql;
struct st_mysql_stmt;
struct st_mysql_bind;

// A statement on the server through the client library. Its rows wait behind a cursor the
// server keeps: the client holds only the rows asked for, a batch at a time, however long
// the result, and the connection stays free for other statements while the rows wait.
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
    void execute() override;

private:
    struct Parameters;
    enum class Kind { Integer, Unsigned, Float, Text, Bytes };
    DbError failure() const;
    [[noreturn]] void refuse(const DbError &error);
    void close();
    void run();
    void bindResult();
    void appendValue(CompactRows &rows, unsigned int column);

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
};
