// The event search over the user's own event definitions on a real result database: two
// definitions made in the viewer (both with assignment number 0) are evaluated each on its own
// and found at their own positions; a search whose database is closed while it shows its
// progress ends with its failure instead of using the closed database.
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <climits>
#include <cstring>

#include "docsupport.h"
#include "helper_sqldb.h"
#include "ondaroeventcheck.h"
#include "ondaroviewerdoc.h"
#include "prompt.h"
#include "testenv.h"

namespace {
const qint64 T0 = 1767261600; // 2026-01-01 10:00:00 UTC
const uint64_t First = ~0ull - 1;
const uint32_t Location = 11;

// Hot measurements are out of the temperature limits, loud ones above the power limit.
const QList<qint64> Hot = {T0 + 1, T0 + 5, T0 + 6};
const QList<qint64> Loud = {T0 + 3, T0 + 6};

Rec measurement(qint64 t)
{
    Rec r = Records::spectrum(t, 2, 3, 5, 100);
    StructMeasurement &m = r->Measurement;
    m.MeasureTemp = Hot.contains(t) ? 80 : -7;
    for (uint32_t i = 0; i < m.Spectrum.BinCount; ++i)
        m.Spectrum.Bins[i] = Loud.contains(t) ? -30 : -100;
    return r;
}

// A definition as the event dialog makes it: no event configuration or assignment number.
StructEventList userEvent(uint8_t type, const char *name)
{
    StructEventList e;
    std::memset(&e, 0, sizeof e);
    e.State = 1;
    e.EventCfg.Version = 1;
    e.EventCfg.EventCfgType = type;
    std::strncpy(e.EventCfg.EventCfgName, name, sizeof e.EventCfg.EventCfgName - 1);
    e.AssignEvent.Version = 1;
    e.AssignEvent.LocationNr = Location;
    e.AssignEvent.SdrNr = 3;
    e.AssignEvent.AssignRecordNr = 5;
    e.BindFlags = EventBind_Sdr | EventBind_Job;
    e.AssignRecord.AssignRecordNr = 5;
    e.AssignRecord.LocationNr = Location;
    e.AssignRecord.SdrNr = 3;
    e.AssignRecord.RecordCfgNr = 2;
    if (type == EventType_Temperature) {
        e.EventCfg.Temperature.LowerLimit = -20;
        e.EventCfg.Temperature.UpperLimit = 50;
        e.EventCfg.Temperature.MinDuration = 10000;
    } else {
        e.EventCfg.Level.StartFreq = 99900000;
        e.EventCfg.Level.StopFreq = 100100000;
        e.EventCfg.Level.LowerLimit = -127;
        e.EventCfg.Level.UpperLimit = -50;
        e.EventCfg.Level.MinDuration = 60000;
    }
    return e;
}
}

class TestEventSearch : public QObject
{
    Q_OBJECT
    OndaroScriptedPrompt prompt;
    COndaroViewerDoc *doc = nullptr;
    QString path;

    int64_t shownTime() const { return doc->ViewMeasurement_Get().stRecord.Measurement.MeasureTime; }

private slots:
    void initTestCase()
    {
        path = TestEnv::root() + "/events.mfdb";
        doc = new COndaroViewerDoc;
        doc->SetPrompt(&prompt);
        QCOMPARE(doc->Sql_CreateLocal(path), QString());
        Recs r = recs(Records::header(Location, "Loc", 7, 1, T0 - 10), Records::sdr(3), Records::recordCfg(2),
                      Records::assignRecord(5, Location, 2, 3, T0 - 10));
        for (qint64 t = T0; t <= T0 + 6; ++t)
            r.push_back(measurement(t));
        QVERIFY(DocSupport::storeRecords(*doc, r));
        // The user's two events, stored as the event dialog leaves them and loaded back.
        doc->Location_NewSelected(Location);
        doc->LocalEvents_Get()->clear();
        doc->LocalEvents_Get()->append(userEvent(EventType_Temperature, "Hot"));
        doc->LocalEvents_Get()->append(userEvent(EventType_Power, "Loud"));
        QVERIFY(doc->LocalEvents_Save(Location, doc->Settings_Get()));
    }
    void init()
    {
        if (!doc->Driver_Get())
            QCOMPARE(doc->Sql_Connect(path), QString());
        doc->Location_NewSelected(0u);
        doc->Location_NewSelected(Location);
        QCOMPARE(doc->LocalEvents_Get()->size(), 2);
        QCOMPARE(doc->EventGroups_Get().size(), 1);
        QCOMPARE(doc->EventGroups_Get().first().EventList.size(), 2);
    }
    void cleanupTestCase() { delete doc; }

    // A measurement that triggers both shows both, each with its own position.
    void bothInTheEventList()
    {
        QCOMPARE(doc->Measurement_Select(time_t(T0 + 6), First), QString());
        QCOMPARE(shownTime(), T0 + 6);
        const QList<StructEventResult> &results = doc->ViewMeasurement_Get().clEventResults;
        QCOMPARE(results.size(), 2);
        QList<int> positions;
        for (const StructEventResult &r : results)
            positions << StoredEventPosition(r, doc->EventGroups_Get().first().EventList);
        std::sort(positions.begin(), positions.end());
        QCOMPARE(positions, QList<int>({1, 2}));
        QCOMPARE(doc->Measurement_Select(time_t(T0 + 3), First), QString());
        QCOMPARE(doc->ViewMeasurement_Get().clEventResults.size(), 1);
        QCOMPARE(StoredEventPosition(doc->ViewMeasurement_Get().clEventResults.first(),
                                     doc->EventGroups_Get().first().EventList),
                 2);
    }

    void searchEachAtItsPosition_data()
    {
        QTest::addColumn<uint>("position");
        QTest::addColumn<QList<qint64>>("hits");
        QTest::newRow("any event") << 0u << QList<qint64>({T0 + 1, T0 + 3, T0 + 5, T0 + 6});
        QTest::newRow("the first: temperature") << 1u << Hot;
        QTest::newRow("the second: power") << 2u << Loud;
    }
    void searchEachAtItsPosition()
    {
        QFETCH(uint, position);
        QFETCH(QList<qint64>, hits);
        QCOMPARE(doc->Measurement_Select(time_t(T0), First), QString());
        QList<qint64> found;
        QString text;
        for (int n = 0; n < 20; ++n) {
            text = doc->Measurement_Event_NextOrLast(doc->ViewMeasurement_Get().stMeasurementSql, 0, true, position);
            if (!text.isEmpty())
                break;
            found << shownTime();
            if (position != 0)
                QCOMPARE(doc->ViewMeasurement_Get().lUserDefinedData, int32_t(position));
        }
        QCOMPARE(text, QStringLiteral("No more events."));
        QCOMPARE(found, hits);
        // And backwards from the last measurement.
        QCOMPARE(doc->Measurement_Select(time_t(T0 + 6), First), QString());
        QCOMPARE(doc->Measurement_Event_NextOrLast(doc->ViewMeasurement_Get().stMeasurementSql, 0, false, position),
                 QString());
        QCOMPARE(shownTime(), hits.at(hits.size() - 2));
    }

    // File -> Close while the search shows its progress: the search ends with its failure.
    void closedDuringTheSearch()
    {
        QCOMPARE(doc->Measurement_Select(time_t(T0 + 2), First), QString());
        int closes = 0;
        const QMetaObject::Connection c =
            connect(doc, &COndaroViewerDoc::Measurement_Progress_SetValue, this, [&](int) {
                ++closes;
                doc->Sql_Close();
            });
        // Backwards from T0 + 2 no power hit comes before the first page ends.
        const QString text =
            doc->Measurement_Event_NextOrLast(doc->ViewMeasurement_Get().stMeasurementSql, 0, false, 2);
        disconnect(c);
        QCOMPARE(closes, 1);
        QCOMPARE(text, QStringLiteral("No SQL-DB open!"));
        QVERIFY(!doc->Driver_Get());
        QCOMPARE(doc->ViewMeasurement_Get().stRecord.RecordKind, uint8_t(0));
    }
};

QTEST_MAIN(TestEventSearch)
#include "tst_eventsearch.moc"
