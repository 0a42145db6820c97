#pragma once

#include <QString>
#include <QtGlobal>

#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

// What the window's connections ran during one action, recorded by the engine's own trace
// hook: each statement's text, its text with the bound values written in, how many rows
// were stepped out of it, and whether it was reset or finalized before the action ended.
struct TracedStatement
{
    std::string sql;
    std::string expanded;
    qint64 rows = 0;
    bool finished = false;
};

// Records the statements of every connection attached to it, in the order they start.
// The window reads its lists on connections of their own, each on a thread of its own, so
// recording and reading the record are guarded. A connection that closes is let go of by
// the engine's close notice; the others are detached when the trace ends.
class StatementTrace
{
public:
    StatementTrace() = default;
    ~StatementTrace();
    StatementTrace(const StatementTrace &) = delete;
    StatementTrace &operator=(const StatementTrace &) = delete;

    void attach(sqlite3 *db);
    void start(); // forgets what was recorded and records from now on
    void stop();
    std::vector<TracedStatement> statements() const;
    qint64 rows() const;
    // A statement recorded since start() has begun and is neither reset nor finalized:
    // the engine is still running it (the window's lists read a batch and reset).
    bool statementRunning() const;

private:
    static int callback(unsigned type, void *context, void *p, void *x);
    void record(unsigned type, void *p, void *x);
    mutable std::mutex m_mutex;
    std::vector<sqlite3 *> m_connections;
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

// The engine's connections that this process opens on one file, found without asking
// whoever opens them (the window keeps its connections to itself): the engine calls back on
// every connection it opens. The window's own connection comes first; each list that reads
// in the background opens one more. One watch at a time, from its construction to its end.
// A traced watch records every such connection's statements from its very first one on.
class ConnectionWatch
{
public:
    enum class Trace { No, FromFirstStatement };
    ConnectionWatch(const QString &file, Trace trace);
    ~ConnectionWatch();
    ConnectionWatch(const ConnectionWatch &) = delete;
    ConnectionWatch &operator=(const ConnectionWatch &) = delete;

    // The first connection opened on the file since the watch began; throws
    // std::runtime_error when none was.
    sqlite3 *connection() const;
    // The statements of all of them (a traced watch only); it lives as long as the watch.
    StatementTrace &trace();

private:
    static int opened(sqlite3 *db, char **, const struct sqlite3_api_routines *);
    std::string m_file;
    Trace m_traceWanted;
    mutable std::mutex m_mutex;
    sqlite3 *m_first = nullptr;
    StatementTrace m_trace;
};
