// Pushes 8-bit I/Q through the driver's whole spectrum path on one core and compares the FFT
// with FFTW on the same sizes.
//
//   bench_spectrum [seconds per size]   (default 2)
#include "ondarodriver_rtlsdr/measfft.h"
#include "ondarodriver_rtlsdr/measspectrum.h"
#include "ondarodriver_rtlsdr/ondarohelper.h"

#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

typedef std::chrono::steady_clock Clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Unsigned 8-bit pairs to complex f32 with the sampling thread's DC removal: the mean of the
// pairs whose two bytes are above 0 is subtracted (in f64, stored as f32).
void ConvertUnsigned(const uint8_t *pucRaw, uint32_t ulPairs, float *pfOut)
{
    // Sums stay 64-bit, so no realistic block can overflow them.
    uint64_t sumI = 0, sumQ = 0, count = 0;
    for (uint32_t i = 0; i < ulPairs; ++i) {
        const uint8_t a = pucRaw[2 * i], b = pucRaw[2 * i + 1];
        // A pair counts only when both bytes are non-zero; for example, (0,130), (128,126) and
        // (130,128) give offsets 129 and 127.
        if (a > 0 && b > 0) {
            sumI += a;
            sumQ += b;
            ++count;
        }
    }
    // With no counted pairs the offset is 0, avoiding a division by zero.
    const double offI = count ? double(sumI) / count : 0.0;
    const double offQ = count ? double(sumQ) / count : 0.0;
    for (uint32_t i = 0; i < ulPairs; ++i) {
        // The byte is promoted and the offset subtracted in double, then the result is stored as
        // float.
        pfOut[2 * i] = float(pucRaw[2 * i] - offI);
        pfOut[2 * i + 1] = float(pucRaw[2 * i + 1] - offQ);
    }
}

// Pairs processed per second, and a sum of one trace value that keeps the results in use.
struct PathResult {
    double dPairsPerSecond;
    double dCheck;
};

PathResult RunPath(uint32_t n, double dSeconds)
{
    // n = 1024 gives 240 averages and 245760 pairs, which at 2.4 MS/s take 102.4 ms; n = 256 gives
    // 960 and n = 4096 gives 60.
    const uint32_t ulAverages = 245760 / n;  // one block of about 100 ms at 2.4 MS/s
    const uint32_t ulPairs = n * ulAverages;
    // The central 80 % of the FFT is kept; for example, n = 1024 keeps 819 bins starting at offset
    // 102.
    const uint32_t ulBinsPerStep = n * 8 / 10;
    const uint32_t ulOffset = (n - ulBinsPerStep) / 2;
    const uint64_t ullRate = 2400000;
    // The stop frequency is the start plus 80 % of the sample rate (1.92 MHz), matching the kept
    // bins.
    const uint64_t ullStart = 100000000, ullStop = ullStart + ullRate * 8 / 10;

    // A few blocks of tone and noise, cycled.
    const int kBlocks = 4;
    std::vector<uint8_t> raw(size_t(2) * ulPairs * kBlocks);
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 6.0f);
    for (size_t i = 0; i < raw.size() / 2; ++i) {
        // A tone at 0.1234 of the sample rate with amplitude 40 around 127.4, plus noise with
        // standard deviation 6, clamped to 0..255.
        const double ph = 2 * M_PI * 0.1234 * double(i);
        const float fI = 127.4f + 40.0f * float(std::cos(ph)) + noise(rng);
        const float fQ = 127.4f + 40.0f * float(std::sin(ph)) + noise(rng);
        raw[2 * i] = uint8_t(std::min(255.0f, std::max(0.0f, fI)));
        raw[2 * i + 1] = uint8_t(std::min(255.0f, std::max(0.0f, fQ)));
    }

    // 4104 floats is the output capacity passed to Process.
    std::vector<float> samples(size_t(2) * ulPairs), spectrum(4104);
    ISpectrum *pSpectrum = CMeasSpectrum::NewSpectrum(ulPairs, n, ulAverages, 0);
    OndaroDriver::COndaroHelper binsMin, binsMax, binsAvg;
    const uint32_t ulBins = ulBinsPerStep;
    binsMin.Bins_Setup(ullStart, ullStop, ulBins, 2);
    binsMax.Bins_Setup(ullStart, ullStop, ulBins, 3);
    binsAvg.Bins_Setup(ullStart, ullStop, ulBins, 1);
    std::vector<float> traces(size_t(3) * ulBins);

    double dCheck = 0;
    uint64_t ullDone = 0;
    const Clock::time_point t0 = Clock::now();
    int block = 0;
    do {
        // Cycles through the four prepared blocks.
        ConvertUnsigned(raw.data() + size_t(2) * ulPairs * (block++ % kBlocks), ulPairs, samples.data());
        if (pSpectrum->Process(samples.data(), ulPairs, ullRate, spectrum.data(), 4104, nullptr, 0) != 0)
            std::abort();
        // The same level correction is applied to the first n entries.
        for (uint32_t k = 0; k < n; ++k)
            spectrum[k] -= 30.0f;  // level correction
        // All three accumulators get the same central bins.
        for (OndaroDriver::COndaroHelper *h : {&binsMin, &binsMax, &binsAvg})
            h->Bins_AddScan(ullStart, ullStop, ulBinsPerStep, spectrum.data() + ulOffset);
        // Results fill three consecutive segments of traces.
        binsMin.Bins_GetResult(traces.data());
        binsMax.Bins_GetResult(traces.data() + ulBins);
        binsAvg.Bins_GetResult(traces.data() + 2 * ulBins);
        // Resetting after reading makes every block start the accumulators afresh.
        for (OndaroDriver::COndaroHelper *h : {&binsMin, &binsMax, &binsAvg})
            h->Bins_Reset();
        dCheck += traces[ulBins / 2];
        ullDone += ulPairs;
    } while (Seconds(t0) < dSeconds);
    const double dElapsed = Seconds(t0);
    CMeasSpectrum::DeleteSpectrum(pSpectrum);
    return {double(ullDone) / dElapsed, dCheck};
}

// Nanoseconds per transform: ours (bit reversal, stages) against FFTW's planned in-place one.
void TimeFft(uint32_t n, double dSeconds, double &dOursNs, double &dFftwNs)
{
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> input(2 * n);
    for (float &v : input)
        v = dist(rng);

    CFftRadix2 fft;
    fft.Setup(n);
    uint64_t count = 0;
    float sink = 0;
    Clock::time_point t0 = Clock::now();
    do {
        // 64 transforms run between clock reads, spreading the cost of reading the clock. Index r
        // < 64 is valid for every n used (at least 256).
        for (int r = 0; r < 64; ++r) {
            fft.ForwardWindowed(input.data(), nullptr);
            sink += fft.Real()[r];
        }
        count += 64;
    } while (Seconds(t0) < dSeconds / 2);
    dOursNs = Seconds(t0) * 1e9 / double(count);

    fftwf_complex *buf = fftwf_alloc_complex(n);
    // Planning with FFTW_MEASURE runs trial transforms before timing starts; buf is reloaded
    // before each execute anyway.
    fftwf_plan plan = fftwf_plan_dft_1d(int(n), buf, buf, FFTW_FORWARD, FFTW_MEASURE);
    count = 0;
    t0 = Clock::now();
    do {
        for (int r = 0; r < 64; ++r) {
            for (uint32_t i = 0; i < n; ++i) {  // FFTW transforms in place: reload like ours does
                buf[i][0] = input[2 * i];
                buf[i][1] = input[2 * i + 1];
            }
            fftwf_execute(plan);
            sink += buf[r][0];
        }
        count += 64;
    } while (Seconds(t0) < dSeconds / 2);
    dFftwNs = Seconds(t0) * 1e9 / double(count);
    fftwf_destroy_plan(plan);
    fftwf_free(buf);
    // Testing the sink makes the timed loops' results observable, so they must be computed.
    if (sink == 12345.0f)
        std::puts("");
}

}  // namespace

int main(int argc, char **argv)
{
    // With no argument, each size gets 2 seconds.
    const double dSeconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    const double dRealTime = 2.4e6;
    std::printf("whole path: 8-bit I/Q -> DC removal -> window -> FFT -> averaging -> 3 accumulators\n");
    std::printf("%6s %8s %14s %12s %12s %12s %8s\n", "FFT", "averages", "MS/s per core", "x realtime",
                "ours ns/FFT", "FFTW ns/FFT", "ratio");
    for (uint32_t n : {256u, 1024u, 4096u}) {
        const PathResult r = RunPath(n, dSeconds);
        double dOurs = 0, dFftw = 0;
        TimeFft(n, dSeconds, dOurs, dFftw);
        // "x realtime" divides pairs per second by 2.4e6; a ratio above 1 means ours takes longer
        // than FFTW.
        std::printf("%6u %8u %14.1f %12.1f %12.0f %12.0f %8.2f\n", n, 245760 / n, r.dPairsPerSecond / 1e6,
                    r.dPairsPerSecond / dRealTime, dOurs, dFftw, dOurs / dFftw);
    }
    return 0;
}
