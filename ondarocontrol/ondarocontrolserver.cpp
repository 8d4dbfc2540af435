/*
 * Runs the control server between remote clients and the recorder program it supervises, reading
 * its settings from an ini file in Init. Clients connect over TLS; each request is checked against
 * the user management, then handled at once or answered later by a single pending reply that the
 * processing timer bounds. The recorder is started, stopped and signalled through named events,
 * and its status file is watched and reported through Signal_NewStatus. A crash or error of the
 * recorder process triggers a delayed restart whose delay grows with each crash and is reset after
 * a quiet time.
 */
#include "ondarocontrolserver.h"

#include "common_files/ondarocontrolusermanagement.h"
#include "ondarocontrol.h"
#include "qsslserver.h"
#include "signalling/systemsignalling.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QSslCertificate>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTextStream>
#include <QtDebug>
#include <cstdio>
#include <cstring>

namespace {
// Event keys shared with the recorder through QSystemSignalling: this server creates the queues
// for the acknowledgement and show-window keys and sets the others to send a request.
const QString kAck = QStringLiteral("OndaroRecord_Ack");
const QString kShowGui = QStringLiteral("OndaroControl_ShowGui");
const QString kStatus = QStringLiteral("OndaroRecord_Status");
const QString kGenerate = QStringLiteral("OndaroRecord_Generate");
const QString kQuit = QStringLiteral("OndaroRecord_Quit");
const QString kClearError = QStringLiteral("OndaroRecord_ClearError");

// Wall-clock time for the log lines, e.g. "14:05:09".
QString nowText() { return QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss")); }

// Creates a file with the given permissions, or replaces it atomically keeping them.
bool writeFileAtomically(const QString &path, const QByteArray &data, QFileDevice::Permissions perms)
{
    // QSaveFile writes beside the target, and commit() replaces it only when every step succeeded.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Permissions go on before any data is written, so the new content is never readable under the
    // looser defaults.
    if (!file.setPermissions(perms)) {
        // cancelWriting discards the temporary file; the existing target stays as it was.
        file.cancelWriting();
        return false;
    }
    // A short write counts as failure; the old file is kept.
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
}

// Only prepares members; settings, directories, sockets and signal connections are set up later by
// Init, which must run before the server is used.
OndaroControlServer::OndaroControlServer() : QObject(nullptr)
{
    m_pclProcess = new QProcess(this);
    const QString configBase = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    // Settings live in the writable application config folder as "<application name>.ini".
    m_clstrSettingsFile = QStringLiteral("%1/%2.ini").arg(configBase, QCoreApplication::applicationName());
    // The three supervision timers fire once per start; Init and the crash handler start them
    // again as needed.
    m_clProcessingTimer.setSingleShot(true);
    m_clRestartTimer.setSingleShot(true);
    m_clResetTimer.setSingleShot(true);
    m_pclStatusWatch = new QOndaroRecordStatus(this);
    m_pclSignalling = new QSystemSignalling(this);
    // Recorder executable names tried in this order by findRecordProgram.
    m_lstProgramCandidates << QStringLiteral("OndaroRecord.out") << QStringLiteral("OndaroRecord")
                           << QStringLiteral("OndaroRecord.exe");
    // No reply is pending until Raw_Defer stores one.
    m_clPendingReply = OndaroCtrl_EmptyHeader();
    // The refusal log is flushed every second while it has lines held back; Raw_FlushRefusalLog
    // stops the timer again.
    m_clRefusalTimer.setInterval(1000);
    connect(&m_clRefusalTimer, &QTimer::timeout, this, &OndaroControlServer::Raw_FlushRefusalLog);
}

OndaroControlServer::~OndaroControlServer()
{
    // Disconnected first so a pending processing timeout cannot reach a half-destroyed object.
    m_clProcessingTimer.disconnect(this);
    m_clRestartTimer.stop();
    m_clResetTimer.stop();
    if (m_pclStatusWatch)
        m_pclStatusWatch->disconnect(this);
    // The event queues are closed before the recorder is asked to quit, so no late trigger is
    // queued to this object.
    if (m_pclSignalling) {
        m_pclSignalling->disconnect(this);
        m_pclSignalling->CloseAllEventQ();
        delete m_pclSignalling;
        m_pclSignalling = nullptr;
    }
    delete m_pclSettings;
    m_pclSettings = nullptr;
    // Client instances are deleted before the listening server they came from.
    while (!m_lstClients.isEmpty())
        delete m_lstClients.takeLast();
    delete m_pclUserManagement;
    if (m_pclProcess) {
        // Finished and error signals are cut so the crash handler does not schedule a restart
        // during shutdown.
        m_pclProcess->disconnect(this);
        // Let the recorder save what it buffered: quit signal, then SIGTERM, each with a
        // bounded wait, and only then a kill.
        if (m_pclProcess->state() != QProcess::NotRunning) {
            // First the quit event, waiting up to the stop wait time; Raw_EndRecorder then tries
            // SIGTERM and a kill, each with the same wait.
            QSystemSignalling::SetEventQ(kQuit);
            if (!m_pclProcess->waitForFinished(m_lStopWaitTime))
                Raw_EndRecorder(m_lStopWaitTime);
        }
        delete m_pclProcess;
        m_pclProcess = nullptr;
    }
    delete m_pclServer;
    m_pclServer = nullptr;
    qInfo().noquote() << QStringLiteral("OndaroControl %1: Bye, bye...").arg(nowText());
}

void OndaroControlServer::Raw_QuitLater()
{
    // The quit is posted one second later so the current step (Init or a slot) can return and its
    // log lines are written first.
    QTimer::singleShot(1000, qApp, &QCoreApplication::quit);
}

// Reads the settings, prepares folders and files, creates event queues, checks the root user, and
// starts the TLS server. Returns false when start-up cannot continue; where the program must end
// it also schedules the quit. On success the recorder start is scheduled for three seconds later.
bool OndaroControlServer::Init()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    const QString configBase = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    m_pclSettings = new QSettings(m_clstrSettingsFile, QSettings::IniFormat);
    QSettings &s = *m_pclSettings;
    // Each path and limit falls back to a default when the key is missing: binaries and work
    // folder default to the program folder, temp to the system temp folder.
    m_clstrBinDirectory = s.value(QStringLiteral("velRecordBinDirectory"), appDir).toString();
    m_clstrWorkingDirectory = s.value(QStringLiteral("workingDirectory"), appDir).toString();
    m_clstrTempDirectory = s.value(QStringLiteral("tempDirectory"), QDir::tempPath()).toString();
    m_clstrConfigDirectory = s.value(QStringLiteral("configDirectory"), configBase).toString();
    // The recorder's files live under the recorder's config folder: e.g. ".../OndaroControl"
    // becomes ".../OndaroRecord".
    m_clstrConfigDirectory.replace(QStringLiteral("OndaroControl"), QStringLiteral("OndaroRecord"), Qt::CaseSensitive);
    m_clstrRecordStatusFilename = s.value(QStringLiteral("recordStatusFilename"),
                                          QStringLiteral("%1/%2").arg(m_clstrTempDirectory, QStringLiteral("velrecordstatus.ini")))
                                          .toString();
    // Numeric defaults are given as strings and converted; a value that does not parse gives 0.
    m_lServerListeningPort = s.value(QStringLiteral("serverListeningPort"), QStringLiteral("50394")).toInt();
    m_lExecutionWaitTime = s.value(QStringLiteral("executionWaitTime"), QStringLiteral("60000")).toInt();
    m_lStopWaitTime = s.value(QStringLiteral("stopWaitTime"), QStringLiteral("5000")).toInt();
    m_clstrVelRecordIniFilename = s.value(QStringLiteral("VelRecordIniFilename"),
                                          QStringLiteral("%1/%2").arg(m_clstrConfigDirectory, QStringLiteral("ondarolocation.ini")))
                                          .toString();
    m_clstrGenerateFilename = s.value(QStringLiteral("GenerateFilename"),
                                      QStringLiteral("%1/%2").arg(m_clstrConfigDirectory, QStringLiteral("generate.velcfg")))
                                      .toString();
    m_clstrRecordFilename = s.value(QStringLiteral("recordFilename"),
                                    QStringLiteral("%1/%2").arg(m_clstrConfigDirectory, QStringLiteral("record.velcfg")))
                                    .toString();
    m_clstrUserManagementFilename = s.value(QStringLiteral("userManagementFilename"),
                                            QStringLiteral("%1/%2").arg(m_clstrConfigDirectory, QStringLiteral("usermanagement.ini")))
                                            .toString();
    // Crash-restart schedule: step between the delays and the quiet time that resets the count.
    m_lRestartDelayStep = qMax(0, s.value(QStringLiteral("restartDelayStep"), 20000).toInt());
    // qMax keeps the reset time and the connection limits at least 1 ms (or one connection)
    // whatever the ini says; the delay step may be 0, which restarts at once every time.
    m_lRestartResetTime = qMax(1, s.value(QStringLiteral("restartResetTime"), 300000).toInt());
    m_clResetTimer.setInterval(m_lRestartResetTime);
    // Connection limits: open connections in all, and how long a connection may stall (ms).
    m_stLimits.lMaxConnections = qMax(1, s.value(QStringLiteral("maxConnections"), 64).toInt());
    m_stLimits.lHandshakeMs = qMax(1, s.value(QStringLiteral("connectionHandshakeTime"), 10000).toInt());
    m_stLimits.lIdleMs = qMax(1, s.value(QStringLiteral("connectionIdleTime"), 60000).toInt());
    m_stLimits.lMessageMs = qMax(1, s.value(QStringLiteral("connectionMessageTime"), 120000).toInt());

    // Empty when no candidate exists in the bin folder; the start then fails with
    // CtrlResult_NoProgramName.
    m_clstrProgramName = findRecordProgram(m_clstrBinDirectory);

    // Certificate files of an older installation get the current names.
    const QString certPath = filePathForType(CtrlFileType_Crt);
    const QString keyPath = filePathForType(CtrlFileType_Key);
    const QString certDir = QStringLiteral("%1%2").arg(m_clstrConfigDirectory, QStringLiteral("/cert"));
    // Renamed only when the new name is still absent, so an existing current certificate is never
    // overwritten.
    if (!QFileInfo::exists(certPath) && QFileInfo::exists(certDir + QStringLiteral("/raspi.001.crt")))
        QFile::rename(certDir + QStringLiteral("/raspi.001.crt"), certPath);
    if (!QFileInfo::exists(keyPath) && QFileInfo::exists(certDir + QStringLiteral("/raspi.001.key")))
        QFile::rename(certDir + QStringLiteral("/raspi.001.key"), keyPath);

    qDebug() << "tempDirectory" << m_clstrTempDirectory << "bin" << m_clstrBinDirectory << "working"
             << m_clstrWorkingDirectory << "config" << m_clstrConfigDirectory << "status" << m_clstrRecordStatusFilename
             << "port" << m_lServerListeningPort << "execWait" << m_lExecutionWaitTime << "stopWait" << m_lStopWaitTime
             << "location" << m_clstrVelRecordIniFilename << "generate" << m_clstrGenerateFilename << "record"
             << m_clstrRecordFilename << "users" << m_clstrUserManagementFilename;

    // QDir::mkdir makes only the last level, so the certificate folder is made before its
    // blacklist subfolder and the parents must already exist.
    for (const QString &dir : {m_clstrWorkingDirectory, m_clstrConfigDirectory, m_clstrTempDirectory, certDir,
                               certDir + QStringLiteral("/blacklist")}) {
        if (!dir.isEmpty() && !QFileInfo::exists(dir))
            QDir().mkdir(dir);
    }
    // The certificate folder holds the private key: owner only.
    QFile::setPermissions(certDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // The status file is emptied at start, so a status from an earlier run is never reported.
    QFile::remove(m_clstrRecordStatusFilename);
    {
        QFile status(m_clstrRecordStatusFilename);
        status.open(QIODevice::WriteOnly);
    }

    // A queue that cannot be created is logged and the program ends a second later; the loop still
    // tries the other key.
    for (const QString &key : {kAck, kShowGui}) {
        if (!m_pclSignalling->CreateEventQ(key)) {
            qCritical().noquote() << tr("Could not create event: %1").arg(key);
            Raw_QuitLater();
        }
    }

    bool ok = true;
    m_pclUserManagement = new OndaroControlUserManagement(m_clstrUserManagementFilename);
    ok &= bool(connect(m_pclUserManagement, &OndaroControlUserManagement::Signal_FatalError, this,
                       &OndaroControlServer::Slot_FatalError));
    // May open a message box; a quit request made while it was open is honoured right after.
    m_pclUserManagement->checkForRootUser();
    // A quit request while the box of that check was open: the program ends, nothing more starts.
    if (OndaroControl_QuitRequested())
        return false;
    ok &= bool(connect(m_pclSignalling, &QSystemSignalling::Signal_Trigger, this,
                       &OndaroControlServer::onQSystemSignalling_Trigger, Qt::QueuedConnection));

    // Sent once at start so a recorder still running from an earlier session ends before this
    // server starts its own.
    if (!QSystemSignalling::SetEventQ(kQuit))
        qWarning().noquote() << tr("Could not send quit event to async record");

    // Every connect result is ANDed into ok; one failed connection ends start-up as an internal
    // error.
    ok &= bool(connect(m_pclStatusWatch, &QOndaroRecordStatus::Signal_FileChanged, this,
                       &OndaroControlServer::onOndaroRecordStatusChanged));
    ok &= bool(connect(&m_clRestartTimer, &QTimer::timeout, this, &OndaroControlServer::Slot_OndaroRecordStartNoSettings));
    ok &= bool(connect(&m_clResetTimer, &QTimer::timeout, this, &OndaroControlServer::Slot_ResetRestartDelayCounter));

    m_pclServer = new QSslServer(this);
    ok &= bool(connect(m_pclServer, &QTcpServer::newConnection, this, &OndaroControlServer::newEncryptedConnection));
    ok &= bool(connect(m_pclServer, &QSslServer::Signal_FatalError, this, &OndaroControlServer::Slot_FatalError));
    // Refusals at connection level go through the same rate-limited refusal log as rejected
    // requests.
    ok &= bool(connect(m_pclServer, &QSslServer::Signal_ConnectionRefused, this,
                       [this](const QString &peer, const QString &reason) {
                           Raw_LogRefusal(peer, {QStringLiteral("Connection from %1 refused: %2").arg(peer, reason)});
                       }));
    // The limits are given to the server here and to each client in newEncryptedConnection.
    m_pclServer->setLimits(m_stLimits);
    m_pclServer->setMissingFilesCritical(m_bQuitWithoutCertificate);
    if (!ok) {
        qCritical().noquote() << tr("Internal init error");
        Raw_QuitLater();
        return false;
    }
    // Certificate and key paths are the fixed names built by filePathForType.
    if (!m_pclServer->Init(certPath, keyPath)) {
        // A fresh installation has no certificate yet. Headless the program ends; with a
        // display it stays, server stopped, so that the settings wizard can make one.
        m_bCertificateMissing = true;
        // Kept for serverAddressText, which shows it while the server is not listening.
        m_clstrListenError = m_pclServer->initError();
        if (m_bQuitWithoutCertificate)
            Raw_QuitLater();
        return false;
    }

    if (OndaroControl_QuitRequested())
        return false;
    // Listens on all addresses at the configured port (50394 unless set).
    if (m_pclServer->listen(QHostAddress::Any, quint16(m_lServerListeningPort))) {
        qInfo().noquote() << QStringLiteral("OndaroControl %1: Server started (%2:%3)")
                                     .arg(nowText(), m_pclServer->serverAddress().toString())
                                     .arg(m_pclServer->serverPort());
    } else {
        m_clstrListenError = m_pclServer->errorString();
        qCritical().noquote() << tr("Server could not start (%1)")
                                         .arg(QStringLiteral("%1:%2").arg(QHostAddress(QHostAddress::Any).toString())
                                                      .arg(m_lServerListeningPort));
        Raw_QuitLater();
        return false;
    }

    // Process and timer handlers are connected only once listening works, so the recorder is never
    // supervised by a server that failed to start.
    ok &= bool(connect(&m_clProcessingTimer, &QTimer::timeout, this, &OndaroControlServer::processingTimerTimeout));
    ok &= bool(connect(m_pclProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
                       &OndaroControlServer::Slot_finished));
    ok &= bool(connect(m_pclProcess, &QProcess::errorOccurred, this, &OndaroControlServer::Slot_error));
    // The second handler on finished drives the crash-restart schedule; Slot_finished answers
    // pending replies and reports status.
    ok &= bool(connect(m_pclProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
                       &OndaroControlServer::Slot_OndaroRecordCrashRecover));
    if (!ok) {
        qCritical().noquote() << tr("Internal init error");
        Raw_QuitLater();
        return false;
    }
    // The first recorder start waits three seconds, letting the event loop run first.
    QTimer::singleShot(3000, this, &OndaroControlServer::Slot_OndaroRecordStart);
    return true;
}

// Maps error codes to the settings page to show: 1 or 2 give page 1, 100 to 102 give page 2, any
// other code gives page 0.
void OndaroControlServer::Slot_FatalError(const int lErrorType)
{
    if (lErrorType == 1 || lErrorType == 2)
        emit Signal_ShowSettings(1);
    else if (lErrorType >= 100 && lErrorType <= 102)
        emit Signal_ShowSettings(2);
    else
        emit Signal_ShowSettings(0);
}

// Returns the "address:port" text for the status panel and sets bListening true only when the
// server is listening.
QString OndaroControlServer::serverAddressText(bool &bListening) const
{
    bListening = false;
    if (!m_pclServer)
        return QStringLiteral("No server...");
    if (!m_pclServer->isListening())
        return QStringLiteral("No server, not listing! <%1>").arg(m_clstrListenError);
    bListening = true;
    return QStringLiteral("%1:%2").arg(m_pclServer->serverAddress().toString()).arg(m_pclServer->serverPort());
}

// ---------------------------------------------------------------------------------------------
// Connections

void OndaroControlServer::newEncryptedConnection()
{
    // Each pending TLS connection becomes a client instance with its own magic number, the running
    // connection count, by which replies find it.
    if (!m_pclServer)
        return;
    qDebug() << "New incoming connection";
    auto *socket = qobject_cast<QSslSocket *>(m_pclServer->nextPendingConnection());
    if (!socket) {
        qDebug() << "nextPendingConnection returned null";
        return;
    }
    auto *client = new QClientSocketInstance(++m_ulConnectionCounter, socket);
    client->setLimits(m_stLimits);
    // The client asks these callbacks to check a request header and whether a deferred reply is
    // still owed to it.
    client->setHeaderCheck([this](unsigned int magic, const QByteArray &header) { return Raw_CheckHeader(magic, header); });
    client->setReplyPending([this](unsigned int magic) { return Raw_ReplyPendingFor(magic); });
    connect(socket, &QSslSocket::encrypted, client, &QClientSocketInstance::Slot_encrypted);
    // A client whose signals cannot be connected is deleted at once and never listed.
    if (!connect(client, &QClientSocketInstance::New_OndaroMsg, this, &OndaroControlServer::Slot_New_OndaroMsg)
        || !connect(client, &QClientSocketInstance::Disconnected, this, &OndaroControlServer::Slot_Disconnected)) {
        delete client;
        return;
    }
    m_lstClients.append(client);
}

void OndaroControlServer::Slot_Disconnected(const unsigned int)
{
    // Deletion is moved to the event loop so the client is not destroyed while it is still
    // emitting Disconnected.
    QTimer::singleShot(1, this, &OndaroControlServer::Slot_Disconnected_Timer);
}

void OndaroControlServer::Slot_Disconnected_Timer()
{
    qDebug() << "Slot_Disconnected_Timer()";
    // Walks backwards so removeAt does not shift entries not yet visited; every client whose
    // socket is gone or unconnected is removed, not only the one that signalled.
    for (int i = m_lstClients.size() - 1; i >= 0; --i) {
        QClientSocketInstance *client = m_lstClients.at(i);
        if (!client->socket() || client->socket()->state() == QAbstractSocket::UnconnectedState) {
            client->disconnect(this);
            m_lstClients.removeAt(i);
            delete client;
        }
    }
}

// Linear search by magic number; null when the connection has already been removed.
QClientSocketInstance *OndaroControlServer::Raw_FindClient(unsigned int ulSocketMagic) const
{
    for (QClientSocketInstance *client : m_lstClients)
        if (client->magic() == ulSocketMagic)
            return client;
    return nullptr;
}

// Sets the length to header plus payload and sends to the client only while it is connected;
// otherwise the reply is dropped.
void OndaroControlServer::Raw_SendReply(unsigned int ulSocketMagic, OndaroSendReceive clReply, const QByteArray &clPayload)
{
    clReply.ulMsgLength = OndaroCtrl_HeaderSize + quint32(clPayload.size());
    clReply.ulHeaderMagic = OndaroCtrl_HeaderMagic;
    qDebug() << "reply length" << clReply.ulMsgLength << "handle" << clReply.ulMsgHdl << "id" << clReply.usMsgId
             << "result" << clReply.ucResult;
    QClientSocketInstance *client = Raw_FindClient(ulSocketMagic);
    if (client && client->isConnected())
        client->sendBytes(OndaroCtrl_EncodeHeader(clReply) + clPayload);
}

// ---------------------------------------------------------------------------------------------
// Requests

bool OndaroControlServer::checkUserPermission(const OndaroSendReceive &clRequest, enumPermissionStatus &eStatus)
{
    // Defaults to Permission_Error, which also covers a message id this switch does not know.
    eStatus = Permission_Error;
    if (!m_pclUserManagement || !m_pclUserManagement->rootUserReady()) {
        eStatus = Permission_NotReady;
        return false;
    }
    // User name and password hash come from fixed-size header fields.
    const QString userId = QString::fromUtf8(OndaroCtrl_TextField(clRequest.szUserName, OndaroCtrl_UserNameSize));
    const QByteArray hash(reinterpret_cast<const char *>(clRequest.abPasswordHash), OndaroCtrl_PasswordHashSize);
    QString word;
    // Each request type maps to the permission word checked in the user management; file requests
    // add the file type, e.g. "File_Read/" plus the word for that type.
    switch (clRequest.usMsgId) {
    case OndaroCtrlId_StartApplicationRequest: word = QStringLiteral("Start"); break;
    case OndaroCtrlId_StopApplicationRequest: word = QStringLiteral("Stop"); break;
    case OndaroCtrlId_GenerateConfigRequest: word = QStringLiteral("GenerateConfig"); break;
    case OndaroCtrlId_RestartDeviceRequest: word = QStringLiteral("Restart"); break;
    case OndaroCtrlId_FileTransferRequest:
        word = QStringLiteral("File_Write/") + OndaroCtrl_FileTypeWord(clRequest.ucFileType);
        break;
    case OndaroCtrlId_GetFileRequest: word = QStringLiteral("File_Read/") + OndaroCtrl_FileTypeWord(clRequest.ucFileType); break;
    case OndaroCtrlId_GetProcessStatusRequest:
    // Status and clear-error requests are checked with an empty permission word.
    case OndaroCtrlId_ClearErrorRequest: break;
    default: return false;
    }
    // verifyPermission returns 0 for granted, -1 for denied, -2 for a user without password; any
    // other value is a user management error.
    const int r = m_pclUserManagement->verifyPermission(userId, hash, word);
    switch (r) {
    case 0: eStatus = Permission_Granted; return true;
    case -1: eStatus = Permission_Denied; return false;
    case -2: eStatus = Permission_NoPassword; return false;
    default:
        eStatus = Permission_Error;
        qCritical().noquote() << "user management init error";
        return false;
    }
}

// Like checkUserPermission, but a refusal is logged through the per-peer refusal log; when that
// log holds a peer's line back, the captured log lines of the check are dropped and the flush
// timer is started.
bool OndaroControlServer::Raw_CheckUser(unsigned int ulSocketMagic, const OndaroSendReceive &clRequest,
                                        enumPermissionStatus &eStatus)
{
    // The check's own log lines are held back: a refusal flood must not flood the log.
    OndaroLogCapture capture;
    if (checkUserPermission(clRequest, eStatus))
        return true;
    QClientSocketInstance *client = Raw_FindClient(ulSocketMagic);
    // The peer key is the client's address as the SSL server keys it, or "?" when the client or
    // its socket is gone.
    const QString peer = client && client->socket() ? QSslServer::addressKey(client->socket()->peerAddress())
                                                    : QStringLiteral("?");
    int suppressed = 0;
    if (!m_clRefusalLog.refusal(peer, QDateTime::currentMSecsSinceEpoch(), &suppressed)) {
        capture.drop();
        if (!m_clRefusalTimer.isActive())
            m_clRefusalTimer.start();
        return false;
    }
    capture.release();
    qWarning().noquote() << QStringLiteral("Request %1 from %2 refused").arg(clRequest.usMsgId).arg(peer);
    // When refusals of this peer were held back, a count line follows the refusal line.
    if (suppressed > 0)
        qWarning().noquote() << OndaroRefusalLog::countLine(peer, suppressed);
    return false;
}

// Answers any refused request with RejectConfirm carrying the client's message handle, so the
// client can match it; the status picks the result code.
void OndaroControlServer::Raw_SendRefusal(unsigned int ulSocketMagic, const OndaroSendReceive &clRequest,
                                          enumPermissionStatus eStatus)
{
    OndaroSendReceive reply = OndaroCtrl_EmptyHeader();
    reply.ulMsgLength = OndaroCtrl_HeaderSize;
    reply.ulHeaderMagic = OndaroCtrl_HeaderMagic;
    reply.ulMsgHdl = clRequest.ulMsgHdl;
    reply.usMsgId = OndaroCtrlId_RejectConfirm;
    switch (eStatus) {
    case Permission_NotReady: reply.ucResult = CtrlResult_NoRootUser; break;
    case Permission_NoPassword: reply.ucResult = CtrlResult_NoPassword; break;
    case Permission_Denied: reply.ucResult = CtrlResult_NoPermission; break;
    default: reply.ucResult = CtrlResult_UserMgmtError; break;
    }
    Raw_SendReply(ulSocketMagic, reply, QByteArray());
}

// Decodes the header and checks the user; a header that does not decode is refused without a
// reply, a refused user gets a RejectConfirm.
bool OndaroControlServer::Raw_CheckHeader(unsigned int ulSocketMagic, const QByteArray &clHeader)
{
    OndaroSendReceive request;
    if (!OndaroCtrl_DecodeHeader(clHeader, request))
        return false;
    enumPermissionStatus permission = Permission_Error;
    if (Raw_CheckUser(ulSocketMagic, request, permission))
        return true;
    Raw_SendRefusal(ulSocketMagic, request, permission);
    return false;
}

// True only while a reply is deferred and it belongs to this connection.
bool OndaroControlServer::Raw_ReplyPendingFor(unsigned int ulSocketMagic) const
{
    return m_usPendingReplyId != 0 && m_ulPendingConnection == ulSocketMagic;
}

// Logs the given lines unless the refusal log holds this peer back; then only the flush timer is
// started.
void OndaroControlServer::Raw_LogRefusal(const QString &clstrPeer, const QStringList &lstLines)
{
    int suppressed = 0;
    if (!m_clRefusalLog.refusal(clstrPeer, QDateTime::currentMSecsSinceEpoch(), &suppressed)) {
        if (!m_clRefusalTimer.isActive())
            m_clRefusalTimer.start();
        return;
    }
    for (const QString &line : lstLines)
        qWarning().noquote() << line;
    if (suppressed > 0)
        qWarning().noquote() << OndaroRefusalLog::countLine(clstrPeer, suppressed);
}

// Writes the count lines that are now due and stops the timer once nothing is pending and no peer
// is tracked.
void OndaroControlServer::Raw_FlushRefusalLog()
{
    const QStringList lines = m_clRefusalLog.takeDue(QDateTime::currentMSecsSinceEpoch());
    for (const QString &line : lines)
        qWarning().noquote() << line;
    if (!m_clRefusalLog.hasPending() && m_clRefusalLog.peerCount() == 0)
        m_clRefusalTimer.stop();
}

void OndaroControlServer::Raw_ClearPending()
{
    m_usPendingReplyId = 0;
    // All ones marks no connection, so Raw_FindClient finds no client for it.
    m_ulPendingConnection = 0xFFFFFFFFu;
    m_clPendingReply = OndaroCtrl_EmptyHeader();
    m_bGenerateBySignal = false;
}

// Stores the one reply that will be sent later, and starts the processing timer; while it runs,
// requests that change the recorder get CtrlResult_Busy.
void OndaroControlServer::Raw_Defer(const OndaroSendReceive &clReply, unsigned int ulSocketMagic, int lTimeoutMs)
{
    m_ulPendingConnection = ulSocketMagic;
    m_clPendingReply = clReply;
    m_usPendingReplyId = clReply.usMsgId;
    m_bGenerateBySignal = false;
    m_clProcessingTimer.start(lTimeoutMs);
}

// Handles one complete message: decodes it, checks the user again, then handles it by message id.
// A reply whose id is set to 0 is not sent here, because Raw_Defer holds it for a later answer.
void OndaroControlServer::Slot_New_OndaroMsg(const unsigned int ulSocketMagic, const QByteArray &clNewMessage)
{
    OndaroSendReceive request;
    if (!OndaroCtrl_DecodeHeader(clNewMessage, request))
        return;
    // Everything after the fixed-size header is the request's payload.
    const QByteArray payload = clNewMessage.mid(int(OndaroCtrl_HeaderSize));

    OndaroSendReceive reply = OndaroCtrl_EmptyHeader();
    reply.ulMsgLength = OndaroCtrl_HeaderSize;
    reply.ulHeaderMagic = OndaroCtrl_HeaderMagic;
    reply.ulMsgHdl = request.ulMsgHdl;
    reply.ucResult = CtrlResult_NotHandled;
    QByteArray replyPayload;

    enumPermissionStatus permission = Permission_Error;
    if (!Raw_CheckUser(ulSocketMagic, request, permission)) {
        Raw_SendRefusal(ulSocketMagic, request, permission);
        return;
    }

    // A running processing timer means a reply is already pending.
    const bool busy = m_clProcessingTimer.isActive();
    unsigned char result = CtrlResult_NotHandled;
    switch (request.usMsgId) {
    case OndaroCtrlId_StartApplicationRequest:
        reply.usMsgId = OndaroCtrlId_StartApplicationConfirm;
        if (busy) {
            reply.ucResult = CtrlResult_Busy;
        } else {
            m_bRecording = true;
            // A start request also stops any recorder still running before the new one starts.
            runExternalProcess(1, result);
            reply.ucResult = result;
        }
        break;
    case OndaroCtrlId_StopApplicationRequest:
        reply.usMsgId = OndaroCtrlId_StopApplicationConfirm;
        if (busy) {
            reply.ucResult = CtrlResult_Busy;
        } else {
            // Stopping by request ends the recording and the crash-restart schedule, so the ending
            // recorder is not restarted.
            m_bRecording = false;
            m_lRestartDelayCounter = 0;
            m_clRestartTimer.stop();
            m_clResetTimer.stop();
            runExternalProcess(3, result);
            reply.ucResult = result;
            // A recorder asked to quit answers with Busy; the confirmation then waits for the
            // finished signal or the stop wait time.
            if (result != CtrlResult_Ok) {
                Raw_Defer(reply, ulSocketMagic, m_lStopWaitTime);
                reply.usMsgId = 0;
            }
        }
        break;
    case OndaroCtrlId_GenerateConfigRequest:
        reply.usMsgId = OndaroCtrlId_GenerateConfigConfirm;
        if (busy) {
            reply.ucResult = CtrlResult_Busy;
        } else {
            const bool wasRunning = recorderRunning();
            // Deferred before the run, so a finished signal emitted while processes are stopped or
            // started inside this call already finds the pending generate reply.
            Raw_Defer(reply, ulSocketMagic, m_lExecutionWaitTime);
            runExternalProcess(5, result);
            if (result == CtrlResult_Ok) {
                // A running recorder answers the generate signal with its acknowledgement.
                m_bGenerateBySignal = wasRunning && recorderRunning();
                reply.usMsgId = 0;
            } else {
                qWarning().noquote() << tr("Could not start generate config)");
                // On failure the pending reply is discarded and the failure result is sent at
                // once.
                m_clProcessingTimer.stop();
                Raw_ClearPending();
                reply.ucResult = result;
            }
        }
        break;
    case OndaroCtrlId_FileTransferRequest:
        reply.usMsgId = OndaroCtrlId_FileTransferConfirm;
        if (busy)
            reply.ucResult = CtrlResult_Busy;
        else
            Raw_StoreFile(reply, request, payload);
        break;
    case OndaroCtrlId_GetFileRequest:
        reply.usMsgId = OndaroCtrlId_GetFileConfirm;
        replyPayload = Raw_ReadFile(reply, request);
        break;
    case OndaroCtrlId_GetProcessStatusRequest:
        reply.usMsgId = OndaroCtrlId_GetProcessStatusConfirm;
        reply.ucResult = CtrlResult_Ok;
        reply.ucRunState = recorderRunning() ? 1 : 0;
        // A running recorder is asked for a fresh status and the answer waits up to two seconds
        // for its acknowledgement; otherwise the current status file is sent now.
        if (recorderRunning() && !busy && QSystemSignalling::SetEventQ(kStatus)) {
            Raw_Defer(reply, ulSocketMagic, 2000);
            reply.usMsgId = 0;
        } else {
            bool loaded = false;
            replyPayload = Raw_StatusPayload(loaded);
            Raw_FillStatusReply(reply, replyPayload);
        }
        break;
    case OndaroCtrlId_RestartDeviceRequest:
        // Restart requests pass the permission check but are always answered as not handled.
        reply.usMsgId = OndaroCtrlId_RestartDeviceConfirm;
        reply.ucResult = CtrlResult_NotHandled;
        break;
    case OndaroCtrlId_ClearErrorRequest:
        reply.usMsgId = OndaroCtrlId_ClearErrorConfirm;
        runExternalProcess(22, result);
        reply.ucResult = result;
        break;
    default:
        break;
    }
    if (reply.usMsgId != 0)
        Raw_SendReply(ulSocketMagic, reply, replyPayload);
}

// Maps a file type to its fixed path; certificate and key are always "sensorModul.crt" and ".key"
// in the config cert folder. Unknown types give an empty path.
QString OndaroControlServer::filePathForType(quint8 ucFileType) const
{
    switch (ucFileType) {
    case CtrlFileType_User: return m_clstrUserManagementFilename;
    case CtrlFileType_Crt:
        return QStringLiteral("%1%2/%3").arg(m_clstrConfigDirectory, QStringLiteral("/cert"), QStringLiteral("sensorModul.crt"));
    case CtrlFileType_Key:
        return QStringLiteral("%1%2/%3").arg(m_clstrConfigDirectory, QStringLiteral("/cert"), QStringLiteral("sensorModul.key"));
    case CtrlFileType_RecordConfig: return m_clstrRecordFilename;
    case CtrlFileType_GenerateConfig: return m_clstrGenerateFilename;
    case CtrlFileType_Location: return m_clstrVelRecordIniFilename;
    default: return QString();
    }
}

void OndaroControlServer::Raw_StoreFile(OndaroSendReceive &clReply, const OndaroSendReceive &clRequest,
                                        const QByteArray &clPayload)
{
    // The target is the file the type names; the client's file name only appears in the log.
    const QString target = filePathForType(clRequest.ucFileType);
    if (target.isEmpty()) {
        clReply.ucResult = CtrlResult_NoFileForType;
        qWarning().noquote() << tr("Could not get filename from type  %1").arg(clRequest.ucFileType);
        return;
    }
    // Same config and temp folder: the request is answered as not handled and nothing is written.
    if (m_clstrConfigDirectory == m_clstrTempDirectory) {
        // Received files would be stored over themselves: nothing is done.
        clReply.ucResult = CtrlResult_NotHandled;
        return;
    }
    // Certificates get owner rwx and read/execute for group and others; user file and key stay
    // owner read/write; other files add read for group and others.
    QFileDevice::Permissions perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (clRequest.ucFileType == CtrlFileType_Crt)
        perms |= QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                | QFileDevice::ExeOther;
    else if (clRequest.ucFileType != CtrlFileType_User && clRequest.ucFileType != CtrlFileType_Key)
        perms |= QFileDevice::ReadGroup | QFileDevice::ReadOther; // user file and private key stay owner-only
    // Written beside the target and renamed over it, so a failed transfer keeps the old file.
    if (!writeFileAtomically(target, clPayload, perms)) {
        clReply.ucResult = CtrlResult_FileCopyError;
        qWarning().noquote() << tr("Could not store received file %1").arg(target);
        return;
    }
    // Only a committed write reports CtrlResult_Ok.
    clReply.ucResult = CtrlResult_Ok;
}

QByteArray OndaroControlServer::Raw_ReadFile(OndaroSendReceive &clReply, const OndaroSendReceive &clRequest)
{
    QByteArray payload;
    // The private key is never served.
    const QString path = clRequest.ucFileType == CtrlFileType_Key ? QString() : filePathForType(clRequest.ucFileType);
    if (path.isEmpty()) {
        clReply.ucResult = CtrlResult_NoFileForType;
        qWarning().noquote() << tr("Could not get filename from type  %1").arg(clRequest.ucFileType);
        return payload;
    }
    // The reply carries the file's base name, cut to the protocol's name limit, even when the
    // answer is Busy.
    clReply.ulDataLength = 0;
    OndaroCtrl_SetTextField(clReply.szFileName, OndaroCtrl_FileNameSize, QFileInfo(path).fileName().toUtf8(),
                            OndaroCtrl_MaxFileNameChars);
    if (m_clProcessingTimer.isActive()) {
        clReply.ucResult = CtrlResult_Busy;
        return payload;
    }
    // A missing location file is created with defaults before it is read, so this type can always
    // be served.
    if (clRequest.ucFileType == CtrlFileType_Location && !QFileInfo::exists(path))
        CreateDefaultOndaroLocation(path);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly | QIODevice::ExistingOnly)) {
        // Files of the maximum message length or larger are not read; an empty payload then
        // reports a copy error, as does an empty or unreadable file.
        if (file.size() < qint64(OndaroCtrl_MaxMessageLength))
            payload = file.read(qint64(OndaroCtrl_MaxMessageLength) - 1);
        file.close();
    }
    if (!payload.isEmpty()) {
        clReply.ucResult = CtrlResult_Ok;
        clReply.ulDataLength = quint32(payload.size());
    } else {
        clReply.ucResult = CtrlResult_FileCopyError;
        clReply.ulDataLength = 0;
        qWarning().noquote() << tr("Could not send file %1").arg(path);
    }
    return payload;
}

// Loads the status file; when that works the payload is its message, plus a newline and any
// certificate warning. Empty when loading failed.
QByteArray OndaroControlServer::Raw_StatusPayload(bool &bLoaded)
{
    QByteArray payload;
    bLoaded = getOndaroStatus();
    if (bLoaded) {
        payload = m_stRecordStatus.clstrStatusMsg.toUtf8();
        const QString warning = certificateExpiryText(filePathForType(CtrlFileType_Crt));
        if (!warning.isEmpty())
            payload += "\n" + warning.toUtf8();
    }
    return payload;
}

// The reply names the status file and gives the payload size.
void OndaroControlServer::Raw_FillStatusReply(OndaroSendReceive &clReply, const QByteArray &clPayload)
{
    clReply.ulDataLength = quint32(clPayload.size());
    OndaroCtrl_SetTextField(clReply.szFileName, OndaroCtrl_FileNameSize,
                            QFileInfo(m_clstrRecordStatusFilename).fileName().toUtf8(), OndaroCtrl_MaxStatusNameBytes);
}

// Sends the held reply to the connection it belongs to, with the given result and optional
// payload; if that client has gone, nothing is sent.
void OndaroControlServer::SendPreparedConfirm(const unsigned char ucResult, const QByteArray *pclPayload)
{
    QClientSocketInstance *client = Raw_FindClient(m_ulPendingConnection);
    if (!client)
        return;
    const QByteArray payload = pclPayload ? *pclPayload : QByteArray();
    OndaroSendReceive reply = m_clPendingReply;
    reply.ulHeaderMagic = OndaroCtrl_HeaderMagic;
    reply.ulMsgLength = OndaroCtrl_HeaderSize + quint32(payload.size());
    reply.usMsgId = m_usPendingReplyId;
    reply.ucResult = ucResult;
    qDebug() << "SendPreparedConfirm result" << ucResult << "id" << m_usPendingReplyId;
    if (client->isConnected())
        client->sendBytes(OndaroCtrl_EncodeHeader(reply) + payload);
}

// Called queued from the signalling thread. The recorder's acknowledgement answers a pending
// status or signal-driven generate request; an acknowledgement with nothing pending is ignored.
void OndaroControlServer::onQSystemSignalling_Trigger(const QString &clstrKey)
{
    if (clstrKey == kAck) {
        if (m_usPendingReplyId == OndaroCtrlId_GetProcessStatusConfirm) {
            Raw_AnswerStatusLike(CtrlResult_NoArguments);
        } else if (m_usPendingReplyId == OndaroCtrlId_GenerateConfigConfirm && m_bGenerateBySignal) {
            // The running recorder has written the device configuration file.
            m_clProcessingTimer.stop();
            SendPreparedConfirm(CtrlResult_Ok);
            Raw_ClearPending();
        }
    } else if (clstrKey == kShowGui) {
        emit Signal_ShowGui();
    }
}

// Stops the timer, reads the status file and sends it as the pending confirmation: Ok when it
// loaded, else ucFailResult. Clears the pending reply afterwards.
void OndaroControlServer::Raw_AnswerStatusLike(unsigned char ucFailResult)
{
    m_clProcessingTimer.stop();
    bool loaded = false;
    const QByteArray payload = Raw_StatusPayload(loaded);
    if (!loaded)
        qWarning().noquote() << tr("Could not load OndaroRecordStatus (confirm)");
    m_clPendingReply.ucRunState = recorderRunning() ? 1 : 0;
    Raw_FillStatusReply(m_clPendingReply, payload);
    SendPreparedConfirm(loaded ? static_cast<unsigned char>(CtrlResult_Ok) : ucFailResult, &payload);
    Raw_ClearPending();
}

// The pending reply ran out of time; what happens depends on which reply is held.
void OndaroControlServer::processingTimerTimeout()
{
    qDebug() << "processingTimerTimeout\n";
    if (m_usPendingReplyId == OndaroCtrlId_StopApplicationConfirm) {
        unsigned char result = CtrlResult_Ok;
        // A recorder that did not end after the quit event is ended with SIGTERM and, if needed, a
        // kill.
        OndaroStopApplication(true, result);
        SendPreparedConfirm(result);
    } else if (m_usPendingReplyId == OndaroCtrlId_GetProcessStatusConfirm) {
        m_clProcessingTimer.stop();
        // A status request with no acknowledgement gets the status file as it is now.
        onQSystemSignalling_Trigger(kAck);
    } else if (m_usPendingReplyId == OndaroCtrlId_GenerateConfigConfirm && m_bGenerateBySignal) {
        // The running recorder did not acknowledge (it ignores the request until its first
        // search was evaluated): the client gets what a status request gets when the recorder
        // does not answer, instead of waiting for ever.
        qWarning().noquote() << tr("OndaroRecord did not acknowledge the generate request");
        Raw_AnswerStatusLike(CtrlResult_NoArguments);
    }
}

// Connected to the recorder's finished signal: a pending stop is confirmed as Ok, a pending
// generate as Ok only for a normal exit with code 0.
void OndaroControlServer::Slot_finished(int exitCode, QProcess::ExitStatus exitStatus)
{
    if (m_usPendingReplyId == OndaroCtrlId_StopApplicationConfirm) {
        m_clProcessingTimer.stop();
        SendPreparedConfirm(CtrlResult_Ok);
        Raw_ClearPending();
    } else if (m_usPendingReplyId == OndaroCtrlId_GenerateConfigConfirm) {
        m_clProcessingTimer.stop();
        SendPreparedConfirm(exitStatus == QProcess::NormalExit && exitCode == 0 ? CtrlResult_Ok
                                                                                : CtrlResult_StartProcessFailed);
        Raw_ClearPending();
    }
    getOndaroStatus();
    emit Signal_NewStatus(m_stRecordStatus.ulSequenceNumber, m_stRecordStatus.clstrStatusMsg);
}

// Reads the status file into m_stRecordStatus and reports it; on failure the old status stays and
// nothing is emitted.
bool OndaroControlServer::getOndaroStatus()
{
    if (!QOndaroRecordStatus::LoadStatus(m_clstrRecordStatusFilename, m_stRecordStatus))
        return false;
    qDebug() << "status" << m_stRecordStatus.ulSequenceNumber << int(m_stRecordStatus.eLastAction)
             << int(m_stRecordStatus.eLastActionResult) << m_stRecordStatus.clstrStatusMsg;
    emit Signal_NewStatus(m_stRecordStatus.ulSequenceNumber, m_stRecordStatus.clstrStatusMsg);
    return true;
}

// Returns an error when the file is missing; otherwise, for each certificate in it, an error when
// expired or a warning when it expires within one month. Empty when all are valid longer.
QString OndaroControlServer::certificateExpiryText(const QString &clstrCertFile) const
{
    if (!QFileInfo::exists(clstrCertFile))
        return tr("Error, certificate does not exists!");
    QString text;
    const QDateTime now = QDateTime::currentDateTime();
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(clstrCertFile, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
    for (const QSslCertificate &cert : certs) {
        if (now >= cert.expiryDate())
            text += tr("Error, Certificate is expired: %1").arg(cert.expiryDate().toString(Qt::TextDate));
        else if (now.addMonths(1) >= cert.expiryDate())
            text += tr("Warning, Certificate will expired soon: %1\n").arg(cert.expiryDate().toString(Qt::TextDate));
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// Recorder supervision

QString OndaroControlServer::findRecordProgram(const QString &clstrBinDirectory) const
{
    // The first candidate present in the folder wins.
    for (const QString &candidate : m_lstProgramCandidates)
        if (QFileInfo::exists(QStringLiteral("%1/%2").arg(clstrBinDirectory, candidate)))
            return candidate;
    return QString();
}

// The recorder gets its location, device and record config files and the status file as arguments;
// a generate run adds "--generate".
void OndaroControlServer::Raw_BuildArguments(bool bGenerate)
{
    m_lstArguments = QStringList{QStringLiteral("--config"), m_clstrVelRecordIniFilename,
                                 QStringLiteral("--devcfg"), m_clstrGenerateFilename,
                                 QStringLiteral("--reccfg"), m_clstrRecordFilename,
                                 QStringLiteral("--message"), m_clstrRecordStatusFilename,
                                 QStringLiteral("--logmode")};
    if (bGenerate)
        m_lstArguments << QStringLiteral("--generate");
}

// Dispatches by kind: 1 starts recording, 3 stops, 5 generates the device config, 22 clears the
// recorder's error. Returns 0 on success; an unknown kind returns -1 and leaves ucResult as it
// was.
int OndaroControlServer::runExternalProcess(const unsigned short usKind, unsigned char &ucResult)
{
    switch (usKind) {
    case 1: {
        qInfo().noquote() << QStringLiteral("OndaroControl %1: Start OndaroRecord (record)").arg(nowText());
        // A fresh, empty status file is watched before the start, so only the new run's status is
        // reported.
        restartStatusWatch();
        Raw_BuildArguments(false);
        const int r = OndaroStartApplication(ucResult);
        if (r != 0)
            return r;
        // Saved only after a successful start; the crash handler and the next program start read
        // this flag.
        m_pclSettings->setValue(QStringLiteral("recordRunningStatus"), true);
        m_pclSettings->sync();
        getOndaroStatus();
        return r;
    }
    case 3:
        // Cleared before the stop, so the finished signal that follows does not lead to a restart.
        m_pclSettings->setValue(QStringLiteral("recordRunningStatus"), false);
        m_pclSettings->sync();
        return OndaroStopApplication(false, ucResult);
    case 5: {
        // A running recorder keeps its status file and watch; only a new process gets a fresh one.
        if (!recorderRunning())
            restartStatusWatch();
        const int r = OndaroGenerateConfigApplication(ucResult);
        getOndaroStatus();
        return r;
    }
    case 22:
        restartStatusWatch();
        // Only a running recorder gets the clear-error event; with none running there is nothing
        // to clear and the answer is Ok.
        if (recorderRunning())
            ucResult = QSystemSignalling::SetEventQ(kClearError) ? CtrlResult_Ok : CtrlResult_StartProcessFailed;
        else
            ucResult = CtrlResult_Ok;
        getOndaroStatus();
        return ucResult == CtrlResult_Ok ? 0 : -1;
    default:
        return -1;
    }
}

// Starts the recorder with the prepared arguments after stopping any running one. Each missing
// setting fails with its own result code before anything is stopped.
int OndaroControlServer::OndaroStartApplication(unsigned char &ucResult)
{
    if (m_lstArguments.isEmpty()) {
        ucResult = CtrlResult_NoArguments;
        return -1;
    }
    if (m_clstrProgramName.isEmpty()) {
        ucResult = CtrlResult_NoProgramName;
        return -1;
    }
    if (m_clstrWorkingDirectory.isEmpty()) {
        ucResult = CtrlResult_NoWorkingDirectory;
        return -1;
    }
    if (m_clstrTempDirectory.isEmpty()) {
        ucResult = CtrlResult_NoTempDirectory;
        return -1;
    }
    unsigned char stopResult = 0;
    OndaroStopApplication(true, stopResult);
    ensureRecordPath();

    // The process runs in the bin folder.
    m_pclProcess->setWorkingDirectory(m_clstrBinDirectory);
    // Started by its full path, arguments as a list (no shell).
    m_pclProcess->setProgram(QStringLiteral("%1/%2").arg(m_clstrBinDirectory, m_clstrProgramName));
    m_pclProcess->setArguments(m_lstArguments);
    // Output and errors go to files in the temp folder, emptied at each start.
    m_pclProcess->setStandardOutputFile(QStringLiteral("%1/OndaroRecord.log").arg(m_clstrTempDirectory), QIODevice::Truncate);
    m_pclProcess->setStandardErrorFile(QStringLiteral("%1/OndaroRecord.err").arg(m_clstrTempDirectory), QIODevice::Truncate);
    qDebug() << "start" << m_clstrBinDirectory << m_pclProcess->program() << m_lstArguments;
    m_pclProcess->start(QIODevice::ReadWrite);
    // Waits up to ten seconds for the start, then up to one second more, during which an early
    // exit is noticed.
    if (m_pclProcess->waitForStarted(10000)) {
        m_pclProcess->waitForFinished(1000);
        qDebug() << "parent: thread started";
        ucResult = CtrlResult_Ok;
        return 0;
    }
    // A failed start is cleaned up with a forced stop before reporting ProcessNotStarted.
    OndaroStopApplication(true, stopResult);
    ucResult = CtrlResult_ProcessNotStarted;
    return -1;
}

// Returns true once the process has ended, after SIGTERM or after the kill; each step waits up to
// lWaitMs.
bool OndaroControlServer::Raw_EndRecorder(int lWaitMs)
{
    // SIGTERM lets the recorder end cleanly; a kill follows only when it does not.
    m_pclProcess->terminate();
    if (m_pclProcess->waitForFinished(lWaitMs) || m_pclProcess->state() == QProcess::NotRunning)
        return true;
    m_pclProcess->kill();
    return m_pclProcess->waitForFinished(lWaitMs) || m_pclProcess->state() == QProcess::NotRunning;
}

// With no running process the quit event is still sent and Ok returned. A forced stop ends the
// process now (Ok, or Busy if it survives); otherwise the quit event is sent, with a kill if it
// cannot be, and Busy tells the caller to wait for the finished signal.
int OndaroControlServer::OndaroStopApplication(const bool bForce, unsigned char &ucResult)
{
    qDebug() << "OndaroStopApplication force" << bForce;
    if (!m_pclProcess) {
        ucResult = CtrlResult_ProcessNotStarted;
        return -1;
    }
    if (m_pclProcess->state() == QProcess::NotRunning) {
        QSystemSignalling::SetEventQ(kQuit);
        ucResult = CtrlResult_Ok;
        return 0;
    }
    qInfo().noquote() << QStringLiteral("OndaroControl %1: Stop OndaroRecord").arg(nowText());
    if (bForce || !m_pclSignalling) {
        ucResult = Raw_EndRecorder(m_lStopWaitTime) ? CtrlResult_Ok : CtrlResult_Busy;
    } else {
        if (!QSystemSignalling::SetEventQ(kQuit))
            m_pclProcess->kill();
        ucResult = CtrlResult_Busy;
    }
    return 0;
}

// A running recorder gets the generate event; when none runs or the event cannot be sent, the
// recorder is started with "--generate", which stops any running one first.
int OndaroControlServer::OndaroGenerateConfigApplication(unsigned char &ucResult)
{
    if (recorderRunning()) {
        ensureRecordPath();
        if (QSystemSignalling::SetEventQ(kGenerate)) {
            ucResult = CtrlResult_Ok;
            return 0;
        }
    }
    qInfo().noquote() << QStringLiteral("OndaroControl %1: Start OndaroRecord (generate)").arg(nowText());
    Raw_BuildArguments(true);
    return OndaroStartApplication(ucResult);
}

// Makes sure the location file exists and names a record folder, writing the Documents
// "recordPath" folder when none is set, and that the folder exists.
bool OndaroControlServer::ensureRecordPath()
{
    if (!QFileInfo::exists(m_clstrConfigDirectory))
        QDir().mkdir(m_clstrConfigDirectory);
    const QFileInfo location(m_clstrVelRecordIniFilename);
    if (!location.exists() || location.size() == 0)
        CreateDefaultOndaroLocation(m_clstrVelRecordIniFilename);
    QSettings ini(m_clstrVelRecordIniFilename, QSettings::IniFormat);
    QString recordPath = ini.value(QStringLiteral("Record/RecordPath")).toString();
    if (recordPath.isEmpty()) {
        recordPath = QStringLiteral("%1/%2").arg(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                                 QStringLiteral("recordPath"));
        ini.setValue(QStringLiteral("Record/RecordPath"), recordPath);
        ini.sync();
    }
    if (!QFileInfo::exists(recordPath))
        QDir().mkdir(recordPath);
    return true;
}

// Writes a default location file only when it is missing or empty; an existing one is never
// changed.
void OndaroControlServer::CreateDefaultOndaroLocation(const QString &clstrPath)
{
    const QFileInfo info(clstrPath);
    if (info.exists() && info.size() > 0)
        return;
    const QString recordPath = QStringLiteral("%1/%2").arg(
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), QStringLiteral("recordPath"));
    {
        // The settings object is scoped so its writes are finished before the folder is made.
        QSettings ini(clstrPath, QSettings::IniFormat);
        ini.setValue(QStringLiteral("LocationName"), QStringLiteral("Edit location"));
        ini.beginGroup(QStringLiteral("Record"));
        ini.setValue(QStringLiteral("RecordPath"), recordPath);
        ini.setValue(QStringLiteral("MaxAge"), 14);
        ini.setValue(QStringLiteral("MinDiskSpace"), qint64(1073741824));
        ini.endGroup();
        ini.sync();
    }
    // mkpath also creates missing parent folders.
    QDir().mkpath(recordPath);
}

// Stops the watch, replaces the status file with an empty one and watches it again. Returns
// whether the new watch is active.
bool OndaroControlServer::restartStatusWatch()
{
    m_bWatchActive = false;
    m_pclStatusWatch->setWatchFile(QString(), 0);
    QFile::remove(m_clstrRecordStatusFilename);
    {
        QFile status(m_clstrRecordStatusFilename);
        status.open(QIODevice::WriteOnly);
    }
    m_bWatchActive = m_pclStatusWatch->setWatchFile(m_clstrRecordStatusFilename, 400);
    return m_bWatchActive;
}

// Runs on every finish of the recorder and on each process error. Without recording it clears the
// schedule; with recording and the saved running flag set, it schedules a restart whose delay
// grows with each crash.
void OndaroControlServer::Slot_OndaroRecordCrashRecover(int, QProcess::ExitStatus)
{
    qDebug() << "Slot_OndaroRecordCrashRecover\n";
    // A finish while no restart is waiting stops the reset timer; it is started again below when a
    // restart is scheduled.
    if (m_clResetTimer.isActive() && !m_clRestartTimer.isActive())
        m_clResetTimer.stop();
    if (!m_bRecording) {
        m_clRestartTimer.stop();
        m_clResetTimer.stop();
        m_lRestartDelayCounter = 0;
        return;
    }
    // A restart already waiting is not scheduled twice.
    if (!m_pclSettings->value(QStringLiteral("recordRunningStatus"), true).toBool() || m_clRestartTimer.isActive())
        return;
    // Every crash restarts the reset time, so the count only returns to 0 after a crash-free
    // period of that length.
    m_clResetTimer.start(m_lRestartResetTime);
    m_lRestartDelayCounter = qMin(m_lRestartDelayCounter + 1, 6);
    // The counter stops at 6; with the 20000 ms default step the delays are 0, 20, 40, 60, 80 and
    // then 100 s for every further crash.
    const int delayMs = (m_lRestartDelayCounter - 1) * m_lRestartDelayStep;
    m_clRestartTimer.start(delayMs);
    std::printf("Restart OndaroRecord again in %d seconds\n", delayMs / 1000);
    std::fflush(stdout);
    qInfo().noquote() << QStringLiteral("restart delay ms %1 count %2").arg(delayMs).arg(m_lRestartDelayCounter);
}

// Target of the restart timer; starts recording only when no recorder is running.
void OndaroControlServer::Slot_OndaroRecordStartNoSettings()
{
    qDebug() << "Slot_OndaroRecordStartNoSettings\n";
    if (!recorderRunning()) {
        unsigned char result = 0;
        runExternalProcess(1, result);
    }
}

// Target of the reset timer: the next crash restarts at once again.
void OndaroControlServer::Slot_ResetRestartDelayCounter()
{
    qDebug() << "Slot_ResetRestartDelayCounter";
    m_lRestartDelayCounter = 0;
}

void OndaroControlServer::Slot_error(QProcess::ProcessError processError)
{
    // Names in the order of QProcess::ProcessError values 0 to 5; other values are logged by
    // number.
    static const char *const names[] = {"FailedToStart", "Crashed", "Timedout", "ReadError", "WriteError", "UnknownError"};
    const int e = int(processError);
    if (e >= 0 && e <= 5)
        qWarning().noquote() << QStringLiteral("OndaroRecord: %1 (Result of process monitoring)").arg(QLatin1String(names[e]));
    else
        qWarning().noquote() << QStringLiteral("OndaroRecord: error %1 (Result of process monitoring)").arg(e);
    // Every process error, including a failed start, goes through the crash-restart schedule.
    Slot_OndaroRecordCrashRecover(0, QProcess::CrashExit);
}

// Run three seconds after Init: records again when the saved flag says the recorder was recording,
// else starts a generate run.
void OndaroControlServer::Slot_OndaroRecordStart()
{
    if (recorderRunning())
        return;
    unsigned char result = 0;
    if (m_pclSettings->value(QStringLiteral("recordRunningStatus"), false).toBool()) {
        m_bRecording = true;
        runExternalProcess(1, result);
    } else {
        runExternalProcess(5, result);
    }
}

// Takes the watched status as the current one; an empty message with no last action is not
// reported and marks the watch as inactive.
void OndaroControlServer::onOndaroRecordStatusChanged(StructOndaroRecordStatus newStatus)
{
    qDebug() << "status changed" << newStatus.ulSequenceNumber << newStatus.clstrStatusMsg;
    m_stRecordStatus = newStatus;
    if (!newStatus.clstrStatusMsg.isEmpty() || int(newStatus.eLastAction) != 0)
        emit Signal_NewStatus(newStatus.ulSequenceNumber, newStatus.clstrStatusMsg);
    else
        m_bWatchActive = false;
}

// Refreshes the status only while no client is connected. A running recorder is asked to write its
// status; the file is read two seconds later when the watch is inactive, otherwise the watch
// reports the change.
void OndaroControlServer::Slot_TriggerUpdateStatus()
{
    if (!m_lstClients.isEmpty())
        return;
    if (recorderRunning() && QSystemSignalling::SetEventQ(kStatus)) {
        if (!m_bWatchActive)
            QTimer::singleShot(2000, this, &OndaroControlServer::Slot_getOndaroStatus);
        return;
    }
    getOndaroStatus();
}

// Timer target for the delayed read in Slot_TriggerUpdateStatus.
void OndaroControlServer::Slot_getOndaroStatus() { getOndaroStatus(); }
