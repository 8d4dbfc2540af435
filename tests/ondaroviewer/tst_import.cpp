// Manual import through the viewer document: files of the real recorder (also damaged ones),
// files with times of the test's choosing in any order, and the per-file questions.
#include <QDir>
#include <QSet>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

#include "docsupport.h"
#include "codec.h"
#include "ondarofileformat.h"
#include "ondaroviewerdoc.h"
#include "prompt.h"
#include "recorderrun.h"
#include "sqlcreate.h"
#include "testenv.h"

namespace {
// Each caller passes its own name, so every case imports into a fresh database file under the test
// root instead of adding to one left by another case.
QString dbPath(const QString &name) { return TestEnv::root() + "/" + name + ".mfdb"; }

// The encoded measurements a reader delivers from a file.
QList<QByteArray> measurementsOf(const QString &path, int *records = nullptr)
{
    QList<QByteArray> out;
    COndaroFileFormat f;
    StructMonitorFileHeader h;
    // Read_Open reports failure as a non-empty text; the list then comes back empty and *records
    // is left as it was.
    if (!f.Read_Open(path, &h, 0).isEmpty())
        return out;
    auto rec = std::make_unique<StructMonitorRecord>();
    int n = 0;
    // Reading stops at the first status other than MonitorFile_Ok, so for a damaged file the list
    // holds exactly what the reader still delivers. n counts records of every kind, while only
    // measurements are encoded into the list.
    while (f.Read_Record(rec.get(), nullptr) == MonitorFile_Ok) {
        ++n;
        if (rec->RecordKind == MonitorRecord_Measurement)
            out << Records::encoded(*rec);
    }
    // The record count is optional; the callers in this file pass none.
    if (records)
        *records = n;
    return out;
}

// Reads back what the import stored for one location, ordered by MeasureCounter, so the result can
// be compared element by element with the measurements in file order.
QList<QByteArray> storedMeasurements(const QString &db, uint32_t location)
{
    QList<QByteArray> out;
    {
        // The connection and its query live in an inner scope so both are destroyed before
        // removeDatabase; Qt warns and keeps the connection if it is removed while still in use.
        QSqlDatabase c = QSqlDatabase::addDatabase("QSQLITE", "check");
        c.setDatabaseName(db);
        // If the database cannot be opened, the list stays empty and the caller's comparison fails
        // instead of the helper aborting.
        if (c.open()) {
            QSqlQuery q(c);
            // The exec result is not checked: a missing table gives no rows and therefore an empty
            // list.
            q.exec("SELECT MeasureData FROM " + CSQLcreate::MeasurementTableName(location) + " ORDER BY MeasureCounter");
            while (q.next())
                out << q.value(0).toByteArray();
        }
    }
    QSqlDatabase::removeDatabase("check");
    return out;
}

// Writes a damaged copy of a monitor file: with flip, one byte in the middle is altered; without
// it, the last fifth is cut off. Returns false if the source cannot be read or the copy is not
// written in full.
bool damage(const QString &from, const QString &to, bool flip)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray data = in.readAll();
    if (flip)
        data[data.size() / 2] = char(data[data.size() / 2] ^ 0x5A);
    else
        data.chop(data.size() / 5);
    QFile out(to);
    // The write is only tried once the open succeeds; a short write also counts as failure.
    return out.open(QIODevice::WriteOnly) && out.write(data) == data.size();
}
}

// Drives COndaroViewerDoc::Import_Files against real recorder output, hand-written files and
// damaged copies, and checks the summary text, the stored rows and the message boxes raised
// through the scripted prompt.
class TstImport : public QObject
{
    Q_OBJECT

private slots:
    // Two files of two recorder runs: every record once; damaged copies give every intact record.
    void recorderFiles()
    {
        RecorderCase c(QStringLiteral("rec"), QStringLiteral(ONDARO_RTLSDR_DRIVER));
        QCOMPARE(RecorderRun::prepare(c), QString());
        // lastMinute starts at 0, so the first run does not wait; only the second one waits for
        // the next minute.
        qint64 lastMinute = 0;
        for (int run = 1; run <= 2; ++run) {
            // The recorder numbers its files from the minute it starts in: a second run in the
            // same minute would give its file the first run's id.
            QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentSecsSinceEpoch() / 60 > lastMinute, 90000);
            QProcess p;
            RecorderRun::start(c, p);
            QVERIFY(p.state() == QProcess::Running);
            // The same command file is counted after each run, so the threshold rises with the
            // run: 2 lines for the first run, 4 for the second.
            QTRY_VERIFY_WITH_TIMEOUT(RecorderRun::lineCount(RecorderRun::commandFile(c)) >= 2 * run, 60000);
            QVERIFY(RecorderRun::quit(p));
            // The minute is taken after the recorder has quit, so the next run must start in a
            // later minute than this run's end.
            lastMinute = QDateTime::currentSecsSinceEpoch() / 60;
        }
        QStringList names;
        // readResults fills names with the file names in the same order as the record lists it
        // returns; the paths below depend on that order.
        const QList<QList<StructMonitorRecord>> files = c.readResults(&names);
        QCOMPARE(files.size(), 2);
        // Counts are indexed by RecordKind; any kind of 10 or more is counted under 0, which keeps
        // the index inside the array.
        int counts[10] = {};
        QList<QByteArray> measurements;
        // first starts at INT64_MAX so that any header time is smaller; last starts at 0 so that
        // any measurement time is larger.
        int64_t first = INT64_MAX, last = 0;
        for (const QList<StructMonitorRecord> &records : files)
            for (const StructMonitorRecord &r : records) {
                ++counts[r.RecordKind < 10 ? r.RecordKind : 0];
                if (r.RecordKind == MonitorRecord_Header)
                    first = qMin<int64_t>(first, r.Header.CreateTime);
                if (r.RecordKind == MonitorRecord_Measurement) {
                    measurements << Records::encoded(r);
                    last = qMax<int64_t>(last, r.Measurement.MeasureTime);
                }
            }
        // The first record of the first file is read as its header, which gives the location whose
        // measurement table is checked.
        const uint32_t location = files[0][0].Header.LocationNr;
        QStringList paths;
        for (const QString &n : names)
            paths << c.results + "/" + n;

        // Every message box the document would show goes through the scripted prompt and is
        // recorded in prompt.calls, so an empty list means no question was asked.
        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        const QString db = dbPath("recorder");
        QCOMPARE(doc.Sql_CreateLocal(db), QString());
        bool readThrough = false;
        const QString summary = doc.Import_Files(paths, readThrough);
        // On failure the first prompt text is printed; value(0) yields an empty entry when the
        // list is empty.
        QVERIFY2(prompt.calls.isEmpty(), qPrintable(prompt.calls.value(0).text));
        QVERIFY(readThrough);
        QVERIFY2(summary.startsWith("Imported follow data:\n"), qPrintable(summary));
        QVERIFY(summary.contains("Location\t: Testplatz\n"));
        // The summary counts must equal the records of each kind across both files, so no record
        // is lost or counted twice.
        QVERIFY(summary.contains(QString("Measurement\t: %1\n").arg(counts[MonitorRecord_Measurement])));
        QVERIFY(summary.contains(QString("Events\t\t: %1\n").arg(counts[MonitorRecord_Event])));
        QVERIFY(summary.contains("Status\t\t: File loaded until end\n"));
        QVERIFY(!summary.contains("corrupt"));
        // The Start line is the earliest header CreateTime, formatted in UTC.
        QVERIFY(summary.contains(
            "Start\t\t: " + QDateTime::fromSecsSinceEpoch(first, Qt::UTC).toString("yyyy-MM-dd hh:mm:ss") + "\n"));
        // measurements was built file by file in record order, so equality with the rows ordered
        // by MeasureCounter means both files were stored completely and in that order.
        QCOMPARE(storedMeasurements(db, location), measurements);
        QCOMPARE(DocSupport::sql(db, "SELECT count(*) FROM File_Table"), QString("2"));
        // The location range runs from the earliest header time to the later of the last
        // measurement time and the largest stored FileEndTime.
        QCOMPARE(DocSupport::sql(db, "SELECT LocationDataStart || ' ' || LocationDataEnd FROM Location_Table"),
                 QString("%1 %2").arg(first).arg(qMax(last, int64_t(DocSupport::sql(db, "SELECT max(FileEndTime) FROM File_Table").toLongLong()))));
        QCOMPARE(DocSupport::sql(db, "SELECT count(*) FROM GeneralEvent_Table"),
                 QString::number(counts[MonitorRecord_Event]));
        doc.Sql_Close();

        // Damaged copies, each into a database of its own.
        for (bool flip : {true, false}) {
            const QString copy = c.dir + (flip ? "/flipped.mf" : "/cut.mf");
            QVERIFY(damage(paths[0], copy, flip));
            // The expected result is whatever the file reader itself delivers from the copy, so
            // the import must store exactly the records that survive the damage.
            const QList<QByteArray> intact = measurementsOf(copy);
            const QString damagedDb = dbPath(flip ? "flipped" : "cut");
            QCOMPARE(doc.Sql_CreateLocal(damagedDb), QString());
            const QString report = doc.Import_Files({copy}, readThrough);
            QVERIFY(readThrough);
            const QList<QByteArray> stored = storedMeasurements(damagedDb, location);
            QCOMPARE(stored, intact);
            // A non-empty result keeps the comparison meaningful: a damage that left no records
            // would pass the equality check trivially.
            QVERIFY(!stored.isEmpty());
            // Every stored measurement must be one of the originals, so the damage produced no
            // altered measurement in the database.
            for (const QByteArray &m : stored)
                QVERIFY(measurements.contains(m));
            QVERIFY(report.contains(QString("Measurement\t: %1\n").arg(stored.size())));
            // A flipped byte must be reported as corrupt; a cut file only must not claim it was
            // loaded to the end.
            if (flip)
                QVERIFY2(report.contains("Status\t\t: File was corrupt, data may lost\n"), qPrintable(report));
            else
                QVERIFY2(!report.contains("File loaded until end"), qPrintable(report));
            QVERIFY(prompt.calls.isEmpty());
            doc.Sql_Close();
        }
    }

    // A record whose block type and measure type or event type byte disagree is a damaged
    // record: reported and skipped, never stored re-encoded as another block; the intact
    // records around it are stored.
    void recordOfAnotherBlockTypeIsSkipped_data()
    {
        QTest::addColumn<QByteArray>("bad");
        // t0 is 2024-05-01 10:00 UTC; the damaged records use times after it.
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        // Measure type at payload offset 61, event type at 136; the block type stays.
        QByteArray spectrum = Records::encoded(*Records::spectrum(t0 + 6, 2, 3, 5));
        // The byte is overwritten inside the encoded record, so the block still claims to be a
        // spectrum while its measure type says carrier.
        spectrum[10 + 61] = char(MeasureType_Carrier);
        QByteArray eventCfg = Records::encoded(*Records::eventCfg(10, "Other"));
        eventCfg[10 + 136] = char(EventType_Noise);
        // After the edit, each record gets a newly written block header built from its own byte 4
        // and its payload length (size minus CodecBlockHeaderSize).
        for (QByteArray *b : {&spectrum, &eventCfg})
            Codec_Write_BlockHeader(uint8_t((*b)[4]), 0, reinterpret_cast<uint8_t *>(b->data()),
                                    uint32_t(b->size()) - CodecBlockHeaderSize);
        QTest::newRow("spectrum block whose type says carrier") << spectrum;
        QTest::newRow("power level block whose type says noise") << eventCfg;
    }
    void recordOfAnotherBlockTypeIsSkipped()
    {
        // Each data row gets its own directory named after its tag, with spaces turned into
        // underscores.
        QFETCH(QByteArray, bad);
        const QString dir = TestEnv::root() + "/" + QString(QTest::currentDataTag()).replace(' ', '_');
        QDir().mkpath(dir);
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        const QString file = dir + "/a.mf";
        const Rec header = Records::header(4, "Hafen", 7, 1, t0);
        // A valid file for location 4: header, SDR, record configuration, job 5, event
        // configuration 9, and one spectrum at t0 + 5.
        QCOMPARE(DocSupport::writeMonitorRecords(file, *header,
                                                 recs(Records::sdr(3), Records::recordCfg(2),
                                                      Records::assignRecord(5, 4, 2, 3, t0),
                                                      Records::eventCfg(9, "Level"), Records::spectrum(t0 + 5, 2, 3, 5))),
                 QString());
        {
            QFile f(file);
            // The bad record is appended raw after the valid ones, so the reader meets it in the
            // middle of the file.
            QVERIFY(f.open(QIODevice::Append));
            QCOMPARE(f.write(bad), qint64(bad.size()));
        }
        // An intact spectrum at t0 + 7 follows the bad record and shows that reading goes on past
        // it.
        QCOMPARE(DocSupport::appendMeasurements(file, 4, {t0 + 7}), QString());

        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        const QString db = dir + "/result.mfdb";
        QCOMPARE(doc.Sql_CreateLocal(db), QString());
        bool readThrough = false;
        const QString summary = doc.Import_Files({file}, readThrough);
        QVERIFY(readThrough);
        QVERIFY(prompt.calls.isEmpty());
        // The file is reported corrupt, yet readThrough stays true because the reader reached the
        // end.
        QVERIFY2(summary.contains("Status\t\t: File was corrupt, data may lost\n"), qPrintable(summary));
        // Two measurements are counted: t0 + 5 and t0 + 7; the bad record is not one of them.
        QVERIFY2(summary.contains("Measurement\t: 2\n"), qPrintable(summary));
        QCOMPARE(storedMeasurements(db, 4),
                 (QList<QByteArray>{Records::encoded(*Records::spectrum(t0 + 5, 2, 3, 5)),
                                   Records::encoded(*Records::spectrum(t0 + 7, 2, 3, 5))}));
        // Only configuration 9 is stored; the damaged event configuration 10 is neither stored nor
        // re-encoded.
        QCOMPARE(DocSupport::sql(db, "SELECT group_concat(EventCfgNr) FROM EventCfg_Table"), QString("9"));
        doc.Sql_Close();
    }

    // Files of one location in any order: the location's range, each file's times and the
    // summary cover all files.
    void severalFilesInAnyOrder_data()
    {
        // Each row lists the indexes of the three files in the order they are handed to the
        // import.
        QTest::addColumn<QList<int>>("order");
        QTest::newRow("in time order") << QList<int>{0, 1, 2};
        QTest::newRow("latest first") << QList<int>{2, 0, 1};
        QTest::newRow("reversed") << QList<int>{2, 1, 0};
    }

    void severalFilesInAnyOrder()
    {
        QFETCH(QList<int>, order);
        const QString dir = TestEnv::root() + "/order_" + QString(QTest::currentDataTag()).replace(' ', '_');
        QDir().mkpath(dir);
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        QStringList files;
        for (int i = 0; i < 3; ++i) {
            // The files are one day apart: t0, t0 + 86400 and t0 + 172800, each with measurements
            // 10 s and 1800 s after its creation.
            const int64_t create = t0 + i * 86400;
            const QString path = dir + QString("/file%1.mf").arg(i);
            QCOMPARE(DocSupport::writeMonitorFile(path, 4, "Hafen", 100 + i, create, {create + 10, create + 1800}), QString());
            files << path;
        }
        QStringList list;
        for (int i : order)
            list << files[i];

        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        const QString db = dir + "/result.mfdb";
        QCOMPARE(doc.Sql_CreateLocal(db), QString());
        bool readThrough = false;
        const QString summary = doc.Import_Files(list, readThrough);
        QVERIFY(readThrough);
        // The last file starts at t0 + 172800, and its last measurement lies 1800 s later.
        const int64_t end = t0 + 2 * 86400 + 1800;
        // Whatever the order, the range starts at the earliest creation time, t0, and ends at the
        // last measurement overall.
        QCOMPARE(DocSupport::sql(db, "SELECT LocationDataStart || ' ' || LocationDataEnd FROM Location_Table"),
                 QString("%1 %2").arg(t0).arg(end));
        // Each file ends at its last measurement, 1800 s after its creation; the rows are sorted
        // by creation time so the order of import does not matter.
        QCOMPARE(DocSupport::sql(db, "SELECT group_concat(FileCreateTime || '-' || FileEndTime, ' ') FROM "
                                     "(SELECT * FROM File_Table ORDER BY FileCreateTime)"),
                 QString("%1-%2 %3-%4 %5-%6")
                     .arg(t0).arg(t0 + 1800).arg(t0 + 86400).arg(t0 + 86400 + 1800)
                     .arg(t0 + 2 * 86400).arg(end));
        // Three files with two measurements each give 6.
        QVERIFY(summary.contains("Measurement\t: 6\n"));
        // From 2024-05-01 10:00:00 to 2024-05-03 10:30:00 is 2 days and 30 minutes.
        QVERIFY2(summary.contains("Duration\t: 2 days, 00:30:00 (hh:mm:ss)\n"), qPrintable(summary));
        QVERIFY(summary.contains("Start\t\t: 2024-05-01 10:00:00\n"));
        QVERIFY(summary.contains("End\t\t: 2024-05-03 10:30:00\n"));
        QVERIFY(prompt.calls.isEmpty());
    }

    // The progress dialog's Stop ends the import after the current record; what was read is
    // committed and the file counts as read through.
    void stopDuringImport()
    {
        const QString dir = TestEnv::root() + "/stop";
        QDir().mkpath(dir);
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        QList<int64_t> times;
        // 2500 measurements one second apart make the file long enough for progress to be reported
        // before its end.
        for (int i = 0; i < 2500; ++i)
            times << t0 + i;
        QCOMPARE(DocSupport::writeMonitorFile(dir + "/a.mf", 4, "Hafen", 1, t0, times), QString());
        // A second file is listed to show that nothing after the stop is imported.
        QCOMPARE(DocSupport::writeMonitorFile(dir + "/b.mf", 4, "Hafen", 2, t0 + 86400, {t0 + 86401}), QString());

        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        QCOMPARE(doc.Sql_CreateLocal(dir + "/result.mfdb"), QString());
        QList<int> values;
        // The lambda runs on every progress value and records it; the document is its context
        // object.
        connect(&doc, &COndaroViewerDoc::LoadFile_Progress_SetValue, &doc, [&](int value) {
            values << value;
            // 0 and 10000 are excluded, so the stop comes at the first intermediate report and not
            // at the start or at the final value.
            if (value > 0 && value < 10000)
                doc.LoadFile_Progress_Canceled();
        });
        // The end of progress is signalled once for the whole list, not once per file.
        QSignalSpy ended(&doc, &COndaroViewerDoc::LoadFile_Progress_End);
        bool readThrough = false;
        const QString summary = doc.Import_Files({dir + "/a.mf", dir + "/b.mf"}, readThrough);
        QVERIFY(readThrough);
        QCOMPARE(ended.count(), 1);
        QCOMPARE(values.last(), 10000);
        // Header and three configuration records, then measurements until the first report.
        QCOMPARE(DocSupport::sql(dir + "/result.mfdb", "SELECT count(*) FROM Measurement_4_Table"), QString("998"));
        // Only a.mf is entered; b.mf is never started after the stop.
        QCOMPARE(DocSupport::sql(dir + "/result.mfdb", "SELECT count(*) FROM File_Table"), QString("1"));
        QVERIFY(summary.contains("Measurement\t: 998\n"));
        QVERIFY(prompt.calls.isEmpty());
    }

    // A COMMIT refused by SQLite (another connection still reads the file, past the wait) is
    // reported, the file counts as not loaded, and the next file is stored.
    void refusedCommitIsReported()
    {
        const QString dir = TestEnv::root() + "/refused";
        QDir().mkpath(dir);
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        // File a holds one measurement; file b, an hour later, holds two.
        QCOMPARE(DocSupport::writeMonitorFile(dir + "/a.mf", 4, "Hafen", 1, t0, {t0 + 5}), QString());
        QCOMPARE(DocSupport::writeMonitorFile(dir + "/b.mf", 4, "Hafen", 2, t0 + 3600, {t0 + 3605, t0 + 3606}),
                 QString());
        const QString db = dir + "/result.mfdb";
        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        QCOMPARE(doc.Sql_CreateLocal(db), QString());

        // A second connection opens a transaction and steps a SELECT, holding the database open
        // for reading; this is what makes the import's COMMIT fail.
        QSqlDatabase reader = QSqlDatabase::addDatabase("QSQLITE", "reader");
        reader.setDatabaseName(db);
        QVERIFY(reader.open());
        QVERIFY(reader.transaction());
        QSqlQuery q(reader);
        QVERIFY(q.exec("SELECT count(*) FROM File_Table"));
        QVERIFY(q.next());
        // The reader lets go while the user reads the box about the first file.
        prompt.answer(int(QMessageBox::Ignore));
        bool readThrough = true;
        // releaser is declared after reader and q and is destroyed before them, which removes the
        // connection before the lambda's references could dangle.
        QObject releaser;
        connect(&doc, &COndaroViewerDoc::LoadFile_Progress_SetValue, &releaser, [&](int value) {
            // The isOpen check makes the release happen only once, at the first full-progress
            // report.
            if (value == 10000 && reader.isOpen()) {
                // The query is finished before the commit so that no statement of the reader is
                // still active.
                q.finish();
                reader.commit();
                reader.close();
            }
        });
        const QString summary = doc.Import_Files({dir + "/a.mf", dir + "/b.mf"}, readThrough);
        // A refused commit does not clear readThrough.
        QVERIFY(readThrough);
        QCOMPARE(prompt.calls.size(), 1);
        // SQLite's text once behind the words of the report (not the wrappers' words again).
        QVERIFY2(prompt.calls[0].text.contains("Cannot add data to SQL-DB: database is locked!") &&
                     !prompt.calls[0].text.contains("Cannot add data to SQL-DB: Can not"),
                 qPrintable(prompt.calls[0].text));
        // The first file of the list is not stored: the report's head does not name it.
        QVERIFY2(!summary.contains("Imported follow data:"), qPrintable(summary));
        // Only file b's creation time, t0 + 3600, is stored.
        QCOMPARE(DocSupport::sql(db, "SELECT group_concat(FileCreateTime) FROM File_Table"), QString::number(t0 + 3600));
        QCOMPARE(DocSupport::sql(db, "SELECT count(*) FROM Measurement_4_Table"), QString("2"));
        // b's two measurements at t0 + 3605 and t0 + 3606 fall in the same hour, so they give one
        // row in the hour table.
        QCOMPARE(DocSupport::sql(db, "SELECT count(*) FROM Measurement_4_Hour_Table"), QString("1"));
        // The refused file's measurement is not counted as imported.
        QVERIFY2(summary.contains("Measurement\t: 2\n"), qPrintable(summary));
        // The query and the handle are cleared before removeDatabase, because Qt removes a
        // connection cleanly only when nothing uses it.
        q = QSqlQuery();
        reader = QSqlDatabase();
        QSqlDatabase::removeDatabase("reader");
    }

    // A wrong suffix, an unreadable file and a file already stored are asked about per file.
    void perFileQuestions()
    {
        const QString dir = TestEnv::root() + "/questions";
        QDir().mkpath(dir);
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        const QString good = dir + "/good.mf";
        QCOMPARE(DocSupport::writeMonitorFile(good, 4, "Hafen", 1, t0, {t0 + 5}), QString());
        // A copy with an upper-case suffix, expected to be refused for its suffix; the return
        // value of copy is not checked.
        QFile::copy(good, dir + "/good.MF");
        QFile junk(dir + "/junk.mf");
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // Content in no monitor format at all, so the reader cannot open it.
        junk.write("not a monitor file at all, not at all");
        junk.close();

        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        QCOMPARE(doc.Sql_CreateLocal(dir + "/result.mfdb"), QString());
        bool readThrough = true;
        // An empty list yields an empty summary and sets readThrough to false, although it was
        // true before.
        QCOMPARE(doc.Import_Files({}, readThrough), QString());
        QVERIFY(!readThrough);

        // answer() returns the prompt, so the two Ignores queue up for the suffix box and the
        // unreadable-file box, in that order.
        prompt.answer(int(QMessageBox::Ignore)).answer(int(QMessageBox::Ignore));
        // good.MF is refused for its suffix, junk.mf is asked about, and only good.mf is stored,
        // which gives Measurement 1.
        QString summary = doc.Import_Files({dir + "/good.MF", dir + "/junk.mf", good}, readThrough);
        QVERIFY(readThrough);
        QCOMPARE(prompt.calls.size(), 2);
        QVERIFY(prompt.calls[0].text.contains("Can not load: File suffix!"));
        QVERIFY(prompt.calls[1].text.contains("File: " + dir + "/junk.mf\n"));
        // Because the first file in the list is not stored, the report has no "Imported follow
        // data:" head.
        QVERIFY2(!summary.contains("Imported follow data:"), qPrintable(summary));
        QVERIFY(summary.contains("Measurement\t: 1\n"));

        // Again: the header is refused, the user aborts, nothing more is stored.
        prompt.calls.clear();
        // Abort on the "already stored" box ends the whole import, so the second good entry is not
        // tried either.
        prompt.answer(int(QMessageBox::Abort));
        summary = doc.Import_Files({good, good}, readThrough);
        QCOMPARE(prompt.calls.size(), 1);
        QVERIFY(prompt.calls[0].text.contains("File already stored!"));
        // No file was stored, so the summary has no measurement line.
        QVERIFY(!summary.contains("Measurement"));
        // The counts are unchanged from the earlier import: one file and one measurement.
        QCOMPARE(DocSupport::sql(dir + "/result.mfdb", "SELECT count(*) FROM File_Table"), QString("1"));
        QCOMPARE(DocSupport::sql(dir + "/result.mfdb", "SELECT count(*) FROM Measurement_4_Table"), QString("1"));
    }
};

// QTEST_MAIN creates the application object and runs the private slots in declaration order.
QTEST_MAIN(TstImport)
#include "tst_import.moc"
