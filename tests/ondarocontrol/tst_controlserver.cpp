// The control program as the desk sees it: TLS, users, framing, file transfer, status.
#include <QtTest>
#include "helper_controlserver.h"
#include "common_files/ondarocontrolusermanagement.h"
#include "testenv.h"

#include <QTcpServer>

using namespace CtrlTest;

// Cases run in declaration order against one shared Server. State left by one case is what the
// next one sees: stored files, the fake mode and a running recorder. For that reason the cases
// that switch the fake mode set it back to "normal" at their end.
class TstControlServer : public QObject
{
    Q_OBJECT
    Server *m_server = nullptr;
    // Handle for the refusal rows. Each row pre-increments it, so the rows use 101, 102 and so on,
    // and every reply can be matched to its own request.
    quint32 m_hdl = 100;
    // The openssl reference server. It stays null until the first TLS row starts it, and
    // cleanupTestCase kills and deletes it.
    QProcess *m_reference = nullptr;
    int m_referencePort = 0;

    // "openssl s_server" with everything allowed, on a free port of 127.0.0.1.
    bool startReferenceServer()
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return false;
        m_referencePort = probe.serverPort();
        // The probe is closed so that s_server can bind the same port.
        probe.close();
        m_reference = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The same permissive configuration the control server gets in initTestCase. Both servers
        // then differ only by the control server's own TLS settings.
        env.insert("OPENSSL_CONF", permissiveOpensslConf());
        m_reference->setProcessEnvironment(env);
        m_reference->setProcessChannelMode(QProcess::MergedChannels);
        // The -psk key is what lets the PSK row complete against this server. The certificate and
        // key are the ones makeCertificates produced in certDir().
        m_reference->start("openssl", {"s_server", "-accept", QStringLiteral("127.0.0.1:%1").arg(m_referencePort),
                                       "-cert", certDir() + "/server.crt", "-key", certDir() + "/server.key",
                                       "-psk", "1a2b3c4d", "-rev"});
        if (!m_reference->waitForStarted(30000))
            return false;
        QElapsedTimer t;
        t.start();
        QByteArray out;
        // s_server prints "ACCEPT" once it is listening. Output is gathered in 200 ms steps until
        // that word appears, 30 s pass or the process ends, so a failed start returns false
        // instead of hanging.
        while (!out.contains("ACCEPT") && t.elapsed() < 30000 && m_reference->state() == QProcess::Running) {
            m_reference->waitForReadyRead(200);
            out += m_reference->readAll();
        }
        return out.contains("ACCEPT");
    }

    // Every call opens its own connection through roundTrip and returns its result.
    bool ask(const QByteArray &req, OndaroSendReceive &reply, QByteArray &payload)
    {
        return roundTrip(m_server->port, req, reply, payload);
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(makeCertificates(&error), qPrintable(error));
        m_server = new Server("main");
        m_server->setFakeMode("normal");
        // OpenSSL itself would allow every version and suite: only the server's settings refuse.
        m_server->env.insert("OPENSSL_CONF", permissiveOpensslConf());
        QVERIFY2(m_server->start(&error), qPrintable(error));
        // The first start of a fresh installation runs a device search (generate).
        QTRY_VERIFY_WITH_TIMEOUT(!m_server->starts().isEmpty(), 60000);
        // The first start the server records must be the generate run of a fresh installation.
        QVERIFY(m_server->starts().first().startsWith("generate"));
        // ... and it has ended before the cases begin.
        OndaroSendReceive r;
        QByteArray payload;
        // QTRY re-evaluates the whole expression, each try a new round trip with handle 1. Run
        // state 0 together with an existing generate.velcfg means the start-up run is over.
        QTRY_VERIFY_WITH_TIMEOUT(ask(request("root", "rootpw", 17, 1), r, payload) && r.ucRunState == 0
                                         && QFile::exists(m_server->cfg + "/generate.velcfg"),
                                 60000);
    }
    void cleanupTestCase()
    {
        // Non-null only if a TLS row started the reference server.
        if (m_reference) {
            m_reference->kill();
            m_reference->waitForFinished(10000);
            delete m_reference;
        }
        if (m_server)
            QVERIFY(m_server->stop());
        delete m_server;
    }

    void statusReply()
    {
        OndaroSendReceive r;
        QByteArray payload;
        // Retried so that a run still ending from start-up, which could show a non-zero run state,
        // does not fail the case.
        QTRY_VERIFY_WITH_TIMEOUT(ask(request("op", "oppw", 17, 7), r, payload) && r.ucRunState == 0, 60000);
        // Status request 17 is answered with id 18, carrying handle 7 back unchanged.
        QCOMPARE(r.usMsgId, quint16(18));
        QCOMPARE(r.ulMsgHdl, 7u);
        QCOMPARE(r.ucResult, quint8(0));
        QCOMPARE(OndaroCtrl_TextField(r.szFileName, 48), QByteArray("velrecordstatus.ini"));
        QCOMPARE(r.ulDataLength, quint32(payload.size()));
        // The reply's user-name field comes back empty.
        QCOMPARE(OndaroCtrl_TextField(r.szUserName, 32), QByteArray());
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(r.abPasswordHash), 32), QByteArray(32, '\0'));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("result");
        // The last column is the result code refusals expects. A wrong password and an unknown
        // user both give 107, so the reply does not tell the two apart.
        QTest::newRow("wrong password") << "root" << "bad" << 17 << 107;
        QTest::newRow("unknown user") << "ghost" << "x" << 17 << 107;
        QTest::newRow("permission missing") << "op" << "oppw" << 3 << 107;
        QTest::newRow("permission false") << "op" << "oppw" << 5 << 107;
        QTest::newRow("no salt") << "nosalt" << "x" << 17 << 108;
        QTest::newRow("unknown request") << "root" << "rootpw" << 99 << 110;
    }
    void refusals()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, id);
        QFETCH(int, result);
        OndaroSendReceive r;
        QByteArray payload;
        // Every row gets a fresh handle, checked below against the reply.
        QVERIFY(ask(request(user, password, quint16(id), ++m_hdl), r, payload));
        // Every refusal comes back as id 21 with an empty payload, whatever the request id was.
        QCOMPARE(r.usMsgId, quint16(21));
        QCOMPARE(int(r.ucResult), result);
        QCOMPARE(r.ulMsgHdl, m_hdl);
        QVERIFY(payload.isEmpty());
    }

    void restartIsNotHandled()
    {
        OndaroSendReceive r;
        QByteArray payload;
        // Request 19 is answered with id 20 and result 104. Other cases use this same request as a
        // cheap check that a connection is served.
        QVERIFY(ask(request("op", "oppw", 19, 5), r, payload));
        QCOMPARE(r.usMsgId, quint16(20));
        QCOMPARE(int(r.ucResult), 104);
    }

    void badPrefixClosesOnlyThatConnection_data()
    {
        QTest::addColumn<quint32>("length");
        QTest::addColumn<quint32>("magic");
        // The valid request is 136 bytes long with magic 123. The three rows change one field
        // each: the magic alone, a length one byte short, and a length one over 10485760 (10 *
        // 1024 * 1024).
        QTest::newRow("magic 122") << 136u << 122u;
        QTest::newRow("length 135") << 135u << 123u;
        QTest::newRow("length over 10 MiB") << 10485761u << 123u;
    }
    void badPrefixClosesOnlyThatConnection()
    {
        QFETCH(quint32, length);
        QFETCH(quint32, magic);
        // The other client is connected before the bad one, so it is already open when the bad
        // connection gets closed.
        Client other;
        QVERIFY(other.connectTo(m_server->port));
        Client bad;
        QVERIFY(bad.connectTo(m_server->port));
        QByteArray req = request("root", "rootpw", 17, 1);
        // The first eight bytes are overwritten little-endian: the length at offset 0 and the
        // magic at offset 4.
        qToLittleEndian(length, req.data());
        qToLittleEndian(magic, req.data() + 4);
        // A valid second request follows in the same write. It gets no reply either, because the
        // connection ends at the bad prefix.
        QVERIFY(bad.send(req + request("root", "rootpw", 17, 2)));
        QVERIFY(bad.closedWithoutReply());
        // The other connection goes on being served.
        OndaroSendReceive r;
        QByteArray payload;
        QVERIFY(other.send(request("root", "rootpw", 17, 3)));
        QVERIFY(other.readReply(r, payload));
        QCOMPARE(r.ulMsgHdl, 3u);
    }

    void refusedBodyIsDroppedNotWaitedFor()
    {
        // A wrong password on a message that declares 10 MiB: refused as soon as its header is
        // there; the body is dropped as it comes and the connection stays in step.
        QFile stored(m_server->cfg + "/record.velcfg");
        QVERIFY(stored.open(QIODevice::WriteOnly | QIODevice::Truncate));
        stored.write("kept\n");
        stored.close();
        // The header declares exactly the maximum message length: the body is the maximum minus
        // the header.
        const quint32 body = OndaroCtrl_MaxMessageLength - OndaroCtrl_HeaderSize;
        OndaroSendReceive h;
        // A normal upload header is decoded, its two lengths are patched, and it is encoded again,
        // so every other field stays valid.
        QVERIFY(OndaroCtrl_DecodeHeader(request("root", "bad", 7, 61, 4, "record.velcfg"), h));
        h.ulMsgLength = OndaroCtrl_MaxMessageLength;
        h.ulDataLength = body;
        const QByteArray header = OndaroCtrl_EncodeHeader(h);
        Client c;
        QVERIFY(c.connectTo(m_server->port));
        QVERIFY(c.send(header));
        OndaroSendReceive r;
        QByteArray payload;
        // The reply is read before a single body byte is sent: the refusal comes from the header
        // alone.
        QVERIFY(c.readReply(r, payload));
        QCOMPARE(r.usMsgId, quint16(21));
        QCOMPARE(int(r.ucResult), 107);
        QCOMPARE(r.ulMsgHdl, 61u);
        const QByteArray chunk(1 << 20, 'x');
        quint32 left = body;
        // Whole 1 MiB chunks are sent while more than one chunk is left. The remainder, at most
        // one chunk, goes out below together with the next request.
        while (left > quint32(chunk.size())) {
            QVERIFY(c.send(chunk));
            left -= quint32(chunk.size());
        }
        // The end of the dropped body and the next request in one write.
        QVERIFY(c.send(chunk.left(int(left)) + request("op", "oppw", 19, 62)));
        // Handle 62 answered with id 20 shows the server skipped exactly the declared body and
        // found the next header at the right byte.
        QVERIFY(c.readReply(r, payload));
        QCOMPARE(r.ulMsgHdl, 62u);
        QCOMPARE(r.usMsgId, quint16(20));
        // The stored file still holds "kept\n", so the dropped body never reached it.
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), QByteArray("kept\n"));
    }

    void twoMessagesInOneSegmentAndOneSplit()
    {
        Client c;
        QVERIFY(c.connectTo(m_server->port));
        // Two requests in one write must give two replies, in request order, each with its own
        // reply id.
        QVERIFY(c.send(request("op", "oppw", 19, 41) + request("op", "oppw", 17, 42)));
        OndaroSendReceive r;
        QByteArray payload;
        QVERIFY(c.readReply(r, payload));
        QCOMPARE(r.ulMsgHdl, 41u);
        QCOMPARE(r.usMsgId, quint16(20));
        QVERIFY(c.readReply(r, payload));
        QCOMPARE(r.ulMsgHdl, 42u);
        QCOMPARE(r.usMsgId, quint16(18));

        // The request goes out in 20-byte pieces, the last one shorter.
        const QByteArray split = request("op", "oppw", 19, 43);
        for (int i = 0; i < split.size(); i += 20) {
            QVERIFY(c.send(split.mid(i, 20)));
            c.socket.flush();
            // Checked right after each piece: nothing has come back yet, since the server answers
            // only a complete message.
            QVERIFY(c.buffer.isEmpty() && c.socket.bytesAvailable() == 0);
        }
        QVERIFY(c.readReply(r, payload));
        QCOMPARE(r.ulMsgHdl, 43u);
    }

    // Each row's client offers only the given versions or suites. A reference server under the
    // same permissive OpenSSL configuration accepts every row, so a refusal can come only from
    // the control server's own settings.
    void tlsVersionsAndSuites_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("accepted");
        // Security level 0 lets the openssl client offer the old protocol versions and their
        // suites at all.
        const QString weak = "DEFAULT@SECLEVEL=0";
        QTest::newRow("TLS 1.0") << QStringList{"-tls1", "-cipher", weak} << false;
        QTest::newRow("TLS 1.1") << QStringList{"-tls1_1", "-cipher", weak} << false;
        QTest::newRow("TLS 1.2 static RSA AES128-SHA") << QStringList{"-tls1_2", "-cipher", "AES128-SHA"} << false;
        QTest::newRow("TLS 1.2 static RSA AES256-GCM") << QStringList{"-tls1_2", "-cipher", "AES256-GCM-SHA384"} << false;
        QTest::newRow("TLS 1.2 ECDHE CBC SHA-1") << QStringList{"-tls1_2", "-cipher", "ECDHE-RSA-AES128-SHA"} << false;
        QTest::newRow("TLS 1.2 ECDHE CBC SHA-384") << QStringList{"-tls1_2", "-cipher", "ECDHE-RSA-AES256-SHA384"} << false;
        QTest::newRow("TLS 1.2 DHE GCM") << QStringList{"-tls1_2", "-cipher", "DHE-RSA-AES128-GCM-SHA256"} << false;
        QTest::newRow("TLS 1.2 PSK") << QStringList{"-tls1_2", "-psk", "1a2b3c4d", "-cipher", "PSK-AES128-GCM-SHA256"} << false;
        QTest::newRow("TLS 1.2 ECDHE AES128-GCM") << QStringList{"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"} << true;
        QTest::newRow("TLS 1.2 ECDHE AES256-GCM") << QStringList{"-tls1_2", "-cipher", "ECDHE-RSA-AES256-GCM-SHA384"} << true;
        QTest::newRow("TLS 1.2 ECDHE ChaCha20") << QStringList{"-tls1_2", "-cipher", "ECDHE-RSA-CHACHA20-POLY1305"} << true;
        QTest::newRow("TLS 1.3 AES128-GCM") << QStringList{"-tls1_3", "-ciphersuites", "TLS_AES_128_GCM_SHA256"} << true;
        QTest::newRow("TLS 1.3 ChaCha20") << QStringList{"-tls1_3", "-ciphersuites", "TLS_CHACHA20_POLY1305_SHA256"} << true;
    }
    void tlsVersionsAndSuites()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, accepted);
        // The reference server is started once, by the first row, and reused by the rows after it.
        if (!m_reference)
            QVERIFY(startReferenceServer());
        QString output;
        // The reference server must accept every row; otherwise a refusal by the control server
        // would prove nothing.
        QVERIFY2(opensslHandshake(m_referencePort, options, &output), qPrintable("reference: " + output));
        QCOMPARE(opensslHandshake(m_server->port, options, &output), accepted);
        // For accepted rows, the program's own Client must still complete a request on a new
        // connection.
        if (accepted) { // and the desk's own client still gets through
            Client c;
            OndaroSendReceive r;
            QByteArray payload;
            QVERIFY(c.connectTo(m_server->port) && c.send(request("op", "oppw", 19, 1)) && c.readReply(r, payload));
        }
    }

    void serverCertificateChainsToTheTestRoot()
    {
        Client c;
        QVERIFY(c.connectTo(m_server->port));
        // The certificate the server presents carries the common name "Ondaro Client".
        QCOMPARE(c.socket.peerCertificate().subjectInfo(QSslCertificate::CommonName), QStringList{"Ondaro Client"});
        // A client holding another root refuses the server.
        QSslSocket s;
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        // Only server.crt is trusted as a CA, not the root the server's certificate chains to, so
        // verification and the handshake fail.
        conf.setCaCertificates(QSslCertificate::fromPath(certDir() + "/server.crt"));
        s.setSslConfiguration(conf);
        s.connectToHostEncrypted("127.0.0.1", quint16(m_server->port), QStringLiteral("Ondaro Client"));
        QVERIFY(!s.waitForEncrypted(20000));
    }

    void uploadAndFetchBack()
    {
        QByteArray content;
        // The 70000 bytes come from i*7 truncated to char, so the content is not uniform and is
        // longer than 65536 bytes.
        for (int i = 0; i < 70000; ++i)
            content.append(char(i * 7));
        OndaroSendReceive r;
        QByteArray payload;
        // The client's name holds folders: only the type decides where the file goes.
        QVERIFY(ask(request("op", "oppw", 7, 11, 4, "../../escape.velcfg", content), r, payload));
        QCOMPARE(r.usMsgId, quint16(8));
        QCOMPARE(int(r.ucResult), 0);
        QVERIFY(!QFile::exists(m_server->root + "/escape.velcfg"));
        QVERIFY(!QFile::exists(m_server->tmp + "/../escape.velcfg"));
        QFile stored(m_server->cfg + "/record.velcfg");
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), content);

        // A fetch, request 9, is answered with id 16, and its payload is the whole stored file.
        QVERIFY(ask(request("op", "oppw", 9, 12, 4, "record.velcfg"), r, payload));
        QCOMPARE(r.usMsgId, quint16(16));
        QCOMPARE(int(r.ucResult), 0);
        QCOMPARE(payload, content);
        QCOMPARE(r.ulDataLength, quint32(content.size()));
        QCOMPARE(OndaroCtrl_TextField(r.szFileName, 48), QByteArray("record.velcfg"));
    }

    void userFileUploadStaysOwnerOnly()
    {
        OndaroSendReceive r;
        QByteArray payload;
        // The standard users are kept in the uploaded file, so later cases can still log in as
        // root and op; one more section is appended to them.
        const QByteArray users = standardUsers() + "[extra]\nPassword=00\nSalt=00\n";
        QVERIFY(ask(request("root", "rootpw", 7, 13, 1, "usermanagement.ini", users), r, payload));
        QCOMPARE(int(r.ucResult), 0);
        // The checks below require the owner to be able to read the file, and group and others to
        // get neither read nor write.
        const QFile::Permissions p = QFile::permissions(m_server->cfg + "/usermanagement.ini");
        QVERIFY(p & QFile::ReadOwner);
        QVERIFY(!(p & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)));
    }

    void fileTypeRefusals_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("replyId");
        QTest::addColumn<int>("result");
        QTest::newRow("upload type 0") << "root" << "rootpw" << 7 << 0 << 8 << 118;
        QTest::newRow("upload type 7") << "root" << "rootpw" << 7 << 7 << 8 << 118;
        QTest::newRow("fetch key as root") << "root" << "rootpw" << 9 << 3 << 16 << 118;
        QTest::newRow("fetch type 9") << "root" << "rootpw" << 9 << 9 << 16 << 118;
        QTest::newRow("fetch missing generate file") << "root" << "rootpw" << 9 << 5 << 16 << 117;
        QTest::newRow("op may not write users") << "op" << "oppw" << 7 << 1 << 21 << 107;
        QTest::newRow("op may not read location") << "op" << "oppw" << 9 << 6 << 21 << 107;
    }
    void fileTypeRefusals()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, id);
        QFETCH(int, type);
        QFETCH(int, replyId);
        QFETCH(int, result);
        // Only the missing-generate-file row deletes generate.velcfg first. generateThenFetch
        // later writes it again.
        if (id == 9 && type == 5)
            QVERIFY(QFile::remove(m_server->cfg + "/generate.velcfg"));
        OndaroSendReceive r;
        QByteArray payload;
        // All rows use handle 14 and the name "x". Only uploads (id 7) carry a body.
        QVERIFY(ask(request(user, password, quint16(id), 14, quint8(type), "x", id == 7 ? QByteArray("data") : QByteArray()),
                    r, payload));
        QCOMPARE(int(r.usMsgId), replyId);
        QCOMPARE(int(r.ucResult), result);
        QVERIFY(payload.isEmpty());
    }

    void fetchOfMissingLocationGivesTheDefault()
    {
        // The file is removed, so the reply can only come from the server's default content.
        QFile::remove(m_server->cfg + "/ondarolocation.ini");
        OndaroSendReceive r;
        QByteArray payload;
        QVERIFY(ask(request("root", "rootpw", 9, 15, 6, "ondarolocation.ini"), r, payload));
        QCOMPARE(int(r.ucResult), 0);
        QVERIFY(payload.contains("LocationName=Edit location"));
        QVERIFY(payload.contains("MaxAge=14"));
        QCOMPARE(OndaroCtrl_TextField(r.szFileName, 48), QByteArray("ondarolocation.ini"));
    }

    void fetchRefusesFilesOfTenMebibytes()
    {
        QFile big(m_server->cfg + "/record.velcfg");
        QVERIFY(big.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file is exactly 10485760 bytes (10 MiB). That is refused with 117, the same code
        // fileTypeRefusals expects for a missing file.
        QVERIFY(big.resize(10485760));
        big.close();
        OndaroSendReceive r;
        QByteArray payload;
        QVERIFY(ask(request("root", "rootpw", 9, 16, 4, "record.velcfg"), r, payload));
        QCOMPARE(int(r.ucResult), 117);
        QVERIFY(payload.isEmpty());
    }

    void generateThenFetch()
    {
        OndaroSendReceive r;
        QByteArray payload;
        // The file is removed first, so the content fetched below must come from this generate
        // run.
        QFile::remove(m_server->cfg + "/generate.velcfg");
        QVERIFY(ask(request("root", "rootpw", 5, 21), r, payload));
        QCOMPARE(r.usMsgId, quint16(6));
        QCOMPARE(int(r.ucResult), 0);
        QCOMPARE(r.ulMsgHdl, 21u);
        QVERIFY(ask(request("root", "rootpw", 9, 22, 5, "generate.velcfg"), r, payload));
        QCOMPARE(int(r.ucResult), 0);
        QCOMPARE(payload, QByteArray("GENERATED-DEVICE-CONFIG\n"));
    }

    void failingGenerateGives111()
    {
        // The failing mode holds for this one request and is set back at the end of the case.
        m_server->setFakeMode("generate_fail");
        OndaroSendReceive r;
        QByteArray payload;
        QVERIFY(ask(request("root", "rootpw", 5, 23), r, payload));
        QCOMPARE(r.usMsgId, quint16(6));
        QCOMPARE(int(r.ucResult), 111);
        m_server->setFakeMode("normal");
    }

    void busyWhileGenerateRuns()
    {
        m_server->setFakeMode("slow_generate");
        Client a;
        QVERIFY(a.connectTo(m_server->port));
        // Starts are counted first, so the wait below sees this request's generate start rather
        // than an earlier one.
        const int before = m_server->starts().size();
        QVERIFY(a.send(request("root", "rootpw", 5, 31)));
        QTRY_VERIFY_WITH_TIMEOUT(m_server->starts().size() > before, 30000);
        // The program blocks for at most 1000 ms after a start; then B is answered.
        OndaroSendReceive r;
        QByteArray payload;
        // While the generate run is going, a start (1) and a fetch (9) get 106. The status request
        // (17) is still answered with 0, and request 19 keeps its usual 104.
        QVERIFY(ask(request("root", "rootpw", 1, 32), r, payload));
        QCOMPARE(r.usMsgId, quint16(2));
        QCOMPARE(int(r.ucResult), 106);
        QVERIFY(ask(request("root", "rootpw", 9, 33, 4), r, payload));
        QCOMPARE(int(r.ucResult), 106);
        QVERIFY(ask(request("root", "rootpw", 17, 34), r, payload));
        QCOMPARE(r.usMsgId, quint16(18));
        QCOMPARE(int(r.ucResult), 0);
        QVERIFY(ask(request("root", "rootpw", 19, 35), r, payload));
        QCOMPARE(int(r.ucResult), 104);
        // A's reply was deferred until the slow run ended, so it is awaited for up to 60 s.
        QVERIFY(a.readReply(r, payload, 60000));
        QCOMPARE(r.ulMsgHdl, 31u);
        QCOMPARE(int(r.ucResult), 0);
        m_server->setFakeMode("normal");
    }

    void startStatusStop()
    {
        OndaroSendReceive r;
        QByteArray payload;
        QVERIFY(ask(request("op", "oppw", 1, 51), r, payload));
        QCOMPARE(r.usMsgId, quint16(2));
        QCOMPARE(int(r.ucResult), 0);
        // The latest start must be the recorder's.
        QTRY_VERIFY_WITH_TIMEOUT(m_server->starts().last().startsWith("record"), 30000);
        // The status comes from the recorder's acknowledged refresh.
        QTRY_VERIFY_WITH_TIMEOUT(ask(request("op", "oppw", 17, 52), r, payload) && payload.startsWith("Recording, status"),
                                 30000);
        // While recording, the run state is 1.
        QCOMPARE(int(r.ucRunState), 1);
        QCOMPARE(int(r.ucResult), 0);
        // Clear error needs only a valid user; the running recorder is signalled.
        QVERIFY(ask(request("op", "oppw", 22, 56), r, payload));
        QCOMPARE(r.usMsgId, quint16(23));
        QCOMPARE(int(r.ucResult), 0);
        QTRY_VERIFY_WITH_TIMEOUT(ask(request("op", "oppw", 17, 57), r, payload) && payload.startsWith("Recording, status"),
                                 30000);

        QVERIFY(ask(request("root", "rootpw", 3, 53), r, payload));
        QCOMPARE(r.usMsgId, quint16(4));
        QCOMPARE(int(r.ucResult), 0);
        // The clean_end file in the bin folder is checked after the stop request.
        QVERIFY(QFile::exists(m_server->bin + "/clean_end"));
        QVERIFY(ask(request("op", "oppw", 17, 54), r, payload));
        // After the stop, the run state is back to 0 and the status text reads "Recording
        // stopped".
        QCOMPARE(int(r.ucRunState), 0);
        QCOMPARE(payload, QByteArray("Recording stopped"));
        // Stop with no recorder: answered at once with 0.
        QVERIFY(ask(request("root", "rootpw", 3, 55), r, payload));
        QCOMPARE(int(r.ucResult), 0);
    }
};

// A console application without widgets runs the cases, in declaration order.
QTEST_GUILESS_MAIN(TstControlServer)
#include "tst_controlserver.moc"
