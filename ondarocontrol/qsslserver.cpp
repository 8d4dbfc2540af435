#include "qsslserver.h"

#include "common_files/ondarocontrolprotocol.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>
#include <QtDebug>
#include <QtEndian>

QSslServer::QSslServer(QObject *parent) : QTcpServer(parent) {}

QSslServer::~QSslServer()
{
    delete m_pclCertificate;
    delete m_pclKey;
}

bool QSslServer::Init(const QString &clstrCertFile, const QString &clstrKeyFile)
{
    QFile certFile(clstrCertFile);
    if (!certFile.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << tr("Can not open cert file!") << certFile.errorString() << clstrCertFile;
        emit Signal_FatalError(1);
        QTimer::singleShot(1000, qApp, &QCoreApplication::quit);
        return false;
    }
    QFile keyFile(clstrKeyFile);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << tr("Can not open key file!") << keyFile.errorString() << clstrKeyFile;
        emit Signal_FatalError(2);
        QTimer::singleShot(1000, qApp, &QCoreApplication::quit);
        return false;
    }
    qDebug() << "certificate" << clstrCertFile << "key" << clstrKeyFile;
    delete m_pclCertificate;
    delete m_pclKey;
    m_pclCertificate = new QSslCertificate(&certFile, QSsl::Pem);
    m_pclKey = new QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
    qDebug() << "issuer" << m_pclCertificate->issuerInfo(QSslCertificate::Organization)
             << m_pclCertificate->issuerInfo(QSslCertificate::CommonName) << "serial"
             << m_pclCertificate->serialNumber() << "expires" << m_pclCertificate->expiryDate() << "effective"
             << m_pclCertificate->effectiveDate();
    certFile.close();
    keyFile.close();
    if (!m_pclCertificate->isNull() && QDateTime::currentDateTimeUtc() >= m_pclCertificate->expiryDate())
        qCritical().noquote() << tr("!!!! certificate has been expired !!!!");
    return true;
}

void QSslServer::incomingConnection(qintptr socketDescriptor)
{
    auto *socket = new QSslSocket(this);
    connect(socket, &QSslSocket::peerVerifyError, this, &QSslServer::Slot_peerVerifyError);
    if (m_pclCertificate)
        socket->setLocalCertificate(*m_pclCertificate);
    if (!socket->setSocketDescriptor(socketDescriptor, QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
        delete socket;
        return;
    }
    if (m_pclKey)
        socket->setPrivateKey(*m_pclKey);
    // TLS 1.2 and later only.
    socket->setProtocol(QSsl::TlsV1_2OrLater);
    socket->startServerEncryption();
    addPendingConnection(socket);
}

void QSslServer::Slot_peerVerifyError(const QSslError &clSslError)
{
    if (clSslError.error() != QSslError::NoError)
        qDebug() << "peerVerifyError" << clSslError.errorString();
}

// ---------------------------------------------------------------------------------------------

QClientSocketInstance::QClientSocketInstance(unsigned int magic, QSslSocket *pclSocket)
    : QObject(nullptr), ulMagic(magic), m_pclSocket(pclSocket)
{
    // Watched from the start, so a connection whose handshake fails is removed as well.
    if (m_pclSocket) {
        connect(m_pclSocket, &QSslSocket::stateChanged, this, &QClientSocketInstance::Slot_stateChanged);
        connect(m_pclSocket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this,
                &QClientSocketInstance::Slot_SslError);
    }
}

QClientSocketInstance::~QClientSocketInstance()
{
    if (m_pclSocket) {
        disconnect(m_pclSocket, nullptr, this, nullptr);
        if (m_pclSocket->state() != QAbstractSocket::UnconnectedState)
            m_pclSocket->disconnectFromHost();
        // The socket belongs to the listener; release it once its own signal handling is over.
        m_pclSocket->deleteLater();
    }
    m_clReceiveBuffer.clear();
    m_clSendQueue.clear();
    m_pclSocket = nullptr;
}

bool QClientSocketInstance::isConnected() const
{
    return m_pclSocket && m_pclSocket->state() == QAbstractSocket::ConnectedState;
}

void QClientSocketInstance::sendBytes(const QByteArray &clBytes)
{
    if (!isConnected())
        return;
    m_clSendQueue.append(clBytes);
    Slot_bytesWritten(0);
}

void QClientSocketInstance::Slot_encrypted()
{
    qDebug() << "QClientSocketInstance::Slot_encrypted()";
    if (!m_pclSocket)
        return;
    connect(m_pclSocket, &QSslSocket::readyRead, this, &QClientSocketInstance::Slot_readyRead);
    connect(m_pclSocket, &QSslSocket::bytesWritten, this, &QClientSocketInstance::Slot_bytesWritten);
    // Bytes that arrived together with the end of the handshake.
    if (m_pclSocket->bytesAvailable() > 0)
        Slot_readyRead();
}

void QClientSocketInstance::Slot_readyRead()
{
    if (!m_pclSocket)
        return;
    m_clReceiveBuffer.append(m_pclSocket->readAll());
    while (!m_clReceiveBuffer.isEmpty()) {
        if (!bHeaderSeen) {
            if (m_clReceiveBuffer.size() < 8)
                return;
            ulMsgLength = qFromLittleEndian<quint32>(m_clReceiveBuffer.constData());
            ulHeaderMagic = qFromLittleEndian<quint32>(m_clReceiveBuffer.constData() + 4);
            if (!OndaroCtrl_PrefixValid(ulMsgLength, ulHeaderMagic)) {
                qDebug() << "bad message prefix, closing connection" << ulMagic;
                // Nothing after a bad prefix becomes a message: stop reading this connection.
                disconnect(m_pclSocket, &QSslSocket::readyRead, this, &QClientSocketInstance::Slot_readyRead);
                m_pclSocket->disconnectFromHost();
                return;
            }
            bHeaderSeen = 1;
        }
        if (quint32(m_clReceiveBuffer.size()) < ulMsgLength)
            return;
        const QByteArray message = m_clReceiveBuffer.left(int(ulMsgLength));
        if (quint32(m_clReceiveBuffer.size()) == ulMsgLength)
            m_clReceiveBuffer.clear();
        else
            m_clReceiveBuffer.remove(0, int(ulMsgLength));
        bHeaderSeen = 0;
        emit New_OndaroMsg(ulMagic, message);
        if (!m_pclSocket)
            return;
    }
}

void QClientSocketInstance::Slot_stateChanged(QAbstractSocket::SocketState socketState)
{
    if (socketState == QAbstractSocket::UnconnectedState)
        emit Disconnected(ulMagic);
    else if (socketState == QAbstractSocket::ConnectedState)
        Slot_bytesWritten(0);
}

void QClientSocketInstance::Slot_bytesWritten(qint64)
{
    if (!isConnected() || m_clSendQueue.isEmpty())
        return;
    const qint64 n = m_pclSocket->write(m_clSendQueue);
    if (n > 0) {
        if (n >= m_clSendQueue.size())
            m_clSendQueue.clear();
        else
            m_clSendQueue.remove(0, int(n));
        m_pclSocket->flush();
    }
}

void QClientSocketInstance::Slot_SslError(const QList<QSslError> &errors)
{
    QString text;
    for (const QSslError &e : errors)
        text += e.errorString() + QLatin1Char('\n');
    qInfo().noquote() << text;
}
