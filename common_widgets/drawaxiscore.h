#pragma once
// Records and the shared frame code of the diagram renderers: axis layout, value scaling,
// tick marks and labels, background and frame, the colour scale of the image renderers.
// Every renderer paints into a QPainter that its widget owns and keeps no data of its own
// between paints besides what the widget hands over in the parameter record.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>

class QPainter;

// The value that marks "not set": no marker, no selection edge, no level line; for areas the
// axis limit on that side.
constexpr int32_t DRAW_VALUE_NONE = INT32_MIN; // 0x80000000

// Frequency text of a tick or a selection width: the number and, on a second line, its unit
// ("390.0125\nMHz", "1.200\nGHz", "12.34\nkHz"); at most 31 characters. With signedKilohertz the
// kilohertz number always carries a sign ("+12.34\nkHz"), as the image renderers write it.
QString FormatFrequency(int64_t frequency, bool signedKilohertz = false);
// Duration text of a selection: "mm:ss\n[mm:ss]" and the like.
QString FormatDuration(int64_t seconds);

// Fixed-size 16-bit texts of the records: copy a QString in (always zero-terminated, truncated
// to fit) and read one back.
void DrawText_Set(char16_t *dst, int capacity, const QString &text);
QString DrawText_Get(const char16_t *src, int capacity);

struct StructDrawLabel
{
    char16_t text[128];     // zero-terminated; the last character is always 0
    bool major;             // the value is a major tick
    QFont font;             // font of the text
    QColor textColour;      // pen of the text
    int32_t lineWidth;      // tick mark and grid line width, pixels
    int32_t tickLength;     // tick mark length, pixels
    QColor lineColour;      // tick mark and grid line colour
    uint32_t flags;         // bit 0: double-sized label box along the axis
};

struct StructDrawAxis
{
    int32_t kind;               // only 0 (integer values) is supported
    int32_t min, max;
    int32_t tickSteps[20];      // candidates in order of preference; the first <= 0 ends the list
    int32_t majorSteps[20];     // the major step that goes with each candidate
    char16_t title[32];
    const QFont *titleFont;
    const QColor *titleColour;
    const QFont *minorLabelFont;
    const QColor *minorLabelColour;
    const QFont *majorLabelFont;
    const QColor *majorLabelColour;
    int32_t labelGap;           // pixels between the tick marks and the labels
    const QColor *barColour;    // required
    int32_t barThickness;
    int32_t minimumBand;        // minimum label band across the axis, pixels
    int32_t minorTickLength, minorLineWidth;
    const QColor *minorLineColour;
    int32_t majorTickLength, majorLineWidth;
    const QColor *majorLineColour;
    uint32_t position;          // bits 0-1 place (see DrawAxisPlace), bit 4 grid lines
};

enum : uint32_t {
    DRAW_AXIS_GRID = 0x10,
};

struct StructDrawAxisScale
{
    int32_t kind;
    int32_t tickStep;         // -1: none
    int32_t majorStep;        // -1: none
    int32_t origin;           // pixel of the minimum
    double pixelsPerUnit;
    bool reversed;            // pixels decrease as values grow
    int32_t min, max;
    int64_t span;             // max - min (0 when min >= max); 64 bits, since it may exceed int32
};

struct StructDrawXyResult
{
    QRect plot;     // plot rectangle
    QRect legend;   // legend rectangle (the colour scale rectangle in the image renderers)
    QRect titleY;   // vertical axis title rectangle
    QRect titleX;   // horizontal axis title rectangle
    StructDrawAxisScale scaleX;
    StructDrawAxisScale scaleY;
};

// Margins, background and frame: the same fields, in the same order, in every renderer's
// parameter record.
struct StructDrawBackground
{
    int32_t leftMargin, rightMargin, topMargin, bottomMargin;
    int32_t backgroundMode;                 // 0 none, 1 whole target, 2 outside the plot (3: plot only, image renderers)
    const QColor *backgroundColour;         // null: invalid colour
    const QColor *backgroundGradientEnd;    // set: vertical gradient
    int32_t frameWidth;                     // also added to each margin
    const QColor *frameColour;              // frame drawn only when set and width > 0
    const QColor *frameGradientEnd;
};

// The per-axis working state of a paint.
struct StructDrawAxisState
{
    StructDrawAxisScale scale;
    int32_t labelOffset;  // pixels from the band's inner edge to the labels
    QSize labelMax;       // largest label
    int32_t labelExtent;  // pixels per label for the tick density test
    int32_t titleExtent;  // pixels along the axis
    QRect titleRect;
};

// Shared frame code. Subclasses (the renderer classes) provide the label operations.
class CDrawAxisCore
{
public:
    virtual ~CDrawAxisCore() = default;

    // Value to pixel on one scale (below min: the origin; above max: the far end).
    static int32_t ValueToPixel(int32_t value, const StructDrawAxisScale &scale);
    // Mouse position to axis values; false (output untouched) outside the plot rectangle.
    static bool PixelToValue(const QPoint &point, const StructDrawXyResult &result, QPoint *values);

    // Size of a zero-terminated 16-bit text in a font, measured on the painter's device while a
    // paint runs (with mnemonics).
    QSize TextSize(const char16_t *text, const QFont &font) const;

    virtual bool DrawData();
    virtual bool GetTickLabelX(int32_t value, const StructDrawAxis *axis, const StructDrawAxisScale *scale);
    virtual bool GetTickLabelY(int32_t value, const StructDrawAxis *axis, const StructDrawAxisScale *scale);
    virtual bool GetAxisTitleX(const StructDrawAxis *axis);
    virtual bool GetAxisTitleY(const StructDrawAxis *axis);

    // The label record the label operations fill.
    StructDrawLabel m_label;

protected:
    CDrawAxisCore();

    // The plain "%d" tick label of an integer axis.
    bool BaseTickLabel(int32_t value, const StructDrawAxis *axis, const StructDrawAxisScale *scale);
    // Frequency tick labels: the axis range 0 .. max runs linearly from f1 to f2 (Hz).
    bool FrequencyTickLabel(int32_t value, const StructDrawAxis *axis, const StructDrawAxisScale *scale, uint64_t f1,
                            uint64_t f2, bool signedKilohertz);
    // Fills the label attributes (font, colours, line width, tick length) of a major or minor tick.
    void SetLabelAttributes(const StructDrawAxis *axis, bool major);

    QRect WorkArea(const QRect &target, const StructDrawBackground &bg, bool withMargins) const;
    // Cuts the rectangle 'cut' (legend or colour scale) away from b at the side given by 'place'
    // (1 bottom, 2 top, 3 left, 4 right, 5-7 bottom); an invalid cut changes nothing.
    static QRect CutAway(QRect b, const QRect &cut, int place);
    bool LayoutAxisX(const StructDrawAxis *axisX, const StructDrawAxis *axisY, const QRect &cut, int cutPlace);
    bool LayoutAxisY(const StructDrawAxis *axisY, const StructDrawAxis *axisX);
    void LayoutPlot(const StructDrawAxis *axisX, const StructDrawAxis *axisY, bool withX, bool withY);
    bool ScaleAxis(const StructDrawAxis *axis, bool horizontal, int32_t length, const StructDrawAxis *axisY,
                   StructDrawAxisState *state);
    bool DrawAxisX(const StructDrawAxis *axisX, const StructDrawAxis *axisY, bool gridOnly, bool allowGrid);
    bool DrawAxisY(const StructDrawAxis *axisY, const StructDrawAxis *axisX, bool gridOnly, bool allowGrid);
    void DrawTick(const QPoint &p, int direction, int offset, const QSize &labelMax, const QRect &avoid);
    void DrawGridLine(const QPoint &p, int direction, const StructDrawAxis *axisY);
    void DrawLabelText(const QRect &rect, int alignment);
    // Background and frame; 'target' is the rectangle they work on.
    bool DrawBackgroundFrame(const StructDrawBackground &bg, const QRect &target, bool plotOnly);

    enum Direction { DirDown, DirUp, DirLeft, DirRight };

    QRect m_work;        // work area A
    QRect m_bandX;       // horizontal label band
    QRect m_bandY;       // vertical label band
    QRect m_barX;        // horizontal axis bar
    QRect m_barY;        // vertical axis bar
    QRect m_legendRect;  // legend rectangle (colour scale rectangle in the image renderers)
    QSize m_legendSize;  // legend (or colour scale) total size
    QSize m_itemSize;    // legend item (or sample text) size
    StructDrawAxisState m_x;
    StructDrawAxisState m_y;
    QPainter *m_painter = nullptr;
    StructDrawXyResult *m_result = nullptr;
};

// Axis places from the position bits.
int DrawAxisPlaceX(const StructDrawAxis *axis); // 0 bottom, 1 top, 2 centre
int DrawAxisPlaceY(const StructDrawAxis *axis); // 0 left, 1 right, 2 centre

// The frame fields that the waterfall and density parameter records begin with.
struct StructDrawFrameParam
{
    int32_t x, y, width, height;   // target rectangle
    uint32_t options;              // see DRAW_FRAME_* below; bits 4-6 colour scale place
    StructDrawAxis axisY;          // the time (waterfall) or level (density) axis
    StructDrawAxis axisX;          // the frequency axis
    StructDrawBackground background;
};

enum : uint32_t {
    DRAW_FRAME_UNCHANGED = 0x1,  // density only: the data is unchanged since the last paint
    DRAW_FRAME_AXIS_Y = 0x2,
    DRAW_FRAME_AXIS_X = 0x4,
    DRAW_FRAME_BACKGROUND = 0x8,
    DRAW_FRAME_SCALE_SHIFT = 4,  // bits 4-6: 0 none, 1 bottom, 2 top, 3 left, 4 right, 5-7 bottom
};

// The frame of the image renderers (waterfall and density): work area, colour scale, axes,
// background; the image itself comes from DrawImage.
class CDrawImageFrame : public CDrawAxisCore
{
protected:
    // colours: the parameter colour table with 'count' entries (256 or 100).
    bool DrawFrame(QPainter *painter, const StructDrawFrameParam *param, StructDrawXyResult *result,
                   const uint32_t *colours, int count);
    virtual bool DrawImage() = 0;
    // Label operations of the image renderers: both axes use the plain labels unless a subclass
    // overrides GetTickLabelX.
    bool GetTickLabelY(int32_t value, const StructDrawAxis *axis, const StructDrawAxisScale *scale) override;

    void LayoutColourScale(int count);
    void DrawColourScale(const uint32_t *colours, int count);
    int ColourScalePlace() const;

    // Smooth scaling of an indexed image (keeping the aspect ratio). The indexed image is first
    // expanded into a 32-bit image that lives between paints: scaling that is several times
    // faster than letting QImage scale the indexed one, and a paint allocates no large buffer.
    QImage ScaledSmooth(const QImage &indexed, const QSize &size);
    // ARGB of a table entry: low 24 bits colour, top byte transparency (0 opaque).
    static QRgb TableColour(uint32_t entry) { return ((255u - (entry >> 24)) << 24) | (entry & 0xFFFFFFu); }

    const StructDrawFrameParam *m_frame = nullptr;
    QImage m_expanded; // 32-bit form of the indexed image, reused between paints
};
