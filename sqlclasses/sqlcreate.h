#pragma once
// Tables of the result and configuration databases: the column list of every table and the
// creation of the fixed tables and of the two tables of each location.
#include "sqldriver.h"

#include <QObject>
#include <QString>

class QSqlQuery;

class CSQLcreate : public QObject
{
    Q_OBJECT

public:
    explicit CSQLcreate(CSQLdriver *driver);
    ~CSQLcreate() override;

    // Empty on success, else the error text.
    QString CreateResultTables();
    QString CreateConfigTables();
    QString CreateMeasurementTable(const QString &location);
    QString CreateMeasurementHourTable(const QString &location);

    // Column lists: each empties the list and appends the table's columns in order.
    static void ColumnList_Location(SqlColumnList *list);
    static void ColumnList_Device(SqlColumnList *list);
    static void ColumnList_Sdr(SqlColumnList *list);
    static void ColumnList_DeviceSdr(SqlColumnList *list);
    static void ColumnList_RecordCfg(SqlColumnList *list);
    static void ColumnList_EventCfg(SqlColumnList *list);
    static void ColumnList_AssignRecord(SqlColumnList *list);
    static void ColumnList_AssignEvent(SqlColumnList *list);
    static void ColumnList_File(SqlColumnList *list);
    static void ColumnList_GeneralEvent(SqlColumnList *list);
    static void ColumnList_Measurement(SqlColumnList *list);
    static void ColumnList_MeasurementHour(SqlColumnList *list);

    // Names of a location's tables.
    static QString MeasurementTableName(uint32_t location);
    static QString MeasurementHourTableName(uint32_t location);
    static QString MeasurementTableName(const QString &location);
    static QString MeasurementHourTableName(const QString &location);

    // The indexes of a measurement table (over the time and over the running number); they
    // are made with the table and added to a table of an older database when it is met.
    // Empty on success, else the error text.
    QString CreateMeasurementIndexes(const QString &location);
    // The index over the file number and the time of a measurement table: a file's rows and
    // both ends of its time without a walk over the table. Made with a new table only (on a
    // large table of an older database it would hold the database for as long as it takes to
    // build); what reads a file's rows works without it, walking the table.
    QString CreateMeasurementFileIndex(const QString &location);

private:
    typedef void (*ListBuilder)(SqlColumnList *);
    struct TableSpec {
        const char *name;
        ListBuilder builder;
    };
    QString CreateTablesInTransaction(const TableSpec *tables, int count);
    QString RunCreate(const QString &table, ListBuilder builder);

    CSQLdriver *driver;
    QString clstrErrorPrefix;
    QSqlQuery *query;
};
