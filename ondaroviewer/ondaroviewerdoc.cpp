// The document object, the result database's life cycle and the wrappers the importers use.
#include "ondaroviewerdoc.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMutexLocker>
#include <QSet>
#include <QSettings>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include "cthreadimportdata.h"
#include "ondarofileformat.h"
#include "prompt.h"
#include "qmodellocation.h"
#include "qmodellocationtime.h"
#include "sqlcreate.h"
#include "sqldriver.h"

namespace {
// Pages a write transaction may keep in memory before SQLite writes them into the database file
// (128 MiB at the usual page size of 4 KiB); a transaction of the viewer holds the database
// for about a second, far less.
constexpr int kCacheSpillPages = 32768;
}

COndaroViewerDoc::COndaroViewerDoc() : QObject(nullptr)
{
    pclSettings = new QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brannoc"),
                                QGuiApplication::applicationDisplayName());
    Settings_Load(pclSettings);
    pclModelLocation = new CModelLocation(this);
    pclModelLocationTime = new CModelLocationTime(nullptr, this);
    // Emitted on the import thread too; the location list is refreshed in the GUI thread.
    connect(this, &COndaroViewerDoc::Signal_Update_NewLocation_Time, this,
            &COndaroViewerDoc::RealTime_LocationTimeChanged);
}

COndaroViewerDoc::~COndaroViewerDoc()
{
    RealTime_Stop();
    pclSettings->sync();
    delete pclSettings;
    pclSettings = nullptr;
    delete pclModelLocationTime;
    pclModelLocationTime = nullptr;
    Sql_Close();
    delete pstToolResult;
    delete pstToolPrevious;
    delete[] pscToolBins;
    delete pclModelLocation;
    pclModelLocation = nullptr;
    delete pclOwnPrompt;
}

void COndaroViewerDoc::SetPrompt(OndaroPrompt *pclNewPrompt) { pclPrompt = pclNewPrompt; }

OndaroPrompt *COndaroViewerDoc::Prompt()
{
    if (pclPrompt)
        return pclPrompt;
    if (!pclOwnPrompt)
        pclOwnPrompt = new OndaroWidgetPrompt(nullptr);
    return pclOwnPrompt;
}

QString COndaroViewerDoc::LastError_Take()
{
    const QString clstrText = clstrLastError;
    clstrLastError.clear();
    lLastDbCode = 0;
    return clstrText;
}

// ---- life cycle ---------------------------------------------------------------------------------

QString COndaroViewerDoc::Raw_Open(const QString &clstrPath, bool bCreate)
{
    Sql_Close();
    ucTransactionOpen = 0;
    const QString clstrCreate = tr("Can not create SQL-DB: ");
    const QString clstrPrefix = bCreate ? clstrCreate : tr("Can not open SQL-DB: ");
    QString clstrResult;
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        clstrResult = clstrCreate + tr("SQLite not supported!");
    } else {
        pclDriver = CSQLdriver_Sqlite::NewOwnConnection(); // documents open at once keep apart
        Raw_NewAdder();
        pclGet = new CSQLget(pclDriver);
        if (!pclDriver->isValid() || !pclDriver->driver()) {
            clstrResult = clstrPrefix + tr("Error while init SQL-Lite driver!");
        } else if (!pclDriver->driver()->hasFeature(QSqlDriver::BLOB)) {
            clstrResult = clstrPrefix + tr("No support for BLOB datatype!");
        } else if (!pclDriver->driver()->hasFeature(QSqlDriver::Transactions)) {
            clstrResult = clstrPrefix + tr("No support for transactions!");
        } else {
            pclDriver->setDatabaseName(clstrPath);
            if (!pclDriver->open()) {
                clstrResult = clstrCreate + tr("Can not open: %1!").arg(pclDriver->lastError().text());
            } else {
                clStoreLocks.SetDatabase(clstrPath);
                // The connection's changes stay in memory until their commit (up to a large
                // bound): changes spilled into the file in the middle of a transaction take the
                // file for it alone, and every reader of another program is shut out until the
                // commit (a spill while one reads waits for it first).
                QSqlQuery clPragma(*static_cast<QSqlDatabase *>(pclDriver));
                clPragma.exec(QStringLiteral("PRAGMA cache_spill = %1;").arg(kCacheSpillPages));
                if (bCreate) {
                    CSQLcreate clCreate(pclDriver);
                    clstrResult = clCreate.CreateResultTables();
                } else {
                    clstrResult = Raw_CheckResultDatabase();
                }
            }
        }
    }
    if (!clstrResult.isEmpty())
        Sql_Close();
    UpdateAllListViews();
    return clstrResult;
}

// SQLite opens any file lazily, so the tables are asked for: one question per table the import
// writes (its key column), and per stored location its two measurement tables. A file SQLite
// cannot read, a configuration database and a result database that lost a table all fail a
// question and are no result database. A database that another program holds locked fails it
// too, after SQLite's wait for the lock, and is refused as a database that could not be opened,
// with SQLite's own text: it may well be a result database.
// Each question reads the table's first row at most: what it asks is whether the table and its
// column are there and readable, which does not grow with the rows (a search for a value in an
// unindexed column read every event of the database at each open).
QString COndaroViewerDoc::Raw_CheckResultDatabase()
{
    const QString clstrForeign = tr("Can not open SQL-DB: ") + tr("Not a result database!");
    if (!pclDriver)
        return clstrForeign;
    QSqlQuery clQuery(*static_cast<QSqlDatabase *>(pclDriver));
    QString clstrBusy;
    const auto answers = [&](const QString &clstrText) {
        if (!clstrText.isEmpty() && clQuery.exec(clstrText)) {
            clQuery.finish();
            return true;
        }
        // SQLite's primary result codes SQLITE_BUSY (5) and SQLITE_LOCKED (6).
        const int lCode = clQuery.lastError().nativeErrorCode().toInt() & 0xFF;
        if (lCode == 5 || lCode == 6)
            clstrBusy = tr("Can not create SQL-DB: ") + tr("Can not open: %1!").arg(clQuery.lastError().text());
        return false;
    };
    const auto firstRow = [this](const QString &clstrTable, const QString &clstrKey) {
        const SqlColumnList clKey{{clstrKey, SqlColumn_U64, 0}};
        return pclDriver->Driver_Get_List(clstrTable, &clKey, 1u, QString(), false, QString(), SqlOpenBound,
                                          SqlOpenBound, 1, 0);
    };
    static const struct {
        const char *pszTable, *pszKey;
    } astTables[] = {{"Location_Table", "LocationNr"},         {"RecordCfg_Table", "RecordCfgNr"},
                     {"EventCfg_Table", "EventCfgNr"},         {"Device_Table", "DeviceNr"},
                     {"Sdr_Table", "SdrNr"},                   {"AssignRecord_Table", "AssignRecordNr"},
                     {"AssignEvent_Table", "AssignEventNr"},   {"File_Table", "FileNr"},
                     {"GeneralEvent_Table", "EventMagic"},     {"GeneralEventDebug_Table", "EventMagic"}};
    for (const auto &stTable : astTables)
        if (!answers(firstRow(QLatin1String(stTable.pszTable), QLatin1String(stTable.pszKey))))
            return clstrBusy.isEmpty() ? clstrForeign : clstrBusy;
    // Every location row, whatever its name: a new file of the location adds to its tables.
    SqlColumnList clColumns;
    CSQLcreate::ColumnList_Location(&clColumns);
    const uint32_t ulMask = pclDriver->Driver_Get_ColumnMask(&clColumns, 1, "LocationNr");
    QList<uint32_t> clLocations;
    const QString clstrList = pclDriver->Driver_Get_List(QStringLiteral("Location_Table"), &clColumns, ulMask, QString(),
                                                         false, QString(), SqlOpenBound, SqlOpenBound, 0, 0);
    if (clstrList.isEmpty() || !clQuery.exec(clstrList)) {
        answers(QString()); // classifies the failure
        return clstrBusy.isEmpty() ? clstrForeign : clstrBusy;
    }
    while (clQuery.next())
        clLocations << clQuery.value(0).toUInt();
    clQuery.finish();
    for (const uint32_t ulLocation : qAsConst(clLocations)) {
        if (!answers(firstRow(CSQLcreate::MeasurementTableName(ulLocation), QStringLiteral("MeasureTime")))
            || !answers(firstRow(CSQLcreate::MeasurementHourTableName(ulLocation), QStringLiteral("MeasureHour"))))
            return clstrBusy.isEmpty() ? clstrForeign : clstrBusy;
    }
    return QString();
}

QString COndaroViewerDoc::Sql_CreateLocal(const QString &clstrPath) { return Raw_Open(clstrPath, true); }

QString COndaroViewerDoc::Sql_Connect(const QString &clstrPath) { return Raw_Open(clstrPath, false); }

void COndaroViewerDoc::Sql_Close()
{
    // The import thread works on the driver, the adder and the reader.
    RealTime_Stop();
    bClosing = true;
    if (pclDriver && pclDriver->isOpen()) {
        if (ucTransactionOpen) {
            // The import thread has ended: what it left open is this thread's to finish.
            pclTransactionOwner = QThread::currentThread();
            Sql_Commit();
        }
        pclDriver->close();
    }
    ucTransactionOpen = 0;
    pclTransactionOwner = nullptr;
    // Whatever this document stored is committed or gone: no file of it is being stored.
    clEndedFiles.clear();
    clStoreLocks.SetDatabase(QString());

    clListFile.clear();
    for (QList<QDateTime> &clList : clListTime)
        clList.clear();
    clListDisplayed.clear();
    clListSecondMeasurements.clear();
    clListDatabaseEvents.clear();
    clListLocalEvents.clear();
    clListEventGroups.clear();
    clListAssignedRecords.clear();
    if (pclModelLocation)
        pclModelLocation->SetHeader();
    if (pclModelLocationTime)
        pclModelLocationTime->SetHeader();

    const QString clstrConnection = pclDriver ? pclDriver->connectionName() : QString();
    ++ulDatabaseGeneration; // a search or tool that runs on lets go of the reader
    delete pclAdd;
    pclAdd = nullptr;
    delete pclGet;
    pclGet = nullptr;
    delete pclDriver;
    pclDriver = nullptr;
    if (!clstrConnection.isEmpty())
        QSqlDatabase::removeDatabase(clstrConnection);
    bClosing = false;

    ulSelectedLocation = 0;
    LocationTime_ViewMeasurement(nullptr);
    Measurement_Tool_Clear();
    emit LocationTime_UpdateRecordCfg();
}

namespace {
// Measurements read at a time while the ranges are regenerated.
constexpr uint32_t kRegeneratePage = 20000;
// Files whose rows a write step of Regenerate cache reads at a time.
constexpr int kRegenerateFiles = 500;
// How long a write step reads an older location's measurements at first while it holds the
// lock, and at most: a step that could not read them to their end in that time reads for twice
// as long the next time.
constexpr qint64 kStepReadMs = 500;
constexpr qint64 kStepReadMaxMs = 4000;
// How long steps may go on without reading an older location's measurements to their end (another
// program storing them faster than they are read) before that location's files are given up.
constexpr qint64 kUnreadPatienceMs = 60000;
// Files named one by one in Regenerate's report of the ranges it could not set; the rest counted.
constexpr int kNamedFiles = 10;
// How long one step of Regenerate cache holds the write lock at most (it stops taking new
// updates then), and the pause between two steps (and between the slices of a follow's
// catch-up): a writer of another program that waits for the lock polls for it at least every
// 100 ms and takes its turn.
constexpr qint64 kStepMs = 250;
constexpr unsigned long kStepPauseMs = 150;
}

QString COndaroViewerDoc::Sql_RegenerateCache(bool &bOk)
{
    bOk = true;
    {
        QMutexLocker clLock(&clMutex);
        if (!pclDriver || !pclDriver->isOpen() || !pclGet || !pclAdd)
            return tr("Regenerate SQL-DB: Can not open!");
    }
    // Started again from the window's events while the first run waits for its turn: that run
    // stores the ranges and tells what failed.
    if (bRegenerating)
        return QString();
    bRegenerating = true;
    struct Done {
        bool &b;
        ~Done() { b = false; }
    } clDone{bRegenerating};
    const uint32_t ulGeneration = ulDatabaseGeneration;
    QString clstrResult;

    // A location whose measurement table has the index over the file number and time: each
    // write step reads the ranges of the files it stores from that index, inside its own write
    // transaction, so each range is that of the file's rows at the step's commit, and the step's
    // cost follows its files' rows.
    // A location of an older database without that index: the files' ranges come from one walk
    // over the location's measurements in row-id order, in short reads that write nothing (its
    // table has at most the indexes over the time and over the counter, so a search for one
    // file's rows reads the whole table, inside a step too). Rows another program stores later
    // get row ids above all rows there: each write step first reads the rows after the last one
    // read, inside its own write transaction. A row stored under a row id the walk had passed
    // (one that removed rows freed) means that every row from there up was gone meanwhile, among
    // them the row a read ended at: each read first finds that row as it was, and where it is gone
    // (or another), reads again from the row an earlier read ended at that is still there. So the
    // walk has read every row there is, whoever stored it, at a cost that follows the rows the
    // other programs stored or changed. A step reads them for a while at most; one that did not
    // get to their end stores none of that location's files, keeps what it read and the next
    // step goes on from there (the rows other files gained are no reason to give a file up).
    // (A tail stored again row for row with the same file and time at that row is not told
    // from the rows there before; rows written under row ids of the writer's own choosing, or
    // changed in place, are not seen either: only a read of the whole table sees those.)
    // A file may have lost rows since the walk read them (a part removed and stored again, also
    // under the same number with a row equal field by field to the one the list gave): the step
    // looks up the two rows that give each file's range by their row ids, and stores a range only
    // where both are there as they were read, so a range it stores is that of the file's rows at
    // its commit. Rows a file gained (a follow's commit) were read with the rest. A file whose
    // range-giving rows went is walked again in a round of its own.
    // A location's range is read inside the step itself (both ends are index look-ups).
    struct StructWalk {
        uint32_t Nr;
        bool Indexed;
        QList<StructSqlRowMark> Marks; // the rows its reads ended at
        QMap<uint32_t, StructSqlFileRowRange> Files;
        QString Failed; // a read of the rows failed: the location's files are left as stored
        bool Busy;      // that read met another program's lock
    };
    struct StructEntry {
        int Walk;
        bool File;
        uint32_t Nr;
        StructSqlFileItem Row; // the file's row as the list gave it
        QString Name;
    };
    QList<StructWalk> clWalks;
    QList<StructEntry> clEntries;
    QList<StructLocationList> clLocations;
    QList<StructSqlFileItem> clFiles;
    // The database was closed meanwhile.
    const auto closed = [&]() { return ulDatabaseGeneration != ulGeneration || !pclGet; };
    // With the mutex held, after a read that failed: its text (what was read where the reader
    // gives none) and whether it met another program's lock.
    const auto readFailed = [this](const QString &clstrWhat, QString *pclstrFailed, bool *pbBusy) {
        *pclstrFailed = pclGet->clstrLastError.isEmpty() ? clstrWhat : pclGet->clstrLastError;
        *pbBusy = CSQLadd::IsBusyCode(pclGet->LastDbCode);
        pclGet->clstrLastError.clear();
    };
    // A read without the lock, run with the mutex held (read() true when it read). Not while the
    // import thread's transaction is open on the connection: its rows are not committed yet (and
    // their row ids come again if it is rolled back). A read that meets another program's lock
    // (its commit, a transaction too large for its memory, or one that holds the database for
    // itself) waits for its turn as a write does and is tried again. False where it could not
    // read: the failure's text in *pclstrFailed, *pbBusy whether it was that lock past the wait;
    // an empty text where the database was closed meanwhile or the wait for the import thread's
    // transaction ended (the last error text says so).
    const auto readInTurn = [&](const auto &read, const QString &clstrWhat, QString *pclstrFailed, bool *pbBusy) {
        QElapsedTimer clWaited;
        for (;;) {
            pclstrFailed->clear();
            QMutexLocker clLock(&clMutex);
            if (!Raw_LockForWrite(clLock, false) || closed())
                return false;
            pclGet->LastDbCode = 0;
            pclGet->clstrLastError.clear();
            if (read())
                return true;
            readFailed(clstrWhat, pclstrFailed, pbBusy);
            if (!*pbBusy)
                return false;
            clLock.unlock();
            if (!Raw_WaitTurn(clWaited, ulGeneration, false)) {
                if (closed())
                    pclstrFailed->clear();
                return false;
            }
        }
    };
    // A failure before anything was stored: the database's text, and that every range is as it was.
    const QString clstrNoneChanged = tr("No range was changed: the ranges stored before are kept.");
    const auto failedBeforeAll = [&](const QString &clstrFailure) {
        if (closed())
            return tr("Regenerate SQL-DB: Can not open!");
        bOk = false;
        return clstrFailure + QStringLiteral("\n") + clstrNoneChanged + QStringLiteral("\n");
    };
    // Every location and file: a list that could not be read is no list without entries. The
    // document's lists (the window's) are taken only once read.
    {
        QString clstrFailed;
        bool bBusy = false;
        if (!readInTurn(
                [&]() {
                    if (!pclGet->GetList_Location(&clLocations) || !pclGet->GetList_File(&clFiles))
                        return false;
                    clListLocation = clLocations;
                    clListFile = clFiles;
                    return true;
                },
                tr("Can not read the locations and files!"), &clstrFailed, &bBusy))
            return failedBeforeAll(clstrFailed.isEmpty() ? LastError_Take() : clstrFailed);
    }
    // In the order of their numbers: a step reads the rows of its files in one look-up.
    std::stable_sort(clFiles.begin(), clFiles.end(),
                     [](const StructSqlFileItem &a, const StructSqlFileItem &b) { return a.FileNr < b.FileNr; });
    const QString clstrMeasurements = tr("Can not read the measurements!");
    // With the mutex held: the next page of the location's rows after the last one read.
    const auto nextPage = [this](StructWalk &stWalk, bool *pbDone) {
        return pclGet->GetData_Time_MinMax_Files(stWalk.Nr, &stWalk.Marks, kRegeneratePage, &stWalk.Files, pbDone);
    };
    const auto readPage = [&](StructWalk &stWalk, bool *pbDone) {
        pclGet->LastDbCode = 0;
        if (nextPage(stWalk, pbDone))
            return true;
        readFailed(clstrMeasurements, &stWalk.Failed, &stWalk.Busy);
        return false;
    };
    // The rows stored after the last one read, in short reads of their own, each read in turn.
    // False where the database was closed or the import thread's transaction stayed open.
    const auto catchUp = [&](StructWalk &stWalk) {
        for (bool bDone = stWalk.Indexed; !bDone && stWalk.Failed.isEmpty();)
            if (!readInTurn([&]() { return nextPage(stWalk, &bDone); }, clstrMeasurements, &stWalk.Failed,
                            &stWalk.Busy)
                && stWalk.Failed.isEmpty())
                return false;
        return true;
    };
    // The files whose ranges could not be set, by what happened: each failure told once at the
    // end (a text of the database on a line of its own), with the first files named and the rest
    // counted.
    struct StructUnset {
        QString Failure; // the database's text, said once; empty where Why says it all
        QString Why;     // after each file's name
        QStringList Names;
    };
    QList<StructUnset> clUnset;
    const QString clstrKept = tr("The range stored before is kept.");
    const auto unsetWhy = [&](const QString &clstrFailure, const QString &clstrWhy, const QString &clstrName) {
        bOk = false;
        for (StructUnset &stUnset : clUnset)
            if (stUnset.Failure == clstrFailure && stUnset.Why == clstrWhy) {
                stUnset.Names << clstrName;
                return;
            }
        clUnset.append({clstrFailure, clstrWhy, QStringList{clstrName}});
    };
    // A file whose range the database's failure left as stored.
    const auto unset = [&](const QString &clstrFailure, const QString &clstrName) {
        unsetWhy(clstrFailure, clstrKept, clstrName);
    };
    // Entries from lFrom on that a failure left unstored, but those the step named already: each
    // keeps the range stored before, and is named.
    const auto left = [&](int lFrom, const QSet<int> &clNamed) {
        for (int k = lFrom; k < clEntries.size(); ++k)
            if (!clNamed.contains(k))
                unset(QString(), clEntries.at(k).Name);
    };
    for (const StructLocationList &stLocation : qAsConst(clLocations)) {
        clWalks.append({stLocation.LocationNr, false, {}, {}, QString(), false});
        StructWalk &stWalk = clWalks.last();
        const int lWalk = clWalks.size() - 1;
        {
            QMutexLocker clLock(&clMutex);
            if (closed())
                return tr("Regenerate SQL-DB: Can not open!");
            // Where the index cannot be asked for, the location's rows are walked: the walk's own
            // reads wait their turn, and a failure of theirs is told.
            bool bIndexed = false;
            if (!pclGet->Has_FileIndex(stLocation.LocationNr, &bIndexed))
                pclGet->clstrLastError.clear();
            stWalk.Indexed = bIndexed;
        }
        if (!catchUp(stWalk))
            return failedBeforeAll(LastError_Take());
        clEntries.append({lWalk, false, stLocation.LocationNr, StructSqlFileItem(), stLocation.LocationName});
        for (const StructSqlFileItem &stFile : qAsConst(clFiles)) {
            if (stFile.LocationNr != stLocation.LocationNr)
                continue;
            if (!stWalk.Failed.isEmpty()) {
                unset(stWalk.Failed, stFile.FileName);
                continue;
            }
            clEntries.append({lWalk, true, stFile.FileNr, stFile, stFile.FileName});
        }
    }
    // Files of a location without the index whose rows that gave their range went since the
    // walk: their rows are walked again after the steps, without the lock (a search for one file
    // inside a step would walk the whole table while holding it), and they are stored in a round
    // of their own. A file whose rows change again round after round keeps what was stored
    // before, and is named.
    QMap<QPair<int, uint32_t>, StructEntry> clAgain;
    constexpr int kRegenerateRounds = 3;
    // How long a step reads an older location's measurements while it holds the lock.
    qint64 llReadMs = kStepReadMs;
    for (int lRound = 0;; ++lRound) {
        // Stored in steps: each a write transaction of its own that holds the lock briefly. A busy
        // answer inside one rolls that step back, and it runs again once the other writer let go.
        QElapsedTimer clWaited;
        // Since when steps have not read a location's measurements to their end.
        QElapsedTimer clUnread;
        // Entries a step that failed has named.
        QSet<int> clNamed;
        int i = 0;
        while (i < clEntries.size()) {
            // What was stored meanwhile, read before the lock is taken: the step itself reads only
            // what comes between.
            bool bCaughtUp = true;
            for (StructWalk &stWalk : clWalks)
                if (!(bCaughtUp = catchUp(stWalk)))
                    break;
            if (!bCaughtUp && closed())
                return tr("Regenerate SQL-DB: Can not open!");
            // Its waits are not the import's: the Stop of an import's progress does not end them.
            if (!bCaughtUp || !Raw_BeginTransaction(false)) {
                bOk = false;
                clstrResult += LastError_Take() + QStringLiteral("\n");
                break;
            }
            QElapsedTimer clStep;
            clStep.start();
            int j = i;
            int lRefused = 0;
            QString clstrStep;
            // Files this step could not store: (failure, entry).
            QList<QPair<QString, int>> clStepUnset;
            // The location whose measurements the step did not read to their end in its time.
            int lUnreadWalk = -1;
            // The locations' ranges this step stores, for the cached list once committed.
            QList<StructLocationList> clStored;
            {
                QMutexLocker clLock(&clMutex);
                if (!pclAdd || !pclGet || ulDatabaseGeneration != ulGeneration)
                    return tr("Regenerate SQL-DB: Can not open!");
                // The step's files as they are now, read in batches of neighbouring numbers as the
                // step comes to them: a file removed meanwhile (or whose number another program's
                // file has taken over) keeps what its importer stored.
                QHash<uint32_t, StructSqlFileItem> clRows;
                QHash<uint32_t, QPair<int64_t, int64_t>> clRanges;
                // The rows the walk took the batch's ranges from, as they are now (row id -> file
                // number, time).
                QHash<int64_t, QPair<uint32_t, int64_t>> clWalkedRows;
                int lReadUpTo = i;
                QString clstrBatchFailed;
                QSet<int> clCaughtUp;
                for (; j < clEntries.size() && (j == i || clStep.elapsed() < kStepMs); ++j) {
                    const StructEntry &stEntry = clEntries.at(j);
                    StructWalk &stWalk = clWalks[stEntry.Walk];
                    bool bStored = true;
                    if (!stEntry.File) {
                        int64_t tFirst = -1, tLast = -1;
                        pclGet->clstrLastError.clear();
                        if (pclGet->GetData_Time_MinMax_Location(stEntry.Nr, &tFirst, &tLast)) {
                            bStored = pclAdd->ChangeValue_LocationRange(stEntry.Nr, tFirst, tLast);
                            if (bStored) {
                                StructLocationList stRow{};
                                stRow.LocationNr = stEntry.Nr;
                                stRow.LocationDataStart = tFirst;
                                stRow.LocationDataEnd = tLast;
                                clStored.append(stRow);
                            }
                        } else if (!pclGet->clstrLastError.isEmpty()) {
                            // (A location without any measurement keeps its stored range.)
                            clstrStep += tr("%1: %2\n").arg(stEntry.Name, pclGet->clstrLastError);
                        }
                        pclGet->clstrLastError.clear();
                        if (bStored)
                            continue;
                    } else {
                        if (!stWalk.Indexed && stWalk.Failed.isEmpty() && !clCaughtUp.contains(stEntry.Walk)) {
                            clCaughtUp.insert(stEntry.Walk);
                            // The rows stored since the read before the step (whichever files
                            // they are of, or rows read again from further below), for a while
                            // at most while the lock is held. Not at their end: the step stores
                            // none of this location's files; what it read is kept and the next
                            // step goes on from there.
                            QElapsedTimer clRead;
                            clRead.start();
                            bool bDone = false;
                            while (!bDone && clRead.elapsed() < llReadMs && readPage(stWalk, &bDone)) {
                            }
                            if (!bDone && stWalk.Failed.isEmpty()) {
                                lUnreadWalk = stEntry.Walk;
                                break;
                            }
                        }
                        if (j >= lReadUpTo) {
                            // The next files of this location, up to a batch.
                            int k = j;
                            while (k < clEntries.size() && k - j < kRegenerateFiles && clEntries.at(k).File
                                   && clEntries.at(k).Walk == stEntry.Walk)
                                ++k;
                            const uint32_t ulFrom = stEntry.Nr, ulTo = clEntries.at(k - 1).Nr;
                            lReadUpTo = k;
                            clRows.clear();
                            clRanges.clear();
                            clWalkedRows.clear();
                            clstrBatchFailed.clear();
                            QList<int64_t> clRowIds;
                            if (!stWalk.Indexed)
                                for (int l = j; l < k; ++l) {
                                    const auto it = stWalk.Files.constFind(clEntries.at(l).Nr);
                                    if (it != stWalk.Files.constEnd())
                                        clRowIds << it->FirstRowId << it->LastRowId;
                                }
                            QList<StructSqlFileItem> clNow;
                            if (pclGet->GetList_File_Between(ulFrom, ulTo, &clNow)) {
                                for (const StructSqlFileItem &stFile : qAsConst(clNow))
                                    clRows.insert(stFile.FileNr, stFile);
                                if (stWalk.Indexed
                                        ? !pclGet->GetData_Time_MinMax_FilesBetween(stWalk.Nr, ulFrom, ulTo, &clRanges)
                                        : !pclGet->GetData_FileTimes_OfRows(stWalk.Nr, clRowIds, &clWalkedRows))
                                    clstrBatchFailed = pclGet->clstrLastError;
                            } else {
                                clstrBatchFailed = pclGet->clstrLastError;
                            }
                            pclGet->clstrLastError.clear();
                        }
                        const QString &clstrFailed = stWalk.Failed.isEmpty() ? clstrBatchFailed : stWalk.Failed;
                        if (!clstrFailed.isEmpty()) {
                            clStepUnset << qMakePair(clstrFailed, j);
                            continue;
                        }
                        const auto itRow = clRows.constFind(stEntry.Nr);
                        if (itRow == clRows.constEnd() || itRow->FileMagic != stEntry.Row.FileMagic)
                            continue;
                        QPair<int64_t, int64_t> stRange;
                        if (stWalk.Indexed) {
                            const auto it = clRanges.constFind(stEntry.Nr);
                            // A file without measurements keeps its stored range.
                            if (it == clRanges.constEnd())
                                continue;
                            stRange = *it;
                        } else {
                            const auto it = stWalk.Files.constFind(stEntry.Nr);
                            // The rows that give the walk's range, still the file's with their times.
                            const auto held = [&](int64_t llRowId, int64_t tTime) {
                                return clWalkedRows.value(llRowId, qMakePair(0u, int64_t(0)))
                                       == qMakePair(stEntry.Nr, tTime);
                            };
                            if (it != stWalk.Files.constEnd()
                                && (!held(it->FirstRowId, it->First) || !held(it->LastRowId, it->Last))) {
                                // Rows that gave its range went since the walk: it may have lost
                                // rows. Walked again after these steps.
                                StructEntry stAgain = stEntry;
                                stAgain.Row = *itRow;
                                clAgain.insert(qMakePair(stEntry.Walk, stEntry.Nr), stAgain);
                                continue;
                            }
                            if (it == stWalk.Files.constEnd())
                                continue;
                            stRange = qMakePair(it->First, it->Last);
                        }
                        bStored = pclAdd->ChangeValue_FileRange(stEntry.Nr, stRange.first, stRange.second);
                        if (bStored)
                            continue;
                    }
                    if (CSQLadd::IsBusyCode(pclAdd->LastDbCode) || CSQLadd::IsRefusedCode(pclAdd->LastDbCode)) {
                        clstrStep += tr("%1: %2\n").arg(stEntry.Name, pclAdd->clstrLastError);
                        lRefused = pclAdd->LastDbCode;
                        break;
                    }
                    clStepUnset << qMakePair(pclAdd->clstrLastError, j);
                }
                pclAdd->clstrLastError.clear();
            }
            if (lRefused != 0) {
                Raw_AbandonTransaction();
                if (CSQLadd::IsBusyCode(lRefused) && Raw_WaitTurn(clWaited, ulGeneration, false))
                    continue;
                bOk = false;
                clstrResult += clstrStep;
                for (const QPair<QString, int> &stFile : qAsConst(clStepUnset)) {
                    unset(stFile.first, clEntries.at(stFile.second).Name);
                    clNamed.insert(stFile.second);
                }
                break;
            }
            if (!Sql_Commit()) {
                bOk = false;
                clstrResult += LastError_Take() + QStringLiteral("\n");
                break;
            }
            if (!clstrStep.isEmpty()) {
                bOk = false;
                clstrResult += clstrStep;
            }
            for (const QPair<QString, int> &stFile : qAsConst(clStepUnset))
                unset(stFile.first, clEntries.at(stFile.second).Name);
            if (lUnreadWalk < 0) {
                clUnread.invalidate();
            } else {
                // The next step reads for longer. A location whose measurements another program
                // stores faster than the steps read them, for long, is given up: its files keep
                // their ranges and are named.
                llReadMs = qMin(2 * llReadMs, kStepReadMaxMs);
                if (!clUnread.isValid()) {
                    clUnread.start();
                } else if (clUnread.elapsed() >= kUnreadPatienceMs) {
                    clWalks[lUnreadWalk].Failed =
                        tr("Another program stored measurements faster than they could be read.");
                    clWalks[lUnreadWalk].Busy = false;
                    clUnread.invalidate();
                }
            }
            {
                QMutexLocker clLock(&clMutex);
                for (const StructLocationList &stStored : qAsConst(clStored))
                    for (StructLocationList &stRow : clListLocation)
                        if (stRow.LocationNr == stStored.LocationNr) {
                            stRow.LocationDataStart = stStored.LocationDataStart;
                            stRow.LocationDataEnd = stStored.LocationDataEnd;
                        }
            }
            i = j;
            clWaited.invalidate();
            if (i < clEntries.size()) {
                // The other writers' turn; the window is drawn meanwhile.
                QThread::msleep(kStepPauseMs);
                if (!bClosing)
                    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
                if (ulDatabaseGeneration != ulGeneration)
                    return tr("Regenerate SQL-DB: Can not open!");
            }
        }
        if (i < clEntries.size()) {
            // Ended by a failure: the entries it left keep their ranges.
            left(i, clNamed);
            break;
        }
        // Nothing to walk again.
        if (clAgain.isEmpty() || lRound + 1 >= kRegenerateRounds)
            break;
        clEntries = clAgain.values();
        clAgain.clear();
        QSet<int> clRewalk;
        for (const StructEntry &stEntry : qAsConst(clEntries))
            clRewalk.insert(stEntry.Walk);
        bool bWalked = true;
        for (const int lWalk : qAsConst(clRewalk)) {
            StructWalk &stWalk = clWalks[lWalk];
            stWalk.Marks.clear();
            stWalk.Files.clear();
            if (!(bWalked = catchUp(stWalk)))
                break;
        }
        if (!bWalked) {
            if (closed())
                return tr("Regenerate SQL-DB: Can not open!");
            bOk = false;
            clstrResult += LastError_Take() + QStringLiteral("\n");
            left(0, {});
            break;
        }
    }
    // Files whose rows still changed in the last round (or whose round a failure ended) keep the
    // range stored before: named, never left out of an ok.
    for (const StructEntry &stLeft : qAsConst(clAgain))
        unsetWhy(QString(),
                 tr("Another program changed its measurements while they were read; the range stored before is "
                    "kept."),
                 stLeft.Name);
    for (const StructUnset &stUnset : qAsConst(clUnset)) {
        if (!stUnset.Failure.isEmpty())
            clstrResult += stUnset.Failure + QStringLiteral("\n");
        for (int k = 0; k < stUnset.Names.size() && k < kNamedFiles; ++k)
            clstrResult += tr("%1: %2\n").arg(stUnset.Names.at(k), stUnset.Why);
        if (stUnset.Names.size() > kNamedFiles)
            clstrResult += tr("%1 more file(s): %2\n").arg(stUnset.Names.size() - kNamedFiles).arg(stUnset.Why);
    }
    // The location list shows the new ranges.
    if (pclModelLocation)
        pclModelLocation->UpdateFullList();
    return clstrResult;
}

// ---- wrappers -----------------------------------------------------------------------------------

namespace {
// How long a write waits in all for a database that another program holds locked before it
// counts as refused.
constexpr qint64 kBusyPatienceMs = 20000;
// SQLite's own wait for the lock at each try while the document waits in turns.
constexpr int kBusyStepMs = 100;
}

bool COndaroViewerDoc::Raw_WaitTurn(QElapsedTimer &clWaited, uint32_t ulGeneration, bool bStoppable)
{
    if (!clWaited.isValid())
        clWaited.start();
    if (clWaited.elapsed() >= kBusyPatienceMs)
        return false;
    if (QThread::currentThread() == thread()) {
        // Not while the database closes (the document may be going): the close waits as it is.
        if (!bClosing)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
        return (!bStoppable || !ucImportCancel.load()) && ulDatabaseGeneration == ulGeneration;
    }
    // On the import thread the follow's stop does not end a wait: its last writes take their
    // turn as any writer's do, and the file's end is stored.
    QThread::msleep(20);
    return true;
}

bool COndaroViewerDoc::Raw_LockForWrite(QMutexLocker &clLock, bool bStoppable)
{
    QElapsedTimer clWaited;
    const uint32_t ulGeneration = ulDatabaseGeneration;
    for (;;) {
        if (!pclTransactionOwner || pclTransactionOwner == QThread::currentThread())
            return true;
        clLock.unlock();
        const bool bGoOn = Raw_WaitTurn(clWaited, ulGeneration, bStoppable);
        clLock.relock();
        if (!bGoOn) {
            clstrLastError = tr("Can not add data to SQL-DB: %1").arg(QStringLiteral("database is locked"));
            lLastDbCode = 5; // SQLITE_BUSY
            return false;
        }
    }
}

bool COndaroViewerDoc::Raw_SliceDue()
{
    QMutexLocker clLock(&clMutex);
    return pclTransactionOwner == QThread::currentThread() && clTransactionTimer.isValid()
           && clTransactionTimer.elapsed() >= kWriteSliceMs;
}

bool COndaroViewerDoc::Sql_BeginTransaction() { return Raw_BeginTransaction(true); }

bool COndaroViewerDoc::Raw_BeginTransaction(bool bStoppable)
{
    // BEGIN IMMEDIATE: the wait for another writer comes before anything is read or written, and
    // nothing is held while it lasts.
    // A writer of another program waits for the lock in SQLite's usual way, trying again every
    // 100 ms, where this document tries again within milliseconds: after a wait for another
    // connection, the lock taken the first time is given back at once for a pause longer than
    // that, so that the lock freed by a writer that pauses after its commit (another viewer
    // between two slices) goes to whoever has waited too, not to this document every time.
    QElapsedTimer clWaited;
    const uint32_t ulGeneration = ulDatabaseGeneration;
    bool bWaitedForOther = false;
    bool bGaveWay = false;
    for (;;) {
        bool bGiveWay = false;
        {
            QMutexLocker clLock(&clMutex);
            if (!pclDriver || !pclDriver->driver()) {
                clstrLastError = tr("Can not add data to SQL-DB: No SQL-DB open!");
                return false;
            }
            if (pclTransactionOwner == QThread::currentThread())
                return true;
            if (!pclTransactionOwner) {
                QString clstrError;
                const int lCode = CSQLadd::BeginWrite(pclDriver, kBusyStepMs, &clstrError);
                if (lCode == 0 && bWaitedForOther && !bGaveWay) {
                    // Nothing is written yet: the empty transaction goes again (kept if it does
                    // not).
                    pclDriver->rollback();
                    bGaveWay = true;
                    bGiveWay = !CSQLadd::InTransaction(pclDriver);
                }
                if (lCode == 0 && !bGiveWay) {
                    pclTransactionOwner = QThread::currentThread();
                    ucTransactionOpen = 1;
                    clTransactionTimer.start();
                    if (clWaited.isValid()) {
                        // What the wait noted is over.
                        clstrLastError.clear();
                        lLastDbCode = 0;
                    }
                    return true;
                }
                if (lCode != 0) {
                    clstrLastError = tr("Can not add data to SQL-DB: %1").arg(clstrError);
                    lLastDbCode = lCode;
                    if (!CSQLadd::IsBusyCode(lCode)) {
                        // A transaction that cannot begin is as lost as one the database refused.
                        if (!CSQLadd::IsRefusedCode(lCode))
                            lLastDbCode = 8; // SQLITE_READONLY: nothing can be written
                        return false;
                    }
                    bWaitedForOther = true;
                }
            } else {
                clstrLastError = tr("Can not add data to SQL-DB: %1").arg(QStringLiteral("database is locked"));
                lLastDbCode = 5;
            }
        }
        if (bGiveWay) {
            QThread::msleep(kWriteSlicePauseMs);
            continue;
        }
        if (!Raw_WaitTurn(clWaited, ulGeneration, bStoppable))
            return false;
    }
}

bool COndaroViewerDoc::Sql_Commit()
{
    QElapsedTimer clWaited;
    const uint32_t ulGeneration = ulDatabaseGeneration;
    QMutexLocker clLock(&clMutex);
    if (!pclDriver || !pclDriver->driver()) {
        clstrLastError = tr("Can not add data to SQL-DB: No SQL-DB open!");
        return false;
    }
    if (!ucTransactionOpen || pclTransactionOwner != QThread::currentThread())
        return true;
    bool bOk = false;
    for (;;) {
        QString clstrError;
        const int lCode = CSQLadd::CommitWrite(pclDriver, kBusyStepMs, &clstrError);
        if (lCode == 0) {
            bOk = true;
            break;
        }
        lLastDbCode = lCode;
        clstrLastError = tr("Can not add data to SQL-DB: %1").arg(clstrError);
        // Readers of other programs keep the COMMIT waiting; the transaction stays whole and
        // is committed once they let go. Meanwhile the mutex is free: nothing of the document is
        // in use here, and the other thread's writes wait for this transaction's end.
        if (!CSQLadd::IsBusyCode(lCode) || !CSQLadd::InTransaction(pclDriver))
            break;
        clLock.unlock();
        const bool bGoOn = Raw_WaitTurn(clWaited, ulGeneration, false);
        clLock.relock();
        if (!bGoOn || !pclDriver)
            break;
    }
    if (!bOk) {
        if (!CSQLadd::IsRefusedCode(lLastDbCode) && !CSQLadd::IsBusyCode(lLastDbCode))
            lLastDbCode = 8; // whatever refused it, the transaction is gone
        if (pclDriver)
            Raw_RollbackAfterFailedCommit();
    }
    // The files whose end went with the commit are stored whole: another program may have them.
    if (bOk)
        for (const uint64_t ullFileId : qAsConst(clEndedFiles))
            clStoreLocks.Release(ullFileId);
    clEndedFiles.clear();
    pclTransactionOwner = nullptr;
    ucTransactionOpen = 0;
    return bOk;
}

// Called with the mutex held. A COMMIT that failed (a reader holding the file past the wait, a
// full disk) leaves SQLite inside the transaction: every later BEGIN would fail. The rows of the
// transaction are given up, and with them the adder's memory of which rows exist.
void COndaroViewerDoc::Raw_RollbackAfterFailedCommit()
{
    if (CSQLadd::InTransaction(pclDriver))
        pclDriver->rollback();
    if (pclAdd)
        pclAdd->Forget_All();
    bReloadHours = true;
}

void COndaroViewerDoc::Raw_NewAdder()
{
    delete pclAdd;
    pclAdd = new CSQLadd(pclDriver);
}

bool COndaroViewerDoc::Raw_TransactionRefused() const
{
    return CSQLadd::IsRefusedCode(lLastDbCode) || CSQLadd::IsBusyCode(lLastDbCode);
}

void COndaroViewerDoc::Raw_AbandonTransaction()
{
    QMutexLocker clLock(&clMutex);
    if (pclTransactionOwner != QThread::currentThread())
        return;
    if (pclDriver)
        Raw_RollbackAfterFailedCommit();
    // The ends went with the rollback; the locks stay until the caller removed what earlier
    // commits stored of the files (another viewer would otherwise replace it meanwhile).
    clEndedFiles.clear();
    pclTransactionOwner = nullptr;
    ucTransactionOpen = 0;
}

QString COndaroViewerDoc::Raw_RemoveFile(uint32_t ulFileNr, uint64_t ullFileId, uint32_t ulLocationNr)
{
    // A busy answer inside the removal runs it again from its start.
    QElapsedTimer clWaited;
    const uint32_t ulGeneration = ulDatabaseGeneration;
    for (;;) {
        if (!Sql_BeginTransaction())
            return LastError_Take();
        bool bOk = false;
        int lCode = 0;
        QString clstrText;
        {
            QMutexLocker clLock(&clMutex);
            if (pclAdd) {
                bOk = pclAdd->Remove_File(ulFileNr, ullFileId, ulLocationNr);
                lCode = pclAdd->LastDbCode;
                clstrText = pclAdd->clstrLastError;
                pclAdd->clstrLastError.clear();
            }
        }
        if (!bOk) {
            Raw_AbandonTransaction();
            if (CSQLadd::IsBusyCode(lCode) && Raw_WaitTurn(clWaited, ulGeneration))
                continue;
            return clstrText;
        }
        if (!Sql_Commit())
            return LastError_Take();
        return QString();
    }
}

bool COndaroViewerDoc::Sql_AddRecord(const StructMonitorRecord *pstRecord, StructImportState *pstState)
{
    QMutexLocker clLock(&clMutex);
    bReplacedPart = false;
    if (!pclAdd || !Raw_LockForWrite(clLock) || !pclAdd)
        return false;
    if (bReloadHours && pstState->FileNr != 0) {
        pclAdd->Load_MeasureHours(pstState);
        bReloadHours = false;
    }
    // The file's lock before its row is looked at: a row stored in part by a viewer that still
    // stores the file is not taken for a part left behind, and two viewers that meet a part
    // left behind do not both replace it.
    const bool bHeader = pstRecord->RecordKind == MonitorRecord_Header;
    const uint64_t ullFileId = bHeader ? pstRecord->Header.FileId : 0;
    if (bHeader && !Raw_TakeStoreLock(ullFileId)) {
        pstState->LoadFlags |= 3;
        return false;
    }
    if (pclAdd->AddData(pstRecord, pstState)) {
        bReplacedPart = pclAdd->ReplacedPart;
        return true;
    }
    // A header refused (stored already, the database's refusal): nothing of the file is stored.
    if (bHeader)
        clStoreLocks.Release(ullFileId);
    lLastDbCode = pclAdd->LastDbCode;
    clstrLastError = pclAdd->clstrLastError;
    pclAdd->clstrLastError.clear();
    return false;
}

bool COndaroViewerDoc::Raw_TakeStoreLock(uint64_t ullFileId)
{
    switch (clStoreLocks.Take(ullFileId)) {
    case CFileStoreLocks::Take_Ok:
        return true;
    case CFileStoreLocks::Take_Busy:
        clstrLastError = tr("%1 File is being stored by another program right now!")
                             .arg(CSQLadd::tr("Can not add data to SQL-DB:"));
        break;
    case CFileStoreLocks::Take_Remote:
        // Only its computer can tell whether that program still runs: if it has ended, the user
        // removes its lock file, and the part it left is replaced.
        clstrLastError = tr("%1 File is being stored by a program on %2, or that program ended while storing it: "
                            "if it has ended, remove the lock file <%3>!")
                             .arg(CSQLadd::tr("Can not add data to SQL-DB:"), clStoreLocks.BusyHost(),
                                  QDir::toNativeSeparators(clStoreLocks.LockPath(ullFileId)));
        break;
    case CFileStoreLocks::Take_Failed:
        clstrLastError = tr("%1 Can not create the lock file <%2>!")
                             .arg(CSQLadd::tr("Can not add data to SQL-DB:"), clStoreLocks.LockPath(ullFileId));
        break;
    }
    // Not the database's refusal: the transaction goes on without the file.
    lLastDbCode = 0;
    return false;
}

void COndaroViewerDoc::Raw_ReleaseStoreLocks()
{
    QMutexLocker clLock(&clMutex);
    clEndedFiles.clear();
    clStoreLocks.ReleaseAll();
}

bool COndaroViewerDoc::Sql_FileEnd(const StructImportState *pstState)
{
    QMutexLocker clLock(&clMutex);
    if (!pclDriver || !pclAdd || !Raw_LockForWrite(clLock) || !pclAdd)
        return false;
    if (pclAdd->ChangeValue_FileEnd(pstState)) {
        clEndedFiles.append(pstState->Header.FileId);
        return true;
    }
    lLastDbCode = pclAdd->LastDbCode;
    clstrLastError = pclAdd->clstrLastError;
    pclAdd->clstrLastError.clear();
    return false;
}

// The location keeps its earliest start and latest end over all files; the file gets its own
// creation time (not the first followed file's) and its latest time.
bool COndaroViewerDoc::Sql_UpdateLocationTime(const StructImportState *pstState)
{
    if (!pclDriver || !pclAdd)
        return false;
    const uint32_t ulLocation = pstState->Header.LocationNr;
    int64_t tStart = pstState->FirstTime;
    int64_t tEnd = pstState->LastTime;
    bool bOk = true;
    {
        QMutexLocker clLock(&clMutex);
        if (!Raw_LockForWrite(clLock) || !pclAdd)
            return false;
        const int64_t tStoredStart = pclAdd->Get_LocationRange(true, pstState);
        const int64_t tStoredEnd = pclAdd->Get_LocationRange(false, pstState);
        if (tStoredStart > 0)
            tStart = qMin(tStart, tStoredStart);
        if (tStoredEnd > 0)
            tEnd = qMax(tEnd, tStoredEnd);
        if (!pclAdd->ChangeValue_LocationRange(ulLocation, tStart, tEnd)) {
            clstrLastError += tr("%1: %2\n").arg(ulLocation).arg(pclAdd->clstrLastError);
            lLastDbCode = pclAdd->LastDbCode;
            bOk = false;
        }
        for (StructLocationList &stRow : clListLocation)
            if (stRow.LocationNr == ulLocation) {
                stRow.LocationDataStart = tStart;
                stRow.LocationDataEnd = tEnd;
                break;
            }
        const int64_t tFileStart = qMin<int64_t>(int64_t(pstState->Header.CreateTime), pstState->LastTime);
        if (!pclAdd->ChangeValue_FileRange(pstState->FileNr, tFileStart, pstState->LastTime)) {
            clstrLastError += tr("%1: %2\n").arg(pstState->FileNr).arg(pclAdd->clstrLastError);
            if (pclAdd->LastDbCode != 0)
                lLastDbCode = pclAdd->LastDbCode;
            bOk = false;
        }
    }
    emit Signal_Update_NewLocation_Time(ulLocation, tStart, tEnd);
    return bOk;
}

// ---- accessors ----------------------------------------------------------------------------------

const QList<QDateTime> *COndaroViewerDoc::TimeList_Get(uint8_t ucLevel) const
{
    return ucLevel < 6 ? &clListTime[ucLevel] : nullptr;
}

QList<StructLocationList> COndaroViewerDoc::LocationList_Get()
{
    QMutexLocker clLock(&clMutex);
    return clListLocation;
}


void COndaroViewerDoc::LoadFile_Progress_Canceled()
{
    if (!pclFollowReader) {
        ucImportCancel = 1;
        return;
    }
    RealTime_Stop();
    emit LoadFile_Progress_End();
    UpdateAllListViews();
}
