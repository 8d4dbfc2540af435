/*
 * Lays out and paints a plot frame with optional X and Y axes, tick labels, titles, background,
 * border and a colour scale, and maps between axis values and pixels. DrawFrame fixes the order:
 * work area, colour-scale strip, X band and bar cut from what remains, Y band and bar, plot
 * rectangle between the bars, axis scales, then painting. The painter, the result record and
 * per-axis state live in members between these steps. m_label is one shared record that each label
 * call overwrites just before the next measure or draw reads it. Scales copied into the result let
 * PixelToValue map points back later.
 */
#include "drawaxiscore.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <cstring>

// Copies at most capacity-1 UTF-16 units and always ends with a zero; capacity 0 or less writes
// nothing. For example, capacity 4 with "12345" stores "123" and a zero at index 3.
void DrawText_Set(char16_t *dst, int capacity, const QString &text)
{
    if (capacity <= 0)
        return;
    const int n = std::min(capacity - 1, int(text.size()));
    std::memcpy(dst, text.utf16(), size_t(n) * sizeof(char16_t));
    dst[n] = 0;
    dst[capacity - 1] = 0;
}

// Stops at the first zero or at capacity, so a buffer without a zero is still read only up to
// capacity.
QString DrawText_Get(const char16_t *src, int capacity)
{
    int n = 0;
    while (n < capacity && src[n] != 0)
        ++n;
    return QString::fromUtf16(src, n);
}

// Takes the low two bits of position, keeps 0, 1 and 2, and folds 3 into 0; a null axis gives 0.
// The layout code reads 1 as top for X and right for Y, 2 as middle, and 0 as bottom or left.
int DrawAxisPlaceX(const StructDrawAxis *axis)
{
    const int p = axis ? int(axis->position & 3u) : 0;
    return p == 3 ? 0 : p;
}

// The Y placement is read from the same two bits by the same rule.
int DrawAxisPlaceY(const StructDrawAxis *axis)
{
    return DrawAxisPlaceX(axis);
}

static QFont fontOr(const QFont *f)
{
    return f ? *f : QFont();
}

static QColor colourOr(const QColor *c)
{
    return c ? *c : QColor();
}

// Sizes of -1 mean no colour scale has been laid out yet.
CDrawAxisCore::CDrawAxisCore()
    : m_legendSize(-1, -1), m_itemSize(-1, -1)
{
    m_label.text[0] = 0;
    m_label.text[127] = 0;
    m_label.major = false;
    m_label.lineWidth = 0;
    m_label.tickLength = 0;
    m_label.flags = 0;
    m_x = StructDrawAxisState{};
    m_y = StructDrawAxisState{};
}

// A value below min maps to origin, and one above max maps to the far end (span). Otherwise the
// offset from min times pixelsPerUnit is added to origin, or subtracted when reversed. For
// example, min 0, span 100, 2 px per unit, origin 400, reversed, value 30 gives 400-60 = 340.
int32_t CDrawAxisCore::ValueToPixel(int32_t value, const StructDrawAxisScale &scale)
{
    if (value < scale.min)
        return scale.origin;
    // The 64-bit difference keeps value-min from overflowing when the range spans most of int32.
    const int64_t d = value > scale.max ? scale.span : int64_t(value) - scale.min;
    const double px = double(d) * scale.pixelsPerUnit;
    const double r = scale.reversed ? scale.origin - px : scale.origin + px;
    return int32_t(std::trunc(std::clamp(r, double(INT32_MIN), double(INT32_MAX))));
}

// Uses the distance from origin on either side, divides it by pixelsPerUnit, rounds half up, adds
// min and clamps into min..max. For example, origin 50, 2 px per unit, pixel 111: 61/2+0.5 = 31,
// so the value is min+31. With a non-positive pixelsPerUnit the result is min.
static int32_t pixelToAxisValue(int pixel, const StructDrawAxisScale &s)
{
    double units = 0;
    if (s.pixelsPerUnit > 0)
        units = std::trunc(std::abs(double(pixel) - s.origin) / s.pixelsPerUnit + 0.5);
    double v = units + s.min;
    v = std::min(v, double(s.max));
    v = std::max(v, double(s.min));
    return int32_t(v);
}

// Fails for a null output or a point outside the plot; QRect::contains counts the edge pixels as
// inside.
bool CDrawAxisCore::PixelToValue(const QPoint &point, const StructDrawXyResult &result, QPoint *values)
{
    if (!values || !result.plot.contains(point))
        return false;
    values->setX(pixelToAxisValue(point.x(), result.scaleX));
    values->setY(pixelToAxisValue(point.y(), result.scaleY));
    return true;
}

// When the painter has a device, its metrics are used so sizes match the resolution the text is
// drawn at. Both paths use the TextShowMnemonic flag that DrawLabelText draws with.
QSize CDrawAxisCore::TextSize(const char16_t *text, const QFont &font) const
{
    const QString s = DrawText_Get(text, 128); // no record text is longer
    if (m_painter && m_painter->device()) {
        const QFontMetrics fm(font, m_painter->device());
        return fm.size(Qt::TextShowMnemonic, s);
    }
    const QFontMetrics fm(font);
    return fm.size(Qt::TextShowMnemonic, s);
}

// The base data step draws nothing and reports success, so DrawFrame ends true once the image is
// drawn.
bool CDrawAxisCore::DrawData()
{
    return true;
}

// Copies either the major or the minor attribute set into m_label; null font or colour pointers
// give default-constructed values. axis must not be null.
void CDrawAxisCore::SetLabelAttributes(const StructDrawAxis *axis, bool major)
{
    m_label.major = major;
    if (major) {
        m_label.font = fontOr(axis->majorLabelFont);
        m_label.textColour = colourOr(axis->majorLabelColour);
        m_label.lineWidth = axis->majorLineWidth;
        m_label.tickLength = axis->majorTickLength;
        m_label.lineColour = colourOr(axis->majorLineColour);
    } else {
        m_label.font = fontOr(axis->minorLabelFont);
        m_label.textColour = colourOr(axis->minorLabelColour);
        m_label.lineWidth = axis->minorLineWidth;
        m_label.tickLength = axis->minorTickLength;
        m_label.lineColour = colourOr(axis->minorLineColour);
    }
}

// Clears the text first, so any false return leaves an empty label. With both steps set: min and
// max are major; values that are not multiples of tickStep get minor attributes and no text
// (DrawTick then draws the tick alone); multiples of majorStep are major. For example, tickStep 5,
// majorStep 25, max 60: 25 and 60 are major, 10 is minor, 7 has no text. The layout calls pass no
// scale, so only min and max are major there, but every value gets text.
bool CDrawAxisCore::BaseTickLabel(int32_t value, const StructDrawAxis *axis, const StructDrawAxisScale *scale)
{
    m_label.text[0] = 0;
    m_label.major = false;
    if (!axis || axis->kind != 0)
        return false;
    bool major = false;
    if (scale && scale->tickStep > 0 && scale->majorStep > 0) {
        if (value == axis->min || value == axis->max) {
            major = true;
        } else if (value % scale->tickStep != 0) {
            SetLabelAttributes(axis, false);
            m_label.flags = 0;
            return true;
        } else {
            major = value % scale->majorStep == 0;
        }
    } else {
        major = value == axis->min || value == axis->max;
    }
    // When min is not a multiple of tickStep, each stepped value after min fails the test above
    // and is drawn unlabelled.
    DrawText_Set(m_label.text, 128, QString::number(value));
    SetLabelAttributes(axis, major);
    m_label.flags = 0;
    return true;
}

bool CDrawAxisCore::GetTickLabelX(int32_t value, const StructDrawAxis *axis, const StructDrawAxisScale *scale)
{
    return BaseTickLabel(value, axis, scale);
}

// Y labels go through GetTickLabelX here, so both axes format labels the same way.
bool CDrawAxisCore::GetTickLabelY(int32_t value, const StructDrawAxis *axis, const StructDrawAxisScale *scale)
{
    return GetTickLabelX(value, axis, scale);
}

// Copies at most 31 title units. The title colour serves for both text and line.
bool CDrawAxisCore::GetAxisTitleX(const StructDrawAxis *axis)
{
    if (!axis)
        return false;
    int n = 0;
    while (n < 31 && axis->title[n] != 0)
        ++n;
    std::memcpy(m_label.text, axis->title, size_t(n) * sizeof(char16_t));
    m_label.text[n] = 0;
    m_label.major = false;
    m_label.font = fontOr(axis->titleFont);
    m_label.textColour = colourOr(axis->titleColour);
    m_label.lineWidth = 0;
    m_label.tickLength = 0;
    m_label.lineColour = colourOr(axis->titleColour);
    m_label.flags = 0;
    return true;
}

bool CDrawAxisCore::GetAxisTitleY(const StructDrawAxis *axis)
{
    return GetAxisTitleX(axis);
}

// Shrinks by frame width plus the matching margin on each side. For example, a 400x300 target,
// frame 2, margins 10 gives left 12, right 387 and width 376.
QRect CDrawAxisCore::WorkArea(const QRect &target, const StructDrawBackground &bg, bool withMargins) const
{
    if (!withMargins)
        return target;
    const int f = bg.frameWidth;
    return target.adjusted(f + bg.leftMargin, f + bg.topMargin, -(f + bg.rightMargin), -(f + bg.bottomMargin));
}

// An empty cut such as QRect() fails the test and leaves b whole. Otherwise place 2 drops the top
// strip, 3 the left, 4 the right, 0 nothing, and any other value the bottom. These match the sides
// LayoutColourScale uses.
QRect CDrawAxisCore::CutAway(QRect b, const QRect &cut, int place)
{
    if (!(cut.left() <= cut.right() && cut.top() <= cut.bottom()))
        return b;
    switch (place) {
    case 2: b.setTop(cut.bottom()); break;
    case 3: b.setLeft(cut.right()); break;
    case 4: b.setRight(cut.left()); break;
    case 0: break;
    default: b.setBottom(cut.top()); break;
    }
    return b;
}

static QSize maxSize(const QSize &a, const QSize &b, const QSize &c)
{
    return QSize(std::max({a.width(), b.width(), c.width()}), std::max({a.height(), b.height(), c.height()}));
}

// Measures the title, then the min and max labels with 4 px padding, reading each TextSize at once
// because the next label call overwrites m_label. titleExtent is the title width plus the max
// label's width plus 3, and it reserves the title's room at one end of the bar. Without a scale,
// both end labels use major attributes.
bool CDrawAxisCore::LayoutAxisX(const StructDrawAxis *axisX, const StructDrawAxis *axisY, const QRect &cut,
                                int cutPlace)
{
    m_result->titleX = QRect();
    if (!GetAxisTitleX(axisX))
        return false;
    const QSize s1 = TextSize(m_label.text, m_label.font);
    if (axisX->kind != 0 || !GetTickLabelX(axisX->min, axisX, nullptr))
        return false;
    const QSize s2 = TextSize(m_label.text, m_label.font) + QSize(4, 0);
    if (axisX->kind != 0 || !GetTickLabelX(axisX->max, axisX, nullptr))
        return false;
    const QSize s3 = TextSize(m_label.text, m_label.font) + QSize(4, 0);
    const QSize m = maxSize(s1, s2, s3);
    m_x.labelMax = m;
    m_x.labelExtent = m.width();
    m_x.titleExtent = s1.width() + s3.width() + 3;
    // The label gap is skipped only when all three sizes are zero. For example, label height 14,
    // gap 3 and ticks 4 and 6 give 23; a minimumBand of 30 raises that to 30.
    int size = m.height() + ((m.width() == 0 && m.height() == 0) ? 0 : axisX->labelGap)
        + std::max(axisX->minorTickLength, axisX->majorTickLength);
    size = std::max(size, axisX->minimumBand);

    // The X band is placed in what the colour-scale strip leaves, so a strip on the same side
    // stays clear.
    const QRect b = CutAway(m_work, cut, cutPlace);
    QRect band = b, bar = b;
    switch (DrawAxisPlaceX(axisX)) {
    case 1:
        band.setBottom(b.top() + size);
        bar.setTop(band.bottom());
        bar.setBottom(band.bottom() + axisX->barThickness);
        break;
    case 2: {
        // Middle placement: mid is the vertical centre pushed down by half the bar thickness,
        // rounded up. For example, top 0, bottom 99, thickness 3 give mid 51, a bar over 48..51
        // and the band from 51 down.
        const int mid = (b.top() + b.bottom()) / 2 + (axisX->barThickness + 1) / 2;
        band.setTop(mid);
        band.setBottom(mid + size);
        bar.setBottom(mid);
        bar.setTop(mid - axisX->barThickness);
        break;
    }
    default:
        band.setTop(b.bottom() - size);
        bar.setBottom(band.top());
        bar.setTop(band.top() - axisX->barThickness);
        break;
    }
    m_bandX = band;
    m_barX = bar;
    QRect title = band;
    title.setLeft(bar.left());
    title.setRight(bar.right());
    // With the Y axis on the right, the title sits at the bar's left end; otherwise it sits at the
    // right end.
    if (DrawAxisPlaceY(axisY) == 1)
        title.setRight(bar.left() + m_x.titleExtent);
    else
        title.setLeft(bar.right() - m_x.titleExtent);
    m_x.titleRect = title;
    m_result->titleX = title;
    return !band.isNull();
}

// Unlike X, the Y band is placed in the whole work area, with no colour-scale cut. labelExtent,
// which ScaleAxis uses to space ticks, is taken from the X labels' height, so it holds a measured
// value only after LayoutAxisX has run.
bool CDrawAxisCore::LayoutAxisY(const StructDrawAxis *axisY, const StructDrawAxis *axisX)
{
    m_result->titleY = QRect();
    if (!GetAxisTitleY(axisY))
        return false;
    const QSize s1 = TextSize(m_label.text, m_label.font) + QSize(3, 0);
    if (axisY->kind != 0 || !GetTickLabelY(axisY->min, axisY, nullptr))
        return false;
    const QSize s2 = TextSize(m_label.text, m_label.font) + QSize(3, 0);
    if (axisY->kind != 0 || !GetTickLabelY(axisY->max, axisY, nullptr))
        return false;
    const QSize s3 = TextSize(m_label.text, m_label.font);
    const QSize m = maxSize(s1, s2, s3);
    m_y.labelMax = m;
    m_y.labelExtent = m_x.labelMax.height();
    m_y.titleExtent = s1.height() + s3.width() + 3;
    int size = m.width() + ((m.width() == 0 && m.height() == 0) ? 0 : axisY->labelGap)
        + std::max(axisY->minorTickLength, axisY->majorTickLength);
    size = std::max(size, axisY->minimumBand);

    const QRect b = m_work;
    QRect band = b, bar = b;
    switch (DrawAxisPlaceY(axisY)) {
    case 1:
        band.setLeft(b.right() - size);
        bar.setRight(band.left());
        bar.setLeft(band.left() - axisY->barThickness);
        break;
    case 2: {
        // Middle placement centres the bar horizontally and puts the band just left of it.
        const int mid = (b.left() + b.right()) / 2 - (axisY->barThickness + 1) / 2;
        bar.setLeft(mid);
        bar.setRight(mid + axisY->barThickness - 1);
        band.setRight(mid - 1);
        band.setLeft(mid - 1 - size);
        break;
    }
    default:
        band.setRight(b.left() + size);
        bar.setLeft(band.right());
        bar.setRight(band.right() + axisY->barThickness);
        break;
    }
    m_bandY = band;
    m_barY = bar;
    QRect title = band;
    title.setTop(bar.top());
    title.setBottom(bar.bottom());
    // With the X axis on top, the title sits at the bar's bottom end; otherwise it sits at the top
    // end.
    if (DrawAxisPlaceX(axisX) == 1)
        title.setTop(bar.bottom() - m_y.titleExtent);
    else
        title.setBottom(bar.top() + m_y.titleExtent);
    m_y.titleRect = title;
    m_result->titleY = title;
    return !band.isNull();
}

// Trims the plot to lie inside the bars and trims each bar where it meets the other. X is handled
// before Y, so the Y step sees the already trimmed Y bar. Middle placements trim nothing.
void CDrawAxisCore::LayoutPlot(const StructDrawAxis *axisX, const StructDrawAxis *axisY, bool withX, bool withY)
{
    QRect p = m_work;
    if (withX) {
        switch (DrawAxisPlaceX(axisX)) {
        case 0:
            p.setBottom(m_barX.top() - 1);
            m_barY.setBottom(m_barX.bottom() - 1);
            break;
        case 1:
            p.setTop(m_barX.bottom() + 1);
            m_barY.setTop(m_barX.top() + 1);
            break;
        default: break;
        }
    }
    if (withY) {
        switch (DrawAxisPlaceY(axisY)) {
        case 0:
            p.setLeft(m_barY.right() + 1);
            m_barX.setLeft(m_barY.left());
            break;
        case 1:
            p.setRight(m_barY.left() - 1);
            m_barX.setRight(m_barY.right() - 1);
            break;
        default: break;
        }
    }
    m_result->plot = p;
}

bool CDrawAxisCore::ScaleAxis(const StructDrawAxis *axis, bool horizontal, int32_t length,
                              const StructDrawAxis *axisY, StructDrawAxisState *state)
{
    if (axis->kind != 0)
        return false;
    StructDrawAxisScale &s = state->scale;
    s.kind = axis->kind;
    s.min = axis->min;
    s.max = axis->max;
    // 64 bits: a range such as INT32_MIN .. INT32_MAX does not fit a 32-bit difference.
    s.span = axis->min < axis->max ? int64_t(axis->max) - int64_t(axis->min) : 0;
    s.pixelsPerUnit = double(length) / std::max(1.0, double(s.span));
    s.tickStep = -1;
    s.majorStep = -1;
    // Tries up to 20 candidate steps and keeps the first whose ticks fit: k = span/c+1 ticks need
    // k*(labelExtent+3) pixels. For example, span 100, length 300, labelExtent 20: step 5 needs
    // 21*23 = 483 and is rejected; step 10 needs 11*23 = 253 and is taken. A non-positive
    // candidate, or one leaving fewer than 2 ticks, stops the search with tickStep -1.
    for (int i = 0; i < 20; ++i) {
        const int32_t c = axis->tickSteps[i];
        if (c <= 0)
            break;
        const int64_t k = s.span / c + 1;
        if (k < 2)
            break;
        if (int64_t(length) >= k * (int64_t(state->labelExtent) + 3)) {
            s.tickStep = c;
            s.majorStep = axis->majorSteps[i];
            break;
        }
    }
    const QRect &p = m_result->plot;
    const bool right = DrawAxisPlaceY(axisY) == 1;
    // Horizontal values grow from the plot's left edge, or from its right edge reversed when the Y
    // axis is on the right. Vertical values grow upward from the bottom edge, or down from the top
    // edge when the Y axis is on the right.
    if (horizontal) {
        s.origin = right ? p.right() : p.left();
        s.reversed = right;
    } else {
        s.origin = right ? p.top() : p.bottom();
        s.reversed = !right;
    }
    // Labels start this far from the anchor: the gap plus the longer tick.
    state->labelOffset = axis->labelGap + std::max(axis->minorTickLength, axis->majorTickLength);
    return true;
}

// TextDontClip lets a label spill past its rectangle rather than be cut off.
void CDrawAxisCore::DrawLabelText(const QRect &rect, int alignment)
{
    m_painter->setBrush(Qt::NoBrush);
    m_painter->setFont(m_label.font);
    m_painter->setPen(m_label.textColour);
    m_painter->drawText(rect, alignment | Qt::TextShowMnemonic | Qt::TextDontClip, DrawText_Get(m_label.text, 128));
}

// The tick is lineWidth wide and centred by h = w>>1. For example, w 3 at x 100 covers columns
// 99..101. The label box comes from the largest label size, doubled along the axis when flag bit 1
// is set. The label is left out when empty or when it would overlap avoid (the title rectangle),
// but the tick is always filled.
void CDrawAxisCore::DrawTick(const QPoint &pt, int direction, int offset, const QSize &labelMax, const QRect &avoid)
{
    const int x = pt.x(), y = pt.y();
    const int w = m_label.lineWidth, h = w >> 1, len = m_label.tickLength;
    const int wm = labelMax.width(), hm = labelMax.height();
    const bool twice = (m_label.flags & 1u) != 0;
    QRect tick, label;
    int align = 0;
    switch (direction) {
    case DirDown:
    case DirUp: {
        const int box = twice ? 2 * wm : wm;
        const int left = x - box / 2;
        tick = QRect(QPoint(x - h, direction == DirDown ? y : y - len), QPoint(x - h + w - 1, direction == DirDown ? y + len : y));
        if (direction == DirDown) {
            label = QRect(QPoint(left, y + offset), QPoint(left + box, y + offset + hm));
            align = Qt::AlignTop | Qt::AlignHCenter;
        } else {
            label = QRect(QPoint(left, y - offset - hm), QPoint(left + box, y - offset));
            align = Qt::AlignBottom | Qt::AlignHCenter;
        }
        break;
    }
    default: {
        const int box = twice ? 2 * hm : hm;
        const int top = y - box / 2;
        if (direction == DirLeft) {
            tick = QRect(QPoint(x - len, y - h), QPoint(x, y - h + w - 1));
            label = QRect(QPoint(x - offset - wm, top), QPoint(x - offset, top + box));
            align = Qt::AlignTop | Qt::AlignRight;
        } else {
            tick = QRect(QPoint(x, y - h), QPoint(x + len, y - h + w - 1));
            label = QRect(QPoint(x + offset, top), QPoint(x + offset + wm, top + box));
            align = Qt::AlignLeft | Qt::AlignVCenter;
        }
        break;
    }
    }
    m_painter->fillRect(tick, m_label.lineColour);
    if (m_label.text[0] != 0 && (avoid.isNull() || !label.intersects(avoid)))
        DrawLabelText(label, align);
}

// Vertical lines cross the whole plot height. Horizontal lines stop one pixel short of the side
// the Y bar is on: the right side when Y is on the right, the left side otherwise.
void CDrawAxisCore::DrawGridLine(const QPoint &pt, int direction, const StructDrawAxis *axisY)
{
    const int w = m_label.lineWidth, h = w >> 1;
    const QRect &p = m_result->plot;
    QRect r;
    if (direction == DirDown || direction == DirUp) {
        r = QRect(QPoint(pt.x() - h, p.top()), QPoint(pt.x() - h + w - 1, p.bottom()));
    } else if (DrawAxisPlaceY(axisY) == 1) {
        r = QRect(QPoint(p.left(), pt.y() - h), QPoint(p.right() - 1, pt.y() - h + w - 1));
    } else {
        r = QRect(QPoint(p.left() + 1, pt.y() - h), QPoint(p.right(), pt.y() - h + w - 1));
    }
    m_painter->fillRect(r, m_label.lineColour);
}

// Ticks start at the band edge shared with the bar and point away from the plot. The scale is
// copied into the result so PixelToValue can use it after drawing. gridOnly suppresses ticks, and
// grid lines need both allowGrid and the DRAW_AXIS_GRID bit.
bool CDrawAxisCore::DrawAxisX(const StructDrawAxis *axisX, const StructDrawAxis *axisY, bool gridOnly, bool allowGrid)
{
    const bool top = DrawAxisPlaceX(axisX) == 1;
    const int anchor = top ? m_bandX.bottom() : m_bandX.top();
    const int dir = top ? DirUp : DirDown;
    if (axisX->kind != 0)
        return false;
    m_result->scaleX = m_x.scale;
    const StructDrawAxisScale *sc = &m_result->scaleX;
    const bool grid = allowGrid && (axisX->position & DRAW_AXIS_GRID);
    if (sc->tickStep > 0) {
        if (axisX->max < axisX->min)
            return true;
        bool any = false;
        // 64-bit counter: stepping past INT32_MAX must end the loop, not wrap around.
        const int64_t last = axisX->max;
        // Visits min, min+step and so on up to max; a false label skips that value. If every value
        // is skipped, the end labels and title below are not drawn.
        for (int64_t v = axisX->min; v <= last; v += sc->tickStep) {
            if (!GetTickLabelX(int32_t(v), axisX, sc))
                continue;
            any = true;
            const QPoint p(ValueToPixel(int32_t(v), *sc), anchor);
            if (!gridOnly)
                DrawTick(p, dir, m_x.labelOffset, m_x.labelMax, m_x.titleRect);
            if (grid)
                DrawGridLine(p, dir, axisY);
        }
        if (!any)
            return true;
    }
    // The max label is right-aligned and the title left-aligned in the same title rectangle. Both
    // are drawn after the ticks, whose labels avoid that rectangle.
    if (GetTickLabelX(axisX->max, axisX, sc) && m_label.text[0] != 0)
        DrawLabelText(m_x.titleRect, Qt::AlignRight | Qt::AlignVCenter);
    if (GetAxisTitleX(axisX) && m_label.text[0] != 0)
        DrawLabelText(m_x.titleRect, Qt::AlignLeft | Qt::AlignVCenter);
    // Without a chosen tick step, the min label is drawn at min's pixel in the title row, one text
    // width wide.
    if (sc->tickStep <= 0 && GetTickLabelX(axisX->min, axisX, sc) && m_label.text[0] != 0) {
        const int left = ValueToPixel(axisX->min, *sc);
        const int w = TextSize(m_label.text, m_label.font).width();
        DrawLabelText(QRect(QPoint(left, m_x.titleRect.top()), QPoint(left + w, m_x.titleRect.bottom())),
                      Qt::AlignRight | Qt::AlignVCenter);
    }
    return true;
}

// Works like DrawAxisX with ticks pointing sideways. Labels sit one pixel further out, and the end
// labels are shifted by that offset away from the bar. The title is centred when minimumBand is
// non-zero, and otherwise aligned to the side of the bar.
bool CDrawAxisCore::DrawAxisY(const StructDrawAxis *axisY, const StructDrawAxis *axisX, bool gridOnly, bool allowGrid)
{
    (void)axisX;
    const bool right = DrawAxisPlaceY(axisY) == 1;
    const int anchor = right ? m_bandY.left() : m_bandY.right();
    const int dir = right ? DirRight : DirLeft;
    const int endAlign = Qt::AlignTop | (right ? Qt::AlignLeft : Qt::AlignRight);
    const int titleAlign = Qt::AlignBottom
        | (axisY->minimumBand != 0 ? Qt::AlignHCenter : (right ? Qt::AlignRight : Qt::AlignLeft));
    if (axisY->kind != 0)
        return false;
    m_result->scaleY = m_y.scale;
    const StructDrawAxisScale *sc = &m_result->scaleY;
    const int off = m_y.labelOffset + 1;
    const bool grid = allowGrid && (axisY->position & DRAW_AXIS_GRID);
    if (sc->tickStep > 0) {
        if (axisY->max < axisY->min)
            return true;
        bool any = false;
        const int64_t last = axisY->max;
        for (int64_t v = axisY->min; v <= last; v += sc->tickStep) {
            if (!GetTickLabelY(int32_t(v), axisY, sc))
                continue;
            any = true;
            const QPoint p(anchor, ValueToPixel(int32_t(v), *sc));
            if (!gridOnly)
                DrawTick(p, dir, off, m_y.labelMax, m_y.titleRect);
            if (grid)
                DrawGridLine(p, dir, axisY);
        }
        if (!any)
            return true;
    }
    if (GetTickLabelY(axisY->max, axisY, sc) && m_label.text[0] != 0) {
        QRect r = m_y.titleRect;
        if (right)
            r.setLeft(r.left() + off);
        else
            r.setRight(r.right() - off);
        DrawLabelText(r, endAlign);
    }
    if (GetAxisTitleY(axisY) && m_label.text[0] != 0)
        DrawLabelText(m_y.titleRect, titleAlign);
    // Without a tick step, the min label gets a rectangle one text line tall whose bottom is min's
    // pixel, shifted sideways by the label offset.
    if (sc->tickStep <= 0 && GetTickLabelY(axisY->min, axisY, sc) && m_label.text[0] != 0) {
        QRect r = m_y.titleRect;
        r.setBottom(ValueToPixel(axisY->min, *sc));
        r.setTop(r.bottom() - TextSize(m_label.text, m_label.font).height());
        r.translate(right ? off : -off, 0);
        DrawLabelText(r, endAlign);
    }
    return true;
}

// Mode 0 draws only the border, 1 fills the target, 2 fills the target except the plot, and 3
// fills only the plot; 3 needs plotAllowed. Any other mode returns false. A gradient runs from the
// top to the bottom edge.
bool CDrawAxisCore::DrawBackgroundFrame(const StructDrawBackground &bg, const QRect &targetIn, bool plotAllowed)
{
    const int mode = bg.backgroundMode;
    if (mode < 0 || mode > (plotAllowed ? 3 : 2))
        return false;
    const QRect target = mode == 3 ? m_result->plot : targetIn;
    if (mode == 2)
        m_painter->setClipRegion(QRegion(target).subtracted(QRegion(m_result->plot)));
    if (mode != 0) {
        const QColor c1 = colourOr(bg.backgroundColour);
        if (bg.backgroundGradientEnd) {
            QLinearGradient g(target.topLeft(), target.bottomLeft());
            g.setColorAt(0, c1);
            g.setColorAt(1, *bg.backgroundGradientEnd);
            m_painter->fillRect(target, QBrush(g));
        } else {
            m_painter->fillRect(target, c1);
        }
    }
    // The border needs both a width and a colour. Clipping away the work area grown by the margins
    // leaves only the frame ring to fill.
    if (bg.frameWidth > 0 && bg.frameColour) {
        const QRect inner = m_work.adjusted(-bg.leftMargin, -bg.topMargin, bg.rightMargin, bg.bottomMargin);
        m_painter->setClipRegion(QRegion(target).subtracted(QRegion(inner)));
        if (bg.frameGradientEnd) {
            QLinearGradient g(target.topLeft(), target.bottomLeft());
            g.setColorAt(0, *bg.frameColour);
            g.setColorAt(1, *bg.frameGradientEnd);
            m_painter->fillRect(target, QBrush(g));
        } else {
            m_painter->fillRect(target, *bg.frameColour);
        }
    }
    // Clipping is switched off so that later painting is not limited to the background or frame
    // areas.
    m_painter->setClipping(false);
    return true;
}

// ---- image renderers' frame ----

bool CDrawImageFrame::GetTickLabelY(int32_t value, const StructDrawAxis *axis, const StructDrawAxisScale *scale)
{
    // Goes straight to BaseTickLabel rather than through GetTickLabelX.
    return BaseTickLabel(value, axis, scale);
}

// Reads one byte per pixel as a colour-table index, so the input must be an 8-bit indexed image.
// Indices past the table map to transparent zero, so a table shorter than 256 entries always
// selects the premultiplied format. The expansion buffer is reused while size and format stay the
// same. The result keeps its aspect ratio within size.
QImage CDrawImageFrame::ScaledSmooth(const QImage &indexed, const QSize &size)
{
    if (indexed.isNull() || size.isEmpty())
        return QImage();
    // Without translucent colours the 32-bit image is opaque, and drawing it is a plain copy.
    const QVector<QRgb> table = indexed.colorTable();
    bool opaque = true;
    QRgb premultiplied[256];
    for (int n = 0; n < 256; ++n) {
        premultiplied[n] = n < table.size() ? qPremultiply(table[n]) : 0;
        opaque = opaque && qAlpha(premultiplied[n]) == 255;
    }
    const QImage::Format format = opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
    if (m_expanded.size() != indexed.size() || m_expanded.format() != format)
        m_expanded = QImage(indexed.size(), format);
    if (m_expanded.isNull())
        return QImage();
    const int w = indexed.width();
    for (int y = 0; y < indexed.height(); ++y) {
        const uchar *src = indexed.constScanLine(y);
        QRgb *dst = reinterpret_cast<QRgb *>(m_expanded.scanLine(y));
        for (int x = 0; x < w; ++x)
            dst[x] = premultiplied[src[x]];
    }
    return m_expanded.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

int CDrawImageFrame::ColourScalePlace() const
{
    // Three option bits give the colour-scale place; 0 means there is none.
    return int((m_frame->options >> DRAW_FRAME_SCALE_SHIFT) & 7u);
}

// Each strip item is measured from "ABC" in the X axis minor-label font on the painter's device,
// so m_painter must be set. The strip is the item size plus 6 along one edge of the work area. For
// example, a 30x14 sample gives w 34, and a bottom strip 20 tall. m_legendSize keeps count as the
// strip's length.
void CDrawImageFrame::LayoutColourScale(int count)
{
    m_legendRect = QRect();
    m_legendSize = QSize(-1, -1);
    m_itemSize = QSize(-1, -1);
    const int place = ColourScalePlace();
    if (place == 0) {
        m_result->legend = QRect();
        return;
    }
    const QFont font = fontOr(m_frame->axisX.minorLabelFont);
    const QFontMetrics fm(font, m_painter->device());
    const QSize sample = fm.size(Qt::TextShowMnemonic, QStringLiteral("ABC"));
    const int w = sample.width() + 4, h = sample.height();
    m_itemSize = QSize(w, h);
    if (w < 1 || h < 1)
        return;
    QRect r = m_work;
    switch (place) {
    case 2:
        r.setBottom(r.top() + h + 6);
        m_legendSize = QSize(count, h + 6);
        break;
    case 3:
        r.setRight(r.left() + w + 6);
        m_legendSize = QSize(w + 6, count);
        break;
    case 4:
        r.setLeft(r.right() - (w + 6));
        m_legendSize = QSize(w + 6, count);
        break;
    default:
        r.setTop(r.bottom() - (h + 6));
        m_legendSize = QSize(count, h + 6);
        break;
    }
    m_legendRect = r;
    m_result->legend = r;
}

// Fills one pixel line per colour with full alpha forced on. The run is centred on the matching
// bar's middle when the bar is at least count long, and otherwise within the strip. For example,
// count 256 on a bar 400 wide starting at x 50 begins at 50+200-128 = 122.
void CDrawImageFrame::DrawColourScale(const uint32_t *colours, int count)
{
    const QRect &r = m_legendRect;
    if (!r.isValid())
        return;
    m_painter->setClipRect(r);
    const int place = ColourScalePlace();
    QRect bar;
    if (place == 3 || place == 4) {
        const int top = m_barY.height() >= count ? m_barY.top() + m_barY.height() / 2 - count / 2
                                                  : r.top() + r.height() / 2 - count / 2;
        bar = QRect(QPoint(r.left(), top), QPoint(r.right(), top + count));
        for (int n = 0; n < count; ++n)
            m_painter->fillRect(QRect(r.left(), top + n, r.width(), 1), QColor::fromRgb(TableColour(colours[n]) | 0xFF000000u));
    } else {
        const int left = m_barX.width() >= count ? m_barX.left() + m_barX.width() / 2 - count / 2
                                                  : r.left() + r.width() / 2 - count / 2;
        bar = QRect(QPoint(left, r.top()), QPoint(left + count, r.bottom()));
        for (int n = 0; n < count; ++n)
            m_painter->fillRect(QRect(left + n, r.top(), 1, r.height()), QColor::fromRgb(TableColour(colours[n]) | 0xFF000000u));
    }
    m_painter->setBrush(Qt::NoBrush);
    m_painter->setPen(QPen(QColor(0, 0, 0), 1));
    m_painter->drawRect(bar.adjusted(0, 0, -1, -1));
    m_painter->setClipping(false);
}

// The painter, parameters and result are kept in members for the length of the call. Each layout
// step needs those before it. An early false return leaves whatever was already painted.
bool CDrawImageFrame::DrawFrame(QPainter *painter, const StructDrawFrameParam *param, StructDrawXyResult *result,
                                const uint32_t *colours, int count)
{
    m_painter = painter;
    m_frame = param;
    m_result = result;
    const bool withX = param->options & DRAW_FRAME_AXIS_X;
    const bool withY = param->options & DRAW_FRAME_AXIS_Y;
    const QRect target(param->x, param->y, param->width, param->height);
    m_work = WorkArea(target, param->background, param->options & DRAW_FRAME_BACKGROUND);
    LayoutColourScale(count);
    int place = ColourScalePlace();
    if (withX) {
        if (!LayoutAxisX(&param->axisX, &param->axisY, m_legendRect, place))
            return false;
    } else {
        result->titleX = QRect();
        m_barX = m_bandX = QRect();
    }
    if (withY) {
        if (!LayoutAxisY(&param->axisY, &param->axisX))
            return false;
    } else {
        result->titleY = QRect();
        m_barY = m_bandY = QRect();
    }
    LayoutPlot(&param->axisX, &param->axisY, withX, withY);
    const QRect &p = result->plot;
    // Lengths are right minus left, one less than the width. For example, a plot spanning 0..399
    // scales over 399 pixels.
    if (withX && !ScaleAxis(&param->axisX, true, p.right() - p.left(), &param->axisY, &m_x))
        return false;
    if (withY && !ScaleAxis(&param->axisY, false, p.bottom() - p.top(), &param->axisY, &m_y))
        return false;
    if ((param->options & DRAW_FRAME_BACKGROUND) && !DrawBackgroundFrame(param->background, target, true))
        return false;
    DrawColourScale(colours, count);
    if (withX) {
        if (!DrawAxisX(&param->axisX, &param->axisY, false, false))
            return false;
        // Bars are filled after the ticks, so the bar colour covers a tick's first row where it
        // touches the bar edge.
        painter->fillRect(m_barX, colourOr(param->axisX.barColour));
    }
    if (withY) {
        if (!DrawAxisY(&param->axisY, &param->axisX, false, false))
            return false;
        painter->fillRect(m_barY, colourOr(param->axisY.barColour));
    }
    if (!DrawImage())
        return false;
    return DrawData();
}
