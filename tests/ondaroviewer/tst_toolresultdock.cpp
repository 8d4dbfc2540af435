// The "Measure result display" dock on the results of the real measurement tools over a real
// result database: what each result kind shows and offers, the title texts, the time steps,
// the waterfall and density options, and the range tools run again from the dock.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolBar>

#include "dockdata.h"
#include "measurementdock.h"
#include "ondaroviewer/qdialog/cdlgmeasurementtoolrange.h"
#include "ondaroviewer/qwidget/cwidgetspectrum.h"
#include "ondaroviewer/qwidget/cwidgetviewtoolresult.h"
#include "ondaroviewer/qwidget/cwidgetwaterfall.h"
#include "ondaroviewer/qwidget/cwidgetxy.h"
#include "prompt.h"
#include "screenshot.h"
#include "testenv.h"

using namespace DockData;
using W = CWidgetViewToolResult;

namespace {
// Gives the seconds as a UTC QDateTime so they can be compared with the start time the range
// dialog proposes in clStartTime.
QDateTime utc(int64_t t) { return QDateTime::fromSecsSinceEpoch(t, Qt::UTC); }

// Builds a dialog runner for SetDialogRunner. The dock hands over the dialog it would open, and
// the runner drives it in place of the user. If the dialog is not a range dialog, qFatal ends the
// whole test run instead of letting one test fail. The returned int is the dialog's result(), so
// an Ok or Cancel clicked by drive decides what the dock does next.
std::function<int(QDialog *)> driver(std::function<void(CDlgMeasurementTool_Range &)> drive)
{
    return [drive](QDialog *dialog) {
        auto *d = qobject_cast<CDlgMeasurementTool_Range *>(dialog);
        if (!d)
            qFatal("the dock opened an unexpected dialog");
        // The dialog is shown and exposed before drive runs, so the controls the test clicks are
        // on screen.
        d->show();
        if (!QTest::qWaitForWindowExposed(d))
            qFatal("dialog not shown");
        drive(*d);
        // Hidden again before returning so that no dialog stays open between tests; result() keeps
        // the code set by the button drive clicked.
        d->hide();
        return d->result();
    };
}
}

// Fixture with one document, one dock widget and its frame, built in initTestCase and used by
// every test; init resets the options and the result between tests. optionsKeptOverRestart
// replaces all three in mid-test with stop and start, so rangeAgain, which QTest runs after it,
// works on the restarted document.
class TestToolResultDock : public QObject
{
    Q_OBJECT
    OndaroScriptedPrompt prompt;
    // Owned by the fixture; deleted in stop after the frame.
    COndaroViewerDoc *doc = nullptr;
    // Built on doc in start; stop never deletes it itself, it only nulls it after deleting the
    // frame.
    W *widget = nullptr;
    DockFrame *frame = nullptr;

    // Runs a tool on the spectrum job from the measurement dock's side.
    void run(int kind, int64_t from, int64_t to, uint64_t f1 = 99000000, uint64_t f2 = 101000000)
    {
        // Must succeed with an empty error text, because the request below takes its
        // stMeasurementSql from the measurement selected here.
        QCOMPARE(doc->Measurement_Select(time_t(T0), ~0ull - 1), QString());
        StructMeasurementToolRange r;
        // Zeroes every field of the request that is not set below.
        std::memset(&r, 0, sizeof r);
        r.stStartSql = doc->ViewMeasurement_Get().stMeasurementSql;
        r.ullFreqStart = f1;
        r.ullFreqStop = f2;
        r.tTimeStart = from;
        r.tTimeEnd = to;
        bool ok = false;
        // Kind 1 runs the range tool, 2 the level over time, 3 the waterfall and anything else the
        // density spectrum. Range and level over time pass true as the last flag, waterfall and
        // density pass false; tst_tools shows that this flag makes the document select the
        // earliest measurement used.
        switch (kind) {
        case 1: ok = doc->Measurement_Tool_Range(&r, true, true); break;
        case 2: ok = doc->Measurement_Tool_ToXy(&r, true, true); break;
        case 3: ok = doc->Measurement_Tool_Waterfall(&r, true, false); break;
        default: ok = doc->Measurement_Tool_DensitySpectrum(&r, true, false); break;
        }
        // A failed QVERIFY or QCOMPARE inside this helper returns only from the helper; the
        // calling test goes on but is already marked failed.
        QVERIFY(ok);
        // No event loop runs between the tool and this check, so the result has to reach the dock
        // before the tool call returns.
        QCOMPARE(widget->Shown_Get().lResultKind, kind);
    }
    void click(int index)
    {
        QAction *action = widget->Action_Get(index);
        // A click on a disabled or hidden action would do nothing, so both are checked first to
        // make a silent no-op fail here.
        QVERIFY(action && action->isEnabled() && action->isVisible());
        // Clicks the tool button the bar made for the action, so the path from the button through
        // the widget's connections is exercised, not just QAction::trigger.
        QTest::mouseClick(frame->bar->widgetForAction(action), Qt::LeftButton);
    }
    // One character per action, ActionCount in all. For example "vvvv--------" means the first
    // four actions are visible but disabled and the rest are hidden. An action that is enabled but
    // hidden also gives '-'.
    QString states() const // "e" enabled, "v" visible, "-" neither, per entry
    {
        QString s;
        for (int i = 0; i < W::ActionCount; ++i) {
            QAction *a = widget->Action_Get(i);
            // Enabled counts only together with visible, so 'e' means the user can actually press
            // the action.
            s += a->isEnabled() && a->isVisible() ? 'e' : a->isVisible() ? 'v' : '-';
        }
        return s;
    }

    // The document (it reads the program's settings as it starts) and the dock in their window.
    void start()
    {
        // The prompt is set right after the document is made, so any message the document raises
        // later goes to the scripted prompt and lands in prompt.calls.
        doc = new COndaroViewerDoc;
        doc->SetPrompt(&prompt);
        widget = new W(doc);
        frame = new DockFrame(widget, QStringLiteral("Measure result display"));
        // The tool bar must be frame->bar, because click looks up the tool buttons there.
        widget->CreateToolBar(frame->bar);
        frame->window.show();
        // The window must be exposed before the tests check isVisible on the dock's widgets.
        QVERIFY(QTest::qWaitForWindowExposed(&frame->window));
    }
    void stop()
    {
        // The frame goes first because the widget inside it was built on doc; deleting doc first
        // would leave the widget on a freed document during teardown.
        delete frame;
        frame = nullptr;
        widget = nullptr;
        delete doc;
        doc = nullptr;
    }

private slots:
    void initTestCase()
    {
        start();
        // Creates the result database under the test root; an empty error text means success.
        // Store then fills it with the records the tests run on.
        QCOMPARE(doc->Sql_CreateLocal(TestEnv::root() + "/results.mfdb"), QString());
        QVERIFY(Store(*doc));
    }
    void cleanupTestCase() { stop(); }
    void init()
    {
        // The arguments are view, follow, contrast and dynamic, as waterfallOptions shows: view 0,
        // follow on, contrast 0, dynamic 80. Tests that change the options therefore do not affect
        // the next test.
        doc->WaterFall_SetOptions(0, true, 0, 80);
        // Also resets the density pen size to 1, the value the contrast slider shows for a density
        // result.
        doc->DensitySpectrum_SetOptions(0, true, 1, -120, -40);
        doc->Location_NewSelected(Location); // clears the tool result
        // Without a runner, a click on Range would open a real dialog.
        widget->SetDialogRunner(nullptr);
        // Each test's prompt.calls.isEmpty() check then sees only its own messages.
        prompt.calls.clear();
    }

    void toolBar()
    {
        QToolBar bar;
        // A dock widget with no document is enough to build and inspect the tool bar.
        W own(nullptr);
        own.CreateToolBar(&bar);
        // Twelve entries, the same as the twelve characters that states() gives.
        QCOMPARE(bar.actions().size(), 12);
        // Only these indexes are checked to carry their own index as data.
        for (int i : {0, 1, 2, 3, 5, 7, 9, 11})
            QCOMPARE(own.Action_Get(i)->data().toUInt(), uint(i));
        // With no result, no entry is enabled.
        for (int i = 0; i < 12; ++i)
            QVERIFY(!own.Action_Get(i)->isEnabled());
        QVERIFY(!own.Action_Get(0)->icon().isNull() && !own.Action_Get(1)->icon().isNull());
        QCOMPARE(own.Action_Get(2)->toolTip(), QString("Previous time range"));
        QVERIFY(own.FollowBox_Get()->isChecked());
        // Item 2 of the view box is the view that looks ahead; waterfallOptions moves to it.
        QCOMPARE(own.ViewBox_Get()->itemText(2), QString("60 [s] future"));
        QCOMPARE(own.ContrastSlider_Get()->minimum(), -64);
        QCOMPARE(own.ContrastSlider_Get()->toolTip(), QString("Color contrast"));
        // The dynamic slider starts at 80 and the contrast slider's minimum is -64, the same
        // defaults init restores on the document.
        QCOMPARE(own.DynamicSlider_Get()->value(), 80);
        QCOMPARE(own.DynamicSlider_Get()->maximum(), 255);
    }

    void noResult()
    {
        // With no result the title is the bare dock name, with no time part.
        QCOMPARE(frame->dock->windowTitle(), QString("Measure result display"));
        QVERIFY(widget->TopLabel_Get()->isVisible());
        QCOMPARE(widget->TopLabel_Get()->text(), QString("No data..."));
        // The first four entries stay visible but disabled, and every other entry is hidden.
        QCOMPARE(states(), QString("vvvv--------"));
        // Processing events lets the tool bar finish its layout before the screenshot.
        QCoreApplication::processEvents(); // the tool bar's layout
        TestEnv::saveScreenshot(&frame->window, QStringLiteral("toolresultdock_empty"));
    }

    // Each row gives the tool kind, the request times, the widget index expected to be shown, the
    // expected states() string and the expected title. The range and level rows span 6100 s, which
    // is 1 h 41 min 40 s and is shown as 01:41 because the seconds are dropped. The waterfall and
    // density requests start and end at the same second, yet their titles show 00:01, so that
    // duration comes from the result and not from the request.
    void kinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("states");
        QTest::addColumn<QString>("title");
        QTest::newRow("range") << 1 << T0 << T0 + 6100 << int(W::WidgetSpectrum) << QString("eeee--------")
                               << QString("Spectrum Min/Avg/Max in time range   (Date&&Time: 2026-01-01 10:00:00, Duration: 01:41 <hh:mm>)");
        QTest::newRow("xy") << 2 << T0 << T0 + 6100 << int(W::WidgetXy) << QString("eeee--------")
                            << QString("Power over time Min/Avg/Max/Noise   (Date&&Time: 2026-01-01 10:00:00, Duration: 01:41 <hh:mm>)");
        QTest::newRow("waterfall") << 3 << T0 + 60 << T0 + 60 << int(W::WidgetWaterFall) << QString("vveeeeeeeeee")
                                   << QString("Water fall   (Date&&Time: 2026-01-01 10:01:00, Duration: 00:01 <hh:mm>)");
        QTest::newRow("density") << 4 << T0 + 60 << T0 + 60 << int(W::WidgetDensity) << QString("vveeeeeeee--")
                                 << QString("Density Spectrum   (Date&&Time: 2026-01-01 10:01:00, Duration: 00:01 <hh:mm>)");
    }
    // Runs one tool and checks which widgets, actions and title the dock shows for it.
    void kinds()
    {
        QFETCH(int, kind);
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(int, shown);
        QFETCH(QString, states);
        QFETCH(QString, title);
        run(kind, from, to);
        // WidgetReport must be the highest widget index. Each widget must be visible only if it is
        // the expected one, or if it is the report and the result has info text.
        for (int i = 0; i <= W::WidgetReport; ++i)
            QVERIFY2(widget->Widget_Get(i)->isVisible() == (i == shown || (i == W::WidgetReport && !doc->ToolResult_Get()->clstrInfo.isEmpty())),
                     qPrintable(QString::number(i)));
        QCOMPARE(this->states(), states);
        QCOMPARE(frame->dock->windowTitle(), title);
        // Only the range and level results are required to carry info text here, and the report
        // label shows that text unchanged.
        if (kind <= 2) {
            QVERIFY(!doc->ToolResult_Get()->clstrInfo.isEmpty());
            QCOMPARE(widget->ReportLabel_Get()->text(), doc->ToolResult_Get()->clstrInfo);
        }
        // A point count above zero shows that the result's data reached the chart, not only that
        // the widget is visible.
        if (kind == 1)
            QCOMPARE(widget->Spectrum_Get()->PointCount(0) > 0, true);
        if (kind == 2)
            QVERIFY(widget->Xy_Get()->PointCount(0) > 0);
        if (kind == 3)
            QVERIFY(widget->WaterFall_Get()->RowCount() > 0);
        if (kind == 4)
            QVERIFY(widget->Density_Get()->RowCount() > 0);
        // None of the four tools may raise a message for this data.
        QVERIFY(prompt.calls.isEmpty());
        QCoreApplication::processEvents(); // the tool bar's layout
        // The screenshot name carries the data tag, for example toolresultdock_waterfall.
        TestEnv::saveScreenshot(&frame->window, QStringLiteral("toolresultdock_") + QTest::currentDataTag());
    }

    // Durations are shown as hh:mm with the seconds cut off. So 59 s gives 00:00, 3600 s gives
    // 01:00 and 86399 s gives 23:59. A whole day of 86400 s or a negative span gives an empty
    // text.
    void durations_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qint64(0) << QString("00:00");
        QTest::newRow("59 s") << qint64(59) << QString("00:00");
        QTest::newRow("one hour") << qint64(3600) << QString("01:00");
        QTest::newRow("last minute of a day") << qint64(86399) << QString("23:59");
        QTest::newRow("a whole day") << qint64(86400) << QString("");
        QTest::newRow("negative") << qint64(-60) << QString("");
    }
    void durations()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        // The helper gives hh:mm for the span.
        QCOMPARE(Dock_DurationText(seconds), text);
        StructToolResultMeasurement r;
        ToolResult_Clear(&r);
        r.lResultKind = ToolResult_Xy;
        r.stOptions.tTimeStart = T0;
        r.stOptions.tTimeEnd = T0 + seconds;
        // The title is built from a cleared level result whose end is start plus seconds. Even an
        // empty text keeps the frame, ending ", Duration:  <hh:mm>)".
        QVERIFY(Dock_ToolResultTitle(r).endsWith(", Duration: " + text + " <hh:mm>)"));
    }

    // "<" and ">" move a power-over-time range by a minute; past the data the result stays.
    void steps()
    {
        // A narrow band around a single bin over a two-minute span.
        run(2, T0 + 60, T0 + 180, 100490000, 100510000);
        // Forward moves both ends by 60 s: 60..180 becomes 120..240. The band stays
        // 100490000..101510000 ... the band stays as it was, starting at 100490000.
        click(W::ActionForward);
        QCOMPARE(doc->ToolResult_Get()->stOptions.tTimeStart, T0 + 120);
        QCOMPARE(widget->Shown_Get().stOptions.tTimeEnd, T0 + 240);
        QCOMPARE(doc->ToolResult_Get()->ullFreqStart, 100490000ull);
        click(W::ActionBack);
        // Two steps back: 120..240 becomes 60..180 and then 0..120, so the start is T0 again.
        click(W::ActionBack);
        QCOMPARE(widget->Shown_Get().stOptions.tTimeStart, T0);
        QVERIFY(prompt.calls.isEmpty());

        // The run succeeds, then a step forward asks for T0+6110..T0+6170.
        run(2, T0 + 6050, T0 + 6110);
        click(W::ActionForward);
        // Exactly one prompt, an Error, names the tool. The document and the dock both keep the
        // T0+6050 result.
        QCOMPARE(prompt.calls.size(), 1);
        QCOMPARE(prompt.calls.at(0).title + "|" + prompt.calls.at(0).text,
                 QString("Error|No more Power over time results."));
        QCOMPARE(doc->ToolResult_Get()->stOptions.tTimeStart, T0 + 6050);
        QCOMPARE(widget->Shown_Get().stOptions.tTimeStart, T0 + 6050);
    }

    void waterfallOptions()
    {
        // The options are set before the spy exists, so the spy counts only updates from the run
        // below on.
        doc->WaterFall_SetOptions(1, false, -10, 100);
        QSignalSpy updates(doc, &COndaroViewerDoc::ViewMeasurementResult_Update);
        run(3, T0 + 60, T0 + 60);
        // Setting the controls from the settings reruns nothing.
        QCOMPARE(updates.size(), 1);
        QVERIFY(!widget->FollowBox_Get()->isChecked());
        QCOMPARE(widget->ViewBox_Get()->currentIndex(), 1);
        QCOMPARE(widget->ContrastSlider_Get()->value(), -10);
        QCOMPARE(widget->DynamicSlider_Get()->value(), 100);
        // Processing events and repainting make sure the waterfall has drawn once, so LastParam
        // holds the parameters of a real paint.
        QCoreApplication::processEvents();
        widget->WaterFall_Get()->repaint();
        // The contrast value reaches the drawing as levelOffset.
        QCOMPARE(widget->WaterFall_Get()->LastParam().levelOffset, int8_t(-10));

        // One step right raises the contrast from -10 to -9. The new value is checked in the
        // document, in the settings file and in the waterfall's drawing parameters.
        QTest::keyClick(widget->ContrastSlider_Get(), Qt::Key_Right);
        QCOMPARE(doc->WaterFall_Contrast, -9);
        QCOMPARE(doc->Settings_Get()->value("WaterFall/WaterFall_Contrast").toInt(), -9);
        QCOMPARE(widget->WaterFall_Get()->LastParam().levelOffset, int8_t(-9));
        // The dynamic goes from 100 to 101, and the follow box goes from unchecked to checked.
        QTest::keyClick(widget->DynamicSlider_Get(), Qt::Key_Right);
        QCOMPARE(doc->WaterFall_Dynamic, 101);
        QTest::mouseClick(widget->FollowBox_Get(), Qt::LeftButton);
        QVERIFY(doc->WaterFall_Follow);
        // Still one update: contrast, dynamic and follow change the display without running the
        // tool again.
        QCOMPARE(updates.size(), 1);
        // Another view reruns the waterfall over the same time.
        QTest::keyClick(widget->ViewBox_Get(), Qt::Key_Down);
        QCOMPARE(doc->WaterFall_View, 2);
        QCOMPARE(updates.size(), 2);
        // The rerun keeps the kind and the start.
        QCOMPARE(doc->ToolResult_Get()->lResultKind, 3);
        QCOMPARE(doc->ToolResult_Get()->stOptions.tTimeStart, T0 + 60);
        QCOMPARE(doc->ToolResult_Get()->stRows[0].tTime, T0 + 60); // 60 s ahead from here

        // Density: the contrast slider sets the pen size, 1 to 20.
        run(4, T0 + 60, T0 + 60);
        QCOMPARE(widget->ContrastSlider_Get()->minimum(), 1);
        QCOMPARE(widget->ContrastSlider_Get()->maximum(), 20);
        QCOMPARE(widget->ContrastSlider_Get()->value(), 1);
        QTest::keyClick(widget->ContrastSlider_Get(), Qt::Key_End);
        QCOMPARE(int(doc->DensitySpectrum_PenSize), 20);
        // Values outside 1..20 end at the nearest limit: 25 leaves 20, and 0 gives 1.
        widget->WaterFall_Contrast(25);
        QCOMPARE(int(doc->DensitySpectrum_PenSize), 20);
        widget->WaterFall_Contrast(0);
        QCOMPARE(int(doc->DensitySpectrum_PenSize), 1);
        // Setting the pen size never touches the waterfall contrast, which is still -9 from above.
        QCOMPARE(doc->WaterFall_Contrast, -9);

        // Back to a waterfall: the contrast comes back whole, not clipped to the pen sizes.
        run(3, T0 + 60, T0 + 60);
        // The waterfall range of -64.. is back. The value -9 lies below the density minimum of 1
        // and is still restored.
        QCOMPARE(widget->ContrastSlider_Get()->minimum(), -64);
        QCOMPARE(widget->ContrastSlider_Get()->value(), -9);
        QVERIFY(prompt.calls.isEmpty());
    }

    // The waterfall and density options chosen in the dock come back after a restart of the
    // program (the same settings file).
    void optionsKeptOverRestart()
    {
        // Starts from init's options: contrast 0, dynamic 80, follow on, view 0.
        run(3, T0 + 60, T0 + 60);
        // Two steps right take the contrast from 0 to 2, one step left takes the dynamic from 80
        // to 79, the click turns follow off, and one step down moves the view from 0 to 1.
        QTest::keyClick(widget->ContrastSlider_Get(), Qt::Key_Right);
        QTest::keyClick(widget->ContrastSlider_Get(), Qt::Key_Right);
        QTest::keyClick(widget->DynamicSlider_Get(), Qt::Key_Left);
        QTest::mouseClick(widget->FollowBox_Get(), Qt::LeftButton);
        QTest::keyClick(widget->ViewBox_Get(), Qt::Key_Down);
        QCOMPARE(doc->WaterFall_Contrast, 2);
        QCOMPARE(doc->WaterFall_Dynamic, 79);
        QVERIFY(!doc->WaterFall_Follow);
        QCOMPARE(doc->WaterFall_View, 1);
        run(4, T0 + 60, T0 + 60);
        // For density, End sets the pen size to 20, the click turns follow off, and one step down
        // sets view 1.
        QTest::keyClick(widget->ContrastSlider_Get(), Qt::Key_End);
        QTest::mouseClick(widget->FollowBox_Get(), Qt::LeftButton);
        QTest::keyClick(widget->ViewBox_Get(), Qt::Key_Down);
        QCOMPARE(int(doc->DensitySpectrum_PenSize), 20);
        QVERIFY(!doc->DensitySpectrum_Follow);
        QCOMPARE(doc->DensitySpectrum_View, 1);
        // The file name is kept to prove that the new document reads the same settings file.
        const QString file = doc->Settings_Get()->fileName();

        // The new document has no database and no selected location, so both are set again before
        // the tools run. Sql_Connect keeps the records stored in initTestCase, where
        // Sql_CreateLocal would not.
        stop();
        start();
        QCOMPARE(doc->Settings_Get()->fileName(), file);
        QCOMPARE(doc->Sql_Connect(TestEnv::root() + "/results.mfdb"), QString());
        doc->Location_NewSelected(Location);
        // The controls must show the values stored before the restart, not the defaults.
        run(3, T0 + 60, T0 + 60);
        QCOMPARE(widget->ContrastSlider_Get()->value(), 2);
        QCOMPARE(widget->DynamicSlider_Get()->value(), 79);
        QVERIFY(!widget->FollowBox_Get()->isChecked());
        QCOMPARE(widget->ViewBox_Get()->currentIndex(), 1);
        run(4, T0 + 60, T0 + 60);
        QCOMPARE(widget->ContrastSlider_Get()->value(), 20);
        QVERIFY(!widget->FollowBox_Get()->isChecked());
        QCOMPARE(widget->ViewBox_Get()->currentIndex(), 1);
        QVERIFY(prompt.calls.isEmpty());
    }

    // "Range" and "To time/Y" from a result: the dialog proposes the result's time and band, or
    // the time selected in the level-over-time diagram.
    void rangeAgain()
    {
        // A range result over T0+60..T0+180 with the band 100400000..100600000.
        run(1, T0 + 60, T0 + 180, 100400000, 100600000);
        bool ran = false;
        // The checks run inside the dialog, while the dock waits for the runner.
        widget->SetDialogRunner(driver([&](CDlgMeasurementTool_Range &d) {
            ran = true;
            QCOMPARE(d.windowTitle(), QString("Spectrum Power Min/Max/Avg over time"));
            QCOMPARE(d.clStartTime, utc(T0 + 60));
            // The proposed span is the result's 120 s.
            QCOMPARE(d.clTimeRange, QTime(0, 2, 0));
            QCOMPARE(d.ullFreqStart, 100400000ull);
            QCOMPARE(d.ullFreqStop, 100600000ull);
            // The record start frequency is the job's band start, the same 99000000 that the
            // waterfall case below proposes.
            QCOMPARE(d.ullRecordFreqStart, 99000000ull);
            QTest::mouseClick(d.Raw_Control(CDlgMeasurementTool_Range::Ctl_Preset1m + 2), Qt::LeftButton); // 10m
            QTest::mouseClick(d.Raw_Control(CDlgMeasurementTool_Range::Ctl_Ok), Qt::LeftButton);
        }));
        // The runner runs inside this click, so ran is already set when the click returns.
        click(W::ActionRange);
        QVERIFY(ran);
        // Preset 10m keeps the start and sets the end 600 s later: T0+60 to T0+660. The range tool
        // then runs again with that end.
        QCOMPARE(widget->Request_Get().tTimeStart, T0 + 60);
        QCOMPARE(widget->Request_Get().tTimeEnd, T0 + 660);
        QCOMPARE(doc->ToolResult_Get()->lResultKind, 1);
        QCOMPARE(doc->ToolResult_Get()->stOptions.tTimeEnd, T0 + 660);

        // A time range dragged in the level-over-time diagram.
        run(2, T0, T0 + 600, 100490000, 100510000);
        CWidgetXy *xy = widget->Xy_Get();
        // Processing events and repainting make LastResult hold the geometry of a real paint,
        // which PixelOf needs to turn 100 and 400 into pixels.
        QCoreApplication::processEvents();
        xy->repaint();
        const StructDrawXyResult &r = xy->LastResult();
        Drag(xy, WidgetTest::PixelOf(r, 100), WidgetTest::PixelOf(r, 400));
        QVERIFY(xy->SelectionStart() != DRAW_VALUE_NONE && xy->SelectionEnd() != DRAW_VALUE_NONE);
        // The selection may run in either direction, so a and b are ordered before use.
        const int64_t a = qMin(xy->SelectionStart(), xy->SelectionEnd());
        const int64_t b = qMax(xy->SelectionStart(), xy->SelectionEnd());
        // Up to 10 s of difference is allowed for the pixel rounding of the drag.
        QVERIFY(qAbs(a - 100) <= 10 && qAbs(b - 400) <= 10);
        widget->SetDialogRunner(driver([&](CDlgMeasurementTool_Range &d) {
            QCOMPARE(d.windowTitle(), QString("RSSI Power Min/Max/Avg over time"));
            QCOMPARE(d.clStartTime, utc(T0 + a));
            // The span in seconds goes into a QTime; this works because b - a is far below one
            // day.
            QCOMPARE(d.clTimeRange, QTime::fromMSecsSinceStartOfDay(int(b - a) * 1000));
            QCOMPARE(d.ullFreqStart, 100490000ull);
            QTest::mouseClick(d.Raw_Control(CDlgMeasurementTool_Range::Ctl_Ok), Qt::LeftButton);
        }));
        // Ok runs the level tool over the selected time, from T0+a to T0+b.
        click(W::ActionToXy);
        QCOMPARE(doc->ToolResult_Get()->lResultKind, 2);
        QCOMPARE(widget->Request_Get().tTimeStart, T0 + a);
        QCOMPARE(widget->Request_Get().tTimeEnd, T0 + b);

        // A waterfall proposes the job's whole band; cancelled, nothing runs.
        run(3, T0 + 60, T0 + 60);
        // The Range action is disabled for a waterfall, so the test calls the slot directly
        // through Raw_Tool_Range.
        QCOMPARE(widget->Action_Get(W::ActionRange)->isEnabled(), false);
        widget->SetDialogRunner(driver([&](CDlgMeasurementTool_Range &d) {
            QCOMPARE(d.ullFreqStart, 99000000ull);
            QCOMPARE(d.ullFreqStop, 101000000ull);
            QTest::mouseClick(d.Raw_Control(CDlgMeasurementTool_Range::Ctl_Cancel), Qt::LeftButton);
        }));
        widget->Raw_Tool_Range();
        // Cancel makes the runner return a rejected result, and the waterfall result stays in
        // place.
        QCOMPARE(doc->ToolResult_Get()->lResultKind, 3);
        QVERIFY(prompt.calls.isEmpty());
    }
};

// QTest runs the private slots in declaration order, and the order matters here. noResult relies
// on toolBar and init having left no result. rangeAgain runs on the document restarted by
// optionsKeptOverRestart.
QTEST_MAIN(TestToolResultDock)
#include "tst_toolresultdock.moc"
