#pragma once
// Small helpers the diagram widgets share to fill renderer records.
#include <QColor>
#include <QFont>
#include <QString>

#include "common_widgets/drawaxiscore.h"

struct StructAxisLook
{
    const QFont *font;
    const QFont *fontBold;
    const QColor *titleColour;      // title and minor labels
    const QColor *majorLabelColour;
    const QColor *barColour;
    const QColor *minorLineColour;
    const QColor *majorLineColour;
    int32_t minimumBand;
    uint32_t position;
};

// Fills an integer axis with the common tick and label look (label gap 1, bar 2 wide, ticks
// 3 long and 1 wide). Steps end at the first 0; majors may be null.
void DiagramAxis_Fill(StructDrawAxis *axis, int32_t min, int32_t max, const int32_t *steps, const int32_t *majors,
                      int stepCount, const QString &title, const StructAxisLook &look);

struct StructColorMapPoint
{
    int position;
    uint32_t rgb;
};

// A colour map of 'size' entries: entry 0 is 0xFF000000 (transparent, the background shows),
// the others linear blends between the control points, each channel rounded and limited to
// 0..255, opaque.
void DiagramColorMap_Build(uint32_t *map, int size, const StructColorMapPoint *points, int count);
