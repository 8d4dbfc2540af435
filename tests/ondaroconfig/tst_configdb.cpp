// The configuration database: receiver keys, creating, opening and closing it through the
// document, transactions, receiver bindings written once, and deleting rows by key.
#include <QSqlQuery>
#include <QTest>
#include <cstring>

#include "helper_configdoc.h"
#include "qmodelconfiglists.h"
#include "qondaroconfigdoc.h"
#include "sqladdconfig.h"
#include "sqldelete.h"

using namespace CfgTest;

namespace {
// Compared text for text with sqlite's .schema output after CreateSqlDb, so any change to the
// tables the document creates must be made here too, column names included.
const char kSchema[] =
    "CREATE TABLE DeviceSdr_Table(DeviceSdrNr INTEGER NOT NULL PRIMARY KEY, LocationNr INTEGER NOT NULL, "
    "LocationName TEXT NOT NULL, DeviceNr INTEGER NOT NULL, DeviceSer TEXT NOT NULL, SdrNr INTEGER NOT NULL, "
    "SdrHw TEXT NOT NULL, SdrSer TEXT NOT NULL, SdrInfo TEXT, SdrData BLOB);\n"
    "CREATE TABLE RecordCfg_Table(RecordCfgNr INTEGER NOT NULL PRIMARY KEY, RecordCfgType INTEGER NOT NULL, "
    "RecordCfgName TEXT NOT NULL, RecordCfgSettings BLOB NOT NULL);\n"
    "CREATE TABLE EventCfg_Table(EventCfgNr INTEGER NOT NULL PRIMARY KEY, EventCfgType INTEGER NOT NULL, "
    "EventCfgName TEXT NOT NULL, EventCfgettings BLOB NOT NULL);\n"
    "CREATE TABLE AssignRecord_Table(AssignRecordNr INTEGER NOT NULL PRIMARY KEY, AddTime INTEGER NOT NULL, "
    "LocationNr INTEGER NOT NULL, RecordCfgNr INTEGER NOT NULL, SdrNr INTEGER NOT NULL, SdrReceiver INTEGER NOT "
    "NULL, SdrStream INTEGER NOT NULL, SdrGain INTEGER NOT NULL, AssignRecordData BLOB);\n"
    "CREATE TABLE AssignEvent_Table(AssignEventNr INTEGER NOT NULL PRIMARY KEY, AddTime INTEGER NOT NULL, "
    "LocationNr INTEGER NOT NULL, EventCfgNr INTEGER NOT NULL, SdrNr INTEGER NOT NULL, AssignRecordNr INTEGER NOT "
    "NULL, AssignEventData BLOB);";

// Zeroed receiver record of version 1 by default; version 2 is used further down to get the
// unsupported-version refusal.
StructMonitorRecord sdrRecord(const QByteArray &serial, uint32_t version = 1)
{
    StructMonitorRecord r;
    std::memset(&r, 0, sizeof r);
    r.RecordKind = MonitorRecord_SdrInfo;
    r.SdrInfo = RecordCfgBuilder::sdr("RtlSdr", serial);
    r.SdrInfo.Version = version;
    RecordCfgBuilder::copyText(r.SdrInfo.SdrInfo, sizeof r.SdrInfo.SdrInfo, "R820T");
    return r;
}

// Zeroed header record; only the location comes from the argument, the rest from
// RecordCfgBuilder::header.
StructMonitorRecord headerRecord(const QByteArray &location)
{
    StructMonitorRecord r;
    std::memset(&r, 0, sizeof r);
    r.RecordKind = MonitorRecord_Header;
    r.Header = RecordCfgBuilder::header(location);
    return r;
}

int rows(const QString &db, const char *table)
{
    return sqlite(db, QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))).toInt();
}

// Rows where only the key matters, since deleting goes by key.
QList<StructSqlRecordCfgItem> recordRows(std::initializer_list<uint32_t> keys)
{
    QList<StructSqlRecordCfgItem> list;
    for (uint32_t k : keys)
        list << StructSqlRecordCfgItem{k, 2, QStringLiteral("x"), QByteArray()};
    return list;
}
}

class TstConfigDb : public QObject
{
    Q_OBJECT

private slots:
    void receiverKey_data()
    {
        QTest::addColumn<uint>("sdr");
        QTest::addColumn<uint>("location");
        QTest::addColumn<uint>("key");
        // Pinned results of DeviceSdrMagic for two argument pairs; any change to the function
        // shows here.
        QTest::newRow("receiver 1 at location 1") << 1u << 1u << 0xD0BA39B0u;
        QTest::newRow("receiver 0 at location 0") << 0u << 0u << 0x9ADD2096u;
    }

    void receiverKey()
    {
        QFETCH(uint, sdr);
        QFETCH(uint, location);
        QFETCH(uint, key);
        QCOMPARE(DeviceSdrMagic(sdr, location), key);
        // Swapping receiver and location gives another key, so the order of the arguments matters.
        QVERIFY(DeviceSdrMagic(1, 2) != DeviceSdrMagic(2, 1));
    }

    void createGivesTheFiveEmptyTables()
    {
        const QString db = path("create.veldb");
        QOndaroConfigDoc doc;
        QCOMPARE(doc.CreateSqlDb(db), QString());
        QVERIFY(doc.IsSqlOpen());
        QCOMPARE(sqlite(db, ".schema"), QString::fromLatin1(kSchema));
        for (const char *t : {"DeviceSdr_Table", "RecordCfg_Table", "EventCfg_Table", "AssignRecord_Table",
                              "AssignEvent_Table"})
            QCOMPARE(rows(db, t), 0);
        doc.CloseSqlDb();
        QVERIFY(!doc.IsSqlOpen());
    }

    void createAndOpenFailures_data()
    {
        QTest::addColumn<bool>("create");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("contains");
        QTest::newRow("create over a configuration database")
            << true << "exists.veldb" << "Can not create SQL-DB: " << "table DeviceSdr_Table already exists";
        QTest::newRow("create in a missing folder")
            << true << "missing/new.veldb" << "Can not create SQL-DB: Can not open: " << "!";
        QTest::newRow("open in a missing folder")
            << false << "missing/old.veldb" << "Can not open SQL-DB: Can not open: " << "!";
    }

    void createAndOpenFailures()
    {
        QFETCH(bool, create);
        QFETCH(QString, file);
        QFETCH(QString, start);
        QFETCH(QString, contains);
        const QString existing = path("exists.veldb");
        QOndaroConfigDoc doc;
        // The file stays between the data rows, so only the first row creates it: a configuration
        // database with one record configuration named "kept".
        if (!QFile::exists(existing)) {
            QCOMPARE(doc.CreateSqlDb(existing), QString());
            const StructMonitorRecord sdr = sdrRecord("00000001");
            // Without an import state, AddData refuses the record.
            QVERIFY(!doc.AddData(&sdr, nullptr)); // no import state: refused
            doc.CloseSqlDb();
            // The row is written after the document closed the database, directly through sqlite.
            QCOMPARE(sqlite(existing, "INSERT INTO RecordCfg_Table VALUES (5, 2, 'kept', x'00112233445566778899')"),
                     QString());
        }
        const QString error = create ? doc.CreateSqlDb(path(file)) : doc.OpenSqlDb(path(file));
        QVERIFY2(error.startsWith(start) && error.contains(contains), qPrintable(error));
        // Every failure leaves no database open, and the existing database keeps its row.
        QVERIFY(!doc.IsSqlOpen());
        // The existing database is as it was.
        QCOMPARE(sqlite(existing, "SELECT RecordCfgName FROM RecordCfg_Table"), QStringLiteral("kept"));
    }

    // "Connect SQL-DB" takes configuration databases only: a result database, another SQLite
    // file or a text file is refused with the open error, and no database stays open.
    void openForeignDatabase_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("contains");
        QTest::newRow("other SQLite file") << "foreign.sqlite" << "CREATE TABLE Other(a INTEGER); INSERT INTO Other VALUES (1);"
                                           << QByteArray() << "no configuration database, RecordCfg_Table";
        QTest::newRow("result database") << "result.veldb"
                                         << "CREATE TABLE Location_Table(LocationNr INTEGER); CREATE TABLE RecordCfg_Table(a);"
                                            " CREATE TABLE EventCfg_Table(a);"
                                         << QByteArray() << "DeviceSdr_Table, AssignRecord_Table, AssignEvent_Table missing";
        QTest::newRow("text file") << "text.veldb" << "" << QByteArray("just some text, no database\n") << "!";
    }
    void openForeignDatabase()
    {
        QFETCH(QString, file);
        QFETCH(QString, sql);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, contains);
        const QString db = path(file);
        QFile::remove(db);
        // A SQL script makes an SQLite file; otherwise the raw bytes are written as the file.
        if (!sql.isEmpty())
            QCOMPARE(sqlite(db, sql), QString());
        else
            QVERIFY(writeBytes(db, bytes));
        QOndaroConfigDoc doc;
        const QString error = doc.OpenSqlDb(db);
        QVERIFY2(error.startsWith("Can not open SQL-DB: Can not open: ") && error.contains(contains), qPrintable(error));
        QVERIFY(!doc.IsSqlOpen());
        // The refused open leaves the document's lists and models empty.
        QVERIFY(doc.List_RecordCfg()->isEmpty());
        QCOMPARE(doc.Model_AssignedEvent()->rowCount(), 0);
        if (bytes.size())
            QCOMPARE(readBytes(db), bytes); // the file is left as it was
    }

    void listsAsStored()
    {
        const QString db = path("lists.veldb");
        {
            QOndaroConfigDoc doc;
            QCOMPARE(doc.CreateSqlDb(db), QString());
        }
        const QString blob = QStringLiteral("x'00112233445566778899'");
        // Rows stored outside the document: three configurations, one without a name; two
        // receivers, one with an empty information text; three record jobs, job 9 with an 8-byte
        // blob; and three event jobs, job 10 with an 8-byte blob.
        QCOMPARE(sqlite(db, QStringLiteral(
                                "INSERT INTO RecordCfg_Table VALUES (1, 2, 'Zeta', %1), (2, 2, '', %1), (3, 2, 'Alpha', %1);"
                                "INSERT INTO DeviceSdr_Table VALUES (5, 1, 'Tal', 1, 'PC', 1, 'hw', 's1', 'i', %1),"
                                " (6, 2, 'Berg', 1, 'PC', 2, 'hw', 's2', '', %1);"
                                "INSERT INTO AssignRecord_Table VALUES (7, 300, 1, 1, 1, 256, 3, -3, %1),"
                                " (8, 100, 1, 1, 1, 0, 0, 0, %1), (9, 200, 1, 1, 1, 0, 0, 0, x'0011223344556677');"
                                "INSERT INTO AssignEvent_Table VALUES (10, 50, 1, 1, 1, 7, x'0011223344556677'),"
                                " (11, 40, 1, 1, 1, 7, %1), (12, 30, 1, 1, 1, 8, %1);")
                                .arg(blob)),
                 QString());
        QOndaroConfigDoc doc;
        QCOMPARE(doc.OpenSqlDb(db), QString());
        // Configurations by name (a row without name is listed too), receivers by location name
        // (one without information text too), jobs by add time without those of 8 stored bytes.
        QStringList names;
        for (const StructSqlRecordCfgItem &r : *doc.List_RecordCfg())
            names << r.RecordCfgName;
        // Configurations come sorted by name, the empty name first.
        QCOMPARE(names, (QStringList{"", "Alpha", "Zeta"}));
        QCOMPARE(doc.List_DeviceSdr()->size(), 2);
        // Receivers are sorted by location name, so Berg comes before Tal.
        QCOMPARE(doc.List_DeviceSdr()->at(0).LocationName, QStringLiteral("Berg"));
        QCOMPARE(doc.List_AssignRecord()->size(), 2);
        // Job 9 is left out for its 8-byte blob. The rest are sorted by add time: job 8 at 100
        // before job 7 at 300.
        QCOMPARE(doc.List_AssignRecord()->at(0).AssignRecordNr, 8u);
        const StructSqlAssignRecordItem &job = doc.List_AssignRecord()->at(1);
        // The stored 256 reads as 0 in the 8-bit receiver field, while stream 3 and gain -3 come
        // back unchanged.
        QCOMPARE(job.SdrReceiver, uint8_t(0));
        QCOMPARE(job.SdrStream, uint8_t(3));
        QCOMPARE(job.SdrGain, int16_t(-3));
        QCOMPARE(job.AddTime, int64_t(300));
        QCOMPARE(doc.List_AssignEvent()->size(), 2);
        // Event job 10 is left out; 12 at add time 30 comes before 11 at 40.
        QCOMPARE(doc.List_AssignEvent()->at(0).AssignEventNr, 12u);
        QCOMPARE(doc.List_AssignEvent()->at(1).AssignEventNr, 11u);
    }

    void transactions()
    {
        QOndaroConfigDoc doc;
        // Without a database, a transaction cannot begin and LastError holds the no-database
        // message; a commit fails too.
        QVERIFY(!doc.BeginTransaction());
        QCOMPARE(doc.LastError(), QStringLiteral("Can not add data to SQL-DB: No SQL-DB open!"));
        QVERIFY(!doc.Commit());

        const QString db = path("transactions.veldb");
        QCOMPARE(doc.CreateSqlDb(db), QString());
        // Commit with no transaction open returns true.
        QVERIFY(doc.Commit()); // nothing open: nothing to do
        QVERIFY(doc.BeginTransaction());
        // A second begin while one is open also returns true.
        QVERIFY(doc.BeginTransaction()); // one transaction only
        StructConfigImportState state;
        // The import state is zeroed before its first use. The header comes first, so the receiver
        // record that follows is bound to location Tal.
        std::memset(&state, 0, sizeof state);
        const StructMonitorRecord h = headerRecord("Tal");
        QVERIFY(doc.AddData(&h, &state));
        const StructMonitorRecord sdr = sdrRecord("00000007");
        QVERIFY(doc.AddData(&sdr, &state));
        // Closing with the transaction open commits it.
        doc.CloseSqlDb();
        // Closing the database committed the open transaction, so the receiver row is in the file.
        QCOMPARE(sqlite(db, "SELECT LocationName, SdrSer FROM DeviceSdr_Table"), QStringLiteral("Tal|00000007"));
    }

    void receiverBindingIsWrittenOnce()
    {
        const QString db = path("binding.veldb");
        QOndaroConfigDoc doc;
        QCOMPARE(doc.CreateSqlDb(db), QString());
        StructConfigImportState state;
        std::memset(&state, 0, sizeof state);
        StructMonitorRecord h = headerRecord("Tal");
        h.Header.DeviceNr = 9;
        RecordCfgBuilder::copyText(h.Header.DeviceSer, sizeof h.Header.DeviceSer, "PC-9");
        // The header gives the location, device number 9 and device serial for the receiver
        // records that follow.
        QVERIFY(doc.AddData(&h, &state));
        StructMonitorRecord sdr = sdrRecord("00000007");
        QVERIFY(doc.AddData(&sdr, &state));
        // A newer record of the same receiver does not replace the binding.
        RecordCfgBuilder::copyText(sdr.SdrInfo.SdrHw, sizeof sdr.SdrInfo.SdrHw, "Other");
        // The same receiver with other hardware text is accepted, but the stored row keeps the
        // first values.
        QVERIFY(doc.AddData(&sdr, &state));
        // Reopening gives a new adder that knows no bindings yet; it finds the key in the table
        // and writes no second row.
        QCOMPARE(doc.OpenSqlDb(db), QString()); // a new adder: the key is found in the table
        QVERIFY(doc.AddData(&h, &state));
        QVERIFY(doc.AddData(&sdr, &state));
        // The row's key is DeviceSdrMagic of receiver number and location number, and the row
        // holds header and receiver fields; more than 8 bytes of SdrData are stored.
        const uint key = DeviceSdrMagic(sdr.SdrInfo.SdrNr, h.Header.LocationNr);
        QCOMPARE(sqlite(db, "SELECT DeviceSdrNr, LocationNr, LocationName, DeviceNr, DeviceSer, SdrNr, SdrHw, SdrSer, "
                            "SdrInfo, length(SdrData) > 8 FROM DeviceSdr_Table"),
                 QStringLiteral("%1|%2|Tal|9|PC-9|%3|RtlSdr|00000007|R820T|1")
                     .arg(key)
                     .arg(h.Header.LocationNr)
                     .arg(sdr.SdrInfo.SdrNr));

        // The same receiver at another location is another binding.
        const StructMonitorRecord other = headerRecord("Berg");
        QVERIFY(doc.AddData(&other, &state));
        // The same receiver under a header of another location makes a second row.
        QVERIFY(doc.AddData(&sdr, &state));
        QCOMPARE(rows(db, "DeviceSdr_Table"), 2);

        const StructMonitorRecord wrong = sdrRecord("00000008", 2);
        QVERIFY(!doc.AddData(&wrong, &state));
        QCOMPARE(doc.LastError(), QStringLiteral("Can not add data to SQL-DB: Unsupported version of SDR-info!"));
        // After the refusal, the import state's status is 3.
        QCOMPARE(state.ullStatus, 3ull);
        StructMonitorRecord measurement;
        std::memset(&measurement, 0, sizeof measurement);
        measurement.RecordKind = MonitorRecord_Measurement;
        // A measurement record is refused as an unsupported data type.
        QVERIFY(!doc.AddData(&measurement, &state));
        QCOMPARE(doc.LastError(), QStringLiteral("Can not add data to SQL-DB: Unsupported data type!"));
    }

    void deleteRowsByKey()
    {
        const QString db = path("delete.veldb");
        {
            QOndaroConfigDoc doc;
            QCOMPARE(doc.CreateSqlDb(db), QString());
        }
        // The triggers abort deleting row 2 or row 4, but only while the row's name is "kept". The
        // test renames rows to switch a failure on.
        QCOMPARE(sqlite(db, "INSERT INTO RecordCfg_Table VALUES (1, 2, 'a', x'00112233445566778899'), "
                            "(2, 2, 'b', x'00112233445566778899'), (3, 2, 'c', x'00112233445566778899'), "
                            "(4, 2, 'd', x'00112233445566778899');"
                            "CREATE TRIGGER keep2 BEFORE DELETE ON RecordCfg_Table WHEN old.RecordCfgName = 'kept' "
                            "AND old.RecordCfgNr = 2 BEGIN SELECT RAISE(ABORT, 'kept row 2'); END;"
                            "CREATE TRIGGER keep4 BEFORE DELETE ON RecordCfg_Table WHEN old.RecordCfgName = 'kept' "
                            "AND old.RecordCfgNr = 4 BEGIN SELECT RAISE(ABORT, 'kept row 4'); END;"),
                 QString());
        // Own named connection, ended in order below: the driver is closed and deleted, and only
        // then is the connection name removed.
        auto *driver = new CSQLdriver_Sqlite(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "delete"));
        driver->setDatabaseName(db);
        QVERIFY(driver->open());
        {
            CSQLdelete del(driver);
            QList<StructSqlRecordCfgItem> list;
            // An empty list is no failure and leaves no message.
            QVERIFY(del.Delete_RecordCfg(list)); // nothing to do
            QCOMPARE(del.clstrLastError, QString());

            // The middle row's statement fails: the others are deleted all the same.
            QCOMPARE(sqlite(db, "UPDATE RecordCfg_Table SET RecordCfgName = 'kept' WHERE RecordCfgNr = 2"), QString());
            list = recordRows({1, 2, 3});
            // Row 2's delete fails, yet rows 1 and 3 are deleted, the list is emptied anyway and
            // the message carries the trigger's text.
            QVERIFY(!del.Delete_RecordCfg(list));
            QVERIFY(list.isEmpty());
            QCOMPARE(sqlite(db, "SELECT group_concat(RecordCfgNr) FROM RecordCfg_Table"), QStringLiteral("2,4"));
            QVERIFY2(del.clstrLastError.startsWith("Can not delete from SQL-DB: (Delete) kept row 2"),
                     qPrintable(del.clstrLastError));

            // Two failures: the message is that of the row nearest the front of the list.
            QCOMPARE(sqlite(db, "UPDATE RecordCfg_Table SET RecordCfgName = 'kept'"), QString());
            // Every row is now named "kept", so both deletes fail; the message is row 4's, the
            // first in the list.
            list = recordRows({4, 2});
            QVERIFY(!del.Delete_RecordCfg(list));
            QVERIFY2(del.clstrLastError.contains("kept row 4"), qPrintable(del.clstrLastError));

            // A key that is not in the table is no failure; the last message stays.
            list = recordRows({99});
            // Deleting a key that is not there succeeds and does not clear the earlier message.
            QVERIFY(del.Delete_RecordCfg(list));
            QVERIFY(del.clstrLastError.contains("kept row 4"));
        }
        driver->close();
        delete driver;
        QSqlDatabase::removeDatabase(QStringLiteral("delete"));
    }

    void deleteEachTable()
    {
        const QString db = path("delete_each.veldb");
        QOndaroConfigDoc doc;
        QCOMPARE(doc.CreateSqlDb(db), QString());
        const QString file = path("sample.velcfg");
        QCOMPARE(writeFile(file, sampleFile()), QString());
        bool end = false;
        // The sample file is imported through the document, which is then closed so the driver
        // below can open the same file.
        doc.LoadFile({file}, &end);
        QVERIFY(end);
        doc.CloseSqlDb();

        auto *driver = new CSQLdriver_Sqlite(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "each"));
        driver->setDatabaseName(db);
        QVERIFY(driver->open());
        {
            CSQLdelete del(driver);
            const RecordCfgBuilder::File f = sampleFile();
            QList<StructSqlDeviceSdrItem> sdrs{
                StructSqlDeviceSdrItem{DeviceSdrMagic(f.Sdrs[1].SdrNr, f.Header.LocationNr), 0, {}, 0, {}, 0, {}, {}, {}, {}}};
            QList<StructSqlAssignRecordItem> jobs{StructSqlAssignRecordItem{32, 0, 0, 0, 0, 0, 0, 0, {}}};
            QList<StructSqlEventCfgItem> events{StructSqlEventCfgItem{21, 0, {}, {}}};
            QList<StructSqlAssignEventItem> eventJobs{StructSqlAssignEventItem{41, 0, 0, 0, 0, 0, {}}};
            QList<StructSqlRecordCfgItem> configs = recordRows({12});
            // One row is deleted from each table by key; each call must succeed.
            QVERIFY(del.Delete_DeviceSdr(sdrs));
            QVERIFY(del.Delete_AssignRecord(jobs));
            QVERIFY(del.Delete_EventCfg(events));
            QVERIFY(del.Delete_AssignEvent(eventJobs));
            QVERIFY(del.Delete_RecordCfg(configs));
        }
        driver->close();
        delete driver;
        QSqlDatabase::removeDatabase(QStringLiteral("each"));
        // What is left: receiver 00000001, configuration 11, no event configuration, record job 31
        // and no event job.
        QCOMPARE(sqlite(db, "SELECT (SELECT group_concat(SdrSer) FROM DeviceSdr_Table), (SELECT group_concat(RecordCfgNr) "
                            "FROM RecordCfg_Table), (SELECT count(*) FROM EventCfg_Table), (SELECT "
                            "group_concat(AssignRecordNr) FROM AssignRecord_Table), (SELECT count(*) FROM "
                            "AssignEvent_Table)"),
                 QStringLiteral("00000001|11|0|31|0"));
    }
};

QTEST_MAIN(TstConfigDb)
#include "tst_configdb.moc"
