/*
 * Builds an averaged power spectrum. Samples passed to Process are buffered, optionally with a DC
 * offset removed. Each FFT-sized piece is windowed and transformed by the member CFftRadix2, and
 * its scaled power is added to the accumulator. Once the configured number of pieces is summed,
 * the mean divided by the sample rate is written out in dB and the progress is cleared.
 * Raw_Setup_Spectrum sizes and fills every buffer, while Raw_Clear_Data resets only progress. The
 * static functions are the plug-in's entry points over ISpectrum.
 */
#include "measspectrum.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

typedef float v4sf __attribute__((vector_size(16)));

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

// Reuses the array when it holds at least the wanted count, else replaces it.
// Leaves the array null and the capacity 0 when memory is short.
bool Grow(float *&pfArray, uint32_t &ulCapacity, uint64_t ullWanted)
{
    // A null array is always replaced, whatever the capacity says.
    if (pfArray && ulCapacity >= ullWanted)
        return true;
    delete[] pfArray;
    pfArray = nullptr;
    ulCapacity = 0;
    // A count beyond uint32 cannot be stored in the capacity, so it fails rather than being
    // truncated.
    if (ullWanted > 0xFFFFFFFFull)
        return false;
    // Old contents are not kept; callers fill or clear the array, or reset its used length, after
    // growing it.
    pfArray = new (std::nothrow) float[ullWanted];
    if (!pfArray)
        return false;
    ulCapacity = static_cast<uint32_t>(ullWanted);
    return true;
}

}  // namespace

CMeasSpectrum::~CMeasSpectrum()
{
    delete[] m_pfWindow;
    delete[] m_pfSamples;
    delete[] m_pfAccu;
}

ISpectrum *CMeasSpectrum::NewSpectrum(uint32_t ulSampleCount, uint32_t ulFftSize,
                                      uint32_t ulAverages, uint8_t ucDcRemoval)
{
    CMeasSpectrum *p = new (std::nothrow) CMeasSpectrum;
    if (!p)
        return nullptr;
    // A failed set-up still returns the object, with FFT size 0, so Process answers
    // SpectrumResult_NotConfigured until Configure succeeds.
    p->Raw_Setup_Spectrum(ulSampleCount, ulFftSize, ulAverages, ucDcRemoval);
    p->Raw_Clear_Data();
    return p;
}

void CMeasSpectrum::SetSpectrumCfg(ISpectrum *pSpectrum, uint32_t ulSampleCount,
                                   uint32_t ulFftSize, uint32_t ulAverages, uint8_t ucDcRemoval)
{
    if (!pSpectrum)
        return;
    pSpectrum->Configure(ulSampleCount, ulFftSize, ulAverages, ucDcRemoval);
}

void CMeasSpectrum::ResetSpectrumData(ISpectrum *pSpectrum)
{
    if (pSpectrum)
        pSpectrum->Reset();
}

void CMeasSpectrum::DeleteSpectrum(ISpectrum *pSpectrum)
{
    // Only calculators of this driver are freed here.
    delete dynamic_cast<CMeasSpectrum *>(pSpectrum);
}

void CMeasSpectrum::Configure(uint32_t ulSampleCount, uint32_t ulFftSize, uint32_t ulAverages,
                              uint8_t ucDcRemoval)
{
    // Clearing first means a failed set-up leaves no part of the old configuration behind.
    Raw_Clear_Cfg();
    Raw_Setup_Spectrum(ulSampleCount, ulFftSize, ulAverages, ucDcRemoval);
    Raw_Clear_Data();
}

void CMeasSpectrum::Reset()
{
    Raw_Clear_Data();
}

void CMeasSpectrum::Raw_Clear_Cfg()
{
    m_ulWindowLength = 0;
    m_fWindowScale = 0.0f;
    m_ulSampleLength = 0;
    m_ulFftSize = 0;
    m_ulAverages = 0;
    m_ulPiecesSummed = 0;
    m_ucDcRemoval = 0;
    m_ulSamplesBuffered = 0;
    m_ulAccuLength = 0;
    m_dPosSumI = m_dPosSumQ = m_dNegSumI = m_dNegSumQ = 0.0;
    m_ulPosCount = m_ulNegCount = 0;
}

void CMeasSpectrum::Raw_Clear_Data()
{
    // Zeroes only the used length of the accumulator; the buffers themselves stay allocated.
    if (m_pfAccu && m_ulAccuLength)
        std::memset(m_pfAccu, 0, sizeof(float) * m_ulAccuLength);
    m_ulSamplesBuffered = 0;
    m_ulPiecesSummed = 0;
    m_dPosSumI = m_dPosSumQ = m_dNegSumI = m_dNegSumQ = 0.0;
    m_ulPosCount = m_ulNegCount = 0;
}

void CMeasSpectrum::Raw_Setup_Spectrum(uint32_t ulSampleCount, uint32_t ulFftSize,
                                       uint32_t ulAverages, uint8_t ucDcRemoval)
{
    m_ulWindowLength = 0;
    m_fWindowScale = 0.0f;
    m_ulSampleLength = 0;
    m_ulAverages = 0;
    m_ulPiecesSummed = 0;
    m_ulSamplesBuffered = 0;
    m_dPosSumI = m_dPosSumQ = m_dNegSumI = m_dNegSumQ = 0.0;
    m_ulPosCount = m_ulNegCount = 0;

    // A power of two has exactly one bit set.
    const bool bOneBit = ulFftSize != 0 && (ulFftSize & (ulFftSize - 1)) == 0;
    // Without its tables the transform cannot run, so that counts as not configured too.
    if (!bOneBit || ulFftSize > MaxFftSize || ulAverages > MaxAverages || !m_Fft.Setup(ulFftSize)) {
        m_ulFftSize = 0;
        return;
    }
    m_ulFftSize = ulFftSize;

    // If the window cannot be allocated, its length stays 0, pieces are transformed without a
    // window and the scale stays 0.
    if (Grow(m_pfWindow, m_ulWindowCapacity, ulFftSize))
        m_ulWindowLength = ulFftSize;

    // 2h + 1 complex values, two floats each.
    const uint64_t ullPairs = 2ull * ulSampleCount + 1ull;
    // The pair limit keeps the float count 2 × ullPairs within uint32; for ulSampleCount = 1024
    // that is 2049 pairs, or 4098 floats. On failure the sample length stays 0 and Process takes
    // no samples.
    if (ullPairs <= 0x7FFFFFFFull && Grow(m_pfSamples, m_ulSampleCapacity, 2 * ullPairs))
        m_ulSampleLength = static_cast<uint32_t>(ullPairs);

    if (Grow(m_pfAccu, m_ulAccuCapacity, ulFftSize)) {
        m_ulAccuLength = ulFftSize;
        std::memset(m_pfAccu, 0, sizeof(float) * ulFftSize);
    } else {
        m_ulAccuLength = 0;
    }

    m_ucDcRemoval = ucDcRemoval;
    m_ulAverages = ulAverages;
    m_fWindowScale = 0.0f;

    // Hamming window with the exact coefficients 25/46 and 21/46, in f32.
    const float fTwoPi = static_cast<float>(2.0 * M_PI);
    // Symmetric window over N − 1 intervals: for N = 4 the values are about 0.087, 0.772, 0.772
    // and 0.087.
    const float fDen = static_cast<float>(ulFftSize - 1);
    float fSum = 0.0f;
    for (uint32_t i = 0; i < m_ulWindowLength; ++i) {
        const float w = 0.54347825f - 0.45652175f * std::cos(fTwoPi * static_cast<float>(i) / fDen);
        m_pfWindow[i] = w;
        // fSum is the window's energy; its reciprocal in m_fWindowScale multiplies every power
        // value in Raw_Add_Piece.
        fSum += w * w;
    }
    if (fSum > 0.0f)
        m_fWindowScale = 1.0f / fSum;
}

void CMeasSpectrum::Raw_Append_Samples(const float *pfSamples, uint32_t ulPairs)
{
    // Appends after the pairs already buffered; Process limits ulPairs to the room left.
    float *pfDst = m_pfSamples + 2ull * m_ulSamplesBuffered;
    if (!m_ucDcRemoval) {
        std::memcpy(pfDst, pfSamples, sizeof(float) * 2ull * ulPairs);
        return;
    }
    // The estimate runs over every pair appended since the last clear: pairs with both
    // parts above 0 and pairs with both parts below 0 are summed separately.
    for (uint32_t i = 0; i < ulPairs; ++i) {
        const float fI = pfSamples[2 * i], fQ = pfSamples[2 * i + 1];
        // Pairs with mixed signs or a zero part add to neither sum.
        if (fI > 0.0f && fQ > 0.0f) {
            m_dPosSumI += fI;
            m_dPosSumQ += fQ;
            ++m_ulPosCount;
        } else if (fI < 0.0f && fQ < 0.0f) {
            m_dNegSumI += fI;
            m_dNegSumQ += fQ;
            ++m_ulNegCount;
        }
    }
    double dOffI = 0.0, dOffQ = 0.0;
    if (m_ulPosCount) {
        dOffI += m_dPosSumI / m_ulPosCount;
        dOffQ += m_dPosSumQ / m_ulPosCount;
    }
    if (m_ulNegCount) {
        dOffI += m_dNegSumI / m_ulNegCount;
        dOffQ += m_dNegSumQ / m_ulNegCount;
    }
    for (uint32_t i = 0; i < ulPairs; ++i) {
        pfDst[2 * i] = static_cast<float>(pfSamples[2 * i] - dOffI);
        pfDst[2 * i + 1] = static_cast<float>(pfSamples[2 * i + 1] - dOffQ);
    }
}

// Transforms one piece and adds its normalised power to the accumulation, negative
// frequencies first: output k < N/2 takes bin N/2 + k, output N/2 + k takes bin k.
void CMeasSpectrum::Raw_Add_Piece(uint32_t ulPiece)
{
    const uint32_t n = m_ulFftSize;
    // Piece p starts at pair p·N, that is float 2·p·N of the interleaved buffer.
    m_Fft.ForwardWindowed(m_pfSamples + 2ull * ulPiece * n, m_ulWindowLength ? m_pfWindow : nullptr);
    if (!m_pfAccu || m_ulAccuLength < n)
        return;
    const float *re = m_Fft.Real();
    const float *im = m_Fft.Imag();
    const float fScale = m_fWindowScale;
    float *acc = m_pfAccu;
    // Below 8, a half holds fewer than four values, so the scalar path runs; for N = 4, output 0
    // takes bin 2 and output 2 takes bin 0.
    if (n < 8) {
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t b = (k + n / 2) & (n - 1);
            acc[k] += (re[b] * re[b] + im[b] * im[b]) * fScale;
        }
        return;
    }
    const uint32_t h = n / 2;
    const v4sf vScale = {fScale, fScale, fScale, fScale};
    // Four outputs from each half per step: outputs [k, k+4) take bins [h+k, h+k+4), and outputs
    // [h+k, h+k+4) take bins [k, k+4).
    for (uint32_t k = 0; k < h; k += 4) {
        const v4sf ar = Load(re + h + k), ai = Load(im + h + k);
        Store(acc + k, Load(acc + k) + (ar * ar + ai * ai) * vScale);
        const v4sf br = Load(re + k), bi = Load(im + k);
        Store(acc + h + k, Load(acc + h + k) + (br * br + bi * bi) * vScale);
    }
}

void CMeasSpectrum::Raw_Divide(double dDivisor)
{
    for (uint32_t k = 0; k < m_ulAccuLength; ++k)
        m_pfAccu[k] = static_cast<float>(m_pfAccu[k] / dDivisor);
}

bool CMeasSpectrum::Raw_Accumulate(uint64_t ullSampleRate)
{
    const uint32_t n = m_ulFftSize;
    // Pairs needed for a whole spectrum at once, in uint64; for N = 1024 and 8 averages that is
    // 8192.
    const uint64_t ullWhole = static_cast<uint64_t>(n) * m_ulAverages;

    // All pieces of one spectrum at once. Only when nothing was summed before: pieces summed
    // by earlier calls would otherwise be counted on top of a full set.
    if (m_ulPiecesSummed == 0 && m_ulSamplesBuffered >= ullWhole) {
        for (uint32_t p = 0; p < m_ulAverages; ++p)
            Raw_Add_Piece(p);
        // The divisor is pieces × sample rate: 8 pieces at 2000000 samples per second divide each
        // sum by 16000000.
        Raw_Divide(static_cast<double>(m_ulAverages) * static_cast<double>(ullSampleRate));
        // Every buffered pair is dropped, including any beyond the whole set.
        m_ulSamplesBuffered = 0;
        return true;
    }
    if (m_ulSamplesBuffered < n)
        return false;

    uint32_t ulDone = 0;
    // Sums the complete pieces buffered, up to the configured count, always from piece 0, because
    // used pairs are moved out below.
    while (m_ulSamplesBuffered - ulDone * n >= n && m_ulPiecesSummed + ulDone < m_ulAverages) {
        Raw_Add_Piece(ulDone);
        ++ulDone;
    }
    m_ulPiecesSummed += ulDone;
    const uint32_t ulUsed = ulDone * n;
    const uint32_t ulLeft = m_ulSamplesBuffered - ulUsed;
    // Leftover pairs move to the front so the next call's pieces start at pair 0; for N = 1024
    // with 2500 buffered, 2048 are used and 452 move down.
    if (ulLeft && ulUsed)
        std::memmove(m_pfSamples, m_pfSamples + 2ull * ulUsed, sizeof(float) * 2ull * ulLeft);
    m_ulSamplesBuffered = ulLeft;
    if (m_ulPiecesSummed < m_ulAverages)
        return false;
    // Here m_ulPiecesSummed equals m_ulAverages, so the divisor matches the whole-set path.
    Raw_Divide(static_cast<double>(m_ulPiecesSummed) * static_cast<double>(ullSampleRate));
    return true;
}

uint32_t CMeasSpectrum::Process(const float *pfSamples, uint32_t ulPairCount,
                                uint64_t ullSampleRate, float *pfOut, uint32_t ulOutCapacity,
                                int16_t *psTenths, uint32_t ulTenthsCapacity)
{
    const uint32_t n = m_ulFftSize;
    // Averages of 0 are refused too: no spectrum could complete, and the divisor would be zero.
    if (n == 0 || m_ulAverages == 0 || !pfOut)
        return SpectrumResult_NotConfigured;
    // Both outputs must hold all N values; the tenths array is checked only when given.
    if (n > ulOutCapacity || (psTenths && n > ulTenthsCapacity))
        return SpectrumResult_OutputTooSmall;

    // Pairs beyond the room left are dropped, not kept for a later call.
    if (pfSamples && ulPairCount && m_pfSamples && m_ulSamplesBuffered < m_ulSampleLength) {
        const uint32_t ulRoom = m_ulSampleLength - m_ulSamplesBuffered;
        const uint32_t ulTake = ulPairCount < ulRoom ? ulPairCount : ulRoom;
        Raw_Append_Samples(pfSamples, ulTake);
        m_ulSamplesBuffered += ulTake;
    }

    // Without a finished spectrum the call returns NeedMore and keeps all progress.
    if (!Raw_Accumulate(ullSampleRate))
        return SpectrumResult_NeedMore;

    for (uint32_t k = 0; k < n; ++k) {
        // Outputs beyond the accumulator's length read as 0 and so become −120 dB, the same as
        // 10·log10(1e-12).
        const float v = (m_pfAccu && k < m_ulAccuLength) ? m_pfAccu[k] : 0.0f;
        float fDb;
        if (!(v >= 1e-12f))  // also a value that is not a number
            fDb = -120.0f;
        else if (v > 999999995904.0f)
            fDb = 120.0f;
        else
            fDb = 10.0f * std::log10(v);
        pfOut[k] = fDb;
        // Subtracts 0.005 dB, then truncates toward zero: −42.37 dB gives −423.75 and is stored as
        // −423.
        if (psTenths)
            psTenths[k] = static_cast<int16_t>((fDb - 0.005f) * 10.0f);
    }
    // Clears the accumulator, the DC sums and any buffered pairs, so the next call starts a new
    // spectrum.
    Reset();
    return SpectrumResult_Done;
}
