// The "Measure Information" dock on a real result database, driven offscreen with mouse and
// keys: what each measure type shows and enables, a time tree click that loads a measurement,
// the event list and its overlay, the time and event steps, the tools and the local event
// editor (whose edits the shown measurement follows at once).
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <climits>

#include "../common_widgets/helper_eventdlg.h"
#include "dockdata.h"
#include "measurementdock.h"
#include "measurementreport.h"
#include "ondaroviewer/qdialog/cdlgmeasurementtoolrange.h"
#include "ondaroviewer/qdialog/qdlgeventcfgpreview.h"
#include "ondaroviewer/qwidget/cwidgetconstellation.h"
#include "ondaroviewer/qwidget/cwidgetlocationtime.h"
#include "ondaroviewer/qwidget/cwidgetspectrum.h"
#include "ondaroviewer/qwidget/cwidgetviewmeasurement.h"
#include "ondaroviewer/qwidget/cwidgetviewtoolresult.h"
#include "prompt.h"
#include "qmodellocationtime.h"
#include "recorderrun.h"
#include "screenshot.h"
#include "testenv.h"

using namespace DockData;
using W = CWidgetViewMeasurement;

namespace {
// Times in these tests are seconds since the epoch, shown in UTC.
QDateTime utc(int64_t t) { return QDateTime::fromSecsSinceEpoch(t, Qt::UTC); }

// "0-7,17-21" -> the numbers it names.
QList<int> numbers(const QString &ranges)
{
    QList<int> out;
    // A single number such as "3" has equal ends and yields just 3; an empty string yields an
    // empty list.
    for (const QString &part : ranges.split(',', Qt::SkipEmptyParts)) {
        const QStringList ends = part.split('-');
        for (int i = ends.first().toInt(); i <= ends.last().toInt(); ++i)
            out << i;
    }
    return out;
}

// The dialog of a tool button, shown without a modal loop and driven by the test.
template <class D> std::function<int(QDialog *)> driver(std::function<void(D &)> drive)
{
    // The returned runner stands in for the dialog's modal loop: the widget hands it the dialog,
    // the test drives it, and the dialog's result is returned as exec would return it.
    return [drive](QDialog *dialog) {
        // Any dialog of another class stops the whole test run at once.
        D *d = qobject_cast<D *>(dialog);
        if (!d)
            qFatal("the dock opened an unexpected dialog");
        d->show();
        if (!QTest::qWaitForWindowExposed(d))
            qFatal("dialog not shown");
        drive(*d);
        d->hide();
        // result() is whatever the driven Ok or Cancel click set.
        return d->result();
    };
}
}

// One document on docks.mfdb and one dock are shared by all slots; init returns them to the loaded
// location before every case, and prompt collects the boxes of the shared document.
class TestMeasurementDock : public QObject
{
    Q_OBJECT
    OndaroScriptedPrompt prompt;
    COndaroViewerDoc *doc = nullptr;
    W *widget = nullptr;
    DockFrame *frame = nullptr;

    // Selection goes through the document and must return an empty error text; the second argument
    // is passed unchanged.
    void select(int64_t t) { QCOMPARE(doc->Measurement_Select(time_t(t), ~0ull - 1), QString()); }
    // Reads the time of the measurement the widget shows, not the one the document holds.
    int64_t shownTime() const { return widget->Shown_Get().stRecord.Measurement.MeasureTime; }
    // The action must exist and be enabled; the click goes to its tool bar button, so the real
    // button path is used.
    void click(int number)
    {
        QAction *action = widget->Action_Get(number);
        QVERIFY(action && action->isEnabled());
        QTest::mouseClick(frame->bar->widgetForAction(action), Qt::LeftButton);
    }
    // Names of the document's local event list, in list order.
    QStringList localNames() const
    {
        QStringList names;
        for (const StructEventList &e : *doc->LocalEvents_Get())
            names << QString::fromUtf8(e.EventCfg.EventCfgName);
        return names;
    }
    // Drags a band over the spectrum, from one frequency to another.
    void dragBand(uint64_t from, uint64_t to)
    {
        CWidgetSpectrum *s = widget->Spectrum_Get();
        // The axes of a paint at the laid-out size.
        QCoreApplication::processEvents();
        // Events are processed and the spectrum repainted, so LastResult holds the axes at the
        // laid-out size before pixels are derived from them.
        s->repaint();
        const StructDrawXyResult &r = s->LastResult();
        Drag(s, WidgetTest::PixelOf(r, s->BinOfFrequency(from)), WidgetTest::PixelOf(r, s->BinOfFrequency(to)));
    }

private slots:
    void initTestCase()
    {
        doc = new COndaroViewerDoc;
        doc->SetPrompt(&prompt);
        QCOMPARE(doc->Sql_CreateLocal(TestEnv::root() + "/docks.mfdb"), QString());
        // Store fills the database with the data that the cases' times and expected texts refer
        // to.
        QVERIFY(Store(*doc));
        widget = new W(nullptr, Qt::WindowFlags(), doc);
        frame = new DockFrame(widget, QStringLiteral("Measure Information"));
        widget->CreateToolBar(frame->bar);
        frame->window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame->window));
    }
    void cleanupTestCase()
    {
        delete frame;
        delete doc;
    }
    // Every case starts from the location as loaded, with the database's event definitions.
    void init()
    {
        // The stored local event list for the location is removed, so every case starts from the
        // database's definitions.
        doc->Settings_Get()->remove(QStringLiteral("LocationEvents_%1").arg(Location));
        doc->Location_NewSelected(Location);
        // A runner set by an earlier case is cleared, and prompt.calls is emptied so each case
        // counts only its own boxes.
        widget->SetDialogRunner(nullptr);
        prompt.calls.clear();
    }

    void toolBar()
    {
        QToolBar bar;
        // A widget without a document, for checking the tool bar in isolation.
        W own(nullptr, Qt::WindowFlags(), nullptr);
        own.CreateToolBar(&bar);
        // 22 numbered actions plus three further entries in the bar.
        QCOMPARE(bar.actions().size(), 22 + 3);
        for (int i = 0; i < 22; ++i) {
            // Each action carries its own number as data, and all start disabled.
            QCOMPARE(own.Action_Get(i)->data().toUInt(), uint(i));
            QVERIFY(!own.Action_Get(i)->isEnabled());
        }
        for (int i : {8, 9, 10, 11, 12})
            QVERIFY2(!own.Action_Get(i)->icon().isNull(), qPrintable(QString::number(i)));
        QCOMPARE(own.Action_Get(2)->text() + "|" + own.Action_Get(2)->toolTip(), QString("< 5m|Find last before 5 minutes"));
        QCOMPARE(own.Action_Get(12)->text() + "|" + own.Action_Get(12)->toolTip(), QString("Trigger|Check temporary triggers"));
        QCOMPARE(own.Action_Get(21)->text() + "|" + own.Action_Get(21)->toolTip(), QString(">||Find last event from type"));
        QCOMPARE(own.Action_Get(17)->toolTip(), QString("Find record type"));
        // Box 17 sits at the same number as action 17 but has a tooltip of its own.
        QCOMPARE(own.Box_Get(17)->toolTip(), QString("Find event type"));
        QCOMPARE(own.Box_Get(17)->maxVisibleItems(), 10);
        // Without a document an update changes nothing.
        own.UpdateMeasurement();
        QVERIFY(own.TopLabel_Get()->isHidden());
    }

    // Runs before any case selects a measurement, since the slots run in declaration order; init
    // selects only the location.
    void noMeasurement()
    {
        QCOMPARE(frame->dock->windowTitle(), QString("Measure Information"));
        QVERIFY(widget->TopLabel_Get()->isVisible());
        QCOMPARE(widget->TopLabel_Get()->text(), QString("No data selected..."));
        QVERIFY(!widget->Spectrum_Get()->isVisible());
        QVERIFY(!widget->EventList_Get()->isVisible());
        for (int i = 0; i < 22; ++i)
            QVERIFY(!widget->Action_Get(i)->isEnabled());
        QCOMPARE(widget->Box_Get(17)->count(), 0);
    }

    void byType_data()
    {
        QTest::addColumn<qint64>("time");
        QTest::addColumn<QString>("shown");    // the visible children
        QTest::addColumn<QString>("enabled");  // the enabled actions
        QTest::addColumn<QString>("text");     // carrier lines or the report's first line
        QTest::addColumn<int>("reportWidth");
        // At T0 the spectrum has no event results, so 15 and 16 (steps over the selected event)
        // stay off while 17 to 21 are on.
        QTest::newRow("spectrum") << T0 << QString("spectrum events") << QString("0-14,17-21") << QString("") << 0;
        QTest::newRow("carriers") << FindTime << QString("spectrum carriers events") << QString("0-7")
                                  << QString("0: TETRA MCC: 262,MNC: 1,LA: 4711|100.5MHz: DMR|99.7MHz: Carrier|100.9MHz:  Unknown carrier...")
                                  << 0;
        // The report is capped at 300 pixels beside a spectrum or constellation; shown alone, for
        // DMR, it has no cap.
        QTest::newRow("carrier") << CarrierTime << QString("spectrum report events") << QString("0-7") << QString("Generic measurement") << 300;
        QTest::newRow("tetra") << TetraTime << QString("constellation report events") << QString("0-7") << QString("TETRA measurement") << 300;
        QTest::newRow("dmr") << DmrTime << QString("report events") << QString("0-7") << QString("DMR measurement") << QWIDGETSIZE_MAX;
    }
    void byType()
    {
        QFETCH(qint64, time);
        QFETCH(QString, shown);
        QFETCH(QString, enabled);
        QFETCH(QString, text);
        QFETCH(int, reportWidth);
        select(time);
        QCOMPARE(shownTime(), time);
        // The visibility of each child is compared in both directions: listed children must be
        // visible and unlisted ones hidden.
        const QStringList visible = shown.split(' ');
        const QList<QPair<QString, QWidget *>> children = {
            {"top", widget->TopLabel_Get()},         {"spectrum", widget->Spectrum_Get()},
            {"carriers", widget->CarrierList_Get()}, {"constellation", widget->Constellation_Get()},
            {"report", widget->Report_Get()},        {"events", widget->EventList_Get()},
            {"status", widget->StatusLabel_Get()}};
        for (const auto &c : children)
            QVERIFY2(c.second->isVisible() == visible.contains(c.first), qPrintable(c.first));
        // For example, "0-7" must enable 0 to 7 and leave 8 to 21 disabled.
        const QList<int> on = numbers(enabled);
        for (int i = 0; i < 22; ++i)
            QVERIFY2(widget->Action_Get(i)->isEnabled() == on.contains(i), qPrintable(QString::number(i)));
        // The dock title comes from Text_MeasurementTitle and must contain the measurement's UTC
        // time and its 250 ms duration.
        QCOMPARE(frame->dock->windowTitle(), Text_MeasurementTitle(widget->Shown_Get().stRecord.Measurement));
        QVERIFY(frame->dock->windowTitle().contains(
            "(Date&&Time: " + utc(time).toString("yyyy-MM-dd hh:mm:ss") + ", Duration: 250 ms)"));
        if (visible.contains("carriers")) {
            QTreeWidget *list = widget->CarrierList_Get();
            QCOMPARE(list->headerItem()->text(0), QString("Carrier"));
            QStringList lines;
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                lines << list->topLevelItem(i)->text(0);
            // The carrier lines are joined with '|' to compare them against one text.
            QCOMPARE(lines.join('|'), text);
            QCOMPARE(list->maximumWidth(), 300);
        }
        if (visible.contains("report")) {
            // The report's first line identifies the measure type, and the whole text equals
            // Text_MeasurementReport of the shown measurement.
            QCOMPARE(widget->Report_Get()->toPlainText().section('\n', 0, 0), text);
            QCOMPARE(widget->Report_Get()->toPlainText(), Text_MeasurementReport(widget->Shown_Get().stRecord.Measurement));
            QCOMPARE(widget->Report_Get()->maximumWidth(), reportWidth);
            QVERIFY(widget->Report_Get()->font().fixedPitch());
        }
        if (visible.contains("constellation"))
            QVERIFY(widget->Constellation_Get()->PointCount() > 0);
        if (visible.contains("spectrum"))
            QVERIFY(widget->Spectrum_Get()->PointCount(0) > 0);
        QVERIFY(prompt.calls.isEmpty());
        QCoreApplication::processEvents(); // the tool bar's layout
        TestEnv::saveScreenshot(&frame->window, QStringLiteral("measurementdock_") + QTest::currentDataTag());
    }

    // The user opens the time tree down to the TETRA measurement's second: the dock shows it.
    void timeTreeClick()
    {
        QWidget window;
        CWidgetLocationTime tree(nullptr, Qt::WindowFlags(), doc);
        QVBoxLayout layout(&window);
        layout.addWidget(&tree);
        window.resize(420, 420);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        doc->Location_NewSelected(Location);
        CTreeViewLocationTime *view = tree.View_Get();
        // Each click opens the next level; scrollTo keeps the item's rectangle inside the viewport
        // so the click hits it.
        for (uint level = 0; level <= 5; ++level) {
            QStandardItem *item = doc->ModelLocationTime_Get()->FindItem(utc(TetraTime), level);
            QVERIFY2(item, qPrintable(QString::number(level)));
            view->scrollTo(item->index());
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(item->index()).center());
        }
        QCOMPARE(shownTime(), TetraTime);
        QVERIFY(widget->Constellation_Get()->isVisible());
        QVERIFY(widget->Report_Get()->toPlainText().startsWith("TETRA measurement"));
        QVERIFY(prompt.calls.isEmpty());
    }

    void eventList()
    {
        // At T0 + 60 there is one result, the "Tone" event.
        select(T0 + 60);
        QListWidget *list = widget->EventList_Get();
        QCOMPARE(list->count(), 1);
        QVERIFY(list->item(0)->text().startsWith("Tone: "));
        QVERIFY(list->item(0)->isSelected());
        QVERIFY(widget->Spectrum_Get()->EventMarkCount() > 0);
        // Position 1 is remembered as the event last shown.
        QCOMPARE(widget->RememberedEvent_Get(), 1);
        QVERIFY(widget->Action_Get(15)->isEnabled() && widget->Action_Get(16)->isEnabled());
        // Rows are at least two, at most max(results, 3) lines high.
        QCOMPARE(list->maximumHeight(), 3 * list->minimumHeight() / 2);
        QComboBox *types = widget->Box_Get(17);
        QCOMPARE(types->count(), 2);
        // The type box lists Tone, then Quiet; Quiet's data is its position, 2.
        QCOMPARE(types->itemText(0) + types->itemText(1), QString("ToneQuiet"));
        QCOMPARE(types->itemData(1, Qt::UserRole).toUInt(), 2u);
        QCoreApplication::processEvents(); // the tool bar's layout
        TestEnv::saveScreenshot(&frame->window, QStringLiteral("measurementdock_event"));

        // A click into the spectrum drops a band: the list's selection and the overlay go, the row stays.
        dragBand(100300000, 100700000);
        QVERIFY(widget->Spectrum_Get()->EventMarkCount() > 0);
        const StructDrawXyResult &r = widget->Spectrum_Get()->LastResult();
        QTest::mouseClick(widget->Spectrum_Get(), Qt::LeftButton, Qt::NoModifier,
                          WidgetTest::PixelOf(r, widget->Spectrum_Get()->BinOfFrequency(99500000)));
        QVERIFY(!list->item(0)->isSelected());
        // Only the selection goes; the current row is still 0.
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(widget->Spectrum_Get()->EventMarkCount(), 0);
        // Clicking the row shows the event again.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(list->item(0)).center());
        QVERIFY(list->item(0)->isSelected());
        QVERIFY(widget->Spectrum_Get()->EventMarkCount() > 0);

        // A measurement without results empties the list and the overlay.
        select(T0);
        QCOMPARE(list->count(), 0);
        QCOMPARE(widget->Spectrum_Get()->EventMarkCount(), 0);
        QVERIFY(!widget->Action_Get(15)->isEnabled());
        QVERIFY(widget->Action_Get(17)->isEnabled());
        QCOMPARE(widget->RememberedEvent_Get(), 1);
    }

    // Seven results give the list room for seven lines; the row searched for is selected.
    void sevenResults()
    {
        QList<StructEventList> &local = *doc->LocalEvents_Get();
        const StructEventList tone = local.first();
        // Six copies of "Tone" are named "Tone 2" to "Tone 7" with distinct event numbers; the
        // assignment is rebuilt because the list was edited directly.
        for (uint32_t k = 2; k <= 7; ++k) {
            StructEventList copy = tone;
            copy.AssignEvent.AssignEventNr = 10 + k;
            std::snprintf(copy.EventCfg.EventCfgName, sizeof copy.EventCfg.EventCfgName, "Tone %u", k);
            local.append(copy);
        }
        doc->Raw_EventList_BuildLocalAssigned();
        select(T0);
        QCOMPARE(doc->Measurement_Event_NextOrLast(doc->ViewMeasurement_Get().stMeasurementSql, 0, true, 5), QString());
        QListWidget *list = widget->EventList_Get();
        QCOMPARE(list->count(), 7);
        // Seven results allow seven lines; with a minimum of two lines, one line is minimumHeight
        // / 2.
        QCOMPARE(list->maximumHeight(), 7 * list->minimumHeight() / 2);
        // Positions: Tone 1, Quiet 2 (no hit), the copies 3 to 8; position 5, "Tone 4", is row 3.
        QCOMPARE(list->currentRow(), 3);
        QVERIFY(list->currentItem()->text().startsWith("Tone 4: "));
        QCOMPARE(widget->RememberedEvent_Get(), 5);
        // Tone, Quiet and the six copies give eight types.
        QCOMPARE(widget->Box_Get(17)->count(), 8);
    }

    // The event row to select for a measurement's results.
    void chooseEventRow_data()
    {
        QTest::addColumn<QList<int32_t>>("positions");
        QTest::addColumn<int>("userDefined");
        QTest::addColumn<int>("remembered");
        QTest::addColumn<int>("row");
        // Position 2 was searched; its last occurrence is at index 2.
        QTest::newRow("last of the searched position") << QList<int32_t>{1, 2, 2} << 2 << 1 << 2;
        // 2147483647 means nothing was searched, so the first row with the remembered position 1
        // is chosen, which is index 1.
        QTest::newRow("not searched: the remembered one") << QList<int32_t>{2, 1, 1} << 2147483647 << 1 << 1;
        QTest::newRow("remembered at the start") << QList<int32_t>{1, 2, 2} << 2147483647 << 1 << 0;
        // Neither position occurs, so row 0 is chosen; no results give -1.
        QTest::newRow("neither: the first") << QList<int32_t>{3, 4} << 2147483647 << 1 << 0;
        QTest::newRow("no results") << QList<int32_t>{} << 1 << 1 << -1;
    }
    void chooseEventRow()
    {
        QFETCH(QList<int32_t>, positions);
        QFETCH(int, userDefined);
        QFETCH(int, remembered);
        QFETCH(int, row);
        QCOMPARE(Dock_ChooseEventRow(positions, userDefined, remembered), row);
    }

    void stepMeasure_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("expect");
        QTest::addColumn<QString>("error");
        // The numbers 0 to 7 step back and forth by one measurement, 5 minutes, 30 minutes and 1
        // hour.
        QTest::newRow("<") << 0 << T0 + 120 << T0 + 60 << QString("");
        QTest::newRow(">") << 1 << T0 << T0 + 60 << QString("");
        // T0 + 500 minus 300 s is T0 + 200; the row expects T0 + 120, the last time in these rows
        // before that point.
        QTest::newRow("< 5m") << 2 << T0 + 500 << T0 + 120 << QString("");
        QTest::newRow("5m >") << 3 << T0 + 60 << T0 + 500 << QString("");
        // T0 + 2400 minus 1800 s is T0 + 600, and T0 + 500 is the last time before it; 1 hour back
        // from T0 + 6100 is T0 + 2500, giving T0 + 2400.
        QTest::newRow("< 30m") << 4 << T0 + 2400 << T0 + 500 << QString("");
        QTest::newRow("30m >") << 5 << T0 + 500 << T0 + 2400 << QString("");
        QTest::newRow("< 1h") << 6 << T0 + 6100 << T0 + 2400 << QString("");
        QTest::newRow("1h >") << 7 << T0 + 2400 << T0 + 6100 << QString("");
        // At the last time the step stays where it is and raises an error box naming the measure
        // type; the TETRA row shows the same when stepping back.
        QTest::newRow("> past the end") << 1 << T0 + 6100 << T0 + 6100 << QString("No more spectrum (avg) results.");
        QTest::newRow("< TETRA alone") << 0 << TetraTime << TetraTime << QString("No more TETRA channel results.");
    }
    void stepMeasure()
    {
        QFETCH(int, number);
        QFETCH(qint64, from);
        QFETCH(qint64, expect);
        QFETCH(QString, error);
        select(from);
        click(number);
        QCOMPARE(shownTime(), expect);
        // Widget and document must agree on the measurement after the step.
        QCOMPARE(doc->ViewMeasurement_Get().stRecord.Measurement.MeasureTime, expect);
        if (error.isEmpty()) {
            QVERIFY(prompt.calls.isEmpty());
        } else {
            QCOMPARE(prompt.calls.size(), 1);
            // Failures use the critical box with the title "Error".
            QCOMPARE(prompt.calls.at(0).kind + "|" + prompt.calls.at(0).title + "|" + prompt.calls.at(0).text,
                     "critical|Error|" + error);
        }
    }

    void stepEvents()
    {
        select(T0);
        click(14); // any event, next
        QCOMPARE(shownTime(), T0 + 60);
        click(16); // the selected event ("Tone"), next
        QCOMPARE(shownTime(), T0 + 2400);
        // The shown record carries the position of the event searched for, 1.
        QCOMPARE(widget->Shown_Get().lUserDefinedData, 1);
        click(13); // any event, previous
        QCOMPARE(shownTime(), T0 + 60);
        click(15); // the selected event, previous: none before
        QCOMPARE(shownTime(), T0 + 60);
        // Only the failed backward search raised a box.
        QCOMPARE(prompt.calls.size(), 1);
        QCOMPARE(prompt.calls.at(0).text, QString("No more events."));

        // By event type: "Quiet" never triggers; "Tone" from either end.
        QComboBox *types = widget->Box_Get(17);
        QCOMPARE(types->currentIndex(), 0);
        // Down moves the type box from Tone to Quiet.
        QTest::keyClick(types, Qt::Key_Down);
        QCOMPARE(types->currentText(), QString("Quiet"));
        click(19);
        QCOMPARE(prompt.calls.size(), 2);
        QCOMPARE(prompt.calls.at(1).text, QString("No more events."));
        QCOMPARE(shownTime(), T0 + 60);
        QCOMPARE(types->currentIndex(), 1); // the box is kept while nothing changed
        QTest::keyClick(types, Qt::Key_Up);
        click(21); // ">|": the last
        QCOMPARE(shownTime(), T0 + 6100);
        click(20); // "|<": the first
        QCOMPARE(shownTime(), T0 + 60);
        // With Tone selected, 19 steps to the next event of that type and 18 back to the previous
        // one.
        click(19);
        QCOMPARE(shownTime(), T0 + 2400);
        click(18);
        QCOMPARE(shownTime(), T0 + 60);
        QCOMPARE(prompt.calls.size(), 2);
    }

    void tools()
    {
        select(T0 + 60);
        click(10);
        const StructToolResultMeasurement *result = doc->ToolResult_Get();
        // Tool 10 runs on the shown measurement alone: the request spans only T0 + 60 and the
        // record's band from 99 to 101 MHz.
        QCOMPARE(result->lResultKind, 3);
        const StructMeasurementToolRange &request = widget->ToolRequest_Get();
        QCOMPARE(request.tTimeStart, T0 + 60);
        QCOMPARE(request.tTimeEnd, T0 + 60);
        QCOMPARE(request.ullFreqStart, 99000000ull);
        QCOMPARE(request.ullFreqStop, 101000000ull);
        QCOMPARE(request.stStartSql.AssignRecordNr, 5u);
        click(11);
        QCOMPARE(result->lResultKind, 4);

        // Range: the dialog proposes five minutes from the measurement over the whole record range.
        bool ran = false;
        widget->SetDialogRunner(driver<CDlgMeasurementTool_Range>([&](CDlgMeasurementTool_Range &d) {
            ran = true;
            QCOMPARE(d.windowTitle(), QString("Spectrum Power Min/Max/Avg over time"));
            QCOMPARE(d.clStartTime, utc(T0 + 60));
            QCOMPARE(d.clTimeRange, QTime(0, 5, 0));
            QCOMPARE(d.ullRecordFreqStart, 99000000ull);
            QCOMPARE(d.ullRecordFreqStop, 101000000ull);
            QCOMPARE(d.ullSelectedFreqStart, 0ull);
            QCOMPARE(d.lFrequencyMode, 1);
            QVERIFY(!d.bEqualFrequencyAllowed);
            // A running import's new times reach the open dialog.
            emit doc->Signal_Update_NewLocation_Time(Location, T0, T0 + 9000);
            QCOMPARE(d.clDataEnd, utc(T0 + 9000));
            QTest::mouseClick(d.Raw_Control(CDlgMeasurementTool_Range::Ctl_Ok), Qt::LeftButton);
        }));
        click(8);
        QVERIFY(ran);
        // This announcement comes after the dialog has closed, while nothing is open to receive
        // it.
        emit doc->Signal_Update_NewLocation_Time(Location, T0, T0 + 9001); // the dialog is gone
        QCOMPARE(result->lResultKind, 1);
        // Ok takes the proposed five minutes: T0 + 60 to T0 + 360.
        QCOMPARE(request.tTimeStart, T0 + 60);
        QCOMPARE(request.tTimeEnd, T0 + 360);
        QCOMPARE(request.ullFreqStop, 101000000ull);

        // Cancelled: nothing runs.
        widget->SetDialogRunner(driver<CDlgMeasurementTool_Range>([](CDlgMeasurementTool_Range &d) {
            QCOMPARE(d.windowTitle(), QString("RSSI Power Min/Max/Avg over time"));
            QVERIFY(d.bEqualFrequencyAllowed);
            QTest::mouseClick(d.Raw_Control(CDlgMeasurementTool_Range::Ctl_Cancel), Qt::LeftButton);
        }));
        click(9);
        QCOMPARE(result->lResultKind, 1);

        // With a band dragged over the tone, level over time takes the band.
        dragBand(100400000, 100600000);
        uint64_t selected[2] = {0, 0};
        widget->SetDialogRunner(driver<CDlgMeasurementTool_Range>([&](CDlgMeasurementTool_Range &d) {
            selected[0] = d.ullSelectedFreqStart;
            selected[1] = d.ullSelectedFreqStop;
            QCOMPARE(d.ullFreqStart, selected[0]);
            TestEnv::saveScreenshot(&d, QStringLiteral("measurementdock_rangedialog"));
            QTest::mouseClick(d.Raw_Control(CDlgMeasurementTool_Range::Ctl_Ok), Qt::LeftButton);
        }));
        click(9);
        // The band comes back from pixels, so each edge may differ by up to 5 kHz from the dragged
        // frequency.
        QVERIFY(qAbs(qint64(selected[0]) - 100400000) <= 5000);
        QVERIFY(qAbs(qint64(selected[1]) - 100600000) <= 5000);
        QCOMPARE(result->lResultKind, 2);
        QCOMPARE(request.ullFreqStart, selected[0]);
        QCOMPARE(request.ullFreqStop, selected[1]);
        // A measurement before the location's first recorded time: the dialog starts at that time.
        const QString database = TestEnv::root() + "/docks.mfdb";
        // The location's start is moved to T0 + 100, after the measurement at T0 + 60, and is
        // restored before the comparison so a failed check cannot leave it changed for later
        // cases.
        DocSupport::sql(database, QStringLiteral("UPDATE Location_Table SET LocationDataStart = %1 WHERE LocationNr = %2")
                                      .arg(T0 + 100)
                                      .arg(Location));
        QDateTime first;
        widget->SetDialogRunner(driver<CDlgMeasurementTool_Range>([&](CDlgMeasurementTool_Range &d) {
            first = d.clStartTime;
            QTest::mouseClick(d.Raw_Control(CDlgMeasurementTool_Range::Ctl_Cancel), Qt::LeftButton);
        }));
        click(8);
        DocSupport::sql(database, QStringLiteral("UPDATE Location_Table SET LocationDataStart = %1 WHERE LocationNr = %2")
                                      .arg(T0)
                                      .arg(Location));
        QCOMPARE(first, utc(T0 + 100));
        // The cancelled dialog leaves the level result, kind 2.
        QCOMPARE(result->lResultKind, 2);
        // Drop the band again (it is kept per job).
        QTest::mouseClick(widget->Spectrum_Get(), Qt::LeftButton, Qt::NoModifier,
                          WidgetTest::PixelOf(widget->Spectrum_Get()->LastResult(),
                                              widget->Spectrum_Get()->BinOfFrequency(99500000)));
        QVERIFY(prompt.calls.isEmpty());
    }

    void triggerCancelled()
    {
        select(T0 + 60);
        // The names before the dialog, so Cancel can be shown to change nothing.
        const QStringList before = localNames();
        bool ran = false;
        widget->SetDialogRunner(driver<QDlgEventCfgPreview>([&](QDlgEventCfgPreview &d) {
            ran = true;
            QCOMPARE(d.windowTitle(), QString("Local Event configuration"));
            // The dialog holds the job's two events, Tone and Quiet, along with the job, record
            // configuration and SDR of the shown measurement.
            QCOMPARE(d.clEventList.size(), 2);
            QCOMPARE(d.clEventListSql.size(), 2);
            QCOMPARE(d.stAssignRecord.AssignRecordNr, 5u);
            QCOMPARE(d.stRecordCfg.RecordCfgNr, 2u);
            QCOMPARE(d.stSdrInfo.SdrNr, 3u);
            QCOMPARE(d.ullSelectedFreqStart, 99000000ull);
            QCOMPARE(d.lStartIndex, 0);
            QVERIFY(widget->Spectrum_Get()->EventMarkCount() > 0); // the preview
            TestEnv::saveScreenshot(&d, QStringLiteral("measurementdock_eventdialog"));
            EventDlg::Click(d, QDlgEventCfg::Ctl_Cancel);
        }));
        click(12);
        QVERIFY(ran);
        QCOMPARE(localNames(), before);
        QCOMPARE(widget->Spectrum_Get()->EventMarkCount(), 0);
        QVERIFY(!widget->EventList_Get()->item(0)->isSelected());
        // Cancel writes no event list to the settings; init removed any list stored earlier.
        QVERIFY(!doc->Settings_Get()->contains(QStringLiteral("LocationEvents_%1/NumberOfEvents").arg(Location)));
    }

    // The job's configuration cannot be read: the error is shown, no dialog opens, and the event
    // shown in the spectrum is dropped.
    void triggerWithoutConfiguration()
    {
        select(T0 + 60);
        QVERIFY(widget->Spectrum_Get()->EventMarkCount() > 0);
        const QString database = TestEnv::root() + "/docks.mfdb";
        // The job's stored blob is kept as hex; its size rules out an empty read, so the restore
        // below puts real data back.
        const QString blob =
            DocSupport::sql(database, "SELECT hex(AssignRecordData) FROM AssignRecord_Table WHERE AssignRecordNr = 5").trimmed();
        QVERIFY(blob.size() > 16);
        // One zero byte replaces the blob, so the job's configuration cannot be read.
        DocSupport::sql(database, "UPDATE AssignRecord_Table SET AssignRecordData = X'00' WHERE AssignRecordNr = 5");
        bool opened = false;
        // The runner accepts any dialog class and only records that one opened.
        widget->SetDialogRunner([&](QDialog *) {
            opened = true;
            return int(QDialog::Rejected);
        });
        click(12);
        // The blob is restored before the checks, so a failed check cannot leave the database
        // damaged for later cases.
        DocSupport::sql(database, "UPDATE AssignRecord_Table SET AssignRecordData = X'" + blob + "' WHERE AssignRecordNr = 5");
        QVERIFY(!opened);
        QCOMPARE(prompt.calls.size(), 1);
        QCOMPARE(prompt.calls.at(0).title + "|" + prompt.calls.at(0).text, QString("Error|Assign record data corrupt!"));
        QCOMPARE(widget->Spectrum_Get()->EventMarkCount(), 0);
        QVERIFY(!widget->EventList_Get()->item(0)->isSelected());
    }

    // Deleting "Tone" in the editor: the other job's definition stays behind the edited ones,
    // the list is stored, and the shown measurement no longer lists the event.
    void triggerAccepted()
    {
        // A copy of the first event is put in front and moved to job 6; the assignment is rebuilt
        // after the direct edit.
        StructEventList other = doc->LocalEvents_Get()->first();
        other.AssignRecord.AssignRecordNr = 6;
        std::strcpy(other.EventCfg.EventCfgName, "Other job");
        doc->LocalEvents_Get()->prepend(other);
        doc->Raw_EventList_BuildLocalAssigned();
        select(T0 + 60);
        // The job-6 event does not apply to this measurement, so still only one result is listed.
        QCOMPARE(widget->EventList_Get()->count(), 1);
        QSignalSpy recordCfg(doc, &COndaroViewerDoc::LocationTime_UpdateRecordCfg);
        widget->SetDialogRunner(driver<QDlgEventCfgPreview>([](QDlgEventCfgPreview &d) {
            EventDlg::ClickRow(d, 0);
            EventDlg::Click(d, QDlgEventCfg::Ctl_Delete);
            EventDlg::Click(d, QDlgEventCfg::Ctl_Ok);
        }));
        click(12);
        // Tone is gone; the edited job's remaining event, Quiet, now comes before the other job's
        // definition.
        QCOMPARE(localNames(), QStringList({"Quiet", "Other job"}));
        QCOMPARE(recordCfg.size(), 1);
        QCOMPARE(shownTime(), T0 + 60);
        QCOMPARE(widget->EventList_Get()->count(), 0);
        QVERIFY(!widget->Action_Get(15)->isEnabled());
        QCOMPARE(widget->Box_Get(17)->count(), 1);
        QCOMPARE(widget->Box_Get(17)->itemText(0), QString("Quiet"));
        // Two events are stored for the location.
        QCOMPARE(doc->Settings_Get()->value(QStringLiteral("LocationEvents_%1/NumberOfEvents").arg(Location)).toInt(), 2);
        QVERIFY(prompt.calls.isEmpty());
    }

    // What the real recorder measured on the simulated receiver (a tone at 100.5 MHz that its
    // "Tone" event reports): the first measurement with its event, and the range tool over the
    // five minutes from it (the whole recording) in the tool result dock.
    void recorderMeasurements()
    {
        RecorderCase c(QStringLiteral("rec"), QStringLiteral(ONDARO_RTLSDR_DRIVER));
        QCOMPARE(RecorderRun::prepare(c), QString());
        QProcess p;
        RecorderRun::start(c, p);
        QVERIFY(p.state() == QProcess::Running);
        // The recorder runs until its command file has three lines; the docks then show what it
        // wrote.
        QTRY_VERIFY_WITH_TIMEOUT(RecorderRun::lineCount(RecorderRun::commandFile(c)) >= 3, 60000);
        QVERIFY(RecorderRun::quit(p));
        QStringList names;
        const QList<QList<StructMonitorRecord>> files = c.readResults(&names);
        QVERIFY(!files.isEmpty());
        QStringList paths;
        for (const QString &n : names)
            paths << c.results + "/" + n;

        COndaroViewerDoc recorded;
        OndaroScriptedPrompt own;
        recorded.SetPrompt(&own);
        // A document and prompt of its own, so the shared database and the shared prompt are not
        // touched.
        QCOMPARE(recorded.Sql_CreateLocal(TestEnv::root() + "/recorded.mfdb"), QString());
        bool readThrough = false;
        recorded.Import_Files(paths, readThrough);
        auto *info = new W(nullptr, Qt::WindowFlags(), &recorded);
        DockFrame infoFrame(info, QStringLiteral("Measure Information"));
        info->CreateToolBar(infoFrame.bar);
        auto *results = new CWidgetViewToolResult(&recorded);
        DockFrame resultFrame(results, QStringLiteral("Measure result display"));
        results->CreateToolBar(resultFrame.bar);
        infoFrame.window.show();
        resultFrame.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&resultFrame.window));
        recorded.Location_NewSelected(files[0][0].Header.LocationNr);
        // INT64_MIN lies before every record, so the first measurement is selected.
        QCOMPARE(recorded.Measurement_Select(time_t(INT64_MIN), ~0ull - 1), QString());

        QCOMPARE(info->Shown_Get().stRecord.Measurement.MeasureType, uint8_t(MeasureType_SpectrumAvg));
        QVERIFY(info->Spectrum_Get()->isVisible());
        QCOMPARE(info->EventList_Get()->count(), 1);
        QVERIFY(info->EventList_Get()->item(0)->text().startsWith("Tone: "));
        QVERIFY(info->Spectrum_Get()->EventMarkCount() > 0);
        QCoreApplication::processEvents();
        TestEnv::saveScreenshot(&infoFrame.window, QStringLiteral("measurementdock_recorder"));

        info->SetDialogRunner(driver<CDlgMeasurementTool_Range>([](CDlgMeasurementTool_Range &d) {
            TestEnv::saveScreenshot(&d, QStringLiteral("measurementdock_recorder_range"));
            QTest::mouseClick(d.Raw_Control(CDlgMeasurementTool_Range::Ctl_Ok), Qt::LeftButton);
        }));
        // The button is clicked through this dock's own bar, because click() serves only the
        // shared widget.
        QTest::mouseClick(infoFrame.bar->widgetForAction(info->Action_Get(8)), Qt::LeftButton);
        QCOMPARE(recorded.ToolResult_Get()->lResultKind, 1);
        QCOMPARE(results->Shown_Get().lResultKind, 1);
        QVERIFY(results->Spectrum_Get()->isVisible());
        QVERIFY(results->ReportLabel_Get()->isVisible());
        QVERIFY(resultFrame.dock->windowTitle().startsWith("Spectrum Min/Avg/Max in time range   (Date&&Time: "));
        int measured = 0;
        // Every measurement in every file is counted; the report must name that number as the
        // measurements within the five minutes.
        for (const QList<StructMonitorRecord> &records : files)
            for (const StructMonitorRecord &r : records)
                measured += r.RecordKind == MonitorRecord_Measurement ? 1 : 0;
        QVERIFY2(results->ReportLabel_Get()->text().contains(QStringLiteral(": %1 measurements").arg(measured)),
                 qPrintable(results->ReportLabel_Get()->text()));
        QCoreApplication::processEvents();
        TestEnv::saveScreenshot(&resultFrame.window, QStringLiteral("toolresultdock_recorder"));
        QVERIFY(own.calls.isEmpty());
    }
};

// QTEST_MAIN creates the application object and runs the private slots in declaration order.
QTEST_MAIN(TestMeasurementDock)
#include "tst_measurementdock.moc"
