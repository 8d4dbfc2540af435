/*
 * Paints a complete x/y diagram in a fixed order. First come the work area, legend, axis and plot
 * layout and the axis scales. Then it paints the background, the opaque value areas, the legend,
 * both axes with their bars, up to 11 curves and the translucent areas. Last it calls the DrawData
 * hook. Draw keeps the painter, the parameters and the result in members only while the steps run,
 * so every helper is valid only inside Draw. A failing step stops the sequence and leaves a partly
 * painted diagram.
 */
#include "drawxyaxsis.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVector>
#include <algorithm>

CDrawXyAxsis::CDrawXyAxsis() = default;

int CDrawXyAxsis::LegendPlace() const
{
    // Legend place is taken from the low three bits of the options. In the layout switch, places 1
    // and 5 to 7 all fall to the bottom case.
    return int(m_param->options & DRAW_XY_LEGEND_MASK);
}

bool CDrawXyAxsis::Draw(QPainter *painter, const StructDrawXyParam *param, StructDrawXyResult *result)
{
    if (!painter || !param || !result)
        return false;
    m_painter = painter;
    m_param = param;
    m_result = result;
    const bool ok = DrawSteps();
    m_painter = nullptr;
    m_param = nullptr;
    m_result = nullptr;
    return ok;
}

bool CDrawXyAxsis::DrawSteps()
{
    const StructDrawXyParam *p = m_param;
    m_work = WorkArea(p->target, p->background, p->options & DRAW_XY_BACKGROUND);
    // The legend is laid out before the axes so the x axis layout can leave room for its
    // rectangle.
    LayoutLegend();
    if (!LayoutAxisX(&p->axisX, &p->axisY, m_legendRect, LegendPlace()))
        return false;
    if (!LayoutAxisY(&p->axisY, &p->axisX))
        return false;
    LayoutPlot(&p->axisX, &p->axisY, true, true);
    const QRect &plot = m_result->plot;
    // Scaling needs the pixel extent of the plot, so it must follow LayoutPlot.
    if (!ScaleAxis(&p->axisX, true, plot.right() - plot.left(), &p->axisY, &m_x))
        return false;
    if (!ScaleAxis(&p->axisY, false, plot.bottom() - plot.top(), &p->axisY, &m_y))
        return false;
    if (!DrawBackground())
        return false;
    // Opaque areas are painted before the axes and curves, and translucent areas after them.
    if (!DrawAreas(true))
        return false;
    DrawLegend();
    if (!DrawAxisX(&p->axisX, &p->axisY, false, true))
        return false;
    m_painter->fillRect(m_barX, p->axisX.barColour ? *p->axisX.barColour : QColor());
    if (!DrawAxisY(&p->axisY, &p->axisX, false, true))
        return false;
    m_painter->fillRect(m_barY, p->axisY.barColour ? *p->axisY.barColour : QColor());
    bool curveFailed = false;
    // At most 11 curves are read, the size of the curves array. A kind above 3 leaves ok false,
    // but the remaining curves are still drawn before false is returned.
    const int curves = std::min<int>(p->curveCount, 11);
    for (int i = 0; i < curves; ++i) {
        const StructDrawCurve *c = &p->curves[i];
        const uint32_t kind = c->flags & DRAW_CURVE_KIND_MASK;
        bool ok = false;
        if (kind == 0)
            ok = DrawCurvePolyline(c, i);
        else if (kind <= 3)
            ok = DrawCurveFilled(c);
        if (!ok)
            curveFailed = true;
    }
    // The curve helpers set clip rectangles or paths, so clipping is cleared before the later
    // steps.
    m_painter->setClipping(false);
    if (curveFailed)
        return false;
    if (!DrawAreas(false))
        return false;
    return DrawData();
}

bool CDrawXyAxsis::DrawBackground()
{
    if (!(m_param->options & DRAW_XY_BACKGROUND))
        return true;
    return DrawBackgroundFrame(m_param->background, m_param->target, false);
}

bool CDrawXyAxsis::DrawAreas(bool opaquePass)
{
    const StructDrawXyParam *p = m_param;
    if (!(p->options & DRAW_XY_AREAS))
        return true;
    // Any area unit kind other than 0 fails the whole paint.
    if (p->areaUnitKind != 0)
        return false;
    if (!p->areas)
        return true;
    // The scales of this paint (the result record receives them only with the axis drawing).
    const StructDrawAxisScale &sx = m_x.scale;
    const StructDrawAxisScale &sy = m_y.scale;
    // An edge of DRAW_VALUE_NONE becomes the given axis limit, and every edge is clamped into the
    // scale. For example, with a scale of 0 to 100, an xFrom of NONE becomes 0 and an xTo of 150
    // becomes 100.
    auto edge = [](int32_t v, int32_t limit, const StructDrawAxisScale &s) {
        if (v == DRAW_VALUE_NONE)
            v = limit;
        return std::max(s.min, std::min(s.max, v));
    };
    for (uint32_t i = 0; i < p->areaCount; ++i) {
        const StructDrawArea &a = p->areas[i];
        // An out-of-range style index ends the pass successfully and skips all later areas.
        if (a.style >= p->areaStyleCount || a.style >= 10)
            return true;
        const StructDrawAreaStyle &st = p->areaStyles[a.style];
        QColor f = st.fillColour ? *st.fillColour : QColor();
        QColor g = st.gradientEndColour ? *st.gradientEndColour : QColor();
        const int o = st.opacity;
        // Opacity 0 is drawn only in the opaque pass, and every other opacity only in the second
        // pass.
        if ((o == 0) != opaquePass)
            continue;
        if (o != 0) {
            // For example, opacity 50 gives 0.5 × 255, which is 127 after truncation; 150 is
            // limited to 99 and gives 252.
            const int alpha = int(std::min(99, std::max(1, o)) / 100.0 * 255.0);
            f.setAlpha(alpha);
            g.setAlpha(alpha);
        }
        const int left = ValueToPixel(edge(a.xFrom, sx.min, sx), sx);
        int right = ValueToPixel(edge(a.xTo, sx.max, sx), sx) + p->axisX.majorLineWidth;
        const int bottom = ValueToPixel(edge(a.yLow, sy.min, sy), sy);
        const int top = ValueToPixel(edge(a.yHigh, sy.max, sy), sy);
        // For example, with left 10, right 12 and a minimum width of 8, the width is 3, so right
        // becomes 18.
        if (right - left + 1 < st.minimumWidth)
            right = left + st.minimumWidth;
        const QRect r = QRect(QPoint(left, top), QPoint(right, bottom)).normalized();
        // The gradient runs vertically, from the fill colour at the top to the end colour at the
        // bottom.
        if (st.gradientEndColour) {
            QLinearGradient lg(r.topLeft(), r.bottomLeft());
            lg.setColorAt(0, f);
            lg.setColorAt(1, g);
            m_painter->fillRect(r, QBrush(lg));
        } else {
            m_painter->fillRect(r, f);
        }
    }
    return true;
}

void CDrawXyAxsis::LayoutLegend()
{
    const StructDrawXyParam *p = m_param;
    // The rectangle is invalid until a legend is laid out, and DrawLegend then skips drawing.
    m_legendRect = QRect();
    m_legendSize = QSize(-1, -1);
    m_itemSize = QSize(-1, -1);
    const int place = LegendPlace();
    // When no curves are given, no legend is laid out, even if area styles have texts.
    if (place == 0 || p->curveCount == 0) {
        m_result->legend = QRect();
        return;
    }
    int n = 0, w = 0, h = 0;
    // Only curves flagged for the legend and area styles with text count. Every item takes the
    // widest text plus 4 pixels and the tallest text.
    for (int i = 0; i < std::min<int>(p->curveCount, 11); ++i) {
        const StructDrawCurve &c = p->curves[i];
        if (!(c.flags & DRAW_CURVE_LEGEND))
            continue;
        const QSize s = TextSize(c.name, c.nameFont ? *c.nameFont : QFont());
        w = std::max(w, s.width());
        h = std::max(h, s.height());
        ++n;
    }
    if (p->options & DRAW_XY_AREAS) {
        for (int i = 0; i < std::min<int>(p->areaStyleCount, 10); ++i) {
            const StructDrawAreaStyle &st = p->areaStyles[i];
            if (st.text[0] == 0)
                continue;
            const QSize s = TextSize(st.text, st.textFont ? *st.textFont : QFont());
            w = std::max(w, s.width());
            h = std::max(h, s.height());
            ++n;
        }
    }
    w += 4;
    if (n == 0 || w < 1 || h < 1)
        return;
    m_itemSize = QSize(w, h);
    QRect r = m_work;
    // For example, with 3 items of width 40, the horizontal legend is 3 × 45 − 5 = 130 pixels wide
    // and h + 6 high. Its band is cut from the bottom of the work area by default, or from the
    // top, left or right for places 2, 3 and 4.
    switch (place) {
    case 2:
        m_legendSize = QSize(n * (w + 5) - 5, h + 6);
        r.setBottom(r.top() + h + 6);
        break;
    case 3:
        m_legendSize = QSize(w + 6, n * (h + 5) - 5);
        r.setRight(r.left() + w + 6);
        break;
    case 4:
        m_legendSize = QSize(w + 6, n * (h + 5) - 5);
        r.setLeft(r.right() - (w + 6));
        break;
    default:
        m_legendSize = QSize(n * (w + 5) - 5, h + 6);
        r.setTop(r.bottom() - (h + 6));
        break;
    }
    m_legendRect = r;
    m_result->legend = r;
}

void CDrawXyAxsis::DrawLegend()
{
    const StructDrawXyParam *p = m_param;
    const QRect &l = m_legendRect;
    if (!l.isValid())
        return;
    m_painter->setClipRect(l);
    const int place = LegendPlace();
    const bool vertical = place == 3 || place == 4;
    QRect item = l;
    if (vertical) {
        item.setLeft(item.left() + 3);
        item.setRight(item.right() - 3);
        // Items are centred on the axis bar when the whole legend fits along it, and otherwise on
        // the legend rectangle.
        const int c = m_legendSize.height() <= m_barY.height() ? m_barY.top() + m_barY.height() / 2
                                                               : l.top() + l.height() / 2;
        item.setTop(c - m_legendSize.height() / 2);
        item.setBottom(item.top() + m_itemSize.height());
    } else {
        item.setTop(item.top() + 3);
        item.setBottom(item.bottom() - 3);
        const int c = m_legendSize.width() <= m_barX.width() ? m_barX.left() + m_barX.width() / 2
                                                             : l.left() + l.width() / 2;
        item.setLeft(c - m_legendSize.width() / 2);
        item.setRight(item.left() + m_itemSize.width());
    }
    // The lambda paints one entry and moves the item box on by its size plus 5 pixels, the same
    // gap the layout counted.
    auto drawItem = [&](const QColor *fill, const QColor *outline, const char16_t *text, const QFont *font,
                        const QColor *textColour) {
        if (fill)
            m_painter->fillRect(item, *fill);
        if (outline) {
            m_painter->setBrush(Qt::NoBrush);
            m_painter->setPen(QPen(*outline, 1));
            m_painter->drawRect(item.adjusted(0, 0, -1, -1));
        }
        m_painter->setBrush(Qt::NoBrush);
        m_painter->setFont(font ? *font : QFont());
        m_painter->setPen(textColour ? *textColour : QColor());
        m_painter->drawText(item.translated(1, 0), Qt::AlignHCenter | Qt::AlignTop | Qt::TextShowMnemonic,
                            DrawText_Get(text, 64));
        if (vertical)
            item.translate(0, item.height() + 5);
        else
            item.translate(item.width() + 5, 0);
    };
    for (int i = 0; i < std::min<int>(p->curveCount, 11); ++i) {
        const StructDrawCurve &c = p->curves[i];
        if (!(c.flags & DRAW_CURVE_LEGEND))
            continue;
        // The box is filled with the curve's fill colour, or with its line colour when it has
        // none.
        drawItem(c.fillColour ? c.fillColour : c.lineColour, c.lineColour, c.name, c.nameFont, c.nameColour);
    }
    if (p->options & DRAW_XY_AREAS) {
        for (int i = 0; i < std::min<int>(p->areaStyleCount, 10); ++i) {
            const StructDrawAreaStyle &st = p->areaStyles[i];
            if (st.text[0] == 0)
                continue;
            // An area entry is filled with the fill colour, or with the gradient end colour when
            // there is no fill colour. The outline is drawn only when a fill colour is set.
            drawItem(st.fillColour ? st.fillColour : st.gradientEndColour, st.fillColour, st.text, st.textFont,
                     st.textColour);
        }
    }
    m_painter->setClipping(false);
}

bool CDrawXyAxsis::FirstCurvePoint(const StructDrawCurve *c, uint32_t *first) const
{
    const int32_t min = m_param->axisX.min;
    uint32_t i = 0;
    // This skips points left of the axis minimum and then steps back one, so the line enters from
    // outside the axis. For example, with a minimum of 10 and x values 0, 5, 12 and 20, it stops
    // at 12 and returns index 1; an x value of exactly 10 is kept as the first point.
    while (i < c->pointCount && c->points[i].x < min)
        ++i;
    if (i >= c->pointCount)
        return false;
    if (i > 0 && c->points[i].x != min)
        --i;
    *first = i;
    return true;
}

bool CDrawXyAxsis::DrawCurvePolyline(const StructDrawCurve *c, int slot)
{
    // Only unit kind 0, matching the x axis kind, is accepted; any other kind fails the paint.
    if (c->unitKind != m_param->axisX.kind || c->unitKind != 0)
        return false;
    if (c->pointCount == 0 || !c->points)
        return true;
    uint32_t first = 0;
    if (!FirstCurvePoint(c, &first))
        return true;
    const StructDrawAxisScale &sx = m_result->scaleX;
    const StructDrawAxisScale &sy = m_result->scaleY;
    m_painter->setClipRect(m_result->plot);
    m_painter->setPen(QPen(c->lineColour ? *c->lineColour : QColor(), c->penWidth));
    m_painter->setBrush(Qt::NoBrush);
    int f = 0;
    // A stacked curve in slot i is offset by i pen widths, and the sign flips on a reversed y
    // scale. For example, slot 2 with pen width 3 gives 6, or −6 when reversed.
    if ((c->flags & DRAW_CURVE_STACKED) && slot > 0) {
        f = slot * c->penWidth;
        if (sy.reversed)
            f = -f;
    }
    QVector<QPoint> pts;
    pts.reserve(int(c->pointCount - first));
    for (uint32_t i = first; i < c->pointCount; ++i)
        pts.append(QPoint(ValueToPixel(c->points[i].x, sx), f + ValueToPixel(c->points[i].y, sy)));
    // A polyline needs two points; a single point still gets its marker.
    if (pts.size() > 1)
        m_painter->drawPolyline(pts.constData(), pts.size());
    // Markers are offset one pixel further than the line, in the stacking direction.
    DrawCurveMarkers(c, sy.reversed ? f - 1 : f + 1, first, c->pointCount - first);
    return true;
}

bool CDrawXyAxsis::DrawCurveFilled(const StructDrawCurve *c)
{
    if (c->unitKind != m_param->axisX.kind || c->unitKind != 0)
        return false;
    if (c->pointCount == 0 || !c->points)
        return true;
    uint32_t first = 0;
    if (!FirstCurvePoint(c, &first))
        return true;
    const StructDrawAxisScale &sx = m_result->scaleX;
    const StructDrawAxisScale &sy = m_result->scaleY;
    // The fill polygon closes one pixel beyond the y origin, at both the first and the last x.
    const int base = sy.origin + (sx.reversed ? -1 : 1);
    QPainterPath area, outline;
    const QPoint p0(ValueToPixel(c->points[first].x, sx), ValueToPixel(c->points[first].y, sy));
    area.moveTo(p0.x(), base);
    area.lineTo(p0);
    outline.moveTo(p0);
    // This tracks the smallest pixel y, the curve's top on screen, where the kind 3 gradient
    // starts.
    int highest = p0.y();
    int lastX = p0.x();
    for (uint32_t i = first + 1; i < c->pointCount; ++i) {
        const QPoint q(ValueToPixel(c->points[i].x, sx), ValueToPixel(c->points[i].y, sy));
        area.lineTo(q);
        outline.lineTo(q);
        highest = std::min(highest, q.y());
        lastX = q.x();
    }
    const QRect &plot = m_result->plot;
    m_painter->setClipRect(plot);
    area.lineTo(lastX, base);
    const QColor fill = c->fillColour ? *c->fillColour : QColor();
    const QColor end = c->gradientEndColour ? *c->gradientEndColour : QColor();
    const uint32_t kind = c->flags & DRAW_CURVE_KIND_MASK;
    if (kind == 1) {
        m_painter->fillPath(area, fill);
    } else {
        // Kind 2 starts the gradient at the plot top and kind 3 at the curve's highest point; both
        // end at the plot bottom.
        QLinearGradient g(QPointF(plot.left(), kind == 2 ? plot.top() : highest), QPointF(plot.bottomLeft()));
        g.setColorAt(0, fill);
        g.setColorAt(1, end);
        m_painter->fillPath(area, QBrush(g));
    }
    // The grid is repainted at half opacity and clipped to the filled area, so it shows through
    // the fill.
    if (c->flags & DRAW_CURVE_GRID) {
        m_painter->setClipPath(area);
        m_painter->setOpacity(0.5);
        DrawAxisX(&m_param->axisX, &m_param->axisY, true, true);
        DrawAxisY(&m_param->axisY, &m_param->axisX, true, true);
        m_painter->setOpacity(1);
    }
    // The outline is stroked after the fill and the grid so it lies on top.
    m_painter->strokePath(outline, QPen(c->lineColour ? *c->lineColour : QColor(), c->penWidth));
    DrawCurveMarkers(c, 0, first, c->pointCount - first);
    return true;
}

void CDrawXyAxsis::DrawCurveMarkers(const StructDrawCurve *c, int shift, uint32_t first, uint32_t count)
{
    // The marker kind is in bits 8 to 11; any value but 1 or 2 draws nothing.
    const uint32_t kind = (c->flags >> DRAW_CURVE_MARKER_SHIFT) & 0xFu;
    if (kind != 1 && kind != 2)
        return;
    // Clipping is turned off so markers at the plot edge are drawn whole.
    m_painter->setClipping(false);
    m_painter->setPen(QPen(c->lineColour ? *c->lineColour : QColor(), c->penWidth));
    m_painter->setBrush(Qt::NoBrush);
    const StructDrawAxisScale &sx = m_result->scaleX;
    const StructDrawAxisScale &sy = m_result->scaleY;
    // For example, pen width 2 gives a 6 pixel marker box.
    const int side = 2 * c->penWidth + 2;
    const uint32_t end = std::min(c->pointCount, first + count);
    for (uint32_t i = first; i < end; ++i) {
        int x = ValueToPixel(c->points[i].x, sx);
        // When the next point lies further right, the marker moves one pixel, against the scale
        // direction.
        if (i + 1 < c->pointCount && c->points[i + 1].x > c->points[i].x)
            x += sx.reversed ? 1 : -1;
        const int y = shift + ValueToPixel(c->points[i].y, sy);
        QRect box(0, 0, side, side);
        box.moveCenter(QPoint(x, y));
        if (kind == 1)
            m_painter->drawEllipse(box);
        else
            m_painter->drawRect(box);
    }
}
