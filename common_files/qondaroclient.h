#pragma once
// One recorder location as the desk sees it: a control-protocol client that runs jobs, each a
// fixed chain of single requests in which every reply decides the next request.
#include "ondarocontrolbase.h"

#include <functional>

enum EnumClientJob : quint8 {
    ClientJob_None = 0,
    ClientJob_ForceDeviceInfo = 1,
    ClientJob_Sync = 2,
    ClientJob_Update = 3,
    ClientJob_Status = 4,
    ClientJob_Start = 5,
    ClientJob_Stop = 6,
    ClientJob_RestartDevice = 7,
    ClientJob_GetFile = 8,
    ClientJob_SendFile = 9,
    ClientJob_ExportRecordCfg = 10,
    ClientJob_ClearError = 11,
};

// The recorder's run state as last read from a status reply.
enum EnumRunStatus : quint8 {
    RunStatus_Unknown = 0, // no status read yet
    RunStatus_Failed = 1,  // failed or not recognised
    RunStatus_Running = 2,
    RunStatus_Stopped = 3,
};

// How the location took the request that ended the last job.
enum EnumJobEnd : quint8 {
    JobEnd_None = 0,     // no job has ended yet
    JobEnd_Answered = 1, // the location answered: done, or refused by the location itself
    JobEnd_Busy = 2,     // the location was still busy with an earlier request ("not now")
    JobEnd_NoAnswer = 3, // no connection, the connection was lost or cut, or no reply in time
    JobEnd_Local = 4,    // the request could not be made here (root certificate, files)
    JobEnd_PeerRefused = 5, // the location's certificate did not pass the check
};

class QOndaroClient : public OndaroControlBase
{
    Q_OBJECT
public:
    QOndaroClient(QString clstrHost, uint ulDeviceNr, QObject *parent = nullptr);

    // Job starters: true when the job's first request has been started; otherwise false with
    // the reason in lastMessage(). A status, restart or clear-error job, and the upload half of
    // a synchronisation, never end a running job: they are refused while one runs. A stop ends
    // a running job first, as a start does.
    bool jobForceDeviceInfo(const QString &clstrFolder);
    bool jobSync(const QString &clstrFolder, quint8 ucMode);
    bool jobUpdate(const QString &clstrFolder);
    bool jobStatus();
    bool jobStart();
    bool jobStop();
    bool jobRestartDevice();
    bool jobGetFile(const QString &clstrFolder, const QString &clstrName, quint8 ucFileType);
    bool jobSendFile(const QString &clstrFolder, const QString &clstrName, quint8 ucFileType);
    bool jobExportRecordCfg(const QString &clstrFolder);
    bool jobClearError();

    // Single requests: true when started, else false with the refusal text in *pclstrMsg.
    bool Raw_sendStart(QString *pclstrMsg);
    bool Raw_sendStop(QString *pclstrMsg);
    bool Raw_sendGenerate(QString *pclstrMsg);
    bool Raw_sendFile(const QString &clstrPath, quint8 ucFileType, QString *pclstrMsg);
    bool Raw_getFile(const QString &clstrName, quint8 ucFileType, QString *pclstrMsg);
    bool Raw_sendGetStatus(QString *pclstrMsg);
    bool Raw_sendRestart(QString *pclstrMsg);
    bool Raw_sendClearError(QString *pclstrMsg);

    // Reads the run state from the status word of a finished status request and returns the
    // status text, which also becomes the saved status.
    QString Raw_parseRunStatus(const QString &clstrMessage);

    uint deviceNr() const { return m_ulDeviceNr; }
    QString host() const { return m_clstrHost; }
    QString workFolder() const { return m_clstrWorkFolder; }
    EnumClientJob job() const { return m_eJob; }
    quint8 step() const { return m_ucStep; }
    bool isJobRunning() const { return m_eJob != ClientJob_None; }
    EnumRunStatus runStatus() const { return m_eRunStatus; }
    QString savedStatus() const { return m_clstrSavedStatus; }
    // A job stopped a running recorder in order to start it again (synchronisation, export,
    // force device information) and no start has succeeded since: the location is owed a start.
    // Cleared when a job's start request succeeded and its status request after it reads the
    // recorder running, or by a stop the operator asked for (from its start on, whether it
    // holds or not). A status alone that reads it running does not clear it: a device search
    // (generate) runs the recorder too.
    bool owesStart() const { return m_bOwesStart; }
    // An order to start the recorder that the next job carries out: a synchronisation's upload
    // half then starts it after its new configuration as it starts one the job stopped, and the
    // start stays owed until it holds.
    void oweStart() { m_bOwesStart = !m_bStartsForbidden; }
    // The operator's last order is Stop: no job of this client sends a start. A job that would
    // start the recorder again after its work (synchronisation, export, force device
    // information) leaves it stopped and reads its status instead, nothing is owed a start, and
    // a start job is refused.
    void forbidStarts(bool bForbid)
    {
        m_bStartsForbidden = bForbid;
        if (bForbid)
            m_bOwesStart = false;
    }
    bool startsForbidden() const { return m_bStartsForbidden; }

    // The running job has sent the record configuration whole and waits for the location's
    // answer to it: an order that would end the job now could not tell what the location holds.
    bool awaitsRecordUploadAnswer() const;
    // The running job ends once the answer to its request in flight is in, instead of going on:
    // the steward's next request waits for that answer rather than cutting it off.
    void endJobAfterRequest() { m_bEndAfterRequest = m_eJob != ClientJob_None; }
    // The location took the record configuration that the last (or running) job uploaded.
    bool recordConfigurationDelivered() const { return m_bRecordDelivered; }
    // How the location took the request that ended the last job.
    EnumJobEnd lastJobEnd() const { return m_eLastJobEnd; }
    // The command code of the request whose end ended the last job (ControlCmd_None: none).
    qint16 lastJobEndCommand() const { return m_sLastJobEndCommand; }

signals:
    void signalProgress(const unsigned int ulMagic, const OndaroControlState requestState, const float fProgress,
                        const QString &clstrStep);
    void signalFinished(const unsigned int ulMagic, const OndaroControlResult eResult, const QString &errorMsg);

public slots:
    void onStateChanged(OndaroControlState requestState, float fProgress) override;
    void onRequestFinished(OndaroControlResult result, QString resultMsg) override;

private:
    // While the last order is Stop: the last message says no start is sent, and true.
    bool Raw_RefuseStartAfterStop();

    using Sender = std::function<bool(QString *)>;
    bool Raw_sendCommand(qint16 sCommand, const QString &clstrArgument, const char *pszRefusal, QString *pclstrMsg);
    bool Raw_Begin(EnumClientJob eJob, quint8 ucStep, const char *pszStep, const Sender &send, bool bAnnounceFirst);
    bool Raw_MoveOn(quint8 ucStep, const char *pszStep, const Sender &send);
    void Raw_EndJob(OndaroControlResult eResult, const QString &clstrText);
    bool Raw_RefuseWhileBusy();
    bool Raw_AtRecordUpload() const;
    void Raw_Announce(quint8 ucStep, const char *pszStep);
    QString Raw_WorkFile(const QString &clstrName) const;
    void Raw_RunJobStep(OndaroControlResult eResult, const QString &clstrMsg);

    uint m_ulDeviceNr = 0;
    QString m_clstrHost;
    QString m_clstrWorkFolder;
    EnumClientJob m_eJob = ClientJob_None;
    quint8 m_ucStep = 0;
    OndaroControlCommandData m_clNextRequest;
    EnumRunStatus m_eRunStatus = RunStatus_Unknown;
    QString m_clstrSavedStatus;
    quint32 m_ulStepSerial = 0; // grows with every step change and job end
    bool m_bOwesStart = false;
    bool m_bStartsForbidden = false;
    bool m_bStartSent = false; // the running job's start request succeeded
    bool m_bEndAfterRequest = false;
    bool m_bRecordDelivered = false;
    EnumJobEnd m_eLastJobEnd = JobEnd_None;
    qint16 m_sLastJobEndCommand = ControlCmd_None;
};
