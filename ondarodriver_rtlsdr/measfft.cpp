#include "measfft.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

typedef float v4sf __attribute__((vector_size(16)));

constexpr std::align_val_t kAlign{64};

template <typename T>
T *AllocAligned(uint32_t ulCount)
{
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
    return ulSize ? 31u - static_cast<uint32_t>(__builtin_clz(ulSize)) : 0u;
}

bool CFftRadix2::Setup(uint32_t ulSize)
{
    if (ulSize == 0 || ulSize > MaxSize || (ulSize & (ulSize - 1)) != 0) {
        m_ulSize = 0;
        return false;
    }
    if (ulSize == m_ulSize)
        return true;
    m_ulSize = 0;

    // At least 4 slots, so the vector loops and the twiddle layout never run past the end.
    const uint32_t ulSlots = ulSize < 4 ? 4 : ulSize;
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
    for (uint32_t ulHalf = 2; ulHalf < ulSize; ulHalf <<= 1) {
        const double dAngle = static_cast<double>(fTwoPi) / static_cast<double>(2 * ulHalf);
        const double dStepRe = std::cos(dAngle);
        const double dStepIm = -std::sin(dAngle);
        double dWr = 1.0;
        double dWi = 0.0;
        for (uint32_t j = 0; j < ulHalf; ++j) {
            m_pfTwRe[ulHalf + j] = static_cast<float>(dWr);
            m_pfTwIm[ulHalf + j] = static_cast<float>(dWi);
            const double dNext = dWr * dStepRe - dWi * dStepIm;
            dWi = dWr * dStepIm + dWi * dStepRe;
            dWr = dNext;
        }
    }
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
    if (n < 2)
        return;

    // First stage: neighbours (a, b) become (a + b, a - b).
    for (uint32_t i = 0; i < n; i += 2) {
        const float ar = re[i], ai = im[i], br = re[i + 1], bi = im[i + 1];
        re[i] = ar + br;
        im[i] = ai + bi;
        re[i + 1] = ar - br;
        im[i + 1] = ai - bi;
    }
    if (n < 4)
        return;

    // Span 4: two butterflies per group, the second with the stage's (not quite exact) -i.
    {
        const float wr = m_pfTwRe[3], wi = m_pfTwIm[3];
        for (uint32_t g = 0; g < n; g += 4) {
            float tr = re[g + 2];
            float ti = im[g + 2];
            re[g + 2] = re[g] - tr;
            im[g + 2] = im[g] - ti;
            re[g] += tr;
            im[g] += ti;
            const float br = re[g + 3], bi = im[g + 3];
            tr = wr * br - wi * bi;
            ti = wr * bi + wi * br;
            re[g + 3] = re[g + 1] - tr;
            im[g + 3] = im[g + 1] - ti;
            re[g + 1] += tr;
            im[g + 1] += ti;
        }
    }

    // Spans 8 .. N, four butterflies at a time.
    for (uint32_t h = 4; h < n; h <<= 1) {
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
                Store(br + j, yr - tr);
                Store(bi + j, yi - ti);
                Store(ar + j, yr + tr);
                Store(ai + j, yi + ti);
            }
        }
    }
}
