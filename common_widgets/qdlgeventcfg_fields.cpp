// Event configuration dialog: the fields of each event type, loading an entry into the form,
// writing the form back with its checks, the defaults of new entries and the equality test.
#include "qdlgeventcfg.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QVariant>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "common_files/monitortexts.h"

namespace {
// Fallback frequencies. New Power and SNR entries use them when no range is selected. Loading
// substitutes them for a zero start or stop.
constexpr uint64_t DefaultStart = 100000000;
constexpr uint64_t DefaultNoiseStop = 105000000;
constexpr uint64_t DefaultPowerStop = 100050000;
constexpr uint64_t DefaultSnrStop = 100075000;
// Size of the fixed name buffer. Names written by Raw_Set_Name keep at least one trailing zero
// byte in it.
constexpr uint32_t NameBytes = sizeof(StructEventCfg::EventCfgName);

// Clears everything after the type code.
void ClearTypePart(StructEventCfg &c)
{
    // The type code is the last field kept. Every byte after it is zeroed, so fields a type does
    // not set read as zero.
    constexpr size_t offset = offsetof(StructEventCfg, EventCfgType) + 1;
    std::memset(reinterpret_cast<char *>(&c) + offset, 0, sizeof c - offset);
}
} // namespace

// Copies the name as UTF-8, cut to NameBytes - 1 bytes so a zero terminator always remains.
void QDlgEventCfg::Raw_Set_Name(char *pcName, const QString &clName)
{
    QByteArray utf8 = clName.toUtf8();
    int n = utf8.size();
    // When the name is too long, n first points at the first byte that would be dropped. If that
    // is a continuation byte (10xxxxxx), the loop steps back to the lead byte of its character, so
    // the whole character is left out. Example: for a two-byte character starting at n - 1, n
    // becomes n - 1 and neither byte is copied.
    if (n > int(NameBytes) - 1) {
        n = int(NameBytes) - 1;
        // cut before the first character that does not fit
        while (n > 0 && (uchar(utf8.at(n)) & 0xC0) == 0x80)
            --n;
    }
    // Zeroing the whole buffer first leaves every byte after the copied name at zero.
    std::memset(pcName, 0, NameBytes);
    std::memcpy(pcName, utf8.constData(), size_t(n));
}

QString QDlgEventCfg::Raw_Name(const StructEventCfg &stCfg)
{
    // Reads up to the first zero byte but never past NameBytes, so a buffer filled to its end
    // without a terminator still converts.
    return QString::fromUtf8(stCfg.EventCfgName, int(strnlen(stCfg.EventCfgName, NameBytes)));
}

// ---- defaults and equality ------------------------------------------------------------------

StructEventList QDlgEventCfg::Raw_Default_Event(uint8_t ucType) const
{
    StructEventList e;
    // The whole list entry starts zeroed, so every field the switch below does not set is zero.
    std::memset(static_cast<void *>(&e), 0, sizeof e);
    // A new entry is bound to both SDR and job and takes the dialog's current SDR info, record
    // configuration and record assignment.
    e.BindFlags = EventBind_Sdr | EventBind_Job;
    e.SdrInfo = stSdrInfo;
    e.RecordCfg = stRecordCfg;
    e.AssignRecord = stAssignRecord;
    StructEventCfg &c = e.EventCfg;
    c.Version = 1;
    c.EventCfgNr = 0xFFFFFFFFu;
    Raw_Set_Name(c.EventCfgName, clDefaultName);
    // A selection counts only when both ends are nonzero. Otherwise Power and SNR use the default
    // frequencies, while Noise and Peaks get 0 for both ends, which the loader shows as the
    // record-range radio.
    const bool bSelected = ullSelectedFreqStart != 0 && ullSelectedFreqStop != 0;
    switch (ucType) {
    case EventType_Power:
        c.EventCfgType = EventType_Power;
        c.Level.StartFreq = bSelected ? ullSelectedFreqStart : DefaultStart;
        c.Level.StopFreq = bSelected ? ullSelectedFreqStop : DefaultPowerStop;
        c.Level.LowerLimit = -80;
        c.Level.UpperLimit = 127;
        c.Level.MinDuration = 100;
        break;
    case EventType_Snr: {
        c.EventCfgType = EventType_Snr;
        c.Snr.StartFreq = bSelected ? ullSelectedFreqStart : DefaultStart;
        c.Snr.StopFreq = bSelected ? ullSelectedFreqStop : DefaultSnrStop;
        // Example with 100000000 to 100075000: the half span is 37500 and the centre 100037500,
        // already a multiple of 6250. With 100000000 to 100010000 the centre 100005000 rounds down
        // to 100000000. The half is 0 when stop is not above start, avoiding unsigned wrap.
        const uint64_t ullHalf = c.Snr.StopFreq > c.Snr.StartFreq ? (c.Snr.StopFreq - c.Snr.StartFreq) / 2 : 0;
        c.Snr.ChannelFreq = (c.Snr.StartFreq + ullHalf) / 6250 * 6250;
        c.Snr.ChannelBw = 25000;
        c.Snr.LowerLimit = 12;
        c.Snr.UpperLimit = 127;
        c.Snr.LeftMargin = 5;
        c.Snr.RightMargin = 5;
        c.Snr.MinDuration = 100;
        break;
    }
    case EventType_Peaks:
        c.EventCfgType = EventType_Peaks;
        c.Peaks.StartFreq = bSelected ? ullSelectedFreqStart : 0;
        c.Peaks.StopFreq = bSelected ? ullSelectedFreqStop : 0;
        c.Peaks.PeakLevel = 10;
        c.Peaks.PeakBandwidth = 12500;
        c.Peaks.MinDuration = 100;
        break;
    // Any other code, including 0, yields a Noise entry.
    default:
        c.EventCfgType = EventType_Noise;
        c.Level.StartFreq = bSelected ? ullSelectedFreqStart : 0;
        c.Level.StopFreq = bSelected ? ullSelectedFreqStop : 0;
        c.Level.LowerLimit = -127;
        c.Level.UpperLimit = -100;
        c.Level.MinDuration = 100;
        break;
    }
    return e;
}

bool QDlgEventCfg::Raw_Compare_EventCfg(const StructEventCfg &a, const StructEventCfg &b)
{
    // Header fields are checked first. Any difference ends the test before the name or the values
    // are read.
    if (a.Version != b.Version || a.EventCfgNr != b.EventCfgNr || a.EventCfgType != b.EventCfgType)
        return false;
    // Names compare only up to their first zero byte, so bytes after the terminator never make two
    // entries differ.
    const size_t na = strnlen(a.EventCfgName, NameBytes);
    if (na != strnlen(b.EventCfgName, NameBytes) || std::memcmp(a.EventCfgName, b.EventCfgName, na) != 0)
        return false;
    // Only SNR entries compare the Snr fields. Every other type is compared through the Level
    // fields.
    if (a.EventCfgType == EventType_Snr) {
        const StructEventCfgSnr &x = a.Snr, &y = b.Snr;
        return x.StartFreq == y.StartFreq && x.StopFreq == y.StopFreq && x.ChannelFreq == y.ChannelFreq &&
               x.ChannelBw == y.ChannelBw && x.LowerLimit == y.LowerLimit && x.UpperLimit == y.UpperLimit &&
               x.LeftMargin == y.LeftMargin && x.RightMargin == y.RightMargin && x.MinDuration == y.MinDuration &&
               std::equal(std::begin(x.Spare), std::end(x.Spare), std::begin(y.Spare));
    }
    const StructEventCfgLevel &x = a.Level, &y = b.Level;
    return x.StartFreq == y.StartFreq && x.StopFreq == y.StopFreq && x.LowerLimit == y.LowerLimit &&
           x.UpperLimit == y.UpperLimit && x.MinDuration == y.MinDuration &&
           std::equal(std::begin(x.Spare), std::end(x.Spare), std::begin(y.Spare));
}

// ---- loading --------------------------------------------------------------------------------

void QDlgEventCfg::Raw_Fit_Range(double &dStart, double &dStop) const
{
    // Nothing is clamped unless both record bounds are positive. Without a record range the values
    // pass through unchanged.
    if (!(dRecordFreqStart > 0 && dRecordFreqStop > 0))
        return;
    // The entered span, at least 3125, is taken before clamping so a range that clamping collapses
    // can be rebuilt.
    const double dSpan = std::max(std::fabs(dStop - dStart), 3125.0);
    dStart = std::min(std::max(dStart, dRecordFreqStart), dRecordFreqStop);
    dStop = std::min(std::max(dStop, dRecordFreqStart), dRecordFreqStop);
    // Equal ends mean the range lay wholly outside the record. Example: record 100000000 to
    // 101000000 and event 90000000 to 95000000 both clamp to 100000000. The span of 5000000 then
    // gives 100000000 to 101000000, capped at the record stop.
    if (dStart == dStop) {
        dStart = dRecordFreqStart;
        dStop = std::min(dRecordFreqStart + dSpan, dRecordFreqStop);
    }
}

void QDlgEventCfg::Raw_Show_Type(uint8_t ucType)
{
    // Inclusive ranges of control slots shown for each type. Slots from Ctl_TypeLabel to
    // Ctl_BottomLine that lie outside every range are hidden.
    QList<QPair<int, int>> shown;
    switch (ucType) {
    case EventType_Power:
        shown = { { 6, 10 }, { 13, 19 }, { 25, 28 }, { 38, 41 }, { 43, 43 } };
        break;
    case EventType_Snr:
        shown = { { 6, 10 }, { 13, 23 }, { 25, 32 }, { 38, 41 }, { 43, 43 } };
        break;
    case EventType_Peaks:
        shown = { { 6, 19 }, { 33, 36 }, { 38, 41 }, { 43, 43 } };
        break;
    default:
        shown = { { 6, 19 }, { 25, 28 }, { 38, 41 }, { 43, 43 } };
        break;
    }
    for (int slot = Ctl_TypeLabel; slot <= Ctl_BottomLine; ++slot) {
        // Ctl_Error keeps whatever visibility it already has.
        if (slot == Ctl_Error)
            continue;
        bool bShow = false;
        for (const auto &range : qAsConst(shown))
            bShow = bShow || (slot >= range.first && slot <= range.second);
        Raw_Show(slot, slot, bShow);
    }
}

void QDlgEventCfg::Raw_Data_To_Gui(const StructEventList *pstEntry, uint8_t ucType)
{
    if (pstEntry) {
        *pstEdit = *pstEntry;
    } else {
        // Type 0 keeps the type now in the edit buffer, so the form resets to that type's
        // defaults.
        if (ucType == 0)
            ucType = pstEdit->EventCfg.EventCfgType;
        *pstEdit = Raw_Default_Event(ucType);
    }
    // The entry's own record configuration is used when the entry is bound to a job, the dialog's
    // otherwise. The same configuration is passed to Raw_Write_Form at the end.
    const StructRecordCfg stCfg = (pstEdit->BindFlags & EventBind_Job) ? pstEdit->RecordCfg : stRecordCfg;
    Raw_Prepare_Ranges(stCfg);

    const StructEventCfg &c = pstEdit->EventCfg;
    // A radio id of 0 leaves every radio unchecked; only Noise and Peaks set one. Level spin boxes
    // span 0..127, and Noise and Power lower the minimum to -127.
    int lRadio = 0;
    int lLevelMin = 0;
    int lLevelMax = 127;
    switch (c.EventCfgType) {
    case EventType_Noise:
    case EventType_Power:
        // A zero end shows a default frequency, but the radio choice below still tests the stored
        // zeros.
        dFreqStart = c.Level.StartFreq ? double(c.Level.StartFreq) : double(DefaultStart);
        dFreqStop = c.Level.StopFreq ? double(c.Level.StopFreq)
                                     : double(c.EventCfgType == EventType_Noise ? DefaultNoiseStop : DefaultPowerStop);
        Raw_Fit_Range(dFreqStart, dFreqStop);
        // The limits are ordered, so the start box always gets the lower one even when the stored
        // values are swapped.
        lLevelStart = std::min(c.Level.LowerLimit, c.Level.UpperLimit);
        lLevelEnd = std::max(c.Level.LowerLimit, c.Level.UpperLimit);
        dFreqCenter = 0;
        lNeighbourLeft = lNeighbourRight = 0;
        ulBandwidth = 0;
        ulDuration = c.Level.MinDuration;
        lLevelMin = -127;
        if (c.EventCfgType == EventType_Noise)
            lRadio = (c.Level.StartFreq != 0 || c.Level.StopFreq != 0) ? Ctl_RadioUser : Ctl_RadioRecord;
        break;
    case EventType_Snr: {
        dFreqStart = c.Snr.StartFreq ? double(c.Snr.StartFreq) : double(DefaultStart);
        dFreqStop = c.Snr.StopFreq ? double(c.Snr.StopFreq) : double(DefaultSnrStop);
        Raw_Fit_Range(dFreqStart, dFreqStop);
        lLevelStart = std::min(c.Snr.LowerLimit, c.Snr.UpperLimit);
        lLevelEnd = std::max(c.Snr.LowerLimit, c.Snr.UpperLimit);
        ulBandwidth = c.Snr.ChannelBw;
        dFreqCenter = double(c.Snr.ChannelFreq);
        if (dRecordFreqStart > 0 && dRecordFreqStop > 0) {
            dFreqCenter = std::min(std::max(dFreqCenter, dRecordFreqStart), dRecordFreqStop);
            // The centre is kept a full channel bandwidth inside each record edge. Example: record
            // start 100000000, bandwidth 25000 and centre 100010000 give 99985000, which is below
            // the start, so the centre becomes 100025000. The upper test runs second.
            if (dFreqCenter - ulBandwidth < dRecordFreqStart)
                dFreqCenter = dRecordFreqStart + ulBandwidth;
            if (dFreqCenter + ulBandwidth > dRecordFreqStop)
                dFreqCenter = dRecordFreqStop - ulBandwidth;
        }
        lNeighbourLeft = c.Snr.LeftMargin;
        lNeighbourRight = c.Snr.RightMargin;
        ulDuration = c.Snr.MinDuration;
        break;
    }
    case EventType_Peaks:
        dFreqStart = c.Peaks.StartFreq ? double(c.Peaks.StartFreq) : double(DefaultStart);
        dFreqStop = c.Peaks.StopFreq ? double(c.Peaks.StopFreq) : double(DefaultNoiseStop);
        Raw_Fit_Range(dFreqStart, dFreqStop);
        lPeakOffset = c.Peaks.PeakLevel;
        ulBandwidth = c.Peaks.PeakBandwidth;
        ulDuration = c.Peaks.MinDuration;
        lNeighbourLeft = lNeighbourRight = 0;
        lRadio = (c.Peaks.StartFreq != 0 || c.Peaks.StopFreq != 0) ? Ctl_RadioUser : Ctl_RadioRecord;
        break;
    default: {
        // Listed, not editable: the form shows the new background-noise entry with this
        // entry's name and no type, and nothing is stored until a type is picked.
        const StructEventList keep = *pstEdit;
        // Fills every form value from a default Noise entry, then restores the listed entry so the
        // edit buffer is unchanged.
        Raw_Data_To_Gui(nullptr, EventType_Noise);
        *pstEdit = keep;
        const StructRecordCfg stOwn = (keep.BindFlags & EventBind_Job) ? keep.RecordCfg : stRecordCfg;
        // Type 0 clears the type combo and all radios, and sets the level ranges to 0..0.
        Raw_Write_Form(stOwn, 0, Raw_Name(keep.EventCfg), 0, 0, 0);
        return;
    }
    }
    Raw_Show_Type(c.EventCfgType);
    Raw_Write_Form(stCfg, c.EventCfgType, Raw_Name(c), lLevelMin, lLevelMax, lRadio);
}

// Steps 4 and 5 of a load: list column rules, then the values into the controls. A type of 0
// marks an entry the form cannot edit.
void QDlgEventCfg::Raw_Write_Form(const StructRecordCfg &stCfg, uint8_t ucType, const QString &clName,
                                  int lLevelMin, int lLevelMax, int lRadio)
{
    Raw_Show(Ctl_LoadSql, Ctl_LoadSql, !clEventListSql.isEmpty());
    if (!bShowEventList) {
        Raw_Show(Ctl_ListLabel, Ctl_ListLine, false);
        Raw_Show(Ctl_Selected, Ctl_Selected, false);
    }
    // Without a main layout there are no controls to fill, so only the visibility changes above
    // apply.
    if (!pclMainLayout)
        return;

    // The flag is restored rather than reset, so a nested call, as in the type-less load, leaves
    // the caller's value in place.
    const bool bOld = bUpdating;
    bUpdating = true;
    Raw_Prepare_Ranges(stCfg);
    if (auto *bw = Raw_Widget<QComboBox>(Ctl_Bandwidth)) {
        bw->clear();
        for (int v : qAsConst(clBandwidths))
            bw->addItem(QString::number(v));
        bw->setCurrentIndex(lBandwidthIndex);
    }
    for (int slot : { int(Ctl_LevelStart), int(Ctl_LevelEnd), int(Ctl_Offset) })
        if (auto *s = Raw_Widget<QSpinBox>(slot))
            s->setRange(lLevelMin, lLevelMax);
    // Frequency boxes are limited to the record range, so the values set below land inside it.
    for (int slot : { int(Ctl_Start), int(Ctl_Stop), int(Ctl_Center) })
        if (auto *d = Raw_Widget<QDoubleSpinBox>(slot))
            d->setRange(dRecordFreqStart, dRecordFreqStop);
    const bool bSnr = ucType == EventType_Snr;
    Raw_SetText(Ctl_LevelStartLabel, bSnr ? tr("SNR start in dB") : tr("Power level start in dB"));
    Raw_SetText(Ctl_LevelEndLabel, bSnr ? tr("SNR end in dB") : tr("Power level end in dB"));
    Raw_SetText(Ctl_OffsetLabel, tr("Power level offset to noise level in dB"));

    Raw_SetText(Ctl_Name, clName);
    Raw_SetValue(Ctl_Start, dFreqStart);
    Raw_SetValue(Ctl_Stop, dFreqStop);
    Raw_SetValue(Ctl_Center, dFreqCenter);
    Raw_SetValue(Ctl_LevelStart, lLevelStart);
    Raw_SetValue(Ctl_LevelEnd, lLevelEnd);
    Raw_SetValue(Ctl_Left, lNeighbourLeft);
    Raw_SetValue(Ctl_Right, lNeighbourRight);
    Raw_SetValue(Ctl_Offset, lPeakOffset);
    // Values above INT_MAX are capped before the conversion.
    Raw_SetValue(Ctl_MinBandwidth, double(std::min<uint32_t>(ulBandwidth, uint32_t(INT_MAX))));
    Raw_SetValue(Ctl_Duration, double(std::min<uint32_t>(ulDuration, uint32_t(INT_MAX))));

    if (pclButtonGroup) {
        // An exclusive QButtonGroup will not uncheck its checked button, so exclusivity is lifted
        // while every button is cleared.
        if (lRadio == 0) {
            pclButtonGroup->setExclusive(false);
            for (QAbstractButton *b : pclButtonGroup->buttons())
                b->setChecked(false);
            pclButtonGroup->setExclusive(true);
        } else if (QAbstractButton *b = pclButtonGroup->button(lRadio)) {
            b->setChecked(true);
        }
    }
    lRadioId = lRadio;
    auto *type = Raw_Widget<QComboBox>(Ctl_Type);
    // Type 0, or a code missing from clTypeCodes, gives index -1. This empties the combo, and
    // Raw_Gui_To_Data then rejects the form.
    lTypeIndex = ucType == 0 ? -1 : clTypeCodes.indexOf(ucType);
    if (type)
        type->setCurrentIndex(lTypeIndex);
    Raw_Enable_EventType();
    // The range radio is applied only for Noise and Peaks, and only when one is chosen.
    if (lRadio != 0 && (ucType == EventType_Noise || ucType == EventType_Peaks))
        Raw_Radio_FrequencyRange(lRadio);
    bUpdating = bOld;
}

// ---- writing and checking -------------------------------------------------------------------

QString QDlgEventCfg::Raw_Gui_To_Data(StructEventList &stEntry)
{
    // A control without a value, or a missing or unknown type, returns this one message before
    // stEntry is touched.
    const QString clNoValue = clMsgNoValue + QLatin1Char('!');
    static const int aSlots[] = { Ctl_Name,  Ctl_Start, Ctl_Stop,   Ctl_Center,       Ctl_LevelStart, Ctl_LevelEnd,
                                  Ctl_Left,  Ctl_Right, Ctl_Offset, Ctl_MinBandwidth, Ctl_Duration,   Ctl_Bandwidth };
    // v[i] holds the value of aSlots[i], so the indexes read below must follow that array's order.
    QVariant v[12];
    for (int i = 0; i < 12; ++i)
        if (!Raw_GetValue(aSlots[i], v[i]))
            return clNoValue;
    if (lTypeIndex < 0 || lTypeIndex >= clTypeCodes.size())
        return clNoValue;

    const QString clName = v[0].toString();
    dFreqStart = v[1].toDouble();
    dFreqStop = v[2].toDouble();
    dFreqCenter = v[3].toDouble();
    const int32_t l1 = v[4].toInt();
    const int32_t l2 = v[5].toInt();
    lNeighbourLeft = v[6].toInt();
    lNeighbourRight = v[7].toInt();
    lPeakOffset = v[8].toInt();
    // A negative bandwidth or duration becomes 0 before the unsigned cast.
    ulBandwidth = uint32_t(std::max(0, v[9].toInt()));
    ulDuration = uint32_t(std::max(0, v[10].toInt()));
    const uint8_t ucCode = uint8_t(clTypeCodes.at(lTypeIndex));
    if (ucCode != EventType_Noise && ucCode != EventType_Power && ucCode != EventType_Snr &&
        ucCode != EventType_Peaks)
        return clNoValue;
    uint32_t ulChannelBw = 0;
    if (ucCode == EventType_Snr) {
        bool ok = false;
        // For SNR, the channel bandwidth is the decimal text of the selected combo item. Text that
        // is not a number rejects the form.
        ulChannelBw = v[11].toString().toUInt(&ok, 10);
        if (!ok)
            return clNoValue;
    }

    StructEventCfg &c = stEntry.EventCfg;
    // Header, name and everything after the type code are cleared. Version, number and name are
    // filled again at the end.
    c.Version = 0;
    c.EventCfgNr = 0;
    std::memset(c.EventCfgName, 0, NameBytes);
    ClearTypePart(c);
    c.EventCfgType = ucCode;

    QString clMessage;
    // Collects one line per failed check, each ending in '!'. The entry is filled either way; an
    // empty result means no check fired.
    auto add = [&clMessage](const QString &text) {
        if (!clMessage.isEmpty())
            clMessage += QLatin1Char('\n');
        clMessage += text + QLatin1Char('!');
    };
    auto freq = [](uint64_t hz) { return Text_Frequency(hz, true, false); };
    // A negative step counts as 0, which lets the step-based checks pass.
    const uint64_t ullStep = uint64_t(std::max(lFreqStep, 0));
    // The ends are ordered and floored, so a reversed range is stored the right way round.
    // Example: 100075000.7 and 100000000.2 become 100000000 to 100075000.
    const uint64_t ullLow = uint64_t(std::floor(std::min(dFreqStart, dFreqStop)));
    const uint64_t ullHigh = uint64_t(std::floor(std::max(dFreqStart, dFreqStop)));
    // True only when the record-range radio is checked. Without a button group the entered range
    // is used.
    const bool bRecordRange = pclButtonGroup && pclButtonGroup->checkedId() == Ctl_RadioRecord;
    const int32_t lA = std::min(l1, l2);
    const int32_t lB = std::max(l1, l2);

    // A record configuration without power values gives no bin width to check against.
    if (bRecordWithoutBins)
        add(clMsgNoBins);

    switch (ucCode) {
    case EventType_Noise:
    case EventType_Power: {
        const bool bNoise = ucCode == EventType_Noise;
        // Only Noise stores 0 for both ends when the record range is chosen; Power always keeps
        // the entered range.
        c.Level.StartFreq = (bNoise && bRecordRange) ? 0 : ullLow;
        c.Level.StopFreq = (bNoise && bRecordRange) ? 0 : ullHigh;
        c.Level.LowerLimit = lA;
        c.Level.UpperLimit = lB;
        c.Level.MinDuration = ulDuration;
        // A Noise entry that follows the record range skips both checks, the equal-limits one
        // included.
        if (!bNoise || c.Level.StartFreq != 0 || c.Level.StopFreq != 0) {
            if (c.Level.StopFreq - c.Level.StartFreq < ullStep)
                add(clMsgMinRange.arg(freq(ullStep)));
            if (lA == lB)
                add(clMsgPowerRange);
        }
        break;
    }
    case EventType_Snr: {
        c.Snr.StartFreq = ullLow;
        c.Snr.StopFreq = ullHigh;
        c.Snr.ChannelFreq = uint64_t(std::floor(dFreqCenter));
        c.Snr.ChannelBw = ulChannelBw;
        c.Snr.LowerLimit = lA;
        c.Snr.UpperLimit = lB;
        c.Snr.LeftMargin = lNeighbourLeft;
        c.Snr.RightMargin = lNeighbourRight;
        c.Snr.MinDuration = ulDuration;
        // Example: step 3125, range 100000000 to 100075000, bandwidth 25000, centre 100037500. The
        // range of 75000 is at least 9375, the step fits in 25000, 68750 is at least 25000, and
        // 100037500 ± 15625 stays inside both ends, so nothing is added.
        const uint64_t ullRange = ullHigh - ullLow;
        if (ullRange < 3 * ullStep)
            add(clMsgMinRange.arg(freq(3 * ullStep)));
        if (ullStep > ulChannelBw)
            add(clMsgMinBandwidth.arg(freq(ullStep)));
        // The first test guards the subtraction against unsigned wrap.
        if (ullRange >= 2 * ullStep && ullRange - 2 * ullStep < ulChannelBw)
            add(clMsgMaxBandwidth.arg(freq(ullRange - 2 * ullStep)));
        if (lA == lB)
            add(clMsgPowerRange);
        // Each margin is compared with the lower SNR limit and adds its own message, so both
        // messages can appear.
        if (lNeighbourLeft > lA)
            add(clMsgNeighbour);
        if (lNeighbourRight > lA)
            add(clMsgNeighbour);
        // The bandwidth is halved in integers first, so an odd bandwidth drops its last unit.
        const double dHalf = double(ulChannelBw / 2);
        const double dCenter = double(c.Snr.ChannelFreq);
        if (dCenter + dHalf + double(ullStep) > double(ullHigh))
            add(clMsgCenter);
        if (dCenter - dHalf - double(ullStep) < double(ullLow))
            add(clMsgCenter);
        break;
    }
    case EventType_Peaks: {
        // Choosing the record range stores 0 for both ends, and the range checks below then do not
        // run.
        c.Peaks.StartFreq = bRecordRange ? 0 : ullLow;
        c.Peaks.StopFreq = bRecordRange ? 0 : ullHigh;
        c.Peaks.PeakLevel = lPeakOffset;
        c.Peaks.PeakBandwidth = ulBandwidth;
        c.Peaks.MinDuration = ulDuration;
        if (c.Peaks.StartFreq != 0 || c.Peaks.StopFreq != 0) {
            const uint64_t ullRange = c.Peaks.StopFreq - c.Peaks.StartFreq;
            if (ullRange < ullStep)
                add(clMsgMinRange.arg(freq(ullStep)));
            if (ullRange < c.Peaks.PeakBandwidth)
                add(clMsgMaxBandwidth.arg(freq(ullRange)));
        }
        break;
    }
    }
    // Version and number get the same values as new defaults. The name is written last, after the
    // clearing above.
    c.Version = 1;
    c.EventCfgNr = 0xFFFFFFFFu;
    Raw_Set_Name(c.EventCfgName, clName);
    return clMessage;
}
