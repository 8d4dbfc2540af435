/*
 * Checks the spectrum measurement against double-precision references: the radix-2 FFT against a
 * direct DFT, the window against its formula, and dB levels against tones placed exactly on bins.
 * Spectra come from CMeasSpectrum::NewSpectrum, take interleaved I/Q pairs through
 * ISpectrum::Process and are freed through DeleteSpectrum. Process returns 0 once a full set of
 * pieces has been averaged, 1 while it still needs pairs, 3 when an output array is too short and
 * 5 for a refused configuration. The zero-frequency bin sits at index size / 2 of the output,
 * levels are clamped to ±120 dB, and they can also be returned in tenths.
 */
#include <QtTest>

#include "ondarodriver_rtlsdr/measfft.h"
#include "ondarodriver_rtlsdr/measspectrum.h"

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

namespace {

typedef std::complex<double> cd;

// Objects from NewSpectrum are released through DeleteSpectrum rather than delete, and the
// unique_ptr does that even when a QVERIFY returns early.
struct SpectrumDeleter {
    void operator()(ISpectrum *p) const { CMeasSpectrum::DeleteSpectrum(p); }
};
typedef std::unique_ptr<ISpectrum, SpectrumDeleter> SpectrumPtr;

SpectrumPtr Make(uint32_t h, uint32_t n, uint32_t a, uint8_t dc)
{
    return SpectrumPtr(CMeasSpectrum::NewSpectrum(h, n, a, dc));
}

// Downcasts to reach the inspection members (window, buffered and summed counts) that ISpectrum
// lacks; it relies on NewSpectrum handing back a CMeasSpectrum.
CMeasSpectrum *Meas(const SpectrumPtr &p)
{
    return static_cast<CMeasSpectrum *>(p.get());
}

// The window as the measurement defines it, worked out in double.
std::vector<double> Window(uint32_t n)
{
    std::vector<double> w(n);
    // At i = 0 and i = n - 1 the cosine is 1, giving 25/46 - 21/46 ≈ 0.0869565, the value
    // windowValues expects at both ends.
    for (uint32_t i = 0; i < n; ++i)
        w[i] = 25.0 / 46.0 - 21.0 / 46.0 * std::cos(2 * M_PI * i / (n - 1));
    return w;
}

// Level in dB of a complex tone of amplitude a exactly on a bin.
double ToneLevel(uint32_t n, double a, double rate)
{
    // A tone on a bin adds up coherently, so its DFT magnitude is a times the window sum s; the
    // level divides that power by the window energy s2 and by the sample rate, the scaling the
    // Process checks below expect.
    const std::vector<double> w = Window(n);
    double s = 0, s2 = 0;
    for (double v : w) {
        s += v;
        s2 += v * v;
    }
    return 10 * std::log10(a * a * s * s / s2 / rate);
}

// Amplitude that gives the wanted level on a bin.
double AmplitudeFor(uint32_t n, double db, double rate)
{
    // Level grows as 20·log10(a), so the amplitude is 10 to the power of the dB gap over 20; a
    // level 6.02 dB above the unit-amplitude level gives an amplitude of 2.
    return std::pow(10.0, (db - ToneLevel(n, 1.0, rate)) / 20.0);
}

// Adds rather than overwrites, so tones can sit on noise; the phase is 0 at pair from and advances
// bin / n cycles per pair, so an integer bin repeats exactly every n pairs and a negative bin
// gives a negative frequency.
void AddTone(std::vector<float> &iq, uint32_t from, uint32_t count, uint32_t n, int bin, double a)
{
    for (uint32_t i = 0; i < count; ++i) {
        const double ph = 2 * M_PI * double(bin) * double(i) / n;
        iq[2 * (from + i)] += float(a * std::cos(ph));
        iq[2 * (from + i) + 1] += float(a * std::sin(ph));
    }
}

// Root of the summed squared error over the summed reference power, so the bound does not depend
// on the input's scale; got must hold at least ref.size() values.
double RelativeError(const std::vector<cd> &got, const std::vector<cd> &ref)
{
    double e = 0, r = 0;
    for (size_t k = 0; k < ref.size(); ++k) {
        e += std::norm(got[k] - ref[k]);
        r += std::norm(ref[k]);
    }
    return std::sqrt(e / r);
}

}  // namespace

class TstMeasSpectrum : public QObject
{
    Q_OBJECT
private slots:
    void fftAgreesWithDft_data()
    {
        QTest::addColumn<uint>("size");
        // Every power of two from 1 to 4096, thirteen rows, so the one-point transform is covered
        // too.
        for (uint n = 1; n <= 4096; n <<= 1)
            QTest::newRow(qPrintable(QString::number(n))) << n;
    }

    void fftAgreesWithDft()
    {
        QFETCH(uint, size);
        CFftRadix2 fft;
        QVERIFY(fft.Setup(size));
        std::vector<cd> table(size);
        // Forward-transform twiddles e^(-2πik/N); the product j·k is reduced modulo N so one table
        // of N values serves every term, and forming it in 64 bits keeps it from wrapping.
        for (uint k = 0; k < size; ++k)
            table[k] = std::polar(1.0, -2 * M_PI * k / size);
        // Seeded with the size so each row draws the same data on every run.
        std::mt19937 rng(size);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (int round = 0; round < 3; ++round) {
            std::vector<float> data(2 * size);
            for (float &v : data)
                v = dist(rng);
            std::vector<cd> ref(size);
            for (uint k = 0; k < size; ++k) {
                cd sum = 0;
                for (uint j = 0; j < size; ++j)
                    sum += cd(data[2 * j], data[2 * j + 1]) * table[(uint64_t(j) * k) % size];
                ref[k] = sum;
            }
            // Transforms in place over interleaved I/Q floats, the layout the reference sum read.
            fft.Transform(data.data());
            std::vector<cd> got(size);
            for (uint k = 0; k < size; ++k)
                got[k] = cd(data[2 * k], data[2 * k + 1]);
            const double err = RelativeError(got, ref);
            QVERIFY2(err < 2e-6, qPrintable(QStringLiteral("relative error %1").arg(err)));
        }
    }

    void fftLargestSize()
    {
        const uint n = CFftRadix2::MaxSize;
        CFftRadix2 fft;
        QVERIFY(fft.Setup(n));
        // Twice the maximum is refused, and the following Setup(n) shows the refusal left the
        // object usable.
        QVERIFY(!fft.Setup(2 * n));
        QVERIFY(fft.Setup(n));
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        std::vector<float> data(2 * n);
        for (float &v : data)
            v = dist(rng);
        const std::vector<float> input = data;
        fft.Transform(data.data());
        // Spot checks against the DFT sum of single bins.
        std::uniform_int_distribution<uint> pick(0, n - 1);
        std::vector<cd> got, ref;
        for (int t = 0; t < 24; ++t) {
            // A direct DFT of every bin at MaxSize would cost MaxSize² terms, so only 24 bins are
            // checked: 0, n / 2 and n - 1 first, then 21 random ones drawn after the data.
            const uint k = t == 0 ? 0 : t == 1 ? n / 2 : t == 2 ? n - 1 : pick(rng);
            cd sum = 0;
            for (uint j = 0; j < n; ++j)
                sum += cd(input[2 * j], input[2 * j + 1]) *
                       std::polar(1.0, -2 * M_PI * double((uint64_t(j) * k) % n) / n);
            ref.push_back(sum);
            got.emplace_back(data[2 * k], data[2 * k + 1]);
        }
        const double err = RelativeError(got, ref);
        QVERIFY2(err < 1e-5, qPrintable(QStringLiteral("relative error %1").arg(err)));
    }

    void windowValues_data()
    {
        QTest::addColumn<uint>("size");
        QTest::newRow("64") << 64u;
        QTest::newRow("1024") << 1024u;
        QTest::newRow("4096") << 4096u;
    }

    void windowValues()
    {
        QFETCH(uint, size);
        // One piece of size pairs with one average and no DC removal is enough to build the
        // window.
        SpectrumPtr s = Make(size, size, 1, 0);
        const CMeasSpectrum *m = Meas(s);
        QCOMPARE(m->WindowLength(), size);
        const float *w = m->Window();
        QVERIFY(w);
        QVERIFY(std::fabs(w[0] - 0.0869565f) < 1e-6f);  // 4/46 at both ends
        QVERIFY(std::fabs(w[size - 1] - 0.0869565f) < 1e-6f);
        const std::vector<double> ref = Window(size);
        double s2 = 0;
        for (uint i = 0; i < size; ++i) {
            QVERIFY2(std::fabs(w[i] - ref[i]) < 2e-6, qPrintable(QString::number(i)));
            QVERIFY(std::fabs(w[i] - w[size - 1 - i]) < 2e-6f);
            s2 += ref[i] * ref[i];
        }
        // WindowScale must be the reciprocal of the window energy: scale × Σw² = 1 within 1e-5.
        QVERIFY(std::fabs(m->WindowScale() * s2 - 1.0) < 1e-5);
    }

    void toneInItsBin_data()
    {
        QTest::addColumn<uint>("size");
        QTest::addColumn<int>("bin");
        QTest::addColumn<double>("level");
        // Bins cover both signs and both edges: +2047 is the highest positive bin and -2048 the
        // Nyquist bin for 4096 points.
        QTest::newRow("64 +5") << 64u << 5 << -30.0;
        QTest::newRow("1024 +100") << 1024u << 100 << -10.0;
        QTest::newRow("1024 -200") << 1024u << -200 << -55.5;
        QTest::newRow("4096 +2047") << 4096u << 2047 << 0.0;
        QTest::newRow("4096 -2048") << 4096u << -2048 << -70.0;
    }

    void toneInItsBin()
    {
        QFETCH(uint, size);
        QFETCH(int, bin);
        QFETCH(double, level);
        const uint32_t a = 3;
        const double rate = 2048000;
        // Three averages of size pairs; every piece gets the same tone, so averaging must leave
        // its level unchanged.
        SpectrumPtr s = Make(size * a, size, a, 0);
        std::vector<float> iq(2 * size * a, 0.0f);
        for (uint p = 0; p < a; ++p)
            AddTone(iq, p * size, size, size, bin, AmplitudeFor(size, level, rate));
        std::vector<float> out(size);
        QCOMPARE(s->Process(iq.data(), size * a, uint64_t(rate), out.data(), size, nullptr, 0), 0u);
        // Maps a signed bin onto the centred output: for 1024 points bin -200 lands at (512 - 200
        // + 1024) % 1024 = 312, and for 4096 points bin -2048 wraps to index 0.
        const uint idx = uint((int(size / 2) + bin + int(size)) % int(size));
        QVERIFY2(std::fabs(out[idx] - level) < 0.01, qPrintable(QString::number(out[idx])));
        for (uint k = 0; k < size; ++k) {
            const int dist = std::abs(int(k) - int(idx));
            // Circular distance, so bins near the opposite edge count as near; every bin more than
            // three away must lie 40 dB below the tone, which bounds the window's leakage.
            if (std::min(dist, int(size) - dist) > 3)
                QVERIFY2(out[k] < level - 40, qPrintable(QStringLiteral("%1: %2").arg(k).arg(out[k])));
        }
    }

    void averagingInLinearPower()
    {
        // One piece at -10 dB and one at -20 dB on the same bin average to -12.596 dB.
        const uint n = 1024;
        const double rate = 2400000;
        SpectrumPtr s = Make(2 * n, n, 2, 0);
        std::vector<float> iq(4 * n, 0.0f);
        AddTone(iq, 0, n, n, 64, AmplitudeFor(n, -10.0, rate));
        AddTone(iq, n, n, n, 64, AmplitudeFor(n, -20.0, rate));
        std::vector<float> out(n);
        QCOMPARE(s->Process(iq.data(), 2 * n, uint64_t(rate), out.data(), n, nullptr, 0), 0u);
        // The powers 0.1 and 0.01 average to 0.055 and 10·log10(0.055) = -12.596; averaging the dB
        // values would give -15.
        QVERIFY2(std::fabs(out[n / 2 + 64] - (-12.596)) < 0.002, qPrintable(QString::number(out[n / 2 + 64])));
    }

    void refusedConfiguration_data()
    {
        QTest::addColumn<uint>("size");
        QTest::addColumn<uint>("averages");
        // Refused sizes are zero, one that is not a power of two, and 262144; refused averages are
        // 0 and 10001.
        QTest::newRow("size 0") << 0u << 4u;
        QTest::newRow("size 3") << 3u << 4u;
        QTest::newRow("size 262144") << 262144u << 1u;
        QTest::newRow("averages 10001") << 64u << 10001u;
        QTest::newRow("averages 0") << 64u << 0u;
    }

    void refusedConfiguration()
    {
        QFETCH(uint, size);
        QFETCH(uint, averages);
        // NewSpectrum still returns an object for a refused configuration; only Process reports
        // the refusal.
        SpectrumPtr s = Make(256, size, averages, 1);
        QVERIFY(s);
        std::vector<float> iq(2 * 1024, 1.0f), out(262144);
        // The output holds 262144 values, so the 5 cannot come from a short output.
        QCOMPARE(s->Process(iq.data(), 1024, 1000, out.data(), uint32_t(out.size()), nullptr, 0), 5u);
        // A later valid configuration works.
        CMeasSpectrum::SetSpectrumCfg(s.get(), 256, 64, 4, 0);
        QCOMPARE(s->Process(iq.data(), 256, 1000, out.data(), 64, nullptr, 0), 0u);
        CMeasSpectrum::SetSpectrumCfg(s.get(), 256, 64, 10001, 0);
        QCOMPARE(s->Process(iq.data(), 256, 1000, out.data(), 64, nullptr, 0), 5u);
        // With no output at all the answer is still 5, not 3, so the configuration is checked
        // before the output sizes.
        QCOMPARE(s->Process(iq.data(), 256, 1000, nullptr, 0, nullptr, 0), 5u);
    }

    void outputTooSmall()
    {
        SpectrumPtr s = Make(256, 64, 4, 0);
        std::vector<float> iq(512, 1.0f), out(64);
        std::vector<int16_t> tenths(64);
        // One float short gives 3 and no pairs are buffered, so the same call can be repeated with
        // a larger array.
        QCOMPARE(s->Process(iq.data(), 256, 1000, out.data(), 63, nullptr, 0), 3u);
        QCOMPARE(Meas(s)->SamplesBuffered(), 0u);
        // The tenths array is checked the same way once it is passed.
        QCOMPARE(s->Process(iq.data(), 256, 1000, out.data(), 64, tenths.data(), 63), 3u);
        QCOMPARE(Meas(s)->SamplesBuffered(), 0u);
        QCOMPARE(s->Process(iq.data(), 256, 1000, out.data(), 64, tenths.data(), 64), 0u);
    }

    // The same pairs give the same spectrum however the calls cut them.
    void splitCalls_data()
    {
        QTest::addColumn<QVector<uint>>("calls");
        QTest::addColumn<QVector<uint>>("results");
        QTest::newRow("all at once") << QVector<uint>{256} << QVector<uint>{0};
        // Returns follow the running total against n × a = 256 pairs: 1 until it reaches 256, then
        // 0.
        QTest::newRow("below one piece") << QVector<uint>{50, 50, 50, 50, 56} << QVector<uint>{1, 1, 1, 1, 0};
        QTest::newRow("piece by piece") << QVector<uint>{64, 64, 64, 64} << QVector<uint>{1, 1, 1, 0};
        // The second call holds a full set of pieces while one piece was already summed.
        QTest::newRow("full set after a piece") << QVector<uint>{100, 300} << QVector<uint>{1, 0};
        QTest::newRow("one pair short") << QVector<uint>{255, 1} << QVector<uint>{1, 0};
    }

    void splitCalls()
    {
        QFETCH(QVector<uint>, calls);
        QFETCH(QVector<uint>, results);
        const uint n = 64, a = 4;
        std::mt19937 rng(3);
        std::normal_distribution<float> noise(0.0f, 0.1f);
        std::vector<float> iq(2 * 400);
        for (float &v : iq)
            v = noise(rng);
        // An integer bin stays periodic in 64 over all 400 pairs, so every piece holds the same
        // tone under the noise.
        AddTone(iq, 0, 400, n, 9, 0.5);

        SpectrumPtr whole = Make(n * a, n, a, 0);
        std::vector<float> ref(n), out(n);
        // The reference takes the first 256 pairs in one call; the split calls must match it
        // within 1e-3 dB.
        QCOMPARE(whole->Process(iq.data(), n * a, 1000000, ref.data(), n, nullptr, 0), 0u);

        SpectrumPtr s = Make(n * a, n, a, 0);
        uint at = 0;
        for (int c = 0; c < calls.size(); ++c) {
            QCOMPARE(s->Process(iq.data() + 2 * at, calls[c], 1000000, out.data(), n, nullptr, 0), results[c]);
            at += calls[c];
        }
        for (uint k = 0; k < n; ++k)
            QVERIFY2(std::fabs(out[k] - ref[k]) < 1e-3, qPrintable(QStringLiteral("%1: %2 != %3").arg(k).arg(out[k]).arg(ref[k])));
        // A completed set leaves nothing buffered or summed, so the next call starts a new
        // spectrum.
        QCOMPARE(Meas(s)->SamplesBuffered(), 0u);
        QCOMPARE(Meas(s)->PiecesSummed(), 0u);
    }

    void dcRemoval_data()
    {
        QTest::addColumn<float>("i");
        QTest::addColumn<float>("q");
        QTest::addColumn<int>("dc");
        QTest::addColumn<bool>("removed");
        QTest::newRow("positive, removed") << 5.0f << 3.0f << 1 << true;
        QTest::newRow("negative, removed") << -2.0f << -7.0f << 1 << true;
        QTest::newRow("positive, kept") << 5.0f << 3.0f << 0 << false;
        QTest::newRow("mixed signs are not estimated") << 5.0f << -3.0f << 1 << false;
    }

    void dcRemoval()
    {
        QFETCH(float, i);
        QFETCH(float, q);
        QFETCH(int, dc);
        QFETCH(bool, removed);
        const uint n = 256;
        SpectrumPtr s = Make(2 * n, n, 2, uint8_t(dc));
        std::vector<float> iq(4 * n);
        for (uint k = 0; k < 2 * n; ++k) {
            iq[2 * k] = i;
            iq[2 * k + 1] = q;
        }
        std::vector<float> out(n);
        std::vector<int16_t> tenths(n);
        QCOMPARE(s->Process(iq.data(), 2 * n, 1000, out.data(), n, tenths.data(), n), 0u);
        if (removed) {
            for (uint k = 0; k < n; ++k) {
                // With the constant removed no power is left, so every bin sits at the -120 floor,
                // -1200 in tenths.
                QCOMPARE(out[k], -120.0f);
                QCOMPARE(int(tenths[k]), -1200);
            }
        } else {
            // When kept, the constant fills the zero-frequency bin at n / 2, above 0 dB and more
            // than 40 dB over the bin five away.
            QVERIFY(out[n / 2] > 0.0f);
            QVERIFY(out[n / 2] > out[n / 2 + 5] + 40);
        }
    }

    void levelLimitsAndTenths()
    {
        const uint n = 64;
        SpectrumPtr s = Make(n, n, 1, 0);
        std::vector<float> iq(2 * n, 0.0f), out(n);
        std::vector<int16_t> tenths(n);
        for (uint k = 0; k < n; ++k)
            iq[2 * k] = 4e6f;  // a huge constant: its bin is beyond 1e12
        iq[2 * 5] = 4e6f + 0.37f;
        // A rate of 1 leaves the power undivided, and the one perturbed sample spreads smaller
        // levels over the other bins for the tenths check.
        QCOMPARE(s->Process(iq.data(), n, 1, out.data(), n, tenths.data(), n), 0u);
        // The ceiling gives 1199 tenths, not 1200: trunc((120 - 0.005) × 10) = trunc(1199.95) =
        // 1199, the rule the loop checks for every bin; at the floor trunc(-1200.05) = -1200.
        QCOMPARE(out[n / 2], 120.0f);
        QCOMPARE(int(tenths[n / 2]), 1199);
        for (uint k = 0; k < n; ++k) {
            QVERIFY(out[k] >= -120.0f && out[k] <= 120.0f);
            QCOMPARE(int(tenths[k]), int(std::trunc((out[k] - 0.005f) * 10.0f)));
        }
        // All zero: below 1e-12.
        std::fill(iq.begin(), iq.end(), 0.0f);
        QCOMPARE(s->Process(iq.data(), n, 1, out.data(), n, tenths.data(), n), 0u);
        QCOMPARE(out[0], -120.0f);
        QCOMPARE(int(tenths[0]), -1200);
    }

    void nullCalculatorIsIgnored()
    {
        // Each static entry point accepts a null calculator and does nothing.
        CMeasSpectrum::SetSpectrumCfg(nullptr, 1, 64, 1, 0);
        CMeasSpectrum::ResetSpectrumData(nullptr);
        CMeasSpectrum::DeleteSpectrum(nullptr);
        SpectrumPtr s = Make(64, 64, 2, 0);
        std::vector<float> iq(128, 1.0f), out(64);
        // 64 pairs are half of the 128 that two averages need, so Process answers 1 and keeps
        // them.
        QCOMPARE(s->Process(iq.data(), 64, 1000, out.data(), 64, nullptr, 0), 1u);
        // Reset drops both the buffered pairs and the summed pieces.
        CMeasSpectrum::ResetSpectrumData(s.get());
        QCOMPARE(Meas(s)->SamplesBuffered(), 0u);
        QCOMPARE(Meas(s)->PiecesSummed(), 0u);
    }
};

// The .moc include below supplies the meta-object code for the Q_OBJECT class defined in this
// .cpp.
QTEST_GUILESS_MAIN(TstMeasSpectrum)
#include "tst_measspectrum.moc"
