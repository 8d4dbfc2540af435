/*
 * Turns SIGINT, SIGTERM and SIGHUP into a Qt stopRequested signal through a self-pipe. The handler
 * writes the signal number as a byte, and a notifier on the read end emits it on the object's
 * thread. Only one StopSignalNotifier at a time installs anything, guarded by g_active. Its
 * destructor puts the saved actions back and closes the pipe, so a later instance can install
 * again.
 */
#include "signalhandler.h"
#include "quitsignals.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace Platform {
namespace {
int g_pipe[2] = {-1, -1};
std::atomic<bool> g_active{false};
struct sigaction g_old[3];
const int g_signals[3] = {SIGINT, SIGTERM, SIGHUP};

void onSignal(int sig)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    if (g_pipe[1] >= 0) {
        ssize_t r = ::write(g_pipe[1], &byte, 1);
        (void)r;
    }
    errno = saved;
}
}

StopSignalNotifier::StopSignalNotifier(QObject *parent) : QObject(parent)
{
    bool expected = false;
    // A second live instance leaves m_installed false and installs nothing.
    if (!g_active.compare_exchange_strong(expected, true))
        return;
    // Both ends are non-blocking: when the pipe is full the handler drops the byte instead of
    // hanging, and readPipe's loop stops once the pipe is empty.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        g_active = false;
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignalNotifier::readPipe);
    for (int i = 0; i < 3; ++i) {
        // A SIGINT or SIGHUP the process was started with ignored stays ignored.
        if (g_signals[i] != SIGTERM && startedIgnored(g_signals[i])) {
            ::sigaction(g_signals[i], nullptr, &g_old[i]);
            continue;
        }
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(g_signals[i], &sa, &g_old[i]);
    }
    m_installed = true;
}

StopSignalNotifier::~StopSignalNotifier()
{
    if (!m_installed)
        return;
    for (int i = 0; i < 3; ++i)
        ::sigaction(g_signals[i], &g_old[i], nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_pipe[1]);
    ::close(g_pipe[0]);
    g_pipe[0] = g_pipe[1] = -1;
    g_active = false;
}

void StopSignalNotifier::readPipe()
{
    unsigned char buf[16];
    for (;;) {
        const ssize_t n = ::read(g_pipe[0], buf, sizeof buf);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            emit stopRequested(buf[i]);
    }
}

}
