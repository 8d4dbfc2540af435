// The viewer document on real result databases: life cycle, transactions (also a COMMIT that
// SQLite refuses), the time ranges of locations and files, queued signals from another thread,
// and the event definitions of the selected location (database and settings).
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSettings>
#include <QStandardItemModel>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QThread>
#include <cstring>

#include "docsupport.h"
#include "helper_sqldb.h"
#include "ondaroviewerdoc.h"
#include "prompt.h"
#include "qmodellocation.h"
#include "qmodellocationtime.h"
#include "sqldriver.h"
#include "testenv.h"

namespace {
// Each test database is a .mfdb file named after its case, under the test root.
QString dbPath(const QString &name) { return TestEnv::root() + "/" + name + ".mfdb"; }

// Header plus records stored in one transaction through the document's wrappers.
bool store(COndaroViewerDoc &doc, StructImportState *state, const Recs &records)
{
    if (!doc.Sql_BeginTransaction())
        return false;
    for (const Rec &r : records) {
        if (r->RecordKind == MonitorRecord_Header) {
            state->FirstTime = state->LastTime = int64_t(r->Header.CreateTime);
            std::strcpy(state->FilePath, "/data/test.mf");
        }
        if (!doc.Sql_AddRecord(r.get(), state))
            return false;
    }
    return doc.Sql_FileEnd(state) && doc.Sql_Commit();
}

// Holds a zeroed import state and frees it together with its HourCache. Because of the zeroing,
// HourCache starts as null, and deleting null does nothing.
struct State {
    State() { std::memset(p, 0, sizeof *p); }
    ~State()
    {
        delete p->HourCache;
        delete p;
    }
    StructImportState *p = new StructImportState;
};

// Builds one event definition from the record builders. EventBind_Sdr adds the receiver info, and
// EventBind_Job adds the record configuration and record assignment. The receiver number is set on
// the record assignment in every case, also without a job binding.
StructEventList eventDefinition(uint32_t nr, uint8_t flags, uint32_t assignRecord, uint32_t sdrNr)
{
    StructEventList e;
    std::memset(&e, 0, sizeof e);
    e.State = 1;
    e.EventCfg = Records::eventCfg(nr)->EventCfg;
    e.AssignEvent = Records::assignEvent(nr, 1, nr, sdrNr, assignRecord, 100)->AssignEvent;
    e.BindFlags = flags;
    if (flags & EventBind_Sdr)
        e.SdrInfo = Records::sdr(sdrNr)->SdrInfo;
    if (flags & EventBind_Job) {
        e.RecordCfg = Records::recordCfg(2)->RecordCfg;
        e.AssignRecord = Records::assignRecord(assignRecord, 1, 2, sdrNr, 100)->AssignRecord;
    }
    e.AssignRecord.SdrNr = sdrNr;
    return e;
}
}

class TstViewerDoc : public QObject
{
    Q_OBJECT

private slots:
    // Covers creating, committing with nothing pending, replacing the open database, a refused
    // create and a connect.
    void lifeCycle()
    {
        const QString path = dbPath("life");
        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        QCOMPARE(doc.Sql_CreateLocal(path), QString());
        QVERIFY(doc.Driver_Get() && doc.Driver_Get()->isOpen());
        // Time list levels 0 to 5 exist; a level past the last one gives null.
        QVERIFY(doc.TimeList_Get(5));
        QVERIFY(!doc.TimeList_Get(6));
        QVERIFY(doc.Sql_Commit()); // nothing pending

        // A pending transaction of the first database is committed when another one opens.
        State s;
        // This transaction is left open on purpose. The query on the first file then shows that
        // opening the second database committed it.
        QVERIFY(doc.Sql_BeginTransaction());
        QVERIFY(doc.Sql_AddRecord(Records::header(4, "Hafen", 7, 11, 1700000000).get(), s.p));
        QCOMPARE(doc.Sql_CreateLocal(dbPath("second")), QString());
        QCOMPARE(DocSupport::sql(path, "SELECT LocationNr || ' ' || LocationName FROM Location_Table"),
                 QString("4 Hafen"));

        // Creating over an existing result database fails and leaves nothing open.
        const QString error = doc.Sql_CreateLocal(path);
        QVERIFY(!error.isEmpty());
        QVERIFY(!doc.Driver_Get());
        QVERIFY(!doc.Sql_BeginTransaction());
        // With no database open, BEGIN fails and leaves this text for LastError_Take.
        QCOMPARE(doc.LastError_Take(), QString("Can not add data to SQL-DB: No SQL-DB open!"));

        // Opening it instead selects its only location.
        QSignalSpy selected(&doc, &COndaroViewerDoc::Location_SetSelection);
        // A database with exactly one location selects it on connect: the signal fires once,
        // carrying location 4.
        QCOMPARE(doc.Sql_Connect(path), QString());
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).toUInt(), 4u);
        QCOMPARE(doc.SelectedLocation_Get(), 4u);
        // The scripted prompt was never asked anything during this life cycle.
        QVERIFY(prompt.calls.isEmpty());
    }

    // A database without a table the import writes is refused at connect as no result
    // database, with nothing left open: each fixed table, and the two measurement tables of
    // every stored location. A configuration database and a file that is no database at all
    // are refused the same way.
    void connectRefusesWhatTheImportCannotWrite_data()
    {
        // Either a statement that damages a complete result database, or the text of a file made
        // instead of one.
        QTest::addColumn<QString>("statement"); // run on a result database with location 4 first
        QTest::addColumn<QString>("content");   // instead: a file of this content
        QTest::addColumn<bool>("accepted");
        QTest::newRow("complete") << QString() << QString() << true;
        QTest::newRow("hour table of a location") << "DROP TABLE Measurement_4_Hour_Table" << QString() << false;
        QTest::newRow("measurement table of a location") << "DROP TABLE Measurement_4_Table" << QString() << false;
        // Location 9 gets a row but no measurement tables, so a stored location without its two
        // tables is refused.
        QTest::newRow("tables of a nameless location")
            << "INSERT INTO Location_Table VALUES(9, '', 0, 0)" << QString() << false;
        // One row per fixed table, each dropping that table from an otherwise complete database.
        for (const char *table : {"Location_Table", "RecordCfg_Table", "EventCfg_Table", "Device_Table", "Sdr_Table",
                                  "AssignRecord_Table", "AssignEvent_Table", "File_Table", "GeneralEvent_Table",
                                  "GeneralEventDebug_Table"})
            QTest::newRow(table) << QString("DROP TABLE %1").arg(table) << QString() << false;
        // A database with configuration tables but without the result tables.
        QTest::newRow("configuration database") << QString()
                                                << "CREATE TABLE DeviceSdr_Table(DeviceSdrNr INTEGER);"
                                                   "CREATE TABLE RecordCfg_Table(RecordCfgNr INTEGER);"
                                                << false;
        // A plain text file that is not a database.
        QTest::newRow("no database") << QString() << "plain text, no database" << false;
    }
    // Connect must accept only the complete result database; every other row gets the same refusal
    // text, no open driver and no selected location.
    void connectRefusesWhatTheImportCannotWrite()
    {
        QFETCH(QString, statement);
        QFETCH(QString, content);
        QFETCH(bool, accepted);
        // The data tag goes into the file name, so each row works on its own database.
        const QString path = dbPath(QStringLiteral("connect_") + QTest::currentDataTag());
        if (content.isEmpty()) {
            COndaroViewerDoc maker;
            QCOMPARE(maker.Sql_CreateLocal(path), QString());
            State s;
            // One location, 4, with a receiver, a record configuration, a record assignment and
            // one spectrum, so both of its measurement tables exist.
            QVERIFY(store(maker, s.p, recs(Records::header(4, "Hafen", 7, 11, 1700000000), Records::sdr(3),
                                           Records::recordCfg(2), Records::assignRecord(5, 4, 2, 3, 1700000000),
                                           Records::spectrum(1700000005, 2, 3, 5))));
            maker.Sql_Close();
            // "SELECT 'done'" is appended so that the returned text proves the statement ran up to
            // its end.
            if (!statement.isEmpty())
                QCOMPARE(DocSupport::sql(path, statement + "; SELECT 'done';"), QString("done"));
        } else if (content.startsWith("CREATE")) {
            QCOMPARE(DocSupport::sql(path, content + " SELECT 'done';"), QString("done"));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The text is written 200 times to make a file that is not empty.
            file.write(content.toUtf8().repeated(200));
        }
        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        QCOMPARE(doc.Sql_Connect(path), accepted ? QString() : QString("Can not open SQL-DB: Not a result database!"));
        QCOMPARE(doc.Driver_Get() != nullptr, accepted);
        QCOMPARE(doc.SelectedLocation_Get(), accepted ? 4u : 0u);
    }

    // A result database that another program holds locked is not taken for a foreign one: the
    // refusal, after SQLite's wait for the lock, is that it could not be opened, with SQLite's
    // text; once the lock is gone it opens.
    void connectToALockedDatabase()
    {
        const QString path = dbPath("locked");
        {
            // maker lives in its own block and is destroyed before the other connection opens the
            // file.
            COndaroViewerDoc maker;
            QCOMPARE(maker.Sql_CreateLocal(path), QString());
            State s;
            QVERIFY(store(maker, s.p, recs(Records::header(4, "Hafen", 7, 11, 1700000000))));
        }
        {
            // A named connection, so the default connection is not replaced.
            QSqlDatabase holder = QSqlDatabase::addDatabase("QSQLITE", "holder");
            holder.setDatabaseName(path);
            QVERIFY(holder.open());
            QSqlQuery hold(holder);
            // An exclusive transaction stops every other connection from reading the file until it
            // ends.
            QVERIFY(hold.exec("BEGIN EXCLUSIVE"));
            COndaroViewerDoc doc;
            OndaroScriptedPrompt prompt;
            doc.SetPrompt(&prompt);
            const QString text = doc.Sql_Connect(path);
            // The refusal must say the file could not be opened, give SQLite's "database is
            // locked" text, and not say it is no result database.
            QVERIFY2(text.startsWith("Can not create SQL-DB: Can not open: database is locked") && text.endsWith("!"),
                     qPrintable(text));
            QVERIFY(!doc.Driver_Get());
            // The commit releases the lock, so the same connect now succeeds and selects location
            // 4.
            QVERIFY(hold.exec("COMMIT"));
            QCOMPARE(doc.Sql_Connect(path), QString());
            QCOMPARE(doc.SelectedLocation_Get(), 4u);
            // The query is finished and the connection closed inside the block, so that no
            // QSqlDatabase handle remains when removeDatabase runs below.
            hold.finish();
            holder.close();
        }
        QSqlDatabase::removeDatabase("holder");
    }

    // The end of an imported file that the database refuses to store (its end time and flags,
    // the location's range) is reported for the file and in the summary, not dropped.
    void importReportsARefusedFileEnd()
    {
        // A monitor file of location 4 with two measurements.
        const QString dir = TestEnv::root() + "/fileend";
        QVERIFY(QDir().mkpath(dir));
        QCOMPARE(DocSupport::writeMonitorFile(dir + "/a.mf", 4, "Hafen", 21, 1700000000, {1700000005, 1700000006}),
                 QString());
        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        QCOMPARE(doc.Sql_CreateLocal(dir + "/result.mfdb"), QString());
        {
            // The trigger aborts every UPDATE on File_Table. Inserting the measurements still
            // works, but storing the file's end fails with this message.
            QSqlQuery trigger(*static_cast<QSqlDatabase *>(doc.Driver_Get()));
            QVERIFY(trigger.exec("CREATE TRIGGER keep BEFORE UPDATE ON File_Table BEGIN "
                                 "SELECT RAISE(ABORT, 'file rows are kept'); END"));
        }
        // The prompt's one answer is Ignore, so the import goes on after reporting the failure.
        prompt.answer(int(QMessageBox::Ignore));
        bool readThrough = false;
        const QString report = doc.Import_Files({dir + "/a.mf"}, readThrough);
        // Exactly one prompt is shown, naming the file and the trigger's text with the ChangeValue
        // step.
        QCOMPARE(prompt.calls.size(), 1);
        QVERIFY2(prompt.calls.at(0).text.startsWith("Can not load file!\n<" + dir + "/a.mf>\n\nFile: " + dir
                                                    + "/a.mf\nCan not add data to SQL-DB: (ChangeValue) file rows are kept"),
                 qPrintable(prompt.calls.at(0).text));
        // The summary still counts both measurements and reports the refusal as the file's status.
        QVERIFY2(report.contains("Measurement\t: 2\n"), qPrintable(report));
        QVERIFY2(report.contains("Status\t\t: SQL-DB rejects to add data\n"), qPrintable(report));
        // The two measurements are stored, even though the file's end was refused.
        QCOMPARE(DocSupport::sql(dir + "/result.mfdb", "SELECT count(*) FROM Measurement_4_Table"), QString("2"));
    }

    // A COMMIT that SQLite refuses (another connection still reads the file) is reported and
    // rolled back: the next BEGIN works and the same records can be stored again.
    void failedCommitIsRolledBack()
    {
        const QString path = dbPath("busy");
        COndaroViewerDoc doc;
        QCOMPARE(doc.Sql_CreateLocal(path), QString());
        State s;
        QVERIFY(store(doc, s.p, recs(Records::header(4, "Hafen", 7, 11, 1700000000))));

        {
            // A second connection opens a transaction and leaves a read unfinished, so it keeps
            // holding its read lock on the file.
            QSqlDatabase reader = QSqlDatabase::addDatabase("QSQLITE", "reader");
            reader.setDatabaseName(path);
            QVERIFY(reader.open());
            QVERIFY(reader.transaction());
            QSqlQuery q(reader);
            QVERIFY(q.exec("SELECT count(*) FROM Location_Table"));
            QVERIFY(q.next());

            State second;
            Recs records = recs(Records::header(5, "Mole", 7, 12, 1700003600));
            // Storing location 5 fails when its COMMIT is refused while the reader holds the file.
            QVERIFY(!store(doc, second.p, records));
            QVERIFY(doc.LastError_Take().startsWith("Can not add data to SQL-DB: "));
            // The read is finished and the reader's transaction ended, so the file is free for
            // writers again.
            q.finish();
            QVERIFY(reader.commit());
            reader.close();
        }
        QSqlDatabase::removeDatabase("reader");

        // Only location 4 is stored, so the refused transaction left nothing of location 5.
        QCOMPARE(DocSupport::sql(path, "SELECT count(*) FROM Location_Table"), QString("1"));
        State again;
        // The same location again, with a receiver, a record configuration, an assignment and a
        // spectrum. It must now be stored in a fresh transaction.
        Recs records = recs(Records::header(5, "Mole", 7, 12, 1700003600), Records::sdr(3), Records::recordCfg(2), Records::assignRecord(5, 5, 2, 3, 1700003600), Records::spectrum(1700003601, 2, 3, 5));
        QVERIFY2(store(doc, again.p, records), qPrintable(doc.LastError_Take()));
        QCOMPARE(DocSupport::sql(path, "SELECT count(*) FROM Location_Table"), QString("2"));
        // Two file rows: the first import and this one. The refused attempt added none.
        QCOMPARE(DocSupport::sql(path, "SELECT count(*) FROM File_Table"), QString("2"));
        QCOMPARE(DocSupport::sql(path, "SELECT count(*) FROM Measurement_5_Table"), QString("1"));
    }

    // The followed files' times widen the location's range and keep each file's own times.
    void locationTimeKeepsEarliestStart_data()
    {
        // followCreate is the create time of the followed file's header, and stateFirst and
        // stateLast are the range the import state reports. location and file are the expected
        // ranges of the location row and of file row 2.
        QTest::addColumn<qint64>("followCreate");
        QTest::addColumn<qint64>("stateFirst");
        QTest::addColumn<qint64>("stateLast");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("file");
        const qint64 t = utcSecs(2024, 5, 1, 10);
        // A manual import stored the location from 2023-12-31 23:00 to t + 600.
        QTest::newRow("later file") << t + 3600 << t + 3600 << t + 4000
                                    << QString("%1 %2").arg(utcSecs(2023, 12, 31, 23)).arg(t + 4000)
                                    << QString("%1 %2").arg(t + 3600).arg(t + 4000);
        // The state's first time, t + 3600, is earlier than the header's t + 7200, yet the file
        // row starts at t + 7200, the header's create time.
        QTest::newRow("second followed file") << t + 7200 << t + 3600 << t + 7300
                                              << QString("%1 %2").arg(utcSecs(2023, 12, 31, 23)).arg(t + 7300)
                                              << QString("%1 %2").arg(t + 7200).arg(t + 7300);
        // Everything lies inside the stored range, so the location stays 2023 .. t + 600 and only
        // the file row gets t + 60 .. t + 300.
        QTest::newRow("inside the range") << t + 60 << t + 60 << t + 300
                                          << QString("%1 %2").arg(utcSecs(2023, 12, 31, 23)).arg(t + 600)
                                          << QString("%1 %2").arg(t + 60).arg(t + 300);
    }

    // Stores a location through a first import, then adds a followed file's header and checks the
    // location range, the file row, the cached list and the time tree.
    void locationTimeKeepsEarliestStart()
    {
        QFETCH(qint64, followCreate);
        QFETCH(qint64, stateFirst);
        QFETCH(qint64, stateLast);
        QFETCH(QString, location);
        QFETCH(QString, file);
        const QString path = dbPath(QString("range_%1").arg(QTest::currentDataTag()).replace(' ', '_'));
        COndaroViewerDoc doc;
        QCOMPARE(doc.Sql_CreateLocal(path), QString());
        const qint64 t = utcSecs(2024, 5, 1, 10);
        {
            State s;
            // The first import covers 2023-12-31 23:00 to t + 600 through spectra at 23:30 and at
            // t + 600, so the time tree gets the years 2023 and 2024.
            Recs records = recs(Records::header(4, "Hafen", 7, 1, utcSecs(2023, 12, 31, 23)), Records::sdr(3), Records::recordCfg(2), Records::assignRecord(5, 4, 2, 3, 100), Records::spectrum(utcSecs(2023, 12, 31, 23, 30), 2, 3, 5), Records::spectrum(t + 600, 2, 3, 5));
            QVERIFY(store(doc, s.p, records));
        }
        doc.UpdateAllListViews(); // the cached location list holds the stored range
        QCOMPARE(doc.LocationList_Get().size(), 1);
        // The listener keeps a record of the threads its slot runs on, to show where the signal
        // was delivered.
        GuiListener listener;
        connect(&doc, &COndaroViewerDoc::Signal_Update_NewLocation_Time, &listener, &GuiListener::onNewLocationTime);
        QSignalSpy spy(&listener, &GuiListener::newLocationTime);

        State s;
        QVERIFY(doc.Sql_BeginTransaction());
        // The state's first time is set before the header is added, and both ends are set again
        // afterwards. The callback then reads exactly the range of this row.
        s.p->FirstTime = stateFirst;
        QVERIFY(doc.Sql_AddRecord(Records::header(4, "Hafen", 7, 2, followCreate).get(), s.p));
        s.p->FirstTime = stateFirst;
        s.p->LastTime = stateLast;
        QVERIFY(doc.Sql_Commit());
        // Called from the import thread: the signal reaches the GUI thread's listener queued.
        QThread *worker = QThread::create([&] { COndaroViewerDoc::Callback_LocationTime(&doc, s.p); });
        worker->start();
        QVERIFY(worker->wait(30000));
        delete worker;
        // A queued signal arrives only when this thread's event loop runs, so QTRY_COMPARE keeps
        // processing events until the spy sees it.
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 30000);
        QCOMPARE(listener.threads, QList<QThread *>{QThread::currentThread()});
        // The signal's second and third arguments are the location's new start and end.
        QCOMPARE(QString("%1 %2").arg(spy.at(0).at(1).toLongLong()).arg(spy.at(0).at(2).toLongLong()), location);

        QCOMPARE(DocSupport::sql(path, "SELECT LocationDataStart || ' ' || LocationDataEnd FROM Location_Table"), location);
        QCOMPARE(DocSupport::sql(path, "SELECT FileCreateTime || ' ' || FileEndTime FROM File_Table WHERE FileNr = 2"), file);
        // The cached row follows, and the time tree still starts in 2023.
        QCOMPARE(QString("%1 %2").arg(doc.LocationList_Get().at(0).LocationDataStart).arg(doc.LocationList_Get().at(0).LocationDataEnd),
                 location);
        // Selecting location 4 rebuilds the year level of the tree, which must still hold two
        // years starting with 2023.
        doc.Location_NewSelected(4);
        QCOMPARE(doc.TimeList_Get(0)->size(), 2);
        QCOMPARE(doc.TimeList_Get(0)->first().date().year(), 2023);
    }

    // The stored ranges are computed again from the measurements, every location and file.
    void regenerateRanges()
    {
        const QString path = dbPath("regenerate");
        COndaroViewerDoc doc;
        bool ok = false;
        // With no database open, the regenerate call fails with this text.
        QCOMPARE(doc.Sql_RegenerateCache(ok), QString("Regenerate SQL-DB: Can not open!"));
        QCOMPARE(doc.Sql_CreateLocal(path), QString());
        const int64_t t = utcSecs(2024, 2, 1, 8);
        State s;
        QVERIFY(store(doc, s.p, recs(Records::header(4, "Hafen", 7, 1, t), Records::sdr(3), Records::recordCfg(2),
                                     Records::assignRecord(5, 4, 2, 3, 100), Records::spectrum(t + 30, 2, 3, 5),
                                     Records::spectrum(t + 900, 2, 3, 5))));
        // Both tables get the wrong range 1 .. 2, so only a recomputation from the measurements
        // can bring back t + 30 .. t + 900.
        QVERIFY(doc.Driver_Get()->exec("UPDATE Location_Table SET LocationDataStart = 1, LocationDataEnd = 2").isActive());
        QVERIFY(doc.Driver_Get()->exec("UPDATE File_Table SET FileCreateTime = 1, FileEndTime = 2").isActive());
        // The location list shows the stored (damaged) range until the cache is regenerated.
        doc.UpdateAllListViews();
        QStandardItemModel *locations = doc.ModelLocation_Get();
        QVERIFY(locations->item(0, 1));
        // The text of the location row's second column while the damaged range is stored.
        const QString damaged = locations->item(0, 1)->text();
        QCOMPARE(doc.Sql_RegenerateCache(ok), QString());
        QVERIFY(ok);
        QCOMPARE(DocSupport::sql(path, "SELECT LocationDataStart || ' ' || LocationDataEnd FROM Location_Table"),
                 QString("%1 %2").arg(t + 30).arg(t + 900));
        // The regenerate call updates the model itself; a later UpdateAllListViews must show the
        // same text.
        const QString regenerated = locations->item(0, 1)->text();
        QVERIFY2(regenerated != damaged, qPrintable(damaged));
        doc.UpdateAllListViews();
        QCOMPARE(locations->item(0, 1)->text(), regenerated);
        // The file row is recomputed too, from its first and last measurement.
        QCOMPARE(DocSupport::sql(path, "SELECT FileCreateTime || ' ' || FileEndTime FROM File_Table"),
                 QString("%1 %2").arg(t + 30).arg(t + 900));
    }

    // After an import the rebuilt time tree selects the measurement on display again.
    void importSelectsTheShownMeasurement()
    {
        // Two files of location 4, an hour apart, with two measurements each.
        const int64_t t = utcSecs(2024, 3, 1, 8);
        const QString one = TestEnv::root() + "/reselect/one.mf", two = TestEnv::root() + "/reselect/two.mf";
        QDir().mkpath(TestEnv::root() + "/reselect");
        QCOMPARE(DocSupport::writeMonitorFile(one, 4, "Hafen", 1, t, {t + 10, t + 20}), QString());
        QCOMPARE(DocSupport::writeMonitorFile(two, 4, "Hafen", 2, t + 3600, {t + 3610, t + 3620}), QString());
        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        QCOMPARE(doc.Sql_CreateLocal(dbPath("reselect")), QString());
        bool readThrough = false;
        doc.Import_Files({one}, readThrough);
        QVERIFY(readThrough);
        QCOMPARE(doc.SelectedLocation_Get(), 4u);
        // The first file's measurement at t + 10 is selected and shown. Its counter is kept to
        // compare after the second import.
        QCOMPARE(doc.Measurement_Select(time_t(t + 10), ~0ull - 1), QString());
        const uint64_t counter = doc.ViewMeasurement_Get().stMeasurementSql.MeasureCounter;
        // SelectItem on the time model is how the rebuilt tree points the view back at a
        // measurement.
        QSignalSpy selected(doc.ModelLocationTime_Get(), &CModelLocationTime::SelectItem);
        doc.Import_Files({two}, readThrough);
        QVERIFY(readThrough);
        QVERIFY(!selected.isEmpty());
        const QModelIndex index = selected.last().at(0).toModelIndex();
        // The last selected tree entry carries the shown measurement's time, t + 10, and the shown
        // measurement is still the same row.
        QCOMPARE(index.data(Qt::UserRole).toDateTime().toSecsSinceEpoch(), t + 10);
        QCOMPARE(doc.ViewMeasurement_Get().stRecord.Measurement.MeasureTime, t + 10);
        QCOMPARE(doc.ViewMeasurement_Get().stMeasurementSql.MeasureCounter, counter);
    }

    // A location that is in no cached list still gets its range signal, with its number as the
    // first argument.
    void locationMissingFromListStillSignals()
    {
        COndaroViewerDoc doc;
        QCOMPARE(doc.Sql_CreateLocal(dbPath("missing")), QString());
        // The spy is on the document itself and the update runs on this thread, so the signal is
        // counted without an event loop.
        QSignalSpy spy(&doc, &COndaroViewerDoc::Signal_Update_NewLocation_Time);
        State s;
        s.p->Header.LocationNr = 9;
        s.p->FirstTime = 100;
        s.p->LastTime = 200;
        QVERIFY(doc.Sql_UpdateLocationTime(s.p));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toUInt(), 9u);
    }

    // The views' selections arrive as model indexes, in any column of a row.
    void selectionByModelIndex()
    {
        // Selections arrive as model indexes taken from any column, for the location list and for
        // each level of the time tree.
        const QString path = dbPath("select");
        COndaroViewerDoc doc;
        QCOMPARE(doc.Sql_CreateLocal(path), QString());
        // 2023-11-30 22:15:07 UTC. The second spectrum, 40 days later, lies in January 2024, so
        // the tree has two years.
        const int64_t t = utcSecs(2023, 11, 30, 22, 15, 7);
        State s;
        QVERIFY(store(doc, s.p, recs(Records::header(4, "Hafen", 7, 1, t), Records::sdr(3), Records::recordCfg(2),
                                     Records::assignRecord(5, 4, 2, 3, 100), Records::spectrum(t, 2, 3, 5),
                                     Records::spectrum(t + 86400 * 40, 2, 3, 5))));
        State other;
        // A second location, 6, is selected first, so that selecting 4 afterwards is a real change
        // of selection.
        QVERIFY(store(doc, other.p, recs(Records::header(6, "Mole", 7, 2, t))));
        doc.Location_NewSelected(6);

        QStandardItemModel locations;
        // The location number is stored on the row's first column under UserRole + 1, while the
        // selection is given in column 1. The document reads the number from the row.
        locations.appendRow({new QStandardItem("Hafen"), new QStandardItem("4")});
        locations.item(0, 0)->setData(4u, Qt::UserRole + 1);
        QSignalSpy recordCfg(&doc, &COndaroViewerDoc::LocationTime_UpdateRecordCfg);
        doc.Location_NewSelected(locations.index(0, 1), QModelIndex());
        QCOMPARE(doc.SelectedLocation_Get(), 4u);
        QCOMPARE(recordCfg.count(), 1);
        QCOMPARE(doc.TimeList_Get(0)->size(), 2); // 2023 and 2024

        // Year, then month in the second column, down to the second and its measurement.
        QStandardItemModel times;
        // For each time tree level from year (0) to second (5), the start of that entry (UserRole)
        // and its level number (UserRole + 1).
        const QList<QPair<QDateTime, int>> path_ = {{QDateTime(QDate(2023, 1, 1), QTime(0, 0), Qt::UTC), 0},
                                                    {QDateTime(QDate(2023, 11, 1), QTime(0, 0), Qt::UTC), 1},
                                                    {QDateTime(QDate(2023, 11, 30), QTime(0, 0), Qt::UTC), 2},
                                                    {QDateTime(QDate(2023, 11, 30), QTime(22, 0), Qt::UTC), 3},
                                                    {QDateTime(QDate(2023, 11, 30), QTime(22, 15), Qt::UTC), 4},
                                                    {QDateTime::fromSecsSinceEpoch(t, Qt::UTC), 5}};
        QStandardItem *parent = times.invisibleRootItem();
        QSignalSpy resized(&doc, &COndaroViewerDoc::LocationTime_resizeColumnToContents);
        // Each entry is added below the previous one with a second column and selected through
        // that column. Each selection fills the next level and asks the view to resize its
        // columns.
        for (const auto &level : path_) {
            QStandardItem *item = new QStandardItem("time");
            item->setData(level.first, Qt::UserRole);
            item->setData(level.second, Qt::UserRole + 1);
            parent->appendRow({item, new QStandardItem("count")});
            doc.LocationTime_NewSelected(item->index().sibling(item->row(), 1), QModelIndex());
            // After a selection below level 5, the next level's first entry is the next entry of
            // the path. After the minute (level 4), that entry is the measurement's own second t.
            if (level.second < 5) {
                QCOMPARE(doc.TimeList_Get(uint8_t(level.second + 1))->value(0),
                         level.second == 4 ? QDateTime::fromSecsSinceEpoch(t, Qt::UTC) : path_[level.second + 1].first);
            }
            parent = item;
        }
        // One column resize per selection, six in all.
        QCOMPARE(resized.count(), 6);
        // The month level holds November only: the only measurement of 2023 falls in that month.
        QCOMPARE(doc.TimeList_Get(1)->size(), 1); // November only
        QCOMPARE(doc.SecondMeasurements_Get().size(), 1);
        QCOMPARE(doc.SecondMeasurements_Get().at(0).MeasureTime, t);
    }

    // The settings keep the user's definitions per location; a shorter list removes the rest.
    void localEventsStoredInSettings()
    {
        // The definitions are kept in an INI file under the test root, in the group
        // LocationEvents_<location>.
        COndaroViewerDoc doc;
        QSettings store(TestEnv::root() + "/events.ini", QSettings::IniFormat);
        QList<StructEventList> &local = *doc.LocalEvents_Get();
        local.clear();
        // Four definitions: flags 3 on the first and last, 1 on the second, 0 on the third.
        local << eventDefinition(1, 3, 5, 3) << eventDefinition(2, 1, 0, 3) << eventDefinition(3, 0, 0, 0)
              << eventDefinition(4, 3, 6, 3);
        // Saving four and then two must drop the entries of Event_2 and Event_3, not only lower
        // NumberOfEvents.
        QVERIFY(doc.LocalEvents_Save(8, &store));
        local.removeLast();
        local.removeLast();
        QVERIFY(doc.LocalEvents_Save(8, &store));
        store.sync();
        QCOMPARE(store.value("LocationEvents_8/NumberOfEvents").toInt(), 2);
        QVERIFY(!store.contains("LocationEvents_8/Event_2/EventCfg"));
        QVERIFY(!store.contains("LocationEvents_8/Event_3/EventCfg"));
        QVERIFY(!store.contains("LocationEvents_8/Event_1/RecordCfg")); // receiver only

        // A definition with a short configuration image is dropped; the other one loads.
        store.setValue("LocationEvents_8/Event_0/EventCfg", QByteArray(int(sizeof(StructEventCfg)) - 1, 'x'));
        QVERIFY(doc.LocalEvents_Load(8, &store));
        QCOMPARE(local.size(), 1);
        QCOMPARE(local.at(0).EventCfg.EventCfgNr, 2u);
        QCOMPARE(int(local.at(0).BindFlags), 1);
        // A location with nothing stored loads nothing, returns false and leaves the list empty.
        QVERIFY(!doc.LocalEvents_Load(9, &store));
        QVERIFY(local.isEmpty());
        // Saving without a settings object fails.
        QVERIFY(!doc.LocalEvents_Save(8, nullptr));
    }

    // Local events of a location: the database's when none are stored, none when an empty list
    // is stored; grouped by record assignment, receiver-only ones joining the groups of their
    // receiver.
    void eventDefinitionsOfLocation()
    {
        const QString path = dbPath("events");
        COndaroViewerDoc doc;
        QCOMPARE(doc.Sql_CreateLocal(path), QString());
        State s;
        // Record assignments 5 and 6 on receiver 3. Event assignment 1 is bound to record 5 and
        // receiver 3, event 2 to neither, and event 3 to record 6 only.
        Recs records = recs(Records::header(4, "Hafen", 7, 1, 1700000000), Records::sdr(3), Records::recordCfg(2), Records::eventCfg(1), Records::eventCfg(2), Records::assignRecord(5, 4, 2, 3, 100), Records::assignRecord(6, 4, 2, 3, 100), Records::assignEvent(1, 4, 1, 3, 5, 100), Records::assignEvent(2, 4, 2, 0, 0, 100), Records::assignEvent(3, 4, 2, 0, 6, 100), Records::spectrum(1700000001, 2, 3, 5));
        QVERIFY(store(doc, s.p, records));

        QCOMPARE(doc.Raw_EventList_LoadAssigned(4), QString());
        // With nothing stored in the settings, the three database definitions also become the
        // local list.
        QCOMPARE(doc.DatabaseEvents_Get().size(), 3);
        QCOMPARE(doc.LocalEvents_Get()->size(), 3);
        QCOMPARE(int(doc.DatabaseEvents_Get().at(1).BindFlags), 0);
        QCOMPARE(int(doc.DatabaseEvents_Get().at(0).BindFlags), 3);
        // One group per record assignment, 5 and then 6; group 5 holds one event.
        QCOMPARE(doc.EventGroups_Get().size(), 2);
        QCOMPARE(doc.EventGroups_Get().at(0).AssignRecordNr, 5u);
        QCOMPARE(doc.EventGroups_Get().at(1).AssignRecordNr, 6u);
        QCOMPARE(doc.EventGroups_Get().at(0).EventList.size(), 1);

        QCOMPARE(doc.Raw_RecordList_LoadAssigned(4), QString());
        QCOMPARE(doc.AssignedRecords_Get().size(), 2);
        StructAssignRecord ar;
        StructRecordCfg rc;
        StructSdrInfo si;
        // Assignment 6's record assignment, record configuration and receiver come back from the
        // loaded list; an unknown number, 77, gives an error text.
        QCOMPARE(doc.Get_AssignRecord_Configuration(6, &ar, &rc, &si), QString());
        QCOMPARE(ar.AssignRecordNr, 6u);
        QCOMPARE(si.SdrNr, 3u);
        QVERIFY(!doc.Get_AssignRecord_Configuration(77, &ar, &rc, &si).isEmpty());

        // A receiver-only definition joins every group of its receiver.
        doc.LocalEvents_Get()->append(eventDefinition(9, 1, 0, 3));
        doc.Raw_EventList_BuildLocalAssigned();
        QCOMPARE(doc.EventGroups_Get().at(0).EventList.size(), 2);
        QCOMPARE(doc.EventGroups_Get().at(1).EventList.size(), 2);
        QCOMPARE(doc.EventGroups_Get().at(1).EventList.last().EventCfg.EventCfgNr, 9u);

        // A stored empty list wins over the database.
        doc.LocalEvents_Get()->clear();
        // An empty list is stored for location 4 in the document's own settings. On reload it
        // replaces the database's three definitions, which stay available, and leaves no groups.
        QVERIFY(doc.LocalEvents_Save(4, doc.Settings_Get()));
        QCOMPARE(doc.Raw_EventList_LoadAssigned(4), QString());
        QCOMPARE(doc.DatabaseEvents_Get().size(), 3);
        QVERIFY(doc.LocalEvents_Get()->isEmpty());
        QVERIFY(doc.EventGroups_Get().isEmpty());
    }
};

// Creates the application object for the GUI classes used here (message box codes, item models).
QTEST_MAIN(TstViewerDoc)
#include "tst_viewerdoc.moc"
