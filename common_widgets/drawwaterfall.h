#pragma once
// CDrawWaterFall: rows of level bytes, one per measurement time, as an indexed-colour image
// between the times of the first and the last row, with axes, colour scale, background and
// frame. CVelWaterFall labels the horizontal axis with frequencies.
#include "drawaxiscore.h"

#include <QImage>
#include <QObject>
#include <QVector>

// One entry of the row table: the row's time and a flag the renderer does not read.
struct StructWaterFallRow
{
    int64_t time;   // seconds since 1970
    uint16_t flag;
};
static_assert(sizeof(StructWaterFallRow) == 16, "row table entries are 16 bytes");

struct StructDrawWaterFallParam : StructDrawFrameParam
{
    uint32_t colours[256];      // entry n: RGB in the low 24 bits, transparency byte on top (0 opaque)
    int64_t baseTime;           // subtracted from each row time to give its vertical axis value
    int32_t columns;            // level bytes per row
    uint32_t rows;
    int8_t levelOffset;         // contrast: v = max(b, o) + o, limited to 0..255
    const StructWaterFallRow *rowTimes; // one entry per row
    const uint8_t *levels;      // rows x columns colour indices, row after row
};

class CDrawWaterFall : public QObject, public CDrawImageFrame
{
    Q_OBJECT
public:
    CDrawWaterFall();

    bool Draw(QPainter *painter, const StructDrawWaterFallParam *param, StructDrawXyResult *result);

    using CDrawAxisCore::PixelToValue;
    using CDrawAxisCore::ValueToPixel;
    // Text size in a font; without one, in the default font.
    QSize TextSize(const char16_t *text, const QFont *font = nullptr) const;

    // The indexed image of the last paint (columns x rows), for tests and the widget.
    const QImage &Image() const { return m_image; }

protected:
    bool DrawImage() override;

    const StructDrawWaterFallParam *m_param = nullptr;
    QImage m_image;
    QVector<QRgb> m_colourTable;
};

class CVelWaterFall : public CDrawWaterFall
{
    Q_OBJECT
public:
    CVelWaterFall();

    bool GetTickLabelX(int32_t value, const StructDrawAxis *axis, const StructDrawAxisScale *scale) override;

    uint32_t startFrequency = 0;  // Hz
    uint32_t stopFrequency = 0;   // Hz
};
