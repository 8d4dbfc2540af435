#pragma once
// The viewer's frequency-bin accumulator: spectra stored as signed bytes (dBm) re-binned onto a
// fixed grid, keeping per bin the average, minimum or maximum over many spectra.
#include <QObject>
#include <cstdint>

#include "binaccumulator.h"

class COndaroHelper : public QObject
{
    Q_OBJECT
public:
    COndaroHelper() : QObject(nullptr) {}
    ~COndaroHelper() override { Bins_Free(); }

    bool Bins_Setup(uint64_t ullStart, uint64_t ullStop, uint32_t ulBins, int32_t lMode);
    bool Bins_SetupRange(uint64_t ullFullStart, uint64_t ullFullStop, uint32_t ulFullBins, uint64_t ullSubStart,
                         uint64_t ullSubStop, int32_t lMode);
    bool Bins_AddScan(uint64_t ullScanStart, uint64_t ullScanStop, uint32_t ulCount, const int8_t *pscValues);
    // One scan into a minimum, a maximum and an average accumulator set up alike (in one pass
    // when it can): true when all three took it.
    static bool Bins_AddScanMinMaxAvg(COndaroHelper &clMin, COndaroHelper &clMax, COndaroHelper &clAvg,
                                      uint64_t ullScanStart, uint64_t ullScanStop, uint32_t ulCount,
                                      const int8_t *pscValues);
    // Writes bin count levels (-128 for an empty bin); the number of filled bins, 0xFFFFFFFF
    // when not set up.
    uint32_t Bins_GetResult(int8_t *pscOut) const;
    void Bins_Free() { clGrid.Free(); }

    int32_t Mode() const { return clGrid.lMode; }
    uint32_t BinCount() const { return clGrid.ulBins; }
    uint64_t RangeStart() const { return clGrid.ullStart; }
    uint64_t RangeStop() const { return clGrid.ullStop; }

private:
    OndaroBins::Grid clGrid;
    OndaroBins::ScanMap clMap; // bins of the last scan geometry
};
