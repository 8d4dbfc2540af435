#pragma once
// Record jobs of the record configuration: one record configuration measured with one receiver,
// with the run-time state of the job runner and the result slots the driver callbacks fill.
// The configured events (StructEventList) are the event evaluator's records.

#include <QtGlobal>
#include <QString>

#include "common_files/monitorrecords.h"
#include "common_files/ondaroevent.h"
#include "common_files/ondarohelper.h"

enum EnumJobState : quint8 {
    JobState_NoSdr = 0,
    JobState_Ready = 1,
    JobState_Running = 2,
    JobState_Disabled = 3,
};

enum : quint32 {
    JobResultSlots = 3,
    JobAnalysisEntries = 128,
    JobLastErrorChars = 80,
};

// In memory only; never written anywhere as it stands.
struct StructJobList {
    quint32 ulJobId;
    quint8 ucState;
    quint8 ucFailCount;
    qint64 llRetryTime;                    // -1 none
    ushort szLastError[JobLastErrorChars]; // UTF-16 with terminating zero
    qint64 llNextRunTime;                  // -1 or 0: to be computed
    qint64 llLastStartTime;                // -1 none
    quint8 ucStartsInSecond;
    StructMonitorFileHeader Header;
    StructRecordCfg RecordCfg;
    StructSdrInfo SdrInfo;
    StructAssignRecord AssignRecord;
    // Run-time block.
    StructSpectrumPeak aPeaks[JobAnalysisEntries];
    StructSpectrumBand aChannels[JobAnalysisEntries];
    StructSpectrumBand aBands[JobAnalysisEntries];
    StructSpectrumAnalysis Analysis;
    COndaroEvent *pEvent;
    quint8 ucResultsReady;
    StructMonitorRecord aResults[JobResultSlots]; // RecordKind 0 = free
    // A running record that gives no sign of life for longer than its silence limit has
    // stopped (a receiver that hangs): steady-clock ms of its start or its last data block,
    // and the limit in ms (0 = none).
    qint64 llLastLifeMs;
    qint64 llSilenceLimitMs;
};

// A zeroed job with the load-time defaults (retry, next run and last start time -1).
StructJobList *Raw_New_Job();

// The job's name in status texts: its record configuration name.
QString Raw_Job_Name(const StructJobList &job);
