#include <QDateTime>
#include <chrono>
#include <mutex>
#include <thread>

#include "qsdrhandling.h"

namespace OndaroDriver {

namespace {

const char *UsbErrorText(int iCode)
{
    switch (iCode) {
    case -1: return "USB Input/output error";
    case -2: return "Internal parameter error";
    case -3: return "Access denied error";
    case -4: return "No device error";
    case -5: return "Device lost error";
    case -6: return "Device bussy error";
    case -7: return "Operation timeout error";
    case -8: return "USB overflow error";
    case -9: return "USB pipe error";
    case -10: return "USB interrupted error";
    case -11: return "USB out of memory error";
    case -12: return "Operation error";
    case -99: return "USB error";
    default: return "Error while recording";
    }
}

void TestPause(const std::atomic<int> &iMs)
{
    const int i = iMs.load(std::memory_order_relaxed);
    if (i > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(i));
}

// Waits up to iTimeoutMs until bDone() holds, woken by the events of clEvents; true once it holds.
template <class Done>
bool WaitUntil(QWaitForMultipleObjects &clEvents, int iTimeoutMs, Done bDone)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(qMax(iTimeoutMs, 0));
    for (;;) {
        if (bDone())
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || clEvents.WaitForEvents(int(left.count())) < 0)
            return bDone();
    }
}

}  // namespace

StructDriverTestPauses &DriverTestPauses()
{
    static StructDriverTestPauses s_Pauses;
    return s_Pauses;
}

QSampleThread::QSampleThread() = default;

QSampleThread::~QSampleThread()
{
    StopThread();
}

bool QSampleThread::StartThread(StructRtlSdrDevice *pDevice)
{
    if (!StopThread())
        return false;
    m_pDevice.store(pDevice);
    m_iQuit = m_Set1.CreateEvent(false);
    m_iStartReading = m_Set1.CreateEvent(true);
    // Manual reset: once the thread has ended, every later stop sees it at once.
    m_iDone = m_Set2.CreateEvent(false);
    m_iReadingStarted = m_Set3.CreateEvent(true);
    m_iReadingEnded = m_Set3.CreateEvent(true);
    const auto valid = [](int i) { return i >= 0 && i < QWaitForMultipleObjects::MaxEvents; };
    if (valid(m_iQuit) && valid(m_iStartReading) && valid(m_iDone) && valid(m_iReadingStarted)
        && valid(m_iReadingEnded) && pDevice) {
        m_bLaunched = start();
        if (m_bLaunched)
            return true;
    }
    StopThread();
    return false;
}

bool QSampleThread::StopThread()
{
    if (m_bLaunched) {
        m_Set1.SetEvent(m_iQuit);
        if (IsReading()) {
            Raw_Cancel_Reading();
            Raw_Wait_Read_Ended(m_ullStarted.load(), 2000);
        }
        // The thread's last act is to set the done event: whatever it did is complete once the
        // event is seen, and nothing of it runs any more after Qt's own end of the thread.
        const bool bDone = m_Set2.WaitForEvents(5000) == m_iDone;
        wait(1000);
        if (!bDone || isRunning()) {
            // Never killed: a thread stopped at an arbitrary point could hold the library's locks.
            qWarning("RTL-SDR: sampling thread did not end in time; left running");
            return false;
        }
        m_bLaunched = false;
    }
    m_bReading.store(false);
    Raw_Clear_Events();
    m_pDevice.store(nullptr);
    return true;
}

void QSampleThread::Raw_Clear_Events()
{
    m_Set1.CloseAllEvents();
    m_Set2.CloseAllEvents();
    m_Set3.CloseAllEvents();
    m_iQuit = m_iStartReading = m_iDone = m_iReadingStarted = m_iReadingEnded = -1;
}

bool QSampleThread::IsReading()
{
    return isRunning() && m_bReading.load();
}

uint64_t QSampleThread::Raw_Start_Reading(bool &bStarted)
{
    bStarted = false;
    if (m_iStartReading < 0)
        return 0;
    const uint64_t ullRead = m_ullAsked.load() + 1;
    m_Set3.ResetEvent(m_iReadingStarted);
    m_Set3.ResetEvent(m_iReadingEnded);
    m_ullAsked.store(ullRead);
    m_Set1.SetEvent(m_iStartReading);
    // The events only wake this wait; whether this read started is told by its number (a read
    // that started and already ended counts as started).
    bStarted = WaitUntil(m_Set3, 1000, [&] { return m_ullStarted.load() >= ullRead || m_ullEnded.load() >= ullRead; });
    return ullRead;
}

void QSampleThread::Raw_Cancel_Reading()
{
    StructRtlSdrDevice *pDevice = m_pDevice.load();
    // First the mark, then the library's cancel: a read between "reading started" and the
    // library's own start would get -2 from the cancel and go on; it sees the mark instead,
    // before it enters the library or at its first buffer.
    m_ullCancelled.store(m_ullAsked.load());
    if (m_iReadingStarted >= 0) {
        m_Set3.ResetEvent(m_iReadingStarted);
        m_Set3.ResetEvent(m_iReadingEnded);
    }
    if (pDevice && pDevice->pRtlDev)
        RtlSdr().cancel_async(pDevice->pRtlDev);
}

bool QSampleThread::Raw_Wait_Read_Ended(uint64_t ullRead, int iTimeoutMs)
{
    return WaitUntil(m_Set3, iTimeoutMs, [&] { return m_ullEnded.load() >= ullRead; });
}

void QSampleThread::run()
{
    for (;;) {
        const int i = m_Set1.WaitForEvents(-1);
        if (i < 0 || i == m_iQuit)
            break;
        if (i == m_iStartReading) {
            // One read per request: a start event whose read was already served is stale.
            const uint64_t ullRead = m_ullAsked.load();
            if (ullRead <= m_ullEnded.load())
                continue;
            if (StructRtlSdrDevice *pDevice = m_pDevice.load())
                Raw_Reading_Run(pDevice, ullRead);
        }
    }
    m_Set2.SetEvent(m_iDone);
}

void QSampleThread::Raw_Reading_Run(StructRtlSdrDevice *pDevice, uint64_t ullRead)
{
    m_bReading.store(true);
    m_ullStarted.store(ullRead);
    m_Set3.SetEvent(m_iReadingStarted);
    TestPause(DriverTestPauses().iBeforeReadMs);
    if (Raw_Cancel_Asked()) {
        // Stopped before it began: ends as a cancelled read does.
        pDevice->lStatusCode.store(0);
    } else if (pDevice->pRtlDev) {
        const int r = RtlSdr().read_async(pDevice->pRtlDev, &QSampleThread::CallBack_Sample_Data,
                                          pDevice, 0, pDevice->ulBlockSamples * 2);
        if (r == 0) {
            pDevice->lStatusCode.store(0);
        } else {
            pDevice->pszStatusText.store(UsbErrorText(r));
            uint32_t ulIndex = 0xFFFFFFFFu;
            if (RtlSdr().get_device_index(pDevice->ulUsbAddress, &ulIndex) != 0 || ulIndex == 0xFFFFFFFFu) {
                pDevice->pszStatusText.store("RTL-SDR: Lost device");
                pDevice->ucLost.store(1);
                pDevice->lStatusCode.store(DriverResult_UnknownDriverHandle);
            } else {
                pDevice->lStatusCode.store(DriverResult_RecordFailed);
            }
        }
    } else {
        pDevice->pszStatusText.store("RTL-SDR: Lost device");
        pDevice->ucLost.store(1);
        pDevice->lStatusCode.store(DriverResult_UnknownDriverHandle);
    }
    m_bReading.store(false);
    // Kept with the read: the receiver thread's start-up clears the device's code after a read
    // that failed at once, before it handles that read's end.
    m_lEndedResult.store(pDevice->lStatusCode.load());
    m_pszEndedText.store(pDevice->pszStatusText.load());
    TestPause(DriverTestPauses().iAfterReadMs);
    m_ullEnded.store(ullRead);
    m_Set3.SetEvent(m_iReadingEnded);
    if (pDevice->pSdrThread && pDevice->pSdrThread->isRunning())
        pDevice->pSdrThread->SignalSamplingEnded();
}

// Removes the DC offset of one buffer of unsigned 8-bit I/Q pairs: the offset is the mean of
// the pairs whose two bytes are both above 0.
static void Raw_Convert_Samples(const unsigned char *pucIn, uint32_t ulPairs, float *pfOut)
{
    double dSumI = 0.0, dSumQ = 0.0;
    uint32_t ulCount = 0;
    for (uint32_t n = 0; n < ulPairs; ++n) {
        const unsigned char i = pucIn[2 * n], q = pucIn[2 * n + 1];
        if (i > 0 && q > 0) {
            dSumI += i;
            dSumQ += q;
            ++ulCount;
        }
    }
    const double dOffI = ulCount ? dSumI / ulCount : 0.0;
    const double dOffQ = ulCount ? dSumQ / ulCount : 0.0;
    for (uint32_t n = 0; n < ulPairs; ++n) {
        pfOut[2 * n] = float(double(pucIn[2 * n]) - dOffI);
        pfOut[2 * n + 1] = float(double(pucIn[2 * n + 1]) - dOffQ);
    }
}

void ConvertUnsignedSamples(const unsigned char *pucIn, uint32_t ulPairs, float *pfOut)
{
    Raw_Convert_Samples(pucIn, ulPairs, pfOut);
}

StructSampleBlock *Raw_Take_Block(StructRtlSdrDevice *pDevice, uint64_t ullMicroseconds)
{
    const StructRtlSdrRun &run = pDevice->Run;
    StructSampleBlock *apBlocks[2] = {&pDevice->aBlocks[0], &pDevice->aBlocks[1]};
    if (run.ulRunKind == 2 && run.ullSteps > 1) {
        for (StructSampleBlock *p : apBlocks)
            if (p->ulCount.load(std::memory_order_acquire) != 0 && p->ullStepIndex == run.ullStepIndex)
                return nullptr;
    }
    pDevice->ucBlockToggle ^= 1;
    StructSampleBlock *pBlock = apBlocks[pDevice->ucBlockToggle];
    if (pBlock->ulCount.load(std::memory_order_acquire) != 0) {
        pDevice->ucBlockToggle ^= 1;
        pBlock = apBlocks[pDevice->ucBlockToggle];
    }
    if (pBlock->ulCount.load(std::memory_order_acquire) != 0) {
        // Both blocks still wait for the receiver thread: these samples are lost.
        pDevice->ullBusyMicroseconds.fetch_add(ullMicroseconds);
        pDevice->ullBuffersBusy.fetch_add(1);
        return nullptr;
    }
    return pBlock;
}

void QSampleThread::CallBack_Sample_Data(unsigned char *pucBuffer, uint32_t ulLength, void *pContext)
{
    StructRtlSdrDevice *pDevice = static_cast<StructRtlSdrDevice *>(pContext);
    // A cancel that came before the library ran this read was refused by it: repeated here,
    // where the library takes it.
    QSampleThread *pSampler = pDevice->pSampleThread;
    if (pSampler && pSampler->Raw_Cancel_Asked()) {
        if (pDevice->pRtlDev)
            RtlSdr().cancel_async(pDevice->pRtlDev);
        return;
    }
    // Every buffer is counted, whatever becomes of it: a result tells the buffers its time
    // spans (ResultBuffersOf).
    const uint64_t ullBufferNr = pDevice->ullBuffersDelivered.fetch_add(1) + 1;
    // The receiver thread holds this lock only while it retunes or rebuilds the buffers:
    // a buffer arriving then is dropped rather than waited for.
    if (!pDevice->FillLock.try_lock())
        return;
    const uint8_t ucState = pDevice->ucState.load();
    if (ucState == SdrState_Settling) {
        const uint32_t ulSettle = pDevice->Run.ulSettleCount ? pDevice->Run.ulSettleCount : pDevice->ulSettleCount.load();
        pDevice->ullBuffersSettled.fetch_add(1);
        if (++pDevice->ulSettleCounter >= ulSettle)
            pDevice->ucState.store(SdrState_Running);
        pDevice->FillLock.unlock();
        return;
    }
    if (ucState != SdrState_Running) {
        pDevice->FillLock.unlock();
        return;
    }
    const uint64_t ullRate = pDevice->ullRateSet;
    const uint64_t ullMicroseconds =
        ullRate && ullRate != UnknownU64 ? uint64_t(ulLength / 2) * 1000000u / ullRate : 0;
    StructSampleBlock *pBlock = Raw_Take_Block(pDevice, ullMicroseconds);
    if (pBlock && pBlock->pfSamples) {
        StructSampleBlock &block = *pBlock;
        const uint32_t ulPairs = qMin(ulLength / 2, pDevice->ulBufferCapacity);
        block.ullSampleRate = pDevice->ullRateSet;
        block.lGainIndex = pDevice->lGainIndexSet;
        block.llTimeMs = QDateTime::currentMSecsSinceEpoch();
        block.ullBufferNr = ullBufferNr;
        block.ullSettledBefore = pDevice->ullBuffersSettled.load();
        block.ullBusyBefore = pDevice->ullBuffersBusy.load();
        if (pDevice->Run.ulRunKind == 1) {
            block.ullStepIndex = block.ullStepStartHz = block.ullStepStopHz = 0;
            for (uint32_t n = 0; n < 2 * ulPairs; ++n)
                block.pfSamples[n] = float(int(pucBuffer[n]) - 128);
        } else {
            block.ullStepIndex = pDevice->Run.ullStepIndex;
            block.ullStepStartHz = pDevice->Run.ullStepStartHz;
            block.ullStepStopHz = pDevice->Run.ullStepStopHz;
            Raw_Convert_Samples(pucBuffer, ulPairs, block.pfSamples);
        }
        if (ulPairs)
            block.ulCount.store(ulPairs, std::memory_order_release);
    }
    QSdrThread *pThread = pDevice->pSdrThread;
    pDevice->FillLock.unlock();
    if (pThread)
        pThread->SignalData();
}

}  // namespace OndaroDriver
