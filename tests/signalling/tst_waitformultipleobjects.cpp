#include <QtTest>
#include <QThread>

#include "signalling/systemsignalling.h"

// Scripts of operations on one object, each step with its expected result:
//   A=n / M=n   CreateEvent(auto / manual) returns n
//   Sn / Sn!    SetEvent(n) returns true / false
//   Rn / Rn!    ResetEvent(n) returns true / false
//   Cn          CloseEvent(n)
//   X           CloseAllEvents()
//   W=n         WaitForEvents(0) returns n (-1: nothing signalled)
class TstWaitForMultipleObjects : public QObject
{
    Q_OBJECT
private slots:
    void script_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("numbers in order, closed number reused") << "A=0 A=1 M=2 C1 A=1 A=3";
        QTest::newRow("lowest signalled number wins") << "A=0 A=1 A=2 S2 S1 W=1 W=2 W=-1";
        QTest::newRow("auto-reset cleared by the wait") << "A=0 S0 W=0 W=-1";
        QTest::newRow("auto-reset set twice reported once") << "A=0 S0 S0 W=0 W=-1 W=-1";
        QTest::newRow("manual-reset reported until reset") << "M=0 S0 W=0 W=0 W=0 R0 W=-1";
        QTest::newRow("manual 3 hides auto 5 until reset")
            << "A=0 A=1 A=2 M=3 A=4 A=5 S5 S3 W=3 W=3 W=3 R3 W=5 W=-1";
        QTest::newRow("closing clears the signal") << "M=0 S0 C0 W=-1 S0! R0!";
        QTest::newRow("never created") << "S7! R7! W=-1 A=0 S1!";
        QTest::newRow("numbers out of range") << "A=0 S64! R64! C64 C-1 S0 W=0";
        QTest::newRow("close all starts numbering again") << "A=0 M=1 S1 X W=-1 S1! A=0 A=1";
        QTest::newRow("nothing signalled, no wait") << "W=-1 A=0 W=-1";
    }

    void script()
    {
        QFETCH(QString, script);
        QWaitForMultipleObjects w;
        const QStringList steps = script.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString &step : steps) {
            const QChar op = step.at(0);
            const bool expectFalse = step.endsWith(QLatin1Char('!'));
            const QString arg = step.mid(1).remove(QLatin1Char('!')).remove(QLatin1Char('='));
            const int n = arg.toInt();
            const QByteArray where = step.toLatin1();
            switch (op.toLatin1()) {
            case 'A': QVERIFY2(w.CreateEvent(true) == n, where); break;
            case 'M': QVERIFY2(w.CreateEvent(false) == n, where); break;
            case 'S': QVERIFY2(w.SetEvent(uint(n)) == !expectFalse, where); break;
            case 'R': QVERIFY2(w.ResetEvent(uint(n)) == !expectFalse, where); break;
            case 'C': w.CloseEvent(n); break;
            case 'X': w.CloseAllEvents(); break;
            case 'W': QVERIFY2(w.WaitForEvents(0) == n, where); break;
            default: QFAIL(where);
            }
        }
    }

    void sixtyFourSlotsAndTheSixtyFifthRefused()
    {
        QWaitForMultipleObjects w;
        for (int i = 0; i < 64; ++i)
            QCOMPARE(w.CreateEvent(i % 2 == 0), i);
        QCOMPARE(w.CreateEvent(true), 64);
        QVERIFY(!w.SetEvent(64));
        QVERIFY(w.SetEvent(63));
        QCOMPARE(w.WaitForEvents(0), 63);
        w.CloseEvent(40);
        QCOMPARE(w.CreateEvent(true), 40);
    }

    void timeoutReturnsMinusOne()
    {
        QWaitForMultipleObjects w;
        w.CreateEvent(true);
        QElapsedTimer t;
        t.start();
        QCOMPARE(w.WaitForEvents(50), -1);
        QVERIFY(t.elapsed() >= 40);
    }

    // Stale permits (from a second SetEvent or a CloseEvent) make a wait look again but do not
    // end it early: it still returns -1 only after its time-out.
    void stalePermitsDoNotEndTheWaitEarly()
    {
        QWaitForMultipleObjects w;
        w.CreateEvent(true);
        w.CreateEvent(true);
        w.SetEvent(0);
        w.SetEvent(0);
        w.CloseEvent(1);
        QCOMPARE(w.WaitForEvents(0), 0);
        QElapsedTimer t;
        t.start();
        QCOMPARE(w.WaitForEvents(50), -1);
        QVERIFY(t.elapsed() >= 40);
    }

    void setEventFromAnotherThreadWakesTheWaiter_data()
    {
        QTest::addColumn<bool>("autoReset");
        QTest::addColumn<int>("timeoutMs");
        QTest::newRow("auto, no limit") << true << -1;
        QTest::newRow("manual, long time-out") << false << 60000;
    }

    void setEventFromAnotherThreadWakesTheWaiter()
    {
        QFETCH(bool, autoReset);
        QFETCH(int, timeoutMs);
        QWaitForMultipleObjects w;
        const int stop = w.CreateEvent(false);
        const int data = w.CreateEvent(autoReset);
        QCOMPARE(stop, 0);
        QCOMPARE(data, 1);

        std::atomic<int> result{-100};
        QSemaphore started;
        QThread *waiter = QThread::create([&] {
            started.release();
            result = w.WaitForEvents(timeoutMs);
        });
        waiter->start();
        started.acquire();
        QVERIFY(w.SetEvent(uint(data)));
        // The waiter must return long before its own time-out would end it.
        QVERIFY(waiter->wait(20000));
        QCOMPARE(result.load(), data);
        delete waiter;
    }

    // A closed event wakes the waiter, which finds nothing and waits on; the next real event
    // is then reported.
    void closeEventWakesAndWaiterWaitsOn()
    {
        QWaitForMultipleObjects w;
        const int a = w.CreateEvent(true);
        const int b = w.CreateEvent(true);
        std::atomic<int> result{-100};
        QThread *waiter = QThread::create([&] { result = w.WaitForEvents(-1); });
        waiter->start();
        w.CloseEvent(a);
        QVERIFY(!waiter->wait(200));
        QCOMPARE(result.load(), -100);
        QVERIFY(w.SetEvent(uint(b)));
        QVERIFY(waiter->wait(20000));
        QCOMPARE(result.load(), b);
        delete waiter;
    }

    // Many producers, one consumer: every item a producer counts is seen by the consumer, and a
    // manual stop event ends the consumer loop.
    void producersAndConsumer()
    {
        QWaitForMultipleObjects w;
        const int stop = w.CreateEvent(false);
        const int data = w.CreateEvent(true);
        std::atomic<int> produced{0};
        std::atomic<int> consumed{0};
        constexpr int perProducer = 2000;
        QThread *consumer = QThread::create([&] {
            for (;;) {
                const int ev = w.WaitForEvents(10000);
                if (ev == stop || ev < 0)
                    break;
                // An auto-reset wake-up may stand for several items: take all that are there.
                int avail = produced.load();
                consumed.store(avail);
            }
        });
        consumer->start();
        QList<QThread *> producers;
        for (int p = 0; p < 3; ++p) {
            producers << QThread::create([&] {
                for (int i = 0; i < perProducer; ++i) {
                    produced.fetch_add(1);
                    w.SetEvent(uint(data));
                }
            });
            producers.last()->start();
        }
        for (QThread *t : producers) {
            QVERIFY(t->wait(30000));
            delete t;
        }
        QTRY_COMPARE_WITH_TIMEOUT(consumed.load(), 3 * perProducer, 20000);
        w.SetEvent(uint(stop));
        QVERIFY(consumer->wait(20000));
        delete consumer;
    }
};

QTEST_GUILESS_MAIN(TstWaitForMultipleObjects)
#include "tst_waitformultipleobjects.moc"
