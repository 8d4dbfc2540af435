#pragma once
#include <QString>

namespace TestEnv {
// The private folder this test program runs in (HOME, XDG_*, TMPDIR point below it).
QString root();
// build/bin, where the programs and the plug-in are.
QString binDir();
// tests/data in the source tree.
QString dataDir();
}
