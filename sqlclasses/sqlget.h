#pragma once
// The read side of the SQL layer: every question the desk programs ask of a database.
#include "sqldriver.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QObject>
#include <QString>
#include <cstdint>

class QSqlQuery;
struct sqlite3;

struct StructSqlFileItem {
    uint32_t FileNr;
    QString FileName;
    uint64_t FileMagic;
    uint32_t LocationNr;
    uint32_t DeviceNr;
    uint32_t FileLoadFlags;
    int64_t FileCreateTime;
    int64_t FileEndTime;
};

// The first and last measurement time of a file's rows as a walk over the measurements read
// them, and the row ids of the two rows that hold them.
struct StructSqlFileRowRange {
    int64_t First;
    int64_t Last;
    int64_t FirstRowId;
    int64_t LastRowId;
};

// A row a walk over the measurements ended a read at: its row id, file number and time.
struct StructSqlRowMark {
    int64_t RowId;
    uint32_t FileNr;
    int64_t Time;
};

struct StructLocationList {
    uint32_t LocationNr;
    QString LocationName;
    int64_t LocationDataStart;
    int64_t LocationDataEnd;
};

struct StructSqlRecordCfgItem {
    uint32_t RecordCfgNr;
    int32_t RecordCfgType;
    QString RecordCfgName;
    QByteArray RecordCfgSettings;
};

struct StructSqlEventCfgItem {
    uint32_t EventCfgNr;
    int32_t EventCfgType;
    QString EventCfgName;
    QByteArray EventCfgettings;
};

struct StructSqlSdrItem {
    uint32_t SdrNr;
    QString SdrHw;
    QString SdrSer;
    QString SdrInfo;
    QByteArray SdrData;
};

struct StructSqlAssignRecordItem {
    uint32_t AssignRecordNr;
    int64_t AddTime;
    uint32_t LocationNr;
    uint32_t RecordCfgNr;
    uint32_t SdrNr;
    uint8_t SdrReceiver;
    uint8_t SdrStream;
    int16_t SdrGain;
    QByteArray AssignRecordData;
};

struct StructSqlAssignEventItem {
    uint32_t AssignEventNr;
    int64_t AddTime;
    uint32_t LocationNr;
    uint32_t EventCfgNr;
    uint32_t SdrNr;
    uint32_t AssignRecordNr;
    QByteArray AssignEventData;
};

// A stored job row that a list reader left out because it could not be read: its table, its
// key as stored, its location when that column reads as a number, and why it was left out.
struct StructSqlUnreadableRow {
    QString Table;
    QString KeyColumn;
    QString Key;
    bool LocationKnown = false;
    uint32_t LocationNr = 0;
    QString Reason;
};

struct StructSqlDeviceSdrItem {
    uint32_t DeviceSdrNr;
    uint32_t LocationNr;
    QString LocationName;
    uint32_t DeviceNr;
    QString DeviceSer;
    uint32_t SdrNr;
    QString SdrHw;
    QString SdrSer;
    QString SdrInfo;
    QByteArray SdrData;
};

struct StructSqlMeasureItemNoBlob {
    int64_t MeasureTime;
    uint64_t MeasureCounter;
    uint32_t LocationNr;
    uint32_t AssignRecordNr;
    uint32_t FileNr;
    uint32_t DeviceNr;
    uint32_t SdrNr;
    int32_t MeasureTemp;
    uint32_t RecordCfgType;
    uint64_t MeasureFreq1;
    uint64_t MeasureFreq2;
    uint32_t MeasurePart;
};

struct StructSqlMeasureItem {
    int64_t MeasureTime;
    uint64_t MeasureCounter;
    uint32_t LocationNr;
    uint32_t AssignRecordNr;
    uint32_t FileNr;
    uint32_t DeviceNr;
    uint32_t SdrNr;
    int32_t MeasureTemp;
    uint32_t RecordCfgType;
    uint64_t MeasureFreq1;
    uint64_t MeasureFreq2;
    uint32_t MeasurePart;
    QByteArray MeasureData;
};

class CSQLget : public QObject
{
    Q_OBJECT

public:
    explicit CSQLget(CSQLdriver *driver);
    ~CSQLget() override;

    bool GetList_File(QList<StructSqlFileItem> *list);
    // The file rows whose number lies from 'from' to 'to', in the order of their numbers (a
    // look-up in the key, whatever the number of files).
    bool GetList_File_Between(uint32_t from, uint32_t to, QList<StructSqlFileItem> *list);
    bool GetList_Location(QList<StructLocationList> *list);
    // Job rows that cannot be read are left out of the list; when 'unreadable' is given, each of
    // them is appended there.
    bool GetList_AssignRecord(QList<StructSqlAssignRecordItem> *list, uint32_t locationNr,
                              QList<StructSqlUnreadableRow> *unreadable = nullptr);
    bool GetList_AssignEvent(QList<StructSqlAssignEventItem> *list, uint32_t locationNr,
                             QList<StructSqlUnreadableRow> *unreadable = nullptr);
    bool GetData_AssignRecord(uint32_t nr, StructSqlAssignRecordItem *row);
    bool GetData_Sdr(uint32_t nr, StructSqlSdrItem *row);
    bool GetData_RecordCfg(uint32_t nr, StructSqlRecordCfgItem *row);
    bool GetData_EventCfg(uint32_t nr, StructSqlEventCfgItem *row);
    bool GetList_RecordCfg(QList<StructSqlRecordCfgItem> *list);
    bool GetList_EventCfg(QList<StructSqlEventCfgItem> *list);
    bool GetList_DeviceSdr(QList<StructSqlDeviceSdrItem> *list);

    bool GetList_HistogramTime(QList<QDateTime> *list, int64_t start, uint8_t level, uint32_t locationNr);
    bool GetList_Measurement(QList<StructSqlMeasureItemNoBlob> *list, int64_t time, uint32_t locationNr);
    bool GetList_MeasureAtTime(QList<StructSqlMeasureItem> *list, int64_t time, uint32_t locationNr);
    bool GetList_MeasurementRange(QList<StructSqlMeasureItem> *list, int64_t from, int64_t to, uint32_t limit,
                                  uint32_t offset, const StructSqlMeasureItemNoBlob *reference, bool descending);
    // One page of the measurements of the reference's assignment, receiver and measurement type
    // in (MeasureTime, MeasureCounter) order: from 'from' on (descending: from 'from' down), up
    // to 'to' (SqlOpenBound: open), past the key (keyTime, keyCounter) when afterKey is set.
    bool GetList_MeasurementPage(QList<StructSqlMeasureItem> *list, int64_t from, int64_t to, bool afterKey,
                                 int64_t keyTime, uint64_t keyCounter, uint32_t limit,
                                 const StructSqlMeasureItemNoBlob *reference, bool descending);
    bool GetData_Measurement(const StructSqlMeasureItemNoBlob *key, QList<StructSqlMeasureItem> *list);
    bool GetData_Time_MinMax_Location(uint32_t locationNr, int64_t *first, int64_t *last);
    bool GetData_Time_MinMax_File(uint32_t locationNr, uint32_t fileNr, int64_t *first, int64_t *last);
    // The first and last measurement time of each file among the next limit measurements of the
    // location after the row the last of marks holds (from the first row with none), merged into
    // ranges (file number -> first, last, and the last rows read that hold them); the read's last
    // row becomes a new mark, *done is set when the table has no more rows. One walk over the
    // table in such short reads gives every file's range, and no writer waits on a read for long.
    // Each read first finds its mark's row as it was: a row another program stores later gets a
    // row id above all rows there, so a row under a row id below the mark (one that removed rows
    // freed) means that the mark's row went meanwhile. Then the mark is dropped and nothing read
    // (*done stays false): the next read starts again at the mark before it, and reads again the
    // rows that may have been stored under freed row ids.
    bool GetData_Time_MinMax_Files(uint32_t locationNr, QList<StructSqlRowMark> *marks, uint32_t limit,
                                   QMap<uint32_t, StructSqlFileRowRange> *ranges, bool *done);
    // The file number and time of those of the location's measurements with the given row ids
    // that exist (row id -> file number, time). Row look-ups: the cost follows the rows asked for.
    bool GetData_FileTimes_OfRows(uint32_t locationNr, const QList<int64_t> &rowIds,
                                  QHash<int64_t, QPair<uint32_t, int64_t>> *rows);
    // Whether the location's measurement table has the index over the file number and time.
    bool Has_FileIndex(uint32_t locationNr, bool *has);
    // The first and last measurement time of each file of the location numbered from 'from' to
    // 'to' (files without measurements are not in ranges). With the index over the file number
    // and time it reads the index entries of those files only.
    bool GetData_Time_MinMax_FilesBetween(uint32_t locationNr, uint32_t from, uint32_t to,
                                          QHash<uint32_t, QPair<int64_t, int64_t>> *ranges);
    bool GetData_Previous_Time(int64_t *time, int64_t t, const StructSqlMeasureItemNoBlob *reference);

private:
    bool Fail(const char *format);
    // Ends a read after its rows (finish): false, with the failure's text, where a row could not
    // be read (a page of the database that cannot be read, say), so the rows read are not all.
    bool ReadThrough(const char *format);
    bool ReadMeasureRows(QList<StructSqlMeasureItem> *list, uint32_t locationNr);
    bool ExistsInRange(const QString &hourTable, const QDateTime &from, const QDateTime &to, bool *present,
                       bool *stop);
    bool YearsWithData(QList<QDateTime> *list, const QString &hourTable, int64_t dataStart, int64_t dataEnd);
    bool Histogram(QList<QDateTime> *list, const QString &table, const QString &column, int64_t from, int64_t to,
                   int64_t step);
    bool PageByTime(sqlite3 *db, QList<StructSqlMeasureItem> *list, int64_t from, int64_t to, bool afterKey,
                    int64_t keyTime, uint64_t keyCounter, uint32_t limit, const StructSqlMeasureItemNoBlob *reference,
                    bool descending);

    CSQLdriver *driver;
    sqlite3 *mappedDb = nullptr; // the connection whose pages are read through a memory map

public:
    QString clstrClassText;

private:
    QSqlQuery *query;

public:
    QString clstrLastError;
    // SQLite's code of the last statement that failed (0 when the driver gave none).
    int LastDbCode = 0;

private:
    SqlColumnList ColumnList_File;
    SqlColumnList ColumnList_Location;
    SqlColumnList ColumnList_Measurement;
    SqlColumnList ColumnList_RecordCfg;
    SqlColumnList ColumnList_EventCfg;
    SqlColumnList ColumnList_Sdr;
    SqlColumnList ColumnList_AssignRecord;
    SqlColumnList ColumnList_AssignEvent;
    SqlColumnList ColumnList_DeviceSdr;
};
