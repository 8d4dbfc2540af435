// Storing monitor records: every kind read back, the bookkeeping of files, locations, hours and
// running numbers, and the texts of the failures.
#include <QSqlQuery>
#include <QTest>

#include "helper_sqldb.h"
#include "sqlcreate.h"
#include "sqlget.h"

namespace {
// Every CSQLadd error text starts with this prefix. The expectations below add a space and the
// specific text.
const QString kClass = QStringLiteral("Can not add data to SQL-DB:");
const int64_t T0 = 1700000000; // 2023-11-14 22:13:20 UTC

// Header and the configuration that measurements of location loc need (cfg 1, SDR 9, job 3).
void storeFileStart(Importer &imp, uint32_t loc, uint64_t fileId, int64_t time)
{
    // The adder's last error is shown as the failure message, so a refused header explains itself.
    QVERIFY2(imp.header(*Records::header(loc, "Berg", 2, fileId, time)), qPrintable(imp.adder.clstrLastError));
    QVERIFY(imp.add(*Records::recordCfg(1)));
    QVERIFY(imp.add(*Records::sdr(9)));
    // Job 3 links location loc, record cfg 1 and SDR 9, the same numbers that spectrum(..., 1, 9,
    // 3) and carrier(..., 1, 9, 3) refer to.
    QVERIFY(imp.add(*Records::assignRecord(3, loc, 1, 9, time)));
}
}

class TstSqlAdd : public QObject
{
    Q_OBJECT

private slots:
    void everyKindIsStoredAndReadBack()
    {
        TestDb db(QStringLiteral("kinds"));
        Importer imp(db.driver);
        Rec h = Records::header(7, "Berg", 2, 0x123456789ABCULL, T0, "PC-2");
        QVERIFY(imp.header(*h, "/data/rec_1.mf"));
        // The first file in an empty File_Table gets number 1.
        QCOMPARE(imp.state->FileNr, 1u);
        Rec rc = Records::recordCfg(1), ec = Records::eventCfg(5), sdr = Records::sdr(9, "RtlSdr", "0001", "");
        Rec ar = Records::assignRecord(3, 7, 1, 9, T0 - 10), ae = Records::assignEvent(4, 7, 5, 9, 3, T0 - 5);
        Rec sp = Records::spectrum(T0 + 5, 1, 9, 3, 4096), ca = Records::carrier(T0 + 6, 1, 9, 3);
        // The debug event's magic has all bits set. SQLite's signed INTEGER stores that as -1,
        // which is checked at the end of this test.
        Rec ev = Records::event(false, T0 + 1, T0 + 30), dbg = Records::event(true, T0 + 2, T0 + 90, 0xFFFFFFFFFFFFFFFFULL);
        for (const Rec *r : {&rc, &ec, &sdr, &ar, &ae, &sp, &ca, &ev, &dbg})
            QVERIFY2(imp.add(**r), qPrintable(imp.adder.clstrLastError));
        // LoadFlags stays 0 when every record was accepted. A refused record sets 3 (see
        // failures).
        QCOMPARE(imp.state->LoadFlags, 0ULL);
        QCOMPARE(imp.state->LastTime, T0 + 30); // the event's end, not the debug event's
        // Writes the run's first and last time into the location and file rows. That is why both
        // rows below end at T0 + 30.
        QVERIFY(imp.adder.ChangeValue_FileEnd(imp.state));

        // Header: location, device and file rows field by field.
        QCOMPARE(db.cli("SELECT * FROM Location_Table"), QString("7|Berg|%1|%2").arg(T0).arg(T0 + 30));
        QCOMPARE(db.cli("SELECT * FROM Device_Table"), QStringLiteral("2|PC-2"));
        // The file row holds its number, the header's FileId in decimal, the path, device 2 and
        // location 7 from the header, load flags 0, and the run's first and last time.
        QCOMPARE(db.cli("SELECT * FROM File_Table"),
                 QString("1|%1|/data/rec_1.mf|2|7|0|%2|%3").arg(0x123456789ABCULL).arg(T0).arg(T0 + 30));

        CSQLget get(db.driver);
        StructSqlRecordCfgItem rci;
        QVERIFY(get.GetData_RecordCfg(1, &rci));
        QCOMPARE(rci.RecordCfgType, int(RecordType_Spectrum));
        QCOMPARE(rci.RecordCfgName, QStringLiteral("Band"));
        // Configuration is kept as the encoded record block, so it is compared byte for byte with
        // Records::encoded.
        QCOMPARE(rci.RecordCfgSettings, Records::encoded(*rc));
        StructSqlEventCfgItem eci;
        QVERIFY(get.GetData_EventCfg(5, &eci));
        QCOMPARE(eci.EventCfgType, int(EventType_Power));
        QCOMPARE(eci.EventCfgettings, Records::encoded(*ec));
        StructSqlSdrItem si;
        QVERIFY(get.GetData_Sdr(9, &si)); // an empty SdrInfo is fine
        QCOMPARE(si.SdrHw + si.SdrSer + "|" + si.SdrInfo, QStringLiteral("RtlSdr0001|"));
        QCOMPARE(si.SdrData, Records::encoded(*sdr));
        StructSqlAssignRecordItem ari;
        QVERIFY(get.GetData_AssignRecord(3, &ari));
        QCOMPARE(ari.AddTime, T0 - 10);
        // Receiver 2 and stream 3 are packed into one comparison: 2*100 + 3*10 = 230.
        QCOMPARE(int(ari.SdrReceiver) * 100 + int(ari.SdrStream) * 10, 230);
        QCOMPARE(int(ari.SdrGain), -5);
        QCOMPARE(ari.AssignRecordData, Records::encoded(*ar));
        QList<StructSqlAssignEventItem> aes;
        QVERIFY(get.GetList_AssignEvent(&aes, 7));
        QCOMPARE(aes.size(), 1);
        QCOMPARE(aes[0].AssignEventData, Records::encoded(*ae));
        QList<StructSqlMeasureItem> at;
        // Looks up measurements of location 7 at exactly T0 + 5; only the spectrum lies there.
        QVERIFY(get.GetList_MeasureAtTime(&at, T0 + 5, 7));
        QCOMPARE(at.size(), 1);
        QCOMPARE(at[0].MeasureData, Records::encoded(*sp));
        QCOMPARE(at[0].MeasureTemp, -7);
        QCOMPARE(at[0].MeasureFreq2, 101000000ULL);
        QVERIFY(get.GetList_MeasureAtTime(&at, T0 + 6, 7));
        QCOMPARE(at.size(), 1);
        QCOMPARE(at[0].RecordCfgType, uint32_t(MeasureType_Carrier));
        QCOMPARE(at[0].MeasureData, Records::encoded(*ca));
        // The carrier is the run's second measurement, after the spectrum took counter 1.
        QCOMPARE(at[0].MeasureCounter, 2ULL);

        // Events: no query reads them.
        QCOMPARE(db.cli("SELECT LocationNr, EventType, EventPriority, EventMagic, EventStart, EventEnd, EventRepeat, "
                        "AssignEventNr, EventCfgNr, FileNr, DeviceNr, hex(EventData) FROM GeneralEvent_Table"),
                 QString("7|%1|2|77|%2|%3|3|4|5|1|2|%4")
                     .arg(int(EventType_Power)).arg(T0 + 1).arg(T0 + 30).arg(QString(Records::encoded(*ev).toHex().toUpper())));
        QCOMPARE(db.cli("SELECT EventMagic, hex(EventData) FROM GeneralEventDebug_Table"),
                 QString("-1|%1").arg(QString(Records::encoded(*dbg).toHex().toUpper())));
    }

    // Kinds 0 and 10 are outside the known kinds, so they get the type text. Every known kind at
    // version 2 gets its own version text.
    void failures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("kind 0") << 0 << "%1 Unsupported data type!";
        QTest::newRow("kind 10") << 10 << "%1 Unsupported data type!";
        QTest::newRow("header") << int(MonitorRecord_Header) << "%1 Unsupported version of header-data!";
        QTest::newRow("record cfg") << int(MonitorRecord_RecordCfg) << "%1 Unsupported version of record-cfg!";
        QTest::newRow("event cfg") << int(MonitorRecord_EventCfg) << "%1 Unsupported version of event-cfg!";
        QTest::newRow("sdr") << int(MonitorRecord_SdrInfo) << "%1 Unsupported version of sdr-info!";
        QTest::newRow("assign record") << int(MonitorRecord_AssignRecord) << "%1 Unsupported version of assign record!";
        QTest::newRow("assign event") << int(MonitorRecord_AssignEvent) << "%1 Unsupported version of assign event!";
        QTest::newRow("measurement") << int(MonitorRecord_Measurement) << "%1 Unsupported version of measurement data!";
        QTest::newRow("event") << int(MonitorRecord_Event) << "%1 Unsupported version of event data!";
        QTest::newRow("debug event") << int(MonitorRecord_EventDebug) << "%1 Unsupported version of event data!";
    }

    void failures()
    {
        // A record of version 2 (or of no kind): refused with its text and the load flags set.
        QFETCH(int, kind);
        QFETCH(QString, text);
        TestDb db(QStringLiteral("versions"));
        Importer imp(db.driver);
        Rec r = Records::event(false, 1, 2);
        // Only the kind byte changes. The body stays an event's, whose version field is also the
        // one each other kind reads.
        r->RecordKind = uint8_t(kind);
        r->Event.Version = 2; // every record starts with its version
        QVERIFY(!imp.add(*r));
        QCOMPARE(imp.adder.clstrLastError, text.arg(kClass));
        // A refused record sets the load flags to 3.
        QCOMPARE(imp.state->LoadFlags, 3ULL);
        // Both counts are added in one sqlite3 call; 0 means no file row and no event row were
        // written.
        QCOMPARE(db.cli("SELECT (SELECT count(*) FROM File_Table) + (SELECT count(*) FROM GeneralEvent_Table)"),
                 QStringLiteral("0"));
    }

    // A spectrum must pass its checks in this order: record cfg, SDR, file, location, device. The
    // test satisfies each check in turn to reach the next one, setting the state fields by hand
    // instead of storing a header.
    void measurementChecks()
    {
        TestDb db(QStringLiteral("checks"));
        Importer imp(db.driver);
        QVERIFY(!imp.add(*Records::spectrum(T0, 1, 9, 3)));
        QCOMPARE(imp.adder.clstrLastError, kClass + " Record-Cfg 1 is unknown!");
        QVERIFY(imp.add(*Records::recordCfg(1)));
        QVERIFY(!imp.add(*Records::spectrum(T0, 1, 9, 3)));
        QCOMPARE(imp.adder.clstrLastError, kClass + " SDR 9 is unknown!");
        QVERIFY(imp.add(*Records::sdr(9)));
        QVERIFY(!imp.add(*Records::spectrum(T0, 1, 9, 3)));
        QCOMPARE(imp.adder.clstrLastError, kClass + " File-data is unknown!");
        // A file number set by hand, with no header stored, is enough to pass the file check.
        imp.state->FileNr = 1;
        QVERIFY(!imp.add(*Records::spectrum(T0, 1, 9, 3)));
        QCOMPARE(imp.adder.clstrLastError, kClass + " Location is unknown!");
        imp.state->Header.LocationNr = 4;
        QVERIFY(!imp.add(*Records::spectrum(T0, 1, 9, 3)));
        QCOMPARE(imp.adder.clstrLastError, kClass + " Device is unknown!");
        // A measurement type without a block.
        imp.state->Header.DeviceNr = 2;
        Rec bad = Records::spectrum(T0, 1, 9, 3);
        // 9 is not a measurement type the adder handles, so no row can be built.
        bad->Measurement.MeasureType = 9;
        QVERIFY(!imp.add(*bad));
        QCOMPARE(imp.adder.clstrLastError, kClass + " Can not add measurement data for SQL-DB!");
        // The refused measurement does not use up a counter.
        QCOMPARE(imp.state->MeasureCounter, 0ULL);
    }

    void sameFileTwice()
    {
        TestDb db(QStringLiteral("twice"));
        {
            Importer imp(db.driver);
            storeFileStart(imp, 7, 555, T0);
            QVERIFY(imp.adder.ChangeValue_FileEnd(imp.state)); // stored whole
        }
        Importer again(db.driver); // a new adder asks the database
        // The same FileId 555 at the same location is found in the database and refused before
        // anything is written.
        QVERIFY(!again.header(*Records::header(7, "Berg", 2, 555, T0)));
        QCOMPARE(again.adder.clstrLastError, kClass + " File already stored!");
        QCOMPARE(db.cli("SELECT count(*) FROM File_Table"), QStringLiteral("1"));
        // The refused file's events are refused too: no row without a file (it would carry
        // FileNr, LocationNr and DeviceNr 0).
        for (bool debug : {false, true}) {
            QVERIFY(!again.add(*Records::event(debug, T0 + 1, T0 + 30)));
            QCOMPARE(again.adder.clstrLastError, kClass + " File-data is unknown!");
        }
        QCOMPARE(db.cli("SELECT (SELECT count(*) FROM GeneralEvent_Table) + (SELECT count(*) FROM "
                        "GeneralEventDebug_Table)"),
                 QStringLiteral("0"));
        // The header set LastTime to T0 and the refused events did not move it.
        QCOMPARE(again.state->LastTime, T0);
        // Stored configuration is never replaced, even with other content.
        QVERIFY(again.add(*Records::recordCfg(1, "Other")));
        // The second cfg 1, named "Other", is accepted but leaves the stored name "Band".
        QCOMPARE(db.cli("SELECT RecordCfgName FROM RecordCfg_Table"), QStringLiteral("Band"));
    }

    void countersPartsAndHours()
    {
        TestDb db(QStringLiteral("counters"));
        Importer imp(db.driver);
        // 10:00:00 UTC on a fixed day, so the hour boundaries fall at round offsets.
        const int64_t h10 = utcSecs(2024, 3, 1, 10);
        storeFileStart(imp, 7, 1, h10);
        QVERIFY(imp.add(*Records::spectrum(h10 + 5, 1, 9, 3)));
        QVERIFY(imp.add(*Records::spectrum(h10 + 6, 1, 9, 3)));       // same hour
        QVERIFY(imp.add(*Records::spectrum(h10 + 3599, 1, 9, 3)));    // 10:59:59
        for (uint16_t p = 0; p < 3; ++p)                                // 11:00:00 in three parts
            QVERIFY(imp.add(*Records::spectrum(h10 + 3600, 1, 9, 3, 100, 3, p)));
        QVERIFY(imp.add(*Records::carrier(h10 + 3601, 1, 9, 3)));
        QVERIFY(imp.adder.ChangeValue_FileEnd(imp.state));
        // The counters run from 1 to 7 in the order added. A one-part record has part 0; the parts
        // 0, 1, 2 of the 11:00 spectrum are stored as 1, 2, 3; the carrier has part 0.
        QCOMPARE(db.cli("SELECT group_concat(MeasureCounter || ':' || MeasurePart, ' ') FROM Measurement_7_Table"),
                 QStringLiteral("1:0 2:0 3:0 4:1 5:2 6:3 7:0"));
        // Seven measurements fall into two hours, so there are two hour rows.
        QCOMPARE(db.cli("SELECT group_concat(MeasureHour) FROM Measurement_7_Hour_Table"),
                 QString("%1,%2").arg(h10).arg(h10 + 3600));

        // Next file of the same location in a new run: the numbers go on after the table's maximum.
        imp.resetState();
        // After the reset the adder reads the stored state back: the highest counter is 7 and
        // there are two cached hours. The new file gets number 2.
        QVERIFY(imp.header(*Records::header(7, "Berg", 2, 2, h10 + 7200)));
        QCOMPARE(imp.state->FileNr, 2u);
        QCOMPARE(imp.state->MeasureCounter, 7ULL);
        QCOMPARE(imp.state->HourCache->size(), 2);
        QVERIFY(imp.add(*Records::spectrum(h10 + 3700, 1, 9, 3))); // an hour already stored
        // A second location in the same run: its first hour is that of the last one's hour.
        QVERIFY(imp.header(*Records::header(8, "Tal", 2, 3, h10 + 3600)));
        QVERIFY(imp.add(*Records::spectrum(h10 + 3650, 1, 9, 3)));
        QCOMPARE(db.cli("SELECT group_concat(MeasureCounter) FROM Measurement_7_Table WHERE FileNr=2"),
                 QStringLiteral("8"));
        // The counter goes on from 8 to 9 across locations within one run; file 3 is the third
        // header stored.
        QCOMPARE(db.cli("SELECT MeasureCounter || ':' || FileNr FROM Measurement_8_Table"), QStringLiteral("9:3"));
        QCOMPARE(db.cli("SELECT count(*) FROM Measurement_7_Hour_Table"), QStringLiteral("2"));
        QCOMPARE(db.cli("SELECT group_concat(MeasureHour) FROM Measurement_8_Hour_Table"),
                 QString::number(h10 + 3600));
    }

    void hoursAreReadInPages()
    {
        TestDb db(QStringLiteral("pages"));
        {
            Importer imp(db.driver);
            storeFileStart(imp, 7, 1, T0);
        }
        // The recursive CTE yields i = 1 to 2500, which become the hours 3600 to 9000000 written
        // directly, without the adder.
        QVERIFY(db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) "
                        "INSERT INTO Measurement_7_Hour_Table SELECT i * 3600 FROM n"));
        Importer imp(db.driver);
        QVERIFY(imp.header(*Records::header(7, "Berg", 2, 2, T0)));
        // The new run's header loads all 2500 stored hours into the cache, the last being 2500 *
        // 3600.
        QCOMPARE(imp.state->HourCache->size(), 2500);
        QCOMPARE(imp.state->HourCache->last(), 2500LL * 3600);
        // An hour from the cache adds no row; a new one does.
        QVERIFY(imp.add(*Records::spectrum(1200 * 3600 + 5, 1, 9, 3)));
        QVERIFY(imp.add(*Records::spectrum(2600 * 3600, 1, 9, 3)));
        QCOMPARE(db.cli("SELECT count(*) FROM Measurement_7_Hour_Table"), QStringLiteral("2501"));
    }

    // 100,000 distinct hours, in an order that jumps back and forth, each added twice: one row
    // per hour, the cache knows each once (the look-up was a walk over the whole cache).
    void manyHours()
    {
        TestDb db(QStringLiteral("manyhours"));
        Importer imp(db.driver);
        storeFileStart(imp, 7, 1, T0);
        // One transaction around the 200000 calls; each call writes through the same connection as
        // db.exec.
        QVERIFY(db.exec("BEGIN"));
        const int n = 100000;
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < n; ++i) {
                // For n = 100000: i = 0 gives 1, i = 1 gives n, i = 2 gives 3, i = 3 gives n - 2.
                const int64_t hour = ((i % 2 ? n - i : i) + 1) * 3600LL; // 1, n, 3, n-2, ... (all of 1..n)
                // Adding 1799 seconds inside each hour checks that the stored hour is cut to its
                // full hour; the sum of MeasureHour % 3600 must then be 0.
                QVERIFY(imp.adder.AddRow_MeasureHour(imp.state, hour + 1799));
            }
        QVERIFY(db.exec("COMMIT"));
        QCOMPARE(imp.state->HourCache->size(), n);
        QCOMPARE(db.cli("SELECT count(*) || ' ' || count(DISTINCT MeasureHour) || ' ' || sum(MeasureHour % 3600) "
                        "FROM Measurement_7_Hour_Table"),
                 QString("%1 %1 0").arg(n));
        // Read back in a new run: every hour known, nothing added again.
        Importer again(db.driver);
        QVERIFY(again.header(*Records::header(7, "Berg", 2, 2, T0)));
        QCOMPARE(again.state->HourCache->size(), n);
        for (const int64_t hour : {1LL * 3600, 2LL * 3600, 50000LL * 3600, 100000LL * 3600})
            QVERIFY(again.state->HourCache->contains(hour));
        // 77777 * 3600 + 1 lies in a cached hour, so the call succeeds and the row count stays n.
        QVERIFY(again.adder.AddRow_MeasureHour(again.state, 77777LL * 3600 + 1));
        QCOMPARE(db.cli("SELECT count(*) FROM Measurement_7_Hour_Table"), QString::number(n));
    }

    void maxCounterUsesAnIndex()
    {
        TestDb db(QStringLiteral("plan"));
        Importer imp(db.driver);
        storeFileStart(imp, 7, 1, T0);
        const QString plan = db.cli("EXPLAIN QUERY PLAN SELECT MAX(MeasureCounter) FROM Measurement_7_Table");
        // The trailing newline makes the check match only a plain scan line, not a scan that names
        // an index.
        QVERIFY2(plan.contains("Measurement_7_Counter_Index") && !plan.contains("SCAN Measurement_7_Table\n"),
                 qPrintable(plan));
    }

    // A file's range and the ranges of a batch of files come from the index over the file number
    // and time: a step of Regenerate cache reads its files' entries, not the table.
    void fileRangesUseAnIndex()
    {
        TestDb db(QStringLiteral("fileplan"));
        Importer imp(db.driver);
        storeFileStart(imp, 7, 1, T0);
        // The table name comes from CSQLcreate, the same one the adder wrote into.
        const QString table = CSQLcreate::MeasurementTableName(7u);
        // Both SQL texts are built by the driver and only planned here, never run.
        for (const QString &text : {db.driver->Driver_Get_MinMax_Groups(table, "MeasureTime", "FileNr", 1, 500),
                                    db.driver->Driver_Get_Time_MinMax(table, "MeasureTime", "FileNr", 1)}) {
            const QString plan = db.cli("EXPLAIN QUERY PLAN " + text);
            QVERIFY2(plan.contains("Measurement_7_File_Index") && !plan.contains("SCAN Measurement_7_Table\n"),
                     qPrintable(text + "\n" + plan));
        }
    }

    void fileNumbersWrap_data()
    {
        QTest::addColumn<uint>("highest");
        QTest::addColumn<uint>("next");
        // Below the limit the next number is the highest + 1. At the limit or above it, numbering
        // starts again at 1.
        QTest::newRow("below") << 4026531838u << 4026531839u;
        QTest::newRow("limit") << 4026531839u << 1u;
        QTest::newRow("above") << 4294967295u << 1u;
    }

    void fileNumbersWrap()
    {
        QFETCH(uint, highest);
        QFETCH(uint, next);
        TestDb db(QStringLiteral("wrap"));
        // A file row written directly, holding the highest number under test.
        QVERIFY(db.exec(QString("INSERT INTO File_Table VALUES (%1, 1, 'old', 1, 1, 0, 0, 0)").arg(highest)));
        Importer imp(db.driver);
        QVERIFY2(imp.header(*Records::header(7, "Berg", 2, 9, T0)), qPrintable(imp.adder.clstrLastError));
        QCOMPARE(imp.state->FileNr, next);
    }

    void refusedLocationCanBeImportedLater()
    {
        TestDb db(QStringLiteral("refused"));
        // The trigger makes every insert into Location_Table fail with the text "refused", which
        // the adder passes on after "(AddRow)".
        QVERIFY(db.exec("CREATE TRIGGER refuse BEFORE INSERT ON Location_Table BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        {
            Importer imp(db.driver);
            QVERIFY(!imp.header(*Records::header(7, "Berg", 2, 1, T0)));
            QVERIFY2(imp.adder.clstrLastError.startsWith(kClass + " (AddRow) refused"), qPrintable(imp.adder.clstrLastError));
        }
        // After the refused header, no table whose name starts with Measurement_7 is left.
        QCOMPARE(db.cli("SELECT count(*) FROM sqlite_master WHERE name LIKE 'Measurement_7%'"), QStringLiteral("0"));
        QVERIFY(db.exec("DROP TRIGGER refuse"));
        Importer imp(db.driver);
        // With the trigger dropped, the same location imports normally.
        storeFileStart(imp, 7, 1, T0);
        QVERIFY(imp.add(*Records::spectrum(T0 + 1, 1, 9, 3)));
        QCOMPARE(db.cli("SELECT count(*) FROM Measurement_7_Table"), QStringLiteral("1"));
    }

    void hourTableFailureTakesBackTheMeasurementTable()
    {
        TestDb db(QStringLiteral("hourfail"));
        // A table under the hour table's name makes creating the hour table fail.
        QVERIFY(db.exec("CREATE TABLE Measurement_7_Hour_Table(x INTEGER)"));
        Importer imp(db.driver);
        QVERIFY(!imp.header(*Records::header(7, "Berg", 2, 1, T0)));
        // This error comes from table creation, so it has the "Can not create SQL-DB:" prefix
        // rather than kClass.
        QVERIFY2(imp.adder.clstrLastError.startsWith("Can not create SQL-DB: table Measurement_7_Hour_Table already exists"),
                 qPrintable(imp.adder.clstrLastError));
        // Only the table made by the test is left: the measurement table created before the
        // failure was removed, and no location row was stored.
        QCOMPARE(db.cli("SELECT group_concat(name) FROM sqlite_master WHERE name LIKE 'Measurement_7%'"),
                 QStringLiteral("Measurement_7_Hour_Table"));
        QCOMPARE(db.cli("SELECT count(*) FROM Location_Table"), QStringLiteral("0"));
    }

    // A measurement whose hour row cannot be stored fails (the time tree would not show it),
    // unless the hour is there already (stored by another program since the adder read the
    // hours). The measurement's own row stays stored either way.
    void hourRowOfAMeasurement_data()
    {
        QTest::addColumn<QString>("change"); // run on the database after the file's start
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("text"); // the start of clstrLastError afterwards
        // The start of T0's hour, which is T0 - 800. T0 + 5 falls in the same hour.
        const int64_t hour = T0 / 3600 * 3600;
        QTest::newRow("nothing changed") << QString() << true << QString();
        // With the hour table gone, the measurement's hour row cannot be written.
        QTest::newRow("hour table gone") << "DROP TABLE Measurement_7_Hour_Table" << false
                                         << kClass + " (AddRow) no such table: Measurement_7_Hour_Table";
        QTest::newRow("hour stored meanwhile") << QString("INSERT INTO Measurement_7_Hour_Table VALUES(%1)").arg(hour)
                                               << true << QString();
    }
    void hourRowOfAMeasurement()
    {
        QFETCH(QString, change);
        QFETCH(bool, stored);
        QFETCH(QString, text);
        // Each data row uses its own file, named after its tag.
        TestDb db(QStringLiteral("hourrow_") + QTest::currentDataTag());
        Importer imp(db.driver);
        storeFileStart(imp, 7, 1, T0);
        if (!change.isEmpty())
            QVERIFY(db.exec(change));
        QCOMPARE(imp.add(*Records::spectrum(T0 + 5, 1, 9, 3)), stored);
        QVERIFY2(text.isEmpty() ? imp.adder.clstrLastError.isEmpty() : imp.adder.clstrLastError.startsWith(text),
                 qPrintable(imp.adder.clstrLastError));
        // LoadFlags becomes 3 only when the measurement is refused.
        QCOMPARE(imp.state->LoadFlags, stored ? 0ull : 3ull);
        // The measurement row with counter 1 is stored in all three cases.
        QCOMPARE(db.cli("SELECT MeasureCounter || ' ' || MeasureTime FROM Measurement_7_Table"),
                 QString("1 %1").arg(T0 + 5));
        QCOMPARE(imp.state->MeasureCounter, 1ull);
        // A second measurement of the same hour is not asked again.
        QVERIFY(imp.add(*Records::spectrum(T0 + 6, 1, 9, 3)));
    }

    // A measurement before the header's time lowers the run's first time; the location keeps
    // a range that covers it.
    void firstTimeCoversMeasurements()
    {
        TestDb db(QStringLiteral("firsttime"));
        Importer imp(db.driver);
        storeFileStart(imp, 7, 1, T0);
        // A spectrum 400 days before the header lowers FirstTime below T0.
        QVERIFY(imp.add(*Records::spectrum(T0 - 400 * 86400, 1, 9, 3)));
        QVERIFY(imp.add(*Records::spectrum(T0 + 9, 1, 9, 3)));
        QCOMPARE(imp.state->FirstTime, T0 - 400 * 86400);
        QCOMPARE(imp.state->LastTime, T0 + 9);
        QVERIFY(imp.adder.ChangeValue_FileEnd(imp.state));
        QCOMPARE(db.cli("SELECT LocationDataStart || ' ' || LocationDataEnd FROM Location_Table"),
                 QString("%1 %2").arg(T0 - 400 * 86400).arg(T0 + 9));
    }

    void readOnlyDatabase()
    {
        TestDb db(QStringLiteral("readonly"));
        QVERIFY(db.reopen(true));
        Importer imp(db.driver);
        QVERIFY(!imp.add(*Records::recordCfg(1)));
        QVERIFY2(imp.adder.clstrLastError.startsWith(kClass + " (AddRow) attempt to write a readonly database"),
                 qPrintable(imp.adder.clstrLastError));
        imp.state->FileNr = 1;
        imp.state->Header.LocationNr = 1;
        QVERIFY(!imp.adder.ChangeValue_FileEnd(imp.state));
        QVERIFY2(imp.adder.clstrLastError.startsWith(kClass + " (ChangeValue) attempt to write a readonly database"),
                 qPrintable(imp.adder.clstrLastError));
    }

    void ranges()
    {
        TestDb db(QStringLiteral("ranges"));
        Importer imp(db.driver);
        storeFileStart(imp, 7, 1, T0);
        // The stored range is set to 0 0 before the file end is written.
        QVERIFY(db.exec("UPDATE Location_Table SET LocationDataStart = 0, LocationDataEnd = 0"));
        // FirstTime is set by hand so the written start can be told apart from the header's time.
        imp.state->FirstTime = T0 - 100;
        QVERIFY(imp.add(*Records::event(true, T0, T0 + 500)));   // a debug event does not move the end
        // LastTime is still the header's T0.
        QCOMPARE(imp.state->LastTime, T0);
        QVERIFY(imp.add(*Records::spectrum(T0 + 50, 1, 9, 3)));
        QVERIFY(imp.adder.ChangeValue_FileEnd(imp.state));
        // Starting from 0 0, the result is the run's own range T0 - 100 to T0 + 50, so the stored
        // 0 does not stay as the start.
        QCOMPARE(db.cli("SELECT LocationDataStart || ' ' || LocationDataEnd FROM Location_Table"),
                 QString("%1 %2").arg(T0 - 100).arg(T0 + 50));
        // A stored range wider than the run's is kept as it is.
        QVERIFY(db.exec("UPDATE Location_Table SET LocationDataStart = 5, LocationDataEnd = 9999999999"));
        imp.state->LoadFlags = 4;
        QVERIFY(imp.adder.ChangeValue_FileEnd(imp.state));
        QCOMPARE(db.cli("SELECT LocationDataStart || ' ' || LocationDataEnd FROM Location_Table"),
                 QStringLiteral("5 9999999999"));
        // The file row takes the state's load flags, 4, and the run's end.
        QCOMPARE(db.cli("SELECT FileLoadFlags || ' ' || FileEndTime FROM File_Table"), QString("4 %1").arg(T0 + 50));
        // These two calls write the given values as they are: 11 and 22 for the location, 33 and
        // 44 for file 1, joined here into "11223344".
        QVERIFY(imp.adder.ChangeValue_LocationRange(7, 11, 22));
        QVERIFY(imp.adder.ChangeValue_FileRange(1, 33, 44));
        QCOMPARE(db.cli("SELECT LocationDataStart || LocationDataEnd || FileCreateTime || FileEndTime FROM "
                        "Location_Table, File_Table"),
                 QStringLiteral("11223344"));
    }

    // Two files of location 7: file 1 (header T0, a measurement at T0 + 10) and file 2, whose
    // measurement (T0 + 20) lies before its header time (T0 + 7200). One is removed by its number
    // and id; a number that belongs to another file's id removes nothing.
    void removeFile_data()
    {
        QTest::addColumn<uint>("fileNr");
        QTest::addColumn<qulonglong>("fileId");
        QTest::addColumn<QString>("files");
        QTest::addColumn<QString>("range");
        // Removing file 1 leaves file 2. The range is then taken from what remains: its
        // measurement at T0 + 20 and its header time T0 + 7200.
        QTest::newRow("the file stored") << 1u << 1ULL << "2" << QString("%1 %2").arg(T0 + 20).arg(T0 + 7200);
        // Number 1 with id 99 matches no file, so both files stay and the range stays T0 to T0 +
        // 7200.
        QTest::newRow("its number taken by another file") << 1u << 99ULL << "1 2"
                                                          << QString("%1 %2").arg(T0).arg(T0 + 7200);
    }
    void removeFile()
    {
        QFETCH(uint, fileNr);
        QFETCH(qulonglong, fileId);
        QFETCH(QString, files);
        QFETCH(QString, range);
        TestDb db(QStringLiteral("remove"));
        Importer imp(db.driver);
        storeFileStart(imp, 7, 1, T0);
        QVERIFY(imp.add(*Records::spectrum(T0 + 10, 1, 9, 3)));
        QVERIFY(imp.adder.ChangeValue_FileEnd(imp.state));
        QVERIFY(imp.header(*Records::header(7, "Berg", 2, 2, T0 + 7200)));
        QVERIFY(imp.add(*Records::spectrum(T0 + 20, 1, 9, 3)));
        QVERIFY(imp.adder.ChangeValue_FileEnd(imp.state));
        // Remove_File returns true in both rows, including the one that removes nothing.
        QVERIFY2(imp.adder.Remove_File(fileNr, fileId, 7), qPrintable(imp.adder.clstrLastError));
        QCOMPARE(db.cli("SELECT group_concat(FileMagic, ' ') FROM File_Table"), files);
        // Each remaining file has one measurement, so the row count equals the number of files.
        QCOMPARE(db.cli("SELECT count(*) FROM Measurement_7_Table"), QString::number(files.count(' ') + 1));
        QCOMPARE(db.cli("SELECT LocationDataStart || ' ' || LocationDataEnd FROM Location_Table"), range);
    }

    // A file whose end was never stored (an import that stopped) is stored in part: its header
    // met again replaces that part instead of being refused.
    void partReplaced()
    {
        TestDb db(QStringLiteral("part"));
        {
            Importer imp(db.driver);
            storeFileStart(imp, 7, 555, T0);
            QVERIFY(imp.add(*Records::spectrum(T0 + 10, 1, 9, 3)));
            QVERIFY(imp.add(*Records::spectrum(T0 + 11, 1, 9, 3)));
        }
        // ChangeValue_FileEnd was never called before the Importer went away, so the file row
        // still has the pending flag.
        QCOMPARE(db.cli("SELECT FileLoadFlags FROM File_Table"), QString::number(FileLoad_Pending));
        Importer again(db.driver);
        QVERIFY2(again.header(*Records::header(7, "Berg", 2, 555, T0)), qPrintable(again.adder.clstrLastError));
        QVERIFY(again.adder.ReplacedPart);
        // Replacing the part also deletes the two measurements stored under it.
        QCOMPARE(db.cli("SELECT count(*) FROM Measurement_7_Table"), QString("0"));
        QVERIFY(again.add(*Records::spectrum(T0 + 10, 1, 9, 3)));
        QVERIFY(again.adder.ChangeValue_FileEnd(again.state));
        // After a file end, one file row remains with load flags 0.
        QCOMPARE(db.cli("SELECT count(*) || ' ' || group_concat(FileLoadFlags) FROM File_Table"), QString("1 0"));
        QCOMPARE(db.cli("SELECT count(*) FROM Measurement_7_Table"), QString("1"));
        // Stored whole now: refused as stored.
        Importer third(db.driver);
        QVERIFY(!third.header(*Records::header(7, "Berg", 2, 555, T0)));
        // A file stored whole is refused and marks no replaced part.
        QVERIFY(!third.adder.ReplacedPart);
    }
};

QTEST_GUILESS_MAIN(TstSqlAdd)
#include "tst_sqladd.moc"
