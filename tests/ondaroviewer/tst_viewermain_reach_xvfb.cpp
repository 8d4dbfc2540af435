// The viewer on a screen of 1024x768 under a real X server (xvfb-run), used as a person would
// with the mouse (xdotool): every dialog, opened by its menu entry or tool, lies inside the
// screen with its OK and Cancel buttons, and a click on one of them closes it; every tool of the
// four tool bars can be reached, in the window as it opens and filling the screen, and a click
// on the last tool of each bar does what it should. A picture of the screen for each row.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <cstring>

#include "deskwalk.h"
#include "docsupport.h"
#include "helper_sqldb.h"
#include "mainwindow/cmainwindow.h"
#include "ondaroviewerdoc.h"
#include "screenshot.h"
#include "testenv.h"

namespace {
const qint64 T0 = 1767225600; // 2026-01-01 00:00:00 UTC
// Location number written into the header and assignment records, expected back from
// SelectedLocation_Get after connecting, and the one the hot event is stored under.
const uint32_t Location = 4;
// Passed with T0 to Measurement_Select to pick the first shown measurement; a non-empty return
// makes host give up with 5.
const uint64_t First = ~0ull - 1;
// Size of the X screen the walk asks for and the bounds every dialog and tool is checked against;
// the full-screen rows also set the window's geometry to it.
const QSize Screen(1024, 768);

// The dialogs: name, where they are opened (a menu path, or "tool:<dock object name>:<text>"),
// their accept and reject buttons, and the one clicked.
struct DialogSpec {
    const char *name;
    // Either a menu path of titles, or a single entry of the form tool:<dock>:<text> that host
    // splits on ':'.
    QStringList open;
    // Button texts the check expects to find on the opened dialog.
    QStringList buttons;
    // Text of the one button clicked; host wraps it in a one-entry list.
    const char *press;
};

// Built fresh on each call; host and dialogOnScreen_data both iterate it, so the walk's row names
// and the test's data rows match by name.
QList<DialogSpec> dialogs()
{
    const QStringList openCancel{"Open", "Cancel"};
    const QStringList saveCancel{"Save", "Cancel"};
    const QStringList okCancel{"OK", "Cancel"};
    // The colour dialogs and the event editor spell their accept button Ok, not OK.
    const QStringList okCancelOwn{"Ok", "Cancel"};
    return {
        {"connect database", {"File", "Connect SQL-DB..."}, openCancel, "Cancel"},
        {"create database", {"File", "Create local SQL-DB..."}, saveCancel, "Cancel"},
        {"import", {"File", "Import Measure File..."}, openCancel, "Cancel"},
        {"follow", {"File", "Real time import file..."}, openCancel, "Cancel"},
        {"settings load", {"Settings", "Load Settings..."}, openCancel, "Cancel"},
        {"settings save", {"Settings", "Save Settings..."}, saveCancel, "Cancel"},
        {"power range", {"Settings", "Diagram Power Level Range..."}, okCancel, "Cancel"},
        {"font size", {"Settings", "Diagram Font Size..."}, okCancel, "Cancel"},
        {"colours spectrum", {"Settings", "Diagram Spectrum Colour..."}, okCancelOwn, "Cancel"},
        {"colours level", {"Settings", "Diagram X/Y Colour..."}, okCancelOwn, "Ok"},
        {"colours waterfall", {"Settings", "Diagram Waterfall Colour..."}, okCancelOwn, "Cancel"},
        {"colours density", {"Settings", "Diagram Density Spectrum Colour..."}, okCancelOwn, "Cancel"},
        {"about qt", {"View", "About Qt..."}, {"OK"}, "OK"},
        {"about", {"View", "About OndaroViewer..."}, {"OK"}, "OK"},
        {"range tool", {"tool:Widget_Measure:Range"}, {"Start", "Cancel"}, "Cancel"},
        {"level over time tool", {"tool:Widget_Measure:To time/Y"}, {"Start", "Cancel"}, "Cancel"},
        {"event editor", {"tool:Widget_Measure:Trigger"}, okCancelOwn, "Cancel"},
    };
}

// The tool bars by the object name of their dock.
const QStringList Bars{"Widget_MeteringPoint", "Widget_SweepLine", "Widget_Measure", "Widget_MeasureResult"};

// Row name shared by host and toolsWithinReach_data, e.g. Widget_Measure with full true gives "bar
// Widget_Measure full screen"; both sides must build it the same way or the result lookup finds
// nothing.
QString barRow(const QString &dock, bool full)
{
    return QStringLiteral("bar %1 %2").arg(dock, full ? QStringLiteral("full screen") : QStringLiteral("as opened"));
}

// Finds the dock by object name, then the first tool bar inside its widget; null when the dock or
// its widget is missing.
QToolBar *barOf(CMainWindow *w, const QString &dock)
{
    auto *d = w->findChild<QDockWidget *>(dock);
    return d && d->widget() ? d->widget()->findChild<QToolBar *>() : nullptr;
}

// The viewer's window under the X server, with the person's table.
int host(const QString &out)
{
    QApplication::setOrganizationName(QStringLiteral("Brannoc GmbH"));
    QApplication::setApplicationName(QStringLiteral("OndaroViewer"));
    const QString db = out + QStringLiteral("/reach.mfdb");
    {
        // The maker document lives only in this block, so it is gone before the window opens the
        // same file.
        COndaroViewerDoc maker;
        // Sql_CreateLocal returns an error text; any non-empty text ends host with 2.
        if (!maker.Sql_CreateLocal(db).isEmpty())
            return 2;
        Recs r = recs(Records::header(Location, "Hafen", 7, 1, T0 - 10), Records::sdr(3), Records::recordCfg(2),
                      Records::assignRecord(5, Location, 2, 3, T0 - 10));
        // 150 spectra, one every 4 s from T0 to T0+596.
        for (qint64 t = T0; t < T0 + 600; t += 4) {
            Rec m = Records::spectrum(t, 2, 3, 5, 20);
            // Only the measurement at T0+400 gets 80, all others -7, so the stored event has
            // exactly one hot measurement to find.
            m->Measurement.MeasureTemp = t == T0 + 400 ? 80 : -7;
            r.push_back(std::move(m));
        }
        if (!DocSupport::storeRecords(maker, r))
            return 3;
        // The location's event list is replaced by the single hot event, then saved with the
        // maker's settings.
        QList<StructEventList> *local = maker.LocalEvents_Get();
        local->clear();
        local->append(DocSupport::hotEvent(Location));
        maker.LocalEvents_Save(Location, maker.Settings_Get());
    }
    CMainWindow w; // its own prompt: the real message boxes and file dialogs
    w.show();
    // Waits up to 60 s for the window to be exposed; failure returns 4.
    if (!QTest::qWaitForWindowExposed(&w, 60000))
        return 4;
    w.Raw_Menu_File_Connect(db);
    COndaroViewerDoc *doc = w.Document();
    if (doc->SelectedLocation_Get() != Location || doc->Measurement_Select(time_t(T0), First) != QString())
        return 5;
    // A waterfall in the result dock: its bar shows all its tools.
    StructMeasurementToolRange request;
    // Zeroed first so every field not set below holds 0.
    std::memset(&request, 0, sizeof request);
    request.stStartSql = doc->ViewMeasurement_Get().stMeasurementSql;
    request.ullFreqStart = doc->ViewMeasurement_Get().stRecord.Measurement.MeasureFreq1;
    request.ullFreqStop = doc->ViewMeasurement_Get().stRecord.Measurement.MeasureFreq2;
    // Start and end are both T0, so the waterfall covers one moment across the shown measurement's
    // frequency span.
    request.tTimeStart = request.tTimeEnd = T0;
    doc->Measurement_Tool_Waterfall(&request, true, false);
    // Gives the result dock time to show the waterfall and its tool bar before the walk is set up.
    QTest::qWait(500);

    DeskWalk::Walker walk(out, &w, QStringLiteral("viewer_reach_"));
    for (const DialogSpec &d : dialogs()) {
        DeskWalk::Row row;
        row.name = QLatin1String(d.name);
        // A tool entry names the dock and the tool text; the last action whose plain text matches
        // wins, and a missing bar or tool is passed on as null to toolSteps.
        if (d.open.first().startsWith(QLatin1String("tool:"))) {
            const QStringList p = d.open.first().split(QLatin1Char(':'));
            QToolBar *bar = barOf(&w, p.value(1));
            QAction *tool = nullptr;
            for (QAction *a : bar ? bar->actions() : QList<QAction *>())
                if (DeskWalk::plain(a->text()) == p.value(2))
                    tool = a;
            row.open = DeskWalk::toolSteps(bar, tool);
        } else {
            row.open = DeskWalk::menuSteps(&w, d.open);
        }
        row.buttons = d.buttons;
        row.press = QStringList{QLatin1String(d.press)};
        walk.add(row);
    }
    // Context object for the counting connections, owned by the window so they end with it.
    auto *counter = new QObject(&w);
    // Index i counts bar i as opened, i+4 the same bar full screen.
    int triggered[8] = {};
    for (bool full : {false, true}) {
        for (int i = 0; i < Bars.size(); ++i) {
            DeskWalk::Row row;
            row.name = barRow(Bars.at(i), full);
            row.bar = barOf(&w, Bars.at(i));
            // Only the first full-screen row resizes the window; the later full-screen rows run
            // after it and keep that size.
            if (full && i == 0)
                row.before = [&w]() { w.setGeometry(QRect(QPoint(0, 0), Screen)); };
            QAction *last = row.bar ? DeskWalk::lastTool(row.bar) : nullptr;
            // A bar with no last tool is left out of the walk.
            if (!last)
                continue;
            int *count = &triggered[i + (full ? 4 : 0)];
            // A line edit as last tool counts as reached once it holds focus; in full screen its
            // before step also clears that focus, so focus left from the as-opened row cannot pass
            // the check.
            if (auto *edit = qobject_cast<QLineEdit *>(row.bar->widgetForAction(last))) {
                row.lastToolReached = [edit]() { return QApplication::focusWidget() == edit; };
                if (full)
                    row.before = [&w, edit]() {
                        w.setGeometry(QRect(QPoint(0, 0), Screen));
                        edit->clearFocus();
                    };
            } else if (auto *slider = qobject_cast<QSlider *>(row.bar->widgetForAction(last))) {
                // A slider counts once its value changes; any other last tool once its action is
                // triggered.
                QObject::connect(slider, &QSlider::valueChanged, counter, [count]() { ++*count; });
                row.lastToolReached = [count]() { return *count > 0; };
            } else {
                QObject::connect(last, &QAction::triggered, counter, [count]() { ++*count; });
                row.lastToolReached = [count]() { return *count > 0; };
            }
            walk.add(row);
        }
    }
    // The walk's result becomes the exit code of the host run.
    return walk.run();
}
}

class TstViewerMainReachXvfb : public QObject
{
    Q_OBJECT
    DeskWalk::Results results;

private slots:
    void initTestCase()
    {
        if (!DeskWalk::available())
            QSKIP("xvfb-run or xdotool is not installed: the run under a real X server is skipped");
        // Runs the whole walk once and fills results; each data row below only reads from them.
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
        // Looked up by rowKey(name), so names must match those host gave its rows.
        const QMap<QString, QString> v = results.value(DeskWalk::rowKey(name));
        const QString problem = DeskWalk::checkDialog(v, Screen);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void toolsWithinReach_data()
    {
        QTest::addColumn<QString>("name");
        for (bool full : {false, true})
            for (const QString &dock : Bars)
                QTest::newRow(qPrintable(barRow(dock, full))) << barRow(dock, full);
    }
    void toolsWithinReach()
    {
        QFETCH(QString, name);
        const QMap<QString, QString> v = results.value(DeskWalk::rowKey(name));
        const QString problem = DeskWalk::checkToolBar(v, Screen);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
};

int main(int argc, char *argv[])
{
    // Exactly --host <folder> makes this process the viewer side with a full QApplication; any
    // other arguments run the tests under a core application.
    if (argc == 3 && qstrcmp(argv[1], "--host") == 0) {
        QApplication app(argc, argv);
        return host(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TstViewerMainReachXvfb test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_viewermain_reach_xvfb.moc"
