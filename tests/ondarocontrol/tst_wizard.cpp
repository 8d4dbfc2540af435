// The settings wizard with every dialog answered by a script: the standard root user, copying a
// server key and certificate, and creating them with a new or an existing root through openssl.
// What it makes is then used by a real control server.
#include <QtTest>
#include "common_files/ondarocontrolprotocol.h"
#include "common_files/ondarocontrolusermanagement.h"
#include "helper_controlserver.h"
#include "appsupport/prompt.h"
#include "settingswizard.h"
#include "testenv.h"

namespace {
const QString kCreate = "create new client key+certificate";
const QString kCopy = "copy an existing client key+certificates";
const QString kStop = "stop here and close the programm";
const QString kNewRoot = "create new root key+certificate";
const QString kOldRoot = "select existing root key+certificate";

bool writeFile(const QString &path, const QByteArray &data, QFile::Permissions perms = QFile::Permissions())
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        return false;
    f.close();
    return perms == QFile::Permissions() || QFile::setPermissions(path, perms);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int runOpenssl(const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("openssl", args);
    if (!p.waitForFinished(120000))
        return -1;
    if (out)
        *out = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The owner answers of one certificate: days, then country, state, locality, organisation, unit.
void ownerAnswers(OndaroScriptedPrompt &p, int days, const QStringList &texts)
{
    p.answer(days);
    for (const QString &t : texts)
        p.answer(t);
}

QStringList kinds(const OndaroScriptedPrompt &p)
{
    QStringList list;
    for (const auto &c : p.calls)
        list << c.kind;
    return list;
}

bool hasCall(const OndaroScriptedPrompt &p, const QString &kind, const QString &textPart)
{
    for (const auto &c : p.calls)
        if (c.kind == kind && c.text.contains(textPart))
            return true;
    return false;
}
}

class TstWizard : public QObject
{
    Q_OBJECT
    QString m_root;
    COndaroWizardContext context(const QString &name)
    {
        COndaroWizardContext c;
        c.configDirectory = m_root + "/" + name + "/cfg";
        c.certFile = c.configDirectory + "/cert/sensorModul.crt";
        c.keyFile = c.configDirectory + "/cert/sensorModul.key";
        c.settingsFile = m_root + "/" + name + "/OndaroControl.ini";
        c.applicationDir = TestEnv::binDir();
        c.expiryText = [](const QString &) { return QString(); };
        QDir().mkpath(c.configDirectory + "/cert");
        return c;
    }

private slots:
    void initTestCase() { m_root = TestEnv::root() + "/wizard"; }

    void standardRootUser_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::newRow("password from the settings") << "Xy7!kp2#Qw9$";
        QTest::newRow("no password set: the operator gives it") << "";
    }
    void standardRootUser()
    {
        QFETCH(QString, configured);
        const QString tag = QTest::currentDataTag()[0] == 'p' ? "setting" : "asked";
        COndaroWizardContext ctx = context("std_" + tag);
        {
            QSettings s(ctx.settingsFile, QSettings::IniFormat);
            s.setValue(COndaroSettingsWizard::kInitialRootPasswordKey, configured);
        }
        const QString password = configured.isEmpty() ? QString("Typed-In pw1") : configured;
        OndaroScriptedPrompt prompt;
        prompt.answer(int(QMessageBox::Yes));
        if (configured.isEmpty())
            prompt.answer(password);
        COndaroSettingsWizard wizard(&prompt);
        wizard.Run(2, ctx);

        QCOMPARE(kinds(prompt), configured.isEmpty() ? QStringList({"question", "password", "information"})
                                                     : QStringList({"question", "information"}));
        QCOMPARE(prompt.calls.last().text, QString("The standard root user was created.\nPlease restart the program."));
        const QString users = ctx.configDirectory + "/usermanagement.ini";
        QVERIFY(!QFile::exists(ctx.configDirectory + "/usermanagement_new.ini"));
        OndaroControlUserManagement um(users);
        QCOMPARE(um.verifyPermission("root", OndaroCtrl_ClientPasswordHash(password), "Start"), 0);
        QCOMPARE(um.verifyPermission("root", OndaroCtrl_ClientPasswordHash("wrong"), ""), -1);
        const QByteArray first = readFile(users);

        // A second run finds the file there: Cancel keeps it (and starts again, which the
        // script cancels); Yes keeps the old one as ".bak".
        OndaroScriptedPrompt again;
        again.answer(int(QMessageBox::Yes));
        if (configured.isEmpty())
            again.answer(password);
        again.answer(int(QMessageBox::Cancel)).cancel();
        wizard.setPrompt(&again);
        wizard.Run(2, ctx);
        QVERIFY(hasCall(again, "question", "A User permission file is already available!"));
        QVERIFY(hasCall(again, "critical", "Can note create:"));
        QCOMPARE(readFile(users), first);
        QVERIFY(!QFile::exists(users + ".bak"));

        OndaroScriptedPrompt replace;
        replace.answer(int(QMessageBox::Yes));
        if (configured.isEmpty())
            replace.answer(password);
        replace.answer(int(QMessageBox::Yes));
        wizard.setPrompt(&replace);
        wizard.Run(2, ctx);
        QCOMPARE(readFile(users + ".bak"), first);
        QVERIFY(readFile(users) != first); // a fresh salt
        QCOMPARE(um.verifyPermission("root", OndaroCtrl_ClientPasswordHash(password), ""), 0);
    }

    void standardRootUserRefusals()
    {
        COndaroWizardContext ctx = context("std_refuse");
        // Cancel at the first question does nothing.
        OndaroScriptedPrompt no;
        no.answer(int(QMessageBox::Cancel));
        COndaroSettingsWizard wizard(&no);
        wizard.Run(2, ctx);
        QCOMPARE(kinds(no), QStringList{"question"});
        // An empty typed password is refused, and nothing is written.
        OndaroScriptedPrompt empty;
        empty.answer(int(QMessageBox::Yes)).answer(QString()).cancel();
        wizard.setPrompt(&empty);
        wizard.Run(2, ctx);
        QCOMPARE(kinds(empty), QStringList({"question", "password", "critical", "question"}));
        QVERIFY(!QFile::exists(ctx.configDirectory + "/usermanagement.ini"));
    }

    void userCreatorFailures_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("result");
        QTest::newRow("exit 3 with error output") << QByteArray("echo 'bad salt' >&2; exit 3") << "Error 3\n<bad salt\n>";
        QTest::newRow("exit 3 without error output") << QByteArray("exit 3") << "Error 3";
        QTest::newRow("still running") << QByteArray("exec sleep 30") << "Can not finish:\n<%1/OndaroUserCreator>";
        QTest::newRow("success") << QByteArray("exit 0") << "";
    }
    void userCreatorFailures()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, result);
        const QString dir = m_root + "/tool_" + QString::number(qHash(QString(QTest::currentDataTag())));
        QVERIFY(writeFile(dir + "/OndaroUserCreator", "#!/bin/sh\n" + script + "\n",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        OndaroScriptedPrompt prompt;
        COndaroSettingsWizard wizard(&prompt);
        wizard.m_lToolTimeoutMs = 2000;
        QCOMPARE(wizard.Raw_RunOndaroUserCreator({"-r", "-p", "pw", "-f", dir + "/u.ini"}, dir),
                 result.contains("%1") ? result.arg(dir) : result);
        QCOMPARE(wizard.Raw_RunOndaroUserCreator({}, m_root + "/nowhere"),
                 QString("Can not start:\n<%1/nowhere/OndaroUserCreator>").arg(m_root));
    }

    void stopEndsAtOnce()
    {
        OndaroScriptedPrompt prompt;
        prompt.answer(kStop).answer(kCreate);
        COndaroSettingsWizard wizard(&prompt);
        wizard.Run(1, context("stop"));
        QCOMPARE(kinds(prompt), QStringList{"choose"});
        QCOMPARE(prompt.remainingAnswers(), 1);
    }

    void copyServerKeyAndCertificate()
    {
        COndaroWizardContext ctx = context("copy");
        const QString src = m_root + "/copy/src";
        QVERIFY(writeFile(src + "/mine.key", "KEY1", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        QVERIFY(writeFile(src + "/mine.crt", "CRT1"));
        QVERIFY(writeFile(src + "/lonely.key", "KEY2"));
        QVERIFY(writeFile(src + "/other.pem", "CRT2"));

        // Certificate beside the key: no second file dialog.
        OndaroScriptedPrompt prompt;
        prompt.answer(kCopy).answer(src + "/mine.key");
        COndaroSettingsWizard wizard(&prompt);
        wizard.Run(1, ctx);
        QCOMPARE(kinds(prompt), QStringList({"choose", "file", "information"}));
        QCOMPARE(readFile(ctx.keyFile), QByteArray("KEY1"));
        QCOMPARE(readFile(ctx.certFile), QByteArray("CRT1"));
        QCOMPARE(QFile::permissions(ctx.keyFile) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

        // An existing key: Cancel at "Target File Question" keeps it and starts again.
        OndaroScriptedPrompt keep;
        keep.answer(kCopy).answer(src + "/lonely.key").answer(int(QMessageBox::Cancel)).cancel();
        wizard.setPrompt(&keep);
        wizard.Run(1, ctx);
        QCOMPARE(kinds(keep), QStringList({"choose", "file", "question", "choose"}));
        QCOMPARE(keep.calls.at(2).title, QString("Target File Question"));
        QCOMPARE(readFile(ctx.keyFile), QByteArray("KEY1"));

        // Without a certificate beside the key, the dialog opens in the key's folder.
        OndaroScriptedPrompt second;
        second.answer(kCopy).answer(src + "/lonely.key").answer(int(QMessageBox::Yes)).answer(src + "/other.pem")
            .answer(int(QMessageBox::Yes));
        wizard.setPrompt(&second);
        wizard.Run(1, ctx);
        QCOMPARE(kinds(second), QStringList({"choose", "file", "question", "file", "question", "information"}));
        QCOMPARE(second.calls.at(3).text, QString("Select client certificate file"));
        QCOMPARE(second.calls.at(3).preset.toString(), src);
        QCOMPARE(readFile(ctx.keyFile), QByteArray("KEY2"));
        QCOMPARE(readFile(ctx.keyFile + ".bak"), QByteArray("KEY1"));
        QCOMPARE(readFile(ctx.certFile), QByteArray("CRT2"));
    }

    // New root, then the server pair; the server takes the pair, a client trusting only the new
    // root connects, and the wizard's user file authenticates a request.
    void createdCertificatesServeRealServer()
    {
        CtrlTest::Server server("created");
        server.withCertificate = false;
        server.userFile.clear();
        COndaroWizardContext ctx = context("created");
        ctx.configDirectory = server.cfg;
        ctx.certFile = server.cfg + "/cert/sensorModul.crt";
        ctx.keyFile = server.cfg + "/cert/sensorModul.key";
        const QString rootDir = m_root + "/created/rootca";
        QDir().mkpath(rootDir);
        {
            QSettings s(ctx.settingsFile, QSettings::IniFormat);
            s.setValue(COndaroSettingsWizard::kInitialRootPasswordKey, "Init-Root-01");
        }

        OndaroScriptedPrompt prompt;
        prompt.answer(kCreate).answer(kNewRoot).answer(rootDir);
        // Operator text with "/" and "=" must stay inside its own subject field.
        ownerAnswers(prompt, 30, {"DE", "NW", "Koeln", "Evil/CN=attacker", "Ops"});
        ownerAnswers(prompt, 20, {"DE", "NW", "Bonn", "Brannoc GmbH", "Site=1"});
        COndaroSettingsWizard wizard(&prompt);
        wizard.ResetRemembered(m_root);
        wizard.Run(1, ctx);
        for (const auto &c : prompt.calls)
            QVERIFY2(c.kind != "critical", qPrintable(c.text));
        QCOMPARE(prompt.calls.last().text,
                 QString("The client certificate was successfully created.\nPlease restart the program."));
        QCOMPARE(wizard.m_clstrRootFolder, rootDir);

        const QString rootCrt = rootDir + "/rootCertificate.crt";
        QByteArray out;
        QCOMPARE(runOpenssl({"verify", "-CAfile", rootCrt, ctx.certFile}, &out), 0);
        const QList<QSslCertificate> root = QSslCertificate::fromPath(rootCrt);
        QCOMPARE(root.size(), 1);
        QCOMPARE(root.first().subjectInfo(QSslCertificate::Organization), QStringList{"Evil/CN=attacker"});
        QCOMPARE(root.first().subjectInfo(QSslCertificate::CommonName), QStringList{"Ondaro RootCertificate"});
        const QSslCertificate srv = QSslCertificate::fromPath(ctx.certFile).value(0);
        QCOMPARE(srv.subjectInfo(QSslCertificate::CommonName), QStringList{"Ondaro Client"});
        QCOMPARE(srv.subjectInfo(QSslCertificate::OrganizationalUnitName), QStringList{"Site=1"});
        QVERIFY(srv.expiryDate() < QDateTime::currentDateTimeUtc().addDays(22));

        // The standard root user for the same server.
        OndaroScriptedPrompt users;
        users.answer(int(QMessageBox::Yes));
        wizard.setPrompt(&users);
        wizard.Run(2, ctx);
        QVERIFY(QFile::exists(server.cfg + "/usermanagement.ini"));

        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        QSslSocket socket;
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setCaCertificates(root);
        conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
        socket.setSslConfiguration(conf);
        socket.connectToHostEncrypted("127.0.0.1", quint16(server.port), "Ondaro Client");
        QVERIFY2(socket.waitForEncrypted(60000), qPrintable(socket.errorString()));
        const QByteArray req = CtrlTest::request("root", "Init-Root-01", 17, 5)
            + CtrlTest::request("root", "wrong-pass", 17, 6);
        QCOMPARE(socket.write(req), qint64(req.size()));
        QByteArray buffer;
        QList<OndaroSendReceive> replies;
        QElapsedTimer t;
        t.start();
        while (replies.size() < 2 && t.elapsed() < 60000) {
            socket.waitForReadyRead(200);
            buffer += socket.readAll();
            OndaroSendReceive h;
            while (buffer.size() >= int(OndaroCtrl_HeaderSize) && OndaroCtrl_DecodeHeader(buffer, h)
                   && buffer.size() >= int(h.ulMsgLength)) {
                replies << h;
                buffer.remove(0, int(h.ulMsgLength));
            }
        }
        QCOMPARE(replies.size(), 2);
        QCOMPARE(int(replies.at(0).ulMsgHdl), 5);
        QCOMPARE(int(replies.at(0).ucResult), 0);
        QCOMPARE(int(replies.at(1).ucResult), 107);

        // A second run signs with the existing root: the certificate beside its key is taken
        // without a dialog, and every owner prompt comes preset with the first run's text.
        OndaroScriptedPrompt again;
        again.answer(kCreate).answer(kOldRoot).answer(rootDir + "/rootCertificate.key");
        ownerAnswers(again, 10, {"DE", "NW", "Bonn", "Brannoc GmbH", "Site=2"});
        wizard.setPrompt(&again);
        wizard.Run(1, ctx);
        QCOMPARE(kinds(again), QStringList({"choose", "choose", "file", "information", "int", "text", "text", "text",
                                             "text", "text", "information"}));
        QCOMPARE(again.calls.at(4).preset.toInt(), 365);
        QCOMPARE(again.calls.at(5).preset.toString(), QString("DE"));
        QCOMPARE(again.calls.at(7).preset.toString(), QString("Bonn"));
        QCOMPARE(again.calls.at(9).preset.toString(), QString("Site=1"));
        QCOMPARE(runOpenssl({"verify", "-CAfile", rootCrt, ctx.certFile}), 0);
        server.stop();
    }

    void expiredRootStartsAgain()
    {
        COndaroWizardContext ctx = context("expired");
        const QString dir = m_root + "/expired/root";
        QVERIFY(writeFile(dir + "/rootCertificate.key", "K"));
        QVERIFY(writeFile(dir + "/rootCertificate.crt", "C"));
        ctx.expiryText = [](const QString &) { return QString("Error, certificate expired!"); };
        OndaroScriptedPrompt prompt;
        prompt.answer(kCreate).answer(kOldRoot).answer(dir + "/rootCertificate.key").cancel();
        COndaroSettingsWizard wizard(&prompt);
        wizard.Run(1, ctx);
        QCOMPARE(kinds(prompt), QStringList({"choose", "choose", "file", "information", "choose"}));
        QCOMPARE(prompt.calls.at(3).title, QString("root key+certificate"));
        QVERIFY(!QFile::exists(ctx.certFile));
    }
};

QTEST_GUILESS_MAIN(TstWizard)
#include "tst_wizard.moc"
