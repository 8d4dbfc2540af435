/*
 * Runs the recorder: it parses the command line, reads the location settings, holds lock files
 * that allow one recorder per key folder and per configuration folder, and creates the named
 * events through which other processes ask for status, device configuration, a restart, error
 * clearing or quit. StartThread prepares everything on the calling thread and starts run(), which
 * loads the SDR driver, starts the result-saving and event-command threads and then handles the
 * scheduler's wait events under m_Mutex until a stop or restart event arrives. Shutdown stops the
 * records first, then the helper threads, then frees jobs and events, unloads the driver and sets
 * m_iEventFinished for Raw_StopThread. Every status change goes through Raw_Save_Status, which
 * writes the status file with a rising sequence number and the last error.
 */
#include "ondaroscheduler.h"
#include "platform/userruntimedir.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QMetaObject>
#include <QSettings>
#include <QStandardPaths>
#include <QTextCodec>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "ondaroruneventcmd.h"
#include "ondarosaveresult.h"
#include "platform/dynlib.h"
#include "platform/normalizepath.h"
#include "systemsignalling.h"

namespace {
// Names of the named events shared with other processes; StartThread creates the first five, while
// the acknowledge is only set after a status or generate request has been answered.
const QString kKeyStatus = QStringLiteral("OndaroRecord_Status");
const QString kKeyRecord = QStringLiteral("OndaroRecord_Record");
const QString kKeyGenerate = QStringLiteral("OndaroRecord_Generate");
const QString kKeyQuit = QStringLiteral("OndaroRecord_Quit");
const QString kKeyClearError = QStringLiteral("OndaroRecord_ClearError");
const QString kKeyAck = QStringLiteral("OndaroRecord_Ack");
const QString kLockName = QStringLiteral("OndaroRecord.lock");

// Path of a file directly in the writable temporary folder, used for the defaults of the device
// configuration and the status file.
QString defaultTempFile(const char *name)
{
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QLatin1Char('/') + QLatin1String(name);
}

// Lock file that stands for a named single-instance mutex; a stale lock of a crashed
// recorder is taken over.
std::unique_ptr<QLockFile> tryLock(const QString &path)
{
    auto lock = std::make_unique<QLockFile>(path);
    // No age limit: a lock is stale only when the process that holds it is gone, which
    // tryLock finds out by itself.
    lock->setStaleLockTime(0);
    // With a zero timeout this returns at once, giving null when another live process holds the
    // lock.
    if (!lock->tryLock(0))
        return nullptr;
    return lock;
}
}

COndaroScheduler::COndaroScheduler()
{
    m_pWaitA = new QWaitForMultipleObjects();
    m_pWaitB = new QWaitForMultipleObjects();
    m_strLocaleCfg = QStringLiteral("ondarolocation.ini");
    m_strRecordCfg = QStringLiteral("record.velcfg");
    m_strDeviceCfg = defaultTempFile("generate.velcfg");
    m_strStatusFile = defaultTempFile("velrecordstatus.ini");
    m_pSettings = new StructLocaleSettings();
    m_pSaveResult = new COndaroSaveResult();
    m_pRunEventCmd = new QOndaroRunEventCmd();

    // The named-semaphore keys live in the temporary folder; creating a key that another
    // recorder uses would reset its count and its end would remove it, so the keys are only
    // touched while this lock is held.
    m_pKeyLock = tryLock(Platform::userRuntimeFolder() + QLatin1Char('/') + kLockName);

    m_pSignalling = new QSystemSignalling();
    // Only the quit key is created here, so a quit request can already arrive before StartThread
    // creates the others.
    if (m_pKeyLock)
        m_pSignalling->CreateEventQ(kKeyQuit);

    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // Start value of the status sequence number, seeded from the time; every write of the status
    // file increments it.
    m_ulSequenceNumber = static_cast<quint32>(std::rand());

    // Queued connections: signals emitted on the saving and command threads run these slots in the
    // scheduler object's thread, not in the sender's.
    connect(m_pSignalling, SIGNAL(Signal_Trigger(const QString &)), this,
            SLOT(QSystemSignalling_Trigger(const QString &)), Qt::QueuedConnection);
    connect(m_pSaveResult, SIGNAL(Save_Status(const QString &, const int, const int)), this,
            SLOT(Save_Status(const QString &, const int, const int)), Qt::QueuedConnection);
    connect(m_pRunEventCmd, SIGNAL(Save_Status(const QString &, const int, const int)), this,
            SLOT(Save_Status(const QString &, const int, const int)), Qt::QueuedConnection);
    // Application shutdown stops the scheduler thread through the same path as a quit request.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), SIGNAL(aboutToQuit()), this, SLOT(StopThread()));
}

COndaroScheduler::~COndaroScheduler()
{
    // Stops without a status message and joins for up to five seconds; only then is what the
    // thread used freed.
    Raw_StopThread(false, QString());
    wait(5000);
    Raw_Unload_SdrDriver();
    // A job that Raw_Delete_Job does not remove is deleted here, and the qDeleteAll after it frees
    // any still in the list.
    for (int i = m_lstJobs.size() - 1; i >= 0; --i)
        if (!Raw_Delete_Job(m_lstJobs.at(i)->ulJobId, false))
            delete m_lstJobs.takeAt(i);
    qDeleteAll(m_lstJobs);
    m_lstJobs.clear();
    qDeleteAll(m_lstEvents);
    m_lstEvents.clear();
    delete m_pRunEventCmd;
    delete m_pSaveResult;
    delete[] m_pCandidates;
    delete m_pWaitB;
    delete m_pWaitA;
    delete m_pSettings;
    delete[] m_pStatusQueue;
    delete m_pSignalling;
    m_pCfgLock.reset();
    m_pKeyLock.reset();
}

// y counts years from 2000, with 0 giving year 0; zero parts are dropped only from the end:
// (5,2,1,0) gives "2005.2.1", while (5,2,0,3) gives "2005.2.0.3".
QString COndaroScheduler::Raw_VersionText(quint8 y, quint8 b, quint8 c, quint8 d)
{
    const int year = y ? 2000 + y : 0;
    if (d)
        return QStringLiteral("%1.%2.%3.%4").arg(year).arg(b).arg(c).arg(d);
    if (c)
        return QStringLiteral("%1.%2.%3").arg(year).arg(b).arg(c);
    return QStringLiteral("%1.%2").arg(year).arg(b);
}

QString COndaroScheduler::DriverResultText(qint32 code)
{
    // Codes -1 to -8 have texts; zero, positive and other negative codes give "Unknown error
    // code".
    switch (code) {
    case -1: return QStringLiteral("General error");
    case -2: return QStringLiteral("Version of structur (or API level by InitVelDriver) is not supported");
    case -3: return QStringLiteral("Function is not supported by driver");
    case -4: return QStringLiteral("Record handle is unknown");
    case -5: return QStringLiteral("Driver handle is unknown");
    case -6: return QStringLiteral("No memory can not start thread....");
    case -7: return QStringLiteral("Record already running");
    case -8: return QStringLiteral("Can not open/start record/interrupted record");
    default: return QStringLiteral("Unknown error code");
    }
}

// ---------------------------------------------------------------------------------------------
// Start and stop

bool COndaroScheduler::Raw_Take_Instance_Locks()
{
    // Tries the key lock again when the constructor could not take it, so a later start succeeds
    // once the holder is gone.
    if (!m_pKeyLock)
        m_pKeyLock = tryLock(Platform::userRuntimeFolder() + QLatin1Char('/') + kLockName);
    return m_pKeyLock != nullptr;
}

bool COndaroScheduler::StartThread(QCoreApplication *app, StructDriverFileList *driverFiles)
{
    // m_bRunActive is set before start() and cleared only at the end of run(), so it also covers a
    // thread that is starting or still shutting down.
    if (isRunning() || m_bRunActive) {
        Raw_Save_Status(tr("Error: Already running'!"), RecordAction_ErrorStart, RecordResult_Error);
        return false;
    }
    if (!m_pSignalling) {
        Raw_Save_Status(tr("Error: Internal resource error!"), RecordAction_ErrorStart, RecordResult_Error);
        return false;
    }
    // Another recorder holds the keys: touching them would break its semaphores.
    if (!Raw_Take_Instance_Locks()) {
        Raw_Save_Status(tr("Multiple instances, or system events failed!"), RecordAction_ErrorStart, RecordResult_Error);
        return false;
    }
    bool ok = true;
    for (const QString &key : {kKeyStatus, kKeyRecord, kKeyGenerate, kKeyQuit, kKeyClearError})
        ok = m_pSignalling->CreateEventQ(key) && ok;
    if (!ok) {
        Raw_Save_Status(tr("Multiple instances, or system events failed!"), RecordAction_ErrorStart, RecordResult_Error);
        return false;
    }
    m_pApp = app;
    m_pDriverFiles = driverFiles;

    // Raw_Parse_Cmd ends the process itself for help, version or an invalid command line.
    if (!Raw_Parse_Cmd()) {
        Raw_Start_Cleanup();
        return false;
    }
    // One recorder per configuration folder.
    {
        const QString lockPath = QFileInfo(m_strLocaleCfg).absolutePath() + QLatin1Char('/') + kLockName;
        const QString keyLockPath = Platform::userRuntimeFolder() + QLatin1Char('/') + kLockName;
        // Skips the configuration lock when it is the same file as the key lock, which is already
        // held, or when this path is still held from an earlier start.
        if (QFileInfo(lockPath).absoluteFilePath() != QFileInfo(keyLockPath).absoluteFilePath()
            && lockPath != m_strCfgLockPath) {
            m_pCfgLock.reset();
            m_strCfgLockPath.clear();
            m_pCfgLock = tryLock(lockPath);
            // A missing configuration folder is not an error here: no lock is held, and
            // Raw_Load_Locale_Settings then fails on its first key.
            if (!m_pCfgLock && QFileInfo(lockPath).dir().exists()) {
                Raw_Save_Status(tr("Multiple instances, or system events failed!"), RecordAction_ErrorStart,
                                RecordResult_Error);
                Raw_Start_Cleanup();
                return false;
            }
            if (m_pCfgLock)
                m_strCfgLockPath = lockPath;
        }
    }
    if (!m_pWaitA || !m_pWaitB || !m_pSettings || !m_pSaveResult || !m_pRunEventCmd) {
        Raw_Save_Status(tr("Error: Can not create internal resources'!"), RecordAction_ErrorStart, RecordResult_Error);
        Raw_Start_Cleanup();
        return false;
    }
    // Drops the driver, jobs and events of a previous run, so a restart begins empty.
    Raw_Unload_SdrDriver();
    for (int i = m_lstJobs.size() - 1; i >= 0; --i)
        if (!Raw_Delete_Job(m_lstJobs.at(i)->ulJobId, false))
            delete m_lstJobs.takeAt(i);
    qDeleteAll(m_lstEvents);
    m_lstEvents.clear();
    m_ulQueueWrite = 0;

    if (!Raw_Load_Locale_Settings()) {
        Raw_Start_Cleanup();
        return false;
    }
    if (!Raw_Load_Record_Settings(m_bGenerate)) {
        Raw_Start_Cleanup();
        return false;
    }
    // Events of a previous run are closed before new ones are made; run() compares the results of
    // WaitForEvents against these indices.
    m_pWaitA->CloseAllEvents();
    m_pWaitB->CloseAllEvents();
    m_iEventStop = m_pWaitA->CreateEvent(false);
    m_iEventResults = m_pWaitA->CreateEvent(true);
    m_iEventRecordStatus = m_pWaitA->CreateEvent(true);
    m_iEventSearchDone = m_pWaitA->CreateEvent(true);
    m_iEventRestart = m_pWaitA->CreateEvent(false);
    m_iEventFinished = m_pWaitB->CreateEvent(false);
    if (m_iEventStop < 0 || m_iEventResults < 0 || m_iEventRecordStatus < 0 || m_iEventSearchDone < 0
        || m_iEventRestart < 0 || m_iEventFinished < 0) {
        Raw_Save_Status(tr("Error: Can not create internal resources'!"), RecordAction_ErrorStart, RecordResult_Error);
        Raw_Start_Cleanup();
        return false;
    }
    m_llSearchDeadline = -1;
    m_llNextSearchTime = -1;
    Raw_Save_Status(tr("Starting..."), RecordAction_Record, RecordResult_Running);

    // Set before start() so that Raw_StopThread and COndaroSaveResult_Stopped act on the new
    // thread at once.
    m_bRunActive = true;
    start(QThread::InheritPriority);
    // A thread that has already run to its end counts as started; only one that neither runs nor
    // has finished is a failure.
    if (!isRunning() && !isFinished()) {
        m_bRunActive = false;
        Raw_Save_Status(tr("Error: Can not create internal resources'!"), RecordAction_ErrorStart, RecordResult_Error);
        Raw_Start_Cleanup();
        return false;
    }
    return true;
}

void COndaroScheduler::Raw_Start_Cleanup()
{
    // Closes what StartThread created, including the named event queues; the lock files stay held
    // and m_iEventFinished keeps its index.
    if (m_pWaitA)
        m_pWaitA->CloseAllEvents();
    if (m_pWaitB)
        m_pWaitB->CloseAllEvents();
    if (m_pSignalling)
        m_pSignalling->CloseAllEventQ();
    m_iEventStop = m_iEventResults = m_iEventRecordStatus = m_iEventSearchDone = m_iEventRestart = -1;
}

void COndaroScheduler::Raw_Exit_Now(int code)
{
    fflush(stdout);
    fflush(stderr);
    if (m_pSignalling)
        m_pSignalling->CloseAllEventQ();
    m_pCfgLock.reset();
    m_pKeyLock.reset();
    std::exit(code);
}

void COndaroScheduler::StopThread()
{
    // The last error is cleared first, so the stop status is written as a plain Ok without the
    // earlier error.
    ClearLastError();
    Raw_StopThread(false, tr("Bye, bye..."));
}

void COndaroScheduler::ClearLastError()
{
    QMutexLocker lock(&m_StatusMutex);
    m_strLastError.clear();
}

void COndaroScheduler::Raw_StopThread(bool restart, const QString &message)
{
    // Does nothing once run() has ended or when it was never started.
    if (!m_bRunActive)
        return;
    // A restart leaves the application running after run() ends; a stop makes run() end the
    // application with m_lExitCode.
    if (restart)
        m_pWaitA->SetEvent(static_cast<uint>(m_iEventRestart));
    else
        m_pWaitA->SetEvent(static_cast<uint>(m_iEventStop));
    // Waits up to five seconds for m_iEventFinished, which run() sets as its last step; the thread
    // is joined only when run() has by then cleared m_bRunActive.
    m_pWaitB->WaitForEvents(5000);
    if (!m_bRunActive)
        wait(5000); // the thread has finished its shutdown; join it
    m_pWaitA->CloseAllEvents();
    m_pWaitB->CloseAllEvents();
    if (!message.isEmpty())
        Raw_Save_Status(message, RecordAction_Stop, RecordResult_Ok);
}

void COndaroScheduler::COndaroSaveResult_Stopped(int code)
{
    // Only a running scheduler takes the code, which becomes the application's exit code when
    // run() ends, e.g. ExitCode_StoreFailed (-4) after a storage failure.
    if (m_bRunActive) {
        m_lExitCode = code;
        m_pWaitA->SetEvent(static_cast<uint>(m_iEventStop));
    }
}

void COndaroScheduler::Save_Status(const QString &message, const int action, const int result)
{
    // Arrives on the main thread without a lock; the job summary reads the scheduler's lists.
    QMutexLocker lock(&m_Mutex);
    Raw_Save_Status(message, static_cast<EnumOndaroRecordAction>(action), static_cast<EnumOndaroRecordResult>(result));
}

// ---------------------------------------------------------------------------------------------
// Scheduler thread

void COndaroScheduler::run()
{
    bool restart = false;
    bool loop = false;
    bool exitConnected = false;
    // The helper threads start only once a driver has been loaded and searched; otherwise run()
    // goes straight to shutdown and ends the application.
    if (Raw_Load_SdrDriver() && Raw_Search_SdrDriver()) {
        // Connected for each run and removed at shutdown, so a save thread that stops on its own
        // turns into this run's stop event.
        connect(m_pSaveResult, SIGNAL(exitThread(int)), this, SLOT(COndaroSaveResult_Stopped(int)),
                Qt::QueuedConnection);
        exitConnected = true;
        StructSaveResultSettings storage;
        storage.RecordPath = m_pSettings->RecordPath;
        storage.BaseFileName = m_pSettings->BaseFileName;
        storage.MaxAge = m_pSettings->MaxAge;
        storage.MinDiskSpace = m_pSettings->MinDiskSpace;
        storage.LogMode = m_bLogMode;
        // The loop runs only when both helper threads have started.
        if (m_pSaveResult->StartThread(storage) && m_pRunEventCmd->StartThread(m_pApp))
            loop = true;
    }
    if (loop) {
        m_llLastCheckTime = QDateTime::currentSecsSinceEpoch();
        for (;;) {
            const int ev = m_pWaitA->WaitForEvents(1000);
            // Results below -1 are wait errors and end the loop; -1 is the one-second time-out.
            if (ev < -1)
                break;
            bool leave = false;
            {
                QMutexLocker lock(&m_Mutex);
                // Time-outs still reach the search time-out check below, so that check runs at
                // least about once a second.
                if (ev == -1) {
                    // time-out
                } else if (ev == m_iEventResults) {
                    Raw_Check_Jobs(QDateTime::currentSecsSinceEpoch());
                    Raw_Hand_Over_Results();
                } else if (ev == m_iEventRecordStatus) {
                    Raw_Empty_StatusQueue();
                    Raw_Check_Jobs(QDateTime::currentSecsSinceEpoch());
                } else if (ev == m_iEventSearchDone) {
                    Raw_Event_Search();
                } else if (ev == m_iEventRestart) {
                    restart = true;
                    leave = true;
                } else {
                    // The stop event, and any index not handled above, ends the loop.
                    leave = true;
                }
                if (!leave)
                    Raw_Check_SearchTimeOut();
            }
            // Queued driver calls run after the mutex is released, in every round including the
            // last one.
            Raw_Run_Queued_Driver_Calls();
            if (leave)
                break;
        }
    }
    // Shutdown.
    if (exitConnected)
        disconnect(m_pSaveResult, SIGNAL(exitThread(int)), this, SLOT(COndaroSaveResult_Stopped(int)));
    // The jobs' records are stopped first, so that no result or event arrives at the
    // threads below after they stopped.
    {
        QMutexLocker lock(&m_Mutex);
        for (StructJobList *job : qAsConst(m_lstJobs))
            Raw_Stop_Record(job->ulJobId, false);
    }
    // Runs the driver calls queued by the record stops before the helper threads are stopped.
    Raw_Run_Queued_Driver_Calls();
    if (m_pSaveResult->isRunning())
        m_pSaveResult->StopThread();
    if (m_pRunEventCmd->isRunning())
        m_pRunEventCmd->StopThread();
    {
        QMutexLocker lock(&m_Mutex);
        // Jobs and events that Raw_Delete_Job or Raw_Delete_Event do not remove are deleted here;
        // qDeleteAll frees the rest.
        for (int i = m_lstJobs.size() - 1; i >= 0; --i)
            if (!Raw_Delete_Job(m_lstJobs.at(i)->ulJobId, false))
                delete m_lstJobs.takeAt(i);
        for (int i = m_lstEvents.size() - 1; i >= 0; --i)
            if (!Raw_Delete_Event(m_lstEvents.at(i)->AssignEvent.AssignEventNr, false))
                delete m_lstEvents.takeAt(i);
        qDeleteAll(m_lstJobs);
        m_lstJobs.clear();
        qDeleteAll(m_lstEvents);
        m_lstEvents.clear();
        m_ulQueueWrite = 0;
    }
    Raw_Run_Queued_Driver_Calls();
    // Deinit waits for the driver's search thread, whose callback may wait for the mutex:
    // called without holding it.
    Raw_Unload_SdrDriver();
    // The exit code is read before m_bRunActive is cleared, after which COndaroSaveResult_Stopped
    // stores none.
    const qint32 code = m_lExitCode;
    m_bRunActive = false;
    // Wakes Raw_StopThread, which is waiting on m_iEventFinished.
    m_pWaitB->SetEvent(static_cast<uint>(m_iEventFinished));
    if (!restart) {
        // The exit is posted to the application's thread instead of being called from this one.
        QCoreApplication *app = m_pApp ? m_pApp : QCoreApplication::instance();
        if (app)
            QMetaObject::invokeMethod(app, [code]() { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    }
}

void COndaroScheduler::Raw_Empty_StatusQueue()
{
    if (!m_pStatusQueue)
        return;
    // Walks every slot once, starting at the write index: with size 8 and write index 5 the order
    // is 5, 6, 7, 0 … 4; a code of 0 marks an empty slot.
    for (quint32 n = 0; n < m_ulQueueSize; ++n) {
        StructRecordStatusEntry &e = m_pStatusQueue[(m_ulQueueWrite + n) % m_ulQueueSize];
        if (e.lCode == 0)
            continue;
        const int jobIndex = Raw_Find_Job(static_cast<quint32>(e.ullJobId));
        StructSdrDeviceList *device = Raw_Find_SdrDevice_ByHandle(e.ulRecordHandle);
        if (jobIndex < 0 || device->lDriverIndex < 0) {
            // The job was removed or its receiver left the device list (an unplugged receiver
            // reports its loss while the search drops it): nothing is left to handle. Kept, the
            // entry would block every later report of the other jobs.
            qWarning("Record status dropped: job %llu, record %u, code %d: %s",
                     static_cast<unsigned long long>(e.ullJobId), e.ulRecordHandle, e.lCode,
                     QByteArray(e.szText, int(qstrnlen(e.szText, sizeof e.szText))).constData());
            e.lCode = 0;
            continue;
        }
        Raw_Start_Result(m_lstJobs.at(jobIndex), device, e.lCode);
        // When handling the report removed the last job, the stop event ends run().
        if (m_lstJobs.isEmpty())
            m_pWaitA->SetEvent(static_cast<uint>(m_iEventStop));
        // Clearing the code frees the slot for the next report.
        e.lCode = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Status

void COndaroScheduler::Raw_Save_Status(const QString &message, EnumOndaroRecordAction action,
                                       EnumOndaroRecordResult result)
{
    // Every status starts with the UTC time, as "yyyy-MM-dd hh:mm:ss: text".
    QString text = QStringLiteral("%1: %2").arg(
        QDateTime::currentDateTimeUtc().toString(tr("yyyy-MM-dd hh:mm:ss")), message);
    QMutexLocker lock(&m_StatusMutex);
    // Ok with an empty message is a status request: the job summary follows the time, and any
    // stored last error follows on a line of its own.
    if (result == RecordResult_Ok) {
        if (message.isEmpty())
            text += Raw_Status_Summary();
        if (!m_strLastError.isEmpty())
            text += QStringLiteral("\n%1").arg(m_strLastError);
    } else if (result == RecordResult_Running) {
        if (!m_strLastError.isEmpty())
            text += QStringLiteral("\n%1").arg(m_strLastError);
    } else {
        // Any other result, error included, becomes the last error; it is stored before the
        // summary is appended, so the summary is not part of it.
        m_strLastError = text;
        // The job summary follows on a line of its own, as the summary's own additions do.
        if (action == RecordAction_Record)
            text += QStringLiteral("\n%1").arg(Raw_Status_Summary());
    }
    // Incremented and written under m_StatusMutex, so every write of the status file carries a new
    // number.
    ++m_ulSequenceNumber;
    StructOndaroRecordStatus status;
    status.ulSequenceNumber = m_ulSequenceNumber;
    status.eLastAction = action;
    status.eLastActionResult = result;
    status.clstrStatusMsg = text;
    QOndaroRecordStatus::SaveStatus(m_strStatusFile, status);
    // Logging happens after the lock is released.
    lock.unlock();
    if (result == RecordResult_Error)
        qCritical("%s", text.toLocal8Bit().constData());
    else if (m_bLogMode)
        qInfo("%s", text.toLocal8Bit().constData());
}

QString COndaroScheduler::Raw_Status_Summary()
{
    int running = 0;
    QStringList noSdrReceivers;              // receivers in order of first appearance
    QList<QStringList> noSdrJobs;            // job names per receiver
    QStringList failed;
    QStringList jobReceivers;                // every job's receiver, once
    QStringList receiversWithPresentJob;
    // The receiver key is "type:serial", read from fixed-size arrays with qstrnlen, so an array
    // without a terminating zero ends at its size.
    for (const StructJobList *job : qAsConst(m_lstJobs)) {
        const QString receiver = QStringLiteral("%1:%2").arg(QString::fromUtf8(job->SdrInfo.SdrHw, int(qstrnlen(job->SdrInfo.SdrHw, sizeof job->SdrInfo.SdrHw))),
                                                            QString::fromUtf8(job->SdrInfo.SdrSer, int(qstrnlen(job->SdrInfo.SdrSer, sizeof job->SdrInfo.SdrSer))));
        const QString name = Raw_Job_Name(*job);
        if (!jobReceivers.contains(receiver))
            jobReceivers.append(receiver);
        // Ready and Running count as running, NoSdr jobs are grouped by receiver, and every other
        // state counts as failed.
        if (job->ucState == JobState_Ready || job->ucState == JobState_Running) {
            ++running;
        } else if (job->ucState == JobState_NoSdr) {
            int idx = noSdrReceivers.indexOf(receiver);
            if (idx < 0) {
                noSdrReceivers.append(receiver);
                noSdrJobs.append(QStringList());
                idx = noSdrReceivers.size() - 1;
            }
            noSdrJobs[idx].append(name);
        } else {
            failed.append(name);
        }
        // A receiver counts as missing only when all of its jobs are NoSdr: with one NoSdr job and
        // one running job on the same receiver, it is not listed.
        if (job->ucState != JobState_NoSdr && !receiversWithPresentJob.contains(receiver))
            receiversWithPresentJob.append(receiver);
    }
    QStringList withoutJob;
    for (const StructActiveSdrList *driver : qAsConst(m_lstDrivers))
        for (const StructSdrDeviceList *dev : driver->lstDevices) {
            // Devices that report no info are not listed among the receivers without a job.
            if (!dev->stDevice.ucInfoPresent)
                continue;
            const QString name = QStringLiteral("%1:%2").arg(QString::fromUtf8(dev->stDevice.szTypeName),
                                                            QString::fromUtf8(dev->stDevice.szSerial));
            if (!jobReceivers.contains(name) && !withoutJob.contains(name))
                withoutJob.append(name);
        }
    QStringList missing;
    for (const QString &r : qAsConst(jobReceivers))
        if (!receiversWithPresentJob.contains(r))
            missing.append(r);

    // The first name gets a leading space and the rest ", "; first is shared across calls, so the
    // No SDR names of all receivers form one list.
    auto appendList = [](QString &out, const QStringList &names, bool &first) {
        for (const QString &n : names) {
            out += first ? QStringLiteral(" %1").arg(n) : QStringLiteral(", %1").arg(n);
            first = false;
        }
    };
    QString text;
    // E.g. two running jobs, job X without SDR and job Y failed give "Jobs: Run: 2; No SDR: X;
    // Failed: Y"; with none running the count reads "-".
    if (!noSdrReceivers.isEmpty() || !failed.isEmpty()) {
        text = running ? tr("Jobs: Run: %1").arg(running) : tr("Jobs: Run: -");
        if (!noSdrReceivers.isEmpty()) {
            text += tr("; No SDR:");
            bool first = true;
            for (const QStringList &names : qAsConst(noSdrJobs))
                appendList(text, names, first);
        }
        if (!failed.isEmpty()) {
            text += tr("; Failed:");
            bool first = true;
            appendList(text, failed, first);
        }
    } else if (running == 0) {
        text = tr("No job is defined");
    } else if (running == 1) {
        text = tr("The defined job is running");
    } else {
        text = tr("All %1 jobs are running").arg(running);
    }
    if (!missing.isEmpty()) {
        text += tr("\n(Status: Missing SDR:");
        bool first = true;
        appendList(text, missing, first);
        text += QLatin1Char(')');
    }
    if (!withoutJob.isEmpty()) {
        text += tr("\n(Status: Without job:");
        bool first = true;
        appendList(text, withoutJob, first);
        text += QLatin1Char(')');
    }
    // Nothing is lost silently: results, event commands and record status reports that
    // were dropped because a ring, slot or queue was full.
    const quint64 results = m_ullSlotDropped.load() + (m_pSaveResult ? m_pSaveResult->DroppedCount() : 0);
    const quint64 commands = m_pRunEventCmd ? m_pRunEventCmd->DroppedCount() : 0;
    const quint64 reports = m_ullStatusDropped.load();
    // Result drops add the scheduler's slot drops to the save thread's ring drops; the line
    // appears only when any count is non-zero.
    if (results || commands || reports)
        text += tr("\n(Status: Dropped results: %1, event commands: %2, record status reports: %3)")
                    .arg(results)
                    .arg(commands)
                    .arg(reports);
    return text;
}

// ---------------------------------------------------------------------------------------------
// Named-semaphore reactions (main thread)

void COndaroScheduler::QSystemSignalling_Trigger()
{
    // An empty key matches none of the keys below, so nothing happens.
    QSystemSignalling_Trigger(QString());
}

void COndaroScheduler::QSystemSignalling_Trigger(const QString &key)
{
    // Keys are compared case-insensitively.
    if (key.compare(kKeyStatus, Qt::CaseInsensitive) == 0) {
        // While starting up, status and generate requests are ignored and not acknowledged.
        if (m_bStartUp)
            return;
        {
            QMutexLocker lock(&m_Mutex);
            Raw_Save_Status(QString(), RecordAction_Record, RecordResult_Ok);
        }
        QSystemSignalling::SetEventQ(kKeyAck);
    } else if (key.compare(kKeyGenerate, Qt::CaseInsensitive) == 0) {
        if (m_bStartUp)
            return;
        {
            QMutexLocker lock(&m_Mutex);
            Raw_Event_Search_WriteCfg();
        }
        QSystemSignalling::SetEventQ(kKeyAck);
    } else if (key.compare(kKeyRecord, Qt::CaseInsensitive) == 0) {
        // A record request restarts: run() ends without quitting, then StartThread reads all
        // configuration again; if that fails, the application exits with m_lExitCode.
        Raw_StopThread(true, QString());
        m_bStartUp = true;
        if (!StartThread(m_pApp, m_pDriverFiles)) {
            const qint32 code = m_lExitCode;
            QCoreApplication::exit(code);
        }
    } else if (key.compare(kKeyClearError, Qt::CaseInsensitive) == 0) {
        ClearLastError();
        // The status is rewritten without the error, except during startup.
        if (!m_bStartUp) {
            QMutexLocker lock(&m_Mutex);
            Raw_Save_Status(QString(), RecordAction_Record, RecordResult_Ok);
        }
    } else if (key.compare(kKeyQuit, Qt::CaseInsensitive) == 0) {
        StopThread();
    }
}

// ---------------------------------------------------------------------------------------------
// Command line

bool COndaroScheduler::Raw_Parse_Cmd()
{
    // Defaults are set on every call, so a restart keeps no option of an earlier command line.
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    m_strLocaleCfg = dataDir + QLatin1Char('/') + QStringLiteral("ondarolocation.ini");
    m_strRecordCfg = dataDir + QLatin1Char('/') + QStringLiteral("record.velcfg");
    m_strDeviceCfg = defaultTempFile("generate.velcfg");
    m_strStatusFile = defaultTempFile("velrecordstatus.ini");
    m_bGenerate = false;
    m_bLogMode = false;

    QCommandLineParser parser;
    parser.setApplicationDescription(tr("RF recording and monitoring program."));
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption optLog(QStringList{QStringLiteral("l"), QStringLiteral("logmode")},
                              tr("More verbose mode. Prints out more information."));
    QCommandLineOption optConfig(QStringList{QStringLiteral("c"), QStringLiteral("config")},
                                 tr("File to load basic configuration. [default: '%1']").arg(m_strLocaleCfg),
                                 QStringLiteral("file"));
    QCommandLineOption optRec(QStringList{QStringLiteral("r"), QStringLiteral("reccfg")},
                              tr("File to load record and event configuration. [default: '%1']").arg(m_strRecordCfg),
                              QStringLiteral("file"));
    QCommandLineOption optDev(QStringList{QStringLiteral("d"), QStringLiteral("devcfg")},
                              tr("File to save device configuration. [default: '%1']").arg(m_strDeviceCfg),
                              QStringLiteral("file"));
    QCommandLineOption optMsg(QStringList{QStringLiteral("m"), QStringLiteral("message")},
                              tr("File to save current status. [default: '%1']").arg(m_strStatusFile),
                              QStringLiteral("file"));
    QCommandLineOption optGen(QStringList{QStringLiteral("g"), QStringLiteral("generate")},
                              tr("Generates device configuration and exit."));
    parser.addOption(optLog);
    parser.addOption(optConfig);
    parser.addOption(optRec);
    parser.addOption(optDev);
    parser.addOption(optMsg);
    parser.addOption(optGen);
    // The help and version texts end the process with 0, an invalid command line with 1, as
    // the parser's own processing does; the named semaphores are removed first, since the
    // process ends without running any destructor.
    const QStringList args = m_pApp ? QCoreApplication::arguments() : QStringList{QStringLiteral("OndaroRecord")};
    // Without an application, the parser gets only a program name, which it skips, so the defaults
    // apply.
    if (!parser.parse(args)) {
        fprintf(stderr, "%s\n", parser.errorText().toLocal8Bit().constData());
        Raw_Exit_Now(1);
    }
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        fputs(parser.helpText().toLocal8Bit().constData(), stdout);
        Raw_Exit_Now(0);
    }
    if (parser.isSet(QStringLiteral("version"))) {
        fprintf(stdout, "%s %s\n", QCoreApplication::applicationName().toLocal8Bit().constData(),
                QCoreApplication::applicationVersion().toLocal8Bit().constData());
        Raw_Exit_Now(0);
    }

    qInfo("%s %s", QCoreApplication::applicationName().toUtf8().constData(),
          QCoreApplication::applicationVersion().toUtf8().constData());

    if (parser.isSet(optLog))
        m_bLogMode = true;
    if (parser.isSet(optGen))
        m_bGenerate = true;
    if (parser.isSet(optConfig))
        m_strLocaleCfg = parser.value(optConfig);
    if (parser.isSet(optRec))
        m_strRecordCfg = parser.value(optRec);
    if (parser.isSet(optDev))
        m_strDeviceCfg = parser.value(optDev);
    if (parser.isSet(optMsg))
        m_strStatusFile = parser.value(optMsg);

    if (m_bLogMode) {
        const QString t = tr("TRUE"), f = tr("FALSE");
        const auto line = [](const char *name, const QString &value) {
            qInfo("%s", tr("--%1: '%2'").arg(QLatin1String(name), value).toLocal8Bit().constData());
        };
        line("logmode", m_bLogMode ? t : f);
        line("config", m_strLocaleCfg);
        line("reccfg", m_strRecordCfg);
        line("devcfg", m_strDeviceCfg);
        line("message", m_strStatusFile);
        line("generate", m_bGenerate ? t : f);
    }
    // A path is empty only when its option was given with an empty value.
    if (!m_strLocaleCfg.isEmpty() && !m_strRecordCfg.isEmpty() && !m_strDeviceCfg.isEmpty()
        && !m_strStatusFile.isEmpty())
        return true;
    // Without a status file there is nowhere to report; the message names the first empty path in
    // order, falling back to the device configuration.
    if (!m_strStatusFile.isEmpty()) {
        QString text;
        if (m_strLocaleCfg.isEmpty())
            text = tr("Can not start, no basic configuration (--config)");
        else if (m_strRecordCfg.isEmpty())
            text = tr("Can not start, no record configuration(--reccfg)");
        else
            text = tr("Can not start, no device configuration(--devcfg)");
        Raw_Save_Status(text, RecordAction_ErrorCommandLine, RecordResult_Error);
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Location settings

bool COndaroScheduler::Raw_Load_Locale_Settings()
{
    const QString cfg = m_strLocaleCfg;
    auto fail = [&](const QString &text) {
        Raw_Save_Status(text, RecordAction_ErrorLocationCfg, RecordResult_Error);
        return false;
    };
    if (!m_pSettings) {
        Raw_Save_Status(tr("Error: Can not create internal resources'!"), RecordAction_ErrorStart, RecordResult_Error);
        return false;
    }
    StructLocaleSettings &s = *m_pSettings;
    QSettings ini(cfg, QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    if (ini.status() != QSettings::NoError)
        return fail(tr("Error: Misformatted file (%1)! (Cfg:%2)").arg(int(ini.status())).arg(cfg));
    // QSettings opens a missing file as an empty one: it then fails on its first key.
    s.LocationName = ini.value(QStringLiteral("LocationName")).toString();
    qDebug("LocationName: %s", s.LocationName.toUtf8().constData());
    if (s.LocationName.isEmpty())
        return fail(tr("Error: 'LocationName' not defined or wrong! (Cfg:%1)").arg(cfg));

    bool ok = false;
    // A missing key gives the default; a value that does not parse gives the smallest qint64,
    // which every range check below rejects, so "abc" for SearchTimeOut fails as "not defined or
    // wrong".
    auto readInt = [&](const QString &key, qint64 def) -> qint64 {
        const QVariant v = ini.value(key);
        if (!v.isValid())
            return def;
        bool good = false;
        const qint64 n = v.toString().trimmed().toLongLong(&good);
        return good ? n : std::numeric_limits<qint64>::min();
    };
    (void)ok;
    ini.beginGroup(QStringLiteral("Sdr"));
    // SearchTimeOut and SearchInterval default to 30 and must fit a positive qint32.
    const qint64 timeOut = readInt(QStringLiteral("SearchTimeOut"), 30);
    if (timeOut < 1 || timeOut > std::numeric_limits<qint32>::max())
        return fail(tr("Error: 'SearchTimeOut' not defined or wrong! (Cfg:%1)").arg(cfg));
    const qint64 interval = readInt(QStringLiteral("SearchInterval"), 30);
    if (interval < 1 || interval > std::numeric_limits<qint32>::max())
        return fail(tr("Error: 'SearchInterval' not defined or wrong! (Cfg:%1)").arg(cfg));
    // Up to 64 receivers; each needs SdrDriver_n and SdrConnect_n for n from 1 to SdrCount.
    const qint64 count = readInt(QStringLiteral("SdrCount"), 0);
    if (count < 0 || count > 64)
        return fail(tr("Error: 'SdrCount' not defined or wrong! (Cfg:%1)").arg(cfg));
    s.lSearchTimeOut = static_cast<qint32>(timeOut);
    s.lSearchInterval = static_cast<qint32>(interval);
    s.lstSdr.clear();
    for (int n = 1; n <= count; ++n) {
        const QString keyDriver = QStringLiteral("SdrDriver_%1").arg(n);
        const QString driver = ini.value(keyDriver).toString();
        if (driver.isEmpty())
            return fail(tr("Error: '%1' not defined or wrong! (Cfg:%2)").arg(keyDriver, cfg));
        const QString keyConnect = QStringLiteral("SdrConnect_%1").arg(n);
        const QString connect = ini.value(keyConnect).toString();
        if (connect.isEmpty())
            return fail(tr("Error: '%1' not defined or wrong! (Cfg:%2)").arg(keyConnect, cfg));
        s.lstSdr.append(StructLocaleSdrEntry{driver, connect, 0});
    }
    ini.endGroup();

    ini.beginGroup(QStringLiteral("Record"));
    const QString recordPath = ini.value(QStringLiteral("RecordPath")).toString();
    // The raw path must be non-blank and shorter than 260 characters.
    if (recordPath.trimmed().isEmpty() || recordPath.size() >= 260)
        return fail(tr("Error: 'RecordPath' not defined or wrong! (Cfg:%1)").arg(cfg));
    QString normalised = recordPath;
    NormalizePath(normalised);
    // A missing folder is created together with its parents; the load fails only if it still is
    // not a folder.
    if (!QFileInfo(normalised).isDir())
        QDir().mkpath(normalised);
    if (!QFileInfo(normalised).isDir())
        return fail(tr("Error: 'RecordPath' -> '%1' does not exits on disk! (Cfg:%2)").arg(normalised, cfg));
    s.RecordPath = normalised;
    const QString base = ini.value(QStringLiteral("BaseFileName")).toString();
    // The base name becomes part of file names, so separators and colons are refused; an empty
    // name passes.
    if (base.contains(QLatin1Char('/')) || base.contains(QLatin1Char('\\')) || base.contains(QLatin1Char(':')))
        return fail(tr("Error: 'BaseFileName' No path in filename allowed! (Cfg:%1)").arg(cfg));
    s.BaseFileName = base;
    // A default of -1 makes MaxAge required; 0 is allowed.
    const qint64 maxAge = readInt(QStringLiteral("MaxAge"), -1);
    if (maxAge < 0 || maxAge > std::numeric_limits<qint32>::max())
        return fail(tr("Error: 'MaxAge' not defined or wrong! (Cfg:%1)").arg(cfg));
    s.MaxAge = static_cast<qint32>(maxAge);
    // MinDiskSpace is required and has no upper bound.
    const qint64 minDisk = readInt(QStringLiteral("MinDiskSpace"), -1);
    if (minDisk < 0)
        return fail(tr("Error: 'MinDiskSpace' not defined or wrong! (Cfg:%1)").arg(cfg));
    s.MinDiskSpace = minDisk;
    ini.endGroup();
    // A format error found while reading fails the load even when each value passed its own check.
    if (ini.status() != QSettings::NoError)
        return fail(tr("Error: in format of file (%1)! (Cfg:%2)").arg(int(ini.status())).arg(cfg));

    for (const StructLocaleSdrEntry &e : qAsConst(s.lstSdr)) {
        // Each configured driver needs a driver file whose path contains "OndaroDriver_" followed
        // by the driver name, compared case-sensitively.
        const QString needle = QStringLiteral("%1%2").arg(QStringLiteral("OndaroDriver_"), e.strDriver);
        bool found = false;
        if (m_pDriverFiles)
            for (const QString &path : qAsConst(*m_pDriverFiles))
                if (path.contains(needle, Qt::CaseSensitive))
                    found = true;
        if (!found)
            return fail(tr("Error: driver DLL '%1' is not present! (Cfg:%2)").arg(needle, cfg));
    }
    return true;
}
