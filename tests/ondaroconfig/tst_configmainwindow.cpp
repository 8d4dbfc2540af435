// The configuration program's main window offscreen: styles at start and their screenshots,
// the record and event views, dropped files, import into a new local database through the
// keyboard, the start-up loading at the first show only, stale recent entries, and the
// hand-over from a real second OndaroConfig process.
#include <QApplication>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QSettings>
#include <QStyle>
#include <QMenuBar>
#include <QToolBar>
#include <QTest>
#include <QUrl>

#include "appsupport/prompt.h"
#include "appsupport/recentfilelist.h"
#include "confighelpers.h"
#include "configstartup.h"
#include "helper_configdoc.h"
#include "qondaroconfigdoc.h"
#include "qondaroconfigmainwindow.h"
#include "screenshot.h"
#include "testenv.h"
#include "signalling/systemsignalling.h"

using namespace CfgTest;

namespace {
QSettings *settingsOf(CMainWindow &w) { return w.Document()->Settings(); }

QList<int> visibleDocks(CMainWindow &w)
{
    QList<int> visible;
    for (int i = 0; i < CMainWindow::DockCount; ++i)
        if (w.Dock(i)->isVisibleTo(&w))
            visible << i;
    return visible;
}

QStringList callKinds(const OndaroScriptedPrompt &prompt)
{
    QStringList kinds;
    for (const auto &call : prompt.calls)
        kinds << call.kind + QLatin1Char(':') + (call.title.isEmpty() ? call.text : call.title);
    return kinds;
}

QString freshDatabase(const QString &name)
{
    const QString db = path(name);
    QFile::remove(db);
    QOndaroConfigDoc doc;
    return doc.CreateSqlDb(db).isEmpty() ? db : QString();
}

void drop(CMainWindow &w, const QStringList &files)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &f : files)
        urls << QUrl::fromLocalFile(f);
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent dropEvent(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &dropEvent);
}
}

class TstConfigMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QApplication::setApplicationName(QStringLiteral("OndaroConfig"));
        QVERIFY(writeFile(path("site.velcfg"), sampleFile()).isEmpty());
    }

    void init() { QSettings(QStringLiteral("Brannoc"), QGuiApplication::applicationDisplayName()).clear(); }

    // First start with empty settings: dark Fusion, record view in its default layout; then
    // the three looks, saved for a person to look at.
    void firstStartAndStyles()
    {
        OndaroScriptedPrompt prompt;
        CMainWindow w(nullptr, Qt::WindowFlags(), &prompt);
        QCOMPARE(settingsOf(w)->value("GuiStyle").toInt(), 2);
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(53, 53, 53));
        QVERIFY(w.MenuAction("View in dark Fusion style")->isChecked());
        QVERIFY(!w.MenuAction("View in default style")->isChecked());
        QCOMPARE(w.ToolBarActions().size(), 4);

        w.resize(1200, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.CurrentView(), quint8(CMainWindow::View_Record));
        QCOMPARE(visibleDocks(w), (QList<int>{0, 2, 3, 4}));
        QVERIFY(prompt.calls.isEmpty());

        // A database with rows, so the pages show something.
        const QString db = freshDatabase(QStringLiteral("styles.veldb"));
        w.Raw_Menu_File_Connect(db);
        prompt.answer(QVariant());
        w.Raw_Menu_File_Import(path("site.velcfg"));
        QCOMPARE(callKinds(prompt), QStringList{"information:Info"});
        QCoreApplication::processEvents();

        const struct {
            const char *action;
            const char *shot;
            int stored;
        } looks[] = {{"View in default style", "config_mainwindow_default", 0},
                     {"View in Fusion style", "config_mainwindow_fusion", 1},
                     {"View in dark Fusion style", "config_mainwindow_dark", 2}};
        for (const auto &look : looks) {
            w.MenuAction(QLatin1String(look.action))->trigger();
            QCOMPARE(settingsOf(w)->value("GuiStyle").toInt(), look.stored);
            QVERIFY(w.MenuAction(QLatin1String(look.action))->isChecked());
            QCoreApplication::processEvents();
            QVERIFY(!TestEnv::saveScreenshot(&w, QLatin1String(look.shot)).isEmpty());
        }
        w.Raw_Toolbar_EventCfg();
        QCoreApplication::processEvents();
        QVERIFY(!TestEnv::saveScreenshot(&w, QStringLiteral("config_mainwindow_eventview")).isEmpty());
    }

    void styleAtStart_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("applied");
        QTest::newRow("default") << QVariant(0) << 0;
        QTest::newRow("Fusion") << QVariant(1) << 1;
        QTest::newRow("below range") << QVariant(-1) << 2;
        QTest::newRow("above range") << QVariant(7) << 2;
        QTest::newRow("no number") << QVariant(QStringLiteral("dark")) << 2;
    }

    void styleAtStart()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, applied);
        QSettings(QStringLiteral("Brannoc"), QGuiApplication::applicationDisplayName()).setValue("GuiStyle", stored);
        OndaroScriptedPrompt prompt;
        CMainWindow w(nullptr, Qt::WindowFlags(), &prompt);
        QCOMPARE(settingsOf(w)->value("GuiStyle").toInt(), applied);
        const char *entries[] = {"View in default style", "View in Fusion style", "View in dark Fusion style"};
        for (int i = 0; i < 3; ++i)
            QCOMPARE(w.MenuAction(QLatin1String(entries[i]))->isChecked(), i == applied);
    }

    // Leaving a view stores its layout; the fourth repeated press gives the default layout.
    void views()
    {
        OndaroScriptedPrompt prompt;
        CMainWindow w(nullptr, Qt::WindowFlags(), &prompt);
        w.resize(1000, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(!settingsOf(w)->contains("windowState_RecordCfg"));
        w.Dock(CMainWindow::Dock_AssignedRecord)->hide(); // the operator's own layout

        w.ToolBarActions().at(3)->trigger();
        QCOMPARE(w.CurrentView(), quint8(CMainWindow::View_Event));
        QVERIFY(settingsOf(w)->contains("windowState_RecordCfg"));
        QCOMPARE(visibleDocks(w), (QList<int>{1, 3, 4, 5}));

        w.ToolBarActions().at(2)->trigger(); // back: the saved record layout
        QCOMPARE(visibleDocks(w), (QList<int>{0, 2, 3, 4}));
        QVERIFY(settingsOf(w)->contains("windowState_EventCfg"));
        // The operator's layout differs from the default in a way a view keeps: a dock moved to
        // the other side (the docks shown are fixed per view).
        QDockWidget *moved = w.Dock(CMainWindow::Dock_DeviceSdr);
        QCOMPARE(w.dockWidgetArea(moved), Qt::LeftDockWidgetArea);
        w.addDockWidget(Qt::RightDockWidgetArea, moved);
        w.Raw_Menu_View_SaveWindow();
        for (int press = 1; press <= 3; ++press) {
            w.ToolBarActions().at(2)->trigger();
            QCOMPARE(w.dockWidgetArea(moved), Qt::RightDockWidgetArea); // a repeated press keeps the saved layout
            QCOMPARE(visibleDocks(w), (QList<int>{0, 2, 3, 4}));
        }
        w.ToolBarActions().at(2)->trigger(); // fourth press: default layout
        QCOMPARE(w.dockWidgetArea(moved), Qt::LeftDockWidgetArea);
        QCOMPARE(visibleDocks(w), (QList<int>{0, 2, 3, 4}));
        w.ToolBarActions().at(2)->trigger(); // the count starts again: the saved layout
        QCOMPARE(w.dockWidgetArea(moved), Qt::RightDockWidgetArea);
    }

    // Dropped a.velcfg, b.veldb, c.velcfg: a is imported (here: refused, no database), b opened,
    // c not touched.
    void droppedFiles()
    {
        OndaroScriptedPrompt prompt;
        prompt.answer(int(QMessageBox::Abort));
        CMainWindow w(nullptr, Qt::WindowFlags(), &prompt);
        const QString db = freshDatabase(QStringLiteral("dropped.veldb"));
        QVERIFY(writeFile(path("c.velcfg"), sampleFile()).isEmpty());
        drop(w, {path("a.velcfg"), db, path("c.velcfg")});
        QCOMPARE(callKinds(prompt), QStringList{"question:Error"});
        QCOMPARE(prompt.calls.first().text, QStringLiteral("No SQL-DB open!\nDo you want to create a local one?"));
        QCOMPARE(w.DatabaseFile(), db);
        QVERIFY(w.Document()->IsSqlOpen());
        QCOMPARE(sqlite(db, "SELECT count(*) FROM DeviceSdr_Table"), QStringLiteral("0"));
        QVERIFY(!QFileInfo::exists(path("a.veldb")));
    }

    // Ctrl+I with no database: the operator agrees to a local database beside the file, which
    // is created and filled; the report is shown.
    void importCreatesLocalDatabase()
    {
        QDir().mkpath(path("my.dir"));
        const QString file = path("my.dir/site");
        QFile::remove(file);
        QVERIFY(QFile::copy(path("site.velcfg"), file + ".velcfg"));
        QFile::remove(file + ".veldb");

        OndaroScriptedPrompt prompt;
        prompt.answer(QStringList{file + ".velcfg"}).answer(int(QMessageBox::Yes));
        CMainWindow w(nullptr, Qt::WindowFlags(), &prompt);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_I, Qt::ControlModifier);
        QCOMPARE(callKinds(prompt), (QStringList{"files:Choose Configuration file", "question:Error", "information:Info"}));
        QVERIFY(prompt.calls.last().text.contains(QStringLiteral("Location\t: Berg")));
        QCOMPARE(w.DatabaseFile(), file + ".veldb");
        QVERIFY(w.isWindowModified());
        QCOMPARE(sqlite(file + ".veldb", "SELECT count(*) FROM DeviceSdr_Table"), QStringLiteral("2"));
        QCOMPARE(w.RecentFiles()->paths().value(0), file + ".veldb");
    }

    // Auto-load opens its database at the first show only: a database opened by hand stays
    // open when the window comes back from the tray.
    void startupLoadingAtFirstShowOnly()
    {
        const QString first = freshDatabase(QStringLiteral("auto.veldb"));
        const QString second = freshDatabase(QStringLiteral("byhand.veldb"));
        QSettings s(QStringLiteral("Brannoc"), QGuiApplication::applicationDisplayName());
        s.setValue("AutoLoadFile", true);
        s.setValue("AutoLoadFileName", first);
        s.sync();

        OndaroScriptedPrompt prompt;
        CMainWindow w(nullptr, Qt::WindowFlags(), &prompt);
        QVERIFY(w.AutoLoadAction()->isChecked());
        QCOMPARE(w.AutoLoadAction()->text(), QStringLiteral("Auto load 'auto.veldb' at start"));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.DatabaseFile(), first);
        w.Raw_Menu_File_Connect(second);
        w.hide();
        w.showNormal();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.DatabaseFile(), second);
        QVERIFY(prompt.calls.isEmpty());
    }

    // A language change rebuilds docks, menus and tool bar once: one set of each stays, the
    // database stays open.
    void languageRebuild()
    {
        OndaroScriptedPrompt prompt;
        CMainWindow w(nullptr, Qt::WindowFlags(), &prompt);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QString db = freshDatabase(QStringLiteral("language.veldb"));
        w.Raw_Menu_File_Connect(db);
        for (int round = 0; round < 2; ++round)
            w.Raw_SlotNewTranslation();
        QCoreApplication::processEvents();
        QCOMPARE(w.findChildren<QToolBar *>(QStringLiteral("ToolBar_Main_Config")).size(), 1);
        QCOMPARE(w.findChildren<QDockWidget *>().size(), int(CMainWindow::DockCount));
        QCOMPARE(w.Menus().size(), w.menuBar()->actions().size() + 1); // + "Load Recent"
        QCOMPARE(visibleDocks(w), (QList<int>{0, 2, 3, 4}));
        QVERIFY(w.Document()->IsSqlOpen());
        QCOMPARE(w.DatabaseFile(), db);
    }

    // The auto-load switch stores the first recent database, also when switching off.
    void autoLoadSwitch()
    {
        OndaroScriptedPrompt prompt;
        CMainWindow w(nullptr, Qt::WindowFlags(), &prompt);
        const QString db = freshDatabase(QStringLiteral("recent.veldb"));
        w.Raw_Menu_File_Connect(db);
        QCOMPARE(w.AutoLoadAction()->text(), QStringLiteral("Auto load DB at start"));
        w.AutoLoadAction()->trigger();
        QVERIFY(w.AutoLoadAction()->isChecked());
        QCOMPARE(w.AutoLoadAction()->text(), QStringLiteral("Auto load 'recent.veldb' at start"));
        QCOMPARE(settingsOf(w)->value("AutoLoadFileName").toString(), db);
        w.Raw_Menu_File_Close();
        w.AutoLoadAction()->trigger();
        QVERIFY(!w.AutoLoadAction()->isChecked());
        QCOMPARE(settingsOf(w)->value("AutoLoadFile").toBool(), false);
        QCOMPARE(settingsOf(w)->value("AutoLoadFileName").toString(), db);
        QVERIFY(prompt.calls.isEmpty());
    }

    // A missing recent database is reported and leaves the recent list.
    void staleRecentEntries_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("removed");
        QTest::newRow("missing database") << "gone.veldb" << "Can not open SQL-DB: SQLite file does not exits!" << true;
        QTest::newRow("other kind") << "notes.txt" << "Do not know how to load file (%1)!" << false;
    }

    void staleRecentEntries()
    {
        QFETCH(QString, entry);
        QFETCH(QString, message);
        QFETCH(bool, removed);
        const QString name = path(entry);
        QSettings(QStringLiteral("Brannoc"), QGuiApplication::applicationDisplayName()).setValue("RecentFiles", QStringList{name});
        OndaroScriptedPrompt prompt;
        CMainWindow w(nullptr, Qt::WindowFlags(), &prompt);
        w.Raw_Menu_File_Connect(freshDatabase(QStringLiteral("open.veldb")));
        QVERIFY(w.RecentFiles()->paths().contains(name));
        w.Raw_Menu_File_RecentTriggered(name);
        QCOMPARE(callKinds(prompt), QStringList{"critical:Error"});
        QCOMPARE(prompt.calls.first().text, message.contains(QLatin1String("%1")) ? message.arg(name) : message);
        QCOMPARE(w.RecentFiles()->paths().contains(name), !removed);
        QCOMPARE(settingsOf(w)->value("RecentFiles").toStringList().contains(name), !removed);
        QVERIFY(!w.Document()->IsSqlOpen());
    }

    // A real second OndaroConfig started with a file while this window runs as the first
    // instance: the hand-over file appears, this window imports and deletes it.
    // Releases of "OndaroConfig_Trigger_ReloadSql" within a second reload the lists once, and
    // the reload shows what another program stored meanwhile.
    void reloadTriggerIsCoalesced()
    {
        const QString db = freshDatabase(QStringLiteral("reload.veldb"));
        OndaroScriptedPrompt prompt;
        CMainWindow w(nullptr, Qt::WindowFlags(), &prompt);
        w.SetDatabase(db, true);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.DatabaseFile(), db);
        QVERIFY(w.Document()->List_DeviceSdr()->isEmpty());
        // Another program's unattended import releases the trigger: the lists show its rows.
        QProcess other;
        other.setProcessChannelMode(QProcess::MergedChannels);
        other.start(TestEnv::binDir() + QStringLiteral("/OndaroConfig"),
                    {"--sqlite", db, "--import", path("site.velcfg"), "--nogui", "--exit"});
        QVERIFY(other.waitForFinished(60000));
        QVERIFY2(other.exitCode() == 0, other.readAll().constData());
        QTRY_COMPARE_WITH_TIMEOUT(w.Document()->List_DeviceSdr()->size(), 2, 60000);
        // A burst of five releases: one reload.
        QSignalSpy reloads(w.Document(), &QOndaroConfigDoc::AssignedPage_Redraw);
        for (int i = 0; i < 5; ++i)
            QVERIFY(QSystemSignalling::SetEventQ(QLatin1String(ConfigTrigger_ReloadSql)));
        QTRY_VERIFY_WITH_TIMEOUT(reloads.count() >= 1, 60000);
        QTest::qWait(2500); // no second reload follows from the same burst
        QCOMPARE(reloads.count(), 1);
        QVERIFY(prompt.calls.isEmpty());
    }

    // A hand-over file lives in the runtime folder, which is wiped at logout: a database made
    // for it goes to the program's default place, not beside it.
    void handOverFileWithoutDatabase()
    {
        const QString handOver = ConfigStartup::HandOverFile(0);
        QFile::remove(handOver);
        QVERIFY(QFile::copy(path("site.velcfg"), handOver));
        OndaroScriptedPrompt prompt;
        prompt.answer(int(QMessageBox::Yes));
        CMainWindow w(nullptr, Qt::WindowFlags(), &prompt);
        const QString preset = w.DefaultDatabasePath();
        QFile::remove(preset);
        w.Raw_Menu_File_Import(handOver);
        QFile::remove(handOver);
        QCOMPARE(w.DatabaseFile(), preset);
        QVERIFY(!QFileInfo::exists(QFileInfo(handOver).absolutePath() + "/ondaroconfig_0.veldb"));
        QCOMPARE(sqlite(preset, "SELECT count(*) FROM DeviceSdr_Table"), QStringLiteral("2"));
        w.Document()->CloseSqlDb();
        QFile::remove(preset);
    }

    void handOverFromASecondProcess()
    {
        QProcess holder; // holds the single-instance lock for this window
        holder.start(QString::fromLocal8Bit(qgetenv("ONDARO_BUILD_DIR")) + QStringLiteral("/tests/config_instance"),
                     QStringList());
        QVERIFY(holder.waitForStarted(30000));
        QVERIFY(holder.waitForReadyRead(30000));

        const QString db = freshDatabase(QStringLiteral("running.veldb"));
        OndaroScriptedPrompt prompt;
        prompt.answer(QVariant());
        CMainWindow w(nullptr, Qt::WindowFlags(), &prompt);
        w.SetDatabase(db, true);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.DatabaseFile(), db);
        w.showMinimized();

        QProcess second;
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(TestEnv::binDir() + QStringLiteral("/OndaroConfig"), {path("site.velcfg")});
        QVERIFY(second.waitForFinished(60000));
        QVERIFY2(second.exitCode() == 0, second.readAll().constData());
        QVERIFY(QFileInfo::exists(ConfigStartup::HandOverFile(0)));

        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(ConfigStartup::HandOverFile(0)), 30000);
        QCOMPARE(callKinds(prompt), QStringList{"information:Info"});
        QCOMPARE(sqlite(db, "SELECT count(*) FROM DeviceSdr_Table"), QStringLiteral("2"));
        QCOMPARE(w.DatabaseFile(), db);
        QVERIFY(!w.isMinimized());

        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(30000));
    }
};

QTEST_MAIN(TstConfigMainWindow)
#include "tst_configmainwindow.moc"
