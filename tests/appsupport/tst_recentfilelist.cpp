// The recent-file list: normalised paths, newest first, at most ten, stored as "RecentFiles";
// the "Load Recent" submenu shows them and a chosen entry is reported and moved to the top.
#include <QtTest>
#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>

#include "appsupport/recentfilelist.h"
#include "helper_popups.h"
#include "screenshot.h"
#include "testenv.h"

namespace {
// Settings key under which the tests read and write the list, and the key passed to every AddFile
// and RemoveFile call.
const QString kKey = QStringLiteral("RecentFiles");

// Builds count distinct paths "/data/loc1/result.mfdb" up to "/data/locN/result.mfdb", in rising
// order, so the tests can fill the list past its limit of ten.
QStringList numbered(int count)
{
    QStringList paths;
    for (int i = 1; i <= count; ++i)
        paths << QStringLiteral("/data/loc%1/result.mfdb").arg(i);
    return paths;
}

// Collects the texts of the visible entries only, in action order, so hidden unused slots do not
// count. Empty slots are kept hidden rather than removed.
QStringList visibleTexts(const QRecentFileList &list)
{
    QStringList texts;
    for (QAction *action : list.actions()) {
        if (action->isVisible())
            texts << action->text();
    }
    return texts;
}
}

class TstRecentFileList : public QObject
{
    Q_OBJECT

    int m_round = 0;

    // A settings file of its own for every case.
    QString freshSettingsFile()
    {
        // Counts up for each call, so every test case writes to its own file, such as recent_1.ini
        // and recent_2.ini, and no stored list leaks from one case into the next.
        return TestEnv::root() + QStringLiteral("/recent_%1.ini").arg(++m_round);
    }

private slots:
    // Each row gives an input and its expected normal form. Only separators and leading blanks
    // change; letter case, colons and trailing blanks are left as they are.
    void normalizeFilePath_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("already normal") << "/data/a.mfdb" << "/data/a.mfdb";
        QTest::newRow("backslashes become slashes") << "C:\\data\\a.mfdb" << "C:/data/a.mfdb";
        QTest::newRow("doubled separators collapse") << "/data//sub///a.mfdb" << "/data/sub/a.mfdb";
        QTest::newRow("no separator appended") << "/data/sub" << "/data/sub";
        QTest::newRow("trailing separator kept once") << "/data/sub//" << "/data/sub/";
        // Two leading backslashes become a "//" network prefix that is not collapsed further. The
        // doubled separator later in the path still shrinks to one.
        QTest::newRow("network prefix of backslashes") << "\\\\server\\share\\\\a.mf" << "//server/share/a.mf";
        QTest::newRow("network prefix of slashes") << "//server/share//a.mf" << "//server/share/a.mf";
        // Only a pair of the same separator counts as a prefix, so "/\\" collapses to a single
        // slash.
        QTest::newRow("mixed pair is no prefix") << "/\\server/a.mf" << "/server/a.mf";
        // Read together with the last three rows, leading blanks and tabs are dropped only when a
        // separator follows them. A bare name or a string of blanks keeps them.
        QTest::newRow("leading blanks and tabs go") << " \t /data/a.mf" << "/data/a.mf";
        QTest::newRow("trailing blanks stay") << "/data/a.mf  " << "/data/a.mf  ";
        QTest::newRow("colons are ordinary characters") << "/data/a::b.mf" << "/data/a::b.mf";
        QTest::newRow("bare name keeps its leading blanks") << "  a.mfdb" << "  a.mfdb";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("blanks only") << " \t " << " \t ";
    }

    void normalizeFilePath()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QString path = input;
        NormalizeFilePath(path);
        QCOMPARE(path, expected);
        // Normalising again must give the same string, because the list compares paths in their
        // normal form.
        NormalizeFilePath(path);
        QCOMPARE(path, expected); // a second pass changes nothing
    }

    void addFile_data()
    {
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("expected"); // list and stored "RecentFiles", newest first

        // Eleven paths are added, loc1 to loc11. The list keeps ten, newest first, so lastTen runs
        // from index 10 (loc11) down to index 1 (loc2), and loc1 falls out.
        QStringList eleven = numbered(11);
        QStringList lastTen;
        for (int i = 10; i >= 1; --i)
            lastTen << eleven.at(i);
        QTest::newRow("the eleventh pushes the first out") << eleven << lastTen;
        QTest::newRow("adding again moves to the top")
            << QStringList{"/a/1.mfdb", "/a/2.mfdb", "/a/3.mfdb", "/a/1.mfdb"}
            << QStringList{"/a/1.mfdb", "/a/3.mfdb", "/a/2.mfdb"};
        // All three spellings normalise to "/a/b/x.mfdb", so they collapse into one entry.
        QTest::newRow("backslash form equals slash form")
            << QStringList{"/a/b/x.mfdb", "\\a\\b\\x.mfdb", "/a//b/x.mfdb"} << QStringList{"/a/b/x.mfdb"};
        // Comparison is case sensitive, so both are kept, with the later "/a/x.mfdb" first.
        QTest::newRow("letter case makes two entries")
            << QStringList{"/a/X.mfdb", "/a/x.mfdb"} << QStringList{"/a/x.mfdb", "/a/X.mfdb"};
        // Adding the empty string leaves the list and the stored value as they were.
        QTest::newRow("empty path is not listed") << QStringList{"/a/1.mfdb", ""} << QStringList{"/a/1.mfdb"};
        const QString longPath = QStringLiteral("/long/") + QString(5000, QLatin1Char('d')) + QStringLiteral(".mfdb");
        QTest::newRow("overlong path is cut to the limit")
            << QStringList{longPath} << QStringList{longPath.left(QRecentFileList::PathLimit)};
        const QString fullLength = QStringLiteral("/") + QString(4000, QLatin1Char('d')) + QStringLiteral("/a.mfdb");
        QTest::newRow("long valid path is kept whole") << QStringList{fullLength} << QStringList{fullLength};
    }

    void addFile()
    {
        QFETCH(QStringList, added);
        QFETCH(QStringList, expected);
        QSettings settings(freshSettingsFile(), QSettings::IniFormat);
        QRecentFileList list;
        list.CreateActions();
        for (const QString &path : added) {
            QString path2 = path;
            list.AddFile(path2, &settings, kKey);
            // Works out what AddFile must write back into its argument: the input cut to
            // PathLimit, then normalised.
            QString normal = path.left(QRecentFileList::PathLimit);
            NormalizeFilePath(normal);
            QCOMPARE(path2, normal); // the caller gets the stored form back
        }
        QCOMPARE(list.paths(), expected);
        // Reads the file through a second QSettings, so the check covers what was written to the
        // settings file and not just what the list holds.
        QCOMPARE(QSettings(settings.fileName(), QSettings::IniFormat).value(kKey).toStringList(), expected);
        // CreateActions makes ten actions whatever the number of paths, and AddFile only fills and
        // shows them.
        QCOMPARE(list.actions().size(), 10);
        for (int i = 0; i < 10; ++i) {
            QAction *action = list.actions().at(i);
            // Slot i is visible exactly when a path fills it. Its data holds the full path, and
            // its text holds just the file name.
            QCOMPARE(action->isVisible(), i < expected.size());
            if (i < expected.size()) {
                QCOMPARE(action->data().toString(), expected.at(i));
                QCOMPARE(action->text(), QFileInfo(expected.at(i)).fileName());
            }
        }
    }

    void sameNameInTwoFolders()
    {
        QRecentFileList list;
        // Two files with the same name in different folders stay as two entries with the same
        // text. Only the action data tells them apart, newest first.
        QString a = QStringLiteral("/site1/result.mfdb"), b = QStringLiteral("/site2/result.mfdb");
        list.AddFile(a, nullptr, kKey);
        list.AddFile(b, nullptr, kKey);
        QCOMPARE(visibleTexts(list), (QStringList{"result.mfdb", "result.mfdb"}));
        QCOMPARE(list.actions().at(0)->data().toString(), b);
        QCOMPARE(list.actions().at(1)->data().toString(), a);
    }

    void removeFile_data()
    {
        QTest::addColumn<QString>("removed");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("listed path goes") << "/a/2.mfdb" << QStringList{"/a/3.mfdb", "/a/1.mfdb"};
        // This spelling normalises to "/a/2.mfdb", so RemoveFile matches paths after normalising
        // them.
        QTest::newRow("other spelling of a listed path goes") << "\\a\\\\2.mfdb" << QStringList{"/a/3.mfdb", "/a/1.mfdb"};
        QTest::newRow("unknown path changes nothing") << "/a/9.mfdb" << QStringList{"/a/3.mfdb", "/a/2.mfdb", "/a/1.mfdb"};
    }

    void removeFile()
    {
        QFETCH(QString, removed);
        QFETCH(QStringList, expected);
        QSettings settings(freshSettingsFile(), QSettings::IniFormat);
        QRecentFileList list;
        for (QString path : {QStringLiteral("/a/1.mfdb"), QStringLiteral("/a/2.mfdb"), QStringLiteral("/a/3.mfdb")})
            list.AddFile(path, nullptr, kKey); // in memory only
        // The adds passed no settings, so the key must still be absent before RemoveFile.
        QVERIFY(!QSettings(settings.fileName(), QSettings::IniFormat).contains(kKey));
        list.RemoveFile(removed, &settings, kKey);
        QCOMPARE(list.paths(), expected);
        // Saved in every case, also when nothing was removed.
        QCOMPARE(QSettings(settings.fileName(), QSettings::IniFormat).value(kKey).toStringList(), expected);
        // Removing hides one slot, so the number of visible entries follows the length of the
        // list.
        QCOMPARE(visibleTexts(list).size(), expected.size());
    }

    void initCleansStoredList()
    {
        const QString file = freshSettingsFile();
        // The stored value holds an empty entry, two other spellings of the same paths, a
        // duplicate, a blanks-only entry and twelve more paths.
        QStringList stored{"", "/a//1.mfdb", "\\a\\2.mfdb", "/a/1.mfdb", "   ", "/a/3.mfdb"};
        stored << numbered(12);
        {
            QSettings s(file, QSettings::IniFormat);
            s.setValue(kKey, stored);
        }
        QSettings settings(file, QSettings::IniFormat);
        QMenu file_menu;
        QRecentFileList list;
        QVERIFY(list.Init(&file_menu, QStringLiteral("Load Recent"), &settings));
        // Init drops "", and normalises "/a//1.mfdb" and "\\a\\2.mfdb". It then drops the later
        // duplicate "/a/1.mfdb", keeps "   ", and fills the remaining six of ten slots with loc1
        // to loc6.
        QStringList expected{"/a/1.mfdb", "/a/2.mfdb", "   ", "/a/3.mfdb"};
        expected << numbered(6);
        QCOMPARE(list.paths(), expected);
        QCOMPARE(list.maximum(), quint8(10));
        // Reading does not rewrite the store; the next stored change writes the clean form.
        QCOMPARE(QSettings(file, QSettings::IniFormat).value(kKey).toStringList(), stored);
        // Re-adding "/a/3.mfdb" moves it to the front, giving "/a/3.mfdb", "/a/1.mfdb",
        // "/a/2.mfdb", "   ", then loc1 to loc6. This cleaned list is what gets written.
        QString again = QStringLiteral("/a/3.mfdb");
        list.AddFile(again, &settings, kKey);
        expected.removeAll(again);
        expected.prepend(again);
        QCOMPARE(QSettings(file, QSettings::IniFormat).value(kKey).toStringList(), expected);
    }

    void initBuildsSubmenuAndReusesActions()
    {
        QRecentFileList list;
        // Before Init the maximum is 0, and it becomes 10 once Init runs, as initCleansStoredList
        // checks.
        QCOMPARE(list.maximum(), quint8(0));
        // These calls run before any submenu exists and must not fail.
        list.setEnabled(false); // no submenu yet: nothing happens
        list.setVisible(false);
        QVERIFY(list.CreateActions());
        QCOMPARE(list.actions().size(), 10);
        // The pointers are kept so the test can show that Init puts these same actions into the
        // submenu instead of making new ones.
        const QList<QAction *> created = list.actions();

        auto first = std::make_unique<QMenu>(QStringLiteral("File"));
        QVERIFY(list.Init(first.get(), QStringLiteral("Load Recent"), nullptr));
        QVERIFY(list.submenu());
        QCOMPARE(list.submenu()->title(), QStringLiteral("Load Recent"));
        QCOMPARE(list.submenu()->actions(), created);

        list.setEnabled(false);
        QVERIFY(!list.submenu()->isEnabled());
        list.setVisible(false);
        QVERIFY(!list.submenu()->menuAction()->isVisible());

        // A menu rebuild (language change) deletes the old menu; the entries live on.
        first.reset();
        // Once the parent menu is deleted, the list must report no submenu instead of a dangling
        // pointer.
        QVERIFY(!list.submenu());
        QMenu second(QStringLiteral("Datei"));
        QVERIFY(list.Init(&second, QStringLiteral("Zuletzt"), nullptr));
        // A second Init on a new menu reuses the ten existing actions, with their order kept.
        QCOMPARE(list.actions(), created);
        QCOMPARE(list.submenu()->actions(), created);
    }

    void listSurvivesRestart()
    {
        // The inner block destroys the first list and its QSettings before a new pair reads the
        // same file, which stands in for a restart.
        const QString file = freshSettingsFile();
        {
            QSettings settings(file, QSettings::IniFormat);
            QRecentFileList list;
            QMenu menu;
            list.Init(&menu, QStringLiteral("Load Recent"), &settings);
            for (QString path : {QStringLiteral("/x/old.mfdb"), QStringLiteral("/x/new.mfdb")})
                list.AddFile(path, &settings, kKey);
        }
        QSettings settings(file, QSettings::IniFormat);
        QRecentFileList list;
        QMenu menu;
        list.Init(&menu, QStringLiteral("Load Recent"), &settings);
        // Order survives the restart: the later add, "new.mfdb", comes first.
        QCOMPARE(visibleTexts(list), (QStringList{"new.mfdb", "old.mfdb"}));
    }

    // An operator opens File > Load Recent and clicks the second entry.
    void chosenEntryIsReportedAndMovesUp()
    {
        QSettings settings(freshSettingsFile(), QSettings::IniFormat);
        QMainWindow window;
        QMenu *fileMenu = window.menuBar()->addMenu(QStringLiteral("File"));
        fileMenu->addAction(QStringLiteral("Connect SQL-DB..."));
        QRecentFileList list;
        list.CreateActions();
        QVERIFY(list.Init(fileMenu, QStringLiteral("Load Recent"), &settings));
        // Added in this order, the list reads east/monitor.mfdb, then south/2026.mfdb, then
        // north/2026.mfdb. Slot 1 is therefore south.
        for (QString path : {QStringLiteral("/sites/north/2026.mfdb"), QStringLiteral("/sites/south/2026.mfdb"),
                             QStringLiteral("/sites/east/monitor.mfdb")})
            list.AddFile(path, &settings, kKey);
        // A snapshot of the stored list, used to prove that choosing an entry does not write the
        // settings.
        const QStringList saved = QSettings(settings.fileName(), QSettings::IniFormat).value(kKey).toStringList();
        QSignalSpy spy(&list, &QRecentFileList::RecentTriggered);

        window.resize(480, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(window.menuBar(), Qt::LeftButton, {},
                          window.menuBar()->actionGeometry(fileMenu->menuAction()).center());
        // QTRY waits because the menu opens through the event loop after the click.
        QTRY_VERIFY(fileMenu->isVisible());
        QMenu *recent = list.submenu();
        QTest::mouseClick(fileMenu, Qt::LeftButton, {}, fileMenu->actionGeometry(recent->menuAction()).center());
        QTRY_VERIFY(recent->isVisible());
        TestEnv::saveScreenshot(WindowWithPopups(&window, {fileMenu, recent}), QStringLiteral("recentfiles_submenu"));
        // The text alone cannot tell south from north, since both read "2026.mfdb". The signal and
        // the data checks below name the folder.
        QAction *second = list.actions().at(1);
        QCOMPARE(second->text(), QStringLiteral("2026.mfdb"));
        QTest::mouseClick(recent, Qt::LeftButton, {}, recent->actionGeometry(second).center());

        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("/sites/south/2026.mfdb"));
        // The chosen path must be reported through RecentTriggered and also moved to slot 0 in
        // memory.
        QCOMPARE(list.paths().first(), QStringLiteral("/sites/south/2026.mfdb"));
        QCOMPARE(list.actions().at(0)->data().toString(), QStringLiteral("/sites/south/2026.mfdb"));
        // Moved in memory only: the window stores the list once its open succeeded.
        QCOMPARE(QSettings(settings.fileName(), QSettings::IniFormat).value(kKey).toStringList(), saved);
    }

    void entryWithoutPathDoesNothing()
    {
        QRecentFileList list;
        list.CreateActions();
        QSignalSpy spy(&list, &QRecentFileList::RecentTriggered);
        // A fresh slot has empty data. Triggering it must neither emit RecentTriggered nor add an
        // entry.
        list.actions().at(0)->trigger(); // hidden entry, no data
        QCOMPARE(spy.count(), 0);
        QVERIFY(list.paths().isEmpty());
    }
};

QTEST_MAIN(TstRecentFileList)
#include "tst_recentfilelist.moc"
