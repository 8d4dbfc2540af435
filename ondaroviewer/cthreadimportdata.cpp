/*
 * Runs the follow loop on a thread of its own. The constructor stores the callbacks, two readers
 * and a copy of the header, and creates the stop and done events. run reports the header, then
 * reads records until it is stopped or a read fails, committing and moving on to the next file
 * through the callbacks. ShutDown, also called by the destructor, signals stop, waits for the
 * thread to end and only then frees what it owns.
 */
#include "cthreadimportdata.h"

#include <QDateTime>
#include <cstring>
#include <memory>

#include "ondarofileformat.h"
#include "systemsignalling.h"

CThreadImportData::CThreadImportData(QObject *pclUserData, ImportAddRecordFunc pfnAddRecord,
                                     ImportLocationTimeFunc pfnLocationTime, ImportCommitFunc pfnCommitData,
                                     ImportFinishedFunc pfnFinishedData, ImportProgressFunc pfnProgressData,
                                     ImportOpenNextFunc pfnOpenNextFile, COndaroFileFormat *pclCurrent,
                                     COndaroFileFormat *pclSpareReader, const StructMonitorFileHeader &stHeader)
    : QThread(nullptr),
      pclUser(pclUserData),
      pfnAdd(pfnAddRecord),
      pfnTime(pfnLocationTime),
      pfnCommit(pfnCommitData),
      pfnFinished(pfnFinishedData),
      pfnProgress(pfnProgressData),
      pfnOpenNext(pfnOpenNextFile),
      pclReader(pclCurrent),
      pclSpare(pclSpareReader),
      pstHeader(new StructMonitorFileHeader(stHeader)),
      pclStop(new QWaitForMultipleObjects()),
      pclDone(new QWaitForMultipleObjects())
{
    iStopEvent = pclStop->CreateEvent(false);
    iDoneEvent = pclDone->CreateEvent(true);
    // An index beyond MaxEvents is stored as -1, so EventsReady is false and later set or wait
    // calls are skipped.
    if (iStopEvent >= QWaitForMultipleObjects::MaxEvents)
        iStopEvent = -1;
    if (iDoneEvent >= QWaitForMultipleObjects::MaxEvents)
        iDoneEvent = -1;
}

CThreadImportData::~CThreadImportData() { ShutDown(); }

void CThreadImportData::SwapReaders(const StructMonitorFileHeader &stHeader)
{
    *pstHeader = stHeader;
    std::swap(pclReader, pclSpare);
}

void CThreadImportData::RequestStop()
{
    if (pclStop && iStopEvent >= 0)
        pclStop->SetEvent(uint(iStopEvent));
}

void CThreadImportData::ShutDown()
{
    // Only a running thread is signalled: the done event is awaited for up to 2 s, and then wait()
    // blocks until run returns.
    if (isRunning()) {
        if (pclStop && iStopEvent >= 0)
            pclStop->SetEvent(uint(iStopEvent));
        if (pclDone && iDoneEvent >= 0)
            pclDone->WaitForEvents(2000);
        // The readers and the header are the thread's until it has ended; a commit that is
        // still running finishes first, and the stop event ends the loop before the next read.
        wait();
    }
    // The pointers are nulled after deletion, so a second call, first as the slot and then from
    // the destructor, frees nothing twice.
    delete pclStop;
    pclStop = nullptr;
    delete pclDone;
    pclDone = nullptr;
    iStopEvent = iDoneEvent = -1;
    delete pstHeader;
    pstHeader = nullptr;
    pclUser = nullptr;
    pfnAdd = nullptr;
    pfnTime = nullptr;
    pfnCommit = nullptr;
    pfnFinished = nullptr;
    pfnProgress = nullptr;
    pfnOpenNext = nullptr;
    pclReader = nullptr;
    pclSpare = nullptr;
}

void CThreadImportData::run()
{
    std::unique_ptr<StructMonitorRecord> pstRecord(new StructMonitorRecord);
    std::unique_ptr<StructImportState> pstState(new StructImportState);
    std::memset(pstState.get(), 0, sizeof(StructImportState));
    // One counter per record kind 0 to 10; a kind above 10 is counted nowhere and only sets bit 4
    // of LoadFlags.
    uint32_t aulCounter[11] = {};

    // Without a reader, header or events the loop is skipped, but the finished callback still
    // runs.
    if (pclReader && pstHeader && pclStop && pclDone) {
        std::memset(pstRecord.get(), 0, sizeof(StructMonitorRecord));
        pstState->FirstTime = int64_t(pstHeader->CreateTime);
        pstState->LastTime = int64_t(pstHeader->CreateTime);
        const QByteArray clPath = pclReader->Read_FileName().toUtf8();
        // At most size minus one bytes are copied into the zeroed state, so the path always stays
        // terminated.
        std::memcpy(pstState->FilePath, clPath.constData(),
                    size_t(qMin<int>(clPath.size(), int(sizeof pstState->FilePath) - 1)));
        pstRecord->RecordKind = MonitorRecord_Header;
        pstRecord->Header = *pstHeader;
        // The header is handed on and committed before any record is read.
        pfnAdd(pclUser, pstRecord.get(), pstState.get());
        ++aulCounter[MonitorRecord_Header];
        pfnCommit(pclUser);

        if (pclReader->Read_GetOptions() & MonitorFileOption_Reopen)
            pclReader->Read_SetOption(2, 5);

        // ulRecords counts what has arrived since the last commit or progress report, and starts
        // at 1 for the header.
        uint32_t ulRecords = 1;
        bool bCaughtUp = false;
        int iTimeout = 0;
        int64_t tNextCommit = 0, tNextFile = 0;
        for (;;) {
            // The timeout is 0 while data flows, so checking for stop costs nothing, and 1000 ms
            // when no new data came, so the wait doubles as the poll delay. -1 means it timed out
            // without a stop.
            const int iWait = pclStop->WaitForEvents(iTimeout);
            if (iWait != -1)
                break; // stop event, or the wait failed
            const uint8_t ucResult = pclReader->Read_Record(pstRecord.get(), nullptr);
            if (ucResult == MonitorFile_Ok) {
                if (pstRecord->RecordKind > 10) {
                    pstState->LoadFlags |= 4;
                } else {
                    ++aulCounter[pstRecord->RecordKind];
                    pfnAdd(pclUser, pstRecord.get(), pstState.get());
                    // While catching up, progress is reported about every 1000 records and capped
                    // at 99.99.
                    if (++ulRecords > 1000 && !bCaughtUp) {
                        ulRecords = 0;
                        pfnProgress(pclUser, qMin(99.99, pclReader->Read_GetProgress()));
                    }
                }
                iTimeout = 0;
            } else if (ucResult == MonitorFile_NoNewData) {
                iTimeout = 1000;
                const int64_t tNow = QDateTime::currentSecsSinceEpoch();
                // Before catching up, every empty read commits and tries the next file. After
                // that, a commit happens at most once a second and only if records arrived.
                if (!bCaughtUp || (ulRecords != 0 && tNow >= tNextCommit)) {
                    pfnTime(pclUser, pstState.get());
                    pfnCommit(pclUser);
                    tNextCommit = tNow + 1;
                    tNextFile = tNow + 10;
                    ulRecords = 0;
                    if (!bCaughtUp) {
                        // When a next file opens, its header is counted and progress restarts at
                        // 0; otherwise the thread is caught up and reports 200.
                        if (pfnOpenNext(pclUser, this, pstState.get(), pstRecord.get())) {
                            ++aulCounter[MonitorRecord_Header];
                            ulRecords = 1;
                            pfnProgress(pclUser, 0);
                            iTimeout = 0;
                        } else {
                            bCaughtUp = true;
                            pfnProgress(pclUser, 200);
                        }
                    }
                } else if (bCaughtUp && ulRecords == 0 && tNow >= tNextFile && pclSpare) {
                    tNextCommit = tNow + 1;
                    tNextFile = tNow + 10;
                    if (pfnOpenNext(pclUser, this, pstState.get(), pstRecord.get())) {
                        bCaughtUp = false;
                        ++aulCounter[MonitorRecord_Header];
                        ulRecords = 1;
                        pfnProgress(pclUser, 0);
                        iTimeout = 0;
                    }
                }
            } else {
                // Any other read result ends the loop.
                break;
            }
        }
    }
    if (pfnFinished)
        pfnFinished(pclUser, pstState.get());
    // The state was zeroed, so HourCache is null unless a callback set it.
    delete pstState->HourCache;
    pstState->HourCache = nullptr;
    // The done event is set last, once run has nothing left to do.
    if (pclDone && iDoneEvent >= 0)
        pclDone->SetEvent(uint(iDoneEvent));
}
