// The viewer's event check: single stored measurements against hand-made definitions, the
// signed-byte bin accumulator, and the hits on the real recorder's measurements compared with
// the event records the recorder wrote for them.
#include <QProcess>
#include <QSet>
#include <QTest>
#include <climits>
#include <cstring>
#include <memory>

#include "binhelper.h"
#include "docsupport.h"
#include "helper_sqldb.h"
#include "ondaroeventcheck.h"
#include "ondaroviewerdoc.h"
#include "prompt.h"
#include "recorderrun.h"
#include "testenv.h"

// Registering both types lets QTest::addColumn and QFETCH carry records and definition lists as
// data columns.
Q_DECLARE_METATYPE(std::shared_ptr<StructMonitorRecord>)
Q_DECLARE_METATYPE(QList<StructEventList>)

namespace {
// A shared pointer makes the record copyable, so the same spectrum can sit in several data rows;
// the unique pointer from Records::spectrum is released into it.
typedef std::shared_ptr<StructMonitorRecord> SharedRec;

// Builds a zero-filled, enabled definition whose event configuration and assignment both carry nr.
// It binds to record assignment 5 with the SDR and job flags, and leaves all type-specific fields
// at zero.
StructEventList definition(uint32_t nr, uint8_t type)
{
    StructEventList e;
    std::memset(&e, 0, sizeof e);
    e.State = 1;
    e.EventCfg.Version = 1;
    e.EventCfg.EventCfgNr = nr;
    e.EventCfg.EventCfgType = type;
    e.AssignEvent.Version = 1;
    e.AssignEvent.AssignEventNr = nr;
    e.AssignEvent.EventCfgNr = nr;
    e.AssignEvent.AssignRecordNr = 5;
    e.BindFlags = EventBind_Sdr | EventBind_Job;
    return e;
}
// A power definition over 99.9 .. 100.1 MHz, which lies entirely inside the -30 dBm part of
// spectrum(). The lower and upper limits decide whether that level reports.
StructEventList power(uint32_t nr, int32_t lower, int32_t upper)
{
    StructEventList e = definition(nr, EventType_Power);
    e.EventCfg.Level.StartFreq = 99900000;
    e.EventCfg.Level.StopFreq = 100100000;
    e.EventCfg.Level.LowerLimit = lower;
    e.EventCfg.Level.UpperLimit = upper;
    e.EventCfg.Level.MinDuration = 60000;
    e.AssignEvent.StartCmdType = 1; // a moving period in the recorder; the check ignores it
    e.AssignEvent.StartCmd.Moving.Period = 600;
    e.AssignEvent.StartCmd.Moving.Count = 5;
    return e;
}
// A temperature definition. The 10000 minimum duration does not stop a single stored measurement
// from reporting, as the "first hit" row shows.
StructEventList temperature(uint32_t nr, int32_t lower, int32_t upper)
{
    StructEventList e = definition(nr, EventType_Temperature);
    e.EventCfg.Temperature.LowerLimit = lower;
    e.EventCfg.Temperature.UpperLimit = upper;
    e.EventCfg.Temperature.MinDuration = 10000;
    return e;
}

// A spectrum 99 .. 101 MHz of n bins at -100 dBm with -30 dBm from 99.85 to 100.15 MHz.
SharedRec spectrum(uint32_t bins, uint8_t type = MeasureType_SpectrumAvg, int8_t temp = 35)
{
    SharedRec r(Records::spectrum(1767261600, 2, 3, 5, 1).release());
    StructMeasurement &m = r->Measurement;
    m.MeasureType = type;
    m.MeasureTemp = temp;
    m.Spectrum.BinCount = bins;
    // The bound i < MonitorMaxBins keeps writes inside Bins even when the stated BinCount exceeds
    // it, as in the 4097 row.
    for (uint32_t i = 0; i < bins && i < MonitorMaxBins; ++i) {
        // Bin i lies at 99 MHz + i * 2 MHz / bins, and max(1u, bins) avoids a division by zero for
        // the zero-bin row. With 1000 bins, i = 425 gives 99850000 and i = 575 gives 100150000,
        // both -30; i = 576 gives 100152000, which is -100.
        const uint64_t f = 99000000 + uint64_t(i) * 2000000 / std::max(1u, bins);
        m.Spectrum.Bins[i] = f >= 99850000 && f <= 100150000 ? -30 : -100;
    }
    return r;
}
}

class TestEventCheck : public QObject
{
    Q_OBJECT
private slots:
    void single_data()
    {
        QTest::addColumn<SharedRec>("record");
        QTest::addColumn<QList<StructEventList>>("events");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QList<int>>("positions"); // definitions (1-based) that report
        const QList<StructEventList> none;
        const QList<StructEventList> level = {power(1, -127, -60), power(2, -127, 0)};
        QTest::newRow("no definitions") << spectrum(1000) << none << true << QList<int>();
        // The -30 dBm level lies above definition 1's -60 limit, so it reports. It lies within
        // definition 2's 0 limit, so that one does not.
        QTest::newRow("level above the upper limit") << spectrum(1000) << level << true << QList<int>{1};
        QTest::newRow("4096 levels") << spectrum(4096) << level << true << QList<int>{1};
        // A bin count of 4097 or 0 makes the whole check fail, and then nothing reports.
        QTest::newRow("4097 levels") << spectrum(4097) << level << false << QList<int>();
        QTest::newRow("no levels") << spectrum(0) << level << false << QList<int>();
        // TETRA and measure type 0 are rejected, while SpectrumFind is checked like SpectrumAvg.
        QTest::newRow("TETRA") << spectrum(1000, MeasureType_Tetra) << level << false << QList<int>();
        QTest::newRow("measure type 0") << spectrum(1000, 0) << level << false << QList<int>();
        QTest::newRow("spectrum & find") << spectrum(1000, MeasureType_SpectrumFind) << level << true << QList<int>{1};
        // The 35 degree reading is above the first limit of 30 but inside the second of 50.
        QTest::newRow("temperature, 10 s minimum, first hit")
            << spectrum(1000) << QList<StructEventList>{temperature(3, -20, 30), temperature(4, -20, 50)} << true
            << QList<int>{1};
        // A temperature of -128 with type 1 still checks successfully but reports no temperature
        // event.
        QTest::newRow("no temperature reading") << spectrum(1000, 1, -128)
                                                << QList<StructEventList>{temperature(3, -20, 30)} << true << QList<int>();
        // A GPS-lost definition and an unknown type never report, yet the check as a whole still
        // succeeds.
        QTest::newRow("GPS lost never") << spectrum(1000) << QList<StructEventList>{definition(5, EventType_GpsLost)}
                                        << true << QList<int>();
        QTest::newRow("unknown type") << spectrum(1000) << QList<StructEventList>{definition(6, EventType_BitError)}
                                      << true << QList<int>();
    }
    void single()
    {
        QFETCH(SharedRec, record);
        QFETCH(QList<StructEventList>, events);
        QFETCH(bool, result);
        QFETCH(QList<int>, positions);
        std::unique_ptr<COndaroEvent> evaluator(CreateStoredEventEvaluator());
        QList<StructEventResult> results;
        results << StructEventResult{}; // emptied first
        // Twice with the same evaluator: every evaluation starts from fresh states.
        for (int pass = 0; pass < 2; ++pass) {
            // The entry placed in results beforehand must not survive, because found is compared
            // in full. Positions come from StoredEventPosition and are 1-based in the order of the
            // results.
            QCOMPARE(CheckStoredResult(evaluator.get(), *record, events, &results), result);
            QList<int> found;
            for (const StructEventResult &r : results)
                found << StoredEventPosition(r, events);
            QCOMPARE(found, positions);
        }
    }

    void bins_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("expected");
        QTest::newRow("average") << 1 << -53;
        QTest::newRow("minimum") << 2 << -60;
        QTest::newRow("maximum") << 3 << -50;
    }
    void bins()
    {
        QFETCH(int, mode);
        QFETCH(int, expected);
        // Before any setup, Bins_GetResult with a null buffer returns 0xFFFFFFFF and adding a scan
        // fails.
        COndaroHelper h;
        QCOMPARE(h.Bins_GetResult(nullptr), 0xFFFFFFFFu);
        QVERIFY(!h.Bins_AddScan(0, 10, 1, nullptr));
        // 100 .. 200 MHz with 1000 bins, sub-range 120 .. 130 MHz: 100 bins of 100 kHz.
        QVERIFY(h.Bins_SetupRange(100000000, 200000000, 1000, 120000000, 130000000, mode));
        QCOMPARE(h.BinCount(), 100u);
        QCOMPARE(h.RangeStart(), 120000000ull);
        QCOMPARE(h.RangeStop(), 130000000ull);
        // The two scans overlap bin 0 with -50 and -60, and bin 50 with 127 and -127.
        const int8_t a[2] = {-50, 127}, b[2] = {-60, -127};
        // Two levels each: the first lands in bin 0, the second at 125 MHz in bin 50.
        QVERIFY(h.Bins_AddScan(120000000, 130000000, 2, a));
        QVERIFY(h.Bins_AddScan(120000000, 130000000, 2, b));
        int8_t out[100];
        // The result count is 2, one for each scan added.
        QCOMPARE(h.Bins_GetResult(out), 2u);
        // The average row expects -53, not -55. This matches a mean of linear power: 1e-5 and 1e-6
        // average to 5.5e-6, which is -52.6 dB. Minimum and maximum keep -60 and -50.
        QCOMPARE(int(out[0]), expected);
        QCOMPARE(int(out[1]), -128); // no level arrived
        // By the same linear mean, 127 and -127 give about 127 - 3 = 124.
        QCOMPARE(int(out[50]), mode == 1 ? 124 : mode == 2 ? -127 : 127);
        // Once set up, a scan of zero levels is accepted with a null buffer.
        QVERIFY(h.Bins_AddScan(0, 1, 0, nullptr));
    }

    void binsSetup_data()
    {
        QTest::addColumn<qulonglong>("start");
        QTest::addColumn<qulonglong>("stop");
        QTest::addColumn<uint>("count");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("ok");
        // Up to 32768 bins are accepted. Equal start and stop, zero bins, or a mode outside 1 .. 3
        // are refused.
        QTest::newRow("32768 bins") << 0ull << 32768000ull << 32768u << 1 << true;
        QTest::newRow("32769 bins") << 0ull << 32769000ull << 32769u << 1 << false;
        QTest::newRow("start equals stop") << 5ull << 5ull << 10u << 2 << false;
        QTest::newRow("no bins") << 0ull << 100ull << 0u << 3 << false;
        QTest::newRow("mode 0") << 0ull << 100ull << 10u << 0 << false;
        QTest::newRow("mode 4") << 0ull << 100ull << 10u << 4 << false;
    }
    // A valid setup comes first, so a failing second setup must reset Mode and BinCount to 0. With
    // no scans added, the null-buffer result is 0xFFFFFFFF whether or not setup succeeded.
    void binsSetup()
    {
        QFETCH(qulonglong, start);
        QFETCH(qulonglong, stop);
        QFETCH(uint, count);
        QFETCH(int, mode);
        QFETCH(bool, ok);
        COndaroHelper h;
        QVERIFY(h.Bins_Setup(0, 1000, 10, 1));
        QCOMPARE(h.Bins_Setup(start, stop, count, mode), ok);
        QCOMPARE(h.Mode(), ok ? mode : 0);
        QCOMPARE(h.BinCount(), ok ? count : 0u);
        QCOMPARE(h.Bins_GetResult(nullptr), 0xFFFFFFFFu);
    }

    // The recorder on the simulated receiver with a tone at 100.5 MHz (-20 dBm): one event on
    // the tone (every measurement hits), one on a quiet band (none hits). The viewer must find
    // the measurements the recorder reported, by loading each and by the event search.
    void againstRecorder()
    {
        RecorderCase c(QStringLiteral("rec"), QStringLiteral(ONDARO_RTLSDR_DRIVER));
        {
            using namespace RecordCfgBuilder;
            File cfg;
            cfg.Header = header("Testplatz");
            const quint32 loc = cfg.Header.LocationNr;
            cfg.Sdrs << sdr("RtlSdr", "00000001");
            cfg.RecordCfgs << RecordCfgBuilder::spectrum(1, "Band", 99000000, 101000000, 500, 2000, 250);
            cfg.AssignRecords << assignRecord(1, loc, 1, cfg.Sdrs[0].SdrNr);
            // The tone at 100.5 MHz, -20 dBm, exceeds Tone's -80 upper limit. Quiet's 99.2 .. 99.3
            // MHz band holds no tone.
            cfg.EventCfgs << powerLevel(1, "Tone", 100490000, 100510000, -127, -80)
                          << powerLevel(2, "Quiet", 99200000, 99300000, -127, -40);
            // Each firing of event 1 appends one line to the command file, so the line count
            // measures how often the recorder fired.
            cfg.AssignEvents << assignEvent(1, loc, 1, cfg.Sdrs[0].SdrNr, 1,
                                            "/bin/sh -c \"echo fired >> '" + RecorderRun::commandFile(c).toUtf8() + "'\"")
                             << assignEvent(2, loc, 2, cfg.Sdrs[0].SdrNr, 1, "/bin/true");
            QCOMPARE(write(c.reccfg, cfg), QString());
        }
        QProcess p;
        RecorderRun::start(c, p);
        QVERIFY(p.state() == QProcess::Running);
        // The test waits up to 60 s for three firings before stopping the recorder.
        QTRY_VERIFY_WITH_TIMEOUT(RecorderRun::lineCount(RecorderRun::commandFile(c)) >= 3, 60000);
        QVERIFY(RecorderRun::quit(p));

        QStringList names;
        const QList<QList<StructMonitorRecord>> files = c.readResults(&names);
        QVERIFY(!files.isEmpty());
        QMultiMap<qint64, uint32_t> recorderHits; // measurement time -> event configuration
        QList<qint64> measurementTimes;
        for (const QList<StructMonitorRecord> &records : files)
            for (const StructMonitorRecord &r : records) {
                // The recorder's power events are keyed by EventStart so they can be matched
                // against the viewer's hits, which are keyed by measurement time.
                if (r.RecordKind == MonitorRecord_Event && r.Event.EventType == EventType_Power)
                    recorderHits.insert(r.Event.EventStart, r.Event.EventCfgNr);
                if (r.RecordKind == MonitorRecord_Measurement)
                    measurementTimes << r.Measurement.MeasureTime;
            }
        QVERIFY(recorderHits.size() >= 3);
        // The quiet-band definition, number 2, must never have fired.
        QVERIFY(!recorderHits.values().contains(2u));

        QStringList paths;
        for (const QString &n : names)
            paths << c.results + "/" + n;
        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        QCOMPARE(doc.Sql_CreateLocal(TestEnv::root() + "/events.mfdb"), QString());
        bool readThrough = false;
        doc.Import_Files(paths, readThrough);
        // This selects the recorder's location as written in the first file's header. That
        // location is expected to have exactly one event group.
        doc.Location_NewSelected(files[0][0].Header.LocationNr);
        QCOMPARE(doc.EventGroups_Get().size(), 1);

        // Each measurement loaded for display.
        QMultiMap<qint64, uint32_t> viewerHits;
        QCOMPARE(doc.Measurement_Select(time_t(INT64_MIN), ~0ull - 1), QString());
        int steps = 0;
        // A do-while loop visits the first measurement and then each next one until NextOrLast
        // returns a message. The 1000-step cap prevents an endless loop, and steps must equal the
        // stored measurement count.
        do {
            const StructViewMeasurementData &shown = doc.ViewMeasurement_Get();
            for (const StructEventResult &r : shown.clEventResults)
                viewerHits.insert(shown.stRecord.Measurement.MeasureTime, r.EventCfg.EventCfgNr);
        } while (++steps < 1000 && doc.Measurement_NextOrLast(doc.ViewMeasurement_Get(), 0, true).isEmpty());
        QCOMPARE(steps, measurementTimes.size());
        // The recorder's first measurements may precede its event set-up: compare from the
        // first time it reported.
        const qint64 from = recorderHits.firstKey();
        QMultiMap<qint64, uint32_t> viewerFrom;
        for (auto it = viewerHits.cbegin(); it != viewerHits.cend(); ++it)
            if (it.key() >= from)
                viewerFrom.insert(it.key(), it.value());
        QCOMPARE(viewerFrom, recorderHits);

        // The event search, position 1 (the tone) and position 2 (the quiet band).
        QCOMPARE(doc.Measurement_Select(time_t(INT64_MIN), ~0ull - 1), QString());
        QList<qint64> searched;
        // The search starts after the selected measurement, so the first one counts only if it
        // already shows results.
        if (!doc.ViewMeasurement_Get().clEventResults.isEmpty())
            searched << doc.ViewMeasurement_Get().stRecord.Measurement.MeasureTime;
        QString text;
        for (int n = 0; n < 1000; ++n) {
            text = doc.Measurement_Event_NextOrLast(doc.ViewMeasurement_Get().stMeasurementSql, 0, true, 1);
            if (!text.isEmpty())
                break;
            searched << doc.ViewMeasurement_Get().stRecord.Measurement.MeasureTime;
            // lUserDefinedData carries the searched position.
            QCOMPARE(doc.ViewMeasurement_Get().lUserDefinedData, 1);
        }
        QCOMPARE(text, QStringLiteral("No more events."));
        // Every viewer hit comes from the tone, so the position-1 search must find exactly the
        // distinct hit times in order.
        QCOMPARE(searched, viewerHits.uniqueKeys());
        QCOMPARE(doc.Measurement_Select(time_t(INT64_MIN), ~0ull - 1), QString());
        QCOMPARE(doc.Measurement_Event_NextOrLast(doc.ViewMeasurement_Get().stMeasurementSql, 0, true, 2),
                 QStringLiteral("No more events."));
        // Backwards from the last one: the last hit before it.
        QCOMPARE(doc.Measurement_Select(time_t(INT64_MAX), ~0ull), QString());
        // Searching backwards for any event from the last measurement succeeds and lands no later
        // than the last hit.
        QCOMPARE(doc.Measurement_Event_NextOrLast(doc.ViewMeasurement_Get().stMeasurementSql, 0, false, 0), QString());
        QVERIFY(doc.ViewMeasurement_Get().stRecord.Measurement.MeasureTime <= searched.last());
    }
};

QTEST_MAIN(TestEventCheck)
#include "tst_eventcheck.moc"
