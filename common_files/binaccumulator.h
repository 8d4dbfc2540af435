#pragma once
// The frequency-bin grid that re-bins level traces (dB, in any value type) onto fixed bins and
// keeps per bin the sum of the linear power (average), its minimum or its maximum. Header only:
// the receiver driver and the desk programs each wrap it for their own value type.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <new>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace OndaroBins {

enum : int32_t { ModeNone = 0, ModeAverage = 1, ModeMinimum = 2, ModeMaximum = 3 };
constexpr uint32_t MaxBins = 32768;
constexpr float NoLevel = 1.1754944e-38f; // smallest normal float

struct ScanMap;

struct Grid {
    int32_t lMode = 0;
    uint64_t ullStart = 0;
    uint64_t ullStop = 0;
    uint32_t ulBins = 0;
    double dBinWidth = 0.0;
    float *pfValues = nullptr;
    float *pfCounts = nullptr;
    uint32_t ulCapacity = 0;

    ~Grid() { Free(); }

    bool IsSet() const { return lMode >= ModeAverage && lMode <= ModeMaximum; }

    void Free()
    {
        delete[] pfValues;
        delete[] pfCounts;
        pfValues = nullptr;
        pfCounts = nullptr;
        lMode = 0;
        ullStart = 0;
        ullStop = 0;
        ulBins = 0;
        dBinWidth = 0.0;
        ulCapacity = 0;
    }

    bool Reset()
    {
        float fStart;
        switch (lMode) {
        case ModeAverage: fStart = 0.0f; break;
        case ModeMinimum: fStart = FLT_MAX; break;
        case ModeMaximum: fStart = NoLevel; break;
        default: Free(); return false;
        }
        for (uint32_t k = 0; k < ulBins; ++k) {
            pfValues[k] = fStart;
            pfCounts[k] = 0.0f;
        }
        return true;
    }

    bool Setup(uint64_t ullFrom, uint64_t ullTo, uint32_t ulCount, int32_t lNewMode)
    {
        if (lNewMode < ModeAverage || lNewMode > ModeMaximum) {
            Free();
            return false;
        }
        if (lNewMode != lMode)
            Free();
        lMode = lNewMode;
        ullStart = ullFrom;
        ullStop = ullTo;
        if (ullTo <= ullFrom) {
            Free();
            return false;
        }
        ulBins = ulCount;
        if (ulCount == 0 || ulCount > MaxBins) {
            Free();
            return false;
        }
        dBinWidth = static_cast<double>(ullTo - ullFrom) / ulCount;
        if (ulCapacity < ulCount || !pfValues || !pfCounts) {
            delete[] pfValues;
            delete[] pfCounts;
            ulCapacity = ulCount;
            pfValues = new (std::nothrow) float[ulCount];
            pfCounts = new (std::nothrow) float[ulCount];
            if (!pfValues || !pfCounts) {
                Free();
                return false;
            }
        }
        return Reset();
    }

    // A sub-range with the bin width of a full range.
    bool SetupRange(uint64_t ullFullStart, uint64_t ullFullStop, uint32_t ulFullBins, uint64_t ullSubStart,
                    uint64_t ullSubStop, int32_t lNewMode)
    {
        if (!(ullFullStart < ullFullStop && ullSubStart < ullSubStop && ullSubStop <= ullFullStop
              && ullFullStart <= ullSubStart && ulFullBins > 0)) {
            Free();
            return false;
        }
        const double dWidth = static_cast<double>(ullFullStop - ullFullStart) / ulFullBins;
        const double dCount = std::lround(static_cast<double>(ullSubStop - ullSubStart) / dWidth);
        uint32_t ulCount = dCount < 1.0 ? 1u : dCount > double(MaxBins) + 1 ? MaxBins + 1 : uint32_t(dCount);
        return Setup(ullSubStart, ullSubStop, ulCount, lNewMode);
    }

    // Adds n levels (dB) spread evenly over from .. to.
    template <typename T> bool AddScan(uint64_t ullFrom, uint64_t ullTo, uint32_t ulCount, const T *pLevels)
    {
        if (!IsSet())
            return false;
        if (ulCount == 0)
            return true;
        if (!pLevels)
            return false;
        const double dStep = ScanStep(ullFrom, ullTo, ulCount);
        for (uint32_t i = 0; i < ulCount; ++i) {
            const long k = ScanBin(ullFrom, dStep, i);
            if (k >= 0)
                Put(k, Power(pLevels[i]));
        }
        return true;
    }

    // The spacing of the n levels of a scan over from .. to.
    static double ScanStep(uint64_t ullFrom, uint64_t ullTo, uint32_t ulCount)
    {
        return (static_cast<double>(ullTo) - static_cast<double>(ullFrom)) / ulCount;
    }

    // The bin that level i of a scan falls into; -1 when it lies outside the grid.
    long ScanBin(uint64_t ullFrom, double dStep, uint32_t i) const
    {
        const uint64_t f = ullFrom + static_cast<uint64_t>(std::llround(i * dStep));
        if (f < ullStart || f > ullStop)
            return -1;
        const long k = std::lround(static_cast<double>(f - ullStart) / dBinWidth);
        return k < 0 || k >= static_cast<long>(ulBins) ? -1 : k;
    }

    // Linear power (mW) of a level in dB.
    template <typename T> static float Power(T level)
    {
        return std::pow(10.0f, static_cast<float>(level) / 10.0f) * 0.001f;
    }

    // The powers of the 256 byte levels -128 .. 127, made with Power itself.
    static const float *BytePowers()
    {
        struct Table {
            float af[256];
            Table()
            {
                for (int v = -128; v <= 127; ++v)
                    af[v + 128] = Power(static_cast<int8_t>(v));
            }
        };
        static const Table clTable;
        return clTable.af;
    }

    void Put(long k, float p)
    {
        switch (lMode) {
        case ModeAverage:
            pfValues[k] += p;
            pfCounts[k] += 1.0f;
            break;
        case ModeMinimum:
            if (p < pfValues[k])
                pfValues[k] = p;
            pfCounts[k] = 1.0f;
            break;
        default:
            if (p > pfValues[k])
                pfValues[k] = p;
            pfCounts[k] = 1.0f;
            break;
        }
    }

    // Adds a scan of byte levels through a map made for its geometry on this grid (same result
    // as AddScan); a scan whose levels fall 1:1 onto the bins needs no look-up at all.
    bool AddMapped(const ScanMap &clMap, const int8_t *pscLevels);

    // The level (dB, -127 .. 127) of a bin that holds a value; false for an empty bin.
    bool Level(uint32_t k, float *pfLevel) const
    {
        if (pfCounts[k] == 0.0f)
            return false;
        const float v = pfValues[k] / pfCounts[k];
        float fLevel = v > 0.0f ? 10.0f * std::log10(v / 0.001f) : -127.0f;
        if (!(fLevel >= -127.0f))
            fLevel = -127.0f;
        else if (fLevel > 127.0f)
            fLevel = 127.0f;
        *pfLevel = fLevel;
        return true;
    }
};

// Where each level of a scan of one geometry (from, to, count) falls on one grid: the look-up
// that AddScan does for every level, made once for the many scans of a time range.
struct ScanMap {
    uint64_t ullFrom = 0;
    uint64_t ullTo = 0;
    uint32_t ulCount = 0;
    uint64_t ullGridStart = 0;
    uint64_t ullGridStop = 0;
    uint32_t ulGridBins = 0;
    bool bValid = false;
    bool bIdentity = false; // level i falls into bin i, for every level and bin
    int32_t *plBins = nullptr;
    uint32_t ulCapacity = 0;

    ScanMap() = default;
    ScanMap(const ScanMap &) = delete;
    ScanMap &operator=(const ScanMap &) = delete;
    ~ScanMap() { delete[] plBins; }

    bool Fits(const Grid &clGrid, uint64_t ullScanFrom, uint64_t ullScanTo, uint32_t ulScanCount) const
    {
        return bValid && ullFrom == ullScanFrom && ullTo == ullScanTo && ulCount == ulScanCount
               && ullGridStart == clGrid.ullStart && ullGridStop == clGrid.ullStop && ulGridBins == clGrid.ulBins;
    }

    // False when the grid is not set up or memory runs out.
    bool Build(const Grid &clGrid, uint64_t ullScanFrom, uint64_t ullScanTo, uint32_t ulScanCount)
    {
        bValid = false;
        if (!clGrid.IsSet())
            return false;
        if (ulCapacity < ulScanCount || !plBins) {
            delete[] plBins;
            ulCapacity = 0;
            plBins = new (std::nothrow) int32_t[ulScanCount ? ulScanCount : 1];
            if (!plBins)
                return false;
            ulCapacity = ulScanCount ? ulScanCount : 1;
        }
        const double dStep = Grid::ScanStep(ullScanFrom, ullScanTo, ulScanCount);
        bIdentity = ulScanCount == clGrid.ulBins;
        for (uint32_t i = 0; i < ulScanCount; ++i) {
            const long k = clGrid.ScanBin(ullScanFrom, dStep, i);
            plBins[i] = static_cast<int32_t>(k);
            bIdentity = bIdentity && k == static_cast<long>(i);
        }
        ullFrom = ullScanFrom;
        ullTo = ullScanTo;
        ulCount = ulScanCount;
        ullGridStart = clGrid.ullStart;
        ullGridStop = clGrid.ullStop;
        ulGridBins = clGrid.ulBins;
        bValid = true;
        return true;
    }
};

inline bool Grid::AddMapped(const ScanMap &clMap, const int8_t *pscLevels)
{
    if (!IsSet() || !clMap.bValid || clMap.ullGridStart != ullStart || clMap.ullGridStop != ullStop
        || clMap.ulGridBins != ulBins)
        return false;
    if (clMap.ulCount == 0)
        return true;
    if (!pscLevels)
        return false;
    const float *pfPower = BytePowers() + 128;
    const uint32_t n = clMap.ulCount;
    if (!clMap.bIdentity) {
        for (uint32_t i = 0; i < n; ++i)
            if (clMap.plBins[i] >= 0)
                Put(clMap.plBins[i], pfPower[pscLevels[i]]);
        return true;
    }
    float *const pfV = pfValues;
    float *const pfC = pfCounts;
    switch (lMode) {
    case ModeAverage:
        for (uint32_t i = 0; i < n; ++i) {
            pfV[i] += pfPower[pscLevels[i]];
            pfC[i] += 1.0f;
        }
        break;
    case ModeMinimum:
        for (uint32_t i = 0; i < n; ++i) {
            const float p = pfPower[pscLevels[i]], v = pfV[i];
            pfV[i] = p < v ? p : v;
            pfC[i] = 1.0f;
        }
        break;
    default:
        for (uint32_t i = 0; i < n; ++i) {
            const float p = pfPower[pscLevels[i]], v = pfV[i];
            pfV[i] = p > v ? p : v;
            pfC[i] = 1.0f;
        }
        break;
    }
    return true;
}

// Four values at a time where the processor has SSE (minps/maxps pick exactly what the
// comparisons below pick); the rest one by one.
inline void FoldBlock(float *pfLow, float *pfHigh, float *pfSum, const float *pfIn, uint32_t n)
{
    uint32_t i = 0;
#if defined(__SSE__)
    for (; i + 4 <= n; i += 4) {
        const __m128 p = _mm_loadu_ps(pfIn + i);
        _mm_storeu_ps(pfLow + i, _mm_min_ps(p, _mm_loadu_ps(pfLow + i)));
        _mm_storeu_ps(pfHigh + i, _mm_max_ps(p, _mm_loadu_ps(pfHigh + i)));
        _mm_storeu_ps(pfSum + i, _mm_add_ps(_mm_loadu_ps(pfSum + i), p));
    }
#endif
    for (; i < n; ++i) {
        const float p = pfIn[i], a = pfLow[i], b = pfHigh[i];
        pfLow[i] = p < a ? p : a;
        pfHigh[i] = p > b ? p : b;
        pfSum[i] += p;
    }
}

inline void CountBlock(float *pfLow, float *pfHigh, float *pfSum, uint32_t n)
{
    uint32_t i = 0;
#if defined(__SSE__)
    const __m128 one = _mm_set1_ps(1.0f);
    for (; i + 4 <= n; i += 4) {
        _mm_storeu_ps(pfLow + i, one);
        _mm_storeu_ps(pfHigh + i, one);
        _mm_storeu_ps(pfSum + i, _mm_add_ps(_mm_loadu_ps(pfSum + i), one));
    }
#endif
    for (; i < n; ++i) {
        pfLow[i] = 1.0f;
        pfHigh[i] = 1.0f;
        pfSum[i] += 1.0f;
    }
}

// One scan of byte levels into a minimum, a maximum and an average grid of one geometry at once,
// when its levels fall 1:1 onto their bins: each level's power is looked up once for all three.
// The same result as AddMapped on each; false (nothing added) when the grids, their modes or the
// map do not fit that.
inline bool AddMappedMinMaxAvg(Grid &clMin, Grid &clMax, Grid &clAvg, const ScanMap &clMap, const int8_t *pscLevels)
{
    const auto fits = [&clMap](const Grid &g, int32_t lMode) {
        return g.lMode == lMode && clMap.ullGridStart == g.ullStart && clMap.ullGridStop == g.ullStop
               && clMap.ulGridBins == g.ulBins;
    };
    if (!clMap.bValid || !clMap.bIdentity || !pscLevels || !fits(clMin, ModeMinimum) || !fits(clMax, ModeMaximum)
        || !fits(clAvg, ModeAverage))
        return false;
    // In blocks: the powers of a block are looked up once, then each array is walked on its own.
    const float *pfPower = Grid::BytePowers() + 128;
    constexpr uint32_t Block = 1024;
    float afBlock[Block];
    for (uint32_t ulFrom = 0; ulFrom < clMap.ulCount; ulFrom += Block) {
        const uint32_t n = clMap.ulCount - ulFrom < Block ? clMap.ulCount - ulFrom : Block;
        for (uint32_t i = 0; i < n; ++i)
            afBlock[i] = pfPower[pscLevels[ulFrom + i]];
        FoldBlock(clMin.pfValues + ulFrom, clMax.pfValues + ulFrom, clAvg.pfValues + ulFrom, afBlock, n);
        CountBlock(clMin.pfCounts + ulFrom, clMax.pfCounts + ulFrom, clAvg.pfCounts + ulFrom, n);
    }
    return true;
}

} // namespace OndaroBins
