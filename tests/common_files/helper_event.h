/*
 * Drives one COndaroEvent the way a record job does. Make builds a zeroed event entry whose
 * spectrum span matches the harness trace, and Set loads a batch of entries between BeginUpdate
 * and EndUpdate. Measure fills the driver block and an analysis that points into the harness's own
 * trace and arrays, then calls CheckResult. Each report comes back through the static Callback
 * with this harness as its user pointer. Callback always counts the report and, when collecting,
 * copies the event and its measurement time into reports.
 */
#pragma once
// A record job's view of one evaluator: a synthetic trace, the driver block, the measurement
// and the analysis arrays, with the reports collected.

#include <QList>
#include <QVector>
#include <cstring>
#include <memory>

#include "common_files/ondaroevent.h"

// 2024-05-01 10:00:00 UTC
constexpr int64_t EventT0 = 1714557600;
constexpr int64_t EventTraceStart = 100000000;
// The trace spans 100000 Hz over 100 bins, which gives the 1 kHz bins the constructor describes.
constexpr int64_t EventTraceStop = EventTraceStart + 100000;

struct EventReport
{
    StructGeneralEvent Event;
    bool bMeasurement;
    int64_t llMeasureTime;
};

class EventHarness
{
public:
    // Pass bCollect false to only count reports, without copying them.
    explicit EventHarness(bool bCollect = true) : ev(false), m_bCollect(bCollect)
    {
        // 100 bins of 1 kHz at -90 dB with a carrier of -40 dB over bins 40 to 44.
        trace = QVector<float>(100, -90.0f);
        for (int k = 40; k <= 44; ++k)
            trace[k] = -40.0f;
        std::memset(&data, 0, sizeof data);
        // The same value as Measure's default sTemperature.
        data.sTemperature = -32768;
        data.ulDurationMs = 1000;
        meas.reset(new StructMonitorRecord);
        // Zeroes the whole monitor record before setting its kind, so no field is left undefined.
        std::memset(static_cast<void *>(meas.get()), 0, sizeof *meas);
        meas->RecordKind = MonitorRecord_Measurement;
        meas->Measurement.MeasureType = MeasureType_SpectrumAvg;
        ev.SetReportCallback(&EventHarness::Callback, this);
        if (m_bCollect)
            reports.reserve(64);
    }

    // Entry numbers are linked by nr. For example, nr 3 gives AssignEventNr 3 and EventCfgNr 103
    // in both the config and the assignment. AssignRecordNr 77 is repeated in AssignRecord, and
    // the spectrum span equals the trace span.
    static StructEventList Make(uint32_t nr, uint8_t type, uint8_t mode = EventStartCmd_Every)
    {
        StructEventList e;
        std::memset(static_cast<void *>(&e), 0, sizeof e);
        e.State = 1;
        e.EventCfg.Version = 1;
        e.EventCfg.EventCfgNr = 100 + nr;
        e.EventCfg.EventCfgType = type;
        e.AssignEvent.Version = 1;
        e.AssignEvent.AssignEventNr = nr;
        e.AssignEvent.EventCfgNr = 100 + nr;
        e.AssignEvent.SdrNr = 55;
        e.AssignEvent.AssignRecordNr = 77;
        e.AssignEvent.StartCmdType = mode;
        e.BindFlags = EventBind_Sdr | EventBind_Job;
        e.RecordCfg.RecordCfgType = RecordType_Spectrum;
        e.RecordCfg.Spectrum.StartFreq = EventTraceStart;
        e.RecordCfg.Spectrum.StopFreq = EventTraceStop;
        e.AssignRecord.AssignRecordNr = 77;
        return e;
    }

    void Set(const QList<StructEventList> &events)
    {
        ev.BeginUpdate(&EventHarness::Callback, this);
        for (const StructEventList &e : events)
            ev.UpdateEvent(e);
        ev.EndUpdate();
    }

    // One measurement at llNow: the analysis is prepared as the record job does it.
    void Measure(int64_t llNow, int16_t sTemperature = -32768, uint8_t ucGps = 0, uint32_t ulMs = 1000)
    {
        data.sTemperature = sTemperature;
        data.ucAuxState2 = ucGps;
        data.ulDurationMs = ulMs;
        // The analysis is cleared on each call so no result from the previous measurement carries
        // over. It then points into members, so changes to trace take effect at the next Measure.
        std::memset(&analysis, 0, sizeof analysis);
        analysis.pfValues = trace.constData();
        analysis.ulCount = static_cast<uint32_t>(trace.size());
        analysis.llStartHz = EventTraceStart;
        analysis.llStopHz = EventTraceStop;
        analysis.ucNoiseSwitch = 1;
        analysis.fNoiseFloor = SpectrumNoValue;
        analysis.pPeaks = peaks;
        // Matches the 128 entries of peaks.
        analysis.ulPeaksMax = 128;
        analysis.pChannels = channels;
        analysis.pBands = bands;
        // Makes the measurement time equal to llNow, so collected reports can be matched to the
        // Measure call that caused them.
        meas->Measurement.MeasureTime = llNow;
        ev.CheckResult(data, meas->Measurement, analysis, llNow);
    }

    static void Callback(void *pUser, const StructMonitorRecord *pEvent, const StructMonitorRecord *pMeasurement)
    {
        auto *self = static_cast<EventHarness *>(pUser);
        ++self->reportCount;
        if (!self->m_bCollect)
            return;
        EventReport r;
        r.Event = pEvent->Event;
        // Counts as a measurement only when a record is passed and its kind is a measurement.
        // Otherwise the time stays 0.
        r.bMeasurement = pMeasurement != nullptr && pMeasurement->RecordKind == MonitorRecord_Measurement;
        r.llMeasureTime = r.bMeasurement ? pMeasurement->Measurement.MeasureTime : 0;
        self->reports.append(r);
    }

    COndaroEvent ev;
    QVector<float> trace;
    StructSpectrumPeak peaks[128];
    StructSpectrumBand channels[128];
    StructSpectrumBand bands[128];
    StructSpectrumAnalysis analysis;
    StructVelDriverRecordData data;
    std::unique_ptr<StructMonitorRecord> meas;
    QList<EventReport> reports;
    // Counted even when reports are not collected.
    int reportCount = 0;

private:
    bool m_bCollect;
};
