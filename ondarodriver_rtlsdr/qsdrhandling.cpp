/*
 * Runs the driver's device search thread and the per-device record control for RTL-SDR receivers,
 * plus the timing arithmetic the receiver side uses. A search pass, asked for by Search and run on
 * the thread, enumerates the library's devices into a doubly linked list of records guarded by
 * m_DeviceLock. It fills each record's device description from the ini settings and the
 * calibration table, then hands the chained descriptions to the host callback. StartRecord either
 * queues a configuration for a running receiver thread or builds fresh sample and receiver
 * threads; StopRecord, purges and thread stops tear records down through Raw_Stop_Device.
 * Driver_Attach must run before Driver_Init, which starts the search thread.
 */
#include "qsdrhandling.h"

#include <QCoreApplication>
#include <QSettings>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "measspectrum.h"

namespace OndaroDriver {

namespace {

// Created by Driver_Attach and deleted by Driver_Detach; Driver_Init refuses to run while it is
// null.
QSdrHandling *g_pHandling = nullptr;
// Result of the last library bind, -1 until Driver_Attach runs; Driver_Init logs it when the
// library is not bound.
int g_iBindResult = -1;

// Copies at most ulSize - 1 characters and zero-fills the rest of the buffer, so the output is
// always terminated: size 8 with "RtlSdrDevice" keeps "RtlSdrD" and one zero.
void CopyText(char *pszOut, size_t ulSize, const char *pszIn)
{
    size_t n = strnlen(pszIn, ulSize - 1);
    std::memcpy(pszOut, pszIn, n);
    std::memset(pszOut + n, 0, ulSize - n);
}

// The driver settings file of the host program's folder.
struct StructUserEntry {
    uint16_t usOption;
    float fBandwidth;
    float fSampleRate;
    // Resolutions in order; the list ends at the first 0, and values after it are not read.
    float afResolution[16];
};

// Defaults used when the ini file is missing or unreadable: auto scan, 100 ms iterations and 10
// switch units.
struct StructDriverSettings {
    bool bSlowScan = false;
    uint32_t ulIterationMs = 100;
    uint32_t ulSwitchUnits = 10;
    int iUserEntries = 0;
    // Up to two user FFT entries; only the first iUserEntries of them are valid.
    StructUserEntry aUser[2] = {};
};

StructDriverSettings ReadDriverSettings()
{
    StructDriverSettings s;
    QSettings ini(QSdrHandling::HostFolder() + QStringLiteral("OndaroDriver_RtlSdr.ini"), QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    // When the file can't be read, every key takes its default and no user entry is loaded.
    bool bReadable = ini.status() == QSettings::NoError;
    ini.beginGroup(QStringLiteral("FFT"));
    const auto text = [&](const QString &key, const QString &def) {
        return bReadable ? ini.value(key, def).toString() : def;
    };
    s.bSlowScan = text(QStringLiteral("ScanType"), QStringLiteral("auto")).compare(QStringLiteral("slow"), Qt::CaseInsensitive) == 0;
    bool ok = false;
    // Only the low byte of the number counts: 300 gives 44, which passes, while 256 gives 0 and
    // falls back to 100 like any value below 10.
    uint32_t ulIter = text(QStringLiteral("IterationTime"), QStringLiteral("100")).toUInt(&ok) & 0xFF;
    if (!ok || ulIter < 10)
        ulIter = 100;
    s.ulIterationMs = ulIter;
    ok = false;
    const uint32_t ulSwitch = text(QStringLiteral("SwitchTime"), QStringLiteral("100")).toUInt(&ok);
    // A switch time that is not a number or is under 10 ms is derived from the scan type and the
    // iteration time.
    s.ulSwitchUnits = SwitchUnitsOf(ok, ulSwitch, s.bSlowScan, ulIter);
    if (bReadable) {
        // User_1 is read only after User_0 was valid: the first invalid group ends the loop, so
        // the entries stay contiguous from index 0.
        for (int u = 0; u < 2; ++u) {
            ini.beginGroup(QStringLiteral("User_%1").arg(u));
            StructUserEntry e = {};
            bool bValid = true;
            // 65535, also the default for a missing key, marks the group as absent.
            const uint32_t ulOption = ini.value(QStringLiteral("Option"), 65535u).toUInt(&ok);
            if (!ok || ulOption == 65535u)
                bValid = false;
            e.usOption = uint16_t(ulOption);
            e.fBandwidth = ini.value(QStringLiteral("Bandwidth"), -1.0f).toFloat(&ok);
            if (!ok || !(e.fBandwidth > 0.0f))
                bValid = false;
            e.fSampleRate = ini.value(QStringLiteral("SampleRate"), -1.0f).toFloat(&ok);
            // The sample rate must be at least the bandwidth.
            if (!ok || !(e.fSampleRate > 0.0f) || e.fSampleRate < e.fBandwidth)
                bValid = false;
            // A missing, negative or NaN resolution makes the whole entry invalid; a 0 ends the
            // list early and is kept as its terminator.
            for (int r = 0; r < 16 && bValid; ++r) {
                const float f = ini.value(QStringLiteral("Resolution_%1").arg(r), -1.0f).toFloat(&ok);
                if (!ok || f < 0.0f || std::isnan(f)) {
                    bValid = false;
                    break;
                }
                e.afResolution[r] = f;
                if (f == 0.0f)
                    break;
            }
            ini.endGroup();
            if (!bValid)
                break;
            s.aUser[s.iUserEntries++] = e;
        }
    }
    return s;
}

}  // namespace

// Returns the switch time in 10 ms units. A number of at least 10 ms is used in whole units, so
// 250 gives 25, held at MaxSwitchUnits; only the low 16 bits of the value count. Otherwise slow
// scans take 22 units and other scans the iteration time, so 100 ms gives 10.
uint32_t SwitchUnitsOf(bool bNumber, uint32_t ulValue, bool bSlowScan, uint32_t ulIterationMs)
{
    const uint32_t ulMs = ulValue & 0xFFFF;
    if (bNumber && ulMs >= 10)
        return qMin(ulMs / 10, MaxSwitchUnits);
    return bSlowScan ? 22 : qMin(ulIterationMs / 10, MaxSwitchUnits);
}

// Slow scans keep a settle count of 0 and publish the held switch units unchanged; other scans
// settle for a whole number of iteration buffers and publish the time those buffers take.
StructSwitchTiming SwitchTimingOf(bool bSlowScan, uint32_t ulIterationMs, uint32_t ulSwitchUnits)
{
    StructSwitchTiming t = {0, 0};
    uint32_t ulSwitch = qMin(ulSwitchUnits, MaxSwitchUnits);
    const uint32_t ulIter = qMax<uint32_t>(ulIterationMs, 1);
    if (!bSlowScan) {
        // Whole buffers of the iteration time, never more than the switch time: the published
        // time (settle count x iteration time) stays within a byte of 10 ms units.
        t.ulSettleCount = ulIter > ulSwitch * 10 ? 1 : (ulSwitch * 10) / ulIter;
        ulSwitch = qMin(t.ulSettleCount * ulIter / 10, MaxSwitchUnits);
    }
    t.ucSwitchTime = uint8_t(ulSwitch);
    return t;
}

// Estimates a sweep's time in ms: each step's time rounded up to whole iterations, plus, for more
// than one step, the switch time once per block of every step. Example: 4 steps of 250 ms at 100
// ms iterations give t = 300 and 3 blocks; with 20 switch units the budget is 4 x 300 + 4 x 3 x
// 200 = 3600 ms.
uint32_t SweepBudgetMsOf(uint64_t ullSteps, uint32_t ulStepTimeMs, uint32_t ulIterationMs, uint8_t ucSwitchTime)
{
    static constexpr uint64_t ullMax = 0xFFFFFFFFull;
    // Products held at ullMax: both factors held first keep the product within 64 bits, and
    // a factor of at least 1 held at ullMax gives a product of at least ullMax.
    const auto held = [](uint64_t a, uint64_t b) { return qMin(qMin(a, ullMax) * qMin(b, ullMax), ullMax); };
    const uint64_t ullIter = qMax<uint32_t>(ulIterationMs, 1);
    // Step time rounded up to whole iteration times; the iteration is at least 1 so the division
    // is defined.
    const uint64_t t = (uint64_t(ulStepTimeMs) + ullIter - 1) / ullIter * ullIter;
    const uint64_t ullBlocks = qMax<uint64_t>(t / ullIter, 1);
    const uint64_t ullSteps1 = qMax<uint64_t>(ullSteps, 1);
    uint64_t ullBudget = held(ullSteps1, t);
    if (ullSteps1 > 1)
        ullBudget += held(held(ullSteps1, ullBlocks), uint64_t(ucSwitchTime) * 10);
    // The sum of the two held products can still pass 32 bits, so the result is held at
    // 0xFFFFFFFF.
    return uint32_t(qMin(ullBudget, ullMax));
}

// Chooses a sample block of about one iteration time, in whole units of the larger of FFT size and
// packet, and derives the real iteration time and the settle count in blocks from that block.
StructBlockTiming BlockTimingOf(uint64_t ullSampleRate, uint32_t ulFftSize, uint32_t ulIterationMs, uint8_t ucSwitchTime)
{
    StructBlockTiming t = {0, 0, 1};
    const uint64_t ullRate = qMax<uint64_t>(ullSampleRate, 1);
    const uint32_t ulIter = qBound<uint32_t>(1, ulIterationMs, 1000);
    // FFT sizes and the packet are powers of two: the larger of them is a whole number of both.
    const uint64_t ullUnit = qMax<uint64_t>(qMax<uint32_t>(ulFftSize, 1), PacketSamples);
    // Integer division of 1000 by the iteration: 100 ms gives rate / 10, but 300 ms gives rate / 3
    // and 400 ms rate / 2, so iteration times that don't divide 1000 give longer blocks.
    uint64_t ullSamples = ullRate / (1000 / ulIter);
    ullSamples = qMax<uint64_t>((ullSamples + ullUnit - 1) / ullUnit, 1) * ullUnit;
    // The spectrum calculator averages at most MaxBlockFrames FFT frames: a longer block (small
    // FFT sizes at high rates and long iteration times) is cut there, in whole units, and the
    // iteration time below is then that of the shorter block.
    const uint64_t ullMostFrames = uint64_t(MaxBlockFrames) * qMax<uint32_t>(ulFftSize, 1);
    ullSamples = qMin<uint64_t>(ullSamples, qMax<uint64_t>(ullMostFrames / ullUnit, 1) * ullUnit);
    // Held at whole units within 32 bits (far beyond any legal sample rate).
    ullSamples = qMin<uint64_t>(ullSamples, 0xFFFFFFFFull / ullUnit * ullUnit);
    t.ulSamples = uint32_t(ullSamples);
    // Block length in ms, rounded to the nearest and at least 1: 240000 samples at 2400000 Hz give
    // 100.
    t.ulIterationMs = uint32_t(qMax<uint64_t>((ullSamples * 1000 + ullRate / 2) / ullRate, 1));
    const double dBlockMs = double(ullSamples) * 1000.0 / double(ullRate);
    // Switch time over block length, rounded and at least 1: 20 units (200 ms) with 100 ms blocks
    // give 2 blocks.
    t.ulSettleCount = uint32_t(qMax(std::lround(10.0 * ucSwitchTime / dBlockMs), 1L));
    return t;
}

// Tells whether ullSamples spread over ullSteps steps reach the asked step time; a step time of 0
// is always reached, and a product too large for 128 bits never is.
bool CollectionTimeReached(uint64_t ullSamples, uint64_t ullSteps, uint32_t ulStepTimeMs, uint64_t ullSampleRate)
{
    if (ulStepTimeMs == 0)
        return true;
    // samples x 1000 / (steps x rate), to the nearest ms, at least the time asked:
    // samples x 2000 >= steps x rate x (2 x time - 1), in 128 bits. A product beyond them is
    // more than any count of samples reaches.
    using u128 = unsigned __int128;
    const u128 taken = u128(ullSamples) * 2000u;
    u128 asked = 0;
    if (__builtin_mul_overflow(u128(qMax<uint64_t>(ullSteps, 1)), u128(qMax<uint64_t>(ullSampleRate, 1)), &asked)
        || __builtin_mul_overflow(asked, u128(2 * uint64_t(ulStepTimeMs) - 1), &asked))
        return false;
    // Example: 1 step at 2400000 Hz and 100 ms asks 2400000 x 199 = 477600000, reached from 238800
    // samples, that is 99.5 ms.
    return taken >= asked;
}

// Counts the blocks one step needs to reach its step time under the same rounding as
// CollectionTimeReached; a step time of 0 needs one block.
uint64_t BlocksPerStepOf(uint64_t ullSampleRate, uint32_t ulSamples, uint32_t ulStepTimeMs)
{
    if (ulStepTimeMs == 0)
        return 1;
    // The fewest blocks n with n x samples x 2000 >= rate x (2 x time - 1).
    using u128 = unsigned __int128;
    const u128 asked = u128(qMax<uint64_t>(ullSampleRate, 1)) * (2 * uint64_t(ulStepTimeMs) - 1);
    const u128 block = u128(qMax<uint32_t>(ulSamples, 1)) * 2000u;
    // Example: 2400000 Hz, 240000-sample blocks and 250 ms ask 2400000 x 499 = 1197600000 over
    // 480000000 per block, rounded up to 3 blocks; 2 blocks would give only 200 ms.
    const u128 n = (asked + block - 1) / block;
    return uint64_t(qMax<u128>(qMin<u128>(n, ~uint64_t(0)), 1));
}

// Splits the buffers delivered during a result into settled, busy (dropped while both blocks were
// full), taken after the first block and unused, and derives the collected and late times in ms
// from them.
StructResultBuffers ResultBuffersOf(uint32_t ulSpanMs, uint32_t ulIterationMs, uint32_t ulBlockSamples,
                                    uint64_t ullSampleRate, uint64_t ullBuffers, uint64_t ullTaken,
                                    uint64_t ullSettled, uint64_t ullBusy)
{
    StructResultBuffers r = {};
    r.ullTaken = qMax<uint64_t>(ullTaken, 1);
    // Counted apart by the sampling side, each of them at most what was delivered.
    r.ullSettled = qMin(ullSettled, ullBuffers);
    r.ullBusy = qMin(ullBusy, ullBuffers - r.ullSettled);
    // Taken blocks after the first, limited to what the delivered buffers leave. Example: 10
    // delivered, 4 taken, 2 settled and 1 busy give 3 after the first and 10 - 2 - 1 - 3 = 4
    // unused.
    const uint64_t ullAfterFirst = qMin(r.ullTaken - 1, ullBuffers - r.ullSettled - r.ullBusy);
    r.ullUnused = ullBuffers - r.ullSettled - r.ullBusy - ullAfterFirst;
    r.dBlockMs = double(ulBlockSamples) * 1000.0 / double(qMax<uint64_t>(ullSampleRate, 1));
    // The span counts the first block as one iteration time (its start is not seen).
    r.dCollectedMs = double(ulIterationMs) + double(ullAfterFirst + r.ullSettled) * r.dBlockMs;
    // With 100 ms blocks and a 100 ms iteration, the example collects 100 + (3 + 2) x 100 = 600
    // ms, and the late time is the span less 600 and less (1 + 4) x 100.
    r.dLateMs = double(ulSpanMs) - r.dCollectedMs - double(r.ullBusy + r.ullUnused) * r.dBlockMs;
    return r;
}

// Returns nullptr when allocation fails; a new record starts with status -1, an empty text, and
// its tuned frequency, rate and gain index marked unknown.
StructRtlSdrDevice *NewDeviceRecord()
{
    StructRtlSdrDevice *d = new (std::nothrow) StructRtlSdrDevice();
    if (!d)
        return nullptr;
    d->lStatusCode.store(-1);
    d->pszStatusText.store("");
    d->ullTunedHz = UnknownU64;
    d->ullRateSet = UnknownU64;
    d->lGainIndexSet = GainIndexUnknown;
    return d;
}

void FreeDeviceRecord(StructRtlSdrDevice *pDevice)
{
    delete pDevice;
}

// Application folder with a trailing slash, or an empty string without a QCoreApplication, in
// which case the settings and calibration files are looked up relative to the working directory.
QString QSdrHandling::HostFolder()
{
    QString sPath = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (!sPath.isEmpty())
        sPath += QLatin1Char('/');
    return sPath;
}

// Loads the calibration table once, from the host folder, and logs its load result, where 0 counts
// as success; m_Search is zeroed so no search callback exists before Search copies one in.
QSdrHandling::QSdrHandling()
{
    std::memset(&m_Search, 0, sizeof(m_Search));
    m_pCalTable = new CSdrCalTable;
    const QString sPath = HostFolder() + QStringLiteral("OndaroDriver_RtlSdr.ad");
    const uint8_t ucResult = m_pCalTable->loadData(sPath);
    qInfo("%s", qPrintable(QStringLiteral("loadData (Abgleichtabelle) ('%1'): %2").arg(sPath).arg(ucResult)));
    qInfo("%s", ucResult == 0 ? "[OK]" : "[Failed]");
}

QSdrHandling::~QSdrHandling()
{
    StopThread();
    delete m_pCalTable;
}

// Any earlier thread is stopped first; the thread starts only when all five events were created,
// and otherwise everything is torn down again.
bool QSdrHandling::StartThread()
{
    StopThread();
    m_iQuit = m_SetA.CreateEvent(false);
    m_iSearch = m_SetA.CreateEvent(true);
    m_iSearchStop = m_SetA.CreateEvent(true);
    m_iPurge = m_SetA.CreateEvent(true);
    m_iDone = m_SetB.CreateEvent(false);
    const auto valid = [](int i) { return i >= 0 && i < QWaitForMultipleObjects::MaxEvents; };
    if (valid(m_iQuit) && valid(m_iSearch) && valid(m_iSearchStop) && valid(m_iPurge) && valid(m_iDone)) {
        m_bLaunched = start();
        if (m_bLaunched)
            return true;
    }
    StopThread();
    return false;
}

// Stops a running search, asks the thread to quit and waits up to 5 s for its done event and 1 s
// more for Qt's end of the thread. If it hasn't ended, returns without closing events or freeing
// records. Otherwise the device list is taken under the lock and its records are stopped and freed
// outside it.
void QSdrHandling::StopThread()
{
    if (m_bLaunched) {
        if (IsSearching()) {
            m_bSearchStop.store(true);
            m_SetA.SetEvent(m_iSearchStop);
        }
        m_SetA.SetEvent(m_iQuit);
        // The thread's last act is to set the done event (manual reset): whatever it did is
        // complete once the event is seen.
        const bool bDone = m_SetB.WaitForEvents(5000) == m_iDone;
        wait(1000);
        if (!bDone || isRunning()) {
            qWarning("RTL-SDR: search thread did not end in time; left running");
            return;  // abandoned: its device records stay as they are
        }
        m_bLaunched = false;
    }
    m_bSearching.store(false);
    m_SetA.CloseAllEvents();
    m_SetB.CloseAllEvents();
    m_iPurge = -1;
    m_iQuit = m_iSearch = m_iSearchStop = m_iDone = -1;
    StructRtlSdrDevice *pList;
    {
        std::unique_lock<std::mutex> lock(m_DeviceLock);
        pList = m_pFirstDevice;
        m_pFirstDevice = nullptr;
        m_ulDeviceCounter = 0;
    }
    Raw_Free_Unlinked(pList);
}

bool QSdrHandling::IsSearching()
{
    return isRunning() && m_bSearching.load();
}

void QSdrHandling::SignalPurge()
{
    // Read once into i so that the test and the use see one value; before StartThread or after
    // StopThread it is -1 and nothing is signalled.
    const int i = m_iPurge.load();
    if (i >= 0)
        m_SetA.SetEvent(uint(i));
}

// Waits for the quit, search or purge event; a wait error ends the thread too. Setting the done
// event is its last act, which StopThread waits for.
void QSdrHandling::run()
{
    for (;;) {
        const int i = m_SetA.WaitForEvents(-1);
        if (i < 0 || i == m_iQuit)
            break;
        if (i == m_iSearch) {
            bool bIdle = false;
            // The flag is claimed only when idle, and IsSearching reports true while the pass
            // runs.
            if (m_bSearching.compare_exchange_strong(bIdle, true)) {
                Raw_Search_Devices();
                m_bSearching.store(false);
            }
        } else if (i == m_iPurge) {
            Raw_Purge();
        }
    }
    m_SetB.SetEvent(m_iDone);
}

// Asks the thread for a search pass, starting the thread if needed; a call during a running pass
// returns Ok and starts nothing. A null pSearch clears the stored search, so the pass ends without
// a callback.
int32_t QSdrHandling::Search(const StructVelDriverSearch *pSearch)
{
    if (!RtlSdrBound())
        return DriverResult_GeneralError;
    if (IsSearching())
        return DriverResult_Ok;
    if (!isRunning())
        StartThread();
    {
        std::unique_lock<std::mutex> lock(m_SearchLock);
        if (pSearch) {
            std::memcpy(&m_Search, pSearch, 144);
            m_Search.fnSearchResult = pSearch->fnSearchResult;
        } else {
            std::memset(&m_Search, 0, sizeof(m_Search));
        }
    }
    if (m_iSearch >= 0) {
        // Both events are reset and the stop flag cleared before the search event is set, so a
        // stop left over from an earlier pass can't end this one.
        m_SetA.ResetEvent(m_iSearch);
        m_SetA.ResetEvent(m_iSearchStop);
        m_bSearchStop.store(false);
        m_SetA.SetEvent(m_iSearch);
    }
    return DriverResult_Ok;
}

// Only a running pass is flagged; a stop asked while idle is dropped and still returns Ok.
int32_t QSdrHandling::SearchStop()
{
    if (IsSearching()) {
        m_bSearchStop.store(true);
        m_SetA.SetEvent(m_iSearchStop);
    }
    return DriverResult_Ok;
}

// Caller holds m_DeviceLock. Both links are cleared so the record can be chained into a free list
// through pNextDevice.
void QSdrHandling::Raw_Unlink(StructRtlSdrDevice *d)
{
    if (d->pPrevDevice)
        d->pPrevDevice->pNextDevice = d->pNextDevice;
    else
        m_pFirstDevice = d->pNextDevice;
    if (d->pNextDevice)
        d->pNextDevice->pPrevDevice = d->pPrevDevice;
    d->pPrevDevice = d->pNextDevice = nullptr;
}

// Stops and frees records already taken off the list (linked through pNextDevice).
void QSdrHandling::Raw_Free_Unlinked(StructRtlSdrDevice *pList)
{
    while (pList) {
        StructRtlSdrDevice *pNext = pList->pNextDevice;
        // Forced stop; a record whose threads won't end is kept allocated and only logged.
        if (Raw_Stop_Device(pList, true))
            FreeDeviceRecord(pList);
        else
            qWarning("RTL-SDR: device %u kept, its threads are still running", pList->ulDeviceId);
        pList = pNext;
    }
}

// Lost records are taken off the list under the lock and stopped outside it, as in
// Raw_Search_Devices.
void QSdrHandling::Raw_Purge()
{
    StructRtlSdrDevice *pFree = nullptr;
    {
        std::unique_lock<std::mutex> lock(m_DeviceLock);
        StructRtlSdrDevice *d = m_pFirstDevice;
        while (d) {
            StructRtlSdrDevice *pNext = d->pNextDevice;
            if (d->ucLost.load()) {
                Raw_Unlink(d);
                d->pNextDevice = pFree;
                pFree = d;
            }
            d = pNext;
        }
    }
    Raw_Free_Unlinked(pFree);
}

// Returns false for an abandoned record, and marks a record abandoned when one of its threads
// doesn't stop, so later calls leave it alone. Without bForce, a record with no running receiver
// thread is only set idle; otherwise the sample thread, the receiver thread and the library device
// are freed and configurations, handles and status reset.
bool QSdrHandling::Raw_Stop_Device(StructRtlSdrDevice *d, bool bForce)
{
    if (d->bAbandoned)
        return false;
    if (!d->pSdrThread) {
        d->ucState.store(SdrState_Idle);
        if (!bForce)
            return true;
    } else if (d->pSdrThread->isRunning()) {
        {
            std::unique_lock<std::mutex> lock(d->CfgLock);
            // The receiver thread moves a pending record to active under this lock, so clearing
            // the pending handle here leaves it nothing to move.
            d->ulPendingHandle.store(0);
        }
        d->ucState.store(SdrState_Idle);
        if (!d->pSdrThread->StopThread()) {
            d->bAbandoned = true;
            return false;
        }
    } else if (!bForce) {
        return true;
    }
    // The sample thread must have ended before the device is closed, since its read uses the
    // library device; a sample thread that won't stop leaves the record, device included, in
    // place.
    if (d->pSampleThread) {
        if (!d->pSampleThread->StopThread()) {
            d->bAbandoned = true;
            return false;
        }
        delete d->pSampleThread;
        d->pSampleThread = nullptr;
    }
    delete d->pSdrThread;
    d->pSdrThread = nullptr;
    if (d->pRtlDev) {
        RtlSdr().close(d->pRtlDev);
        d->pRtlDev = nullptr;
    }
    {
        std::unique_lock<std::mutex> lock(d->CfgLock);
        std::memset(&d->RecordCfgActive, 0, sizeof(d->RecordCfgActive));
        std::memset(&d->RecordCfgPending, 0, sizeof(d->RecordCfgPending));
        d->ulActiveHandle.store(0);
        d->ulPendingHandle.store(0);
    }
    d->pszStatusText.store("");
    d->lStatusCode.store(-1);
    d->ucState.store(SdrState_Idle);
    return true;
}

// Reads the USB strings, tuner type and gain list; a device not yet open is opened by index just
// for this and closed again. Returns false when the device can't be found or opened or its strings
// can't be read.
bool QSdrHandling::Raw_Identify_Device(StructRtlSdrDevice *d)
{
    const StructRtlSdrApi &api = RtlSdr();
    rtlsdr_dev_t *pDev = d->pRtlDev;
    bool bOpenedHere = false;
    if (!pDev) {
        uint32_t ulIndex = 0xFFFFFFFFu;
        if (api.get_device_index(d->ulUsbAddress, &ulIndex) != 0 || ulIndex == 0xFFFFFFFFu)
            return false;
        if (api.open(&pDev, ulIndex) != 0 || !pDev)
            return false;
        bOpenedHere = true;
    }
    char szMan[256] = {}, szProd[256] = {}, szSerial[256] = {};
    bool bOk = api.get_usb_strings(pDev, szMan, szProd, szSerial) == 0;
    if (bOk) {
        szMan[255] = szProd[255] = szSerial[255] = 0;
        const int iTuner = api.get_tuner_type(pDev);
        int aiGains[256] = {};
        // The first call with a null list returns the count; the list is filled only when that
        // count fits the 256-entry buffer.
        const int iCount = api.get_tuner_gains(pDev, nullptr);
        int iGains = 0;
        if (iCount > 0 && iCount <= 256)
            iGains = api.get_tuner_gains(pDev, aiGains);
        const uint8_t ucGainCount = iGains > 0 ? uint8_t(qMin(iGains & 0xFF ? iGains & 0xFF : 0, int(MaxGains))) : 0;
        std::unique_lock<std::mutex> lock(d->CfgLock);
        CopyText(d->szManufacturer, sizeof(d->szManufacturer), szMan);
        CopyText(d->szProduct, sizeof(d->szProduct), szProd);
        CopyText(d->szUsbSerial, sizeof(d->szUsbSerial), szSerial);
        d->ulTunerType = uint32_t(iTuner);
        // Without gains the record keeps whatever gain list it already had.
        if (ucGainCount > 0) {
            d->ucGainCount = ucGainCount;
            for (int g = 0; g < ucGainCount; ++g)
                d->alGains[g] = aiGains[g];
        }
        // Marks the one tuner and product pairing that gets the wider range with a gap in
        // Raw_Load_DeviceCfg.
        d->ulE4000Special = (iTuner == 1 && std::strcmp(d->szProduct, "RTL2838UHIDIR") == 0 && d->ucGainCount != 0) ? 1 : 0;
    }
    if (bOpenedHere)
        api.close(pDev);
    return bOk;
}

// Rebuilds the device description from the ini settings, the USB identity and, when the serial
// number has a usable calibration group, its points and gain range; everything after the settle
// count is written under CfgLock.
void QSdrHandling::Raw_Load_DeviceCfg(StructRtlSdrDevice *d)
{
    const StructDriverSettings s = ReadDriverSettings();
    const StructSwitchTiming timing = SwitchTimingOf(s.bSlowScan, s.ulIterationMs, s.ulSwitchUnits);
    d->ulSettleCount.store(timing.ulSettleCount);

    std::unique_lock<std::mutex> lock(d->CfgLock);
    StructVelDriverDeviceData5V &dd = d->DeviceData;
    // Everything but the leading 4 bytes is zeroed, so the fields set below start from 0.
    std::memset(reinterpret_cast<uint8_t *>(&dd) + 4, 0, sizeof(dd) - 4);
    dd.ulStructVersion = 3;
    dd.ulDeviceId = d->ulDeviceId;
    CopyText(dd.szDeviceName, 128, d->szProduct);
    dd.ucReserved1 = 1;
    dd.ucInfoPresent = 1;
    CopyText(dd.szSerial, 128, d->szUsbSerial);
    CopyText(dd.szTypeName, sizeof(dd.szTypeName), "RtlSdr");
    dd.ulReserved3 = dd.ulReserved4 = dd.ulReserved5 = 1;
    dd.ulFreqInfoPresent = 1;
    dd.ullFreqStep = 1;
    if (d->ulE4000Special == 1) {
        dd.ulFreqFlags = VelDriverFreq_RangeValid | VelDriverFreq_GapValid;
        dd.ullFreqStart = 65000000ull;
        dd.ullFreqStop = 2300000000ull;
        dd.ullGapStart = 1085000000ull;
        dd.ullGapStop = 1300000000ull;
    } else {
        dd.ulFreqFlags = VelDriverFreq_RangeValid;
        dd.ullFreqStart = 24000000ull;
        dd.ullFreqStop = 1766000000ull;
    }

    // Calibration group of this serial number.
    const StructCalGroup *pGroup = nullptr;
    if (m_pCalTable->TableTypeOf() == CSdrCalTable::TableType)
        pGroup = m_pCalTable->Raw_Find_Group(d->szUsbSerial);
    bool bCalibrated = false;
    if (pGroup && pGroup->ucKind == CSdrCalTable::KindGroup && pGroup->ucTableType == m_pCalTable->TableTypeOf()
        && pGroup->ucEntryCount > 0) {
        const StructCalEntry *pEntry = CSdrCalTable::Raw_Find_Entry(pGroup);
        if (pEntry && pEntry->ucKind == CSdrCalTable::KindEntry && pEntry->ucTableType == m_pCalTable->TableTypeOf()
            && pEntry->usPointCount >= 1) {
            // The entry's gain range is clamped into the device's indices: with 29 gains, a
            // minimum of -3 becomes 0 and a maximum of 40 becomes 28, and the maximum never falls
            // below the minimum.
            const int16_t sMaxIndex = int16_t(d->ucGainCount) - 1;
            const int16_t sMin = qBound<int16_t>(0, pEntry->sGainIndexMin, qMax<int16_t>(sMaxIndex, 0));
            const int16_t sMax = qBound<int16_t>(sMin, pEntry->sGainIndexMax, qMax<int16_t>(sMaxIndex, sMin));
            StructVelDriverCalPoint aPoints[32] = {};
            bool bValid = true;
            uint64_t ullPrev = 0;
            const int iPoints = qMin<int>(pEntry->usPointCount, 32);
            for (int p = 0; p < iPoints && bValid; ++p) {
                const StructCalPoint &pt = pEntry->aPoints[p];
                // Points must rise or stay equal, have at least one gain and step by at most 255 x
                // 10 MHz; any other point drops the calibration as a whole.
                if (pt.ullFrequencyHz < ullPrev || pt.ucGainCount < 1
                    || (pt.ullFrequencyHz - ullPrev) / 10000000ull > 255) {
                    bValid = false;
                    break;
                }
                // Steps are whole 10 MHz units from the previous point, truncated: points at 100
                // MHz and 255 MHz give 10 and 15.
                aPoints[p].ucStep10MHz = uint8_t((pt.ullFrequencyHz - ullPrev) / 10000000ull);
                aPoints[p].ucFirstGainValueB = uint8_t(pt.aGains[0].usValueB & 0xFF);
                // Last gain of the point, counting at most its first 50 gains.
                aPoints[p].ucLastGainValueB = uint8_t(pt.aGains[qMin<int>(pt.ucGainCount, 50) - 1].usValueB & 0xFF);
                ullPrev = pt.ullFrequencyHz;
            }
            if (bValid) {
                bCalibrated = true;
                dd.sGainIndexMin = sMin;
                dd.sGainIndexMax = sMax;
                std::memcpy(dd.aCalPoints, aPoints, sizeof(aPoints));
            }
        }
    }
    // Kept only when every point passed, so an uncalibrated record never refers to a group.
    d->pCalGroup = bCalibrated ? pGroup : nullptr;
    dd.ulGainInfoPresent = 1;
    dd.ulReserved7 = 1;
    dd.sGainIndexStep = 1;
    dd.ucReserved8 = 30;
    if (bCalibrated) {
        dd.ullFlags |= VelDriverDevice_Calibrated;
    } else {
        dd.sGainIndexMin = 0;
        // Uncalibrated: all of the device's gains; with no gains this gives the range 0 .. -1,
        // which the loop below skips.
        dd.sGainIndexMax = int16_t(d->ucGainCount) - 1;
    }
    // Unused gain slots hold -127.
    std::memset(dd.acGainDb, -127, sizeof(dd.acGainDb));
    int iWritten = 0;
    for (int g = dd.sGainIndexMin; g <= dd.sGainIndexMax && iWritten < 32 && g >= 0 && g < d->ucGainCount;
         g += dd.sGainIndexStep)
        dd.acGainDb[iWritten++] = int8_t(std::lround(d->alGains[g] / 10.0));

    dd.ulIqEntryCount = 2;
    dd.aIqEntries[0] = StructVelDriverIqEntry{0, 0, 72000, 288000, 288000, 0, 28800};
    dd.aIqEntries[1] = StructVelDriverIqEntry{0, 0, 225000, 900000, 2400000, 0, 90000};

    static const struct {
        float fBandwidth;
        float afRes[6];
    } s_Builtin[5] = {
        {204000.0f, {2000, 1000, 500, 250, 125, 62.5f}},
        {816000.0f, {8000, 4000, 2000, 1000, 500, 250}},
        {1632000.0f, {16000, 8000, 4000, 2000, 1000, 500}},
        {1909440.0f, {18720, 9360, 4680, 2340, 1170, 585}},
        {1250000.0f, {25000, 12500, 6250, 3125, 0, 0}},
    };
    // Every entry shares these scan options, the switch time and the iteration time as one byte;
    // user entries add their own option bits.
    uint16_t usOptions = VelDriverFft_Standard | VelDriverFft_Join;
    if (s.bSlowScan)
        usOptions |= VelDriverFft_SlowScan;
    if (bCalibrated)
        usOptions |= VelDriverFft_CalibratedDbm;
    // Five built-in entries, then at most two user entries, so n ends between 5 and 7.
    uint32_t n = 0;
    for (const auto &b : s_Builtin) {
        StructVelDriverFftEntry &e = dd.aFftEntries[n++];
        e.usOptions = usOptions;
        e.ucSwitchTime = timing.ucSwitchTime;
        e.ucIterationTime = uint8_t(s.ulIterationMs);
        e.fBandwidth = b.fBandwidth;
        for (int r = 0; r < 6; ++r)
            e.afResolution[r] = b.afRes[r];
    }
    std::memset(d->aUserRates, 0, sizeof(d->aUserRates));
    int iRates = 0;
    for (int u = 0; u < s.iUserEntries; ++u) {
        const StructUserEntry &ue = s.aUser[u];
        // An entry whose first resolution is 0 is skipped and gets no user rate.
        if (!(ue.fBandwidth > 0.0f) || !(ue.afResolution[0] > 0.0f))
            continue;
        StructVelDriverFftEntry &e = dd.aFftEntries[n++];
        e.usOptions = uint16_t(usOptions | ue.usOption);
        e.ucSwitchTime = timing.ucSwitchTime;
        e.ucIterationTime = uint8_t(s.ulIterationMs);
        e.fBandwidth = ue.fBandwidth;
        for (int r = 0; r < 16; ++r) {
            e.afResolution[r] = ue.afResolution[r];
            if (!(ue.afResolution[r] > 0.0f))
                break;
        }
        // aUserRates follows the order of the user FFT entries added, so its index matches theirs
        // after the five built-in ones.
        d->aUserRates[iRates++] = StructUserRate{ue.fBandwidth, ue.fSampleRate};
    }
    dd.ulFftEntryCount = n;
}

// One pass: every listed record is marked unseen, each address the library reports marks its
// record or gets a new identified one, and unseen records are taken off; the seen ones are chained
// through DeviceData.pNext for the callback. The stop test ends each loop early and, after the
// freeing, skips the callback.
void QSdrHandling::Raw_Search_Devices()
{
    StructRtlSdrDevice *pFree = nullptr;
    StructVelDriverDeviceData5V *pFirstBlock = nullptr;
    {
        std::unique_lock<std::mutex> lock(m_DeviceLock);
        for (StructRtlSdrDevice *d = m_pFirstDevice; d && !Raw_Stop_Test(); d = d->pNextDevice)
            d->ucSeen = 0;
        const int iCount = int(RtlSdr().get_device_count());
        for (int i = 0; i < iCount && !Raw_Stop_Test(); ++i) {
            uint32_t ulAddress = 0;
            if (RtlSdr().get_device_address(uint32_t(i), &ulAddress) != 0)
                continue;
            StructRtlSdrDevice *pFound = nullptr;
            for (StructRtlSdrDevice *d = m_pFirstDevice; d; d = d->pNextDevice)
                if (d->ulUsbAddress == ulAddress) {
                    pFound = d;
                    break;
                }
            // A lost record at the same address is passed over: a new record with a new id is
            // added, and the lost one waits for a purge.
            if (pFound && !pFound->ucLost.load()) {
                pFound->ucSeen = 1;
                continue;
            }
            StructRtlSdrDevice *d = NewDeviceRecord();
            if (!d)
                continue;
            d->ulDeviceId = ++m_ulDeviceCounter;
            d->ulUsbAddress = ulAddress;
            d->ucSeen = 1;
            // New records go to the head, so the chain handed out lists the newest records first.
            d->pNextDevice = m_pFirstDevice;
            if (m_pFirstDevice)
                m_pFirstDevice->pPrevDevice = d;
            m_pFirstDevice = d;
            if (!Raw_Identify_Device(d)) {
                Raw_Unlink(d);
                d->pNextDevice = pFree;
                pFree = d;
            }
        }
        StructVelDriverDeviceData5V *pLast = nullptr;
        StructRtlSdrDevice *d = m_pFirstDevice;
        while (d && !Raw_Stop_Test()) {
            StructRtlSdrDevice *pNext = d->pNextDevice;
            // Lost records are neither listed nor freed here.
            if (!d->ucLost.load()) {
                if (d->ucSeen) {
                    Raw_Load_DeviceCfg(d);
                    d->DeviceData.pNext = nullptr;
                    if (pLast)
                        pLast->pNext = &d->DeviceData;
                    else
                        pFirstBlock = &d->DeviceData;
                    pLast = &d->DeviceData;
                } else {
                    Raw_Unlink(d);
                    d->pNextDevice = pFree;
                    pFree = d;
                }
            }
            d = pNext;
        }
    }
    // Records that are gone are stopped outside the list lock: their receiver threads may be
    // inside a host callback that calls back into the driver.
    Raw_Free_Unlinked(pFree);
    // A stopped pass ends without calling back; run clears m_bSearching afterwards.
    if (Raw_Stop_Test())
        return;
    void *pUser;
    FnVelDriverSearchResult fn;
    {
        // Read under m_SearchLock because Search may overwrite the stored search from another
        // thread.
        std::unique_lock<std::mutex> lock(m_SearchLock);
        pUser = m_Search.pUser;
        fn = m_Search.fnSearchResult;
    }
    // The pass is over once its result is handed out: a search asked for from the callback, or
    // right after it, must start a new pass instead of being taken for this one.
    m_bSearching.store(false);
    if (fn)
        fn(pUser, pFirstBlock);
}

// Caller holds m_DeviceLock; lost records are never found.
StructRtlSdrDevice *QSdrHandling::Raw_Find_Device(uint32_t ulDeviceId)
{
    for (StructRtlSdrDevice *d = m_pFirstDevice; d; d = d->pNextDevice)
        if (d->ulDeviceId == ulDeviceId && !d->ucLost.load())
            return d;
    return nullptr;
}

// 0 means "no record" (and "nothing pending") and 0xFFFFFFFF "all records": the counter skips
// both when it wraps.
uint32_t QSdrHandling::Raw_Next_Record_Handle()
{
    // Example: after 0xFFFFFFFE the counter gives 0xFFFFFFFF, skipped, then 0, skipped, then 1.
    for (;;) {
        const uint32_t ulHandle = m_ulRecordHandles.fetch_add(1) + 1;
        if (ulHandle != 0 && ulHandle != VELDRIVER_ALL_RECORDS)
            return ulHandle;
    }
}

// With a running receiver thread, the configuration is queued as pending and the thread signalled;
// only one record can be pending, so a second gets RecordRunning. Otherwise the record is fully
// stopped and fresh sample and receiver threads are started on it.
int32_t QSdrHandling::StartRecord(const StructVelDriverRecordCfg *pCfg, uint32_t *pulRecordHandle)
{
    if (!pCfg || !pulRecordHandle)
        return DriverResult_GeneralError;
    std::unique_lock<std::mutex> lock(m_DeviceLock);
    StructRtlSdrDevice *d = Raw_Find_Device(pCfg->ulDeviceId);
    if (!d || d->bAbandoned)
        return DriverResult_UnknownDriverHandle;
    if (d->pSdrThread && d->pSdrThread->isRunning()) {
        std::unique_lock<std::mutex> cfgLock(d->CfgLock);
        if (d->ulPendingHandle.load() != 0)
            return DriverResult_RecordRunning;
        d->RecordCfgPending = *pCfg;
        // Handle taken and stored under CfgLock, so StopRecord can match it at once.
        const uint32_t ulHandle = Raw_Next_Record_Handle();
        d->ulPendingHandle.store(ulHandle);
        *pulRecordHandle = ulHandle;
        cfgLock.unlock();
        d->pSdrThread->SignalNewCfg();
        return DriverResult_Ok;
    }
    if (!Raw_Stop_Device(d, true))
        return DriverResult_RecordFailed;
    {
        std::unique_lock<std::mutex> cfgLock(d->CfgLock);
        d->RecordCfgPending = *pCfg;
        const uint32_t ulHandle = Raw_Next_Record_Handle();
        d->ulPendingHandle.store(ulHandle);
        *pulRecordHandle = ulHandle;
    }
    // The handle is already written to the caller; on the NoMemory path and on start errors other
    // than UnknownDriverHandle, Raw_Stop_Device clears it again.
    d->pSampleThread = new (std::nothrow) QSampleThread;
    d->pSdrThread = new (std::nothrow) QSdrThread(this, m_pCalTable);
    if (!d->pSampleThread || !d->pSdrThread || !d->pSampleThread->StartThread(d)) {
        Raw_Stop_Device(d, true);
        return DriverResult_NoMemory;
    }
    const int32_t lResult = d->pSdrThread->StartThread(d);
    if (lResult == DriverResult_Ok)
        return DriverResult_Ok;
    if (lResult == DriverResult_UnknownDriverHandle) {
        std::this_thread::sleep_for(std::chrono::microseconds(10));
        return lResult;
    }
    Raw_Stop_Device(d, true);
    return lResult;
}

// VELDRIVER_ALL_RECORDS stops every record without forcing, and 0 is never a handle; a handle
// found on a lost record counts as unknown.
int32_t QSdrHandling::StopRecord(uint32_t ulRecordHandle)
{
    std::unique_lock<std::mutex> lock(m_DeviceLock);
    if (ulRecordHandle == VELDRIVER_ALL_RECORDS) {
        for (StructRtlSdrDevice *d = m_pFirstDevice; d; d = d->pNextDevice)
            Raw_Stop_Device(d, false);
        return DriverResult_Ok;
    }
    if (ulRecordHandle == 0)
        return DriverResult_UnknownRecordHandle;
    for (StructRtlSdrDevice *d = m_pFirstDevice; d; d = d->pNextDevice) {
        // Both handles under the configuration lock: the receiver thread moves a pending record
        // to active under it, and a stop that read one before the move and the other after it
        // would find neither and leave the record running.
        bool bOwn = false;
        {
            std::unique_lock<std::mutex> cfgLock(d->CfgLock);
            bOwn = d->ulActiveHandle.load() == ulRecordHandle || d->ulPendingHandle.load() == ulRecordHandle;
        }
        if (bOwn) {
            if (d->ucLost.load())
                return DriverResult_UnknownRecordHandle;
            Raw_Stop_Device(d, false);
            return DriverResult_Ok;
        }
    }
    return DriverResult_UnknownRecordHandle;
}

// ---------------------------------------------------------------------------------------------

QSdrHandling *SdrHandling() { return g_pHandling; }
int Driver_BindResult() { return g_iBindResult; }

// Creates the handling object once and binds the library on every call, keeping the result for
// Driver_Init.
void Driver_Attach()
{
    if (!g_pHandling)
        g_pHandling = new QSdrHandling;
    g_iBindResult = Raw_Load_RtlSdr();
}

// Stops the search thread, which also stops and frees the device records unless it is left
// running, before the library is unloaded and the object deleted.
void Driver_Detach()
{
    if (g_pHandling) {
        g_pHandling->StopThread();
        g_pHandling->ResetRecordHandles();
    }
    Raw_Unload_RtlSdr();
    delete g_pHandling;
    g_pHandling = nullptr;
}

// Checks the API and structure versions, fills the driver info and starts the search thread; fails
// while Driver_Attach hasn't run or the library isn't bound.
int32_t Driver_Init(const uint32_t apiVersion[2], StructVelDriverInfo *pInfo)
{
    if (!apiVersion || !pInfo)
        return DriverResult_GeneralError;
    if (apiVersion[0] != VelDriver_ApiMajor || apiVersion[1] != VelDriver_ApiMinor || pInfo->ulStructVersion != 1)
        return DriverResult_VersionNotSupported;
    if (!g_pHandling || !RtlSdrBound()) {
        qWarning("RTL-SDR: receiver library librtlsdr.so.0 not bound (%d)", g_iBindResult);
        return DriverResult_GeneralError;
    }
    const uint32_t ulVersion = 0x140C0100u;
    pInfo->ulDriverLevel = 1;
    pInfo->ullConnectionKinds = VelDriverConnection_Usb;
    pInfo->ullCapabilities = VelDriverCap_Search;
    CopyText(pInfo->szDriverName, sizeof(pInfo->szDriverName), "RtlSdr");
    char szVersion[20];
    // Each byte of ulVersion, highest first, becomes one dotted number.
    std::snprintf(szVersion, sizeof(szVersion), "V%u.%u.%u.%u", (ulVersion >> 24) & 0xFF,
                  (ulVersion >> 16) & 0xFF, (ulVersion >> 8) & 0xFF, ulVersion & 0xFF);
    CopyText(pInfo->szVersionText, sizeof(pInfo->szVersionText), szVersion);
    pInfo->ulVersion = ulVersion;
    // StartThread first stops a thread left from an earlier Init, so repeated calls restart it.
    g_pHandling->StartThread();
    g_pHandling->ResetRecordHandles();
    return DriverResult_Ok;
}

// Stops the search thread and resets handles but keeps the handling object and the library, so
// Driver_Init can run again.
int32_t Driver_Deinit()
{
    if (g_pHandling) {
        g_pHandling->StopThread();
        g_pHandling->ResetRecordHandles();
    }
    return DriverResult_Ok;
}

}  // namespace OndaroDriver
