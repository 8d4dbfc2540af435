/*
 * Analyses one spectrum trace: a noise floor, then peaks above it, then mean levels over channels
 * and bands. AnalyseSpectrum derives the bin width from span and bin count and computes the floor
 * first, because peak search and channel levels both depend on it. Each later step runs only when
 * its switch is set. Channels, then bands, are each checked to lie wholly inside the span before
 * any level of that kind is written; a failed check returns at once, leaving later steps undone.
 */
#include "ondarohelper.h"

#include <cfloat>
#include <cmath>
#include <limits>

// Averages the bins no more than 10 above the minimum; e.g. {-100, -95, -80} gives limit -90 and
// floor -97.5. NaN bins fail every comparison, so they are never counted.
float NoiseFloor(const float *pfValues, uint32_t ulCount)
{
    if (pfValues == nullptr || ulCount == 0)
        return SpectrumNoValue;

    float fMin = FLT_MAX;
    for (uint32_t k = 0; k < ulCount; ++k) {
        if (pfValues[k] < fMin)
            fMin = pfValues[k];
    }
    const float fLimit = fMin + 10.0f;
    float fSum = 0.0f;
    uint32_t ulUsed = 0;
    for (uint32_t k = 0; k < ulCount; ++k) {
        if (pfValues[k] <= fLimit) {
            fSum += pfValues[k];
            ++ulUsed;
        }
    }
    if (ulUsed == 0) // only when the trace holds nothing but NaN
        return SpectrumNoValue;
    return fSum / static_cast<float>(ulUsed);
}

// Index of the bin that holds the frequency offset, clamped to 0..ulCount.
static uint32_t BinIndex(double dOffsetHz, double dBinWidthHz, uint32_t ulCount)
{
    // Floor of offset over bin width, e.g. 250 / 100 gives bin 2. Clamping to ulCount lets the
    // result serve as an exclusive end.
    const double dIndex = std::floor(dOffsetHz / dBinWidthHz);
    if (!(dIndex > 0.0)) // also NaN
        return 0;
    if (dIndex >= static_cast<double>(ulCount))
        return ulCount;
    return static_cast<uint32_t>(dIndex);
}

float BandMeanLevel(const StructSpectrumTrace &trace, int64_t llStartHz, const StructSpectrumBand &band)
{
    if (trace.pfValues == nullptr || trace.ulCount == 0 || !(trace.dBinWidthHz > 0.0))
        return SpectrumNoValue;

    // Averages bins [first, last); e.g. 100 Hz bins, start 0, centre 500, width 200 give bins 4
    // and 5. An odd width loses 1 Hz to the integer halving.
    const int64_t llHalf = static_cast<int64_t>(band.ulWidthHz / 2);
    const double dLow = static_cast<double>(band.llCenterHz - llHalf - llStartHz);
    const double dHigh = static_cast<double>(band.llCenterHz + llHalf - llStartHz);
    const uint32_t ulFirst = BinIndex(dLow, trace.dBinWidthHz, trace.ulCount);
    const uint32_t ulLast = BinIndex(dHigh, trace.dBinWidthHz, trace.ulCount);
    // A band inside a single bin, or lying past either end of the trace, yields no value.
    if (ulLast <= ulFirst)
        return SpectrumNoValue;

    float fSum = 0.0f;
    for (uint32_t k = ulFirst; k < ulLast; ++k)
        fSum += trace.pfValues[k];
    return fSum / static_cast<float>(ulLast - ulFirst);
}

bool SpectrumBandInSpan(const StructSpectrumBand &band, int64_t llStartHz, int64_t llStopHz)
{
    const int64_t llHalf = static_cast<int64_t>(band.ulWidthHz / 2);
    return band.llCenterHz - llHalf >= llStartHz && band.llCenterHz + llHalf <= llStopHz;
}

static void FindPeaks(StructSpectrumAnalysis &a, double dBinWidthHz)
{
    // Without a peak array, ulMax is 0, so nothing is searched and ulPeaksFound becomes 0.
    const uint32_t ulMax = a.pPeaks != nullptr ? a.ulPeaksMax : 0;
    const float fLimit = a.fNoiseFloor + a.fPeakThreshold;
    uint32_t ulFound = 0;
    bool bInRun = false;
    uint32_t ulRunStart = 0;
    float fRunMax = -200.0f;

    for (uint32_t k = 0; k < a.ulCount; ++k) {
        // Only stored peaks count toward the limit; runs dropped as too narrow do not.
        if (ulFound >= ulMax)
            break;
        const float v = a.pfValues[k];
        // A peak is a run of consecutive bins above floor plus threshold; e.g. bins 10 to 12 with
        // 100 Hz bins give width 300 and centre start + 1000 + 150.
        if (v > fLimit) {
            if (!bInRun) {
                bInRun = true;
                ulRunStart = k;
                fRunMax = -200.0f;
            }
            if (v > fRunMax)
                fRunMax = v;
            continue;
        }
        if (!bInRun)
            continue;
        bInRun = false;
        const double dWidth = std::llround(static_cast<double>(k - ulRunStart) * dBinWidthHz);
        const uint32_t ulWidth = dWidth >= static_cast<double>(std::numeric_limits<uint32_t>::max())
                                     ? std::numeric_limits<uint32_t>::max()
                                     : static_cast<uint32_t>(dWidth);
        // A run exactly the minimum width is dropped too.
        if (ulWidth <= a.ulPeakMinWidthHz)
            continue; // too narrow: dropped
        StructSpectrumPeak &peak = a.pPeaks[ulFound++];
        peak.ulWidthHz = ulWidth;
        peak.llCenterHz = a.llStartHz + std::llround(static_cast<double>(ulRunStart) * dBinWidthHz)
                          + static_cast<int64_t>(ulWidth / 2);
        peak.fLevel = fRunMax;
    }
    // A run still open at the last bin is not reported.
    a.ulPeaksFound = ulFound;
}

int AnalyseSpectrum(StructSpectrumAnalysis &a)
{
    if (a.pfValues == nullptr || a.ulCount == 0)
        return SpectrumAnalysis_NoTrace;

    // E.g. a 1 MHz span over 1000 bins gives 1000 Hz per bin; a span of zero or less makes every
    // band level no value.
    const double dBinWidthHz = static_cast<double>(a.llStopHz - a.llStartHz) / static_cast<double>(a.ulCount);
    const StructSpectrumTrace trace { a.pfValues, a.ulCount, dBinWidthHz };

    a.fNoiseFloor = NoiseFloor(a.pfValues, a.ulCount);

    if (a.ucPeakSwitch != 0)
        FindPeaks(a, dBinWidthHz);

    if (a.ucChannelSwitch != 0 && a.ulChannelCount != 0) {
        // A non-zero count with no array is reported as outside the span.
        if (a.pChannels == nullptr)
            return SpectrumAnalysis_ChannelOutside;
        for (uint32_t i = 0; i < a.ulChannelCount; ++i) {
            if (!SpectrumBandInSpan(a.pChannels[i], a.llStartHz, a.llStopHz))
                return SpectrumAnalysis_ChannelOutside;
        }
        for (uint32_t i = 0; i < a.ulChannelCount; ++i) {
            const float fMean = BandMeanLevel(trace, a.llStartHz, a.pChannels[i]);
            // Channel levels are relative to the noise floor; band levels below stay absolute.
            a.pChannels[i].fLevel = SpectrumIsNoValue(fMean) || SpectrumIsNoValue(a.fNoiseFloor)
                                        ? SpectrumNoValue
                                        : fMean - a.fNoiseFloor;
        }
    }

    if (a.ucBandSwitch != 0 && a.ulBandCount != 0) {
        if (a.pBands == nullptr)
            return SpectrumAnalysis_BandOutside;
        for (uint32_t i = 0; i < a.ulBandCount; ++i) {
            if (!SpectrumBandInSpan(a.pBands[i], a.llStartHz, a.llStopHz))
                return SpectrumAnalysis_BandOutside;
        }
        for (uint32_t i = 0; i < a.ulBandCount; ++i)
            a.pBands[i].fLevel = BandMeanLevel(trace, a.llStartHz, a.pBands[i]);
    }
    return SpectrumAnalysis_Done;
}
