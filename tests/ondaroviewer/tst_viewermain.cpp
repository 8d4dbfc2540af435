// The viewer's main window offscreen on real result databases and monitor files: docks and
// menus, the command-line file at the first show, creating, opening and closing databases,
// imports with their questions, dropped files, recent files and window layout across a
// restart, the start folder of the file dialogs, the real-time import with its timer, and the
// small menu slots (cache, SAMBA option, power range, font size, styles, language change).
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSettings>
#include <QSignalSpy>
#include <QScreen>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include "appsupport/prompt.h"
#include "appsupport/recentfilelist.h"
#include "docsupport.h"
#include "mainwindow/cmainwindow.h"
#include "ondaroviewerdoc.h"
#include "qmodellocation.h"
#include "qmodellocationtime.h"
#include "qwidget/cwidgetlocation.h"
#include "screenshot.h"
#include "sqlcreate.h"
#include "sqldriver.h"
#include "testenv.h"

namespace {
// Base time in seconds for every monitor file here; offsets are added to it, so the default
// offsets {10, 20, 70} give three measurements 10, 20 and 70 s after it, which is why the tests
// expect a count of 3 after one import.
const int64_t t0 = utcSecs(2024, 5, 1, 10);

// Joins the test root and a relative name with '/', so "main/x.mf" becomes the root followed by
// "/main/x.mf"; every file a test creates lives below that root.
QString path(const QString &name) { return TestEnv::root() + QLatin1Char('/') + name; }

// The document's settings object, through which the tests read the keys the window writes
// (GuiStyle, RecentFiles, Diagram/..., RealTimeImportSmb).
QSettings *settingsOf(CMainWindow &w) { return w.Document()->Settings_Get(); }

// Flattens the recorded prompt calls into "kind:title" strings, using the text when the title is
// empty, so a test can compare the whole sequence of dialogs, in order, with one QCOMPARE.
QStringList callKinds(const OndaroScriptedPrompt &prompt)
{
    QStringList kinds;
    for (const auto &call : prompt.calls)
        kinds << call.kind + QLatin1Char(':') + (call.title.isEmpty() ? call.text : call.title);
    return kinds;
}

// A monitor file of location 4 with measurements at the given offsets from t0.
QString monitorFile(const QString &name, const QList<int64_t> &offsets = {10, 20, 70}, uint64_t fileId = 1)
{
    // Any earlier file of that name is removed first so each run starts from a fresh file; the
    // folder is created because tests use subfolders of the root.
    const QString file = path(name);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile::remove(file);
    QList<int64_t> times;
    for (int64_t o : offsets)
        times << t0 + o;
    // Returns an empty string when writing failed, so callers check the result with isEmpty()
    // instead of using a half-written path.
    return DocSupport::writeMonitorFile(file, 4, "Hafen", fileId, t0, times).isEmpty() ? file : QString();
}

// An empty result database written by a document of its own.
QString database(const QString &name)
{
    const QString db = path(name);
    QDir().mkpath(QFileInfo(db).absolutePath());
    QFile::remove(db);
    // A separate document writes the database, so the window under test has not opened it; that
    // document is destroyed on return, and an empty string again signals failure.
    COndaroViewerDoc doc;
    return doc.Sql_CreateLocal(db).isEmpty() ? db : QString();
}

// Both parts are needed: with no driver at all the second test would dereference null, and a
// driver can exist while closed.
bool isOpen(CMainWindow &w) { return w.Document()->Driver_Get() && w.Document()->Driver_Get()->isOpen(); }

// Counts every row below parent in column 0, depth first; for example, one root row with two child
// rows, each without children, counts 3.
int itemCount(const QAbstractItemModel *model, const QModelIndex &parent = QModelIndex())
{
    int n = 0;
    for (int r = 0; r < model->rowCount(parent); ++r) {
        ++n;
        n += itemCount(model, model->index(r, 0, parent));
    }
    return n;
}

// Sends a drag-enter and, when dropIt is set, a drop with the same file URLs at a fixed point;
// sendEvent is synchronous, so the accepted state and any import are settled when it returns.
void drag(CMainWindow &w, const QStringList &files, bool accepted, bool dropIt)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &f : files)
        urls << QUrl::fromLocalFile(f);
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    // The enter event's accepted flag is what the window decides about the file list; the tests
    // use it to show that a text file alone is refused while a list with one monitor file is
    // taken.
    QCOMPARE(enter.isAccepted(), accepted);
    if (!dropIt)
        return;
    QDropEvent dropEvent(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &dropEvent);
}

// Plain commands only: separators and entries that open submenus are skipped, so the counts below
// do not include the recent-files submenu.
QStringList actionTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *a : menu->actions())
        if (!a->isSeparator() && !a->menu())
            texts << a->text();
    return texts;
}
}

class TstViewerMain : public QObject
{
    Q_OBJECT

private slots:
    // Organization and application names feed QSettings and QStandardPaths, so they must be set
    // before any window is built.
    void initTestCase()
    {
        QApplication::setOrganizationName(QStringLiteral("Brannoc GmbH"));
        QApplication::setApplicationName(QStringLiteral("OndaroViewer"));
    }

    // Runs before every test function and every data row, so recent files, layout, style and
    // options never leak from one case into the next; persistence is tested only within one
    // function.
    void init() { QSettings(QStringLiteral("Brannoc"), QGuiApplication::applicationDisplayName()).clear(); }

    // The window as it is built: four docks in their areas with their tool bars, five menus with
    // every entry enabled, the dark look at the first start; then a monitor file imported into a
    // new database beside it, as a user sees it.
    void windowDocksAndMenus()
    {
        // The prompt records each dialog request and returns queued answers instead of showing a
        // box, which lets every test run offscreen.
        OndaroScriptedPrompt prompt;
        CMainWindow w(nullptr, Qt::WindowFlags(), &prompt);
        // The testers check the models' contract for as long as they live; they are declared after
        // the window, so they are destroyed before it.
        QAbstractItemModelTester locationTester(w.Document()->ModelLocation_Get(),
                                                QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester timeTester(w.Document()->ModelLocationTime_Get(),
                                            QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Indexed by dock number, so the rows must follow the window's dock index order.
        const struct {
            const char *title;
            const char *object;
            Qt::DockWidgetArea area;
            const char *bar;
            const char *barObject;
        } docks[] = {
            {"Metering Point", "Widget_MeteringPoint", Qt::LeftDockWidgetArea, "Fast access to times", "ToolBar_Tools_Result"},
            {"Sweep Line", "Widget_SweepLine", Qt::LeftDockWidgetArea, "Fast access to times", "ToolBar_Tools_Result"},
            {"Measure Information", "Widget_Measure", Qt::RightDockWidgetArea, "Analyse tools", "ToolBar_Measurement_Tools"},
            {"Measure result display", "Widget_MeasureResult", Qt::RightDockWidgetArea, "Result detail tools",
             "ToolBar_Tools_Result"},
        };
        for (int i = 0; i < CMainWindow::DockCount; ++i) {
            QDockWidget *dock = w.Dock(i);
            QVERIFY(dock);
            QCOMPARE(dock->windowTitle(), QString(docks[i].title));
            QCOMPARE(dock->objectName(), QString(docks[i].object));
            QCOMPARE(w.dockWidgetArea(dock), docks[i].area);
            // Each dock's widget is itself a main window carrying exactly one tool bar, which must
            // not float.
            auto *inner = qobject_cast<QMainWindow *>(dock->widget());
            QVERIFY(inner);
            const QList<QToolBar *> bars = inner->findChildren<QToolBar *>();
            QCOMPARE(bars.size(), 1);
            QCOMPARE(bars[0]->windowTitle(), QString(docks[i].bar));
            QCOMPARE(bars[0]->objectName(), QString(docks[i].barObject));
            QVERIFY(!bars[0]->isFloatable());
        }
        // The location list's bar holds the search line only.
        QCOMPARE(w.LocationWidget()->clListActions.size(), 1);
        QCOMPARE(w.LocationWidget()->pclToolBar->actions().size(), 1);

        QStringList titles;
        for (QMenu *menu : w.Menus())
            titles << menu->title();
        QCOMPARE(titles, (QStringList{"File", "Settings", "Windows", "Sql", "View"}));
        // Whether Fusion exists depends on the platform's style plugins; the expected action and
        // View-menu counts are three higher when it does.
        const bool fusion = QStyleFactory::keys().contains(QStringLiteral("Fusion"));
        QCOMPARE(w.Actions().size(), fusion ? 25 : 22);
        QCOMPARE(actionTexts(w.Menus()[4]).size(), fusion ? 8 : 5);
        // The third menu lists one entry per dock, in dock index order.
        QCOMPARE(actionTexts(w.Menus()[2]), (QStringList{"Metering Point", "Sweep Line", "Measure Information",
                                                          "Measure result display"}));
        for (QAction *a : w.Actions())
            QVERIFY2(a->isEnabled(), qPrintable(a->text()));
        QCOMPARE(w.MenuAction("Connect SQL-DB...")->shortcut(), QKeySequence(Qt::CTRL + Qt::Key_O));
        QCOMPARE(w.MenuAction("Real time import stop")->shortcut(), QKeySequence(Qt::CTRL + Qt::Key_S));
        // The lookup key keeps the %1 placeholder, while the displayed text has the application
        // name filled in.
        QCOMPARE(w.MenuAction("About %1...")->text(), QString("About OndaroViewer..."));
        QVERIFY(w.SambaAction()->isCheckable());
        if (fusion) {
            // With the cleared store, the first start writes GuiStyle 2; the window colour
            // 53,53,53 is the marker of that palette.
            QCOMPARE(settingsOf(w)->value("GuiStyle").toInt(), 2);
            QVERIFY(w.MenuAction("View in dark Fusion style")->isChecked());
            QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(53, 53, 53));
        }

        // Importing without a database: Yes creates one beside the file and imports into it.
        const QString file = monitorFile("main/Loc_2024-05-01_10.00.mf");
        QVERIFY(!file.isEmpty());
        // Queues the answer for the next prompt call, here the question about creating a database.
        prompt.answer(int(QMessageBox::Yes));
        // Sized and shown before the import, so the screenshot at the end shows the window as a
        // user would see it.
        w.resize(1280, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.Raw_Menu_File_Import(file);
        QCOMPARE(callKinds(prompt), (QStringList{"question:Error", "information:Info"}));
        QCOMPARE(prompt.calls[0].text, QString("No SQL-DB open!\nDo you want create local one?"));
        // The created database is the monitor file's path with ".mfdb" in place of ".mf", in the
        // same folder.
        const QString db = path("main/Loc_2024-05-01_10.00.mfdb");
        QCOMPARE(w.CurrentFilePath(), db);
        QCOMPARE(w.windowFilePath(), db);
        QVERIFY(w.isWindowModified());
        QCOMPARE(DocSupport::sql(db, "SELECT count(*) FROM Measurement_4_Table"), QString("3"));
        QCOMPARE(w.RecentFiles()->paths(), QStringList{db});

        // The location and its time tree, opened as a user would.
        w.Document()->Location_NewSelected(4);
        QCoreApplication::processEvents();
        QVERIFY(itemCount(w.Document()->ModelLocation_Get()) >= 1);
        QVERIFY(itemCount(w.Document()->ModelLocationTime_Get()) >= 1);
        QCoreApplication::processEvents();
        QVERIFY(!TestEnv::saveScreenshot(&w, "viewer_mainwindow").isEmpty());
    }

    // The file named on the command line is opened at the first show only, by its kind.
    void firstShow_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("open");
        // The rows show how the name is judged: a lower-case ".mfdb" inside the name opens, the
        // upper-case form is refused, a bare ".mf" is refused, a bare "ONLINE:" asks for a file,
        // and lower-case "online:" goes down the import path.
        QTest::newRow("database") << "first/a.mfdb" << QVariant() << QStringList() << true;
        QTest::newRow("database suffix inside the name") << "first/a.mfdb.old" << QVariant() << QStringList() << true;
        QTest::newRow("database suffix in upper case") << "first/A.MFDB" << QVariant()
                                                       << QStringList{"critical:Error"} << false;
        QTest::newRow("monitor suffix alone") << ".mf" << QVariant() << QStringList{"critical:Error"} << false;
        QTest::newRow("monitor file, no database wanted")
            << "first/m.mf" << QVariant(int(QMessageBox::Abort)) << QStringList{"question:Error"} << false;
        QTest::newRow("online alone asks for the file")
            << "ONLINE:" << QVariant() << QStringList{"file:Choose monitor filename(s)"} << false;
        QTest::newRow("online in lower case is an import")
            << "online:first/m.mf" << QVariant(int(QMessageBox::Abort)) << QStringList{"question:Error"} << false;
    }

    void firstShow()
    {
        QFETCH(QString, file);
        QFETCH(QVariant, answer);
        QFETCH(QStringList, calls);
        QFETCH(bool, open);
        // Copies of one fresh database give the three database rows their files, and the monitor
        // file serves the import rows; the copies are removed first so QFile::copy does not fail
        // on leftovers.
        const QString db = database("first/a.mfdb");
        QFile::remove(path("first/a.mfdb.old"));
        QFile::remove(path("first/A.MFDB"));
        QVERIFY(QFile::copy(db, path("first/a.mfdb.old")));
        QVERIFY(QFile::copy(db, path("first/A.MFDB")));
        QVERIFY(!monitorFile("first/m.mf").isEmpty());

        // Paths of the table are below the test's folder (the prefixes stay in front).
        QString full = file;
        // Only the rows with "first/" or "online:" are rebased below the root; ".mf" and "ONLINE:"
        // are passed as they are.
        if (file.startsWith("first/"))
            full = path(file);
        else if (file.startsWith("online:"))
            full = "online:" + path(file.mid(7));

        OndaroScriptedPrompt prompt;
        prompt.answer(answer);
        CMainWindow w(nullptr, Qt::WindowFlags(), &prompt);
        // Storing the file does nothing yet: the open stays pending, and no dialog appears until
        // the window is shown.
        w.SetStartupFile(full, true);
        QVERIFY(w.PendingOpen());
        QVERIFY(prompt.calls.isEmpty());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(callKinds(prompt), calls);
        QCOMPARE(isOpen(w), open);
        // Nothing open: no current file either.
        QCOMPARE(w.CurrentFilePath(), open ? full : QString());
        // For the refused rows, the message names the full path it was given.
        if (calls == QStringList{"critical:Error"})
            QCOMPARE(prompt.calls[0].text, QString("Do not know how to load file (%1)!").arg(full));
        QVERIFY(!w.PendingOpen());

        // A later show opens nothing.
        w.hide();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(callKinds(prompt), calls);
    }

    // Creating over an existing file: Abort keeps it and the open database, Yes replaces it, and a
    // path that cannot be deleted stops with its name.
    void createOverExisting()
    {
        const QString db = database("create/a.mfdb");
        const QString other = database("create/b.mfdb");
        const QString file = monitorFile("create/m.mf");
        OndaroScriptedPrompt prompt;
        CMainWindow w(nullptr, Qt::WindowFlags(), &prompt);
        // A database with three imported measurements and the modified marker set is the state the
        // create cases must protect or replace.
        w.Raw_Menu_File_Connect(db);
        w.Raw_Menu_File_Import(file);
        QCOMPARE(DocSupport::sql(db, "SELECT count(*) FROM Measurement_4_Table"), QString("3"));
        QVERIFY(w.isWindowModified());
        prompt.calls.clear();

        // Answers are used in order: the save dialog returns the other existing database, and the
        // overwrite question gets Abort, so neither file nor open database changes.
        prompt.answer(other).answer(int(QMessageBox::Abort));
        w.Raw_Menu_File_CreateLocal();
        QCOMPARE(callKinds(prompt), (QStringList{"save:Choose SQLite database filename", "question:Error"}));
        QCOMPARE(prompt.calls[1].text, QString("SQLite DB exists already!\nDo you want delete it?"));
        QCOMPARE(w.CurrentFilePath(), db);
        QVERIFY(isOpen(w));

        prompt.calls.clear();
        prompt.answer(int(QMessageBox::Yes));
        // A path given directly skips the save dialog, so only the overwrite question is asked;
        // Yes replaces the file with an empty database, whose measurement table no longer exists.
        w.Raw_Menu_File_CreateLocal(db);
        QCOMPARE(callKinds(prompt), QStringList{"question:Error"});
        QCOMPARE(w.CurrentFilePath(), db);
        QVERIFY(w.isWindowModified());
        QCOMPARE(DocSupport::sql(db, "SELECT count(*) FROM sqlite_master WHERE name = 'Measurement_4_Table'"),
                 QString("0"));

        // A folder of that name cannot be deleted as a file.
        const QString folder = path("create/folder.mfdb");
        QDir().mkpath(folder);
        prompt.calls.clear();
        prompt.answer(int(QMessageBox::Yes));
        w.Raw_Menu_File_CreateLocal(folder);
        QCOMPARE(callKinds(prompt), (QStringList{"question:Error", "critical:Error"}));
        QCOMPARE(prompt.calls[1].text, QString("Can not delete SQLite file!\n<%1>").arg(folder));
        QCOMPARE(w.CurrentFilePath(), db);

        // Close: nothing open, not modified.
        w.Raw_Menu_File_Close();
        QVERIFY(!isOpen(w));
        QCOMPARE(w.windowFilePath(), QString());
        QVERIFY(!w.isWindowModified());
    }

    // Recent databases survive a restart, open from the menu, and a deleted one leaves the list.
    void recentFilesAcrossRestart()
    {
        const QString one = database("recent/one.mfdb");
        const QString two = database("recent/two.mfdb");
        {
            // The first window lives only in this block; destroying it is the restart, and the
            // second window must read the list back from settings.
            OndaroScriptedPrompt prompt;
            CMainWindow w(nullptr, Qt::WindowFlags(), &prompt);
            w.Raw_Menu_File_Connect(one);
            // Connecting to an existing database does not mark the window modified, unlike an
            // import or a create.
            QVERIFY(!w.isWindowModified());
            w.Raw_Menu_File_Connect(two);
            QVERIFY(prompt.calls.isEmpty());
        }
        OndaroScriptedPrompt prompt;
        CMainWindow w(nullptr, Qt::WindowFlags(), &prompt);
        // The most recently opened file comes first.
        QCOMPARE(w.RecentFiles()->paths(), (QStringList{two, one}));
        QMenu *recent = w.RecentFiles()->submenu();
        QVERIFY(recent);
        QCOMPARE(recent->title(), QString("Load Recent"));
        QVERIFY(w.Menus()[0]->actions().contains(recent->menuAction()));
        QList<QAction *> entries;
        // Only visible entries are counted, since the submenu may hold more actions than the list
        // has paths.
        for (QAction *a : recent->actions())
            if (a->isVisible())
                entries << a;
        QCOMPARE(entries.size(), 2);
        // An entry shows the file name alone and carries the full path in its data.
        QCOMPARE(entries[0]->text(), QString("two.mfdb"));
        QCOMPARE(entries[1]->data().toString(), one);
        // The dialogs start in the folder of the most recent file.
        QCOMPARE(w.GetDefaultDirectory(), path("recent"));

        // Triggering an entry opens that database and moves it to the front of both the list and
        // the stored setting.
        entries[1]->trigger();
        QCOMPARE(w.CurrentFilePath(), one);
        QVERIFY(isOpen(w));
        QCOMPARE(w.RecentFiles()->paths(), (QStringList{one, two}));
        QCOMPARE(settingsOf(w)->value("RecentFiles").toStringList(), (QStringList{one, two}));

        // A recent entry whose file is gone gives a critical box, closes the database and drops
        // that path from the list and from the settings.
        QVERIFY(QFile::remove(two));
        w.Raw_Menu_File_RecentTriggered(two);
        QCOMPARE(callKinds(prompt), QStringList{"critical:Error"});
        QCOMPARE(prompt.calls[0].text, QString("Can not open SQL-DB: SQLite file does not exits!"));
        QVERIFY(!isOpen(w));
        QCOMPARE(w.RecentFiles()->paths(), QStringList{one});
        QCOMPARE(settingsOf(w)->value("RecentFiles").toStringList(), QStringList{one});

        // An entry of another kind closes the database.
        w.Raw_Menu_File_Connect(one);
        // An entry that is not a database is refused with the load message, and the database
        // opened just before is closed as well.
        w.Raw_Menu_File_RecentTriggered(path("recent/notes.txt"));
        QCOMPARE(prompt.calls.last().text, QString("Do not know how to load file (%1)!").arg(path("recent/notes.txt")));
        QVERIFY(!isOpen(w));
        QCOMPARE(w.CurrentFilePath(), QString());
        QCOMPARE(w.windowFilePath(), QString());
    }

    // Without a saved layout the window opens over most of the screen with room for its docks.
    void firstWindowSize()
    {
        OndaroScriptedPrompt prompt;
        CMainWindow w(nullptr, Qt::WindowFlags(), &prompt);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The available geometry leaves out the system's panels; the window must cover at least
        // three quarters of it each way, be centred within it, and give every dock at least 60
        // pixels each way.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(w.width() >= screen.width() * 3 / 4 && w.height() >= screen.height() * 3 / 4,
                 qPrintable(QString("%1x%2 on %3x%4").arg(w.width()).arg(w.height()).arg(screen.width()).arg(screen.height())));
        QVERIFY(screen.contains(w.geometry().center()));
        for (QDockWidget *dock : w.findChildren<QDockWidget *>())
            QVERIFY2(dock->height() >= 60 && dock->width() >= 60, qPrintable(dock->objectName()));
        QVERIFY(!TestEnv::saveScreenshot(&w, "viewer_first_window").isEmpty());
    }

    // A file that is not a result database is refused: nothing opens, the recent list keeps
    // what it had, the text says why.
    void refusesOtherFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("text file") << "text";
        QTest::newRow("empty file") << "empty";
        QTest::newRow("configuration database") << "config";
    }
    void refusesOtherFiles()
    {
        QFETCH(QString, kind);
        const QString good = database("refuse/good.mfdb");
        const QString bad = path("refuse/" + kind + ".mfdb");
        QFile::remove(bad);
        // A real SQLite file that holds only the configuration tables, written through a
        // connection named "config" so it cannot clash with the default one.
        if (kind == "config") {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "config");
            db.setDatabaseName(bad);
            QVERIFY(db.open());
            {
                CSQLdriver_Sqlite driver(db);
                CSQLcreate create(&driver);
                QCOMPARE(create.CreateConfigTables(), QString());
            }
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase("config");
        } else {
            // Opening for writing creates the file; the empty row leaves it at zero bytes, and the
            // text row writes two lines.
            QFile f(bad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (kind == "text")
                f.write("Notes of the site visit\nnothing to see here\n");
        }
        // Snapshot of the bytes before the attempt, or "?" when unreadable so the final check
        // cannot pass by accident; the final compare shows the failed connect did not change the
        // file.
        const QByteArray before = [&] {
            QFile f(bad);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?");
        }();
        OndaroScriptedPrompt prompt;
        CMainWindow w(nullptr, Qt::WindowFlags(), &prompt);
        // A good database is opened first, so the test also shows that the failed connect closes
        // it and that the recent list keeps only the good path.
        w.Raw_Menu_File_Connect(good);
        QVERIFY(isOpen(w));
        w.Raw_Menu_File_Connect(bad);
        QCOMPARE(callKinds(prompt), QStringList{"critical:Error"});
        QVERIFY2(prompt.calls[0].text.startsWith("Can not open SQL-DB: "), qPrintable(prompt.calls[0].text));
        QVERIFY(!isOpen(w));
        QCOMPARE(w.CurrentFilePath(), QString());
        QCOMPARE(w.RecentFiles()->paths(), QStringList{good});
        QCOMPARE(settingsOf(w)->value("RecentFiles").toStringList(), QStringList{good});
        QFile f(bad);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    // The layout is stored when the window closes and restored by the next window; Quit stores
    // nothing.
    void layoutAcrossRestart()
    {
        {
            OndaroScriptedPrompt prompt;
            CMainWindow w(nullptr, Qt::WindowFlags(), &prompt);
            // A size that fits the screen's free area (a larger one is shrunk into it on restore).
            w.resize(760, 560);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            // Moving one dock and hiding another gives a layout that differs from the default;
            // close() is the path that stores it.
            w.addDockWidget(Qt::RightDockWidgetArea, w.Dock(CMainWindow::Dock_SweepLine));
            w.Dock(CMainWindow::Dock_MeasureResult)->hide();
            w.close();
        }
        {
            OndaroScriptedPrompt prompt;
            CMainWindow w(nullptr, Qt::WindowFlags(), &prompt);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QCOMPARE(w.size(), QSize(760, 560));
            QCOMPARE(w.dockWidgetArea(w.Dock(CMainWindow::Dock_SweepLine)), Qt::RightDockWidgetArea);
            QVERIFY(!w.Dock(CMainWindow::Dock_MeasureResult)->isVisible());
            QVERIFY(w.Dock(CMainWindow::Dock_Measure)->isVisible());
            QVERIFY(!TestEnv::saveScreenshot(&w, "viewer_mainwindow_restored").isEmpty());

            // Changed and quit: the stored layout stays.
            w.Dock(CMainWindow::Dock_MeasureResult)->show();
            w.resize(700, 500);
            // Quit after these changes must store nothing, so the third window still sees the size
            // and hidden dock from the first close.
            w.MenuAction("Quit")->trigger();
        }
        OndaroScriptedPrompt prompt;
        CMainWindow w(nullptr, Qt::WindowFlags(), &prompt);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.size(), QSize(760, 560));
        QVERIFY(!w.Dock(CMainWindow::Dock_MeasureResult)->isVisible());

        // A language change rebuilds docks and menus once each and keeps the layout.
        const int docks = w.DockBuildCount(), menus = w.MenuBuildCount();
        w.Raw_SlotNewTranslation();
        QCOMPARE(w.DockBuildCount(), docks + 1);
        QCOMPARE(w.MenuBuildCount(), menus + 1);
        QCoreApplication::processEvents();
        QCOMPARE(w.dockWidgetArea(w.Dock(CMainWindow::Dock_SweepLine)), Qt::RightDockWidgetArea);
        QVERIFY(!w.Dock(CMainWindow::Dock_MeasureResult)->isVisible());
        QCOMPARE(w.Menus().size(), 5);
        // The recent-files submenu must be hooked into the rebuilt File menu again.
        QVERIFY(w.Menus()[0]->actions().contains(w.RecentFiles()->submenu()->menuAction()));
        QVERIFY(prompt.calls.isEmpty());
    }

    // Dropped paths: monitor files are imported, the first database opened ends the walk.
    void droppedFiles()
    {
        // The order is monitor file, database, monitor file; the third has a single measurement 30
        // s after the base time.
        const QString first = monitorFile("drop/first.mf");
        const QString db = database("drop/result.mfdb");
        const QString third = monitorFile("drop/third.mf", {30});
        OndaroScriptedPrompt prompt;
        CMainWindow w(nullptr, Qt::WindowFlags(), &prompt);
        // A list made only of a text file is refused, while a list with at least one monitor file
        // is accepted; neither is dropped here.
        drag(w, {path("drop/notes.txt")}, false, false);
        drag(w, {path("drop/notes.txt"), first}, true, false);
        prompt.answer(int(QMessageBox::Yes));
        // The walk imports the first file (Yes creates first.mfdb beside it), then opens the
        // database and stops, so the third file never reaches it and its File_Table stays empty.
        drag(w, {first, db, third}, true, true);
        QCOMPARE(callKinds(prompt), (QStringList{"question:Error", "information:Info"}));
        QCOMPARE(DocSupport::sql(path("drop/first.mfdb"), "SELECT count(*) FROM Measurement_4_Table"), QString("3"));
        QCOMPARE(w.CurrentFilePath(), db);
        QCOMPARE(DocSupport::sql(db, "SELECT count(*) FROM File_Table"), QString("0"));

        // Three files chosen at once: one dialog, one report.
        QStringList three;
        // Files with ids 10 to 12, each starting i hours after the base time with one measurement
        // 5 s later; for i = 2 the start is base + 7200 and the measurement base + 7205.
        for (int i = 0; i < 3; ++i) {
            three << path(QString("drop/hour%1.mf").arg(i));
            QCOMPARE(DocSupport::writeMonitorFile(three.last(), 4, "Hafen", 10 + i, t0 + 3600 * i, {t0 + 3600 * i + 5}),
                     QString());
        }
        prompt.calls.clear();
        // The list answers the multi-file dialog; all three files are imported into the open
        // database with one closing report, giving three file rows.
        prompt.answer(three);
        w.MenuAction("Import Measure File...")->trigger();
        QCOMPARE(callKinds(prompt), (QStringList{"files:Choose monitor filename(s)", "information:Info"}));
        QCOMPARE(DocSupport::sql(db, "SELECT count(*) FROM File_Table"), QString("3"));
        QVERIFY(w.isWindowModified());
    }

    // Where the file dialogs start.
    void defaultDirectory()
    {
        // With a cleared store and no recorder folder, the dialogs start in the user's documents
        // folder.
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        OndaroScriptedPrompt prompt;
        CMainWindow w(nullptr, Qt::WindowFlags(), &prompt);
        QCOMPARE(w.GetDefaultDirectory(), documents);

        // Once the recordPath subfolder exists it is preferred.
        QDir().mkpath(documents + "/recordPath");
        QCOMPARE(w.GetDefaultDirectory(), documents + "/recordPath");

        // The recorder's location settings beside the viewer's configuration folder.
        const QString records = path("records");
        QDir().mkpath(records);
        // The recorder's ini path is made by replacing the viewer's name in its own configuration
        // path; the QVERIFY proves the replace hit.
        QString ini = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/ondarolocation.ini";
        ini.replace("OndaroViewer", "OndaroRecord");
        QVERIFY(ini.contains("/OndaroRecord/"));
        QDir().mkpath(QFileInfo(ini).absolutePath());
        {
            // Each QSettings lives in its own block, so the value is written to disk before the
            // window reads it; a missing folder is ignored, an existing one is used.
            QSettings location(ini, QSettings::IniFormat);
            location.setValue("Record/RecordPath", path("missing"));
        }
        QCOMPARE(w.GetDefaultDirectory(), documents + "/recordPath");
        {
            QSettings location(ini, QSettings::IniFormat);
            location.setValue("Record/RecordPath", records);
        }
        QCOMPARE(w.GetDefaultDirectory(), records);
        // An empty answer cancels the open dialog, but the call still records the folder it
        // started in.
        prompt.answer(QVariant());
        w.Raw_Menu_File_Connect();
        QCOMPARE(prompt.calls.last().preset.toString(), records);

        // After a database is opened, its folder takes precedence over the recorder's path.
        w.Raw_Menu_File_Connect(database("dialogs/a.mfdb"));
        QCOMPARE(w.GetDefaultDirectory(), path("dialogs"));
        // These files lie outside the test root and are removed by hand.
        QFile::remove(ini);
        QDir(documents + "/recordPath").removeRecursively();
    }

    // Following a growing file: the progress closes by itself after the catch-up, the timer
    // blinks the marker, new measurements grow the time tree, the menu's stop ends it.
    void realTimeImport()
    {
        const QString file = monitorFile("online/2024-05-01_10.00_rec.mf");
        OndaroScriptedPrompt prompt;
        CMainWindow w(nullptr, Qt::WindowFlags(), &prompt);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        // Without a database: the question, then a database beside the file.
        prompt.answer(int(QMessageBox::Yes));
        // Unlike the plain import, following a file reports only the question about the database,
        // with no closing information box.
        w.Raw_Menu_File_RealTimeImport(file);
        QCOMPARE(callKinds(prompt), QStringList{"question:Error"});
        const QString db = path("online/2024-05-01_10.00_rec.mfdb");
        QCOMPARE(w.CurrentFilePath(), db);
        QVERIFY(w.Document()->RealTime_IsActive());
        QVERIFY(w.RealTimeTimer()->isActive());
        QCOMPARE(w.RealTimeTimer()->interval(), 1000);
        QVERIFY(w.isWindowModified());
        QCOMPARE(w.RecentFiles()->paths(), QStringList{db});

        // Each tick flips the modified marker, so two ticks bring it back; this is the blinking
        // the test watches.
        w.Raw_Timer_RealTime();
        QVERIFY(!w.isWindowModified());
        w.Raw_Timer_RealTime();
        QVERIFY(w.isWindowModified());

        // The catch-up runs in the background; waiting up to 30 s for location 4 to become
        // selected shows it has finished.
        QTRY_COMPARE_WITH_TIMEOUT(w.Document()->SelectedLocation_Get(), 4u, 30000);
        const int before = itemCount(w.Document()->ModelLocationTime_Get());
        // A measurement of a new year adds its year to the tree.
        QCOMPARE(DocSupport::appendMeasurements(file, 4, {t0 + 400 * 86400}), QString());
        QTRY_VERIFY_WITH_TIMEOUT(itemCount(w.Document()->ModelLocationTime_Get()) > before, 60000);

        w.MenuAction("Real time import stop")->trigger();
        QVERIFY(!w.Document()->RealTime_IsActive());
        QVERIFY(!w.RealTimeTimer()->isActive());
        QVERIFY(w.isWindowModified());
        // Four rows: the three caught up at the start plus the one appended while following.
        QCOMPARE(DocSupport::sql(db, "SELECT count(*) FROM Measurement_4_Table"), QString("4"));
        // Stopping again only stops the timer.
        w.Raw_Menu_File_RealTimeStop();
        QCOMPARE(callKinds(prompt), QStringList{"question:Error"});

        // The stored file cannot be followed again: the window says so, nothing runs.
        prompt.calls.clear();
        // Following the same file again is refused with one prompt, and no measurement is added.
        w.Raw_Menu_File_RealTimeImport(file);
        QVERIFY(!w.Document()->RealTime_IsActive());
        QVERIFY(!w.RealTimeTimer()->isActive());
        QCOMPARE(prompt.calls.size(), 1);
        QVERIFY2(prompt.calls[0].text.contains("File already stored!"), qPrintable(prompt.calls[0].text));
        QCOMPARE(DocSupport::sql(db, "SELECT count(*) FROM Measurement_4_Table"), QString("4"));

        // A manual import while a file is followed is refused, and the window says so.
        const QString next = monitorFile("online/2024-05-01_11.00_rec.mf", {3610, 3620}, 2);
        w.Raw_Menu_File_RealTimeImport(next);
        QVERIFY(w.Document()->RealTime_IsActive());
        prompt.calls.clear();
        // While a file is followed, a manual import is refused with a critical box, and following
        // goes on.
        w.Raw_Menu_File_Import(monitorFile("online/other.mf"));
        QCOMPARE(callKinds(prompt), QStringList{"critical:Error"});
        QCOMPARE(prompt.calls[0].text, QString("Can not load, while realtime import of an other source!"));
        QVERIFY(w.Document()->RealTime_IsActive());
        w.Raw_Menu_File_RealTimeStop();

        // A file that cannot be followed: the document's reason, no timer, title unchanged.
        w.Raw_Menu_File_Connect(db);
        prompt.calls.clear();
        w.Raw_Menu_File_RealTimeImport(path("online/x.MF"));
        QCOMPARE(callKinds(prompt), QStringList{"information:Info"});
        QCOMPARE(prompt.calls[0].text, QString("Can not load: File suffix!"));
        QVERIFY(!w.RealTimeTimer()->isActive());
        QVERIFY(!w.isWindowModified());
        QCOMPARE(w.windowFilePath(), db);

        // An import that ends without the menu: the timer stops at its next tick, marker set.
        w.Raw_Menu_File_RealTimeImport(monitorFile("online/2024-05-01_12.00_rec.mf", {7210}, 3));
        QVERIFY(w.RealTimeTimer()->isActive());
        w.Document()->RealTime_Stop();
        w.setWindowModified(false);
        QTRY_VERIFY_WITH_TIMEOUT(!w.RealTimeTimer()->isActive(), 10000);
        QVERIFY(w.isWindowModified());
    }

    // The small slots: the cache, the SAMBA option, power range and font size.
    void menuSlots()
    {
        OndaroScriptedPrompt prompt;
        CMainWindow w(nullptr, Qt::WindowFlags(), &prompt);
        // Without a database the cache command asks a question whose preset answer is Abort; with
        // a database it runs without any dialog.
        w.MenuAction("Regenerate cache")->trigger();
        QCOMPARE(callKinds(prompt), QStringList{"question:Error"});
        QCOMPARE(prompt.calls[0].text, QString("No SQL-DB open!"));
        QCOMPARE(prompt.calls[0].preset.toInt(), int(QMessageBox::Abort));
        w.Raw_Menu_File_Connect(database("slots/a.mfdb"));
        prompt.calls.clear();
        w.Raw_Menu_Sql_RegenerateCache();
        QVERIFY(prompt.calls.isEmpty());

        QSettings *settings = settingsOf(w);
        // Absent in the cleared store; the menu action and the slot each toggle the stored value
        // and the check mark, so three toggles leave it true for the new window.
        QVERIFY(!settings->contains("RealTimeImportSmb"));
        w.MenuAction("Real time SAMBA option")->trigger();
        QCOMPARE(settings->value("RealTimeImportSmb").toBool(), true);
        QVERIFY(w.SambaAction()->isChecked());
        w.Raw_Menu_File_RealTimeSamba();
        QCOMPARE(settings->value("RealTimeImportSmb").toBool(), false);
        QVERIFY(!w.SambaAction()->isChecked());
        w.Raw_Menu_File_RealTimeSamba();
        {
            // A new window shows the stored option.
            OndaroScriptedPrompt other;
            CMainWindow next(nullptr, Qt::WindowFlags(), &other);
            QVERIFY(next.SambaAction()->isChecked());
        }
        w.Raw_Menu_File_RealTimeSamba();
        QCOMPARE(settings->value("RealTimeImportSmb").toBool(), false);

        // Power range: the answers are ordered; values outside -140..60 cannot be entered.
        QSignalSpy redraw(w.Document(), &COndaroViewerDoc::ViewMeasurement_Update);
        prompt.calls.clear();
        // The first answer goes to the minimum prompt and the second to the maximum; the slot
        // orders them, so 10 and -100 end as -100..10, with one redraw.
        prompt.answer(10).answer(-100);
        w.MenuAction("Diagram Power Level Range...")->trigger();
        QCOMPARE(callKinds(prompt), (QStringList{"int:Diagram power range", "int:Diagram power range"}));
        QCOMPARE(prompt.calls[0].text, QString("Enter minimum power level"));
        QCOMPARE(prompt.calls[0].preset.toInt(), -120);
        QCOMPARE(prompt.calls[1].preset.toInt(), -40);
        QCOMPARE(w.Document()->Diagram_Settings().Min_Value, -100);
        QCOMPARE(w.Document()->Diagram_Settings().Max_Value, 10);
        QCOMPARE(settings->value("Diagram/Min_Value").toInt(), -100);
        QCOMPARE(settings->value("Diagram/Max_Value").toInt(), 10);
        QCOMPARE(redraw.count(), 1);
        // Cancelling the second prompt leaves the stored range unchanged.
        prompt.answer(-200).cancel();
        w.Raw_Menu_Settings_Diagram_PowerRange();
        QCOMPARE(w.Document()->Diagram_Settings().Min_Value, -100);
        QCOMPARE(w.Document()->Diagram_Settings().Max_Value, 10);
        // Out-of-range answers end at the limits: -200 becomes -140 and 500 becomes 60.
        prompt.answer(-200).answer(500);
        w.Raw_Menu_Settings_Diagram_PowerRange();
        QCOMPARE(w.Document()->Diagram_Settings().Min_Value, -140);
        QCOMPARE(w.Document()->Diagram_Settings().Max_Value, 60);

        prompt.calls.clear();
        // The font prompt starts at 7.0; an accepted value is stored in settings, while a cancel
        // changes neither the size nor the redraw total.
        prompt.answer(12.5);
        w.MenuAction("Diagram Font Size...")->trigger();
        QCOMPARE(callKinds(prompt), QStringList{"double:Diagram font size"});
        QCOMPARE(prompt.calls[0].preset.toDouble(), 7.0);
        QCOMPARE(w.Document()->Diagram_Settings().FontSize, 12.5f);
        QCOMPARE(settings->value("Diagram/FontSize").toDouble(), 12.5);
        QCOMPARE(redraw.count(), 3);
        prompt.cancel();
        w.Raw_Menu_Settings_Diagram_FontSize();
        QCOMPARE(w.Document()->Diagram_Settings().FontSize, 12.5f);
        QCOMPARE(redraw.count(), 3);
        // 300 is above the limit and ends as 200.
        prompt.answer(300.0);
        w.Raw_Menu_Settings_Diagram_FontSize();
        QCOMPARE(w.Document()->Diagram_Settings().FontSize, 200.0f);

        // The About box names the program and its version; without a user guide the box says so.
        prompt.calls.clear();
        // The About box is titled with the application name; with no user guide present, a
        // critical box follows.
        w.MenuAction("About %1...")->trigger();
        w.MenuAction("Open User Guide")->trigger();
        QCOMPARE(callKinds(prompt), (QStringList{"about:OndaroViewer", "critical:File Error"}));
        QVERIFY2(prompt.calls[0].text.contains("Version 2020.12.1"), qPrintable(prompt.calls[0].text));
        QCOMPARE(prompt.calls[1].text, QString("Can not open user guide!"));
    }

    // Regenerate cache that could not do its work says so in a message box with the database's
    // text, and the location list keeps what it showed: here the file list cannot be read (its
    // last page is damaged).
    void regenerateNotOk()
    {
        // A database with one imported monitor file, written through a document of its own so the
        // window opens it fresh.
        const QString db = database("regeneratenotok/a.mfdb");
        QVERIFY(!db.isEmpty());
        {
            OndaroScriptedPrompt prompt;
            COndaroViewerDoc doc;
            doc.SetPrompt(&prompt);
            QCOMPARE(doc.Sql_Connect(db), QString());
            bool readThrough = false;
            doc.Import_Files({monitorFile("regeneratenotok/a.mf")}, readThrough);
            QVERIFY(readThrough);
        }
        // 2,000 files more: many pages of file rows.
        DocSupport::sql(db, "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 2001) INSERT "
                            "INTO File_Table SELECT i, i, 'f' || i || '.mf', 7, 4, 0, 1, 2 FROM n");
        // The helper damages a leaf page of File_Table after the window can no longer hold it
        // open.
        QCOMPARE(DocSupport::spoilLeafPage(db, "File_Table", true), QString());
        OndaroScriptedPrompt prompt;
        CMainWindow w(nullptr, Qt::WindowFlags(), &prompt);
        w.Raw_Menu_File_Connect(db);
        QVERIFY(isOpen(w));
        const int shown = itemCount(w.Document()->ModelLocation_Get());
        QVERIFY(shown > 0);
        prompt.calls.clear();
        // Regenerating reports the database error, which contains "malformed", as information and
        // says the ranges are kept; the location list keeps the number of rows it had.
        w.MenuAction("Regenerate cache")->trigger();
        QCOMPARE(callKinds(prompt), QStringList{"information:Info"});
        QVERIFY2(prompt.calls[0].text.contains("malformed") &&
                     prompt.calls[0].text.endsWith("No range was changed: the ranges stored before are kept.\n"),
                 qPrintable(prompt.calls[0].text));
        QCOMPARE(itemCount(w.Document()->ModelLocation_Get()), shown);
    }

    // The look stored at the start is applied; missing or unknown values give dark Fusion.
    void styleAtStart_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("applied");
        // Stored values 0 and 1 are applied as they are; a missing key or a value outside 0..2,
        // such as 7 or -1, gives 2.
        QTest::newRow("missing") << QVariant() << 2;
        QTest::newRow("default") << QVariant(0) << 0;
        QTest::newRow("Fusion") << QVariant(1) << 1;
        QTest::newRow("above range") << QVariant(7) << 2;
        QTest::newRow("below range") << QVariant(-1) << 2;
    }

    void styleAtStart()
    {
        // Without the Fusion style the expected settings cannot hold, so the whole function is
        // skipped.
        if (!QStyleFactory::keys().contains(QStringLiteral("Fusion")))
            QSKIP("the toolkit offers no Fusion style here");
        QFETCH(QVariant, stored);
        QFETCH(int, applied);
        // The missing row writes nothing, so the store cleared by init has no GuiStyle key.
        if (stored.isValid())
            QSettings(QStringLiteral("Brannoc"), QGuiApplication::applicationDisplayName()).setValue("GuiStyle", stored);
        OndaroScriptedPrompt prompt;
        CMainWindow w(nullptr, Qt::WindowFlags(), &prompt);
        QCOMPARE(settingsOf(w)->value("GuiStyle").toInt(), applied);
        const char *entries[] = {"View in default style", "View in Fusion style", "View in dark Fusion style"};
        // Exactly one of the three style entries is checked, the one at the applied index.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(w.MenuAction(entries[i])->isChecked(), i == applied);
        // The dark palette's window colour appears only when style 2 is applied.
        QCOMPARE(QApplication::palette().color(QPalette::Window) == QColor(53, 53, 53), applied == 2);
    }
};

// QTEST_MAIN builds the QApplication the widgets need and runs every private slot in order.
QTEST_MAIN(TstViewerMain)
#include "tst_viewermain.moc"
