// The recorder end to end with the real driver plug-in on the simulated receiver: it records
// spectra into monitor files, evaluates a power-level event and runs its command, answers the
// control program's semaphores, and searches again after it lost its receiver.
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "helper_recorder.h"
#include "ondaroscheduler.h"
#include "recordcfgbuilder.h"
#include "systemsignalling.h"

// The recorder's own silence limit of a record.
struct SchedulerTestAccess {
    static qint64 silenceLimit(const StructVelDriverFftEntry &e, const StructVelDriverRecordCfg &c)
    {
        return COndaroScheduler::Raw_Silence_Limit_Ms(e, c);
    }
    static double sweepEstimate(const StructVelDriverFftEntry &e, const StructVelDriverRecordCfg &c)
    {
        return COndaroScheduler::Raw_Sweep_Estimate_Ms(e, c);
    }
};

using namespace RecordCfgBuilder;

namespace {
const QByteArray kLocation = "Testplatz";
const quint64 kTone = 100500000;

QStringList simEnv(const QStringList &more = {})
{
    return QStringList{"LD_LIBRARY_PATH=" + QStringLiteral(ONDARO_SIM_DIR), "ONDARO_SIM_TONES=100500000:-20",
                       "ONDARO_SIM_DEVICES=1"}
        + more;
}

// A spectrum job over 99 - 101 MHz and a power-level event on the channel of the tone whose
// command appends a line to a file; a Scan job on the same receiver, which is refused.
File recordFile(const QString &commandFile)
{
    File f;
    f.Header = header(kLocation);
    const quint32 loc = f.Header.LocationNr;
    f.Sdrs << sdr("RtlSdr", "00000001");
    f.RecordCfgs << spectrum(1, "Band", 99000000, 101000000, 500, 2000, 250);
    StructRecordCfg scan = spectrum(2, "Scan", 99000000, 101000000, 500, 2000, 250);
    scan.RecordCfgType = RecordType_Scan;
    f.RecordCfgs << scan;
    f.AssignRecords << assignRecord(1, loc, 1, f.Sdrs[0].SdrNr) << assignRecord(2, loc, 2, f.Sdrs[0].SdrNr);
    f.EventCfgs << powerLevel(1, "Tone", kTone - 10000, kTone + 10000, -127, -80);
    f.AssignEvents << assignEvent(1, loc, 1, f.Sdrs[0].SdrNr, 1,
                                  "/bin/sh -c \"echo fired >> '" + commandFile.toUtf8() + "'\"");
    return f;
}

// A user entry of the driver settings (in their FFT group) with one resolution.
QByteArray userEntry(const QByteArray &rate, const QByteArray &bandwidth, const QByteArray &resolution)
{
    return "User_0\\Option=0\nUser_0\\Bandwidth=" + bandwidth + "\nUser_0\\SampleRate=" + rate
           + "\nUser_0\\Resolution_0=" + resolution + "\nUser_0\\Resolution_1=0\n";
}

int lineCount(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().count('\n');
}
}

class TstRecorderSim : public QObject
{
    Q_OBJECT

private slots:
    void recordsEventsAndAnswersTheControlProgram()
    {
        RecorderCase c(QStringLiteral("e2e"), QStringLiteral(ONDARO_RTLSDR_DRIVER));
        const QString commandFile = c.dir + "/command.log";
        QCOMPARE(write(c.reccfg, recordFile(commandFile)), QString());
        QSystemSignalling ack;
        QVERIFY(ack.CreateEventQ(QStringLiteral("OndaroRecord_Ack")));
        QSignalSpy acks(&ack, SIGNAL(Signal_Trigger(const QString &)));

        QProcess p;
        c.start(p, simEnv());
        QVERIFY(p.state() == QProcess::Running);
        // The event command ran (its event needs a measurement, so the job runs too).
        QTRY_VERIFY_WITH_TIMEOUT(lineCount(commandFile) >= 2, 40000);

        // Status request: a new status with the job summary and the last error, then the ack.
        const RecorderStatus before = c.readStatus();
        QVERIFY(QSystemSignalling::SetEventQ(QStringLiteral("OndaroRecord_Status")));
        QTRY_COMPARE_WITH_TIMEOUT(acks.count(), 1, 20000);
        RecorderStatus s = c.readStatus();
        QVERIFY(s.seq != before.seq);
        QCOMPARE(s.action, 1);
        QCOMPARE(s.result, 0);
        QVERIFY2(s.message.contains("Jobs: Run: 1; Failed: Scan"), qPrintable(s.message));
        QVERIFY2(s.message.contains("Error: Unsupported job: Scan!"), qPrintable(s.message));

        // Clear error: the next status no longer repeats it.
        QVERIFY(QSystemSignalling::SetEventQ(QStringLiteral("OndaroRecord_ClearError")));
        QTRY_VERIFY_WITH_TIMEOUT(c.readStatus().seq != s.seq, 20000);
        s = c.readStatus();
        QVERIFY2(!s.message.contains("Error: Unsupported job"), qPrintable(s.message));

        // Device configuration on request.
        QFile::remove(c.devcfg);
        QVERIFY(QSystemSignalling::SetEventQ(QStringLiteral("OndaroRecord_Generate")));
        QTRY_COMPARE_WITH_TIMEOUT(acks.count(), 2, 20000);
        QVERIFY(QFileInfo::exists(c.devcfg));

        QVERIFY(QSystemSignalling::SetEventQ(QStringLiteral("OndaroRecord_Quit")));
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(c.readStatus().message.endsWith(": Bye, bye..."), qPrintable(c.readStatus().message));

        // The monitor files: header, configuration, spectra peaking at the tone, events.
        const QList<QList<StructMonitorRecord>> files = c.readResults();
        QVERIFY(!files.isEmpty());
        int counts[10] = {};
        int peaksAtTone = 0;
        for (const QList<StructMonitorRecord> &records : files) {
            QVERIFY(!records.isEmpty());
            QCOMPARE(int(records.first().RecordKind), int(MonitorRecord_Header));
            QCOMPARE(records.first().Header.LocationNr, crcOf(kLocation));
            for (const StructMonitorRecord &r : records) {
                ++counts[r.RecordKind < 10 ? r.RecordKind : 0];
                if (r.RecordKind == MonitorRecord_Measurement) {
                    const StructMeasureSpectrum &sp = r.Measurement.Spectrum;
                    QCOMPARE(sp.BinCount, 500u);
                    QCOMPARE(int(r.Measurement.MeasureType), int(MeasureType_SpectrumAvg));
                    QCOMPARE(r.Measurement.RecordCfgNr, 1u);
                    int peak = 0;
                    for (uint b = 1; b < sp.BinCount; ++b)
                        if (sp.Bins[b] > sp.Bins[peak])
                            peak = int(b);
                    const double binHz = double(sp.TraceStop - sp.TraceStart) / sp.BinCount;
                    const double peakHz = sp.TraceStart + (peak + 0.5) * binHz;
                    if (std::fabs(peakHz - double(kTone)) <= binHz)
                        ++peaksAtTone;
                    QVERIFY(r.Measurement.Spectrum.NoiseLevel < sp.Bins[peak]);
                }
                if (r.RecordKind == MonitorRecord_Event)
                    QCOMPARE(r.Event.AssignEventNr, 1u);
            }
        }
        QVERIFY(counts[MonitorRecord_RecordCfg] >= 1);
        QVERIFY(counts[MonitorRecord_EventCfg] >= 1);
        QVERIFY(counts[MonitorRecord_SdrInfo] >= 1);
        QVERIFY(counts[MonitorRecord_AssignRecord] >= 1);
        QVERIFY(counts[MonitorRecord_AssignEvent] >= 1);
        QVERIFY(counts[MonitorRecord_Measurement] >= 2);
        QCOMPARE(peaksAtTone, counts[MonitorRecord_Measurement]);
        QVERIFY(counts[MonitorRecord_Event] >= 2);
        QVERIFY(lineCount(commandFile) >= 2);
    }

    void generateWithTwoReceivers()
    {
        RecorderCase c(QStringLiteral("generate"), QStringLiteral(ONDARO_RTLSDR_DRIVER));
        QCOMPARE(c.run(simEnv({"ONDARO_SIM_DEVICES=2"}), {"--generate"}), 0);
        const RecorderStatus s = c.readStatus();
        QVERIFY2(s.message.contains(": Device configuration stored."), qPrintable(s.message));
        COndaroConfig file;
        StructMonitorFileHeader h;
        QCOMPARE(file.Read_Open(c.devcfg, &h, 0), QString());
        QCOMPARE(h.LocationNr, crcOf(kLocation));
        QStringList serials;
        auto rec = std::make_unique<StructMonitorRecord>();
        QString err;
        while (file.Read_Record(rec.get(), &err) == MonitorFile_Ok) {
            QCOMPARE(int(rec->RecordKind), int(MonitorRecord_SdrInfo));
            QCOMPARE(QByteArray(rec->SdrInfo.SdrHw), QByteArray("RtlSdr"));
            serials << QString::fromUtf8(rec->SdrInfo.SdrSer);
        }
        serials.sort();
        QCOMPARE(serials, (QStringList{"00000001", "00000002"}));
    }

    // A job of the HDR trace, which this receiver does not deliver, ends at once with its
    // reason; the receiver goes to the next job.
    void hdrJobDoesNotHoldTheReceiver()
    {
        RecorderCase c(QStringLiteral("hdr"), QStringLiteral(ONDARO_RTLSDR_DRIVER));
        File f;
        f.Header = header(kLocation);
        const quint32 loc = f.Header.LocationNr;
        f.Sdrs << sdr("RtlSdr", "00000001");
        f.RecordCfgs << spectrum(1, "Band", 99000000, 101000000, 500, 2000, 250)
                     << spectrum(2, "Hdr", 99000000, 101000000, 500, 2000, 250, 0x8);
        // Of two loop jobs never started, the later one starts first.
        f.AssignRecords << assignRecord(1, loc, 1, f.Sdrs[0].SdrNr) << assignRecord(2, loc, 2, f.Sdrs[0].SdrNr);
        QCOMPARE(write(c.reccfg, f), QString());
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        c.start(p, simEnv(), {"-l"});
        QByteArray out;
        auto seen = [&](const char *text) {
            out += p.readAll();
            return out.contains(text);
        };
        QTRY_VERIFY_WITH_TIMEOUT(seen("<Spectrum> 'Band'") && seen("Start "), 30000);
        QVERIFY2(seen("Error: 'RtlSdr:00000001': The HDR trace of 'Hdr' gives no data on this receiver!"),
                 out.constData());
        QVERIFY2(seen("HDR trace not delivered: RtlSdr:00000001"), out.constData());
        QTRY_VERIFY_WITH_TIMEOUT(!c.readResults().isEmpty(), 30000);
        const quint32 seq = c.readStatus().seq;
        QVERIFY(QSystemSignalling::SetEventQ(QStringLiteral("OndaroRecord_Status")));
        QTRY_VERIFY_WITH_TIMEOUT(c.readStatus().seq != seq, 20000);
        QVERIFY2(c.readStatus().message.contains("Jobs: Run: 1; Failed: Hdr"), qPrintable(c.readStatus().message));
        QVERIFY(QSystemSignalling::SetEventQ(QStringLiteral("OndaroRecord_Quit")));
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
    }

    // The receiver record of the device configuration carries the tuner's range and gap.
    void deviceConfigurationRangeAndGap_data()
    {
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<QList<uint>>("range"); // low, high, gap start, gap stop (kHz)
        QTest::newRow("R820T") << QStringList() << QList<uint>{24000, 1766000, 0, 0};
        QTest::newRow("E4000 on RTL2838UHIDIR")
            << QStringList{"ONDARO_SIM_TUNER=E4000"} << QList<uint>{65000, 2300000, 1085000, 1300000};
        QTest::newRow("E4000 on another stick")
            << QStringList{"ONDARO_SIM_TUNER=E4000", "ONDARO_SIM_PRODUCT=RTL2832U"} << QList<uint>{24000, 1766000, 0, 0};
    }
    void deviceConfigurationRangeAndGap()
    {
        QFETCH(QStringList, env);
        QFETCH(QList<uint>, range);
        RecorderCase c(QStringLiteral("range%1").arg(QTest::currentDataTag()).remove(' '),
                       QStringLiteral(ONDARO_RTLSDR_DRIVER));
        QCOMPARE(c.run(simEnv(env), {"--generate"}), 0);
        COndaroConfig file;
        StructMonitorFileHeader h;
        QCOMPARE(file.Read_Open(c.devcfg, &h, 0), QString());
        auto rec = std::make_unique<StructMonitorRecord>();
        QString err;
        QCOMPARE(int(file.Read_Record(rec.get(), &err)), int(MonitorFile_Ok));
        QCOMPARE(int(rec->RecordKind), int(MonitorRecord_SdrInfo));
        const StructSdrInfo &s = rec->SdrInfo;
        QCOMPARE((QList<uint>{s.FreqLow, s.FreqHigh, s.GapStart, s.GapStop}), range);
    }

    void storeFailureEndsWithItsReason()
    {
        // The result folder turns into a file before the first result arrives: the saving
        // thread stops the recording, the exit code says so and the reason stays the status.
        RecorderCase c(QStringLiteral("storefail"), QStringLiteral(ONDARO_RTLSDR_DRIVER));
        QCOMPARE(write(c.reccfg, recordFile(c.dir + "/command.log")), QString());
        QProcess p;
        c.start(p, simEnv());
        QTRY_VERIFY_WITH_TIMEOUT(c.readStatus().message.contains("Jobs: Run: 1"), 30000);
        QVERIFY(QDir(c.results).removeRecursively());
        QFile blocker(c.results);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 252);
        const RecorderStatus s = c.readStatus();
        QCOMPARE(s.result, -1);
        QVERIFY2(s.message.contains("Recording stopped: results can not be stored in '" + c.results), qPrintable(s.message));
        QVERIFY2(!s.message.contains("Error -4"), qPrintable(s.message));
    }

    void lostReceiverIsSearchedAgain()
    {
        RecorderCase c(QStringLiteral("unplug"), QStringLiteral(ONDARO_RTLSDR_DRIVER));
        QCOMPARE(write(c.reccfg, recordFile(c.dir + "/command.log")), QString());
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        c.start(p, simEnv({"ONDARO_SIM_UNPLUG_MS=3000"}), {"-l"});
        QByteArray out;
        auto seen = [&](const char *text) {
            out += p.readAll();
            return out.contains(text);
        };
        QTRY_VERIFY_WITH_TIMEOUT(seen("Start "), 30000);
        // The record fails with the receiver gone; the job waits for its receiver and a new
        // search no longer finds it.
        QTRY_VERIFY_WITH_TIMEOUT(seen("Missing SDR: RtlSdr:00000001"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(seen("Driver RtlSdr: No SDR's found"), 30000);
        const quint32 seq = c.readStatus().seq;
        QVERIFY(QSystemSignalling::SetEventQ(QStringLiteral("OndaroRecord_Status")));
        QTRY_VERIFY_WITH_TIMEOUT(c.readStatus().seq != seq, 20000);
        QVERIFY2(c.readStatus().message.contains("No SDR: Band"), qPrintable(c.readStatus().message));
        QVERIFY(QSystemSignalling::SetEventQ(QStringLiteral("OndaroRecord_Quit")));
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
    }

    // A receiver that every search reports but whose record starts fail as missing (-5; held by
    // another program, say) is searched for again at once and found, but its job starts again
    // only after the pause of a failed start: no loop of searches and starts many times a
    // second that rewrites the status and the device configuration each time.
    void attachedReceiverLostAtEveryStartIsRetriedAfterAPause()
    {
        RecorderCase c(QStringLiteral("lostattached"), QStringLiteral(ONDARO_FAKE_DRIVER));
        File f;
        f.Header = header(kLocation);
        f.Sdrs << sdr("Fake", "S1");
        f.RecordCfgs << spectrum(1, "Band", 99000000, 101000000, 125, 2000, 250);
        f.AssignRecords << assignRecord(1, f.Header.LocationNr, 1, f.Sdrs[0].SdrNr);
        QCOMPARE(write(c.reccfg, f), QString());
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        c.start(p, {"FAKE_SDR_SERIALS=S1"}, {"-l"});
        QByteArray out;
        // The times of day (in seconds) at which the job lost its receiver.
        const QRegularExpression lost(QStringLiteral("OndaroRecord (\\d+):(\\d\\d):(\\d\\d): Missing SDR: Fake:S1"));
        auto losses = [&]() {
            out += p.readAll();
            QList<int> at;
            auto it = lost.globalMatch(QString::fromUtf8(out));
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                at << m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 + m.captured(3).toInt();
            }
            return at;
        };
        QTRY_VERIFY_WITH_TIMEOUT(losses().size() >= 3, 60000);
        const QList<int> at = losses();
        for (int i = 1; i < at.size(); ++i)
            QVERIFY2((at[i] - at[i - 1] + 86400) % 86400 >= 5, out.constData());
        // The receiver was found again by the search after each loss.
        QVERIFY2(out.count("Driver Fake: 0: Serial-Number: 'S1'") >= at.size(), out.constData());
        QVERIFY(QSystemSignalling::SetEventQ(QStringLiteral("OndaroRecord_Quit")));
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
    }

    // Every read of the receiver fails, from the first one of each record on: the record is
    // reported as failed (-8) and started again after the pause, again and again. The failure
    // comes while the recorder is still inside the driver's start; it was taken for the start's
    // result there, the driver's start then waited for its receiver thread, which waited in the
    // failure's report for the recorder: the thread was left running and the receiver reported
    // missing (-5) for good, with no receiver found by any later search. A read that failed
    // before the driver's start-up had ended had its code cleared by it: not reported, the
    // record was taken for silent ("No data ...") half a minute later.
    void readFailingFromTheStartIsReportedAndRetried_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::newRow("normal scan") << QByteArray();
        QTest::newRow("slow scan") << QByteArray("ScanType=slow\n");
    }
    void readFailingFromTheStartIsReportedAndRetried()
    {
        QFETCH(QByteArray, ini);
        RecorderCase c(QStringLiteral("readfails%1").arg(QTest::currentDataTag()).remove(' '),
                       QStringLiteral(ONDARO_RTLSDR_DRIVER));
        QFile::remove(c.program);
        QVERIFY(QFile::copy(TestEnv::binDir() + "/OndaroRecord", c.program));
        QVERIFY(QFile::setPermissions(c.program, QFile::permissions(c.program) | QFileDevice::ExeOwner));
        QFile settings(c.dir + "/prog/OndaroDriver_RtlSdr.ini");
        QVERIFY(settings.open(QIODevice::WriteOnly));
        QVERIFY(settings.write("[FFT]\n" + ini) > 0);
        settings.close();
        File f;
        f.Header = header(kLocation);
        f.Sdrs << sdr("RtlSdr", "00000001");
        f.RecordCfgs << spectrum(1, "Band", 99000000, 101000000, 500, 2000, 250);
        f.AssignRecords << assignRecord(1, f.Header.LocationNr, 1, f.Sdrs[0].SdrNr);
        QCOMPARE(write(c.reccfg, f), QString());
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        c.start(p, simEnv({"ONDARO_SIM_READ_ERROR_MS=0", "ONDARO_SIM_READ_ERROR_COUNT=0", "ONDARO_SIM_READ_ERROR_CODE=-1"}),
                {"-l"});
        QByteArray out;
        auto count = [&](const QByteArray &text) {
            out += p.readAll();
            return out.count(text);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(count("Error: 'RtlSdr:00000001': Can not start record 'Band' (Return: -8)!") >= 2,
                                  out.constData(), 90000);
        QVERIFY2(count("Missing SDR") == 0 && count("left running") == 0 && count("(Return: -5)") == 0,
                 out.constData());
        QVERIFY(QSystemSignalling::SetEventQ(QStringLiteral("OndaroRecord_Quit")));
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(count("Missing SDR") == 0 && count("left running") == 0, out.constData());
    }

    // One of two recording receivers is unplugged; a later read failure of the other one is
    // still handled: its job is restarted, and no report of the lost one blocks the queue.
    // The receiver is unplugged and the read fails when the test sees both records running and
    // then the loss reported (the records run for minutes: the read failure meets a running
    // record, not one being replaced, whose report the recorder has let go).
    void failureAfterAnUnplugIsHandled()
    {
        RecorderCase c(QStringLiteral("unplugtwo"), QStringLiteral(ONDARO_RTLSDR_DRIVER));
        File f;
        f.Header = header(kLocation);
        const quint32 loc = f.Header.LocationNr;
        f.Sdrs << sdr("RtlSdr", "00000001") << sdr("RtlSdr", "00000002");
        f.RecordCfgs << spectrum(1, "First", 99000000, 101000000, 500, 600000, 250)
                     << spectrum(2, "Second", 99000000, 101000000, 500, 600000, 250);
        f.AssignRecords << assignRecord(1, loc, 1, f.Sdrs[0].SdrNr) << assignRecord(2, loc, 2, f.Sdrs[1].SdrNr);
        QCOMPARE(write(c.reccfg, f), QString());
        const QString unplug = c.dir + "/unplug", readError = c.dir + "/readerror";
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        c.start(p, simEnv({"ONDARO_SIM_DEVICES=2", "ONDARO_SIM_UNPLUG_FILE=" + unplug, "ONDARO_SIM_READ_ERROR_RECEIVER=1",
                           "ONDARO_SIM_READ_ERROR_FILE=" + readError, "ONDARO_SIM_READ_ERROR_CODE=-7"}),
                {"-l"});
        QByteArray out;
        auto count = [&](const QByteArray &text) {
            out += p.readAll();
            return out.count(text);
        };
        // Good starts of a receiver's job ("Start 9:05:01: RtlSdr:00000002: ...").
        auto starts = [&](const char *serial) {
            out += p.readAll();
            return QString::fromUtf8(out).count(QRegularExpression(QStringLiteral("Start \\d+:\\d\\d:\\d\\d: RtlSdr:") + serial));
        };
        QTRY_VERIFY2_WITH_TIMEOUT(starts("00000001") >= 1 && starts("00000002") >= 1, out.constData(), 60000);
        auto touch = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly);
        };
        QVERIFY(touch(unplug));
        QTRY_VERIFY2_WITH_TIMEOUT(count("Missing SDR: RtlSdr:00000001") >= 1, out.constData(), 60000);
        // The read failure of the second receiver: its record fails and starts again.
        QVERIFY(touch(readError));
        QTRY_VERIFY2_WITH_TIMEOUT(count("Error: 'RtlSdr:00000002': Can not start record 'Second' (Return: -8)!") >= 1,
                                  out.constData(), 60000);
        QTRY_VERIFY2_WITH_TIMEOUT(count("Start error: RtlSdr:00000002") >= 1, out.constData(), 60000);
        const int startsBefore = starts("00000002");
        QTRY_VERIFY2_WITH_TIMEOUT(starts("00000002") > startsBefore, out.constData(), 60000);
        // Its results keep coming after the failure.
        const qint64 restarted = QDateTime::currentSecsSinceEpoch();
        auto secondAfter = [&]() {
            int n = 0;
            for (const QList<StructMonitorRecord> &records : c.readResults())
                for (const StructMonitorRecord &r : records)
                    n += r.RecordKind == MonitorRecord_Measurement && r.Measurement.RecordCfgNr == 2
                         && r.Measurement.MeasureTime >= restarted;
            return n;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(secondAfter() >= 2, out.constData(), 60000);
        QVERIFY(QSystemSignalling::SetEventQ(QStringLiteral("OndaroRecord_Quit")));
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
    }

    // The driver settings and plans at their limits, on the receiver in real time: the first
    // measurement of each comes within the recorder's own silence limit for it, so the healthy
    // receiver is never reported as silent ("No data ..."), and it collected the blocks and
    // retunes asked for (the measuring time of a sweep: the blocks after the first with the
    // settle blocks before each, and one iteration time for the first), as the driver counts
    // them; its measuring time, the span from the first block to the last, holds them and is
    // judged against what the simulated receiver handed over and this test's own clock (a
    // busy machine may stretch it by blocks late or lost). The switch time that the device
    // configuration publishes is the one the receiver settles for, held at 2.55 s.
    // The plans are short ones that still cross the limits: 1 or 2 tuning steps, or 13 at
    // 8 kHz, of 100 ms blocks with the settle time before each; the ends of the sample-rate
    // ranges the receiver accepts (225001 - 300000 and 900001 - 3200000 Hz) as user entries,
    // whose blocks at the smallest FFT size are no whole number of the library's 512-byte
    // packets until raised to them.
    void healthyReceiverAtTheLimits_data()
    {
        QTest::addColumn<QByteArray>("ini");        // driver settings
        QTest::addColumn<quint64>("stopHz");         // the plan starts at 99 MHz
        QTest::addColumn<quint16>("points");
        QTest::addColumn<quint32>("collectMs");
        QTest::addColumn<float>("resolution");       // what the recorder chooses for the plan
        QTest::addColumn<float>("bandwidth");        // of the entry it chooses
        QTest::addColumn<uint>("switchMs");          // published in the device configuration
        QTest::addColumn<uint>("iterationMs");
        QTest::addColumn<uint>("measuringMs");       // of the first measurement, as asked for
        QTest::addColumn<double>("blockMs");         // the samples of one block (one buffer read)
        QTest::addColumn<uint>("settleMs");          // the buffers dropped before the first block
        // Was published as 1.5 s (6550 wrapped into a byte) while the receiver settled for
        // 65.5 s before each of the two steps: taken for silent after 37 s.
        QTest::newRow("switch 65535 ms, 2 steps") << QByteArray("SwitchTime=65535\n") << quint64(101000000)
                                                 << quint16(500) << 100u << 4000.f << 1632000.f << 2500u << 100u
                                                 << 26u * 100u + 100u
            << 100.0 << 2500u;
        QTest::newRow("iteration 10 ms, switch 2560 ms (256 units)")
            << QByteArray("IterationTime=10\nSwitchTime=2560\n") << quint64(100000000) << quint16(250) << 100u
            << 4000.f << 1632000.f << 2550u << 10u << 10u * 10u
            << 10.0 << 2550u;
        // Blocks of 333 ms (three to a second), eight of them (2.67 s) dropped before each step.
        QTest::newRow("iteration 255 ms, switch 2550 ms, 2 steps")
            << QByteArray("IterationTime=255\nSwitchTime=2550\n") << quint64(101000000) << quint16(500) << 100u
            << 4000.f << 1632000.f << 2550u << 255u << 9u * 333u + 333u
            << 333.3 << 2666u;
        QTest::newRow("slow scan, switch 65535 ms, 2 steps") << QByteArray("ScanType=slow\nSwitchTime=65535\n")
                                                            << quint64(101000000) << quint16(500) << 100u << 4000.f
                                                            << 1632000.f << 2550u << 100u << 2u * 100u
            << 100.0 << 0u;
        QTest::newRow("wide plan, 20 MHz in 13 steps") << QByteArray() << quint64(119000000) << quint16(2500) << 100u
                                                      << 8000.f << 1632000.f << 100u << 100u << 12u * 200u + 100u
            << 100.0 << 100u;
        QTest::newRow("long collection time, 10 s") << QByteArray() << quint64(100000000) << quint16(250) << 10000u
                                                   << 4000.f << 1632000.f << 100u << 100u << 100u * 100u
            << 100.0 << 100u;
        // 75008 samples, 333.4 ms; eight blocks settle (2.67 s).
        QTest::newRow("225001 S/s, iteration 255 ms, switch 2550 ms, 2 steps")
            << QByteArray("IterationTime=255\nSwitchTime=2550\n") + userEntry("225001", "225001", "3515.640625")
            << quint64(99450002) << quint16(128) << 100u << 3515.640625f << 225001.f << 2550u << 255u
            << 9u * 333u + 333u
            << 333.4 << 2666u;
        // 30208 samples (30016 are 117.25 packets), 100.7 ms; 25 blocks settle.
        QTest::newRow("300000 S/s, switch 2550 ms, 2 steps")
            << QByteArray("SwitchTime=2550\n") + userEntry("300000", "300000", "4687.5")
            << quint64(99600000) << quint16(128) << 100u << 4687.5f << 300000.f << 2500u << 100u << 26u * 101u + 100u
            << 100.7 << 2517u;
        // 90112 samples (90048 are 351.75 packets), 100.1 ms; 25 blocks settle.
        QTest::newRow("900001 S/s, switch 2550 ms, 2 steps")
            << QByteArray("SwitchTime=2550\n") + userEntry("900001", "900001", "14062.515625")
            << quint64(100800002) << quint16(128) << 100u << 14062.515625f << 900001.f << 2500u << 100u
            << 26u * 100u + 100u
            << 100.1 << 2502u;
        // Half the FFT size's bandwidth (a measurement holds at most 4096 points): 1069056
        // samples, 334.1 ms; eight blocks settle.
        QTest::newRow("3200000 S/s, iteration 255 ms, switch 2550 ms, 2 steps")
            << QByteArray("IterationTime=255\nSwitchTime=2550\n") + userEntry("3200000", "1600000", "781.25")
            << quint64(102200000) << quint16(4096) << 100u << 781.25f << 1600000.f << 2550u << 255u
            << 9u * 334u + 334u
            << 334.1 << 2672u;
        // An odd rate whose block of 10 ms is a fraction of a sample short: 20480 samples (80
        // packets, 10 frames) are 9.999995 ms, and one of them is the 10 ms asked for a step (it
        // was counted as 9 ms, and each step took a second block, with its 2.55 s retune);
        // 255 blocks settle.
        QTest::newRow("2048001 S/s, iteration 10 ms, switch 2550 ms, 2 steps")
            << QByteArray("IterationTime=10\nSwitchTime=2550\n") + userEntry("2048001", "512000", "1000.00048828125")
            << quint64(100000000) << quint16(1000) << 10u << 1000.00048828125f << 512000.f << 2550u << 10u
            << 256u * 10u + 10u
            << 10.0 << 2549u;
        // The built-in 1.25 MHz entry (1.6 MS/s) at 25 kHz, one block a step: 48640 samples
        // (48512 are 189.5 packets), 30.4 ms; 84 blocks settle.
        QTest::newRow("1600000 S/s, iteration 30 ms, switch 2550 ms, 2 steps")
            << QByteArray("IterationTime=30\nSwitchTime=2550\n") << quint64(101500000) << quint16(100) << 30u
            << 25000.f << 1250000.f << 2550u << 30u << 85u * 304u / 10u + 30u
            << 30.4 << 2553u;
        // 16 MHz in 4096 points of 3906.25 Hz: 64 steps of 25088 samples (100.4 ms), one block
        // settling before each.
        QTest::newRow("250000 S/s, 64 steps")
            << userEntry("250000", "250000", "3906.25")
            << quint64(115000000) << quint16(4096) << 100u << 3906.25f << 250000.f << 100u << 100u
            << 63u * 201u + 100u
            << 100.4 << 100u;
        // FFT 64 at 3.2 MS/s: three blocks a second would be 16,667 frames, more than the
        // spectrum is averaged over; cut to 10,000 frames (640000 samples, 200 ms), of which 13
        // settle (2.6 s).
        QTest::newRow("3200000 S/s, FFT 64, iteration 255 ms, switch 2550 ms, 2 steps")
            << QByteArray("IterationTime=255\nSwitchTime=2550\n") + userEntry("3200000", "2400000", "50000")
            << quint64(102000000) << quint16(60) << 100u << 50000.f << 2400000.f << 2550u << 255u
            << 14u * 200u + 200u
            << 200.0 << 2600u;
        // Read block by block, 10,000 frames of 64 each (643584 samples would be 10056): 331 ms.
        QTest::newRow("slow scan, 1930000 S/s, FFT 64, iteration 251 ms, 2 steps")
            << QByteArray("ScanType=slow\nIterationTime=251\n") + userEntry("1930000", "1447500", "30156.25")
            << quint64(100809375) << quint16(60) << 100u << 30156.25f << 1447500.f << 100u << 251u << 2u * 331u
            << 331.6 << 0u;
        // Read block by block: 25088 samples (25024 are 97.75 packets, which the library's
        // synchronous read refuses as an overflow).
        QTest::newRow("slow scan, 250000 S/s, switch 2550 ms, 2 steps")
            << QByteArray("ScanType=slow\nSwitchTime=2550\n") + userEntry("250000", "250000", "3906.25")
            << quint64(99500000) << quint16(128) << 100u << 3906.25f << 250000.f << 2550u << 100u << 2u * 100u
            << 100.4 << 0u;
    }
    void healthyReceiverAtTheLimits()
    {
        QFETCH(QByteArray, ini);
        QFETCH(quint64, stopHz);
        QFETCH(quint16, points);
        QFETCH(quint32, collectMs);
        QFETCH(float, resolution);
        QFETCH(float, bandwidth);
        QFETCH(uint, switchMs);
        QFETCH(uint, iterationMs);
        QFETCH(uint, measuringMs);
        QFETCH(double, blockMs);
        QFETCH(uint, settleMs);
        RecorderCase c(QStringLiteral("limits%1").arg(QTest::currentDataTag()).remove(QRegularExpression("[^A-Za-z0-9]")),
                       QStringLiteral(ONDARO_RTLSDR_DRIVER));
        // A copy of the program, so that the driver reads its settings beside it.
        QFile::remove(c.program);
        QVERIFY(QFile::copy(TestEnv::binDir() + "/OndaroRecord", c.program));
        QVERIFY(QFile::setPermissions(c.program, QFile::permissions(c.program) | QFileDevice::ExeOwner));
        QFile settings(c.dir + "/prog/OndaroDriver_RtlSdr.ini");
        QVERIFY(settings.open(QIODevice::WriteOnly));
        QVERIFY(settings.write("[FFT]\n" + ini) > 0);
        settings.close();
        File f;
        f.Header = header(kLocation);
        f.Sdrs << sdr("RtlSdr", "00000001");
        f.RecordCfgs << spectrum(1, "Limits", 99000000, stopHz, points, 1, collectMs);
        f.AssignRecords << assignRecord(1, f.Header.LocationNr, 1, f.Sdrs[0].SdrNr);
        QCOMPARE(write(c.reccfg, f), QString());

        // The recorder's limit for this record: the entry it chooses with the published times.
        const bool slow = ini.contains("slow");
        StructVelDriverFftEntry entry;
        std::memset(&entry, 0, sizeof entry);
        entry.usOptions = 0x30 | (slow ? 0x80 : 0);
        entry.ucSwitchTime = quint8(switchMs / 10);
        entry.ucIterationTime = quint8(iterationMs);
        entry.fBandwidth = bandwidth;
        entry.afResolution[0] = resolution;
        StructVelDriverRecordCfg cfg;
        std::memset(&cfg, 0, sizeof cfg);
        cfg.fResolution = resolution;
        cfg.ulMultiple = 1;
        cfg.ulBins = points;
        cfg.ulDurationMs = 1;
        cfg.ulStepTimeMs = collectMs;
        const qint64 limitMs = SchedulerTestAccess::silenceLimit(entry, cfg);

        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        // With the driver's account of each result.
        // The simulated receiver notes each buffer it hands over.
        const QString bufferLog = c.dir + "/buffers.log";
        c.start(p, simEnv({"QT_LOGGING_RULES=ondaro.rtlsdr.results.info=true", "ONDARO_SIM_BUFFER_LOG=" + bufferLog}),
                {"-l"});
        QByteArray out;
        auto seen = [&](const char *text) {
            out += p.readAll();
            return out.contains(text);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(seen("\nStart "), out.constData(), 60000);
        const qint64 startMs = QDateTime::currentMSecsSinceEpoch();
        // The time of the first measurement (taken when its data block arrived); the monitor
        // file shows it some time later.
        qint64 measuring = -1;
        auto firstMeasurement = [&]() {
            for (const QList<StructMonitorRecord> &records : c.readResults())
                for (const StructMonitorRecord &r : records)
                    if (r.RecordKind == MonitorRecord_Measurement) {
                        measuring = r.Measurement.MeasuringTime;
                        return qint64(r.Measurement.MeasureTime);
                    }
            return qint64(-1);
        };
        // The driver's account of its first result (told before the result is handed on), and
        // this test's own clock when it saw it: the result was complete before.
        const QRegularExpression account(
            "RTL-SDR 00000001: result 1: measuring time (\\d+) ms: blocks of ([0-9.]+) ms: (\\d+) taken, (\\d+) "
            "settling \\((\\d+) ms\\), (\\d+) dropped while busy, (\\d+) unused; (-?\\d+) ms late");
        double seenMs = -1;
        auto accountSeen = [&]() {
            if (seenMs < 0 && seen("") && account.match(QString::fromUtf8(out)).hasMatch())
                seenMs = double(QDateTime::currentMSecsSinceEpoch());
            return seenMs >= 0;
        };
        // Until the first measurement, or the recorder gives up on the receiver or its start.
        QTRY_VERIFY2_WITH_TIMEOUT((accountSeen() && firstMeasurement() >= 0) || seen("No data") || seen("Start error"),
                                  out.constData(), 2 * int(limitMs) + 60000);
        QVERIFY2(!seen("No data") && !seen("Start error"), out.constData());
        const qint64 firstMs = firstMeasurement() * 1000 - startMs;
        qInfo("first measurement %lld ms after the start, the recorder's limit %lld ms; measuring time %lld ms, "
              "%u ms asked for; sweep estimate %.0f ms",
              firstMs, limitMs, measuring, measuringMs, SchedulerTestAccess::sweepEstimate(entry, cfg));
        QVERIFY2(firstMs <= limitMs, out.constData());
        const QRegularExpressionMatch told = account.match(QString::fromUtf8(out));
        QCOMPARE(told.captured(1).toLongLong(), measuring);
        const qint64 collectedMs = told.captured(5).toLongLong();
        const QString asked = QString("measuring time %1 ms, asked for %2 ms; driver: %3")
                                  .arg(measuring).arg(measuringMs).arg(told.captured(0));
        qInfo("%s", qPrintable(told.captured(0)));
        // The blocks and settle blocks collected as asked: not fewer (a block or settle count cut
        // short), nor more (a block counted short makes a step take one more, and its retune; a
        // block of the library's own length is 1.3 to 5 times as long as these).
        QVERIFY2(collectedMs >= qint64(measuringMs) * 9 / 10 - 50 && collectedMs <= qint64(measuringMs) * 115 / 100 + 300,
                 qPrintable(asked));
        // The span holds them.
        QVERIFY2(measuring >= qint64(measuringMs) * 9 / 10 - 50, qPrintable(asked));
        // What the receiver handed over, as it noted it: every buffer a block of the time asked
        // for (a buffer of the library's own length is 1.3 to 5 times as long as these), and
        // the measuring time no longer than the time from the first buffer's first sample to
        // the measurement's arrival less the buffers that settle before the first block: a
        // busy machine may stretch it (blocks late or lost), but no further.
        QFile log(bufferLog);
        QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(bufferLog));
        double readStartMs = -1;
        int buffers = 0;
        for (const QByteArray &line : log.readAll().split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() != 6 || f[0] != "0" || f[1].toDouble() > seenMs)
                continue;
            const double ms = f[3].toDouble() / 2 * 1000 / f[5].toDouble();
            QVERIFY2(qAbs(ms - blockMs) <= 0.5, qPrintable(QString("a buffer of %1 ms: %2").arg(ms).arg(asked)));
            if (readStartMs < 0)
                readStartMs = f[2].toDouble() - ms;
            ++buffers;
        }
        QVERIFY2(buffers > 0, qPrintable(bufferLog));
        const double sinceFirstSampleMs = seenMs - readStartMs;
        qInfo("%d buffers handed over; the result seen %.0f ms after the first buffer's first sample",
              buffers, sinceFirstSampleMs);
        QVERIFY2(measuring <= sinceFirstSampleMs - settleMs + 30,
                 qPrintable(QString("%1; seen %2 ms after the first sample, %3 ms settling")
                                .arg(asked).arg(sinceFirstSampleMs, 0, 'f', 0).arg(settleMs)));
        // The device configuration publishes the times the receiver keeps to.
        COndaroConfig devcfg;
        StructMonitorFileHeader h;
        QCOMPARE(devcfg.Read_Open(c.devcfg, &h, 0), QString());
        auto rec = std::make_unique<StructMonitorRecord>();
        QString err;
        QCOMPARE(int(devcfg.Read_Record(rec.get(), &err)), int(MonitorFile_Ok));
        QCOMPARE(int(rec->RecordKind), int(MonitorRecord_SdrInfo));
        QCOMPARE(uint(rec->SdrInfo.SwitchTime), switchMs);
        QCOMPARE(uint(rec->SdrInfo.IterationTime), iterationMs);
        QCOMPARE(bool(rec->SdrInfo.Capabilities & 0x80), slow);
        QVERIFY(QSystemSignalling::SetEventQ(QStringLiteral("OndaroRecord_Quit")));
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(!seen("No data") && !seen("Start error"), out.constData());
    }

    // A receiver that hangs while its job runs: no buffer arrives any more and nothing fails.
    // The recorder does not wait for it for ever: it reports the record as interrupted, starts
    // it again, and the measurements go on. The record delivers after every sweep (here about
    // 1.5 s), so the silence is reported within its sweeps, also on a job of minutes.
    void hungReceiverIsReportedAndStartedAgain_data()
    {
        QTest::addColumn<quint32>("jobMs");
        QTest::newRow("job of 2 s") << 2000u;
        QTest::newRow("job of 3 minutes") << 180000u;
    }
    void hungReceiverIsReportedAndStartedAgain()
    {
        QFETCH(quint32, jobMs);
        RecorderCase c(QStringLiteral("hung%1").arg(jobMs), QStringLiteral(ONDARO_RTLSDR_DRIVER));
        File f;
        f.Header = header(kLocation);
        const quint32 loc = f.Header.LocationNr;
        f.Sdrs << sdr("RtlSdr", "00000001");
        f.RecordCfgs << spectrum(1, "Band", 99000000, 101000000, 500, jobMs, 250);
        f.AssignRecords << assignRecord(1, loc, 1, f.Sdrs[0].SdrNr);
        QCOMPARE(write(c.reccfg, f), QString());
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        c.start(p, simEnv({"ONDARO_SIM_STALL_MS=5000"}), {"-l"});
        QByteArray out;
        auto seen = [&](const char *text) {
            out += p.readAll();
            return out.contains(text);
        };
        auto starts = [&]() {
            out += p.readAll();
            return QString::fromUtf8(out).count(QRegularExpression("Start \\d+:\\d\\d:\\d\\d: RtlSdr:00000001"));
        };
        QTRY_VERIFY2_WITH_TIMEOUT(starts() >= 1, out.constData(), 30000);
        // Reported as what happened, in the log and in the status: no data for so long.
        const QRegularExpression silence("Error: 'RtlSdr:00000001': No data from the receiver for (\\d+) s, record "
                                         "'Band' stopped!");
        QTRY_VERIFY2_WITH_TIMEOUT(seen("") && silence.match(QString::fromUtf8(out)).hasMatch(), out.constData(), 180000);
        const qint64 reported = QDateTime::currentSecsSinceEpoch();
        const QString seconds = silence.match(QString::fromUtf8(out)).captured(1);
        QVERIFY2(seconds.toInt() >= 30, out.constData());
        // Within its sweeps, not after twice its job time.
        QVERIFY2(seconds.toInt() < 120, out.constData());
        QVERIFY2(seen(qPrintable("No data from the receiver for " + seconds + " s: RtlSdr:00000001:")), out.constData());
        QVERIFY2(silence.match(c.readStatus().message).hasMatch(), qPrintable(c.readStatus().message));
        QVERIFY2(!seen("Start error") && !seen("Can not start record"), out.constData());
        const int startsBefore = starts();
        QTRY_VERIFY_WITH_TIMEOUT(starts() > startsBefore, 60000);
        auto measurementsAfter = [&]() {
            int after = 0;
            for (const QList<StructMonitorRecord> &records : c.readResults())
                for (const StructMonitorRecord &r : records)
                    after += r.RecordKind == MonitorRecord_Measurement && r.Measurement.MeasureTime >= reported;
            return after;
        };
        if (jobMs < 60000) {
            // Records end again, so the loop job starts again and again.
            QTRY_VERIFY_WITH_TIMEOUT(starts() > startsBefore + 2, 60000);
        } else {
            // The record started again delivers after every sweep.
            QTRY_VERIFY2_WITH_TIMEOUT(measurementsAfter() >= 2, out.constData(), 60000);
        }
        QVERIFY(QSystemSignalling::SetEventQ(QStringLiteral("OndaroRecord_Quit")));
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(measurementsAfter() >= 2, out.constData());
    }

    // A receiver that reports its loss twice: the second report names a record the recorder
    // has already let go. It is dropped, and a later failure of the other receiver is handled.
    void reportOfAGoneRecordDoesNotBlockTheQueue()
    {
        RecorderCase c(QStringLiteral("stale"), QStringLiteral(ONDARO_FAKE_DRIVER));
        File f;
        f.Header = header(kLocation);
        const quint32 loc = f.Header.LocationNr;
        f.Sdrs << sdr("Fake", "S1") << sdr("Fake", "S2");
        f.RecordCfgs << spectrum(1, "First", 99000000, 101000000, 125, 0, 250)
                     << spectrum(2, "Second", 99000000, 101000000, 125, 0, 250);
        f.AssignRecords << assignRecord(1, loc, 1, f.Sdrs[0].SdrNr) << assignRecord(2, loc, 2, f.Sdrs[1].SdrNr);
        QCOMPARE(write(c.reccfg, f), QString());
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        c.start(p, {"FAKE_SDR_SERIALS=S1,S2", "FAKE_SDR_REPORTS=S1:300:-5,S1:350:-5,S2:1500:-8"}, {"-l"});
        QByteArray out;
        auto seen = [&](const char *text) {
            out += p.readAll();
            return out.contains(text);
        };
        QTRY_VERIFY_WITH_TIMEOUT(seen("Missing SDR: Fake:S1"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(seen("Record status dropped: job 1, record "), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(seen("Error: 'Fake:S2': Can not start record 'Second' (Return: -8)!"), 10000);
        QVERIFY2(seen("Start error: Fake:S2"), out.constData());
        QVERIFY(QSystemSignalling::SetEventQ(QStringLiteral("OndaroRecord_Quit")));
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TstRecorderSim)
#include "tst_recordersim.moc"
