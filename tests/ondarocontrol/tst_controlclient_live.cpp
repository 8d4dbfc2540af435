// Every job of the desk's control client against the real control program on 127.0.0.1, which
// runs the real recorder with the RTL-SDR plug-in on the simulated receiver.
#include <QtTest>
#include <memory>

#include "common_files/qondaroclient.h"
#include "helper_controlserver.h"
#include "ondarofileformat.h"
#include "recordcfgbuilder.h"
#include "testenv.h"

using namespace RecordCfgBuilder;

namespace {
// The same location name goes into the control program's ini file and into the header of the
// record configuration sent later.
const QByteArray kLocation = "Testplatz";

// Reads a whole file for byte comparisons; a file that cannot be opened yields the text
// "<missing>" instead of an empty array, so a failed comparison shows that marker.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Result of one job as seen by run(); the default Failed result stays in place on every early
// return, so a job that never started or never ended counts as failed.
struct JobEnd {
    OndaroControlResult result = ControlResult_Failed;
    QString text;
    QStringList steps; // "<share>:<step name>" of every announced step
};
}

// The slots run in their declared order against one server, and later tests depend on the state
// left by earlier ones: files in m_work and whether the recorder runs.
class TstControlClientLive : public QObject
{
    Q_OBJECT
    std::unique_ptr<CtrlTest::Server> m_server;
    QString m_work;

    // Each test builds a fresh client that trusts the test CA and talks to the port the started
    // server reported; callers may still change the root certificate or credentials before a job.
    std::unique_ptr<QOndaroClient> client()
    {
        auto c = std::make_unique<QOndaroClient>(QStringLiteral("127.0.0.1"), 1);
        c->setRootCertificate(CtrlTest::caFile());
        c->setRecordDeviceCommonName(QStringLiteral("Ondaro Client"));
        c->setServerPort(quint16(m_server->port));
        return c;
    }

    // Starts a job through the given starter and waits for its one end.
    static JobEnd run(QOndaroClient &c, const std::function<bool()> &start, int timeoutMs = 120000)
    {
        // The spies must exist before start() is called so that signals emitted during start() are
        // still recorded.
        JobEnd end;
        QSignalSpy finished(&c, &QOndaroClient::signalFinished);
        QSignalSpy progress(&c, &QOndaroClient::signalProgress);
        if (!start()) {
            end.text = QStringLiteral("not started: ") + c.lastMessage();
            return end;
        }
        // Polls in 50 ms steps so the event loop keeps delivering the client's signals; the loop
        // stops at the first finish or at the timeout.
        QElapsedTimer t;
        t.start();
        while (finished.isEmpty() && t.elapsed() < timeoutMs)
            QTest::qWait(50);
        // Exactly one end is expected: a timeout gives "0 ends", a duplicate end gives "2 ends",
        // both with result Failed.
        if (finished.size() != 1) {
            end.text = QStringLiteral("%1 ends").arg(finished.size());
            return end;
        }
        // Argument 1 of the finish signal is the result and argument 2 is the closing text.
        end.result = finished.at(0).at(1).value<OndaroControlResult>();
        end.text = finished.at(0).at(2).toString();
        // Each progress entry with a step name becomes "share:name", with the share printed
        // without decimals, so a share of 33.3 becomes "33"; entries without a name are skipped.
        for (const QList<QVariant> &p : progress)
            if (!p.at(3).toString().isEmpty())
                end.steps << QString::number(p.at(2).toDouble(), 'f', 0) + ":" + p.at(3).toString();
        return end;
    }

    // Path of a file in the control program's configuration folder.
    QString serverFile(const char *name) const { return m_server->cfg + QLatin1Char('/') + QLatin1String(name); }

    // Lists the receiver serials stored in a configuration file, in file order, by collecting the
    // serial of every SdrInfo record until reading no longer returns Ok.
    QStringList receiversIn(const QString &path)
    {
        COndaroConfig file;
        StructMonitorFileHeader h;
        // A non-empty text from Read_Open means the file could not be opened, and the result is
        // then the single entry "unreadable".
        if (!file.Read_Open(path, &h, 0).isEmpty())
            return {QStringLiteral("unreadable")};
        QStringList serials;
        auto rec = std::make_unique<StructMonitorRecord>();
        QString err;
        while (file.Read_Record(rec.get(), &err) == MonitorFile_Ok)
            if (rec->RecordKind == MonitorRecord_SdrInfo)
                serials << QString::fromUtf8(rec->SdrInfo.SdrSer);
        return serials;
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(CtrlTest::makeCertificates(&error), qPrintable(error));
        // The certificates must exist before the server object is created, and the ini file,
        // environment and user file must be in place before start().
        m_server = std::make_unique<CtrlTest::Server>(QStringLiteral("live"));
        // The real recorder and its plug-in in a program folder of their own.
        QVERIFY(m_server->useRealRecorder());
        QFile ini(m_server->cfg + QStringLiteral("/ondarolocation.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // Search and record settings for the recorder; recordings go to a results folder below the
        // server root.
        ini.write("LocationName=" + kLocation + "\n[Sdr]\nSearchTimeOut=30\nSearchInterval=2\n[Record]\nRecordPath="
                  + m_server->root.toUtf8() + "/results\nBaseFileName=rec\nMaxAge=0\nMinDiskSpace=0\n");
        ini.close();
        // The recorder inherits the environment of the control program: the simulated receiver.
        qputenv("LD_LIBRARY_PATH", ONDARO_SIM_DIR);
        qputenv("ONDARO_SIM_TONES", "100500000:-20");
        qputenv("ONDARO_SIM_DEVICES", "1");
        // The user "root" comes from the control program's own user tool; "op" may start, restart
        // and transfer record configurations only.
        QProcess creator;
        const QString users = m_server->root + QStringLiteral("/users.ini");
        creator.start(TestEnv::binDir() + "/OndaroUserCreator", {"-r", "-p", "rootpw", "-f", users});
        // The user tool writes the root section with password "rootpw"; the test stops here if the
        // tool fails or times out after 30 s.
        QVERIFY(creator.waitForFinished(30000) && creator.exitCode() == 0);
        const QByteArray standard = CtrlTest::standardUsers();
        // The user file is the tool's root section followed by the standard users from the "[op]"
        // section onward; the startsWith check confirms that root comes first.
        m_server->userFile = readFile(users) + "\n" + standard.mid(standard.indexOf("[op]"));
        QVERIFY(m_server->userFile.startsWith("[root]"));
        QVERIFY2(m_server->start(&error), qPrintable(error));
        // The client's default credentials are the user "root" and the configured password.
        QSettings(QStringLiteral("Brannoc"), QCoreApplication::applicationName())
                .setValue(QLatin1String(OndaroControlBase::kDefaultPasswordKey), QStringLiteral("rootpw"));
        m_work = TestEnv::root() + QStringLiteral("/work");
        QDir().mkpath(m_work);
        // The first start of a fresh installation searches the receivers; wait for its end.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(serverFile("generate.velcfg")).size() > 0, 90000);
        auto c = client();
        QTRY_VERIFY_WITH_TIMEOUT(run(*c, [&] { return c->jobStatus(); }).text.startsWith("<Stopped>"), 60000);
    }

    // The server is stopped only if initTestCase got as far as creating it.
    void cleanupTestCase()
    {
        if (m_server)
            QVERIFY(m_server->stop());
        m_server.reset();
    }

    void forceDeviceInfoOnAStoppedRecorder()
    {
        // Removing the server's device configuration makes the job generate a new one, which must
        // then match the copy fetched into m_work.
        QFile::remove(serverFile("generate.velcfg"));
        auto c = client();
        const JobEnd end = run(*c, [&] { return c->jobForceDeviceInfo(m_work); });
        QCOMPARE(end.result, ControlResult_Ok);
        QVERIFY2(end.text.startsWith("<Stopped>"), qPrintable(end.text));
        QCOMPARE(end.steps, (QStringList{"0:Get device status", "33:Generate device configuration",
                                         "50:Load device configuration", "83:Get device status"}));
        QCOMPARE(readFile(m_work + "/generate.velcfg"), readFile(serverFile("generate.velcfg")));
        // The one simulated receiver is expected with serial "00000001".
        QCOMPARE(receiversIn(m_work + "/generate.velcfg"), QStringList{"00000001"});
    }

    void sendRecordConfigurationAndGetItBack()
    {
        // A record configuration for the receiver found at start-up, with its record assigned to
        // that receiver's SdrNr and to the header's location.
        File f;
        f.Header = header(kLocation);
        f.Sdrs << sdr("RtlSdr", "00000001");
        f.RecordCfgs << spectrum(1, "Band", 99000000, 101000000, 500, 2000, 250);
        f.AssignRecords << assignRecord(1, f.Header.LocationNr, 1, f.Sdrs[0].SdrNr);
        const QString out = TestEnv::root() + "/out";
        QDir().mkpath(out);
        // write() returns an empty text on success.
        QCOMPARE(write(out + "/record.velcfg", f), QString());
        const QByteArray sent = readFile(out + "/record.velcfg");

        auto c = client();
        // The server copy must equal the sent bytes exactly, and fetching it back into another
        // folder must yield the same bytes.
        JobEnd end = run(*c, [&] { return c->jobSendFile(out, "record.velcfg", CtrlFileType_RecordConfig); });
        QCOMPARE(end.result, ControlResult_Ok);
        QCOMPARE(end.text, "File " + out + "/record.velcfg send.");
        QCOMPARE(readFile(serverFile("record.velcfg")), sent);

        const QString back = TestEnv::root() + "/back";
        QDir().mkpath(back);
        end = run(*c, [&] { return c->jobGetFile(back, "record.velcfg", CtrlFileType_RecordConfig); });
        QCOMPARE(end.result, ControlResult_Ok);
        QCOMPARE(end.text, QStringLiteral("File record.velcfg received."));
        QCOMPARE(readFile(back + "/record.velcfg"), sent);
    }

    // Starts the recorder with the record configuration sent by the previous test; the tests that
    // follow expect it to be running.
    void startRecords()
    {
        auto c = client();
        const JobEnd end = run(*c, [&] { return c->jobStart(); });
        QCOMPARE(end.result, ControlResult_Ok);
        QVERIFY2(end.text.startsWith("<Running>"), qPrintable(end.text));
        QCOMPARE(int(c->runStatus()), int(RunStatus_Running));
        // The recorder runs its job on the simulated receiver.
        QTRY_VERIFY_WITH_TIMEOUT(run(*c, [&] { return c->jobStatus(); }).text.contains("The defined job is running"), 60000);
    }

    void clearErrorWhileRecording()
    {
        auto c = client();
        const JobEnd end = run(*c, [&] { return c->jobClearError(); });
        QCOMPARE(end.result, ControlResult_Ok);
        QVERIFY2(end.text.startsWith("<Running>"), qPrintable(end.text));
        QCOMPARE(end.steps, (QStringList{"0:Clear last error", "50:Get device status"}));
    }

    void updateOnARunningRecorder()
    {
        auto c = client();
        // Fetches both configurations into m_work, where the export, sync and device info tests
        // use them.
        const JobEnd end = run(*c, [&] { return c->jobUpdate(m_work); });
        QCOMPARE(end.result, ControlResult_Ok);
        QVERIFY2(end.text.startsWith("<Running>"), qPrintable(end.text));
        QCOMPARE(end.steps, (QStringList{"0:Get device status", "40:Load device configuration", "60:Load record configuration"}));
        QCOMPARE(readFile(m_work + "/record.velcfg"), readFile(serverFile("record.velcfg")));
        QCOMPARE(readFile(m_work + "/generate.velcfg"), readFile(serverFile("generate.velcfg")));
    }

    void exportRecordConfigurationWhileRecording()
    {
        // The work folder holds the record configuration fetched by the update.
        auto c = client();
        // Sending a configuration to a running recorder takes seven steps: it is stopped, the
        // configuration is sent, the device configuration is regenerated and loaded, and the
        // recorder is started again.
        const JobEnd end = run(*c, [&] { return c->jobExportRecordCfg(m_work); });
        QCOMPARE(end.result, ControlResult_Ok);
        QVERIFY2(end.text.startsWith("<Running>"), qPrintable(end.text));
        QCOMPARE(end.steps, (QStringList{"0:Get device status", "14:Stop recording", "29:Send record configuration",
                                         "43:Generate device configuration", "57:Load device configuration",
                                         "71:Start recording", "86:Get device status"}));
        QCOMPARE(readFile(serverFile("record.velcfg")), readFile(m_work + "/record.velcfg"));
        QCOMPARE(receiversIn(m_work + "/generate.velcfg"), QStringList{"00000001"});
    }

    void synchroniseBothHalves()
    {
        auto c = client();
        // Two calls with the arguments 0 and 1; after the second call, the announced steps begin
        // at share 55 and end at 91.
        JobEnd end = run(*c, [&] { return c->jobSync(m_work, 0); });
        QCOMPARE(end.result, ControlResult_Ok);
        QVERIFY2(end.text.startsWith("<Running>"), qPrintable(end.text));
        QCOMPARE(readFile(m_work + "/record.velcfg"), readFile(serverFile("record.velcfg")));
        end = run(*c, [&] { return c->jobSync(m_work, 1); });
        QCOMPARE(end.result, ControlResult_Ok);
        QVERIFY2(end.text.startsWith("<Running>"), qPrintable(end.text));
        QCOMPARE(end.steps.first(), QStringLiteral("55:Send record configuration"));
        QCOMPARE(end.steps.last(), QStringLiteral("91:Get device status"));
    }

    void forceDeviceInfoOnARunningRecorder()
    {
        auto c = client();
        const JobEnd end = run(*c, [&] { return c->jobForceDeviceInfo(m_work); });
        QCOMPARE(end.result, ControlResult_Ok);
        QVERIFY2(end.text.startsWith("<Running>"), qPrintable(end.text));
        // On a running recorder the device info job adds a stop and a start around the generate
        // and load steps that the stopped case showed.
        QCOMPARE(end.steps, (QStringList{"0:Get device status", "17:Stop recording", "33:Generate device configuration",
                                         "50:Load device configuration", "67:Start recording", "83:Get device status"}));
    }

    // Three ways to be refused (wrong password, a user without permission and an unknown user) all
    // end with the same server text, only prefixed by the job's name.
    void refusedUsers_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        // The job is stored as an int column and mapped to a client call in refusedUsers.
        QTest::addColumn<int>("job");
        QTest::addColumn<QString>("text");
        QTest::newRow("wrong password") << "root" << "wrong" << int(ClientJob_Status)
                                        << "Can not get status: <Failed>Server error: User has no permission";
        QTest::newRow("permission missing") << "op" << "oppw" << int(ClientJob_Stop)
                                            << "Can not stop: <Failed>Server error: User has no permission";
        QTest::newRow("unknown user") << "ghost" << "x" << int(ClientJob_ClearError)
                                      << "Can not clear error: <Failed>Server error: User has no permission";
    }
    void refusedUsers()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, job);
        QFETCH(QString, text);
        auto c = client();
        c->setCredentials(user, password);
        const JobEnd end = run(*c, [&] {
            // The Status and Stop rows map to their own jobs, and every other value runs
            // ClearError.
            return job == ClientJob_Status ? c->jobStatus() : job == ClientJob_Stop ? c->jobStop() : c->jobClearError();
        });
        QCOMPARE(end.result, ControlResult_Failed);
        QCOMPARE(end.text, text);
    }

    void restartIsNotCarriedOut()
    {
        // The control program does not restart the PC (it answers "not handled"): the job says so.
        auto c = client();
        const JobEnd end = run(*c, [&] { return c->jobRestartDevice(); });
        QCOMPARE(end.result, ControlResult_Failed);
        // The failure text carries the server's answer code as it stands.
        QCOMPARE(end.text, QStringLiteral("Can not restart device hardware: <Failed>Server error: 104"));
    }

    void foreignRootIsRefused()
    {
        const QString dir = TestEnv::root() + "/foreign";
        QDir().mkpath(dir);
        QProcess p;
        p.setWorkingDirectory(dir);
        // Makes a self-signed root certificate that did not sign the server's certificate.
        p.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.crt", "-days", "30",
                            "-subj", "/CN=Foreign Root"});
        QVERIFY(p.waitForFinished(120000) && p.exitCode() == 0);
        auto c = client();
        // Loading the foreign root returns 0, so the refusal only shows up when the job connects.
        QCOMPARE(c->setRootCertificate(dir + "/ca.crt"), 0);
        const JobEnd end = run(*c, [&] { return c->jobStatus(); });
        QCOMPARE(end.result, ControlResult_Failed);
        // Either of the two disconnect texts is accepted as a refused connection.
        QVERIFY2(end.text.startsWith("Can not get status: <Disconnected>") || end.text.startsWith("Can not get status: <No connection>"),
                 qPrintable(end.text));
    }

    // Last test: it stops the recorder started in startRecords, leaving it stopped before
    // cleanupTestCase stops the server.
    void stopEndsTheRecorder()
    {
        auto c = client();
        const JobEnd end = run(*c, [&] { return c->jobStop(); });
        QCOMPARE(end.result, ControlResult_Ok);
        QVERIFY2(end.text.startsWith("<Stopped>"), qPrintable(end.text));
        QCOMPARE(end.steps, (QStringList{"0:Stop recording", "50:Get device status"}));
        QCOMPARE(int(c->runStatus()), int(RunStatus_Stopped));
    }
};

QTEST_MAIN(TstControlClientLive)
#include "tst_controlclient_live.moc"
