#include <QtTest>

#include "helper_driverplugin.h"
#include "testenv.h"

// Two simulated receivers without a gain list; receiver 0 is pulled 5 s after the library was
// loaded (the library loads with the plug-in).
class TstDriverUnplug : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_timer.start();
        QVERIFY2(m_plugin.load(), qPrintable(m_plugin.errorString()));
        m_iBaseThreads = ThreadCount();
        QCOMPARE(m_plugin.initDefault(), 0);
    }

    void receiverPulledDuringRecord()
    {
        SearchResult result;
        QVERIFY(RunSearch(m_plugin, result));
        if (m_timer.elapsed() > 4000)
            QSKIP("the machine is too slow to search before the simulated unplug");
        QCOMPARE(result.devices.size(), 2);
        const StructVelDriverDeviceData5V *pulled = result.byserial("00000001");
        QVERIFY(pulled);
        // Without a gain list the receiver offers no gain index.
        QCOMPARE(pulled->sGainIndexMin, int16_t(0));
        QCOMPARE(pulled->sGainIndexMax, int16_t(-1));
        QCOMPARE(pulled->acGainDb[0], int8_t(-127));
        m_ulKept = result.byserial("00000002")->ulDeviceId;

        RecordCollector collector;
        StructVelDriverRecordCfg cfg = SpectrumCfg(pulled->ulDeviceId, 100000000, 2000.0f, 1000, 0, 2);
        cfg.usGainIndex = 3;
        collector.fill(cfg);
        uint32_t ulHandle = 0;
        QCOMPARE(m_plugin.StartRecord(&cfg, &ulHandle), 0);
        QVERIFY2(collector.waitStatus(120000), "no status after the unplug");
        const auto statuses = collector.statuses();
        QCOMPARE(statuses.size(), 1);
        QCOMPARE(statuses[0].first, -5);
        QCOMPARE(statuses[0].second, QByteArray("RTL-SDR: Lost device"));

        // A lost receiver takes no records and is missing from the next search.
        StructVelDriverRecordCfg again = cfg;
        QTRY_COMPARE_WITH_TIMEOUT(m_plugin.StartRecord(&again, &ulHandle), -5, 10000);
        SearchResult after;
        QVERIFY(RunSearch(m_plugin, after));
        QCOMPARE(after.devices.size(), 1);
        QVERIFY(after.byserial("00000002"));
        QCOMPARE(after.devices[0].ulDeviceId, m_ulKept);
        // Only the search thread is left.
        QTRY_COMPARE_WITH_TIMEOUT(ThreadCount(), m_iBaseThreads + 1, 10000);
    }

    // A tuner without a gain list measures at 0 dB gain, whatever index the record asks for.
    void receiverWithoutGainsMeasures()
    {
        if (!m_ulKept)
            QSKIP("no receiver left");
        RecordCollector collector;
        StructVelDriverRecordCfg cfg = SpectrumCfg(m_ulKept, 100000000, 2000.0f, 1000, 800, 0);
        cfg.usGainIndex = 5;
        collector.fill(cfg);
        uint32_t ulHandle = 0;
        QCOMPARE(m_plugin.StartRecord(&cfg, &ulHandle), 0);
        QVERIFY(collector.waitEnded(120000));
        QVERIFY(collector.statuses().isEmpty());
        const RecordBlock block = collector.blocks().last();
        QCOMPARE(block.data.ucEnded, uint8_t(1));
        QCOMPARE(block.data.aTraces[0].ulTraceKind, 0u);
        int iPeak = 0;
        float fAbove = 0;
        PeakAboveMedian(block.traces[0], iPeak, fAbove);
        QVERIFY2(qAbs(iPeak - 250) <= 1, qPrintable(QString::number(iPeak)));
        QVERIFY2(fAbove >= 30.0f, qPrintable(QString::number(fAbove)));
    }

    void cleanupTestCase()
    {
        QCOMPARE(m_plugin.Deinit(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(ThreadCount(), m_iBaseThreads, 10000);
    }

private:
    DriverPlugin m_plugin;
    QElapsedTimer m_timer;
    int m_iBaseThreads = 0;
    uint32_t m_ulKept = 0;
};

QTEST_GUILESS_MAIN(TstDriverUnplug)
#include "tst_driverunplug.moc"
