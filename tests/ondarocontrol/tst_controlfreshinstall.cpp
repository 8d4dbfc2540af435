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
#include <QRegularExpression>
#include <QTextEdit>
#include <csignal>

using namespace CtrlTest;

namespace {
// The program's environment for a run on the X server the test's script starts: the script finds
// the program in CONTROL_PROGRAM.
QProcessEnvironment xServerEnvironment(const Server &s)
{
    QProcessEnvironment env = s.environment();
    env.remove("QT_QPA_PLATFORM");
    env.remove("WAYLAND_DISPLAY");
    env.insert("CONTROL_PROGRAM", TestEnv::binDir() + "/OndaroControl");
    return env;
}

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

    void quitRequestWhileTheStartupBoxIsOpen_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::newRow("SIGTERM") << "TERM";
        QTest::newRow("SIGHUP (its terminal closed)") << "HUP";
        QTest::newRow("Ctrl-C") << "INT";
    }
    // Fresh settings under a real X server: the start-up opens its box "User management file
    // doesn't exist!" before the event loop runs. A quit request while it is open closes it and
    // ends the program in order (its server object's last words), at once and without a second
    // request; nothing starts listening.
    void quitRequestWhileTheStartupBoxIsOpen()
    {
        QFETCH(QString, signal);
        const QString xvfbRun = QStandardPaths::findExecutable("xvfb-run");
        if (xvfbRun.isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty())
            QSKIP("xvfb-run or xdotool is not installed: no real X server for this case");
        QVERIFY(TestEnv::becomeSubreaper());
        Server s("box_" + signal);
        s.withCertificate = false;
        s.userFile.clear(); // nor a user file
        QString error;
        QVERIFY2(s.prepare(&error), qPrintable(error));
        QProcessEnvironment env = xServerEnvironment(s);
        env.insert("QUIT_SIGNAL", signal);
        // The program in a process group of its own with the signals at their defaults (job
        // control), as a terminal starts it. Exit codes: 3 no box, 4 still running 120 s after
        // the request; otherwise "exit N" with the program's.
        const QString script = QStringLiteral(
                "set -m\n"
                "\"$CONTROL_PROGRAM\" >\"$HOME/out.txt\" 2>\"$HOME/err.txt\" & pid=$!\n"
                "timeout 120 xdotool search --sync --onlyvisible --name '^OndaroControl: Error$' >/dev/null || exit 3\n"
                "kill -s \"$QUIT_SIGNAL\" $pid\n"
                "end=$((SECONDS + 120))\n"
                "while kill -0 $pid 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.1; done\n"
                "kill -0 $pid 2>/dev/null && exit 4\n"
                "wait $pid; echo \"exit $?\"\n");
        TestEnv::DefaultSignalsProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(xvfbRun, TestEnv::xvfbServerArgs() + QStringList{"-s", "-screen 0 1024x768x24", "bash", "-c", script});
        const bool ended = p.waitForFinished(360000);
        // Whatever is left of the run (the program, the X server) ends here, also on a failure.
        if (!ended) {
            p.kill();
            p.waitForFinished(10000);
        }
        const int left = TestEnv::endDescendants(20000);
        const QByteArray out = p.readAll();
        QFile outFile(s.home + "/out.txt"), errFile(s.home + "/err.txt");
        outFile.open(QIODevice::ReadOnly);
        errFile.open(QIODevice::ReadOnly);
        const QByteArray programOut = outFile.readAll(), err = errFile.readAll();
        const QByteArray all = out + "\n--- stdout ---\n" + programOut + "\n--- stderr ---\n" + err;
        QVERIFY2(ended && p.exitStatus() == QProcess::NormalExit, all.constData());
        QVERIFY2(p.exitCode() != 3, ("no box opened\n" + all).constData());
        QVERIFY2(p.exitCode() != 4, ("the program ran on after the request\n" + all).constData());
        QVERIFY2(out.contains("exit 0\n"), all.constData());
        QCOMPARE(left, 0);
        QVERIFY2(err.contains("User management file doesn't exist!"), all.constData());
        QVERIFY2((programOut + err).contains("CtrlCException"), all.constData());
        QVERIFY2(QString::fromLocal8Bit(programOut).contains(QRegularExpression("OndaroControl \\d\\d:\\d\\d:\\d\\d: Bye, bye\\.\\.\\.")),
                 all.constData());
        QVERIFY2(!programOut.contains("Server started"), all.constData());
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
        QProcessEnvironment env = xServerEnvironment(s);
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
