// The statement builder: exact texts, masks, bound inserts and hostile text values.
#include <QSqlQuery>
#include <QTest>

#include "helper_sqldb.h"
#include "ondarofileformat.h"
#include "testenv.h"
#include "sqlcreate.h"
#include "sqlget.h"

namespace {
// Marks a bound as open. The list builders drop an open condition, while Driver_Get_Exists_Range
// prints it as -9223372036854775808.
const int64_t OPEN = SqlOpenBound;

// Runs one of CSQLcreate's static column-list builders and returns the filled list, so the tests
// use the same column definitions as the real tables.
SqlColumnList list(void (*builder)(SqlColumnList *))
{
    SqlColumnList l;
    builder(&l);
    return l;
}
}

// Compares statement texts built by CSQLdriver_Sqlite with exact expected strings, checks column
// masks and bound blob inserts, and sends awkward location names through a monitor file import.
class TstSqlDriver : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs a built text with the expected one. An expected empty QString means the
    // builder refused its input.
    void texts_data()
    {
        QTest::addColumn<QString>("built");
        QTest::addColumn<QString>("expected");
        // The driver sits on a default, unopened QSqlDatabase: building text needs no connection.
        CSQLdriver_Sqlite d{QSqlDatabase()};
        const SqlColumnList loc = list(CSQLcreate::ColumnList_Location);
        const SqlColumnList mea = list(CSQLcreate::ColumnList_Measurement);
        const SqlColumnList file = list(CSQLcreate::ColumnList_File);

        // The rowid flag true gives a plain table; false appends " WITHOUT ROWID" before the
        // semicolon.
        QTest::newRow("create rowid") << d.Driver_Create_Table("Location_Table", &loc, true)
                                      << "CREATE TABLE Location_Table(LocationNr INTEGER NOT NULL PRIMARY KEY, "
                                         "LocationName TEXT NOT NULL, LocationDataStart INTEGER, LocationDataEnd INTEGER);";
        QTest::newRow("create without rowid")
            << d.Driver_Create_Table("Location_Table", &loc, false)
            << "CREATE TABLE Location_Table(LocationNr INTEGER NOT NULL PRIMARY KEY, LocationName TEXT NOT NULL, "
               "LocationDataStart INTEGER, LocationDataEnd INTEGER) WITHOUT ROWID;";
        // A type code of 0 in any column, or a code of 8, makes Driver_Create_Table return an
        // empty string for the whole table.
        const SqlColumnList code0{{"a", 1, 0}, {"b", 0, 0}};
        const SqlColumnList code8{{"a", 8, 0}};
        // When PrimaryKey and Unique are both set, only PRIMARY KEY is written. NOT NULL appears
        // only when the flags ask for it, as the output below shows.
        const SqlColumnList both{{"a", SqlColumn_U32 | SqlColumn_PrimaryKey | SqlColumn_Unique, 0},
                                 {"b", SqlColumn_Text | SqlColumn_Unique, 0}};
        const SqlColumnList empty;
        QTest::newRow("create code 0") << d.Driver_Create_Table("T", &code0, true) << QString();
        QTest::newRow("create code 8") << d.Driver_Create_Table("T", &code8, true) << QString();
        // An empty list and a null list both give an empty string.
        QTest::newRow("create empty list") << d.Driver_Create_Table("T", &empty, true) << QString();
        QTest::newRow("create no list") << d.Driver_Create_Table("T", nullptr, true) << QString();
        QTest::newRow("create pk over unique")
            << d.Driver_Create_Table("T", &both, true) << "CREATE TABLE T(a INTEGER PRIMARY KEY, b TEXT UNIQUE);";

        // Values follow the column order of the list. 64-bit columns take long long arguments, and
        // text is wrapped in single quotes.
        QTest::newRow("insert row") << d.Driver_Insert_Row("Location_Table", &loc, 7u, "Berg", 10LL, -20LL)
                                    << "INSERT INTO Location_Table VALUES (7, 'Berg', 10, -20)";
        // Each quote inside a text is doubled, so O'Brien's becomes 'O''Brien''s'.
        QTest::newRow("insert quote") << d.Driver_Insert_Row("Location_Table", &loc, 7u, "O'Brien's", 0LL, 0LL)
                                      << "INSERT INTO Location_Table VALUES (7, 'O''Brien''s', 0, 0)";
        QTest::newRow("insert empty text") << d.Driver_Insert_Row("Location_Table", &loc, 7u, "", 0LL, 0LL)
                                           << "INSERT INTO Location_Table VALUES (7, '', 0, 0)";
        // Percent placeholders inside a value are copied as they are; the value is never
        // substituted a second time.
        QTest::newRow("insert placeholders") << d.Driver_Insert_Row("Location_Table", &loc, 7u, "%1 %2", 5LL, 6LL)
                                             << "INSERT INTO Location_Table VALUES (7, '%1 %2', 5, 6)";
        const SqlColumnList blob = list(CSQLcreate::ColumnList_Sdr);
        // SdrData is a blob column. Passing a char pointer for it makes the inline builder refuse,
        // so blobs have to go through Driver_Insert_Bound.
        QTest::newRow("insert blob as text") << d.Driver_Insert_Row("Sdr_Table", &blob, 1u, "a", "b", "c", "x", 8u)
                                             << QString();
        // The largest unsigned 64-bit value prints in unsigned form, while -1LL prints as a signed
        // number.
        QTest::newRow("insert u64 and s32")
            << d.Driver_Insert_Row("File_Table", &file, 1u, 18446744073709551615ULL, "f", 2u, 3u, 0u, -1LL, 5LL)
            << "INSERT INTO File_Table VALUES (1, 18446744073709551615, 'f', 2, 3, 0, -1, 5)";

        QTest::newRow("drop") << d.Driver_Drop_Table("Measurement_7_Table") << "DROP TABLE IF EXISTS Measurement_7_Table;";
        QTest::newRow("exists u64") << d.Driver_Get_Exists("File_Table", "FileMagic", 18446744073709551615ULL)
                                    << "SELECT EXISTS (SELECT FileMagic FROM File_Table WHERE FileMagic = "
                                       "18446744073709551615 ) AS UniquePresent;";
        QTest::newRow("change value -1") << d.Driver_Change_Value("File_Table", "FileLoadFlags", int64_t(-1), "FileNr", 3)
                                         << "UPDATE File_Table SET FileLoadFlags = -1 WHERE FileNr = 3;";
        // Here the open lower bound is printed as its number rather than dropped, so the range
        // still covers everything up to 100.
        QTest::newRow("exists range") << d.Driver_Get_Exists_Range("H", "MeasureHour", OPEN, 100)
                                      << "SELECT EXISTS (SELECT MeasureHour FROM H WHERE MeasureHour >= "
                                         "-9223372036854775808 AND MeasureHour <= 100 ) AS UniquePresent;";
        QTest::newRow("exists where range")
            << d.Driver_Get_Exists_Where_Range("T", "SdrNr", 4, "MeasureTime", 10, 20)
            << "SELECT EXISTS (SELECT MeasureTime FROM T WHERE SdrNr = 4 AND MeasureTime >= 10 AND MeasureTime <= 20 ) "
               "AS UniquePresent;";
        // With step 60, rows are grouped by round(c/60)*60. SQLite divides integers without a
        // remainder, so c=125 gives 125/60=2, then 2*60=120. The true flag adds count(*) AS
        // Number.
        QTest::newRow("histogram count") << d.Driver_Get_Time_Histogram("T", "c", 1, 2, 60, true)
                                         << "SELECT cast( round(c/60)*60 as int) AS MeasureTime, count(*) AS Number "
                                            "FROM T WHERE c >= 1 AND c <= 2 GROUP by 1 ORDER BY 1";
        // A step of 1 groups by the column itself, without the rounding expression.
        QTest::newRow("histogram step 1") << d.Driver_Get_Time_Histogram("T", "c", 1, 2, 1, false)
                                          << "SELECT c AS MeasureTime FROM T WHERE c >= 1 AND c <= 2 GROUP by 1 ORDER BY 1";
        QTest::newRow("histogram hour") << d.Driver_Get_Time_Histogram("T", "c", 1, 2, 3600, false)
                                        << "SELECT cast( round(c/3600)*3600 as int) AS MeasureTime FROM T WHERE c >= 1 "
                                           "AND c <= 2 GROUP by 1 ORDER BY 1";
        // An empty where column leaves out the WHERE clause.
        QTest::newRow("max") << d.Driver_Get_Max("File_Table", "FileNr", QString(), 0) << "SELECT MAX(FileNr) FROM File_Table;";
        QTest::newRow("max where") << d.Driver_Get_Max("T", "c", "w", -4) << "SELECT MAX(c) FROM T WHERE w = -4;";
        // Without a where column the minimum and maximum come from two subqueries; with one they
        // come from a single filtered SELECT.
        QTest::newRow("minmax") << d.Driver_Get_Time_MinMax("T", "c", QString(), 0)
                                << "SELECT (SELECT MIN(c) FROM T) AS mintime, (SELECT MAX(c) FROM T) AS maxtime;";
        QTest::newRow("minmax where") << d.Driver_Get_Time_MinMax("T", "c", "FileNr", 12)
                                      << "SELECT MIN(c) AS mintime, MAX(c) AS maxtime FROM T WHERE FileNr = 12;";
        QTest::newRow("value") << d.Driver_Get_Value("T", "c", "w", 9) << "SELECT c FROM T WHERE w = 9;";
        QTest::newRow("max where range") << d.Driver_Get_Max_Where("T", "x", "c", 5, 9, nullptr, 0)
                                         << "SELECT MAX(x) FROM T WHERE c >= 5 AND  c <= 9";
        // The mask has one bit per column index in the list. The values given after the mask fill
        // those columns in list order: 3 for AssignRecordNr, 1 for SdrNr, 1 for RecordCfgType.
        const uint32_t m3 = d.Driver_Get_ColumnMask(&mea, 3, "AssignRecordNr", "SdrNr", "RecordCfgType");
        QTest::newRow("max where conditions")
            << d.Driver_Get_Max_Where("Measurement_7_Table", "MeasureTime", "MeasureTime", OPEN, 900, &mea, m3, 3u, 1u, 1u)
            << "SELECT MAX(MeasureTime) FROM Measurement_7_Table WHERE AssignRecordNr=3 AND SdrNr=1 AND RecordCfgType=1 "
               "AND MeasureTime <= 900";
        QTest::newRow("max where open") << d.Driver_Get_Max_Where("T", "x", "c", OPEN, OPEN, nullptr, 0)
                                        << "SELECT MAX(x) FROM T";
        const uint32_t m6 = d.Driver_Get_ColumnMask(&mea, 6, "MeasureTime", "AssignRecordNr", "FileNr", "DeviceNr",
                                                    "SdrNr", "RecordCfgType");
        // MeasureTime is a 64-bit column, so its value is passed as 900LL. The order column is
        // appended as ORDER BY.
        QTest::newRow("select")
            << d.Driver_Get_Select("Measurement_7_Table", nullptr, 0, "MeasurePart", false, &mea, m6, 900LL, 3u, 12u,
                                   2u, 1u, 1u)
            << "SELECT * FROM Measurement_7_Table WHERE MeasureTime=900 AND AssignRecordNr=3 AND FileNr=12 AND "
               "DeviceNr=2 AND SdrNr=1 AND RecordCfgType=1 ORDER BY MeasurePart";
        // Bit 11 is the MeasureData blob. A text value for a blob condition makes the builder
        // refuse.
        QTest::newRow("select blob where") << d.Driver_Get_Select("T", nullptr, 0, QString(), false, &mea, 1u << 11,
                                                                  "x", 8u)
                                           << QString();
        // Driver_Get_List_Key pages by (time, counter). Its arguments are table, limit, time
        // column, counter column, start, end, whether a key is given, key time, key counter,
        // descending, then the column list, mask and values.
        const QString kt("Measurement_7_Table"), kc("MeasureTime"), kn("MeasureCounter");
        QTest::newRow("key first page")
            << d.Driver_Get_List_Key(kt, 100, kc, kn, 10, 99, false, 0, 0, false, &mea, m3, 3u, 1u, 1u)
            << "SELECT * FROM Measurement_7_Table WHERE AssignRecordNr=3 AND SdrNr=1 AND RecordCfgType=1 AND "
               "MeasureTime>=10 AND MeasureTime<=99 ORDER BY MeasureTime,MeasureCounter LIMIT 100";
        // With key (50, 7) the lower bound rises from 10 to 50. The OR clause then skips rows up
        // to and including the key.
        QTest::newRow("key past the key")
            << d.Driver_Get_List_Key(kt, 100, kc, kn, 10, 99, true, 50, 7, false, &mea, m3, 3u, 1u, 1u)
            << "SELECT * FROM Measurement_7_Table WHERE AssignRecordNr=3 AND SdrNr=1 AND RecordCfgType=1 AND "
               "MeasureTime>=50 AND MeasureTime<=99 AND (MeasureTime>50 OR MeasureCounter>7) "
               "ORDER BY MeasureTime,MeasureCounter LIMIT 100";
        // A key time of 5 lies before the start of 10, so the lower bound stays at 10. A limit of
        // 0 writes no LIMIT clause.
        QTest::newRow("key before the range")
            << d.Driver_Get_List_Key(kt, 0, kc, kn, 10, OPEN, true, 5, 7, false, nullptr, 0)
            << "SELECT * FROM Measurement_7_Table WHERE MeasureTime>=10 AND (MeasureTime>5 OR MeasureCounter>7) "
               "ORDER BY MeasureTime,MeasureCounter";
        // With an open start, the key time 5 becomes the lower bound.
        QTest::newRow("key open start")
            << d.Driver_Get_List_Key(kt, 3, kc, kn, OPEN, OPEN, true, 5, 7, false, nullptr, 0)
            << "SELECT * FROM Measurement_7_Table WHERE MeasureTime>=5 AND (MeasureTime>5 OR MeasureCounter>7) "
               "ORDER BY MeasureTime,MeasureCounter LIMIT 3";
        // The key counter is printed as a signed 64-bit value, so ~0 - 4 becomes -5.
        QTest::newRow("key counter above 2^63")
            << d.Driver_Get_List_Key(kt, 3, kc, kn, OPEN, OPEN, true, 5, ~0ull - 4, false, nullptr, 0)
            << "SELECT * FROM Measurement_7_Table WHERE MeasureTime>=5 AND (MeasureTime>5 OR MeasureCounter>-5) "
               "ORDER BY MeasureTime,MeasureCounter LIMIT 3";
        // The ByTime variant orders by time alone, but keeps the same key condition.
        QTest::newRow("key by time")
            << d.Driver_Get_List_Key_ByTime(kt, 21, kc, kn, 10, 99, true, 50, 7, false, &mea, m3, 3u, 1u, 1u)
            << "SELECT * FROM Measurement_7_Table WHERE AssignRecordNr=3 AND SdrNr=1 AND RecordCfgType=1 AND "
               "MeasureTime>=50 AND MeasureTime<=99 AND (MeasureTime>50 OR MeasureCounter>7) ORDER BY MeasureTime LIMIT 21";
        // When descending, the start of 500 is the upper bound and the open end adds no lower
        // bound.
        QTest::newRow("key by time, descending")
            << d.Driver_Get_List_Key_ByTime(kt, 0, kc, kn, 500, OPEN, false, 0, 0, true, nullptr, 0)
            << "SELECT * FROM Measurement_7_Table WHERE MeasureTime<=500 ORDER BY MeasureTime DESC";
        // Descending with key (450, 9): the upper bound drops from 500 to 450, and the key clause
        // uses < to continue below the key.
        QTest::newRow("key descending")
            << d.Driver_Get_List_Key(kt, 3000, kc, kn, 500, 400, true, 450, 9, true, nullptr, 0)
            << "SELECT * FROM Measurement_7_Table WHERE MeasureTime<=450 AND MeasureTime>=400 AND (MeasureTime<450 OR "
               "MeasureCounter<9) ORDER BY MeasureTime DESC,MeasureCounter DESC LIMIT 3000";
        // A key time of 600 lies above the start of 500, so the upper bound stays at 500.
        QTest::newRow("key descending, before the range")
            << d.Driver_Get_List_Key(kt, 3000, kc, kn, 500, OPEN, true, 600, 9, true, nullptr, 0)
            << "SELECT * FROM Measurement_7_Table WHERE MeasureTime<=500 AND (MeasureTime<600 OR MeasureCounter<9) "
               "ORDER BY MeasureTime DESC,MeasureCounter DESC LIMIT 3000";
        // Driver_Get_List takes table, column list, mask, order column, descending flag, range
        // column, from, to, limit and offset. An empty range column means no WHERE clause.
        QTest::newRow("list page") << d.Driver_Get_List("Measurement_7_Hour_Table", nullptr, 0, QString(), false,
                                                        QString(), OPEN, OPEN, 1000, 2000)
                                   << "SELECT * FROM Measurement_7_Hour_Table LIMIT 1000 OFFSET 2000";
        // The rows that follow cover the range forms: both ends open give nothing, one open end
        // gives a single comparison, equal ends give "=", and two different ends give BETWEEN.
        QTest::newRow("list open") << d.Driver_Get_List("T", nullptr, 0, QString(), false, "c", OPEN, OPEN, 0, 0)
                                   << "SELECT * FROM T";
        QTest::newRow("list lte") << d.Driver_Get_List("T", nullptr, 0, QString(), false, "c", OPEN, 100, 0, 0)
                                  << "SELECT * FROM T WHERE c <= 100";
        QTest::newRow("list gte") << d.Driver_Get_List("T", nullptr, 0, QString(), false, "c", -5, OPEN, 0, 0)
                                  << "SELECT * FROM T WHERE c >= -5";
        QTest::newRow("list equal") << d.Driver_Get_List("T", nullptr, 0, QString(), false, "c", 7, 7, 0, 0)
                                    << "SELECT * FROM T WHERE c = 7";
        QTest::newRow("list order limit") << d.Driver_Get_List("T", nullptr, 0, "o", true, "c", 1, 2, 5, 0)
                                          << "SELECT * FROM T WHERE c BETWEEN 1 AND 2 ORDER BY o DESC LIMIT 5";
        // A column mask replaces * with the named columns. The no-blob mask leaves out
        // MeasureData.
        QTest::newRow("list columns")
            << d.Driver_Get_List("Measurement_7_Table", &mea, d.Driver_Get_NoBlobMask(&mea), "SdrNr", false,
                                 "MeasureTime", 900, 900, 0, 0)
            << "SELECT MeasureTime,MeasureCounter,AssignRecordNr,FileNr,DeviceNr,SdrNr,MeasureTemp,RecordCfgType,"
               "MeasureFreq1,MeasureFreq2,MeasurePart FROM Measurement_7_Table WHERE MeasureTime = 900 ORDER BY SdrNr";
        // Unlike Driver_Get_Max_Where, this writes the range condition before the mask conditions.
        QTest::newRow("list where range")
            << d.Driver_Get_List_Where("Measurement_7_Table", nullptr, 0, 100, 200, "MeasureTime", false, "MeasureTime",
                                       10, 20, &mea, m3, 3u, 1u, 1u)
            << "SELECT * FROM Measurement_7_Table WHERE MeasureTime BETWEEN 10 AND 20 AND AssignRecordNr=3 AND SdrNr=1 "
               "AND RecordCfgType=1 ORDER BY MeasureTime LIMIT 100 OFFSET 200";
        const SqlColumnList ar = list(CSQLcreate::ColumnList_AssignRecord);
        QTest::newRow("list where only")
            << d.Driver_Get_List_Where("AssignRecord_Table", nullptr, 0, 0, 0, "AddTime", false, "AddTime", OPEN, OPEN,
                                       &ar, d.Driver_Get_ColumnMask(&ar, 1, "LocationNr"), 9u)
            << "SELECT * FROM AssignRecord_Table WHERE LocationNr=9 ORDER BY AddTime";
        // Select mask 3 picks LocationNr and LocationName. Where mask 2 picks LocationName only,
        // and its text value has its quote doubled.
        QTest::newRow("list where text")
            << d.Driver_Get_List_Where("Location_Table", &loc, 3, 0, 0, QString(), false, QString(), OPEN, OPEN, &loc, 2,
                                       "a'b")
            << "SELECT LocationNr,LocationName FROM Location_Table WHERE LocationName='a''b'";
        // A null list with a zero mask deletes every row.
        QTest::newRow("delete all") << d.Driver_Delete("RecordCfg_Table", nullptr, 0) << "DELETE FROM RecordCfg_Table";
        QTest::newRow("delete where") << d.Driver_Delete("Location_Table", &loc, 3, 4u, "x'") << "DELETE FROM "
                                                                                               "Location_Table WHERE "
                                                                                               "LocationNr=4 AND "
                                                                                               "LocationName='x'''";
    }

    // The comparison shows the first differing text when a builder changes.
    void texts()
    {
        QFETCH(QString, built);
        QFETCH(QString, expected);
        QCOMPARE(built, expected);
    }

    void masks()
    {
        CSQLdriver_Sqlite d{QSqlDatabase()};
        const SqlColumnList mea = list(CSQLcreate::ColumnList_Measurement);
        // Bits are column indexes in ColumnList_Measurement: FileNr is 3 and SdrNr is 5.
        QCOMPARE(d.Driver_Get_ColumnMask(&mea, 2, "SdrNr", "FileNr"), (1u << 5) | (1u << 3));
        // Names are matched case-sensitively, so "filenr" matches nothing.
        QCOMPARE(d.Driver_Get_ColumnMask(&mea, 1, "filenr"), 0u);
        QCOMPARE(d.Driver_Get_ColumnMask(&mea, 0, "FileNr"), 0u);
        // The null name ends the list of names, so SdrNr after it adds no bit.
        QCOMPARE(d.Driver_Get_ColumnMask(&mea, 3, "FileNr", nullptr, "SdrNr"), 1u << 3);
        // 0x7FF sets bits 0 to 10, which is every column except MeasureData at index 11.
        QCOMPARE(d.Driver_Get_NoBlobMask(&mea), 0x7FFu);
    }

    // Bound blobs are accepted only when their length is from 8 to 131072 bytes; 7 and 131073 fall
    // just outside.
    void boundBlobLengths_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("bound");
        QTest::newRow("7") << 7 << false;
        QTest::newRow("8") << 8 << true;
        QTest::newRow("131072") << 131072 << true;
        QTest::newRow("131073") << 131073 << false;
    }

    void boundBlobLengths()
    {
        QFETCH(int, length);
        QFETCH(bool, bound);
        TestDb db(QStringLiteral("blob"));
        // The bytes vary with their position, so the hex comparison below would catch reordered or
        // shifted data.
        QByteArray data(length, '\0');
        for (int i = 0; i < length; ++i)
            data[i] = char(i * 31 + 7);
        const SqlColumnList sdr = list(CSQLcreate::ColumnList_Sdr);
        // The query runs on the driver's own connection, so the rows it stores are visible to
        // db.cli.
        QSqlQuery q(*static_cast<QSqlDatabase *>(db.driver));
        QCOMPARE(db.driver->Driver_Insert_Bound(&q, "Sdr_Table", &sdr, 5u, "hw", "ser", "inf",
                                                static_cast<const void *>(data.constData()), uint(length)),
                 bound);
        // A refused length leaves nothing to run.
        if (!bound)
            return;
        // Driver_Insert_Bound only prepares and binds; the caller runs the statement.
        QVERIFY(q.exec());
        QCOMPARE(db.cli("SELECT hex(SdrData) FROM Sdr_Table WHERE SdrNr=5"), QString::fromLatin1(data.toHex().toUpper()));
        // typeof confirms the data went in as a blob and not as text.
        QCOMPARE(db.cli("SELECT typeof(SdrData) FROM Sdr_Table"), QStringLiteral("blob"));
    }

    void boundStatementIsReused()
    {
        // Rows bound one after the other on one query, with another statement in between.
        TestDb db(QStringLiteral("reuse"));
        const SqlColumnList sdr = list(CSQLcreate::ColumnList_Sdr);
        QSqlQuery q(*static_cast<QSqlDatabase *>(db.driver));
        const QByteArray a(10, 'a'), b(12, 'b');
        QVERIFY(db.driver->Driver_Insert_Bound(&q, "Sdr_Table", &sdr, 1u, "h1", "s1", "i1",
                                               static_cast<const void *>(a.constData()), 10u));
        QVERIFY(q.exec());
        QVERIFY(db.driver->Driver_Insert_Bound(&q, "Sdr_Table", &sdr, 2u, "h2", "s2", "i2",
                                               static_cast<const void *>(b.constData()), 12u));
        QVERIFY(q.exec());
        // Another statement runs on the same query in between, so the next bound insert has to
        // prepare again.
        QVERIFY(q.exec("SELECT COUNT(*) FROM Sdr_Table"));
        QVERIFY(db.driver->Driver_Insert_Bound(&q, "Sdr_Table", &sdr, 3u, "h3", "s3", "i3",
                                               static_cast<const void *>(a.constData()), 10u));
        QVERIFY(q.exec());
        // A duplicate key fails; the next row is stored all the same.
        QVERIFY(db.driver->Driver_Insert_Bound(&q, "Sdr_Table", &sdr, 3u, "h", "s", "i",
                                               static_cast<const void *>(a.constData()), 10u));
        // Key 3 already exists, so running this statement fails.
        QVERIFY(!q.exec());
        QVERIFY(db.driver->Driver_Insert_Bound(&q, "Sdr_Table", &sdr, 4u, "h4", "s4", "i4",
                                               static_cast<const void *>(b.constData()), 12u));
        QVERIFY(q.exec());
        // Each entry is SdrNr, SdrHw and the blob length joined together: row 1 with "h1" and 10
        // bytes gives "1h110". Row 3 keeps its first values after the failed duplicate.
        QCOMPARE(db.cli("SELECT group_concat(SdrNr || SdrHw || length(SdrData), ' ') FROM Sdr_Table"),
                 QStringLiteral("1h110 2h212 3h310 4h412"));
    }

    void hostileTexts_data()
    {
        // The name to write and the bytes expected after a round trip through the file. An
        // embedded NUL cuts the name short at "before".
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("quote") << QByteArray("O'Brien") << QByteArray("O'Brien");
        QTest::newRow("injection") << QByteArray("x'); DROP TABLE File_Table; --")
                                   << QByteArray("x'); DROP TABLE File_Table; --");
        QTest::newRow("placeholders") << QByteArray("%1%2 %3 '%1'") << QByteArray("%1%2 %3 '%1'");
        QTest::newRow("semicolons") << QByteArray(";;; SELECT 1;") << QByteArray(";;; SELECT 1;");
        QTest::newRow("nul") << QByteArray("before\0after", 12) << QByteArray("before");
        QTest::newRow("quotes only") << QByteArray("''''") << QByteArray("''''");
        QTest::newRow("utf8") << QByteArray("Gr\xc3\xbcnberg \xe2\x80\x99") << QByteArray("Gr\xc3\xbcnberg \xe2\x80\x99");
    }

    void hostileTexts()
    {
        // A location name from a monitor file goes into SQL text: it must stay data.
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, stored);
        TestDb db(QStringLiteral("hostile"));
        // The header travels through a monitor file, as an import reads it.
        const QString path = TestEnv::root() + "/hostile.mf";
        {
            COndaroFileFormat out;
            // The same bytes go in as location name and as the final header argument, which ends
            // up in DeviceSer below.
            QCOMPARE(out.Write_Open(path, Records::header(42, name, 3, 1001, 1700000000, name)->Header, 0), QString());
            QString error;
            QCOMPARE(int(out.Write_Close(&error)), 0);
        }
        // An empty header that Read_Open fills from the file.
        Rec h = Records::header(0, "", 0, 0, 0);
        COndaroFileFormat in;
        QCOMPARE(in.Read_Open(path, &h->Header, 0), QString());
        // LocationName is read as a NUL-terminated field, which is where the truncation comes
        // from.
        QCOMPARE(QByteArray(h->Header.LocationName), stored);
        Importer imp(db.driver);
        // On failure, the importer's last error is printed.
        QVERIFY2(imp.header(*h, QString::fromUtf8(name)), qPrintable(imp.adder.clstrLastError));
        // Twelve tables means the ten result tables plus two more. A DROP run from the name would
        // leave fewer.
        QCOMPARE(db.cli("SELECT count(*) FROM sqlite_master WHERE type='table'"), QStringLiteral("12"));
        // Comparing in hex checks the exact bytes, quotes and UTF-8 included.
        QCOMPARE(db.cli("SELECT hex(LocationName) FROM Location_Table WHERE LocationNr=42"),
                 QString::fromLatin1(stored.toHex().toUpper()));
        // DeviceSer is compared against at most the first 63 stored bytes.
        QCOMPARE(db.cli("SELECT hex(DeviceSer) FROM Device_Table WHERE DeviceNr=3"),
                 QString::fromLatin1(stored.left(63).toHex().toUpper()));
        QCOMPARE(db.cli("SELECT count(*) FROM File_Table"), QStringLiteral("1"));
        CSQLget get(db.driver);
        QList<StructLocationList> locations;
        // Reading the name back through CSQLget must return the same text as was stored.
        QVERIFY(get.GetList_Location(&locations));
        QCOMPARE(locations.size(), 1);
        QCOMPARE(locations[0].LocationName, QString::fromUtf8(stored));
    }
};

// Runs the slots without a GUI application object.
QTEST_GUILESS_MAIN(TstSqlDriver)
#include "tst_sqldriver.moc"
