#pragma once
// The real-time import thread: follows a monitor file that the recorder is still writing,
// hands every record to the document's callbacks and moves on to the next hourly file.
#include <QThread>
#include <cstdint>

#include "monitorrecords.h"
#include "sqladd.h"

class COndaroFileFormat;
class QWaitForMultipleObjects;

typedef void (*ImportAddRecordFunc)(QObject *user, const StructMonitorRecord *record, StructImportState *state);
typedef bool (*ImportLocationTimeFunc)(QObject *user, StructImportState *state);
typedef void (*ImportCommitFunc)(QObject *user);
typedef void (*ImportFinishedFunc)(QObject *user, StructImportState *state);
typedef void (*ImportProgressFunc)(QObject *user, double percent);
// Opens the file after the current one on the spare reader and swaps the readers.
typedef bool (*ImportOpenNextFunc)(QObject *user, class CThreadImportData *thread, StructImportState *state,
                                   StructMonitorRecord *record);

class CThreadImportData : public QThread
{
    Q_OBJECT

public:
    CThreadImportData(QObject *pclUser, ImportAddRecordFunc pfnAdd, ImportLocationTimeFunc pfnTime,
                      ImportCommitFunc pfnCommit, ImportFinishedFunc pfnFinished, ImportProgressFunc pfnProgress,
                      ImportOpenNextFunc pfnOpenNext, COndaroFileFormat *pclReader, COndaroFileFormat *pclSpare,
                      const StructMonitorFileHeader &stHeader);
    ~CThreadImportData() override;

    // False when the stop or done event could not be made.
    bool EventsReady() const { return iStopEvent >= 0 && iDoneEvent >= 0; }

    // Used by the document's next-file step, on this thread only.
    COndaroFileFormat *CurrentReader() const { return pclReader; }
    COndaroFileFormat *SpareReader() const { return pclSpare; }
    void SwapReaders(const StructMonitorFileHeader &stHeader);
    // Sets the stop event from this thread: the loop ends before its next read (the document
    // does so when the database refuses to store).
    void RequestStop();

public slots:
    void ShutDown();

protected:
    void run() override;

private:
    QObject *pclUser;
    ImportAddRecordFunc pfnAdd;
    ImportLocationTimeFunc pfnTime;
    ImportCommitFunc pfnCommit;
    ImportFinishedFunc pfnFinished;
    ImportProgressFunc pfnProgress;
    ImportOpenNextFunc pfnOpenNext;
    COndaroFileFormat *pclReader;
    COndaroFileFormat *pclSpare;
    StructMonitorFileHeader *pstHeader;
    QWaitForMultipleObjects *pclStop; // manual reset: set to ask the thread to end
    QWaitForMultipleObjects *pclDone; // auto reset: the thread's last action
    int iStopEvent = -1;
    int iDoneEvent = -1;
};
