/*
 * Turns the command line into a StructStartup that main acts on, and manages the numbered
 * hand-over files through which a second start passes its import file to the running instance.
 * Evaluate builds the parser with SetupParser, cuts the arguments with LimitArguments and settles
 * database, import file, unattended and exit flags in this order, since each later option depends
 * on the earlier results. HandOver and RemoveHandOverFiles walk the numbers from 0 upward in the
 * user's runtime folder. ExitBox gives the texts of the box main shows for an exit code.
 */
#include "configstartup.h"
#include "platform/userruntimedir.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace ConfigStartup {

namespace {
QString trMain(const char *text) { return QCoreApplication::translate("main", text); }

// Names looked up after parsing; isSet finds an option by any of its names, so "nogui" also covers
// --quiet and -q.
const char kOptVerbose[] = "verbose";
const char kOptSqlite[] = "sqlite";
const char kOptImport[] = "import";
const char kOptNoGui[] = "nogui";
const char kOptExit[] = "exit";
}

void SetupParser(QCommandLineParser &parser)
{
    parser.setApplicationDescription(trMain("Configure record jobs and events for OndaroRecord program."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption({QStringLiteral("verbose"), QStringLiteral("debug"), QStringLiteral("d")},
                                        trMain("Verbose mode. Prints out more information.")));
    parser.addOption(QCommandLineOption({QStringLiteral("sqlite")}, trMain("Loads SQLite DB <file> for stored settings"),
                                        QStringLiteral("file")));
    parser.addOption(QCommandLineOption({QStringLiteral("import"), QStringLiteral("i")},
                                        trMain("Import device configuration <file>"), QStringLiteral("file")));
    parser.addOption(QCommandLineOption({QStringLiteral("quiet"), QStringLiteral("nogui"), QStringLiteral("q")},
                                        trMain("Import device configuration withot open GUI.")));
    parser.addOption(QCommandLineOption({QStringLiteral("exit"), QStringLiteral("e")},
                                        trMain("Exit after import of files (--import).")));
}

QStringList LimitArguments(const QStringList &lstArguments)
{
    QStringList limited;
    for (int i = 0; i < lstArguments.size(); ++i) {
        const QByteArray bytes = lstArguments.at(i).toLocal8Bit();
        // Cut by bytes of the local encoding: an argument of 300 bytes keeps its first 259, and a
        // shorter one passes unchanged.
        limited << (bytes.size() > ArgumentBytes ? QString::fromLocal8Bit(bytes.left(ArgumentBytes)) : lstArguments.at(i));
    }
    return limited;
}

StructStartup Evaluate(const QStringList &lstArguments, bool bSecondInstance)
{
    StructStartup st;
    QCommandLineParser parser;
    SetupParser(parser);
    // parse() rather than process(): the parser neither prints nor exits, so main decides where
    // help, version and errors go.
    if (!parser.parse(LimitArguments(lstArguments))) {
        st.eAction = Action_ParseError;
        st.iExitCode = 1;
        st.clstrParserText = parser.errorText();
        return st;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        st.eAction = Action_Help;
        st.clstrParserText = parser.helpText();
        return st;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        st.eAction = Action_Version;
        st.clstrParserText = QCoreApplication::applicationName() + QLatin1Char(' ') +
                             QCoreApplication::applicationVersion();
        return st;
    }

    st.bVerbose = parser.isSet(QLatin1String(kOptVerbose));

    const QStringList positional = parser.positionalArguments();
    // A lone positional argument is sorted by its text, with "veldb" tested first: "site.veldb"
    // becomes the database, "site.velcfg" the import file, and anything else is dropped.
    if (positional.size() == 1) {
        const QString &arg = positional.first();
        if (arg.contains(QLatin1String("veldb")))
            st.clstrDatabase = arg;
        else if (arg.contains(QLatin1String("velcfg")))
            st.clstrImport = arg;
    }
    // --sqlite overrides a positional database, and the positional argument then counts as the
    // import file whatever its name: "--sqlite a.veldb b.velcfg" opens a and imports b.
    if (parser.isSet(QLatin1String(kOptSqlite))) {
        st.clstrDatabase = parser.value(QLatin1String(kOptSqlite));
        if (positional.size() == 1)
            st.clstrImport = positional.first();
    }
    // --import needs a database from --sqlite or from the positional argument, and then replaces a
    // positional import file.
    if (parser.isSet(QLatin1String(kOptImport))) {
        if (!st.clstrDatabase.isEmpty())
            st.clstrImport = parser.value(QLatin1String(kOptImport));
        else
            st.lstLog << QStringLiteral("Ignore '--import' because of empty file!");
    }
    const bool bNoGuiAsked = parser.isSet(QLatin1String(kOptNoGui));
    if (bNoGuiAsked && !st.clstrImport.isEmpty())
        st.bNoGui = true;
    else if (bNoGuiAsked)
        st.lstLog << QStringLiteral("Ignore '--nogui' because of no import!");
    if (parser.isSet(QLatin1String(kOptExit))) {
        if (!st.clstrImport.isEmpty())
            st.bExit = true;
        else
            st.lstLog << QStringLiteral("Ignore '--exit' because of no import!");
    }
    st.bDatabaseGiven = !st.clstrDatabase.isEmpty();

    // Tested on the asked flag, not on bNoGui: a --nogui without an import file ends as
    // Action_Refuse instead of opening a window.
    if (bNoGuiAsked) {
        // An unattended caller cannot answer a window or a box: refuse what cannot run.
        QString reason;
        if (st.clstrImport.isEmpty())
            reason = QStringLiteral("no configuration file to import");
        else if (!QFileInfo(st.clstrImport).isFile())
            reason = QStringLiteral("configuration file <%1> does not exist").arg(st.clstrImport);
        else if (st.bDatabaseGiven && !QFileInfo(st.clstrDatabase).isFile())
            reason = QStringLiteral("SQLite file <%1> does not exist").arg(st.clstrDatabase);
        if (!reason.isEmpty()) {
            st.lstLog << QStringLiteral("Can not run without GUI: %1!").arg(reason);
            st.eAction = Action_Refuse;
            st.iExitCode = Exit_NoGuiRefused;
            st.bNoGui = false;
            return st;
        }
        // It works on its own database, also beside a running instance.
        st.eAction = Action_NoGui;
        return st;
    }
    // A second start hands over even without an import file; main then only sets the show trigger.
    st.eAction = bSecondInstance ? Action_HandOver : Action_Window;
    return st;
}

// The folder of the single-instance lock. Kept apart from the lock itself: code that only
// looks at hand-over files (the window, tests) must not take the lock by being linked.
QString HandOverFolder()
{
    return Platform::userRuntimeFolder();
}

QString HandOverFile(quint32 ulNumber)
{
    return QStringLiteral("%1/%2%3.%4")
        .arg(HandOverFolder(), QStringLiteral("ondaroconfig_"), QString::number(ulNumber), QStringLiteral("velcfg"));
}

bool IsHandOverFile(const QString &clstrFile)
{
    const QFileInfo info(clstrFile);
    // The file's folder must be the hand-over folder itself, compared as absolute paths, and the
    // anchored pattern allows digits only: "ondaroconfig_7.velcfg" matches,
    // "ondaroconfig_a.velcfg" does not.
    if (info.absolutePath() != QFileInfo(HandOverFolder()).absoluteFilePath())
        return false;
    static const QRegularExpression name(QStringLiteral("^ondaroconfig_[0-9]+\\.velcfg$"));
    return name.match(info.fileName()).hasMatch();
}

QString HandOver(const QString &clstrImport)
{
    if (!QFileInfo(clstrImport).isFile())
        return QString();
    // QFile::copy does not overwrite an existing file, so when a concurrent start takes the same
    // number between the check and the copy, the target exists and the next number is tried.
    for (quint32 n = 0; n < 0xFFFFFFFFu; ++n) {
        const QString target = HandOverFile(n);
        if (QFileInfo::exists(target))
            continue;
        if (QFile::copy(clstrImport, target))
            return target;
        if (!QFileInfo::exists(target))
            return QString(); // not a race with another start: the copy itself failed
    }
    return QString();
}

int RemoveHandOverFiles()
{
    int removed = 0;
    // Stops at the first number that is missing or cannot be removed: with files 0, 1 and 3 it
    // removes 0 and 1, returns 2 and leaves 3.
    for (quint32 n = 0;; ++n) {
        const QString file = HandOverFile(n);
        if (!QFileInfo::exists(file) || !QFile::remove(file))
            break;
        ++removed;
    }
    return removed;
}

StructExitBox ExitBox(int iExitCode)
{
    // Only these three codes show a box; Exit_NoGuiRefused, Exit_NoGuiFailed and every other code
    // give an empty title.
    switch (iExitCode) {
    case Exit_ShowTrigger:
        return {trMain("Usage error"), trMain("%1 can only run once at a time!").arg(QCoreApplication::applicationName())};
    case Exit_HandOver:
        return {trMain("Import error"), trMain("Can not import file!")};
    case Exit_RunError:
        return {trMain("Run Error"), trMain("Only one instance allowed!")};
    default:
        return {};
    }
}

QString DatabaseNameFor(const QString &clstrConfigFile)
{
    // The suffix dot must lie after the start of the file name: "/d/site.v1/plan.velcfg" gives
    // "/d/site.v1/plan.veldb", "/d/site.v1/plan" gives "/d/site.v1/plan.veldb", and ".hidden"
    // gives ".hidden.veldb".
    const int nameStart = qMax(clstrConfigFile.lastIndexOf(QLatin1Char('/')), clstrConfigFile.lastIndexOf(QLatin1Char('\\'))) + 1;
    const int dot = clstrConfigFile.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > nameStart ? clstrConfigFile.left(dot) : clstrConfigFile;
    return base + QStringLiteral(".veldb");
}
}
