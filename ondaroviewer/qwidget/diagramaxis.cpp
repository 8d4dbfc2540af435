/*
 * Fills renderer records for the diagram widgets: DiagramAxis_Fill copies range, steps, title and
 * look into an axis record, and DiagramColorMap_Build fills a colour table by blending between
 * control points.
 */
#include "diagramaxis.h"

void DiagramAxis_Fill(StructDrawAxis *axis, int32_t min, int32_t max, const int32_t *steps, const int32_t *majors,
                      int stepCount, const QString &title, const StructAxisLook &look)
{
    axis->kind = 0;
    axis->min = min;
    axis->max = max;
    // The axis holds 20 step slots; entries past stepCount, and all majors when none are given,
    // are zero.
    for (int i = 0; i < 20; ++i) {
        axis->tickSteps[i] = i < stepCount ? steps[i] : 0;
        axis->majorSteps[i] = (i < stepCount && majors) ? majors[i] : 0;
    }
    DrawText_Set(axis->title, 32, title);
    axis->titleFont = look.font;
    axis->titleColour = look.titleColour;
    axis->minorLabelFont = look.font;
    axis->minorLabelColour = look.titleColour;
    axis->majorLabelFont = look.fontBold;
    axis->majorLabelColour = look.majorLabelColour;
    axis->labelGap = 1;
    axis->barColour = look.barColour;
    axis->barThickness = 2;
    axis->minimumBand = look.minimumBand;
    axis->minorTickLength = 3;
    axis->minorLineWidth = 1;
    axis->minorLineColour = look.minorLineColour;
    axis->majorTickLength = 3;
    axis->majorLineWidth = 1;
    axis->majorLineColour = look.majorLineColour;
    axis->position = look.position;
}

#include <algorithm>
#include <cmath>

void DiagramColorMap_Build(uint32_t *map, int size, const StructColorMapPoint *points, int count)
{
    std::fill(map, map + size, 0u);
    map[0] = 0xFF000000u;
    for (int s = 0; s + 1 < count; ++s) {
        const StructColorMapPoint &a = points[s], &b = points[s + 1];
        // Each segment writes at most size entries and stops at the map's end; entries no segment
        // covers stay 0.
        const int n = std::min(b.position - a.position, size);
        for (int k = 0; k < n && a.position + k < size; ++k) {
            uint32_t rgb = 0;
            for (int shift = 16; shift >= 0; shift -= 8) {
                const double ca = (a.rgb >> shift) & 0xFF, cb = (b.rgb >> shift) & 0xFF;
                // Linear blend per channel: from 0 at position 10 to 200 at position 20, entry 15
                // gets 0 + 5 × 200 / 10 = 100.
                const long v = std::lround(ca + k * (cb - ca) / double(b.position - a.position));
                rgb |= uint32_t(std::max(0L, std::min(255L, v))) << shift;
            }
            // Negative positions are skipped, so control points may start before the map.
            if (a.position + k >= 0)
                map[a.position + k] = rgb;
        }
    }
}
