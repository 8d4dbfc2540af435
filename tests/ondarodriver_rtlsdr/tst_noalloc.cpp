// Once a measurement is configured, turning samples into spectra, re-binning them and looking
// up calibrations allocates nothing. Every global operator new of this program is counted.
#include <QtTest>

#include "helper_calfile.h"
#include "ondarodriver_rtlsdr/measspectrum.h"
#include "ondarodriver_rtlsdr/ondarohelper.h"
#include "ondarodriver_rtlsdr/sdrcaltable.h"
#include "testenv.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {
// Only the total matters, so relaxed atomics are enough; an allocation on any thread counts while
// counting is on.
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

void *Allocate(std::size_t size, std::size_t align)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which the throwing operator new below would turn into bad_alloc,
    // so zero bytes become one.
    if (size == 0)
        size = 1;
    void *p = nullptr;
    // Alignments up to max_align_t, including the 0 the plain forms pass, go to malloc and larger
    // ones to posix_memalign, so every block can be released with free.
    if (align <= alignof(std::max_align_t))
        p = std::malloc(size);
    else if (posix_memalign(&p, align, size) != 0)
        p = nullptr;
    return p;
}

// Resets the count and starts counting; the destructor stops it, so the test framework's work
// after the block is not counted.
struct Counting {
    Counting() { g_allocations = 0; g_counting = true; }
    ~Counting() { g_counting = false; }
};
}  // namespace

// Every throwing, nothrow and aligned form of new goes through Allocate, so no allocation in the
// program escapes the count.
void *operator new(std::size_t n) { if (void *p = Allocate(n, 0)) return p; throw std::bad_alloc(); }
void *operator new[](std::size_t n) { if (void *p = Allocate(n, 0)) return p; throw std::bad_alloc(); }
void *operator new(std::size_t n, const std::nothrow_t &) noexcept { return Allocate(n, 0); }
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept { return Allocate(n, 0); }
void *operator new(std::size_t n, std::align_val_t a) { if (void *p = Allocate(n, std::size_t(a))) return p; throw std::bad_alloc(); }
void *operator new[](std::size_t n, std::align_val_t a) { if (void *p = Allocate(n, std::size_t(a))) return p; throw std::bad_alloc(); }
void *operator new(std::size_t n, std::align_val_t a, const std::nothrow_t &) noexcept { return Allocate(n, std::size_t(a)); }
void *operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t &) noexcept { return Allocate(n, std::size_t(a)); }
// All deletes call free, which matches blocks from both malloc and posix_memalign.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }

class TstNoAlloc : public QObject
{
    Q_OBJECT
private slots:
    void counterSeesAllocations()
    {
        long seen;
        {
            Counting c;
            auto *p = new (std::nothrow) float[8];
            delete[] p;
            auto *q = static_cast<float *>(::operator new[](64, std::align_val_t(64), std::nothrow));
            ::operator delete[](q, std::align_val_t(64));
            seen = g_allocations;
        }
        // Two: the nothrow array form and the aligned nothrow form, showing the replacements are
        // the ones in use.
        QCOMPARE(seen, 2L);
    }

    void processingPathAllocatesNothing_data()
    {
        QTest::addColumn<uint>("size");
        QTest::newRow("256") << 256u;
        QTest::newRow("1024") << 1024u;
        QTest::newRow("4096") << 4096u;
    }

    void processingPathAllocatesNothing()
    {
        QFETCH(uint, size);
        const uint32_t averages = 8, bins = 500;
        const uint32_t pairs = size * averages;

        // pairs is a full set of averages, so the first Process completes a spectrum, and DC
        // removal is on so that path is counted too.
        ISpectrum *spectrum = CMeasSpectrum::NewSpectrum(pairs, size, averages, 1);
        QVERIFY(spectrum);
        OndaroDriver::COndaroHelper avg, mn, mx;
        QVERIFY(avg.Bins_Setup(100000000, 102000000, bins, 1));
        QVERIFY(mn.Bins_Setup(100000000, 102000000, bins, 2));
        QVERIFY(mx.Bins_Setup(100000000, 102000000, bins, 3));
        const QString path = TestEnv::root() + QStringLiteral("/noalloc.ad");
        QVERIFY(CalFile::Write(path, CalFile::File({CalFile::Group{"S", {CalFile::ExampleEntry()}}})));
        auto table = std::make_unique<CSdrCalTable>();
        QCOMPARE(int(table->loadData(path)), 0);
        const StructCalEntry *entry = CSdrCalTable::Raw_Find_Entry(table->Raw_Find_Group("S"));
        QVERIFY(entry);

        std::vector<float> iq(2 * pairs);
        // A fixed pattern in -127..127, since (i·7919) % 255 ranges over 0..254.
        for (uint32_t i = 0; i < 2 * pairs; ++i)
            iq[i] = float((i * 7919u) % 255u) - 127.0f;
        // 4104 floats hold the largest spectrum of 4096 bins.
        std::vector<float> out(4104), trace(bins);
        std::vector<int16_t> tenths(4104);

        uint32_t results[6];
        float correction = 0;
        int32_t filled = 0;
        uint8_t cal = 0;
        long allocations;
        {
            Counting c;
            results[0] = spectrum->Process(iq.data(), pairs, 2048000, out.data(), 4104, tenths.data(), 4104);
            // The same samples over several calls.
            results[1] = spectrum->Process(iq.data(), size / 2, 2048000, out.data(), 4104, nullptr, 0);
            // The half piece from the previous call is still buffered, and this call completes the
            // set with it, so a partial buffer is consumed while counting.
            results[2] = spectrum->Process(iq.data(), pairs, 2048000, out.data(), 4104, nullptr, 0);
            cal = table->Raw_Get_Calibration(entry, 150000000, 5, correction);
            for (uint32_t k = 0; k < size; ++k)
                out[k] += correction;
            for (OndaroDriver::COndaroHelper *h : {&avg, &mn, &mx}) {
                // The middle half of the spectrum, size / 2 levels from index size / 4, is
                // rebinned over 100 to 102 MHz by each of the three modes.
                h->Bins_AddScan(100000000, 102000000, size / 2, out.data() + size / 4);
                filled += h->Bins_GetResult(trace.data());
                h->Bins_Reset();
            }
            // Re-configuration to a size the buffers already hold.
            CMeasSpectrum::SetSpectrumCfg(spectrum, pairs / 2, size / 2, averages, 0);
            results[3] = spectrum->Process(iq.data(), pairs / 2, 2048000, out.data(), 4104, nullptr, 0);
            CMeasSpectrum::ResetSpectrumData(spectrum);
            // A smaller grid in the same mode keeps the helper's arrays, so this setup can sit
            // inside the counted block.
            QVERIFY(avg.Bins_Setup(100000000, 101000000, bins / 2, 1));
            // Read inside the block; the checks come after it, so QtTest's own reporting is never
            // counted.
            allocations = g_allocations;
        }
        CMeasSpectrum::DeleteSpectrum(spectrum);
        QCOMPARE(allocations, 0L);
        QCOMPARE(results[0], 0u);
        QCOMPARE(results[1], 1u);
        QCOMPARE(results[2], 0u);
        QCOMPARE(results[3], 0u);
        QCOMPARE(int(cal), 0);
        QVERIFY(filled > 0);
    }
};

QTEST_GUILESS_MAIN(TstNoAlloc)
#include "tst_noalloc.moc"
