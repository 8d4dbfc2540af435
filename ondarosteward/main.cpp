// OndaroSteward: supervises the recorder locations through their control servers.
#include "appsupport/apptranslation.h"
#include "appsupport/programversion.h"
#include "appsupport/prompt.h"
#include "qwidget/qondarostewardmainwindow.h"
#include "qwidget/stewardicons.h"
#include "signalling/systemsignalling.h"
#include "stewardstartup.h"

#include <QApplication>
#include <QByteArray>
#include <QDebug>
#include <QLockFile>
#include <cstdio>
#include <vector>

namespace {
// Written once in main from the startup arguments; until then, debug messages that reach the
// handler are dropped.
bool g_bDebug = false;

// Debug output only with "--DEBUG"; everything else always; all of it on standard error.
void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg && !g_bDebug)
        return;
    // Converted to the local 8-bit encoding so the console shows the text as the platform expects.
    const QByteArray text = message.toLocal8Bit();
    fprintf(stderr, "%s\n", text.constData());
    fflush(stderr);
}

// Taken while the program is loaded and held until the process ends; a second start finds it
// held (a lock of a process that no longer runs is taken over).
struct StewardSingleInstance {
    QLockFile *pLock = nullptr;
    bool bOther = false;
    StewardSingleInstance()
    {
        // With no lock file name, no lock is taken and bOther stays false, so the program runs as
        // if it were alone.
        const QString file = StewardStartup::LockFile();
        if (file.isEmpty())
            return;
        pLock = new QLockFile(file);
        pLock->setStaleLockTime(0);
        if (pLock->tryLock(0))
            return;
        // Only a lock held by another live process counts as another instance; any other locking
        // error lets this start go on without a lock.
        bOther = pLock->error() == QLockFile::LockFailedError;
        delete pLock;
        pLock = nullptr;
    }
    ~StewardSingleInstance() { delete pLock; }
} g_SingleInstance;
}

int main(int argc, char *argv[])
{
    qInstallMessageHandler(messageHandler);
    // Copies of at most MaxArguments arguments; QApplication keeps argc and argv for its whole
    // life, so kept and args live until after app is deleted.
    std::vector<QByteArray> kept;
    for (int i = 0; i < argc && i < StewardStartup::MaxArguments; ++i)
        kept.push_back(QByteArray(argv[i]));
    std::vector<char *> args;
    for (QByteArray &arg : kept)
        args.push_back(arg.data());
    // argv must end with a null pointer.
    args.push_back(nullptr);
    // Passed by reference; QApplication may remove the arguments it handles itself.
    int argCount = int(kept.size());

    QStringList arguments;
    for (const QByteArray &arg : kept)
        arguments << QString::fromLocal8Bit(arg);
    // Evaluated before QApplication exists, so the debug flag holds for everything Qt logs from
    // then on.
    const StewardStartup::StructStartup st = StewardStartup::Evaluate(arguments);
    g_bDebug = st.bDebug;
    if (g_bDebug)
        fputs("Debug console open:\n", stderr);

    auto *app = new QApplication(argCount, args.data());
    QApplication::setOrganizationName(QStringLiteral("Brannoc GmbH"));
    QApplication::setApplicationName(QStringLiteral("OndaroSteward"));
    QApplication::setApplicationVersion(OndaroProgramVersion::Text(OndaroProgramVersion::Current()));
    g_AppTranslation.Init(app);
    qDebug().noquote() << QStringLiteral("OndaroSteward %1").arg(QApplication::applicationVersion());

    int result = StewardStartup::Exit_Ok;
    QOndaroStewardMainWindow *window = nullptr;
    OndaroWidgetPrompt prompt;
    // The exit code tells whether the show request reached the other instance: Exit_Ok if it was
    // delivered, Exit_HandOver if not.
    if (g_SingleInstance.bOther) {
        // Another steward runs: it is asked to show itself.
        result = QSystemSignalling::SetEventQ(QLatin1String(StewardStartup::Trigger_Show)) ? StewardStartup::Exit_Ok
                                                                                           : StewardStartup::Exit_HandOver;
    } else {
        QApplication::setWindowIcon(StewardIcon(101));
        window = new QOndaroStewardMainWindow(&prompt);
        window->SetStartDatabase(st.clstrStartDatabase);
        window->show();
        result = QApplication::exec();
        // The prompt appears only after the event loop has ended with this code.
        if (result == StewardStartup::Exit_RunError)
            prompt.critical(QCoreApplication::translate("main", "Run Error"),
                            QCoreApplication::translate("main", "Only one instance allowed!"));
    }
    // The window goes before the translators and the application; in the other-instance branch it
    // is null and deleting it does nothing.
    delete window;
    g_AppTranslation.RemoveTranslators();
    delete app;
    return result;
}
