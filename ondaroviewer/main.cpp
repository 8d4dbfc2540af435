// OndaroViewer: imports monitor files into a result database, once or by following a file the
// recorder still writes, and shows locations over time, spectra and measurement tools.
//   OndaroViewer [--DEBUG] [file.mfdb | file.mf | ONLINE:file.mf]
#include "appsupport/apptranslation.h"
#include "appsupport/programversion.h"
#include "mainwindow/cmainwindow.h"
#include "mainwindow/viewerstartup.h"
#include "platform/quitsignals.h"

#include <QApplication>
#include <QByteArray>
#include <QIcon>
#include <QStringList>
#include <cstdio>
#include <vector>

namespace {
bool g_bDebug = false;

// Debug output only after "--DEBUG"; all of it on standard error.
void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg && !g_bDebug)
        return;
    const QByteArray text = message.toLocal8Bit();
    fprintf(stderr, "%s\n", text.constData());
    fflush(stderr);
}
}

int main(int argc, char *argv[])
{
    qInstallMessageHandler(messageHandler);

    // The arguments as the system gave them, in full.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const ViewerStartup::StructStartup st = ViewerStartup::Evaluate(arguments);
    g_bDebug = st.bDebug;
    if (st.bDebug) {
        fputs("Debug console open:\n", stdout);
        fflush(stdout);
    }

    // Only the first arguments reach the application object.
    std::vector<char *> args(argv, argv + st.iArgumentCount);
    args.push_back(nullptr);
    int argCount = st.iArgumentCount;

    auto *app = new QApplication(argCount, args.data());
    QApplication::setOrganizationName(QStringLiteral("Brannoc GmbH"));
    QApplication::setApplicationName(QStringLiteral("OndaroViewer"));
    QApplication::setApplicationVersion(ViewerStartup::VersionText(OndaroProgramVersion::Current()));
    g_AppTranslation.Init(app);

    Q_INIT_RESOURCE(viewerprogram);
    const QIcon icon(QStringLiteral(":/ondaroviewer/icons/101.png"));
    if (!icon.isNull())
        QApplication::setWindowIcon(icon);

    // A termination request (SIGTERM, Ctrl-C in its terminal) ends the program as its Quit
    // command does: a followed file's records read so far are stored and the database is
    // closed in order when the window goes.
    // The request may come while the window opens (its start-up question runs before the
    // program's event loop): it is kept, and the loop is then not entered.
    static bool s_bQuitRequested = false;
    Platform::installQuitSignalHandler(app, [](int) {
        s_bQuitRequested = true;
        QCoreApplication::exit(0);
    });

    auto *window = new CMainWindow();
    window->SetStartupFile(st.clstrFile, st.bPendingOpen);
    window->show();
    const int result = s_bQuitRequested ? 0 : QApplication::exec();

    delete window;
    g_AppTranslation.RemoveTranslators();
    delete app;
    return result;
}
