/*
 * Returns the version text compiled in from the version header's macro.
 */
#include "programinfo.h"
#include "ondaroversion.h"

namespace Platform {
QString programVersion()
{
    return QStringLiteral(ONDARO_VERSION_STRING);
}
}
