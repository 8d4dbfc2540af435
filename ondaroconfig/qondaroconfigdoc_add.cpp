// Adding record and event configurations and the jobs that assign them: duplicate checks, the
// new id and one transaction per item.
#include "codec.h"
#include "qondaroconfigdoc.h"
#include "sqladdconfig.h"
#include "sqldriver.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <cstring>
#include <memory>

namespace {
// Stops at the first zero byte or after room bytes, so a fixed-size field filled to the last byte
// without a terminator is read only within its size.
QString utf8Field(const char *text, size_t room) { return QString::fromUtf8(text, int(strnlen(text, room))); }

// Decodes a stored record; null unless it decodes to the kind asked for.
std::unique_ptr<StructMonitorRecord> decodeAs(const QByteArray &blob, uint8_t kind)
{
    // The record is zeroed before decoding, so any field the codec leaves unwritten reads as 0.
    auto rec = std::make_unique<StructMonitorRecord>();
    std::memset(static_cast<void *>(rec.get()), 0, sizeof(StructMonitorRecord));
    const uint32_t n = Codec_Decode_Record(*rec, reinterpret_cast<const uint8_t *>(blob.constData()),
                                           uint32_t(blob.size()));
    // A result below 1 or above 0xFFFFFF counts as a failed decode, as does a record of another
    // kind, so such rows are skipped by the duplicate checks rather than compared.
    if (n < 1 || n > 0xFFFFFF || rec->RecordKind != kind)
        return nullptr;
    return rec;
}

// Compares the four 64-bit spare words byte for byte.
bool sameSpare(const uint64_t *a, const uint64_t *b) { return std::memcmp(a, b, 4 * sizeof(uint64_t)) == 0; }

bool sameEventParameters(const StructEventCfg &a, const StructEventCfg &b)
{
    // The caller has already matched the types. Noise and Power share the Level parameters, and
    // any other type returns false, so it never counts as a duplicate.
    switch (a.EventCfgType) {
    case EventType_Noise:
    case EventType_Power:
        return a.Level.StartFreq == b.Level.StartFreq && a.Level.StopFreq == b.Level.StopFreq
               && a.Level.LowerLimit == b.Level.LowerLimit && a.Level.UpperLimit == b.Level.UpperLimit
               && a.Level.MinDuration == b.Level.MinDuration && sameSpare(a.Level.Spare, b.Level.Spare);
    case EventType_Peaks:
        return a.Peaks.StartFreq == b.Peaks.StartFreq && a.Peaks.StopFreq == b.Peaks.StopFreq
               && a.Peaks.PeakLevel == b.Peaks.PeakLevel && a.Peaks.PeakBandwidth == b.Peaks.PeakBandwidth
               && a.Peaks.MinDuration == b.Peaks.MinDuration && sameSpare(a.Peaks.Spare, b.Peaks.Spare);
    case EventType_Snr:
        return a.Snr.StartFreq == b.Snr.StartFreq && a.Snr.StopFreq == b.Snr.StopFreq
               && a.Snr.ChannelFreq == b.Snr.ChannelFreq && a.Snr.ChannelBw == b.Snr.ChannelBw
               && a.Snr.LowerLimit == b.Snr.LowerLimit && a.Snr.UpperLimit == b.Snr.UpperLimit
               && a.Snr.LeftMargin == b.Snr.LeftMargin && a.Snr.RightMargin == b.Snr.RightMargin
               && a.Snr.MinDuration == b.Snr.MinDuration && sameSpare(a.Snr.Spare, b.Snr.Spare);
    default: return false;
    }
}

// The start of the fixed periods modulo the period (non-negative).
int64_t periodPhase(int64_t reference, uint32_t period)
{
    // Needs period > 0, which AddAssignEvent checks before calling this. Example with period 60:
    // reference -10 gives (-10 + 60) % 60 = 50, and reference 110 also gives 50, so both starts
    // fall on the same phase.
    const int64_t p = int64_t(period);
    return ((reference % p) + p) % p;
}
}

// Seconds since 1970 in UTC; the method is virtual, so a subclass can supply its own time.
int64_t QOndaroConfigDoc::Raw_Now() const { return QDateTime::currentSecsSinceEpoch(); }

void QOndaroConfigDoc::Raw_Rollback()
{
    // Does nothing without an open transaction; the flag is cleared before the rollback, so a
    // following BeginTransaction starts a new one.
    if (!m_bTransaction || !m_pSqlDriver)
        return;
    m_bTransaction = false;
    QMutexLocker lock(&m_Mutex);
    m_pSqlDriver->rollback();
}

// Gives the record a new id read from the table inside the transaction and stores it. The
// largest id present plus one, never 0 or 0xFFFFFFFF, passing over ids in use; the add counts
// only when the row is in the table afterwards and the commit went through.
QString QOndaroConfigDoc::Raw_StoreNew(StructMonitorRecord *record, const char *table, const char *keyColumn,
                                       uint32_t *id)
{
    StructConfigImportState state;
    // A zeroed import state, so AddData sees no header or status bits from any earlier import.
    std::memset(static_cast<void *>(&state), 0, sizeof state);
    if (!BeginTransaction())
        return m_clstrLastError;

    QSet<uint32_t> used;
    uint32_t largest = 0;
    bool readOk = false;
    {
        // The ids are read from the table inside the transaction rather than from the in-memory
        // list, which may be older than the database.
        QMutexLocker lock(&m_Mutex);
        QSqlQuery q(*m_pSqlDriver);
        if (q.exec(QStringLiteral("SELECT %1 FROM %2").arg(QLatin1String(keyColumn), QLatin1String(table)))) {
            readOk = true;
            while (q.next()) {
                const uint32_t v = uint32_t(q.value(0).toULongLong());
                used.insert(v);
                largest = std::max(largest, v);
            }
        } else {
            m_clstrLastError = tr("Can not add data to SQL-DB: %1").arg(q.lastError().text());
        }
    }
    if (!readOk) {
        Raw_Rollback();
        return m_clstrLastError;
    }
    // Starts after the largest id and wraps from 0xFFFFFFFF back to 1, skipping ids in use.
    // Examples: an empty table gives 1; ids {1, 2, 5} give 6; a largest id of 0xFFFFFFFE with 1 in
    // use gives 2. The bound on tries covers every candidate once.
    uint32_t next = largest;
    bool found = false;
    for (uint64_t tries = 0; tries < 0xFFFFFFFFull && !found; ++tries) {
        next = next + 1;
        if (next == 0 || next == 0xFFFFFFFFu)
            next = 1;
        found = !used.contains(next);
    }
    if (!found) {
        Raw_Rollback();
        return tr("No free id left in %1!").arg(QLatin1String(table));
    }
    *id = next;
    // The id goes into the number field of the record's own kind; records of other kinds are left
    // as they are.
    switch (record->RecordKind) {
    case MonitorRecord_RecordCfg: record->RecordCfg.RecordCfgNr = next; break;
    case MonitorRecord_EventCfg: record->EventCfg.EventCfgNr = next; break;
    case MonitorRecord_AssignRecord: record->AssignRecord.AssignRecordNr = next; break;
    case MonitorRecord_AssignEvent: record->AssignEvent.AssignEventNr = next; break;
    default: break;
    }
    // The id is free in the table: a key list that still holds it (a row deleted by another
    // program) must not make the adder skip the row.
    m_pSqlAdd->Forget_Id(record->RecordKind, next);
    if (!AddData(record, &state)) {
        const QString error = m_clstrLastError;
        Raw_Rollback();
        return error;
    }
    // The row must be in the table exactly once under the new id before the commit. A row AddData
    // left out, a duplicate row, or a failed count query (present stays 0) all roll back.
    int present = 0;
    {
        QMutexLocker lock(&m_Mutex);
        QSqlQuery q(*m_pSqlDriver);
        if (q.exec(QStringLiteral("SELECT count(*) FROM %1 WHERE %2=%3")
                       .arg(QLatin1String(table), QLatin1String(keyColumn))
                       .arg(next))
            && q.next())
            present = q.value(0).toInt();
    }
    if (present != 1) {
        Raw_Rollback();
        return tr("Can not add data to SQL-DB: the entry %1 was not stored!").arg(next);
    }
    // Commit cleared m_bTransaction even on failure, so Raw_Rollback would do nothing here. The
    // driver is rolled back directly and the id forgotten again, so the adder's key list keeps no
    // id that never reached the table.
    if (!Commit()) {
        const QString error = m_clstrLastError;
        QMutexLocker lock(&m_Mutex);
        m_pSqlDriver->rollback();
        m_pSqlAdd->Forget_Id(record->RecordKind, next);
        return error;
    }
    return QString();
}

QString QOndaroConfigDoc::AddRecordCfg(const StructRecordCfg &recordCfg)
{
    const QString name = utf8Field(recordCfg.RecordCfgName, sizeof recordCfg.RecordCfgName);
    QString error;
    {
        // Duplicate checks run under the mutex against the in-memory list as of the last reload. A
        // name equal ignoring case stops the search whatever the type; the number and parameter
        // checks apply only to rows of the same type whose settings decode.
        QMutexLocker lock(&m_Mutex);
        for (const StructSqlRecordCfgItem &row : *m_pListRecordCfg) {
            if (row.RecordCfgName.compare(name, Qt::CaseInsensitive) == 0) {
                error = tr("The same name <%1> is already in database!").arg(name);
                break;
            }
            if (row.RecordCfgType != int32_t(recordCfg.RecordCfgType))
                continue;
            const auto stored = decodeAs(row.RecordCfgSettings, MonitorRecord_RecordCfg);
            if (!stored)
                continue;
            const StructRecordCfg &o = stored->RecordCfg;
            if (o.RecordCfgNr == recordCfg.RecordCfgNr) {
                error = tr("Can not add record config with the same ID!");
                break;
            }
            // A join count of 0 counts as 1: records made elsewhere carry 0, the record dialog 1.
            if (recordCfg.RecordCfgType == RecordType_Spectrum || recordCfg.RecordCfgType == RecordType_Scan) {
                const StructRecordCfgSpectrum &a = recordCfg.Spectrum, &b = o.Spectrum;
                if (a.StartFreq == b.StartFreq && a.StopFreq == b.StopFreq && a.FullJobTime == b.FullJobTime
                    && a.CollectTime == b.CollectTime && a.PowerValues == b.PowerValues
                    && a.TraceSelect == b.TraceSelect && std::max<uint8_t>(1, a.JoinCount) == std::max<uint8_t>(1, b.JoinCount)
                    && a.Spare1 == b.Spare1
                    && a.Spare2 == b.Spare2 && a.Spare3 == b.Spare3) {
                    error = tr("The record setting <%1> have already the same parameter!").arg(row.RecordCfgName);
                    break;
                }
            }
        }
    }
    if (!error.isEmpty())
        return error;
    // A zeroed record, so unused bytes are stored as 0; the version and creation time are set
    // here, and the number is set by Raw_StoreNew.
    auto rec = std::make_unique<StructMonitorRecord>();
    std::memset(static_cast<void *>(rec.get()), 0, sizeof(StructMonitorRecord));
    rec->RecordKind = MonitorRecord_RecordCfg;
    rec->RecordCfg = recordCfg;
    rec->RecordCfg.Version = 1;
    rec->RecordCfg.CreateTime = Raw_Now();
    uint32_t id = 0;
    error = Raw_StoreNew(rec.get(), "RecordCfg_Table", "RecordCfgNr", &id);
    // Reloads only on success, so the lists and models show the new entry; unlike the jobs,
    // configurations send no reload trigger.
    if (error.isEmpty())
        UpdateAllListViews();
    return error;
}

QString QOndaroConfigDoc::AddEventCfg(const StructEventCfg &eventCfg)
{
    const QString name = utf8Field(eventCfg.EventCfgName, sizeof eventCfg.EventCfgName);
    QString error;
    {
        QMutexLocker lock(&m_Mutex);
        // Same order as for record configurations: the case-insensitive name first, then the
        // number and parameters for decodable rows of the same type.
        for (const StructSqlEventCfgItem &row : *m_pListEventCfg) {
            if (row.EventCfgName.compare(name, Qt::CaseInsensitive) == 0) {
                error = tr("The same name <%1> is already in database!").arg(name);
                break;
            }
            if (row.EventCfgType != int32_t(eventCfg.EventCfgType))
                continue;
            const auto stored = decodeAs(row.EventCfgettings, MonitorRecord_EventCfg);
            if (!stored)
                continue;
            if (stored->EventCfg.EventCfgNr == eventCfg.EventCfgNr) {
                error = tr("Can not add record config with the same ID!");
                break;
            }
            if (sameEventParameters(eventCfg, stored->EventCfg)) {
                error = tr("The event setting <%1> have already the same parameter!").arg(row.EventCfgName);
                break;
            }
        }
    }
    if (!error.isEmpty())
        return error;
    auto rec = std::make_unique<StructMonitorRecord>();
    std::memset(static_cast<void *>(rec.get()), 0, sizeof(StructMonitorRecord));
    rec->RecordKind = MonitorRecord_EventCfg;
    rec->EventCfg = eventCfg;
    rec->EventCfg.Version = 1;
    uint32_t id = 0;
    error = Raw_StoreNew(rec.get(), "EventCfg_Table", "EventCfgNr", &id);
    if (error.isEmpty())
        UpdateAllListViews();
    return error;
}

QString QOndaroConfigDoc::AddAssignRecord(const StructAssignRecord &job)
{
    QString error;
    {
        QMutexLocker lock(&m_Mutex);
        // A job is a duplicate only when the LocationNr, SdrNr, RecordCfgNr, SdrReceiver,
        // SdrStream and SdrGain columns match and the decoded run type is equal.
        for (const StructSqlAssignRecordItem &row : *m_pListAssignRecord) {
            if (row.LocationNr != job.LocationNr || row.SdrNr != job.SdrNr || row.RecordCfgNr != job.RecordCfgNr
                || row.SdrReceiver != job.SdrReceiver || row.SdrStream != job.SdrStream || row.SdrGain != job.SdrGain)
                continue;
            const auto stored = decodeAs(row.AssignRecordData, MonitorRecord_AssignRecord);
            if (!stored || stored->AssignRecord.RunType != job.RunType)
                continue;
            const StructAssignRecord &o = stored->AssignRecord;
            bool same = false;
            // Run type 1 compares the priority, 2 adds the start time and 3 adds the period; any
            // other run type never matches. Example: two type 2 jobs with priority 5 and different
            // start times are both accepted.
            switch (job.RunType) {
            case 1: same = o.Priority == job.Priority; break;
            case 2: same = o.Priority == job.Priority && o.StartTime == job.StartTime; break;
            case 3: same = o.Priority == job.Priority && o.StartTime == job.StartTime && o.Period == job.Period; break;
            default: break;
            }
            if (same) {
                error = tr("An already present assign settings have the same parameter!");
                break;
            }
        }
    }
    if (!error.isEmpty())
        return error;
    auto rec = std::make_unique<StructMonitorRecord>();
    std::memset(static_cast<void *>(rec.get()), 0, sizeof(StructMonitorRecord));
    rec->RecordKind = MonitorRecord_AssignRecord;
    rec->AssignRecord = job;
    rec->AssignRecord.Version = 1;
    rec->AssignRecord.AddTime = Raw_Now();
    uint32_t id = 0;
    error = Raw_StoreNew(rec.get(), "AssignRecord_Table", "AssignRecordNr", &id);
    // The steward is told to reload; this program's own trigger is skipped because the lists were
    // just reloaded.
    if (error.isEmpty()) {
        UpdateAllListViews();
        TriggerReloadSql(true);
    }
    return error;
}

// Rejects a zero fixed period before the scan, since the phase comparison there divides by the new
// job's period.
QString QOndaroConfigDoc::AddAssignEvent(const StructAssignEvent &job)
{
    // A fixed period of 0 s has no periods to count events in.
    if (job.StartCmdType == 2 && job.StartCmd.Fixed.Period == 0)
        return tr("The fixed period of the event start must be longer than 0 seconds!");
    const QString command = utf8Field(job.CommandLine, sizeof job.CommandLine);
    QString error;
    {
        QMutexLocker lock(&m_Mutex);
        for (const StructSqlAssignEventItem &row : *m_pListAssignEvent) {
            if (row.LocationNr != job.LocationNr || row.EventCfgNr != job.EventCfgNr || row.SdrNr != job.SdrNr
                || row.AssignRecordNr != job.AssignRecordNr)
                continue;
            const auto stored = decodeAs(row.AssignEventData, MonitorRecord_AssignEvent);
            if (!stored || stored->AssignEvent.StartCmdType != job.StartCmdType)
                continue;
            const StructAssignEvent &o = stored->AssignEvent;
            bool same = false;
            // Type 0 matches whenever the numbers and type match; type 1 compares the moving
            // period and count; type 2 also needs the same phase. Example with period 3600:
            // references 0 and 7200 both give phase 0 and match, while reference 1800 gives 1800
            // and does not.
            switch (job.StartCmdType) {
            case 0: same = true; break;
            case 1:
                same = o.StartCmd.Moving.Period == job.StartCmd.Moving.Period
                       && o.StartCmd.Moving.Count == job.StartCmd.Moving.Count;
                break;
            case 2:
                same = o.StartCmd.Fixed.Period == job.StartCmd.Fixed.Period
                       && o.StartCmd.Fixed.Count == job.StartCmd.Fixed.Count
                       && periodPhase(o.StartCmd.Fixed.Reference, job.StartCmd.Fixed.Period)
                              == periodPhase(job.StartCmd.Fixed.Reference, job.StartCmd.Fixed.Period);
                break;
            default: break;
            }
            // Even with equal start settings, the job is a duplicate only when the command line is
            // the same ignoring case.
            if (same && utf8Field(o.CommandLine, sizeof o.CommandLine).compare(command, Qt::CaseInsensitive) == 0) {
                error = tr("An already present assign settings have the same parameter!");
                break;
            }
        }
    }
    if (!error.isEmpty())
        return error;
    auto rec = std::make_unique<StructMonitorRecord>();
    std::memset(static_cast<void *>(rec.get()), 0, sizeof(StructMonitorRecord));
    rec->RecordKind = MonitorRecord_AssignEvent;
    rec->AssignEvent = job;
    rec->AssignEvent.Version = 1;
    rec->AssignEvent.AddTime = Raw_Now();
    uint32_t id = 0;
    error = Raw_StoreNew(rec.get(), "AssignEvent_Table", "AssignEventNr", &id);
    if (error.isEmpty()) {
        UpdateAllListViews();
        TriggerReloadSql(true);
    }
    return error;
}
