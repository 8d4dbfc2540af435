// OndaroMakeCfgDb as run.sh runs it: a real SQLite file made from a device configuration and a
// record configuration file; the rows are read with sqlite3 and the location is exported from
// them as the steward exports it before an upload.
#include <QtTest>

#include "ondarofileformat.h"
#include "qondaroexport2file.h"
#include "recordcfgbuilder.h"
#include "sqldriver.h"
#include "sqlget.h"
#include "testenv.h"

#include <memory>

using namespace RecordCfgBuilder;

namespace {
const QByteArray kLocation = "Platz am Hang";
const QByteArray kCommand = "/bin/sh /opt/on-event.sh";

QString sqlite(const QString &db, const QString &sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {db, sql});
    if (!p.waitForFinished(60000))
        return QStringLiteral("<sqlite3 did not finish>");
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The device configuration a location's recorder writes: its header and its receivers.
File deviceCfg(const QStringList &serials)
{
    File f;
    f.Header = header(kLocation);
    f.Header.DeviceNr = 0x1234;
    copyText(f.Header.DeviceSer, sizeof f.Header.DeviceSer, "PC-7");
    for (const QString &s : serials)
        f.Sdrs << sdr("RtlSdr", s.toUtf8());
    return f;
}

// A record configuration as OndaroMakeCfg writes it, made for the named location: one spectrum
// job per receiver and, when asked, a power-level event on the first job.
File recordCfg(const QByteArray &location, const QStringList &jobSerials, bool withEventCfg,
               const QStringList &moreSerials = QStringList())
{
    File f;
    f.Header = header(location);
    f.RecordCfgs << spectrum(1, "Band", 446000000, 446200000, 400, 60000, 1000);
    quint32 nr = 0;
    for (const QString &s : jobSerials + moreSerials)
        f.Sdrs << sdr("RtlSdr", s.toUtf8());
    for (const QString &s : jobSerials)
        f.AssignRecords << assignRecord(++nr, f.Header.LocationNr, 1, sdr("RtlSdr", s.toUtf8()).SdrNr);
    if (withEventCfg)
        f.EventCfgs << powerLevel(1, "Channel 5 busy", 446050000, 446062500, -127, -80);
    const QByteArray serial = (jobSerials.isEmpty() ? QStringLiteral("00000001") : jobSerials.first()).toUtf8();
    f.AssignEvents << assignEvent(1, f.Header.LocationNr, 1, sdr("RtlSdr", serial).SdrNr, nr ? 1 : 0, kCommand);
    return f;
}

struct Run {
    int code = -1;
    QByteArray out, err;
};

Run makeDb(const QStringList &args)
{
    Run r;
    QProcess p;
    p.start(TestEnv::binDir() + QStringLiteral("/OndaroMakeCfgDb"), args);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(10000);
        r.err = "<did not finish>";
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Exports the location from the database's rows with the steward's exporter; the records of the
// written file, empty with the error in *error.
QList<StructMonitorRecord> exportLocation(const QString &db, uint32_t location, const QString &file, QString *error)
{
    QList<StructMonitorRecord> records;
    {
        CSQLdriver_Sqlite driver;
        driver.setDatabaseName(db);
        if (!driver.open()) {
            *error = QStringLiteral("cannot open the database");
            return records;
        }
        QList<StructSqlRecordCfgItem> recordCfgs;
        QList<StructSqlAssignRecordItem> recordJobs;
        QList<StructSqlDeviceSdrItem> bindings;
        QList<StructSqlEventCfgItem> eventCfgs;
        QList<StructSqlAssignEventItem> eventJobs;
        {
            CSQLget get(&driver);
            get.GetList_RecordCfg(&recordCfgs);
            get.GetList_AssignRecord(&recordJobs, 0);
            get.GetList_DeviceSdr(&bindings);
            get.GetList_EventCfg(&eventCfgs);
            get.GetList_AssignEvent(&eventJobs, 0);
        }
        driver.close();
        QOndaroExport2File exporter;
        exporter.pListRecordCfg = &recordCfgs;
        exporter.pListAssignRecord = &recordJobs;
        exporter.pListDeviceSdr = &bindings;
        exporter.pListEventCfg = &eventCfgs;
        exporter.pListAssignEvent = &eventJobs;
        *error = exporter.ExportLocation(file, location);
    }
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    if (!error->isEmpty())
        return records;
    COndaroConfig reader;
    StructMonitorFileHeader h;
    *error = reader.Read_Open(file, &h, 0);
    StructMonitorRecord r;
    r.RecordKind = MonitorRecord_Header;
    r.Header = h;
    records << r;
    QString readError;
    while (error->isEmpty() && reader.Read_Record(&r, &readError) == MonitorFile_Ok)
        records << r;
    return records;
}
} // namespace

class TstMakeCfgDb : public QObject
{
    Q_OBJECT

    QString m_dir;

private slots:
    void init()
    {
        m_dir = TestEnv::root() + QStringLiteral("/") + QString::fromLatin1(QTest::currentTestFunction()) + '-'
                + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
        QVERIFY(QDir().mkpath(m_dir));
    }

    void createsTheLocationsDatabase()
    {
        const QString devcfg = m_dir + "/generate.velcfg", reccfg = m_dir + "/record.velcfg", db = m_dir + "/steward.veldb";
        const File device = deviceCfg({"00000001", "00000002"});
        QCOMPARE(write(devcfg, device), QString());
        // Made for another location, with a receiver of its own that no job uses.
        QCOMPARE(write(reccfg, recordCfg("Somewhere else", {"00000001", "00000002"}, true, {"00000099"})), QString());

        const Run r = makeDb({"--db", db, "--devcfg", devcfg, "--reccfg", reccfg});
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY2(r.out.contains("location \"Platz am Hang\"") && r.out.contains("2 receiver(s)")
                     && r.out.contains("2 record job(s)") && r.out.contains("1 event job(s)"),
                 r.out.constData());

        const QString loc = QString::number(device.Header.LocationNr);
        QCOMPARE(sqlite(db, "SELECT LocationNr, LocationName, DeviceSer, SdrSer FROM DeviceSdr_Table ORDER BY SdrSer"),
                 QString("%1|Platz am Hang|PC-7|00000001\n%1|Platz am Hang|PC-7|00000002").arg(loc));
        QCOMPARE(sqlite(db, "SELECT count(*) FROM RecordCfg_Table"), QString("1"));
        QCOMPARE(sqlite(db, "SELECT count(*) FROM EventCfg_Table"), QString("1"));
        QCOMPARE(sqlite(db, "SELECT AssignRecordNr, LocationNr FROM AssignRecord_Table ORDER BY AssignRecordNr"),
                 QString("1|%1\n2|%1").arg(loc));
        QCOMPARE(sqlite(db, "SELECT AssignEventNr, LocationNr, AssignRecordNr FROM AssignEvent_Table"),
                 QString("1|%1|1").arg(loc));

        // The stored records themselves belong to the location: the file the steward would send.
        QString error;
        const QList<StructMonitorRecord> sent =
            exportLocation(db, device.Header.LocationNr, m_dir + "/sent.velcfg", &error);
        QCOMPARE(error, QString());
        QMap<int, int> kinds;
        for (const StructMonitorRecord &rec : sent) {
            ++kinds[rec.RecordKind];
            if (rec.RecordKind == MonitorRecord_Header) {
                QCOMPARE(rec.Header.LocationNr, device.Header.LocationNr);
                QCOMPARE(QByteArray(rec.Header.LocationName), kLocation);
            } else if (rec.RecordKind == MonitorRecord_AssignRecord) {
                QCOMPARE(rec.AssignRecord.LocationNr, device.Header.LocationNr);
            } else if (rec.RecordKind == MonitorRecord_AssignEvent) {
                QCOMPARE(rec.AssignEvent.LocationNr, device.Header.LocationNr);
                QCOMPARE(QByteArray(rec.AssignEvent.CommandLine), kCommand);
            }
        }
        QCOMPARE(kinds.value(MonitorRecord_SdrInfo), 2);
        QCOMPARE(kinds.value(MonitorRecord_RecordCfg), 1);
        QCOMPARE(kinds.value(MonitorRecord_AssignRecord), 2);
        QCOMPARE(kinds.value(MonitorRecord_EventCfg), 1);
        QCOMPARE(kinds.value(MonitorRecord_AssignEvent), 1);
    }

    void refuses_data()
    {
        QTest::addColumn<QStringList>("devSerials");
        QTest::addColumn<QStringList>("jobSerials");
        QTest::addColumn<bool>("eventCfg");
        QTest::addColumn<bool>("dbExists");
        QTest::addColumn<QString>("reccfgName");
        QTest::addColumn<QString>("error");
        const QStringList one{"00000001"};
        QTest::newRow("database exists") << one << one << true << true << "record.velcfg" << "exists already";
        QTest::newRow("no receiver") << QStringList() << one << true << false << "record.velcfg" << "lists no receiver";
        QTest::newRow("job on a receiver the location lacks")
            << one << QStringList{"00000002"} << true << false << "record.velcfg" << "which the location does not have";
        QTest::newRow("no record job") << one << QStringList() << true << false << "record.velcfg" << "holds no record job";
        QTest::newRow("record file missing") << one << one << true << false << "missing.velcfg" << "missing.velcfg";
        QTest::newRow("event configuration missing")
            << one << one << false << false << "record.velcfg"
            << "the location does not export: Can not found Event configuration for assignment!";
    }
    void refuses()
    {
        QFETCH(QStringList, devSerials);
        QFETCH(QStringList, jobSerials);
        QFETCH(bool, eventCfg);
        QFETCH(bool, dbExists);
        QFETCH(QString, reccfgName);
        QFETCH(QString, error);
        const QString devcfg = m_dir + "/generate.velcfg", db = m_dir + "/steward.veldb";
        QCOMPARE(write(devcfg, deviceCfg(devSerials)), QString());
        QCOMPARE(write(m_dir + "/record.velcfg", recordCfg(kLocation, jobSerials, eventCfg)), QString());
        if (dbExists) {
            QFile f(db);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("kept");
        }

        const Run r = makeDb({"--db", db, "--devcfg", devcfg, "--reccfg", m_dir + "/" + reccfgName});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(error.toUtf8()), r.err.constData());
        if (dbExists) {
            QFile f(db);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("kept"));
        } else {
            // Nothing half made is left for the steward to open.
            QVERIFY(!QFileInfo::exists(db));
        }
    }
};

QTEST_GUILESS_MAIN(TstMakeCfgDb)
#include "tst_makecfgdb.moc"
