// Stored times far from each other and at the top of the range, on real result databases:
// a header time far before or after its file's measurements (the location's range still covers
// every stored measurement and the time tree lists their years), and measurements at the
// largest time: "Newest", steps in the measurement dock, the tool result dock's steps of a
// waterfall, the range tools and the import report. Nothing overflows (this program also runs
// under UndefinedBehaviorSanitizer), and a step past the top says there is nothing there.
#include <QSignalSpy>
#include <QTest>
#include <climits>
#include <cstring>

#include "docsupport.h"
#include "helper_sqldb.h"
#include "ondaroviewerdoc.h"
#include "prompt.h"
#include "qmodellocationtime.h"
#include "testenv.h"

namespace {
const qint64 T = 1709294400; // 2024-03-01 12:00:00 UTC
const qint64 Day = 86400;
const qint64 Year10000 = 253402300800; // 10000-01-01 00:00:00 UTC
const qint64 Top = INT64_MAX;
const uint64_t Last = ~0ull;
const QString NoMore = QStringLiteral("No more spectrum (avg) results.");

QString utcText(qint64 t) { return QDateTime::fromSecsSinceEpoch(t, Qt::UTC).toString("yyyy-MM-dd hh:mm:ss"); }

QList<int64_t> int64s(const QList<qint64> &times)
{
    QList<int64_t> v;
    for (qint64 t : times)
        v << int64_t(t);
    return v;
}

QList<int> years(const COndaroViewerDoc &doc)
{
    QList<int> y;
    for (const QDateTime &t : *doc.TimeList_Get(0))
        y << t.date().year();
    return y;
}

QList<int> treeYears(COndaroViewerDoc &doc)
{
    QList<int> y;
    QStandardItemModel *m = doc.ModelLocationTime_Get();
    for (int r = 0; r < m->rowCount(); ++r)
        y << m->item(r, 0)->text().toInt();
    return y;
}

// Header, receiver, record configuration and assignment of location 4, then a spectrum at each
// of the times.
Recs location4(qint64 header, const QList<qint64> &times, uint64_t fileId)
{
    Recs r = recs(Records::header(4, "Hafen", 7, fileId, header), Records::sdr(3), Records::recordCfg(2),
                  Records::assignRecord(5, 4, 2, 3, header));
    for (qint64 t : times)
        r.push_back(Records::spectrum(t, 2, 3, 5));
    return r;
}
}

class TestTimeEdges : public QObject
{
    Q_OBJECT
    OndaroScriptedPrompt prompt;
    COndaroViewerDoc *top = nullptr; // location 4: T, T + 1, Top - 30, Top

    qint64 shownTime() const { return top->ViewMeasurement_Get().stRecord.Measurement.MeasureTime; }

private slots:
    void initTestCase()
    {
        top = new COndaroViewerDoc;
        top->SetPrompt(&prompt);
        QCOMPARE(top->Sql_CreateLocal(TestEnv::root() + "/top.mfdb"), QString());
        QVERIFY(DocSupport::storeRecords(*top, location4(T - 10, {T, T + 1, Top - 30, Top}, 1)));
        top->UpdateAllListViews();
        QCOMPARE(top->SelectedLocation_Get(), 4u);
    }
    void cleanupTestCase() { delete top; }

    // A header far from its measurements, in the manual import and through the wrappers the
    // real-time import uses: the location's range reaches from the earliest to the latest of
    // header and measurements, and the years of the measurements are listed.
    void rangeCoversMeasurements_data()
    {
        QTest::addColumn<bool>("manual");
        QTest::addColumn<qint64>("header");
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<QList<int>>("years");
        for (const bool manual : {true, false}) {
            const QString how = manual ? " (import)" : " (wrappers)";
            QTest::newRow(qPrintable("header 400 days after" + how))
                << manual << T + 400 * Day << QList<qint64>{T, T + 5} << T << T + 400 * Day << QList<int>{2024};
            QTest::newRow(qPrintable("header in the year 10000" + how))
                << manual << Year10000 << QList<qint64>{T, T + 5} << T << Year10000 << QList<int>{2024};
            QTest::newRow(qPrintable("header 400 days before" + how))
                << manual << T - 400 * Day << QList<qint64>{T, T + 5} << T - 400 * Day << T + 5 << QList<int>{2024};
            QTest::newRow(qPrintable("a measurement a year before the header" + how))
                << manual << T << QList<qint64>{T - 366 * Day, T + 5} << T - 366 * Day << T + 5
                << QList<int>{2023, 2024};
        }
    }
    void rangeCoversMeasurements()
    {
        QFETCH(bool, manual);
        QFETCH(qint64, header);
        QFETCH(QList<qint64>, times);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(QList<int>, years);
        static int run = 0;
        const QString dir = TestEnv::root() + QString("/range%1").arg(++run);
        QVERIFY(QDir().mkpath(dir));
        COndaroViewerDoc doc;
        doc.SetPrompt(&prompt);
        QCOMPARE(doc.Sql_CreateLocal(dir + "/result.mfdb"), QString());
        if (manual) {
            QCOMPARE(DocSupport::writeMonitorFile(dir + "/a.mf", 4, "Hafen", 9, header, int64s(times)), QString());
            bool readThrough = false;
            const QString report = doc.Import_Files({dir + "/a.mf"}, readThrough);
            QVERIFY(readThrough);
            QVERIFY2(report.contains("Status\t\t: File loaded until end\n"), qPrintable(report));
            QVERIFY2(report.contains("Start\t\t: " + utcText(start) + "\n"), qPrintable(report));
        } else {
            QVERIFY(DocSupport::storeRecords(doc, location4(header, times, 9)));
            doc.UpdateAllListViews();
        }
        const QList<StructLocationList> locations = doc.LocationList_Get();
        QCOMPARE(locations.size(), 1);
        QCOMPARE(locations.at(0).LocationDataStart, start);
        QCOMPARE(locations.at(0).LocationDataEnd, end);
        doc.Location_NewSelected(4u);
        QCOMPARE(::years(doc), years);
        QCOMPARE(treeYears(doc), years);
        // Every measurement is found from its year down.
        for (qint64 t : times) {
            QCOMPARE(doc.Measurement_Select(time_t(t), Last), QString());
            QCOMPARE(doc.ViewMeasurement_Get().stRecord.Measurement.MeasureTime, t);
            QVERIFY(doc.ModelLocationTime_Get()->FindItem(QDateTime::fromSecsSinceEpoch(t, Qt::UTC), 5));
        }
        QVERIFY(prompt.calls.isEmpty());
    }

    // "Newest" shows the measurement at the largest time, which no date and so no tree item can
    // hold; the tree keeps the years it can show.
    void newestAtTheTop()
    {
        QSignalSpy select(top->ModelLocationTime_Get(), &CModelLocationTime::SelectItem);
        QCOMPARE(top->Measurement_Select(time_t(INT64_MIN), ~0ull - 1), QString());
        QCOMPARE(shownTime(), T);
        QCOMPARE(select.count(), 1);
        QCOMPARE(top->Measurement_Select(time_t(INT64_MAX), Last), QString());
        QCOMPARE(shownTime(), Top);
        QCOMPARE(top->ViewMeasurement_Get().clstrMessage, QString());
        QCOMPARE(select.count(), 1);
        QCOMPARE(::years(*top), QList<int>{2024});
        QDateTime first, last;
        top->Location_GetTimeRange(&first, &last);
        QCOMPARE(first, QDateTime::fromSecsSinceEpoch(T - 10, Qt::UTC));
        QVERIFY(!last.isValid());
    }

    // Steps of the measurement dock from and to the largest time.
    void stepsAtTheTop_data()
    {
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<bool>("next");
        QTest::addColumn<qint64>("expect");
        QTest::addColumn<QString>("text");
        QTest::newRow("next from the top") << Top << 0LL << true << Top << NoMore;
        QTest::newRow("one second on from the top") << Top << 1LL << true << Top << NoMore;
        QTest::newRow("a minute on from the top") << Top << 60LL << true << Top << NoMore;
        QTest::newRow("previous from the top") << Top << 0LL << false << Top - 30 << QString();
        QTest::newRow("a day back from the top") << Top << -Day << false << T + 1 << QString();
        QTest::newRow("next to the top") << Top - 30 << 0LL << true << Top << QString();
        QTest::newRow("ten seconds on to the top") << Top - 30 << 10LL << true << Top << QString();
        QTest::newRow("an offset past the top") << T << Top - 5 << true << T << NoMore;
        QTest::newRow("the largest offset but one back") << T + 1 << qint64(INT64_MIN + 1) << false << T + 1 << NoMore;
    }
    void stepsAtTheTop()
    {
        QFETCH(qint64, from);
        QFETCH(qint64, offset);
        QFETCH(bool, next);
        QFETCH(qint64, expect);
        QFETCH(QString, text);
        QCOMPARE(top->Measurement_Select(time_t(from), Last), QString());
        QCOMPARE(shownTime(), from);
        const StructViewMeasurementData shown = top->ViewMeasurement_Get();
        QCOMPARE(top->Measurement_NextOrLast(shown, time_t(offset), next), text);
        QCOMPARE(shownTime(), expect);
    }

    // The tool result dock steps a waterfall taken at the largest time by a minute either way:
    // forward there is nothing, and the waterfall stays; back, the window of the view setting.
    void waterfallAtTheTop_data()
    {
        QTest::addColumn<int>("view");
        QTest::addColumn<int>("rows");     // of the waterfall at the top
        QTest::addColumn<int>("backRows"); // a minute back (0: none, the waterfall stays)
        QTest::newRow("the minute before") << 0 << 2 << 0;
        QTest::newRow("half a minute either side") << 1 << 2 << 1;
        QTest::newRow("the minute after") << 2 << 1 << 2;
    }
    void waterfallAtTheTop()
    {
        QFETCH(int, view);
        QFETCH(int, rows);
        QFETCH(int, backRows);
        top->WaterFall_SetOptions(view, false, 0, 80);
        QCOMPARE(top->Measurement_Select(time_t(Top), Last), QString());
        StructMeasurementToolRange request;
        std::memset(&request, 0, sizeof request);
        request.stStartSql = top->ViewMeasurement_Get().stMeasurementSql;
        request.tTimeStart = request.tTimeEnd = Top;
        QVERIFY(top->Measurement_Tool_Waterfall(&request, true, false));
        QCOMPARE(int(top->ToolResult_Get()->ulRowCount), rows);
        QCOMPARE(top->ToolResult_Get()->stRows[rows - 1].tTime, Top);

        StructToolResultMeasurement shown = *top->ToolResult_Get();
        QCOMPARE(top->Measurement_Tool_NextOrLast(&shown, 60), QString("No more Waterfall results."));
        QCOMPARE(top->ToolResult_Get()->lResultKind, int(ToolResult_Waterfall));
        QCOMPARE(int(top->ToolResult_Get()->ulRowCount), rows);
        QCOMPARE(top->ToolResult_Get()->stOptions.tTimeStart, Top);

        shown = *top->ToolResult_Get();
        const QString back = top->Measurement_Tool_NextOrLast(&shown, -60);
        QCOMPARE(back, backRows ? QString() : QString("No more Waterfall results."));
        QCOMPARE(int(top->ToolResult_Get()->ulRowCount), backRows ? backRows : rows);
        QCOMPARE(top->ToolResult_Get()->stOptions.tTimeStart, backRows ? Top - 60 : Top);
    }

    // The range tools over windows that reach the top, and over the whole stored span.
    void rangeToolsAtTheTop_data()
    {
        QTest::addColumn<bool>("toXy");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<QString>("number"); // the report's line of measurements
        QTest::addColumn<int>("slot");       // level over time: the slot of the measurement 30 s before the top
        QTest::newRow("range, the last 100 s") << false << Top - 100 << Top << "Number\t: 1 measurements (At: )\n" << 0;
        QTest::newRow("range, all") << false << T - 10 << Top
                                    << "Number\t: 3 measurements (First: 2024-03-01 12:00, Last: )\n" << 0;
        QTest::newRow("level over time, the last 100 s") << true << Top - 100 << Top << "Number\t: 1 measurements" << 70;
        // Over the whole span (4,096 slots) it falls on the end of the range, which is not counted.
        QTest::newRow("level over time, all") << true << T - 10 << Top << "Number\t: 2 measurements"
                                              << int(ToolXySlots);
    }
    void rangeToolsAtTheTop()
    {
        QFETCH(bool, toXy);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(QString, number);
        QFETCH(int, slot);
        QCOMPARE(top->Measurement_Select(time_t(Top), Last), QString());
        StructMeasurementToolRange request;
        std::memset(&request, 0, sizeof request);
        request.stStartSql = top->ViewMeasurement_Get().stMeasurementSql;
        request.ullFreqStart = 99500000;
        request.ullFreqStop = 100500000;
        request.tTimeStart = start;
        request.tTimeEnd = end;
        const bool made = toXy ? top->Measurement_Tool_ToXy(&request, true, true)
                               : top->Measurement_Tool_Range(&request, true, true);
        QVERIFY2(made, qPrintable(top->ToolResult_Get()->clstrInfo));
        QVERIFY2(top->ToolResult_Get()->clstrInfo.contains(number), qPrintable(top->ToolResult_Get()->clstrInfo));
        if (toXy)
            QVERIFY(top->ToolResult_Get()->scMax[slot] > -128);
    }

    // The import report of a file with a measurement at the largest time: the span counts the
    // seconds exactly, the end has no date.
    void importReportAtTheTop()
    {
        const QString dir = TestEnv::root() + "/report";
        QVERIFY(QDir().mkpath(dir));
        QCOMPARE(DocSupport::writeMonitorFile(dir + "/top.mf", 4, "Hafen", 12, T, {T, Top}), QString());
        COndaroViewerDoc doc;
        doc.SetPrompt(&prompt);
        QCOMPARE(doc.Sql_CreateLocal(dir + "/result.mfdb"), QString());
        bool readThrough = false;
        const QString report = doc.Import_Files({dir + "/top.mf"}, readThrough);
        QVERIFY(readThrough);
        QVERIFY2(report.contains("Duration\t: 106751991147517 days, 03:30:07 (hh:mm:ss)\n"
                                 "Start\t\t: 2024-03-01 12:00:00\n"
                                 "End\t\t: \n"),
                 qPrintable(report));
        const QList<StructLocationList> locations = doc.LocationList_Get();
        QCOMPARE(locations.size(), 1);
        QCOMPARE(locations.at(0).LocationDataEnd, Top);
        QCOMPARE(::years(doc), QList<int>{2024});
        QVERIFY(prompt.calls.isEmpty());
    }
};

QTEST_MAIN(TestTimeEdges)
#include "tst_timeedges.moc"
