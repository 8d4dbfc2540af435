#pragma once
// Start-up services of the control program: logging, version text, single instance.
#include <QString>
#include <QtGlobal>

// Logs "OndaroControl hh:mm:ss: text" for warnings and worse, information as it stands, drops
// debug output; critical lines also open a message box when a display is there.
void OndaroControl_MessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &clstrMsg);
class QCoreApplication;
// Tells the message handler that the application object is built (null: no longer usable).
void OndaroControl_ApplicationBuilt(QCoreApplication *pApp);
// A quit request (Ctrl-C, SIGTERM, SIGHUP) has come: a start-up message box open now is closed,
// no further one opens, and the start-up ends the program in order after its current step.
void OndaroControl_RequestQuit();
bool OndaroControl_QuitRequested();
// True with a real display (not the offscreen or minimal platform, ONDARO_HEADLESS not set).
bool OndaroControl_DisplayAvailable();
// Version text of the program ("2020.12.1" style, never below 20.12.1.0).
QString OndaroControl_VersionText();
// The packed version a.b.c.d as a·2^24 + b·2^16 + c·2^8 + d.
quint32 OndaroControl_PackVersion(int a, int b, int c, int d);
QString OndaroControl_VersionTextFromPacked(quint32 ulPacked);
