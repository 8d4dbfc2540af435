// A program that ends on a quit signal as the Ondaro programs do, for the quit-signal tests:
// "quit" installs Platform::installQuitSignalHandler (the control program, the viewer),
// "stop" a Platform::StopSignalNotifier (the recorder). It prints "ready <pid>" once its
// handlers are in place, with the stop signals it ignores then ("ignores:INT,HUP", "ignores:-"),
// and "quit <signal>" for the first signal it is handed, then ends. It never outlives the
// process that started it (the test, or the shell the test started it through).
#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>

#include "platform/quitsignals.h"
#include "platform/signalhandler.h"

int main(int argc, char **argv)
{
    // A test that fails before it stops this program leaves nothing running: the end of the
    // parent ends it too (checked again after the request, should the parent have ended first).
    const pid_t parent = ::getppid();
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
        return 5;
    QCoreApplication app(argc, argv);
    const bool stopNotifier = argc > 1 && std::strcmp(argv[1], "stop") == 0;
    auto quit = [](int sig) {
        std::printf("quit %d\n", sig);
        std::fflush(stdout);
        QCoreApplication::exit(0);
    };
    std::unique_ptr<Platform::StopSignalNotifier> notifier;
    if (stopNotifier) {
        notifier = std::make_unique<Platform::StopSignalNotifier>();
        if (!notifier->isInstalled())
            return 3;
        QObject::connect(notifier.get(), &Platform::StopSignalNotifier::stopRequested, &app, quit);
    } else if (!Platform::installQuitSignalHandler(&app, quit)) {
        return 3;
    }
    QStringList ignored;
    if (Platform::startedIgnored(SIGINT))
        ignored << QStringLiteral("INT");
    if (Platform::startedIgnored(SIGHUP))
        ignored << QStringLiteral("HUP");
    if (Platform::startedIgnored(SIGTERM))
        ignored << QStringLiteral("TERM");
    std::printf("ready %lld ignores:%s\n", static_cast<long long>(QCoreApplication::applicationPid()),
                ignored.isEmpty() ? "-" : ignored.join(',').toLatin1().constData());
    std::fflush(stdout);
    // Never runs for ever: a test that fails to stop it does not leave it behind.
    QTimer::singleShot(600000, &app, [] { QCoreApplication::exit(4); });
    return app.exec();
}
