#pragma once
// The configuration program's document: the one object through which the program reads and
// changes the configuration database. It keeps the five tables in memory as lists of row
// records, shows them through five list models, groups writes into transactions and tells the
// steward (and a running configuration program) to reload.
//
// Split by concern: qondaroconfigdoc.cpp (lists, selection, reload, transactions, triggers),
// qondaroconfigdoc_sqldb.cpp (create, open, close) and qondaroconfigdoc_import.cpp (import).
#include "monitorrecords.h"
#include "sqlget.h"

#include <QList>
#include <QModelIndex>
#include <QMutex>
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
    bool AddData(const StructMonitorRecord *record, StructConfigImportState *state);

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

private:
    QString Raw_OpenDatabase(const QString &fileName, const QString &prefix);
    OndaroPrompt *Raw_Prompt();
    void Raw_Read_Records(COndaroConfig *reader, const QString &file, StructMonitorRecord *record,
                          StructConfigImportState *state, uint64_t *counters, QString *error, bool *readToEnd,
                          bool *ignoreAll, OndaroPrompt *prompt);

    QMutex m_Mutex;
    QSettings *m_pSettings = nullptr;

    CSQLdriver *m_pSqlDriver = nullptr;
    CSQLaddConfig *m_pSqlAdd = nullptr;
    CSQLget *m_pSqlGet = nullptr;
    CSQLdelete *m_pSqlDelete = nullptr;

    QString m_clstrLastError;
    bool m_bTransaction = false;
    bool m_bCancel = false;

    QList<StructSqlRecordCfgItem> *m_pListRecordCfg = nullptr;
    QList<StructSqlAssignRecordItem> *m_pListAssignRecord = nullptr;
    QList<StructSqlDeviceSdrItem> *m_pListDeviceSdr = nullptr;
    QList<StructSqlEventCfgItem> *m_pListEventCfg = nullptr;
    QList<StructSqlAssignEventItem> *m_pListAssignEvent = nullptr;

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
