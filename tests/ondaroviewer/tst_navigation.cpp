// Loading a stored measurement and stepping through the measurements of a real result database
// with several locations and hours: first, last, next, previous, a jump, steps past either
// end, an empty location. A failed step returns its text and leaves the shown measurement.
#include <QSignalSpy>
#include <QTest>
#include <climits>
#include <cstring>
#include <vector>

#include "docsupport.h"
#include "helper_sqldb.h"
#include "ondaroviewerdoc.h"
#include "prompt.h"
#include "qmodellocationtime.h"
#include "testenv.h"

namespace {
const qint64 T0 = 1767261600; // 2026-01-01 10:00:00 UTC
// Values passed to Measurement_Select in place of a stored counter. The rows below expect Last to
// pick the later of the two measurements at T0+1 (index 1) and First the earlier (index 0).
const uint64_t Last = ~0ull, First = ~0ull - 1;

// Location 11: T0, two at T0+1, T0+3600 (next hour), T0+7205; location 22 in between;
// location 33 holds no measurement.
const QList<int64_t> Times11 = {T0, T0 + 1, T0 + 1, T0 + 3600, T0 + 7205};
// Location 22's times fall between location 11's. A step that strayed from the selected location
// would land on T0+2, T0+100 or T0+3601 and fail the time comparison.
const QList<int64_t> Times22 = {T0 + 2, T0 + 100, T0 + 3601};
}

// Every slot works on the one document built in initTestCase. Those that navigate first select
// their location with Location_NewSelected, so they don't depend on where an earlier slot left the
// selection.
class TestNavigation : public QObject
{
    Q_OBJECT
    OndaroScriptedPrompt prompt;
    // Created in initTestCase and deleted in cleanupTestCase. The slots change its selected
    // location and shown measurement as they go.
    COndaroViewerDoc *doc = nullptr;

    // Builds one location's records: a header, sdr, record configuration and assignment, all
    // stamped T0-10, before every measurement. Then one spectrum per entry of times follows, in
    // list order.
    static Recs location(uint32_t nr, const QList<int64_t> &times, uint64_t fileId)
    {
        Recs r = recs(Records::header(nr, "Loc", 7, fileId, T0 - 10), Records::sdr(3), Records::recordCfg(2),
                      Records::assignRecord(5, nr, 2, 3, T0 - 10));
        // A repeated time gives repeated spectra. Times11 stores two at T0+1, and the startIndex
        // and expectIndex columns choose between them.
        for (int64_t t : times)
            r.push_back(Records::spectrum(t, 2, 3, 5));
        return r;
    }
    // The time and the measurement counter of a time tree item (the second's own item when it
    // holds one measurement, else the measurement's item under it).
    static int64_t itemTime(const QModelIndex &index) { return index.data(Qt::UserRole).toDateTime().toSecsSinceEpoch(); }
    // Reads the item's Qt::UserRole+2 bytes as a raw StructSqlMeasureItemNoBlob.
    static uint64_t itemCounter(const QModelIndex &index)
    {
        const QByteArray bytes = index.data(Qt::UserRole + 2).toByteArray();
        StructSqlMeasureItemNoBlob row;
        // Any other size returns 0 instead of copying the wrong number of bytes into the row.
        if (bytes.size() != int(sizeof row))
            return 0;
        std::memcpy(&row, bytes.constData(), sizeof row);
        return row.MeasureCounter;
    }
    // The shown measurement's time (0: none).
    int64_t shownTime() const { return doc->ViewMeasurement_Get().stRecord.Measurement.MeasureTime; }
    // Tests compare this against countersAt, so no counter value is hard-coded.
    uint64_t shownCounter() const { return doc->ViewMeasurement_Get().stMeasurementSql.MeasureCounter; }
    // Counters of the location's measurements at a time, in storing order.
    QList<uint64_t> countersAt(int64_t t)
    {
        // QList::value on this list returns 0 for an index out of range.
        QList<uint64_t> c;
        QList<StructSqlMeasureItem> rows;
        // Asks the database directly through the document's driver, independent of the tree model,
        // for the stored rows at one second.
        CSQLget get(doc->Driver_Get());
        // The query is filtered by the document's selected location, so callers select the
        // location first, as steps does.
        get.GetList_MeasureAtTime(&rows, t, doc->SelectedLocation_Get());
        for (const auto &r : rows)
            c << r.MeasureCounter;
        return c;
    }

private slots:
    void initTestCase()
    {
        doc = new COndaroViewerDoc;
        doc->SetPrompt(&prompt);
        // Document calls here report failure as text. Comparing with an empty QString checks for
        // success and prints the message when it fails.
        QCOMPARE(doc->Sql_CreateLocal(TestEnv::root() + "/nav.mfdb"), QString());
        QVERIFY(DocSupport::storeRecords(*doc, location(11, Times11, 1)));
        QVERIFY(DocSupport::storeRecords(*doc, location(22, Times22, 2)));
        // Location 33 gets its header, configuration and assignment but no spectrum; failures uses
        // it.
        QVERIFY(DocSupport::storeRecords(*doc, location(33, {}, 3)));
    }
    void cleanupTestCase() { delete doc; }

    void steps_data()
    {
        QTest::addColumn<qint64>("startTime");   // Measurement_Select (time, counter) first
        QTest::addColumn<int>("startIndex");     // which of the second's measurements (0, 1; -1 last)
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<bool>("next");
        QTest::addColumn<qint64>("expectTime");
        QTest::addColumn<int>("expectIndex");
        QTest::addColumn<QString>("expectText");
        // Expected from a failed step in either direction, whatever the offset.
        const QString none = QStringLiteral("No more spectrum (avg) results.");
        // With offset 0 a step moves to the adjacent measurement, here from the first of the two
        // at T0+1 to the second.
        QTest::newRow("next in the same second") << T0 + 1 << 0 << qint64(0) << true << T0 + 1 << 1 << QString();
        QTest::newRow("next after the second") << T0 << 0 << qint64(0) << true << T0 + 1 << 0 << QString();
        // From the second measurement at T0+1, the next is T0+3600, although location 22 stores
        // T0+2 and T0+100 in between.
        QTest::newRow("next into the next hour") << T0 + 1 << 1 << qint64(0) << true << T0 + 3600 << 0 << QString();
        QTest::newRow("previous in the same second") << T0 + 1 << 1 << qint64(0) << false << T0 + 1 << 0 << QString();
        QTest::newRow("previous back an hour") << T0 + 3600 << 0 << qint64(0) << false << T0 + 1 << 1 << QString();
        // T0 plus 3000 s is T0+3000. The first measurement of location 11 after it is T0+3600,
        // skipping T0+1.
        QTest::newRow("jump by 3000 s") << T0 << 0 << qint64(3000) << true << T0 + 3600 << 0 << QString();
        // T0+7205 minus 3000 s is T0+4205. The nearest earlier measurement is T0+3600.
        QTest::newRow("jump back by 3000 s") << T0 + 7205 << 0 << qint64(-3000) << false << T0 + 3600 << 0
                                             << QString();
        // The extreme offsets expect the last and the first measurement of the location.
        QTest::newRow("to the last") << T0 << 0 << qint64(INT64_MAX) << true << T0 + 7205 << 0 << QString();
        QTest::newRow("to the first") << T0 + 7205 << 0 << qint64(INT64_MIN) << false << T0 << 0 << QString();
        // No measurement follows T0+7205, so the text comes back and T0+7205 stays shown.
        QTest::newRow("past the end") << T0 + 7205 << 0 << qint64(0) << true << T0 + 7205 << 0 << none;
        QTest::newRow("before the start") << T0 << 0 << qint64(0) << false << T0 << 0 << none;
        // T0+3600 plus 86400 s lies after the last measurement at T0+7205. The jump fails and does
        // not clamp to the last, leaving T0+3600 shown.
        QTest::newRow("jump past the end") << T0 + 3600 << 0 << qint64(86400) << true << T0 + 3600 << 0 << none;
    }
    void steps()
    {
        QFETCH(qint64, startTime);
        QFETCH(int, startIndex);
        QFETCH(qint64, offset);
        QFETCH(bool, next);
        QFETCH(qint64, expectTime);
        QFETCH(int, expectIndex);
        QFETCH(QString, expectText);
        // Each row selects its start directly, so it doesn't depend on the measurement an earlier
        // row left shown.
        doc->Location_NewSelected(11u);
        const uint64_t startCounter = countersAt(startTime).value(startIndex);
        QCOMPARE(doc->Measurement_Select(time_t(startTime), startCounter), QString());
        QCOMPARE(shownTime(), startTime);
        QCOMPARE(shownCounter(), startCounter);

        // The spy is made after the start selection, so it records only signals from the step.
        QSignalSpy selected(doc->ModelLocationTime_Get(), &CModelLocationTime::SelectItem);
        // The step starts from the row of the shown measurement passed in.
        const QString text = doc->Measurement_NextOrLast(doc->ViewMeasurement_Get(), time_t(offset), next);
        QCOMPARE(text, expectText);
        QCOMPARE(shownTime(), expectTime);
        QCOMPARE(shownCounter(), countersAt(expectTime).value(expectIndex));
        QCOMPARE(doc->ViewMeasurement_Get().stMeasurementSql.LocationNr, 11u);
        // The tree is told to (re)select the shown measurement in either case.
        QVERIFY(!selected.isEmpty());
        // The last SelectItem's index must carry the expected time and the shown counter, whether
        // or not the step failed.
        QCOMPARE(itemTime(selected.last().at(0).toModelIndex()), expectTime);
        QCOMPARE(itemCounter(selected.last().at(0).toModelIndex()), shownCounter());
    }

    void selectEnds_data()
    {
        QTest::addColumn<uint>("location");
        QTest::addColumn<qint64>("time");
        QTest::addColumn<qulonglong>("counter");
        QTest::addColumn<qint64>("expectTime");
        QTest::addColumn<int>("expectIndex");
        QTest::addColumn<int>("hint");
        // INT64_MIN with First is expected to reach location 11's earliest measurement. The hint
        // column is compared with SelectItem's second argument.
        QTest::newRow("first, first counter") << 11u << qint64(INT64_MIN) << qulonglong(First) << T0 << 0 << 1;
        QTest::newRow("last, last counter") << 11u << qint64(INT64_MAX) << qulonglong(Last) << T0 + 7205 << 0 << 2;
        QTest::newRow("second of two, last") << 11u << T0 + 1 << qulonglong(Last) << T0 + 1 << 1 << 3;
        QTest::newRow("second of two, first") << 11u << T0 + 1 << qulonglong(First) << T0 + 1 << 0 << 3;
        // Location 22's last measurement is T0+3601, not location 11's T0+7205.
        QTest::newRow("other location, last") << 22u << qint64(INT64_MAX) << qulonglong(Last) << T0 + 3601 << 0 << 2;
    }
    void selectEnds()
    {
        QFETCH(uint, location);
        QFETCH(qint64, time);
        QFETCH(qulonglong, counter);
        QFETCH(qint64, expectTime);
        QFETCH(int, expectIndex);
        QFETCH(int, hint);
        doc->Location_NewSelected(location);
        // All spies exist before the call, so the counts of exactly one select and one collapse
        // belong to this Measurement_Select.
        QSignalSpy selected(doc->ModelLocationTime_Get(), &CModelLocationTime::SelectItem);
        QSignalSpy collapsed(doc->ModelLocationTime_Get(), &CModelLocationTime::collapseAll);
        QSignalSpy marker(doc, &COndaroViewerDoc::ViewTool_Xy_ShowMarker);
        QCOMPARE(doc->Measurement_Select(time_t(time), counter), QString());
        QCOMPARE(shownTime(), expectTime);
        QCOMPARE(shownCounter(), countersAt(expectTime).value(expectIndex));
        QCOMPARE(doc->ViewMeasurement_Get().stMeasurementSql.LocationNr, location);
        QCOMPARE(selected.size(), 1);
        QCOMPARE(collapsed.size(), 1);
        QCOMPARE(itemTime(selected.at(0).at(0).toModelIndex()), expectTime);
        QCOMPARE(itemCounter(selected.at(0).at(0).toModelIndex()), shownCounter());
        QCOMPARE(selected.at(0).at(1).toInt(), hint);
        QVERIFY(!marker.isEmpty());
        // The expected 5 is the value passed to Records::assignRecord and Records::spectrum in
        // location().
        QCOMPARE(marker.last().at(0).toUInt(), 5u);
    }

    // Documents open at once each read their own database on a connection of their own; one
    // that closes takes none of the others' along, and they say nothing about shared ones.
    void documentsOpenAtOnce()
    {
        // Static because the handler lambda captures nothing, which lets it convert to a
        // QtMessageHandler function pointer.
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            // Collects only non-debug messages mentioning "connection". All other messages are
            // dropped until the previous handler is restored.
            if (type != QtDebugMsg && text.contains("connection"))
                warnings << text;
        });
        {
            COndaroViewerDoc other;
            other.SetPrompt(&prompt);
            QCOMPARE(other.Sql_CreateLocal(TestEnv::root() + "/other.mfdb"), QString());
            QVERIFY(DocSupport::storeRecords(other, location(44, {T0 + 50, T0 + 51, T0 + 52}, 4)));
            // Each document must have a driver connection with a name of its own.
            QVERIFY(other.Driver_Get()->connectionName() != doc->Driver_Get()->connectionName());
            {
                // Destroyed at the end of its block, before the other two documents are used
                // again.
                COndaroViewerDoc third;
                third.SetPrompt(&prompt);
                QCOMPARE(third.Sql_CreateLocal(TestEnv::root() + "/third.mfdb"), QString());
                QVERIFY(DocSupport::storeRecords(third, location(55, {T0 + 9}, 5)));
            } // closed and removed while the other two stay open

            other.Location_NewSelected(44u);
            // Location 44 stores T0+50, T0+51 and T0+52, so INT64_MIN with First shows T0+50.
            QCOMPARE(other.Measurement_Select(time_t(INT64_MIN), First), QString());
            QCOMPARE(other.ViewMeasurement_Get().stRecord.Measurement.MeasureTime, T0 + 50);
            QCOMPARE(other.Measurement_NextOrLast(other.ViewMeasurement_Get(), 0, true), QString());
            QCOMPARE(other.ViewMeasurement_Get().stRecord.Measurement.MeasureTime, T0 + 51);
            // The main document keeps working while the other is open.
            doc->Location_NewSelected(11u);
            QCOMPARE(doc->Measurement_Select(time_t(INT64_MAX), Last), QString());
            QCOMPARE(shownTime(), T0 + 7205);
            QCOMPARE(doc->ViewMeasurement_Get().stMeasurementSql.LocationNr, 11u);

            // A tool on the document that imported, after the third one closed.
            const StructMeasureSpectrum &shown = other.ViewMeasurement_Get().stRecord.Measurement.Spectrum;
            StructMeasurementToolRange request;
            // Zeroed first, so every field the request doesn't set is 0.
            std::memset(&request, 0, sizeof request);
            request.stStartSql = other.ViewMeasurement_Get().stMeasurementSql;
            request.ullFreqStart = shown.TraceStart;
            request.ullFreqStop = shown.TraceStop;
            request.tTimeStart = T0;
            // The range T0 to T0+3600 covers all three of location 44's measurements, hence the "3
            // measurements" text.
            request.tTimeEnd = T0 + 3600;
            QVERIFY(other.Measurement_Tool_Range(&request, false, false));
            // On failure, prints the tool's text.
            QVERIFY2(other.ToolResult_Get()->clstrInfo.contains("3 measurements"), qPrintable(other.ToolResult_Get()->clstrInfo));
        }
        // After the other document closed at its block's end, the main one still steps back from
        // T0+7205 to T0+3600.
        QCOMPARE(doc->Measurement_NextOrLast(doc->ViewMeasurement_Get(), 0, false), QString());
        QCOMPARE(shownTime(), T0 + 3600);
        qInstallMessageHandler(previous);
        // Checked only after the previous handler is back, so a failure message isn't swallowed.
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

    // Selecting the shown measurement again reloads only when forced.
    void reloadOnlyWhenForced()
    {
        doc->Location_NewSelected(11u);
        QCOMPARE(doc->Measurement_Select(time_t(T0), First), QString());
        // A copy of the shown row, so the calls below pass the same measurement that is already
        // shown.
        const StructSqlMeasureItemNoBlob row = doc->ViewMeasurement_Get().stMeasurementSql;
        QSignalSpy update(doc, &COndaroViewerDoc::ViewMeasurement_Update);
        // Same row, not forced: no update is emitted.
        doc->LocationTime_ViewMeasurement(&row);
        QCOMPARE(update.size(), 0);
        // Forced: one update, and T0 stays shown.
        doc->LocationTime_ViewMeasurement(&row, true);
        QCOMPARE(update.size(), 1);
        QCOMPARE(shownTime(), T0);
        // A null row emits an update and leaves a shown record of kind 0.
        doc->LocationTime_ViewMeasurement(nullptr);
        QCOMPARE(update.size(), 2);
        QCOMPARE(doc->ViewMeasurement_Get().stRecord.RecordKind, uint8_t(0));
    }

    void failures()
    {
        // An empty location: nothing to select or step to; the shown measurement stays.
        doc->Location_NewSelected(11u);
        // Shows a measurement of location 11 before switching to the empty location.
        QCOMPARE(doc->Measurement_Select(time_t(T0 + 3600), First), QString());
        doc->Location_NewSelected(33u);
        // Any non-empty text is accepted here.
        QVERIFY(!doc->Measurement_Select(time_t(INT64_MAX), Last).isEmpty());
        QCOMPARE(doc->Measurement_Select(time_t(T0), First), QStringLiteral("Can not get measurement..."));
        // A row built by hand, because Measurement_NextOrLast takes a row rather than the shown
        // measurement. This lets a step start from a location with nothing stored.
        StructSqlMeasureItemNoBlob empty;
        std::memset(&empty, 0, sizeof empty);
        empty.LocationNr = 33;
        empty.RecordCfgType = 1;
        empty.AssignRecordNr = 5;
        empty.SdrNr = 3;
        const QString text = doc->Measurement_NextOrLast(empty, time_t(INT64_MAX), true);
        QVERIFY2(!text.isEmpty(), qPrintable(text));
        // Either a message prefixed with the location number and ": " or the no-more text is
        // accepted.
        QVERIFY2(text.startsWith("33: ") || text == "No more spectrum (avg) results.", qPrintable(text));
        // No location at all.
        doc->Location_NewSelected(0u);
        // Location 0 gives its own text before any database lookup is compared.
        QCOMPARE(doc->Measurement_Select(time_t(T0), First), QStringLiteral("No location selected..."));
    }

    // Data that is missing, short, damaged or of another kind gives the loader's texts.
    void checkData_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("message");
        // Empty data and 8 bytes give the same message.
        QTest::newRow("none") << QByteArray() << "No measurement data present...";
        QTest::newRow("8 bytes") << QByteArray(8, '\x01') << "No measurement data present...";
        // Forty bytes of one repeated value fail as corrupt rather than absent.
        QTest::newRow("damaged") << QByteArray(40, '\x5a') << "Measurement data corrupt!";
        const Rec cfg = Records::recordCfg(2);
        // A record configuration encodes correctly but is not a measurement, so it is unsupported.
        QTest::newRow("record configuration") << encodeRecord(*cfg) << "Measurement data unsupported!";
        const Rec m = Records::spectrum(T0, 2, 3, 5);
        QTest::newRow("measurement") << encodeRecord(*m) << QString();
    }
    void checkData()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, message);
        // Value-initialised; only the time and the data are set.
        StructSqlMeasureItem row{};
        row.MeasureTime = T0;
        row.MeasureData = data;
        StructViewMeasurementData target;
        // Returns true exactly when no message is expected. The time is copied into target even on
        // failure, while RecordKind becomes a measurement only on success.
        QCOMPARE(doc->Measurement_CheckData(&row, &target), message.isEmpty());
        QCOMPARE(target.clstrMessage, message);
        QCOMPARE(target.stMeasurementSql.MeasureTime, T0);
        QCOMPARE(target.stRecord.RecordKind, uint8_t(message.isEmpty() ? MonitorRecord_Measurement : 0));
    }

private:
    // Defined below, after codec.h is included.
    static QByteArray encodeRecord(const StructMonitorRecord &r);
};

#include "codec.h"
QByteArray TestNavigation::encodeRecord(const StructMonitorRecord &r)
{
    // 1 << 17 gives a 131072-byte buffer. The QByteArray keeps only the first n bytes the encoder
    // reports.
    std::vector<uint8_t> buffer(1 << 17);
    const uint32_t n = Codec_Encode_Record(r, buffer.data(), uint32_t(buffer.size()));
    return QByteArray(reinterpret_cast<const char *>(buffer.data()), int(n));
}

// QTEST_MAIN supplies main, running the private slots in declaration order.
QTEST_MAIN(TestNavigation)
#include "tst_navigation.moc"
