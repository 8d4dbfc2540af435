// Export of one location's configuration: the file the real recorder runs (with the simulated
// receiver), the order and header of the file, the checks of the references, locations of one
// name, and failed exports that leave the earlier file as it was.
#include <QSignalSpy>
#include <QTest>

#include "appsupport/prompt.h"
#include "helper_configdoc.h"
#include "helper_recorder.h"
#include "ondarofileformat.h"
#include "qondaroconfigdoc.h"
#include "qondaroexport2file.h"
#include "systemsignalling.h"

#include <QDir>
#include <memory>

using namespace CfgTest;
using namespace RecordCfgBuilder;

namespace {
struct Fixture {
    // Only creates a fresh database. import() adds content one file at a time, so a test can load
    // several locations.
    explicit Fixture(const QString &name)
    {
        db = path(name + QStringLiteral(".veldb"));
        QFile::remove(db);
        doc.SetPrompt(&prompt);
        created = doc.CreateSqlDb(db);
    }
    // Writes the File under the test path and loads it, returning the write error, or "import did
    // not end" when LoadFile does not set its end flag.
    QString import(const File &content, const QString &name)
    {
        const QString file = path(name);
        const QString error = writeFile(file, content);
        if (!error.isEmpty())
            return error;
        bool end = false;
        doc.LoadFile({file}, &end);
        return end ? QString() : QStringLiteral("import did not end");
    }
    // Points the exporter at the document's own lists rather than at copies.
    void bind(QOndaroExport2File &e) const
    {
        e.pListRecordCfg = doc.List_RecordCfg();
        e.pListAssignRecord = doc.List_AssignRecord();
        e.pListDeviceSdr = doc.List_DeviceSdr();
        e.pListEventCfg = doc.List_EventCfg();
        e.pListAssignEvent = doc.List_AssignEvent();
    }
    QOndaroConfigDoc doc;
    OndaroScriptedPrompt prompt;
    QString db, created;
};

// Every record of a configuration file, the header first; empty when it cannot be read.
QList<StructMonitorRecord> readAll(const QString &file)
{
    // The header is read into a record marked MonitorRecord_Header, then records are appended
    // until Read_Record returns anything other than MonitorFile_Ok. The same buffer is reused for
    // every record and each one is copied into the list. A read error simply ends the list.
    QList<StructMonitorRecord> records;
    COndaroConfig reader;
    auto rec = std::make_unique<StructMonitorRecord>();
    rec->RecordKind = MonitorRecord_Header;
    if (!reader.Read_Open(file, &rec->Header, 0).isEmpty())
        return records;
    records << *rec;
    QString error;
    while (reader.Read_Record(rec.get(), &error) == MonitorFile_Ok)
        records << *rec;
    return records;
}

// Gives one token per record: S:serial, Rn, Jn, En or An. Any other kind, the header included,
// falls to the default branch and shows as its number; the expected strings start with 1 for the
// header.
QString kindsAndIds(const QList<StructMonitorRecord> &records)
{
    QStringList out;
    for (const StructMonitorRecord &r : records) {
        switch (r.RecordKind) {
        case MonitorRecord_SdrInfo: out << QStringLiteral("S:%1").arg(QString::fromUtf8(r.SdrInfo.SdrSer)); break;
        case MonitorRecord_RecordCfg: out << QStringLiteral("R%1").arg(r.RecordCfg.RecordCfgNr); break;
        case MonitorRecord_AssignRecord: out << QStringLiteral("J%1").arg(r.AssignRecord.AssignRecordNr); break;
        case MonitorRecord_EventCfg: out << QStringLiteral("E%1").arg(r.EventCfg.EventCfgNr); break;
        case MonitorRecord_AssignEvent: out << QStringLiteral("A%1").arg(r.AssignEvent.AssignEventNr); break;
        default: out << QString::number(r.RecordKind); break;
        }
    }
    return out.join(' ');
}

// Counts newline characters, and gives 0 while the file cannot be opened, so a polling caller
// simply keeps waiting.
int lineCount(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
}

// A location "Berg" with three receivers, three record jobs on two of them sharing a record
// configuration, two event jobs (one bound to the receiver only) and a second location "Tal"
// whose event job uses the same configurations.
File bergFile()
{
    // Adds receiver 00000003, job 33 on the second receiver, event job 42 with neither receiver
    // nor record job, and event job 45 bound to the third receiver only.
    File f = sampleFile();
    const quint32 loc = f.Header.LocationNr;
    f.Sdrs << sdr("RtlSdr", "00000003");
    f.AssignRecords << assignRecord(33, loc, 11, f.Sdrs[1].SdrNr, 2, 0, 1700000000);
    f.AssignEvents << assignEvent(42, loc, 21, 0, 0, "/bin/false")
                   << assignEvent(45, loc, 21, f.Sdrs[2].SdrNr, 0, "/bin/true");
    return f;
}
File talFile()
{
    // A second location with its own receiver. It reuses configuration numbers 11 and 21, so the
    // export must still take only the jobs of the requested location.
    File f;
    f.Header = header("Tal");
    const quint32 loc = f.Header.LocationNr;
    f.Sdrs << sdr("RtlSdr", "00000009");
    f.RecordCfgs << spectrum(11, "Zeta band", 99000000, 101000000, 500, 2000, 250);
    f.EventCfgs << powerLevel(21, "Tone", 100490000, 100510000, -127, -80);
    f.AssignRecords << assignRecord(51, loc, 11, f.Sdrs[0].SdrNr);
    f.AssignEvents << assignEvent(61, loc, 21, f.Sdrs[0].SdrNr, 51, "/bin/true");
    return f;
}
}

class TstConfigExport : public QObject
{
    Q_OBJECT

private slots:
    void realRecorderRunsTheExport()
    {
        // A location's device configuration, then configurations and jobs added through the
        // document, exported and run by the recorder on the simulated receiver.
        RecorderCase c(QStringLiteral("export"), QStringLiteral(ONDARO_RTLSDR_DRIVER));
        // These variables make the recorder load the simulated receiver library with one device
        // and one tone. The tone's 100500000 lies inside the event configuration's 100490000 to
        // 100510000 band.
        const QStringList env{"LD_LIBRARY_PATH=" + QStringLiteral(ONDARO_SIM_DIR), "ONDARO_SIM_DEVICES=1",
                              "ONDARO_SIM_TONES=100500000:-20"};
        // The --generate run must exit 0, and its device configuration c.devcfg must bring exactly
        // one receiver into the document.
        QCOMPARE(c.run(env, {"--generate"}), 0);
        Fixture f(QStringLiteral("export"));
        QCOMPARE(f.created, QString());
        bool end = false;
        f.doc.LoadFile({c.devcfg}, &end);
        QVERIFY(end);
        QCOMPARE(f.doc.List_DeviceSdr()->size(), 1);
        const StructSqlDeviceSdrItem b = f.doc.List_DeviceSdr()->first();

        // The numbers passed to the adders are not relied on: the assigned numbers are read back
        // from the lists.
        QCOMPARE(f.doc.AddRecordCfg(spectrum(0, "Band", 99000000, 101000000, 500, 2000, 250)), QString());
        QCOMPARE(f.doc.AddEventCfg(powerLevel(0xFFFFFFFF, "Tone", 100490000, 100510000, -127, -80)), QString());
        QCOMPARE(f.doc.List_RecordCfg()->size(), 1);
        QCOMPARE(f.doc.List_EventCfg()->size(), 1);
        const quint32 recordCfg = f.doc.List_RecordCfg()->first().RecordCfgNr;
        const quint32 eventCfg = f.doc.List_EventCfg()->first().EventCfgNr;
        QCOMPARE(f.doc.AddAssignRecord(assignRecord(0, b.LocationNr, recordCfg, b.SdrNr)), QString());
        QCOMPARE(f.doc.List_AssignRecord()->size(), 1);
        const quint32 job = f.doc.List_AssignRecord()->first().AssignRecordNr;
        const QString commandFile = c.dir + "/command.log";
        // Each firing of the event job appends a line to command.log, which the test later polls
        // for.
        QCOMPARE(f.doc.AddAssignEvent(assignEvent(0, b.LocationNr, eventCfg, b.SdrNr, job,
                                                  "/bin/sh -c \"echo fired >> '" + commandFile.toUtf8() + "'\"")),
                 QString());
        const quint32 eventJob = f.doc.List_AssignEvent()->first().AssignEventNr;

        // With location and path both given, the export asks the prompt nothing.
        QCOMPARE(f.doc.ExportToFile(b.LocationNr, c.reccfg), QString());
        QVERIFY(f.prompt.calls.isEmpty());
        // The file holds the header, then receiver, record configuration, job, event configuration
        // and event job, each carrying the numbers the document assigned.
        QCOMPARE(kindsAndIds(readAll(c.reccfg)),
                 QStringLiteral("1 S:%1 R%2 J%3 E%4 A%5").arg(b.SdrSer).arg(recordCfg).arg(job).arg(eventCfg).arg(eventJob));

        QProcess p;
        // The recorder runs until command.log has two lines (60 s at most). It is stopped through
        // the "OndaroRecord_Quit" event queue and must exit with 0 within 30 s.
        c.start(p, env);
        QVERIFY(p.state() == QProcess::Running);
        QTRY_VERIFY_WITH_TIMEOUT(lineCount(commandFile) >= 2, 60000);
        QVERIFY(QSystemSignalling::SetEventQ(QStringLiteral("OndaroRecord_Quit")));
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        const RecorderStatus s = c.readStatus();
        QVERIFY2(!s.message.contains("Error"), qPrintable(s.message));

        int measurements = 0, events = 0;
        // Every measurement must carry the exported record configuration and every event the
        // exported event job, with at least two of each.
        for (const QList<StructMonitorRecord> &records : c.readResults()) {
            for (const StructMonitorRecord &r : records) {
                if (r.RecordKind == MonitorRecord_Measurement) {
                    ++measurements;
                    QCOMPARE(r.Measurement.RecordCfgNr, recordCfg);
                }
                if (r.RecordKind == MonitorRecord_Event) {
                    ++events;
                    QCOMPARE(r.Event.AssignEventNr, eventJob);
                }
            }
        }
        QVERIFY(measurements >= 2);
        QVERIFY(events >= 2);
    }

    void orderAndHeader()
    {
        Fixture f(QStringLiteral("order"));
        QCOMPARE(f.import(bergFile(), "berg.velcfg"), QString());
        QCOMPARE(f.import(talFile(), "tal.velcfg"), QString());
        const quint32 berg = crcOf("Berg");
        const QString out = path("order.velcfg");
        QFile::remove(out);
        QOndaroExport2File e;
        f.bind(e);
        // From now - 1765670400 = 43217 s, which is 12:00:17 of that day, so the day start used in
        // the file id is 1765670400.
        const qint64 now = 1765702800 + 3 * 3600 + 17; // 2025-12-14 12:00:17 UTC; that day began at 1765670400
        // The exporter's clock is injected, so the header's time and file id are fixed.
        e.SetClock([now] { return now; });
        QCOMPARE(e.ExportLocation(out, berg), QString());
        const QList<StructMonitorRecord> records = readAll(out);
        // Record jobs in list order (older first), receivers and configurations in the order their
        // jobs are met and each once (the third receiver has no job), the event job bound to the
        // receiver only without its checks, nothing of "Tal"; the receiver of an event job without
        // record job comes along, so the recorder knows every receiver its jobs name.
        QCOMPARE(kindsAndIds(records),
                 QStringLiteral("1 S:00000002 S:00000001 S:00000003 R12 R11 J32 J31 J33 E21 A41 A42 A45"));
        const StructMonitorFileHeader &h = records.first().Header;
        QCOMPARE(h.Version, 1u);
        // The file id is the location number in the upper 32 bits and the day's start in the lower
        // 32 bits, with the top bit cleared.
        QCOMPARE(h.FileId, ((quint64(berg) << 32) | quint64(1765670400)) & 0x7FFFFFFFFFFFFFFFull);
        QCOMPARE(h.LocationNr, berg);
        QCOMPARE(QByteArray(h.LocationName), QByteArray("Berg"));
        QCOMPARE(h.DeviceNr, 77u);
        QCOMPARE(QByteArray(h.DeviceSer), QByteArray("PC-Berg"));
        QCOMPARE(h.CreateTime, now);
        // The records are the stored ones, field for field.
        QCOMPARE(QByteArray(records[5].RecordCfg.RecordCfgName), QByteArray("Zeta band"));
        QCOMPARE(records[9].EventCfg.Level.UpperLimit, -80);
        QCOMPARE(QByteArray(records[11].AssignEvent.CommandLine), QByteArray("/bin/false"));
        QCOMPARE(records[8].AssignRecord.StartTime, qint64(1700000000));
        // The same day gives the same id.
        e.SetClock([now] { return now + 3600; });
        QCOMPARE(e.ExportLocation(out, berg), QString());
        QCOMPARE(readAll(out).first().Header.FileId, h.FileId);
        // No temporary file may be left next to the target after the export.
        QVERIFY(QDir(QFileInfo(out).absolutePath()).entryList({"*.tmp"}, QDir::Files | QDir::Hidden).isEmpty());
    }

    void refusedExports_data()
    {
        // Each row names one damage applied to copied lists and the exact error expected. The
        // "folder" row only needs some error.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("error");
        QTest::newRow("no input") << "nolists" << "Input list not set!";
        QTest::newRow("no file") << "nofile" << "No file for export!";
        QTest::newRow("no location") << "location0" << "No location for export!";
        QTest::newRow("binding gone") << "binding" << "Can not find location and SDR for assignment!";
        QTest::newRow("record configuration gone") << "recordcfg" << "Can not find Record configuration for assignment!";
        QTest::newRow("event configuration gone") << "eventcfg" << "Can not found Event configuration for assignment!";
        QTest::newRow("record job of the event job gone") << "eventjob" << "Assigned record not found!";
        QTest::newRow("receiver of the event job unknown") << "eventsdr" << "Assigned SDR not found!";
        QTest::newRow("location without jobs") << "nojobs" << "No assigned record found for exporting.";
        QTest::newRow("unknown location") << "unknown" << "No location/SDR binding found for exporting.";
        QTest::newRow("damaged event configuration") << "corruptevent" << "Corrupt EventCfg data";
        QTest::newRow("damaged receiver") << "corruptsdr" << "Corrupt SDR data";
        QTest::newRow("folder missing") << "folder" << "";
    }
    void refusedExports()
    {
        QFETCH(QString, damage);
        QFETCH(QString, error);
        Fixture f(QStringLiteral("refused"));
        QCOMPARE(f.import(bergFile(), "berg.velcfg"), QString());
        // The document's lists are copied, so the damage touches only what the exporter sees, not
        // the stored data.
        QList<StructSqlRecordCfgItem> recordCfgs = *f.doc.List_RecordCfg();
        QList<StructSqlAssignRecordItem> jobs = *f.doc.List_AssignRecord();
        QList<StructSqlDeviceSdrItem> sdrs = *f.doc.List_DeviceSdr();
        QList<StructSqlEventCfgItem> eventCfgs = *f.doc.List_EventCfg();
        QList<StructSqlAssignEventItem> events = *f.doc.List_AssignEvent();
        quint32 location = crcOf("Berg");
        QString out = path("refused.velcfg");
        // An earlier export stands at the target and must survive a failed one.
        QVERIFY(writeBytes(out, "earlier"));
        QOndaroExport2File e;
        e.pListRecordCfg = &recordCfgs;
        e.pListAssignRecord = &jobs;
        e.pListDeviceSdr = &sdrs;
        e.pListEventCfg = &eventCfgs;
        e.pListAssignEvent = &events;
        // Each keyword breaks one thing: a missing list, no path, location 0, a removed receiver
        // or configuration, an event job pointing at job or receiver 99, no jobs, an unknown
        // location, a blob cut to 9 bytes, or a 3-byte receiver blob.
        if (damage == "nolists")
            e.pListEventCfg = nullptr;
        else if (damage == "nofile")
            out.clear();
        else if (damage == "location0")
            location = 0;
        else if (damage == "binding")
            sdrs.removeFirst();
        else if (damage == "recordcfg")
            recordCfgs.removeFirst();
        else if (damage == "eventcfg")
            eventCfgs.clear();
        else if (damage == "eventjob")
            events[0].AssignRecordNr = 99;
        else if (damage == "eventsdr")
            events[0].SdrNr = 99;
        else if (damage == "nojobs")
            jobs.clear(), events.clear();
        else if (damage == "unknown")
            location = 4711;
        else if (damage == "corruptevent")
            eventCfgs[0].EventCfgettings = eventCfgs[0].EventCfgettings.left(9);
        else if (damage == "corruptsdr")
            sdrs[0].SdrData = QByteArray(3, '\x07');
        else if (damage == "folder")
            out = path("no/such/folder/refused.velcfg");
        const QString result = e.ExportLocation(out, location);
        // Only the missing folder leaves the text open; any non-empty result passes there.
        if (error.isEmpty())
            QVERIFY2(!result.isEmpty(), "a file in a missing folder was reported as written");
        else
            QCOMPARE(result, error);
        // With no path there is nothing to compare, and the missing-folder export aims elsewhere,
        // so the "earlier" bytes are checked for all other rows.
        if (damage != "nofile" && damage != "folder")
            QCOMPARE(readBytes(out), QByteArray("earlier"));
        QVERIFY(QDir(path(QString())).entryList({"*.tmp"}, QDir::Files | QDir::Hidden).isEmpty());
    }

    void unreadableJobsAreNamed_data()
    {
        // The UPDATE runs on the stored database. An empty expected error means that location
        // exports and writes its file.
        QTest::addColumn<QString>("damage"); // an UPDATE run on the stored database
        QTest::addColumn<QString>("bergError"); // %1: Berg's location number
        QTest::addColumn<QString>("talError");  // %1: Tal's location number
        const QString head = QStringLiteral("Stored jobs of this location could not be read, the export would leave them out:\n");
        QTest::newRow("record job of 8 bytes")
                << "UPDATE AssignRecord_Table SET AssignRecordData = zeroblob(8) WHERE AssignRecordNr = 33"
                << head + "AssignRecord_Table AssignRecordNr = 33 (location %1): stored record of 8 bytes" << "";
        QTest::newRow("event job of 1 byte")
                << "UPDATE AssignEvent_Table SET AssignEventData = X'07' WHERE AssignEventNr = 45"
                << head + "AssignEvent_Table AssignEventNr = 45 (location %1): stored record of 1 bytes" << "";
        // A NULL blob is reported as a stored record of 0 bytes. Each location names only its own
        // unreadable job.
        QTest::newRow("two jobs, one of each location")
                << "UPDATE AssignEvent_Table SET AssignEventData = NULL WHERE AssignEventNr IN (42, 61)"
                << head + "AssignEvent_Table AssignEventNr = 42 (location %1): stored record of 0 bytes"
                << head + "AssignEvent_Table AssignEventNr = 61 (location %1): stored record of 0 bytes";
        // A job whose location is text belongs to no known location, so both Berg's and Tal's
        // exports refuse with it.
        QTest::newRow("location that is no number")
                << "UPDATE AssignRecord_Table SET LocationNr = 'far away' WHERE AssignRecordNr = 51"
                << head + "AssignRecord_Table AssignRecordNr = 51 (location unknown): a number column holds no number"
                << head + "AssignRecord_Table AssignRecordNr = 51 (location unknown): a number column holds no number";
        // SELECT 1 changes nothing, so both locations export.
        QTest::newRow("sound database") << "SELECT 1" << "" << "";
    }
    void unreadableJobsAreNamed()
    {
        // A stored job the lists cannot read is not in them; an export of its location would
        // run without it. The export names it and writes nothing; other locations export.
        QFETCH(QString, damage);
        QFETCH(QString, bergError);
        QFETCH(QString, talError);
        Fixture f(QStringLiteral("unreadable"));
        QCOMPARE(f.created, QString());
        QCOMPARE(f.import(bergFile(), "berg.velcfg"), QString());
        QCOMPARE(f.import(talFile(), "tal.velcfg"), QString());
        sqlite(f.db, damage);
        f.doc.UpdateAllListViews();
        const quint32 berg = crcOf("Berg"), tal = crcOf("Tal");
        const struct {
            quint32 location;
            QString error;
        } cases[] = {{berg, bergError.contains("%1") ? bergError.arg(berg) : bergError},
                     {tal, talError.contains("%1") ? talError.arg(tal) : talError}};
        for (const auto &c : cases) {
            const QString out = path(QStringLiteral("unreadable-%1.velcfg").arg(c.location));
            QFile::remove(out);
            QCOMPARE(f.doc.ExportToFile(c.location, out), c.error);
            // The file exists exactly when the export reported no error.
            QCOMPARE(QFile::exists(out), c.error.isEmpty());
        }
        QVERIFY(f.prompt.calls.isEmpty());
    }

    void locationsOfOneName()
    {
        // Two locations named "Berg" under different numbers: both are offered and each exports
        // only its own jobs.
        Fixture f(QStringLiteral("samename"));
        QCOMPARE(f.import(sampleFile(), "berg1.velcfg"), QString());
        File other = talFile();
        // The second file takes the name "Berg" under number 4711, and its job and event job are
        // moved to 4711 with it.
        other.Header = header("Berg");
        other.Header.LocationNr = 4711;
        other.AssignRecords[0].LocationNr = 4711;
        other.AssignEvents[0].LocationNr = 4711;
        QCOMPARE(f.import(other, "berg2.velcfg"), QString());
        const QString out = path("samename.velcfg");
        // The scripted answers are used in order: first the choice of location, then the save
        // path.
        f.prompt.answer(QStringLiteral("Berg <= 1 job's on 1 SDRs")).answer(out);
        // Location 0 and an empty path make the document ask for both.
        QCOMPARE(f.doc.ExportToFile(0, QString()), QString());
        QCOMPARE(f.prompt.calls.size(), 2);
        QCOMPARE(f.prompt.calls[0].kind, QStringLiteral("choose"));
        // Both "Berg" locations are offered, told apart by their job and receiver counts.
        QCOMPARE(f.prompt.calls[0].preset.toStringList(),
                 (QStringList{"Berg <= 2 job's on 2 SDRs", "Berg <= 1 job's on 1 SDRs"}));
        QCOMPARE(f.prompt.calls[1].kind, QStringLiteral("save"));
        // The chosen entry exports only the reshaped Tal data under location 4711.
        QCOMPARE(kindsAndIds(readAll(out)), QStringLiteral("1 S:00000009 R11 J51 E21 A61"));
        QCOMPARE(readAll(out).first().Header.LocationNr, 4711u);

        // Cancelled choice: nothing written, no error.
        QFile::remove(out);
        // A cancelled choice returns no error and writes nothing.
        f.prompt.cancel();
        QCOMPARE(f.doc.ExportToFile(0, out), QString());
        QVERIFY(!QFile::exists(out));
        // No receiver of the location: nothing to offer.
        QCOMPARE(f.doc.ExportToFile(99, out), QStringLiteral("No imported device configuration for exporting settings!"));
    }
};

QTEST_MAIN(TstConfigExport)
#include "tst_configexport.moc"
