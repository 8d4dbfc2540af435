#include <QDateTime>
#include <QLoggingCategory>
#include <chrono>
#include <mutex>
#include <thread>
#include <cmath>
#include <cstring>

#include "measspectrum.h"
#include "qsdrhandling.h"

namespace OndaroDriver {

namespace {

// Rounds to nearest, halves away from zero, in single precision.
int64_t RoundF(float f) { return int64_t(std::round(f)); }

Q_LOGGING_CATEGORY(ResultsLog, "ondaro.rtlsdr.results", QtWarningMsg)

static_assert(MaxBlockFrames <= CMeasSpectrum::MaxAverages, "a block is averaged as a whole");

bool PowerOfTwoFft(uint32_t n)
{
    for (uint32_t s = 64; s <= 4096; s *= 2)
        if (n == s)
            return true;
    return false;
}

}  // namespace

QSdrThread::QSdrThread(QSdrHandling *pHandling, const CSdrCalTable *pCalTable)
    : m_pHandling(pHandling), m_pCalTable(pCalTable)
{
}

QSdrThread::~QSdrThread()
{
    StopThread();
}

int32_t QSdrThread::StartThread(StructRtlSdrDevice *pDevice)
{
    if (!StopThread())
        return DriverResult_RecordFailed;
    m_pDevice = pDevice;
    m_iData = m_Set1.CreateEvent(true);
    m_iSamplingEnded = m_Set1.CreateEvent(true);
    m_iNewCfg = m_Set1.CreateEvent(true);
    m_iQuit = m_Set1.CreateEvent(false);
    m_iDone = m_Set2.CreateEvent(false);
    m_iStarted = m_Set2.CreateEvent(true);
    const auto valid = [](int i) { return i >= 0 && i < QWaitForMultipleObjects::MaxEvents; };
    if (!valid(m_iData) || !valid(m_iSamplingEnded) || !valid(m_iNewCfg) || !valid(m_iQuit)
        || !valid(m_iDone) || !valid(m_iStarted) || !pDevice) {
        StopThread();
        return DriverResult_NoMemory;
    }
    m_bLaunched = start();
    if (m_bLaunched) {
        const int i = m_Set2.WaitForEvents(50000);
        if (i == m_iDone) {
            wait(5000);
            return m_lStartResult.load();
        }
        // Started: the start-up succeeded. A failure of the running record that follows at once
        // (its first read) is the status callback's to report; returned here as well, it would
        // make the caller stop a thread that may be waiting in that very callback for the
        // caller.
        if (i == m_iStarted)
            return DriverResult_Ok;
    }
    StopThread();
    return DriverResult_RecordFailed;
}

bool QSdrThread::StopThread()
{
    if (m_bLaunched) {
        m_Set2.ResetEvent(m_iStarted);
        m_Set1.SetEvent(m_iQuit);
        // The thread's last act is to set the done event (manual reset, and numbered below the
        // started event, so it wins when both are set): whatever the thread did is complete
        // once it is seen.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(5000);
        bool bDone = false;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const int i = m_Set2.WaitForEvents(int(qMax<int64_t>(left.count(), 0)));
            if (i == m_iDone) {
                bDone = true;
                break;
            }
            if (i < 0)
                break;
            m_Set2.ResetEvent(m_iStarted);
        }
        wait(1000);
        if (!bDone || isRunning()) {
            qWarning("RTL-SDR: receiver thread did not end in time; left running");
            return false;
        }
        m_bLaunched = false;
    }
    m_Set1.CloseAllEvents();
    m_Set2.CloseAllEvents();
    m_iData = m_iSamplingEnded = m_iNewCfg = -1;
    m_iQuit = m_iDone = m_iStarted = -1;
    m_pDevice = nullptr;
    return true;
}

void QSdrThread::SignalData()
{
    const int i = m_iData.load();
    if (i >= 0)
        m_Set1.SetEvent(uint(i));
}

void QSdrThread::SignalSamplingEnded()
{
    const int i = m_iSamplingEnded.load();
    if (i >= 0)
        m_Set1.SetEvent(uint(i));
}

void QSdrThread::SignalNewCfg()
{
    const int i = m_iNewCfg.load();
    if (i >= 0)
        m_Set1.SetEvent(uint(i));
}

bool QSdrThread::Raw_Device_Present()
{
    uint32_t ulIndex = 0xFFFFFFFFu;
    return RtlSdr().get_device_index(m_pDevice->ulUsbAddress, &ulIndex) == 0 && ulIndex != 0xFFFFFFFFu;
}

void QSdrThread::Raw_Report_Status()
{
    StructRtlSdrDevice *d = m_pDevice;
    if (!d->RecordCfgActive.fnRecordStatus)
        return;
    d->RecordStatus.ulStructVersion = 1;
    d->RecordStatus.ulRecordHandle = d->ulActiveHandle.load();
    d->RecordStatus.lCode = d->lStatusCode.load();
    const char *pszText = d->pszStatusText.load();
    d->RecordStatus.pszText = pszText ? pszText : "";
    d->RecordCfgActive.fnRecordStatus(d->RecordCfgActive.pUser, d->RecordCfgActive.ullJobIndex,
                                      &d->RecordStatus);
}

// Whether the sampling reads is this thread's own record: a read counts from its start until
// the sampling-ended branch has handled its end. The sampling thread's own flag drops a moment
// before the end is told, and a branch that took that moment for the end would set up a new
// read that the old read's end then stops.
bool QSdrThread::Raw_Pause_Sampling()
{
    StructRtlSdrDevice *d = m_pDevice;
    QSampleThread *pSampler = d->pSampleThread;
    if (pSampler && m_bReadActive) {
        {
            std::unique_lock<std::mutex> lock(d->FillLock);
            d->ucState.store(SdrState_Stopping);
            d->lGainIndexSet = GainIndexUnknown;
            d->ullTunedHz = UnknownU64;
            d->ullRateSet = UnknownU64;
        }
        pSampler->Raw_Cancel_Reading();
        return false;
    }
    d->ucState.store(SdrState_Idle);
    return true;
}

bool QSdrThread::Raw_Start_Sampling()
{
    QSampleThread *pSampler = m_pDevice->pSampleThread;
    if (!pSampler)
        return false;
    bool bStarted = false;
    const uint64_t ullRead = pSampler->Raw_Start_Reading(bStarted);
    if (ullRead) {
        // Asked for: its end comes through sampling-ended even when it started too late.
        m_ullReadNr = ullRead;
        m_bReadActive = true;
        if (!bStarted)
            pSampler->Raw_Cancel_Reading();
    }
    return bStarted;
}

// The callback reads the tuning step of the running record under the fill lock: the record's
// values are built aside and published under it.
void QSdrThread::Raw_Publish_Run(const StructRtlSdrRun &run)
{
    std::unique_lock<std::mutex> lock(m_pDevice->FillLock);
    m_pDevice->Run = run;
}

// A configuration that had to wait for the sampling to stop goes back into the pending slot,
// to be set up when the sampling has ended. A newer configuration that arrived meanwhile wins.
bool QSdrThread::Raw_Put_Back_Cfg()
{
    StructRtlSdrDevice *d = m_pDevice;
    std::unique_lock<std::mutex> lock(d->CfgLock);
    if (d->ulPendingHandle.load() != 0)
        return false;
    d->RecordCfgPending = d->RecordCfgActive;
    d->ulPendingHandle.store(d->ulActiveHandle.load());
    return true;
}

void QSdrThread::Raw_Set_Failure(const char *pszText)
{
    m_pDevice->pszStatusText.store(pszText);
}

void QSdrThread::run()
{
    StructRtlSdrDevice *d = m_pDevice;
    d->ucState.store(SdrState_Idle);
    d->lStatusCode.store(DriverResult_RecordFailed);
    d->pszStatusText.store("");
    m_bReadActive = false;
    m_ullReadNr = 0;
    m_pCalGroup = nullptr;
    // What the device lost before this opening was told then.
    m_ullLostTold = d->ullBuffersBusy.load();
    m_ullLostToldUs = d->ullBusyMicroseconds.load();
    m_llLostToldMs = -1;

    bool bStarted = false;
    uint32_t ulIndex = 0xFFFFFFFFu;
    const char *pszLost = nullptr;
    if (RtlSdr().get_device_index(d->ulUsbAddress, &ulIndex) != 0 || ulIndex == 0xFFFFFFFFu) {
        pszLost = "RTL-SDR: Can not find device";
    } else {
        rtlsdr_dev_t *pDev = nullptr;
        if (RtlSdr().open(&pDev, ulIndex) != 0 || !pDev) {
            pszLost = "RTL-SDR: Can not open device";
        } else {
            d->pRtlDev = pDev;
            if (RtlSdr().reset_buffer(pDev) != 0)
                pszLost = "RTL-SDR: Buffer error";
            else if (!QSdrHandling::Raw_Identify_Device(d))
                pszLost = "RTL-SDR: No HW info";
        }
    }
    if (pszLost) {
        d->ucLost.store(1);
        d->pszStatusText.store(pszLost);
        d->lStatusCode.store(DriverResult_UnknownDriverHandle);
    } else {
        d->pBinsMin = new (std::nothrow) COndaroHelper;
        d->pBinsMax = new (std::nothrow) COndaroHelper;
        d->pBinsAvg = new (std::nothrow) COndaroHelper;
        if (!d->pBinsMin || !d->pBinsMax || !d->pBinsAvg) {
            d->pszStatusText.store("RTL-SDR: Out of memory");
            d->lStatusCode.store(DriverResult_NoMemory);
        } else {
            {
                std::unique_lock<std::mutex> lock(d->FillLock);
                d->lGainIndexSet = GainIndexUnknown;
                d->ullTunedHz = UnknownU64;
                d->ullRateSet = UnknownU64;
            }
            d->ucSlowScan = 0;
            if (Raw_Setup_Device(true, false)) {
                d->lStatusCode.store(0);
                d->pszStatusText.store("");
                bStarted = true;
                m_Set2.SetEvent(m_iStarted);
            }
        }
    }
    if (bStarted)
        Raw_Run_Loop();

    // End of the thread.
    QSampleThread *pSampler = d->pSampleThread;
    if (pSampler && m_bReadActive) {
        pSampler->Raw_Cancel_Reading();
        pSampler->Raw_Wait_Read_Ended(m_ullReadNr, 2000);
        m_bReadActive = false;
    }
    {
        // Once idle under this lock, the sampling callback writes nothing more.
        std::unique_lock<std::mutex> lock(d->FillLock);
        d->ucState.store(SdrState_Idle);
    }
    Raw_Tell_Lost(true);
    Raw_Free_Record();
    Raw_Free_Buffers();
    delete d->pBinsMin;
    delete d->pBinsMax;
    delete d->pBinsAvg;
    d->pBinsMin = d->pBinsMax = d->pBinsAvg = nullptr;
    if (d->pSpectrum) {
        CMeasSpectrum::DeleteSpectrum(d->pSpectrum);
        d->pSpectrum = nullptr;
    }
    m_lStartResult.store(d->lStatusCode.load());
    if (d->ucLost.load() && m_pHandling)
        m_pHandling->SignalPurge();
    // Last: a stop that sees this event may free everything the thread used.
    m_Set2.SetEvent(m_iDone);
}

void QSdrThread::Raw_Run_Loop()
{
    StructRtlSdrDevice *d = m_pDevice;
    for (;;) {
        // A loss not yet told wakes this thread when it may be told.
        const int iTellMs = Raw_Tell_Lost(false);
        const bool bTellFirst = iTellMs >= 0 && (m_iTimeoutMs < 0 || iTellMs < m_iTimeoutMs);
        const auto waited = std::chrono::steady_clock::now();
        const int i = m_Set1.WaitForEvents(bTellFirst ? iTellMs : m_iTimeoutMs);
        if (i == -1 && bTellFirst) {
            if (m_iTimeoutMs >= 0) {
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - waited).count();
                m_iTimeoutMs = int(qMax<int64_t>(m_iTimeoutMs - ms, 0));
            }
            continue;
        }
        if (i == -1) {
            // Time-out.
            if (d->ucState.load() != SdrState_Idle)
                break;
            Raw_Pause_Sampling();
            m_iTimeoutMs = -1;
            continue;
        }
        if (i < 0 || i == m_iQuit)
            break;
        bool bOk = true;
        // A pending configuration is served before more data, whichever of the two events woke
        // the thread: every buffer sets the data event (also one dropped while both blocks
        // wait), and so does each synchronous read of a slow scan, so that a thread that does
        // not keep up, or that reads for itself, finds it set at every wait and would never get
        // to the new-configuration event. The blocks of the record being replaced are dropped.
        if (i == m_iData && d->ulPendingHandle.load() == 0) {
            const uint8_t ucState = d->ucState.load();
            // A sweep step is left only once a buffer of it was taken: a buffer dropped while
            // both blocks were busy would otherwise leave the step's bins empty in the sweep.
            if (Raw_Step_Captured())
                bOk = Raw_Setup_Device(false, true);
            if (bOk)
                Raw_Process_Block(ucState);
        } else if (i == m_iData || i == m_iNewCfg) {
            // The branch acts on a pending configuration, not on the event alone: another
            // branch may have taken the configuration already, and stopping the sampling then
            // would stop the record it has just started.
            if (d->ulPendingHandle.load() == 0)
                continue;
            // A running sampling is stopped first; the configuration stays pending and is set
            // up when the sampling has ended (sampling-ended below).
            if (d->ucState.load() != SdrState_Idle && !Raw_Pause_Sampling())
                continue;
            bOk = Raw_Setup_Device(false, false);
        } else if (i == m_iSamplingEnded) {
            // Only the end of this thread's current read counts: with no read of its own
            // outstanding, or with that read still running, the event is stale.
            QSampleThread *pSampler = d->pSampleThread;
            if (!m_bReadActive || !pSampler || pSampler->EndedRead() < m_ullReadNr)
                continue;
            m_bReadActive = false;
            // The read's own end: a read that failed at once, while the start-up of this thread
            // was still running, had its code cleared by it.
            if (pSampler->EndedResult() != 0 && d->lStatusCode.load() == 0) {
                d->pszStatusText.store(pSampler->EndedText());
                d->lStatusCode.store(pSampler->EndedResult());
            }
            if (d->lStatusCode.load() != 0)
                Raw_Report_Status();
            if (d->ucLost.load())
                break;
            d->ucState.store(SdrState_Idle);
            bOk = Raw_Setup_Device(false, false);
        } else {
            continue;
        }
        if (!bOk && d->ulPendingHandle.load() == 0)
            break;
    }
}

bool QSdrThread::Raw_Step_Captured()
{
    StructRtlSdrDevice *d = m_pDevice;
    if (d->ucState.load() != SdrState_Running || d->Run.ulRunKind != 2 || d->ucSlowScan)
        return true;
    std::unique_lock<std::mutex> lock(d->FillLock);
    for (const StructSampleBlock &block : d->aBlocks)
        if (block.ulCount.load(std::memory_order_acquire) != 0 && block.ullStepIndex == d->Run.ullStepIndex)
            return true;
    return false;
}

bool QSdrThread::Raw_Setup_Device(bool bFirstStart, bool bBlockPending)
{
    StructRtlSdrDevice *d = m_pDevice;
    m_iTimeoutMs = -1;
    QSampleThread *pSampler = d->pSampleThread;
    const auto fail = [&]() -> bool {
        if (bFirstStart)
            return false;
        if (!Raw_Device_Present()) {
            d->pszStatusText.store("RTL-SDR: Lost device");
            d->ucLost.store(1);
            d->lStatusCode.store(DriverResult_UnknownDriverHandle);
        } else {
            d->lStatusCode.store(DriverResult_RecordFailed);
        }
        Raw_Report_Status();
        return false;
    };
    const auto success = [&]() -> bool {
        if (d->ucSlowScan && !bBlockPending)
            SignalData();
        return true;
    };

    const uint8_t ucState = d->ucState.load();
    if (ucState == SdrState_Stopping || ucState == SdrState_Settling)
        return success();
    if (ucState == SdrState_Idle) {
        const uint32_t ulCapacity = d->ulBufferCapacity;
        const uint64_t ullRate = d->ullRateSet;
        const bool bReading = pSampler && m_bReadActive;
        if (d->ulPendingHandle.load() == 0) {
            if (bReading)
                m_iTimeoutMs = 5000;
            return success();
        }
        if (!Raw_Setup_Record())
            return fail();
        if (!d->ucSlowScan && !bReading && !Raw_Device_Present()) {
            d->pszStatusText.store("RTL-SDR: Can not find device");
            d->ucLost.store(1);
            return fail();
        }
        const bool bGrew = d->ulBufferCapacity > ulCapacity;
        const bool bRateChanged = d->Run.ullSampleRate != ullRate;
        if (!bGrew && !bRateChanged) {
            if (!bReading && RtlSdr().reset_buffer(d->pRtlDev) != 0) {
                d->pszStatusText.store("RTL-SDR: Buffer error!");
                return fail();
            }
        } else if (!Raw_Pause_Sampling()) {
            // The sampling is stopping: set this configuration up when it has ended.
            Raw_Put_Back_Cfg();
            return success();
        }
        if (d->ucSlowScan && !bBlockPending) {
            d->ucState.store(SdrState_Running);
            return success();
        }
    }

    // Next tuning step.
    bool bChanged = false;
    {
        std::unique_lock<std::mutex> lock(d->FillLock);
        if (d->Run.ulRunKind == 2 && d->Run.ullSteps) {
            d->Run.ullStepIndex = (d->Run.ullStepIndex + 1) % d->Run.ullSteps;
            const uint64_t ullCentre = d->Run.ullCentreBase + d->Run.ullStepIndex * uint64_t(d->Run.llStepHz);
            d->Run.ullStepStartHz = ullCentre + d->Run.llOffsetHz - d->Run.ullSampleRate / 2;
            d->Run.ullStepStopHz = d->Run.ullStepStartHz + d->Run.llStepHz;
            if (ullCentre != d->ullTunedHz) {
                if (d->ucSlowScan) {
                    RtlSdr().reset_buffer(d->pRtlDev);
                    d->ullRateSet = UnknownU64;
                    d->lGainIndexSet = GainIndexReset;
                }
                if (RtlSdr().set_center_freq(d->pRtlDev, uint32_t(ullCentre)) != 0) {
                    d->pszStatusText.store("RTL-SDR: Frequency error");
                    lock.unlock();
                    return fail();
                }
                d->ullTunedHz = ullCentre;
                bChanged = true;
            }
        }
        if (d->ullRateSet != d->Run.ullSampleRate) {
            if (RtlSdr().set_sample_rate(d->pRtlDev, uint32_t(d->Run.ullSampleRate)) != 0) {
                d->pszStatusText.store("RTL-SDR: Can not set sample rate!");
                lock.unlock();
                return fail();
            }
            d->ullRateSet = d->Run.ullSampleRate;
            bChanged = true;
        }
        const int32_t g = int16_t(d->RecordCfgActive.usGainIndex);
        if (g != d->lGainIndexSet) {
            if (d->ulE4000Special && RtlSdr().get_offset_tuning(d->pRtlDev) == 0
                && RtlSdr().set_offset_tuning(d->pRtlDev, 1) != 0) {
                d->pszStatusText.store("RTL-SDR: Gain offset error");
                lock.unlock();
                return fail();
            }
            // A tuner without a gain list runs at its default gain (reported as 0 dB).
            if (d->ucGainCount > 0) {
                const int32_t gi = qBound<int32_t>(0, g, d->ucGainCount - 1);
                if (RtlSdr().set_tuner_gain_mode(d->pRtlDev, 1) != 0
                    || RtlSdr().set_tuner_gain(d->pRtlDev, d->alGains[gi]) != 0) {
                    d->pszStatusText.store("RTL-SDR: Gain error");
                    lock.unlock();
                    return fail();
                }
            }
            d->lGainIndexSet = g;
            bChanged = true;
        }
        const bool bReading = pSampler && m_bReadActive;
        if (!d->ucSlowScan && bReading) {
            if (bChanged) {
                d->ulSettleCounter = 0;
                d->ucState.store(SdrState_Settling);
            } else {
                d->ucState.store(SdrState_Running);
            }
            return success();
        }
        if (!d->ucSlowScan) {
            d->ucState.store(SdrState_Settling);
            d->aBlocks[0].ulCount.store(0);
            d->aBlocks[1].ulCount.store(0);
            d->ulSettleCounter = 0;
        }
    }
    if (d->ucSlowScan) {
        d->ucState.store(SdrState_Running);
        int iRead = 0;
        if (RtlSdr().read_sync(d->pRtlDev, d->pucRawBuffer, int(d->ulBlockSamples * 2), &iRead) != 0) {
            d->pszStatusText.store("RTL-SDR: Can not start sampling");
            return fail();
        }
        std::unique_lock<std::mutex> lock(d->FillLock);
        const uint64_t ullBufferNr = d->ullBuffersDelivered.fetch_add(1) + 1;
        const uint32_t ulPairs = qMin(uint32_t(qMax(iRead, 0)) / 2, d->ulBlockSamples);
        const uint64_t ullRate = d->ullRateSet;
        if (StructSampleBlock *pBlock = Raw_Take_Block(
                d, ullRate && ullRate != UnknownU64 ? uint64_t(ulPairs) * 1000000u / ullRate : 0)) {
            StructSampleBlock &block = *pBlock;
            block.ullSampleRate = d->ullRateSet;
            block.lGainIndex = d->lGainIndexSet;
            block.ullStepStartHz = d->Run.ullStepStartHz;
            block.ullStepStopHz = d->Run.ullStepStopHz;
            block.ullStepIndex = d->Run.ullStepIndex;
            block.llTimeMs = QDateTime::currentMSecsSinceEpoch();
            block.ullBufferNr = ullBufferNr;
            block.ullSettledBefore = d->ullBuffersSettled.load();
            block.ullBusyBefore = d->ullBuffersBusy.load();
            ConvertUnsignedSamples(d->pucRawBuffer, ulPairs, block.pfSamples);
            block.ulCount.store(ulPairs, std::memory_order_release);
        }
        lock.unlock();
        SignalData();
        return success();
    }
    if (!Raw_Start_Sampling()) {
        d->pszStatusText.store("RTL-SDR: Can not start sampling");
        return fail();
    }
    return success();
}

bool QSdrThread::Raw_Setup_Record()
{
    StructRtlSdrDevice *d = m_pDevice;
    StructVelDriverRecordCfg cfg;
    StructVelDriverFftEntry aEntries[VELDRIVER_MAX_FFT_ENTRIES];
    uint32_t ulEntries;
    StructUserRate aUserRates[8];
    uint64_t ullFreqStart, ullFreqStop;
    {
        // The pending configuration becomes the active one, whatever follows.
        std::unique_lock<std::mutex> lock(d->CfgLock);
        d->RecordCfgActive = d->RecordCfgPending;
        d->ulActiveHandle.store(d->ulPendingHandle.load());
        std::memset(&d->RecordCfgPending, 0, sizeof(d->RecordCfgPending));
        d->ulPendingHandle.store(0);
        cfg = d->RecordCfgActive;
        ulEntries = qMin<uint32_t>(d->DeviceData.ulFftEntryCount, VELDRIVER_MAX_FFT_ENTRIES);
        std::memcpy(aEntries, d->DeviceData.aFftEntries, sizeof(aEntries));
        std::memcpy(aUserRates, d->aUserRates, sizeof(aUserRates));
        ullFreqStart = d->DeviceData.ullFreqStart;
        ullFreqStop = d->DeviceData.ullFreqStop;
        m_pCalGroup = d->pCalGroup;
    }

    const auto failed = [&](const char *pszText) -> bool {
        d->pszStatusText.store(pszText);
        std::unique_lock<std::mutex> lock(d->FillLock);
        if (d->pBinsMin) d->pBinsMin->Bins_Free();
        if (d->pBinsMax) d->pBinsMax->Bins_Free();
        if (d->pBinsAvg) d->pBinsAvg->Bins_Free();
        lock.unlock();
        Raw_Free_Buffers();
        Raw_Free_Record();
        if (d->pSpectrum) {
            CMeasSpectrum::DeleteSpectrum(d->pSpectrum);
            d->pSpectrum = nullptr;
        }
        Raw_Publish_Run(StructRtlSdrRun{});
        return false;
    };
    StructVelDriverRecordData &data = d->RecordData;
    const auto extraFields = [&]() {
        data.ulDataReserved4 = data.ulDataReserved5 = 0;
        data.ucEcho1 = cfg.ucEcho1;
        data.ucEcho2 = cfg.ucEcho2;
        data.ucEcho3 = cfg.ucEcho3;
        data.usGainIndex = cfg.usGainIndex;
        data.ulBins = cfg.ulBins;
        data.sTemperature = VELDRIVER_NO_TEMPERATURE;
        data.ucAuxState1 = data.ucAuxState2 = 0;
        data.lAuxValue1 = data.lAuxValue2 = VELDRIVER_NO_AUX_VALUE;
    };

    if (cfg.ulRecordKind == VelDriverRecord_IqSampling) {
        if (cfg.llStartHz >= int64_t(ullFreqStart) && cfg.llStartHz <= int64_t(ullFreqStop)) {
            extraFields();
            return failed("RTL-SDR: Unsupported IQ sampling");
        }
        return failed("RTL-SDR: Record not started because not in frequency range");
    }
    if (cfg.ulRecordKind != VelDriverRecord_Spectrum)
        return failed("RTL-SDR: Unknown job");
    // This driver makes no HDR trace: such a record would deliver nothing and never end.
    if (cfg.ulTraceMode > VelDriverTrace_All)
        return failed("RTL-SDR: Trace mode gives no data");

    const float fRes = cfg.fResolution;
    const float fSpan = float(uint64_t(cfg.ulBins) * qMax<uint32_t>(cfg.ulMultiple, 1)) * fRes;
    const int64_t llStop = cfg.llStartHz + RoundF(fSpan);
    if (cfg.ulBins < 3)
        return failed("RTL-SDR: Minimum Spectral Power Number is 3");
    if (!(fRes > 0.0f))
        return failed("RTL-SDR: no valid  Spectral Power Resolution");
    if (int64_t(ullFreqStart) > llStop || int64_t(ullFreqStop) < cfg.llStartHz)
        return failed("RTL-SDR: Record not started because not in frequency range");
    if (data.ucBlockKind != VelDriverBlock_Spectrum)
        Raw_Free_Record();

    const StructVelDriverFftEntry *pEntry = nullptr;
    for (uint32_t e = 0; e < ulEntries; ++e) {
        const StructVelDriverFftEntry &entry = aEntries[e];
        bool bOffers = false;
        for (int r = 0; r < 16 && !bOffers; ++r)
            bOffers = entry.afResolution[r] == fRes;
        if (!bOffers)
            continue;
        if (entry.fBandwidth < fSpan && !(entry.usOptions & VelDriverFft_Join))
            continue;
        if (!pEntry || entry.fBandwidth > pEntry->fBandwidth)
            pEntry = &entry;
    }
    if (!pEntry)
        return failed("RTL-SDR: Record configuration (bandwidth/spectral power number) not valid");

    StructRtlSdrRun run = {};
    run.ulRunKind = 2;
    run.ullStepStartHz = run.ullStepStopHz = UnknownU64;
    const float fBw = pEntry->fBandwidth;
    uint64_t ullRate = 0;
    if (fBw == 204000.0f) ullRate = 256000;
    else if (fBw == 816000.0f) ullRate = 1024000;
    else if (fBw == 1250000.0f) ullRate = 1600000;
    else if (fBw == 1632000.0f) ullRate = 2048000;
    else if (fBw == 1909440.0f) ullRate = 2396160;
    else {
        for (int u = 0; u < 8; ++u) {
            if (aUserRates[u].fBandwidth == 0.0f || aUserRates[u].fSampleRate == 0.0f)
                break;
            if (aUserRates[u].fBandwidth == fBw) {
                ullRate = uint64_t(aUserRates[u].fSampleRate);
                break;
            }
        }
    }
    if (!ullRate)
        return failed("RTL-SDR: Record configuration can not set sample rate");
    const int64_t llFft = RoundF(float(ullRate) / fRes);
    if (llFft < 0 || !PowerOfTwoFft(uint32_t(llFft)))
        return failed("RTL-SDR: Record configuration can not set FFT");
    run.ullSampleRate = ullRate;
    run.ulFftSize = uint32_t(llFft);
    run.lBinOffset = int32_t(RoundF((float(ullRate) - fBw) / fRes * 0.5f));
    run.llOffsetHz = RoundF(float(run.lBinOffset) * fRes);
    run.ulBinsPerStep = uint32_t(qMin(fSpan, fBw) / fRes);
    run.llStepHz = RoundF(float(run.ulBinsPerStep) * fRes);
    run.ullCentreBase = ullRate / 2 + uint64_t(cfg.llStartHz) - uint64_t(run.llOffsetHz);
    if (run.llStepHz <= 0)
        return failed("RTL-SDR: Record configuration (bandwidth/spectral power number) not valid");
    const int64_t llSpan = int64_t(fSpan);
    run.ullSteps = uint64_t((llSpan + run.llStepHz - 1) / run.llStepHz);
    if (run.ullSteps < 1)
        run.ullSteps = 1;
    if (run.ullSteps > 1 && !(pEntry->usOptions & VelDriverFft_Join))
        return failed("RTL-SDR: Record configuration unsupported join option!");

    // A block is what the receiver delivers for one read: whole packets (else the library
    // reads a buffer of its own length), so the iteration and switch times hold as set.
    const StructBlockTiming block = BlockTimingOf(ullRate, run.ulFftSize,
                                                  pEntry->ucIterationTime ? pEntry->ucIterationTime : 100,
                                                  pEntry->ucSwitchTime);
    const uint32_t ulSamples = block.ulSamples;
    const uint32_t ulIter = block.ulIterationMs;
    run.ulIterationMs = ulIter;
    run.ulSettleCount = block.ulSettleCount;
    // The budget counts the blocks a step really collects, in the block's time to the ms.
    const uint64_t ullStepBlocks = BlocksPerStepOf(ullRate, ulSamples, cfg.ulStepTimeMs);
    run.ulSweepBudgetMs = SweepBudgetMsOf(run.ullSteps, uint32_t(qMin<uint64_t>(ullStepBlocks * ulIter, 0xFFFFFFFFu)),
                                          ulIter, pEntry->ucSwitchTime);

    const uint64_t ullStart = uint64_t(cfg.llStartHz), ullStop = uint64_t(llStop);
    if (!d->pBinsMin->Bins_Setup(ullStart, ullStop, cfg.ulBins, COndaroHelper::ModeMinimum)
        || !d->pBinsMax->Bins_Setup(ullStart, ullStop, cfg.ulBins, COndaroHelper::ModeMaximum)
        || !d->pBinsAvg->Bins_Setup(ullStart, ullStop, cfg.ulBins, COndaroHelper::ModeAverage))
        return failed("RTL-SDR: Out of memory");
    const uint32_t ulAverages = ulSamples / run.ulFftSize;
    if (d->pSpectrum)
        CMeasSpectrum::SetSpectrumCfg(d->pSpectrum, ulSamples, run.ulFftSize, ulAverages, 0);
    else
        d->pSpectrum = CMeasSpectrum::NewSpectrum(ulSamples, run.ulFftSize, ulAverages, 0);
    if (!d->pSpectrum)
        return failed("RTL-SDR: Out of memory");
    // A calculator that refused these values would turn every block away: the record is not
    // started instead of running without a spectrum.
    if (const char *pszRefused = SpectrumSetupFailure(d->pSpectrum, run.ulFftSize, ulAverages, ulSamples))
        return failed(pszRefused);
    const uint32_t ulTraces = cfg.ulTraceMode >= 3 ? 3 : 1;
    for (uint32_t t2 = 0; t2 < ulTraces; ++t2) {
        StructVelDriverTrace &trace = data.aTraces[t2];
        if (trace.pfValues && trace.ulCapacity < cfg.ulBins) {
            delete[] trace.pfValues;
            trace.pfValues = nullptr;
        }
        if (!trace.pfValues) {
            trace.pfValues = new (std::nothrow) float[cfg.ulBins + 5];
            if (!trace.pfValues)
                return failed("RTL-SDR: Out of memory");
        }
        trace.ulCount = trace.ulCapacity = cfg.ulBins;
    }
    data.ucTraceCount = uint8_t(ulTraces);
    data.ucBlockKind = VelDriverBlock_Spectrum;
    data.ullStartHz = ullStart;
    data.ullStopHz = ullStop;
    extraFields();

    run.ullStepIndex = run.ullSteps - 1;
    d->ucSlowScan = (pEntry->usOptions & VelDriverFft_SlowScan) ? 1 : 0;

    std::unique_lock<std::mutex> lock(d->FillLock);
    if (ulSamples > d->ulBufferCapacity || !d->pucRawBuffer || !d->aBlocks[0].pfSamples
        || !d->aBlocks[1].pfSamples) {
        delete[] d->pucRawBuffer;
        delete[] d->aBlocks[0].pfSamples;
        delete[] d->aBlocks[1].pfSamples;
        d->pucRawBuffer = new (std::nothrow) uint8_t[size_t(ulSamples) * 2];
        d->aBlocks[0].pfSamples = new (std::nothrow) float[size_t(ulSamples) * 2];
        d->aBlocks[1].pfSamples = new (std::nothrow) float[size_t(ulSamples) * 2];
        d->ulBufferCapacity = ulSamples;
        if (!d->pucRawBuffer || !d->aBlocks[0].pfSamples || !d->aBlocks[1].pfSamples) {
            lock.unlock();
            return failed("RTL-SDR: Out of memory");
        }
    }
    d->ulBlockSamples = ulSamples;
    d->aBlocks[0].ulCount.store(0);
    d->aBlocks[1].ulCount.store(0);
    d->Run = run;
    return true;
}

const char *SpectrumSetupFailure(const ISpectrum *pSpectrum, uint32_t ulFftSize, uint32_t ulAverages,
                                 uint32_t ulSamples)
{
    const CMeasSpectrum *pCalc = dynamic_cast<const CMeasSpectrum *>(pSpectrum);
    if (!pCalc)
        return "RTL-SDR: Out of memory";
    if (pCalc->FftSize() != ulFftSize || pCalc->Averages() != ulAverages)
        return "RTL-SDR: Record configuration can not set FFT";
    // Without room for a block the calculator never finishes a spectrum.
    if (pCalc->SampleBufferLength() < ulSamples)
        return "RTL-SDR: Out of memory";
    return nullptr;
}

void QSdrThread::Raw_Process_Block(uint8_t ucRememberedState)
{
    StructRtlSdrDevice *d = m_pDevice;
    StructSampleBlock *pBlock = nullptr;
    if (const int iPauseMs = DriverTestPauses().iProcessBlockMs.load(std::memory_order_relaxed))
        std::this_thread::sleep_for(std::chrono::milliseconds(iPauseMs));
    const uint32_t c0 = d->aBlocks[0].ulCount.load(std::memory_order_acquire);
    const uint32_t c1 = d->aBlocks[1].ulCount.load(std::memory_order_acquire);
    // Two blocks are taken in the order their buffers came (two of one millisecond are no
    // order).
    if (c0 && c1)
        pBlock = d->aBlocks[0].ullBufferNr <= d->aBlocks[1].ullBufferNr ? &d->aBlocks[0] : &d->aBlocks[1];
    else if (c0)
        pBlock = &d->aBlocks[0];
    else if (c1)
        pBlock = &d->aBlocks[1];
    if (!pBlock)
        return;
    m_iTimeoutMs = -1;
    const auto release = [&]() { pBlock->ulCount.store(0, std::memory_order_release); };
    StructRtlSdrRun &run = d->Run;
    if (ucRememberedState != SdrState_Running || run.ulRunKind != 2 || !d->pSpectrum) {
        release();
        return;
    }
    // A sweep's steps come in turn, each with its block: a block of another step than the one
    // the sweep takes next (or the one it took last) is of no sweep of this result.
    const uint64_t ullStep = pBlock->ullStepIndex;
    if (!(ullStep == 0 || ullStep == run.ullSweepNext || ullStep + 1 == run.ullSweepNext)) {
        release();
        return;
    }
    const uint32_t ulCount = pBlock->ulCount.load(std::memory_order_relaxed);
    if (d->pSpectrum->Process(pBlock->pfSamples, ulCount, pBlock->ullSampleRate, d->afSpectrum,
                              SpectrumValues, nullptr, 0) != SpectrumResult_Done) {
        release();
        return;
    }
    run.ullAccumulatedSamples += ulCount;
    run.ullSweepNext = ullStep + 1;

    const uint32_t ulFft = qMin(run.ulFftSize, SpectrumValues);
    const int32_t lGainIndex = pBlock->lGainIndex;
    bool bCalibrated = false;
    const StructCalGroup *pGroup = m_pCalGroup;
    if (m_pCalTable && pGroup && pGroup->ucKind == CSdrCalTable::KindGroup
        && pGroup->ucTableType == m_pCalTable->TableTypeOf() && pGroup->ucEntryCount > 0) {
        const StructCalEntry *pEntry = CSdrCalTable::Raw_Find_Entry(pGroup);
        float fCorrection = 0.0f;
        if (pEntry && m_pCalTable->Raw_Get_Calibration(pEntry, pBlock->ullStepStopHz, lGainIndex, fCorrection)
                          == CSdrCalTable::Cal_Ok) {
            for (uint32_t n = 0; n < ulFft; ++n)
                d->afSpectrum[n] += fCorrection;
            bCalibrated = true;
        }
    }
    if (!bCalibrated) {
        // A tuner without a gain list counts as 0 dB gain.
        float fGainDb = 0.0f;
        if (d->ucGainCount > 0)
            fGainDb = float(d->alGains[qBound<int32_t>(0, lGainIndex, d->ucGainCount - 1)]) / 10.0f;
        const float fSub = fGainDb + (d->ulE4000Special == 1 ? 0.0f : 24.0f);
        for (uint32_t n = 0; n < ulFft; ++n)
            d->afSpectrum[n] -= fSub;
    }

    const float *pfSlice = d->afSpectrum + qBound<int32_t>(0, run.lBinOffset, int32_t(ulFft));
    const uint32_t ulMode = d->RecordCfgActive.ulTraceMode;
    if (ulMode == 0 || ulMode >= 3)
        d->pBinsMin->Bins_AddScan(pBlock->ullStepStartHz, pBlock->ullStepStopHz, run.ulBinsPerStep, pfSlice);
    if (ulMode == 1 || ulMode >= 3)
        d->pBinsMax->Bins_AddScan(pBlock->ullStepStartHz, pBlock->ullStepStopHz, run.ulBinsPerStep, pfSlice);
    if (ulMode == 2 || ulMode >= 3)
        d->pBinsAvg->Bins_AddScan(pBlock->ullStepStartHz, pBlock->ullStepStopHz, run.ulBinsPerStep, pfSlice);

    ++run.ullBlocksTaken;
    if (run.ullFirstBlockMs == 0) {
        run.ullFirstBlockMs = uint64_t(pBlock->llTimeMs) - run.ulIterationMs;
        run.ullFirstBufferNr = pBlock->ullBufferNr;
        run.ullFirstSettled = pBlock->ullSettledBefore;
        run.ullFirstBusy = pBlock->ullBusyBefore;
    }
    // The clock may be set back: a span never runs backwards.
    run.ullLastBlockMs = qMax(run.ullLastBlockMs, uint64_t(pBlock->llTimeMs));
    run.ullLastBufferNr = pBlock->ullBufferNr;
    run.ullLastSettled = pBlock->ullSettledBefore;
    run.ullLastBusy = pBlock->ullBusyBefore;

    if (pBlock->ullStepIndex + 1 < run.ullSteps) {
        release();
        return;
    }
    if (!CollectionTimeReached(run.ullAccumulatedSamples, run.ullSteps, d->RecordCfgActive.ulStepTimeMs,
                               run.ullSampleRate)) {
        release();
        return;
    }
    const uint64_t ullDuration = uint64_t(d->RecordCfgActive.ulDurationMs)
                                 | (uint64_t(d->RecordCfgActive.ulCfgReserved5) << 32);
    if (ullDuration != 0) {
        const uint64_t ullMargin = qMin<uint64_t>(run.ulSweepBudgetMs - run.ulSweepBudgetMs / 4, 1000);
        if ((run.ullLastBlockMs - run.ullFirstBlockMs) + ullMargin > ullDuration) {
            d->ucState.store(SdrState_Idle);
            m_iTimeoutMs = 5000;
        }
    }
    StructVelDriverRecordData &data = d->RecordData;
    if (!d->RecordCfgActive.fnRecordData) {
        Raw_Pause_Sampling();
    } else {
        data.ulDurationMs = uint32_t(run.ullLastBlockMs - run.ullFirstBlockMs);
        data.ulRecordHandle = d->ulActiveHandle.load();
        data.ucEnded = d->ucState.load() == SdrState_Idle ? 1 : 0;
        bool bDeliver = true;
        if (ulMode == 3) {
            COndaroHelper *apBins[3] = {d->pBinsMin, d->pBinsMax, d->pBinsAvg};
            for (uint32_t t = 0; t < 3; ++t) {
                data.aTraces[t].ulTraceKind = t;
                data.aTraces[t].ulCount = data.ulBins;
                apBins[t]->Bins_GetResult(data.aTraces[t].pfValues);
            }
        } else if (ulMode <= 2) {
            COndaroHelper *pBins = ulMode == 0 ? d->pBinsMin : ulMode == 1 ? d->pBinsMax : d->pBinsAvg;
            data.aTraces[0].ulTraceKind = ulMode;
            data.aTraces[0].ulCount = data.ulBins;
            pBins->Bins_GetResult(data.aTraces[0].pfValues);
        } else {
            bDeliver = false;
        }
        if (!bDeliver) {
            release();
            return;
        }
        Raw_Tell_Result(data.ulDurationMs);
        d->RecordCfgActive.fnRecordData(d->RecordCfgActive.pUser, d->RecordCfgActive.ullJobIndex, &data);
    }
    d->pBinsMin->Bins_Reset();
    d->pBinsMax->Bins_Reset();
    d->pBinsAvg->Bins_Reset();
    run.ullAccumulatedSamples = 0;
    run.ullSweepNext = 0;
    release();
}

// A result's measuring time is the span from the record's first block to its newest one: on a
// busy machine it holds more than the buffers' samples (blocks that came late) or buffers that
// were lost. Told for each result in the "ondaro.rtlsdr.results" logging category (off unless
// the Qt logging rules enable its info messages).
void QSdrThread::Raw_Tell_Result(uint32_t ulSpanMs)
{
    StructRtlSdrDevice *d = m_pDevice;
    StructRtlSdrRun &run = d->Run;
    ++run.ullResults;
    if (!ResultsLog().isInfoEnabled())
        return;
    const StructResultBuffers r = ResultBuffersOf(
        ulSpanMs, run.ulIterationMs, d->ulBlockSamples, run.ullSampleRate, run.ullLastBufferNr - run.ullFirstBufferNr,
        run.ullBlocksTaken, run.ullLastSettled - run.ullFirstSettled, run.ullLastBusy - run.ullFirstBusy);
    char szSerial[sizeof d->szUsbSerial];
    Raw_Copy_Serial(szSerial, sizeof szSerial);
    qCInfo(ResultsLog, "RTL-SDR %s: result %llu: measuring time %u ms: blocks of %.1f ms: %llu taken, %llu settling "
                       "(%lld ms), %llu dropped while busy, %llu unused; %lld ms late",
           szSerial, static_cast<unsigned long long>(run.ullResults), ulSpanMs, r.dBlockMs,
           static_cast<unsigned long long>(r.ullTaken), static_cast<unsigned long long>(r.ullSettled),
           static_cast<long long>(std::llround(r.dCollectedMs)), static_cast<unsigned long long>(r.ullBusy),
           static_cast<unsigned long long>(r.ullUnused), static_cast<long long>(std::llround(r.dLateMs)));
}

void QSdrThread::Raw_Copy_Serial(char *pszSerial, size_t ulSize)
{
    StructRtlSdrDevice *d = m_pDevice;
    // The identity texts belong to the configuration lock.
    std::unique_lock<std::mutex> lock(d->CfgLock);
    const size_t ulCopy = qMin(ulSize, sizeof d->szUsbSerial);
    std::memcpy(pszSerial, d->szUsbSerial, ulCopy);
    pszSerial[ulCopy - 1] = 0;
}

// Buffers the record needed and dropped while both blocks were busy are data lost. The warning
// belongs to the opened receiver, not to a record (the recorder runs a continuous job as records
// of one result each): the first loss is told at once, later ones at most once a minute while
// they go on, each warning with what was lost since the one before, so that none stays untold
// for longer than a minute while the receiver is open; what is left is told when it closes.
int QSdrThread::Raw_Tell_Lost(bool bNow)
{
    StructRtlSdrDevice *d = m_pDevice;
    const uint64_t ullLost = d->ullBuffersBusy.load();
    if (ullLost <= m_ullLostTold)
        return -1;
    const int64_t llNowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch()).count();
    if (!bNow && m_llLostToldMs >= 0 && llNowMs - m_llLostToldMs < 60000)
        return int(60000 - (llNowMs - m_llLostToldMs));
    const uint64_t ullUs = d->ullBusyMicroseconds.load();
    char szSerial[sizeof d->szUsbSerial];
    Raw_Copy_Serial(szSerial, sizeof szSerial);
    qWarning("RTL-SDR %s: %llu sample buffers (%.1f ms of samples) lost since %s: the receiver thread did not keep "
             "up with the receiver",
             szSerial, static_cast<unsigned long long>(ullLost - m_ullLostTold),
             double(ullUs - qMin(ullUs, m_ullLostToldUs)) / 1000.0,
             m_llLostToldMs < 0 ? "the receiver was opened" : "the last warning");
    m_ullLostTold = ullLost;
    m_ullLostToldUs = ullUs;
    m_llLostToldMs = llNowMs;
    return -1;
}

void QSdrThread::Raw_Free_Record()
{
    StructRtlSdrDevice *d = m_pDevice;
    StructVelDriverRecordData &data = d->RecordData;
    if (data.ucBlockKind == 1) {
        if (d->pBinsMin) d->pBinsMin->Bins_Free();
        if (d->pBinsMax) d->pBinsMax->Bins_Free();
        if (d->pBinsAvg) d->pBinsAvg->Bins_Free();
        if (d->pSpectrum) {
            CMeasSpectrum::DeleteSpectrum(d->pSpectrum);
            d->pSpectrum = nullptr;
        }
        for (StructVelDriverTrace &trace : data.aTraces) {
            delete[] trace.pfValues;
            trace.pfValues = nullptr;
            trace.ulCount = trace.ulCapacity = 0;
        }
        data.ucBlockKind = 0;
    } else if (data.ucBlockKind == 2) {
        data.ucBlockKind = 0;
    }
}

void QSdrThread::Raw_Free_Buffers()
{
    StructRtlSdrDevice *d = m_pDevice;
    std::unique_lock<std::mutex> lock(d->FillLock);
    delete[] d->pucRawBuffer;
    delete[] d->aBlocks[0].pfSamples;
    delete[] d->aBlocks[1].pfSamples;
    d->pucRawBuffer = nullptr;
    d->aBlocks[0].pfSamples = d->aBlocks[1].pfSamples = nullptr;
    d->aBlocks[0].ulCount.store(0);
    d->aBlocks[1].ulCount.store(0);
    d->ulBufferCapacity = 0;
    d->ulBlockSamples = 0;
}

}  // namespace OndaroDriver
