#pragma once

#include <QVariantList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class DbConnection;
class Statement;
struct ListSql;

// A thread of its own with a connection of its own to the database, for reading lists while
// the window goes on answering keys. One job runs at a time; a newer job supersedes the one
// running, whose statement the engine is told to stop at once, and one still waiting never
// starts. Jobs are asked for, cancelled and waited for from one thread, the window's.
// Each engine's reader says how the engine stops a statement and makes statements on the
// reader's connection.
class ListReader
{
public:
    // Told true once a newer job or the reader's end has superseded the job: it must stop
    // between statements, where the engine's stop cannot reach it.
    using Superseded = std::atomic<bool>;
    using Job = std::function<void(ListReader &reader, const Superseded &superseded)>;

    virtual ~ListReader();
    ListReader(const ListReader &) = delete;
    ListReader &operator=(const ListReader &) = delete;

    // Runs job on the reader's thread after the running one has stopped.
    void run(Job job);
    // Stops the running job in the engine and drops one still waiting.
    void cancel();
    // Blocks until no job runs or waits.
    void waitIdle();
    bool isBusy() const;

    // In a job, on the reader's thread: statement prepared with values on the reader's
    // connection, its failures told in connection's words. Throws DbError.
    virtual std::unique_ptr<Statement> prepared(DbConnection &connection, const ListSql &statement,
                                                const QVariantList &values) = 0;

protected:
    ListReader() = default;
    // Starts the thread, once the engine's reader is ready for jobs.
    void start();
    // Stops the running job and ends the thread. An engine's reader calls it first thing in
    // its destructor, while its connection is still there.
    void finish();
    bool isSuperseded() const { return m_superseded.load(std::memory_order_relaxed); }
    // Tells the engine to stop the running job's statement. Called on the window's thread
    // with the reader's lock held: no newer job starts on the connection before it returns.
    virtual void stopStatement() = 0;
    // Tells it again while the superseded job still runs (a stop the engine got before it
    // began the statement is lost); false once that job has ended.
    bool stopAgainIfStillRunning();

private:
    // How long a wait for the reader lets a superseded job run before stopping it again.
    static constexpr std::chrono::milliseconds StopAgainAfter{20};
    void loop();
    void supersedeRunning();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    Job m_waiting;
    bool m_running = false;
    bool m_stopping = false;
    Superseded m_superseded{false}; // the running job's
    std::thread m_thread;
};
