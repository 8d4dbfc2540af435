#include "ondarocontrol.h"

#include "platform/programinfo.h"

#include <QApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <cstdio>

namespace {
// The application object once its constructor has returned (null before and after).
QCoreApplication *g_pBuiltApplication = nullptr;
// A quit request has come (set on the GUI thread, by the quit-signal hand-over).
bool g_bQuitRequested = false;
// The message box the handler shows now (null when none is open).
QPointer<QMessageBox> g_pOpenBox;
}

void OndaroControl_RequestQuit()
{
    g_bQuitRequested = true;
    if (g_pOpenBox)
        g_pOpenBox->done(QMessageBox::Ok);
}

bool OndaroControl_QuitRequested()
{
    return g_bQuitRequested;
}

void OndaroControl_ApplicationBuilt(QCoreApplication *pApp)
{
    g_pBuiltApplication = pApp;
}

bool OndaroControl_DisplayAvailable()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")
        && !qEnvironmentVariableIsSet("ONDARO_HEADLESS");
}

void OndaroControl_MessageHandler(QtMsgType type, const QMessageLogContext &, const QString &clstrMsg)
{
    switch (type) {
    case QtDebugMsg:
        return;
    case QtInfoMsg:
        std::fprintf(stdout, "%s\n", clstrMsg.toLocal8Bit().constData());
        std::fflush(stdout);
        return;
    default:
        break;
    }
    const QByteArray time = QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss")).toLocal8Bit();
    std::fprintf(stderr, "OndaroControl %s: %s\n", time.constData(), clstrMsg.toLocal8Bit().constData());
    std::fflush(stderr);
    if (type != QtCriticalMsg && type != QtFatalMsg)
        return;
    // A box only where one can be shown: on the GUI thread of an application object that is
    // fully built (a failure while it is being built - its display cannot be reached - or torn
    // down has the text above alone) and with a display; a headless server must never wait on
    // an invisible dialog. Once a quit request has come, none opens: the program ends.
    static bool inBox = false;
    QCoreApplication *app = QCoreApplication::instance();
    if (inBox || g_bQuitRequested || !app || app != g_pBuiltApplication || QCoreApplication::closingDown()
        || QThread::currentThread() != app->thread() || !OndaroControl_DisplayAvailable())
        return;
    inBox = true;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("%1: Error").arg(QCoreApplication::applicationName()),
                    clstrMsg, QMessageBox::Ok);
    g_pOpenBox = &box;
    box.exec();
    g_pOpenBox = nullptr;
    inBox = false;
}

quint32 OndaroControl_PackVersion(int a, int b, int c, int d)
{
    return (quint32(a & 0xFF) << 24) | (quint32(b & 0xFF) << 16) | (quint32(c & 0xFF) << 8) | quint32(d & 0xFF);
}

QString OndaroControl_VersionTextFromPacked(quint32 ulPacked)
{
    ulPacked = qMax(ulPacked, OndaroControl_PackVersion(20, 12, 1, 0));
    const int a = int(ulPacked >> 24), b = int((ulPacked >> 16) & 0xFF), c = int((ulPacked >> 8) & 0xFF),
              d = int(ulPacked & 0xFF);
    const int year = a == 0 ? a : 2000 + a;
    if (d != 0)
        return QStringLiteral("%1.%2.%3.%4").arg(year).arg(b).arg(c).arg(d);
    if (c != 0)
        return QStringLiteral("%1.%2.%3").arg(year).arg(b).arg(c);
    return QStringLiteral("%1.%2").arg(year).arg(b);
}

QString OndaroControl_VersionText()
{
    const QStringList parts = Platform::programVersion().split(QLatin1Char('.'));
    int v[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        v[i] = parts.at(i).toInt();
    return OndaroControl_VersionTextFromPacked(OndaroControl_PackVersion(v[0], v[1], v[2], v[3]));
}
