// The viewer's start-up: version texts, which arguments count, "--DEBUG", the file the window
// opens first, the suffix rules and the database beside an imported file; and the real program
// started with and without the debug switch.
#include <QProcess>
#include <QTest>

#include "mainwindow/viewerstartup.h"
#include "appsupport/programversion.h"
#include "testenv.h"

using namespace ViewerStartup;

// Each "_data" slot fills a table whose rows the slot of the same name without the suffix runs one
// at a time, fetching the columns by name. Only the last pair starts the built program; the others
// call the ViewerStartup functions directly.
class TstViewerStartup : public QObject
{
    Q_OBJECT

private slots:
    // The rows show the rules: zero and anything below 20.12.1 give that floor text, the first
    // number gains a leading "20", a zero third part is left out ("2021.3"), and a non-zero fourth
    // part is appended ("2020.12.1.7").
    void versionText_data()
    {
        QTest::addColumn<quint32>("packed");
        QTest::addColumn<QString>("text");
        QTest::newRow("no version") << 0u << "2020.12.1";
        QTest::newRow("below the floor") << OndaroProgramVersion::Pack(19, 1, 0, 0) << "2020.12.1";
        QTest::newRow("floor") << OndaroProgramVersion::Pack(20, 12, 1, 0) << "2020.12.1";
        QTest::newRow("build only") << OndaroProgramVersion::Pack(20, 12, 2, 0) << "2020.12.2";
        QTest::newRow("major and minor") << OndaroProgramVersion::Pack(21, 3, 0, 0) << "2021.3";
        QTest::newRow("with revision") << OndaroProgramVersion::Pack(20, 12, 1, 7) << "2020.12.1.7";
    }

    void versionText()
    {
        QFETCH(quint32, packed);
        QFETCH(QString, text);
        QCOMPARE(VersionText(packed), text);
    }

    // From the rows: the count is the list length capped at 5 (eight entries give 5), and only
    // entries 1 to 4 are looked at. Only the exact "--DEBUG" counts, in any of those places, and
    // the first other entry becomes the file, so "--DEBUG1" is a file. Pending is set whenever a
    // file was taken. An empty first entry leaves no file and nothing pending, so the "b.mf" after
    // it is not taken. Long paths and "ONLINE:" paths are kept exactly as given.
    void arguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("debug");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("pending");
        const QString longPath = "/data/" + QString(300, QLatin1Char('x')) + ".mfdb";
        QTest::newRow("nothing") << QStringList{"OndaroViewer"} << 1 << false << QString() << false;
        QTest::newRow("debug alone") << QStringList{"OndaroViewer", "--DEBUG"} << 2 << true << QString() << false;
        QTest::newRow("lower-case debug is a file")
            << QStringList{"OndaroViewer", "--debug"} << 2 << false << "--debug" << true;
        QTest::newRow("database, then monitor file")
            << QStringList{"OndaroViewer", "/d/a.mfdb", "/d/b.mf"} << 3 << false << "/d/a.mfdb" << true;
        QTest::newRow("debug, then database")
            << QStringList{"OndaroViewer", "--DEBUG", "/d/a.mfdb"} << 3 << true << "/d/a.mfdb" << true;
        QTest::newRow("debug after the file")
            << QStringList{"OndaroViewer", "/d/a.mfdb", "--DEBUG"} << 3 << true << "/d/a.mfdb" << true;
        QTest::newRow("debug twice") << QStringList{"OndaroViewer", "--DEBUG", "--DEBUG", "x.mf"} << 4 << true
                                     << "x.mf" << true;
        QTest::newRow("seven arguments: a fifth debug is ignored")
            << QStringList{"OndaroViewer", "--DEBUG1", "b", "c", "d", "--DEBUG", "f", "g"} << 5 << false << "--DEBUG1"
            << true;
        QTest::newRow("only four after the name are looked at")
            << QStringList{"OndaroViewer", "--DEBUG", "--DEBUG", "--DEBUG", "--DEBUG", "late.mf"} << 5 << true
            << QString() << false;
        QTest::newRow("empty first argument") << QStringList{"OndaroViewer", "", "b.mf"} << 3 << false << QString()
                                              << false;
        QTest::newRow("long path in full") << QStringList{"OndaroViewer", longPath} << 2 << false << longPath << true;
        QTest::newRow("online") << QStringList{"OndaroViewer", "ONLINE:/rec/a.mf"} << 2 << false << "ONLINE:/rec/a.mf"
                                << true;
    }

    // Evaluate gets the whole list with the program name included, which is why every row starts
    // with "OndaroViewer" and counts it.
    void arguments()
    {
        QFETCH(QStringList, args);
        QFETCH(int, count);
        QFETCH(bool, debug);
        QFETCH(QString, file);
        QFETCH(bool, pending);
        const StructStartup st = Evaluate(args);
        QCOMPARE(st.iArgumentCount, count);
        QCOMPARE(st.bDebug, debug);
        QCOMPARE(st.clstrFile, file);
        QCOMPARE(st.bPendingOpen, pending);
    }

    // The rows show that ".mfdb" counts anywhere after the first character, even with more text
    // after it, and wins over the ".mf" it contains; ".mf" works the same way. Both are
    // case-sensitive, and a name that is only the suffix is unknown. "ONLINE:" must begin the path
    // in upper case and only counts when online is allowed; otherwise the ".mf" in that path makes
    // it a monitor file.
    void fileKind_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("online");
        QTest::addColumn<int>("kind");
        QTest::newRow("database") << "/d/a.mfdb" << true << int(File_Database);
        QTest::newRow("database suffix inside the name") << "/d/a.mfdb.old" << true << int(File_Database);
        QTest::newRow("database suffix in upper case") << "/d/A.MFDB" << true << int(File_Unknown);
        QTest::newRow("monitor file") << "/d/Loc_2021-04-01_10.00.mf" << true << int(File_Monitor);
        QTest::newRow("monitor suffix inside the name") << "/d/a.mf.bak" << true << int(File_Monitor);
        QTest::newRow("monitor suffix alone") << ".mf" << true << int(File_Unknown);
        QTest::newRow("database suffix alone") << ".mfdb" << true << int(File_Unknown);
        QTest::newRow("other file") << "/d/a.txt" << true << int(File_Unknown);
        QTest::newRow("online") << "ONLINE:/d/a.mf" << true << int(File_Online);
        QTest::newRow("online alone") << "ONLINE:" << true << int(File_Online);
        QTest::newRow("online in lower case is a monitor file") << "online:/d/a.mf" << true << int(File_Monitor);
        QTest::newRow("online where not allowed") << "ONLINE:/d/a.mf" << false << int(File_Monitor);
        QTest::newRow("empty") << "" << true << int(File_Unknown);
    }

    void fileKind()
    {
        QFETCH(QString, path);
        QFETCH(bool, online);
        QFETCH(int, kind);
        QCOMPARE(int(FileKind(path, online)), kind);
    }

    // The suffix after the last dot of the file name becomes ".mfdb", and ".mfdb" is appended when
    // the name has no dot. Dots in folders do not count, and neither does a dot that starts the
    // name, so "/rec/.mf" gives "/rec/.mf.mfdb".
    void databasePathFor_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("database");
        QTest::newRow("suffix replaced") << "/rec/Loc_2021-04-01_10.00.mf" << "/rec/Loc_2021-04-01_10.00.mfdb";
        QTest::newRow("no dot") << "/rec/recording" << "/rec/recording.mfdb";
        QTest::newRow("dot only in a folder") << "/rec.d/recording" << "/rec.d/recording.mfdb";
        QTest::newRow("hidden file") << "/rec/.mf" << "/rec/.mf.mfdb";
        QTest::newRow("relative") << "a.b.mf" << "a.b.mfdb";
    }

    void databasePathFor()
    {
        QFETCH(QString, file);
        QFETCH(QString, database);
        QCOMPARE(DatabasePathFor(file), database);
    }

    // The real program announces its debug output on standard output, also when the switch
    // follows the file.
    void programDebugSwitch_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("switch alone") << QStringList{"--DEBUG"};
        QTest::newRow("switch after a database") << QStringList{TestEnv::root() + "/none.mfdb", "--DEBUG"};
    }

    // Waits up to 30 s for the start and another 30 s for the line; whatever was read by then
    // becomes the failure text.
    void programDebugSwitch()
    {
        QFETCH(QStringList, args);
        QProcess p;
        p.start(TestEnv::binDir() + "/OndaroViewer", args);
        QVERIFY(p.waitForStarted(30000));
        QByteArray seen;
        const bool found = TestEnv::waitForLine(p, "Debug console open:", &seen, 30000);
        // The process is killed before the check because QVERIFY2 returns from the slot on
        // failure, which would leave the program running.
        p.kill();
        p.waitForFinished(10000);
        QVERIFY2(found, seen.constData());
    }
};

// Nothing in these tests shows a window, so no widget application is created.
QTEST_GUILESS_MAIN(TstViewerStartup)
#include "tst_viewerstartup.moc"
