/*
 * Tests Platform::ChildProcess from outside: start() reports whether the program could be run,
 * waitForFinished() and exitCode() give the result, with -1 for a program that never started or
 * was killed. Further cases check that a child's output is discarded rather than left to fill a
 * pipe, that a second start is refused while one child runs, and which ignored signals the child
 * inherits. Each test builds its own ChildProcess, and destroying one must end and reap its child.
 * initTestCase resets SIGINT and SIGHUP first so the signal rows do not depend on how the tests
 * were launched.
 */
#include <QtTest>
#include <csignal>
#include "platform/childprocess.h"

class TstChildProcess : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // SIGINT and SIGHUP at their defaults, however the tests were started.
        for (int sig : {SIGINT, SIGHUP}) {
            // Restores the default disposition so the "none" row of signalsTheChildIgnores expects
            // neither bit in the child's mask, even when the test runner itself was started under
            // nohup or in the background.
            struct sigaction dfl = {};
            dfl.sa_handler = SIG_DFL;
            sigemptyset(&dfl.sa_mask);
            QCOMPARE(::sigaction(sig, &dfl, nullptr), 0);
        }
    }

    void exitCodes_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("started");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("found in PATH") << "true" << QStringList() << true << 0;
        // "exit 7" reaches the shell as one argument, and "ignored" becomes $0, so the exit code
        // is 7 only when each list entry is passed through unsplit.
        QTest::newRow("arguments are not split again") << "sh" << QStringList({"-c", "exit 7", "ignored"}) << true << 7;
        // A program that cannot be run makes start() return false, yet waitForFinished() still
        // succeeds at once and exitCode() reads -1.
        QTest::newRow("missing program") << "/nonexistent/ondaro-cmd" << QStringList() << false << -1;
        QTest::newRow("empty program") << "" << QStringList() << false << -1;
    }
    void exitCodes()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(bool, started);
        QFETCH(int, exitCode);
        Platform::ChildProcess child;
        QCOMPARE(child.start(program, arguments), started);
        QVERIFY(child.waitForFinished(20000));
        QVERIFY(!child.isRunning());
        QCOMPARE(child.exitCode(), exitCode);
    }

    void outputGoesNowhereAndNeverBlocks()
    {
        // Far more than a pipe holds: the child must not block on its output.
        Platform::ChildProcess child;
        // Four million bytes on stdout plus a line on stderr; if either stream went to an unread
        // pipe the child would stall and the 20 s wait would fail.
        QVERIFY(child.start("sh", {"-c", "head -c 4000000 /dev/zero; echo done >&2"}));
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitCode(), 0);
    }

    void hangingChildTimesOutAndIsKilled()
    {
        Platform::ChildProcess child;
        QVERIFY(child.start("sleep", {"30"}));
        // A 100 ms wait on a 30 s sleep must time out and leave the child running.
        QVERIFY(!child.waitForFinished(100));
        QVERIFY(child.isRunning());
        QVERIFY(!child.start("true", {}));  // one child at a time
        child.kill();
        // kill() ends the child before it returns, so isRunning() is already false and the same
        // object can start a new child straight after.
        QVERIFY(!child.isRunning());
        QCOMPARE(child.exitCode(), -1);
        QVERIFY(child.start("true", {}));
        QVERIFY(child.waitForFinished(20000));
    }

    // The child starts with the signals at their defaults, except a SIGINT or SIGHUP this
    // program was started with ignored (a background job, nohup): that stays ignored.
    void signalsTheChildIgnores_data()
    {
        QTest::addColumn<int>("ignoredHere");
        QTest::addColumn<quint64>("ignoredThere");
        QTest::newRow("none") << 0 << quint64(0);
        QTest::newRow("SIGINT kept") << int(SIGINT) << (quint64(1) << (SIGINT - 1));
        QTest::newRow("SIGHUP kept") << int(SIGHUP) << (quint64(1) << (SIGHUP - 1));
        QTest::newRow("SIGPIPE reset") << int(SIGPIPE) << quint64(0);
        QTest::newRow("SIGTERM reset") << int(SIGTERM) << quint64(0);
    }
    void signalsTheChildIgnores()
    {
        QFETCH(int, ignoredHere);
        QFETCH(quint64, ignoredThere);
        // One file per row, named after the signal number, so rows cannot read each other's
        // output.
        const QString file = QDir::tempPath() + QStringLiteral("/sigign_%1").arg(ignoredHere);
        struct sigaction ign = {}, old = {};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        if (ignoredHere)
            QCOMPARE(::sigaction(ignoredHere, &ign, &old), 0);
        Platform::ChildProcess child;
        // The shell copies the hex SigIgn mask of its own process from /proc into the file given
        // as $0; in that mask signal n is bit n-1.
        const bool started = child.start("sh", {"-c", "sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status > \"$0\"", file});
        // The old disposition is restored right after start(), so the ignored signal is in force
        // only while the child is created.
        if (ignoredHere)
            QCOMPARE(::sigaction(ignoredHere, &old, nullptr), 0);
        QVERIFY(started);
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitCode(), 0);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        bool ok = false;
        const quint64 mask = f.readAll().trimmed().toULongLong(&ok, 16);
        QVERIFY(ok);
        // Only these four signals are compared, so anything else the shell ignores for its own
        // reasons cannot fail a row.
        const quint64 watched = (quint64(1) << (SIGINT - 1)) | (quint64(1) << (SIGHUP - 1))
                                | (quint64(1) << (SIGPIPE - 1)) | (quint64(1) << (SIGTERM - 1));
        QCOMPARE(mask & watched, ignoredThere);
    }

    void destructionEndsTheChild()
    {
        qint64 pid = 0;
        {
            Platform::ChildProcess child;
            // exec makes the sleep take over the shell's pid, so the pid in the file is the
            // process the destructor has to end.
            QVERIFY(child.start("sh", {"-c", "echo $$ > " + QDir::tempPath() + "/child.pid; exec sleep 30"}));
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir::tempPath() + "/child.pid") &&
                                     QFileInfo(QDir::tempPath() + "/child.pid").size() > 0, 20000);
            QFile f(QDir::tempPath() + "/child.pid");
            QVERIFY(f.open(QIODevice::ReadOnly));
            pid = f.readAll().trimmed().toLongLong();
        }
        QVERIFY(pid > 0);
        // A child that was killed but not reaped would keep its /proc entry as a zombie, so this
        // holds only if the destructor both ends and waits for it.
        QVERIFY(!QFile::exists(QStringLiteral("/proc/%1").arg(pid)));
    }
};

QTEST_GUILESS_MAIN(TstChildProcess)
#include "tst_childprocess.moc"
