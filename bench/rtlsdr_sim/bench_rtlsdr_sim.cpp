// Samples per second the simulated receiver produces unpaced, by synchronous and
// asynchronous reading, with one and with eight tones.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLibrary>
#include <cstdint>
#include <cstdio>
#include <vector>

// Only ever used through pointers, so it needs no definition.
struct rtlsdr_dev;
using Callback = void (*)(unsigned char *, uint32_t, void *);

namespace {
// Function pointers looked up by symbol name; the brace initializer in run must list them in this
// field order.
struct Api
{
    int (*open)(rtlsdr_dev **, uint32_t);
    int (*close)(rtlsdr_dev *);
    int (*setRate)(rtlsdr_dev *, uint32_t);
    int (*setFreq)(rtlsdr_dev *, uint32_t);
    int (*readSync)(rtlsdr_dev *, void *, int, int *);
    int (*readAsync)(rtlsdr_dev *, Callback, void *, uint32_t, uint32_t);
    int (*cancel)(rtlsdr_dev *);
};

// Context handed through the asynchronous read to onBuffer; wanted is the byte count after which
// reading is cancelled.
struct AsyncCount
{
    Api *api;
    rtlsdr_dev *dev;
    uint64_t bytes = 0;
    uint64_t wanted = 0;
    unsigned sum = 0;
};

void onBuffer(unsigned char *buf, uint32_t len, void *ctx)
{
    auto *c = static_cast<AsyncCount *>(ctx);
    // Reading one byte per buffer into sum makes each buffer's data actually used.
    c->sum += buf[len / 2];
    c->bytes += len;
    // The check runs after the whole buffer is counted, so bytes can overshoot wanted by up to one
    // buffer; the rate uses bytes, not wanted.
    if (c->bytes >= c->wanted)
        c->api->cancel(c->dev);
}

bool run(const char *tones, const char *label)
{
    // Both variables are set before the library is loaded and the device opened.
    qputenv("ONDARO_SIM_PACED", "0");
    qputenv("ONDARO_SIM_TONES", tones);
    QLibrary lib(QStringLiteral(ONDARO_RTLSDR_SIM_DIR "/librtlsdr.so.0"));
    if (!lib.load()) {
        std::fprintf(stderr, "%s\n", qPrintable(lib.errorString()));
        return false;
    }
    Api api{reinterpret_cast<decltype(Api::open)>(lib.resolve("rtlsdr_open")),
            reinterpret_cast<decltype(Api::close)>(lib.resolve("rtlsdr_close")),
            reinterpret_cast<decltype(Api::setRate)>(lib.resolve("rtlsdr_set_sample_rate")),
            reinterpret_cast<decltype(Api::setFreq)>(lib.resolve("rtlsdr_set_center_freq")),
            reinterpret_cast<decltype(Api::readSync)>(lib.resolve("rtlsdr_read_sync")),
            reinterpret_cast<decltype(Api::readAsync)>(lib.resolve("rtlsdr_read_async")),
            reinterpret_cast<decltype(Api::cancel)>(lib.resolve("rtlsdr_cancel_async"))};
    rtlsdr_dev *dev = nullptr;
    if (api.open(&dev, 0) != 0)
        return false;
    api.setRate(dev, 2400000);
    api.setFreq(dev, 100000000);

    const uint64_t samples = 200000000;
    std::vector<unsigned char> buf(262144);
    QElapsedTimer t;
    t.start();
    int got = 0;
    // Each read fills 262144 bytes, or 131072 I/Q pairs, so 2e8 samples take 1526 reads.
    for (uint64_t done = 0; done < samples; done += buf.size() / 2)
        api.readSync(dev, buf.data(), int(buf.size()), &got);
    const double syncRate = samples / (t.nsecsElapsed() / 1e9) / 1e6;

    AsyncCount count{&api, dev, 0, samples * 2};
    t.restart();
    // The asynchronous read blocks until onBuffer cancels it, so the elapsed time covers the whole
    // stream.
    api.readAsync(dev, onBuffer, &count, 0, 0);
    // Two bytes per sample, so bytes / 2 gives samples per second before scaling to MS/s.
    const double asyncRate = count.bytes / 2 / (t.nsecsElapsed() / 1e9) / 1e6;
    api.close(dev);
    lib.unload();
    std::printf("%-10s read_sync %7.1f MS/s   read_async %7.1f MS/s\n", label, syncRate, asyncRate);
    return true;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // run is called before && ok is tested, so the second run always executes; the exit code is 1
    // if either run failed.
    bool ok = run("100500000:-20", "1 tone");
    ok = run("99000000:-20,99300000:-25,99600000:-30,99900000:-35,100200000:-20,100500000:-25,"
             "100800000:-30,101000000:-40",
             "8 tones") && ok;
    return ok ? 0 : 1;
}
