// The configuration program's start-up: the command line as a table of argument lists, the
// hand-over files, the exit boxes, and real OndaroConfig processes for unattended imports,
// refusals and the hand-over to a running instance.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "codec.h"
#include "configstartup.h"
#include "confighelpers.h"
#include "helper_configdoc.h"
#include "helper_recorder.h"
#include "qondaroconfigdoc.h"
#include "platform/namedsemaphore.h"
#include "signalling/systemsignalling.h"
#include "testenv.h"

#include <sys/stat.h>

using namespace ConfigStartup;
using namespace CfgTest;

namespace {
// Fills in the test folder for "@" at the start of an argument.
QStringList resolve(const QStringList &args)
{
    // The program name is put first so the list reads like a full command line; "@name" becomes
    // path(name), so {"@site.velcfg"} turns into {"OndaroConfig", path("site.velcfg")}.
    QStringList out{QStringLiteral("OndaroConfig")};
    for (const QString &a : args)
        out << (a.startsWith(QLatin1Char('@')) ? path(a.mid(1)) : a);
    return out;
}
// Unlike the list form this adds no program name, and an empty string stays empty, so expected
// columns written as "" still compare as empty.
QString resolve(const QString &a) { return a.startsWith(QLatin1Char('@')) ? path(a.mid(1)) : a; }

// code keeps -1000 when the program did not start or did not end in time, and becomes -1001 when
// it crashed; output holds stdout and stderr merged.
struct Run {
    int code = -1000;
    QByteArray output;
};

// Runs OndaroConfig to its end (bounded); a run that does not end is killed and reported.
Run runConfig(const QStringList &args)
{
    Run r;
    QProcess p;
    // Merged channels let the checks search one buffer for any message, whichever stream it was
    // written to.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(TestEnv::binDir() + QStringLiteral("/OndaroConfig"), args);
    if (!p.waitForStarted(30000))
        return r;
    // A run still going after 60 s is killed, and whatever it printed up to then is kept so the
    // failing check can show where it hung.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(10000);
        r.output = p.readAll();
        return r;
    }
    r.output = p.readAll();
    // Only a normal exit reports the program's own code, so a crash can never pass as a wanted
    // code.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1001;
    return r;
}

// The exit status the shell sees for a negative exit code.
int status(int code) { return code & 0xFF; }

// Holds the single-instance lock in another process, as a running configuration program does.
struct InstanceHolder {
    QProcess p;
    // start gives true only when the helper's first line is one of the two accepted replies; no
    // reply within 60 s, or the helper ending first, gives false.
    bool start()
    {
        p.start(QString::fromLocal8Bit(qgetenv("ONDARO_BUILD_DIR")) + QStringLiteral("/tests/config_instance"), QStringList());
        if (!p.waitForStarted(30000))
            return false;
        QElapsedTimer t;
        t.start();
        // Waiting in 500 ms steps lets the loop notice when the helper has stopped, instead of
        // blocking on one long wait.
        while (!p.canReadLine() && p.state() == QProcess::Running && t.elapsed() < 60000)
            p.waitForReadyRead(500);
        const QByteArray line = p.readLine().trimmed();
        return line == "instance 0" || line == "instance 183";
    }
    // The helper's stdin is closed and it gets up to 30 s to end before it is killed, so each
    // holder ends with the test that made it.
    ~InstanceHolder()
    {
        p.closeWriteChannel();
        if (!p.waitForFinished(30000))
            p.kill();
    }
};
}

class TstConfigStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // writeFile returns an empty string on success; the sample file is the import source for
        // most tests.
        QVERIFY(writeFile(path("site.velcfg"), sampleFile()).isEmpty());
        // Stale databases from an earlier run are removed first, so CreateSqlDb always starts from
        // nothing.
        QFile::remove(path("site.veldb"));
        QFile::remove(path("empty.veldb"));
        {
            // The document lives only in this block, so it is gone before any test opens the file.
            QOndaroConfigDoc doc; // an empty configuration database
            QCOMPARE(doc.CreateSqlDb(path("empty.veldb")), QString());
        }
    }

    void evaluate_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("second");
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("import");
        QTest::addColumn<bool>("noGui");
        QTest::addColumn<bool>("exit");
        // logLines is the number of entries Evaluate puts in lstLog, for example one for each
        // option it ignores.
        QTest::addColumn<int>("logLines");

        QTest::newRow("no arguments") << QStringList() << false << int(Action_Window) << 0 << "" << "" << false << false << 0;
        QTest::newRow("database as argument") << QStringList{"/d/site.veldb"} << false << int(Action_Window) << 0
                                              << "/d/site.veldb" << "" << false << false << 0;
        QTest::newRow("file as argument") << QStringList{"/d/site.velcfg"} << false << int(Action_Window) << 0 << ""
                                          << "/d/site.velcfg" << false << false << 0;
        QTest::newRow("other argument ignored") << QStringList{"/d/site.txt"} << false << int(Action_Window) << 0 << ""
                                                << "" << false << false << 0;
        QTest::newRow("two arguments ignored") << QStringList{"a.veldb", "b.velcfg"} << false << int(Action_Window) << 0
                                               << "" << "" << false << false << 0;
        QTest::newRow("sqlite takes the argument as import") << QStringList{"--sqlite", "a.veldb", "b.txt"} << false
                                                             << int(Action_Window) << 0 << "a.veldb" << "b.txt" << false
                                                             << false << 0;
        QTest::newRow("sqlite joined value") << QStringList{"--sqlite=a.veldb", "-i", "x.velcfg"} << false
                                             << int(Action_Window) << 0 << "a.veldb" << "x.velcfg" << false << false << 0;
        // --import without a database is dropped and leaves one log entry, and the run still opens
        // a window.
        QTest::newRow("import without database ignored") << QStringList{"--import", "x.velcfg"} << false
                                                         << int(Action_Window) << 0 << "" << "" << false << false << 1;
        QTest::newRow("exit without import ignored") << QStringList{"--sqlite", "a.veldb", "-e"} << false
                                                     << int(Action_Window) << 0 << "a.veldb" << "" << false << false << 1;
        QTest::newRow("steward import run") << QStringList{"--sqlite", "a.veldb", "--import", "g.velcfg", "--exit"}
                                            << false << int(Action_Window) << 0 << "a.veldb" << "g.velcfg" << false << true
                                            << 0;
        // With another instance already running (second true), a start with a file hands over, and
        // the exit flag is still reported.
        QTest::newRow("second start hands over") << QStringList{"--sqlite", "a.veldb", "--import", "g.velcfg", "--exit"}
                                                 << true << int(Action_HandOver) << 0 << "a.veldb" << "g.velcfg" << false
                                                 << true << 0;
        QTest::newRow("second start without file") << QStringList() << true << int(Action_HandOver) << 0 << "" << ""
                                                   << false << false << 0;
        // Unattended runs: all seven arguments count; they never hand over.
        QTest::newRow("unattended import") << QStringList{"--sqlite", "@empty.veldb", "--import", "@site.velcfg", "--nogui",
                                                          "--exit"}
                                           << false << int(Action_NoGui) << 0 << "@empty.veldb" << "@site.velcfg" << true
                                           << true << 0;
        // An unattended run gives Action_NoGui even with second true, so a running instance never
        // takes its import.
        QTest::newRow("unattended import beside a running one")
            << QStringList{"--sqlite", "@empty.veldb", "--import", "@site.velcfg", "-q", "-e"} << true << int(Action_NoGui)
            << 0 << "@empty.veldb" << "@site.velcfg" << true << true << 0;
        QTest::newRow("unattended with the auto-load database") << QStringList{"@site.velcfg", "--nogui"} << false
                                                                << int(Action_NoGui) << 0 << "" << "@site.velcfg" << true
                                                                << false << 0;
        // Asking for no window with nothing to import is refused with Exit_NoGuiRefused and leaves
        // two log entries.
        QTest::newRow("unattended without import") << QStringList{"--sqlite", "@empty.veldb", "--nogui"} << false
                                                   << int(Action_Refuse) << int(Exit_NoGuiRefused) << "@empty.veldb" << ""
                                                   << false << false << 2;
        QTest::newRow("unattended import ignored without database")
            << QStringList{"--import", "@site.velcfg", "--quiet", "--exit"} << false << int(Action_Refuse)
            << int(Exit_NoGuiRefused) << "" << "" << false << false << 4;
        // The import file does not exist, so the run is refused; the requested paths are still
        // reported.
        QTest::newRow("unattended, import file missing")
            << QStringList{"--sqlite", "@empty.veldb", "--import", "@none.velcfg", "--nogui"} << true << int(Action_Refuse)
            << int(Exit_NoGuiRefused) << "@empty.veldb" << "@none.velcfg" << false << false << 1;
        QTest::newRow("unattended, database missing")
            << QStringList{"--sqlite", "@none.veldb", "--import", "@site.velcfg", "--nogui"} << false << int(Action_Refuse)
            << int(Exit_NoGuiRefused) << "@none.veldb" << "@site.velcfg" << false << false << 1;
        QTest::newRow("help") << QStringList{"--help"} << false << int(Action_Help) << 0 << "" << "" << false << false << 0;
        // An unknown option and an option missing its value both give Action_ParseError with code
        // 1.
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << false << int(Action_ParseError) << 1 << "" << ""
                                        << false << false << 0;
        QTest::newRow("missing value") << QStringList{"--sqlite"} << false << int(Action_ParseError) << 1 << "" << ""
                                       << false << false << 0;
    }

    void evaluate()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, second);
        QFETCH(int, action);
        QFETCH(int, code);
        QFETCH(QString, database);
        QFETCH(QString, import);
        QFETCH(bool, noGui);
        QFETCH(bool, exit);
        QFETCH(int, logLines);

        const StructStartup st = Evaluate(resolve(args), second);
        QCOMPARE(int(st.eAction), action);
        QCOMPARE(st.iExitCode, code);
        // For help and parse errors only the parser text is checked; the other fields are not
        // compared for these rows.
        if (action == Action_ParseError || action == Action_Help) {
            QVERIFY(!st.clstrParserText.isEmpty());
            return;
        }
        // Expected values are resolved too, so "@empty.veldb" is compared as the full test path.
        QCOMPARE(st.clstrDatabase, resolve(database));
        QCOMPARE(st.clstrImport, resolve(import));
        // bDatabaseGiven is true exactly when a database is expected; the auto-load row names a
        // file but no database, so it is false there.
        QCOMPARE(st.bDatabaseGiven, !database.isEmpty());
        QCOMPARE(st.bNoGui, noGui);
        QCOMPARE(st.bExit, exit);
        QCOMPARE(st.lstLog.size(), logLines);
    }

    void longArgumentsAreCut()
    {
        // The name is 306 characters long: 300 x's plus the ".veldb" suffix.
        const QString longName = QString(300, QLatin1Char('x')) + QStringLiteral(".veldb");
        const QStringList limited = LimitArguments({QStringLiteral("OndaroConfig"), longName});
        QCOMPARE(limited.size(), 2);
        // The number of arguments stays 2; only the long argument is shortened, to its first
        // ArgumentBytes characters.
        QCOMPARE(limited.at(1), longName.left(ArgumentBytes));
        // The cut name lost its suffix: it is no database any more.
        QCOMPARE(Evaluate({QStringLiteral("OndaroConfig"), longName}, false).clstrDatabase, QString());
    }

    void databaseName_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("database");
        // Only a final ".velcfg" is replaced; a name without it gets ".veldb" added.
        QTest::newRow("suffix") << "/cfg/a.velcfg" << "/cfg/a.veldb";
        QTest::newRow("no suffix") << "/cfg/site" << "/cfg/site.veldb";
        // A dot in a folder name, after either '/' or '\\', is not taken as the file's suffix.
        QTest::newRow("dot in a folder") << "/my.dir/site" << "/my.dir/site.veldb";
        QTest::newRow("dot in a Windows folder") << "C:\\my.dir\\site" << "C:\\my.dir\\site.veldb";
        QTest::newRow("two dots") << "/cfg/a.b.velcfg" << "/cfg/a.b.veldb";
        // A file named only ".velcfg" is treated as having no suffix, so ".veldb" is added after
        // it.
        QTest::newRow("hidden file") << "/cfg/.velcfg" << "/cfg/.velcfg.veldb";
    }

    void databaseName()
    {
        QFETCH(QString, file);
        QFETCH(QString, database);
        QCOMPARE(DatabaseNameFor(file), database);
    }

    void exitBoxes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        // An empty title and text mean no box is shown for that code.
        QTest::newRow("ok") << 0 << "" << "";
        QTest::newRow("show trigger") << -15 << "Usage error" << "OndaroConfig can only run once at a time!";
        QTest::newRow("hand-over") << -16 << "Import error" << "Can not import file!";
        QTest::newRow("run error") << -2001 << "Run Error" << "Only one instance allowed!";
        QTest::newRow("trigger signal") << -10 << "" << "";
        QTest::newRow("unattended refused") << int(Exit_NoGuiRefused) << "" << "";
        QTest::newRow("unattended failed") << int(Exit_NoGuiFailed) << "" << "";
    }

    void exitBoxes()
    {
        QFETCH(int, code);
        QFETCH(QString, title);
        QFETCH(QString, text);
        // The name is set first because one expected text names the program.
        QCoreApplication::setApplicationName(QStringLiteral("OndaroConfig"));
        const StructExitBox box = ExitBox(code);
        QCOMPARE(box.clstrTitle, title);
        QCOMPARE(box.clstrText, text);
    }

    void handOverFiles()
    {
        // Hand-over files are kept in XDG_RUNTIME_DIR; this check depends on that variable being
        // set in the test environment.
        QCOMPARE(HandOverFolder(), QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")));
        QCOMPARE(HandOverFile(0), HandOverFolder() + QStringLiteral("/ondaroconfig_0.velcfg"));
        QCOMPARE(HandOverFile(12), HandOverFolder() + QStringLiteral("/ondaroconfig_12.velcfg"));

        const QString site = path("site.velcfg");
        // Each hand-over takes the lowest free number, so two in a row give file 0 and then file
        // 1, each a copy of the source.
        QCOMPARE(HandOver(site), HandOverFile(0));
        QCOMPARE(HandOver(site), HandOverFile(1));
        QCOMPARE(readBytes(HandOverFile(1)), readBytes(site));
        // A source that does not exist gives an empty name and creates no numbered file.
        QCOMPARE(HandOver(path("none.velcfg")), QString());
        QVERIFY(!QFileInfo::exists(HandOverFile(2)));

        // The clean-up stops at a gap: file 3 behind the missing file 2 stays.
        QVERIFY(QFile::copy(site, HandOverFile(3)));
        // The count is 2 because files 0 and 1 are removed and the scan stops at the missing file
        // 2.
        QCOMPARE(RemoveHandOverFiles(), 2);
        QVERIFY(!QFileInfo::exists(HandOverFile(0)));
        QVERIFY(QFileInfo::exists(HandOverFile(3)));
        // A new hand-over fills the first free number.
        QCOMPARE(HandOver(site), HandOverFile(0));
        // Both leftovers are removed, because later tests require that HandOverFile(0) does not
        // exist.
        QVERIFY(QFile::remove(HandOverFile(0)));
        QVERIFY(QFile::remove(HandOverFile(3)));
    }

    // The steward's unattended import of a recorder's generated device configuration into an
    // existing database, while an operator's configuration program runs: it imports into its
    // own database, ends with 0, hands nothing over, and tells the running one to reload.
    void unattendedImportBesideARunningInstance()
    {
        // The simulator is told to offer two devices, so the generated device configuration holds
        // two receivers, which is checked at the end.
        RecorderCase c(QStringLiteral("location"), QStringLiteral(ONDARO_RTLSDR_DRIVER));
        QCOMPARE(c.run({"LD_LIBRARY_PATH=" + QStringLiteral(ONDARO_SIM_DIR), "ONDARO_SIM_DEVICES=2"}, {"--generate"}), 0);

        const QString db = path("steward.veldb");
        QFile::remove(db);
        // The database does not exist yet, and with no import the run is refused; the code is
        // masked by status to match the real process.
        QCOMPARE(runConfig({"--nogui", "--exit"}).code, status(Exit_NoGuiRefused)); // nothing to do
        {
            QOndaroConfigDoc doc; // the existing database the steward names
            QCOMPARE(doc.CreateSqlDb(db), QString());
        }

        // The holder takes the single-instance lock, so the unattended run starts while another
        // instance is running.
        InstanceHolder holder;
        QVERIFY(holder.start());
        QSystemSignalling signalling;
        QSignalSpy triggers(&signalling, &QSystemSignalling::Signal_Trigger);
        // Both queues are watched, so the check below can see that the first trigger is the reload
        // and not the show.
        QVERIFY(signalling.CreateEventQ(QLatin1String(ConfigTrigger_ReloadSql)));
        QVERIFY(signalling.CreateEventQ(QLatin1String(ConfigTrigger_Show)));

        const Run r = runConfig({"--sqlite", db, "--import", c.devcfg, "--nogui", "--exit"});
        QVERIFY2(r.code == 0, r.output.constData());
        QVERIFY2(r.output.contains("Location: Testplatz"), r.output.constData());
        QVERIFY(!QFileInfo::exists(HandOverFile(0)));
        // wait reports only a signal that arrives while it waits; one already recorded is accepted
        // through the isEmpty check.
        QVERIFY(triggers.wait(20000) || !triggers.isEmpty());
        QCOMPARE(triggers.first().first().toString(), QLatin1String(ConfigTrigger_ReloadSql));

        // The sqlite helper returns one line per row with '|' between columns, so each row must
        // start with the location name and a bar.
        const QStringList receivers =
            sqlite(db, "SELECT LocationName, SdrHw FROM DeviceSdr_Table ORDER BY DeviceSdrNr").split('\n');
        QCOMPARE(receivers.size(), 2);
        for (const QString &row : receivers)
            QVERIFY2(row.startsWith(QStringLiteral("Testplatz|")), qPrintable(row));
    }

    // An unattended import ends with 0 only when the whole file was read and stored: a device
    // configuration cut short or damaged ends with the failure code and names what was lost; an
    // auto-load switched on without a name is no file to load and no failure of the import.
    void unattendedImportOfADeviceConfiguration_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("autoLoadWithoutName");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("receivers");
        QTest::addColumn<QByteArray>("says");
        QTest::newRow("whole file") << "" << false << 0 << 2 << QByteArray("Location: Testplatz");
        QTest::newRow("auto-load on without a name") << "" << true << 0 << 2 << QByteArray("Location: Testplatz");
        QTest::newRow("cut 49 bytes short") << "cut49" << false << status(Exit_NoGuiFailed) << 1
                                            << QByteArray("cut or damaged data skipped");
        QTest::newRow("cut in half") << "half" << false << status(Exit_NoGuiFailed) << -1
                                     << QByteArray("cut or damaged data skipped");
        QTest::newRow("damaged receiver record") << "flip" << false << status(Exit_NoGuiFailed) << 1
                                                 << QByteArray("cut or damaged data skipped");
        QTest::newRow("undecodable receiver record") << "undecodable" << false << status(Exit_NoGuiFailed) << 1
                                                     << QByteArray("cut or damaged data skipped");
    }
    void unattendedImportOfADeviceConfiguration()
    {
        QFETCH(QString, damage);
        QFETCH(bool, autoLoadWithoutName);
        QFETCH(int, code);
        QFETCH(int, receivers);
        QFETCH(QByteArray, says);
        // The generated image is kept across rows, so the recorder runs only once; if generation
        // fails, the buffer stays empty and the next row tries again.
        static QByteArray generated;
        if (generated.isEmpty()) {
            RecorderCase c(QStringLiteral("generate"), QStringLiteral(ONDARO_RTLSDR_DRIVER));
            QCOMPARE(c.run({"LD_LIBRARY_PATH=" + QStringLiteral(ONDARO_SIM_DIR), "ONDARO_SIM_DEVICES=2"}, {"--generate"}), 0);
            QFile f(c.devcfg);
            QVERIFY(f.open(QIODevice::ReadOnly));
            generated = f.readAll();
            QVERIFY(generated.size() > 200);
        }
        QByteArray image = generated;
        // Each damage works on a copy; "flip" XORs the byte ten from the end, inside the last
        // receiver record.
        if (damage == "cut49")
            image.chop(49);
        else if (damage == "half")
            image.truncate(image.size() / 2);
        else if (damage == "flip")
            image[image.size() - 10] = char(image.at(image.size() - 10) ^ 0x5A);
        else if (damage == "undecodable") {
            // The last receiver record (609 bytes of content) keeps 600 of them under a block
            // header whose length and CRC fit: the block is intact, its content cannot be decoded.
            const int at = image.size() - int(CodecBlockHeaderSize) - 609;
            QVERIFY(at > 0);
            QCOMPARE(quint8(image.at(at + 4)), quint8(MonitorBlock_SdrInfo));
            QByteArray block = image.mid(at, int(CodecBlockHeaderSize) + 600);
            // The header is rewritten to claim 600 bytes, so its length and check value match the
            // shortened content.
            Codec_Write_BlockHeader(MonitorBlock_SdrInfo, 0, reinterpret_cast<uint8_t *>(block.data()), 600);
            image = image.left(at) + block;
        }
        const QString file = path("generate.velcfg");
        QVERIFY(writeBytes(file, image));
        const QString db = path("unattended.veldb");
        QFile::remove(db);
        {
            QOndaroConfigDoc doc;
            QCOMPARE(doc.CreateSqlDb(db), QString());
        }
        {
            // The auto-load settings are written before the run and removed before any check, so a
            // failing check does not leave them for later tests.
            QSettings settings(QStringLiteral("Brannoc"), QStringLiteral("OndaroConfig"));
            settings.setValue("AutoLoadFile", autoLoadWithoutName);
            settings.setValue("AutoLoadFileName", QString());
        }
        const Run r = runConfig({"--sqlite", db, "--import", file, "--nogui", "--exit"});
        {
            QSettings settings(QStringLiteral("Brannoc"), QStringLiteral("OndaroConfig"));
            settings.remove("AutoLoadFile");
            settings.remove("AutoLoadFileName");
        }
        QVERIFY2(r.code == code, r.output.constData());
        QVERIFY2(r.output.contains(says), r.output.constData());
        // A receivers value of -1 skips the count, because with half the file gone no fixed number
        // of stored rows is expected.
        if (receivers >= 0)
            QCOMPARE(sqlite(db, "SELECT count(*) FROM DeviceSdr_Table"), QString::number(receivers));
    }

    // The key file of an event the import sends is no plain file of the user (a FIFO there
    // held the run in open() for good after it had stored its rows): the run ends, its rows are
    // stored, and it names the file of the event it could not send.
    void unattendedImportBesideAKeyFileThatIsNoFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("says");
        QTest::newRow("FIFO") << "fifo" << QByteArray("a FIFO");
        QTest::newRow("symbolic link") << "link" << QByteArray("a symbolic link");
        QTest::newRow("folder") << "folder" << QByteArray("a folder");
    }
    void unattendedImportBesideAKeyFileThatIsNoFile()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, says);
        // The key file belongs to the event the import sends to the steward after storing its
        // rows.
        const QString keyFile = Platform::NamedSemaphore::keyFileName(QLatin1String(StewardTrigger_ReloadSql));
        QVERIFY(!keyFile.isEmpty());
        // Both a file and an empty folder from an earlier run are removed, so mkfifo, link or
        // mkdir start from an empty spot.
        QFile::remove(keyFile);
        QDir().rmdir(keyFile);
        const QByteArray native = QFile::encodeName(keyFile);
        if (kind == "fifo")
            QVERIFY(::mkfifo(native.constData(), 0600) == 0);
        else if (kind == "link")
            QVERIFY(QFile::link(path("nowhere"), keyFile));
        else
            QVERIFY(QDir().mkdir(keyFile));
        const QString db = path("keyfile.veldb");
        QFile::remove(db);
        {
            QOndaroConfigDoc doc;
            QCOMPARE(doc.CreateSqlDb(db), QString());
        }
        const Run r = runConfig({"--sqlite", db, "--import", path("site.velcfg"), "--nogui", "--exit"});
        // The key file is removed before the checks, so a failing check does not leave it for
        // later tests.
        QFile::remove(keyFile);
        QDir().rmdir(keyFile);
        // -1000 means the run did not start or was killed after the 60 s limit, which is reported
        // apart from a wrong exit code.
        QVERIFY2(r.code != -1000, ("the run did not end: " + r.output).constData());
        QVERIFY2(r.code == 0, r.output.constData());
        // The message must give the native path, what kind of entry it found and the event's name.
        QVERIFY2(r.output.contains(native) && r.output.contains(says) && r.output.contains(StewardTrigger_ReloadSql),
                 r.output.constData());
        // The link's target must not exist afterwards, so the run did not create a file through
        // the link.
        QVERIFY(!QFileInfo::exists(path("nowhere")));
        // The rows are stored even though the event could not be sent; importing the sample file
        // gives two receivers.
        QCOMPARE(sqlite(db, "SELECT count(*) FROM DeviceSdr_Table"), QStringLiteral("2"));
    }

    // Unattended runs that cannot do their work end with a code that says so, and never leave
    // a hand-over file or wait on a window.
    void unattendedFailures_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("says");
        QTest::newRow("no import") << QStringList{"--nogui", "--exit"} << status(Exit_NoGuiRefused)
                                   << QByteArray("no configuration file to import");
        QTest::newRow("database missing") << QStringList{"--sqlite", "@none.veldb", "--import", "@site.velcfg", "--nogui"}
                                          << status(Exit_NoGuiRefused) << QByteArray("does not exist");
        QTest::newRow("import file missing") << QStringList{"--sqlite", "@empty.veldb", "--import", "@none.velcfg", "-q"}
                                             << status(Exit_NoGuiRefused) << QByteArray("does not exist");
        QTest::newRow("no database, no auto-load") << QStringList{"@site.velcfg", "--nogui", "--exit"}
                                                   << status(Exit_NoGuiFailed) << QByteArray("No SQL-DB open");
        QTest::newRow("damaged file") << QStringList{"--sqlite", "@empty.veldb", "--import", "@broken.velcfg", "--nogui"}
                                      << status(Exit_NoGuiFailed) << QByteArray("failed");
    }

    void unattendedFailures()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QByteArray, says);
        // The broken file is written before each row; only the "damaged file" row uses it.
        QVERIFY(writeBytes(path("broken.velcfg"), QByteArray("not a configuration file")));
        InstanceHolder holder;
        // A running instance is held for every row, so the check below shows that even then
        // nothing is handed over.
        QVERIFY(holder.start());
        // resolve puts the program name first, and mid(1) removes it because QProcess takes only
        // the arguments.
        const Run r = runConfig(resolve(args).mid(1));
        QVERIFY2(r.code == code, r.output.constData());
        QVERIFY2(r.output.contains(says), r.output.constData());
        QVERIFY(!QFileInfo::exists(HandOverFile(0)));
    }

    // A second start with a file while the first runs: the file goes to a hand-over file and
    // the running instance is triggered to show itself.
    void secondStartHandsOver()
    {
        // The lock is held, so the start below counts as a second start.
        InstanceHolder holder;
        QVERIFY(holder.start());
        QSystemSignalling signalling;
        QSignalSpy triggers(&signalling, &QSystemSignalling::Signal_Trigger);
        QVERIFY(signalling.CreateEventQ(QLatin1String(ConfigTrigger_Show)));

        // A lone file argument with no --nogui is the case that hands over; the second start still
        // ends with 0.
        const Run r = runConfig({path("site.velcfg")});
        QVERIFY2(r.code == 0, r.output.constData());
        QCOMPARE(readBytes(HandOverFile(0)), readBytes(path("site.velcfg")));
        QVERIFY(triggers.wait(20000) || !triggers.isEmpty());
        QCOMPARE(triggers.first().first().toString(), QLatin1String(ConfigTrigger_Show));
        // The hand-over file is removed so that no later test finds a file 0.
        QVERIFY(QFile::remove(HandOverFile(0)));
    }
};

// The tests run without a GUI application; they never open a window.
QTEST_GUILESS_MAIN(TstConfigStartup)
#include "tst_configstartup.moc"
