// Start-up helpers of the control program: version text and logging.
#include <QtTest>
#include "ondarocontrol.h"
#include "ondarocontrolserver.h"
#include "testenv.h"

class TstControlStartup : public QObject
{
    Q_OBJECT
private slots:
    // The first part is the year after 2000, and trailing zero parts are dropped: (22, 5, 4, 0)
    // gives "2022.5.4". A version below the floor comes out as "2020.12.1".
    void versionText_data()
    {
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("c");
        QTest::addColumn<int>("d");
        QTest::addColumn<QString>("text");
        QTest::newRow("below the floor") << 0 << 1 << 0 << 0 << "2020.12.1";
        QTest::newRow("four parts") << 21 << 3 << 2 << 1 << "2021.3.2.1";
        QTest::newRow("three parts") << 22 << 5 << 4 << 0 << "2022.5.4";
        QTest::newRow("two parts") << 23 << 7 << 0 << 0 << "2023.7";
    }
    void versionText()
    {
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(int, c);
        QFETCH(int, d);
        QFETCH(QString, text);
        // Packs the four parts and turns the packed value back into text, so both directions are
        // checked together.
        QCOMPARE(OndaroControl_VersionTextFromPacked(OndaroControl_PackVersion(a, b, c, d)), text);
        QVERIFY(!OndaroControl_VersionText().isEmpty());
    }

    void recordProgramCandidates()
    {
        OndaroControlServer server;
        const QString dir = TestEnv::root() + "/candidates";
        QDir().mkpath(dir);
        // An empty folder yields an empty string.
        QCOMPARE(server.findRecordProgram(dir), QString());
        // Files stay in place as the loop goes, so each new name must win over those already
        // there: plain OndaroRecord beats .exe, and .out beats both.
        for (const char *name : {"OndaroRecord.exe", "OndaroRecord", "OndaroRecord.out"}) {
            QFile f(dir + "/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            QCOMPARE(server.findRecordProgram(dir), QString::fromLatin1(name));
        }
    }

    void defaultLocationFile()
    {
        OndaroControlServer server;
        const QString path = TestEnv::root() + "/ondarolocation.ini";
        // An empty file still counts as missing and is filled with defaults.
        QFile empty(path);
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        server.CreateDefaultOndaroLocation(path);
        QSettings ini(path, QSettings::IniFormat);
        QCOMPARE(ini.value("LocationName").toString(), QStringLiteral("Edit location"));
        QCOMPARE(ini.value("Record/MaxAge").toInt(), 14);
        // 1073741824 bytes is 1 GiB.
        QCOMPARE(ini.value("Record/MinDiskSpace").toLongLong(), 1073741824LL);
        const QString recordPath = ini.value("Record/RecordPath").toString();
        // The record folder is created as well as written into the file.
        QVERIFY(recordPath.endsWith("/recordPath"));
        QVERIFY(QFileInfo(recordPath).isDir());
        // An existing file is left as it is.
        QSettings edit(path, QSettings::IniFormat);
        edit.setValue("LocationName", "Hill top");
        edit.sync();
        server.CreateDefaultOndaroLocation(path);
        QSettings again(path, QSettings::IniFormat);
        QCOMPARE(again.value("LocationName").toString(), QStringLiteral("Hill top"));
    }
};

QTEST_GUILESS_MAIN(TstControlStartup)
#include "tst_controlstartup.moc"
