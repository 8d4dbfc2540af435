// The record configuration file as the recorder loads it: every refused file gives its status
// text, and the recorder falls back to writing the device configuration and ends with 0.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <cstring>
#include <functional>

#include "recordcfgbuilder.h"
#include "helper_recorder.h"
#include "systemsignalling.h"

using namespace RecordCfgBuilder;
using Mutation = std::function<void(File &)>;
Q_DECLARE_METATYPE(Mutation)

namespace {
const QByteArray kLocation = "Testplatz";

// A good file: one receiver, one spectrum job, one power-level event on the job.
File goodFile()
{
    File f;
    f.Header = header(kLocation);
    const quint32 loc = f.Header.LocationNr;
    f.Sdrs << sdr("Fake", "S1");
    f.RecordCfgs << spectrum(1, "Band", 99000000, 101000000, 125, 2000, 250);
    f.AssignRecords << assignRecord(1, loc, 1, f.Sdrs[0].SdrNr);
    f.EventCfgs << powerLevel(1, "Busy", 100490000, 100510000, -127, -80);
    f.AssignEvents << assignEvent(1, loc, 1, f.Sdrs[0].SdrNr, 1, "/bin/true");
    return f;
}
}

class TstRecordConfig : public QObject
{
    Q_OBJECT
    int m_case = 0;

private slots:
    void refusedFiles_data()
    {
        QTest::addColumn<Mutation>("mutate");
        QTest::addColumn<QString>("text");
        QTest::newRow("basic generation file") << Mutation([](File &f) { f.Header.LocationNr = 0; })
                                               << "Error: Device configuration file is a basic generation file!";
        QTest::newRow("receiver without number") << Mutation([](File &f) { f.Sdrs[0].SdrNr = 0; })
                                                 << "Error: Device configuration file is a basic generation file!";
        QTest::newRow("unknown record configuration")
            << Mutation([](File &f) { f.AssignRecords[0].RecordCfgNr = 7; })
            << "Error: Device configuration assign to unknown record (7)!";
        QTest::newRow("unknown receiver") << Mutation([](File &f) { f.AssignRecords[0].SdrNr = 99; })
                                          << "Error: Device configuration assign to unknown SDR (99)!";
        QTest::newRow("double event assignment") << Mutation([](File &f) { f.AssignEvents << f.AssignEvents[0]; })
                                                 << "Error: Double event assignment (1)!";
        QTest::newRow("unknown event configuration") << Mutation([](File &f) { f.AssignEvents[0].EventCfgNr = 5; })
                                                     << "Error: Event assign to unknown Event configuration (5)!";
        QTest::newRow("event on unknown receiver") << Mutation([](File &f) { f.AssignEvents[0].SdrNr = 98; })
                                                   << "Error: Event assign to unknown SDR (98)!";
        QTest::newRow("power level on a receiver only") << Mutation([](File &f) { f.AssignEvents[0].AssignRecordNr = 0; })
                                                        << "Error: Event does not assign assign record (1)!";
        QTest::newRow("event on a stopped job") << Mutation([](File &f) {
            StructRecordCfg stop = spectrum(9, "Stop", 0, 0, 0, 0, 0);
            stop.RecordCfgType = RecordType_Stop;
            stop.Stop.StopRecordCfgNr = 1;
            f.RecordCfgs << stop;
        }) << "Error: Event assign to unknown assigned job assignment (1)!";
        QTest::newRow("assignments of another location") << Mutation([](File &f) {
            f.AssignRecords[0].LocationNr ^= 1;
            f.AssignEvents.clear();
        }) << "Error: Device configuration no jobs!";
    }
    void refusedFiles()
    {
        QFETCH(Mutation, mutate);
        QFETCH(QString, text);
        RecorderCase c(QStringLiteral("cfg%1").arg(++m_case), QStringLiteral(ONDARO_FAKE_DRIVER));
        File f = goodFile();
        mutate(f);
        QCOMPARE(write(c.reccfg, f), QString());
        QCOMPARE(c.run({"FAKE_SDR_SERIALS=S1"}), 0);
        const RecorderStatus s = c.readStatus();
        QVERIFY2(s.message.contains(text), qPrintable(s.message));
        // The fall-back: the receivers were searched and the device configuration written.
        QVERIFY(QFileInfo::exists(c.devcfg));
    }

    // A job or event assignment that can not run is left out with its reason; the rest of the
    // file loads and records. A second job (and an event on it) or a second event is added to
    // the good file and spoilt.
    void badJobOrEventIsSkipped_data()
    {
        QTest::addColumn<Mutation>("mutate");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("jobs");
        QTest::addColumn<QString>("events");
        const auto secondJob = [](File &f) {
            f.RecordCfgs << spectrum(2, "Wide", 99000000, 101000000, 125, 2000, 250);
            f.AssignRecords << assignRecord(2, f.Header.LocationNr, 2, f.Sdrs[0].SdrNr);
            f.AssignEvents << assignEvent(2, f.Header.LocationNr, 1, f.Sdrs[0].SdrNr, 2, "/bin/true");
        };
        QTest::newRow("more points than a measurement holds") << Mutation([=](File &f) {
            secondJob(f);
            f.RecordCfgs[1].Spectrum.PowerValues = 4097;
        }) << QStringList{"Error: Record configuration 'Wide' (2) asks for 4097 points, a measurement holds at most 4096!",
                          "Error: Event assignment (2) left out with its job assignment (2)!"}
           << "1/2" << "1/2";
        QTest::newRow("periodic job without period") << Mutation([=](File &f) {
            secondJob(f);
            f.AssignRecords[1].RunType = 3;
        }) << QStringList{"Error: Periodic record assignment (2) without a period!",
                          "Error: Event assignment (2) left out with its job assignment (2)!"}
           << "1/2" << "1/2";
        QTest::newRow("moving period of 0 s") << Mutation([](File &f) {
            f.AssignEvents << assignEvent(2, f.Header.LocationNr, 1, f.Sdrs[0].SdrNr, 1, "/bin/true");
            f.AssignEvents[1].StartCmdType = 1;
            f.AssignEvents[1].StartCmd.Moving.Count = 3;
        }) << QStringList{"Error: Event assignment (2) counts repetitions in a moving period of 0 s!"} << "1"
           << "1/2";
    }
    void badJobOrEventIsSkipped()
    {
        QFETCH(Mutation, mutate);
        QFETCH(QStringList, texts);
        QFETCH(QString, jobs);
        QFETCH(QString, events);
        RecorderCase c(QStringLiteral("cfg%1").arg(++m_case), QStringLiteral(ONDARO_FAKE_DRIVER));
        File f = goodFile();
        mutate(f);
        QCOMPARE(write(c.reccfg, f), QString());
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        c.start(p, {"FAKE_SDR_SERIALS=S1"}, {"-l"});
        QByteArray out;
        // The good job runs: the stand-in refuses its start as a receiver gone missing.
        TestEnv::readUntil(p, &out, [](const QByteArray &o) { return o.contains("Missing SDR: Fake:S1"); });
        QVERIFY2(out.contains("Missing SDR: Fake:S1") && out.contains("'Band'"), out.constData());
        for (const QString &text : texts)
            QVERIFY2(out.contains(text.toUtf8()), out.constData());
        QVERIFY2(out.contains("Successfully loaded jobs  : " + jobs.toUtf8() + "\n"), out.constData());
        QVERIFY2(out.contains("Successfully loaded events: " + events.toUtf8() + "\n"), out.constData());
        QVERIFY(QSystemSignalling::SetEventQ(QStringLiteral("OndaroRecord_Quit")));
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(c.readStatus().message.contains(": Bye, bye..."), qPrintable(c.readStatus().message));
    }

    // "OndaroRecord_Record" restarts the scheduler in the same process: it reads the record
    // configuration anew, starts its jobs, and the status sequence goes on.
    void restartReadsTheConfigurationAnew()
    {
        RecorderCase c(QStringLiteral("cfg%1").arg(++m_case), QStringLiteral(ONDARO_FAKE_DRIVER));
        QCOMPARE(write(c.reccfg, goodFile()), QString());
        QSystemSignalling ack;
        QVERIFY(ack.CreateEventQ(QStringLiteral("OndaroRecord_Ack")));
        QSignalSpy acks(&ack, SIGNAL(Signal_Trigger(const QString &)));
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        // The job's receiver is not attached (another one is): the job waits for it, and its
        // state and the status stay as they are until the restart.
        c.start(p, {"FAKE_SDR_SERIALS=S2"}, {"-l"});
        QByteArray out;
        auto seen = [&](const char *text) {
            out += p.readAll();
            return out.contains(text);
        };
        QTRY_VERIFY_WITH_TIMEOUT(seen("No SDR: Fake:S1: In loop             <Spectrum> 'Band'"), 30000);
        const qint64 pid = p.processId();
        const quint32 seq = c.readStatus().seq;

        File next = goodFile();
        std::strcpy(next.RecordCfgs[0].RecordCfgName, "Other");
        QCOMPARE(write(c.reccfg, next), QString());
        QVERIFY(QSystemSignalling::SetEventQ(QStringLiteral("OndaroRecord_Record")));
        QTRY_VERIFY_WITH_TIMEOUT(seen("No SDR: Fake:S1: In loop             <Spectrum> 'Other'"), 30000);
        QCOMPARE(p.state(), QProcess::Running);
        QCOMPARE(p.processId(), pid);
        QCOMPARE(out.count("Starting..."), 2);
        QVERIFY(c.readStatus().seq - seq >= 2); // "Starting..." and the device configuration at least

        // The jobs of the first run are gone: the summary names only the new one. The recorder
        // ignores a status request until its first search after the restart was evaluated (the
        // job's line above is printed a moment before): the request is made again until the
        // status read after its answer is the job summary.
        QString summary;
        QElapsedTimer waited;
        waited.start();
        while (summary.isEmpty() && waited.elapsed() < 60000) {
            const int answered = acks.count();
            QVERIFY(QSystemSignalling::SetEventQ(QStringLiteral("OndaroRecord_Status")));
            if (!QTest::qWaitFor([&]() { return acks.count() > answered; }, 3000))
                continue;
            const RecorderStatus s = c.readStatus();
            if (s.message.contains("Jobs: "))
                summary = s.message;
        }
        QVERIFY2(!summary.isEmpty(), qPrintable(c.readStatus().message));
        QVERIFY2(summary.contains("Other") && !summary.contains("Band"), qPrintable(summary));
        QVERIFY(QSystemSignalling::SetEventQ(QStringLiteral("OndaroRecord_Quit")));
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
    }

    void missingFile()
    {
        RecorderCase c(QStringLiteral("cfg%1").arg(++m_case), QStringLiteral(ONDARO_FAKE_DRIVER));
        QCOMPARE(c.run({"FAKE_SDR_SERIALS=S1"}), 0);
        const RecorderStatus s = c.readStatus();
        QVERIFY2(s.message.contains("Error: can not open device configuration file: '" + c.reccfg + "': Error: '"),
                 qPrintable(s.message));
        QVERIFY(s.message.contains(": Device configuration stored."));
        QVERIFY(QFileInfo::exists(c.devcfg));
    }

    void loadSummaryInLogMode()
    {
        // Two jobs of which a Stop configuration removes one; the header's location number
        // 0xFFFFFFFF and empty name take the location settings' name and its CRC.
        RecorderCase c(QStringLiteral("cfg%1").arg(++m_case), QStringLiteral(ONDARO_FAKE_DRIVER));
        File f = goodFile();
        f.Header.LocationName[0] = 0;
        f.Header.LocationNr = 0xFFFFFFFFu;
        f.RecordCfgs << spectrum(2, "Other", 99000000, 101000000, 125, 2000, 250);
        StructRecordCfg stop = spectrum(9, "Stop", 0, 0, 0, 0, 0);
        stop.RecordCfgType = RecordType_Stop;
        stop.Stop.StopRecordCfgNr = 2;
        f.RecordCfgs << stop;
        f.AssignRecords << assignRecord(2, crcOf(kLocation), 2, f.Sdrs[0].SdrNr);
        QCOMPARE(write(c.reccfg, f), QString());
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        c.start(p, {"FAKE_SDR_SERIALS=S1"}, {"-l"});
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += p.readAll()).contains("Successfully loaded events:"), 30000);
        QVERIFY2(out.contains("Location: 'Testplatz'"), out.constData());
        QVERIFY2(out.contains("Successfully loaded jobs  : 1/2\n"), out.constData());
        QVERIFY2(out.contains("Successfully loaded events: 1\n"), out.constData());
        // The stand-in cannot start records: the job is reported without receiver.
        TestEnv::readUntil(p, &out, [](const QByteArray &o) { return o.contains("Missing SDR: Fake:S1"); });
        QVERIFY2(out.contains("Missing SDR: Fake:S1"), out.constData());
        QVERIFY(QSystemSignalling::SetEventQ(QStringLiteral("OndaroRecord_Quit")));
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TstRecordConfig)
#include "tst_recordconfig.moc"
