// Simulated RTL-SDR receiver: librtlsdr's C interface over generated samples.
//
// Built as librtlsdr.so.0 in a folder of its own, so that a process started with
// LD_LIBRARY_PATH at that folder talks to simulated receivers instead of USB sticks.
// Settings come from ONDARO_SIM_* environment variables, read once when the library is
// loaded (see README.md beside this file).
//
// Samples are interleaved unsigned 8-bit I/Q (value = byte - 127.5): the configured tones,
// relative to the tuned centre frequency, plus Gaussian noise. The stream of one open
// receiver is a function of the sample position only: it is produced in 512-byte packets
// (every valid read length is a whole number of them), so read_sync and read_async with any
// buffer sizes give the same bytes, and tone phases run on across reads and retunes.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#define SIM_API extern "C" __attribute__((visibility("default")))

extern "C" {
struct rtlsdr_dev;
typedef struct rtlsdr_dev rtlsdr_dev_t;
typedef void (*rtlsdr_read_async_cb_t)(unsigned char *buf, uint32_t len, void *ctx);
}

namespace {

using Clock = std::chrono::steady_clock;

// libusb error codes, as the real library passes them on.
constexpr int kErrIo = -1;
constexpr int kErrNoDevice = -4;
constexpr int kErrBusy = -6;
constexpr int kErrOverflow = -8;
constexpr int kErrInval = -22; // -EINVAL, the real library's answer to a bad sample rate

constexpr uint32_t kDefaultBufNum = 15;
constexpr uint32_t kDefaultBufLen = 16 * 32 * 512;
constexpr uint32_t kPacketBytes = 512;
constexpr uint32_t kPacketSamples = kPacketBytes / 2;
constexpr int kMaxReceivers = 64;
constexpr uint32_t kDefaultRate = 2048000;
constexpr uint32_t kNoiseTableSamples = 1u << 16;
constexpr double kFullScale = 127.5;
constexpr double kPi = 3.14159265358979323846;

enum Tuner { TunerUnknown = 0, TunerE4000, TunerFC0012, TunerFC0013, TunerFC2580, TunerR820T, TunerR828D };

const int kGainsE4000[] = {-10, 15, 40, 65, 90, 115, 140, 165, 190, 215, 240, 290, 340, 420};
const int kGainsFC0012[] = {-99, -40, 71, 179, 192};
const int kGainsFC0013[] = {-99, -73, -65, -63, -60, -58, -54, 58, 61, 63, 65, 67,
                            68, 70, 71, 179, 181, 182, 184, 186, 188, 191, 197};
const int kGainsR82xx[] = {0, 9, 14, 27, 37, 77, 87, 125, 144, 157, 166, 197, 207, 229, 254,
                           280, 297, 328, 338, 364, 372, 386, 402, 421, 434, 439, 445, 480, 496};
const int kGainsNone[] = {0};

struct Tone
{
    double hz;
    double amplitude; // in 8-bit steps
};

struct Receiver
{
    std::string manufacturer;
    std::string product;
    std::string serial;
    int tuner = TunerR820T;
    uint32_t address = 0;
    std::vector<int> gains;
};

struct Config
{
    std::vector<Receiver> receivers;
    std::vector<Tone> tones;
    bool paced = true;
    double noiseSigma = 0; // per component, in 8-bit steps
    long long unplugMs = -1;
    std::string unplugFile;    // or when this file exists
    long long readErrorMs = -1;
    std::string readErrorFile; // or when this file exists
    int readErrorCode = kErrIo;
    int readErrorCount = 1; // 0 = every read from then on
    int readErrorReceiver = 0;
    long long stallMs = -1;
    int stallCount = 1; // 0 = every read from then on
    uint64_t seed = 0x5eed0da0u;
    std::string bufferLog;     // a line for each buffer handed over is appended to this file
};

// ---- settings from the environment ------------------------------------------------------

std::string envText(const char *name, bool *present = nullptr)
{
    const char *v = std::getenv(name);
    if (present)
        *present = v != nullptr;
    return v ? std::string(v) : std::string();
}

std::vector<std::string> splitList(const std::string &text, char sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(sep, start);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string trimmed(const std::string &s)
{
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return std::string();
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

bool parseDouble(const std::string &text, double *value)
{
    const std::string t = trimmed(text);
    if (t.empty())
        return false;
    char *end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    if (end == t.c_str() || *end != '\0' || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

bool parseInt(const std::string &text, long long *value)
{
    const std::string t = trimmed(text);
    if (t.empty())
        return false;
    char *end = nullptr;
    const long long v = std::strtoll(t.c_str(), &end, 0);
    if (end == t.c_str() || *end != '\0')
        return false;
    *value = v;
    return true;
}

void warnBad(const char *name, const std::string &value)
{
    std::fprintf(stderr, "rtlsdr simulator: ignoring %s=\"%s\"\n", name, value.c_str());
}

long long envInt(const char *name, long long def, long long lo, long long hi)
{
    bool present = false;
    const std::string text = envText(name, &present);
    if (!present || trimmed(text).empty())
        return def;
    long long v = 0;
    if (!parseInt(text, &v) || v < lo || v > hi) {
        warnBad(name, text);
        return def;
    }
    return v;
}

int parseTuner(const std::string &text, bool *ok)
{
    static const struct { const char *name; int type; } names[] = {
        {"UNKNOWN", TunerUnknown}, {"E4000", TunerE4000}, {"FC0012", TunerFC0012},
        {"FC0013", TunerFC0013}, {"FC2580", TunerFC2580}, {"R820T", TunerR820T},
        {"R828D", TunerR828D}};
    std::string upper = trimmed(text);
    for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    *ok = true;
    for (const auto &n : names)
        if (upper == n.name)
            return n.type;
    long long v = 0;
    if (parseInt(upper, &v) && v >= TunerUnknown && v <= TunerR828D)
        return static_cast<int>(v);
    *ok = false;
    return TunerR820T;
}

std::vector<int> defaultGains(int tuner)
{
    switch (tuner) {
    case TunerE4000: return std::vector<int>(std::begin(kGainsE4000), std::end(kGainsE4000));
    case TunerFC0012: return std::vector<int>(std::begin(kGainsFC0012), std::end(kGainsFC0012));
    case TunerFC0013: return std::vector<int>(std::begin(kGainsFC0013), std::end(kGainsFC0013));
    case TunerR820T:
    case TunerR828D: return std::vector<int>(std::begin(kGainsR82xx), std::end(kGainsR82xx));
    default: return std::vector<int>(std::begin(kGainsNone), std::end(kGainsNone));
    }
}

// Entry i of a comma-separated per-receiver list; a missing entry repeats the last one given.
std::string perReceiver(const std::vector<std::string> &list, size_t i, const std::string &def)
{
    if (list.empty())
        return def;
    return i < list.size() ? list[i] : list.back();
}

// A USB address as bus and port path: bus in the top byte, one nibble per port.
uint32_t simulatedAddress(int receiver)
{
    const uint32_t bus = 1 + static_cast<uint32_t>(receiver) / 15;
    const uint32_t port = 1 + static_cast<uint32_t>(receiver) % 15;
    return (bus << 24) | (port << 20);
}

std::string cut255(const std::string &s)
{
    return s.size() > 255 ? s.substr(0, 255) : s;
}

Config loadConfig()
{
    Config c;
    const int count = static_cast<int>(envInt("ONDARO_SIM_DEVICES", 1, 0, kMaxReceivers));

    bool hasList = false;
    const std::string manuText = envText("ONDARO_SIM_MANUFACTURER", &hasList);
    const auto manufacturers = hasList ? splitList(manuText, ',') : std::vector<std::string>();
    const std::string prodText = envText("ONDARO_SIM_PRODUCT", &hasList);
    const auto products = hasList ? splitList(prodText, ',') : std::vector<std::string>();
    const std::string serialText = envText("ONDARO_SIM_SERIAL", &hasList);
    const auto serials = hasList ? splitList(serialText, ',') : std::vector<std::string>();
    const std::string tunerText = envText("ONDARO_SIM_TUNER", &hasList);
    const auto tuners = hasList ? splitList(tunerText, ',') : std::vector<std::string>();

    bool gainsGiven = false;
    std::vector<int> gains;
    const std::string gainText = trimmed(envText("ONDARO_SIM_GAINS", &gainsGiven));
    if (gainsGiven && gainText != "none" && !gainText.empty()) {
        for (const std::string &g : splitList(gainText, ',')) {
            long long v = 0;
            if (!parseInt(g, &v) || v < -1000 || v > 1000) {
                warnBad("ONDARO_SIM_GAINS", gainText);
                gainsGiven = false;
                gains.clear();
                break;
            }
            gains.push_back(static_cast<int>(v));
        }
    }

    for (int i = 0; i < count; ++i) {
        Receiver r;
        r.manufacturer = cut255(perReceiver(manufacturers, i, "Realtek"));
        r.product = cut255(perReceiver(products, i, "RTL2838UHIDIR"));
        char serial[16];
        std::snprintf(serial, sizeof serial, "%08d", i + 1);
        r.serial = cut255(i < static_cast<int>(serials.size()) ? serials[i] : std::string(serial));
        bool ok = true;
        r.tuner = parseTuner(perReceiver(tuners, i, "R820T"), &ok);
        if (!ok)
            warnBad("ONDARO_SIM_TUNER", tunerText);
        r.address = simulatedAddress(i);
        r.gains = gainsGiven ? gains : defaultGains(r.tuner);
        c.receivers.push_back(r);
    }

    const std::string toneText = trimmed(envText("ONDARO_SIM_TONES"));
    if (!toneText.empty()) {
        for (const std::string &pair : splitList(toneText, ',')) {
            const auto parts = splitList(pair, ':');
            double hz = 0, dbfs = 0;
            if (parts.size() != 2 || !parseDouble(parts[0], &hz) || !parseDouble(parts[1], &dbfs)
                || hz < 0 || hz > 4.3e9 || dbfs > 20) {
                warnBad("ONDARO_SIM_TONES", pair);
                continue;
            }
            c.tones.push_back({hz, kFullScale * std::pow(10.0, dbfs / 20.0)});
        }
    }

    c.paced = envInt("ONDARO_SIM_PACED", 1, 0, 1) != 0;

    bool noiseGiven = false;
    const std::string noiseText = trimmed(envText("ONDARO_SIM_NOISE_DBFS", &noiseGiven));
    double noiseDbfs = -40;
    if (noiseGiven && !noiseText.empty()) {
        if (noiseText == "none")
            noiseDbfs = -1000;
        else if (!parseDouble(noiseText, &noiseDbfs) || noiseDbfs > 20) {
            warnBad("ONDARO_SIM_NOISE_DBFS", noiseText);
            noiseDbfs = -40;
        }
    }
    // Total complex noise power relative to a full-scale tone, split over I and Q.
    c.noiseSigma = noiseDbfs <= -300 ? 0.0 : kFullScale * std::pow(10.0, noiseDbfs / 20.0) / std::sqrt(2.0);

    c.unplugMs = envInt("ONDARO_SIM_UNPLUG_MS", -1, 0, 1LL << 40);
    c.unplugFile = trimmed(envText("ONDARO_SIM_UNPLUG_FILE", nullptr));
    c.readErrorMs = envInt("ONDARO_SIM_READ_ERROR_MS", -1, 0, 1LL << 40);
    c.readErrorFile = trimmed(envText("ONDARO_SIM_READ_ERROR_FILE", nullptr));
    c.readErrorCode = static_cast<int>(envInt("ONDARO_SIM_READ_ERROR_CODE", kErrIo, -1000, -1));
    c.readErrorCount = static_cast<int>(envInt("ONDARO_SIM_READ_ERROR_COUNT", 1, 0, 1 << 30));
    c.readErrorReceiver = static_cast<int>(envInt("ONDARO_SIM_READ_ERROR_RECEIVER", 0, 0, kMaxReceivers - 1));
    c.stallMs = envInt("ONDARO_SIM_STALL_MS", -1, 0, 1LL << 40);
    c.stallCount = static_cast<int>(envInt("ONDARO_SIM_STALL_COUNT", 1, 0, 1 << 30));
    c.bufferLog = trimmed(envText("ONDARO_SIM_BUFFER_LOG", nullptr));
    c.seed = static_cast<uint64_t>(envInt("ONDARO_SIM_SEED", static_cast<long long>(c.seed), 0, (1LL << 62)));
    return c;
}

// ---- global state --------------------------------------------------------------------------

uint64_t splitmix64(uint64_t &state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

struct Simulation
{
    Config config;
    Clock::time_point loadTime;
    std::vector<float> noiseI, noiseQ; // Gaussian, already scaled to the noise level
    std::atomic<bool> held[kMaxReceivers];
    std::atomic<int> readErrorsLeft{0};
    std::atomic<int> stallsLeft{0};
    mutable std::atomic<bool> unplugSeen{false};
    mutable std::atomic<bool> readErrorSeen{false};

    Simulation()
        : config(loadConfig()), loadTime(Clock::now())
    {
        for (auto &h : held)
            h.store(false);
        readErrorsLeft.store(config.readErrorCount);
        stallsLeft.store(config.stallCount);
        noiseI.assign(kNoiseTableSamples, 0.0f);
        noiseQ.assign(kNoiseTableSamples, 0.0f);
        if (config.noiseSigma > 0) {
            uint64_t state = config.seed ^ 0xA5A5A5A5ull;
            for (uint32_t i = 0; i < kNoiseTableSamples; ++i) {
                // Box-Muller: two independent normal values per pair of uniform ones.
                const double u1 = (static_cast<double>(splitmix64(state) >> 11) + 1.0) * (1.0 / 9007199254740993.0);
                const double u2 = static_cast<double>(splitmix64(state) >> 11) * (1.0 / 9007199254740992.0);
                const double r = std::sqrt(-2.0 * std::log(u1)) * config.noiseSigma;
                noiseI[i] = static_cast<float>(r * std::cos(2.0 * kPi * u2));
                noiseQ[i] = static_cast<float>(r * std::sin(2.0 * kPi * u2));
            }
        }
    }

    long long elapsedMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - loadTime).count();
    }

    // A trigger file, once seen, stays seen (the receiver does not come back).
    static bool seen(const std::string &path, std::atomic<bool> &latch)
    {
        if (path.empty())
            return false;
        if (latch.load())
            return true;
        struct stat st;
        if (::stat(path.c_str(), &st) != 0)
            return false;
        latch.store(true);
        return true;
    }

    bool present(int receiver) const
    {
        if (receiver != 0)
            return true;
        return !((config.unplugMs >= 0 && elapsedMs() >= config.unplugMs) || seen(config.unplugFile, unplugSeen));
    }

    // Receivers are numbered over those present, in plug order, as the USB bus lists them.
    int receiverAtIndex(uint32_t index) const
    {
        uint32_t n = 0;
        for (int r = 0; r < static_cast<int>(config.receivers.size()); ++r) {
            if (!present(r))
                continue;
            if (n == index)
                return r;
            ++n;
        }
        return -1;
    }

    uint32_t presentCount() const
    {
        uint32_t n = 0;
        for (int r = 0; r < static_cast<int>(config.receivers.size()); ++r)
            n += present(r) ? 1 : 0;
        return n;
    }

    // An injected read failure for this receiver now, or 0.
    int takeReadError(int receiver)
    {
        if (receiver != config.readErrorReceiver)
            return 0;
        if (!(config.readErrorMs >= 0 && elapsedMs() >= config.readErrorMs) && !seen(config.readErrorFile, readErrorSeen))
            return 0;
        if (config.readErrorCount == 0)
            return config.readErrorCode;
        int left = readErrorsLeft.load();
        while (left > 0) {
            if (readErrorsLeft.compare_exchange_weak(left, left - 1))
                return config.readErrorCode;
        }
        return 0;
    }

    // Whether an asynchronous read of this receiver stalls now (counted once per read).
    bool takeStall(int receiver)
    {
        if (receiver != 0 || config.stallMs < 0 || elapsedMs() < config.stallMs)
            return false;
        if (config.stallCount == 0)
            return true;
        int left = stallsLeft.load();
        while (left > 0) {
            if (stallsLeft.compare_exchange_weak(left, left - 1))
                return true;
        }
        return false;
    }
};

Simulation &sim()
{
    static Simulation instance;
    return instance;
}

// Built when the library is loaded, so the unplug and error clocks start then.
const struct LoadTimeInit
{
    LoadTimeInit() { sim(); }
} g_loadTimeInit;

} // namespace

// ---- one open receiver ---------------------------------------------------------------------

struct rtlsdr_dev
{
    int receiver = 0;
    int tuner = TunerR820T;
    std::atomic<uint32_t> centreHz{0};
    std::atomic<uint32_t> rateHz{kDefaultRate};
    std::atomic<int> gain{0};
    std::atomic<int> gainMode{0};
    std::atomic<int> agc{0};
    std::atomic<int> testMode{0};
    std::atomic<int> directSampling{0};
    std::atomic<int> offsetTuning{0};
    std::atomic<int> ppm{0};
    std::atomic<uint32_t> xtalRtl{28800000};
    std::atomic<uint32_t> xtalTuner{28800000};
    std::atomic<int> asyncState{0}; // 0 inactive, 1 running, 2 cancelling

    // The sample stream; only touched under streamLock by the reading thread.
    std::mutex streamLock;
    uint32_t streamCentre = 0;
    uint32_t streamRate = 0;
    bool streamTuned = false;
    std::vector<double> phase;     // per tone, in cycles [0, 1)
    std::vector<double> increment; // per tone, cycles per sample
    std::vector<char> audible;     // per tone: inside the sample-rate window
    std::vector<std::vector<float>> turnI, turnQ; // per tone: e^(j 2 pi increment k), k < 256
    uint64_t noiseState = 0;
    uint8_t testCounter = 0;
    bool pacedRunning = false;
    Clock::time_point pacedStart;
    uint64_t pacedSamples = 0;
    uint32_t pacedRate = 0;
};

namespace {

bool usable(const rtlsdr_dev *dev)
{
    return dev && sim().present(dev->receiver);
}

void retune(rtlsdr_dev *dev, uint32_t centre, uint32_t rate)
{
    const auto &tones = sim().config.tones;
    dev->increment.assign(tones.size(), 0.0);
    dev->audible.assign(tones.size(), 0);
    dev->turnI.resize(tones.size());
    dev->turnQ.resize(tones.size());
    for (size_t t = 0; t < tones.size(); ++t) {
        const double offset = tones[t].hz - static_cast<double>(centre);
        if (rate > 0 && std::fabs(offset) < rate / 2.0) {
            dev->increment[t] = offset / rate;
            dev->audible[t] = 1;
            dev->turnI[t].resize(kPacketSamples);
            dev->turnQ[t].resize(kPacketSamples);
            for (uint32_t k = 0; k < kPacketSamples; ++k) {
                const double a = 2.0 * kPi * dev->increment[t] * k;
                dev->turnI[t][k] = static_cast<float>(std::cos(a));
                dev->turnQ[t][k] = static_cast<float>(std::sin(a));
            }
        }
    }
    dev->streamCentre = centre;
    dev->streamRate = rate;
    dev->streamTuned = true;
}

inline uint8_t toByte(float v)
{
    // v + 128 truncated is round(v + 127.5): the receiver's zero lies between 127 and 128.
    float x = v + 128.0f;
    x = x < 0.0f ? 0.0f : (x > 255.0f ? 255.0f : x);
    return static_cast<uint8_t>(x);
}

// Fills `bytes` (a multiple of 512) with the next samples of the receiver's stream.
void generate(rtlsdr_dev *dev, uint8_t *out, uint32_t bytes)
{
    std::lock_guard<std::mutex> lock(dev->streamLock);
    Simulation &s = sim();
    const uint32_t centre = dev->centreHz.load(std::memory_order_relaxed);
    const uint32_t rate = dev->rateHz.load(std::memory_order_relaxed);
    if (!dev->streamTuned || centre != dev->streamCentre || rate != dev->streamRate)
        retune(dev, centre, rate);

    if (dev->testMode.load(std::memory_order_relaxed)) {
        for (uint32_t i = 0; i < bytes; ++i)
            out[i] = dev->testCounter++;
        return;
    }

    const auto &tones = s.config.tones;
    const bool withNoise = s.config.noiseSigma > 0;
    alignas(32) float accI[kPacketSamples];
    alignas(32) float accQ[kPacketSamples];
    for (uint32_t p = 0; p < bytes; p += kPacketBytes) {
        // One random window of the noise table per packet.
        const uint64_t r = splitmix64(dev->noiseState);
        if (withNoise) {
            const uint32_t offset = static_cast<uint32_t>(r % (kNoiseTableSamples - kPacketSamples));
            std::memcpy(accI, s.noiseI.data() + offset, sizeof accI);
            std::memcpy(accQ, s.noiseQ.data() + offset, sizeof accQ);
        } else {
            std::memset(accI, 0, sizeof accI);
            std::memset(accQ, 0, sizeof accQ);
        }
        for (size_t t = 0; t < tones.size(); ++t) {
            if (!dev->audible[t])
                continue;
            // Oscillator at the packet start, turned on by the tone's one-packet table.
            const double ph = 2.0 * kPi * dev->phase[t];
            const float zr = static_cast<float>(tones[t].amplitude * std::cos(ph));
            const float zi = static_cast<float>(tones[t].amplitude * std::sin(ph));
            const float *tr = dev->turnI[t].data();
            const float *ti = dev->turnQ[t].data();
            for (uint32_t k = 0; k < kPacketSamples; ++k) {
                accI[k] += zr * tr[k] - zi * ti[k];
                accQ[k] += zr * ti[k] + zi * tr[k];
            }
            const double next = dev->phase[t] + dev->increment[t] * kPacketSamples;
            dev->phase[t] = next - std::floor(next);
        }
        uint8_t *o = out + p;
        for (uint32_t k = 0; k < kPacketSamples; ++k) {
            o[2 * k] = toByte(accI[k]);
            o[2 * k + 1] = toByte(accQ[k]);
        }
    }
}

// In real-time mode waits until `samples` more samples would have arrived. Returns false when
// `stop` turned true meanwhile (the wait is then cut short and nothing counts as delivered).
// `held`: the samples the receiver keeps for a reader that is late (the transfer buffers of a
// running asynchronous read); a reader later than they last, and at least 0.5 s, has lost
// what came meanwhile.
template <typename StopTest>
bool pace(rtlsdr_dev *dev, uint32_t samples, StopTest stop, uint64_t held = 0)
{
    if (!sim().config.paced)
        return true;
    const uint32_t rate = dev->rateHz.load(std::memory_order_relaxed);
    if (rate == 0)
        return true;
    const auto now = Clock::now();
    if (!dev->pacedRunning || rate != dev->pacedRate) {
        dev->pacedRunning = true;
        dev->pacedRate = rate;
        dev->pacedStart = now;
        dev->pacedSamples = 0;
    }
    auto due = [&](uint64_t count) {
        return dev->pacedStart + std::chrono::nanoseconds(static_cast<int64_t>(count * 1e9 / rate));
    };
    // A reader that fell far behind has lost those samples, as with a real receiver.
    const auto keep = std::max<Clock::duration>(std::chrono::milliseconds(500),
                                                std::chrono::nanoseconds(static_cast<int64_t>(held * 1e9 / rate)));
    if (now > due(dev->pacedSamples) + keep) {
        dev->pacedStart = now;
        dev->pacedSamples = 0;
    }
    const auto target = due(dev->pacedSamples + samples);
    while (Clock::now() < target) {
        if (stop())
            return false;
        const auto slice = std::min<Clock::duration>(target - Clock::now(), std::chrono::milliseconds(10));
        if (slice > Clock::duration::zero())
            std::this_thread::sleep_for(slice);
    }
    dev->pacedSamples += samples;
    return true;
}

// With ONDARO_SIM_BUFFER_LOG, one line for each buffer handed over to the reader: the receiver,
// the time it was handed over and the time its last sample was due (real-time mode; else the
// time it was handed over), both in ms since the epoch, its bytes, centre frequency and rate.
void logBuffer(rtlsdr_dev *dev, uint32_t bytes)
{
    const std::string &path = sim().config.bufferLog;
    if (path.empty())
        return;
    static std::mutex lock;
    static FILE *file = nullptr;
    const auto sysNow = std::chrono::system_clock::now();
    const auto now = Clock::now();
    const uint32_t rate = dev->rateHz.load(std::memory_order_relaxed);
    auto due = now;
    if (sim().config.paced && dev->pacedRunning && dev->pacedRate)
        due = dev->pacedStart
              + std::chrono::nanoseconds(static_cast<int64_t>(dev->pacedSamples * 1e9 / dev->pacedRate));
    const auto ms = [](std::chrono::system_clock::time_point t) {
        return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
    };
    const auto dueSys = sysNow - std::chrono::duration_cast<std::chrono::system_clock::duration>(now - due);
    std::lock_guard<std::mutex> guard(lock);
    if (!file)
        file = std::fopen(path.c_str(), "a");
    if (!file)
        return;
    std::fprintf(file, "%d %.3f %.3f %u %u %u\n", dev->receiver, ms(sysNow), ms(dueSys), bytes,
                 dev->centreHz.load(std::memory_order_relaxed), rate);
    std::fflush(file);
}

bool tunerCovers(int tuner, uint32_t hz)
{
    switch (tuner) {
    case TunerE4000: return hz >= 52000000u && hz <= 2300000000u;
    case TunerFC0012: return hz >= 22000000u && hz <= 948600000u;
    case TunerFC0013: return hz >= 22000000u && hz <= 1100000000u;
    case TunerFC2580: return hz >= 146000000u && hz <= 924000000u;
    case TunerR820T:
    case TunerR828D: return hz >= 24000000u && hz <= 1766000000u;
    default: return true;
    }
}

void copyText(char *dst, const std::string &src)
{
    if (!dst)
        return;
    std::memset(dst, 0, 256);
    std::memcpy(dst, src.data(), std::min<size_t>(src.size(), 255));
}

} // namespace

// ---- the library's interface ---------------------------------------------------------------

SIM_API uint32_t rtlsdr_get_device_count(void)
{
    return sim().presentCount();
}

SIM_API const char *rtlsdr_get_device_name(uint32_t index)
{
    return sim().receiverAtIndex(index) >= 0 ? "Generic RTL2832U OEM" : "";
}

SIM_API int rtlsdr_get_device_usb_strings(uint32_t index, char *manufact, char *product, char *serial)
{
    const int r = sim().receiverAtIndex(index);
    if (r < 0)
        return -2;
    const Receiver &rec = sim().config.receivers[r];
    copyText(manufact, rec.manufacturer);
    copyText(product, rec.product);
    copyText(serial, rec.serial);
    return 0;
}

SIM_API int rtlsdr_get_index_by_serial(const char *serial)
{
    if (!serial)
        return -1;
    const uint32_t count = sim().presentCount();
    if (count == 0)
        return -2;
    for (uint32_t i = 0; i < count; ++i) {
        const int r = sim().receiverAtIndex(i);
        if (r >= 0 && sim().config.receivers[r].serial == serial)
            return static_cast<int>(i);
    }
    return -3;
}

SIM_API int rtlsdr_get_device_address(uint32_t index, uint32_t *address)
{
    if (!address)
        return -1;
    const int r = sim().receiverAtIndex(index);
    if (r < 0)
        return -1;
    *address = sim().config.receivers[r].address;
    return 0;
}

SIM_API int rtlsdr_get_device_index(uint32_t address, uint32_t *index)
{
    if (!index)
        return -1;
    *index = 0xFFFFFFFFu;
    const uint32_t count = sim().presentCount();
    for (uint32_t i = 0; i < count; ++i) {
        const int r = sim().receiverAtIndex(i);
        if (r >= 0 && sim().config.receivers[r].address == address) {
            *index = i;
            return 0;
        }
    }
    return -1;
}

SIM_API int rtlsdr_open(rtlsdr_dev_t **out_dev, uint32_t index)
{
    if (!out_dev)
        return -1;
    *out_dev = nullptr;
    const int r = sim().receiverAtIndex(index);
    if (r < 0)
        return -1;
    bool expected = false;
    if (!sim().held[r].compare_exchange_strong(expected, true))
        return kErrBusy; // the interface is claimed by another handle
    rtlsdr_dev *dev = new rtlsdr_dev;
    dev->receiver = r;
    dev->tuner = sim().config.receivers[r].tuner;
    const size_t tones = sim().config.tones.size();
    dev->phase.assign(tones, 0.0);
    dev->increment.assign(tones, 0.0);
    dev->audible.assign(tones, 0);
    dev->noiseState = sim().config.seed * 0x100000001B3ull + static_cast<uint64_t>(r + 1);
    *out_dev = dev;
    return 0;
}

SIM_API int rtlsdr_close(rtlsdr_dev_t *dev)
{
    if (!dev)
        return -1;
    // Like the real library: closing waits for a running asynchronous read to end,
    // unless the receiver is gone.
    while (dev->asyncState.load() != 0 && sim().present(dev->receiver))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (dev->asyncState.load() != 0) {
        dev->asyncState.store(2);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sim().held[dev->receiver].store(false);
    delete dev;
    return 0;
}

SIM_API int rtlsdr_set_xtal_freq(rtlsdr_dev_t *dev, uint32_t rtl_freq, uint32_t tuner_freq)
{
    if (!usable(dev))
        return -1;
    if (rtl_freq > 0)
        dev->xtalRtl.store(rtl_freq);
    if (tuner_freq > 0)
        dev->xtalTuner.store(tuner_freq);
    return 0;
}

SIM_API int rtlsdr_get_xtal_freq(rtlsdr_dev_t *dev, uint32_t *rtl_freq, uint32_t *tuner_freq)
{
    if (!dev)
        return -1;
    if (rtl_freq)
        *rtl_freq = dev->xtalRtl.load();
    if (tuner_freq)
        *tuner_freq = dev->xtalTuner.load();
    return 0;
}

SIM_API int rtlsdr_get_usb_strings(rtlsdr_dev_t *dev, char *manufact, char *product, char *serial)
{
    if (!dev)
        return -1;
    copyText(manufact, std::string());
    copyText(product, std::string());
    copyText(serial, std::string());
    if (!usable(dev))
        return -1;
    const Receiver &rec = sim().config.receivers[dev->receiver];
    copyText(manufact, rec.manufacturer);
    copyText(product, rec.product);
    copyText(serial, rec.serial);
    return 0;
}

SIM_API int rtlsdr_write_eeprom(rtlsdr_dev_t *dev, uint8_t *data, uint8_t offset, uint16_t len)
{
    if (!dev || !data)
        return -1;
    if (static_cast<unsigned>(offset) + len > 256)
        return -2;
    return -3; // no EEPROM on a simulated stick
}

SIM_API int rtlsdr_read_eeprom(rtlsdr_dev_t *dev, uint8_t *data, uint8_t offset, uint16_t len)
{
    return rtlsdr_write_eeprom(dev, data, offset, len);
}

SIM_API int rtlsdr_set_center_freq(rtlsdr_dev_t *dev, uint32_t freq)
{
    if (!usable(dev))
        return -1;
    const bool ok = dev->directSampling.load() ? freq <= 28800000u : tunerCovers(dev->tuner, freq);
    dev->centreHz.store(ok ? freq : 0);
    return ok ? 0 : -1;
}

SIM_API uint32_t rtlsdr_get_center_freq(rtlsdr_dev_t *dev)
{
    return dev ? dev->centreHz.load() : 0;
}

SIM_API int rtlsdr_set_freq_correction(rtlsdr_dev_t *dev, int ppm)
{
    if (!usable(dev))
        return -1;
    if (dev->ppm.load() == ppm)
        return -2;
    dev->ppm.store(ppm);
    return 0;
}

SIM_API int rtlsdr_get_freq_correction(rtlsdr_dev_t *dev)
{
    return dev ? dev->ppm.load() : 0;
}

SIM_API int rtlsdr_get_tuner_type(rtlsdr_dev_t *dev)
{
    return dev ? dev->tuner : TunerUnknown;
}

SIM_API int rtlsdr_get_tuner_gains(rtlsdr_dev_t *dev, int *gains)
{
    if (!dev)
        return -1;
    const auto &list = sim().config.receivers[dev->receiver].gains;
    if (gains && !list.empty())
        std::memcpy(gains, list.data(), list.size() * sizeof(int));
    return static_cast<int>(list.size());
}

SIM_API int rtlsdr_set_tuner_gain(rtlsdr_dev_t *dev, int gain)
{
    if (!usable(dev))
        return -1;
    dev->gain.store(gain);
    return 0;
}

SIM_API int rtlsdr_set_tuner_bandwidth(rtlsdr_dev_t *dev, uint32_t)
{
    return usable(dev) ? 0 : -1;
}

SIM_API int rtlsdr_get_tuner_gain(rtlsdr_dev_t *dev)
{
    return dev ? dev->gain.load() : 0;
}

SIM_API int rtlsdr_set_tuner_if_gain(rtlsdr_dev_t *dev, int, int)
{
    return usable(dev) ? 0 : -1;
}

SIM_API int rtlsdr_set_tuner_gain_mode(rtlsdr_dev_t *dev, int manual)
{
    if (!usable(dev))
        return -1;
    dev->gainMode.store(manual);
    return 0;
}

SIM_API int rtlsdr_set_sample_rate(rtlsdr_dev_t *dev, uint32_t rate)
{
    if (!dev)
        return -1;
    // The RTL2832's resampler covers 225001 - 300000 and 900001 - 3200000 samples per second.
    if (rate <= 225000u || rate > 3200000u || (rate > 300000u && rate <= 900000u))
        return kErrInval;
    if (!usable(dev))
        return -1;
    dev->rateHz.store(rate);
    return 0;
}

SIM_API uint32_t rtlsdr_get_sample_rate(rtlsdr_dev_t *dev)
{
    return dev ? dev->rateHz.load() : 0;
}

SIM_API int rtlsdr_set_testmode(rtlsdr_dev_t *dev, int on)
{
    if (!usable(dev))
        return -1;
    dev->testMode.store(on ? 1 : 0);
    return 0;
}

SIM_API int rtlsdr_set_agc_mode(rtlsdr_dev_t *dev, int on)
{
    if (!usable(dev))
        return -1;
    dev->agc.store(on ? 1 : 0);
    return 0;
}

SIM_API int rtlsdr_set_direct_sampling(rtlsdr_dev_t *dev, int on)
{
    if (!usable(dev))
        return -1;
    if (on < 0 || on > 2)
        return -1;
    dev->directSampling.store(on);
    return 0;
}

SIM_API int rtlsdr_get_direct_sampling(rtlsdr_dev_t *dev)
{
    return dev ? dev->directSampling.load() : -1;
}

SIM_API int rtlsdr_set_offset_tuning(rtlsdr_dev_t *dev, int on)
{
    if (!usable(dev))
        return -1;
    if (dev->tuner == TunerR820T || dev->tuner == TunerR828D)
        return -2; // not supported by these tuners
    dev->offsetTuning.store(on ? 1 : 0);
    return 0;
}

SIM_API int rtlsdr_get_offset_tuning(rtlsdr_dev_t *dev)
{
    return dev ? dev->offsetTuning.load() : -1;
}

SIM_API int rtlsdr_reset_buffer(rtlsdr_dev_t *dev)
{
    return usable(dev) ? 0 : -1;
}

SIM_API int rtlsdr_read_sync(rtlsdr_dev_t *dev, void *buf, int len, int *n_read)
{
    if (!dev)
        return -1;
    if (n_read)
        *n_read = 0;
    if (!buf || len <= 0)
        return -2; // invalid parameter
    if (!sim().present(dev->receiver))
        return kErrNoDevice;
    // The stick sends whole 512-byte packets; a request that ends inside one overflows.
    if (len % static_cast<int>(kPacketBytes) != 0)
        return kErrOverflow;
    if (const int err = sim().takeReadError(dev->receiver))
        return err;
    pace(dev, static_cast<uint32_t>(len) / 2, [] { return false; });
    if (!sim().present(dev->receiver))
        return kErrNoDevice;
    generate(dev, static_cast<uint8_t *>(buf), static_cast<uint32_t>(len));
    logBuffer(dev, static_cast<uint32_t>(len));
    if (n_read)
        *n_read = len;
    return 0;
}

SIM_API int rtlsdr_read_async(rtlsdr_dev_t *dev, rtlsdr_read_async_cb_t cb, void *ctx,
                              uint32_t buf_num, uint32_t buf_len)
{
    if (!dev)
        return -1;
    int idle = 0;
    if (!dev->asyncState.compare_exchange_strong(idle, 1))
        return -2;
    if (buf_num == 0)
        buf_num = kDefaultBufNum;
    if (buf_len == 0 || buf_len % kPacketBytes != 0)
        buf_len = kDefaultBufLen;

    // A ring of buf_num transfer buffers; each is handed to the callback in turn and
    // refilled once the ring comes round, so a buffer stays valid until then.
    std::vector<std::unique_ptr<uint8_t[]>> ring(buf_num);
    uint32_t next = 0;
    int result = 0;
    auto stopping = [dev] { return dev->asyncState.load() != 1 || !sim().present(dev->receiver); };
    bool stalled = false;
    // The library keeps buf_num transfers under way: a reader that stalls meanwhile (a loaded
    // machine) gets what they hold at once when it goes on. A new read starts with none.
    uint64_t held = 0;
    while (dev->asyncState.load() == 1) {
        if (!sim().present(dev->receiver)) {
            result = kErrNoDevice;
            break;
        }
        if (const int err = sim().takeReadError(dev->receiver)) {
            result = err;
            break;
        }
        // A hung transfer: nothing arrives any more, and the read ends only when cancelled.
        if (stalled || (stalled = sim().takeStall(dev->receiver))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (!pace(dev, buf_len / 2, stopping, held))
            continue;
        held = uint64_t(buf_num) * (buf_len / 2);
        if (!ring[next])
            ring[next].reset(new uint8_t[buf_len]);
        uint8_t *buffer = ring[next].get();
        next = (next + 1) % buf_num;
        generate(dev, buffer, buf_len);
        if (dev->asyncState.load() != 1)
            break;
        logBuffer(dev, buf_len);
        if (cb)
            cb(buffer, buf_len, ctx);
    }
    dev->asyncState.store(0);
    return result;
}

SIM_API int rtlsdr_wait_async(rtlsdr_dev_t *dev, rtlsdr_read_async_cb_t cb, void *ctx)
{
    return rtlsdr_read_async(dev, cb, ctx, 0, 0);
}

SIM_API int rtlsdr_cancel_async(rtlsdr_dev_t *dev)
{
    if (!dev)
        return -1;
    int running = 1;
    if (dev->asyncState.compare_exchange_strong(running, 2))
        return 0;
    return -2;
}

SIM_API int rtlsdr_set_bias_tee_gpio(rtlsdr_dev_t *dev, int, int)
{
    return usable(dev) ? 0 : -1;
}

SIM_API int rtlsdr_set_bias_tee(rtlsdr_dev_t *dev, int on)
{
    return rtlsdr_set_bias_tee_gpio(dev, 0, on);
}
