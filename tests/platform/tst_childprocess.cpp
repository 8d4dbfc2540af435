#include <QtTest>
#include "platform/childprocess.h"

class TstChildProcess : public QObject
{
    Q_OBJECT
private slots:
    void exitCodes_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("started");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("found in PATH") << "true" << QStringList() << true << 0;
        QTest::newRow("arguments are not split again") << "sh" << QStringList({"-c", "exit 7", "ignored"}) << true << 7;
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
        QVERIFY(child.start("sh", {"-c", "head -c 4000000 /dev/zero; echo done >&2"}));
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitCode(), 0);
    }

    void hangingChildTimesOutAndIsKilled()
    {
        Platform::ChildProcess child;
        QVERIFY(child.start("sleep", {"30"}));
        QVERIFY(!child.waitForFinished(100));
        QVERIFY(child.isRunning());
        QVERIFY(!child.start("true", {}));  // one child at a time
        child.kill();
        QVERIFY(!child.isRunning());
        QCOMPARE(child.exitCode(), -1);
        QVERIFY(child.start("true", {}));
        QVERIFY(child.waitForFinished(20000));
    }

    void destructionEndsTheChild()
    {
        qint64 pid = 0;
        {
            Platform::ChildProcess child;
            QVERIFY(child.start("sh", {"-c", "echo $$ > " + QDir::tempPath() + "/child.pid; exec sleep 30"}));
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir::tempPath() + "/child.pid") &&
                                     QFileInfo(QDir::tempPath() + "/child.pid").size() > 0, 20000);
            QFile f(QDir::tempPath() + "/child.pid");
            QVERIFY(f.open(QIODevice::ReadOnly));
            pid = f.readAll().trimmed().toLongLong();
        }
        QVERIFY(pid > 0);
        QVERIFY(!QFile::exists(QStringLiteral("/proc/%1").arg(pid)));
    }
};

QTEST_GUILESS_MAIN(TstChildProcess)
#include "tst_childprocess.moc"
