#pragma once
// The spectrum renderer (x values are bins, labelled as frequencies) and the level-over-time
// renderer (x values are seconds after a base time, labelled as clock times). Both draw a
// selection and a marker line over the diagram; the spectrum renderer also a level line.
#include "drawxyaxsis.h"

#include <QString>

// Marker and selection overlays shared by both renderers.
class CDrawXyOverlay : public CDrawXyAxsis
{
    Q_OBJECT
public:
    enum EnumMarkerPlacement { MarkerCentred, MarkerPreferLeft, MarkerPreferRight };

    // Draws one marker line at x value 'value' with its text box; 'box' receives the box.
    void DrawMarker(QRect *box, int32_t value, const QString &text, const QFont &font, const QColor &lineColour,
                    const QColor &boxColour, const QColor &boxTextColour, EnumMarkerPlacement placement);
    // Draws both selection edges with their texts and the width text between them.
    void DrawSelection();

    int32_t markerPosition = DRAW_VALUE_NONE;
    QString markerText;
    QColor boxColour = QColor(0xBB, 0xDD, 0xFF);
    QColor boxTextColour = QColor(0, 0, 0);
    QFont markerFont;
    QColor markerLineColour = QColor(0x00, 0x00, 0xC9);
    int32_t markerLineWidth = 2;
    int32_t selectionStart = DRAW_VALUE_NONE;
    int32_t selectionEnd = DRAW_VALUE_NONE;
    QColor selectionBandColour = QColor(0x3A, 0xC2, 0xE9);
    QColor selectionBandGradientEnd = QColor(0x3A, 0xC2, 0xE9);
    QString selectionStartText;
    QString selectionEndText;
    QColor selectionBandTextColour = QColor(0, 0, 0);
    QColor selectionTextColour = QColor(0, 0, 0);

protected:
    CDrawXyOverlay();
    // The text shown between the selection edges.
    virtual QString SelectionWidthText() const = 0;
    bool InRangeX(int32_t v) const;
};

class CDrawSpectrumXy : public CDrawXyOverlay
{
    Q_OBJECT
public:
    CDrawSpectrumXy();

    bool DrawData() override;
    bool GetTickLabelX(int32_t value, const StructDrawAxis *axis, const StructDrawAxisScale *scale) override;
    bool GetTickLabelY(int32_t value, const StructDrawAxis *axis, const StructDrawAxisScale *scale) override;

    uint64_t startFrequency = 390000000;  // Hz at x value 0
    uint64_t stopFrequency = 400000000;   // Hz at the x axis maximum
    uint64_t selectionWidth = 0;          // Hz, shown between the selection edges
    int32_t levelLineWidth = 1;
    int32_t level = DRAW_VALUE_NONE;      // y value of the level line
    QColor levelLineColour = QColor(0x8B, 0x00, 0x00);

protected:
    QString SelectionWidthText() const override;
};

class CDrawXy : public CDrawXyOverlay
{
    Q_OBJECT
public:
    CDrawXy();

    bool DrawData() override;
    bool GetTickLabelX(int32_t value, const StructDrawAxis *axis, const StructDrawAxisScale *scale) override;
    bool GetTickLabelY(int32_t value, const StructDrawAxis *axis, const StructDrawAxisScale *scale) override;

    bool utc = true;            // tick times in UTC, else local time
    int64_t baseTime;           // seconds since 1970 at x value 0
    int64_t selectionDuration = 0;

protected:
    QString SelectionWidthText() const override;
};
