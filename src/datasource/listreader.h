#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QVariantList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <type_traits>

class DbConnection;
class Statement;
struct ListSql;

// A thread of its own with a connection of its own to the database, for reading lists while
// the window goes on answering keys: a pool of one thread, so one job runs at a time. A
// newer job supersedes the one running, whose statement the engine is told to stop at once,
// and one still queued never begins. Jobs are asked for, cancelled and waited for from one
// thread, the window's. Each engine's reader says how the engine stops a statement and
// makes statements on the reader's connection.
class ListReader
{
public:
    // Told true once a newer job or the reader's end has superseded the job: it must stop
    // between statements, where the engine's stop cannot reach it.
    using Superseded = std::atomic<bool>;

    virtual ~ListReader();
    ListReader(const ListReader &) = delete;
    ListReader &operator=(const ListReader &) = delete;

    // Runs job(reader, superseded) on the reader's thread after the jobs before it, which it
    // supersedes. The future holds what the job returned, once the reader is done with it;
    // a superseded job's result is dropped on the reader's thread (what it holds may use the
    // reader's connection, which only one thread may use at a time) and the future holds an
    // empty one.
    template <typename Job>
    auto run(Job job) -> QFuture<std::invoke_result_t<Job &, ListReader &, const Superseded &>>;
    // Stops the running job in the engine; one still queued never begins.
    void cancel();
    // Blocks until no job runs or waits: every future they gave is finished.
    void waitIdle();

    // In a job, on the reader's thread: statement prepared with values on the reader's
    // connection, its failures told in connection's words. Throws DbError.
    virtual std::unique_ptr<Statement> prepared(DbConnection &connection, const ListSql &statement,
                                                const QVariantList &values) = 0;

protected:
    ListReader();
    // Stops the running job and waits for it. An engine's reader calls it first thing in
    // its destructor, while its connection is still there.
    void finish();
    bool isSuperseded() const { return m_superseded.load(std::memory_order_relaxed); }
    // Tells the engine to stop the running job's statement. Called on the window's thread
    // with the reader's lock held: no newer job begins on the connection before it returns.
    virtual void stopStatement() = 0;
    // Tells it again while the superseded job still runs (a stop the engine got before it
    // began the statement is lost); false once that job has ended.
    bool stopAgainIfStillRunning();

private:
    // How long a wait for the reader lets a superseded job run before stopping it again.
    static constexpr std::chrono::milliseconds StopAgainAfter{20};
    quint64 supersede();
    quint64 queue();
    bool stopAgain();
    bool begin(quint64 job);
    void end();

    std::mutex m_mutex;
    std::condition_variable m_idle;
    quint64 m_newest = 0;    // the number of the job last asked for; a cancel only counts
    int m_unfinished = 0;    // the jobs asked for whose futures are not finished yet
    bool m_running = false;
    Superseded m_superseded{false}; // the running job's
    QThreadPool m_pool;
};

// The promise goes before the job's turn ends: a result the window let go of meanwhile is
// destroyed here, never while a newer job or the window uses the connection.
template <typename Job>
auto ListReader::run(Job job) -> QFuture<std::invoke_result_t<Job &, ListReader &, const Superseded &>>
{
    using Result = std::invoke_result_t<Job &, ListReader &, const Superseded &>;
    static_assert(std::is_default_constructible_v<Result>, "a superseded job's result is an empty one");
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    const quint64 number = queue();
    m_pool.start([this, number, promise, job = std::move(job)]() mutable {
        promise->start();
        Result result{};
        if (begin(number)) {
            result = job(*this, m_superseded);
            if (isSuperseded())
                result = Result();
        }
        promise->addResult(std::move(result));
        promise->finish();
        promise.reset();
        end();
    });
    return future;
}
