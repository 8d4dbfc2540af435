/*
 * Declares the control server, a QObject that owns a TLS listener, the list of connected client
 * instances, the user management object and the recorder child process, and ties them together
 * through signals and slots. Each request arrives through Slot_New_OndaroMsg, tagged with the
 * unsigned magic of its connection. The Raw_ helpers check the header and the user, then build a
 * reply and send it to the client found by that magic. They can also hold a single reply in the
 * pending fields, with a timeout passed to Raw_Defer. Recorder supervision keeps the process, the
 * restart counter and timers, and a status watch whose latest StructOndaroRecordStatus is cached
 * for recordStatus().
 */
#pragma once
// The control server beside the recorder: answers the desk's requests over TLS, checks users
// and permissions, starts, stops and restarts the recorder and reports its status.
#include "common_files/ondarocontrolprotocol.h"
#include "common_files/ondarorecordstatus.h"
#include "qsslserver.h"
#include "refusallog.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

class QSettings;
class QSystemSignalling;
class OndaroControlUserManagement;

class OndaroControlServer : public QObject
{
    Q_OBJECT
public:
    // Granted is zero and every other status is negative, so any value below zero means the
    // request is not served.
    enum enumPermissionStatus {
        Permission_Granted = 0,
        Permission_Denied = -1,
        Permission_NoPassword = -2,
        Permission_Error = -3,
        Permission_NotReady = -4,
    };

    // Members with defaults below hold those values from construction, before Init reads the
    // settings.
    OndaroControlServer();
    ~OndaroControlServer() override;

    bool Init();
    // Whether a missing certificate or key ends the program (the default, for a server without
    // a display); otherwise the server stays stopped and the window says why.
    void setQuitWithoutCertificate(bool bQuit) { m_bQuitWithoutCertificate = bQuit; }
    bool certificateMissing() const { return m_bCertificateMissing; }

    // "address:port" and true while listening; otherwise the reason and false.
    QString serverAddressText(bool &bListening) const;
    QString filePathForType(quint8 ucFileType) const;
    QString certificateExpiryText(const QString &clstrCertFile) const;
    bool getOndaroStatus();
    const StructOndaroRecordStatus &recordStatus() const { return m_stRecordStatus; }
    // False when no process object exists yet; both Starting and Running count as running, since
    // only NotRunning is excluded.
    bool recorderRunning() const { return m_pclProcess && m_pclProcess->state() != QProcess::NotRunning; }
    QString settingsFilePath() const { return m_clstrSettingsFile; }
    QString configDirectory() const { return m_clstrConfigDirectory; }
    int serverListeningPort() const { return m_lServerListeningPort; }

    // Recorder supervision.
    int runExternalProcess(const unsigned short usKind, unsigned char &ucResult);
    int OndaroStartApplication(unsigned char &ucResult);
    int OndaroStopApplication(const bool bForce, unsigned char &ucResult);
    int OndaroGenerateConfigApplication(unsigned char &ucResult);
    void CreateDefaultOndaroLocation(const QString &clstrPath);
    bool ensureRecordPath();
    bool restartStatusWatch();
    QString findRecordProgram(const QString &clstrBinDirectory) const;

signals:
    void Signal_NewStatus(const unsigned int ulSequenceNumber, const QString &clstrStatusText);
    void Signal_ShowGui();
    void Signal_ShowSettings(int lType);

public slots:
    void newEncryptedConnection();
    void Slot_FatalError(const int lErrorType);
    void Slot_New_OndaroMsg(const unsigned int ulSocketMagic, const QByteArray &clNewMessage);
    void Slot_Disconnected(const unsigned int ulMagic);
    void Slot_Disconnected_Timer();
    void processingTimerTimeout();
    void onOndaroRecordStatusChanged(StructOndaroRecordStatus newStatus);
    void onQSystemSignalling_Trigger(const QString &clstrKey);
    void Slot_finished(int exitCode, QProcess::ExitStatus exitStatus);
    void Slot_error(QProcess::ProcessError processError);
    void Slot_OndaroRecordStart();
    void Slot_OndaroRecordStartNoSettings();
    void Slot_ResetRestartDelayCounter();
    void Slot_OndaroRecordCrashRecover(int exitCode, QProcess::ExitStatus exitStatus);
    void Slot_TriggerUpdateStatus();
    void Slot_getOndaroStatus();

private:
    // Sets eStatus as well as returning a bool, so callers that refuse can pass the exact status
    // on to Raw_SendRefusal.
    bool checkUserPermission(const OndaroSendReceive &clRequest, enumPermissionStatus &eStatus);
    void SendPreparedConfirm(const unsigned char ucResult, const QByteArray *pclPayload = nullptr);
    void Raw_ClearPending();
    void Raw_Defer(const OndaroSendReceive &clReply, unsigned int ulSocketMagic, int lTimeoutMs);
    // The reply is taken by value, so the caller's OndaroSendReceive is left untouched while this
    // one is completed.
    void Raw_SendReply(unsigned int ulSocketMagic, OndaroSendReceive clReply, const QByteArray &clPayload);
    QClientSocketInstance *Raw_FindClient(unsigned int ulSocketMagic) const;
    void Raw_StoreFile(OndaroSendReceive &clReply, const OndaroSendReceive &clRequest, const QByteArray &clPayload);
    QByteArray Raw_ReadFile(OndaroSendReceive &clReply, const OndaroSendReceive &clRequest);
    QByteArray Raw_StatusPayload(bool &bLoaded);
    void Raw_FillStatusReply(OndaroSendReceive &clReply, const QByteArray &clPayload);
    void Raw_BuildArguments(bool bGenerate);
    bool Raw_EndRecorder(int lWaitMs);
    void Raw_QuitLater();
    // The user check of a request, its log lines rate-limited per peer when it refuses.
    bool Raw_CheckUser(unsigned int ulSocketMagic, const OndaroSendReceive &clRequest, enumPermissionStatus &eStatus);
    void Raw_SendRefusal(unsigned int ulSocketMagic, const OndaroSendReceive &clRequest, enumPermissionStatus eStatus);
    // Header check of a message with a body, before the body is read.
    bool Raw_CheckHeader(unsigned int ulSocketMagic, const QByteArray &clHeader);
    // Has the same shape as the reply-pending callback that a client instance asks before closing
    // an idle connection.
    bool Raw_ReplyPendingFor(unsigned int ulSocketMagic) const;
    void Raw_LogRefusal(const QString &clstrPeer, const QStringList &lstLines);
    void Raw_FlushRefusalLog();
    void Raw_AnswerStatusLike(unsigned char ucFailResult);

    // Settings.
    QSettings *m_pclSettings = nullptr;
    QString m_clstrSettingsFile;
    QString m_clstrBinDirectory;
    QString m_clstrWorkingDirectory;
    QString m_clstrTempDirectory;
    QString m_clstrConfigDirectory;
    QString m_clstrRecordStatusFilename;
    // Starts at the protocol's default port and keeps it unless other code assigns a new value.
    int m_lServerListeningPort = OndaroCtrl_DefaultPort;
    int m_lExecutionWaitTime = 60000;
    int m_lStopWaitTime = 5000;
    int m_lRestartDelayStep = 20000;
    int m_lRestartResetTime = 300000;
    QString m_clstrVelRecordIniFilename;
    QString m_clstrGenerateFilename;
    QString m_clstrRecordFilename;
    QString m_clstrUserManagementFilename;

    // Listener and connections.
    QSslServer *m_pclServer = nullptr;
    QList<QClientSocketInstance *> m_lstClients;
    quint32 m_ulConnectionCounter = 0;
    QString m_clstrListenError;
    OndaroControlUserManagement *m_pclUserManagement = nullptr;
    OndaroConnectionLimits m_stLimits;
    OndaroRefusalLog m_clRefusalLog;
    QTimer m_clRefusalTimer;
    bool m_bQuitWithoutCertificate = true;
    bool m_bCertificateMissing = false;

    // Deferred reply.
    QTimer m_clProcessingTimer;
    // Starts with all bits set rather than zero. Together with m_clPendingReply and
    // m_usPendingReplyId it makes up the only deferred-reply slot, since just one set of these
    // fields exists.
    quint32 m_ulPendingConnection = 0xFFFFFFFFu;
    OndaroSendReceive m_clPendingReply;
    quint16 m_usPendingReplyId = 0;
    bool m_bGenerateBySignal = false;

    // Recorder.
    QProcess *m_pclProcess = nullptr;
    // A list of possible program names beside the single chosen m_clstrProgramName, whose search
    // is done by findRecordProgram.
    QStringList m_lstProgramCandidates;
    QString m_clstrProgramName;
    QStringList m_lstArguments;
    bool m_bRecording = false;
    // Starts at zero and is read together with m_lRestartDelayStep (20000) and m_lRestartResetTime
    // (300000); Slot_ResetRestartDelayCounter is the slot that works on it.
    int m_lRestartDelayCounter = 0;
    QTimer m_clRestartTimer;
    QTimer m_clResetTimer;
    QOndaroRecordStatus *m_pclStatusWatch = nullptr;
    bool m_bWatchActive = false;
    // The copy handed out by recordStatus(); onOndaroRecordStatusChanged receives new values by
    // value.
    StructOndaroRecordStatus m_stRecordStatus;
    QSystemSignalling *m_pclSignalling = nullptr;
};
