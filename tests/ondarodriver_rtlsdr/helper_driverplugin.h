#pragma once
#include <QByteArray>
#include <QStringList>
#include <QLibrary>
#include <QString>
#include <QVector>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "veldriver_interface.h"

// The driver plug-in loaded by path from the program folder, with its exports bound.
class DriverPlugin
{
public:
    ~DriverPlugin();
    bool load();
    QString errorString() const { return m_lib.errorString(); }
    static QString path();

    FnVelDriver_Init Init = nullptr;
    FnVelDriver_Deinit Deinit = nullptr;
    FnVelDriver_Search Search = nullptr;
    FnVelDriver_SearchStop SearchStop = nullptr;
    FnVelDriver_AddNewDevice AddNewDevice = nullptr;
    FnVelDriver_StartRecord StartRecord = nullptr;
    FnVelDriver_StopRecord StopRecord = nullptr;
    FnNewSpectrum NewSpectrum = nullptr;
    FnSetSpectrumCfg SetSpectrumCfg = nullptr;
    FnResetSpectrumData ResetSpectrumData = nullptr;
    FnDeleteSpectrum DeleteSpectrum = nullptr;

    // VelDriver_Init with interface level {1, 1}.
    int32_t initDefault(StructVelDriverInfo *pInfo = nullptr);

private:
    QLibrary m_lib;
};

// Copies of the device blocks one search pass handed to the callback.
struct SearchResult {
    bool bCalled = false;
    bool bNull = false;
    QVector<StructVelDriverDeviceData5V> devices;
    const StructVelDriverDeviceData5V *byserial(const char *pszSerial) const;
};

// Runs one search pass and waits for its callback.
bool RunSearch(DriverPlugin &plugin, SearchResult &result, int iTimeoutMs = 60000);

// One delivered spectrum.
struct RecordBlock {
    StructVelDriverRecordData data;
    QVector<QVector<float>> traces;
};

// Collects what the record callbacks report, across threads.
class RecordCollector
{
public:
    void fill(StructVelDriverRecordCfg &cfg);
    // The data callback holds the driver's receiver thread this long at the first delivery (as a
    // busy machine holds it up).
    void holdFirstDelivery(int iMs) { holdDeliveries(iMs, 1); }
    // The same at each of the next iCount deliveries.
    void holdDeliveries(int iMs, int iCount)
    {
        m_iHoldMs = iMs;
        m_iHoldCount = iCount;
    }
    // The data callback holds the receiver thread at the first delivery until done() holds,
    // asked every 5 ms with the time the hold began, or for iTimeoutMs at most. Times in ms since
    // the epoch.
    void holdFirstDeliveryUntil(std::function<bool(double dSinceMs)> done, int iTimeoutMs);
    // When that hold began and ended (0 before).
    double holdBeganMs();
    double holdEndedMs();
    // Waits for at least n blocks (in total) or a status; false on time-out.
    bool waitBlocks(int n, int iTimeoutMs);
    // Waits for at least n blocks of the record with this handle, or a status; false on time-out.
    bool waitBlocksOf(uint32_t ulHandle, int n, int iTimeoutMs);
    bool waitStatus(int iTimeoutMs);
    bool waitEnded(int iTimeoutMs);
    QVector<RecordBlock> blocks();
    QVector<QPair<int32_t, QByteArray>> statuses();
    int blocksForHandle(uint32_t ulHandle);

private:
    static void onData(void *pUser, uint64_t, const StructVelDriverRecordData *pData);
    static void onStatus(void *pUser, uint64_t, const StructVelDriverRecordStatus *pStatus);
    bool waitFor(const std::function<bool()> &pred, int iTimeoutMs);

    // Standard primitives, so that a race checker sees the hand-over from the driver's threads.
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    QVector<RecordBlock> m_Blocks;
    QVector<QPair<int32_t, QByteArray>> m_Statuses;
    QVector<uint32_t> m_StatusHandles;
    std::atomic<int> m_iHoldMs{0};
    std::atomic<int> m_iHoldCount{0};
    std::function<bool(double)> m_HoldUntil;  // under m_Lock, as are the hold's times
    int m_iHoldUntilMs = 0;
    double m_dHoldBeganMs = 0;
    double m_dHoldEndedMs = 0;
};

// Now, in ms since the epoch, to the microsecond.
double EpochMs();

// A spectrum record: `bins` bins of `resolution` Hz from `startHz`.
StructVelDriverRecordCfg SpectrumCfg(uint32_t ulDeviceId, int64_t llStartHz, float fResolution,
                                     uint32_t ulBins, uint32_t ulDurationMs, uint32_t ulTraceMode);

// Threads of this process.
int ThreadCount();

// Index of the largest value and how far it stands above the median, in dB.
void PeakAboveMedian(const QVector<float> &values, int &iPeak, float &fAboveMedian);

// The messages of this process (the plug-in's among them) while it lives.
class MessageLog
{
public:
    MessageLog();
    ~MessageLog();
    // A list of its own: a shared copy's release on this thread and an append on the plug-in's
    // thread would touch the same list data without the lock.
    QStringList lines();

private:
    static void take(QtMsgType, const QMessageLogContext &, const QString &text);
    QtMessageHandler m_Previous = nullptr;
};
