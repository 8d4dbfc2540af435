// The demonstration ./run.sh as a person runs it in a terminal, under a real X server (xvfb-run)
// on the simulated receiver: the viewer's question is answered with Yes (xdotool), and once the
// viewer has stored measurements of the live monitor file, Ctrl-C goes to the script's process
// group as a terminal sends it. The programs are stopped in the script's order (the recorder
// first, then the viewer once it has stored the closed file to its end), so the summary says the
// viewer stored all of it, and the script ends with 0.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

#include "testenv.h"

namespace {
// Runs under xvfb-run. "set -m" starts run.sh in a process group of its own with SIGINT at its
// default, as an interactive shell starts a command; Ctrl-C is SIGINT to that group.
const char kDriver[] = R"SH(#!/bin/bash
runsh="$1"; dir="$2"; port="$3"; build="$4"; out="$5"
unset QT_QPA_PLATFORM
set -m
ONDARO_DEMO_BUILD="$build" ONDARO_DEMO_PORT="$port" bash "$runsh" --sim --seconds 900 --dir "$dir" >"$out" 2>&1 &
pid=$!
fail() { echo "$1"; kill -TERM -- -"$pid" 2>/dev/null; wait "$pid"; exit 90; }
# Up to 3 minutes for the viewer's question (it opens once the recorder has made its file).
i=0
while :; do
  w=$(xdotool search --onlyvisible --name '^Error' 2>/dev/null | tail -1)
  [ -n "$w" ] && break
  kill -0 "$pid" 2>/dev/null || { wait "$pid"; echo "run.sh ended early: $?"; exit 91; }
  [ $i -lt 1800 ] || fail "the viewer did not ask"
  sleep 0.1; i=$((i + 1))
done
xdotool windowfocus --sync "$w" 2>/dev/null
sleep 0.3
xdotool key alt+y
# Up to 3 minutes until the viewer's database holds measurements.
stored() {
  local db tables t sum="0"
  db=$(ls "$dir"/results/*.mfdb 2>/dev/null | head -1)
  [ -n "$db" ] && [ -s "$db" ] || return 1
  tables=$(sqlite3 -readonly -cmd '.timeout 2000' "$db" \
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name GLOB 'Measurement_*_Table' AND name NOT GLOB '*_Hour_Table'" 2>/dev/null) || return 1
  for t in $tables; do sum="$sum + (SELECT count(*) FROM $t)"; done
  [ "$(sqlite3 -readonly -cmd '.timeout 2000' "$db" "SELECT $sum" 2>/dev/null)" -ge 3 ] 2>/dev/null
}
i=0
until stored; do
  kill -0 "$pid" 2>/dev/null || { wait "$pid"; echo "run.sh ended early: $?"; exit 92; }
  [ $i -lt 1800 ] || fail "the viewer stored no measurements"
  sleep 0.1; i=$((i + 1))
done
echo "Ctrl-C"
kill -INT -- -"$pid"
wait "$pid"
echo "exit $?"
)SH";

QByteArray readBytes(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}

class TstRunDemo : public QObject
{
    Q_OBJECT
private slots:
    void ctrlCStopsInOrder()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        const QString sqlite = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
        const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
        if (xvfb.isEmpty() || xdotool.isEmpty() || sqlite.isEmpty() || bash.isEmpty())
            QSKIP("xvfb-run, xdotool, sqlite3 or bash is not installed: the demonstration is not run");
        // A free port of 127.0.0.1 for the control program, in place of the demo's 50394.
        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        const QString dir = TestEnv::root() + QStringLiteral("/demo");
        const QString driver = TestEnv::root() + QStringLiteral("/terminal.sh");
        const QString out = TestEnv::root() + QStringLiteral("/run.out");
        {
            QFile f(driver);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(kDriver);
        }
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(xvfb, TestEnv::xvfbServerArgs()
                          + QStringList{QStringLiteral("-s"), QStringLiteral("-screen 0 1280x1024x24"), bash, driver,
                                        QStringLiteral(ONDARO_SOURCE_DIR "/run.sh"), dir, QString::number(port),
                                        qEnvironmentVariable("ONDARO_BUILD_DIR"), out});
        QVERIFY(p.waitForStarted(30000));
        if (!p.waitForFinished(900000)) {
            p.kill();
            p.waitForFinished(10000);
            QFAIL(("the run under xvfb did not end\n" + readBytes(out)).constData());
        }
        const QByteArray driverOut = p.readAll();
        const QByteArray text = readBytes(out);
        const QByteArray all = driverOut + "\n--- run.sh ---\n" + text;
        qInfo().noquote() << all;
        QVERIFY2(driverOut.contains("Ctrl-C\nexit 0"), all.constData());
        QVERIFY2(text.contains("== Ctrl-C; stopping: the recorder, then the viewer"), all.constData());
        QVERIFY2(text.contains("the control program ended (exit code 0) and stopped the recorder"), all.constData());
        QVERIFY2(text.contains(" events: all of it"), all.constData());
        for (const char *bad : {"NOT all of it", "ended early", "did not end in time", "did not store everything",
                                "the run did not go as it should"})
            QVERIFY2(!text.contains(bad), all.constData());
        // The recorder ended on the control program's stop, not on the Ctrl-C.
        const QByteArray recorderLog = readBytes(dir + QStringLiteral("/tmp/OndaroRecord.log"));
        QVERIFY2(!recorderLog.contains("CtrlCException"), recorderLog.constData());
    }
};

QTEST_GUILESS_MAIN(TstRunDemo)
#include "tst_rundemo.moc"
