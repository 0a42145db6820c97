#pragma once

#include "datasource/compactrows.h"

#include <QSqlDatabase>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <vector>

struct st_mysql;
struct st_mysql_stmt;
struct st_mysql_bind;

// A statement on the server whose rows the server keeps behind a cursor: the client holds
// only the rows asked for, a batch at a time, however long the result, and the connection
// stays free for other statements while the rows wait.
class ServerCursor
{
public:
    // What the client library said when a step failed.
    struct Failure
    {
        unsigned int code;
        QString message;
        bool beforeRunning; // nothing reached the server's tables yet: safe to try again
    };

    // Prepares the statement with a cursor of batch rows, binds the values (numbers as
    // numbers, bytes as bytes, the rest as UTF-8 text) and runs it. Throws Failure.
    ServerCursor(st_mysql *connection, const QString &sql, const QVariantList &values, int batch);
    ~ServerCursor();
    ServerCursor(const ServerCursor &) = delete;
    ServerCursor &operator=(const ServerCursor &) = delete;

    QStringList labels() const { return m_labels; }
    // Appends up to count whole rows after those in rows and returns how many; the caller
    // counts them in once the views are told. Once the server has no more, done() is
    // true. Throws Failure; the rows read before it stay, whole.
    int fetchInto(CompactRows &rows, int count);
    bool done() const { return m_done; }

private:
    enum class Kind { Integer, Unsigned, Float, Text, Bytes };
    Failure failure(bool beforeRunning) const;
    void bindResult();
    void appendValue(CompactRows &rows, unsigned int column);

    st_mysql_stmt *m_statement = nullptr;
    QStringList m_labels;
    std::vector<Kind> m_kinds;
    std::vector<st_mysql_bind> m_bind;
    std::vector<std::vector<char>> m_buffers;
    std::vector<unsigned long> m_lengths;
    std::vector<char> m_nulls, m_errors;
    bool m_done = false;
};

// The client library's handle behind a server connection; null for another engine.
st_mysql *serverHandle(const QSqlDatabase &db);
