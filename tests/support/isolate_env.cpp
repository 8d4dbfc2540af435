// Runs before main() of every test program: points HOME, the XDG folders and TMPDIR at a
// private temporary folder, so tests never touch the user's files and can run in parallel.
#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QFile>
#include <QHash>
#include <QMultiHash>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstring>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
// Owned pointer to the private folder, created by isolate() before main() and deleted by g_cleanup
// when static objects are destroyed at exit. It stays null if isolate() never ran, and root() then
// falls back to the system temp path.
QTemporaryDir *g_root = nullptr;

// Makes one private folder and, for each of the six variables, a subfolder readable only by the
// owner that the variable is pointed at. If the temporary folder cannot be made, it returns early
// and leaves the environment untouched, so tests then see the real folders.
void isolate()
{
    // QDir::tempPath() is read here, before TMPDIR is redirected below, so the root lands in the
    // outer temp folder. QTemporaryDir replaces the XXXXXX with random characters.
    g_root = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/ondaro-test-XXXXXX"));
    if (!g_root->isValid())
        return;
    const QString base = g_root->path();
    // Pairs of variable name and subfolder suffix: with base /tmp/ondaro-test-aB12cd, HOME becomes
    // /tmp/ondaro-test-aB12cd/home.
    const char *dirs[][2] = {{"HOME", "/home"},
                             {"XDG_CONFIG_HOME", "/config"},
                             {"XDG_DATA_HOME", "/data"},
                             {"XDG_CACHE_HOME", "/cache"},
                             {"XDG_RUNTIME_DIR", "/runtime"},
                             {"TMPDIR", "/tmp"}};
    for (auto &d : dirs) {
        const QString path = base + QLatin1String(d[1]);
        QDir().mkpath(path);
        // Mode 0700 on every subfolder; the XDG Base Directory spec requires exactly that mode for
        // XDG_RUNTIME_DIR.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(d[0], QFile::encodeName(path));
    }
}

// Its destructor runs at program exit and deletes the QTemporaryDir, which removes the whole
// folder because auto-remove is on by default.
struct Cleanup {
    ~Cleanup() { delete g_root; }
} g_cleanup;
}

// Runs isolate() during static initialisation, before main() and before any QCoreApplication
// exists, so Qt and the code under test read the redirected variables from the start.
Q_CONSTRUCTOR_FUNCTION(isolate)

namespace TestEnv {
QString root() { return g_root ? g_root->path() : QDir::tempPath(); }
// Empty when the variable is not set.
QString binDir() { return QString::fromLocal8Bit(qgetenv("ONDARO_BIN_DIR")); }
QString dataDir() { return QString::fromLocal8Bit(qgetenv("ONDARO_TEST_DATA")); }

// A child whose end was already processed is NotRunning, and waitForFinished() would report false
// for it, so its error is checked instead.
bool ended(QProcess &p, int timeoutMs)
{
    if (p.state() == QProcess::NotRunning)
        return p.error() != QProcess::FailedToStart;
    return p.waitForFinished(timeoutMs);
}

// Lines are trimmed before the comparison, so trailing spaces or a carriage return do not spoil a
// match. Lines already buffered are still read after the child ends, before false is returned.
// Between polls it waits at most 200 ms, so a timeout can be overrun by that much.
bool waitForLine(QProcess &p, const QByteArray &want, QByteArray *seen, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        while (p.canReadLine()) {
            const QByteArray line = p.readLine().trimmed();
            *seen += line + '\n';
            if (line == want)
                return true;
        }
        if (t.elapsed() > timeoutMs || p.state() == QProcess::NotRunning)
            return false;
        p.waitForReadyRead(200);
    }
}


// done() sees the whole accumulated output after every read. Once the child has stopped, one last
// readAll() collects what was still buffered, and done() decides the result.
bool readUntil(QProcess &p, QByteArray *out, const std::function<bool(const QByteArray &)> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        *out += p.readAll();
        if (done(*out))
            return true;
        if (p.state() == QProcess::NotRunning) {
            p.waitForFinished(0);
            *out += p.readAll();
            return done(*out);
        }
        // Each wait is the smaller of 500 ms and the time left: with timeoutMs 1200 and 900 ms
        // elapsed, it waits 300 ms.
        const qint64 left = timeoutMs - t.elapsed();
        if (left <= 0)
            return false;
        p.waitForReadyRead(int(qMin<qint64>(left, 500)));
    }
}

QStringList xvfbServerArgs()
{
    for (;;) {
        // The number is drawn from [1000, 30000), and the loop repeats until neither the lock file
        // nor the socket for that number exists. These are fixed /tmp paths, unaffected by the
        // TMPDIR set in isolate().
        const int n = int(QRandomGenerator::global()->bounded(1000, 30000));
        const QString lock = QStringLiteral("/tmp/.X%1-lock").arg(n);
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
        if (!QFile::exists(lock) && !QFile::exists(socket))
            // "-a" still moves on should the number be taken between this look and the start.
            return {QStringLiteral("-a"), QStringLiteral("-n"), QString::number(n)};
    }
}


// Runs in the child between fork and exec: only async-signal-safe calls.
bool becomeSubreaper()
{
    // prctl() returns 0 on success and applies to the calling process.
    return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
}

namespace {
// The live processes below this one (none that is a zombie), from /proc.
QList<qint64> liveDescendants(const QList<qint64> &excluding)
{
    // children maps each parent pid to its child pids, and zombie records each pid's state; both
    // are filled from one pass over /proc.
    QMultiHash<qint64, qint64> children;
    QHash<qint64, bool> zombie;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &e : entries) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        if (!ok)
            continue;
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process can end between the directory listing and this open, so it is simply skipped.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = f.readAll();
        // After the name (in parentheses, which may hold anything): state and parent.
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() < 2)
            continue;
        zombie.insert(pid, rest.at(0) == "Z");
        children.insert(rest.at(1).toLongLong(), pid);
    }
    QList<qint64> found;
    // Breadth-first walk from this process. Zombies are still walked through but not reported. An
    // excluded pid is never entered, so everything below it is skipped as well.
    QList<qint64> todo{qint64(::getpid())};
    while (!todo.isEmpty()) {
        const qint64 parent = todo.takeFirst();
        for (qint64 child : children.values(parent)) {
            if (excluding.contains(child))
                continue;
            todo << child;
            if (!zombie.value(child))
                found << child;
        }
    }
    return found;
}
}

// If nothing is left during the settle phase, first is empty: no signal is sent, the grace loop is
// skipped, and 0 is returned. Any process still alive when grace runs out gets SIGKILL, including
// one that appeared after the first scan; the count returned covers only the first scan.
int endDescendants(int graceMs, const QList<qint64> &excluding, int settleMs)
{
    QElapsedTimer settle;
    settle.start();
    QList<qint64> first = liveDescendants(excluding);
    while (!first.isEmpty() && settle.elapsed() < settleMs) {
        QThread::msleep(100);
        first = liveDescendants(excluding);
    }
    // The result of kill() is ignored, because a process may end between the scan and the signal.
    for (qint64 pid : first)
        ::kill(pid_t(pid), SIGTERM);
    QElapsedTimer t;
    t.start();
    QList<qint64> left = first;
    while (!left.isEmpty() && t.elapsed() < graceMs) {
        QThread::msleep(100);
        left = liveDescendants(excluding);
    }
    for (qint64 pid : left)
        ::kill(pid_t(pid), SIGKILL);
    return first.size();
}

// Runs in the child after fork and before exec. A mask of zero bits with SIG_DFL is the default
// action.
void DefaultSignalsProcess::setupChildProcess()
{
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    // SIGKILL and SIGSTOP are skipped because their dispositions cannot be changed.
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction current;
        // Handlers do not survive exec; ignored signals do, so these are set back.
        if (sig != SIGKILL && sig != SIGSTOP && ::sigaction(sig, nullptr, &current) == 0
            && current.sa_handler == SIG_IGN)
            ::sigaction(sig, &dfl, nullptr);
    }
    // The blocked-signal mask is inherited across exec, so it is emptied as well.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

}
