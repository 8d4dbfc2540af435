#include <QtTest>
#include <QDir>
#include <QProcess>

#include "platform/userruntimedir.h"
#include "signalling/systemsignalling.h"
#include "testenv.h"

namespace {
QString tool(const char *name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
}

// Releases key count times from a child process and waits for it to end.
bool releaseFromChild(const QString &key, int count)
{
    QProcess p;
    p.start(tool("signal_sender"), {key, QString::number(count)});
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Number of running semaphore-waiting threads of this process. Qt names each thread after its
// class, so other threads (Qt's own, or one still ending from an earlier case) do not count.
int threadCount()
{
    const QString tasks = QStringLiteral("/proc/self/task");
    int count = 0;
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("QWaitForSignal"))
            ++count;
    }
    return count;
}

}

class TstSystemSignalling : public QObject
{
    Q_OBJECT
private slots:
    // Waiting threads of an earlier case end within their 100 ms poll: start each case with none.
    void init() { QTRY_COMPARE_WITH_TIMEOUT(threadCount(), 0, 10000); }

    void initTestCase()
    {
        QVERIFY(QFileInfo(tool("signal_sender")).isExecutable());
        QVERIFY(QFileInfo(tool("signal_waiter")).isExecutable());
        // Keys are tied to the user's runtime folder, which is private to this test program.
        QVERIFY(Platform::userRuntimeFolder().startsWith(TestEnv::root()));
    }

    void releasesFromAnotherProcess_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("one release, one trigger") << 1;
        QTest::newRow("two quick releases, two triggers") << 2;
        QTest::newRow("ten quick releases, ten triggers") << 10;
    }

    void releasesFromAnotherProcess()
    {
        QFETCH(int, count);
        const QString key = QStringLiteral("OndaroRecord_Status");
        QSystemSignalling s;
        QList<QThread *> receivingThreads;
        connect(&s, &QSystemSignalling::Signal_Trigger, this,
                [&](const QString &) { receivingThreads << QThread::currentThread(); });
        QSignalSpy spy(&s, &QSystemSignalling::Signal_Trigger);
        QVERIFY(s.CreateEventQ(key));

        // The sender exits right after releasing; its releases must still all arrive.
        QVERIFY(releaseFromChild(key, count));
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), count, 20000);
        for (const QList<QVariant> &args : qAsConst(spy))
            QCOMPARE(args.at(0).toString(), key);
        // Handlers run on the owner's thread, never on the waiting thread.
        for (QThread *t : qAsConst(receivingThreads))
            QCOMPARE(t, QThread::currentThread());
        QTest::qWait(300);
        QCOMPARE(spy.count(), count);
        s.CloseAllEventQ();
    }

    void registeringTwiceKeepsOneEntry()
    {
        const QString key = QStringLiteral("OndaroControl_ShowGui");
        QSystemSignalling s;
        QSignalSpy spy(&s, &QSystemSignalling::Signal_Trigger);
        const int before = threadCount();
        QVERIFY(s.CreateEventQ(key));
        // A new thread takes its name once it runs: wait for it to appear.
        QTRY_COMPARE_WITH_TIMEOUT(threadCount(), before + 1, 5000);
        QVERIFY(s.CreateEventQ(key));
        QTest::qWait(200);
        QCOMPARE(threadCount(), before + 1);

        QVERIFY(QSystemSignalling::SetEventQ(key));
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 20000);
        QTest::qWait(300);
        QCOMPARE(spy.count(), 1);

        s.CloseAllEventQ();
        QTRY_COMPARE_WITH_TIMEOUT(threadCount(), before, 5000);
    }

    void releaseWhileNobodyWaitsIsLost()
    {
        const QString key = QStringLiteral("OndaroConfig_Trigger_ReloadSql");
        // Nobody waits: the release succeeds and has no effect.
        QVERIFY(QSystemSignalling::SetEventQ(key));
        QVERIFY(releaseFromChild(key, 3));

        QSystemSignalling s;
        QSignalSpy spy(&s, &QSystemSignalling::Signal_Trigger);
        QVERIFY(s.CreateEventQ(key));
        QVERIFY(releaseFromChild(key, 1));
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 20000);

        // After CloseAllEventQ the key gives no signal, and a new registration starts at 0.
        s.CloseAllEventQ();
        QVERIFY(releaseFromChild(key, 2));
        QTest::qWait(300);
        QCOMPARE(spy.count(), 1);
        QVERIFY(s.CreateEventQ(key));
        QVERIFY(QSystemSignalling::SetEventQ(key));
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 20000);
        QTest::qWait(300);
        QCOMPARE(spy.count(), 2);
    }

    // Another process waits on the same key: our teardown must neither hang nor take that
    // process's releases, and that process keeps receiving afterwards.
    void closeIsBoundedWhileAnotherProcessWaits_data()
    {
        QTest::addColumn<bool>("childFirst");
        QTest::newRow("other process registered first") << true;
        QTest::newRow("this process registered first") << false;
    }

    void closeIsBoundedWhileAnotherProcessWaits()
    {
        QFETCH(bool, childFirst);
        const QString key = QStringLiteral("OndaroRecord_Ack");
        QSystemSignalling s;
        if (!childFirst)
            QVERIFY(s.CreateEventQ(key));

        QProcess child;
        child.start(tool("signal_waiter"), {key});
        QByteArray seen;
        QVERIFY2(TestEnv::waitForLine(child, "READY", &seen), seen.constData());
        if (childFirst)
            QVERIFY(s.CreateEventQ(key));

        QElapsedTimer t;
        t.start();
        s.CloseAllEventQ();
        QVERIFY2(t.elapsed() < 5000, QByteArray::number(t.elapsed()).constData());

        QVERIFY(QSystemSignalling::SetEventQ(key));
        QVERIFY2(TestEnv::waitForLine(child, "TRIGGER " + key.toUtf8(), &seen), seen.constData());
        QVERIFY(!seen.contains("TRIGGER") || seen.count("TRIGGER") == 1);

        child.write("quit\n");
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitCode(), 0);
    }

    void destructionEndsWaitingThreads()
    {
        const int before = threadCount();
        {
            QSystemSignalling s;
            QVERIFY(s.CreateEventQ(QStringLiteral("OndaroRecord_Quit")));
            QVERIFY(s.CreateEventQ(QStringLiteral("OndaroRecord_Generate")));
            QVERIFY(s.CreateEventQ(QStringLiteral("OndaroRecord_ClearError")));
            QTRY_COMPARE_WITH_TIMEOUT(threadCount(), before + 3, 5000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(threadCount(), before, 5000);
        QVERIFY(!QSystemSignalling().CreateEventQ(QString()));
    }
};

QTEST_GUILESS_MAIN(TstSystemSignalling)
#include "tst_systemsignalling.moc"
