// The time dock on a real result database: a click on a second loads its measurements, the
// expansion survives a rebuild of the tree, the tool bar's entries, and the tree growing while a
// real-time import adds measurements (the model checked by Qt's tester throughout).
#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>

#include "docsupport.h"
#include "ondaroviewer/qwidget/cwidgetlocationtime.h"
#include "ondaroviewerdoc.h"
#include "prompt.h"
#include "qmodellocationtime.h"
#include "screenshot.h"
#include "testenv.h"

namespace {
QDateTime utc(int64_t t) { return QDateTime::fromSecsSinceEpoch(t, Qt::UTC); }
const int64_t t0 = utcSecs(2024, 12, 31, 23);
}

class TestTimeTreeView : public QObject
{
    Q_OBJECT

private slots:
    void clickExpandRestore()
    {
        const QString dir = TestEnv::root() + "/view";
        QDir().mkpath(dir);
        QCOMPARE(DocSupport::writeMonitorFile(dir + "/a.mf", 4, "Hafen", 1, t0, {t0 + 5, t0 + 5, t0 + 5, t0 + 65}), QString());
        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        CModelLocationTime *model = doc.ModelLocationTime_Get();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QWidget window;
        CWidgetLocationTime widget(nullptr, Qt::WindowFlags(), &doc);
        QToolBar bar;
        widget.CreateToolBar(&bar);
        QVBoxLayout layout(&window);
        layout.addWidget(&bar);
        layout.addWidget(&widget);
        window.resize(560, 360);
        connect(&doc, &COndaroViewerDoc::LocationTime_UpdateRecordCfg, &widget, &CWidgetLocationTime::UpdateRecordCfg);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(doc.Sql_CreateLocal(dir + "/result.mfdb"), QString());
        bool readThrough = false;
        doc.Import_Files({dir + "/a.mf"}, readThrough);
        doc.Location_NewSelected(4);
        CTreeViewLocationTime *view = widget.View_Get();

        // Open the levels down to the second by clicks, as the user does.
        for (uint level = 0; level <= 5; ++level) {
            QStandardItem *item = model->FindItem(utc(t0 + 5), level);
            QVERIFY2(item, qPrintable(QString::number(level)));
            view->scrollTo(item->index());
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(item->index()).center());
            QCOMPARE(view->currentIndex(), item->index());
        }
        QStandardItem *second = model->FindItem(utc(t0 + 5), 5);
        QCOMPARE(second->rowCount(), 3);
        QVERIFY(view->isExpanded(second->index()));
        QCOMPARE(model->FindItem(utc(t0 + 5), 4)->rowCount(), 1);
        QVERIFY(view->isExpanded(model->FindItem(utc(t0 + 5), 3)->index()));
        TestEnv::saveScreenshot(&window, "timetree_dock");

        // The tool bar: thirteen numbered entries, the record type box filled from the location.
        QCOMPARE(bar.actions().size(), 15);
        QCOMPARE(widget.Action_Get(1)->toolTip(), QString("Find last"));
        QCOMPARE(widget.Action_Get(12)->data().toUInt(), 12u);
        QCOMPARE(widget.Combo_Get(3)->count(), 1);
        QVERIFY(widget.Action_Get(5)->isEnabled());
        StructSqlMeasureItemNoBlob start;
        QVERIFY(widget.GetSearchStart(&start));
        QCOMPARE(start.LocationNr, 4u);
        QCOMPARE(start.MeasureTime, int64_t(0));
        // "^" collapses the tree.
        widget.Action_Get(2)->trigger();
        QVERIFY(!view->isExpanded(model->FindItem(utc(t0 + 5), 0)->index()));

        // A rebuild of the tree keeps what was open.
        view->expand(model->FindItem(utc(t0 + 5), 0)->index());
        view->expand(model->FindItem(utc(t0 + 5), 2)->index());
        view->StoreExpansion();
        doc.Location_NewSelected(4);
        QVERIFY(!model->FindItem(utc(t0 + 5), 1));
        for (uint level = 0; level <= 4; ++level)
            QVERIFY(doc.LocationTime_LoadLevel(utc(t0 + 5), level));
        view->collapseAll();
        view->ReStoreExpansion();
        QVERIFY(view->isExpanded(model->FindItem(utc(t0 + 5), 0)->index()));
        QVERIFY(view->isExpanded(model->FindItem(utc(t0 + 5), 2)->index()));
        QVERIFY(!view->isExpanded(model->FindItem(utc(t0 + 5), 4)->index()));
        QVERIFY(prompt.calls.isEmpty());
    }

    // A measurement in a new year adds the year only; one in an opened minute adds its second.
    void growsDuringRealTimeImport()
    {
        const QString dir = TestEnv::root() + "/follow";
        QDir().mkpath(dir);
        const QString file = dir + "/2024-12-31_23.00_x.mf";
        QCOMPARE(DocSupport::writeMonitorFile(file, 4, "Hafen", 1, t0, {t0 + 3540, t0 + 3541}), QString());
        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        CModelLocationTime *model = doc.ModelLocationTime_Get();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        CWidgetLocationTime widget(nullptr, Qt::WindowFlags(), &doc);
        QCOMPARE(doc.Sql_CreateLocal(dir + "/result.mfdb"), QString());
        QSignalSpy latest(&doc, &COndaroViewerDoc::LocationTime_LatestRealTimeMeasurement);
        bool started = false;
        QCOMPARE(doc.RealTime_Start(file, started), QString());
        QVERIFY(started);
        QTRY_COMPARE_WITH_TIMEOUT(doc.SelectedLocation_Get(), 4u, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(model->FindItem(utc(t0), 0), 30000);
        for (uint level = 0; level <= 4; ++level)
            QVERIFY(doc.LocationTime_LoadLevel(utc(t0 + 3540), level));
        widget.View_Get()->expand(model->FindItem(utc(t0 + 3540), 4)->index());

        QCOMPARE(DocSupport::appendMeasurements(file, 4, {t0 + 3550, t0 + 3600}), QString());
        QTRY_COMPARE_WITH_TIMEOUT(latest.count(), 2, 60000);
        // The signal is counted in the import thread; the model takes it in the GUI thread.
        QTRY_VERIFY_WITH_TIMEOUT(model->FindItem(utc(t0 + 3550), 5), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(model->FindItem(utc(t0 + 3600), 0), 30000);
        doc.RealTime_Stop();
        QVERIFY(!model->FindItem(utc(t0 + 3600), 1));
        QCOMPARE(model->FindItem(utc(t0 + 3550), 5)->rowCount(), 0);
        QVERIFY(prompt.calls.isEmpty());
    }
};

QTEST_MAIN(TestTimeTreeView)
#include "tst_timetreeview.moc"
