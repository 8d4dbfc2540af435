#pragma once
// The recorder's central object: settings, loaded driver plug-ins, found receivers, jobs,
// status reporting, named-semaphore reactions and the scheduler thread with its wait loop.

#include <QMutex>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <memory>

#include "ondarorecordstatus.h"
#include "ondarodriver_rtlsdr/veldriver_interface.h"
#include "ondarojobs.h"

class QCoreApplication;
class QLockFile;
class COndaroSaveResult;
class QOndaroRunEventCmd;
class QSystemSignalling;
class QWaitForMultipleObjects;
namespace Platform { class DynLib; }

// Driver plug-in files found at program start, the file found last first.
using StructDriverFileList = QStringList;

// One receiver entry of the location settings: announced to its driver by a connection string.
struct StructLocaleSdrEntry {
    QString strDriver;
    QString strConnect;
    quint32 ulFlags = 0; // bit 0: added to a loaded driver; bit 1: its driver was not needed
};

// The location settings (location INI).
struct StructLocaleSettings {
    QString LocationName;
    qint32 lSearchTimeOut = 30;
    qint32 lSearchInterval = 30;
    QList<StructLocaleSdrEntry> lstSdr;
    QString RecordPath;
    QString BaseFileName;
    qint32 MaxAge = -1;
    qint64 MinDiskSpace = 10485760;
};

// One queued record status report of a driver.
struct StructRecordStatusEntry {
    quint64 ullJobId;
    quint32 ulRecordHandle;
    qint32 lCode; // 0 = free
    char szText[128];
};

enum EnumDriverState : quint8 {
    DriverState_Loaded = 1,
    DriverState_Searching = 2,
    DriverState_Searched = 3,
};

struct StructActiveSdrList;

// Handed to the driver as the search callback's user pointer.
struct SearchUserBlock {
    quint32 ulMarker;
    QString strDllPath;
    class COndaroScheduler *pScheduler;
};

// One found receiver.
struct StructSdrDeviceList {
    qint32 lDriverIndex = -1;
    StructVelDriverDeviceData5V stDevice;
    quint32 ulFlags = 0; // bit 0: reported by the driver's last search
    quint32 ulJobId = 0;
    StructVelDriverRecordCfg stRecordCfg;
    quint32 ulRecordHandle = 0;
    StructSdrDeviceList();
};

// One loaded driver plug-in. Allocated on its own and never moved while listed: the driver
// keeps a pointer to its search user block.
struct StructActiveSdrList {
    QString strDllPath;
    std::unique_ptr<Platform::DynLib> pLib;
    FnVelDriver_Init fnInit = nullptr;
    FnVelDriver_Deinit fnDeinit = nullptr;
    FnVelDriver_Search fnSearch = nullptr;
    FnVelDriver_SearchStop fnSearchStop = nullptr;
    FnVelDriver_AddNewDevice fnAddNewDevice = nullptr;
    FnVelDriver_StartRecord fnStartRecord = nullptr;
    FnVelDriver_StopRecord fnStopRecord = nullptr;
    StructVelDriverInfo stInfo;
    StructVelDriverSearch stSearch;
    SearchUserBlock stUser;
    quint8 ucState = DriverState_Loaded;
    quint32 ulFlags = 0; // bit 0: a search result arrived that has not been printed
    QList<StructSdrDeviceList *> lstDevices;
    StructActiveSdrList();
    ~StructActiveSdrList();
};

// A driver call that may block and is therefore made after the scheduler mutex was released.
struct StructQueuedStopRecord {
    StructActiveSdrList *pDriver = nullptr;
    quint32 ulRecordHandle = 0;
    quint32 ulDeviceId = 0; // no new record starts on this receiver before the stop was made
    bool bReport = false; // a failed stop is reported with the names below
    QString strTypeName;
    QString strSerial;
    QString strJobName;
};

class COndaroScheduler : public QThread
{
    Q_OBJECT
public:
    COndaroScheduler();
    ~COndaroScheduler() override;

    bool StartThread(QCoreApplication *app, StructDriverFileList *driverFiles);
    void Raw_StopThread(bool restart, const QString &message);
    void Raw_Save_Status(const QString &message, EnumOndaroRecordAction action, EnumOndaroRecordResult result);
    void ClearLastError();
    qint32 ExitCode() const { return m_lExitCode; }
    bool IsSchedulerRunning() const { return m_bRunActive.load(); }

    static QString DriverResultText(qint32 code);
    static QString Raw_VersionText(quint8 y, quint8 b, quint8 c, quint8 d);

public slots:
    void StopThread();
    void COndaroSaveResult_Stopped(int code);
    void Save_Status(const QString &message, const int action, const int result);
    void QSystemSignalling_Trigger(const QString &key);
    void QSystemSignalling_Trigger();

protected:
    void run() override;

private:
    friend struct SchedulerTestAccess;

    // Command line and location settings.
    bool Raw_Parse_Cmd();
    bool Raw_Load_Locale_Settings();
    bool Raw_Load_Record_Settings(bool generate);
    bool Raw_Take_Instance_Locks();
    [[noreturn]] void Raw_Exit_Now(int code);

    // Status.
    QString Raw_Status_Summary();

    // Start clean-up.
    void Raw_Start_Cleanup();

    // Driver host.
    bool Raw_Load_SdrDriver();
    bool Raw_Unload_SdrDriver();
    bool Raw_Is_Driver_Needed(const QString &text) const;
    void Raw_Load_SdrDriver_PrintInfo(const StructActiveSdrList &driver);
    bool Raw_Search_SdrDriver();
    static void CallBack_Search_Result(void *user, const StructVelDriverDeviceData5V *first);
    void Raw_Search_SdrDriver_Result(const StructVelDriverDeviceData5V *first, const QString &dllPath);
    void Raw_Event_Search();
    void Raw_Event_Search_PrintInfo(const StructActiveSdrList &driver);
    bool Raw_Check_DoubleSerial(QString &text) const;
    void Raw_Check_SearchTimeOut();
    void Raw_Check_SearchInterval();
    // The receiver of a job's receiver record (type and serial text, at most 64 bytes each).
    StructSdrDeviceList *Raw_Find_SdrDevice(const char *sdrHw, const char *sdrSer);
    StructSdrDeviceList *Raw_Find_SdrDevice(const StructSdrInfo &sdr);
    bool Raw_Is_Stop_Queued(const StructSdrDeviceList *device) const;
    StructSdrDeviceList *Raw_Find_SdrDevice_ByHandle(quint32 handle);
    void Raw_Queue_StopRecord(StructActiveSdrList *driver, const StructSdrDeviceList &device,
                              const StructJobList &job, bool report);
    void Raw_Run_Queued_Driver_Calls();

    // Device configuration file.
    bool Raw_Event_Search_WriteCfg();
    QString Raw_Read_BiosSerial();

    // Record configuration.
    bool Raw_Load_Record_Settings_Read(bool generate, QList<StructJobList *> &jobs,
                                       QList<StructEventList *> &events, int &keptJobs, int &keptEvents);
    void Raw_Merge_Jobs(QList<StructJobList *> &jobs);
    void Raw_Merge_Events(QList<StructEventList *> &events);

    // Record jobs (activation, selection, start and stop of driver records).
    const char *Raw_Text_Time(qint64 t);
    const char *Raw_Text_DateTime(qint64 t);
    void Raw_Job_Print(const StructJobList &job, const QString &text, int level);
    void Raw_Event_Print(const StructEventList &event, const QString &text, int level);
    bool Raw_Activate_Jobs();
    void Raw_Queue_Configuration();
    quint32 Raw_Check_Jobs(qint64 now);
    quint32 Raw_Select_Job(qint64 now);
    // options: the chosen FFT entry's usOptions, when given; entry: its index, when given.
    bool Raw_Build_RecordCfg_Fft(const StructSdrDeviceList &device, const StructJobList &job,
                                 StructVelDriverRecordCfg &cfg, quint16 *options = nullptr,
                                 quint32 *entry = nullptr);
    // How long (ms) one sweep of a record of this configuration on this FFT entry takes at
    // most: the time until its first data block.
    static double Raw_Sweep_Estimate_Ms(const StructVelDriverFftEntry &entry, const StructVelDriverRecordCfg &cfg);
    // How long (ms) a record of this configuration on this FFT entry may go without a data
    // block before it counts as stopped: twice its sweep (it delivers after every sweep,
    // whatever its job time) and 30 s more.
    static qint64 Raw_Silence_Limit_Ms(const StructVelDriverFftEntry &entry, const StructVelDriverRecordCfg &cfg);
    static qint64 Raw_Steady_Ms();
    // Running records silent for longer than their limit are handled as interrupted ones.
    void Raw_Check_Silent_Records(qint64 nowMs);
    void Raw_Start_Job(quint32 jobId);
    int Raw_Find_Job(quint32 jobId) const;
    void Raw_Start_Result(StructJobList *job, StructSdrDeviceList *device, qint32 code);
    // A failed start or record (code not 0) of a running job: the record is stopped, the job
    // retried, disabled or left to a new search. silentS above 0: the record gave no data for
    // that many seconds, which is what the log and the status tell.
    void Raw_Record_Failed(StructJobList *job, StructSdrDeviceList *device, qint32 code, qint64 silentS);
    int Raw_Stop_Record(quint32 jobId, bool report);
    bool Raw_Delete_Job(quint32 jobId, bool report);
    bool Raw_Delete_Event(quint32 assignId, bool report);
    void Raw_Empty_StatusQueue();
    void Raw_Hand_Over_Results();

    // Driver callbacks and event reports.
    static void CallBack_Record_Data(void *user, uint64_t ullJobIndex, const StructVelDriverRecordData *data);
    bool Raw_Record_Data(StructJobList *job, StructSdrDeviceList *device, const StructVelDriverRecordData *data);
    static void CallBack_Record_Status(void *user, uint64_t ullJobIndex, const StructVelDriverRecordStatus *status);
    static void CallBack_Event_Result(void *user, const StructMonitorRecord *event,
                                      const StructMonitorRecord *measurement);
    void Raw_Event_Result(const StructMonitorRecord *event, const StructMonitorRecord *measurement);

public:
    // Grid time of a periodic job: the first point start + k * period not before now.
    static qint64 Raw_Next_Grid_Time(qint64 now, qint64 start, qint64 period);
    // The resolution, its multiple and the FFT entry's bandwidth ratio chosen for a span of
    // points values (false: no entry fits); entry: the index of the chosen FFT entry, when given.
    static bool Raw_Choose_Fft(const StructVelDriverDeviceData5V &device, quint64 span, quint32 points,
                               float &resolution, quint32 &multiple, quint32 *entry = nullptr);
    // A trace level as stored in a measurement bin.
    static qint8 Raw_Bin_Level(float level);

private:

    // Fields, in the order of their use.
    quint32 m_ulSequenceNumber = 0;
    QCoreApplication *m_pApp = nullptr;
    StructDriverFileList *m_pDriverFiles = nullptr;
    qint32 m_lExitCode = 0;
    QWaitForMultipleObjects *m_pWaitA = nullptr;
    QWaitForMultipleObjects *m_pWaitB = nullptr;
    int m_iEventStop = -1;
    int m_iEventResults = -1;
    int m_iEventRecordStatus = -1;
    int m_iEventSearchDone = -1;
    int m_iEventRestart = -1;
    int m_iEventFinished = -1;
    qint64 m_llLastCheckTime = 0;
    qint64 m_llSearchDeadline = -1;
    qint64 m_llNextSearchTime = -1;
    QMutex m_Mutex;
    QString m_strLocaleCfg;
    QString m_strRecordCfg;
    QString m_strDeviceCfg;
    QString m_strStatusFile;
    bool m_bGenerate = false;
    std::atomic<bool> m_bStartUp{true}; // read by the semaphore reactions on the main thread
    bool m_bLogMode = false;
    StructLocaleSettings *m_pSettings = nullptr;
    QList<StructActiveSdrList *> m_lstDrivers;
    quint32 m_ulJobCounter = 0;
    QList<StructJobList *> m_lstJobs;
    QList<StructEventList *> m_lstEvents;
    StructRecordStatusEntry *m_pStatusQueue = nullptr;
    quint32 m_ulQueueSize = 0;
    quint32 m_ulQueueWrite = 0;
    COndaroSaveResult *m_pSaveResult = nullptr;
    QOndaroRunEventCmd *m_pRunEventCmd = nullptr;
    quint32 *m_pCandidates = nullptr; // job-check scratch: indices into the job list
    quint32 m_ulCandidateCapacity = 0;
    quint32 m_ulCandidateCount = 0;
    char m_szTextBuffer[64] = {};
    QString m_strLastError;
    QSystemSignalling *m_pSignalling = nullptr;
    // Traces dropped because all result slots of their job were busy, and record status
    // reports dropped because the queue entry was busy.
    std::atomic<quint64> m_ullSlotDropped{0};
    std::atomic<quint64> m_ullStatusDropped{0};

    // Serialises every status write (sequence number, last error text, status file).
    QMutex m_StatusMutex;
    // Driver calls that may block, queued under m_Mutex and made after it was released.
    QList<StructQueuedStopRecord> m_lstQueuedStops;
    // True from a successful start until run() has finished its shutdown.
    std::atomic<bool> m_bRunActive{false};
    // Single instance: the folder of the named-semaphore keys and the configuration folder.
    std::unique_ptr<QLockFile> m_pKeyLock;
    std::unique_ptr<QLockFile> m_pCfgLock;
    QString m_strCfgLockPath;
};
