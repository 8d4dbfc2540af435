// The retuning times of the driver settings at their limits: the switch time read from the
// settings, the settle count of dropped sample buffers and the switch time published in the FFT
// entries (a byte of 10 ms units), and the sweep budget of a record (32 bits); a record's blocks
// and the blocks a step collects for its collection time.
#include <QtTest>
#include <memory>

#include "measspectrum.h"
#include "qsdrhandling.h"

using namespace OndaroDriver;

class TstDriverTiming : public QObject
{
    Q_OBJECT
private slots:
    void switchUnitsOfTheSetting_data()
    {
        QTest::addColumn<bool>("number");
        QTest::addColumn<uint>("value");
        QTest::addColumn<bool>("slow");
        QTest::addColumn<uint>("iteration");
        QTest::addColumn<uint>("units");
        QTest::newRow("not a number: the iteration time") << false << 0u << false << 100u << 10u;
        QTest::newRow("not a number, slow scan: 22") << false << 0u << true << 100u << 22u;
        QTest::newRow("0 ms: the iteration time") << true << 0u << false << 250u << 25u;
        QTest::newRow("9 ms: the iteration time") << true << 9u << false << 10u << 1u;
        QTest::newRow("10 ms: 1 unit") << true << 10u << false << 100u << 1u;
        QTest::newRow("2550 ms: 255 units") << true << 2550u << false << 100u << 255u;
        QTest::newRow("2559 ms: 255 units") << true << 2559u << false << 100u << 255u;
        QTest::newRow("2560 ms: held at 255 units") << true << 2560u << false << 100u << 255u;
        QTest::newRow("2600 ms: held at 255 units") << true << 2600u << false << 100u << 255u;
        QTest::newRow("65535 ms: held at 255 units") << true << 65535u << true << 100u << 255u;
        // Only the low 16 bits count.
        QTest::newRow("65546 ms counts as 10 ms") << true << 65546u << false << 100u << 1u;
        QTest::newRow("65536 ms counts as 0 ms") << true << 65536u << true << 100u << 22u;
    }
    void switchUnitsOfTheSetting()
    {
        QFETCH(bool, number);
        QFETCH(uint, value);
        QFETCH(bool, slow);
        QFETCH(uint, iteration);
        QFETCH(uint, units);
        QCOMPARE(uint(SwitchUnitsOf(number, value, slow, iteration)), units);
    }

    // Whatever the setting, the published switch time is the settle count in iteration times
    // (the time the receiver drops), and it fits its byte.
    void settleCountAndPublishedSwitchTime_data()
    {
        QTest::addColumn<bool>("slow");
        QTest::addColumn<uint>("iteration");
        QTest::addColumn<uint>("units");
        QTest::addColumn<uint>("settle");
        QTest::addColumn<uint>("published");
        QTest::newRow("0 units: one buffer") << false << 100u << 0u << 1u << 10u;
        QTest::newRow("iteration 50, switch 120 ms") << false << 50u << 12u << 2u << 10u;
        QTest::newRow("255 units, iteration 100") << false << 100u << 255u << 25u << 250u;
        QTest::newRow("256 units, iteration 100: held") << false << 100u << 256u << 25u << 250u;
        QTest::newRow("255 units, iteration 10") << false << 10u << 255u << 255u << 255u;
        QTest::newRow("256 units, iteration 10: held") << false << 10u << 256u << 255u << 255u;
        QTest::newRow("6553 units (65535 ms), iteration 10: held") << false << 10u << 6553u << 255u << 255u;
        QTest::newRow("260 units (2600 ms), iteration 100: held") << false << 100u << 260u << 25u << 250u;
        QTest::newRow("255 units, iteration 255") << false << 255u << 255u << 10u << 255u;
        QTest::newRow("iteration 255 above the switch time") << false << 255u << 25u << 1u << 25u;
        QTest::newRow("slow scan: no buffer dropped") << true << 100u << 22u << 0u << 22u;
        QTest::newRow("slow scan, 6553 units: held") << true << 100u << 6553u << 0u << 255u;
    }
    void settleCountAndPublishedSwitchTime()
    {
        QFETCH(bool, slow);
        QFETCH(uint, iteration);
        QFETCH(uint, units);
        QFETCH(uint, settle);
        QFETCH(uint, published);
        const StructSwitchTiming t = SwitchTimingOf(slow, iteration, units);
        QCOMPARE(uint(t.ulSettleCount), settle);
        QCOMPARE(uint(t.ucSwitchTime), published);
        if (!slow)
            QVERIFY(t.ulSettleCount * iteration / 10 == t.ucSwitchTime);
    }

    void sweepBudget_data()
    {
        QTest::addColumn<quint64>("steps");
        QTest::addColumn<uint>("stepTime");
        QTest::addColumn<uint>("iteration");
        QTest::addColumn<uint>("switchTime");
        QTest::addColumn<uint>("budget");
        QTest::newRow("one step: no switch time") << quint64(1) << 250u << 100u << 255u << 300u;
        // 2 steps of 3 blocks, each block after 2550 ms of switching.
        QTest::newRow("two steps, switch 255") << quint64(2) << 250u << 100u << 255u << 2u * 300u + 6u * 2550u;
        QTest::newRow("9 steps of 1000 ms, switch 250") << quint64(9) << 1000u << 100u << 250u << 9000u + 90u * 2500u;
        QTest::newRow("step time 0: one block") << quint64(2) << 0u << 100u << 10u << 200u;
        // A wide plan with an hour per step: held at the largest 32-bit value.
        QTest::newRow("2135 steps of an hour") << quint64(2135) << 3600000u << 100u << 10u << 0xFFFFFFFFu;
        QTest::newRow("longest step time") << quint64(1) << 0xFFFFFFFFu << 255u << 255u << 0xFFFFFFFFu;
        QTest::newRow("longest step time, two steps") << quint64(2) << 0xFFFFFFFFu << 10u << 255u << 0xFFFFFFFFu;
        QTest::newRow("most steps") << ~quint64(0) << 10u << 10u << 255u << 0xFFFFFFFFu;
    }
    void sweepBudget()
    {
        QFETCH(quint64, steps);
        QFETCH(uint, stepTime);
        QFETCH(uint, iteration);
        QFETCH(uint, switchTime);
        QFETCH(uint, budget);
        QCOMPARE(uint(SweepBudgetMsOf(steps, stepTime, iteration, uint8_t(switchTime))), budget);
    }

    // A record's block at the ends of the sample-rate ranges the receiver accepts (225001 -
    // 300000 and 900001 - 3200000 Hz), the built-in rates, the rates where a block of FFT 64
    // reaches 10,000 frames, and the shortest, default and longest iteration times, with the
    // smallest and largest FFT sizes: whole FFT frames and whole USB packets (else the library
    // reads a buffer of its own length), at most the 10,000 frames the spectrum calculator
    // averages (else it refuses the block), taking the iteration time asked for to within a
    // packet or a frame unless cut there; the settle blocks take the switch time to within half
    // a block.
    void blockIsWholePacketsOfTheTimeAskedFor_data()
    {
        QTest::addColumn<quint64>("rate");
        QTest::addColumn<uint>("fft");
        QTest::addColumn<uint>("iteration");
        QTest::addColumn<uint>("switchTime");
        QTest::addColumn<uint>("samples");
        const quint64 rates[] = {225001, 250000, 256000, 300000, 900001, 1024000, 1600000,
                                 1920000, 1930000, 2048000, 2396160, 2560000, 2570000, 3200000};
        const uint ffts[] = {64, 4096};
        const uint iterations[] = {10, 30, 100, 200, 201, 250, 251, 255};
        for (quint64 rate : rates)
            for (uint fft : ffts)
                for (uint iteration : iterations)
                    QTest::addRow("%llu S/s, FFT %u, iteration %u ms", rate, fft, iteration)
                        << rate << fft << iteration << 255u << 0u;
        // Worked by hand: 25000 samples asked for, 25024 whole FFT frames of 64 but 97.75
        // packets; 25088 is both.
        QTest::newRow("250000 S/s, FFT 64, 100 ms: 25088") << quint64(250000) << 64u << 100u << 250u << 25088u;
        QTest::newRow("1600000 S/s, FFT 64, 30 ms: 48640") << quint64(1600000) << 64u << 30u << 255u << 48640u;
        QTest::newRow("2048000 S/s, FFT 1024, 100 ms: 204800") << quint64(2048000) << 1024u << 100u << 10u << 204800u;
        // Three blocks a second at 1.92 MS/s are 10,000 frames of 64 exactly; at 1.93 MS/s
        // 643584 samples would be 10056 frames: cut to 640000 (331 ms).
        QTest::newRow("1920000 S/s, FFT 64, 255 ms: 640000") << quint64(1920000) << 64u << 255u << 255u << 640000u;
        QTest::newRow("1930000 S/s, FFT 64, 251 ms: cut to 640000") << quint64(1930000) << 64u << 251u << 255u << 640000u;
        // Four blocks a second above 2.56 MS/s, five at 3.2 MS/s: cut to 200 ms.
        QTest::newRow("2570000 S/s, FFT 64, 201 ms: cut to 640000") << quint64(2570000) << 64u << 201u << 255u << 640000u;
        QTest::newRow("3200000 S/s, FFT 64, 255 ms: cut to 640000") << quint64(3200000) << 64u << 255u << 255u << 640000u;
    }
    void blockIsWholePacketsOfTheTimeAskedFor()
    {
        QFETCH(quint64, rate);
        QFETCH(uint, fft);
        QFETCH(uint, iteration);
        QFETCH(uint, switchTime);
        QFETCH(uint, samples);
        const StructBlockTiming t = BlockTimingOf(rate, fft, iteration, uint8_t(switchTime));
        if (samples)
            QCOMPARE(uint(t.ulSamples), samples);
        QCOMPARE(t.ulSamples % fft, 0u);
        QCOMPARE(t.ulSamples * 2 % 512, 0u);
        QVERIFY2(t.ulSamples / fft <= 10000u, qPrintable(QString("%1 frames").arg(t.ulSamples / fft)));
        // Asked for: the iteration time's share of a second (three blocks a second for 255 ms),
        // or 10,000 frames when they are shorter.
        const double framesMs = 10000.0 * fft * 1000.0 / double(rate);
        const double askedMs = qMin(1000.0 / double(1000 / iteration), framesMs);
        const double blockMs = double(t.ulSamples) * 1000.0 / double(rate);
        const double unitMs = double(qMax(fft, 256u)) * 1000.0 / double(rate);
        QVERIFY2(blockMs >= askedMs - 1000.0 / double(rate) && blockMs < askedMs + unitMs,
                 qPrintable(QString("block %1 ms, asked %2 ms").arg(blockMs).arg(askedMs)));
        QCOMPARE(uint(t.ulIterationMs), uint(qMax(1L, std::lround(blockMs))));
        QVERIFY(t.ulSettleCount >= 1);
        const double settleMs = t.ulSettleCount * blockMs;
        QVERIFY2(std::fabs(settleMs - 10.0 * switchTime) <= blockMs / 2 || (t.ulSettleCount == 1 && blockMs > 10.0 * switchTime),
                 qPrintable(QString("settle %1 ms, switch %2 ms").arg(settleMs).arg(10 * switchTime)));
    }

    // The blocks a step collects for the collection time asked, at round sample rates and at
    // odd ones whose block is a fraction of a sample short of the iteration time (its share of
    // the rate already whole packets and frames: rate = 256 x m x k + r, k = 1000 / iteration,
    // 0 < r < k), over every iteration time and FFT size: a step collects the time asked to
    // the nearest ms, and less than one block more. A block counted in whole ms rounded down
    // (9 ms for 9.999995 ms) made such a step collect blocks for up to three times the time.
    void stepCollectsTheTimeAskedWithinOneBlock_data()
    {
        QTest::addColumn<quint64>("rate");
        QTest::addColumn<uint>("fft");
        QTest::addColumn<uint>("iteration");
        QTest::addColumn<uint>("stepTime");
        QTest::addColumn<quint64>("blocks");
        // 20480 samples: 10 ms at 2048000 S/s, 9.999995 ms at 2048001 S/s.
        QTest::newRow("2048000 S/s, FFT 2048, 10 ms of 10 ms") << quint64(2048000) << 2048u << 10u << 10u << quint64(1);
        QTest::newRow("2048001 S/s, FFT 2048, 10 ms of 10 ms") << quint64(2048001) << 2048u << 10u << 10u << quint64(1);
        QTest::newRow("2048000 S/s, FFT 2048, 1000 ms of 10 ms") << quint64(2048000) << 2048u << 10u << 1000u << quint64(100);
        QTest::newRow("2048001 S/s, FFT 2048, 1000 ms of 10 ms") << quint64(2048001) << 2048u << 10u << 1000u << quint64(100);
        // 613888 samples (2398 packets, 9592 frames of 64): 249.9999 ms.
        QTest::newRow("2455553 S/s, FFT 64, 250 ms of 250 ms") << quint64(2455553) << 64u << 250u << 250u << quint64(1);
        QTest::newRow("2455553 S/s, FFT 64, 2500 ms of 250 ms") << quint64(2455553) << 64u << 250u << 2500u << quint64(10);
        // 4096 samples at 225001 S/s (2250 raised to a frame): 18.2 ms; 55 of them are 1001 ms.
        QTest::newRow("225001 S/s, FFT 4096, 1000 ms of 18.2 ms") << quint64(225001) << 4096u << 10u << 1000u << quint64(55);
        QTest::newRow("collection time 0: one block") << quint64(2048001) << 2048u << 10u << 0u << quint64(1);
        QTest::newRow("longest collection time") << quint64(3200000) << 64u << 10u << 0xFFFFFFFFu << quint64(429496730);
    }
    void stepCollectsTheTimeAskedWithinOneBlock()
    {
        QFETCH(quint64, rate);
        QFETCH(uint, fft);
        QFETCH(uint, iteration);
        QFETCH(uint, stepTime);
        QFETCH(quint64, blocks);
        const StructBlockTiming t = BlockTimingOf(rate, fft, iteration, 255);
        QCOMPARE(quint64(BlocksPerStepOf(rate, t.ulSamples, stepTime)), blocks);
        // As the receiver counts a sweep of two steps: one block of each in turn.
        QVERIFY(CollectionTimeReached(blocks * 2 * t.ulSamples, 2, stepTime, rate));
        if (blocks > 1)
            QVERIFY(!CollectionTimeReached((blocks - 1) * 2 * t.ulSamples, 2, stepTime, rate));
    }

    // A result's account of the buffers its measuring time spans (after the record's first
    // block): what was collected (the first block's iteration time, the blocks taken after it
    // and the settle buffers) and what the span held beyond all buffers' time.
    void resultAccountOfItsBuffers_data()
    {
        QTest::addColumn<uint>("spanMs");
        QTest::addColumn<uint>("iteration");
        QTest::addColumn<uint>("samples");
        QTest::addColumn<quint64>("rate");
        QTest::addColumn<quint64>("buffers");
        QTest::addColumn<quint64>("taken");
        QTest::addColumn<quint64>("settled");
        QTest::addColumn<quint64>("busy");
        QTest::addColumn<QList<quint64>>("counts");  // taken, settled, busy, unused
        QTest::addColumn<int>("collectedMs");
        QTest::addColumn<int>("lateMs");
        // Blocks of 100 ms; two steps with 25 settle buffers before the second.
        QTest::newRow("two steps") << 2700u << 100u << 204800u << quint64(2048000) << quint64(26) << quint64(2)
                                   << quint64(25) << quint64(0) << QList<quint64>{2, 25, 0, 0} << 2700 << 0;
        // A buffer that came while the receiver thread retuned: neither taken nor settled.
        QTest::newRow("a buffer during the retune") << 2800u << 100u << 204800u << quint64(2048000) << quint64(27)
                                                    << quint64(2) << quint64(25) << quint64(0)
                                                    << QList<quint64>{2, 25, 0, 1} << 2700 << 0;
        // Nine buffers lost while both blocks waited for the receiver thread.
        QTest::newRow("lost while busy") << 1201u << 100u << 204800u << quint64(2048000) << quint64(11) << quint64(3)
                                         << quint64(0) << quint64(9) << QList<quint64>{3, 0, 9, 0} << 300 << 1;
        // Slow scan: 640000 samples at 1930000 S/s (331.6 ms, 332 to the ms), the second block
        // half a second after its samples (processing and retuning on a busy machine).
        QTest::newRow("slow scan, late") << 1168u << 332u << 640000u << quint64(1930000) << quint64(1) << quint64(2)
                                         << quint64(0) << quint64(0) << QList<quint64>{2, 0, 0, 0} << 664 << 504;
        // Counts of the sampling side beyond the buffers delivered are held to them.
        QTest::newRow("counts held") << 900u << 100u << 204800u << quint64(2048000) << quint64(5) << quint64(10)
                                     << quint64(3) << quint64(4) << QList<quint64>{10, 3, 2, 0} << 400 << 300;
    }
    void resultAccountOfItsBuffers()
    {
        QFETCH(uint, spanMs);
        QFETCH(uint, iteration);
        QFETCH(uint, samples);
        QFETCH(quint64, rate);
        QFETCH(quint64, buffers);
        QFETCH(quint64, taken);
        QFETCH(quint64, settled);
        QFETCH(quint64, busy);
        QFETCH(QList<quint64>, counts);
        QFETCH(int, collectedMs);
        QFETCH(int, lateMs);
        const StructResultBuffers r = ResultBuffersOf(spanMs, iteration, samples, rate, buffers, taken, settled, busy);
        QCOMPARE((QList<quint64>{r.ullTaken, r.ullSettled, r.ullBusy, r.ullUnused}), counts);
        QCOMPARE(int(std::lround(r.dCollectedMs)), collectedMs);
        QCOMPARE(int(std::lround(r.dLateMs)), lateMs);
    }

    // Where a buffer that arrives while the record runs goes: into the block whose turn it is,
    // else into the other one while that one is free; lost (and counted with its time) only
    // when both still wait for the receiver thread. In a sweep, a buffer that comes after the
    // current step already holds a block is not needed (the receiver retunes next): neither
    // taken nor lost.
    void bufferTakesAFreeBlockWhileItsStepNeedsOne_data()
    {
        QTest::addColumn<quint64>("steps");
        QTest::addColumn<int>("turn");                // the block filled last
        QTest::addColumn<QList<qint64>>("waiting");   // the step each block holds, -1 free
        QTest::addColumn<int>("taken");               // the block the buffer goes into, -1 none
        QTest::addColumn<bool>("lost");
        QTest::newRow("its turn's block free") << quint64(1) << 0 << QList<qint64>{-1, -1} << 1 << false;
        QTest::newRow("the block filled last waits") << quint64(1) << 1 << QList<qint64>{-1, 0} << 0 << false;
        QTest::newRow("its turn's block waits, the other free") << quint64(1) << 0 << QList<qint64>{-1, 0} << 0
                                                                << false;
        QTest::newRow("both wait") << quint64(1) << 0 << QList<qint64>{0, 0} << -1 << true;
        QTest::newRow("sweep: a block of the step before waits") << quint64(3) << 1 << QList<qint64>{-1, 1} << 0
                                                                 << false;
        QTest::newRow("sweep: both wait for earlier steps") << quint64(3) << 1 << QList<qint64>{0, 1} << -1 << true;
        QTest::newRow("sweep: the step holds its block") << quint64(3) << 0 << QList<qint64>{2, -1} << -1 << false;
        QTest::newRow("sweep: the step holds its block, both wait") << quint64(3) << 0 << QList<qint64>{2, 1} << -1
                                                                    << false;
    }
    void bufferTakesAFreeBlockWhileItsStepNeedsOne()
    {
        QFETCH(quint64, steps);
        QFETCH(int, turn);
        QFETCH(QList<qint64>, waiting);
        QFETCH(int, taken);
        QFETCH(bool, lost);
        std::unique_ptr<StructRtlSdrDevice, void (*)(StructRtlSdrDevice *)> d(NewDeviceRecord(), &FreeDeviceRecord);
        QVERIFY(d);
        d->Run.ulRunKind = 2;
        d->Run.ullSteps = steps;
        d->Run.ullStepIndex = steps - 1;
        d->ucBlockToggle = uint8_t(turn);
        for (int b = 0; b < 2; ++b) {
            d->aBlocks[b].ulCount.store(waiting[b] < 0 ? 0 : 100);
            d->aBlocks[b].ullStepIndex = waiting[b] < 0 ? 0 : quint64(waiting[b]);
        }
        const StructSampleBlock *p = Raw_Take_Block(d.get(), 100000);
        QCOMPARE(p ? int(p - d->aBlocks) : -1, taken);
        QCOMPARE(d->ullBuffersBusy.load(), quint64(lost ? 1 : 0));
        QCOMPARE(d->ullBusyMicroseconds.load(), quint64(lost ? 100000 : 0));
    }

    void stepCollectsTheTimeAskedOverTheGrid()
    {
        const uint ffts[] = {64, 128, 256, 512, 1024, 2048, 4096};
        const uint stepTimes[] = {0, 1, 9, 10, 11, 99, 100, 101, 250, 255, 333, 334, 1000, 2550, 10000, 100000, 3600000};
        const quint64 steps[] = {1, 2, 7, 2128};
        int checked = 0;
        for (uint iteration = 10; iteration <= 255; ++iteration) {
            const quint64 k = 1000 / iteration;
            QList<quint64> rates = {225001, 250000, 256000, 300000, 900001, 1024000, 1600000,
                                    2048000, 2048001, 2396160, 2455553, 2560000, 3200000};
            // Rates whose share of a second is whole packets less a fraction of a sample, at the
            // ends of both ranges the receiver accepts (225001 - 300000, 900001 - 3200000).
            for (quint64 m : {(225001 + 256 * k - 1) / (256 * k), 300000 / (256 * k) - 1, (900001 + 256 * k - 1) / (256 * k),
                              3200000 / (256 * k) - 1})
                for (quint64 r : {quint64(1), k - 1}) {
                    const quint64 rate = 256 * m * k + r;
                    if ((rate >= 225001 && rate <= 300000) || (rate >= 900001 && rate <= 3200000))
                        rates << rate;
                }
            for (quint64 rate : rates)
                for (uint fft : ffts) {
                    const StructBlockTiming t = BlockTimingOf(rate, fft, iteration, 255);
                    const double blockMs = double(t.ulSamples) * 1000.0 / double(rate);
                    for (uint stepTime : stepTimes) {
                        const quint64 n = BlocksPerStepOf(rate, t.ulSamples, stepTime);
                        const double collectedMs = double(n) * blockMs;
                        // The time asked to the nearest ms, and less than a block more.
                        if (n < 1 || collectedMs < stepTime - 0.5 - 1e-6
                            || collectedMs >= qMax(stepTime - 0.5, 0.0) + blockMs + 1e-6)
                            QFAIL(qPrintable(QString("%1 S/s, FFT %2, iteration %3 ms: %4 blocks of %5 ms for %6 ms")
                                                 .arg(rate).arg(fft).arg(iteration).arg(n).arg(blockMs, 0, 'f', 6)
                                                 .arg(stepTime)));
                        for (quint64 s : steps) {
                            const quint64 samples = n * s * t.ulSamples;
                            if (!CollectionTimeReached(samples, s, stepTime, rate)
                                || (n > 1 && CollectionTimeReached(samples - s * t.ulSamples, s, stepTime, rate)))
                                QFAIL(qPrintable(QString("%1 S/s, FFT %2, iteration %3 ms, %4 steps: the sweep ends "
                                                         "elsewhere than after %5 blocks a step for %6 ms")
                                                     .arg(rate).arg(fft).arg(iteration).arg(s).arg(n).arg(stepTime)));
                            ++checked;
                        }
                    }
                }
        }
        qInfo("%d settings checked", checked);
    }

    // The spectrum calculator set up as a record sets it up: with a block of the record's
    // timing it is ready (the rates where FFT 64 reaches 10,000 frames, at the iteration times
    // around three, four and five blocks a second); values it refuses, or a calculator of
    // another kind, fail the record's set-up with the reason instead of leaving a record that
    // drops every block.
    void calculatorOfTheRecordIsReady_data()
    {
        QTest::addColumn<quint64>("rate");
        QTest::addColumn<uint>("fft");
        QTest::addColumn<uint>("iteration");
        for (quint64 rate : {quint64(1920000), quint64(1930000), quint64(2560000), quint64(2570000), quint64(3200000)})
            for (uint iteration : {200u, 201u, 250u, 251u, 255u})
                QTest::addRow("%llu S/s, FFT 64, iteration %u ms", rate, iteration) << rate << 64u << iteration;
        QTest::newRow("3200000 S/s, FFT 4096, iteration 255 ms") << quint64(3200000) << 4096u << 255u;
        QTest::newRow("225001 S/s, FFT 64, iteration 10 ms") << quint64(225001) << 64u << 10u;
    }
    void calculatorOfTheRecordIsReady()
    {
        QFETCH(quint64, rate);
        QFETCH(uint, fft);
        QFETCH(uint, iteration);
        const StructBlockTiming t = BlockTimingOf(rate, fft, iteration, 10);
        const uint averages = t.ulSamples / fft;
        ISpectrum *calc = CMeasSpectrum::NewSpectrum(t.ulSamples, fft, averages, 0);
        QVERIFY(calc);
        const char *refused = SpectrumSetupFailure(calc, fft, averages, t.ulSamples);
        CMeasSpectrum::DeleteSpectrum(calc);
        QVERIFY2(!refused, refused);
    }

    void calculatorThatRefusesFailsTheSetUp()
    {
        // 643584 samples of FFT 64 (three blocks a second at 1.93 MS/s) are 10056 frames.
        ISpectrum *calc = CMeasSpectrum::NewSpectrum(643584, 64, 10056, 0);
        QVERIFY(calc);
        QCOMPARE(QByteArray(SpectrumSetupFailure(calc, 64, 10056, 643584)),
                 QByteArray("RTL-SDR: Record configuration can not set FFT"));
        // Set up again with values it takes: ready; a block longer than its buffer (twice the
        // samples it was set up for, and one) is not.
        CMeasSpectrum::SetSpectrumCfg(calc, 640000, 64, 10000, 0);
        QCOMPARE(SpectrumSetupFailure(calc, 64, 10000, 640000), static_cast<const char *>(nullptr));
        QCOMPARE(QByteArray(SpectrumSetupFailure(calc, 64, 10000, 1280002)), QByteArray("RTL-SDR: Out of memory"));
        QCOMPARE(QByteArray(SpectrumSetupFailure(calc, 128, 10000, 640000)),
                 QByteArray("RTL-SDR: Record configuration can not set FFT"));
        CMeasSpectrum::DeleteSpectrum(calc);
        QCOMPARE(QByteArray(SpectrumSetupFailure(nullptr, 64, 10000, 640000)), QByteArray("RTL-SDR: Out of memory"));
    }
};

QTEST_GUILESS_MAIN(TstDriverTiming)
#include "tst_drivertiming.moc"
