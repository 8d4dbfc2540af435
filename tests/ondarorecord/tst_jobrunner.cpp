// The job runner inside one scheduler object: choice among candidate jobs, the periodic grid,
// the choice of FFT entry and resolution, failed starts (retry, disable, lost receiver), and
// the conversion of driver data blocks into measurements.
#include <QDateTime>
#include <QFile>
#include <QTest>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "ondarorecordstatus.h"
#include "ondaroscheduler.h"
#include "testenv.h"

struct SchedulerTestAccess {
    COndaroScheduler &s;
    QList<StructJobList *> &jobs() { return s.m_lstJobs; }
    QList<StructActiveSdrList *> &drivers() { return s.m_lstDrivers; }
    void setCandidates(const QList<int> &indices)
    {
        delete[] s.m_pCandidates;
        s.m_pCandidates = new quint32[50];
        s.m_ulCandidateCapacity = 50;
        s.m_ulCandidateCount = 0;
        for (int i : indices)
            s.m_pCandidates[s.m_ulCandidateCount++] = quint32(i);
    }
    quint32 select(qint64 now) { return s.Raw_Select_Job(now); }
    void startResult(StructJobList *job, StructSdrDeviceList *dev, qint32 code) { s.Raw_Start_Result(job, dev, code); }
    bool recordData(StructJobList *job, StructSdrDeviceList *dev, const StructVelDriverRecordData *d)
    {
        return s.Raw_Record_Data(job, dev, d);
    }
    QString summary() { return s.Raw_Status_Summary(); }
    // The status a status request writes.
    void statusRequest()
    {
        QMutexLocker lock(&s.m_Mutex);
        s.Raw_Save_Status(QString(), RecordAction_Record, RecordResult_Ok);
    }
    void setStatusFile(const QString &path) { s.m_strStatusFile = path; }
    void setSearchDeadline(qint64 t) { s.m_llSearchDeadline = t; }
    void startJob(quint32 id) { s.Raw_Start_Job(id); }
    static double sweepEstimate(const StructVelDriverFftEntry &e, const StructVelDriverRecordCfg &c)
    {
        return COndaroScheduler::Raw_Sweep_Estimate_Ms(e, c);
    }
    static qint64 silenceLimit(const StructVelDriverFftEntry &e, const StructVelDriverRecordCfg &c)
    {
        return COndaroScheduler::Raw_Silence_Limit_Ms(e, c);
    }
    void checkSilent(qint64 nowMs)
    {
        {
            QMutexLocker lock(&s.m_Mutex);
            s.Raw_Check_Silent_Records(nowMs);
        }
        s.Raw_Run_Queued_Driver_Calls();
    }
    void stopRecord(quint32 id, bool report)
    {
        {
            QMutexLocker lock(&s.m_Mutex);
            s.Raw_Stop_Record(id, report);
        }
        s.Raw_Run_Queued_Driver_Calls();
    }
    // Queues record status reports as the driver's status callback does, then empties the queue.
    void queueAndEmpty(const QList<StructRecordStatusEntry> &entries)
    {
        for (const StructRecordStatusEntry &e : entries) {
            StructVelDriverRecordStatus st{1, e.ulRecordHandle, e.lCode, 0, e.szText};
            COndaroScheduler::CallBack_Record_Status(&s, e.ullJobId, &st);
        }
        s.Raw_Empty_StatusQueue();
    }
    int queuedEntries() const
    {
        int n = 0;
        for (quint32 i = 0; i < s.m_ulQueueSize; ++i)
            n += s.m_pStatusQueue[i].lCode != 0;
        return n;
    }
};

namespace {
int s_starts = 0;
int s_stopCode = 0;
QList<quint32> s_stops;

int32_t fakeStartRecord(const StructVelDriverRecordCfg *, uint32_t *handle)
{
    ++s_starts;
    *handle = 3;
    return 0;
}

int32_t fakeStopRecord(uint32_t handle)
{
    s_stops << handle;
    return s_stopCode;
}

// Collects the log lines written while it lives (and passes them on).
struct LogCapture {
    static LogCapture *s_current;
    QtMessageHandler previous;
    QStringList lines;
    LogCapture() : previous(qInstallMessageHandler(&LogCapture::handle)) { s_current = this; }
    ~LogCapture()
    {
        qInstallMessageHandler(previous);
        s_current = nullptr;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (s_current) {
            s_current->lines << text;
            if (s_current->previous)
                s_current->previous(type, context, text);
        }
    }
};
LogCapture *LogCapture::s_current = nullptr;

// Read from the file as it stands (QSettings would take a rewrite of the same size and time stamp
// for the file it parsed before).
QString statusMessage()
{
    StructOndaroRecordStatus status;
    return QOndaroRecordStatus::LoadStatus(TestEnv::root() + "/status.ini", status) ? status.clstrStatusMsg : QString();
}

StructJobList *makeJob(quint32 id, quint8 runType, quint8 priority, const char *serial = "S1")
{
    StructJobList *job = Raw_New_Job();
    job->ulJobId = id;
    job->ucState = JobState_Ready;
    job->AssignRecord.AssignRecordNr = id;
    job->AssignRecord.RunType = runType;
    job->AssignRecord.Priority = priority;
    job->RecordCfg.RecordCfgType = RecordType_Spectrum;
    job->RecordCfg.RecordCfgNr = id;
    std::strcpy(job->RecordCfg.RecordCfgName, "job");
    std::strcpy(job->SdrInfo.SdrHw, "Fake");
    std::strcpy(job->SdrInfo.SdrSer, serial);
    return job;
}

StructVelDriverDeviceData5V deviceWith(const QList<QList<float>> &resolutions, const QList<float> &bandwidths,
                                       quint16 options)
{
    StructVelDriverDeviceData5V d;
    std::memset(&d, 0, sizeof d);
    d.ulFftEntryCount = quint32(resolutions.size());
    for (int e = 0; e < resolutions.size(); ++e) {
        d.aFftEntries[e].fBandwidth = bandwidths.at(e);
        d.aFftEntries[e].usOptions = options;
        for (int r = 0; r < resolutions.at(e).size(); ++r)
            d.aFftEntries[e].afResolution[r] = resolutions.at(e).at(r);
    }
    return d;
}
}

// A record of the RTL-SDR receiver driver worked out as the driver runs it: its settings give
// the settle count of dropped sample buffers and the switch time it publishes (in a byte of
// 10 ms units); its blocks are whole parts of a second raised to whole FFT frames and whole
// USB packets of 256 samples, held at the 10,000 frames its spectrum calculator averages; a
// step takes blocks until their time, to the nearest ms, reaches the collection time; every
// block is one tuning step in turn, with a retune before it when there are several steps.
struct DriverPlan {
    StructVelDriverFftEntry entry;
    StructVelDriverRecordCfg cfg;
    bool slow;
    double rate;
    uint published;

    DriverPlan(bool slowScan, uint iteration, uint switchMs, float bandwidth, double sampleRate, float resolution,
               uint bins, uint multiple, uint collectMs)
        : slow(slowScan), rate(sampleRate)
    {
        // The driver's settings: switch units held at what their byte holds.
        const uint units = qMin(switchMs / 10, 255u);
        const uint settle = slow ? 0 : iteration > units * 10 ? 1 : units * 10 / iteration;
        published = slow ? units : settle * iteration / 10;
        std::memset(&entry, 0, sizeof entry);
        entry.usOptions = 0x30 | (slow ? 0x80 : 0);
        entry.ucSwitchTime = quint8(qMin(published, 255u));
        entry.ucIterationTime = quint8(iteration);
        entry.fBandwidth = bandwidth;
        entry.afResolution[0] = resolution;
        std::memset(&cfg, 0, sizeof cfg);
        cfg.ulRecordKind = 2;
        cfg.fResolution = resolution;
        cfg.ulMultiple = multiple;
        cfg.ulBins = bins;
        cfg.ulDurationMs = 1;
        cfg.ulStepTimeMs = collectMs;
    }
    double steps() const
    {
        const double resolution = double(cfg.fResolution);
        const double span = double(cfg.ulBins) * cfg.ulMultiple * resolution;
        const double stepHz = std::floor(qMin(span, double(entry.fBandwidth)) / resolution) * resolution;
        return qMax(1.0, std::ceil(span / stepHz));
    }
    double sweepMs() const
    {
        const double fft = std::round(rate / double(cfg.fResolution));
        const double unit = qMax(fft, 256.0);
        const uint iteration = entry.ucIterationTime;
        const double samples = qMin(qMax(1.0, std::ceil(std::floor(rate / double(1000 / iteration)) / unit)) * unit,
                                    std::floor(10000 * fft / unit) * unit);
        const double blockMs = samples * 1000 / rate;
        const double settleBlocks = slow ? 0 : qMax(1.0, std::round(10.0 * published / blockMs));
        const double collect = cfg.ulStepTimeMs;
        const double blocks = collect > 0 ? qMax(1.0, std::ceil((collect - 0.5) / blockMs)) : 1.0;
        const double n = steps();
        const double retunes = n > 1 ? n * blocks : 1;
        return n * blocks * blockMs + retunes * settleBlocks * blockMs;
    }
};

class TstJobRunner : public QObject
{
    Q_OBJECT

    std::unique_ptr<COndaroScheduler> m_sched;
    StructActiveSdrList *m_driver = nullptr;
    StructSdrDeviceList *m_device = nullptr;

    SchedulerTestAccess access() { return SchedulerTestAccess{*m_sched}; }

private slots:
    void init()
    {
        QFile::remove(TestEnv::root() + "/status.ini");
        m_sched = std::make_unique<COndaroScheduler>();
        access().setStatusFile(TestEnv::root() + "/status.ini");
        // One loaded driver "Fake" with one present receiver "S1"; a search is under way, so a
        // lost receiver does not call into the (absent) driver.
        m_driver = new StructActiveSdrList();
        std::strcpy(m_driver->stInfo.szDriverName, "Fake");
        m_driver->ucState = DriverState_Searching;
        m_device = new StructSdrDeviceList();
        m_device->lDriverIndex = 0;
        m_device->stDevice.ulDeviceId = 1;
        m_device->stDevice.ucInfoPresent = 1;
        std::strcpy(m_device->stDevice.szSerial, "S1");
        std::strcpy(m_device->stDevice.szTypeName, "Fake");
        m_driver->lstDevices.append(m_device);
        access().drivers().append(m_driver);
        access().setSearchDeadline(QDateTime::currentSecsSinceEpoch() + 600);
    }
    void cleanup() { m_sched.reset(); }

    void loopJobsAlternate()
    {
        auto a = access();
        a.jobs() << makeJob(1, 1, 0) << makeJob(2, 1, 0);
        a.setCandidates({0, 1});
        // Neither started yet: the later one wins.
        QCOMPARE(a.select(1000), 2u);
        a.jobs()[1]->llLastStartTime = 1000;
        a.jobs()[1]->ucStartsInSecond = 1;
        QCOMPARE(a.select(1001), 1u);
        a.jobs()[0]->llLastStartTime = 1001;
        a.jobs()[0]->ucStartsInSecond = 1;
        QCOMPARE(a.select(1002), 2u); // earlier last start first
        // Same second, fewer starts wins.
        a.jobs()[0]->llLastStartTime = 1000;
        a.jobs()[0]->ucStartsInSecond = 3;
        QCOMPARE(a.select(1002), 2u);
    }

    void higherPriorityWins()
    {
        auto a = access();
        a.jobs() << makeJob(1, 1, 5) << makeJob(2, 1, 1) << makeJob(3, 1, 5);
        a.jobs()[2]->llLastStartTime = 900;
        a.setCandidates({0, 1, 2});
        QCOMPARE(a.select(1000), 1u); // priority 5 never started beats priority 5 started at 900
        a.setCandidates({1});
        QCOMPARE(a.select(1000), 2u);
    }

    void periodicGrid_data()
    {
        QTest::addColumn<qint64>("now");
        QTest::addColumn<qint64>("next");
        QTest::newRow("between grid points") << qint64(1030) << qint64(1060);
        QTest::newRow("on a grid point") << qint64(1060) << qint64(1060);
        QTest::newRow("before the start") << qint64(900) << qint64(1000);
        QTest::newRow("a grid point before the start") << qint64(800) << qint64(880);
    }
    void periodicGrid()
    {
        QFETCH(qint64, now);
        QFETCH(qint64, next);
        QCOMPARE(COndaroScheduler::Raw_Next_Grid_Time(now, 1000, 60), next);
        auto a = access();
        StructJobList *job = makeJob(1, 3, 0);
        job->AssignRecord.StartTime = 1000;
        job->AssignRecord.Period = 60;
        a.jobs() << job;
        a.setCandidates({0});
        QCOMPARE(a.select(now), now == next ? 1u : 0u);
        QCOMPARE(job->llNextRunTime, next);
    }

    void onceJobRunsOnce()
    {
        auto a = access();
        StructJobList *job = makeJob(1, 2, 0);
        job->AssignRecord.StartTime = 2000;
        a.jobs() << job;
        a.setCandidates({0});
        QCOMPARE(a.select(1999), 0u);
        QCOMPARE(a.select(2000), 1u);
        // Its record ended.
        StructVelDriverRecordData block;
        std::memset(&block, 0, sizeof block);
        block.ucEnded = 1;
        job->ucState = JobState_Running;
        a.recordData(job, m_device, &block);
        QCOMPARE(job->ucState, quint8(JobState_Ready));
        QCOMPARE(job->llNextRunTime, std::numeric_limits<qint64>::max());
        QCOMPARE(a.select(100000), 0u);
    }

    void unknownRunTypeDeletesTheJob()
    {
        auto a = access();
        a.jobs() << makeJob(1, 9, 0);
        a.setCandidates({0});
        QCOMPARE(a.select(1000), 0u);
        QVERIFY(a.jobs().isEmpty());
    }

    void fftChoice_data()
    {
        QTest::addColumn<QList<float>>("resolutions");
        QTest::addColumn<double>("span");
        QTest::addColumn<int>("points");
        QTest::addColumn<quint16>("options");
        QTest::addColumn<float>("bandwidth");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<float>("resolution");
        QTest::addColumn<int>("multiple");
        const QList<float> list = {12500, 6250, 3125};
        QTest::newRow("near match") << list << 1250003.0 << 100 << quint16(0x20) << 2e6f << true << 12500.0f << 1;
        QTest::newRow("multiple 2") << list << 2500000.0 << 100 << quint16(0x20) << 2e6f << true << 12500.0f << 2;
        QTest::newRow("wider than the step, no join") << list << 2500000.0 << 100 << quint16(0) << 2e6f << false << 0.0f << 0;
        QTest::newRow("no resolution fits") << list << 1000000.0 << 100 << quint16(0x20) << 2e6f << false << 0.0f << 0;
        // A joined plan whose point count was rounded up: 20001562 / 2845 / 2343.75 = 2.9996.
        QTest::newRow("just below a whole multiple") << QList<float>{2343.75f} << 20001562.0 << 2845 << quint16(0x20)
                                                     << 2e6f << true << 2343.75f << 3;
        QTest::newRow("just above a whole multiple") << QList<float>{2343.75f} << 7031250.0 + 2800.0 << 1000
                                                     << quint16(0x20) << 2e6f << true << 2343.75f << 3;
        QTest::newRow("half way between multiples") << QList<float>{2000.0f} << 5000000.0 << 1000 << quint16(0x20)
                                                    << 2e6f << false << 0.0f << 0;
    }
    void fftChoice()
    {
        QFETCH(QList<float>, resolutions);
        QFETCH(double, span);
        QFETCH(int, points);
        QFETCH(quint16, options);
        QFETCH(float, bandwidth);
        QFETCH(bool, ok);
        const StructVelDriverDeviceData5V d = deviceWith({resolutions}, {bandwidth}, options);
        float res = 0;
        quint32 m = 0;
        QCOMPARE(COndaroScheduler::Raw_Choose_Fft(d, quint64(span), quint32(points), res, m), ok);
        if (ok) {
            QTEST(res, "resolution");
            QTEST(int(m), "multiple");
        }
    }

    // A record of the HDR trace starts only on an FFT entry that offers it; elsewhere the job
    // ends at once with its reason and the receiver stays free.
    void hdrTraceNeedsAnEntryThatOffersIt_data()
    {
        QTest::addColumn<int>("traces");
        QTest::addColumn<quint16>("options");
        QTest::addColumn<bool>("started");
        QTest::newRow("HDR, not offered") << 0x8 << quint16(0x20) << false;
        QTest::newRow("HDR with average, not offered") << 0xC << quint16(0x20) << false;
        QTest::newRow("HDR, offered") << 0x8 << quint16(0x60) << true;
        QTest::newRow("average") << 0x4 << quint16(0x20) << true;
    }
    void hdrTraceNeedsAnEntryThatOffersIt()
    {
        QFETCH(int, traces);
        QFETCH(quint16, options);
        QFETCH(bool, started);
        auto a = access();
        m_device->stDevice.ulFftEntryCount = 1;
        m_device->stDevice.aFftEntries[0].fBandwidth = 2e6f;
        m_device->stDevice.aFftEntries[0].usOptions = options;
        m_device->stDevice.aFftEntries[0].afResolution[0] = 12500;
        m_driver->fnStartRecord = &fakeStartRecord;
        s_starts = 0;
        StructJobList *job = makeJob(1, 1, 0);
        job->RecordCfg.Spectrum.StartFreq = 100000000;
        job->RecordCfg.Spectrum.StopFreq = 101250000;
        job->RecordCfg.Spectrum.PowerValues = 100;
        job->RecordCfg.Spectrum.TraceSelect = quint8(traces);
        a.jobs() << job;
        a.startJob(1);
        QCOMPARE(s_starts, started ? 1 : 0);
        QCOMPARE(int(job->ucState), int(started ? JobState_Running : JobState_Disabled));
        QCOMPARE(m_device->ulJobId, started ? 1u : 0u);
        const QString status = statusMessage();
        QCOMPARE(status.contains("Error: 'Fake:S1': The HDR trace of 'job' gives no data on this receiver!"), !started);
        if (!started)
            QVERIFY(QString::fromUtf16(job->szLastError).startsWith("Error: 'Fake:S1': The HDR trace of 'job'"));
    }

    // The stop of a record, made once the scheduler's lock is released, reports its failure
    // when the stop was made with report.
    void failedStopIsReported_data()
    {
        QTest::addColumn<bool>("report");
        QTest::addColumn<int>("code");
        QTest::newRow("with report, failed") << true << -4;
        QTest::newRow("with report, stopped") << true << 0;
        QTest::newRow("without report, failed") << false << -4;
    }
    void failedStopIsReported()
    {
        QFETCH(bool, report);
        QFETCH(int, code);
        auto a = access();
        m_driver->fnStopRecord = &fakeStopRecord;
        s_stopCode = code;
        s_stops.clear();
        StructJobList *job = makeJob(1, 1, 0);
        job->ucState = JobState_Running;
        a.jobs() << job;
        m_device->ulJobId = 1;
        m_device->ulRecordHandle = 7;
        a.stopRecord(1, report);
        QCOMPARE(s_stops, QList<quint32>{7});
        QCOMPARE(int(job->ucState), int(JobState_Ready));
        QCOMPARE(m_device->ulJobId, 0u);
        QCOMPARE(m_device->ulRecordHandle, 0u);
        QCOMPARE(statusMessage().contains("Error: 'Fake:S1': Can not stop record 'job' (Return: -4)!"),
                 report && code != 0);
    }

    // A queued record status whose job or record no longer exists is dropped; the reports
    // behind it are handled in the same round.
    void staleRecordStatusIsDropped_data()
    {
        QTest::addColumn<quint64>("staleJob");
        QTest::addColumn<quint32>("staleHandle");
        QTest::newRow("job removed") << quint64(99) << 7u;
        QTest::newRow("record gone with its receiver") << quint64(1) << 5u;
    }
    void staleRecordStatusIsDropped()
    {
        QFETCH(quint64, staleJob);
        QFETCH(quint32, staleHandle);
        auto a = access();
        StructJobList *job = makeJob(1, 1, 0);
        job->ucState = JobState_Running;
        a.jobs() << job;
        m_device->ulJobId = 1;
        m_device->ulRecordHandle = 7;
        StructRecordStatusEntry stale{staleJob, staleHandle, -5, "RTL-SDR: Lost device"};
        StructRecordStatusEntry failed{1, 7, -8, "Operation timeout error"};
        a.queueAndEmpty({stale, failed});
        QCOMPARE(a.queuedEntries(), 0);
        QCOMPARE(int(job->ucState), int(JobState_Ready));
        QCOMPARE(int(job->ucFailCount), 1);
        QCOMPARE(m_device->ulJobId, 0u);
        QVERIFY2(statusMessage().contains("Error: 'Fake:S1': Can not start record 'job' (Return: -8)!"),
                 qPrintable(statusMessage()));
        // The queue takes new reports again.
        job->ucState = JobState_Running;
        m_device->ulJobId = 1;
        m_device->ulRecordHandle = 7;
        a.queueAndEmpty({failed});
        QCOMPARE(a.queuedEntries(), 0);
        QCOMPARE(int(job->ucFailCount), 2);
    }

    void failedStarts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("failures");
        QTest::newRow("-7 five times: not counted, retried") << -7 << 5 << int(JobState_Ready) << 0;
        QTest::newRow("-8 five times: retried") << -8 << 5 << int(JobState_Ready) << 5;
        QTest::newRow("-8 six times: disabled") << -8 << 6 << int(JobState_Disabled) << 6;
        QTest::newRow("-5: receiver lost") << -5 << 1 << int(JobState_NoSdr) << 0;
    }
    void failedStarts()
    {
        QFETCH(int, code);
        QFETCH(int, attempts);
        auto a = access();
        StructJobList *job = makeJob(1, 1, 0);
        a.jobs() << job;
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        for (int i = 0; i < attempts; ++i) {
            job->ucState = JobState_Running;
            m_device->ulJobId = job->ulJobId;
            m_device->ulRecordHandle = 7;
            a.startResult(job, m_device, code);
            QCOMPARE(m_device->ulJobId, 0u);
        }
        QTEST(int(job->ucState), "state");
        QTEST(int(job->ucFailCount), "failures");
        if (job->ucState == JobState_Ready)
            QVERIFY(job->llRetryTime >= before + 5 && job->llRetryTime <= before + 7);
        QCOMPARE(m_device->stDevice.ucInfoPresent, quint8(code == -5 ? 0 : 1));
        // A good start clears the count.
        if (job->ucState == JobState_Ready) {
            job->ucState = JobState_Running;
            a.startResult(job, m_device, 0);
            QCOMPARE(int(job->ucFailCount), 0);
            QCOMPARE(job->llRetryTime, qint64(-1));
        }
    }

    // A job's error is followed by the job summary on a line of its own; the error, kept as the
    // last error, comes back under the next status without the summary of its time.
    void errorAndSummaryAreSeparateLines_data()
    {
        QTest::addColumn<bool>("start");
        QTest::addColumn<QString>("error");
        QTest::newRow("failed start") << true << "Error: 'Fake:S1': Can not start record 'job' (Return: -8)!";
        QTest::newRow("failed stop") << false << "Error: 'Fake:S1': Can not stop record 'job' (Return: -4)!";
    }
    void errorAndSummaryAreSeparateLines()
    {
        QFETCH(bool, start);
        QFETCH(QString, error);
        auto a = access();
        m_driver->fnStopRecord = &fakeStopRecord;
        s_stopCode = -4;
        StructJobList *job = makeJob(1, 1, 0);
        job->ucState = JobState_Running;
        a.jobs() << job;
        m_device->ulJobId = 1;
        m_device->ulRecordHandle = 7;
        if (start)
            a.startResult(job, m_device, -8);
        else
            a.stopRecord(1, true);
        const QString summary = a.summary();
        QVERIFY(!summary.isEmpty());
        const QStringList lines = statusMessage().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 1 + summary.count(QLatin1Char('\n')) + 1);
        QVERIFY2(lines.at(0).endsWith(": " + error), qPrintable(lines.at(0)));
        QCOMPARE(lines.mid(1).join(QLatin1Char('\n')), summary);
        // The next status: its own summary, then the error alone.
        a.statusRequest();
        const QStringList next = statusMessage().split(QLatin1Char('\n'));
        QCOMPARE(next.last(), lines.at(0));
    }

    // A running record that neither delivers nor reports (a hung receiver) is stopped once it
    // has been silent for twice its sweep and 30 s more, whatever its job time (a record
    // delivers after every sweep); it is then handled as an interrupted record: reported, and
    // started again 5 s later.
    void silentRecordIsStoppedAndRetried_data()
    {
        QTest::addColumn<quint32>("jobTime");
        QTest::addColumn<quint32>("collectTime");
        QTest::addColumn<bool>("dataBlock"); // a block arrives 20 s after the start
        QTest::addColumn<qint64>("silentMs"); // checked this long after the last sign of life
        QTest::addColumn<bool>("stopped");
        // 250 ms of collection in blocks of 100 ms: a sweep of 3 blocks, each reckoned at
        // 150.08 ms, so 30.9 s to the limit.
        QTest::newRow("job of 2 s, at the limit") << 2000u << 250u << false << qint64(30900) << false;
        QTest::newRow("job of 2 s, past the limit") << 2000u << 250u << false << qint64(30901) << true;
        // Was 390 s and 2 h: twice the job time.
        QTest::newRow("job of 3 minutes, at the limit") << 180000u << 250u << false << qint64(30900) << false;
        QTest::newRow("job of 3 minutes, past the limit") << 180000u << 250u << false << qint64(30901) << true;
        QTest::newRow("job of an hour, past the limit") << 3600000u << 250u << false << qint64(30901) << true;
        QTest::newRow("job of the longest time, past the limit") << 0xFFFFFFFFu << 250u << false << qint64(30901)
                                                                 << true;
        // 20 s of collection in blocks of 100 ms: a sweep of 200 blocks, each reckoned at
        // 150.128 ms (100 ms, a USB packet of 256 samples, 0.128 ms at the entry's bandwidth of
        // 2 MHz, longer than an FFT frame of 0.08 ms at 12.5 kHz, and 50 ms).
        QTest::newRow("long sweep, at the limit") << 1u << 20000u << false << qint64(90051) << false;
        QTest::newRow("long sweep, past the limit") << 1u << 20000u << false << qint64(90052) << true;
        QTest::newRow("a data block starts the count again") << 2000u << 250u << true << qint64(30900) << false;
        QTest::newRow("a data block starts the count again, job of an hour")
            << 3600000u << 250u << true << qint64(30900) << false;
    }
    void silentRecordIsStoppedAndRetried()
    {
        QFETCH(quint32, jobTime);
        QFETCH(quint32, collectTime);
        QFETCH(bool, dataBlock);
        QFETCH(qint64, silentMs);
        QFETCH(bool, stopped);
        auto a = access();
        m_device->stDevice.ulFftEntryCount = 1;
        m_device->stDevice.aFftEntries[0].fBandwidth = 2e6f;
        m_device->stDevice.aFftEntries[0].usOptions = 0x20;
        m_device->stDevice.aFftEntries[0].afResolution[0] = 12500;
        m_driver->fnStartRecord = &fakeStartRecord;
        m_driver->fnStopRecord = &fakeStopRecord;
        s_stopCode = 0;
        s_stops.clear();
        StructJobList *job = makeJob(1, 1, 0);
        job->RecordCfg.Spectrum.StartFreq = 100000000;
        job->RecordCfg.Spectrum.StopFreq = 101250000;
        job->RecordCfg.Spectrum.PowerValues = 100;
        job->RecordCfg.Spectrum.TraceSelect = 0x4;
        job->RecordCfg.Spectrum.FullJobTime = jobTime;
        job->RecordCfg.Spectrum.CollectTime = collectTime;
        a.jobs() << job;
        a.startJob(1);
        QCOMPARE(int(job->ucState), int(JobState_Running));
        if (dataBlock) {
            // Started 20 s ago; a block (without a trace the job keeps) arrives now.
            job->llLastLifeMs -= 20000;
            const qint64 started = job->llLastLifeMs;
            StructVelDriverRecordData block;
            std::memset(&block, 0, sizeof block);
            block.ucBlockKind = 1;
            block.ulRecordHandle = 3;
            a.recordData(job, m_device, &block);
            QVERIFY(job->llLastLifeMs >= started + 20000);
        }
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        LogCapture log;
        a.checkSilent(job->llLastLifeMs + silentMs);
        QCOMPARE(int(job->ucState), int(stopped ? JobState_Ready : JobState_Running));
        QCOMPARE(s_stops, stopped ? QList<quint32>{3} : QList<quint32>{});
        QCOMPARE(m_device->ulJobId, stopped ? 0u : 1u);
        // The status and the log tell of the silence, not of a failed start.
        const QString silence = QStringLiteral("No data from the receiver for %1 s").arg(silentMs / 1000);
        QCOMPARE(statusMessage().contains("Error: 'Fake:S1': " + silence + ", record 'job' stopped!"), stopped);
        QVERIFY2(!statusMessage().contains("Can not start record"), qPrintable(statusMessage()));
        QCOMPARE(log.lines.filter(silence + ": Fake:S1: In loop").size(), stopped ? 1 : 0);
        QVERIFY2(log.lines.filter("Start error").isEmpty(), qPrintable(log.lines.join('\n')));
        if (stopped) {
            QCOMPARE(int(job->ucFailCount), 1);
            QVERIFY(job->llRetryTime >= before + 5 && job->llRetryTime <= before + 7);
        }
    }

    // The recorder's estimate of a sweep against the longest the RTL-SDR receiver driver takes
    // for it (DriverPlan). The estimate must cover the sweep at every limit of the settings and
    // plans; the silence limit then never takes a healthy receiver for silent.
    void silenceLimitCoversTheDriversSweep_data()
    {
        QTest::addColumn<bool>("slow");
        QTest::addColumn<uint>("iteration");  // "IterationTime", ms
        QTest::addColumn<uint>("switchMs");   // "SwitchTime", ms
        QTest::addColumn<float>("bandwidth"); // FFT entry
        QTest::addColumn<double>("rate");     // its sample rate
        QTest::addColumn<float>("resolution");
        QTest::addColumn<uint>("bins");
        QTest::addColumn<uint>("multiple");
        QTest::addColumn<uint>("collectMs");
        QTest::newRow("defaults, 2 MHz in 2 steps") << false << 100u << 100u << 1632000.f << 2048000.0 << 4000.f << 500u
                                                   << 1u << 250u;
        QTest::newRow("switch 65535 ms, 2 steps") << false << 100u << 65535u << 1632000.f << 2048000.0 << 4000.f << 500u
                                                 << 1u << 100u;
        QTest::newRow("switch 2600 ms, 20 MHz in 9 steps of 1000 ms")
            << false << 100u << 2600u << 2400000.f << 2400000.0 << 2343.75f << 2845u << 3u << 1000u;
        QTest::newRow("iteration 10 ms, switch 2560 ms") << false << 10u << 2560u << 1632000.f << 2048000.0 << 4000.f
                                                        << 500u << 1u << 100u;
        QTest::newRow("iteration 255 ms, switch 2550 ms, 62.5 Hz")
            << false << 255u << 2550u << 204000.f << 256000.0 << 62.5f << 4000u << 1u << 100u;
        QTest::newRow("iteration 255 ms, 18.72 kHz") << false << 255u << 100u << 1909440.f << 2396160.0 << 18720.f
                                                    << 200u << 1u << 300u;
        QTest::newRow("slow scan, switch 65535 ms") << true << 100u << 65535u << 1632000.f << 2048000.0 << 4000.f
                                                   << 500u << 1u << 100u;
        QTest::newRow("wide plan, 24 - 1766 MHz in 2128 steps")
            << false << 100u << 100u << 816000.f << 1024000.0 << 8000.f << 4096u << 53u << 100u;
        // 89 days for one sweep: longer than any fixed limit would allow.
        QTest::newRow("wide plan, an hour per step") << false << 100u << 2550u << 816000.f << 1024000.0 << 8000.f
                                                    << 4096u << 53u << 3600000u;
        // Blocks of no whole USB packet until raised to them.
        QTest::newRow("250 kS/s, 16 MHz in 64 steps") << false << 100u << 100u << 250000.f << 250000.0 << 3906.25f
                                                     << 4096u << 1u << 100u;
        QTest::newRow("225001 S/s, iteration 30 ms, switch 2550 ms")
            << false << 30u << 2550u << 225001.f << 225001.0 << 3515.640625f << 128u << 1u << 100u;
        QTest::newRow("1.25 MHz entry, iteration 30 ms, switch 2550 ms, 30 steps")
            << false << 30u << 2550u << 1250000.f << 1600000.0 << 25000.f << 1500u << 1u << 30u;
        QTest::newRow("longest collection time") << false << 10u << 2550u << 1632000.f << 2048000.0 << 4000.f << 500u
                                                << 1u << 0xFFFFFFFFu;
        // FFT 64 at the rates where a block reaches 10,000 frames (three blocks a second from
        // 1.92 MS/s, four from 2.56 MS/s): the blocks are cut there, and the driver's iteration
        // time is the shorter block's; a sweep of several steps of several blocks each, with the
        // default and the longest switch time.
        const double rates[] = {1920000, 1930000, 2560000, 2570000, 3200000};
        const uint iterations[] = {200, 201, 250, 251, 255};
        for (bool slowScan : {false, true})
            for (double r : rates)
                for (uint it : iterations)
                    for (uint sw : {100u, 2550u})
                        for (uint collect : {201u, 1000u})
                            QTest::addRow("%s%.0f S/s, FFT 64, iteration %u ms, switch %u ms, collection %u ms",
                                          slowScan ? "slow scan, " : "", r, it, sw, collect)
                                << slowScan << it << sw << float(r * 3 / 4) << r << float(r / 64) << 97u << 1u
                                << collect;
    }
    void silenceLimitCoversTheDriversSweep()
    {
        QFETCH(bool, slow);
        QFETCH(uint, iteration);
        QFETCH(uint, switchMs);
        QFETCH(float, bandwidth);
        QFETCH(double, rate);
        QFETCH(float, resolution);
        QFETCH(uint, bins);
        QFETCH(uint, multiple);
        QFETCH(uint, collectMs);
        const DriverPlan plan(slow, iteration, switchMs, bandwidth, rate, resolution, bins, multiple, collectMs);
        QVERIFY(plan.entry.ucSwitchTime <= 255);
        const double sweepMs = plan.sweepMs();
        const double estimate = SchedulerTestAccess::sweepEstimate(plan.entry, plan.cfg);
        const qint64 limit = SchedulerTestAccess::silenceLimit(plan.entry, plan.cfg);
        QVERIFY2(estimate >= sweepMs, qPrintable(QStringLiteral("estimate %1 ms, sweep %2 ms").arg(estimate).arg(sweepMs)));
        QVERIFY2(double(limit) >= 2 * sweepMs + 30000,
                 qPrintable(QStringLiteral("limit %1 ms, sweep %2 ms").arg(limit).arg(sweepMs)));
    }

    // The estimate over the grid of the driver's settings: every iteration time, round sample
    // rates and odd ones whose block is a fraction of a sample short of the iteration time
    // (rate = 256 x m x k + r, k = 1000 / iteration, 0 < r < k), every FFT size, the shortest,
    // default and longest switch times, collection times around whole blocks, one, two and
    // thirteen steps, normal and slow scan. Such a block was counted a whole ms short by the
    // receiver, which then collected a block more per step than the estimate allowed.
    void sweepEstimateCoversTheDriversSweepOverTheGrid()
    {
        const uint ffts[] = {64, 128, 256, 512, 1024, 2048, 4096};
        const uint collects[] = {0, 10, 100, 250, 333, 1000, 10000, 100000};
        int checked = 0;
        double worst = 0;
        for (uint iteration = 10; iteration <= 255; ++iteration) {
            const quint64 k = 1000 / iteration;
            QList<double> rates = {225001, 256000, 300000, 900001, 1024000, 1600000, 2048000, 2048001, 2396160, 3200000};
            for (quint64 m : {(225001 + 256 * k - 1) / (256 * k), (900001 + 256 * k - 1) / (256 * k), 3200000 / (256 * k) - 1})
                for (quint64 r : {quint64(1), k - 1}) {
                    const quint64 rate = 256 * m * k + r;
                    if ((rate >= 225001 && rate <= 300000) || (rate >= 900001 && rate <= 3200000))
                        rates << double(rate);
                }
            for (double rate : rates)
                for (uint fft : ffts)
                    for (uint steps : {1u, 2u, 13u})
                        for (uint switchMs : {0u, 100u, 2550u})
                            for (uint collect : collects)
                                for (bool slow : {false, true}) {
                                    // The entry's bandwidth as large as the rate allows: the
                                    // sample rate is at least the bandwidth.
                                    const float resolution = float(rate / fft);
                                    const uint perStep = uint(std::floor(rate / double(resolution)));
                                    const DriverPlan plan(slow, iteration, switchMs, float(rate), rate, resolution,
                                                          perStep * steps - (steps > 1 ? perStep / 2 : 0), 1, collect);
                                    const double sweepMs = plan.sweepMs();
                                    const double estimate = SchedulerTestAccess::sweepEstimate(plan.entry, plan.cfg);
                                    if (!(estimate >= sweepMs))
                                        QFAIL(qPrintable(QStringLiteral("%1%2 S/s, FFT %3, iteration %4 ms, switch %5 ms, "
                                                                        "%6 steps, collection %7 ms: estimate %8 ms, sweep %9 ms")
                                                             .arg(slow ? "slow scan, " : "").arg(rate, 0, 'f', 0).arg(fft)
                                                             .arg(iteration).arg(switchMs).arg(plan.steps()).arg(collect)
                                                             .arg(estimate).arg(sweepMs)));
                                    worst = qMax(worst, sweepMs / estimate);
                                    ++checked;
                                }
        }
        qInfo("%d settings checked; the sweep at most %.2f of the estimate", checked, worst);
    }

    void dataBlockBecomesMeasurements()
    {
        auto a = access();
        StructJobList *job = makeJob(1, 1, 0);
        job->RecordCfg.Spectrum.TraceSelect = 0x5; // minimum and average
        job->AssignRecord.RecordCfgNr = 11;
        job->AssignRecord.SdrNr = 12;
        a.jobs() << job;
        std::vector<float> values = {127.6f, -200.0f, 1.1754944e-38f, -3.5f, 2.5f};
        StructVelDriverRecordData block;
        std::memset(&block, 0, sizeof block);
        block.ucBlockKind = 1;
        block.ullStartHz = 100000000;
        block.ullStopHz = 100500000;
        block.ulDurationMs = 250;
        block.ucTraceCount = 3;
        for (quint32 t = 0; t < 3; ++t) {
            block.aTraces[t].ulTraceKind = t;
            block.aTraces[t].ulCount = quint32(values.size());
            block.aTraces[t].pfValues = values.data();
        }
        QVERIFY(a.recordData(job, m_device, &block));
        QCOMPARE(job->ucResultsReady, quint8(1));
        QCOMPARE(int(job->aResults[0].RecordKind), int(MonitorRecord_Measurement));
        QCOMPARE(int(job->aResults[0].Measurement.MeasureType), int(MeasureType_SpectrumMin));
        QCOMPARE(int(job->aResults[1].Measurement.MeasureType), int(MeasureType_SpectrumAvg));
        QCOMPARE(int(job->aResults[2].RecordKind), 0); // the maximum was not selected
        const StructMeasurement &m = job->aResults[0].Measurement;
        QCOMPARE(m.RecordCfgNr, 11u);
        QCOMPARE(m.SdrNr, 12u);
        QCOMPARE(m.MeasureTemp, qint8(-128));
        QCOMPARE(m.MeasuringTime, 250u);
        QCOMPARE(m.Spectrum.BinCount, 5u);
        const qint8 expected[] = {127, -127, 0, -4, 3};
        for (int b = 0; b < 5; ++b)
            QCOMPARE(m.Spectrum.Bins[b], expected[b]);

        // A trace of more values than a measurement holds is dropped; 4096 fit.
        std::vector<float> big(4097, -50.0f);
        block.ucTraceCount = 1;
        block.aTraces[0].ulTraceKind = 2;
        block.aTraces[0].ulCount = 4097;
        block.aTraces[0].pfValues = big.data();
        QVERIFY(!a.recordData(job, m_device, &block));
        QCOMPARE(int(job->aResults[2].RecordKind), 0);
        block.aTraces[0].ulCount = 4096;
        QVERIFY(a.recordData(job, m_device, &block));
        QCOMPARE(job->aResults[2].Measurement.Spectrum.BinCount, 4096u);

        // All slots busy: the trace is dropped, counted, and the status says so.
        QVERIFY(!a.summary().contains("Dropped"));
        QVERIFY(a.recordData(job, m_device, &block));
        QVERIFY2(a.summary().contains("(Status: Dropped results: 1, event commands: 0, record status reports: 0)"),
                 qPrintable(a.summary()));
    }
};

QTEST_GUILESS_MAIN(TstJobRunner)
#include "tst_jobrunner.moc"
