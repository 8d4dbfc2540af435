/*
 * Collects, for one location, the rows of the five input lists that its recorder needs, and writes
 * them as records of a monitor file behind a header. ExportLocation refuses while unreadable
 * stored rows may belong to the location. It then fills the m_ row lists and their key lists:
 * record jobs with their receiver binding and record configuration first, then event jobs with
 * their event configuration and further bindings. Export_WriteHeader builds the header from the
 * first collected binding and m_Clock, and Export_WriteFile decodes each stored blob and writes it
 * into a temporary file that is renamed over the target. The collected lists are the state these
 * three steps share; they are cleared before collecting and again when ExportLocation returns,
 * whatever the outcome.
 */
#include "qondaroexport2file.h"

#include "codec.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {
// UTF-8 text into a fixed field, NUL-terminated, cut at a character boundary when too long.
void putText(char *field, size_t room, const QString &text)
{
    // Zeroing the whole field first leaves the terminating NUL and zero padding after shorter
    // text; room must be at least 1, since room - 1 is the byte limit for the text.
    std::memset(field, 0, room);
    QByteArray bytes = text.toUtf8();
    if (size_t(bytes.size()) > room - 1) {
        int n = int(room - 1);
        // bytes[n] is the first byte that would be cut; while it is a UTF-8 continuation byte
        // (10xxxxxx) its character began earlier, so the cut moves back to the lead byte. Example:
        // room 4 and "abé" give bytes 61 62 C3 A9; n starts at 3 on A9, steps back to 2 on C3, and
        // the field holds "ab".
        while (n > 0 && (uchar(bytes[n]) & 0xC0) == 0x80)
            --n;
        bytes.truncate(n);
    }
    std::memcpy(field, bytes.constData(), size_t(bytes.size()));
}
}

QOndaroExport2File::QOndaroExport2File(QObject *parent) : COndaroConfig(parent)
{
    // Default clock; SetClock replaces it, which makes the header time and file id repeatable.
    m_Clock = [] { return QDateTime::currentSecsSinceEpoch(); };
}

QOndaroExport2File::~QOndaroExport2File()
{
    // Drops any collected rows and closes a write still open in m_Write, asking for no error text.
    Raw_ClearCollected();
    Raw_Close_Write(m_Write, nullptr);
}

// Refused, like all reading below; this object writes only through ExportLocation, which creates
// its own temporary file.
QString QOndaroExport2File::Write_Open(const QString &, const StructMonitorFileHeader &, int)
{
    return tr("No supported");
}
QString QOndaroExport2File::Read_Open(const QString &, StructMonitorFileHeader *, int) { return tr("No supported"); }
uint8_t QOndaroExport2File::Read_Record(StructMonitorRecord *, QString *error)
{
    Raw_SetText(error, tr("No supported"));
    return 3;
}
uint64_t QOndaroExport2File::Read_GetWarnings() { return 0; }
QString QOndaroExport2File::Read_SetOption(int, int64_t) { return tr("No supported"); }
double QOndaroExport2File::Read_GetProgress() { return -1.0; }
QString QOndaroExport2File::Read_FileName() { return QString(); }
void QOndaroExport2File::Read_Close() {}

void QOndaroExport2File::Raw_ClearCollected()
{
    m_AssignRecord.clear();
    m_AssignRecordKeys.clear();
    m_RecordCfg.clear();
    m_RecordCfgKeys.clear();
    m_DeviceSdr.clear();
    m_DeviceSdrKeys.clear();
    m_EventCfg.clear();
    m_EventCfgKeys.clear();
    m_AssignEvent.clear();
    m_AssignEventKeys.clear();
}

QString QOndaroExport2File::ExportLocation(const QString &fileName, uint32_t locationNr)
{
    // All five lists are walked by the collecting loops and by Export_WriteHeader; only
    // pListUnreadable may stay null.
    if (!pListRecordCfg || !pListAssignRecord || !pListDeviceSdr || !pListEventCfg || !pListAssignEvent)
        return tr("Input list not set!");
    if (fileName.isEmpty())
        return tr("No file for export!");
    // Location 0 is refused; every loop below selects rows by an equal LocationNr.
    if (locationNr == 0)
        return tr("No location for export!");
    if (pListUnreadable) {
        QStringList lost;
        for (const StructSqlUnreadableRow &row : *pListUnreadable) {
            // A row whose location is unknown is listed for every location, since it could belong
            // to this one; only rows known to be of another location are passed over.
            if (row.LocationKnown && row.LocationNr != locationNr)
                continue;
            lost << tr("%1 %2 = %3 (location %4): %5")
                        .arg(row.Table, row.KeyColumn, row.Key,
                             row.LocationKnown ? QString::number(row.LocationNr) : tr("unknown"), row.Reason);
        }
        if (!lost.isEmpty())
            return tr("Stored jobs of this location could not be read, the export would leave them out:\n%1")
                .arg(lost.join(QLatin1Char('\n')));
    }
    // Starts from empty lists so rows of an earlier export never mix in.
    Raw_ClearCollected();
    QString result;
    // Each record job needs the binding of its receiver at this location and its record
    // configuration; the first one missing ends collecting with that text.
    for (const StructSqlAssignRecordItem &job : *pListAssignRecord) {
        if (job.LocationNr != locationNr)
            continue;
        const StructSqlDeviceSdrItem *binding = nullptr;
        for (const StructSqlDeviceSdrItem &b : *pListDeviceSdr)
            if (b.LocationNr == job.LocationNr && b.SdrNr == job.SdrNr) {
                binding = &b;
                break;
            }
        if (!binding) {
            result = tr("Can not find location and SDR for assignment!");
            break;
        }
        // Bindings and configurations are added once each, keyed by their numbers, so two jobs on
        // the same receiver share one binding record in the file.
        if (!m_DeviceSdrKeys.contains(binding->DeviceSdrNr)) {
            m_DeviceSdrKeys << binding->DeviceSdrNr;
            m_DeviceSdr << *binding;
        }
        if (!m_RecordCfgKeys.contains(job.RecordCfgNr)) {
            const StructSqlRecordCfgItem *cfg = nullptr;
            for (const StructSqlRecordCfgItem &c : *pListRecordCfg)
                if (c.RecordCfgNr == job.RecordCfgNr) {
                    cfg = &c;
                    break;
                }
            if (!cfg) {
                result = tr("Can not find Record configuration for assignment!");
                break;
            }
            m_RecordCfgKeys << cfg->RecordCfgNr;
            m_RecordCfg << *cfg;
        }
        // The record job keys are what the event loop checks an event job's record job against.
        m_AssignRecordKeys << job.AssignRecordNr;
        m_AssignRecord << job;
    }
    // Event jobs are collected only when all record jobs were, because their record job check
    // needs the complete record job keys.
    if (result.isEmpty()) {
        for (const StructSqlAssignEventItem &job : *pListAssignEvent) {
            if (job.LocationNr != locationNr)
                continue;
            // The event job is added before its checks; on a failure result is set and the header
            // step is skipped, so partial lists are never written.
            m_AssignEventKeys << job.AssignEventNr;
            m_AssignEvent << job;
            if (!m_EventCfgKeys.contains(job.EventCfgNr)) {
                const StructSqlEventCfgItem *cfg = nullptr;
                for (const StructSqlEventCfgItem &c : *pListEventCfg)
                    if (c.EventCfgNr == job.EventCfgNr) {
                        cfg = &c;
                        break;
                    }
                if (!cfg) {
                    result = tr("Can not found Event configuration for assignment!");
                    break;
                }
                m_EventCfgKeys << cfg->EventCfgNr;
                m_EventCfg << *cfg;
            }
            // AssignRecordNr 0 means the event job names no record job; any other number must be a
            // record job collected above, that is one of this location.
            if (job.AssignRecordNr != 0 && !m_AssignRecordKeys.contains(job.AssignRecordNr)) {
                result = tr("Assigned record not found!");
                break;
            }
            // known becomes true when the SDR appears in any binding of any location, while only
            // bindings at this location are added; an SDR bound only elsewhere passes without
            // adding a binding.
            if (job.SdrNr != 0) {
                bool known = false;
                for (const StructSqlDeviceSdrItem &b : *pListDeviceSdr) {
                    known = known || b.SdrNr == job.SdrNr;
                    // The recorder needs the receiver record of every receiver a job names.
                    if (b.SdrNr == job.SdrNr && b.LocationNr == locationNr
                        && !m_DeviceSdrKeys.contains(b.DeviceSdrNr)) {
                        m_DeviceSdrKeys << b.DeviceSdrNr;
                        m_DeviceSdr << b;
                    }
                }
                if (!known) {
                    result = tr("Assigned SDR not found!");
                    break;
                }
            }
        }
    }
    // The file is written only when collecting found nothing missing.
    if (result.isEmpty())
        result = Export_WriteHeader(fileName, locationNr);
    // Cleared whatever the result, so the object holds no row copies between exports.
    Raw_ClearCollected();
    return result;
}

QString QOndaroExport2File::Export_WriteHeader(const QString &fileName, uint32_t locationNr)
{
    // With nothing collected, a binding at the location means it has no record jobs; otherwise the
    // location has no binding at all. The message says which.
    if (m_DeviceSdr.isEmpty()) {
        for (const StructSqlDeviceSdrItem &b : *pListDeviceSdr)
            if (b.LocationNr == locationNr)
                return tr("No assigned record found for exporting.");
        return tr("No location/SDR binding found for exporting.");
    }
    // Event jobs alone can add bindings, so record jobs are checked separately.
    if (m_AssignRecord.isEmpty())
        return tr("No assigned record found for exporting.");
    if (m_RecordCfg.isEmpty())
        return tr("No record configuration found for exporting.");
    // Record jobs are collected first and each adds its binding before itself, so this is the
    // binding of the location's first record job in pListAssignRecord.
    const StructSqlDeviceSdrItem &b = m_DeviceSdr.first();
    const int64_t now = m_Clock();
    // Only the low 32 bits of the clock enter the file id; CreateTime keeps the full value.
    const uint32_t t32 = uint32_t(uint64_t(now) & 0xFFFFFFFFu);
    StructMonitorFileHeader header;
    // Zeroed so text fields, unset members and padding hold zeros.
    std::memset(static_cast<void *>(&header), 0, sizeof header);
    header.Version = 1;
    // The location number fills the high half and the clock, rounded down to a multiple of 86400,
    // fills the low half; the top bit is cleared. Example: location 5 and t32 100000 give 100000 %
    // 86400 = 13600, so the low half is 86400 and FileId = 5 * 2^32 + 86400 = 21474922880. Exports
    // of one location within the same 86400-second span get the same id.
    header.FileId = ((uint64_t(b.LocationNr) << 32) | uint64_t(t32 - (t32 % 86400u))) & 0x7FFFFFFFFFFFFFFFull;
    header.LocationNr = b.LocationNr;
    putText(header.LocationName, sizeof header.LocationName, b.LocationName);
    header.DeviceNr = b.DeviceNr;
    putText(header.DeviceSer, sizeof header.DeviceSer, b.DeviceSer);
    putText(header.Creator, sizeof header.Creator,
            QStringLiteral("%1 %2").arg(QGuiApplication::applicationDisplayName(),
                                        QCoreApplication::applicationVersion()));
    header.CreateTime = now;
    return Export_WriteFile(fileName, header);
}

QString QOndaroExport2File::Export_WriteFile(const QString &fileName, const StructMonitorFileHeader &header)
{
    // A write still open on m_Write is closed before a new file is created on it.
    Raw_Close_Write(m_Write, nullptr);
    // Written under a name of its own in the target's folder; renamed over the target when complete.
    const QString temporary = QStringLiteral("%1/.%2.%3.tmp")
                                  .arg(QFileInfo(fileName).absolutePath(), QFileInfo(fileName).fileName())
                                  .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    // The temporary name is the target's name with a leading dot, then a random 32-bit number as 8
    // zero-padded hex digits, then .tmp. For example, /data/site.cfg becomes
    // /data/.site.cfg.0a1b2c3d.tmp. A creation error is returned before anything is written.
    QString error = Raw_Create_File(temporary, header, 0, m_Write);
    if (!error.isEmpty())
        return error;
    // One record is reused for every row; writeGroup zeroes it before each decode so nothing of
    // the previous row remains.
    auto rec = std::make_unique<StructMonitorRecord>();
    auto writeGroup = [&](const QByteArray &blob, uint8_t kind, const QString &corrupt) {
        std::memset(static_cast<void *>(rec.get()), 0, sizeof(StructMonitorRecord));
        const uint32_t n =
            Codec_Decode_Record(*rec, reinterpret_cast<const uint8_t *>(blob.constData()), uint32_t(blob.size()));
        // A row is accepted only when the decoder reports a length from 1 to 0xFFFFFF and the
        // record is of the kind its group expects; otherwise the group's corrupt text becomes the
        // error.
        if (n < 1 || n > 0xFFFFFF || rec->RecordKind != kind) {
            error = corrupt;
            return false;
        }
        QString text;
        // Write_Record returns nonzero on failure and puts its reason into text.
        if (Write_Record(*rec, &text) != 0) {
            error = text;
            return false;
        }
        return true;
    };
    // Groups are written in a fixed order: receivers, record configurations, record jobs, event
    // configurations, event jobs. The first failure stops every later loop.
    bool ok = true;
    for (int i = 0; ok && i < m_DeviceSdr.size(); ++i)
        ok = writeGroup(m_DeviceSdr[i].SdrData, MonitorRecord_SdrInfo, tr("Corrupt SDR data"));
    for (int i = 0; ok && i < m_RecordCfg.size(); ++i)
        ok = writeGroup(m_RecordCfg[i].RecordCfgSettings, MonitorRecord_RecordCfg, tr("Corrupt RecordCfg data"));
    for (int i = 0; ok && i < m_AssignRecord.size(); ++i)
        ok = writeGroup(m_AssignRecord[i].AssignRecordData, MonitorRecord_AssignRecord, tr("Corrupt assigment data"));
    for (int i = 0; ok && i < m_EventCfg.size(); ++i)
        ok = writeGroup(m_EventCfg[i].EventCfgettings, MonitorRecord_EventCfg, tr("Corrupt EventCfg data"));
    for (int i = 0; ok && i < m_AssignEvent.size(); ++i)
        ok = writeGroup(m_AssignEvent[i].AssignEventData, MonitorRecord_AssignEvent, tr("Corrupt assigment data"));
    QString closeError;
    // The write is closed even after a failure so m_Write is released. A close error counts only
    // when all records were written; when it brings no text of its own, the message names the
    // target.
    const uint8_t closed = Raw_Close_Write(m_Write, &closeError);
    if (ok && closed != 0) {
        ok = false;
        error = closeError.isEmpty() ? tr("Can not write file '%1'!").arg(fileName) : closeError;
    }
    // The target is replaced only after the complete file was closed without error; until then an
    // earlier file keeps its content.
    if (ok && std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(fileName).constData()) != 0) {
        ok = false;
        error = tr("Can not replace file '%1'!").arg(fileName);
    }
    // On any failure the temporary file is removed and the target is left untouched.
    if (!ok)
        QFile::remove(temporary);
    return ok ? QString() : error;
}
