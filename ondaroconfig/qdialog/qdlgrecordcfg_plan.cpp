// Plan arithmetic of spectrum records: resolutions of a receiver type, plan search, number of
// power values with the join count, and the fit of a record on a receiver with its plan text.
#include "qdlgrecordcfg.h"

#include <QtMath>
#include <algorithm>
#include <cmath>

#include "common_files/monitortexts.h"

namespace {

// Frequency in Hz as display text; every frequency in the plan texts goes through this one
// formatter.
QString tf(uint64_t ullHz)
{
    return Text_Frequency(ullHz, true, false);
}

// Truncates toward zero, and zero, negative or NaN input gives 0 because NaN fails the comparison;
// for example 12.7 becomes 12.
uint64_t wholeHz(double dHz)
{
    return dHz > 0 ? static_cast<uint64_t>(dHz) : 0;
}

// Reads at most size bytes, so a receiver text field with no terminating zero ends at the end of
// its array.
QString sdrText(const char *pcField, size_t size)
{
    return QString::fromUtf8(pcField, static_cast<int>(qstrnlen(pcField, static_cast<uint>(size))));
}

// Steps to cover a span with one bandwidth: rounded up, at least 1.
uint32_t stepsFor(double dSpan, float fBandwidth)
{
    // For example, a span of 10 000 000 Hz and a bandwidth of 2 400 000 Hz give 4.17, rounded up
    // to 5 steps.
    const double dSteps = std::ceil(dSpan / static_cast<double>(fBandwidth));
    // The negated test also catches NaN, so a span of zero or an undefined quotient still gives
    // one step.
    if (!(dSteps >= 1))
        return 1;
    return dSteps > 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(dSteps);
}

// Walks every (bandwidth, FFT size) pair of the table whose resolution the predicate accepts
// and keeps the one with the fewest steps (the smaller bandwidth on equal steps).
template<class Accept>
StructScanPlan searchPlan(const StructSdrInfo &stSdr, double dSpan, Accept accept)
{
    StructScanPlan stPlan;
    // Without bit 0x02 in Capabilities, only bandwidths that cover the span in a single step are
    // kept.
    const bool bJoin = (stSdr.Capabilities & 0x02) != 0;
    for (const StructSdrMode &mode : stSdr.Modes) {
        // A mode without positive bandwidth is skipped here, while Raw_Build_ResolutionList stops
        // at the first such mode.
        if (!(mode.Bandwidth > 0))
            continue;
        for (uint16_t usSize : mode.Points) {
            if (usSize == 0)
                continue;
            // The resolution is computed in float, for example 2 048 000 / 1024 = 2000 Hz, and the
            // predicate sees this float value widened to double.
            const float fRes = mode.Bandwidth / static_cast<float>(usSize);
            if (!accept(static_cast<double>(fRes)))
                continue;
            const uint32_t ulSteps = stepsFor(dSpan, mode.Bandwidth);
            if (ulSteps > 1 && !bJoin)
                continue;
            // When steps and bandwidth are both equal, the pair found first is kept.
            if (stPlan.ulSteps == 0 || ulSteps < stPlan.ulSteps
                || (ulSteps == stPlan.ulSteps && mode.Bandwidth < stPlan.fBandwidth)) {
                stPlan.ulSteps = ulSteps;
                stPlan.fBandwidth = mode.Bandwidth;
            }
        }
    }
    // ulSteps stays 0 when the predicate accepted no pair.
    return stPlan;
}

} // namespace

void QDlgRecordCfg::Raw_Build_ResolutionList(const StructSdrInfo &stSdr, QList<StructResolutionItem> &clList)
{
    clList.clear();
    for (const StructSdrMode &mode : stSdr.Modes) {
        // The first mode without positive bandwidth ends the table, so any later modes are
        // ignored.
        if (!(mode.Bandwidth > 0))
            break;
        for (uint16_t usSize : mode.Points) {
            if (usSize == 0)
                continue;
            const float fRes = mode.Bandwidth / static_cast<float>(usSize);
            // Resolutions are grouped by exact float equality; for example 2 048 000/1024 and 1
            // 024 000/512 both give 2000 Hz and form one item with two bandwidths.
            auto it = std::find_if(clList.begin(), clList.end(),
                                   [fRes](const StructResolutionItem &i) { return i.fResolution == fRes; });
            if (it != clList.end()) {
                it->clBandwidths.append(mode.Bandwidth);
            } else {
                StructResolutionItem stItem;
                stItem.fResolution = fRes;
                stItem.clBandwidths.append(mode.Bandwidth);
                clList.append(stItem);
            }
        }
    }
    // Coarsest resolution first, and the texts built from this list keep the same index order.
    std::stable_sort(clList.begin(), clList.end(), [](const StructResolutionItem &a, const StructResolutionItem &b) {
        return a.fResolution > b.fResolution;
    });
    for (StructResolutionItem &stItem : clList)
        std::sort(stItem.clBandwidths.begin(), stItem.clBandwidths.end());
}

void QDlgRecordCfg::Raw_Build_ResolutionTexts(const QList<StructResolutionItem> &clList, QStringList &clTexts)
{
    clTexts.clear();
    for (const StructResolutionItem &stItem : clList) {
        // An item with no bandwidths would show 0 as its first bandwidth.
        QString clText = QStringLiteral("%1: <Bandwidth: %2")
                             .arg(tf(wholeHz(stItem.fResolution)),
                                  tf(wholeHz(stItem.clBandwidths.isEmpty() ? 0.0f : stItem.clBandwidths.first())));
        for (int i = 1; i < stItem.clBandwidths.size(); ++i)
            clText += QStringLiteral(", %1").arg(tf(wholeHz(stItem.clBandwidths.at(i))));
        clText += tr(">");
        clTexts.append(clText);
    }
}

StructScanPlan QDlgRecordCfg::Raw_Plan_Search(const StructSdrInfo &stSdr, double dResolution, double dSpan)
{
    // A zero, negative or NaN resolution or span returns the empty plan with 0 steps.
    if (!(dResolution > 0) || !(dSpan > 0))
        return StructScanPlan();
    // Exact equality with the float-rounded table resolution, so the caller must pass a value
    // taken from that table, such as StructResolutionItem::fResolution.
    return searchPlan(stSdr, dSpan, [dResolution](double dRes) { return dRes == dResolution; });
}

StructPowerPlan QDlgRecordCfg::Raw_Plan_PowerValues(uint64_t ullStart, uint64_t ullStop, double dResolution)
{
    StructPowerPlan stPlan;
    stPlan.ullStop = ullStop;
    if (!(dResolution > 0) || ullStop <= ullStart)
        return stPlan;
    const double dSpan = static_cast<double>(ullStop - ullStart);
    double dN = dSpan / dResolution;
    // For example, start 100 000 000, stop 100 010 500 and resolution 2000 give 5.25 values; 5 ×
    // 2000 ≠ 10 500, so 6 values are used and the stop is raised to 100 012 000.
    if (std::floor(dN) * dResolution != dSpan) {
        dN = std::floor(dN) + 1;
        // The raised stop is cut to whole Hz, so a fractional resolution leaves a span that is not
        // an exact multiple.
        stPlan.ullStop = ullStart + wholeHz(dN * dResolution);
        stPlan.bRaised = true;
    }
    const double dWhole = std::floor(dN);
    stPlan.ulRawValues = dWhole > 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(dWhole);
    // For example, 20 000 raw values give a join count of ceil(20000/4096) = 5 and ceil(20000/5) =
    // 4000 stored values.
    if (dN > MaxPowerValues) {
        const double dJoin = std::ceil(dWhole / MaxPowerValues);
        stPlan.ulJoin = dJoin > 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(dJoin);
        stPlan.ulValues = static_cast<uint32_t>(std::ceil(dN / dJoin));
        stPlan.bJoined = true;
    } else {
        stPlan.ulValues = stPlan.ulRawValues;
    }
    return stPlan;
}

bool QDlgRecordCfg::Raw_Check_SdrFit(const StructRecordCfg &stCfg, const StructSdrInfo *pstSdr, QString &clText)
{
    const StructRecordCfgSpectrum &s = stCfg.Spectrum;
    // A join count of 0 is treated as 1.
    const uint32_t ulJoin = std::max<uint32_t>(1, s.JoinCount);
    // A record without values or with its stop not above its start has no resolution at all.
    if (s.StopFreq <= s.StartFreq) {
        clText = tr("Error: <Stop frequency %1 is not above Start frequency %2!>").arg(tf(s.StopFreq), tf(s.StartFreq));
        return false;
    }
    if (s.PowerValues == 0) {
        clText = tr("Error: <Number of power values is 0, no spectral power resolution!>");
        return false;
    }
    const double dSpan = static_cast<double>(s.StopFreq - s.StartFreq);
    // For example, a span of 20 000 000 Hz with 4000 values and join 5 gives 1000 Hz.
    const double dResolution = dSpan / s.PowerValues / ulJoin;

    StructScanPlan stPlan;
    uint64_t ullT = 0;
    uint64_t ullCount = 1;
    if (pstSdr) {
        const QString clName = sdrText(pstSdr->SdrHw, sizeof pstSdr->SdrHw);
        const QString clInfo = sdrText(pstSdr->SdrInfo, sizeof pstSdr->SdrInfo);
        // Receiver limits are scaled by 1000 to compare with the record's frequencies in Hz.
        const uint64_t ullLow = static_cast<uint64_t>(pstSdr->FreqLow) * 1000;
        const uint64_t ullHigh = static_cast<uint64_t>(pstSdr->FreqHigh) * 1000;
        // Start and stop must lie at or above the low limit and strictly below the high limit, so
        // a stop equal to the high limit is rejected.
        if (ullLow > s.StartFreq || ullLow > s.StopFreq || s.StartFreq >= ullHigh || s.StopFreq >= ullHigh) {
            clText = tr("Error: <%1: %2 is not compatible with record set, wanted frequency %3 - %4 is not supported!>")
                         .arg(clName, clInfo, tf(s.StartFreq), tf(s.StopFreq));
            return false;
        }
        const uint64_t ullGapStart = static_cast<uint64_t>(pstSdr->GapStart) * 1000;
        const uint64_t ullGapEnd = static_cast<uint64_t>(pstSdr->GapStop) * 1000;
        // The gap is checked only when both bounds are nonzero; a record that merely touches a gap
        // edge passes.
        if (ullGapStart != 0 && ullGapEnd != 0 && s.StopFreq > ullGapStart && s.StartFreq < ullGapEnd) {
            clText = tr("Error: <%1: %2 is not compatible with record set, wanted frequency %3 - %4 is in frequency gap!>")
                         .arg(clName, clInfo, tf(s.StartFreq), tf(s.StopFreq));
            return false;
        }
        // Any table resolution that gives the record's number of power values is accepted, not
        // only an exact one.
        stPlan = searchPlan(*pstSdr, dSpan, [&stCfg](double dRes) { return Raw_Resolution_Fits(stCfg, dRes); });
        if (stPlan.ulSteps == 0) {
            clText = tr("Error: <%1: %2 is not compatible with record set, wanted spectrum power resolution %3 is unavaible!>")
                         .arg(clName, clInfo, tf(wholeHz(dResolution)));
            return false;
        }
        // An iteration time of 0 falls back to 100, and a switch time of 0 falls back to the
        // iteration unit.
        const uint64_t ullUnit = pstSdr->IterationTime ? pstSdr->IterationTime : 100;
        const uint64_t ullStepTime = pstSdr->SwitchTime ? pstSdr->SwitchTime : ullUnit;
        // For example, collect time 250 with unit 100 rounds up to 300; with 3 steps and switch
        // time 20 this gives 900 + 3 × 3 × 20 = 1080 ms.
        const uint64_t ullL = (static_cast<uint64_t>(s.CollectTime) + ullUnit - 1) / ullUnit * ullUnit;
        ullT = ullL * stPlan.ulSteps;
        if (stPlan.ulSteps > 1)
            ullT += std::max<uint64_t>(1, ullL / ullUnit) * stPlan.ulSteps * ullStepTime;
        // A collection time of 0 gives no time per result: nothing to count.
        if (s.FullJobTime > ullUnit && ullT != 0) {
            // With T = 1080 and a full job time of 10 700, N = 10 720 gives 9 results; since 810 +
            // 9 × 1080 ≤ 10 720, a tenth is counted, because the leftover reaches three quarters
            // of T (at most 1000 ms).
            const uint64_t ullN = s.FullJobTime + (stPlan.ulSteps > 1 ? ullStepTime : 0);
            ullCount = static_cast<uint64_t>(std::max(1.0, static_cast<double>(ullN) / static_cast<double>(ullT)));
            if (ullN >= std::min<uint64_t>(ullT - ullT / 4, 1000) + ullCount * ullT)
                ++ullCount;
        }
    }

    // Without a receiver, the texts show 0 steps and bandwidth 0 and omit the time lines.
    clText = tr("Spectrum from %1 to %2, Bandwidth: %3").arg(tf(s.StartFreq), tf(s.StopFreq), tf(s.StopFreq - s.StartFreq))
             + QLatin1Char('\n');
    clText += tr("Scan bandwidth in %1 steps (step size %2)").arg(QString::number(stPlan.ulSteps), tf(wholeHz(stPlan.fBandwidth)))
              + QLatin1Char('\n');
    clText += tr("Spectral power resolution: %1").arg(tf(wholeHz(dResolution))) + QLatin1Char('\n');
    clText += tr("Number of power values: %1").arg(s.PowerValues);
    if (ullT != 0) {
        clText += QLatin1Char('\n') + tr("Assumed time for one measuring result: %1 ms").arg(ullT) + QLatin1Char('\n');
        if (s.FullJobTime == 0)
            clText += tr("Generate unlimted amount of measuring results.");
        else if (ullCount <= 1)
            clText += tr("Generate one measuring result.");
        else
            clText += tr("Generate in %1 ms %2 measuring results.").arg(ullCount * ullT).arg(ullCount);
    }
    return true;
}

bool QDlgRecordCfg::Raw_Resolution_Fits(const StructRecordCfg &stCfg, double dResolution)
{
    const StructRecordCfgSpectrum &s = stCfg.Spectrum;
    if (s.StopFreq <= s.StartFreq || s.PowerValues == 0 || !(dResolution > 0))
        return false;
    // The joined count is rounded up, so the values may cover a little more than the span.
    const double dSpan = static_cast<double>(s.StopFreq - s.StartFreq);
    const double dJoin = std::max<uint32_t>(1, s.JoinCount);
    const double dValues = static_cast<double>(s.PowerValues) * dJoin;
    const double dLess = static_cast<double>(s.PowerValues - 1) * dJoin;
    // The resolution must lie in [span/(values × join), span/((values−1) × join)); for example,
    // span 10 000 000 with 5000 values accepts 2000 but rejects 2001 and 1999.9.
    return dSpan <= dValues * dResolution && dLess * dResolution < dSpan;
}

uint64_t QDlgRecordCfg::Raw_Get_CenterFrequency(const StructRecordCfg &stCfg)
{
    const uint64_t ullStart = stCfg.Spectrum.StartFreq;
    const uint64_t ullStop = stCfg.Spectrum.StopFreq;
    // Halving the difference avoids overflow of start + stop and also handles a reversed order;
    // for example, 100 and 201 give 150.
    return ullStop >= ullStart ? ullStart + (ullStop - ullStart) / 2 : ullStop + (ullStart - ullStop) / 2;
}

QString QDlgRecordCfg::Raw_Text_FullJobTime(uint32_t ulMs)
{
    if (ulMs == 0)
        return tr("Continuously, will stop never");
    if (ulMs == 1)
        return tr("Run once");
    // Whole seconds are shown in seconds, so 1000 becomes "1 seconds" and 1500 stays in ms.
    if (ulMs % 1000 == 0)
        return QStringLiteral("%1 %2").arg(ulMs / 1000).arg(tr("seconds"));
    return QStringLiteral("%1 %2").arg(ulMs).arg(tr("ms"));
}

bool QDlgRecordCfg::Raw_Parse_FullJobTime(const QString &clText, uint32_t &ulMs)
{
    // Matching uses the current translation, so parsing only works on texts produced by
    // Raw_Text_FullJobTime under the same language.
    if (clText.contains(tr("Continuously, will stop never"))) {
        ulMs = 0;
        return true;
    }
    if (clText.contains(tr("Run once"))) {
        ulMs = 1;
        return true;
    }
    const QString clSeconds = tr("seconds");
    // The seconds word must not stand at position 0; in "5 seconds" it is at position 2, which
    // multiplies the value by 1000.
    const int lPos = clText.indexOf(clSeconds);
    QString clRest = clText;
    clRest.remove(clSeconds);
    clRest.remove(tr("ms"));
    clRest.remove(QLatin1Char(' '));
    bool bOk = false;
    // After the unit words and spaces are removed, any other character makes the base-10
    // conversion fail.
    qulonglong ullValue = clRest.toULongLong(&bOk, 10);
    if (bOk && lPos > 0)
        ullValue *= 1000;
    // Zero is rejected, because 0 and 1 have their own spoken forms, although "1 ms" still parses
    // to 1.
    if (!bOk || ullValue == 0 || ullValue > 0xFFFFFFFFull)
        return false;
    ulMs = static_cast<uint32_t>(ullValue);
    return true;
}
