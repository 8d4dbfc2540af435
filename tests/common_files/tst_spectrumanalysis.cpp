/*
 * Exercises AnalyseSpectrum and NoiseFloor on synthetic power traces, each built from a flat level
 * with runs of raised bins. Each test fills a Fixture, which zeroes a StructSpectrumAnalysis and
 * points it at the trace, an 8-slot peak array, and the fixture's own copies of the channel and
 * band lists. The test then turns on the steps it exercises. Results are read back from the struct
 * and from those copies: the noise floor, the peak count and entries, and each entry's fLevel.
 * Every entry starts at SpectrumNoValue, so a level left at that value shows that the analysis
 * stopped before writing it.
 */
#include <QtTest>
#include <cmath>
#include <cstring>

#include "common_files/ondarohelper.h"

// These declarations let QTest::addColumn and QFETCH carry these types through the data tables.
Q_DECLARE_METATYPE(QVector<float>)
Q_DECLARE_METATYPE(StructSpectrumBand)
Q_DECLARE_METATYPE(QVector<StructSpectrumPeak>)
Q_DECLARE_METATYPE(QVector<StructSpectrumBand>)

namespace {

// A trace of count bins at the base level, with the listed bins raised.
QVector<float> Trace(int count, float base, QList<QPair<int, float>> raised = {})
{
    // Later pairs overwrite earlier ones, so Run(40, 44, -40) + Run(42, 42, -30) leaves bin 42 at
    // -30 and bins 40, 41, 43 and 44 at -40.
    QVector<float> v(count, base);
    for (const auto &r : raised)
        v[r.first] = r.second;
    return v;
}

// The range is inclusive: Run(40, 44, x) gives five pairs, and last < first gives none.
QList<QPair<int, float>> Run(int first, int last, float level)
{
    QList<QPair<int, float>> r;
    for (int k = first; k <= last; ++k)
        r.append({k, level});
    return r;
}

StructSpectrumPeak Peak(int64_t centre, uint32_t width, float level)
{
    // The brace order is centre, level, width, which differs from this helper's argument order of
    // centre, width, level.
    return StructSpectrumPeak { centre, level, width };
}

StructSpectrumBand Band(int64_t centre, uint32_t width)
{
    // The level starts as SpectrumNoValue so a test can tell whether the analysis wrote it.
    return StructSpectrumBand { centre, width, SpectrumNoValue };
}

struct Fixture
{
    StructSpectrumPeak peaks[8];
    QVector<StructSpectrumBand> channels;
    QVector<StructSpectrumBand> bands;
    StructSpectrumAnalysis a;

    Fixture(const QVector<float> &values, int64_t start, int64_t stop)
    {
        // Clearing the struct turns off every switch and sets every threshold, minimum width and
        // pointer to zero, so only the fields a test sets take effect.
        std::memset(&a, 0, sizeof a);
        std::memset(peaks, 0, sizeof peaks);
        // The struct only borrows the caller's vector, so that vector must outlive the
        // AnalyseSpectrum call.
        a.pfValues = values.constData();
        a.ulCount = static_cast<uint32_t>(values.size());
        a.llStartHz = start;
        a.llStopHz = stop;
        a.ucNoiseSwitch = 1;
        // The floor is preset so tests that stop early can show it was never written.
        a.fNoiseFloor = SpectrumNoValue;
        a.pPeaks = peaks;
        a.ulPeaksMax = 8;
    }
    void setChannels(const QVector<StructSpectrumBand> &c)
    {
        // The list is copied into the fixture so levels written through pChannels can be read back
        // from f.channels. An empty list turns the channel step off.
        channels = c;
        a.ucChannelSwitch = c.isEmpty() ? 0 : 1;
        a.pChannels = channels.data();
        a.ulChannelCount = static_cast<uint32_t>(channels.size());
    }
    void setBands(const QVector<StructSpectrumBand> &b)
    {
        bands = b;
        a.ucBandSwitch = b.isEmpty() ? 0 : 1;
        a.pBands = bands.data();
        a.ulBandCount = static_cast<uint32_t>(bands.size());
    }
};

} // namespace

class TstSpectrumAnalysis : public QObject
{
    Q_OBJECT
private slots:
    void analyse_data();
    void analyse();
    void noTraceWritesNothing_data();
    void noTraceWritesNothing();
    void outsideLeavesLevelsUntouched_data();
    void outsideLeavesLevelsUntouched();
    void peaksMaxStopsTheScan();
    void binWidthInFloatingPoint_data();
    void binWidthInFloatingPoint();
};

void TstSpectrumAnalysis::analyse_data()
{
    QTest::addColumn<QVector<float>>("values");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("stop");
    QTest::addColumn<float>("threshold");
    QTest::addColumn<uint>("minWidth");
    QTest::addColumn<QVector<StructSpectrumBand>>("channels");
    QTest::addColumn<QVector<StructSpectrumBand>>("bands");
    QTest::addColumn<float>("noise");
    QTest::addColumn<QVector<StructSpectrumPeak>>("peaks");
    QTest::addColumn<QVector<float>>("channelLevels");
    QTest::addColumn<QVector<float>>("bandLevels");

    // 100 bins of 1 kHz from 100 MHz.
    const qint64 f0 = 100000000;
    const qint64 f1 = f0 + 100000;

    // On a perfectly flat trace, a threshold of 0 still yields no peak. The channel is 0 dB above
    // the floor and the band reads the absolute -90.
    QTest::newRow("flat noise") << Trace(100, -90.0f) << f0 << f1 << 0.0f << 0u
                                << QVector<StructSpectrumBand> { Band(f0 + 50000, 10000) }
                                << QVector<StructSpectrumBand> { Band(f0 + 50000, 10000) } << -90.0f
                                << QVector<StructSpectrumPeak> {} << QVector<float> { 0.0f }
                                << QVector<float> { -90.0f };

    // Bins 40..44 cover 40000..45000 Hz above f0, so the peak is 5000 Hz wide with its centre at
    // 42500. The first channel reads mean -40 minus floor -90 = 50. The second channel covers bins
    // 15..24 and reads 0. The band level is absolute, so it reads -40.
    QTest::newRow("one carrier") << Trace(100, -90.0f, Run(40, 44, -40.0f)) << f0 << f1 << 6.0f << 0u
                                 << QVector<StructSpectrumBand> { Band(f0 + 42500, 5000), Band(f0 + 20000, 10000) }
                                 << QVector<StructSpectrumBand> { Band(f0 + 42500, 5000) } << -90.0f
                                 << QVector<StructSpectrumPeak> { Peak(f0 + 42500, 5000, -40.0f) }
                                 << QVector<float> { 50.0f, 0.0f } << QVector<float> { -40.0f };

    // The run maximum is the strongest bin of the run.
    QTest::newRow("carrier with a top") << Trace(100, -90.0f, Run(40, 44, -40.0f) + Run(42, 42, -30.0f)) << f0 << f1
                                        << 6.0f << 0u << QVector<StructSpectrumBand> {}
                                        << QVector<StructSpectrumBand> {} << -90.0f
                                        << QVector<StructSpectrumPeak> { Peak(f0 + 42500, 5000, -30.0f) }
                                        << QVector<float> {} << QVector<float> {};

    // A run that starts at bin 0 still gives a peak. The whole-span channel averages (3·-40 +
    // 97·-90)/100 = -88.5, which is 1.5 dB above the floor.
    QTest::newRow("carrier at the lower edge") << Trace(100, -90.0f, Run(0, 2, -40.0f)) << f0 << f1 << 6.0f << 0u
                                               << QVector<StructSpectrumBand> { Band(f0 + 50000, 100000) }
                                               << QVector<StructSpectrumBand> { Band(f0 + 1500, 3000) } << -90.0f
                                               << QVector<StructSpectrumPeak> { Peak(f0 + 1500, 3000, -40.0f) }
                                               << QVector<float> { (3 * -40.0f + 97 * -90.0f) / 100 + 90.0f }
                                               << QVector<float> { -40.0f };

    // A run still open at the last bin gives no peak.
    QTest::newRow("carrier at the upper edge") << Trace(100, -90.0f, Run(97, 99, -40.0f)) << f0 << f1 << 6.0f << 0u
                                               << QVector<StructSpectrumBand> { Band(f1 - 1500, 3000) }
                                               << QVector<StructSpectrumBand> {} << -90.0f
                                               << QVector<StructSpectrumPeak> {} << QVector<float> { 50.0f }
                                               << QVector<float> {};

    // Peaks are expected in frequency order. Bins 10..11 give a peak 2000 Hz wide centred at
    // 11000, and bins 60..62 give one 3000 Hz wide centred at 61500.
    QTest::newRow("two carriers") << Trace(100, -90.0f, Run(10, 11, -50.0f) + Run(60, 62, -70.0f)) << f0 << f1 << 6.0f
                                  << 0u << QVector<StructSpectrumBand> {} << QVector<StructSpectrumBand> {} << -90.0f
                                  << QVector<StructSpectrumPeak> { Peak(f0 + 11000, 2000, -50.0f),
                                                                   Peak(f0 + 61500, 3000, -70.0f) }
                                  << QVector<float> {} << QVector<float> {};

    // Strictly wider than the minimum width: a run of exactly 3 kHz is dropped.
    QTest::newRow("run as wide as the minimum") << Trace(100, -90.0f, Run(10, 11, -50.0f) + Run(60, 62, -70.0f)) << f0
                                                << f1 << 6.0f << 2000u << QVector<StructSpectrumBand> {}
                                                << QVector<StructSpectrumBand> {} << -90.0f
                                                << QVector<StructSpectrumPeak> { Peak(f0 + 61500, 3000, -70.0f) }
                                                << QVector<float> {} << QVector<float> {};

    // The expected floors fit the mean of the bins no more than 10 dB above the lowest bin. Here
    // only the -100 bin qualifies, since -80 is 20 dB above it. In the next row, -90 and -80 both
    // qualify (-80 is exactly 10 dB up), which gives -85.
    QTest::newRow("one bin in the lowest 10 dB") << Trace(100, -80.0f, Run(5, 5, -100.0f)) << f0 << f1 << 100.0f << 0u
                                                 << QVector<StructSpectrumBand> {} << QVector<StructSpectrumBand> {}
                                                 << -100.0f << QVector<StructSpectrumPeak> {} << QVector<float> {}
                                                 << QVector<float> {};

    // Channel edges equal to the span edges are inside.
    QTest::newRow("channel as wide as the span") << Trace(100, -90.0f, Run(0, 49, -80.0f)) << f0 << f1 << 100.0f << 0u
                                                 << QVector<StructSpectrumBand> { Band(f0 + 50000, 100000) }
                                                 << QVector<StructSpectrumBand> { Band(f0 + 25000, 50000) } << -85.0f
                                                 << QVector<StructSpectrumPeak> {} << QVector<float> { 0.0f }
                                                 << QVector<float> { -80.0f };
}

// Levels are compared within 1e-3 because they are averages of floats. Only as many channels and
// bands as the row lists are checked.
void TstSpectrumAnalysis::analyse()
{
    QFETCH(QVector<float>, values);
    QFETCH(qint64, start);
    QFETCH(qint64, stop);
    QFETCH(float, threshold);
    QFETCH(uint, minWidth);
    QFETCH(QVector<StructSpectrumBand>, channels);
    QFETCH(QVector<StructSpectrumBand>, bands);
    QFETCH(float, noise);
    QFETCH(QVector<StructSpectrumPeak>, peaks);
    QFETCH(QVector<float>, channelLevels);
    QFETCH(QVector<float>, bandLevels);

    Fixture f(values, start, stop);
    f.a.ucPeakSwitch = 1;
    f.a.fPeakThreshold = threshold;
    f.a.ulPeakMinWidthHz = minWidth;
    f.setChannels(channels);
    f.setBands(bands);

    QCOMPARE(AnalyseSpectrum(f.a), int(SpectrumAnalysis_Done));
    QCOMPARE(f.a.fNoiseFloor, noise);
    // The floor stored by AnalyseSpectrum must equal the standalone NoiseFloor result for the same
    // trace.
    QCOMPARE(NoiseFloor(values.constData(), uint32_t(values.size())), noise);
    QCOMPARE(f.a.ulPeaksFound, uint32_t(peaks.size()));
    // Peak fields are compared exactly, and only for the slots counted in ulPeaksFound.
    for (int i = 0; i < peaks.size(); ++i) {
        QCOMPARE(f.peaks[i].llCenterHz, peaks[i].llCenterHz);
        QCOMPARE(f.peaks[i].ulWidthHz, peaks[i].ulWidthHz);
        QCOMPARE(f.peaks[i].fLevel, peaks[i].fLevel);
    }
    for (int i = 0; i < channelLevels.size(); ++i)
        QVERIFY2(std::fabs(f.channels[i].fLevel - channelLevels[i]) < 1e-3f,
                 qPrintable(QString("channel %1: %2").arg(i).arg(double(f.channels[i].fLevel))));
    for (int i = 0; i < bandLevels.size(); ++i)
        QVERIFY2(std::fabs(f.bands[i].fLevel - bandLevels[i]) < 1e-3f,
                 qPrintable(QString("band %1: %2").arg(i).arg(double(f.bands[i].fLevel))));
}

void TstSpectrumAnalysis::noTraceWritesNothing_data()
{
    QTest::addColumn<bool>("nullValues");
    QTest::newRow("null values") << true;
    QTest::newRow("count 0") << false;
}

void TstSpectrumAnalysis::noTraceWritesNothing()
{
    QFETCH(bool, nullValues);
    const QVector<float> values = Trace(10, -90.0f, Run(3, 5, -10.0f));
    Fixture f(values, 0, 10000);
    f.a.ucPeakSwitch = 1;
    // The value 77 is a sentinel: if it survives, the peak count was never reset.
    f.a.ulPeaksFound = 77;
    f.setChannels({ Band(5000, 2000) });
    f.setBands({ Band(5000, 2000) });
    // Only one of the two inputs is made empty, with every other field left valid, so each row
    // tests that single condition.
    if (nullValues)
        f.a.pfValues = nullptr;
    else
        f.a.ulCount = 0;

    QCOMPARE(AnalyseSpectrum(f.a), int(SpectrumAnalysis_NoTrace));
    QCOMPARE(f.a.fNoiseFloor, SpectrumNoValue);
    QCOMPARE(f.a.ulPeaksFound, 77u);
    QCOMPARE(f.channels[0].fLevel, SpectrumNoValue);
    QCOMPARE(f.bands[0].fLevel, SpectrumNoValue);
}

void TstSpectrumAnalysis::outsideLeavesLevelsUntouched_data()
{
    QTest::addColumn<QVector<StructSpectrumBand>>("channels");
    QTest::addColumn<QVector<StructSpectrumBand>>("bands");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("channelsWritten");

    // The second channel runs from -1 to 9999 Hz, ending 1 Hz below the span start of 0. The first
    // channel is valid but must stay unwritten, so every channel is checked before any level is
    // written, and the bands are never reached.
    QTest::newRow("channel one Hz below") << QVector<StructSpectrumBand> { Band(5000, 2000), Band(4999, 10000) }
                                          << QVector<StructSpectrumBand> { Band(5000, 2000) }
                                          << int(SpectrumAnalysis_ChannelOutside) << false;
    // This channel runs from 1 to 10001 Hz, 1 Hz past the span stop.
    QTest::newRow("channel one Hz above") << QVector<StructSpectrumBand> { Band(5001, 10000) }
                                          << QVector<StructSpectrumBand> { Band(5000, 2000) }
                                          << int(SpectrumAnalysis_ChannelOutside) << false;
    // Channels pass and get written first. The band 10002 Hz wide around 5000 runs from -1 to
    // 10001, and even the valid first band is left unwritten.
    QTest::newRow("band wider than the span") << QVector<StructSpectrumBand> { Band(5000, 2000) }
                                              << QVector<StructSpectrumBand> { Band(5000, 2000), Band(5000, 10002) }
                                              << int(SpectrumAnalysis_BandOutside) << true;
}

void TstSpectrumAnalysis::outsideLeavesLevelsUntouched()
{
    QFETCH(QVector<StructSpectrumBand>, channels);
    QFETCH(QVector<StructSpectrumBand>, bands);
    QFETCH(int, result);
    QFETCH(bool, channelsWritten);

    const QVector<float> values = Trace(10, -90.0f, Run(3, 5, -10.0f));
    Fixture f(values, 0, 10000);
    f.a.ucPeakSwitch = 1;
    f.setChannels(channels);
    f.setBands(bands);

    QCOMPARE(AnalyseSpectrum(f.a), result);
    // Noise floor and peaks come before the checks.
    QCOMPARE(f.a.fNoiseFloor, -90.0f);
    // Bins 3..5 at -10 give one peak, because the threshold and minimum width are still 0 from the
    // memset.
    QCOMPARE(f.a.ulPeaksFound, 1u);
    QCOMPARE(!SpectrumIsNoValue(f.channels[0].fLevel), channelsWritten);
    for (const StructSpectrumBand &b : f.bands)
        QCOMPARE(b.fLevel, SpectrumNoValue);
}

// With ulPeaksMax at 1, only the -50 run at bins 10..11 is stored. ulPeaksFound counts stored
// peaks, so it is 1, not 2. The sentinel in peaks[1] shows nothing is written past the limit.
void TstSpectrumAnalysis::peaksMaxStopsTheScan()
{
    const QVector<float> values = Trace(100, -90.0f, Run(10, 11, -50.0f) + Run(60, 62, -70.0f));
    Fixture f(values, 0, 100000);
    f.a.ucPeakSwitch = 1;
    f.a.fPeakThreshold = 6.0f;
    f.a.ulPeaksMax = 1;
    f.peaks[1].llCenterHz = 12345;
    QCOMPARE(AnalyseSpectrum(f.a), 0);
    QCOMPARE(f.a.ulPeaksFound, 1u);
    QCOMPARE(f.peaks[0].fLevel, -50.0f);
    QCOMPARE(f.peaks[1].llCenterHz, int64_t(12345));
}

// Spans that do not divide evenly into their bins, or are narrower than their bin count.
void TstSpectrumAnalysis::binWidthInFloatingPoint_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<qint64>("span");
    QTest::addColumn<StructSpectrumBand>("band");
    QTest::addColumn<float>("level");

    // 1.999 Hz per bin: a whole-number width of 1 Hz would index 1999 bins of 1000.
    QTest::newRow("uneven bins, whole span") << 1000 << qint64(1999) << Band(999, 1998) << -60.0f;
    // A band 1000 Hz wide around 1499 covers 999..1999, the upper half of the span, starting near
    // bin 500 at 1.999 Hz per bin.
    QTest::newRow("uneven bins, upper half") << 1000 << qint64(1999) << Band(1499, 1000) << -60.0f;
    // Half a hertz per bin: a whole-number width would be 0.
    QTest::newRow("span narrower than its bins") << 100 << qint64(50) << Band(25, 50) << -60.0f;
    // A band that covers no bin boundary has no value (never NaN).
    QTest::newRow("band inside one bin") << 10 << qint64(10000) << Band(5500, 200) << SpectrumNoValue;
    // A band of zero width covers no bins, so its level must stay SpectrumNoValue.
    QTest::newRow("band of width 0") << 10 << qint64(10000) << Band(5000, 0) << SpectrumNoValue;
}

void TstSpectrumAnalysis::binWidthInFloatingPoint()
{
    QFETCH(int, count);
    QFETCH(qint64, span);
    QFETCH(StructSpectrumBand, band);
    QFETCH(float, level);

    // One extra bin past the trace holds a value that must never be read.
    QVector<float> values = Trace(count + 1, -60.0f);
    // The sentinel sits at index count. Because ulCount is then cut to count, this bin lies
    // outside the trace, and any read of it would pull the averages far from -60.
    values[count] = 1000.0f;
    Fixture f(values, 0, span);
    f.a.ulCount = uint32_t(count);
    f.setBands({ band });
    // The same band is used as a channel. With every bin at -60 the floor is -60, so the channel
    // reads 0 whenever the band has a value.
    f.setChannels({ band });

    QCOMPARE(AnalyseSpectrum(f.a), 0);
    QCOMPARE(f.bands[0].fLevel, level);
    QVERIFY(!std::isnan(f.channels[0].fLevel));
    if (SpectrumIsNoValue(level))
        QCOMPARE(f.channels[0].fLevel, SpectrumNoValue);
    else
        QCOMPARE(f.channels[0].fLevel, 0.0f);
}

// QTEST_GUILESS_MAIN builds main() on QCoreApplication. The .moc include after it is needed
// because a Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TstSpectrumAnalysis)
#include "tst_spectrumanalysis.moc"
