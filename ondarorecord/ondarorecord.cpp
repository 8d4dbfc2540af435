/*
 * Runs the recorder process from start to exit. The program installs its message handler and
 * copies at most kMaxArguments arguments into buffers it owns. It then creates the Qt application
 * and searches for driver plug-ins next to the program. Only when a driver is found does it create
 * the scheduler, route stop signals to it and run the event loop. The exit code selects how the
 * end is reported. Tear-down runs in a fixed order: stop notifier, then scheduler, then
 * application.
 */
#include "ondarorecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTime>
#include <cstdio>
#include <memory>
#include <vector>

#include "ondarosaveresult.h"
#include "ondaroscheduler.h"
#include "platform/filesearch.h"
#include "platform/signalhandler.h"

namespace {
// The recorder's version record.
constexpr quint8 kVersionY = 20, kVersionB = 12, kVersionC = 1, kVersionD = 0;

// With the arguments used below this becomes "OndaroDriver_*.so".
const char *kDriverPattern = "%1*.%2";
}

void Raw_Message_Handler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    switch (type) {
    case QtDebugMsg:
        return;
    case QtInfoMsg:
        fprintf(stdout, "%s\n", text.toLocal8Bit().constData());
        fflush(stdout);
        return;
    default:
        // Warnings, critical and fatal messages get the program name and the local time, e.g.
        // "OndaroRecord 14:03:07: text".
        fprintf(stderr, "OndaroRecord %s: %s\n", QTime::currentTime().toString(QStringLiteral("hh:mm:ss")).toLocal8Bit().constData(),
                text.toLocal8Bit().constData());
        fflush(stderr);
        return;
    }
}

namespace {
bool addDriverFile(void *user, const QString &folder, const QString &fileName)
{
    // No separator is inserted between folder and name. Prepending makes the list run from the
    // last file found to the first.
    static_cast<QStringList *>(user)->prepend(folder + fileName);
    return true;
}
}

void Raw_Find_Driver(const QString &programPath, QStringList &driverFiles)
{
    driverFiles.clear();
    // The last slash of either kind ends the folder, e.g. "/opt/rec/OndaroRecord" gives cut 8 and
    // folder "/opt/rec/". Without any slash both searches give -1 and the folder stays empty.
    const int cut = qMax(programPath.lastIndexOf(QLatin1Char('/')), programPath.lastIndexOf(QLatin1Char('\\')));
    const QString folder = cut >= 0 ? programPath.left(cut + 1) : QString();
    const QString pattern = QString::fromLatin1(kDriverPattern).arg(QStringLiteral("OndaroDriver_"), QStringLiteral("so"));
    // Without a folder the search runs in the current working folder.
    SearchFilesRecursive(folder.isEmpty() ? QStringLiteral("./") : folder, pattern, &addDriverFile, &driverFiles);
}

namespace {
// Shared by the main routine and the stop handler. It is null before the scheduler exists and
// after its deletion, so a stop signal outside that span does nothing.
COndaroScheduler *g_pScheduler = nullptr;

// Stop signals of the process (Ctrl-C, shutdown, hang-up), handled on the main thread.
void CtrlCException(int signalNumber)
{
    qInfo("CtrlCException");
    (void)signalNumber;
    qInfo("%s: Ctrl + c\n", QCoreApplication::applicationName().toUtf8().constData());
    // This null check is what lets an early or late stop signal pass harmlessly.
    if (g_pScheduler)
        g_pScheduler->StopThread();
}
}

int OndaroRecord_Main(int argc, char **argv)
{
    const QString version = COndaroScheduler::Raw_VersionText(kVersionY, kVersionB, kVersionC, kVersionD);
    qInstallMessageHandler(Raw_Message_Handler);
    const QByteArray appName = QByteArrayLiteral("OndaroRecord");

    // Argument table.
    int count = qMin(argc, kMaxArguments);
    // QCoreApplication keeps using argc and argv, so the copies must outlive the application; they
    // do, since the application is deleted before this function returns. Any argument over
    // kMaxArgumentBytes ends the program with 1 before anything else is created.
    std::vector<QByteArray> buffers;
    for (int i = 0; i < count; ++i) {
        QByteArray arg(argv[i]);
        if (arg.size() > kMaxArgumentBytes) {
            // A cut argument could name another file: refused like an invalid command line.
            fprintf(stderr, "OndaroRecord: argument %d is longer than %d bytes\n", i, kMaxArgumentBytes);
            return 1;
        }
        buffers.push_back(arg);
    }
    std::vector<char *> args;
    for (QByteArray &b : buffers)
        args.push_back(b.data());
    // argv is terminated by a null pointer, as C programs expect.
    args.push_back(nullptr);

    int exitCode = 0;
    QStringList driverFiles;
    bool handlerInstalled = false;
    std::unique_ptr<Platform::StopSignalNotifier> handler;
    auto *app = new QCoreApplication(count, args.data());
    QCoreApplication::setApplicationName(QString::fromLatin1(appName));
    QCoreApplication::setApplicationVersion(version);
    QCoreApplication::setOrganizationName(QStringLiteral("Brannoc GmbH"));

    // args[0] is null only when there are no arguments; the search then runs in the current
    // folder.
    Raw_Find_Driver(QString::fromLocal8Bit(args[0] ? args[0] : ""), driverFiles);
    if (driverFiles.isEmpty()) {
        qCritical("%s: Error no SDR driver found...", appName.constData());
        exitCode = -2;
    } else {
        g_pScheduler = new COndaroScheduler();
        // Installed before the start, so that a stop signal arriving meanwhile is not lost: it
        // waits in the notifier's pipe until the event loop runs.
        handler = std::make_unique<Platform::StopSignalNotifier>();
        handlerInstalled = handler->isInstalled();
        QObject::connect(handler.get(), &Platform::StopSignalNotifier::stopRequested, &CtrlCException);
        // The scheduler gets the application and the driver list; a failed start ends with -3
        // without entering the event loop.
        if (!g_pScheduler->StartThread(app, &driverFiles)) {
            qCritical("%s: Error can not start scheduler...", appName.constData());
            exitCode = -3;
        } else {
            // exec blocks until the event loop ends; its return value becomes the exit code.
            exitCode = app->exec();
        }
    }
    // The codes -3 and store-failed are only logged. Any other nonzero code goes to the scheduler
    // as a stop status when one exists. For -2 there is no scheduler, so it is logged as
    // "OndaroRecord: Error -2!".
    if (exitCode == -3) {
        qCritical("%s: %s!", appName.constData(),
                  QCoreApplication::translate("main", "Error %1").arg(exitCode).toUtf8().constData());
    } else if (exitCode == COndaroSaveResult::ExitCode_StoreFailed) {
        // The result-saving thread stopped the recording; its reason is the last status and
        // stays the last error.
        qCritical("%s: %s!", appName.constData(),
                  QCoreApplication::translate("main", "Error %1").arg(exitCode).toUtf8().constData());
    } else if (exitCode != 0) {
        if (g_pScheduler)
            g_pScheduler->Raw_Save_Status(QCoreApplication::translate("main", "Error %1").arg(exitCode),
                                          RecordAction_Stop, RecordResult_Error);
        else
            qCritical("%s: %s!", appName.constData(),
                      QCoreApplication::translate("main", "Error %1").arg(exitCode).toUtf8().constData());
    }
    // The notifier is destroyed before the scheduler is stopped, so no further stop request is
    // delivered during tear-down.
    if (handlerInstalled || handler)
        handler.reset();
    if (g_pScheduler) {
        g_pScheduler->ClearLastError();
        g_pScheduler->Raw_StopThread(false, QCoreApplication::translate("COndaroScheduler", "Bye, bye..."));
        // The global pointer is cleared before the delete, so the stop handler cannot reach an
        // object being destroyed.
        COndaroScheduler *s = g_pScheduler;
        g_pScheduler = nullptr;
        delete s;
    }
    // The application goes last, after the scheduler that was started with it.
    delete app;
    driverFiles.clear();
    return exitCode;
}
