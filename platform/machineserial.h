#pragma once
#include <QString>

namespace Platform {

// A serial text that identifies this PC: the firmware's product serial number, else the
// board serial number, else the system's machine id. Values that firmware vendors leave as
// placeholders ("To be filled by O.E.M.", "Default string", all zeros, ...) are skipped,
// because they are the same on many PCs. Empty when nothing can be read.
// rootPrefix is put in front of the system paths (tests point it at a fake tree).
QString machineSerial(const QString &rootPrefix = QString());

// True for a firmware serial text that cannot tell PCs apart.
bool isPlaceholderSerial(const QString &serial);

}
