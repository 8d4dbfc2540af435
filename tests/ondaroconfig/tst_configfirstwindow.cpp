// The configuration program's main window as a new user first sees it: without a saved layout
// it opens on a share of the screen's free area, centred, its docks with room for their lists;
// a saved layout still wins, moved and shrunk into the free area when it came from a larger
// screen or lies past an edge. Every button of the window lies inside the screen. Runs offscreen
// and once more under a real X server of 1280x800 (xvfb-run), where the whole screen is saved.
#include <QApplication>
#include <QDockWidget>
#include <QSettings>
#include <QTest>

#include "appsupport/dialogscreen.h"
#include "appsupport/prompt.h"
#include "qondaroconfigmainwindow.h"
#include "screenshot.h"
#include "testenv.h"
#include "windowfit.h"

namespace {
// A saved geometry of a window at frame rectangle r, as the window stores it.
QByteArray savedGeometry(const QRect &r)
{
    QWidget w;
    w.setGeometry(r);
    return w.saveGeometry();
}

QRect screenArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }
}

class TstConfigFirstWindow : public QObject
{
    Q_OBJECT

private slots:
    void opensInsideTheFreeArea_data()
    {
        QTest::addColumn<QString>("saved"); // none, fits, larger, pastEdge
        QTest::newRow("no saved layout") << "none";
        QTest::newRow("saved layout that fits") << "fits";
        QTest::newRow("saved on a larger screen") << "larger";
        QTest::newRow("saved past the lower right edge") << "pastEdge";
    }
    void opensInsideTheFreeArea()
    {
        QFETCH(QString, saved);
        const QRect area = screenArea();
        QVERIFY(!area.isEmpty());
        const QRect fits(area.x() + 40, area.y() + 30, area.width() / 2, area.height() / 2);
        const QRect larger(area.x() + 100, area.y() + 50, area.width() + 400, area.height() + 200);
        const QRect pastEdge(area.right() - 150, area.bottom() - 100, area.width() / 2, area.height() / 2);
        {
            QSettings settings(QStringLiteral("Brannoc"), QGuiApplication::applicationDisplayName());
            settings.clear();
            if (saved == "fits")
                settings.setValue("geometry", savedGeometry(fits));
            else if (saved == "larger")
                settings.setValue("geometry", savedGeometry(larger));
            else if (saved == "pastEdge")
                settings.setValue("geometry", savedGeometry(pastEdge));
        }

        OndaroScriptedPrompt prompt;
        CMainWindow w(nullptr, Qt::WindowFlags(), &prompt);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        // The first show enters the record view in its default layout: four docks.
        QTRY_COMPARE_WITH_TIMEOUT(w.Dock(CMainWindow::Dock_RecordCfg)->isVisible(), true, 30000);

        // The picture first, so that a failure below can be looked at (under X once the window
        // was drawn on the screen).
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            QTRY_VERIFY_WITH_TIMEOUT(WindowFit::picture(&w).pixelColor(w.frameGeometry().center()) != QColor(Qt::black),
                                     30000);
        const QImage shot = WindowFit::picture(&w);
        QVERIFY(!TestEnv::saveScreenshot(shot, QStringLiteral("config_firstwindow_%1_%2")
                                                   .arg(QGuiApplication::platformName(), saved))
                     .isEmpty());
        const QRect frame = w.frameGeometry();
        QVERIFY2(area.contains(frame), qPrintable(WindowFit::rectText(frame) + " in " + WindowFit::rectText(area)));
        if (saved == "none") {
            // Four fifths of the free area, centred (never less than the window needs).
            const QRect expected =
                OndaroDialogScreen::FirstWindowFrame(area, w.minimumSizeHint().expandedTo(w.minimumSize()));
            QCOMPARE(w.size(), expected.size());
            // (The window system's frame, known only once the window shows, may stand out on one side.)
            const int slack = 2 + qMax(frame.width() - w.width(), frame.height() - w.height());
            QVERIFY2(qAbs((frame.left() - area.left()) - (area.right() - frame.right())) <= slack
                         && qAbs((frame.top() - area.top()) - (area.bottom() - frame.bottom())) <= slack,
                     qPrintable(WindowFit::rectText(frame) + " not centred in " + WindowFit::rectText(area)));
            QVERIFY(frame.width() >= area.width() * 3 / 4 || frame.width() == w.minimumSizeHint().width());
        } else if (saved == "fits") {
            QCOMPARE(w.geometry(), fits);
        } else if (saved == "pastEdge") {
            QCOMPARE(w.size(), pastEdge.size()); // moved, not shrunk
        }
        const QStringList outside = WindowFit::buttonsOutside(&w, QGuiApplication::primaryScreen()->geometry());
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join("\n")));
        QVERIFY(WindowFit::visibleButtons(&w) > 0);
        if (saved == "none" || saved == "larger") {
            // Each list has the room it needs and shows some rows.
            QTRY_VERIFY2_WITH_TIMEOUT(WindowFit::crushedDocks(&w, 140, 120).isEmpty(),
                                      qPrintable(WindowFit::crushedDocks(&w, 140, 120).join("\n")), 30000);
        }

        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            // The picture of the screen: the window's dark face inside its frame, the bare screen
            // (black) around it where the window leaves room.
            QCOMPARE(shot.size(), QGuiApplication::primaryScreen()->geometry().size() * shot.devicePixelRatio());
            const QColor face = shot.pixelColor(frame.center());
            QVERIFY2(face != QColor(Qt::black), qPrintable(face.name()));
            if (frame.left() > 2)
                QCOMPARE(shot.pixelColor(frame.left() / 2, frame.center().y()), QColor(Qt::black));
            if (frame.right() < shot.width() - 3)
                QCOMPARE(shot.pixelColor((frame.right() + shot.width()) / 2, frame.center().y()), QColor(Qt::black));
        }
        QVERIFY(prompt.calls.isEmpty());
    }
};

QTEST_MAIN(TstConfigFirstWindow)
#include "tst_configfirstwindow.moc"
