// Importing configuration files into the configuration database through the document: the
// files a location really writes, repeated imports, damaged files and read failures, the
// user's answers to add and file errors, and stopping an import.
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include "appsupport/prompt.h"
#include "helper_configdoc.h"
#include "helper_recorder.h"
#include "ondarofileformat.h"
#include "qmodelconfiglists.h"
#include "qondaroconfigdoc.h"
#include "sqladdconfig.h"

using namespace CfgTest;
using namespace RecordCfgBuilder;

namespace {
// The closing counts of the report after one sample file is imported. The start of the report
// names the file path, so fileSuffix only checks that the report ends with this text.
const QString kSampleReport = QStringLiteral("RecordCfg\t: 2\nSDR HW\t: 2\nAssign records\t: 2\nEventCfg\t: 1\n"
                                             "Assign events\t: 1\n");

// Returns the row counts of the five tables in one line, in this order: device bindings, record
// configurations, event configurations, record assignments, event assignments. The tests compare
// it with strings such as "2|1|1|2|1", the result of one sample file.
QString tableCounts(const QString &db)
{
    return sqlite(db, "SELECT (SELECT count(*) FROM DeviceSdr_Table), (SELECT count(*) FROM RecordCfg_Table), "
                      "(SELECT count(*) FROM EventCfg_Table), (SELECT count(*) FROM AssignRecord_Table), "
                      "(SELECT count(*) FROM AssignEvent_Table)");
}

// Flips one byte of the first place where text stands in the file.
bool damage(const QString &file, const QByteArray &text)
{
    QByteArray bytes = readBytes(file);
    // indexOf gives -1 when the text is absent. The file is then left as it is, and false makes
    // the caller's QVERIFY fail instead of the test going on with an intact file.
    const int at = bytes.indexOf(text);
    if (at < 0)
        return false;
    // XOR with 0x20 toggles the case bit of an ASCII letter: 'Z' (0x5A) becomes 'z' (0x7A). The
    // file keeps its length, and only the content no longer matches.
    bytes[at] = char(bytes[at] ^ 0x20);
    return writeBytes(file, bytes);
}

// A reader whose disk fails after a number of records.
class FailingReader : public COndaroConfig
{
public:
    // good is the number of Read_Record calls that still go to the real reader.
    explicit FailingReader(int good) : m_Good(good) {}
    uint8_t Read_Record(StructMonitorRecord *record, QString *error) override
    {
        // The decrement comes after the test. With good = 3 the calls see 3, 2 and 1 and read
        // normally. Every later call sees zero or less and fails, because the counter only keeps
        // falling.
        if (m_Good-- > 0)
            return COndaroConfig::Read_Record(record, error);
        // The error text is written only when the caller passes an out-parameter.
        // readFailureIsNoEnd expects exactly this text inside the prompt's question.
        if (error)
            *error = QStringLiteral("Can not read data: Read from disk failed!");
        return MonitorFile_ReadFailed;
    }

private:
    int m_Good;
};

// A document whose import reads through FailingReader. Set good before LoadFile: each reader the
// hook makes takes the value good has at that moment.
class FailingDiskDoc : public QOndaroConfigDoc
{
public:
    int good = 0;

protected:
    COndaroConfig *Raw_New_ConfigReader() override { return new FailingReader(good); }
};

// A document on a new database in the test folder, with scripted message boxes.
struct Fixture {
    // With useDoc null the fixture's own document is used. Otherwise the passed document, such as
    // FailingDiskDoc, must outlive the fixture.
    explicit Fixture(const QString &name, QOndaroConfigDoc *useDoc = nullptr) : doc(useDoc ? useDoc : &own)
    {
        db = path(name + QStringLiteral(".veldb"));
        // Removing an earlier file makes each test start on an empty database instead of the rows
        // of a previous run.
        QFile::remove(db);
        // The prompt is set before CreateSqlDb, so the document's questions during the test go to
        // the scripted answers.
        doc->SetPrompt(&prompt);
        // created holds CreateSqlDb's result; the tests take an empty string as success.
        created = doc->CreateSqlDb(db);
    }
    // own is used only when no document is passed in. It is declared before doc, so it is
    // constructed first.
    QOndaroConfigDoc own;
    QOndaroConfigDoc *doc;
    OndaroScriptedPrompt prompt;
    QString db, created;
};

// Writes the sample file under name. For any location other than Berg it swaps the header and sets
// the device serial to "PC-" plus the location, so the file imports as another site. The result is
// the path, or an empty string when writing fails; callers check it with QVERIFY.
QString sampleNamed(const QString &name, const QByteArray &location = "Berg")
{
    File f = sampleFile();
    if (location != "Berg") {
        f.Header = header(location);
        // sizeof on the array field passes its whole byte size as the limit for the copy.
        copyText(f.Header.DeviceSer, sizeof f.Header.DeviceSer, "PC-" + location);
    }
    const QString file = path(name);
    return writeFile(file, f).isEmpty() ? file : QString();
}
}

class TstConfigImport : public QObject
{
    Q_OBJECT

private slots:
    void filesOfARealLocation()
    {
        // The device configuration the recorder generates with two receivers, and a record
        // configuration that OndaroMakeCfg makes for them.
        RecorderCase c(QStringLiteral("location"), QStringLiteral(ONDARO_RTLSDR_DRIVER));
        // Runs the recorder with simulated receivers in generate mode. The test needs exit code 0
        // before the device configuration file exists to be imported.
        QCOMPARE(c.run({"LD_LIBRARY_PATH=" + QStringLiteral(ONDARO_SIM_DIR), "ONDARO_SIM_DEVICES=2",
                        "ONDARO_SIM_TONES=100500000:-20"},
                       {"--generate"}),
                 0);
        const QString record = c.dir + "/record.velcfg";
        // OndaroMakeCfg builds a record configuration for location Testplatz from the generated
        // device configuration. This gives a second real file for the same import.
        QCOMPARE(QProcess::execute(TestEnv::binDir() + "/OndaroMakeCfg",
                                   {"--out", record, "--location", "Testplatz", "--from-devcfg", c.devcfg, "--band",
                                    "99000000:101000000", "--event", "100490000:100510000:-80", "--command",
                                    "/bin/true"}),
                 0);

        Fixture f(QStringLiteral("location"));
        QCOMPARE(f.created, QString());
        StructMonitorFileHeader h;
        {
            // The reader lives in its own block, so it is gone before the document reads the same
            // file.
            COndaroConfig reader;
            // Only the header is needed: its DeviceSer appears in the expected report.
            QCOMPARE(reader.Read_Open(c.devcfg, &h, 0), QString());
        }
        // The report counts records read across both files, not rows stored. "SDR HW: 4" is read,
        // yet tableCounts shows 2 bindings. The path is cut to its last 40 characters.
        const QString expected = "Imported follow data:\nFile\t: " + c.devcfg.right(40)
                                 + "\nLocation\t: Testplatz\nDevice\t: " + QString::fromUtf8(h.DeviceSer)
                                 + "\nRecordCfg\t: 1\nSDR HW\t: 4\nAssign records\t: 2\nEventCfg\t: 1\nAssign events\t: 1\n";
        QSignalSpy reloaded(f.doc, &QOndaroConfigDoc::AssignedPage_Redraw);
        bool end = false;
        QCOMPARE(f.doc->LoadFile({c.devcfg, record}, &end), expected);
        QVERIFY(end);
        // Exactly one redraw for the whole call, although two files are imported.
        QCOMPARE(reloaded.count(), 1);
        QVERIFY(f.prompt.calls.isEmpty());
        QCOMPARE(tableCounts(f.db), QStringLiteral("2|1|1|2|1"));

        // The receivers are bound under their keys at the generating location.
        const QStringList bindings =
            sqlite(f.db, "SELECT DeviceSdrNr, SdrNr, LocationNr, LocationName, SdrHw, SdrSer FROM DeviceSdr_Table "
                         "ORDER BY SdrSer")
                .split('\n');
        QCOMPARE(bindings.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const QStringList v = bindings[i].split('|');
            QCOMPARE(v.size(), 6);
            // Each binding's key must equal DeviceSdrMagic of its receiver number and its location
            // number. The location number is the crc of "Testplatz".
            QCOMPARE(v[0].toUInt(), DeviceSdrMagic(v[1].toUInt(), v[2].toUInt()));
            QCOMPARE(v[2].toUInt(), crcOf("Testplatz"));
            // ORDER BY SdrSer makes row i carry serial "0000000" followed by i+1, so the rows are
            // compared in a fixed order.
            QCOMPARE(v.mid(3), (QStringList{"Testplatz", "RtlSdr", QStringLiteral("0000000%1").arg(i + 1)}));
        }
        QCOMPARE(f.doc->List_DeviceSdr()->size(), 2);
        QCOMPARE(f.doc->Model_AssignedRecord()->rowCount(), 2);

        // The same files again: nothing is added, and every record read is counted.
        const QString before = sqlite(f.db, "SELECT group_concat(DeviceSdrNr || SdrHw) FROM DeviceSdr_Table");
        QCOMPARE(f.doc->LoadFile({c.devcfg, record}, &end), expected);
        QVERIFY(end);
        QCOMPARE(tableCounts(f.db), QStringLiteral("2|1|1|2|1"));
        QCOMPARE(sqlite(f.db, "SELECT group_concat(DeviceSdrNr || SdrHw) FROM DeviceSdr_Table"), before);
    }

    void emptyList()
    {
        Fixture f(QStringLiteral("empty"));
        QSignalSpy ended(f.doc, &QOndaroConfigDoc::LoadFile_Progress_End);
        QSignalSpy reloaded(f.doc, &QOndaroConfigDoc::AssignedPage_Redraw);
        // end starts true, so the check below proves LoadFile sets it to false for an empty list.
        bool end = true;
        QCOMPARE(f.doc->LoadFile({}, &end), QString());
        QVERIFY(!end);
        // Even with no file the progress end and the redraw each come exactly once.
        QCOMPARE(ended.count(), 1);
        QCOMPARE(reloaded.count(), 1);
    }

    void fileSuffix_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        // Only the lower case ".velcfg" suffix is accepted. Upper case and no suffix are refused
        // before anything is read.
        QTest::newRow("generate.velcfg") << "generate.velcfg" << true;
        QTest::newRow("capitals") << "GENERATE.VELCFG" << false;
        QTest::newRow("no suffix") << "generate" << false;
    }

    void fileSuffix()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        Fixture f(QStringLiteral("suffix"));
        const QString file = sampleNamed(name);
        QVERIFY(!file.isEmpty());
        // The Ignore answer is used only in the refused rows. In the accepted row it stays queued
        // and no call is recorded.
        f.prompt.answer(int(QMessageBox::Ignore));
        bool end = false;
        const QString report = f.doc->LoadFile({file}, &end);
        QCOMPARE(end, accepted);
        QCOMPARE(report.endsWith(kSampleReport), accepted);
        if (accepted) {
            QVERIFY(f.prompt.calls.isEmpty());
        } else {
            QCOMPARE(f.prompt.calls.size(), 1);
            QCOMPARE(f.prompt.calls[0].title, QStringLiteral("Warning"));
            QCOMPARE(f.prompt.calls[0].text,
                     "Can not load file!\n<" + file
                         + ">\n\nCan not load: File suffix!\n\nDo you want abort loading all other files or ignore "
                           "this one?");
            QCOMPARE(tableCounts(f.db), QStringLiteral("0|0|0|0|0"));
        }
    }

    void threeFiles()
    {
        Fixture f(QStringLiteral("three"));
        const QStringList files{sampleNamed("one.velcfg"), sampleNamed("two.velcfg", "Tal"),
                                sampleNamed("three.velcfg", "See")};
        bool end = false;
        // The report names only the first file and location. Its counts add up all three files: 3
        // × 2 record configurations gives "RecordCfg: 6".
        QCOMPARE(f.doc->LoadFile(files, &end),
                 "Imported follow data:\nFile\t: " + files[0].right(40)
                     + "\nLocation\t: Berg\nDevice\t: PC-Berg\nRecordCfg\t: 6\nSDR HW\t: 6\nAssign records\t: "
                       "6\nEventCfg\t: 3\nAssign events\t: 3\n");
        QVERIFY(end);
        // Receivers are bound per location; configurations and jobs keep their ids.
        QCOMPARE(tableCounts(f.db), QStringLiteral("6|2|1|2|1"));
    }

    void damagedRecordIsSkipped()
    {
        Fixture f(QStringLiteral("damaged"));
        const QString file = sampleNamed("damaged.velcfg");
        // Changes one letter of the second record configuration's name. Its record no longer
        // checks out, and only "Alpha band" is left to store.
        QVERIFY(damage(file, "Zeta band"));
        bool end = false;
        const QString report = f.doc->LoadFile({file}, &end);
        QVERIFY(end);
        QVERIFY(f.prompt.calls.isEmpty());
        // Every intact record is stored, and the report names the damage.
        QCOMPARE(tableCounts(f.db), QStringLiteral("2|1|1|2|1"));
        QCOMPARE(sqlite(f.db, "SELECT RecordCfgName FROM RecordCfg_Table"), QStringLiteral("Alpha band"));
        // The report counts 1 of the 2 record configurations, matching the single stored row.
        QVERIFY2(report.contains("RecordCfg\t: 1\n"), qPrintable(report));
        QVERIFY2(report.endsWith("File\t: " + file.right(40) + "\nStatus\t\t: File was corrupt, data may lost\n"),
                 qPrintable(report));
    }

    void damagedStartIsRefused_data()
    {
        QTest::addColumn<QByteArray>("where");
        QTest::addColumn<QString>("reason");
        // "magic" damages the file format marker. "header" damages the device serial inside the
        // header, and for it only the start of the reason is fixed.
        QTest::newRow("magic") << QByteArray("MONITORCFGFORMAT") << "Can not open File: No supported fileformat!";
        QTest::newRow("header") << QByteArray("PC-Berg") << "Can not open File: ";
    }

    void damagedStartIsRefused()
    {
        QFETCH(QByteArray, where);
        QFETCH(QString, reason);
        Fixture f(QStringLiteral("refused"));
        const QString file = sampleNamed("refused.velcfg");
        QVERIFY(damage(file, where));
        f.prompt.answer(int(QMessageBox::Ignore));
        // end starts true, so the check proves a refused file leaves it false.
        bool end = true;
        QCOMPARE(f.doc->LoadFile({file}, &end), QString());
        QVERIFY(!end);
        QCOMPARE(f.prompt.calls.size(), 1);
        const QString text = f.prompt.calls[0].text;
        QVERIFY2(text.startsWith("Can not load file!\n<" + file + ">\n\nFile: " + file + "\n" + reason), qPrintable(text));
        QCOMPARE(tableCounts(f.db), QStringLiteral("0|0|0|0|0"));
    }

    void readFailureIsNoEnd()
    {
        FailingDiskDoc doc;
        // good = 3 lets three records through: the two receivers and one record configuration.
        // This gives tables "2|1|0|0|0" and the report tail "RecordCfg: 1, SDR HW: 2".
        doc.good = 3;
        Fixture f(QStringLiteral("readfail"), &doc);
        const QStringList files{sampleNamed("disk.velcfg"), sampleNamed("next.velcfg", "Tal")};
        // Abort, the answer to the read failure, stops the whole call. next.velcfg is therefore
        // never read.
        f.prompt.answer(int(QMessageBox::Abort));
        bool end = true;
        const QString report = doc.LoadFile(files, &end);
        QVERIFY(!end);
        QCOMPARE(f.prompt.calls.size(), 1);
        QCOMPARE(f.prompt.calls[0].text, "Can not load file!\n<" + files[0] + ">\n\nFile: " + files[0]
                                             + "\nCan not read data: Read from disk failed!\n\nDo you want abort "
                                               "loading all other files or ignore this one?");
        // What was read before the failure is kept; the next file was not touched.
        QCOMPARE(tableCounts(f.db), QStringLiteral("2|1|0|0|0"));
        QVERIFY2(report.endsWith("RecordCfg\t: 1\nSDR HW\t: 2\n"), qPrintable(report));
    }

    void addErrors_data()
    {
        QTest::addColumn<QList<int>>("answers");
        // Every row gives the scripted answers in the order the document asks its questions.
        QTest::addColumn<QStringList>("questions"); // the start of each question asked, in order
        QTest::addColumn<QString>("counts");
        QTest::addColumn<bool>("end");
        QTest::addColumn<QString>("summary");
        // The counts of both files when every record is accepted: 2 files × 2 records each.
        const QString all4 = "RecordCfg\t: 4\nSDR HW\t: 4\nAssign records\t: 4\nEventCfg\t: 2\nAssign events\t: 2\n";
        const int yes = QMessageBox::Yes, all = QMessageBox::YesToAll, abort = QMessageBox::Abort,
                  ignore = QMessageBox::Ignore;
        // Two files, each with two record configurations of an unknown version (and the same event
        // configuration and event job, which are stored once).
        QTest::newRow("yes to each") << QList<int>{yes, yes, ignore, yes, yes, ignore}
                                     << QStringList{"Can not add data!", "Can not add data!", "Can not load file!",
                                                    "Can not add data!", "Can not add data!", "Can not load file!"}
                                     << "4|0|1|4|1" << true << all4;
        QTest::newRow("yes to all") << QList<int>{all, ignore}
                                    << QStringList{"Can not add data!", "Can not load file!"} << "4|0|1|4|1" << true << all4;
        // YesToAll covers the rest of the first file. Abort at its load question then skips the
        // second file. end stays true because the first file was read to its end.
        QTest::newRow("yes to all, then abort the rest")
            << QList<int>{all, abort} << QStringList{"Can not add data!", "Can not load file!"} << "2|0|1|2|1" << true
            << "RecordCfg\t: 2\nSDR HW\t: 2\nAssign records\t: 2\nEventCfg\t: 1\nAssign events\t: 1\n"
               "Status\t\t: File loaded until end\nStatus\t\t: File was corrupt, data may lost\n";
        // Aborting the first add question stops the import after the two receivers and one record
        // configuration were read. Nothing of the record or event jobs reaches the tables.
        QTest::newRow("abort the file, then all") << QList<int>{abort, abort}
                                                  << QStringList{"Can not add data!", "Can not load file!"}
                                                  << "2|0|0|0|0" << false
                                                  << "RecordCfg\t: 1\nSDR HW\t: 2\n";
    }

    void addErrors()
    {
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, questions);
        QFETCH(QString, counts);
        QFETCH(bool, end);
        QFETCH(QString, summary);
        Fixture f(QStringLiteral("adderrors"));
        QStringList files;
        for (const QByteArray &location : {QByteArray("Berg"), QByteArray("Tal")}) {
            File content = sampleFile();
            content.Header = header(location);
            for (StructRecordCfg &r : content.RecordCfgs)
                r.Version = 2;
            for (StructAssignRecord &a : content.AssignRecords)
                a.AssignRecordNr += location == "Tal" ? 100 : 0;
            const QString file = path(QString::fromLatin1(location) + ".velcfg");
            QCOMPARE(writeFile(file, content), QString());
            files << file;
        }
        for (int a : answers)
            f.prompt.answer(a);
        // readToEnd starts opposite to the expected value, so the comparison proves LoadFile wrote
        // it.
        bool readToEnd = !end;
        const QString report = f.doc->LoadFile(files, &readToEnd);
        QCOMPARE(readToEnd, end);
        // Every scripted answer must be used up: no question is skipped and none is added.
        QCOMPARE(f.prompt.remainingAnswers(), 0);
        QCOMPARE(f.prompt.calls.size(), questions.size());
        for (int i = 0; i < questions.size(); ++i)
            QVERIFY2(f.prompt.calls[i].text.startsWith(questions[i]), qPrintable(f.prompt.calls[i].text));
        // The first question must name the version reason and carry the "[ABORT]" marker before
        // its question text.
        QVERIFY(f.prompt.calls[0].text.contains(
            "Can not add data to SQL-DB: Unsupported version of record-cfg!\n\n[ABORT]Do you want"));
        if (!end)
            QVERIFY2(f.prompt.calls.last().text.contains("File loading aborted!"), qPrintable(f.prompt.calls.last().text));
        QCOMPARE(tableCounts(f.db), counts);
        QVERIFY2(report.endsWith(summary), qPrintable(report));
    }

    void stopEndsTheImport()
    {
        Fixture f(QStringLiteral("stop"));
        File big = sampleFile();
        big.RecordCfgs.clear();
        // 1500 record configurations make the file long enough to be read with a progress signal
        // in between.
        for (quint32 i = 1; i <= 1500; ++i)
            big.RecordCfgs << spectrum(i, "Band " + QByteArray::number(i), 99000000, 101000000, 500, 2000, 250);
        const QString file = path("big.velcfg");
        QCOMPARE(writeFile(file, big), QString());
        QList<int> values;
        // Cancels on any value strictly between 0 and 10000. The 0 at the start and the 10000 at
        // the end don't cancel.
        connect(f.doc, &QOndaroConfigDoc::LoadFile_Progress_SetValue, f.doc, [&](int value) {
            values << value;
            if (value > 0 && value < 10000)
                f.doc->LoadFile_Progress_Canceled(); // "Stop" while the progress dialog is shown
        });
        bool end = false;
        const QString report = f.doc->LoadFile({file, sampleNamed("after.velcfg", "Tal")}, &end);
        QVERIFY(end);
        // Three values: 0, the one intermediate signal that cancels, and 10000.
        QCOMPARE(values.size(), 3);
        QCOMPARE(values.first(), 0);
        QCOMPARE(values.last(), 10000);
        // The record read with the progress signal (the 1001st after the header: two receivers and
        // 999 configurations) is stored, then the file ends; it is committed.
        QCOMPARE(sqlite(f.db, "SELECT count(*) FROM RecordCfg_Table"), QStringLiteral("999"));
        // The report ends with the big file's counts only, so after.velcfg was not imported after
        // the stop.
        QVERIFY2(report.endsWith("RecordCfg\t: 999\nSDR HW\t: 2\n"), qPrintable(report));
        QCOMPARE(f.doc->List_RecordCfg()->size(), 999);
    }

    // A commit that fails (another connection still reads the database) rolls the file back:
    // the next file of the same call begins its own transaction and is stored, and the rolled
    // back rows are stored by a later import. What was lost is named.
    void failedCommitIsRolledBack()
    {
        Fixture f(QStringLiteral("commit"));
        QCOMPARE(f.created, QString());
        const QString first = sampleNamed("first.velcfg");
        const QString second = sampleNamed("second.velcfg", "Tal");
        {
            // A named second connection, so the default connection used by the helpers is not
            // replaced.
            QSqlDatabase reader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
            reader.setDatabaseName(f.db);
            // QSQLITE_BUSY_TIMEOUT is in milliseconds; 100 keeps the document's failing wait
            // short.
            reader.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=100"));
            QVERIFY(reader.open());
            // An open transaction with a stepped SELECT keeps a read lock on the file, so the
            // document's commit of the first file fails.
            QVERIFY(reader.transaction());
            QSqlQuery hold(reader);
            QVERIFY(hold.exec(QStringLiteral("SELECT count(*) FROM DeviceSdr_Table")) && hold.next());
            // The question after the first file: the reader ends, the second file is to go on.
            struct ReleasingPrompt : OndaroScriptedPrompt {
                QSqlDatabase *db = nullptr;
                QSqlQuery *query = nullptr;
                QMessageBox::StandardButton question(const QString &title, const QString &text,
                                                     QMessageBox::StandardButtons buttons,
                                                     QMessageBox::StandardButton defaultButton) override
                {
                    query->finish();
                    db->commit();
                    return OndaroScriptedPrompt::question(title, text, buttons, defaultButton);
                }
            } prompt;
            prompt.db = &reader;
            prompt.query = &hold;
            prompt.answer(int(QMessageBox::Ignore));
            f.doc->SetPrompt(&prompt);
            bool end = false;
            f.doc->LoadFile({first, second}, &end);
            // The local prompt is switched back before it goes out of scope with its block.
            f.doc->SetPrompt(&f.prompt);
            QCOMPARE(prompt.calls.size(), 1);
            QVERIFY2(prompt.calls[0].text.contains("Cannot add data to SQL-DB"), qPrintable(prompt.calls[0].text));
            QVERIFY(end);
            QVERIFY2(f.doc->LoadFile_Losses().contains(first + ": not imported"), qPrintable(f.doc->LoadFile_Losses()));
            QVERIFY(!f.doc->LoadFile_Losses().contains(second));
            hold.finish();
            reader.close();
        }
        // removeDatabase comes after the block, once no QSqlDatabase or QSqlQuery on "reader" is
        // left.
        QSqlDatabase::removeDatabase(QStringLiteral("reader"));
        // Only the two Tal receivers remain; the first file's rows were rolled back.
        QCOMPARE(sqlite(f.db, "SELECT group_concat(LocationName) FROM DeviceSdr_Table"), QString("Tal,Tal"));
        bool end = false;
        // A later import of the rolled back file stores its rows and clears the list of losses.
        f.doc->LoadFile({first}, &end);
        QVERIFY(end);
        QCOMPARE(f.doc->LoadFile_Losses(), QString());
        QCOMPARE(sqlite(f.db, "SELECT count(*) FROM DeviceSdr_Table WHERE LocationName = 'Berg'"), QString("2"));
        QCOMPARE(sqlite(f.db, "SELECT count(*) FROM RecordCfg_Table"), QString("2"));
    }

    void noDatabase()
    {
        QOndaroConfigDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        const QString file = sampleNamed("nodb.velcfg");
        prompt.answer(int(QMessageBox::Ignore));
        // With no database created, end starts true to show the import leaves it false.
        bool end = true;
        doc.LoadFile({file}, &end);
        QVERIFY(!end);
        QCOMPARE(prompt.calls.size(), 1);
        QVERIFY2(prompt.calls[0].text.contains("File: " + file + "\nCan not add data to SQL-DB: No SQL-DB open!"),
                 qPrintable(prompt.calls[0].text));
    }
};

QTEST_MAIN(TstConfigImport)
#include "tst_configimport.moc"
