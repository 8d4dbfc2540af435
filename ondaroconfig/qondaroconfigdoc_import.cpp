// The configuration document: importing configuration files record by record, one
// transaction per file.
#include "qondaroconfigdoc.h"

#include "appsupport/prompt.h"
#include "ondarofileformat.h"
#include "sqladdconfig.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <cstring>
#include <new>

namespace {
// Record kinds 0 to 10 are counted in the counters array; a kind at or beyond this value is
// skipped before it could index past the array.
constexpr int kKindCount = 11;         // counters for the record kinds 0 to 10
// A progress signal goes out once per 1001 records, not once per record.
constexpr uint32_t kProgressEvery = 1001;

// Fixed-size text fields need not end in a NUL, so qstrnlen stops at N. Example: a char[8] holding
// "ABC" and a NUL gives "ABC"; eight letters with no NUL give all eight.
template <size_t N> QString fieldText(const char (&field)[N])
{
    return QString::fromUtf8(field, int(qstrnlen(field, uint(N))));
}
}

// Returns null when out of memory; LoadFile turns that into its out-of-memory report.
COndaroConfig *QOndaroConfigDoc::Raw_New_ConfigReader() { return new (std::nothrow) COndaroConfig(); }

// Stores one record through the adder under the document's mutex. The header is only kept in
// state, and SDR rows are added against that header, so a file's header must be passed before its
// records. On any failure the status gets the values 1 and 2, and the adder's error text moves
// into m_clstrLastError so that the next failure does not carry it on.
bool QOndaroConfigDoc::AddData(const StructMonitorRecord *record, StructConfigImportState *state)
{
    if (!m_pSqlAdd || !record || !state)
        return false;
    QMutexLocker lock(&m_Mutex);
    bool ok = false;
    switch (record->RecordKind) {
    case MonitorRecord_Header:
        state->Header = record->Header;
        return true;
    case MonitorRecord_RecordCfg: ok = m_pSqlAdd->AddData_RecordCfg(record, m_pSqlAdd->ConfigState()); break;
    case MonitorRecord_EventCfg: ok = m_pSqlAdd->AddData_EventCfg(record, m_pSqlAdd->ConfigState()); break;
    case MonitorRecord_SdrInfo: ok = m_pSqlAdd->AddData_DeviceSdr(record, &state->Header); break;
    case MonitorRecord_AssignRecord: ok = m_pSqlAdd->AddData_AssignRecord(record, m_pSqlAdd->ConfigState()); break;
    case MonitorRecord_AssignEvent: ok = m_pSqlAdd->AddData_AssignEvent(record, m_pSqlAdd->ConfigState()); break;
    // A kind below kKindCount that has no case here leaves ok false and fails with this text.
    default:
        m_pSqlAdd->clstrLastError =
            QCoreApplication::translate("CSQLadd", "%1 Unsupported data type!").arg(m_pSqlAdd->clstrClassText);
        break;
    }
    if (ok)
        return true;
    state->ullStatus |= 3;
    m_clstrLastError = m_pSqlAdd->clstrLastError;
    m_pSqlAdd->clstrLastError.clear();
    return false;
}

// Reads and stores the records after a file's header until the file ends, fails, is stopped by
// the user or cancelled.
void QOndaroConfigDoc::Raw_Read_Records(COndaroConfig *reader, const QString &file, StructMonitorRecord *record,
                                        StructConfigImportState *pState, uint64_t *counters, QString *pError,
                                        bool *pReadToEnd, bool *pIgnoreAll, OndaroPrompt *prompt)
{
    StructConfigImportState &state = *pState;
    QString &error = *pError;
    bool &bReadToEnd = *pReadToEnd;
    bool &bIgnoreAll = *pIgnoreAll;
    // The header that LoadFile stored counts as this file's first record; a nonzero header count
    // is what lets LoadFile add the status lines of an aborted file.
    ++counters[MonitorRecord_Header];
    emit LoadFile_Progress_SetValue(0);
    // This flag is set only when the file ends or the import is cancelled; a failed read or an
    // abort leaves it false.
    bReadToEnd = false;
    uint32_t sinceProgress = 0;
    for (;;) {
        QString readError;
        const uint8_t result = reader->Read_Record(record, &readError);
        if (result != MonitorFile_Ok) {
            // NoNewData counts as the end of the file, just as EndOfFile does.
            if (result == MonitorFile_EndOfFile || result == MonitorFile_NoNewData) {
                bReadToEnd = true;
            } else {
                // A failed read is a failure of this file, never its end.
                error = tr("File: %1\n%2").arg(file, readError);
            }
            break;
        }
        if (record->RecordKind >= kKindCount) {
            // Value 4 marks unknown data for the report; the record is neither stored nor counted
            // per kind.
            state.ullStatus |= 4;
            ++m_ullLoadUnknownKinds;
            continue;
        }
        ++counters[record->RecordKind];
        if (++sinceProgress >= kProgressEvery) {
            sinceProgress = 0;
            emit LoadFile_Progress_SetValue(int(reader->Read_GetProgress() * 100.0));
        }
        // The key of a stored row is remembered for a rollback. A failure is counted instead, and
        // LoadFile turns this file's count into a loss line.
        const bool stored = AddData(record, &state);
        if (stored)
            Raw_Remember_Key(record, state);
        else
            ++m_ullLoadStoreFailures;
        // Unless errors are to be ignored, the user is asked. Yes goes on with the next record.
        // YesToAll goes on and asks no more, for this file and for every later file of the same
        // call. Any other answer stops this file with an abort text.
        if (!stored && !bIgnoreAll) {
            error = tr("File: %1\n%2").arg(file, m_clstrLastError);
            m_clstrLastError.clear();
            const QMessageBox::StandardButton answer = prompt->question(
                tr("Warning"),
                tr("Can not add data!\n<%1>\n\n%2\n\n[ABORT]Do you want\nStop loading this file\n"
                   "Ignore this error [YES]\n[YES to ALL] Ignore this and all further errors?")
                    .arg(file, error),
                QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::Abort, QMessageBox::Abort);
            if (answer == QMessageBox::YesToAll) {
                bIgnoreAll = true;
            } else if (answer != QMessageBox::Yes) {
                error = tr("File loading aborted!");
                break;
            }
        }
        // A cancel stops after the current record and still counts as read to the end, so what was
        // stored gets committed.
        if (m_bCancel) {
            bReadToEnd = true;
            break;
        }
    }
}

// The key of a row the current file's transaction wrote, so that a rollback can drop it from the
// adder's list of rows known to be stored.
void QOndaroConfigDoc::Raw_Remember_Key(const StructMonitorRecord *record, const StructConfigImportState &state)
{
    // Only the five stored kinds leave a key. An SDR row is keyed by DeviceSdrMagic of its SDR
    // number and the file's location, and it is forgotten through Forget_DeviceSdr.
    switch (record->RecordKind) {
    case MonitorRecord_RecordCfg: m_lstFileKeys.append({record->RecordKind, record->RecordCfg.RecordCfgNr}); break;
    case MonitorRecord_EventCfg: m_lstFileKeys.append({record->RecordKind, record->EventCfg.EventCfgNr}); break;
    case MonitorRecord_SdrInfo:
        m_lstFileKeys.append({record->RecordKind, DeviceSdrMagic(record->SdrInfo.SdrNr, state.Header.LocationNr)});
        break;
    case MonitorRecord_AssignRecord:
        m_lstFileKeys.append({record->RecordKind, record->AssignRecord.AssignRecordNr});
        break;
    case MonitorRecord_AssignEvent:
        m_lstFileKeys.append({record->RecordKind, record->AssignEvent.AssignEventNr});
        break;
    default: break;
    }
}

// A file whose commit failed leaves nothing behind: its transaction is rolled back (else every
// later file would fail to begin its own) and its rows are no longer taken as stored.
void QOndaroConfigDoc::Raw_Rollback_File()
{
    if (m_pSqlDriver) {
        QMutexLocker lock(&m_Mutex);
        m_pSqlDriver->rollback();
    }
    // With the flag clear, CloseSqlDb does not try to commit the rolled-back transaction.
    m_bTransaction = false;
    if (m_pSqlAdd)
        for (const auto &key : qAsConst(m_lstFileKeys)) {
            if (key.first == MonitorRecord_SdrInfo)
                m_pSqlAdd->Forget_DeviceSdr(key.second);
            else
                m_pSqlAdd->Forget_Id(key.first, key.second);
        }
    m_lstFileKeys.clear();
}

// Imports the files in order, each in its own transaction, and returns the report. The report
// holds the header lines of the first file when it opens, per-kind counts summed over all files,
// and status lines. readToEnd receives the state of the last file handled, and the list of what
// did not reach the database is kept for LoadFile_Losses.
QString QOndaroConfigDoc::LoadFile(const QStringList &files, bool *readToEnd)
{
    QString report;
    QString error;
    QString damaged; // files whose reader met damaged or unreadable records
    bool bReadToEnd = false;
    bool bIgnoreAll = false;
    bool bSummary = true;
    StructConfigImportState state;
    // A zero status means no warning yet; the status gathers warnings across all files.
    std::memset(&state, 0, sizeof state);
    m_bCancel = false;
    m_clstrLoadLosses.clear();
    m_ullLoadStoreFailures = 0;
    m_ullLoadUnknownKinds = 0;
    QStringList losses;

    auto *record = new (std::nothrow) StructMonitorRecord;
    // The trailing () zeroes every counter.
    auto *counters = new (std::nothrow) uint64_t[kKindCount]();
    COndaroConfig *keptReader = nullptr; // the reader of the file at which the user aborted
    OndaroPrompt *prompt = Raw_Prompt();

    if (!record || !counters) {
        report = tr("Can not load: Out of memory!");
        bSummary = false;
    } else {
        std::memset(record, 0, sizeof(StructMonitorRecord));
        for (int i = 0; i < files.size(); ++i) {
            const QString &file = files.at(i);
            COndaroConfig *reader = nullptr;
            bool bTransaction = false;
            // These are the counts before this file; their difference after it gives the file's
            // loss lines. Example: 2 store failures before and 5 after give "3 records could not
            // be stored".
            const uint64_t storeFailuresBefore = m_ullLoadStoreFailures;
            const uint64_t unknownKindsBefore = m_ullLoadUnknownKinds;
            m_lstFileKeys.clear();

            // The check is case sensitive, so a name ending in ".VELCFG" is refused.
            if (!file.endsWith(QLatin1String(".velcfg"), Qt::CaseSensitive)) {
                error = tr("Can not load: File suffix!");
            } else if (!(reader = Raw_New_ConfigReader())) {
                report = tr("Can not load: Out of memory!");
                bSummary = false;
                // Running out of memory ends the whole import: no further file is tried and no
                // summary is added.
                break;
            } else {
                const QString openError = reader->Read_Open(file, &record->Header, 0);
                if (!openError.isEmpty()) {
                    error += tr("File: %1\n%2").arg(file, openError);
                } else {
                    // Only the first file of the list adds the header lines, and only when it
                    // opens.
                    if (i == 0) {
                        report += tr("Imported follow data:\n");
                        report += tr("File\t: %1\n").arg(file.right(40));
                        report += tr("Location\t: %1\n").arg(fieldText(record->Header.LocationName));
                        report += tr("Device\t: %1\n").arg(fieldText(record->Header.DeviceSer));
                    }
                    // The kind is set so that AddData keeps the header in state before the records
                    // follow.
                    record->RecordKind = MonitorRecord_Header;
                    if (!BeginTransaction()) {
                        error = tr("File: %1\n%2").arg(file, m_clstrLastError);
                        m_clstrLastError.clear();
                    } else {
                        bTransaction = true;
                        if (!AddData(record, &state)) {
                            error += tr("File: %1\n%2").arg(file, m_clstrLastError);
                            m_clstrLastError.clear();
                        } else {
                            Raw_Read_Records(reader, file, record, &state, counters, &error, &bReadToEnd,
                                             &bIgnoreAll, prompt);
                        }
                    }
                }
            }

            // A failed commit undoes the whole file. The commit error replaces the error text only
            // when nothing had failed yet or the file was read to the end, and in that case the
            // file no longer counts as read to the end.
            if (bTransaction && !Commit()) {
                const QString commitError = m_clstrLastError;
                m_clstrLastError.clear();
                Raw_Rollback_File();
                if (bReadToEnd || error.isEmpty()) {
                    error = tr("Cannot add data to SQL-DB: %1!").arg(commitError);
                    bReadToEnd = false;
                }
            }
            m_lstFileKeys.clear();

            // What of this file did not reach the database.
            if (!error.isEmpty())
                losses << tr("%1: not imported: %2").arg(file, QString(error).replace(QLatin1Char('\n'), QLatin1Char(' ')));
            // Skipped data is named only for a file that otherwise went through; a failed file
            // already has its own line.
            if (reader && error.isEmpty()) {
                const uint64_t warnings = reader->Read_GetWarnings();
                if (warnings & MonitorWarning_Corrupt)
                    losses << tr("%1: cut or damaged data skipped").arg(file);
                if (warnings & MonitorWarning_Skipped)
                    losses << tr("%1: unreadable data skipped").arg(file);
            }
            if (m_ullLoadStoreFailures != storeFailuresBefore)
                losses << tr("%1: %2 records could not be stored").arg(file).arg(m_ullLoadStoreFailures - storeFailuresBefore);
            if (m_ullLoadUnknownKinds != unknownKindsBefore)
                losses << tr("%1: %2 records of an unknown kind skipped").arg(file).arg(m_ullLoadUnknownKinds - unknownKindsBefore);
            if (m_bCancel)
                losses << tr("%1: import stopped").arg(file);

            // Ignore clears the error and goes on with the next file. Abort keeps the reader open
            // for the status lines below, names every later file as not imported and ends the
            // loop.
            if (!error.isEmpty()) {
                const QMessageBox::StandardButton answer = prompt->question(
                    tr("Warning"),
                    tr("Can not load file!\n<%1>\n\n%2\n\nDo you want abort loading all other files or ignore this one?")
                        .arg(file, error),
                    QMessageBox::Abort | QMessageBox::Ignore, QMessageBox::Abort);
                if (answer != QMessageBox::Ignore) {
                    keptReader = reader;
                    for (int j = i + 1; j < files.size(); ++j)
                        losses << tr("%1: not imported").arg(files.at(j));
                    break;
                }
                error.clear();
            }

            // An aborted file's reader never reaches this point; it is closed below as keptReader.
            if (reader) {
                // Damage that the reader passed over is named in the report.
                const uint64_t warnings = reader->Read_GetWarnings();
                if (warnings & (MonitorWarning_Corrupt | MonitorWarning_Skipped)) {
                    damaged += tr("File\t: %1\n").arg(file.right(40));
                    if (warnings & MonitorWarning_Corrupt)
                        damaged += tr("Status\t\t: File was corrupt, data may lost\n");
                    if (warnings & MonitorWarning_Skipped)
                        damaged += tr("Status\t\t: Data was unknown, ignored\n");
                }
                reader->Read_Close();
                delete reader;
            }
            // 10000 is the top of the range that the main window gives its progress dialog, and it
            // is sent at the end of each file.
            emit LoadFile_Progress_SetValue(10000);
            if (m_bCancel) {
                for (int j = i + 1; j < files.size(); ++j)
                    losses << tr("%1: not imported").arg(files.at(j));
                break;
            }
        }

        if (bSummary) {
            const struct {
                int kind;
                const char *text;
            } lines[] = {
                {MonitorRecord_RecordCfg, QT_TR_NOOP("RecordCfg\t: %1\n")},
                {MonitorRecord_SdrInfo, QT_TR_NOOP("SDR HW\t: %1\n")},
                {MonitorRecord_AssignRecord, QT_TR_NOOP("Assign records\t: %1\n")},
                {MonitorRecord_EventCfg, QT_TR_NOOP("EventCfg\t: %1\n")},
                {MonitorRecord_AssignEvent, QT_TR_NOOP("Assign events\t: %1\n")},
            };
            // Only kinds that have records get a line.
            for (const auto &line : lines)
                if (counters[line.kind] != 0)
                    report += tr(line.text).arg(counters[line.kind]);
        }

        if (keptReader) {
            // These are the status lines for an aborted file: its reader's warnings join the
            // status bits, and the lines are shown only if that file was read to the end.
            if (counters[MonitorRecord_Header] != 0) {
                state.ullStatus |= keptReader->Read_GetWarnings();
                if (bReadToEnd) {
                    if (state.ullStatus & 1)
                        report += tr("Status\t\t: File loaded until end\n");
                    if (state.ullStatus & 2)
                        report += tr("Status\t\t: File was corrupt, data may lost\n");
                    if (state.ullStatus & 4)
                        report += tr("Status\t\t: Data was unknown, ignored\n");
                }
            }
            keptReader->Read_Close();
            delete keptReader;
        }
        if (bSummary)
            report += damaged;
    }

    // Kept for LoadFile_Losses; the text is empty when no loss line was written.
    m_clstrLoadLosses = losses.join(QLatin1Char('\n'));
    delete record;
    delete[] counters;
    emit LoadFile_Progress_End();
    // The lists are reloaded even after a failed import, so the views show what the database
    // holds.
    UpdateAllListViews();
    if (readToEnd)
        *readToEnd = bReadToEnd;
    return report;
}
