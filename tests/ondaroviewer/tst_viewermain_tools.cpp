// The viewer's main window on a result database of one day: the "Processed data" dialog of
// the range tool, the level-over-time tool and the event search, opened after 300 ms and
// holding the main window (clicks and keys before it opens do nothing), stopped with a real
// click on "Stop"; and the time tree following the shown measurement after a step button, an event
// search, a tool's result and a click in the level-over-time diagram.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QThread>
#include <cstring>

#include "appsupport/prompt.h"
#include "docsupport.h"
#include "helper_widget.h"
#include "helper_sqldb.h"
#include "mainwindow/cmainwindow.h"
#include "mainwindow/measurementprogress.h"
#include "ondaroviewerdoc.h"
#include "qwidget/cwidgetlocationtime.h"
#include "qwidget/cwidgetviewtoolresult.h"
#include "qwidget/cwidgetxy.h"
#include "screenshot.h"
#include "testenv.h"

namespace {
const qint64 T0 = 1767225600; // 2026-01-01 00:00:00 UTC
const qint64 Day = 86400;
const qint64 Step = 4;             // one measurement every 4 s over the whole day
const int Total = int(Day / Step); // 21600
const uint32_t Location = 4;
const uint64_t First = ~0ull - 1;
// Measurements whose temperature is out of the user's event limits.
const QList<qint64> Hot = {T0 + 400};

QString dbPath() { return TestEnv::root() + QStringLiteral("/day.mfdb"); }

// More than one colour inside the rectangle of the picture: something is drawn there.
bool drawnIn(const QImage &image, const QRect &rect)
{
    QSet<QRgb> colours;
    const QRect r = rect & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            colours.insert(image.pixel(x, y));
    return colours.size() > 1;
}

// The picture of the "Processed data" dialog shows its label and its "Stop" button: both are
// shown, lie inside the dialog and are drawn in the picture.
bool showsLabelAndStop(QProgressDialog *dialog, const QImage &image)
{
    if (image.isNull() || image.size() != dialog->size() * dialog->devicePixelRatioF())
        return false;
    QLabel *label = nullptr;
    for (QLabel *l : dialog->findChildren<QLabel *>())
        if (l->text() == "Processed data")
            label = l;
    QPushButton *stop = dialog->findChild<QPushButton *>();
    if (!label || !stop || stop->text() != "Stop")
        return false;
    for (QWidget *part : {static_cast<QWidget *>(label), static_cast<QWidget *>(stop)}) {
        const QRect r(part->mapTo(dialog, QPoint(0, 0)), part->size());
        if (!part->isVisible() || r.isEmpty() || !dialog->rect().contains(r) || !drawnIn(image, r))
            return false;
    }
    return true;
}

uint64_t itemCounter(const QModelIndex &index)
{
    const QByteArray bytes = index.data(Qt::UserRole + 2).toByteArray();
    StructSqlMeasureItemNoBlob row;
    if (bytes.size() != int(sizeof row))
        return 0;
    std::memcpy(&row, bytes.constData(), sizeof row);
    return row.MeasureCounter;
}
}

class TstViewerMainTools : public QObject
{
    Q_OBJECT
    OndaroScriptedPrompt prompt;
    CMainWindow *w = nullptr;

    COndaroViewerDoc *doc() const { return w->Document(); }
    CWidgetLocationTime *timeDock() const { return w->findChild<CWidgetLocationTime *>(); }
    int64_t shownTime() const { return doc()->ViewMeasurement_Get().stRecord.Measurement.MeasureTime; }

    StructMeasurementToolRange dayRequest()
    {
        StructMeasurementToolRange r;
        std::memset(&r, 0, sizeof r);
        r.stStartSql = doc()->ViewMeasurement_Get().stMeasurementSql;
        r.ullFreqStart = 99500000;
        r.ullFreqStop = 100500000;
        r.tTimeStart = T0;
        r.tTimeEnd = T0 + Day;
        return r;
    }

    // The tree's current item is the shown measurement and lies in the view.
    void verifyTreeFollows()
    {
        CTreeViewLocationTime *view = timeDock()->View_Get();
        const QModelIndex current = view->currentIndex();
        QVERIFY(current.isValid());
        QCOMPARE(current.data(Qt::UserRole).toDateTime().toSecsSinceEpoch(), shownTime());
        QCOMPARE(itemCounter(current), doc()->ViewMeasurement_Get().stMeasurementSql.MeasureCounter);
        QVERIFY(view->selectionModel()->isSelected(current));
        QVERIFY(view->viewport()->rect().intersects(view->visualRect(current)));
    }

private slots:
    void initTestCase()
    {
        {
            COndaroViewerDoc maker;
            maker.SetPrompt(&prompt);
            QCOMPARE(maker.Sql_CreateLocal(dbPath()), QString());
            Recs r = recs(Records::header(Location, "Hafen", 7, 1, T0 - 10), Records::sdr(3), Records::recordCfg(2),
                          Records::assignRecord(5, Location, 2, 3, T0 - 10));
            for (qint64 t = T0; t < T0 + Day; t += Step) {
                Rec m = Records::spectrum(t, 2, 3, 5, 20);
                m->Measurement.MeasureTemp = Hot.contains(t) ? 80 : -7;
                r.push_back(std::move(m));
            }
            QVERIFY(DocSupport::storeRecords(maker, r));
            // The user's event for the location, as the event dialog stores it.
            QList<StructEventList> *local = maker.LocalEvents_Get();
            local->clear();
            local->append(DocSupport::hotEvent(Location));
            QVERIFY(maker.LocalEvents_Save(Location, maker.Settings_Get()));
        }
        w = new CMainWindow(nullptr, Qt::WindowFlags(), &prompt);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // Large enough that the docks' tool bars show every button. After the first show, which
        // keeps a window inside the (small offscreen) screen, as the user's own resize would.
        w->resize(1280, 900);
        QTRY_COMPARE_WITH_TIMEOUT(w->size(), QSize(1280, 900), 20000);
        w->Raw_Menu_File_Connect(dbPath());
        QCOMPARE(doc()->SelectedLocation_Get(), Location);
        QCOMPARE(doc()->EventGroups_Get().size(), 1);
    }
    void init() { QCOMPARE(doc()->Measurement_Select(time_t(T0), First), QString()); }
    void cleanupTestCase() { delete w; }

    // A long run opens the dialog after 300 ms; a click on "Stop" ends it with what it gathered.
    void stopWithTheButton_data()
    {
        QTest::addColumn<QString>("run");
        QTest::newRow("range tool") << "range";
        QTest::newRow("level over time") << "xy";
        QTest::newRow("event search") << "search";
    }
    void stopWithTheButton()
    {
        QFETCH(QString, run);
        bool clicked = false;
        bool sawModal = false;
        bool shotShows = false;
        bool clickedEarly = false;
        qint64 openedAfter = -1;
        QString shot;
        // A step button of the time dock and the main window's first menu: clicked while the
        // run lasts and its dialog is not open yet, they do nothing.
        QAction *step = timeDock()->Action_Get(5);
        QWidget *stepButton = nullptr;
        for (QWidget *widget : step->associatedWidgets())
            if (qobject_cast<QAbstractButton *>(widget) && widget->isVisible())
                stepButton = widget;
        QVERIFY(stepButton);
        QMenuBar *menuBar = w->menuBar();
        QAction *fileMenu = menuBar->actions().value(0);
        QVERIFY(fileMenu && fileMenu->menu());
        int stepped = 0, menus = 0;
        const QMetaObject::Connection cStep = connect(step, &QAction::triggered, this, [&] { ++stepped; });
        const QMetaObject::Connection cMenu = connect(fileMenu->menu(), &QMenu::aboutToShow, this, [&] { ++menus; });
        // Ctrl+Q, the shortcut of "Quit".
        QAction *quit = nullptr;
        for (QAction *a : fileMenu->menu()->actions())
            if (a->shortcut() == QKeySequence(Qt::CTRL + Qt::Key_Q))
                quit = a;
        QVERIFY(quit);
        int quits = 0;
        const QMetaObject::Connection cQuit = connect(quit, &QAction::triggered, this, [&] { ++quits; });
        QElapsedTimer deadline;
        deadline.start();
        const QMetaObject::Connection c = connect(doc(), &COndaroViewerDoc::Measurement_Progress_SetValue, this, [&](int) {
            QProgressDialog *dialog = w->MeasurementProgress()->Dialog();
            if (clicked || !dialog)
                return;
            if (!dialog->isVisible()) {
                if (!clickedEarly) {
                    clickedEarly = true;
                    QTest::mouseClick(stepButton, Qt::LeftButton);
                    QTest::mouseClick(menuBar, Qt::LeftButton, Qt::NoModifier,
                                      menuBar->actionGeometry(fileMenu).center());
                    QTest::keyClick(w, Qt::Key_Q, Qt::ControlModifier);
                }
                // Let the run last until the dialog opens (300 ms), however fast the machine.
                if (deadline.elapsed() < 120000)
                    QThread::msleep(100);
                return;
            }
            if (openedAfter < 0)
                openedAfter = deadline.elapsed();
            sawModal = dialog->parent() == nullptr && dialog->windowModality() == Qt::ApplicationModal
                       && dialog->labelText() == "Processed data" && dialog->minimum() == 0
                       && dialog->maximum() == 10000 && QApplication::activeModalWidget() == dialog;
            const QImage image = dialog->grab().toImage();
            shot = TestEnv::saveScreenshot(image, "viewer_processed_data_" + run);
            shotShows = showsLabelAndStop(dialog, image);
            QPushButton *stop = dialog->findChild<QPushButton *>();
            QVERIFY(stop);
            QCOMPARE(stop->text(), QString("Stop"));
            clicked = true;
            QTest::mouseClick(stop, Qt::LeftButton);
        });
        StructMeasurementToolRange request = dayRequest();
        QString text;
        if (run == "range") {
            QVERIFY(doc()->Measurement_Tool_Range(&request, true, true));
        } else if (run == "xy") {
            QVERIFY(doc()->Measurement_Tool_ToXy(&request, true, true));
        } else {
            // A search for an event that no later measurement raises scans the whole day.
            QCOMPARE(doc()->Measurement_Select(time_t(Hot.last()), First), QString());
            text = doc()->Measurement_Event_NextOrLast(doc()->ViewMeasurement_Get().stMeasurementSql, 0, true, 1);
        }
        disconnect(c);
        disconnect(cStep);
        disconnect(cMenu);
        disconnect(cQuit);
        QVERIFY(clicked);
        QVERIFY(sawModal);
        // Opened once 300 ms had passed, not before (the run started after the timer).
        QVERIFY2(openedAfter >= 300, qPrintable(QString::number(openedAfter)));
        QVERIFY(clickedEarly);
        QCOMPARE(stepped, 0);
        QCOMPARE(menus, 0);
        QCOMPARE(quits, 0);
        QVERIFY(w->isVisible());
        QVERIFY(!shot.isEmpty());
        QVERIFY(shotShows);
        QVERIFY(!w->MeasurementProgress()->Dialog());
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 10000);
        const StructToolResultMeasurement *result = doc()->ToolResult_Get();
        if (run == "range") {
            QCOMPARE(result->lResultKind, 1);
            QVERIFY2(result->clstrInfo.endsWith("Info\t: !!! User canceled data gathering !!!"),
                     qPrintable(result->clstrInfo));
            QVERIFY(!result->clstrInfo.contains(QString("%1 measurements").arg(Total)));
        } else if (run == "xy") {
            QCOMPARE(result->lResultKind, 2);
            QVERIFY(!result->clstrInfo.contains("canceled"));
            QVERIFY(!result->clstrInfo.endsWith(QString("%1 measurements").arg(Total)));
        } else {
            // A stopped search says nothing and stays on the measurement it started from.
            QCOMPARE(text, QString());
            QCOMPARE(shownTime(), Hot.last());
        }
        QVERIFY(!prompt.calls.size() || prompt.calls.last().text != "No more events.");
    }

    // The time tree keeps the shown measurement selected and in view.
    void treeFollows()
    {
        CWidgetLocationTime *dock = timeDock();
        QVERIFY(dock);
        verifyTreeFollows();
        // The step buttons of "Fast access to times".
        dock->Action_Get(5)->trigger(); // ">" next of the type
        QCOMPARE(shownTime(), T0 + Step);
        verifyTreeFollows();
        dock->Action_Get(7)->trigger(); // ">|" the last of the type
        QCOMPARE(shownTime(), T0 + Day - Step);
        verifyTreeFollows();
        dock->Action_Get(6)->trigger(); // "|<" the first of the type
        QCOMPARE(shownTime(), T0);
        verifyTreeFollows();
        // The event search of the tool bar.
        dock->Action_Get(10)->trigger(); // ">" next event of the type
        QCOMPARE(shownTime(), Hot.first());
        verifyTreeFollows();
        // A tool's result selects its earliest measurement.
        StructMeasurementToolRange request = dayRequest();
        request.tTimeStart = T0 + 8000;
        request.tTimeEnd = T0 + 8100;
        QVERIFY(doc()->Measurement_Tool_Range(&request, true, true));
        QCOMPARE(shownTime(), T0 + 8000);
        verifyTreeFollows();
        // A click in the level-over-time diagram selects the measurement at that time.
        request.tTimeStart = T0 + 9000;
        request.tTimeEnd = T0 + 9400;
        QVERIFY(doc()->Measurement_Tool_ToXy(&request, true, true));
        QCOMPARE(shownTime(), T0 + 9000);
        verifyTreeFollows();
        CWidgetXy *xy = w->findChild<CWidgetViewToolResult *>()->Xy_Get();
        QTRY_VERIFY_WITH_TIMEOUT(xy->isVisible() && xy->width() > 100, 10000);
        xy->repaint();
        QTest::mouseClick(xy, Qt::LeftButton, Qt::NoModifier, WidgetTest::PixelOf(xy->LastResult(), 200));
        QVERIFY2(qAbs(shownTime() - (T0 + 9200)) <= 2 * Step, qPrintable(QString::number(shownTime() - T0)));
        verifyTreeFollows();
        QVERIFY(!TestEnv::saveScreenshot(w, "viewer_tree_follows").isEmpty());
    }
};

QTEST_MAIN(TstViewerMainTools)
#include "tst_viewermain_tools.moc"
