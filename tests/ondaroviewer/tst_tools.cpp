// The measurement tools on real result databases: hand-computed small cases, one day of
// spectra read page by page, steps of a result, and a stop and a running real-time import
// while a tool runs (nothing the GUI processes meanwhile may find the document locked).
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <thread>

#include "docsupport.h"
#include "helper_sqldb.h"
#include "monitortexts.h"
#include "ondaroviewerdoc.h"
#include "prompt.h"
#include "testenv.h"

namespace {
const qint64 T0 = 1767225600; // 2026-01-01 00:00:00 UTC
// Start frequency of every test spectrum.
const uint64_t F0 = 100000000;

// A spectrum F0 .. F0 + 100 kHz × levels of the given levels.
Rec spectrum(int64_t t, const QList<int> &levels, int32_t noise = -100)
{
    // The numbers 2, 3 and 5 are the same as those that base stores and request asks for, so the
    // tools find these spectra under each location's assignment.
    Rec r = Records::spectrum(t, 2, 3, 5, uint32_t(levels.size()));
    StructMeasurement &m = r->Measurement;
    m.MeasureFreq1 = m.Spectrum.TraceStart = F0;
    // With four levels the stop is F0+400000, the upper edge most small requests use. Bin i covers
    // F0 + i·100000 upward.
    m.MeasureFreq2 = m.Spectrum.TraceStop = F0 + 100000ull * uint64_t(levels.size());
    m.Spectrum.NoiseLevel = noise;
    for (int i = 0; i < levels.size(); ++i)
        m.Spectrum.Bins[i] = int8_t(levels[i]);
    return r;
}

// Stores the header, SDR, record config and assignment that must come before the measurements. The
// header time T0-10 is checked later as the location's first time.
Recs base(uint32_t location)
{
    return recs(Records::header(location, "Loc", 7, location, T0 - 10), Records::sdr(3), Records::recordCfg(2),
                Records::assignRecord(5, location, 2, 3, T0 - 10));
}

// Builds a tool request for the assignment and SDR that base stores. Every field not set here
// stays zero.
StructMeasurementToolRange request(uint32_t location, int64_t from, int64_t to, uint64_t f1, uint64_t f2)
{
    StructMeasurementToolRange r;
    std::memset(&r, 0, sizeof r);
    r.stStartSql.LocationNr = location;
    r.stStartSql.AssignRecordNr = 5;
    r.stStartSql.SdrNr = 3;
    r.stStartSql.RecordCfgType = 1;
    r.ullFreqStart = f1;
    r.ullFreqStop = f2;
    r.tTimeStart = from;
    r.tTimeEnd = to;
    return r;
}

// Reads only BinCount levels, so a result cut to a sub-band gives a shorter list.
QList<int> bins(const StructMonitorRecord &r)
{
    QList<int> v;
    for (uint32_t i = 0; i < r.Measurement.Spectrum.BinCount; ++i)
        v << r.Measurement.Spectrum.Bins[i];
    return v;
}

// The level pattern of the day's spectrum at second s, bin i.
int dayLevel(int64_t s, int i) { return -120 + int((s * 7 + i * 13) % 90); }
}

// One document over tools.mfdb serves every test, and each test first selects the location it
// reads.
class TestTools : public QObject
{
    Q_OBJECT
    OndaroScriptedPrompt prompt;
    COndaroViewerDoc *doc = nullptr;

private slots:
    void initTestCase()
    {
        doc = new COndaroViewerDoc;
        doc->SetPrompt(&prompt);
        QCOMPARE(doc->Sql_CreateLocal(TestEnv::root() + "/tools.mfdb"), QString());
        // Location 1: the small cases.
        Recs small = base(1);
        // Noise 200 does not fit in a signed byte; levelOverTimeSmall checks how the level tool
        // stores it.
        small.push_back(spectrum(T0 + 100, {-50, -60, -70, -80}, 200));
        // The level tool turns INT32_MIN into -128.
        small.push_back(spectrum(T0 + 110, {-60, -60, -70, -90}, INT32_MIN));
        small.push_back(spectrum(T0 + 120, {-10, -10, -10, -10, -10, -10, -10, -10})); // another bin count
        QVERIFY(DocSupport::storeRecords(*doc, small));
        // Location 2: one day, one spectrum of 16 bins a second.
        Recs day = base(2);
        // 86,400 spectra, one a second, with 16 bins each, in one store call.
        for (int64_t s = 0; s < 86400; ++s) {
            QList<int> levels;
            for (int i = 0; i < 16; ++i)
                levels << dayLevel(s, i);
            day.push_back(spectrum(T0 + s, levels));
        }
        QVERIFY(DocSupport::storeRecords(*doc, day));
        // Locations 3 and 4: the same spectra of two bin counts; location 3 also holds two
        // damaged rows among them (a failing check sum, a cleared BLOB).
        for (uint32_t location : {3u, 4u}) {
            Recs mixed = base(location);
            mixed.push_back(spectrum(T0 + 10, {-50, -60, -70, -80}));
            if (location == 3) {
                // Stored as valid rows here; the SQL below damages them afterwards.
                mixed.push_back(spectrum(T0 + 11, {0, 0, 0, 0}));
                mixed.push_back(spectrum(T0 + 12, {0, 0, 0, 0}));
            }
            mixed.push_back(spectrum(T0 + 13, {-10, -10, -10, -10, -10, -10, -10, -10}));
            mixed.push_back(spectrum(T0 + 14, {-70, -65, -90, -75}));
            QVERIFY(DocSupport::storeRecords(*doc, mixed));
        }
        const QString file = TestEnv::root() + "/tools.mfdb";
        // Reads the stored BLOB of location 3's T0+11 row as hex.
        QString hex = DocSupport::sql(file, "SELECT hex(MeasureData) FROM Measurement_3_Table WHERE MeasureTime = "
                                                + QString::number(T0 + 11));
        QVERIFY(hex.size() > 16);
        // The last hex digit becomes '1' if it was '0' and '0' otherwise, so it always changes.
        hex[hex.size() - 1] = hex.at(hex.size() - 1) == '0' ? '1' : '0'; // a bin changed after its check sum
        DocSupport::sql(file, QString("UPDATE Measurement_3_Table SET MeasureData = X'%1' WHERE MeasureTime = %2")
                                  .arg(hex)
                                  .arg(T0 + 11));
        // The T0+12 BLOB is replaced by zero bytes of the same length.
        DocSupport::sql(file, QString("UPDATE Measurement_3_Table SET MeasureData = zeroblob(length(MeasureData)) "
                                      "WHERE MeasureTime = %1")
                                  .arg(T0 + 12));
        // Exactly one zero BLOB means that the T0+11 row, though changed, is not all zeros.
        QCOMPARE(DocSupport::sql(file, "SELECT count(*) FROM Measurement_3_Table WHERE MeasureData = zeroblob(length(MeasureData))"),
                 QString("1"));
    }
    void cleanupTestCase() { delete doc; }

    void rangeSmall()
    {
        doc->Location_NewSelected(1u);
        QSignalSpy result(doc, &COndaroViewerDoc::ViewMeasurementResult_Update);
        // The time range holds the spectra at T0+100 and T0+110, and the band covers their four
        // bins. The 8-bin spectrum at T0+120 lies outside the time range.
        const StructMeasurementToolRange r = request(1, T0 + 100, T0 + 111, F0, F0 + 400000);
        QVERIFY(doc->Measurement_Tool_Range(&r, false, true));
        const StructToolResultMeasurement &res = *doc->ToolResult_Get();
        QCOMPARE(res.lResultKind, 1);
        // Min takes the lower level of each bin: -50 against -60 gives -60, and -80 against -90
        // gives -90.
        QCOMPARE(bins(res.stRecordMin), (QList<int>{-60, -60, -70, -90}));
        QCOMPARE(bins(res.stRecordMax), (QList<int>{-50, -60, -70, -80}));
        // 10·log10 of the mean power: -52.6 and -82.6 dBm.
        QCOMPARE(bins(res.stRecordAvg), (QList<int>{-53, -60, -70, -83}));
        QCOMPARE(res.stRecordAvg.Measurement.Spectrum.TraceStart, F0);
        QCOMPARE(res.stRecordAvg.Measurement.MeasureFreq2, F0 + 400000);
        QCOMPARE(res.clstrInfo, QString("Min/Max/Avg spectrum\n"
                                        "Type\t: %1\n"
                                        "Time\t: 2026-01-01 00:01 to 2026-01-01 00:01\n"
                                        "Number\t: 2 measurements (First: 2026-01-01 00:01, Last: 2026-01-01 00:01)\n")
                                    .arg(Text_MeasurementType(1, F0, F0 + 400000)));
        // One update is sent, with true as its argument, for a successful run even though the
        // first flag is false.
        QCOMPARE(result.size(), 1);
        QCOMPARE(result.at(0).at(0).toBool(), true);
        // The earliest measurement used is selected.
        QCOMPARE(doc->ViewMeasurement_Get().stRecord.Measurement.MeasureTime, T0 + 100);

        // A sub-range: bins 1 and 2 only; one second: "At".
        const StructMeasurementToolRange one = request(1, T0 + 110, T0 + 111, F0 + 100000, F0 + 300000);
        QVERIFY(doc->Measurement_Tool_Range(&one, false, false));
        QCOMPARE(bins(doc->ToolResult_Get()->stRecordMin), (QList<int>{-60, -70}));
        // A single measurement gives "At:" in place of First and Last.
        QVERIFY(doc->ToolResult_Get()->clstrInfo.endsWith("Number\t: 1 measurements (At: 2026-01-01 00:01)\n"));
    }

    void rangeSkipsDamagedRows()
    {
        // Index 0 holds location 3 and index 1 holds location 4.
        QList<QList<int>> results[2];
        QString texts[2];
        for (uint32_t location : {3u, 4u}) {
            doc->Location_NewSelected(location);
            const StructMeasurementToolRange r = request(location, T0, T0 + 100, F0, F0 + 400000);
            QVERIFY(doc->Measurement_Tool_Range(&r, false, false));
            const StructToolResultMeasurement &res = *doc->ToolResult_Get();
            results[location - 3] = {bins(res.stRecordMin), bins(res.stRecordMax), bins(res.stRecordAvg)};
            texts[location - 3] = res.clstrInfo;
        }
        // Min comes from T0+10 and T0+14. Max is -10 from the 8-bin spectrum at T0+13, cut to its
        // first four bins by the band. Had the damaged rows been used as their stored levels of 0,
        // Max would read 0 and the count would be 5.
        QCOMPARE(results[0].at(0), (QList<int>{-70, -65, -90, -80}));
        QCOMPARE(results[0].at(1), (QList<int>{-10, -10, -10, -10}));
        QCOMPARE(results[0], results[1]);
        QVERIFY2(texts[0].contains("Number\t: 3 measurements"), qPrintable(texts[0]));
        QCOMPARE(texts[0], texts[1]);
    }

    // The band F0+300000..F0+900000 starts inside the 4-bin spectra but runs past their stop at
    // F0+400000, and still gives no result. The third row asks only for time before any
    // measurement.
    void noResult_data()
    {
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::addColumn<qulonglong>("f1");
        QTest::addColumn<qulonglong>("f2");
        QTest::newRow("equal start and end") << T0 + 100 << T0 + 100 << qulonglong(F0) << qulonglong(F0 + 400000);
        QTest::newRow("range outside the spectra") << T0 + 100 << T0 + 111 << qulonglong(F0 + 300000)
                                                   << qulonglong(F0 + 900000);
        QTest::newRow("no measurements") << T0 - 1000 << T0 << qulonglong(F0) << qulonglong(F0 + 400000);
    }
    void noResult()
    {
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(qulonglong, f1);
        QFETCH(qulonglong, f2);
        doc->Location_NewSelected(1u);
        const StructMeasurementToolRange r = request(1, from, to, f1, f2);
        QSignalSpy result(doc, &COndaroViewerDoc::ViewMeasurementResult_Update);
        // A failed run returns false. With the first flag false it sends no update.
        QVERIFY(!doc->Measurement_Tool_Range(&r, false, false));
        QCOMPARE(result.size(), 0);
        // With the first flag true the failed run sends one update and clears the result to kind
        // 0.
        QVERIFY(!doc->Measurement_Tool_Range(&r, true, false));
        QCOMPARE(result.size(), 1);
        QCOMPARE(doc->ToolResult_Get()->lResultKind, 0);
    }

    void levelOverTimeSmall()
    {
        doc->Location_NewSelected(1u);
        // 100 s gives 100 slots, one a second. The band's upper edge F0+100000 is where bin 1
        // starts.
        const StructMeasurementToolRange r = request(1, T0 + 100, T0 + 200, F0, F0 + 100000);
        QVERIFY(doc->Measurement_Tool_ToXy(&r, false, false));
        const StructToolResultMeasurement &res = *doc->ToolResult_Get();
        QCOMPARE(res.lResultKind, 2);
        QCOMPARE(res.ulSlotCount, 100u);
        QCOMPARE(res.ucEndSlotUsed, uint8_t(0));
        // Slot 0 holds only the T0+100 spectrum. Its minimum -60 and maximum -50 are its first two
        // bins, and the mean power of those two, -52.6 dBm, is shown as -53.
        QCOMPARE(int(res.scMin[0]), -60);
        QCOMPARE(int(res.scMax[0]), -50);
        QCOMPARE(int(res.scAvg[0]), -53);
        // A noise level of 200 is clamped to 127, not wrapped to -56.
        QCOMPARE(int(res.scNoise[0]), 127);
        QCOMPARE(int(res.scAvg[10]), -60);
        QCOMPARE(int(res.scNoise[10]), -128); // no noise level
        // Slot 5 has no spectrum: 127 as minimum and -128 as maximum and average mark an empty
        // slot.
        QCOMPARE(int(res.scMin[5]), 127);
        QCOMPARE(int(res.scMax[5]), -128);
        QCOMPARE(int(res.scAvg[5]), -128);
        QVERIFY(res.clstrInfo.startsWith("Spectrum to time X/Y (Min/Max/Avg/Noise)\n"));
        // The 8-bin spectrum at T0+120 is counted too, for three measurements.
        QVERIFY(res.clstrInfo.endsWith("Number\t: 3 measurements"));
    }

    // View 0 takes the 60 s before the reference, view 1 takes 30 s on either side and view 2
    // takes the 60 s after, with both edges included. For example, reference T0+70 in view 1
    // covers T0+40..T0+100 and keeps only T0+100. Reference T0+105 in view 2 covers
    // T0+105..T0+165, where T0+120 is the only spectrum besides T0+110.
    void waterfallSmall_data()
    {
        QTest::addColumn<int>("view");
        QTest::addColumn<qint64>("reference");
        QTest::addColumn<QList<qint64>>("rows");
        QTest::newRow("60 s before") << 0 << T0 + 110 << QList<qint64>{T0 + 100, T0 + 110};
        QTest::newRow("30 s either side") << 1 << T0 + 80 << QList<qint64>{T0 + 100, T0 + 110};
        QTest::newRow("edge inclusive") << 1 << T0 + 70 << QList<qint64>{T0 + 100};
        QTest::newRow("60 s after") << 2 << T0 + 105 << QList<qint64>{T0 + 110};
    }
    void waterfallSmall()
    {
        QFETCH(int, view);
        QFETCH(qint64, reference);
        QFETCH(QList<qint64>, rows);
        doc->Location_NewSelected(1u);
        doc->WaterFall_SetOptions(view, false, 0, 80);
        // The waterfall takes a single reference time; its request band is zero.
        const StructMeasurementToolRange r = request(1, reference, reference, 0, 0);
        QVERIFY(doc->Measurement_Tool_Waterfall(&r, false, false));
        const StructToolResultMeasurement &res = *doc->ToolResult_Get();
        QCOMPARE(res.lResultKind, 3);
        QCOMPARE(res.ulBinCount, 4u);
        QList<qint64> times;
        for (uint32_t i = 0; i < res.ulRowCount; ++i)
            times << res.stRows[i].tTime;
        QCOMPARE(times, rows); // the 8-bin spectrum is left out
        // pscBins holds the rows' bins one after the other, so index 0 is the first bin of the
        // first row.
        QCOMPARE(int(res.pscBins[0]), rows.first() == T0 + 100 ? -50 : -60);
        // A waterfall result carries no info text.
        QCOMPARE(res.clstrInfo, QString());
    }

    void oneDay()
    {
        doc->Location_NewSelected(2u);
        // Minimum, maximum and average over all 86,400 spectra, read page by page.
        const StructMeasurementToolRange day = request(2, T0, T0 + 86400, F0, F0 + 1600000);
        // Min and max over the day equal those over one 90 s period, because 86400 is 960 whole
        // periods.
        QVERIFY(doc->Measurement_Tool_Range(&day, false, false));
        const StructToolResultMeasurement &res = *doc->ToolResult_Get();
        QVERIFY2(res.clstrInfo.contains("Number\t: 86400 measurements (First: 2026-01-01 00:00, Last: 2026-01-01 23:59)"),
                 qPrintable(res.clstrInfo));
        QList<int> mins, maxs;
        for (int i = 0; i < 16; ++i) {
            int lo = 127, hi = -128;
            for (int64_t s = 0; s < 90; ++s) { // the pattern repeats every 90 s
                lo = std::min(lo, dayLevel(s, i));
                hi = std::max(hi, dayLevel(s, i));
            }
            mins << lo;
            maxs << hi;
        }
        QCOMPARE(bins(res.stRecordMin), mins);
        QCOMPARE(bins(res.stRecordMax), maxs);
        QCOMPARE(bins(res.stRecordAvg).size(), 16);

        // Level over the day: 4096 slots, every one filled.
        QVERIFY(doc->Measurement_Tool_ToXy(&day, false, false));
        QCOMPARE(res.ulSlotCount, 4096u);
        // The last 10 seconds round to slot 4096: kept apart, not counted.
        QVERIFY(res.clstrInfo.endsWith("Number\t: 86390 measurements"));
        QCOMPARE(res.ucEndSlotUsed, uint8_t(1));
        for (uint32_t k = 0; k < 4096; ++k)
            QVERIFY2(res.scMin[k] != 127 && res.scAvg[k] != -128, qPrintable(QString::number(k)));

        // Density rows of the minute before noon, and a step of one minute each way.
        doc->DensitySpectrum_SetOptions(0, false, 1, -120, -40);
        const StructMeasurementToolRange noon = request(2, T0 + 43200, T0 + 43200, 0, 0);
        QVERIFY(doc->Measurement_Tool_DensitySpectrum(&noon, false, true));
        QCOMPARE(res.lResultKind, 4);
        // T0+43140 to T0+43200 inclusive makes 61 rows. Row 60 is the noon spectrum, and each row
        // holds 16 bins, which gives index 60·16+3 for its bin 3.
        QCOMPARE(res.ulRowCount, 61u);
        QCOMPARE(res.stRows[0].tTime, T0 + 43140);
        QCOMPARE(int(res.pscBins[60 * 16 + 3]), dayLevel(43200, 3));
        // The last flag true selects the first row's time.
        QCOMPARE(doc->ViewMeasurement_Get().stRecord.Measurement.MeasureTime, T0 + 43140);
        // res refers to the document's own result, which NextOrLast overwrites, so the step is
        // given a copy.
        const StructToolResultMeasurement start = res;
        // A step of 60 s moves the first row from T0+43140 to T0+43200; an empty text means
        // success.
        QCOMPARE(doc->Measurement_Tool_NextOrLast(&start, 60), QString());
        QCOMPARE(res.stRows[0].tTime, T0 + 43200);
        // Past the end of the day: the previous result comes back.
        const StructToolResultMeasurement late = res;
        QCOMPARE(doc->Measurement_Tool_NextOrLast(&late, 86400), QString("No more Density Spectrum results."));
        QCOMPARE(res.stRows[0].tTime, T0 + 43200);
        QCOMPARE(res.lResultKind, 4);
    }

    void nextOrLastLevel()
    {
        doc->Location_NewSelected(1u);
        const StructMeasurementToolRange r = request(1, T0 + 100, T0 + 200, F0, F0 + 100000);
        QVERIFY(doc->Measurement_Tool_ToXy(&r, false, false));
        const StructToolResultMeasurement start = *doc->ToolResult_Get();
        // A step of 1000 s finds no more data at location 1, and the T0+100 result stays in place.
        QCOMPARE(doc->Measurement_Tool_NextOrLast(&start, 1000), QString("No more Power over time results."));
        QCOMPARE(doc->ToolResult_Get()->lResultKind, 2);
        QCOMPARE(doc->ToolResult_Get()->tTimeStart, T0 + 100);
        // Clearing sets the kind back to 0.
        doc->Measurement_Tool_Clear();
        QCOMPARE(doc->ToolResult_Get()->lResultKind, 0);
    }

    // While a tool runs the GUI processes events between pages: there the import thread stores
    // new measurements through the document's wrappers, the document's own lists are read, and
    // the user stops the run.
    void stopAndImportDuringRun()
    {
        const QString db = TestEnv::root() + "/tools.mfdb";
        doc->Location_NewSelected(2u);

        // The progress signal comes once per page of 100 spectra, so three pages give 300
        // measurements.
        int pages = 0;
        bool importedDuringRun = false;
        QDateTime first, last;
        auto onProgress = [&](int) {
            if (++pages != 3)
                return;
            doc->Location_GetTimeRange(&first, &last); // takes the document mutex in the GUI thread
            // What the import thread does for each file: records stored under the document mutex.
            std::atomic<bool> stored{false};
            std::thread importer([&] {
                Recs more = base(9);
                more.push_back(spectrum(T0 + 86420, {-70}));
                more.push_back(spectrum(T0 + 86430, {-70}));
                stored = DocSupport::storeRecords(*doc, more);
            });
            QElapsedTimer waited;
            waited.start();
            // If the document stayed locked while this handler runs, the store could not finish,
            // stored would stay false until the 60 s wait ends, and importedDuringRun would fail
            // below.
            while (!stored && waited.elapsed() < 60000)
                QThread::msleep(10);
            importedDuringRun = stored;
            importer.join();
            // The cancel comes only after the import, so the tool stops after this third page.
            doc->Measurement_Progress_Canceled();
        };
        const QMetaObject::Connection c =
            connect(doc, &COndaroViewerDoc::Measurement_Progress_SetValue, this, onProgress);
        const StructMeasurementToolRange day = request(2, T0, T0 + 86400, F0, F0 + 1600000);
        // A canceled run still returns true with what it gathered, and the info text ends with the
        // cancel note.
        QVERIFY(doc->Measurement_Tool_Range(&day, false, false));
        disconnect(c);
        QVERIFY(importedDuringRun);
        QCOMPARE(first.toSecsSinceEpoch(), T0 - 10); // the file header's time
        QCOMPARE(pages, 3);
        const QString info = doc->ToolResult_Get()->clstrInfo;
        QVERIFY2(info.contains("Number\t: 300 measurements"), qPrintable(info));
        QVERIFY(info.endsWith("Info\t: !!! User canceled data gathering !!!"));

        // A stop of the level tool keeps what was gathered.
        pages = 0;
        const QMetaObject::Connection s = connect(doc, &COndaroViewerDoc::Measurement_Progress_SetValue, this,
                                                  [&](int) { doc->Measurement_Progress_Canceled(); });
        QVERIFY(doc->Measurement_Tool_ToXy(&day, false, false));
        disconnect(s);
        QCOMPARE(doc->ToolResult_Get()->clstrInfo.section('\t', -1), QString(": 100 measurements"));
        // Both spectra the importer thread stored are in location 9's table.
        QCOMPARE(DocSupport::sql(db, "SELECT count(*) FROM Measurement_9_Table"), QString("2"));
    }

    // A tool runs while the real-time import follows a file that grows: the import stores the
    // appended measurements between the tool's pages, the user stops the tool, and the import
    // goes on with the next ones.
    void toolDuringRealTimeImport()
    {
        const QString dir = TestEnv::root() + "/live";
        QDir().mkpath(dir);
        // Two days after T0; the live file and database are kept apart from tools.mfdb.
        const int64_t t1 = T0 + 2 * 86400;
        const QString file = dir + "/2026-01-03_00.00_live.mf";
        QList<int64_t> times;
        for (int i = 0; i < 1000; ++i)
            times << t1 + i;
        QCOMPARE(DocSupport::writeMonitorFile(file, 8, "Live", 1, t1 - 10, times), QString());
        // A second document with its own database, so the import does not mix with the other
        // tests.
        COndaroViewerDoc live;
        live.SetPrompt(&prompt);
        const QString db = dir + "/live.mfdb";
        QCOMPARE(live.Sql_CreateLocal(db), QString());
        QSignalSpy progress(&live, &COndaroViewerDoc::LoadFile_Progress_SetValue);
        bool started = false;
        QCOMPARE(live.RealTime_Start(file, started), QString());
        QVERIFY(started);
        // The import first has to finish the file as written: the load progress reaches 10000 and
        // all 1000 rows are stored.
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(0).toInt() == 10000, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(DocSupport::sql(db, "SELECT count(*) FROM Measurement_8_Table"), QString("1000"),
                                  60000);
        live.Location_NewSelected(8u);

        int pages = 0;
        bool storedDuringRun = false;
        QString appendError;
        auto onProgress = [&](int) {
            if (++pages != 2)
                return;
            // Appends two measurements to the watched file while the tool waits on its second
            // page.
            appendError = DocSupport::appendMeasurements(file, 8, {t1 + 1000, t1 + 1001});
            QElapsedTimer waited;
            waited.start();
            // The wait ends early on an append error or once the import has stored the two rows,
            // which gives 1002.
            while (appendError.isEmpty() && !storedDuringRun && waited.elapsed() < 60000) {
                storedDuringRun = DocSupport::sql(db, "SELECT count(*) FROM Measurement_8_Table") == "1002";
                if (!storedDuringRun)
                    QThread::msleep(50);
            }
            // The cancel comes after the rows are stored, so the tool stops after its second page.
            live.Measurement_Progress_Canceled();
        };
        const QMetaObject::Connection c =
            connect(&live, &COndaroViewerDoc::Measurement_Progress_SetValue, this, onProgress);
        const StructMeasurementToolRange all = request(8, t1, t1 + 1000, 99000000, 101000000);
        QVERIFY(live.Measurement_Tool_Range(&all, false, false));
        disconnect(c);
        QCOMPARE(appendError, QString());
        QVERIFY(storedDuringRun);
        QCOMPARE(pages, 2);
        const QString info = live.ToolResult_Get()->clstrInfo;
        QVERIFY2(info.endsWith("Info\t: !!! User canceled data gathering !!!"), qPrintable(info));

        // Canceling the tool leaves the import running. It still picks up the next appended
        // measurement and reaches 1003.
        QVERIFY(live.RealTime_IsActive());
        QCOMPARE(DocSupport::appendMeasurements(file, 8, {t1 + 1002}), QString());
        QTRY_COMPARE_WITH_TIMEOUT(DocSupport::sql(db, "SELECT count(*) FROM Measurement_8_Table"), QString("1003"),
                                  60000);
        // The import is stopped before the document on the stack is destroyed at the end of the
        // test.
        live.RealTime_Stop();
        QVERIFY(!live.RealTime_IsActive());
        // A tool after the stop sees every stored measurement.
        const StructMeasurementToolRange grown = request(8, t1, t1 + 1003, 99000000, 101000000);
        QVERIFY(live.Measurement_Tool_Range(&grown, false, false));
        QVERIFY2(live.ToolResult_Get()->clstrInfo.contains("Number\t: 1003 measurements"),
                 qPrintable(live.ToolResult_Get()->clstrInfo));
    }
};

// QTest runs the private slots in declaration order. stopAndImportDuringRun adds location 9 to
// tools.mfdb only after the other tests have run on it.
QTEST_MAIN(TestTools)
#include "tst_tools.moc"
