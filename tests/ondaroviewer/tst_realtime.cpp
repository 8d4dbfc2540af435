// Real-time import: following a file the real recorder writes, the change to the next hourly
// file (files and times of the test's choosing), and the search for that file by the UTC time
// in the names.
#include <QDir>
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStandardItem>
#include <QSqlQuery>
#include <QTest>
#include <cstdlib>
#include <sys/stat.h>

#include "docsupport.h"
#include "helper_saveresult.h"
#include "ondarofileformat.h"
#include "ondaroviewerdoc.h"
#include "qmodellocation.h"
#include "prompt.h"
#include "recorderrun.h"
#include "sqlcreate.h"
#include "testenv.h"

namespace {
QList<QByteArray> storedMeasurements(const QString &db, uint32_t location)
{
    QList<QByteArray> out;
    {
        QSqlDatabase c = QSqlDatabase::addDatabase("QSQLITE", "check");
        c.setDatabaseName(db);
        if (c.open()) {
            QSqlQuery q(c);
            q.exec("SELECT MeasureData FROM " + CSQLcreate::MeasurementTableName(location) + " ORDER BY MeasureCounter");
            while (q.next())
                out << q.value(0).toByteArray();
        }
    }
    QSqlDatabase::removeDatabase("check");
    return out;
}

QList<QByteArray> measurementsOf(const QString &path)
{
    QList<QByteArray> out;
    COndaroFileFormat f;
    StructMonitorFileHeader h;
    if (!f.Read_Open(path, &h, 0).isEmpty())
        return out;
    auto rec = std::make_unique<StructMonitorRecord>();
    while (f.Read_Record(rec.get(), nullptr) == MonitorFile_Ok)
        if (rec->RecordKind == MonitorRecord_Measurement)
            out << Records::encoded(*rec);
    return out;
}

bool opens(const QString &path)
{
    COndaroFileFormat f;
    StructMonitorFileHeader h;
    return f.Read_Open(path, &h, 0).isEmpty();
}

void touch(const QString &path, const QByteArray &content = "x")
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
}
}

class TstRealTime : public QObject
{
    Q_OBJECT

private slots:
    void findNextFile_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("next");
        QTest::newRow("next hour") << QStringList{"2024-05-01_10.00_rec.mf", "2024-05-01_11.00_rec.mf",
                                                  "2024-05-01_12.00_rec.mf"}
                                   << "2024-05-01_10.00_rec.mf" << "2024-05-01_11.00_rec.mf";
        QTest::newRow("earliest later time") << QStringList{"2024-05-01_12.00_rec.mf", "2024-05-01_11.30_rec.mf",
                                                            "2024-05-01_09.00_rec.mf"}
                                             << "2024-05-01_10.00_rec.mf" << "2024-05-01_11.30_rec.mf";
        QTest::newRow("none later") << QStringList{"2024-05-01_09.00_rec.mf"} << "2024-05-01_10.00_rec.mf"
                                    << QString();
        QTest::newRow("no time in the name") << QStringList{"2024-05-01_11.00_rec.mf"} << "rec_2024.mf"
                                             << QString();
        QTest::newRow("same time: last listed") << QStringList{"2024-05-01_11.00_a.mf", "2024-05-01_11.00_b.mf"}
                                                << "2024-05-01_10.00_rec.mf" << "2024-05-01_11.00_b.mf";
        QTest::newRow("other suffix") << QStringList{"2024-05-01_11.00_rec.mfdb", "2024-05-01_12.00_rec.mf"}
                                      << "2024-05-01_10.00_rec.mf" << "2024-05-01_12.00_rec.mf";
        // The names carry UTC: 02:00 of that day exists in UTC but not on a clock in Berlin.
        QTest::newRow("local clock gap") << QStringList{"2024-03-31_02.00_rec.mf", "2024-03-31_03.00_rec.mf"}
                                         << "2024-03-31_01.00_rec.mf" << "2024-03-31_02.00_rec.mf";
        QTest::newRow("local clock repeat") << QStringList{"2024-10-27_02.30_rec.mf", "2024-10-27_02.10_rec.mf"}
                                            << "2024-10-27_02.00_rec.mf" << "2024-10-27_02.10_rec.mf";
    }

    void findNextFile()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, current);
        QFETCH(QString, next);
        const QString dir = TestEnv::root() + "/next_" + QString(QTest::currentDataTag()).replace(' ', '_').remove(':');
        QDir().mkpath(dir);
        for (const QString &f : files)
            touch(dir + "/" + f);
        QCOMPARE(COndaroViewerDoc::RealTime_FindNextFile(dir + "/" + current),
                 next.isEmpty() ? QString() : dir + "/" + next);
    }

    // Following 10:00 while 11:00 appears (with a file between them that does not open): the
    // import moves on, stores the new file with its own times and announces its measurements.
    void nextHourlyFile()
    {
        const QString dir = TestEnv::root() + "/hourly";
        QDir().mkpath(dir);
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        const QString first = dir + "/2024-05-01_10.00_x.mf", second = dir + "/2024-05-01_11.00_x.mf";
        QCOMPARE(DocSupport::writeMonitorFile(first, 4, "Hafen", 1, t0, {t0 + 10, t0 + 20}), QString());

        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        const QString db = dir + "/result.mfdb";
        QCOMPARE(doc.Sql_CreateLocal(db), QString());
        GuiListener listener;
        connect(&doc, &COndaroViewerDoc::LoadFile_Progress_SetValue, &listener, &GuiListener::onProgress);
        connect(&doc, &COndaroViewerDoc::LocationTime_LatestRealTimeMeasurement, &listener, &GuiListener::onLatest);
        QSignalSpy progress(&listener, &GuiListener::progress);
        QSignalSpy latest(&listener, &GuiListener::latest);

        bool started = false;
        QCOMPARE(doc.RealTime_Start(first, started), QString());
        QVERIFY(started);
        QVERIFY(doc.RealTime_IsActive());
        bool readThrough = true;
        QCOMPARE(doc.Import_Files({first}, readThrough), QString("Can not load, while realtime import of an other source!"));
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(0).toInt() == 10000, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(doc.SelectedLocation_Get(), 4u, 30000);
        QCOMPARE(DocSupport::sql(db, "SELECT count(*) FROM Measurement_4_Table"), QString("2"));

        touch(dir + "/2024-05-01_10.30_x.mf", "not a monitor file");
        QCOMPARE(DocSupport::writeMonitorFile(second, 4, "Hafen", 2, t0 + 3600, {t0 + 3610, t0 + 3620}), QString());
        QTRY_COMPARE_WITH_TIMEOUT(latest.count(), 2, 90000);
        QCOMPARE(latest.at(0).at(0).toDateTime(), QDateTime::fromSecsSinceEpoch(t0 + 3610, Qt::UTC));
        QCOMPARE(latest.at(1).at(0).toDateTime(), QDateTime::fromSecsSinceEpoch(t0 + 3620, Qt::UTC));

        // Records written to the new file while it is followed arrive too.
        QCOMPARE(DocSupport::appendMeasurements(second, 4, {t0 + 3630}), QString());
        QTRY_COMPARE_WITH_TIMEOUT(latest.count(), 3, 60000);

        // Only measurements of the selected location are announced.
        doc.Location_NewSelected(6);
        QCOMPARE(DocSupport::appendMeasurements(second, 4, {t0 + 3640}), QString());
        QTRY_COMPARE_WITH_TIMEOUT(DocSupport::sql(db, "SELECT count(*) FROM Measurement_4_Table"), QString("6"), 60000);
        doc.Location_NewSelected(4);
        QCOMPARE(DocSupport::appendMeasurements(second, 4, {t0 + 3650}), QString());
        QTRY_COMPARE_WITH_TIMEOUT(latest.count(), 4, 60000);
        QCOMPARE(latest.at(3).at(0).toDateTime(), QDateTime::fromSecsSinceEpoch(t0 + 3650, Qt::UTC));
        QVERIFY(doc.RealTime_IsActive());
        doc.RealTime_Stop();
        QVERIFY(!doc.RealTime_IsActive());

        QCOMPARE(DocSupport::sql(db, "SELECT count(*) FROM Measurement_4_Table"), QString("7"));
        QCOMPARE(DocSupport::sql(db, "SELECT group_concat(FileCreateTime || '-' || FileEndTime, ' ') FROM "
                                     "(SELECT * FROM File_Table ORDER BY FileNr)"),
                 QString("%1-%2 %3-%4").arg(t0).arg(t0 + 20).arg(t0 + 3600).arg(t0 + 3650));
        QCOMPARE(DocSupport::sql(db, "SELECT LocationDataStart || ' ' || LocationDataEnd FROM Location_Table"),
                 QString("%1 %2").arg(t0).arg(t0 + 3650));
        for (QThread *t : qAsConst(listener.threads))
            QCOMPARE(t, QThread::currentThread());
        QVERIFY(prompt.calls.isEmpty());
    }

    // Restarts of the recorder within one minute move the names of their files on by a minute,
    // into the next hour: the import goes from file to file in the order they were written,
    // both while catching up and while following.
    void filesOfRestartsAreFollowed()
    {
        const QString dir = TestEnv::root() + "/restarts";
        QDir().mkpath(dir);
        const int64_t t0 = utcSecs(2026, 12, 13, 14) + 59 * 60;
        QCOMPARE(SaveTest::saveRun(dir, t0 + 10, {t0 + 10, t0 + 15}), 0);
        QCOMPARE(SaveTest::saveRun(dir, t0 + 30, {t0 + 30}), 0);
        QCOMPARE(QDir(dir).entryList({"*.mf"}, QDir::Files, QDir::Name),
                 (QStringList{"2026-12-13_14.59_Site.mf", "2026-12-13_15.00_Site.mf"}));

        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        const QString db = dir + "/result.mfdb";
        QCOMPARE(doc.Sql_CreateLocal(db), QString());
        QSignalSpy progress(&doc, &COndaroViewerDoc::LoadFile_Progress_SetValue);
        bool started = false;
        QCOMPARE(doc.RealTime_Start(dir + "/2026-12-13_14.59_Site.mf", started), QString());
        QVERIFY(started);
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(0).toInt() == 10000, 60000);
        const QString times = "SELECT group_concat(MeasureTime, ' ') FROM (SELECT MeasureTime FROM Measurement_1_Table "
                              "ORDER BY MeasureCounter)";
        QCOMPARE(DocSupport::sql(db, times), QString("%1 %2 %3").arg(t0 + 10).arg(t0 + 15).arg(t0 + 30));

        // A third start in the same minute, whose records go on into the next hour.
        QCOMPARE(SaveTest::saveRun(dir, t0 + 50, {t0 + 50, t0 + 70}), 0);
        QCOMPARE(QDir(dir).entryList({"*.mf"}, QDir::Files, QDir::Name).mid(2),
                 (QStringList{"2026-12-13_15.01_Site.mf", "2026-12-13_15.02_Site.mf"}));
        QTRY_COMPARE_WITH_TIMEOUT(DocSupport::sql(db, times),
                                  QString("%1 %2 %3 %4 %5").arg(t0 + 10).arg(t0 + 15).arg(t0 + 30).arg(t0 + 50).arg(t0 + 70),
                                  90000);
        QVERIFY(doc.RealTime_IsActive());
        doc.RealTime_Stop();
        QCOMPARE(DocSupport::sql(db, "SELECT count(*) FROM File_Table"), QString("4"));
        QVERIFY(prompt.calls.isEmpty());
    }

    // Closing the database or destroying the document stops a running import first.
    void stopsWithTheDocument()
    {
        const QString dir = TestEnv::root() + "/ends";
        QDir().mkpath(dir);
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        const QString file = dir + "/2024-05-01_10.00_x.mf";
        QCOMPARE(DocSupport::writeMonitorFile(file, 4, "Hafen", 1, t0, {t0 + 10}), QString());
        for (bool close : {true, false}) {
            auto doc = std::make_unique<COndaroViewerDoc>();
            QCOMPARE(doc->Sql_CreateLocal(dir + QString("/result%1.mfdb").arg(close)), QString());
            bool started = false;
            QCOMPARE(doc->RealTime_Start(file, started), QString());
            QVERIFY(doc->RealTime_IsActive());
            if (close) {
                doc->Sql_Close();
                QVERIFY(!doc->RealTime_IsActive());
            }
            doc.reset();
            QCOMPARE(DocSupport::sql(dir + QString("/result%1.mfdb").arg(close), "SELECT count(*) FROM File_Table"),
                     QString("1"));
        }
        // The progress dialog's Stop ends the import and closes the dialog.
        COndaroViewerDoc doc;
        QCOMPARE(doc.Sql_CreateLocal(dir + "/result_stop.mfdb"), QString());
        bool started = false;
        QCOMPARE(doc.RealTime_Start(file, started), QString());
        QSignalSpy ended(&doc, &COndaroViewerDoc::LoadFile_Progress_End);
        doc.LoadFile_Progress_Canceled();
        QCOMPARE(ended.count(), 1);
        QVERIFY(!doc.RealTime_IsActive());
        QCOMPARE(doc.RealTime_Start(dir + "/x.MF", started), QString("Can not load: File suffix!"));
        QVERIFY(!started);
        QVERIFY(doc.RealTime_Start(dir + "/missing.mf", started).startsWith("Can not open File:"));
        QVERIFY(!doc.RealTime_IsActive());
        // A FIFO named like a monitor file is refused at once (opening it would wait for ever),
        // by the follow and by the manual import.
        const QString fifo = dir + "/2024-05-01_10.00_fifo.mf";
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QCOMPARE(doc.RealTime_Start(fifo, started), QString("Can not open File: Not a regular file!"));
        QVERIFY(!started);
        OndaroScriptedPrompt prompt;
        prompt.answer(int(QMessageBox::Ignore));
        doc.SetPrompt(&prompt);
        bool readThrough = true;
        doc.Import_Files({fifo}, readThrough);
        QVERIFY(!readThrough);
        QCOMPARE(prompt.calls.size(), 1);
        QVERIFY2(prompt.calls.first().text.contains("Can not open File: Not a regular file!"),
                 qPrintable(prompt.calls.first().text));
    }

    // A file followed once cannot be continued (its header is stored): a second follow is
    // refused before anything is read, and a stored file met as the next hour's file adds
    // nothing, neither twice nor under the file before it, and the window says so as it does
    // for the refusal at the start. No event row without its file.
    void followingAStoredFile()
    {
        const QString dir = TestEnv::root() + "/again";
        QDir().mkpath(dir);
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        const QString first = dir + "/2024-05-01_10.00_x.mf", second = dir + "/2024-05-01_11.00_x.mf";
        auto write = [](const QString &path, uint64_t id, int64_t t) {
            return DocSupport::writeMonitorRecords(
                path, *Records::header(4, "Hafen", 7, id, t),
                recs(Records::sdr(3), Records::recordCfg(2), Records::assignRecord(5, 4, 2, 3, t),
                     Records::spectrum(t + 10, 2, 3, 5), Records::event(false, t + 11, t + 12, id),
                     Records::event(true, t + 13, t + 14, id)));
        };
        QCOMPARE(write(first, 1, t0), QString());
        QCOMPARE(write(second, 2, t0 + 3600), QString());
        const QString counts = "SELECT (SELECT group_concat(FileNr, ' ') FROM Measurement_4_Table) || ' / ' || "
                               "(SELECT group_concat(FileNr, ' ') FROM GeneralEvent_Table) || ' / ' || "
                               "(SELECT group_concat(FileNr, ' ') FROM GeneralEventDebug_Table)";

        // The second hour imported by hand; then the first followed: the thread goes on to the
        // stored second file and stores nothing of it.
        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        const QString db = dir + "/result.mfdb";
        QCOMPARE(doc.Sql_CreateLocal(db), QString());
        bool readThrough = false;
        doc.Import_Files({second}, readThrough);
        QVERIFY(readThrough);
        QCOMPARE(DocSupport::sql(db, counts), QString("1 / 1 / 1"));
        QSignalSpy progress(&doc, &COndaroViewerDoc::LoadFile_Progress_SetValue);
        bool started = false;
        QCOMPARE(doc.RealTime_Start(first, started), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(0).toInt() == 10000, 90000);
        doc.RealTime_Stop();
        QCOMPARE(DocSupport::sql(db, "SELECT group_concat(FileMagic || ':' || FileNr, ' ') FROM File_Table"),
                 QString("2:1 1:2"));
        QCOMPARE(DocSupport::sql(db, counts), QString("1 2 / 1 2 / 1 2"));
        const QString refused = QString("File: %1\nCan not add data to SQL-DB: File already stored!");
        QTRY_COMPARE_WITH_TIMEOUT(prompt.calls.size(), 1, 30000);
        QCOMPARE(prompt.calls.first().kind, QString("information"));
        QCOMPARE(prompt.calls.first().title, QString("Info"));
        QCOMPARE(prompt.calls.first().text, refused.arg(second));
        prompt.calls.clear();

        // The first file grew after the follow stopped; following it again is refused with the
        // adder's text and stores nothing.
        QCOMPARE(DocSupport::appendMeasurements(first, 4, {t0 + 20}), QString());
        QCOMPARE(doc.RealTime_Start(first, started), refused.arg(first));
        QVERIFY(!started);
        QVERIFY(!doc.RealTime_IsActive());
        QCOMPARE(DocSupport::sql(db, counts), QString("1 2 / 1 2 / 1 2"));
        QCOMPARE(DocSupport::sql(db, "SELECT count(*) FROM File_Table"), QString("2"));
        QVERIFY(prompt.calls.isEmpty());
    }

    // Each followed file's row keeps the load flags of its own records: a record that could not
    // be stored (a measurement of an unknown record configuration) marks its file (3), and a
    // record of a kind the import does not know (4) too, never the file after it or before it;
    // a stored file met on the way passes none of its flags on.
    void loadFlagsPerFile_data()
    {
        QTest::addColumn<QString>("kinds"); // per hourly file: c clean, f failing record, s stored before
        QTest::addColumn<QString>("flags"); // FileLoadFlags of the rows the follow made, in file order
        QTest::newRow("first file flawed") << "fcc" << "3 0 0";
        QTest::newRow("middle file flawed") << "cfc" << "0 3 0";
        QTest::newRow("last file flawed") << "ccf" << "0 0 3";
        QTest::newRow("flawed file before a stored one") << "fsc" << "3 0";
        QTest::newRow("clean files") << "ccc" << "0 0 0";
    }
    void loadFlagsPerFile()
    {
        QFETCH(QString, kinds);
        QFETCH(QString, flags);
        const QString dir = TestEnv::root() + "/flags_" + kinds;
        QDir().mkpath(dir);
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        QStringList files;
        for (int i = 0; i < kinds.size(); ++i) {
            const int64_t t = t0 + 3600 * i;
            const QString path = dir + QString("/2024-05-01_%1.00_x.mf").arg(10 + i);
            Recs r = recs(Records::sdr(3), Records::recordCfg(2), Records::assignRecord(5, 4, 2, 3, t),
                          Records::spectrum(t + 10, 2, 3, 5));
            if (kinds.at(i) == 'f')
                r.push_back(Records::spectrum(t + 20, 99, 3, 5)); // record configuration 99 is unknown
            r.push_back(Records::spectrum(t + 30, 2, 3, 5));
            QCOMPARE(DocSupport::writeMonitorRecords(path, *Records::header(4, "Hafen", 7, 100 + i, t), r), QString());
            files << path;
        }
        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        const QString db = dir + "/result.mfdb";
        QCOMPARE(doc.Sql_CreateLocal(db), QString());
        int stored = 0;
        for (int i = 0; i < kinds.size(); ++i)
            if (kinds.at(i) == 's') {
                bool readThrough = false;
                doc.Import_Files({files.at(i)}, readThrough);
                QVERIFY(readThrough);
                ++stored;
            }
        const int followed = kinds.size() - stored;
        QSignalSpy progress(&doc, &COndaroViewerDoc::LoadFile_Progress_SetValue);
        bool started = false;
        QCOMPARE(doc.RealTime_Start(files.first(), started), QString());
        // The last file's records: all stored when the follow has caught up with it.
        const QString last = QString("SELECT count(*) FROM File_Table WHERE FileMagic = %1").arg(100 + kinds.size() - 1);
        QTRY_VERIFY_WITH_TIMEOUT(DocSupport::sql(db, last) == "1" && !progress.isEmpty()
                                     && progress.last().at(0).toInt() == 10000,
                                 120000);
        doc.RealTime_Stop();
        QCOMPARE(DocSupport::sql(db, QString("SELECT group_concat(FileLoadFlags, ' ') FROM (SELECT * FROM File_Table "
                                             "WHERE FileNr > %1 ORDER BY FileNr)")
                                         .arg(stored)),
                 flags);
        QCOMPARE(flags.split(' ').size(), followed);
        // One box for a stored file, none for a flawed record.
        QTRY_COMPARE_WITH_TIMEOUT(prompt.calls.size(), stored, 30000);
        QTest::qWait(200);
        QCOMPARE(prompt.calls.size(), stored);
    }

    // While a file is followed, the location list shows the location's new last time after
    // each commit, not only when the import catches up with a new file.
    void locationListFollows()
    {
        const QString dir = TestEnv::root() + "/list";
        QDir().mkpath(dir);
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        const QString file = dir + "/2024-05-01_10.00_x.mf";
        QCOMPARE(DocSupport::writeMonitorFile(file, 4, "Hafen", 1, t0, {t0 + 10, t0 + 20}), QString());
        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        QCOMPARE(doc.Sql_CreateLocal(dir + "/result.mfdb"), QString());
        CModelLocation *model = doc.ModelLocation_Get();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto info = [model]() {
            const QList<QStandardItem *> items = model->findItems("Hafen");
            return items.size() == 1 ? model->item(items.first()->row(), 1)->text() : QString();
        };
        QSignalSpy progress(&doc, &COndaroViewerDoc::LoadFile_Progress_SetValue);
        bool started = false;
        QCOMPARE(doc.RealTime_Start(file, started), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(0).toInt() == 10000, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(info(), CModelLocation::InfoText(t0, t0 + 20), 30000);
        const int caughtUp = progress.count();
        // Minutes later the recorder writes on; the list follows within the commits.
        for (int64_t t : {t0 + 600, t0 + 1260}) {
            QCOMPARE(DocSupport::appendMeasurements(file, 4, {t}), QString());
            QTRY_COMPARE_WITH_TIMEOUT(info(), CModelLocation::InfoText(t0, t), 60000);
            QVERIFY(info().endsWith("Last: " + QDateTime::fromSecsSinceEpoch(t, Qt::UTC).toString("yyyy-MM-dd hh:mm")));
        }
        // No new catch-up brought it (no further progress report).
        QCOMPARE(progress.count(), caughtUp);
        QCOMPARE(model->rowCount(), 1);
        doc.RealTime_Stop();
    }

    // The recorder writes while the document follows its file: every record ends up once.
    void followsTheRecorder()
    {
        RecorderCase c(QStringLiteral("follow"), QStringLiteral(ONDARO_RTLSDR_DRIVER));
        QCOMPARE(RecorderRun::prepare(c), QString());
        QProcess p;
        RecorderRun::start(c, p);
        QVERIFY(p.state() == QProcess::Running);
        QString file;
        QTRY_VERIFY_WITH_TIMEOUT(!(file = QDir(c.results).entryList({"*.mf"}, QDir::Files).value(0)).isEmpty()
                                     && opens(c.results + "/" + file),
                                 60000);
        file = c.results + "/" + file;

        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        const QString db = c.dir + "/result.mfdb";
        QCOMPARE(doc.Sql_CreateLocal(db), QString());
        QSignalSpy progress(&doc, &COndaroViewerDoc::LoadFile_Progress_SetValue);
        bool started = false;
        QCOMPARE(doc.RealTime_Start(file, started), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(0).toInt() == 10000, 60000);
        const int before = RecorderRun::lineCount(RecorderRun::commandFile(c));
        QTRY_VERIFY_WITH_TIMEOUT(RecorderRun::lineCount(RecorderRun::commandFile(c)) >= before + 2, 60000);
        QVERIFY(RecorderRun::quit(p));

        const QList<QByteArray> written = measurementsOf(file);
        QVERIFY(written.size() >= 2);
        QStringList names;
        const QList<QList<StructMonitorRecord>> files = c.readResults(&names);
        QCOMPARE(files.size(), 1);
        const uint32_t location = files[0][0].Header.LocationNr;
        QTRY_COMPARE_WITH_TIMEOUT(storedMeasurements(db, location).size(), written.size(), 60000);
        doc.RealTime_Stop();
        QCOMPARE(storedMeasurements(db, location), written);
        int events = 0;
        for (const StructMonitorRecord &r : files[0])
            events += r.RecordKind == MonitorRecord_Event;
        QCOMPARE(DocSupport::sql(db, "SELECT count(*) FROM GeneralEvent_Table"), QString::number(events));
        QCOMPARE(DocSupport::sql(db, "SELECT count(*) FROM File_Table"), QString("1"));
        QVERIFY(prompt.calls.isEmpty());
    }
};

int main(int argc, char *argv[])
{
    // A local clock with daylight saving, so that reading the names' UTC times as local ones
    // would show.
    qputenv("TZ", "Europe/Berlin");
    QApplication app(argc, argv);
    TstRealTime test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_realtime.moc"
