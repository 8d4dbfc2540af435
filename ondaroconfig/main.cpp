// OndaroConfig: edits the configuration database of the locations and imports configuration
// files, by hand or unattended for the steward.
#include "appsupport/apptranslation.h"
#include "appsupport/programversion.h"
#include "appsupport/prompt.h"
#include "configlogprompt.h"
#include "confighelpers.h"
#include "configsingleinstance.h"
#include "configstartup.h"
#include "qondaroconfigmainwindow.h"
#include "signalling/systemsignalling.h"

#include <QApplication>
#include <QByteArray>
#include <QDebug>
#include <QStyle>
#include <QTextStream>
#include <cstdio>
#include <vector>

namespace {
// Set only after Evaluate, so debug messages written before that point are dropped.
bool g_bVerbose = false;

// Debug output only in verbose mode; everything else always; all of it on standard error.
void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg && !g_bVerbose)
        return;
    const QByteArray text = message.toLocal8Bit();
    // Written in the local 8-bit encoding and flushed per message, so each line is out before the
    // next step runs.
    fprintf(stderr, "%s\n", text.constData());
    fflush(stderr);
}

// True when the raw arguments ask for a run without window.
bool asksNoGui(int argc, char **argv)
{
    // Runs before QApplication exists, because the platform must be chosen before it is built, so
    // it compares the raw bytes; the single-dash forms are accepted too.
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--nogui" || arg == "--quiet" || arg == "-q" || arg == "-nogui" || arg == "-quiet")
            return true;
    }
    return false;
}
}

int main(int argc, char *argv[])
{
    qInstallMessageHandler(messageHandler);

    // Every argument is cut to 259 bytes.
    std::vector<QByteArray> kept;
    // The cut copies are owned by kept, which lives until main returns: QApplication keeps the
    // argc and argv it was given, so they must outlive app, which is deleted at the end.
    for (int i = 0; i < argc; ++i)
        kept.push_back(QByteArray(argv[i]).left(ConfigStartup::ArgumentBytes));
    std::vector<char *> args;
    for (QByteArray &arg : kept)
        args.push_back(arg.data());
    args.push_back(nullptr);
    // Passed by reference: QApplication may remove the arguments it handles itself.
    int argCount = int(kept.size());

    // An unattended run shows nothing: it needs no display (and must not fail for want of one).
    if (asksNoGui(argCount, args.data()) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // On the heap so that it can be deleted explicitly, after the window and after the translators
    // are removed.
    auto *app = new QApplication(argCount, args.data());
    QApplication::setOrganizationName(QStringLiteral("Brannoc GmbH"));
    QApplication::setApplicationName(QStringLiteral("OndaroConfig"));
    QApplication::setApplicationVersion(OndaroProgramVersion::Text(OndaroProgramVersion::Current()));
    g_AppTranslation.Init(app);

    // The lock object has already run before main; any other lock error counts as a first
    // instance.
    const bool secondInstance = ConfigMutexCreateError == ConfigMutexAlreadyExists;
    // The arguments as QApplication left them, program path first, as Evaluate expects.
    const ConfigStartup::StructStartup st = ConfigStartup::Evaluate(QApplication::arguments(), secondInstance);
    g_bVerbose = st.bVerbose;
    if (g_bVerbose)
        fputs("Debug console open:\n", stdout);

    int result = ConfigStartup::Exit_Ok;
    CMainWindow *window = nullptr;
    ConfigLogPrompt logPrompt;

    switch (st.eAction) {
    case ConfigStartup::Action_Help:
    case ConfigStartup::Action_Version:
        fputs(qPrintable(st.clstrParserText), stdout);
        fputs("\n", stdout);
        break;
    case ConfigStartup::Action_ParseError:
        fputs(qPrintable(st.clstrParserText), stderr);
        fputs("\n", stderr);
        result = st.iExitCode;
        break;
    default:
        break;
    }
    // These three end before any window or hand-over file work; the translators are removed before
    // the application they were installed in is deleted.
    if (st.eAction == ConfigStartup::Action_Help || st.eAction == ConfigStartup::Action_Version ||
        st.eAction == ConfigStartup::Action_ParseError) {
        g_AppTranslation.RemoveTranslators();
        delete app;
        return result;
    }

    // Logged only after the early ends above, so help and version output carry no such lines.
    for (const QString &line : st.lstLog)
        qCritical().noquote() << line;

    if (st.eAction == ConfigStartup::Action_Refuse) {
        result = st.iExitCode;
    } else if (st.eAction == ConfigStartup::Action_HandOver) {
        if (!st.clstrImport.isEmpty() && ConfigStartup::HandOver(st.clstrImport).isEmpty())
            result = ConfigStartup::Exit_HandOver;
        // The show trigger is set even without a file or after a failed copy; its failure replaces
        // Exit_HandOver as the result.
        if (!QSystemSignalling::SetEventQ(QLatin1String(ConfigTrigger_Show)))
            result = ConfigStartup::Exit_ShowTrigger;
    } else {
        // Only the first instance clears old hand-over files; an unattended run beside a running
        // instance leaves that instance's pending files alone.
        if (!secondInstance)
            ConfigStartup::RemoveHandOverFiles();
        QApplication::setWindowIcon(app->style()->standardIcon(QStyle::SP_ComputerIcon));
        const bool noGui = st.eAction == ConfigStartup::Action_NoGui;
        window = new CMainWindow(nullptr, Qt::WindowFlags(), noGui ? &logPrompt : nullptr);
        if (!st.clstrDatabase.isEmpty())
            window->SetDatabase(st.clstrDatabase, true);
        if (!st.clstrImport.isEmpty())
            window->SetImportFile(st.clstrImport);
        window->SetExitFlag(st.bExit);
        if (noGui) {
            logPrompt.resetErrors();
            // The run succeeds only when processNoGui reports success and no warning, error box or
            // question was logged during it.
            const bool done = window->processNoGui(true) && logPrompt.errors() == 0;
            if (!done)
                qCritical().noquote() << QStringLiteral("Import without GUI failed!");
            // Emitted before the event loop starts; the result is whatever exec then returns.
            emit window->Signal_QuitApp(done ? ConfigStartup::Exit_Ok : ConfigStartup::Exit_NoGuiFailed);
        } else {
            window->show();
        }
        result = QApplication::exec();
    }

    const ConfigStartup::StructExitBox box = ConfigStartup::ExitBox(result);
    // Logged as well, so the reason reaches standard error beside the box.
    if (!box.clstrTitle.isEmpty()) {
        qCritical().noquote() << box.clstrTitle + QStringLiteral(": ") + box.clstrText;
        OndaroWidgetPrompt prompt;
        prompt.critical(box.clstrTitle, box.clstrText);
    }

    // Widgets must go before the application object, so the window is deleted first, then the
    // translators, then app.
    delete window;
    g_AppTranslation.RemoveTranslators();
    delete app;
    return result;
}
