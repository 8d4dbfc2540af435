// The steward's main window as a new user first sees it, with one location in its list: without
// a saved layout it opens on a share of the screen's free area, centred, the device list and the
// control panel with room, every button of the control panel ("Edit basic device config..."
// among them) inside the screen; a saved layout still wins, moved and shrunk into the free area
// when it came from a larger screen or lies past an edge. Runs offscreen and once more under a
// real X server of 1280x800 (xvfb-run), where the whole screen is saved.
#include <QtTest>
#include <QtWidgets>

#include "appsupport/dialogscreen.h"
#include "appsupport/prompt.h"
#include "helper_controlserver.h"
#include "qondarostewarddoc.h"
#include "qwidget/qondarostewardmainwindow.h"
#include "qwidget/qwidgetcontrol.h"
#include "screenshot.h"
#include "testenv.h"
#include "windowfit.h"

namespace {
QByteArray savedGeometry(const QRect &r)
{
    QWidget w;
    w.setGeometry(r);
    return w.saveGeometry();
}
}

class TstStewardFirstWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(CtrlTest::makeCertificates(&error), qPrintable(error));
    }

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
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(!area.isEmpty());
        // The device list keeps room for its eight tools: a screen as narrow as the offscreen
        // one (800 pixels) is below what the window can be; the 1280x800 run checks it.
        if (area.width() < 1024)
            QSKIP("the screen is narrower than 1024 pixels; the window is checked on 1280x800 under xvfb-run");
        const QRect fits(area.x() + 40, area.y() + 30, area.width() * 3 / 4, area.height() * 3 / 4);
        const QRect larger(area.x() + 100, area.y() + 50, area.width() + 400, area.height() + 200);
        const QRect pastEdge(area.right() - 150, area.bottom() - 100, area.width() * 3 / 4, area.height() * 3 / 4);
        const QString ini = TestEnv::root() + "/steward-" + saved + ".ini";
        QFile::remove(ini);
        {
            QSettings s(ini, QSettings::IniFormat);
            s.setValue(QLatin1String(QOndaroStewardDoc::kRootPasswordKey), "pw");
            s.setValue("DeviceListCount", 1);
            s.setValue("DeviceList_0", "127.0.0.1");
            if (saved == "fits")
                s.setValue("geometry", savedGeometry(fits));
            else if (saved == "larger")
                s.setValue("geometry", savedGeometry(larger));
            else if (saved == "pastEdge")
                s.setValue("geometry", savedGeometry(pastEdge));
        }
        OndaroScriptedPrompt prompt;
        QOndaroStewardMainWindow w(&prompt, ini, [](QOndaroClient *c) {
            c->setServerPort(9); // nothing listens there
            c->setRootCertificate(CtrlTest::caFile());
        });
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.ControlPanel());
        QTRY_VERIFY_WITH_TIMEOUT(w.ControlPanel()->isVisible(), 30000);
        // Once the control panel has its buttons, the window finds its place.
        QTRY_VERIFY2_WITH_TIMEOUT(area.contains(w.frameGeometry()),
                                  qPrintable(WindowFit::rectText(w.frameGeometry()) + " in " + WindowFit::rectText(area)),
                                  30000);

        // The picture first, so that a failure below can be looked at (under X once the window
        // was drawn on the screen).
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            QTRY_VERIFY_WITH_TIMEOUT(WindowFit::picture(&w).pixelColor(w.frameGeometry().center()) != QColor(Qt::black),
                                     30000);
        const QImage shot = WindowFit::picture(&w);
        QVERIFY(!TestEnv::saveScreenshot(shot, QStringLiteral("steward_firstwindow_%1_%2")
                                                   .arg(QGuiApplication::platformName(), saved))
                     .isEmpty());
        const QRect frame = w.frameGeometry();
        QVERIFY2(area.contains(frame), qPrintable(WindowFit::rectText(frame) + " in " + WindowFit::rectText(area)));
        if (saved == "none") {
            const QRect expected =
                OndaroDialogScreen::FirstWindowFrame(area, w.minimumSizeHint().expandedTo(w.minimumSize()));
            QCOMPARE(w.size(), expected.size());
            // (The window system's frame, known only once the window shows, may stand out on one side.)
            const int slack = 2 + qMax(frame.width() - w.width(), frame.height() - w.height());
            QVERIFY2(qAbs((frame.left() - area.left()) - (area.right() - frame.right())) <= slack
                         && qAbs((frame.top() - area.top()) - (area.bottom() - frame.bottom())) <= slack,
                     qPrintable(WindowFit::rectText(frame) + " not centred in " + WindowFit::rectText(area)));
        } else if (saved == "fits") {
            QTRY_COMPARE_WITH_TIMEOUT(w.geometry(), fits, 30000);
        } else if (saved == "pastEdge") {
            QTRY_COMPARE_WITH_TIMEOUT(w.size(), pastEdge.size(), 30000);
        }

        // Every button of the window, the control panel's five among them, inside the screen.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QStringList outside = WindowFit::buttonsOutside(&w, screen);
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join("\n")));
        for (int i = 0; i < 4; ++i) {
            QPushButton *b = w.ControlPanel()->Button(i);
            QVERIFY(b && b->isVisible());
            const QRect r(b->mapToGlobal(QPoint(0, 0)), b->size());
            QVERIFY2(screen.contains(r), qPrintable(b->text() + " at " + WindowFit::rectText(r)));
            // The text is shown whole.
            QVERIFY2(b->width() >= b->minimumSizeHint().width(), qPrintable(b->text()));
        }
        if (saved != "fits" && saved != "pastEdge")
            QTRY_VERIFY2_WITH_TIMEOUT(WindowFit::crushedDocks(&w, 140, 120).isEmpty(),
                                      qPrintable(WindowFit::crushedDocks(&w, 140, 120).join("\n")), 30000);

        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            QCOMPARE(shot.size(), screen.size() * shot.devicePixelRatio());
            QVERIFY(shot.pixelColor(frame.center()) != QColor(Qt::black));
            if (frame.left() > 2)
                QCOMPARE(shot.pixelColor(frame.left() / 2, frame.center().y()), QColor(Qt::black));
            if (frame.right() < shot.width() - 3)
                QCOMPARE(shot.pixelColor((frame.right() + shot.width()) / 2, frame.center().y()), QColor(Qt::black));
        }
    }
};

QTEST_MAIN(TstStewardFirstWindow)
#include "tst_stewardfirstwindow.moc"
