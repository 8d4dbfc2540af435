/*
 * Test-side plumbing for the driver plug-in. DriverPlugin loads the shared library and binds its
 * exports. RunSearch turns the asynchronous search callback into a blocking wait on a mutex and
 * condition variable. RecordCollector takes the record callbacks on the driver's threads, copies
 * each block and status under one lock, and wakes the waiting test. It can also stall the
 * delivering thread on purpose. MessageLog sends Qt messages into a static list shared by all its
 * instances.
 */
#include "helper_driverplugin.h"

#include <QDir>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "testenv.h"

// After unloading, the bound function pointers still hold their old addresses and must not be
// called.
DriverPlugin::~DriverPlugin()
{
    if (m_lib.isLoaded())
        m_lib.unload();
}

QString DriverPlugin::path()
{
    return TestEnv::binDir() + QStringLiteral("/OndaroDriver_RtlSdr.so");
}

// Returns true only when the library loads and all eleven exports resolve. If loading fails, the
// pointers keep their earlier values.
bool DriverPlugin::load()
{
    m_lib.setFileName(path());
    if (!m_lib.load())
        return false;
    Init = reinterpret_cast<FnVelDriver_Init>(m_lib.resolve("VelDriver_Init"));
    Deinit = reinterpret_cast<FnVelDriver_Deinit>(m_lib.resolve("VelDriver_Deinit"));
    Search = reinterpret_cast<FnVelDriver_Search>(m_lib.resolve("VelDriver_Search"));
    SearchStop = reinterpret_cast<FnVelDriver_SearchStop>(m_lib.resolve("VelDriver_SearchStop"));
    AddNewDevice = reinterpret_cast<FnVelDriver_AddNewDevice>(m_lib.resolve("VelDriver_AddNewDevice"));
    StartRecord = reinterpret_cast<FnVelDriver_StartRecord>(m_lib.resolve("VelDriver_StartRecord"));
    StopRecord = reinterpret_cast<FnVelDriver_StopRecord>(m_lib.resolve("VelDriver_StopRecord"));
    NewSpectrum = reinterpret_cast<FnNewSpectrum>(m_lib.resolve("NewSpectrum"));
    SetSpectrumCfg = reinterpret_cast<FnSetSpectrumCfg>(m_lib.resolve("SetSpectrumCfg"));
    ResetSpectrumData = reinterpret_cast<FnResetSpectrumData>(m_lib.resolve("ResetSpectrumData"));
    DeleteSpectrum = reinterpret_cast<FnDeleteSpectrum>(m_lib.resolve("DeleteSpectrum"));
    return Init && Deinit && Search && SearchStop && AddNewDevice && StartRecord && StopRecord && NewSpectrum
           && SetSpectrumCfg && ResetSpectrumData && DeleteSpectrum;
}

// Calls Init unchecked, so load() must have succeeded first. The info struct is copied out even
// when Init returns an error, so the caller sees whatever the driver wrote.
int32_t DriverPlugin::initDefault(StructVelDriverInfo *pInfo)
{
    StructVelDriverInfo info = {};
    info.ulStructVersion = 1;
    const uint32_t api[2] = {1, 1};
    const int32_t r = Init(api, &info);
    if (pInfo)
        *pInfo = info;
    return r;
}

// A linear strcmp scan that returns nullptr when no serial matches. The pointer points into
// devices and is valid only until that vector changes.
const StructVelDriverDeviceData5V *SearchResult::byserial(const char *pszSerial) const
{
    for (const StructVelDriverDeviceData5V &d : devices)
        if (std::strcmp(d.szSerial, pszSerial) == 0)
            return &d;
    return nullptr;
}

namespace {
// Lives on RunSearch's stack. bDone lets the wait end correctly both on a spurious wakeup and when
// the callback ran before the wait began.
struct SearchContext {
    SearchResult *pResult;
    std::mutex lock;
    std::condition_variable changed;
    bool bDone = false;
};

void OnSearch(void *pUser, const StructVelDriverDeviceData5V *pFirst)
{
    SearchContext *ctx = static_cast<SearchContext *>(pUser);
    std::lock_guard<std::mutex> lock(ctx->lock);
    ctx->pResult->bCalled = true;
    ctx->pResult->bNull = pFirst == nullptr;
    // Walks the pNext chain and copies every block. A null first block leaves devices empty, with
    // bNull set.
    for (const StructVelDriverDeviceData5V *p = pFirst; p; p = p->pNext)
        ctx->pResult->devices.append(*p);
    ctx->bDone = true;
    ctx->changed.notify_all();
}
}  // namespace

bool RunSearch(DriverPlugin &plugin, SearchResult &result, int iTimeoutMs)
{
    // Reset first, so devices from an earlier pass never mix in.
    result = SearchResult();
    SearchContext ctx;
    ctx.pResult = &result;
    StructVelDriverSearch search = {};
    search.ulStructVersion = 1;
    search.pUser = &ctx;
    search.fnSearchResult = &OnSearch;
    if (plugin.Search(&search) != 0)
        return false;
    std::unique_lock<std::mutex> lock(ctx.lock);
    // Returns the predicate's value at the end, so the result is true whenever the callback ran,
    // even just at the time-out.
    return ctx.changed.wait_for(lock, std::chrono::milliseconds(iTimeoutMs), [&] { return ctx.bDone; });
}

// The callbacks cast pUser back to this collector, so it must outlive every record it was filled
// into.
void RecordCollector::fill(StructVelDriverRecordCfg &cfg)
{
    cfg.pUser = this;
    cfg.fnRecordData = &RecordCollector::onData;
    cfg.fnRecordStatus = &RecordCollector::onStatus;
}

void RecordCollector::onData(void *pUser, uint64_t, const StructVelDriverRecordData *pData)
{
    RecordCollector *self = static_cast<RecordCollector *>(pUser);
    // Read before the block is handed over: a test that has seen the record's last block may let
    // go of the collector while this callback still runs.
    const int iHoldMs = self->m_iHoldCount.fetch_sub(1) > 0 ? self->m_iHoldMs.load() : 0;
    // Every delivery decrements the hold count, and only while it was positive does the delivery
    // sleep. For example, holdDeliveries(50, 2) sleeps at the first two deliveries; the third sees
    // 0 and does not.
    RecordBlock block;
    block.data = *pData;
    // At most three traces are copied into vectors the block owns.
    for (int t = 0; t < pData->ucTraceCount && t < 3; ++t) {
        const StructVelDriverTrace &trace = pData->aTraces[t];
        block.traces.append(QVector<float>(trace.pfValues, trace.pfValues + trace.ulCount));
    }
    std::function<bool(double)> holdUntil;
    int iHoldUntilMs = 0;
    {
        std::lock_guard<std::mutex> lock(self->m_Lock);
        self->m_Blocks.append(block);
        if (self->m_HoldUntil) {
            // The swap empties m_HoldUntil, so only the first delivery after
            // holdFirstDeliveryUntil runs the hold.
            holdUntil.swap(self->m_HoldUntil);
            iHoldUntilMs = self->m_iHoldUntilMs;
        }
        self->m_Changed.notify_all();
    }
    // Sleeps outside the lock, so a waiting test can already see this block while the receiver
    // thread is held.
    if (iHoldMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(iHoldMs));
    if (holdUntil) {
        // The hold's times are noted before the next block can come: a test that has seen a later
        // block reads them.
        const double dBegan = EpochMs();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(iHoldUntilMs);
        // The deadline uses the steady clock, while the times passed to done() and stored are
        // wall-clock epoch ms.
        while (!holdUntil(dBegan) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const double dEnded = EpochMs();
        std::lock_guard<std::mutex> lock(self->m_Lock);
        self->m_dHoldBeganMs = dBegan;
        self->m_dHoldEndedMs = dEnded;
        self->m_Changed.notify_all();
    }
}

void RecordCollector::holdFirstDeliveryUntil(std::function<bool(double)> done, int iTimeoutMs)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_HoldUntil = std::move(done);
    m_iHoldUntilMs = iTimeoutMs;
}

// Both times are set together after the hold ends, so this stays 0 while the hold is still
// running.
double RecordCollector::holdBeganMs()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_dHoldBeganMs;
}

double RecordCollector::holdEndedMs()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_dHoldEndedMs;
}

double EpochMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The record handle argument is ignored. The status text is copied, so it stays valid after the
// callback.
void RecordCollector::onStatus(void *pUser, uint64_t, const StructVelDriverRecordStatus *pStatus)
{
    RecordCollector *self = static_cast<RecordCollector *>(pUser);
    std::lock_guard<std::mutex> lock(self->m_Lock);
    self->m_Statuses.append(qMakePair(pStatus->lCode, QByteArray(pStatus->pszText)));
    self->m_Changed.notify_all();
}

// The predicate runs under m_Lock, so it may read m_Blocks and m_Statuses directly.
bool RecordCollector::waitFor(const std::function<bool()> &pred, int iTimeoutMs)
{
    std::unique_lock<std::mutex> lock(m_Lock);
    return m_Changed.wait_for(lock, std::chrono::milliseconds(iTimeoutMs), pred);
}

bool RecordCollector::waitBlocks(int n, int iTimeoutMs)
{
    // Any status also ends the wait, so a failed record returns early with true; callers tell the
    // two cases apart through statuses().
    return waitFor([&] { return m_Blocks.size() >= n || !m_Statuses.isEmpty(); }, iTimeoutMs);
}

bool RecordCollector::waitBlocksOf(uint32_t ulHandle, int n, int iTimeoutMs)
{
    return waitFor(
        [&] {
            return !m_Statuses.isEmpty()
                   || std::count_if(m_Blocks.begin(), m_Blocks.end(),
                                    [&](const RecordBlock &b) { return b.data.ulRecordHandle == ulHandle; })
                          >= n;
        },
        iTimeoutMs);
}

bool RecordCollector::waitStatus(int iTimeoutMs)
{
    return waitFor([&] { return !m_Statuses.isEmpty(); }, iTimeoutMs);
}

bool RecordCollector::waitEnded(int iTimeoutMs)
{
    // A record counts as ended when the last block carries ucEnded or when any status has come.
    return waitFor([&] { return !m_Statuses.isEmpty() || (!m_Blocks.isEmpty() && m_Blocks.last().data.ucEnded); },
                   iTimeoutMs);
}

QVector<RecordBlock> RecordCollector::blocks()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Blocks;
}

QVector<QPair<int32_t, QByteArray>> RecordCollector::statuses()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Statuses;
}

int RecordCollector::blocksForHandle(uint32_t ulHandle)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return int(std::count_if(m_Blocks.begin(), m_Blocks.end(),
                             [&](const RecordBlock &b) { return b.data.ulRecordHandle == ulHandle; }));
}

StructVelDriverRecordCfg SpectrumCfg(uint32_t ulDeviceId, int64_t llStartHz, float fResolution, uint32_t ulBins,
                                     uint32_t ulDurationMs, uint32_t ulTraceMode)
{
    // Fields not set here stay zero, such as the gain index and the callbacks until fill().
    StructVelDriverRecordCfg cfg = {};
    cfg.ulStructVersion = 1;
    cfg.ulDeviceId = ulDeviceId;
    cfg.ucEcho1 = 1;
    cfg.ucEcho2 = 7;
    cfg.ucEcho3 = 9;
    cfg.ulRecordKind = VelDriverRecord_Spectrum;
    cfg.llStartHz = llStartHz;
    cfg.fResolution = fResolution;
    cfg.ulMultiple = 1;
    cfg.ulBins = ulBins;
    cfg.ulDurationMs = ulDurationMs;
    cfg.ulTraceMode = ulTraceMode;
    return cfg;
}

int ThreadCount()
{
    // Each entry under /proc/self/task is one thread on Linux; if the folder cannot be read, the
    // result is 0.
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// values must not be empty. The peak is the first maximum, and the median is the upper middle
// value: {1, 5, 2, 3} sorts to {1, 2, 3, 5}, giving iPeak 1 and 5 - 3 = 2.
void PeakAboveMedian(const QVector<float> &values, int &iPeak, float &fAboveMedian)
{
    iPeak = int(std::max_element(values.begin(), values.end()) - values.begin());
    QVector<float> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    fAboveMedian = values[iPeak] - sorted[sorted.size() / 2];
}

namespace {
// Shared by every MessageLog, and locked because take runs on the plug-in's threads.
std::mutex s_LogLock;
QStringList s_LogLines;
}  // namespace

MessageLog::MessageLog()
{
    {
        std::lock_guard<std::mutex> lock(s_LogLock);
        s_LogLines.clear();
    }
    // Lines from earlier logs are cleared first. take does not call the previous handler, so
    // messages are not printed while the log lives.
    m_Previous = qInstallMessageHandler(&MessageLog::take);
}

MessageLog::~MessageLog()
{
    // The lines stay in the list until the next MessageLog is created.
    qInstallMessageHandler(m_Previous);
}

QStringList MessageLog::lines()
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    QStringList copy;
    copy.reserve(s_LogLines.size());
    for (const QString &line : s_LogLines)
        copy << line;
    return copy;
}

// Keeps only the text; the message type and context are dropped.
void MessageLog::take(QtMsgType, const QMessageLogContext &, const QString &text)
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    s_LogLines << text;
}
