#pragma once
// The desk programs' product version: packed major << 24 | minor << 16 | build << 8 | revision,
// never below 20.12.1.0, and its text with the major part shown plus 2000 ("2020.12.1").
#include <QString>
#include <QtGlobal>

namespace OndaroProgramVersion {

constexpr quint32 Floor = 0x140C0100u; // 20.12.1.0

constexpr quint32 Pack(quint32 ulMajor, quint32 ulMinor, quint32 ulBuild, quint32 ulRevision)
{
    return (ulMajor & 0xFFu) << 24 | (ulMinor & 0xFFu) << 16 | (ulBuild & 0xFFu) << 8 | (ulRevision & 0xFFu);
}

// The packed version raised to the floor when it is lower (a missing version, 0, too).
quint32 Raised(quint32 ulPacked);
// "%1.%2.%3.%4" when the revision is not 0, else "%1.%2.%3" when the build is not 0, else
// "%1.%2"; the major part plus 2000 unless it is 0.
QString Text(quint32 ulPacked);
// The version of this build of the programs (the project version), raised to the floor.
quint32 Current();
}
