// OndaroMakeCfgDb as run.sh runs it: a real SQLite file made from a device configuration and a
// record configuration file; the rows are read with sqlite3 and the location is exported from
// them as the steward exports it before an upload.
#include <QtTest>

#include "codec.h"
#include "ondarofileformat.h"
#include "qondaroexport2file.h"
#include "recordcfgbuilder.h"
#include "sqldriver.h"
#include "sqlget.h"
#include "testenv.h"

#include <functional>
#include <memory>

using namespace RecordCfgBuilder;

namespace {
// The location name of the device configuration; it is expected in the tool's output, the database
// rows and the exported header.
const QByteArray kLocation = "Platz am Hang";
// Expected unchanged in the exported AssignEvent record.
const QByteArray kCommand = "/bin/sh /opt/on-event.sh";

// sqlite3's default output separates columns with '|' and rows with newlines, and the expected
// strings in createsTheLocationsDatabase are written in that form. A timeout returns a marker
// text, so the comparison fails with a visible value rather than hanging.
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
    // DeviceSer "PC-7" reappears in every DeviceSdr_Table row.
    f.Header.DeviceNr = 0x1234;
    copyText(f.Header.DeviceSer, sizeof f.Header.DeviceSer, "PC-7");
    // One RtlSdr receiver per serial; an empty list produces the "no receiver" case.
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
    // One spectrum configuration numbered 1; every record job and the event job refer to it by
    // that number.
    f.RecordCfgs << spectrum(1, "Band", 446000000, 446200000, 400, 60000, 1000);
    quint32 nr = 0;
    // The receiver list holds job serials and then the extra ones, one entry per element, so
    // repeated serials are listed repeatedly.
    for (const QString &s : jobSerials + moreSerials)
        f.Sdrs << sdr("RtlSdr", s.toUtf8());
    // Job numbers run 1..n in list order, so two serials give jobs 1 and 2, which is what the
    // AssignRecord_Table query expects.
    for (const QString &s : jobSerials)
        f.AssignRecords << assignRecord(++nr, f.Header.LocationNr, 1, sdr("RtlSdr", s.toUtf8()).SdrNr);
    // Without it, the event job refers to an event configuration that does not exist, which is the
    // "event configuration missing" row.
    if (withEventCfg)
        f.EventCfgs << powerLevel(1, "Channel 5 busy", 446050000, 446062500, -127, -80);
    const QByteArray serial = (jobSerials.isEmpty() ? QStringLiteral("00000001") : jobSerials.first()).toUtf8();
    // The event job is bound to the first job's receiver, or to "00000001" when there are no jobs.
    // It refers to record job 1 only when a job exists, read back as "1|loc|1".
    f.AssignEvents << assignEvent(1, f.Header.LocationNr, 1, sdr("RtlSdr", serial).SdrNr, nr ? 1 : 0, kCommand);
    return f;
}

struct Run {
    // Stays -1 when the tool timed out or did not exit normally.
    int code = -1;
    QByteArray out, err;
};

// After a timeout the child is killed and its output is not read; err only names the timeout.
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
        // The block ends the driver's and getter's lifetimes before removeDatabase() below.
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
        // The exporter gets pointers to the local lists, which live until the block ends. The
        // database is already closed, so the export works from memory alone.
        QOndaroExport2File exporter;
        exporter.pListRecordCfg = &recordCfgs;
        exporter.pListAssignRecord = &recordJobs;
        exporter.pListDeviceSdr = &bindings;
        exporter.pListEventCfg = &eventCfgs;
        exporter.pListAssignEvent = &eventJobs;
        *error = exporter.ExportLocation(file, location);
    }
    // Runs after the block has destroyed the driver, so no object still uses the default
    // connection when it is removed, and the next call can open another file under the same name.
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    if (!error->isEmpty())
        return records;
    // The written file is read back. The header becomes a record of its own, followed by records
    // until Read_Record stops returning MonitorFile_Ok. If Read_Open fails, *error is set and only
    // the header entry is returned.
    COndaroConfig reader;
    StructMonitorFileHeader h;
    *error = reader.Read_Open(file, &h, 0);
    StructMonitorRecord r;
    r.RecordKind = MonitorRecord_Header;
    r.Header = h;
    records << r;
    QString readError;
    // readError is not reported: the loop ends on the first non-Ok result, whether that is the end
    // of the file or damage.
    while (error->isEmpty() && reader.Read_Record(&r, &readError) == MonitorFile_Ok)
        records << r;
    return records;
}

// The offsets of the payloads of the blocks of one type, in the file and inside uncompressed
// containers (the first 28 bytes are the magic).
QList<int> payloadsOf(const QByteArray &image, uint8_t type)
{
    QList<int> found;
    // Scans blocks in [from, to). The offset of the next block is the payload start plus
    // PayloadLength: a block at 28 with a 12-byte header and a 40-byte payload has its payload at
    // 40 and the next block at 80.
    std::function<void(int, int)> walk = [&](int from, int to) {
        int at = from;
        while (at < to) {
            StructMonitorBlockHeader h;
            const uint32_t n = Codec_Read_BlockHeader(h, reinterpret_cast<const uint8_t *>(image.constData()) + at,
                                                      uint32_t(to - at));
            // A header that cannot be read, or a block running past its range, ends this range's
            // walk, so a damaged image yields only the payloads found before the damage.
            if (n == 0 || Codec_IsError(n) || int(h.HeaderLength + h.PayloadLength) > to - at)
                return;
            const int payload = at + int(h.HeaderLength);
            if (h.BlockType == type)
                found << payload;
            // Only containers with flag bit 0 clear are entered, and only within their own payload
            // range.
            if (h.BlockType == MonitorBlock_Container && (h.Flags & 1) == 0)
                walk(payload, payload + int(h.PayloadLength));
            at = payload + int(h.PayloadLength);
        }
    };
    walk(28, image.size());
    return found;
}

QByteArray readAll(const QString &file)
{
    QFile f(file);
    // Empty on failure to open.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    // True only when every byte was written; any earlier content is truncated.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Every name in a folder, links and hidden files too.
QStringList namesIn(const QString &dir)
{
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Sorted so that two listings of the same folder compare equal whatever order the directory
    // returns.
    names.sort();
    return names;
}
} // namespace

// Every test function, and every data row, gets its own folder below TestEnv::root().
class TstMakeCfgDb : public QObject
{
    Q_OBJECT

    QString m_dir;

private slots:
    void init()
    {
        // For example "refuses-database_exists". A function without data gets an empty tag, as in
        // "createsTheLocationsDatabase-".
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

        // The run must succeed even though the record file names another location and lists a
        // third receiver.
        const Run r = makeDb({"--db", db, "--devcfg", devcfg, "--reccfg", reccfg});
        QVERIFY2(r.code == 0, r.err.constData());
        // "2 receiver(s)" although the record file lists three: the count and the location name
        // come from the device configuration.
        QVERIFY2(r.out.contains("location \"Platz am Hang\"") && r.out.contains("2 receiver(s)")
                     && r.out.contains("2 record job(s)") && r.out.contains("1 event job(s)"),
                 r.out.constData());

        const QString loc = QString::number(device.Header.LocationNr);
        // Only the device's two serials appear, each with the device's location number, name and
        // serial; 00000099 has no row.
        QCOMPARE(sqlite(db, "SELECT LocationNr, LocationName, DeviceSer, SdrSer FROM DeviceSdr_Table ORDER BY SdrSer"),
                 QString("%1|Platz am Hang|PC-7|00000001\n%1|Platz am Hang|PC-7|00000002").arg(loc));
        QCOMPARE(sqlite(db, "SELECT count(*) FROM RecordCfg_Table"), QString("1"));
        QCOMPARE(sqlite(db, "SELECT count(*) FROM EventCfg_Table"), QString("1"));
        // Jobs 1 and 2 are stored under the device's location number, not under the one the record
        // file named.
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
        // Two SdrInfo records: only the receivers stored for the location are exported.
        QCOMPARE(kinds.value(MonitorRecord_SdrInfo), 2);
        QCOMPARE(kinds.value(MonitorRecord_RecordCfg), 1);
        QCOMPARE(kinds.value(MonitorRecord_AssignRecord), 2);
        QCOMPARE(kinds.value(MonitorRecord_EventCfg), 1);
        QCOMPARE(kinds.value(MonitorRecord_AssignEvent), 1);
    }

    // Columns: device serials, job serials, whether an event configuration is written, whether a
    // file already stands at the database path, which record file is passed, and a piece of the
    // expected stderr.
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
        // missing.velcfg is never written, so the error must name that path.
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
        // record.velcfg is written in every row, including the one that passes a missing file
        // instead.
        QCOMPARE(write(m_dir + "/record.velcfg", recordCfg(kLocation, jobSerials, eventCfg)), QString());
        // Known bytes stand at the path beforehand, so the test can show they are not overwritten.
        if (dbExists) {
            QFile f(db);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("kept");
        }

        const Run r = makeDb({"--db", db, "--devcfg", devcfg, "--reccfg", m_dir + "/" + reccfgName});
        // Every refusal must end with exit code 1 exactly.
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

    // A file cut short or damaged, which the reader gets through by skipping what it cannot
    // read, is no database of the location: the run fails, names the file and its loss, and
    // leaves nothing behind (neither the database nor the file it was built in).
    void refusesDamagedFiles_data()
    {
        // The damage keys are matched one by one in refusesDamagedFiles().
        QTest::addColumn<QString>("damaged"); // "generate" or "record"
        QTest::addColumn<QString>("damage");
        QTest::newRow("device configuration cut 1 byte short") << "generate" << "cut1";
        QTest::newRow("device configuration, a receiver bit-flipped") << "generate" << "flipSdr";
        QTest::newRow("record configuration cut 1 byte short") << "record" << "cut1";
        QTest::newRow("record configuration cut in half") << "record" << "half";
        QTest::newRow("record job bit-flipped") << "record" << "flipRecordJob";
        QTest::newRow("event job bit-flipped") << "record" << "flipEventJob";
        QTest::newRow("record configuration bit-flipped") << "record" << "flipRecordCfg";
        QTest::newRow("zero bytes between two blocks") << "record" << "gap";
        QTest::newRow("bytes after the last block") << "record" << "tail";
        QTest::newRow("record job intact but undecodable") << "record" << "undecodable";
    }
    void refusesDamagedFiles()
    {
        QFETCH(QString, damaged);
        QFETCH(QString, damage);
        const QString devcfg = m_dir + "/generate.velcfg", reccfg = m_dir + "/record.velcfg", db = m_dir + "/steward.veldb";
        QCOMPARE(write(devcfg, deviceCfg({"00000001", "00000002"})), QString());
        // Four jobs, two on each receiver, so the "gap" case has a second record job block to
        // insert before.
        QStringList jobs{"00000001", "00000002", "00000001", "00000002"};
        QCOMPARE(write(reccfg, recordCfg(kLocation, jobs, true)), QString());
        // Whole, the files make a database (4 record jobs, 1 event job).
        {
            // A control run on the intact files shows that the damage alone causes the later
            // failure. Its database is removed before the "before" listing is taken.
            const Run whole = makeDb({"--db", m_dir + "/whole.veldb", "--devcfg", devcfg, "--reccfg", reccfg});
            QVERIFY2(whole.code == 0 && whole.out.contains("4 record job(s)") && whole.out.contains("1 event job(s)"),
                     whole.err.constData());
            QVERIFY(QFile::remove(m_dir + "/whole.veldb"));
        }

        const QString file = damaged == "generate" ? devcfg : reccfg;
        QByteArray image = readAll(file);
        QVERIFY(image.size() > 100);
        // Flips bit 0x10 in the fourth payload byte of the first block of that type: 0x41 becomes
        // 0x51. It returns false when no such block is found, which fails the QVERIFY.
        auto flipIn = [&image](uint8_t type) {
            const QList<int> at = payloadsOf(image, type);
            if (at.isEmpty())
                return false;
            image[at.first() + 3] = char(image.at(at.first() + 3) ^ 0x10);
            return true;
        };
        if (damage == "cut1") {
            image.chop(1);
        } else if (damage == "half") {
            image.truncate(image.size() / 2);
        } else if (damage == "flipSdr") {
            QVERIFY(flipIn(MonitorBlock_SdrInfo));
        } else if (damage == "flipRecordJob") {
            QVERIFY(flipIn(MonitorBlock_AssignRecord));
        } else if (damage == "flipEventJob") {
            QVERIFY(flipIn(MonitorBlock_AssignEvent));
        } else if (damage == "flipRecordCfg") {
            QVERIFY(flipIn(MonitorBlock_RecordCfgSpectrum));
        } else if (damage == "gap") {
            const QList<int> at = payloadsOf(image, MonitorBlock_AssignRecord);
            QVERIFY(at.size() == 4);
            // 16 zero bytes go in at the start of the second record job's block header, between
            // the first and second jobs.
            image.insert(at.at(1) - int(CodecBlockHeaderSize), QByteArray(16, '\0'));
        } else if (damage == "tail") {
            image.append("\x01\x02\x03\x04\x05", 5);
        } else if (damage == "undecodable") {
            // A record job block whose length and CRC fit a payload too short for a job.
            const QList<int> at = payloadsOf(image, MonitorBlock_AssignRecord);
            QVERIFY(!at.isEmpty());
            // The start of the last record job's block header, which precedes the payload by
            // CodecBlockHeaderSize.
            const int start = at.last() - int(CodecBlockHeaderSize);
            StructMonitorBlockHeader h;
            QVERIFY(Codec_Read_BlockHeader(h, reinterpret_cast<const uint8_t *>(image.constData()) + start,
                                           uint32_t(image.size() - start)) == CodecBlockHeaderSize);
            // The payload must be longer than 8 bytes, or cutting it to 8 would not shrink the
            // block.
            QVERIFY(h.PayloadLength > 8);
            QByteArray block = image.mid(start, int(CodecBlockHeaderSize + 8));
            Codec_Write_BlockHeader(MonitorBlock_AssignRecord, 0, reinterpret_cast<uint8_t *>(block.data()), 8);
            // Splices in the rewritten block and drops the rest of the old payload: with
            // PayloadLength 40, 32 bytes disappear.
            image = image.left(start) + block + image.mid(start + int(CodecBlockHeaderSize + h.PayloadLength));
        }
        QVERIFY(writeAll(file, image));
        // Taken after the damaged file is written, so the final comparison sees only what the
        // failing run creates or leaves behind.
        const QStringList before = namesIn(m_dir);

        const Run r = makeDb({"--db", db, "--devcfg", devcfg, "--reccfg", reccfg});
        QVERIFY2(r.code == 1, (r.out + r.err).constData());
        // The message must name the damaged file's own path, in local file name encoding.
        QVERIFY2(r.err.contains(QFile::encodeName(file + ": cut or damaged data skipped")), r.err.constData());
        QVERIFY2(r.err.contains("nothing stored"), r.err.constData());
        QVERIFY(!QFileInfo::exists(db));
        QCOMPARE(namesIn(m_dir), before);
    }

    // The path of the database is taken as it stands: what stands there (a link that leads
    // nowhere, a link to a file) is refused and left as it was, and no database is made at the
    // link's target; a failure after the database was begun leaves the path empty.
    void databasePathIsTakenAsItStands_data()
    {
        // Each place names the setup prepared at the database path; error is a piece of the
        // expected stderr.
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("error");
        QTest::newRow("link that leads nowhere") << "dangling" << "is a symbolic link";
        QTest::newRow("link to a file") << "linkToFile" << "is a symbolic link";
        QTest::newRow("link to a folder") << "linkToFolder" << "is a symbolic link";
        QTest::newRow("folder") << "folder" << "exists already";
        QTest::newRow("missing folder") << "missingFolder" << "cannot create";
        QTest::newRow("failure after the database was begun") << "lateFailure" << "which the location does not have";
    }
    void databasePathIsTakenAsItStands()
    {
        QFETCH(QString, place);
        QFETCH(QString, error);
        const QString devcfg = m_dir + "/generate.velcfg", reccfg = m_dir + "/record.velcfg";
        QString db = m_dir + "/steward.veldb";
        const QString target = m_dir + "/target.veldb";
        QCOMPARE(write(devcfg, deviceCfg({"00000001"})), QString());
        // For lateFailure the job uses receiver 00000002, which the device lacks, so the run fails
        // only after the database was begun.
        QCOMPARE(write(reccfg, recordCfg(kLocation, {place == "lateFailure" ? "00000002" : "00000001"}, true)), QString());
        if (place == "dangling") {
            // db becomes a link to target, which does not exist.
            QVERIFY(QFile::link(target, db));
        } else if (place == "linkToFile") {
            QVERIFY(writeAll(target, "kept"));
            QVERIFY(QFile::link(target, db));
        } else if (place == "linkToFolder") {
            QVERIFY(QDir().mkpath(m_dir + "/folder"));
            QVERIFY(QFile::link(m_dir + "/folder", db));
        } else if (place == "folder") {
            QVERIFY(QDir().mkpath(db));
        } else if (place == "missingFolder") {
            // The parent folder "none" is never created.
            db = m_dir + "/none/steward.veldb";
        }
        // The listing includes the prepared links, target and folders, which must all still be
        // there, unchanged, afterwards.
        const QStringList before = namesIn(m_dir);

        const Run r = makeDb({"--db", db, "--devcfg", devcfg, "--reccfg", reccfg});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(error.toUtf8()), r.err.constData());
        QCOMPARE(namesIn(m_dir), before);
        if (place == "dangling") {
            // The link still points at target, and no file was created there.
            QCOMPARE(QFileInfo(db).symLinkTarget(), target);
            QVERIFY(!QFileInfo::exists(target));
        } else if (place == "linkToFile") {
            QVERIFY(QFileInfo(db).isSymLink());
            QCOMPARE(readAll(target), QByteArray("kept"));
        } else if (place == "linkToFolder") {
            QVERIFY(QFileInfo(db).isSymLink());
            // Nothing was created inside the linked folder.
            QVERIFY(QDir(m_dir + "/folder").isEmpty());
        } else if (place == "folder") {
            QVERIFY(QDir(db).isEmpty());
        } else {
            // For missingFolder and lateFailure, neither a file nor a link stands at the path.
            QVERIFY(!QFileInfo::exists(db) && !QFileInfo(db).isSymLink());
        }
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication only. isolate() has already redirected the
// environment before this main() runs.
QTEST_GUILESS_MAIN(TstMakeCfgDb)
#include "tst_makecfgdb.moc"
