#pragma once
// The viewer's document: the open result database, the lists the views read, the user's local
// event definitions, and the import of monitor files (once, or by following a growing file on
// the real-time import thread).
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QModelIndex>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <ctime>

#include "measurementdata.h"
#include "monitorrecords.h"
#include "ondaroviewer/qwidget/diagramdocument.h"
#include "filestorelocks.h"
#include "ondaroevent.h"
#include "sqladd.h"
#include "sqlget.h"

class QSettings;
class QThread;
class CSQLdriver_Sqlite;
class COndaroFileFormat;
class CThreadImportData;
class OndaroPrompt;
class CModelLocation;
class CModelLocationTime;

// One record assignment of the selected location with its configuration and receiver.
struct StructAssignRecordInfo {
    StructAssignRecord AssignRecord;
    StructRecordCfg RecordCfg;
    StructSdrInfo SdrInfo;
};

// The local events of one record assignment; an event's position in its group is its index + 1.
struct StructAssignRecordEvents {
    uint32_t SdrNr;
    uint32_t AssignRecordNr;
    QList<StructEventList> EventList;
};

class COndaroViewerDoc : public QObject, public IDiagramDocument
{
    Q_OBJECT

public:
    COndaroViewerDoc();
    ~COndaroViewerDoc() override;

    // Message boxes go through this prompt (not owned); null restores the real dialogs.
    void SetPrompt(OndaroPrompt *pclPrompt);

    // ---- database life cycle (empty text on success)
    QString Sql_CreateLocal(const QString &clstrPath);
    QString Sql_Connect(const QString &clstrPath);
    void Sql_Close();
    QString Sql_RegenerateCache(bool &bOk);

    // ---- wrappers used by the importers (each takes the document mutex)
    bool Sql_AddRecord(const StructMonitorRecord *pstRecord, StructImportState *pstState);
    bool Sql_FileEnd(const StructImportState *pstState);
    bool Sql_BeginTransaction();
    bool Sql_Commit();
    bool Sql_UpdateLocationTime(const StructImportState *pstState);

    // ---- accessors
    const QList<QDateTime> *TimeList_Get(uint8_t ucLevel) const;
    QList<StructEventList> *LocalEvents_Get() { return &clListLocalEvents; }
    const QList<StructEventList> &DatabaseEvents_Get() const { return clListDatabaseEvents; }
    const QList<StructAssignRecordEvents> &EventGroups_Get() const { return clListEventGroups; }
    const QList<StructAssignRecordInfo> &AssignedRecords_Get() const { return clListAssignedRecords; }
    const QList<StructSqlMeasureItemNoBlob> &SecondMeasurements_Get() const { return clListSecondMeasurements; }
    QList<StructLocationList> LocationList_Get();
    CSQLdriver_Sqlite *Driver_Get() const { return pclDriver; }
    QSettings *Settings_Get() const { return pclSettings; }
    uint32_t SelectedLocation_Get() const { return ulSelectedLocation.load(); }
    QString LastError_Take();

    // ---- selection and local events
    QString Raw_EventList_LoadAssigned(uint32_t ulLocationNr);
    QString Raw_RecordList_LoadAssigned(uint32_t ulLocationNr);
    bool LocalEvents_Load(uint32_t ulLocationNr, QSettings *pclStore);
    bool LocalEvents_Save(uint32_t ulLocationNr, QSettings *pclStore);
    void Raw_EventList_BuildLocalAssigned();
    QString Get_AssignRecord_Configuration(uint32_t ulAssignRecordNr, StructAssignRecord *pstAssignRecord,
                                           StructRecordCfg *pstRecordCfg, StructSdrInfo *pstSdrInfo);
    bool LocationTime_LoadLevel(const QDateTime &clTime, uint32_t ulLevel, const QByteArray *pclItem = nullptr);
    void Location_GetTimeRange(QDateTime *pclFirst, QDateTime *pclLast);

    // ---- measurement loading and navigation
    void Measurement_LoadForDisplay(uint64_t ullCounter, uint32_t ulUserValue);
    bool Measurement_CheckData(const StructSqlMeasureItem *pstRow, StructViewMeasurementData *pstTarget);
    const StructViewMeasurementData &ViewMeasurement_Get() const { return stViewMeasurement; }
    const QList<StructSqlMeasureItem> &DisplayedRows_Get() const { return clListDisplayed; }

    // ---- measurement tools
    const StructToolResultMeasurement *ToolResult_Get() const { return pstToolResult; }
    void WaterFall_SetOptions(int lView, bool bFollow, int lContrast, int lDynamic);
    void DensitySpectrum_SetOptions(int lView, bool bFollow, uint8_t ucPenSize, int8_t cMin, int8_t cMax);

private:
    // The diagram settings (power range, font size, colours, waterfall and density options);
    // declared here so that the option names below can refer to them.
    StructDiagramSettings stDiagramSettings{};

public:
    // The waterfall and density options of the tools and the tool result dock: names of the
    // values in the diagram settings, so that loading and saving the settings covers them.
    int32_t &WaterFall_View = stDiagramSettings.WaterFall_View;
    bool &WaterFall_Follow = stDiagramSettings.WaterFall_Follow;
    int32_t &WaterFall_Contrast = stDiagramSettings.WaterFall_Contrast;
    int32_t &WaterFall_Dynamic = stDiagramSettings.WaterFall_Dynamic;
    int32_t &DensitySpectrum_View = stDiagramSettings.DensitySpectrum_View;
    bool &DensitySpectrum_Follow = stDiagramSettings.DensitySpectrum_Follow;
    uint8_t &DensitySpectrum_PenSize = stDiagramSettings.DensitySpectrum_PenSize;
    int8_t &DensitySpectrum_Min = stDiagramSettings.DensitySpectrum_Min;
    int8_t &DensitySpectrum_Max = stDiagramSettings.DensitySpectrum_Max;

    // ---- manual import
    QString Import_Files(const QStringList &clFiles, bool &bReadThrough);

    // ---- real-time import
    QString RealTime_Start(const QString &clstrPath, bool &bStarted);
    static void Callback_AddRecord(QObject *pclUser, const StructMonitorRecord *pstRecord, StructImportState *pstState);
    static bool Callback_LocationTime(QObject *pclUser, StructImportState *pstState);
    static void Callback_Commit(QObject *pclUser);
    static void Callback_Finished(QObject *pclUser, StructImportState *pstState);
    static void Callback_Progress(QObject *pclUser, double dPercent);
    void RealTime_NotifyNewTimes();
    // The monitor file that follows the given one: the earliest later start time (UTC) in the
    // file names of the same folder; empty when there is none.
    static QString RealTime_FindNextFile(const QString &clstrPath);
    bool RealTime_OpenNextFile(CThreadImportData *pclThread, StructImportState *pstState,
                               StructMonitorRecord *pstRecord);

signals:
    void Location_SetSelection(const unsigned int);
    void LocationTime_SetSelection(const QDateTime &clTime, const int eType);
    void LocationTime_resizeColumnToContents(int);
    void ViewMeasurement_Update();
    void LoadFile_Progress_SetValue(int lProgress);
    void LoadFile_Progress_End();
    void ViewMeasurementResult_Update(const bool bClearOldSelection);
    void LocationTime_LatestRealTimeMeasurement(const QDateTime &);
    void LocationTime_UpdateRecordCfg();
    void ViewTool_Xy_ShowMarker(unsigned int ulAssignRecordNr, time_t tMarkerTime);
    // Progress of a measurement tool or event search: shown from the start, value 0 .. 10000;
    // the GUI answers a stop with Measurement_Progress_Canceled.
    void Measurement_Progress_Start();
    void Measurement_Progress_SetValue(int lValue);
    void Measurement_Progress_End();
    void Signal_Update_NewLocation_Time(const unsigned int ulLocationNumber, const qint64 tTimeStart,
                                        const qint64 tTimeEnd);

public slots:
    void UpdateAllListViews();
    void Location_NewSelected(const QModelIndex &current, const QModelIndex &previous);
    void Location_NewSelected(unsigned int ulLocationNr);
    void LocationTime_NewSelected(const QModelIndex &current, const QModelIndex &previous);
    void LocationTime_ViewMeasurement(const StructSqlMeasureItemNoBlob *pstMeasurement, bool bForce);
    void LocationTime_ViewMeasurement(const StructSqlMeasureItemNoBlob *pstMeasurement);
    void Measurement_Tool_Clear();
    QString Measurement_NextOrLast(const StructViewMeasurementData &stStart, time_t tTimeOffset, bool bDirectionIsNext);
    QString Measurement_NextOrLast(const StructSqlMeasureItemNoBlob &stStartSql, int64_t tTimeOffset,
                                   bool bDirectionIsNext) override;
    QString Measurement_Event_NextOrLast(const StructSqlMeasureItemNoBlob &stStartSql, time_t tTimeOffset,
                                         bool bDirectionIsNext, uint ulUserDefinedData);
    bool Measurement_Event_CheckForEvent(const StructSqlMeasureItem &stData, uint ulUserDefinedData,
                                         const QList<StructEventList> *pclEventList, COndaroEvent *pclOndaroEvent);
    QString Measurement_Select(time_t tSelectTime, qulonglong ullMeasurementCounter);
    bool Measurement_Tool_Range(const StructMeasurementToolRange *pstOptions, bool bAcceptNoData,
                                bool bClearOldSelection);
    bool Measurement_Tool_ToXy(const StructMeasurementToolRange *pstOptions, bool bAcceptNoData,
                               bool bClearOldSelection);
    bool Measurement_Tool_Waterfall(const StructMeasurementToolRange *pstOptions, bool bAcceptNoData,
                                    bool bSelectCurrent);
    bool Measurement_Tool_DensitySpectrum(const StructMeasurementToolRange *pstOptions, bool bAcceptNoData,
                                          bool bSelectCurrent);
    QString Measurement_Tool_NextOrLast(const StructToolResultMeasurement *pstStartingPoint, time_t tTimeOffset);
    void Measurement_Progress_Canceled();
    void RealTime_Stop();
    bool RealTime_IsActive();
    void LoadFile_Progress_Canceled();

private slots:
    // A location's stored range changed (the real-time import's commits): the location list
    // shows the document's row of it again.
    void RealTime_LocationTimeChanged(const unsigned int ulLocationNumber);

private:
    QString Raw_Open(const QString &clstrPath, bool bCreate);
    // Whether the open database holds every table the import writes: empty when it does, else
    // the text that refuses it (a database another program holds busy is told apart).
    QString Raw_CheckResultDatabase();
    // Drops a transaction SQLite still holds after a failed commit, and the adder's caches of
    // rows that went with it.
    void Raw_RollbackAfterFailedCommit();
    // Whether a file with this id is stored already (takes the mutex).
    bool Raw_FileStored(uint64_t ullFileId);
    // What the user is told of a file whose commit failed: the failure's text (taken) without
    // the wrappers' own beginning.
    QString Raw_CommitFailureText();
    // What the user is told of a file found stored in part, whose part was replaced: by the
    // whole file, or, with the count of its measurements read before a Stop, by what was read
    // until then.
    static QString Raw_ReplacedPartText(const QString &clstrPath, qint64 llStoppedAfter = -1);
    // With the mutex held: takes the lock of a file whose header is to be stored. False, with
    // the last error text, when another program is storing the file right now (or the lock
    // cannot be made): the file is refused as one stored already is.
    bool Raw_TakeStoreLock(uint64_t ullFileId);
    // Lets go of the locks of the files this document stores (takes the mutex).
    void Raw_ReleaseStoreLocks();
    // A new adder on the open driver (after the open).
    void Raw_NewAdder();
    // One step of a wait for the database: another connection holds its write lock, or the
    // other thread's transaction is open on this one. Called with nothing of the document held.
    // On the window's thread the window is drawn meanwhile and the import's Stop ends the wait;
    // on the import thread its stop does. False once the wait is over (patience, stop, closed).
    // bStoppable: the import's Stop may end the wait (nothing of the transaction is stored yet);
    // a commit's wait is never ended by it.
    bool Raw_WaitTurn(QElapsedTimer &clWaited, uint32_t ulGeneration, bool bStoppable = true);
    // Takes the mutex for a write outside a transaction of this thread: waits while the other
    // thread's transaction is open, so that nothing is written into it. False when the database
    // closed or the wait ended (the last error text says so). bStoppable as for Raw_WaitTurn.
    bool Raw_LockForWrite(QMutexLocker &clLock, bool bStoppable = true);
    // Whether the last failure of a wrapper was the database refusing the transaction's writes
    // (full, I/O error, locked past the wait, ...): the open transaction is lost.
    bool Raw_TransactionRefused() const;
    // Drops the open transaction after the database refused it, and the adder's memory of rows
    // that went with it.
    void Raw_AbandonTransaction();
    // Removes in a transaction of its own what earlier commits stored of a file; empty text on
    // success, else SQLite's.
    QString Raw_RemoveFile(uint32_t ulFileNr, uint64_t ullFileId, uint32_t ulLocationNr);
    // The follow could not store (it takes the last error text): its transaction is dropped, the
    // thread is asked to stop, and the window is told where it stopped. A database that refused
    // the data loses the files the follow held in the transaction (a later import stores them
    // whole); a database another program held past the wait keeps what earlier commits stored,
    // left in part for a later import to replace.
    void RealTime_Refused(StructImportState *pstState);
    // Whether this thread's open write transaction has held the database long enough: a long
    // import or catch-up commits in slices (the file's in-part flag marks it until its end is
    // stored) and pauses after each, so that a writer of another program, which polls for the
    // lock at least every 100 ms, takes its turn.
    bool Raw_SliceDue();
    static constexpr qint64 kWriteSliceMs = 1000;
    static constexpr unsigned long kWriteSlicePauseMs = 150;
    // Sql_BeginTransaction; bStoppable: the import's Stop may end the wait for the lock (not when
    // the transaction carries on a file whose earlier slices are committed).
    bool Raw_BeginTransaction(bool bStoppable);
    // A message of the follow for the window: kept until the window's thread shows it (queued,
    // or at once when the follow is stopped, so that a closing window still tells it).
    void RealTime_Tell(bool bWarning, const QString &clstrText);
    void RealTime_TellPending();
    // A file the follow has rows of that are not all committed with its end (bEnded: its end
    // is in the open transaction).
    void RealTime_NotePending(const StructImportState *pstState, bool bEnded = false);
    // Begins the follow's write transaction unless one is open; false (the follow refused) when
    // it could not.
    bool RealTime_Begin(StructImportState *pstState);
    // The open transaction is committed: files whose end went with it are stored whole.
    void RealTime_Committed();
    // A record or file end the database refused on its own (the transaction goes on): told once
    // per file and SQLite code; reads the last error text and code, leaves them.
    void RealTime_ToldOnce(const StructImportState *pstState);
    OndaroPrompt *Prompt();
    // Measurement tools: one run at a time; the frame of the four tools.
    bool Tool_Begin();
    bool Tool_End(bool bResult, bool bAcceptNoData, bool bClearOldSelection, bool bSelect, int64_t tSelect,
                  uint64_t ullSelect);
    bool Tool_Rows(const StructMeasurementToolRange *pstOptions, bool bAcceptNoData, bool bSelectCurrent,
                   int32_t lKind);
    // Reads one page of a tool's measurements after the key (time, counter), under the mutex.
    bool Tool_ReadPage(const StructMeasurementToolRange *pstOptions, int64_t tFrom, int64_t tTo, bool bAfterKey,
                       int64_t tKeyTime, uint64_t ullKeyCounter, uint32_t ulLimit);
    // Lets the GUI show progress and take a stop; never called with the mutex held.
    bool Progress_Step(int lValue);
    // "<location>: <the reader's last error>\n"
    QString LastError_Take_Query(uint32_t ulLocation);

    StructViewMeasurementData stViewMeasurement;
    StructViewMeasurementData stToolScratch;
    StructToolResultMeasurement *pstToolResult = nullptr;
    StructToolResultMeasurement *pstToolPrevious = nullptr;
    int8_t *pscToolBins = nullptr;
    uint32_t ulToolBinsCapacity = 0;
    std::atomic<uint8_t> ucMeasureCancel{0};
    bool bToolRunning = false;
    bool bProgressShown = false;

    QSettings *pclSettings = nullptr;
    CSQLdriver_Sqlite *pclDriver = nullptr;
    CSQLadd *pclAdd = nullptr;
    CSQLget *pclGet = nullptr;
    QString clstrLastError;
    uint8_t ucTransactionOpen = 0;
    std::atomic<uint8_t> ucImportCancel{0};
    COndaroFileFormat *pclFollowReader = nullptr;
    COndaroFileFormat *pclFollowSpare = nullptr;
    StructMonitorRecord *pstFollowRecord = nullptr;
    std::atomic<uint8_t> ucCaughtUp{0};
    uint32_t ulNewTimesLocation = 0;
    QList<QDateTime> *pclListNewTimes = nullptr;
    CThreadImportData *pclImportThread = nullptr;
    QList<StructLocationList> clListLocation;
    QList<StructSqlFileItem> clListFile;
    std::atomic<uint32_t> ulSelectedLocation{0};
    QList<QDateTime> clListTime[6];
    QList<StructSqlMeasureItem> clListDisplayed;
    QList<StructSqlMeasureItemNoBlob> clListSecondMeasurements;
    QList<StructEventList> clListDatabaseEvents;
    QList<StructEventList> clListLocalEvents;
    QList<StructAssignRecordEvents> clListEventGroups;
    QList<StructAssignRecordInfo> clListAssignedRecords;
    QMutex clMutex;
    // Counts the closes: a search that processes events between its pages sees the database go.
    uint32_t ulDatabaseGeneration = 0;
    // Set when a rollback took away rows the importer's hour cache still lists.
    bool bReloadHours = false;
    // SQLite's result code of the last failed wrapper call (0: not the database's failure).
    int lLastDbCode = 0;
    // The thread whose write transaction is open on the connection (null: none); the other
    // thread's writes wait for its end.
    QThread *pclTransactionOwner = nullptr;
    // Set while the database closes: a wait on the window's thread processes no events.
    bool bClosing = false;
    // When the write transaction open on the connection began.
    QElapsedTimer clTransactionTimer;
    // Set while the ranges are regenerated: a second start meanwhile (from the window's events
    // during a wait) leaves the work to the first.
    bool bRegenerating = false;
    // The follow's messages not shown yet: warning or information, and the text.
    QList<QPair<bool, QString>> clFollowMessages;
    // Set by the last stored header of a file that was stored in part before (that part was
    // replaced).
    bool bReplacedPart = false;
    // The locks of the files this document is storing: taken before a file's header is stored
    // (before its row is looked at), let go once its end is committed or what it left is
    // removed; another viewer meanwhile leaves the file alone.
    CFileStoreLocks clStoreLocks;
    // Files whose end is stored in the open transaction: their locks go with its commit.
    QList<uint64_t> clEndedFiles;
    // Set while a follow is being stopped: a wait for a locked database ends.
    std::atomic<uint8_t> ucFollowStop{0};
    // Set on the import thread when the follow could not store; it stores nothing more.
    std::atomic<uint8_t> ucFollowRefused{0};
    // The follow's files with rows in the open transaction: number, location and path.
    struct StructPendingFile {
        uint32_t FileNr;
        uint64_t FileId;
        uint32_t LocationNr;
        QString Path;
        bool Ended;
    };
    QList<StructPendingFile> clPendingFiles;
    // Files and SQLite codes of refused records the window was told about (once each).
    QStringList clToldRefusals;

    OndaroPrompt *pclPrompt = nullptr;
    OndaroPrompt *pclOwnPrompt = nullptr;

public:
    // ---- diagram settings: power range, font size, colour tables, waterfall and density options
    const StructDiagramSettings &Diagram_Settings() const override { return stDiagramSettings; }
    // For the setters of the main window and the tool docks; they save with Settings_Save.
    StructDiagramSettings &Diagram_Settings_Edit() { return stDiagramSettings; }
    void Settings_Default();
    void Settings_Load(QSettings *pclStore);
    QString Settings_Save(QSettings *pclStore);
    void Diagram_SetPowerRange(bool bMinimum, int lLevel);

public:
    // ---- the location list and time tree models (owned; filled from the lists above)
    CModelLocation *ModelLocation_Get() const { return pclModelLocation; }
    CModelLocationTime *ModelLocationTime_Get() const { return pclModelLocationTime; }
    // The prompt the docks show their messages through.
    OndaroPrompt *Prompt_Get() { return Prompt(); }

private:
    CModelLocation *pclModelLocation = nullptr;
    CModelLocationTime *pclModelLocationTime = nullptr;
};
