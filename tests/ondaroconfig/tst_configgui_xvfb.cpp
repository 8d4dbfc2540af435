// OndaroConfig under a real X server (xvfb-run), driven by key presses (xdotool) as a person
// would: started with a configuration file and no database, it asks to create a local
// database; Yes creates it beside the file and imports; the report box is answered; Ctrl+Q ends
// the program with 0.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "helper_configdoc.h"
#include "qondaroconfigdoc.h"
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

// Two files imported in one call through the file dialog (Ctrl+I): first a text file the program
// cannot read, then a good configuration file. The question "Can not load file!" comes while the
// progress dialog is up; the person answers it with the keys given and the question must close.
// After Ignore the good file is imported and its report is confirmed; then Ctrl+Q ends the
// program.
const char kQuestionScript[] = R"(#!/bin/sh
prog="$1"; db="$2"; log="$3"; key="$4"; report="$5"; names="$6"
QT_QPA_PLATFORM=xcb "$prog" --sqlite "$db" > "$log" 2>&1 &
pid=$!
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
m=$(find_window 'veldb') || { echo "no main window"; kill $pid; wait $pid; exit 92; }
xdotool windowactivate --sync "$m" 2>/dev/null
xdotool windowfocus --sync "$m" 2>/dev/null
sleep 0.3
xdotool key ctrl+i
f=$(find_window '^Choose Configuration file') || { echo "no file dialog"; kill $pid; wait $pid; exit 93; }
xdotool windowactivate --sync "$f" 2>/dev/null
xdotool windowfocus --sync "$f" 2>/dev/null
sleep 0.5
xdotool key ctrl+a
xdotool type --delay 20 "$names"
sleep 0.5
xdotool key Return
# A completion list may take the first Return: press it again while only the dialog stands.
i=0
while xdotool search --onlyvisible --name '^Choose Configuration file' >/dev/null 2>&1; do
    i=$((i+1))
    if [ $i -ge 100 ]; then echo "file dialog not closed"; kill $pid; wait $pid; exit 94; fi
    if [ $((i % 20)) -eq 0 ] && ! xdotool search --onlyvisible --name '^Warning' >/dev/null 2>&1; then
        xdotool key Return
    fi
    sleep 0.1
done
w=$(find_window '^Warning') || { echo "no question"; kill $pid; wait $pid; exit 90; }
# The progress dialog shows after 300 ms: answer only once it stands over the window.
sleep 1.5
xdotool windowactivate --sync "$w" 2>/dev/null
xdotool windowfocus --sync "$w" 2>/dev/null
sleep 0.3
xdotool key --window "$w" $key
i=0
while xdotool search --onlyvisible --name '^Warning' >/dev/null 2>&1; do
    i=$((i+1))
    if [ $i -ge 100 ]; then echo "question not answered"; kill $pid; wait $pid; exit 91; fi
    sleep 0.1
done
echo "question answered"
if [ "$report" = "report" ]; then
    r=$(find_window '^Info') || { echo "no report"; kill $pid; wait $pid; exit 95; }
    xdotool windowactivate --sync "$r" 2>/dev/null
    xdotool windowfocus --sync "$r" 2>/dev/null
    sleep 0.3
    xdotool key Return
    echo "report confirmed"
fi
m=$(find_window 'veldb') || { echo "no main window"; kill $pid; wait $pid; exit 92; }
xdotool windowactivate --sync "$m" 2>/dev/null
xdotool windowfocus --sync "$m" 2>/dev/null
sleep 0.3
xdotool key ctrl+q
wait $pid
echo "exit $?"
)";

bool runUnderXvfb(const QStringList &args, QByteArray *out)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(xvfb, TestEnv::xvfbServerArgs() + QStringList{QStringLiteral("-s"), QStringLiteral("-screen 0 1280x1024x24")} + args);
    if (!p.waitForStarted(30000))
        return false;
    if (!p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished(10000);
        *out = p.readAll() + "\nthe run under xvfb did not end";
        return false;
    }
    *out = p.readAll();
    return true;
}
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
        p.start(xvfb, TestEnv::xvfbServerArgs() + QStringList{QStringLiteral("-s"), QStringLiteral("-screen 0 1280x1024x24"), script,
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

    // Abort ends the call: the good file after the unreadable one is not imported. Ignore goes
    // on with it: its rows are stored.
    void unreadableFileQuestionIsAnswerable_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("stored"); // rows of the good file in the database afterwards
        QTest::newRow("Abort with Return") << "Return" << 0;
        QTest::newRow("Abort with Escape") << "Escape" << 0;
        QTest::newRow("Ignore with Tab and Space") << "Tab space" << 2;
    }
    void unreadableFileQuestionIsAnswerable()
    {
        QFETCH(QString, key);
        QFETCH(int, stored);
        if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xvfb-run or xdotool is not installed: the run under a real X server is skipped");
        QDir(path("question")).removeRecursively();
        QDir().mkpath(path("question"));
        const QString db = path("question/site.veldb");
        // Both names pass the dialog's filter (a name it hides would not be selected); the
        // unreadable one comes first in the list and in the folder.
        const QString bad = path("question/a-text.velcfg");
        const QString good = path("question/good.velcfg");
        {
            QOndaroConfigDoc doc;
            QCOMPARE(doc.CreateSqlDb(db), QString());
        }
        QVERIFY(writeBytes(bad, QByteArray("this is text, no configuration\n")));
        QVERIFY(writeFile(good, sampleFile()).isEmpty());
        const QString script = path("question.sh");
        QVERIFY(writeBytes(script, QByteArray(kQuestionScript)));
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString log = path("question.log");
        const QString names = QStringLiteral("\"%1\" \"%2\"").arg(bad, good);
        QByteArray out;
        bool ended = false;
        // Now and then, on a loaded machine, the program finds no X server on the display that
        // xvfb-run gave it, and nothing of the run happens: such a run is made again (at most
        // twice); a program that ran is judged as it is.
        for (int attempt = 0; attempt < 3; ++attempt) {
            out.clear();
            ended = runUnderXvfb({script, TestEnv::binDir() + QStringLiteral("/OndaroConfig"), db, log, key,
                                  stored ? QStringLiteral("report") : QStringLiteral("none"), names},
                                 &out);
            out += "\n--- program ---\n" + readBytes(log);
            if (!out.contains("could not connect to display"))
                break;
            qWarning("the program found no X server; the run is made again");
        }
        QVERIFY2(ended, out.constData());
        QVERIFY2(out.contains("question answered"), out.constData());
        QVERIFY2(out.contains("exit 0"), out.constData());
        QCOMPARE(sqlite(db, "SELECT count(*) FROM DeviceSdr_Table"), QString::number(stored));
        QCOMPARE(sqlite(db, "SELECT count(*) FROM AssignRecord_Table"), QString::number(stored));
    }
};

QTEST_GUILESS_MAIN(TstConfigGuiXvfb)
#include "tst_configgui_xvfb.moc"
