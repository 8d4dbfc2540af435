// The plug-in as a host program of its own sees it: the settings file and the calibration table
// beside the host, the tuner and USB texts of the simulated receiver, the absolute levels after
// the gain or calibration correction, and read failures of the USB transfer.
//
// The driver reads its files from the folder of the host program and the simulated receiver
// reads its settings once when it is loaded, so every case runs a copy of this program (in a
// folder of its own, with its own environment) as the host; the copy prints what it saw.
#include <QtTest>
#include <cmath>
#include <cstdio>

#include "helper_calfile.h"
#include "helper_driverplugin.h"
#include "testenv.h"

namespace {
const char *const kChildVariable = "ONDARO_DRIVER_HOST_CASE";
const quint64 kStartHz = 100000000;
const float kResolution = 2000.0f;
const quint32 kBins = 1000;
const int kToneBin = 250; // the tone at 100.5 MHz lies on the centre of this bin

// ---- the host (child) side -----------------------------------------------------------------

int runHost()
{
    auto out = [](const QByteArray &line) {
        std::fputs(line.constData(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    DriverPlugin plugin;
    if (!plugin.load() || plugin.initDefault() != 0) {
        out("error=load");
        return 2;
    }
    SearchResult found;
    if (!RunSearch(plugin, found) || found.devices.isEmpty()) {
        out("error=search");
        return 3;
    }
    const StructVelDriverDeviceData5V &d = found.devices.first();
    const StructVelDriverFftEntry &first = d.aFftEntries[0];
    const StructVelDriverFftEntry &last = d.aFftEntries[qMax(1u, d.ulFftEntryCount) - 1];
    QStringList lastRes;
    for (int r = 0; r < 16 && last.afResolution[r] > 0; ++r)
        lastRes << QString::number(double(last.afResolution[r]));
    out(QStringLiteral("device flags=%1 freqflags=%2 start=%3 stop=%4 gapstart=%5 gapstop=%6 gainmin=%7 gainmax=%8 "
                       "fftcount=%9 options=%10 iteration=%11 switch=%12 lastbw=%13 lastres=%14 lastoptions=%15")
            .arg(d.ullFlags)
            .arg(d.ulFreqFlags)
            .arg(d.ullFreqStart)
            .arg(d.ullFreqStop)
            .arg(d.ullGapStart)
            .arg(d.ullGapStop)
            .arg(d.sGainIndexMin)
            .arg(d.sGainIndexMax)
            .arg(d.ulFftEntryCount)
            .arg(first.usOptions)
            .arg(first.ucIterationTime)
            .arg(first.ucSwitchTime)
            .arg(double(last.fBandwidth))
            .arg(lastRes.join(QLatin1Char(',')))
            .arg(last.usOptions)
            .toUtf8());
    const QByteArray gain = qgetenv("HOST_RECORD_GAIN");
    if (!gain.isEmpty()) {
        RecordCollector collector;
        // Resolution and points of the record, when not the defaults.
        const QByteArray resolution = qgetenv("HOST_RECORD_RESOLUTION");
        const QByteArray bins = qgetenv("HOST_RECORD_BINS");
        StructVelDriverRecordCfg cfg = SpectrumCfg(d.ulDeviceId, kStartHz,
                                                   resolution.isEmpty() ? kResolution : resolution.toFloat(),
                                                   bins.isEmpty() ? kBins : bins.toUInt(), 0, 2);
        cfg.usGainIndex = uint16_t(gain.toShort());
        collector.fill(cfg);
        uint32_t handle = 0;
        out("start=" + QByteArray::number(plugin.StartRecord(&cfg, &handle)));
        if (qEnvironmentVariableIsSet("HOST_WAIT_STATUS"))
            collector.waitStatus(60000);
        else
            collector.waitBlocks(3, 60000);
        for (const auto &s : collector.statuses())
            out("status=" + QByteArray::number(s.first) + ":" + s.second);
        const QVector<RecordBlock> blocks = collector.blocks();
        out("blocks=" + QByteArray::number(blocks.size()));
        if (!blocks.isEmpty() && blocks.last().traces.size() == 1) {
            int iPeak = 0;
            float fAbove = 0;
            PeakAboveMedian(blocks.last().traces[0], iPeak, fAbove);
            out("peak=" + QByteArray::number(iPeak) + " above=" + QByteArray::number(double(fAbove), 'f', 1));
        }
        if (!blocks.isEmpty() && blocks.last().traces.size() == 1 && blocks.last().traces[0].size() > kToneBin)
            out("level=" + QByteArray::number(double(blocks.last().traces[0][kToneBin]), 'f', 3));
        if (qEnvironmentVariableIsSet("HOST_REPLACE") && blocks.size() >= 3) {
            // A record of half the span given while this one samples: the blocks of it that came,
            // and those of the first record that came after its first one.
            StructVelDriverRecordCfg next = SpectrumCfg(d.ulDeviceId, kStartHz, cfg.fResolution, cfg.ulBins / 2, 0, 2);
            next.usGainIndex = cfg.usGainIndex;
            collector.fill(next);
            const uint32_t first = handle;
            out("next=" + QByteArray::number(plugin.StartRecord(&next, &handle)));
            collector.waitBlocksOf(handle, 3, 60000);
            int iNext = 0, iFirstAfter = 0;
            for (const RecordBlock &block : collector.blocks()) {
                if (block.data.ulRecordHandle == handle)
                    ++iNext;
                else if (iNext > 0 && block.data.ulRecordHandle == first)
                    ++iFirstAfter;
            }
            for (const auto &s : collector.statuses())
                out("status=" + QByteArray::number(s.first) + ":" + s.second);
            out("replaced=" + QByteArray::number(iNext) + " firstafter=" + QByteArray::number(iFirstAfter));
        }
        plugin.StopRecord(handle);
    }
    plugin.Deinit();
    out("end");
    return 0;
}

// ---- the test (parent) side ----------------------------------------------------------------

// What the host printed, as key=value pairs.
using Seen = QMap<QString, QString>;

// The level of a complex tone of the given dBFS in the bin it is centred on, before any
// correction: power = A^2 (sum w)^2 / sum w^2 over N = rate / resolution samples of the window,
// divided by the sample rate.
double uncorrectedToneLevel(double dbfs)
{
    const int n = 1024; // 2048000 Hz / 2000 Hz
    double sum = 0, sumSq = 0;
    for (int i = 0; i < n; ++i) {
        const double w = 0.54347825 - 0.45652175 * std::cos(2.0 * M_PI * i / (n - 1));
        sum += w;
        sumSq += w * w;
    }
    const double a = 127.5 * std::pow(10.0, dbfs / 20.0);
    return 10.0 * std::log10(a * a * sum * sum / sumSq / 2048000.0);
}

// The example calibration entry (100 MHz: gain 0 -40 dB, gain 10 -30 dB; 200 MHz: -30 / -20)
// for the serial of the first simulated receiver.
QByteArray exampleCalibration(const std::function<void(CalFile::Entry &)> &change = {})
{
    CalFile::Entry e = CalFile::ExampleEntry();
    if (change)
        change(e);
    return CalFile::File({CalFile::Group{"00000001", {e}}});
}
}

class TstDriverHost : public QObject
{
    Q_OBJECT
    int m_case = 0;

    // Runs the host copy in a folder of its own with the settings file, the calibration file
    // and the simulated receiver's settings given.
    Seen runHost(const QStringList &env, const QByteArray &ini, const QByteArray &cal, int gain = -1)
    {
        Seen seen;
        const QString dir = TestEnv::root() + QStringLiteral("/host%1").arg(++m_case);
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        const QString program = dir + "/host";
        if (!QFile::copy(QCoreApplication::applicationFilePath(), program))
            return seen;
        if (!ini.isEmpty())
            CalFile::Write(dir + "/OndaroDriver_RtlSdr.ini", ini);
        if (!cal.isEmpty())
            CalFile::Write(dir + "/OndaroDriver_RtlSdr.ad", cal);
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(kChildVariable, "1");
        e.insert("LD_LIBRARY_PATH", ONDARO_RTLSDR_SIM_DIR);
        e.insert("ONDARO_SIM_DEVICES", "1");
        e.insert("ONDARO_SIM_TONES", "100500000:-20");
        if (gain >= 0)
            e.insert("HOST_RECORD_GAIN", QString::number(gain));
        for (const QString &kv : env)
            e.insert(kv.section('=', 0, 0), kv.section('=', 1));
        QProcess p;
        p.setProcessEnvironment(e);
        p.setWorkingDirectory(dir);
        p.start(program, QStringList());
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
        }
        for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
            if (line.startsWith("status=")) { // a text with blanks
                seen.insert("status", QString::fromUtf8(line.mid(7)));
                continue;
            }
            for (const QByteArray &pair : line.split(' ')) {
                const int eq = pair.indexOf('=');
                if (eq > 0)
                    seen.insert(QString::fromUtf8(pair.left(eq)), QString::fromUtf8(pair.mid(eq + 1)));
            }
        }
        if (p.exitCode() != 0 || !seen.contains("flags"))
            qWarning("%s", p.readAllStandardError().constData());
        QDir(dir).removeRecursively();
        return seen;
    }

    // Every "key=value" of expected is what the host printed.
    static bool matches(const Seen &seen, const QString &expected, QString *diff)
    {
        for (const QString &pair : expected.split(' ', Qt::SkipEmptyParts)) {
            const QString key = pair.section('=', 0, 0);
            const QString want = pair.section('=', 1);
            if (seen.value(key, "<none>") != want)
                *diff += QStringLiteral("%1: %2, expected %3; ").arg(key, seen.value(key, "<none>"), want);
        }
        return diff->isEmpty();
    }

private slots:
    void settingsFile_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no file") << QByteArray() << "fftcount=5 options=48 iteration=100 switch=10";
        QTest::newRow("iteration 50, switch 120: two settle blocks")
            << QByteArray("[FFT]\nIterationTime=50\nSwitchTime=120\n") << "fftcount=5 iteration=50 switch=10";
        // The switch time is held at what its byte of 10 ms units holds (2.55 s), in whole
        // iteration times: 25 blocks of 100 ms, 255 of 10 ms.
        QTest::newRow("switch 2600 ms: held at 2.5 s") << QByteArray("[FFT]\nSwitchTime=2600\n") << "iteration=100 switch=250";
        QTest::newRow("iteration 10, switch 65535 ms: held at 2.55 s")
            << QByteArray("[FFT]\nIterationTime=10\nSwitchTime=65535\n") << "iteration=10 switch=255";
        QTest::newRow("iteration 260 counts as 4: replaced by 100")
            << QByteArray("[FFT]\nIterationTime=260\n") << "iteration=100 switch=10";
        QTest::newRow("slow scan") << QByteArray("[FFT]\nScanType=Slow\n") << "options=176 switch=10";
        QTest::newRow("slow scan without switch time")
            << QByteArray("[FFT]\nScanType=slow\nSwitchTime=abc\n") << "options=176 switch=22";
        QTest::newRow("user entry with one resolution")
            << QByteArray("[FFT]\nUser_0\\Option=1024\nUser_0\\Bandwidth=500000\nUser_0\\SampleRate=1000000\n"
                          "User_0\\Resolution_0=1000\nUser_0\\Resolution_1=0\n")
            << "fftcount=6 lastbw=500000 lastres=1000 lastoptions=1072";
        QTest::newRow("user entry without its end mark is dropped")
            << QByteArray("[FFT]\nUser_0\\Option=0\nUser_0\\Bandwidth=500000\nUser_0\\SampleRate=1000000\n"
                          "User_0\\Resolution_0=1000\n")
            << "fftcount=5";
        QTest::newRow("user entry 1 without entry 0")
            << QByteArray("[FFT]\nUser_1\\Option=0\nUser_1\\Bandwidth=500000\nUser_1\\SampleRate=1000000\n"
                          "User_1\\Resolution_0=1000\nUser_1\\Resolution_1=0\n")
            << "fftcount=5";
        QTest::newRow("sample rate below the bandwidth")
            << QByteArray("[FFT]\nUser_0\\Option=0\nUser_0\\Bandwidth=500000\nUser_0\\SampleRate=400000\n"
                          "User_0\\Resolution_0=1000\nUser_0\\Resolution_1=0\n")
            << "fftcount=5";
    }
    void settingsFile()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, expected);
        const Seen seen = runHost({}, ini, QByteArray());
        QString diff;
        QVERIFY2(matches(seen, expected, &diff), qPrintable(diff));
    }

    void calibrationMatching_data()
    {
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<QByteArray>("cal");
        QTest::addColumn<QString>("expected");
        // The simulated R820T has 29 gains: indexes 0 .. 28.
        QTest::newRow("no table") << QStringList() << QByteArray() << "flags=0 options=48 gainmin=0 gainmax=28";
        QTest::newRow("matching serial") << QStringList() << exampleCalibration()
                                         << "flags=1 options=52 gainmin=0 gainmax=20";
        QTest::newRow("other serial") << QStringList{"ONDARO_SIM_SERIAL=00000009"} << exampleCalibration()
                                      << "flags=0 options=48 gainmin=0 gainmax=28";
        QTest::newRow("gain range limited to the tuner's")
            << QStringList() << exampleCalibration([](CalFile::Entry &e) {
                   e.sGainMin = 3;
                   e.sGainMax = 40;
               })
            << "flags=1 gainmin=3 gainmax=28";
        QTest::newRow("gain range above the tuner's")
            << QStringList{"ONDARO_SIM_GAINS=0,100,250"} << exampleCalibration([](CalFile::Entry &e) {
                   e.sGainMin = 5;
                   e.sGainMax = 9;
               })
            << "flags=1 gainmin=2 gainmax=2";
        QTest::newRow("points not ascending")
            << QStringList() << exampleCalibration([](CalFile::Entry &e) { std::swap(e.points[0], e.points[1]); })
            << "flags=0 options=48 gainmax=28";
        QTest::newRow("points more than 2550 MHz apart")
            << QStringList() << exampleCalibration([](CalFile::Entry &e) { e.points[1].ullHz = 2660000000ull; })
            << "flags=0 options=48";
        QTest::newRow("no entry with a usable id")
            << QStringList() << exampleCalibration([](CalFile::Entry &e) { e.aucId[1] = 1; }) << "flags=0 options=48";
    }
    void calibrationMatching()
    {
        QFETCH(QStringList, env);
        QFETCH(QByteArray, cal);
        QFETCH(QString, expected);
        const Seen seen = runHost(env, QByteArray(), cal);
        QString diff;
        QVERIFY2(matches(seen, expected, &diff), qPrintable(diff));
    }

    void tunerRangeAndGap_data()
    {
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<QString>("expected");
        QTest::newRow("R820T") << QStringList{"ONDARO_SIM_TUNER=R820T"}
                               << "freqflags=1 start=24000000 stop=1766000000 gapstart=0 gapstop=0";
        QTest::newRow("E4000 on RTL2838UHIDIR")
            << QStringList{"ONDARO_SIM_TUNER=E4000"}
            << "freqflags=3 start=65000000 stop=2300000000 gapstart=1085000000 gapstop=1300000000";
        QTest::newRow("E4000 on another stick")
            << QStringList{"ONDARO_SIM_TUNER=E4000", "ONDARO_SIM_PRODUCT=RTL2832U"}
            << "freqflags=1 start=24000000 stop=1766000000 gapstart=0 gapstop=0";
        QTest::newRow("E4000 without gains")
            << QStringList{"ONDARO_SIM_TUNER=E4000", "ONDARO_SIM_GAINS=none"}
            << "freqflags=1 start=24000000 stop=1766000000";
    }
    void tunerRangeAndGap()
    {
        QFETCH(QStringList, env);
        QFETCH(QString, expected);
        const Seen seen = runHost(env, QByteArray(), QByteArray());
        QString diff;
        QVERIFY2(matches(seen, expected, &diff), qPrintable(diff));
    }

    // A tone of -20 dBFS comes out at its uncorrected level less (gain / 10 + 24) dB, less the
    // gain alone on an E4000 stick, or plus the calibration table's correction at the step's
    // stop frequency (101.632 MHz: the 100 MHz value in whole MHz).
    void absoluteLevels_data()
    {
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<QByteArray>("cal");
        QTest::addColumn<int>("gain");
        QTest::addColumn<double>("correction");
        const QString gains = QStringLiteral("ONDARO_SIM_GAINS=0,100,250");
        QTest::newRow("gain 0 dB") << QStringList{gains} << QByteArray() << 0 << -24.0;
        QTest::newRow("gain 25 dB") << QStringList{gains} << QByteArray() << 2 << -49.0;
        QTest::newRow("gain index past the list") << QStringList{gains} << QByteArray() << 7 << -49.0;
        QTest::newRow("E4000 on RTL2838UHIDIR, gain 10 dB")
            << QStringList{gains, "ONDARO_SIM_TUNER=E4000"} << QByteArray() << 1 << -10.0;
        QTest::newRow("E4000 on another stick, gain 10 dB")
            << QStringList{gains, "ONDARO_SIM_TUNER=E4000", "ONDARO_SIM_PRODUCT=RTL2832U"} << QByteArray() << 1
            << -34.0;
        QTest::newRow("calibrated, gain index 0") << QStringList{gains} << exampleCalibration() << 0 << -40.0;
        // Interpolated between the gain entries 0 and 10: -35 dB.
        QTest::newRow("calibrated, gain index 5")
            << QStringList{"ONDARO_SIM_GAINS=0,10,20,30,40,50,60,70,80,90,100"} << exampleCalibration() << 5 << -35.0;
        // Outside the entry's gains: the gain correction of the limited index.
        QTest::newRow("calibrated, gain index outside the table")
            << QStringList{gains} << exampleCalibration([](CalFile::Entry &e) { e.sGainMax = 1; }) << 2 << -49.0;
    }
    void absoluteLevels()
    {
        QFETCH(QStringList, env);
        QFETCH(QByteArray, cal);
        QFETCH(int, gain);
        QFETCH(double, correction);
        const Seen seen = runHost(env, QByteArray(), cal, gain);
        QCOMPARE(seen.value("start"), QString("0"));
        QVERIFY2(seen.contains("level"), qPrintable(seen.value("status", "no level")));
        const double level = seen.value("level").toDouble();
        const double expected = uncorrectedToneLevel(-20.0) + correction;
        QVERIFY2(std::fabs(level - expected) <= 0.3,
                 qPrintable(QStringLiteral("level %1 dB, expected %2 dB").arg(level).arg(expected)));
    }

    // FFT 64 from the rates where a block of the iteration time holds 10,000 frames (what the
    // spectrum calculator averages at most) up to the highest rate: three blocks a second from
    // 1.92 MS/s (iteration times 251 - 255 ms), four from 2.56 MS/s (201 - 250 ms), five at
    // 3.2 MS/s (200 ms); in normal and slow scan. The record over two steps starts and delivers
    // spectra with the tone in its bin, without a status.
    void fft64RecordsAtTheLongestBlocks_data()
    {
        QTest::addColumn<bool>("slow");
        QTest::addColumn<uint>("rate");
        QTest::addColumn<uint>("iteration");
        const uint rates[] = {1920000, 1930000, 2560000, 2570000, 3200000};
        const uint iterations[] = {200, 201, 250, 251, 255};
        for (bool slow : {false, true})
            for (uint rate : rates)
                for (uint iteration : iterations)
                    QTest::addRow("%s%u S/s, iteration %u ms", slow ? "slow scan, " : "", rate, iteration)
                        << slow << rate << iteration;
    }
    void fft64RecordsAtTheLongestBlocks()
    {
        QFETCH(bool, slow);
        QFETCH(uint, rate);
        QFETCH(uint, iteration);
        const double resolution = rate / 64.0;
        // Bandwidth 3/4 of the rate: 60 points are two steps.
        const QByteArray ini = "[FFT]\n" + QByteArray(slow ? "ScanType=slow\n" : "")
                               + "IterationTime=" + QByteArray::number(iteration)
                               + "\nUser_0\\Option=0\nUser_0\\Bandwidth=" + QByteArray::number(rate / 4 * 3)
                               + "\nUser_0\\SampleRate=" + QByteArray::number(rate)
                               + "\nUser_0\\Resolution_0=" + QByteArray::number(resolution, 'f', 2)
                               + "\nUser_0\\Resolution_1=0\n";
        const Seen seen = runHost({"HOST_RECORD_RESOLUTION=" + QString::number(resolution, 'f', 2), "HOST_RECORD_BINS=60"},
                                  ini, QByteArray(), 0);
        QCOMPARE(seen.value("start"), QString("0"));
        QVERIFY2(!seen.contains("status"), qPrintable(seen.value("status")));
        QVERIFY2(seen.value("blocks").toInt() >= 3, qPrintable(seen.value("blocks", "<none>")));
        // The tone at 100.5 MHz lies in the bin that begins at or below it.
        const int toneBin = int((100500000 - kStartHz) / resolution);
        QVERIFY2(qAbs(seen.value("peak").toInt() - toneBin) <= 1,
                 qPrintable(QStringLiteral("peak in bin %1, the tone in %2").arg(seen.value("peak")).arg(toneBin)));
        QVERIFY2(seen.value("above").toDouble() >= 20.0, qPrintable(seen.value("above")));
    }

    // A record given while another one samples replaces it, in normal scan and in slow scan
    // (where the receiver thread reads each block itself, and the next read is asked for as a
    // block comes): blocks of the new record come, none of the first one after them, and no
    // status.
    void recordReplacedWhileSampling_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::newRow("normal scan") << QByteArray();
        QTest::newRow("slow scan") << QByteArray("[FFT]\nScanType=slow\n");
    }
    void recordReplacedWhileSampling()
    {
        QFETCH(QByteArray, ini);
        const Seen seen = runHost({"HOST_REPLACE=1"}, ini, QByteArray(), 0);
        QString diff;
        QVERIFY2(matches(seen, "start=0 next=0 firstafter=0", &diff), qPrintable(diff));
        QVERIFY2(!seen.contains("status"), qPrintable(seen.value("status")));
        QVERIFY2(seen.value("replaced").toInt() >= 3, qPrintable(seen.value("replaced", "<none>")));
    }

    // A failed USB transfer while the receiver stays present: status -8 with the library's
    // reason; a code the table does not list keeps the general text.
    void usbReadErrors_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("status");
        QTest::newRow("-7 time-out") << -7 << "-8:Operation timeout error";
        QTest::newRow("-13 not listed") << -13 << "-8:Error while recording";
        QTest::newRow("-8 overflow") << -8 << "-8:USB overflow error";
    }
    void usbReadErrors()
    {
        QFETCH(int, code);
        QFETCH(QString, status);
        // The reads fail from 6 s after the library was loaded, while the record runs.
        const Seen seen = runHost({"ONDARO_SIM_READ_ERROR_MS=6000", "ONDARO_SIM_READ_ERROR_CODE=" + QString::number(code),
                                   "HOST_WAIT_STATUS=1"},
                                  QByteArray(), QByteArray(), 0);
        QCOMPARE(seen.value("status"), status);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kChildVariable))
        return runHost();
    TstDriverHost test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_driverhost.moc"
