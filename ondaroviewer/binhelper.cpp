/*
 * Wraps one OndaroBins grid and a cached bin mapping of the last scan geometry. Setup goes
 * straight to the grid. A scan goes through the cached mapping when it fits or can be rebuilt, and
 * otherwise through the grid's own per-scan path. The result is read back as rounded signed-byte
 * levels.
 */
#include "binhelper.h"

#include <cmath>

bool COndaroHelper::Bins_Setup(uint64_t ullStart, uint64_t ullStop, uint32_t ulBins, int32_t lMode)
{
    return clGrid.Setup(ullStart, ullStop, ulBins, lMode);
}

bool COndaroHelper::Bins_SetupRange(uint64_t ullFullStart, uint64_t ullFullStop, uint32_t ulFullBins,
                                    uint64_t ullSubStart, uint64_t ullSubStop, int32_t lMode)
{
    return clGrid.SetupRange(ullFullStart, ullFullStop, ulFullBins, ullSubStart, ullSubStop, lMode);
}

bool COndaroHelper::Bins_AddScan(uint64_t ullScanStart, uint64_t ullScanStop, uint32_t ulCount,
                                 const int8_t *pscValues)
{
    // The spectra of a time range mostly share one geometry: their bins are looked up once.
    if (clGrid.IsSet() && pscValues && (clMap.Fits(clGrid, ullScanStart, ullScanStop, ulCount)
                                        || clMap.Build(clGrid, ullScanStart, ullScanStop, ulCount)))
        return clGrid.AddMapped(clMap, pscValues);
    // This path is taken when the grid is not set, the values are null or the mapping could not be
    // built.
    return clGrid.AddScan(ullScanStart, ullScanStop, ulCount, pscValues);
}

bool COndaroHelper::Bins_AddScanMinMaxAvg(COndaroHelper &clMin, COndaroHelper &clMax, COndaroHelper &clAvg,
                                          uint64_t ullScanStart, uint64_t ullScanStop, uint32_t ulCount,
                                          const int8_t *pscValues)
{
    // The minimum helper's mapping serves all three grids, which are set up alike.
    OndaroBins::ScanMap &clMap = clMin.clMap;
    if (clMin.clGrid.IsSet() && pscValues && ulCount > 0
        && (clMap.Fits(clMin.clGrid, ullScanStart, ullScanStop, ulCount)
            || clMap.Build(clMin.clGrid, ullScanStart, ullScanStop, ulCount))
        && OndaroBins::AddMappedMinMaxAvg(clMin.clGrid, clMax.clGrid, clAvg.clGrid, clMap, pscValues))
        return true;
    // If the single pass fails, each grid takes the scan separately. Putting each call before `&&
    // bAll` makes sure all three run even after a failure.
    bool bAll = clMin.Bins_AddScan(ullScanStart, ullScanStop, ulCount, pscValues);
    bAll = clMax.Bins_AddScan(ullScanStart, ullScanStop, ulCount, pscValues) && bAll;
    return clAvg.Bins_AddScan(ullScanStart, ullScanStop, ulCount, pscValues) && bAll;
}

uint32_t COndaroHelper::Bins_GetResult(int8_t *pscOut) const
{
    if (!clGrid.IsSet() || !pscOut)
        return 0xFFFFFFFFu;
    uint32_t ulFilled = 0;
    for (uint32_t k = 0; k < clGrid.ulBins; ++k) {
        float fLevel = 0.0f;
        if (!clGrid.Level(k, &fLevel)) {
            // -128 marks an empty bin, and empty bins are left out of the count.
            pscOut[k] = -128;
            continue;
        }
        // lround rounds halves away from zero, so -70.5 becomes -71.
        pscOut[k] = int8_t(std::lround(fLevel));
        ++ulFilled;
    }
    return ulFilled;
}
