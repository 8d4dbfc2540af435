// The recorder program, started as a process: command line, location settings, driver
// plug-ins, receiver search, device configuration file, named semaphores and exit codes.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <cstring>

#include "codec.h"
#include "ondarorecordstatus.h"
#include "ondarofileformat.h"
#include "systemsignalling.h"
#include "testenv.h"

namespace {
// Fields copied from one loaded status; action and result start at 0x7FFFFFFF and seq at 0, so a
// status file that is missing or unreadable fails every comparison against the action and result
// codes the tests expect.
struct Status {
    quint32 seq = 0;
    int action = 0x7FFFFFFF;
    int result = 0x7FFFFFFF;
    QString message;
};

// Read from the file as it stands, as the control program reads it. Not through QSettings: it
// keeps what it parsed per path and takes a file of the same size and modification time as
// unchanged, so a status rewritten within one tick of the file system's clock at the same size
// ("Starting..." and "Bye, bye..." are) would read as the one before.
Status readStatus(const QString &path)
{
    // When LoadStatus fails, for instance before the recorder has written anything, the defaults
    // are returned with an empty message, so the QTRY polls below keep waiting instead of failing.
    Status s;
    StructOndaroRecordStatus status;
    if (!QOndaroRecordStatus::LoadStatus(path, status))
        return s;
    s.seq = status.ulSequenceNumber;
    s.action = int(status.eLastAction);
    s.result = int(status.eLastActionResult);
    s.message = status.clstrStatusMsg;
    return s;
}

// How long a recorder may take from its start to its first status, on two loaded cores.
constexpr int kStartMs = 60000;

// Sets the named system event the recorder watches; QVERIFY inside this void helper returns only
// from the helper, so a failed set is recorded while the calling test keeps running.
void release(const char *key)
{
    QVERIFY(QSystemSignalling::SetEventQ(QString::fromLatin1(key)));
}
}

// Each test builds a fresh case folder with makeCase, writes the location settings with writeIni,
// runs the recorder with the paths from fileArgs, and then checks the exit code, the printed
// output and the status file read back through readStatus.
class TstOndaroRecord : public QObject
{
    Q_OBJECT

    int m_counter = 0;
    QString m_dir;     // this case's folder
    QString m_program; // the recorder in a program folder of its own
    // Set by makeCase; writeIni, fileArgs and the status reads use them, so makeCase must run
    // first in every test.
    QString m_ini, m_status, m_devcfg, m_reccfg;

    // A program folder with the recorder and, when asked, the stand-in driver plug-in.
    void makeCase(bool withDriver, const QString &driverSubFolder = QString())
    {
        // The counter rises with every call, so each test and each data row gets its own folder
        // (case1, case2, ...) and no run sees files left by another.
        m_dir = TestEnv::root() + QStringLiteral("/case%1").arg(++m_counter);
        QDir().mkpath(m_dir + "/prog");
        QDir().mkpath(m_dir + "/cfg");
        m_program = m_dir + "/prog/OndaroRecord";
        // The recorder is linked into prog, so it runs from its own program folder; the driver
        // plug-in is placed there or in a subfolder of it, which
        // driverInSubFolderIsFoundAndEntryMatchesByName relies on.
        QVERIFY(QFile::link(TestEnv::binDir() + "/OndaroRecord", m_program));
        if (withDriver) {
            const QString folder = m_dir + "/prog/" + driverSubFolder;
            QDir().mkpath(folder);
            // Copied under the name OndaroDriver_Fake.so; settings entries such as SdrDriver_1=Fa
            // are matched against this file name.
            QVERIFY(QFile::copy(QStringLiteral(ONDARO_FAKE_DRIVER), folder + "/OndaroDriver_Fake.so"));
        }
        // All four files sit in cfg, apart from the program folder; none is created here, and each
        // exists only once a test or the recorder writes it.
        m_ini = m_dir + "/cfg/ondarolocation.ini";
        m_status = m_dir + "/cfg/velrecordstatus.ini";
        m_devcfg = m_dir + "/cfg/generate.velcfg";
        m_reccfg = m_dir + "/cfg/record.velcfg";
    }

    void writeIni(const QByteArray &content)
    {
        QFile f(m_ini);
        // Truncate makes each call replace the whole file; if open fails, QVERIFY returns from
        // this helper and nothing is written.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

    QByteArray goodIni(const QByteArray &sdr = QByteArray()) const
    {
        // The sdr text goes between LocationName and [Record], so callers pass a complete section;
        // goodIni("[Sdr]\nSearchTimeOut=1\n") gives LocationName=Testplatz, then [Sdr] with
        // SearchTimeOut=1, then [Record] with RecordPath=<case folder>/results, BaseFileName=rec,
        // MaxAge=0 and MinDiskSpace=0.
        return "LocationName=Testplatz\n" + sdr + "[Record]\nRecordPath=" + m_dir.toUtf8()
            + "/results\nBaseFileName=rec\nMaxAge=0\nMinDiskSpace=0\n";
    }

    QStringList fileArgs() const
    {
        // Option and value alternate, and emptyPathsAreRefused clears a value at indexOf(option) +
        // 1, so each option must stay directly before its path.
        return {"--config", m_ini, "--message", m_status, "--devcfg", m_devcfg, "--reccfg", m_reccfg};
    }

    void startRecorder(QProcess &p, const QStringList &args, const QStringList &env = {})
    {
        // The recorder inherits the test's environment plus each "KEY=VALUE" entry, split at the
        // first '='; "FAKE_SDR_SERIALS=A1,00000001,00000001" keeps its commas in the value, and
        // "FAKE_SDR_SERIALS=" sets an empty value.
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const QString &kv : env)
            e.insert(kv.section('=', 0, 0), kv.section('=', 1));
        p.setProcessEnvironment(e);
        p.setWorkingDirectory(m_dir);
        p.start(m_program, args);
        // A failed start is recorded and returns only from this helper, so callers go on to wait
        // on a process that never ran.
        QVERIFY(p.waitForStarted(30000));
    }

    // Runs the recorder to its end; returns the exit code (-1000 when it did not end).
    int runRecorder(const QStringList &args, const QStringList &env = {}, QByteArray *out = nullptr,
                    QByteArray *err = nullptr)
    {
        QProcess p;
        startRecorder(p, args, env);
        // If the recorder is still running after 60 s it is killed and reaped, and -1000 is
        // returned; a crash returns -1001 because the exit code means nothing then.
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return -1000;
        }
        // Output is read after the process has ended, from what QProcess buffered while it ran.
        if (out)
            *out = p.readAllStandardOutput();
        if (err)
            *err = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1001;
    }

private slots:
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stdoutHas");
        // An empty stdoutHas matches any output, so the two error rows check only the exit code.
        QTest::newRow("help") << QStringList{"--help"} << 0 << "--generate";
        QTest::newRow("version") << QStringList{"--version"} << 0 << "OndaroRecord 2020.12.1";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << 1 << "";
        QTest::newRow("missing value") << QStringList{"--config"} << 1 << "";
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, stdoutHas);
        // No location settings are written; these rows end on the command line alone.
        makeCase(true);
        QByteArray out;
        QCOMPARE(runRecorder(args, {}, &out), exitCode);
        QVERIFY2(out.contains(stdoutHas.toUtf8()), out.constData());
    }

    void emptyPathsAreRefused_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("text");
        QTest::newRow("config") << "--config" << "Can not start, no basic configuration (--config)";
        QTest::newRow("reccfg") << "--reccfg" << "Can not start, no record configuration(--reccfg)";
        QTest::newRow("devcfg") << "--devcfg" << "Can not start, no device configuration(--devcfg)";
    }
    void emptyPathsAreRefused()
    {
        QFETCH(QString, option);
        QFETCH(QString, text);
        makeCase(true);
        writeIni(goodIni());
        QStringList args = fileArgs();
        // Clears only the value after the option; for "--reccfg" at index 6, index 7 becomes
        // empty, while --message still points to m_status, so the refusal is written where
        // readStatus looks.
        args[args.indexOf(option) + 1] = QString();
        QCOMPARE(runRecorder(args), 253);
        const Status s = readStatus(m_status);
        QCOMPARE(s.action, -2);
        QCOMPARE(s.result, -1);
        // The expected texts are matched exactly as given in the data rows, including their
        // spacing.
        QVERIFY2(s.message.endsWith(text), qPrintable(s.message));
    }

    void logModeListsTheOptions()
    {
        makeCase(true);
        // An empty settings file is enough, since only the option listing printed in -l mode is
        // checked, not the exit code.
        writeIni("");
        QByteArray out;
        runRecorder(QStringList{"-l"} + fileArgs(), {}, &out);
        const QList<QByteArray> lines = out.split('\n');
        QVERIFY(lines.size() > 7);
        QCOMPARE(lines.at(0), QByteArray("OndaroRecord 2020.12.1"));
        QCOMPARE(lines.at(1), QByteArray("--logmode: 'TRUE'"));
        QCOMPARE(lines.at(2), "--config: '" + m_ini.toUtf8() + "'");
        QCOMPARE(lines.at(5), "--message: '" + m_status.toUtf8() + "'");
        QCOMPARE(lines.at(6), QByteArray("--generate: 'FALSE'"));
    }

    void noPlugin()
    {
        makeCase(false);
        writeIni(goodIni());
        QByteArray err;
        QCOMPARE(runRecorder(fileArgs(), {}, nullptr, &err), 254);
        QVERIFY2(err.contains("OndaroRecord: Error no SDR driver found..."), err.constData());
        QVERIFY(err.contains("OndaroRecord: Error -2!"));
        // With no driver plug-in, the recorder reports only on standard error and ends before it
        // creates the --message file.
        QVERIFY(!QFileInfo::exists(m_status));
    }

    void locationSettingsErrors_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("text");
        // Each "@" in a row is replaced with the case folder by the test, and "@INI" in the
        // expected text with the settings path, so RecordPath lands inside the case.
        const QByteArray rec = "[Record]\nRecordPath=@/r\nBaseFileName=x\nMaxAge=0\nMinDiskSpace=0\n";
        QTest::newRow("no location name") << rec << "Error: 'LocationName' not defined or wrong! (Cfg:@INI)";
        // Each row has one wrong or missing entry and otherwise valid settings; SdrCount is
        // refused both above the range (65) and below it (-1).
        QTest::newRow("search time-out 0") << "LocationName=a\n[Sdr]\nSearchTimeOut=0\n" + rec
                                           << "Error: 'SearchTimeOut' not defined or wrong! (Cfg:@INI)";
        QTest::newRow("search interval -1") << "LocationName=a\n[Sdr]\nSearchInterval=-1\n" + rec
                                            << "Error: 'SearchInterval' not defined or wrong! (Cfg:@INI)";
        QTest::newRow("SdrCount 65") << "LocationName=a\n[Sdr]\nSdrCount=65\n" + rec
                                     << "Error: 'SdrCount' not defined or wrong! (Cfg:@INI)";
        QTest::newRow("SdrCount -1") << "LocationName=a\n[Sdr]\nSdrCount=-1\n" + rec
                                     << "Error: 'SdrCount' not defined or wrong! (Cfg:@INI)";
        QTest::newRow("missing SdrConnect_2")
            << "LocationName=a\n[Sdr]\nSdrCount=2\nSdrDriver_1=Fake\nSdrConnect_1=x\nSdrDriver_2=Fake\n" + rec
            << "Error: 'SdrConnect_2' not defined or wrong! (Cfg:@INI)";
        QTest::newRow("no record path") << QByteArray("LocationName=a\n[Record]\nMaxAge=0\nMinDiskSpace=0\n")
                                        << "Error: 'RecordPath' not defined or wrong! (Cfg:@INI)";
        // /proc/nope/r can neither exist nor be created, so the record path check fails.
        QTest::newRow("record path not creatable")
            << QByteArray("LocationName=a\n[Record]\nRecordPath=/proc/nope/r\nMaxAge=0\nMinDiskSpace=0\n")
            << "Error: 'RecordPath' -> '/proc/nope/r/' does not exits on disk! (Cfg:@INI)";
        QTest::newRow("base name with colon")
            << QByteArray("LocationName=a\n[Record]\nRecordPath=@/r\nBaseFileName=c:x\nMaxAge=0\nMinDiskSpace=0\n")
            << "Error: 'BaseFileName' No path in filename allowed! (Cfg:@INI)";
        QTest::newRow("missing MaxAge") << QByteArray("LocationName=a\n[Record]\nRecordPath=@/r\nMinDiskSpace=0\n")
                                        << "Error: 'MaxAge' not defined or wrong! (Cfg:@INI)";
        QTest::newRow("missing MinDiskSpace") << QByteArray("LocationName=a\n[Record]\nRecordPath=@/r\nMaxAge=3\n")
                                              << "Error: 'MinDiskSpace' not defined or wrong! (Cfg:@INI)";
        // Only OndaroDriver_Fake.so is present, so an entry naming RtlSdr finds no plug-in.
        QTest::newRow("driver not present")
            << "LocationName=a\n[Sdr]\nSdrCount=1\nSdrDriver_1=RtlSdr\nSdrConnect_1=x\n" + rec
            << "Error: driver DLL 'OndaroDriver_RtlSdr' is not present! (Cfg:@INI)";
    }
    void locationSettingsErrors()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, text);
        makeCase(true);
        // QFETCH gives a local copy, so replacing '@' here does not alter the data row.
        writeIni(ini.replace("@", m_dir.toUtf8()));
        QCOMPARE(runRecorder(fileArgs()), 253);
        const Status s = readStatus(m_status);
        QCOMPARE(s.action, -4);
        QCOMPARE(s.result, -1);
        text.replace("@INI", m_ini);
        // The message carries some prefix ending in ": " before the text, which is why only the
        // end is compared.
        QVERIFY2(s.message.endsWith(": " + text), qPrintable(s.message));
    }

    void driverInSubFolderIsFoundAndEntryMatchesByName()
    {
        // The entry names the driver "Fa", found inside the file name OndaroDriver_Fake.so; the
        // stand-in cannot add receivers, so the start ends with the driver's answer.
        makeCase(true, "drivers/fake");
        writeIni(goodIni("[Sdr]\nSdrCount=1\nSdrDriver_1=Fa\nSdrConnect_1=192.0.2.1\n"));
        // The recorder still exits with 0 after the driver refuses the receiver; the failure
        // appears only in the status, with action -3.
        QCOMPARE(runRecorder(fileArgs()), 0);
        const Status s = readStatus(m_status);
        QCOMPARE(s.action, -3);
        QVERIFY2(s.message.contains("Error: Driver '" + m_dir + "/prog/drivers/fake/OndaroDriver_Fake.so' "
                                    "(Function is not supported by driver), Can not add device (192.0.2.1)!"),
                 qPrintable(s.message));
    }

    void driverNotCompatible()
    {
        makeCase(true);
        writeIni(goodIni());
        // FAKE_SDR_INIT=-2 is read by the Fake driver, which produces the "not compatible" status
        // below.
        QCOMPARE(runRecorder(fileArgs(), {"FAKE_SDR_INIT=-2"}), 0);
        const Status s = readStatus(m_status);
        QCOMPARE(s.action, -3);
        QVERIFY2(s.message.contains("is not compatible (Version of structur (or API level by InitVelDriver) is not supported)!"),
                 qPrintable(s.message));
    }

    void searchTimeOut()
    {
        makeCase(true);
        // A one-second search time-out against a search that never completes ends the recorder
        // with exit code 0 and a time-out status.
        writeIni(goodIni("[Sdr]\nSearchTimeOut=1\n"));
        QCOMPARE(runRecorder(fileArgs(), {"FAKE_SDR_SEARCH=never"}), 0);
        const Status s = readStatus(m_status);
        QCOMPARE(s.action, -3);
        QCOMPARE(s.result, -1);
        QVERIFY2(s.message.contains(": Driver Fake: Search time out!"), qPrintable(s.message));
    }

    void duplicateSerials()
    {
        makeCase(true);
        writeIni(goodIni());
        // Three serials with the last two equal; the duplicate stops generation, so no device
        // configuration file may exist afterwards.
        QCOMPARE(runRecorder(fileArgs() << "--generate", {"FAKE_SDR_SERIALS=A1,00000001,00000001"}), 0);
        const Status s = readStatus(m_status);
        QCOMPARE(s.action, -3);
        QVERIFY2(s.message.contains("Error: Double SDR's serial number found ('00000001': Fake:1 = Fake:2), "
                                    "can not generate device configuration file!"),
                 qPrintable(s.message));
        QVERIFY(!QFileInfo::exists(m_devcfg));
    }

    void generateWritesDeviceConfiguration_data()
    {
        QTest::addColumn<QString>("serials");
        QTest::addColumn<QStringList>("written");
        QTest::newRow("two receivers") << "SER-1,SER-2" << QStringList{"SER-1", "SER-2"};
        // With no receivers the file is still stored (action 2, result 0), but the message also
        // carries the "No SDR's found" error.
        QTest::newRow("no receiver") << "" << QStringList();
    }
    void generateWritesDeviceConfiguration()
    {
        QFETCH(QString, serials);
        QFETCH(QStringList, written);
        makeCase(true);
        writeIni(goodIni());
        QCOMPARE(runRecorder(fileArgs() << "--generate", {"FAKE_SDR_SERIALS=" + serials}), 0);
        const Status s = readStatus(m_status);
        QCOMPARE(s.action, 2);
        QCOMPARE(s.result, 0);
        QVERIFY2(s.message.contains(": Device configuration stored."), qPrintable(s.message));
        // Compares two booleans: the error text must appear exactly when no serial is expected.
        QCOMPARE(s.message.contains("Error: No SDR's found, can not generate device configuration file!"), written.isEmpty());

        QFile raw(m_devcfg);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        // The first bytes are checked as raw text before the file is parsed through COndaroConfig.
        QVERIFY(raw.read(28).startsWith("MONITORCFGFORMAT_V1________"));
        COndaroConfig file;
        StructMonitorFileHeader header;
        // Read_Open reports success with an empty error string.
        QCOMPARE(file.Read_Open(m_devcfg, &header, 0), QString());
        // LocationNr is the CRC-32 of the nine bytes of "Testplatz", without a terminating zero.
        QCOMPARE(header.LocationNr, Codec_Crc32("Testplatz", 9));
        QCOMPARE(QByteArray(header.LocationName), QByteArray("Testplatz"));
        QCOMPARE(QByteArray(header.Creator), QByteArray("OndaroRecord 2020.12.1"));
        const QByteArray pcSerial(header.DeviceSer);
        // DeviceNr depends on the host: with an empty DeviceSer it is the bitwise complement of
        // LocationNr, otherwise the CRC-32 of the serial, so both cases are accepted.
        QCOMPARE(header.DeviceNr, pcSerial.isEmpty() ? ~header.LocationNr : Codec_Crc32(pcSerial.constData(), pcSerial.size()));
        QStringList found;
        // One record is allocated and refilled by each Read_Record; the loop stops at the first
        // nonzero return, and the error text is not checked.
        auto *rec = new StructMonitorRecord;
        QString error;
        while (file.Read_Record(rec, &error) == 0) {
            // Each record is of kind 4 and carries the fixed receiver description the Fake driver
            // reports; SdrNr is the CRC-32 of the serial string without its terminator.
            QCOMPARE(int(rec->RecordKind), 4);
            const StructSdrInfo &info = rec->SdrInfo;
            QCOMPARE(QByteArray(info.SdrHw), QByteArray("Fake"));
            QCOMPARE(QByteArray(info.SdrInfo), QByteArray("Fake receiver"));
            QCOMPARE(info.SdrNr, Codec_Crc32(info.SdrSer, strlen(info.SdrSer)));
            QCOMPARE(info.FreqLow, 24000u);
            QCOMPARE(info.FreqHigh, 1766000u);
            QCOMPARE(info.SwitchTime, quint16(50));
            QCOMPARE(info.IterationTime, quint8(40));
            QCOMPARE(info.Capabilities, quint16(0x02));
            QCOMPARE(info.StreamCount, quint8(1));
            QCOMPARE(info.GainLow, qint16(-32768));
            QCOMPARE(int(info.GainTable[31]), -127);
            QCOMPARE(info.Modes[0].Bandwidth, 2048000.0f);
            QCOMPARE(info.Modes[0].Points[0], quint16(128));
            QCOMPARE(info.Modes[0].Points[1], quint16(256));
            QCOMPARE(info.Modes[0].Points[2], quint16(0));
            QCOMPARE(info.Modes[2].Bandwidth, 0.0f);
            found << QString::fromUtf8(info.SdrSer);
        }
        delete rec;
        // The serials must come back in the order given in FAKE_SDR_SERIALS.
        QCOMPARE(found, written);
    }

    void quitAndSignalsEndTheRecorder_data()
    {
        QTest::addColumn<int>("how");
        // 0 selects the OndaroRecord_Quit event; any other value is a signal number sent to the
        // process.
        QTest::newRow("OndaroRecord_Quit") << 0;
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void quitAndSignalsEndTheRecorder()
    {
        QFETCH(int, how);
        makeCase(true);
        writeIni(goodIni("[Sdr]\nSearchTimeOut=600\n"));
        // Started with the signals at their defaults, also when the tests run with SIGINT ignored.
        TestEnv::DefaultSignalsProcess p;
        startRecorder(p, fileArgs(), {"FAKE_SDR_SEARCH=never"});
        // Waits until the recorder has written its first status, so the quit request or signal
        // reaches a running recorder rather than one still starting.
        QTRY_VERIFY_WITH_TIMEOUT(readStatus(m_status).message.contains(": Starting..."), kStartMs);
        if (how == 0)
            release("OndaroRecord_Quit");
        else
            ::kill(static_cast<pid_t>(p.processId()), how);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const Status s = readStatus(m_status);
        QCOMPARE(s.action, 5);
        QCOMPARE(s.result, 0);
        QVERIFY2(s.message.endsWith(": Bye, bye..."), qPrintable(s.message));
    }

    void noAckBeforeTheFirstSearchWasEvaluated()
    {
        makeCase(true);
        writeIni(goodIni("[Sdr]\nSearchTimeOut=600\n"));
        QSystemSignalling ack;
        // The test itself creates OndaroRecord_Ack and spies on Signal_Trigger before the recorder
        // starts, so any acknowledgement would be counted.
        QVERIFY(ack.CreateEventQ(QStringLiteral("OndaroRecord_Ack")));
        QSignalSpy acks(&ack, SIGNAL(Signal_Trigger(const QString &)));
        QProcess p;
        startRecorder(p, fileArgs(), {"FAKE_SDR_SEARCH=never"});
        QTRY_VERIFY_WITH_TIMEOUT(readStatus(m_status).message.contains(": Starting..."), kStartMs);
        // The sequence number is taken once the recorder has started; if it is unchanged after the
        // status request, no new status was written.
        const quint32 seq = readStatus(m_status).seq;
        release("OndaroRecord_Status");
        release("OndaroRecord_Generate");
        // The search never ends: both requests are ignored. Absence is checked over a bounded
        // time several times the semaphore poll period.
        QTest::qWait(1500);
        QCOMPARE(acks.count(), 0);
        QCOMPARE(readStatus(m_status).seq, seq);
        QVERIFY(!QFileInfo::exists(m_devcfg));
        // Quit is still honoured while the search runs, so the recorder ends with 0.
        release("OndaroRecord_Quit");
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
    }

    void secondInstanceIsRefused()
    {
        makeCase(true);
        writeIni(goodIni("[Sdr]\nSearchTimeOut=600\n"));
        QProcess first;
        startRecorder(first, fileArgs(), {"FAKE_SDR_SEARCH=never"});
        QTRY_VERIFY_WITH_TIMEOUT(readStatus(m_status).message.contains(": Starting..."), kStartMs);
        // Refused before its command line is read: the status goes to the default status file.
        const QString defaultStatus = QDir::tempPath() + "/velrecordstatus.ini";
        // Started with the same arguments while the first still runs, the second exits with 253.
        QCOMPARE(runRecorder(fileArgs(), {"FAKE_SDR_SEARCH=never"}), 253);
        QVERIFY2(readStatus(defaultStatus).message.endsWith(": Multiple instances, or system events failed!"),
                 qPrintable(readStatus(defaultStatus).message));
        // The refused second start leaves the first recorder's status file untouched.
        QVERIFY(readStatus(m_status).message.contains(": Starting..."));
        // The first recorder's semaphores still work.
        release("OndaroRecord_Quit");
        QVERIFY(first.waitForFinished(30000));
        QCOMPARE(first.exitCode(), 0);
        QVERIFY(readStatus(m_status).message.endsWith(": Bye, bye..."));
    }
};

// Creates a QCoreApplication without a GUI; its event loop lets the QTRY polls and QSignalSpy
// receive events, and the moc include is needed because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(TstOndaroRecord)
#include "tst_ondarorecord.moc"
