#pragma once
// Signalling between programs (named system semaphores used as one-shot events) and the
// wait-for-several-objects primitive between the threads of one program.
#include <QList>
#include <QObject>
#include <QString>
#include <QThread>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace Platform {
class NamedSemaphore;
}

class QSystemSignalling;
class QWaitForSignalThread;

// One key being waited for: its semaphore, the thread blocked on it and the object that emits.
struct StructSystemSignallingEntry {
    Platform::NamedSemaphore *pSemaphore = nullptr;
    QWaitForSignalThread *pThread = nullptr;
    QSystemSignalling *pOwner = nullptr;
};

// Waits on one entry's semaphore and turns every release into the owner's Signal_Trigger.
class QWaitForSignalThread : public QThread
{
    Q_OBJECT
public:
    explicit QWaitForSignalThread(StructSystemSignallingEntry *pEntry, QObject *parent = nullptr);
    ~QWaitForSignalThread() override;

    // Asks the thread to end; it notices within one poll period (see run()).
    void RequestStop() { m_bStop.store(true); }

    // How long the thread blocks on the semaphore before it looks at its stop flag again.
    static constexpr int PollPeriodMs = 100;

protected:
    void run() override;

private:
    StructSystemSignallingEntry *m_pEntry;
    std::atomic<bool> m_bStop{false};
};

// Named system semaphores as events between processes: CreateEventQ starts waiting for a key,
// SetEventQ releases a key once (from any process of the same user and temporary folder).
class QSystemSignalling : public QObject
{
    Q_OBJECT
public:
    explicit QSystemSignalling(QObject *parent = nullptr);
    ~QSystemSignalling() override;

    bool CreateEventQ(const QString &key);
    void CloseAllEventQ();
    static bool SetEventQ(const QString &key);

signals:
    void Signal_Trigger(const QString &clstrName);

private:
    static bool StopEntry(StructSystemSignallingEntry *pEntry);

    QList<StructSystemSignallingEntry *> m_listEntries;
};

// Up to 64 numbered events (manual- or auto-reset) inside one process. Any thread may set them;
// one thread waits and gets the lowest signalled number.
class QWaitForMultipleObjects : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxEvents = 64;

    explicit QWaitForMultipleObjects(QObject *parent = nullptr);
    ~QWaitForMultipleObjects() override;

    // The lowest free number; 64 when all are taken; -1 when the object is unusable.
    int CreateEvent(bool autoReset);
    void CloseEvent(int number);
    void CloseAllEvents();
    bool SetEvent(uint number);
    bool ResetEvent(uint number);
    // The lowest signalled number; -1 on time-out; -2 when unusable. Negative time-out: no limit.
    int WaitForEvents(int timeoutMs);

private:
    // Standard (pthread) primitives: their hand-overs are visible to race checkers.
    std::mutex m_Lock;
    std::condition_variable m_Signal;
    bool m_bUsable = true;
    quint64 m_ullAllocated = 0;
    quint64 m_ullAutoReset = 0;
    quint64 m_ullSignalled = 0;
};
