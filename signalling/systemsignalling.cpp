#include "systemsignalling.h"

#include "platform/namedsemaphore.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QSemaphore>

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
    if (!sem.isValid())
        return false;
    return sem.release();
}

// ---------------------------------------------------------------------------------------------
// QWaitForMultipleObjects
//
// Three 64-bit masks guarded by a one-permit semaphore (a lock any thread may release), and a
// counting semaphore that gets one permit whenever an event may have become signalled. A permit
// only tells the waiter to scan again; the masks decide.

QWaitForMultipleObjects::QWaitForMultipleObjects(QObject *parent)
    : QObject(parent), m_pSignal(new QSemaphore(0)), m_pLock(new QSemaphore(1))
{
}

QWaitForMultipleObjects::~QWaitForMultipleObjects()
{
    delete m_pSignal;
    delete m_pLock;
    m_pSignal = nullptr;
    m_pLock = nullptr;
    m_ullAllocated = m_ullAutoReset = m_ullSignalled = 0;
}

int QWaitForMultipleObjects::CreateEvent(bool autoReset)
{
    if (!m_pSignal || !m_pLock)
        return -1;
    m_pLock->acquire();
    int number = MaxEvents;
    for (int i = 0; i < MaxEvents; ++i) {
        const quint64 bit = quint64(1) << i;
        if (!(m_ullAllocated & bit)) {
            number = i;
            m_ullAllocated |= bit;
            if (autoReset)
                m_ullAutoReset |= bit;
            else
                m_ullAutoReset &= ~bit;
            m_ullSignalled &= ~bit;
            break;
        }
    }
    m_pLock->release();
    return number;
}

void QWaitForMultipleObjects::CloseEvent(int number)
{
    if (!m_pSignal || !m_pLock || number < 0 || number >= MaxEvents)
        return;
    const quint64 bit = quint64(1) << number;
    m_pLock->acquire();
    m_ullAllocated &= ~bit;
    m_ullAutoReset &= ~bit;
    m_ullSignalled &= ~bit;
    m_pLock->release();
    m_pSignal->release();
}

void QWaitForMultipleObjects::CloseAllEvents()
{
    if (!m_pSignal || !m_pLock)
        return;
    m_pLock->acquire();
    const bool any = m_ullAllocated != 0;
    m_ullAllocated = m_ullAutoReset = m_ullSignalled = 0;
    m_pLock->release();
    if (any)
        m_pSignal->release();
}

bool QWaitForMultipleObjects::SetEvent(uint number)
{
    if (!m_pSignal || !m_pLock || number >= uint(MaxEvents))
        return false;
    const quint64 bit = quint64(1) << number;
    m_pLock->acquire();
    const bool allocated = (m_ullAllocated & bit) != 0;
    if (allocated)
        m_ullSignalled |= bit;
    m_pLock->release();
    if (!allocated)
        return false;
    m_pSignal->release();
    return true;
}

bool QWaitForMultipleObjects::ResetEvent(uint number)
{
    if (!m_pSignal || !m_pLock || number >= uint(MaxEvents))
        return false;
    const quint64 bit = quint64(1) << number;
    m_pLock->acquire();
    const bool allocated = (m_ullAllocated & bit) != 0;
    if (allocated)
        m_ullSignalled &= ~bit;
    m_pLock->release();
    return allocated;
}

int QWaitForMultipleObjects::WaitForEvents(int timeoutMs)
{
    if (!m_pSignal || !m_pLock)
        return -2;
    // One deadline for the whole call: stale permits make the loop scan again, but they do not
    // stretch the time-out the caller asked for.
    const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeoutMs));
    for (;;) {
        m_pLock->acquire();
        int found = -1;
        if (m_ullSignalled) {
            for (int i = 0; i < MaxEvents; ++i) {
                const quint64 bit = quint64(1) << i;
                if (m_ullSignalled & bit) {
                    found = i;
                    if (m_ullAutoReset & bit)
                        m_ullSignalled &= ~bit;
                    break;
                }
            }
        }
        m_pLock->release();
        if (found >= 0)
            return found;

        if (timeoutMs < 0) {
            m_pSignal->acquire();
            continue;
        }
        if (!m_pSignal->tryAcquire(1, int(deadline.remainingTime())))
            return -1;
    }
}
