#pragma once
// The steward's start-up decisions as plain functions: what the command line asks for, the
// single-instance lock, the trigger names and the exit codes.
#include <QString>
#include <QStringList>

namespace StewardStartup {

// Another program changed the configuration database / a second steward asks this one to show.
constexpr char Trigger_ReloadSql[] = "OndaroSteward_Trigger_ReloadSql";
constexpr char Trigger_Show[] = "OndaroSteward_Trigger_Show";

enum EnumExitCode : int {
    Exit_Ok = 0,
    Exit_TriggerConnect = -10, // the window could not connect its trigger signal
    Exit_HandOver = -15,       // a second start could not release the show trigger
    Exit_RunError = -2001,     // the window could not register its triggers
};

// Only the program path and four arguments count.
constexpr int MaxArguments = 5;

struct StructStartup {
    bool bDebug = false;       // "--DEBUG" (exactly) among the counted arguments
    QString clstrStartDatabase; // the first counted argument that is not "--DEBUG"
};
StructStartup Evaluate(const QStringList &lstArguments);

// The lock file that keeps the steward to one instance per user (in the user's runtime folder);
// empty when the user has no runtime folder.
QString LockFile();
}
