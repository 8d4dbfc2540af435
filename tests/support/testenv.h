#pragma once
#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

namespace TestEnv {
// The private folder this test program runs in (HOME, XDG_*, TMPDIR point below it).
QString root();
// build/bin, where the programs and the plug-in are.
QString binDir();
// tests/data in the source tree.
QString dataDir();
// Reads lines from a child until one equals want (each line read is added to seen); false
// when the child ends or timeoutMs passes first.
bool waitForLine(QProcess &p, const QByteArray &want, QByteArray *seen, int timeoutMs = 20000);
// Whether a child has ended, waiting up to timeoutMs for it: also one whose end the test's events
// took in already (QProcess::waitForFinished is false for a child that is no longer running);
// false for one that did not start.
bool ended(QProcess &p, int timeoutMs);
// Adds a child's output to out until done(out) holds (true), the child ends or timeoutMs passes
// (false, after the last output was read). The deadline is time, not a number of reads: a child
// that prints a lot reaches it no sooner than a quiet one.
bool readUntil(QProcess &p, QByteArray *out, const std::function<bool(const QByteArray &)> &done, int timeoutMs = 120000);
// xvfb-run's arguments for an X server number of this run's own: with "-a" it takes the first
// free number, and two runs that look at the same moment take the same one.
QStringList xvfbServerArgs();

// Makes this test program the reaper of what its children leave behind (a process whose parent
// ends is handed to it, PR_SET_CHILD_SUBREAPER), so that endDescendants finds every process a
// test started, also those in process groups and sessions of their own. False when refused.
bool becomeSubreaper();
// Ends every live process below this one: up to settleMs for what is ending anyway (an X server
// its xvfb-run has just stopped) to end by itself, then SIGTERM, up to graceMs for them to end,
// then SIGKILL. Returns how many had to be signalled (0: nothing was left behind). excluding:
// ids left alone (and what runs below them).
int endDescendants(int graceMs, const QList<qint64> &excluding = {}, int settleMs = 10000);

// A child process that starts with every signal at its default action and none blocked, however
// this test program was started: a suite started in the background of a script runs with SIGINT
// ignored, and a child would inherit that (and keep it, as Unix programs do). Tests that stop a
// child with a signal, or have it end on Ctrl-C, start it through this class.
class DefaultSignalsProcess : public QProcess
{
public:
    using QProcess::QProcess;

protected:
    void setupChildProcess() override;
};
}
