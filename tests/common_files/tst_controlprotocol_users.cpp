/*
 * Tests OndaroControlUserManagement against user files in which each section holds a hex verifier,
 * built from the client password hash and a salt, plus permission keys. initTestCase writes one
 * shared file that the verifyPermission rows and logsNeverCarrySecrets read. The other tests build
 * their own files or point at absent ones. In the rows, verifyPermission gives 0 for a grant, -1
 * for a refusal, wrong password or unknown user, -2 for an entry lacking Salt or Password, and -3
 * when there is no file. checkForRootUser reports problems through Signal_FatalError with codes
 * 100, 101 or 102, checked against rootUserReady.
 */
#include <QtTest>
#include "common_files/ondarocontrolprotocol.h"
#include "common_files/ondarocontrolusermanagement.h"
#include "testenv.h"

namespace {
// The salt is hex text. The op user gets an upper-cased copy, so the rows also cover salt case.
const QString kSalt = QStringLiteral("00112233445566778899aabbccddeeff");

// Builds the Password value the way a stored entry holds it, from the same client hash that
// verifyPermission later receives.
QString verifierHex(const QString &password, const QString &salt)
{
    return QString::fromLatin1(
            OndaroControlUserManagement::computeVerifier(OndaroCtrl_ClientPasswordHash(password), salt).toHex());
}

// An empty path on failure lets the caller's QVERIFY stop the test before any file is parsed.
QString writeUserFile(const QString &name, const QByteArray &text)
{
    const QString path = TestEnv::root() + QLatin1Char('/') + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write(text);
    return path;
}

QByteArray userSection(const QString &user, const QString &password, const QString &salt, const QByteArray &extra)
{
    return "[" + user.toUtf8() + "]\nPassword=" + verifierHex(password, salt).toLatin1() + "\nSalt=" + salt.toLatin1()
            + "\n" + extra + "\n";
}
}

class TstControlProtocolUsers : public QObject
{
    Q_OBJECT
    QString m_file;

private slots:
    void initTestCase()
    {
        QByteArray text;
        text += userSection(QStringLiteral("root"), QStringLiteral("rootpw"), kSalt, "");
        // The keys differ in case from the words asked (start versus Start), and the values mix
        // true, false, yes, 1 and empty. The rows expect "File_Write/RecordConfig" to match the
        // key written with a backslash.
        text += userSection(QStringLiteral("op"), QStringLiteral("oppw"), kSalt.toUpper(),
                            "start=true\nStop=false\nRestart=yes\nFile_Write\\RecordConfig=true\nFile_Read\\Location=1\n"
                            "GenerateConfig=\n");
        // Differs from root only in case, so the rows can show that user ids are matched exactly.
        text += userSection(QStringLiteral("Root"), QStringLiteral("rootpw"), kSalt, "");
        // Incomplete entries: the nosalt and nopw rows expect -2 whatever the word.
        text += "[nosalt]\nPassword=" + verifierHex(QStringLiteral("x"), kSalt).toLatin1() + "\n";
        text += "[nopw]\nSalt=" + kSalt.toLatin1() + "\nStart=true\n";
        m_file = writeUserFile(QStringLiteral("users.ini"), text);
        QVERIFY(!m_file.isEmpty());
    }

    void verifyPermission_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("result");
        QTest::newRow("root any word") << "root" << "rootpw" << "Start" << 0;
        // Root is granted even a bare file prefix with no name after the slash.
        QTest::newRow("root bare file word") << "root" << "rootpw" << "File_Write/" << 0;
        QTest::newRow("root wrong password") << "root" << "nope" << "Start" << -1;
        // An empty word asks only for the password check, so the result depends on the password
        // alone.
        QTest::newRow("status word, good pw") << "op" << "oppw" << "" << 0;
        QTest::newRow("status word, bad pw") << "op" << "bad" << "" << -1;
        QTest::newRow("key in other case") << "op" << "oppw" << "Start" << 0;
        QTest::newRow("false value") << "op" << "oppw" << "Stop" << -1;
        QTest::newRow("other text is true") << "op" << "oppw" << "Restart" << 0;
        QTest::newRow("empty value is false") << "op" << "oppw" << "GenerateConfig" << -1;
        QTest::newRow("write permitted") << "op" << "oppw" << "File_Write/RecordConfig" << 0;
        QTest::newRow("write missing") << "op" << "oppw" << "File_Write/User" << -1;
        QTest::newRow("read permitted") << "op" << "oppw" << "File_Read/Location" << 0;
        QTest::newRow("read missing") << "op" << "oppw" << "File_Read/RecordConfig" << -1;
        QTest::newRow("unknown word") << "op" << "oppw" << "Anything" << -1;
        // Start is granted to op, yet a wrong password still gives -1, so the password is judged
        // before the permission.
        QTest::newRow("wrong pw before permission") << "op" << "bad" << "Start" << -1;
        QTest::newRow("user id case matters") << "OP" << "oppw" << "" << -1;
        QTest::newRow("Root is not root") << "Root" << "rootpw" << "Start" << -1;
        QTest::newRow("unknown user") << "ghost" << "x" << "" << -1;
        QTest::newRow("no salt") << "nosalt" << "x" << "" << -2;
        QTest::newRow("no password") << "nopw" << "x" << "Start" << -2;
    }
    void verifyPermission()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, word);
        QFETCH(int, result);
        OndaroControlUserManagement um(m_file);
        QCOMPARE(um.verifyPermission(user, OndaroCtrl_ClientPasswordHash(password), word), result);
    }

    void missingFileGivesMinusThree()
    {
        // Braces are needed here, since op(QString()) would declare a function rather than
        // construct an object.
        OndaroControlUserManagement none{QString()};
        QCOMPARE(none.verifyPermission("root", QByteArray(32, 0), ""), -3);
        OndaroControlUserManagement gone(TestEnv::root() + "/absent.ini");
        QCOMPARE(gone.verifyPermission("root", QByteArray(32, 0), ""), -3);
    }

    void rootCheck_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("createFile");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<int>("fatal");
        QTest::newRow("root present") << QByteArray("[root]\nPassword=00\nSalt=00\n") << true << true << -1;
        QTest::newRow("only Root") << QByteArray("[Root]\nPassword=00\nSalt=00\n") << true << false << 102;
        QTest::newRow("missing file") << QByteArray() << false << false << 101;
    }
    void rootCheck()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, createFile);
        QFETCH(bool, ready);
        QFETCH(int, fatal);
        // The data tag names the file, with spaces replaced, so the rows never share a file.
        const QString name = QStringLiteral("rootcheck_%1.ini").arg(QTest::currentDataTag()).replace(' ', '_');
        QString path = TestEnv::root() + '/' + name;
        // In the missing-file row, path keeps pointing at a file that does not exist.
        if (createFile)
            path = writeUserFile(name, content);
        OndaroControlUserManagement um(path);
        QSignalSpy spy(&um, &OndaroControlUserManagement::Signal_FatalError);
        um.checkForRootUser();
        QCOMPARE(um.rootUserReady(), ready);
        if (fatal < 0) {
            QCOMPARE(spy.count(), 0);
        } else {
            QCOMPARE(spy.count(), 1);
            QCOMPARE(spy.at(0).at(0).toInt(), fatal);
        }
        // Each row also checks that an empty path raises code 100.
        OndaroControlUserManagement empty{QString()};
        QSignalSpy spy2(&empty, &OndaroControlUserManagement::Signal_FatalError);
        empty.checkForRootUser();
        QCOMPARE(spy2.count(), 1);
        QCOMPARE(spy2.at(0).at(0).toInt(), 100);
    }

    void saltCaseAndStrayCharactersDoNotMatter()
    {
        const QByteArray hash = OndaroCtrl_ClientPasswordHash("pw");
        const QString v = verifierHex("pw", kSalt);
        QVERIFY(OndaroControlUserManagement::verifyPassword(hash, v.toUpper(), kSalt.toUpper()));
        // Spaces and colons inside the verifier are ignored, so a verifier split by " :" still
        // matches.
        QVERIFY(OndaroControlUserManagement::verifyPassword(hash, v.left(10) + " :" + v.mid(10), kSalt));
        // Dropping two hex digits leaves a verifier that is too short, and it is refused rather
        // than compared by prefix.
        QVERIFY(!OndaroControlUserManagement::verifyPassword(hash, v.left(62), kSalt));
        QVERIFY(!OndaroControlUserManagement::verifyPassword(OndaroCtrl_ClientPasswordHash("px"), v, kSalt));
    }

    void logsNeverCarrySecrets()
    {
        // Static because qInstallMessageHandler needs a plain function pointer, which only a
        // lambda that captures nothing converts to.
        static QStringList lines;
        lines.clear();
        auto old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) { lines << m; });
        OndaroControlUserManagement um(m_file);
        const QByteArray hash = OndaroCtrl_ClientPasswordHash("bad");
        // One call fails on the password and the other on the permission. Both paths must produce
        // log lines, and neither may show a secret.
        um.verifyPermission("op", hash, "Start");
        um.verifyPermission("op", OndaroCtrl_ClientPasswordHash("oppw"), "File_Write/User");
        qInstallMessageHandler(old);
        QVERIFY(!lines.isEmpty());
        // Lower-cased, so a secret logged in upper-case hex would still be found.
        const QString all = lines.join('\n').toLower();
        QVERIFY(!all.contains(QString::fromLatin1(hash.toHex())));
        QVERIFY(!all.contains(kSalt));
        QVERIFY(!all.contains(verifierHex("oppw", kSalt).toLower()));
    }
};

QTEST_GUILESS_MAIN(TstControlProtocolUsers)
#include "tst_controlprotocol_users.moc"
