/*
 * Checks COndaroHelper's re-binning of level scans onto a fixed frequency grid. A test calls
 * Bins_Setup with a range, a bin count and a mode, feeds scans through Bins_AddScan and reads the
 * grid with Bins_GetResult, which returns how many bins were filled; per the rows below, mode 1
 * averages in linear power, 2 keeps the minimum and 3 the maximum. Bins that no scan reached carry
 * a fixed empty mark, levels are clamped to ±127, and a refused setup leaves the helper with mode
 * 0 so later calls fail.
 */
#include <QtTest>

#include "ondarodriver_rtlsdr/ondarohelper.h"

#include <cmath>
#include <cstring>

using OndaroDriver::COndaroHelper;

namespace {
// Expected value that marks an empty bin; only its bit pattern is compared.
constexpr float kEmpty = 1.1754944e-38f;

struct Scan {
    quint64 start;
    quint64 stop;
    QVector<float> levels;
};

// Compares bits instead of using the 2e-3 tolerance, which would also accept a real 0 dB level as
// empty.
bool IsEmptyMark(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits == 0x00800000u;
}
}  // namespace

Q_DECLARE_METATYPE(Scan)
Q_DECLARE_METATYPE(QVector<Scan>)

class TstOndaroHelper : public QObject
{
    Q_OBJECT
private slots:
    void rebin_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<quint64>("start");
        QTest::addColumn<quint64>("stop");
        QTest::addColumn<uint>("bins");
        QTest::addColumn<QVector<Scan>>("scans");
        QTest::addColumn<QVector<float>>("expected");  // kEmpty marks an empty bin
        QTest::addColumn<int>("filled");

        const QVector<float> ramp = {-10, -20, -30, -40, -50};
        QTest::newRow("same grid") << 1 << quint64(1000) << quint64(1500) << 5u
                                   << QVector<Scan>{{1000, 1500, ramp}} << ramp << 5;
        // -10 and -20 dB are 0.1 and 0.01 in linear power, whose mean 0.055 is -12.596 dB; equal
        // levels such as 0 and 5 stay as they are.
        QTest::newRow("average in linear power")
            << 1 << quint64(0) << quint64(300) << 3u
            << QVector<Scan>{{0, 300, {-10, 0, 5}}, {0, 300, {-20, 0, 5}}}
            << QVector<float>{-12.596374f, 0, 5} << 3;
        QTest::newRow("minimum") << 2 << quint64(0) << quint64(300) << 3u
                                 << QVector<Scan>{{0, 300, {-10, -50, 3}}, {0, 300, {-20, -40, 7}}}
                                 << QVector<float>{-20, -50, 3} << 3;
        QTest::newRow("maximum") << 3 << quint64(0) << quint64(300) << 3u
                                 << QVector<Scan>{{0, 300, {-10, -50, 3}}, {0, 300, {-20, -40, 7}}}
                                 << QVector<float>{-10, -40, 7} << 3;
        // Grid bins are 100 Hz wide and the scan's two levels sit at 200 and 300 Hz, so only bins
        // 2 and 3 fill.
        QTest::newRow("empty bins") << 1 << quint64(0) << quint64(400) << 4u
                                    << QVector<Scan>{{200, 400, {-60, -61}}}
                                    << QVector<float>{kEmpty, kEmpty, -60, -61} << 2;
        // Maximum mode with no scans still writes the empty mark into every bin and reports none
        // filled.
        QTest::newRow("maximum of nothing") << 3 << quint64(0) << quint64(400) << 4u
                                            << QVector<Scan>{}
                                            << QVector<float>{kEmpty, kEmpty, kEmpty, kEmpty} << 0;
        // Levels beyond ±127 are clamped: -200 and -400 to -127, 130 to 127.
        QTest::newRow("clamped") << 1 << quint64(0) << quint64(300) << 3u
                                 << QVector<Scan>{{0, 300, {-200, 130, -400}}}
                                 << QVector<float>{-127, 127, -127} << 3;
        // Level i at i x 50 Hz goes to bin round(i / 2): halves to the higher bin, and the last
        // level (bin 10) lies past the grid.
        QVector<float> twenty;
        for (int i = 0; i < 20; ++i)
            twenty.append(-float(i));
        QVector<float> halves = {0};
        for (int k = 1; k < 10; ++k) {
            // Bin k averages levels -(2k-1) and -2k in linear power: for k = 1, (0.7943 + 0.6310)
            // / 2 = 0.7126, or -1.471 dB; bin 0 holds level 0 alone.
            const double mw = (std::pow(10.0, -(2 * k - 1) / 10.0) + std::pow(10.0, -(2 * k) / 10.0)) / 2;
            halves.append(float(10 * std::log10(mw)));
        }
        QTest::newRow("two levels per bin") << 1 << quint64(0) << quint64(1000) << 10u
                                            << QVector<Scan>{{0, 1000, twenty}} << halves << 10;
        // Scans above and below the grid add nothing, yet Bins_AddScan still accepts them.
        QTest::newRow("wholly outside") << 2 << quint64(1000) << quint64(2000) << 2u
                                        << QVector<Scan>{{3000, 4000, {1, 2}}, {0, 500, {1, 2}}}
                                        << QVector<float>{kEmpty, kEmpty} << 0;
        // Four levels at 0, 500, 1000 and 1500 Hz: the first two fall below the 1000 Hz start, and
        // 3 and 4 land in the two 500 Hz bins.
        QTest::newRow("partly below the range") << 3 << quint64(1000) << quint64(2000) << 2u
                                                << QVector<Scan>{{0, 2000, {1, 2, 3, 4}}}
                                                << QVector<float>{3, 4} << 2;
    }

    void rebin()
    {
        QFETCH(int, mode);
        QFETCH(quint64, start);
        QFETCH(quint64, stop);
        QFETCH(uint, bins);
        QFETCH(QVector<Scan>, scans);
        QFETCH(QVector<float>, expected);
        QFETCH(int, filled);

        COndaroHelper h;
        QVERIFY(h.Bins_Setup(start, stop, bins, mode));
        for (const Scan &s : scans)
            QVERIFY(h.Bins_AddScan(s.start, s.stop, uint32_t(s.levels.size()), s.levels.constData()));
        // One extra guard value catches any write past the last bin.
        QVector<float> out(int(bins) + 1, 999.0f);
        QCOMPARE(h.Bins_GetResult(out.data()), filled);
        QCOMPARE(out.last(), 999.0f);  // nothing written past the bins
        for (int k = 0; k < int(bins); ++k) {
            if (IsEmptyMark(expected[k]))
                QVERIFY2(IsEmptyMark(out[k]), qPrintable(QStringLiteral("bin %1: %2").arg(k).arg(out[k])));
            else
                QVERIFY2(std::fabs(out[k] - expected[k]) < 2e-3f,
                         qPrintable(QStringLiteral("bin %1: %2 != %3").arg(k).arg(out[k]).arg(expected[k])));
        }
    }

    void refusedSetup_data()
    {
        QTest::addColumn<quint64>("start");
        QTest::addColumn<quint64>("stop");
        QTest::addColumn<uint>("bins");
        QTest::addColumn<int>("mode");
        QTest::newRow("32769 bins") << quint64(0) << quint64(100) << 32769u << 1;
        QTest::newRow("no bins") << quint64(0) << quint64(100) << 0u << 2;
        QTest::newRow("stop equals start") << quint64(100) << quint64(100) << 10u << 3;
        QTest::newRow("stop below start") << quint64(100) << quint64(50) << 10u << 1;
        QTest::newRow("mode 4") << quint64(0) << quint64(100) << 10u << 4;
        QTest::newRow("mode 0") << quint64(0) << quint64(100) << 10u << 0;
    }

    void refusedSetup()
    {
        QFETCH(quint64, start);
        QFETCH(quint64, stop);
        QFETCH(uint, bins);
        QFETCH(int, mode);
        COndaroHelper h;
        // A valid setup comes first, so the refusal must also discard an existing grid.
        QVERIFY(h.Bins_Setup(0, 1000, 100, 1));
        QVERIFY(!h.Bins_Setup(start, stop, bins, mode));
        QCOMPARE(h.Mode(), 0);
        QCOMPARE(h.Capacity(), 0u);
        const float level = -10;
        QVERIFY(!h.Bins_AddScan(0, 100, 1, &level));
        float out = 0;
        // -1 tells a disabled helper apart from a grid with no filled bins, which gives 0.
        QCOMPARE(h.Bins_GetResult(&out), -1);
        QVERIFY(!h.Bins_Reset());
    }

    void largestGrid()
    {
        COndaroHelper h;
        // 32768 one-hertz bins is the largest grid accepted; 32769 bins are refused above.
        QVERIFY(h.Bins_Setup(0, 32768, 32768, 2));
        QCOMPARE(h.BinCount(), 32768u);
    }

    void smallerSetupKeepsArraysAndResets()
    {
        COndaroHelper h;
        QVERIFY(h.Bins_Setup(0, 1000, 100, 1));
        const float levels[2] = {-10, -20};
        QVERIFY(h.Bins_AddScan(0, 20, 2, levels));
        // A smaller grid in the same mode keeps the 100-entry capacity but discards the scan added
        // before.
        QVERIFY(h.Bins_Setup(0, 500, 50, 1));
        QCOMPARE(h.Capacity(), 100u);
        QCOMPARE(h.BinCount(), 50u);
        QVector<float> out(50);
        QCOMPARE(h.Bins_GetResult(out.data()), 0);
        // Another mode starts afresh.
        QVERIFY(h.Bins_Setup(0, 500, 50, 2));
        QCOMPARE(h.Capacity(), 50u);
    }
};

QTEST_GUILESS_MAIN(TstOndaroHelper)
#include "tst_ondarohelper.moc"
