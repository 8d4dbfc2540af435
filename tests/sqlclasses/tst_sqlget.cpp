// Queries: file, location, configuration and assignment lists, the time tree, measurements of
// a second, of a range and of one key, time spans and the previous time of a job.
#include <QProcess>
#include <algorithm>
#include <QSqlQuery>
#include <QTest>

#include "codec.h"
#include "helper_sqldb.h"
#include "sqlcreate.h"
#include "sqlget.h"

namespace {
// Prefix of the error texts CSQLget leaves in clstrLastError; missingTables and
// tableWithoutCounter expect it followed by a space and a tag in parentheses.
const QString kClass = QStringLiteral("Can not get data from SQL-DB:");

// Turns times into ISO-8601 strings so QCOMPARE prints readable lists; the expected strings end in
// Z, so the times CSQLget returns must be UTC.
QStringList isoList(const QList<QDateTime> &list)
{
    QStringList out;
    for (const QDateTime &t : list)
        out << t.toString(Qt::ISODate);
    return out;
}

// A location 7 with cfg 1, SDRs 1 to 3, job 3 on SDR 1 (and jobs 4, 5 on SDRs 2, 3).
void prepare(Importer &imp, int64_t time, uint64_t fileId = 1)
{
    // The header opens file fileId for location 7 with creation time `time`, and the adds below
    // rely on it. QVERIFY inside this helper returns from prepare only: the test is marked failed,
    // but the caller goes on running.
    QVERIFY2(imp.header(*Records::header(7, "Berg", 2, fileId, time)), qPrintable(imp.adder.clstrLastError));
    // Record config 1, which every assignment below refers to.
    QVERIFY(imp.add(*Records::recordCfg(1)));
    for (uint32_t s = 1; s <= 3; ++s) {
        // SDRs 1, 2 and 3, each given a distinct third value from QByteArray::number (1 gives
        // "1").
        QVERIFY(imp.add(*Records::sdr(s, "RtlSdr", QByteArray::number(s))));
        // Assignment records 3, 4 and 5 (2 + s), all at location 7 with config 1. Record 3 sits on
        // SDR 1, which is the job that job3() names.
        QVERIFY(imp.add(*Records::assignRecord(2 + s, 7, 1, s, time)));
    }
}

// Key of the job that the range, previous-time and page queries filter on: location 7, assign
// record 3, SDR 1.
StructSqlMeasureItemNoBlob job3()
{
    // Value-initialization leaves every field that is not set below at zero.
    StructSqlMeasureItemNoBlob r{};
    r.LocationNr = 7;
    r.AssignRecordNr = 3;
    r.SdrNr = 1;
    r.RecordCfgType = MeasureType_SpectrumAvg;
    return r;
}
}

// Each private slot is one test case run by QTEST_GUILESS_MAIN, and a slot ending in _data feeds
// rows to the slot of the same name. Each case builds its own TestDb under its own name, so cases
// share no data.
class TstSqlGet : public QObject
{
    Q_OBJECT

private slots:
    // Reads File_Table and Location_Table. The expected order fits both an order by number and an
    // order by name, so this case does not tell the two apart.
    void listsOfFixedTables()
    {
        TestDb db(QStringLiteral("lists"));
        CSQLget get(db.driver);
        QList<StructSqlFileItem> files;
        // An empty table gives true and an empty list.
        QVERIFY(get.GetList_File(&files));
        QVERIFY(files.isEmpty());

        QVERIFY(db.exec("INSERT INTO File_Table VALUES (2, 99, '/b.mf', 3, 7, 4, 100, 200)"));
        QVERIFY(db.exec("INSERT INTO File_Table VALUES (1, 98, '/a.mf', 3, 8, 0, 50, 60)"));
        // A file with an empty name is left out of the list, which is why only two files come
        // back.
        QVERIFY(db.exec("INSERT INTO File_Table VALUES (3, 97, '', 3, 8, 0, 50, 60)"));
        // The fourth column is LocationDataEnd: Tal's 2 is read back below.
        QVERIFY(db.exec("INSERT INTO Location_Table VALUES (8, 'Tal', 1, 2)"));
        QVERIFY(db.exec("INSERT INTO Location_Table VALUES (7, 'Berg', 3, 4)"));
        // A location with an empty name is left out as well.
        QVERIFY(db.exec("INSERT INTO Location_Table VALUES (9, '', 3, 4)"));
        QVERIFY(get.GetList_File(&files));
        QCOMPARE(files.size(), 2);
        QCOMPARE(files[0].FileName + files[1].FileName, QStringLiteral("/a.mf/b.mf"));
        const StructSqlFileItem &f = files[1];
        QCOMPARE(QString("%1 %2 %3 %4 %5 %6 %7").arg(f.FileNr).arg(f.FileMagic).arg(f.DeviceNr).arg(f.LocationNr)
                     .arg(f.FileLoadFlags).arg(f.FileCreateTime).arg(f.FileEndTime),
                 QStringLiteral("2 99 3 7 4 100 200"));
        QList<StructLocationList> locations;
        QVERIFY(get.GetList_Location(&locations));
        QCOMPARE(locations.size(), 2);
        QCOMPARE(locations[0].LocationNr, 7u);
        QCOMPARE(locations[1].LocationName, QStringLiteral("Tal"));
        QCOMPARE(locations[1].LocationDataEnd, 2);
    }

    // Assignment records are listed by AddTime: the times 300, 100 and 200 give the order 2, 3, 1.
    void assignments()
    {
        TestDb db(QStringLiteral("assign"));
        Importer imp(db.driver);
        // The fifth argument is the AddTime that sets the order checked below.
        QVERIFY(imp.add(*Records::assignRecord(1, 7, 1, 1, 300)));
        QVERIFY(imp.add(*Records::assignRecord(2, 8, 1, 1, 100)));
        QVERIFY(imp.add(*Records::assignRecord(3, 7, 1, 1, 200)));
        // A raw row with AddTime 50 whose data blob is only 8 bytes. Lists skip it, but the single
        // read still fills its fields.
        QVERIFY(db.exec("INSERT INTO AssignRecord_Table VALUES (4, 50, 7, 1, 1, 0, 0, 0, x'0102030405060708')"));
        // Event 1 is at location 7 and event 2 at location 8, so filtering on 8 yields only event
        // 2.
        QVERIFY(imp.add(*Records::assignEvent(1, 7, 1, 1, 1, 20)));
        QVERIFY(imp.add(*Records::assignEvent(2, 8, 1, 1, 1, 10)));
        CSQLget get(db.driver);
        QList<StructSqlAssignRecordItem> ar;
        // Location 0 means no location filter; 7 keeps records 1 and 3, with 3 first because of
        // its earlier AddTime of 200.
        QVERIFY(get.GetList_AssignRecord(&ar, 0));
        QCOMPARE(ar.size(), 3); // the 8-byte record is left out
        QCOMPARE(QString("%1%2%3").arg(ar[0].AssignRecordNr).arg(ar[1].AssignRecordNr).arg(ar[2].AssignRecordNr),
                 QStringLiteral("231"));
        QVERIFY(get.GetList_AssignRecord(&ar, 7));
        QCOMPARE(ar.size(), 2);
        QCOMPARE(ar[0].AssignRecordNr, 3u);
        QList<StructSqlAssignEventItem> ae;
        QVERIFY(get.GetList_AssignEvent(&ae, 8));
        QCOMPARE(ae.size(), 1);
        QCOMPARE(ae[0].AssignEventNr, 2u);
        StructSqlAssignRecordItem one;
        // False does not mean the output is untouched: AddTime has been filled from the row
        // anyway.
        QVERIFY(!get.GetData_AssignRecord(4, &one)); // read, but only 8 bytes
        QCOMPARE(one.AddTime, 50);
    }

    // The config tables are made here through CSQLcreate, which returns an empty string on
    // success. The block ends that object before the Importer uses the driver.
    void configurationLists()
    {
        TestDb db(QStringLiteral("cfg"), false);
        {
            CSQLcreate create(db.driver);
            QCOMPARE(create.CreateConfigTables(), QString());
        }
        Importer imp(db.driver);
        // Numbers and names run in opposite orders (1 Zeta, 2 Alpha), so the check below shows
        // that the list is sorted by name.
        QVERIFY(imp.add(*Records::recordCfg(1, "Zeta")));
        QVERIFY(imp.add(*Records::recordCfg(2, "Alpha")));
        QVERIFY(imp.add(*Records::eventCfg(5)));
        CSQLget get(db.driver);
        QList<StructSqlRecordCfgItem> rc;
        QVERIFY(get.GetList_RecordCfg(&rc));
        QVERIFY(get.GetList_RecordCfg(&rc)); // the caller empties the list
        // Four entries are two configs read twice. Each read appends Alpha before Zeta, which is
        // name order, not number order.
        QCOMPARE(rc.size(), 4);
        QCOMPARE(rc[0].RecordCfgName + rc[1].RecordCfgName, QStringLiteral("AlphaZeta"));
        QList<StructSqlEventCfgItem> ec;
        QVERIFY(get.GetList_EventCfg(&ec));
        QCOMPARE(ec.size(), 1);
        // The settings field holds exactly the bytes of the encoded event record.
        QCOMPARE(ec[0].EventCfgettings, Records::encoded(*Records::eventCfg(5)));

        // Row 1 is Tal and row 2 is Berg. The 9-byte blob must come back whole.
        QVERIFY(db.exec("INSERT INTO DeviceSdr_Table VALUES (1, 7, 'Tal', 2, 'PC', 3, 'hw', 'ser', 'info', x'010203040506070809')"));
        QVERIFY(db.exec("INSERT INTO DeviceSdr_Table VALUES (2, 7, 'Berg', 2, 'PC', 3, 'hw', 'ser', '', x'010203040506070809')"));
        QList<StructSqlDeviceSdrItem> ds;
        QVERIFY(!get.GetList_DeviceSdr(&ds)); // the row without SdrInfo is faulty, and still listed
        QCOMPARE(ds.size(), 2);
        // Berg has the higher row number but comes first, so device SDRs are ordered by location
        // name.
        QCOMPARE(ds[0].LocationName, QStringLiteral("Berg"));
        QCOMPARE(ds[1].SdrData.size(), 9);

        StructSqlRecordCfgItem one;
        // The text is preset so the check can see it is left alone. Config 77 does not exist: the
        // call gives false with the text unchanged, which sets a plain miss apart from a failed
        // query.
        get.clstrLastError = QStringLiteral("before");
        QVERIFY(!get.GetData_RecordCfg(77, &one));
        QCOMPARE(get.clstrLastError, QStringLiteral("before"));
    }

    // Each row names one CSQLget call, the tag that call puts in its error text, and the table
    // SQLite reports as missing. The tags are compared character for character, so
    // "(HistgramTime()" must stay exactly as written.
    void missingTables_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("table");
        // Only this case drops File_Table; the other cases fail on measurement or device tables
        // that this TestDb never gets.
        QTest::newRow("files") << 0 << "(GetList)" << "File_Table";
        QTest::newRow("measurement") << 1 << "(GetList)" << "Measurement_7_Table";
        QTest::newRow("at time") << 2 << "(GetList)" << "Measurement_7_Table";
        QTest::newRow("range") << 3 << "(GetList)" << "Measurement_7_Table";
        QTest::newRow("key") << 4 << "(Measurement)" << "Measurement_7_Table";
        QTest::newRow("minmax location") << 5 << "(GetData_Time_MinMax_Location)" << "Measurement_7_Table";
        QTest::newRow("minmax file") << 6 << "(Time_MinMax_File)" << "Measurement_7_Table";
        QTest::newRow("previous") << 7 << "(Previous_Time)" << "Measurement_7_Table";
        // Levels 0 and 3 of the time tree read Measurement_7_Hour_Table, not the measurement table
        // itself.
        QTest::newRow("in range") << 8 << "(InRange)" << "Measurement_7_Hour_Table";
        QTest::newRow("histogram") << 9 << "(HistgramTime()" << "Measurement_7_Hour_Table";
        QTest::newRow("device sdr") << 10 << "(GetList)" << "DeviceSdr_Table";
        QTest::newRow("walk") << 11 << "(Time_MinMax_Files)" << "Measurement_7_Table";
        QTest::newRow("rows of a walk") << 12 << "(FileTimes_OfRows)" << "Measurement_7_Table";
        QTest::newRow("files between") << 13 << "(Time_MinMax_FilesBetween)" << "Measurement_7_Table";
    }

    // Every call must return false, and the error text must name its tag and the missing table.
    void missingTables()
    {
        QFETCH(int, which);
        QFETCH(QString, tag);
        QFETCH(QString, table);
        TestDb db(QStringLiteral("missing"));
        QVERIFY(db.exec("INSERT INTO Location_Table VALUES (7, 'Berg', 1700000000, 1700000000)"));
        if (which == 0)
            QVERIFY(db.exec("DROP TABLE File_Table"));
        CSQLget get(db.driver);
        QList<StructSqlFileItem> files;
        QList<StructSqlMeasureItemNoBlob> noBlob;
        QList<StructSqlMeasureItem> rows;
        QList<QDateTime> times;
        QList<StructSqlDeviceSdrItem> ds;
        const StructSqlMeasureItemNoBlob ref = job3();
        // The output arguments only have to exist; the case checks nothing but the return value
        // and the error text.
        int64_t a = 0, b = 0;
        QList<StructSqlRowMark> marks;
        QMap<uint32_t, StructSqlFileRowRange> walked;
        QHash<int64_t, QPair<uint32_t, int64_t>> walkedRows;
        QHash<uint32_t, QPair<int64_t, int64_t>> between;
        bool done = false;
        bool ok = true;
        switch (which) {
        case 0: ok = get.GetList_File(&files); break;
        case 1: ok = get.GetList_Measurement(&noBlob, 1, 7); break;
        case 2: ok = get.GetList_MeasureAtTime(&rows, 1, 7); break;
        case 3: ok = get.GetList_MeasurementRange(&rows, 1, 2, 0, 0, &ref, false); break;
        case 4: ok = get.GetData_Measurement(&ref, &rows); break;
        case 5: ok = get.GetData_Time_MinMax_Location(7, &a, &b); break;
        case 6: ok = get.GetData_Time_MinMax_File(7, 1, &a, &b); break;
        case 7: ok = get.GetData_Previous_Time(&a, 100, &ref); break;
        case 8: ok = get.GetList_HistogramTime(&times, 0, 0, 7); break;
        case 9: ok = get.GetList_HistogramTime(&times, 1700000000, 3, 7); break;
        case 10: ok = get.GetList_DeviceSdr(&ds); break;
        case 11: ok = get.GetData_Time_MinMax_Files(7, &marks, 10, &walked, &done); break;
        case 12: ok = get.GetData_FileTimes_OfRows(7, {1}, &walkedRows); break;
        case 13: ok = get.GetData_Time_MinMax_FilesBetween(7, 1, 2, &between); break;
        }
        QVERIFY(!ok);
        // After the tag comes the database's own message, then the driver's text for a statement
        // that failed to run.
        QCOMPARE(get.clstrLastError, kClass + " " + tag + " no such table: " + table + " Unable to execute statement");
    }

    // `start` is any time inside the period whose children are listed. The data are seconds 0 to
    // 14 and 59 of 2020-02-29 12:07, plus 2020-02-01 00:00:05, 2020-02-29 23:30, 2022-02-10 and
    // 2022-03-01 06:00.
    void timeTree_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<qlonglong>("start");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<qlonglong>("added");         // a measurement stored afterwards (0: none) ...
        QTest::addColumn<QStringList>("expectedThen"); // ... and the level then
        // There is no 2021, because no measurement lies in that year.
        const QStringList years{"2020-01-01T00:00:00Z", "2022-01-01T00:00:00Z"};
        // Adding 2021-06-01 makes 2021 appear between the other two years.
        QTest::newRow("years") << 0 << 0LL << years << qlonglong(utcSecs(2021, 6, 1))
                               << QStringList{"2020-01-01T00:00:00Z", "2021-01-01T00:00:00Z", "2022-01-01T00:00:00Z"};
        // Any time in 2022 lists the months of 2022 that hold data: February (the 10th) and March
        // (the 1st).
        QTest::newRow("months") << 1 << qlonglong(utcSecs(2022, 7, 4)) << QStringList{"2022-02-01T00:00:00Z", "2022-03-01T00:00:00Z"}
                                << qlonglong(utcSecs(2022, 5, 5))
                                << QStringList{"2022-02-01T00:00:00Z", "2022-03-01T00:00:00Z", "2022-05-01T00:00:00Z"};
        // March 2022 holds only the 1st; adding the 15th at 01:00 adds its day.
        QTest::newRow("days") << 2 << qlonglong(utcSecs(2022, 3, 20)) << QStringList{"2022-03-01T00:00:00Z"}
                              << qlonglong(utcSecs(2022, 3, 15, 1))
                              << QStringList{"2022-03-01T00:00:00Z", "2022-03-15T00:00:00Z"};
        // February 2020 of a leap year: the 1st (00:00:05) and the 29th; the 10th at 08:00 is
        // added later.
        QTest::newRow("leap days") << 2 << qlonglong(utcSecs(2020, 2, 10))
                                   << QStringList{"2020-02-01T00:00:00Z", "2020-02-29T00:00:00Z"}
                                   << qlonglong(utcSecs(2020, 2, 10, 8))
                                   << QStringList{"2020-02-01T00:00:00Z", "2020-02-10T00:00:00Z", "2020-02-29T00:00:00Z"};
        // The hours of 2020-02-29 that hold data are 12 and 23. A measurement at 03:01 adds hour
        // 03:00, truncated down to the full hour.
        QTest::newRow("hours") << 3 << qlonglong(utcSecs(2020, 2, 29, 17)) << QStringList{"2020-02-29T12:00:00Z", "2020-02-29T23:00:00Z"}
                               << qlonglong(utcSecs(2020, 2, 29, 3, 1))
                               << QStringList{"2020-02-29T03:00:00Z", "2020-02-29T12:00:00Z", "2020-02-29T23:00:00Z"};
        // Inside hour 12 only minute 07 holds data; 12:45:03 adds minute 12:45.
        QTest::newRow("minutes") << 4 << qlonglong(utcSecs(2020, 2, 29, 12, 30)) << QStringList{"2020-02-29T12:07:00Z"}
                                 << qlonglong(utcSecs(2020, 2, 29, 12, 45, 3))
                                 << QStringList{"2020-02-29T12:07:00Z", "2020-02-29T12:45:00Z"};
        QStringList seconds;
        // Seconds 0 to 14, since i / 2 for i = 0..28 ends at 14.
        for (int s = 0; s < 15; ++s)
            seconds << QString("2020-02-29T12:07:%1Z").arg(s, 2, 10, QLatin1Char('0'));
        QStringList secondsThen = seconds;
        // Row i = 29 is stored at second 59.
        seconds << "2020-02-29T12:07:59Z";
        secondsThen << "2020-02-29T12:07:30Z" << "2020-02-29T12:07:59Z";
        QTest::newRow("seconds") << 5 << qlonglong(utcSecs(2020, 2, 29, 12, 7, 10)) << seconds
                                 << qlonglong(utcSecs(2020, 2, 29, 12, 7, 30)) << secondsThen;
        QTest::newRow("level 6") << 6 << 0LL << QStringList() << 0LL << QStringList();
    }

    void timeTree()
    {
        QFETCH(int, level);
        QFETCH(qlonglong, start);
        QFETCH(QStringList, expected);
        QFETCH(qlonglong, added);
        QFETCH(QStringList, expectedThen);
        TestDb db(QStringLiteral("tree"));
        Importer imp(db.driver);
        // The file is created at 2020-02-01 00:00:00, five seconds before its first measurement.
        prepare(imp, utcSecs(2020, 2, 1));
        // Thirty rows: pairs share a second (i = 0,1 give :00 up to i = 27,28 giving :14) and the
        // last falls at :59.
        const int64_t noon = utcSecs(2020, 2, 29, 12, 7);
        // 30 measurements in the minute 12:07, the last at 12:07:59; more at 23:30 and in 2022.
        for (int i = 0; i < 30; ++i)
            QVERIFY(imp.add(*Records::spectrum(noon + (i < 29 ? i / 2 : 59), 1, 1, 3)));
        for (const int64_t t : {utcSecs(2020, 2, 1, 0, 0, 5), utcSecs(2020, 2, 29, 23, 30), utcSecs(2022, 2, 10),
                                utcSecs(2022, 3, 1, 6)})
            QVERIFY(imp.add(*Records::spectrum(t, 1, 1, 3)));
        // Closing the file sets the location's range. It runs from the creation time to the latest
        // measurement, not from the first measurement.
        QVERIFY(imp.adder.ChangeValue_FileEnd(imp.state));
        QCOMPARE(db.cli("SELECT LocationDataStart || ' ' || LocationDataEnd FROM Location_Table"),
                 QString("%1 %2").arg(utcSecs(2020, 2, 1)).arg(utcSecs(2022, 3, 1, 6)));
        CSQLget get(db.driver);
        QList<QDateTime> list;
        // The same start gives the children of one period; QVERIFY2 prints the query's error if it
        // fails.
        QVERIFY2(get.GetList_HistogramTime(&list, start, uint8_t(level), 7), qPrintable(get.clstrLastError));
        QCOMPARE(isoList(list), expected);
        // A location without a row has an empty tree at every level.
        QVERIFY(get.GetList_HistogramTime(&list, start, uint8_t(level), 8));
        // Location 8 has no rows and no table, yet the call returns true with an empty list.
        QVERIFY(list.isEmpty());
        // Asked again for the same period, and after a measurement was stored through the same
        // connection: each answer is what the database holds at that moment.
        QVERIFY(get.GetList_HistogramTime(&list, start + 1, uint8_t(level), 7));
        // start + 1 lies in the same period, so the list must not change.
        QCOMPARE(isoList(list), expected);
        if (added != 0) {
            // Stored through the importer, which uses the same driver as get, so the next answer
            // must include it.
            QVERIFY(imp.add(*Records::spectrum(added, 1, 1, 3)));
            QVERIFY(get.GetList_HistogramTime(&list, start, uint8_t(level), 7));
            QCOMPARE(isoList(list), expectedThen);
        }
    }

    // The time tree sees what another connection (another program) stored meanwhile.
    void timeTreeSeesOtherWriters()
    {
        // Location 7 starts with one measurement, so the seconds level at first holds only
        // 12:07:00.
        TestDb db(QStringLiteral("others"));
        Importer imp(db.driver);
        prepare(imp, utcSecs(2020, 2, 1));
        const int64_t noon = utcSecs(2020, 2, 29, 12, 7);
        QVERIFY(imp.add(*Records::spectrum(noon, 1, 1, 3)));
        CSQLget get(db.driver);
        QList<QDateTime> list;
        QVERIFY(get.GetList_HistogramTime(&list, noon, 5, 7));
        QCOMPARE(isoList(list), QStringList{"2020-02-29T12:07:00Z"});
        // db.cli runs its SQL outside get's connection. It copies the row to second 9 with the
        // counter raised by one, and changes() prints 1 for the one row inserted.
        QCOMPARE(db.cli(QString("INSERT INTO Measurement_7_Table SELECT %1, MeasureCounter + 1, AssignRecordNr, FileNr, "
                                "DeviceNr, SdrNr, MeasureTemp, RecordCfgType, MeasureFreq1, MeasureFreq2, MeasurePart, "
                                "MeasureData FROM Measurement_7_Table; SELECT changes();")
                            .arg(noon + 9)),
                 QString("1"));
        // The seconds level reads Measurement_7_Table itself (see the "seconds" statement in
        // stepQueriesSearchAnIndex_data), so the raw insert shows up with no change to the hour
        // table.
        QVERIFY(get.GetList_HistogramTime(&list, noon, 5, 7));
        QCOMPARE(isoList(list), (QStringList{"2020-02-29T12:07:00Z", "2020-02-29T12:07:09Z"}));
    }

    // The year level asks only years that hold data: a time far from the others, stored in the
    // measurements or in the location's range, gives the same list as a sound database plus the
    // far year where it can be shown (before, every year in between was asked: hours to days).
    void yearsOfFarTimes_data()
    {
        QTest::addColumn<qlonglong>("header");   // creation time of the file
        QTest::addColumn<qlonglong>("extra");    // one more measurement (0: none)
        QTest::addColumn<bool>("setRange");      // the stored range then overwritten with ...
        QTest::addColumn<qlonglong>("rangeStart");
        QTest::addColumn<qlonglong>("rangeEnd");
        QTest::addColumn<QList<int>>("years");
        // A sound file created 2020-02-01; the measurements added in every row fall in 2020 and
        // 2022.
        const qlonglong sound = utcSecs(2020, 2, 1);
        auto yearOf = [](qlonglong secs) { return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).date().year(); };
        // The expected years are always in ascending order.
        QTest::newRow("sound") << sound << 0LL << false << 0LL << 0LL << QList<int>{2020, 2022};
        // The far year is computed by QDateTime the same way the check reads it, so the row holds
        // whatever year that gives.
        QTest::newRow("measurement at 1e13 s") << sound << 10000000000000LL << false << 0LL << 0LL
                                               << QList<int>{2020, 2022, yearOf(10000000000000LL)};
        QTest::newRow("measurement at 1e14 s") << sound << 100000000000000LL << false << 0LL << 0LL
                                               << QList<int>{2020, 2022, yearOf(100000000000000LL)};
        QTest::newRow("measurement at 9e15 s") << sound << 9000000000000000LL << false << 0LL << 0LL
                                               << QList<int>{2020, 2022, yearOf(9000000000000000LL)};
        // This time lies past any date QDateTime can show. The measurement is still stored, but no
        // year is listed for it.
        QTest::newRow("measurement beyond any date") << sound << 9200000000000000000LL << false << 0LL << 0LL
                                                     << QList<int>{2020, 2022};
        // A file created far in the past adds no year, because no measurement lies there.
        QTest::newRow("header created far in the past") << -100000000000000LL << 0LL << false << 0LL << 0LL
                                                        << QList<int>{2020, 2022};
        // A range reaching both ends of int64 still yields only the years that hold data.
        QTest::newRow("stored range far both ways") << sound << 0LL << true << qlonglong(INT64_MIN)
                                                    << qlonglong(INT64_MAX) << QList<int>{2020, 2022};
        // A range wholly below zero excludes every stored measurement, so the list is empty
        // although rows exist.
        QTest::newRow("stored range negative") << sound << 0LL << true << qlonglong(INT64_MIN) << -1LL << QList<int>();
        // A range ending in mid-2021 keeps 2020 and drops 2022: the stored range bounds which
        // years are asked.
        QTest::newRow("stored range ends in 2021") << sound << 0LL << true << 0LL << qlonglong(utcSecs(2021, 6, 1))
                                                   << QList<int>{2020};
        // A range starting in mid-2021 keeps only 2022.
        QTest::newRow("stored range starts in 2021") << sound << 0LL << true << qlonglong(utcSecs(2021, 6, 1))
                                                     << qlonglong(utcSecs(2023, 1, 1)) << QList<int>{2022};
    }

    void yearsOfFarTimes()
    {
        QFETCH(qlonglong, header);
        QFETCH(qlonglong, extra);
        QFETCH(bool, setRange);
        QFETCH(qlonglong, rangeStart);
        QFETCH(qlonglong, rangeEnd);
        QFETCH(QList<int>, years);
        TestDb db(QStringLiteral("far"));
        Importer imp(db.driver);
        // The header time sets the creation time of the file and so the start of the location's
        // range.
        prepare(imp, header);
        // The last of these falls in the final second of 2022 and must still count for 2022.
        for (const int64_t t : {utcSecs(2020, 2, 29, 12), utcSecs(2022, 2, 10), utcSecs(2022, 12, 31, 23, 59, 59)})
            QVERIFY(imp.add(*Records::spectrum(t, 1, 1, 3)));
        if (extra != 0)
            QVERIFY2(imp.add(*Records::spectrum(extra, 1, 1, 3)), qPrintable(imp.adder.clstrLastError));
        // Closing the file stores the range; setRange then overwrites it to test how the range
        // limits the years.
        QVERIFY(imp.adder.ChangeValue_FileEnd(imp.state));
        if (setRange)
            QVERIFY(imp.adder.ChangeValue_LocationRange(7, rangeStart, rangeEnd));
        CSQLget get(db.driver);
        QList<QDateTime> list;
        // Level 0 with start 0 lists years; each entry must be January 1 at 00:00.
        QVERIFY2(get.GetList_HistogramTime(&list, 0, 0, 7), qPrintable(get.clstrLastError));
        QList<int> got;
        for (const QDateTime &t : qAsConst(list)) {
            QCOMPARE(t.date(), QDate(t.date().year(), 1, 1));
            QCOMPARE(t.time(), QTime(0, 0));
            got << t.date().year();
        }
        QCOMPARE(got, years);
        // The far year opens like any other: its month is found below it.
        if (extra != 0 && years.size() == 3) {
            // Level 1 at the far time must find exactly one month, the month of that time.
            QVERIFY(get.GetList_HistogramTime(&list, extra, 1, 7));
            QCOMPARE(list.size(), 1);
            QCOMPARE(list[0].date().month(), QDateTime::fromSecsSinceEpoch(extra, Qt::UTC).date().month());
        }
    }

    // Reads one second of location 7 without data, then every part of one measurement, then the
    // first and last times.
    void measurementsOfASecondAndAKey()
    {
        TestDb db(QStringLiteral("second"));
        Importer imp(db.driver);
        const int64_t t = 1700000000;
        prepare(imp, t);
        // Five rows at t: one on SDR 3 (assign 5), one on SDR 1 (assign 3), and three on SDR 2
        // (assign 4); one more at t + 1 stays outside the second.
        QVERIFY(imp.add(*Records::spectrum(t, 1, 3, 5)));
        QVERIFY(imp.add(*Records::spectrum(t, 1, 1, 3)));
        for (uint16_t p = 0; p < 3; ++p)
            QVERIFY(imp.add(*Records::spectrum(t, 1, 2, 4, 100, 3, uint16_t(2 - p), uint8_t(p))));
        QVERIFY(imp.add(*Records::spectrum(t + 1, 1, 1, 3)));
        CSQLget get(db.driver);
        QList<StructSqlMeasureItemNoBlob> list;
        // Only the second t is read, so the row at t + 1 is left out.
        QVERIFY(get.GetList_Measurement(&list, t, 7));
        QCOMPARE(list.size(), 5);
        QString sdrs;
        for (const StructSqlMeasureItemNoBlob &r : list)
            sdrs += QString::number(r.SdrNr);
        // Rows come in SdrNr order, whatever order they were stored in.
        QCOMPARE(sdrs, QStringLiteral("12223"));
        QCOMPARE(list[0].LocationNr, 7u);
        // Counter 2 matches this row's place as the second record stored.
        QCOMPARE(list[0].MeasureCounter, 2ULL);

        // Every part of one measurement, in part order.
        QList<StructSqlMeasureItem> parts;
        // list[1] is the first SDR-2 row; used as the key, it returns all three parts of its
        // measurement.
        QVERIFY(get.GetData_Measurement(&list[1], &parts));
        QCOMPARE(parts.size(), 3);
        QCOMPARE(QString("%1%2%3").arg(parts[0].MeasurePart).arg(parts[1].MeasurePart).arg(parts[2].MeasurePart),
                 QStringLiteral("123"));
        // Part 1 holds the record stored at p = 2, the last of the loop.
        QCOMPARE(parts[0].MeasureData, Records::encoded(*Records::spectrum(t, 1, 2, 4, 100, 3, 0, 2)));

        int64_t first = 0, last = 0;
        // First and last time at location 7 are t and t + 1.
        QVERIFY(get.GetData_Time_MinMax_Location(7, &first, &last));
        QCOMPARE(last - first, 1);
        QVERIFY(get.GetData_Time_MinMax_File(7, 1, &first, &last));
        // File 2 has no rows: false, and the outputs are overwritten, summing to -2 rather than
        // the 2t + 1 left over from the call before.
        QVERIFY(!get.GetData_Time_MinMax_File(7, 2, &first, &last));
        QCOMPARE(first + last, -2);
    }

    // A walk over the measurements in short pages: each file's first and last time with the row
    // ids of the rows that hold them (of rows of the same time, the last one read), whatever the
    // order of the times; the look-up of those rows answers for the rows that are there, as they
    // are now. A row stored under a row id that removed rows freed, below the row the last read
    // ended at, is read: the walk reads again from the row of an earlier read that is still there.
    void walkedRangesKeepTheirRows()
    {
        // Five rows of file 1 at offsets 5, 0, 9, 2, 9, read in pages of two.
        TestDb db(QStringLiteral("walk"));
        Importer imp(db.driver);
        const int64_t t = 1700000000;
        prepare(imp, t);
        for (const int64_t offset : {5, 0, 9, 2, 9})
            QVERIFY(imp.add(*Records::spectrum(t + offset, 1, 1, 3)));
        // The highest rowid among rows of that second, so for offset 9 it is the second of the two
        // rows stored there.
        const auto rowOf = [&](int64_t offset) {
            return db.cli(QStringLiteral("SELECT max(rowid) FROM Measurement_7_Table WHERE MeasureTime = %1")
                              .arg(t + offset))
                .toLongLong();
        };
        CSQLget get(db.driver);
        QMap<uint32_t, StructSqlFileRowRange> ranges;
        QList<StructSqlRowMark> marks;
        int pages = 0;
        // Each call reads one page and sets done after the last one; five rows make pages of 2, 2
        // and 1.
        for (bool done = false; !done; ++pages)
            QVERIFY(get.GetData_Time_MinMax_Files(7, &marks, 2, &ranges, &done));
        QCOMPARE(pages, 3);
        QCOMPARE(ranges.keys(), QList<uint32_t>({1u}));
        const StructSqlFileRowRange r = ranges.value(1);
        QCOMPARE(QStringLiteral("%1 %2").arg(r.First - t).arg(r.Last - t), QStringLiteral("0 9"));
        // The earliest time is offset 0, read from its only row.
        QCOMPARE(r.FirstRowId, rowOf(0));
        // Of the two rows at offset 9, the one read last wins.
        QCOMPARE(r.LastRowId, rowOf(9));
        // The row behind the recorded last time is removed before it is looked up.
        QVERIFY(db.exec(QStringLiteral("DELETE FROM Measurement_7_Table WHERE rowid = %1").arg(r.LastRowId)));
        QHash<int64_t, QPair<uint32_t, int64_t>> rows;
        // The removed row and the unknown rowid 999 are simply left out of the answer.
        QVERIFY(get.GetData_FileTimes_OfRows(7, {r.FirstRowId, r.LastRowId, 999}, &rows));
        QCOMPARE(rows.size(), 1);
        // Each found row maps to its file and its current time.
        QCOMPARE(rows.value(r.FirstRowId), qMakePair(1u, t));

        // The last two rows go, and a later row of the file takes the row id of the first of them.
        QCOMPARE(marks.size(), 3);
        // One mark per page. SQLite gives the next insert the highest remaining rowid plus one, so
        // the new row takes marks[1]'s rowid.
        QVERIFY(db.exec(QStringLiteral("DELETE FROM Measurement_7_Table WHERE rowid >= %1").arg(marks.at(1).RowId)));
        QVERIFY(imp.add(*Records::spectrum(t + 20, 1, 1, 3)));
        QCOMPARE(rowOf(20), marks.at(1).RowId);
        int reads = 0;
        for (bool done = false; !done; ++reads)
            QVERIFY(get.GetData_Time_MinMax_Files(7, &marks, 2, &ranges, &done));
        // Two marks dropped (one row gone, one another), the rows after the first read again.
        QCOMPARE(reads, 4);
        // The walk takes in the row stored after the deletion: the last time is now offset 20,
        // from that reused rowid.
        QCOMPARE(ranges.value(1).Last - t, 20);
        QCOMPARE(ranges.value(1).LastRowId, rowOf(20));
        QCOMPARE(marks.last().RowId, rowOf(20));
    }

    void ranges_data()
    {
        QTest::addColumn<qlonglong>("from");
        QTest::addColumn<qlonglong>("to");
        QTest::addColumn<uint>("limit");
        QTest::addColumn<uint>("offset");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QString>("times"); // offsets from t of the rows, in order
        // Bounds equal to SqlOpenBound are passed unshifted and mean no bound on that side.
        const qlonglong open = SqlOpenBound;
        QTest::newRow("between") << 10LL << 30LL << 0u << 0u << false << "10 20 30";
        // Limit 0 returns every row, and the offset of 200 then has no effect.
        QTest::newRow("no limit, offset ignored") << 0LL << 50LL << 0u << 200u << false << "0 10 20 30 40 50";
        // Limit 2 after skipping 2 rows: 0 and 10 are skipped, 20 and 30 are kept.
        QTest::newRow("page") << 0LL << 50LL << 2u << 2u << false << "20 30";
        // Descending order applies before the limit, giving the three latest.
        QTest::newRow("descending") << 0LL << 50LL << 3u << 0u << true << "50 40 30";
        // An open lower bound with an upper bound of 15 keeps offsets 0 and 10.
        QTest::newRow("from open") << open << 15LL << 0u << 0u << false << "0 10";
        // From 25 with no upper bound and limit 1, the first row is 30.
        QTest::newRow("to open, first one") << 25LL << open << 1u << 0u << false << "30";
        // Both bounds are inclusive, so from = to yields that one second.
        QTest::newRow("one second") << 40LL << 40LL << 0u << 0u << false << "40";
    }

    void ranges()
    {
        QFETCH(qlonglong, from);
        QFETCH(qlonglong, to);
        QFETCH(uint, limit);
        QFETCH(uint, offset);
        QFETCH(bool, descending);
        QFETCH(QString, times);
        TestDb db(QStringLiteral("range"));
        Importer imp(db.driver);
        const int64_t t = 1700000000;
        prepare(imp, t);
        for (int i = 0; i <= 5; ++i) {
            QVERIFY(imp.add(*Records::spectrum(t + 10 * i, 1, 1, 3)));
            QVERIFY(imp.add(*Records::spectrum(t + 10 * i, 1, 2, 4))); // another job
        }
        // Only real bounds are moved to absolute times; an open bound stays as it is.
        const bool shifted = from != SqlOpenBound;
        const int64_t f = shifted ? t + from : from;
        const int64_t e = to != SqlOpenBound ? t + to : to;
        CSQLget get(db.driver);
        QList<StructSqlMeasureItem> rows;
        const StructSqlMeasureItemNoBlob ref = job3();
        // The job3 key drops the rows of the other job (assign 4), which share every second.
        QVERIFY(get.GetList_MeasurementRange(&rows, f, e, limit, offset, &ref, descending));
        QStringList got;
        for (const StructSqlMeasureItem &r : rows) {
            // Every row returned belongs to assign record 3.
            QCOMPARE(r.AssignRecordNr, 3u);
            got << QString::number(r.MeasureTime - t);
        }
        QCOMPARE(got.join(' '), times);
    }

    void previousTime_data()
    {
        // How far below t the earlier measurement lies, from the same second up to a week.
        QTest::addColumn<qlonglong>("before");
        QTest::newRow("same second") << 0LL;
        QTest::newRow("30 s") << 30LL;
        QTest::newRow("2 h") << 7200LL;
        QTest::newRow("a week") << 7LL * 86400;
    }

    void previousTime()
    {
        QFETCH(qlonglong, before);
        TestDb db(QStringLiteral("previous"));
        Importer imp(db.driver);
        const int64_t t = 1700000000;
        // The file is created at the time of the earlier measurement.
        prepare(imp, t - before);
        QVERIFY(imp.add(*Records::spectrum(t - before, 1, 1, 3)));
        // Another job at t - before/2 + 1 (for 30 s that is t - 14, and for 0 it is t + 1) must be
        // ignored.
        QVERIFY(imp.add(*Records::spectrum(t - before / 2 + 1, 1, 2, 4))); // another job, later
        QVERIFY(imp.add(*Records::spectrum(t + 1, 1, 1, 3)));             // after t
        CSQLget get(db.driver);
        const StructSqlMeasureItemNoBlob ref = job3();
        int64_t found = 0;
        QVERIFY(get.GetData_Previous_Time(&found, t, &ref));
        // The search includes t itself: with before = 0 the answer is t.
        QCOMPARE(found, t - before);
        QVERIFY(get.clstrLastError.isEmpty());
        // Nothing before the first measurement: false with an empty text.
        QVERIFY(!get.GetData_Previous_Time(&found, t - before - 1, &ref));
        // A miss is not an error: the text stays empty, so the caller can tell it from a failed
        // query.
        QVERIFY(get.clstrLastError.isEmpty());
        // On a miss the output is set to SqlOpenBound.
        QCOMPARE(found, SqlOpenBound);
    }

    // Times at the bottom of the range: the search windows below t reach past the smallest
    // time and are taken as open downwards (t - width wrapped over before).
    void previousTimeAtTheSmallestTimes()
    {
        TestDb db(QStringLiteral("previousmin"));
        Importer imp(db.driver);
        prepare(imp, 1700000000);
        // Five seconds above the smallest int64.
        const int64_t low = INT64_MIN + 5;
        QVERIFY(imp.add(*Records::spectrum(low, 1, 1, 3)));
        CSQLget get(db.driver);
        const StructSqlMeasureItemNoBlob ref = job3();
        int64_t found = 0;
        // From the row's own second up to about 1.7e9, every search must land on low.
        for (const int64_t t : {low, low + 30, low + 4000, low + 30000, int64_t(1700000000)}) {
            QVERIFY2(get.GetData_Previous_Time(&found, t, &ref), qPrintable(QString::number(t)));
            QCOMPARE(found, low);
        }
        // Below the only row there is nothing; false with no error text.
        QVERIFY(!get.GetData_Previous_Time(&found, low - 1, &ref));
        QVERIFY(get.clstrLastError.isEmpty());
    }

    void tableWithoutCounter()
    {
        // A measurement table of an older database: the running number comes from the data.
        TestDb db(QStringLiteral("old"));
        // Columns are those of the current table less MeasureCounter.
        QVERIFY(db.exec("CREATE TABLE Measurement_7_Table(MeasureTime INTEGER NOT NULL, AssignRecordNr INTEGER NOT "
                        "NULL, FileNr INTEGER NOT NULL, DeviceNr INTEGER NOT NULL, SdrNr INTEGER NOT NULL, MeasureTemp "
                        "INTEGER, RecordCfgType INTEGER NOT NULL, MeasureFreq1 INTEGER, MeasureFreq2 INTEGER, "
                        "MeasurePart INTEGER NOT NULL, MeasureData BLOB NOT NULL)"));
        const QByteArray a = Records::encoded(*Records::spectrum(500, 1, 1, 3));
        const QByteArray b = Records::encoded(*Records::spectrum(500, 1, 2, 4, 100, 1, 0, 9));
        // Values are time 500, assign 3, file 1, device 2, SdrNr 2, temperature -1, type 1,
        // frequencies 0 and 0, part 0, then the encoded blob.
        QVERIFY(db.exec("INSERT INTO Measurement_7_Table VALUES (500, 3, 1, 2, 2, -1, 1, 0, 0, 0, x'" + b.toHex() + "')"));
        QVERIFY(db.exec("INSERT INTO Measurement_7_Table VALUES (500, 3, 1, 2, 1, -1, 1, 0, 0, 0, x'" + a.toHex() + "')"));
        QVERIFY(db.exec("INSERT INTO Measurement_7_Table VALUES (500, 3, 1, 2, 3, -1, 1, 0, 0, 0, x'0102030405060708')"));
        CSQLget get(db.driver);
        QList<StructSqlMeasureItem> rows;
        // Reads rows with data in SdrNr order, so a (SDR 1) comes before b although b was inserted
        // first.
        QVERIFY(get.GetList_MeasureAtTime(&rows, 500, 7));
        QCOMPARE(rows.size(), 2); // the 8-byte row is never listed
        // Without a counter column, the counter is the CRC-32 of the row's data blob.
        QCOMPARE(rows[0].MeasureCounter, quint64(Codec_Crc32(a.constData(), uint64_t(a.size()))));
        QCOMPARE(rows[1].MeasureCounter, quint64(Codec_Crc32(b.constData(), uint64_t(b.size()))));
        // A negative temperature is kept as stored.
        QCOMPARE(rows[1].MeasureTemp, -1);
        QList<StructSqlMeasureItemNoBlob> list;
        QVERIFY(get.GetList_Measurement(&list, 500, 7));
        // The no-blob list includes the 8-byte row, which the list with data leaves out.
        QCOMPARE(list.size(), 3);
        QCOMPARE(list[0].MeasureCounter, rows[0].MeasureCounter);
        // The call returns true, yet the text still holds the failure of a statement that named
        // MeasureCounter; the counters come out the same as above.
        QVERIFY2(get.clstrLastError.startsWith(kClass + " (GetList) no such column: MeasureCounter"),
                 qPrintable(get.clstrLastError));
    }

    // Pages hold the rows, values and order the query's own reading gives, also for rows it
    // drops (a missing number, data of 8 bytes or less) and values not stored as integers.
    void pagesHoldWhatTheQueryReads_data()
    {
        // Rows are at t + 10i for i = 0..11, for assign 3 and for assign 4.
        QTest::addColumn<QString>("change"); // applied to the stored rows first
        QTest::newRow("as stored") << QString();
        // Before use, the remainder 0 is replaced by t % 20, which is 0 for this t, so the change
        // hits t, t + 20, and so on.
        QTest::newRow("missing temperature") << "UPDATE Measurement_7_Table SET MeasureTemp = NULL WHERE MeasureTime % 20 = 0";
        // 1700000000 % 30 is 20, so this hits t + 10, t + 40, t + 70 and t + 100.
        QTest::newRow("short data") << "UPDATE Measurement_7_Table SET MeasureData = x'0102030405060708' WHERE MeasureTime % 30 = 0";
        // A value stored as a real must be read back the way the full query reads it.
        QTest::newRow("real number") << "UPDATE Measurement_7_Table SET MeasureFreq1 = 1.5e8 WHERE MeasureTime % 30 = 0";
        // SdrNr stored as text.
        QTest::newRow("text number") << "UPDATE Measurement_7_Table SET SdrNr = '1' WHERE MeasureTime % 20 = 0";
        // -5 in the signed column is read as an unsigned counter above 2^63.
        QTest::newRow("counter above 2^63") << "UPDATE Measurement_7_Table SET MeasureCounter = -5 WHERE MeasureTime % 20 = 10";
        // Rows of one second stored out of counter order (a counter above 2^63 sorts first).
        QTest::newRow("several a second")
            << "INSERT INTO Measurement_7_Table SELECT MeasureTime, -MeasureCounter, AssignRecordNr, FileNr, DeviceNr, "
               "SdrNr, MeasureTemp, RecordCfgType, MeasureFreq1, MeasureFreq2, MeasurePart, MeasureData FROM "
               "Measurement_7_Table WHERE AssignRecordNr = 3";
        // Thirty assign-3 rows all at t + 50 with counters 3000 down to 2971, so one second spans
        // several pages of five.
        QTest::newRow("a crowded second")
            << "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 29) "
               "INSERT INTO Measurement_7_Table SELECT (SELECT MIN(MeasureTime) FROM Measurement_7_Table) + 50, 3000 - i, "
               "3, 1, 2, 1, 0, 1, 0, 0, 0, zeroblob(40) FROM n";
    }

    void pagesHoldWhatTheQueryReads()
    {
        QFETCH(QString, change);
        TestDb db(QStringLiteral("pages"));
        Importer imp(db.driver);
        const int64_t t = 1700000000;
        prepare(imp, t);
        for (int i = 0; i < 12; ++i) {
            QVERIFY(imp.add(*Records::spectrum(t + 10 * i, 1, 1, 3, 50, 1, 0, uint8_t(i))));
            QVERIFY(imp.add(*Records::spectrum(t + 10 * i, 1, 2, 4))); // another job
        }
        // Only changes containing "% 20 = 0" are rewritten; the others run as written.
        if (!change.isEmpty())
            QVERIFY(db.exec(change.replace("% 20 = 0", QString("%% 20 = %1").arg(t % 20)).replace("%%", "%")));
        CSQLget get(db.driver);
        const StructSqlMeasureItemNoBlob ref = job3();
        QList<StructSqlMeasureItem> expected, pages, page;
        // The full, unpaged range is the reference that the pages must reproduce row for row.
        QVERIFY(get.GetList_MeasurementRange(&expected, t, t + 200, 0, 0, &ref, false));
        // Within a second, counters are compared as signed values, so a counter above 2^63 sorts
        // first, as the pages must order it.
        std::stable_sort(expected.begin(), expected.end(), [](const StructSqlMeasureItem &a, const StructSqlMeasureItem &b) {
            return a.MeasureTime != b.MeasureTime ? a.MeasureTime < b.MeasureTime
                                                  : int64_t(a.MeasureCounter) < int64_t(b.MeasureCounter);
        });
        // Keyset paging: the first page starts at the range start; each later one continues after
        // the time and counter of the last row received.
        bool after = false;
        int64_t keyTime = 0;
        uint64_t keyCounter = 0;
        do {
            // Pages of five rows, taken until one comes back empty.
            QVERIFY(get.GetList_MeasurementPage(&page, t, t + 200, after, keyTime, keyCounter, 5, &ref, false));
            pages += page;
            if (!page.isEmpty()) {
                after = true;
                keyTime = page.last().MeasureTime;
                keyCounter = page.last().MeasureCounter;
            }
        } while (!page.isEmpty());
        // Guards against passing when both lists are empty.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(pages.size(), expected.size());
        for (int i = 0; i < pages.size(); ++i) {
            const StructSqlMeasureItem &a = pages.at(i), &b = expected.at(i);
            QCOMPARE(a.MeasureTime, b.MeasureTime);
            QCOMPARE(a.MeasureCounter, b.MeasureCounter);
            QCOMPARE(a.LocationNr, b.LocationNr);
            QCOMPARE(a.AssignRecordNr, b.AssignRecordNr);
            QCOMPARE(a.FileNr, b.FileNr);
            QCOMPARE(a.DeviceNr, b.DeviceNr);
            QCOMPARE(a.SdrNr, b.SdrNr);
            QCOMPARE(a.MeasureTemp, b.MeasureTemp);
            QCOMPARE(a.RecordCfgType, b.RecordCfgType);
            QCOMPARE(a.MeasureFreq1, b.MeasureFreq1);
            QCOMPARE(a.MeasureFreq2, b.MeasureFreq2);
            QCOMPARE(a.MeasurePart, b.MeasurePart);
            QCOMPARE(a.MeasureData, b.MeasureData);
        }
    }

    // A page past a key deep in a long range costs what the first page costs: the statement
    // starts its walk over the time index at the key, not at the range's start.
    void pagePastAKeyStartsAtTheKey()
    {
        // A long range for one job, to compare the cost of a near page with that of a deep one.
        TestDb db(QStringLiteral("keypage"));
        Importer imp(db.driver);
        prepare(imp, 1700000000);
        // Times 1000..20999 with counter = time - 999, matching job 3 (assign 3, SDR 1, type 1),
        // each with a 200-byte blob.
        QVERIFY(db.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999) "
                        "INSERT INTO Measurement_7_Table SELECT 1000 + i, i + 1, 3, 1, 2, 1, 0, 1, 0, 0, 0, "
                        "zeroblob(200) FROM n"));
        SqlColumnList mea;
        CSQLcreate::ColumnList_Measurement(&mea);
        // Mask of the three job columns; the values 3, 1, 1 passed below follow the same order.
        const uint32_t job = db.driver->Driver_Get_ColumnMask(&mea, 3, "AssignRecordNr", "SdrNr", "RecordCfgType");
        const auto steps = [&](int64_t key, bool descending) {
            // Ten rows after the key. The key's counter is key - 999, so key 1010 points at the
            // row with counter 11; for a descending walk the bounds are swapped.
            const QString sql = db.driver->Driver_Get_List_Key(
                "Measurement_7_Table", 10, "MeasureTime", "MeasureCounter", descending ? 20999 : 1000,
                descending ? 1000 : 20999, true, key, uint64_t(key - 999), descending, &mea, job, 3u, 1u, 1u);
            QProcess p;
            // The sqlite3 shell with .stats on reports the number of virtual machine steps a
            // statement took.
            p.start("sqlite3", {db.path, ".stats on", sql});
            // A shell that does not finish, or a missing count, gives -1 and fails the check
            // below.
            if (!p.waitForFinished(30000))
                return -1;
            const QString out = QString::fromUtf8(p.readAllStandardOutput());
            const int at = out.indexOf("Virtual Machine Steps:");
            // 22 is the length of "Virtual Machine Steps:"; the number follows on the same line.
            return at < 0 ? -1 : out.mid(at + 22).section('\n', 0, 0).trimmed().toInt();
        };
        for (const bool descending : {false, true}) {
            // The near key is 10 rows from the start of the walk, the deep key about 19900 rows
            // in, in either direction.
            const int near = steps(descending ? 20990 : 1010, descending);
            const int deep = steps(descending ? 1100 : 20900, descending);
            // A deep page may cost less than twice a near one; a walk from the range start would
            // cost far more.
            QVERIFY2(near > 0 && deep > 0 && deep < 2 * near, qPrintable(QString("%1 / %2").arg(near).arg(deep)));
        }
    }

    // Every statement of a step through the measurements, of the time tree and of a tool page
    // finds its rows through an index: none walks a measurement table or its whole index, so
    // their time does not grow with the table.
    void stepQueriesSearchAnIndex_data()
    {
        QTest::addColumn<QString>("sql");
        // A driver on a default QSqlDatabase, used only to build SQL text.
        CSQLdriver_Sqlite d{QSqlDatabase()};
        SqlColumnList mea, loc;
        CSQLcreate::ColumnList_Measurement(&mea);
        CSQLcreate::ColumnList_Location(&loc);
        const QString table = QStringLiteral("Measurement_7_Table"), hours = QStringLiteral("Measurement_7_Hour_Table");
        const QString time = QStringLiteral("MeasureTime");
        // Job filter over AssignRecordNr, SdrNr and RecordCfgType, with values 3, 1, 1.
        const uint32_t job = d.Driver_Get_ColumnMask(&mea, 3, "AssignRecordNr", "SdrNr", "RecordCfgType");
        // Full measurement key over six columns.
        const uint32_t key = d.Driver_Get_ColumnMask(&mea, 6, "MeasureTime", "AssignRecordNr", "FileNr", "DeviceNr",
                                                     "SdrNr", "RecordCfgType");
        // An empty QString passes no extra filter column.
        QTest::newRow("first and last time") << d.Driver_Get_Time_MinMax(table, time, QString(), 0);
        QTest::newRow("rows a walk read") << d.Driver_Get_RowIds(table, "FileNr", time, {3, 17, 2});
        QTest::newRow("second") << d.Driver_Get_List(table, &mea, d.Driver_Get_NoBlobMask(&mea), "SdrNr", false, time,
                                                     500, 500, 0, 0);
        QTest::newRow("second with data") << d.Driver_Get_List(table, nullptr, 0, "SdrNr", false, time, 500, 500, 0, 0);
        QTest::newRow("next time") << d.Driver_Get_List_Where(table, nullptr, 0, 1, 0, time, false, time, 500,
                                                              SqlOpenBound, &mea, job, 3u, 1u, 1u);
        // Previous-time search in a window from 440 to 500.
        QTest::newRow("previous time") << d.Driver_Get_Max_Where(table, time, time, 440, 500, &mea, job, 3u, 1u, 1u);
        // The same search with the window open downwards.
        QTest::newRow("previous time, open") << d.Driver_Get_Max_Where(table, time, time, SqlOpenBound, 500, &mea, job,
                                                                       3u, 1u, 1u);
        QTest::newRow("measurement") << d.Driver_Get_Select(table, nullptr, 0, "MeasurePart", false, &mea, key, 500LL,
                                                            3u, 1u, 2u, 1u, 1u);
        QTest::newRow("location range") << d.Driver_Get_List("Location_Table", &loc, 12, QString(), false,
                                                             "LocationNr", 7, 7, 0, 0);
        // Months come from the hour table, asked only whether a range holds any row.
        QTest::newRow("months") << d.Driver_Get_Exists_Range(hours, "MeasureHour", 0, 2678399);
        // Hours of one day come from the hour table, in 3600-second steps.
        QTest::newRow("hours") << d.Driver_Get_Time_Histogram(hours, "MeasureHour", 0, 86399, 3600, false);
        QTest::newRow("minutes") << d.Driver_Get_Time_Histogram(table, time, 0, 3599, 60, false);
        QTest::newRow("seconds") << d.Driver_Get_Time_Histogram(table, time, 0, 59, 1, false);
        QTest::newRow("tool page") << d.Driver_Get_List_Key(table, 1000, time, "MeasureCounter", 0, 86399, true, 50,
                                                            77, false, &mea, job, 3u, 1u, 1u);
        QTest::newRow("search page back") << d.Driver_Get_List_Key(table, 3000, time, "MeasureCounter", 500,
                                                                   SqlOpenBound, true, 450, 77, true, &mea, job, 3u, 1u,
                                                                   1u);
    }

    // Each statement must reach its rows through an index search on the real schema.
    void stepQueriesSearchAnIndex()
    {
        QFETCH(QString, sql);
        QVERIFY(!sql.isEmpty());
        TestDb db(QStringLiteral("index"));
        Importer imp(db.driver);
        prepare(imp, 1700000000);
        // db.cli runs the plan query outside get; the text lists one step per line.
        const QString plan = db.cli(QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
        // At least one step must be an index SEARCH.
        QVERIFY2(plan.contains("SEARCH"), qPrintable(sql + "\n" + plan));
        // "SCAN Measurement_7" also matches Measurement_7_Hour_Table, so neither table may be
        // scanned.
        for (const QString &line : plan.split('\n'))
            QVERIFY2(!line.contains("SCAN Measurement_7") && !line.contains("SCAN Location_Table"),
                     qPrintable(sql + "\n" + plan));
    }
};

// Runs the cases without a GUI application object; the moc include is needed because the Q_OBJECT
// class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TstSqlGet)
#include "tst_sqlget.moc"
