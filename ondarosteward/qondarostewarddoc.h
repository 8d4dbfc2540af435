#pragma once
// The steward's document: the managed locations and their persistence, the steward's settings,
// the configuration database it shares with the configuration program, and the dispatcher that
// turns request bits into jobs of each location's client.
#include "stewarddevice.h"
#include "sqlget.h"

#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>

class CSQLdriver_Sqlite;
class CSQLget;
class OndaroPrompt;
class QAsyncEditor;
class QModelDevices;
class QSettings;
class QTimer;

class QOndaroStewardDoc : public QObject
{
    Q_OBJECT
public:
    // Settings key of the password of the locations' user "root" (read by every client).
    static constexpr const char *kRootPasswordKey = OndaroControlBase::kDefaultPasswordKey;

    // clSettingsFile empty: the native store of "Brannoc"/application name; a file: an INI store
    // there (tests). The constructor loads the settings and asks for an update of every device.
    // clientSetup (tests) prepares every new client: port, trusted root.
    explicit QOndaroStewardDoc(OndaroPrompt *pclPrompt, const QString &clstrSettingsFile = QString(),
                               std::function<void(QOndaroClient *)> clientSetup = {}, QObject *parent = nullptr);
    ~QOndaroStewardDoc() override;

    // Device list
    StructDeviceInstance *GetDevice(uint ulDeviceNr) const;
    const QList<StructDeviceInstance *> &Devices() const { return m_lstDevices; }
    QString SetDevice(uint ulDeviceNr, const QString &clstrAddress);
    QString AddOrChangeDevice(uint ulDeviceNr, const QString &clstrAddress);
    QString DeleteDevice(uint ulDeviceNr);
    // Any store but the document's own is read and checked whole first: when it can not be
    // taken whole nothing changes, *pbCancelled is set and the result says why, naming the file.
    // An entry the load removes whose order waits: the operator is asked first (through the
    // prompt); *pbCancelled tells that he kept the list as it was.
    QString LoadDeviceList(QSettings *pclStore, bool *pbCancelled = nullptr);
    // What the operator is told of a settings file refused whole (clstrWhy: why).
    static QString RefusedSettingsText(const QString &clstrWhy, const QString &clstrFile);
    // A settings file to load, as an INI store: only a regular file of a settings file's size
    // (else null, and *pclstrRefusal says why, naming the file); one that starts with a
    // byte-order mark is read from a copy without it, which the store owns.
    static std::unique_ptr<QSettings> OpenSettingsFile(const QString &clstrFile, QString *pclstrRefusal);
    // The file a store was opened for (OpenSettingsFile may read it from a copy).
    static QString StoreFileName(const QSettings *pclStore);
    QString SaveDeviceList(QSettings *pclStore);
    uint8_t GetRunStatus(uint ulDeviceNr) const;

    // Settings. *pbCancelled: nothing of the store was taken (as for LoadDeviceList).
    QString LoadSettings(QSettings *pclStore, bool *pbCancelled = nullptr);
    // No store: the steward saves its own settings (at its end); a list of the own file that
    // could not be read whole stays in it until the list is changed. A store: the operator's Save
    // settings into its file; the own file (any store of it, by any name) is written through the
    // own store, its list replaced by the list shown, kept in its copy first where it was not
    // read whole, and not replaced (the result says so) where the copy can not be made.
    QString SaveSettings(QSettings *pclStore);
    // Whether a file is the own settings file, however it is named (a link, a relative path).
    bool IsOwnSettingsFile(const QString &clstrFile) const;
    // Why the own settings could not be read whole at the start, and what was done about it
    // (empty: they were); given once.
    QString TakeStartupProblem() { return std::exchange(m_clstrStartupProblem, QString()); }
    // Why the list the last load took can not be saved yet (empty: it can); given once.
    QString TakeListNotSaved() { return std::exchange(m_clstrListNotSaved, QString()); }
    QSettings *Settings() const { return m_pclSettings; }
    int MaxClientRequest = 10;
    int AutoUpdateStatus = 300;
    QString TextEditor;
    QString SqlConnect;
    void SetAutoUpdateStatus(int lSeconds);

    // The password for the locations: the setting, or asked once through the prompt when empty.
    // False when there is none (the operator cancelled).
    bool EnsureRootPassword();

    // Database
    QString CreateSqlDb(const QString &clstrFileName);
    QString OpenSqlDb(const QString &clstrFileName);
    void CloseSqlDb();
    void ReloadFromSqlDb(bool bForce);
    bool HasSqlDb() const { return m_pclSqlGet != nullptr; }

    uint SelectedDevice() const { return m_ulSelectedDevice; }
    QModelDevices *Model() const { return m_pclModel; }

    // Requests and dispatch
    QString RequestUpdate(uint ulDeviceNr);
    QString RequestSync(uint ulDeviceNr);
    QString RequestStatus(uint ulDeviceNr);
    QString RequestForceDeviceInfo(uint ulDeviceNr);
    QString RequestStart(uint ulDeviceNr);
    QString RequestStop(uint ulDeviceNr);
    QString RequestReboot(uint ulDeviceNr);
    QString RequestEditBaseCfg(uint ulDeviceNr);
    QString RequestExportRecordCfg(uint ulDeviceNr);
    QString RequestClearError(uint ulDeviceNr);
    void DispatchRequests(uint ulDeviceNr);
    void ReadDeviceName(StructDeviceInstance *pDevice);

    // The device's record configuration exported from the database into its work folder.
    void ExportDeviceConfig(bool bForce, uint ulDeviceNr, QString *pclstrError);

    // The folder that holds one work folder per device (private to this user).
    QString WorkBase() const;
    // The configuration program that imports fetched device configurations.
    QString ConfigProgram() const;

    // Test seams: the base of the work folders, the configuration program, and a hook that
    // prepares every new client (port, trusted root).
    void SetWorkBase(const QString &clstrFolder) { m_clstrWorkBase = clstrFolder; }
    void SetConfigProgram(const QString &clstrProgram) { m_clstrConfigProgram = clstrProgram; }
    void SetClientSetup(std::function<void(QOndaroClient *)> setup) { m_fnClientSetup = std::move(setup); }
    static constexpr int ImportTimeoutMs = 35000;
    void SetImportTimeout(int lMs) { m_lImportTimeoutMs = lMs; }

    // The devices whose recorder a synchronisation (or export, forced device information)
    // stopped and that have not been started again: nobody starts them once the steward ends.
    QList<uint> DevicesOwedStart() const;
    // The order that waits to be carried out at the device's location: DeviceCommand_Start or
    // DeviceCommand_Stop, 0 when none (an owed start counts as a waiting Start).
    uint8_t WaitingOrder(const StructDeviceInstance *pDevice) const;
    // The devices with an order not carried out yet: nobody carries it out once the steward ends.
    QList<uint> DevicesWithWaitingOrders() const;
    // The waiting orders of these devices, a line each, named as the operator knows them.
    QString WaitingOrderLines(const QList<uint> &devices) const;
    // The pause before a waiting order is sent again after its n-th refusal (n from 0).
    static int OrderRetryPauseMs(int lTries);
    // The note the row carries after a failed synchronisation (empty: none).
    QString SyncFailureNote(const StructDeviceInstance *pDevice) const;
    // The note the row carries while the operator's order waits for its next try (empty: none).
    QString OrderWaitNote(const StructDeviceInstance *pDevice) const;

signals:
    void Signal_Device_SetSelection(uint ulDeviceNr);
    void Signal_Device_Control_Update(uint ulOnlyIfDeviceNr);
    void Signal_Device_Control_Set(uint ulDeviceNr, QString clstrSqlDbText);

public slots:
    void UpdateAllListViews(bool bForce);
    void UpdateAllListViews() { UpdateAllListViews(false); }
    void UpdateFromSqDB();
    void NewSelected_Device(const QModelIndex &current, const QModelIndex &previous);
    void AutoUpdateTimer_timeout();
    void QOndaroClient_signalProgress(const unsigned int ulMagic, const OndaroControlState requestState,
                                      const float fProgress, const QString &clstrStep);
    void QOndaroClient_signalFinished(const unsigned int ulMagic, const OndaroControlResult eResult,
                                      const QString &errorMsg);
    void QOndaroClient_Device_UploadBaseCfg(const QString &clstrErrorMsg, const unsigned int ulDeviceNr);

private:
    void Raw_DestroyDevice(StructDeviceInstance *pDevice);
    void Raw_RefreshRow(StructDeviceInstance *pDevice);
    // *plHeld: the entries the store holds; *pbListWhole: the list was read whole (lines that are
    // no settings may stand elsewhere).
    QString Raw_ReadDeviceList(QSettings *pclStore, bool bWhole, QStringList *plstAddresses, int *plHeld = nullptr,
                               bool *pbListWhole = nullptr) const;
    QString Raw_OpenDatabase(const QString &clstrFileName, const QString &clstrPrefix);
    void Raw_ClearLists();
    bool Raw_PrepareRecordFile(StructDeviceInstance *pDevice);
    QString Raw_OneDeviceRequest(uint ulDeviceNr, uint16_t usBit, uint16_t usCancels = 0, uint8_t ucOrder = 0);
    void Raw_SettleOrder(StructDeviceInstance *pDevice, uint8_t ucCommand, OndaroControlResult eResult);
    void Raw_ServeDueOrder(StructDeviceInstance *pDevice, bool bDispatchNow);
    void Raw_DropOrder(StructDeviceInstance *pDevice);
    void Raw_OrderTried(StructDeviceInstance *pDevice, uint8_t ucCommand);
    void Raw_CommonEnd(StructDeviceInstance *pDevice, OndaroControlResult eResult, const QString &errorMsg);
    void Raw_StartImport(StructDeviceInstance *pDevice, uint8_t ucCommand);
    void Raw_ImportEnded(uint ulDeviceNr, bool bOk, const QString &clstrReason);
    void Raw_SyncChainFailed(StructDeviceInstance *pDevice, const QString &clstrReason, uint8_t ucOrder = 0);
    void Raw_ServeOwedStart(StructDeviceInstance *pDevice, bool bContact);
    void Raw_DispatchLater();
    QString Raw_EndedByAnotherRequest(const StructDeviceInstance *pDevice, uint8_t ucCommand, const QString &clstrMsg) const;
    void Raw_StartEditor(StructDeviceInstance *pDevice, OndaroControlResult eResult, const QString &errorMsg);
    QString Raw_LocationName(const QString &clstrAddress, uint ulDeviceNr) const;
    QString Raw_KeepEditedFile(const QString &clstrFile);
    void Raw_TellEditNotUploaded(const QString &clstrAddress, uint ulDeviceNr, const QString &clstrFile);
    bool Raw_DisownedEditOpen(uint ulDeviceNr, QString *pclstrMessage) const;
    void Raw_ProtectSettings();
    void Raw_ReadPastByteOrderMark();
    void Raw_KeepUnreadOwnFile(const QString &clstrWhy, int lTaken, int lHeld, bool bListWhole);
    QString Raw_OwnCopyName(bool *pbExists) const;
    QString Raw_KeepOwnFileCopy();
    QString Raw_OwnListNotKeptText() const;

    OndaroPrompt *m_pclPrompt = nullptr;
    QList<StructDeviceInstance *> m_lstDevices;
    QModelDevices *m_pclModel = nullptr;
    QSettings *m_pclSettings = nullptr;
    QTimer *m_pclPollTimer = nullptr;
    CSQLdriver_Sqlite *m_pclSqlDriver = nullptr;
    CSQLget *m_pclSqlGet = nullptr;
    QList<StructSqlRecordCfgItem> *m_pListRecordCfg = nullptr;
    QList<StructSqlAssignRecordItem> *m_pListAssignRecord = nullptr;
    QList<StructSqlDeviceSdrItem> *m_pListDeviceSdr = nullptr;
    QList<StructSqlEventCfgItem> *m_pListEventCfg = nullptr;
    QList<StructSqlAssignEventItem> *m_pListAssignEvent = nullptr;
    QList<StructSqlUnreadableRow> m_ListUnreadable; // job rows the last reload could not read
    uint m_ulSelectedDevice = 0;
    QList<QAsyncEditor *> m_lstEditors;
    QString m_clstrWorkBase;
    QString m_clstrConfigProgram;
    std::function<void(QOndaroClient *)> m_fnClientSetup;
    bool m_bPasswordAsked = false;
    int m_lImportTimeoutMs = ImportTimeoutMs;
    uint m_ulStartingDevice = 0; // a job starter of this device is on the stack
    uint8_t m_ucStartingCommand = 0; // the job that starter begins
    bool m_bDispatchQueued = false;  // a dispatch of all devices waits in the event loop
    bool m_bOwnListUnread = false;   // the own list was not read whole and has not been saved over since
    bool m_bOwnListChanged = false;  // the operator changed the list (added, edited, deleted, loaded) or saved it
                                     // into the own file
    QString m_clstrStartupProblem;
    QString m_clstrListNotSaved;
    bool m_bOwnFileAtStart = false; // the own settings file was read at the start, into:
    QByteArray m_baOwnFileAtStart;
    QString m_clstrOwnCopy; // where the own settings file was kept as it was
};
