// Spectra of 380-400 MHz in 1 kHz bins from the simulated receiver (unpaced), computed once by
// rtl_power and once by the driver plug-in over the same number of samples. Prints CPU seconds
// per million samples for both, their ratio, and the plug-in's multiple of real time.
//
//   bench_plugin [seconds of rtl_power, default 5]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

#include "veldriver_interface.h"

namespace {

const uint64_t kStartHz = 380000000;
// The 20 MHz span divided by 1 kHz gives 20,000 bins.
const uint32_t kBins = 20000;  // 1 kHz bins up to 400 MHz
// The plug-in measures 1 kHz with the 1.632 MHz entry: 2.048 MS/s, 13 steps of 204800 samples.
const uint64_t kSamplesPerSweep = 13ull * 204800ull;
// This is the rate used only for the plug-in's multiple of real time printed at the end.
const double kRate = 2048000.0;

// Shared between the record callback and the thread waiting in RunPlugin. sweeps is atomic so its
// count holds if callbacks come from another thread, and done is released when the count reaches
// wanted.
struct Run {
    std::atomic<uint64_t> sweeps{0};
    uint64_t wanted = 0;
    QSemaphore done;
};

void onData(void *pUser, uint64_t, const StructVelDriverRecordData *)
{
    Run *run = static_cast<Run *>(pUser);
    // Because the test is equality, done is released once, even if more sweeps arrive before stop.
    if (++run->sweeps == run->wanted)
        run->done.release();
}

// Stores the first device's id, or 0 when the search reports none.
void onSearch(void *pUser, const StructVelDriverDeviceData5V *pFirst)
{
    *static_cast<uint32_t *>(pUser) = pFirst ? pFirst->ulDeviceId : 0;
}

// Child process: the plug-in over `samples` samples; prints "samples cpu wall".
int RunPlugin(uint64_t ullSamples)
{
    // The library path is fixed at build time through ONDARO_PLUGIN_PATH.
    QLibrary lib(QStringLiteral(ONDARO_PLUGIN_PATH));
    if (!lib.load()) {
        std::fprintf(stderr, "%s\n", qPrintable(lib.errorString()));
        return 1;
    }
    auto init = reinterpret_cast<FnVelDriver_Init>(lib.resolve("VelDriver_Init"));
    auto deinit = reinterpret_cast<FnVelDriver_Deinit>(lib.resolve("VelDriver_Deinit"));
    auto search = reinterpret_cast<FnVelDriver_Search>(lib.resolve("VelDriver_Search"));
    auto start = reinterpret_cast<FnVelDriver_StartRecord>(lib.resolve("VelDriver_StartRecord"));
    auto stop = reinterpret_cast<FnVelDriver_StopRecord>(lib.resolve("VelDriver_StopRecord"));
    StructVelDriverInfo info = {};
    info.ulStructVersion = 1;
    const uint32_t api[2] = {1, 1};
    if (init(api, &info) != 0)
        return 1;
    uint32_t ulDevice = 0;
    StructVelDriverSearch s = {};
    s.pUser = &ulDevice;
    s.fnSearchResult = &onSearch;
    search(&s);
    // Waits at most 500 x 10 ms = 5 s for the search callback to store a device id.
    for (int i = 0; i < 500 && !ulDevice; ++i)
        QThread::msleep(10);
    if (!ulDevice)
        return 1;

    Run run;
    // Rounds up to whole sweeps, with at least 1. Example: 6,000,000 samples divided by 2,662,400
    // per sweep gives 2.25, so 3 sweeps (7,987,200 samples) are run.
    run.wanted = qMax<uint64_t>(1, (ullSamples + kSamplesPerSweep - 1) / kSamplesPerSweep);
    StructVelDriverRecordCfg cfg = {};
    cfg.ulStructVersion = 1;
    cfg.ulDeviceId = ulDevice;
    cfg.pUser = &run;
    cfg.fnRecordData = &onData;
    cfg.ulRecordKind = 2;
    cfg.llStartHz = int64_t(kStartHz);
    cfg.fResolution = 1000.0f;
    cfg.ulMultiple = 1;
    cfg.ulBins = kBins;
    cfg.ulTraceMode = 2;
    // std::clock() measures CPU time of the whole process across all its threads; in this child
    // process that is only the plug-in run.
    const std::clock_t c0 = std::clock();
    QElapsedTimer wall;
    wall.start();
    uint32_t ulHandle = 0;
    if (start(&cfg, &ulHandle) != 0)
        return 1;
    // Blocks until onData has counted the wanted number of sweeps.
    run.done.acquire();
    const double dWall = wall.nsecsElapsed() / 1e9;
    const double dCpu = double(std::clock() - c0) / CLOCKS_PER_SEC;
    stop(ulHandle);
    deinit();
    // Prints the rounded-up sample count that was actually processed, so the parent divides by the
    // real work and not by the count it asked for.
    std::printf("%llu %.4f %.4f\n", (unsigned long long)(run.wanted * kSamplesPerSweep), dCpu, dWall);
    return 0;
}

// RUSAGE_CHILDREN counts only children that have ended and been waited for, so the difference
// taken after waitForFinished is rtl_power's CPU time.
double ChildCpuSeconds()
{
    struct rusage ru = {};
    getrusage(RUSAGE_CHILDREN, &ru);
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

// Both rtl_power and the plug-in child get this environment, so both load the library from the
// simulator folder, unpaced and with the same single tone entry.
QProcessEnvironment SimEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(ONDARO_RTLSDR_SIM_DIR));
    env.insert(QStringLiteral("ONDARO_SIM_PACED"), QStringLiteral("0"));
    env.insert(QStringLiteral("ONDARO_SIM_TONES"), QStringLiteral("390000000:-20"));
    return env;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // This is the child mode that the parent starts further below.
    if (args.size() >= 3 && args[1] == QLatin1String("--plugin"))
        return RunPlugin(args[2].toULongLong());
    // Run times below 1 second are raised to 1.
    const int iSeconds = args.size() >= 2 ? qMax(1, args[1].toInt()) : 5;

    const QString rtlPower = QStandardPaths::findExecutable(QStringLiteral("rtl_power"));
    if (rtlPower.isEmpty()) {
        std::fprintf(stderr, "rtl_power not found (Debian package rtl-sdr)\n");
        return 1;
    }
    QTemporaryDir dir;
    QProcess p;
    p.setProcessEnvironment(SimEnvironment());
    p.setWorkingDirectory(dir.path());
    const double dCpu0 = ChildCpuSeconds();
    // The rtl_power options ask for 380–400 MHz in 1 kHz steps, 1-second integration, running for
    // iSeconds, with the CSV written into the temporary folder.
    p.start(rtlPower, {QStringLiteral("-f"), QStringLiteral("380M:400M:1k"), QStringLiteral("-i"), QStringLiteral("1"),
                       QStringLiteral("-e"), QStringLiteral("%1s").arg(iSeconds), QStringLiteral("out.csv")});
    // Either a timeout of 600,000 ms (10 minutes) or a non-zero exit counts as failure.
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "rtl_power failed\n%s", p.readAllStandardError().constData());
        return 1;
    }
    const double dPowerCpu = ChildCpuSeconds() - dCpu0;
    // Each row: date, time, low, high, step, FFTs summed, levels; samples = FFTs x levels.
    QFile csv(dir.filePath(QStringLiteral("out.csv")));
    if (!csv.open(QIODevice::ReadOnly))
        return 1;
    uint64_t ullPowerSamples = 0;
    for (const QByteArray &line : csv.readAll().split('\n')) {
        const QList<QByteArray> cols = line.split(',');
        // Only rows with more than six columns count. Example: 10 columns with 50 in column 5 add
        // 50 x 4 = 200 samples.
        if (cols.size() > 6)
            ullPowerSamples += cols[5].trimmed().toULongLong() * uint64_t(cols.size() - 6);
    }
    // Zero samples would divide by zero below, so the program stops.
    if (!ullPowerSamples)
        return 1;

    QProcess child;
    child.setProcessEnvironment(SimEnvironment());
    // Runs this same program with --plugin and the sample count, so the plug-in's CPU time is
    // measured in its own process.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--plugin"), QString::number(ullPowerSamples)});
    if (!child.waitForFinished(600000) || child.exitCode() != 0) {
        std::fprintf(stderr, "plug-in run failed\n%s", child.readAllStandardError().constData());
        return 1;
    }
    // The child prints "samples cpu wall"; any other shape is treated as failure.
    const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
    if (f.size() != 3)
        return 1;
    const double dPluginSamples = f[0].toDouble(), dPluginCpu = f[1].toDouble(), dPluginWall = f[2].toDouble();

    // Dividing by millions of samples makes the two runs comparable although their sample counts
    // differ.
    const double dPowerPerM = dPowerCpu / (ullPowerSamples / 1e6);
    const double dPluginPerM = dPluginCpu / (dPluginSamples / 1e6);
    std::printf("380-400 MHz, 1 kHz bins, simulated receiver unpaced\n");
    std::printf("rtl_power : %.1f M samples, %.3f CPU s, %.4f CPU s per M samples\n", ullPowerSamples / 1e6,
                dPowerCpu, dPowerPerM);
    std::printf("plug-in   : %.1f M samples, %.3f CPU s, %.4f CPU s per M samples\n", dPluginSamples / 1e6,
                dPluginCpu, dPluginPerM);
    std::printf("ratio plug-in / rtl_power: %.2f\n", dPluginPerM / dPowerPerM);
    // Samples divided by 2,048,000 give the seconds of signal handled, and dividing that by wall
    // time gives the multiple of real time.
    std::printf("plug-in multiple of real time (2.048 MS/s): %.1f\n", (dPluginSamples / kRate) / dPluginWall);
    return 0;
}
