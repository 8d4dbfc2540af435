/*
 * Holds the shared frequency and duration texts, the frequency tick labels of the axis core, and
 * two overlay renderers. CDrawSpectrumXy labels its horizontal axis with frequencies from
 * startFrequency to stopFrequency. Clipped to the plot, it draws a selection, a marker and a level
 * line. CDrawXy labels its horizontal axis with clock times baseTime + value seconds and draws a
 * selection and a marker. Both draw through DrawMarker and DrawSelection, which use the painter
 * and the result's X scale, so they work only while a paint has set m_painter and m_result.
 */
#include "drawspectrumxy.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>
#include <QTime>
#include <cmath>
#include <cstdlib>

// ---- texts ----

QString FormatFrequency(int64_t f, bool signedKilohertz)
{
    QString s;
    // Each piece goes in only while at least two characters of the 31 are free.
    auto add = [&s](const QString &piece) {
        // A piece is added only while the text has at most 29 characters, and the result is cut at
        // 31.
        if (31 - s.size() >= 2) {
            s += piece;
            if (s.size() > 31)
                s.truncate(31);
        }
    };
    const int64_t g = f / 1000000000;
    // m is the magnitude, taken in unsigned arithmetic so the most negative value cannot overflow.
    // The sign comes only from the leading number.
    const uint64_t m = f < 0 ? uint64_t(0) - uint64_t(f) : uint64_t(f);
    if (g != 0) {
        add(QString::number(g));
        // 1200000000 gives g 1, mhz 200 and rest 0, hence 1.200 and GHz on the next line. An exact
        // 2 GHz gives just 2. A remainder below 1 MHz adds a six-digit group.
        const uint64_t mhz = (m / 1000000) % 1000, rest = m % 1000000;
        if (mhz != 0 || rest != 0) {
            add(QStringLiteral(".%1").arg(mhz, 3, 10, QLatin1Char('0')));
            if (rest != 0)
                add(QStringLiteral(".%1").arg(rest, 6, 10, QLatin1Char('0')));
        }
        add(QStringLiteral("\nGHz"));
        return s;
    }
    // This is reached only below 1 GHz in magnitude, so mhz is zero exactly when |f| is below 1
    // MHz.
    const int64_t mhz = (f / 1000000) % 1000;
    if (mhz != 0) {
        add(QString::number(mhz));
        const uint64_t r = m % 1000000;
        if (r != 0) {
            // The fraction uses the fewest digits that keep it exact. For 390012500, r is 12500;
            // the first divisor that divides it is 100, so 125 padded to four digits gives
            // 390.0125.
            static const struct { uint64_t div; int digits; } forms[] = {
                {100000, 1}, {10000, 2}, {1000, 3}, {100, 4}, {10, 5}, {1, 6}};
            for (const auto &form : forms) {
                if (r % form.div == 0) {
                    add(QStringLiteral(".%1").arg(r / form.div, form.digits, 10, QLatin1Char('0')));
                    break;
                }
            }
        }
        add(QStringLiteral("\nMHz"));
        return s;
    }
    const int64_t khz = f / 1000;
    add(signedKilohertz && khz >= 0 ? QStringLiteral("+%1").arg(khz) : QString::number(khz));
    const uint64_t k = m % 1000;
    // Trailing zeros are dropped: 12340 gives 12.34, 12500 gives 12.5, and 12345 gives 12.345.
    if (k != 0) {
        if (k % 100 == 0)
            add(QStringLiteral(".%1").arg(k / 100));
        else if (k % 10 == 0)
            add(QStringLiteral(".%1").arg(k / 10, 2, 10, QLatin1Char('0')));
        else
            add(QStringLiteral(".%1").arg(k, 3, 10, QLatin1Char('0')));
    }
    add(QStringLiteral("\nkHz"));
    return s;
}

QString FormatDuration(int64_t d)
{
    // The clock form exists only from 0 to 86399 seconds. The bracketed unit follows the
    // magnitude: 75 gives 01:15 with [mm:ss], and 42 gives 42 with [s].
    const QTime t = (d >= 0 && d < 86400) ? QTime::fromMSecsSinceStartOfDay(int(d * 1000)) : QTime();
    if (d >= 3600)
        return QCoreApplication::translate("CDrawXy", "%1\n[hh:mm:ss]").arg(t.toString(QStringLiteral("hh:mm:ss")));
    if (d >= 60)
        return QCoreApplication::translate("CDrawXy", "%1\n[mm:ss]").arg(t.toString(QStringLiteral("mm:ss")));
    return QCoreApplication::translate("CDrawXy", "%1\n[s]").arg(t.toString(QStringLiteral("s")));
}

bool CDrawAxisCore::FrequencyTickLabel(int32_t v, const StructDrawAxis *axis, const StructDrawAxisScale *scale,
                                       uint64_t f1, uint64_t f2, bool signedKilohertz)
{
    m_label.text[0] = 0;
    m_label.major = false;
    m_label.flags = 0;
    if (!axis)
        return false;
    // The axis maximum n is the last bin: value 0 is f1 and n is f2. An axis whose maximum is 0
    // gets an empty minor label.
    const int32_t n = axis->max;
    if (n == 0) {
        SetLabelAttributes(axis, false);
        return true;
    }
    if (axis->kind != 0)
        return false;
    bool major = false;
    const bool stepped = scale && scale->tickStep > 0 && scale->majorStep > 0;
    // With both steps set, the axis ends are major, and values off the tick step get an empty
    // minor label.
    if (stepped) {
        if (v == axis->min || v == axis->max) {
            major = true;
        } else if (v % scale->tickStep != 0) {
            SetLabelAttributes(axis, false);
            return true;
        }
    }
    // Values within one of n/2 count as the centre and show fMid as a major label.
    const bool middle = std::llabs(int64_t(v) - int64_t(n >> 1)) <= 1;
    const uint64_t fMid = f1 + (f2 - f1) / 2;
    uint64_t f;
    uint32_t flags = 0;
    // Without a scale this is a layout call at the maximum. It takes whichever of fMid and f2 has
    // the larger remainder below 1 MHz.
    if (!scale && v == n) {
        // The layout measures the widest label at the maximum.
        f = (fMid % 1000000) > (f2 % 1000000) ? fMid : f2;
        major = middle;
    } else if (v == 0) {
        f = f1;
        major = major || middle;
    } else if (v == n) {
        f = f2;
        major = major || middle;
    } else if (middle) {
        f = fMid;
        major = true;
    } else {
        // Interior values interpolate linearly: f1 100 MHz, f2 110 MHz and n 1000 give 10 kHz per
        // bin, so value 123 is 101.23 MHz.
        const double binHz = (double(f2) - double(f1)) / n;
        const double d = binHz * v + double(f1);
        int64_t fi = int64_t(std::trunc(d));
        // Round to 100 kHz, or finer when the ticks stand closer: to the largest power of ten
        // that is not above the tick step, so that neighbouring labels never read the same.
        int64_t unit = 100000;
        if (stepped) {
            const double stepHz = binHz * scale->tickStep;
            // A tick step of 5 bins (50 kHz) lowers the unit to 10 kHz, so 101.23 MHz stays. A
            // step of 50 bins (500 kHz) keeps 100 kHz.
            while (unit > 1 && double(unit) > stepHz)
                unit /= 10;
        }
        const int64_t r = fi % unit;
        // Halves round up. At 100 kHz, 101.23 MHz leaves r = 30 kHz, below half, so it becomes
        // 101.2 MHz.
        fi = fi - r + (2 * r >= unit ? unit : 0);
        f = uint64_t(fi);
        major = false;
        // Interior labels are never major and ask for the double-sized label box.
        flags = 1;
    }
    DrawText_Set(m_label.text, 128, FormatFrequency(int64_t(f), signedKilohertz));
    SetLabelAttributes(axis, major);
    m_label.flags = flags;
    return true;
}

// ---- overlays ----

CDrawXyOverlay::CDrawXyOverlay()
{
    markerFont.setPointSize(9);
}

bool CDrawXyOverlay::InRangeX(int32_t v) const
{
    // DRAW_VALUE_NONE, or a value outside the X axis limits, hides the overlay.
    return v != DRAW_VALUE_NONE && m_param && m_param->axisX.min <= v && v <= m_param->axisX.max;
}

void CDrawXyOverlay::DrawMarker(QRect *boxOut, int32_t value, const QString &text, const QFont &font,
                                const QColor &lineColour, const QColor &boxColour_, const QColor &boxTextColour_,
                                EnumMarkerPlacement placement)
{
    const QRect &p = m_result->plot;
    const int x = ValueToPixel(value, m_result->scaleX);
    const int lw = markerLineWidth;
    // The line is lw pixels wide around x: lw 3 at x 100 covers 99 to 101.
    const int left = x - (lw >> 1);
    m_painter->fillRect(QRect(QPoint(left, p.top()), QPoint(left + lw - 1, p.bottom())), lineColour);

    const QFontMetrics fm(font, m_painter->device());
    const QSize ts = fm.size(Qt::TextShowMnemonic, text);
    // The box is the text width plus 4 wide and sits at the plot top, the text height plus 2
    // pixels tall.
    const int g = ts.width() + 4;
    const int top = p.top(), bottom = p.top() + ts.height() + 1;
    auto box = [&](int l) { return QRect(QPoint(l, top), QPoint(l + g, bottom)); };
    const QRect leftBox = box(x - g), centred = box(x - g / 2), rightBox = box(x), pinned = box(p.left());
    const bool centredFits = x - g / 2 >= p.left() && x + g / 2 < p.right();
    QRect r;
    switch (placement) {
    // Left preference: the box ends at the line if it stays inside the plot. Otherwise it is
    // centred, else it starts at the line, else it starts at the plot's left edge.
    case MarkerPreferLeft:
        if (x - g >= p.left())
            r = leftBox;
        else if (centredFits)
            r = centred;
        else if (x + g < p.right())
            r = rightBox;
        else
            r = pinned;
        break;
    // Right preference tries the box that starts at the line, then centred. A left box that would
    // cross the plot's left edge is pinned there instead.
    case MarkerPreferRight:
        if (x + g < p.right())
            r = rightBox;
        else if (centredFits)
            r = centred;
        else if (x - g < p.left())
            r = pinned;
        else
            r = leftBox;
        break;
    default:
        if (centredFits)
            r = centred;
        else if (x + g < p.right())
            r = rightBox;
        else if (x - g < p.left())
            r = pinned;
        else
            r = leftBox;
        break;
    }
    m_painter->fillRect(r, boxColour_);
    m_painter->setBrush(Qt::NoBrush);
    m_painter->setFont(font);
    m_painter->setPen(boxTextColour_);
    m_painter->drawText(r, Qt::AlignCenter | Qt::TextShowMnemonic, text);
    // The outline is one pixel smaller at right and bottom, so a 1-pixel pen stays within the
    // filled box.
    m_painter->setPen(QPen(boxTextColour_, 1));
    m_painter->drawRect(r.adjusted(0, 0, -1, -1));
    if (boxOut)
        *boxOut = r;
}

void CDrawXyOverlay::DrawSelection()
{
    const QRect &p = m_result->plot;
    const int a = ValueToPixel(selectionStart, m_result->scaleX);
    const int b = ValueToPixel(selectionEnd, m_result->scaleX);
    const QString w = SelectionWidthText();
    const QFontMetrics fm(markerFont, m_painter->device());
    const QSize s1 = fm.size(Qt::TextShowMnemonic, w);
    const int h2 = fm.size(Qt::TextShowMnemonic, selectionStartText).height();
    // The width text takes a second row below the marker boxes, whose height follows the start
    // text.
    const int top = p.top() + h2 + 4, bottom = top + s1.height() + 4;
    int l, r;
    // The width text goes between the edges if it fits with 5 pixels on each side, else right of
    // the end edge within the plot, else left of the start edge.
    if (s1.width() < b - a - 10) {
        l = a + 5;
        r = b - 5;
    } else if (b + s1.width() + 5 <= p.right()) {
        l = b + 5;
        r = b + s1.width() + 5;
    } else {
        l = a - s1.width() - 5;
        r = a - 5;
    }
    m_painter->setBrush(Qt::NoBrush);
    m_painter->setFont(markerFont);
    m_painter->setPen(selectionTextColour);
    m_painter->drawText(QRect(QPoint(l, top), QPoint(r, bottom)), Qt::AlignCenter | Qt::TextShowMnemonic, w);
    // The two boxes point away from each other: the edge further left prefers left, and the other
    // prefers right.
    DrawMarker(nullptr, selectionStart, selectionStartText, markerFont, markerLineColour, boxColour, boxTextColour,
               selectionStart > selectionEnd ? MarkerPreferRight : MarkerPreferLeft);
    DrawMarker(nullptr, selectionEnd, selectionEndText, markerFont, markerLineColour, boxColour, boxTextColour,
               selectionStart <= selectionEnd ? MarkerPreferRight : MarkerPreferLeft);
}

// ---- spectrum ----

CDrawSpectrumXy::CDrawSpectrumXy() = default;

bool CDrawSpectrumXy::DrawData()
{
    const QRect &p = m_result->plot;
    m_painter->setClipRect(p);
    if (InRangeX(selectionStart) && InRangeX(selectionEnd))
        DrawSelection();
    if (InRangeX(markerPosition))
        DrawMarker(nullptr, markerPosition, markerText, markerFont, markerLineColour, boxColour, boxTextColour,
                   MarkerCentred);
    // The level line is drawn last, over the selection and marker. It is a band levelLineWidth
    // tall centred on the level's pixel, drawn only while the level lies within the vertical axis
    // limits.
    if (level != DRAW_VALUE_NONE && m_param->axisY.min <= level && level <= m_param->axisY.max) {
        const int y = ValueToPixel(level, m_result->scaleY) - (levelLineWidth >> 1);
        m_painter->fillRect(QRect(p.left(), y, p.width(), levelLineWidth), levelLineColour);
    }
    return true;
}

bool CDrawSpectrumXy::GetTickLabelX(int32_t value, const StructDrawAxis *axis, const StructDrawAxisScale *scale)
{
    return FrequencyTickLabel(value, axis, scale, startFrequency, stopFrequency, false);
}

bool CDrawSpectrumXy::GetTickLabelY(int32_t value, const StructDrawAxis *axis, const StructDrawAxisScale *scale)
{
    return BaseTickLabel(value, axis, scale);
}

QString CDrawSpectrumXy::SelectionWidthText() const
{
    return FormatFrequency(int64_t(selectionWidth));
}

// ---- level over time ----

CDrawXy::CDrawXy()
    : baseTime(QDateTime::currentSecsSinceEpoch() / 60 * 60)
{
}

bool CDrawXy::DrawData()
{
    m_painter->setClipRect(m_result->plot);
    if (InRangeX(selectionStart) && InRangeX(selectionEnd))
        DrawSelection();
    // A marker at the axis maximum is not drawn.
    if (InRangeX(markerPosition) && markerPosition < m_param->axisX.max)
        DrawMarker(nullptr, markerPosition, markerText, markerFont, markerLineColour, boxColour, boxTextColour,
                   MarkerCentred);
    return true;
}

bool CDrawXy::GetTickLabelX(int32_t v, const StructDrawAxis *axis, const StructDrawAxisScale *scale)
{
    m_label.text[0] = 0;
    m_label.major = false;
    m_label.flags = 0;
    if (!axis || axis->kind != 0)
        return false;
    const bool stepped = scale && scale->tickStep > 0 && scale->majorStep > 0;
    // The axis ends are always major. With both steps set, values off the tick step get an empty
    // minor label, and multiples of the major step are major.
    const bool end = v == axis->min || v == axis->max;
    bool major;
    if (stepped) {
        if (end) {
            major = true;
        } else if (v % scale->tickStep != 0) {
            SetLabelAttributes(axis, false);
            return true;
        } else {
            major = v % scale->majorStep == 0;
        }
    } else {
        major = end;
    }
    // Values are seconds after baseTime, which the constructor sets to the current time cut to the
    // whole minute.
    const QDateTime dt = QDateTime::fromSecsSinceEpoch(baseTime + v, utc ? Qt::UTC : Qt::LocalTime);
    if (!dt.isValid())
        return false;
    const QTime t = dt.time();
    const int hh = t.hour(), mm = t.minute(), ss = t.second();
    auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    QString text;
    // On a whole minute the label reads h:mm. Otherwise an interior label reads just the seconds
    // when the major step is at most 60, and h:mm:ss in the other cases. With base 12:00:00, value
    // 60 gives 12:01.
    if (major) {
        if (ss == 0)
            text = QStringLiteral("%1:%2").arg(hh).arg(two(mm));
        else if (!end && scale && scale->majorStep <= 60)
            text = two(ss);
        else
            text = QStringLiteral("%1:%2:%3").arg(hh).arg(two(mm), two(ss));
        // With both steps at 60 seconds, an interior label stays major only every 300 seconds from
        // baseTime. The others keep their text but take minor attributes.
        if (scale && scale->tickStep == scale->majorStep && scale->tickStep == 60 && !end)
            major = v % 300 == 0;
    } else if (stepped && scale->majorStep > 60) {
        if (ss == 0)
            text = QString::number(mm);
    } else if (stepped) {
        text = QString::number(ss == 0 ? mm : ss);
    } else {
        text = two(mm) + QLatin1Char(':') + two(ss);
    }
    DrawText_Set(m_label.text, 128, text);
    SetLabelAttributes(axis, major);
    m_label.flags = 0;
    return true;
}

bool CDrawXy::GetTickLabelY(int32_t value, const StructDrawAxis *axis, const StructDrawAxisScale *scale)
{
    return BaseTickLabel(value, axis, scale);
}

QString CDrawXy::SelectionWidthText() const
{
    return FormatDuration(selectionDuration);
}
