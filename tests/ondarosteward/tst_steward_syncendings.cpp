// Every way a synchronisation of a recording location can end leaves the location recording:
// the steward drives a real control program on 127.0.0.1 (through a relay the test can cut),
// which runs the real recorder on the simulated receiver, and the real configuration program
// imports what was fetched. After each ending the location is asked anew and records.
#include <QtTest>
#include <QtWidgets>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>
#include <signal.h>

#include "appsupport/prompt.h"
#include "helper_controlserver.h"
#include "qmodeldevices.h"
#include "qondarostewarddoc.h"
#include "qwidget/qondarostewardmainwindow.h"
#include "qwidget/qtreeviewdevice.h"
#include "qwidget/qwidgetdevice.h"
#include "recordcfgbuilder.h"
#include "testenv.h"

namespace {
const QByteArray kLocation = "Testplatz";

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeScript(const QString &path, const QByteArray &body)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write("#!/bin/sh\n" + body + "\n");
    f.close();
    return f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A shell-quoted path.
QByteArray q(const QString &path)
{
    return "'" + path.toUtf8().replace("'", "'\\''") + "'";
}

// The processes whose parent is the given one and whose program name is the given one.
QList<qint64> childrenNamed(qint64 parent, const QByteArray &name)
{
    QList<qint64> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        // "pid (name) state ppid ...": the name may hold spaces and brackets, the last ')' ends it.
        const int open = stat.indexOf('(');
        const int close = stat.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
        if (stat.mid(open + 1, close - open - 1) == name && rest.size() > 1 && rest[1].toLongLong() == parent)
            found << pid;
    }
    return found;
}

qint64 monitorBytes(const QString &folder)
{
    qint64 total = 0;
    for (const QFileInfo &fi : QDir(folder).entryInfoList({QStringLiteral("*.mf")}, QDir::Files))
        total += fi.size();
    return total;
}

// A TCP relay between the steward and the control program: cut() drops every connection and
// stops listening (the location is unreachable), restore() listens again on the same port.
// drop() drops every connection and goes on listening; setHold() makes the connections taken
// from then on reach the control program only after a while (a slow network); pauseReplies()
// keeps what the control program answers until it is called again with false.
class Relay : public QObject
{
public:
    explicit Relay(quint16 target) : m_target(target)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
    }
    bool listen(quint16 port = 0) { return m_server.listen(QHostAddress::LocalHost, port); }
    quint16 port() const { return m_port; }
    bool start()
    {
        if (!listen())
            return false;
        m_port = m_server.serverPort();
        return true;
    }
    void cut()
    {
        m_server.close();
        drop();
    }
    void drop()
    {
        for (QTcpSocket *s : m_sockets)
            s->abort();
        qDeleteAll(m_sockets);
        m_sockets.clear();
    }
    void setHold(int ms) { m_holdMs = ms; }
    void pauseReplies(bool pause)
    {
        m_pauseReplies = pause;
        if (pause)
            return;
        // m_sockets holds each steward side followed by its control program side.
        for (int i = 0; i + 1 < m_sockets.size(); i += 2) {
            QTcpSocket *in = m_sockets[i];
            QTcpSocket *out = m_sockets[i + 1];
            if (out->bytesAvailable() && in->state() == QAbstractSocket::ConnectedState)
                in->write(out->readAll());
        }
    }
    bool restore() { return m_server.isListening() || listen(m_port); }

private:
    void accept()
    {
        while (QTcpSocket *in = m_server.nextPendingConnection()) {
            auto *out = new QTcpSocket;
            m_sockets << in << out;
            in->setParent(nullptr);
            auto pipe = [this](QTcpSocket *from, QTcpSocket *to, bool replies) {
                QObject::connect(from, &QTcpSocket::readyRead, to, [this, from, to, replies] {
                    if (replies && m_pauseReplies)
                        return;
                    if (to->state() == QAbstractSocket::ConnectedState)
                        to->write(from->readAll());
                });
                QObject::connect(from, &QTcpSocket::disconnected, to, [to] { to->disconnectFromHost(); });
            };
            pipe(in, out, false);
            pipe(out, in, true);
            QObject::connect(out, &QTcpSocket::connected, in, [in, out] {
                if (in->bytesAvailable())
                    out->write(in->readAll());
            });
            if (m_holdMs > 0)
                QTimer::singleShot(m_holdMs, out, [this, out] { out->connectToHost(QHostAddress::LocalHost, m_target); });
            else
                out->connectToHost(QHostAddress::LocalHost, m_target);
        }
    }

    QTcpServer m_server;
    QList<QTcpSocket *> m_sockets;
    quint16 m_target = 0;
    quint16 m_port = 0;
    int m_holdMs = 0;
    bool m_pauseReplies = false;
};
} // namespace

class TstStewardSyncEndings : public QObject
{
    Q_OBJECT
    std::unique_ptr<CtrlTest::Server> m_server;
    std::unique_ptr<Relay> m_relay;
    OndaroScriptedPrompt m_prompt;
    std::unique_ptr<QOndaroStewardMainWindow> m_win;
    QOndaroStewardDoc *m_doc = nullptr;
    QString m_db;
    QString m_results;
    QString m_lockedFolder; // a folder the test made unwritable, to be released
    qint64 m_heldRecorder = 0; // the location's recorder, held with SIGSTOP
    std::unique_ptr<CtrlTest::Client> m_holder; // the other desk's connection that keeps the location busy

    QString serverFile(const char *name) const { return m_server->cfg + QLatin1Char('/') + QLatin1String(name); }
    StructDeviceInstance *device() const { return m_doc->GetDevice(1); }
    QString status() const { return device()->clstrStatus; }
    QString realConfig() const { return TestEnv::binDir() + "/OndaroConfig"; }
    QString mark(const char *name) const { return TestEnv::root() + "/" + QLatin1String(name); }
    QString recorderProgram() const { return m_server->root + QStringLiteral("/recorder/OndaroRecord"); }

    // The location's recorder program ends at once whenever it is started; mended again with
    // the real one.
    bool breakRecorder()
    {
        return QFile::remove(recorderProgram()) && writeScript(recorderProgram(), "exit 1");
    }
    bool mendRecorder()
    {
        if (!QFileInfo(recorderProgram()).symLinkTarget().isEmpty())
            return true;
        QFile::remove(recorderProgram());
        return QFile::link(TestEnv::binDir() + "/OndaroRecord", recorderProgram());
    }

    bool idle() const
    {
        const StructDeviceInstance *d = device();
        return d && !d->ucActiveCommand && !d->usRequestFlags && !d->pclImport && !d->bOrderWaits
               && !(d->pclClient && (d->pclClient->isJobRunning() || d->pclClient->isBusy()));
    }
    void waitIdle() { QTRY_VERIFY_WITH_TIMEOUT(idle(), 180000); }
    // Polls the location every 2 s, as the status timer would, while `pending` holds (240 s at
    // most): where a start or an order still waits for the location (or for the device search
    // another request left running there), the status poll brings it.
    template <typename Pending> void pollWhile(Pending pending)
    {
        QElapsedTimer polling;
        polling.start();
        while (pending() && polling.elapsed() < 240000) {
            QTest::qWait(2000);
            m_doc->AutoUpdateTimer_timeout();
            waitIdle();
        }
    }

    // Makes a folder unwritable for the control program (which runs as this user): the mode,
    // or, for a user the mode does not stop, the immutable attribute. False when neither holds.
    bool lockFolder(const QString &folder)
    {
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        auto writable = [&folder] {
            QFile probe(folder + "/.probe");
            const bool ok = probe.open(QIODevice::WriteOnly);
            probe.remove();
            return ok;
        };
        if (writable() && QProcess::execute("chattr", {"+i", folder}) != 0)
            return false;
        m_lockedFolder = folder;
        if (writable()) {
            unlockFolder();
            return false;
        }
        return true;
    }
    void unlockFolder()
    {
        if (m_lockedFolder.isEmpty())
            return;
        QProcess::execute("chattr", {"-i", m_lockedFolder});
        QFile::setPermissions(m_lockedFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_lockedFolder.clear();
    }

    // The location records: a new status request reads it running, and its monitor files grow.
    void verifyRecordsWhenAskedAnew()
    {
        QCOMPARE(m_doc->RequestStatus(1), QString());
        waitIdle();
        QVERIFY2(status().startsWith("<Running>"), qPrintable(status()));
        QCOMPARE(int(m_doc->GetRunStatus(1)), int(RunStatus_Running));
        const qint64 before = monitorBytes(m_results);
        QTRY_VERIFY_WITH_TIMEOUT(monitorBytes(m_results) > before, 120000);
    }
    // Asked anew, the location says it is stopped, and no recorder runs there.
    void verifyStoppedWhenAskedAnew()
    {
        QCOMPARE(m_doc->RequestStatus(1), QString());
        waitIdle();
        QVERIFY2(status().startsWith("<Stopped>"), qPrintable(status()));
        QCOMPARE(recorderPid(), qint64(0));
    }

    // The location's recorder process (a child of its control program); 0 when none runs.
    qint64 recorderPid() const
    {
        const QList<qint64> pids = childrenNamed(m_server->proc.processId(), "OndaroRecord");
        return pids.size() == 1 ? pids.first() : 0;
    }
    // The location is busy with a request: a file request of a connection of its own is answered
    // with 106 ("Wait for execution finished").
    bool locationBusy() const
    {
        OndaroSendReceive reply;
        QByteArray payload;
        return CtrlTest::roundTrip(m_server->port,
                                   CtrlTest::request("root", "rootpw", OndaroCtrlId_GetFileRequest, 900, CtrlFileType_RecordConfig),
                                   reply, payload, 30000)
               && reply.ucResult == CtrlResult_Busy;
    }
    // Another desk asks the location to generate its device configuration, and the recorder
    // that answers it is held (SIGSTOP): the running one, or on a stopped location the run the
    // request starts. The location serves that request and answers every order with 106 until
    // releaseLocation() lets the recorder go on. False when the location did not get busy.
    bool holdLocationBusy()
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            releaseLocation();
            const bool running = recorderPid() > 0;
            if (running) {
                m_heldRecorder = recorderPid();
                if (::kill(pid_t(m_heldRecorder), SIGSTOP) != 0)
                    return false;
            }
            m_holder = std::make_unique<CtrlTest::Client>();
            if (!m_holder->connectTo(m_server->port)
                || !m_holder->send(CtrlTest::request("root", "rootpw", OndaroCtrlId_GenerateConfigRequest, 901 + attempt)))
                return false;
            if (!running) {
                // The device search run: held as soon as it is there.
                QElapsedTimer t;
                t.start();
                while ((m_heldRecorder = recorderPid()) <= 0 && t.elapsed() < 30000)
                    QTest::qWait(2);
                if (m_heldRecorder <= 0 || ::kill(pid_t(m_heldRecorder), SIGSTOP) != 0)
                    return false;
            }
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 30000) {
                if (locationBusy())
                    return true;
                QTest::qWait(50);
            }
            // The run ended before it was held: once more.
            OndaroSendReceive reply;
            QByteArray payload;
            m_holder->readReply(reply, payload, 60000);
        }
        return false;
    }
    void releaseLocation()
    {
        if (m_heldRecorder > 0)
            ::kill(pid_t(m_heldRecorder), SIGCONT);
        m_heldRecorder = 0;
    }

    void startRecording()
    {
        QCOMPARE(m_doc->RequestStart(1), QString());
        waitIdle();
        QVERIFY2(status().startsWith("<Running>"), qPrintable(status()));
        QCOMPARE(int(m_doc->GetRunStatus(1)), int(RunStatus_Running));
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(CtrlTest::makeCertificates(&error), qPrintable(error));
        m_server = std::make_unique<CtrlTest::Server>(QStringLiteral("location"));
        QVERIFY(m_server->useRealRecorder());
        m_results = m_server->root + "/results";
        QFile ini(m_server->cfg + QStringLiteral("/ondarolocation.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("LocationName=" + kLocation + "\n[Sdr]\nSearchTimeOut=30\nSearchInterval=2\n[Record]\nRecordPath="
                  + m_results.toUtf8() + "\nBaseFileName=rec\nMaxAge=0\nMinDiskSpace=0\n");
        ini.close();
        qputenv("LD_LIBRARY_PATH", ONDARO_SIM_DIR);
        qputenv("ONDARO_SIM_TONES", "100500000:-20");
        qputenv("ONDARO_SIM_DEVICES", "1");
        QProcess creator;
        const QString users = m_server->root + QStringLiteral("/users.ini");
        creator.start(TestEnv::binDir() + "/OndaroUserCreator", {"-r", "-p", "rootpw", "-f", users});
        QVERIFY(creator.waitForFinished(30000) && creator.exitCode() == 0);
        m_server->userFile = readFile(users);
        QVERIFY2(m_server->start(&error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(serverFile("generate.velcfg")).size() > 0, 90000);
        m_relay = std::make_unique<Relay>(quint16(m_server->port));
        QVERIFY(m_relay->start());

        // No timed poll: the test polls where the steward's timer would.
        const QString settings = TestEnv::root() + "/steward.ini";
        {
            QSettings s(settings, QSettings::IniFormat);
            s.setValue(QLatin1String(QOndaroStewardDoc::kRootPasswordKey), "rootpw");
            s.setValue("AutoUpdateStatus", 0);
        }
        const quint16 port = m_relay->port();
        m_win = std::make_unique<QOndaroStewardMainWindow>(&m_prompt, settings, [port](QOndaroClient *c) {
            c->setServerPort(port);
            c->setRootCertificate(CtrlTest::caFile());
            c->setRecordDeviceCommonName(QStringLiteral("Ondaro Client"));
        });
        m_doc = m_win->Doc();
        m_doc->SetConfigProgram(realConfig());
        m_db = TestEnv::root() + "/steward.veldb";
        QCOMPARE(m_doc->CreateSqlDb(m_db), QString());
        QCOMPARE(m_doc->AddOrChangeDevice(0, "127.0.0.1"), QString());
        waitIdle();
        QCOMPARE(device()->clstrName, QString::fromUtf8(kLocation));

        // The receiver and one record job of the location in the database, then a
        // synchronisation that goes well: the location holds a configuration that records.
        QCOMPARE(m_doc->RequestForceDeviceInfo(1), QString());
        waitIdle();
        using namespace RecordCfgBuilder;
        File f;
        f.Header = header(kLocation);
        f.Sdrs << sdr("RtlSdr", "00000001");
        f.RecordCfgs << spectrum(1, "Band", 99000000, 101000000, 500, 2000, 250);
        f.AssignRecords << assignRecord(1, f.Header.LocationNr, 1, f.Sdrs[0].SdrNr);
        const QString jobs = TestEnv::root() + "/jobs.velcfg";
        QCOMPARE(write(jobs, f), QString());
        QProcess config;
        config.start(realConfig(), {"--sqlite=" + m_db, "--import=" + jobs, "--nogui", "--exit"});
        QVERIFY(config.waitForFinished(60000));
        QCOMPARE(config.exitCode(), 0);
        QCOMPARE(m_doc->RequestSync(1), QString());
        waitIdle();
        QVERIFY2(!status().contains("failed"), qPrintable(status()));
        QVERIFY(QFileInfo(serverFile("record.velcfg")).size() > 0);
        startRecording();
        QTRY_VERIFY_WITH_TIMEOUT(monitorBytes(m_results) > 0, 120000);
    }

    void cleanup()
    {
        // An import that a failed test left waiting goes on, and its chain ends before the next test.
        QFile(mark("go")).open(QIODevice::WriteOnly);
        releaseLocation();
        m_relay->pauseReplies(false);
        m_relay->restore(); // an order left waiting by a failed test reaches the location
        if (m_doc && device())
            QTRY_VERIFY_WITH_TIMEOUT(idle(), 180000);
        m_holder.reset();
        unlockFolder();
        QVERIFY(mendRecorder());
        m_relay->setHold(0);
        m_relay->pauseReplies(false);
        m_relay->restore();
        if (m_doc) {
            m_doc->SetConfigProgram(realConfig());
            m_doc->SetImportTimeout(QOndaroStewardDoc::ImportTimeoutMs);
        }
    }

    void cleanupTestCase()
    {
        releaseLocation();
        unlockFolder();
        if (m_doc && device() && device()->pclClient)
            device()->pclClient->disconnect(this);
        m_win.reset();
        m_doc = nullptr;
        m_relay.reset();
        if (m_server)
            QVERIFY(m_server->stop());
        m_server.reset();
    }

    // A synchronisation of a recording location and what ends it; each time the location
    // records again afterwards, and the row keeps the failure until Clear error.
    void endingLeavesTheLocationRecording_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("reason"); // in the row's failure note; empty: no failure
        QTest::addColumn<int>("dropStep");   // drop: the chain's step whose transfer loses the connection
        QTest::addColumn<int>("holdMs");     // drop: how long every later connection takes to open
        QTest::newRow("second synchronisation while importing") << "second-sync" << QString() << 0 << 0;
        QTest::newRow("update ends the upload half") << "update" << "another request ended it" << 0 << 0;
        QTest::newRow("location cannot store the record configuration") << "store" << "File copy error" << 0 << 0;
        QTest::newRow("connection lost between stop and start") << "connection" << "Can not generate new device config" << 0 << 0;
        QTest::newRow("configuration program crashes") << "crash" << "the configuration program crashed (signal 11)" << 0 << 0;
        QTest::newRow("configuration program does not end") << "timeout" << "the configuration program did not end in time" << 0 << 0;
        // A connection lost while a transfer of the chain runs, the next one slow to open: the
        // failed request's end leaves nothing that closes the next request's connection.
        QTest::newRow("lost in the device configuration download, next connection held 1.5 s")
            << "drop" << "Can not load device configuration" << 3 << 1500;
        QTest::newRow("lost in the record configuration download, next connection held 3 s") << "drop" << QString() << 4 << 3000;
        QTest::newRow("lost in the record configuration upload, next connection held 2 s")
            << "drop" << "Can not send new record configuration" << 6 << 2000;
        QTest::newRow("lost in the upload half's device configuration download, next connection held 2.5 s")
            << "drop" << "Can not load device configuration" << 8 << 2500;
        QTest::newRow("recorder does not run after the upload half started it")
            << "start-refused" << "the recorder does not run after its start" << 0 << 0;
    }
    void endingLeavesTheLocationRecording()
    {
        QFETCH(QString, ending);
        QFETCH(QString, reason);
        QFETCH(int, dropStep);
        QFETCH(int, holdMs);
        startRecording();
        QFile::remove(mark("importing"));
        QFile::remove(mark("go"));
        const QString wrapper = TestEnv::root() + "/config-" + ending + ".sh";
        const QByteArray real = q(realConfig());
        QMetaObject::Connection hook;
        bool fired = false;
        QOndaroClient *client = device()->pclClient;
        QVERIFY(client);

        if (ending == "second-sync") {
            QVERIFY(writeScript(wrapper, "touch " + q(mark("importing")) + "\nwhile [ ! -e " + q(mark("go"))
                                             + " ]; do sleep 0.1; done\nexec " + real + " \"$@\""));
        } else if (ending == "store") {
            // The location's configuration folder takes no new file from the import on.
            QVERIFY(writeScript(wrapper, "touch " + q(mark("importing")) + "\nwhile [ ! -e " + q(mark("go"))
                                             + " ]; do sleep 0.1; done\nexec " + real + " \"$@\""));
        } else if (ending == "crash") {
            QVERIFY(writeScript(wrapper, real + " \"$@\"\nkill -SEGV $$"));
        } else if (ending == "timeout") {
            QVERIFY(writeScript(wrapper, "exec sleep 300"));
            m_doc->SetImportTimeout(3000);
        } else {
            QVERIFY(writeScript(wrapper, "exec " + real + " \"$@\""));
        }
        m_doc->SetConfigProgram(wrapper);
        if (ending == "update") {
            // Once the upload half asks the location to generate, the operator asks for an update.
            hook = connect(client, &QOndaroClient::signalProgress, this,
                           [&](uint, OndaroControlState, float, const QString &step) {
                               if (!fired && step == "Generate device configuration"
                                   && device()->ucActiveCommand == DeviceCommand_SyncUpload) {
                                   fired = true;
                                   QTimer::singleShot(0, this, [this] { QCOMPARE(m_doc->RequestUpdate(1), QString()); });
                               }
                           });
        } else if (ending == "store") {
            // Room again on the location once the upload failed (the steward's own handler, which
            // asks for the start, has run before this one; the start goes out after it).
            hook = connect(client, &QOndaroClient::signalFinished, this, [&](uint, OndaroControlResult, const QString &text) {
                if (text.contains("File copy error")) {
                    fired = true;
                    unlockFolder();
                }
            });
        } else if (ending == "connection") {
            // The recorder is stopped and the location generates: the connection goes, and
            // comes back two seconds later.
            hook = connect(client, &QOndaroClient::signalProgress, this,
                           [&](uint, OndaroControlState, float, const QString &step) {
                               if (!fired && step == "Generate device configuration"
                                   && device()->ucActiveCommand == DeviceCommand_Sync) {
                                   fired = true;
                                   QTimer::singleShot(0, this, [this] {
                                       m_relay->cut();
                                       QTimer::singleShot(2000, this, [this] { QVERIFY(m_relay->restore()); });
                                   });
                               }
                           });
        } else if (ending == "drop") {
            // The step's request has just been written: its connection goes before any reply.
            hook = connect(client, &QOndaroClient::signalProgress, this,
                           [&, client](uint, OndaroControlState state, float, const QString &) {
                               if (!fired && state == ControlState_Executing && client->job() == ClientJob_Sync
                                   && client->step() == dropStep) {
                                   fired = true;
                                   m_relay->setHold(holdMs);
                                   m_relay->drop();
                               }
                           });
        } else if (ending == "start-refused") {
            // Once the upload half has its new device configuration, the recorder program ends
            // at once whenever the location starts it.
            hook = connect(client, &QOndaroClient::signalProgress, this,
                           [&](uint, OndaroControlState, float, const QString &step) {
                               if (!fired && step == "Load device configuration"
                                   && device()->ucActiveCommand == DeviceCommand_SyncUpload) {
                                   fired = true;
                                   QVERIFY(breakRecorder());
                               }
                           });
        }

        QCOMPARE(m_doc->RequestSync(1), QString());
        if (ending == "second-sync" || ending == "store") {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(mark("importing")), 180000);
            // The recorder is stopped now, and stays owed a start until one succeeds.
            QCOMPARE(m_doc->DevicesOwedStart(), QList<uint>{1});
            if (ending == "second-sync") {
                const QString refusal = m_doc->RequestSync(1);
                QVERIFY2(refusal.startsWith("The synchronisation of this location is still running."),
                         qPrintable(refusal));
            } else if (!lockFolder(m_server->cfg)) {
                QFile(mark("go")).open(QIODevice::WriteOnly);
                waitIdle();
                QSKIP("The configuration folder cannot be made unwritable here");
            }
            QFile(mark("go")).open(QIODevice::WriteOnly);
        }
        waitIdle();
        if (ending == "store") {
            QVERIFY2(status().contains(reason), qPrintable(status()));
            QVERIFY(fired);
        }
        if (ending == "connection") {
            QVERIFY(fired);
            // The location did not answer the start tried at once: the row says so and closing
            // the steward asks first.
            QCOMPARE(m_doc->DevicesOwedStart(), QList<uint>{1});
            QVERIFY2(status().contains("recording not resumed yet"), qPrintable(status()));
            m_prompt.calls.clear();
            m_prompt.answer(int(QMessageBox::No));
            QVERIFY(!m_win->close()); // the close is refused
            QCOMPARE(m_prompt.calls.size(), 1);
            QCOMPARE(m_prompt.calls[0].kind, QStringLiteral("question"));
            QVERIFY2(m_prompt.calls[0].text.contains("127.0.0.1"), qPrintable(m_prompt.calls[0].text));
        }
        if (ending == "drop") {
            // The start the chain owes went out at once over the slow connection and held.
            QVERIFY(fired);
            QCOMPARE(m_doc->DevicesOwedStart(), QList<uint>());
        }
        if (ending == "start-refused") {
            // The upload held but the recorder does not run: the start is owed and the row says so.
            QVERIFY(fired);
            QCOMPARE(m_doc->DevicesOwedStart(), QList<uint>{1});
            QVERIFY2(status().contains("(Synchronisation failed: " + reason) && status().contains("recording not resumed yet"),
                     qPrintable(status()));
            QVERIFY(mendRecorder());
        }
        pollWhile([this] { return !m_doc->DevicesOwedStart().isEmpty(); });
        disconnect(hook);
        if (ending == "update" || ending == "connection" || ending == "drop")
            QVERIFY(fired);
        QCOMPARE(m_doc->DevicesOwedStart(), QList<uint>());
        m_prompt.calls.clear();
        QVERIFY(m_win->ConfirmQuit()); // nothing owed: no question
        QVERIFY(m_prompt.calls.isEmpty());

        if (reason.isEmpty()) {
            QVERIFY2(!status().contains("Synchronisation failed"), qPrintable(status()));
        } else {
            QVERIFY2(status().contains("(Synchronisation failed: ") && status().contains(reason)
                         && status().endsWith("; recording resumed)"),
                     qPrintable(status()));
            if (ending == "crash")
                QVERIFY2(!status().contains("in time"), qPrintable(status()));
        }
        verifyRecordsWhenAskedAnew();
        if (QTest::currentTestFailed())
            return;
        // The failure stays in the row after the status was read anew, until Clear error.
        if (!reason.isEmpty()) {
            QVERIFY2(status().contains(reason), qPrintable(status()));
            QStandardItem *message = m_doc->Model()->item(0, QModelDevices::Column_Message);
            QVERIFY(message && message->text().contains(reason));
            QVERIFY(message->background().color() != QColor(Qt::green));
            QCOMPARE(m_doc->RequestClearError(1), QString());
            waitIdle();
            QVERIFY2(status().startsWith("<Running>") && !status().contains("Synchronisation failed"), qPrintable(status()));
        }
    }

    // The operator's Stop during a synchronisation of a recording location holds: in either half
    // it ends the chain, during the import it waits for its turn; the location ends stopped and
    // is owed no start, and the row says so.
    void stopDuringSynchronisationHolds_data()
    {
        QTest::addColumn<int>("stopStep"); // the chain's step whose request runs at the Stop; 0: the import
        QTest::newRow("first half, device configuration download") << 3;
        QTest::newRow("upload half, device configuration download") << 8;
        QTest::newRow("import") << 0;
    }
    void stopDuringSynchronisationHolds()
    {
        QFETCH(int, stopStep);
        startRecording();
        QFile::remove(mark("importing"));
        QFile::remove(mark("go"));
        const QString wrapper = TestEnv::root() + "/config-stop.sh";
        QVERIFY(writeScript(wrapper, "touch " + q(mark("importing")) + "\nwhile [ ! -e " + q(mark("go"))
                                         + " ]; do sleep 0.1; done\nexec " + q(realConfig()) + " \"$@\""));
        m_doc->SetConfigProgram(wrapper);
        QOndaroClient *client = device()->pclClient;
        QVERIFY(client);
        bool fired = false;
        auto answer = std::make_shared<QString>(QStringLiteral("<not asked>"));
        QMetaObject::Connection hook;
        if (stopStep != 0) {
            QFile(mark("go")).open(QIODevice::WriteOnly);
            // The operator clicks Stop while the step's request runs.
            hook = connect(client, &QOndaroClient::signalProgress, this,
                           [&, client, answer](uint, OndaroControlState state, float, const QString &) {
                               if (!fired && state == ControlState_Executing && client->job() == ClientJob_Sync
                                   && client->step() == stopStep) {
                                   fired = true;
                                   QTimer::singleShot(0, this, [this, answer] { *answer = m_doc->RequestStop(1); });
                               }
                           });
        }
        QCOMPARE(m_doc->RequestSync(1), QString());
        int uploadSteps = 0; // requests of the upload half after a Stop during the import
        QMetaObject::Connection uploadHook;
        if (stopStep == 0) {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(mark("importing")), 180000);
            QCOMPARE(m_doc->RequestStop(1), QString());
            QVERIFY(device()->usRequestFlags & DeviceRequest_Stop); // waits for the import's end
            uploadHook = connect(client, &QOndaroClient::signalProgress, this,
                                 [&uploadSteps, client](uint, OndaroControlState, float, const QString &) {
                                     if (client->job() == ClientJob_Sync)
                                         ++uploadSteps;
                                 });
            QFile(mark("go")).open(QIODevice::WriteOnly);
        }
        waitIdle();
        disconnect(hook);
        disconnect(uploadHook);
        QCOMPARE(uploadSteps, 0); // the recorder was not started against the operator's order
        if (stopStep != 0) {
            QVERIFY(fired);
            QCOMPARE(*answer, QString());
        }
        // Past the upload the row says that the location holds the new record configuration.
        const QString note = stopStep == 8 ? "(Synchronisation failed: stopped at the operator's request; the location holds the new record configuration)"
                                           : "(Synchronisation failed: stopped at the operator's request)";
        auto verifyStopped = [this, note] {
            QCOMPARE(m_doc->DevicesOwedStart(), QList<uint>());
            QCOMPARE(int(m_doc->GetRunStatus(1)), int(RunStatus_Stopped));
            QVERIFY2(status().startsWith("<Stopped>") && !status().contains("recording not resumed yet")
                         && !status().contains("recording resumed"),
                     qPrintable(status()));
            QVERIFY2(status().endsWith(note), qPrintable(status()));
        };
        verifyStopped();
        if (QTest::currentTestFailed())
            return;
        // The next contact starts nothing, and closing the steward asks nothing.
        m_doc->AutoUpdateTimer_timeout();
        waitIdle();
        verifyStopped();
        m_prompt.calls.clear();
        QVERIFY(m_win->ConfirmQuit());
        QVERIFY(m_prompt.calls.isEmpty());
    }

    // Start and Stop given while a synchronisation's import runs both wait for it: the later one
    // cancels the earlier one, and the last order stands whatever the gaps between them. Start
    // last: the upload half runs and the location records; Stop last: the chain ends there and
    // the location stays stopped. With the import let go right after the first order, the later
    // ones land wherever the chain then is: the location still ends as the last order says.
    void lastOrderDuringImportStands_data()
    {
        QTest::addColumn<QString>("orders");     // in the order given
        QTest::addColumn<int>("gapMs");          // between two orders
        QTest::addColumn<bool>("recordingBefore");
        QTest::addColumn<bool>("importEndsEarly"); // the import is let go after the first order
        QTest::newRow("Stop then Start, 40 ms") << "stop,start" << 40 << true << false;
        QTest::newRow("Stop then Start, 400 ms") << "stop,start" << 400 << true << false;
        QTest::newRow("Start then Stop, 60 ms") << "start,stop" << 60 << true << false;
        QTest::newRow("Start then Stop, 700 ms") << "start,stop" << 700 << true << false;
        QTest::newRow("Start, Stop, Start, 30 ms") << "start,stop,start" << 30 << true << false;
        QTest::newRow("Start, Stop, Start, 250 ms") << "start,stop,start" << 250 << true << false;
        QTest::newRow("Stop, Start, Stop, 120 ms") << "stop,start,stop" << 120 << true << false;
        QTest::newRow("Stop then Start on a stopped location, 100 ms") << "stop,start" << 100 << false << false;
        QTest::newRow("Stop, import ends, Start 150 ms later") << "stop,start" << 150 << true << true;
        QTest::newRow("Stop, import ends, Start 900 ms later") << "stop,start" << 900 << true << true;
        QTest::newRow("Start, import ends, Stop 150 ms later") << "start,stop" << 150 << true << true;
        QTest::newRow("Start, import ends, Stop 900 ms later") << "start,stop" << 900 << true << true;
    }
    void lastOrderDuringImportStands()
    {
        QFETCH(QString, orders);
        QFETCH(int, gapMs);
        QFETCH(bool, recordingBefore);
        QFETCH(bool, importEndsEarly);
        const QStringList list = orders.split(',');
        const bool startLast = list.last() == "start";
        if (recordingBefore) {
            startRecording();
        } else {
            QCOMPARE(m_doc->RequestStop(1), QString());
            waitIdle();
            QCOMPARE(int(m_doc->GetRunStatus(1)), int(RunStatus_Stopped));
        }
        QFile::remove(mark("importing"));
        QFile::remove(mark("go"));
        const QString wrapper = TestEnv::root() + "/config-orders.sh";
        QVERIFY(writeScript(wrapper, "touch " + q(mark("importing")) + "\nwhile [ ! -e " + q(mark("go"))
                                         + " ]; do sleep 0.1; done\nexec " + q(realConfig()) + " \"$@\""));
        m_doc->SetConfigProgram(wrapper);
        QOndaroClient *client = device()->pclClient;
        QVERIFY(client);
        const QString locationRecord = serverFile("record.velcfg");
        const QDateTime recordBefore = QFileInfo(locationRecord).lastModified();
        int uploadSteps = 0; // requests of the upload half
        QMetaObject::Connection hook = connect(client, &QOndaroClient::signalProgress, this,
                                               [&uploadSteps, client](uint, OndaroControlState, float, const QString &) {
                                                   if (client->job() == ClientJob_Sync && client->step() >= 6)
                                                       ++uploadSteps;
                                               });
        QCOMPARE(m_doc->RequestSync(1), QString());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(mark("importing")), 180000);
        QStringList waitingWrong; // orders after which another than the last one waited for the import
        for (int i = 0; i < list.size(); ++i) {
            if (i > 0)
                QTest::qWait(gapMs);
            const QString answer = list[i] == "start" ? m_doc->RequestStart(1) : m_doc->RequestStop(1);
            QCOMPARE(answer, QString());
            if (!importEndsEarly) {
                const uint16_t waiting = device()->usRequestFlags & (DeviceRequest_Start | DeviceRequest_Stop);
                if (waiting != (list[i] == "start" ? DeviceRequest_Start : DeviceRequest_Stop) || !device()->pclImport)
                    waitingWrong << QString::number(i);
            } else if (i == 0) {
                QFile(mark("go")).open(QIODevice::WriteOnly);
            }
        }
        QFile(mark("go")).open(QIODevice::WriteOnly);
        waitIdle();
        disconnect(hook);
        // What the operator sees first: the location's run state and the row; then how it came.
        if (!startLast) {
            QCOMPARE(int(m_doc->GetRunStatus(1)), int(RunStatus_Stopped));
            QVERIFY2(status().startsWith("<Stopped>") && !status().contains("recording"), qPrintable(status()));
            QCOMPARE(recorderPid(), qint64(0));
            if (!importEndsEarly) {
                QVERIFY2(status().endsWith("(Synchronisation failed: stopped at the operator's request)"), qPrintable(status()));
                QCOMPARE(uploadSteps, 0); // the recorder was not started against the last order
            }
            QCOMPARE(m_doc->DevicesOwedStart(), QList<uint>());
            // Only the last order waited for the import's end.
            QCOMPARE(waitingWrong, QStringList());
            // The next contact starts nothing, and closing the steward asks nothing.
            m_doc->AutoUpdateTimer_timeout();
            waitIdle();
            QCOMPARE(int(m_doc->GetRunStatus(1)), int(RunStatus_Stopped));
            QCOMPARE(m_doc->DevicesOwedStart(), QList<uint>());
            m_prompt.calls.clear();
            QVERIFY(m_win->ConfirmQuit());
            QVERIFY(m_prompt.calls.isEmpty());
            return;
        }
        QVERIFY2(status().startsWith("<Running>") && !status().contains("recording not resumed yet"), qPrintable(status()));
        QCOMPARE(int(m_doc->GetRunStatus(1)), int(RunStatus_Running));
        verifyRecordsWhenAskedAnew();
        if (QTest::currentTestFailed())
            return;
        if (!importEndsEarly) {
            // The upload half ran and started the recorder: the synchronisation held.
            QVERIFY2(!status().contains("Synchronisation failed"), qPrintable(status()));
            QVERIFY(QFileInfo(locationRecord).lastModified() != recordBefore);
            QCOMPARE(readFile(locationRecord), readFile(device()->clstrTempPath + "/record.velcfg"));
            QVERIFY(uploadSteps > 0);
        }
        QCOMPARE(m_doc->DevicesOwedStart(), QList<uint>());
        QCOMPARE(waitingWrong, QStringList());
        if (!status().contains("Synchronisation failed"))
            return;
        QCOMPARE(m_doc->RequestClearError(1), QString());
        waitIdle();
        QVERIFY2(status().startsWith("<Running>") && !status().contains("Synchronisation failed"), qPrintable(status()));
    }

    // A Start or Stop given while the location's answer to the upload half's record
    // configuration is on its way waits for that answer: the row then says that the location
    // holds the new record configuration, not that it could not be sent. An order given before
    // the configuration left the steward ends the upload, and the location keeps its old one.
    void orderDuringTheRecordConfigurationUpload_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<bool>("delivered"); // the order comes after the configuration reached the location
        QTest::newRow("Stop after the record configuration arrived") << "stop" << true;
        QTest::newRow("Start after the record configuration arrived") << "start" << true;
        QTest::newRow("Start before the record configuration left") << "start" << false;
    }
    void orderDuringTheRecordConfigurationUpload()
    {
        QFETCH(QString, order);
        QFETCH(bool, delivered);
        startRecording();
        m_doc->SetConfigProgram(realConfig());
        QOndaroClient *client = device()->pclClient;
        QVERIFY(client);
        const QString locationRecord = serverFile("record.velcfg");
        const QDateTime recordBefore = QFileInfo(locationRecord).lastModified();
        bool fired = false;
        QMetaObject::Connection hook;
        if (delivered) {
            // The upload has been written: the location's answer is kept from the steward.
            hook = connect(client, &QOndaroClient::signalProgress, this,
                           [&, client](uint, OndaroControlState state, float, const QString &) {
                               if (!fired && state == ControlState_Executing && client->job() == ClientJob_Sync
                                   && client->step() == 6) {
                                   fired = true;
                                   m_relay->pauseReplies(true);
                               }
                           });
        } else {
            // The upload half's connection is slow to open: the order comes while it opens.
            hook = connect(client, &QOndaroClient::signalProgress, this,
                           [&, client](uint, OndaroControlState state, float, const QString &) {
                               if (!fired && state == ControlState_Connecting && client->job() == ClientJob_Sync
                                   && client->step() == 6) {
                                   fired = true;
                                   QTimer::singleShot(0, this, [this, order] {
                                       QCOMPARE(order == "start" ? m_doc->RequestStart(1) : m_doc->RequestStop(1), QString());
                                   });
                               }
                           });
            // While the import runs, the kept connection goes and new ones are held from then on.
            QFile::remove(mark("importing"));
            QFile::remove(mark("go"));
            const QString wrapper = TestEnv::root() + "/config-upload.sh";
            QVERIFY(writeScript(wrapper, "touch " + q(mark("importing")) + "\nwhile [ ! -e " + q(mark("go"))
                                             + " ]; do sleep 0.1; done\nexec " + q(realConfig()) + " \"$@\""));
            m_doc->SetConfigProgram(wrapper);
        }
        QCOMPARE(m_doc->RequestSync(1), QString());
        if (!delivered) {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(mark("importing")), 180000);
            m_relay->setHold(3000);
            m_relay->drop();
            QFile(mark("go")).open(QIODevice::WriteOnly);
        } else {
            // The location has stored the new record configuration; its answer waits in the relay.
            QTRY_VERIFY_WITH_TIMEOUT(fired && client->awaitsRecordUploadAnswer() && QFileInfo(locationRecord).lastModified() != recordBefore
                                         && readFile(locationRecord) == readFile(device()->clstrTempPath + "/record.velcfg"),
                                     180000);
            QCOMPARE(order == "start" ? m_doc->RequestStart(1) : m_doc->RequestStop(1), QString());
            // The order waits for the answer.
            QVERIFY(device()->usRequestFlags & (order == "start" ? DeviceRequest_Start : DeviceRequest_Stop));
            QCOMPARE(int(device()->ucActiveCommand), int(DeviceCommand_SyncUpload));
            QCOMPARE(int(client->step()), 6);
            m_relay->pauseReplies(false);
        }
        waitIdle();
        disconnect(hook);
        QVERIFY(fired);
        m_relay->setHold(0);
        QCOMPARE(m_doc->DevicesOwedStart(), QList<uint>());
        if (!delivered) {
            QCOMPARE(QFileInfo(locationRecord).lastModified(), recordBefore);
            QVERIFY2(status().startsWith("<Running>") && status().contains("Can not send new record configuration")
                         && status().endsWith("; recording resumed)"),
                     qPrintable(status()));
        } else if (order == "stop") {
            QCOMPARE(int(m_doc->GetRunStatus(1)), int(RunStatus_Stopped));
            QVERIFY2(status().startsWith("<Stopped>")
                         && status().endsWith("(Synchronisation failed: stopped at the operator's request; the location holds "
                                              "the new record configuration)"),
                     qPrintable(status()));
        } else {
            QVERIFY2(status().startsWith("<Running>")
                         && status().endsWith("(Synchronisation failed: another request ended it; the location holds the new "
                                              "record configuration; recording resumed)"),
                     qPrintable(status()));
        }
        if (delivered)
            QVERIFY2(!status().contains("Can not send new record configuration"), qPrintable(status()));
        if (delivered && order == "stop") {
            // A Start after it: the location records, and the row's note names the last order.
            QCOMPARE(m_doc->RequestStart(1), QString());
            waitIdle();
            QCOMPARE(int(m_doc->GetRunStatus(1)), int(RunStatus_Running));
            QVERIFY2(status().startsWith("<Running>")
                         && status().endsWith("(Synchronisation failed: another request ended it; the location holds the new "
                                              "record configuration)"),
                     qPrintable(status()));
            // And a Stop once more: the note says so again.
            QCOMPARE(m_doc->RequestStop(1), QString());
            waitIdle();
            QVERIFY2(status().startsWith("<Stopped>")
                         && status().endsWith("(Synchronisation failed: stopped at the operator's request; the location holds "
                                              "the new record configuration)"),
                     qPrintable(status()));
        }
        QCOMPARE(m_doc->RequestClearError(1), QString());
        waitIdle();
        QVERIFY2(!status().contains("Synchronisation failed"), qPrintable(status()));
    }

    // The location answers an order with 106 ("Wait for execution finished") while it serves
    // another request: that says "not now". The order is sent again once the location can take
    // it, and the location ends as the operator's last order says, also when a burst of orders
    // meets the busy location. The row says that the order is sent again while it waits.
    void busyLocationEndsAsTheLastOrderSays_data()
    {
        QTest::addColumn<QString>("orders"); // in the order given
        QTest::addColumn<int>("gapMs");      // between two orders
        QTest::addColumn<bool>("recordingBefore");
        QTest::newRow("Stop on a recording location") << "stop" << 0 << true;
        QTest::newRow("Start on a stopped location") << "start" << 0 << false;
        QTest::newRow("Start on a recording location") << "start" << 0 << true;
        QTest::newRow("Stop then Start on a stopped location, 100 ms") << "stop,start" << 100 << false;
        QTest::newRow("Start then Stop on a recording location, 100 ms") << "start,stop" << 100 << true;
        QTest::newRow("Stop, Start, Stop, Start on a stopped location, 50 ms") << "stop,start,stop,start" << 50 << false;
        QTest::newRow("Stop, Start, Stop, Start on a stopped location, 100 ms") << "stop,start,stop,start" << 100 << false;
        QTest::newRow("Stop, Start, Stop on a recording location, 50 ms") << "stop,start,stop" << 50 << true;
        // An update right after the Stop: the stop is sent again after the update's job.
        QTest::newRow("Stop, then an update at once") << "stop,update" << 0 << true;
    }
    void busyLocationEndsAsTheLastOrderSays()
    {
        QFETCH(QString, orders);
        QFETCH(int, gapMs);
        QFETCH(bool, recordingBefore);
        const QStringList list = orders.split(',');
        const bool startLast = list.lastIndexOf("start") > list.lastIndexOf("stop");
        if (recordingBefore) {
            startRecording();
        } else {
            QCOMPARE(m_doc->RequestStop(1), QString());
            waitIdle();
            QCOMPARE(int(m_doc->GetRunStatus(1)), int(RunStatus_Stopped));
            QTRY_COMPARE_WITH_TIMEOUT(recorderPid(), qint64(0), 60000);
        }
        QOndaroClient *client = device()->pclClient;
        QVERIFY(client);
        QVERIFY(holdLocationBusy());
        int busyAnswers = 0;
        bool noteShown = false;
        bool allGiven = false;
        QStringList startWords; // rows that spoke of a waiting start in other words
        // The location goes on once it refused an order as busy and every order was given.
        QMetaObject::Connection hook =
            connect(client, &QOndaroClient::signalFinished, this, [&](uint, OndaroControlResult, const QString &text) {
                if (!text.contains("Wait for execution finished"))
                    return;
                ++busyAnswers;
                noteShown |= status().contains(" is sent again in ");
                // A start whose stop step was refused says that the start could not be made.
                if (status().contains("the start is sent again") && !status().startsWith("Can not start"))
                    startWords << status();
                if (allGiven)
                    releaseLocation();
            });
        for (int i = 0; i < list.size(); ++i) {
            if (i > 0)
                QTest::qWait(gapMs);
            QCOMPARE(list[i] == "start"  ? m_doc->RequestStart(1)
                     : list[i] == "stop" ? m_doc->RequestStop(1)
                                         : m_doc->RequestUpdate(1),
                     QString());
        }
        allGiven = true;
        if (busyAnswers > 0)
            releaseLocation();
        // The held location refuses every order until it is let go.
        QTRY_VERIFY_WITH_TIMEOUT(busyAnswers > 0, 120000);
        releaseLocation();
        waitIdle();
        disconnect(hook);
        // What the operator sees: the location's run state, asked anew, and the row.
        QVERIFY2(!status().contains("sent again"), qPrintable(status()));
        if (startLast) {
            verifyRecordsWhenAskedAnew();
        } else {
            QCOMPARE(m_doc->RequestStatus(1), QString());
            waitIdle();
            QVERIFY2(status().startsWith("<Stopped>"), qPrintable(status()));
            QCOMPARE(int(m_doc->GetRunStatus(1)), int(RunStatus_Stopped));
            QCOMPARE(recorderPid(), qint64(0));
        }
        // While an order waited, the row said that it is sent again (after the update, the
        // location may take the stop the first time it is sent again).
        QVERIFY(noteShown || orders.contains("update"));
        QCOMPARE(startWords, QStringList());
        QCOMPARE(m_doc->DevicesWithWaitingOrders(), QList<uint>());
        m_prompt.calls.clear();
        QVERIFY(m_win->ConfirmQuit());
        QVERIFY(m_prompt.calls.isEmpty());
    }

    // Closing the steward while an order has not been carried out asks first and names the
    // order: a Start or a Stop that waits for a synchronisation's import, or a Stop the busy
    // location refused and that waits to be sent again. "No" keeps the steward open, and the
    // order is still carried out.
    void closingAsksAboutAWaitingOrder_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<bool>("recordingBefore");
        QTest::addColumn<bool>("busy"); // the location refuses the order as busy; else it waits for an import
        QTest::newRow("Start waiting for the import, location not recording") << "start" << false << false;
        QTest::newRow("Stop waiting for the import, location recording") << "stop" << true << false;
        QTest::newRow("Stop refused as busy") << "stop" << true << true;
        QTest::newRow("Start refused as busy, location not recording") << "start" << false << true;
    }
    void closingAsksAboutAWaitingOrder()
    {
        QFETCH(QString, order);
        QFETCH(bool, recordingBefore);
        QFETCH(bool, busy);
        if (recordingBefore) {
            startRecording();
        } else {
            QCOMPARE(m_doc->RequestStop(1), QString());
            waitIdle();
            QCOMPARE(int(m_doc->GetRunStatus(1)), int(RunStatus_Stopped));
            QTRY_COMPARE_WITH_TIMEOUT(recorderPid(), qint64(0), 60000);
        }
        QOndaroClient *client = device()->pclClient;
        QVERIFY(client);
        int busyAnswers = 0;
        QMetaObject::Connection hook =
            connect(client, &QOndaroClient::signalFinished, this, [&](uint, OndaroControlResult, const QString &text) {
                if (text.contains("Wait for execution finished"))
                    ++busyAnswers;
            });
        if (busy) {
            QVERIFY(holdLocationBusy());
            QCOMPARE(order == "start" ? m_doc->RequestStart(1) : m_doc->RequestStop(1), QString());
            QTRY_VERIFY_WITH_TIMEOUT(busyAnswers > 0, 120000);
        } else {
            QFile::remove(mark("importing"));
            QFile::remove(mark("go"));
            const QString wrapper = TestEnv::root() + "/config-close.sh";
            QVERIFY(writeScript(wrapper, "touch " + q(mark("importing")) + "\nwhile [ ! -e " + q(mark("go"))
                                             + " ]; do sleep 0.1; done\nexec " + q(realConfig()) + " \"$@\""));
            m_doc->SetConfigProgram(wrapper);
            QCOMPARE(m_doc->RequestSync(1), QString());
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(mark("importing")), 180000);
            QCOMPARE(order == "start" ? m_doc->RequestStart(1) : m_doc->RequestStop(1), QString());
        }
        m_prompt.calls.clear();
        m_prompt.answer(int(QMessageBox::No));
        QVERIFY(!m_win->close()); // the close is refused
        QCOMPARE(m_prompt.calls.size(), 1);
        const QString text = m_prompt.calls[0].text;
        QCOMPARE(m_prompt.calls[0].kind, QStringLiteral("question"));
        const QString named = order == "start" ? "127.0.0.1): start the recorder" : "127.0.0.1): stop the recorder";
        QVERIFY2(text.contains(named) && text.count("127.0.0.1)") == 1, qPrintable(text));
        QVERIFY2(!text.contains(order == "start" ? "stop" : "start"), qPrintable(text));
        // The steward stays open and carries the order out.
        QFile(mark("go")).open(QIODevice::WriteOnly);
        releaseLocation();
        waitIdle();
        disconnect(hook);
        if (order == "start") {
            QVERIFY2(status().startsWith("<Running>"), qPrintable(status()));
            verifyRecordsWhenAskedAnew();
        } else {
            QVERIFY2(status().startsWith("<Stopped>"), qPrintable(status()));
            QCOMPARE(int(m_doc->GetRunStatus(1)), int(RunStatus_Stopped));
            QCOMPARE(recorderPid(), qint64(0));
        }
        m_prompt.calls.clear();
        QVERIFY(m_win->ConfirmQuit());
        QVERIFY(m_prompt.calls.isEmpty());
    }

    // A location that refuses the Start itself (its recorder program cannot be run) is not
    // asked again: the row says why in words, and closing the steward asks nothing.
    void startRefusedByTheLocationIsToldInWords()
    {
        QCOMPARE(m_doc->RequestStop(1), QString());
        waitIdle();
        QTRY_COMPARE_WITH_TIMEOUT(recorderPid(), qint64(0), 60000);
        QVERIFY(QFile::remove(recorderProgram()) && writeScript(recorderProgram(), "exit 1"));
        QVERIFY(QFile::setPermissions(recorderProgram(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        int starts = 0;
        QMetaObject::Connection hook = connect(device()->pclClient, &QOndaroClient::signalProgress, this,
                                               [&](uint, OndaroControlState, float, const QString &step) {
                                                   if (step == "Start recording")
                                                       ++starts;
                                               });
        QCOMPARE(m_doc->RequestStart(1), QString());
        waitIdle();
        QTest::qWait(3000); // no retry follows
        disconnect(hook);
        QVERIFY2(status().contains("(The location refused the start: its recorder did not start within 10 s)"),
                 qPrintable(status()));
        QCOMPARE(starts, 1);
        QVERIFY(idle());
        m_prompt.calls.clear();
        QVERIFY(m_win->ConfirmQuit());
        QVERIFY(m_prompt.calls.isEmpty());
        QVERIFY(mendRecorder());
        // The reason stays in the row after the next contact, until the next order.
        QCOMPARE(m_doc->RequestStatus(1), QString());
        waitIdle();
        QVERIFY2(status().contains("(The location refused the start: its recorder did not start within 10 s)"),
                 qPrintable(status()));
        startRecording();
        QVERIFY2(!status().contains("refused"), qPrintable(status()));
    }

    // A Reboot given while the operator's Start or Stop waits to be carried out replaces it only
    // once the location has taken the reboot. Refused here (the order's try is on its way), sent
    // to an unreachable location, or refused by the location itself: the order is still carried
    // out and the location ends as it says; until then the row tells and closing asks. The same
    // for an export that did not run.
    void rebootNotCarriedOutKeepsTheOrder_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("reboot"); // "here", "unreachable", "location"
        QTest::newRow("Stop, reboot refused here while the stop's try runs") << "stop" << "here";
        QTest::newRow("Start, reboot refused here while the start's try runs") << "start" << "here";
        QTest::newRow("Stop, reboot without an answer between two tries") << "stop" << "unreachable";
        QTest::newRow("Start, reboot without an answer between two tries") << "start" << "unreachable";
        QTest::newRow("Stop, reboot refused by the location") << "stop" << "location";
        QTest::newRow("Start, reboot refused by the location") << "start" << "location";
        QTest::newRow("Stop, export without an answer between two tries") << "stop" << "export";
        QTest::newRow("Start, export without an answer between two tries") << "start" << "export";
    }
    void rebootNotCarriedOutKeepsTheOrder()
    {
        QFETCH(QString, order);
        QFETCH(QString, reboot);
        const bool start = order == "start";
        if (reboot == "export") {
            // The export reads the location's number from its device configuration, which an
            // earlier reboot's job removed from the work folder: fetched anew.
            QCOMPARE(m_doc->RequestUpdate(1), QString());
            waitIdle();
        }
        if (!start) {
            startRecording();
        } else {
            QCOMPARE(m_doc->RequestStop(1), QString());
            waitIdle();
            QTRY_COMPARE_WITH_TIMEOUT(recorderPid(), qint64(0), 60000);
        }
        QOndaroClient *client = device()->pclClient;
        QVERIFY(client);
        const uint8_t command = start ? DeviceCommand_Start : DeviceCommand_Stop;
        bool rebootEnded = false;
        bool exportGiven = false;
        QString rebootText;
        QList<uint> waitingAfter; // the devices with an order not carried out once the replacement ended
        QMetaObject::Connection hook =
            connect(client, &QOndaroClient::signalFinished, this, [&](uint, OndaroControlResult, const QString &text) {
                if (!text.contains("Can not restart device") && !(exportGiven && text.contains("Can not get status")))
                    return;
                rebootEnded = true;
                rebootText = text;
                waitingAfter = m_doc->DevicesWithWaitingOrders();
                // The location is reachable and free again once the reboot did not hold.
                QVERIFY(m_relay->restore());
                releaseLocation();
            });
        auto giveOrder = [&] { QCOMPARE(start ? m_doc->RequestStart(1) : m_doc->RequestStop(1), QString()); };
        if (reboot == "here") {
            m_relay->cut();
            giveOrder();
            QVERIFY(client->isBusy() && device()->ucActiveCommand == command);
            QCOMPARE(m_doc->RequestReboot(1), QString());
            QVERIFY2(status().contains("Another job is running"), qPrintable(status()));
            waitingAfter = m_doc->DevicesWithWaitingOrders();
            QVERIFY(m_relay->restore());
        } else if (reboot == "unreachable" || reboot == "export") {
            m_relay->cut();
            giveOrder();
            // The try found no location; the order waits for its pause.
            QTRY_VERIFY_WITH_TIMEOUT(device()->ucActiveCommand == 0 && device()->bOrderWaits && !client->isBusy(), 60000);
            if (reboot == "export") {
                exportGiven = true;
                QCOMPARE(m_doc->RequestExportRecordCfg(1), QString());
                QVERIFY2(device()->ucActiveCommand == DeviceCommand_ExportRecordCfg, qPrintable(status()));
            } else {
                QCOMPARE(m_doc->RequestReboot(1), QString());
                QCOMPARE(int(device()->ucActiveCommand), int(DeviceCommand_Reboot));
            }
            QTRY_VERIFY_WITH_TIMEOUT(rebootEnded, 60000);
            QVERIFY2(rebootText.contains("No connection"), qPrintable(rebootText));
        } else {
            QVERIFY(holdLocationBusy());
            bool busyAnswer = false;
            QMetaObject::Connection busyHook =
                connect(client, &QOndaroClient::signalFinished, this, [&](uint, OndaroControlResult, const QString &text) {
                    if (!busyAnswer && text.contains("Wait for execution finished")) {
                        busyAnswer = true;
                        // Between two tries of the order.
                        QTimer::singleShot(0, this, [this] { QCOMPARE(m_doc->RequestReboot(1), QString()); });
                    }
                });
            giveOrder();
            QTRY_VERIFY_WITH_TIMEOUT(rebootEnded, 120000);
            disconnect(busyHook);
            QVERIFY2(rebootText.contains("Server error: 104"), qPrintable(rebootText));
        }
        // Not carried out yet: the order waited on, and closing the steward would have named it.
        QCOMPARE(waitingAfter, QList<uint>{1});
        releaseLocation();
        waitIdle();
        disconnect(hook);
        QVERIFY(reboot == "here" || rebootEnded);
        if (start) {
            verifyRecordsWhenAskedAnew();
        } else {
            verifyStoppedWhenAskedAnew();
        }
        QVERIFY2(!status().contains("sent again"), qPrintable(status()));
        QCOMPARE(m_doc->DevicesWithWaitingOrders(), QList<uint>());
        m_prompt.calls.clear();
        QVERIFY(m_win->ConfirmQuit());
        QVERIFY(m_prompt.calls.isEmpty());
    }

    // A Stop the busy location refused waits on its longest pause; a synchronisation given then
    // sends no start, from no path: not its upload half (the location free again), not the
    // start a failed import owes, not the start owed after its own stop step was refused. The
    // location stays stopped, the Stop is carried out, and the row speaks of the waiting Stop
    // and of the synchronisation's failure once each.
    void synchronisationWhileAStopWaitsStartsNothing_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("upload half") << "upload";
        QTest::newRow("import fails") << "import";
        QTest::newRow("stop step refused as busy") << "busy";
    }
    void synchronisationWhileAStopWaitsStartsNothing()
    {
        QFETCH(QString, ending);
        startRecording();
        QOndaroClient *client = device()->pclClient;
        QVERIFY(client);
        QVERIFY(holdLocationBusy());
        QCOMPARE(m_doc->RequestStop(1), QString());
        // Refused as busy again and again: the stop waits for 16 s now.
        QTRY_VERIFY_WITH_TIMEOUT(device()->ucOrderTries >= 5 && device()->ucActiveCommand == 0 && !client->isBusy(), 120000);
        QVERIFY(device()->bOrderWaits);
        // A status request meanwhile: the row still says that the stop waits.
        QCOMPARE(m_doc->RequestStatus(1), QString());
        QTRY_VERIFY_WITH_TIMEOUT(device()->ucActiveCommand == 0 && !client->isBusy(), 60000);
        QVERIFY2(status().startsWith("<Running>") && status().contains("(The location was busy: the stop is sent again in "),
                 qPrintable(status()));
        int starts = 0;    // start jobs and start steps after the Stop
        int maxNotes = 0;  // the synchronisation's failure note in the row at once
        QStringList startsSeen;
        QMetaObject::Connection hook = connect(client, &QOndaroClient::signalProgress, this,
                                               [&, client](uint, OndaroControlState, float, const QString &step) {
                                                   if (client->job() == ClientJob_Start || step == "Start recording") {
                                                       ++starts;
                                                       startsSeen << QString::number(int(client->job())) + ":" + step;
                                                   }
                                               });
        QMetaObject::Connection notes = connect(client, &QOndaroClient::signalFinished, this, [&](uint, OndaroControlResult, const QString &) {
            maxNotes = qMax(maxNotes, int(status().count("(Synchronisation failed")));
        });
        if (ending != "busy") {
            releaseLocation();
            QTRY_VERIFY_WITH_TIMEOUT(!locationBusy(), 120000);
        }
        if (ending == "import") {
            const QString wrapper = TestEnv::root() + "/config-stopwaits.sh";
            QVERIFY(writeScript(wrapper, q(realConfig()) + " \"$@\"\nkill -SEGV $$"));
            m_doc->SetConfigProgram(wrapper);
        }
        QCOMPARE(m_doc->RequestSync(1), QString());
        if (ending == "busy") {
            // The chain ended at its refused stop step; the location is let go, and the next
            // contacts (the poll) find nothing to start.
            QTRY_VERIFY_WITH_TIMEOUT(!device()->bSyncChain, 120000);
            QVERIFY2(status().contains("(Synchronisation failed: "), qPrintable(status()));
            // The stop is refused once more (the row then tells both), then the location is free.
            const int tries = device()->ucOrderTries;
            QTRY_VERIFY_WITH_TIMEOUT(device()->ucOrderTries > tries || !device()->bOrderWaits, 120000);
            releaseLocation();
            waitIdle();
            for (int poll = 0; poll < 2; ++poll) {
                m_doc->AutoUpdateTimer_timeout();
                waitIdle();
            }
        }
        waitIdle();
        disconnect(hook);
        disconnect(notes);
        QCOMPARE(startsSeen, QStringList());
        QCOMPARE(starts, 0);
        QCOMPARE(m_doc->RequestStatus(1), QString());
        waitIdle();
        QVERIFY2(status().startsWith("<Stopped>") && !status().contains("recording resumed")
                     && !status().contains("recording not resumed"),
                 qPrintable(status()));
        QCOMPARE(recorderPid(), qint64(0));
        QVERIFY(maxNotes <= 1);
        QCOMPARE(m_doc->DevicesOwedStart(), QList<uint>());
        QCOMPARE(m_doc->DevicesWithWaitingOrders(), QList<uint>());
        QCOMPARE(m_doc->RequestClearError(1), QString());
        waitIdle();
    }

    // An edit answered OK with the address as it stands or spelled another way (spaces around
    // it, another letter case, without the brackets or the IPv6 form of an IPv4 address), and
    // the steward's own settings or a file that spells it so loaded, keep the location as it is
    // and take the spelling given: the order that waits there (the location busy or
    // unreachable) is still carried out, with no start after a last Stop, a start that a
    // synchronisation cut after its stop step owes is still made, and the next order arrives.
    void sameAddressKeepsTheLocation_data()
    {
        QTest::addColumn<QString>("how");       // "edit": the tool bar's Edit; "load": Settings > Load settings...
        QTest::addColumn<QString>("situation"); // the order and why it waits, or "sync-cut"
        QTest::addColumn<QString>("entry");     // the entry's address first; empty: as it stands
        QTest::addColumn<QString>("spelled");   // the address given; empty: as it stands (the own settings)
        for (const char *how : {"edit", "load"}) {
            for (const char *situation : {"stop-busy", "start-busy", "stop-unreachable", "start-unreachable", "sync-cut"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(how, situation)))
                    << QString(how) << QString(situation) << QString() << QString();
            QTest::newRow(qPrintable(QStringLiteral("%1, stop-busy, spaces").arg(how)))
                << QString(how) << QStringLiteral("stop-busy") << QString() << QStringLiteral(" 127.0.0.1 ");
            QTest::newRow(qPrintable(QStringLiteral("%1, stop-busy, letter case").arg(how)))
                << QString(how) << QStringLiteral("stop-busy") << QStringLiteral("localhost") << QStringLiteral("LOCALHOST");
            QTest::newRow(qPrintable(QStringLiteral("%1, stop-busy, brackets").arg(how)))
                << QString(how) << QStringLiteral("stop-busy") << QStringLiteral("[127.0.0.1]") << QStringLiteral("127.0.0.1");
            QTest::newRow(qPrintable(QStringLiteral("%1, start-busy, IPv4 written as IPv6").arg(how)))
                << QString(how) << QStringLiteral("start-busy") << QStringLiteral("::ffff:127.0.0.1") << QStringLiteral("127.0.0.1");
        }
    }
    void sameAddressKeepsTheLocation()
    {
        QFETCH(QString, how);
        QFETCH(QString, situation);
        QFETCH(QString, entry);
        QFETCH(QString, spelled);
        // The location by another spelling first: it is reached all the same.
        const bool respelled = !entry.isEmpty();
        if (respelled) {
            // By way of another location, for the entry's client to be made for this spelling.
            QCOMPARE(m_doc->SetDevice(1, "127.0.0.9"), QString());
            waitIdle();
            QCOMPARE(m_doc->SetDevice(1, entry), QString());
            waitIdle();
            QVERIFY2(status().startsWith("<Running>") || status().startsWith("<Stopped>"), qPrintable(status()));
        }
        auto restoreAddress = qScopeGuard([this, respelled] {
            if (respelled && device()) { // the Edit saved the list: the own settings hold it again as before
                m_doc->SetDevice(1, "127.0.0.1");
                m_doc->SaveDeviceList(m_doc->Settings());
                waitIdle();
            }
        });
        entry = device()->clstrAddress;
        const bool start = situation.startsWith("start");
        if (start) {
            QCOMPARE(m_doc->RequestStop(1), QString());
            waitIdle();
            QTRY_COMPARE_WITH_TIMEOUT(recorderPid(), qint64(0), 60000);
        } else {
            startRecording();
        }
        QOndaroClient *client = device()->pclClient;
        QVERIFY(client);
        int busyAnswers = 0;
        bool cut = false;
        QMetaObject::Connection hook =
            connect(client, &QOndaroClient::signalFinished, this, [&](uint, OndaroControlResult, const QString &text) {
                if (text.contains("Wait for execution finished"))
                    ++busyAnswers;
            });
        QMetaObject::Connection cutHook;
        auto giveOrder = [&] { QCOMPARE(start ? m_doc->RequestStart(1) : m_doc->RequestStop(1), QString()); };
        if (situation.endsWith("busy")) {
            QVERIFY(holdLocationBusy());
            giveOrder();
            QTRY_VERIFY_WITH_TIMEOUT(busyAnswers > 0, 120000);
        } else if (situation.endsWith("unreachable")) {
            m_relay->cut();
            giveOrder();
            QTRY_VERIFY_WITH_TIMEOUT(device()->ucActiveCommand == 0 && device()->bOrderWaits && !client->isBusy(), 60000);
        } else {
            // The synchronisation has stopped the recorder and asks the location to generate:
            // the location goes out of reach for good.
            cutHook = connect(client, &QOndaroClient::signalProgress, this, [&](uint, OndaroControlState, float, const QString &step) {
                if (!cut && step == "Generate device configuration" && device()->ucActiveCommand == DeviceCommand_Sync) {
                    cut = true;
                    QTimer::singleShot(0, this, [this] { m_relay->cut(); });
                }
            });
            QCOMPARE(m_doc->RequestSync(1), QString());
            QTRY_VERIFY_WITH_TIMEOUT(cut && !device()->bSyncChain && device()->ucActiveCommand == 0 && !client->isBusy(), 180000);
            QCOMPARE(m_doc->DevicesOwedStart(), QList<uint>{1});
        }
        disconnect(hook);
        disconnect(cutHook);
        QCOMPARE(m_doc->DevicesWithWaitingOrders(), QList<uint>{1});

        m_prompt.calls.clear();
        if (how == "edit") {
            m_win->DeviceView()->SetSelection(1);
            QCOMPARE(m_win->DevicePanel()->GetSelectedDevice(), device());
            m_prompt.answer(spelled.isEmpty() ? entry : spelled);
            m_win->DevicePanel()->ToolAction(QWidgetDevice::Tool_Edit)->trigger();
            QCOMPARE(m_prompt.calls.size(), 1);
            QCOMPARE(m_prompt.calls[0].kind, QStringLiteral("text"));
            QCOMPARE(m_prompt.calls[0].preset.toString(), entry);
        } else {
            QString file = m_doc->Settings()->fileName();
            if (!spelled.isEmpty()) {
                file = TestEnv::root() + "/spelled-steward.ini";
                QSettings s(file, QSettings::IniFormat);
                s.clear();
                s.setValue("DeviceListCount", 1);
                s.setValue("DeviceList_0", spelled);
                s.setValue("SqlConnect", m_db);
            }
            m_prompt.answer(file);
            m_win->Raw_Menu_Settings_Load();
            QVERIFY2(m_prompt.calls.size() == 1, qPrintable(m_prompt.calls.last().text)); // the file dialog; nothing is dropped, nothing asked
            QCOMPARE(m_prompt.calls[0].kind, QStringLiteral("file"));
            QCOMPARE(m_doc->Devices().size(), 1);
        }
        QVERIFY(device());
        QCOMPARE(device()->clstrAddress, spelled.isEmpty() ? entry : spelled.trimmed());
        QCOMPARE(device()->pclClient, client);
        QCOMPARE(m_doc->DevicesWithWaitingOrders(), QList<uint>{1});

        // The location can be reached and is free again; where a start is owed, the status
        // poll brings it (polled here as the timer would).
        int starts = 0;
        hook = connect(device()->pclClient, &QOndaroClient::signalProgress, this,
                       [&](uint, OndaroControlState, float, const QString &step) {
                           if (step == "Start recording")
                               ++starts;
                       });
        releaseLocation();
        QVERIFY(m_relay->restore());
        waitIdle();
        pollWhile([this] { return !m_doc->DevicesWithWaitingOrders().isEmpty(); });
        disconnect(hook);
        QCOMPARE(m_doc->DevicesWithWaitingOrders(), QList<uint>());
        if (start || situation == "sync-cut") {
            verifyRecordsWhenAskedAnew();
        } else {
            verifyStoppedWhenAskedAnew();
            QCOMPARE(starts, 0);
        }
        if (respelled) { // the order given after the new spelling arrives
            if (start) {
                QCOMPARE(m_doc->RequestStop(1), QString());
                waitIdle();
                verifyStoppedWhenAskedAnew();
            } else {
                startRecording();
                verifyRecordsWhenAskedAnew();
            }
            QCOMPARE(m_doc->DevicesWithWaitingOrders(), QList<uint>());
        }
        QCOMPARE(m_doc->RequestClearError(1), QString());
        waitIdle();
    }

    // Settings loaded from a file without the location whose Stop waits: the steward asks
    // first and names the order. No keeps the list as it was, and the Stop is carried out; Yes
    // loads the file.
    void loadDroppingAWaitingOrderAsks_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("No") << false;
        QTest::newRow("Yes") << true;
    }
    void loadDroppingAWaitingOrderAsks()
    {
        QFETCH(bool, yes);
        startRecording();
        QOndaroClient *client = device()->pclClient;
        QVERIFY(client);
        m_relay->cut();
        QCOMPARE(m_doc->RequestStop(1), QString());
        QTRY_VERIFY_WITH_TIMEOUT(device()->ucActiveCommand == 0 && device()->bOrderWaits && !client->isBusy(), 60000);
        const QString other = TestEnv::root() + "/other-steward.ini";
        {
            QSettings s(other, QSettings::IniFormat);
            s.clear();
            s.setValue("DeviceListCount", 1);
            s.setValue("DeviceList_0", "127.0.0.2");
            s.setValue("SqlConnect", m_db);
        }
        const StructDeviceInstance *before = device();
        m_prompt.calls.clear();
        m_prompt.answer(other).answer(int(yes ? QMessageBox::Yes : QMessageBox::No));
        m_win->Raw_Menu_Settings_Load();
        QCOMPARE(m_prompt.calls.size(), 2);
        QCOMPARE(m_prompt.calls[1].kind, QStringLiteral("question"));
        QVERIFY2(m_prompt.calls[1].text.contains("127.0.0.1): stop the recorder"), qPrintable(m_prompt.calls[1].text));
        QCOMPARE(m_doc->Devices().size(), 1);
        if (!yes) {
            QCOMPARE(device(), before);
            QCOMPARE(device()->pclClient, client);
            QCOMPARE(m_doc->DevicesWithWaitingOrders(), QList<uint>{1});
            QVERIFY(m_relay->restore());
            waitIdle();
            verifyStoppedWhenAskedAnew();
            return;
        }
        QCOMPARE(m_doc->Devices()[0]->clstrAddress, QStringLiteral("127.0.0.2"));
        QCOMPARE(m_doc->DevicesWithWaitingOrders(), QList<uint>());
        // The steward's own list again (nothing waits: nothing asked) for the tests after this one.
        QVERIFY(m_relay->restore());
        m_prompt.calls.clear();
        m_prompt.answer(m_doc->Settings()->fileName());
        m_win->Raw_Menu_Settings_Load();
        QCOMPARE(m_prompt.calls.size(), 1);
        QVERIFY(device());
        QCOMPARE(device()->clstrAddress, QStringLiteral("127.0.0.1"));
        waitIdle();
    }

    // An export given while the try of a waiting Stop runs ends that try and carries the order
    // itself; when the export then fails, the row says when the stop is sent again (no job runs
    // that it would wait for), and the stop is carried out.
    void exportCuttingTheOrdersTryTellsTheRetry()
    {
        // The export reads the location's number from its device configuration.
        QCOMPARE(m_doc->RequestUpdate(1), QString());
        waitIdle();
        startRecording();
        QOndaroClient *client = device()->pclClient;
        QVERIFY(client);
        m_relay->pauseReplies(true);
        QCOMPARE(m_doc->RequestStop(1), QString());
        QVERIFY(device()->ucActiveCommand == DeviceCommand_Stop && client->isBusy());
        bool exportGiven = false;
        QString statusAtExportEnd;
        QMetaObject::Connection hook =
            connect(client, &QOndaroClient::signalFinished, this, [&](uint, OndaroControlResult, const QString &) {
                if (exportGiven && statusAtExportEnd.isEmpty())
                    statusAtExportEnd = status();
            });
        QCOMPARE(m_doc->RequestExportRecordCfg(1), QString());
        exportGiven = true;
        QCOMPARE(int(device()->ucActiveCommand), int(DeviceCommand_ExportRecordCfg));
        m_relay->cut();
        QTRY_VERIFY_WITH_TIMEOUT(!statusAtExportEnd.isEmpty(), 60000);
        disconnect(hook);
        QVERIFY2(statusAtExportEnd.contains("the stop is sent again in ") && !statusAtExportEnd.contains("running job"),
                 qPrintable(statusAtExportEnd));
        m_relay->pauseReplies(false);
        QVERIFY(m_relay->restore());
        waitIdle();
        verifyStoppedWhenAskedAnew();
        QCOMPARE(m_doc->DevicesWithWaitingOrders(), QList<uint>());
    }

    // A location whose certificate comes from another root answered: it is not the location
    // this steward trusts. The order is not sent again and again as if nobody had answered; the
    // row says why, and nothing waits until the operator acts.
    void certificateRefusedSettlesTheOrder()
    {
        const QString foreign = TestEnv::root() + "/foreign-ca.crt";
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", TestEnv::root() + "/foreign-ca.key",
                                  "-out", foreign, "-days", "30", "-subj", "/O=Elsewhere/CN=Foreign Root"});
        QVERIFY(openssl.waitForFinished(60000) && openssl.exitCode() == 0);
        const quint16 port = m_relay->port();
        m_doc->SetClientSetup([port, foreign](QOndaroClient *c) {
            c->setServerPort(port);
            c->setRootCertificate(c->deviceNr() == 2 ? foreign : CtrlTest::caFile());
            c->setRecordDeviceCommonName(QStringLiteral("Ondaro Client"));
        });
        QCOMPARE(m_doc->SetDevice(0, "127.0.0.1"), QString());
        m_doc->Model()->UpdateFullList();
        StructDeviceInstance *other = m_doc->GetDevice(2);
        QVERIFY(other);
        auto otherIdle = [this] {
            const StructDeviceInstance *o = m_doc->GetDevice(2);
            return o && !o->ucActiveCommand && !o->usRequestFlags
                   && !(o->pclClient && (o->pclClient->isJobRunning() || o->pclClient->isBusy()));
        };
        for (const QString &order : {QStringLiteral("start"), QStringLiteral("stop")}) {
            QCOMPARE(order == "start" ? m_doc->RequestStart(2) : m_doc->RequestStop(2), QString());
            QTRY_VERIFY_WITH_TIMEOUT(otherIdle(), 60000);
            other = m_doc->GetDevice(2);
            QVERIFY2(!other->bOrderWaits, qPrintable(other->clstrStatus));
            QVERIFY2(other->clstrStatus.contains("(The " + order + " was not sent: the location's certificate did not pass the check)")
                         && !other->clstrStatus.contains("sent again"),
                     qPrintable(other->clstrStatus));
            QCOMPARE(m_doc->DevicesWithWaitingOrders(), QList<uint>());
        }
        m_prompt.calls.clear();
        QVERIFY(m_win->ConfirmQuit());
        QVERIFY(m_prompt.calls.isEmpty());
        QCOMPARE(m_doc->DeleteDevice(2), QString());
        m_doc->SetClientSetup([port](QOndaroClient *c) {
            c->setServerPort(port);
            c->setRootCertificate(CtrlTest::caFile());
            c->setRecordDeviceCommonName(QStringLiteral("Ondaro Client"));
        });
    }
};

QTEST_MAIN(TstStewardSyncEndings)
#include "tst_steward_syncendings.moc"
