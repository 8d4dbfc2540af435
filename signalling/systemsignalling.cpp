#include "systemsignalling.h"

#include "platform/namedsemaphore.h"

#include <QDebug>
#include <chrono>

// ---------------------------------------------------------------------------------------------
// QWaitForSignalThread
//
// Stopping: the thread never blocks without limit. It waits on the semaphore for at most
// PollPeriodMs and then looks at its stop flag. A teardown therefore needs no release of the
// named semaphore to wake its own thread: such a release could be taken by another process that
// waits on the same key (which would then report a trigger nobody sent, while our thread went on
// sleeping). The flag is seen only by our own thread, so the teardown ends within one period.

QWaitForSignalThread::QWaitForSignalThread(StructSystemSignallingEntry *pEntry, QObject *parent)
    : QThread(parent), m_pEntry(pEntry)
{
}

QWaitForSignalThread::~QWaitForSignalThread()
{
    if (isRunning()) {
        RequestStop();
        wait(10 * PollPeriodMs);
    }
}

void QWaitForSignalThread::run()
{
    while (!m_bStop.load()) {
        Platform::NamedSemaphore *sem = m_pEntry ? m_pEntry->pSemaphore : nullptr;
        if (!sem)
            return;
        const int rc = sem->tryAcquire(PollPeriodMs);
        if (rc < 0)
            return;
        if (m_bStop.load())
            return;
        if (rc == 1 && m_pEntry->pOwner)
            emit m_pEntry->pOwner->Signal_Trigger(sem->key());
    }
}

// ---------------------------------------------------------------------------------------------
// QSystemSignalling

QSystemSignalling::QSystemSignalling(QObject *parent)
    : QObject(parent)
{
}

QSystemSignalling::~QSystemSignalling()
{
    CloseAllEventQ();
}

bool QSystemSignalling::CreateEventQ(const QString &key)
{
    if (key.isEmpty())
        return false;
    for (const StructSystemSignallingEntry *e : qAsConst(m_listEntries)) {
        if (e->pSemaphore && e->pSemaphore->key() == key)
            return true;
    }

    auto *entry = new StructSystemSignallingEntry;
    entry->pOwner = this;
    entry->pSemaphore = new Platform::NamedSemaphore(key, Platform::NamedSemaphore::Create);
    if (!entry->pSemaphore->isValid()) {
        qWarning() << "CreateEventQ" << key << entry->pSemaphore->errorString();
        if (StopEntry(entry))
            delete entry;
        return false;
    }
    entry->pThread = new QWaitForSignalThread(entry);
    entry->pThread->start(QThread::InheritPriority);
    QThread::usleep(100);
    if (entry->pSemaphore->isValid() && entry->pThread && !entry->pThread->isFinished()) {
        m_listEntries.append(entry);
        return true;
    }
    if (StopEntry(entry))
        delete entry;
    return false;
}

void QSystemSignalling::CloseAllEventQ()
{
    // Ask every thread first, so that all of them end within the same poll period.
    for (StructSystemSignallingEntry *e : qAsConst(m_listEntries)) {
        if (e->pThread)
            e->pThread->RequestStop();
    }
    while (!m_listEntries.isEmpty()) {
        StructSystemSignallingEntry *entry = m_listEntries.takeFirst();
        if (StopEntry(entry))
            delete entry;
    }
}

// Ends the entry's thread and frees its objects. Returns false when the thread did not end in
// time: the thread, the semaphore and the entry are then left alive (not deleted under a
// running thread), which can only happen when the thread is blocked outside its own wait.
bool QSystemSignalling::StopEntry(StructSystemSignallingEntry *pEntry)
{
    if (pEntry->pThread && pEntry->pThread->isRunning()) {
        pEntry->pThread->RequestStop();
        if (!pEntry->pThread->wait(50 * QWaitForSignalThread::PollPeriodMs)) {
            qWarning() << "QSystemSignalling: waiting thread did not end for"
                       << (pEntry->pSemaphore ? pEntry->pSemaphore->key() : QString());
            pEntry->pOwner = nullptr;
            return false;
        }
    }
    delete pEntry->pThread;
    delete pEntry->pSemaphore;
    pEntry->pThread = nullptr;
    pEntry->pSemaphore = nullptr;
    pEntry->pOwner = nullptr;
    return true;
}

bool QSystemSignalling::SetEventQ(const QString &key)
{
    qDebug() << "SetEventQ called: " << key;
    Platform::NamedSemaphore sem(key, Platform::NamedSemaphore::Open);
    // The sender learns why an event could not be sent (a key file that is no plain file of the
    // user, say): the event is lost, and the one who reads the output should know which.
    if (!sem.isValid() || !sem.release()) {
        qWarning().noquote() << QStringLiteral("Can not send event %1: %2").arg(key, sem.errorString());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// QWaitForMultipleObjects
//
// Three 64-bit masks guarded by one mutex, and a condition variable that is notified whenever
// an event may have become signalled. A wake-up only tells the waiter to scan again; the masks
// decide. Notifications are sent with the mutex held: a waiter that sees an event set (and may
// then destroy this object) cannot do so while the setter is still inside the notification.

QWaitForMultipleObjects::QWaitForMultipleObjects(QObject *parent)
    : QObject(parent)
{
}

QWaitForMultipleObjects::~QWaitForMultipleObjects()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_bUsable = false;
    m_ullAllocated = m_ullAutoReset = m_ullSignalled = 0;
}

int QWaitForMultipleObjects::CreateEvent(bool autoReset)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_bUsable)
        return -1;
    for (int i = 0; i < MaxEvents; ++i) {
        const quint64 bit = quint64(1) << i;
        if (!(m_ullAllocated & bit)) {
            m_ullAllocated |= bit;
            if (autoReset)
                m_ullAutoReset |= bit;
            else
                m_ullAutoReset &= ~bit;
            m_ullSignalled &= ~bit;
            return i;
        }
    }
    return MaxEvents;
}

void QWaitForMultipleObjects::CloseEvent(int number)
{
    if (number < 0 || number >= MaxEvents)
        return;
    const quint64 bit = quint64(1) << number;
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_bUsable)
        return;
    m_ullAllocated &= ~bit;
    m_ullAutoReset &= ~bit;
    m_ullSignalled &= ~bit;
    m_Signal.notify_all();
}

void QWaitForMultipleObjects::CloseAllEvents()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_bUsable)
        return;
    const bool any = m_ullAllocated != 0;
    m_ullAllocated = m_ullAutoReset = m_ullSignalled = 0;
    if (any)
        m_Signal.notify_all();
}

bool QWaitForMultipleObjects::SetEvent(uint number)
{
    if (number >= uint(MaxEvents))
        return false;
    const quint64 bit = quint64(1) << number;
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_bUsable || !(m_ullAllocated & bit))
        return false;
    m_ullSignalled |= bit;
    m_Signal.notify_all();
    return true;
}

bool QWaitForMultipleObjects::ResetEvent(uint number)
{
    if (number >= uint(MaxEvents))
        return false;
    const quint64 bit = quint64(1) << number;
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_bUsable || !(m_ullAllocated & bit))
        return false;
    m_ullSignalled &= ~bit;
    return true;
}

int QWaitForMultipleObjects::WaitForEvents(int timeoutMs)
{
    // One deadline for the whole call: wake-ups that find nothing make the waiter scan again,
    // but they do not stretch the time-out the caller asked for.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(qMax(timeoutMs, 0));
    std::unique_lock<std::mutex> lock(m_Lock);
    for (;;) {
        if (!m_bUsable)
            return -2;
        if (m_ullSignalled) {
            for (int i = 0; i < MaxEvents; ++i) {
                const quint64 bit = quint64(1) << i;
                if (m_ullSignalled & bit) {
                    if (m_ullAutoReset & bit)
                        m_ullSignalled &= ~bit;
                    return i;
                }
            }
        }
        if (timeoutMs < 0)
            m_Signal.wait(lock);
        else if (m_Signal.wait_until(lock, deadline) == std::cv_status::timeout && !m_ullSignalled)
            return -1;
    }
}
