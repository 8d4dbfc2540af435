/*
 * Shows a spectrum-to-time tool result as up to four level curves (maximum, average, minimum,
 * noise) over seconds from the result's start. SetData_ToolResult copies the result and resets the
 * curve buffers. Each paint calls Reduce, which turns the per-slot levels into at most one point
 * per usable pixel, then fills the axes, curves and selection band for CDrawXy. Mouse handling
 * turns a pixel back into a second through the last draw result: hovering sets the marker, and a
 * click or a drag asks the document for the measurement at that second.
 */
#include "cwidgetxy.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QApplication>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "diagramaxis.h"
#include "timerange.h"

namespace {
const char *const kColorNames[DiagramXyColors] = {"Axsis", "Axsis Font", "Axsis Font Bold", "Grid",    "Grid Bold",
                                                  "White", "Max Line",   "Avg Line",        "Min Line", "Noise"};
const uint32_t kColorDefaults[DiagramXyColors] = {0x000000, 0x000000, 0x000000, 0xa0a0a0, 0x000000,
                                                  0xffffff, 0xa71313, 0xd1f3a1, 0xc98e39, 0x0000c9};
// kNone marks an unset selection end, marker or anchor, and also a break between two parts of a
// curve.
const int32_t kNone = DRAW_VALUE_NONE;
}

CWidgetXy::CWidgetXy(IDiagramDocument *pclDoc, Qt::WindowFlags f)
    : QWidget(nullptr, f), m_pclDoc(pclDoc)
{
    m_pclDraw = new CDrawXy();
    m_pstResult = new StructDrawXyResult();
    m_pstParam = new StructDrawXyParam();
    m_pstTool = new StructToolResultMeasurement();
    m_pclTimer = new QTimer();
    m_pclTimer->setSingleShot(true);
    m_pclTimer->setTimerType(Qt::VeryCoarseTimer);
    m_pclTimer->setInterval(500);
    connect(m_pclTimer, &QTimer::timeout, this, &CWidgetXy::Raw_Timer_Select);
    for (int i = 0; i < DiagramXyColors; ++i)
        m_aclColor[i] = m_aclColorDefault[i] = QColor(QRgb(kColorDefaults[i]));
    // A font size of 0 or less keeps the default font size.
    const float fSize = m_pclDoc->Diagram_Settings().FontSize;
    if (fSize > 0)
        m_clFont.setPointSizeF(fSize);
    m_clFontBold = m_clFont;
    m_clFontBold.setBold(true);
    // Clear only resets counts here; the point buffers are allocated by the first
    // SetData_ToolResult.
    Clear();
    setUpdatesEnabled(true);
    setMouseTracking(true);
}

CWidgetXy::~CWidgetXy()
{
    delete m_pclTimer;
    for (StructSlot &s : m_stSlot)
        delete[] s.pstPoints;
    delete m_pclDraw;
    delete m_pstResult;
    delete m_pstParam;
    delete m_pstTool;
}

QString CWidgetXy::ColorName(int i)
{
    // Indices outside the table give an empty name instead of reading past it.
    return (i >= 0 && i < DiagramXyColors) ? QString::fromLatin1(kColorNames[i]) : QString();
}

void CWidgetXy::Clear()
{
    const StructDiagramSettings &s = m_pclDoc->Diagram_Settings();
    m_lMinLevel = s.Min_Value;
    m_lMaxLevel = s.Max_Value;
    m_ulReduced = 0;
    for (StructSlot &slot : m_stSlot)
        slot.ulPoints = 0;
    m_pclDraw->selectionStart = m_pclDraw->selectionEnd = kNone;
    m_pclDraw->markerPosition = kNone;
    m_pclDraw->markerText.clear();
}

void CWidgetXy::SetData_ToolResult(const StructToolResultMeasurement *pstResult)
{
    // A null result empties the widget; kind 0 also makes Reduce leave the curves empty.
    if (!pstResult) {
        m_pstTool->lResultKind = 0;
        Clear();
        update();
        return;
    }
    *m_pstTool = *pstResult;
    // Counts above the arrays are cut so Reduce never reads past them; the extra end slot stays at
    // index ToolXySlots.
    if (m_pstTool->ulSlotCount > ToolXySlots) {
        qWarning("CWidgetXy: %u slots are more than the result holds; cut to %u", m_pstTool->ulSlotCount,
                 unsigned(ToolXySlots));
        m_pstTool->ulSlotCount = ToolXySlots;
    }
    for (StructSlot &s : m_stSlot) {
        if (!s.pstPoints || s.ulCapacity < PointCapacity) {
            delete[] s.pstPoints;
            s.pstPoints = new StructDrawPoint[PointCapacity];
            s.ulCapacity = PointCapacity;
        }
        s.ulPoints = 0;
    }
    const StructDiagramSettings &st = m_pclDoc->Diagram_Settings();
    m_lMinLevel = st.Min_Value;
    m_lMaxLevel = st.Max_Value;
    m_pclDraw->markerPosition = kNone;
    m_pclDraw->markerText.clear();
    // Setting m_ulReduced to 0 makes the next paint's Reduce rebuild the curves; the selection is
    // kept, unlike in Clear.
    m_ulReduced = 0;
    update();
}

bool CWidgetXy::Append(int slot, int32_t x, int32_t y)
{
    StructSlot &s = m_stSlot[slot];
    // A full buffer drops the point, and the warning is written only the first time in this
    // widget's life.
    if (s.ulPoints >= s.ulCapacity) {
        if (!m_bTracedOverflow) {
            m_bTracedOverflow = true;
            qWarning("CWidgetXy: a curve needs more points than its buffer holds; it is cut");
        }
        return false;
    }
    s.pstPoints[s.ulPoints++] = {x, y};
    return true;
}

void CWidgetXy::Reduce()
{
    if (!m_stSlot[0].pstPoints)
        return;
    // Three widths of "-120" in the bold font are kept for the value axis; the rest of the width
    // is what the curves may use.
    const int w = QFontMetrics(m_clFontBold).boundingRect(QStringLiteral("-120")).width() * 3;
    const int A = m_pstParam->target.width() - w;
    const uint32_t Nx = m_pstTool->ulSlotCount + (m_pstTool->ucEndSlotUsed ? 1 : 0);
    // h, the bucket count, is the smallest of usable pixels, slots and buffer capacity: 800 pixels
    // and 3600 slots give 800 buckets.
    const uint32_t h = std::min({uint32_t(std::max(0, A)), Nx, m_stSlot[0].ulCapacity});
    // An unchanged bucket count means the points built before still hold, so repaints at the same
    // width skip the work.
    if (h == m_ulReduced)
        return;
    if (m_pstTool->lResultKind != 2) {
        for (StructSlot &s : m_stSlot)
            s.ulPoints = 0;
        return;
    }
    // ratio maps a slot to its bucket: with 800 buckets and 3600 slots, slot 1800 goes to
    // lround(1800 × 0.222) = 400; with fewer slots than buckets each slot has its own.
    const double ratio = double(h) / double(std::max(h, Nx));
    // Seconds per slot, counting the used end slot as one more second; a bucket's x is the time of
    // its first levelled slot.
    const double secs = double(m_pstTool->tTimeEnd - m_pstTool->tTimeStart + (m_pstTool->ucEndSlotUsed ? 1 : 0)) /
                        double(std::max<uint32_t>(Nx, 1));
    const int8_t *sources[4] = {m_pstTool->scMax, m_pstTool->scAvg, m_pstTool->scMin, m_pstTool->scNoise};
    for (int k = 0; k < 4; ++k) {
        StructSlot &s = m_stSlot[k];
        s.ulPoints = 0;
        long D = kNone;
        int32_t x = kNone;
        float P = 0;
        uint32_t C = 0;
        // Converts the combined power back to 10·log10(power / 0.001), rounded and held to
        // -127..127; average and noise divide by the count first. Averaging -60 and -50 gives
        // (1e-9 + 1e-8) / 2 = 5.5e-9, so -53.
        auto level = [&]() {
            const float mean = (k == 1 || k == 3) ? P / float(C) : P;
            if (!(mean > 0))
                return int32_t(-127);
            return int32_t(int8_t(lroundf(std::max(-127.0f, std::min(127.0f, 10.0f * log10f(mean / 0.001f))))));
        };
        for (uint32_t i = 0; i < Nx; ++i) {
            // The slot past the last one lives at index ToolXySlots.
            const uint32_t src = i < m_pstTool->ulSlotCount ? i : ToolXySlots;
            const int8_t v = sources[k][src];
            // Slots holding 127 or -128 are skipped, so they neither open a bucket nor enter one.
            if (v == 127 || v == -128)
                continue;
            const float p = powf(10.0f, float(v) / 10.0f) * 0.001f;
            const long d = lround(double(i) * ratio);
            // A slot in the current bucket is folded in: maximum for Max, minimum for Min, a
            // running sum and count for Avg and Noise.
            if (d == D) {
                if (k == 0)
                    P = std::max(P, p);
                else if (k == 2)
                    P = std::min(P, p);
                else {
                    P += p;
                    ++C;
                }
                continue;
            }
            // A new bucket flushes the previous one; a curve whose first point is not in bucket 0
            // first gets a floor point at the same x, so it rises from the bottom.
            if (C != 0) {
                if (s.ulPoints == 0 && D != 0)
                    Append(k, x, m_lMinLevel);
                Append(k, x, level());
            }
            const double t = double(i) * secs;
            // A jump of more than 60 buckets drops the curve to the floor, breaks it with a kNone
            // point and restarts at the floor at the new slot's time.
            if (D != kNone && d - D > 60) {
                Append(k, x, m_lMinLevel);
                Append(k, x, kNone);
                Append(k, int32_t(t), m_lMinLevel);
            }
            P = p;
            C = 1;
            D = d;
            x = int32_t(lround(t));
        }
        // Flushes the last bucket, which the loop leaves open.
        if (C != 0) {
            if (s.ulPoints == 0 && D != 0)
                Append(k, x, m_lMinLevel);
            Append(k, x, level());
        }
    }
    m_ulReduced = h;
}

void CWidgetXy::ReDraw()
{
    update();
}

void CWidgetXy::paintEvent(QPaintEvent *event)
{
    m_pclDraw->selectionTextColour = QApplication::palette().color(QPalette::Text);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const StructDiagramSettings &st = m_pclDoc->Diagram_Settings();
    for (int j = 0; j < DiagramXyColors; ++j)
        m_aclColor[j] = QColor(QRgb(st.XyColor[j] | 0xFF000000u));
    if (st.FontSize > 0) {
        m_clFont.setPointSizeF(st.FontSize);
        m_clFontBold.setPointSizeF(st.FontSize);
        m_pclDraw->markerFont = m_clFont;
        m_pclDraw->markerFont.setPointSizeF(st.FontSize + 2);
    }
    StructDrawXyParam &p = *m_pstParam;
    // Zeroing the record keeps counts and pointers of an earlier paint from carrying over; target
    // must be set before Reduce reads its width.
    std::memset(static_cast<void *>(&p), 0, sizeof p);
    p.target = rect();
    Reduce();

    const int32_t tmax = int32_t(m_pstTool->tTimeEnd - m_pstTool->tTimeStart);
    // Minor steps are a tenth and majors a fifth of the span: 3600 seconds give 360 and 720.
    const int32_t stepX[1] = {tmax / 10}, majorX[1] = {tmax / 5};
    const StructAxisLook lookX{&m_clFont, &m_clFontBold, &m_aclColor[1], &m_aclColor[1], &m_aclColor[0],
                               &m_aclColor[3], &m_aclColor[4], 0, DRAW_AXIS_GRID};
    DiagramAxis_Fill(&p.axisX, 0, tmax, stepX, majorX, 1, QString(), lookX);
    StructAxisLook lookY = lookX;
    lookY.majorLabelColour = &m_aclColor[2];
    lookY.minimumBand = 30;
    static const int32_t stepsY[7] = {1, 5, 10, 20, 30, 40, 50};
    DiagramAxis_Fill(&p.axisY, m_lMinLevel, m_lMaxLevel, stepsY, nullptr, 7, QStringLiteral("[dB]"), lookY);

    const QString names[4] = {tr("Max"), tr("Avg"), tr("Min"), tr("Noise")};
    int highest = -1;
    for (int k = 0; k < 4; ++k) {
        StructDrawCurve &c = p.curves[k];
        DrawText_Set(c.name, 64, names[k].left(64));
        c.nameFont = &m_clFont;
        c.nameColour = &m_aclColor[5];
        c.unitKind = 0;
        c.pointCount = m_stSlot[k].ulPoints;
        c.points = m_stSlot[k].pstPoints;
        c.flags = DRAW_CURVE_LEGEND;
        c.lineColour = &m_aclColor[6 + k];
        c.penWidth = 4;
        if (c.pointCount)
            highest = k;
    }
    p.options = 1; // legend at the bottom
    // The count runs to the last non-empty curve, so empty curves after it are not drawn; an empty
    // one before it is passed with zero points.
    p.curveCount = uint8_t(highest + 1);
    m_ucCurveCount = p.curveCount;

    const int32_t a = m_pclDraw->selectionStart, b = m_pclDraw->selectionEnd;
    if (a != kNone && b != kNone) {
        StructDrawAreaStyle &sel = p.areaStyles[0];
        sel.textFont = &m_clFont;
        sel.textColour = &m_pclDraw->selectionBandTextColour;
        sel.minimumWidth = 1;
        sel.opacity = 40;
        sel.fillColour = &m_pclDraw->selectionBandColour;
        sel.gradientEndColour = &m_pclDraw->selectionBandGradientEnd;
        p.areaStyleCount = 1;
        // The area lives in a member because p.areas points to it while Draw runs; its ends are
        // ordered whatever the drag direction.
        m_stArea = {std::min(a, b), std::max(a, b), kNone, kNone, 0};
        p.areaUnitKind = 0;
        p.areaCount = 1;
        p.areas = &m_stArea;
        p.options |= DRAW_XY_AREAS;
    }
    m_pclDraw->utc = true;
    m_pclDraw->baseTime = m_pstTool->tTimeStart;
    m_pclDraw->Draw(&painter, &p, m_pstResult);
    event->accept();
}

// Builds the marker and selection text: the UTC time of second a, then a line for each drawn curve
// with the level of its first point at or after a.
QString CWidgetXy::TimeText(int32_t a) const
{
    QString text = TimeUtc(TimeMoved(m_pstTool->tTimeStart, a)).toString(QStringLiteral("yyyy-MM-dd hh:mm::ss"));
    const QString title = DrawText_Get(m_pstParam->axisY.title, 32);
    for (int k = 0; k < int(m_ucCurveCount) && k < int(SlotCount); ++k) {
        const StructSlot &s = m_stSlot[k];
        uint32_t i = 0;
        while (i < s.ulPoints && s.pstPoints[i].x < a)
            ++i;
        if (i >= s.ulPoints)
            continue;
        const int32_t y = s.pstPoints[i].y;
        // A floor, break or 0x7FFFFFFF point is no level; if the next point shares the x (the
        // floor before a rise), that next level is shown, otherwise the curve is left out.
        if (y == kNone || y == 0x7FFFFFFF || y == m_lMinLevel) {
            if (i + 1 < s.ulPoints && s.pstPoints[i + 1].x == a)
                ++i;
            else
                continue;
        }
        text += tr("\n%1: %2 %3")
                    .arg(DrawText_Get(m_pstParam->curves[k].name, 64))
                    .arg(s.pstPoints[i].y)
                    .arg(title);
    }
    return text;
}

void CWidgetXy::Marker(int32_t a)
{
    const int32_t old = m_pclDraw->markerPosition;
    if (a != kNone) {
        m_pclDraw->markerPosition = a;
        m_pclDraw->markerText = TimeText(a);
        m_pclDraw->boxColour = QColor(0xBB, 0xDD, 0xFF);
    } else if (old != kNone) {
        m_pclDraw->markerPosition = kNone;
        m_pclDraw->markerText.clear();
    }
    // Repaints only when the position changed, so hovering within one second causes no repaint.
    if (m_pclDraw->markerPosition != old)
        update();
}

void CWidgetXy::ShowMarker(uint ulAssignRecordNr, time_t tMarkerTime)
{
    // During a drag, markers from the document are ignored so they cannot undo the hidden marker
    // of the selection.
    if (m_bDrag)
        return;
    // Only a marker for this result's record number inside [tTimeStart, tTimeEnd) is shown; any
    // other clears it.
    if (ulAssignRecordNr == m_pstTool->stOptions.stStartSql.AssignRecordNr && m_pstTool->tTimeStart <= tMarkerTime &&
        tMarkerTime < m_pstTool->tTimeEnd)
        Marker(int32_t(tMarkerTime - m_pstTool->tTimeStart));
    else
        Marker(kNone);
}

void CWidgetXy::SelectAt(int32_t a)
{
    // Asks for the first measurement of the result's job from second a on: the start row with its
    // time moved, offset 0, direction next.
    StructSqlMeasureItemNoBlob row = m_pstTool->stOptions.stStartSql;
    row.MeasureTime = m_pstTool->tTimeStart + a;
    m_pclDoc->Measurement_NextOrLast(row, 0, true);
}

bool CWidgetXy::SecondAt(const QPoint &pos, int32_t *plX) const
{
    QPoint v;
    if (!CDrawXyAxsis::PixelToValue(pos, *m_pstResult, &v))
        return false;
    *plX = v.x();
    return true;
}

void CWidgetXy::mousePressEvent(QMouseEvent *event)
{
    const bool bHadSelection = m_pclDraw->selectionStart != kNone;
    // A press always drops the selection; a repaint is needed only when one was shown.
    m_pclDraw->selectionStart = m_pclDraw->selectionEnd = kNone;
    int32_t x;
    if (SecondAt(event->pos(), &x)) {
        m_lAnchor = x;
        const StructSlot &s0 = m_stSlot[0];
        // Only a click within the Max curve's first and last x asks for a measurement; the anchor
        // is set either way.
        if (s0.ulPoints && x >= s0.pstPoints[0].x && x <= s0.pstPoints[s0.ulPoints - 1].x)
            SelectAt(x);
    }
    if (bHadSelection) {
        event->accept();
        update();
    }
}

void CWidgetXy::mouseMoveEvent(QMouseEvent *event)
{
    int32_t x;
    const bool inside = SecondAt(event->pos(), &x);
    if (inside && (event->buttons() & Qt::LeftButton)) {
        if (!m_bDrag) {
            // A drag whose press landed outside the plot anchors at its first point inside it.
            if (m_lAnchor == kNone)
                m_lAnchor = x;
            m_bDrag = true;
        }
        const int32_t a = std::min(m_lAnchor, x), b = std::max(m_lAnchor, x);
        m_pclDraw->selectionStart = a;
        m_pclDraw->selectionEnd = b;
        m_pclDraw->selectionStartText = TimeText(a);
        m_pclDraw->selectionEndText = TimeText(b);
        m_pclDraw->selectionDuration = b - a;
        m_pclDraw->markerPosition = kNone;
        // Each move restarts the single-shot timer, so Raw_Timer_Select runs 500 ms after the
        // pointer rests, not on every move.
        m_pclTimer->start();
        update();
        event->accept();
        return;
    }
    if (inside && event->buttons() == Qt::NoButton) {
        Marker(x);
        return;
    }
    if (m_pclDraw->markerPosition != kNone) {
        m_pclDraw->markerPosition = kNone;
        m_pclDraw->markerText.clear();
        update();
    }
}

void CWidgetXy::mouseReleaseEvent(QMouseEvent *)
{
    if (!m_bDrag)
        return;
    m_bDrag = false;
    m_pclTimer->stop();
    // Release selects at once; the anchor is reset only afterwards because Raw_Timer_Select
    // compares against it.
    Raw_Timer_Select();
    m_lAnchor = kNone;
}

void CWidgetXy::Raw_Timer_Select()
{
    const StructSlot &s0 = m_stSlot[0];
    if (m_pclDraw->selectionStart == kNone || s0.ulPoints == 0)
        return;
    // Takes the moving end, the one not equal to the anchor: anchor 100 dragged back to 40 gives
    // start 40, end 100, so 40; it is then held to the Max curve's span.
    int32_t a = m_pclDraw->selectionStart;
    if (a == m_lAnchor)
        a = m_pclDraw->selectionEnd;
    a = std::max(s0.pstPoints[0].x, std::min(s0.pstPoints[s0.ulPoints - 1].x, a));
    SelectAt(a);
}
