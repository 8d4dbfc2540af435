// Fit of an event configuration on the record configuration of its record job, and the
// description of what the event watches.
#include <QTest>
#include <cstring>

#include "common_widgets/qdlgeventcfg.h"
#include "helper_receivers.h"

Q_DECLARE_METATYPE(StructEventCfg)

namespace {

// The struct is zeroed first so every field not set here, in any union member, is 0; strncpy
// copies at most size minus one bytes, and the zeroed last byte keeps the name terminated.
StructEventCfg level(char type, uint64_t start, uint64_t stop, int32_t low, int32_t high, uint32_t duration = 100)
{
    StructEventCfg e;
    std::memset(&e, 0, sizeof e);
    e.Version = 1;
    std::strncpy(e.EventCfgName, "Ev", sizeof e.EventCfgName - 1);
    // The type is a character code; per the expected texts, '0' is the background noise level, '1'
    // the power level, '2' SNR, '3' peaks and '7' is refused.
    e.EventCfgType = static_cast<uint8_t>(type);
    e.Level.StartFreq = start;
    e.Level.StopFreq = stop;
    e.Level.LowerLimit = low;
    e.Level.UpperLimit = high;
    e.Level.MinDuration = duration;
    return e;
}

StructEventCfg snr(uint64_t start, uint64_t stop, uint32_t bandwidth, int32_t low, int32_t high)
{
    // Starts from a zeroed event with type '2' and fills only the Snr member; the channel centre
    // of 392 MHz and the margins of 6 and 8 dB are the values the SNR description expects.
    StructEventCfg e = level('2', 0, 0, 0, 0);
    e.Snr.StartFreq = start;
    e.Snr.StopFreq = stop;
    e.Snr.ChannelFreq = 392000000;
    e.Snr.ChannelBw = bandwidth;
    e.Snr.LowerLimit = low;
    e.Snr.UpperLimit = high;
    e.Snr.LeftMargin = 6;
    e.Snr.RightMargin = 8;
    e.Snr.MinDuration = 100;
    return e;
}

StructEventCfg peaks()
{
    // The peak level of 12 and bandwidth of 12500 Hz show up in the text as 12db and 12.5kHz.
    StructEventCfg e = level('3', 0, 0, 0, 0);
    e.Peaks.StartFreq = 391000000;
    e.Peaks.StopFreq = 392000000;
    e.Peaks.PeakLevel = 12;
    e.Peaks.PeakBandwidth = 12500;
    e.Peaks.MinDuration = 90;
    return e;
}

StructRecordCfg carrier(uint64_t center, uint32_t bandwidth)
{
    // Built from a spectrum record with zero range and no values, then switched to carrier type,
    // so only the Carrier fields set here count.
    StructRecordCfg r = makeSpectrum(0, 0, 0);
    r.RecordCfgType = RecordType_Carrier;
    r.Carrier.CenterFreq = center;
    r.Carrier.ChannelBw = bandwidth;
    r.Carrier.MeasureTime = 100;
    return r;
}

// The prefix for every refusal that names both sides; Ev is the name set by level() and Band is
// the record name the expected texts show for makeSpectrum.
const QString kCannot = QStringLiteral("Error: <Ev>: Cannot be assigned to record <Band>!");
// Filled with the event's minimum duration in milliseconds.
const QString kDuration = QStringLiteral("\nThe acceptable conditions must be exceeded for %1ms to trigger an event.");
}

class TstEventToRecord : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives an event, whether a record is passed, the expected result and the exact text
    // CheckEventToRecord appends.
    void check_data()
    {
        QTest::addColumn<StructEventCfg>("event");
        QTest::addColumn<bool>("withRecord");
        QTest::addColumn<StructRecordCfg>("record");
        QTest::addColumn<bool>("fits");
        QTest::addColumn<QString>("text");

        // 4 MHz with 4000 values: one spectrum tab is 1000 Hz.
        const StructRecordCfg band = makeSpectrum(390000000, 394000000, 4000, 1, 50);
        // Arguments are the frequencies as the code formats them, such as 391.001MHz for 391001000
        // Hz.
        const QString power = QStringLiteral("Monitor the <power level> from %1 to %2");

        // A start and stop of 0 mean the full recording area, so no frequency check applies.
        QTest::newRow("full area") << level('1', 0, 0, -80, -20, 5000) << true << band << true
                                   << QStringLiteral("Monitor the <power level> over the full recording area."
                                                     "\nThe acceptable range is between -80 and -20dB.")
                                          + kDuration.arg(5000);
        // Both bounds equal the record's bounds and are accepted, so the range check includes its
        // ends.
        QTest::newRow("bounds belong to range") << level('1', 390000000, 394000000, -80, -20) << true << band << true
                                                << power.arg("390MHz", "394MHz")
                                                       + "\nThe acceptable range is between -80 and -20dB." + kDuration.arg(100);
        // With only one bound set, the other bound of 0 is checked against the record range and
        // refused; the message names that 0 Hz bound.
        QTest::newRow("start only") << level('1', 391000000, 0, -80, -20) << true << band << false
                                    << kCannot + "\nThe Event Stop frequency 0Hz fits not in the Record frequency (390MHz to 394MHz)!";
        QTest::newRow("stop only") << level('1', 0, 391000000, -80, -20) << true << band << false
                                   << kCannot + "\nThe event start frequency 0Hz fits not in record frequency (390MHz to 394MHz)!";
        // 394000001 Hz lies 1 Hz above the record's stop.
        QTest::newRow("start above record") << level('1', 394000001, 394000002, -80, -20) << true << band << false
                                            << kCannot
                                                   + "\nThe event start frequency 394.000001MHz fits not in record frequency (390MHz to 394MHz)!";
        // Collection time 50 ms counts as 100 ms.
        QTest::newRow("duration 101") << level('1', 391000000, 392000000, -80, -20, 101) << true << band << false
                                      << kCannot + "\nThe minimum time for the event of 101ms is higher than the recording time of 100ms!";
        // 391000999 minus 391000000 is 999 Hz, one short of the 1000 Hz tab; this refusal has no
        // kCannot prefix.
        QTest::newRow("one tab too narrow") << level('1', 391000000, 391000999, -80, -20) << true << band << false
                                            << QStringLiteral("Error: Monitor the <power level> Need at least a bandwidth from one "
                                                              "spectrum tabs (1kHz). Not 999Hz, from 391MHz to 391.000999MHz.");
        // Exactly 1000 Hz passes, so the width only has to reach one tab.
        QTest::newRow("one tab") << level('1', 391000000, 391001000, -80, -20) << true << band << true
                                 << power.arg("391MHz", "391.001MHz") + "\nThe acceptable range is between -80 and -20dB."
                                        + kDuration.arg(100);
        // SNR needs three tabs, 3000 Hz; a span of 2999 Hz fails before the carrier is looked at.
        QTest::newRow("snr three tabs first") << snr(391000000, 391002999, 10, 10, 20) << true << band << false
                                              << QStringLiteral("Error: Monitor the <SNR level> Need at least a bandwidth from three "
                                                                "spectrum tabs (3kHz). Not 2.999kHz, from 391MHz to 391.002999MHz.");
        // The span of 3000 Hz passes, but a carrier bandwidth of 999 Hz cannot hold one 1000 Hz
        // tab.
        QTest::newRow("snr carrier too narrow") << snr(391000000, 391003000, 999, 10, 20) << true << band << false
                                                << QStringLiteral("Error: Monitor the <SNR level> Need at least one spectrum tab (1kHz) "
                                                                  "that fits into the carrier bandwidth from 999Hz.");
        // The limits are passed as 20 then 10 and come out in the text as 10 and 20.
        QTest::newRow("snr limits sorted") << snr(391000000, 391003000, 1000, 20, 10) << true << band << true
                                           << QStringLiteral("Monitor the <SNR level> from 391MHz to 391.003MHz"
                                                             "\nWith carrier center frequency from 392MHz and a carrier bandwidth from 1kHz."
                                                             "\nThe acceptable SNR is between 10 and 20dB."
                                                             "\nThe left adjacent channel power must be at least 6db smaller."
                                                             "\nThe right adjacent channel power must be at least 8db smaller.")
                                                  + kDuration.arg(100);
        // Same as the passing SNR row except a 101 ms duration, which exceeds the 100 ms recording
        // time.
        StructEventCfg slow = snr(391000000, 391003000, 1000, 10, 20);
        slow.Snr.MinDuration = 101;
        QTest::newRow("snr duration") << slow << true << band << false
                                      << kCannot + "\nThe minimum time for the event of 101ms is higher than the recording time of 100ms!";
        // Without a record, power limits given as 20 then 10 are printed in that order, unlike the
        // SNR limits above.
        QTest::newRow("power limits kept in order") << level('1', 0, 0, 20, 10) << false << band << true
                                                    << QStringLiteral("Monitor the <power level> over the full recording area."
                                                                      "\nThe acceptable range is between 20 and 10dB.")
                                                           + kDuration.arg(100);
        // -127 and 127 act as open ends for the power level: both open prints only the upper
        // value, an open upper end prints "at least" the lower one.
        QTest::newRow("power both open") << level('1', 0, 0, -127, 127) << false << band << true
                                         << QStringLiteral("Monitor the <power level> over the full recording area."
                                                           "\nThe acceptable range goes up to 127dB.")
                                                + kDuration.arg(100);
        QTest::newRow("power open above") << level('1', 0, 0, -80, 127) << false << band << true
                                          << QStringLiteral("Monitor the <power level> over the full recording area."
                                                            "\nThe acceptable range is at least -80dB.")
                                                 + kDuration.arg(100);
        // For the noise level the same -80 and 127 are both printed as a range.
        QTest::newRow("noise open above") << level('0', 0, 0, -80, 127) << false << band << true
                                          << QStringLiteral("Monitor the <background noise level> over the full recording area."
                                                            "\nThe acceptable range is between -80 and 127dB.")
                                                 + kDuration.arg(100);
        QTest::newRow("peaks") << peaks() << true << band << true
                               << QStringLiteral("Detect <power level peaks> from 391MHz to 392MHz"
                                                 "\nThe power peak must be at least 12db above the background noise level."
                                                 "\nThe minimum bandwidth of the power peak must be at least 12.5kHz."
                                                 "\nThe power level peak conditions must be fulfilled for 90ms to trigger an event.");
        // A carrier of 25001 Hz covers its centre +- 12500 Hz; no tab check on carriers.
        const StructRecordCfg car = carrier(392000000, 25001);
        // Start and stop sit exactly on the carrier's edges and are accepted.
        QTest::newRow("carrier low edge") << level('1', 391987500, 392012500, -80, -20) << true << car << true
                                          << power.arg("391.9875MHz", "392.0125MHz")
                                                 + "\nThe acceptable range is between -80 and -20dB." + kDuration.arg(100);
        // One Hz below the carrier's low edge is refused.
        QTest::newRow("carrier outside") << level('1', 391987499, 392012500, -80, -20) << true << car << false
                                         << kCannot
                                                + "\nThe event start frequency 391.987499MHz fits not in record frequency (391.9875MHz to 392.0125MHz)!";
        StructRecordCfg stop = band;
        stop.RecordCfgType = RecordType_Stop;
        // A record of stop type is refused before the event type is checked, with a message of its
        // own.
        QTest::newRow("record type refused") << level('7', 0, 0, 0, 0) << true << stop << false
                                             << QStringLiteral("Error: Record Band! is not supported>");
        QTest::newRow("event type refused") << level('7', 0, 0, 0, 0) << true << band << false << kCannot;
        // Without a record the refusal still uses the kCannot pattern, with an empty record name.
        QTest::newRow("unknown event without record") << level('7', 0, 0, 0, 0) << false << band << false
                                                      << QStringLiteral("Error: <Ev>: Cannot be assigned to record <>!");
        // A record without power values has no tab width: the bandwidth checks pass.
        QTest::newRow("no power values") << level('1', 391000000, 391000001, -80, -20) << true
                                         << makeSpectrum(390000000, 394000000, 0) << true
                                         << power.arg("391MHz", "391.000001MHz") + "\nThe acceptable range is between -80 and -20dB."
                                                + kDuration.arg(100);
    }
    void check()
    {
        QFETCH(StructEventCfg, event);
        QFETCH(bool, withRecord);
        QFETCH(StructRecordCfg, record);
        QFETCH(QString, text);
        QString got = QStringLiteral("before|");
        // got is filled before the call, so the comparison proves the text is appended and not
        // replaced; the record pointer is null when the row has no record.
        const bool fits = QDlgEventCfg::CheckEventToRecord(event, withRecord ? &record : nullptr, got);
        QCOMPARE(got, QStringLiteral("before|") + text);
        // Compares the returned value with the fits column of the current row.
        QTEST(fits, "fits");
    }
};

QTEST_MAIN(TstEventToRecord)
#include "tst_eventtorecord.moc"
