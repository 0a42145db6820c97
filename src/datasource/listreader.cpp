#include "datasource/listreader.h"

// One thread, kept while the reader lives: its connection stays with it.
ListReader::ListReader()
{
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
}

// The engine's reader has stopped the jobs (finish) before its connection went; the pool
// ends its thread.
ListReader::~ListReader() = default;

void ListReader::finish()
{
    cancel();
    waitIdle();
}

// Called with the lock held, so that no newer job begins on the connection before the stop
// is told. The running job learns it through the flag between its statements and through
// the engine's stop inside one; a queued one by its number when its turn comes.
quint64 ListReader::supersede()
{
    if (m_running) {
        m_superseded = true;
        stopStatement();
    }
    return ++m_newest;
}

quint64 ListReader::queue()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_unfinished;
    return supersede();
}

void ListReader::cancel()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    supersede();
}

bool ListReader::begin(quint64 job)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (job != m_newest)
        return false;
    m_running = true;
    m_superseded = false;
    return true;
}

void ListReader::end()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    // The connection stays usable for the list's later batches, read by the window's thread.
    m_superseded = false;
    if (--m_unfinished == 0)
        m_idle.notify_all();
}

void ListReader::waitIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_idle.wait_for(lock, StopAgainAfter, [this] { return m_unfinished == 0; }))
        stopAgain();
}

bool ListReader::stopAgainIfStillRunning()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return stopAgain();
}

// Called with the lock held.
bool ListReader::stopAgain()
{
    if (!m_running || !m_superseded)
        return false;
    stopStatement();
    return true;
}
