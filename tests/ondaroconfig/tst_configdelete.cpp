// Deleting items with everything that depends on them: each kind of item with its dependants,
// the confirmation accepted and refused, what the confirmation lists, the steward's trigger,
// damaged dependants, and no row left that refers to a deleted one.
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>
#include <memory>
#include <QTreeWidget>

#include "appsupport/prompt.h"
#include "helper_configdoc.h"
#include "qdialog/qdlgrequestlist.h"
#include "qondaroconfigdoc.h"
#include "systemsignalling.h"
#include "testenv.h"

using namespace CfgTest;
using namespace RecordCfgBuilder;

namespace {
// A document whose confirmation answers from the test and keeps what the list showed.
class AnsweringDoc : public QOndaroConfigDoc
{
public:
    bool accept = true;
    int asked = 0;
    std::function<void()> whileAsking; // what happens while the dialog is open
    QString title;
    QStringList rows; // "<depth>|Name|Type|Comment", depth 0 for top-level rows

protected:
    // Counts the call, runs the test's hook, then records the dialog's title and flattens its tree
    // depth-first so each parent comes before its children. The return value decides the deletion:
    // true goes on, false refuses it.
    bool Raw_RunRequest(QDlgRequestList *dialog) override
    {
        ++asked;
        if (whileAsking)
            whileAsking();
        title = dialog->strTitle;
        // The walker is a std::function captured by reference so the lambda can call itself for
        // each child with the depth raised by one.
        std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *item, int depth) {
            // The first arg fills %1 with the depth, and the three-string arg fills %2 to %4 with
            // columns 0 to 2. A child of a top-level item gives "1|Name|Type|Comment".
            rows << QStringLiteral("%1|%2|%3|%4").arg(depth).arg(item->text(0), item->text(1), item->text(2));
            for (int i = 0; i < item->childCount(); ++i)
                walk(item->child(i), depth + 1);
        };
        for (int i = 0; i < dialog->Tree()->topLevelItemCount(); ++i)
            walk(dialog->Tree()->topLevelItem(i), 0);
        return accept;
    }
};

// Location "Berg": record configurations 11 (jobs 31 on receiver 1 and 33 on receiver 2) and
// 12 (job 32), event configuration 21 with event jobs 41 (of job 31), 43 (of job 33) and 44
// (receiver 1, no record job).
File deleteFile()
{
    // The added job 33 uses configuration 11 on the second receiver, so configuration 11 has two
    // jobs on two receivers. Event job 43 depends on job 33, while 44 is bound to the first
    // receiver only, with record job 0.
    File f = sampleFile();
    const quint32 loc = f.Header.LocationNr;
    f.AssignRecords << assignRecord(33, loc, 11, f.Sdrs[1].SdrNr, 2, 0, 1700000000);
    f.AssignEvents << assignEvent(43, loc, 21, f.Sdrs[1].SdrNr, 33, "/bin/true")
                   << assignEvent(44, loc, 21, f.Sdrs[0].SdrNr, 0, "/bin/false");
    return f;
}

// Gives one line of five space-separated fields: record configuration numbers, event configuration
// numbers, receiver count, record job numbers and event job numbers. An empty table's group_concat
// is NULL, so ifnull shows it as '-'. After loading, the line is kInitial, "11,12 21 2 31,32,33
// 41,43,44".
QString state(const QString &db)
{
    return sqlite(db, "SELECT (SELECT ifnull(group_concat(RecordCfgNr), '-') FROM RecordCfg_Table) || ' ' || "
                      "(SELECT ifnull(group_concat(EventCfgNr), '-') FROM EventCfg_Table) || ' ' || "
                      "(SELECT count(*) FROM DeviceSdr_Table) || ' ' || "
                      "(SELECT ifnull(group_concat(AssignRecordNr), '-') FROM AssignRecord_Table) || ' ' || "
                      "(SELECT ifnull(group_concat(AssignEventNr), '-') FROM AssignEvent_Table)");
}

// Rows that refer to a row that is no longer there.
QString orphans(const QString &db)
{
    // Adds up dangling rows: record jobs without their configuration or their (location, receiver)
    // pair, and event jobs without their configuration, their record job or their receiver pair. A
    // record job or receiver number of 0 means none and is not checked. A consistent database
    // gives "0".
    return sqlite(db,
                  "SELECT (SELECT count(*) FROM AssignRecord_Table WHERE RecordCfgNr NOT IN (SELECT RecordCfgNr FROM "
                  "RecordCfg_Table) OR NOT EXISTS (SELECT 1 FROM DeviceSdr_Table d WHERE d.LocationNr = "
                  "AssignRecord_Table.LocationNr AND d.SdrNr = AssignRecord_Table.SdrNr)) + "
                  "(SELECT count(*) FROM AssignEvent_Table WHERE EventCfgNr NOT IN (SELECT EventCfgNr FROM "
                  "EventCfg_Table) OR (AssignRecordNr <> 0 AND AssignRecordNr NOT IN (SELECT AssignRecordNr FROM "
                  "AssignRecord_Table)) OR (SdrNr <> 0 AND NOT EXISTS (SELECT 1 FROM DeviceSdr_Table d WHERE "
                  "d.LocationNr = AssignEvent_Table.LocationNr AND d.SdrNr = AssignEvent_Table.SdrNr)))");
}

struct Fixture {
    // Each test name gets a fresh database, because the old file is removed first. The prompt is
    // set before CreateSqlDb, and the file is loaded only if both creation and writing report no
    // error. Otherwise loaded stays false, and the tests stop at QVERIFY(f.loaded).
    explicit Fixture(const QString &name)
    {
        db = path(name + QStringLiteral(".veldb"));
        QFile::remove(db);
        doc.SetPrompt(&prompt);
        created = doc.CreateSqlDb(db);
        const QString file = path(name + QStringLiteral(".velcfg"));
        bool end = false;
        if (created.isEmpty() && writeFile(file, deleteFile()).isEmpty())
            doc.LoadFile({file}, &end);
        loaded = end;
    }
    // Zeroes a whole StructMonitorRecord, decodes the stored blob into it and returns the
    // requested member, so the Delete methods get the struct type they take. Fields the decoder
    // does not write stay zero.
    template <typename Item>
    static Item decoded(const QByteArray &blob, Item StructMonitorRecord::*member)
    {
        StructMonitorRecord rec;
        std::memset(static_cast<void *>(&rec), 0, sizeof rec);
        Codec_Decode_Record(rec, reinterpret_cast<const uint8_t *>(blob.constData()), uint32_t(blob.size()));
        return rec.*member;
    }
    // Looks up the item by kind and number in the document's current lists and returns the Delete
    // method's message, where empty means no error. If nothing matches it returns "no such item",
    // so the callers' QCOMPARE with an empty string fails.
    QString remove(const QString &kind, quint32 id)
    {
        if (kind == "recordcfg")
            for (const auto &r : *doc.List_RecordCfg())
                if (r.RecordCfgNr == id)
                    return doc.DeleteRecordCfg(decoded(r.RecordCfgSettings, &StructMonitorRecord::RecordCfg));
        if (kind == "eventcfg")
            for (const auto &r : *doc.List_EventCfg())
                if (r.EventCfgNr == id)
                    return doc.DeleteEventCfg(decoded(r.EventCfgettings, &StructMonitorRecord::EventCfg));
        if (kind == "sdr")
            for (const auto &r : *doc.List_DeviceSdr())
                if (r.SdrSer == QString::number(id).rightJustified(8, '0'))
                    return doc.DeleteDeviceSdr(StructSqlDeviceSdrItem(r));
        if (kind == "recordjob")
            for (const auto &r : *doc.List_AssignRecord())
                if (r.AssignRecordNr == id)
                    return doc.DeleteAssignRecord(decoded(r.AssignRecordData, &StructMonitorRecord::AssignRecord), true);
        if (kind == "eventjob")
            for (const auto &r : *doc.List_AssignEvent())
                if (r.AssignEventNr == id)
                    return doc.DeleteAssignEvent(decoded(r.AssignEventData, &StructMonitorRecord::AssignEvent), true);
        return QStringLiteral("no such item");
    }
    AnsweringDoc doc;
    OndaroScriptedPrompt prompt;
    QString db, created;
    bool loaded = false;
};

// The state() line right after the Fixture has loaded deleteFile(), and the expected state after
// every refused deletion.
const QString kInitial = QStringLiteral("11,12 21 2 31,32,33 41,43,44");
}

class TstConfigDelete : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the item to delete, whether the confirmation accepts, the state() line
    // expected afterwards and the number of steward triggers. Each refused row expects kInitial
    // and no trigger.
    void deleteWithDependants_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<quint32>("id");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("triggers");
        // Deleting configuration 11 takes its jobs 31 and 33 and their event jobs 41 and 43. Event
        // job 44 has no record job and stays.
        QTest::newRow("record configuration used by two jobs") << "recordcfg" << 11u << true << "12 21 2 32 44" << 4;
        QTest::newRow("record configuration, refused") << "recordcfg" << 11u << false << kInitial << 0;
        QTest::newRow("record configuration without events") << "recordcfg" << 12u << true << "11 21 2 31,33 41,43,44" << 1;
        QTest::newRow("event configuration") << "eventcfg" << 21u << true << "11,12 - 2 31,32,33 -" << 4;
        QTest::newRow("event configuration, refused") << "eventcfg" << 21u << false << kInitial << 0;
        // Receiver 1 goes with job 31, its event job 41 and event job 44, which is bound to that
        // receiver. The receiver count drops from 2 to 1.
        QTest::newRow("receiver binding") << "sdr" << 1u << true << "11,12 21 1 32,33 43" << 4;
        QTest::newRow("receiver binding, refused") << "sdr" << 1u << false << kInitial << 0;
        // Only job 31 and its event job 41 go; configurations, receivers and the other jobs
        // remain.
        QTest::newRow("record job") << "recordjob" << 31u << true << "11,12 21 2 32,33 43,44" << 2;
        QTest::newRow("record job, refused") << "recordjob" << 31u << false << kInitial << 0;
        QTest::newRow("event job") << "eventjob" << 44u << true << "11,12 21 2 31,32,33 41,43" << 1;
    }
    void deleteWithDependants()
    {
        QFETCH(QString, kind);
        QFETCH(quint32, id);
        QFETCH(bool, accept);
        QFETCH(QString, after);
        QFETCH(int, triggers);
        // The trigger queue is created and spied on before the Fixture exists, so every trigger
        // from the load on is counted against the expected number.
        QSystemSignalling steward;
        QVERIFY(steward.CreateEventQ(QStringLiteral("OndaroSteward_Trigger_ReloadSql")));
        QSignalSpy released(&steward, SIGNAL(Signal_Trigger(const QString &)));
        Fixture f(QStringLiteral("delete"));
        QVERIFY(f.loaded);
        QCOMPARE(state(f.db), kInitial);
        f.doc.accept = accept;
        // Both accepted and refused deletions report no error; only the stored state tells them
        // apart.
        QCOMPARE(f.remove(kind, id), QString());
        QCOMPARE(f.doc.asked, 1);
        QCOMPARE(state(f.db), after);
        QCOMPARE(orphans(f.db), QStringLiteral("0"));
        // The document's event job list must agree with the database. The fifth field is split
        // into numbers, and a "-" field splits into one element, hence the minus one: "11,12 - 2
        // 31,32,33 -" gives 1 - 1 = 0.
        QCOMPARE(f.doc.List_AssignEvent()->size(), after.section(' ', 4).split(',', Qt::SkipEmptyParts).size()
                                                       - (after.endsWith('-') ? 1 : 0));
        if (triggers)
            QTRY_COMPARE_WITH_TIMEOUT(released.count(), triggers, 20000);
        QTest::qWait(300);
        QCOMPARE(released.count(), triggers);
        // A deleted item can be imported again: its id has left the adder's key lists.
        if (accept) {
            bool end = false;
            // Reloads the same file the Fixture wrote. Record configurations and both job fields
            // (fields 0 and 3 to the end) must match kInitial again, so the deleted numbers were
            // accepted back.
            f.doc.LoadFile({path("delete.velcfg")}, &end);
            QCOMPARE(state(f.db).section(' ', 0, 0), kInitial.section(' ', 0, 0));
            QCOMPARE(state(f.db).section(' ', 3), kInitial.section(' ', 3));
        }
    }

    void confirmationLists_data()
    {
        // The setup SQL runs on the stored rows before the deletion.
        QTest::addColumn<QString>("setup"); // SQL run on the stored rows before the deletion
        QTest::addColumn<QString>("kind");
        QTest::addColumn<quint32>("id");
        QTest::addColumn<QString>("title");
        // The rows are expected in the "depth|col0|col1|col2" form that Raw_RunRequest records.
        QTest::addColumn<QStringList>("rows");
        const QString sdr1 = "Berg: RtlSdr 00000001", sdr2 = "Berg: RtlSdr 00000002";
        // Configuration 11 is the top row with the totals. Each of its two jobs is a depth-1 child
        // and carries its own event job at depth 2.
        QTest::newRow("record configuration")
            << "" << "recordcfg" << 11u << "Delete Record configuration"
            << QStringList{"0|Zeta band|Spectrum|Record will also delete 2 assigned records and 2 assigned events.",
                           "1|" + sdr1 + "|Zeta band (Spectrum)|Assigned record will delete 1 assigned events.",
                           "2|Zeta band (Spectrum)|Tone (Power level)|" + sdr1,
                           "1|" + sdr2 + "|Zeta band (Spectrum)|Assigned record will delete 1 assigned events.",
                           "2|Zeta band (Spectrum)|Tone (Power level)|" + sdr2};
        // The receiver's top comment holds two lines joined by "\n". Job 31 and its event job are
        // nested, and the receiver's event jobs then follow at depth 1.
        QTest::newRow("receiver binding")
            << "" << "sdr" << 1u << "Delete SDR at location"
            << QStringList{"0|Berg|RtlSdr 00000001|SDR will also delete 1 assigned records and 1 assigned events.\n"
                           "SDR will also delete 2 assigned events.",
                           "1|" + sdr1 + "|Zeta band (Spectrum)|Assigned record will delete 1 assigned events.",
                           "2|Zeta band (Spectrum)|Tone (Power level)|" + sdr1,
                           "1|Tone (Power level)|" + sdr1 + "|Zeta band (Spectrum)",
                           "1|Tone (Power level)|" + sdr1 + "|Event is assigned to SDR."};
        QTest::newRow("event job without record job")
            << "" << "eventjob" << 44u << "Delete assigned event"
            << QStringList{"0|" + sdr1 + "|Tone (Power level)|Event is assigned to SDR."};
        // The record job's configuration is gone: its event job names the record job by its own
        // number (31), not by the configuration's (11).
        QTest::newRow("event job of a record job without configuration")
            << "DELETE FROM RecordCfg_Table WHERE RecordCfgNr = 11" << "recordjob" << 31u << "Delete assigned record job"
            << QStringList{"0|" + sdr1 + "|Record: 11|Assigned record will delete 1 assigned events.",
                           "1|A.Record: 31|Tone (Power level)|" + sdr1};
    }
    void confirmationLists()
    {
        QFETCH(QString, setup);
        QFETCH(QString, kind);
        QFETCH(quint32, id);
        QFETCH(QString, title);
        QFETCH(QStringList, rows);
        Fixture f(QStringLiteral("lists"));
        QVERIFY(f.loaded);
        if (!setup.isEmpty()) {
            sqlite(f.db, setup);
            // After the raw SQL the document's lists are refreshed, so the deletion sees the
            // changed rows.
            f.doc.UpdateAllListViews();
        }
        // Refusing keeps the database unchanged; only the captured title and rows are compared.
        f.doc.accept = false;
        QCOMPARE(f.remove(kind, id), QString());
        QCOMPARE(f.doc.title, title);
        QCOMPARE(f.doc.rows, rows);
    }

    // The texts are looked up in the contexts the translations hold them in: the summaries in
    // the document's, the configuration adder's in "CSQLadd".
    void translationContexts()
    {
        // A translator that claims to be non-empty, so QCoreApplication consults it. It records
        // each "context|source" pair and returns an empty string, so the untranslated text is
        // used.
        struct Recorder : QTranslator {
            QStringList asked;
            bool isEmpty() const override { return false; }
            QString translate(const char *context, const char *source, const char *, int) const override
            {
                // translate() is const, so the record is written through a const_cast.
                const_cast<Recorder *>(this)->asked << QString::fromLatin1(context) + '|' + QString::fromUtf8(source);
                return QString();
            }
        } recorder;
        Fixture f(QStringLiteral("contexts"));
        QVERIFY(f.loaded);
        // Installed after the load, so only texts from the refused deletion and the AddData call
        // below are recorded.
        QCoreApplication::installTranslator(&recorder);
        f.doc.accept = false;
        QCOMPARE(f.remove("recordcfg", 11u), QString());
        // A zeroed SDR-info record with only kind and version set. The expected "Unsupported
        // version" message shows that AddData rejects version 2.
        auto rec = std::make_unique<StructMonitorRecord>();
        std::memset(static_cast<void *>(rec.get()), 0, sizeof *rec);
        rec->RecordKind = MonitorRecord_SdrInfo;
        rec->SdrInfo.Version = 2;
        StructConfigImportState state;
        std::memset(&state, 0, sizeof state);
        QVERIFY(!f.doc.AddData(rec.get(), &state));
        QCoreApplication::removeTranslator(&recorder);
        QVERIFY(recorder.asked.contains("QOndaroConfigDoc|%1 assigned records"));
        QVERIFY(recorder.asked.contains("QOndaroConfigDoc|%1 assigned events"));
        QVERIFY(recorder.asked.contains("CSQLadd|%1 Unsupported version of SDR-info!"));
        // No text may be looked up in the "QObject" or "CSQLaddConfig" contexts.
        for (const QString &a : recorder.asked)
            QVERIFY2(!a.startsWith("QObject|") && !a.startsWith("CSQLaddConfig|"), qPrintable(a));
    }

    // A second program adds jobs while the confirmation is open (its reload has not come yet):
    // they are deleted with their configuration or receiver, no row is left without its owner.
    void dependantsAddedMeanwhileAreDeleted_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<quint32>("id");
        QTest::newRow("record configuration") << "recordcfg" << 11u;
        QTest::newRow("receiver binding") << "sdr" << 1u;
        QTest::newRow("record job") << "recordjob" << 31u;
    }
    void dependantsAddedMeanwhileAreDeleted()
    {
        QFETCH(QString, kind);
        QFETCH(quint32, id);
        Fixture f(QStringLiteral("meanwhile"));
        QVERIFY(f.loaded);
        File extra = sampleFile();
        const quint32 loc = extra.Header.LocationNr;
        // The extra job 35 uses configuration 11 on receiver 1. Event job 45 depends on job 31 and
        // event job 46 on job 35, so each data row's item gains dependants that the document's
        // lists do not hold yet.
        extra.AssignRecords << assignRecord(35, loc, 11, extra.Sdrs[0].SdrNr, 1, 0, 1700000100);
        extra.AssignEvents << assignEvent(45, loc, 21, extra.Sdrs[0].SdrNr, 31, "/bin/echo")
                           << assignEvent(46, loc, 21, extra.Sdrs[0].SdrNr, 35, "/bin/echo");
        const QString file = path("meanwhile-extra.velcfg");
        QCOMPARE(writeFile(file, extra), QString());
        int code = -1;
        // QProcess::execute blocks until the other program exits, so its import has finished
        // before the confirmation returns accept.
        f.doc.whileAsking = [&] {
            code = QProcess::execute(TestEnv::binDir() + "/OndaroConfig",
                                     {"--sqlite", f.db, "--import", file, "--nogui", "--exit"});
        };
        QCOMPARE(f.remove(kind, id), QString());
        // Exit code 0 shows that the import ran, so the extra rows really existed when the
        // deletion went ahead.
        QCOMPARE(code, 0);
        QCOMPARE(orphans(f.db), QString("0"));
    }

    void damagedDependantKeepsTheItem()
    {
        Fixture f(QStringLiteral("damaged"));
        QVERIFY(f.loaded);
        // Twelve bytes that do not decode as a record job are stored in job 33. SELECT changes()
        // returning "1" confirms that exactly one row was changed.
        QCOMPARE(sqlite(f.db, "UPDATE AssignRecord_Table SET AssignRecordData = X'FF0102030405060708090A0B' WHERE AssignRecordNr = 33; "
                              "SELECT changes()"),
                 QStringLiteral("1"));
        f.doc.UpdateAllListViews();
        const QString result = f.remove("recordcfg", 11);
        QVERIFY2(result.startsWith("Corrupt assigned record data"), qPrintable(result + "|" + state(f.db)));
        // The other job went with its event job; the configuration and the damaged job stay.
        QCOMPARE(state(f.db), QStringLiteral("11,12 21 2 32,33 43,44"));
        // The document's list still holds both configurations after the failed deletion.
        QCOMPARE(f.doc.List_RecordCfg()->size(), 2);
    }

    void missingItemAsksNothing()
    {
        Fixture f(QStringLiteral("missing"));
        QVERIFY(f.loaded);
        // Job 99 and configuration "Gone" were never stored, so both deletions return the
        // not-in-database message before any confirmation is shown.
        StructAssignRecord gone = assignRecord(99, 1, 11, 1);
        QCOMPARE(f.doc.DeleteAssignRecord(gone, true), QStringLiteral("The entry <99> is not in database!"));
        StructRecordCfg cfg = spectrum(98, "Gone", 1, 2, 3, 4, 1);
        QCOMPARE(f.doc.DeleteRecordCfg(cfg), QStringLiteral("The entry <Gone> is not in database!"));
        QCOMPARE(f.doc.asked, 0);
        QCOMPARE(state(f.db), kInitial);
    }
};

QTEST_MAIN(TstConfigDelete)
#include "tst_configdelete.moc"
