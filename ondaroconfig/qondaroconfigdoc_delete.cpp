// Deleting configurations, receiver bindings and jobs with everything that depends on them,
// dependants first, after the user accepted the whole list in the confirmation dialog.
#include "codec.h"
#include "monitortexts.h"
#include "qdialog/qdlgrequestlist.h"
#include "qondaroconfigdoc.h"

#include <QCoreApplication>
#include "sqladdconfig.h"
#include "sqldelete.h"

#include <QMutexLocker>
#include <cstring>
#include <memory>

namespace {
// Reads up to the first NUL but never past room bytes, so a name that fills its whole array with
// no terminating NUL still converts within the array's bounds.
QString utf8Field(const char *text, size_t room) { return QString::fromUtf8(text, int(strnlen(text, room))); }

bool decodeInto(const QByteArray &blob, uint8_t kind, StructMonitorRecord *rec)
{
    // The same record buffer is reused for every job in Raw_DeleteDependants, so it is zeroed
    // first; otherwise fields the decoder does not write would keep values from the previous job.
    std::memset(static_cast<void *>(rec), 0, sizeof(StructMonitorRecord));
    const uint32_t n =
        Codec_Decode_Record(*rec, reinterpret_cast<const uint8_t *>(blob.constData()), uint32_t(blob.size()));
    // A decoded count of 0 or above 0xFFFFFF counts as a failed decode, as does a record whose
    // kind differs from the one asked for; the caller then reports corrupt data instead of
    // deleting.
    return n >= 1 && n <= 0xFFFFFF && rec->RecordKind == kind;
}

// The type is narrowed to uint8_t before the lookup, so values above 255 wrap.
QString recordTypeText(int32_t type) { return Text_RecordType(uint8_t(type), uint64_t(-1), 0); }
QString eventTypeText(int32_t type) { return Text_EventType(uint8_t(type), MonitorNoEventValue, 0); }

// "<prefix>%1 assigned records and %2 assigned events." with the parts whose count is not 0.
QString summary(const QString &prefix, uint32_t records, uint32_t events)
{
    // Returns an empty string when there is nothing to report, so addLine skips it. For example,
    // records=2 and events=0 give "<prefix>2 assigned records.", and records=1 and events=3 give
    // "<prefix>1 assigned records and 3 assigned events."
    if (records == 0 && events == 0)
        return QString();
    QString text = prefix;
    if (records)
        text += QCoreApplication::translate("QOndaroConfigDoc", "%1 assigned records").arg(records);
    if (records && events)
        text += QCoreApplication::translate("QOndaroConfigDoc", " and ");
    if (events)
        text += QCoreApplication::translate("QOndaroConfigDoc", "%1 assigned events").arg(events);
    return text + QLatin1Char('.');
}

void addLine(QString &text, const QString &line)
{
    // Empty lines are dropped and a newline goes only between lines, so a result built from only
    // successful steps stays empty, which the deletion code reads as success.
    if (line.isEmpty())
        return;
    if (!text.isEmpty())
        text += QLatin1Char('\n');
    text += line;
}
}

// Returns true only on Accepted; rejecting or closing the dialog gives false.
bool QOndaroConfigDoc::Raw_RunRequest(QDlgRequestList *dialog) { return dialog->exec() == QDialog::Accepted; }

QDlgRequestList *QOndaroConfigDoc::Raw_NewRequest(const QString &title, const QString &question)
{
    // The caller owns the returned dialog; every caller here wraps it in a unique_ptr. The three
    // header columns mean every item added later carries three texts.
    auto *dialog = new QDlgRequestList();
    dialog->strTitle = title;
    dialog->strRequest = question;
    dialog->listHeader << tr("Name") << tr("Type") << tr("Comment");
    return dialog;
}

// ---- cell texts (the first match in the lists wins) ---------------------------------------------

QString QOndaroConfigDoc::Raw_Binding_Text(const StructSqlDeviceSdrItem &b) const
{
    // Gives "location: hardware serial" and is shared by the lookups below so an SDR reads the
    // same everywhere in the list.
    return tr("%1: %2 %3").arg(b.LocationName, b.SdrHw, b.SdrSer);
}

QString QOndaroConfigDoc::Raw_Sdr_Text(uint32_t sdrNr, const QString &fallback) const
{
    // This is a linear search in which the first binding with this SdrNr wins. Without a match,
    // fallback must contain %1, which receives the number.
    for (const StructSqlDeviceSdrItem &b : *m_pListDeviceSdr)
        if (b.SdrNr == sdrNr)
            return Raw_Binding_Text(b);
    return fallback.arg(sdrNr);
}

QString QOndaroConfigDoc::Raw_RecordCfg_Text(uint32_t recordCfgNr, const QString &fallback) const
{
    // Same lookup for configurations; the type text is shown in parentheses after the name.
    for (const StructSqlRecordCfgItem &c : *m_pListRecordCfg)
        if (c.RecordCfgNr == recordCfgNr)
            return tr("%1 (%2)").arg(c.RecordCfgName, recordTypeText(c.RecordCfgType));
    return fallback.arg(recordCfgNr);
}

QString QOndaroConfigDoc::Raw_EventCfg_Text(uint32_t eventCfgNr) const
{
    for (const StructSqlEventCfgItem &c : *m_pListEventCfg)
        if (c.EventCfgNr == eventCfgNr)
            return tr("%1 (%2)").arg(c.EventCfgName, eventTypeText(c.EventCfgType));
    return tr("EventCfg: %1").arg(eventCfgNr);
}

QString QOndaroConfigDoc::Raw_EventRecord_Text(const StructSqlAssignEventItem &e) const
{
    // AssignRecordNr 0 means the event job has no record job and stands on the SDR, so no lookup
    // is done.
    if (e.AssignRecordNr == 0)
        return tr("Event is assigned to SDR.");
    // This takes two steps, from the event job to its record job and then to that job's
    // configuration. If the record job exists but its configuration does not, break leaves the
    // loop and the numeric fallback is used.
    for (const StructSqlAssignRecordItem &r : *m_pListAssignRecord)
        if (r.AssignRecordNr == e.AssignRecordNr) {
            for (const StructSqlRecordCfgItem &c : *m_pListRecordCfg)
                if (c.RecordCfgNr == r.RecordCfgNr)
                    return tr("%1 (%2)").arg(c.RecordCfgName, recordTypeText(c.RecordCfgType));
            break;
        }
    return tr("A.Record: %1").arg(e.AssignRecordNr);
}

QString QOndaroConfigDoc::Raw_EventSdr_Text(const StructSqlAssignEventItem &e) const
{
    // SdrNr 0 is the counterpart case, an event job bound to a record job rather than to an SDR.
    if (e.SdrNr == 0)
        return tr("Event is assigned to record.");
    return Raw_Sdr_Text(e.SdrNr, tr("SDR: %1"));
}

// ---- dependants for the confirmation list (the caller holds the mutex) --------------------------

QString QOndaroConfigDoc::Raw_RequestEvents_AssignRecord(QDlgRequestList *dialog, const StructSqlAssignRecordItem &row,
                                                         uint32_t *events, bool grandChildren)
{
    // Counts the event jobs of one record job and adds that count to *events, which the caller
    // must initialise. It adds dialog rows only when dialog is non-null. grandChildren chooses the
    // nesting level: it is true under a record job row and false when the record job itself is the
    // top-level row.
    uint32_t n = 0;
    for (const StructSqlAssignEventItem &e : *m_pListAssignEvent) {
        if (e.AssignRecordNr != row.AssignRecordNr)
            continue;
        ++n;
        if (dialog) {
            // The record of the event job (the configuration of this record job), or the
            // fallback with the event job's AssignRecordNr.
            const QStringList texts{Raw_EventRecord_Text(e),
                                    Raw_EventCfg_Text(e.EventCfgNr), Raw_EventSdr_Text(e)};
            if (grandChildren)
                dialog->AddGrandChildItem(texts);
            else
                dialog->AddChildItem(texts);
        }
    }
    *events += n;
    // The summary uses only this job's count n, not the accumulated *events, and passes 0 records,
    // so it names events only.
    return summary(tr("Assigned record will delete "), 0, n);
}

QString QOndaroConfigDoc::Raw_RequestJobs_RecordCfg(QDlgRequestList *dialog, const StructSqlRecordCfgItem &row,
                                                    uint32_t *records, uint32_t *events)
{
    // Each tree builder is called twice, first with a null dialog to obtain the comment text and
    // the counts, then with the dialog to add rows. The parent row must exist with its comment
    // before its children are added.
    uint32_t r = 0, e = 0;
    for (const StructSqlAssignRecordItem &job : *m_pListAssignRecord) {
        if (job.RecordCfgNr != row.RecordCfgNr)
            continue;
        ++r;
        uint32_t jobEvents = 0;
        // The job's own event summary is computed with a null dialog, so the child row can show it
        // as its comment before the grand-child rows exist.
        const QString comment = Raw_RequestEvents_AssignRecord(nullptr, job, &jobEvents, true);
        e += jobEvents;
        if (dialog) {
            // Columns for a record job under a configuration are SDR, configuration and the job's
            // event summary.
            dialog->AddChildItem({Raw_Sdr_Text(job.SdrNr, tr("SDR: %1")),
                                  tr("%1 (%2)").arg(row.RecordCfgName, recordTypeText(row.RecordCfgType)), comment});
            // The events were already counted in jobEvents above; this second call only adds the
            // grand-child rows, so its count is discarded.
            uint32_t ignored = 0;
            Raw_RequestEvents_AssignRecord(dialog, job, &ignored, true);
        }
    }
    *records += r;
    *events += e;
    return summary(tr("Record will also delete "), r, e);
}

QString QOndaroConfigDoc::Raw_RequestJobs_DeviceSdr(QDlgRequestList *dialog, const StructSqlDeviceSdrItem &row,
                                                    uint32_t *records, uint32_t *events)
{
    uint32_t r = 0, e = 0;
    for (const StructSqlAssignRecordItem &job : *m_pListAssignRecord) {
        // A record job belongs to the binding only when both LocationNr and SdrNr match.
        if (job.LocationNr != row.LocationNr || job.SdrNr != row.SdrNr)
            continue;
        ++r;
        uint32_t jobEvents = 0;
        const QString comment = Raw_RequestEvents_AssignRecord(nullptr, job, &jobEvents, true);
        e += jobEvents;
        if (dialog) {
            dialog->AddChildItem(
                {Raw_Binding_Text(row), Raw_RecordCfg_Text(job.RecordCfgNr, tr("RecordCfg: %1")), comment});
            uint32_t ignored = 0;
            Raw_RequestEvents_AssignRecord(dialog, job, &ignored, true);
        }
    }
    *records += r;
    *events += e;
    return summary(tr("SDR will also delete "), r, e);
}

QString QOndaroConfigDoc::Raw_RequestEvents_DeviceSdr(QDlgRequestList *dialog, const StructSqlDeviceSdrItem &row,
                                                      uint32_t *events)
{
    uint32_t n = 0;
    for (const StructSqlAssignEventItem &e : *m_pListAssignEvent) {
        // Event jobs are matched on the same pair of LocationNr and SdrNr as the record jobs
        // above.
        if (e.LocationNr != row.LocationNr || e.SdrNr != row.SdrNr)
            continue;
        ++n;
        if (dialog)
            dialog->AddChildItem({Raw_EventCfg_Text(e.EventCfgNr), Raw_EventSdr_Text(e), Raw_EventRecord_Text(e)});
    }
    *events += n;
    return summary(tr("SDR will also delete "), 0, n);
}

QString QOndaroConfigDoc::Raw_RequestEvents_EventCfg(QDlgRequestList *dialog, const StructSqlEventCfgItem &row,
                                                     uint32_t *events)
{
    uint32_t n = 0;
    for (const StructSqlAssignEventItem &e : *m_pListAssignEvent) {
        if (e.EventCfgNr != row.EventCfgNr)
            continue;
        ++n;
        if (dialog)
            dialog->AddChildItem({Raw_EventCfg_Text(e.EventCfgNr), Raw_EventRecord_Text(e), Raw_EventSdr_Text(e)});
    }
    *events += n;
    return summary(tr("Event configuration will delete "), 0, n);
}

bool QOndaroConfigDoc::Raw_RequestTree_RecordCfg(QDlgRequestList *dialog, const StructSqlRecordCfgItem &row)
{
    // The first call only yields the comment. The counters are not read afterwards, so it does not
    // matter that the second call adds to them again. Each tree builder returns true, so the
    // caller's found counts the matching rows.
    uint32_t r = 0, e = 0;
    const QString comment = Raw_RequestJobs_RecordCfg(nullptr, row, &r, &e);
    dialog->AddTopLevelItem({row.RecordCfgName, recordTypeText(row.RecordCfgType), comment});
    Raw_RequestJobs_RecordCfg(dialog, row, &r, &e);
    return true;
}

bool QOndaroConfigDoc::Raw_RequestTree_EventCfg(QDlgRequestList *dialog, const StructSqlEventCfgItem &row)
{
    uint32_t e = 0;
    const QString comment = Raw_RequestEvents_EventCfg(nullptr, row, &e);
    dialog->AddTopLevelItem({row.EventCfgName, eventTypeText(row.EventCfgType), comment});
    Raw_RequestEvents_EventCfg(dialog, row, &e);
    return true;
}

bool QOndaroConfigDoc::Raw_RequestTree_DeviceSdr(QDlgRequestList *dialog, const StructSqlDeviceSdrItem &row)
{
    uint32_t r = 0, e = 0;
    QString comment = Raw_RequestJobs_DeviceSdr(nullptr, row, &r, &e);
    // Combines the record-job summary and the direct event-job summary on two lines. For example,
    // 2 jobs with 3 events plus 1 direct event give "SDR will also delete 2 assigned records and 3
    // assigned events." and a second line "SDR will also delete 1 assigned events."
    addLine(comment, Raw_RequestEvents_DeviceSdr(nullptr, row, &e));
    dialog->AddTopLevelItem({row.LocationName, tr("%1 %2").arg(row.SdrHw, row.SdrSer), comment});
    Raw_RequestJobs_DeviceSdr(dialog, row, &r, &e);
    Raw_RequestEvents_DeviceSdr(dialog, row, &e);
    return true;
}

bool QOndaroConfigDoc::Raw_RequestTree_AssignRecord(QDlgRequestList *dialog, const StructSqlAssignRecordItem &row)
{
    uint32_t e = 0;
    const QString comment = Raw_RequestEvents_AssignRecord(nullptr, row, &e, false);
    dialog->AddTopLevelItem(
        {Raw_Sdr_Text(row.SdrNr, tr("SDR: %1")), Raw_RecordCfg_Text(row.RecordCfgNr, tr("Record: %1")), comment});
    Raw_RequestEvents_AssignRecord(dialog, row, &e, false);
    return true;
}

bool QOndaroConfigDoc::Raw_RequestTree_AssignEvent(QDlgRequestList *dialog, const StructSqlAssignEventItem &row)
{
    // An event job has no dependants, so it gets a single row. The first and third columns depend
    // on whether it is bound to an SDR or to a record job.
    const bool toSdr = row.AssignRecordNr == 0;
    dialog->AddTopLevelItem({toSdr ? Raw_EventSdr_Text(row) : Raw_EventRecord_Text(row),
                             Raw_EventCfg_Text(row.EventCfgNr),
                             toSdr ? tr("Event is assigned to SDR.") : Raw_EventSdr_Text(row)});
    return true;
}

// ---- the deletions -----------------------------------------------------------------------------

QString QOndaroConfigDoc::Raw_DeleteDependants(const QList<StructSqlAssignRecordItem> &records,
                                               const QList<StructSqlAssignEventItem> &events)
{
    QString result;
    // One record is allocated once and refilled by decodeInto for every job.
    auto rec = std::make_unique<StructMonitorRecord>();
    // Each job's stored data is decoded back into its monitor record and deleted with ask=false,
    // so no dialog is shown and no list refresh runs per job. DeleteAssignRecord then also deletes
    // that job's own event jobs first. Those calls lock m_Mutex themselves, so this must run after
    // the caller's lock scope has closed.
    for (const StructSqlAssignRecordItem &job : records) {
        if (!decodeInto(job.AssignRecordData, MonitorRecord_AssignRecord, rec.get()))
            addLine(result, tr("Corrupt assigned record data"));
        else
            addLine(result, DeleteAssignRecord(rec->AssignRecord, false));
    }
    for (const StructSqlAssignEventItem &job : events) {
        if (!decodeInto(job.AssignEventData, MonitorRecord_AssignEvent, rec.get()))
            addLine(result, tr("Corrupt assigned event data"));
        else
            addLine(result, DeleteAssignEvent(rec->AssignEvent, false));
    }
    // Holds one error line per failed job; it is empty only when every dependant was decoded and
    // deleted.
    return result;
}

namespace {
// Steps shared by every deletion once the rows are taken out of the document's list: the
// dependants' result decides whether the rows themselves are deleted.
template <typename Item, typename DeleteRows, typename Forget>
void finishDeletion(QString &result, QList<Item> &taken, const QList<uint32_t> &keys, QList<Item> &list, QMutex &mutex,
                    CSQLdelete *sqlDelete, DeleteRows deleteRows, Forget forget)
{
    // There are three outcomes. If the dependants and the rows all succeed, every key is forgotten
    // and result stays empty. If the dependants succeed but the SQL delete of the rows fails, the
    // last SQL error is reported and the keys are still forgotten. If a dependant fails, the rows
    // are never deleted; the error lines plus the last SQL error are reported and the rows go back
    // into the list.
    const bool dependantFailed = !result.isEmpty();
    bool rowsFailed = false;
    if (!dependantFailed) {
        rowsFailed = !deleteRows(taken);
        if (!rowsFailed) {
            for (uint32_t k : keys)
                forget(k);
            return;
        }
    }
    if (!result.isEmpty())
        result += QLatin1Char('\n');
    // The SQL error text is appended in both failure paths, after a newline when earlier lines
    // exist.
    result += sqlDelete->clstrLastError;
    if (dependantFailed) {
        // The rows were taken out under this mutex, so they are re-appended under it too. They
        // land at the end of the list, not at their old positions.
        QMutexLocker lock(&mutex);
        list.append(taken);
    } else {
        for (uint32_t k : keys)
            forget(k);
    }
}
}

QString QOndaroConfigDoc::DeleteRecordCfg(const StructRecordCfg &recordCfg)
{
    const QString name = utf8Field(recordCfg.RecordCfgName, sizeof recordCfg.RecordCfgName);
    // Without the delete helper nothing can be deleted, so the not-found message is returned at
    // once.
    if (!m_pSqlDelete)
        return tr("The entry <%1> is not in database!").arg(name);
    {
        // The inner block ends the dialog's life before any deletion starts, and the unique_ptr
        // frees it on every early return.
        std::unique_ptr<QDlgRequestList> dialog(Raw_NewRequest(
            tr("Delete Record configuration"), tr("Do you want the Record configuration and all of the assigned jobs?")));
        int found = 0;
        {
            // The lock is held only while the tree is built from the lists and is released before
            // the dialog runs its modal loop.
            QMutexLocker lock(&m_Mutex);
            for (const StructSqlRecordCfgItem &row : *m_pListRecordCfg)
                if (row.RecordCfgNr == recordCfg.RecordCfgNr && Raw_RequestTree_RecordCfg(dialog.get(), row))
                    ++found;
        }
        if (!found)
            return tr("The entry <%1> is not in database!").arg(name);
        // Cancelling returns an empty string, which is the same text a full success returns.
        if (!Raw_RunRequest(dialog.get()))
            return QString();
        // Another program may have added dependants since the lists were read (an unattended
        // import before the reload timer fired): they are collected from the database's rows.
        UpdateAllListViews();
    }
    // This message survives only if no row carries the number when the lists are scanned again
    // after the refresh.
    QString result = tr("The record entry <%1> is not in database!").arg(name);
    QList<StructSqlRecordCfgItem> taken;
    QList<uint32_t> keys;
    QList<StructSqlAssignRecordItem> jobs;
    {
        QMutexLocker lock(&m_Mutex);
        // i is not advanced after a match because takeAt shifts the next element into slot i. For
        // example, with the list [5,7,5] and number 5, i=0 is taken to leave [7,5], i=0 is 7 so i
        // becomes 1, and that 5 is taken, giving two taken rows.
        for (int i = 0; i < m_pListRecordCfg->size();) {
            if (m_pListRecordCfg->at(i).RecordCfgNr != recordCfg.RecordCfgNr) {
                ++i;
                continue;
            }
            // Record jobs are copied while still under the lock, so the later deletions use a
            // snapshot and do not read the shared list unlocked.
            for (const StructSqlAssignRecordItem &job : *m_pListAssignRecord)
                if (job.RecordCfgNr == recordCfg.RecordCfgNr)
                    jobs << job;
            keys << m_pListRecordCfg->at(i).RecordCfgNr;
            taken << m_pListRecordCfg->takeAt(i);
        }
    }
    if (!taken.isEmpty()) {
        // Record jobs, and with them their event jobs, are deleted before the configuration; an
        // empty result lets finishDeletion delete the rows.
        result = Raw_DeleteDependants(jobs, {});
        finishDeletion(
            result, taken, keys, *m_pListRecordCfg, m_Mutex, m_pSqlDelete,
            [this](QList<StructSqlRecordCfgItem> &l) { return m_pSqlDelete->Delete_RecordCfg(l); },
            [this](uint32_t k) { m_pSqlAdd->Forget_Id(MonitorRecord_RecordCfg, k); });
    }
    // The views are refreshed whatever the outcome, including when rows were put back.
    UpdateAllListViews();
    return result;
}

QString QOndaroConfigDoc::DeleteEventCfg(const StructEventCfg &eventCfg)
{
    const QString name = utf8Field(eventCfg.EventCfgName, sizeof eventCfg.EventCfgName);
    // The not-found messages before the dialog show the number, while the one preset after it
    // shows the name.
    if (!m_pSqlDelete)
        return tr("The entry <%1> is not in database!").arg(eventCfg.EventCfgNr);
    {
        std::unique_ptr<QDlgRequestList> dialog(
            Raw_NewRequest(tr("Delete assigned event"), tr("Do you want delete the assigned event?")));
        int found = 0;
        {
            QMutexLocker lock(&m_Mutex);
            for (const StructSqlEventCfgItem &row : *m_pListEventCfg)
                if (row.EventCfgNr == eventCfg.EventCfgNr && Raw_RequestTree_EventCfg(dialog.get(), row))
                    ++found;
        }
        if (!found)
            return tr("The entry <%1> is not in database!").arg(eventCfg.EventCfgNr);
        if (!Raw_RunRequest(dialog.get()))
            return QString();
        // Another program may have added dependants since the lists were read (an unattended
        // import before the reload timer fired): they are collected from the database's rows.
        UpdateAllListViews();
    }
    QString result = tr("The entry <%1> is not in database!").arg(name);
    QList<StructSqlEventCfgItem> taken;
    QList<uint32_t> keys;
    QList<StructSqlAssignEventItem> jobs;
    {
        QMutexLocker lock(&m_Mutex);
        for (int i = 0; i < m_pListEventCfg->size();) {
            if (m_pListEventCfg->at(i).EventCfgNr != eventCfg.EventCfgNr) {
                ++i;
                continue;
            }
            // Every event job using this configuration is collected, whether it is bound to an SDR
            // or to a record job.
            for (const StructSqlAssignEventItem &job : *m_pListAssignEvent)
                if (job.EventCfgNr == eventCfg.EventCfgNr)
                    jobs << job;
            keys << m_pListEventCfg->at(i).EventCfgNr;
            taken << m_pListEventCfg->takeAt(i);
        }
    }
    if (!taken.isEmpty()) {
        // Only event jobs are dependants here, so the record-job list is empty.
        result = Raw_DeleteDependants({}, jobs);
        finishDeletion(
            result, taken, keys, *m_pListEventCfg, m_Mutex, m_pSqlDelete,
            [this](QList<StructSqlEventCfgItem> &l) { return m_pSqlDelete->Delete_EventCfg(l); },
            [this](uint32_t k) { m_pSqlAdd->Forget_Id(MonitorRecord_EventCfg, k); });
    }
    UpdateAllListViews();
    TriggerReloadSql(true);
    return result;
}

QString QOndaroConfigDoc::DeleteDeviceSdr(const StructSqlDeviceSdrItem &deviceSdr)
{
    if (!m_pSqlDelete)
        return tr("The entry <%1:%2> is not in database!").arg(deviceSdr.SdrHw, deviceSdr.SdrSer);
    {
        std::unique_ptr<QDlgRequestList> dialog(Raw_NewRequest(
            tr("Delete SDR at location"), tr("Do you want to delete the SDR and the assigned Record job and Events?")));
        int found = 0;
        {
            QMutexLocker lock(&m_Mutex);
            for (const StructSqlDeviceSdrItem &row : *m_pListDeviceSdr)
                if (row.DeviceSdrNr == deviceSdr.DeviceSdrNr && Raw_RequestTree_DeviceSdr(dialog.get(), row))
                    ++found;
        }
        if (!found)
            return tr("The entry <%1:%2> is not in database!").arg(deviceSdr.SdrHw, deviceSdr.SdrSer);
        if (!Raw_RunRequest(dialog.get()))
            return QString();
        // Another program may have added dependants since the lists were read (an unattended
        // import before the reload timer fired): they are collected from the database's rows.
        UpdateAllListViews();
    }
    // Unlike the other deletions, the result starts empty, so if no row matches any more the
    // function returns an empty string.
    QString result;
    QList<StructSqlDeviceSdrItem> taken;
    QList<uint32_t> keys;
    QList<StructSqlAssignRecordItem> jobs;
    QList<StructSqlAssignEventItem> events;
    {
        QMutexLocker lock(&m_Mutex);
        for (int i = 0; i < m_pListDeviceSdr->size();) {
            // b refers into the list and is read only before takeAt, which removes the element it
            // refers to.
            const StructSqlDeviceSdrItem &b = m_pListDeviceSdr->at(i);
            if (b.DeviceSdrNr != deviceSdr.DeviceSdrNr) {
                ++i;
                continue;
            }
            for (const StructSqlAssignRecordItem &job : *m_pListAssignRecord)
                if (job.LocationNr == b.LocationNr && job.SdrNr == b.SdrNr)
                    jobs << job;
            for (const StructSqlAssignEventItem &job : *m_pListAssignEvent)
                if (job.LocationNr == b.LocationNr && job.SdrNr == b.SdrNr)
                    events << job;
            keys << b.DeviceSdrNr;
            taken << m_pListDeviceSdr->takeAt(i);
        }
    }
    if (!taken.isEmpty()) {
        result = Raw_DeleteDependants(jobs, {});
        // Event jobs are deleted only when every record job was deleted.
        if (result.isEmpty()) {
            // Event jobs of the record jobs just deleted went with them.
            QList<StructSqlAssignEventItem> rest;
            // Event jobs whose AssignRecordNr belongs to a deleted record job are skipped. For
            // example, with jobs {4} and events {e1 with AssignRecordNr 4, e2 with 0}, rest is
            // {e2}.
            for (const StructSqlAssignEventItem &e : events) {
                bool ofDeletedJob = false;
                for (const StructSqlAssignRecordItem &j : jobs)
                    ofDeletedJob = ofDeletedJob || j.AssignRecordNr == e.AssignRecordNr;
                if (!ofDeletedJob)
                    rest << e;
            }
            // Overwriting result loses nothing, since it is empty at this point.
            result = Raw_DeleteDependants({}, rest);
        }
        finishDeletion(
            result, taken, keys, *m_pListDeviceSdr, m_Mutex, m_pSqlDelete,
            [this](QList<StructSqlDeviceSdrItem> &l) { return m_pSqlDelete->Delete_DeviceSdr(l); },
            [this](uint32_t k) { m_pSqlAdd->Forget_DeviceSdr(k); });
    }
    UpdateAllListViews();
    TriggerReloadSql(true);
    return result;
}

// ask=false is the path taken from Raw_DeleteDependants: it skips the dialog and the view refresh
// but still requests an SQL reload.
QString QOndaroConfigDoc::DeleteAssignRecord(const StructAssignRecord &assignRecord, bool ask)
{
    const uint32_t id = assignRecord.AssignRecordNr;
    if (!m_pSqlDelete)
        return tr("The entry <%1> is not in database!").arg(id);
    if (ask) {
        std::unique_ptr<QDlgRequestList> dialog(
            Raw_NewRequest(tr("Delete assigned record job"), tr("Do you want delete the assigned record job?")));
        int found = 0;
        {
            QMutexLocker lock(&m_Mutex);
            for (const StructSqlAssignRecordItem &row : *m_pListAssignRecord)
                if (row.AssignRecordNr == id && Raw_RequestTree_AssignRecord(dialog.get(), row))
                    ++found;
        }
        if (!found)
            return tr("The entry <%1> is not in database!").arg(id);
        if (!Raw_RunRequest(dialog.get()))
            return QString();
        // Another program may have added dependants since the lists were read (an unattended
        // import before the reload timer fired): they are collected from the database's rows.
        UpdateAllListViews();
    }
    // This message remains when the job is no longer in the list at the second scan.
    QString result = tr("The assigned record entry %1 is not in database!").arg(id);
    QList<StructSqlAssignRecordItem> taken;
    QList<uint32_t> keys;
    QList<StructSqlAssignEventItem> events;
    {
        QMutexLocker lock(&m_Mutex);
        for (int i = 0; i < m_pListAssignRecord->size();) {
            if (m_pListAssignRecord->at(i).AssignRecordNr != id) {
                ++i;
                continue;
            }
            // The job's event jobs are collected under the lock and deleted before the job itself.
            for (const StructSqlAssignEventItem &job : *m_pListAssignEvent)
                if (job.AssignRecordNr == id)
                    events << job;
            keys << id;
            taken << m_pListAssignRecord->takeAt(i);
        }
    }
    if (!taken.isEmpty()) {
        // A failure here leaves the record job in place and puts it back into the list through
        // finishDeletion.
        result = Raw_DeleteDependants({}, events);
        finishDeletion(
            result, taken, keys, *m_pListAssignRecord, m_Mutex, m_pSqlDelete,
            [this](QList<StructSqlAssignRecordItem> &l) { return m_pSqlDelete->Delete_AssignRecord(l); },
            [this](uint32_t k) { m_pSqlAdd->Forget_Id(MonitorRecord_AssignRecord, k); });
    }
    if (ask)
        UpdateAllListViews();
    TriggerReloadSql(true);
    return result;
}

QString QOndaroConfigDoc::DeleteAssignEvent(const StructAssignEvent &assignEvent, bool ask)
{
    // An assigned event has no dependants, so there is no decoding or dependant deletion.
    const uint32_t id = assignEvent.AssignEventNr;
    if (!m_pSqlDelete)
        return tr("The entry <%1> is not in database!").arg(id);
    if (ask) {
        std::unique_ptr<QDlgRequestList> dialog(
            Raw_NewRequest(tr("Delete assigned event"), tr("Do you want delete the assigned event?")));
        int found = 0;
        {
            QMutexLocker lock(&m_Mutex);
            for (const StructSqlAssignEventItem &row : *m_pListAssignEvent)
                if (row.AssignEventNr == id && Raw_RequestTree_AssignEvent(dialog.get(), row))
                    ++found;
        }
        if (!found)
            return tr("The entry <%1> is not in database!").arg(id);
        if (!Raw_RunRequest(dialog.get()))
            return QString();
        // Another program may have added dependants since the lists were read (an unattended
        // import before the reload timer fired): they are collected from the database's rows.
        UpdateAllListViews();
    }
    QString result = tr("The assigned event entry %1 is not in database!").arg(id);
    QList<StructSqlAssignEventItem> taken;
    QList<uint32_t> keys;
    {
        QMutexLocker lock(&m_Mutex);
        for (int i = 0; i < m_pListAssignEvent->size();) {
            if (m_pListAssignEvent->at(i).AssignEventNr != id) {
                ++i;
                continue;
            }
            keys << id;
            taken << m_pListAssignEvent->takeAt(i);
        }
    }
    if (!taken.isEmpty()) {
        // Clearing the preset message tells finishDeletion there was no dependant failure. The
        // return value is then either empty or the SQL error.
        result.clear();
        finishDeletion(
            result, taken, keys, *m_pListAssignEvent, m_Mutex, m_pSqlDelete,
            [this](QList<StructSqlAssignEventItem> &l) { return m_pSqlDelete->Delete_AssignEvent(l); },
            [this](uint32_t k) { m_pSqlAdd->Forget_Id(MonitorRecord_AssignEvent, k); });
    }
    // Only the asking path refreshes the views, matching DeleteAssignRecord.
    if (ask)
        UpdateAllListViews();
    TriggerReloadSql(true);
    return result;
}
