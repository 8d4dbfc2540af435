// The quit signals of the Ondaro programs (the control program's and the viewer's quit handler,
// the recorder's stop notifier) in a real child process: started with SIGINT or SIGHUP at its
// default the program ends on it; started with it ignored (a shell's background job, "trap ''",
// nohup) it keeps ignoring it, as Unix programs do, and still ends on SIGTERM.
#include <QFile>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <unistd.h>

#include "testenv.h"

class TstQuitSignals : public QObject
{
    Q_OBJECT
private slots:
    void inheritedIgnoreIsKept_data()
    {
        QTest::addColumn<QString>("api");
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("sig");
        QTest::addColumn<QByteArray>("ignores");
        QTest::addColumn<int>("endsOn");
        // The signal sent, the stop signals the program ignores, the signal it ends on.
        for (const char *api : {"quit", "stop"}) {
            const auto row = [api](const char *start, const char *name, int sig, const char *ignores, int endsOn) {
                QTest::addRow("%s: %s, %s", api, start, name)
                    << QString::fromLatin1(api) << QString::fromLatin1(start) << sig << QByteArray(ignores) << endsOn;
            };
            row("normal", "SIGINT", SIGINT, "-", SIGINT);
            row("normal", "SIGHUP", SIGHUP, "-", SIGHUP);
            row("background", "SIGINT", SIGINT, "INT", SIGTERM);
            row("background", "SIGHUP", SIGHUP, "INT", SIGHUP);
            row("trap", "SIGINT", SIGINT, "INT,HUP", SIGTERM);
            row("trap", "SIGHUP", SIGHUP, "INT,HUP", SIGTERM);
            row("nohup", "SIGHUP", SIGHUP, "HUP", SIGTERM);
            row("nohup", "SIGINT", SIGINT, "HUP", SIGINT);
        }
    }
    // Once its handlers are in place the program says which stop signals it ignores; the signal
    // is sent, and where it is ignored (discarded as it is sent) SIGTERM after it: the program
    // ends on the first signal it is handed.
    void inheritedIgnoreIsKept()
    {
        QFETCH(QString, api);
        QFETCH(QString, start);
        QFETCH(int, sig);
        QFETCH(QByteArray, ignores);
        QFETCH(int, endsOn);
        const QString child = QStringLiteral(QUITSIGNAL_CHILD);
        // Started with the signals at their defaults, whatever the program running the tests was
        // started with. Its standard error is a pipe of this test, never the one the test's own
        // output goes to: a child left behind by a failure holds nothing the test runner waits
        // for (and it ends with its parent, see quitsignal_child).
        TestEnv::DefaultSignalsProcess p;
        if (start == QLatin1String("normal"))
            p.start(child, {api});
        else if (start == QLatin1String("background"))
            // Without job control a shell starts its background jobs with SIGINT ignored.
            p.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("\"$0\" \"$@\" & wait $!"), child, api});
        else if (start == QLatin1String("trap"))
            // As a script sets it up: trap '' ignores the signals, and exec keeps that.
            p.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("trap '' INT HUP; exec \"$0\" \"$@\""), child, api});
        else
            p.start(QStringLiteral("nohup"), {child, api});
        QVERIFY(p.waitForStarted(20000));
        QByteArray out;
        const auto said = [&p, &out]() { return (out + "\n--- standard error ---\n" + p.readAllStandardError()); };
        QVERIFY2(TestEnv::readUntil(p, &out, [](const QByteArray &o) { return o.contains('\n'); }, 60000),
                 said().constData());
        const QList<QByteArray> ready = out.left(out.indexOf('\n')).split(' ');
        QVERIFY2(ready.size() == 3 && ready.at(0) == "ready", said().constData());
        QCOMPARE(ready.at(2), QByteArray("ignores:") + ignores);
        const pid_t pid = pid_t(ready.at(1).toLongLong());
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid, sig), 0);
        if (endsOn != sig)
            QCOMPARE(::kill(pid, SIGTERM), 0);
        QVERIFY2(p.waitForFinished(60000), said().constData());
        out += p.readAllStandardOutput();
        const QList<QByteArray> lines = out.split('\n');
        QVERIFY2(lines.size() >= 2, said().constData());
        QCOMPARE(lines.at(1), QByteArray("quit ") + QByteArray::number(endsOn));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
    }

    // A test that fails ends its child by destroying it: through a shell, only the shell is
    // killed. The program it started in the background ends with it and does not hold the test
    // runner's output for its ten minutes.
    void aChildLeftBehindEndsWithItsParent()
    {
        TestEnv::DefaultSignalsProcess p;
        p.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("\"$0\" \"$@\" & wait $!"),
                                       QStringLiteral(QUITSIGNAL_CHILD), QStringLiteral("quit")});
        QVERIFY(p.waitForStarted(20000));
        QByteArray out;
        QVERIFY2(TestEnv::readUntil(p, &out, [](const QByteArray &o) { return o.contains('\n'); }, 60000),
                 out.constData());
        const QList<QByteArray> ready = out.left(out.indexOf('\n')).split(' ');
        QVERIFY2(ready.size() == 3 && ready.at(0) == "ready", out.constData());
        const pid_t pid = pid_t(ready.at(1).toLongLong());
        QVERIFY(pid > 0 && pid != pid_t(p.processId()));
        p.kill();
        QVERIFY(p.waitForFinished(20000));
        // Gone, or a zombie until whoever adopted it reaps it.
        const auto ended = [pid]() {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                return true;
            const QByteArray s = stat.readAll();
            const int close = s.lastIndexOf(')');
            return close < 0 || s.mid(close + 2, 1) == "Z";
        };
        QTRY_VERIFY_WITH_TIMEOUT(ended(), 30000);
    }
};

QTEST_GUILESS_MAIN(TstQuitSignals)
#include "tst_quitsignals.moc"
