#include "helper_controlserver.h"
#include "common_files/ondarocontrolusermanagement.h"
#include "testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QSettings>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QThread>
#include <cstring>

namespace CtrlTest {

namespace {
// Output is merged so that the error text carries both streams. A process that never started also
// fails here, because `waitForFinished` returns false for it.
bool runOpenssl(const QStringList &args, const QString &dir, QString *error)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("openssl %1: %2").arg(args.join(' '), QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

// Listening on port 0 lets the system pick an unused port. The probe closes it when it goes out of
// scope, so the server can bind it.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The verifier is computed from the client-side password hash and a fixed salt, and stored as hex.
// `extra` is appended unchanged, so each of its lines must end in a newline.
QByteArray userSection(const QString &user, const QString &password, const QByteArray &extra)
{
    const QString salt = QStringLiteral("a1b2c3d4e5f60718293a4b5c6d7e8f90");
    const QByteArray v = OndaroControlUserManagement::computeVerifier(OndaroCtrl_ClientPasswordHash(password), salt);
    return "[" + user.toUtf8() + "]\nPassword=" + v.toHex() + "\nSalt=" + salt.toLatin1() + "\n" + extra;
}
}

QString certDir() { return TestEnv::root() + QStringLiteral("/certs"); }
QString caFile() { return certDir() + QStringLiteral("/ca.crt"); }

// Only the existence of `server.crt` counts as done. A run that stopped after making the root
// certificate repeats all three steps. The steps are: a self-signed root, a server key with a
// request, and the request signed by the root. `&&` stops at the first failing step, whose message
// is left in `error`.
bool makeCertificates(QString *error)
{
    const QString dir = certDir();
    if (QFile::exists(dir + QStringLiteral("/server.crt")))
        return true;
    QDir().mkpath(dir);
    // The server's common name "Ondaro Client" is the name `Client::connectTo` later requires from
    // the peer.
    return runOpenssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.crt", "-days",
                       "365", "-subj", "/CN=Ondaro RootCertificate"},
                      dir, error)
        && runOpenssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj",
                       "/CN=Ondaro Client"},
                      dir, error)
        && runOpenssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                       "-out", "server.crt", "-days", "365"},
                      dir, error);
}

// The file is written only when absent and then reused by later calls.
QString permissiveOpensslConf()
{
    const QString path = certDir() + QStringLiteral("/permissive-openssl.cnf");
    if (!QFile::exists(path)) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write("openssl_conf = default_conf\n"
                    "[default_conf]\nssl_conf = ssl_sect\n"
                    "[ssl_sect]\nsystem_default = system_default_sect\n"
                    "[system_default_sect]\nMinProtocol = TLSv1\nCipherString = ALL:@SECLEVEL=0\n");
    }
    return path;
}

// `OPENSSL_CONF` points the client at the permissive configuration, so old protocols and ciphers
// can be offered. `options` are appended after the fixed arguments.
bool opensslHandshake(int port, const QStringList &options, QString *output)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OPENSSL_CONF"), permissiveOpensslConf());
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), QStringList{"s_client", "-connect", QStringLiteral("127.0.0.1:%1").arg(port),
                                                   "-CAfile", caFile(), "-brief"} + options);
    if (!p.waitForStarted(30000))
        return false;
    p.closeWriteChannel(); // end of input: the client ends after the handshake
    // On time-out the client is killed and reaped, so no process outlives the `QProcess` object.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(10000);
        return false;
    }
    const QString text = QString::fromLocal8Bit(p.readAll());
    if (output)
        *output = text;
    // Success is read from the text that `-brief` prints, not from the exit code.
    return text.contains(QLatin1String("CONNECTION ESTABLISHED"));
}

// The "nosalt" section has no `Salt` key, and its `Password` is a short hex value rather than a
// computed verifier.
QByteArray standardUsers()
{
    return userSection("root", "rootpw", "")
        + userSection("op", "oppw", "Start=true\nRestart=true\nFile_Write\\RecordConfig=true\nFile_Read\\RecordConfig=true\n")
        + "[nosalt]\nPassword=00ff\n";
}

// `ulMsgLength` counts header plus payload, while `ulDataLength` counts the payload alone. For a
// 10-byte payload they are `OndaroCtrl_HeaderSize`+10 and 10.
QByteArray request(const QString &user, const QString &password, quint16 id, quint32 hdl, quint8 fileType,
                   const QByteArray &fileName, const QByteArray &payload)
{
    OndaroSendReceive h = OndaroCtrl_EmptyHeader();
    h.ulMsgLength = OndaroCtrl_HeaderSize + quint32(payload.size());
    h.ulHeaderMagic = OndaroCtrl_HeaderMagic;
    OndaroCtrl_SetTextField(h.szUserName, OndaroCtrl_UserNameSize, user.toUtf8(), 31);
    const QByteArray hash = OndaroCtrl_ClientPasswordHash(password);
    // Exactly 32 bytes are copied, so the hash must be at least that long.
    std::memcpy(h.abPasswordHash, hash.constData(), 32);
    h.usMsgId = id;
    h.ulMsgHdl = hdl;
    h.ucFileType = fileType;
    h.ulDataLength = quint32(payload.size());
    OndaroCtrl_SetTextField(h.szFileName, OndaroCtrl_FileNameSize, fileName, 47);
    return OndaroCtrl_EncodeHeader(h) + payload;
}

// Only the folders are made here. `prepare` fills them later, and "work" is left to the program.
Server::Server(const QString &name)
{
    root = TestEnv::root() + QLatin1Char('/') + name;
    bin = root + QStringLiteral("/bin");
    cfg = root + QStringLiteral("/cfg");
    tmp = root + QStringLiteral("/tmp");
    home = root + QStringLiteral("/home");
    for (const QString &d : {bin, cfg, tmp, home, cfg + QStringLiteral("/cert"), root + QStringLiteral("/config"),
                             root + QStringLiteral("/runtime"), root + QStringLiteral("/data")})
        QDir().mkpath(d);
    // The runtime folder gets owner-only rights (0700), which the XDG base directory rules expect
    // for `XDG_RUNTIME_DIR`.
    QFile::setPermissions(root + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    userFile = standardUsers();
}

// The program first gets 30 s to end on SIGTERM and is killed only if it is still running.
Server::~Server()
{
    if (proc.state() != QProcess::NotRunning) {
        stop(30000);
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished(10000);
        }
    }
}

void Server::setFakeMode(const QString &mode)
{
    QFile f(bin + QStringLiteral("/fake_mode"));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(mode.toUtf8());
}

// Each entry is one recorder start, such as "record normal" or "generate crash".
QStringList Server::starts() const
{
    QFile f(bin + QStringLiteral("/starts.log"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

bool Server::prepare(QString *error)
{
    // The recorder is taken from the build tree named by `ONDARO_BUILD_DIR`.
    const QString fake = QString::fromLocal8Bit(qgetenv("ONDARO_BUILD_DIR")) + QStringLiteral("/tests/fakebin/fake_ondarorecord");
    // Removal comes first because `QFile::copy` does not overwrite an existing file.
    QFile::remove(bin + QStringLiteral("/OndaroRecord"));
    if (!QFile::copy(fake, bin + QStringLiteral("/OndaroRecord"))) {
        *error = QStringLiteral("cannot copy %1").arg(fake);
        return false;
    }
    if (withCertificate) {
        QFile::remove(cfg + QStringLiteral("/cert/sensorModul.crt"));
        QFile::remove(cfg + QStringLiteral("/cert/sensorModul.key"));
        QFile::copy(certDir() + QStringLiteral("/server.crt"), cfg + QStringLiteral("/cert/sensorModul.crt"));
        QFile::copy(certDir() + QStringLiteral("/server.key"), cfg + QStringLiteral("/cert/sensorModul.key"));
    }
    // An empty `userFile` leaves any earlier `usermanagement.ini` in place.
    if (!userFile.isEmpty()) {
        QFile f(cfg + QStringLiteral("/usermanagement.ini"));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(userFile);
    }
    // A port is chosen once and then kept, so a restart listens on the same port.
    if (port == 0)
        port = freePort();
    {
        // The path lies under root/config, the folder `environment()` gives as `XDG_CONFIG_HOME`.
        QSettings s(root + QStringLiteral("/config/Brannoc GmbH/OndaroControl/OndaroControl.ini"), QSettings::IniFormat);
        s.setValue("velRecordBinDirectory", bin);
        s.setValue("workingDirectory", root + QStringLiteral("/work"));
        s.setValue("tempDirectory", tmp);
        s.setValue("configDirectory", cfg);
        s.setValue("serverListeningPort", port);
        s.setValue("executionWaitTime", 60000);
        s.setValue("stopWaitTime", 10000);
        // Entries in `settings` are written after the defaults, so they replace them. For example,
        // `useRealRecorder` replaces `velRecordBinDirectory`.
        for (auto it = settings.constBegin(); it != settings.constEnd(); ++it)
            s.setValue(it.key(), it.value());
        s.sync();
    }
    return true;
}

QProcessEnvironment Server::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", root + QStringLiteral("/config"));
    env.insert("XDG_DATA_HOME", root + QStringLiteral("/data"));
    env.insert("XDG_RUNTIME_DIR", root + QStringLiteral("/runtime"));
    env.insert("TMPDIR", tmp);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Entries in `env` are inserted last and override the fixed variables above.
    for (auto it = this->env.constBegin(); it != this->env.constEnd(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

bool Server::start(QString *error)
{
    if (!prepare(error))
        return false;
    const QProcessEnvironment env = environment();
    proc.setProcessEnvironment(env);
    proc.setStandardErrorFile(root + QStringLiteral("/control.err"));
    // Clearing `output` keeps text from an earlier run from satisfying `waitForOutput`.
    output.clear();
    const QString program = TestEnv::binDir() + QStringLiteral("/OndaroControl");
    if (wrapper.isEmpty())
        proc.start(program, QStringList());
    else
        proc.start(wrapper.first(), wrapper.mid(1) + QStringList{program});
    if (!proc.waitForStarted(30000)) {
        *error = QStringLiteral("OndaroControl did not start");
        return false;
    }
    // On failure the message carries both the standard output seen so far and `control.err`.
    if (!waitForOutput("Server started", 60000)) {
        QFile err(root + QStringLiteral("/control.err"));
        err.open(QIODevice::ReadOnly);
        *error = QStringLiteral("no listener: %1 %2").arg(QString::fromLocal8Bit(output), QString::fromLocal8Bit(err.readAll()));
        return false;
    }
    return true;
}

// Only `settings` is changed, so this must be called before `start` for the real recorder to be
// used.
bool Server::useRealRecorder()
{
    const QString prog = root + QStringLiteral("/recorder");
    if (!QDir().mkpath(prog) || !QFile::link(TestEnv::binDir() + "/OndaroRecord", prog + "/OndaroRecord")
        || !QFile::copy(TestEnv::binDir() + "/OndaroDriver_RtlSdr.so", prog + "/OndaroDriver_RtlSdr.so"))
        return false;
    settings.insert(QStringLiteral("velRecordBinDirectory"), prog);
    return true;
}

QByteArray Server::errorOutput() const
{
    QFile err(root + QStringLiteral("/control.err"));
    return err.open(QIODevice::ReadOnly) ? err.readAll() : QByteArray();
}

// `output` grows across calls, so text printed before this call still matches. Standard output is
// polled every 200 ms until the text appears, the time runs out or the program ends.
bool Server::waitForOutput(const QByteArray &text, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!output.contains(text)) {
        if (t.elapsed() > timeoutMs || proc.state() == QProcess::NotRunning)
            return output.contains(text);
        proc.waitForReadyRead(200);
        output += proc.readAllStandardOutput();
    }
    return true;
}

// Any standard output printed before the end is kept in `output`.
bool Server::stop(int timeoutMs)
{
    proc.terminate();
    const bool ended = proc.waitForFinished(timeoutMs);
    output += proc.readAllStandardOutput();
    return ended;
}

bool Client::connectTo(int port, QSsl::SslProtocol protocol, int timeoutMs)
{
    // Only the test root certificate is trusted.
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setCaCertificates(QSslCertificate::fromPath(caFile()));
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    conf.setProtocol(protocol);
    socket.setSslConfiguration(conf);
    socket.setPeerVerifyName(QStringLiteral("Ondaro Client"));
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(port), QStringLiteral("Ondaro Client"));
    if (!socket.waitForEncrypted(timeoutMs))
        return false;
    // Qt 5.15 does not refuse a certificate for another name here: check the peer name ourselves.
    const QSslCertificate peer = socket.peerCertificate();
    // The expected name is accepted in either the common name or a DNS alternative name.
    const QStringList names = peer.subjectInfo(QSslCertificate::CommonName)
            + peer.subjectAlternativeNames().values(QSsl::DnsEntry);
    if (!names.contains(QStringLiteral("Ondaro Client"))) {
        socket.abort();
        return false;
    }
    return true;
}

bool Client::send(const QByteArray &bytes)
{
    if (socket.write(bytes) != bytes.size())
        return false;
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(30000))
            return false;
    return true;
}

// `buffer` persists across calls, so bytes beyond one reply stay for the next. The header is
// decoded once at least `OndaroCtrl_HeaderSize` bytes are present. For example, `ulMsgLength` =
// header size + 5 yields a 5-byte payload.
bool Client::readReply(OndaroSendReceive &header, QByteArray &payload, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        buffer += socket.readAll();
        if (buffer.size() >= int(OndaroCtrl_HeaderSize)) {
            OndaroCtrl_DecodeHeader(buffer, header);
            if (buffer.size() >= int(header.ulMsgLength)) {
                payload = buffer.mid(int(OndaroCtrl_HeaderSize), int(header.ulMsgLength - OndaroCtrl_HeaderSize));
                buffer.remove(0, int(header.ulMsgLength));
                return true;
            }
        }
        if (t.elapsed() > timeoutMs || socket.state() != QAbstractSocket::ConnectedState)
            return false;
        socket.waitForReadyRead(200);
    }
}

// Any buffered byte, including one left from an earlier reply, makes the result false.
bool Client::closedWithoutReply(int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (socket.state() == QAbstractSocket::ConnectedState && t.elapsed() < timeoutMs) {
        socket.waitForReadyRead(200);
        buffer += socket.readAll();
    }
    buffer += socket.readAll();
    return socket.state() != QAbstractSocket::ConnectedState && buffer.isEmpty();
}

// A new `Client` is used for each call and connects with the default protocol and 30 s limit,
// while `timeoutMs` applies only to the reply.
bool roundTrip(int port, const QByteArray &req, OndaroSendReceive &reply, QByteArray &payload, int timeoutMs)
{
    Client c;
    return c.connectTo(port) && c.send(req) && c.readReply(reply, payload, timeoutMs);
}
}
