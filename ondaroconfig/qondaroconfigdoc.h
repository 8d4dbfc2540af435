#pragma once
// The configuration program's document: the one object through which the program reads and
// changes the configuration database. It keeps the five tables in memory as lists of row
// records, shows them through five list models, groups writes into transactions and tells the
// steward (and a running configuration program) to reload.
//
// Split by concern: qondaroconfigdoc.cpp (lists, selection, reload, transactions, triggers),
// qondaroconfigdoc_sqldb.cpp (create, open, close), qondaroconfigdoc_import.cpp (import),
// qondaroconfigdoc_add.cpp (adding), qondaroconfigdoc_delete.cpp (deleting with dependants) and
// qondaroconfigdoc_export.cpp (export of one location).
#include "monitorrecords.h"
#include "sqlget.h"

#include <QList>
#include <QModelIndex>
#include <QMutex>
#include <QPair>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>

class CSQLdriver;
class CSQLaddConfig;
class CSQLdelete;
class COndaroConfig;
class OndaroPrompt;
class QSettings;
class QModelAssignedEvent;
class QModelAssignedRecord;
class QModelDeviceSdr;
class QModelEventCfg;
class QModelRecordCfg;
class QDlgRequestList;

// What an import carries from record to record: the last file header stored and status bits
// (1 and 2: a record could not be stored; 4: a record of an unknown kind was skipped).
struct StructConfigImportState {
    StructMonitorFileHeader Header;
    uint64_t ullStatus;
};

class QOndaroConfigDoc : public QObject
{
    Q_OBJECT

public:
    QOndaroConfigDoc();
    ~QOndaroConfigDoc() override;

    // ---- database (create, open, close) ----
    QString CreateSqlDb(const QString &fileName);
    QString OpenSqlDb(const QString &fileName);
    void CloseSqlDb();
    bool IsSqlOpen() const;

    // ---- transactions and triggers ----
    bool BeginTransaction();
    bool Commit();
    static void TriggerReloadSql(bool skipOwn);

    // ---- import ----
    QString LoadFile(const QStringList &files, bool *readToEnd);
    // What the last LoadFile did not store (cut or damaged data, records skipped or refused,
    // files not read), one line per loss; empty when every file was read and stored whole.
    QString LoadFile_Losses() const { return m_clstrLoadLosses; }
    bool AddData(const StructMonitorRecord *record, StructConfigImportState *state);

    // ---- adding (empty text: added; otherwise why not) ----
    QString AddRecordCfg(const StructRecordCfg &recordCfg);
    QString AddEventCfg(const StructEventCfg &eventCfg);
    QString AddAssignRecord(const StructAssignRecord &assignRecord);
    QString AddAssignEvent(const StructAssignEvent &assignEvent);

    // ---- deleting with everything that depends on the item (empty text: done or refused) ----
    QString DeleteRecordCfg(const StructRecordCfg &recordCfg);
    QString DeleteEventCfg(const StructEventCfg &eventCfg);
    QString DeleteDeviceSdr(const StructSqlDeviceSdrItem &deviceSdr);
    QString DeleteAssignRecord(const StructAssignRecord &assignRecord, bool ask);
    QString DeleteAssignEvent(const StructAssignEvent &assignEvent, bool ask);

    // ---- export of one location (0: the user chooses; empty file name: the user is asked) ----
    QString ExportToFile(uint32_t locationNr, const QString &fileName);

    // ---- what the window and the pages use ----
    QSettings *Settings() const { return m_pSettings; }
    QModelAssignedRecord *Model_AssignedRecord() const { return m_pModelAssignedRecord; }
    QModelDeviceSdr *Model_DeviceSdr() const { return m_pModelDeviceSdr; }
    QModelRecordCfg *Model_RecordCfg() const { return m_pModelRecordCfg; }
    QModelAssignedEvent *Model_AssignedEvent() const { return m_pModelAssignedEvent; }
    QModelEventCfg *Model_EventCfg() const { return m_pModelEventCfg; }

    // The lists as the last reload left them (null only while the document is destroyed).
    const QList<StructSqlRecordCfgItem> *List_RecordCfg() const { return m_pListRecordCfg; }
    const QList<StructSqlAssignRecordItem> *List_AssignRecord() const { return m_pListAssignRecord; }
    const QList<StructSqlDeviceSdrItem> *List_DeviceSdr() const { return m_pListDeviceSdr; }
    const QList<StructSqlEventCfgItem> *List_EventCfg() const { return m_pListEventCfg; }
    const QList<StructSqlAssignEventItem> *List_AssignEvent() const { return m_pListAssignEvent; }

    QString LastError() const { return m_clstrLastError; }

    // Message boxes of the import go through this prompt (not owned; null: real message boxes).
    void SetPrompt(OndaroPrompt *prompt);

signals:
    void LoadFile_Progress_SetValue(int lProgress);
    void LoadFile_Progress_End();
    void RecordCfg_SetSelection(const unsigned int ulRecordNr);
    void EventCfg_SetSelection(const unsigned int ulEventNr);
    void AssignedEvent_SetSelection(const unsigned int ulAssignedEventNr);
    void DeviceSdr_SetSelection(const unsigned long long ullMagic);
    void AssignedRecord_SetSelection(const unsigned int ulAssignedRecordNr);
    void AssignedPage_Clear();
    void AssignedPage_Redraw();
    void AssignedPage_SetDeviceSdr(const StructSqlDeviceSdrItem &stDeviceSdr);
    void AssignedPage_SetdRecordConfig(const StructSqlRecordCfgItem &stRecordCfg);
    void AssignedPage_SetAssignedRecord(const StructSqlAssignRecordItem &stAssignedRecord);
    void AssignedPage_SetEventConfig(const StructSqlEventCfgItem &stEventCfg);
    void AssignedPage_SetAssignedEvent(const StructSqlAssignEventItem &stAssignedEvent);

public slots:
    void LoadFile_Progress_Canceled();
    void UpdateAllListViews();
    void RecordCfg_NewSelected(const QModelIndex &current, const QModelIndex &previous);
    void AssignedRecord_NewSelected(const QModelIndex &current, const QModelIndex &previous);
    void DeviceSdr_NewSelected(const QModelIndex &current, const QModelIndex &previous);
    void EventCfg_NewSelected(const QModelIndex &current, const QModelIndex &previous);
    void AssignedEvent_NewSelected(const QModelIndex &current, const QModelIndex &previous);

protected:
    // A new reader for one configuration file (the import frees it after the file).
    virtual COndaroConfig *Raw_New_ConfigReader();
    // Runs the confirmation list of a deletion; true when the user accepted it.
    virtual bool Raw_RunRequest(QDlgRequestList *dialog);
    // The current time in seconds since 1970 (UTC) for the times of added items.
    virtual int64_t Raw_Now() const;

private:
    QString Raw_OpenDatabase(const QString &fileName, const QString &prefix);
    OndaroPrompt *Raw_Prompt();
    void Raw_Remember_Key(const StructMonitorRecord *record, const StructConfigImportState &state);
    void Raw_Rollback_File();
    QString Raw_CheckConfigTables(const QString &prefix);
    void Raw_Read_Records(COndaroConfig *reader, const QString &file, StructMonitorRecord *record,
                          StructConfigImportState *state, uint64_t *counters, QString *error, bool *readToEnd,
                          bool *ignoreAll, OndaroPrompt *prompt);

    // adding
    QString Raw_StoreNew(StructMonitorRecord *record, const char *table, const char *keyColumn, uint32_t *id);
    void Raw_Rollback();

    // deleting
    QDlgRequestList *Raw_NewRequest(const QString &title, const QString &question);
    QString Raw_Sdr_Text(uint32_t sdrNr, const QString &fallback) const;
    QString Raw_Binding_Text(const StructSqlDeviceSdrItem &b) const;
    QString Raw_RecordCfg_Text(uint32_t recordCfgNr, const QString &fallback) const;
    QString Raw_EventCfg_Text(uint32_t eventCfgNr) const;
    QString Raw_EventRecord_Text(const StructSqlAssignEventItem &e) const;
    QString Raw_EventSdr_Text(const StructSqlAssignEventItem &e) const;
    bool Raw_RequestTree_RecordCfg(QDlgRequestList *dialog, const StructSqlRecordCfgItem &row);
    bool Raw_RequestTree_EventCfg(QDlgRequestList *dialog, const StructSqlEventCfgItem &row);
    bool Raw_RequestTree_DeviceSdr(QDlgRequestList *dialog, const StructSqlDeviceSdrItem &row);
    bool Raw_RequestTree_AssignRecord(QDlgRequestList *dialog, const StructSqlAssignRecordItem &row);
    bool Raw_RequestTree_AssignEvent(QDlgRequestList *dialog, const StructSqlAssignEventItem &row);
    QString Raw_RequestJobs_RecordCfg(QDlgRequestList *dialog, const StructSqlRecordCfgItem &row, uint32_t *records,
                                      uint32_t *events);
    QString Raw_RequestJobs_DeviceSdr(QDlgRequestList *dialog, const StructSqlDeviceSdrItem &row, uint32_t *records,
                                      uint32_t *events);
    QString Raw_RequestEvents_EventCfg(QDlgRequestList *dialog, const StructSqlEventCfgItem &row, uint32_t *events);
    QString Raw_RequestEvents_AssignRecord(QDlgRequestList *dialog, const StructSqlAssignRecordItem &row,
                                           uint32_t *events, bool grandChildren);
    QString Raw_RequestEvents_DeviceSdr(QDlgRequestList *dialog, const StructSqlDeviceSdrItem &row, uint32_t *events);
    QString Raw_DeleteDependants(const QList<StructSqlAssignRecordItem> &records,
                                 const QList<StructSqlAssignEventItem> &events);

    QMutex m_Mutex;
    QSettings *m_pSettings = nullptr;

    CSQLdriver *m_pSqlDriver = nullptr;
    CSQLaddConfig *m_pSqlAdd = nullptr;
    CSQLget *m_pSqlGet = nullptr;
    CSQLdelete *m_pSqlDelete = nullptr;

    QString m_clstrLastError;
    bool m_bTransaction = false;
    bool m_bCancel = false;
    QString m_clstrLoadLosses;
    uint64_t m_ullLoadStoreFailures = 0; // records of the current call that could not be stored
    uint64_t m_ullLoadUnknownKinds = 0;  // records of a kind the configuration holds none of
    QList<QPair<uint8_t, uint32_t>> m_lstFileKeys; // rows the current file's transaction wrote

    QList<StructSqlRecordCfgItem> *m_pListRecordCfg = nullptr;
    QList<StructSqlAssignRecordItem> *m_pListAssignRecord = nullptr;
    QList<StructSqlDeviceSdrItem> *m_pListDeviceSdr = nullptr;
    QList<StructSqlEventCfgItem> *m_pListEventCfg = nullptr;
    QList<StructSqlAssignEventItem> *m_pListAssignEvent = nullptr;
    QList<StructSqlUnreadableRow> m_ListUnreadable; // job rows the last reload could not read

    QModelAssignedRecord *m_pModelAssignedRecord = nullptr;
    QModelDeviceSdr *m_pModelDeviceSdr = nullptr;
    QModelRecordCfg *m_pModelRecordCfg = nullptr;
    QModelAssignedEvent *m_pModelAssignedEvent = nullptr;
    QModelEventCfg *m_pModelEventCfg = nullptr;

    OndaroPrompt *m_pPrompt = nullptr;
    OndaroPrompt *m_pOwnPrompt = nullptr;
};

Q_DECLARE_METATYPE(StructSqlDeviceSdrItem)
Q_DECLARE_METATYPE(StructSqlRecordCfgItem)
Q_DECLARE_METATYPE(StructSqlAssignRecordItem)
Q_DECLARE_METATYPE(StructSqlEventCfgItem)
Q_DECLARE_METATYPE(StructSqlAssignEventItem)
