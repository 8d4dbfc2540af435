/*
 * Hands SIGINT, SIGTERM and SIGHUP to a Qt event loop through a socket pair. The signal handler
 * writes the signal number as one byte into one end. A QSocketNotifier on the other end reads that
 * byte and calls the callback on the context's thread. The pair is made once and reused by later
 * calls.
 */
#include "quitsignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_pipe[2] = {-1, -1};

extern "C" void quitSignalHandler(int sig)
{
    // errno is saved and restored because write may change it under the interrupted code.
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    if (g_pipe[0] >= 0) {
        ssize_t n = ::write(g_pipe[0], &b, 1);
        (void)n;
    }
    errno = saved;
}
}

namespace Platform {
bool startedIgnored(int sig)
{
    struct sigaction current = {};
    return ::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

bool installQuitSignalHandler(QObject *context, std::function<void(int)> onSignal)
{
    if (g_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return false;
    auto *notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [onSignal]() {
        unsigned char b = 0;
        if (::read(g_pipe[1], &b, 1) == 1 && onSignal)
            onSignal(int(b));
    });
    struct sigaction sa = {};
    sa.sa_handler = quitSignalHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    bool ok = true;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        if (sig != SIGTERM && startedIgnored(sig))
            continue;
        ok &= ::sigaction(sig, &sa, nullptr) == 0;
    }
    return ok;
}
}
