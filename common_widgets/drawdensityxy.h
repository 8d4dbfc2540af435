#pragma once
// CDrawDensityXy: a density spectrum. Every trace (a polyline of levels over the bins) is
// rasterised into a one-bit mask, each pixel counts the traces that passed it, and the counts
// become the colours of an indexed image that fills the plot. The frame (axes, colour scale of
// 100 colours, background) is that of the waterfall. CDensityXyDraw labels frequencies.
#include "drawaxiscore.h"

#include <QImage>
#include <QLine>
#include <QObject>
#include <QPainter>
#include <QVector>
#include <memory>

struct StructDrawDensityParam : StructDrawFrameParam
{
    uint32_t colours[100];      // entry n for density level n; entry 0: pixels no trace reached
    uint32_t pointsPerTrace;    // N levels per trace, spread over the plot width by index
    uint32_t traceCount;        // T
    uint8_t penSize;            // pen width of each trace in the mask, pixels
    const int8_t *levels;       // T x N levels, trace after trace, in vertical axis units
};

class CDrawDensityXy : public QObject, public CDrawImageFrame
{
    Q_OBJECT
public:
    CDrawDensityXy();
    ~CDrawDensityXy() override;

    bool Draw(QPainter *painter, const StructDrawDensityParam *param, StructDrawXyResult *result);

    using CDrawAxisCore::PixelToValue;
    using CDrawAxisCore::ValueToPixel;
    QSize TextSize(const char16_t *text, const QFont *font = nullptr) const;

    // The indexed image of the last count (0 empty, 1-99 density), for tests and the widget.
    const QImage &Image() const { return m_image; }
    // Trace count of a pixel of the last count.
    uint32_t Count(int x, int y) const;

protected:
    bool DrawImage() override;
    bool Accumulate(const QRect &plot);

    StructDrawAxisScale m_imageScaleX{};
    StructDrawAxisScale m_imageScaleY{};
    const StructDrawDensityParam *m_param = nullptr;
    QImage m_image;             // 8 bits per pixel, indexed
    QImage m_mask;              // 1 bit per pixel
    QVector<QRgb> m_colourTable;
    QVector<QLine> m_lines;
    QPainter m_maskPainter;     // bound to the mask while it exists
    uint32_t m_counterCapacity = 0;
    std::unique_ptr<uint32_t[]> m_counters;
};

class CDensityXyDraw : public CDrawDensityXy
{
    Q_OBJECT
public:
    CDensityXyDraw();

    bool GetTickLabelX(int32_t value, const StructDrawAxis *axis, const StructDrawAxisScale *scale) override;

    uint32_t startFrequency = 0;  // Hz
    uint32_t stopFrequency = 0;   // Hz
};
