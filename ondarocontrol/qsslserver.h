#pragma once
// The control server's TLS listener and its per-connection objects, which cut the byte stream
// into control messages.
#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QSslError>
#include <QTcpServer>

class QSslCertificate;
class QSslKey;
class QSslSocket;

class QSslServer : public QTcpServer
{
    Q_OBJECT
public:
    explicit QSslServer(QObject *parent = nullptr);
    ~QSslServer() override;

    // Loads the server certificate (PEM) and RSA private key (PEM, no pass phrase).
    bool Init(const QString &clstrCertFile, const QString &clstrKeyFile);

signals:
    void Signal_FatalError(int lErrorType);

public slots:
    void Slot_peerVerifyError(const QSslError &clSslError);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    QSslCertificate *m_pclCertificate = nullptr;
    QSslKey *m_pclKey = nullptr;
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
    int bHeaderSeen = 0;
    quint32 ulMsgLength = 0;
    quint32 ulHeaderMagic = 0;
    unsigned int ulMagic;
    QSslSocket *m_pclSocket;
    QByteArray m_clReceiveBuffer;
    QByteArray m_clSendQueue;
};
