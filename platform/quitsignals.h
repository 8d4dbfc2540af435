#pragma once
// Ctrl-C, termination and hang-up requests (SIGINT, SIGTERM, SIGHUP) handed to an event loop,
// so a program can end in order instead of being cut off.
#include <QObject>
#include <functional>

namespace Platform {
// onSignal runs on the thread of context with the signal number, never inside the signal
// handler itself. Returns false when the hand-over could not be set up.
bool installQuitSignalHandler(QObject *context, std::function<void(int)> onSignal);
}
