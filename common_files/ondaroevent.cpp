/*
 * Evaluates event definitions against each measurement and turns runs of out-of-limit readings
 * into event records with text. Definitions arrive through BeginUpdate, UpdateEvent and EndUpdate,
 * or through AddEventState, and each becomes a StructEventState owned by m_States. CheckResult,
 * holding m_Lock, registers bands, channels and peak settings in the analysis and runs
 * AnalyseSpectrum. It then stores levels into the measurement and feeds each state's check.
 * Event_Trigger applies the minimum duration and the counting mode (every hit, fixed period or
 * moving window) and returns the aggregate to update. Event_Check_Timeout, also run once a second
 * by the optional timer, closes periods and calls the Event_Text_* writers, which fill
 * m_pEventRecord and pass it to the report callback and the result list.
 */
#include "ondaroevent.h"

#include <QDateTime>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "common_files/monitortexts.h"

namespace {

int64_t SystemClock()
{
    // Seconds since the epoch; used only when no clock was set with SetClock.
    return QDateTime::currentSecsSinceEpoch();
}

// Level rounded to the nearest integer, kept within what the 16-bit aggregates hold.
int RoundLevel(float fLevel)
{
    // Clamping to ±32000 keeps the result within the int16 aggregates. lround rounds halves away
    // from zero, so -12.5 becomes -13.
    const float f = std::min(std::max(fLevel, -32000.0f), 32000.0f);
    return static_cast<int>(std::lround(f));
}

int32_t StoreLevel(float fLevel)
{
    // No-value and NaN become MonitorNoLevel. Other levels are clamped to ±127 and rounded, so
    // -130.2 becomes -127.
    if (SpectrumIsNoValue(fLevel) || std::isnan(fLevel))
        return MonitorNoLevel;
    const float f = std::min(std::max(fLevel, -127.0f), 127.0f);
    return static_cast<int32_t>(std::lround(f));
}

float PowerOf(int iLevel)
{
    // Linear power 10^(L/10) scaled by 0.001: a level of 0 gives 0.001 and 30 gives 1.0.
    // PowerAverage divides by 0.001 to undo the scale.
    return static_cast<float>(std::pow(10.0, iLevel / 10.0) * 0.001);
}

int PowerAverage(float fPowerSum, int32_t lSamples)
{
    // The average is taken in linear power and then converted back. Example: levels 0 and 10 give
    // powers 0.001 and 0.01 with a mean of 0.0055, and 10*log10(5.5) = 7.4 rounds to 7. No
    // samples, or a mean of zero, gives -127.
    const double m = lSamples > 0 ? static_cast<double>(fPowerSum) / lSamples : 0.0;
    double dLevel = m > 0.0 ? 10.0 * std::log10(m / 0.001) : -127.0;
    dLevel = std::min(std::max(dLevel, -127.0), 127.0);
    return static_cast<int>(std::lround(dLevel));
}

// Event record values are held little-endian at their byte positions.
void PutValue(uint8_t *pValues, uint32_t ulPos, uint64_t ullValue, uint32_t ulWidth)
{
    // Byte i holds bits 8i to 8i+7. The caller keeps ulPos + ulWidth within the values area.
    for (uint32_t i = 0; i < ulWidth; ++i)
        pValues[ulPos + i] = static_cast<uint8_t>(ullValue >> (8 * i));
}

// The cast through int16 keeps the two's-complement low 16 bits, so -1 is written as FF FF.
void Put16(uint8_t *p, uint32_t pos, int v) { PutValue(p, pos, static_cast<uint16_t>(static_cast<int16_t>(v)), 2); }
void Put32(uint8_t *p, uint32_t pos, uint32_t v) { PutValue(p, pos, v, 4); }
void Put64(uint8_t *p, uint32_t pos, int64_t v) { PutValue(p, pos, static_cast<uint64_t>(v), 8); }

int16_t Clamp16(int64_t v)
{
    return static_cast<int16_t>(std::min<int64_t>(std::max<int64_t>(v, INT16_MIN), INT16_MAX));
}

int64_t FloorMod(int64_t a, int64_t b)
{
    // C++ % keeps the sign of the dividend; adding b maps the result into [0, b) for positive b.
    // Example: FloorMod(-7, 5) = 3, while -7 % 5 = -2.
    const int64_t r = a % b;
    return r < 0 ? r + b : r;
}

// Bucket width and count of a moving period of llSpan seconds.
void BucketsOf(int64_t llSpan, int64_t &llWidth, uint32_t &ulCount)
{
    // Every row's llUpTo is 30 times its width, so a span never yields more than 30 buckets, and
    // the count rounds up. Examples: a span of 100 gives 20 buckets of 5 s, and a span of 31 gives
    // 16 buckets of 2 s. A span of 0 gives no buckets.
    static const struct { int64_t llUpTo; int64_t llWidth; } table[] = {
        { 30, 1 },      { 60, 2 },      { 150, 5 },     { 300, 10 },     { 450, 15 },
        { 600, 20 },    { 900, 30 },    { 1800, 60 },   { 3600, 120 },   { 9000, 300 },
        { 18000, 600 }, { 54000, 1800 }, { 108000, 3600 },
    };
    for (const auto &row : table) {
        if (llSpan <= row.llUpTo) {
            llWidth = row.llWidth;
            ulCount = static_cast<uint32_t>((std::max<int64_t>(llSpan, 0) + row.llWidth - 1) / row.llWidth);
            return;
        }
    }
    // Spans above 108000 s use one bucket as wide as the whole span.
    llWidth = llSpan;
    ulCount = 1;
}

void Clear(StructEventAggregate &a)
{
    std::memset(&a, 0, sizeof a);
}

} // namespace

COndaroEvent::COndaroEvent(bool bWithTimer, QObject *parent)
    : QObject(parent),
      m_ulCapacity(AnalysisCapacity),
      m_pEventRecord(new StructMonitorRecord),
      m_fnReport(nullptr),
      m_pReportUser(nullptr),
      m_pTimer(nullptr),
      m_bTimerRequest(false),
      m_fnClock(nullptr),
      m_pResultList(nullptr)
{
    // Both start zeroed. m_MeasurementCopy.RecordKind stays 0 until CheckResult copies a
    // measurement, so an early hit captures nothing.
    std::memset(m_pEventRecord, 0, sizeof *m_pEventRecord);
    std::memset(&m_MeasurementCopy, 0, sizeof m_MeasurementCopy);
    // Without a timer, open periods are closed only by later triggers or by explicit calls to
    // Timer_Check_Event.
    if (bWithTimer) {
        m_pTimer = new QTimer;
        // VeryCoarseTimer fires with about one-second accuracy. The timer has no parent, and the
        // destructor deletes it.
        m_pTimer->setTimerType(Qt::VeryCoarseTimer);
        m_pTimer->setInterval(1000);
        // Both connections are queued, so start() runs in the timer's thread and Timer_Check_Event
        // runs from this object's event loop. Timer_Check_Event takes m_Lock itself.
        connect(m_pTimer, SIGNAL(timeout()), this, SLOT(Timer_Check_Event()), Qt::QueuedConnection);
        connect(this, SIGNAL(Timer_Start()), m_pTimer, SLOT(start()), Qt::QueuedConnection);
    }
}

COndaroEvent::~COndaroEvent()
{
    delete m_pEventRecord;
    delete m_pTimer;
    qDeleteAll(m_States);
}

void COndaroEvent::BeginUpdate(EventReportCallback fnReport, void *pUser)
{
    QMutexLocker locker(&m_Lock);
    // Every state is marked absent. UpdateEvent marks the ones still defined, and EndUpdate
    // deletes the rest, so the three calls must come in that order.
    for (StructEventState *s : qAsConst(m_States))
        s->ucPresent = 0;
    m_fnReport = fnReport;
    m_pReportUser = pUser;
}

void COndaroEvent::UpdateEvent(const StructEventList &entry)
{
    // Only entries with State 1 are kept; a known definition sent with another state stays
    // unmarked and is removed by EndUpdate.
    if (entry.State != 1)
        return;
    QMutexLocker locker(&m_Lock);
    for (StructEventState *s : qAsConst(m_States)) {
        // States are matched by AssignEventNr. The definition is replaced, but the running
        // aggregation, ucMode and ulPosition stay as they were.
        if (s->Definition.AssignEvent.AssignEventNr == entry.AssignEvent.AssignEventNr) {
            s->Definition = entry;
            s->ucPresent = 1;
            return;
        }
    }
    // New definitions added this way get position 0.
    Raw_Append_State(entry, 0);
}

void COndaroEvent::AddEventState(const StructEventList &entry, uint32_t ulPosition)
{
    QMutexLocker locker(&m_Lock);
    Raw_Append_State(entry, ulPosition);
}

// A fresh state for a definition; the caller holds the lock.
void COndaroEvent::Raw_Append_State(const StructEventList &entry, uint32_t ulPosition)
{
    auto *s = new StructEventState;
    // Zeroing clears the aggregation, the pending run, the flags and Captured.RecordKind.
    std::memset(static_cast<void *>(s), 0, sizeof *s);
    s->Definition = entry;
    // The counting mode is taken once, here; later updates do not change it.
    s->ucMode = entry.AssignEvent.StartCmdType;
    s->ucPresent = 1;
    s->ulPosition = ulPosition;
    s->pResultList = m_pResultList;
    m_States.append(s);
}

void COndaroEvent::EndUpdate()
{
    QMutexLocker locker(&m_Lock);
    // The loop runs backwards so that takeAt does not shift entries not yet visited.
    for (int i = m_States.size() - 1; i >= 0; --i) {
        if (m_States[i]->ucPresent != 1)
            delete m_States.takeAt(i);
    }
    // With no definitions left, the timer is stopped.
    if (m_States.isEmpty())
        StopTimerLocked();
}

void COndaroEvent::SetReportCallback(EventReportCallback fnReport, void *pUser)
{
    QMutexLocker locker(&m_Lock);
    m_fnReport = fnReport;
    m_pReportUser = pUser;
}

void COndaroEvent::ClearAggregation()
{
    QMutexLocker locker(&m_Lock);
    // Only Agg is cleared, and nothing is reported. A run still below its minimum duration
    // (PendingAggregate and ulAccumulatedMs) carries on.
    for (StructEventState *s : qAsConst(m_States))
        std::memset(static_cast<void *>(&s->Agg), 0, sizeof s->Agg);
    StopTimerLocked();
}

void COndaroEvent::AttachResultList(QList<StructEventResult> *pList)
{
    QMutexLocker locker(&m_Lock);
    m_pResultList = pList;
    // Existing states are moved to the new list too; states created later copy m_pResultList.
    for (StructEventState *s : qAsConst(m_States))
        s->pResultList = pList;
}

void COndaroEvent::SetClock(EventClock fnClock)
{
    QMutexLocker locker(&m_Lock);
    m_fnClock = fnClock;
}

int COndaroEvent::StateCount() const
{
    QMutexLocker locker(&m_Lock);
    return m_States.size();
}

QString COndaroEvent::LastText() const
{
    QMutexLocker locker(&m_Lock);
    return m_LastText;
}

bool COndaroEvent::TimerRequested() const
{
    QMutexLocker locker(&m_Lock);
    return m_bTimerRequest;
}

void COndaroEvent::Event_Buckets(int64_t llSpan, int64_t &llWidth, uint32_t &ulCount)
{
    BucketsOf(llSpan, llWidth, ulCount);
}

QString COndaroEvent::CheckEventAssignment(const StructAssignEvent &assign)
{
    // An empty string means the assignment is accepted.
    if (assign.StartCmdType == EventStartCmd_Moving && assign.StartCmd.Moving.Period == 0)
        return QStringLiteral("Error: Event assignment (%1) counts repetitions in a moving period of 0 s!")
            .arg(assign.AssignEventNr);
    if (assign.StartCmdType == EventStartCmd_Fixed && assign.StartCmd.Fixed.Period == 0)
        return QStringLiteral("Error: Event assignment (%1) counts repetitions in a fixed period of 0 s!")
            .arg(assign.AssignEventNr);
    return QString();
}

// ---- timer -------------------------------------------------------------------------------

void COndaroEvent::StartTimerLocked()
{
    // The flag stops repeated Timer_Start emissions. Without a timer it still records the request,
    // which TimerRequested reports.
    if (m_bTimerRequest)
        return;
    m_bTimerRequest = true;
    if (m_pTimer != nullptr)
        emit Timer_Start();
}

void COndaroEvent::StopTimerLocked()
{
    if (!m_bTimerRequest)
        return;
    m_bTimerRequest = false;
    if (m_pTimer == nullptr)
        return;
    // A QTimer is stopped in its own thread; from any other thread the stop is queued to it.
    if (QThread::currentThread() == m_pTimer->thread())
        m_pTimer->stop();
    else
        QMetaObject::invokeMethod(m_pTimer, "stop", Qt::QueuedConnection);
}

void COndaroEvent::Timer_Check_Event()
{
    QMutexLocker locker(&m_Lock);
    // The check runs 2 s behind the clock. Example: a clock of 1000 gives llNow 998, so a period
    // ending at 998 closes and one ending at 999 waits for the next tick.
    const int64_t llNow = (m_fnClock != nullptr ? m_fnClock() : SystemClock()) - 2;
    bool bOpen = false;
    for (StructEventState *s : qAsConst(m_States)) {
        if (Event_Check_Timeout(*s, llNow))
            bOpen = true;
    }
    // The timer keeps running while at least one state still has an open period.
    if (!bOpen)
        StopTimerLocked();
}

// ---- triggering --------------------------------------------------------------------------

COndaroEvent::TriggerResult COndaroEvent::Event_Trigger(StructEventState &s, bool bHit, uint32_t ulTimeMs,
                                                        int64_t llNow, uint32_t ulMinMs)
{
    // bReport asks the caller to write the event at once, which only the every-event mode does.
    // pMerge is the aggregate the caller adds this reading to; it is null when the reading is
    // dropped.
    const TriggerResult none { false, nullptr };
    StructEventAggregation &g = s.Agg;
    const uint8_t ucType = s.Definition.EventCfg.EventCfgType;

    if (bHit) {
        // The first hit of a run resets the accumulated time and the pending aggregate and starts
        // the timer.
        if (s.ucActive == 0) {
            s.ucActive = 1;
            s.ucPending = 0;
            s.ulAccumulatedMs = 0;
            Clear(s.PendingAggregate);
            StartTimerLocked();
        }
        // The measurement of the first hit since the last report is kept to go with the event
        // record; reporting sets RecordKind back to 0.
        if (s.Captured.RecordKind == 0)
            std::memcpy(static_cast<void *>(&s.Captured), &m_MeasurementCopy, sizeof s.Captured);
    } else {
        // A miss ends the run, and readings still waiting for the minimum duration are thrown
        // away.
        if (s.ucPending == 1) {
            s.ucPending = 0;
            Clear(s.PendingAggregate);
        }
        s.ucActive = 0;
    }

    // Example with ulMinMs 3000 and readings of 1000 ms: the first two hits are held as pending
    // (1000, then 2000 ms). The third reaches 3000, and the mode code merges the pending readings
    // before the caller adds the third. With ulMinMs 0 every hit passes at once.
    s.ulAccumulatedMs += ulTimeMs;
    if (s.ulAccumulatedMs < ulMinMs) {
        if (!bHit)
            return none;
        s.ucPending = 1;
        return TriggerResult { false, &s.PendingAggregate };
    }
    // Because ucActive is cleared here, the next hit starts a new run, so a long stretch of hits
    // passes the minimum in chunks of at least ulMinMs.
    s.ucActive = 0;
    s.ulAccumulatedMs = 0;

    // bMove copies the pending readings into a target that was just cleared; otherwise they are
    // merged into what the target already holds. Either way the pending aggregate is emptied.
    auto takePending = [&](StructEventAggregate &dst, bool bMove) {
        if (s.ucPending != 1)
            return;
        if (bMove)
            dst = s.PendingAggregate;
        else
            Event_Merge(ucType, dst, s.PendingAggregate);
        Clear(s.PendingAggregate);
        s.ucPending = 0;
    };

    if (s.ucMode == EventStartCmd_Fixed) {
        if (!bHit)
            return none;
        const int64_t llPeriod = s.Definition.AssignEvent.StartCmd.Fixed.Period;
        if (llPeriod <= 0)
            return none; // refused at load; never opens a period
        // A period that has already ended is closed (reported or dropped) first, so this hit can
        // open a new one.
        if (g.llPeriodStart != 0 && g.llPeriodEnd <= llNow)
            Event_Check_Timeout(s, llNow);
        if (g.llPeriodStart != 0) {
            g.ulCount += 1;
            takePending(g.Aggregate, false);
            return TriggerResult { false, &g.Aggregate };
        }
        g.llFirstTime = llNow;
        // The period that holds now: periods start at reference + k * P.
        const int64_t llReference = s.Definition.AssignEvent.StartCmd.Fixed.Reference;
        // Example: reference 100, period 60 and now 250: FloorMod(150, 60) = 30, so the period
        // runs from 220 to 280.
        g.llPeriodStart = llNow - FloorMod(llNow - llReference, llPeriod);
        g.llPeriodEnd = g.llPeriodStart + llPeriod;
        // The hit that opens the period is the first one counted.
        g.ulCount = 1;
        Clear(g.Aggregate);
        takePending(g.Aggregate, true);
        return TriggerResult { false, &g.Aggregate };
    }

    if (s.ucMode == EventStartCmd_Moving) {
        auto startBucket = [&](uint32_t b) {
            // When the window opens, the phase equals now mod width, so bucket 0 starts exactly at
            // the first hit and later buckets line up on that grid. Example: width 5 and a first
            // hit at 1003 give a phase of 3; a reading at 1011 after bucket 0 has ended opens a
            // bucket starting at 1008.
            g.allBucketStart[b] = llNow - FloorMod(llNow - g.llPhase, g.llBucketWidth);
            // A reading that is a miss can open a bucket holding 0 hits.
            g.aulBucketHits[b] = bHit ? 1 : 0;
            g.allBucketFirstTime[b] = llNow;
            Clear(g.aBucketAggregate[b]);
            takePending(g.aBucketAggregate[b], true);
        };
        // Before an expired bucket is replaced, the windows are evaluated. This can wipe the whole
        // aggregation, and then ulBucketCount is 0 and the code below opens a new window.
        if (g.ulBucketCount != 0 && g.allBucketStart[g.ulCurrentBucket] + g.llBucketWidth <= llNow)
            Event_Check_Timeout(s, llNow);
        if (g.ulBucketCount != 0) {
            uint32_t &cur = g.ulCurrentBucket;
            if (g.allBucketStart[cur] + g.llBucketWidth <= llNow) {
                // The next slot of the ring is reused whatever it holds.
                cur = (cur + 1) % g.ulBucketCount;
                startBucket(cur);
            } else {
                g.aulBucketHits[cur] += bHit ? 1 : 0;
                takePending(g.aBucketAggregate[cur], false);
            }
            return TriggerResult { false, &g.aBucketAggregate[cur] };
        }
        // A miss never opens a window.
        if (!bHit)
            return none;
        g.llWindowSpan = s.Definition.AssignEvent.StartCmd.Moving.Period;
        // Example: a moving period of 100 s gives 20 buckets of 5 s.
        BucketsOf(g.llWindowSpan, g.llBucketWidth, g.ulBucketCount);
        g.ulCurrentBucket = 0;
        g.llPhase = FloorMod(llNow, g.llBucketWidth);
        startBucket(0);
        return TriggerResult { false, &g.aBucketAggregate[0] };
    }

    // Every event (mode 0 and unknown modes).
    if (!bHit)
        return none;
    // Each hit in this mode is reported at once, and the report clears Agg, so ulCount is normally
    // 0 here. A count that is still held is reported first.
    if (g.ulCount != 0)
        Event_Check_Timeout(s, llNow);
    if (g.ulCount == 0) {
        g.llPeriodStart = g.llFirstTime = llNow;
        takePending(g.Aggregate, true);
    } else {
        takePending(g.Aggregate, false);
    }
    g.ulCount += 1;
    // Start and end are both now, so the text reads "At ...".
    g.llPeriodEnd = llNow;
    return TriggerResult { true, &g.Aggregate };
}

bool COndaroEvent::Event_Check_Timeout(StructEventState &s, int64_t llNow)
{
    StructEventAggregation &g = s.Agg;
    if (s.ucMode == EventStartCmd_Fixed) {
        // When a fixed period has ended: fewer than Count hits throws it away, otherwise it is
        // reported, and the report also clears Agg. Example: Count 3 with 2 hits in the period
        // drops it. The return value is true only while a period is still open.
        if (g.llPeriodEnd != 0 && g.llPeriodEnd <= llNow) {
            if (g.ulCount < s.Definition.AssignEvent.StartCmd.Fixed.Count)
                std::memset(static_cast<void *>(&g), 0, sizeof g);
            else
                Event_Report(s);
        }
        return g.llPeriodEnd != 0;
    }
    if (s.ucMode == EventStartCmd_Moving)
        return Event_Check_Timeout_Moving(s, llNow);
    // In every-event mode any count still held is reported, whatever the time.
    if (g.ulCount != 0)
        Event_Report(s);
    return g.ulCount != 0;
}

bool COndaroEvent::Event_Check_Timeout_Moving(StructEventState &s, int64_t llNow)
{
    StructEventAggregation &g = s.Agg;
    const uint32_t n = g.ulBucketCount;
    if (n == 0)
        return false;
    const uint8_t ucType = s.Definition.EventCfg.EventCfgType;
    const int64_t S = g.llWindowSpan;
    const uint32_t N = s.Definition.AssignEvent.StartCmd.Moving.Count;
    const uint32_t cur = g.ulCurrentBucket;
    auto clearBucket = [&](uint32_t b) {
        g.allBucketStart[b] = 0;
        g.allBucketFirstTime[b] = 0;
        g.aulBucketHits[b] = 0;
        Clear(g.aBucketAggregate[b]);
    };

    // Each slot from the one after the current bucket (the oldest in ring order) round to the one
    // before the current bucket is tried as the start of a window of S seconds. With a single
    // bucket, that bucket is tried.
    uint32_t i = (cur + 1) % n;
    for (;;) {
        if (g.allBucketStart[i] != 0) {
            const int64_t d = g.allBucketStart[i];
            const int64_t llWindowEnd = d + S;
            uint32_t ulCovered = 0;
            uint32_t ulHits = 0;
            uint32_t ulUsed = 0;
            bool bComplete = false; // go on with the hits test
            uint32_t k = i;
            for (uint32_t step = 0; step < n; ++step, k = (k + 1) % n) {
                const int64_t llStart = g.allBucketStart[k];
                // An empty slot, or one that started earlier, means the ring holds no newer
                // buckets. The window then counts as complete only once its end time has passed.
                if (llStart == 0 || llStart < d) {
                    bComplete = llWindowEnd <= llNow;
                    break;
                }
                // The next bucket starts after this window ends, so the window holds everything it
                // ever will.
                if (llStart > llWindowEnd) {
                    bComplete = true;
                    break;
                }
                // The current bucket is still collecting and is not counted yet; the window stays
                // incomplete.
                if (k == cur && llStart + g.llBucketWidth > llNow)
                    break;
                ulUsed += 1;
                ulHits += g.aulBucketHits[k];
                // Coverage runs from the window start to the end of the latest bucket used.
                // Example: d = 1000, width 5 and a last bucket starting at 1095 give 100.
                ulCovered = static_cast<uint32_t>(llStart + g.llBucketWidth - d);
                if (static_cast<int64_t>(ulCovered) >= S) {
                    bComplete = true;
                    break;
                }
            }
            // Returning true keeps the timer running. Later buckets are not tried until this
            // oldest window is complete.
            if (!bComplete && static_cast<int64_t>(ulCovered) < S)
                return true; // the window is not complete yet
            // With too few hits only the oldest bucket is dropped, and the next slot becomes the
            // candidate window start.
            if (ulHits < N) {
                clearBucket(i);
            } else {
                Clear(g.Aggregate);
                // These extremes let the first bucket in the loop set every time bound.
                g.llFirstTime = INT64_MAX;
                g.llPeriodStart = INT64_MAX;
                g.llPeriodEnd = INT64_MIN;
                for (uint32_t u = 0, b = i; u < ulUsed; ++u, b = (b + 1) % n) {
                    // FirstHit comes only from buckets that had hits; start and end come from each
                    // used bucket's first-reading time.
                    if (g.aulBucketHits[b] != 0)
                        g.llFirstTime = std::min(g.llFirstTime, g.allBucketFirstTime[b]);
                    g.llPeriodStart = std::min(g.llPeriodStart, g.allBucketFirstTime[b]);
                    g.llPeriodEnd = std::max(g.llPeriodEnd, g.allBucketFirstTime[b]);
                    Event_Merge(ucType, g.Aggregate, g.aBucketAggregate[b]);
                    clearBucket(b);
                }
                // The end is the last used bucket's first reading plus one bucket width.
                g.llPeriodEnd += g.llBucketWidth;
                g.ulCount = ulHits;
                Event_Report(s);
                bool bAnyHits = false;
                // Buckets after the used ones may still hold hits. Only when none are left is the
                // whole window reset, so the next hit opens a fresh one.
                for (uint32_t b = 0; b < n; ++b)
                    bAnyHits = bAnyHits || g.aulBucketHits[b] != 0;
                if (!bAnyHits) {
                    std::memset(static_cast<void *>(&g), 0, sizeof g);
                    s.Captured.RecordKind = 0;
                }
                return g.ulBucketCount != 0;
            }
        }
        i = (i + 1) % n;
        if (i == cur)
            break;
    }
    return g.ulBucketCount != 0;
}

void COndaroEvent::Event_Report(StructEventState &s)
{
    switch (s.Definition.EventCfg.EventCfgType) {
    case EventType_Temperature: Event_Text_Temperature(s); break;
    case EventType_GpsLost: Event_Text_GpsLost(s); break;
    case EventType_Noise: Event_Text_Noise(s); break;
    case EventType_Power: Event_Text_Power(s); break;
    case EventType_Snr: Event_Text_Snr(s); break;
    case EventType_Peaks: Event_Text_Peaks(s); break;
    // Unknown event types throw away their aggregation without a report.
    default: std::memset(static_cast<void *>(&s.Agg), 0, sizeof s.Agg); break;
    }
    s.Captured.RecordKind = 0;
}

void COndaroEvent::Event_Record_Init(StructEventState &s)
{
    // One record is overwritten for each report.
    std::memset(static_cast<void *>(m_pEventRecord), 0, sizeof *m_pEventRecord);
    m_pEventRecord->RecordKind = MonitorRecord_Event;
    StructGeneralEvent &e = m_pEventRecord->Event;
    const StructEventList &def = s.Definition;
    e.Version = 1;
    e.EventType = def.EventCfg.EventCfgType;
    e.EventPriority = 0;
    e.AssignEventNr = def.AssignEvent.AssignEventNr;
    e.EventCfgNr = def.EventCfg.EventCfgNr;
    e.EventMagic = 0;
    e.EventStart = s.Agg.llPeriodStart;
    e.EventEnd = s.Agg.llPeriodEnd;
    e.EventRepeat = s.Agg.ulCount;
    // SdrNr and AssignRecordNr are filled only when the matching bind flag is set; otherwise they
    // are 0.
    e.SdrNr = (def.BindFlags & EventBind_Sdr) ? def.AssignEvent.SdrNr : 0;
    e.AssignRecordNr = (def.BindFlags & EventBind_Job) ? def.AssignRecord.AssignRecordNr : 0;
    e.FirstHit = s.Agg.llFirstTime;
}

void COndaroEvent::Event_Record_Text(const QString &text)
{
    m_LastText = text;
    const QByteArray utf8 = text.toUtf8();
    // The record keeps at most MonitorMaxEventText - 1 bytes plus a terminating zero; m_LastText
    // keeps the full text.
    const int n = std::min<int>(utf8.size(), MonitorMaxEventText - 1);
    std::memcpy(m_pEventRecord->Event.Text, utf8.constData(), static_cast<size_t>(n));
    m_pEventRecord->Event.Text[n] = 0;
}

void COndaroEvent::Event_Record_Report(StructEventState &s)
{
    if (m_fnReport != nullptr)
        m_fnReport(m_pReportUser, m_pEventRecord, s.Captured.RecordKind != 0 ? &s.Captured : nullptr);
    if (s.pResultList != nullptr) {
        StructEventResult r;
        std::memset(static_cast<void *>(&r), 0, sizeof r);
        // ulPosition is the value given to AddEventState; states made by UpdateEvent have 0.
        r.ulDefinitionWord = s.ulPosition;
        r.Event = m_pEventRecord->Event;
        r.EventCfg = s.Definition.EventCfg;
        r.AssignEvent = s.Definition.AssignEvent;
        s.pResultList->append(r);
    }
    // Fixed and every-event modes start over here. Moving windows keep their buckets, which
    // Event_Check_Timeout_Moving clears itself.
    if (s.Definition.AssignEvent.StartCmdType != EventStartCmd_Moving) {
        std::memset(static_cast<void *>(&s.Agg), 0, sizeof s.Agg);
        s.Captured.RecordKind = 0;
    }
}

// ---- analysis ----------------------------------------------------------------------------

void COndaroEvent::WarnOutsideSpan(StructEventState &s, const StructSpectrumAnalysis &a, uint64_t ullLow,
                                   uint64_t ullHigh)
{
    // The warning is logged once, and it is armed again only after the event's range fits the span
    // again.
    if (s.ucOutsideWarned)
        return;
    s.ucOutsideWarned = 1;
    qWarning("Event %u (%u): %llu to %llu Hz lies outside the measured span %lld to %lld Hz; "
             "the event is skipped while it does",
             s.Definition.AssignEvent.AssignEventNr, s.Definition.EventCfg.EventCfgNr,
             static_cast<unsigned long long>(ullLow), static_cast<unsigned long long>(ullHigh),
             static_cast<long long>(a.llStartHz), static_cast<long long>(a.llStopHz));
}

bool COndaroEvent::Event_Prepare_Analysis(StructSpectrumAnalysis &a)
{
    bool bAny = false;
    // The one capacity limits both the band array and the channel array.
    const uint32_t C = m_ulCapacity;
    for (StructEventState *p : qAsConst(m_States)) {
        StructEventState &s = *p;
        const StructEventCfg &cfg = s.Definition.EventCfg;
        // ucHasEntry is reset for each measurement and set only when this state gets a band or
        // channel slot; the checks skip states without one.
        s.ucHasEntry = 0;
        switch (cfg.EventCfgType) {
        case EventType_Temperature:
        case EventType_GpsLost:
            bAny = true;
            break;
        case EventType_Noise:
            bAny = true;
            a.ucNoiseSwitch = 1;
            // The floor starts as no-value so that a failed estimate is seen as one.
            a.fNoiseFloor = SpectrumNoValue;
            s.ulChannelIndex = 0;
            break;
        case EventType_Power: {
            // With no room left, or no array, the event gets no band and its check is skipped for
            // this measurement.
            if (a.ulBandCount + 1 > C || a.pBands == nullptr)
                break;
            StructSpectrumBand band;
            // Example: StartFreq 100000000 and StopFreq 100200000 give a band 200000 wide centred
            // at 100100000.
            band.ulWidthHz = static_cast<uint32_t>(cfg.Level.StopFreq - cfg.Level.StartFreq);
            band.llCenterHz = static_cast<int64_t>(cfg.Level.StartFreq + band.ulWidthHz / 2);
            band.fLevel = SpectrumNoValue;
            // A band outside the span would stop the analysis of every event of the job.
            if (!SpectrumBandInSpan(band, a.llStartHz, a.llStopHz)) {
                WarnOutsideSpan(s, a, cfg.Level.StartFreq, cfg.Level.StopFreq);
                break;
            }
            s.ucOutsideWarned = 0;
            a.ucBandSwitch = 1;
            s.ulChannelIndex = a.ulBandCount;
            a.pBands[a.ulBandCount++] = band;
            s.ucHasEntry = 1;
            bAny = true;
            break;
        }
        case EventType_Snr: {
            // Three consecutive slots hold the channel, the lower band and the upper band;
            // Event_Check_Snr reads slots i, i+1 and i+2.
            if (a.ulChannelCount + 3 > C || a.pChannels == nullptr)
                break;
            const StructEventCfgSnr &c = cfg.Snr;
            StructSpectrumBand ch[3];
            ch[0].llCenterHz = static_cast<int64_t>(c.ChannelFreq);
            ch[0].ulWidthHz = c.ChannelBw;
            // The lower band runs from StartFreq to the channel's lower edge, and the upper band
            // from the channel's upper edge to StopFreq. Example: start 1000, channel 1500 with
            // bandwidth 200, stop 2000: both side bands are 400 wide, centred at 1200 and 1800.
            ch[1].ulWidthHz = static_cast<uint32_t>(c.ChannelFreq - c.ChannelBw / 2 - c.StartFreq);
            ch[1].llCenterHz = static_cast<int64_t>(c.StartFreq + ch[1].ulWidthHz / 2);
            ch[2].ulWidthHz = static_cast<uint32_t>(c.StopFreq - c.ChannelBw / 2 - c.ChannelFreq);
            ch[2].llCenterHz = static_cast<int64_t>(c.StopFreq - ch[2].ulWidthHz / 2);
            bool bInside = true;
            for (StructSpectrumBand &b : ch) {
                b.fLevel = SpectrumNoValue;
                bInside = bInside && SpectrumBandInSpan(b, a.llStartHz, a.llStopHz);
            }
            if (!bInside) {
                WarnOutsideSpan(s, a, c.StartFreq, c.StopFreq);
                break;
            }
            s.ucOutsideWarned = 0;
            a.ucChannelSwitch = 1;
            s.ulChannelIndex = a.ulChannelCount;
            for (const StructSpectrumBand &b : ch)
                a.pChannels[a.ulChannelCount++] = b;
            s.ucHasEntry = 1;
            bAny = true;
            break;
        }
        case EventType_Peaks: {
            bAny = true;
            const float fLevel = static_cast<float>(cfg.Peaks.PeakLevel);
            // All peak events share one detector setting: the lowest level and the narrowest
            // minimum width. Each event then applies its own limits in Event_Check_Peaks.
            if (a.ucPeakSwitch != 0) {
                a.fPeakThreshold = std::min(a.fPeakThreshold, fLevel);
                a.ulPeakMinWidthHz = std::min(a.ulPeakMinWidthHz, cfg.Peaks.PeakBandwidth);
            } else {
                a.ucPeakSwitch = 1;
                a.fPeakThreshold = fLevel;
                a.ulPeakMinWidthHz = cfg.Peaks.PeakBandwidth;
                a.ulPeaksFound = 0;
            }
            s.ulChannelIndex = 0;
            break;
        }
        default:
            break;
        }
    }
    return bAny;
}

void COndaroEvent::Event_Store_Levels(StructMeasurement &m, const StructSpectrumAnalysis &a)
{
    // A noise level is stored only when a noise event asked for an estimate.
    const int32_t lNoise = a.ucNoiseSwitch == 1 ? StoreLevel(a.fNoiseFloor) : MonitorNoLevel;
    switch (m.MeasureType) {
    case MeasureType_SpectrumAvg:
    case MeasureType_SpectrumMin:
    case MeasureType_SpectrumMax:
    case MeasureType_SpectrumHdr:
    case MeasureType_SpectrumFind:
        m.Spectrum.NoiseLevel = lNoise;
        break;
    case MeasureType_Carrier:
        m.Carrier.NoiseLevel = lNoise;
        // The carrier fields take the first three channel slots, which belong to whichever SNR
        // event was registered first.
        if (a.ucChannelSwitch == 1 && a.ulChannelCount >= 3 && a.pChannels != nullptr) {
            m.Carrier.ChannelLevel = StoreLevel(a.pChannels[0].fLevel);
            m.Carrier.LowerBandLevel = StoreLevel(a.pChannels[1].fLevel);
            m.Carrier.UpperBandLevel = StoreLevel(a.pChannels[2].fLevel);
        } else {
            m.Carrier.ChannelLevel = m.Carrier.LowerBandLevel = m.Carrier.UpperBandLevel = MonitorNoLevel;
        }
        break;
    default:
        break;
    }
}

void COndaroEvent::CheckResult(const StructVelDriverRecordData &data, StructMeasurement &measurement,
                               StructSpectrumAnalysis &analysis, int64_t llNow)
{
    // The lock is held for the whole evaluation, including AnalyseSpectrum and every report
    // callback.
    QMutexLocker locker(&m_Lock);
    const bool bAny = Event_Prepare_Analysis(analysis);
    // If the analysis does not finish, nothing is stored and no check runs, so pending runs and
    // open periods simply wait.
    if (AnalyseSpectrum(analysis) != SpectrumAnalysis_Done)
        return;
    Event_Store_Levels(measurement, analysis);
    // Levels are stored even when no event needed the analysis.
    if (!bAny)
        return;

    // The copy lets Event_Trigger capture the measurement that goes with an event's first hit.
    m_MeasurementCopy.RecordKind = MonitorRecord_Measurement;
    std::memcpy(static_cast<void *>(&m_MeasurementCopy.Measurement), &measurement, sizeof measurement);

    // Each reading adds its own duration to the run and the aggregates.
    const uint32_t ulTimeMs = data.ulDurationMs;
    for (StructEventState *p : qAsConst(m_States)) {
        StructEventState &s = *p;
        switch (s.Definition.EventCfg.EventCfgType) {
        case EventType_Temperature: Event_Check_Temperature(s, data.sTemperature, ulTimeMs, llNow); break;
        case EventType_GpsLost: Event_Check_GpsLost(s, data.ucAuxState2, ulTimeMs, llNow); break;
        case EventType_Noise: Event_Check_Noise(s, analysis, ulTimeMs, llNow); break;
        case EventType_Power: Event_Check_Power(s, analysis, ulTimeMs, llNow); break;
        case EventType_Snr: Event_Check_Snr(s, analysis, ulTimeMs, llNow); break;
        case EventType_Peaks: Event_Check_Peaks(s, analysis, ulTimeMs, llNow); break;
        default: break;
        }
    }
}

// ---- checks ------------------------------------------------------------------------------

void COndaroEvent::Event_Check_Temperature(StructEventState &s, int16_t sReading, uint32_t ulTimeMs, int64_t llNow)
{
    // The int16 extremes mean there is no reading, and they are skipped.
    if (sReading == 32767 || sReading == -32768)
        return;
    const StructEventCfgTemperature &c = s.Definition.EventCfg.Temperature;
    // The limits are exclusive: a reading equal to a limit is not a hit.
    const bool bHit = sReading < c.LowerLimit || sReading > c.UpperLimit;
    const TriggerResult r = Event_Trigger(s, bHit, ulTimeMs, llNow, c.MinDuration);
    // In moving mode, misses also come back with a bucket aggregate, so their readings join the
    // window's values.
    if (r.pMerge != nullptr) {
        StructEventAggTemperature &a = r.pMerge->Temperature;
        if (a.lSamples == 0) {
            a.sMin = a.sMax = sReading;
        } else {
            a.sMin = std::min(a.sMin, sReading);
            a.sMax = std::max(a.sMax, sReading);
        }
        a.lSum += sReading;
        a.lSamples += 1;
        a.ulTimeMs += ulTimeMs;
    }
    if (r.bReport)
        Event_Text_Temperature(s);
}

void COndaroEvent::Event_Check_GpsLost(StructEventState &s, uint8_t ucGps, uint32_t ulTimeMs, int64_t llNow)
{
    // 0 and 255 are skipped; any value above 1 counts as lost.
    if (ucGps == 0 || ucGps == 255)
        return;
    const TriggerResult r = Event_Trigger(s, ucGps > 1, ulTimeMs, llNow, s.Definition.EventCfg.GpsLost.MinDuration);
    if (r.bReport)
        Event_Text_GpsLost(s);
}

void COndaroEvent::Event_Collect_Level(StructEventState &s, int iLevel, uint32_t ulTimeMs, int64_t llNow,
                                       uint32_t ulMinMs, int32_t lLower, int32_t lUpper)
{
    const bool bHit = iLevel < lLower || iLevel > lUpper;
    const TriggerResult r = Event_Trigger(s, bHit, ulTimeMs, llNow, ulMinMs);
    if (r.pMerge != nullptr) {
        StructEventAggLevel &a = r.pMerge->Level;
        // Min and max are clamped to int16, while the power sum uses the unclamped level.
        const int16_t sLevel = Clamp16(iLevel);
        if (a.lSamples == 0) {
            a.sMin = a.sMax = sLevel;
        } else {
            a.sMin = std::min(a.sMin, sLevel);
            a.sMax = std::max(a.sMax, sLevel);
        }
        a.fPowerSum += PowerOf(iLevel);
        a.lSamples += 1;
        a.ulTimeMs += ulTimeMs;
    }
    if (r.bReport) {
        if (s.Definition.EventCfg.EventCfgType == EventType_Noise)
            Event_Text_Noise(s);
        else
            Event_Text_Power(s);
    }
}

void COndaroEvent::Event_Check_Noise(StructEventState &s, const StructSpectrumAnalysis &a, uint32_t ulTimeMs,
                                     int64_t llNow)
{
    if (a.ucNoiseSwitch == 0 || SpectrumIsNoValue(a.fNoiseFloor))
        return;
    const StructEventCfgLevel &c = s.Definition.EventCfg.Level;
    Event_Collect_Level(s, RoundLevel(a.fNoiseFloor), ulTimeMs, llNow, c.MinDuration, c.LowerLimit, c.UpperLimit);
}

void COndaroEvent::Event_Check_Power(StructEventState &s, const StructSpectrumAnalysis &a, uint32_t ulTimeMs,
                                     int64_t llNow)
{
    if (a.ucBandSwitch == 0 || a.ulBandCount == 0 || s.ucHasEntry == 0 || s.ulChannelIndex >= a.ulBandCount)
        return;
    const float fLevel = a.pBands[s.ulChannelIndex].fLevel;
    if (SpectrumIsNoValue(fLevel))
        return;
    const StructEventCfgLevel &c = s.Definition.EventCfg.Level;
    Event_Collect_Level(s, RoundLevel(fLevel), ulTimeMs, llNow, c.MinDuration, c.LowerLimit, c.UpperLimit);
}

void COndaroEvent::Event_Check_Snr(StructEventState &s, const StructSpectrumAnalysis &a, uint32_t ulTimeMs,
                                   int64_t llNow)
{
    const uint32_t i = s.ulChannelIndex;
    // The 64-bit sum keeps i + 2 from wrapping.
    if (a.ucChannelSwitch == 0 || a.ulChannelCount < 3 || s.ucHasEntry == 0 || uint64_t(i) + 2 >= a.ulChannelCount)
        return;
    const float fC = a.pChannels[i].fLevel;
    const float fL = a.pChannels[i + 1].fLevel;
    const float fR = a.pChannels[i + 2].fLevel;
    if (SpectrumIsNoValue(fC) || SpectrumIsNoValue(fL) || SpectrumIsNoValue(fR))
        return;
    const StructEventCfgSnr &c = s.Definition.EventCfg.Snr;
    const int C = RoundLevel(fC), Lf = RoundLevel(fL), Rt = RoundLevel(fR);
    // Bit 1 is the channel level outside its limits. Bit 2 is set when the channel is less than
    // LeftMargin above the lower band, and bit 4 the same for the upper band; a margin of 0 or
    // less turns that test off. Example: C = -40, Lf = -60 and LeftMargin 25 give a difference of
    // 20, so bit 2 is set.
    uint32_t ulBits = 0;
    if (C < c.LowerLimit || C > c.UpperLimit)
        ulBits |= 1;
    if (c.LeftMargin > 0 && C - Lf < c.LeftMargin)
        ulBits |= 2;
    if (c.RightMargin > 0 && C - Rt < c.RightMargin)
        ulBits |= 4;
    const TriggerResult r = Event_Trigger(s, ulBits != 0, ulTimeMs, llNow, c.MinDuration);
    if (r.pMerge != nullptr) {
        StructEventAggSnr &g = r.pMerge->Snr;
        const int16_t sC = Clamp16(C), sL = Clamp16(Lf), sR = Clamp16(Rt);
        if (g.lSamples == 0) {
            g.sChannelMin = g.sChannelMax = sC;
            g.sLeftMin = g.sLeftMax = sL;
            g.sRightMin = g.sRightMax = sR;
        } else {
            g.sChannelMin = std::min(g.sChannelMin, sC);
            g.sChannelMax = std::max(g.sChannelMax, sC);
            g.sLeftMin = std::min(g.sLeftMin, sL);
            g.sLeftMax = std::max(g.sLeftMax, sL);
            g.sRightMin = std::min(g.sRightMin, sR);
            g.sRightMax = std::max(g.sRightMax, sR);
        }
        g.fChannelPowerSum += PowerOf(C);
        g.fLeftPowerSum += PowerOf(Lf);
        g.fRightPowerSum += PowerOf(Rt);
        g.lSamples += 1;
        g.ulTimeMs += ulTimeMs;
        g.ulBits |= ulBits;
    }
    if (r.bReport)
        Event_Text_Snr(s);
}

void COndaroEvent::Event_Check_Peaks(StructEventState &s, const StructSpectrumAnalysis &a, uint32_t ulTimeMs,
                                     int64_t llNow)
{
    if (a.ucPeakSwitch == 0 || a.ulPeaksFound == 0 || a.pPeaks == nullptr)
        return;
    const StructEventCfgPeaks &c = s.Definition.EventCfg.Peaks;
    uint64_t ullStart = c.StartFreq;
    uint64_t ullStop = c.StopFreq;
    // A zero start or stop falls back to the job's spectrum range, but only for spectrum and scan
    // jobs; other jobs are not checked.
    if (ullStart == 0 || ullStop == 0) {
        const StructRecordCfg &job = s.Definition.RecordCfg;
        if (job.RecordCfgType != RecordType_Spectrum && job.RecordCfgType != RecordType_Scan)
            return;
        if (ullStart == 0)
            ullStart = job.Spectrum.StartFreq;
        if (ullStop == 0)
            ullStop = job.Spectrum.StopFreq;
    }
    if (a.ucNoiseSwitch == 0)
        return;

    // Strongest and widest of the peaks this event selects, in the order found.
    const float fMinLevel = a.fNoiseFloor + static_cast<float>(c.PeakLevel);
    int iSelected = 0;
    const StructSpectrumPeak *pStrongest = nullptr;
    const StructSpectrumPeak *pWidest = nullptr;
    for (uint32_t k = 0; k < a.ulPeaksFound; ++k) {
        const StructSpectrumPeak &p = a.pPeaks[k];
        if (p.llCenterHz < 0 || static_cast<uint64_t>(p.llCenterHz) < ullStart
            || static_cast<uint64_t>(p.llCenterHz) > ullStop || p.ulWidthHz < c.PeakBandwidth
            || p.fLevel < fMinLevel)
            continue;
        ++iSelected;
        const int iLevel = RoundLevel(p.fLevel);
        // A tie in rounded level goes to the wider peak, and a tie in width goes to the stronger
        // peak. On a full tie the peak found first is kept.
        if (pStrongest == nullptr || iLevel > RoundLevel(pStrongest->fLevel)
            || (iLevel == RoundLevel(pStrongest->fLevel) && p.ulWidthHz > pStrongest->ulWidthHz))
            pStrongest = &p;
        if (pWidest == nullptr || p.ulWidthHz > pWidest->ulWidthHz
            || (p.ulWidthHz == pWidest->ulWidthHz && iLevel > RoundLevel(pWidest->fLevel)))
            pWidest = &p;
    }
    // With no selected peak the first peak found is used, so both pointers are set even for a miss
    // that still reaches an aggregate.
    if (iSelected == 0)
        pStrongest = pWidest = &a.pPeaks[0];

    const TriggerResult r = Event_Trigger(s, iSelected > 0, ulTimeMs, llNow, c.MinDuration);
    if (r.pMerge != nullptr) {
        StructEventAggPeaks &g = r.pMerge->Peaks;
        const int16_t sStrongLevel = Clamp16(RoundLevel(pStrongest->fLevel));
        const int16_t sWideLevel = Clamp16(RoundLevel(pWidest->fLevel));
        // sMostPeaks 0 marks an empty aggregate, so a miss merged with no selected peaks leaves it
        // counted as empty.
        const bool bEmpty = g.sMostPeaks == 0;
        if (bEmpty || sStrongLevel > g.sStrongestLevel) {
            g.llStrongestCenter = pStrongest->llCenterHz;
            g.ulStrongestWidth = pStrongest->ulWidthHz;
            g.sStrongestLevel = sStrongLevel;
        }
        if (bEmpty || pWidest->ulWidthHz > g.ulWidestWidth) {
            g.llWidestCenter = pWidest->llCenterHz;
            g.ulWidestWidth = pWidest->ulWidthHz;
            g.sWidestLevel = sWideLevel;
        }
        if (bEmpty) {
            g.sMostPeaks = Clamp16(iSelected);
            g.usScans = 1;
        } else {
            g.sMostPeaks = std::max<int16_t>(g.sMostPeaks, Clamp16(iSelected));
            // The scan count stops at 65535.
            if (g.usScans != 65535)
                g.usScans += 1;
        }
    }
    if (r.bReport)
        Event_Text_Peaks(s);
}

// Merges the range [oMin, oMax] of oSamples samples into [dMin, dMax] of dSamples samples (before
// the sample counts are added): an empty destination takes the range as it is.
template <typename TCount, typename TValue>
static void MergeRange(TCount dSamples, TCount oSamples, TValue &dMin, TValue &dMax, TValue oMin, TValue oMax)
{
    // Example: destination [-5, 3] with 2 samples and source [-8, 1] give [-8, 3]. An empty source
    // leaves the destination unchanged.
    if (dSamples == 0) {
        dMin = oMin;
        dMax = oMax;
    } else if (oSamples != 0) {
        dMin = std::min(dMin, oMin);
        dMax = std::max(dMax, oMax);
    }
}

void COndaroEvent::Event_Merge(uint8_t ucType, StructEventAggregate &dst, const StructEventAggregate &src)
{
    switch (ucType) {
    case EventType_Temperature: {
        StructEventAggTemperature &d = dst.Temperature;
        const StructEventAggTemperature &o = src.Temperature;
        // A source with no samples and no time adds nothing.
        if (o.lSamples == 0 && o.ulTimeMs == 0)
            return;
        MergeRange(d.lSamples, o.lSamples, d.sMin, d.sMax, o.sMin, o.sMax);
        d.lSum += o.lSum;
        d.lSamples += o.lSamples;
        d.ulTimeMs += o.ulTimeMs;
        break;
    }
    case EventType_Noise:
    case EventType_Power: {
        StructEventAggLevel &d = dst.Level;
        const StructEventAggLevel &o = src.Level;
        if (o.lSamples == 0 && o.ulTimeMs == 0)
            return;
        MergeRange(d.lSamples, o.lSamples, d.sMin, d.sMax, o.sMin, o.sMax);
        d.fPowerSum += o.fPowerSum;
        d.lSamples += o.lSamples;
        d.ulTimeMs += o.ulTimeMs;
        break;
    }
    case EventType_Snr: {
        StructEventAggSnr &d = dst.Snr;
        const StructEventAggSnr &o = src.Snr;
        if (o.lSamples == 0 && o.ulTimeMs == 0)
            return;
        MergeRange(d.lSamples, o.lSamples, d.sChannelMin, d.sChannelMax, o.sChannelMin, o.sChannelMax);
        MergeRange(d.lSamples, o.lSamples, d.sLeftMin, d.sLeftMax, o.sLeftMin, o.sLeftMax);
        MergeRange(d.lSamples, o.lSamples, d.sRightMin, d.sRightMax, o.sRightMin, o.sRightMax);
        d.fChannelPowerSum += o.fChannelPowerSum;
        d.fLeftPowerSum += o.fLeftPowerSum;
        d.fRightPowerSum += o.fRightPowerSum;
        d.lSamples += o.lSamples;
        d.ulTimeMs += o.ulTimeMs;
        d.ulBits |= o.ulBits;
        break;
    }
    case EventType_Peaks: {
        StructEventAggPeaks &d = dst.Peaks;
        const StructEventAggPeaks &o = src.Peaks;
        if (o.sMostPeaks == 0)
            return;
        // An empty destination takes the whole source, including its scan count.
        if (d.sMostPeaks == 0) {
            d = o;
            return;
        }
        if (o.sStrongestLevel > d.sStrongestLevel) {
            d.llStrongestCenter = o.llStrongestCenter;
            d.ulStrongestWidth = o.ulStrongestWidth;
            d.sStrongestLevel = o.sStrongestLevel;
        }
        if (o.ulWidestWidth > d.ulWidestWidth) {
            d.llWidestCenter = o.llWidestCenter;
            d.ulWidestWidth = o.ulWidestWidth;
            d.sWidestLevel = o.sWidestLevel;
        }
        d.sMostPeaks = std::max(d.sMostPeaks, o.sMostPeaks);
        // The scan counts add up but stop at 65535.
        d.usScans = static_cast<uint16_t>(std::min<uint32_t>(uint32_t(d.usScans) + o.usScans, 65535));
        break;
    }
    default:
        break;
    }
}

// ---- texts -------------------------------------------------------------------------------

QString COndaroEvent::Event_Time_Text(int64_t llStart, int64_t llEnd)
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(static_cast<uint32_t>(llStart), Qt::UTC);
    const QDateTime end = QDateTime::fromSecsSinceEpoch(static_cast<uint32_t>(llEnd), Qt::UTC);
    const QString full = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    // Start and end in the same second give "At ...". On the same date the end shows only the time
    // of day; otherwise both show the full date and time.
    if (static_cast<uint32_t>(llStart) == static_cast<uint32_t>(llEnd))
        return tr("At %1").arg(start.toString(full));
    if (start.date() == end.date())
        return tr("From %1 to %2").arg(start.toString(full), end.toString(QStringLiteral("hh:mm:ss")));
    return tr("From %1 to %2").arg(start.toString(full), end.toString(full));
}

void COndaroEvent::Event_Text_Temperature(StructEventState &s)
{
    Event_Record_Init(s);
    const StructEventAggTemperature &g = s.Agg.Aggregate.Temperature;
    // Integer division truncates toward zero: a sum of -7 over 2 samples gives -3.
    const int iAverage = g.lSamples != 0 ? g.lSum / g.lSamples : 0;
    uint8_t *v = m_pEventRecord->Event.Values;
    // Layout of Values: int16 min, max, average and sample count at bytes 0 to 7, then the 32-bit
    // time in ms at byte 8.
    Put16(v, 0, g.sMin);
    Put16(v, 2, g.sMax);
    Put16(v, 4, iAverage);
    Put16(v, 6, Clamp16(g.lSamples));
    Put32(v, 8, g.ulTimeMs);

    QString text = tr("Temperature: %1").arg(Event_Time_Text(s.Agg.llPeriodStart, s.Agg.llPeriodEnd));
    text += tr(", number %1 (%2[ms])").arg(g.lSamples).arg(g.ulTimeMs);
    // With a single sample only one level (sMin) is shown.
    if (g.lSamples < 2)
        text += tr(", level %1").arg(g.sMin);
    else
        text += tr(", Avg/Min/Max: %1/%2/%3").arg(iAverage).arg(g.sMin).arg(g.sMax);
    text += QChar(0x00B0);
    Event_Record_Text(text);
    Event_Record_Report(s);
}

void COndaroEvent::Event_Text_GpsLost(StructEventState &s)
{
    Event_Record_Init(s);
    QString text = tr("GPS signal lost: %1").arg(Event_Time_Text(s.Agg.llPeriodStart, s.Agg.llPeriodEnd));
    // The repeat count is shown only when it is above 1.
    if (m_pEventRecord->Event.EventRepeat > 1)
        text += tr(", number %1").arg(m_pEventRecord->Event.EventRepeat);
    Event_Record_Text(text);
    Event_Record_Report(s);
}

QString COndaroEvent::Event_Text_LevelPart(const StructEventAggLevel &g, int iAverage)
{
    QString text = tr(", number %1 (%2[ms])").arg(g.lSamples).arg(g.ulTimeMs);
    if (g.lSamples < 2)
        text += tr(", level %1 dB").arg(g.sMin);
    else
        text += tr(", Avg/Min/Max: %1/%2/%3dB").arg(iAverage).arg(g.sMin).arg(g.sMax);
    return text;
}

static void PutLevelValues(uint8_t *v, const StructEventAggLevel &g, int iAverage)
{
    Put16(v, 0, g.sMin);
    Put16(v, 2, g.sMax);
    Put16(v, 4, iAverage);
    Put16(v, 6, Clamp16(g.lSamples));
    Put32(v, 8, g.ulTimeMs);
}

void COndaroEvent::Event_Text_Noise(StructEventState &s)
{
    Event_Text_Level(s, tr("Background noise: %1"));
}

void COndaroEvent::Event_Text_Power(StructEventState &s)
{
    Event_Text_Level(s, tr("Power level: %1"));
}

// Background noise and power level report the same values; only the title differs.
void COndaroEvent::Event_Text_Level(StructEventState &s, const QString &title)
{
    Event_Record_Init(s);
    const StructEventAggLevel &g = s.Agg.Aggregate.Level;
    // The average is taken in linear power, as in PowerAverage, while min and max are plain
    // levels.
    const int iAverage = PowerAverage(g.fPowerSum, g.lSamples);
    PutLevelValues(m_pEventRecord->Event.Values, g, iAverage);
    Event_Record_Text(title.arg(Event_Time_Text(s.Agg.llPeriodStart, s.Agg.llPeriodEnd))
                      + Event_Text_LevelPart(g, iAverage));
    Event_Record_Report(s);
}

void COndaroEvent::Event_Text_Snr(StructEventState &s)
{
    Event_Record_Init(s);
    const StructEventAggSnr &g = s.Agg.Aggregate.Snr;
    const int iChannel = PowerAverage(g.fChannelPowerSum, g.lSamples);
    const int iLeft = PowerAverage(g.fLeftPowerSum, g.lSamples);
    const int iRight = PowerAverage(g.fRightPowerSum, g.lSamples);
    uint8_t *v = m_pEventRecord->Event.Values;
    // Layout: six int16 min/max values at bytes 0 to 11, three power averages at 12 to 17, the
    // sample count at 18, the time in ms at 20 and the trigger bits at byte 24.
    Put16(v, 0, g.sChannelMin);
    Put16(v, 2, g.sChannelMax);
    Put16(v, 4, g.sLeftMin);
    Put16(v, 6, g.sLeftMax);
    Put16(v, 8, g.sRightMin);
    Put16(v, 10, g.sRightMax);
    Put16(v, 12, iChannel);
    Put16(v, 14, iLeft);
    Put16(v, 16, iRight);
    Put16(v, 18, Clamp16(g.lSamples));
    Put32(v, 20, g.ulTimeMs);
    v[24] = static_cast<uint8_t>(g.ulBits);

    QString text = tr("SNR level: %1").arg(Event_Time_Text(s.Agg.llPeriodStart, s.Agg.llPeriodEnd));
    text += tr(", number %1 (%2[ms])").arg(g.lSamples).arg(g.ulTimeMs);
    const bool bOne = g.lSamples < 2;
    // Only the parts that triggered appear in the text, following the bits collected in
    // Event_Check_Snr.
    if (g.ulBits & 1)
        text += bOne ? tr(",CH: level %1 dB").arg(g.sChannelMin)
                     : tr(",CH: Avg/Min/Max: %1/%2/%3dB").arg(iChannel).arg(g.sChannelMin).arg(g.sChannelMax);
    if (g.ulBits & 2)
        text += bOne ? tr(",LEFT: diff %1 dB").arg(g.sLeftMin)
                     : tr(",LEFT: diff Avg/Min/Max: %1/%2/%3dB").arg(iLeft).arg(g.sLeftMin).arg(g.sLeftMax);
    if (g.ulBits & 4)
        text += bOne ? tr(",RIGHT: diff %1 dB").arg(g.sRightMin)
                     : tr(",RIGHT: diff Avg/Min/Max: %1/%2/%3dB").arg(iRight).arg(g.sRightMin).arg(g.sRightMax);
    Event_Record_Text(text);
    Event_Record_Report(s);
}

void COndaroEvent::Event_Text_Peaks(StructEventState &s)
{
    Event_Record_Init(s);
    const StructEventAggPeaks &g = s.Agg.Aggregate.Peaks;
    uint8_t *v = m_pEventRecord->Event.Values;
    // Layout: two int64 centre frequencies, two uint32 widths, then int16 strongest level, widest
    // level, most peaks and scan count at bytes 24 to 31.
    Put64(v, 0, g.llStrongestCenter);
    Put64(v, 8, g.llWidestCenter);
    Put32(v, 16, g.ulStrongestWidth);
    Put32(v, 20, g.ulWidestWidth);
    Put16(v, 24, g.sStrongestLevel);
    Put16(v, 26, g.sWidestLevel);
    Put16(v, 28, g.sMostPeaks);
    Put16(v, 30, static_cast<int16_t>(g.usScans));

    auto peak = [](const QString &format, int iLevel, int64_t llCentre, uint32_t ulWidth) {
        return format.arg(iLevel)
            .arg(Text_Frequency(static_cast<uint64_t>(llCentre), true))
            .arg(Text_Frequency(ulWidth, true));
    };
    QString text = tr("Peaks: %1").arg(Event_Time_Text(s.Agg.llPeriodStart, s.Agg.llPeriodEnd));
    if (g.usScans > 1)
        text += tr(", scans: %1x").arg(g.usScans);
    text += tr(", max peaks per scan: %1").arg(g.sMostPeaks);
    // When the strongest and the widest peak are the same, it is described once.
    if (g.llStrongestCenter == g.llWidestCenter && g.ulStrongestWidth == g.ulWidestWidth
        && g.sStrongestLevel == g.sWidestLevel) {
        text += g.sMostPeaks < 2 ? tr(", peak: ") : tr(", most significant peak: ");
        text += peak(tr("%1db center %2 bandwidth: %3"), g.sStrongestLevel, g.llStrongestCenter, g.ulStrongestWidth);
    } else {
        text += peak(tr(", top RSSI peak: %1db center %2 bandwidth: %3"), g.sStrongestLevel, g.llStrongestCenter,
                     g.ulStrongestWidth);
        text += peak(tr(", top bandwidth peak: %1db center %2 bandwidth: %3"), g.sWidestLevel, g.llWidestCenter,
                     g.ulWidestWidth);
    }
    Event_Record_Text(text);
    Event_Record_Report(s);
}

