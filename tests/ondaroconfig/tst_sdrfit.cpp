// Spectrum plan arithmetic without a window: resolutions of a receiver, number of power values
// and join count, the fit of a record on a receiver and its plan text.
#include <QTest>

#include "helper_receivers.h"
#include "qdialog/qdlgrecordcfg.h"

namespace {
const uint64_t kStart = 390000000;
// 2400000 Hz / 1024 = 2343.75 Hz, one of the resolutions that joinSdr offers.
const double kRes = 2343.75;
}

class TstSdrFit : public QObject
{
    Q_OBJECT
private slots:
    void resolutionList()
    {
        QList<StructResolutionItem> items;
        // One item is built per distinct resolution from the receiver's table of bandwidths and
        // FFT sizes.
        QDlgRecordCfg::Raw_Build_ResolutionList(joinSdr(), items);
        // 2.4 MHz / 1024 and 1.2 MHz / 512 are one item; largest resolution first.
        QList<float> res;
        for (const StructResolutionItem &i : items)
            res << i.fResolution;
        QCOMPARE(res, (QList<float>{12500.0f, 9375.0f, 4687.5f, 2343.75f}));
        // The merged item lists its bandwidths in ascending order.
        QCOMPARE(items.at(3).clBandwidths, (QList<float>{1200000.0f, 2400000.0f}));
        QStringList texts;
        QDlgRecordCfg::Raw_Build_ResolutionTexts(items, texts);
        // Texts cut the resolution to three decimals instead of rounding it: 2343.75 Hz shows as
        // 2.343kHz, not 2.344kHz.
        QCOMPARE(texts.at(3), QStringLiteral("2.343kHz: <Bandwidth: 1.2MHz, 2.4MHz>"));
        QCOMPARE(texts.at(0), QStringLiteral("12.5kHz: <Bandwidth: 1.2MHz>"));

        // A table whose first row has no bandwidth offers nothing, whatever follows.
        StructSdrInfo empty = makeSdr("Empty", 0x02, 24000, 1700000, {{0.0f, {1024}}, {2400000.0f, {1024}}});
        // items still holds the four entries from above, so an empty result shows that the builder
        // clears the list before filling it.
        QDlgRecordCfg::Raw_Build_ResolutionList(empty, items);
        QVERIFY(items.isEmpty());
    }

    void powerValues_data()
    {
        QTest::addColumn<uint64_t>("span");
        QTest::addColumn<uint64_t>("stopOffset");
        QTest::addColumn<uint32_t>("values");
        QTest::addColumn<uint32_t>("join");
        QTest::addColumn<bool>("raised");
        QTest::newRow("5 MHz raised") << uint64_t(5000000) << uint64_t(5001562) << 2134u << 1u << true;
        QTest::newRow("20 MHz joined") << uint64_t(20000000) << uint64_t(20001562) << 2845u << 3u << true;
        // Exact multiples are not raised: 4687500 / 2343.75 = 2000 values with the stop unchanged,
        // and 9600000 / 2343.75 = 4096 still fits without a join.
        QTest::newRow("exact multiple") << uint64_t(4687500) << uint64_t(4687500) << 2000u << 1u << false;
        QTest::newRow("4096 values") << uint64_t(9600000) << uint64_t(9600000) << 4096u << 1u << false;
        QTest::newRow("8192 values") << uint64_t(19200000) << uint64_t(19200000) << 4096u << 2u << false;
        // One hertz over 4096 raw values gives 4097 raw values, so the stop rises to 4097 ×
        // 2343.75 = 9602343.75 Hz, cut to 9602343. A join of 2 then gives 4097 / 2 rounded up,
        // 2049 values.
        QTest::newRow("one more than 4096") << uint64_t(9600001) << uint64_t(9602343) << 2049u << 2u << true;
        // 2457600000 / 2343.75 = 1048576 = 4096 × 256, so the join must reach 256, a value that
        // one byte cannot hold.
        QTest::newRow("join beyond one byte") << uint64_t(2457600000ull) << uint64_t(2457600000ull) << 4096u << 256u << false;
    }
    void powerValues()
    {
        QFETCH(uint64_t, span);
        QFETCH(uint64_t, stopOffset);
        QFETCH(uint32_t, values);
        QFETCH(uint32_t, join);
        QFETCH(bool, raised);
        // Worked for 5 MHz: 5000000 / 2343.75 = 2133.3, raised to 2134 raw values. The stop rises
        // to 2134 × 2343.75 = 5001562.5 Hz, cut to 5001562. For 20 MHz, 8534 raw values exceed
        // 4096, and 8534 / 2 = 4267 still does. So the join is 3 and the values are 8534 / 3
        // rounded up, 2845, while the stop stays at whole raw values, 20001562.
        const StructPowerPlan p = QDlgRecordCfg::Raw_Plan_PowerValues(kStart, kStart + span, kRes);
        QCOMPARE(p.ullStop - kStart, stopOffset);
        QCOMPARE(p.ulValues, values);
        QCOMPARE(p.ulJoin, join);
        QCOMPARE(p.bRaised, raised);
        // bJoined is set exactly when the join count is above 1.
        QCOMPARE(p.bJoined, join > 1);
    }

    void zeroResolutionPlansNothing()
    {
        // A zero resolution yields zero values and zero search steps.
        const StructPowerPlan p = QDlgRecordCfg::Raw_Plan_PowerValues(kStart, kStart + 5000000, 0);
        QCOMPARE(p.ulValues, 0u);
        QCOMPARE(QDlgRecordCfg::Raw_Plan_Search(joinSdr(), 0, 5000000).ulSteps, 0u);
    }

    void planSearch_data()
    {
        QTest::addColumn<StructSdrInfo>("sdr");
        QTest::addColumn<double>("res");
        QTest::addColumn<double>("span");
        QTest::addColumn<uint32_t>("steps");
        QTest::addColumn<float>("bandwidth");
        // 2343.75 comes from both rows: the wider channel needs fewer steps.
        QTest::newRow("fewest steps") << joinSdr() << kRes << 5000000.0 << 3u << 2400000.0f;
        // One step either way: the smaller bandwidth wins.
        QTest::newRow("equal steps, smaller bandwidth") << joinSdr() << kRes << 1000000.0 << 1u << 1200000.0f;
        // This receiver offers one 2.4 MHz channel of 1024 points only.
        const StructSdrInfo single = makeSdr("Single", 0x00, 24000, 1700000, {{2400000.0f, {1024}}});
        QTest::newRow("single step without join") << single << kRes << 2400000.0 << 1u << 2400000.0f;
        // One hertz over the channel would need a second step, and this receiver gets no plan for
        // it: zero steps and zero bandwidth.
        QTest::newRow("several steps need join") << single << kRes << 2400001.0 << 0u << 0.0f;
        // 2000 Hz matches none of the items that resolutionList shows for joinSdr, so there is
        // nothing to search.
        QTest::newRow("resolution not offered") << joinSdr() << 2000.0 << 1000000.0 << 0u << 0.0f;
    }
    void planSearch()
    {
        QFETCH(StructSdrInfo, sdr);
        QFETCH(double, res);
        QFETCH(double, span);
        // Worked: 5 MHz needs 5 / 2.4 rounded up = 3 steps on the 2.4 MHz channel against 5 / 1.2
        // rounded up = 5 on the 1.2 MHz one, so 2.4 MHz is chosen.
        const StructScanPlan p = QDlgRecordCfg::Raw_Plan_Search(sdr, res, span);
        QTEST(p.ulSteps, "steps");
        QTEST(p.fBandwidth, "bandwidth");
    }

    void checkSdrFit_data()
    {
        QTest::addColumn<StructRecordCfg>("rec");
        QTest::addColumn<bool>("withSdr");
        QTest::addColumn<StructSdrInfo>("sdr");
        QTest::addColumn<bool>("fits");
        QTest::addColumn<QString>("text"); // whole text, or its start when it ends in "..."

        const StructSdrInfo sdr = joinSdr();
        // The range is the same as joinSdr's, with a gap from 400 MHz to 500 MHz that the rows
        // below probe from each side.
        const StructSdrInfo gap = makeSdr("Gap", 0x03, 24000, 1700000, {{2400000.0f, {1024}}}, 400000, 500000);
        const QString range = "Error: <Wide: Test is not compatible with record set, wanted frequency %1 - %2 is not supported!>";
        const QString inGap = "Error: <Gap: Test is not compatible with record set, wanted frequency %1 - %2 is in frequency gap!>";

        // The plans the dialog makes for the worked examples: raised stop cut to whole Hz and a
        // joined count rounded up still fit the resolution they were made for.
        QTest::newRow("5 MHz plan") << makeSpectrum(kStart, kStart + 5001562, 2134) << true << sdr << true
                                    << QStringLiteral("Spectrum from 390MHz to 395.001562MHz, Bandwidth: 5.001562MHz\n"
                                                      "Scan bandwidth in 3 steps (step size 2.4MHz)\n"
                                                      "Spectral power resolution: 2.343kHz\n"
                                                      "Number of power values: 2134\n"
                                                      "Assumed time for one measuring result: 600 ms\n"
                                                      "Generate one measuring result.");
        // 20001562 / (2845 × 3) ≈ 2343.5 Hz still fits the 2343.75 Hz resolution.
        QTest::newRow("20 MHz joined plan") << makeSpectrum(kStart, kStart + 20001562, 2845, 3) << true << sdr << true
                                            << QStringLiteral("Spectrum from 390MHz to 410.001562MHz, Bandwidth: 20.001562MHz\n"
                                                              "Scan bandwidth in 9 steps (step size 2.4MHz)\n"
                                                              "Spectral power resolution: 2.343kHz\n"
                                                              "Number of power values: 2845...");
        // One value fewer would cover the span at a coarser resolution that the receiver lacks.
        QTest::newRow("too few values") << makeSpectrum(kStart, kStart + 5001562, 2133) << true << sdr << false
                                        << QStringLiteral("Error: <Wide: Test is not compatible with record set, wanted "
                                                          "spectrum power resolution 2.344kHz is unavaible!>");
        // 5001562 / 2135 ≈ 2342.65 Hz and, one row above, 5001562 / 2133 ≈ 2344.85 Hz. Each is
        // shown cut to three decimals, and neither is offered.
        QTest::newRow("too many values") << makeSpectrum(kStart, kStart + 5001562, 2135) << true << sdr << false
                                         << QStringLiteral("Error: <Wide: Test is not compatible with record set, wanted "
                                                           "spectrum power resolution 2.342kHz is unavaible!>");
        // A record ending at the receiver's 1.7 GHz top is refused, while the next row, starting
        // right at its 24 MHz bottom, fits.
        QTest::newRow("stop at highest") << makeSpectrum(1695000000, 1700000000, 2000) << true << sdr << false
                                         << range.arg("1.695GHz", "1.700GHz");
        QTest::newRow("start at lowest") << makeSpectrum(24000000, 28687500, 2000) << true << sdr << true
                                         << QStringLiteral("Spectrum from 24MHz to 28.6875MHz...");
        // The span gives 4687500 / 2000 = 2343.75 Hz, which is offered, so the start one hertz
        // under 24 MHz is the only reason for the refusal.
        QTest::newRow("start below lowest") << makeSpectrum(23999999, 28687499, 2000) << true << sdr << false
                                            << range.arg("23.999999MHz", "28.687499MHz");
        // Touching either gap edge fits, while one hertz into the gap is refused.
        QTest::newRow("stop touches gap") << makeSpectrum(395312500, 400000000, 2000) << true << gap << true
                                          << QStringLiteral("Spectrum from 395.3125MHz to 400MHz...");
        QTest::newRow("start touches gap end") << makeSpectrum(500000000, 504687500, 2000) << true << gap << true
                                               << QStringLiteral("Spectrum from 500MHz to 504.6875MHz...");
        QTest::newRow("overlap gap start") << makeSpectrum(395312501, 400000001, 2000) << true << gap << false
                                           << inGap.arg("395.312501MHz", "400.000001MHz");
        QTest::newRow("overlap gap end") << makeSpectrum(499999999, 504687499, 2000) << true << gap << false
                                         << inGap.arg("499.999999MHz", "504.687499MHz");
        // 120 MHz over 4096 × 13 values is about 2253.6 Hz, which the receiver does not offer, yet
        // the gap is the reason reported.
        QTest::newRow("span around gap") << makeSpectrum(390000000, 510000000, 4096, 13) << true << gap << false
                                         << inGap.arg("390MHz", "510MHz");
        // Time estimate: 3 steps, 1000 ms collection, unit and step time 100 ms, one minute.
        QTest::newRow("time estimate") << makeSpectrum(kStart, kStart + 6000000, 2560, 1, 1000, 60000) << true << sdr << true
                                       << QStringLiteral("Spectrum from 390MHz to 396MHz, Bandwidth: 6MHz\n"
                                                         "Scan bandwidth in 3 steps (step size 2.4MHz)\n"
                                                         "Spectral power resolution: 2.343kHz\n"
                                                         "Number of power values: 2560\n"
                                                         "Assumed time for one measuring result: 6000 ms\n"
                                                         "Generate in 60000 ms 10 measuring results.");
        // A job time of 0 runs without limit. In the row above, 60000 ms over 6000 ms per result
        // gives 10 results.
        QTest::newRow("continuously") << makeSpectrum(kStart, kStart + 2400000, 1024, 1, 200, 0) << true << sdr << true
                                      << QStringLiteral("Spectrum from 390MHz to 392.4MHz, Bandwidth: 2.4MHz\n"
                                                        "Scan bandwidth in 1 steps (step size 2.4MHz)\n"
                                                        "Spectral power resolution: 2.343kHz\n"
                                                        "Number of power values: 1024\n"
                                                        "Assumed time for one measuring result: 200 ms\n"
                                                        "Generate unlimted amount of measuring results.");
        // A 100 ms job is not above the 200 ms a result takes, so one result is promised.
        QTest::newRow("job not above unit") << makeSpectrum(kStart, kStart + 2400000, 1024, 1, 200, 100) << true << sdr << true
                                            << QStringLiteral("Spectrum from 390MHz to 392.4MHz...Generate one measuring result.");
        // Without a collection time there is no time per result and nothing is divided by it.
        QTest::newRow("no collection time") << makeSpectrum(kStart, kStart + 2400000, 1024, 1, 0, 60000) << true << sdr << true
                                            << QStringLiteral("Spectrum from 390MHz to 392.4MHz, Bandwidth: 2.4MHz\n"
                                                              "Scan bandwidth in 1 steps (step size 2.4MHz)\n"
                                                              "Spectral power resolution: 2.343kHz\n"
                                                              "Number of power values: 1024");
        // Without a receiver the record still fits and reports 0 steps of 0 Hz, with no time
        // lines.
        QTest::newRow("no receiver") << makeSpectrum(kStart, kStart + 5001562, 2134) << false << sdr << true
                                     << QStringLiteral("Spectrum from 390MHz to 395.001562MHz, Bandwidth: 5.001562MHz\n"
                                                       "Scan bandwidth in 0 steps (step size 0Hz)\n"
                                                       "Spectral power resolution: 2.343kHz\n"
                                                       "Number of power values: 2134");
        // Records that give no resolution at all are refused with their reason, receiver or not.
        QTest::newRow("no power values") << makeSpectrum(kStart, kStart + 5000000, 0) << false << sdr << false
                                         << QStringLiteral("Error: <Number of power values is 0, no spectral power resolution!>");
        QTest::newRow("stop below start") << makeSpectrum(kStart, kStart - 5000000, 2000) << true << sdr << false
                                          << QStringLiteral("Error: <Stop frequency 385MHz is not above Start frequency 390MHz!>");
        // FFT sizes of 0 give no resolution at all, so even 2343.75 Hz on a 2.4 MHz channel is
        // reported unavailable.
        const StructSdrInfo zeroSizes = makeSdr("Zero", 0x03, 24000, 1700000, {{2400000.0f, {0, 0}}});
        QTest::newRow("receiver without FFT sizes") << makeSpectrum(kStart, kStart + 2400000, 1024) << true << zeroSizes << false
                                                    << QStringLiteral("Error: <Zero: Test is not compatible with record set, "
                                                                      "wanted spectrum power resolution 2.343kHz is unavaible!>");
    }
    void checkSdrFit()
    {
        QFETCH(StructRecordCfg, rec);
        QFETCH(bool, withSdr);
        QFETCH(StructSdrInfo, sdr);
        QFETCH(QString, text);
        QString got = QStringLiteral("old text");
        // got starts as "old text", so the comparisons prove that every row, refusals included,
        // overwrites it.
        const bool fits = QDlgRecordCfg::Raw_Check_SdrFit(rec, withSdr ? &sdr : nullptr, got);
        QTEST(fits, "fits");
        // For texts ending in "..." the last part is empty, so only the start is checked; a "..."
        // in the middle checks both ends.
        if (text.contains(QLatin1String("..."))) {
            const QStringList parts = text.split(QStringLiteral("..."));
            QVERIFY2(got.startsWith(parts.first()), qPrintable(got));
            QVERIFY2(got.endsWith(parts.last()), qPrintable(got));
        } else {
            QCOMPARE(got, text);
        }
    }

    void centerFrequency()
    {
        // The centre is the sum halved, with the half cut off: (390000000 + 395000001) / 2 =
        // 392500000.5 gives 392500000. The second case checks frequencies above 32 bits.
        QCOMPARE(QDlgRecordCfg::Raw_Get_CenterFrequency(makeSpectrum(390000000, 395000001, 1)), uint64_t(392500000));
        QCOMPARE(QDlgRecordCfg::Raw_Get_CenterFrequency(makeSpectrum(10000000000ull, 10000000003ull, 1)), uint64_t(10000000001ull));
    }

    void fullJobTime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<uint32_t>("ms");
        QTest::newRow("seconds") << "2 seconds" << true << 2000u;
        QTest::newRow("ms") << "250 ms" << true << 250u;
        QTest::newRow("bare number") << "7" << true << 7u;
        // "Run once" maps to 1 ms and the continuous text maps to 0, while a typed "0 ms" is
        // refused.
        QTest::newRow("run once") << "Run once" << true << 1u;
        QTest::newRow("continuously") << "Continuously, will stop never" << true << 0u;
        QTest::newRow("zero ms") << "0 ms" << false << 0u;
        QTest::newRow("letters") << "soon" << false << 0u;
        // 5000000 s is 5000000000 ms, above the uint32_t maximum of 4294967295, so it is refused.
        QTest::newRow("too large") << "5000000 seconds" << false << 0u;
    }
    void fullJobTime()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(uint32_t, ms);
        // got starts at 12345, so the continuous row proves that the parser really writes 0.
        uint32_t got = 12345;
        QCOMPARE(QDlgRecordCfg::Raw_Parse_FullJobTime(text, got), ok);
        if (ok) {
            QCOMPARE(got, ms);
            // The text the dialog writes for the value reads back to it.
            uint32_t again = 12345;
            QVERIFY(QDlgRecordCfg::Raw_Parse_FullJobTime(QDlgRecordCfg::Raw_Text_FullJobTime(ms), again));
            QCOMPARE(again, ms);
        }
    }
};

QTEST_GUILESS_MAIN(TstSdrFit)
#include "tst_sdrfit.moc"
