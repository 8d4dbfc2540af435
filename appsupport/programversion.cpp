/*
 * Raises a packed version to Floor and formats it, dropping a zero revision and then a zero build;
 * Pack(21,3,2,0) gives "2021.3.2" and Pack(21,3,0,0) gives "2021.3".
 */
#include "programversion.h"

#include "ondaroversion.h"

namespace OndaroProgramVersion {

quint32 Raised(quint32 ulPacked)
{
    return ulPacked < Floor ? Floor : ulPacked;
}

QString Text(quint32 ulPacked)
{
    quint32 major = ulPacked >> 24 & 0xFFu;
    const quint32 minor = ulPacked >> 16 & 0xFFu;
    const quint32 build = ulPacked >> 8 & 0xFFu;
    const quint32 revision = ulPacked & 0xFFu;
    // A zero major part stays 0 rather than becoming 2000.
    if (major != 0)
        major += 2000;
    if (revision != 0)
        return QStringLiteral("%1.%2.%3.%4").arg(major).arg(minor).arg(build).arg(revision);
    if (build != 0)
        return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(build);
    return QStringLiteral("%1.%2").arg(major).arg(minor);
}

quint32 Current()
{
    return Raised(Pack(ONDARO_VERSION_MAJOR, ONDARO_VERSION_MINOR, ONDARO_VERSION_PATCH, 0));
}
}
