/*
 * Turns the program's dotted version text into one 32-bit number with a byte per part, printing a
 * note and giving 0 when the text holds no version.
 */
#include "confighelpers.h"

#include "platform/programinfo.h"

#include <QStringList>
#include <cstdio>

uint32_t PackModuleVersion(uint32_t major, uint32_t minor, uint32_t build, uint32_t revision)
{
    return (major << 24) | ((minor & 0xFFu) << 16) | ((build & 0xFFu) << 8) | (revision & 0xFFu);
}

uint32_t ModuleVersionFromText(const QString &version)
{
    const QStringList parts = version.trimmed().split(QLatin1Char('.'));
    uint32_t value[4] = {0, 0, 0, 0};
    // Three or four numeric parts only: "20.12.1" packs with revision 0, while "20.12" or "20.x.1"
    // gives 0.
    bool valid = parts.size() >= 3 && parts.size() <= 4;
    for (int i = 0; valid && i < parts.size(); ++i)
        value[i] = parts.at(i).toUInt(&valid);
    if (!valid) {
        printf("No Version available. Ressource Version info created?!\n ");
        fflush(stdout);
        return 0;
    }
    return PackModuleVersion(value[0], value[1], value[2], value[3]);
}

uint32_t GetModuleVersion()
{
    return ModuleVersionFromText(Platform::programVersion());
}
