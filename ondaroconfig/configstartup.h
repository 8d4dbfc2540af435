#pragma once
// The configuration program's start-up decisions as a plain class: which database and which
// configuration file the command line names, whether the run is unattended, whether it hands
// its file over to a running instance, and the exit codes with the boxes that report them.
// The hand-over files a second start leaves for the running instance live here too.
#include <QString>
#include <QStringList>

class QCommandLineParser;

namespace ConfigStartup {

// Process exit codes.
enum EnumExitCode : int {
    Exit_Ok = 0,
    Exit_TriggerConnect = -10,     // the window could not connect its trigger signal
    Exit_ShowTrigger = -15,        // a second start could not release the show trigger
    Exit_HandOver = -16,           // a second start could not copy its file to a hand-over file
    Exit_NoGuiRefused = -17,       // an unattended run that cannot apply (nothing to do or files missing)
    Exit_NoGuiFailed = -18,        // an unattended run whose open or import failed
    Exit_RunError = -2001,         // the window could not register its triggers or its reload timer
};

// What the program does after the command line has been read.
enum EnumAction : int {
    Action_Window = 0,   // show the main window (with start-up loading)
    Action_NoGui = 1,    // start-up loading without a window, then end
    Action_HandOver = 2, // second start: hand the import file over, trigger the running instance, end
    Action_Refuse = 3,   // an unattended run that cannot apply: log why and end with exitCode
    Action_Help = 4,     // print the help text and end with 0
    Action_Version = 5,  // print the version text and end with 0
    Action_ParseError = 6, // print the parser's error and end with 1
};

// Arguments longer than ArgumentBytes bytes of the local 8-bit encoding are cut to that length.
// Every argument counts: the steward's unattended import alone needs six of them
// ("--sqlite <db> --import <file> --exit"), and a dropped "--nogui" or "--exit" would leave an
// unattended caller waiting on a window.
constexpr int ArgumentBytes = 259;

struct StructStartup {
    EnumAction eAction = Action_Window;
    int iExitCode = Exit_Ok;
    QString clstrDatabase;     // database to open; empty when none
    QString clstrImport;       // configuration file to import; empty when none
    bool bDatabaseGiven = false;
    bool bNoGui = false;
    bool bExit = false;
    bool bVerbose = false;
    QStringList lstLog;        // critical messages of the evaluation, in order
    QString clstrParserText;   // help, version or error text of the parser
};

// The parser with the program's options (texts translated in the context "main").
void SetupParser(QCommandLineParser &parser);

// The arguments as the program sees them: each cut to ArgumentBytes bytes.
QStringList LimitArguments(const QStringList &lstArguments);

// Evaluates the arguments (program path first). bSecondInstance: another configuration program
// holds the single-instance lock. An unattended run (--nogui) never hands over and never falls
// back to a window: when it cannot apply it ends with Exit_NoGuiRefused.
StructStartup Evaluate(const QStringList &lstArguments, bool bSecondInstance);

// ---- hand-over files ----
// The private folder of the user's that holds them (the runtime folder, else a 0700 folder).
QString HandOverFolder();
// "<folder>/ondaroconfig_<n>.velcfg"
QString HandOverFile(quint32 ulNumber);
// True for a hand-over file of a second start (in the hand-over folder, named like one).
bool IsHandOverFile(const QString &clstrFile);
// Copies the file to the first free hand-over file; the name written, empty on failure.
QString HandOver(const QString &clstrImport);
// Deletes hand-over files 0, 1, 2, ... while they exist; the number deleted.
int RemoveHandOverFiles();

// The box that reports an exit code (empty title: no box).
struct StructExitBox {
    QString clstrTitle;
    QString clstrText;
};
StructExitBox ExitBox(int iExitCode);

// A database name for a configuration file: the name without its suffix plus ".veldb". Only a
// dot in the file name part counts as a suffix (a dot in a folder name does not).
QString DatabaseNameFor(const QString &clstrConfigFile);
}
