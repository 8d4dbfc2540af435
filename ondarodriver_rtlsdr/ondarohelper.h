#pragma once
#include <QObject>
#include <stdint.h>

#include "common_files/binaccumulator.h"

namespace OndaroDriver {

// Re-bins level traces (f32 dBm) onto a fixed grid of frequency bins and combines successive
// traces per bin: as the mean of the linear power, as the minimum or as the maximum.
//
// Lives in the driver's namespace: the desk programs have an accumulator of the same name for
// signed-byte traces, and the two must never meet in one link.
class COndaroHelper : public QObject
{
    Q_OBJECT
public:
    enum { ModeNone = 0, ModeAverage = 1, ModeMinimum = 2, ModeMaximum = 3 };
    static constexpr uint32_t MaxBins = 32768;

    explicit COndaroHelper(QObject *parent = nullptr);
    ~COndaroHelper() override;

    bool Bins_Setup(uint64_t ullStart, uint64_t ullStop, uint32_t ulBins, int32_t lMode);
    bool Bins_Reset();
    // Adds n levels spread evenly over start .. stop.
    bool Bins_AddScan(uint64_t ullStart, uint64_t ullStop, uint32_t ulCount, const float *pfLevels);
    // Writes bin count values; returns the number of bins that received a level, -1 when
    // not set up. Empty bins hold the no-value marker 1.1754944e-38.
    int32_t Bins_GetResult(float *pfOut) const;
    void Bins_Free();

    int32_t Mode() const { return m_Grid.lMode; }
    uint32_t BinCount() const { return m_Grid.ulBins; }
    uint32_t Capacity() const { return m_Grid.ulCapacity; }
    uint64_t RangeStart() const { return m_Grid.ullStart; }
    uint64_t RangeStop() const { return m_Grid.ullStop; }

private:
    // The bin grid shared with the desk programs' signed-byte accumulator.
    OndaroBins::Grid m_Grid;
};

}  // namespace OndaroDriver
