#pragma once
// The recorder's event-command thread: starts the command line of an event assignment each
// time its event is reported, one command at a time, in the order the events came in.
#include "monitorrecords.h"

#include <QAtomicInteger>
#include <QMutex>
#include <QThread>

class QCoreApplication;
namespace Platform { class ChildProcess; }
class QWaitForMultipleObjects;

// One queued event command, built by the scheduler's event report handler.
struct StructEventCmdEntry {
    StructGeneralEvent Event;        // the event record as reported; EventType 0 = entry free
    StructEventCfg EventCfg;         // the event's configuration
    StructAssignEvent AssignEvent;   // the event's assignment; CommandLine is what runs
    uint32_t ContentFlags;           // EnumEventCmdContent bits
    StructMeasurement Measurement;   // the measurement that first showed the event, or zero
    StructRecordCfg RecordCfg;       // the bound job's record configuration, or zero
    StructAssignRecord AssignRecord; // the bound job's record assignment, or zero
    StructSdrInfo SdrInfo;           // the event's receiver, or zero
};

enum EnumEventCmdContent : uint32_t {
    EventCmdContent_Measurement = 0x1,
    EventCmdContent_RecordCfg = 0x2,
    EventCmdContent_AssignRecord = 0x4,
    EventCmdContent_SdrInfo = 0x8,
};

class QOndaroRunEventCmd : public QThread
{
    Q_OBJECT
public:
    static constexpr uint32_t RingCapacity = 100;
    // How long one command may run before it is killed.
    static constexpr int DefaultCommandTimeLimitMs = 120000;

    explicit QOndaroRunEventCmd(QObject *parent = nullptr);
    ~QOndaroRunEventCmd() override;

    bool StartThread(QCoreApplication *pApp);
    void AddEventCmd(const StructEventCmdEntry &entry);

    // Time limit per command (at least 1 ms); takes effect for commands started later.
    void SetCommandTimeLimit(int ms);
    int CommandTimeLimit() const { return m_iTimeLimitMs.loadAcquire(); }

    // Entries dropped because the queue was full (or could not be allocated) since construction.
    quint64 DroppedCount() const { return m_ullDropped.loadAcquire(); }
    // Commands killed because they outlived the time limit or ran when the thread ended.
    quint64 KilledCount() const { return m_ullKilled.loadAcquire(); }
    // Commands that were started (or could not be started) so far.
    quint64 StartedCount() const { return m_ullStarted.loadAcquire(); }

    // Splits a configured command line into program and arguments, as the thread does.
    // Quotes group words; no shell is involved, so redirections or separators are plain words.
    static QStringList SplitCommandLine(const QString &commandLine);

public slots:
    void StopThread();

signals:
    // Reports dropped entries and killed commands (action 1 recording, result -1).
    void Save_Status(const QString &clstrMessage, const int eAction, const int eResult);

protected:
    void run() override;

private:
    void Raw_Stop();
    bool Raw_Take_Entry(StructEventCmdEntry &entry);
    void Raw_Start_Command(const StructEventCmdEntry &entry);
    void Raw_Kill_Process(bool timeLimit);
    void Raw_Report_Drops();

    QWaitForMultipleObjects *m_pRunEvents;
    QWaitForMultipleObjects *m_pDoneEvents;
    int m_iQuitEvent = -1;
    int m_iRunEvent = -1;
    int m_iDoneEvent = -1;

    QMutex m_RingLock;
    StructEventCmdEntry *m_pRing = nullptr;
    uint32_t m_ulCapacity = RingCapacity;
    uint32_t m_ulWriteIndex = 0;

    Platform::ChildProcess *m_pProcess = nullptr;
    qint64 m_llProcessStartMs = 0;

    QAtomicInteger<int> m_iTimeLimitMs;
    QAtomicInteger<quint64> m_ullDropped;
    QAtomicInteger<quint64> m_ullKilled;
    QAtomicInteger<quint64> m_ullStarted;
    quint64 m_ullDroppedReported = 0;
};
