/*
 * Builds the bit-reversal and twiddle tables for one power-of-two size and runs an in-place
 * radix-2 FFT on split real and imaginary arrays. Setup must succeed before either transform;
 * after a failure m_ulSize is 0 and both transforms return at once. ForwardWindowed scatters the
 * input pairs into bit-reversed order. RunStages then combines them stage by stage, fusing the
 * first two stages and, where possible, pairs of later ones into single passes of four-wide vector
 * butterflies. Transform is the unwindowed forward transform copied back into the caller's pairs.
 */
#include "measfft.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Four floats in one vector with element-wise arithmetic, so four butterflies run per operation.
typedef float v4sf __attribute__((vector_size(16)));

// Every table starts on a 64-byte boundary; the matching delete in FreeAligned passes the same
// alignment.
constexpr std::align_val_t kAlign{64};

template <typename T>
T *AllocAligned(uint32_t ulCount)
{
    // The nothrow form returns null instead of throwing, which Setup checks for each table.
    return static_cast<T *>(::operator new[](sizeof(T) * ulCount, kAlign, std::nothrow));
}

template <typename T>
void FreeAligned(T *&p)
{
    if (p)
        ::operator delete[](p, kAlign);
    p = nullptr;
}

inline v4sf Load(const float *p)
{
    v4sf v;
    // Going through memcpy drops any alignment requirement on p, so loads at any offset j into a
    // table are allowed.
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Store(float *p, v4sf v)
{
    std::memcpy(p, &v, sizeof v);
}

}  // namespace

CFftRadix2::~CFftRadix2()
{
    Free();
}

void CFftRadix2::Free()
{
    FreeAligned(m_pulReverse);
    FreeAligned(m_pfTwRe);
    FreeAligned(m_pfTwIm);
    FreeAligned(m_pfRe);
    FreeAligned(m_pfIm);
    m_ulSize = 0;
    m_ulCapacity = 0;
}

uint32_t CFftRadix2::Log2(uint32_t ulSize)
{
    // For 8 (binary 1000) clz gives 28, so the result is 3; zero is handled apart because
    // __builtin_clz of 0 is undefined.
    return ulSize ? 31u - static_cast<uint32_t>(__builtin_clz(ulSize)) : 0u;
}

bool CFftRadix2::Setup(uint32_t ulSize)
{
    // (ulSize & (ulSize - 1)) clears the lowest set bit, so it is zero only for powers of two: 12
    // & 11 = 8 is rejected, 16 & 15 = 0 is accepted.
    if (ulSize == 0 || ulSize > MaxSize || (ulSize & (ulSize - 1)) != 0) {
        m_ulSize = 0;
        return false;
    }
    if (ulSize == m_ulSize)
        return true;
    // Cleared before any reallocation, so a failure below leaves the object unconfigured rather
    // than claiming the old size.
    m_ulSize = 0;

    // At least 4 slots, so the vector loops and the twiddle layout never run past the end.
    const uint32_t ulSlots = ulSize < 4 ? 4 : ulSize;
    // Buffers large enough are reused, so a switch to a smaller size never reallocates; any
    // missing buffer forces all of them to be made again.
    if (m_ulCapacity < ulSlots || !m_pulReverse || !m_pfTwRe || !m_pfTwIm || !m_pfRe || !m_pfIm) {
        Free();
        m_pulReverse = AllocAligned<uint32_t>(ulSlots);
        m_pfTwRe = AllocAligned<float>(ulSlots);
        m_pfTwIm = AllocAligned<float>(ulSlots);
        m_pfRe = AllocAligned<float>(ulSlots);
        m_pfIm = AllocAligned<float>(ulSlots);
        if (!m_pulReverse || !m_pfTwRe || !m_pfTwIm || !m_pfRe || !m_pfIm) {
            Free();
            return false;
        }
        m_ulCapacity = ulSlots;
    }

    const uint32_t ulBits = Log2(ulSize);
    // Reverses the low ulBits bits of each index: for N = 8, index 1 (001) maps to 4 (100) and
    // index 3 (011) maps to 6 (110).
    for (uint32_t i = 0; i < ulSize; ++i) {
        uint32_t r = 0;
        for (uint32_t b = 0; b < ulBits; ++b)
            r |= ((i >> b) & 1u) << (ulBits - 1 - b);
        m_pulReverse[i] = r;
    }

    // Twiddles of the span M = 2h stage at [h, 2h): the first stage (h = 1) needs none.
    m_pfTwRe[0] = m_pfTwIm[0] = 0.0f;
    m_pfTwRe[1] = 1.0f;
    m_pfTwIm[1] = 0.0f;
    const float fTwoPi = static_cast<float>(2.0 * M_PI);
    // The stage with half span h keeps its h twiddles at [h, 2h), so all stages fit in N slots:
    // for N = 8, h = 2 fills [2, 4) and h = 4 fills [4, 8).
    for (uint32_t ulHalf = 2; ulHalf < ulSize; ulHalf <<= 1) {
        const double dAngle = static_cast<double>(fTwoPi) / static_cast<double>(2 * ulHalf);
        const double dStepRe = std::cos(dAngle);
        const double dStepIm = -std::sin(dAngle);
        double dWr = 1.0;
        double dWi = 0.0;
        for (uint32_t j = 0; j < ulHalf; ++j) {
            m_pfTwRe[ulHalf + j] = static_cast<float>(dWr);
            m_pfTwIm[ulHalf + j] = static_cast<float>(dWi);
            // The twiddle advances by complex multiplication with the step in double, so rounding
            // builds up along a stage instead of each value being computed directly.
            const double dNext = dWr * dStepRe - dWi * dStepIm;
            dWi = dWr * dStepIm + dWi * dStepRe;
            dWr = dNext;
        }
    }
    // Set last, so the object counts as configured only once every table is filled.
    m_ulSize = ulSize;
    return true;
}

void CFftRadix2::ForwardWindowed(const float *pfPairs, const float *pfWindow)
{
    const uint32_t n = m_ulSize;
    if (n == 0)
        return;
    const uint32_t *rev = m_pulReverse;
    float *re = m_pfRe;
    float *im = m_pfIm;
    // Writing each input pair to its bit-reversed slot leaves the data in the order the
    // decimation-in-time stages expect, and applies the window in the same pass.
    if (pfWindow) {
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t r = rev[i];
            re[r] = pfPairs[2 * i] * pfWindow[i];
            im[r] = pfPairs[2 * i + 1] * pfWindow[i];
        }
    } else {
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t r = rev[i];
            re[r] = pfPairs[2 * i];
            im[r] = pfPairs[2 * i + 1];
        }
    }
    RunStages();
}

void CFftRadix2::Transform(float *pfPairs)
{
    const uint32_t n = m_ulSize;
    if (n == 0)
        return;
    // The result lands in m_pfRe and m_pfIm and is then copied back interleaved, so pfPairs is
    // both input and output.
    ForwardWindowed(pfPairs, nullptr);
    for (uint32_t i = 0; i < n; ++i) {
        pfPairs[2 * i] = m_pfRe[i];
        pfPairs[2 * i + 1] = m_pfIm[i];
    }
}

void CFftRadix2::RunStages()
{
    const uint32_t n = m_ulSize;
    float *re = m_pfRe;
    float *im = m_pfIm;
    // A one-point transform is the input itself.
    if (n < 2)
        return;

    // First stage: neighbours (a, b) become (a + b, a - b).
    if (n == 2) {
        const float ar = re[0], ai = im[0], br = re[1], bi = im[1];
        re[0] = ar + br;
        im[0] = ai + bi;
        re[1] = ar - br;
        im[1] = ai - bi;
        return;
    }

    // First stage and span 4 in one pass over each group of four; the second butterfly of
    // span 4 uses the stage's (not quite exact) -i.
    {
        // Index 3 holds the second twiddle of the half span 2 stage; it serves the odd butterfly
        // of each group of four.
        const float wr = m_pfTwRe[3], wi = m_pfTwIm[3];
        for (uint32_t g = 0; g < n; g += 4) {
            // Within a group, r0 and r1 are the sum and difference of elements 0 and 1, and r2 and
            // r3 those of elements 2 and 3. Span 4 then pairs 0 with 2 without a twiddle, and 1
            // with 3 using the twiddle above.
            const float r0 = re[g] + re[g + 1], i0 = im[g] + im[g + 1];
            const float r1 = re[g] - re[g + 1], i1 = im[g] - im[g + 1];
            const float r2 = re[g + 2] + re[g + 3], i2 = im[g + 2] + im[g + 3];
            const float r3 = re[g + 2] - re[g + 3], i3 = im[g + 2] - im[g + 3];
            re[g] = r0 + r2;
            im[g] = i0 + i2;
            re[g + 2] = r0 - r2;
            im[g + 2] = i0 - i2;
            const float tr = wr * r3 - wi * i3;
            const float ti = wr * i3 + wi * r3;
            re[g + 1] = r1 + tr;
            im[g + 1] = i1 + ti;
            re[g + 3] = r1 - tr;
            im[g + 3] = i1 - ti;
        }
    }

    // Spans 8 .. N, four butterflies at a time. Two stages share one pass over the data where
    // they can: the butterflies and their order per value stay those of two separate passes.
    uint32_t h = 4;
    // Runs while two more stages fit. For N = 64 it does h = 4 with 8, then h = 16 with 32; for N
    // = 32 it does h = 4 with 8 and leaves h = 16 to the loop below.
    for (; 2 * h < n; h <<= 2) {
        const float *twr1 = m_pfTwRe + h, *twi1 = m_pfTwIm + h;
        const float *twr2 = m_pfTwRe + 2 * h, *twi2 = m_pfTwIm + 2 * h;
        // Each group spans 4h values in four quarters of h, and the inner loop moves four
        // consecutive positions of every quarter at once. That needs h to be at least 4, which the
        // fused first stages ensure.
        for (uint32_t g = 0; g < n; g += 4 * h) {
            float *r0 = re + g, *r1 = r0 + h, *r2 = r1 + h, *r3 = r2 + h;
            float *i0 = im + g, *i1 = i0 + h, *i2 = i1 + h, *i3 = i2 + h;
            for (uint32_t j = 0; j < h; j += 4) {
                // stage of half span h: (0, 1) and (2, 3)
                const v4sf wr = Load(twr1 + j), wi = Load(twi1 + j);
                v4sf xr = Load(r1 + j), xi = Load(i1 + j);
                v4sf tr = wr * xr - wi * xi, ti = wr * xi + wi * xr;
                v4sf ar = Load(r0 + j), ai = Load(i0 + j);
                const v4sf a0r = ar + tr, a0i = ai + ti, a1r = ar - tr, a1i = ai - ti;
                xr = Load(r3 + j);
                xi = Load(i3 + j);
                tr = wr * xr - wi * xi;
                ti = wr * xi + wi * xr;
                ar = Load(r2 + j);
                ai = Load(i2 + j);
                const v4sf a2r = ar + tr, a2i = ai + ti, a3r = ar - tr, a3i = ai - ti;
                // stage of half span 2h: (0, 2) with twiddle j, (1, 3) with twiddle j + h
                const v4sf ur = Load(twr2 + j), ui = Load(twi2 + j);
                tr = ur * a2r - ui * a2i;
                ti = ur * a2i + ui * a2r;
                Store(r0 + j, a0r + tr);
                Store(i0 + j, a0i + ti);
                Store(r2 + j, a0r - tr);
                Store(i2 + j, a0i - ti);
                const v4sf vr = Load(twr2 + h + j), vi = Load(twi2 + h + j);
                tr = vr * a3r - vi * a3i;
                ti = vr * a3i + vi * a3r;
                Store(r1 + j, a1r + tr);
                Store(i1 + j, a1i + ti);
                Store(r3 + j, a1r - tr);
                Store(i3 + j, a1i - ti);
            }
        }
    }
    // Finishes the one stage left over when an odd number remain after the first two; for N = 8
    // that is the only stage, h = 4.
    for (; h < n; h <<= 1) {
        const float *twr = m_pfTwRe + h;
        const float *twi = m_pfTwIm + h;
        const uint32_t m = 2 * h;
        for (uint32_t g = 0; g < n; g += m) {
            float *ar = re + g, *ai = im + g, *br = re + g + h, *bi = im + g + h;
            for (uint32_t j = 0; j < h; j += 4) {
                const v4sf wr = Load(twr + j), wi = Load(twi + j);
                const v4sf xr = Load(br + j), xi = Load(bi + j);
                const v4sf tr = wr * xr - wi * xi;
                const v4sf ti = wr * xi + wi * xr;
                const v4sf yr = Load(ar + j), yi = Load(ai + j);
                // Butterfly: b becomes a − w·b and a becomes a + w·b, both from values loaded
                // before either store.
                Store(br + j, yr - tr);
                Store(bi + j, yi - ti);
                Store(ar + j, yr + tr);
                Store(ai + j, yi + ti);
            }
        }
    }
}
