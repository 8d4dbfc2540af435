#pragma once
#include <atomic>
#include <mutex>
#include <stdint.h>

#include "driverthread.h"
#include "ondarohelper.h"
#include "rtlsdrlibrary.h"
#include "sdrcaltable.h"
#include "signalling/systemsignalling.h"
#include "veldriver_interface.h"

namespace OndaroDriver {

class QSdrThread;
class QSampleThread;
class QSdrHandling;

// One block of converted samples handed from the sampling callback to the receiver thread.
// The callback fills a block only while its count is 0 and publishes the count last
// (release); the receiver thread reads the count (acquire), processes, and frees it (release).
struct StructSampleBlock {
    float *pfSamples;               // I, Q pairs, capacity ulBufferCapacity pairs
    std::atomic<uint32_t> ulCount;  // pairs held, 0 = free
    uint64_t ullStepIndex;
    uint64_t ullStepStartHz;
    uint64_t ullStepStopHz;
    uint64_t ullSampleRate;
    int32_t lGainIndex;
    int64_t llTimeMs;               // arrival, ms since the epoch
    // The buffer's number among those the receiver delivered, and the device's counts of
    // settle and busy buffers (StructRtlSdrDevice) at its arrival.
    uint64_t ullBufferNr;
    uint64_t ullSettledBefore;
    uint64_t ullBusyBefore;
};

// What the buffers between a record's first block and the newest block of a result were: the
// blocks taken after the first, the buffers dropped to settle, those dropped while both blocks
// were busy, and the rest (arrived while the receiver thread retuned, or turned away by it).
struct StructResultBuffers {
    uint64_t ullTaken;      // the first block included
    uint64_t ullSettled;
    uint64_t ullBusy;
    uint64_t ullUnused;
    double dBlockMs;        // the time of one buffer at the sample rate
    double dCollectedMs;    // the first block's iteration time and the taken and settle buffers
    double dLateMs;         // what the span held beyond all buffers' time
};
// ullBuffers: buffers delivered after the first block, up to the newest one taken.
StructResultBuffers ResultBuffersOf(uint32_t ulSpanMs, uint32_t ulIterationMs, uint32_t ulBlockSamples,
                                    uint64_t ullSampleRate, uint64_t ullBuffers, uint64_t ullTaken,
                                    uint64_t ullSettled, uint64_t ullBusy);

// Values derived from the running record.
struct StructRtlSdrRun {
    uint32_t ulRunKind;             // 1 I/Q, 2 spectrum
    // Samples of the blocks taken since the last delivery, over all steps: a block's time is
    // counted as long as it is (a whole number of milliseconds would count a block a fraction
    // of a sample short of the iteration time a whole millisecond short).
    uint64_t ullAccumulatedSamples;
    uint64_t ullStepIndex;
    uint64_t ullFirstBlockMs;
    uint64_t ullLastBlockMs;
    uint64_t ullStepStartHz;
    uint64_t ullStepStopHz;
    uint64_t ullSampleRate;
    uint32_t ulFftSize;
    int32_t lBinOffset;
    int64_t llOffsetHz;
    uint32_t ulBinsPerStep;
    int64_t llStepHz;
    uint64_t ullCentreBase;
    uint64_t ullSteps;
    uint32_t ulIterationMs;
    uint32_t ulSweepBudgetMs;
    uint32_t ulSettleCount;         // sample buffers dropped after a retune (normal scan)
    // Since the record's first block: the results delivered, the blocks taken, the marks of the
    // first and the newest block taken (StructSampleBlock).
    uint64_t ullResults;
    uint64_t ullBlocksTaken;
    uint64_t ullFirstBufferNr, ullFirstSettled, ullFirstBusy;
    uint64_t ullLastBufferNr, ullLastSettled, ullLastBusy;
    // The step the sweep of the result being collected takes next: a result is delivered only
    // once every step of its sweep holds samples taken in that sweep.
    uint64_t ullSweepNext;
};

struct StructUserRate {
    float fBandwidth;
    float fSampleRate;
};

enum : uint8_t { SdrState_Idle = 0, SdrState_Stopping = 1, SdrState_Settling = 2, SdrState_Running = 3 };

static constexpr uint32_t SpectrumValues = 4104;
static constexpr uint32_t MaxGains = 128;
static constexpr uint64_t UnknownU64 = ~uint64_t(0);
static constexpr int32_t GainIndexUnknown = 0x7FFFFFFF;
static constexpr int32_t GainIndexReset = -2147483647 - 1;

// One receiver: its identity, its device data and the whole state of its record threads.
//
// Sharing: the list links belong to QSdrHandling's device lock. The pending configuration, the
// identity texts, gains, device data and user rates are guarded by CfgLock (the exports, the
// search thread and the receiver thread meet there). The sampling callback and the receiver
// thread meet under FillLock (state, tuning step, rate and gain set, settle counter, block
// buffers) and through the block counts.
struct StructRtlSdrDevice {
    StructRtlSdrDevice *pPrevDevice;
    StructRtlSdrDevice *pNextDevice;
    rtlsdr_dev_t *pRtlDev;
    const StructCalGroup *pCalGroup;
    uint32_t ulDeviceId;
    std::atomic<uint8_t> ucLost;
    uint32_t ulE4000Special;
    uint32_t ulTunerType;
    uint8_t ucGainCount;
    int32_t alGains[MaxGains];
    StructVelDriverRecordCfg RecordCfgActive;
    StructVelDriverRecordCfg RecordCfgPending;
    std::atomic<uint32_t> ulActiveHandle;
    std::atomic<uint32_t> ulPendingHandle;
    std::atomic<int32_t> lStatusCode;
    std::atomic<const char *> pszStatusText;
    std::atomic<uint8_t> ucState;
    uint8_t ucSeen;
    uint32_t ulUsbAddress;
    StructVelDriverDeviceData5V DeviceData;
    StructUserRate aUserRates[8];
    QSdrThread *pSdrThread;
    QSampleThread *pSampleThread;
    uint8_t ucSlowScan;
    StructRtlSdrRun Run;
    uint64_t ullTunedHz;
    uint64_t ullRateSet;
    int32_t lGainIndexSet;
    uint32_t ulBlockSamples;
    uint32_t ulBufferCapacity;
    uint8_t *pucRawBuffer;
    uint8_t ucBlockToggle;
    StructSampleBlock aBlocks[2];
    std::atomic<uint32_t> ulSettleCount;
    uint32_t ulSettleCounter;
    // Sample buffers the receiver delivered, those dropped to settle after a retune, and those
    // the record needed but dropped because both blocks were still busy (the receiver thread did
    // not keep up), with their samples' time in microseconds: counted by the sampling callback
    // and the synchronous read. A buffer that comes after its tuning step was captured, while
    // the receiver thread is about to retune, is not needed.
    std::atomic<uint64_t> ullBuffersDelivered;
    std::atomic<uint64_t> ullBuffersSettled;
    std::atomic<uint64_t> ullBuffersBusy;
    std::atomic<uint64_t> ullBusyMicroseconds;
    float afSpectrum[SpectrumValues];
    ISpectrum *pSpectrum;
    COndaroHelper *pBinsMin;
    COndaroHelper *pBinsMax;
    COndaroHelper *pBinsAvg;
    StructVelDriverRecordData RecordData;
    StructVelDriverRecordStatus RecordStatus;
    char szManufacturer[256];
    char szProduct[256];
    char szUsbSerial[256];

    std::mutex CfgLock;
    std::mutex FillLock;
    bool bAbandoned;  // a thread of this record did not end: the record is never freed
};

// Pauses that widen the windows between the sampling thread's steps, so that a test can make
// rare orders of events happen at will. Both are 0 (no pause) unless a test program that links
// the driver's code sets them; the plug-in itself never does.
struct StructDriverTestPauses {
    std::atomic<int> iBeforeReadMs{0};  // after "reading started", before the library's read
    std::atomic<int> iAfterReadMs{0};   // after the library's read returned, before its end is told
    std::atomic<int> iProcessBlockMs{0};  // the receiver thread, before it takes a block to process
};
StructDriverTestPauses &DriverTestPauses();

// The retuning times of the driver settings. The switch time is published in the FFT entries
// in a byte of 10 ms units, so the setting is held at 2.55 s; the settle count of dropped
// sample buffers is derived from what is published, so that the receiver settles for the time
// its entries tell.
static constexpr uint32_t MaxSwitchUnits = 255;
// Switch units (10 ms) of the "SwitchTime" setting: its low 16 bits when it is a number of at
// least 10 ms, held at MaxSwitchUnits; else 22 in slow scan and the iteration time otherwise.
uint32_t SwitchUnitsOf(bool bNumber, uint32_t ulValue, bool bSlowScan, uint32_t ulIterationMs);
struct StructSwitchTiming {
    uint32_t ulSettleCount;  // sample buffers dropped after a retune; 0 in slow scan
    uint8_t ucSwitchTime;    // the switch time published in the FFT entries, 10 ms units
};
StructSwitchTiming SwitchTimingOf(bool bSlowScan, uint32_t ulIterationMs, uint32_t ulSwitchUnits);
// The sweep budget of a record: every step sampled for the step time rounded up to whole
// blocks, plus with more than one step the switch time before every block; held at the
// largest 32-bit value.
uint32_t SweepBudgetMsOf(uint64_t ullSteps, uint32_t ulStepTimeMs, uint32_t ulIterationMs, uint8_t ucSwitchTime);
// The receiver library reads in whole USB packets of 512 bytes (256 sample pairs): a buffer
// length that is no whole number of them is ignored by its asynchronous read (which then reads
// its default buffer of 16 x 32 x 512 bytes) and overflows its synchronous read.
static constexpr uint32_t PacketSamples = 256;
// The most FFT frames one block holds: the spectrum calculator's limit on averages.
static constexpr uint32_t MaxBlockFrames = 10000;
struct StructBlockTiming {
    uint32_t ulSamples;      // sample pairs of a block: whole FFT frames and whole packets
    uint32_t ulIterationMs;  // the time a block takes at the sample rate, to the nearest ms
    uint32_t ulSettleCount;  // blocks dropped after a retune: nearest to the switch time, at least 1
};
// A record's block: the iteration time's share of a second of samples, raised to whole FFT
// frames and whole packets, and held at MaxBlockFrames frames; the switch time (10 ms units) in
// blocks of that length.
StructBlockTiming BlockTimingOf(uint64_t ullSampleRate, uint32_t ulFftSize, uint32_t ulIterationMs, uint8_t ucSwitchTime);
// Whether the samples taken over a sweep's steps (one block per step in turn) hold the
// collection time asked for each step: their time at the sample rate, to the nearest ms (the
// unit the time is asked in). A block is thus counted as long as it is: one a fraction of a
// sample short of the iteration time counts as that time, and a step collects the time asked
// within one block at any sample rate.
bool CollectionTimeReached(uint64_t ullSamples, uint64_t ullSteps, uint32_t ulStepTimeMs, uint64_t ullSampleRate);
// The blocks of ulSamples each that a step collects for ulStepTimeMs, at least 1.
uint64_t BlocksPerStepOf(uint64_t ullSampleRate, uint32_t ulSamples, uint32_t ulStepTimeMs);

// Why the spectrum calculator of a record cannot take its blocks: it refused the FFT size or
// the averages (it then turns every block away), or it has no room for a block; null when it is
// ready.
const char *SpectrumSetupFailure(const ISpectrum *pSpectrum, uint32_t ulFftSize, uint32_t ulAverages,
                                 uint32_t ulSamples);

// Under the fill lock, for a buffer that arrived while the record runs: the block it goes into
// (the other one when the block whose turn it is still waits), null when it is not needed (a
// spectrum record's current tuning step already holds a block, and the receiver thread retunes
// next) or no block is free; in the last case it is counted as lost, with ullMicroseconds.
StructSampleBlock *Raw_Take_Block(StructRtlSdrDevice *pDevice, uint64_t ullMicroseconds);

StructRtlSdrDevice *NewDeviceRecord();
// DC removal of unsigned 8-bit I/Q pairs into float pairs.
void ConvertUnsignedSamples(const unsigned char *pucIn, uint32_t ulPairs, float *pfOut);
void FreeDeviceRecord(StructRtlSdrDevice *pDevice);

// Reads asynchronously from one receiver when the receiver thread asks for it.
class QSampleThread : public CDriverThread
{
public:
    QSampleThread();
    ~QSampleThread() override;

    bool StartThread(StructRtlSdrDevice *pDevice);
    // False when the thread did not end in time and was left running.
    bool StopThread();
    bool IsReading();

    // Used by the receiver thread. Reads are numbered from 1 in the order they are asked for;
    // each read's start and end are told with its number, so that the end of one read is never
    // taken for the end of a later one.
    // Asks for a read and waits up to 1000 ms for it to start (bStarted). Returns the read's
    // number, 0 when none could be asked for.
    uint64_t Raw_Start_Reading(bool &bStarted);
    // Stops every read asked for so far: resets both reading events and cancels. A read that has
    // not yet entered the library is stopped too (the library would refuse its cancel then).
    void Raw_Cancel_Reading();
    // Waits up to iTimeoutMs for the end of read ullRead; true once it ended.
    bool Raw_Wait_Read_Ended(uint64_t ullRead, int iTimeoutMs);
    uint64_t EndedRead() const { return m_ullEnded.load(); }
    // How the last ended read ended (0, or the code and text it left in the device record).
    int32_t EndedResult() const { return m_lEndedResult.load(); }
    const char *EndedText() const { return m_pszEndedText.load(); }

    static void CallBack_Sample_Data(unsigned char *pucBuffer, uint32_t ulLength, void *pContext);

protected:
    void run() override;

private:
    void Raw_Reading_Run(StructRtlSdrDevice *pDevice, uint64_t ullRead);
    void Raw_Clear_Events();
    bool Raw_Cancel_Asked() const { return m_ullCancelled.load() >= m_ullStarted.load(); }

    std::atomic<StructRtlSdrDevice *> m_pDevice{nullptr};
    QWaitForMultipleObjects m_Set1;
    QWaitForMultipleObjects m_Set2;
    QWaitForMultipleObjects m_Set3;
    int m_iQuit = -1;
    int m_iStartReading = -1;
    int m_iDone = -1;
    int m_iReadingStarted = -1;
    int m_iReadingEnded = -1;
    bool m_bLaunched = false;         // started since the last StopThread
    std::atomic<bool> m_bReading{false};
    std::atomic<uint64_t> m_ullAsked{0};      // last read asked for (receiver thread)
    std::atomic<uint64_t> m_ullStarted{0};    // last read that started (sampling thread)
    std::atomic<uint64_t> m_ullEnded{0};      // last read whose end is told (sampling thread)
    std::atomic<uint64_t> m_ullCancelled{0};  // reads up to this number are to stop
    std::atomic<int32_t> m_lEndedResult{0};
    std::atomic<const char *> m_pszEndedText{""};
};

// Runs the records of one receiver: set-up, tuning, spectra, callbacks.
class QSdrThread : public CDriverThread
{
public:
    QSdrThread(QSdrHandling *pHandling, const CSdrCalTable *pCalTable);
    ~QSdrThread() override;

    int32_t StartThread(StructRtlSdrDevice *pDevice);
    bool StopThread();

    void SignalData();
    void SignalSamplingEnded();
    void SignalNewCfg();

protected:
    void run() override;

private:
    bool Raw_Setup_Device(bool bFirstStart, bool bBlockPending);
    bool Raw_Step_Captured();
    bool Raw_Setup_Record();
    void Raw_Process_Block(uint8_t ucRememberedState);
    void Raw_Tell_Result(uint32_t ulSpanMs);
    // Warns of the sample buffers lost since the last warning (the first: since the receiver was
    // opened), at once for the first loss and then at most once a minute, or now with bNow.
    // Returns the ms until a loss not yet told may be told, -1 when none waits.
    int Raw_Tell_Lost(bool bNow);
    void Raw_Copy_Serial(char *pszSerial, size_t ulSize);
    void Raw_Free_Record();
    void Raw_Free_Buffers();
    void Raw_Report_Status();
    bool Raw_Pause_Sampling();
    bool Raw_Start_Sampling();
    void Raw_Publish_Run(const StructRtlSdrRun &run);
    bool Raw_Device_Present();
    bool Raw_Put_Back_Cfg();
    void Raw_Set_Failure(const char *pszText);
    void Raw_Run_Loop();

    std::atomic<int32_t> m_lStartResult{0};
    StructRtlSdrDevice *m_pDevice = nullptr;
    QWaitForMultipleObjects m_Set1;
    QWaitForMultipleObjects m_Set2;
    // Set by other threads (the sampling callback, the exports) through the Signal* calls.
    std::atomic<int> m_iData{-1};
    std::atomic<int> m_iSamplingEnded{-1};
    std::atomic<int> m_iNewCfg{-1};
    int m_iQuit = -1;
    int m_iDone = -1;
    int m_iStarted = -1;
    bool m_bLaunched = false;         // started since the last StopThread
    QSdrHandling *m_pHandling;
    const CSdrCalTable *m_pCalTable;
    // The running record's calibration group, taken with its configuration: a search pass
    // may change the device's own at any time.
    const StructCalGroup *m_pCalGroup = nullptr;
    int m_iTimeoutMs = -1;
    // The read this thread asked for and whose end it has not yet handled (only the
    // sampling-ended branch ends it), and that read's number.
    bool m_bReadActive = false;
    uint64_t m_ullReadNr = 0;
    // The lost buffers already warned of and the time of the last warning (steady clock, ms;
    // -1 none yet): the limit belongs to the opened receiver, whatever records come and go.
    uint64_t m_ullLostTold = 0;
    uint64_t m_ullLostToldUs = 0;
    int64_t m_llLostToldMs = -1;
};

// The driver's one global object: the search thread, the device list, the calibration table.
class QSdrHandling : public CDriverThread
{
public:
    QSdrHandling();
    ~QSdrHandling() override;

    bool StartThread();
    void StopThread();
    bool IsSearching();

    // What the exports do.
    int32_t Search(const StructVelDriverSearch *pSearch);
    int32_t SearchStop();
    int32_t StartRecord(const StructVelDriverRecordCfg *pCfg, uint32_t *pulRecordHandle);
    int32_t StopRecord(uint32_t ulRecordHandle);
    void ResetRecordHandles() { m_ulRecordHandles.store(0); }
    // The last record handle given out; for tests of the counter's wrap.
    void SetRecordHandleCounter(uint32_t ulLast) { m_ulRecordHandles.store(ulLast); }

    void SignalPurge();
    const CSdrCalTable *CalTable() const { return m_pCalTable; }

    // Identity of an open or openable receiver (USB texts, tuner, gains).
    static bool Raw_Identify_Device(StructRtlSdrDevice *pDevice);
    // Folder of the host program, with a trailing "/" unless empty.
    static QString HostFolder();

protected:
    void run() override;

private:
    void Raw_Search_Devices();
    void Raw_Load_DeviceCfg(StructRtlSdrDevice *pDevice);
    // False when a thread of the record did not end and was left running.
    bool Raw_Stop_Device(StructRtlSdrDevice *pDevice, bool bForce);
    void Raw_Free_Unlinked(StructRtlSdrDevice *pList);
    void Raw_Unlink(StructRtlSdrDevice *pDevice);
    void Raw_Purge();
    bool Raw_Stop_Test() const { return m_bSearchStop.load(); }
    StructRtlSdrDevice *Raw_Find_Device(uint32_t ulDeviceId);
    uint32_t Raw_Next_Record_Handle();

    QWaitForMultipleObjects m_SetA;
    QWaitForMultipleObjects m_SetB;
    int m_iQuit = -1;
    int m_iSearch = -1;
    int m_iSearchStop = -1;
    std::atomic<int> m_iPurge{-1};    // set by receiver threads through SignalPurge
    int m_iDone = -1;
    bool m_bLaunched = false;         // started since the last StopThread
    std::atomic<bool> m_bSearchStop{false};

    std::mutex m_SearchLock;
    StructVelDriverSearch m_Search;

    std::atomic<bool> m_bSearching{false};
    CSdrCalTable *m_pCalTable;

    // The device list: exports, the search thread and StopThread change and walk it under this
    // lock; it is never held while a callback runs on this thread.
    std::mutex m_DeviceLock;
    StructRtlSdrDevice *m_pFirstDevice = nullptr;
    uint32_t m_ulDeviceCounter = 0;
    std::atomic<uint32_t> m_ulRecordHandles{0};
};

// The plug-in's global object and its load / unload.
QSdrHandling *SdrHandling();
// Builds the global object and binds the receiver library; the binding result is kept.
void Driver_Attach();
void Driver_Detach();
int Driver_BindResult();

int32_t Driver_Init(const uint32_t apiVersion[2], StructVelDriverInfo *pInfo);
int32_t Driver_Deinit();

}  // namespace OndaroDriver
