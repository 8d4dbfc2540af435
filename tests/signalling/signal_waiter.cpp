// Waits on a named key and prints "TRIGGER <key>" per release; "READY" once waiting.
// Ends when its standard input closes or reads "quit".
#include "signalling/systemsignalling.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 2;
    QSystemSignalling signalling;
    QObject::connect(&signalling, &QSystemSignalling::Signal_Trigger, [](const QString &key) {
        std::printf("TRIGGER %s\n", qPrintable(key));
        std::fflush(stdout);
    });
    if (!signalling.CreateEventQ(args.at(1)))
        return 1;
    std::printf("READY\n");
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&]() {
        char buf[64];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0 || QByteArray(buf, int(n)).contains("quit"))
            app.quit();
    });
    const int rc = app.exec();
    signalling.CloseAllEventQ();
    return rc;
}
