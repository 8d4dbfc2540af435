/*
 * Tests the driver plug-in loaded as a host would load it, with no receiver attached. initTestCase
 * loads it and notes the thread count; the later tests compare against that count after calls that
 * may start or stop threads. They cover Init's refusals, the driver info it fills, an empty
 * search, refused record calls, the spectrum exports, and Deinit. The tests run in the order they
 * are declared, and the Deinit test comes last.
 */
#include <QtTest>
#include <cstring>

#include "helper_driverplugin.h"
#include "testenv.h"

// The plug-in as a host loads it, with the system's receiver library and no receiver attached.
class TstDriverPlugin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(m_plugin.load(), qPrintable(m_plugin.errorString()));
        m_iBaseThreads = ThreadCount();
    }

    void initRefusesWrongVersionsAndNullArguments_data()
    {
        QTest::addColumn<uint>("major");
        QTest::addColumn<uint>("minor");
        QTest::addColumn<uint>("structVersion");
        QTest::addColumn<int>("expected");
        QTest::newRow("level 1.2") << 1u << 2u << 1u << -2;
        QTest::newRow("level 2.1") << 2u << 1u << 1u << -2;
        QTest::newRow("info version 2") << 1u << 1u << 2u << -2;
    }
    void initRefusesWrongVersionsAndNullArguments()
    {
        QFETCH(uint, major);
        QFETCH(uint, minor);
        QFETCH(uint, structVersion);
        QFETCH(int, expected);
        StructVelDriverInfo info;
        // Filling the struct with 0x5A makes any write by a refused Init show up in the memcmp
        // below.
        std::memset(&info, 0x5A, sizeof(info));
        info.ulStructVersion = structVersion;
        const StructVelDriverInfo before = info;
        const uint32_t api[2] = {major, minor};
        QCOMPARE(m_plugin.Init(api, &info), expected);
        QVERIFY(std::memcmp(&info, &before, sizeof(info)) == 0);
        QCOMPARE(m_plugin.Init(nullptr, &info), -1);
        QCOMPARE(m_plugin.Init(api, nullptr), -1);
        // Refused Init calls must start no thread, so the count still equals the one noted after
        // loading.
        QCOMPARE(ThreadCount(), m_iBaseThreads);
    }

    void initFillsDriverInfo()
    {
        StructVelDriverInfo info;
        QCOMPARE(m_plugin.initDefault(&info), 0);
        QCOMPARE(info.ulDriverLevel, 1u);
        QCOMPARE(info.ullConnectionKinds, quint64(0x2));
        QCOMPARE(info.ullCapabilities, quint64(0x2));
        QCOMPARE(QByteArray(info.szDriverName), QByteArray("RtlSdr"));
        QCOMPARE(QByteArray(info.szVersionText), QByteArray("V20.12.1.0"));
        QCOMPARE(info.ulVersion, 0x140C0100u);
    }

    void searchWithoutReceiverReportsNone()
    {
        SearchResult result;
        QVERIFY(RunSearch(m_plugin, result));
        QVERIFY(result.bNull);
        QVERIFY(result.devices.isEmpty());
    }

    void exportsWithoutReceivers()
    {
        QCOMPARE(m_plugin.AddNewDevice(0, "127.0.0.1:1234", 1), -3);
        QCOMPARE(m_plugin.StopRecord(VELDRIVER_ALL_RECORDS), 0);
        QCOMPARE(m_plugin.StopRecord(5), -4);
        StructVelDriverRecordCfg cfg = SpectrumCfg(1, 100000000, 2000.0f, 1000, 0, 2);
        uint32_t ulHandle = 77;
        QCOMPARE(m_plugin.StartRecord(&cfg, &ulHandle), -5);
        // A refused StartRecord leaves the handle as the caller gave it, here 77.
        QCOMPARE(ulHandle, 77u);
    }

    void spectrumExportsWork()
    {
        ISpectrum *p = m_plugin.NewSpectrum(1024, 256, 4, 0);
        QVERIFY(p);
        QVector<float> samples(2048);
        for (int n = 0; n < 1024; ++n) {
            // The tone runs at 64/256 of the rate, which is 64 kHz at the 256000 passed below. The
            // expected peak of 128 + 64 means bin 128 holds zero frequency, so the tone lands 64
            // bins above it.
            samples[2 * n] = float(std::cos(2 * M_PI * 64 * n / 256.0));
            samples[2 * n + 1] = float(std::sin(2 * M_PI * 64 * n / 256.0));
        }
        QVector<float> out(256);
        QCOMPARE(p->Process(samples.constData(), 1024, 256000, out.data(), 256, nullptr, 0), 0u);
        const int iPeak = int(std::max_element(out.begin(), out.end()) - out.begin());
        QCOMPARE(iPeak, 128 + 64);
        m_plugin.ResetSpectrumData(p);
        m_plugin.SetSpectrumCfg(p, 512, 128, 4, 0);
        m_plugin.DeleteSpectrum(p);
    }

    void deinitEndsEveryThread()
    {
        QCOMPARE(m_plugin.Deinit(), 0);
        // Threads may end only after Deinit returns, so the count is polled for up to 10 s.
        QTRY_COMPARE_WITH_TIMEOUT(ThreadCount(), m_iBaseThreads, 10000);
        // A search after Deinit starts the search thread again.
        SearchResult result;
        QVERIFY(RunSearch(m_plugin, result));
        QVERIFY(result.bNull);
        QCOMPARE(m_plugin.Deinit(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(ThreadCount(), m_iBaseThreads, 10000);
    }

private:
    DriverPlugin m_plugin;
    // The thread count right after loading, before any call into the plug-in.
    int m_iBaseThreads = 0;
};

QTEST_GUILESS_MAIN(TstDriverPlugin)
#include "tst_driverplugin.moc"
