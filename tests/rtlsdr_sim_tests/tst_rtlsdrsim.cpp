/*
 * Exercises the simulated librtlsdr directly through SimLibrary, each case loading its own copy
 * with chosen ONDARO_SIM_* settings. It covers enumeration, string and address lookups, exclusive
 * opening, gain lists, sample-rate and tuning limits, tone placement in the spectrum, sync versus
 * async streams, pacing with cross-thread cancel, unplugging and injected read errors. openTuned
 * gives a receiver at 100 MHz and 2.048 MS/s. powerSpectrum and median back the spectral checks.
 * AsyncSink with collect gathers asynchronous buffers and cancels the read from inside the
 * callback once enough bytes arrived.
 */
#include <QtTest>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <thread>
#include <vector>

#include "helper_simlibrary.h"

namespace {

// With a 1024-point DFT each bin spans 2048000 / 1024 = 2000 Hz, so a tone 500 kHz above kCentre
// lands in bin 250.
constexpr uint32_t kRate = 2048000;
constexpr uint32_t kCentre = 100000000;

// Power spectrum (|X|^2) of n complex samples from unsigned bytes, by a plain DFT.
std::vector<double> powerSpectrum(const QByteArray &bytes, int n)
{
    // Reads 2n bytes as interleaved I/Q pairs, so bytes must hold at least that many; subtracting
    // 127.5 centres the unsigned samples on zero.
    std::vector<std::complex<double>> x(n);
    const auto *u = reinterpret_cast<const unsigned char *>(bytes.constData());
    for (int i = 0; i < n; ++i)
        x[i] = {u[2 * i] - 127.5, u[2 * i + 1] - 127.5};
    // Twiddles e^(−2πi·m/n) are computed once; index (i·k) mod n reuses them for every bin, an
    // O(n²) DFT that is enough for n = 1024.
    std::vector<std::complex<double>> twiddle(n);
    for (int i = 0; i < n; ++i)
        twiddle[i] = std::polar(1.0, -2.0 * M_PI * i / n);
    std::vector<double> p(n);
    for (int k = 0; k < n; ++k) {
        std::complex<double> s;
        for (int i = 0; i < n; ++i)
            s += x[i] * twiddle[(size_t(i) * k) % n];
        // Bin k < n/2 is k·2000 Hz above centre; bins from n/2 up are below it, so −500 kHz falls
        // in 1024 − 250 = 774.
        p[k] = std::norm(s);
    }
    return p;
}

// v is taken by value because nth_element reorders it; for even sizes this returns the upper
// middle element, and v must not be empty.
double median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// State shared between a test and collect, which runs inside read_async, possibly on a reader
// thread.
struct AsyncSink
{
    SimLibrary *sim = nullptr;
    rtlsdr_dev *dev = nullptr;
    QByteArray data;
    // Byte count after which collect cancels the read.
    int wanted = 0;
    // Atomic because the main thread polls it while the reader thread updates it.
    std::atomic<int> calls{0};
    uint32_t lastLength = 0;
    // Distinct buffer addresses seen, used to count the transfer buffers in the ring.
    QSet<quintptr> buffers;
};

void collect(unsigned char *buf, uint32_t len, void *ctx)
{
    auto *sink = static_cast<AsyncSink *>(ctx);
    sink->lastLength = len;
    sink->buffers.insert(quintptr(buf));
    // Whole buffers are appended while below wanted, so data can exceed wanted by up to one buffer
    // minus a byte.
    if (sink->data.size() < sink->wanted)
        sink->data.append(reinterpret_cast<const char *>(buf), int(len));
    // Once enough has arrived, the cancel is issued from inside the callback and repeated on any
    // later callback before read_async returns.
    if (sink->data.size() >= sink->wanted)
        sink->sim->cancel_async(sink->dev);
    // Incremented last, so a poller that sees calls ≥ 2 knows two callbacks have finished.
    sink->calls.fetch_add(1);
}

// Returns null on any failure, closing the handle it opened first, so callers need only check for
// null.
rtlsdr_dev *openTuned(SimLibrary &sim, uint32_t index = 0)
{
    rtlsdr_dev *dev = nullptr;
    if (sim.open(&dev, index) != 0 || !dev)
        return nullptr;
    if (sim.set_sample_rate(dev, kRate) != 0 || sim.set_center_freq(dev, kCentre) != 0
        || sim.reset_buffer(dev) != 0) {
        sim.close(dev);
        return nullptr;
    }
    return dev;
}

} // namespace

class TstRtlSdrSim : public QObject
{
    Q_OBJECT
private slots:
    void exportsEveryNameOfTheInterface()
    {
        SimLibrary sim;
        // Loading through SimLibrary proves that all bound names resolve; the raw load below
        // checks the full list of exported names.
        QVERIFY2(sim.load({}), qPrintable(sim.errorString()));
        QLibrary lib(simLibraryDir() + QStringLiteral("/librtlsdr.so.0"));
        QVERIFY(lib.load());
        // The names a driver binds, then the rest of the library's interface (rtl_power uses
        // several of them).
        const char *names[] = {
            "rtlsdr_get_device_count", "rtlsdr_get_device_usb_strings", "rtlsdr_get_device_address",
            "rtlsdr_get_device_index", "rtlsdr_get_usb_strings", "rtlsdr_open", "rtlsdr_close",
            "rtlsdr_reset_buffer", "rtlsdr_set_center_freq", "rtlsdr_get_center_freq",
            "rtlsdr_set_freq_correction", "rtlsdr_get_freq_correction", "rtlsdr_get_tuner_type",
            "rtlsdr_get_tuner_gains", "rtlsdr_set_tuner_gain", "rtlsdr_get_tuner_gain",
            "rtlsdr_set_tuner_gain_mode", "rtlsdr_set_tuner_if_gain", "rtlsdr_set_offset_tuning",
            "rtlsdr_get_offset_tuning", "rtlsdr_set_agc_mode", "rtlsdr_set_sample_rate",
            "rtlsdr_get_sample_rate", "rtlsdr_set_testmode", "rtlsdr_read_sync", "rtlsdr_read_async",
            "rtlsdr_cancel_async",
            "rtlsdr_get_device_name", "rtlsdr_get_index_by_serial", "rtlsdr_set_xtal_freq",
            "rtlsdr_get_xtal_freq", "rtlsdr_write_eeprom", "rtlsdr_read_eeprom",
            "rtlsdr_set_tuner_bandwidth", "rtlsdr_set_direct_sampling", "rtlsdr_get_direct_sampling",
            "rtlsdr_wait_async", "rtlsdr_set_bias_tee", "rtlsdr_set_bias_tee_gpio"};
        for (const char *name : names)
            QVERIFY2(lib.resolve(name), name);
        lib.unload();
    }

    void receiversFromEnvironment()
    {
        SimLibrary sim;
        // The two serials and two makers are given for three receivers; the arrays below expect
        // serial 00000003 for the third and a repeat of the last maker.
        QVERIFY(sim.load({{"ONDARO_SIM_DEVICES", "3"},
                          {"ONDARO_SIM_SERIAL", "AAA,BBB"},
                          {"ONDARO_SIM_PRODUCT", "Stick"},
                          {"ONDARO_SIM_MANUFACTURER", "Maker One,Maker Two"},
                          {"ONDARO_SIM_TUNER", "E4000,R820T,fc0013"}}));
        QCOMPARE(sim.get_device_count(), 3u);
        const char *serials[] = {"AAA", "BBB", "00000003"};
        const char *makers[] = {"Maker One", "Maker Two", "Maker Two"};
        // Expected tuner type codes and gain counts, in the order the tuners are named in
        // ONDARO_SIM_TUNER.
        const int tuners[] = {1, 5, 3};
        const int gainCounts[] = {14, 29, 23};
        QSet<uint32_t> addresses;
        for (uint32_t i = 0; i < 3; ++i) {
            char m[256], p[256], s[256];
            QCOMPARE(sim.get_device_usb_strings(i, m, p, s), 0);
            QCOMPARE(QByteArray(m), QByteArray(makers[i]));
            QCOMPARE(QByteArray(p), QByteArray("Stick"));
            QCOMPARE(QByteArray(s), QByteArray(serials[i]));

            uint32_t address = 0, index = 99;
            QCOMPARE(sim.get_device_address(i, &address), 0);
            addresses.insert(address);
            QCOMPARE(sim.get_device_index(address, &index), 0);
            QCOMPARE(index, i);

            rtlsdr_dev *dev = nullptr;
            QCOMPARE(sim.open(&dev, i), 0);
            QVERIFY(dev);
            char m2[256], p2[256], s2[256];
            QCOMPARE(sim.get_usb_strings(dev, m2, p2, s2), 0);
            QCOMPARE(QByteArray(s2), QByteArray(serials[i]));
            QCOMPARE(sim.get_tuner_type(dev), tuners[i]);
            int gains[256];
            QCOMPARE(sim.get_tuner_gains(dev, gains), gainCounts[i]);
            // A null gains array still returns the count.
            QCOMPARE(sim.get_tuner_gains(dev, nullptr), gainCounts[i]);
            // A receiver is claimed by one handle at a time.
            rtlsdr_dev *second = nullptr;
            QVERIFY(sim.open(&second, i) != 0);
            QVERIFY(!second);
            QCOMPARE(sim.close(dev), 0);
        }
        // Three distinct addresses show that each receiver has its own.
        QCOMPARE(addresses.size(), 3);
        QCOMPARE(sim.get_index_by_serial("BBB"), 1);
        QCOMPARE(sim.get_index_by_serial("nope"), -3);

        char m[256], p[256], s[256];
        // Index 3 is past the last receiver: every lookup by it fails, and a failed index lookup
        // writes 0xFFFFFFFF.
        QVERIFY(sim.get_device_usb_strings(3, m, p, s) != 0);
        uint32_t address = 0, index = 0;
        QVERIFY(sim.get_device_address(3, &address) != 0);
        QVERIFY(sim.get_device_index(0x7F000000u, &index) != 0);
        QCOMPARE(index, 0xFFFFFFFFu);
        rtlsdr_dev *dev = nullptr;
        QVERIFY(sim.open(&dev, 3) != 0);
    }

    void gainList_data()
    {
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<QVector<int>>("gains");
        // An empty setting leaves ONDARO_SIM_GAINS unset; the tuner default list then has 29
        // entries, of which only the first three are compared.
        QTest::newRow("tuner default") << QByteArray() << QVector<int>{0, 9, 14};
        QTest::newRow("own list") << QByteArray("-10,0,250") << QVector<int>{-10, 0, 250};
        QTest::newRow("no gains") << QByteArray("none") << QVector<int>{};
    }
    void gainList()
    {
        QFETCH(QByteArray, setting);
        QFETCH(QVector<int>, gains);
        SimLibrary sim;
        SimEnv env;
        if (!setting.isEmpty())
            env.insert("ONDARO_SIM_GAINS", setting);
        QVERIFY(sim.load(env));
        rtlsdr_dev *dev = nullptr;
        QCOMPARE(sim.open(&dev, 0), 0);
        int got[256];
        const int n = sim.get_tuner_gains(dev, got);
        if (setting.isEmpty()) {
            QCOMPARE(n, 29);
        } else {
            QCOMPARE(n, gains.size());
        }
        for (int i = 0; i < gains.size(); ++i)
            QCOMPARE(got[i], gains[i]);
        sim.close(dev);
    }

    void noReceivers()
    {
        SimLibrary sim;
        QVERIFY(sim.load({{"ONDARO_SIM_DEVICES", "0"}}));
        QCOMPARE(sim.get_device_count(), 0u);
        rtlsdr_dev *dev = nullptr;
        QVERIFY(sim.open(&dev, 0) != 0);
        QCOMPARE(QByteArray(sim.get_device_name(0)), QByteArray());
    }

    void sampleRateLimits_data()
    {
        QTest::addColumn<uint>("rate");
        QTest::addColumn<bool>("accepted");
        // Accepted rates form two ranges, 225001–300000 and 900001–3200000; each row probes one
        // side of a limit.
        QTest::newRow("225000") << 225000u << false;
        QTest::newRow("225001") << 225001u << true;
        QTest::newRow("300000") << 300000u << true;
        QTest::newRow("300001") << 300001u << false;
        QTest::newRow("900000") << 900000u << false;
        QTest::newRow("900001") << 900001u << true;
        QTest::newRow("2048000") << 2048000u << true;
        QTest::newRow("3200000") << 3200000u << true;
        QTest::newRow("3200001") << 3200001u << false;
        QTest::newRow("0") << 0u << false;
    }
    void sampleRateLimits()
    {
        QFETCH(uint, rate);
        QFETCH(bool, accepted);
        // Static, so all rows share one load instead of copying the library once per row.
        static SimLibrary sim;
        static bool loaded = sim.load({});
        QVERIFY(loaded);
        rtlsdr_dev *dev = nullptr;
        QCOMPARE(sim.open(&dev, 0), 0);
        // A known valid rate is set first, so a rejected rate can be seen to leave 1024000 in
        // place.
        QCOMPARE(sim.set_sample_rate(dev, 1024000), 0);
        QCOMPARE(sim.set_sample_rate(dev, rate) == 0, accepted);
        QCOMPARE(sim.get_sample_rate(dev), accepted ? rate : 1024000u);
        sim.close(dev);
    }

    void tunerRange_data()
    {
        QTest::addColumn<QByteArray>("tuner");
        QTest::addColumn<uint>("hz");
        QTest::addColumn<bool>("accepted");
        // R820T accepts 24 MHz to 1766 MHz inclusive; E4000 rejects 30 MHz but accepts 2.2 GHz.
        QTest::newRow("R820T below") << QByteArray("R820T") << 23999999u << false;
        QTest::newRow("R820T low end") << QByteArray("R820T") << 24000000u << true;
        QTest::newRow("R820T high end") << QByteArray("R820T") << 1766000000u << true;
        QTest::newRow("R820T above") << QByteArray("R820T") << 1766000001u << false;
        QTest::newRow("E4000 2.2 GHz") << QByteArray("E4000") << 2200000000u << true;
        QTest::newRow("E4000 below") << QByteArray("E4000") << 30000000u << false;
    }
    void tunerRange()
    {
        QFETCH(QByteArray, tuner);
        QFETCH(uint, hz);
        QFETCH(bool, accepted);
        SimLibrary sim;
        QVERIFY(sim.load({{"ONDARO_SIM_TUNER", tuner}}));
        rtlsdr_dev *dev = nullptr;
        QCOMPARE(sim.open(&dev, 0), 0);
        QCOMPARE(sim.set_center_freq(dev, 100000000), 0);
        QCOMPARE(sim.set_center_freq(dev, hz) == 0, accepted);
        // After an accepted 100 MHz, a rejected frequency reads back as 0, not as the earlier
        // value.
        QCOMPARE(sim.get_center_freq(dev), accepted ? hz : 0u);
        sim.close(dev);
    }

    // A tone lands at the DFT bin of its offset from the centre, at its level; a tone outside
    // the sampled band is absent; the noise sits around the receiver's zero of 127.5.
    void toneAtItsBin_data()
    {
        QTest::addColumn<QByteArray>("tones");
        QTest::addColumn<int>("bin");
        QTest::addColumn<double>("dbfs");
        // Bin = offset / 2000 Hz: +500 kHz gives 250, −500 kHz gives 774, −250 kHz gives 899. The
        // last row is 2 MHz off, outside the ±1.024 MHz band, and bin −1 marks it absent.
        QTest::newRow("above centre") << QByteArray("100500000:-20") << 250 << -20.0;
        QTest::newRow("below centre") << QByteArray("99500000:-10") << 1024 - 250 << -10.0;
        QTest::newRow("two tones, strongest") << QByteArray("100250000:-30,99750000:-15") << 1024 - 125 << -15.0;
        QTest::newRow("outside the band") << QByteArray("102000000:-10") << -1 << 0.0;
    }
    void toneAtItsBin()
    {
        QFETCH(QByteArray, tones);
        QFETCH(int, bin);
        QFETCH(double, dbfs);
        SimLibrary sim;
        QVERIFY(sim.load({{"ONDARO_SIM_TONES", tones}, {"ONDARO_SIM_PACED", "0"}}));
        rtlsdr_dev *dev = openTuned(sim);
        QVERIFY(dev);
        const int n = 1024;
        // Each read fills the first 2n bytes (n = 1024 I/Q samples); the second read overwrites
        // the first.
        QByteArray bytes(2 * n * 2, '\0');
        int got = 0;
        // Skip one block, then analyse the next: the phase runs on across reads.
        QCOMPARE(sim.read_sync(dev, bytes.data(), 2 * n, &got), 0);
        QCOMPARE(sim.read_sync(dev, bytes.data(), 2 * n, &got), 0);
        QCOMPARE(got, 2 * n);
        sim.close(dev);

        const std::vector<double> p = powerSpectrum(bytes, n);
        const int peak = int(std::max_element(p.begin(), p.end()) - p.begin());
        const double aboveMedian = 10 * std::log10(p[peak] / median(p));
        if (bin < 0) {
            QVERIFY2(aboveMedian < 15, qPrintable(QString::number(aboveMedian)));
        } else {
            QVERIFY2(std::abs(peak - bin) <= 1, qPrintable(QString::number(peak)));
            QVERIFY2(aboveMedian > 30, qPrintable(QString::number(aboveMedian)));
            // A full-scale tone of amplitude 127.5 gives |X|² = (n·127.5)², so dividing by that
            // yields dBFS; for example, −20 dBFS is amplitude 12.75.
            const double level = 10 * std::log10(p[peak] / (double(n) * n * 127.5 * 127.5));
            QVERIFY2(std::fabs(level - dbfs) < 1.0, qPrintable(QString::number(level)));
        }
        // A tone at an exact bin sums to zero over the block, so these means check that the
        // samples stay centred on 127.5.
        double meanI = 0, meanQ = 0;
        for (int i = 0; i < n; ++i) {
            meanI += static_cast<unsigned char>(bytes[2 * i]);
            meanQ += static_cast<unsigned char>(bytes[2 * i + 1]);
        }
        QVERIFY(std::fabs(meanI / n - 127.5) < 0.5);
        QVERIFY(std::fabs(meanQ / n - 127.5) < 0.5);
    }

    // Synchronous reads of any valid size and asynchronous buffers of any length deliver the
    // same byte stream from a freshly opened receiver; the buffer length follows the library's
    // rules (0 or not a multiple of 512: 16 x 32 x 512 bytes).
    void syncAndAsyncGiveOneStream_data()
    {
        QTest::addColumn<uint>("bufLen");
        QTest::addColumn<uint>("expectedLen");
        QTest::addColumn<uint>("bufNum");
        QTest::newRow("16384 bytes") << 16384u << 16384u << 4u;
        // Length 0 or 1000 falls back to 262144 = 16 × 32 × 512 bytes; bufNum 0 means the default
        // ring of 15 buffers that the check below expects.
        QTest::newRow("default") << 0u << 262144u << 0u;
        QTest::newRow("not a multiple of 512") << 1000u << 262144u << 0u;
    }
    void syncAndAsyncGiveOneStream()
    {
        QFETCH(uint, bufLen);
        QFETCH(uint, expectedLen);
        QFETCH(uint, bufNum);
        SimLibrary sim;
        QVERIFY(sim.load({{"ONDARO_SIM_TONES", "100500000:-20,100300000:-35"}, {"ONDARO_SIM_PACED", "0"}}));

        const int total = 600 * 1024;
        QByteArray sync;
        {
            rtlsdr_dev *dev = openTuned(sim);
            QVERIFY(dev);
            // A cycle of different multiples of 512 shows that chunking does not alter the stream.
            const int pieces[] = {512, 16384, 1024, 262144, 512 * 7};
            QByteArray buf(262144, '\0');
            int got = -1;
            // 1000 is not a multiple of 512, so the read is refused with −8 and got is set to 0.
            QCOMPARE(sim.read_sync(dev, buf.data(), 1000, &got), -8);
            QCOMPARE(got, 0);
            for (int i = 0; sync.size() < total; ++i) {
                const int len = pieces[i % 5];
                QCOMPARE(sim.read_sync(dev, buf.data(), len, &got), 0);
                QCOMPARE(got, len);
                sync.append(buf.constData(), len);
            }
            QCOMPARE(sim.close(dev), 0);
        }

        AsyncSink sink;
        sink.sim = &sim;
        sink.wanted = total;
        sink.dev = openTuned(sim);
        QVERIFY(sink.dev);
        // Blocks until collect cancels, after at least total bytes.
        QCOMPARE(sim.read_async(sink.dev, collect, &sink, bufNum, bufLen), 0);
        QCOMPARE(sink.lastLength, expectedLen);
        QVERIFY(sink.data.size() >= total);
        // The buffers rotate through the ring of transfer buffers.
        QCOMPARE(sink.buffers.size(), std::min(sink.calls.load(), int(bufNum ? bufNum : 15)));
        // With read_async already returned, a second cancel finds nothing running.
        QCOMPARE(sim.cancel_async(sink.dev), -2); // nothing left to cancel
        QCOMPARE(sim.close(sink.dev), 0);

        // Both streams start from a freshly opened and tuned receiver, so their first total bytes
        // must match exactly.
        QVERIFY(sync.left(total) == sink.data.left(total));
    }

    // In real time a buffer arrives no sooner than its samples take at the sample rate; a
    // cancel from another thread ends the read while it waits.
    void pacedReadingAndCancel()
    {
        SimLibrary sim;
        QVERIFY(sim.load({}));
        rtlsdr_dev *dev = nullptr;
        QCOMPARE(sim.open(&dev, 0), 0);
        QCOMPARE(sim.set_sample_rate(dev, 256000), 0);
        QCOMPARE(sim.set_center_freq(dev, kCentre), 0);

        QElapsedTimer timer;
        timer.start();
        QByteArray buf(51200, '\0');
        int got = 0;
        // At 256000 samples/s, 51200 bytes = 25600 samples take 100 ms; the 80 ms bound leaves
        // slack for the timer.
        QCOMPARE(sim.read_sync(dev, buf.data(), buf.size(), &got), 0); // 25600 samples: 100 ms
        QVERIFY2(timer.elapsed() >= 80, qPrintable(QString::number(timer.elapsed())));

        AsyncSink sink;
        sink.sim = &sim;
        sink.dev = dev;
        // Too large ever to reach, so only the main thread's cancel ends the read.
        sink.wanted = 1 << 30;
        std::atomic<int> result{1};
        timer.restart();
        // read_async blocks until cancelled, so it runs on its own thread.
        std::thread reader([&] { result = sim.read_async(dev, collect, &sink, 0, 65536); });
        QTRY_VERIFY_WITH_TIMEOUT(sink.calls.load() >= 2, 20000);
        // Two buffers of 32768 samples at 256000 per second: at least 256 ms.
        QVERIFY2(timer.elapsed() >= 200, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(sim.cancel_async(dev), 0);
        reader.join();
        // A read ended by cancel returns 0.
        QCOMPARE(result.load(), 0);
        QCOMPARE(sim.close(dev), 0);
    }

    // Receiver 0 disappears after the configured time: a running read ends with a USB
    // error, the count drops, its address is no longer found and the others move up.
    void unplugEndsReading()
    {
        SimLibrary sim;
        QVERIFY(sim.load({{"ONDARO_SIM_DEVICES", "2"}, {"ONDARO_SIM_UNPLUG_MS", "1500"}}));
        uint32_t address0 = 0, address1 = 0;
        QCOMPARE(sim.get_device_address(0, &address0), 0);
        QCOMPARE(sim.get_device_address(1, &address1), 0);
        rtlsdr_dev *dev = nullptr;
        QCOMPARE(sim.open(&dev, 0), 0);
        QCOMPARE(sim.set_sample_rate(dev, 1024000), 0);

        AsyncSink sink;
        sink.sim = &sim;
        sink.dev = dev;
        sink.wanted = 1 << 30;
        std::atomic<int> result{1};
        std::thread reader([&] { result = sim.read_async(dev, collect, &sink, 0, 16384); });
        // result leaves its initial 1 only when read_async returns, here because of the unplug.
        QTRY_VERIFY_WITH_TIMEOUT(result.load() != 1, 30000);
        reader.join();
        QVERIFY(result.load() < 0);

        QCOMPARE(sim.get_device_count(), 1u);
        uint32_t index = 0;
        QVERIFY(sim.get_device_index(address0, &index) != 0);
        QCOMPARE(index, 0xFFFFFFFFu);
        QCOMPARE(sim.get_device_index(address1, &index), 0);
        QCOMPARE(index, 0u);
        uint32_t address = 0;
        // Receiver 1 now sits at index 0 and keeps its old address.
        QCOMPARE(sim.get_device_address(0, &address), 0);
        QCOMPARE(address, address1);

        QByteArray buf(16384, '\0');
        int got = 0;
        // The stale handle keeps failing reads and tuning, yet close still succeeds.
        QVERIFY(sim.read_sync(dev, buf.data(), buf.size(), &got) < 0);
        QCOMPARE(got, 0);
        QVERIFY(sim.set_center_freq(dev, kCentre) != 0);
        QCOMPARE(sim.close(dev), 0);
        rtlsdr_dev *other = nullptr;
        // With one receiver left, index 1 no longer exists.
        QVERIFY(sim.open(&other, 1) != 0);
    }

    // Injected read errors: the given number of reads fail with the given code, the receiver
    // stays present and reads work again afterwards.
    void readErrors()
    {
        SimLibrary sim;
        // Failures start at 0 ms. With a count of 2, the async read and the first sync read fail
        // with −7 and the next sync read succeeds.
        QVERIFY(sim.load({{"ONDARO_SIM_READ_ERROR_MS", "0"},
                          {"ONDARO_SIM_READ_ERROR_CODE", "-7"},
                          {"ONDARO_SIM_READ_ERROR_COUNT", "2"},
                          {"ONDARO_SIM_PACED", "0"}}));
        rtlsdr_dev *dev = openTuned(sim);
        QVERIFY(dev);
        AsyncSink sink;
        sink.sim = &sim;
        sink.dev = dev;
        sink.wanted = 16384;
        QCOMPARE(sim.read_async(dev, collect, &sink, 0, 16384), -7);
        // The failed async read delivers no buffer.
        QCOMPARE(sink.calls.load(), 0);
        QByteArray buf(16384, '\0');
        int got = 0;
        QCOMPARE(sim.read_sync(dev, buf.data(), buf.size(), &got), -7);
        // Read errors do not remove the receiver.
        QCOMPARE(sim.get_device_count(), 1u);
        QCOMPARE(sim.read_sync(dev, buf.data(), buf.size(), &got), 0);
        QCOMPARE(got, buf.size());
        QCOMPARE(sim.read_async(dev, collect, &sink, 0, 16384), 0);
        QVERIFY(sink.calls.load() >= 1);
        QCOMPARE(sim.close(dev), 0);
    }
};

QTEST_GUILESS_MAIN(TstRtlSdrSim)
#include "tst_rtlsdrsim.moc"
