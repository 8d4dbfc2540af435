#pragma once
#include <stdint.h>

// Forward radix-2 FFT (decimation in time, unscaled) for power-of-two sizes up to 131072.
//
// The twiddle factors of every stage are worked out once per size by the recurrence the
// transform has always used: step = e^(-i 2 pi / M) with the angle taken from the f32 value
// of 2 pi and cosine and sine in f64, the twiddle starting at 1 and multiplied by the step
// after each butterfly in f64. Each value is stored as f32 beside the data it is applied to.
// The data are transformed in split form (real and imaginary parts in two arrays) so the
// butterflies of a stage run four at a time.
//
// Setup allocates everything; the transforms themselves never allocate.
class CFftRadix2
{
public:
    static constexpr uint32_t MaxSize = 131072;

    CFftRadix2() = default;
    ~CFftRadix2();
    CFftRadix2(const CFftRadix2 &) = delete;
    CFftRadix2 &operator=(const CFftRadix2 &) = delete;

    // Prepares the tables for size N (a power of two, 1 .. MaxSize). Buffers only grow.
    // False when N is not allowed or memory is short; the object is then unconfigured.
    bool Setup(uint32_t ulSize);
    void Free();
    uint32_t Size() const { return m_ulSize; }

    // Transforms N interleaved (I, Q) pairs, each first multiplied by pfWindow[i] when a window
    // is given. The spectrum is left in Real() and Imag(), bin k at index k.
    void ForwardWindowed(const float *pfPairs, const float *pfWindow);
    const float *Real() const { return m_pfRe; }
    const float *Imag() const { return m_pfIm; }

    // In-place transform of N interleaved pairs.
    void Transform(float *pfPairs);

    // log2 of a power of two (the position of its highest set bit).
    static uint32_t Log2(uint32_t ulSize);

private:
    void RunStages();

    uint32_t m_ulSize = 0;
    uint32_t m_ulCapacity = 0;
    uint32_t *m_pulReverse = nullptr;  // bit-reversed index per input index
    float *m_pfTwRe = nullptr;         // twiddles of the stage with half span h at [h, 2h)
    float *m_pfTwIm = nullptr;
    float *m_pfRe = nullptr;
    float *m_pfIm = nullptr;
};
