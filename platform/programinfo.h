#pragma once
#include <QString>

namespace Platform {
// Version text of the running program, "major.minor.patch".
QString programVersion();
}
