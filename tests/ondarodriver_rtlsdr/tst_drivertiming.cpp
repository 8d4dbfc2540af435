// The retuning times of the driver settings at their limits: the switch time read from the
// settings, the settle count of dropped sample buffers and the switch time published in the FFT
// entries (a byte of 10 ms units), and the sweep budget of a record (32 bits).
#include <QtTest>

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
};

QTEST_GUILESS_MAIN(TstDriverTiming)
#include "tst_drivertiming.moc"
