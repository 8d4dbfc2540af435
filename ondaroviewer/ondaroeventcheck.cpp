#include "ondaroeventcheck.h"

#include <cstring>
#include <memory>

COndaroEvent *CreateStoredEventEvaluator()
{
    return new COndaroEvent(false, nullptr);
}

namespace {
bool evaluatedType(uint8_t ucType)
{
    switch (ucType) {
    case EventType_Temperature:
    case EventType_GpsLost:
    case EventType_Noise:
    case EventType_Power:
    case EventType_Snr:
    case EventType_Peaks: return true;
    default: return false;
    }
}

// The definition as a single-measurement check sees it: no minimum duration, every hit reported.
StructEventList singleShot(const StructEventList &stSource)
{
    StructEventList stEntry = stSource;
    stEntry.State = 1;
    StructEventCfg &stCfg = stEntry.EventCfg;
    switch (stCfg.EventCfgType) {
    case EventType_Temperature: stCfg.Temperature.MinDuration = 0; break;
    case EventType_GpsLost: stCfg.GpsLost.MinDuration = 0; break;
    case EventType_Noise:
    case EventType_Power: stCfg.Level.MinDuration = 0; break;
    case EventType_Snr: stCfg.Snr.MinDuration = 0; break;
    case EventType_Peaks: stCfg.Peaks.MinDuration = 0; break;
    default: break;
    }
    stEntry.AssignEvent.StartCmdType = EventStartCmd_Every;
    return stEntry;
}
}

int StoredEventPosition(const StructEventResult &stResult, const QList<StructEventList> &clEvents)
{
    // A hit of CheckStoredResult carries the position of its definition.
    if (stResult.ulDefinitionWord >= 1 && stResult.ulDefinitionWord <= uint32_t(clEvents.size()))
        return int(stResult.ulDefinitionWord);
    for (int i = 0; i < clEvents.size(); ++i)
        if (clEvents.at(i).AssignEvent.AssignEventNr == stResult.AssignEvent.AssignEventNr
            && clEvents.at(i).EventCfg.EventCfgNr == stResult.EventCfg.EventCfgNr)
            return i + 1;
    return 0;
}

bool CheckStoredResult(COndaroEvent *pclEvaluator, const StructMonitorRecord &stMeasurement,
                       const QList<StructEventList> &clEvents, QList<StructEventResult> *pclResults)
{
    pclResults->clear();
    if (!pclEvaluator || stMeasurement.RecordKind != MonitorRecord_Measurement)
        return false;
    const StructMeasurement &stIn = stMeasurement.Measurement;
    uint32_t ulCount = 0;
    const int8_t *pscLevels = nullptr;
    uint64_t ullStart = 0, ullStop = 0;
    switch (stIn.MeasureType) {
    case MeasureType_SpectrumAvg:
    case MeasureType_SpectrumMin:
    case MeasureType_SpectrumMax:
    case MeasureType_SpectrumHdr:
    case MeasureType_SpectrumFind:
        ulCount = stIn.Spectrum.BinCount;
        pscLevels = stIn.Spectrum.Bins;
        ullStart = stIn.Spectrum.TraceStart;
        ullStop = stIn.Spectrum.TraceStop;
        if (ulCount > MonitorMaxBins)
            return false;
        break;
    case MeasureType_Carrier:
        ulCount = stIn.Carrier.SampleCount;
        pscLevels = stIn.Carrier.Samples;
        ullStart = stIn.Carrier.SpanStart;
        ullStop = stIn.Carrier.SpanStop;
        if (ulCount > MonitorMaxCarrierSamples)
            return false;
        break;
    default: return false;
    }
    if (ulCount == 0 || ulCount > StoredCheckMaxLevels)
        return false;

    float afLevels[StoredCheckMaxLevels];
    for (uint32_t i = 0; i < ulCount; ++i)
        afLevels[i] = float(pscLevels[i]);
    StructSpectrumPeak astPeaks[COndaroEvent::AnalysisCapacity];
    StructSpectrumBand astChannels[COndaroEvent::AnalysisCapacity];
    StructSpectrumBand astBands[COndaroEvent::AnalysisCapacity];
    StructSpectrumAnalysis stAnalysis;
    std::memset(&stAnalysis, 0, sizeof stAnalysis);
    stAnalysis.pfValues = afLevels;
    stAnalysis.ulCount = ulCount;
    stAnalysis.llStartHz = int64_t(ullStart);
    stAnalysis.llStopHz = int64_t(ullStop);
    stAnalysis.ucNoiseSwitch = 1;
    stAnalysis.fNoiseFloor = SpectrumNoValue;
    stAnalysis.pPeaks = astPeaks;
    stAnalysis.ulPeaksMax = COndaroEvent::AnalysisCapacity;
    stAnalysis.pChannels = astChannels;
    stAnalysis.pBands = astBands;

    // Fresh states: a pass without events drops the old ones, a second pass builds one state
    // per definition (the user's own definitions share assignment number 0 and must not merge);
    // each hit carries its definition's position in the list.
    pclEvaluator->BeginUpdate(nullptr, nullptr);
    pclEvaluator->EndUpdate();
    pclEvaluator->BeginUpdate(nullptr, nullptr);
    for (int i = 0; i < clEvents.size(); ++i)
        if (evaluatedType(clEvents.at(i).EventCfg.EventCfgType))
            pclEvaluator->AddEventState(singleShot(clEvents.at(i)), uint32_t(i + 1));
    pclEvaluator->EndUpdate();
    pclEvaluator->AttachResultList(pclResults);

    // The driver block of a stored measurement: its duration and temperature, no GPS state.
    StructVelDriverRecordData stData;
    std::memset(&stData, 0, sizeof stData);
    stData.ulDurationMs = stIn.MeasuringTime;
    stData.ullStartHz = ullStart;
    stData.ullStopHz = ullStop;
    stData.ulBins = ulCount;
    // -128 marks a measurement without a temperature reading.
    stData.sTemperature = stIn.MeasureTemp == -128 ? int16_t(-32768) : int16_t(stIn.MeasureTemp);
    stData.ucAuxState2 = 0;
    // The analysis writes its levels into the measurement it checks: a copy keeps the stored one.
    std::unique_ptr<StructMeasurement> pstCopy(new StructMeasurement(stIn));
    pclEvaluator->CheckResult(stData, *pstCopy, stAnalysis, stIn.MeasureTime);
    pclEvaluator->AttachResultList(nullptr);
    return true;
}
