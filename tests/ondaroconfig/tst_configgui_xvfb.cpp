// OndaroConfig under a real X server (xvfb-run), driven by key presses (xdotool) as a person
// would: started with a configuration file and no database, it asks to create a local
// database; Yes creates it beside the file and imports; the report box is answered; Ctrl+Q ends
// the program with 0.
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "helper_configdoc.h"
#include "testenv.h"

using namespace CfgTest;

namespace {
// Runs under xvfb-run: the program in the background, then the person at the keyboard.
const char kScript[] = R"(#!/bin/sh
prog="$1"; file="$2"
QT_QPA_PLATFORM=xcb "$prog" "$file" > "$3" 2>&1 &
pid=$!
# The first visible window whose name matches, within 30 s.
find_window() {
    i=0
    while [ $i -lt 300 ]; do
        w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1)
        if [ -n "$w" ]; then echo "$w"; return 0; fi
        if ! kill -0 $pid 2>/dev/null; then return 1; fi
        sleep 0.1; i=$((i+1))
    done
    return 1
}
press() {
    w=$(find_window "$1") || { echo "no window $1"; kill $pid; wait $pid; exit 90; }
    xdotool windowfocus --sync "$w" 2>/dev/null
    sleep 0.3
    xdotool key $2
}
press '^Error' alt+y
press '^Info' Return
press 'veldb' ctrl+q
wait $pid
echo "exit $?"
)";
}

class TstConfigGuiXvfb : public QObject
{
    Q_OBJECT

private slots:
    void importAsAPersonWould()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xvfb.isEmpty() || xdotool.isEmpty())
            QSKIP("xvfb-run or xdotool is not installed: the run under a real X server is skipped");

        QDir().mkpath(path("site"));
        const QString file = path("site/site.velcfg");
        const QString db = path("site/site.veldb");
        QVERIFY(writeFile(file, sampleFile()).isEmpty());
        QFile::remove(db);
        const QString script = path("person.sh");
        QVERIFY(writeBytes(script, QByteArray(kScript)));
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString log = path("program.log");

        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(xvfb, {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x1024x24"), script,
                       TestEnv::binDir() + QStringLiteral("/OndaroConfig"), file, log});
        QVERIFY(p.waitForStarted(30000));
        if (!p.waitForFinished(180000)) {
            p.kill();
            p.waitForFinished(10000);
            QFAIL("the run under xvfb did not end");
        }
        const QByteArray out = p.readAll() + "\n--- program ---\n" + readBytes(log);
        QVERIFY2(out.contains("exit 0"), out.constData());
        QCOMPARE(sqlite(db, "SELECT count(*) FROM DeviceSdr_Table"), QStringLiteral("2"));
        QCOMPARE(sqlite(db, "SELECT count(*) FROM AssignRecord_Table"), QStringLiteral("2"));
    }
};

QTEST_GUILESS_MAIN(TstConfigGuiXvfb)
#include "tst_configgui_xvfb.moc"
