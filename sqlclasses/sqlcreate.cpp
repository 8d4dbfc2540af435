/*
 * Builds the table layouts of the result, configuration and per-location measurement databases and
 * runs their CREATE statements through a CSQLdriver. Each static ColumnList_ function fills a
 * SqlColumnList with name and type-flag entries. RunCreate hands such a list to the driver's
 * Driver_Create_Table and executes the text on the one QSqlQuery the object keeps for its whole
 * life. CreateTablesInTransaction runs a fixed array of name and builder pairs inside one driver
 * transaction and stops at the first error. Measurement tables are made per location together with
 * their indexes, and the table is dropped again when an index fails.
 */
#include "sqlcreate.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

namespace {
// Appends one column whose name is converted from Latin-1 and whose type code carries the flags
// below; the third field is always set to 0.
void add(SqlColumnList *list, const char *name, uint32_t type)
{
    list->append(StructSqlColumnItem{QString::fromLatin1(name), type, 0});
}
// Column flags used by the lists below. PK includes NotNull, so the SQLite driver writes a key
// column as, for example, "LocationNr INTEGER NOT NULL PRIMARY KEY".
const uint32_t NN = SqlColumn_NotNull;
const uint32_t PK = SqlColumn_NotNull | SqlColumn_PrimaryKey;
}

// The query is bound to the driver's own connection, since CSQLdriver is itself a QSqlDatabase.
// With a null driver the query goes to Qt's default connection, and every create method then
// returns the "No valid database" error before using it.
CSQLcreate::CSQLcreate(CSQLdriver *driverIn)
    : QObject(nullptr), driver(driverIn), clstrErrorPrefix(tr("Can not create SQL-DB:")),
      query(driverIn ? new QSqlQuery(*static_cast<QSqlDatabase *>(driverIn)) : new QSqlQuery())
{
}

// Only the query is owned and deleted here; the driver is not.
CSQLcreate::~CSQLcreate() { delete query; }

// ---- column lists -----------------------------------------------------------------------------

void CSQLcreate::ColumnList_Location(SqlColumnList *l)
{
    // Every list is cleared first so that a caller can reuse one list. The order of the add calls
    // is the column order of CREATE TABLE and of Driver_Insert_Row, and it also fixes the mask
    // bits: bit j selects column j.
    l->clear();
    add(l, "LocationNr", SqlColumn_U32 | PK);
    add(l, "LocationName", SqlColumn_Text | NN);
    add(l, "LocationDataStart", SqlColumn_Time);
    add(l, "LocationDataEnd", SqlColumn_Time);
}

void CSQLcreate::ColumnList_Device(SqlColumnList *l)
{
    l->clear();
    add(l, "DeviceNr", SqlColumn_U32 | PK);
    add(l, "DeviceSer", SqlColumn_Text | NN);
}

void CSQLcreate::ColumnList_Sdr(SqlColumnList *l)
{
    l->clear();
    add(l, "SdrNr", SqlColumn_U32 | PK);
    add(l, "SdrHw", SqlColumn_Text | NN);
    add(l, "SdrSer", SqlColumn_Text | NN);
    add(l, "SdrInfo", SqlColumn_Text);
    add(l, "SdrData", SqlColumn_Blob);
}

void CSQLcreate::ColumnList_DeviceSdr(SqlColumnList *l)
{
    l->clear();
    // Repeats the columns of the Location, Device and Sdr lists under its own key, DeviceSdrNr.
    add(l, "DeviceSdrNr", SqlColumn_U32 | PK);
    add(l, "LocationNr", SqlColumn_U32 | NN);
    add(l, "LocationName", SqlColumn_Text | NN);
    add(l, "DeviceNr", SqlColumn_U32 | NN);
    add(l, "DeviceSer", SqlColumn_Text | NN);
    add(l, "SdrNr", SqlColumn_U32 | NN);
    add(l, "SdrHw", SqlColumn_Text | NN);
    add(l, "SdrSer", SqlColumn_Text | NN);
    add(l, "SdrInfo", SqlColumn_Text);
    add(l, "SdrData", SqlColumn_Blob);
}

void CSQLcreate::ColumnList_RecordCfg(SqlColumnList *l)
{
    l->clear();
    add(l, "RecordCfgNr", SqlColumn_U32 | PK);
    add(l, "RecordCfgType", SqlColumn_U32 | NN);
    add(l, "RecordCfgName", SqlColumn_Text | NN);
    add(l, "RecordCfgSettings", SqlColumn_Blob | NN);
}

void CSQLcreate::ColumnList_EventCfg(SqlColumnList *l)
{
    l->clear();
    add(l, "EventCfgNr", SqlColumn_U32 | PK);
    add(l, "EventCfgType", SqlColumn_U32 | NN);
    add(l, "EventCfgName", SqlColumn_Text | NN);
    add(l, "EventCfgettings", SqlColumn_Blob | NN);
}

void CSQLcreate::ColumnList_AssignRecord(SqlColumnList *l)
{
    l->clear();
    add(l, "AssignRecordNr", SqlColumn_U32 | PK);
    add(l, "AddTime", SqlColumn_Time | NN);
    add(l, "LocationNr", SqlColumn_U32 | NN);
    add(l, "RecordCfgNr", SqlColumn_U32 | NN);
    add(l, "SdrNr", SqlColumn_U32 | NN);
    add(l, "SdrReceiver", SqlColumn_U32 | NN);
    add(l, "SdrStream", SqlColumn_U32 | NN);
    add(l, "SdrGain", SqlColumn_S32 | NN);
    add(l, "AssignRecordData", SqlColumn_Blob);
}

void CSQLcreate::ColumnList_AssignEvent(SqlColumnList *l)
{
    l->clear();
    add(l, "AssignEventNr", SqlColumn_U32 | PK);
    add(l, "AddTime", SqlColumn_Time | NN);
    add(l, "LocationNr", SqlColumn_U32 | NN);
    add(l, "EventCfgNr", SqlColumn_U32 | NN);
    add(l, "SdrNr", SqlColumn_U32 | NN);
    add(l, "AssignRecordNr", SqlColumn_U32 | NN);
    add(l, "AssignEventData", SqlColumn_Blob);
}

void CSQLcreate::ColumnList_File(SqlColumnList *l)
{
    l->clear();
    add(l, "FileNr", SqlColumn_U32 | PK);
    add(l, "FileMagic", SqlColumn_U64 | NN);
    add(l, "FileName", SqlColumn_Text | NN);
    add(l, "DeviceNr", SqlColumn_U32 | NN);
    add(l, "LocationNr", SqlColumn_U32 | NN);
    add(l, "FileLoadFlags", SqlColumn_U32);
    add(l, "FileCreateTime", SqlColumn_Time);
    add(l, "FileEndTime", SqlColumn_Time);
}

// No column carries PrimaryKey, so the table relies only on SQLite's rowid; RunCreate always asks
// for a rowid table.
void CSQLcreate::ColumnList_GeneralEvent(SqlColumnList *l)
{
    l->clear();
    add(l, "LocationNr", SqlColumn_U32 | NN);
    add(l, "EventType", SqlColumn_U32 | NN);
    add(l, "EventPriority", SqlColumn_U32 | NN);
    add(l, "EventMagic", SqlColumn_U64 | NN);
    add(l, "EventStart", SqlColumn_Time | NN);
    add(l, "EventEnd", SqlColumn_Time | NN);
    add(l, "EventRepeat", SqlColumn_U32 | NN);
    add(l, "AssignEventNr", SqlColumn_U32 | NN);
    add(l, "EventCfgNr", SqlColumn_U32 | NN);
    add(l, "FileNr", SqlColumn_U32 | NN);
    add(l, "DeviceNr", SqlColumn_U32 | NN);
    add(l, "EventData", SqlColumn_Blob | NN);
}

// Also has no key column. It is indexed after creation on MeasureTime, on MeasureCounter, and on
// FileNr together with MeasureTime.
void CSQLcreate::ColumnList_Measurement(SqlColumnList *l)
{
    l->clear();
    add(l, "MeasureTime", SqlColumn_Time | NN);
    add(l, "MeasureCounter", SqlColumn_U64 | NN);
    add(l, "AssignRecordNr", SqlColumn_U32 | NN);
    add(l, "FileNr", SqlColumn_U32 | NN);
    add(l, "DeviceNr", SqlColumn_U32 | NN);
    add(l, "SdrNr", SqlColumn_U32 | NN);
    add(l, "MeasureTemp", SqlColumn_S32);
    add(l, "RecordCfgType", SqlColumn_U32 | NN);
    add(l, "MeasureFreq1", SqlColumn_U64);
    add(l, "MeasureFreq2", SqlColumn_U64);
    add(l, "MeasurePart", SqlColumn_U32 | NN);
    add(l, "MeasureData", SqlColumn_Blob | NN);
}

void CSQLcreate::ColumnList_MeasurementHour(SqlColumnList *l)
{
    l->clear();
    // The only column is a key without the NotNull flag, so the statement reads "MeasureHour
    // INTEGER PRIMARY KEY".
    add(l, "MeasureHour", SqlColumn_Time | SqlColumn_PrimaryKey);
}

QString CSQLcreate::MeasurementTableName(const QString &location)
{
    // The location text becomes part of the identifier as it is: "7" gives "Measurement_7_Table".
    return QLatin1String("Measurement_") + location + QLatin1String("_Table");
}

QString CSQLcreate::MeasurementHourTableName(const QString &location)
{
    return QLatin1String("Measurement_") + location + QLatin1String("_Hour_Table");
}

QString CSQLcreate::MeasurementTableName(uint32_t location)
{
    // Location 12 gives "Measurement_12_Table".
    return MeasurementTableName(QString::number(location));
}

QString CSQLcreate::MeasurementHourTableName(uint32_t location)
{
    // Location 12 gives "Measurement_12_Hour_Table".
    return MeasurementHourTableName(QString::number(location));
}

// ---- creation ---------------------------------------------------------------------------------

QString CSQLcreate::RunCreate(const QString &table, ListBuilder builder)
{
    // The driver is used without a null check, so callers must test it first. An empty statement
    // means the driver could not write the list, either because it was empty or held an unknown
    // type.
    SqlColumnList list;
    builder(&list);
    const QString text = driver->Driver_Create_Table(table, &list, true);
    if (text.isEmpty())
        return tr("%1 Error in statement!").arg(clstrErrorPrefix);
    if (!query->exec(text))
        return tr("%1 %2").arg(clstrErrorPrefix, query->lastError().text());
    return QString();
}

// Tables are created in array order. The first failing CREATE ends the loop and returns its text
// at once, before the commit.
QString CSQLcreate::CreateTablesInTransaction(const TableSpec *tables, int count)
{
    if (!driver)
        return tr("%1: No valid database!").arg(clstrErrorPrefix);
    if (!driver->isOpen())
        return tr("%1: Database is not open!").arg(clstrErrorPrefix);
    QSqlDriver *sql = driver->driver();
    // The transaction is opened on the QSqlDriver of the same connection the query uses, so every
    // CREATE below runs inside it.
    if (!sql->beginTransaction())
        return tr("%1 %2").arg(clstrErrorPrefix, sql->lastError().text());
    for (int i = 0; i < count; ++i) {
        const QString error = RunCreate(QString::fromLatin1(tables[i].name), tables[i].builder);
        if (!error.isEmpty())
            return error;
    }
    if (!sql->commitTransaction())
        return tr("%1 %2").arg(clstrErrorPrefix, sql->lastError().text());
    return QString();
}

QString CSQLcreate::CreateResultTables()
{
    // Ten tables; GeneralEventDebug_Table takes the same column list as GeneralEvent_Table.
    static const TableSpec tables[] = {
        {"Location_Table", &CSQLcreate::ColumnList_Location},
        {"RecordCfg_Table", &CSQLcreate::ColumnList_RecordCfg},
        {"EventCfg_Table", &CSQLcreate::ColumnList_EventCfg},
        {"Device_Table", &CSQLcreate::ColumnList_Device},
        {"Sdr_Table", &CSQLcreate::ColumnList_Sdr},
        {"AssignRecord_Table", &CSQLcreate::ColumnList_AssignRecord},
        {"AssignEvent_Table", &CSQLcreate::ColumnList_AssignEvent},
        {"File_Table", &CSQLcreate::ColumnList_File},
        {"GeneralEvent_Table", &CSQLcreate::ColumnList_GeneralEvent},
        {"GeneralEventDebug_Table", &CSQLcreate::ColumnList_GeneralEvent},
    };
    // The array length is derived with sizeof, so adding an entry needs no change here.
    return CreateTablesInTransaction(tables, int(sizeof(tables) / sizeof(tables[0])));
}

QString CSQLcreate::CreateConfigTables()
{
    // Five tables, of which three share their layout with the result database.
    static const TableSpec tables[] = {
        {"DeviceSdr_Table", &CSQLcreate::ColumnList_DeviceSdr},
        {"RecordCfg_Table", &CSQLcreate::ColumnList_RecordCfg},
        {"EventCfg_Table", &CSQLcreate::ColumnList_EventCfg},
        {"AssignRecord_Table", &CSQLcreate::ColumnList_AssignRecord},
        {"AssignEvent_Table", &CSQLcreate::ColumnList_AssignEvent},
    };
    return CreateTablesInTransaction(tables, int(sizeof(tables) / sizeof(tables[0])));
}

QString CSQLcreate::CreateMeasurementTable(const QString &location)
{
    if (!driver)
        return tr("%1: No valid database!").arg(clstrErrorPrefix);
    if (!driver->isOpen())
        return tr("%1: Database is not open!").arg(clstrErrorPrefix);
    // Order: the table first, then its time and counter indexes, then the file index. If any index
    // fails, the table is dropped again; the drop's own result is ignored and the index error is
    // returned.
    QString error = RunCreate(MeasurementTableName(location), &CSQLcreate::ColumnList_Measurement);
    if (error.isEmpty()) {
        error = CreateMeasurementIndexes(location);
        if (error.isEmpty())
            error = CreateMeasurementFileIndex(location);
        if (!error.isEmpty()) // the table just made goes again, so that a later import can make it
            query->exec(driver->Driver_Drop_Table(MeasurementTableName(location)));
    }
    return error;
}

QString CSQLcreate::CreateMeasurementHourTable(const QString &location)
{
    if (!driver)
        return tr("%1: No valid database!").arg(clstrErrorPrefix);
    if (!driver->isOpen())
        return tr("%1: Database is not open!").arg(clstrErrorPrefix);
    // The hour table gets no index beyond its key.
    return RunCreate(MeasurementHourTableName(location), &CSQLcreate::ColumnList_MeasurementHour);
}

QString CSQLcreate::CreateMeasurementFileIndex(const QString &location)
{
    if (!driver)
        return tr("%1: No valid database!").arg(clstrErrorPrefix);
    // The index is named "Measurement_<location>_File_Index". The driver writes "IF NOT EXISTS",
    // so running this again on a table that already has the index succeeds.
    const QString text = driver->Driver_Create_Index(QLatin1String("Measurement_") + location + QLatin1String("_File_Index"),
                                                     MeasurementTableName(location),
                                                     QStringLiteral("FileNr, MeasureTime"));
    if (!query->exec(text))
        return tr("%1 %2").arg(clstrErrorPrefix, query->lastError().text());
    return QString();
}

// No isOpen test is made here; the caller's connection is assumed open.
QString CSQLcreate::CreateMeasurementIndexes(const QString &location)
{
    if (!driver)
        return tr("%1: No valid database!").arg(clstrErrorPrefix);
    const QString table = MeasurementTableName(location);
    const QString base = QLatin1String("Measurement_") + location;
    // Both statements are written first and then executed in order. The first failure returns, and
    // by then the time index may already exist. IF NOT EXISTS lets a later call finish the set.
    const QString texts[] = {
        driver->Driver_Create_Index(base + QLatin1String("_Time_Index"), table, QStringLiteral("MeasureTime")),
        driver->Driver_Create_Index(base + QLatin1String("_Counter_Index"), table, QStringLiteral("MeasureCounter")),
    };
    for (const QString &text : texts)
        if (!query->exec(text))
            return tr("%1 %2").arg(clstrErrorPrefix, query->lastError().text());
    return QString();
}
