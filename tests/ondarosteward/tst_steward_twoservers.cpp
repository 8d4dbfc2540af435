// The steward's document managing four locations on 127.0.0.1: two real control programs that
// run the real recorder on the simulated receiver, one whose root password differs from the
// steward's, and one whose certificate comes from a root the steward does not trust.
#include <QtTest>
#include <memory>
#include <vector>

#include "appsupport/prompt.h"
#include "helper_controlserver.h"
#include "qmodeldevices.h"
#include "qondarostewarddoc.h"
#include "recordcfgbuilder.h"
#include "testenv.h"

namespace {
enum Trouble { Healthy, OtherPassword, ForeignRoot };

struct Location {
    const char *folder;
    QByteArray name;   // LocationName of its settings
    QByteArray serial; // serial number of its simulated receiver
    Trouble trouble;
};

// In the order of the steward's device list: device n is kLocations[n - 1].
const Location kLocations[] = {
    {"north", "Nordhang", "00000011", Healthy},
    {"south", "Suedtal", "00000022", Healthy},
    {"otherpw", "Anderswo", "00000033", OtherPassword},
    {"foreign", "Fremdwurzel", "00000044", ForeignRoot},
};
constexpr int kCount = int(sizeof kLocations / sizeof kLocations[0]);

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString sqlite(const QString &db, const QString &sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {db, sql});
    if (!p.waitForFinished(30000))
        return QStringLiteral("<sqlite3 did not finish>");
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool run(const QString &program, const QStringList &args, const QString &dir, QString *error)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return true;
    *error = QStringLiteral("%1 %2: %3").arg(program, args.join(' '), QString::fromLocal8Bit(p.readAll()));
    return false;
}

// A root and a server certificate for the right name, but from a root nobody here trusts; the
// root even bears the trusted root's name, so only its signature tells them apart.
bool makeForeignCertificates(const QString &dir, QString *error)
{
    QDir().mkpath(dir);
    const QString ossl = QStringLiteral("openssl");
    return run(ossl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.crt", "-days",
                      "365", "-subj", "/CN=Ondaro RootCertificate"},
               dir, error)
        && run(ossl, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj",
                      "/CN=Ondaro Client"},
               dir, error)
        && run(ossl, {"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                      "-out", "server.crt", "-days", "365"},
               dir, error);
}

QStringList monitorFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.mf")}, QDir::Files);
}
} // namespace

class TstStewardTwoServers : public QObject
{
    Q_OBJECT
    std::vector<std::unique_ptr<CtrlTest::Server>> m_servers;
    OndaroScriptedPrompt m_prompt;
    std::unique_ptr<QOndaroStewardDoc> m_doc;
    QString m_db;

    // What the dispatcher did while a request for all devices ran.
    int m_maxBusy = 0;
    QList<uint> m_starts;  // device numbers in the order they became busy (repeats folded)
    QSet<uint> m_queued;   // devices that showed the queue text
    QSet<uint> m_busyNow;

    CtrlTest::Server &server(uint nr) const { return *m_servers[nr - 1]; }
    QString serverFile(uint nr, const char *name) const { return server(nr).cfg + QLatin1Char('/') + QLatin1String(name); }
    QString results(uint nr) const { return server(nr).root + QStringLiteral("/results"); }
    StructDeviceInstance *device(uint nr) const { return m_doc->GetDevice(nr); }
    QString status(uint nr) const { return device(nr)->clstrStatus; }

    static bool busy(const StructDeviceInstance *d)
    {
        return d->ucActiveCommand || d->pclImport || (d->pclClient && d->pclClient->isJobRunning());
    }
    bool allIdle() const
    {
        for (const StructDeviceInstance *d : m_doc->Devices())
            if (busy(d) || d->usRequestFlags)
                return false;
        return true;
    }
    void waitAllIdle() { QTRY_VERIFY_WITH_TIMEOUT(allIdle(), 180000); }

    void observe()
    {
        QSet<uint> now;
        for (const StructDeviceInstance *d : m_doc->Devices()) {
            if (busy(d))
                now.insert(d->ulDeviceNr);
            if (d->clstrStatus.endsWith(QLatin1String("In queue, waiting...")))
                m_queued.insert(d->ulDeviceNr);
        }
        m_maxBusy = std::max(m_maxBusy, int(now.size()));
        for (const uint nr : qAsConst(now))
            if (!m_busyNow.contains(nr) && (m_starts.isEmpty() || m_starts.last() != nr))
                m_starts << nr;
        m_busyNow = now;
    }
    void resetObservation()
    {
        m_maxBusy = 0;
        m_starts.clear();
        m_queued.clear();
        m_busyNow.clear();
    }

    // A record job in the database for one location, made by the configuration program.
    void addRecordJob(uint nr, quint64 fromHz, quint64 toHz)
    {
        using namespace RecordCfgBuilder;
        const Location &l = kLocations[nr - 1];
        File f;
        f.Header = header(l.name);
        f.Sdrs << sdr("RtlSdr", l.serial);
        f.RecordCfgs << spectrum(nr, "Band " + l.name, fromHz, toHz, 500, 2000, 250);
        f.AssignRecords << assignRecord(nr, f.Header.LocationNr, nr, f.Sdrs[0].SdrNr);
        const QString jobs = TestEnv::root() + QStringLiteral("/jobs%1.velcfg").arg(nr);
        QCOMPARE(write(jobs, f), QString());
        QProcess config;
        config.start(TestEnv::binDir() + "/OndaroConfig", {"--sqlite=" + m_db, "--import=" + jobs, "--nogui", "--exit"});
        QVERIFY(config.waitForFinished(60000));
        QCOMPARE(config.exitCode(), 0);
    }

    // What the two troubled locations show after any job that reaches them (each job asks for
    // the status first): the server's refusal of the password, the refused certificate.
    // A synchronisation that failed there stays behind it in the row.
    void verifyTroubleTexts()
    {
        const QString texts[2] = {QStringLiteral("Can not get status: <Failed>Server error: User has no permission"),
                                  QStringLiteral("Can not get status: <Disconnected>The signature of the certificate is invalid")};
        for (uint nr = 3; nr <= 4; ++nr) {
            const QString &text = texts[nr - 3];
            QVERIFY2(status(nr) == text || (status(nr).startsWith(text + " (Synchronisation failed: ") && status(nr).endsWith(")")),
                     qPrintable(status(nr)));
        }
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(CtrlTest::makeCertificates(&error), qPrintable(error));
        const QString foreign = TestEnv::root() + QStringLiteral("/foreign-certs");
        QVERIFY2(makeForeignCertificates(foreign, &error), qPrintable(error));

        for (const Location &l : kLocations) {
            auto s = std::make_unique<CtrlTest::Server>(QLatin1String(l.folder));
            QProcess creator;
            const QString users = s->root + QStringLiteral("/users.ini");
            const QString password = l.trouble == OtherPassword ? QStringLiteral("otherpw") : QStringLiteral("rootpw");
            creator.start(TestEnv::binDir() + "/OndaroUserCreator", {"-r", "-p", password, "-f", users});
            QVERIFY(creator.waitForFinished(30000) && creator.exitCode() == 0);
            s->userFile = readFile(users);
            if (l.trouble == Healthy) {
                // The real recorder and plug-in, on a simulated receiver of its own.
                QVERIFY(s->useRealRecorder());
                s->env.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(ONDARO_SIM_DIR));
                s->env.insert(QStringLiteral("ONDARO_SIM_DEVICES"), QStringLiteral("1"));
                s->env.insert(QStringLiteral("ONDARO_SIM_SERIAL"), QString::fromLatin1(l.serial));
                s->env.insert(QStringLiteral("ONDARO_SIM_TONES"), QStringLiteral("100500000:-20"));
            }
            if (l.trouble == ForeignRoot) {
                s->withCertificate = false;
                QVERIFY(QFile::copy(foreign + "/server.crt", s->cfg + "/cert/sensorModul.crt"));
                QVERIFY(QFile::copy(foreign + "/server.key", s->cfg + "/cert/sensorModul.key"));
            }
            QFile ini(s->cfg + QStringLiteral("/ondarolocation.ini"));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("LocationName=" + l.name + "\n[Sdr]\nSearchTimeOut=30\nSearchInterval=2\n[Record]\nRecordPath="
                      + s->root.toUtf8() + "/results\nBaseFileName=rec\nMaxAge=0\nMinDiskSpace=0\n");
            ini.close();
            QVERIFY2(s->start(&error), qPrintable(error));
            m_servers.push_back(std::move(s));
        }
        for (uint nr = 1; nr <= 2; ++nr)
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(serverFile(nr, "generate.velcfg")).size() > 0, 90000);

        // The steward's saved settings: the four locations, one job at a time, no timed poll.
        const QString settings = TestEnv::root() + "/steward.ini";
        {
            QSettings s(settings, QSettings::IniFormat);
            s.setValue(QLatin1String(QOndaroStewardDoc::kRootPasswordKey), "rootpw");
            s.setValue("MaxClientRequest", 1);
            s.setValue("AutoUpdateStatus", 0);
            s.setValue("DeviceListCount", kCount);
            for (int i = 0; i < kCount; ++i)
                s.setValue(QStringLiteral("DeviceList_%1").arg(i), "127.0.0.1");
        }
        // The product always uses port 50394; here each device number has its server's port.
        std::vector<quint16> ports;
        for (const auto &s : m_servers)
            ports.push_back(quint16(s->port));
        m_doc = std::make_unique<QOndaroStewardDoc>(&m_prompt, settings, [ports](QOndaroClient *c) {
            c->setServerPort(ports.at(c->deviceNr() - 1));
            c->setRootCertificate(CtrlTest::caFile());
            c->setRecordDeviceCommonName(QStringLiteral("Ondaro Client"));
        });
        QCOMPARE(m_doc->Devices().size(), kCount);
        QCOMPARE(m_doc->MaxClientRequest, 1);
        // The stored limit holds already for the update jobs that start with the document.
        observe();
        QCOMPARE(m_maxBusy, 1);
        QCOMPARE(m_queued, (QSet<uint>{2, 3, 4}));
        m_doc->SetConfigProgram(TestEnv::binDir() + "/OndaroConfig");
        m_db = TestEnv::root() + "/steward.veldb";
        QCOMPARE(m_doc->CreateSqlDb(m_db), QString());
        connect(m_doc->Model(), &QAbstractItemModel::dataChanged, this, [this] { observe(); });
        connect(m_doc.get(), &QOndaroStewardDoc::Signal_Device_Control_Update, this, [this] { observe(); });
        waitAllIdle();
    }

    void cleanupTestCase()
    {
        if (m_doc) {
            m_doc->disconnect(this);
            m_doc->Model()->disconnect(this);
        }
        m_doc.reset();
        for (const auto &s : m_servers)
            QVERIFY(s->stop());
        m_servers.clear();
    }

    // The update at start: names of the reachable locations, the reason of the others.
    void updateAtStartShowsEachLocation()
    {
        QCOMPARE(device(1)->clstrName, QStringLiteral("Nordhang"));
        QCOMPARE(device(2)->clstrName, QStringLiteral("Suedtal"));
        QVERIFY2(status(1).startsWith("<Stopped>"), qPrintable(status(1)));
        QVERIFY2(status(2).startsWith("<Stopped>"), qPrintable(status(2)));
        verifyTroubleTexts();
    }

    void forceDeviceInfoImportsBothReceivers()
    {
        QCOMPARE(sqlite(m_db, "SELECT count(*) FROM DeviceSdr_Table"), QString("0"));
        QCOMPARE(m_doc->RequestForceDeviceInfo(1), QString());
        QCOMPARE(m_doc->RequestForceDeviceInfo(2), QString());
        waitAllIdle();
        QVERIFY2(status(1).startsWith("<Stopped>"), qPrintable(status(1)));
        QVERIFY2(status(2).startsWith("<Stopped>"), qPrintable(status(2)));
        QCOMPARE(sqlite(m_db, "SELECT SdrSer FROM DeviceSdr_Table ORDER BY SdrSer"), QString("00000011\n00000022"));
    }

    // With one job at a time, synchronising all devices serves them one after the other;
    // each reachable location receives the record configuration exported for it.
    void syncAllRunsOneAfterTheOther()
    {
        addRecordJob(1, 99000000, 101000000);
        addRecordJob(2, 100000000, 101000000);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(sqlite(m_db, "SELECT count(*) FROM AssignRecord_Table"), QString("2"));
        QFile::remove(serverFile(1, "record.velcfg"));
        QFile::remove(serverFile(2, "record.velcfg"));

        resetObservation();
        QCOMPARE(m_doc->RequestSync(0), QString());
        waitAllIdle();
        QCOMPARE(m_maxBusy, 1);
        QCOMPARE(m_starts, (QList<uint>{1, 2, 3, 4}));
        QVERIFY(m_queued.contains(4));
        for (uint nr = 1; nr <= 2; ++nr) {
            QVERIFY2(status(nr).startsWith("<Stopped>"), qPrintable(status(nr)));
            QVERIFY(QFileInfo(serverFile(nr, "record.velcfg")).size() > 0);
            QCOMPARE(readFile(serverFile(nr, "record.velcfg")), readFile(device(nr)->clstrTempPath + "/record.velcfg"));
        }
        // Each location got its own job, not its neighbour's.
        QVERIFY(readFile(serverFile(1, "record.velcfg")) != readFile(serverFile(2, "record.velcfg")));
        // A failed synchronisation fetched nothing: no import hides the reason.
        verifyTroubleTexts();
    }

    // Recording on one location leaves the other stopped; a status poll of all devices shows it.
    void startOneWhileTheOtherStaysStopped()
    {
        QCOMPARE(m_doc->RequestStart(1), QString());
        waitAllIdle();
        QVERIFY2(status(1).startsWith("<Running>"), qPrintable(status(1)));
        QTRY_VERIFY_WITH_TIMEOUT(!monitorFiles(results(1)).isEmpty(), 120000);

        resetObservation();
        QCOMPARE(m_doc->RequestStatus(0), QString());
        waitAllIdle();
        QCOMPARE(m_maxBusy, 1);
        QCOMPARE(m_starts, (QList<uint>{1, 2, 3, 4}));
        QVERIFY2(status(1).startsWith("<Running>"), qPrintable(status(1)));
        QVERIFY2(status(2).startsWith("<Stopped>"), qPrintable(status(2)));
        QCOMPARE(int(m_doc->GetRunStatus(1)), int(RunStatus_Running));
        QCOMPARE(int(m_doc->GetRunStatus(2)), int(RunStatus_Stopped));
        verifyTroubleTexts();
        QCOMPARE(monitorFiles(results(2)), QStringList());

        QCOMPARE(m_doc->RequestClearError(1), QString());
        waitAllIdle();
        QVERIFY2(status(1).startsWith("<Running>"), qPrintable(status(1)));

        QCOMPARE(m_doc->RequestStop(1), QString());
        waitAllIdle();
        QVERIFY2(status(1).startsWith("<Stopped>"), qPrintable(status(1)));
        QCOMPARE(int(m_doc->GetRunStatus(1)), int(RunStatus_Stopped));
        QVERIFY2(status(2).startsWith("<Stopped>"), qPrintable(status(2)));
    }

    // The export sends the configuration the database holds for that location only.
    void exportSendsToOneLocation()
    {
        const QByteArray northBefore = readFile(serverFile(1, "record.velcfg"));
        QFile::remove(serverFile(2, "record.velcfg"));
        QCOMPARE(m_doc->RequestExportRecordCfg(2), QString());
        waitAllIdle();
        QVERIFY2(status(2).startsWith("<Stopped>"), qPrintable(status(2)));
        QVERIFY(QFileInfo(serverFile(2, "record.velcfg")).size() > 0);
        QCOMPARE(readFile(serverFile(2, "record.velcfg")), readFile(device(2)->clstrTempPath + "/record.velcfg"));
        QCOMPARE(readFile(serverFile(1, "record.velcfg")), northBefore);
    }
};

QTEST_MAIN(TstStewardTwoServers)
#include "tst_steward_twoservers.moc"
