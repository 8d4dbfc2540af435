// Record configuration and record jobs: reading "record.velcfg" into jobs and events, binding
// them to the found receivers, choosing and starting jobs, and handling their start results.
#include "ondaroscheduler.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "codec.h"
#include "ondarofileformat.h"
#include "ondaroruneventcmd.h"
#include "ondarosaveresult.h"

namespace {
// Reads a fixed char field that need not end in a zero byte. The text stops at the first zero byte
// or after size bytes, whichever comes first, and is decoded as UTF-8.
QString cText(const char *text, size_t size)
{
    return QString::fromUtf8(text, static_cast<int>(qstrnlen(text, static_cast<uint>(size))));
}
// Only for array members, since sizeof must give the field's full byte size; on a pointer it would
// read just sizeof(char *) bytes.
#define CTEXT(field) cText(field, sizeof(field))

// Copies UTF-8 into a fixed text field of size bytes: at most size - 1 bytes, never a part of
// a character, zero padded.
void copyUtf8(char *dst, size_t size, const QByteArray &src)
{
    std::memset(dst, 0, size);
    // Room is size - 1 bytes, so the memset leaves a terminating zero. Example: size 4 and src
    // "ab" plus the two bytes C3 A9 of one character. n starts at 3, src[3] is A9, a continuation
    // byte, so n drops to 2 and only "ab" is copied.
    int n = qMin(static_cast<int>(size) - 1, src.size());
    if (n < src.size())
        while (n > 0 && (static_cast<uchar>(src.at(n)) & 0xC0) == 0x80)
            --n; // src[n] continues a character: cut before the character starts
    std::memcpy(dst, src.constData(), static_cast<size_t>(n));
}

// Stores text as UTF-16 in the job's szLastError field, cut to JobLastErrorChars - 1 code units.
// The field is zeroed first, so the units after the text stay zero and end it.
void setLastError(StructJobList &job, const QString &text)
{
    const QString cut = text.left(JobLastErrorChars - 1);
    std::memset(job.szLastError, 0, sizeof job.szLastError);
    // Copies the QString's UTF-16 units as they are, with no conversion; the byte count is the
    // unit count times sizeof(ushort).
    std::memcpy(job.szLastError, cut.utf16(), static_cast<size_t>(cut.size()) * sizeof(ushort));
}

// Tests a range of enum values, so it counts every type from EventType_Noise to
// EventType_BlockError in the enum's order as a measurement. Raw_Load_Record_Settings_Read binds
// such events to a job.
bool isMeasurementEvent(quint8 type)
{
    return type >= EventType_Noise && type <= EventType_BlockError;
}
}

// Allocates a job the caller owns; it is freed with delete once it leaves the load list or
// m_lstJobs. All fields start at zero except the three times, which start at -1. Raw_Check_Jobs
// only honours a retry time above zero. Raw_Select_Job computes a periodic grid time while
// llNextRunTime is zero or below. A last start of -1 sorts before any real start time.
StructJobList *Raw_New_Job()
{
    auto *job = new StructJobList;
    std::memset(static_cast<void *>(job), 0, sizeof *job);
    job->llRetryTime = -1;
    job->llNextRunTime = -1;
    job->llLastStartTime = -1;
    return job;
}

QString Raw_Job_Name(const StructJobList &job)
{
    return CTEXT(job.RecordCfg.RecordCfgName);
}

// ---------------------------------------------------------------------------------------------
// Record configuration

bool COndaroScheduler::Raw_Load_Record_Settings(bool generate)
{
    // The configuration is read into local lists first, so a failing read leaves m_lstJobs and
    // m_lstEvents untouched. Only a successful read outside generate mode is merged, and the merge
    // takes ownership of every entry.
    QList<StructJobList *> jobs;
    QList<StructEventList *> events;
    int keptJobs = 0, keptEvents = 0;
    // keptJobs and keptEvents serve only the read's own log summary; they are not used here.
    const bool ok = Raw_Load_Record_Settings_Read(generate, jobs, events, keptJobs, keptEvents);
    if (ok && !generate) {
        Raw_Merge_Jobs(jobs);
        Raw_Merge_Events(events);
        return true;
    }
    // Reached on failure and in generate mode, which builds nothing. Whatever was built before a
    // failure is freed here, since no merge took it.
    qDeleteAll(jobs);
    qDeleteAll(events);
    if (ok)
        return true;
    if (m_bStartUp) {
        // The failure stands in the status; the start searches the receivers, writes the
        // device configuration and ends.
        m_bGenerate = true;
        return true;
    }
    // Outside start-up the caller gets false, and the jobs and events loaded earlier stay as they
    // were.
    return false;
}

// Two kinds of error: fail records the text in the status and ends the whole read with false,
// while skip records it and leaves out only one assignment. In generate mode an unopenable or
// unreadable file, or a header without location or device number, returns true. A generate read
// never builds jobs or events, because it returns right after the records are read.
bool COndaroScheduler::Raw_Load_Record_Settings_Read(bool generate, QList<StructJobList *> &jobs,
                                                     QList<StructEventList *> &events, int &keptJobs,
                                                     int &keptEvents)
{
    auto fail = [this](const QString &text) {
        Raw_Save_Status(text, RecordAction_ErrorRecordCfg, RecordResult_Error);
        return false;
    };
    // A job or event assignment that can not run is left out with its reason; the others run.
    auto skip = [this](const QString &text) {
        Raw_Save_Status(text, RecordAction_ErrorRecordCfg, RecordResult_Error);
    };
    COndaroConfig reader;
    StructMonitorFileHeader header;
    std::memset(&header, 0, sizeof header);
    const QString openError = reader.Read_Open(m_strRecordCfg, &header, 0);
    if (!openError.isEmpty()) {
        if (generate)
            return true;
        return fail(tr("Error: can not open device configuration file: '%1': Error: '%2'").arg(m_strRecordCfg, openError));
    }
    // A zero location or device number marks the file as a basic generation file; it is refused
    // rather than run.
    if (header.LocationNr == 0 || header.DeviceNr == 0) {
        if (generate)
            return true;
        return fail(tr("Error: Device configuration file is a basic generation file!"));
    }
    // Complete the header.
    if (header.LocationName[0] == 0)
        copyUtf8(header.LocationName, sizeof header.LocationName, m_pSettings->LocationName.toUtf8());
    if (header.DeviceSer[0] == 0)
        copyUtf8(header.DeviceSer, sizeof header.DeviceSer, Raw_Read_BiosSerial().toUtf8());
    // An all-ones location number is replaced by Codec_Crc32 of the location name up to its first
    // zero byte. The name may just have been filled from the settings above, so this step must
    // come after that one.
    if (header.LocationNr == 0xFFFFFFFFu)
        header.LocationNr = Codec_Crc32(header.LocationName, qstrnlen(header.LocationName, sizeof header.LocationName));
    if (header.DeviceNr == 0xFFFFFFFFu) {
        const uint n = qstrnlen(header.DeviceSer, sizeof header.DeviceSer);
        // Without a serial, the device number becomes the bitwise complement of the location
        // number.
        header.DeviceNr = n ? Codec_Crc32(header.DeviceSer, n) : ~header.LocationNr;
    }

    QList<StructRecordCfg> recordCfgs;
    QList<StructEventCfg> eventCfgs;
    QList<StructSdrInfo> sdrs;
    QList<StructAssignRecord> assignRecords;
    QList<StructAssignEvent> assignEvents;
    // One record buffer is reused for every read. Each accepted payload is copied into its list,
    // so the next read may overwrite the buffer.
    auto record = std::make_unique<StructMonitorRecord>();
    for (;;) {
        QString error;
        const uint8_t r = reader.Read_Record(record.get(), &error);
        if (r == MonitorFile_EndOfFile)
            break;
        if (r != MonitorFile_Ok) {
            if (generate)
                return true;
            return fail(tr("Error: Can not read device configuration file (%1)!").arg(error));
        }
        // Unlike open and read errors, the failures in this switch end the read with false even in
        // generate mode.
        switch (record->RecordKind) {
        case MonitorRecord_Header:
            // Read_Open has already taken the header, so a second header in the body is refused.
            return fail(tr("Error: Unexpected data (%1) in device configuration file").arg(int(record->RecordKind)));
        case MonitorRecord_RecordCfg:
            recordCfgs.append(record->RecordCfg);
            break;
        case MonitorRecord_EventCfg:
            eventCfgs.append(record->EventCfg);
            break;
        case MonitorRecord_SdrInfo:
            if (record->SdrInfo.SdrNr == 0)
                return fail(tr("Error: Device configuration file is a basic generation file!"));
            sdrs.append(record->SdrInfo);
            break;
        // Assignments for other locations in the same file are dropped silently and do not count
        // in keptJobs or keptEvents.
        case MonitorRecord_AssignRecord:
            if (record->AssignRecord.LocationNr == header.LocationNr)
                assignRecords.append(record->AssignRecord);
            break;
        case MonitorRecord_AssignEvent:
            if (record->AssignEvent.LocationNr == header.LocationNr)
                assignEvents.append(record->AssignEvent);
            break;
        default:
            break;
        }
    }
    reader.Read_Close();
    if (generate)
        return true;
    // Counts of this location's assignments before any is left out. The log summary prints
    // "loaded/kept" when the loaded count falls short of them.
    keptJobs = assignRecords.size();
    keptEvents = assignEvents.size();

    // Jobs, one per record assignment.
    QList<quint32> skippedAssignments;
    // cfg and sdr point into recordCfgs and sdrs, which no longer change, so the pointers stay
    // valid while the job copies from them.
    for (const StructAssignRecord &a : qAsConst(assignRecords)) {
        const StructRecordCfg *cfg = nullptr;
        for (const StructRecordCfg &c : qAsConst(recordCfgs))
            if (c.RecordCfgNr == a.RecordCfgNr) {
                cfg = &c;
                break;
            }
        // An assignment naming an unknown configuration or receiver ends the whole read, while a
        // bad value in a known configuration only skips that assignment.
        if (!cfg)
            return fail(tr("Error: Device configuration assign to unknown record (%1)!").arg(a.RecordCfgNr));
        const StructSdrInfo *sdr = nullptr;
        for (const StructSdrInfo &s : qAsConst(sdrs))
            if (s.SdrNr == a.SdrNr) {
                sdr = &s;
                break;
            }
        if (!sdr)
            return fail(tr("Error: Device configuration assign to unknown SDR (%1)!").arg(a.SdrNr));
        // A measurement holds at most MonitorMaxBins levels: a job asking for more could
        // never store a single result.
        if ((cfg->RecordCfgType == RecordType_Spectrum || cfg->RecordCfgType == RecordType_Scan)
            && cfg->Spectrum.PowerValues > MonitorMaxBins) {
            skip(tr("Error: Record configuration '%1' (%2) asks for %3 points, a measurement holds at most %4!")
                     .arg(CTEXT(cfg->RecordCfgName))
                     .arg(cfg->RecordCfgNr)
                     .arg(cfg->Spectrum.PowerValues)
                     .arg(int(MonitorMaxBins)));
            // Remembered so that events attached to this assignment are skipped too, instead of
            // failing as attached to an unknown job.
            skippedAssignments << a.AssignRecordNr;
            continue;
        }
        // The grid of a periodic job divides by its period.
        if (a.RunType == 3 && a.Period <= 0) {
            skip(tr("Error: Periodic record assignment (%1) without a period!").arg(a.AssignRecordNr));
            skippedAssignments << a.AssignRecordNr;
            continue;
        }
        StructJobList *job = Raw_New_Job();
        // Ids come from a member counter that only grows, so a later load does not reuse an id of
        // an earlier one; Raw_Find_Job looks jobs up by it.
        job->ulJobId = ++m_ulJobCounter;
        job->Header = header;
        job->RecordCfg = *cfg;
        job->SdrInfo = *sdr;
        job->AssignRecord = a;
        jobs.append(job);
    }
    // Stop configurations remove the jobs of the configuration they name.
    for (const StructRecordCfg &c : qAsConst(recordCfgs)) {
        if (c.RecordCfgType != RecordType_Stop)
            continue;
        for (int i = jobs.size() - 1; i >= 0; --i)
            if (jobs.at(i)->RecordCfg.RecordCfgNr == c.Stop.StopRecordCfgNr)
                delete jobs.takeAt(i);
    }
    // Events, one per event assignment.
    QList<quint32> skippedEvents;
    // events holds the events built so far. Together with skippedEvents this catches a repeated
    // AssignEventNr whether its first occurrence was kept or left out. Every number in the final
    // list is therefore unique, so Raw_Delete_Event, which removes the first match, removes the
    // only one.
    for (const StructAssignEvent &a : qAsConst(assignEvents)) {
        for (const StructEventList *e : qAsConst(events))
            if (e->AssignEvent.AssignEventNr == a.AssignEventNr)
                return fail(tr("Error: Double event assignment (%1)!").arg(a.AssignEventNr));
        if (skippedEvents.contains(a.AssignEventNr))
            return fail(tr("Error: Double event assignment (%1)!").arg(a.AssignEventNr));
        const StructEventCfg *cfg = nullptr;
        for (const StructEventCfg &c : qAsConst(eventCfgs))
            if (c.EventCfgNr == a.EventCfgNr) {
                cfg = &c;
                break;
            }
        if (!cfg)
            return fail(tr("Error: Event assign to unknown Event configuration (%1)!").arg(a.EventCfgNr));
        const StructSdrInfo *sdr = nullptr;
        // SdrNr 0 means the event names no receiver, and AssignRecordNr 0 below means it names no
        // job. Which of the two an event needs depends on its type.
        if (a.SdrNr != 0) {
            for (const StructSdrInfo &s : qAsConst(sdrs))
                if (s.SdrNr == a.SdrNr) {
                    sdr = &s;
                    break;
                }
            if (!sdr)
                return fail(tr("Error: Event assign to unknown SDR (%1)!").arg(a.SdrNr));
        }
        // Checked before the job lookup: a skipped assignment built no job, so the lookup would
        // fail the whole read.
        if (a.AssignRecordNr != 0 && skippedAssignments.contains(a.AssignRecordNr)) {
            skip(tr("Error: Event assignment (%1) left out with its job assignment (%2)!")
                     .arg(a.AssignEventNr)
                     .arg(a.AssignRecordNr));
            skippedEvents << a.AssignEventNr;
            continue;
        }
        const StructJobList *job = nullptr;
        if (a.AssignRecordNr != 0) {
            for (const StructJobList *j : qAsConst(jobs))
                if (j->AssignRecord.AssignRecordNr == a.AssignRecordNr) {
                    job = j;
                    break;
                }
            if (!job)
                return fail(tr("Error: Event assign to unknown assigned job assignment (%1)!").arg(a.AssignRecordNr));
        }
        // An assignment the evaluator cannot evaluate is refused here, not at its first report.
        const QString refused = COndaroEvent::CheckEventAssignment(a);
        if (!refused.isEmpty()) {
            skip(refused);
            skippedEvents << a.AssignEventNr;
            continue;
        }
        // Zero-filled, so BindFlags and State start at zero. A type that takes neither branch
        // below keeps no flags, and Raw_Activate_Jobs then reports it as unsupported.
        auto *e = new StructEventList;
        std::memset(static_cast<void *>(e), 0, sizeof *e);
        e->EventCfg = *cfg;
        e->AssignEvent = a;
        const quint8 type = cfg->EventCfgType;
        // GPS loss, and temperature on sensors 5 to 7, bind to a receiver. A temperature event
        // with Sensor 3, for example, takes neither branch and stays unbound.
        if (type == EventType_GpsLost
            || (type == EventType_Temperature && cfg->Temperature.Sensor >= 5 && cfg->Temperature.Sensor <= 7)) {
            if (!sdr) {
                delete e;
                return fail(tr("Error: Event does not assign SDR (%1)!").arg(a.AssignEventNr));
            }
            e->SdrInfo = *sdr;
            e->BindFlags = EventBind_Sdr;
        } else if (isMeasurementEvent(type)) {
            if (!job) {
                delete e;
                return fail(tr("Error: Event does not assign assign record (%1)!").arg(a.AssignEventNr));
            }
            e->SdrInfo = job->SdrInfo;
            e->RecordCfg = job->RecordCfg;
            e->AssignRecord = job->AssignRecord;
            e->BindFlags = EventBind_Sdr | EventBind_Job;
        }
        events.append(e);
    }
    if (m_bLogMode) {
        // CreateTime is read as seconds since the epoch and shown in UTC.
        const QDateTime created = QDateTime::fromSecsSinceEpoch(header.CreateTime, Qt::UTC);
        const QDate d = created.date();
        const QTime t = created.time();
        qInfo("-----------------------------------------");
        qInfo("File    : '%s'", m_strRecordCfg.toUtf8().constData());
        qInfo("Created : '%4.4d-%2.2d-%2.2d %d:%2.2d:%2.2d'", d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
        qInfo("Location: '%s'", CTEXT(header.LocationName).toUtf8().constData());
        qInfo("Device  : '%s'", CTEXT(header.DeviceSer).toUtf8().constData());
        if (jobs.size() == keptJobs)
            qInfo("Successfully loaded jobs  : %u", unsigned(jobs.size()));
        else
            qInfo("Successfully loaded jobs  : %u/%u", unsigned(jobs.size()), unsigned(keptJobs));
        if (events.size() == keptEvents)
            qInfo("Successfully loaded events: %u", unsigned(events.size()));
        else
            qInfo("Successfully loaded events: %u/%u", unsigned(events.size()), unsigned(keptEvents));
        qInfo("-----------------------------------------");
    }
    return true;
}

// Takes ownership of every job in the list: each is either appended to m_lstJobs or deleted, and
// the list is emptied. Runs under m_Mutex, which guards m_lstJobs.
void COndaroScheduler::Raw_Merge_Jobs(QList<StructJobList *> &jobs)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QMutexLocker lock(&m_Mutex);
    for (StructJobList *job : qAsConst(jobs)) {
        // A once job whose start time has passed by the merge is dropped, so it never starts late.
        // With StartTime 1000, a merge at 1001 deletes it and a merge at 1000 keeps it.
        if (job->AssignRecord.RunType == 2 && job->AssignRecord.StartTime < now) {
            Raw_Job_Print(*job, tr("Too old"), 1);
            delete job;
            continue;
        }
        m_lstJobs.append(job);
        // Built on the thread that reads the configuration (the main thread), whose event
        // loop runs the evaluator's one-second timer.
        job->pEvent = new (std::nothrow) COndaroEvent(true);
        if (job->pEvent)
            Raw_Job_Print(*job, tr("Add new"), 0);
        else
            Raw_Job_Print(*job, tr("No resource"), 1);
    }
    jobs.clear();
    if (m_bLogMode && !m_lstJobs.isEmpty())
        qInfo("-----------------------------------------");
}

// Takes ownership the same way as Raw_Merge_Jobs but keeps every event. Their State stays zero
// until Raw_Activate_Jobs sets it.
void COndaroScheduler::Raw_Merge_Events(QList<StructEventList *> &events)
{
    QMutexLocker lock(&m_Mutex);
    for (StructEventList *e : qAsConst(events)) {
        m_lstEvents.append(e);
        Raw_Event_Print(*e, tr("Add new"), 0);
    }
    events.clear();
    if (m_bLogMode && !m_lstEvents.isEmpty())
        qInfo("-----------------------------------------");
}

// ---------------------------------------------------------------------------------------------
// Texts

const char *COndaroScheduler::Raw_Text_Time(qint64 t)
{
    // Both text functions write into the one buffer m_szTextBuffer and return it. The text only
    // holds until the next call to either, so callers convert it at once. Times are shown in UTC
    // with the hour unpadded.
    const QTime time = QDateTime::fromSecsSinceEpoch(t, Qt::UTC).time();
    qsnprintf(m_szTextBuffer, sizeof m_szTextBuffer, "%d:%2.2d:%2.2d", time.hour(), time.minute(), time.second());
    return m_szTextBuffer;
}

const char *COndaroScheduler::Raw_Text_DateTime(qint64 t)
{
    const QDateTime dt = QDateTime::fromSecsSinceEpoch(t, Qt::UTC);
    qsnprintf(m_szTextBuffer, sizeof m_szTextBuffer, "%4.4d-%2.2d-%2.2d %d:%2.2d:%2.2d", dt.date().year(),
              dt.date().month(), dt.date().day(), dt.time().hour(), dt.time().minute(), dt.time().second());
    return m_szTextBuffer;
}

void COndaroScheduler::Raw_Job_Print(const StructJobList &job, const QString &text, int level)
{
    // Level 1 (warning) and level 2 (critical) are printed at all times. Level 0 (info) and any
    // other level (debug) are printed only in log mode.
    if ((level == 0 || (level != 1 && level != 2)) && !m_bLogMode)
        return;
    const StructAssignRecord &a = job.AssignRecord;
    QString timing;
    switch (a.RunType) {
    case 1: timing = QStringLiteral("In loop            "); break;
    case 2: timing = QStringLiteral("Once    : %1").arg(QString::fromLatin1(Raw_Text_DateTime(a.StartTime))); break;
    case 3: timing = QString::asprintf("Periodic: % 5d [s]", int(a.Period)); break;
    default: timing = QStringLiteral("Unknown: %1").arg(int(a.RunType)); break;
    }
    // The timing part is limited to 127 characters. The type tag is added only while the timing
    // text has at most 125, and the sum is cut to 127 again.
    timing = timing.left(127);
    if (timing.size() <= 125) {
        const quint8 type = job.RecordCfg.RecordCfgType;
        QString typeText;
        // Types 0 and 1 are both shown as stop; unknown values are printed by number.
        switch (type) {
        case 2: typeText = QStringLiteral(" <Spectrum>"); break;
        case 3: typeText = QStringLiteral(" <Scan>    "); break;
        case 4: typeText = QStringLiteral(" <Carrier> "); break;
        case 5: typeText = QStringLiteral(" <TETRA>   "); break;
        case 6: typeText = QStringLiteral(" <DMR>     "); break;
        case 0:
        case 1: typeText = QStringLiteral(" <Stop>    "); break;
        default: typeText = QStringLiteral(" <Unkown %1>").arg(int(type)); break;
        }
        timing = (timing + typeText).left(127);
    }
    const QByteArray line = QStringLiteral("%1: %2:%3: %4 '%5'")
                                .arg(text, CTEXT(job.SdrInfo.SdrHw), CTEXT(job.SdrInfo.SdrSer), timing,
                                     Raw_Job_Name(job))
                                .toUtf8();
    if (level == 1)
        qWarning("%s", line.constData());
    else if (level == 2)
        qCritical("%s", line.constData());
    else if (level != 0)
        qDebug("%s", line.constData());
    else
        qInfo("%s", line.constData());
}

void COndaroScheduler::Raw_Event_Print(const StructEventList &event, const QString &text, int level)
{
    // Unlike Raw_Job_Print, only level 1 (warning) is printed outside log mode; level 0 is info
    // and any other level is debug.
    if (level != 1 && !m_bLogMode)
        return;
    QString typeText;
    const quint8 type = event.EventCfg.EventCfgType;
    switch (type) {
    case EventType_Temperature: typeText = QStringLiteral("<Temperature> "); break;
    case EventType_GpsLost: typeText = QStringLiteral("<GPS lost>    "); break;
    case EventType_Noise: typeText = QStringLiteral("<noise level> "); break;
    case EventType_Power: typeText = QStringLiteral("<Power level> "); break;
    case EventType_Snr: typeText = QStringLiteral("<SNR level>   "); break;
    case EventType_Peaks: typeText = QStringLiteral("<Detect peaks>"); break;
    case EventType_AmplitudeError: typeText = QStringLiteral("<ampli. error>"); break;
    case EventType_PhaseError: typeText = QStringLiteral("<phase error> "); break;
    case EventType_RmsError: typeText = QStringLiteral("<RMS error>   "); break;
    case EventType_BitError: typeText = QStringLiteral("<Bit error>   "); break;
    case EventType_BlockError: typeText = QStringLiteral("<Block error> "); break;
    default: typeText = QStringLiteral("<Unknown:%1>").arg(int(type)); break;
    }
    const QString name = CTEXT(event.EventCfg.EventCfgName);
    QString binding;
    // A job binding is shown by the job's configuration name, a receiver binding by type and
    // serial. An event with neither flag is shown by its own name only.
    if (event.BindFlags & EventBind_Job)
        binding = QStringLiteral("'%1' -> '%2'").arg(name, CTEXT(event.RecordCfg.RecordCfgName));
    else if (event.BindFlags & EventBind_Sdr)
        binding = QStringLiteral("'%1' -> '%2: %3'").arg(name, CTEXT(event.SdrInfo.SdrHw), CTEXT(event.SdrInfo.SdrSer));
    else
        binding = QStringLiteral("'%1' is assigned").arg(name);
    // Each type keeps its minimum duration in a different member; for the three error types it is
    // Value4. Types without one leave it at 0, and no duration is printed.
    quint32 minDuration = 0;
    switch (type) {
    case EventType_Temperature: minDuration = event.EventCfg.Temperature.MinDuration; break;
    case EventType_GpsLost: minDuration = event.EventCfg.GpsLost.MinDuration; break;
    case EventType_Noise:
    case EventType_Power: minDuration = event.EventCfg.Level.MinDuration; break;
    case EventType_Snr: minDuration = event.EventCfg.Snr.MinDuration; break;
    case EventType_Peaks: minDuration = event.EventCfg.Peaks.MinDuration; break;
    case EventType_AmplitudeError:
    case EventType_PhaseError:
    case EventType_RmsError: minDuration = event.EventCfg.Error.Value4; break;
    default: break;
    }
    const StructAssignEvent &a = event.AssignEvent;
    QString trigger;
    // Start command type 0 is printed as every time. Types 1 and 2 are printed as a minimum count
    // per period for a moving or a fixed window, with a Count of 0 shown as 1. Other types print
    // no trigger.
    if (a.StartCmdType == 0) {
        trigger = QStringLiteral(", Trigger: Every time");
        if (minDuration)
            trigger += QStringLiteral(", (%1[ms])").arg(minDuration);
    } else if (a.StartCmdType == 1) {
        trigger = QStringLiteral(", Trigger: >= %1x/%2[s]").arg(qMax<quint32>(1, a.StartCmd.Moving.Count)).arg(a.StartCmd.Moving.Period);
    } else if (a.StartCmdType == 2) {
        trigger = QStringLiteral(", Trigger: >= %1x/periodic %2[s].").arg(qMax<quint32>(1, a.StartCmd.Fixed.Count)).arg(a.StartCmd.Fixed.Period);
    }
    const QByteArray line = QStringLiteral("%1: %2").arg(text, typeText + binding + trigger).toUtf8();
    if (level == 1)
        qWarning("%s", line.constData());
    else if (level != 0)
        qDebug("%s", line.constData());
    else
        qInfo("%s", line.constData());
}

// ---------------------------------------------------------------------------------------------
// Activation after a complete search

bool COndaroScheduler::Raw_Activate_Jobs()
{
    // Runs after a complete receiver search. BeginUpdate is called on every evaluator first, so
    // each UpdateEvent below falls between it and the EndUpdate after the event loop.
    bool statusDue = false;
    for (StructJobList *job : qAsConst(m_lstJobs)) {
        if (job->pEvent)
            job->pEvent->BeginUpdate(&COndaroScheduler::CallBack_Event_Result, this);
        StructSdrDeviceList *device = Raw_Find_SdrDevice(job->SdrInfo);
        // A negative lDriverIndex means no driver holds the receiver now. A job already at NoSdr
        // is only reported; a Ready or Running job is stopped, which sets it to NoSdr; a Disabled
        // job stays as it is.
        if (device->lDriverIndex < 0) {
            if (job->ucState == JobState_NoSdr)
                Raw_Job_Print(*job, tr("No SDR"), 1);
            else if (job->ucState == JobState_Ready || job->ucState == JobState_Running)
                Raw_Stop_Record(job->ulJobId, true);
        } else if (job->ucState == JobState_NoSdr) {
            job->ucState = JobState_Ready;
            if (!m_bStartUp)
                statusDue = true;
        }
    }
    for (StructEventList *e : qAsConst(m_lstEvents)) {
        // Bound by record configuration number to the first job with that number, not by
        // assignment number. The event is active only while that job is Ready or Running, and the
        // job's evaluator gets the event either way.
        if (e->BindFlags & EventBind_Job) {
            StructJobList *bound = nullptr;
            for (StructJobList *job : qAsConst(m_lstJobs))
                if (job->RecordCfg.RecordCfgNr == e->RecordCfg.RecordCfgNr) {
                    bound = job;
                    break;
                }
            if (bound && (bound->ucState == JobState_Ready || bound->ucState == JobState_Running)) {
                e->State = 1;
                Raw_Event_Print(*e, tr("Active"), 0);
            } else {
                e->State = 0;
                Raw_Event_Print(*e, tr("No Job"), 1);
            }
            if (bound && bound->pEvent)
                bound->pEvent->UpdateEvent(*e);
        } else if (!(e->BindFlags & EventBind_Sdr)) {
            e->State = 0;
            Raw_Event_Print(*e, tr("Unsupported"), 1);
        } else if (Raw_Find_SdrDevice(e->SdrInfo)->lDriverIndex >= 0) {
            e->State = 1;
            Raw_Event_Print(*e, tr("Active"), 0);
        } else {
            e->State = 0;
            Raw_Event_Print(*e, tr("No SDR"), 1);
        }
    }
    for (StructJobList *job : qAsConst(m_lstJobs))
        if (job->pEvent)
            job->pEvent->EndUpdate();
    // Queued from the states just set, so only jobs with a receiver and active events are written.
    Raw_Queue_Configuration();
    // Starts what is due at once, on the states just set.
    Raw_Check_Jobs(QDateTime::currentSecsSinceEpoch());
    if (statusDue)
        Raw_Save_Status(QString(), RecordAction_Record, RecordResult_Ok);
    return true;
}

// Hands the current configuration to the result writer as records in a fixed order. First comes
// one header, then receiver, configuration and assignment records for jobs with a receiver. Then,
// for active events, come their event configuration, receiver, job configuration and assignment,
// and last their event assignments. Repeats are not merged: two jobs on one receiver give two
// receiver records. Without a result writer nothing is queued.
void COndaroScheduler::Raw_Queue_Configuration()
{
    if (!m_pSaveResult)
        return;
    auto record = std::make_unique<StructMonitorRecord>();
    // Each record is zeroed, then the payload is copied to where Header starts, whatever the kind.
    // The zero fill clears what an earlier, larger payload left in the reused buffer.
    auto add = [&](quint8 kind, const void *data, size_t size) {
        std::memset(static_cast<void *>(record.get()), 0, sizeof *record);
        record->RecordKind = kind;
        std::memcpy(reinterpret_cast<char *>(record.get()) + offsetof(StructMonitorRecord, Header), data, size);
        m_pSaveResult->AddResult(*record);
    };
    // The header comes from the first job with a receiver; all jobs of one load copied the same
    // file header. When no job has a receiver, no header is written.
    for (const StructJobList *job : qAsConst(m_lstJobs))
        if (job->ucState != JobState_NoSdr) {
            add(MonitorRecord_Header, &job->Header, sizeof job->Header);
            break;
        }
    for (const StructJobList *job : qAsConst(m_lstJobs))
        if (job->ucState != JobState_NoSdr)
            add(MonitorRecord_SdrInfo, &job->SdrInfo, sizeof job->SdrInfo);
    for (const StructJobList *job : qAsConst(m_lstJobs))
        if (job->ucState != JobState_NoSdr)
            add(MonitorRecord_RecordCfg, &job->RecordCfg, sizeof job->RecordCfg);
    for (const StructJobList *job : qAsConst(m_lstJobs))
        if (job->ucState != JobState_NoSdr)
            add(MonitorRecord_AssignRecord, &job->AssignRecord, sizeof job->AssignRecord);
    for (const StructEventList *e : qAsConst(m_lstEvents))
        if (e->State == 1)
            add(MonitorRecord_EventCfg, &e->EventCfg, sizeof e->EventCfg);
    for (const StructEventList *e : qAsConst(m_lstEvents))
        if (e->State == 1 && (e->BindFlags & EventBind_Sdr))
            add(MonitorRecord_SdrInfo, &e->SdrInfo, sizeof e->SdrInfo);
    for (const StructEventList *e : qAsConst(m_lstEvents))
        if (e->State == 1 && (e->BindFlags & EventBind_Job)) {
            add(MonitorRecord_RecordCfg, &e->RecordCfg, sizeof e->RecordCfg);
            add(MonitorRecord_AssignRecord, &e->AssignRecord, sizeof e->AssignRecord);
        }
    for (const StructEventList *e : qAsConst(m_lstEvents))
        if (e->State == 1)
            add(MonitorRecord_AssignEvent, &e->AssignEvent, sizeof e->AssignEvent);
}

// ---------------------------------------------------------------------------------------------
// Job check and selection

quint32 COndaroScheduler::Raw_Check_Jobs(qint64 now)
{
    // The candidate buffer holds at least 50 indexes and grows to the job count; it is kept across
    // calls and reallocated only when too small. On allocation failure nothing starts in this
    // call, and the capacity stays 0, so the next call tries again.
    const quint32 needed = qMax<quint32>(static_cast<quint32>(m_lstJobs.size()), 50);
    if (!m_pCandidates || m_ulCandidateCapacity < needed) {
        delete[] m_pCandidates;
        m_ulCandidateCapacity = 0;
        m_pCandidates = new (std::nothrow) quint32[needed];
        if (!m_pCandidates)
            return static_cast<quint32>(m_lstDrivers.size());
        m_ulCandidateCapacity = needed;
    }
    for (StructActiveSdrList *driver : qAsConst(m_lstDrivers)) {
        for (StructSdrDeviceList *device : qAsConst(driver->lstDevices)) {
            // A receiver is passed over while it runs a job, while its ucInfoPresent flag is clear
            // (Raw_Record_Failed clears it), or while a stop for it waits in the queue.
            if (device->ulJobId != 0 || !device->stDevice.ucInfoPresent || Raw_Is_Stop_Queued(device))
                continue;
            // Candidates are gathered afresh for each receiver. Count and buffer are members
            // because Raw_Select_Job reads them.
            m_ulCandidateCount = 0;
            for (int i = 0; i < m_lstJobs.size(); ++i) {
                StructJobList *job = m_lstJobs.at(i);
                if (job->ucState != JobState_Ready)
                    continue;
                // A job matches a receiver by hardware type and serial, compared as fixed fields
                // up to the size of the job's fields.
                if (strncmp(job->SdrInfo.SdrHw, device->stDevice.szTypeName, sizeof job->SdrInfo.SdrHw) != 0
                    || strncmp(job->SdrInfo.SdrSer, device->stDevice.szSerial, sizeof job->SdrInfo.SdrSer) != 0)
                    continue;
                // A retry time that has come is cleared here, so the job becomes a plain candidate
                // again. A failure at 100 sets 105: calls at 101 to 104 pass the job over, and the
                // call at 105 clears the time.
                if (job->llRetryTime > 0) {
                    if (now < job->llRetryTime)
                        continue;
                    job->llRetryTime = -1;
                }
                // The capacity is at least the job count, so every ready job fits.
                if (m_ulCandidateCount < m_ulCandidateCapacity)
                    m_pCandidates[m_ulCandidateCount++] = static_cast<quint32>(i);
            }
            const quint32 chosen = Raw_Select_Job(now);
            if (chosen)
                Raw_Start_Job(chosen);
        }
    }
    // Returns the number of drivers whether or not any job started.
    return static_cast<quint32>(m_lstDrivers.size());
}

// Rounds now up onto the grid start + k * period. With start 10 and period 30, now 100 gives (100
// + 30 - 10 - 1) % 30 = 29, so 100 + 29 - 29 = 100. Now 101 gives 120 % 30 = 0, so 101 + 29 = 130.
qint64 COndaroScheduler::Raw_Next_Grid_Time(qint64 now, qint64 start, qint64 period)
{
    // C++ remainder takes the sign of the dividend.
    return now + period - 1 - ((now + period - start - 1) % period);
}

// Returns the id of the chosen candidate, or 0 when none is due. Higher Priority wins first, then
// the earlier last start, where -1 (never started) comes first. When both share the same real last
// start second, fewer starts in that second wins. Between two never-started jobs of equal
// priority, the later candidate wins.
quint32 COndaroScheduler::Raw_Select_Job(qint64 now)
{
    quint32 chosenId = 0;
    quint8 chosenPriority = 0;
    qint64 chosenLastStart = 0;
    quint8 chosenStarts = 0;
    for (quint32 c = 0; c < m_ulCandidateCount; ++c) {
        const quint32 index = m_pCandidates[c];
        if (index >= static_cast<quint32>(m_lstJobs.size()))
            continue;
        StructJobList *job = m_lstJobs.at(static_cast<int>(index));
        const StructAssignRecord &a = job->AssignRecord;
        bool eligible = false;
        switch (a.RunType) {
        // Loop jobs are always due. Once jobs are due from StartTime on; llNextRunTime holds them
        // back only when it lies after now.
        case 1:
            eligible = true;
            break;
        case 2:
            eligible = now >= job->llNextRunTime && now >= a.StartTime;
            break;
        case 3:
            if (a.Period <= 0) {
                eligible = false; // refused at load; never divides by it
                break;
            }
            // Computed on first sight and kept until Raw_Stop_Record resets it to -1. The next
            // selection then computes the grid time at or after its own now.
            if (job->llNextRunTime <= 0)
                job->llNextRunTime = Raw_Next_Grid_Time(now, a.StartTime, a.Period);
            eligible = now >= job->llNextRunTime;
            break;
        default:
            // An unknown run type deletes the job and ends the selection with 0, so nothing starts
            // on this receiver in this call. The deletion changes m_lstJobs, so the remaining
            // candidate indexes are not used.
            Raw_Save_Status(tr("Error: Unknown job: %1!").arg(int(a.RunType)), RecordAction_Record, RecordResult_Error);
            Raw_Delete_Job(job->ulJobId, true);
            return 0;
        }
        if (!eligible)
            continue;
        bool take = false;
        if (chosenId == 0)
            take = true;
        else if (a.Priority > chosenPriority)
            take = true;
        else if (a.Priority == chosenPriority) {
            if (job->llLastStartTime < chosenLastStart)
                take = true;
            else if (job->llLastStartTime == chosenLastStart) {
                if (chosenLastStart <= 0)
                    take = true;
                else if (job->ucStartsInSecond < chosenStarts)
                    take = true;
            }
        }
        if (take) {
            chosenId = job->ulJobId;
            chosenPriority = a.Priority;
            chosenLastStart = job->llLastStartTime;
            chosenStarts = job->ucStartsInSecond;
        }
    }
    return chosenId;
}

// Looks for an FFT setting of the receiver that gives the wanted bin width t = span / points. An
// offered resolution must match t within 0.05, or be at most half of t with t a whole multiple of
// it within 0.05. Example: span 1,000,000 and 1000 points give t = 1000; resolutions 250 and 500
// give multiples 4 and 2, and the smaller, 2 at 500, is kept. An entry whose bandwidth is below
// the span is used only with VelDriverFft_Join.
bool COndaroScheduler::Raw_Choose_Fft(const StructVelDriverDeviceData5V &device, quint64 span, quint32 points,
                                      float &resolution, quint32 &multiple, quint32 *entry)
{
    const float fSpan = static_cast<float>(span);
    const float t = fSpan / static_cast<float>(points);
    const quint32 entries = qMin<quint32>(device.ulFftEntryCount, VELDRIVER_MAX_FFT_ENTRIES);
    if (entries == 0)
        return false;
    bool chosen = false;
    float chosenRes = 0, chosenQ = 0;
    quint32 chosenM = 0, chosenEntry = 0;
    for (quint32 e = 0; e < entries; ++e) {
        const StructVelDriverFftEntry &fe = device.aFftEntries[e];
        quint32 m = 0;
        float res = 0;
        // Each entry offers up to 16 resolutions; the list ends at the first value that is not
        // above zero, a NaN included.
        for (int i = 0; i < 16; ++i) {
            const float r = fe.afResolution[i];
            if (!(r > 0))
                break;
            // A match ends the search of this entry with multiple 1, the smallest possible.
            if (t - 0.05f < r && r < t + 0.05f) {
                m = 1;
                res = r;
                break;
            }
            if (2 * r <= t) {
                const float ratio = t / r;
                if (!(ratio < 4294967295.0f))
                    continue;
                // The nearest whole multiple: a span whose point count was rounded up gives a
                // ratio just below a whole number (2.9996 is 3, not 2 with a rest of 0.9996).
                const quint32 u = static_cast<quint32>(ratio + 0.5f);
                if (std::fabs(ratio - static_cast<float>(u)) <= 0.05f && (m == 0 || u < m)) {
                    m = u;
                    res = r;
                }
            }
        }
        if (m == 0)
            continue;
        const float q = fSpan / fe.fBandwidth;
        if (!(q <= 1) && !(fe.usOptions & VelDriverFft_Join))
            continue;
        // Among usable entries the smallest multiple wins, and on equal multiples the later entry
        // replaces the earlier. A chosen q of 0, from a zero span, lets any later entry replace
        // it.
        if (!chosen || chosenQ == 0 || m <= chosenM) {
            chosen = true;
            chosenRes = res;
            chosenM = m;
            chosenQ = q;
            chosenEntry = e;
        }
    }
    if (!chosen)
        return false;
    resolution = chosenRes;
    multiple = chosenM;
    if (entry)
        *entry = chosenEntry;
    return true;
}

// Fills the spectrum part of cfg; the caller has already filled the device part. Returns false for
// other record types, for zero points (a divisor in Raw_Choose_Fft) or when no FFT setting fits.
// options and entryIndex receive the chosen entry's options and index.
bool COndaroScheduler::Raw_Build_RecordCfg_Fft(const StructSdrDeviceList &device, const StructJobList &job,
                                               StructVelDriverRecordCfg &cfg, quint16 *options, quint32 *entryIndex)
{
    const StructRecordCfg &rc = job.RecordCfg;
    if (rc.RecordCfgType != RecordType_Spectrum)
        return false;
    const StructRecordCfgSpectrum &s = rc.Spectrum;
    if (s.PowerValues == 0)
        return false;
    float resolution = 0;
    quint32 multiple = 0, entry = 0;
    if (!Raw_Choose_Fft(device.stDevice, s.StopFreq - s.StartFreq, s.PowerValues, resolution, multiple, &entry))
        return false;
    if (options)
        *options = device.stDevice.aFftEntries[entry].usOptions;
    if (entryIndex)
        *entryIndex = entry;
    cfg.ulRecordKind = VelDriverRecord_Spectrum;
    cfg.llStartHz = static_cast<qint64>(s.StartFreq);
    cfg.fResolution = resolution;
    cfg.ulMultiple = multiple;
    cfg.ulBins = s.PowerValues;
    // A zero job time is raised to 1 ms.
    cfg.ulDurationMs = qMax<quint32>(s.FullJobTime, 1);
    cfg.ulCfgReserved5 = 0;
    // Bit 0x8 selects the HDR trace whatever else is set. Otherwise exactly one of 0x1, 0x2 and
    // 0x4 picks minimum, maximum or average, and no bit or several bits give all traces. For
    // example, 0x3 gives all and 0x9 gives HDR.
    if (s.TraceSelect & 0x8) {
        cfg.ulTraceMode = VelDriverTrace_Hdr;
    } else {
        switch (s.TraceSelect & 0x7) {
        case 0x1: cfg.ulTraceMode = VelDriverTrace_Minimum; break;
        case 0x2: cfg.ulTraceMode = VelDriverTrace_Maximum; break;
        case 0x4: cfg.ulTraceMode = VelDriverTrace_Average; break;
        default: cfg.ulTraceMode = VelDriverTrace_All; break;
        }
    }
    cfg.ulStepTimeMs = s.CollectTime;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Start, start result, stop, delete

void COndaroScheduler::Raw_Start_Job(quint32 jobId)
{
    // The per-second start count is updated before anything can fail, so every attempt counts in
    // Raw_Select_Job's tie-break; the count stops at 255.
    const int index = Raw_Find_Job(jobId);
    if (index < 0)
        return;
    StructJobList *job = m_lstJobs.at(index);
    StructSdrDeviceList *device = Raw_Find_SdrDevice(job->SdrInfo);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (now == job->llLastStartTime) {
        if (job->ucStartsInSecond < 255)
            ++job->ucStartsInSecond;
    } else {
        job->llLastStartTime = now;
        job->ucStartsInSecond = 1;
    }
    if (device->lDriverIndex < 0)
        return;
    // The driver configuration is built in the device entry, not on the stack, and stays there
    // while the record runs; Raw_Stop_Record zeroes it.
    StructVelDriverRecordCfg &cfg = device->stRecordCfg;
    std::memset(&cfg, 0, sizeof cfg);
    cfg.ulStructVersion = 1;
    cfg.ulDeviceId = device->stDevice.ulDeviceId;
    cfg.usCfgReserved1 = 0;
    // At most size - 1 bytes are copied and the last byte is set to zero, so the name ends even
    // when the source field does not.
    std::memcpy(cfg.szDeviceName, device->stDevice.szDeviceName,
                qMin(sizeof cfg.szDeviceName - 1, sizeof device->stDevice.szDeviceName));
    cfg.szDeviceName[sizeof cfg.szDeviceName - 1] = 0;
    cfg.pUser = this;
    cfg.ullJobIndex = job->ulJobId;
    cfg.fnRecordData = &COndaroScheduler::CallBack_Record_Data;
    cfg.fnRecordStatus = &COndaroScheduler::CallBack_Record_Status;
    cfg.ulJobValue1 = job->AssignRecord.SdrReceiver;
    cfg.ulJobValue2 = job->AssignRecord.SdrStream;
    cfg.ucEcho1 = 1;
    cfg.usGainIndex = static_cast<quint16>(job->AssignRecord.SdrGain);

    const quint8 type = job->RecordCfg.RecordCfgType;
    // A stop type or type 0 returns without a start and without a change of state.
    if (type == 0 || type == RecordType_Stop)
        return;
    QString text;
    quint16 options = 0;
    quint32 entry = 0;
    if (type == RecordType_Spectrum) {
        const bool built = Raw_Build_RecordCfg_Fft(*device, *job, cfg, &options, &entry);
        if (built && cfg.ulTraceMode == VelDriverTrace_Hdr && !(options & VelDriverFft_Hdr)) {
            // The receiver delivers no HDR trace: such a record would never deliver a block
            // nor end, and would hold the receiver for good.
            text = tr("Error: '%1:%2': The HDR trace of '%3' gives no data on this receiver!")
                       .arg(CTEXT(device->stDevice.szTypeName), CTEXT(device->stDevice.szSerial), Raw_Job_Name(*job));
            std::memset(&cfg, 0, sizeof cfg);
            Raw_Save_Status(text, RecordAction_Record, RecordResult_Error);
            Raw_Job_Print(*job, tr("HDR trace not delivered"), 2);
        } else if (built) {
            // State and device->ulJobId are set before the driver call. Raw_Start_Result acts only
            // on a Running job, and Raw_Record_Failed stops the record through device->ulJobId.
            job->ucState = JobState_Running;
            job->llLastLifeMs = Raw_Steady_Ms();
            // The limit comes from the chosen FFT entry and the finished configuration; see
            // Raw_Silence_Limit_Ms.
            job->llSilenceLimitMs = Raw_Silence_Limit_Ms(device->stDevice.aFftEntries[entry], cfg);
            device->ulJobId = job->ulJobId;
            StructActiveSdrList *driver = m_lstDrivers.at(device->lDriverIndex);
            const qint32 rc = driver->fnStartRecord(&cfg, &device->ulRecordHandle);
            // The start may take the driver a while (opening the receiver); the silence is
            // counted from when it returned.
            job->llLastLifeMs = Raw_Steady_Ms();
            Raw_Start_Result(job, device, rc);
            return;
        } else {
            text = QString::asprintf("Error: '%s:%s': Can not create SDR driver record configuration '%s'!",
                                     CTEXT(device->stDevice.szTypeName).toUtf8().constData(),
                                     CTEXT(device->stDevice.szSerial).toUtf8().constData(),
                                     Raw_Job_Name(*job).toUtf8().constData());
            Raw_Save_Status(text, RecordAction_Record, RecordResult_Error);
            Raw_Job_Print(*job, tr("Generate internal record job failed"), 2);
        }
    } else {
        text = tr("Error: Unsupported job: %1!").arg(Raw_Job_Name(*job));
        Raw_Job_Print(*job, tr("Unsupported record type"), 2);
        Raw_Save_Status(text, RecordAction_Record, RecordResult_Error);
    }
    // Each path reaching here refused the job: the text is kept in the job, and it becomes
    // Disabled, a state Raw_Stop_Record keeps. A status write with no text follows outside
    // start-up.
    setLastError(*job, text);
    job->ucState = JobState_Disabled;
    if (!m_bStartUp)
        Raw_Save_Status(QString(), RecordAction_Record, RecordResult_Ok);
}

// Handles the driver's answer to a start. It does nothing unless the job is still Running, so a
// job already stopped or failed is left alone. Code 0 clears the failure count and the retry time.
// Any other code goes to Raw_Record_Failed with no silence.
void COndaroScheduler::Raw_Start_Result(StructJobList *job, StructSdrDeviceList *device, qint32 code)
{
    if (!job || job->ucState != JobState_Running)
        return;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (code == 0) {
        job->ucFailCount = 0;
        job->llRetryTime = -1;
        Raw_Job_Print(*job, tr("Start %1").arg(QString::fromLatin1(Raw_Text_Time(now))), 0);
        return;
    }
    Raw_Record_Failed(job, device, code, 0);
}

// Stops the record and decides what follows. UnknownDriverHandle means the receiver is gone: the
// job waits at NoSdr and a new search starts. Other codes count as failed starts, except
// DriverResult_RecordRunning, which retries without counting. A silentS above zero marks a silence
// stop and changes the texts.
void COndaroScheduler::Raw_Record_Failed(StructJobList *job, StructSdrDeviceList *device, qint32 code, qint64 silentS)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Stops through device->ulJobId, the job the receiver runs. Raw_Stop_Record leaves the job
    // Ready or NoSdr, and the branches below may override that.
    Raw_Stop_Record(device->ulJobId, false);
    bool writeCfg = false;
    // A silent record is told as what it is: no data from the receiver for so long.
    const QString silence = silentS > 0 ? tr("No data from the receiver for %1 s").arg(silentS) : QString();
    if (!silence.isEmpty())
        Raw_Job_Print(*job, silence, 1);
    if (code == DriverResult_UnknownDriverHandle) {
        job->ucState = JobState_NoSdr;
        // With the flag clear, Raw_Check_Jobs passes this receiver over until the flag is set
        // again.
        device->stDevice.ucInfoPresent = 0;
        job->ucFailCount = 0;
        // The new search may report the receiver at once again (attached, but its start fails):
        // the job then waits the same pause as after any failed start. Without it the recorder
        // would search, start and lose the receiver many times a second, rewriting the device
        // configuration and the status each time.
        job->llRetryTime = now + 5;
        Raw_Job_Print(*job, tr("Missing SDR"), 2);
        Raw_Search_SdrDriver();
        writeCfg = !m_bStartUp;
    } else {
        // Example: five counted failures leave ucFailCount at 5 and set a retry 5 s later. The
        // sixth makes it 6 and disables the job. A RecordRunning answer leaves the count as it is.
        if (code != DriverResult_RecordRunning && job->ucFailCount < 255)
            ++job->ucFailCount;
        if (job->ucFailCount < 6) {
            if (silence.isEmpty())
                Raw_Job_Print(*job, tr("Start error"), 1);
            job->llRetryTime = now + 5;
        } else {
            job->ucState = JobState_Disabled;
            Raw_Job_Print(*job, tr("Five times failed to start, disabling job permanently"), 2);
            // Raw_Event_Search_WriteCfg runs only on these two changes, and never during start-up.
            writeCfg = !m_bStartUp;
        }
    }
    if (silence.isEmpty())
        Raw_Save_Status(tr("Error: '%1:%2': Can not start record '%3' (Return: %4)!")
                            .arg(CTEXT(device->stDevice.szTypeName), CTEXT(device->stDevice.szSerial), Raw_Job_Name(*job))
                            .arg(code),
                        RecordAction_Record, RecordResult_Error);
    else
        Raw_Save_Status(tr("Error: '%1:%2': %3, record '%4' stopped!")
                            .arg(CTEXT(device->stDevice.szTypeName), CTEXT(device->stDevice.szSerial), silence,
                                 Raw_Job_Name(*job)),
                        RecordAction_Record, RecordResult_Error);
    if (writeCfg)
        Raw_Event_Search_WriteCfg();
}

qint64 COndaroScheduler::Raw_Steady_Ms()
{
    // Milliseconds from the steady clock, which does not jump with the wall clock; only
    // differences between two values have meaning.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double COndaroScheduler::Raw_Sweep_Estimate_Ms(const StructVelDriverFftEntry &entry, const StructVelDriverRecordCfg &cfg)
{
    // A sweep samples every tuning step for the collection time, one block of samples per step
    // in turn, with a retune before every block when there are several steps (only the first
    // when there is one). The steps are counted as the receiver counts them: whole bins of the
    // resolution per step. Reckoned on the long side throughout:
    // - a block is sized as a whole part of a second (1000 / (1000 / iteration time) ms: 333 ms
    //   for 255 ms), raised to whole FFT frames of 1 / resolution s each and to whole USB packets
    //   of 256 samples (the receiver reads nothing shorter); the sample rate is at least the
    //   bandwidth, so a packet takes at most 256 / bandwidth s;
    // - a block holds at most 10,000 FFT frames (what the receiver averages into one spectrum):
    //   a longer one is cut there, and the receiver then counts the time of the shorter block.
    //   A frame is the FFT size over the sample rate, the FFT size being the rate over the
    //   resolution rounded to a whole number (a power of two of at least 64): within half a
    //   frame of 64 or more, so within 1/127 of 1 / resolution;
    // - blocks per step: the collection time in the receiver's iteration times, rounded up (the
    //   receiver takes blocks until their time, to the nearest ms, reaches it; a block may be a
    //   fraction of a sample short of the iteration time, which over very many blocks makes one
    //   more, well within the 50 ms below and the packet or frame above of each);
    // - a retune drops whole blocks for the switch time (the published switch time is that
    //   count of iteration times: at most the count below; with blocks cut short, the switch
    //   time to the nearest block); a slow scan drops nothing but is allowed its switch time
    //   for the retune;
    // - every block 50 ms more, as a loaded PC is slow.
    const double resolution = cfg.fResolution > 0 ? double(cfg.fResolution) : 1.0;
    const double span = double(cfg.ulBins) * double(qMax<quint32>(cfg.ulMultiple, 1)) * resolution;
    const double bandwidth = entry.fBandwidth > 0 ? double(entry.fBandwidth) : span;
    // A step is the smaller of span and bandwidth, rounded down to whole bins and at least one
    // bin. In the example, min(1,000,000, 2,000,000) / 1000 = 1000 bins, so one step of 1 MHz.
    const double stepHz = qMax(std::floor(qMin(span, bandwidth) / resolution), 1.0) * resolution;
    const double steps = qMax(1.0, std::ceil(span / stepHz));
    // A zero iteration time is taken as 100 ms. The integer 1000 / iteration below is the number
    // of whole blocks per second.
    const quint32 iteration = entry.ucIterationTime ? entry.ucIterationTime : 100;
    const double packetMs = 1000.0 * 256.0 / bandwidth;
    constexpr double MostFrames = 10000;
    const double framesMs = MostFrames * 1000.0 / resolution;
    const double blockMs = qMin(1000.0 / double(1000 / iteration) + qMax(1000.0 / resolution, packetMs),
                                framesMs * 128.0 / 127.0);
    const double iterationMs = qMax(1.0, qMin(double(iteration), std::floor(framesMs * 126.0 / 127.0)));
    const double blocks = qMax(1.0, std::ceil(double(cfg.ulStepTimeMs) / iterationMs));
    // ucSwitchTime counts steps of 10 ms here. For switch time 5 with 100 ms iterations, (50 + 9)
    // / 100 is 0 in integers and floor(50 / 100 + 0.5) is 1, so 1 block settles.
    const double settleBlocks = qMax(double((10u * entry.ucSwitchTime + 9) / iteration),
                                     std::floor(10.0 * entry.ucSwitchTime / iterationMs + 0.5));
    const double retuneMs = (entry.usOptions & VelDriverFft_SlowScan) ? 10.0 * entry.ucSwitchTime
                                                                      : settleBlocks * blockMs;
    // With one step only the first block is retuned; with several, every block is.
    const double retunes = steps > 1 ? steps * blocks : 1.0;
    return steps * blocks * (blockMs + 50) + retunes * retuneMs;
}

qint64 COndaroScheduler::Raw_Silence_Limit_Ms(const StructVelDriverFftEntry &entry, const StructVelDriverRecordCfg &cfg)
{
    // A spectrum record delivers a block at the end of every sweep, however long its job runs,
    // so its silence is measured in sweeps, not in job time. Twice the sweep: a sweep that lost
    // a block is run once more before it delivers; 30 s more for the start of the receiver
    // and a loaded PC.
    const double limit = 2 * Raw_Sweep_Estimate_Ms(entry, cfg) + 30000;
    // Held far beyond any sweep a configuration can ask for, only to stay a number.
    constexpr double Most = 4.0e18;
    // The 856 ms sweep of the example gives 2 * 856 + 30000 = 31,712 ms.
    return qint64(qMin(limit, Most));
}

void COndaroScheduler::Raw_Check_Silent_Records(qint64 nowMs)
{
    // A running job with a positive limit counts as silent when more than llSilenceLimitMs passed
    // since llLastLifeMs. It is handled only while its receiver still runs this very job.
    for (int i = 0; i < m_lstJobs.size(); ++i) {
        StructJobList *job = m_lstJobs.at(i);
        if (job->ucState != JobState_Running || job->llSilenceLimitMs <= 0
            || nowMs - job->llLastLifeMs <= job->llSilenceLimitMs)
            continue;
        StructSdrDeviceList *device = Raw_Find_SdrDevice(job->SdrInfo);
        if (device->lDriverIndex < 0 || device->ulJobId != job->ulJobId)
            continue;
        // The driver neither delivers nor reports: the record is stopped and started again
        // like one the driver reports as interrupted, so the receiver is never lost silently;
        // what is reported is the silence.
        Raw_Record_Failed(job, device, DriverResult_RecordFailed, qMax<qint64>((nowMs - job->llLastLifeMs) / 1000, 1));
    }
}

// Returns the job's index, or -1 for an unknown id. Without a driver for the receiver the job
// becomes NoSdr; otherwise it becomes Ready. The timing fields are reset in every case.
int COndaroScheduler::Raw_Stop_Record(quint32 jobId, bool report)
{
    const int index = Raw_Find_Job(jobId);
    if (index < 0)
        return -1;
    StructJobList *job = m_lstJobs.at(index);
    if (job->pEvent)
        job->pEvent->ClearAggregation();
    StructSdrDeviceList *device = Raw_Find_SdrDevice(job->SdrInfo);
    bool statusDue = false;
    quint8 newState;
    if (device->lDriverIndex < 0) {
        newState = JobState_NoSdr;
        if (job->ucState != JobState_NoSdr) {
            if (report)
                Raw_Job_Print(*job, tr("SDR lost"), 1);
            if (!m_bStartUp)
                statusDue = true;
        }
    } else {
        newState = JobState_Ready;
        // Only the job the receiver runs has a record to stop; for any other job only the state
        // and times change.
        if (device->ulJobId == job->ulJobId) {
            // A driver's stop may wait for its receiver thread, whose callbacks need the
            // scheduler mutex: the call is queued and made once the mutex is released.
            if (device->lDriverIndex < m_lstDrivers.size()) {
                Raw_Queue_StopRecord(m_lstDrivers.at(device->lDriverIndex), *device, *job, report);
            } else {
                Raw_Save_Status(tr("Error: '%1:%2': Can not stop record '%3' (Index: %4/%5)!")
                                    .arg(CTEXT(device->stDevice.szTypeName), CTEXT(device->stDevice.szSerial),
                                         Raw_Job_Name(*job))
                                    .arg(device->lDriverIndex)
                                    .arg(m_lstDrivers.size()),
                                RecordAction_Record, RecordResult_Error);
            }
            if (report)
                Raw_Job_Print(*job, tr("Stop"), 0);
            // Cleared at once, though the driver's stop runs later. Raw_Check_Jobs also passes
            // over a receiver with a queued stop, so no new start precedes that stop.
            device->ulJobId = 0;
            device->ulRecordHandle = 0;
            std::memset(&device->stRecordCfg, 0, sizeof device->stRecordCfg);
        }
    }
    if (job->ucState != JobState_Disabled) // a disabled job stays disabled
        job->ucState = newState;
    // -1 makes a periodic job compute its grid time anew. With llLastStartTime at -1, the job also
    // comes first among equal priorities in Raw_Select_Job.
    job->llNextRunTime = -1;
    job->llLastStartTime = -1;
    job->ucStartsInSecond = 0;
    if (statusDue)
        Raw_Save_Status(QString(), RecordAction_Record, RecordResult_Ok);
    return index;
}

int COndaroScheduler::Raw_Find_Job(quint32 jobId) const
{
    for (int i = 0; i < m_lstJobs.size(); ++i)
        if (m_lstJobs.at(i)->ulJobId == jobId)
            return i;
    return -1;
}

// Removes a job for good and returns false for an unknown id. The evaluator is detached before the
// record stops, so Raw_Stop_Record finds pEvent null and does not touch it.
bool COndaroScheduler::Raw_Delete_Job(quint32 jobId, bool report)
{
    const int index = Raw_Find_Job(jobId);
    if (index < 0)
        return false;
    StructJobList *job = m_lstJobs.at(index);
    if (COndaroEvent *ev = job->pEvent) {
        job->pEvent = nullptr;
        // No report after this returns: a report in progress holds the evaluator's lock.
        ev->SetReportCallback(nullptr, nullptr);
        ev->ClearAggregation();
        // The evaluator and its timer belong to the thread that built them.
        if (ev->thread() == QThread::currentThread())
            delete ev;
        else
            ev->deleteLater();
    }
    Raw_Stop_Record(jobId, false);
    // Printed before removal, while the job is still valid.
    if (report)
        Raw_Job_Print(*job, tr("Delete"), 0);
    // removeAt only drops the pointer; the job itself is freed on the next line.
    m_lstJobs.removeAt(index);
    delete job;
    return true;
}

// Removes and frees the first event with this assignment number; the load refuses repeated
// numbers, so at most one matches. Returns false when none does.
bool COndaroScheduler::Raw_Delete_Event(quint32 assignId, bool report)
{
    for (int i = 0; i < m_lstEvents.size(); ++i)
        if (m_lstEvents.at(i)->AssignEvent.AssignEventNr == assignId) {
            if (report)
                Raw_Event_Print(*m_lstEvents.at(i), tr("Delete"), 0);
            delete m_lstEvents.takeAt(i);
            return true;
        }
    return false;
}

void COndaroScheduler::Raw_Hand_Over_Results()
{
    // Moves finished results from each job's slots to the result writer. The per-job flag is
    // cleared before its slots are read. Every slot with a nonzero RecordKind is emptied by
    // setting RecordKind back to 0. Without a writer the slots are emptied all the same, and their
    // results are dropped.
    for (StructJobList *job : qAsConst(m_lstJobs)) {
        if (!job->ucResultsReady)
            continue;
        job->ucResultsReady = 0;
        for (StructMonitorRecord &slot : job->aResults) {
            if (slot.RecordKind == 0)
                continue;
            if (m_pSaveResult)
                m_pSaveResult->AddResult(slot);
            slot.RecordKind = 0;
        }
    }
}
