/*
 * Stores the records of one imported monitor file in an SQLite database through the driver's
 * statement builders. AddData routes each record by kind. The header record must come first: it
 * creates the location's tables and the device and file rows, and it fills the import state from
 * which measurement and event records take their file, location and device. Known keys are kept in
 * per-table lists so that repeated records cost no query. Every failure leaves its text in
 * clstrLastError and, where a statement failed, SQLite's primary result code in LastDbCode;
 * ChangeValue_FileEnd and Remove_File close or undo a file's rows.
 */
#include "sqladd.h"

#include "codec.h"
#include "sqlcreate.h"

#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <cstring>
#include <sqlite3.h>

namespace {
// Size of the zeroed buffer that every record is encoded into before its bytes are bound as a
// blob; it is the limit given to Codec_Encode_Record.
constexpr uint32_t kRecordBufferSize = 24576;
// Hour rows are read in pages of this many rows; a shorter page ends the read.
constexpr uint32_t kHourPage = 1000;
// File numbers run up to this value; once the stored maximum has reached it, the next file gets
// number 1 again.
constexpr uint32_t kLastFileNr = 0xEFFFFFFF;

// A fixed text field of a record as a zero-terminated UTF-8 string; a field without its
// terminating zero ends at the field's end.
QByteArray fieldText(const char *field, size_t size) { return QByteArray(field, int(qstrnlen(field, uint(size)))); }

// Takes the size from the array type, so a record's fixed field is passed as it stands; e.g. a
// 32-byte field holding "abc" and a zero gives 3 bytes, and one with no zero gives 32.
template <size_t N> QByteArray fieldText(const char (&field)[N]) { return fieldText(field, N); }

typedef unsigned long long ull;
typedef long long sll;
}

// True only for the primary result codes listed; every other code, SQLITE_BUSY, SQLITE_LOCKED and
// SQLITE_CONSTRAINT among them, gives false. A code masked as DbCode and runWrite return it
// matches; an unmasked extended code such as SQLITE_IOERR_READ matches no case.
bool CSQLadd::IsRefusedCode(int code)
{
    switch (code) {
    case SQLITE_PERM:
    case SQLITE_ABORT:
    case SQLITE_NOMEM:
    case SQLITE_READONLY:
    case SQLITE_INTERRUPT:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
    case SQLITE_NOTADB: return true;
    default: return false;
    }
}

// Prefers the code Qt stored with the error; the mask keeps SQLite's primary code, e.g. extended
// 266 (SQLITE_IOERR_READ) becomes 10 (SQLITE_IOERR).
int CSQLadd::DbCode(const QSqlError &error, CSQLdriver *driver)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    if (ok && code != 0)
        return code & 0xFF;
    // Qt's transaction calls keep only SQLite's text; the connection still holds the code.
    sqlite3 *db = SqliteHandle(driver);
    // Gives 0 when there is no connection handle. An empty QSqlError always takes this path, which
    // is how callers read the code of a failure that left no QSqlError.
    return db ? (sqlite3_errcode(db) & 0xFF) : 0;
}

bool CSQLadd::InTransaction(CSQLdriver *driver)
{
    sqlite3 *db = SqliteHandle(driver);
    // SQLite reports autocommit off exactly while a transaction is open on the connection.
    return db && sqlite3_get_autocommit(db) == 0;
}

namespace {
// SQLite's wait for a lock on the document's connections, as Qt's driver sets it.
constexpr int kDriverWaitMs = 5000;

// Runs one statement straight on the connection with its own lock wait, then puts back the
// driver's wait, so later Qt queries wait as before even when this one failed.
int runWrite(CSQLdriver *driver, const char *statement, int waitMs, QString *error)
{
    sqlite3 *db = SqliteHandle(driver);
    if (!db) {
        if (error)
            *error = QStringLiteral("no SQLite connection");
        // SQLITE_MISUSE stands for the missing connection, so callers get a nonzero code as they
        // would for any failed statement.
        return SQLITE_MISUSE;
    }
    sqlite3_busy_timeout(db, waitMs);
    // Masked like DbCode, so the result compares with the primary codes of IsRefusedCode.
    const int code = sqlite3_exec(db, statement, nullptr, nullptr, nullptr) & 0xFF;
    if (code != SQLITE_OK && error)
        *error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_busy_timeout(db, kDriverWaitMs);
    return code;
}
}

int CSQLadd::BeginWrite(CSQLdriver *driver, int waitMs, QString *error)
{
    // BEGIN IMMEDIATE takes the write lock at once, so the wait for other writers happens here
    // under waitMs rather than at the first insert.
    return runWrite(driver, "BEGIN IMMEDIATE", waitMs, error);
}

int CSQLadd::CommitWrite(CSQLdriver *driver, int waitMs, QString *error)
{
    // A COMMIT can meet a busy database too, so it gets the same bounded wait.
    return runWrite(driver, "COMMIT", waitMs, error);
}

// The query runs on the driver taken as its QSqlDatabase; without a driver it uses Qt's default
// connection. The record buffer is zero-filled once and reused for every record.
CSQLadd::CSQLadd(CSQLdriver *driverIn)
    : QObject(nullptr), driver(driverIn), clstrClassText(tr("Can not add data to SQL-DB:")),
      query(driverIn ? new QSqlQuery(*static_cast<QSqlDatabase *>(driverIn)) : new QSqlQuery()),
      RecordBuffer(new uint8_t[kRecordBufferSize]()), RecordBufferSize(kRecordBufferSize)
{
    // Each column list is filled once here and reused by every statement built for its table.
    CSQLcreate::ColumnList_Location(&ColumnList_Location);
    CSQLcreate::ColumnList_RecordCfg(&ColumnList_RecordCfg);
    CSQLcreate::ColumnList_EventCfg(&ColumnList_EventCfg);
    CSQLcreate::ColumnList_Device(&ColumnList_Device);
    CSQLcreate::ColumnList_Sdr(&ColumnList_Sdr);
    CSQLcreate::ColumnList_AssignRecord(&ColumnList_AssignRecord);
    CSQLcreate::ColumnList_AssignEvent(&ColumnList_AssignEvent);
    CSQLcreate::ColumnList_File(&ColumnList_File);
    CSQLcreate::ColumnList_GeneralEvent(&ColumnList_GeneralEvent);
    CSQLcreate::ColumnList_Measurement(&ColumnList_Measurement);
    CSQLcreate::ColumnList_MeasurementHour(&ColumnList_MeasurementHour);
}

CSQLadd::~CSQLadd()
{
    // The query and the buffer are owned and freed here; the driver is not.
    delete query;
    delete[] RecordBuffer;
}

// ---- running statements -----------------------------------------------------------------------

bool CSQLadd::Exec(const QString *text)
{
    // A null text runs the statement already prepared and bound on the query. LastDbCode is
    // written only on failure, so a caller that needs a clean value resets it first.
    if (text ? query->exec(*text) : query->exec())
        return true;
    LastDbCode = DbCode(query->lastError(), driver);
    return false;
}

bool CSQLadd::RunInsertText(const QString &text)
{
    // An empty text counts as a statement that could not be built, and it is never run.
    if (text.isEmpty()) {
        clstrLastError = tr("%1 (AddRow) Error in statement!").arg(clstrClassText);
        return false;
    }
    if (!Exec(&text)) {
        // The tag in parentheses tells an insert failure apart from a change failure (RunChange)
        // in the same error text.
        clstrLastError = tr("%1 (AddRow) %2").arg(clstrClassText, query->lastError().text());
        return false;
    }
    return true;
}

bool CSQLadd::RunInsertBound(bool bound)
{
    // A statement that could not be prepared or bound completely is not run: the query may
    // still hold the values of the row before.
    if (!bound) {
        clstrLastError = tr("%1 (AddRow) Error in statement!").arg(clstrClassText);
        return false;
    }
    if (!Exec(nullptr)) {
        clstrLastError = tr("%1 (AddRow) %2").arg(clstrClassText, query->lastError().text());
        return false;
    }
    return true;
}

bool CSQLadd::RunChange(const QString &text)
{
    if (text.isEmpty()) {
        clstrLastError = tr("%1 (ChangeValue) Error in statement!").arg(clstrClassText);
        return false;
    }
    if (!Exec(&text)) {
        clstrLastError = tr("%1 (ChangeValue) %2").arg(clstrClassText, query->lastError().text());
        return false;
    }
    return true;
}

uint32_t CSQLadd::EncodeRecord(const StructMonitorRecord *record)
{
    // A length of 0 and an error length both come back as 0, so callers test one value; the
    // encoded bytes stay in RecordBuffer until the next record is encoded.
    const uint32_t length = Codec_Encode_Record(*record, RecordBuffer, RecordBufferSize);
    if (length == 0 || Codec_IsError(length))
        return 0;
    return length;
}

// ---- dispatch -----------------------------------------------------------------------------------

bool CSQLadd::AddData(const StructMonitorRecord *record, StructImportState *state)
{
    // Both hold per-record results. They are cleared first so that a value left from the previous
    // record is never read as this one's.
    LastDbCode = 0;
    ReplacedPart = false;
    bool ok = false;
    switch (record->RecordKind) {
    case MonitorRecord_Header: ok = AddData_Header(record, state); break;
    case MonitorRecord_RecordCfg: ok = AddData_RecordCfg(record, state); break;
    case MonitorRecord_EventCfg: ok = AddData_EventCfg(record, state); break;
    case MonitorRecord_SdrInfo: ok = AddData_SdrInfo(record, state); break;
    case MonitorRecord_AssignRecord: ok = AddData_AssignRecord(record, state); break;
    case MonitorRecord_AssignEvent: ok = AddData_AssignEvent(record, state); break;
    case MonitorRecord_Measurement: ok = AddData_Measurement(record, state); break;
    case MonitorRecord_Event: ok = AddData_Event(record, state); break;
    case MonitorRecord_EventDebug: ok = AddData_EventDebug(record, state); break;
    // An unknown kind is refused with a text only; LastDbCode stays 0 because no statement ran.
    default: clstrLastError = tr("%1 Unsupported data type!").arg(clstrClassText); break;
    }
    // Any failed record sets the two lowest bits of the import's load flags, which
    // ChangeValue_FileEnd writes to the file row.
    if (!ok)
        state->LoadFlags |= 3;
    return ok;
}

// ---- header -------------------------------------------------------------------------------------

bool CSQLadd::AddData_Header(const StructMonitorRecord *record, StructImportState *state)
{
    const StructMonitorFileHeader &h = record->Header;
    // Only header version 1 is read; any other version is refused before anything is written.
    if (h.Version != 1) {
        clstrLastError = tr("%1 Unsupported version of header-data!").arg(clstrClassText);
        return false;
    }
    uint32_t storedNr = 0, storedLocation = 0, storedFlags = 0;
    // Looks the file up by its id (FileMagic), not by its number. A file that is found and is not
    // pending is a duplicate and is refused, with no rows written.
    if (Get_StoredFile(h.FileId, &storedNr, &storedLocation, &storedFlags)) {
        if (!(storedFlags & FileLoad_Pending)) {
            clstrLastError = tr("%1 File already stored!").arg(clstrClassText);
            return false;
        }
        // Stored in part by an import that could not finish it: that part goes, the file is
        // stored whole.
        if (!Remove_File(storedNr, h.FileId, storedLocation))
            return false;
        // Tells the caller that an earlier partial import of this file was removed before this
        // one.
        ReplacedPart = true;
    } else if (LastDbCode != 0) {
        clstrLastError = tr("%1 (AddRow) %2").arg(clstrClassText, query->lastError().text());
        return false;
    }
    const QString location = QString::number(h.LocationNr);
    // A new location gets its measurement table, its hour table and its location row, in that
    // order; each failure undoes the steps before it.
    if (!Exists_Location(h.LocationNr)) {
        CSQLcreate create(driver);
        QString error = create.CreateMeasurementTable(location);
        if (!error.isEmpty()) {
            // An empty QSqlError makes DbCode read the code from the connection, since the
            // creation reported only text.
            LastDbCode = DbCode(QSqlError(), driver);
            clstrLastError = error;
            return false;
        }
        error = create.CreateMeasurementHourTable(location);
        if (!error.isEmpty()) {
            // Without its hour table the location could not be imported later either.
            clstrLastError = error;
            LastDbCode = DbCode(QSqlError(), driver);
            // The drop's own result is ignored; the creation error is what the caller gets.
            query->exec(driver->Driver_Drop_Table(CSQLcreate::MeasurementTableName(location)));
            return false;
        }
        const QByteArray name = fieldText(h.LocationName);
        // The location row starts with the state's first and last time; ChangeValue_FileEnd widens
        // them once the file has been read.
        if (!RunInsertText(driver->Driver_Insert_Row(QStringLiteral("Location_Table"), &ColumnList_Location,
                                                     uint(h.LocationNr), name.constData(), sll(state->FirstTime),
                                                     sll(state->LastTime)))) {
            // Both new tables go again, so that a later import of this location starts afresh.
            const QString error = clstrLastError;
            query->exec(driver->Driver_Drop_Table(CSQLcreate::MeasurementTableName(location)));
            query->exec(driver->Driver_Drop_Table(CSQLcreate::MeasurementHourTableName(location)));
            clstrLastError = error;
            return false;
        }
        // Cached only after all three steps succeeded, so a failed location is looked up again
        // next time.
        CacheLocation.append(h.LocationNr);
    } else {
        // A table of an older database gets its indexes now; a failure only costs speed.
        CSQLcreate create(driver);
        create.CreateMeasurementIndexes(location);
        // Continues the counter after the highest stored value; e.g. stored 500 and state 0 gives
        // 500, so the next measurement gets 501.
        state->MeasureCounter = qMax(state->MeasureCounter, Get_MaxMeasureCounter(h.LocationNr));
    }

    // Kept whole so that later records take their location and device from it.
    state->Header = h;

    if (!Exists_Device(h.DeviceNr)) {
        const QByteArray serial = fieldText(h.DeviceSer);
        if (!RunInsertText(driver->Driver_Insert_Row(QStringLiteral("Device_Table"), &ColumnList_Device,
                                                     uint(h.DeviceNr), serial.constData())))
            return false;
        CacheDevice.append(h.DeviceNr);
    }

    // A file's number is one more than the stored maximum: none stored or an unreadable value
    // gives 1, stored 41 gives 42, and kLastFileNr or above gives 1 again.
    uint32_t fileNr = 1;
    const QString maxText = driver->Driver_Get_Max(QStringLiteral("File_Table"), QStringLiteral("FileNr"), QString(), 0);
    if (!maxText.isEmpty() && Exec(&maxText) && query->next()) {
        bool ok = false;
        const uint32_t last = query->value(0).toUInt(&ok);
        const uint32_t stored = ok ? last : 0;
        fileNr = stored >= kLastFileNr ? 1 : stored + 1;
    }
    // Frees the read result before the insert runs on the same query.
    query->finish();

    const QByteArray path = fieldText(state->FilePath);
    // The file is written as pending, with the header's creation time passed twice, and it keeps
    // that flag until ChangeValue_FileEnd writes the import's load flags over it.
    if (!RunInsertText(driver->Driver_Insert_Row(QStringLiteral("File_Table"), &ColumnList_File, uint(fileNr),
                                                 ull(h.FileId), path.constData(), uint(h.DeviceNr),
                                                 uint(h.LocationNr), uint(FileLoad_Pending), sll(h.CreateTime),
                                                 sll(h.CreateTime))))
        return false;
    CacheFile.append(h.FileId);
    // From here on, measurement and event records have a file to point to; LastTime starts at the
    // header time.
    state->FileNr = fileNr;
    state->LastTime = h.CreateTime;
    // Reloads the hour cache for this file's location, so that AddRow_MeasureHour skips hours
    // already stored.
    Load_MeasureHours(state);
    return true;
}

// ---- configuration records ----------------------------------------------------------------------

bool CSQLadd::AddData_RecordCfg(const StructMonitorRecord *record, StructImportState *)
{
    const StructRecordCfg &r = record->RecordCfg;
    if (r.Version != 1) {
        clstrLastError = tr("%1 Unsupported version of record-cfg!").arg(clstrClassText);
        return false;
    }
    // A number already stored counts as success without a new row, so a configuration repeated in
    // several files is kept once.
    if (Exists_RecordCfg(r.RecordCfgNr))
        return true;
    const uint32_t length = EncodeRecord(record);
    if (length == 0) {
        clstrLastError = tr("%1 Can not create record-cfg for SQL-DB!").arg(clstrClassText);
        return false;
    }
    const QByteArray name = fieldText(r.RecordCfgName);
    // The blob is bound from RecordBuffer, which EncodeRecord has just filled; it must not be
    // encoded into again before this statement runs.
    if (!RunInsertBound(driver->Driver_Insert_Bound(query, QStringLiteral("RecordCfg_Table"), &ColumnList_RecordCfg,
                                                    uint(r.RecordCfgNr), uint(r.RecordCfgType), name.constData(),
                                                    static_cast<const void *>(RecordBuffer), uint(length))))
        return false;
    CacheRecordCfg.append(r.RecordCfgNr);
    return true;
}

bool CSQLadd::AddData_EventCfg(const StructMonitorRecord *record, StructImportState *)
{
    const StructEventCfg &r = record->EventCfg;
    if (r.Version != 1) {
        clstrLastError = tr("%1 Unsupported version of event-cfg!").arg(clstrClassText);
        return false;
    }
    if (Exists_EventCfg(r.EventCfgNr))
        return true;
    const uint32_t length = EncodeRecord(record);
    if (length == 0) {
        clstrLastError = tr("%1 Can not create event-cfg for SQL-DB!").arg(clstrClassText);
        return false;
    }
    const QByteArray name = fieldText(r.EventCfgName);
    if (!RunInsertBound(driver->Driver_Insert_Bound(query, QStringLiteral("EventCfg_Table"), &ColumnList_EventCfg,
                                                    uint(r.EventCfgNr), uint(r.EventCfgType), name.constData(),
                                                    static_cast<const void *>(RecordBuffer), uint(length))))
        return false;
    CacheEventCfg.append(r.EventCfgNr);
    return true;
}

bool CSQLadd::AddData_SdrInfo(const StructMonitorRecord *record, StructImportState *)
{
    const StructSdrInfo &r = record->SdrInfo;
    if (r.Version != 1) {
        clstrLastError = tr("%1 Unsupported version of sdr-info!").arg(clstrClassText);
        return false;
    }
    if (Exists_Sdr(r.SdrNr))
        return true;
    const uint32_t length = EncodeRecord(record);
    if (length == 0) {
        clstrLastError = tr("%1 Can not add measurement data for SQL-DB!").arg(clstrClassText);
        return false;
    }
    // Each text field is cut at its first zero byte; the three arrays live until the statement has
    // run.
    const QByteArray hw = fieldText(r.SdrHw), ser = fieldText(r.SdrSer), info = fieldText(r.SdrInfo);
    if (!RunInsertBound(driver->Driver_Insert_Bound(query, QStringLiteral("Sdr_Table"), &ColumnList_Sdr, uint(r.SdrNr),
                                                    hw.constData(), ser.constData(), info.constData(),
                                                    static_cast<const void *>(RecordBuffer), uint(length))))
        return false;
    CacheSdr.append(r.SdrNr);
    return true;
}

bool CSQLadd::AddData_AssignRecord(const StructMonitorRecord *record, StructImportState *)
{
    const StructAssignRecord &r = record->AssignRecord;
    if (r.Version != 1) {
        clstrLastError = tr("%1 Unsupported version of assign record!").arg(clstrClassText);
        return false;
    }
    if (Exists_AssignRecord(r.AssignRecordNr))
        return true;
    const uint32_t length = EncodeRecord(record);
    if (length == 0) {
        clstrLastError = tr("%1 Can not add assign record data for SQL-DB!").arg(clstrClassText);
        return false;
    }
    if (!RunInsertBound(driver->Driver_Insert_Bound(
            query, QStringLiteral("AssignRecord_Table"), &ColumnList_AssignRecord, uint(r.AssignRecordNr),
            sll(r.AddTime), uint(r.LocationNr), uint(r.RecordCfgNr), uint(r.SdrNr), uint(r.SdrReceiver),
            uint(r.SdrStream), int(r.SdrGain), static_cast<const void *>(RecordBuffer), uint(length))))
        return false;
    CacheAssignRecord.append(r.AssignRecordNr);
    return true;
}

bool CSQLadd::AddData_AssignEvent(const StructMonitorRecord *record, StructImportState *)
{
    const StructAssignEvent &r = record->AssignEvent;
    if (r.Version != 1) {
        clstrLastError = tr("%1 Unsupported version of assign event!").arg(clstrClassText);
        return false;
    }
    if (Exists_AssignEvent(r.AssignEventNr))
        return true;
    const uint32_t length = EncodeRecord(record);
    if (length == 0) {
        clstrLastError = tr("%1 Can not add assign event data for SQL-DB!").arg(clstrClassText);
        return false;
    }
    if (!RunInsertBound(driver->Driver_Insert_Bound(query, QStringLiteral("AssignEvent_Table"),
                                                    &ColumnList_AssignEvent, uint(r.AssignEventNr), sll(r.AddTime),
                                                    uint(r.LocationNr), uint(r.EventCfgNr), uint(r.SdrNr),
                                                    uint(r.AssignRecordNr), static_cast<const void *>(RecordBuffer),
                                                    uint(length))))
        return false;
    CacheAssignEvent.append(r.AssignEventNr);
    return true;
}

// ---- measurements and events --------------------------------------------------------------------

bool CSQLadd::AddData_Measurement(const StructMonitorRecord *record, StructImportState *state)
{
    const StructMeasurement &m = record->Measurement;
    if (m.Version != 1) {
        clstrLastError = tr("%1 Unsupported version of measurement data!").arg(clstrClassText);
        return false;
    }
    // Each reference is checked before encoding: a measurement whose configuration or receiver is
    // unknown, or that comes before any accepted header, is refused.
    if (!Exists_RecordCfg(m.RecordCfgNr)) {
        clstrLastError = tr("%1 Record-Cfg %2 is unknown!").arg(clstrClassText, QString::number(m.RecordCfgNr));
        return false;
    }
    if (!Exists_Sdr(m.SdrNr)) {
        clstrLastError = tr("%1 SDR %2 is unknown!").arg(clstrClassText, QString::number(m.SdrNr));
        return false;
    }
    if (state->FileNr == 0) {
        clstrLastError = tr("%1 File-data is unknown!").arg(clstrClassText);
        return false;
    }
    if (state->Header.LocationNr == 0) {
        clstrLastError = tr("%1 Location is unknown!").arg(clstrClassText);
        return false;
    }
    if (state->Header.DeviceNr == 0) {
        clstrLastError = tr("%1 Device is unknown!").arg(clstrClassText);
        return false;
    }
    const uint32_t length = EncodeRecord(record);
    if (length == 0) {
        clstrLastError = tr("%1 Can not add measurement data for SQL-DB!").arg(clstrClassText);
        return false;
    }
    // Only a spectrum split into parts gets a part number, stored as one above PartNr; e.g. PartNr
    // 2 of 4 is stored as 3, while an unsplit spectrum and every other type store 0.
    uint32_t part = 0;
    if (m.MeasureType >= MeasureType_SpectrumAvg && m.MeasureType <= MeasureType_SpectrumFind
        && m.Spectrum.PartCount != 1)
        part = uint32_t(m.Spectrum.PartNr) + 1;
    // The row gets the counter's next value, but the state's counter only moves after the insert
    // has succeeded, so a failed row's number is used again.
    if (!RunInsertBound(driver->Driver_Insert_Bound(
            query, CSQLcreate::MeasurementTableName(state->Header.LocationNr), &ColumnList_Measurement,
            sll(m.MeasureTime), ull(state->MeasureCounter + 1), uint(m.AssignRecordNr), uint(state->FileNr),
            uint(state->Header.DeviceNr), uint(m.SdrNr), int(m.MeasureTemp), uint(m.MeasureType),
            ull(m.MeasureFreq1), ull(m.MeasureFreq2), uint(part), static_cast<const void *>(RecordBuffer),
            uint(length))))
        return false;
    ++state->MeasureCounter;
    // The state's range covers every stored measurement: a file whose header time lies after
    // its measurements (a clock set wrong) would otherwise give the location a range that holds
    // none of them, and the time tree would list no year.
    state->FirstTime = qMin(state->FirstTime, m.MeasureTime);
    state->LastTime = qMax(state->LastTime, m.MeasureTime);
    // The row is stored; without its hour row the time tree does not show it, so a failed hour
    // row fails the measurement (its text stays in clstrLastError).
    return AddRow_MeasureHour(state, m.MeasureTime);
}

// Shared by both event kinds; the location, file and device come from the import state, not from
// the record.
bool CSQLadd::AddData_GeneralEvent(const StructMonitorRecord *record, StructImportState *state, const char *table)
{
    const StructGeneralEvent &e = record->Event;
    if (e.Version != 1) {
        clstrLastError = tr("%1 Unsupported version of event data!").arg(clstrClassText);
        return false;
    }
    // An event belongs to the file it was read from: without a stored file (its header refused,
    // e.g. a file already stored) the row would carry no file, location or device.
    if (state->FileNr == 0) {
        clstrLastError = tr("%1 File-data is unknown!").arg(clstrClassText);
        return false;
    }
    const uint32_t length = EncodeRecord(record);
    if (length == 0) {
        clstrLastError = tr("%1 Can not add measurement data for SQL-DB!").arg(clstrClassText);
        return false;
    }
    return RunInsertBound(driver->Driver_Insert_Bound(
        query, QString::fromLatin1(table), &ColumnList_GeneralEvent, uint(state->Header.LocationNr),
        uint(e.EventType), uint(e.EventPriority), ull(e.EventMagic), sll(e.EventStart), sll(e.EventEnd),
        uint(e.EventRepeat), uint(e.AssignEventNr), uint(e.EventCfgNr), uint(state->FileNr),
        uint(state->Header.DeviceNr), static_cast<const void *>(RecordBuffer), uint(length)));
}

bool CSQLadd::AddData_Event(const StructMonitorRecord *record, StructImportState *state)
{
    if (!AddData_GeneralEvent(record, state, "GeneralEvent_Table"))
        return false;
    // Ordinary events stretch the file's end to their own end time; debug events leave it as it
    // is.
    state->LastTime = qMax(state->LastTime, record->Event.EventEnd);
    return true;
}

bool CSQLadd::AddData_EventDebug(const StructMonitorRecord *record, StructImportState *state)
{
    return AddData_GeneralEvent(record, state, "GeneralEventDebug_Table");
}

// ---- hours --------------------------------------------------------------------------------------

bool CSQLadd::Load_MeasureHours(StructImportState *state)
{
    // The cache object is made on first use and kept in the state.
    if (!state->HourCache)
        state->HourCache = new CHourCache();
    state->HourCache->clear();
    state->LastHour = 0;
    const QString table = CSQLcreate::MeasurementHourTableName(state->Header.LocationNr);
    // Reads pages of kHourPage rows; e.g. 2500 hour rows take pages of 1000, 1000 and 500, and the
    // short page ends the loop, while exactly 2000 rows take a third, empty page.
    for (uint32_t offset = 0;; offset += kHourPage) {
        const QString text = driver->Driver_Get_List(table, nullptr, 0, QString(), false, QString(), SqlOpenBound,
                                                     SqlOpenBound, kHourPage, offset);
        // A failed page ends the read with false, leaving the hours read so far in the cache.
        if (text.isEmpty() || !Exec(&text))
            return false;
        uint32_t appended = 0;
        while (query->next()) {
            bool ok = false;
            const qlonglong hour = query->value(0).toLongLong(&ok);
            if (ok) {
                state->HourCache->append(hour);
                ++appended;
            }
        }
        query->finish();
        if (appended < kHourPage)
            return true;
    }
}

bool CSQLadd::AddRow_MeasureHour(StructImportState *state, int64_t time)
{
    // Rounds down to the hour; e.g. 7265 s gives 7200.
    const int64_t hour = (time / 3600) * 3600;
    // Consecutive measurements within one hour return here without searching the cache.
    if (hour == state->LastHour)
        return true;
    if (!state->HourCache)
        state->HourCache = new CHourCache();
    if (state->HourCache->contains(hour))
        return true;
    state->HourCache->append(hour);
    state->LastHour = hour;
    const QString table = CSQLcreate::MeasurementHourTableName(state->Header.LocationNr);
    // Saved so that an insert failure that turns out to be harmless leaves the earlier error text
    // as it was.
    const QString before = clstrLastError;
    if (RunInsertText(driver->Driver_Insert_Row(table, &ColumnList_MeasurementHour, sll(hour))))
        return true;
    // The row may be there already (written by another program since the cache was read): then
    // nothing is missing.
    const QString text = driver->Driver_Get_Exists_Range(table, QStringLiteral("MeasureHour"), hour, hour);
    if (!text.isEmpty() && Exec(&text) && query->next() && query->value(0).toLongLong() != 0) {
        query->finish();
        clstrLastError = before;
        return true;
    }
    query->finish();
    return false;
}

// ---- updates ------------------------------------------------------------------------------------

bool CSQLadd::ChangeValue_FileEnd(const StructImportState *state)
{
    // Each change runs even when one before it failed (the results are combined with &=), so one
    // failure does not leave the others unwritten.
    LastDbCode = 0;
    const QString file = QStringLiteral("File_Table"), location = QStringLiteral("Location_Table");
    bool ok = RunChange(driver->Driver_Change_Value(file, QStringLiteral("FileEndTime"), state->LastTime,
                                                    QStringLiteral("FileNr"), state->FileNr));
    ok &= RunChange(driver->Driver_Change_Value(file, QStringLiteral("FileLoadFlags"), int64_t(state->LoadFlags),
                                                QStringLiteral("FileNr"), state->FileNr));
    // A stored start of 0 is taken as no range yet; e.g. stored 0 with first time 1000 gives 1000,
    // and stored 800 gives 800.
    const int64_t storedStart = Get_LocationRange(true, state);
    const int64_t start = storedStart == 0 ? state->FirstTime : qMin(storedStart, state->FirstTime);
    ok &= RunChange(driver->Driver_Change_Value(location, QStringLiteral("LocationDataStart"), start,
                                                QStringLiteral("LocationNr"), state->Header.LocationNr));
    const int64_t storedEnd = Get_LocationRange(false, state);
    const int64_t end = storedEnd == 0 ? state->LastTime : qMax(storedEnd, state->LastTime);
    ok &= RunChange(driver->Driver_Change_Value(location, QStringLiteral("LocationDataEnd"), end,
                                                QStringLiteral("LocationNr"), state->Header.LocationNr));
    return ok;
}

bool CSQLadd::Get_StoredFile(uint64_t fileId, uint32_t *fileNr, uint32_t *locationNr, uint32_t *loadFlags)
{
    // Selects FileNr, LocationNr and FileLoadFlags of the row whose FileMagic equals the file id.
    const uint32_t mask = driver->Driver_Get_ColumnMask(&ColumnList_File, 3, "FileNr", "LocationNr", "FileLoadFlags");
    const uint32_t magicMask = driver->Driver_Get_ColumnMask(&ColumnList_File, 1, "FileMagic");
    const QString text = driver->Driver_Get_List_Where(QStringLiteral("File_Table"), &ColumnList_File, mask, 1, 0,
                                                       QString(), false, QString(), SqlOpenBound, SqlOpenBound,
                                                       &ColumnList_File, magicMask, ull(fileId));
    // False means either no such file or a failed query. Only LastDbCode, which Exec sets on
    // failure, tells the two apart, so callers clear it before the call.
    if (text.isEmpty() || !Exec(&text))
        return false;
    const bool found = query->next();
    if (found) {
        // The columns in the table's order: FileNr, LocationNr, FileLoadFlags.
        *fileNr = query->value(0).toUInt();
        *locationNr = query->value(1).toUInt();
        *loadFlags = query->value(2).toUInt();
    }
    query->finish();
    return found;
}

bool CSQLadd::Remove_File(uint32_t fileNr, uint64_t fileId, uint32_t locationNr)
{
    // Cleared so that the check after Get_StoredFile sees only this lookup's failure.
    LastDbCode = 0;
    const QString measurements = CSQLcreate::MeasurementTableName(locationNr);
    const QString hours = CSQLcreate::MeasurementHourTableName(locationNr);
    const auto fail = [this]() {
        clstrLastError = tr("%1 (ChangeValue) %2").arg(clstrClassText, query->lastError().text());
        return false;
    };
    // The number must still be the file's: a number that a rollback freed may belong to another
    // program's file by now, and with it every row of that number.
    uint32_t storedNr = 0, storedLocation = 0, storedFlags = 0;
    const bool stored = Get_StoredFile(fileId, &storedNr, &storedLocation, &storedFlags);
    if (!stored && LastDbCode != 0)
        return fail();
    // The id leaves the cache in every case past the lookup, so a later Exists_File asks the
    // database again.
    CacheFile.removeAll(fileId);
    // A file that is no longer stored, or is stored under another number, has nothing left to
    // remove here.
    if (!stored || storedNr != fileNr)
        return true;
    // The hours the file's measurements lie in, before they go.
    QSet<int64_t> fileHours;
    const uint32_t timeMask = driver->Driver_Get_ColumnMask(&ColumnList_Measurement, 1, "MeasureTime");
    const uint32_t fileMask = driver->Driver_Get_ColumnMask(&ColumnList_Measurement, 1, "FileNr");
    // Collects the start of each hour that holds a measurement of this file; e.g. times 7265 and
    // 7300 give the single hour 7200.
    QString text = driver->Driver_Get_List_Where(measurements, &ColumnList_Measurement, timeMask, 0, 0, QString(),
                                                 false, QString(), SqlOpenBound, SqlOpenBound,
                                                 &ColumnList_Measurement, fileMask, uint(fileNr));
    if (text.isEmpty() || !Exec(&text))
        return fail();
    while (query->next())
        fileHours.insert((query->value(0).toLongLong() / 3600) * 3600);
    query->finish();
    const struct {
        QString table;
        const SqlColumnList *columns;
    } rows[] = {{measurements, &ColumnList_Measurement},
                {QStringLiteral("GeneralEvent_Table"), &ColumnList_GeneralEvent},
                {QStringLiteral("GeneralEventDebug_Table"), &ColumnList_GeneralEvent},
                {QStringLiteral("File_Table"), &ColumnList_File}};
    // Rows with the file's number go from all four tables, the file row last; the first failure
    // stops the removal and leaves the later tables untouched.
    for (const auto &row : rows) {
        text = driver->Driver_Delete(row.table, row.columns, driver->Driver_Get_ColumnMask(row.columns, 1, "FileNr"),
                                     uint(fileNr));
        if (text.isEmpty() || !Exec(&text))
            return fail();
    }
    const uint32_t hourMask = driver->Driver_Get_ColumnMask(&ColumnList_MeasurementHour, 1, "MeasureHour");
    // An hour row goes only when no measurement of any file remains between its start and
    // start+3599, e.g. 7200 to 10799.
    for (const int64_t hour : qAsConst(fileHours)) {
        text = driver->Driver_Get_Exists_Range(measurements, QStringLiteral("MeasureTime"), hour, hour + 3599);
        if (text.isEmpty() || !Exec(&text) || !query->next())
            return fail();
        const bool needed = query->value(0).toLongLong() != 0;
        query->finish();
        if (needed)
            continue;
        text = driver->Driver_Delete(hours, &ColumnList_MeasurementHour, hourMask, sll(hour));
        if (text.isEmpty() || !Exec(&text))
            return fail();
    }
    // The location's range as its remaining files and their stored data give it: a file whose
    // measurements lie before its header time starts the range with them.
    const uint32_t rangeMask =
        driver->Driver_Get_ColumnMask(&ColumnList_File, 2, "FileCreateTime", "FileEndTime");
    const uint32_t locationMask = driver->Driver_Get_ColumnMask(&ColumnList_File, 1, "LocationNr");
    text = driver->Driver_Get_List_Where(QStringLiteral("File_Table"), &ColumnList_File, rangeMask, 0, 0, QString(),
                                         false, QString(), SqlOpenBound, SqlOpenBound, &ColumnList_File,
                                         locationMask, uint(locationNr));
    if (text.isEmpty() || !Exec(&text))
        return fail();
    // Starts from the first file's creation and end times and widens them with each further file;
    // with no file left, both stay 0.
    bool any = false;
    int64_t start = 0, end = 0;
    while (query->next()) {
        const int64_t create = query->value(0).toLongLong(), last = query->value(1).toLongLong();
        start = any ? qMin(start, create) : create;
        end = any ? qMax(end, last) : last;
        any = true;
    }
    query->finish();
    // Stored measurements widen the range further, so measurements earlier than their header time
    // are covered; a NULL minimum or maximum (no rows) changes nothing.
    if (any) {
        text = driver->Driver_Get_Time_MinMax(measurements, QStringLiteral("MeasureTime"), QString(), 0);
        if (text.isEmpty() || !Exec(&text))
            return fail();
        if (query->next() && !query->value(0).isNull() && !query->value(1).isNull()) {
            start = qMin<int64_t>(start, query->value(0).toLongLong());
            end = qMax<int64_t>(end, query->value(1).toLongLong());
        }
        query->finish();
    }
    // Written even when no file is left, which gives the location a range of 0 to 0.
    return ChangeValue_LocationRange(locationNr, start, end);
}

bool CSQLadd::ChangeValue_LocationRange(uint32_t nr, int64_t start, int64_t end)
{
    LastDbCode = 0;
    const QString table = QStringLiteral("Location_Table"), key = QStringLiteral("LocationNr");
    // Both changes run even if the first fails; the result is false if either failed.
    bool ok = RunChange(driver->Driver_Change_Value(table, QStringLiteral("LocationDataStart"), start, key, nr));
    ok &= RunChange(driver->Driver_Change_Value(table, QStringLiteral("LocationDataEnd"), end, key, nr));
    return ok;
}

bool CSQLadd::ChangeValue_FileRange(uint32_t nr, int64_t create, int64_t end)
{
    LastDbCode = 0;
    const QString table = QStringLiteral("File_Table"), key = QStringLiteral("FileNr");
    bool ok = RunChange(driver->Driver_Change_Value(table, QStringLiteral("FileCreateTime"), create, key, nr));
    ok &= RunChange(driver->Driver_Change_Value(table, QStringLiteral("FileEndTime"), end, key, nr));
    return ok;
}

// ---- existence checks and reads ----------------------------------------------------------------

bool CSQLadd::Exists_Key(QList<uint64_t> &cache, uint64_t key, const char *table, const char *column)
{
    // A cached key is taken as present without a query. Only keys found in the database are
    // cached, so a missing key is asked for again every time.
    if (cache.contains(key))
        return true;
    const QString text = driver->Driver_Get_Exists(QString::fromLatin1(table), QString::fromLatin1(column), key);
    // A failed query reads as not present; LastDbCode then holds the failure's code.
    if (text.isEmpty() || !Exec(&text) || !query->next())
        return false;
    bool ok = false;
    const uint present = query->value(0).toUInt(&ok);
    query->finish();
    // A zero or non-number result means not present.
    if (!ok || present == 0)
        return false;
    cache.append(key);
    return true;
}

void CSQLadd::Forget_All()
{
    // Emptying every list makes each next existence check ask the database.
    for (QList<uint64_t> *cache : {&CacheLocation, &CacheDevice, &CacheFile, &CacheRecordCfg, &CacheEventCfg,
                                   &CacheSdr, &CacheAssignRecord, &CacheAssignEvent})
        cache->clear();
}

void CSQLadd::Forget_Id(uint8_t kind, uint32_t nr)
{
    // Only the four configuration and assignment kinds can be forgotten one by one; any other kind
    // is ignored.
    switch (kind) {
    case MonitorRecord_RecordCfg: CacheRecordCfg.removeAll(nr); break;
    case MonitorRecord_EventCfg: CacheEventCfg.removeAll(nr); break;
    case MonitorRecord_AssignRecord: CacheAssignRecord.removeAll(nr); break;
    case MonitorRecord_AssignEvent: CacheAssignEvent.removeAll(nr); break;
    default: break;
    }
}

bool CSQLadd::Exists_Location(uint32_t nr) { return Exists_Key(CacheLocation, nr, "Location_Table", "LocationNr"); }
bool CSQLadd::Exists_Device(uint32_t nr) { return Exists_Key(CacheDevice, nr, "Device_Table", "DeviceNr"); }
// The file list is keyed by file id (the FileMagic column), not by file number.
bool CSQLadd::Exists_File(uint64_t id) { return Exists_Key(CacheFile, id, "File_Table", "FileMagic"); }
bool CSQLadd::Exists_RecordCfg(uint32_t nr) { return Exists_Key(CacheRecordCfg, nr, "RecordCfg_Table", "RecordCfgNr"); }
bool CSQLadd::Exists_EventCfg(uint32_t nr) { return Exists_Key(CacheEventCfg, nr, "EventCfg_Table", "EventCfgNr"); }
bool CSQLadd::Exists_Sdr(uint32_t nr) { return Exists_Key(CacheSdr, nr, "Sdr_Table", "SdrNr"); }
bool CSQLadd::Exists_AssignRecord(uint32_t nr)
{
    return Exists_Key(CacheAssignRecord, nr, "AssignRecord_Table", "AssignRecordNr");
}
bool CSQLadd::Exists_AssignEvent(uint32_t nr)
{
    return Exists_Key(CacheAssignEvent, nr, "AssignEvent_Table", "AssignEventNr");
}

int64_t CSQLadd::Get_LocationRange(bool start, const StructImportState *state)
{
    const QString text = driver->Driver_Get_Value(
        QStringLiteral("Location_Table"), start ? QStringLiteral("LocationDataStart") : QStringLiteral("LocationDataEnd"),
        QStringLiteral("LocationNr"), state->Header.LocationNr);
    // Gives 0 on any failure or unreadable value, the same as an unset range, which
    // ChangeValue_FileEnd relies on.
    if (text.isEmpty() || !Exec(&text) || !query->next())
        return 0;
    bool ok = false;
    const qlonglong value = query->value(0).toLongLong(&ok);
    query->finish();
    return ok ? value : 0;
}

uint64_t CSQLadd::Get_MaxMeasureCounter(uint32_t locationNr)
{
    const QString text = driver->Driver_Get_Max_Where(CSQLcreate::MeasurementTableName(locationNr),
                                                      QStringLiteral("MeasureCounter"), QString(), SqlOpenBound,
                                                      SqlOpenBound, nullptr, 0);
    if (text.isEmpty() || !Exec(&text) || !query->next())
        return 0;
    const QVariant v = query->value(0);
    query->finish();
    // MAX over an empty table is NULL, which is read as 0, so the first measurement in a new table
    // gets counter 1.
    if (v.isNull())
        return 0;
    bool ok = false;
    const qulonglong value = v.toULongLong(&ok);
    return ok ? value : 0;
}
