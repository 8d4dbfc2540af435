#include "ondarohelper.h"

#include <cfloat>
#include <cmath>
#include <new>

namespace OndaroDriver {

namespace {
constexpr float kNoLevel = 1.1754944e-38f;  // smallest normal f32: bin without any level
}

COndaroHelper::COndaroHelper(QObject *parent) : QObject(parent) {}

COndaroHelper::~COndaroHelper()
{
    Bins_Free();
}

void COndaroHelper::Bins_Free()
{
    delete[] m_pfValues;
    delete[] m_pfCounts;
    m_pfValues = nullptr;
    m_pfCounts = nullptr;
    m_lMode = 0;
    m_ullStart = 0;
    m_ullStop = 0;
    m_ulBins = 0;
    m_dBinWidth = 0.0;
    m_ulCapacity = 0;
}

bool COndaroHelper::Bins_Setup(uint64_t ullStart, uint64_t ullStop, uint32_t ulBins, int32_t lMode)
{
    if (lMode < ModeAverage || lMode > ModeMaximum) {
        Bins_Free();
        return false;
    }
    if (lMode != m_lMode)
        Bins_Free();
    m_lMode = lMode;
    m_ullStart = ullStart;
    m_ullStop = ullStop;
    if (ullStop <= ullStart) {
        Bins_Free();
        return false;
    }
    m_ulBins = ulBins;
    if (ulBins == 0 || ulBins > MaxBins) {
        Bins_Free();
        return false;
    }
    m_dBinWidth = static_cast<double>(ullStop - ullStart) / ulBins;
    if (m_ulCapacity < ulBins || !m_pfValues || !m_pfCounts) {
        delete[] m_pfValues;
        delete[] m_pfCounts;
        m_ulCapacity = ulBins;
        m_pfValues = new (std::nothrow) float[ulBins];
        m_pfCounts = new (std::nothrow) float[ulBins];
        if (!m_pfValues || !m_pfCounts) {
            Bins_Free();
            return false;
        }
    }
    return Bins_Reset();
}

bool COndaroHelper::Bins_Reset()
{
    float fStart;
    switch (m_lMode) {
    case ModeAverage: fStart = 0.0f; break;
    case ModeMinimum: fStart = FLT_MAX; break;
    case ModeMaximum: fStart = kNoLevel; break;
    default: Bins_Free(); return false;
    }
    for (uint32_t k = 0; k < m_ulBins; ++k) {
        m_pfValues[k] = fStart;
        m_pfCounts[k] = 0.0f;
    }
    return true;
}

bool COndaroHelper::Bins_AddScan(uint64_t ullStart, uint64_t ullStop, uint32_t ulCount,
                                 const float *pfLevels)
{
    if (m_lMode < ModeAverage || m_lMode > ModeMaximum)
        return false;
    if (ulCount == 0)
        return true;
    if (!pfLevels)
        return false;
    const double dStep = (static_cast<double>(ullStop) - static_cast<double>(ullStart)) / ulCount;
    for (uint32_t i = 0; i < ulCount; ++i) {
        const uint64_t f = ullStart + static_cast<uint64_t>(std::llround(i * dStep));
        if (f < m_ullStart || f > m_ullStop)
            continue;
        const long k = std::lround(static_cast<double>(f - m_ullStart) / m_dBinWidth);
        if (k < 0 || k >= static_cast<long>(m_ulBins))
            continue;
        const float p = std::pow(10.0f, pfLevels[i] / 10.0f) * 0.001f;
        switch (m_lMode) {
        case ModeAverage:
            m_pfValues[k] += p;
            m_pfCounts[k] += 1.0f;
            break;
        case ModeMinimum:
            if (p < m_pfValues[k])
                m_pfValues[k] = p;
            m_pfCounts[k] = 1.0f;
            break;
        default:
            if (p > m_pfValues[k])
                m_pfValues[k] = p;
            m_pfCounts[k] = 1.0f;
            break;
        }
    }
    return true;
}

int32_t COndaroHelper::Bins_GetResult(float *pfOut) const
{
    if (m_lMode < ModeAverage || m_lMode > ModeMaximum)
        return -1;
    if (m_ulBins == 0)
        return 0;
    if (!pfOut)
        return -1;
    int32_t lFilled = 0;
    for (uint32_t k = 0; k < m_ulBins; ++k) {
        if (m_pfCounts[k] == 0.0f) {
            pfOut[k] = kNoLevel;
            continue;
        }
        const float v = m_pfValues[k] / m_pfCounts[k];
        float fLevel = v > 0.0f ? 10.0f * std::log10(v / 0.001f) : -127.0f;
        if (!(fLevel >= -127.0f))
            fLevel = -127.0f;
        else if (fLevel > 127.0f)
            fLevel = 127.0f;
        pfOut[k] = fLevel;
        ++lFilled;
    }
    return lFilled;
}

}  // namespace OndaroDriver
