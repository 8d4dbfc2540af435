// Plans made in the record configuration dialog run in the real recorder: the receiver
// description comes from the recorder's own device configuration, the dialog is driven with
// key input, and the exported record configuration is recorded on the simulated receiver.
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <memory>
#include <signal.h>

#include "helper_recorder.h"
#include "qdialog/qdlgrecordcfg.h"
#include "recordcfgbuilder.h"
#include "screenshot.h"
#include "systemsignalling.h"

using namespace RecordCfgBuilder;

namespace {
const QByteArray kLocation = "Testplatz";

// Paced, the receiver delivers its samples in real time, as a real one does; unpaced, as fast
// as they are read.
QStringList simEnv(bool paced = true)
{
    return {"LD_LIBRARY_PATH=" + QStringLiteral(ONDARO_SIM_DIR), "ONDARO_SIM_DEVICES=1",
            QStringLiteral("ONDARO_SIM_PACED=%1").arg(paced ? 1 : 0)};
}

// Reads the recorder's log until it tells of `starts` starts of the job, the recorder ends or
// timeoutMs passes. With holdUp the recorder is stopped for 300 ms about once a second, as a
// location PC that stalls on its disk: meanwhile the paced receiver's samples queue up and
// arrive back to back afterwards, as queued USB buffers do.
bool readStarts(QProcess &p, QByteArray *log, int starts, bool holdUp, int timeoutMs)
{
    const auto reached = [starts](const QByteArray &out) { return out.count("\nStart ") >= starts; };
    if (!holdUp)
        return TestEnv::readUntil(p, log, reached, timeoutMs);
    QElapsedTimer t;
    t.start();
    const pid_t pid = static_cast<pid_t>(p.processId());
    while (t.elapsed() < timeoutMs) {
        const int left = int(timeoutMs - t.elapsed());
        if (TestEnv::readUntil(p, log, reached, qMin(left, 700)))
            return true;
        if (p.state() != QProcess::Running)
            return false;
        ::kill(pid, SIGSTOP);
        QTest::qWait(300);
        ::kill(pid, SIGCONT);
    }
    return reached(*log);
}

// A recorder folder whose program is a copy, so that the driver reads its settings beside it:
// one user channel of 2.4 MHz that offers 2343.75 Hz.
std::unique_ptr<RecorderCase> recorderWithUserChannel(const QString &name)
{
    auto c = std::make_unique<RecorderCase>(name, QStringLiteral(ONDARO_RTLSDR_DRIVER));
    QFile::remove(c->program);
    QFile::copy(TestEnv::binDir() + "/OndaroRecord", c->program);
    QFile::setPermissions(c->program, QFile::permissions(c->program) | QFileDevice::ExeOwner);
    QFile ini(c->dir + "/prog/OndaroDriver_RtlSdr.ini");
    if (ini.open(QIODevice::WriteOnly))
        ini.write("[FFT]\nUser_0\\Option=0\nUser_0\\Bandwidth=2400000\nUser_0\\SampleRate=2400000\n"
                  "User_0\\Resolution_0=2343.75\nUser_0\\Resolution_1=0\n");
    return c;
}

QList<StructSdrInfo> readReceivers(const QString &path)
{
    QList<StructSdrInfo> list;
    COndaroConfig file;
    StructMonitorFileHeader h;
    if (!file.Read_Open(path, &h, 0).isEmpty())
        return list;
    auto rec = std::make_unique<StructMonitorRecord>();
    QString err;
    while (file.Read_Record(rec.get(), &err) == MonitorFile_Ok)
        if (rec->RecordKind == MonitorRecord_SdrInfo)
            list << rec->SdrInfo;
    return list;
}
}

class TstRecordCfgDlgRecorder : public QObject
{
    Q_OBJECT
private slots:
    void planRunsInRecorder_data()
    {
        QTest::addColumn<QString>("stop");
        QTest::addColumn<uint64_t>("planStop");
        QTest::addColumn<int>("values");
        QTest::addColumn<int>("join");
        QTest::addColumn<bool>("paced");
        QTest::addColumn<bool>("holdUp");
        QTest::addColumn<int>("starts");
        QTest::newRow("5 MHz") << "395000000" << uint64_t(395001562) << 2134 << 1 << true << false << 3;
        QTest::newRow("20 MHz joined") << "410000000" << uint64_t(410001562) << 2845 << 3 << true << false << 3;
        // The receiver faster than real time: the job, restarted after each sweep of nine
        // tuning steps, keeps starting.
        QTest::newRow("20 MHz joined, unpaced") << "410000000" << uint64_t(410001562) << 2845 << 3 << false << false << 300;
        // In real time, with the recorder held up now and then.
        QTest::newRow("20 MHz joined, recorder held up") << "410000000" << uint64_t(410001562) << 2845 << 3 << true << true << 30;
    }
    void planRunsInRecorder()
    {
        QFETCH(QString, stop);
        QFETCH(uint64_t, planStop);
        QFETCH(int, values);
        QFETCH(int, join);
        QFETCH(bool, paced);
        QFETCH(bool, holdUp);
        QFETCH(int, starts);
        const double res = 2343.75;
        auto c = recorderWithUserChannel(
            QStringLiteral("plan_%1").arg(QString::fromUtf8(QTest::currentDataTag())).replace(QRegularExpression("[^A-Za-z0-9]+"), "_"));
        QCOMPARE(c->run(simEnv(), {"--generate"}), 0);
        const QList<StructSdrInfo> sdrs = readReceivers(c->devcfg);
        QCOMPARE(sdrs.size(), 1);

        // The operator's record: 390 MHz to the typed stop at 2343.75 Hz, collected for 100 ms.
        QDlgRecordCfg d;
        d.SetTitle(QStringLiteral("New Record configuration"));
        d.SetRecordCfg(spectrum(0, "Plan", 390000000, 395000000, 200, 1, 100, 0));
        d.SetSdrInfoList(sdrs);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        auto *resolution = qobject_cast<QComboBox *>(d.Raw_Control(QDlgRecordCfg::Ctl_Resolution));
        const int index = resolution->findText(QStringLiteral("2.343kHz"), Qt::MatchStartsWith);
        QVERIFY(index >= 0);
        resolution->setFocus();
        QTest::keyClick(resolution, Qt::Key_Home);
        for (int i = 0; i < index; ++i)
            QTest::keyClick(resolution, Qt::Key_Down);
        QWidget *stopSpin = d.Raw_Control(QDlgRecordCfg::Ctl_Stop);
        QTest::mouseClick(stopSpin, Qt::LeftButton, Qt::NoModifier, QPoint(10, stopSpin->height() / 2));
        QTest::keyClick(stopSpin, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(stopSpin, stop);
        QTest::keyClick(stopSpin, Qt::Key_Tab);
        TestEnv::saveScreenshot(&d, QStringLiteral("recordcfgdlg_recorder_%1").arg(values));
        QTest::mouseClick(qobject_cast<QPushButton *>(d.Raw_Control(QDlgRecordCfg::Ctl_Ok)), Qt::LeftButton);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        StructRecordCfg rec = d.RecordCfg();
        QCOMPARE(rec.Spectrum.StopFreq, planStop);
        QCOMPARE(int(rec.Spectrum.PowerValues), values);
        QCOMPARE(int(rec.Spectrum.JoinCount), join);

        // Exported as the location's record configuration, with a job that loops.
        File f;
        f.Header = header(kLocation);
        f.Sdrs << sdrs.first();
        rec.RecordCfgNr = 1;
        f.RecordCfgs << rec;
        f.AssignRecords << assignRecord(1, f.Header.LocationNr, 1, sdrs.first().SdrNr);
        QCOMPARE(write(c->reccfg, f), QString());

        // In log mode the recorder reports every start of the job; a run-once job in a loop
        // starts again after each spectrum it delivered. A receiver thread that stopped taking
        // records would leave the job "running" without a word: the starts stop coming.
        TestEnv::DefaultSignalsProcess p; // held up with SIGSTOP and SIGCONT
        p.setProcessChannelMode(QProcess::MergedChannels);
        c->start(p, simEnv(paced), {"--logmode"});
        QVERIFY(p.state() == QProcess::Running);
        QByteArray log;
        const bool reached = readStarts(p, &log, starts, holdUp, 180000);
        if (p.state() == QProcess::Running)
            ::kill(static_cast<pid_t>(p.processId()), SIGCONT);
        QVERIFY(QSystemSignalling::SetEventQ(QStringLiteral("OndaroRecord_Quit")));
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        log += p.readAll();
        const QString status = c->readStatus().message;
        const int started = log.count("\nStart ");
        QVERIFY2(reached, qPrintable(QStringLiteral("%1 of %2 starts\n").arg(started).arg(starts) + status
                                     + QLatin1Char('\n') + QString::fromUtf8(log.right(2000))));

        int measurements = 0;
        for (const QList<StructMonitorRecord> &records : c->readResults()) {
            for (const StructMonitorRecord &r : records) {
                if (r.RecordKind != MonitorRecord_Measurement)
                    continue;
                ++measurements;
                const StructMeasureSpectrum &sp = r.Measurement.Spectrum;
                // The planned range, in the planned number of values, each value join raw values wide.
                QCOMPARE(int(sp.BinCount), values);
                QCOMPARE(sp.TraceStart, uint64_t(390000000));
                QVERIFY2(sp.TraceStop >= planStop, qPrintable(QString::number(sp.TraceStop)));
                QVERIFY2(double(sp.TraceStop - sp.TraceStart) <= values * join * res + 1,
                         qPrintable(QString::number(sp.TraceStop)));
            }
        }
        // Each start but the last delivered its sweep before the next one.
        QVERIFY2(measurements >= qMax(2, started - 1),
                 qPrintable(QStringLiteral("%1 measurements, %2 starts\n").arg(measurements).arg(started) + status
                            + QLatin1Char('\n') + QString::fromUtf8(log.right(2000))));
    }
};

QTEST_MAIN(TstRecordCfgDlgRecorder)
#include "tst_recordcfgdlg_recorder.moc"
