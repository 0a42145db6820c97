#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

struct sqlite3;

// A thread of its own with a connection of its own to the embedded file, for reading lists
// while the window goes on answering keys. One job runs at a time; a newer job supersedes
// the one running, whose statement the engine stops at once (sqlite3_interrupt), and one
// still waiting never starts. The handle is opened in serialized mode, so the thread that
// asks for jobs may interrupt it, and may use it itself once the reader is idle.
class EmbeddedReader
{
public:
    // Told true once a newer job or the reader's end has superseded the job: it must stop
    // between statements, where the engine's interrupt cannot reach it.
    using Superseded = std::atomic<bool>;
    using Job = std::function<void(sqlite3 *db, const Superseded &superseded)>;

    // Opens the file for reading and writing (never creating it) and waits up to
    // busyTimeoutMs for another desk's write. Throws DbError with the engine's text.
    EmbeddedReader(const QString &path, int busyTimeoutMs);
    // Stops a running job in the engine, waits for the thread, closes the handle.
    ~EmbeddedReader();
    EmbeddedReader(const EmbeddedReader &) = delete;
    EmbeddedReader &operator=(const EmbeddedReader &) = delete;

    sqlite3 *handle() const { return m_db; }

    // Runs job on the reader's thread after the running one has stopped.
    void run(Job job);
    // Stops the running job in the engine and drops one still waiting.
    void cancel();
    // Blocks until no job runs or waits.
    void waitIdle();
    bool isBusy() const;

private:
    static constexpr int ProgressSteps = 4000;
    static int stopWhenSuperseded(void *reader);
    void loop();
    void supersedeRunning();

    sqlite3 *m_db = nullptr;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    Job m_waiting;
    bool m_running = false;
    bool m_stopping = false;
    Superseded m_superseded{false}; // the running job's
    std::thread m_thread;
};
