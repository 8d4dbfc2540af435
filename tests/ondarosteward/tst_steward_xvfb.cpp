// The steward under a real X server (xvfb-run), used as a person would with xdotool: one real
// control program on 127.0.0.1 runs the real recorder on the simulated receiver. Select the
// location, synchronise it, start recording and see "Running" in the tree, stop it, quit with
// Ctrl+Q. Two more entries of the location: one whose client trusts a foreign root, one that
// logs in with a wrong password; both show their errors in the tree. A picture at each step.
#include <QtTest>

#include "appsupport/prompt.h"
#include "helper_controlserver.h"
#include "qondarostewarddoc.h"
#include "recordcfgbuilder.h"
#include "screenshot.h"
#include "testenv.h"

namespace {
const QByteArray kLocation = "Testplatz";

// Runs under xvfb-run: the window in the background, then the person at the mouse.
const char kScript[] = R"(#!/bin/sh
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

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TstStewardXvfb : public QObject
{
    Q_OBJECT

private slots:
    void recordAsAPersonWould()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xvfb.isEmpty() || xdotool.isEmpty())
            QSKIP("xvfb-run or xdotool is not installed: the run under a real X server is skipped");
        QString error;
        QVERIFY2(CtrlTest::makeCertificates(&error), qPrintable(error));

        // The location: control program, recorder on the simulated receiver, user root.
        CtrlTest::Server server(QStringLiteral("location"));
        const QString prog = server.root + QStringLiteral("/recorder");
        QDir().mkpath(prog);
        QVERIFY(QFile::link(TestEnv::binDir() + "/OndaroRecord", prog + "/OndaroRecord"));
        QVERIFY(QFile::copy(TestEnv::binDir() + "/OndaroDriver_RtlSdr.so", prog + "/OndaroDriver_RtlSdr.so"));
        server.settings.insert(QStringLiteral("velRecordBinDirectory"), prog);
        QFile ini(server.cfg + QStringLiteral("/ondarolocation.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("LocationName=" + kLocation + "\n[Sdr]\nSearchTimeOut=30\nSearchInterval=2\n[Record]\nRecordPath="
                  + server.root.toUtf8() + "/results\nBaseFileName=rec\nMaxAge=0\nMinDiskSpace=0\n");
        ini.close();
        qputenv("LD_LIBRARY_PATH", ONDARO_SIM_DIR);
        qputenv("ONDARO_SIM_TONES", "100500000:-20");
        qputenv("ONDARO_SIM_DEVICES", "1");
        QProcess creator;
        const QString users = server.root + QStringLiteral("/users.ini");
        creator.start(TestEnv::binDir() + "/OndaroUserCreator", {"-r", "-p", "rootpw", "-f", users});
        QVERIFY(creator.waitForFinished(30000) && creator.exitCode() == 0);
        server.userFile = readFile(users);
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
        QDir().mkpath(out);
        const QString script = TestEnv::root() + "/person.sh";
        QFile sf(script);
        QVERIFY(sf.open(QIODevice::WriteOnly));
        sf.write(kScript);
        sf.close();
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(xvfb, {"-a", "-s", "-screen 0 1920x1080x24", script,
                       QString::fromUtf8(qgetenv("ONDARO_BUILD_DIR")) + "/tests/stewardhost/steward_xvfb_host", out,
                       settings, QString::number(server.port), CtrlTest::caFile(), TestEnv::binDir(), foreign});
        QVERIFY(p.waitForStarted(30000));
        if (!p.waitForFinished(840000)) {
            p.kill();
            p.waitForFinished(10000);
        }
        const QByteArray log = p.readAll() + "\n--- steward ---\n" + readFile(out + "/host.log");
        for (const char *name : {"steward_xvfb_1_listed", "steward_xvfb_2_synchronised", "steward_xvfb_3_recording",
                                 "steward_xvfb_4_stopped"}) {
            QImage shot(out + "/" + name + ".png");
            if (!shot.isNull())
                TestEnv::saveScreenshot(shot, name);
        }
        QVERIFY2(log.contains("synchronised\nrecording\nstopped\nexit 0"), log.constData());
        const QByteArray state = readFile(out + "/state.txt");
        // The foreign root refuses the location's certificate; the wrong password is refused by the server.
        QVERIFY2(state.contains("\ndev2=Can not get status: <Disconnected>") && state.contains("certificate"), state.constData());
        QVERIFY2(state.contains("\ndev3=Can not get status: <Failed>Server error: "), state.constData());
        QVERIFY(server.stop());
    }
};

QTEST_GUILESS_MAIN(TstStewardXvfb)
#include "tst_steward_xvfb.moc"
