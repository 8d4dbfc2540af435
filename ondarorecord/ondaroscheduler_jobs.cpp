// Record jobs: activation after a search, the job check, starting and stopping driver records.
//
// GAP: the job runner is not built yet. Until it is, the recorder loads no jobs (see
// Raw_Load_Record_Settings), so every complete search ends in generate mode.
#include "ondaroscheduler.h"

QString Raw_Job_Name(const StructJobList &job)
{
    return QString::fromUtf8(job.szRecordCfgName);
}

bool COndaroScheduler::Raw_Load_Record_Settings(bool generate)
{
    // GAP: reading the record configuration file. Without it the start goes on in generate
    // mode, as it does for a record configuration that cannot be used.
    (void)generate;
    m_bGenerate = true;
    return true;
}

bool COndaroScheduler::Raw_Activate_Jobs()
{
    return false; // GAP
}

quint32 COndaroScheduler::Raw_Check_Jobs(qint64 now)
{
    (void)now; // GAP
    return static_cast<quint32>(m_lstDrivers.size());
}

int COndaroScheduler::Raw_Find_Job(quint32 jobId) const
{
    for (int i = 0; i < m_lstJobs.size(); ++i)
        if (m_lstJobs.at(i)->ulJobId == jobId)
            return i;
    return -1;
}

void COndaroScheduler::Raw_Start_Result(StructJobList *job, StructSdrDeviceList *device, qint32 code)
{
    (void)job; // GAP
    (void)device;
    (void)code;
}

int COndaroScheduler::Raw_Stop_Record(quint32 jobId, bool report)
{
    // A driver's StopRecord may wait for its receiver thread, whose callbacks need the
    // scheduler mutex: the call is queued and made once the mutex is released.
    (void)report;
    const int index = Raw_Find_Job(jobId);
    for (StructActiveSdrList *d : qAsConst(m_lstDrivers))
        for (StructSdrDeviceList *dev : qAsConst(d->lstDevices))
            if (dev->ulJobId == jobId) {
                Raw_Queue_StopRecord(d, dev->ulRecordHandle);
                dev->ulJobId = 0;
                dev->ulRecordHandle = 0;
            }
    return index;
}

bool COndaroScheduler::Raw_Delete_Job(quint32 jobId, bool report)
{
    const int index = Raw_Find_Job(jobId);
    if (index < 0)
        return false;
    Raw_Stop_Record(jobId, report);
    delete m_lstJobs.takeAt(index);
    return true;
}

bool COndaroScheduler::Raw_Delete_Event(quint32 assignId, bool report)
{
    (void)report;
    for (int i = 0; i < m_lstEvents.size(); ++i)
        if (m_lstEvents.at(i)->ulAssignEventId == assignId) {
            delete m_lstEvents.takeAt(i);
            return true;
        }
    return false;
}

void COndaroScheduler::Raw_Hand_Over_Results()
{
    // GAP: filled result slots go to the result-saving thread.
}

