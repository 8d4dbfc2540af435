// A stand-in for the recorder in the control server's tests. Obeys the recorder's semaphores,
// writes its status file through the shared status-file class and logs every start to
// "starts.log" beside itself. Its behaviour comes from the file "fake_mode" beside it:
//   normal         record until "OndaroRecord_Quit" or SIGTERM (then write "clean_end")
//   crash          die by SIGKILL at once
//   crash_late     die by SIGKILL after 5000 ms
//   generate_fail  a generate run ends with exit code 7
//   slow_generate  a generate run takes 8000 ms
//   ignore_generate  record, but never answer "OndaroRecord_Generate" (as before the first
//                  search was evaluated)
#include "common_files/ondarorecordstatus.h"
#include "platform/quitsignals.h"
#include "signalling/systemsignalling.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <unistd.h>

namespace {
QString g_dir;
QString g_status;
QString g_devcfg;
quint32 g_seq = 0;

void saveStatus(const QString &msg)
{
    StructOndaroRecordStatus st;
    st.ulSequenceNumber = ++g_seq;
    st.eLastAction = static_cast<decltype(st.eLastAction)>(1);
    st.eLastActionResult = static_cast<decltype(st.eLastActionResult)>(0);
    st.clstrStatusMsg = msg;
    QOndaroRecordStatus::SaveStatus(g_status, st);
}

void appendLine(const QString &name, const QByteArray &line)
{
    QFile f(g_dir + QLatin1Char('/') + name);
    if (f.open(QIODevice::Append))
        f.write(line + "\n");
}

QString argAfter(const QStringList &args, const QString &opt)
{
    const int i = args.indexOf(opt);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : QString();
}

void writeDevcfg()
{
    QFile f(g_devcfg);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write("GENERATED-DEVICE-CONFIG\n");
}
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    g_dir = QCoreApplication::applicationDirPath();
    const QStringList args = app.arguments();
    g_status = argAfter(args, QStringLiteral("--message"));
    g_devcfg = argAfter(args, QStringLiteral("--devcfg"));
    const bool generate = args.contains(QStringLiteral("--generate"));
    QString mode = QStringLiteral("normal");
    {
        QFile f(g_dir + QStringLiteral("/fake_mode"));
        if (f.open(QIODevice::ReadOnly))
            mode = QString::fromUtf8(f.readAll()).trimmed();
    }
    appendLine(QStringLiteral("starts.log"), (generate ? "generate " : "record ") + mode.toUtf8());

    if (generate) {
        if (mode == QLatin1String("slow_generate"))
            QThread::msleep(8000);
        writeDevcfg();
        saveStatus(QStringLiteral("Generate done"));
        return mode == QLatin1String("generate_fail") ? 7 : 0;
    }
    if (mode == QLatin1String("crash"))
        ::kill(::getpid(), SIGKILL);
    if (mode == QLatin1String("crash_late"))
        QTimer::singleShot(5000, [] { ::kill(::getpid(), SIGKILL); });

    QSystemSignalling signalling;
    for (const char *key : {"OndaroRecord_Status", "OndaroRecord_Generate", "OndaroRecord_Quit", "OndaroRecord_ClearError"})
        signalling.CreateEventQ(QString::fromLatin1(key));
    auto cleanEnd = [] {
        saveStatus(QStringLiteral("Recording stopped"));
        appendLine(QStringLiteral("clean_end"), "clean");
        QCoreApplication::quit();
    };
    QObject::connect(&signalling, &QSystemSignalling::Signal_Trigger, &app, [&](const QString &key) {
        if (key == QLatin1String("OndaroRecord_Status")) {
            saveStatus(QStringLiteral("Recording, status %1").arg(g_seq + 1));
            QSystemSignalling::SetEventQ(QStringLiteral("OndaroRecord_Ack"));
        } else if (key == QLatin1String("OndaroRecord_Generate") && mode != QLatin1String("ignore_generate")) {
            writeDevcfg();
            saveStatus(QStringLiteral("Generated while recording"));
            QSystemSignalling::SetEventQ(QStringLiteral("OndaroRecord_Ack"));
        } else if (key == QLatin1String("OndaroRecord_ClearError")) {
            saveStatus(QStringLiteral("Error cleared"));
        } else if (key == QLatin1String("OndaroRecord_Quit")) {
            cleanEnd();
        }
    }, Qt::QueuedConnection);
    Platform::installQuitSignalHandler(&app, [&](int) { cleanEnd(); });
    saveStatus(QStringLiteral("Recording started"));
    const int rc = app.exec();
    signalling.CloseAllEventQ();
    return rc;
}
