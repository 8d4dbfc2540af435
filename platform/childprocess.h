#pragma once
#include <QString>
#include <QStringList>

namespace Platform {

// A child program started without a shell, its standard input, output and error on the null
// device. It is started with posix_spawn, which does not copy the parent's address space: a
// large, busy parent (the recorder) pays no copy-on-write faults for every command it starts.
class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess();  // kills and reaps a child that still runs
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Starts program (a path, or a name searched in PATH) with the arguments. False when it
    // could not be started, or while another child of this object still runs.
    bool start(const QString &program, const QStringList &arguments);
    // True while the child runs (reaps it once it has ended).
    bool isRunning();
    // Waits up to ms milliseconds for the end; true when the child has ended (or none runs).
    bool waitForFinished(int ms);
    // Ends the child with SIGKILL and reaps it.
    void kill();
    // Exit code of the last child that ended normally, -1 after a signal or before any end.
    int exitCode() const { return m_iExitCode; }
    QString program() const { return m_sProgram; }

private:
    bool reap(bool block);

    qint64 m_llPid = -1;
    int m_iPidFd = -1;
    int m_iExitCode = -1;
    QString m_sProgram;
};

}
