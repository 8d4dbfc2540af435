#include "appsupport/prompt.h"
#include "qwidget/qondarostewardmainwindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>

#include "platform/userruntimedir.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OndaroSteward"));
    QApplication::setOrganizationName(QStringLiteral("Brannoc"));
    // One steward per user.
    const QString runtime = Platform::userRuntimeFolder();
    QLockFile lock(runtime + QStringLiteral("/OndaroSteward.lock"));
    if (runtime.isEmpty() || !lock.tryLock(0)) {
        fprintf(stderr, "OndaroSteward already runs for this user.\n");
        return 1;
    }
    OndaroWidgetPrompt prompt;
    QOndaroStewardMainWindow window(&prompt);
    window.show();
    return app.exec();
}
