/*
 * Tests the event evaluator COndaroEvent through EventHarness. Each test configures one or more
 * event entries with Set, feeds measurements at chosen times with Measure, and checks the
 * collected reports: their counts, texts, timing fields and encoded bytes. Timer behaviour is
 * driven by a clock the tests control: g_llClock is read through TestClock once SetClock installs
 * it, Timer_Check_Event is called by hand, and init rewinds the clock before each test. Where a
 * test counts warnings, it installs a temporary Qt message handler around the measurements.
 */
#include <QtTest>

// The *_data slots supply rows to the test slot of the same name, and init runs before every test
// slot.
class TstOndaroEvent : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void everyEventMinimumDuration_data();
    void everyEventMinimumDuration();
    void temperatureReportsEachReading();
    void fixedPeriod_data();
    void fixedPeriod();
    void timerClosesFixedPeriod();
    void bucketTable_data();
    void bucketTable();
    void movingPeriod_data();
    void movingPeriod();
    void movingPeriodZeroNeverReports();
    void timerStartedOncePerRun();

    void reportBytes_data();
    void reportBytes();
    void snrWithoutLeftMarginHasNoLeftPart();
    void peakTies();
    void peakRangeFromJobOnlyForSpectra();
    void timeText_data();
    void timeText();
    void storeLevels();

    void updatePass();
    void periodZeroRefused_data();
    void periodZeroRefused();
    void bandOutsideSpanSkipsOnlyThatEvent();
};

#include <cstring>

#include "common_files/codec.h"
#include "helper_event.h"

namespace {

// The time TestClock returns; tests set it to choose what Timer_Check_Event takes as now.
int64_t g_llClock = 0;
// Installed with SetClock so timer checks read g_llClock instead of real time.
int64_t TestClock()
{
    return g_llClock;
}

QStringList g_Warnings;
// Keeps only QtWarningMsg texts; other message types are dropped while this handler is installed.
void CollectWarnings(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type == QtWarningMsg)
        g_Warnings.append(msg);
}

// The encoded event block's payload (after the 10-byte frame).
QByteArray Payload(const StructGeneralEvent &e)
{
    // Only results from 10 up to below 0x1000000 are taken as a length. Anything else yields an
    // empty array, which reportBytes' size check then fails.
    QByteArray out(2048, 0);
    const uint32_t n = Codec_Encode_Event(e, reinterpret_cast<uint8_t *>(out.data()), uint32_t(out.size()));
    return n >= 10 && n < 0x1000000 ? out.mid(10, int(n) - 10) : QByteArray();
}

QString Hex(const QByteArray &b)
{
    // Uppercase hex with single spaces, the form reportBytes_data writes its expected bytes in.
    return QString::fromLatin1(b.toHex(' ')).toUpper();
}

QString Text(const EventReport &r)
{
    // Report text decoded from the event's UTF-8 Text field.
    return QString::fromUtf8(r.Event.Text);
}

} // namespace


// Mode 0 with a temperature event (limits 0..50): the hits of each run are summed until the
// minimum duration is reached; a miss drops what was pending.
void TstOndaroEvent::init()
{
    // QtTest calls init before each test function, so every test starts with the clock at 0.
    g_llClock = 0;
}

void TstOndaroEvent::everyEventMinimumDuration_data()
{
    // Readings are one second apart from EventT0, and with limits 0..50 each value above 50 is a
    // hit. Example: 60, 61, 62, 63 with 2000 ms make two runs of two one-second hits, so the
    // expected counts are 2 and 2.
    QTest::addColumn<QList<int>>("readings");
    QTest::addColumn<uint>("minMs");
    QTest::addColumn<QList<int>>("samplesPerReport");

    QTest::newRow("duration 0: each hit") << QList<int> { 60, 20, 61, 62 } << 0u << QList<int> { 1, 1, 1 };
    QTest::newRow("two per run") << QList<int> { 60, 61, 62, 63 } << 2000u << QList<int> { 2, 2 };
    QTest::newRow("three durations in a row") << QList<int> { 60, 61, 62, 63, 64, 65 } << 2000u
                                              << QList<int> { 2, 2, 2 };
    QTest::newRow("miss drops the pending values") << QList<int> { 60, 20, 61, 62, 63 } << 2000u
                                                   << QList<int> { 2 };
    // Every run is broken by a miss before reaching two hits, so nothing is reported.
    QTest::newRow("never long enough") << QList<int> { 60, 20, 61, 20, 62 } << 2000u << QList<int> {};
    QTest::newRow("no reading is skipped") << QList<int> { 60, -32768, 61 } << 2000u << QList<int> { 2 };
}

void TstOndaroEvent::everyEventMinimumDuration()
{
    QFETCH(QList<int>, readings);
    QFETCH(uint, minMs);
    QFETCH(QList<int>, samplesPerReport);

    EventHarness h;
    StructEventList e = EventHarness::Make(1, EventType_Temperature);
    e.EventCfg.Temperature.LowerLimit = 0;
    e.EventCfg.Temperature.UpperLimit = 50;
    e.EventCfg.Temperature.MinDuration = minMs;
    h.Set({ e });
    for (int i = 0; i < readings.size(); ++i)
        h.Measure(EventT0 + i, int16_t(readings[i]));

    QCOMPARE(h.reports.size(), samplesPerReport.size());
    for (int i = 0; i < h.reports.size(); ++i) {
        const uint8_t *v = h.reports[i].Event.Values;
        // The sample count is read as a little-endian int16 from bytes 6 and 7 of Values.
        QCOMPARE(int(int16_t(v[6] | v[7] << 8)), samplesPerReport[i]);
        QCOMPARE(h.reports[i].Event.EventRepeat, 1u);
        QVERIFY(h.reports[i].bMeasurement);
    }
}

// With no minimum duration, each reading outside the limits is reported on its own, with the level
// at the end of the text.
void TstOndaroEvent::temperatureReportsEachReading()
{
    EventHarness h;
    StructEventList e = EventHarness::Make(1, EventType_Temperature);
    e.EventCfg.Temperature.LowerLimit = 0;
    e.EventCfg.Temperature.UpperLimit = 50;
    h.Set({ e });
    h.Measure(EventT0, 51);
    h.Measure(EventT0 + 1, 52);
    QCOMPARE(h.reports.size(), 2);
    QVERIFY(Text(h.reports[0]).endsWith(QString(", level 51") + QChar(0xB0)));
    QVERIFY(Text(h.reports[1]).endsWith(QString(", level 52") + QChar(0xB0)));
    // LastText holds the text of the latest report.
    QCOMPARE(h.ev.LastText(), Text(h.reports[1]));
    // The captured measurement is the one that showed the event.
    QCOMPARE(h.reports[1].llMeasureTime, EventT0 + 1);
}

// Mode 2: runs counted into fixed periods of P seconds from the reference time; a period is
// reported at its end when it holds N runs, else dropped.
void TstOndaroEvent::fixedPeriod_data()
{
    QTest::addColumn<int64_t>("reference");
    QTest::addColumn<int>("runs");
    QTest::addColumn<int64_t>("periodStart");
    QTest::addColumn<bool>("reported");

    // With reference 0, the runs at EventT0 + 600 onward fall in the period starting at EventT0;
    // with 2 runs, Count 3 is not reached.
    QTest::newRow("full hours, 3 runs") << int64_t(0) << 3 << EventT0 << true;
    QTest::newRow("full hours, 2 runs dropped") << int64_t(0) << 2 << EventT0 << false;
    // Reference at half past: the run at 10:10 lies in the period 09:30 to 10:30.
    QTest::newRow("half past") << int64_t(1800) << 3 << EventT0 - 1800 << true;
}

void TstOndaroEvent::fixedPeriod()
{
    QFETCH(int64_t, reference);
    QFETCH(int, runs);
    QFETCH(int64_t, periodStart);
    QFETCH(bool, reported);

    EventHarness h;
    StructEventList e = EventHarness::Make(2, EventType_GpsLost, EventStartCmd_Fixed);
    e.AssignEvent.StartCmd.Fixed.Reference = reference;
    e.AssignEvent.StartCmd.Fixed.Period = 3600;
    e.AssignEvent.StartCmd.Fixed.Count = 3;
    h.Set({ e });
    const int64_t t = EventT0 + 600;
    // Runs ten seconds apart, all inside one period; nothing may be reported while it is still
    // open.
    for (int i = 0; i < runs; ++i)
        h.Measure(t + 10 * i, -32768, 2);
    QCOMPARE(h.reports.size(), 0);

    // The next trigger after the end closes the period.
    h.Measure(periodStart + 3600, -32768, 2);
    QCOMPARE(h.reports.size(), reported ? 1 : 0);
    if (reported) {
        const StructGeneralEvent &r = h.reports[0].Event;
        // The period bounds come out as EventStart and EventEnd, the first run as FirstHit and the
        // run count as EventRepeat.
        QCOMPARE(r.EventStart, periodStart);
        QCOMPARE(r.EventEnd, periodStart + 3600);
        QCOMPARE(r.FirstHit, t);
        QCOMPARE(r.EventRepeat, uint32_t(runs));
        QCOMPARE(r.EventType, uint32_t(EventType_GpsLost));
        // Both ends fall on one day, so the end is written as a time only.
        QCOMPARE(Text(h.reports[0]), QString("GPS signal lost: From %1 to %2, number %3")
                                         .arg(QDateTime::fromSecsSinceEpoch(periodStart, Qt::UTC)
                                                  .toString("yyyy-MM-dd hh:mm:ss"),
                                              QDateTime::fromSecsSinceEpoch(periodStart + 3600, Qt::UTC)
                                                  .toString("hh:mm:ss"))
                                         .arg(runs));
    }
}

void TstOndaroEvent::timerClosesFixedPeriod()
{
    // A 60 s period with Count 2 must be closed by the timer alone, with no later measurement, and
    // not before its end plus 2 s.
    EventHarness h;
    h.ev.SetClock(&TestClock);
    StructEventList e = EventHarness::Make(2, EventType_GpsLost, EventStartCmd_Fixed);
    e.AssignEvent.StartCmd.Fixed.Period = 60;
    e.AssignEvent.StartCmd.Fixed.Count = 2;
    h.Set({ e });
    h.Measure(EventT0 + 5, -32768, 2);
    h.Measure(EventT0 + 6, -32768, 1);
    h.Measure(EventT0 + 7, -32768, 3);
    QVERIFY(h.ev.TimerRequested());

    g_llClock = EventT0 + 60 + 1; // T + 1 s: not yet
    h.ev.Timer_Check_Event();
    QCOMPARE(h.reports.size(), 0);
    QVERIFY(h.ev.TimerRequested());

    g_llClock = EventT0 + 60 + 2; // first tick at T + 2 s
    h.ev.Timer_Check_Event();
    QCOMPARE(h.reports.size(), 1);
    // Two runs are counted, and the period starts at EventT0 with FirstHit at the first
    // measurement.
    QCOMPARE(h.reports[0].Event.EventRepeat, 2u);
    QCOMPARE(h.reports[0].Event.EventStart, EventT0);
    QCOMPARE(h.reports[0].Event.FirstHit, EventT0 + 5);
    QVERIFY(h.reports[0].bMeasurement);
    // Nothing pending any more: the timer stops itself.
    QVERIFY(!h.ev.TimerRequested());
}

void TstOndaroEvent::bucketTable_data()
{
    // Each row gives the expected width and count for a span. The width is the smallest of 1, 2,
    // 5, 10, 15, 20, 30, 60, 120, 300, 600, 1800 and 3600 that keeps the count at 30 or fewer, and
    // the count is span / width rounded up. Example: 61 s at width 5 gives 13, and 7200 s at width
    // 300 gives 24. A span of 0 gives width 1 and no buckets; spans above 108000 get one bucket as
    // wide as the span.
    QTest::addColumn<int64_t>("span");
    QTest::addColumn<int64_t>("width");
    QTest::addColumn<uint>("count");

    const struct { int64_t s, w; uint n; } rows[] = {
        { 0, 1, 0 },          { 1, 1, 1 },         { 30, 1, 30 },          { 31, 2, 16 },
        { 60, 2, 30 },        { 61, 5, 13 },       { 150, 5, 30 },         { 151, 10, 16 },
        { 200, 10, 20 },      { 300, 10, 30 },     { 301, 15, 21 },        { 450, 15, 30 },
        { 451, 20, 23 },      { 600, 20, 30 },     { 601, 30, 21 },        { 900, 30, 30 },
        { 901, 60, 16 },      { 1800, 60, 30 },    { 1801, 120, 16 },      { 3600, 120, 30 },
        { 3601, 300, 13 },    { 7200, 300, 24 },   { 9000, 300, 30 },      { 9001, 600, 16 },
        { 18000, 600, 30 },   { 18001, 1800, 11 }, { 54000, 1800, 30 },    { 54001, 3600, 16 },
        { 108000, 3600, 30 }, { 108001, 108001, 1 }, { 200000, 200000, 1 },
    };
    for (const auto &r : rows)
        QTest::newRow(qPrintable(QString::number(r.s))) << r.s << r.w << r.n;
}

void TstOndaroEvent::bucketTable()
{
    QFETCH(int64_t, span);
    QFETCH(int64_t, width);
    QFETCH(uint, count);
    // Starting values of -1 and 999 show that both outputs were written.
    int64_t w = -1;
    uint32_t n = 999;
    COndaroEvent::Event_Buckets(span, w, n);
    QCOMPARE(w, width);
    QCOMPARE(n, uint32_t(count));
}

// Mode 1, S = 10 s in buckets of 1 s, hits at T0, T0+1, T0+2; the timer looks at clock - 2 s.
void TstOndaroEvent::movingPeriod_data()
{
    QTest::addColumn<uint>("needed");
    QTest::addColumn<int64_t>("clock");
    QTest::addColumn<int>("reports");

    // At clock EventT0 + 11 the timer looks at EventT0 + 9, still inside the 10 s window opened at
    // EventT0. At + 12 it looks at + 10, where the window has ended.
    QTest::newRow("window not over yet") << 3u << EventT0 + 11 << 0;
    QTest::newRow("window over, 3 hits") << 3u << EventT0 + 12 << 1;
    // Four hits needed but only three given: even long after the window, nothing is reported.
    QTest::newRow("window over, 4 needed") << 4u << EventT0 + 30 << 0;
}

void TstOndaroEvent::movingPeriod()
{
    QFETCH(uint, needed);
    QFETCH(int64_t, clock);
    QFETCH(int, reports);

    EventHarness h;
    h.ev.SetClock(&TestClock);
    StructEventList e = EventHarness::Make(3, EventType_Temperature, EventStartCmd_Moving);
    e.EventCfg.Temperature.UpperLimit = 50;
    e.AssignEvent.StartCmd.Moving.Period = 10;
    e.AssignEvent.StartCmd.Moving.Count = needed;
    h.Set({ e });
    h.Measure(EventT0, 60);
    h.Measure(EventT0 + 1, 61);
    h.Measure(EventT0 + 2, 62);
    QCOMPARE(h.reports.size(), 0);

    g_llClock = clock;
    h.ev.Timer_Check_Event();
    QCOMPARE(h.reports.size(), reports);
    if (reports) {
        const StructGeneralEvent &r = h.reports[0].Event;
        QCOMPARE(r.EventRepeat, 3u);
        QCOMPARE(r.EventStart, EventT0);
        // The end is EventT0 + 3, the end of the 1 s bucket of the last hit at EventT0 + 2.
        QCOMPARE(r.EventEnd, EventT0 + 3);
        QCOMPARE(r.FirstHit, EventT0);
        // Average, minimum and maximum of the readings 60, 61 and 62.
        QVERIFY(Text(h.reports[0]).contains("Avg/Min/Max: 61/60/62"));
        // The window took every hit: it is cleared and the next hit opens a new one.
        QVERIFY(!h.ev.TimerRequested());
        h.Measure(EventT0 + 100, 70);
        h.Measure(EventT0 + 101, 71);
        h.Measure(EventT0 + 102, 72);
        // The timer looks at EventT0 + 110, the end of the window opened by the hit at + 100.
        g_llClock = EventT0 + 112;
        h.ev.Timer_Check_Event();
        QCOMPARE(h.reports.size(), 2);
        QCOMPARE(h.reports[1].Event.EventStart, EventT0 + 100);
    }
}

void TstOndaroEvent::movingPeriodZeroNeverReports()
{
    // With period 0, five hits and a timer check after each must still give no report, even with
    // Count 1.
    EventHarness h;
    h.ev.SetClock(&TestClock);
    StructEventList e = EventHarness::Make(3, EventType_Temperature, EventStartCmd_Moving);
    e.AssignEvent.StartCmd.Moving.Period = 0;
    e.AssignEvent.StartCmd.Moving.Count = 1;
    h.Set({ e });
    for (int i = 0; i < 5; ++i) {
        h.Measure(EventT0 + i, 60);
        g_llClock = EventT0 + i + 10;
        h.ev.Timer_Check_Event();
    }
    QCOMPARE(h.reports.size(), 0);
}

void TstOndaroEvent::timerStartedOncePerRun()
{
    // Uses its own evaluator, filled through BeginUpdate, UpdateEvent and EndUpdate, and counts
    // its Timer_Start signals with a spy.
    COndaroEvent ev(true);
    QSignalSpy spy(&ev, SIGNAL(Timer_Start()));
    EventHarness h; // provides the measurement plumbing; its own evaluator is unused
    StructEventList e = EventHarness::Make(1, EventType_Temperature, EventStartCmd_Fixed);
    e.AssignEvent.StartCmd.Fixed.Period = 60;
    e.AssignEvent.StartCmd.Fixed.Count = 5;
    ev.BeginUpdate(nullptr, nullptr);
    ev.UpdateEvent(e);
    ev.EndUpdate();
    h.data.sTemperature = 60;
    for (int i = 0; i < 3; ++i) {
        h.Measure(EventT0 + i); // prepares the analysis
        h.data.sTemperature = 60;
        // The evaluator is called directly with the harness's data, measurement and analysis.
        ev.CheckResult(h.data, h.meas->Measurement, h.analysis, EventT0 + i);
    }
    // Three measurements in one fixed period emit Timer_Start once, and the timer stays requested.
    QCOMPARE(spy.count(), 1);
    QVERIFY(ev.TimerRequested());
}

// One report per event type, compared byte for byte as it goes on the wire.
void TstOndaroEvent::reportBytes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("values");

    // Every report in the table covers EventT0 + 11 s, which the text shows as 10:00:11.
    const QString at = "At 2024-05-01 10:00:11";
    QTest::newRow("temperature") << int(EventType_Temperature)
                                 << "Temperature: " + at + ", number 12 (12000[ms]), Avg/Min/Max: 7/-20/35" + QChar(0xB0)
                                 << "00 0C 00 07 00 23 FF EC 00 00 00 00 00 00 2E E0 "
                                    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
    QTest::newRow("gps") << int(EventType_GpsLost) << "GPS signal lost: " + at
                         << "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                            "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
    // min -90, max -90, average -90, 1 sample, 1000 ms
    QTest::newRow("noise") << int(EventType_Noise) << "Background noise: " + at + ", number 1 (1000[ms]), level -90 dB"
                           << "00 01 FF A6 FF A6 FF A6 00 00 00 00 00 00 03 E8 "
                              "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
    QTest::newRow("power") << int(EventType_Power)
                           << "Power level: " + at + ", number 2 (2000[ms]), Avg/Min/Max: -40/-40/-40dB"
                           << "00 02 FF D8 FF D8 FF D8 00 00 00 00 00 00 07 D0 "
                              "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
    // channel 50 above the noise, both neighbours 0; left too close (bit 2)
    QTest::newRow("snr") << int(EventType_Snr) << "SNR level: " + at + ", number 1 (1000[ms]),LEFT: diff 0 dB"
                         << "00 00 00 00 00 32 00 32 00 00 00 32 00 00 00 00 "
                            "00 00 03 E8 00 01 00 00 00 00 00 00 00 00 00 02";
    // centre 100.0425 MHz, width 5 kHz, level -40, one peak in one scan
    QTest::newRow("peaks") << int(EventType_Peaks)
                           << "Peaks: " + at + ", max peaks per scan: 1, peak: -40db center 100.0425MHz bandwidth: 5kHz"
                           << "00 00 00 00 05 F6 87 04 00 00 00 00 05 F6 87 04 "
                              "00 00 13 88 00 00 13 88 00 01 00 01 FF D8 FF D8";
}

void TstOndaroEvent::reportBytes()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(QString, values);

    EventHarness h;
    StructEventList e = EventHarness::Make(9, uint8_t(type));
    QList<int16_t> temps;
    int count = 1;
    switch (type) {
    case EventType_Temperature:
        e.EventCfg.Temperature.LowerLimit = 100;
        e.EventCfg.Temperature.UpperLimit = 200;
        e.EventCfg.Temperature.MinDuration = 12000;
        // With limits 100..200 all twelve readings are outside them, and twelve one-second samples
        // reach MinDuration 12000 exactly.
        temps = { -20, 35, 7, 7, 7, 7, 7, 7, 7, 7, 7, 6 };
        count = 12;
        break;
    case EventType_Noise:
        e.EventCfg.Level.LowerLimit = -80;
        e.EventCfg.Level.UpperLimit = 0;
        break;
    case EventType_Power:
        e.EventCfg.Level.StartFreq = EventTraceStart + 40000;
        e.EventCfg.Level.StopFreq = EventTraceStart + 45000;
        e.EventCfg.Level.LowerLimit = -60;
        e.EventCfg.Level.UpperLimit = -50;
        e.EventCfg.Level.MinDuration = 2000;
        count = 2;
        break;
    case EventType_Snr:
        e.EventCfg.Snr.StartFreq = EventTraceStart + 20000;
        e.EventCfg.Snr.StopFreq = EventTraceStart + 65000;
        e.EventCfg.Snr.ChannelFreq = EventTraceStart + 42500;
        e.EventCfg.Snr.ChannelBw = 5000;
        e.EventCfg.Snr.LowerLimit = 0;
        e.EventCfg.Snr.UpperLimit = 100;
        e.EventCfg.Snr.LeftMargin = 60;
        e.EventCfg.Snr.RightMargin = 0;
        break;
    case EventType_Peaks:
        e.EventCfg.Peaks.PeakLevel = 10;
        e.EventCfg.Peaks.PeakBandwidth = 1000;
        break;
    default:
        break;
    }
    h.Set({ e });
    // The readings end at EventT0 + 11 whatever their count: twelve for temperature, two for power
    // and one for the other types.
    const int64_t first = EventT0 + 12 - count;
    for (int i = 0; i < count; ++i)
        h.Measure(first + i, temps.isEmpty() ? int16_t(-32768) : temps[i], 2);

    QCOMPARE(h.reports.size(), 1);
    const StructGeneralEvent &r = h.reports[0].Event;
    QCOMPARE(Text(h.reports[0]), text);
    QCOMPARE(r.EventType, uint32_t(type));
    // 9 is the number given to Make; the other numbers are expected from the harness.
    QCOMPARE(r.AssignEventNr, 9u);
    QCOMPARE(r.EventCfgNr, 109u);
    QCOMPARE(r.SdrNr, 55u);
    QCOMPARE(r.AssignRecordNr, 77u);
    QCOMPARE(r.EventStart, EventT0 + 11);
    QCOMPARE(r.EventEnd, EventT0 + 11);
    QCOMPARE(r.EventRepeat, 1u);

    const QByteArray payload = Payload(r);
    QVERIFY(payload.size() > 106);
    // The 32 bytes at payload offset 72 must match the table. From offset 106 the text follows, up
    // to but not including the payload's last byte.
    QCOMPARE(Hex(payload.mid(72, 32)), values);
    QCOMPARE(payload.mid(106, payload.size() - 107), text.toUtf8());
}

void TstOndaroEvent::snrWithoutLeftMarginHasNoLeftPart()
{
    EventHarness h;
    StructEventList e = EventHarness::Make(4, EventType_Snr);
    StructEventCfgSnr &c = e.EventCfg.Snr;
    c.StartFreq = EventTraceStart + 20000;
    c.StopFreq = EventTraceStart + 65000;
    c.ChannelFreq = EventTraceStart + 42500;
    c.ChannelBw = 5000;
    c.LowerLimit = 60; // channel 50: out of its limits
    c.UpperLimit = 100;
    c.LeftMargin = 0;
    // LeftMargin 0 must leave the left part out of the text; the right side passes its margin, so
    // no right part appears either.
    c.RightMargin = 40; // 50 - 0 is far enough
    h.Set({ e });
    h.Measure(EventT0);
    h.Measure(EventT0 + 1);
    QCOMPARE(h.reports.size(), 2);
    QVERIFY(Text(h.reports[0]).endsWith(",CH: level 50 dB"));
    QVERIFY(!Text(h.reports[0]).contains(",LEFT:"));
    QVERIFY(!Text(h.reports[0]).contains(",RIGHT:"));
    // Byte 24 of Values is expected to hold 1 in this case.
    QCOMPARE(int(h.reports[0].Event.Values[24]), 1);
}

void TstOndaroEvent::peakTies()
{
    EventHarness h;
    // Strongest: -40 over 2 kHz and -40 over 3 kHz (the wider wins); widest: 3 kHz at -40 and
    // 3 kHz at -60 (the higher wins), so the strongest and the widest are the same peak.
    std::fill(h.trace.begin(), h.trace.end(), -90.0f);
    for (int k = 10; k <= 11; ++k) h.trace[k] = -40.0f;
    for (int k = 30; k <= 32; ++k) h.trace[k] = -40.0f;
    for (int k = 60; k <= 62; ++k) h.trace[k] = -60.0f;
    StructEventList e = EventHarness::Make(5, EventType_Peaks);
    e.EventCfg.Peaks.PeakLevel = 10;
    e.EventCfg.Peaks.PeakBandwidth = 1000;
    h.Set({ e });
    h.Measure(EventT0);
    // The three raised stretches give three peaks in the scan, and one peak serves as both
    // strongest and widest.
    QCOMPARE(h.reports.size(), 1);
    QCOMPARE(Text(h.reports[0]), QString("Peaks: At 2024-05-01 10:00:00, max peaks per scan: 3, most significant peak: "
                                         "-40db center 100.0315MHz bandwidth: 3kHz"));

    // A stronger narrow peak: strongest and widest differ.
    h.trace[80] = -20.0f;
    h.trace[81] = -20.0f;
    h.Measure(EventT0 + 1);
    QCOMPARE(h.reports.size(), 2);
    // The new stretch at 80 to 81 raises the count to four, and the text then names the two peaks
    // separately.
    QCOMPARE(Text(h.reports[1]), QString("Peaks: At 2024-05-01 10:00:01, max peaks per scan: 4, "
                                         "top RSSI peak: -20db center 100.081MHz bandwidth: 2kHz, "
                                         "top bandwidth peak: -40db center 100.0315MHz bandwidth: 3kHz"));
}

void TstOndaroEvent::peakRangeFromJobOnlyForSpectra()
{
    EventHarness h;
    StructEventList spectrum = EventHarness::Make(6, EventType_Peaks);
    StructEventList carrier = EventHarness::Make(7, EventType_Peaks);
    // The two entries differ only in their record type; only the spectrum entry may report here.
    carrier.RecordCfg.RecordCfgType = RecordType_Carrier;
    h.Set({ spectrum, carrier });
    h.Measure(EventT0);
    QCOMPARE(h.reports.size(), 1);
    QCOMPARE(h.reports[0].Event.AssignEventNr, 6u);
}

void TstOndaroEvent::timeText_data()
{
    QTest::addColumn<int64_t>("start");
    QTest::addColumn<int64_t>("end");
    QTest::addColumn<QString>("text");
    // Equal times give an "At" text, the same day writes only the end time, and crossing midnight
    // writes both dates.
    QTest::newRow("same second") << EventT0 << EventT0 << "At 2024-05-01 10:00:00";
    QTest::newRow("same day") << EventT0 << EventT0 + 300 << "From 2024-05-01 10:00:00 to 10:05:00";
    QTest::newRow("over midnight") << EventT0 + 13 * 3600 << EventT0 + 15 * 3600
                                   << "From 2024-05-01 23:00:00 to 2024-05-02 01:00:00";
}

void TstOndaroEvent::timeText()
{
    QFETCH(int64_t, start);
    QFETCH(int64_t, end);
    QFETCH(QString, text);
    QCOMPARE(COndaroEvent::Event_Time_Text(start, end), text);
}

void TstOndaroEvent::storeLevels()
{
    EventHarness h;
    h.Set({ EventHarness::Make(1, EventType_Temperature) });
    h.Measure(EventT0);
    // After a spectrum measurement the noise level is stored in the measurement.
    QCOMPARE(h.meas->Measurement.Spectrum.NoiseLevel, -90);

    // A carrier measurement: channels 0 to 2 hold the carrier and the bands beside it.
    h.meas->Measurement.MeasureType = MeasureType_Carrier;
    // The analysis is rebuilt from scratch: the harness's trace as 100 values over the trace span,
    // with both noise and channel evaluation switched on.
    std::memset(&h.analysis, 0, sizeof h.analysis);
    h.analysis.pfValues = h.trace.constData();
    h.analysis.ulCount = 100;
    h.analysis.llStartHz = EventTraceStart;
    h.analysis.llStopHz = EventTraceStop;
    h.analysis.ucNoiseSwitch = 1;
    h.analysis.pChannels = h.channels;
    h.analysis.ucChannelSwitch = 1;
    h.analysis.ulChannelCount = 3;
    h.channels[0] = { EventTraceStart + 42500, 5000, SpectrumNoValue };
    h.channels[1] = { EventTraceStart + 20000, 40000, SpectrumNoValue };
    h.channels[2] = { EventTraceStart + 5500, 200, SpectrumNoValue }; // inside one bin: no value
    h.ev.CheckResult(h.data, h.meas->Measurement, h.analysis, EventT0);
    const StructMeasureCarrier &c = h.meas->Measurement.Carrier;
    QCOMPARE(c.NoiseLevel, -90);
    QCOMPARE(c.ChannelLevel, 50);
    // The lower band gets a value of 0, while the upper band, narrower than one bin, keeps
    // MonitorNoLevel.
    QCOMPARE(c.LowerBandLevel, 0);
    QCOMPARE(c.UpperBandLevel, MonitorNoLevel);
}

void TstOndaroEvent::updatePass()
{
    EventHarness h;
    StructEventList a = EventHarness::Make(1, EventType_Temperature);
    a.EventCfg.Temperature.UpperLimit = 50;
    a.EventCfg.Temperature.MinDuration = 2000;
    StructEventList b = EventHarness::Make(2, EventType_GpsLost);
    h.Set({ a, b });
    // Set replaces the whole entry list, and StateCount follows the number of active entries.
    QCOMPARE(h.ev.StateCount(), 2);

    // Pending values survive a refresh with new limits.
    h.Measure(EventT0, 60);
    a.EventCfg.Temperature.UpperLimit = 55;
    StructEventList inactive = b;
    // State 0 makes the entry inactive, so it gets no evaluator state.
    inactive.State = 0;
    h.Set({ a, inactive });
    QCOMPARE(h.ev.StateCount(), 1);
    h.Measure(EventT0 + 1, 61);
    // The hit at + 1 joins the one still pending from before the refresh, so two samples reach
    // 2000 ms under the new limit of 55.
    QCOMPARE(h.reports.size(), 1);
    QVERIFY(Text(h.reports[0]).contains("number 2 (2000[ms])"));

    // An empty list removes every state.
    h.Set({});
    QCOMPARE(h.ev.StateCount(), 0);
}

void TstOndaroEvent::periodZeroRefused_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<uint>("period");
    QTest::addColumn<bool>("refused");
    // Every-event mode has no period, so 0 is accepted there; moving and fixed modes refuse it.
    QTest::newRow("every event") << int(EventStartCmd_Every) << 0u << false;
    QTest::newRow("moving 0 s") << int(EventStartCmd_Moving) << 0u << true;
    QTest::newRow("moving 60 s") << int(EventStartCmd_Moving) << 60u << false;
    QTest::newRow("fixed 0 s") << int(EventStartCmd_Fixed) << 0u << true;
    QTest::newRow("fixed 3600 s") << int(EventStartCmd_Fixed) << 3600u << false;
}

void TstOndaroEvent::periodZeroRefused()
{
    QFETCH(int, mode);
    QFETCH(uint, period);
    QFETCH(bool, refused);
    StructEventList e = EventHarness::Make(8, EventType_GpsLost, uint8_t(mode));
    if (mode == EventStartCmd_Moving)
        e.AssignEvent.StartCmd.Moving.Period = period;
    if (mode == EventStartCmd_Fixed)
        e.AssignEvent.StartCmd.Fixed.Period = period;
    e.AssignEvent.StartCmd.Fixed.Count = 1;
    const QString error = COndaroEvent::CheckEventAssignment(e.AssignEvent);
    QCOMPARE(!error.isEmpty(), refused);
    if (refused) {
        QVERIFY(error.startsWith("Error: "));
        // The error text carries the entry number in parentheses.
        QVERIFY(error.contains("(8)"));
    }

    // Should such an entry reach an evaluator anyway, it is evaluated without dividing by 0.
    EventHarness h;
    h.ev.SetClock(&TestClock);
    h.Set({ e });
    for (int i = 0; i < 3; ++i)
        h.Measure(EventT0 + i, -32768, 2);
    g_llClock = EventT0 + 7200;
    h.ev.Timer_Check_Event();
    // Only refused entries are required to stay silent; accepted ones may report or not.
    if (refused)
        QCOMPARE(h.reports.size(), 0);
}

void TstOndaroEvent::bandOutsideSpanSkipsOnlyThatEvent()
{
    // A power band past the trace stop and an SNR band starting before the trace start are
    // skipped. The power band inside the span and the noise entry are still evaluated at each of
    // the three measurements.
    EventHarness h;
    StructEventList outside = EventHarness::Make(1, EventType_Power);
    outside.EventCfg.Level.StartFreq = EventTraceStop - 1000;
    outside.EventCfg.Level.StopFreq = EventTraceStop + 1000;
    outside.EventCfg.Level.UpperLimit = -100;
    StructEventList snrOutside = EventHarness::Make(2, EventType_Snr);
    snrOutside.EventCfg.Snr.StartFreq = EventTraceStart - 5000;
    snrOutside.EventCfg.Snr.StopFreq = EventTraceStart + 50000;
    snrOutside.EventCfg.Snr.ChannelFreq = EventTraceStart + 20000;
    snrOutside.EventCfg.Snr.ChannelBw = 5000;
    StructEventList inside = EventHarness::Make(3, EventType_Power);
    inside.EventCfg.Level.StartFreq = EventTraceStart + 40000;
    inside.EventCfg.Level.StopFreq = EventTraceStart + 45000;
    inside.EventCfg.Level.UpperLimit = -50;
    StructEventList noise = EventHarness::Make(4, EventType_Noise);
    noise.EventCfg.Level.UpperLimit = -100;
    h.Set({ outside, snrOutside, inside, noise });

    g_Warnings.clear();
    // The collecting handler is swapped in only around the measurements and the previous one
    // restored, so unrelated warnings stay out of the count.
    const QtMessageHandler old = qInstallMessageHandler(CollectWarnings);
    for (int i = 0; i < 3; ++i)
        h.Measure(EventT0 + i);
    qInstallMessageHandler(old);

    // Each misplaced event is reported once; the others are evaluated every time.
    QCOMPARE(g_Warnings.size(), 2);
    QVERIFY(g_Warnings[0].startsWith("Event 1 (101)"));
    QVERIFY(g_Warnings[1].startsWith("Event 2 (102)"));
    // Six reports over three measurements, each from entry 3 or entry 4.
    QCOMPARE(h.reports.size(), 6);
    for (const EventReport &r : h.reports)
        QVERIFY(r.Event.AssignEventNr == 3 || r.Event.AssignEventNr == 4);
    QCOMPARE(h.meas->Measurement.Spectrum.NoiseLevel, -90);
}


// Runs the tests without creating a GUI application object.
QTEST_GUILESS_MAIN(TstOndaroEvent)
#include "tst_ondaroevent.moc"
