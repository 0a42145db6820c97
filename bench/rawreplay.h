#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>
#include <string>
#include <vector>

struct sqlite3;

// What the window's connection ran during one action, recorded by the engine's own trace
// hook: each statement's text, its text with the bound values written in, how many rows
// were stepped out of it, and whether it was reset or finalized before the action ended.
struct TracedStatement
{
    std::string sql;
    std::string expanded;
    qint64 rows = 0;
    bool finished = false;
};

class StatementTrace
{
public:
    explicit StatementTrace(sqlite3 *db);
    ~StatementTrace();
    StatementTrace(const StatementTrace &) = delete;
    StatementTrace &operator=(const StatementTrace &) = delete;

    sqlite3 *connection() const { return m_db; }
    void start(); // forgets what was recorded and records from now on
    void stop();
    const std::vector<TracedStatement> &statements() const { return m_statements; }
    qint64 rows() const;

private:
    static int callback(unsigned type, void *context, void *p, void *x);
    sqlite3 *m_db;
    bool m_recording = false;
    std::vector<TracedStatement> m_statements;
    std::vector<std::pair<void *, size_t>> m_live; // statement handle -> its latest record
};

// Runs the recorded statements on db directly through the C API, in order: the same text,
// the same bound values (read back from the expanded text, and checked against it after
// binding), the same number of rows stepped with every column read, one step more where
// the window's statement ended. Returns the elapsed nanoseconds. Throws std::runtime_error
// when the engine does not give the same statement or the same number of rows.
qint64 replay(sqlite3 *db, const std::vector<TracedStatement> &statements);

// Steps a statement with bound texts to its end, reading every column: the floor for a
// whole scan. Returns the rows; ns receives the elapsed nanoseconds.
qint64 runToEnd(sqlite3 *db, const std::string &sql, const std::vector<std::string> &texts, qint64 *ns);

// Runs one recorded statement with its bound values to its end. Returns the rows.
qint64 replayToEnd(sqlite3 *db, const TracedStatement &statement, qint64 *ns);

// The engine's connection that this process opens on one file, found without asking whoever
// opens it (the window keeps its connection to itself): the engine calls back on every
// connection it opens. One watch at a time, from its construction to its end. A traced watch
// records the connection's statements from its very first one on.
class ConnectionWatch
{
public:
    enum class Trace { No, FromFirstStatement };
    ConnectionWatch(const QString &file, Trace trace);
    ~ConnectionWatch();
    ConnectionWatch(const ConnectionWatch &) = delete;
    ConnectionWatch &operator=(const ConnectionWatch &) = delete;

    // The one connection opened on the file since the watch began; throws std::runtime_error
    // unless exactly one was.
    sqlite3 *connection() const;
    // Its trace (a traced watch only), handed over: it must end before the connection closes.
    std::unique_ptr<StatementTrace> takeTrace();

private:
    static int opened(sqlite3 *db, char **, const struct sqlite3_api_routines *);
    std::string m_file;
    Trace m_traceWanted;
    int m_connections = 0;
    sqlite3 *m_db = nullptr;
    std::unique_ptr<StatementTrace> m_trace;
};
