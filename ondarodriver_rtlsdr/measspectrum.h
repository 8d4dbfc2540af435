#pragma once
#include "measfft.h"
#include "veldriver_interface.h"

// Averaged, windowed power spectrum of complex baseband samples.
//
// Samples are collected, cut into FFT-sized pieces, each multiplied by a Hamming window
// (coefficients 25/46 and 21/46), transformed, and the normalised power of a configured number
// of pieces is summed; the mean divided by the sample rate is returned in dB, negative
// frequencies first (output index N/2 is the centre frequency).
//
// Buffers are allocated by the set-up and only grow; Process never allocates.
// One object is used by one thread at a time.
class CMeasSpectrum final : public ISpectrum
{
public:
    static constexpr uint32_t MaxFftSize = CFftRadix2::MaxSize;
    static constexpr uint32_t MaxAverages = 10000;

    CMeasSpectrum() = default;
    ~CMeasSpectrum();
    CMeasSpectrum(const CMeasSpectrum &) = delete;
    CMeasSpectrum &operator=(const CMeasSpectrum &) = delete;

    // ISpectrum
    void Configure(uint32_t ulSampleCount, uint32_t ulFftSize, uint32_t ulAverages,
                   uint8_t ucDcRemoval) override;
    uint32_t Process(const float *pfSamples, uint32_t ulPairCount, uint64_t ullSampleRate,
                     float *pfOut, uint32_t ulOutCapacity, int16_t *psTenths,
                     uint32_t ulTenthsCapacity) override;
    void Reset() override;

    // What the plug-in's NewSpectrum / SetSpectrumCfg / ResetSpectrumData / DeleteSpectrum do.
    static ISpectrum *NewSpectrum(uint32_t ulSampleCount, uint32_t ulFftSize, uint32_t ulAverages,
                                  uint8_t ucDcRemoval);
    static void SetSpectrumCfg(ISpectrum *pSpectrum, uint32_t ulSampleCount, uint32_t ulFftSize,
                               uint32_t ulAverages, uint8_t ucDcRemoval);
    static void ResetSpectrumData(ISpectrum *pSpectrum);
    static void DeleteSpectrum(ISpectrum *pSpectrum);

    // State, for the owner's checks.
    uint32_t FftSize() const { return m_ulFftSize; }
    uint32_t Averages() const { return m_ulAverages; }
    uint32_t PiecesSummed() const { return m_ulPiecesSummed; }
    uint32_t SamplesBuffered() const { return m_ulSamplesBuffered; }
    uint32_t SampleBufferLength() const { return m_ulSampleLength; }
    const float *Window() const { return m_ulWindowLength ? m_pfWindow : nullptr; }
    uint32_t WindowLength() const { return m_ulWindowLength; }
    float WindowScale() const { return m_fWindowScale; }

private:
    void Raw_Setup_Spectrum(uint32_t ulSampleCount, uint32_t ulFftSize, uint32_t ulAverages,
                            uint8_t ucDcRemoval);
    void Raw_Clear_Cfg();
    void Raw_Clear_Data();
    void Raw_Append_Samples(const float *pfSamples, uint32_t ulPairs);
    bool Raw_Accumulate(uint64_t ullSampleRate);
    void Raw_Add_Piece(uint32_t ulPiece);
    void Raw_Divide(double dDivisor);

    // window
    float *m_pfWindow = nullptr;
    uint32_t m_ulWindowCapacity = 0;
    uint32_t m_ulWindowLength = 0;
    float m_fWindowScale = 0.0f;
    // sample buffer, interleaved I, Q
    float *m_pfSamples = nullptr;
    uint32_t m_ulSampleCapacity = 0;
    uint32_t m_ulSampleLength = 0;
    // configuration and progress
    uint32_t m_ulFftSize = 0;
    uint32_t m_ulAverages = 0;
    uint32_t m_ulPiecesSummed = 0;
    uint8_t m_ucDcRemoval = 0;
    uint32_t m_ulSamplesBuffered = 0;
    // accumulated power per output index
    float *m_pfAccu = nullptr;
    uint32_t m_ulAccuCapacity = 0;
    uint32_t m_ulAccuLength = 0;
    // DC estimate
    double m_dPosSumI = 0.0;
    double m_dPosSumQ = 0.0;
    double m_dNegSumI = 0.0;
    double m_dNegSumQ = 0.0;
    uint32_t m_ulPosCount = 0;
    uint32_t m_ulNegCount = 0;

    CFftRadix2 m_Fft;
};
