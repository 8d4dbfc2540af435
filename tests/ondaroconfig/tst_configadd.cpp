// Adding configurations and jobs through the document: the ids the database issues (also when
// the document's lists are stale), the duplicate checks, and the steward's reload trigger.
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include "appsupport/prompt.h"
#include "helper_configdoc.h"
#include "qondaroconfigdoc.h"
#include "systemsignalling.h"

using namespace CfgTest;
using namespace RecordCfgBuilder;

namespace {
// Each test gets its own database at path(name.veldb), removed first. created holds CreateSqlDb's
// message, empty on success; the constructor does not check it, so a failure shows in the tests'
// later results.
struct Fixture {
    explicit Fixture(const QString &name)
    {
        db = path(name + QStringLiteral(".veldb"));
        QFile::remove(db);
        doc.SetPrompt(&prompt);
        created = doc.CreateSqlDb(db);
    }
    // Writes the content to the fixed file add-import.velcfg and loads it. Returns the write
    // error, "import did not end", or an empty string when the import ran to its end.
    QString import(const File &content)
    {
        const QString file = path(QStringLiteral("add-import.velcfg"));
        const QString error = writeFile(file, content);
        if (!error.isEmpty())
            return error;
        bool end = false;
        doc.LoadFile({file}, &end);
        return end ? QString() : QStringLiteral("import did not end");
    }
    QOndaroConfigDoc doc;
    OndaroScriptedPrompt prompt;
    QString db, created;
};

// A spectrum configuration turned into a carrier one: the carrier part is zeroed, then only the
// centre and a measure time of 1000 are set. recordCfgChecks relies on two carriers with the same
// centre being accepted.
StructRecordCfg carrier(const QByteArray &name, quint64 centre)
{
    StructRecordCfg r = spectrum(0, name, 0, 0, 0, 0, 0);
    r.RecordCfgType = RecordType_Carrier;
    std::memset(&r.Carrier, 0, sizeof r.Carrier);
    r.Carrier.CenterFreq = centre;
    r.Carrier.MeasureTime = 1000;
    return r;
}

// Event job with StartCmdType 2, its Fixed fields set from the arguments and a count of 3.
// eventJobChecks compares two of these that differ only in period, reference and command.
StructAssignEvent fixedPeriod(quint32 period, qint64 reference, const QByteArray &command)
{
    StructAssignEvent a = assignEvent(0, 7, 21, 5, 0, command);
    a.StartCmdType = 2;
    a.StartCmd.Fixed.Period = period;
    a.StartCmd.Fixed.Reference = reference;
    a.StartCmd.Fixed.Count = 3;
    return a;
}
}

class TstConfigAdd : public QObject
{
    Q_OBJECT

private slots:
    // Each row imports configurations with the given ids, then adds two new ones. With 1, 2 and 7
    // present the new ids are 8 and 9: the ids follow the largest, and gap 3 is not used. With
    // 0xFFFFFFFE present they wrap to 1 and 2. When 1 and 2 are also taken, they go on to 3 and 4.
    void newIds_data()
    {
        QTest::addColumn<QList<uint>>("present");
        QTest::addColumn<QString>("ids"); // ids of two configurations added one after the other
        QTest::newRow("empty database") << QList<uint>{} << "1 2";
        QTest::newRow("after the largest") << QList<uint>{1, 2, 7} << "8 9";
        QTest::newRow("wraps after 0xFFFFFFFE") << QList<uint>{0xFFFFFFFEu} << "1 2";
        QTest::newRow("wraps past used ids") << QList<uint>{0xFFFFFFFEu, 1, 2} << "3 4";
    }
    void newIds()
    {
        QFETCH(QList<uint>, present);
        QFETCH(QString, ids);
        Fixture f(QStringLiteral("ids"));
        File file;
        file.Header = header("Berg");
        for (uint id : present)
            file.RecordCfgs << spectrum(id, "Stored " + QByteArray::number(id), 100000000 + id, 200000000, 500, 0, 1);
        QCOMPARE(f.import(file), QString());
        QCOMPARE(f.doc.AddRecordCfg(spectrum(0, "New A", 1, 2, 3, 4, 1)), QString());
        QCOMPARE(f.doc.AddRecordCfg(spectrum(0, "New B", 5, 6, 7, 8, 1)), QString());
        // Ordering by name puts New A's id first, so the string reads in adding order.
        QCOMPARE(sqlite(f.db, "SELECT group_concat(RecordCfgNr, ' ') FROM (SELECT RecordCfgNr FROM RecordCfg_Table "
                              "WHERE RecordCfgName LIKE 'New%' ORDER BY RecordCfgName)"),
                 ids);
    }

    // After the row with id 2 is deleted outside the document and the lists are refreshed, an add
    // that carries id 2 is stored under 2 again.
    void deletedIdIsIssuedAgain()
    {
        Fixture f(QStringLiteral("reuse"));
        QCOMPARE(f.doc.AddRecordCfg(spectrum(0, "One", 1, 2, 3, 4, 1)), QString());
        QCOMPARE(f.doc.AddRecordCfg(spectrum(0, "Two", 5, 6, 7, 8, 1)), QString());
        const StructRecordCfg two = spectrum(2, "Two", 5, 6, 7, 8, 1);
        // The helper runs every statement and gives the output of the last one; a count of 1 shows
        // only row 1 is left.
        QCOMPARE(sqlite(f.db, "DELETE FROM RecordCfg_Table WHERE RecordCfgNr=2; SELECT count(*) FROM RecordCfg_Table"),
                 QStringLiteral("1"));
        f.doc.UpdateAllListViews();
        QCOMPARE(f.doc.AddRecordCfg(two), QString());
        QCOMPARE(sqlite(f.db, "SELECT RecordCfgNr FROM RecordCfg_Table WHERE RecordCfgName='Two'"), QStringLiteral("2"));
    }

    void staleListsStoreEveryAdd()
    {
        // Another program changes the database while the document's lists are stale: its adds
        // must be stored under free ids, never reported as done with nothing written.
        Fixture f(QStringLiteral("stale"));
        QCOMPARE(sqlite(f.db, "INSERT INTO RecordCfg_Table VALUES (1, 2, 'Elsewhere', X'00'); "
                              "SELECT count(*) FROM RecordCfg_Table"),
                 QStringLiteral("1"));
        // The document's list does not yet show the row inserted outside it.
        QCOMPARE(f.doc.List_RecordCfg()->size(), 0);
        QCOMPARE(f.doc.AddRecordCfg(spectrum(0, "Mine", 5, 6, 7, 8, 1)), QString());
        // The add does not take id 1, which the database already holds, and stores its row under
        // 2.
        QCOMPARE(sqlite(f.db, "SELECT group_concat(RecordCfgNr || RecordCfgName) FROM RecordCfg_Table"),
                 QStringLiteral("1Elsewhere,2Mine"));
        // The row the adder knows as present is deleted elsewhere; its id is free again and the
        // next add stores its row under it.
        QCOMPARE(sqlite(f.db, "DELETE FROM RecordCfg_Table WHERE RecordCfgNr=2; SELECT count(*) FROM RecordCfg_Table"),
                 QStringLiteral("1"));
        QCOMPARE(f.doc.AddRecordCfg(spectrum(0, "Again", 9, 6, 7, 8, 1)), QString());
        QCOMPARE(sqlite(f.db, "SELECT group_concat(RecordCfgNr || RecordCfgName) FROM RecordCfg_Table"),
                 QStringLiteral("1Elsewhere,2Again"));
        // After the adds, the document's list holds both rows.
        QCOMPARE(f.doc.List_RecordCfg()->size(), 2);
    }

    void recordCfgChecks_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("name differing in case") << "case" << "The same name <ZETA BAND> is already in database!";
        QTest::newRow("same spectrum parameters") << "params" << "The record setting <Zeta band> have already the same parameter!";
        QTest::newRow("same id and type") << "id" << "Can not add record config with the same ID!";
        QTest::newRow("one parameter differs") << "differs" << "";
        QTest::newRow("carrier with equal parameters") << "carrier" << "";
    }
    void recordCfgChecks()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        Fixture f(QStringLiteral("recordchecks"));
        QCOMPARE(f.import(sampleFile()), QString());
        QCOMPARE(f.doc.AddRecordCfg(carrier("Carrier A", 100000000)), QString());
        const QString before = sqlite(f.db, "SELECT count(*) FROM RecordCfg_Table");
        // The base case has id 0xFFFFFFFF and the spectrum parameters of the sample file's Zeta
        // band, so the "params" row is refused with that name. The other rows replace it: a name
        // differing only in case, the sample's id 11, a JoinCount of 2 or a second carrier.
        StructRecordCfg r = spectrum(0xFFFFFFFF, "Other", 99000000, 101000000, 500, 2000, 250);
        if (kind == "case")
            r = spectrum(0xFFFFFFFF, "ZETA BAND", 1, 2, 3, 4, 1);
        else if (kind == "id")
            r = spectrum(11, "Other", 1, 2, 3, 4, 1);
        else if (kind == "differs")
            r.Spectrum.JoinCount = 2;
        else if (kind == "carrier")
            r = carrier("Carrier B", 100000000);
        QCOMPARE(f.doc.AddRecordCfg(r), error);
        // Row count difference: 1 when the add was accepted, 0 when it was refused.
        QCOMPARE(sqlite(f.db, "SELECT count(*)  - " + before + " FROM RecordCfg_Table"),
                 QString::number(error.isEmpty() ? 1 : 0));
    }

    void eventCfgChecks()
    {
        Fixture f(QStringLiteral("eventchecks"));
        QCOMPARE(f.import(sampleFile()), QString());
        // Names are compared without regard to case, so "tone" is refused against the sample
        // file's "Tone".
        QCOMPARE(f.doc.AddEventCfg(powerLevel(0xFFFFFFFF, "tone", 1, 2, 3, 4)),
                 QStringLiteral("The same name <tone> is already in database!"));
        QCOMPARE(f.doc.AddEventCfg(powerLevel(0xFFFFFFFF, "Other", 100490000, 100510000, -127, -80)),
                 QStringLiteral("The event setting <Tone> have already the same parameter!"));
        // Same band and levels as Tone, but another event type; that is a new configuration and is
        // accepted.
        StructEventCfg noise = powerLevel(0xFFFFFFFF, "Noise", 100490000, 100510000, -127, -80);
        noise.EventCfgType = EventType_Noise;
        QCOMPARE(f.doc.AddEventCfg(noise), QString());
    }

    void eventJobChecks_data()
    {
        QTest::addColumn<quint32>("period");
        QTest::addColumn<qint64>("shift");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QString>("error");
        const QString dup = "An already present assign settings have the same parameter!";
        // The first job has period 60 and reference 1000. A second start 120 s later is two whole
        // periods on and is refused as the same job. One 30 s later is half a period off and is
        // accepted. A command differing only in case is refused, while another command is
        // accepted. A period of 0 is refused with its own message.
        QTest::newRow("periods start 120 s apart") << 60u << qint64(120) << QByteArray("/bin/true") << dup;
        QTest::newRow("periods start 30 s apart") << 60u << qint64(30) << QByteArray("/bin/true") << "";
        QTest::newRow("command differs in case only") << 60u << qint64(0) << QByteArray("/BIN/TRUE") << dup;
        QTest::newRow("other command") << 60u << qint64(0) << QByteArray("/bin/false") << "";
        QTest::newRow("period of 0 s")
            << 0u << qint64(0) << QByteArray("/bin/other")
            << "The fixed period of the event start must be longer than 0 seconds!";
    }
    void eventJobChecks()
    {
        QFETCH(quint32, period);
        QFETCH(qint64, shift);
        QFETCH(QByteArray, command);
        QFETCH(QString, error);
        Fixture f(QStringLiteral("eventjobs"));
        QCOMPARE(f.doc.AddAssignEvent(fixedPeriod(60, 1000, "/bin/true")), QString());
        QCOMPARE(f.doc.AddAssignEvent(fixedPeriod(period, 1000 + shift, command)), error);
        // Two rows when the second job was accepted, one when it was refused.
        QCOMPARE(sqlite(f.db, "SELECT count(*) FROM AssignEvent_Table"), QString::number(error.isEmpty() ? 2 : 1));
    }

    void recordJobChecksAndTriggers()
    {
        Fixture f(QStringLiteral("triggers"));
        // Both queues are created here, so each trigger the document sends is seen as a signal.
        // Storing record jobs must reach the steward's queue only, never the configuration
        // program's own.
        QSystemSignalling steward, config;
        QVERIFY(steward.CreateEventQ(QStringLiteral("OndaroSteward_Trigger_ReloadSql")));
        QVERIFY(config.CreateEventQ(QStringLiteral("OndaroConfig_Trigger_ReloadSql")));
        QSignalSpy stewardSpy(&steward, SIGNAL(Signal_Trigger(const QString &)));
        QSignalSpy configSpy(&config, SIGNAL(Signal_Trigger(const QString &)));

        QCOMPARE(f.doc.AddRecordCfg(spectrum(0, "Band", 1, 2, 3, 4, 1)), QString());
        QCOMPARE(f.doc.AddAssignRecord(assignRecord(0, 7, 1, 5, 3, 0, 1000, 60)), QString());
        // Waits for the trigger of the first stored record job, which arrives as a signal through
        // the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(stewardSpy.count(), 1, 20000);
        // Same job again; another period start is another job.
        QCOMPARE(f.doc.AddAssignRecord(assignRecord(0, 7, 1, 5, 3, 0, 1000, 60)),
                 QStringLiteral("An already present assign settings have the same parameter!"));
        // Same job with another period start is another job: it is stored and triggers again.
        QCOMPARE(f.doc.AddAssignRecord(assignRecord(0, 7, 1, 5, 3, 0, 2000, 60)), QString());
        QTRY_COMPARE_WITH_TIMEOUT(stewardSpy.count(), 2, 20000);
        QCOMPARE(sqlite(f.db, "SELECT group_concat(AssignRecordNr) FROM AssignRecord_Table"), QStringLiteral("1,2"));
        // The 200 ms wait lets any extra trigger arrive before the counts are checked.
        QTest::qWait(200);
        QCOMPARE(configSpy.count(), 0);
        QCOMPARE(stewardSpy.count(), 2);
    }

    void anotherProcessSeesTheTrigger()
    {
        Fixture f(QStringLiteral("process"));
        QProcess waiter;
        // A separate program listens on the steward's queue. It prints READY once listening and
        // TRIGGER for each trigger, and ends on "quit" read from its input.
        waiter.start(QCoreApplication::applicationDirPath() + "/signal_waiter",
                     {QStringLiteral("OndaroSteward_Trigger_ReloadSql")});
        QVERIFY(waiter.waitForStarted(20000));
        QByteArray ready;
        // Output arrives in pieces, so it is collected until READY shows up; on failure, the error
        // output and exit code are added to the message.
        QTRY_VERIFY2_WITH_TIMEOUT((ready += waiter.readAllStandardOutput()).contains("READY"),
                                  qPrintable(ready + waiter.readAllStandardError()
                                             + QByteArray::number(waiter.exitCode())),
                                  20000);
        QCOMPARE(f.doc.AddRecordCfg(spectrum(0, "Band", 1, 2, 3, 4, 1)), QString());
        QCOMPARE(f.doc.AddAssignRecord(assignRecord(0, 7, 1, 5)), QString());
        QByteArray seen;
        QTRY_VERIFY_WITH_TIMEOUT((seen += waiter.readAllStandardOutput()).contains("TRIGGER"), 20000);
        waiter.write("quit\n");
        waiter.closeWriteChannel();
        QVERIFY(waiter.waitForFinished(20000));
        // Adding a configuration and one record job reaches the other process exactly once.
        QCOMPARE(seen.count("TRIGGER"), 1);
    }

    void noDatabase()
    {
        QOndaroConfigDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        // Without any database, an add is refused with this message.
        QCOMPARE(doc.AddRecordCfg(spectrum(0, "Band", 1, 2, 3, 4, 1)),
                 QStringLiteral("Can not add data to SQL-DB: No SQL-DB open!"));
    }
};

QTEST_MAIN(TstConfigAdd)
#include "tst_configadd.moc"
