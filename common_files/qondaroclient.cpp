/*
 * Drives one recorder location through jobs, each a chain of single control requests whose replies
 * are read one at a time. A job starter checks and prepares its folder and state, then Raw_Begin
 * sends the first request. Each request's end comes back through onRequestFinished to
 * Raw_RunJobStep, which, keyed on the job and its step number, either sends the next request with
 * Raw_MoveOn or closes the job with Raw_EndJob, the only place that emits signalFinished for a
 * running job. A request may end inside the call that sends it, so the senders compare a step
 * serial before and after to notice that the job has already moved on. The run state read from
 * status replies, the owed start and the ban on starts are kept across jobs and steer whether a
 * job starts the recorder again.
 */
#include "qondaroclient.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>

namespace {
// Names of files kept in the work folder; kGenerateFile and kRecordFile are also the names sent to
// the location when those files are fetched from it.
const char kGenerateFile[] = "generate.velcfg";
const char kRecordFile[] = "record.velcfg";
const char kLocationFile[] = "ondarolocation.ini";

// Step names (not translated).
const char kStepStop[] = "Stop recording";
// These go out as the step text of signalProgress through QString::fromLatin1, so they must stay
// Latin-1.
const char kStepStart[] = "Start recording";
const char kStepGenerate[] = "Generate device configuration";
const char kStepLoadDevice[] = "Load device configuration";
const char kStepLoadRecord[] = "Load record configuration";
const char kStepSendRecord[] = "Send record configuration";
const char kStepStatus[] = "Get device status";
const char kStepSendFile[] = "Send file";
const char kStepGetFile[] = "Get file";
const char kStepClearError[] = "Clear last error";
const char kStepRestart[] = "Restart device";

// Failure texts of the steps.
const char *const kFailStatus = QT_TRANSLATE_NOOP("QOndaroClient", "Can not get status: %1");
// Looked up with tr() in this class's context when a step fails, with %1 filled by the message
// that came with the failed request's end.
const char *const kFailStop = QT_TRANSLATE_NOOP("QOndaroClient", "Can not stop: %1");
const char *const kFailStart = QT_TRANSLATE_NOOP("QOndaroClient", "Can not start: %1");
const char *const kFailGenerate = QT_TRANSLATE_NOOP("QOndaroClient", "Can not generate new device config: %1");
const char *const kFailGetDevice = QT_TRANSLATE_NOOP("QOndaroClient", "Can not get device configuration: %1");
const char *const kFailLoadDevice = QT_TRANSLATE_NOOP("QOndaroClient", "Can not load device configuration: %1");
const char *const kFailSendRecord = QT_TRANSLATE_NOOP("QOndaroClient", "Can not send new record configuration: %1");
const char *const kFailRestart = QT_TRANSLATE_NOOP("QOndaroClient", "Can not restart device hardware: %1");
const char *const kFailGetFile = QT_TRANSLATE_NOOP("QOndaroClient", "Can not get file: %1");
const char *const kFailSendFile = QT_TRANSLATE_NOOP("QOndaroClient", "Can not send file: %1");
const char *const kFailClearError = QT_TRANSLATE_NOOP("QOndaroClient", "Can not clear error: %1");

// Number of steps of each job, used as the divisor of the progress percentage; it is the highest
// step index plus one. Announcing step 6 of a synchronisation gives 6 * 100 / 11, about 54.5, and
// its last announced step (10) gives about 90.9. The default of 1 covers the single-step jobs and
// keeps the divisor non-zero.
int stepCount(EnumClientJob eJob)
{
    switch (eJob) {
    case ClientJob_ForceDeviceInfo: return 6;
    case ClientJob_Sync: return 11;
    case ClientJob_Update: return 5;
    case ClientJob_Start: return 4;
    case ClientJob_Stop: return 2;
    case ClientJob_ExportRecordCfg: return 7;
    case ClientJob_ClearError: return 2;
    default: return 1;
    }
}
}

// The base starts with an empty request; the host given here is copied into each request that
// Raw_sendCommand builds, and the device number tags every progress and finish signal.
QOndaroClient::QOndaroClient(QString clstrHost, uint ulDeviceNr, QObject *parent)
    : OndaroControlBase(OndaroControlCommandData(), parent)
    , m_ulDeviceNr(ulDeviceNr)
    , m_clstrHost(clstrHost)
{
}

// ---------------------------------------------------------------------------------------------
// Single requests

bool QOndaroClient::Raw_sendCommand(qint16 sCommand, const QString &clstrArgument, const char *pszRefusal, QString *pclstrMsg)
{
    // The request is built in a member: Raw_EndJob later reads its command for
    // lastJobEndCommand(), and the file jobs read its argument for their end text.
    m_clNextRequest.host = m_clstrHost;
    m_clNextRequest.command = sCommand;
    m_clNextRequest.argument = clstrArgument;
    m_clNextRequest.user.clear();
    m_clNextRequest.password.clear();
    // Zero means the request was started. Its end then arrives through onRequestFinished, possibly
    // already within this call, which Raw_Begin and Raw_MoveOn check for.
    if (executeCommand(m_clNextRequest) == 0)
        return true;
    if (pclstrMsg)
        *pclstrMsg = tr(pszRefusal).arg(lastMessage());
    return false;
}

bool QOndaroClient::Raw_RefuseStartAfterStop()
{
    // With starts allowed, the last message is left as it was; it is set only when refusing.
    if (!m_bStartsForbidden)
        return false;
    m_clstrLastMessage = OndaroCtrl_TaggedText(ControlWord_None, tr("The last order is Stop: no start is sent."));
    return true;
}

bool QOndaroClient::Raw_sendStart(QString *pclstrMsg)
{
    // Checked here as well as in jobStart, so that a start step inside a job is refused too when
    // starts were forbidden after the job began; Raw_MoveOn then ends that job with this text.
    if (Raw_RefuseStartAfterStop()) {
        if (pclstrMsg)
            *pclstrMsg = tr("Can not start: %1").arg(m_clstrLastMessage);
        return false;
    }
    return Raw_sendCommand(ControlCmd_Start, QString(), QT_TR_NOOP("Can not start: %1"), pclstrMsg);
}

bool QOndaroClient::Raw_sendStop(QString *pclstrMsg)
{
    return Raw_sendCommand(ControlCmd_Stop, QString(), QT_TR_NOOP("Can not stop: %1"), pclstrMsg);
}

bool QOndaroClient::Raw_sendGenerate(QString *pclstrMsg)
{
    return Raw_sendCommand(ControlCmd_GenerateConfig, QString(), QT_TR_NOOP("Can not generate device info: %1"), pclstrMsg);
}

bool QOndaroClient::Raw_sendFile(const QString &clstrPath, quint8 ucFileType, QString *pclstrMsg)
{
    // The argument is the path, a semicolon and the file type as a decimal number. The cast to
    // uint keeps arg() from treating the quint8 as a character, so path /w/record.velcfg with a
    // type value of 3 gives /w/record.velcfg;3.
    return Raw_sendCommand(ControlCmd_SendFile, clstrPath + tr(";%1").arg(uint(ucFileType)), QT_TR_NOOP("Can not send file: %1"),
                           pclstrMsg);
}

bool QOndaroClient::Raw_getFile(const QString &clstrName, quint8 ucFileType, QString *pclstrMsg)
{
    // Same argument layout as Raw_sendFile, but with the name as the location knows it rather than
    // a local path; the copy is received into the folder the job starter set.
    return Raw_sendCommand(ControlCmd_GetFile, clstrName + tr(";%1").arg(uint(ucFileType)), QT_TR_NOOP("Can not get device info: %1"),
                           pclstrMsg);
}

bool QOndaroClient::Raw_sendGetStatus(QString *pclstrMsg)
{
    return Raw_sendCommand(ControlCmd_GetStatus, QString(), QT_TR_NOOP("Can not get status: %1"), pclstrMsg);
}

bool QOndaroClient::Raw_sendRestart(QString *pclstrMsg)
{
    return Raw_sendCommand(ControlCmd_RestartDevice, QString(), QT_TR_NOOP("Can not restart device: %1"), pclstrMsg);
}

bool QOndaroClient::Raw_sendClearError(QString *pclstrMsg)
{
    return Raw_sendCommand(ControlCmd_ClearError, QString(), QT_TR_NOOP("Can not clear error device: %1"), pclstrMsg);
}

QString QOndaroClient::Raw_parseRunStatus(const QString &clstrMessage)
{
    // The run state is the status word the status reply was tagged with, nothing else: a
    // recorder text that happens to contain "Running" says nothing about the process.
    const QString word = OndaroCtrl_MessageWord(clstrMessage);
    QString text = clstrMessage;
    // Example: a reply tagged with the Running word sets RunStatus_Running and is returned
    // unchanged. A reply with any other word is logged whole, counts as failed, and is returned as
    // a generic unknown-status text.
    if (word == ControlStatusWords[ControlWord_Running].word) {
        m_eRunStatus = RunStatus_Running;
    } else if (word == ControlStatusWords[ControlWord_Failed].word) {
        m_eRunStatus = RunStatus_Failed;
    } else if (word == ControlStatusWords[ControlWord_Stopped].word) {
        m_eRunStatus = RunStatus_Stopped;
    } else {
        qDebug().noquote() << clstrMessage;
        m_eRunStatus = RunStatus_Failed;
        text = tr("Unknown status!");
    }
    // This saved text is what a synchronisation's download half, and an update with a running
    // recorder, end with once later requests have brought other messages.
    m_clstrSavedStatus = text;
    return text;
}

// ---------------------------------------------------------------------------------------------
// Job starters

QString QOndaroClient::Raw_WorkFile(const QString &clstrName) const
{
    // Joins with a forward slash: work folder /data/loc and record.velcfg give
    // /data/loc/record.velcfg. The work folder stays empty until a job starter sets it, and the
    // restart job removes files only when it is set.
    return m_clstrWorkFolder + QLatin1Char('/') + clstrName;
}

bool QOndaroClient::Raw_RefuseWhileBusy()
{
    // Refuses both while a job of this client runs and while the base's isBusy() is true, leaving
    // the reason in m_clstrLastMessage. Job starters that call abortExecution() make this check
    // only after that call.
    if (m_eJob == ClientJob_None && !isBusy())
        return false;
    m_clstrLastMessage = OndaroCtrl_TaggedText(ControlWord_None, tr("Another job is running, the request was not started."));
    return true;
}

void QOndaroClient::Raw_Announce(quint8 ucStep, const char *pszStep)
{
    // Progress is the step index over the job's step count, so a step is announced with the share
    // of steps already done: step 0 reads 0 percent.
    emit signalProgress(m_ulDeviceNr, ControlState_WaitForResult, float(ucStep) * 100.0f / float(stepCount(m_eJob)),
                        QString::fromLatin1(pszStep));
}

bool QOndaroClient::Raw_Begin(EnumClientJob eJob, quint8 ucStep, const char *pszStep, const Sender &send, bool bAnnounceFirst)
{
    // The new job's end is read from its own replies only.
    Raw_ForgetReply();
    // Clears what the last job left for lastJobEnd(), lastJobEndCommand() and
    // recordConfigurationDelivered(), so they read as none while this job runs.
    m_eLastJobEnd = JobEnd_None;
    m_sLastJobEndCommand = ControlCmd_None;
    m_eJob = eJob;
    m_bStartSent = false;
    m_bEndAfterRequest = false;
    m_bRecordDelivered = false;
    m_ucStep = ucStep;
    // Every step change and job end bumps the serial. Remembering it here lets the code below see
    // whether send() already led to Raw_MoveOn or Raw_EndJob through a request that ended at once.
    const quint32 serial = ++m_ulStepSerial;
    // Announcing first puts the progress signal ahead of any state change or end the request
    // reports; otherwise the announcement follows only once the request is known to have started.
    if (bAnnounceFirst)
        Raw_Announce(ucStep, pszStep);
    QString refusal;
    const bool sent = send(&refusal);
    // The return then says whether the job still runs: for example, true after moving on to step
    // 1, false after the job ended.
    if (serial != m_ulStepSerial) // the first request ended at once and its end moved the job on
        return m_eJob != ClientJob_None;
    // A refused first request leaves no job behind and emits no finish signal. The starter returns
    // false with the refusal as the last message, and lastJobEnd() stays JobEnd_None.
    if (!sent) {
        m_eJob = ClientJob_None;
        ++m_ulStepSerial;
        m_clstrLastMessage = refusal;
        return false;
    }
    if (!bAnnounceFirst)
        Raw_Announce(ucStep, pszStep);
    return true;
}

bool QOndaroClient::Raw_MoveOn(quint8 ucStep, const char *pszStep, const Sender &send)
{
    // The step is set before the request goes out, so that a request refused at once (its
    // end arrives before the sender returns) is charged to the step that sent it.
    m_ucStep = ucStep;
    // Bumped before sending: if the reply arrives inside send(), Raw_RunJobStep advances or ends
    // the job and moves the serial on again. The check below then returns whether the job still
    // runs, instead of announcing a step that is already over.
    const quint32 serial = ++m_ulStepSerial;
    QString refusal;
    const bool sent = send(&refusal);
    if (serial != m_ulStepSerial)
        return m_eJob != ClientJob_None;
    // Unlike a refused first request, a refused later one ends the job with a failure and
    // signalFinished, carrying the refusal text.
    if (!sent) {
        Raw_EndJob(ControlResult_Failed, refusal);
        return false;
    }
    Raw_Announce(ucStep, pszStep);
    return true;
}

void QOndaroClient::Raw_EndJob(OndaroControlResult eResult, const QString &clstrText)
{
    // First match wins. A failure for which lastRequestPeerRefused() is true comes first. Next
    // comes any end with a reply result of zero or more, which is busy or answered; an Ok end with
    // no reply code also lands here as answered. Otherwise the tagged word of the base's last
    // message decides: no connection, disconnected or aborted count as no answer, anything else as
    // a local failure.
    if (eResult != ControlResult_Ok && lastRequestPeerRefused()) {
        m_eLastJobEnd = JobEnd_PeerRefused;
    } else if (eResult == ControlResult_Ok || lastReplyResult() >= 0) {
        m_eLastJobEnd = lastReplyResult() == CtrlResult_Busy ? JobEnd_Busy : JobEnd_Answered;
    } else {
        const QString word = OndaroCtrl_MessageWord(lastMessage());
        m_eLastJobEnd = word == ControlStatusWords[ControlWord_NoConnection].word
                                || word == ControlStatusWords[ControlWord_Disconnected].word
                                || word == ControlStatusWords[ControlWord_Aborted].word
                            ? JobEnd_NoAnswer
                            : JobEnd_Local;
    }
    // The command is taken before the request is cleared below. m_bRecordDelivered is left as it
    // is, so it still reports on this job after its end.
    m_sLastJobEndCommand = m_clNextRequest.command;
    m_bStartSent = false;
    m_bEndAfterRequest = false;
    m_clNextRequest.command = ControlCmd_None;
    m_clNextRequest.argument.clear();
    m_clNextRequest.host.clear();
    // Job and serial are reset before the signal, so a slot sees no running job, and any Raw_Begin
    // or Raw_MoveOn further up the stack sees the serial changed and stops.
    m_eJob = ClientJob_None;
    ++m_ulStepSerial;
    emit signalFinished(m_ulDeviceNr, eResult, clstrText);
}

bool QOndaroClient::jobForceDeviceInfo(const QString &clstrFolder)
{
    // The folder is checked before abortExecution(), so an empty one leaves a running request
    // alone.
    if (clstrFolder.isEmpty()) {
        m_clstrLastMessage = tr("No destination path!");
        return false;
    }
    abortExecution();
    if (Raw_RefuseWhileBusy())
        return false;
    // The same folder receives this job's downloads and serves as the work folder for
    // Raw_WorkFile.
    setReceiveFolder(clstrFolder);
    m_clstrWorkFolder = clstrFolder;
    // Old copies are removed so that after the job these names hold only what it fetched.
    QFile::remove(Raw_WorkFile(kGenerateFile));
    QFile::remove(Raw_WorkFile(kRecordFile));
    // Reset so that the run state read by this job's first status reply decides whether it stops
    // and restarts the recorder.
    m_eRunStatus = RunStatus_Unknown;
    return Raw_Begin(ClientJob_ForceDeviceInfo, 0, kStepStatus, [this](QString *m) { return Raw_sendGetStatus(m); }, false);
}

bool QOndaroClient::jobSync(const QString &clstrFolder, quint8 ucMode)
{
    // Mode 0 is the download half, steps 0 to 4, which reads the run state and fetches both
    // configurations into the folder. Mode 1 is the upload half, steps 6 to 10, which sends the
    // record configuration from the same folder. Any other mode returns false without a message.
    if (ucMode == 0) {
        abortExecution();
        if (Raw_RefuseWhileBusy())
            return false;
        setReceiveFolder(clstrFolder);
        m_clstrWorkFolder = clstrFolder;
        QFile::remove(Raw_WorkFile(kGenerateFile));
        QFile::remove(Raw_WorkFile(kRecordFile));
        m_eRunStatus = RunStatus_Unknown;
        return Raw_Begin(ClientJob_Sync, 0, kStepStatus, [this](QString *m) { return Raw_sendGetStatus(m); }, true);
    }
    if (ucMode != 1)
        return false;
    // The upload half neither calls abortExecution() nor changes the receive or work folder: it
    // relies on what the download half set, and is refused while anything runs.
    if (Raw_RefuseWhileBusy())
        return false;
    // The upload half relies on the run state the first half read.
    if (m_eRunStatus == RunStatus_Unknown)
        return false;
    // The record configuration is read from clstrFolder itself, whatever the work folder is; a
    // missing file refuses the upload half before anything is sent.
    const QString record = clstrFolder + QLatin1Char('/') + QLatin1String(kRecordFile);
    if (!QFile::exists(record)) {
        m_clstrLastMessage = tr("File '%1' does not exists.").arg(QLatin1String(kRecordFile));
        return false;
    }
    // The generated configuration is fetched again at step 8, so the copy from the download half
    // is removed first.
    QFile::remove(clstrFolder + QLatin1Char('/') + QLatin1String(kGenerateFile));
    // Starting at step 6 announces 6 of 11. The owed start and the run state from the download
    // half carry over into step 8's choice of whether to start the recorder.
    return Raw_Begin(ClientJob_Sync, 6, kStepSendRecord,
                     [this, record](QString *m) { return Raw_sendFile(record, CtrlFileType_RecordConfig, m); }, true);
}

bool QOndaroClient::jobUpdate(const QString &clstrFolder)
{
    if (clstrFolder.isEmpty()) {
        m_clstrLastMessage = tr("No destination path!");
        return false;
    }
    abortExecution();
    if (Raw_RefuseWhileBusy())
        return false;
    setReceiveFolder(clstrFolder);
    m_clstrWorkFolder = clstrFolder;
    QFile::remove(Raw_WorkFile(kGenerateFile));
    QFile::remove(Raw_WorkFile(kRecordFile));
    m_eRunStatus = RunStatus_Unknown;
    // Update never stops the recorder: with it running, the generate step is skipped and the job
    // ends after fetching the files.
    return Raw_Begin(ClientJob_Update, 0, kStepStatus, [this](QString *m) { return Raw_sendGetStatus(m); }, false);
}

bool QOndaroClient::jobStatus()
{
    // A status poll never ends a running job: the job goes on and the poll is refused.
    if (Raw_RefuseWhileBusy())
        return false;
    // This job needs no folder and calls no abortExecution(); its one reply sets the run state and
    // ends the job.
    m_eRunStatus = RunStatus_Unknown;
    return Raw_Begin(ClientJob_Status, 0, kStepStatus, [this](QString *m) { return Raw_sendGetStatus(m); }, true);
}

bool QOndaroClient::jobStart()
{
    // Checked before abortExecution(), so a forbidden start leaves a running request untouched.
    if (Raw_RefuseStartAfterStop())
        return false;
    abortExecution();
    if (Raw_RefuseWhileBusy())
        return false;
    m_eRunStatus = RunStatus_Unknown;
    return Raw_Begin(ClientJob_Start, 0, kStepStatus, [this](QString *m) { return Raw_sendGetStatus(m); }, true);
}

bool QOndaroClient::jobStop()
{
    // The operator's stop is never dropped: like a start it ends a running job first (a
    // synchronisation would otherwise start the recorder against the order), and from now on
    // nothing is owed a start, whether the stop then holds or not.
    abortExecution();
    if (Raw_RefuseWhileBusy())
        return false;
    // Cleared only once the stop passes the busy check; a refused stop leaves any owed start in
    // place.
    m_bOwesStart = false;
    m_eRunStatus = RunStatus_Unknown;
    return Raw_Begin(ClientJob_Stop, 0, kStepStop, [this](QString *m) { return Raw_sendStop(m); }, true);
}

bool QOndaroClient::jobRestartDevice()
{
    if (Raw_RefuseWhileBusy())
        return false;
    // Unlike the other jobs, a restart also removes the location file, and only when a work folder
    // is set.
    if (!m_clstrWorkFolder.isEmpty()) {
        QFile::remove(Raw_WorkFile(kGenerateFile));
        QFile::remove(Raw_WorkFile(kRecordFile));
        QFile::remove(Raw_WorkFile(kLocationFile));
    }
    m_eRunStatus = RunStatus_Unknown;
    return Raw_Begin(ClientJob_RestartDevice, 0, kStepRestart, [this](QString *m) { return Raw_sendRestart(m); }, true);
}

bool QOndaroClient::jobGetFile(const QString &clstrFolder, const QString &clstrName, quint8 ucFileType)
{
    if (clstrFolder.isEmpty()) {
        m_clstrLastMessage = tr("No destination path!");
        return false;
    }
    abortExecution();
    if (Raw_RefuseWhileBusy())
        return false;
    // The fetched file lands in the folder under its bare name: that is the copy to remove.
    QFile::remove(clstrFolder + QLatin1Char('/') + clstrName.section(QLatin1Char('/'), -1));
    setReceiveFolder(clstrFolder);
    m_clstrWorkFolder = clstrFolder;
    // The location gets clstrName as given, path and all, with the type after a semicolon.
    return Raw_Begin(ClientJob_GetFile, 0, kStepGetFile,
                     [this, clstrName, ucFileType](QString *m) { return Raw_getFile(clstrName, ucFileType, m); }, true);
}

bool QOndaroClient::jobSendFile(const QString &clstrFolder, const QString &clstrName, quint8 ucFileType)
{
    // The source is checked before abortExecution(), so a missing file leaves a running request
    // alone; this job sets no receive or work folder.
    const QString path = clstrFolder + QLatin1Char('/') + clstrName;
    if (!QFile::exists(path)) {
        m_clstrLastMessage = tr("Source file does not exits!");
        return false;
    }
    abortExecution();
    if (Raw_RefuseWhileBusy())
        return false;
    return Raw_Begin(ClientJob_SendFile, 0, kStepSendFile,
                     [this, path, ucFileType](QString *m) { return Raw_sendFile(path, ucFileType, m); }, true);
}

bool QOndaroClient::jobExportRecordCfg(const QString &clstrFolder)
{
    // This folder is the source of the record configuration sent at step 2, taken through
    // Raw_WorkFile(). It also receives the generated configuration fetched at step 4.
    if (clstrFolder.isEmpty()) {
        m_clstrLastMessage = tr("No source path!");
        return false;
    }
    abortExecution();
    if (Raw_RefuseWhileBusy())
        return false;
    setReceiveFolder(clstrFolder);
    m_clstrWorkFolder = clstrFolder;
    m_eRunStatus = RunStatus_Unknown;
    return Raw_Begin(ClientJob_ExportRecordCfg, 0, kStepStatus, [this](QString *m) { return Raw_sendGetStatus(m); }, true);
}

bool QOndaroClient::jobClearError()
{
    if (Raw_RefuseWhileBusy())
        return false;
    m_eRunStatus = RunStatus_Unknown;
    // With no abortExecution(), this job is refused while anything runs; the error is cleared
    // first, and the status read after it ends the job.
    return Raw_Begin(ClientJob_ClearError, 0, kStepClearError, [this](QString *m) { return Raw_sendClearError(m); }, true);
}

// The step of the running job that sends the record configuration: step 6 of a synchronisation,
// step 2 of an export.
bool QOndaroClient::Raw_AtRecordUpload() const
{
    return (m_eJob == ClientJob_Sync && m_ucStep == 6) || (m_eJob == ClientJob_ExportRecordCfg && m_ucStep == 2);
}

bool QOndaroClient::awaitsRecordUploadAnswer() const
{
    // Needs both the upload step and the base's isRequestHandedOver(); the step alone is also set
    // before the upload goes out.
    return Raw_AtRecordUpload() && isRequestHandedOver();
}

// ---------------------------------------------------------------------------------------------
// Progress and the job machine

void QOndaroClient::onStateChanged(OndaroControlState requestState, float fProgress)
{
    // During jobs 1 to 11 the base-style signal is held back and only signalProgress goes out,
    // with an empty step text; step names come from Raw_Announce.
    if (m_eJob == ClientJob_None || m_eJob > ClientJob_ClearError)
        emit signal_StateChanged(requestState, fProgress);
    emit signalProgress(m_ulDeviceNr, requestState, fProgress, QString());
}

void QOndaroClient::onRequestFinished(OndaroControlResult result, QString resultMsg)
{
    // Outside a job, both finish signals go out for the single request. Inside one, the end only
    // drives the job machine, which emits signalFinished when the job ends.
    if (m_eJob == ClientJob_None || m_eJob > ClientJob_ClearError) {
        emit signal_RequestFinished(result, resultMsg);
        emit signalFinished(m_ulDeviceNr, result, resultMsg);
        return;
    }
    Raw_RunJobStep(result, resultMsg);
}

void QOndaroClient::Raw_RunJobStep(OndaroControlResult eResult, const QString &clstrMsg)
{
    const bool ok = eResult == ControlResult_Ok;
    // A failed request ends the job with its step's failure text.
    auto failed = [&](const char *pszText) {
        // Returns false for a successful request, so the caller carries on with the next step.
        if (ok)
            return false;
        Raw_EndJob(ControlResult_Failed, tr(pszText).arg(clstrMsg));
        return true;
    };
    // Senders handed to Raw_MoveOn; each builds and starts one request when called.
    auto status = [this](QString *m) { return Raw_sendGetStatus(m); };
    auto stop = [this](QString *m) { return Raw_sendStop(m); };
    auto start = [this](QString *m) { return Raw_sendStart(m); };
    auto generate = [this](QString *m) { return Raw_sendGenerate(m); };
    auto getGenerate = [this](QString *m) { return Raw_getFile(QLatin1String(kGenerateFile), CtrlFileType_GenerateConfig, m); };
    auto getRecord = [this](QString *m) { return Raw_getFile(QLatin1String(kRecordFile), CtrlFileType_RecordConfig, m); };
    // The export sends the record configuration from the work folder, unlike the synchronisation's
    // upload half, whose path jobSync fixed.
    auto sendRecord = [this](QString *m) { return Raw_sendFile(Raw_WorkFile(kRecordFile), CtrlFileType_RecordConfig, m); };
    auto running = [this] { return m_eRunStatus == RunStatus_Running; };
    // A recorder that failed or ran before the job is to record again afterwards, and so is
    // one that an earlier job stopped and left without a start.
    // None while the operator's last order is Stop.
    auto toRecordAgain = [this] {
        // Example: a recorder read as Stopped with nothing owed is not started, and the job goes
        // straight to its status step. One read as Running or Failed is started unless starts are
        // forbidden.
        return !m_bStartsForbidden
               && (m_eRunStatus == RunStatus_Failed || m_eRunStatus == RunStatus_Running || m_bOwesStart);
    };
    // The job stops a running recorder that it means to start again: from now on the location
    // is owed that start, whatever ends the job (nothing while the last order is Stop).
    auto stopToRestart = [&] {
        // Step 1 is the stop step of each job that calls this: force device information,
        // synchronisation and export.
        m_bOwesStart = !m_bStartsForbidden;
        Raw_MoveOn(1, kStepStop, stop);
    };
    // A start request that succeeded pays what is owed once the status after it reads the
    // recorder running.
    auto started = [&] {
        // Recorded before the failure check and only for a successful start, so endWithStatus can
        // tell a start made by this job from a recorder running for another reason.
        if (ok)
            m_bStartSent = true;
    };
    auto endWithStatus = [&] {
        // The final status text ends the job with eResult, which is Ok here because callers check
        // for failure first.
        const QString text = Raw_parseRunStatus(clstrMsg);
        if (m_bStartSent && running())
            m_bOwesStart = false;
        Raw_EndJob(eResult, text);
    };
    // Reports a step number for which the job's chain has no case, such as step 5 of a
    // synchronisation.
    auto stepError = [&](const char *pszText) { Raw_EndJob(ControlResult_Failed, tr(pszText).arg(int(m_ucStep))); };
    const char *const syncStepError = QT_TR_NOOP("Can not execute sync-step: %1");
    const char *const updateStepError = QT_TR_NOOP("Can not execute update-step: %1");
    const bool recordUpload = Raw_AtRecordUpload();
    // Set before the early end below, so an upload that went through counts as delivered even when
    // the job stops right after it.
    if (ok && recordUpload)
        m_bRecordDelivered = true;

    // Another request of the steward waited for this answer: the job ends here and says what
    // the location holds. A failed request ends it with its step's failure text as always.
    if (m_bEndAfterRequest && ok) {
        // The end is reported as a failure tagged Aborted although the request itself succeeded.
        // Without ok, the step's own failure path below ends the job instead.
        const QString text = recordUpload
                                 ? tr("The location holds the new record configuration; the job ended there for another request")
                                 : tr("The job ended after its step for another request");
        Raw_EndJob(ControlResult_Failed, OndaroCtrl_TaggedText(ControlWord_Aborted, text));
        return;
    }

    // Force device information and synchronisation share steps 0 to 2: status, stop if the
    // recorder ran, then generate. The answer to generate leads to fetching the generated
    // configuration at step 3.
    switch (m_eJob) {
    case ClientJob_ForceDeviceInfo:
    case ClientJob_Sync:
        switch (m_ucStep) {
        case 0:
            if (failed(kFailStatus))
                return;
            Raw_parseRunStatus(clstrMsg);
            // Example: Running leads to a stop at step 1; Stopped or Failed skips to generate at
            // step 2, and step 1 is then never used.
            if (running())
                stopToRestart();
            else
                Raw_MoveOn(2, kStepGenerate, generate);
            return;
        case 1:
            if (!failed(kFailStop))
                Raw_MoveOn(2, kStepGenerate, generate);
            return;
        case 2:
            if (!failed(kFailGenerate))
                Raw_MoveOn(3, kStepLoadDevice, getGenerate);
            return;
        default:
            break;
        }
        // Force device information then starts the recorder if it should record again and ends on
        // a status read; a synchronisation goes on below.
        if (m_eJob == ClientJob_ForceDeviceInfo) {
            switch (m_ucStep) {
            case 3:
                if (failed(kFailGetDevice))
                    return;
                if (toRecordAgain())
                    Raw_MoveOn(4, kStepStart, start);
                else
                    Raw_MoveOn(5, kStepStatus, status);
                return;
            case 4:
                started();
                if (!failed(kFailStart))
                    Raw_MoveOn(5, kStepStatus, status);
                return;
            case 5:
                if (!failed(kFailStatus))
                    endWithStatus();
                return;
            default:
                stepError(syncStepError);
                return;
            }
        }
        // For a synchronisation, the download half ends after fetching the record configuration at
        // step 4. Steps 6 to 10 come from jobSync's upload half, and no step 5 exists.
        switch (m_ucStep) {
        case 3:
            if (!failed(kFailLoadDevice))
                Raw_MoveOn(4, kStepLoadRecord, getRecord);
            return;
        case 4:
            // Whatever the download gave: a location without a record configuration ends here.
            Raw_EndJob(eResult, m_clstrSavedStatus);
            return;
        case 6:
            if (!failed(kFailSendRecord))
                Raw_MoveOn(7, kStepGenerate, generate);
            return;
        case 7:
            if (!failed(kFailGenerate))
                Raw_MoveOn(8, kStepLoadDevice, getGenerate);
            return;
        case 8:
            if (failed(kFailLoadDevice))
                return;
            // The run state and the owed start still come from the download half, since the upload
            // half reads no status before this point.
            if (toRecordAgain())
                Raw_MoveOn(9, kStepStart, start);
            else
                Raw_MoveOn(10, kStepStatus, status);
            return;
        case 9:
            started();
            if (!failed(kFailStart))
                Raw_MoveOn(10, kStepStatus, status);
            return;
        case 10:
            if (!failed(kFailStatus))
                endWithStatus();
            return;
        default:
            stepError(syncStepError);
            return;
        }

    case ClientJob_Update:
        switch (m_ucStep) {
        case 0:
            if (failed(kFailStatus))
                return;
            Raw_parseRunStatus(clstrMsg);
            // A running recorder is not asked to generate.
            if (running())
                Raw_MoveOn(2, kStepLoadDevice, getGenerate);
            else
                Raw_MoveOn(1, kStepGenerate, generate);
            return;
        case 1:
            if (!failed(kFailGenerate))
                Raw_MoveOn(2, kStepLoadDevice, getGenerate);
            return;
        case 2:
            if (!failed(kFailLoadDevice))
                Raw_MoveOn(3, kStepLoadRecord, getRecord);
            return;
        case 3:
            // With the recorder running, the job ends here with this download's result and the
            // status saved at step 0; otherwise one more status read ends it.
            if (running())
                Raw_EndJob(eResult, m_clstrSavedStatus);
            else
                Raw_MoveOn(4, kStepStatus, status);
            return;
        case 4:
            if (!failed(kFailStatus))
                endWithStatus();
            return;
        default:
            stepError(updateStepError);
            return;
        }

    case ClientJob_Status:
        if (m_ucStep != 0)
            stepError(syncStepError);
        else if (!failed(kFailStatus))
            endWithStatus();
        return;

    case ClientJob_Start:
        switch (m_ucStep) {
        case 0:
            if (failed(kFailStatus))
                return;
            Raw_parseRunStatus(clstrMsg);
            // A running recorder is stopped first and then started again; unlike stopToRestart,
            // this stop leaves no owed start.
            if (running())
                Raw_MoveOn(1, kStepStop, stop);
            else
                Raw_MoveOn(2, kStepStart, start);
            return;
        case 1:
            if (!failed(kFailStop))
                Raw_MoveOn(2, kStepStart, start);
            return;
        case 2:
            started();
            if (!failed(kFailStart))
                Raw_MoveOn(3, kStepStatus, status);
            return;
        case 3:
            if (!failed(kFailStatus))
                endWithStatus();
            return;
        default:
            stepError(updateStepError);
            return;
        }

    case ClientJob_Stop:
        switch (m_ucStep) {
        case 0:
            if (!failed(kFailStop))
                Raw_MoveOn(1, kStepStatus, status);
            return;
        case 1:
            if (!failed(kFailStatus))
                endWithStatus();
            return;
        default:
            stepError(updateStepError);
            return;
        }

    case ClientJob_RestartDevice:
        if (m_ucStep != 0) {
            stepError(updateStepError);
        } else if (!failed(kFailRestart)) {
            // The last run state no longer holds once a restart was sent; the end text carries the
            // local time of this end.
            m_eRunStatus = RunStatus_Unknown;
            Raw_EndJob(eResult, tr("Restart send (%1)...").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))));
        }
        return;

    case ClientJob_GetFile:
        if (m_ucStep != 0)
            stepError(updateStepError);
        else if (!failed(kFailGetFile))
            Raw_EndJob(eResult, tr("File %1 received.").arg(m_clNextRequest.argument.section(QLatin1Char(';'), 0, 0)));
        return;

    case ClientJob_SendFile:
        if (m_ucStep != 0)
            stepError(updateStepError);
        else if (!failed(kFailSendFile))
            Raw_EndJob(eResult, tr("File %1 send.").arg(m_clNextRequest.argument.section(QLatin1Char(';'), 0, 0)));
        return;

    // Export: a status read, a stop if the recorder runs, the record upload at step 2, generate,
    // the fetch of the generated configuration, an optional start, and a final status read.
    case ClientJob_ExportRecordCfg:
        switch (m_ucStep) {
        case 0:
            if (failed(kFailStatus))
                return;
            Raw_parseRunStatus(clstrMsg);
            if (running())
                stopToRestart();
            else
                Raw_MoveOn(2, kStepSendRecord, sendRecord);
            return;
        case 1:
            if (!failed(kFailStop))
                Raw_MoveOn(2, kStepSendRecord, sendRecord);
            return;
        case 2:
            if (!failed(kFailSendRecord))
                Raw_MoveOn(3, kStepGenerate, generate);
            return;
        case 3:
            if (!failed(kFailGenerate))
                Raw_MoveOn(4, kStepLoadDevice, getGenerate);
            return;
        case 4:
            if (failed(kFailGetDevice))
                return;
            if (toRecordAgain())
                Raw_MoveOn(5, kStepStart, start);
            else
                Raw_MoveOn(6, kStepStatus, status);
            return;
        case 5:
            started();
            if (!failed(kFailStart))
                Raw_MoveOn(6, kStepStatus, status);
            return;
        case 6:
            if (!failed(kFailStatus))
                endWithStatus();
            return;
        default:
            stepError(syncStepError);
            return;
        }

    case ClientJob_ClearError:
        switch (m_ucStep) {
        case 0:
            if (!failed(kFailClearError))
                Raw_MoveOn(1, kStepStatus, status);
            return;
        case 1:
            if (!failed(kFailStatus))
                endWithStatus();
            return;
        default:
            stepError(updateStepError);
            return;
        }

    default:
        return;
    }
}
