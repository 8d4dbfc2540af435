#pragma once
// Storing decoded monitor records in the result database (and configuration records in the
// configuration database). One call per record, in the order the reader delivers them.
#include "monitorrecords.h"
#include "sqldriver.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <cstdint>

class QSqlError;
class QSqlQuery;

// Room for the path of the imported file (UTF-8, zero-terminated).
constexpr uint32_t ImportStatePathSize = 4096;

// FileLoadFlags bit of a file row whose end is not stored yet: set with the row, replaced by the
// file's own flags when its end is stored. A row that keeps it (an import that stopped or was
// refused and whose part could not be removed) is stored in part: a later import of the file
// replaces it instead of refusing the file as stored.
constexpr uint32_t FileLoad_Pending = 0x10;

// The hours of the current location's hour table that the adder knows, in the order they were
// read or added, with a set over them: a look-up does not walk the list (a walk per new hour
// made an import of many hours grow with their square).
class CHourCache
{
public:
    void clear()
    {
        clList.clear();
        clSet.clear();
    }
    bool contains(int64_t hour) const { return clSet.contains(hour); }
    void append(int64_t hour)
    {
        clList.append(hour);
        clSet.insert(hour);
    }
    int size() const { return clList.size(); }
    int64_t last() const { return clList.last(); }
    const QList<int64_t> &list() const { return clList; }

private:
    QList<int64_t> clList;
    QSet<int64_t> clSet;
};

// The state of one import run. The caller zero-fills it before the first record, writes the
// path of the file it opens into FilePath before passing that file's header, and deletes
// HourCache when it discards the state.
struct StructImportState {
    StructMonitorFileHeader Header; // of the file being imported
    char FilePath[ImportStatePathSize];
    uint32_t FileNr;                // FileNr of the file's row, 0 until the header is stored
    int64_t FirstTime;              // set by the caller
    int64_t LastTime;               // latest stored time of the file
    uint64_t LoadFlags;             // bits 0 and 1: a record could not be stored
    CHourCache *HourCache;          // hours present in the location's hour table
    int64_t LastHour;
    uint64_t MeasureCounter;        // highest MeasureCounter given so far
};

class CSQLadd : public QObject
{
    Q_OBJECT

public:
    explicit CSQLadd(CSQLdriver *driver);
    ~CSQLadd() override;

    bool AddData(const StructMonitorRecord *record, StructImportState *state);
    bool AddData_Header(const StructMonitorRecord *record, StructImportState *state);
    bool AddData_RecordCfg(const StructMonitorRecord *record, StructImportState *state);
    bool AddData_EventCfg(const StructMonitorRecord *record, StructImportState *state);
    bool AddData_SdrInfo(const StructMonitorRecord *record, StructImportState *state);
    bool AddData_AssignRecord(const StructMonitorRecord *record, StructImportState *state);
    bool AddData_AssignEvent(const StructMonitorRecord *record, StructImportState *state);
    bool AddData_Measurement(const StructMonitorRecord *record, StructImportState *state);
    bool AddData_Event(const StructMonitorRecord *record, StructImportState *state);
    bool AddData_EventDebug(const StructMonitorRecord *record, StructImportState *state);

    bool ChangeValue_FileEnd(const StructImportState *state);
    bool ChangeValue_LocationRange(uint32_t nr, int64_t start, int64_t end);
    bool ChangeValue_FileRange(uint32_t nr, int64_t create, int64_t end);

    bool Exists_Location(uint32_t nr);
    bool Exists_Device(uint32_t nr);
    bool Exists_File(uint64_t fileId);
    bool Exists_RecordCfg(uint32_t nr);
    bool Exists_EventCfg(uint32_t nr);
    bool Exists_Sdr(uint32_t nr);
    bool Exists_AssignRecord(uint32_t nr);
    bool Exists_AssignEvent(uint32_t nr);

    // Drops an id from the list of rows known to be present (after the row was deleted); kind is
    // the record kind of the table (record or event configuration, record or event job).
    void Forget_Id(uint8_t kind, uint32_t nr);
    // Forgets every row known to be present (after a rollback took rows away).
    void Forget_All();

    // Removes what is stored of one file: its measurements, events and debug events, its row,
    // the hour rows of its location that no measurement needs any more, and sets the location's
    // range to what the remaining files and their stored data cover (0 and 0 when none remains).
    // Only the file of this id is removed: a row of that number that belongs to another file
    // (the number freed by a rollback and taken since) stays, and nothing is removed. The caller
    // runs it inside a transaction of its own.
    bool Remove_File(uint32_t fileNr, uint64_t fileId, uint32_t locationNr);

    // The row of a stored file by its id: number, location and load flags; false when there is
    // none (or the statement failed: LastDbCode tells).
    bool Get_StoredFile(uint64_t fileId, uint32_t *fileNr, uint32_t *locationNr, uint32_t *loadFlags);
    // Set by the header of a file that was found stored in part: that part was removed and the
    // file is stored anew. Cleared by every AddData.
    bool ReplacedPart = false;

    // A statement that finds the database locked by another connection fails once SQLite's own
    // wait ran out; the caller rolls its transaction back and runs it again from its start.
    // SQLite's primary result code of the last statement that failed since the last AddData,
    // ChangeValue_* or Remove_File began; 0 when no statement failed (the failure, if any, was
    // one of the records themselves).
    int LastDbCode = 0;
    // A database that another connection holds locked.
    static bool IsBusyCode(int code) { return code == 5 || code == 6; }
    // A failure after which SQLite may have rolled the whole transaction back, or cannot write
    // at all (full, I/O error, read-only, damaged, out of memory, interrupted, aborted).
    static bool IsRefusedCode(int code);
    // The primary result code of a failed statement, from its error or else from the connection.
    static int DbCode(const QSqlError &error, CSQLdriver *driver);
    // Whether SQLite still holds a transaction open on the connection.
    static bool InTransaction(CSQLdriver *driver);
    // Begins a write transaction that takes the database's write lock at once (BEGIN IMMEDIATE),
    // so that a wait for another writer comes before anything is read; commits one. SQLite waits
    // at most waitMs for the lock. The primary result code, 0 on success; SQLite's text in error.
    static int BeginWrite(CSQLdriver *driver, int waitMs, QString *error);
    static int CommitWrite(CSQLdriver *driver, int waitMs, QString *error);

    int64_t Get_LocationRange(bool start, const StructImportState *state);
    uint64_t Get_MaxMeasureCounter(uint32_t locationNr);
    bool Load_MeasureHours(StructImportState *state);
    bool AddRow_MeasureHour(StructImportState *state, int64_t time);

    QString clstrLastError;

private:
    bool Exists_Key(QList<uint64_t> &cache, uint64_t key, const char *table, const char *column);
    // Runs the statement (the prepared one when text is null); notes the failure's code.
    bool Exec(const QString *text);
    bool RunInsertText(const QString &text);
    bool RunInsertBound(bool bound);
    bool RunChange(const QString &text);
    // Encodes the record into the buffer; its length, or 0 on failure.
    uint32_t EncodeRecord(const StructMonitorRecord *record);
    bool AddData_GeneralEvent(const StructMonitorRecord *record, StructImportState *state, const char *table);

    CSQLdriver *driver;

public:
    QString clstrClassText;

private:
    QSqlQuery *query;
    uint8_t *RecordBuffer;
    uint32_t RecordBufferSize;

    SqlColumnList ColumnList_Location;
    SqlColumnList ColumnList_RecordCfg;
    SqlColumnList ColumnList_EventCfg;
    SqlColumnList ColumnList_Device;
    SqlColumnList ColumnList_Sdr;
    SqlColumnList ColumnList_AssignRecord;
    SqlColumnList ColumnList_AssignEvent;
    SqlColumnList ColumnList_File;
    SqlColumnList ColumnList_GeneralEvent;
    SqlColumnList ColumnList_Measurement;
    SqlColumnList ColumnList_MeasurementHour;

    QList<uint64_t> CacheLocation;
    QList<uint64_t> CacheDevice;
    QList<uint64_t> CacheFile;
    QList<uint64_t> CacheRecordCfg;
    QList<uint64_t> CacheEventCfg;
    QList<uint64_t> CacheSdr;
    QList<uint64_t> CacheAssignRecord;
    QList<uint64_t> CacheAssignEvent;
};
