#pragma once
// The control server's TLS listener and its per-connection objects, which cut the byte stream
// into control messages.
//
// A server facing a network must survive hostile clients: the listener refuses connections
// beyond a total and a per-address limit at accept and keeps accepting when the process runs
// out of file descriptors; a connection object never handles a message inside its own
// handler, stops reading while the peer does not take its replies, checks a message header
// before it buffers the body, and closes connections that stall.
#include <QAbstractSocket>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSslError>
#include <QTcpServer>
#include <QTimer>
#include <functional>

class QSslCertificate;
class QSslKey;
class QSslSocket;

// Limits of the listener and its connections (times in ms).
struct OndaroConnectionLimits {
    int lMaxConnections = 64;   // open connections in all
    int lMaxPerAddress = 8;     // open connections from one peer address
    int lHandshakeMs = 10000;   // TLS handshake not finished: closed
    int lIdleMs = 60000;        // nothing received while no deferred reply is pending: closed
    int lMessageMs = 120000;    // a started message not complete: closed
};

class QSslServer : public QTcpServer
{
    Q_OBJECT
public:
    explicit QSslServer(QObject *parent = nullptr);
    ~QSslServer() override;

    // Loads the server certificate (PEM) and RSA private key (PEM, no pass phrase). On a file
    // that cannot be opened: logs it, emits Signal_FatalError and returns false; the caller
    // decides whether the program ends.
    bool Init(const QString &clstrCertFile, const QString &clstrKeyFile);

    // Missing files are logged as critical (the default) or, when the window explains them, as
    // a warning.
    void setMissingFilesCritical(bool bCritical) { m_bMissingCritical = bCritical; }
    // Why the last Init failed ("Can not open cert file! ...").
    QString initError() const { return m_clstrInitError; }
    void setLimits(const OndaroConnectionLimits &stLimits) { m_stLimits = stLimits; }
    const OndaroConnectionLimits &limits() const { return m_stLimits; }
    int openConnections() const { return m_lOpen; }
    // The TLS 1.2 suites offered: ECDHE key exchange with AES-GCM or ChaCha20-Poly1305 only
    // (TLS 1.3 suites are all of that kind).
    static QList<class QSslCipher> allowedCiphers();
    // The address a peer is counted under ("127.0.0.1" also for an IPv4-mapped IPv6 peer).
    static QString addressKey(const class QHostAddress &clAddress);

signals:
    void Signal_FatalError(int lErrorType);
    // A connection closed at accept because a limit was reached.
    void Signal_ConnectionRefused(const QString &clstrPeer, const QString &clstrReason);

public slots:
    void Slot_peerVerifyError(const QSslError &clSslError);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void Raw_AcceptError(QAbstractSocket::SocketError eError);

    QSslCertificate *m_pclCertificate = nullptr;
    QSslKey *m_pclKey = nullptr;
    bool m_bMissingCritical = true;
    QString m_clstrInitError;
    OndaroConnectionLimits m_stLimits;
    int m_lOpen = 0;
    QHash<QString, int> m_mapPerAddress;
    QTimer m_clResumeTimer;
    bool m_bAcceptErrorLogged = false;
};

class QClientSocketInstance : public QObject
{
    Q_OBJECT
public:
    QClientSocketInstance(unsigned int ulMagic, QSslSocket *pclSocket);
    ~QClientSocketInstance() override;

    unsigned int magic() const { return ulMagic; }
    QSslSocket *socket() const { return m_pclSocket; }
    bool isConnected() const;
    // Queues reply bytes and writes what the socket takes.
    void sendBytes(const QByteArray &clBytes);

    // Called with the 136 header bytes of a message that has a body, before the body is read.
    // False refuses the message (the check has answered it): its body is dropped as it arrives.
    void setHeaderCheck(std::function<bool(unsigned int, const QByteArray &)> fnCheck) { m_fnHeaderCheck = std::move(fnCheck); }
    // True while the server holds a deferred reply for this connection (it is then not idle).
    void setReplyPending(std::function<bool(unsigned int)> fnPending) { m_fnReplyPending = std::move(fnPending); }
    // Starts the handshake time-out; the idle and message time-outs apply after the handshake.
    void setLimits(const OndaroConnectionLimits &stLimits);

    // Replies not yet taken by the peer: above this, no further message is handled until the
    // peer has read them (and the socket stops reading, so TCP holds the client back).
    static constexpr qint64 kMaxOutputBacklog = 1 << 20;
    static constexpr qint64 kReadChunk = 64 * 1024;
    // Messages handled in one turn before the other connections get theirs.
    static constexpr int kMessagesPerTurn = 64;

signals:
    void New_OndaroMsg(const unsigned int ulMagic, const QByteArray &clNewMessage);
    void Disconnected(const unsigned int ulMagic);

public slots:
    void Slot_readyRead();
    void Slot_stateChanged(QAbstractSocket::SocketState socketState);
    void Slot_bytesWritten(qint64 bytes);
    void Slot_SslError(const QList<QSslError> &errors);
    void Slot_encrypted();

private:
    enum class Step { Message, Progress, NeedMore, Closed };
    Step Raw_NextMessage();
    qint64 Raw_OutputBacklog() const;
    void Raw_Close(const char *pszReason);
    void Raw_ScheduleRead();
    void Raw_IdleTimeout();

    int bHeaderSeen = 0;
    quint32 ulMsgLength = 0;
    quint32 ulHeaderMagic = 0;
    unsigned int ulMagic;
    QSslSocket *m_pclSocket;
    QByteArray m_clReceiveBuffer;
    QByteArray m_clSendQueue;

    bool m_bEncrypted = false;
    bool m_bStopped = false;        // a bad prefix or a time-out: nothing more is read
    bool m_bHeaderChecked = false;  // the current message's header passed the check
    quint32 m_ulDiscard = 0;        // body bytes of a refused message still to drop
    bool m_bInReadyRead = false;
    bool m_bReadAgain = false;
    bool m_bReadScheduled = false;
    bool m_bWaitForOutput = false;
    bool m_bInWrite = false;
    bool m_bWriteAgain = false;
    std::function<bool(unsigned int, const QByteArray &)> m_fnHeaderCheck;
    std::function<bool(unsigned int)> m_fnReplyPending;
    OndaroConnectionLimits m_stLimits;
    QTimer m_clHandshakeTimer;
    QTimer m_clIdleTimer;
    QTimer m_clMessageTimer;
};
