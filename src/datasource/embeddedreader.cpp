#include "datasource/embeddedreader.h"

#include "datasource/dberror.h"
#include "datasource/unicodelike.h"

#include <QUrl>

#include <sqlite3.h>

EmbeddedReader::EmbeddedReader(const QString &path, int busyTimeoutMs)
{
    // mode=rw: never create a new empty file in place of a missing one.
    const QByteArray uri = (QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=rw")).toUtf8();
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX;
    const int rc = sqlite3_open_v2(uri.constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString text = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromLatin1(sqlite3_errstr(rc));
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw DbError(QStringLiteral("Не вдалося відкрити базу даних %1: %2").arg(path, text));
    }
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
    // The searches' case-insensitive LIKE, before any statement runs on the handle.
    if (!UnicodeLike::install(m_db)) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw DbError(QStringLiteral("Не вдалося налаштувати пошук без урахування регістру в базі даних %1.").arg(path));
    }
    // The engine clears an interrupt that comes before a statement's first step; this
    // handler, asked every few thousand engine steps, stops a superseded job's statement
    // wherever it is.
    sqlite3_progress_handler(m_db, ProgressSteps, &EmbeddedReader::stopWhenSuperseded, this);
    m_thread = std::thread([this] { loop(); });
}

int EmbeddedReader::stopWhenSuperseded(void *reader)
{
    return static_cast<EmbeddedReader *>(reader)->m_superseded.load(std::memory_order_relaxed) ? 1 : 0;
}

EmbeddedReader::~EmbeddedReader()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_waiting = nullptr;
        supersedeRunning();
    }
    m_wake.notify_one();
    m_thread.join();
    sqlite3_close_v2(m_db);
}

// Called with the mutex held. The running job learns it through the flag between its
// statements and through the engine's interrupt inside one.
void EmbeddedReader::supersedeRunning()
{
    if (!m_running)
        return;
    m_superseded = true;
    sqlite3_interrupt(m_db);
}

void EmbeddedReader::run(Job job)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waiting = std::move(job); // one that never started is simply dropped
        supersedeRunning();
    }
    m_wake.notify_one();
}

void EmbeddedReader::cancel()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_waiting = nullptr;
    supersedeRunning();
    if (!m_running)
        m_idle.notify_all();
}

void EmbeddedReader::waitIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_running && !m_waiting; });
}

bool EmbeddedReader::isBusy() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running || m_waiting;
}

void EmbeddedReader::loop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || m_waiting; });
        if (m_stopping)
            return;
        Job job = std::move(m_waiting);
        m_waiting = nullptr;
        m_running = true;
        m_superseded = false;
        lock.unlock();
        job(m_db, m_superseded);
        job = nullptr; // what the job holds goes before the reader reports idle
        lock.lock();
        m_running = false;
        // The handle stays usable for the list's later batches, read by the window's thread.
        m_superseded = false;
        if (!m_waiting)
            m_idle.notify_all();
    }
}
