/*
 * Runs a subclass's run() on a std::thread. A mutex-guarded running flag and a condition variable
 * let start, wait and the destructor agree on whether the thread has finished and may be joined.
 */
#include "driverthread.h"

#include <chrono>
#include <system_error>

namespace OndaroDriver {

CDriverThread::~CDriverThread()
{
    if (!m_Thread.joinable())
        return;
    if (isRunning())
        m_Thread.detach();  // abandoned by its owner: never killed
    else
        m_Thread.join();
}

bool CDriverThread::isRunning() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_bRunning;
}

bool CDriverThread::start()
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_bRunning)
            return false;
        // Set before the thread exists, so a second start() or isRunning() sees the run at once;
        // Body clears it after run() returns.
        m_bRunning = true;
    }
    if (m_Thread.joinable())
        m_Thread.join();  // the previous run has returned already
    try {
        m_Thread = std::thread(&CDriverThread::Body, this);
    } catch (const std::system_error &) {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_bRunning = false;
        return false;
    }
    return true;
}

bool CDriverThread::wait(int iTimeoutMs)
{
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        // The predicate returns at once when run() has already ended and guards against spurious
        // wake-ups.
        if (!m_Ended.wait_for(lock, std::chrono::milliseconds(iTimeoutMs), [this] { return !m_bRunning; }))
            return false;
    }
    if (m_Thread.joinable())
        m_Thread.join();
    return true;
}

void CDriverThread::Body()
{
    run();
    std::lock_guard<std::mutex> lock(m_Lock);
    // Cleared under the lock and announced only after run() has returned, so a waiter that joins
    // afterwards never blocks on a body still running.
    m_bRunning = false;
    m_Ended.notify_all();
}

}  // namespace OndaroDriver
