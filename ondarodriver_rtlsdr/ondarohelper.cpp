/*
 * Thin QObject wrapper that passes bin setup, reset, scan adding and freeing straight to one
 * OndaroBins::Grid, and reads the combined levels back out one value per bin.
 */
#include "ondarohelper.h"

namespace OndaroDriver {

COndaroHelper::COndaroHelper(QObject *parent) : QObject(parent) {}

COndaroHelper::~COndaroHelper()
{
    Bins_Free();
}

void COndaroHelper::Bins_Free()
{
    m_Grid.Free();
}

bool COndaroHelper::Bins_Setup(uint64_t ullStart, uint64_t ullStop, uint32_t ulBins, int32_t lMode)
{
    return m_Grid.Setup(ullStart, ullStop, ulBins, lMode);
}

bool COndaroHelper::Bins_Reset()
{
    return m_Grid.Reset();
}

bool COndaroHelper::Bins_AddScan(uint64_t ullStart, uint64_t ullStop, uint32_t ulCount,
                                 const float *pfLevels)
{
    return m_Grid.AddScan(ullStart, ullStop, ulCount, pfLevels);
}

// Returns -1 before setup or when pfOut is null, and 0 for a zero-bin grid; otherwise every bin is
// written, empty ones keeping NoLevel, and the count of bins that hold a level is returned.
int32_t COndaroHelper::Bins_GetResult(float *pfOut) const
{
    if (!m_Grid.IsSet())
        return -1;
    if (m_Grid.ulBins == 0)
        return 0;
    if (!pfOut)
        return -1;
    int32_t lFilled = 0;
    for (uint32_t k = 0; k < m_Grid.ulBins; ++k) {
        float fLevel = OndaroBins::NoLevel;
        if (m_Grid.Level(k, &fLevel))
            ++lFilled;
        pfOut[k] = fLevel;
    }
    return lFilled;
}

}  // namespace OndaroDriver
