/*
 * Draws one spectrum diagram from monitor records and handles the mouse over it.
 * SetData_Measurement or SetData_MinMaxAvg copies levels into point slots. In mode 0, slot 0 holds
 * the trace and slots 1 to 5 hold carrier bars cut out of it. In mode 1, slots 0 to 2 hold Max,
 * Avg and Min. SetData_SetEvent adds overlay areas, and paintEvent turns slots, overlays and the
 * selection into one parameter block for CDrawSpectrumXy. Each record's selection is kept in a
 * cost-limited cache, keyed by record number and measurement type, so it comes back when that
 * record is shown again.
 */
#include "cwidgetspectrum.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "diagramaxis.h"

namespace {
// The kind-specific fields of a found carrier entry.
struct StructFoundSignalData
{
    uint16_t Mcc;
    uint16_t Mnc;
    uint16_t La;
    uint64_t Bandwidth; // Hz, carriers of kind 6
};
// The asserts pin the layout the copies rely on: three 16-bit codes, padding, the bandwidth at
// byte 8, and the whole struct within the entry's Data bytes.
static_assert(offsetof(StructFoundSignalData, Bandwidth) == 8, "bandwidth follows the TETRA codes");
static_assert(sizeof(StructFoundSignalData) <= sizeof(StructFoundSignal::Data), "fits the entry's data");

// Index-aligned with kColorDefaults and with the m_aclColor slots that paintEvent, CarrierText and
// SetData_SetEvent pick by number; ColorName exposes these labels.
const char *const kColorNames[DiagramSpectrumColors] = {
    "Axsis", "Axsis Font", "Axsis Font Bold", "Bar Start Line High", "Bar Start Line Low", "Grid", "Grid Bold",
    "Legend Text", "Noise Top", "Noise Botton", "Tetra MCCH Top", "Tetra MCCH Botton", "Tetra TCH Top",
    "Tetra TCH Botton", "Tetra Dmo Top", "Tetra Dmo Botton", "Dmr Top", "Dmr Botton", "Future Top", "Future Botton",
    "Min Spectrum Top", "Min Spectrum Botton", "Avg Spectrum Top", "Avg Spectrum Botton", "Max Spectrum Top",
    "Max Spectrum Botton", "Fill Bk Red Top", "Fill Bk Red Botton", "Fill Bk Purple Top", "Fill Bk Purple Botton",
    "Fill Bk Green Top", "Fill Bk Green Botton"};

// Entries 12 and 13 are zero here because the constructor derives them from entries 11 and 10.
const uint32_t kColorDefaults[DiagramSpectrumColors] = {
    0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0xa0a0a0, 0x000000, 0x000000, 0xc9c9c9, 0x9f9f9f,
    0xd1f3a1, 0x5b9a00, 0,        0,        0x83bc31, 0x599600, 0xffcf8b, 0xc98e39, 0xff6363, 0xa71313,
    0xc9c9c9, 0x9f9f9f, 0x50b4de, 0x1593de, 0xde9555, 0xff7755, 0xba0033, 0xdf0033, 0xba00cf, 0xba6ccf,
    0x42e93a, 0x42a13a};

// Bit flags, so TraceOnce can remember each kind separately in one mask.
enum Fault { FaultCarriers = 1, FaultBarPoints = 2, FaultBins = 4 };

// True for a gap marker, the top sentinel or the bar bottom level; CurveValueText uses it to step
// over the helper points that CarrierBar adds around each bar.
bool LevelIsEmpty(int32_t y, int32_t lMin)
{
    return y == DRAW_VALUE_NONE || y == 0x7FFFFFFF || y == lMin;
}
}

// The selection cache is created with a total cost of 50, and each entry is inserted with cost 1,
// so it holds at most 50 records' selections before QCache evicts.
CWidgetSpectrum::CWidgetSpectrum(IDiagramDocument *pclDoc, Qt::WindowFlags f)
    : QWidget(nullptr, f), m_pclDoc(pclDoc), m_clSelections(50)
{
    m_pclDraw = new CDrawSpectrumXy();
    m_pstResult = new StructDrawXyResult();
    m_pstParam = new StructDrawXyParam();
    std::memset(m_astArea, 0, sizeof m_astArea);
    std::memset(m_astOverlayArea, 0, sizeof m_astOverlayArea);
    std::memset(m_astOverlayStyle, 0, sizeof m_astOverlayStyle);
    std::memset(m_astCarrier, 0, sizeof m_astCarrier);
    for (int i = 0; i < DiagramSpectrumColors; ++i)
        m_aclColorDefault[i] = QColor(QRgb(kColorDefaults[i]));
    // The TCH pair is built from the MCCH pair: entry 12 is entry 11 darkened by 20 percent, and
    // entry 13 is entry 10 darkened by 50 percent.
    m_aclColorDefault[12] = QColor(QRgb(kColorDefaults[11])).darker(120);
    m_aclColorDefault[13] = QColor(QRgb(kColorDefaults[10])).darker(150);
    for (int i = 0; i < DiagramSpectrumColors; ++i)
        m_aclColor[i] = m_aclColorDefault[i];
    // A non-positive size in the settings keeps the default font size.
    const float fSize = m_pclDoc->Diagram_Settings().FontSize;
    if (fSize > 0)
        m_clFont.setPointSizeF(fSize);
    m_clFontBold = m_clFont;
    m_clFontBold.setBold(true);
    Clear();
    setUpdatesEnabled(true);
    setMouseTracking(true);
}

CWidgetSpectrum::~CWidgetSpectrum()
{
    for (StructSlot &s : m_stSlot)
        delete[] s.pstPoints;
    delete m_pclDraw;
    delete m_pstResult;
    delete m_pstParam;
}

QString CWidgetSpectrum::ColorName(int i)
{
    return (i >= 0 && i < DiagramSpectrumColors) ? QString::fromLatin1(kColorNames[i]) : QString();
}

// Warns once per fault kind; nothing here resets m_ulTraced, so repeated overflows stay silent
// after the first.
void CWidgetSpectrum::TraceOnce(int fault, const char *text)
{
    if (m_ulTraced & uint32_t(fault))
        return;
    m_ulTraced |= uint32_t(fault);
    qWarning("CWidgetSpectrum: %s", text);
}

// Returns to the no-data state. Levels come from the settings, and the span falls back to
// 390.0–390.5 MHz. All slots become empty and every stored selection is dropped, with key 0
// meaning no record.
void CWidgetSpectrum::Clear()
{
    const StructDiagramSettings &s = m_pclDoc->Diagram_Settings();
    m_lMinLevel = s.Min_Value;
    m_lMaxLevel = s.Max_Value;
    m_lNoise = DRAW_VALUE_NONE;
    m_ulCarrierCount = 0;
    m_ullStartFreq = 390000000ull;
    m_ullStopFreq = 390500000ull;
    m_pclDraw->markerPosition = DRAW_VALUE_NONE;
    m_pclDraw->markerText.clear();
    for (StructSlot &slot : m_stSlot)
        slot.ulBins = slot.ulPoints = 0;
    m_clSelections.clear();
    m_ullSelectionKey = 0;
}

// Reallocates only when the buffer is missing or too small, and the old points are discarded
// either way. If the nothrow allocation fails, capacity is 0 and false is returned, so callers can
// fall back to Clear.
bool CWidgetSpectrum::EnsureCapacity(int slot, uint32_t ulCapacity)
{
    StructSlot &s = m_stSlot[slot];
    if (s.pstPoints && s.ulCapacity >= ulCapacity)
        return true;
    delete[] s.pstPoints;
    s.pstPoints = new (std::nothrow) StructDrawPoint[ulCapacity];
    s.ulCapacity = s.pstPoints ? ulCapacity : 0;
    s.ulBins = s.ulPoints = 0;
    return s.pstPoints != nullptr;
}

// Bin width is the span divided by the bin count, using integer division. For example, a 500000 Hz
// span over 1000 bins gives 500 Hz, so bin 10 maps to start + 5000 Hz. With no bins, the start
// frequency is returned.
uint64_t CWidgetSpectrum::GetFrequencyFromBin(int32_t lBin) const
{
    const uint32_t n = m_stSlot[0].ulBins;
    const uint64_t w = n ? (m_ullStopFreq - m_ullStartFreq) / n : 0;
    return m_ullStartFreq + uint64_t(std::llround(double(lBin) * double(w)));
}

// Inverse of GetFrequencyFromBin. Frequencies at or below the start give bin 0, and the result is
// clamped to the bin count. With 500 Hz bins, start + 1250 Hz is 2.5 bins, which std::round makes
// 3.
int32_t CWidgetSpectrum::BinOfFrequency(uint64_t ullFreq) const
{
    const uint32_t n = m_stSlot[0].ulBins;
    const uint64_t w = n ? (m_ullStopFreq - m_ullStartFreq) / n : 0;
    if (w == 0 || ullFreq <= m_ullStartFreq)
        return 0;
    // A frequency far beyond the span (an event of another band) stays at its right edge.
    const double dBin = std::round(double(ullFreq - m_ullStartFreq) / double(w));
    return int32_t(std::min(dBin, double(n)));
}

// Copies one record's levels into a slot as points (bin index, level). bCarrierLayout chooses the
// carrier fields over the spectrum fields for the span, noise and samples.
void CWidgetSpectrum::LoadTrace(const StructMonitorRecord *pstRecord, bool bCarrierLayout, int slot)
{
    const StructMeasurement &m = pstRecord->Measurement;
    const uint64_t ullStart = bCarrierLayout ? m.Carrier.SpanStart : m.Spectrum.TraceStart;
    const uint64_t ullStop = bCarrierLayout ? m.Carrier.SpanStop : m.Spectrum.TraceStop;
    // A different span makes the stored bin selection meaningless, so it is reset in the cache and
    // the list is told to clear its selection.
    if (ullStart != m_ullStartFreq || ullStop != m_ullStopFreq) {
        QPair<int32_t, int32_t> *entry = m_ullSelectionKey ? m_clSelections.object(m_ullSelectionKey) : nullptr;
        if (entry) {
            entry->first = entry->second = DRAW_VALUE_NONE;
            emit List_Event_ClearSelection();
        }
        m_pclDraw->selectionStart = m_pclDraw->selectionEnd = DRAW_VALUE_NONE;
    }
    m_ullStartFreq = ullStart;
    m_ullStopFreq = ullStop;
    uint32_t n;
    const int8_t *levels;
    uint32_t ulMax;
    if (bCarrierLayout) {
        m_lNoise = m.Carrier.NoiseLevel;
        n = m.Carrier.SampleCount;
        levels = m.Carrier.Samples;
        ulMax = MonitorMaxCarrierSamples;
    } else {
        m_lNoise = m.Spectrum.NoiseLevel;
        n = m.Spectrum.BinCount;
        levels = m.Spectrum.Bins;
        ulMax = MonitorMaxBins;
    }
    if (n > ulMax) {
        TraceOnce(FaultBins, "more levels than a record holds; the trace is cut");
        n = ulMax;
    }
    StructSlot &s = m_stSlot[slot];
    // Also bounded by the slot's buffer, which EnsureCapacity sized beforehand.
    n = std::min(n, s.ulCapacity);
    s.ulBins = s.ulPoints = n;
    // An empty trace resets the whole widget, including span and cached selections.
    if (n == 0) {
        Clear();
        return;
    }
    for (uint32_t i = 0; i < n; ++i)
        s.pstPoints[i] = {int32_t(i), int32_t(levels[i])};
}

// Shows a single record in mode 0. It allocates buffers, loads the trace by measurement type and
// derives carrier bars from it, then restores that record's selection.
void CWidgetSpectrum::SetData_Measurement(const StructMonitorRecord *pstRecord)
{
    bool ok = EnsureCapacity(0, TraceCapacity);
    // The ok flag is on the right of &&, so every slot is still allocated after a failure; any
    // failure clears the widget.
    for (int k = 1; k < int(SlotCount); ++k)
        ok = EnsureCapacity(k, BarCapacity) && ok;
    for (StructSlot &s : m_stSlot)
        s.ulBins = s.ulPoints = 0;
    const StructDiagramSettings &st = m_pclDoc->Diagram_Settings();
    m_lMinLevel = st.Min_Value;
    m_lMaxLevel = st.Max_Value;
    if (!pstRecord || !ok) {
        Clear();
        update();
        return;
    }
    const StructMeasurement &m = pstRecord->Measurement;
    switch (m.MeasureType) {
    // Types 1–4 are plain traces with no carriers.
    case 1: case 2: case 3: case 4:
        LoadTrace(pstRecord, false, 0);
        m_ulCarrierCount = 0;
        break;
    // Type 5 adds the record's found carriers, but only if a trace was loaded, because bars are
    // cut out of slot 0.
    case 5:
        LoadTrace(pstRecord, false, 0);
        m_ulCarrierCount = 0;
        if (m_stSlot[0].ulBins) {
            uint32_t n = m.Spectrum.FoundCount;
            if (n > MonitorMaxFound) {
                TraceOnce(FaultCarriers, "more found carriers than a record holds; the list is cut");
                n = MonitorMaxFound;
            }
            BuildCarriers(m.Spectrum.Found, n);
        }
        break;
    // Type 6 has no found list, so one entry of kind 6 is made, centred in the span with the
    // record's channel bandwidth. For example, a 390.0–390.5 MHz span centres it at 390.25 MHz.
    case 6: {
        LoadTrace(pstRecord, true, 0);
        m_ulCarrierCount = 0;
        if (m_stSlot[0].ulBins) {
            StructFoundSignal found;
            std::memset(&found, 0, sizeof found);
            found.Type = 6;
            found.Freq = m_ullStartFreq + (m_ullStopFreq - m_ullStartFreq) / 2;
            StructFoundSignalData data{};
            data.Bandwidth = m.Carrier.ChannelBw;
            std::memcpy(found.Data, &data, sizeof data);
            BuildCarriers(&found, 1);
        }
        break;
    }
    default:
        Clear();
        break;
    }
    m_pclDraw->markerPosition = DRAW_VALUE_NONE;
    m_pclDraw->markerText.clear();
    m_ulMode = 0;
    // The key puts the record number in the high 32 bits and the type in the low bits. For
    // example, record 7 of type 5 gives 0x0000000700000005.
    m_ullSelectionKey = (quint64(m.AssignRecordNr) << 32) | m.MeasureType;
    RestoreSelection();
    update();
}

// Shows three records in mode 1 as Max, Avg and Min curves. Any null record, a type outside 1–6 or
// a failed allocation clears the widget and returns early.
void CWidgetSpectrum::SetData_MinMaxAvg(const StructMonitorRecord *pstMin, const StructMonitorRecord *pstMax,
                                        const StructMonitorRecord *pstAvg)
{
    bool ok = true;
    for (int k = 0; k < 3; ++k)
        ok = EnsureCapacity(k, TraceCapacity) && ok;
    for (StructSlot &s : m_stSlot)
        s.ulBins = s.ulPoints = 0;
    const StructDiagramSettings &st = m_pclDoc->Diagram_Settings();
    m_lMinLevel = st.Min_Value;
    m_lMaxLevel = st.Max_Value;
    // Slot order is Max, Avg, Min, matching the curve setup in paintEvent.
    const StructMonitorRecord *records[3] = {pstMax, pstAvg, pstMin};
    for (int k = 0; k < 3; ++k) {
        const StructMonitorRecord *r = records[k];
        const uint8_t type = r ? r->Measurement.MeasureType : 0;
        if (!ok || type < 1 || type > 6) {
            Clear();
            return;
        }
        LoadTrace(r, type == 6, k);
    }
    m_ulCarrierCount = 0;
    m_pclDraw->markerPosition = DRAW_VALUE_NONE;
    m_pclDraw->markerText.clear();
    m_lNoise = DRAW_VALUE_NONE;
    m_ulMode = 1;
    // Bit 31 in the low word keeps this key apart from single-measurement keys, whose low word is
    // a type from 1 to 6.
    m_ullSelectionKey = (quint64(pstAvg->Measurement.AssignRecordNr) << 32) | 0x80000000ull;
    RestoreSelection();
    update();
}

// Turns found-signal entries into carriers with frequency edges and a kind. Unknown types and
// kind-6 entries with zero bandwidth are skipped, and the loop stops once the carrier table is
// full.
void CWidgetSpectrum::BuildCarriers(const StructFoundSignal *pstFound, uint32_t ulCount)
{
    m_ulCarrierCount = 0;
    for (uint32_t i = 0; i < ulCount; ++i) {
        const StructFoundSignal &f = pstFound[i];
        StructFoundSignalData d;
        // Copied into a local struct rather than read in place, so the byte array needs no
        // particular alignment.
        std::memcpy(&d, f.Data, sizeof d);
        bool added = true;
        switch (f.Type) {
        // Type 8 is 12.5 kHz wide (±6250 Hz) and becomes kind 4. Type 7 is 25 kHz wide, becomes
        // kind 1 and carries its codes in the text.
        case 8:
            added = AddCarrier(f.Freq - 6250, f.Freq + 6250, 4, QStringLiteral("DMR"));
            break;
        case 7:
            added = AddCarrier(f.Freq - 12500, f.Freq + 12500, 1,
                               QString::asprintf("TETRA: MCC:%u,MNC:%u,LA:%u", d.Mcc, d.Mnc, d.La));
            break;
        // Half the bandwidth goes on each side; for example, 200 kHz at 390.25 MHz gives
        // 390.15–390.35 MHz.
        case 6:
            if (d.Bandwidth == 0)
                continue;
            added = AddCarrier(f.Freq - (d.Bandwidth >> 1), f.Freq + (d.Bandwidth >> 1), 5, QStringLiteral("Carrier"));
            break;
        default:
            continue;
        }
        if (!added)
            break;
    }
}

// Appends to m_astCarrier and builds the carrier's bar at once. The count only grows after
// CarrierBar, so a full table returns false before anything is written.
bool CWidgetSpectrum::AddCarrier(uint64_t ullFrom, uint64_t ullTo, uint8_t ucKind, const QString &text)
{
    if (m_ulCarrierCount >= MaxCarriers) {
        TraceOnce(FaultCarriers, "more than 64 carriers; the rest are not shown");
        return false;
    }
    StructSpectrumCarrier &c = m_astCarrier[m_ulCarrierCount];
    c.ullFrom = ullFrom;
    c.ullTo = ullTo;
    c.ucKind = ucKind;
    DrawText_Set(c.szText, 64, text);
    CarrierBar(c);
    ++m_ulCarrierCount;
    return true;
}

// Maps a carrier to the slot-0 bins it covers, clamped to the last point. It returns false when
// the carrier leaves the span, has inverted edges or no trace is loaded.
bool CWidgetSpectrum::CarrierBinRange(const StructSpectrumCarrier &c, int32_t *plFirst, int32_t *plLast) const
{
    const StructSlot &s0 = m_stSlot[0];
    // A carrier whose edges wrapped (a frequency below half its width) lies outside as well.
    if (c.ullFrom < m_ullStartFreq || c.ullTo > m_ullStopFreq || c.ullFrom > c.ullTo || s0.ulBins == 0 ||
        s0.ulPoints == 0)
        return false;
    const uint64_t w = (m_ullStopFreq - m_ullStartFreq) / s0.ulBins;
    if (w == 0)
        return false;
    const long long lLastBin = int32_t(s0.ulPoints) - 1;
    const long long llFirst = std::llround(double(c.ullFrom - m_ullStartFreq) / double(w));
    const long long llLast = std::llround(double(c.ullTo - m_ullStartFreq) / double(w));
    int32_t first = int32_t(std::max(0LL, std::min(lLastBin, llFirst)));
    int32_t last = int32_t(std::max(0LL, std::min(lLastBin, llLast)));
    // When one bin is wider than half the carrier, the rounded edges say little. The range becomes
    // the strongest bin within it plus one neighbour on each side. For example, 10 kHz bins and a
    // 12.5 kHz DMR carrier trigger this. Ties go to the later bin because of >=.
    if (double(w) > double(c.ullTo - c.ullFrom) * 0.5) {
        int32_t p = first;
        for (int32_t b = first; b <= last; ++b)
            if (s0.pstPoints[b].y >= s0.pstPoints[p].y)
                p = b;
        first = std::max(p - 1, 0);
        last = int32_t(std::min<long long>(p + 1, lLastBin));
    }
    *plFirst = first;
    *plLast = last;
    return true;
}

// Bounded append; an overflow is reported once and the point is dropped.
bool CWidgetSpectrum::AppendPoint(int slot, int32_t x, int32_t y)
{
    StructSlot &s = m_stSlot[slot];
    if (s.ulPoints >= s.ulCapacity) {
        TraceOnce(FaultBarPoints, "carrier bars need more points than their buffer holds; bars are cut");
        return false;
    }
    s.pstPoints[s.ulPoints++] = {x, y};
    return true;
}

// Builds one closed bar in slot ucKind. A gap point follows the previous bar, then a bottom point
// at m_lMinLevel, the trace levels of the range, and a closing bottom point. Bins without a level
// are skipped, and if all are empty only the gap point is added.
void CWidgetSpectrum::CarrierBar(const StructSpectrumCarrier &c)
{
    int32_t first, last;
    if (c.ucKind < 1 || c.ucKind >= SlotCount || !CarrierBinRange(c, &first, &last))
        return;
    const int k = c.ucKind;
    StructSlot &s = m_stSlot[k];
    const StructSlot &s0 = m_stSlot[0];
    // A bar needs its gap, both bottom points and its bins; one that does not fit is left out
    // whole, so no bar is drawn half.
    const uint32_t need = uint32_t(last - first + 1) + 3;
    // The capacity check up front is why the AppendPoint calls below cannot fail part-way.
    if (s.ulPoints + need > s.ulCapacity) {
        TraceOnce(FaultBarPoints, "carrier bars need more points than their buffer holds; bars are cut");
        return;
    }
    if (s.ulPoints > 0)
        AppendPoint(k, s.pstPoints[s.ulPoints - 1].x, DRAW_VALUE_NONE);
    bool any = false;
    for (int32_t b = first; b <= last; ++b) {
        const StructDrawPoint &p = s0.pstPoints[b];
        if (p.y == DRAW_VALUE_NONE)
            continue;
        if (!any)
            AppendPoint(k, s0.pstPoints[first].x, m_lMinLevel);
        AppendPoint(k, p.x, p.y);
        any = true;
    }
    if (any)
        AppendPoint(k, s0.pstPoints[last].x, m_lMinLevel);
}

// Loads the cached selection for the current key into the drawer, with value labels for each end
// that is set; no entry means no selection.
void CWidgetSpectrum::RestoreSelection()
{
    QPair<int32_t, int32_t> *entry = m_clSelections.object(m_ullSelectionKey);
    if (!entry) {
        m_pclDraw->selectionStart = m_pclDraw->selectionEnd = DRAW_VALUE_NONE;
        return;
    }
    m_pclDraw->selectionStart = entry->first;
    m_pclDraw->selectionEnd = entry->second;
    if (entry->first != DRAW_VALUE_NONE)
        m_pclDraw->selectionStartText = ValueText(entry->first);
    if (entry->second != DRAW_VALUE_NONE)
        m_pclDraw->selectionEndText = ValueText(entry->second);
}

// Finds the first point at or past lBin by linear scan, since bar slots hold helper points and not
// one point per bin.
QString CWidgetSpectrum::CurveValueText(int slot, int32_t lBin) const
{
    const StructSlot &s = m_stSlot[slot];
    if (s.ulBins == 0)
        return QString();
    uint32_t i = 0;
    while (i < s.ulPoints && s.pstPoints[i].x < lBin)
        ++i;
    if (i >= s.ulPoints)
        return QString();
    // A bar's bottom point shares its x with the first level point, so an empty level is passed
    // over when the next point is at the same bin.
    if (LevelIsEmpty(s.pstPoints[i].y, m_lMinLevel)) {
        if (i + 1 < s.ulPoints && s.pstPoints[i + 1].x == lBin)
            ++i;
        else
            return QString();
    }
    const QString name = DrawText_Get(m_pstParam->curves[slot].name, 64);
    const QString title = DrawText_Get(m_pstParam->axisY.title, 32);
    if (!name.isEmpty())
        return tr("%1: %2 %3").arg(name).arg(s.pstPoints[i].y).arg(title);
    // QString::arg fills the lowest placeholders first, so %2 gets the level and %3 the axis
    // title.
    return tr("%2 %3").arg(s.pstPoints[i].y).arg(title);
}

// Frequency of the bin, then one line for each drawn curve that has a value there; m_ucCurveCount
// comes from the last paint.
QString CWidgetSpectrum::ValueText(int32_t lBin) const
{
    QString text = FormatFrequency(int64_t(GetFrequencyFromBin(lBin)), true);
    for (int k = 0; k < int(m_ucCurveCount) && k < int(SlotCount); ++k) {
        const QString v = CurveValueText(k, lBin);
        if (!v.isEmpty())
            text += QStringLiteral("\n%1").arg(v);
    }
    return text;
}

// Hover text and box colour for a carrier. Kinds 1–4 get a name, a channel number and the top
// colour of their pair (10, 12, 14, 16); other kinds get colour 18.
QString CWidgetSpectrum::CarrierText(const StructSpectrumCarrier &c, QColor *pclBox) const
{
    static const char *const names[4] = {"TETRA (MCCH)", "TETRA (TCH)", "TETRA (DMO)", "DMR"};
    const uint64_t centre = c.ullFrom + (c.ullTo - c.ullFrom) / 2;
    // For example, a centre of 390012500 Hz gives (390018750 / 25000) = 15600, and 15600 % 4000 =
    // 3600.
    const uint64_t channel = ((centre + 6250) / 25000) % 4000;
    QString text;
    if (c.ucKind >= 1 && c.ucKind <= 4) {
        text = QStringLiteral("%1\n%2 %3")
                   .arg(FormatFrequency(int64_t(centre), true), QLatin1String(names[c.ucKind - 1]))
                   .arg(channel);
        *pclBox = m_aclColor[10 + 2 * (c.ucKind - 1)];
    } else {
        text = QStringLiteral("%1\n%2").arg(tr("Carrier found"), FormatFrequency(int64_t(centre), true));
        *pclBox = m_aclColor[18];
    }
    const QString own = DrawText_Get(c.szText, 64);
    if (!own.isEmpty())
        text += QStringLiteral("\n%1").arg(own);
    return text;
}

// Fills overlay style i with the name cut to 63 characters, the legend font and colour, and 40
// opacity. The colour pointers point into m_aclColor, so they follow colour changes at paint time.
void CWidgetSpectrum::SetStyle(int i, const QString &text, const QColor *fill, const QColor *gradient, int minWidth)
{
    StructDrawAreaStyle &s = m_astOverlayStyle[i];
    std::memset(&s, 0, sizeof s);
    DrawText_Set(s.text, 64, text.left(63));
    s.textFont = &m_clFont;
    s.textColour = &m_aclColor[7];
    s.minimumWidth = minWidth;
    s.opacity = 40;
    s.fillColour = fill;
    s.gradientEndColour = gradient;
}

// Builds overlay areas for one event configuration in bin and level units. Types '0' to '3' are
// handled, any other type removes the overlay. Levels that use above() become relative to the
// current noise level when one is known.
void CWidgetSpectrum::SetData_SetEvent(StructEventTriggeredData e)
{
    const bool bConfigOnly = e.ulFlags & EventTriggered_ConfigOnly;
    const StructEventCfg &cfg = e.EventCfg;
    const QString name = QString::fromUtf8(cfg.EventCfgName, int(qstrnlen(cfg.EventCfgName, sizeof cfg.EventCfgName)))
                             .left(63);
    const QColor *red = &m_aclColor[26], *redEnd = &m_aclColor[27];
    const QColor *green = &m_aclColor[30], *greenEnd = &m_aclColor[31];
    auto above = [this](int64_t v) {
        return int32_t(m_lNoise == DRAW_VALUE_NONE ? v : v + m_lNoise);
    };
    // A frequency of 0 stands for the matching edge of the current span.
    auto freqOrRange = [this](uint64_t f, bool from) { return f ? f : (from ? m_ullStartFreq : m_ullStopFreq); };
    uint32_t areas = 0, styles = 0;
    auto area = [&](int32_t x0, int32_t x1, int32_t yl, int32_t yh, uint8_t st) {
        m_astOverlayArea[areas++] = {x0, x1, yl, yh, st};
    };
    switch (cfg.EventCfgType) {
    case '0':
    case '1': {
        const int32_t x0 = BinOfFrequency(freqOrRange(cfg.Level.StartFreq, true));
        int32_t x1 = BinOfFrequency(freqOrRange(cfg.Level.StopFreq, false));
        // For type '1', a range that rounds to a single bin is widened to one bin so it stays
        // visible.
        if (cfg.EventCfgType == '1' && x0 == x1)
            x1 = x0 + 1;
        area(x0, x1, cfg.Level.LowerLimit, cfg.Level.UpperLimit, 0);
        SetStyle(0, name, bConfigOnly ? green : red, bConfigOnly ? greenEnd : redEnd, 1);
        styles = 1;
        break;
    }
    case '2': {
        const StructEventCfgSnr &c = cfg.Snr;
        const uint64_t lo = c.ChannelFreq - c.ChannelBw / 2, hi = c.ChannelFreq + c.ChannelBw / 2;
        const uint8_t bits = e.Event.Values[24];
        // Each of the three SNR areas shows style 0 (red, named) only when the event's flag byte
        // has its bit set: 2 for left, 1 for channel, 4 for right. Config-only events always use
        // style 1.
        auto st = [&](uint8_t bit) -> uint8_t { return (!bConfigOnly && (bits & bit)) ? 0 : 1; };
        area(BinOfFrequency(c.StartFreq), BinOfFrequency(lo), DRAW_VALUE_NONE,
             above(int64_t(c.LowerLimit) - c.LeftMargin), st(2));
        area(BinOfFrequency(lo), BinOfFrequency(hi), above(c.LowerLimit), above(c.UpperLimit), st(1));
        area(BinOfFrequency(hi), BinOfFrequency(c.StopFreq), DRAW_VALUE_NONE,
             above(int64_t(c.LowerLimit) - c.RightMargin), st(4));
        SetStyle(0, name, red, redEnd, 1);
        SetStyle(1, tr("In range"), green, greenEnd, 5);
        styles = 2;
        break;
    }
    case '3': {
        const StructEventCfgPeaks &c = cfg.Peaks;
        // A config-only peak event shows the search window from the noise level up to PeakLevel
        // above noise.
        if (bConfigOnly) {
            area(BinOfFrequency(freqOrRange(c.StartFreq, true)), BinOfFrequency(freqOrRange(c.StopFreq, false)),
                 m_lNoise, above(c.PeakLevel), 0);
            SetStyle(0, name, green, greenEnd, 1);
            styles = 1;
            break;
        }
        const uint8_t *v = e.Event.Values;
        // Reads width bytes from pos as a little-endian unsigned value. Centres are 8 bytes at 0
        // and 8, widths 4 bytes at 16 and 20, and levels are signed 16-bit at 24 and 26.
        auto rd = [v](int pos, int width) {
            uint64_t x = 0;
            for (int i = 0; i < width; ++i)
                x |= uint64_t(v[pos + i]) << (8 * i);
            return x;
        };
        int64_t centre[2] = {int64_t(rd(0, 8)), int64_t(rd(8, 8))};
        int64_t width[2] = {int64_t(uint32_t(rd(16, 4))), int64_t(uint32_t(rd(20, 4)))};
        int32_t level[2] = {int16_t(rd(24, 2)), int16_t(rd(26, 2))};
        for (int i = 0; i < 2; ++i) {
            // A second peak identical to the first is not drawn twice.
            if (i == 1 && centre[1] == centre[0] && width[1] == width[0] && level[1] == level[0])
                break;
            const int64_t from = centre[i] - (width[i] >> 1);
            // Each peak spans its width centred on its frequency, with a negative lower edge
            // clamped to 0. It runs from PeakLevel above noise up to the peak's own level.
            area(BinOfFrequency(uint64_t(std::max<int64_t>(0, from))),
                 BinOfFrequency(uint64_t(std::max<int64_t>(0, from + width[i]))), above(c.PeakLevel), level[i],
                 uint8_t(i));
            SetStyle(i, name, &m_aclColor[26 + i], &m_aclColor[27 + i], 1);
            ++styles;
        }
        // With two peaks, the styles are renamed to tell them apart.
        if (styles == 2) {
            SetStyle(0, tr("%1:Max RSSI peak").arg(name), &m_aclColor[26], &m_aclColor[27], 1);
            SetStyle(1, tr("%1:Max bandwidth peak").arg(name), &m_aclColor[27], &m_aclColor[28], 1);
        }
        break;
    }
    default:
        SetData_CleanEvent();
        return;
    }
    m_ulOverlayAreaCount = areas;
    m_ulOverlayStyleCount = styles;
    update();
}

// Repaints only when an overlay was actually shown; ClearEventMarks below always repaints.
void CWidgetSpectrum::SetData_CleanEvent()
{
    if (m_ulOverlayAreaCount == 0)
        return;
    m_ulOverlayAreaCount = 0;
    m_ulOverlayStyleCount = 0;
    update();
}

void CWidgetSpectrum::ClearEventMarks()
{
    m_ulOverlayAreaCount = 0;
    m_ulOverlayStyleCount = 0;
    update();
}

void CWidgetSpectrum::ReDraw()
{
    update();
}

// Rebuilds the whole parameter block on every paint, starting from a zeroed block, so nothing from
// an earlier paint carries over except m_astArea and the slots.
void CWidgetSpectrum::paintEvent(QPaintEvent *)
{
    const QColor clText = QApplication::palette().color(QPalette::Text);
    m_pclDraw->selectionTextColour = clText;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const StructDiagramSettings &st = m_pclDoc->Diagram_Settings();
    // Colours are reloaded from the settings each paint, with alpha forced to opaque.
    for (int j = 0; j < DiagramSpectrumColors; ++j)
        m_aclColor[j] = QColor(QRgb(st.SpectrumColor[j] | 0xFF000000u));
    if (st.FontSize > 0) {
        m_clFont.setPointSizeF(st.FontSize);
        m_clFontBold.setPointSizeF(st.FontSize);
        m_pclDraw->markerFont = m_clFont;
        m_pclDraw->markerFont.setPointSizeF(st.FontSize + 2);
    }
    StructSlot &s0 = m_stSlot[0];
    // With no data, 128 placeholder points and a fixed span are set so the axes can be drawn. No
    // curve gets points, and ulPoints goes back to 0 after Draw.
    if (s0.ulPoints == 0) {
        // Nothing loaded: empty axes over 128 bins; no points are drawn.
        s0.ulPoints = 128;
        m_ullStartFreq = 389500000ull;
        m_ullStopFreq = 390000000ull;
    }
    const bool bEmpty = s0.ulBins == 0;
    StructDrawXyParam &p = *m_pstParam;
    std::memset(static_cast<void *>(&p), 0, sizeof p);
    p.target = rect();

    const StructAxisLook look{&m_clFont, &m_clFontBold, &m_aclColor[1], &m_aclColor[2], &m_aclColor[0],
                              &m_aclColor[5], &m_aclColor[6], 0, DRAW_AXIS_GRID};
    const int32_t N = int32_t(s0.ulPoints);
    int32_t step[1], major[1];
    int stepCount = 0;
    // X ticks: with 1000 points the step is 100 and the major step 200. With 2 to 10 points every
    // bin is a tick. Fewer than 2 points get no steps.
    if (N > 10) {
        step[0] = N / 10;
        major[0] = N / 5;
        stepCount = 1;
    } else if (N >= 2) {
        step[0] = 1;
        major[0] = N;
        stepCount = 1;
    }
    DiagramAxis_Fill(&p.axisX, 0, N - 1, step, major, stepCount, QString(), look);
    StructAxisLook lookY = look;
    lookY.minimumBand = 30;
    // Candidate Y steps in dB for DiagramAxis_Fill to choose from.
    static const int32_t stepsY[7] = {1, 5, 10, 20, 30, 40, 50};
    DiagramAxis_Fill(&p.axisY, m_lMinLevel, m_lMaxLevel, stepsY, nullptr, 7, QStringLiteral("[dB]"), lookY);

    // Configures a curve from colour indices for line, fill and gradient end. Curves get no points
    // while bEmpty is set.
    auto curve = [&](int slot, int line, int fill, int gradient, const QString &name, uint32_t extra) {
        StructDrawCurve &c = p.curves[slot];
        DrawText_Set(c.name, 64, name);
        c.nameFont = &m_clFont;
        c.nameColour = &m_aclColor[7];
        c.unitKind = 0;
        c.pointCount = bEmpty ? 0 : m_stSlot[slot].ulPoints;
        c.points = m_stSlot[slot].pstPoints;
        c.flags = 2 | DRAW_CURVE_GRID | extra;
        c.lineColour = &m_aclColor[line];
        c.fillColour = &m_aclColor[fill];
        c.gradientEndColour = &m_aclColor[gradient];
        c.penWidth = 2;
    };
    int highest = -1;
    // Mode 0 draws the trace in slot 0 and the carrier bars of kinds 1–5 in slots 1–5, with fill
    // and gradient colours taken from pairs 11/10 to 19/18.
    if (m_ulMode == 0) {
        curve(0, 3, 9, 8, QString(), 0);
        for (int k = 1; k <= 5; ++k)
            curve(k, 4, 11 + 2 * (k - 1), 10 + 2 * (k - 1), QString(), 0);
        for (int k = 0; k <= 5; ++k)
            if (!bEmpty && m_stSlot[k].ulPoints)
                highest = k;
    } else {
        curve(2, 4, 21, 20, QStringLiteral("Min"), DRAW_CURVE_LEGEND);
        curve(1, 4, 23, 22, QStringLiteral("Avg"), DRAW_CURVE_LEGEND);
        curve(0, 3, 25, 24, QStringLiteral("Max"), DRAW_CURVE_LEGEND);
        p.options = (p.options & ~DRAW_XY_LEGEND_MASK) | 1;
        // With white palette text, the Max line uses a lightened Max bottom colour; otherwise it
        // uses colour 4.
        m_clMaxLine = (clText == QColor(Qt::white)) ? m_aclColor[25].lighter(120) : m_aclColor[4];
        p.curves[0].lineColour = &m_clMaxLine;
        for (int k = 0; k <= 3; ++k)
            if (!bEmpty && m_stSlot[k].ulPoints)
                highest = k;
    }
    // Only slots up to the highest one holding points are passed, so trailing empty slots are not
    // drawn.
    p.curveCount = uint8_t(highest + 1);
    m_ucCurveCount = p.curveCount;

    uint32_t areaCount = 0;
    uint8_t styleCount = 0;
    // At most 9 event styles are copied, and an area is kept only if its style was copied. This
    // leaves room for one selection style.
    for (uint32_t i = 0; i < m_ulOverlayStyleCount && styleCount < 9; ++i)
        p.areaStyles[styleCount++] = m_astOverlayStyle[i];
    for (uint32_t i = 0; i < m_ulOverlayAreaCount && areaCount < OverlayAreas; ++i)
        if (m_astOverlayArea[i].style < styleCount)
            m_astArea[areaCount++] = m_astOverlayArea[i];
    const int32_t a = m_pclDraw->selectionStart, b = m_pclDraw->selectionEnd;
    // The selection becomes an extra full-height area with its own style, and its edges are
    // ordered so start ≤ end.
    if (a != DRAW_VALUE_NONE && b != DRAW_VALUE_NONE && areaCount < AreaCapacity && styleCount < 10) {
        StructDrawAreaStyle &sel = p.areaStyles[styleCount];
        std::memset(&sel, 0, sizeof sel);
        sel.textFont = &m_clFont;
        sel.textColour = &m_pclDraw->selectionBandTextColour;
        sel.minimumWidth = 1;
        sel.opacity = 40;
        sel.fillColour = &m_pclDraw->selectionBandColour;
        sel.gradientEndColour = &m_pclDraw->selectionBandGradientEnd;
        m_astArea[areaCount++] = {std::min(a, b), std::max(a, b), DRAW_VALUE_NONE, DRAW_VALUE_NONE, styleCount};
        ++styleCount;
    }
    p.areaStyleCount = styleCount;
    if (areaCount > 0) {
        p.areaUnitKind = 0;
        p.areaCount = areaCount;
        p.areas = m_astArea;
        p.options |= DRAW_XY_AREAS;
    }
    m_pclDraw->startFrequency = m_ullStartFreq;
    m_pclDraw->stopFrequency = m_ullStopFreq;
    m_pclDraw->level = m_lNoise;
    m_pclDraw->Draw(&painter, &p, m_pstResult);
    if (bEmpty)
        s0.ulPoints = 0;
}

// Converts a widget pixel to an axis value using the layout from the last Draw; it returns false
// when PixelToValue rejects the point.
bool CWidgetSpectrum::BinAt(const QPoint &pos, int32_t *plBin) const
{
    QPoint v;
    if (!CDrawXyAxsis::PixelToValue(pos, *m_pstResult, &v))
        return false;
    *plBin = v.x();
    return true;
}

// A press drops any complete selection, both in the drawer and in the cache, and tells the list.
// In mode 0 with data, the press bin becomes the drag anchor. A repaint happens if a selection was
// visible or the press hit a carrier.
void CWidgetSpectrum::mousePressEvent(QMouseEvent *event)
{
    const bool bHadSelection = m_pclDraw->selectionStart != DRAW_VALUE_NONE;
    bool bRepaint = bHadSelection;
    if (m_pclDraw->selectionStart != DRAW_VALUE_NONE && m_pclDraw->selectionEnd != DRAW_VALUE_NONE) {
        QPair<int32_t, int32_t> *entry = m_ullSelectionKey ? m_clSelections.object(m_ullSelectionKey) : nullptr;
        if (entry) {
            entry->first = entry->second = DRAW_VALUE_NONE;
            emit List_Event_ClearSelection();
        }
    }
    m_pclDraw->selectionStart = m_pclDraw->selectionEnd = DRAW_VALUE_NONE;
    int32_t bin;
    if (m_ulMode == 0 && m_stSlot[0].ulBins && BinAt(event->pos(), &bin)) {
        m_lAnchor = bin;
        for (uint32_t i = 0; i < m_ulCarrierCount; ++i) {
            int32_t first, last;
            if (CarrierBinRange(m_astCarrier[i], &first, &last) && bin >= first && bin <= last) {
                bRepaint = true;
                break;
            }
        }
    }
    if (bRepaint) {
        event->accept();
        update();
    }
}

void CWidgetSpectrum::mouseMoveEvent(QMouseEvent *event)
{
    int32_t bin;
    const bool inside = m_stSlot[0].ulBins && BinAt(event->pos(), &bin);
    // Left-button drag: the first move fixes the anchor if the press did not set one (always the
    // case in mode 1). The selection runs between anchor and cursor, with its width in Hz, and the
    // hover marker is hidden.
    if (inside && (event->buttons() & Qt::LeftButton)) {
        if (!m_bDrag) {
            if (m_lAnchor == DRAW_VALUE_NONE)
                m_lAnchor = bin;
            m_bDrag = true;
        }
        const int32_t a = std::min(m_lAnchor, bin), b = std::max(m_lAnchor, bin);
        m_pclDraw->selectionStart = a;
        m_pclDraw->selectionEnd = b;
        m_pclDraw->selectionStartText = ValueText(a);
        m_pclDraw->selectionEndText = ValueText(b);
        m_pclDraw->selectionWidth = GetFrequencyFromBin(b) - GetFrequencyFromBin(a);
        m_pclDraw->markerPosition = DRAW_VALUE_NONE;
        // With key 0 (no record), the selection is shown but not cached.
        if (m_ullSelectionKey != 0) {
            QPair<int32_t, int32_t> *entry = m_clSelections.object(m_ullSelectionKey);
            if (entry)
                *entry = qMakePair(a, b);
            else
                m_clSelections.insert(m_ullSelectionKey, new QPair<int32_t, int32_t>(a, b), 1);
        }
        update();
        event->accept();
        return;
    }
    // Hover without buttons places the marker at the bin. In mode 0, a carrier under the cursor
    // supplies its text and box colour; otherwise the curve values are shown.
    if (inside && event->buttons() == Qt::NoButton) {
        QString text;
        QColor box(0xBB, 0xDD, 0xFF);
        int32_t marker = DRAW_VALUE_NONE;
        if (m_ulMode == 0) {
            marker = bin;
            for (uint32_t i = 0; i < m_ulCarrierCount; ++i) {
                int32_t first, last;
                if (CarrierBinRange(m_astCarrier[i], &first, &last) && bin >= first && bin <= last) {
                    text = CarrierText(m_astCarrier[i], &box);
                    break;
                }
            }
        } else if (m_ulMode == 1) {
            marker = bin;
        }
        const bool moved = m_pclDraw->markerPosition != marker;
        m_pclDraw->markerPosition = marker;
        if (text.isEmpty())
            text = ValueText(bin);
        // Repaints only when the text or marker position changed, to avoid a repaint on every move
        // inside one bin.
        if (text != m_pclDraw->markerText || moved) {
            m_pclDraw->markerText = text;
            m_pclDraw->boxColour = box;
            update();
        }
        event->accept();
        return;
    }
    // Leaving the plot or moving with other buttons hides the marker.
    if (m_pclDraw->markerPosition != DRAW_VALUE_NONE) {
        m_pclDraw->markerPosition = DRAW_VALUE_NONE;
        update();
    }
}

// Ends the drag and clears the anchor, so the next press starts fresh. A click that left no
// selection tells the list to clear its selection.
void CWidgetSpectrum::mouseReleaseEvent(QMouseEvent *)
{
    if (m_bDrag) {
        m_bDrag = false;
    }
    m_lAnchor = DRAW_VALUE_NONE;
    if (m_pclDraw->selectionStart == DRAW_VALUE_NONE)
        emit List_Event_ClearSelection();
}
