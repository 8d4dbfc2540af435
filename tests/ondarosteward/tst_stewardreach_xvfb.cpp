// The steward on a screen of 1024x768 under a real X server (xvfb-run), used as a person would
// with the mouse (xdotool): every dialog of its menus and tools lies inside the screen with its OK and
// Cancel buttons, and a click on one of them closes it; the window's tool bars keep their tools
// within reach. A picture of the screen for each row.
#include <QAction>
#include <QApplication>
#include <QTest>

#include "appsupport/prompt.h"
#include "deskwalk.h"
#include "qwidget/qondarostewardmainwindow.h"
#include "testenv.h"

namespace {
const QSize Screen(1024, 768);

struct DialogSpec {
    const char *name;
    QStringList open;
    QStringList buttons;
    const char *press;
};

// The file rows last: a cancelled "Create local SQL-DB" may leave the program without a database.
QList<DialogSpec> dialogs()
{
    const QStringList okCancel{"OK", "Cancel"};
    return {
        {"new device", {"tool:New"}, okCancel, "Cancel"},
        {"auto update", {"Settings", "Auto Update Status..."}, okCancel, "Cancel"},
        {"max mass request", {"Settings", "Max Mass Request..."}, okCancel, "Cancel"},
        {"set editor", {"Settings", "Set Editor..."}, okCancel, "Cancel"},
        {"set root certificate", {"Settings", "Set 'root certificate'..."}, {"Open", "Cancel"}, "Cancel"},
        {"show root certificate", {"Settings", "Show 'root certificate'..."}, {"OK"}, "OK"},
        {"about qt", {"View", "About Qt..."}, {"OK"}, "OK"},
        {"about", {"View", "About OndaroSteward..."}, {"OK"}, "OK"},
        {"settings load", {"Settings", "Load settings..."}, {"Open", "Cancel"}, "Cancel"},
        {"settings save", {"Settings", "Save settings..."}, {"Save", "Cancel"}, "Cancel"},
        {"connect database", {"File", "Connect SQL-DB..."}, {"Open", "Cancel"}, "Cancel"},
        {"create database", {"File", "Create local SQL-DB..."}, {"Save", "Cancel"}, "Cancel"},
    };
}

int host(const QString &out)
{
    QApplication::setOrganizationName(QStringLiteral("Brannoc GmbH"));
    QApplication::setApplicationName(QStringLiteral("OndaroSteward"));
    OndaroWidgetPrompt prompt; // the real message boxes and file dialogs
    QOndaroStewardMainWindow w(&prompt, out + QStringLiteral("/steward.ini"));
    w.show();
    if (!QTest::qWaitForWindowExposed(&w, 60000))
        return 4;
    QTest::qWait(500);
    DeskWalk::Walker walk(out, &w, QStringLiteral("steward_reach_"));
    auto *counter = new QObject(&w);
    static int clicked[16] = {};
    int n = 0;
    for (QToolBar *bar : w.findChildren<QToolBar *>()) {
        QAction *last = DeskWalk::lastTool(bar);
        if (!bar->isVisible() || n >= 16 || !last || bar->widgetForAction(last)->inherits("QLineEdit"))
            continue; // the search line: one field
        DeskWalk::Row row;
        row.name = QStringLiteral("bar %1").arg(n);
        row.bar = bar;
        int *count = &clicked[n++];
        QObject::connect(last, &QAction::triggered, counter, [count]() { ++*count; });
        row.lastToolReached = [count]() { return *count > 0; };
        walk.add(row);
    }
    for (const DialogSpec &d : dialogs()) {
        DeskWalk::Row row;
        row.name = QLatin1String(d.name);
        if (d.open.first().startsWith(QLatin1String("tool:"))) {
            const QString text = d.open.first().mid(5);
            for (QToolBar *bar : w.findChildren<QToolBar *>())
                for (QAction *a : bar->actions())
                    if (DeskWalk::plain(a->text()) == text)
                        row.open = DeskWalk::toolSteps(bar, a);
        } else {
            row.open = DeskWalk::menuSteps(&w, d.open);
        }
        row.buttons = d.buttons;
        row.press = QStringList{QLatin1String(d.press)};
        walk.add(row);
    }
    return walk.run();
}
}

class TstStewardReachXvfb : public QObject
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

    void toolsWithinReach()
    {
        const QString problem = DeskWalk::checkToolBars(results, Screen, 1);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
};

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--host") == 0) {
        QApplication app(argc, argv);
        return host(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TstStewardReachXvfb test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_stewardreach_xvfb.moc"
