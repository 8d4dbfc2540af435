#pragma once
#include <condition_variable>
#include <mutex>
#include <thread>

namespace OndaroDriver {

// One thread of the driver. It is a plain std::thread: its start and its end (a join) are
// pthread calls, so every hand-over to and from the thread is visible to race checkers, which
// cannot see into the synchronisation inside Qt's own thread class.
class CDriverThread
{
public:
    CDriverThread() = default;
    CDriverThread(const CDriverThread &) = delete;
    CDriverThread &operator=(const CDriverThread &) = delete;
    // The subclass stops the thread before; one still running is left to itself.
    virtual ~CDriverThread();

    // True from start() until run() has returned.
    bool isRunning() const;

protected:
    // Runs run() on a new thread; false when no thread could be made or one is still running.
    bool start();
    // Waits up to iTimeoutMs for run() to return, then joins the thread. False when the thread
    // is still running: it is then neither joined nor killed.
    bool wait(int iTimeoutMs);

    virtual void run() = 0;

private:
    void Body();

    mutable std::mutex m_Lock;
    std::condition_variable m_Ended;
    bool m_bRunning = false;
    std::thread m_Thread;
};

}  // namespace OndaroDriver
