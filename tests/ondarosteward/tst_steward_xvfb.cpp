// The steward under a real X server (xvfb-run), used as a person would with xdotool: one real
// control program on 127.0.0.1 runs the real recorder on the simulated receiver. Select the
// location, synchronise it, start recording and see "Running" in the tree, stop it, quit with
// Ctrl+Q. Two more entries of the location: one whose client trusts a foreign root, one that
// logs in with a wrong password; both show their errors in the tree. A picture at each step.
// Then the demo's location, recording when the steward opens on it, is synchronised from the
// database that OndaroMakeCfgDb made and records again with what it was sent.
#include <QtTest>

#include "appsupport/prompt.h"
#include "helper_controlserver.h"
#include "ondarofileformat.h"
#include "qondarostewarddoc.h"
#include "recordcfgbuilder.h"
#include "screenshot.h"
#include "testenv.h"

namespace {
const QByteArray kLocation = "Testplatz";

// Runs under xvfb-run: the window in the background, then the person at the mouse (one of the
// bodies below).
const char kScriptHead[] = R"(#!/bin/sh
host="$1"; out="$2"; shift 2
QT_QPA_PLATFORM=xcb "$host" "$@" "$out" > "$out/host.log" 2>&1 &
pid=$!
has() { grep -qx "$1" "$out/state.txt" 2>/dev/null; }
# Waits until the state holds every pattern, at most $1 tenths of a second.
wait_for() {
    limit=$1; shift; i=0
    while [ $i -lt $limit ]; do
        ok=1
        for p in "$@"; do has "$p" || ok=0; done
        [ $ok = 1 ] && return 0
        kill -0 $pid 2>/dev/null || { echo "the steward ended"; exit 91; }
        sleep 0.1; i=$((i+1))
    done
    echo "no state $*"; cat "$out/state.txt"; kill $pid; wait $pid; exit 92
}
click() {
    set -- $(grep "^$1 " "$out/coords.txt")
    xdotool mousemove --sync "$2" "$3" click 1
}
shot() {
    echo "$1" > "$out/shot.req"; i=0
    while [ -f "$out/shot.req" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done
}
)";

const char kRecordStartStop[] = R"(
wait_for 1800 "idle=1" "word=Stopped" "others=1"
shot steward_xvfb_1_listed
click row
wait_for 100 "shown=1"
click sync
sleep 1
wait_for 1800 "idle=1" "word=Stopped" "button=Start Ondaro" "enabled=1"
echo "synchronised"
shot steward_xvfb_2_synchronised
click startstop
sleep 1
wait_for 1800 "idle=1" "word=Running" "button=Stop Ondaro"
echo "recording"
shot steward_xvfb_3_recording
click startstop
sleep 1
wait_for 1800 "idle=1" "word=Stopped" "button=Start Ondaro"
echo "stopped"
shot steward_xvfb_4_stopped
click row
xdotool key ctrl+q
wait $pid
echo "exit $?"
)";

// The location records when the steward opens; it is synchronised and records again.
const char kSynchroniseRunning[] = R"(
wait_for 1800 "idle=1" "word=Running"
click row
wait_for 100 "shown=1" "button=Stop Ondaro"
echo "recording"
shot steward_xvfb_demo_1_recording
click sync
# The upload of the record configuration and the start after it belong to the synchronisation.
wait_for 3000 "step=Stop recording" "step=Send record configuration" "step=Start recording" "idle=1" "word=Running" "button=Stop Ondaro"
echo "synchronised"
shot steward_xvfb_demo_2_synchronised
xdotool key ctrl+q
wait $pid
echo "exit $?"
)";

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs a program to its end; false with its output in *error when it fails.
bool runTool(const QString &program, const QStringList &args, QString *error)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(10000);
    }
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return true;
    *error = QStringLiteral("%1 %2: %3").arg(program, args.join(' '), QString::fromLocal8Bit(p.readAll()));
    return false;
}
} // namespace

class TstStewardXvfb : public QObject
{
    Q_OBJECT

    QString m_xvfb;

    // The location: control program, recorder on the simulated receiver with the given carriers,
    // user root with the password "rootpw". Not started.
    void prepareLocation(CtrlTest::Server &server, const QByteArray &location, const QByteArray &tones)
    {
        QVERIFY(server.useRealRecorder());
        QFile ini(server.cfg + QStringLiteral("/ondarolocation.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("LocationName=" + location + "\n[Sdr]\nSearchTimeOut=30\nSearchInterval=2\n[Record]\nRecordPath="
                  + server.root.toUtf8() + "/results\nBaseFileName=rec\nMaxAge=0\nMinDiskSpace=0\n");
        ini.close();
        qputenv("LD_LIBRARY_PATH", ONDARO_SIM_DIR);
        qputenv("ONDARO_SIM_TONES", tones);
        qputenv("ONDARO_SIM_DEVICES", "1");
        QProcess creator;
        const QString users = server.root + QStringLiteral("/users.ini");
        creator.start(TestEnv::binDir() + "/OndaroUserCreator", {"-r", "-p", "rootpw", "-f", users});
        QVERIFY(creator.waitForFinished(30000) && creator.exitCode() == 0);
        server.userFile = readFile(users);
    }

    // The steward's window under xvfb-run with the person's script (head and body); the output
    // of the script and of the window, and the pictures saved under their names.
    QByteArray runPerson(const QString &out, const QByteArray &body, const QStringList &hostArgs,
                         const QStringList &shots, const QProcessEnvironment &env)
    {
        QDir().mkpath(out);
        const QString script = out + "/person.sh";
        QFile sf(script);
        if (!sf.open(QIODevice::WriteOnly))
            return "cannot write " + script.toUtf8();
        sf.write(QByteArray(kScriptHead) + body);
        sf.close();
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString host = QString::fromUtf8(qgetenv("ONDARO_BUILD_DIR")) + "/tests/stewardhost/steward_xvfb_host";
        // The script hands the folder for the state and pictures to the host as its last argument.
        QStringList args = TestEnv::xvfbServerArgs() + QStringList{"-s", "-screen 0 1920x1080x24", script, host, out};
        args << hostArgs;
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(m_xvfb, args);
        if (!p.waitForStarted(30000))
            return "xvfb-run did not start";
        if (!p.waitForFinished(840000)) {
            p.kill();
            p.waitForFinished(10000);
        }
        for (const QString &name : shots) {
            QImage shot(out + "/" + name + ".png");
            if (!shot.isNull())
                TestEnv::saveScreenshot(shot, name);
        }
        return p.readAll() + "\n--- steward ---\n" + readFile(out + "/host.log");
    }

private slots:
    void initTestCase()
    {
        m_xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
        if (m_xvfb.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xvfb-run or xdotool is not installed: the run under a real X server is skipped");
        QString error;
        QVERIFY2(CtrlTest::makeCertificates(&error), qPrintable(error));
    }

    void recordAsAPersonWould()
    {
        QString error;
        CtrlTest::Server server(QStringLiteral("location"));
        prepareLocation(server, kLocation, "100500000:-20");
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(server.start(&error), qPrintable(error));

        // The steward's database with a record job for the location, made by the configuration program.
        const QString db = TestEnv::root() + "/steward.veldb";
        {
            OndaroScriptedPrompt prompt;
            QOndaroStewardDoc doc(&prompt, TestEnv::root() + "/scratch.ini");
            QCOMPARE(doc.CreateSqlDb(db), QString());
        }
        using namespace RecordCfgBuilder;
        File f;
        f.Header = header(kLocation);
        f.Sdrs << sdr("RtlSdr", "00000001");
        f.RecordCfgs << spectrum(1, "Band", 99000000, 101000000, 500, 2000, 250);
        f.AssignRecords << assignRecord(1, f.Header.LocationNr, 1, f.Sdrs[0].SdrNr);
        const QString jobs = TestEnv::root() + "/jobs.velcfg";
        QCOMPARE(write(jobs, f), QString());
        QProcess config;
        config.start(TestEnv::binDir() + "/OndaroConfig", {"--sqlite=" + db, "--import=" + jobs, "--nogui", "--exit"});
        QVERIFY(config.waitForFinished(60000));
        QCOMPARE(config.exitCode(), 0);

        const QString settings = TestEnv::root() + "/steward.ini";
        {
            QSettings s(settings, QSettings::IniFormat);
            s.setValue(QLatin1String(QOndaroStewardDoc::kRootPasswordKey), "rootpw");
            s.setValue("DeviceListCount", 3);
            for (int i = 0; i < 3; ++i)
                s.setValue(QString("DeviceList_%1").arg(i), "127.0.0.1");
            s.setValue("SqlConnect", db);
            s.setValue("GuiStyle", 1);
        }
        // A root the location's certificate does not come from.
        const QString foreign = TestEnv::root() + "/foreign-ca.crt";
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", TestEnv::root() + "/foreign-ca.key",
                                  "-out", foreign, "-days", "30", "-subj", "/O=Elsewhere/CN=Foreign Root"});
        QVERIFY(openssl.waitForFinished(60000) && openssl.exitCode() == 0);
        const QString out = TestEnv::root() + "/xvfb";
        const QByteArray log =
            runPerson(out, kRecordStartStop,
                      {settings, QString::number(server.port), CtrlTest::caFile(), TestEnv::binDir(), foreign},
                      {"steward_xvfb_1_listed", "steward_xvfb_2_synchronised", "steward_xvfb_3_recording",
                       "steward_xvfb_4_stopped"},
                      QProcessEnvironment::systemEnvironment());
        QVERIFY2(log.contains("synchronised\nrecording\nstopped\nexit 0"), log.constData());
        const QByteArray state = readFile(out + "/state.txt");
        // The foreign root refuses the location's certificate; the wrong password is refused by the server.
        QVERIFY2(state.contains("\ndev2=Can not get status: <Disconnected>") && state.contains("certificate"), state.constData());
        QVERIFY2(state.contains("\ndev3=Can not get status: <Failed>Server error: "), state.constData());
        QVERIFY(server.stop());
    }

    // The demo's location as run.sh sets it up: the recorder's device configuration, the record
    // configuration of OndaroMakeCfg (a band job and a power-level event), the steward's database
    // made from both by OndaroMakeCfgDb, and the control program recording from its start.
    void synchroniseTheRecordingDemoLocation()
    {
        const QByteArray location = "Ondaro demo";
        QString error;
        CtrlTest::Server server(QStringLiteral("demo"));
        prepareLocation(server, location, "446006250:-30,446056250:-25,446143750:-35");
        if (QTest::currentTestFailed())
            return;
        const QString ini = server.cfg + "/ondarolocation.ini", reccfg = server.cfg + "/record.velcfg",
                      devcfg = server.cfg + "/generate.velcfg", db = server.root + "/desk/steward.veldb";
        QDir().mkpath(server.root + "/desk");
        QDir().mkpath(server.tmp);
        QVERIFY2(runTool(TestEnv::binDir() + "/OndaroRecord",
                         {"--generate", "--config", ini, "--reccfg", reccfg, "--devcfg", devcfg, "--message",
                          server.root + "/generate-status.ini"},
                         &error),
                 qPrintable(error));
        QVERIFY2(runTool(TestEnv::binDir() + "/OndaroMakeCfg",
                         {"--out", reccfg, "--location", location, "--from-devcfg", devcfg, "--band",
                          "446000000:446200000", "--points", "400", "--jobtime", "60000", "--collect", "1000",
                          "--event", "446050000:446062500:-80", "--command", "/bin/true"},
                         &error),
                 qPrintable(error));
        QVERIFY2(runTool(TestEnv::binDir() + "/OndaroMakeCfgDb", {"--db", db, "--devcfg", devcfg, "--reccfg", reccfg},
                         &error),
                 qPrintable(error));
        const QByteArray made = readFile(reccfg);
        server.settings.insert(QStringLiteral("recordRunningStatus"), true);
        QVERIFY2(server.start(&error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(readFile(server.statusFile()).contains("job is running"), 120000);

        const QString settings = server.root + "/desk/steward.ini";
        {
            QSettings s(settings, QSettings::IniFormat);
            s.setValue(QLatin1String(QOndaroStewardDoc::kRootPasswordKey), "rootpw");
            s.setValue("DeviceListCount", 1);
            s.setValue("DeviceList_0", "127.0.0.1");
            s.setValue("SqlConnect", db);
            s.setValue("GuiStyle", 1);
        }
        // The steward's own runtime folder: its work folder for the location lies below it.
        const QString runtime = server.root + "/desk/runtime";
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime);
        QFile::remove(server.statusFile());
        const QString out = server.root + "/desk/xvfb";
        const QByteArray log = runPerson(out, kSynchroniseRunning,
                                         {settings, QString::number(server.port), CtrlTest::caFile(), TestEnv::binDir()},
                                         {"steward_xvfb_demo_1_recording", "steward_xvfb_demo_2_synchronised"}, env);
        QVERIFY2(log.contains("recording\nsynchronised\nexit 0"), log.constData());
        const QByteArray state = readFile(out + "/state.txt");
        QVERIFY2(state.contains("\nstatus=<Running>"), state.constData());

        // The location holds what the steward exported from its database and sent, and records with it.
        const QString folder = QString::fromUtf8(state.mid(state.indexOf("\nfolder=") + 8).split('\n').first());
        const QByteArray sent = readFile(folder + "/record.velcfg");
        QVERIFY2(!sent.isEmpty() && folder.startsWith(runtime), qPrintable(folder));
        QCOMPARE(readFile(reccfg), sent);
        QVERIFY(sent != made);
        COndaroConfig reader;
        StructMonitorFileHeader h;
        QCOMPARE(reader.Read_Open(reccfg, &h, 0), QString());
        QCOMPARE(QByteArray(h.LocationName), location);
        QMap<int, int> kinds;
        StructMonitorRecord r;
        QString readError;
        while (reader.Read_Record(&r, &readError) == MonitorFile_Ok) {
            ++kinds[r.RecordKind];
            if (r.RecordKind == MonitorRecord_AssignEvent)
                QCOMPARE(QByteArray(r.AssignEvent.CommandLine), QByteArray("/bin/true"));
        }
        reader.Read_Close();
        QCOMPARE(kinds.value(MonitorRecord_AssignRecord), 1);
        QCOMPARE(kinds.value(MonitorRecord_AssignEvent), 1);
        // The recorder started after the upload loaded that file (its creation time) and runs its job.
        const QDateTime created = QDateTime::fromSecsSinceEpoch(h.CreateTime, Qt::UTC);
        const QByteArray loaded = "Created : '" + created.toString("yyyy-MM-dd H:mm:ss").toUtf8() + "'";
        QTRY_VERIFY2_WITH_TIMEOUT(readFile(server.tmp + "/OndaroRecord.log").contains(loaded)
                                      && readFile(server.statusFile()).contains("job is running"),
                                  (readFile(server.tmp + "/OndaroRecord.log") + readFile(server.statusFile())).constData(),
                                  120000);
        QVERIFY(server.stop());
    }
};

QTEST_GUILESS_MAIN(TstStewardXvfb)
#include "tst_steward_xvfb.moc"
