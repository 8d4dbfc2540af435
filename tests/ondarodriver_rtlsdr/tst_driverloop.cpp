// The driver's code in this program, over the simulated receiver delivering faster than real
// time: records restarted the moment they end (as the recorder restarts a looping job), new
// configurations and cancels at the awkward moments the sampling thread's test pauses open up,
// and the record-handle counter at its wrap. A receiver thread that stops taking records
// without a word shows here as a loop that no longer reaches its count.
#include <QtTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "helper_driverplugin.h"
#include "common_files/binaccumulator.h"
#include "ondarodriver_rtlsdr/qsdrhandling.h"
#include "testenv.h"

using namespace OndaroDriver;

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr int kSlowdown = 6;  // the race checker makes every step several times slower
#else
constexpr int kSlowdown = 1;
#endif

// One sweep over nine tuning steps of the 204 kHz channel (125 Hz, 1632 values a step).
StructVelDriverRecordCfg NineSteps(uint32_t ulDevice)
{
    return SpectrumCfg(ulDevice, 100000000, 125.0f, 8 * 1632 + 100, 1, 2);
}

// One step of the 204 kHz channel (125 Hz, 1000 values), two blocks of 100 ms a result: small
// blocks, often two in one millisecond faster than real time.
StructVelDriverRecordCfg TwoNarrowBlocks(uint32_t ulDevice)
{
    StructVelDriverRecordCfg cfg = SpectrumCfg(ulDevice, 100000000, 125.0f, 1000, 1, 2);
    cfg.ulStepTimeMs = 200;
    return cfg;
}

// One step of the 1.632 MHz channel: another sample rate and buffer size than NineSteps.
StructVelDriverRecordCfg OneWideStep(uint32_t ulDevice)
{
    return SpectrumCfg(ulDevice, 100000000, 2000.0f, 100, 1, 3);
}

// What the host is told, with the hand-over to the host's own thread.
class LoopCollector
{
public:
    void fill(StructVelDriverRecordCfg &cfg)
    {
        cfg.pUser = this;
        cfg.fnRecordData = &LoopCollector::onData;
        cfg.fnRecordStatus = &LoopCollector::onStatus;
    }
    // Waits for the end of the record with this handle, or a status; false on time-out.
    bool waitEnded(uint32_t ulHandle, int iTimeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_Changed.wait_for(lock, std::chrono::milliseconds(iTimeoutMs),
                                  [&] { return m_ulLastEnded == ulHandle || !m_Statuses.isEmpty(); });
    }
    bool waitBlockOf(uint32_t ulHandle, int iTimeoutMs) { return waitResultsOf(ulHandle, 1, iTimeoutMs); }
    // Waits for n results of the record with this handle, or a status; false on time-out.
    bool waitResultsOf(uint32_t ulHandle, int n, int iTimeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_Changed.wait_for(lock, std::chrono::milliseconds(iTimeoutMs),
                                  [&] { return m_Order.count(ulHandle) >= n || !m_Statuses.isEmpty(); });
    }
    // The record handle of each result, in the order they came.
    QVector<uint32_t> order()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Order;
    }
    int results()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_iResults;
    }
    QStringList statuses()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Statuses;
    }
    int ended()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_iEnded;
    }
    // Waits for n results in all, or a status; false on time-out.
    bool waitResults(int n, int iTimeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_Changed.wait_for(lock, std::chrono::milliseconds(iTimeoutMs),
                                  [&] { return m_iResults >= n || !m_Statuses.isEmpty(); });
    }
    // Results with a bin that holds no level (a tuning step without samples).
    int withEmptyBins()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_iWithEmptyBins;
    }
    QElapsedTimer endedAt()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_EndedAt;
    }

private:
    static void onData(void *pUser, uint64_t, const StructVelDriverRecordData *pData)
    {
        LoopCollector *self = static_cast<LoopCollector *>(pUser);
        bool bEmpty = false;
        for (uint32_t n = 0; n < pData->aTraces[0].ulCount && !bEmpty; ++n)
            bEmpty = pData->aTraces[0].pfValues[n] == OndaroBins::NoLevel;
        std::lock_guard<std::mutex> lock(self->m_Lock);
        self->m_Order.append(pData->ulRecordHandle);
        self->m_iWithEmptyBins += bEmpty;
        ++self->m_iResults;
        if (pData->ucEnded) {
            ++self->m_iEnded;
            self->m_ulLastEnded = pData->ulRecordHandle;
            self->m_EndedAt.start();
        }
        self->m_Changed.notify_all();
    }
    static void onStatus(void *pUser, uint64_t, const StructVelDriverRecordStatus *pStatus)
    {
        LoopCollector *self = static_cast<LoopCollector *>(pUser);
        std::lock_guard<std::mutex> lock(self->m_Lock);
        self->m_Statuses << QStringLiteral("%1 (%2) for record %3")
                                .arg(pStatus->lCode)
                                .arg(QString::fromUtf8(pStatus->pszText))
                                .arg(pStatus->ulRecordHandle);
        self->m_Changed.notify_all();
    }

    std::mutex m_Lock;
    std::condition_variable m_Changed;
    QVector<uint32_t> m_Order;
    uint32_t m_ulLastEnded = 0;
    int m_iEnded = 0;
    int m_iWithEmptyBins = 0;
    int m_iResults = 0;
    QElapsedTimer m_EndedAt;
    QStringList m_Statuses;
};

// Asks for search passes one after the other while it lives: every pass configures the
// device records again, beside the records that run.
class BackgroundSearch
{
public:
    explicit BackgroundSearch(QSdrHandling *p) : m_thread([this, p] {
        StructVelDriverSearch search = {};
        search.ulStructVersion = 1;
        while (!m_bStop.load()) {
            p->Search(&search);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }) {}
    ~BackgroundSearch()
    {
        m_bStop.store(true);
        m_thread.join();
    }

private:
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

void SetPauses(int iBeforeReadMs, int iAfterReadMs, int iProcessBlockMs = 0)
{
    DriverTestPauses().iBeforeReadMs.store(iBeforeReadMs);
    DriverTestPauses().iAfterReadMs.store(iAfterReadMs);
    DriverTestPauses().iProcessBlockMs.store(iProcessBlockMs);
}

// Each result's account in the "ondaro.rtlsdr.results" category while it lives.
class ResultAccounts
{
public:
    ResultAccounts() { QLoggingCategory::setFilterRules(QStringLiteral("ondaro.rtlsdr.results.info=true")); }
    ~ResultAccounts() { QLoggingCategory::setFilterRules(QString()); }
    QStringList accounts() { return m_Log.lines().filter(account()); }
    QStringList lostWarnings() { return m_Log.lines().filter(lost()); }
    static QRegularExpression account()
    {
        return QRegularExpression(QStringLiteral(
            "^RTL-SDR 00000001: result \\d+: measuring time \\d+ ms: blocks of [0-9.]+ ms: (\\d+) taken, (\\d+) "
            "settling \\((-?\\d+) ms\\), (\\d+) dropped while busy, (\\d+) unused; (-?\\d+) ms late$"));
    }
    static QRegularExpression lost()
    {
        return QRegularExpression(QStringLiteral(
            "^RTL-SDR 00000001: (\\d+) sample buffers \\([0-9.]+ ms of samples\\) lost since (the receiver was "
            "opened|the last warning): the receiver thread did not keep up with the receiver$"));
    }

private:
    MessageLog m_Log;
};

// Starts records one after the other, each as soon as the one before has ended (as the
// recorder runs a looping job as records of one result each); what went wrong, or empty.
QString RunRecordsInTurn(QSdrHandling *pHandling, LoopCollector &collector, int iStarts,
                         const std::function<StructVelDriverRecordCfg(int)> &cfgOf)
{
    QElapsedTimer timer;
    timer.start();
    const qint64 deadlineMs = 100000;
    int iStarted = 0;
    while (iStarted < iStarts && timer.elapsed() < deadlineMs) {
        StructVelDriverRecordCfg cfg = cfgOf(iStarted);
        collector.fill(cfg);
        uint32_t ulHandle = 0;
        const int32_t r = pHandling->StartRecord(&cfg, &ulHandle);
        if (r != 0)
            return QStringLiteral("start %1 answered %2").arg(iStarted + 1).arg(r);
        ++iStarted;
        if (!collector.waitEnded(ulHandle, int(qMax<qint64>(deadlineMs - timer.elapsed(), 1))))
            return QStringLiteral("record %1 (start %2) never ended").arg(ulHandle).arg(iStarted);
        if (!collector.statuses().isEmpty())
            return collector.statuses().join(QLatin1Char('\n'));
    }
    return collector.ended() == iStarts ? QString()
                                        : QStringLiteral("%1 of %2 records ended").arg(collector.ended()).arg(iStarts);
}

}  // namespace

class TstDriverLoop : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        Driver_Attach();
        QCOMPARE(Driver_BindResult(), 0);
        const uint32_t api[2] = {1, 1};
        StructVelDriverInfo info = {};
        info.ulStructVersion = 1;
        QCOMPARE(Driver_Init(api, &info), 0);
        m_pHandling = SdrHandling();
        QVERIFY(m_pHandling);

        // The device id, from one search pass.
        struct Ctx {
            std::mutex lock;
            std::condition_variable changed;
            uint32_t ulDevice = 0;
            bool bDone = false;
        } ctx;
        StructVelDriverSearch search = {};
        search.ulStructVersion = 1;
        search.pUser = &ctx;
        search.fnSearchResult = [](void *pUser, const StructVelDriverDeviceData5V *pFirst) {
            Ctx *c = static_cast<Ctx *>(pUser);
            std::lock_guard<std::mutex> lock(c->lock);
            c->ulDevice = pFirst ? pFirst->ulDeviceId : 0;
            c->bDone = true;
            c->changed.notify_all();
        };
        QCOMPARE(m_pHandling->Search(&search), 0);
        std::unique_lock<std::mutex> lock(ctx.lock);
        QVERIFY(ctx.changed.wait_for(lock, std::chrono::seconds(60), [&] { return ctx.bDone; }));
        QVERIFY(ctx.ulDevice != 0);
        m_ulDevice = ctx.ulDevice;
        lock.unlock();
        // Later passes report to nobody.
        StructVelDriverSearch quiet = {};
        quiet.ulStructVersion = 1;
        QCOMPARE(m_pHandling->Search(&quiet), 0);
    }

    // The records' callbacks point at these: they outlive every record of a test function,
    // also of one that failed half-way.
    void init()
    {
        m_pFirst.reset(new LoopCollector);
        m_pSecond.reset(new LoopCollector);
    }
    void cleanup()
    {
        SetPauses(0, 0);
        m_pHandling->StopRecord(VELDRIVER_ALL_RECORDS);
        m_pFirst.reset();
        m_pSecond.reset();
    }

    void cleanupTestCase()
    {
        Driver_Deinit();
        Driver_Detach();
    }

    // As the recorder runs a looping job: each record ends after one sweep, and the host's own
    // thread starts the next one as soon as the end is delivered, while search passes run. The
    // blocks come faster than real time, often two in one millisecond: each result's account
    // takes them in the order they came (it never counts a negative number of buffers), and
    // every tuning step of a sweep holds samples.
    void recordsRestartedAtTheirEnd_data()
    {
        QTest::addColumn<bool>("alternate");
        QTest::addColumn<int>("beforeReadMs");
        QTest::addColumn<int>("afterReadMs");
        QTest::addColumn<int>("starts");
        QTest::addColumn<int>("processMs");  // the receiver thread waits before it takes a block
        QTest::newRow("nine steps") << false << 0 << 0 << 300 / kSlowdown << 0;
        // Both blocks filled at a record's start, often in one millisecond.
        QTest::newRow("one step of two small blocks") << false << 0 << 0 << 100 / kSlowdown << 3;
        QTest::newRow("sample rate changes with each start") << true << 0 << 0 << 150 / kSlowdown << 0;
        QTest::newRow("sample rate changes, reads start and end late") << true << 5 << 5 << 60 / kSlowdown << 0;
    }
    void recordsRestartedAtTheirEnd()
    {
        QFETCH(bool, alternate);
        QFETCH(int, beforeReadMs);
        QFETCH(int, afterReadMs);
        QFETCH(int, starts);
        QFETCH(int, processMs);
        QCOMPARE(m_pHandling->StopRecord(VELDRIVER_ALL_RECORDS), 0);
        SetPauses(beforeReadMs, afterReadMs, processMs);
        ResultAccounts log;
        {
            BackgroundSearch searching(m_pHandling);
            const QString sFailure = RunRecordsInTurn(m_pHandling, *m_pFirst, starts, [&](int iStarted) {
                if (QByteArray(QTest::currentDataTag()).contains("small"))
                    return TwoNarrowBlocks(m_ulDevice);
                return alternate && iStarted % 2 ? OneWideStep(m_ulDevice) : NineSteps(m_ulDevice);
            });
            QVERIFY2(sFailure.isEmpty(), qPrintable(sFailure));
        }
        QCOMPARE(m_pHandling->StopRecord(VELDRIVER_ALL_RECORDS), 0);
        QCOMPARE(m_pFirst->withEmptyBins(), 0);
        const QStringList accounts = log.accounts();
        QCOMPARE(accounts.size(), starts);
        for (const QString &line : accounts) {
            const QRegularExpressionMatch m = ResultAccounts::account().match(line);
            // Far beyond any record here: a count below 0 read as unsigned.
            QVERIFY2(m.captured(5).toULongLong() < 1000000 && m.captured(6).toLongLong() > -1000000, qPrintable(line));
        }
    }

    // A receiver thread that does not keep up (held here before each block it processes) loses
    // the buffers that come while both blocks wait for it, in every record. The warning of them
    // belongs to the opened receiver: one for these back-to-back records, not one a record.
    // Buffers that come after the tuning step they are of already holds its block are not
    // needed (the receiver retunes next): a sweep of nine steps loses none and warns of none.
    void starvedReceiverThreadWarnsOnceAMinute_data()
    {
        QTest::addColumn<bool>("nineSteps");
        QTest::addColumn<int>("starts");
        QTest::newRow("one step, five blocks a result") << false << 30 / kSlowdown;
        QTest::newRow("nine steps, one block each") << true << 30 / kSlowdown;
    }
    void starvedReceiverThreadWarnsOnceAMinute()
    {
        QFETCH(bool, nineSteps);
        QFETCH(int, starts);
        QCOMPARE(m_pHandling->StopRecord(VELDRIVER_ALL_RECORDS), 0);
        ResultAccounts log;
        SetPauses(0, 0, 20);
        QElapsedTimer timer;
        timer.start();
        const QString sFailure = RunRecordsInTurn(m_pHandling, *m_pFirst, starts, [&](int) {
            StructVelDriverRecordCfg cfg = nineSteps ? NineSteps(m_ulDevice) : OneWideStep(m_ulDevice);
            cfg.ulStepTimeMs = nineSteps ? 0 : 500;
            return cfg;
        });
        QVERIFY2(sFailure.isEmpty(), qPrintable(sFailure));
        const qint64 tookMs = timer.elapsed();
        const QStringList warnings = log.lostWarnings();
        QCOMPARE(m_pFirst->withEmptyBins(), 0);
        qint64 lost = 0;
        for (const QString &line : log.accounts())
            lost += ResultAccounts::account().match(line).captured(4).toLongLong();
        const QString all = log.accounts().join(QLatin1Char('\n')) + QLatin1Char('\n') + warnings.join(QLatin1Char('\n'));
        if (nineSteps) {
            QVERIFY2(lost == 0 && warnings.isEmpty(), qPrintable(all));
        } else {
            QVERIFY2(tookMs < 60000, qPrintable(QString::number(tookMs)));
            QVERIFY2(lost >= starts, qPrintable(all));
            QCOMPARE(warnings.size(), 1);
            QVERIFY2(warnings[0].contains("since the receiver was opened"), qPrintable(warnings[0]));
        }
        SetPauses(0, 0, 0);
        QCOMPARE(m_pHandling->StopRecord(VELDRIVER_ALL_RECORDS), 0);
    }

    // A record that goes on, sweep after sweep, with a receiver thread that does not keep up:
    // each result holds samples of its own sweep at every tuning step. A buffer of the last
    // step that came after the step had its block (while the receiver retuned) would start the
    // next result with the last step alone.
    void everyResultHoldsEveryStepOfItsSweep()
    {
        QCOMPARE(m_pHandling->StopRecord(VELDRIVER_ALL_RECORDS), 0);
        SetPauses(0, 0, 3);
        LoopCollector &collector = *m_pFirst;
        StructVelDriverRecordCfg cfg = NineSteps(m_ulDevice);
        cfg.ulDurationMs = 0;
        collector.fill(cfg);
        uint32_t ulHandle = 0;
        QCOMPARE(m_pHandling->StartRecord(&cfg, &ulHandle), 0);
        QVERIFY2(collector.waitResults(150 / kSlowdown, 120000), "the record did not deliver");
        QCOMPARE(m_pHandling->StopRecord(ulHandle), 0);
        SetPauses(0, 0, 0);
        QVERIFY2(collector.statuses().isEmpty(), qPrintable(collector.statuses().join(QLatin1Char('\n'))));
        QCOMPARE(collector.withEmptyBins(), 0);
    }

    // A record given while another one samples replaces it, also when the receiver thread does
    // not keep up (held here before each block it takes, over input faster than real time, so
    // that a block waits for it whenever it looks): the new record delivers, and the old one
    // nothing after the new one's first result. Given and stopped at once, the new record leaves
    // nothing running: the receiver's threads end with the stop, and no result comes after it.
    void newRecordReplacesAStarvedOne_data()
    {
        QTest::addColumn<bool>("sweepFirst");
        QTest::addColumn<bool>("stopAtOnce");
        QTest::newRow("one step, replaced by a sweep") << false << false;
        QTest::newRow("sweep, replaced by one step") << true << false;
        QTest::newRow("one step, replaced by a sweep that is stopped at once") << false << true;
        QTest::newRow("sweep, replaced by one step that is stopped at once") << true << true;
    }
    void newRecordReplacesAStarvedOne()
    {
        QFETCH(bool, sweepFirst);
        QFETCH(bool, stopAtOnce);
        QCOMPARE(m_pHandling->StopRecord(VELDRIVER_ALL_RECORDS), 0);
        const int iThreads = ThreadCount();
        SetPauses(0, 0, 20);
        LoopCollector &collector = *m_pFirst;
        StructVelDriverRecordCfg cfgA = sweepFirst ? NineSteps(m_ulDevice) : OneWideStep(m_ulDevice);
        StructVelDriverRecordCfg cfgB = sweepFirst ? OneWideStep(m_ulDevice) : NineSteps(m_ulDevice);
        cfgA.ulDurationMs = cfgB.ulDurationMs = 0;
        collector.fill(cfgA);
        collector.fill(cfgB);
        uint32_t ulA = 0, ulB = 0;
        QCOMPARE(m_pHandling->StartRecord(&cfgA, &ulA), 0);
        QVERIFY2(collector.waitResultsOf(ulA, 3, 60000), "the first record did not deliver");
        QCOMPARE(m_pHandling->StartRecord(&cfgB, &ulB), 0);
        if (stopAtOnce) {
            QCOMPARE(m_pHandling->StopRecord(ulB), 0);
            const int iResults = collector.results();
            QTRY_COMPARE_WITH_TIMEOUT(ThreadCount(), iThreads, 10000);
            QCOMPARE(collector.results(), iResults);
            QCOMPARE(m_pHandling->StopRecord(ulB), -4);
            QCOMPARE(m_pHandling->StopRecord(ulA), -4);
        } else {
            QVERIFY2(collector.waitResultsOf(ulB, 3, 60000), "the new record did not replace the running one");
        }
        QVERIFY2(collector.statuses().isEmpty(), qPrintable(collector.statuses().join(QLatin1Char('\n'))));
        const QVector<uint32_t> order = collector.order();
        QVERIFY2(stopAtOnce || !order.mid(order.indexOf(ulB)).contains(ulA),
                 "a result of the old record came after the new one's");
        SetPauses(0, 0, 0);
        QCOMPARE(m_pHandling->StopRecord(VELDRIVER_ALL_RECORDS), 0);
    }

    // A cancel between the sampling thread's "reading started" and the library's own start of
    // the read is refused by the library (-2). Here a configuration with another sample rate
    // arrives in that moment, so the running sampling has to be stopped for it.
    void cancelBeforeTheLibraryReads()
    {
        QCOMPARE(m_pHandling->StopRecord(VELDRIVER_ALL_RECORDS), 0);
        SetPauses(1000, 0);
        LoopCollector &first = *m_pFirst, &second = *m_pSecond;
        StructVelDriverRecordCfg cfgA = NineSteps(m_ulDevice);
        cfgA.ulDurationMs = 0;
        first.fill(cfgA);
        uint32_t ulA = 0, ulB = 0;
        QCOMPARE(m_pHandling->StartRecord(&cfgA, &ulA), 0);
        StructVelDriverRecordCfg cfgB = OneWideStep(m_ulDevice);
        cfgB.ulDurationMs = 0;
        second.fill(cfgB);
        QCOMPARE(m_pHandling->StartRecord(&cfgB, &ulB), 0);
        QVERIFY2(second.waitBlockOf(ulB, 60000), "the new configuration was never set up");
        QVERIFY2(first.statuses().isEmpty(), qPrintable(first.statuses().join(QLatin1Char('\n'))));
        QVERIFY2(second.statuses().isEmpty(), qPrintable(second.statuses().join(QLatin1Char('\n'))));
        QCOMPARE(m_pHandling->StopRecord(VELDRIVER_ALL_RECORDS), 0);
    }

    // The end of a read is told a while after the library's read returned. A record started in
    // that while must get a read of its own, which the old read's end does not stop. Here the
    // first record has no data callback, so the receiver stops sampling after its first sweep;
    // the second one comes while that read's end is held back.
    void readEndingWhileARecordStarts()
    {
        QCOMPARE(m_pHandling->StopRecord(VELDRIVER_ALL_RECORDS), 0);
        SetPauses(0, 4000);
        LoopCollector &first = *m_pFirst, &second = *m_pSecond;
        StructVelDriverRecordCfg cfgA = OneWideStep(m_ulDevice);
        cfgA.ulDurationMs = 0;
        first.fill(cfgA);
        cfgA.fnRecordData = nullptr;
        uint32_t ulA = 0, ulB = 0;
        QElapsedTimer started;
        started.start();
        QCOMPARE(m_pHandling->StartRecord(&cfgA, &ulA), 0);
        while (started.elapsed() < 1500)
            QTest::qWait(50);
        StructVelDriverRecordCfg cfgB = OneWideStep(m_ulDevice);
        cfgB.ulDurationMs = 0;
        second.fill(cfgB);
        QCOMPARE(m_pHandling->StartRecord(&cfgB, &ulB), 0);
        QVERIFY2(second.waitBlockOf(ulB, 60000), "the record started while a read ended never delivered");
        QVERIFY2(first.statuses().isEmpty(), qPrintable(first.statuses().join(QLatin1Char('\n'))));
        QVERIFY2(second.statuses().isEmpty(), qPrintable(second.statuses().join(QLatin1Char('\n'))));
        SetPauses(0, 0);
        QCOMPARE(m_pHandling->StopRecord(VELDRIVER_ALL_RECORDS), 0);
    }

    // 0 stands for "no record" and 0xFFFFFFFF for "all records": the counter never hands
    // out either.
    void recordHandlesSkipNoneAndAll()
    {
        QCOMPARE(m_pHandling->StopRecord(VELDRIVER_ALL_RECORDS), 0);
        m_pHandling->SetRecordHandleCounter(0xFFFFFFFDu);
        const uint32_t aulWanted[2] = {0xFFFFFFFEu, 1u};
        for (uint32_t ulWanted : aulWanted) {
            LoopCollector &collector = ulWanted == 1u ? *m_pSecond : *m_pFirst;
            StructVelDriverRecordCfg cfg = OneWideStep(m_ulDevice);
            cfg.ulDurationMs = 0;
            collector.fill(cfg);
            uint32_t ulHandle = 0;
            QCOMPARE(m_pHandling->StartRecord(&cfg, &ulHandle), 0);
            QCOMPARE(ulHandle, ulWanted);
            QVERIFY(collector.waitBlockOf(ulHandle, 60000));
            QVERIFY(collector.statuses().isEmpty());
            QCOMPARE(m_pHandling->StopRecord(ulHandle), 0);
            QCOMPARE(m_pHandling->StopRecord(ulHandle), -4);
        }
    }

private:
    std::unique_ptr<LoopCollector> m_pFirst, m_pSecond;
    QSdrHandling *m_pHandling = nullptr;
    uint32_t m_ulDevice = 0;
};

QTEST_GUILESS_MAIN(TstDriverLoop)
#include "tst_driverloop.moc"
