// Refusals logged per peer at most once per interval with a count; log lines held back and
// written or dropped.
#include <QtTest>
#include "refusallog.h"

namespace {
QStringList g_seen;
void collect(QtMsgType, const QMessageLogContext &, const QString &text) { g_seen << text; }
}

class TstRefusalLog : public QObject
{
    Q_OBJECT
private slots:
    // Each event: peer and time (ms); expected: whether it is logged and the count it carries.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("peers");
        QTest::addColumn<QList<int>>("times");
        QTest::addColumn<QList<int>>("logged"); // -1 counted, else the count logged with it
        QTest::newRow("first is logged") << QStringList{"a"} << QList<int>{0} << QList<int>{0};
        QTest::newRow("flood within a second")
                << QStringList{"a", "a", "a", "a"} << QList<int>{0, 10, 500, 999} << QList<int>{0, -1, -1, -1};
        QTest::newRow("next second carries the count")
                << QStringList{"a", "a", "a", "a"} << QList<int>{0, 10, 20, 1000} << QList<int>{0, -1, -1, 2};
        QTest::newRow("peers apart")
                << QStringList{"a", "b", "a", "b"} << QList<int>{0, 1, 2, 3} << QList<int>{0, 0, -1, -1};
    }
    void refusals()
    {
        QFETCH(QStringList, peers);
        QFETCH(QList<int>, times);
        QFETCH(QList<int>, logged);
        OndaroRefusalLog log(1000);
        for (int i = 0; i < peers.size(); ++i) {
            int count = -7;
            const bool now = log.refusal(peers.at(i), times.at(i), &count);
            QCOMPARE(now, logged.at(i) >= 0);
            if (now)
                QCOMPARE(count, logged.at(i));
        }
    }

    void dueCountsAndForgetting()
    {
        OndaroRefusalLog log(1000);
        log.refusal("a", 0, nullptr);
        log.refusal("a", 100, nullptr);
        log.refusal("a", 200, nullptr);
        log.refusal("b", 0, nullptr);
        QVERIFY(log.hasPending());
        QVERIFY(log.takeDue(900).isEmpty());
        QCOMPARE(log.takeDue(1000), QStringList{OndaroRefusalLog::countLine("a", 2)});
        QVERIFY(!log.hasPending());
        QVERIFY(log.takeDue(1500).isEmpty());
        QCOMPARE(log.peerCount(), 2);
        // Quiet peers are forgotten; the next refusal of one is logged at once.
        log.takeDue(20000);
        QCOMPARE(log.peerCount(), 0);
        int count = -1;
        QVERIFY(log.refusal("a", 20001, &count));
        QCOMPARE(count, 0);
    }

    void captureReleasesOrDrops()
    {
        QtMessageHandler previous = qInstallMessageHandler(collect);
        g_seen.clear();
        {
            OndaroLogCapture capture;
            qWarning("held 1");
            QVERIFY(g_seen.isEmpty());
            capture.release();
            qWarning("after");
        }
        QCOMPARE(g_seen, (QStringList{"held 1", "after"}));
        g_seen.clear();
        {
            OndaroLogCapture capture;
            qWarning("dropped");
            capture.drop();
        }
        {
            OndaroLogCapture capture;
            qWarning("written at the end of the scope");
        }
        qInstallMessageHandler(previous);
        QCOMPARE(g_seen, QStringList{"written at the end of the scope"});
    }
};

QTEST_GUILESS_MAIN(TstRefusalLog)
#include "tst_refusallog.moc"
