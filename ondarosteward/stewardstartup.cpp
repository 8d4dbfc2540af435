/*
 * Turns the command line into start-up choices and names the per-user lock file in the runtime
 * folder.
 */
#include "stewardstartup.h"

#include "platform/userruntimedir.h"

namespace StewardStartup {

StructStartup Evaluate(const QStringList &lstArguments)
{
    StructStartup st;
    // Index 0, the program path, is skipped; later "--DEBUG" entries only set the flag.
    const QStringList counted = lstArguments.mid(0, MaxArguments);
    for (int i = 1; i < counted.size(); ++i) {
        if (counted[i] == QLatin1String("--DEBUG"))
            st.bDebug = true;
        else if (st.clstrStartDatabase.isEmpty())
            st.clstrStartDatabase = counted[i];
    }
    return st;
}

QString LockFile()
{
    const QString folder = Platform::userRuntimeFolder();
    // With no runtime folder the name is empty.
    return folder.isEmpty() ? QString()
                            : folder + QStringLiteral("/OndaroSteward-{84DE8462-38E3-4826-0345-DE8364828A58}.lock");
}
}
