// The steward's document driving a real control program on 127.0.0.1, which runs the real
// recorder on the simulated receiver; fetched device configurations are imported by the real
// configuration program into the steward's configuration database.
#include <QtTest>
#include <memory>

#include "appsupport/prompt.h"
#include "helper_controlserver.h"
#include "qondarostewarddoc.h"
#include "recordcfgbuilder.h"
#include "testenv.h"

namespace {
// Tests the steward's document against one real control program with the real recorder on a
// simulated receiver. initTestCase writes the location's settings, creates a root user, starts the
// server and adds the entry that the slots read back as entry 1. Each later slot sends requests to
// that entry and polls until it is idle before checking its status text, the server's files or the
// configuration database. The slots share one server, document and database and run in declared
// order, so later slots rely on the receiver imported earlier and on the recorder that earlier
// slots stop again.
const QByteArray kLocation = "Testplatz";

// A file that cannot be opened reads as the text "<missing>" instead of empty, so a comparison
// against an expected empty file fails and shows why.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Runs the sqlite3 command line tool with one statement and returns its trimmed standard output; a
// count over an empty table gives "0". Standard error is not read, so a failing statement yields
// an empty string, and a timeout yields a marker that no expected value matches.
QString sqlite(const QString &db, const QString &sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {db, sql});
    if (!p.waitForFinished(30000))
        return QStringLiteral("<sqlite3 did not finish>");
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}
} // namespace

class TstStewardLive : public QObject
{
    Q_OBJECT
    std::unique_ptr<CtrlTest::Server> m_server;
    // Answers queued with answer() are given to the questions in turn; calls records every prompt
    // shown and is cleared by slots that count prompts.
    OndaroScriptedPrompt m_prompt;
    std::unique_ptr<QOndaroStewardDoc> m_doc;
    QString m_db;

    QString serverFile(const char *name) const { return m_server->cfg + QLatin1Char('/') + QLatin1String(name); }
    // The entry number 1 that every request here uses; a null result makes idle() false, so
    // waitIdle() times out instead of passing.
    StructDeviceInstance *device() const { return m_doc->GetDevice(1); }

    bool idle() const
    {
        const StructDeviceInstance *d = device();
        // Idle means no active command, no pending request flag, no running import and no client
        // job; a single one of these keeps the entry busy.
        return d && !d->ucActiveCommand && !d->usRequestFlags && !d->pclImport
               && !(d->pclClient && d->pclClient->isJobRunning());
    }
    // Waits until the device has no job, no import and no pending request.
    void waitIdle()
    {
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 120000);
    }
    // Status text begins with the run state in angle brackets, such as "<Running>", which the
    // slots test with startsWith.
    QString status() const { return device()->clstrStatus; }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(CtrlTest::makeCertificates(&error), qPrintable(error));
        m_server = std::make_unique<CtrlTest::Server>(QStringLiteral("location"));
        QVERIFY(m_server->useRealRecorder());
        // The settings are written before the server starts, with the recording path under the
        // server's own root folder.
        QFile ini(m_server->cfg + QStringLiteral("/ondarolocation.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("LocationName=" + kLocation + "\n[Sdr]\nSearchTimeOut=30\nSearchInterval=2\n[Record]\nRecordPath="
                  + m_server->root.toUtf8() + "/results\nBaseFileName=rec\nMaxAge=0\nMinDiskSpace=0\n");
        ini.close();
        qputenv("LD_LIBRARY_PATH", ONDARO_SIM_DIR);
        qputenv("ONDARO_SIM_TONES", "100500000:-20");
        qputenv("ONDARO_SIM_DEVICES", "1");
        QProcess creator;
        const QString users = m_server->root + QStringLiteral("/users.ini");
        // The root password given to the user creator is the same one stored under
        // kRootPasswordKey in the steward's settings below.
        creator.start(TestEnv::binDir() + "/OndaroUserCreator", {"-r", "-p", "rootpw", "-f", users});
        QVERIFY(creator.waitForFinished(30000) && creator.exitCode() == 0);
        m_server->userFile = readFile(users);
        QVERIFY2(m_server->start(&error), qPrintable(error));
        // The steward is only created once the server has written a non-empty generate.velcfg,
        // waiting at most 90 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(serverFile("generate.velcfg")).size() > 0, 90000);

        const QString settings = TestEnv::root() + "/steward.ini";
        QSettings(settings, QSettings::IniFormat).setValue(QLatin1String(QOndaroStewardDoc::kRootPasswordKey), "rootpw");
        // The port is captured by value; the lambda sets port, certificate authority and common
        // name on a client it is given.
        const quint16 port = quint16(m_server->port);
        m_doc = std::make_unique<QOndaroStewardDoc>(&m_prompt, settings, [port](QOndaroClient *c) {
            c->setServerPort(port);
            c->setRootCertificate(CtrlTest::caFile());
            c->setRecordDeviceCommonName(QStringLiteral("Ondaro Client"));
        });
        m_doc->SetConfigProgram(TestEnv::binDir() + "/OndaroConfig");
        m_db = TestEnv::root() + "/steward.veldb";
        // The document's methods return an empty string on success and a message otherwise.
        QCOMPARE(m_doc->CreateSqlDb(m_db), QString());
        QCOMPARE(m_doc->AddOrChangeDevice(0, "127.0.0.1"), QString());
        waitIdle();
        QCOMPARE(device()->clstrName, QString::fromUtf8(kLocation));
        // The work folder is the user's alone.
        QCOMPARE(int(QFile::permissions(device()->clstrTempPath) & 0x0077), 0);
    }

    void cleanupTestCase()
    {
        m_doc.reset();
        if (m_server)
            QVERIFY(m_server->stop());
        m_server.reset();
    }

    void forceDeviceInfoImportsTheReceivers()
    {
        // The receiver table starts empty, so the row checked below can only come from this
        // request's import.
        QCOMPARE(sqlite(m_db, "SELECT count(*) FROM DeviceSdr_Table"), QString("0"));
        QCOMPARE(m_doc->RequestForceDeviceInfo(1), QString());
        waitIdle();
        QVERIFY2(status().startsWith("<Stopped>"), qPrintable(status()));
        QCOMPARE(sqlite(m_db, "SELECT SdrSer FROM DeviceSdr_Table"), QString("00000001"));
    }

    void syncUploadsAfterTheImport()
    {
        // A record job for the location, made in the database by the configuration program.
        using namespace RecordCfgBuilder;
        // The job file names the location, one receiver with the serial imported before, one
        // spectrum record configuration and an assignment of that record to that receiver.
        File f;
        f.Header = header(kLocation);
        f.Sdrs << sdr("RtlSdr", "00000001");
        f.RecordCfgs << spectrum(1, "Band", 99000000, 101000000, 500, 2000, 250);
        f.AssignRecords << assignRecord(1, f.Header.LocationNr, 1, f.Sdrs[0].SdrNr);
        const QString jobs = TestEnv::root() + "/jobs.velcfg";
        QCOMPARE(write(jobs, f), QString());
        QProcess config;
        // The import runs through the configuration program's command line into the same database
        // the document has open.
        config.start(TestEnv::binDir() + "/OndaroConfig", {"--sqlite=" + m_db, "--import=" + jobs, "--nogui", "--exit"});
        QVERIFY(config.waitForFinished(60000));
        QCOMPARE(config.exitCode(), 0);
        QCOMPARE(sqlite(m_db, "SELECT count(*) FROM AssignRecord_Table"), QString("1"));

        // Removing the server's copy first means that its later existence proves the
        // synchronisation uploaded it.
        QFile::remove(serverFile("record.velcfg"));
        QCOMPARE(m_doc->RequestSync(1), QString());
        waitIdle();
        QVERIFY2(!status().contains("Failed") && !status().contains("No record"), qPrintable(status()));
        // The upload sent what the database's export holds for this location.
        QVERIFY(QFileInfo(serverFile("record.velcfg")).size() > 0);
        // The uploaded file must equal the copy left in the entry's work folder.
        QCOMPARE(readFile(serverFile("record.velcfg")), readFile(device()->clstrTempPath + "/record.velcfg"));
    }

    void startStatusStop()
    {
        QCOMPARE(m_doc->RequestStart(1), QString());
        waitIdle();
        QVERIFY2(status().startsWith("<Running>"), qPrintable(status()));
        QCOMPARE(int(m_doc->GetRunStatus(1)), int(RunStatus_Running));
        QCOMPARE(m_doc->RequestStatus(1), QString());
        waitIdle();
        QVERIFY2(status().startsWith("<Running>"), qPrintable(status()));
        QCOMPARE(m_doc->RequestClearError(1), QString());
        waitIdle();
        QVERIFY2(status().startsWith("<Running>"), qPrintable(status()));
        QCOMPARE(m_doc->RequestStop(1), QString());
        waitIdle();
        QVERIFY2(status().startsWith("<Stopped>"), qPrintable(status()));
        QCOMPARE(int(m_doc->GetRunStatus(1)), int(RunStatus_Stopped));
    }

    void exportRecordConfiguration()
    {
        // As in the synchronisation test, the removal makes the file's reappearance evidence of
        // the export.
        QFile::remove(serverFile("record.velcfg"));
        QCOMPARE(m_doc->RequestExportRecordCfg(1), QString());
        waitIdle();
        QVERIFY2(status().startsWith("<Stopped>"), qPrintable(status()));
        QVERIFY(QFileInfo(serverFile("record.velcfg")).size() > 0);
    }

    void failedImportShowsInTheStatus()
    {
        // The configuration program is restored before the status is checked, so a failing check
        // cannot leave later slots with a missing program.
        m_doc->SetConfigProgram(TestEnv::root() + "/no-such-program");
        QCOMPARE(m_doc->RequestSync(1), QString());
        waitIdle();
        m_doc->SetConfigProgram(TestEnv::binDir() + "/OndaroConfig");
        QVERIFY2(status().startsWith("<Failed>Import of the device configuration failed"), qPrintable(status()));
    }

    // A synchronisation whose chain ends before its upload leaves no running location stopped:
    // the recorder records again and the row says why the synchronisation failed.
    void failedSyncStartsARunningRecorderAgain_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("reason");
        // Each row pairs a configuration program with text the status must contain; the script row
        // expects its exit code 5.
        QTest::newRow("configuration program missing") << "/no-such-program" << "Import of the device configuration failed";
        QTest::newRow("import fails") << "/failing-config.sh" << "ended with code 5";
    }
    void failedSyncStartsARunningRecorderAgain()
    {
        QFETCH(QString, program);
        QFETCH(QString, reason);
        // The script exits with 5, which the second row's reason "ended with code 5" expects.
        const QString failing = TestEnv::root() + "/failing-config.sh";
        QFile f(failing);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexit 5\n");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        // The recorder is started first so the synchronisation has a running recorder to stop.
        QCOMPARE(m_doc->RequestStart(1), QString());
        waitIdle();
        QVERIFY2(status().startsWith("<Running>"), qPrintable(status()));
        m_doc->SetConfigProgram(TestEnv::root() + program);
        QCOMPARE(m_doc->RequestSync(1), QString());
        waitIdle();
        m_doc->SetConfigProgram(TestEnv::binDir() + "/OndaroConfig");
        QVERIFY2(status().startsWith("<Running>"), qPrintable(status()));
        QVERIFY2(status().contains("Synchronisation failed") && status().contains(reason), qPrintable(status()));
        // A fresh status request confirms the recorder really runs again, not only the text left
        // by the failed synchronisation.
        QCOMPARE(m_doc->RequestStatus(1), QString());
        waitIdle();
        QVERIFY2(status().startsWith("<Running>"), qPrintable(status()));
        QCOMPARE(int(m_doc->GetRunStatus(1)), int(RunStatus_Running));
        QCOMPARE(m_doc->RequestStop(1), QString());
        waitIdle();
        QVERIFY2(status().startsWith("<Stopped>"), qPrintable(status()));
    }

    // Without a configuration database a synchronisation is refused before anything is stopped.
    void syncRefusedWithoutDatabase()
    {
        QCOMPARE(m_doc->RequestStart(1), QString());
        waitIdle();
        // With the database closed the refusal must come before any request flag or command is
        // set, as the next checks show.
        m_doc->CloseSqlDb();
        const QString refusal = m_doc->RequestSync(1);
        QVERIFY2(refusal.startsWith("No configuration database open!"), qPrintable(refusal));
        QCOMPARE(int(device()->usRequestFlags), 0);
        QCOMPARE(int(device()->ucActiveCommand), 0);
        QCOMPARE(m_doc->RequestStatus(1), QString());
        waitIdle();
        QVERIFY2(status().startsWith("<Running>"), qPrintable(status()));
        // The database is reopened so the remaining slots have one.
        QCOMPARE(m_doc->OpenSqlDb(m_db), QString());
        QCOMPARE(m_doc->RequestStop(1), QString());
        waitIdle();
    }

    // An editor setting naming a program that is not installed: the row says so, with the
    // process's error, and nothing is uploaded.
    void editorThatCannotStart()
    {
        const QByteArray before = readFile(serverFile("ondarolocation.ini"));
        // A path with no program behind it, so starting the editor fails.
        m_doc->TextEditor = TestEnv::root() + "/no-such-editor";
        m_prompt.calls.clear();
        QCOMPARE(m_doc->RequestEditBaseCfg(1), QString());
        QTRY_VERIFY_WITH_TIMEOUT(status().contains("Can not start editor!"), 120000);
        waitIdle();
        // "<Failed>Can not start editor!" is 29 characters, so a length above 30 requires further
        // text after the fixed message.
        QVERIFY2(status().startsWith("<Failed>Can not start editor!") && status().length() > 30, qPrintable(status()));
        QVERIFY(m_prompt.calls.isEmpty());
        QCOMPARE(readFile(serverFile("ondarolocation.ini")), before);
    }

    void editLocationSettings_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("uploaded");
        // The changed row appends a line to the file it is given, while the unchanged row leaves
        // it as it was and expects no question.
        QTest::newRow("changed") << "echo '; edited' >> \"$1\"" << true;
        QTest::newRow("unchanged") << "exit 0" << false;
    }
    void editLocationSettings()
    {
        QFETCH(QString, script);
        QFETCH(bool, uploaded);
        const QString editor = TestEnv::root() + "/editor.sh";
        QFile f(editor);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(("#!/bin/sh\n" + script + "\n").toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_doc->TextEditor = editor;
        const QByteArray before = readFile(serverFile("ondarolocation.ini"));
        m_prompt.calls.clear();
        if (uploaded)
            m_prompt.answer(int(QMessageBox::Yes));
        QCOMPARE(m_doc->RequestEditBaseCfg(1), QString());
        // Idle alone is not enough: the wait also requires the status to have left the editor's
        // prompt text.
        QTRY_VERIFY_WITH_TIMEOUT(idle() && !status().startsWith("Change configuration, save and quit editor..."), 120000);
        QCOMPARE(m_prompt.calls.size(), uploaded ? 1 : 0);
        const QByteArray after = readFile(serverFile("ondarolocation.ini"));
        QCOMPARE(after, uploaded ? before + "; edited\n" : before);
        // The recorder was left stopped by the slots before, and the edit does not start it.
        QVERIFY2(status().startsWith("<Stopped>"), qPrintable(status()));
    }
};

QTEST_MAIN(TstStewardLive)
#include "tst_steward_live.moc"
