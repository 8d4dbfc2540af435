/*
 * Reads rows of the file, location, assignment, configuration and device tables into the item
 * structs. Each method asks the driver for a statement's text, runs it on the one forward-only
 * query the object owns, reads the columns by position through RowReader and finishes the query. A
 * failed exec goes through Fail, which keeps the error text and database code for the caller.
 * Because every method runs on that same query, one reading must end before the next begins. The
 * column lists filled in the constructor let the driver build where masks by column name.
 */
#include "sqlget.h"

#include "codec.h"
#include "sqladd.h"
#include "sqlcreate.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace {
// Reads column i with a conversion that reports success; ok turns false for good on a failure.
struct RowReader {
    // The query whose current row is read; RowReader does not own it.
    const QSqlQuery *q;
    // Starts true and is only ever and-ed, so one failed conversion marks the whole row; each row
    // gets a fresh RowReader.
    bool ok = true;
    // The conversion fails for a value that is not a number or does not fit, such as a negative
    // value; the caller must check ok before trusting the result.
    uint32_t u32(int i)
    {
        bool k = false;
        const uint v = q->value(i).toUInt(&k);
        ok &= k;
        return v;
    }
    int32_t s32(int i)
    {
        bool k = false;
        const int v = q->value(i).toInt(&k);
        ok &= k;
        return v;
    }
    // Reads the full 64-bit range, which the 32-bit readers would reject.
    uint64_t u64(int i)
    {
        bool k = false;
        const qulonglong v = q->value(i).toULongLong(&k);
        ok &= k;
        return v;
    }
    int64_t s64(int i)
    {
        bool k = false;
        const qlonglong v = q->value(i).toLongLong(&k);
        ok &= k;
        return v;
    }
    // No success flag: a NULL column gives an empty string, which the callers reject with isEmpty
    // where a name is required.
    QString text(int i) const { return q->value(i).toString(); }
    // A NULL column gives an empty array of size 0, so it fails every "more than 8 bytes" test
    // below.
    QByteArray bytes(int i) const { return q->value(i).toByteArray(); }
};

}

// The query is built on the driver's connection through its QSqlDatabase base; with no driver it
// is a query on the default connection.
CSQLget::CSQLget(CSQLdriver *driverIn)
    : QObject(nullptr), driver(driverIn), clstrClassText(tr("Can not get data from SQL-DB:")),
      query(driverIn ? new QSqlQuery(*static_cast<QSqlDatabase *>(driverIn)) : new QSqlQuery())
{
    // Every reading walks its rows once: the rows read are not kept in the query as well.
    query->setForwardOnly(true);
    // The masks from Driver_Get_ColumnMask are built from these lists, so they must be filled
    // before any reading.
    CSQLcreate::ColumnList_File(&ColumnList_File);
    CSQLcreate::ColumnList_Location(&ColumnList_Location);
    CSQLcreate::ColumnList_Measurement(&ColumnList_Measurement);
    CSQLcreate::ColumnList_RecordCfg(&ColumnList_RecordCfg);
    CSQLcreate::ColumnList_EventCfg(&ColumnList_EventCfg);
    CSQLcreate::ColumnList_Sdr(&ColumnList_Sdr);
    CSQLcreate::ColumnList_AssignRecord(&ColumnList_AssignRecord);
    CSQLcreate::ColumnList_AssignEvent(&ColumnList_AssignEvent);
    CSQLcreate::ColumnList_DeviceSdr(&ColumnList_DeviceSdr);
}

// The query is owned by this object; the driver is not.
CSQLget::~CSQLget() { delete query; }

// The format is translated and gets the class text as %1 and the database's error text as %2. It
// returns false so that callers can return its result directly.
bool CSQLget::Fail(const char *format)
{
    clstrLastError = tr(format).arg(clstrClassText, query->lastError().text());
    LastDbCode = CSQLadd::DbCode(query->lastError(), driver);
    return false;
}

bool CSQLget::ReadThrough(const char *format)
{
    // A row that cannot be read ends the rows as their end does; only the query's error tells.
    const bool failed = query->lastError().isValid();
    if (failed)
        Fail(format);
    // Ends the active result so the next statement starts on an idle query; the outcome was taken
    // from lastError before this.
    query->finish();
    return !failed;
}

// ---- lists of the fixed tables -------------------------------------------------------------

namespace {
// The positions 0 to 7 assume the driver's column order of File_Table. Rows with a number that
// does not convert, or with an empty file name, are left out without notice.
void readFiles(QSqlQuery *query, QList<StructSqlFileItem> *list)
{
    while (query->next()) {
        RowReader r{query};
        StructSqlFileItem item;
        item.FileNr = r.u32(0);
        item.FileMagic = r.u64(1);
        item.FileName = r.text(2);
        item.DeviceNr = r.u32(3);
        item.LocationNr = r.u32(4);
        item.FileLoadFlags = r.u32(5);
        item.FileCreateTime = r.s64(6);
        item.FileEndTime = r.s64(7);
        if (r.ok && !item.FileName.isEmpty())
            list->append(item);
    }
}
}

// Both bounds are SqlOpenBound, so the range column does not narrow the rows.
bool CSQLget::GetList_File(QList<StructSqlFileItem> *list)
{
    list->clear();
    const QString text = driver->Driver_Get_List(QStringLiteral("File_Table"), nullptr, 0, QString(), false,
                                                 QStringLiteral("FileCreateTime"), SqlOpenBound, SqlOpenBound, 0, 0);
    if (!query->exec(text))
        return Fail("%1 (GetList) %2");
    readFiles(query, list);
    return ReadThrough("%1 (GetList) %2");
}

// The from and to numbers are widened to int64 and both are included, so 3 to 5 gives files 3, 4
// and 5 if they exist.
bool CSQLget::GetList_File_Between(uint32_t from, uint32_t to, QList<StructSqlFileItem> *list)
{
    list->clear();
    const QString text = driver->Driver_Get_Rows_Between(QStringLiteral("File_Table"), QStringLiteral("FileNr"), from, to);
    if (!query->exec(text))
        return Fail("%1 (GetList) %2");
    readFiles(query, list);
    return ReadThrough("%1 (GetList) %2");
}

// Like the file list: open bounds on LocationDataEnd, and rows without a name or with a bad number
// are dropped.
bool CSQLget::GetList_Location(QList<StructLocationList> *list)
{
    list->clear();
    const QString text = driver->Driver_Get_List(QStringLiteral("Location_Table"), nullptr, 0, QString(), false,
                                                 QStringLiteral("LocationDataEnd"), SqlOpenBound, SqlOpenBound, 0, 0);
    if (!query->exec(text))
        return Fail("%1 (GetList) %2");
    while (query->next()) {
        RowReader r{query};
        StructLocationList item;
        item.LocationNr = r.u32(0);
        item.LocationName = r.text(1);
        item.LocationDataStart = r.s64(2);
        item.LocationDataEnd = r.s64(3);
        if (r.ok && !item.LocationName.isEmpty())
            list->append(item);
    }
    return ReadThrough("%1 (GetList) %2");
}

namespace {
// The narrowing casts keep only the low bits and leave ok true: a stored receiver of 300 reads as
// 44.
void readAssignRecord(RowReader &r, StructSqlAssignRecordItem *item)
{
    item->AssignRecordNr = r.u32(0);
    item->AddTime = r.s64(1);
    item->LocationNr = r.u32(2);
    item->RecordCfgNr = r.u32(3);
    item->SdrNr = r.u32(4);
    item->SdrReceiver = uint8_t(r.u32(5));
    item->SdrStream = uint8_t(r.u32(6));
    item->SdrGain = int16_t(r.s32(7));
    item->AssignRecordData = r.bytes(8);
}

// Column order follows AssignEvent_Table; LocationNr is at position 2, as in AssignRecord_Table,
// which noteUnreadable relies on.
void readAssignEvent(RowReader &r, StructSqlAssignEventItem *item)
{
    item->AssignEventNr = r.u32(0);
    item->AddTime = r.s64(1);
    item->LocationNr = r.u32(2);
    item->EventCfgNr = r.u32(3);
    item->SdrNr = r.u32(4);
    item->AssignRecordNr = r.u32(5);
    item->AssignEventData = r.bytes(6);
}
}

namespace {
// Notes a job row that the list leaves out, with what can still be read of it.
void noteUnreadable(QList<StructSqlUnreadableRow> *unreadable, const QSqlQuery *q, const char *table,
                    const char *keyColumn, bool numbersOk, int dataSize)
{
    // A null list means the caller wants no report of skipped rows.
    if (!unreadable)
        return;
    StructSqlUnreadableRow row;
    row.Table = QLatin1String(table);
    row.KeyColumn = QLatin1String(keyColumn);
    // The key is kept as text so that it can be shown even when it is not a number.
    row.Key = q->value(0).toString();
    bool ok = false;
    const uint location = q->value(2).toUInt(&ok);
    row.LocationKnown = ok;
    row.LocationNr = ok ? location : 0;
    // With the numbers read, the row can only have failed on its data column being 8 bytes or
    // shorter.
    row.Reason = numbersOk ? QCoreApplication::translate("CSQLget", "stored record of %1 bytes").arg(dataSize)
                           : QCoreApplication::translate("CSQLget", "a number column holds no number");
    unreadable->append(row);
}
}

// A locationNr of 0 means all locations: the mask is then 0 and the trailing value is not used as
// a condition. The result is true once the statement ran; skipped rows go only to unreadable.
bool CSQLget::GetList_AssignRecord(QList<StructSqlAssignRecordItem> *list, uint32_t locationNr,
                                   QList<StructSqlUnreadableRow> *unreadable)
{
    list->clear();
    // The mask marks LocationNr, whose value follows as the variadic argument.
    const uint32_t mask = locationNr ? driver->Driver_Get_ColumnMask(&ColumnList_AssignRecord, 1, "LocationNr") : 0;
    const QString text = driver->Driver_Get_List_Where(
        QStringLiteral("AssignRecord_Table"), nullptr, 0, 0, 0, QStringLiteral("AddTime"), false,
        QStringLiteral("AddTime"), SqlOpenBound, SqlOpenBound, &ColumnList_AssignRecord, mask, uint(locationNr));
    if (!query->exec(text))
        return Fail("%1 (GetList) %2");
    while (query->next()) {
        RowReader r{query};
        StructSqlAssignRecordItem item;
        readAssignRecord(r, &item);
        // A stored record must be longer than 8 bytes; any row that fails this or a number is
        // noted, not appended.
        if (r.ok && item.AssignRecordData.size() > 8)
            list->append(item);
        else
            noteUnreadable(unreadable, query, "AssignRecord_Table", "AssignRecordNr", r.ok, item.AssignRecordData.size());
    }
    query->finish();
    return true;
}

bool CSQLget::GetList_AssignEvent(QList<StructSqlAssignEventItem> *list, uint32_t locationNr,
                                  QList<StructSqlUnreadableRow> *unreadable)
{
    list->clear();
    const uint32_t mask = locationNr ? driver->Driver_Get_ColumnMask(&ColumnList_AssignEvent, 1, "LocationNr") : 0;
    const QString text = driver->Driver_Get_List_Where(
        QStringLiteral("AssignEvent_Table"), nullptr, 0, 0, 0, QStringLiteral("AddTime"), false,
        QStringLiteral("AddTime"), SqlOpenBound, SqlOpenBound, &ColumnList_AssignEvent, mask, uint(locationNr));
    if (!query->exec(text))
        return Fail("%1 (GetList) %2");
    while (query->next()) {
        RowReader r{query};
        StructSqlAssignEventItem item;
        readAssignEvent(r, &item);
        if (r.ok && item.AssignEventData.size() > 8)
            list->append(item);
        else
            noteUnreadable(unreadable, query, "AssignEvent_Table", "AssignEventNr", r.ok, item.AssignEventData.size());
    }
    query->finish();
    return true;
}

// ---- single configuration rows ------------------------------------------------------------------

bool CSQLget::GetData_AssignRecord(uint32_t nr, StructSqlAssignRecordItem *row)
{
    // Limit 1 with a where on AssignRecordNr equal to nr. The result is false with no error text
    // when no row matches, and false when the row is there but unreadable.
    const QString text = driver->Driver_Get_List_Where(
        QStringLiteral("AssignRecord_Table"), nullptr, 0, 1, 0, QString(), false, QString(), SqlOpenBound,
        SqlOpenBound, &ColumnList_AssignRecord, driver->Driver_Get_ColumnMask(&ColumnList_AssignRecord, 1, "AssignRecordNr"),
        uint(nr));
    if (!query->exec(text))
        return Fail("%1 (GetList) %2");
    if (!query->next())
        return false;
    RowReader r{query};
    readAssignRecord(r, row);
    query->finish();
    // The row is filled even when it is rejected, so the caller must look at the result before
    // using it.
    return r.ok && row->AssignRecordData.size() > 8;
}

// Reads the single Sdr row whose SdrNr equals nr, at most one row.
bool CSQLget::GetData_Sdr(uint32_t nr, StructSqlSdrItem *row)
{
    const QString text = driver->Driver_Get_List_Where(QStringLiteral("Sdr_Table"), nullptr, 0, 1, 0, QString(), false,
                                                       QString(), SqlOpenBound, SqlOpenBound, &ColumnList_Sdr,
                                                       driver->Driver_Get_ColumnMask(&ColumnList_Sdr, 1, "SdrNr"),
                                                       uint(nr));
    if (!query->exec(text))
        return Fail("%1 (GetList) %2");
    if (!query->next())
        return false;
    RowReader r{query};
    row->SdrNr = r.u32(0);
    row->SdrHw = r.text(1);
    row->SdrSer = r.text(2);
    row->SdrInfo = r.text(3);
    row->SdrData = r.bytes(4);
    query->finish();
    // A valid row needs convertible numbers, more than 8 bytes of data and both the hardware and
    // serial texts.
    return r.ok && row->SdrData.size() > 8 && !row->SdrHw.isEmpty() && !row->SdrSer.isEmpty();
}

// Same pattern as GetData_Sdr for RecordCfg_Table: the name must be set and the settings must be
// longer than 8 bytes.
bool CSQLget::GetData_RecordCfg(uint32_t nr, StructSqlRecordCfgItem *row)
{
    const QString text = driver->Driver_Get_List_Where(
        QStringLiteral("RecordCfg_Table"), nullptr, 0, 1, 0, QString(), false, QString(), SqlOpenBound, SqlOpenBound,
        &ColumnList_RecordCfg, driver->Driver_Get_ColumnMask(&ColumnList_RecordCfg, 1, "RecordCfgNr"), uint(nr));
    if (!query->exec(text))
        return Fail("%1 (GetList) %2");
    if (!query->next())
        return false;
    RowReader r{query};
    row->RecordCfgNr = r.u32(0);
    row->RecordCfgType = r.s32(1);
    row->RecordCfgName = r.text(2);
    row->RecordCfgSettings = r.bytes(3);
    query->finish();
    return r.ok && !row->RecordCfgName.isEmpty() && row->RecordCfgSettings.size() > 8;
}

// Same checks as GetData_RecordCfg, on EventCfg_Table.
bool CSQLget::GetData_EventCfg(uint32_t nr, StructSqlEventCfgItem *row)
{
    const QString text = driver->Driver_Get_List_Where(
        QStringLiteral("EventCfg_Table"), nullptr, 0, 1, 0, QString(), false, QString(), SqlOpenBound, SqlOpenBound,
        &ColumnList_EventCfg, driver->Driver_Get_ColumnMask(&ColumnList_EventCfg, 1, "EventCfgNr"), uint(nr));
    if (!query->exec(text))
        return Fail("%1 (GetList) %2");
    if (!query->next())
        return false;
    RowReader r{query};
    row->EventCfgNr = r.u32(0);
    row->EventCfgType = r.s32(1);
    row->EventCfgName = r.text(2);
    row->EventCfgettings = r.bytes(3);
    query->finish();
    return r.ok && !row->EventCfgName.isEmpty() && row->EventCfgettings.size() > 8;
}

// ---- configuration database lists ---------------------------------------------------------------

bool CSQLget::GetList_RecordCfg(QList<StructSqlRecordCfgItem> *list)
{
    // The list is not cleared, so rows are appended to what the caller passes. Invalid rows are
    // still appended, and any one of them turns the result false. Order is by RecordCfgName.
    const QString text = driver->Driver_Get_List_Where(QStringLiteral("RecordCfg_Table"), nullptr, 0, 0, 0,
                                                       QStringLiteral("RecordCfgName"), false, QString(), SqlOpenBound,
                                                       SqlOpenBound, &ColumnList_RecordCfg, 0);
    if (!query->exec(text))
        return Fail("%1 (GetList) %2");
    bool result = true;
    while (query->next()) {
        RowReader r{query};
        StructSqlRecordCfgItem item;
        item.RecordCfgNr = r.u32(0);
        item.RecordCfgType = r.s32(1);
        item.RecordCfgName = r.text(2);
        item.RecordCfgSettings = r.bytes(3);
        if (!r.ok || item.RecordCfgName.isEmpty() || item.RecordCfgSettings.size() <= 8)
            result = false;
        list->append(item);
    }
    query->finish();
    return result;
}

bool CSQLget::GetList_EventCfg(QList<StructSqlEventCfgItem> *list)
{
    // No order column is given, so the row order is left to the database.
    const QString text = driver->Driver_Get_List_Where(QStringLiteral("EventCfg_Table"), nullptr, 0, 0, 0, QString(),
                                                       false, QString(), SqlOpenBound, SqlOpenBound,
                                                       &ColumnList_EventCfg, 0);
    if (!query->exec(text))
        return Fail("%1 (GetList) %2");
    bool result = true;
    while (query->next()) {
        RowReader r{query};
        StructSqlEventCfgItem item;
        item.EventCfgNr = r.u32(0);
        item.EventCfgType = r.s32(1);
        item.EventCfgName = r.text(2);
        item.EventCfgettings = r.bytes(3);
        if (!r.ok || item.EventCfgName.isEmpty() || item.EventCfgettings.size() <= 8)
            result = false;
        list->append(item);
    }
    query->finish();
    return result;
}

bool CSQLget::GetList_DeviceSdr(QList<StructSqlDeviceSdrItem> *list)
{
    // Ten columns per row, ordered by LocationName; a row counts as invalid if any of its texts is
    // empty or its data is 8 bytes or shorter, but it is still appended.
    const QString text = driver->Driver_Get_List_Where(QStringLiteral("DeviceSdr_Table"), nullptr, 0, 0, 0,
                                                       QStringLiteral("LocationName"), false, QString(), SqlOpenBound,
                                                       SqlOpenBound, &ColumnList_DeviceSdr, 0);
    if (!query->exec(text))
        return Fail("%1 (GetList) %2");
    bool result = true;
    while (query->next()) {
        RowReader r{query};
        StructSqlDeviceSdrItem item;
        item.DeviceSdrNr = r.u32(0);
        item.LocationNr = r.u32(1);
        item.LocationName = r.text(2);
        item.DeviceNr = r.u32(3);
        item.DeviceSer = r.text(4);
        item.SdrNr = r.u32(5);
        item.SdrHw = r.text(6);
        item.SdrSer = r.text(7);
        item.SdrInfo = r.text(8);
        item.SdrData = r.bytes(9);
        if (!r.ok || item.LocationName.isEmpty() || item.DeviceSer.isEmpty() || item.SdrHw.isEmpty()
            || item.SdrSer.isEmpty() || item.SdrInfo.isEmpty() || item.SdrData.size() <= 8)
            result = false;
        list->append(item);
    }
    query->finish();
    return result;
}
