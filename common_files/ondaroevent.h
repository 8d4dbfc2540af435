#pragma once
// Evaluation of measurements against the configured events of one record job.

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <cstdint>

#include "common_files/monitorrecords.h"
#include "common_files/ondarohelper.h"
#include "ondarodriver_rtlsdr/veldriver_interface.h"

class QTimer;

// One configured event as the recorder's scheduler holds it.
struct StructEventList
{
    uint8_t State;                    // 1 active
    StructEventCfg EventCfg;
    StructAssignEvent AssignEvent;
    uint8_t BindFlags;                // bit 0 a receiver is bound, bit 1 a job is bound
    StructSdrInfo SdrInfo;            // the bound receiver, or the job's receiver
    StructRecordCfg RecordCfg;        // the bound job's record configuration
    StructAssignRecord AssignRecord;  // the bound job's record assignment
};

enum : uint8_t {
    EventBind_Sdr = 0x01,
    EventBind_Job = 0x02,
};

// Start-command types of an event assignment.
enum EnumEventStartCmd : uint8_t {
    EventStartCmd_Every = 0,
    EventStartCmd_Moving = 1,
    EventStartCmd_Fixed = 2,
};

// Collected values of one event; the layout depends on the event type.
struct StructEventAggTemperature
{
    int16_t sMin;
    int16_t sMax;
    int32_t lSum;
    int32_t lSamples;
    uint32_t ulTimeMs;
};

struct StructEventAggLevel // background noise and power level
{
    int16_t sMin;
    int16_t sMax;
    float fPowerSum;
    int32_t lSamples;
    uint32_t ulTimeMs;
};

struct StructEventAggSnr
{
    int16_t sChannelMin;
    int16_t sChannelMax;
    int16_t sLeftMin;
    int16_t sLeftMax;
    int16_t sRightMin;
    int16_t sRightMax;
    float fChannelPowerSum;
    float fLeftPowerSum;
    float fRightPowerSum;
    int32_t lSamples;
    uint32_t ulTimeMs;
    uint32_t ulBits; // 1 channel out of limits, 2 left too close, 4 right too close
};

struct StructEventAggPeaks
{
    int64_t llStrongestCenter;
    int64_t llWidestCenter;
    uint32_t ulStrongestWidth;
    uint32_t ulWidestWidth;
    int16_t sStrongestLevel;
    int16_t sWidestLevel;
    int16_t sMostPeaks;
    uint16_t usScans;
};

union StructEventAggregate
{
    uint8_t aucRaw[64];
    StructEventAggTemperature Temperature;
    StructEventAggLevel Level;
    StructEventAggSnr Snr;
    StructEventAggPeaks Peaks;
};
static_assert(sizeof(StructEventAggregate) == 64, "aggregate is 64 bytes");

enum : uint32_t { EventMaxBuckets = 30 };

// Periods, windows and counts of one event; cleared as a whole.
struct StructEventAggregation
{
    int64_t llPeriodStart;   // 0 = no period
    int64_t llPeriodEnd;
    int64_t llFirstTime;
    StructEventAggregate Aggregate;
    uint32_t ulCount;
    uint32_t ulBucketCount;  // moving period: buckets in use; 0 = no window
    uint32_t ulCurrentBucket;
    int64_t llBucketWidth;
    int64_t llWindowSpan;
    int64_t llPhase;
    int64_t allBucketStart[EventMaxBuckets];      // 0 = free
    int64_t allBucketFirstTime[EventMaxBuckets];
    StructEventAggregate aBucketAggregate[EventMaxBuckets];
    uint32_t aulBucketHits[EventMaxBuckets];
};

// One report, as kept in an attached result list.
struct StructEventResult
{
    uint32_t ulReserved;
    uint32_t ulDefinitionWord;
    StructGeneralEvent Event;
    StructEventCfg EventCfg;
    StructAssignEvent AssignEvent;
};

struct StructEventState
{
    StructEventList Definition;
    uint8_t ucPresent;
    uint32_t ulPosition;      // reported with each hit (StructEventResult::ulDefinitionWord)
    uint32_t ulChannelIndex;
    uint8_t ucHasEntry;       // this measurement's analysis holds the event's band or channels
    uint8_t ucOutsideWarned;  // the event's band lay outside the span and this was reported
    uint32_t ulAccumulatedMs;
    uint8_t ucActive;
    uint8_t ucPending;
    StructEventAggregate PendingAggregate;
    uint8_t ucMode;
    StructEventAggregation Agg;
    StructMonitorRecord Captured; // RecordKind 0 = none
    QList<StructEventResult> *pResultList;
};

// The evaluator of one record job.
//
// Use:
//  - Load time: every event assignment read from a configuration goes through
//    CheckEventAssignment() first; an assignment it refuses is not loaded, and the returned
//    text is the error to show or log.
//  - Update pass (the scheduler, whenever its event list changes): BeginUpdate(), then
//    UpdateEvent() for every event of the job, then EndUpdate(). Events that were not
//    confirmed in the pass are dropped; events that were keep their running periods.
//  - Each measurement of the job: CheckResult() (any thread, typically the driver's data
//    thread). Reports reach the report callback inside the evaluator's lock; the callback
//    must not call back into the same evaluator.
//  - An evaluator built with a timer closes due periods once a second on the thread that
//    built it (that thread needs an event loop); one built without a timer only notes the
//    request (TimerRequested()) and its owner calls Timer_Check_Event() itself.
class COndaroEvent : public QObject
{
    Q_OBJECT
public:
    typedef void (*EventReportCallback)(void *pUser, const StructMonitorRecord *pEvent,
                                        const StructMonitorRecord *pMeasurement);
    typedef int64_t (*EventClock)();

    explicit COndaroEvent(bool bWithTimer = true, QObject *parent = nullptr);
    ~COndaroEvent() override;

    // Update pass: BeginUpdate, UpdateEvent for every event of the job, EndUpdate.
    void BeginUpdate(EventReportCallback fnReport, void *pUser);
    void UpdateEvent(const StructEventList &entry);
    // In an update pass: a fresh state for this definition, never merged with a state of the
    // same assignment number (definitions made in the viewer all carry number 0); its hits
    // report ulPosition as their definition word.
    void AddEventState(const StructEventList &entry, uint32_t ulPosition);
    void EndUpdate();

    void SetReportCallback(EventReportCallback fnReport, void *pUser);
    // The job's record stopped: clears the aggregation state of every event and stops the
    // timer (an evaluator without a timer clears its timer request).
    void ClearAggregation();
    // Every later report is also appended to the list (owned by the caller).
    void AttachResultList(QList<StructEventResult> *pList);
    // The clock of the one-second check (seconds since 1970 UTC); null = system clock.
    void SetClock(EventClock fnClock);

    // Evaluates one measurement taken at llNow (seconds since 1970 UTC). The caller prepares
    // the analysis record for the trace (values, count, span, noise switch on with the floor at
    // SpectrumNoValue), with the peak array (ulPeaksMax entries) and the channel and band arrays
    // (AnalysisCapacity entries each) attached and the channel and band counts at 0; the
    // events of the job add their bands and channels. The analysed levels are written into the
    // measurement. Temperature, GPS state and measuring time come from the driver block.
    void CheckResult(const StructVelDriverRecordData &data, StructMeasurement &measurement,
                     StructSpectrumAnalysis &analysis, int64_t llNow);

    int StateCount() const;
    QString LastText() const;
    bool TimerRequested() const; // evaluators without a timer: a run would have started it

    // Load-time check of one event assignment, for configuration loaders. Returns an empty
    // text when the assignment can be evaluated. Otherwise it returns the error, a complete
    // sentence starting with "Error: " and naming the assignment id, and the assignment must
    // not be handed to UpdateEvent(). Refused: a moving period (start command 1) or a fixed
    // period (start command 2) of 0 s. Thread-safe, no evaluator needed.
    static QString CheckEventAssignment(const StructAssignEvent &assign);

    // Bucket width (s) and bucket count of a moving period of llSpan seconds.
    static void Event_Buckets(int64_t llSpan, int64_t &llWidth, uint32_t &ulCount);

    // Text of a report's time span.
    static QString Event_Time_Text(int64_t llStart, int64_t llEnd);

    enum : uint32_t { AnalysisCapacity = 128 };

signals:
    void Timer_Start();

public slots:
    void Timer_Check_Event();

private:
    void Raw_Append_State(const StructEventList &entry, uint32_t ulPosition);
    struct TriggerResult
    {
        bool bReport;
        StructEventAggregate *pMerge;
    };

    TriggerResult Event_Trigger(StructEventState &s, bool bHit, uint32_t ulTimeMs, int64_t llNow, uint32_t ulMinMs);
    bool Event_Check_Timeout(StructEventState &s, int64_t llNow);
    bool Event_Check_Timeout_Moving(StructEventState &s, int64_t llNow);
    void Event_Report(StructEventState &s);
    void Event_Record_Init(StructEventState &s);
    void Event_Record_Report(StructEventState &s);
    void Event_Record_Text(const QString &text);
    bool Event_Prepare_Analysis(StructSpectrumAnalysis &analysis);
    static void Event_Store_Levels(StructMeasurement &measurement, const StructSpectrumAnalysis &analysis);
    static void Event_Merge(uint8_t ucType, StructEventAggregate &dst, const StructEventAggregate &src);

    void Event_Check_Temperature(StructEventState &s, int16_t sReading, uint32_t ulTimeMs, int64_t llNow);
    void Event_Check_GpsLost(StructEventState &s, uint8_t ucGps, uint32_t ulTimeMs, int64_t llNow);
    void Event_Check_Noise(StructEventState &s, const StructSpectrumAnalysis &a, uint32_t ulTimeMs, int64_t llNow);
    void Event_Check_Power(StructEventState &s, const StructSpectrumAnalysis &a, uint32_t ulTimeMs, int64_t llNow);
    void Event_Check_Snr(StructEventState &s, const StructSpectrumAnalysis &a, uint32_t ulTimeMs, int64_t llNow);
    void Event_Check_Peaks(StructEventState &s, const StructSpectrumAnalysis &a, uint32_t ulTimeMs, int64_t llNow);
    void Event_Collect_Level(StructEventState &s, int iLevel, uint32_t ulTimeMs, int64_t llNow, uint32_t ulMinMs,
                             int32_t lLower, int32_t lUpper);

    void Event_Text_Temperature(StructEventState &s);
    void Event_Text_GpsLost(StructEventState &s);
    void Event_Text_Noise(StructEventState &s);
    void Event_Text_Power(StructEventState &s);
    void Event_Text_Level(StructEventState &s, const QString &title);
    void Event_Text_Snr(StructEventState &s);
    void Event_Text_Peaks(StructEventState &s);
    QString Event_Text_LevelPart(const StructEventAggLevel &agg, int iAverage);

    void StartTimerLocked();
    void StopTimerLocked();
    void WarnOutsideSpan(StructEventState &s, const StructSpectrumAnalysis &a, uint64_t ullLow, uint64_t ullHigh);

    QList<StructEventState *> m_States;
    uint32_t m_ulCapacity;
    mutable QMutex m_Lock;
    StructMonitorRecord *m_pEventRecord;
    EventReportCallback m_fnReport;
    void *m_pReportUser;
    QTimer *m_pTimer;
    bool m_bTimerRequest;   // without a timer: a run asked for one; with a timer: it is running
    QString m_LastText;
    StructMonitorRecord m_MeasurementCopy;
    EventClock m_fnClock;
    QList<StructEventResult> *m_pResultList;
};

