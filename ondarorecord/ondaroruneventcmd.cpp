/*
 * Runs the command lines of reported events on a worker thread, one command at a time. Any thread
 * can call AddEventCmd, which copies an entry into a ring of RingCapacity slots under a mutex,
 * marks the slot busy through a nonzero EventType and signals the run event. The thread takes busy
 * slots oldest first and starts each one as a child process without a shell. It waits up to two
 * seconds for the command. After that, it polls every PollMs until the command ends or reaches the
 * time limit and is killed. Raw_Stop sets the quit event and waits for the done event that the
 * thread sets when it ends.
 */
#include "ondaroruneventcmd.h"

#include "systemsignalling.h"
#include "platform/childprocess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QProcess>

#include <cstring>
#include <new>

// The ring tests and clears Event.EventType as its busy word; these checks fix that word at byte 4
// of each entry.
static_assert(offsetof(StructEventCmdEntry, Event) == 0, "the busy word is the event record's type");
static_assert(offsetof(StructGeneralEvent, EventType) == 4, "the busy word is the second u32 of an entry");

namespace {
// A command that has not ended after this first wait is polled.
constexpr int FirstWaitMs = 2000;
constexpr int PollMs = 250;

// The clock starts on its first call, which the constructor makes. Values are milliseconds since
// then and are only compared as differences.
qint64 monotonicMs()
{
    static QElapsedTimer timer;
    static const bool started = (timer.start(), true);
    Q_UNUSED(started);
    return timer.elapsed();
}

QString commandLineOf(const StructEventCmdEntry &entry)
{
    const char *line = entry.AssignEvent.CommandLine;
    // strnlen is bounded by the array, so a command line without a terminating zero is read to the
    // array's end and no further.
    return QString::fromUtf8(line, int(strnlen(line, sizeof(entry.AssignEvent.CommandLine))));
}
} // namespace

QOndaroRunEventCmd::QOndaroRunEventCmd(QObject *parent)
    : QThread(parent)
    , m_pRunEvents(new QWaitForMultipleObjects())
    , m_pDoneEvents(new QWaitForMultipleObjects())
    , m_iTimeLimitMs(DefaultCommandTimeLimitMs)
    , m_ullDropped(0)
    , m_ullKilled(0)
    , m_ullStarted(0)
{
    monotonicMs();
}

QOndaroRunEventCmd::~QOndaroRunEventCmd()
{
    // The ring is owned here; AddEventCmd allocates it on first use.
    if (isRunning())
        Raw_Stop();
    // The thread was asked to end; give it the time a running command needs to be killed.
    if (isRunning())
        wait(5000);
    delete m_pRunEvents;
    delete m_pDoneEvents;
    delete[] m_pRing;
}

void QOndaroRunEventCmd::SetCommandTimeLimit(int ms)
{
    // Values below 1 are raised to 1, e.g. 0 or -5 become 1 ms.
    m_iTimeLimitMs.storeRelease(ms < 1 ? 1 : ms);
}

QStringList QOndaroRunEventCmd::SplitCommandLine(const QString &commandLine)
{
    // Quotes group words, e.g. `notify "two words" x` gives notify, "two words" and x.
    return QProcess::splitCommand(commandLine);
}

bool QOndaroRunEventCmd::StartThread(QCoreApplication *pApp)
{
    Q_UNUSED(pApp);
    if (isRunning()) {
        qCritical("Error already running'!");
        return false;
    }
    // A process object that is still set means the previous run has not finished cleaning up.
    if (m_pRunEvents == nullptr || m_pDoneEvents == nullptr || m_pProcess != nullptr) {
        qCritical("Error can not create internal resources'!");
        return false;
    }
    m_pRunEvents->CloseAllEvents();
    m_pDoneEvents->CloseAllEvents();
    m_iQuitEvent = m_pRunEvents->CreateEvent(false);
    m_iRunEvent = m_pRunEvents->CreateEvent(true);
    m_iDoneEvent = m_pDoneEvents->CreateEvent(false);
    // Each index must be usable by its wait object. On failure, the events created so far are
    // closed again.
    auto bad = [](int e) { return e < 0 || e >= QWaitForMultipleObjects::MaxEvents; };
    if (bad(m_iQuitEvent) || bad(m_iRunEvent) || bad(m_iDoneEvent)) {
        qCritical("Error can not create internal resources'!");
        m_pRunEvents->CloseEvent(m_iQuitEvent);
        m_pRunEvents->CloseEvent(m_iRunEvent);
        m_iQuitEvent = m_iRunEvent = m_iDoneEvent = -1;
        return false;
    }
    start(InheritPriority);
    return true;
}

void QOndaroRunEventCmd::StopThread()
{
    if (isRunning())
        Raw_Stop();
}

void QOndaroRunEventCmd::Raw_Stop()
{
    if (m_iQuitEvent >= 0)
        m_pRunEvents->SetEvent(uint(m_iQuitEvent));
    // Waits up to 5 s for the thread to finish, including killing a running command.
    if (m_iDoneEvent >= 0)
        m_pDoneEvents->WaitForEvents(5000);
    m_pRunEvents->CloseAllEvents();
    m_pDoneEvents->CloseAllEvents();
}

void QOndaroRunEventCmd::AddEventCmd(const StructEventCmdEntry &entry)
{
    // While the thread is not running, entries are ignored without being counted as dropped.
    if (!isRunning())
        return;
    {
        QMutexLocker lock(&m_RingLock);
        if (m_pRing == nullptr) {
            m_pRing = new (std::nothrow) StructEventCmdEntry[m_ulCapacity];
            // A failed allocation counts a drop but still wakes the thread.
            if (m_pRing == nullptr) {
                m_ullDropped.fetchAndAddOrdered(1);
                lock.unlock();
                m_pRunEvents->SetEvent(uint(m_iRunEvent));
                return;
            }
            for (uint32_t i = 0; i < m_ulCapacity; ++i)
                m_pRing[i].Event.EventType = 0;
        }
        StructEventCmdEntry &slot = m_pRing[m_ulWriteIndex];
        // A busy slot at the write index means the ring is full. The new entry is dropped and
        // counted rather than overwriting an older one, e.g. the 101st unprocessed entry.
        if (slot.Event.EventType == 0) {
            std::memcpy(&slot, &entry, sizeof(StructEventCmdEntry));
            // A reported event never has type 0; keep such an entry busy all the same.
            if (slot.Event.EventType == 0)
                slot.Event.EventType = 0xFFFFFFFFu;
            // Wraps around, e.g. 99 becomes 0.
            m_ulWriteIndex = (m_ulWriteIndex + 1) % m_ulCapacity;
        } else {
            m_ullDropped.fetchAndAddOrdered(1);
        }
    }
    // The thread is woken after the lock is released.
    m_pRunEvents->SetEvent(uint(m_iRunEvent));
}

// Copies the oldest busy entry out and marks it done; false when none is busy.
bool QOndaroRunEventCmd::Raw_Take_Entry(StructEventCmdEntry &entry)
{
    QMutexLocker lock(&m_RingLock);
    if (m_pRing == nullptr)
        return false;
    // Scanning starts at the write index, where the oldest entries sit once the ring has wrapped.
    // For example, with write index 3 and only slots 0 to 2 busy, n equal to 97 reaches slot 0
    // first.
    for (uint32_t n = 0; n < m_ulCapacity; ++n) {
        StructEventCmdEntry &slot = m_pRing[(m_ulWriteIndex + n) % m_ulCapacity];
        if (slot.Event.EventType != 0) {
            std::memcpy(&entry, &slot, sizeof(StructEventCmdEntry));
            slot.Event.EventType = 0;
            return true;
        }
    }
    return false;
}

void QOndaroRunEventCmd::Raw_Start_Command(const StructEventCmdEntry &entry)
{
    const QStringList words = SplitCommandLine(commandLineOf(entry));
    // An empty command line starts nothing and is not counted.
    if (words.isEmpty())
        return;
    // A command is counted as started even if its start fails.
    m_ullStarted.fetchAndAddOrdered(1);
    // Nobody reads what the command prints (a pipe would fill up and block it): the child's
    // input and output are the null device.
    m_llProcessStartMs = monotonicMs();
    if (!m_pProcess->start(words.first(), words.mid(1)))
        qDebug("Event command could not be started: '%s'", qUtf8Printable(words.first()));
}

void QOndaroRunEventCmd::Raw_Kill_Process(bool timeLimit)
{
    // Nothing is killed or counted unless a command is running.
    if (m_pProcess == nullptr || !m_pProcess->isRunning())
        return;
    const QString program = m_pProcess->program();
    m_pProcess->kill();
    m_ullKilled.fetchAndAddOrdered(1);
    if (timeLimit)
        qWarning("Event command killed after %d ms: '%s'", CommandTimeLimit(), qUtf8Printable(program));
    else
        qWarning("Event command killed at the end of recording: '%s'", qUtf8Printable(program));
}

void QOndaroRunEventCmd::Raw_Report_Drops()
{
    const quint64 dropped = DroppedCount();
    // A status is sent only when the drop count has changed, and it reports the running total.
    if (dropped == m_ullDroppedReported)
        return;
    m_ullDroppedReported = dropped;
    emit Save_Status(QStringLiteral("Event commands dropped, the command queue was full: %1 in all").arg(dropped), 1, -1);
}

void QOndaroRunEventCmd::run()
{
    // The process object is created on the worker thread. If the allocation fails, the loop is
    // skipped and the done event is still set.
    m_pProcess = new (std::nothrow) Platform::ChildProcess();
    int timeout = -1;
    auto processRunning = [this]() { return m_pProcess->isRunning(); };
    auto quitRequested = [this]() {
        const int w = m_pRunEvents->WaitForEvents(0);
        return w <= -2 || w == m_iQuitEvent;
    };

    while (m_pProcess != nullptr) {
        const int w = m_pRunEvents->WaitForEvents(timeout);
        // A wait failure or any signalled event other than the run event ends the loop. The
        // remaining value, -1, is what a polling timeout relies on to continue.
        if (w <= -2 || (w >= 0 && w != m_iRunEvent))
            break;
        Raw_Report_Drops();
        // For a command still running from an earlier pass, the command is killed once over the
        // limit. Otherwise polling goes on and the queue waits. Example: with the limit at 120000
        // and a start at 10000, the command is killed at 130500.
        if (processRunning()) {
            if (monotonicMs() - m_llProcessStartMs >= CommandTimeLimit())
                Raw_Kill_Process(true);
            else {
                timeout = PollMs;
                continue;
            }
        }
        // Run every queued command in turn; a command that outlives the first wait is polled.
        timeout = -1;
        StructEventCmdEntry *entry = new (std::nothrow) StructEventCmdEntry;
        // A failed allocation ends the thread just as a quit would.
        if (entry == nullptr)
            break;
        bool quit = false;
        while (Raw_Take_Entry(*entry)) {
            Raw_Start_Command(*entry);
            // A short limit shortens the first wait, e.g. a limit of 500 gives a 500 ms wait
            // instead of 2000 ms.
            const int firstWait = qMin(FirstWaitMs, CommandTimeLimit());
            if (!m_pProcess->waitForFinished(firstWait)) {
                if (monotonicMs() - m_llProcessStartMs >= CommandTimeLimit()) {
                    Raw_Kill_Process(true);
                } else {
                    timeout = PollMs;
                    // The command keeps running. The remaining entries stay queued until a later
                    // poll sees it end.
                    break;
                }
            }
            // Quit is checked after each command, so a stop waits for one command at most, not for
            // the whole queue.
            if (quitRequested()) {
                quit = true;
                break;
            }
        }
        delete entry;
        if (quit)
            break;
    }

    if (m_pProcess != nullptr) {
        // A command still running at the end is killed and counted as killed.
        Raw_Kill_Process(false);
        delete m_pProcess;
        m_pProcess = nullptr;
    }
    // This releases the wait in Raw_Stop.
    m_pDoneEvents->SetEvent(uint(m_iDoneEvent));
}
