// The configuration program on a screen of 1024x768 under a real X server (xvfb-run), used as
// a person would with the mouse (xdotool): every dialog, opened by its menu entry or tool, lies
// inside the screen with its OK and Cancel buttons, and a click on one of them closes it; the
// window's tool bars keep their tools within reach. The record configuration dialog once more on
// screens of 1280x800 and 1920x1080. A picture of the screen for each row.
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QItemSelectionModel>
#include <QScreen>
#include <QTest>

#include "appsupport/prompt.h"
#include "deskwalk.h"
#include "helper_configdoc.h"
#include "qondaroconfigdoc.h"
#include "qondaroconfigmainwindow.h"
#include "qwidget/qtreeviewconfiglists.h"
#include "qwidget/qwidgetconfiglists.h"
#include "testenv.h"

using namespace CfgTest;

namespace {
const QSize Screen(1024, 768);

// name, opened by (a menu path, or "tool:<dock>:<text>" with dock -1 for the main bar), the
// dialog's accept and reject buttons, the one clicked, and the view ("record", "event") shown first.
struct DialogSpec {
    const char *name;
    QStringList open;
    QStringList buttons;
    const char *press;
};

QList<DialogSpec> dialogs()
{
    const QStringList okCancel{"Ok", "Cancel"};
    // The file rows last: a cancelled "Create local SQL-DB" leaves the program without a database.
    // The export may ask for a location or report that none is chosen: the first box is closed.
    return {
        {"record new", {"tool:-1:View Record", "tool:0:New"}, okCancel, "Cancel"},
        {"record clone", {"tool:0:Clone"}, okCancel, "Cancel"},
        {"record delete", {"tool:0:Delete"}, okCancel, "Cancel"},
        {"device delete", {"tool:2:Delete"}, okCancel, "Cancel"},
        {"assigned record delete", {"tool:4:Delete"}, okCancel, "Cancel"},
        {"assigned record export", {"tool:4:Export to File"}, {}, "Cancel|OK"},
        {"export", {"tool:-1:Export"}, {}, "Cancel|OK"},
        {"event new", {"tool:-1:View Event", "tool:1:New"}, okCancel, "Cancel"},
        {"event clone", {"tool:1:Clone"}, okCancel, "Cancel"},
        {"event delete", {"tool:1:Delete"}, okCancel, "Cancel"},
        {"assigned event delete", {"tool:5:Delete"}, okCancel, "Cancel"},
        {"about qt", {"View", "About Qt..."}, {"OK"}, "OK"},
        {"about", {"View", "About OndaroConfig..."}, {"OK"}, "OK"},
        {"connect database", {"File", "Connect SQL-DB..."}, {"Open", "Cancel"}, "Cancel"},
        {"import", {"File", "Import Configure File..."}, {"Open", "Cancel"}, "Cancel"},
        {"create database", {"File", "Create local SQL-DB..."}, {"Save", "Cancel"}, "Cancel"},
    };
}

QToolBar *barOf(CMainWindow *w, int dock)
{
    if (dock < 0)
        return w->findChild<QToolBar *>(QStringLiteral("ToolBar_Main_Config"));
    QDockWidget *d = w->Dock(dock);
    const QList<QToolBar *> bars = d && d->widget() ? d->widget()->findChildren<QToolBar *>() : QList<QToolBar *>();
    return bars.size() == 2 ? bars.at(1) : nullptr;
}

QAction *toolOf(QToolBar *bar, const QString &text)
{
    for (QAction *a : bar ? bar->actions() : QList<QAction *>())
        if (DeskWalk::plain(a->text()) == text)
            return a;
    return nullptr;
}

// The first row of a dock's list is selected (what Clone and Delete work on).
void selectFirst(CMainWindow *w, int dock)
{
    QDockWidget *d = w->Dock(dock);
    auto *tree = d && d->widget() ? d->widget()->findChild<QTreeViewConfigList *>() : nullptr;
    if (!tree || !tree->model() || tree->model()->rowCount() == 0)
        return;
    QModelIndex first = tree->model()->index(0, 0);
    // A location's list holds its rows below the location.
    if (tree->model()->rowCount(first) > 0)
        first = tree->model()->index(0, 0, first);
    tree->selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// onlyRecord: the record configuration dialog alone (the run on larger screens).
int host(const QString &out, bool onlyRecord)
{
    QApplication::setOrganizationName(QStringLiteral("Brannoc GmbH"));
    QApplication::setApplicationName(QStringLiteral("OndaroConfig"));
    const QString db = out + QStringLiteral("/reach.veldb");
    const QString file = out + QStringLiteral("/berg.velcfg");
    {
        QOndaroConfigDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        if (!doc.CreateSqlDb(db).isEmpty() || !writeFile(file, sampleFile()).isEmpty())
            return 2;
        bool end = false;
        doc.LoadFile({file}, &end);
        if (!end)
            return 3;
    }
    CMainWindow w; // its own prompt: the real message boxes and file dialogs
    w.show();
    if (!QTest::qWaitForWindowExposed(&w, 60000))
        return 4;
    w.Raw_Menu_File_Connect(db);
    QTest::qWait(500);
    const QSize size = QGuiApplication::primaryScreen()->size();
    DeskWalk::Walker walk(out, &w, onlyRecord ? QStringLiteral("config_reach_%1x%2_").arg(size.width()).arg(size.height())
                                              : QStringLiteral("config_reach_"));
    QList<DeskWalk::Row> rows;
    for (const DialogSpec &d : dialogs()) {
        if (onlyRecord && !QByteArray(d.name).startsWith("record "))
            continue;
        DeskWalk::Row row;
        row.name = QLatin1String(d.name);
        if (d.open.first().startsWith(QLatin1String("tool:"))) {
            for (const QString &tool : d.open) {
                const QStringList p = tool.split(QLatin1Char(':'));
                const int dock = p.value(1).toInt();
                QToolBar *bar = barOf(&w, dock);
                QList<DeskWalk::Step> steps = DeskWalk::toolSteps(bar, toolOf(bar, p.value(2)));
                if (p.value(2).startsWith(QLatin1String("View "))) {
                    // The view's docks show before the next tool is looked for.
                    const int shown = p.value(2) == QLatin1String("View Record") ? CMainWindow::Dock_RecordCfg : CMainWindow::Dock_EventCfg;
                    steps.last().reached = [&w, shown]() { return w.Dock(shown)->isVisible(); };
                }
                row.open << steps;
                if (dock >= 0 && p.value(2) != QLatin1String("New"))
                    row.before = [&w, dock]() { selectFirst(&w, dock); };
            }
        } else {
            row.open = DeskWalk::menuSteps(&w, d.open);
        }
        row.buttons = d.buttons;
        row.press = QString::fromLatin1(d.press).split(QLatin1Char('|'));
        rows << row;
    }
    // The bars of the window: the main bar and each list's bars.
    auto *counter = new QObject(&w);
    static int clicked[16] = {};
    int n = 0;
    for (QToolBar *bar : w.findChildren<QToolBar *>()) {
        if (onlyRecord || !bar->isVisible() || n >= 16)
            continue;
        QAction *last = DeskWalk::lastTool(bar);
        if (!last || bar->widgetForAction(last)->inherits("QLineEdit"))
            continue; // the search lines: one field each
        DeskWalk::Row row;
        row.name = QStringLiteral("bar %1").arg(n);
        row.bar = bar;
        int *count = &clicked[n++];
        // The last tool is clicked; what it opens is closed by the walk.
        QObject::connect(last, &QAction::triggered, counter, [count]() { ++*count; });
        row.lastToolReached = [count]() { return *count > 0; };
        walk.add(row); // the bars first, in the record view as the window opens
    }
    for (const DeskWalk::Row &row : qAsConst(rows))
        walk.add(row);
    return walk.run();
}
}

class TstConfigReachXvfb : public QObject
{
    Q_OBJECT
    DeskWalk::Results results;

private slots:
    void initTestCase()
    {
        if (!DeskWalk::available())
            QSKIP("xvfb-run or xdotool is not installed: the run under a real X server is skipped");
        const QString failure = DeskWalk::walk(TestEnv::root() + QStringLiteral("/reach"), Screen, {}, &results);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void dialogOnScreen_data()
    {
        QTest::addColumn<QString>("name");
        for (const DialogSpec &d : dialogs())
            QTest::newRow(d.name) << QString::fromLatin1(d.name);
    }
    void dialogOnScreen()
    {
        QFETCH(QString, name);
        const QString problem = DeskWalk::checkDialog(results.value(DeskWalk::rowKey(name)), Screen);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // The record configuration dialog on the larger screens it was first seen off on.
    void recordDialogOnLargerScreens_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::newRow("1280x800") << QSize(1280, 800);
        QTest::newRow("1920x1080") << QSize(1920, 1080);
    }
    void recordDialogOnLargerScreens()
    {
        QFETCH(QSize, screen);
        const QString folder = TestEnv::root() + QStringLiteral("/reach_%1x%2").arg(screen.width()).arg(screen.height());
        DeskWalk::Results rows;
        const QString failure = DeskWalk::walk(folder, screen, {QStringLiteral("record")}, &rows);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        for (const char *name : {"record_new", "record_clone"}) {
            const QString problem = DeskWalk::checkDialog(rows.value(QLatin1String(name)), screen);
            QVERIFY2(problem.isEmpty(), qPrintable(QLatin1String(name) + QStringLiteral(": ") + problem));
        }
    }

    void toolsWithinReach()
    {
        const QString problem = DeskWalk::checkToolBars(results, Screen, 3);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
};

int main(int argc, char *argv[])
{
    if ((argc == 3 || argc == 4) && qstrcmp(argv[1], "--host") == 0) {
        QApplication app(argc, argv);
        return host(QString::fromLocal8Bit(argv[2]), argc == 4 && qstrcmp(argv[3], "record") == 0);
    }
    QCoreApplication app(argc, argv);
    TstConfigReachXvfb test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_configreach_xvfb.moc"
