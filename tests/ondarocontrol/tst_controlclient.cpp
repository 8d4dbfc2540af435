// The desk's control client and its job machine against a small TLS stand-in server in this
// test, which answers as a location would or misbehaves as the real server never does.
#include <QtTest>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <functional>

#include "common_files/qondaroclient.h"
#include "helper_controlserver.h"
#include "testenv.h"

namespace {
// One request as the StandIn server cut it from the stream: its decoded header and the bytes after
// the header.
struct Request {
    OndaroSendReceive header;
    QByteArray payload;
};

// Builds a reply frame as a location would send it: a header whose message length is the header
// size plus the payload, followed by the payload. The header's data length is also set to the
// payload size. Tests that need a broken frame overwrite fields afterwards with putU32.
QByteArray reply(quint16 id, quint32 hdl, quint8 result, quint8 runState = 0, const QByteArray &payload = QByteArray(),
                 const QByteArray &fileName = QByteArray())
{
    OndaroSendReceive h = OndaroCtrl_EmptyHeader();
    // With an empty payload the message length is the header size alone.
    // requestOnTheWireAndKeptConnection shows that is 136.
    h.ulMsgLength = OndaroCtrl_HeaderSize + quint32(payload.size());
    h.ulHeaderMagic = OndaroCtrl_HeaderMagic;
    h.usMsgId = id;
    h.ulMsgHdl = hdl;
    h.ucResult = result;
    h.ucRunState = runState;
    h.ulDataLength = quint32(payload.size());
    OndaroCtrl_SetTextField(h.szFileName, OndaroCtrl_FileNameSize, fileName, 47);
    return OndaroCtrl_EncodeHeader(h) + payload;
}

// Writes value little-endian into four bytes at offset. For example, 100 at offset 0 gives 64 00
// 00 00. badReplies uses it on offset 0 for the message length, 4 for the magic and 84 for the
// data length, as their expected messages show.
void putU32(QByteArray &bytes, int offset, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
}

// Runs openssl in dir, so relative file names in args land there. Only a normal exit with code 0
// within 120 s counts as success.
bool runOpenssl(const QStringList &args, const QString &dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A file that cannot be read gives "<missing>", so a comparison can tell an absent file from an
// empty one.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}
}

// A TLS server on 127.0.0.1 that cuts requests as the real one does and hands each to onRequest.
class StandIn : public QTcpServer
{
    Q_OBJECT
public:
    // The certificate and key every connection is served with. start() loads them as PEM, RSA for
    // the key.
    QSslCertificate cert;
    QSslKey key;
    // Every request received, from all connections in arrival order.
    QList<Request> requests;
    // Accepted connections. Tests use it to tell a kept connection from a new one.
    int connections = 0;
    // Bytes read after the handshake. refusedPeers expects 0 when the client stops at the
    // certificate check.
    int bytesReceived = 0;
    int handshakeDelayMs = 0; // a new connection's handshake waits this long
    // Called for each complete request with the socket it came on. Left empty, requests are
    // recorded but never answered.
    std::function<void(QSslSocket *, const Request &)> onRequest;

    bool start(const QString &certFile, const QString &keyFile)
    {
        QFile c(certFile), k(keyFile);
        if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly))
            return false;
        cert = QSslCertificate(&c, QSsl::Pem);
        key = QSslKey(&k, QSsl::Rsa, QSsl::Pem);
        return !cert.isNull() && !key.isNull() && listen(QHostAddress::LocalHost, 0);
    }
    // The message ids of all received requests in order. Tests compare this list with the ids a
    // job should send.
    QList<int> ids() const
    {
        QList<int> out;
        for (const Request &r : requests)
            out << r.header.usMsgId;
        return out;
    }

protected:
    void incomingConnection(qintptr fd) override
    {
        // The socket's parent is the server, so open connections die with the StandIn at the end
        // of each test.
        auto *s = new QSslSocket(this);
        if (!s->setSocketDescriptor(fd)) {
            delete s;
            return;
        }
        ++connections;
        s->setLocalCertificate(cert);
        s->setPrivateKey(key);
        s->setProtocol(QSsl::TlsV1_2OrLater);
        // A per-connection buffer for bytes of a request not yet complete. It is deleted when its
        // socket is destroyed.
        auto *buffer = new QByteArray;
        connect(s, &QObject::destroyed, [buffer] { delete buffer; });
        connect(s, &QSslSocket::readyRead, this, [this, s, buffer] {
            if (!s->isEncrypted()) // a held handshake: the client's first bytes wait for it
                return;
            const QByteArray in = s->readAll();
            bytesReceived += in.size();
            *buffer += in;
            // One read may hold several requests or part of one. The loop takes whole frames while
            // at least a header is buffered. If the header says the frame is longer than what has
            // arrived, it waits for the next readyRead without consuming anything.
            while (buffer->size() >= int(OndaroCtrl_HeaderSize)) {
                Request r;
                // The header is decoded again on each pass from the buffer's start, so a partial
                // frame is simply re-read when more bytes come.
                OndaroCtrl_DecodeHeader(*buffer, r.header);
                if (buffer->size() < int(r.header.ulMsgLength))
                    return;
                r.payload = buffer->mid(int(OndaroCtrl_HeaderSize), int(r.header.ulMsgLength - OndaroCtrl_HeaderSize));
                // Drops exactly one frame, so a following request in the same read starts at the
                // buffer's beginning.
                buffer->remove(0, int(r.header.ulMsgLength));
                requests << r;
                if (onRequest)
                    onRequest(s, r);
            }
        });
        // With a delay, the socket stays unencrypted until the timer fires. Meanwhile the
        // readyRead guard above leaves the client's bytes unread in the socket.
        if (handshakeDelayMs > 0)
            QTimer::singleShot(handshakeDelayMs, s, [s] { s->startServerEncryption(); });
        else
            s->startServerEncryption();
    }
};

// A location as the job machine sees it: a recorder that runs or not, its files, and replies
// that can be forced to a result or held back.
struct FakeLocation {
    // Decides the run state in status replies. The stop and start requests switch it.
    bool running = false;
    QString statusText = QStringLiteral("Recorder status");
    QByteArray generate = "GENERATED-DEVICE-CONFIG";
    // Served for the record-configuration file type and replaced by an upload of that type.
    QByteArray record;               // empty: the location has no record configuration
    QByteArray location = "LocationName=Fake\n";
    // A forced result replaces the normal answer to that request id entirely, without any payload,
    // and the state is not changed.
    QMap<int, int> forcedResult;     // request id -> result code
    // The result returned for restart. The default gives "Server error: 104" in the jobs.
    int restartResult = CtrlResult_NotHandled;
    // 0 holds nothing back. The id is cleared by release(), so one held id serves one reply.
    int heldId = 0;                  // request id whose reply waits for release()
    QSslSocket *heldSocket = nullptr;
    QByteArray heldReply;
    QList<int> fileTypes;            // file type of every upload or download, in order

    // Answers one request as a location would. Status carries the run state and text. Stop and
    // start change the run state. A file fetch serves one of three files by type, or reports a
    // copy error when that file is empty. An upload of the record type replaces the record. An
    // unknown request id is refused.
    void answer(QSslSocket *s, const Request &r)
    {
        const int id = r.header.usMsgId;
        const quint32 hdl = r.header.ulMsgHdl;
        // Maps a request id to its reply id, 17 to 18 for status for example. A 0 result marks an
        // id with no reply, handled in the default case.
        const quint16 replyId = OndaroCtrl_ReplyIdFor(quint16(id));
        QByteArray out;
        if (id == OndaroCtrlId_GetFileRequest || id == OndaroCtrlId_FileTransferRequest)
            fileTypes << r.header.ucFileType;
        if (forcedResult.contains(id)) {
            out = reply(replyId, hdl, quint8(forcedResult.value(id)));
        } else {
            switch (id) {
            case OndaroCtrlId_GetProcessStatusRequest:
                // Run state 1 means running and 0 stopped. The replies test shows that a 2 is read
                // as failed.
                out = reply(replyId, hdl, 0, running ? 1 : 0, statusText.toUtf8(), "velrecordstatus.ini");
                break;
            case OndaroCtrlId_StopApplicationRequest:
                running = false;
                out = reply(replyId, hdl, 0);
                break;
            case OndaroCtrlId_StartApplicationRequest:
                running = true;
                out = reply(replyId, hdl, 0);
                break;
            case OndaroCtrlId_GetFileRequest: {
                // CtrlFileType_GenerateConfig gets generate and RecordConfig gets record. Every
                // other type, such as the location file type 6, gets location.
                const QByteArray file = r.header.ucFileType == CtrlFileType_GenerateConfig ? generate
                    : r.header.ucFileType == CtrlFileType_RecordConfig                    ? record
                                                                                          : location;
                // An empty file answers with the copy error and no data. With no record set, a
                // sync fetch of type 4 fails this way.
                out = file.isEmpty() ? reply(replyId, hdl, CtrlResult_FileCopyError)
                                     : reply(replyId, hdl, 0, 0, file, "served-name.bin");
                break;
            }
            case OndaroCtrlId_FileTransferRequest:
                if (r.header.ucFileType == CtrlFileType_RecordConfig)
                    record = r.payload;
                out = reply(replyId, hdl, 0);
                break;
            case OndaroCtrlId_RestartDeviceRequest:
                out = reply(replyId, hdl, quint8(restartResult));
                break;
            default:
                // An id that maps to reply 0 is answered with RejectConfirm and
                // CtrlResult_UserMgmtError instead of being ignored.
                out = reply(replyId ? replyId : quint16(OndaroCtrlId_RejectConfirm), hdl, replyId ? 0 : CtrlResult_UserMgmtError);
                break;
            }
        }
        // A held reply keeps its socket. release() writes it later, so the client stays waiting
        // for that step as long as the test wants.
        if (id == heldId) {
            heldSocket = s;
            heldReply = out;
            return;
        }
        s->write(out);
    }
    // Sends the held reply, if any, and ends holding. Later requests with the same id are answered
    // at once unless heldId is set again.
    void release()
    {
        if (heldSocket)
            heldSocket->write(heldReply);
        heldSocket = nullptr;
        heldId = 0;
    }
};

class TstControlClient : public QObject
{
    Q_OBJECT
    QString m_certs2;

    // Points the client at the test root, expects the location name "Ondaro Client", and sets the
    // port. The common name must be set after the root, since withoutRootCertificate shows it is
    // refused without one.
    static void trustTestRoot(OndaroControlBase &c, quint16 port)
    {
        QCOMPARE(c.setRootCertificate(CtrlTest::caFile()), 0);
        QCOMPARE(c.setRecordDeviceCommonName(QStringLiteral("Ondaro Client")), 0);
        c.setServerPort(port);
    }
    static bool startStandIn(StandIn &s)
    {
        return s.start(CtrlTest::certDir() + QStringLiteral("/server.crt"), CtrlTest::certDir() + QStringLiteral("/server.key"));
    }
    // A command to 127.0.0.1. The argument carries file name and type joined by ";" for file
    // commands.
    static OndaroControlCommandData cmd(qint16 command, const QString &argument = QString())
    {
        OndaroControlCommandData d;
        d.host = QStringLiteral("127.0.0.1");
        d.command = command;
        d.argument = argument;
        return d;
    }
    // Runs one request to its end; the finished reports it gave.
    static QList<QList<QVariant>> runOne(OndaroControlBase &c, const OndaroControlCommandData &d, int timeoutMs = 30000)
    {
        // The spy is made before executeCommand, so a report emitted inside the call itself is
        // also caught.
        QSignalSpy finished(&c, &OndaroControlBase::signal_RequestFinished);
        c.executeCommand(d);
        QElapsedTimer t;
        t.start();
        while (finished.isEmpty() && t.elapsed() < timeoutMs)
            QTest::qWait(20);
        // The extra 50 ms lets a second finished report show, so the size checks prove each
        // request ends exactly once.
        QTest::qWait(50); // a second report would show here
        return finished;
    }

private slots:
    void initTestCase()
    {
        QString error;
        // Makes the test root and its server certificate for "Ondaro Client" in
        // CtrlTest::certDir().
        QVERIFY2(CtrlTest::makeCertificates(&error), qPrintable(error));
        // A foreign root with its own server certificate, and a certificate of the test root
        // issued for another name.
        m_certs2 = TestEnv::root() + QStringLiteral("/certs2");
        QDir().mkpath(m_certs2);
        // A self-signed root unrelated to the test root.
        QVERIFY(runOpenssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "foreign-ca.key", "-out", "foreign-ca.crt",
                            "-days", "30", "-subj", "/CN=Foreign Root"},
                           m_certs2));
        // A server certificate with the expected name "Ondaro Client", but signed by the foreign
        // root, so only trust fails.
        QVERIFY(runOpenssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "foreign.key", "-out", "foreign.csr", "-subj",
                            "/CN=Ondaro Client"},
                           m_certs2));
        QVERIFY(runOpenssl({"x509", "-req", "-in", "foreign.csr", "-CA", "foreign-ca.crt", "-CAkey", "foreign-ca.key",
                            "-CAcreateserial", "-out", "foreign.crt", "-days", "30"},
                           m_certs2));
        // A certificate from the test root, but for "Someone Else", so only the name check fails.
        // Both cases are used by refusedPeers.
        QVERIFY(runOpenssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "othername.key", "-out", "othername.csr", "-subj",
                            "/CN=Someone Else"},
                           m_certs2));
        QVERIFY(runOpenssl({"x509", "-req", "-in", "othername.csr", "-CA", CtrlTest::caFile(), "-CAkey",
                            CtrlTest::certDir() + "/ca.key", "-CAcreateserial", "-out", "othername.crt", "-days", "30"},
                           m_certs2));
    }

    // ---- the request client --------------------------------------------------------------

    void requestOnTheWireAndKeptConnection()
    {
        StandIn server;
        QVERIFY(startStandIn(server));
        FakeLocation fake;
        server.onRequest = [&](QSslSocket *s, const Request &r) { fake.answer(s, r); };
        OndaroControlBase c;
        trustTestRoot(c, server.serverPort());
        c.setCredentials(QStringLiteral("operator"), QStringLiteral("secret"));
        QSignalSpy states(&c, &OndaroControlBase::signal_StateChanged);

        QList<QList<QVariant>> done = runOne(c, cmd(ControlCmd_GetStatus));
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.at(0).at(0).value<OndaroControlResult>(), ControlResult_Ok);
        QCOMPARE(done.at(0).at(1).toString(), QStringLiteral("<Stopped>Recorder status"));
        QCOMPARE(server.requests.size(), 1);
        const OndaroSendReceive h = server.requests.at(0).header;
        // An empty status request is one bare header of 136 bytes, with magic 123 and message id
        // 17. The user name goes in as text and the password as a 32-byte hash, never in clear.
        QCOMPARE(h.ulMsgLength, 136u);
        QCOMPARE(h.ulHeaderMagic, 123u);
        QCOMPARE(OndaroCtrl_TextField(h.szUserName, 32), QByteArray("operator"));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(h.abPasswordHash), 32), OndaroCtrl_ClientPasswordHash("secret"));
        QCOMPARE(int(h.usMsgId), 17);
        QCOMPARE(h.usReserved1, quint16(0));
        QCOMPARE(h.ulMsgHdl, 1u);
        QCOMPARE(int(h.ucFileType), 0);
        QCOMPARE(h.ulDataLength, 0u);
        // The file name field is 48 bytes and all zero when no file is involved.
        QCOMPARE(QByteArray(h.szFileName, 48), QByteArray(48, '\0'));
        // A request on a new connection reports Connecting, then Executing with progress 1.0,
        // before it finishes.
        QCOMPARE(states.size(), 2);
        QCOMPARE(states.at(0).at(0).value<OndaroControlState>(), ControlState_Connecting);
        QCOMPARE(states.at(1).at(0).value<OndaroControlState>(), ControlState_Executing);
        QCOMPARE(states.at(1).at(1).toFloat(), 1.0f);

        // The next request within the delayed close goes over the same connection.
        states.clear();
        done = runOne(c, cmd(ControlCmd_ClearError));
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.at(0).at(0).value<OndaroControlResult>(), ControlResult_Ok);
        QCOMPARE(server.connections, 1);
        // Handle 2 with ClearError's request id 22. The connection count shows the same socket
        // carried it.
        QCOMPARE(server.requests.at(1).header.ulMsgHdl, 2u);
        QCOMPARE(int(server.requests.at(1).header.usMsgId), 22);
        // States are reported even over a kept connection.
        QCOMPARE(states.size(), 2);

        // After the delayed close a new connection carries the next request.
        QTRY_VERIFY_WITH_TIMEOUT(!c.isBusy() && server.findChildren<QSslSocket *>().size() >= 1, 5000);
        // Waiting out DelayedCloseMs plus a margin lets the kept connection close. The next
        // request then needs connection 2.
        QTest::qWait(OndaroControlBase::DelayedCloseMs + 300);
        done = runOne(c, cmd(ControlCmd_Start));
        QCOMPARE(done.size(), 1);
        QCOMPARE(server.connections, 2);
        QCOMPARE(server.requests.at(2).header.ulMsgHdl, 3u);
        QCOMPARE(int(server.requests.at(2).header.usMsgId), 1);

        // Nothing to do, and a second request while one runs.
        QCOMPARE(c.executeCommand(cmd(ControlCmd_None)), 0);
        fake.heldId = OndaroCtrlId_StopApplicationRequest;
        QSignalSpy finished(&c, &OndaroControlBase::signal_RequestFinished);
        // The stop's reply is held, so the client stays busy until release().
        QCOMPARE(c.executeCommand(cmd(ControlCmd_Stop)), 0);
        // A second command while one runs is refused at once with -1 and never reaches the server.
        // The count stays at 4: status, clear, start and stop.
        QCOMPARE(c.executeCommand(cmd(ControlCmd_Start)), -1);
        QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), 4, 10000);
        fake.release();
        // Only the stop finishes. The refused start gives no report of its own.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        QCOMPARE(server.requests.size(), 4);
    }

    void replies_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("replyId");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("runState");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("message");
        const int ok = ControlResult_Ok, failed = ControlResult_Failed;
        // A status reply without text still succeeds, with a fixed text after the run-state word.
        QTest::newRow("status stopped, no text") << int(ControlCmd_GetStatus) << 18 << 0 << 0 << QByteArray()
                                                << ok << "<Stopped>No status info received from server";
        QTest::newRow("status running") << int(ControlCmd_GetStatus) << 18 << 0 << 1 << QByteArray("Jobs: Run: 1")
                                        << ok << "<Running>Jobs: Run: 1";
        // Run state 2 is neither running nor stopped. The request fails, but the server's text is
        // kept after "<Failed>".
        QTest::newRow("status run state 2") << int(ControlCmd_GetStatus) << 18 << 0 << 2 << QByteArray("odd")
                                            << failed << "<Failed>odd";
        // Result 106 is the location's busy answer. Known codes are shown as words, unknown ones
        // such as 118 or 104 as numbers.
        QTest::newRow("busy") << int(ControlCmd_Stop) << 4 << 106 << 0 << QByteArray() << failed
                              << "<Failed>Server error: Wait for execution finished";
        QTest::newRow("no file for type") << int(ControlCmd_GetFile) << 16 << 118 << 0 << QByteArray() << failed
                                          << "<Failed>Server error: 118";
        QTest::newRow("wrong password") << int(ControlCmd_GetStatus) << 21 << 107 << 0 << QByteArray() << failed
                                        << "<Failed>Server error: User has no permission";
        QTest::newRow("restart not handled") << int(ControlCmd_RestartDevice) << 20 << 104 << 0 << QByteArray()
                                             << failed << "<Failed>Server error: 104";
        // A restart that succeeds reports an empty text.
        QTest::newRow("restart done") << int(ControlCmd_RestartDevice) << 20 << 0 << 0 << QByteArray() << ok << "";
        // A reply whose id does not answer the request is refused. Here reply 18 arrives for
        // Start, request id 1.
        QTest::newRow("reply id of another request") << int(ControlCmd_Start) << 18 << 0 << 1
                                                     << QByteArray("x") << failed
                                                     << "<Failed>Invalid reply from server: reply id 18 does not answer request 1";
    }
    void replies()
    {
        QFETCH(int, command);
        QFETCH(int, replyId);
        QFETCH(int, result);
        QFETCH(int, runState);
        QFETCH(QByteArray, payload);
        QFETCH(int, expected);
        QFETCH(QString, message);
        StandIn server;
        QVERIFY(startStandIn(server));
        server.onRequest = [&](QSslSocket *s, const Request &r) {
            // Every request gets the row's reply whatever it asked. The handle is echoed, so only
            // the reply id can be wrong.
            s->write(reply(quint16(replyId), r.header.ulMsgHdl, quint8(result), quint8(runState), payload));
        };
        OndaroControlBase c;
        trustTestRoot(c, server.serverPort());
        // The argument "generate.velcfg;5" is only used by the file fetch row.
        const QList<QList<QVariant>> done = runOne(c, cmd(qint16(command), QStringLiteral("generate.velcfg;5")));
        QCOMPARE(done.size(), 1);
        QCOMPARE(int(done.at(0).at(0).value<OndaroControlResult>()), expected);
        QCOMPARE(done.at(0).at(1).toString(), message);
        if (expected == ControlResult_Failed)
            QCOMPARE(c.lastMessage(), message);
    }

    void fileArguments_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("argument"); // %1: a folder of the test
        QTest::addColumn<QByteArray>("sentName");
        QTest::addColumn<int>("sentType");
        QTest::addColumn<QString>("refusal");
        // 38 + ".ini" makes 42 characters, which is accepted. name43 has 43 and is refused before
        // sending.
        const QString name42 = QString(38, QLatin1Char('n')) + QStringLiteral(".ini");
        const QString name43 = QString(39, QLatin1Char('n')) + QStringLiteral(".ini");
        // Only the name after the last "\" or "/" is sent, together with the number after ";" as
        // the file type.
        QTest::newRow("windows path") << int(ControlCmd_GetFile) << "C:\\data\\record.velcfg;4" << QByteArray("record.velcfg") << 4 << "";
        QTest::newRow("folders") << int(ControlCmd_GetFile) << "a/b/ondarolocation.ini;6" << QByteArray("ondarolocation.ini") << 6
                                 << "";
        // A type that is not a number is sent as 0 rather than refused.
        QTest::newRow("type no number") << int(ControlCmd_GetFile) << "x.ini;six" << QByteArray("x.ini") << 0 << "";
        // Exactly one ";" is required. None or two give the same refusal.
        QTest::newRow("no type") << int(ControlCmd_GetFile) << "record.velcfg" << QByteArray() << 0
                                 << "<Internal error>Could not extract type from filename";
        QTest::newRow("three parts") << int(ControlCmd_GetFile) << "a;4;5" << QByteArray() << 0
                                     << "<Internal error>Could not extract type from filename";
        QTest::newRow("42 characters") << int(ControlCmd_GetFile) << name42 + ";6" << name42.toLatin1() << 6 << "";
        QTest::newRow("43 characters") << int(ControlCmd_GetFile) << name43 + ";6" << QByteArray() << 0
                                       << "<Internal error>Filename too long";
        // %1 is replaced by the test folder. SendFile and SendFileAlt both send request 7 with the
        // file's bytes as payload.
        QTest::newRow("upload") << int(ControlCmd_SendFile) << "%1/record.velcfg;4" << QByteArray("record.velcfg") << 4 << "";
        QTest::newRow("upload, same request") << int(ControlCmd_SendFileAlt) << "%1/record.velcfg;4" << QByteArray("record.velcfg")
                                              << 4 << "";
        QTest::newRow("upload missing") << int(ControlCmd_SendFile) << "%1/none.velcfg;4" << QByteArray() << 0
                                        << "<Internal error>Could not open file";
        // An empty file is refused as a failed read, not sent with zero data.
        QTest::newRow("upload empty") << int(ControlCmd_SendFile) << "%1/empty.velcfg;4" << QByteArray() << 0
                                      << "<Internal error>Reading file content failed";
        // Command 12 is not a known command.
        QTest::newRow("unknown command") << 12 << "" << QByteArray() << 0 << "<Internal error>Command unknown";
    }
    void fileArguments()
    {
        QFETCH(int, command);
        QFETCH(QString, argument);
        QFETCH(QByteArray, sentName);
        QFETCH(int, sentType);
        QFETCH(QString, refusal);
        const QString dir = TestEnv::root() + QStringLiteral("/files");
        QDir().mkpath(dir);
        // The bytes include NUL and control bytes, so the payload must be sent as raw binary of
        // exactly 16 bytes.
        const QByteArray content("RECORD-CONFIG\0\1\2", 16);
        QVERIFY(writeFile(dir + "/record.velcfg", content));
        QVERIFY(writeFile(dir + "/empty.velcfg", QByteArray()));
        StandIn server;
        QVERIFY(startStandIn(server));
        FakeLocation fake;
        server.onRequest = [&](QSslSocket *s, const Request &r) { fake.answer(s, r); };
        OndaroControlBase c;
        trustTestRoot(c, server.serverPort());
        c.setReceiveFolder(dir + "/in");
        QDir().mkpath(dir + "/in");

        // A status first, so that the refused request's handle shows in the one after it.
        QCOMPARE(runOne(c, cmd(ControlCmd_GetStatus)).size(), 1);
        const QList<QList<QVariant>> done = runOne(c, cmd(qint16(command), argument.contains("%1") ? argument.arg(dir) : argument));
        QCOMPARE(done.size(), 1);
        if (!refusal.isEmpty()) {
            QCOMPARE(done.at(0).at(0).value<OndaroControlResult>(), ControlResult_Failed);
            QCOMPARE(done.at(0).at(1).toString(), refusal);
            QCOMPARE(server.requests.size(), 1);
            // A request refused once its header was begun has used up its handle.
            QCOMPARE(runOne(c, cmd(ControlCmd_GetStatus)).size(), 1);
            // An unknown command is refused before a header is begun, so the following status gets
            // handle 2. The other refusals have used handle 2, so it gets 3.
            QCOMPARE(server.requests.at(1).header.ulMsgHdl, command == 12 ? 2u : 3u);
            return;
        }
        QCOMPARE(server.requests.size(), 2);
        const Request &r = server.requests.at(1);
        QCOMPARE(OndaroCtrl_TextField(r.header.szFileName, 48), sentName);
        QCOMPARE(int(r.header.ucFileType), sentType);
        if (command == ControlCmd_GetFile) {
            // A fetch is request 9 with no payload. An upload is request 7 whose data length and
            // message length include the file, 136 + 16 = 152.
            QCOMPARE(int(r.header.usMsgId), 9);
            QVERIFY(r.payload.isEmpty());
        } else {
            QCOMPARE(int(r.header.usMsgId), 7);
            QCOMPARE(r.payload, content);
            QCOMPARE(r.header.ulDataLength, quint32(content.size()));
            QCOMPARE(r.header.ulMsgLength, 136u + quint32(content.size()));
        }
    }

    void fetchedFileIsStoredUnderTheAskedName()
    {
        const QString dir = TestEnv::root() + QStringLiteral("/fetch");
        QDir().mkpath(dir + "/in");
        QVERIFY(writeFile(dir + "/in/generate.velcfg", "OLD CONTENT"));
        StandIn server;
        QVERIFY(startStandIn(server));
        // A file larger than 64 KiB with a NUL near its end. It arrives over several reads and
        // must be written byte for byte.
        const QByteArray file = QByteArray(70000, 'g') + QByteArray("\0end", 4);
        server.onRequest = [&](QSslSocket *s, const Request &r) {
            // The reply names "../escaped.velcfg". The file must still land in the receive folder
            // under the asked name, replacing the old content.
            s->write(reply(16, r.header.ulMsgHdl, 0, 0, file, "../escaped.velcfg"));
        };
        OndaroControlBase c;
        trustTestRoot(c, server.serverPort());
        c.setReceiveFolder(dir + "/in");
        QList<QList<QVariant>> done = runOne(c, cmd(ControlCmd_GetFile, QStringLiteral("generate.velcfg;5")));
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.at(0).at(0).value<OndaroControlResult>(), ControlResult_Ok);
        QCOMPARE(readFile(dir + "/in/generate.velcfg"), file);
        QVERIFY(!QFile::exists(dir + "/escaped.velcfg"));
        // The receive folder holds only the one file. No temporary or served-name copy stays
        // beside it.
        QCOMPARE(QDir(dir + "/in").entryList(QDir::Files), QStringList{"generate.velcfg"});

        // A folder that cannot take the file: the request fails and says where it wanted to write.
        c.setReceiveFolder(dir + "/missing");
        done = runOne(c, cmd(ControlCmd_GetFile, QStringLiteral("generate.velcfg;5")));
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.at(0).at(0).value<OndaroControlResult>(), ControlResult_Failed);
        // The failure text names the full target path.
        QCOMPARE(done.at(0).at(1).toString(), "<Internal error>Could not write file to disk:  " + dir + "/missing/generate.velcfg");
    }

    void badReplies_data()
    {
        QTest::addColumn<int>("how"); // 0 bad magic, 1 short length, 2 too long, 3 data beyond frame, 4 closes mid-reply
        QTest::addColumn<QString>("message");
        QTest::newRow("bad magic") << 0 << "<Failed>Invalid reply from server: bad magic 122";
        QTest::newRow("length below header") << 1 << "<Failed>Invalid reply from server: bad message length 100";
        // The largest accepted message length is the header plus 10 MiB, so 136 + 10485760 + 1 is
        // refused before any data is read.
        QTest::newRow("length beyond 10 MiB + header")
                << 2 << "<Failed>Invalid reply from server: bad message length " + QString::number(136 + 10485760 + 1);
        // The frame is 136 + 4 = 140 bytes long, so a data length of 5000 cannot fit in it.
        QTest::newRow("data beyond the frame") << 3 << "<Failed>Invalid reply from server: data length 5000 beyond the message length 140";
        QTest::newRow("closes mid-reply") << 4 << "<Disconnected>";
    }
    void badReplies()
    {
        QFETCH(int, how);
        QFETCH(QString, message);
        StandIn server;
        QVERIFY(startStandIn(server));
        server.onRequest = [&](QSslSocket *s, const Request &r) {
            // A valid running status reply with payload "abcd". The cases below change one field
            // of it.
            QByteArray out = reply(18, r.header.ulMsgHdl, 0, 1, "abcd");
            if (how == 0)
                putU32(out, 4, 122);
            if (how == 1)
                putU32(out, 0, 100);
            if (how == 2)
                putU32(out, 0, 136 + 10485760 + 1);
            if (how == 3)
                putU32(out, 84, 5000);
            if (how == 4) {
                // Only 300 of the 136 + 500 bytes are sent before the server disconnects, so the
                // reply is cut in its payload.
                s->write(reply(18, r.header.ulMsgHdl, 0, 1, QByteArray(500, 's')).left(300));
                s->flush();
                s->disconnectFromHost();
                return;
            }
            s->write(out);
        };
        OndaroControlBase c;
        trustTestRoot(c, server.serverPort());
        const QList<QList<QVariant>> done = runOne(c, cmd(ControlCmd_GetStatus));
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.at(0).at(0).value<OndaroControlResult>(), ControlResult_Failed);
        QVERIFY2(done.at(0).at(1).toString().startsWith(message), qPrintable(done.at(0).at(1).toString()));
        // The client is no longer busy, so the next request can start right away.
        QVERIFY(!c.isBusy());
        // The broken stream is not used again: the next request opens a new connection.
        server.onRequest = [&](QSslSocket *s, const Request &r) { s->write(reply(23, r.header.ulMsgHdl, 0)); };
        // ClearError is answered with reply 23. A second connection shows the first one was
        // dropped after the bad reply.
        const QList<QList<QVariant>> next = runOne(c, cmd(ControlCmd_ClearError));
        QCOMPARE(next.size(), 1);
        QCOMPARE(next.at(0).at(0).value<OndaroControlResult>(), ControlResult_Ok);
        QCOMPARE(server.connections, 2);
    }

    void silentServerEndsTheRequest()
    {
        StandIn server;
        QVERIFY(startStandIn(server));
        OndaroControlBase c;
        trustTestRoot(c, server.serverPort());
        // The default reply timeout is over 60 s, which would make this test slow, so 1.5 s is
        // set.
        QVERIFY(c.replyTimeout() > 60000); // longer than the server's own wait for a generate run
        c.setReplyTimeout(1500);
        const QList<QList<QVariant>> done = runOne(c, cmd(ControlCmd_GenerateConfig));
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.at(0).at(0).value<OndaroControlResult>(), ControlResult_Failed);
        // The timeout text gives the seconds with their fraction, 1500 ms becoming "1.5 s".
        QCOMPARE(done.at(0).at(1).toString(), QStringLiteral("<No connection>No reply from server within 1.5 s."));
        // The server received exactly one request, GenerateConfig with id 5, and the client gave
        // up without sending anything else.
        QCOMPARE(server.ids(), QList<int>{5});
    }

    void pendingForeverEndsTheRequest()
    {
        // A server that answers every request with "pending" every few hundred milliseconds and
        // never with a final reply: the request ends after its reply time, and so does the job
        // that waits on it, with the step's failure text.
        StandIn server;
        QVERIFY(startStandIn(server));
        int pendings = 0;
        server.onRequest = [&](QSslSocket *s, const Request &r) {
            const quint32 hdl = r.header.ulMsgHdl;
            const quint16 id = OndaroCtrl_ReplyIdFor(r.header.usMsgId);
            auto *ticker = new QTimer(s);
            // The socket is the timer's parent and the context of the slot, so the timer and its
            // slot stop with the socket. The ConnectedState check keeps writes off a socket that
            // is closing.
            QObject::connect(ticker, &QTimer::timeout, s, [&pendings, s, hdl, id] {
                if (s->state() == QAbstractSocket::ConnectedState) {
                    s->write(reply(id, hdl, CtrlResult_Pending));
                    ++pendings;
                }
            });
            // A pending reply every 300 ms, far below the 2 s reply time. The request still ends
            // at 2 s, so pending replies do not restart its timeout.
            ticker->start(300);
            s->write(reply(id, hdl, CtrlResult_Pending));
            ++pendings;
        };
        OndaroControlBase c;
        trustTestRoot(c, server.serverPort());
        c.setReplyTimeout(2000);
        QSignalSpy states(&c, &OndaroControlBase::signal_StateChanged);
        const QList<QList<QVariant>> done = runOne(c, cmd(ControlCmd_GenerateConfig), 120000);
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.at(0).at(0).value<OndaroControlResult>(), ControlResult_Failed);
        QCOMPARE(done.at(0).at(1).toString(), QStringLiteral("<No connection>No reply from server within 2 s."));
        QVERIFY(pendings >= 2);
        bool waited = false;
        for (const QList<QVariant> &st : states)
            waited = waited || st.at(0).value<OndaroControlState>() == ControlState_WaitForResult;
        QVERIFY(waited);
        QVERIFY(!c.isBusy());

        const QString dir = TestEnv::root() + "/pendingforever";
        QDir().mkpath(dir);
        // The number passed to QOndaroClient comes back first in each of its finished reports, 42
        // in jobChains for example.
        QOndaroClient job(QStringLiteral("127.0.0.1"), 5);
        trustTestRoot(job, server.serverPort());
        job.setReplyTimeout(2000);
        QSignalSpy finished(&job, &QOndaroClient::signalFinished);
        QVERIFY(job.jobStatus());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 120000);
        QCOMPARE(finished.at(0).at(1).value<OndaroControlResult>(), ControlResult_Failed);
        // A job ending in a failed step reports the step's own text before the request's failure
        // text.
        QCOMPARE(finished.at(0).at(2).toString(), QStringLiteral("Can not get status: <No connection>No reply from server within 2 s."));
        QCOMPARE(int(job.job()), 0);
    }

    void fetchedFileWhoseLengthDisagreesWithItsFrame_data()
    {
        QTest::addColumn<int>("dataLength"); // -1: as sent
        QTest::addColumn<int>("frameData");
        QTest::addColumn<QString>("message");
        QTest::newRow("data length short of the frame")
                << 10 << 4096 << "<Failed>Invalid reply from server: file data length 10 disagrees with the message length 4232";
        QTest::newRow("data length 0, data in the frame")
                << 0 << 4096 << "<Failed>Invalid reply from server: file data length 0 disagrees with the message length 4232";
        // A reply with no data at all is refused as well, so a fetched file can never come out
        // empty.
        QTest::newRow("empty file") << 0 << 0 << "<Failed>Invalid reply from server: file data length 0 disagrees with the message length 136";
        // With the data length left as sent, the whole 4096 bytes are stored.
        QTest::newRow("whole file") << -1 << 4096 << "";
    }
    void fetchedFileWhoseLengthDisagreesWithItsFrame()
    {
        QFETCH(int, dataLength);
        QFETCH(int, frameData);
        QFETCH(QString, message);
        const QString dir = TestEnv::root() + "/shortfetch";
        QDir().mkpath(dir);
        QVERIFY(writeFile(dir + "/generate.velcfg", "OLD CONTENT"));
        QByteArray file(frameData, '\0');
        // A repeating alphabet, so any cut or shift in the stored bytes would show.
        for (int i = 0; i < file.size(); ++i)
            file[i] = char('a' + i % 26);
        StandIn server;
        QVERIFY(startStandIn(server));
        server.onRequest = [&](QSslSocket *s, const Request &r) {
            QByteArray out = reply(16, r.header.ulMsgHdl, 0, 0, file, "generate.velcfg");
            if (dataLength >= 0)
                putU32(out, 84, quint32(dataLength));
            s->write(out);
        };
        OndaroControlBase c;
        trustTestRoot(c, server.serverPort());
        c.setReceiveFolder(dir);
        const QList<QList<QVariant>> done = runOne(c, cmd(ControlCmd_GetFile, QStringLiteral("generate.velcfg;5")));
        QCOMPARE(done.size(), 1);
        if (message.isEmpty()) {
            QCOMPARE(done.at(0).at(0).value<OndaroControlResult>(), ControlResult_Ok);
            QCOMPARE(readFile(dir + "/generate.velcfg"), file);
            return;
        }
        QCOMPARE(done.at(0).at(0).value<OndaroControlResult>(), ControlResult_Failed);
        QCOMPARE(done.at(0).at(1).toString(), message);
        // Nothing cut or empty took the place of the file that was there.
        QCOMPARE(readFile(dir + "/generate.velcfg"), QByteArray("OLD CONTENT"));
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{"generate.velcfg"});

        // The job that fetches the device configuration ends failed and leaves no copy behind.
        QOndaroClient job(QStringLiteral("127.0.0.1"), 2);
        trustTestRoot(job, server.serverPort());
        QSignalSpy finished(&job, &QOndaroClient::signalFinished);
        server.onRequest = [&](QSslSocket *s, const Request &r) {
            if (r.header.usMsgId == OndaroCtrlId_GetFileRequest) {
                QByteArray out = reply(16, r.header.ulMsgHdl, 0, 0, file, "generate.velcfg");
                putU32(out, 84, quint32(dataLength));
                s->write(out);
            } else {
                // Every other request is answered normally with a stopped status text.
                s->write(reply(OndaroCtrl_ReplyIdFor(r.header.usMsgId), r.header.ulMsgHdl, 0, 0, "Recording stopped"));
            }
        };
        QVERIFY(job.jobUpdate(dir));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        QCOMPARE(finished.at(0).at(1).value<OndaroControlResult>(), ControlResult_Failed);
        QCOMPARE(finished.at(0).at(2).toString(), "Can not load device configuration: " + message);
        // Unlike the single request, the failed job also removes the old generate.velcfg, so no
        // stale copy passes as freshly fetched.
        QVERIFY(!QFile::exists(dir + "/generate.velcfg"));
    }

    void framing()
    {
        // A reply with another handle is ignored; two replies in one write are taken one by
        // one; a reply split over two writes is handled once its last byte arrived.
        StandIn server;
        QVERIFY(startStandIn(server));
        QSslSocket *peer = nullptr;
        quint32 hdl = 0;
        // No answer is sent from here. The test writes the replies itself through peer once it
        // knows the handle.
        server.onRequest = [&](QSslSocket *s, const Request &r) {
            peer = s;
            hdl = r.header.ulMsgHdl;
        };
        OndaroControlBase c;
        trustTestRoot(c, server.serverPort());
        QSignalSpy finished(&c, &OndaroControlBase::signal_RequestFinished);
        QSignalSpy states(&c, &OndaroControlBase::signal_StateChanged);
        QCOMPARE(c.executeCommand(cmd(ControlCmd_GetStatus)), 0);
        QTRY_VERIFY_WITH_TIMEOUT(peer != nullptr, 10000);
        const QByteArray text = "final text " + QByteArray(200, 'x');
        const QByteArray final = reply(18, hdl, 0, 1, text);
        // Three pieces in one write. A reply with another handle, which must be ignored. A reply
        // with result 1, which puts the request into WaitForResult. The first 150 bytes of the
        // final reply.
        peer->write(reply(18, hdl + 7, 0, 0, "stale") + reply(18, hdl, 1) + final.left(150));
        QTRY_VERIFY_WITH_TIMEOUT(!states.isEmpty() && states.last().at(0).value<OndaroControlState>() == ControlState_WaitForResult, 10000);
        // Neither the ignored reply nor the incomplete final one ends the request.
        QCOMPARE(finished.size(), 0);
        // The pending request's progress climbs to 100 and stays there.
        QTRY_VERIFY_WITH_TIMEOUT(states.last().at(1).toFloat() >= 100.0f, 10000);
        float last = 0.0f;
        for (const QList<QVariant> &s : states)
            if (s.at(0).value<OndaroControlState>() == ControlState_WaitForResult) {
                QVERIFY(s.at(1).toFloat() >= last);
                last = s.at(1).toFloat();
            }
        QCOMPARE(last, 100.0f);
        // The rest of the final reply completes the frame. The request then ends with its text
        // after "<Running>".
        peer->write(final.mid(150));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        QCOMPARE(finished.at(0).at(1).toString(), "<Running>" + QString::fromLatin1(text));
        const int ticks = states.size();
        QTest::qWait(200);
        QCOMPARE(states.size(), ticks); // the progress timer stopped with the final reply
    }

    void refusedPeers_data()
    {
        QTest::addColumn<QString>("cert");
        QTest::addColumn<QString>("message");
        // A certificate from a foreign root makes the handshake fail. Which of the two texts comes
        // depends on how the connection breaks, so only the prefix is checked.
        QTest::newRow("foreign root") << "foreign" << "";
        // A certificate from the trusted root for another name passes the handshake, and the
        // client then aborts with a text naming the expected name.
        QTest::newRow("another name") << "othername"
                                      << "<Aborted> Aborted by client>Peer certificate is not issued for 'Ondaro Client', abort Connection";
    }
    void refusedPeers()
    {
        QFETCH(QString, cert);
        QFETCH(QString, message);
        StandIn server;
        QVERIFY(server.start(m_certs2 + "/" + cert + ".crt", m_certs2 + "/" + cert + ".key"));
        OndaroControlBase c;
        trustTestRoot(c, server.serverPort());
        const QList<QList<QVariant>> done = runOne(c, cmd(ControlCmd_Start));
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.at(0).at(0).value<OndaroControlResult>(), ControlResult_Failed);
        const QString text = done.at(0).at(1).toString();
        if (message.isEmpty())
            QVERIFY2(text.startsWith("<Disconnected>") || text.startsWith("<No connection>"), qPrintable(text));
        else
            QCOMPARE(text, message);
        // Nothing of the request reached the server.
        QCOMPARE(server.bytesReceived, 0);
        QVERIFY(server.requests.isEmpty());
    }

    void withoutRootCertificate()
    {
        // No "cert/rootCertificate.crt" beside the test program: every request fails at once.
        QVERIFY(!QFile::exists(QCoreApplication::applicationDirPath() + "/cert/rootCertificate.crt"));
        StandIn server;
        QVERIFY(startStandIn(server));
        OndaroControlBase c;
        QVERIFY(!c.hasRootCertificate());
        // Setting the expected name is refused without a root.
        QCOMPARE(c.setRecordDeviceCommonName(QStringLiteral("Ondaro Client")), -1);
        c.setServerPort(server.serverPort());
        QSignalSpy finished(&c, &OndaroControlBase::signal_RequestFinished);
        QSignalSpy states(&c, &OndaroControlBase::signal_StateChanged);
        // The refusal is reported inside executeCommand. The finished signal is already there when
        // it returns -1.
        QCOMPARE(c.executeCommand(cmd(ControlCmd_GetStatus)), -1);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("<Internal error>Root certificate not set or invalid"));
        QVERIFY(!c.isBusy());
        // A file without a certificate is refused as well.
        const QString empty = TestEnv::root() + "/nocert.crt";
        QVERIFY(writeFile(empty, "not a certificate\n"));
        // A file that holds no certificate is refused, and nothing new is reported or connected
        // within 300 ms.
        QCOMPARE(c.setRootCertificate(empty), -1);
        QTest::qWait(300);
        QCOMPARE(finished.size(), 1);
        QVERIFY(states.isEmpty());
        QCOMPARE(server.connections, 0);
    }

    void connectTimeoutAndAbort()
    {
        // A listener that accepts and never shakes hands.
        QTcpServer mute;
        // The listener accepts connections but never reads them, so no TLS handshake can complete.
        QVERIFY(mute.listen(QHostAddress::LocalHost, 0));
        OndaroControlBase c;
        trustTestRoot(c, mute.serverPort());
        QSignalSpy finished(&c, &OndaroControlBase::signal_RequestFinished);
        QCOMPARE(c.executeCommand(cmd(ControlCmd_GetStatus)), 0);
        QTest::qWait(200);
        // The abort ends the waiting connection at once. finished is emitted inside the call with
        // the abort text.
        c.abortExecution();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("<Aborted>Aborted by user>execution aborted by user"));
        // An abort with nothing running reports nothing.
        c.abortExecution(); // nothing runs: nothing happens
        QCOMPARE(finished.size(), 1);

        QCOMPARE(c.executeCommand(cmd(ControlCmd_GetStatus)), 0);
        // Left alone, the same wait ends after ConnectTimeoutMs. The wait allows 10 s more than
        // that.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, OndaroControlBase::ConnectTimeoutMs + 10000);
        QVERIFY2(finished.at(1).at(1).toString().startsWith("<No connection>Connection could not be established (timeout)."),
                 qPrintable(finished.at(1).at(1).toString()));

        // The same client then reaches a working server and sends its request once.
        StandIn server;
        QVERIFY(startStandIn(server));
        FakeLocation fake;
        server.onRequest = [&](QSslSocket *s, const Request &r) { fake.answer(s, r); };
        c.setServerPort(server.serverPort());
        QCOMPARE(c.executeCommand(cmd(ControlCmd_GetStatus)), 0);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 10000);
        QCOMPARE(finished.at(2).at(0).value<OndaroControlResult>(), ControlResult_Ok);
        QTest::qWait(200);
        // After the earlier abort and timeout, the request still goes out exactly once, with no
        // second finished report.
        QCOMPARE(server.requests.size(), 1);
        QCOMPARE(finished.size(), 3);
    }

    // ---- the job machine ----------------------------------------------------------------

    void jobChains_data()
    {
        QTest::addColumn<int>("job");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("locationHasRecord");
        QTest::addColumn<QString>("ids");
        QTest::addColumn<QString>("fileTypes");
        QTest::addColumn<QString>("percents");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("text");
        const int ok = ControlResult_Ok, failed = ControlResult_Failed;
        // Job 1, running: status 17, stop 3, generate 5, fetch 9, start 1, status 17. The file
        // type fetched is 5. The percents are step index × 100 / 6, for example 2 × 100 / 6 =
        // 33.3.
        QTest::newRow("force info, running") << 1 << true << true << "17,3,5,9,1,17" << "5" << "0,16.7,33.3,50,66.7,83.3" << ok
                                             << "<Running>";
        // When stopped, the stop and start steps are skipped. The remaining steps keep their
        // indexes 0, 2, 3 and 5 of 6.
        QTest::newRow("force info, stopped") << 1 << false << true << "17,5,9,17" << "5" << "0,33.3,50,83.3" << ok << "<Stopped>";
        // Sync has 11 steps, so 2 × 100 / 11 = 18.2. The location has no record, so the fetch of
        // type 4 fails and so does the job.
        QTest::newRow("sync, location without record") << 2 << false << false << "17,5,9,9" << "5,4" << "0,18.2,27.3,36.4"
                                                        << failed << "<Stopped>";
        QTest::newRow("sync, running") << 2 << true << true << "17,3,5,9,9" << "5,4" << "0,9.1,18.2,27.3,36.4" << ok << "<Running>";
        // Update has 5 steps. When running, it only fetches types 5 and 4 at steps 2 and 3. When
        // stopped, it also generates and then reads the status again.
        QTest::newRow("update, running") << 3 << true << true << "17,9,9" << "5,4" << "0,40,60" << ok << "<Running>";
        QTest::newRow("update, stopped") << 3 << false << true << "17,5,9,9,17" << "5,4" << "0,20,40,60,80" << ok << "<Stopped>";
        QTest::newRow("status") << 4 << true << true << "17" << "" << "0" << ok << "<Running>";
        // Start has 4 steps: status, stop if running, start, status. This gives 0, 25, 50, 75.
        QTest::newRow("start, running") << 5 << true << true << "17,3,1,17" << "" << "0,25,50,75" << ok << "<Running>";
        QTest::newRow("start, stopped") << 5 << false << true << "17,1,17" << "" << "0,50,75" << ok << "<Running>";
        QTest::newRow("stop") << 6 << true << true << "3,17" << "" << "0,50" << ok << "<Stopped>";
        // Restart is one request 19. With the default restart answer, 104, the job fails.
        QTest::newRow("restart, not handled") << 7 << true << true << "19" << "" << "0" << failed
                                              << "Can not restart device hardware: <Failed>Server error: 104";
        QTest::newRow("get file") << 8 << true << true << "9" << "6" << "0" << ok << "File ondarolocation.ini received.";
        QTest::newRow("send file") << 9 << true << true << "7" << "6" << "0" << ok << "File ";
        // Export has 7 steps. It uploads the local record (type 4) at step 2, 28.6, before
        // generating and fetching type 5.
        QTest::newRow("export, stopped") << 10 << false << true << "17,7,5,9,17" << "4,5" << "0,28.6,42.9,57.1,85.7" << ok
                                         << "<Stopped>";
        QTest::newRow("export, running") << 10 << true << true << "17,3,7,5,9,1,17" << "4,5"
                                         << "0,14.3,28.6,42.9,57.1,71.4,85.7" << ok << "<Running>";
        QTest::newRow("clear error") << 11 << false << true << "22,17" << "" << "0,50" << ok << "<Stopped>";
    }
    void jobChains()
    {
        QFETCH(int, job);
        QFETCH(bool, running);
        QFETCH(bool, locationHasRecord);
        QFETCH(QString, ids);
        QFETCH(QString, fileTypes);
        QFETCH(QString, percents);
        QFETCH(int, result);
        QFETCH(QString, text);
        // A folder per job and data row. Spaces in the tag are replaced, so rows never share
        // files.
        const QString dir = TestEnv::root() + "/job" + QString::number(job) + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
        QDir().mkpath(dir);
        // Stale copies that the job must not leave behind as if it had fetched them.
        QVERIFY(writeFile(dir + "/generate.velcfg", "STALE"));
        // Export uploads record.velcfg, so only there does it hold real content. Elsewhere it is a
        // stale copy to be replaced or removed.
        if (job != 10)
            QVERIFY(writeFile(dir + "/record.velcfg", "STALE"));
        else
            QVERIFY(writeFile(dir + "/record.velcfg", "LOCAL RECORD"));
        QVERIFY(writeFile(dir + "/ondarolocation.ini", "LocationName=Local\n"));

        StandIn server;
        QVERIFY(startStandIn(server));
        FakeLocation fake;
        fake.running = running;
        fake.statusText = running ? QStringLiteral("Jobs: Run: 1") : QStringLiteral("Recording stopped");
        if (locationHasRecord)
            fake.record = "REMOTE RECORD";
        server.onRequest = [&](QSslSocket *s, const Request &r) { fake.answer(s, r); };
        QOndaroClient c(QStringLiteral("127.0.0.1"), 42);
        trustTestRoot(c, server.serverPort());
        QSignalSpy progress(&c, &QOndaroClient::signalProgress);
        QSignalSpy finished(&c, &QOndaroClient::signalFinished);
        bool started = false;
        switch (job) {
        case 1: started = c.jobForceDeviceInfo(dir); break;
        case 2: started = c.jobSync(dir, 0); break;
        case 3: started = c.jobUpdate(dir); break;
        case 4: started = c.jobStatus(); break;
        case 5: started = c.jobStart(); break;
        case 6: started = c.jobStop(); break;
        case 7: started = c.jobRestartDevice(); break;
        case 8: started = c.jobGetFile(dir, "ondarolocation.ini", CtrlFileType_Location); break;
        case 9: started = c.jobSendFile(dir, "ondarolocation.ini", CtrlFileType_Location); break;
        case 10: started = c.jobExportRecordCfg(dir); break;
        case 11: started = c.jobClearError(); break;
        }
        QVERIFY2(started, qPrintable(c.lastMessage()));
        QCOMPARE(int(c.job()), job);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        // A second finished report after the first would show within this wait.
        QTest::qWait(100);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toUInt(), 42u);
        QCOMPARE(int(finished.at(0).at(1).value<OndaroControlResult>()), result);
        QVERIFY2(finished.at(0).at(2).toString().startsWith(text), qPrintable(finished.at(0).at(2).toString()));
        // A finished job leaves no current job behind, and job() is 0.
        QCOMPARE(int(c.job()), 0);

        QStringList sent;
        for (int id : server.ids())
            sent << QString::number(id);
        QCOMPARE(sent.join(','), ids);
        QStringList types;
        for (int t : fake.fileTypes)
            types << QString::number(t);
        QCOMPARE(types.join(','), fileTypes);
        // Every step is announced once with its share of the job, all while waiting for a result.
        QStringList shares;
        for (const QList<QVariant> &p : progress) {
            // Reports without a step text are skipped. Only step announcements count, one per
            // request of the job.
            if (p.at(3).toString().isEmpty())
                continue;
            QCOMPARE(p.at(0).toUInt(), 42u);
            QCOMPARE(p.at(1).value<OndaroControlState>(), ControlState_WaitForResult);
            // Shares are formatted with one decimal and a trailing ".0" is removed. 50.0 becomes
            // "50" and 16.666… becomes "16.7", matching the rows.
            shares << QString::number(p.at(2).toDouble(), 'f', 1).remove(QRegularExpression("\\.0$"));
        }
        QCOMPARE(shares.join(','), percents);

        // Local files: fetched ones hold what the location served, nothing stale stays.
        if (fileTypes.contains('5'))
            QCOMPARE(readFile(dir + "/generate.velcfg"), fake.generate);
        if (job == 1 || job == 3 || (job == 2 && locationHasRecord))
            QCOMPARE(readFile(dir + "/record.velcfg"), job == 1 ? QByteArray("<missing>") : fake.record);
        if (job == 2 && !locationHasRecord)
            QVERIFY(!QFile::exists(dir + "/record.velcfg"));
        if (job == 10)
            QCOMPARE(fake.record, QByteArray("LOCAL RECORD"));
        if (job == 8)
            QCOMPARE(readFile(dir + "/ondarolocation.ini"), fake.location);
        if (job == 7) {
            // After restart the run status is 0, no longer known.
            QCOMPARE(int(c.runStatus()), 0);
            // No work folder was known to this client: its local files stay.
            QCOMPARE(readFile(dir + "/ondarolocation.ini"), QByteArray("LocationName=Local\n"));
        }
    }

    void restartForgetsTheLocalFilesOfItsFolder()
    {
        const QString dir = TestEnv::root() + "/restart";
        QDir().mkpath(dir);
        for (const char *name : {"generate.velcfg", "record.velcfg", "sqlexport.velcfg"})
            QVERIFY(writeFile(dir + "/" + name, "LOCAL"));
        StandIn server;
        QVERIFY(startStandIn(server));
        FakeLocation fake;
        fake.restartResult = CtrlResult_Ok;
        server.onRequest = [&](QSslSocket *s, const Request &r) { fake.answer(s, r); };
        QOndaroClient c(QStringLiteral("127.0.0.1"), 9);
        trustTestRoot(c, server.serverPort());
        QSignalSpy finished(&c, &QOndaroClient::signalFinished);
        QVERIFY(c.jobGetFile(dir, "ondarolocation.ini", CtrlFileType_Location));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        // A file fetch makes dir the client's work folder. Only then does a restart clear local
        // files.
        QCOMPARE(c.workFolder(), dir);
        QVERIFY(QFile::exists(dir + "/ondarolocation.ini"));
        QVERIFY(c.jobRestartDevice());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 30000);
        QCOMPARE(finished.at(1).at(1).value<OndaroControlResult>(), ControlResult_Ok);
        QVERIFY(finished.at(1).at(2).toString().startsWith("Restart send ("));
        // The restart removes the fetched and configuration files of the work folder.
        // sqlexport.velcfg stays.
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{"sqlexport.velcfg"});
    }

    void syncUploadHalf()
    {
        const QString dir = TestEnv::root() + "/syncupload";
        QDir().mkpath(dir);
        StandIn server;
        QVERIFY(startStandIn(server));
        FakeLocation fake;
        fake.running = true;
        server.onRequest = [&](QSslSocket *s, const Request &r) { fake.answer(s, r); };
        QOndaroClient c(QStringLiteral("127.0.0.1"), 3);
        trustTestRoot(c, server.serverPort());
        QSignalSpy finished(&c, &QOndaroClient::signalFinished);
        QSignalSpy progress(&c, &QOndaroClient::signalProgress);

        // Without a known run state the upload half does not begin.
        QVERIFY(!c.jobSync(dir, 1));
        QVERIFY(!c.jobSync(dir, 2));
        QVERIFY(c.jobSync(dir, 0));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QCOMPARE(finished.at(0).at(1).value<OndaroControlResult>(), ControlResult_Failed); // the location has no record yet
        QVERIFY(!c.jobSync(dir, 1));
        // With the run state known, the upload half still needs record.velcfg in the folder.
        QCOMPARE(c.lastMessage(), QStringLiteral("File 'record.velcfg' does not exists."));

        QVERIFY(writeFile(dir + "/record.velcfg", "EXPORTED RECORD"));
        server.requests.clear();
        progress.clear();
        QVERIFY(c.jobSync(dir, 1));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 30000);
        QCOMPARE(finished.at(1).at(1).value<OndaroControlResult>(), ControlResult_Ok);
        // It was running before: it runs again after the new configuration.
        QCOMPARE(server.ids(), (QList<int>{7, 5, 9, 1, 17}));
        QCOMPARE(fake.record, QByteArray("EXPORTED RECORD"));
        QCOMPARE(progress.first().at(3).toString(), QStringLiteral("Send record configuration"));
        // The upload half begins at step 6 of 11, 54.5 percent, after the first half's steps.
        QCOMPARE(progress.first().at(2).toFloat(), 6 * 100.0f / 11);
        QVERIFY(finished.at(1).at(2).toString().startsWith("<Running>"));
    }

    void statusPollNeverEndsARunningJob()
    {
        const QString dir = TestEnv::root() + "/poll";
        QDir().mkpath(dir);
        StandIn server;
        QVERIFY(startStandIn(server));
        FakeLocation fake;
        fake.record = "REMOTE RECORD";
        // The generate reply is held, so the sync job stays at its generate step.
        fake.heldId = OndaroCtrlId_GenerateConfigRequest;
        server.onRequest = [&](QSslSocket *s, const Request &r) { fake.answer(s, r); };
        QOndaroClient c(QStringLiteral("127.0.0.1"), 7);
        trustTestRoot(c, server.serverPort());
        QSignalSpy finished(&c, &QOndaroClient::signalFinished);
        QVERIFY(c.jobSync(dir, 0));
        QTRY_VERIFY_WITH_TIMEOUT(fake.heldSocket != nullptr, 10000);

        // Neither the poll nor the other non-ending starters touch the waiting job.
        QVERIFY(!c.jobStatus());
        QVERIFY(!c.jobClearError());
        QVERIFY(!c.jobRestartDevice());
        // The refused starters leave a message starting "<>".
        QVERIFY(c.lastMessage().startsWith("<>"));
        QCOMPARE(int(c.job()), int(ClientJob_Sync));
        // Step 2 is the generate step. For a stopped location the sync sent status and then
        // generate, skipping stop at step 1.
        QCOMPARE(int(c.step()), 2);
        QVERIFY(finished.isEmpty());
        fake.release();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QCOMPARE(finished.at(0).at(1).value<OndaroControlResult>(), ControlResult_Ok);
        // After release the sync ends: status, generate, and the fetches of types 5 and 4.
        QCOMPARE(server.ids(), (QList<int>{17, 5, 9, 9}));

        // A start asked for by the operator ends the waiting job first.
        fake.heldId = OndaroCtrlId_GenerateConfigRequest;
        fake.heldSocket = nullptr;
        QVERIFY(c.jobSync(dir, 0));
        QTRY_VERIFY_WITH_TIMEOUT(fake.heldSocket != nullptr, 10000);
        // An operator start aborts the waiting job. Its failure is reported inside jobStart, then
        // the start runs as a job of its own.
        QVERIFY(c.jobStart());
        QCOMPARE(finished.size(), 2);
        QCOMPARE(finished.at(1).at(1).value<OndaroControlResult>(), ControlResult_Failed);
        QCOMPARE(finished.at(1).at(2).toString(),
                 QStringLiteral("Can not generate new device config: <Aborted>Aborted by user>execution aborted by user"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 30000);
        QCOMPARE(finished.at(2).at(1).value<OndaroControlResult>(), ControlResult_Ok);
        QVERIFY(finished.at(2).at(2).toString().startsWith("<Running>"));

        // So does the operator's stop, while the job has stopped the recorder in order to start
        // it again: the stop goes out and nothing is owed a start any more.
        fake.heldId = OndaroCtrlId_GenerateConfigRequest;
        fake.heldSocket = nullptr;
        QVERIFY(c.jobSync(dir, 0));
        QTRY_VERIFY_WITH_TIMEOUT(fake.heldSocket != nullptr, 10000);
        // The location was running and the sync stopped it, so the job owes a start to put it
        // back.
        QVERIFY(c.owesStart());
        // The operator's stop aborts the sync and drops the owed start. The stop then runs and the
        // location ends stopped.
        QVERIFY(c.jobStop());
        QCOMPARE(finished.size(), 4);
        QCOMPARE(finished.at(3).at(2).toString(),
                 QStringLiteral("Can not generate new device config: <Aborted>Aborted by user>execution aborted by user"));
        QVERIFY(!c.owesStart());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 5, 30000);
        QCOMPARE(finished.at(4).at(1).value<OndaroControlResult>(), ControlResult_Ok);
        QVERIFY2(finished.at(4).at(2).toString().startsWith("<Stopped>"), qPrintable(finished.at(4).at(2).toString()));
        QVERIFY(!c.owesStart());
        QCOMPARE(int(c.runStatus()), int(RunStatus_Stopped));
    }

    void lostRequestsCloseLeavesTheNextConnection()
    {
        // The location drops the connection while a request runs; the next request (started
        // from the event loop, as the steward does) needs a new connection whose handshake
        // takes longer than the delayed close of a kept connection.
        StandIn server;
        QVERIFY(startStandIn(server));
        FakeLocation fake;
        bool drop = true;
        server.onRequest = [&](QSslSocket *s, const Request &r) {
            if (drop)
                QTimer::singleShot(0, s, [s] { s->abort(); });
            else
                fake.answer(s, r);
        };
        OndaroControlBase c;
        trustTestRoot(c, server.serverPort());
        QSignalSpy finished(&c, &OndaroControlBase::signal_RequestFinished);
        QCOMPARE(c.executeCommand(cmd(ControlCmd_GetStatus)), 0);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QCOMPARE(finished.at(0).at(0).value<OndaroControlResult>(), ControlResult_Failed);
        QVERIFY2(finished.at(0).at(1).toString().startsWith("<Disconnected>"), qPrintable(finished.at(0).at(1).toString()));

        drop = false;
        // The new connection's handshake takes three times the delayed close. The request must
        // still wait for it and not be cut by that timer.
        server.handshakeDelayMs = 3 * OndaroControlBase::DelayedCloseMs;
        QCOMPARE(c.executeCommand(cmd(ControlCmd_GetStatus)), 0);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 60000);
        QCOMPARE(finished.at(1).at(0).value<OndaroControlResult>(), ControlResult_Ok);
        QVERIFY2(finished.at(1).at(1).toString().startsWith("<Stopped>"), qPrintable(finished.at(1).at(1).toString()));
        QCOMPARE(server.connections, 2);
        // Two connections and two status requests: the lost one and the one that succeeded.
        QCOMPARE(server.ids(), (QList<int>{17, 17}));
    }

    void failedSteps_data()
    {
        QTest::addColumn<int>("job");
        QTest::addColumn<int>("requestId");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("text");
        // Each row forces one request of a job to a failure code. The job ends with that step's
        // text and the location's answer.
        QTest::newRow("stop busy") << 6 << 3 << 106 << "Can not stop: <Failed>Server error: Wait for execution finished";
        QTest::newRow("generate crashed") << 1 << 5 << 111 << "Can not generate new device config: <Failed>Server error: Server start process failed";
        QTest::newRow("wrong password") << 4 << 17 << 107 << "Can not get status: <Failed>Server error: User has no permission";
        QTest::newRow("start refused") << 5 << 1 << 248 << "Can not start: <Failed>Server error: 248";
        QTest::newRow("clear error") << 11 << 22 << 111 << "Can not clear error: <Failed>Server error: Server start process failed";
        QTest::newRow("device config missing") << 1 << 9 << 117 << "Can not get device configuration: <Failed>Server error: File copy error";
    }
    void failedSteps()
    {
        QFETCH(int, job);
        QFETCH(int, requestId);
        QFETCH(int, result);
        QFETCH(QString, text);
        const QString dir = TestEnv::root() + "/failed";
        QDir().mkpath(dir);
        StandIn server;
        QVERIFY(startStandIn(server));
        FakeLocation fake;
        fake.forcedResult.insert(requestId, result);
        server.onRequest = [&](QSslSocket *s, const Request &r) { fake.answer(s, r); };
        QOndaroClient c(QStringLiteral("127.0.0.1"), 1);
        trustTestRoot(c, server.serverPort());
        QSignalSpy finished(&c, &QOndaroClient::signalFinished);
        // Job numbers as in jobChains: 1 force info, 4 status, 5 start, 6 stop, otherwise 11 clear
        // error.
        QVERIFY(job == 1 ? c.jobForceDeviceInfo(dir) : job == 4 ? c.jobStatus() : job == 5 ? c.jobStart() : job == 6 ? c.jobStop() : c.jobClearError());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QTest::qWait(100);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(1).value<OndaroControlResult>(), ControlResult_Failed);
        QCOMPARE(finished.at(0).at(2).toString(), text);
        QCOMPARE(server.ids().last(), requestId); // no step is retried, nothing follows
        // A busy location said "not now"; every other code is the location's own answer.
        QCOMPARE(int(c.lastJobEnd()), int(result == 106 ? JobEnd_Busy : JobEnd_Answered));
        QCOMPARE(c.lastReplyResult(), result);
        // Request ids of the failing steps and the commands they were sent for. The job end names
        // the command of the step that failed.
        const QMap<int, int> commandOf{{1, ControlCmd_Start}, {3, ControlCmd_Stop}, {5, ControlCmd_GenerateConfig},
                                       {9, ControlCmd_GetFile}, {17, ControlCmd_GetStatus}, {22, ControlCmd_ClearError}};
        QCOMPARE(int(c.lastJobEndCommand()), commandOf.value(requestId));
    }

    // A job whose request the location never answered: no connection, or the connection lost
    // after the request went out.
    void jobEndWithoutAnswer()
    {
        QOndaroClient c(QStringLiteral("127.0.0.1"), 1);
        // The port is taken from a listener that is then closed, so connecting to it is refused.
        QTcpServer closed; // a port that takes no connection once this server is gone
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        trustTestRoot(c, port);
        QSignalSpy finished(&c, &QOndaroClient::signalFinished);
        QVERIFY(c.jobStop());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        QCOMPARE(finished.at(0).at(1).value<OndaroControlResult>(), ControlResult_Failed);
        QCOMPARE(int(c.lastJobEnd()), int(JobEnd_NoAnswer));
        // With no reply received, the last reply result is -1.
        QCOMPARE(c.lastReplyResult(), -1);

        StandIn server;
        QVERIFY(startStandIn(server));
        // Here the request arrives and the connection is aborted without a reply, which also
        // counts as no answer.
        server.onRequest = [&](QSslSocket *s, const Request &) { s->abort(); };
        trustTestRoot(c, server.serverPort());
        QVERIFY(c.jobStart());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 60000);
        QCOMPARE(finished.at(1).at(1).value<OndaroControlResult>(), ControlResult_Failed);
        QCOMPARE(int(c.lastJobEnd()), int(JobEnd_NoAnswer));
    }

    // A location whose certificate does not pass the check (not issued for the expected name,
    // or from a root this client does not trust) answered: the job's end says so, not that
    // nobody answered. The next job with a certificate that passes reads its own end.
    void jobEndPeerRefused_data()
    {
        QTest::addColumn<QString>("why");
        QTest::newRow("another name") << "name";
        QTest::newRow("another root") << "root";
    }
    void jobEndPeerRefused()
    {
        QFETCH(QString, why);
        StandIn server;
        QVERIFY(startStandIn(server));
        FakeLocation fake;
        server.onRequest = [&](QSslSocket *s, const Request &r) { fake.answer(s, r); };
        QOndaroClient c(QStringLiteral("127.0.0.1"), 1);
        trustTestRoot(c, server.serverPort());
        if (why == "name") {
            // The location's certificate is for "Ondaro Client", so expecting another name refuses
            // it.
            QCOMPARE(c.setRecordDeviceCommonName(QStringLiteral("Another Location")), 0);
        } else {
            // A root of its own, unrelated to the one that signed the location's certificate.
            const QString dir = TestEnv::root() + "/another-root";
            QDir().mkpath(dir);
            QProcess openssl;
            openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/ca.key", "-out",
                                      dir + "/ca.crt", "-days", "30", "-subj", "/O=Elsewhere/CN=Another Root"});
            QVERIFY(openssl.waitForFinished(60000) && openssl.exitCode() == 0);
            // Trusting only this root makes the location's certificate untrusted.
            QCOMPARE(c.setRootCertificate(dir + "/ca.crt"), 0);
        }
        QSignalSpy finished(&c, &QOndaroClient::signalFinished);
        QVERIFY(c.jobStop());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        QCOMPARE(finished.at(0).at(1).value<OndaroControlResult>(), ControlResult_Failed);
        QCOMPARE(int(c.lastJobEnd()), int(JobEnd_PeerRefused));
        QVERIFY(c.lastRequestPeerRefused());
        QCOMPARE(server.ids(), QList<int>()); // nothing was sent to it

        // Restores the test root and name, so the same client passes the check again and its next
        // job reads as answered.
        trustTestRoot(c, server.serverPort());
        QVERIFY(c.jobStatus());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 60000);
        QCOMPARE(finished.at(1).at(1).value<OndaroControlResult>(), ControlResult_Ok);
        QCOMPARE(int(c.lastJobEnd()), int(JobEnd_Answered));
        QVERIFY(!c.lastRequestPeerRefused());
    }

    void refusedUploadEndsTheJobOnce()
    {
        // The upload of the export is refused while it is built (no local file), over the kept
        // connection: the job ends once, with the upload step's text, and is not announced later.
        const QString dir = TestEnv::root() + "/export-missing";
        QDir().mkpath(dir);
        StandIn server;
        QVERIFY(startStandIn(server));
        FakeLocation fake;
        // The location is stopped by default, so export sends only the status before trying to
        // upload.
        server.onRequest = [&](QSslSocket *s, const Request &r) { fake.answer(s, r); };
        QOndaroClient c(QStringLiteral("127.0.0.1"), 1);
        trustTestRoot(c, server.serverPort());
        QSignalSpy finished(&c, &QOndaroClient::signalFinished);
        QSignalSpy progress(&c, &QOndaroClient::signalProgress);
        QVERIFY(c.jobExportRecordCfg(dir));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QTest::qWait(200);
        QCOMPARE(finished.size(), 1);
        // The upload is refused because no record.velcfg exists in the folder. The job ends with
        // the upload step's text.
        QCOMPARE(finished.at(0).at(2).toString(), QStringLiteral("Can not send new record configuration: <Internal error>Could not open file"));
        QCOMPARE(server.ids(), QList<int>{17});
        for (const QList<QVariant> &p : progress)
            QVERIFY(p.at(3).toString() != QLatin1String("Send record configuration"));
    }

    void startersThatCannotBegin()
    {
        QOndaroClient c(QStringLiteral("127.0.0.1"), 5); // no root certificate beside the program
        QSignalSpy finished(&c, &QOndaroClient::signalFinished);
        // The folder and file checks are made before any request. No finished report follows them.
        QVERIFY(!c.jobForceDeviceInfo(QString()));
        QCOMPARE(c.lastMessage(), QStringLiteral("No destination path!"));
        QVERIFY(!c.jobGetFile(QString(), "x", 6));
        QCOMPARE(c.lastMessage(), QStringLiteral("No destination path!"));
        QVERIFY(!c.jobExportRecordCfg(QString()));
        QCOMPARE(c.lastMessage(), QStringLiteral("No source path!"));
        QVERIFY(!c.jobSendFile(TestEnv::root(), "none.ini", 6));
        QCOMPARE(c.lastMessage(), QStringLiteral("Source file does not exits!"));
        QVERIFY(finished.isEmpty());
        // The first request is refused at once: the job ends with its first step's text.
        QVERIFY(!c.jobStatus());
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(2).toString(), QStringLiteral("Can not get status: <Internal error>Root certificate not set or invalid"));
        QCOMPARE(int(c.job()), 0);
    }

    void runStatusFromTheStatusWord_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("runStatus");
        QTest::addColumn<QString>("text");
        // The run status comes from the word in angle brackets at the start: Running gives 2,
        // Stopped gives 3 and Failed gives 1.
        QTest::newRow("running") << "<Running>Jobs: Run: 1" << 2 << "<Running>Jobs: Run: 1";
        QTest::newRow("stopped") << "<Stopped>Recording stopped" << 3 << "<Stopped>Recording stopped";
        QTest::newRow("failed") << "<Failed>odd" << 1 << "<Failed>odd";
        // The words in the text after the bracket do not matter, only the bracketed word.
        QTest::newRow("stopped, text says running") << "<Stopped>Running job ended" << 3 << "<Stopped>Running job ended";
        QTest::newRow("running, text says stopped") << "<Running>Stopped 2 jobs, Failed: Scan" << 2
                                                    << "<Running>Stopped 2 jobs, Failed: Scan";
        // Without a known bracketed word, the status is 1 and the text is replaced by "Unknown
        // status!".
        QTest::newRow("no status word") << "Running" << 1 << "Unknown status!";
        QTest::newRow("other word") << "<Reboot>Running" << 1 << "Unknown status!";
        QTest::newRow("empty") << "" << 1 << "Unknown status!";
    }
    void runStatusFromTheStatusWord()
    {
        QFETCH(QString, message);
        QFETCH(int, runStatus);
        QFETCH(QString, text);
        QOndaroClient c(QStringLiteral("127.0.0.1"), 1);
        QCOMPARE(c.Raw_parseRunStatus(message), text);
        QCOMPARE(int(c.runStatus()), runStatus);
        // The saved status holds the same text as the return value.
        QCOMPARE(c.savedStatus(), text);
    }
};

QTEST_MAIN(TstControlClient)
#include "tst_controlclient.moc"
