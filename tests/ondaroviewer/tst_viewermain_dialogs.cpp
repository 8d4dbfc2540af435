// Every dialog the viewer opens lies on its screen with its OK and Cancel buttons visible: the
// range and level-over-time dialogs, the event editor, the colour tables, the power range, the
// font size and the settings and database file dialogs, each opened from the real window on a
// small screen (the offscreen screen, or a 1280x800 X server) and saved as a picture.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <functional>

#include "appsupport/dialogscreen.h"
#include "docsupport.h"
#include "helper_sqldb.h"
#include "mainwindow/cmainwindow.h"
#include "ondaroviewerdoc.h"
#include "qwidget/cwidgetviewmeasurement.h"
#include "screenshot.h"
#include "testenv.h"

// Lets QTest::addColumn and QFETCH carry the opener as a std::function column; without this
// declaration the data table does not compile.
Q_DECLARE_METATYPE(std::function<void(CMainWindow *)>)

namespace {
const qint64 T0 = 1767225600; // 2026-01-01 00:00:00 UTC
const uint32_t Location = 4;
const uint64_t First = ~0ull - 1;

// initTestCase creates this database and connects the window to it, so every row opens its dialog
// on a loaded measurement.
QString dbPath() { return TestEnv::root() + QStringLiteral("/dialogs.mfdb"); }

// Removes every mnemonic ampersand and surrounding blanks, so a label such as "&Cancel " compares
// equal to "Cancel".
QString plain(QString text) { return text.remove(QLatin1Char('&')).trimmed(); }

// Returns the first button found that is visible within the dialog and whose plain text matches
// any of the texts, ignoring case; with no match it returns nullptr.
QAbstractButton *buttonOf(QWidget *dialog, const QStringList &texts)
{
    for (QAbstractButton *b : dialog->findChildren<QAbstractButton *>())
        if (b->isVisibleTo(dialog) && texts.contains(plain(b->text()), Qt::CaseInsensitive))
            return b;
    return nullptr;
}

// The widget's client rectangle in global coordinates, without frame, so buttons, dialog and
// screen area can be compared in one coordinate system.
QRect globalRect(const QWidget *w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }
}

class TstViewerMainDialogs : public QObject
{
    Q_OBJECT
    CMainWindow *w = nullptr;
    // Name the dialog runner passes to inspect; onScreen sets it before opening each dialog.
    QString shownName;
    // Reset by onScreen for each row and set by inspect, so a row fails when no dialog was ever
    // reached.
    bool inspected = false;

    // The dialog lies in the free area of its screen; OK (or Open, Save) and Cancel are shown,
    // inside the dialog and on the screen. Cancel is then clicked.
    void inspect(QWidget *dialog, const QString &name)
    {
        // Set before any check, so a dialog that fails a later QVERIFY still counts as reached and
        // only its own check is reported.
        inspected = true;
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // Lets pending move and resize events settle before the geometry is read.
        QCoreApplication::processEvents();
        const QRect area = OndaroDialogScreen::AvailableArea(dialog);
        QVERIFY(!area.isEmpty());
        const QImage shot = dialog->grab().toImage();
        QVERIFY(!TestEnv::saveScreenshot(
                    shot, QString("viewer_dialog_%1_%2x%3").arg(name).arg(area.width()).arg(area.height())).isEmpty());
        // Frame size minus client size is the title bar and borders; added to the minimum size it
        // gives the smallest outer size, e.g. a 900x700 minimum with a 0x30 decoration needs
        // 900x730 and takes this branch on an 800x600 area.
        const QSize decoration = dialog->frameGeometry().size() - dialog->size();
        const QSize least = dialog->minimumSize() + decoration;
        if (least.width() > area.width() || least.height() > area.height()) {
            // A screen smaller than the dialog can be (the offscreen screen of 800x600): it needs
            // no more than 1280x800, and starts at the screen's edge, so its top-left shows.
            QVERIFY2(area.width() < 1280 || area.height() < 800, qPrintable(name + " needs more than 1280x800"));
            QVERIFY(dialog->minimumWidth() <= 1280 && dialog->minimumHeight() <= 800);
            const QRect frame = dialog->frameGeometry();
            // A dialog wider than the area must at least start at the area's left edge, so its
            // left part is visible.
            QVERIFY(frame.width() <= area.width() || frame.left() == area.left());
            QVERIFY(frame.height() <= area.height() || frame.top() == area.top());
            qInfo("%s: larger than this screen; checked on 1280x800 only", qPrintable(name));
            // Cancel closes the dialog, so the runner's wait loop and onScreen's wait for no modal
            // widget both end.
            QTest::mouseClick(buttonOf(dialog, {"Cancel"}), Qt::LeftButton);
            return;
        }
        // The frame geometry includes the title bar, so the whole window, not only its contents,
        // must lie inside the free area.
        QVERIFY2(area.contains(dialog->frameGeometry()),
                 qPrintable(QString("%1: dialog %2,%3 %4x%5 outside %6x%7")
                                .arg(name)
                                .arg(dialog->frameGeometry().x())
                                .arg(dialog->frameGeometry().y())
                                .arg(dialog->frameGeometry().width())
                                .arg(dialog->frameGeometry().height())
                                .arg(area.width())
                                .arg(area.height())));
        // The accepting button differs by dialog: file dialogs show Open or Save instead of OK.
        QAbstractButton *ok = buttonOf(dialog, {"OK", "Start", "Open", "Save"});
        QAbstractButton *cancel = buttonOf(dialog, {"Cancel"});
        QVERIFY2(ok && cancel, qPrintable(name));
        for (QAbstractButton *b : {ok, cancel}) {
            QVERIFY(b->isVisible());
            QVERIFY2(area.contains(globalRect(b)), qPrintable(name + ": " + b->text()));
            QVERIFY2(globalRect(dialog).contains(globalRect(b)), qPrintable(name + ": " + b->text()));
            // A non-empty visible region means the button is not wholly clipped away or covered by
            // its parents.
            QVERIFY(!b->visibleRegion().isEmpty());
        }
        // The buttons are drawn where they lie: the picture is not one colour there.
        const QRect r(cancel->mapTo(dialog, QPoint(0, 0)), cancel->size());
        QSet<QRgb> colours;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                colours.insert(shot.pixel(x * shot.width() / dialog->width(), y * shot.height() / dialog->height()));
        // Background and a border give at most two colours; a third shows that text or shading was
        // drawn.
        QVERIFY2(colours.size() > 2, qPrintable(name));
        QTest::mouseClick(cancel, Qt::LeftButton);
    }

    // A modal dialog the viewer opens itself (prompts, file dialogs) is inspected once it shows.
    void inspectNextModal(const QString &name)
    {
        // Timer and clock are kept on the heap because the lambda runs after this method has
        // returned; both are freed once the polling ends.
        auto timer = new QTimer(this);
        auto started = new QElapsedTimer;
        started->start();
        timer->setInterval(20);
        // Every 20 ms, looks for a visible modal widget other than the main window.
        connect(timer, &QTimer::timeout, this, [this, timer, started, name]() {
            QWidget *modal = QApplication::activeModalWidget();
            if (modal && modal != w && modal->isVisible()) {
                timer->stop();
                inspect(modal, name);
            } else if (started->elapsed() < 60000) {
                return;
            }
            // Reached both after an inspection and on timeout.
            timer->stop();
            timer->deleteLater();
            delete started;
            // If inspect returned on a failed check before clicking Cancel, the dialog is still
            // open; closing it lets the viewer's exec() return.
            if (QWidget *left = QApplication::activeModalWidget())
                left->close(); // a failed check: leave no window open
        });
        timer->start();
    }

private slots:
    void initTestCase()
    {
        {
            // Scoped so the document that writes the records is destroyed before the main window
            // opens the same file.
            COndaroViewerDoc maker;
            // An empty string means the local database was created.
            QCOMPARE(maker.Sql_CreateLocal(dbPath()), QString());
            Recs r = recs(Records::header(Location, "Hafen", 7, 1, T0 - 10), Records::sdr(3), Records::recordCfg(2),
                          Records::assignRecord(5, Location, 2, 3, T0 - 10));
            // One spectrum every 4 seconds over 600 seconds gives 150 records.
            for (qint64 t = T0; t < T0 + 600; t += 4)
                r.push_back(Records::spectrum(t, 2, 3, 5, 20));
            QVERIFY(DocSupport::storeRecords(maker, r));
        }
        w = new CMainWindow; // the real message boxes and file dialogs
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // Connects with the path given, so no file dialog opens here.
        w->Raw_Menu_File_Connect(dbPath());
        QCOMPARE(w->Document()->SelectedLocation_Get(), Location);
        // An empty string means the measurement was selected.
        QCOMPARE(w->Document()->Measurement_Select(time_t(T0), First), QString());
        // Shows the dialog without blocking, inspects it (which clicks Cancel), then waits up to
        // 10 seconds for it to hide and returns its result.
        const auto runner = [this](QDialog *d) {
            d->show();
            inspect(d, shownName);
            QElapsedTimer t;
            t.start();
            while (d->isVisible() && t.elapsed() < 10000)
                QTest::qWait(20);
            return d->result();
        };
        w->SetDialogRunner(runner);
        // The measurement view takes its own runner, used by the tool dialogs opened from its
        // actions.
        w->findChild<CWidgetViewMeasurement *>()->SetDialogRunner(runner);
    }
    void cleanupTestCase() { delete w; }

    void onScreen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("modal"); // opened by exec() of the viewer, not by the runner
        QTest::addColumn<std::function<void(CMainWindow *)>>("open");
        // tool(n) triggers the measurement view's action with index n; rows use 8, 9 and 12.
        const auto tool = [](int n) {
            return [n](CMainWindow *w) { w->findChild<CWidgetViewMeasurement *>()->Action_Get(n)->trigger(); };
        };
        // Rows marked false reach inspect through the runner; rows marked true block in the
        // viewer's exec() and are caught by inspectNextModal.
        QTest::newRow("range") << "range" << false << std::function<void(CMainWindow *)>(tool(8));
        QTest::newRow("level over time") << "level_over_time" << false << std::function<void(CMainWindow *)>(tool(9));
        QTest::newRow("event editor") << "event_editor" << false << std::function<void(CMainWindow *)>(tool(12));
        QTest::newRow("colours spectrum") << "colours_spectrum" << false
                                          << std::function<void(CMainWindow *)>(&CMainWindow::Raw_Menu_Settings_Diagram_Color_Spectrum);
        QTest::newRow("colours level") << "colours_xy" << false
                                       << std::function<void(CMainWindow *)>(&CMainWindow::Raw_Menu_Settings_Diagram_Color_Xy);
        QTest::newRow("colours waterfall") << "colours_waterfall" << false
                                           << std::function<void(CMainWindow *)>(&CMainWindow::Raw_Menu_Settings_Diagram_Color_WaterFall);
        QTest::newRow("colours density") << "colours_density" << false
                                         << std::function<void(CMainWindow *)>(&CMainWindow::Raw_Menu_Settings_Diagram_Color_DensityXy);
        QTest::newRow("power range") << "power_range" << true
                                     << std::function<void(CMainWindow *)>(&CMainWindow::Raw_Menu_Settings_Diagram_PowerRange);
        QTest::newRow("font size") << "font_size" << true
                                   << std::function<void(CMainWindow *)>(&CMainWindow::Raw_Menu_Settings_Diagram_FontSize);
        QTest::newRow("settings load") << "settings_load" << true
                                       << std::function<void(CMainWindow *)>([](CMainWindow *w) { w->Raw_Menu_Settings_Load(); });
        QTest::newRow("settings save") << "settings_save" << true
                                       << std::function<void(CMainWindow *)>([](CMainWindow *w) { w->Raw_Menu_Settings_Save(); });
        QTest::newRow("connect database") << "connect_database" << true
                                          << std::function<void(CMainWindow *)>([](CMainWindow *w) { w->Raw_Menu_File_Connect(); });
    }
    void onScreen()
    {
        QFETCH(QString, name);
        QFETCH(bool, modal);
        QFETCH(std::function<void(CMainWindow *)>, open);
        inspected = false;
        shownName = name;
        // Polling must start before open, because open does not return until the modal dialog is
        // closed.
        if (modal)
            inspectNextModal(name);
        open(w);
        // Both paths run inspect while open is still running, so it has been called by this point.
        QVERIFY2(inspected, qPrintable(name));
        // Waits for every modal widget to close, so the next row starts with only the main window
        // active.
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 10000);
    }
};

// QTEST_MAIN creates the QApplication; the moc include builds the Q_OBJECT code for a class
// declared in this source file.
QTEST_MAIN(TstViewerMainDialogs)
#include "tst_viewermain_dialogs.moc"
