// The bin accumulator of the tools: spectra re-binned through a map made once per scan
// geometry (and the 1:1 case without look-ups) give bit for bit what the level-by-level path
// gives, on random scans over grids of every relation to them.
#include <QTest>
#include <cstring>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "binaccumulator.h"
#include "binhelper.h"

namespace {
// One scan for the accumulator: the start and stop frequency in Hz and one signed byte level per
// point, so the point count is the length of levels.
struct Scan {
    uint64_t from, to;
    std::vector<int8_t> levels;
};

// Geometries against the grid 100 .. 101 MHz: the same bins, denser, sparser, partly and
// wholly outside, shifted by a fraction of a bin, and one of a single level.
std::vector<Scan> scans(std::mt19937 &random, uint32_t gridBins)
{
    // The grid spans a = 100 MHz to b = 101 MHz, and w is one grid bin's width after integer
    // division: 1000 Hz for 1000 bins, 1003 Hz for 997, 244 Hz for 4096 and 1000000 Hz for a
    // single bin.
    const uint64_t a = 100000000, b = 101000000;
    const uint64_t w = (b - a) / gridBins;
    // A scan geometry before its levels are drawn: the frequency range and the number of points.
    struct Shape {
        uint64_t from, to;
        uint32_t count;
    };
    // With 1000 grid bins these give 1000, 3001 and 334 points over the grid, 1000 points over
    // 99.75 .. 101.25 MHz, 77 points wholly above 101 MHz, 1000 points moved up by 333 Hz, one
    // point over a 1 Hz span, and 256 points over the grid.
    const Shape shapes[] = {{a, b, gridBins},
                            {a, b, gridBins * 3 + 1},
                            {a, b, gridBins / 3 + 1},
                            {a - 250000, b + 250000, gridBins},
                            {b + 1000, b + 900000, 77},
                            {a + w / 3, b + w / 3, gridBins},
                            {a + 400000, a + 400001, 1},
                            {a, b, 256}};
    std::vector<Scan> out;
    // Levels are drawn over the whole int8 range, so the extremes -128 and 127 can occur in any
    // scan.
    std::uniform_int_distribution<int> level(-128, 127);
    // Three rounds bring each geometry back with new levels. After the shuffle, a geometry can
    // follow itself, so a map is reused, or follow a different one, so the map must be rebuilt.
    for (int round = 0; round < 3; ++round)
        for (const Shape &s : shapes) {
            Scan scan{s.from, s.to, std::vector<int8_t>(s.count)};
            for (int8_t &v : scan.levels)
                v = int8_t(level(random));
            // Any shape of 256 points has its random levels replaced by -128 .. 127 in order, so
            // each byte value passes through the accumulator at least once.
            if (s.count == 256) // every byte level once
                for (uint32_t i = 0; i < 256; ++i)
                    scan.levels[i] = int8_t(int(i) - 128);
            out.push_back(scan);
        }
    // The shuffle uses the seeded generator, so the order is the same on every run with the same
    // seed but mixes the geometries.
    std::shuffle(out.begin(), out.end(), random);
    return out;
}

bool sameBits(const OndaroBins::Grid &a, const OndaroBins::Grid &b)
{
    // The bin counts are compared first, so memcmp never reads past the shorter arrays. memcmp
    // compares the raw bytes, which is stricter than float ==: -0 against +0, or an average
    // rounded differently, counts as a mismatch.
    return a.ulBins == b.ulBins && std::memcmp(a.pfValues, b.pfValues, a.ulBins * sizeof(float)) == 0
           && std::memcmp(a.pfCounts, b.pfCounts, a.ulBins * sizeof(float)) == 0;
}
}

// Checks that the mapped path matches AddScan, that minimum, maximum and average in one pass match
// three separate passes, and that a map stays tied to the grid it was built for.
class TstToolsBins : public QObject
{
    Q_OBJECT

private slots:
    // Twelve rows: each of the three modes with 1000 bins, 997 bins (which do not divide 1 MHz
    // evenly), 4096 bins and a single bin.
    void mappedEqualsGeneral_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("bins");
        for (int mode : {int(OndaroBins::ModeMinimum), int(OndaroBins::ModeMaximum), int(OndaroBins::ModeAverage)})
            for (int bins : {1000, 997, 4096, 1})
                QTest::addRow("mode %d, %d bins", mode, bins) << mode << bins;
    }

    // Feeds the same scans to one grid through AddScan and to a twin through a ScanMap, comparing
    // the bits after every scan. It then checks the helper's byte readout against Level of a plain
    // grid on a sub-range.
    void mappedEqualsGeneral()
    {
        QFETCH(int, mode);
        QFETCH(int, bins);
        // The seed is built from the mode and the bin count, so each row repeats exactly and the
        // rows differ from each other.
        std::mt19937 random(uint32_t(mode * 7919 + bins));
        OndaroBins::Grid general, mapped;
        OndaroBins::ScanMap map;
        QVERIFY(general.Setup(100000000, 101000000, uint32_t(bins), mode));
        QVERIFY(mapped.Setup(100000000, 101000000, uint32_t(bins), mode));
        int identity = 0;
        for (const Scan &s : scans(random, uint32_t(bins))) {
            const uint32_t n = uint32_t(s.levels.size());
            QVERIFY(general.AddScan(s.from, s.to, n, s.levels.data()));
            // The map is rebuilt only when Fits rejects it for this grid and scan geometry.
            // Otherwise the previous scan's map is reused, so the reuse path is checked as well.
            if (!map.Fits(mapped, s.from, s.to, n))
                QVERIFY(map.Build(mapped, s.from, s.to, n));
            // Counts the scans that got a 1:1 map, which skips the index look-ups.
            identity += map.bIdentity ? 1 : 0;
            QVERIFY(mapped.AddMapped(map, s.levels.data()));
            QVERIFY2(sameBits(general, mapped), qPrintable(QString("scan %1 .. %2, %3 levels").arg(s.from).arg(s.to).arg(n)));
        }
        // At least one scan must have taken the 1:1 path; the check leaves out the single-bin
        // rows.
        QVERIFY(identity > 0 || bins == 1);
        // The wrapper of the tools takes the same path and reads out the same levels.
        COndaroHelper helper;
        OndaroBins::Grid plain;
        // The helper and the plain grid get the same sub-range, 100.2 .. 100.8 MHz inside the full
        // range, and the same scans, so their readouts must agree bin by bin.
        QVERIFY(helper.Bins_SetupRange(100000000, 101000000, uint32_t(bins), 100200000, 100800000, mode));
        QVERIFY(plain.SetupRange(100000000, 101000000, uint32_t(bins), 100200000, 100800000, mode));
        for (const Scan &s : scans(random, uint32_t(bins))) {
            QVERIFY(helper.Bins_AddScan(s.from, s.to, uint32_t(s.levels.size()), s.levels.data()));
            QVERIFY(plain.AddScan(s.from, s.to, uint32_t(s.levels.size()), s.levels.data()));
        }
        std::vector<int8_t> out(plain.ulBins);
        // Bins_GetResult writes one byte per bin and returns the number of bins that hold a level.
        const uint32_t filled = helper.Bins_GetResult(out.data());
        uint32_t expected = 0;
        for (uint32_t k = 0; k < plain.ulBins; ++k) {
            float level = 0;
            const bool has = plain.Level(k, &level);
            // A bin with a level reads as that level rounded by lround and narrowed to int8; an
            // empty bin reads as -128.
            QCOMPARE(out[k], has ? int8_t(std::lround(level)) : int8_t(-128));
            expected += has ? 1 : 0;
        }
        // The returned count must equal the number of bins for which Level reports a value.
        QCOMPARE(filled, expected);
        QVERIFY(filled > 0);
    }

    // Minimum, maximum and average in one pass give what three separate grids give.
    void threeInOnePass_data()
    {
        QTest::addColumn<qulonglong>("subStart");
        QTest::addColumn<qulonglong>("subStop");
        QTest::newRow("whole range") << qulonglong(100000000) << qulonglong(101000000);
        QTest::newRow("part of the range") << qulonglong(100200000) << qulonglong(100800000);
    }

    void threeInOnePass()
    {
        QFETCH(qulonglong, subStart);
        QFETCH(qulonglong, subStop);
        // The order minimum, maximum, average is the order in which AddMappedMinMaxAvg and
        // Bins_AddScanMinMaxAvg take their three grids.
        const int32_t modes[3] = {OndaroBins::ModeMinimum, OndaroBins::ModeMaximum, OndaroBins::ModeAverage};
        std::mt19937 random(7);
        // general is fed by AddScan, together by the mapped path, and helpers by the wrapper's
        // one-pass call.
        OndaroBins::Grid general[3], together[3];
        OndaroBins::ScanMap map;
        COndaroHelper helpers[3];
        for (int k = 0; k < 3; ++k) {
            QVERIFY(general[k].SetupRange(100000000, 101000000, 1000, subStart, subStop, modes[k]));
            QVERIFY(together[k].SetupRange(100000000, 101000000, 1000, subStart, subStop, modes[k]));
            QVERIFY(helpers[k].Bins_SetupRange(100000000, 101000000, 1000, subStart, subStop, modes[k]));
        }
        int onePass = 0;
        for (const Scan &s : scans(random, 1000)) {
            const uint32_t n = uint32_t(s.levels.size());
            for (OndaroBins::Grid &g : general)
                QVERIFY(g.AddScan(s.from, s.to, n, s.levels.data()));
            QVERIFY(COndaroHelper::Bins_AddScanMinMaxAvg(helpers[0], helpers[1], helpers[2], s.from, s.to, n,
                                                         s.levels.data()));
            // The map is built against together[0] on every scan. All three grids share one
            // geometry, so a single map serves all of them.
            QVERIFY(map.Build(together[0], s.from, s.to, n));
            // The one-pass call succeeds only with a 1:1 map. Otherwise each grid takes the scan
            // through AddMapped, and either way the result must match the separate AddScan grids
            // bit for bit.
            if (OndaroBins::AddMappedMinMaxAvg(together[0], together[1], together[2], map, s.levels.data())) {
                ++onePass;
                QVERIFY(map.bIdentity);
            } else {
                QVERIFY(!map.bIdentity);
                for (OndaroBins::Grid &g : together)
                    QVERIFY(g.AddMapped(map, s.levels.data()));
            }
            for (int k = 0; k < 3; ++k)
                QVERIFY(sameBits(general[k], together[k]));
        }
        // On the whole range some scan maps 1:1, so a one-pass add happens. On the sub-range no
        // scan does.
        QCOMPARE(onePass > 0, subStart == 100000000);
        for (int k = 0; k < 3; ++k) {
            std::vector<int8_t> out(general[k].ulBins);
            // Each helper must fill at least one bin, and every byte must match the rounding rule
            // of the separate grid.
            QVERIFY(helpers[k].Bins_GetResult(out.data()) > 0);
            for (uint32_t b = 0; b < general[k].ulBins; ++b) {
                float level = 0;
                QCOMPARE(out[b], general[k].Level(b, &level) ? int8_t(std::lround(level)) : int8_t(-128));
            }
        }
        // Grids that are not a minimum, a maximum and an average of one geometry take nothing.
        QVERIFY(map.Build(together[0], 100000000, 101000000, together[0].ulBins));
        const std::vector<int8_t> levels(together[0].ulBins, 0);
        // The grids are passed as maximum, minimum, average instead of minimum, maximum, average,
        // so the call must refuse.
        QVERIFY(!OndaroBins::AddMappedMinMaxAvg(together[1], together[0], together[2], map, levels.data()));
        // general did not get this all-zero scan, so still matching it shows the refused call left
        // both grids unchanged.
        QVERIFY(sameBits(general[0], together[0]) && sameBits(general[1], together[1]));
    }

    // A map stays tied to the grid geometry it was made for.
    void mapOfAnotherGrid()
    {
        OndaroBins::Grid grid;
        OndaroBins::ScanMap map;
        // A grid that has not been set up has no geometry to map onto, so Build fails.
        QVERIFY(!map.Build(grid, 0, 10, 10)); // grid not set up
        QVERIFY(grid.Setup(0, 1000, 10, OndaroBins::ModeMaximum));
        QVERIFY(map.Build(grid, 0, 1000, 10));
        QVERIFY(map.bIdentity);
        QVERIFY(map.Fits(grid, 0, 1000, 10));
        // Same bin count but a different range: the map no longer fits.
        QVERIFY(grid.Setup(0, 2000, 10, OndaroBins::ModeMaximum));
        QVERIFY(!map.Fits(grid, 0, 1000, 10));
        // Same range but twice the bins: the map no longer fits either.
        QVERIFY(grid.Setup(0, 1000, 20, OndaroBins::ModeMaximum));
        QVERIFY(!map.Fits(grid, 0, 1000, 10));
        const int8_t levels[10] = {};
        // AddMapped checks the map against the grid too and refuses a map built for the 10-bin
        // geometry.
        QVERIFY(!grid.AddMapped(map, levels)); // made for 10 bins
    }
};

// Only a core application is created; nothing here needs a GUI.
QTEST_GUILESS_MAIN(TstToolsBins)
#include "tst_toolsbins.moc"
