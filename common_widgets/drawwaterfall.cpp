/*
 * Turns a table of level bytes into an 8-bit indexed image, one image line per row, and paints it
 * scaled into the plot between the pixel rows of the first and the last row time. Draw hands the
 * parameters to DrawFrame, which lays out and paints the axes, colour scale, background and frame
 * and calls back DrawImage. The parameter pointer is kept only for the length of Draw. The colour
 * table is built from the colours of the first paint and then reused, and the image is reallocated
 * only when its size changes. CVelWaterFall labels the horizontal ticks as frequencies.
 */
#include "drawwaterfall.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstring>

CDrawWaterFall::CDrawWaterFall() = default;

bool CDrawWaterFall::Draw(QPainter *painter, const StructDrawWaterFallParam *param, StructDrawXyResult *result)
{
    if (!painter || !param || !result)
        return false;
    m_param = param;
    const bool ok = DrawFrame(painter, param, result, param->colours, 256);
    m_painter = nullptr;
    m_result = nullptr;
    m_frame = nullptr;
    m_param = nullptr;
    return ok;
}

QSize CDrawWaterFall::TextSize(const char16_t *text, const QFont *font) const
{
    return CDrawAxisCore::TextSize(text, font ? *font : QFont());
}

bool CDrawWaterFall::DrawImage()
{
    const StructDrawWaterFallParam *p = m_param;
    // Missing rows, columns or buffers are not an error; the frame is still painted.
    if (p->rows == 0 || p->columns <= 0 || !p->rowTimes || !p->levels)
        return true;
    const int64_t first = p->rowTimes[0].time;
    const int64_t last = p->rowTimes[p->rows - 1].time;
    const StructDrawAxisScale &sy = m_result->scaleY;
    // Nothing is drawn when the scale span or the time span is not positive, for example when the
    // last row time is earlier than the first.
    if (std::min<int64_t>(sy.span, last - first + 1) <= 0)
        return true;

    if (m_colourTable.isEmpty()) {
        m_colourTable.resize(256);
        for (int n = 0; n < 256; ++n)
            m_colourTable[n] = TableColour(p->colours[n]);
    }
    const int cols = p->columns;
    // The row count is limited to INT32_MAX because QImage takes an int height.
    const int rows = int(std::min<uint32_t>(p->rows, uint32_t(INT32_MAX)));
    if (m_image.width() != cols || m_image.height() != rows) {
        m_image = QImage(cols, rows, QImage::Format_Indexed8);
        if (m_image.isNull())
            return false;
        m_image.setColorTable(m_colourTable);
    }
    // The fill index is the first table entry whose colour is 0xFF000000; if no entry has that
    // colour, index 0 is used.
    int black = 0;
    for (int n = 0; n < m_colourTable.size(); ++n) {
        if (m_colourTable[n] == 0xFF000000u) {
            black = n;
            break;
        }
    }
    m_image.fill(uint(black));

    // Contrast: v = max(b, o) + o, limited to 0..255, as one table lookup per byte.
    uint8_t lut[256];
    // Example with offset 10: byte 3 gives 20, byte 200 gives 210, and byte 250 gives 260, which
    // is limited to 255. With offset -20, byte 5 gives 0 and byte 100 gives 80.
    const int o = p->levelOffset;
    for (int b = 0; b < 256; ++b)
        lut[b] = uint8_t(std::clamp(std::max(b, o) + o, 0, 255));
    // Every row has a line of its own, so each pixel takes its level's index as it is. (Keeping
    // the larger of the cleared value and the level would turn every level below the index of
    // an opaque black entry into that black.)
    const bool bottomUp = p->axisY.min <= 0;
    for (int r = 0; r < rows; ++r) {
        uchar *line = m_image.scanLine(bottomUp ? rows - 1 - r : r);
        const uint8_t *src = p->levels + size_t(r) * size_t(cols);
        for (int c = 0; c < cols; ++c)
            line[c] = lut[src[c]];
    }

    int y1 = ValueToPixel(int32_t(first - p->baseTime), sy);
    int y2 = ValueToPixel(int32_t(last - p->baseTime), sy);
    // A single row, or rows that fall on one pixel, still gets a target two pixels high; which way
    // it grows depends on the sign of the axis minimum.
    if (y1 == y2)
        y2 += p->axisY.min < 0 ? 1 : -1;
    const QRect &plot = m_result->plot;
    const QRect target(QPoint(plot.left(), std::min(y1, y2)), QPoint(plot.right(), std::max(y1, y2)));
    const QImage scaled = ScaledSmooth(m_image, target.size());
    m_painter->drawImage(target, scaled);
    return true;
}

CVelWaterFall::CVelWaterFall() = default;

bool CVelWaterFall::GetTickLabelX(int32_t value, const StructDrawAxis *axis, const StructDrawAxisScale *scale)
{
    return FrequencyTickLabel(value, axis, scale, startFrequency, stopFrequency, true);
}
