// The control server's status refresh: while the status file is watched, the recorder's new
// status comes through the watch alone; once the watch reports an unreadable file, a poll of
// the file follows every refresh as well.
#include <QtTest>
#include <QTcpServer>

#include "helper_controlserver.h"
#include "ondarocontrolserver.h"
#include "testenv.h"

using namespace CtrlTest;

namespace {
// The messages of the Signal_NewStatus emissions from index from on that start with prefix.
QStringList messagesSince(const QSignalSpy &spy, int from, const QString &prefix)
{
    QStringList list;
    for (int i = from; i < spy.count(); ++i) {
        const QString text = spy.at(i).at(1).toString();
        if (text.startsWith(prefix))
            list << text;
    }
    return list;
}

int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}
}

class TstStatusFallback : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(makeCertificates(&error), qPrintable(error));
        QCoreApplication::setOrganizationName(QStringLiteral("Brannoc GmbH"));
        QCoreApplication::setApplicationName(QStringLiteral("OndaroControl"));
    }

    void pollFollowsTheRefreshOnceTheWatchFails()
    {
        const QString root = TestEnv::root() + QStringLiteral("/fallback");
        const QString bin = root + "/bin", cfg = root + "/cfg", tmp = root + "/tmp";
        for (const QString &d : {bin, cfg + "/cert", tmp, root + "/work"})
            QVERIFY(QDir().mkpath(d));
        const QString fake = QString::fromLocal8Bit(qgetenv("ONDARO_BUILD_DIR")) + "/tests/fakebin/fake_ondarorecord";
        QVERIFY2(QFile::copy(fake, bin + "/OndaroRecord"), qPrintable(fake));
        QVERIFY(QFile::copy(certDir() + "/server.crt", cfg + "/cert/sensorModul.crt"));
        QVERIFY(QFile::copy(certDir() + "/server.key", cfg + "/cert/sensorModul.key"));
        {
            QFile users(cfg + "/usermanagement.ini");
            QVERIFY(users.open(QIODevice::WriteOnly));
            users.write(standardUsers());
        }
        const QString settingsFolder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        QVERIFY(QDir().mkpath(settingsFolder));
        {
            QSettings s(settingsFolder + "/OndaroControl.ini", QSettings::IniFormat);
            s.setValue("velRecordBinDirectory", bin);
            s.setValue("workingDirectory", root + "/work");
            s.setValue("tempDirectory", tmp);
            s.setValue("configDirectory", cfg);
            s.setValue("serverListeningPort", freePort());
            s.setValue("stopWaitTime", 10000);
            s.sync();
        }
        const QString statusFile = tmp + "/velrecordstatus.ini";

        OndaroControlServer server;
        QVERIFY(server.Init());
        QSignalSpy spy(&server, &OndaroControlServer::Signal_NewStatus);
        unsigned char result = 0xFF;
        server.runExternalProcess(1, result);
        QCOMPARE(int(result), 0);
        QVERIFY(server.recorderRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!messagesSince(spy, 0, "Recording started").isEmpty(), 30000);

        // Watching works: the recorder's answer to the refresh arrives once, by the watch.
        int from = spy.count();
        server.Slot_TriggerUpdateStatus();
        QTRY_COMPARE_WITH_TIMEOUT(messagesSince(spy, from, "Recording, status").size(), 1, 30000);
        QTest::qWait(3000); // longer than the poll's delay: no poll comes
        QCOMPARE(messagesSince(spy, from, "Recording, status").size(), 1);

        // The watch reports a file that cannot be read (here: removed). The window is not told
        // about the empty status, and from now on a poll follows every refresh.
        from = spy.count();
        QVERIFY(QFile::remove(statusFile));
        QTRY_VERIFY_WITH_TIMEOUT(server.recordStatus() == StructOndaroRecordStatus(), 30000);
        for (int i = from; i < spy.count(); ++i)
            QVERIFY(!spy.at(i).at(1).toString().isEmpty());

        from = spy.count();
        server.Slot_TriggerUpdateStatus();
        // One report by the watch (which still sees the file again) and one by the poll.
        QTRY_COMPARE_WITH_TIMEOUT(messagesSince(spy, from, "Recording, status").size(), 2, 30000);
        const QStringList both = messagesSince(spy, from, "Recording, status");
        QCOMPARE(both.at(0), both.at(1));
        StructOndaroRecordStatus onDisk;
        QVERIFY(QOndaroRecordStatus::LoadStatus(statusFile, onDisk));
        QCOMPARE(onDisk.clstrStatusMsg, both.at(1));
    }
};

QTEST_GUILESS_MAIN(TstStatusFallback)
#include "tst_statusfallback.moc"
