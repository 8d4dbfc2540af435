// A fresh installation has no server certificate yet. Headless the program ends with the reason
// on standard error; with a display the window stays open, server stopped, says why and opens
// the settings wizard in one click: in this process (offscreen) and as the real program under
// a real X server (Xvfb).
#include <QtTest>
#include "helper_controlserver.h"
#include "mainwindow.h"
#include "ondarocontrolserver.h"
#include "appsupport/prompt.h"
#include "testenv.h"

#include <QPushButton>
#include <QTextEdit>
#include <csignal>

using namespace CtrlTest;

namespace {
QString screenshotDir()
{
    const QString dir = QString::fromLocal8Bit(qgetenv("ONDARO_BUILD_DIR")) + "/screenshots";
    QDir().mkpath(dir);
    return dir;
}
}

class TstControlFreshInstall : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(makeCertificates(&error), qPrintable(error));
    }

    void windowSaysWhyAndOffersTheWizard()
    {
        QCoreApplication::setOrganizationName("Brannoc GmbH");
        QCoreApplication::setApplicationName("OndaroControl");
        Server setup("window");
        setup.withCertificate = false;
        QString error;
        QVERIFY2(setup.prepare(&error), qPrintable(error));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(setup.root + "/config"));

        OndaroControlServer server;
        server.setQuitWithoutCertificate(false);
        QVERIFY(!server.Init());
        QVERIFY(server.certificateMissing());
        bool listening = true;
        QVERIFY(server.serverAddressText(listening).contains("Can not open cert file!"));
        QVERIFY(!listening);

        CMainWindow window;
        OndaroScriptedPrompt prompt;
        prompt.cancel();
        window.setPrompt(&prompt);
        window.SetServer(&server);
        window.Raw_UpdateText();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString panel = window.statusView()->toPlainText();
        QVERIFY2(panel.contains("No server, not listing! <Can not open cert file!"), qPrintable(panel));
        QVERIFY(panel.contains("sensorModul.crt"));
        QPushButton *button = window.createCertificateButton();
        QVERIFY(button && button->isVisible());
        QVERIFY(window.grab().save(screenshotDir() + "/control_fresh_install.png"));

        // One click opens the wizard's certificate page.
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(prompt.calls.size(), 1);
        QCOMPARE(prompt.calls.first().kind, QStringLiteral("choose"));
        QCOMPARE(prompt.calls.first().title, QStringLiteral("An error in SSL certificate has been detected!"));
    }

    void headlessEndsWithTheReason_data()
    {
        QTest::addColumn<QString>("display"); // "offscreen", "" none at all, or "unreachable"
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("offscreen platform") << "offscreen" << QByteArray("Can not open cert file!");
        QTest::newRow("no display at all") << "" << QByteArray("Can not open cert file!");
        // Qt's fatal error comes while the application object is being built: the text alone,
        // no message box (which crashed the program), then Qt's own abort.
        QTest::newRow("a display that cannot be reached") << "unreachable"
                                                          << QByteArray("no Qt platform plugin could be initialized");
    }
    void headlessEndsWithTheReason()
    {
        QFETCH(QString, display);
        QFETCH(QByteArray, reason);
        Server s(display.isEmpty() ? QString("headless_nodisplay") : "headless_" + display);
        s.withCertificate = false;
        QString error;
        QVERIFY2(s.prepare(&error), qPrintable(error));
        QProcessEnvironment env = s.environment();
        if (display != "offscreen") {
            for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
                env.remove(name);
        }
        if (display == "unreachable") {
            // An X display number that no server holds here (no socket, no lock file).
            int n = 77;
            while (QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n)) || QFile::exists(QString("/tmp/.X%1-lock").arg(n)))
                ++n;
            env.insert("DISPLAY", QString(":%1").arg(n));
        }
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(TestEnv::binDir() + "/OndaroControl", QStringList());
        QVERIFY(p.waitForFinished(60000));
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(err.contains(reason), err.constData());
        if (display == "unreachable") {
            QVERIFY2(err.contains("OndaroControl ") && err.contains(": This application failed to start"), err.constData());
            // Qt's abort after its fatal error, never a crash of the program's own.
            QVERIFY2(p.exitStatus() == QProcess::NormalExit || p.exitCode() == SIGABRT,
                     qPrintable(QString("exit status %1, code %2: %3").arg(p.exitStatus()).arg(p.exitCode()).arg(QString::fromLocal8Bit(err))));
        } else {
            QVERIFY(err.contains("sensorModul.crt"));
        }
        QVERIFY(!p.readAllStandardOutput().contains("Server started"));
    }

    void realWindowUnderXvfbStaysOpen()
    {
        const QString xvfbRun = QStandardPaths::findExecutable("xvfb-run");
        if (xvfbRun.isEmpty())
            QSKIP("xvfb-run is not installed (Debian package xvfb): no real X server for this case");
        if (QStandardPaths::findExecutable("xdotool").isEmpty())
            QSKIP("xdotool is not installed: the window cannot be found on the X server");
        Server s("xvfb");
        s.withCertificate = false;
        QString error;
        QVERIFY2(s.prepare(&error), qPrintable(error));
        QProcessEnvironment env = s.environment();
        env.remove("QT_QPA_PLATFORM");
        env.remove("WAYLAND_DISPLAY");
        env.insert("CONTROL_PROGRAM", TestEnv::binDir() + "/OndaroControl");
        env.insert("SCREEN_GRAB", QString::fromLocal8Bit(qgetenv("ONDARO_BUILD_DIR")) + "/tests/fakebin/screen_grab");
        const QString png = screenshotDir() + "/control_fresh_install_xvfb.png";
        QFile::remove(png);
        env.insert("SCREEN_FILE", png);
        // The program used to quit one second after start; three seconds after its window is
        // mapped it must still run. Exit codes: 3 no window, 4 ended, 5 no screenshot.
        const QString script = QStringLiteral(
                "\"$CONTROL_PROGRAM\" >\"$HOME/out.txt\" 2>\"$HOME/err.txt\" & pid=$!\n"
                "timeout 60 xdotool search --sync --onlyvisible --class OndaroControl >/dev/null || { kill $pid; exit 3; }\n"
                "sleep 3\n"
                "kill -0 $pid || exit 4\n"
                "\"$SCREEN_GRAB\" \"$SCREEN_FILE\" || { kill $pid; exit 5; }\n"
                "kill -TERM $pid; wait $pid; exit 0\n");
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(xvfbRun, TestEnv::xvfbServerArgs() + QStringList{"-s", "-screen 0 1024x768x24", "sh", "-c", script});
        QVERIFY(p.waitForFinished(180000));
        const QByteArray out = p.readAll();
        QFile errFile(s.home + "/err.txt");
        QVERIFY(errFile.open(QIODevice::ReadOnly));
        const QByteArray err = errFile.readAll();
        QVERIFY2(p.exitCode() == 0, qPrintable(QString("exit %1: %2 %3").arg(p.exitCode()).arg(out, err)));
        QVERIFY(err.contains("Can not open cert file!"));
        QImage shot(png);
        QVERIFY(!shot.isNull());
        QCOMPARE(shot.size(), QSize(1024, 768));
    }
};

QTEST_MAIN(TstControlFreshInstall)
#include "tst_controlfreshinstall.moc"
