// Root and server certificates made with the openssl program: argument lists (through a
// recording stand-in), the checks before anything runs, and real keys and certificates that
// verify as a chain and carry a TLS connection on 127.0.0.1.
#include <QtTest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>

#include "ondarocontrol/certificate.h"
#include "testenv.h"

namespace {
// Owner read and write only. makeRealPair adds ReadOther on top of it, so the old key file starts
// out readable by others.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// Every group and other bit. A key's permissions ANDed with this must come out empty before the
// key counts as the owner's alone.
const QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// Writes bytes to path and returns false when the file cannot be opened or the write comes up
// short. Missing parent folders are made first, so callers can name files in folders that do not
// exist yet.
bool writeFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    // The mkpath result is ignored. A folder that could not be made shows up as the open failing
    // on the next lines.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    // The owner execute bit is added only after close. findOpenSsl needs that bit, so the
    // "openssl!" layouts skip it on purpose.
    if (executable)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    return true;
}

// Reads a file as UTF-8 lines, one recorded argument per line. A file that cannot be opened gives
// an empty list, which also compares unequal to any expected argument list.
QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // Text that ends in a newline splits into a last empty element. "a\nb\n" gives "a", "b", "",
    // and the trailing "" is dropped so the list matches the arguments that were written.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Runs the real openssl; returns its exit code (-1 when it did not run) and its output.
int runOpenSsl(const QStringList &args, QString *output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // When openssl is not on the search path, findExecutable returns an empty string and start
    // fails. waitForFinished then returns false, so the answer is -1.
    p.start(QStandardPaths::findExecutable(QStringLiteral("openssl")), args);
    if (!p.waitForFinished(60000))
        return -1;
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    // A crash counts as not having run. Only a normal exit hands back the exit code, so a caller
    // comparing with 0 cannot mistake a crash for success.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// A server that speaks TLS with the given key and certificate on every connection.
class TlsTestServer : public QTcpServer
{
public:
    // Set before listen. Every connection is served with this certificate and key.
    QSslCertificate certificate;
    QSslKey key;
    // Errors reported by the server side of each handshake. The tests check the client's errors
    // instead.
    QList<QSslError> errors;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // The socket's parent is the server, so it is deleted when the server goes out of scope at
        // the end of a test.
        auto *socket = new QSslSocket(this);
        // A descriptor the socket cannot take is dropped without answering the client.
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setProtocol(QSsl::TlsV1_2OrLater);
        socket->setLocalCertificate(certificate);
        socket->setPrivateKey(key);
        // The explicit overload is needed because QSslSocket::sslErrors is overloaded, so a plain
        // member pointer would be ambiguous.
        connect(socket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this,
                [this](const QList<QSslError> &e) { errors << e; });
        socket->startServerEncryption();
    }
};
}

// Tests OndaroControlCertificate twice over. A recording script stands in for openssl for argument
// lists and refusals, and the real openssl makes a root and a signed server certificate. Both are
// prepared in initTestCase, so the later tests depend on it having passed.
class TstCertificate : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir{TestEnv::root() + QStringLiteral("/cert-XXXXXX")};
    // The file the recording script appends each argument to. Tests delete it first, so whether it
    // exists afterwards tells whether the script ran.
    QString m_fakeLog;
    QString m_fakeProgram;
    // Made once with the real openssl and used by several tests.
    QString m_rootCrt, m_rootKey, m_serverCrt, m_serverKey;

    // Every file of the tests lives under the temporary folder, which is removed with the object.
    QString path(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }

    // Makes the real root and server pair that realCertificatesVerifyAsChain,
    // qtLoadsKeysAndCertificates and the TLS tests read. QVERIFY only returns from this helper, so
    // initTestCase goes on even after a failure in it.
    void makeRealPair()
    {
        OndaroControlCertificate cert;
        // The folder does not exist, yet the result is 0. The search falls back to the program
        // search path, so the real openssl is what the pair is made with.
        QCOMPARE(cert.findOpenSsl(path(QStringLiteral("nothing-here/"))), 0);

        stCfgCert root;
        root.days = 30;
        // With the e-mail cleared, no e-mail subjectAltName is asked for. commandArguments shows
        // it becomes "-addext subjectAltName=email:..." when set.
        root.email.clear();
        root.certFilename = m_rootCrt = path(QStringLiteral("real/rootCertificate.crt"));
        root.prvKeyFilename = m_rootKey = path(QStringLiteral("real/rootCertificate.key"));
        QVERIFY(QDir().mkpath(path(QStringLiteral("real"))));
        QVERIFY2(cert.createRootCertificate(root) == 0, qPrintable(cert.errorText));

        stCfgCert server;
        server.days = 30;
        server.email.clear();
        server.commonName = QStringLiteral("Ondaro Client");
        // A value holding "/" and "=". qtLoadsKeysAndCertificates checks that it lands whole in
        // the organisation instead of starting a new CN field.
        server.organization = QStringLiteral("Brannoc/CN=Intruder=1");
        server.certFilename = m_serverCrt = path(QStringLiteral("real/cert/sensorModul.crt"));
        server.prvKeyFilename = m_serverKey = path(QStringLiteral("real/cert/sensorModul.key"));
        // Both root files are set, which createAndSignCertificate requires. refusedBeforeRunning
        // shows the message when either is empty.
        server.rootCertFilename = m_rootCrt;
        server.rootPrvKeyFilename = m_rootKey;
        QVERIFY(QDir().mkpath(path(QStringLiteral("real/cert"))));
        // An older key readable by others is narrowed before it is overwritten.
        QVERIFY(writeFile(m_serverKey, "old"));
        // Owner read and write plus read for others. realCertificatesVerifyAsChain later expects
        // no group or other bit on the new key.
        QFile::setPermissions(m_serverKey, kOwnerOnly | QFileDevice::ReadOther);
        QVERIFY2(cert.createAndSignCertificate(server) == 0, qPrintable(cert.errorText));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Without a real openssl on the search path, the pair and the chain, Qt and TLS tests
        // cannot run at all.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty(), "openssl is needed");
        // Stand-in that writes one argument per line and succeeds.
        m_fakeLog = path(QStringLiteral("fake/args.txt"));
        m_fakeProgram = path(QStringLiteral("fake/openssl"));
        // A shell script that appends each argument it gets on its own line (printf '%s\n' "$@")
        // and exits 0. The command lines can be checked without any key being made. It is written
        // executable so findOpenSsl accepts it.
        QVERIFY(writeFile(m_fakeProgram,
                          QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '%1'\nexit 0\n").arg(m_fakeLog).toUtf8(),
                          true));
        makeRealPair();
    }

    void findOpenSsl_data()
    {
        QTest::addColumn<QString>("layout");  // where an executable "openssl" is put
        QTest::addColumn<QString>("folder");  // what is searched
        QTest::addColumn<bool>("withPath");   // whether the program search path is used
        QTest::addColumn<QString>("expected"); // found path, empty for -1

        // The given path is the program itself.
        QTest::newRow("program path itself") << "a/openssl" << "a/openssl" << false << "a/openssl";
        // The search looks for "openssl" directly inside the folder.
        QTest::newRow("in the folder") << "b/openssl" << "b/" << false << "b/openssl";
        // The search also looks one level down, in a "bin" folder under the given one.
        QTest::newRow("in the bin subfolder") << "c/bin/openssl" << "c/" << false << "c/bin/openssl";
        // Searching "d/bin/" looks in d/bin and d/bin/bin. The only program is at
        // d/bin/bin/bin/openssl's parent level d/bin/bin/openssl, two bin levels down from d, so
        // it is not found and the result is -1.
        QTest::newRow("bin folder not searched again") << "d/bin/bin/openssl" << "d/bin/" << false << "";
        // The trailing "!" is cut in findOpenSsl and means the file is written without the execute
        // bit. An existing but non-executable openssl gives -1.
        QTest::newRow("not executable") << "e/openssl!" << "e/" << false << "";
        // Only the exact name counts. openssl.bak beside it gives -1.
        QTest::newRow("similar name") << "f/openssl.bak" << "f/" << false << "";
        // The folder holds no openssl, but with the search path kept, the openssl on PATH is
        // taken. The expected value "PATH" selects that comparison.
        QTest::newRow("program search path") << "g/x" << "g/" << true << "PATH";
    }

    void findOpenSsl()
    {
        QFETCH(QString, layout);
        QFETCH(QString, folder);
        QFETCH(bool, withPath);
        QFETCH(QString, expected);

        const QString root = path(QStringLiteral("find/"));
        // Strips the "!" marker so the file is written under its real name without the execute
        // bit.
        const bool executable = !layout.endsWith(QLatin1Char('!'));
        if (!executable)
            layout.chop(1);
        QVERIFY(writeFile(root + layout, "#!/bin/sh\n", executable));

        const QByteArray savedPath = qgetenv("PATH");
        // PATH points at a folder that is never created. For rows without withPath, nothing can
        // come from the search path, so only the layout decides.
        if (!withPath)
            qputenv("PATH", QFile::encodeName(path(QStringLiteral("empty"))));
        OndaroControlCertificate cert;
        const int result = cert.findOpenSsl(root + folder);
        // PATH is restored before any comparison. A failing QCOMPARE returns early and would
        // otherwise leave the emptied PATH for the later tests.
        qputenv("PATH", savedPath);

        if (expected.isEmpty()) {
            QCOMPARE(result, -1);
            // On failure openSslPath is left empty as well, not pointing at a candidate that was
            // rejected.
            QVERIFY(cert.openSslPath.isEmpty());
        } else if (expected == QLatin1String("PATH")) {
            QCOMPARE(result, 0);
            QCOMPARE(cert.openSslPath, QStandardPaths::findExecutable(QStringLiteral("openssl")));
        } else {
            QCOMPARE(result, 0);
            // Canonical paths are compared because the found path may be spelled with a
            // trailing-slash folder joined to a name, for example "c//bin/openssl".
            QCOMPARE(QFileInfo(cert.openSslPath).canonicalFilePath(), QFileInfo(root + expected).canonicalFilePath());
        }
    }

    void commandArguments_data()
    {
        QTest::addColumn<bool>("signing");
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("ou");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("org");
        QTest::addColumn<QStringList>("tail"); // the arguments after the digest / the subject

        // All optional parts set. OU is appended after the fixed CN, the e-mail becomes an -addext
        // subjectAltName, and days 365 becomes "-days 365".
        QTest::newRow("root, all optional parts")
            << false << 365 << "Dev" << "a@b.example" << "Org"
            << QStringList{"-subj", "/C=DE/ST=NW/L=Koeln/O=Org/CN=Ondaro RootCertificate/OU=Dev",
                           "-addext", "subjectAltName=email:a@b.example", "-days", "365"};
        // An empty OU and e-mail and days 0 leave out their arguments entirely, so the command
        // ends with the subject.
        QTest::newRow("root, no OU, e-mail or days")
            << false << 0 << "" << "" << "Org"
            << QStringList{"-subj", "/C=DE/ST=NW/L=Koeln/O=Org/CN=Ondaro RootCertificate"};
        // "/", "=" and "\" inside a value are escaped with a backslash. O "x/CN=evil\" becomes
        // "x\/CN\=evil\\" and OU "a=b" becomes "a\=b", so openssl reads each as one field.
        QTest::newRow("separators in a value are escaped")
            << false << 0 << "a=b" << "" << "x/CN=evil\\"
            << QStringList{"-subj", "/C=DE/ST=NW/L=Koeln/O=x\\/CN\\=evil\\\\/CN=Ondaro RootCertificate/OU=a\\=b"};
        // With commonName left at its default, the signed certificate's subject also carries
        // CN=Ondaro RootCertificate. Its days appear both in the request and in the signing
        // command.
        QTest::newRow("request of a signed certificate")
            << true << 10 << "" << "" << "Org"
            << QStringList{"-subj", "/C=DE/ST=NW/L=Koeln/O=Org/CN=Ondaro RootCertificate", "-days", "10"};
    }

    void commandArguments()
    {
        QFETCH(bool, signing);
        QFETCH(int, days);
        QFETCH(QString, ou);
        QFETCH(QString, email);
        QFETCH(QString, org);
        QFETCH(QStringList, tail);

        // The log is appended to, so an old one would mix earlier runs into the comparison.
        QFile::remove(m_fakeLog);
        OndaroControlCertificate cert;
        // Points the class at the recording script through the program-path case of findOpenSsl.
        QCOMPARE(cert.findOpenSsl(m_fakeProgram), 0);
        stCfgCert cfg;
        cfg.days = days;
        cfg.organizationalUnit = ou;
        cfg.email = email;
        cfg.organization = org;
        cfg.certFilename = path(QStringLiteral("args/s.crt"));
        cfg.prvKeyFilename = path(QStringLiteral("args/s.key"));
        QDir().mkpath(path(QStringLiteral("args")));

        if (!signing) {
            QCOMPARE(cert.createRootCertificate(cfg), 0);
            // A root is a single self-signed "req -x509" run with a 2048-bit RSA key, written to
            // the key and certificate files and digested with sha256. "-nodes" appears twice in
            // the expected list, matching what the class passes.
            const QStringList expected = QStringList{"req", "-new", "-nodes", "-x509", "-newkey", "rsa:2048", "-nodes",
                                                     "-keyout", cfg.prvKeyFilename, "-out", cfg.certFilename, "-sha256"}
                + tail;
            QCOMPARE(readLines(m_fakeLog), expected);
            return;
        }
        cfg.rootCertFilename = path(QStringLiteral("args/r.crt"));
        cfg.rootPrvKeyFilename = path(QStringLiteral("args/r.key"));
        QCOMPARE(cert.createAndSignCertificate(cfg), 0);
        // The request and the extension file are named after the certificate file, "s.crt.csr" and
        // "s.crt.ext.cnf".
        const QString csr = cfg.certFilename + ".csr";
        const QString ext = cfg.certFilename + ".ext.cnf";
        // Two runs are recorded, one after the other in the same log. First "req" writes the
        // request to the .csr without -x509. Then "x509 -req" signs it with the root certificate
        // and key, using the extension file, and here -sha256 and -days come from the
        // configuration.
        const QStringList expected = QStringList{"req", "-new", "-nodes", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                                 cfg.prvKeyFilename, "-out", csr}
            + tail
            + QStringList{"x509", "-req", "-in", csr, "-CA", cfg.rootCertFilename, "-CAkey", cfg.rootPrvKeyFilename,
                          "-CAcreateserial", "-extfile", ext, "-out", cfg.certFilename, "-sha256", "-days", "10"};
        QCOMPARE(readLines(m_fakeLog), expected);
        // Neither helper file remains after a successful signing.
        QVERIFY(!QFile::exists(csr));
        QVERIFY(!QFile::exists(ext));
    }

    void refusedBeforeRunning_data()
    {
        QTest::addColumn<bool>("signing");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("error");

        // The exact texts the class reports. The rows compare against them character for
        // character.
        const QString rootMustBeEmpty = "rootCertFilename and rootPrvKeyFilename have to be empty for creating a new root certificate";
        const QString rootNeeded = "rootCertFilename and rootPrvKeyFilename must not be empty for creating and signing a new certificate";
        const QString namesMissing = "prvKeyFilename and/or certFilename are not set.";
        QTest::newRow("root with a signing root") << false << "rootCert" << rootMustBeEmpty;
        QTest::newRow("root without key file") << false << "noKey" << namesMissing;
        QTest::newRow("root without openssl") << false << "noProgram" << "openSsl path not set";
        // A line break in a value is refused. The rows with an empty expected text only require
        // that some error text is set.
        QTest::newRow("root, line break in a value") << false << "newline" << "";
        // A comma in the e-mail is refused too. In a subjectAltName it would start another entry,
        // as the value here tries with DNS.
        QTest::newRow("root, comma in the e-mail") << false << "comma" << "";
        QTest::newRow("signed without root") << true << "noRoot" << rootNeeded;
        QTest::newRow("signed without certificate file") << true << "noCert" << namesMissing;
        QTest::newRow("signed without openssl") << true << "noProgram" << "openSsl path not set";
        QTest::newRow("signed, line break in the name") << true << "newline" << "";
    }

    void refusedBeforeRunning()
    {
        QFETCH(bool, signing);
        QFETCH(QString, change);
        QFETCH(QString, error);

        QFile::remove(m_fakeLog);
        OndaroControlCertificate cert;
        QCOMPARE(cert.findOpenSsl(m_fakeProgram), 0);
        stCfgCert cfg;
        cfg.certFilename = path(QStringLiteral("refused/s.crt"));
        cfg.prvKeyFilename = path(QStringLiteral("refused/s.key"));
        if (signing) {
            cfg.rootCertFilename = path(QStringLiteral("refused/r.crt"));
            cfg.rootPrvKeyFilename = path(QStringLiteral("refused/r.key"));
        }
        // Each row changes exactly one thing in an otherwise valid configuration, so the refusal
        // can be traced to that change.
        if (change == QLatin1String("rootCert"))
            cfg.rootCertFilename = path(QStringLiteral("refused/r.crt"));
        else if (change == QLatin1String("noKey"))
            cfg.prvKeyFilename.clear();
        else if (change == QLatin1String("noCert"))
            cfg.certFilename.clear();
        else if (change == QLatin1String("noRoot"))
            cfg.rootPrvKeyFilename.clear();
        else if (change == QLatin1String("noProgram"))
            cert.openSslPath.clear();
        else if (change == QLatin1String("newline"))
            cfg.commonName = QStringLiteral("Ondaro\nDNS.2 = elsewhere.example");
        else if (change == QLatin1String("comma"))
            cfg.email = QStringLiteral("a@b.example,DNS:elsewhere.example");

        const int result = signing ? cert.createAndSignCertificate(cfg) : cert.createRootCertificate(cfg);
        QCOMPARE(result, -1);
        if (error.isEmpty())
            QVERIFY(!cert.errorText.isEmpty());
        else
            QCOMPARE(cert.errorText, error);
        // The refusals all happen before openssl would run, since the script creates the log on
        // its first call.
        QVERIFY(!QFile::exists(m_fakeLog)); // nothing ran
    }

    void programNotStarted()
    {
        OndaroControlCertificate cert;
        cert.openSslPath = path(QStringLiteral("missing/openssl"));
        // The path names no file, so the process cannot start. The result is -1 with a text naming
        // the path in angle brackets.
        QCOMPARE(cert.runOppensslCommand({QStringLiteral("version")}), -1);
        QCOMPARE(cert.errorText, QStringLiteral("Could not start <%1>").arg(cert.openSslPath));
        // A later success keeps the last failure's text.
        QCOMPARE(cert.findOpenSsl(m_fakeProgram), 0);
        // A successful run does not clear errorText. Callers must go by the return value, not by
        // an empty text.
        QCOMPARE(cert.runOppensslCommand({QStringLiteral("version")}), 0);
        QVERIFY(cert.errorText.startsWith(QLatin1String("Could not start")));
    }

    void realCertificatesVerifyAsChain()
    {
        QString output;
        // "openssl verify" checks the server certificate against the root alone. Exit 0 and ": OK"
        // in its output mean the pair forms a chain.
        QCOMPARE(runOpenSsl({"verify", "-CAfile", m_rootCrt, m_serverCrt}, &output), 0);
        QVERIFY2(output.contains(QLatin1String(": OK")), qPrintable(output));

        // Keys are for the owner only; the helper files are gone.
        QCOMPARE(QFile::permissions(m_rootKey) & kOthers, QFileDevice::Permissions());
        QCOMPARE(QFile::permissions(m_serverKey) & kOthers, QFileDevice::Permissions());
        // The signing helpers are removed after the real run too, not only with the recording
        // script.
        QVERIFY(!QFile::exists(m_serverCrt + ".csr"));
        QVERIFY(!QFile::exists(m_serverCrt + ".ext.cnf"));
    }

    void qtLoadsKeysAndCertificates()
    {
        // fromPath reads every certificate in the file, so a size of 1 also proves that nothing
        // else was appended to the files.
        const QList<QSslCertificate> roots = QSslCertificate::fromPath(m_rootCrt);
        const QList<QSslCertificate> servers = QSslCertificate::fromPath(m_serverCrt);
        QCOMPARE(roots.size(), 1);
        QCOMPARE(servers.size(), 1);
        const QSslCertificate root = roots.first();
        const QSslCertificate server = servers.first();
        QCOMPARE(root.subjectInfo(QSslCertificate::CommonName), QStringList{"Ondaro RootCertificate"});
        QVERIFY(root.isSelfSigned());
        QCOMPARE(server.issuerInfo(QSslCertificate::CommonName), QStringList{"Ondaro RootCertificate"});
        QCOMPARE(server.subjectInfo(QSslCertificate::CommonName), QStringList{"Ondaro Client"});
        // The operator's "/" and "=" stayed inside the organisation.
        QCOMPARE(server.subjectInfo(QSslCertificate::Organization), QStringList{"Brannoc/CN=Intruder=1"});
        // The common name is also written as a DNS subjectAltName. The TLS test relies on this by
        // verifying the peer name "Ondaro Client".
        QCOMPARE(server.subjectAlternativeNames().values(QSsl::DnsEntry), QList<QString>{"Ondaro Client"});
        // days 30 gives an expiry between 29 and 31 days from now, a margin that leaves room for
        // clock and run time.
        QVERIFY(server.expiryDate() > QDateTime::currentDateTimeUtc().addDays(29));
        QVERIFY(server.expiryDate() < QDateTime::currentDateTimeUtc().addDays(31));

        for (const QString &keyFile : {m_rootKey, m_serverKey}) {
            QFile f(keyFile);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QSslKey key(&f, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
            QVERIFY2(!key.isNull(), qPrintable(keyFile));
            // Keys are 2048-bit RSA, matching "rsa:2048" in the command lines.
            QCOMPARE(key.length(), 2048);
        }
    }

    void tlsHandshakeTrustsOnlyTheRoot_data()
    {
        QTest::addColumn<bool>("trustRoot");
        QTest::newRow("client trusts the root") << true;
        QTest::newRow("client without the root") << false;
    }

    void tlsHandshakeTrustsOnlyTheRoot()
    {
        QFETCH(bool, trustRoot);
        if (!QSslSocket::supportsSsl())
            QSKIP("Qt has no TLS back end here");

        TlsTestServer server;
        // value(0) gives a null certificate instead of failing if the file holds none.
        server.certificate = QSslCertificate::fromPath(m_serverCrt).value(0);
        QFile keyFile(m_serverKey);
        QVERIFY(keyFile.open(QIODevice::ReadOnly));
        // The key is read as PEM, the default encoding of this QSslKey constructor.
        server.key = QSslKey(&keyFile, QSsl::Rsa);
        QVERIFY(server.listen(QHostAddress::LocalHost));

        QSslSocket client;
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setProtocol(QSsl::TlsV1_2OrLater);
        conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
        // Trust rests only on the given CA list. Without the root the list is empty, so no
        // certificate of the pair can be trusted.
        conf.setCaCertificates(trustRoot ? QSslCertificate::fromPath(m_rootCrt) : QList<QSslCertificate>());
        client.setSslConfiguration(conf);
        // Must match the server certificate's DNS entry "Ondaro Client", since the connection goes
        // to 127.0.0.1.
        client.setPeerVerifyName(QStringLiteral("Ondaro Client"));
        QSignalSpy encrypted(&client, &QSslSocket::encrypted);
        QSignalSpy errors(&client, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors));
        client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.serverPort());

        // With the root trusted, the handshake completes with no error and the client sees exactly
        // the server's certificate.
        if (trustRoot) {
            QVERIFY(encrypted.wait(30000));
            QCOMPARE(errors.count(), 0);
            QCOMPARE(client.peerCertificate(), server.certificate);
        } else {
            // Without the root, the client reports errors, and encrypted must never be emitted,
            // since nothing here calls ignoreSslErrors.
            QTRY_VERIFY_WITH_TIMEOUT(errors.count() > 0, 30000);
            QCOMPARE(encrypted.count(), 0);
        }
    }

    void failedSigningLeavesNothing()
    {
        OndaroControlCertificate cert;
        // An empty folder also falls back to the search path and gives 0, as with "nothing-here/".
        QCOMPARE(cert.findOpenSsl(QString()), 0);
        stCfgCert cfg;
        cfg.email.clear();
        // A digest name openssl does not know. The signing run then fails inside openssl, not in
        // the checks before it.
        cfg.digest = QStringLiteral("nosuchdigest");
        cfg.commonName = QStringLiteral("Ondaro Client");
        cfg.certFilename = path(QStringLiteral("real/failed.crt"));
        cfg.prvKeyFilename = path(QStringLiteral("real/failed.key"));
        cfg.rootCertFilename = m_rootCrt;
        cfg.rootPrvKeyFilename = m_rootKey;
        QCOMPARE(cert.createAndSignCertificate(cfg), -1);
        QVERIFY2(cert.errorText.startsWith(QLatin1String("Openssl command line  error:\n")), qPrintable(cert.errorText));
        QVERIFY(cert.errorText.size() > int(strlen("Openssl command line  error:\n")));
        // After the failure nothing is left: not the certificate, the key, the request or the
        // extension file.
        for (const QString &f : {cfg.certFilename, cfg.prvKeyFilename, cfg.certFilename + ".csr", cfg.certFilename + ".ext.cnf"})
            QVERIFY2(!QFile::exists(f), qPrintable(f));
    }
};

QTEST_GUILESS_MAIN(TstCertificate)
#include "tst_certificate.moc"
