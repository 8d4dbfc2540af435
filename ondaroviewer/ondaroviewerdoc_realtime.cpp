// Real-time import: the document's side of following a monitor file that is still growing.
#include "ondaroviewerdoc.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutexLocker>
#include <QSettings>
#include <QThread>
#include <cstring>

#include "cthreadimportdata.h"
#include "ondarofileformat.h"
#include "qmodellocation.h"
#include "prompt.h"
#include "sqladd.h"
#include "timerange.h"

namespace {
// The start time in a result file name ("yyyy-MM-dd_hh.mm..."), which the recorder writes in UTC.
QDateTime nameTime(const QString &clstrFileName)
{
    if (clstrFileName.size() < 16 || clstrFileName.at(10) != QLatin1Char('_'))
        return QDateTime();
    // Date and time apart: read as one local date-time, an hour missing on the local clock
    // would not be valid.
    const QDate clDate = QDate::fromString(clstrFileName.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime clTime = QTime::fromString(clstrFileName.mid(11, 5), QStringLiteral("hh.mm"));
    if (!clDate.isValid() || !clTime.isValid())
        return QDateTime();
    return QDateTime(clDate, clTime, Qt::UTC);
}

bool openNextFile(QObject *pclUser, CThreadImportData *pclThread, StructImportState *pstState,
                  StructMonitorRecord *pstRecord)
{
    COndaroViewerDoc *pclDoc = qobject_cast<COndaroViewerDoc *>(pclUser);
    return pclDoc && pclDoc->RealTime_OpenNextFile(pclThread, pstState, pstRecord);
}
}

QString COndaroViewerDoc::RealTime_Start(const QString &clstrPath, bool &bStarted)
{
    RealTime_Stop();
    bStarted = false;
    ucCaughtUp = 0;
    ucFollowRefused = 0;
    clPendingFiles.clear();
    clToldRefusals.clear();
    ulNewTimesLocation = ulSelectedLocation;
    pclListNewTimes = new QList<QDateTime>();
    pstFollowRecord = new StructMonitorRecord;
    std::memset(pstFollowRecord, 0, sizeof(StructMonitorRecord));

    QString clstrResult;
    if (!clstrPath.endsWith(QStringLiteral(".") + QStringLiteral("mf"))) {
        clstrResult = tr("Can not load: File suffix!");
    } else {
        pclFollowReader = new COndaroFileFormat();
        pclFollowSpare = new COndaroFileFormat();
        const int iOption = pclSettings->value(QStringLiteral("RealTimeImportSmb"), false).toBool()
                                ? MonitorFileOption_Reopen
                                : MonitorFileOption_Follow;
        clstrResult = pclFollowReader->Read_Open(clstrPath, &pstFollowRecord->Header, iOption);
        // The file's lock, held until the follow ends, before its row is looked at: a file that
        // another program is storing right now is refused as a stored one is.
        if (clstrResult.isEmpty()) {
            QMutexLocker clLock(&clMutex);
            if (!Raw_TakeStoreLock(pstFollowRecord->Header.FileId))
                clstrResult = tr("File: %1\n%2").arg(clstrPath, LastError_Take());
        }
        // A file stored before (followed once, stopped, and grown since) cannot be continued:
        // its header would be refused and none of its further records could be stored. Say so
        // now, before anything is read, instead of a follow that stores nothing.
        if (clstrResult.isEmpty() && Raw_FileStored(pstFollowRecord->Header.FileId))
            clstrResult = tr("File: %1\n%2")
                              .arg(clstrPath, CSQLadd::tr("%1 File already stored!")
                                                  .arg(CSQLadd::tr("Can not add data to SQL-DB:")));
        if (clstrResult.isEmpty()) {
            pclImportThread = new CThreadImportData(this, &Callback_AddRecord, &Callback_LocationTime,
                                                    &Callback_Commit, &Callback_Finished, &Callback_Progress,
                                                    &openNextFile, pclFollowReader, pclFollowSpare,
                                                    pstFollowRecord->Header);
            if (pclImportThread->EventsReady()) {
                pclImportThread->start(QThread::InheritPriority);
                bStarted = true;
                return QString();
            }
            clstrResult = CThreadImportData::tr("Can not get the resources");
        }
    }
    RealTime_Stop();
    return clstrResult;
}

void COndaroViewerDoc::RealTime_Stop()
{
    const bool bFollow = pclImportThread || pstFollowRecord;
    if (pclImportThread) {
        // The thread stores the file's end and commits; a write that waits for a database that
        // another program holds takes its turn as always (the usual wait).
        ucFollowStop = 1;
        pclImportThread->ShutDown();
        delete pclImportThread;
        pclImportThread = nullptr;
        ucFollowStop = 0;
    }
    for (COndaroFileFormat **ppclReader : {&pclFollowReader, &pclFollowSpare})
        if (*ppclReader) {
            (*ppclReader)->Read_Close();
            delete *ppclReader;
            *ppclReader = nullptr;
        }
    delete pstFollowRecord;
    pstFollowRecord = nullptr;
    QMutexLocker clLock(&clMutex);
    delete pclListNewTimes;
    pclListNewTimes = nullptr;
    // The thread has ended: the follow stores nothing more (its end was stored, or what it left
    // is stored in part for a later import to replace).
    if (bFollow) {
        clEndedFiles.clear();
        clStoreLocks.ReleaseAll();
    }
    clLock.unlock();
    // What the follow has to tell is told now, also when the window closes or the program quits.
    RealTime_TellPending();
}

void COndaroViewerDoc::RealTime_Tell(bool bWarning, const QString &clstrText)
{
    {
        QMutexLocker clLock(&clMutex);
        clFollowMessages.append(qMakePair(bWarning, clstrText));
    }
    QMetaObject::invokeMethod(this, [this]() { RealTime_TellPending(); }, Qt::QueuedConnection);
}

void COndaroViewerDoc::RealTime_TellPending()
{
    QList<QPair<bool, QString>> clMessages;
    {
        QMutexLocker clLock(&clMutex);
        clMessages.swap(clFollowMessages);
    }
    for (const auto &stMessage : qAsConst(clMessages)) {
        if (stMessage.first)
            Prompt()->warning(tr("Warning"), stMessage.second);
        else
            Prompt()->information(tr("Info"), stMessage.second);
    }
}

QString COndaroViewerDoc::Raw_ReplacedPartText(const QString &clstrPath, qint64 llStoppedAfter)
{
    if (llStoppedAfter >= 0)
        return tr("File: %1\n%2").arg(clstrPath, tr("It was stored in part before: that part is replaced by what was "
                                                    "read until the Stop (%1 measurements); the rest of the file is "
                                                    "not stored.")
                                                     .arg(llStoppedAfter));
    return tr("File: %1\n%2").arg(clstrPath, tr("It was stored in part before: that part is replaced, the file is "
                                                "stored whole."));
}

bool COndaroViewerDoc::Raw_FileStored(uint64_t ullFileId)
{
    QMutexLocker clLock(&clMutex);
    // A file stored in part is not stored: its header replaces the part.
    uint32_t ulNr = 0, ulLocation = 0, ulFlags = 0;
    return pclAdd && pclAdd->Get_StoredFile(ullFileId, &ulNr, &ulLocation, &ulFlags) && !(ulFlags & FileLoad_Pending);
}

bool COndaroViewerDoc::RealTime_IsActive()
{
    return pclImportThread && pclFollowReader && pclImportThread->isRunning();
}

QString COndaroViewerDoc::RealTime_FindNextFile(const QString &clstrPath)
{
    const QFileInfo clInfo(clstrPath);
    const QDateTime clStart = nameTime(clInfo.fileName());
    if (!clStart.isValid())
        return QString();
    QString clstrCandidate;
    QDateTime clCandidateTime;
    const QFileInfoList clList =
        clInfo.dir().entryInfoList({QStringLiteral("*_*.mf")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo &clFile : clList) {
        const QDateTime clTime = nameTime(clFile.fileName());
        if (!clTime.isValid() || clTime <= clStart)
            continue;
        if (clstrCandidate.isEmpty() || clTime <= clCandidateTime) {
            clstrCandidate = clFile.filePath();
            clCandidateTime = clTime;
        }
    }
    return clstrCandidate;
}

bool COndaroViewerDoc::RealTime_OpenNextFile(CThreadImportData *pclThread, StructImportState *pstState,
                                             StructMonitorRecord *pstRecord)
{
    COndaroFileFormat *pclCurrent = pclThread->CurrentReader();
    COndaroFileFormat *pclSpare = pclThread->SpareReader();
    if (!pclCurrent || !pclSpare)
        return false;
    const int iOptions = pclCurrent->Read_GetOptions();
    QString clstrName = pclCurrent->Read_FileName();
    for (;;) {
        clstrName = RealTime_FindNextFile(clstrName);
        if (clstrName.isEmpty())
            return false;
        if (pclSpare->Read_Open(clstrName, &pstRecord->Header, iOptions).isEmpty())
            break;
        pclSpare->Read_Close();
    }
    if (iOptions & MonitorFileOption_Reopen)
        pclSpare->Read_SetOption(2, 5);
    if (ucFollowRefused)
        return false;
    // The file left behind keeps the load flags of its own records (its row is finished with
    // them); the next file starts with none. Its end belongs to the open transaction.
    if (pstState->FileNr != 0) {
        RealTime_NotePending(pstState);
        if (!RealTime_Begin(pstState))
            return false;
        if (!Sql_FileEnd(pstState)) {
            if (Raw_TransactionRefused()) {
                RealTime_Refused(pstState);
                return false;
            }
            RealTime_ToldOnce(pstState);
            LastError_Take();
        }
        RealTime_NotePending(pstState, true);
    }
    pstState->LoadFlags = 0;
    pstRecord->RecordKind = MonitorRecord_Header;
    pstState->LastTime = qMax<int64_t>(pstState->LastTime, int64_t(pstRecord->Header.CreateTime));
    const QByteArray clPath = clstrName.toUtf8();
    std::memset(pstState->FilePath, 0, sizeof pstState->FilePath);
    std::memcpy(pstState->FilePath, clPath.constData(),
                size_t(qMin<int>(clPath.size(), int(sizeof pstState->FilePath) - 1)));
    const StructMonitorFileHeader stHeader = pstRecord->Header;
    Callback_AddRecord(this, pstRecord, pstState);
    Callback_Commit(this);
    if (ucFollowRefused)
        return false;
    pclThread->SwapReaders(stHeader);
    pclCurrent->Read_Close();
    return true;
}

// A file stays listed until its end is committed: until then a follow that stops for a refused
// write leaves it half-stored.
void COndaroViewerDoc::RealTime_NotePending(const StructImportState *pstState, bool bEnded)
{
    if (!pstState || pstState->FileNr == 0)
        return;
    for (StructPendingFile &stFile : clPendingFiles)
        if (stFile.FileNr == pstState->FileNr) {
            stFile.Ended = stFile.Ended || bEnded;
            return;
        }
    clPendingFiles.append({pstState->FileNr, pstState->Header.FileId, pstState->Header.LocationNr,
                           QString::fromUtf8(pstState->FilePath,
                                             int(qstrnlen(pstState->FilePath, sizeof pstState->FilePath))),
                           bEnded});
}

void COndaroViewerDoc::RealTime_Committed()
{
    for (int i = clPendingFiles.size() - 1; i >= 0; --i)
        if (clPendingFiles.at(i).Ended)
            clPendingFiles.removeAt(i);
}

// On the import thread. The transaction is dropped (SQLite may have rolled it back already).
// A database that refused the data: each file that had rows in it loses what earlier commits
// stored of it too, so that no file stays half-stored; a later follow or import of it stores it
// from its start. A database another program held past the wait: nothing committed is removed
// (that would wait for the same lock); the files stay flagged in part. The files before are
// stored whole.
void COndaroViewerDoc::RealTime_Refused(StructImportState *pstState)
{
    const int lCode = lLastDbCode;
    const QString clstrText = LastError_Take();
    if (ucFollowRefused.exchange(1))
        return;
    RealTime_NotePending(pstState);
    Raw_AbandonTransaction();
    // Held by another program past the wait: what earlier commits stored stays (its removal would
    // wait for the same lock); the file's row keeps its in-part flag, and a later import
    // replaces the part and stores the file whole.
    const bool bHeld = CSQLadd::IsBusyCode(lCode);
    QString clstrFiles, clstrLeft;
    for (const StructPendingFile &stFile : qAsConst(clPendingFiles)) {
        if (bHeld) {
            uint32_t ulNr = 0, ulLocation = 0, ulFlags = 0;
            bool bStored = true;
            {
                QMutexLocker clLock(&clMutex);
                if (pclAdd) {
                    pclAdd->LastDbCode = 0;
                    bStored = pclAdd->Get_StoredFile(stFile.FileId, &ulNr, &ulLocation, &ulFlags)
                              || pclAdd->LastDbCode != 0;
                    pclAdd->clstrLastError.clear();
                }
            }
            if (bStored)
                clstrLeft += QStringLiteral("<%1>\n").arg(stFile.Path);
            else
                clstrFiles += QStringLiteral("<%1>\n").arg(stFile.Path);
            continue;
        }
        const QString clstrRemove = Raw_RemoveFile(stFile.FileNr, stFile.FileId, stFile.LocationNr);
        if (clstrRemove.isEmpty())
            clstrFiles += QStringLiteral("<%1>\n").arg(stFile.Path);
        else
            clstrLeft += tr("<%1>\n%2\n").arg(stFile.Path, clstrRemove);
    }
    clPendingFiles.clear();
    // Removed, or left in part for a later import to replace: nothing of the follow is being
    // stored any more.
    Raw_ReleaseStoreLocks();
    if (pstState)
        pstState->FileNr = 0;
    QString clstrMessage;
    if (bHeld && ucFollowStop)
        clstrMessage = tr("Real time import stopped by the user. Another program held the SQL-DB past the wait, "
                          "so the data read last could not be stored.\n%1\n")
                           .arg(clstrText);
    else if (bHeld)
        clstrMessage = tr("Real time import stopped: another program held the SQL-DB past the wait.\n%1\n")
                           .arg(clstrText);
    else
        clstrMessage = tr("Real time import stopped: the SQL-DB refuses to add data.\n%1\n").arg(clstrText);
    if (!clstrFiles.isEmpty())
        clstrMessage += tr("\nNot stored, a later import stores it from its start:\n%1").arg(clstrFiles);
    if (!clstrLeft.isEmpty() && bHeld)
        clstrMessage += tr("\nStored in part (its end is not stored); a later import replaces the part and stores "
                           "the file whole:\n%1")
                            .arg(clstrLeft);
    else if (!clstrLeft.isEmpty())
        clstrMessage += tr("\nStored in part, the part could not be removed; a later import replaces it and "
                           "stores the file whole:\n%1")
                            .arg(clstrLeft);
    if (pclImportThread)
        pclImportThread->RequestStop();
    // The progress dialog of a follow that is still catching up closes; the lists show what is
    // stored.
    emit LoadFile_Progress_End();
    QMetaObject::invokeMethod(this, "UpdateAllListViews", Qt::QueuedConnection);
    RealTime_Tell(true, clstrMessage);
}

// On the import thread: the follow's write transaction, begun with its first write after a
// commit. A database held past the wait (or the follow's stop during it) stops the follow as a
// refusal does.
bool COndaroViewerDoc::RealTime_Begin(StructImportState *pstState)
{
    if (Sql_BeginTransaction())
        return true;
    RealTime_Refused(pstState);
    return false;
}

// On the import thread: a record or a file end the database refused on its own (the
// transaction goes on) is told once per file and kind of failure.
void COndaroViewerDoc::RealTime_ToldOnce(const StructImportState *pstState)
{
    // A record of its own kind that could not be stored (an unknown configuration, a file stored
    // before) is no refusal of the database; the file's load flags tell it.
    if (lLastDbCode == 0)
        return;
    const QString clstrPath =
        QString::fromUtf8(pstState->FilePath, int(qstrnlen(pstState->FilePath, sizeof pstState->FilePath)));
    const QString clstrKey = clstrPath + QLatin1Char('\n') + QString::number(lLastDbCode);
    if (clToldRefusals.contains(clstrKey))
        return;
    clToldRefusals.append(clstrKey);
    RealTime_Tell(true, tr("Can not add data!\n<%1>\n\n%2").arg(clstrPath, clstrLastError));
}

void COndaroViewerDoc::Callback_AddRecord(QObject *pclUser, const StructMonitorRecord *pstRecord,
                                          StructImportState *pstState)
{
    COndaroViewerDoc *pclDoc = qobject_cast<COndaroViewerDoc *>(pclUser);
    if (!pclDoc || pclDoc->ucFollowRefused || !pclDoc->RealTime_Begin(pstState))
        return;
    const bool bStored = pclDoc->Sql_AddRecord(pstRecord, pstState);
    if (!bStored && pclDoc->Raw_TransactionRefused()) {
        pclDoc->RealTime_Refused(pstState);
        return;
    }
    if (bStored)
        pclDoc->RealTime_NotePending(pstState);
    else if (pstRecord->RecordKind != MonitorRecord_Header)
        pclDoc->RealTime_ToldOnce(pstState);
    if (bStored && pstRecord->RecordKind == MonitorRecord_Header && pclDoc->bReplacedPart) {
        const QString clstrText = Raw_ReplacedPartText(
            QString::fromUtf8(pstState->FilePath, int(qstrnlen(pstState->FilePath, sizeof pstState->FilePath))));
        pclDoc->RealTime_Tell(false, clstrText);
    }
    if (!bStored && pstRecord->RecordKind == MonitorRecord_Header) {
        // The state still names the file before; the records of this one must not be stored
        // under it. Without a file number its measurements and events are refused.
        pstState->FileNr = 0;
        // The whole file is left out (a file stored before, met as the next hour's file): the
        // window says so, as it does when a follow is refused at its start.
        const QString clstrText =
            tr("File: %1\n%2")
                .arg(QString::fromUtf8(pstState->FilePath, int(qstrnlen(pstState->FilePath, sizeof pstState->FilePath))),
                     pclDoc->LastError_Take());
        pclDoc->RealTime_Tell(false, clstrText);
    }
    pclDoc->LastError_Take();
    if (bStored && pclDoc->Raw_SliceDue()) {
        // A long catch-up: the slice is committed with the file's range so far (its end is not
        // stored, its in-part flag says so), and the follow pauses for the other writers' turn.
        Callback_LocationTime(pclDoc, pstState);
        Callback_Commit(pclDoc);
        if (pclDoc->ucFollowRefused)
            return;
        QThread::msleep(kWriteSlicePauseMs);
    }
    if (!pclDoc->ucCaughtUp || pstState->Header.LocationNr != pclDoc->ulSelectedLocation)
        return;
    QMutexLocker clLock(&pclDoc->clMutex);
    if (!pclDoc->ucCaughtUp || pstState->Header.LocationNr != pclDoc->ulSelectedLocation || !pclDoc->pclListNewTimes)
        return;
    if (pclDoc->ulNewTimesLocation != pstState->Header.LocationNr) {
        pclDoc->pclListNewTimes->clear();
        pclDoc->ulNewTimesLocation = pstState->Header.LocationNr;
    }
    // A time no date can hold (beyond about 292 million years) has no place in the time tree.
    if (pstRecord->RecordKind == MonitorRecord_Measurement) {
        const QDateTime clTime = TimeUtc(int64_t(pstRecord->Measurement.MeasureTime));
        if (clTime.isValid())
            pclDoc->pclListNewTimes->append(clTime);
    }
}

bool COndaroViewerDoc::Callback_LocationTime(QObject *pclUser, StructImportState *pstState)
{
    COndaroViewerDoc *pclDoc = qobject_cast<COndaroViewerDoc *>(pclUser);
    if (!pclDoc || pstState->FileNr == 0 || pclDoc->ucFollowRefused)
        return false;
    // Inside the follow's open transaction; without one, in a transaction of its own.
    bool bOwn = false;
    {
        QMutexLocker clLock(&pclDoc->clMutex);
        bOwn = pclDoc->pclTransactionOwner != QThread::currentThread();
    }
    if (!pclDoc->RealTime_Begin(pstState))
        return false;
    bool bOk = pclDoc->Sql_UpdateLocationTime(pstState);
    if (!bOk && pclDoc->Raw_TransactionRefused()) {
        pclDoc->RealTime_Refused(pstState);
        return false;
    }
    if (!bOk)
        pclDoc->RealTime_ToldOnce(pstState);
    pclDoc->LastError_Take();
    if (bOwn && !pclDoc->Sql_Commit()) {
        pclDoc->RealTime_Refused(pstState);
        return false;
    }
    return bOk;
}

void COndaroViewerDoc::Callback_Commit(QObject *pclUser)
{
    COndaroViewerDoc *pclDoc = qobject_cast<COndaroViewerDoc *>(pclUser);
    if (!pclDoc || pclDoc->ucFollowRefused)
        return;
    // The next transaction begins with the next write: while the follow waits for new data it
    // holds no lock, and another writer takes its turn.
    if (!pclDoc->Sql_Commit()) {
        pclDoc->RealTime_Refused(nullptr);
        return;
    }
    pclDoc->RealTime_Committed();
    if (pclDoc->ucCaughtUp)
        pclDoc->RealTime_NotifyNewTimes();
}

void COndaroViewerDoc::Callback_Finished(QObject *pclUser, StructImportState *pstState)
{
    COndaroViewerDoc *pclDoc = qobject_cast<COndaroViewerDoc *>(pclUser);
    if (!pclDoc || pclDoc->ucFollowRefused)
        return;
    // A run that never stored a header has no file row to finish.
    if (pstState->FileNr != 0) {
        pclDoc->RealTime_NotePending(pstState);
        if (!pclDoc->RealTime_Begin(pstState))
            return;
        if (!pclDoc->Sql_FileEnd(pstState)) {
            if (pclDoc->Raw_TransactionRefused()) {
                pclDoc->RealTime_Refused(pstState);
                return;
            }
            pclDoc->RealTime_ToldOnce(pstState);
            pclDoc->LastError_Take();
        }
        pclDoc->RealTime_NotePending(pstState, true);
    }
    if (!pclDoc->Sql_Commit()) {
        pclDoc->RealTime_Refused(pstState);
        return;
    }
    pclDoc->RealTime_Committed();
    pclDoc->LastError_Take();
    // The follow's last write: its files are stored (or, an end the database refused on its
    // own, left in part for a later import to replace).
    pclDoc->Raw_ReleaseStoreLocks();
    if (pclDoc->ucCaughtUp)
        pclDoc->RealTime_NotifyNewTimes();
}

void COndaroViewerDoc::Callback_Progress(QObject *pclUser, double dPercent)
{
    COndaroViewerDoc *pclDoc = qobject_cast<COndaroViewerDoc *>(pclUser);
    if (!pclDoc)
        return;
    if (dPercent < 0 || dPercent > 100) {
        emit pclDoc->LoadFile_Progress_SetValue(10000);
        pclDoc->ucCaughtUp = 1;
        QMetaObject::invokeMethod(pclDoc, "UpdateAllListViews", Qt::QueuedConnection);
    } else {
        emit pclDoc->LoadFile_Progress_SetValue(int(dPercent * 100.0));
    }
}

void COndaroViewerDoc::RealTime_NotifyNewTimes()
{
    QList<QDateTime> clTimes;
    {
        QMutexLocker clLock(&clMutex);
        if (!pclListNewTimes)
            return;
        if (ulNewTimesLocation != ulSelectedLocation) {
            pclListNewTimes->clear();
            return;
        }
        if (!ucCaughtUp)
            return;
        clTimes = *pclListNewTimes;
        pclListNewTimes->clear();
    }
    for (const QDateTime &clTime : qAsConst(clTimes))
        emit LocationTime_LatestRealTimeMeasurement(clTime);
}

void COndaroViewerDoc::RealTime_LocationTimeChanged(const unsigned int ulLocationNumber)
{
    // A location the list does not show yet waits for the next full refresh (UpdateAllListViews).
    if (!pclGet || !pclModelLocation || !pclModelLocation->FindLocationItem(ulLocationNumber))
        return;
    const QList<StructLocationList> clList = LocationList_Get();
    for (const StructLocationList &stRow : clList)
        if (stRow.LocationNr == ulLocationNumber) {
            StructLocationList stCopy = stRow;
            pclModelLocation->UpdateLocation(&stCopy);
            return;
        }
}
