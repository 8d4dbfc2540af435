// The fit of an event configuration on the record configuration of its record job, and the
// plain-language description of what the event watches.
#include "qdlgeventcfg.h"

#include <algorithm>

#include "common_files/monitortexts.h"

namespace {

// Formats a frequency with the flags used for every text in this file.
QString tf(uint64_t ullHz)
{
    return Text_Frequency(ullHz, true, false);
}

// Reads up to the first zero byte within size, so a name filling its whole buffer still converts.
QString nameOf(const char *pcName, size_t size)
{
    return QString::fromUtf8(pcName, static_cast<int>(qstrnlen(pcName, static_cast<uint>(size))));
}

bool openBelow(int32_t lLimit)
{
    // A limit at or below -127 counts as no lower bound in the descriptions.
    return lLimit <= -127;
}

bool openAbove(int32_t lLimit)
{
    // A limit at or above 127 counts as no upper bound in the descriptions.
    return lLimit >= 127;
}

} // namespace

// With a record, the event is checked first, and each failure appends one error text and returns
// false. If the event fits, or there is no record, a description is appended and true returned.
bool QDlgEventCfg::CheckEventToRecord(const StructEventCfg &stEvent, const StructRecordCfg *pstRecord, QString &clText)
{
    const QString clEventName = nameOf(stEvent.EventCfgName, sizeof stEvent.EventCfgName);
    const uint8_t ucType = stEvent.EventCfgType;
    // Only the codes '0' to '3' are known. '0' and '1' read the Level fields, '2' the Snr fields
    // and '3' the Peaks fields; any other code leaves both ends at 0.
    const bool bKnownType = ucType >= '0' && ucType <= '3';
    uint64_t ullEventStart = 0, ullEventStop = 0;
    switch (ucType) {
    case '0':
    case '1': ullEventStart = stEvent.Level.StartFreq; ullEventStop = stEvent.Level.StopFreq; break;
    case '2': ullEventStart = stEvent.Snr.StartFreq; ullEventStop = stEvent.Snr.StopFreq; break;
    case '3': ullEventStart = stEvent.Peaks.StartFreq; ullEventStop = stEvent.Peaks.StopFreq; break;
    default: break;
    }

    if (pstRecord) {
        const QString clRecordName = nameOf(pstRecord->RecordCfgName, sizeof pstRecord->RecordCfgName);
        const uint8_t ucRecordType = pstRecord->RecordCfgType;
        // Any record type other than spectrum, scan or carrier fails before the event is examined.
        if (ucRecordType != RecordType_Spectrum && ucRecordType != RecordType_Scan && ucRecordType != RecordType_Carrier) {
            clText += tr("Error: Record %1! is not supported>").arg(clRecordName);
            return false;
        }
        const QString clCannot = tr("Error: <%1>: Cannot be assigned to record <%2>!").arg(clEventName, clRecordName);
        if (!bKnownType) {
            clText += clCannot;
            return false;
        }
        // Scan records are read through the Spectrum fields like spectrum records.
        const bool bSpectrum = ucRecordType != RecordType_Carrier;
        uint64_t ullLow = 0, ullHigh = 0;
        if (bSpectrum) {
            ullLow = pstRecord->Spectrum.StartFreq;
            ullHigh = pstRecord->Spectrum.StopFreq;
        } else {
            // A carrier record spans its centre plus and minus half the channel bandwidth, with
            // the low edge held at 0 or above. Example: centre 100000000 and bandwidth 200000 give
            // 99900000 to 100100000.
            const uint64_t ullHalf = pstRecord->Carrier.ChannelBw / 2;
            const uint64_t ullCenter = pstRecord->Carrier.CenterFreq;
            ullLow = ullCenter >= ullHalf ? ullCenter - ullHalf : 0;
            ullHigh = ullCenter + ullHalf;
        }
        // A carrier record keeps its measuring time where spectrum records keep the collection time.
        const uint32_t ulRecordTime = std::max<uint32_t>(100, bSpectrum ? pstRecord->Spectrum.CollectTime
                                                                          : pstRecord->Carrier.MeasureTime);
        // The minimum duration is compared with the record time. That time is raised to at least
        // 100, so a zero record time still allows 100.
        uint32_t ulMinTime = 0;
        switch (ucType) {
        case '0':
        case '1': ulMinTime = stEvent.Level.MinDuration; break;
        case '2': ulMinTime = stEvent.Snr.MinDuration; break;
        default: ulMinTime = stEvent.Peaks.MinDuration; break;
        }
        // With both ends 0 the event follows the record range. All three checks sit in this block,
        // so the time check is skipped as well.
        if (ullEventStart != 0 || ullEventStop != 0) {
            if (ullEventStart < ullLow || ullEventStart > ullHigh) {
                clText += clCannot
                          + tr("\nThe event start frequency %1 fits not in record frequency (%2 to %3)!")
                                .arg(tf(ullEventStart), tf(ullLow), tf(ullHigh));
                return false;
            }
            if (ullEventStop < ullLow || ullEventStop > ullHigh) {
                clText += clCannot
                          + tr("\nThe Event Stop frequency %1 fits not in the Record frequency (%2 to %3)!")
                                .arg(tf(ullEventStop), tf(ullLow), tf(ullHigh));
                return false;
            }
            if (ulMinTime > ulRecordTime) {
                clText += clCannot
                          + tr("\nThe minimum time for the event of %1ms is higher than the recording time of %2ms!")
                                .arg(ulMinTime)
                                .arg(ulRecordTime);
                return false;
            }
        }
        // A spectrum record without power values has no tab width: nothing to compare.
        if (bSpectrum && pstRecord->Spectrum.PowerValues != 0 && (ucType == '1' || ucType == '2')) {
            // Tab width is the record span divided by the number of power values. Example: a span
            // of 1000000 with 400 values gives 2500. A '1' event then needs a span of at least
            // 2500, and a '2' event a span of at least 7500 and a channel bandwidth of at least
            // 2500. Zero event ends stand for the record edges.
            const uint64_t ullRecordSpan = ullHigh >= ullLow ? ullHigh - ullLow : 0;
            const uint64_t ullTab = ullRecordSpan / pstRecord->Spectrum.PowerValues;
            const uint64_t ullStart = ullEventStart ? ullEventStart : ullLow;
            const uint64_t ullStop = ullEventStop ? ullEventStop : ullHigh;
            const uint64_t ullSpan = ullStop >= ullStart ? ullStop - ullStart : 0;
            if (ucType == '1' && ullTab > ullSpan) {
                clText += tr("Error: Monitor the <power level> Need at least a bandwidth from one spectrum tabs (%1). Not %2, from %3 to %4.")
                              .arg(tf(ullTab), tf(ullSpan), tf(ullStart), tf(ullStop));
                return false;
            }
            if (ucType == '2') {
                if (3 * ullTab > ullSpan) {
                    clText += tr("Error: Monitor the <SNR level> Need at least a bandwidth from three spectrum tabs (%1). Not %2, from %3 to %4.")
                                  .arg(tf(3 * ullTab), tf(ullSpan), tf(ullStart), tf(ullStop));
                    return false;
                }
                if (ullTab > stEvent.Snr.ChannelBw) {
                    clText += tr("Error: Monitor the <SNR level> Need at least one spectrum tab (%1) that fits into the carrier bandwidth from %2.")
                                  .arg(tf(ullTab), tf(stEvent.Snr.ChannelBw));
                    return false;
                }
            }
        }
    }

    // The first line names the event's own range when either end is nonzero, otherwise the full
    // recording area.
    const bool bOwnRange = ullEventStart != 0 || ullEventStop != 0;
    auto firstLine = [&](const QString &clRange, const QString &clFull) {
        return bOwnRange ? clRange.arg(tf(ullEventStart), tf(ullEventStop)) : clFull;
    };
    const QString clDuration = tr("\nThe acceptable conditions must be exceeded for %1ms to trigger an event.");
    switch (ucType) {
    case '0':
    case '1': {
        const StructEventCfgLevel &l = stEvent.Level;
        if (ucType == '0')
            clText += firstLine(tr("Monitor the <background noise level> from %1 to %2"),
                                tr("Monitor the <background noise level> over the full recording area."));
        else
            clText += firstLine(tr("Monitor the <power level> from %1 to %2"),
                                tr("Monitor the <power level> over the full recording area."));
        // Open below is tested first, so limits -127 and 127 read as "up to 127dB". An open top is
        // described only for '1'. Example: the Noise defaults -127 and -100 give "up to -100dB".
        if (openBelow(l.LowerLimit) || openBelow(l.UpperLimit))
            clText += tr("\nThe acceptable range goes up to %1dB.").arg(std::max(l.LowerLimit, l.UpperLimit));
        else if (ucType == '1' && (openAbove(l.LowerLimit) || openAbove(l.UpperLimit)))
            clText += tr("\nThe acceptable range is at least %1dB.").arg(std::min(l.LowerLimit, l.UpperLimit));
        else
            clText += tr("\nThe acceptable range is between %1 and %2dB.").arg(l.LowerLimit).arg(l.UpperLimit);
        clText += clDuration.arg(l.MinDuration);
        return true;
    }
    case '2': {
        const StructEventCfgSnr &n = stEvent.Snr;
        clText += firstLine(tr("Monitor the <SNR level> from %1 to %2"), tr("Monitor the <SNR level> over the full recording area."));
        clText += tr("\nWith carrier center frequency from %1 and a carrier bandwidth from %2.").arg(tf(n.ChannelFreq), tf(n.ChannelBw));
        // SNR limits are sorted first, so each text names the smaller bound before the larger.
        const int32_t lLow = std::min(n.LowerLimit, n.UpperLimit);
        const int32_t lHigh = std::max(n.LowerLimit, n.UpperLimit);
        if (openBelow(lLow))
            clText += tr("\nThe acceptable SNR is up to %1dB.").arg(lHigh);
        else if (openAbove(lHigh))
            clText += tr("\nThe acceptable SNR is at least %1dB.").arg(lLow);
        else
            clText += tr("\nThe acceptable SNR is between %1 and %2dB.").arg(lLow).arg(lHigh);
        clText += tr("\nThe left adjacent channel power must be at least %1db smaller.").arg(n.LeftMargin);
        clText += tr("\nThe right adjacent channel power must be at least %1db smaller.").arg(n.RightMargin);
        clText += clDuration.arg(n.MinDuration);
        return true;
    }
    case '3': {
        const StructEventCfgPeaks &p = stEvent.Peaks;
        clText += firstLine(tr("Detect <power level peaks> from %1 to %2"), tr("Detect <power level peaks> over the full recording area."));
        clText += tr("\nThe power peak must be at least %1db above the background noise level.").arg(p.PeakLevel);
        clText += tr("\nThe minimum bandwidth of the power peak must be at least %1.").arg(tf(p.PeakBandwidth));
        clText += tr("\nThe power level peak conditions must be fulfilled for %1ms to trigger an event.").arg(p.MinDuration);
        return true;
    }
    default:
        // Reached only for an unknown type without a record, because with a record unknown types
        // have already returned. The record name is then empty.
        clText += tr("Error: <%1>: Cannot be assigned to record <%2>!").arg(clEventName, QString());
        return false;
    }
}
