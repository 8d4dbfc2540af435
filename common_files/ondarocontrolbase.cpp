/*
 * Runs one control request at a time against a server over TLS. executeCommand reuses a connection
 * that is still encrypted or opens a new one. onConnected checks the peer's certificate name,
 * builds the request header, adds file contents for uploads, and sends through onbytesWritten.
 * onReadyRead cuts framed replies out of a receive buffer and passes the one carrying the
 * request's handle to Raw_HandleReply, which stores a fetched file, reports a status or waits on
 * "pending". Every end runs through Raw_EndRequest, which stops all timers, clears m_bBusy, and
 * either keeps the connection for DelayedCloseMs or drops it; m_bBusy makes late signals harmless.
 */
#include "ondarocontrolbase.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTimer>
#include <QVariant>
#include <QtEndian>
#include <cstdio>
#include <cstring>

// OndaroCtrl_TaggedText looks entries up by position, so entry i must stand for word code i.
const OndaroControlStatusWord ControlStatusWords[10] = {
    {ControlWord_None, QString()},
    {ControlWord_Connecting, QStringLiteral("Connecting")},
    {ControlWord_NoConnection, QStringLiteral("No connection")},
    {ControlWord_Disconnected, QStringLiteral("Disconnected")},
    {ControlWord_Aborted, QStringLiteral("Aborted")},
    {ControlWord_InternalError, QStringLiteral("Internal error")},
    {ControlWord_Reboot, QStringLiteral("Reboot")},
    {ControlWord_Running, QStringLiteral("Running")},
    {ControlWord_Stopped, QStringLiteral("Stopped")},
    {ControlWord_Failed, QStringLiteral("Failed")},
};

QString OndaroCtrl_TaggedText(int lWordCode, const QString &clstrText)
{
    // For example, code 7 with "x" gives "<Running>x". A code outside 0 to 9 gives "<>x".
    const QString word = lWordCode >= 0 && lWordCode < 10 ? ControlStatusWords[lWordCode].word : QString();
    return QStringLiteral("<%1>").arg(word) + clstrText;
}

QString OndaroCtrl_MessageWord(const QString &clstrMessage)
{
    // This is the reverse of OndaroCtrl_TaggedText: "<Running>x" yields "Running". A text without
    // a leading '<' or without any '>' yields an empty string.
    if (!clstrMessage.startsWith(QLatin1Char('<')))
        return QString();
    const int end = clstrMessage.indexOf(QLatin1Char('>'));
    return end > 0 ? clstrMessage.mid(1, end - 1) : QString();
}

namespace {
uint16_t requestIdOf(qint16 sCommand)
{
    // This maps a command to the message id of its request. Both send-file commands share one id,
    // and 0 marks an unknown command, which onConnected turns into "Command unknown".
    switch (sCommand) {
    case ControlCmd_Start: return OndaroCtrlId_StartApplicationRequest;
    case ControlCmd_Stop: return OndaroCtrlId_StopApplicationRequest;
    case ControlCmd_GenerateConfig: return OndaroCtrlId_GenerateConfigRequest;
    case ControlCmd_SendFile:
    case ControlCmd_SendFileAlt: return OndaroCtrlId_FileTransferRequest;
    case ControlCmd_GetFile: return OndaroCtrlId_GetFileRequest;
    case ControlCmd_GetStatus: return OndaroCtrlId_GetProcessStatusRequest;
    case ControlCmd_RestartDevice: return OndaroCtrlId_RestartDeviceRequest;
    case ControlCmd_ClearError: return OndaroCtrlId_ClearErrorRequest;
    default: return 0;
    }
}

// The base name a transferred file travels under: the text behind the last "/" standing at
// position 1 or later, else behind the last "\" standing at position 1 or later, else all.
QString transferBaseName(const QString &clstrPath)
{
    const int slash = clstrPath.lastIndexOf(QLatin1Char('/'));
    // For example, "/data/job.cfg" gives "job.cfg", while "/a", whose only slash stands at
    // position 0, stays whole.
    if (slash >= 1)
        return clstrPath.mid(slash + 1);
    const int backslash = clstrPath.lastIndexOf(QLatin1Char('\\'));
    if (backslash >= 1)
        return clstrPath.mid(backslash + 1);
    return clstrPath;
}

// The name a fetched file is stored under inside the receive folder; empty when it names none.
QString storedFileName(const QString &clstrRequested)
{
    // This keeps the last '/'-separated part: "cfg/x.bin" gives "x.bin", and "dir/" gives an empty
    // name. Backslashes are kept as part of the name.
    const QString name = clstrRequested.section(QLatin1Char('/'), -1);
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    return name;
}

QString applicationSettingsName()
{
    // The steward's store is named after the application display name (a property of the GUI
    // application object); a program without one uses its application name.
    const QVariant display = QCoreApplication::instance() ? QCoreApplication::instance()->property("applicationDisplayName")
                                                          : QVariant();
    return display.toString().isEmpty() ? QCoreApplication::applicationName() : display.toString();
}
}

// The QObject base always gets a null parent, and the parent argument is dropped, so the object's
// lifetime is not tied to it.
OndaroControlBase::OndaroControlBase(OndaroControlCommandData clData, QObject *parent)
    : QObject(nullptr)
{
    Q_UNUSED(parent)
    qRegisterMetaType<OndaroControlState>("OndaroControlState");
    qRegisterMetaType<OndaroControlResult>("OndaroControlResult");
    m_clCommand = clData;
    // Fetched files go to the system's temporary folder unless a derived class changes
    // m_clstrReceiveFolder.
    m_clstrReceiveFolder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    m_clRequestHeader = OndaroCtrl_EmptyHeader();
    m_abPasswordHash = QByteArray(OndaroCtrl_PasswordHashSize, '\0');
    m_abUserName = QByteArray(OndaroCtrl_UserNameSize, '\0');

    // The socket and timers are children of this object. The connect, pending, reply and
    // delayed-close timers fire once, while the progress timer repeats. The socket's own signals
    // are connected per connection by Raw_WireSocket, not here.
    m_pclSocket = new QSslSocket(this);
    m_pclConnectTimer = new QTimer(this);
    m_pclConnectTimer->setSingleShot(true);
    m_pclPendingTimer = new QTimer(this);
    m_pclPendingTimer->setSingleShot(true);
    m_pclProgressTimer = new QTimer(this);
    m_pclReplyTimer = new QTimer(this);
    m_pclReplyTimer->setSingleShot(true);
    m_pclDelayedCloseTimer = new QTimer(this);
    m_pclDelayedCloseTimer->setSingleShot(true);
    connect(m_pclProgressTimer, &QTimer::timeout, this, &OndaroControlBase::onTimerProgressUpdate);
    connect(m_pclConnectTimer, &QTimer::timeout, this, &OndaroControlBase::onConnectTimeout);
    connect(m_pclDelayedCloseTimer, &QTimer::timeout, this, &OndaroControlBase::onDelayedClose);
    connect(m_pclReplyTimer, &QTimer::timeout, this, &OndaroControlBase::onReplyTimeout);

    qDebug() << "Client started!";
    // The default password of the user "root" is a setting, the same value the control server
    // gives its standard user; nothing is built in.
    const QSettings settings(QStringLiteral("Brannoc"), applicationSettingsName());
    // A missing setting yields an empty password, which still goes through the hash.
    setCredentials(QStringLiteral("root"), settings.value(QLatin1String(kDefaultPasswordKey)).toString());
    m_pclSocket->setPeerVerifyMode(QSslSocket::VerifyPeer);
    // The peer name is set only when the root certificate loads. Otherwise it stays empty, and
    // Raw_PeerNameMatches compares against the host instead.
    if (setRootCertificate(QCoreApplication::applicationDirPath() + QStringLiteral("/cert/rootCertificate.crt")) == 0)
        setRecordDeviceCommonName(QStringLiteral("Ondaro Client"));
}

OndaroControlBase::~OndaroControlBase()
{
    // The slots are unwired before the abort, so no signal the abort raises reaches this object
    // while it is being destroyed.
    Raw_WireSocket(false);
    m_pclSocket->abort();
}

// Returns 0 when the first certificate of a PEM file is accepted, or -1 when the file cannot be
// read, holds no certificate, or its first certificate has no issuer name. Further certificates in
// the file are only logged.
int OndaroControlBase::setRootCertificate(const QString &clstrPath)
{
    qDebug() << "Look for root certificate in:" << clstrPath;
    QFile file(clstrPath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << QStringLiteral("Can not open cert file! ") + file.errorString();
        return -1;
    }
    const QList<QSslCertificate> certs = QSslCertificate::fromDevice(&file, QSsl::Pem);
    for (const QSslCertificate &cert : certs) {
        qDebug().noquote() << "Organization  " << cert.issuerInfo(QSslCertificate::Organization).join(QLatin1Char(' '));
        qDebug().noquote() << "CommonName    " << cert.issuerInfo(QSslCertificate::CommonName).join(QLatin1Char(' '));
        qDebug().noquote() << "EmailAddress  " << cert.issuerInfo(QSslCertificate::EmailAddress).join(QLatin1Char(' '));
        qDebug().noquote() << "SerialNumber  " << cert.serialNumber();
        qDebug().noquote() << "expiryDate    " << cert.expiryDate().toString(Qt::TextDate);
        qDebug().noquote() << "effectiveDate " << cert.effectiveDate().toString(Qt::TextDate);
    }
    if (certs.isEmpty()) {
        qCritical().noquote() << QStringLiteral("No certificate in file: ") + clstrPath;
        return -1;
    }
    const QSslCertificate root = certs.first();
    // An expired root is only reported; it is still accepted.
    if (QDateTime::currentDateTime() >= root.expiryDate())
        qCritical().noquote() << QStringLiteral("Root certificate is expired! (%1)").arg(root.expiryDate().toString(Qt::TextDate));
    if (root.issuerDisplayName().isEmpty()) {
        qCritical().noquote() << QStringLiteral("Failed to get issuer name from root cert! ") + file.errorString();
        return -1;
    }
    m_clRootCertificate = root;
    // The accepted root becomes the only trusted CA. executeCommand applies it again to each new
    // connection.
    m_lstTrusted = {root};
    QSslConfiguration conf = m_pclSocket->sslConfiguration();
    conf.setCaCertificates(m_lstTrusted);
    m_pclSocket->setSslConfiguration(conf);
    return 0;
}

int OndaroControlBase::setRecordDeviceCommonName(const QString &clstrName)
{
    // A root certificate must be loaded first; the name is then used both as the TLS verify name
    // and in the name check in onConnected.
    if (m_clRootCertificate.isNull()) {
        qCritical() << "Set First rootCertificate, then Common Name";
        return -1;
    }
    m_clstrPeerName = clstrName;
    return 0;
}

void OndaroControlBase::setCredentials(QString clstrUser, QString clstrPassword)
{
    // The user name is encoded with the local 8-bit codec and copied into the fixed field with a
    // limit of one byte less than the field size.
    m_abPasswordHash = OndaroCtrl_ClientPasswordHash(clstrPassword);
    char name[OndaroCtrl_UserNameSize];
    OndaroCtrl_SetTextField(name, OndaroCtrl_UserNameSize, clstrUser.toLocal8Bit(), OndaroCtrl_UserNameSize - 1);
    m_abUserName = QByteArray(name, OndaroCtrl_UserNameSize);
}

// Returns 0 when the command is ControlCmd_None, which has no effect, or when the request has
// started. Returns -1 while another request runs, or when no trusted root exists. Credentials
// change only when both user and password are given.
int OndaroControlBase::executeCommand(const OndaroControlCommandData clData)
{
    if (clData.command == ControlCmd_None)
        return 0;
    if (m_bBusy)
        return -1;
    if (!clData.user.isEmpty() && !clData.password.isEmpty())
        setCredentials(clData.user, clData.password);
    m_bBusy = true;
    m_clCommand = clData;
    Raw_ForgetReply();
    // The connect timer starts before either path. The reuse path stops it at once in onConnected.
    m_pclConnectTimer->start(ConnectTimeoutMs);

    // A connection kept from the previous request still has its slots wired, and its encrypted
    // signal will not fire again, so onConnected is called directly.
    if (m_bWired && m_pclSocket->state() == QAbstractSocket::ConnectedState && m_pclSocket->isEncrypted()) {
        // The connection kept from the previous request carries this one.
        m_pclDelayedCloseTimer->stop();
        Raw_SetState(ControlState_Connecting, 0.0f);
        onConnected();
        return 0;
    }

    // A new connection replaces whatever an ended request left: its delayed close belongs to
    // that connection and never closes this one.
    m_pclDelayedCloseTimer->stop();
    // The socket is unwired before the abort. Otherwise its disconnected signal would reach
    // onDisconnected with m_bBusy already set and fail this new request.
    Raw_WireSocket(false);
    m_pclSocket->abort();
    m_clReceiveBuffer.clear();
    m_clSendBuffer.clear();
    if (m_lstTrusted.isEmpty()) {
        qCritical() << "Error: root certificate not set";
        // Raw_Fail ends the request, which clears m_bBusy and stops the connect timer, before -1
        // is returned.
        Raw_Fail(ControlWord_InternalError, QStringLiteral("Root certificate not set or invalid"));
        return -1;
    }
    QSslConfiguration conf = m_pclSocket->sslConfiguration();
    conf.setCaCertificates(m_lstTrusted);
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    conf.setProtocol(QSsl::SecureProtocols);
    m_pclSocket->setSslConfiguration(conf);
    // TLS verification checks the certificate against this name rather than the host. An empty
    // name leaves the host as the name checked.
    m_pclSocket->setPeerVerifyName(m_clstrPeerName);
    Raw_WireSocket(true);
    m_pclSocket->connectToHostEncrypted(clData.host, m_usPort, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    // If the request ended during the connect call, it is not shown as connecting again.
    if (m_bBusy)
        Raw_SetState(ControlState_Connecting, 0.0f);
    return 0;
}

void OndaroControlBase::onConnected()
{
    qDebug() << "Encrypted connection established!";
    m_pclConnectTimer->stop();
    m_clSendBuffer.clear();
    // A connection that completes after the request was aborted or timed out sends nothing.
    if (!m_bBusy)
        return;

    const QSslCertificate peer = m_pclSocket->peerCertificate();
    QString refusal;
    if (peer.isNull())
        refusal = QStringLiteral("Peer certificate is null, abort Connection");
    else if (peer.serialNumber().isEmpty())
        refusal = QStringLiteral("Peer certificate has no serial number, abort Connection");
    // The TLS layer checks the chain; the name is checked here.
    else if (!Raw_PeerNameMatches(peer))
        refusal = QStringLiteral("Peer certificate is not issued for '%1', abort Connection").arg(m_clstrPeerName);
    if (!refusal.isEmpty()) {
        qInfo().noquote() << refusal;
        m_bPeerRefused = true;
        // A refused peer ends the request and drops the connection through abortExecution.
        abortExecution(refusal);
        return;
    }

    OndaroSendReceive header = OndaroCtrl_EmptyHeader();
    header.ulMsgLength = OndaroCtrl_HeaderSize;
    header.ulHeaderMagic = OndaroCtrl_HeaderMagic;
    std::memcpy(header.szUserName, m_abUserName.constData(), OndaroCtrl_UserNameSize);
    std::memcpy(header.abPasswordHash, m_abPasswordHash.constData(), OndaroCtrl_PasswordHashSize);
    header.usMsgId = requestIdOf(m_clCommand.command);
    if (header.usMsgId == 0) {
        qCritical() << "Error: command unknown";
        // Raw_Fail keeps the connection, which is already encrypted, for a following request.
        Raw_Fail(ControlWord_InternalError, QStringLiteral("Command unknown"));
        return;
    }
    // Each request gets the next handle, and onReadyRead ignores replies that carry any other
    // handle.
    header.ulMsgHdl = m_ulMsgHdlCounter++;

    QByteArray payload;
    m_clstrRequestedName.clear();
    const bool upload = m_clCommand.command == ControlCmd_SendFile || m_clCommand.command == ControlCmd_SendFileAlt;
    const bool download = m_clCommand.command == ControlCmd_GetFile;
    if (upload || download) {
        // The argument is "path;type" with exactly two parts. For example, "/data/job.cfg;3" gives
        // file type 3 and the name "job.cfg". A type that is not a number becomes 0, and only its
        // low byte is kept, so "300" becomes 44.
        const QStringList parts = m_clCommand.argument.split(QLatin1Char(';'), Qt::KeepEmptyParts);
        if (parts.size() != 2) {
            qCritical() << "Error: command argument not complete (need file and type)";
            Raw_Fail(ControlWord_InternalError, QStringLiteral("Could not extract type from filename"));
            return;
        }
        bool isNumber = false;
        const uint type = parts.at(1).toUInt(&isNumber);
        header.ucFileType = uint8_t(isNumber ? type & 0xFF : 0);
        const QString base = transferBaseName(parts.at(0));
        const QByteArray baseBytes = base.toLocal8Bit();
        // The name and its NUL must fit the 48-byte field whatever the characters.
        if (base.size() > OndaroCtrl_MaxFileNameChars || baseBytes.size() >= OndaroCtrl_FileNameSize) {
            qCritical() << "Error: Filename too long";
            Raw_Fail(ControlWord_InternalError, QStringLiteral("Filename too long"));
            return;
        }
        std::memcpy(header.szFileName, baseBytes.constData(), size_t(baseBytes.size()));
        if (upload) {
            QFile file(parts.at(0));
            if (!file.open(QIODevice::ReadOnly)) {
                qCritical() << "Error: Could not open file";
                Raw_Fail(ControlWord_InternalError, QStringLiteral("Could not open file"));
                return;
            }
            // A message holds at most 10 MiB; a larger file would be refused by the server.
            if (file.size() > qint64(OndaroCtrl_MaxMessageLength - OndaroCtrl_HeaderSize)) {
                qCritical() << "Error: File too large";
                Raw_Fail(ControlWord_InternalError, QStringLiteral("File too large"));
                return;
            }
            payload = file.readAll();
            // An empty file is refused, and so is a read that returns nothing.
            if (payload.isEmpty()) {
                qCritical() << "Error: Filesize = 0";
                Raw_Fail(ControlWord_InternalError, QStringLiteral("Reading file content failed"));
                return;
            }
            qDebug().noquote() << "OndaroCtrlId_FileTransferRequest: " + base;
            header.ulDataLength = uint32_t(payload.size());
            // An upload carries the file after the header, while a download sends the header
            // alone.
            header.ulMsgLength = OndaroCtrl_HeaderSize + uint32_t(payload.size());
        } else {
            qDebug().noquote() << "OndaroCtrlId_GetFileRequest: " + base;
        }
        // The requested name is kept until the request ends; writeFileToDisk stores a fetched file
        // under it.
        m_clstrRequestedName = base;
    }

    m_clRequestHeader = header;
    m_clSendBuffer = OndaroCtrl_EncodeHeader(header) + payload;
    // The first part is pushed at once. Whatever the socket does not take is sent from the
    // bytesWritten signal.
    onbytesWritten(0);
    qDebug() << "write Data done!";
    // The reply timer covers the whole rest of the request, including any pending replies.
    m_pclReplyTimer->start(m_lReplyTimeoutMs);
    Raw_SetState(ControlState_Executing, 1.0f);
}

void OndaroControlBase::onbytesWritten(qint64 bytes)
{
    Q_UNUSED(bytes)
    if (m_pclSocket->state() != QAbstractSocket::ConnectedState || m_clSendBuffer.isEmpty())
        return;
    // Accepted bytes leave the buffer, and the rest waits for the next bytesWritten. A write that
    // fails, returning -1, leaves the buffer whole.
    const qint64 taken = m_pclSocket->write(m_clSendBuffer);
    if (taken >= m_clSendBuffer.size())
        m_clSendBuffer.clear();
    else if (taken > 0)
        m_clSendBuffer.remove(0, int(taken));
    m_pclSocket->flush();
}

bool OndaroControlBase::isRequestHandedOver() const
{
    // True only while a request with a message id runs and its bytes have left this object's
    // buffer, the socket's buffer and the TLS layer's buffer.
    return m_bBusy && m_clRequestHeader.usMsgId != 0 && m_clSendBuffer.isEmpty()
           && m_pclSocket->state() == QAbstractSocket::ConnectedState && m_pclSocket->bytesToWrite() == 0
           && m_pclSocket->encryptedBytesToWrite() == 0;
}

void OndaroControlBase::onReadyRead()
{
    qDebug() << "Received data from client...";
    m_clReceiveBuffer += m_pclSocket->readAll();
    // Several replies may arrive in one read; each full frame is handled in turn, and an
    // incomplete tail stays in the buffer for the next readyRead.
    while (m_clReceiveBuffer.size() >= int(OndaroCtrl_HeaderSize)) {
        OndaroSendReceive reply;
        OndaroCtrl_DecodeHeader(m_clReceiveBuffer, reply);
        // A reply is checked before anything of it is used or waited for: a broken frame
        // ends the request and the connection, whose byte stream can no longer be cut.
        const QString frameError = OndaroCtrl_ReplyHeaderError(reply);
        if (!frameError.isEmpty()) {
            qWarning().noquote() << QStringLiteral("Invalid reply: %1").arg(frameError);
            m_clReceiveBuffer.clear();
            if (m_bBusy) {
                m_clstrLastMessage = OndaroCtrl_TaggedText(ControlWord_Failed, QStringLiteral("Invalid reply from server: %1").arg(frameError));
                Raw_EndRequest(ControlResult_Failed, m_clstrLastMessage, false);
            } else {
                Raw_WireSocket(false);
                m_pclSocket->abort();
            }
            return;
        }
        // The frame is not complete yet, so the buffer is kept and the next read continues it.
        if (m_clReceiveBuffer.size() < qint64(reply.ulMsgLength)) {
            std::printf("Not enough data Needed: %u, Available:%d\n", reply.ulMsgLength, m_clReceiveBuffer.size());
            std::fflush(stdout);
            return;
        }
        std::printf("client: Result %d\n", int(reply.ucResult));
        std::printf("client: id %d\n", int(reply.usMsgId));
        // The message leaves the buffer before it is handled: its handling may end the request
        // and start the next one, which may reset the buffer.
        const QByteArray message = m_clReceiveBuffer.left(int(reply.ulMsgLength));
        m_clReceiveBuffer.remove(0, int(reply.ulMsgLength));
        // Replies that arrive while idle or with another handle are still cut out, so the stream
        // stays aligned, but they are dropped.
        if (!m_bBusy || reply.ulMsgHdl != m_clRequestHeader.ulMsgHdl)
            std::printf("Msg Handle doesn't fit: received: %u, expected: %u\n", reply.ulMsgHdl, m_clRequestHeader.ulMsgHdl);
        else
            Raw_HandleReply(reply, message);
        std::fflush(stdout);
        // What follows only logs the first two fields of the next frame as little-endian values;
        // the loop condition alone decides whether that frame is handled.
        if (m_clReceiveBuffer.size() < 8)
            return;
        OndaroSendReceive next;
        std::memcpy(&next.ulMsgLength, m_clReceiveBuffer.constData(), 4);
        std::memcpy(&next.ulHeaderMagic, m_clReceiveBuffer.constData() + 4, 4);
        std::printf("Header Crc %u\n", qFromLittleEndian(next.ulHeaderMagic));
        std::printf("..Available: %d, needed: %u\n", m_clReceiveBuffer.size(), qFromLittleEndian(next.ulMsgLength));
    }
}

void OndaroControlBase::Raw_HandleReply(const OndaroSendReceive &clReply, const QByteArray &clMessage)
{
    // The reply must carry the id that answers the request's id; otherwise even an "ok" reply
    // fails the request.
    const uint16_t expectedId = OndaroCtrl_ReplyIdFor(m_clRequestHeader.usMsgId);
    // m_lLastReplyResult keeps the last final result; pending replies do not overwrite it.
    if (clReply.ucResult != CtrlResult_Pending)
        m_lLastReplyResult = clReply.ucResult;
    switch (clReply.ucResult) {
    case CtrlResult_Ok: {
        std::printf("operation succeeded\n");
        if (clReply.usMsgId != expectedId) {
            Raw_Fail(ControlWord_Failed, QStringLiteral("Invalid reply from server: reply id %1 does not answer request %2")
                                                 .arg(clReply.usMsgId)
                                                 .arg(m_clRequestHeader.usMsgId));
            return;
        }
        // The data is the payload behind the header, cut to ulDataLength bytes. A fetched file is
        // further checked to fill the frame exactly.
        const QByteArray data = clMessage.mid(int(OndaroCtrl_HeaderSize), int(clReply.ulDataLength));
        if (clReply.usMsgId == OndaroCtrlId_GetFileConfirm) {
            // A fetched file is the whole payload of its reply, and the server never sends an
            // empty one: a data length that is 0 or leaves bytes of the frame unaccounted for
            // would store a cut or empty file as a success.
            const uint32_t frameData = clReply.ulMsgLength - OndaroCtrl_HeaderSize;
            if (clReply.ulDataLength == 0 || clReply.ulDataLength != frameData) {
                Raw_Fail(ControlWord_Failed, QStringLiteral("Invalid reply from server: file data length %1 disagrees with the message length %2")
                                                     .arg(clReply.ulDataLength)
                                                     .arg(clReply.ulMsgLength));
                return;
            }
            VelApplicationData file;
            file.ulMsgHdl = clReply.ulMsgHdl;
            file.ucResult = clReply.ucResult;
            file.ucRunState = clReply.ucRunState;
            file.ulDataLength = clReply.ulDataLength;
            std::memcpy(file.szFileName, clReply.szFileName, sizeof file.szFileName);
            file.clData = data;
            // The path is built here only for the error text; writeFileToDisk builds the same path
            // itself.
            const QString target = m_clstrReceiveFolder + QLatin1Char('/') + storedFileName(m_clstrRequestedName);
            if (writeFileToDisk(&file) == 0)
                requestFinished(ControlResult_Ok, QString());
            else
                Raw_Fail(ControlWord_InternalError, QStringLiteral("Could not write file to disk:  %1").arg(target));
        } else if (clReply.usMsgId == OndaroCtrlId_GetProcessStatusConfirm) {
            const QString text = clReply.ulDataLength == 0 ? QStringLiteral("No status info received from server")
                                                           : QString::fromUtf8(data);
            // Run state 0 reports "Stopped" and 1 reports "Running". Any other run state fails the
            // request with the server's text.
            if (clReply.ucRunState == 0)
                requestFinished(ControlResult_Ok, OndaroCtrl_TaggedText(ControlWord_Stopped, text));
            else if (clReply.ucRunState == 1)
                requestFinished(ControlResult_Ok, OndaroCtrl_TaggedText(ControlWord_Running, text));
            else
                Raw_Fail(ControlWord_Failed, text);
        } else {
            requestFinished(ControlResult_Ok, QString());
        }
        return;
    }
    case CtrlResult_Pending:
        // The progress bar restarts at 0, is refreshed every 50 ms, and fills over
        // m_fPendingEstimate milliseconds. The request stays open until a final reply or the reply
        // timeout.
        Raw_SetState(ControlState_WaitForResult, 0.0f);
        m_pclProgressTimer->start(50);
        m_pclPendingTimer->start(int(m_fPendingEstimate));
        // The reply timer runs on from the request's start: a server that only ever answers
        // "pending" must not hold the request, and the job behind it, for good.
        std::printf("operation pending\n");
        return;
    default:
        // Any other result code fails the request with its text, while the connection is kept.
        Raw_Fail(ControlWord_Failed, QStringLiteral("Server error: %1").arg(OndaroCtrl_ResultText(clReply.ucResult)));
        return;
    }
}

int OndaroControlBase::writeFileToDisk(const VelApplicationData *pclData)
{
    // The file is stored under the name the request asked for, never under a name the server
    // sends, and reaches its place through a temporary file renamed over it.
    const QString name = storedFileName(m_clstrRequestedName);
    // This refuses a missing record, a requested name with no stored name (".", ".." or a trailing
    // slash), and data whose size differs from the stated length.
    if (!pclData || name.isEmpty() || pclData->clData.size() != qint64(pclData->ulDataLength))
        return -1;
    const QString path = m_clstrReceiveFolder + QLatin1Char('/') + name;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    qDebug().noquote() << "Write file " << path << " with " << pclData->clData.size() << " bytes";
    // On a short write the temporary file is discarded, and any file already at the path stays
    // untouched.
    if (file.write(pclData->clData) != qint64(pclData->ulDataLength)) {
        file.cancelWriting();
        return -1;
    }
    return file.commit() ? 0 : -1;
}

void OndaroControlBase::onTimerProgressUpdate()
{
    float progress = 100.0f;
    if (m_pclPendingTimer->isActive())
        // A coarse timer's remaining time can grow by a few milliseconds between two looks: the
        // bar never goes back.
        progress = qBound(m_fProgress, (m_fPendingEstimate - float(m_pclPendingTimer->remainingTime())) / m_fPendingEstimate * 100.0f,
                          100.0f);
    else
        m_pclProgressTimer->stop();
    Raw_SetState(m_eState, progress);
}

void OndaroControlBase::requestFinished(const OndaroControlResult eResult, const QString &clstrMsg)
{
    // Successful and failed ends alike keep the connection for a following request.
    Raw_EndRequest(eResult, clstrMsg, true);
}

void OndaroControlBase::Raw_EndRequest(OndaroControlResult eResult, const QString &clstrMsg, bool bKeepConnection)
{
    // All timers stop first, so none of them can fire into the idle state or into a next request.
    m_pclProgressTimer->stop();
    m_pclPendingTimer->stop();
    m_pclConnectTimer->stop();
    m_pclReplyTimer->stop();
    qDebug().noquote() << "requestFinished, result: " << int(eResult) << " Msg: " << clstrMsg;
    m_clRequestHeader = OndaroCtrl_EmptyHeader();
    m_clstrRequestedName.clear();
    // The object is idle before onRequestFinished runs, so a listener may start the next request
    // from inside the signal.
    m_bBusy = false;
    m_eState = ControlState_Idle;
    m_fProgress = 0.0f;
    if (bKeepConnection) {
        // Only a connection that is still there is kept for a following request; a lost one
        // (this end may run inside its socket's disconnected signal) leaves no close behind.
        if (m_pclSocket->state() == QAbstractSocket::ConnectedState)
            m_pclDelayedCloseTimer->start(DelayedCloseMs);
        else
            m_pclDelayedCloseTimer->stop();
    } else {
        m_pclDelayedCloseTimer->stop();
        m_clReceiveBuffer.clear();
        m_clSendBuffer.clear();
        // Any disconnected signal raised by this abort finds m_bBusy already false, so
        // onDisconnected only tidies up.
        m_pclSocket->abort();
    }
    onRequestFinished(eResult, clstrMsg);
}

void OndaroControlBase::Raw_Fail(int lWordCode, const QString &clstrText)
{
    // The tagged text stays in m_clstrLastMessage after the request ends.
    m_clstrLastMessage = OndaroCtrl_TaggedText(lWordCode, clstrText);
    requestFinished(ControlResult_Failed, m_clstrLastMessage);
}

void OndaroControlBase::abortExecution()
{
    // Does nothing when no request runs.
    if (!m_bBusy)
        return;
    qDebug() << "abortExecution";
    // This gives "<Aborted>Aborted by user>execution aborted by user", for which
    // OndaroCtrl_MessageWord yields "Aborted".
    m_clstrLastMessage = OndaroCtrl_TaggedText(ControlWord_Aborted, QStringLiteral("Aborted by user>execution aborted by user"));
    Raw_EndRequest(ControlResult_Failed, m_clstrLastMessage, false);
}

void OndaroControlBase::abortExecution(const QString &clstrReason)
{
    if (!m_bBusy)
        return;
    qDebug().noquote() << "abortExecution: " + clstrReason;
    // Unlike Raw_Fail, both abort forms drop the connection instead of keeping it.
    m_clstrLastMessage = OndaroCtrl_TaggedText(ControlWord_Aborted, QStringLiteral(" Aborted by client>") + clstrReason);
    Raw_EndRequest(ControlResult_Failed, m_clstrLastMessage, false);
}

void OndaroControlBase::onDelayedClose()
{
    // The close belongs to the request that ended; a request running now owns the connection.
    if (m_bBusy)
        return;
    // close, unlike abort, lets pending bytes go out before disconnecting.
    m_pclSocket->close();
}

void OndaroControlBase::onDisconnected()
{
    qDebug().noquote() << "Disconnected: " + m_pclSocket->errorString();
    m_pclConnectTimer->stop();
    if (m_bBusy)
        Raw_SetState(ControlState_Idle, 0.0f);
    Raw_WireSocket(false);
    m_pclDelayedCloseTimer->stop();
    m_clSendBuffer.clear();
    if (m_bBusy) {
        qDebug() << "WARNING: Current request was not finished!";
        const QString error = m_pclSocket->errorString();
        // Raw_Fail would keep the connection, but the socket is no longer connected, so
        // Raw_EndRequest stops the delayed close instead.
        Raw_Fail(ControlWord_Disconnected, error.isEmpty() ? QStringLiteral("Unexpected Disconnection") : error);
    }
}

void OndaroControlBase::onConnectTimeout()
{
    // This also fires when the request has already ended; the socket is then dropped without a
    // report.
    qDebug() << ".onConnectTimeout";
    Raw_WireSocket(false);
    const QString error = m_pclSocket->errorString();
    m_pclSocket->abort();
    if (!m_bBusy)
        return;
    Raw_SetState(ControlState_Idle, 0.0f);
    Raw_Fail(ControlWord_NoConnection, QStringLiteral("Connection could not be established (timeout). ") + error);
}

void OndaroControlBase::onReplyTimeout()
{
    if (!m_bBusy)
        return;
    qDebug() << "onReplyTimeout";
    Raw_SetState(ControlState_Idle, 0.0f);
    m_clstrLastMessage = OndaroCtrl_TaggedText(
            ControlWord_NoConnection, QStringLiteral("No reply from server within %1 s.").arg(double(m_lReplyTimeoutMs) / 1000.0));
    Raw_EndRequest(ControlResult_Failed, m_clstrLastMessage, false);
}

void OndaroControlBase::Slot_SslError(const QList<QSslError> &errors)
{
    // The errors are not ignored: the TLS layer refuses the connection, and the request ends
    // with the disconnection (or the connect time-out) that follows.
    for (const QSslError &error : errors)
        qInfo().noquote() << error.errorString() + QLatin1Char('\n');
    // The flag is set only while a request runs and at least one error was reported.
    if (m_bBusy && !errors.isEmpty())
        m_bPeerRefused = true;
}

void OndaroControlBase::onStateChanged(OndaroControlState requestState, float fProgress)
{
    // This and onRequestFinished are the only places in this file where the two signals are
    // emitted.
    emit signal_StateChanged(requestState, fProgress);
}

void OndaroControlBase::onRequestFinished(OndaroControlResult result, QString resultMsg)
{
    emit signal_RequestFinished(result, resultMsg);
}

void OndaroControlBase::Raw_SetState(OndaroControlState eState, float fProgress)
{
    // m_eState and m_fProgress keep the last reported values; onTimerProgressUpdate reuses both.
    m_eState = eState;
    m_fProgress = fProgress;
    onStateChanged(eState, fProgress);
}

void OndaroControlBase::Raw_WireSocket(bool bConnect)
{
    // The socket slots are disconnected only when they are wired and connected only when asked, so
    // repeated calls never connect a slot twice.
    if (m_bWired) {
        disconnect(m_pclSocket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this, &OndaroControlBase::Slot_SslError);
        disconnect(m_pclSocket, &QSslSocket::readyRead, this, &OndaroControlBase::onReadyRead);
        disconnect(m_pclSocket, &QSslSocket::encrypted, this, &OndaroControlBase::onConnected);
        disconnect(m_pclSocket, &QSslSocket::disconnected, this, &OndaroControlBase::onDisconnected);
        disconnect(m_pclSocket, &QSslSocket::bytesWritten, this, &OndaroControlBase::onbytesWritten);
        m_bWired = false;
    }
    if (bConnect) {
        connect(m_pclSocket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this,
                &OndaroControlBase::Slot_SslError);
        connect(m_pclSocket, &QSslSocket::readyRead, this, &OndaroControlBase::onReadyRead);
        connect(m_pclSocket, &QSslSocket::encrypted, this, &OndaroControlBase::onConnected);
        connect(m_pclSocket, &QSslSocket::disconnected, this, &OndaroControlBase::onDisconnected);
        connect(m_pclSocket, &QSslSocket::bytesWritten, this, &OndaroControlBase::onbytesWritten);
        m_bWired = true;
    }
}

bool OndaroControlBase::Raw_PeerNameMatches(const QSslCertificate &clCert) const
{
    // An empty configured name falls back to the host. Names must match exactly apart from letter
    // case, against the subject's common names and DNS alternative names; no wildcard is expanded.
    const QString want = m_clstrPeerName.isEmpty() ? m_clCommand.host : m_clstrPeerName;
    QStringList names = clCert.subjectInfo(QSslCertificate::CommonName);
    names += clCert.subjectAlternativeNames().values(QSsl::DnsEntry);
    for (const QString &name : names)
        if (name.compare(want, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}
