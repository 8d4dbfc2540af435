// OndaroControl: the control server beside the recorder.
#include "appsupport/apptranslation.h"
#include "mainwindow.h"
#include "ondarocontrol.h"
#include "ondarocontrolserver.h"
#include "platform/quitsignals.h"
#include "platform/userruntimedir.h"
#include "signalling/systemsignalling.h"

#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>
#include <QtDebug>

int main(int argc, char *argv[])
{
    qInstallMessageHandler(OndaroControl_MessageHandler);
    const QString version = OndaroControl_VersionText();
    // A location PC without a display still runs the server.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY")
        && !qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // Qt's fatal error while the application object is being built (no platform plugin: the
    // display cannot be reached) is told on standard error alone, then Qt aborts.
    QApplication app(argc, argv);
    OndaroControl_ApplicationBuilt(&app);
    QApplication::setQuitOnLastWindowClosed(false);
    g_AppTranslation.Init(&app);

    // One instance per user: a second start asks the first one to show its window.
    const QString runtimeDir = Platform::userRuntimeFolder();
    QLockFile instanceLock(runtimeDir + QStringLiteral("/OndaroControl.instance.lock"));
    instanceLock.setStaleLockTime(0);
    if (!instanceLock.tryLock(0)) {
        QSystemSignalling::SetEventQ(QStringLiteral("OndaroControl_ShowGui"));
        return -1;
    }

    // The window first; it stays hidden when so chosen, and the server is handed to it later.
    auto *window = new CMainWindow();
    if (!window->startHidden())
        window->show();

    QCoreApplication::setOrganizationName(QStringLiteral("Brannoc GmbH"));
    QCoreApplication::setApplicationName(QStringLiteral("OndaroControl"));
    QCoreApplication::setApplicationVersion(version);
    qInfo().noquote() << QStringLiteral("%1 %2").arg(QCoreApplication::applicationName(), version);

    // Ctrl-C, SIGTERM and SIGHUP end the event loop, so the recorder is stopped in order. One
    // that comes during the start-up (in the event loop of a message box it shows) closes the
    // box, and the start-up ends the program after its step instead of going on.
    Platform::installQuitSignalHandler(&app, [](int) {
        qInfo() << "CtrlCException";
        OndaroControl_RequestQuit();
        QCoreApplication::quit();
    });

    auto *server = new OndaroControlServer();
    // With a display a fresh installation keeps its window open, so the wizard can make the
    // missing certificate; headless the program ends with the reason on standard error.
    const bool display = OndaroControl_DisplayAvailable();
    server->setQuitWithoutCertificate(!display);
    server->Init();
    if (!OndaroControl_QuitRequested()) {
        window->SetServer(server);
        window->Raw_UpdateText();
        if (display && server->certificateMissing())
            window->show();
    }
    // A request that came after this check is handled by the event loop, which it ends.
    const int rc = OndaroControl_QuitRequested() ? 0 : app.exec();
    delete window;
    delete server;
    qDebug() << "main ended";
    OndaroControl_ApplicationBuilt(nullptr);
    return rc;
}
