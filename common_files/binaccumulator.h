#pragma once
// The frequency-bin grid that re-bins level traces (dB, in any value type) onto fixed bins and
// keeps per bin the sum of the linear power (average), its minimum or its maximum. Header only:
// the receiver driver and the desk programs each wrap it for their own value type.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <new>

namespace OndaroBins {

enum : int32_t { ModeNone = 0, ModeAverage = 1, ModeMinimum = 2, ModeMaximum = 3 };
constexpr uint32_t MaxBins = 32768;
constexpr float NoLevel = 1.1754944e-38f; // smallest normal float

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
        const double dStep = (static_cast<double>(ullTo) - static_cast<double>(ullFrom)) / ulCount;
        for (uint32_t i = 0; i < ulCount; ++i) {
            const uint64_t f = ullFrom + static_cast<uint64_t>(std::llround(i * dStep));
            if (f < ullStart || f > ullStop)
                continue;
            const long k = std::lround(static_cast<double>(f - ullStart) / dBinWidth);
            if (k < 0 || k >= static_cast<long>(ulBins))
                continue;
            const float p = std::pow(10.0f, static_cast<float>(pLevels[i]) / 10.0f) * 0.001f;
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
        return true;
    }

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

} // namespace OndaroBins
