// The user creator tool writes a user file the control server accepts.
#include <QtTest>
#include "common_files/ondarocontrolprotocol.h"
#include "common_files/ondarocontrolusermanagement.h"
#include "testenv.h"

class TstUserCreator : public QObject
{
    Q_OBJECT
    int run(const QStringList &args)
    {
        QProcess p;
        p.start(TestEnv::binDir() + "/OndaroUserCreator", args);
        if (!p.waitForFinished(60000))
            return -1000;
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1001;
    }

private slots:
    void writesAVerifiableRootUserOwnerOnly()
    {
        const QString path = TestEnv::root() + "/usermanagement_new.ini";
        QCOMPARE(run({"-r", "-p", "Initial pw ü", "-f", path}), 0);
        const QFile::Permissions p = QFile::permissions(path);
        QVERIFY(p & QFile::ReadOwner);
        QVERIFY(!(p & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)));

        OndaroControlUserManagement um(path);
        um.checkForRootUser();
        QVERIFY(um.rootUserReady());
        QCOMPARE(um.verifyPermission("root", OndaroCtrl_ClientPasswordHash("Initial pw ü"), "Start"), 0);
        // The hash every client sends: SHA-256 over the password and the fixed client salt
        // "k7)Wq2%Tzo8uv?Rd5", computed independently of the shared code.
        const QByteArray clientHash =
                QByteArray::fromHex("ed3060e6cbf013ef969537ff002b65e84557c37905e250476876989104119c3b");
        QCOMPARE(OndaroCtrl_ClientPasswordHash("Initial pw ü"), clientHash);
        QCOMPARE(um.verifyPermission("root", clientHash, "Start"), 0);
        QCOMPARE(um.verifyPermission("root", OndaroCtrl_ClientPasswordHash("initial pw ü"), ""), -1);
        QSettings s(path, QSettings::IniFormat);
        QVERIFY(QByteArray::fromHex(s.value("root/Salt").toByteArray()).size() >= 16);
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(!written.readAll().contains("Initial")); // the password itself is never stored

        // A second run replaces the file with a new salt.
        const QString firstSalt = s.value("root/Salt").toString();
        QCOMPARE(run({"-r", "-p", "other", "-f", path}), 0);
        QSettings again(path, QSettings::IniFormat);
        QVERIFY(again.value("root/Salt").toString() != firstSalt);
        QCOMPARE(um.verifyPermission("root", OndaroCtrl_ClientPasswordHash("other"), ""), 0);
    }

    void refusesIncompleteCommandLines_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no arguments") << QStringList();
        QTest::newRow("no -r") << QStringList{"-p", "pw", "-f", "x.ini"};
        QTest::newRow("no password") << QStringList{"-r", "-f", "x.ini"};
        QTest::newRow("empty password") << QStringList{"-r", "-p", "", "-f", "x.ini"};
        QTest::newRow("no file") << QStringList{"-r", "-p", "pw"};
        QTest::newRow("unknown option") << QStringList{"-r", "-p", "pw", "-f", "x.ini", "-z"};
    }
    void refusesIncompleteCommandLines()
    {
        QFETCH(QStringList, args);
        QVERIFY(run(args) != 0);
    }

    void unwritableFolderFails()
    {
        QVERIFY(run({"-r", "-p", "pw", "-f", TestEnv::root() + "/missing/folder/users.ini"}) != 0);
    }
};

QTEST_GUILESS_MAIN(TstUserCreator)
#include "tst_usercreator.moc"
