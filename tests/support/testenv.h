#pragma once
#include <QByteArray>
#include <QString>

class QProcess;

namespace TestEnv {
// The private folder this test program runs in (HOME, XDG_*, TMPDIR point below it).
QString root();
// build/bin, where the programs and the plug-in are.
QString binDir();
// tests/data in the source tree.
QString dataDir();
// Reads lines from a child until one equals want (each line read is added to seen); false
// when the child ends or timeoutMs passes first.
bool waitForLine(QProcess &p, const QByteArray &want, QByteArray *seen, int timeoutMs = 20000);
}
