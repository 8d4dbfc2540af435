#pragma once
// Spectrum analysis of one trace: noise floor, peaks, channel and band levels.
// The functions keep no state and take no lock; any thread may call them.

#include <cstdint>

// Marker for "not analysed": the smallest positive normal float (bit pattern 0x00800000).
constexpr float SpectrumNoValue = 1.1754944e-38f;

inline bool SpectrumIsNoValue(float fLevel)
{
    return fLevel == SpectrumNoValue;
}

struct StructSpectrumPeak
{
    int64_t llCenterHz;   // centre of the run of bins above the limit
    float fLevel;         // highest level of the run, dB
    uint32_t ulWidthHz;   // width of the run
};

struct StructSpectrumBand
{
    int64_t llCenterHz;
    uint32_t ulWidthHz;
    float fLevel;         // out: channels relative to the noise floor, bands absolute
};

struct StructSpectrumAnalysis
{
    const float *pfValues;          // in: the trace, ulCount levels in dB
    uint32_t ulCount;               // in: number of bins
    int64_t llStartHz;              // in: lower edge of the span
    int64_t llStopHz;               // in: upper edge of the span
    uint8_t ucNoiseSwitch;          // in: the noise floor counts as a measured value
    float fNoiseFloor;              // out: dB; the caller presets SpectrumNoValue
    uint8_t ucPeakSwitch;           // in: search peaks
    float fPeakThreshold;           // in: dB above the noise floor
    uint32_t ulPeakMinWidthHz;      // in: a peak must be wider than this
    StructSpectrumPeak *pPeaks;     // in: at least ulPeaksMax entries
    uint32_t ulPeaksFound;          // out
    uint32_t ulPeaksMax;            // in
    uint8_t ucChannelSwitch;        // in: compute the channel levels
    StructSpectrumBand *pChannels;  // in/out
    uint32_t ulChannelCount;        // in
    uint8_t ucBandSwitch;           // in: compute the band levels
    StructSpectrumBand *pBands;     // in/out
    uint32_t ulBandCount;           // in
};

// One trace with its bin width. The bin width is kept in floating point, so a span
// narrower than its bin count or one that does not divide evenly keeps its true scale.
struct StructSpectrumTrace
{
    const float *pfValues;
    uint32_t ulCount;
    double dBinWidthHz;
};

// Results of AnalyseSpectrum.
enum EnumSpectrumAnalysisResult : int
{
    SpectrumAnalysis_Done = 0,
    SpectrumAnalysis_NoTrace = 1,
    SpectrumAnalysis_ChannelOutside = 2,
    SpectrumAnalysis_BandOutside = 3,
};

// Mean of the bins within 10 dB of the lowest bin.
float NoiseFloor(const float *pfValues, uint32_t ulCount);

// Mean level of the bins the band covers. Indexes are clamped to the trace; a band that
// covers no whole bin boundary gives SpectrumNoValue.
float BandMeanLevel(const StructSpectrumTrace &trace, int64_t llStartHz, const StructSpectrumBand &band);

// True when the band lies completely within [llStartHz, llStopHz].
bool SpectrumBandInSpan(const StructSpectrumBand &band, int64_t llStartHz, int64_t llStopHz);

// Runs the analysis the record describes; see EnumSpectrumAnalysisResult.
int AnalyseSpectrum(StructSpectrumAnalysis &analysis);
