/*
 * Builds a styled report about one device from three configuration files in a work folder: the
 * device's generated file, its record file and the editor's export. ReadFiles loads each file's
 * header and its records into the lists of a StructDeviceCfgFiles. Raw_Info_Device writes the
 * report into m_lstPieces, and Raw_Info_Compare adds the comparison sections. Raw_Info_Device sets
 * the start/stop, config and export enable flags as it goes. Raw_Info_Compare leaves the job and
 * event numbers an upload would add or remove in four member lists, and its listing reads them
 * back.
 */
#include "deviceinfotext.h"

#include "common_files/monitortexts.h"
#include "common_files/ondarofileformat.h"

#include <QDateTime>
#include <cstring>
#include <memory>

namespace {
// A text field of a record: up to its first zero byte, never beyond its size.
template <size_t N> QString fieldText(const char (&field)[N])
{
    // Stops at the first zero byte, or at N when the field has none, so a full field with no
    // terminator still yields all N bytes; for example {'a','b',0,'x'} gives "ab".
    size_t length = 0;
    while (length < N && field[length] != 0)
        ++length;
    return QString::fromUtf8(field, int(length));
}

// Treats the value as seconds since the Unix epoch and formats it in UTC, not local time.
QString utcText(int64_t llSeconds, const QString &clstrFormat)
{
    return QDateTime::fromSecsSinceEpoch(llSeconds, Qt::UTC).toString(clstrFormat);
}

// Linear search by SdrNr only; other fields of the entries are not compared.
bool hasSdr(const QList<StructSdrInfo> &list, uint32_t ulSdrNr)
{
    for (const StructSdrInfo &s : list)
        if (s.SdrNr == ulSdrNr)
            return true;
    return false;
}

// Formats an SDR as "hardware: serial (info)"; the listing lines and Raw_Info_Sdr use this label.
QString sdrLabel(const StructSdrInfo &s)
{
    return QStringLiteral("%1: %2 (%3)").arg(fieldText(s.SdrHw), fieldText(s.SdrSer), fieldText(s.SdrInfo));
}
} // namespace

StructDeviceCfgFiles::StructDeviceCfgFiles()
{
    // Zeroes all headers, so a header that ReadFiles never fills reads as all zero bytes.
    std::memset(Header, 0, sizeof Header);
}

StructDeviceCfgFiles CDeviceInfoText::ReadFiles(const QString &clstrFolder)
{
    StructDeviceCfgFiles files;
    // An empty folder returns the default object: zeroed headers, empty lists and no errors.
    if (clstrFolder.isEmpty())
        return files; // no work folder yet: nothing fetched
    // The order matters: index 0 is the generated file, 1 the record file and 2 the export,
    // matching Header, Error and Sdrs.
    const char *names[3] = {kGenerateFile, kRecordFile, kExportFile};
    COndaroConfig reader;
    // One heap buffer is reused for every record read from all three files.
    auto record = std::make_unique<StructMonitorRecord>();
    for (int i = 0; i < 3; ++i) {
        // Closes the file left open by the previous pass before the next Read_Open; the call after
        // the loop closes the last one.
        reader.Read_Close();
        StructMonitorFileHeader header{};
        const QString path = QStringLiteral("%1/%2").arg(clstrFolder, QLatin1String(names[i]));
        // A non-empty result means the open failed: that file's header is zeroed, its Error entry
        // stays empty and its records are skipped.
        if (!reader.Read_Open(path, &header, 0).isEmpty()) {
            std::memset(&files.Header[i], 0, sizeof files.Header[i]);
            continue;
        }
        files.Header[i] = header;
        QString &error = files.Error[i];
        // Maps the record file to list 0 and the export to list 1; the generated file (i == 0)
        // never uses this value.
        const int list = i - 1; // the lists of the record file and the export
        for (;;) {
            QString message;
            const uint8_t result = reader.Read_Record(record.get(), &message);
            // End of file and no new data both end the file normally, without an error.
            if (result == MonitorFile_EndOfFile || result == MonitorFile_NoNewData)
                break;
            if (result != MonitorFile_Ok) {
                // Read errors are joined with " and while loading " onto text already in Error[i],
                // for example text left by an unexpected record earlier in the same file.
                if (!error.isEmpty())
                    error += tr(" and while loading ");
                error += message;
                break;
            }
            const uint8_t kind = record->RecordKind;
            // The generated file may only hold SDR records, and they go to Sdrs[0]; any other kind
            // sets the error text and reading goes on.
            if (i == StructDeviceCfgFiles::Generate) {
                if (kind == MonitorRecord_SdrInfo)
                    files.Sdrs[0].append(record->SdrInfo);
                else
                    error = tr("Unexpected data in file!");
                continue;
            }
            // Record and export records are sorted by kind into their list; SDR records use the
            // file index, so the record file fills Sdrs[1] and the export Sdrs[2].
            switch (kind) {
            case MonitorRecord_RecordCfg: files.RecordCfgs[list].append(record->RecordCfg); break;
            case MonitorRecord_EventCfg: files.EventCfgs[list].append(record->EventCfg); break;
            case MonitorRecord_SdrInfo: files.Sdrs[i].append(record->SdrInfo); break;
            case MonitorRecord_AssignRecord: files.AssignRecords[list].append(record->AssignRecord); break;
            case MonitorRecord_AssignEvent: files.AssignEvents[list].append(record->AssignEvent); break;
            default: error = tr("Unexpected data in file!"); break;
            }
        }
    }
    reader.Read_Close();
    return files;
}

// Empty text adds nothing, so a caller may pass optional text without checking it first.
void CDeviceInfoText::add(StructInfoPiece::EnumKind eKind, const QString &clstrText)
{
    if (clstrText.isEmpty())
        return;
    // Plain text that follows plain text joins it, as in one buffer.
    if (eKind == StructInfoPiece::Plain && !m_lstPieces.isEmpty() && m_lstPieces.last().eKind == StructInfoPiece::Plain)
        m_lstPieces.last().clstrText += clstrText;
    else
        m_lstPieces.append({eKind, clstrText});
}

// Joins every piece's text in order and drops the styling kinds.
QString CDeviceInfoText::PlainText() const
{
    QString text;
    for (const StructInfoPiece &p : m_lstPieces)
        text += p.clstrText;
    return text;
}

void CDeviceInfoText::Raw_Info_Device(const QString &clstrAddress, const QString &clstrFolder, uint8_t ucRunState,
                                      const QString &clstrSqlDbText)
{
    // Reads the folder fresh on each call, then builds the report from the result.
    Raw_Info_Device(clstrAddress, ReadFiles(clstrFolder), ucRunState, clstrSqlDbText);
}

void CDeviceInfoText::Raw_Info_Device(const QString &clstrAddress, const StructDeviceCfgFiles &files,
                                      uint8_t ucRunState, const QString &clstrSqlDbText)
{
    using F = StructDeviceCfgFiles;
    // Each call rebuilds the report from scratch, and all three flags start enabled; later steps
    // only switch them off.
    m_lstPieces.clear();
    m_bStartStopEnabled = true;
    m_bConfigEnabled = true;
    m_bExportEnabled = true;
    const bool generate = files.Present(F::Generate);
    const bool record = files.Present(F::Record);
    const bool exported = files.Present(F::Export);

    // Device information
    heading(tr("Device information"));
    plain(QStringLiteral("\n\n"));
    plain(tr("IP address     : %1\n").arg(clstrAddress));
    // The generated file feeds the device section: header fields, then one SDR block per SDR or a
    // warning when it lists none.
    if (generate) {
        const StructMonitorFileHeader &h = files.Header[F::Generate];
        if (!files.Error[F::Generate].isEmpty()) {
            plain(tr("Loading info   : "));
            error(files.Error[F::Generate]);
            plain(QStringLiteral("\n"));
        }
        const QString name = fieldText(h.LocationName);
        // A location name containing "Edit location" counts as unset and is shown as a warning.
        if (name.contains(QLatin1String("Edit location"))) {
            plain(tr("Device location: '"));
            warning(name);
            plain(tr("' <- Device name is not set, use 'Edit device configuration'!\n"));
        } else {
            plain(tr("Device location: '%1'\n").arg(name));
        }
        plain(tr("Device serial  : '%1'\n").arg(fieldText(h.DeviceSer)));
        plain(tr("Device software: '%1'\n").arg(fieldText(h.Creator)));
        if (files.Sdrs[0].isEmpty()) {
            plain(tr("SDR info       : "));
            warning(tr("No SDR present"));
            plain(QStringLiteral("!\n"));
        } else {
            for (const StructSdrInfo &s : files.Sdrs[0])
                plain(Raw_Info_Sdr(s));
        }
    } else {
        plain(tr("Device info    : "));
        error(tr("Not present"));
        plain(tr(" (i.e. not yet downloaded, use 'Update' button in device list or above 'Force device update'.)\n"));
    }
    plain(QStringLiteral("\n"));
    // A run state of 0 disables start/stop; a missing record file below also disables it.
    if (ucRunState == 0)
        m_bStartStopEnabled = false;
    // Configuring needs the generated file; without it the config action stays off.
    if (!generate)
        m_bConfigEnabled = false;

    // Device record information
    heading(tr("Device Record information"));
    plain(QStringLiteral("\n\n"));
    // With a record file, its creator and UTC creation time are shown, then Raw_Info_Compare lists
    // the record file's contents (mode 0).
    if (record) {
        const StructMonitorFileHeader &h = files.Header[F::Record];
        if (!files.Error[F::Record].isEmpty()) {
            plain(tr("Loading info   : "));
            error(files.Error[F::Record]);
            plain(QStringLiteral("\n"));
        }
        plain(tr("Created with   : '%1', at %2 (UTC)\n")
                  .arg(fieldText(h.Creator), utcText(h.CreateTime, tr("yyyy-MM-dd hh:mm:ss"))));
        Raw_Info_Compare(files, 0);
    } else {
        m_bStartStopEnabled = false;
        // Without a record file, the hint depends on the other files: no generated file, an export
        // that was never uploaded, or no configuration at all.
        if (!generate) {
            plain(tr("Device info    : "));
            error(tr("Not present"));
            plain(tr(" (i.e. not yet downloaded, use 'Update' button in device list)\n"));
        } else if (exported) {
            plain(tr("Device record  : "));
            warning(tr("No information"));
            plain(tr(" (i.e. never uploaded, use above 'Upload device update')\n"));
        } else {
            plain(tr("Device record  : "));
            warning(tr("No information"));
            plain(tr(" (i.e. never created a configuration, use above 'Synchronise Device' and after this "
                     "'Start OndaroConfig' and create record settings.)\n"));
        }
    }
    // Exporting needs the export file; without it the export action stays off.
    if (!exported)
        m_bExportEnabled = false;
    plain(QStringLiteral("\n"));

    // Editor information
    heading(tr("Editor information"));
    plain(QStringLiteral("\n\n"));
    // Only the first matching case is shown: missing generated file, then the SQL text, then the
    // export's load error.
    if (!generate) {
        plain(tr("Export info    : "));
        error(tr("Need 'Synchronise Device'!"));
        plain(tr(" (i.e. not yet downloaded, use 'Update' button in device list)\n"));
    } else if (!clstrSqlDbText.isEmpty()) {
        plain(tr("Export info    : "));
        error(clstrSqlDbText);
        // The hint is chosen by whether the SQL text mentions "location/SDR".
        if (clstrSqlDbText.contains(tr("location/SDR")))
            plain(tr(". Use above 'Synchronise Device' and after this 'Start OndaroConfig'\n\n"));
        else
            plain(tr(". Use 'Start OndaroConfig'\n\n"));
    } else if (!files.Error[F::Export].isEmpty()) {
        plain(tr("Loading info   : "));
        error(files.Error[F::Export]);
        plain(QStringLiteral("\n\n"));
    }
    // The export is compared and listed (mode 1) whenever it is present, even after one of the
    // messages above.
    if (exported)
        Raw_Info_Compare(files, 1);
}

void CDeviceInfoText::Raw_Info_Compare(const StructDeviceCfgFiles &files, int iMode)
{
    using F = StructDeviceCfgFiles;
    // Mode 0 reads the record file and list 0; any other value reads the export and list 1.
    const int file = iMode == 0 ? F::Record : F::Export;
    const int list = iMode == 0 ? 0 : 1;
    const StructMonitorFileHeader &h = files.Header[file];
    const QList<StructSdrInfo> &sdrs = files.Sdrs[file];
    const QList<StructSdrInfo> &present = files.Sdrs[0];
    const QList<StructAssignRecord> &jobs = files.AssignRecords[list];
    const QList<StructAssignEvent> &events = files.AssignEvents[list];

    // Prints a line only when both texts are non-empty and differ; an empty field on either side
    // is never reported as a difference.
    auto differs = [this](const QString &clstrLabel, const QString &clstrOwn, const QString &clstrOther) {
        if (clstrOwn.isEmpty() || clstrOther.isEmpty() || clstrOwn == clstrOther)
            return;
        plain(clstrLabel.arg(clstrOwn));
        error(tr("Not equal with device information"));
        plain(QStringLiteral("!\n"));
    };

    // Against the device
    if (files.Present(F::Generate)) {
        const StructMonitorFileHeader &device = files.Header[F::Generate];
        differs(tr("Device location: %1 <- "), fieldText(h.LocationName), fieldText(device.LocationName));
        differs(tr("Device serial  : %1 <- "), fieldText(h.DeviceSer), fieldText(device.DeviceSer));
        // Each SDR the file expects but the device does not list is reported; it is an error when
        // jobs or events use its number and a warning otherwise.
        for (const StructSdrInfo &s : sdrs) {
            if (hasSdr(present, s.SdrNr))
                continue;
            plain(tr("Expected SDR   : %1: %2 (%3) <- ")
                      .arg(fieldText(s.SdrHw), fieldText(s.SdrSer), fieldText(s.SdrInfo)));
            // Counts the jobs and events of this file that refer to the missing SDR by SdrNr, for
            // example 2 jobs and 1 event give "SDR missing, 2 record jobs, 1 events can not
            // started".
            int recordJobs = 0, eventJobs = 0;
            for (const StructAssignRecord &j : jobs)
                recordJobs += j.SdrNr == s.SdrNr ? 1 : 0;
            for (const StructAssignEvent &e : events)
                eventJobs += e.SdrNr == s.SdrNr ? 1 : 0;
            if (recordJobs || eventJobs) {
                QString text = tr("SDR missing");
                if (recordJobs)
                    text += tr(", %1 record jobs").arg(recordJobs);
                if (eventJobs)
                    text += tr(", %1 events").arg(eventJobs);
                text += tr(" can not started");
                error(text);
            } else {
                warning(tr("SDR not present"));
            }
            plain(QStringLiteral("!\n"));
        }
        // The reverse check: SDRs present on the device that this file's configuration never
        // mentions.
        for (const StructSdrInfo &s : present) {
            if (hasSdr(sdrs, s.SdrNr))
                continue;
            plain(tr("Unused SDR     : %1: %2 (%3) <- ")
                      .arg(fieldText(s.SdrHw), fieldText(s.SdrSer), fieldText(s.SdrInfo)));
            warning(tr("No job for present SDR defined"));
            plain(QStringLiteral("!\n"));
        }
    }

    // What an upload would change, by the jobs' numbers.
    m_lstJobsRemoved.clear();
    // The four lists are cleared on every call and filled only when both files are present, so
    // they are empty otherwise.
    m_lstJobsAdded.clear();
    m_lstEventsRemoved.clear();
    m_lstEventsAdded.clear();
    const bool both = files.Present(F::Record) && files.Present(F::Export);
    if (both) {
        auto hasJob = [](const QList<StructAssignRecord> &l, uint32_t id) {
            for (const StructAssignRecord &j : l)
                if (j.AssignRecordNr == id)
                    return true;
            return false;
        };
        auto hasEvent = [](const QList<StructAssignEvent> &l, uint32_t id) {
            for (const StructAssignEvent &e : l)
                if (e.AssignEventNr == id)
                    return true;
            return false;
        };
        // Removed means a number in the record file but not in the export, and added the reverse;
        // for example record jobs {1,2} and export jobs {2,3} give removed {1} and added {3}.
        for (const StructAssignRecord &j : files.AssignRecords[0])
            if (!hasJob(files.AssignRecords[1], j.AssignRecordNr))
                m_lstJobsRemoved << j.AssignRecordNr;
        for (const StructAssignRecord &j : files.AssignRecords[1])
            if (!hasJob(files.AssignRecords[0], j.AssignRecordNr))
                m_lstJobsAdded << j.AssignRecordNr;
        for (const StructAssignEvent &e : files.AssignEvents[0])
            if (!hasEvent(files.AssignEvents[1], e.AssignEventNr))
                m_lstEventsRemoved << e.AssignEventNr;
        for (const StructAssignEvent &e : files.AssignEvents[1])
            if (!hasEvent(files.AssignEvents[0], e.AssignEventNr))
                m_lstEventsAdded << e.AssignEventNr;
    }

    // Only the export view prints the upload summary and compares its header with the record
    // file's.
    if (iMode == 1 && both) {
        const StructMonitorFileHeader &rec = files.Header[F::Record];
        differs(tr("Device location: %1 <- "), fieldText(h.LocationName), fieldText(rec.LocationName));
        differs(tr("Device serial  : %1 <- "), fieldText(h.DeviceSer), fieldText(rec.DeviceSer));
        // A zero count prints nothing; added counts are styled as success and removed counts as
        // errors.
        auto upload = [this](const QString &clstrLine, int iCount, bool bAdded) {
            if (iCount == 0)
                return;
            plain(clstrLine.arg(iCount));
            if (bAdded)
                success(tr("added"));
            else
                error(tr("removed"));
            plain(QStringLiteral(".\n"));
        };
        upload(tr("Upload info    : %1 jobs will be "), m_lstJobsAdded.size(), true);
        upload(tr("Upload info    : %1 jobs will be "), m_lstJobsRemoved.size(), false);
        upload(tr("Upload info    : %1 events will be "), m_lstEventsAdded.size(), true);
        upload(tr("Upload info    : %1 events will be "), m_lstEventsRemoved.size(), false);
    }

    // The listing: every record configuration with its jobs and their events.
    const QString dateFormat = tr("yyyy-MM-dd hh:mm:ss");
    // In mode 0 the listed jobs come from the record file, so only removed marks can match; in
    // mode 1 the jobs come from the export, so only added marks can match.
    for (const StructRecordCfg &cfg : files.RecordCfgs[list]) {
        plain(tr("\nRecord config  : '%1', %2\n").arg(fieldText(cfg.RecordCfgName), Text_RecordCfg(cfg)));
        int count = 0;
        for (const StructAssignRecord &job : jobs) {
            if (job.RecordCfgNr != cfg.RecordCfgNr)
                continue;
            // A separator line goes between jobs of the same configuration, not before the first
            // one.
            if (count++ > 0)
                plain(QStringLiteral("       ---------\n"));
            if (m_lstJobsRemoved.contains(job.AssignRecordNr)) {
                plain(tr("       Job     : Mismatch between Editor and Device: "));
                error(tr("Need to be removed!"));
                plain(QStringLiteral("\n"));
            } else if (m_lstJobsAdded.contains(job.AssignRecordNr)) {
                plain(tr("       Job     : Mismatch between Editor and Device: "));
                success(tr("Need to be added!"));
                plain(QStringLiteral("\n"));
            }
            // Prints the first SDR whose number matches the job's; a job with no matching SDR gets
            // no SDR line.
            for (const StructSdrInfo &s : sdrs) {
                if (s.SdrNr != job.SdrNr)
                    continue;
                plain(tr("       SDR     : %1").arg(sdrLabel(s)));
                if (hasSdr(present, s.SdrNr)) {
                    plain(QStringLiteral("\n"));
                } else {
                    plain(QStringLiteral(" <- "));
                    error(tr("Missing"));
                    plain(QStringLiteral("!\n"));
                }
                break;
            }
            // Run types 1, 2 and 3 are loop, once and periodic; any other value is printed as
            // unknown.
            switch (job.RunType) {
            case 1:
                plain(tr("       Run     : In loop, ("));
                // A looping job with a non-zero priority gets a warning note that jobs below that
                // priority never start.
                if (job.Priority != 0) {
                    warning(tr("Priority: %1").arg(job.Priority));
                    plain(QStringLiteral(") <- "));
                    add(StructInfoPiece::WarningNote, tr("All other jobs below this priority are never started"));
                    plain(tr("!"));
                } else {
                    plain(tr("Priority: %1)").arg(job.Priority));
                }
                break;
            case 2:
                plain(tr("       Run     : Once %1, (Priority: %2)")
                          .arg(utcText(job.StartTime, dateFormat))
                          .arg(job.Priority));
                break;
            case 3:
                plain(tr("       Run     : Periodic %1 [s], (Priority: %2)").arg(job.Period).arg(job.Priority));
                break;
            default: plain(tr("       Run     : Unknown %1").arg(job.RunType)); break;
            }
            plain(QStringLiteral("\n"));
            // The job's events are found by AssignRecordNr and their settings by EventCfgNr; an
            // event without a matching configuration is skipped silently.
            for (const StructAssignEvent &ev : events) {
                if (ev.AssignRecordNr != job.AssignRecordNr)
                    continue;
                const StructEventCfg *eventCfg = nullptr;
                for (const StructEventCfg &e : files.EventCfgs[list])
                    if (e.EventCfgNr == ev.EventCfgNr) {
                        eventCfg = &e;
                        break;
                    }
                if (!eventCfg)
                    continue;
                plain(tr("       Event   : '%1', %2").arg(fieldText(eventCfg->EventCfgName), Text_EventCfg(*eventCfg)));
                if (m_lstEventsRemoved.contains(ev.AssignEventNr)) {
                    plain(QStringLiteral(" <- ("));
                    error(tr("Need to be removed"));
                    plain(QStringLiteral(")\n"));
                } else if (m_lstEventsAdded.contains(ev.AssignEventNr)) {
                    plain(QStringLiteral(" <- ("));
                    success(tr("Need to be added"));
                    plain(QStringLiteral(")\n"));
                } else {
                    plain(QStringLiteral("\n"));
                }
            }
        }
    }

    // The device's jobs that the export no longer holds.
    if (iMode == 1) {
        // The export listing cannot show jobs that exist only on the device, so each removed job
        // is printed here with its configuration from the record file.
        for (const StructAssignRecord &job : files.AssignRecords[0]) {
            if (!m_lstJobsRemoved.contains(job.AssignRecordNr))
                continue;
            const StructRecordCfg *cfg = nullptr;
            for (const StructRecordCfg &c : files.RecordCfgs[0])
                if (c.RecordCfgNr == job.RecordCfgNr) {
                    cfg = &c;
                    break;
                }
            // A removed job whose configuration is not in the record file is left out.
            if (!cfg)
                continue;
            plain(tr("\nRecord config  : '%1', %2\n").arg(fieldText(cfg->RecordCfgName), Text_RecordCfg(*cfg)));
            plain(tr("       Job     : Mismatch between Editor and Device: "));
            error(tr("Need to be removed!"));
            plain(QStringLiteral("\n"));
            for (const StructSdrInfo &s : files.Sdrs[F::Record])
                if (s.SdrNr == job.SdrNr) {
                    plain(tr("       SDR     : %1").arg(sdrLabel(s)));
                    break;
                }
        }
    }
}

QString CDeviceInfoText::Raw_Info_Sdr(const StructSdrInfo &s)
{
    QString text = tr("SDR info       : %1\n").arg(sdrLabel(s));
    // Both limits are cast to 64 bits before being multiplied by 1000, so the product cannot
    // overflow 32 bits.
    text += tr("   Frequency   : %1 to %2\n")
                .arg(Text_Frequency(uint64_t(s.FreqLow) * 1000ull, true), Text_Frequency(uint64_t(s.FreqHigh) * 1000ull, true));
    text += tr("   Option      :");
    // The eight bit names are marked with QT_TR_NOOP for translation extraction; tr translates
    // them when they are added.
    static const char *const words[8] = {QT_TR_NOOP("dBm"),         QT_TR_NOOP("Join"),          QT_TR_NOOP("HDR"),
                                         QT_TR_NOOP("Aligned"),     QT_TR_NOOP("Alignment old"), QT_TR_NOOP("GPS aligned"),
                                         QT_TR_NOOP("Temperature"), QT_TR_NOOP("Slow FFT")};
    bool first = true;
    // The first option is preceded by a space and every later one by a comma, for example bits 0
    // and 2 give " dBm,HDR".
    auto separator = [&first] {
        const QString sep = first ? QStringLiteral(" ") : QStringLiteral(",");
        first = false;
        return sep;
    };
    for (int bit = 0; bit < 8; ++bit)
        if (s.Capabilities & (1u << bit))
            text += separator() + tr(words[bit]);
    // Bits 8 to 15 have no names and are shown together in hex; for example Capabilities 0x0105
    // ends with ", Unknown 0x100".
    if (s.Capabilities & 0xFF00u)
        text += separator() + tr(" Unknown 0x%1").arg(uint(s.Capabilities & 0xFF00u), 0, 16);
    text += QStringLiteral("\n");
    // Receiver and stream counts are shown only when either is above one; the stream bandwidth is
    // shown only for more than one stream.
    if (s.ReceiverCount > 1 || s.StreamCount > 1) {
        text += tr("   Receiver    : %1").arg(s.ReceiverCount);
        text += tr("   Streams     :  %1").arg(s.StreamCount);
        if (s.StreamCount > 1)
            text += tr("Stream BW: %1").arg(Text_Frequency(uint64_t(s.StreamBandwidth) * 100000ull, true));
    }
    // A value of -32768 in either gain limit leaves the gain line out.
    if (s.GainLow != -32768 && s.GainHigh != -32768) {
        // GainHigh must be within 1..31 before it indexes GainTable, and neither end entry may be
        // -128; otherwise the raw limits are printed without a unit.
        if (s.GainHigh >= 1 && s.GainHigh <= 31 && s.GainTable[0] != -128 && s.GainTable[s.GainHigh] != -128)
            text += tr("   Gain        : %1 - %2 dB\n").arg(int(s.GainTable[0])).arg(int(s.GainTable[s.GainHigh]));
        else
            text += tr("   Gain        : %1 - %2\n").arg(s.GainLow).arg(s.GainHigh);
    }
    return text;
}
