/*
 * Rasterises each trace of levels into a one-bit mask, adds the mask's set pixels to a per-pixel
 * counter, and maps the counts to indices 0-99 of an indexed image that is scaled into the plot.
 * Draw runs the shared image frame, which calls DrawImage for the plot. DrawImage calls Accumulate
 * unless only a rescale is needed. The image, mask, mask painter, line list and counters live
 * between paints and are rebuilt only when the plot size changes. The counter buffer is
 * reallocated only when it must grow.
 */
#include "drawdensityxy.h"

#include <QPen>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

CDrawDensityXy::CDrawDensityXy() = default;

CDrawDensityXy::~CDrawDensityXy()
{
    // The painter is bound to m_mask, so it is ended here before the members are destroyed.
    if (m_maskPainter.isActive())
        m_maskPainter.end();
}

bool CDrawDensityXy::Draw(QPainter *painter, const StructDrawDensityParam *param, StructDrawXyResult *result)
{
    if (!painter || !param || !result)
        return false;
    m_param = param;
    // The pointers are valid only during this call and are cleared afterwards, so nothing outside
    // a paint reads the parameter record or the result through them.
    const bool ok = DrawFrame(painter, param, result, param->colours, 100);
    m_painter = nullptr;
    m_result = nullptr;
    m_frame = nullptr;
    m_param = nullptr;
    return ok;
}

QSize CDrawDensityXy::TextSize(const char16_t *text, const QFont *font) const
{
    return CDrawAxisCore::TextSize(text, font ? *font : QFont());
}

uint32_t CDrawDensityXy::Count(int x, int y) const
{
    // Outside the last image, or before any count, the answer is 0.
    if (!m_counters || x < 0 || y < 0 || x >= m_image.width() || y >= m_image.height())
        return 0;
    return m_counters[size_t(y) * size_t(m_image.width()) + size_t(x)];
}

bool CDrawDensityXy::DrawImage()
{
    const StructDrawDensityParam *p = m_param;
    const QRect &plot = m_result->plot;
    // With no data the plot is filled black and nothing is counted, so the last image and counts
    // stay as they are.
    if (p->traceCount == 0 || p->pointsPerTrace == 0 || !p->levels) {
        m_painter->fillRect(plot, QColor(0, 0, 0));
        return true;
    }
    if (plot.width() < 1 || plot.height() < 1)
        return true;
    // When the data is marked unchanged and the plot size differs from the last count, the old
    // image is only rescaled to the new plot. In every other case the traces are counted again at
    // the plot size.
    const bool rescaleOnly = (p->options & DRAW_FRAME_UNCHANGED) && !m_image.isNull() && m_image.size() != plot.size();
    if (!rescaleOnly && !Accumulate(plot))
        return false;
    const QImage scaled = ScaledSmooth(m_image, plot.size());
    m_painter->drawImage(plot, scaled);
    return true;
}

bool CDrawDensityXy::Accumulate(const QRect &plot)
{
    const StructDrawDensityParam *p = m_param;
    // The table is built on the first count only: entries 0-99 come from the parameter colours
    // with the transparency byte turned into alpha, and entries 100-255 stay 0.
    if (m_colourTable.isEmpty()) {
        m_colourTable.fill(0, 256);
        for (int n = 0; n < 100; ++n)
            m_colourTable[n] = TableColour(p->colours[n]);
    }
    const int w = plot.width(), h = plot.height();
    if (m_image.size() != plot.size()) {
        // The mask painter must let go of the old mask before the mask is replaced.
        if (m_maskPainter.isActive())
            m_maskPainter.end();
        m_image = QImage(w, h, QImage::Format_Indexed8);
        m_mask = QImage(w, h, QImage::Format_MonoLSB);
        if (m_image.isNull() || m_mask.isNull()) {
            m_image = QImage();
            m_mask = QImage();
            return false;
        }
        m_image.setColorTable(m_colourTable);
        m_mask.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        m_maskPainter.begin(&m_mask);
        const uint64_t need = uint64_t(w) * uint64_t(h);
        // After a failed or oversized allocation there are no counters, so counting fails at the
        // check below until a size change allocates them.
        if (need > m_counterCapacity) {
            m_counters.reset();
            m_counterCapacity = 0;
            if (need > UINT32_MAX)
                return false;
            uint32_t *c = new (std::nothrow) uint32_t[size_t(need)];
            if (!c)
                return false;
            m_counters.reset(c);
            m_counterCapacity = uint32_t(need);
        }
    }
    if (!m_counters || !m_maskPainter.isActive())
        return false;

    // Image scales: points 0 .. N across the width, the level axis over the height with level
    // min on the bottom line.
    const uint32_t n = p->pointsPerTrace;
    const bool right = DrawAxisPlaceY(&p->axisY) == 1;
    StructDrawAxisScale sx{};
    sx.kind = 0;
    sx.min = 0;
    sx.max = int32_t(std::min<uint32_t>(n, INT32_MAX));
    sx.span = sx.max;
    // Here pixelsPerUnit is (w-1)/N: N=100 on a 201-pixel plot gives 2.0 pixels per point.
    sx.pixelsPerUnit = double(plot.right() - plot.left()) / std::max(1.0, double(sx.span));
    sx.tickStep = sx.majorStep = -1;
    sx.reversed = right;
    sx.origin = 0;
    StructDrawAxisScale sy{};
    sy.kind = 0;
    sy.min = p->axisY.min;
    sy.max = p->axisY.max;
    sy.span = sy.min < sy.max ? int64_t(sy.max) - sy.min : 0;
    // For a 101-pixel plot and an axis of -120..-20, span 100 gives 1.0 pixel per unit, and level
    // -120 falls on the bottom line (origin h-1).
    sy.pixelsPerUnit = double(plot.bottom() - plot.top()) / std::max(1.0, double(sy.span));
    sy.tickStep = sy.majorStep = -1;
    sy.reversed = !right;
    sy.origin = plot.bottom() - plot.top();
    m_imageScaleX = sx;
    m_imageScaleY = sy;

    m_lines.resize(int(n));
    std::memset(m_counters.get(), 0, size_t(w) * size_t(h) * sizeof(uint32_t));
    QVector<int> xs(static_cast<int>(n));
    for (uint32_t j = 0; j < n; ++j)
        xs[int(j)] = ValueToPixel(int32_t(j), sx);

    // color1 sets mask bits. The mask is cleared to 0 before each trace.
    QPen pen(Qt::color1);
    pen.setWidth(p->penSize);
    pen.setStyle(Qt::SolidLine);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::BevelJoin);
    m_maskPainter.setRenderHint(QPainter::Antialiasing, false);
    m_maskPainter.setPen(pen);

    const int fullBytes = w >> 3, restBits = w & 7;
    for (uint32_t t = 0; t < p->traceCount; ++t) {
        const int8_t *lv = p->levels + size_t(t) * size_t(n);
        m_mask.fill(0);
        QPoint prev(0, ValueToPixel(lv[0], sy));
        // The first line is a single point, so a one-point trace still marks its pixel.
        m_lines[0] = QLine(prev, prev);
        for (uint32_t j = 1; j < n; ++j) {
            const QPoint q(xs[int(j)], ValueToPixel(lv[j], sy));
            m_lines[int(j)] = QLine(prev, q);
            prev = q;
        }
        // All segments of a trace go into one mask before counting. A pixel that several segments
        // of one trace cover therefore counts once, so each counter holds at most T.
        m_maskPainter.drawLines(m_lines);
        for (int y = 0; y < h; ++y) {
            const uchar *line = m_mask.constScanLine(y);
            uint32_t *count = m_counters.get() + size_t(y) * size_t(w);
            const int bytes = fullBytes + (restBits ? 1 : 0);
            for (int b = 0; b < bytes; ++b) {
                uchar bits = line[b];
                if (!bits)
                    continue;
                // MonoLSB keeps pixel b*8+i in bit i. In the last, partial byte the padding bits
                // beyond the width are masked off.
                if (b == fullBytes)
                    bits &= uchar((1u << restBits) - 1u);
                while (bits) {
                    // Each pass takes the lowest set bit and clears it: byte 0x14 at b=2 adds to
                    // pixels 18 and 20.
                    const int bit = __builtin_ctz(bits);
                    ++count[b * 8 + bit];
                    bits &= uchar(bits - 1);
                }
            }
        }
    }

    // Counts map linearly onto 1-99, and 0 stays for untouched pixels. With T=50, one trace gives
    // round(1.96)+1 = 3, 25 traces give 50, and all 50 give 99.
    const float scale = 98.0f / float(p->traceCount);
    for (int y = 0; y < h; ++y) {
        uchar *dst = m_image.scanLine(y);
        const uint32_t *count = m_counters.get() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            const uint32_t c = count[x];
            if (c == 0) {
                dst[x] = 0;
            } else {
                const float v = std::round(float(c) * scale) + 1.0f;
                dst[x] = uchar(std::min(99.0f, std::max(1.0f, v)));
            }
        }
    }
    return true;
}

CDensityXyDraw::CDensityXyDraw() = default;

bool CDensityXyDraw::GetTickLabelX(int32_t value, const StructDrawAxis *axis, const StructDrawAxisScale *scale)
{
    // Density labels write kilohertz with an explicit sign.
    return FrequencyTickLabel(value, axis, scale, startFrequency, stopFrequency, true);
}
