#include "configsingleinstance.h"
#include "platform/userruntimedir.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QStandardPaths>

uint32_t ConfigMutexCreateError = 0;

namespace {
// The name the lock has on every PC, as the other desk programs know it.
const char kInstanceName[] = "OndaroConfig-{AD73826A-B274-2745-E732-F37F83F36A32}.lock";

// The user's own folder that every program of the user shares (never the shared temporary
// folder, where another user could hold the lock).
QString privateFolder()
{
    return Platform::userRuntimeFolder();
}

// Taken at load time, released when the process ends (also when it is ended by a signal or
// crashes: a lock of a process that no longer runs is taken over by the next start).
struct ConfigSingleInstanceMutex {
    QLockFile *pLock = nullptr;

    ConfigSingleInstanceMutex()
    {
        ConfigMutexCreateError = 0;
        pLock = new QLockFile(ConfigSingleInstanceLockFile());
        pLock->setStaleLockTime(0);
        if (pLock->tryLock(0))
            return;
        switch (pLock->error()) {
        case QLockFile::LockFailedError: ConfigMutexCreateError = ConfigMutexAlreadyExists; break;
        case QLockFile::PermissionError: ConfigMutexCreateError = 5; break;
        default: ConfigMutexCreateError = 1; break;
        }
        delete pLock;
        pLock = nullptr;
    }
    ~ConfigSingleInstanceMutex()
    {
        delete pLock;
        pLock = nullptr;
    }
} g_ConfigSingleInstanceMutex;
}

QString ConfigSingleInstanceLockFile()
{
    return privateFolder() + QLatin1Char('/') + QLatin1String(kInstanceName);
}
