#pragma once
// Record jobs and configured events of the record configuration.
//
// GAP: only the fields that the scheduler core reads are here so far (state, receiver, record
// configuration name, id). The full records with their run-time block, event evaluator and
// result slots come with the record configuration loader and the job runner.

#include <QtGlobal>
#include <QString>
#include <cstring>


enum EnumJobState : quint8 {
    JobState_NoSdr = 0,
    JobState_Ready = 1,
    JobState_Running = 2,
    JobState_Disabled = 3,
};

struct StructJobList {
    quint32 ulJobId = 0;
    quint8 ucState = JobState_NoSdr;
    // GAP: copies of the record configuration, receiver and assignment records.
    char szRecordCfgName[64] = {};
    char szSdrHw[64] = {};
    char szSdrSer[64] = {};
};

struct StructEventList {
    quint8 ucState = 0;
    quint32 ulAssignEventId = 0;
};

// The job's name in status texts: its record configuration name.
QString Raw_Job_Name(const StructJobList &job);
