#include <QtTest>
#include <mutex>

#include "helper_driverplugin.h"
#include "rtlsdrlibrary.h"
#include "testenv.h"

namespace {

// A buffer of the first receiver (00000001) as the simulated receiver's buffer log notes it: when
// it was handed over and when its last sample was due in real time (ms since the epoch).
struct SimBuffer {
    double handedMs;
    double dueMs;
};

}  // namespace

// The plug-in over the simulated receiver library: two receivers, a tone at 100.5 MHz.
class TstDriverSim : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The simulated receiver notes each buffer it hands over, from its loading on.
        QVERIFY(m_logDir.isValid());
        m_sBufferLog = m_logDir.filePath(QStringLiteral("buffers.log"));
        qputenv("ONDARO_SIM_BUFFER_LOG", QFile::encodeName(m_sBufferLog));
        QVERIFY2(m_plugin.load(), qPrintable(m_plugin.errorString()));
        m_iBaseThreads = ThreadCount();
        QCOMPARE(m_plugin.initDefault(), 0);
    }

    void searchReportsEachReceiver()
    {
        SearchResult result;
        QVERIFY(RunSearch(m_plugin, result));
        QCOMPARE(result.devices.size(), 2);
        QSet<uint32_t> ids;
        for (const char *pszSerial : {"00000001", "00000002"}) {
            const StructVelDriverDeviceData5V *d = result.byserial(pszSerial);
            QVERIFY2(d, pszSerial);
            ids.insert(d->ulDeviceId);
            QCOMPARE(d->ulStructVersion, 3u);
            QCOMPARE(QByteArray(d->szDeviceName), QByteArray("RTL2838UHIDIR"));
            QCOMPARE(QByteArray(d->szTypeName), QByteArray("RtlSdr"));
            QCOMPARE(d->ucInfoPresent, uint8_t(1));
            QCOMPARE(d->ullFlags, quint64(0));
            QCOMPARE(d->ulFreqFlags, 1u);
            QCOMPARE(d->ullFreqStart, quint64(24000000));
            QCOMPARE(d->ullFreqStop, quint64(1766000000));
            QCOMPARE(d->ullFreqStep, quint64(1));
            QCOMPARE(d->sGainIndexMin, int16_t(0));
            QCOMPARE(d->sGainIndexMax, int16_t(28));  // the R820T's 29 gains
            QCOMPARE(d->acGainDb[0], int8_t(0));
            QCOMPARE(d->acGainDb[28], int8_t(50));     // 49.6 dB
            QCOMPARE(d->acGainDb[29], int8_t(-127));
            QCOMPARE(d->ulIqEntryCount, 2u);
            QCOMPARE(d->aIqEntries[1].ullValue3, quint64(2400000));
            QCOMPARE(d->ulFftEntryCount, 5u);
            const float afBandwidth[5] = {204000, 816000, 1632000, 1909440, 1250000};
            for (int e = 0; e < 5; ++e) {
                QCOMPARE(d->aFftEntries[e].fBandwidth, afBandwidth[e]);
                QCOMPARE(d->aFftEntries[e].usOptions, uint16_t(0x30));
                QCOMPARE(d->aFftEntries[e].ucIterationTime, uint8_t(100));
                QCOMPARE(d->aFftEntries[e].ucSwitchTime, uint8_t(10));
            }
            QCOMPARE(d->aFftEntries[0].afResolution[5], 62.5f);
            QCOMPARE(d->aFftEntries[4].afResolution[4], 0.0f);
        }
        QCOMPARE(ids.size(), 2);
        m_ulDevice = result.byserial("00000001")->ulDeviceId;

        // The receivers keep their ids from pass to pass.
        SearchResult again;
        QVERIFY(RunSearch(m_plugin, again));
        QCOMPARE(again.devices.size(), 2);
        QCOMPARE(again.byserial("00000001")->ulDeviceId, m_ulDevice);
    }

    void recordDeliversToneAtItsBin()
    {
        RecordCollector collector;
        StructVelDriverRecordCfg cfg = SpectrumCfg(m_ulDevice, 100000000, 2000.0f, 1000, 1200, 2);
        collector.fill(cfg);
        uint32_t ulHandle = 0;
        QCOMPARE(m_plugin.StartRecord(&cfg, &ulHandle), 0);
        QVERIFY(ulHandle != 0);
        QVERIFY2(collector.waitEnded(120000), "the record did not end");
        QVERIFY(collector.statuses().isEmpty());
        const QVector<RecordBlock> blocks = collector.blocks();
        QVERIFY(!blocks.isEmpty());
        for (int b = 0; b < blocks.size(); ++b) {
            const RecordBlock &block = blocks[b];
            QCOMPARE(block.data.ulRecordHandle, ulHandle);
            QCOMPARE(block.data.ucBlockKind, uint8_t(1));
            QCOMPARE(block.data.ullStartHz, quint64(100000000));
            QCOMPARE(block.data.ullStopHz, quint64(102000000));
            QCOMPARE(block.data.ulBins, 1000u);
            QCOMPARE(block.data.ucTraceCount, uint8_t(1));
            QCOMPARE(block.data.aTraces[0].ulTraceKind, 2u);
            QCOMPARE(block.data.ucEcho2, uint8_t(7));
            QCOMPARE(block.data.sTemperature, int16_t(-32768));
            QCOMPARE(block.data.ucEnded, uint8_t(b == blocks.size() - 1 ? 1 : 0));
            QCOMPARE(block.traces.size(), 1);
            int iPeak = 0;
            float fAbove = 0;
            PeakAboveMedian(block.traces[0], iPeak, fAbove);
            QVERIFY2(qAbs(iPeak - 250) <= 1, qPrintable(QString::number(iPeak)));
            QVERIFY2(fAbove >= 30.0f, qPrintable(QString::number(fAbove)));
            for (float f : block.traces[0])
                QVERIFY(f >= -127.0f && f <= 127.0f);
        }
        // The receiver stays open for the next record; its handle is no longer current.
        QCOMPARE(m_plugin.StopRecord(ulHandle + 100), -4);
    }

    void invalidRecordsAreRefused_data()
    {
        QTest::addColumn<uint>("kind");
        QTest::addColumn<qint64>("startHz");
        QTest::addColumn<float>("resolution");
        QTest::addColumn<uint>("bins");
        QTest::addColumn<uint>("traceMode");
        QTest::newRow("resolution nobody offers") << 2u << qint64(100000000) << 3000.0f << 1000u << 2u;
        QTest::newRow("two bins") << 2u << qint64(100000000) << 2000.0f << 2u << 2u;
        QTest::newRow("below the range") << 2u << qint64(1000000) << 2000.0f << 100u << 2u;
        QTest::newRow("I/Q sampling") << 1u << qint64(100000000) << 2000.0f << 100u << 2u;
        QTest::newRow("unknown kind") << 9u << qint64(100000000) << 2000.0f << 100u << 2u;
        QTest::newRow("HDR trace, which gives no data") << 2u << qint64(100000000) << 2000.0f << 100u << 4u;
    }
    void invalidRecordsAreRefused()
    {
        QFETCH(uint, kind);
        QFETCH(qint64, startHz);
        QFETCH(float, resolution);
        QFETCH(uint, bins);
        QFETCH(uint, traceMode);
        // Stop the receiver first, so the configuration is checked when the record starts.
        QCOMPARE(m_plugin.StopRecord(VELDRIVER_ALL_RECORDS), 0);
        RecordCollector collector;
        StructVelDriverRecordCfg cfg = SpectrumCfg(m_ulDevice, startHz, resolution, bins, 0, traceMode);
        cfg.ulRecordKind = kind;
        collector.fill(cfg);
        uint32_t ulHandle = 0;
        QCOMPARE(m_plugin.StartRecord(&cfg, &ulHandle), -8);
        QVERIFY(collector.statuses().isEmpty());
        QCOMPARE(m_plugin.StopRecord(ulHandle), -4);
    }

    // A configuration given while the receiver samples is set up once the sampling has stopped.
    void configurationWhileSamplingIsApplied()
    {
        RecordCollector first, second, third;
        StructVelDriverRecordCfg cfgA = SpectrumCfg(m_ulDevice, 100000000, 2000.0f, 1000, 0, 2);
        first.fill(cfgA);
        uint32_t ulA = 0, ulB = 0, ulC = 0;
        QCOMPARE(m_plugin.StartRecord(&cfgA, &ulA), 0);
        QVERIFY(first.waitBlocks(1, 120000));
        QVERIFY(first.statuses().isEmpty());

        // A different sample rate and buffer size: the sampling has to stop for it.
        StructVelDriverRecordCfg cfgB = SpectrumCfg(m_ulDevice, 100400000, 1000.0f, 200, 0, 3);
        second.fill(cfgB);
        QCOMPARE(m_plugin.StartRecord(&cfgB, &ulB), 0);
        QVERIFY(ulB > ulA);
        StructVelDriverRecordCfg cfgC = SpectrumCfg(m_ulDevice, 100400000, 1000.0f, 200, 0, 3);
        third.fill(cfgC);
        const int32_t r = m_plugin.StartRecord(&cfgC, &ulC);
        QVERIFY2(r == -7 || r == 0, qPrintable(QString::number(r)));
        RecordCollector &applied = r == 0 ? third : second;
        const uint32_t ulApplied = r == 0 ? ulC : ulB;
        QVERIFY2(applied.waitBlocks(1, 120000), "the new configuration was not applied");
        QVERIFY(applied.statuses().isEmpty());
        const RecordBlock block = applied.blocks().first();
        QCOMPARE(block.data.ulRecordHandle, ulApplied);
        QCOMPARE(block.data.ucTraceCount, uint8_t(3));
        QCOMPARE(block.data.ullStartHz, quint64(100400000));
        int iPeak = 0;
        float fAbove = 0;
        PeakAboveMedian(block.traces[2], iPeak, fAbove);
        QVERIFY2(qAbs(iPeak - 100) <= 1, qPrintable(QString::number(iPeak)));

        // Stopping by handle leaves only the search thread.
        QCOMPARE(m_plugin.StopRecord(ulApplied), 0);
        QTRY_COMPARE_WITH_TIMEOUT(ThreadCount(), m_iBaseThreads + 1, 10000);
        QCOMPARE(m_plugin.StopRecord(ulApplied), -4);
    }

    // A receiver thread held up (here by its host's data callback, as a busy machine holds it)
    // while the receiver goes on delivering: the buffers that come while both blocks still wait
    // for it are lost. Two records in turn on the opened receiver (the first ends after 3 s of
    // measuring time, the second is stopped), each held at its first delivery until the receiver
    // has handed over ten buffers more. The first loss is told at once, before any result counts
    // it; the second record's, within a minute of it, only when the receiver closes. The warnings
    // together tell every buffer the records' accounts counted as dropped while busy, and none
    // they counted as taken or unused. Each result's measuring time spans its taken and lost
    // buffers, judged by when the simulated receiver handed them over.
    void heldUpReceiverThreadTellsLostBuffers()
    {
        MessageLog log;
        QLoggingCategory::setFilterRules(QStringLiteral("ondaro.rtlsdr.results.info=true"));
        const qint64 logFrom = simLogSize();
        const auto tenMore = [this, logFrom](double dSinceMs) {
            int n = 0;
            for (const SimBuffer &b : simBuffers(logFrom))
                n += b.handedMs > dSinceMs ? 1 : 0;
            return n >= 10;
        };
        RecordCollector collectors[2];
        uint32_t handles[2] = {0, 0};
        // A row that fails stops its records before their collectors go.
        struct StopAll {
            DriverPlugin &plugin;
            ~StopAll() { plugin.StopRecord(VELDRIVER_ALL_RECORDS); }
        } stopAll{m_plugin};
        QElapsedTimer clock;
        clock.start();
        for (int r = 0; r < 2; ++r) {
            // One tuning step of 1 MHz in blocks of 100 ms, a result after each block. The second
            // record is given once the first has ended, as the recorder gives its records.
            StructVelDriverRecordCfg cfg = SpectrumCfg(m_ulDevice, 100000000, 2000.0f, 500, r == 0 ? 3000 : 0, 2);
            collectors[r].fill(cfg);
            collectors[r].holdFirstDeliveryUntil(tenMore, 30000);
            QCOMPARE(m_plugin.StartRecord(&cfg, &handles[r]), 0);
            // The held result, the one of the other block (the buffer after the first one), and one
            // of a block filled after the hold.
            if (r == 0)
                QVERIFY2(collectors[r].waitEnded(120000), "the first record did not end");
            QVERIFY2(collectors[r].waitBlocks(3, 120000) && collectors[r].blocks().size() >= 3, "no third result");
            QVERIFY(collectors[r].statuses().isEmpty());
            if (r == 0) {
                // Told at once: before the result that first counts a loss.
                const QStringList lines = log.lines();
                int told = -1, counted = -1;
                for (int i = 0; i < lines.size() && counted < 0; ++i) {
                    if (told < 0 && kLost.match(lines[i]).hasMatch())
                        told = i;
                    const QRegularExpressionMatch m = kAccount.match(lines[i]);
                    if (m.hasMatch() && m.captured(5).toLongLong() > 0)
                        counted = i;
                }
                QVERIFY2(counted >= 0 && told >= 0 && told < counted,
                         qPrintable(QStringLiteral("warning in line %1, first loss counted in line %2: %3")
                                        .arg(told).arg(counted).arg(lines.value(counted))));
            }
        }
        const qint64 openMs = clock.elapsed();
        const int toldOpen = log.lines().filter(kLost).size();
        // Closes the receiver.
        QCOMPARE(m_plugin.StopRecord(handles[1]), 0);
        QLoggingCategory::setFilterRules(QString());
        QVERIFY(collectors[0].statuses().isEmpty() && collectors[1].statuses().isEmpty());
        const QStringList lines = log.lines();

        // No two warnings within a minute while the receiver was open; one more at most when it
        // closed. The first counts from the opening, each other one from the one before.
        const QStringList warnings = lines.filter(kLost);
        const QString toldText = QStringLiteral("%1 told in the %2 ms the receiver was open of:\n%3")
                                     .arg(toldOpen).arg(openMs).arg(warnings.join('\n'));
        QVERIFY2(toldOpen >= 1 && toldOpen <= 1 + openMs / 60000, qPrintable(toldText));
        QVERIFY2(warnings.size() <= toldOpen + 1, qPrintable(toldText));
        qint64 told = 0;
        for (int w = 0; w < warnings.size(); ++w) {
            const QRegularExpressionMatch m = kLost.match(warnings[w]);
            const qint64 n = m.captured(1).toLongLong();
            QVERIFY2(n > 0, qPrintable(toldText));
            QCOMPARE(m.captured(2).toDouble(), 100.0 * n);
            QCOMPARE(m.captured(3),
                     w == 0 ? QStringLiteral("the receiver was opened") : QStringLiteral("the last warning"));
            told += n;
        }

        // The accounts of each record, whose results count from 1.
        QVector<QVector<QRegularExpressionMatch>> accounts;
        for (const QString &line : lines.filter(QStringLiteral(" dropped while busy, "))) {
            const QRegularExpressionMatch m = kAccount.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line));
            if (m.captured(1).toInt() == 1)
                accounts.append(QVector<QRegularExpressionMatch>());
            QVERIFY2(!accounts.isEmpty(), qPrintable(line));
            accounts.last().append(m);
        }
        QCOMPARE(accounts.size(), 2);
        // The receiver's buffers, each handed over when its samples were due or later.
        const QVector<SimBuffer> buffers = simBuffers(logFrom);
        double lateMs = 0;
        for (const SimBuffer &b : buffers)
            lateMs = qMax(lateMs, b.handedMs - b.dueMs);
        qint64 counted = 0, takenOrUnused = 0;
        for (int r = 0; r < 2; ++r) {
            const QVector<RecordBlock> blocks = collectors[r].blocks();
            for (const QRegularExpressionMatch &m : accounts[r]) {
                const int index = m.captured(1).toInt();
                const qint64 spanMs = m.captured(2).toLongLong(), takenMs = m.captured(4).toLongLong();
                const qint64 dropped = m.captured(5).toLongLong(), unused = m.captured(6).toLongLong();
                QVERIFY(blocks.size() >= index);
                QCOMPARE(qint64(blocks[index - 1].data.ulDurationMs), spanMs);
                // The measuring time runs from the first block's first sample to the newest block's
                // arrival, over the buffers between them, those taken and those lost: the first
                // block arrived before the buffer after it was handed over (at most lateMs after its
                // samples were due), the newest one after it was handed over itself.
                QVERIFY2(spanMs >= takenMs - 100 + 100 * (dropped + unused) - lateMs - 1,
                         qPrintable(QStringLiteral("%1; buffers handed over up to %2 ms late")
                                        .arg(m.captured(0)).arg(lateMs)));
            }
            // Each buffer the receiver handed over while the held result's block and the other one
            // waited for the receiver thread was lost but one (the other block's): counted are those
            // handed over after the hold began whose next one came before it ended.
            const double beganMs = collectors[r].holdBeganMs(), endedMs = collectors[r].holdEndedMs();
            int held = 0;
            for (int j = 0; j + 1 < buffers.size(); ++j)
                held += buffers[j].handedMs > beganMs && buffers[j + 1].handedMs < endedMs ? 1 : 0;
            const QRegularExpressionMatch &last = accounts[r].last();
            const qint64 dropped = last.captured(5).toLongLong();
            QVERIFY2(held >= 9 && dropped >= held - 1,
                     qPrintable(QStringLiteral("%1 buffers handed over while held; %2")
                                    .arg(held)
                                    .arg(last.captured(0))));
            counted += dropped;
            takenOrUnused += last.captured(3).toLongLong() + last.captured(6).toLongLong();
        }
        // Told are the buffers the accounts counted as dropped, and those lost outside them (before
        // a record's first block or after its newest one), but none the accounts took or left unused.
        QVERIFY2(counted <= told && told <= buffers.size() - takenOrUnused,
                 qPrintable(QStringLiteral("%1 dropped in the accounts, %2 taken or unused, %3 handed over; %4")
                                .arg(counted).arg(takenOrUnused).arg(buffers.size()).arg(toldText)));
    }

    // A record whose host holds the receiver thread at each delivery for a while (here the first
    // twenty) loses buffers all that while. The first loss is told at once; the rest, lost
    // after it, a minute later, also when no more are lost by then: no lost buffer stays untold
    // for longer than a minute, and none is told twice. Runs a minute.
    void heldAtEachDeliveryWarnsAgainAMinuteLater()
    {
        MessageLog log;
        QLoggingCategory::setFilterRules(QStringLiteral("ondaro.rtlsdr.results.info=true"));
        RecordCollector collector;
        StructVelDriverRecordCfg cfg = SpectrumCfg(m_ulDevice, 100000000, 2000.0f, 500, 0, 2);
        collector.fill(cfg);
        collector.holdDeliveries(300, 20);
        uint32_t ulHandle = 0;
        QCOMPARE(m_plugin.StartRecord(&cfg, &ulHandle), 0);
        QElapsedTimer timer;
        timer.start();
        QTRY_VERIFY_WITH_TIMEOUT(log.lines().filter(kLost).size() >= 1, 60000);
        const qint64 firstMs = timer.elapsed();
        QTRY_VERIFY_WITH_TIMEOUT(log.lines().filter(kLost).size() >= 2, 150000);
        const qint64 secondMs = timer.elapsed();
        // Blocks that came after the second warning: their accounts count every loss before it.
        const int delivered = collector.blocks().size();
        QVERIFY(collector.waitBlocks(delivered + 3, 30000));
        QCOMPARE(m_plugin.StopRecord(ulHandle), 0);
        QLoggingCategory::setFilterRules(QString());
        QVERIFY(collector.statuses().isEmpty());
        const QStringList lines = log.lines();
        const QStringList warnings = lines.filter(kLost);
        const QStringList accounts = lines.filter(QRegularExpression(" dropped while busy, "));
        const QString all = lines.join('\n');
        QVERIFY2(warnings.size() >= 2 && warnings.size() <= 3 && !accounts.isEmpty(), qPrintable(all));
        QVERIFY2(secondMs - firstMs >= 50000, qPrintable(QString::number(secondMs - firstMs)));
        QVERIFY2(warnings[0].contains("since the receiver was opened"), qPrintable(all));
        QVERIFY2(warnings[1].contains("since the last warning"), qPrintable(all));
        qint64 told = 0, toldBySecond = 0;
        for (int w = 0; w < warnings.size(); ++w) {
            const qint64 n = kLost.match(warnings[w]).captured(1).toLongLong();
            QVERIFY2(n > 0, qPrintable(all));
            told += n;
            if (w < 2)
                toldBySecond = told;
        }
        const qint64 counted =
            QRegularExpression(" (\\d+) dropped while busy, ").match(accounts.last()).captured(1).toLongLong();
        // The record's last account counts what the first two told, and all that was told after
        // them (when the receiver closed) came after it.
        QVERIFY2(toldBySecond <= counted && counted <= told && counted >= 20, qPrintable(all));
    }

    void deinitEndsEveryThread()
    {
        RecordCollector collector;
        StructVelDriverRecordCfg cfg = SpectrumCfg(m_ulDevice, 100000000, 2000.0f, 1000, 0, 3);
        collector.fill(cfg);
        uint32_t ulHandle = 0;
        QCOMPARE(m_plugin.StartRecord(&cfg, &ulHandle), 0);
        QVERIFY(collector.waitBlocks(1, 120000));
        QCOMPARE(m_plugin.Deinit(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(ThreadCount(), m_iBaseThreads, 10000);
        QCOMPARE(m_plugin.StopRecord(ulHandle), -4);
    }

    // A reader that stalls for less than its asynchronous read's transfer buffers last (a
    // loaded machine holding the recorder back) loses no samples: it gets those of the stall when
    // it goes on, as the library's transfers under way hold them, so the receiver's time does not
    // stretch by the stall (a sweep measured 4.2 s instead of 3.3 s after one). Judged by the
    // buffers the simulated receiver handed over: the samples the reader got after the stall fill
    // the receiver's time from the end of the first buffer to the end of the last.
    void stalledReaderLosesNoSamples()
    {
        // The library bound by this program itself (the plug-in has its own binding), and let
        // go before the program ends (left bound, it crashed the end of the program).
        QCOMPARE(OndaroDriver::Raw_Load_RtlSdr(), 0);
        struct Unbind {
            ~Unbind() { OndaroDriver::Raw_Unload_RtlSdr(); }
        } unbind;
        const StructRtlSdrApi &api = OndaroDriver::RtlSdr();
        rtlsdr_dev_t *dev = nullptr;
        const qint64 logFrom = simLogSize();
        QCOMPARE(api.open(&dev, 0), 0);
        const uint32_t rate = 2048000;
        QCOMPARE(api.set_sample_rate(dev, rate), 0);
        // 15 buffers of 100 ms: 1.5 s held; a stall of 0.7 s in the first buffer's callback. The
        // read ends once the reader has had the samples of the stall and 0.3 s more.
        struct Reader {
            const StructRtlSdrApi *api;
            rtlsdr_dev_t *dev;
            uint32_t rate;
            int buffers = 0;
            uint64_t samples = 0;  // got after the first buffer
        } reader{&api, dev, rate};
        const auto callback = [](unsigned char *, uint32_t ulLength, void *pContext) {
            Reader &r = *static_cast<Reader *>(pContext);
            if (++r.buffers == 1) {
                QThread::msleep(700);
                return;
            }
            r.samples += ulLength / 2;
            if (r.samples >= r.rate)
                r.api->cancel_async(r.dev);
        };
        QCOMPARE(api.read_async(dev, callback, &reader, 15, 2 * 204800), 0);
        QCOMPARE(api.close(dev), 0);
        // Every buffer handed over came to the reader; lost samples are receiver time that none
        // of them holds.
        const QVector<SimBuffer> buffers = simBuffers(logFrom);
        QCOMPARE(buffers.size(), reader.buffers);
        QVERIFY(buffers.size() >= 2);
        const double receiverS = (buffers.last().dueMs - buffers.first().dueMs) / 1000.0;
        const double gotS = double(reader.samples) / rate;
        QVERIFY2(qAbs(receiverS - gotS) < 0.05,
                 qPrintable(QString("%1 s of the receiver's time after the first buffer, %2 s of samples got")
                                .arg(receiverS).arg(gotS)));
    }

private:
    qint64 simLogSize() const { return QFileInfo(m_sBufferLog).size(); }

    // The first receiver's buffers in the simulated receiver's log from byte `from` on.
    QVector<SimBuffer> simBuffers(qint64 from) const
    {
        QVector<SimBuffer> buffers;
        QFile file(m_sBufferLog);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(from))
            return buffers;
        QList<QByteArray> lines = file.readAll().split('\n');
        // The last one is not whole yet (or empty).
        lines.removeLast();
        for (const QByteArray &line : lines) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() == 6 && f[0] == "0")
                buffers.append({f[1].toDouble(), f[2].toDouble()});
        }
        return buffers;
    }

    const QRegularExpression kAccount{QStringLiteral(
        "^RTL-SDR 00000001: result (\\d+): measuring time (\\d+) ms: blocks of 100.0 ms: (\\d+) taken, 0 settling "
        "\\((\\d+) ms\\), (\\d+) dropped while busy, (\\d+) unused; (-?\\d+) ms late$")};
    const QRegularExpression kLost{QStringLiteral(
        "^RTL-SDR 00000001: (\\d+) sample buffers \\(([0-9.]+) ms of samples\\) lost since (the receiver was opened|the "
        "last warning): the receiver thread did not keep up with the receiver$")};
    QTemporaryDir m_logDir;
    QString m_sBufferLog;
    DriverPlugin m_plugin;
    int m_iBaseThreads = 0;
    uint32_t m_ulDevice = 0;
};

QTEST_GUILESS_MAIN(TstDriverSim)
#include "tst_driversim.moc"
