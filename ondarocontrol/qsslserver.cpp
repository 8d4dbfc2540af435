/*
 * Provides a TLS listener on top of QTcpServer and a wrapper for each accepted connection. The
 * listener loads a PEM certificate and RSA key, applies the total and per-address connection
 * limits before any TLS work, restricts the protocol and ciphers, and queues the
 * already-handshaking socket. Each QClientSocketInstance guards its socket with handshake, idle
 * and message timers. Once encrypted, it reads input in chunks, frames messages by an 8-byte
 * little-endian prefix, and lets a header callback refuse a message so that its body is discarded
 * unseen. It emits one New_OndaroMsg per complete message, writes replies through a send queue,
 * and pauses reading while too many unsent bytes pile up.
 */
#include "qsslserver.h"

#include "common_files/ondarocontrolprotocol.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QtDebug>
#include <QtEndian>

QSslServer::QSslServer(QObject *parent) : QTcpServer(parent)
{
    // Out of file descriptors the listener pauses; it tries again shortly instead of staying
    // deaf until the program is restarted.
    m_clResumeTimer.setSingleShot(true);
    // A 200 ms retry after a failed accept: short enough to resume soon, long enough not to spin
    // while descriptors are exhausted.
    m_clResumeTimer.setInterval(200);
    connect(&m_clResumeTimer, &QTimer::timeout, this, [this] { resumeAccepting(); });
    connect(this, &QTcpServer::acceptError, this, &QSslServer::Raw_AcceptError);
}

QSslServer::~QSslServer()
{
    delete m_pclCertificate;
    delete m_pclKey;
}

// Fails only when a file cannot be opened: error 1 for the certificate, 2 for the key. A
// certificate that parses as null, or one that has expired, still returns true.
bool QSslServer::Init(const QString &clstrCertFile, const QString &clstrKeyFile)
{
    QFile certFile(clstrCertFile);
    if (!certFile.open(QIODevice::ReadOnly)) {
        m_clstrInitError = QStringLiteral("%1 %2 %3").arg(tr("Can not open cert file!"), certFile.errorString(), clstrCertFile);
        if (m_bMissingCritical)
            qCritical().noquote() << m_clstrInitError;
        else
            qWarning().noquote() << m_clstrInitError;
        emit Signal_FatalError(1);
        return false;
    }
    QFile keyFile(clstrKeyFile);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        m_clstrInitError = QStringLiteral("%1 %2 %3").arg(tr("Can not open key file!"), keyFile.errorString(), clstrKeyFile);
        if (m_bMissingCritical)
            qCritical().noquote() << m_clstrInitError;
        else
            qWarning().noquote() << m_clstrInitError;
        emit Signal_FatalError(2);
        return false;
    }
    m_clstrInitError.clear();
    qDebug() << "certificate" << clstrCertFile << "key" << clstrKeyFile;
    // The previous certificate and key are freed only after both files opened, so a failed Init
    // keeps whatever was loaded before.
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
    // Expiry is only logged and does not stop the server; a null certificate skips the check.
    if (!m_pclCertificate->isNull() && QDateTime::currentDateTimeUtc() >= m_pclCertificate->expiryDate())
        qCritical().noquote() << tr("!!!! certificate has been expired !!!!");
    return true;
}

// Filters by name, for example ECDHE-RSA-AES256-GCM-SHA384 is kept, ECDHE-RSA-AES256-SHA384 is
// dropped for lacking GCM, and AES256-GCM-SHA384 is dropped for lacking the ECDHE- prefix.
QList<QSslCipher> QSslServer::allowedCiphers()
{
    QList<QSslCipher> list;
    const QList<QSslCipher> supported = QSslConfiguration::supportedCiphers();
    for (const QSslCipher &cipher : supported) {
        const QString name = cipher.name();
        // TLS 1.3 suites ("TLS_AES_128_GCM_SHA256", ...) are all AEAD with forward secrecy.
        const bool tls13 = name.startsWith(QLatin1String("TLS_"));
        const bool ecdheAead = name.startsWith(QLatin1String("ECDHE-"))
                && (name.contains(QLatin1String("-GCM-")) || name.contains(QLatin1String("CHACHA20-POLY1305")));
        if (tls13 || ecdheAead)
            list.append(cipher);
    }
    return list;
}

// An IPv4-mapped IPv6 address such as ::ffff:a.b.c.d yields a.b.c.d, so one client counts under
// one key whether it came in over IPv4 or dual-stack.
QString QSslServer::addressKey(const QHostAddress &clAddress)
{
    bool isV4 = false;
    const quint32 v4 = clAddress.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : clAddress.toString();
}

void QSslServer::Raw_AcceptError(QAbstractSocket::SocketError eError)
{
    // Logged once until a connection is accepted again, however long the shortage lasts.
    if (!m_bAcceptErrorLogged)
        qWarning().noquote() << tr("Accepting a connection failed (%1), trying again").arg(int(eError));
    m_bAcceptErrorLogged = true;
    // A running timer is not restarted, so a burst of accept errors does not keep pushing the
    // resume further away.
    if (!m_clResumeTimer.isActive())
        m_clResumeTimer.start();
}

void QSslServer::incomingConnection(qintptr socketDescriptor)
{
    // The socket is a child of the listener; the certificate is set before the descriptor, and a
    // descriptor that cannot be adopted just frees the socket with no counter touched.
    auto *socket = new QSslSocket(this);
    connect(socket, &QSslSocket::peerVerifyError, this, &QSslServer::Slot_peerVerifyError);
    if (m_pclCertificate)
        socket->setLocalCertificate(*m_pclCertificate);
    if (!socket->setSocketDescriptor(socketDescriptor, QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
        delete socket;
        return;
    }
    // Re-arms the single warning in Raw_AcceptError once accepting works again.
    m_bAcceptErrorLogged = false;
    // Limits at accept: a refused connection is closed before any TLS work is done for it.
    const QString peer = addressKey(socket->peerAddress());
    QString refusal;
    // The total is checked first: with lMaxConnections 10 and 10 open, the refusal reads too many
    // connections (10) whatever the per-address count. An unknown peer counts as 0 through
    // value().
    if (m_lOpen >= m_stLimits.lMaxConnections)
        refusal = QStringLiteral("too many connections (%1)").arg(m_lOpen);
    else if (m_mapPerAddress.value(peer) >= m_stLimits.lMaxPerAddress)
        refusal = QStringLiteral("too many connections from this address (%1)").arg(m_mapPerAddress.value(peer));
    if (!refusal.isEmpty()) {
        socket->abort();
        delete socket;
        emit Signal_ConnectionRefused(peer, refusal);
        return;
    }
    // Counted only once accepted. The destroyed handler undoes both counts and erases the map
    // entry at zero, so the map holds only peers with open sockets.
    ++m_lOpen;
    ++m_mapPerAddress[peer];
    connect(socket, &QObject::destroyed, this, [this, peer] {
        --m_lOpen;
        auto it = m_mapPerAddress.find(peer);
        if (it != m_mapPerAddress.end() && --it.value() <= 0)
            m_mapPerAddress.erase(it);
    });
    if (m_pclKey)
        socket->setPrivateKey(*m_pclKey);
    // TLS 1.2 and later only, with forward secrecy and authenticated encryption.
    QSslConfiguration conf = socket->sslConfiguration();
    conf.setProtocol(QSsl::TlsV1_2OrLater);
    conf.setCiphers(allowedCiphers());
    socket->setSslConfiguration(conf);
    // Qt holds at most this much unread input; beyond it TCP holds the client back.
    socket->setReadBufferSize(QClientSocketInstance::kReadChunk * 4);
    // Encryption starts before the socket is queued, so whoever takes it from
    // nextPendingConnection gets a socket already in its handshake.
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
    for (QTimer *timer : {&m_clHandshakeTimer, &m_clIdleTimer, &m_clMessageTimer})
        timer->setSingleShot(true);
    connect(&m_clHandshakeTimer, &QTimer::timeout, this, [this] { Raw_Close("TLS handshake not finished in time"); });
    connect(&m_clMessageTimer, &QTimer::timeout, this, [this] { Raw_Close("message not complete in time"); });
    connect(&m_clIdleTimer, &QTimer::timeout, this, &QClientSocketInstance::Raw_IdleTimeout);
    // Watched from the start, so a connection whose handshake fails is removed as well.
    if (m_pclSocket) {
        connect(m_pclSocket, &QSslSocket::stateChanged, this, &QClientSocketInstance::Slot_stateChanged);
        connect(m_pclSocket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this,
                &QClientSocketInstance::Slot_SslError);
    }
    // Applies the default limits at once, which also starts the handshake timer whenever a socket
    // was given.
    setLimits(m_stLimits);
}

QClientSocketInstance::~QClientSocketInstance()
{
    if (m_pclSocket) {
        // Detached first, so that disconnectFromHost cannot reach this object's slots, such as the
        // one emitting Disconnected, while it is being destroyed.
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

void QClientSocketInstance::setLimits(const OndaroConnectionLimits &stLimits)
{
    m_stLimits = stLimits;
    // Clamped to at least 1 ms: a limit of 0 or less would otherwise make a QTimer fire on every
    // event-loop pass; with lIdleMs 0 the idle close still comes almost at once.
    m_clHandshakeTimer.setInterval(qMax(1, stLimits.lHandshakeMs));
    m_clIdleTimer.setInterval(qMax(1, stLimits.lIdleMs));
    m_clMessageTimer.setInterval(qMax(1, stLimits.lMessageMs));
    // The handshake timer is started only before encryption, so new limits after the handshake do
    // not re-arm it.
    if (!m_bEncrypted && m_pclSocket)
        m_clHandshakeTimer.start();
}

bool QClientSocketInstance::isConnected() const
{
    return m_pclSocket && m_pclSocket->state() == QAbstractSocket::ConnectedState;
}

void QClientSocketInstance::sendBytes(const QByteArray &clBytes)
{
    // Bytes given while not connected are dropped, not queued.
    if (!isConnected())
        return;
    m_clSendQueue.append(clBytes);
    // Tries to write at once; whatever the socket does not take stays queued for the next
    // bytesWritten.
    Slot_bytesWritten(0);
}

void QClientSocketInstance::Slot_encrypted()
{
    qDebug() << "QClientSocketInstance::Slot_encrypted()";
    // Guards against a second call, which would connect readyRead and bytesWritten twice.
    if (!m_pclSocket || m_bEncrypted)
        return;
    m_bEncrypted = true;
    m_clHandshakeTimer.stop();
    m_clIdleTimer.start();
    connect(m_pclSocket, &QSslSocket::readyRead, this, &QClientSocketInstance::Slot_readyRead);
    connect(m_pclSocket, &QSslSocket::bytesWritten, this, &QClientSocketInstance::Slot_bytesWritten);
    // Bytes that arrived together with the end of the handshake.
    if (m_pclSocket->bytesAvailable() > 0)
        Raw_ScheduleRead();
}

void QClientSocketInstance::Raw_Close(const char *pszReason)
{
    if (!m_pclSocket || m_pclSocket->state() == QAbstractSocket::UnconnectedState)
        return;
    qDebug() << "closing connection" << ulMagic << pszReason;
    // Makes Slot_readyRead ignore anything still buffered; abort then drops unsent data, and the
    // state change to unconnected emits Disconnected.
    m_bStopped = true;
    m_clHandshakeTimer.stop();
    m_clIdleTimer.stop();
    m_clMessageTimer.stop();
    m_pclSocket->abort();
}

void QClientSocketInstance::Raw_IdleTimeout()
{
    // A client waiting for a deferred reply is not idle.
    if (m_fnReplyPending && m_fnReplyPending(ulMagic)) {
        m_clIdleTimer.start();
        return;
    }
    Raw_Close("idle");
}

qint64 QClientSocketInstance::Raw_OutputBacklog() const
{
    if (!m_pclSocket)
        return 0;
    // Counts bytes at every stage: the own queue, the plain socket buffer and the encrypted bytes
    // not yet sent.
    return m_clSendQueue.size() + m_pclSocket->bytesToWrite() + m_pclSocket->encryptedBytesToWrite();
}

void QClientSocketInstance::Raw_ScheduleRead()
{
    // At most one queued read is outstanding, however often this is asked.
    if (m_bReadScheduled)
        return;
    m_bReadScheduled = true;
    QMetaObject::invokeMethod(this, [this] {
        m_bReadScheduled = false;
        Slot_readyRead();
    }, Qt::QueuedConnection);
}

QClientSocketInstance::Step QClientSocketInstance::Raw_NextMessage()
{
    // With 1000 bytes left to discard and 300 buffered, the 300 are removed, 700 remain, and more
    // input is awaited.
    if (m_ulDiscard > 0) {
        // The body of a refused message: dropped as it arrives, never kept.
        const quint32 n = quint32(qMin<qint64>(m_ulDiscard, m_clReceiveBuffer.size()));
        m_clReceiveBuffer.remove(0, int(n));
        m_ulDiscard -= n;
        if (m_ulDiscard > 0)
            return Step::NeedMore;
        m_clMessageTimer.stop();
        return Step::Progress;
    }
    if (m_clReceiveBuffer.isEmpty())
        return Step::NeedMore;
    if (!bHeaderSeen) {
        // Started with the first byte of a message and stopped when it completes or its refused
        // body is dropped, so lMessageMs bounds how long one message may trickle in.
        if (!m_clMessageTimer.isActive())
            m_clMessageTimer.start();
        if (m_clReceiveBuffer.size() < 8)
            return Step::NeedMore;
        // The length counts from the start of the prefix, so it includes these 8 bytes and the
        // header.
        ulMsgLength = qFromLittleEndian<quint32>(m_clReceiveBuffer.constData());
        ulHeaderMagic = qFromLittleEndian<quint32>(m_clReceiveBuffer.constData() + 4);
        if (!OndaroCtrl_PrefixValid(ulMsgLength, ulHeaderMagic)) {
            qDebug() << "bad message prefix, closing connection" << ulMagic;
            // Nothing after a bad prefix becomes a message: stop reading this connection.
            m_bStopped = true;
            m_clMessageTimer.stop();
            disconnect(m_pclSocket, &QSslSocket::readyRead, this, &QClientSocketInstance::Slot_readyRead);
            m_pclSocket->disconnectFromHost();
            return Step::Closed;
        }
        bHeaderSeen = 1;
        m_bHeaderChecked = false;
    }
    // Only messages with a body get the header check; a message of exactly header size is
    // delivered without it.
    if (!m_bHeaderChecked && ulMsgLength > OndaroCtrl_HeaderSize) {
        // User and password are checked before the body is kept.
        if (m_clReceiveBuffer.size() < int(OndaroCtrl_HeaderSize))
            return Step::NeedMore;
        m_bHeaderChecked = true;
        // On refusal the header is dropped and the rest of the message is counted for discard; a
        // message of header size plus 500 discards 500 bytes.
        if (m_fnHeaderCheck && !m_fnHeaderCheck(ulMagic, m_clReceiveBuffer.left(int(OndaroCtrl_HeaderSize)))) {
            m_clReceiveBuffer.remove(0, int(OndaroCtrl_HeaderSize));
            m_ulDiscard = ulMsgLength - OndaroCtrl_HeaderSize;
            bHeaderSeen = 0;
            return Step::Progress;
        }
    }
    if (quint32(m_clReceiveBuffer.size()) < ulMsgLength)
        return Step::NeedMore;
    const QByteArray message = m_clReceiveBuffer.left(int(ulMsgLength));
    if (quint32(m_clReceiveBuffer.size()) == ulMsgLength)
        m_clReceiveBuffer.clear();
    else
        m_clReceiveBuffer.remove(0, int(ulMsgLength));
    bHeaderSeen = 0;
    m_bHeaderChecked = false;
    m_clMessageTimer.stop();
    // Handlers of this signal may delete this object, which is why Slot_readyRead checks its
    // QPointer right after each call.
    emit New_OndaroMsg(ulMagic, message);
    return Step::Message;
}

void QClientSocketInstance::Slot_readyRead()
{
    if (!m_pclSocket || !m_bEncrypted || m_bStopped)
        return;
    // Writing a reply can make the socket read and report new input from inside this handler;
    // that input is taken by the loop below, never by a nested run.
    if (m_bInReadyRead) {
        m_bReadAgain = true;
        return;
    }
    QPointer<QClientSocketInstance> self(this);
    m_bInReadyRead = true;
    int messages = 0;
    for (;;) {
        m_bReadAgain = false;
        // Output backlog is checked before any parsing, so a peer that never reads its replies
        // cannot make more replies pile up.
        if (Raw_OutputBacklog() > kMaxOutputBacklog) {
            // The peer does not take its replies: wait until it does (Slot_bytesWritten).
            m_bWaitForOutput = true;
            break;
        }
        // Caps the messages per call at kMessagesPerTurn and continues in a queued call, letting
        // other connections and events run in between.
        if (messages >= kMessagesPerTurn) {
            Raw_ScheduleRead();
            break;
        }
        const Step step = Raw_NextMessage();
        // The instance may be gone after Raw_NextMessage emitted a message; no member may be
        // touched then.
        if (!self)
            return;
        if (step == Step::Closed || !m_pclSocket || m_bStopped)
            break;
        if (step == Step::Message) {
            ++messages;
            continue;
        }
        if (step == Step::Progress)
            continue;
        // More input is needed.
        const QByteArray bytes = m_pclSocket->read(kReadChunk);
        // An empty read normally waits for the next readyRead. It loops only when a nested call
        // flagged new input during this turn.
        if (bytes.isEmpty()) {
            if (m_bReadAgain)
                continue;
            break;
        }
        // The idle timer restarts only on bytes actually received, not on replies written.
        m_clIdleTimer.start();
        m_clReceiveBuffer.append(bytes);
    }
    m_bInReadyRead = false;
}

void QClientSocketInstance::Slot_stateChanged(QAbstractSocket::SocketState socketState)
{
    if (socketState == QAbstractSocket::UnconnectedState) {
        m_clHandshakeTimer.stop();
        m_clIdleTimer.stop();
        m_clMessageTimer.stop();
        emit Disconnected(ulMagic);
    } else if (socketState == QAbstractSocket::ConnectedState) {
        // Reaching the connected state flushes anything queued before it.
        Slot_bytesWritten(0);
    }
}

void QClientSocketInstance::Slot_bytesWritten(qint64)
{
    // write and flush can emit bytesWritten from inside this loop; the nested call only flags
    // another pass.
    if (m_bInWrite) {
        m_bWriteAgain = true;
        return;
    }
    QPointer<QClientSocketInstance> self(this);
    m_bInWrite = true;
    do {
        m_bWriteAgain = false;
        if (!isConnected() || m_clSendQueue.isEmpty())
            break;
        // The whole queue is offered; on a partial write only the written prefix is removed, and a
        // result of 0 or less leaves the queue as is.
        const qint64 n = m_pclSocket->write(m_clSendQueue);
        if (n <= 0)
            break;
        if (n >= m_clSendQueue.size())
            m_clSendQueue.clear();
        else
            m_clSendQueue.remove(0, int(n));
        m_pclSocket->flush();
        // The instance may have been deleted by handlers run during flush.
        if (!self)
            return;
    } while (m_bWriteAgain);
    m_bInWrite = false;
    // Input held back while the peer did not read is handled once its replies are taken.
    if (m_bWaitForOutput && Raw_OutputBacklog() <= kMaxOutputBacklog / 2) {
        m_bWaitForOutput = false;
        Raw_ScheduleRead();
    }
}

void QClientSocketInstance::Slot_SslError(const QList<QSslError> &errors)
{
    QString text;
    for (const QSslError &e : errors)
        text += e.errorString() + QLatin1Char('\n');
    // TLS errors are only logged here; this slot does not ignore them or change how the handshake
    // ends.
    qInfo().noquote() << text;
}
