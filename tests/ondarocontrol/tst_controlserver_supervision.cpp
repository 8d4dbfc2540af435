// The control program keeping the recorder alive: crash restarts, clean shutdown, start-up faults.
#include <QtTest>
#include "helper_controlserver.h"
#include "testenv.h"

using namespace CtrlTest;

namespace {
// (delay ms, count) of every restart the program announced so far.
QList<QPair<int, int>> restarts(const QByteArray &output)
{
    // Scans the whole output on each call, so the list holds every announcement since start, in
    // order; a line "restart delay ms 200 count 3" yields (200, 3).
    QList<QPair<int, int>> list;
    QRegularExpression re("restart delay ms (\\d+) count (\\d+)");
    auto it = re.globalMatch(QString::fromLocal8Bit(output));
    while (it.hasNext()) {
        const auto m = it.next();
        list.append({m.captured(1).toInt(), m.captured(2).toInt()});
    }
    return list;
}

// Polls every 100 ms for up to 60 s until starts() is not empty and a request with id 17
// round-trips with run state 0; returns false on timeout, so the caller's QVERIFY fails.
bool waitIdle(Server &s)
{
    // The start-up device search has run and ended.
    OndaroSendReceive r;
    QByteArray payload;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000) {
        if (!s.starts().isEmpty() && roundTrip(s.port, request("root", "rootpw", 17, 1), r, payload) && r.ucRunState == 0)
            return true;
        QTest::qWait(100);
    }
    return false;
}
}

class TstControlServerSupervision : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(makeCertificates(&error), qPrintable(error));
    }

    // With restartDelayStep 100, the delay before restart n is (n - 1) * 100 ms, capped at 500
    // from count 6 on: count 4 gives 300. restartResetTime 3000 is the run length after which the
    // count starts over.
    void crashRestartSchedule()
    {
        Server s("crash");
        s.settings.insert("restartDelayStep", 100);
        s.settings.insert("restartResetTime", 3000);
        s.setFakeMode("crash");
        QString error;
        QVERIFY2(s.start(&error), qPrintable(error));
        QVERIFY(waitIdle(s));
        OndaroSendReceive r;
        QByteArray payload;
        // The fourth request argument comes back as the reply's handle, as userFileWithoutRoot
        // checks; request id 1 must be accepted with result 0.
        QVERIFY(roundTrip(s.port, request("root", "rootpw", 1, 2), r, payload));
        QCOMPARE(int(r.ucResult), 0);
        // Delays grow by one step per end and stop growing at the sixth.
        QVERIFY(s.waitForOutput("count 6", 60000));
        // Switched only after count 6 is seen, so the first six entries follow the plain crash
        // schedule and the later ones come from the other fake mode.
        s.setFakeMode("crash_late");
        const QList<QPair<int, int>> expected = {{0, 1}, {100, 2}, {200, 3}, {300, 4}, {400, 5}, {500, 6}};
        QCOMPARE(restarts(s.output).mid(0, 6), expected);
        // A run that outlives the reset time starts the schedule again.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000) {
            const auto list = restarts(s.output);
            if (list.size() > 6 && list.last().second == 1)
                break;
            // Used only as a 200 ms pause that keeps collecting output; its return value is
            // ignored and the loop rechecks the list.
            s.waitForOutput("\x01", 200);
        }
        const auto list = restarts(s.output);
        QVERIFY(list.size() > 6);
        // Every announcement after the sixth and before the reset stays at the cap (500, 6); the
        // last one must be (0, 1).
        for (int i = 6; i < list.size() - 1; ++i)
            QCOMPARE(list.at(i), qMakePair(500, 6));
        QCOMPARE(list.last(), qMakePair(0, 1));

        // A stop ends the restarts.
        QTRY_VERIFY_WITH_TIMEOUT(roundTrip(s.port, request("root", "rootpw", 17, 3), r, payload) && r.ucRunState == 1, 30000);
        s.setFakeMode("normal");
        QVERIFY(roundTrip(s.port, request("root", "rootpw", 3, 4), r, payload));
        QCOMPARE(int(r.ucResult), 0);
        // The count is taken before a one-second wait; after it, no further restart may have been
        // announced.
        const int announced = restarts(s.output).size();
        QVERIFY(roundTrip(s.port, request("root", "rootpw", 17, 5), r, payload));
        QCOMPARE(int(r.ucRunState), 0);
        s.waitForOutput("\x01", 1000);
        QCOMPARE(restarts(s.output).size(), announced);
    }

    void shutdownStopsTheRecorderCleanly()
    {
        Server s("shutdown");
        s.setFakeMode("normal");
        QString error;
        QVERIFY2(s.start(&error), qPrintable(error));
        QVERIFY(waitIdle(s));
        OndaroSendReceive r;
        QByteArray payload;
        QVERIFY(roundTrip(s.port, request("root", "rootpw", 1, 2), r, payload));
        QCOMPARE(int(r.ucResult), 0);
        QTRY_VERIFY_WITH_TIMEOUT(roundTrip(s.port, request("root", "rootpw", 17, 3), r, payload) && r.ucRunState == 1, 30000);
        // Checked before stop() so the marker file is known to come from this shutdown.
        QVERIFY(!QFile::exists(s.bin + "/clean_end"));
        QVERIFY(s.stop());
        QVERIFY(QFile::exists(s.bin + "/clean_end"));
        QVERIFY(s.output.contains("Bye, bye..."));
    }

    void secondInstanceEnds()
    {
        Server s("twice");
        QString error;
        QVERIFY2(s.start(&error), qPrintable(error));
        QProcess second;
        // Uses the same environment as the first server, so the second copy sees the same
        // settings; it must exit on its own within 60 s.
        second.setProcessEnvironment(s.proc.processEnvironment());
        second.start(TestEnv::binDir() + "/OndaroControl", QStringList());
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.exitCode(), 255); // -1
        // The first instance must be unaffected.
        QCOMPARE(s.proc.state(), QProcess::Running);
    }

    void userFileWithoutRoot()
    {
        Server s("noroot");
        // The user file holds only a [Root] section, whose name differs in case from the root user
        // the other tests log in as.
        s.userFile = "[Root]\nPassword=00\nSalt=00\n";
        QString error;
        QVERIFY2(s.start(&error), qPrintable(error));
        OndaroSendReceive r;
        QByteArray payload;
        QVERIFY(roundTrip(s.port, request("Root", "x", 17, 9), r, payload));
        // Even without a usable user file the server answers: message id 21, result 109, and the
        // handle 9 from the request echoed back.
        QCOMPARE(r.usMsgId, quint16(21));
        QCOMPARE(int(r.ucResult), 109);
        QCOMPARE(r.ulMsgHdl, 9u);
    }
};

QTEST_GUILESS_MAIN(TstControlServerSupervision)
#include "tst_controlserver_supervision.moc"
