#pragma once
// CDrawXyAxsis: one complete x/y diagram (background, frame, legend, two axes, value areas,
// up to 11 curves and a data hook for overlays) painted into the caller's QPainter.
#include "drawaxiscore.h"

#include <QObject>

struct StructDrawPoint
{
    int32_t x;
    int32_t y;
};
static_assert(sizeof(StructDrawPoint) == 8, "curve points are two int32");

struct StructDrawCurve
{
    char16_t name[64];          // legend text
    const QFont *nameFont;
    const QColor *nameColour;
    int32_t unitKind;           // must be 0 and equal to the horizontal axis kind
    uint32_t pointCount;
    const StructDrawPoint *points; // x ascending
    uint32_t flags;             // see DRAW_CURVE_*
    const QColor *lineColour;
    const QColor *fillColour;
    const QColor *gradientEndColour;
    int32_t penWidth;
};

enum : uint32_t {
    DRAW_CURVE_KIND_MASK = 0xF,     // 0 polyline, 1 filled, 2 gradient over the plot, 3 gradient from the top point
    DRAW_CURVE_STACKED = 0x10,      // polylines: shifted up by one pen width per slot
    DRAW_CURVE_GRID = 0x20,         // filled kinds: grid over the fill
    DRAW_CURVE_MARKER_SHIFT = 8,    // bits 8-11: 1 circles, 2 squares
    DRAW_CURVE_LEGEND = 0x1000,
};

struct StructDrawAreaStyle
{
    char16_t text[64];              // legend entry; empty: not listed
    const QFont *textFont;
    const QColor *textColour;
    int32_t minimumWidth;           // pixels
    uint8_t opacity;                // 0 opaque (under the curves); 1-99 percent (over the curves)
    const QColor *fillColour;       // required
    const QColor *gradientEndColour;
};

struct StructDrawArea
{
    int32_t xFrom, xTo, yLow, yHigh; // DRAW_VALUE_NONE: the axis limit on that side
    uint8_t style;
};

struct StructDrawXyParam
{
    QRect target;
    StructDrawAxis axisX;
    StructDrawAxis axisY;
    uint8_t curveCount;             // 0 to 11
    StructDrawCurve curves[11];
    StructDrawAreaStyle areaStyles[10];
    uint8_t areaStyleCount;         // 0 to 10
    int32_t areaUnitKind;           // must be 0 when areas are on
    uint32_t areaCount;
    const StructDrawArea *areas;
    StructDrawBackground background; // margins, background mode and colours, frame
    uint32_t options;               // bits 0-2 legend place; DRAW_XY_AREAS; DRAW_XY_BACKGROUND
};

enum : uint32_t {
    DRAW_XY_LEGEND_MASK = 0x7,      // 0 none, 1 bottom, 2 top, 3 left, 4 right, 5-7 bottom
    DRAW_XY_AREAS = 0x8,
    DRAW_XY_BACKGROUND = 0x10,
};

class CDrawXyAxsis : public QObject, public CDrawAxisCore
{
    Q_OBJECT
public:
    CDrawXyAxsis();

    // Paints the diagram and fills the result record; false when a step fails (the diagram is
    // then partly painted).
    bool Draw(QPainter *painter, const StructDrawXyParam *param, StructDrawXyResult *result);

    using CDrawAxisCore::PixelToValue;
    using CDrawAxisCore::ValueToPixel;

protected:
    bool DrawBackground();
    bool DrawAreas(bool opaquePass);
    void LayoutLegend();
    void DrawLegend();
    bool DrawCurvePolyline(const StructDrawCurve *curve, int slot);
    bool DrawCurveFilled(const StructDrawCurve *curve);
    void DrawCurveMarkers(const StructDrawCurve *curve, int shift, uint32_t first, uint32_t count);
    // First point index to draw (see the polyline); false when no point reaches the axis.
    bool FirstCurvePoint(const StructDrawCurve *curve, uint32_t *first) const;
    int LegendPlace() const;

    const StructDrawXyParam *m_param = nullptr;

private:
    bool DrawSteps();
};
