#pragma once
// The viewer's start-up decisions as plain functions: the version text, which of the first
// arguments count, whether debug output is wanted, which file the window opens first, and the
// rules by which a path names a result database, a monitor file or a file to follow.
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace ViewerStartup {

// Only the program name and the next four arguments are looked at; further ones are ignored.
constexpr int MaxArguments = 5;

// The debug switch: exactly this text, as a whole argument.
extern const char DebugSwitch[];
// The prefix of a monitor file to follow while the recorder writes it (case-sensitive).
extern const char OnlinePrefix[];

// The application version text of a packed product version, raised to the floor first
// (0 and anything older give "2020.12.1").
QString VersionText(quint32 ulPacked);

struct StructStartup {
    int iArgumentCount = 0;  // arguments looked at, program name included (1 to MaxArguments)
    bool bDebug = false;     // "--DEBUG" among them
    QString clstrFile;       // the first of them that is not "--DEBUG", in full; empty when none
    bool bPendingOpen = false; // a file waits for the window's first show
};

// Evaluates the arguments as the system gave them (program name first).
StructStartup Evaluate(const QStringList &lstArguments);

// What a path names for the window: the suffix ".mfdb" or ".mf" anywhere after the first
// character (case-sensitive; the database suffix is tested first), or a path to follow after
// "ONLINE:" (only where bOnline allows the prefix).
enum EnumFileKind : int {
    File_Unknown = 0,
    File_Database = 1,
    File_Monitor = 2,
    File_Online = 3,
};
EnumFileKind FileKind(const QString &clstrPath, bool bOnline = false);
bool IsDatabase(const QString &clstrPath);
bool IsMonitorFile(const QString &clstrPath);

// The result database created for an import when none is open: the monitor file's path
// without its suffix plus ".mfdb". Only a dot in the file name (not its first character)
// starts a suffix; a name without one gets ".mfdb" appended.
QString DatabasePathFor(const QString &clstrMonitorFile);
}
