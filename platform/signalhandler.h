#pragma once
#include <QObject>

class QSocketNotifier;

namespace Platform {

// Turns the process's stop signals (SIGINT for Ctrl-C, SIGTERM at shutdown, SIGHUP when the
// terminal goes away) into a Qt signal on the thread that created the object. The operating
// system's handler only writes the signal number into a self-pipe; the notifier reads it in
// the event loop, so the reaction runs on an ordinary thread with every Qt service at hand.
// One object per process; while it exists the default actions of these signals are replaced.
// A SIGINT or SIGHUP the process was started with ignored (a shell's background job, nohup)
// stays ignored, as Unix programs keep it; SIGTERM is always handled.
class StopSignalNotifier : public QObject
{
    Q_OBJECT
public:
    explicit StopSignalNotifier(QObject *parent = nullptr);
    ~StopSignalNotifier() override;

    // True when the handlers are installed (false when a second object exists or the pipe
    // could not be created).
    bool isInstalled() const { return m_installed; }

signals:
    // The signal number that arrived (2 SIGINT, 15 SIGTERM, 1 SIGHUP).
    void stopRequested(int signalNumber);

private slots:
    void readPipe();

private:
    bool m_installed = false;
    QSocketNotifier *m_notifier = nullptr;
};

}
