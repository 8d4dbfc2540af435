// The configuration program's shared services: its version, the single instance per user and
// the reload triggers it releases.
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include "confighelpers.h"
#include "ondaroversion.h"
#include "qondaroconfigdoc.h"
#include "signalling/systemsignalling.h"
#include "testenv.h"

namespace {
// Starts a configuration program stand-in and reads the state it saw at start.
int startInstance(QProcess &p)
{
    p.start(QString::fromLocal8Bit(qgetenv("ONDARO_BUILD_DIR")) + QStringLiteral("/tests/config_instance"),
            QStringList());
    if (!p.waitForStarted(30000))
        return -1;
    QElapsedTimer t;
    t.start();
    while (!p.canReadLine() && p.state() == QProcess::Running && t.elapsed() < 60000)
        p.waitForReadyRead(500);
    const QByteArray line = p.readLine().trimmed();
    return line.startsWith("instance ") ? line.mid(9).toInt() : -1;
}

void stop(QProcess &p)
{
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(30000));
}
}

class TstConfigHelpers : public QObject
{
    Q_OBJECT

private slots:
    void versionIsPacked_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("packed");
        QTest::newRow("20.12.1.0") << "20.12.1.0" << 0x140C0100u;
        QTest::newRow("three parts") << "1.2.3" << 0x01020300u;
        QTest::newRow("major keeps its low byte") << "300.1.2.3" << 0x2C010203u;
        QTest::newRow("minor and build keep their low byte") << "1.257.258.259" << 0x01010203u;
        QTest::newRow("none") << "" << 0u;
        QTest::newRow("not a number") << "1.x.3" << 0u;
        QTest::newRow("too few parts") << "1.2" << 0u;
    }

    void versionIsPacked()
    {
        QFETCH(QString, text);
        QFETCH(uint, packed);
        QCOMPARE(ModuleVersionFromText(text), packed);
    }

    void programVersionComesFromTheBuild()
    {
        QCOMPARE(GetModuleVersion(),
                 PackModuleVersion(ONDARO_VERSION_MAJOR, ONDARO_VERSION_MINOR, ONDARO_VERSION_PATCH, 0));
    }

    void oneInstancePerUser()
    {
        QProcess first, second, third;
        QCOMPARE(startInstance(first), 0);
        QCOMPARE(startInstance(second), 183);
        stop(second);
        stop(first);
        // The first has ended: a new start is a first instance again.
        QCOMPARE(startInstance(third), 0);
        stop(third);
        // A program that ended without letting go of the lock does not block the next start.
        QProcess crashed, after;
        QCOMPARE(startInstance(crashed), 0);
        crashed.kill();
        QVERIFY(crashed.waitForFinished(30000));
        QCOMPARE(startInstance(after), 0);
        stop(after);
    }

    void reloadTriggers()
    {
        QSystemSignalling listener;
        QVERIFY(listener.CreateEventQ(QStringLiteral("OndaroSteward_Trigger_ReloadSql")));
        QVERIFY(listener.CreateEventQ(QStringLiteral("OndaroConfig_Trigger_ReloadSql")));
        // Each key has its own waiting thread, and a signal spy would note their signals on those
        // threads at once into one list: the keys are collected on this thread instead.
        QStringList keys;
        connect(&listener, &QSystemSignalling::Signal_Trigger, this, [&keys](const QString &key) { keys << key; });
        // The own program is left out first, then told as well.
        QOndaroConfigDoc::TriggerReloadSql(true);
        QOndaroConfigDoc::TriggerReloadSql(false);
        QTRY_COMPARE_WITH_TIMEOUT(keys.size(), 3, 30000);
        QCOMPARE(keys.count(QStringLiteral("OndaroSteward_Trigger_ReloadSql")), 2);
        QCOMPARE(keys.count(QStringLiteral("OndaroConfig_Trigger_ReloadSql")), 1);
    }
};

QTEST_MAIN(TstConfigHelpers)
#include "tst_confighelpers.moc"
