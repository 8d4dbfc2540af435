// Driver callbacks: data blocks become measurements in the job's result slots and go through
// the job's event evaluator; record status reports are queued for the main loop; reported
// events go to the result files and to the event-command thread.
#include "ondaroscheduler.h"

#include <QDateTime>
#include <cmath>
#include <cstring>
#include <limits>

#include "ondaroruneventcmd.h"
#include "ondarosaveresult.h"
#include "systemsignalling.h"

// Turns driver callbacks into scheduler work. A record data block is matched to its job and
// receiver under m_Mutex. Each selected spectrum trace is written into a free result slot of the
// job as a measurement, then handed with a fresh analysis block to the job's event evaluator, and
// the main loop is woken through the results event. Status reports are copied into a ring of 20
// entries that is allocated on first use, and get their own wake-up event. Reported events go to
// the result saver, and events with a matching event-list entry are packed into a command entry
// for the event-command thread.
qint8 COndaroScheduler::Raw_Bin_Level(float level)
{
    // The no-value marker and NaN both become 0, so in the stored bytes they cannot be told apart
    // from a real 0 level.
    if (SpectrumIsNoValue(level) || std::isnan(level))
        return 0;
    if (level >= 127.0f)
        return 127;
    if (level <= -127.0f)
        return -127;
    // Values strictly between -127 and 127 are rounded: 12.5 gives 13, -12.5 gives -13, 126.6
    // gives 127.
    return static_cast<qint8>(std::lround(level)); // halves away from zero
}

void COndaroScheduler::CallBack_Record_Data(void *user, uint64_t ullJobIndex, const StructVelDriverRecordData *data)
{
    if (!user || !data)
        return;
    // The user pointer is taken to be the scheduler instance that was registered with the driver.
    auto *self = static_cast<COndaroScheduler *>(user);
    bool ready = false;
    {
        // Lookup and slot writing happen under m_Mutex; the wake-up below is signalled only after
        // the lock is released.
        QMutexLocker lock(&self->m_Mutex);
        StructSdrDeviceList *device = self->Raw_Find_SdrDevice_ByHandle(data->ulRecordHandle);
        // A job index that does not fit in 32 bits cannot match any job and gives -1.
        const int index = ullJobIndex <= std::numeric_limits<quint32>::max()
            ? self->Raw_Find_Job(static_cast<quint32>(ullJobIndex)) : -1;
        // Raw_Find_SdrDevice_ByHandle never returns null; an unknown handle yields its
        // thread-local fallback object, so device is dereferenced without a null check.
        if (device->lDriverIndex >= 0 && index >= 0)
            ready = self->Raw_Record_Data(self->m_lstJobs.at(index), device, data);
    }
    // The main loop is woken only when at least one trace was stored or was lost for lack of a
    // slot.
    if (ready)
        self->m_pWaitA->SetEvent(static_cast<uint>(self->m_iEventResults));
}

bool COndaroScheduler::Raw_Record_Data(StructJobList *job, StructSdrDeviceList *device,
                                       const StructVelDriverRecordData *data)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    bool answer = false;
    // Liveness is stamped with the steady clock for every block, including blocks that carry no
    // spectrum and end blocks.
    job->llLastLifeMs = Raw_Steady_Ms();
    if (data->ucBlockKind == VelDriverBlock_Spectrum) {
        // At most three traces are taken, even if the driver reports more.
        const quint32 traces = qMin<quint32>(data->ucTraceCount, 3);
        for (quint32 i = 0; i < traces; ++i) {
            const StructVelDriverTrace &trace = data->aTraces[i];
            StructMonitorRecord *slot = nullptr;
            // A slot is free while its RecordKind is 0. Once it is marked as a measurement it
            // stays taken until its RecordKind is reset.
            for (StructMonitorRecord &s : job->aResults)
                if (s.RecordKind == 0) {
                    slot = &s;
                    break;
                }
            // With no free slot the trace is dropped and counted. answer is still set, so the main
            // loop wakes and can drain the full slots.
            if (!slot) {
                answer = true;
                m_ullSlotDropped.fetch_add(1);
                continue;
            }
            // Traces with too many bins or no value array are skipped and not counted.
            if (trace.ulCount > MonitorMaxBins || !trace.pfValues)
                continue;
            const quint8 select = job->RecordCfg.Spectrum.TraceSelect;
            quint8 measureType = 0;
            // Each trace kind needs its own TraceSelect bit: kind 0 needs 0x1 (min), 1 needs 0x2
            // (max), 2 needs 0x4 (avg), 4 needs 0x8 (HDR); any other kind is ignored. For example,
            // TraceSelect 0x5 keeps only the min and avg traces.
            switch (trace.ulTraceKind) {
            case 0: measureType = (select & 0x1) ? MeasureType_SpectrumMin : 0; break;
            case 1: measureType = (select & 0x2) ? MeasureType_SpectrumMax : 0; break;
            case 2: measureType = (select & 0x4) ? MeasureType_SpectrumAvg : 0; break;
            case 4: measureType = (select & 0x8) ? MeasureType_SpectrumHdr : 0; break;
            default: break;
            }
            // The slot was only located, not marked, so a skipped trace leaves it free for the
            // next trace.
            if (!measureType)
                continue;
            StructMeasurement &m = slot->Measurement;
            m.Version = 1;
            m.MeasureTime = now;
            m.MeasuringTime = data->ulDurationMs;
            m.RecordCfgNr = job->AssignRecord.RecordCfgNr;
            m.SdrNr = job->AssignRecord.SdrNr;
            m.AssignRecordNr = job->AssignRecord.AssignRecordNr;
            m.Spare1 = static_cast<quint8>(data->ulDataReserved2 & 0xFF);
            m.Spare2 = static_cast<quint8>(data->ulDataReserved3 & 0xFF);
            m.GainIndex = data->usGainIndex;
            m.MeasureTemp = -128;
            m.MeasureFreq1 = data->ullStartHz;
            m.MeasureFreq2 = data->ullStopHz;
            m.RecordType = job->RecordCfg.RecordCfgType;
            m.MeasureType = measureType;
            StructMeasureSpectrum &sp = m.Spectrum;
            // Each block yields one complete measurement, stored as part 1 of 1.
            sp.PartCount = 1;
            sp.PartNr = 1;
            sp.TraceStart = data->ullStartHz;
            sp.TraceStop = data->ullStopHz;
            // The dBm flag always comes from the receiver's first FFT entry.
            sp.DbmFlag = (device->stDevice.aFftEntries[0].usOptions & VelDriverFft_CalibratedDbm) ? 1 : 0;
            sp.BinCount = trace.ulCount;
            for (quint32 b = 0; b < trace.ulCount; ++b)
                sp.Bins[b] = Raw_Bin_Level(trace.pfValues[b]);
            slot->RecordKind = MonitorRecord_Measurement;

            StructSpectrumAnalysis &a = job->Analysis;
            // The analysis block and its peak, channel and band arrays are cleared for every
            // trace, so the evaluator never sees results left from the previous trace.
            std::memset(&a, 0, sizeof a);
            std::memset(job->aPeaks, 0, sizeof job->aPeaks);
            std::memset(job->aChannels, 0, sizeof job->aChannels);
            std::memset(job->aBands, 0, sizeof job->aBands);
            // The analysis points straight at the driver's float values, which are only used while
            // this callback runs.
            a.pfValues = trace.pfValues;
            a.ulCount = trace.ulCount;
            a.llStartHz = static_cast<qint64>(data->ullStartHz);
            a.llStopHz = static_cast<qint64>(data->ullStopHz);
            a.ucNoiseSwitch = 1;
            a.fNoiseFloor = SpectrumNoValue;
            a.pPeaks = job->aPeaks;
            a.ulPeaksMax = JobAnalysisEntries;
            a.pChannels = job->aChannels;
            a.pBands = job->aBands;
            // The evaluator runs while m_Mutex is held by CallBack_Record_Data.
            if (job->pEvent)
                job->pEvent->CheckResult(*data, m, a, now);
            answer = true;
        }
    }
    // On the block that ends a record, the next run time follows RunType. Type 1 keeps it
    // unchanged. Type 2 sets the maximum, so the job never runs again. Type 3 takes the next grid
    // time from StartTime and Period, or -1 when Period is not positive. Any other type gets -1.
    if (data->ucEnded == 1) {
        switch (job->AssignRecord.RunType) {
        case 1:
            break;
        case 2:
            job->llNextRunTime = std::numeric_limits<qint64>::max();
            break;
        case 3:
            job->llNextRunTime = job->AssignRecord.Period > 0
                ? Raw_Next_Grid_Time(now, job->AssignRecord.StartTime, job->AssignRecord.Period) : -1;
            break;
        default:
            job->llNextRunTime = -1;
            break;
        }
        // Only Ready or Running return to Ready; any other state, such as NoSdr, is kept.
        if (job->ucState == JobState_Ready || job->ucState == JobState_Running)
            job->ucState = JobState_Ready;
        // Clearing the job id frees the receiver for the next start.
        device->ulJobId = 0;
    }
    if (answer)
        job->ucResultsReady = 1;
    return answer;
}

void COndaroScheduler::CallBack_Record_Status(void *user, uint64_t ullJobIndex, const StructVelDriverRecordStatus *status)
{
    if (!user || !status || status->lCode == 0)
        return;
    auto *self = static_cast<COndaroScheduler *>(user);
    {
        QMutexLocker lock(&self->m_Mutex);
        if (!self->m_pStatusQueue) {
            // The ring is allocated on the first report. If the allocation fails, the report is
            // lost without being counted, but the event is still set.
            self->m_pStatusQueue = new (std::nothrow) StructRecordStatusEntry[20];
            if (self->m_pStatusQueue) {
                std::memset(self->m_pStatusQueue, 0, sizeof(StructRecordStatusEntry) * 20);
                self->m_ulQueueSize = 20;
            }
        }
        if (self->m_pStatusQueue) {
            // The write index wraps modulo the ring size: with 20 entries, a write at 19 is
            // followed by a write at 0. A non-zero code means the main loop has not yet consumed
            // the entry, so the new report is dropped and counted rather than overwriting it.
            StructRecordStatusEntry &e = self->m_pStatusQueue[self->m_ulQueueWrite % self->m_ulQueueSize];
            if (e.lCode == 0) {
                e.ullJobId = ullJobIndex;
                e.ulRecordHandle = status->ulRecordHandle;
                e.lCode = status->lCode;
                std::memset(e.szText, 0, sizeof e.szText);
                if (status->pszText)
                    std::strncpy(e.szText, status->pszText, sizeof e.szText - 1);
                self->m_ulQueueWrite = (self->m_ulQueueWrite + 1) % self->m_ulQueueSize;
            } else {
                self->m_ullStatusDropped.fetch_add(1);
            }
        }
    }
    // The main loop is signalled even when the report was dropped.
    self->m_pWaitA->SetEvent(static_cast<uint>(self->m_iEventRecordStatus));
}

void COndaroScheduler::CallBack_Event_Result(void *user, const StructMonitorRecord *event,
                                             const StructMonitorRecord *measurement)
{
    // measurement may be null; only the event record is required.
    if (!user || !event)
        return;
    static_cast<COndaroScheduler *>(user)->Raw_Event_Result(event, measurement);
}

void COndaroScheduler::Raw_Event_Result(const StructMonitorRecord *event, const StructMonitorRecord *measurement)
{
    // Runs inside an evaluator's lock. The event list changes only on the scheduler thread
    // while no evaluator can report (built before the jobs start; emptied after every job's
    // evaluator was detached), so it is read without the scheduler mutex, which would invert
    // the lock order.
    if (m_pSaveResult)
        m_pSaveResult->AddResult(*event);
    // Every record reaches the result saver. Only event records whose event-list entry is found go
    // on to the command thread.
    if (event->RecordKind != MonitorRecord_Event || !m_pRunEventCmd)
        return;
    const StructEventList *found = nullptr;
    // Entries are matched by AssignEventNr; the first match wins.
    for (const StructEventList *e : qAsConst(m_lstEvents))
        if (e->AssignEvent.AssignEventNr == event->Event.AssignEventNr) {
            found = e;
            break;
        }
    if (!found)
        return;
    auto *entry = new (std::nothrow) StructEventCmdEntry;
    if (!entry)
        return;
    // The zeroed entry starts with no content flags. Each optional part below sets its flag, so
    // the command thread knows which parts are filled.
    std::memset(static_cast<void *>(entry), 0, sizeof *entry);
    entry->Event = event->Event;
    entry->EventCfg = found->EventCfg;
    entry->AssignEvent = found->AssignEvent;
    // The measurement is attached only when the companion record really is a measurement.
    if (measurement && measurement->RecordKind == MonitorRecord_Measurement) {
        entry->Measurement = measurement->Measurement;
        entry->ContentFlags |= EventCmdContent_Measurement;
    }
    // Job-bound events carry the record configuration and assignment; receiver-bound events carry
    // the receiver info. An event can carry both.
    if (found->BindFlags & EventBind_Job) {
        entry->RecordCfg = found->RecordCfg;
        entry->AssignRecord = found->AssignRecord;
        entry->ContentFlags |= EventCmdContent_RecordCfg | EventCmdContent_AssignRecord;
    }
    if (found->BindFlags & EventBind_Sdr) {
        entry->SdrInfo = found->SdrInfo;
        entry->ContentFlags |= EventCmdContent_SdrInfo;
    }
    m_pRunEventCmd->AddEventCmd(*entry);
    delete entry;
}
