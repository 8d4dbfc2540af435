// Releases a named key a number of times and exits: signal_sender <key> [count]
#include "signalling/systemsignalling.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 2;
    const int count = args.size() > 2 ? args.at(2).toInt() : 1;
    for (int i = 0; i < count; ++i) {
        if (!QSystemSignalling::SetEventQ(args.at(1)))
            return 1;
    }
    return 0;
}
