// A monitor file written by the real recorder (driver plug-in on the simulated receiver) goes
// through the record adder as an import does it: every record is in the database once.
#include <QSet>
#include <QSqlQuery>
#include <cstring>
#include <QTest>

#include "helper_recorder.h"
#include "helper_sqldb.h"
#include "recordcfgbuilder.h"
#include "sqlcreate.h"
#include "sqlget.h"
#include "systemsignalling.h"

namespace {
// Counts newline characters, so a last line without a trailing newline is not counted; a file that
// cannot be opened counts as 0, which lets the polling below simply keep waiting until the file
// appears.
int lineCount(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
}

// Imports one file in one transaction, the way the importers do; the records that failed.
int importFile(CSQLdriver *driver, Importer &imp, const QString &path, QString *error)
{
    COndaroFileFormat reader;
    StructMonitorFileHeader h;
    *error = reader.Read_Open(path, &h, 0);
    if (!error->isEmpty())
        return -1;
    driver->transaction();
    auto rec = std::make_unique<StructMonitorRecord>();
    // Zeroes the whole record so that only the header fields carry data when it is passed to the
    // importer as the header record.
    std::memset(rec.get(), 0, sizeof(StructMonitorRecord));
    rec->RecordKind = MonitorRecord_Header;
    rec->Header = h;
    // A rejected header ends the import with 1 and still commits; the second import pass relies on
    // this, expecting 1 and the "already stored" message.
    if (!imp.header(*rec, path)) {
        *error = imp.adder.clstrLastError;
        driver->commit();
        return 1;
    }
    int failed = 0;
    QString readError;
    // Reading stops at the first result other than MonitorFile_Ok, whether end of file or a read
    // error; the same record buffer is reused for every record.
    while (reader.Read_Record(rec.get(), &readError) == MonitorFile_Ok)
        if (!imp.add(*rec)) {
            ++failed;
            *error = imp.adder.clstrLastError;
        }
    // Closing the file counts as one more failure if it does not succeed, so a clean import
    // returns exactly 0.
    if (!imp.adder.ChangeValue_FileEnd(imp.state))
        ++failed;
    driver->commit();
    return failed;
}
}

class TstSqlImport : public QObject
{
    Q_OBJECT

private slots:
    void recorderFileIsStoredOnce()
    {
        using namespace RecordCfgBuilder;
        RecorderCase c(QStringLiteral("import"), QStringLiteral(ONDARO_RTLSDR_DRIVER));
        const QString commandFile = c.dir + "/command.log";
        File cfg;
        cfg.Header = header("Testplatz");
        const quint32 loc = cfg.Header.LocationNr;
        cfg.Sdrs << sdr("RtlSdr", "00000001");
        // The simulated tone at 100500000 lies between the two frequencies given to the
        // power-level event below, so the event is expected to fire.
        cfg.RecordCfgs << spectrum(1, "Band", 99000000, 101000000, 500, 2000, 250);
        cfg.AssignRecords << assignRecord(1, loc, 1, cfg.Sdrs[0].SdrNr);
        cfg.EventCfgs << powerLevel(1, "Tone", 100490000, 100510000, -127, -80);
        cfg.AssignEvents << assignEvent(1, loc, 1, cfg.Sdrs[0].SdrNr, 1,
                                        "/bin/sh -c \"echo fired >> '" + commandFile.toUtf8() + "'\"");
        QCOMPARE(write(c.reccfg, cfg), QString());

        QProcess p;
        c.start(p, {"LD_LIBRARY_PATH=" + QStringLiteral(ONDARO_SIM_DIR), "ONDARO_SIM_TONES=100500000:-20",
                    "ONDARO_SIM_DEVICES=1"});
        QVERIFY(p.state() == QProcess::Running);
        // Waits up to 60 seconds for three fired events before asking the recorder to quit and
        // expecting a clean exit with code 0.
        QTRY_VERIFY_WITH_TIMEOUT(lineCount(commandFile) >= 3, 60000);
        QVERIFY(QSystemSignalling::SetEventQ(QStringLiteral("OndaroRecord_Quit")));
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);

        QStringList names;
        const QList<QList<StructMonitorRecord>> files = c.readResults(&names);
        QVERIFY(!files.isEmpty());
        // Counts are indexed by RecordKind, and kinds of 10 or more fall into slot 0; the sets
        // hold distinct configuration numbers because the same configuration can be written into
        // several files but should be stored once.
        int counts[10] = {};
        QList<QByteArray> measurements;
        QSet<quint32> configs[7];
        for (const QList<StructMonitorRecord> &records : files)
            for (const StructMonitorRecord &r : records) {
                ++counts[r.RecordKind < 10 ? r.RecordKind : 0];
                if (r.RecordKind == MonitorRecord_Measurement)
                    measurements << Records::encoded(r);
                switch (r.RecordKind) {
                case MonitorRecord_RecordCfg: configs[2].insert(r.RecordCfg.RecordCfgNr); break;
                case MonitorRecord_EventCfg: configs[3].insert(r.EventCfg.EventCfgNr); break;
                case MonitorRecord_SdrInfo: configs[4].insert(r.SdrInfo.SdrNr); break;
                case MonitorRecord_AssignRecord: configs[5].insert(r.AssignRecord.AssignRecordNr); break;
                case MonitorRecord_AssignEvent: configs[6].insert(r.AssignEvent.AssignEventNr); break;
                default: break;
                }
            }
        QVERIFY(counts[MonitorRecord_Measurement] >= 2);
        QVERIFY(counts[MonitorRecord_Event] >= 1);

        TestDb db(QStringLiteral("import"));
        Importer imp(db.driver);
        // One importer is shared across all files on the first pass; every file must import with
        // no failed record.
        for (const QString &n : names) {
            QString error;
            QCOMPARE(importFile(db.driver, imp, c.results + "/" + n, &error), 0);
        }
        // The same files imported again add nothing.
        for (const QString &n : names) {
            // A fresh importer per file on the second pass, so the duplicate is detected from the
            // database contents rather than from importer state.
            Importer again(db.driver);
            QString error;
            QCOMPARE(importFile(db.driver, again, c.results + "/" + n, &error), 1);
            QCOMPARE(error, QStringLiteral("Can not add data to SQL-DB: File already stored!"));
        }

        const QString table = CSQLcreate::MeasurementTableName(loc);
        // Expected row counts in the order of the query below: one File_Table row per file, one
        // row per measurement, event and debug event, and one row per distinct configuration
        // number.
        const QString expected = QString("%1|%2|%3|%4|%5|%6|%7|%8|%9")
                                     .arg(files.size())
                                     .arg(counts[MonitorRecord_Measurement])
                                     .arg(counts[MonitorRecord_Event])
                                     .arg(counts[MonitorRecord_EventDebug])
                                     .arg(configs[2].size())
                                     .arg(configs[3].size())
                                     .arg(configs[4].size())
                                     .arg(configs[5].size())
                                     .arg(configs[6].size());
        const QString countSql = "SELECT (SELECT count(*) FROM File_Table), (SELECT count(*) FROM " + table
                                 + "), (SELECT count(*) FROM GeneralEvent_Table), (SELECT count(*) FROM "
                                   "GeneralEventDebug_Table), (SELECT count(*) FROM RecordCfg_Table), (SELECT count(*) "
                                   "FROM EventCfg_Table), (SELECT count(*) FROM Sdr_Table), (SELECT count(*) FROM "
                                   "AssignRecord_Table), (SELECT count(*) FROM AssignEvent_Table)";
        QCOMPARE(db.cli(countSql), expected);
        // With 4 measurements the result must be "4 4": as many distinct counters as measurements,
        // and the largest counter equal to that number.
        QCOMPARE(db.cli("SELECT count(DISTINCT MeasureCounter) || ' ' || max(MeasureCounter) FROM " + table),
                 QString("%1 %1").arg(counts[MonitorRecord_Measurement]));

        // The data of every measurement byte for byte, in file order.
        QSqlQuery q(*static_cast<QSqlDatabase *>(db.driver));
        QVERIFY(q.exec("SELECT MeasureData FROM " + table + " ORDER BY MeasureCounter"));
        int i = 0;
        while (q.next()) {
            QVERIFY(i < measurements.size());
            // Each stored blob must equal the encoding of the measurement read at the same
            // position across the files, in file order.
            QCOMPARE(q.value(0).toByteArray(), measurements[i++]);
        }
        // Guards against the table holding fewer rows than the files contain measurements.
        QCOMPARE(i, measurements.size());
    }
};

QTEST_GUILESS_MAIN(TstSqlImport)
#include "tst_sqlimport.moc"
