// Measurement and time queries of CSQLget.
#include "sqlget.h"

#include "codec.h"
#include "sqlcreate.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <algorithm>
#include <sqlite3.h>

namespace {
// Used only to pass the measurement time to Driver_Get_Select as a long long, beside the key
// numbers that are passed as uint.
typedef long long sll;

// Seconds beyond this (about 292 million years) do not fit QDateTime's milliseconds: invalid.
constexpr int64_t MaxDateSecs = INT64_MAX / 1000;

QDateTime utc(int64_t secs)
{
    // The bound is symmetric: seconds below -MaxDateSecs are refused the same way, so callers test
    // isValid() on the result, as Histogram and YearsWithData do.
    if (secs > MaxDateSecs || secs < -MaxDateSecs)
        return QDateTime();
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
}

// Reads column i with a conversion that reports success; ok turns false for good on a failure.
struct Reader {
    // The query whose current row is read; it must already be on a row, that is, after next()
    // returned true.
    const QSqlQuery *q;
    bool ok = true;
    // Calls the given QVariant conversion through a member pointer with &k, then casts to T.
    // Because of ok &= k, one failed column marks the whole row bad while the remaining columns
    // are still read. A fresh Reader per row resets ok.
    template <typename T, typename F> T get(int i, F convert)
    {
        bool k = false;
        const QVariant v = q->value(i);
        const T value = T((v.*convert)(&k));
        ok &= k;
        return value;
    }
    uint32_t u32(int i) { return get<uint32_t>(i, &QVariant::toUInt); }
    int32_t s32(int i) { return get<int32_t>(i, &QVariant::toInt); }
    uint64_t u64(int i) { return get<uint64_t>(i, &QVariant::toULongLong); }
    int64_t s64(int i) { return get<int64_t>(i, &QVariant::toLongLong); }
};
}

// Asks whether the hour table holds any MeasureHour from 'from' to 'to', both as epoch seconds;
// the month and day levels of GetList_HistogramTime call it once per month or per day.
bool CSQLget::ExistsInRange(const QString &hourTable, const QDateTime &from, const QDateTime &to, bool *present,
                            bool *stop)
{
    // false: the statement failed (text set). *stop: end the level (with *present as result).
    *stop = false;
    *present = false;
    const QString text =
        driver->Driver_Get_Exists_Range(hourTable, QStringLiteral("MeasureHour"), from.toSecsSinceEpoch(),
                                        to.toSecsSinceEpoch());
    if (!query->exec(text)) {
        Fail("%1 (InRange) %2");
        return false;
    }
    if (!query->next()) {
        *stop = true;
        *present = true; // the level ends with true
        return true;
    }
    bool ok = false;
    const qlonglong answer = query->value(0).toLongLong(&ok);
    // finish releases the statement before the next exec on the shared query.
    query->finish();
    if (!ok) {
        *stop = true;
        *present = false; // the level ends with false
        return true;
    }
    *present = answer != 0;
    return true;
}

// Appends, as UTC times, column 0 of each row that the driver's histogram statement over column
// returns for 'from' to 'to' with the given step. A value that is not an integer, or that lies
// outside QDateTime's range, is skipped without failing the read.
bool CSQLget::Histogram(QList<QDateTime> *list, const QString &table, const QString &column, int64_t from, int64_t to,
                        int64_t step)
{
    const QString text = driver->Driver_Get_Time_Histogram(table, column, from, to, step, false);
    if (!query->exec(text))
        return Fail("%1 (HistgramTime() %2");
    while (query->next()) {
        bool ok = false;
        const qlonglong secs = query->value(0).toLongLong(&ok);
        if (!ok)
            continue;
        const QDateTime t = utc(secs);
        if (t.isValid())
            list->append(t);
    }
    query->finish();
    return true;
}

// The years from the year of dataStart up to the one that holds dataEnd that have a stored hour.
// Years without data are never asked: each step takes the first stored hour at or after the
// cursor from the hour table's key and moves the cursor to the start of the year after it, so
// the statements are bounded by the years that hold data, however far apart the stored times
// lie (one far time in a range must not make the tree ask every year in between).
bool CSQLget::YearsWithData(QList<QDateTime> *list, const QString &hourTable, int64_t dataStart, int64_t dataEnd)
{
    // The hour table's column list is built here from CSQLcreate's layout, since CSQLget keeps
    // none for it; the mask selects MeasureHour alone.
    SqlColumnList hourColumns;
    CSQLcreate::ColumnList_MeasurementHour(&hourColumns);
    const uint32_t hourMask = driver->Driver_Get_ColumnMask(&hourColumns, 1, "MeasureHour");
    const QDateTime first = utc(dataStart);
    int64_t cursor = SqlOpenBound; // a start before any representable year: from the first hour on
    if (first.isValid())
        cursor = QDateTime(QDate(first.date().year(), 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    while (true) {
        // The first hour at or after the cursor, from the ordered key (no bound: the first of all).
        const QString text = driver->Driver_Get_List(hourTable, &hourColumns, hourMask, QStringLiteral("MeasureHour"),
                                                     false, QStringLiteral("MeasureHour"), cursor, SqlOpenBound, 1, 0);
        if (!query->exec(text))
            return Fail("%1 (InRange) %2");
        // No hour at or after the cursor, so every year with data is listed.
        if (!query->next())
            return true;
        bool ok = false;
        const qlonglong hour = query->value(0).toLongLong(&ok);
        query->finish();
        if (!ok)
            return false;
        const QDateTime at = utc(hour);
        if (!at.isValid())
            return true; // no year of it can be shown
        const QDateTime year(QDate(at.date().year(), 1, 1), QTime(0, 0), Qt::UTC);
        // Once a year's first second lies past dataEnd, no later year can qualify, because the
        // cursor only grows. Example: hours stored in years Y and Y+40 only take three statements.
        // The first finds Y and moves the cursor to Y+1, the second finds Y+40, and the third
        // finds nothing.
        if (!year.isValid() || year.toSecsSinceEpoch() > dataEnd)
            return true;
        list->append(year);
        const QDateTime next = year.addYears(1);
        // Ends the walk when the next year would not move the cursor past the hour just found;
        // otherwise the same year would be asked again and again.
        if (!next.isValid() || next.toSecsSinceEpoch() <= hour)
            return true;
        cursor = next.toSecsSinceEpoch();
    }
}

// Lists the periods with data one level below 'start'. Level 0 gives years, 1 the months of
// start's year, 2 the days of its month, 3 the hours of its day, 4 the minutes of its hour and 5
// the seconds of its minute. Levels 0 to 2 test the hour table, 3 reads it, and 4 and 5 read the
// measurement table.
bool CSQLget::GetList_HistogramTime(QList<QDateTime> *list, int64_t start, uint8_t level, uint32_t locationNr)
{
    list->clear();
    const uint32_t mask = driver->Driver_Get_ColumnMask(&ColumnList_Location, 2, "LocationDataStart", "LocationDataEnd");
    const QString rangeText = driver->Driver_Get_List(QStringLiteral("Location_Table"), &ColumnList_Location, mask,
                                                      QString(), false, QStringLiteral("LocationNr"), locationNr,
                                                      locationNr, 0, 0);
    if (!query->exec(rangeText))
        return Fail("%1 (GetList) %2");
    // A location without a row, or whose data start or end is not an integer, gives an empty list
    // and true.
    if (!query->next())
        return true;
    bool okStart = false, okEnd = false;
    const qlonglong dataStart = query->value(0).toLongLong(&okStart);
    const qlonglong dataEnd = query->value(1).toLongLong(&okEnd);
    query->finish();
    if (!okStart || !okEnd)
        return true;
    // Levels above 5 have nothing below them: the list stays empty and true is returned.
    if (level > 5)
        return true;

    const QString hourTable = CSQLcreate::MeasurementHourTableName(locationNr);
    const QString measureTable = CSQLcreate::MeasurementTableName(locationNr);
    const QDateTime startTime = utc(start);
    bool present = false, stop = false;

    switch (level) {
    case 0:
        return YearsWithData(list, hourTable, dataStart, dataEnd);
    case 1: {
        const QDateTime first(QDate(startTime.date().year(), 1, 1), QTime(0, 0), Qt::UTC);
        // Each month runs from its first to its last second. A stop from ExistsInRange ends the
        // whole list with its present value, keeping the months found so far.
        for (int m = 0; m < 12; ++m) {
            const QDateTime month = first.addMonths(m);
            if (!ExistsInRange(hourTable, month, month.addMonths(1).addSecs(-1), &present, &stop))
                return false;
            if (stop)
                return present;
            if (present)
                list->append(month);
        }
        return true;
    }
    case 2: {
        const QDate d = startTime.date();
        const QDateTime monthStart(QDate(d.year(), d.month(), 1), QTime(0, 0), Qt::UTC);
        const QDateTime monthLast = monthStart.addMonths(1).addSecs(-1);
        QDateTime day = monthStart;
        for (;;) {
            if (!ExistsInRange(hourTable, day, day.addDays(1).addSecs(-1), &present, &stop))
                return false;
            if (stop)
                return present;
            if (present)
                list->append(day);
            day = day.addDays(1);
            // monthLast is the month's last second, so the first day of the next month fails this
            // test. Example: in a 30-day month, after day 30 is tested, day moves to the next
            // month's first and the loop ends.
            if (!(day < monthLast))
                break;
        }
        return true;
    }
    case 3: {
        const int64_t from = QDateTime(startTime.date(), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
        // 86399 is a day less one second, so both bounds are inclusive; steps of 3600 give hours.
        // Cases 4 and 5 use 3599 with 60 and 59 with 1 the same way.
        return Histogram(list, hourTable, QStringLiteral("MeasureHour"), from, from + 86399, 3600);
    }
    case 4: {
        const int64_t from = QDateTime(startTime.date(), QTime(startTime.time().hour(), 0), Qt::UTC).toSecsSinceEpoch();
        return Histogram(list, measureTable, QStringLiteral("MeasureTime"), from, from + 3599, 60);
    }
    default: {
        const QTime t = startTime.time();
        const int64_t from = QDateTime(startTime.date(), QTime(t.hour(), t.minute()), Qt::UTC).toSecsSinceEpoch();
        return Histogram(list, measureTable, QStringLiteral("MeasureTime"), from, from + 59, 1);
    }
    }
}

// Returns the keys, without data, of all measurements at exactly 'time', ordered by SdrNr; rows
// whose columns do not all convert are dropped.
bool CSQLget::GetList_Measurement(QList<StructSqlMeasureItemNoBlob> *list, int64_t time, uint32_t locationNr)
{
    list->clear();
    const QString table = CSQLcreate::MeasurementTableName(locationNr);
    const QString text = driver->Driver_Get_List(table, &ColumnList_Measurement,
                                                 driver->Driver_Get_NoBlobMask(&ColumnList_Measurement),
                                                 QStringLiteral("SdrNr"), false, QStringLiteral("MeasureTime"), time,
                                                 time, 0, 0);
    if (query->exec(text)) {
        while (query->next()) {
            Reader r{query};
            StructSqlMeasureItemNoBlob item;
            item.MeasureTime = r.s64(0);
            item.MeasureCounter = r.u64(1);
            item.LocationNr = locationNr;
            item.AssignRecordNr = r.u32(2);
            item.FileNr = r.u32(3);
            item.DeviceNr = r.u32(4);
            item.SdrNr = r.u32(5);
            item.MeasureTemp = r.s32(6);
            item.RecordCfgType = r.u32(7);
            item.MeasureFreq1 = r.u64(8);
            item.MeasureFreq2 = r.u64(9);
            item.MeasurePart = r.u32(10);
            if (r.ok)
                list->append(item);
        }
        query->finish();
        return true;
    }
    // The first statement failed and is handed to Fail. The same rows are then read without
    // MeasureCounter, so every column index below is one lower and MeasureData is column 10.
    Fail("%1 (GetList) %2");
    // A table of an older database without the running number: the number comes from the data.
    const uint32_t mask = driver->Driver_Get_ColumnMask(
        &ColumnList_Measurement, 11, "MeasureTime", "AssignRecordNr", "FileNr", "DeviceNr", "SdrNr", "MeasureTemp",
        "RecordCfgType", "MeasureFreq1", "MeasureFreq2", "MeasurePart", "MeasureData");
    const QString second = driver->Driver_Get_List(table, &ColumnList_Measurement, mask, QStringLiteral("SdrNr"), false,
                                                   QStringLiteral("MeasureTime"), time, time, 0, 0);
    if (!query->exec(second))
        return Fail("%1 (GetList) %2");
    while (query->next()) {
        Reader r{query};
        StructSqlMeasureItemNoBlob item;
        item.MeasureTime = r.s64(0);
        item.LocationNr = locationNr;
        item.AssignRecordNr = r.u32(1);
        item.FileNr = r.u32(2);
        item.DeviceNr = r.u32(3);
        item.SdrNr = r.u32(4);
        item.MeasureTemp = r.s32(5);
        item.RecordCfgType = r.u32(6);
        item.MeasureFreq1 = r.u64(7);
        item.MeasureFreq2 = r.u64(8);
        item.MeasurePart = r.u32(9);
        const QByteArray data = query->value(10).toByteArray();
        item.MeasureCounter = Codec_Crc32(data.constData(), uint64_t(data.size()));
        if (r.ok)
            list->append(item);
    }
    query->finish();
    return true;
}

// Reads the rows of the statement just run on query into full items. Whether MeasureCounter is
// among the columns is decided once, from the first row's record, and it shifts every later index
// by one. Rows with a failed conversion or with 8 data bytes or fewer are left out. It always
// returns true.
bool CSQLget::ReadMeasureRows(QList<StructSqlMeasureItem> *list, uint32_t locationNr)
{
    bool first = true;
    bool withCounter = true;
    while (query->next()) {
        if (first) {
            withCounter = query->record().indexOf(QStringLiteral("MeasureCounter")) >= 0;
            first = false;
        }
        Reader r{query};
        StructSqlMeasureItem item;
        int c = 0;
        item.MeasureTime = r.s64(c++);
        item.MeasureCounter = withCounter ? r.u64(c++) : 0;
        item.LocationNr = locationNr;
        item.AssignRecordNr = r.u32(c++);
        item.FileNr = r.u32(c++);
        item.DeviceNr = r.u32(c++);
        item.SdrNr = r.u32(c++);
        item.MeasureTemp = r.s32(c++);
        item.RecordCfgType = r.u32(c++);
        item.MeasureFreq1 = r.u64(c++);
        item.MeasureFreq2 = r.u64(c++);
        item.MeasurePart = r.u32(c++);
        item.MeasureData = query->value(c).toByteArray();
        // Without a stored counter, the CRC-32 of the data becomes the counter, as in
        // GetList_Measurement's second statement.
        if (!withCounter)
            item.MeasureCounter = Codec_Crc32(item.MeasureData.constData(), uint64_t(item.MeasureData.size()));
        if (r.ok && item.MeasureData.size() > 8)
            list->append(item);
    }
    query->finish();
    return true;
}

// No column list and mask 0 are passed; ReadMeasureRows then finds by column name whether the
// result has MeasureCounter.
bool CSQLget::GetList_MeasureAtTime(QList<StructSqlMeasureItem> *list, int64_t time, uint32_t locationNr)
{
    list->clear();
    const QString text = driver->Driver_Get_List(CSQLcreate::MeasurementTableName(locationNr), nullptr, 0,
                                                 QStringLiteral("SdrNr"), false, QStringLiteral("MeasureTime"), time,
                                                 time, 0, 0);
    if (!query->exec(text))
        return Fail("%1 (GetList) %2");
    return ReadMeasureRows(list, locationNr);
}

// Reads rows of the reference's location with the same AssignRecordNr, SdrNr and RecordCfgType,
// time between from and to. They are ordered by MeasureTime, descending if asked, with the given
// limit and offset.
bool CSQLget::GetList_MeasurementRange(QList<StructSqlMeasureItem> *list, int64_t from, int64_t to, uint32_t limit,
                                       uint32_t offset, const StructSqlMeasureItemNoBlob *reference, bool descending)
{
    list->clear();
    const uint32_t mask =
        driver->Driver_Get_ColumnMask(&ColumnList_Measurement, 3, "AssignRecordNr", "SdrNr", "RecordCfgType");
    const QString text = driver->Driver_Get_List_Where(
        CSQLcreate::MeasurementTableName(reference->LocationNr), nullptr, 0, limit, offset,
        QStringLiteral("MeasureTime"), descending, QStringLiteral("MeasureTime"), from, to, &ColumnList_Measurement,
        mask, uint(reference->AssignRecordNr), uint(reference->SdrNr), uint(reference->RecordCfgType));
    if (!query->exec(text))
        return Fail("%1 (GetList) %2");
    return ReadMeasureRows(list, reference->LocationNr);
}

namespace {
// Rows of a statement over a whole measurement table read straight from SQLite, each value
// converted as the query's reading converts it (Qt hands SQLite's integers on as 64-bit
// values), without a variant per value and without the query's row cache. false: a table of
// another layout, a value not stored as an integer or a BLOB, or a failed statement; the
// caller then reads through the query, which reports and converts those as always.
bool readMeasureRowsDirect(sqlite3 *db, const QString &text, uint32_t locationNr, const SqlColumnList &columns,
                           QList<StructSqlMeasureItem> *list, bool keepShort = false)
{
    const QByteArray sql = text.toUtf8();
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), sql.size(), &st, nullptr) != SQLITE_OK || !st) {
        sqlite3_finalize(st);
        return false;
    }
    // The direct read relies on ColumnList_Measurement's order: exactly 12 result columns, named
    // as the list names them. Columns 0 to 10 run from time to part, and 11 is the data. Any other
    // layout leaves ok false and reads nothing.
    bool ok = sqlite3_column_count(st) == 12 && columns.size() == 12;
    for (int i = 0; ok && i < 12; ++i)
        ok = columns.at(i).strName == QLatin1String(sqlite3_column_name(st, i));
    int step = SQLITE_DONE;
    while (ok && (step = sqlite3_step(st)) == SQLITE_ROW) {
        for (int i = 0; i < 11 && ok; ++i)
            ok = sqlite3_column_type(st, i) == SQLITE_INTEGER;
        if (!ok || sqlite3_column_type(st, 11) != SQLITE_BLOB) {
            ok = false;
            break;
        }
        const int bytes = sqlite3_column_bytes(st, 11);
        // Rows with 8 data bytes or fewer are dropped, as ReadMeasureRows drops them, unless
        // keepShort is set. PageByTime sets it so that its row count matches the statement's
        // limit.
        if (bytes <= 8 && !keepShort)
            continue;
        StructSqlMeasureItem item;
        item.MeasureTime = sqlite3_column_int64(st, 0);
        item.MeasureCounter = uint64_t(sqlite3_column_int64(st, 1));
        item.LocationNr = locationNr;
        item.AssignRecordNr = uint32_t(sqlite3_column_int64(st, 2));
        item.FileNr = uint32_t(sqlite3_column_int64(st, 3));
        item.DeviceNr = uint32_t(sqlite3_column_int64(st, 4));
        item.SdrNr = uint32_t(sqlite3_column_int64(st, 5));
        item.MeasureTemp = int32_t(sqlite3_column_int64(st, 6));
        item.RecordCfgType = uint32_t(sqlite3_column_int64(st, 7));
        item.MeasureFreq1 = uint64_t(sqlite3_column_int64(st, 8));
        item.MeasureFreq2 = uint64_t(sqlite3_column_int64(st, 9));
        item.MeasurePart = uint32_t(sqlite3_column_int64(st, 10));
        const void *blob = sqlite3_column_blob(st, 11);
        // A zero-length BLOB gives a null pointer from sqlite3_column_blob, hence the empty array.
        item.MeasureData = blob ? QByteArray(static_cast<const char *>(blob), bytes) : QByteArray();
        list->append(item);
    }
    sqlite3_finalize(st);
    // An error from sqlite3_step leaves step other than SQLITE_DONE. The partial list is cleared
    // so that the caller's next reader starts empty.
    if (!ok || step != SQLITE_DONE) {
        list->clear();
        return false;
    }
    return true;
}
}

// A page in (time, counter) order without SQLite sorting every page by the counter (the table
// has an index over the time alone): a few more rows than the page are read in time order and
// sorted here. All rows of the times before the last time read are then at hand; when the
// page ends before that time, it holds exactly the rows the ordered statement gives. Else
// (one time with more rows than the margin) false, and the ordered statement reads the page.
bool CSQLget::PageByTime(sqlite3 *db, QList<StructSqlMeasureItem> *list, int64_t from, int64_t to, bool afterKey,
                         int64_t keyTime, uint64_t keyCounter, uint32_t limit,
                         const StructSqlMeasureItemNoBlob *reference, bool descending)
{
    // Reads the page plus an eighth plus 16 rows; for example, limit 1000 reads up to 1141 rows. A
    // sum that wraps past UINT32_MAX comes out smaller than limit, and the ordered statement is
    // used instead.
    const uint32_t ulRead = limit + limit / 8 + 16;
    if (ulRead < limit)
        return false;
    const uint32_t mask =
        driver->Driver_Get_ColumnMask(&ColumnList_Measurement, 3, "AssignRecordNr", "SdrNr", "RecordCfgType");
    const QString text = driver->Driver_Get_List_Key_ByTime(
        CSQLcreate::MeasurementTableName(reference->LocationNr), ulRead, QStringLiteral("MeasureTime"),
        QStringLiteral("MeasureCounter"), from, to, afterKey, keyTime, keyCounter, descending, &ColumnList_Measurement,
        mask, uint(reference->AssignRecordNr), uint(reference->SdrNr), uint(reference->RecordCfgType));
    list->clear();
    if (text.isEmpty() || !readMeasureRowsDirect(db, text, reference->LocationNr, ColumnList_Measurement, list, true))
        return false;
    // Fewer rows than asked means the statement ran out, so every matching row is in list and any
    // cut is exact.
    const bool complete = uint32_t(list->size()) < ulRead;
    // Rows arrive in time order, so the last row read holds the outermost time reached (the
    // largest, or the smallest when descending). Only that time's rows can be cut short by the
    // read limit.
    const int64_t tEdge = list->isEmpty() ? 0 : list->last().MeasureTime;
    std::sort(list->begin(), list->end(), [descending](const StructSqlMeasureItem &a, const StructSqlMeasureItem &b) {
        if (a.MeasureTime != b.MeasureTime)
            return descending ? a.MeasureTime > b.MeasureTime : a.MeasureTime < b.MeasureTime;
        // SQLite orders the counter as the signed number it stores.
        const int64_t ca = int64_t(a.MeasureCounter), cb = int64_t(b.MeasureCounter);
        return descending ? ca > cb : ca < cb;
    });
    if (uint32_t(list->size()) > limit) {
        // If the page's last row has the edge time while rows were left unread, rows of that time
        // whose counters belong inside the page may be missing. Example: limit 100, 128 rows read,
        // and index 99 at tEdge means the page is given up.
        if (!complete && list->at(int(limit) - 1).MeasureTime == tEdge) {
            list->clear();
            return false;
        }
        list->erase(list->begin() + int(limit), list->end());
    }
    // What the ordered reading drops after its limit: rows without data.
    list->erase(std::remove_if(list->begin(), list->end(),
                               [](const StructSqlMeasureItem &r) { return r.MeasureData.size() <= 8; }),
                list->end());
    return true;
}

// Tries three readers on the same page: PageByTime, then the ordered statement read straight from
// SQLite, then the ordered statement through query. A failing direct reader clears list, so the
// next one starts empty.
bool CSQLget::GetList_MeasurementPage(QList<StructSqlMeasureItem> *list, int64_t from, int64_t to, bool afterKey,
                                      int64_t keyTime, uint64_t keyCounter, uint32_t limit,
                                      const StructSqlMeasureItemNoBlob *reference, bool descending)
{
    list->clear();
    const uint32_t mask =
        driver->Driver_Get_ColumnMask(&ColumnList_Measurement, 3, "AssignRecordNr", "SdrNr", "RecordCfgType");
    const QString text = driver->Driver_Get_List_Key(
        CSQLcreate::MeasurementTableName(reference->LocationNr), limit, QStringLiteral("MeasureTime"),
        QStringLiteral("MeasureCounter"), from, to, afterKey, keyTime, keyCounter, descending, &ColumnList_Measurement,
        mask, uint(reference->AssignRecordNr), uint(reference->SdrNr), uint(reference->RecordCfgType));
    // An empty statement text is treated as an error here, with the text set directly rather than
    // through Fail.
    if (text.isEmpty()) {
        clstrLastError = tr("%1 (GetList) %2").arg(clstrClassText, tr("Error in statement!"));
        return false;
    }
    // The tools and the event search read their many rows page by page through here.
    if (sqlite3 *db = SqliteHandle(driver)) {
        if (db != mappedDb) {
            // Their pages read straight from a memory map of the file (up to SQLite's limit)
            // instead of a read call and a copy per page; the rest still goes through reads.
            sqlite3_exec(db, "PRAGMA mmap_size=2147418112", nullptr, nullptr, nullptr);
            mappedDb = db;
        }
        // PageByTime reads row limit - 1, so a limit of 0 goes straight to the ordered statement.
        if (limit > 0 && PageByTime(db, list, from, to, afterKey, keyTime, keyCounter, limit, reference, descending))
            return true;
        if (readMeasureRowsDirect(db, text, reference->LocationNr, ColumnList_Measurement, list))
            return true;
    }
    if (!query->exec(text))
        return Fail("%1 (GetList) %2");
    return ReadMeasureRows(list, reference->LocationNr);
}

// Returns all parts of one measurement: rows equal to the key in time, assignment, file, device,
// SDR and type, ordered by MeasurePart.
bool CSQLget::GetData_Measurement(const StructSqlMeasureItemNoBlob *key, QList<StructSqlMeasureItem> *list)
{
    list->clear();
    const uint32_t mask = driver->Driver_Get_ColumnMask(&ColumnList_Measurement, 6, "MeasureTime", "AssignRecordNr",
                                                        "FileNr", "DeviceNr", "SdrNr", "RecordCfgType");
    const QString text = driver->Driver_Get_Select(
        CSQLcreate::MeasurementTableName(key->LocationNr), nullptr, 0, QStringLiteral("MeasurePart"), false,
        &ColumnList_Measurement, mask, sll(key->MeasureTime), uint(key->AssignRecordNr), uint(key->FileNr),
        uint(key->DeviceNr), uint(key->SdrNr), uint(key->RecordCfgType));
    if (!query->exec(text))
        return Fail("%1 (Measurement) %2");
    return ReadMeasureRows(list, key->LocationNr);
}

namespace {
// Reads the minimum and maximum from the single result row. An empty table yields NULLs; a NULL or
// non-integer value gives -1, -1 and false.
bool readMinMax(QSqlQuery *query, int64_t *first, int64_t *last)
{
    bool okMin = false, okMax = false;
    qlonglong mn = 0, mx = 0;
    if (query->next()) {
        const QVariant a = query->value(0), b = query->value(1);
        if (!a.isNull())
            mn = a.toLongLong(&okMin);
        if (!b.isNull())
            mx = b.toLongLong(&okMax);
    }
    query->finish();
    if (!okMin || !okMax) {
        *first = -1;
        *last = -1;
        return false;
    }
    *first = mn;
    *last = mx;
    return true;
}
}

bool CSQLget::GetData_Time_MinMax_Location(uint32_t locationNr, int64_t *first, int64_t *last)
{
    const QString text = driver->Driver_Get_Time_MinMax(CSQLcreate::MeasurementTableName(locationNr),
                                                        QStringLiteral("MeasureTime"), QString(), 0);
    if (!query->exec(text))
        return Fail("%1 (GetData_Time_MinMax_Location) %2");
    return readMinMax(query, first, last);
}

// Same as the location version, limited to the rows whose FileNr is fileNr.
bool CSQLget::GetData_Time_MinMax_File(uint32_t locationNr, uint32_t fileNr, int64_t *first, int64_t *last)
{
    const QString text = driver->Driver_Get_Time_MinMax(CSQLcreate::MeasurementTableName(locationNr),
                                                        QStringLiteral("MeasureTime"), QStringLiteral("FileNr"), fileNr);
    if (!query->exec(text))
        return Fail("%1 (Time_MinMax_File) %2");
    return readMinMax(query, first, last);
}

bool CSQLget::GetData_Time_MinMax_Files(uint32_t locationNr, QList<StructSqlRowMark> *marks, uint32_t limit,
                                        QMap<uint32_t, StructSqlFileRowRange> *ranges, bool *done)
{
    *done = false;
    const bool marked = !marks->isEmpty();
    // The start is one below the mark's row id, and one row more than limit is asked for. Adding
    // that row is skipped at UINT32_MAX, where limit + 1 would wrap to 0.
    const StructSqlRowMark mark = marked ? marks->last() : StructSqlRowMark{0, 0, 0};
    // With a mark, its row is read too, first.
    const QString text = driver->Driver_Get_RowId_Page(CSQLcreate::MeasurementTableName(locationNr),
                                                       QStringLiteral("FileNr"), QStringLiteral("MeasureTime"),
                                                       marked ? mark.RowId - 1 : 0,
                                                       marked && limit < UINT32_MAX ? limit + 1 : limit);
    if (!query->exec(text))
        return Fail("%1 (Time_MinMax_Files) %2");
    uint32_t rows = 0;
    // first means the next row is the mark's row to check. held means the mark still stands; it
    // starts true when there is no mark.
    bool first = marked, held = !marked;
    StructSqlRowMark last = mark;
    while (query->next()) {
        last = StructSqlRowMark{query->value(0).toLongLong(), query->value(1).toUInt(), query->value(2).toLongLong()};
        if (first) {
            first = false;
            // The mark holds only when row id, file and time all match. Any difference, or no row
            // at all, leaves held false and ends the read without merging anything.
            held = last.RowId == mark.RowId && last.FileNr == mark.FileNr && last.Time == mark.Time;
            if (held)
                continue;
            break;
        }
        // rows counts every row after the mark, including those with a NULL time that are not
        // merged, so *done follows the statement's own row count.
        ++rows;
        if (query->value(2).isNull())
            continue;
        auto it = ranges->find(last.FileNr);
        if (it == ranges->end()) {
            ranges->insert(last.FileNr, StructSqlFileRowRange{last.Time, last.Time, last.RowId, last.RowId});
            continue;
        }
        // Of rows with the same time, the one read last: a file whose rows are stored again with
        // the same times keeps the rows that are there.
        if (last.Time <= it->First) {
            // Example: file 7 has rows at time 100 under row ids 5 and 9. Read in that order,
            // First ends at 100 with FirstRowId 9.
            it->First = last.Time;
            it->FirstRowId = last.RowId;
        }
        if (last.Time >= it->Last) {
            it->Last = last.Time;
            it->LastRowId = last.RowId;
        }
    }
    if (!ReadThrough("%1 (Time_MinMax_Files) %2"))
        return false;
    if (!held) {
        // The mark's row is gone, or is another one.
        marks->removeLast();
        return true;
    }
    // Only a read that got past the mark adds a mark. With rows at 0, last is the mark itself, and
    // appending it would duplicate it.
    if (rows > 0)
        marks->append(last);
    *done = rows < limit;
    return true;
}

bool CSQLget::GetData_FileTimes_OfRows(uint32_t locationNr, const QList<int64_t> &rowIds,
                                       QHash<int64_t, QPair<uint32_t, int64_t>> *rows)
{
    // An empty id list returns true without running a statement and leaves rows untouched.
    if (rowIds.isEmpty())
        return true;
    const QString text = driver->Driver_Get_RowIds(CSQLcreate::MeasurementTableName(locationNr),
                                                   QStringLiteral("FileNr"), QStringLiteral("MeasureTime"), rowIds);
    if (!query->exec(text))
        return Fail("%1 (FileTimes_OfRows) %2");
    while (query->next()) {
        // Rows with a NULL file or time are skipped, and asked-for ids without a row simply stay
        // absent. Entries are added to what rows already holds.
        if (query->value(1).isNull() || query->value(2).isNull())
            continue;
        rows->insert(query->value(0).toLongLong(), qMakePair(query->value(1).toUInt(), query->value(2).toLongLong()));
    }
    return ReadThrough("%1 (FileTimes_OfRows) %2");
}

bool CSQLget::Has_FileIndex(uint32_t locationNr, bool *has)
{
    *has = false;
    // The index name is built from the location number; location 3, for example, asks for
    // Measurement_3_File_Index.
    const QString text = driver->Driver_Get_Exists_Index(QStringLiteral("Measurement_%1_File_Index").arg(locationNr));
    if (!query->exec(text))
        return Fail("%1 (GetList) %2");
    *has = query->next() && query->value(0).toInt() > 0;
    query->finish();
    return true;
}

bool CSQLget::GetData_Time_MinMax_FilesBetween(uint32_t locationNr, uint32_t from, uint32_t to,
                                               QHash<uint32_t, QPair<int64_t, int64_t>> *ranges)
{
    // Returns one row per file from 'from' to 'to': file number, minimum time and maximum time.
    // Rows with a NULL bound are skipped, and ranges is added to, not cleared.
    const QString text = driver->Driver_Get_MinMax_Groups(CSQLcreate::MeasurementTableName(locationNr),
                                                          QStringLiteral("MeasureTime"), QStringLiteral("FileNr"), from, to);
    if (!query->exec(text))
        return Fail("%1 (Time_MinMax_FilesBetween) %2");
    while (query->next()) {
        if (query->value(1).isNull() || query->value(2).isNull())
            continue;
        ranges->insert(query->value(0).toUInt(), qMakePair(query->value(1).toLongLong(), query->value(2).toLongLong()));
    }
    return ReadThrough("%1 (Time_MinMax_FilesBetween) %2");
}

// Finds the latest MeasureTime up to t among rows with the reference's assignment, SDR and type.
// It returns true with *time set once a window yields an integer.
bool CSQLget::GetData_Previous_Time(int64_t *time, int64_t t, const StructSqlMeasureItemNoBlob *reference)
{
    clstrLastError.clear();
    *time = SqlOpenBound;
    const uint32_t mask =
        driver->Driver_Get_ColumnMask(&ColumnList_Measurement, 3, "AssignRecordNr", "SdrNr", "RecordCfgType");
    const QString table = CSQLcreate::MeasurementTableName(reference->LocationNr);
    // Windows of 1 minute, 5 minutes, 1 hour and 6 hours before t are tried in turn, then 0 for no
    // lower bound. Example: with t = 10000 the windows are 9940 to 10000, then 9700 to 10000, and
    // so on.
    const int64_t windows[] = {60, 300, 3600, 21600, 0};
    for (const int64_t width : windows) {
        // A window reaching below the smallest time is open downwards (t - width would wrap).
        const int64_t from = width && t >= INT64_MIN + width ? t - width : SqlOpenBound;
        const QString text = driver->Driver_Get_Max_Where(table, QStringLiteral("MeasureTime"),
                                                          QStringLiteral("MeasureTime"), from, t,
                                                          &ColumnList_Measurement, mask, uint(reference->AssignRecordNr),
                                                          uint(reference->SdrNr), uint(reference->RecordCfgType));
        // A window whose statement fails does not end the search; the next, wider window is tried.
        if (!query->exec(text)) {
            Fail("%1 (Previous_Time) %2");
            continue;
        }
        if (!query->next()) {
            query->finish();
            continue;
        }
        const QVariant v = query->value(0);
        query->finish();
        // An aggregate over a window with no rows gives one row holding NULL, so the search
        // widens.
        if (v.isNull())
            continue;
        bool ok = false;
        *time = v.toLongLong(&ok);
        return ok;
    }
    // No window found a time, so false is returned with *time still at SqlOpenBound.
    return false;
}
