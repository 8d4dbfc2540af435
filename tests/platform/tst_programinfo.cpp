/*
 * Checks what the program reports about itself: a version of three dot-separated whole numbers,
 * and tests running with their home and runtime folders under the test environment's root.
 */
#include <QtTest>
#include "platform/programinfo.h"
#include "testenv.h"

class TstProgramInfo : public QObject
{
    Q_OBJECT
private slots:
    void versionHasThreeNumbers()
    {
        // Version "1.2.3" passes, while "1.2" (two parts) or "1.2.x" (a part that is not a number)
        // fails.
        const QStringList parts = Platform::programVersion().split(QLatin1Char('.'));
        QCOMPARE(parts.size(), 3);
        for (const QString &p : parts) {
            bool ok = false;
            p.toInt(&ok);
            QVERIFY(ok);
        }
    }
    void testRunsInPrivateFolders()
    {
        QVERIFY(qEnvironmentVariable("HOME").startsWith(TestEnv::root()));
        QVERIFY(qEnvironmentVariable("XDG_RUNTIME_DIR").startsWith(TestEnv::root()));
    }
};

QTEST_GUILESS_MAIN(TstProgramInfo)
#include "tst_programinfo.moc"
