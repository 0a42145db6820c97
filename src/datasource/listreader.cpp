#include "datasource/listreader.h"

// The engine's reader has ended the thread (finish) before its connection went.
ListReader::~ListReader() = default;

void ListReader::start()
{
    m_thread = std::thread([this] { loop(); });
}

void ListReader::finish()
{
    if (!m_thread.joinable())
        return;
    cancel();
    waitIdle();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

// Called with the mutex held. The running job learns it through the flag between its
// statements and through the engine's stop inside one.
void ListReader::supersedeRunning()
{
    if (!m_running)
        return;
    m_superseded = true;
    stopStatement();
}

void ListReader::run(Job job)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waiting = std::move(job); // one that never started is simply dropped
        supersedeRunning();
    }
    m_wake.notify_one();
}

void ListReader::cancel()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_waiting = nullptr;
    supersedeRunning();
    if (!m_running)
        m_idle.notify_all();
}

void ListReader::waitIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_idle.wait_for(lock, StopAgainAfter, [this] { return !m_running && !m_waiting; })) {
        if (m_superseded)
            stopStatement();
    }
}

bool ListReader::stopAgainIfStillRunning()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_running || !m_superseded)
        return false;
    stopStatement();
    return true;
}

bool ListReader::isBusy() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running || m_waiting;
}

void ListReader::loop()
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
        job(*this, m_superseded);
        job = nullptr; // what the job holds goes before the reader reports idle
        lock.lock();
        m_running = false;
        // The connection stays usable for the list's later batches, read by the window's thread.
        m_superseded = false;
        if (!m_waiting)
            m_idle.notify_all();
    }
}
