// Creation of the result and configuration tables and of the two tables of a location.
#include <QSqlQuery>
#include <QTest>

#include "helper_sqldb.h"
#include "sqlcreate.h"

namespace {
// Every error from CSQLcreate starts with this prefix. State errors follow it with ": ..." and
// failed statements follow it with " table X already exists".
const QString kPrefix = QStringLiteral("Can not create SQL-DB:");
}

// Checks the schemas that CSQLcreate writes into SQLite databases made by TestDb, and the errors
// it returns when the database is missing, closed or already holds a table.
class TstSqlCreate : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs a table name with the exact CREATE text that sqlite_master must hold. Unlike
    // the texts built in the driver test, these have no closing semicolon.
    void resultTables_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("sql");
        QTest::newRow("Location") << "Location_Table"
                                  << "CREATE TABLE Location_Table(LocationNr INTEGER NOT NULL PRIMARY KEY, LocationName "
                                     "TEXT NOT NULL, LocationDataStart INTEGER, LocationDataEnd INTEGER)";
        QTest::newRow("RecordCfg") << "RecordCfg_Table"
                                   << "CREATE TABLE RecordCfg_Table(RecordCfgNr INTEGER NOT NULL PRIMARY KEY, "
                                      "RecordCfgType INTEGER NOT NULL, RecordCfgName TEXT NOT NULL, RecordCfgSettings "
                                      "BLOB NOT NULL)";
        QTest::newRow("EventCfg") << "EventCfg_Table"
                                  << "CREATE TABLE EventCfg_Table(EventCfgNr INTEGER NOT NULL PRIMARY KEY, EventCfgType "
                                     "INTEGER NOT NULL, EventCfgName TEXT NOT NULL, EventCfgettings BLOB NOT NULL)";
        QTest::newRow("Device") << "Device_Table"
                                << "CREATE TABLE Device_Table(DeviceNr INTEGER NOT NULL PRIMARY KEY, DeviceSer TEXT NOT NULL)";
        QTest::newRow("Sdr") << "Sdr_Table"
                             << "CREATE TABLE Sdr_Table(SdrNr INTEGER NOT NULL PRIMARY KEY, SdrHw TEXT NOT NULL, SdrSer "
                                "TEXT NOT NULL, SdrInfo TEXT, SdrData BLOB)";
        QTest::newRow("AssignRecord")
            << "AssignRecord_Table"
            << "CREATE TABLE AssignRecord_Table(AssignRecordNr INTEGER NOT NULL PRIMARY KEY, AddTime INTEGER NOT NULL, "
               "LocationNr INTEGER NOT NULL, RecordCfgNr INTEGER NOT NULL, SdrNr INTEGER NOT NULL, SdrReceiver INTEGER "
               "NOT NULL, SdrStream INTEGER NOT NULL, SdrGain INTEGER NOT NULL, AssignRecordData BLOB)";
        QTest::newRow("AssignEvent")
            << "AssignEvent_Table"
            << "CREATE TABLE AssignEvent_Table(AssignEventNr INTEGER NOT NULL PRIMARY KEY, AddTime INTEGER NOT NULL, "
               "LocationNr INTEGER NOT NULL, EventCfgNr INTEGER NOT NULL, SdrNr INTEGER NOT NULL, AssignRecordNr INTEGER "
               "NOT NULL, AssignEventData BLOB)";
        QTest::newRow("File") << "File_Table"
                              << "CREATE TABLE File_Table(FileNr INTEGER NOT NULL PRIMARY KEY, FileMagic INTEGER NOT "
                                 "NULL, FileName TEXT NOT NULL, DeviceNr INTEGER NOT NULL, LocationNr INTEGER NOT NULL, "
                                 "FileLoadFlags INTEGER, FileCreateTime INTEGER, FileEndTime INTEGER)";
        // Both event tables share this column list. Having no PRIMARY KEY, they accept identical
        // rows, which locationTables relies on.
        const QString events = "(LocationNr INTEGER NOT NULL, EventType INTEGER NOT NULL, EventPriority INTEGER NOT "
                               "NULL, EventMagic INTEGER NOT NULL, EventStart INTEGER NOT NULL, EventEnd INTEGER NOT "
                               "NULL, EventRepeat INTEGER NOT NULL, AssignEventNr INTEGER NOT NULL, EventCfgNr INTEGER "
                               "NOT NULL, FileNr INTEGER NOT NULL, DeviceNr INTEGER NOT NULL, EventData BLOB NOT NULL)";
        QTest::newRow("GeneralEvent") << "GeneralEvent_Table" << "CREATE TABLE GeneralEvent_Table" + events;
        QTest::newRow("GeneralEventDebug") << "GeneralEventDebug_Table" << "CREATE TABLE GeneralEventDebug_Table" + events;
    }

    // The TestDb named "result" is expected to already hold the result tables, so this only reads
    // sqlite_master through db.cli.
    void resultTables()
    {
        // Seen by a second process: the tables were committed.
        QFETCH(QString, table);
        // The table name is pasted into the query text. This is harmless only because it comes
        // from the fixed rows above.
        QFETCH(QString, sql);
        TestDb db(QStringLiteral("result"));
        // Ten is the number of data rows, so the result set must contain exactly those tables and
        // no index or other object.
        QCOMPARE(db.cli("SELECT count(*) FROM sqlite_master"), QStringLiteral("10"));
        QCOMPARE(db.cli("SELECT sql FROM sqlite_master WHERE name='" + table + "'"), sql);
    }

    // The false argument gives an empty database here, as the final listing of sqlite_master
    // shows.
    void existingTableFailsAndCommitsNothing()
    {
        TestDb db(QStringLiteral("existing"), false);
        // A Location_Table with a different layout makes the first CREATE inside
        // CreateResultTables fail.
        QVERIFY(db.exec("CREATE TABLE Location_Table(x INTEGER)"));
        {
            // The inner scope ends the creator before the database is reopened, so the listing
            // afterwards shows only what was committed.
            CSQLcreate create(db.driver);
            const QString error = create.CreateResultTables();
            // startsWith is used because the message may carry more text after the SQLite error.
            QVERIFY2(error.startsWith(kPrefix + " table Location_Table already exists"), qPrintable(error));
        }
        QVERIFY(db.reopen(false)); // the caller closes the database
        // Only the pre-existing table remains: none of the other nine result tables survive the
        // failure, so creation is all or nothing.
        QCOMPARE(db.cli("SELECT group_concat(name) FROM sqlite_master"), QStringLiteral("Location_Table"));
    }

    // A null driver is reported as "No valid database!". A driver over a default QSqlDatabase,
    // which is not open, is reported as "Database is not open!". Each create method returns the
    // same text.
    void notReady()
    {
        CSQLcreate none(nullptr);
        QCOMPARE(none.CreateResultTables(), kPrefix + ": No valid database!");
        QCOMPARE(none.CreateMeasurementTable("1"), kPrefix + ": No valid database!");
        CSQLdriver_Sqlite closed{QSqlDatabase()};
        CSQLcreate create(&closed);
        QCOMPARE(create.CreateResultTables(), kPrefix + ": Database is not open!");
        QCOMPARE(create.CreateMeasurementHourTable("1"), kPrefix + ": Database is not open!");
    }

    // The string argument is pasted into the table names, so "7" gives Measurement_7_Table and
    // Measurement_7_Hour_Table. An empty QString means success.
    void locationTables()
    {
        TestDb db(QStringLiteral("location"));
        CSQLcreate create(db.driver);
        QCOMPARE(create.CreateMeasurementTable("7"), QString());
        QCOMPARE(create.CreateMeasurementHourTable("7"), QString());
        // "0" is accepted as a suffix like any other, as the count check below shows.
        QCOMPARE(create.CreateMeasurementTable("0"), QString());
        QCOMPARE(db.cli("SELECT sql FROM sqlite_master WHERE name='Measurement_7_Table'"),
                 QStringLiteral("CREATE TABLE Measurement_7_Table(MeasureTime INTEGER NOT NULL, MeasureCounter INTEGER "
                                "NOT NULL, AssignRecordNr INTEGER NOT NULL, FileNr INTEGER NOT NULL, DeviceNr INTEGER "
                                "NOT NULL, SdrNr INTEGER NOT NULL, MeasureTemp INTEGER, RecordCfgType INTEGER NOT "
                                "NULL, MeasureFreq1 INTEGER, MeasureFreq2 INTEGER, MeasurePart INTEGER NOT NULL, "
                                "MeasureData BLOB NOT NULL)"));
        // The hour table holds only its key column, so each hour value can appear once.
        QCOMPARE(db.cli("SELECT sql FROM sqlite_master WHERE name='Measurement_7_Hour_Table'"),
                 QStringLiteral("CREATE TABLE Measurement_7_Hour_Table(MeasureHour INTEGER PRIMARY KEY)"));
        QCOMPARE(db.cli("SELECT count(*) FROM sqlite_master WHERE name='Measurement_0_Table'"), QStringLiteral("1"));
        // The measurement table's indexes over time, running number, and file number and time.
        QCOMPARE(db.cli("SELECT group_concat(sql, '|') FROM sqlite_master WHERE type='index' AND tbl_name='Measurement_7_Table'"),
                 QStringLiteral("CREATE INDEX Measurement_7_Time_Index ON Measurement_7_Table(MeasureTime)|"
                                "CREATE INDEX Measurement_7_Counter_Index ON Measurement_7_Table(MeasureCounter)|"
                                "CREATE INDEX Measurement_7_File_Index ON Measurement_7_Table(FileNr, MeasureTime)"));
        // Creating the same location table again fails with the SQLite message behind the prefix.
        const QString again = create.CreateMeasurementTable("7");
        QVERIFY2(again.startsWith(kPrefix + " table Measurement_7_Table already exists"), qPrintable(again));

        // One row per hour; rows of events and measurements may repeat.
        QVERIFY(db.exec("INSERT INTO Measurement_7_Hour_Table VALUES (3600)"));
        // The second insert of hour 3600 breaks the PRIMARY KEY and is refused.
        QVERIFY(!db.exec("INSERT INTO Measurement_7_Hour_Table VALUES (3600)"));
        // Twelve values fill the twelve measurement columns, with the blob last. There is no key,
        // so the same row can go in twice.
        const QString row = "VALUES (1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0, x'0102030405060708090A')";
        QVERIFY(db.exec("INSERT INTO Measurement_7_Table " + row));
        QVERIFY(db.exec("INSERT INTO Measurement_7_Table " + row));
        // Twelve values match the shared event column list; the blob comes last.
        const QString ev = "VALUES (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, x'0102030405060708090A')";
        // The "location" database also holds the result tables, since both event tables exist
        // here.
        for (const char *t : {"GeneralEvent_Table", "GeneralEventDebug_Table"}) {
            QVERIFY(db.exec(QStringLiteral("INSERT INTO %1 ").arg(t) + ev));
            QVERIFY(db.exec(QStringLiteral("INSERT INTO %1 ").arg(t) + ev));
        }
        // The three counts are concatenated as text. Two rows in each table gives "2" || "2" ||
        // "2" = "222".
        QCOMPARE(db.cli("SELECT (SELECT count(*) FROM GeneralEvent_Table) || (SELECT count(*) FROM "
                        "GeneralEventDebug_Table) || (SELECT count(*) FROM Measurement_7_Table)"),
                 QStringLiteral("222"));
    }

    // Starts from an empty database. The config set is exactly these five tables, compared in the
    // order sqlite_master lists them.
    void configTables()
    {
        TestDb db(QStringLiteral("config"), false);
        CSQLcreate create(db.driver);
        QCOMPARE(create.CreateConfigTables(), QString());
        QCOMPARE(db.cli("SELECT group_concat(name) FROM sqlite_master"),
                 QStringLiteral("DeviceSdr_Table,RecordCfg_Table,EventCfg_Table,AssignRecord_Table,AssignEvent_Table"));
        // DeviceSdr_Table merges location, device and SDR columns into one row keyed by
        // DeviceSdrNr.
        QCOMPARE(db.cli("SELECT sql FROM sqlite_master WHERE name='DeviceSdr_Table'"),
                 QStringLiteral("CREATE TABLE DeviceSdr_Table(DeviceSdrNr INTEGER NOT NULL PRIMARY KEY, LocationNr "
                                "INTEGER NOT NULL, LocationName TEXT NOT NULL, DeviceNr INTEGER NOT NULL, DeviceSer TEXT "
                                "NOT NULL, SdrNr INTEGER NOT NULL, SdrHw TEXT NOT NULL, SdrSer TEXT NOT NULL, SdrInfo "
                                "TEXT, SdrData BLOB)"));
    }
};

// Runs the slots without a GUI application object.
QTEST_GUILESS_MAIN(TstSqlCreate)
#include "tst_sqlcreate.moc"
