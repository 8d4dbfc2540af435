// OndaroViewer under a real X server (xvfb-run), driven by key presses (xdotool) as a person
// would: started with a monitor file and no database, it asks to create a local database; Yes
// creates it beside the file and imports; the report box is answered; the window then shows the
// location and its time tree (the whole screen is saved); Ctrl+Q ends the program with 0. And
// a follow started with "ONLINE:" ends with 0 at a termination request (SIGTERM), also while
// its start-up question is still open.
#include <QDir>
#include <QFile>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include "docsupport.h"
#include "screenshot.h"
#include "testenv.h"

namespace {
// Runs under xvfb-run: the program in the background, then the person at the keyboard. This
// test program, started with --grab, saves the screen.
const char kScript[] = R"(#!/bin/sh
prog="$1"; file="$2"; log="$3"; grabber="$4"; shot="$5"
QT_QPA_PLATFORM=xcb "$prog" "$file" > "$log" 2>&1 &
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
w=$(find_window 'mfdb') || { echo "no main window"; kill $pid; wait $pid; exit 91; }
xdotool windowmove --sync "$w" 0 0 2>/dev/null
xdotool windowsize --sync "$w" 1280 900 2>/dev/null
sleep 1
QT_QPA_PLATFORM=xcb "$grabber" --grab "$shot" || echo "no screenshot"
press 'mfdb' ctrl+q
wait $pid
echo "exit $?"
)";

// The viewer started on "ONLINE:" and a monitor file: Yes creates the database beside the file;
// once the follow has stored the file, a termination request (SIGTERM, as ./run.sh and a
// shutdown send) ends the program as its Quit command does.
const char kFollowScript[] = R"SH(#!/bin/sh
prog="$1"; file="$2"; log="$3"; db="$4"; want="$5"; answer="$6"
QT_QPA_PLATFORM=xcb "$prog" "ONLINE:$file" > "$log" 2>&1 &
pid=$!
i=0
while [ $i -lt 300 ]; do
    w=$(xdotool search --onlyvisible --name '^Error' 2>/dev/null | tail -1)
    [ -n "$w" ] && break
    kill -0 $pid 2>/dev/null || { echo "the viewer ended"; exit 90; }
    sleep 0.1; i=$((i+1))
done
[ -n "$w" ] || { echo "no question"; kill $pid; wait $pid; exit 91; }
if [ "$answer" = no ]; then
    # Asked while the question is still open.
    echo "stored"
    kill -TERM $pid
    wait $pid
    echo "exit $?"
    exit 0
fi
xdotool windowfocus --sync "$w" 2>/dev/null
sleep 0.3
xdotool key alt+y
i=0
# Looked at only once the viewer has made it (sqlite3 would create an empty file).
stored() {
    [ -s "$db" ] && [ "$(sqlite3 -readonly -cmd '.timeout 2000' "$db" 'SELECT count(*) FROM Measurement_4_Table' 2>/dev/null)" = "$want" ]
}
while ! stored; do
    [ $i -lt 600 ] || { echo "not stored"; kill $pid; wait $pid; exit 92; }
    kill -0 $pid 2>/dev/null || { echo "the viewer ended"; exit 93; }
    sleep 0.1; i=$((i+1))
done
echo "stored"
kill -TERM $pid
wait $pid
echo "exit $?"
)SH";

// Pixels of the dark look's highlight colour between two columns.
int highlighted(const QImage &image, int fromX, int toX)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = fromX; x < qMin(toX, image.width()); ++x)
            n += image.pixelColor(x, y) == QColor(42, 130, 218);
    return n;
}

QByteArray readBytes(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}

class TstViewerXvfb : public QObject
{
    Q_OBJECT

private slots:
    void importAsAPersonWould()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xvfb.isEmpty() || xdotool.isEmpty())
            QSKIP("xvfb-run or xdotool is not installed: the run under a real X server is skipped");

        const QString dir = TestEnv::root() + QStringLiteral("/site");
        QDir().mkpath(dir);
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        const QString file = dir + QStringLiteral("/Hafen_2024-05-01_10.00.mf");
        const QString db = dir + QStringLiteral("/Hafen_2024-05-01_10.00.mfdb");
        QCOMPARE(DocSupport::writeMonitorFile(file, 4, "Hafen", 1, t0, {t0 + 10, t0 + 20, t0 + 70, t0 + 3000}),
                 QString());
        const QString script = dir + QStringLiteral("/person.sh");
        {
            QFile f(script);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(kScript);
        }
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString log = dir + QStringLiteral("/program.log");
        const QString shot = TestEnv::screenshotDir() + QStringLiteral("/viewer_xvfb_window.png");
        QFile::remove(shot);

        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(xvfb, TestEnv::xvfbServerArgs() + QStringList{QStringLiteral("-s"), QStringLiteral("-screen 0 1280x1024x24"), script,
                       TestEnv::binDir() + QStringLiteral("/OndaroViewer"), file, log,
                       QCoreApplication::applicationFilePath(), shot});
        QVERIFY(p.waitForStarted(30000));
        if (!p.waitForFinished(180000)) {
            p.kill();
            p.waitForFinished(10000);
            QFAIL("the run under xvfb did not end");
        }
        const QByteArray out = p.readAll() + "\n--- program ---\n" + readBytes(log);
        QVERIFY2(out.contains("exit 0"), out.constData());
        QVERIFY2(!out.contains("no screenshot"), out.constData());
        QCOMPARE(DocSupport::sql(db, "SELECT count(*) FROM Measurement_4_Table"), QStringLiteral("4"));
        QCOMPARE(DocSupport::sql(db, "SELECT LocationName FROM Location_Table"), QStringLiteral("Hafen"));
        const QImage screen(shot);
        QVERIFY(!screen.isNull());
        QCOMPARE(screen.width(), 1280);
        // The selected location (left dock) and its selected year in the time tree (next dock)
        // stand out in the dark look's highlight colour.
        QVERIFY(highlighted(screen, 0, 250) > 100);
        QVERIFY(highlighted(screen, 260, 780) > 100);
    }

    void followEndsOnTerminationRequest_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::newRow("following") << true;
        QTest::newRow("still asking for a database") << false;
    }
    void followEndsOnTerminationRequest()
    {
        QFETCH(bool, answered);
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        const QString sqlite = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
        if (xvfb.isEmpty() || xdotool.isEmpty() || sqlite.isEmpty())
            QSKIP("xvfb-run, xdotool or sqlite3 is not installed: the run under a real X server is skipped");
        const QString dir = TestEnv::root() + QStringLiteral("/follow%1").arg(answered);
        QDir().mkpath(dir);
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        const QString file = dir + QStringLiteral("/2024-05-01_10.00_x.mf");
        const QString db = file + QStringLiteral("db");
        QCOMPARE(DocSupport::writeMonitorFile(file, 4, "Hafen", 1, t0, {t0 + 10, t0 + 20, t0 + 70, t0 + 3000}),
                 QString());
        const QString script = dir + QStringLiteral("/person.sh");
        {
            QFile f(script);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(kFollowScript);
        }
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString log = dir + QStringLiteral("/program.log");
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(xvfb, TestEnv::xvfbServerArgs()
                          + QStringList{QStringLiteral("-s"), QStringLiteral("-screen 0 1280x1024x24"), script,
                                        TestEnv::binDir() + QStringLiteral("/OndaroViewer"), file, log, db,
                                        QStringLiteral("4"), answered ? QStringLiteral("yes") : QStringLiteral("no")});
        QVERIFY(p.waitForStarted(30000));
        if (!p.waitForFinished(180000)) {
            p.kill();
            p.waitForFinished(10000);
            QFAIL("the run under xvfb did not end");
        }
        const QByteArray out = p.readAll() + "\n--- program ---\n" + readBytes(log);
        QVERIFY2(out.contains("stored\nexit 0"), out.constData());
        if (!answered) {
            QVERIFY(!QFile::exists(db));
            return;
        }
        QCOMPARE(DocSupport::sql(db, "SELECT count(*) FROM Measurement_4_Table"), QStringLiteral("4"));
        QCOMPARE(DocSupport::sql(db, "PRAGMA integrity_check"), QStringLiteral("ok"));
        QCOMPARE(DocSupport::sql(db, "SELECT FileEndTime FROM File_Table"), QString::number(t0 + 3000));
    }
};

int main(int argc, char *argv[])
{
    // The screen grabber the script starts under the X server.
    if (argc == 3 && qstrcmp(argv[1], "--grab") == 0) {
        QGuiApplication app(argc, argv);
        QScreen *screen = QGuiApplication::primaryScreen();
        return screen && screen->grabWindow(0).save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
    }
    QCoreApplication app(argc, argv);
    TstViewerXvfb test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_viewer_xvfb.moc"
