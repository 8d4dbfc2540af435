#pragma once
// Shared set-up for the renderer tests: one style (fonts, clearly distinct colours) and
// helpers that fill axis and frame records the way the diagram widgets do.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <initializer_list>
#include <cstring>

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
