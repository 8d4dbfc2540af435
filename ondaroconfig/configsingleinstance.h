#pragma once
// One configuration program per user. The lock is taken while the program is loaded, before
// main() runs, and held until the process ends; a second start finds it held.
#include <QString>
#include <cstdint>

// The value that says "another configuration program holds the lock".
constexpr uint32_t ConfigMutexAlreadyExists = 183;

// 0 when this program holds the lock; ConfigMutexAlreadyExists when another running
// configuration program holds it; any other value when the lock could not be taken for another
// reason (the program then runs as the first instance).
extern uint32_t ConfigMutexCreateError;

// The lock file: in the user's runtime folder (XDG_RUNTIME_DIR, else a private folder of the
// user's with mode 0700).
QString ConfigSingleInstanceLockFile();
