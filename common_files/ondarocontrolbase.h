#pragma once
// The desk's client of the control protocol: one TLS connection to the control server of one
// location, one request at a time, progress and result reported through two virtual operations.
// Header layout, ids, result codes and the frame checks come from ondarocontrolprotocol.h, the
// same definitions the server uses.
#include "ondarocontrolprotocol.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

class QSslSocket;
class QTimer;

// Command codes of a request (OndaroControlCommandData::command).
enum OndaroControlCommand : qint16 {
    ControlCmd_None = 0,
    ControlCmd_Start = 1,
    ControlCmd_Stop = 2,
    ControlCmd_GenerateConfig = 3,
    ControlCmd_SendFile = 4,
    ControlCmd_SendFileAlt = 5,
    ControlCmd_GetFile = 6,
    ControlCmd_GetStatus = 7,
    ControlCmd_RestartDevice = 8,
    ControlCmd_ClearError = 9,
};

enum OndaroControlState : qint16 {
    ControlState_Idle = 0,
    ControlState_Connecting = 1,
    ControlState_Executing = 2,
    ControlState_WaitForResult = 3,
};

enum OndaroControlResult : qint16 {
    ControlResult_Ok = 0,
    ControlResult_Failed = 255,
};

Q_DECLARE_METATYPE(OndaroControlState)
Q_DECLARE_METATYPE(OndaroControlResult)

// One request. For an upload the argument is "<local path>;<file type>", for a download
// "<file name>;<file type>". Non-empty user and password replace the stored credentials.
struct OndaroControlCommandData {
    QString host;
    qint16 command = ControlCmd_None;
    QString argument;
    QString user;
    QString password;
};

// The status words that tag every message of the client ("<%1>").
struct OndaroControlStatusWord {
    int code;
    QString word;
};
enum : int {
    ControlWord_None = 0,
    ControlWord_Connecting = 1,
    ControlWord_NoConnection = 2,
    ControlWord_Disconnected = 3,
    ControlWord_Aborted = 4,
    ControlWord_InternalError = 5,
    ControlWord_Reboot = 6,
    ControlWord_Running = 7,
    ControlWord_Stopped = 8,
    ControlWord_Failed = 9,
};
extern const OndaroControlStatusWord ControlStatusWords[10];
// "<word>" followed by the text.
QString OndaroCtrl_TaggedText(int lWordCode, const QString &clstrText);
// The word of a message's leading tag; empty when the message has no tag.
QString OndaroCtrl_MessageWord(const QString &clstrMessage);

// A downloaded file on its way from the reply to the disk: the reply's fields from ulMsgHdl on
// and the payload.
struct VelApplicationData {
    uint32_t ulMsgHdl = 0;
    uint8_t ucResult = 0;
    uint8_t ucRunState = 0;
    uint32_t ulDataLength = 0;
    char szFileName[OndaroCtrl_FileNameSize] = {};
    QByteArray clData;
};

class OndaroControlBase : public QObject
{
    Q_OBJECT
public:
    // Every request waits this long for its final reply. It is longer than the server's own
    // wait for a generate run (60 s by default), whose reply comes only when that run ended.
    static constexpr int DefaultReplyTimeoutMs = 90000;
    static constexpr int ConnectTimeoutMs = 10000;
    static constexpr int DelayedCloseMs = 1000;
    // Settings key (steward's store) of the default password of the user "root".
    static constexpr const char *kDefaultPasswordKey = "initialRootPassword";

    explicit OndaroControlBase(OndaroControlCommandData clData = OndaroControlCommandData(), QObject *parent = nullptr);
    ~OndaroControlBase() override;

    int setRootCertificate(const QString &clstrPath);
    int setRecordDeviceCommonName(const QString &clstrName);
    void setCredentials(QString clstrUser, QString clstrPassword);
    int executeCommand(const OndaroControlCommandData clData);
    void abortExecution();
    void abortExecution(const QString &clstrReason);
    void requestFinished(const OndaroControlResult eResult, const QString &clstrMsg);
    int writeFileToDisk(const VelApplicationData *pclData);

    QString lastMessage() const { return m_clstrLastMessage; }
    QString receiveFolder() const { return m_clstrReceiveFolder; }
    void setReceiveFolder(const QString &clstrFolder) { m_clstrReceiveFolder = clstrFolder; }
    bool isBusy() const { return m_bBusy; }
    // The request in flight has been written whole (header and file) and waits for its answer:
    // nothing of it is left in this client's buffers.
    bool isRequestHandedOver() const;
    // The result code of the location's reply to the last request: -1 while it runs and when it
    // ended without one (no connection, lost connection, no reply in time, refused at once).
    int lastReplyResult() const { return m_lLastReplyResult; }
    // The last request ended because the location's certificate did not pass the check (the TLS
    // layer refused it, or it has no serial number or is not issued for the expected name): the
    // location answered, but it is not the one this client trusts.
    bool lastRequestPeerRefused() const { return m_bPeerRefused; }
    OndaroControlState requestState() const { return m_eState; }
    float requestProgress() const { return m_fProgress; }
    bool hasRootCertificate() const { return !m_lstTrusted.isEmpty(); }

    // The server port is 50394; tests point the client at a server of their own.
    void setServerPort(quint16 usPort) { m_usPort = usPort; }
    quint16 serverPort() const { return m_usPort; }
    void setReplyTimeout(int lMs) { m_lReplyTimeoutMs = lMs; }
    int replyTimeout() const { return m_lReplyTimeoutMs; }

signals:
    void signal_StateChanged(OndaroControlState requestState, float fProgress);
    void signal_RequestFinished(OndaroControlResult result, QString errorMsg);

public slots:
    virtual void onStateChanged(OndaroControlState requestState, float fProgress);
    virtual void onRequestFinished(OndaroControlResult result, QString resultMsg);

protected slots:
    void onConnected();
    void onReadyRead();
    void onConnectTimeout();
    void onTimerProgressUpdate();
    void onDisconnected();
    void onbytesWritten(qint64 bytes);
    void onDelayedClose();
    void onReplyTimeout();
    void Slot_SslError(const QList<QSslError> &errors);

protected:
    // Forgets the reply to the last request (a new job reads only replies of its own).
    void Raw_ForgetReply()
    {
        m_lLastReplyResult = -1;
        m_bPeerRefused = false;
    }

    QString m_clstrLastMessage;
    QString m_clstrReceiveFolder;

private:
    void Raw_SetState(OndaroControlState eState, float fProgress);
    void Raw_WireSocket(bool bConnect);
    // The common end of every request. keepConnection: the connection stays open for a
    // following request (delayed close); otherwise it is dropped at once.
    void Raw_EndRequest(OndaroControlResult eResult, const QString &clstrMsg, bool bKeepConnection);
    void Raw_Fail(int lWordCode, const QString &clstrText);
    void Raw_HandleReply(const OndaroSendReceive &clReply, const QByteArray &clMessage);
    bool Raw_PeerNameMatches(const QSslCertificate &clCert) const;

    QByteArray m_abPasswordHash;   // 32 bytes
    QByteArray m_abUserName;       // 32 bytes, NUL-terminated text
    OndaroControlCommandData m_clCommand;
    OndaroSendReceive m_clRequestHeader;
    QString m_clstrRequestedName;  // base name of the running upload or download
    QByteArray m_clSendBuffer;
    QTimer *m_pclDelayedCloseTimer = nullptr;
    QList<QSslCertificate> m_lstTrusted;
    QSslCertificate m_clRootCertificate;
    QString m_clstrPeerName;
    bool m_bBusy = false;
    QSslSocket *m_pclSocket = nullptr;
    QTimer *m_pclConnectTimer = nullptr;
    QTimer *m_pclPendingTimer = nullptr;
    float m_fPendingEstimate = 3000.0f;
    QTimer *m_pclProgressTimer = nullptr;
    QTimer *m_pclReplyTimer = nullptr;
    uint32_t m_ulMsgHdlCounter = 1;
    QByteArray m_clReceiveBuffer;
    OndaroControlState m_eState = ControlState_Idle;
    float m_fProgress = 0.0f;
    bool m_bWired = false;
    quint16 m_usPort = OndaroCtrl_DefaultPort;
    int m_lReplyTimeoutMs = DefaultReplyTimeoutMs;
    int m_lLastReplyResult = -1;
    bool m_bPeerRefused = false;
};
