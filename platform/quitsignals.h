#pragma once
// Ctrl-C, termination and hang-up requests (SIGINT, SIGTERM, SIGHUP) handed to an event loop,
// so a program can end in order instead of being cut off.
#include <QObject>
#include <functional>

namespace Platform {
// onSignal runs on the thread of context with the signal number, never inside the signal
// handler itself. Returns false when the hand-over could not be set up.
// SIGINT and SIGHUP that the program was started with ignored stay ignored, as Unix programs
// keep them: a shell starts its background jobs with SIGINT ignored (Ctrl-C in the terminal is
// not meant for them), nohup starts a program with SIGHUP ignored. SIGTERM is always handled.
bool installQuitSignalHandler(QObject *context, std::function<void(int)> onSignal);

// True when sig is ignored now; before a program installs its own handlers, that is how it
// was started.
bool startedIgnored(int sig);
}
