/*
 * Picks a serial text that tells this PC apart. Each candidate file's first line is read and
 * trimmed, and the first value that isPlaceholderSerial does not reject is returned. Placeholders
 * are empty texts, runs of one filler character, and known vendor default texts compared without
 * regard to case.
 */
#include "machineserial.h"

#include <QFile>

namespace Platform {

bool isPlaceholderSerial(const QString &serial)
{
    const QString s = serial.trimmed();
    if (s.isEmpty())
        return true;
    bool allSame = true;
    for (const QChar c : s)
        if (c != s.at(0))
            allSame = false;
    // A run of one repeated filler character counts as a placeholder: "00000000" or "ffff" does,
    // "AAAA" does not.
    if (allSame && (s.at(0) == QLatin1Char('0') || s.at(0) == QLatin1Char('F') || s.at(0) == QLatin1Char('f')
                    || s.at(0) == QLatin1Char('X') || s.at(0) == QLatin1Char('x') || s.at(0) == QLatin1Char(' ')
                    || s.at(0) == QLatin1Char('.') || s.at(0) == QLatin1Char('-')))
        return true;
    static const char *const placeholders[] = {
        "To be filled by O.E.M.", "To Be Filled By O.E.M.", "Default string", "Not Specified",
        "Not Applicable", "None", "System Serial Number", "Chassis Serial Number",
        "Base Board Serial Number", "Serial Number", "SerialNumber", "OEM", "O.E.M.", "N/A", "NA",
        "Unknown", "Invalid", "Type2 - Board Serial Number", "123456789", "1234567890"};
    for (const char *p : placeholders)
        if (s.compare(QLatin1String(p), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

namespace {
QString readFirstLine(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray line = f.readLine(512);
    return QString::fromUtf8(line).trimmed();
}
}

QString machineSerial(const QString &rootPrefix)
{
    const char *const sources[] = {"/sys/class/dmi/id/product_serial", "/sys/class/dmi/id/board_serial",
                                   "/etc/machine-id"};
    for (const char *src : sources) {
        // A file that cannot be opened reads as empty, which counts as a placeholder, so the loop
        // goes on; a default product serial thus falls through to the board serial.
        const QString value = readFirstLine(rootPrefix + QLatin1String(src));
        if (!isPlaceholderSerial(value))
            return value;
    }
    return QString();
}

}
