#pragma once
// Shared set-up for the renderer tests: one style (fonts, clearly distinct colours), helpers
// that fill axis and frame records the way the diagram widgets do, and pixel probes for the
// pictures the tests keep.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QVector>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "common_widgets/drawaxiscore.h"

struct RenderStyle
{
    QFont labelFont;
    QFont titleFont;
    QColor text{20, 20, 20};
    QColor minorLine{255, 0, 0};    // minor tick marks: pure red
    QColor majorLine{0, 0, 255};    // major tick marks: pure blue
    QColor bar{0, 0, 0};
    QColor grid{200, 200, 200};
    QColor background{255, 255, 255};

    RenderStyle()
    {
        labelFont.setPointSize(8);
        titleFont.setPointSize(8);
        titleFont.setBold(true);
    }
};

// An integer axis with the given range and tick candidates (step, major step pairs).
inline void setupAxis(StructDrawAxis &a, const RenderStyle &s, int32_t min, int32_t max,
                      std::initializer_list<std::pair<int32_t, int32_t>> steps, const QString &title)
{
    std::memset(static_cast<void *>(&a), 0, sizeof a);
    a.kind = 0;
    a.min = min;
    a.max = max;
    int i = 0;
    for (const auto &st : steps) {
        if (i >= 20)
            break;
        a.tickSteps[i] = st.first;
        a.majorSteps[i] = st.second;
        ++i;
    }
    DrawText_Set(a.title, 32, title);
    a.titleFont = &s.titleFont;
    a.titleColour = &s.text;
    a.minorLabelFont = &s.labelFont;
    a.minorLabelColour = &s.text;
    a.majorLabelFont = &s.labelFont;
    a.majorLabelColour = &s.text;
    a.labelGap = 2;
    a.barColour = &s.bar;
    a.barThickness = 1;
    a.minimumBand = 0;
    a.minorTickLength = 4;
    a.minorLineWidth = 1;
    a.minorLineColour = &s.minorLine;
    a.majorTickLength = 4;
    a.majorLineWidth = 1;
    a.majorLineColour = &s.majorLine;
    a.position = 0;
}

inline void setupBackground(StructDrawBackground &b, const RenderStyle &s, int mode = 1)
{
    std::memset(static_cast<void *>(&b), 0, sizeof b);
    b.backgroundMode = mode;
    b.backgroundColour = &s.background;
}

inline QImage blankImage(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(255, 255, 255));
    return img;
}

inline QRgb rgbAt(const QImage &img, int x, int y)
{
    return img.pixel(x, y) | 0xFF000000u;
}

inline bool near(QRgb a, QRgb b, int tolerance = 0)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// ---- pixel probes ----

// Text ink: dark on every channel (labels are drawn near black on light ground).
inline bool isInk(QRgb c)
{
    return qRed(c) < 128 && qGreen(c) < 128 && qBlue(c) < 128;
}

// Bounding box of the pixels of 'area' (clipped to the image) that 'match'; null when none.
template <typename Match> QRect boundsWhere(const QImage &img, const QRect &area, Match match)
{
    const QRect a = area & img.rect();
    int l = INT_MAX, t = INT_MAX, r = INT_MIN, b = INT_MIN;
    for (int y = a.top(); y <= a.bottom(); ++y)
        for (int x = a.left(); x <= a.right(); ++x)
            if (match(rgbAt(img, x, y))) {
                l = std::min(l, x);
                r = std::max(r, x);
                t = std::min(t, y);
                b = std::max(b, y);
            }
    return l > r ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

inline QRect inkBounds(const QImage &img, const QRect &area)
{
    return boundsWhere(img, area, isInk);
}

inline int countRgb(const QImage &img, const QRect &area, QRgb colour)
{
    const QRect a = area & img.rect();
    int n = 0;
    for (int y = a.top(); y <= a.bottom(); ++y)
        for (int x = a.left(); x <= a.right(); ++x)
            n += rgbAt(img, x, y) == colour;
    return n;
}

// The tick values of a drawn scale: min, min + step, ... up to max; empty without ticks.
inline QVector<int> tickValues(const StructDrawAxisScale &s)
{
    QVector<int> v;
    if (s.tickStep > 0)
        for (qint64 t = s.min; t <= s.max; t += s.tickStep)
            v << int(t);
    return v;
}

// Checks the tick labels of an axis at the bottom (horizontal) or at the left (vertical): each
// tick that has room before the end title has text centred on its tick, in the band beyond the
// tick marks, apart from its neighbours' texts. The end title's box must hold text too.
// Returns what is wrong, empty when nothing.
inline QString tickLabelFaults(const QImage &img, const StructDrawXyResult &res, const StructDrawAxis &axis,
                               bool horizontal)
{
    const StructDrawAxisScale &s = horizontal ? res.scaleX : res.scaleY;
    const QRect &title = horizontal ? res.titleX : res.titleY;
    const QRect &p = res.plot;
    const QVector<int> ticks = tickValues(s);
    if (ticks.size() < 3)
        return QStringLiteral("only %1 ticks").arg(ticks.size());
    if (inkBounds(img, title).isNull())
        return QStringLiteral("no end title");
    // Bar and tick marks take the first pixels beside the plot; the labels begin after the gap.
    // The band's last row is the first of what lies beyond (a colour scale's outline, say).
    const int beyond = 2 + axis.labelGap + std::max(axis.minorTickLength, axis.majorTickLength);
    const int spacing = std::abs(CDrawAxisCore::ValueToPixel(ticks[1], s) - CDrawAxisCore::ValueToPixel(ticks[0], s));
    QString faults;
    for (const int v : ticks) {
        const int at = CDrawAxisCore::ValueToPixel(v, s);
        const QRect window = horizontal
            ? QRect(QPoint(at - spacing / 2 + 1, p.bottom() + beyond), QPoint(at + spacing / 2 - 1, title.bottom() - 1))
            : QRect(QPoint(title.left(), at - spacing / 2 + 1),
                    QPoint(p.left() - beyond, std::min(at + spacing / 2 - 1, p.bottom() + beyond - 1)));
        if (window.adjusted(-spacing, -spacing, spacing, spacing).intersects(title))
            continue;
        // Half-way to the next tick (right, or up) the labels leave a gap, else one window could
        // see parts of two.
        const QRect gap = horizontal ? QRect(window.right() + 1, window.top(), 1, window.height())
                                     : QRect(window.left(), window.top() - 1, window.width(), 1);
        const QRect ink = inkBounds(img, window);
        // Centred under a horizontal tick; beside a vertical one, right-aligned next to the marks.
        const bool placed = !ink.isNull() && (qint64(v) + s.tickStep > s.max || inkBounds(img, gap).isNull())
            && (horizontal ? std::abs(ink.center().x() - at) <= 2
                           : std::abs(ink.center().y() - at) <= 4 && ink.right() >= window.right() - 4);
        if (!placed)
            faults += QStringLiteral(" %1@%2:(%3,%4 %5x%6)")
                          .arg(v).arg(at).arg(ink.x()).arg(ink.y()).arg(ink.width()).arg(ink.height());
    }
    return faults;
}

// The grid lines of one scale where they cross the row (horizontal scale) or the column
// (vertical scale) 'across': at each tick value within [from, to] a pixel in one of the line
// colours, half a step further none. Returns the values where that fails.
inline QString gridFaults(const QImage &img, const StructDrawAxisScale &s, bool horizontal, int across,
                          const QVector<QRgb> &colours, int from = INT_MIN, int to = INT_MAX)
{
    auto lineAt = [&](int v) {
        const int at = CDrawAxisCore::ValueToPixel(v, s);
        return colours.contains(horizontal ? rgbAt(img, at, across) : rgbAt(img, across, at));
    };
    QString faults;
    int checked = 0;
    for (const int v : tickValues(s)) {
        if (v < from || v > to)
            continue;
        ++checked;
        if (!lineAt(v) || (qint64(v) + s.tickStep <= std::min(to, s.max) && lineAt(v + s.tickStep / 2)))
            faults += QStringLiteral(" %1").arg(v);
    }
    return checked < 3 ? QStringLiteral("only %1 lines").arg(checked) : faults;
}
