/*
 * Starts a program as a child with its standard streams on /dev/null and its signals reset, then
 * tracks it by pid until it is reaped. isRunning, waitForFinished and kill all go through reap,
 * which keeps the exit code, forgets the pid and closes the pidfd; a running child is killed when
 * the object is destroyed.
 */
#include "childprocess.h"
#include "quitsignals.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace Platform {

ChildProcess::~ChildProcess()
{
    kill();
}

bool ChildProcess::start(const QString &program, const QStringList &arguments)
{
    if (isRunning() || program.isEmpty())
        return false;
    m_sProgram = program;
    m_iExitCode = -1;

    // store owns the bytes argv points into, so it must outlive the spawn call.
    std::vector<QByteArray> store;
    store.reserve(size_t(arguments.size()) + 1);
    store.push_back(QFile::encodeName(program));
    for (const QString &a : arguments)
        store.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &s : store)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The child starts with every signal at its default and none blocked, whatever the
    // recorder has set up for itself; only a SIGINT or SIGHUP the program was started with
    // ignored (a background job's, nohup's) stays ignored for its children too.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // Signals the program itself started with ignored are left out of the default set, so the
    // child keeps them ignored.
    for (int sig : {SIGINT, SIGHUP})
        if (startedIgnored(sig))
            sigdelset(&all, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // posix_spawnp searches PATH for argv[0]; a nonzero return means no child was made.
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return false;
    m_llPid = pid;
#ifdef SYS_pidfd_open
    // Where the kernel offers pidfd_open, the pidfd lets waitForFinished sleep until the child
    // ends.
    m_iPidFd = int(syscall(SYS_pidfd_open, pid, 0));
#endif
    return true;
}

bool ChildProcess::reap(bool block)
{
    if (m_llPid <= 0)
        return true;
    int status = 0;
    pid_t r;
    do {
        // Retries on EINTR; without block, WNOHANG makes 0 mean the child still runs.
        r = waitpid(pid_t(m_llPid), &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0)
        return false;
    // Death by a signal leaves exit code -1.
    if (r == pid_t(m_llPid))
        m_iExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // r < 0 (ECHILD): somebody else reaped it; it has ended all the same.
    m_llPid = -1;
    if (m_iPidFd >= 0) {
        ::close(m_iPidFd);
        m_iPidFd = -1;
    }
    return true;
}

bool ChildProcess::isRunning()
{
    return !reap(false);
}

bool ChildProcess::waitForFinished(int ms)
{
    if (reap(false))
        return true;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const qint64 left = qint64(ms) - timer.elapsed();
        if (left <= 0)
            return reap(false);
        if (m_iPidFd >= 0) {
            pollfd p{m_iPidFd, POLLIN, 0};
            // The pidfd becomes readable when the child ends; errors other than EINTR fall back to
            // a short sleep.
            const int rc = ::poll(&p, 1, int(left));
            if (rc < 0 && errno != EINTR)
                QThread::msleep(10);
        } else {
            // Without a pidfd, checks in steps of at most 10 ms.
            QThread::msleep(qMin<qint64>(left, 10));
        }
        if (reap(false))
            return true;
    }
}

void ChildProcess::kill()
{
    if (m_llPid <= 0)
        return;
    if (reap(false))
        return;
    ::kill(pid_t(m_llPid), SIGKILL);
    reap(true);
    m_iExitCode = -1;
}

}
