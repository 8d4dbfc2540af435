// Manual import: monitor files read from start to end, one transaction per file.
#include "ondaroviewerdoc.h"
#include "qmodellocationtime.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QThread>
#include <climits>
#include <cstring>
#include <memory>

#include "ondarofileformat.h"
#include "prompt.h"
#include "timerange.h"

namespace {
// No text for a time beyond any date.
QString utcText(int64_t tTime) { return TimeUtc(tTime).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")); }

QString fieldText(const char *pText, size_t size)
{
    return QString::fromUtf8(pText, int(strnlen(pText, size)));
}
}

QString COndaroViewerDoc::Raw_CommitFailureText()
{
    // The wrappers' text begins with the same words already.
    QString clstrText = LastError_Take();
    const QString clstrPrefix = tr("Can not add data to SQL-DB: %1").arg(QString());
    if (clstrText.startsWith(clstrPrefix))
        clstrText = clstrText.mid(clstrPrefix.size());
    return tr("Cannot add data to SQL-DB: %1!").arg(clstrText);
}

QString COndaroViewerDoc::Import_Files(const QStringList &clFiles, bool &bReadThrough)
{
    ucImportCancel = 0;
    bReadThrough = false;
    // A follow that has ended (refused, or at its reader's end) holds nothing any more: what is
    // left of it goes, and the import runs.
    if (pclFollowReader && (ucFollowRefused || !RealTime_IsActive()))
        RealTime_Stop();
    if (pclFollowReader)
        return tr("Can not load, while realtime import of an other source!");

    std::unique_ptr<StructMonitorRecord> pstRecord(new StructMonitorRecord);
    std::memset(pstRecord.get(), 0, sizeof(StructMonitorRecord));
    uint32_t aulCounter[11] = {};
    std::unique_ptr<StructImportState> pstState(new StructImportState);
    std::memset(pstState.get(), 0, sizeof(StructImportState));

    const QString clstrSuffix = QStringLiteral(".") + QStringLiteral("mf");
    QString clstrResult;
    bool bIgnoreAll = false;
    bool bAnyHeader = false;
    bool bStopped = false;
    // The summary covers every file of the call: the earliest start and the latest end, and the
    // load flags of all files (the state's own flags are kept per file, as each file's row
    // stores them).
    int64_t tSummaryFirst = 0, tSummaryLast = 0;
    uint64_t ullSummaryFlags = 0;
    bool bSummaryHead = false;
    // The head lines, for the list's first file; they join the report once its rows are
    // committed.
    QString clstrHead;
    // Files found stored in part and stored whole now.
    QString clstrReplaced;
    // A file whose transaction met another writer's lock runs again from its start, within
    // the wait's patience.
    QElapsedTimer clBusyWaited;
    const uint32_t ulGeneration = ulDatabaseGeneration;

    for (int i = 0; i < clFiles.size() && !bStopped; ++i) {
        const QString &clstrPath = clFiles.at(i);
        QString clstrError;
        bool bTransaction = false;
        bool bLoopRan = false;
        bool bHeaderStored = false;
        // The database refused the file's transaction: nothing of the file is stored.
        bool bRefused = false;
        // ... because another connection held the database (the file may run again).
        bool bBusy = false;
        bool bReplaced = false;
        // The Stop ended the file's records before its end.
        bool bStoppedEarly = false;
        // The file's id: its lock is let go once the file's transaction is over.
        uint64_t ullFileId = 0;
        bool bHeaderRead = false;
        bool bAbandoned = false;
        // Slices of the file committed before its end (a long file): its row keeps the in-part
        // flag until the end is stored.
        bool bSliced = false;
        // The file's own counts and times; they join the summary once its rows are committed.
        uint32_t aulFileCounter[11] = {};
        int64_t tFileFirst = 0, tFileLast = 0;
        std::unique_ptr<COndaroFileFormat> pclReader;
        pstState->LoadFlags = 0;

        if (!clstrPath.endsWith(clstrSuffix)) {
            clstrError = tr("Can not load: File suffix!");
        } else {
            pclReader.reset(new COndaroFileFormat());
            const QString clstrOpen = pclReader->Read_Open(clstrPath, &pstRecord->Header, 0);
            if (!clstrOpen.isEmpty()) {
                clstrError += tr("File: %1\n%2").arg(clstrPath, clstrOpen);
            } else {
                const StructMonitorFileHeader &stHeader = pstRecord->Header;
                ullFileId = stHeader.FileId;
                bHeaderRead = true;
                // Each file brings its own times; the location's start is the earliest of the call.
                const int64_t tCreate = int64_t(stHeader.CreateTime);
                pstState->FirstTime = bAnyHeader ? qMin(tSummaryFirst, tCreate) : tCreate;
                pstState->LastTime = tCreate;
                const QByteArray clPath = clstrPath.toUtf8();
                std::memset(pstState->FilePath, 0, sizeof pstState->FilePath);
                std::memcpy(pstState->FilePath, clPath.constData(),
                            size_t(qMin<int>(clPath.size(), int(sizeof pstState->FilePath) - 1)));

                if (!Sql_BeginTransaction()) {
                    bBusy = CSQLadd::IsBusyCode(lLastDbCode);
                    clstrError = tr("File: %1\n%2").arg(clstrPath, LastError_Take());
                } else {
                    bTransaction = true;
                    pstRecord->RecordKind = MonitorRecord_Header;
                    if (!Sql_AddRecord(pstRecord.get(), pstState.get())) {
                        bRefused = Raw_TransactionRefused();
                        bBusy = bRefused && CSQLadd::IsBusyCode(lLastDbCode);
                        clstrError += tr("File: %1\n%2").arg(clstrPath, LastError_Take());
                    } else {
                        ++aulFileCounter[MonitorRecord_Header];
                        bHeaderStored = true;
                        // The report names the first file of the list once it is stored: a first
                        // file refused (stored already, say, or its rows refused later) is not
                        // named as the one imported, as one that does not open is not.
                        if (i == 0 && !bSummaryHead) {
                            clstrHead = tr("Imported follow data:\n");
                            clstrHead += tr("File\t: %1\n").arg(clstrPath.right(40));
                            clstrHead += tr("Location\t: %1\n")
                                             .arg(fieldText(stHeader.LocationName, sizeof stHeader.LocationName));
                            clstrHead += tr("Device\t: %1\n")
                                             .arg(fieldText(stHeader.DeviceSer, sizeof stHeader.DeviceSer));
                        }
                        bReplaced = bReplacedPart;
                        tFileFirst = tCreate;
                        tFileLast = tCreate;
                        emit LoadFile_Progress_SetValue(0);
                        bReadThrough = false;
                        bLoopRan = true;
                        uint32_t ulProgress = 0;
                        for (;;) {
                            if (pclReader->Read_Record(pstRecord.get(), nullptr) != MonitorFile_Ok) {
                                bReadThrough = true;
                                break;
                            }
                            if (pstRecord->RecordKind > 10) {
                                pstState->LoadFlags |= 4;
                                continue;
                            }
                            ++aulFileCounter[pstRecord->RecordKind];
                            if (++ulProgress > 1000) {
                                emit LoadFile_Progress_SetValue(int(pclReader->Read_GetProgress() * 100.0));
                                ulProgress = 0;
                            }
                            if (!Sql_AddRecord(pstRecord.get(), pstState.get())) {
                                if (Raw_TransactionRefused()) {
                                    bBusy = CSQLadd::IsBusyCode(lLastDbCode);
                                    // The database refused the file's transaction (full, an I/O
                                    // error, locked past the wait); SQLite may have rolled it
                                    // back already. The file cannot go on: what follows would be
                                    // stored without its file row, outside any transaction.
                                    clstrError = tr("File: %1\n%2").arg(clstrPath, LastError_Take());
                                    bRefused = true;
                                    bReadThrough = false;
                                    break;
                                }
                                if (!bIgnoreAll) {
                                    clstrError = tr("File: %1\n%2").arg(clstrPath, LastError_Take());
                                    const QMessageBox::StandardButton eAnswer = Prompt()->question(
                                        tr("Warning"),
                                        tr("Can not add data!\n<%1>\n\n%2\n\n[ABORT]Do you want\nStop loading this "
                                           "file\nIgnore this error [YES]\n[YES to ALL] Ignore this and all further "
                                           "errors?")
                                            .arg(clstrPath, clstrError),
                                        QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::Abort,
                                        QMessageBox::Yes);
                                    if (eAnswer == QMessageBox::YesToAll) {
                                        bIgnoreAll = true;
                                    } else if (eAnswer != QMessageBox::Yes) {
                                        clstrError = tr("File loading aborted!");
                                        bReadThrough = false;
                                        break;
                                    }
                                }
                            }
                            LastError_Take();
                            if (Raw_SliceDue()) {
                                // A long file is committed in slices, and the import pauses after
                                // each, so that other writers take their turns. The next slice
                                // waits for the lock whatever the Stop: the file's end is stored.
                                if (!Sql_Commit()) {
                                    bBusy = CSQLadd::IsBusyCode(lLastDbCode);
                                    clstrError = Raw_CommitFailureText();
                                    bRefused = true;
                                    bTransaction = false;
                                    bReadThrough = false;
                                    break;
                                }
                                bSliced = true;
                                QThread::msleep(kWriteSlicePauseMs);
                                if (!Raw_BeginTransaction(false)) {
                                    bBusy = CSQLadd::IsBusyCode(lLastDbCode);
                                    clstrError = tr("File: %1\n%2").arg(clstrPath, LastError_Take());
                                    bRefused = true;
                                    bTransaction = false;
                                    bReadThrough = false;
                                    break;
                                }
                            }
                            if (ucImportCancel) {
                                bReadThrough = true;
                                bStoppedEarly = true;
                                break;
                            }
                        }
                        // The reader's findings (end reached, damaged or unknown blocks) belong
                        // to the file's flags and to the report of a normal run too.
                        pstState->LoadFlags |= pclReader->Read_GetWarnings() & 7u;
                        // Measurements before the header's time lowered the state's first time.
                        tFileFirst = qMin(tFileFirst, pstState->FirstTime);
                        tFileLast = qMax(tFileLast, pstState->LastTime);
                    }
                }
            }
        }

        // Only a file whose header was stored has rows to finish: the state still describes
        // the previous file otherwise.
        // A file whose end could not be stored (its end time, flags, the location's range) is
        // reported like a record the database refused.
        if (bHeaderStored && !bRefused && !Sql_FileEnd(pstState.get())) {
            bRefused = Raw_TransactionRefused();
            bBusy = bRefused && CSQLadd::IsBusyCode(lLastDbCode);
            const QString clstrEnd = tr("File: %1\n%2").arg(clstrPath, LastError_Take());
            clstrError = clstrError.isEmpty() ? clstrEnd : clstrError + QStringLiteral("\n") + clstrEnd;
            ullSummaryFlags |= 8;
        }
        LastError_Take();
        if (bTransaction && !bRefused && !Sql_Commit()) {
            // Sql_Commit rolled the file's rows back.
            const QString clstrCommit = Raw_CommitFailureText();
            clstrError = clstrError.isEmpty() || bReadThrough ? clstrCommit
                                                              : clstrError + QStringLiteral("\n") + clstrCommit;
            bReadThrough = false;
            bRefused = true;
        } else if (bTransaction && bRefused) {
            Raw_AbandonTransaction();
            bAbandoned = true;
        }
        // A file refused after slices of it were committed: those go too, nothing of it stays
        // (a removal refused as well leaves the part, flagged, for a later import to replace).
        QString clstrPartLeft;
        // The user stopped the import while it waited for another program's lock: a stop is no
        // refusal, and what was committed stays (flagged in part, for a later import to replace).
        const bool bStoppedWaiting = bBusy && ucImportCancel;
        if (bRefused && bSliced && !bStoppedWaiting) {
            clstrPartLeft = Raw_RemoveFile(pstState->FileNr, ullFileId, pstState->Header.LocationNr);
            if (!clstrPartLeft.isEmpty())
                clstrPartLeft = tr("<%1>\n%2\n").arg(clstrPath, clstrPartLeft);
        }
        // Committed whole or removed: nothing of the file is being stored any more.
        if (bHeaderRead) {
            QMutexLocker clLock(&clMutex);
            clStoreLocks.Release(ullFileId);
        }
        if (bAbandoned && clstrPartLeft.isEmpty()) {
            if (bBusy && !ucImportCancel && Raw_WaitTurn(clBusyWaited, ulGeneration)) {
                // Another writer's lock met inside the file's transaction: rolled back, and the
                // file runs again from its start.
                if (pclReader)
                    pclReader->Read_Close();
                pstState->FileNr = 0;
                --i;
                continue;
            }
        }
        clBusyWaited.invalidate();
        if (bStoppedWaiting && clstrPartLeft.isEmpty()) {
            // No refusal of the database, and nothing to ask.
            if (bSliced && bRefused)
                clstrResult += tr("Stopped by the user while another program held the SQL-DB:\n<%1> is stored in part "
                                  "(its end is not stored); a later import replaces the part and stores the file "
                                  "whole. The files after it are not stored.\n")
                                   .arg(clstrPath);
            else
                clstrResult += tr("Stopped by the user while another program held the SQL-DB:\n<%1> is not stored, "
                                  "nor the files after it.\n")
                                   .arg(clstrPath);
            if (pclReader)
                pclReader->Read_Close();
            bReadThrough = false;
            pstState->FileNr = 0;
            emit LoadFile_Progress_SetValue(10000);
            break;
        }
        if (bRefused) {
            // Nothing of the file stays: no rows without their file row or hour rows, no range
            // raised over them. The report counts none of its records.
            pstState->FileNr = 0;
            ullSummaryFlags |= 8;
            bReadThrough = false;
            if (clstrPartLeft.isEmpty())
                clstrError += tr("\nNothing of this file is stored.");
            else
                clstrError += tr("\nStored in part, the part could not be removed; a later import replaces it and "
                                 "stores the file whole:\n%1")
                                  .arg(clstrPartLeft);
        } else {
            for (int k = 0; k < 11; ++k)
                aulCounter[k] += aulFileCounter[k];
            if (bReplaced)
                clstrReplaced += Raw_ReplacedPartText(clstrPath, bStoppedEarly ? qint64(aulFileCounter[MonitorRecord_Measurement])
                                                                                : -1)
                                 + QStringLiteral("\n");
            if (bHeaderStored && i == 0 && !bSummaryHead) {
                bSummaryHead = true;
                clstrResult.prepend(clstrHead);
            }
            if (bHeaderStored) {
                tSummaryFirst = bAnyHeader ? qMin(tSummaryFirst, tFileFirst) : tFileFirst;
                tSummaryLast = bAnyHeader ? qMax(tSummaryLast, tFileLast) : tFileLast;
                bAnyHeader = true;
            }
        }
        if (bLoopRan && !bRefused)
            ullSummaryFlags |= pstState->LoadFlags;

        if (!clstrError.isEmpty()) {
            const QMessageBox::StandardButton eAnswer = Prompt()->question(
                tr("Warning"),
                tr("Can not load file!\n<%1>\n\n%2\n\nDo you want abort loading all other files or ignore this one?")
                    .arg(clstrPath, clstrError),
                QMessageBox::Ignore | QMessageBox::Abort, QMessageBox::Ignore);
            if (eAnswer != QMessageBox::Ignore)
                bStopped = true;
        }
        if (pclReader)
            pclReader->Read_Close();
        emit LoadFile_Progress_SetValue(10000);
        if (ucImportCancel)
            bStopped = true;
    }

    static const struct {
        int kind;
        const char *text;
    } astLines[] = {{MonitorRecord_RecordCfg, QT_TR_NOOP("RecordCfg\t: %1\n")},
                    {MonitorRecord_SdrInfo, QT_TR_NOOP("SDR HW\t: %1\n")},
                    {MonitorRecord_AssignRecord, QT_TR_NOOP("Assign records\t: %1\n")},
                    {MonitorRecord_EventCfg, QT_TR_NOOP("EventCfg\t: %1\n")},
                    {MonitorRecord_AssignEvent, QT_TR_NOOP("Assign events\t: %1\n")},
                    {MonitorRecord_Measurement, QT_TR_NOOP("Measurement\t: %1\n")},
                    {MonitorRecord_Event, QT_TR_NOOP("Events\t\t: %1\n")}};
    for (const auto &stLine : astLines)
        if (aulCounter[stLine.kind] != 0)
            clstrResult += tr(stLine.text).arg(aulCounter[stLine.kind]);

    // A file the database refused is reported with the files that were stored.
    if (bAnyHeader && (bReadThrough || (ullSummaryFlags & 8))) {
        static const char *const apszStatus[] = {QT_TR_NOOP("Status\t\t: File loaded until end\n"),
                                                 QT_TR_NOOP("Status\t\t: File was corrupt, data may lost\n"),
                                                 QT_TR_NOOP("Status\t\t: Data was unknown, ignored\n"),
                                                 QT_TR_NOOP("Status\t\t: SQL-DB rejects to add data\n")};
        for (int b = 0; b < 4; ++b)
            if (ullSummaryFlags & (uint64_t(1) << b))
                clstrResult += tr(apszStatus[b]);
        // The span as an unsigned count: the subtraction overflows for times at the range's
        // ends (the last time is never before the first one).
        const uint64_t d = TimeSpan(tSummaryFirst, tSummaryLast);
        clstrResult += tr("Duration\t: %1 days, %2:%3:%4 (hh:mm:ss)\n")
                           .arg(d / 86400)
                           .arg((d % 86400) / 3600, 2, 10, QLatin1Char('0'))
                           .arg((d % 3600) / 60, 2, 10, QLatin1Char('0'))
                           .arg(d % 60, 2, 10, QLatin1Char('0'));
        clstrResult += tr("Start\t\t: %1\n").arg(utcText(tSummaryFirst));
        clstrResult += tr("End\t\t: %1\n").arg(utcText(tSummaryLast));
    }

    clstrResult += clstrReplaced;
    delete pstState->HourCache;
    pstState->HourCache = nullptr;
    emit LoadFile_Progress_End();
    // The selected location may have new times: its years are read again and rebuilt.
    if (ulSelectedLocation != 0) {
        {
            QMutexLocker clLock(&clMutex);
            if (pclGet)
                pclGet->GetList_HistogramTime(&clListTime[0], 0, 0, ulSelectedLocation);
        }
        pclModelLocationTime->UpdateYears(true);
        // The rebuilt tree shows the measurement on display again.
        Measurement_Select(time_t(stViewMeasurement.stRecord.Measurement.MeasureTime),
                           stViewMeasurement.stMeasurementSql.MeasureCounter);
    }
    UpdateAllListViews();
    return clstrResult;
}
