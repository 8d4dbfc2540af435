// Runs before main() of every test program: points HOME, the XDG folders and TMPDIR at a
// private temporary folder, so tests never touch the user's files and can run in parallel.
#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>

namespace {
QTemporaryDir *g_root = nullptr;

void isolate()
{
    g_root = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/ondaro-test-XXXXXX"));
    if (!g_root->isValid())
        return;
    const QString base = g_root->path();
    const char *dirs[][2] = {{"HOME", "/home"},
                             {"XDG_CONFIG_HOME", "/config"},
                             {"XDG_DATA_HOME", "/data"},
                             {"XDG_CACHE_HOME", "/cache"},
                             {"XDG_RUNTIME_DIR", "/runtime"},
                             {"TMPDIR", "/tmp"}};
    for (auto &d : dirs) {
        const QString path = base + QLatin1String(d[1]);
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(d[0], QFile::encodeName(path));
    }
}

struct Cleanup {
    ~Cleanup() { delete g_root; }
} g_cleanup;
}

Q_CONSTRUCTOR_FUNCTION(isolate)

namespace TestEnv {
QString root() { return g_root ? g_root->path() : QDir::tempPath(); }
QString binDir() { return QString::fromLocal8Bit(qgetenv("ONDARO_BIN_DIR")); }
QString dataDir() { return QString::fromLocal8Bit(qgetenv("ONDARO_TEST_DATA")); }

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
        const qint64 left = timeoutMs - t.elapsed();
        if (left <= 0)
            return false;
        p.waitForReadyRead(int(qMin<qint64>(left, 500)));
    }
}

QStringList xvfbServerArgs()
{
    for (;;) {
        const int n = int(QRandomGenerator::global()->bounded(1000, 30000));
        const QString lock = QStringLiteral("/tmp/.X%1-lock").arg(n);
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
        if (!QFile::exists(lock) && !QFile::exists(socket))
            // "-a" still moves on should the number be taken between this look and the start.
            return {QStringLiteral("-a"), QStringLiteral("-n"), QString::number(n)};
    }
}


// Runs in the child between fork and exec: only async-signal-safe calls.
void DefaultSignalsProcess::setupChildProcess()
{
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction current;
        // Handlers do not survive exec; ignored signals do, so these are set back.
        if (sig != SIGKILL && sig != SIGSTOP && ::sigaction(sig, nullptr, &current) == 0
            && current.sa_handler == SIG_IGN)
            ::sigaction(sig, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

}
