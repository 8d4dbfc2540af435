// The x/y renderer: scale and tick choice (including ranges that do not fit 32-bit
// arithmetic), the value mapping and its inverse, areas, legend, curves and background,
// checked at exact pixels of a QImage.
#include <QtTest>
#include <QGuiApplication>
#include <memory>

#include "common_widgets/drawxyaxsis.h"
#include "helper_render.h"
#include "screenshot.h"

using Steps = QVector<QPair<int, int>>;
// Each pair is (tick step, major step): setSteps copies the first value into tickSteps and the
// second into majorSteps. Registering the type lets QTest carry it as a data column.
Q_DECLARE_METATYPE(Steps)

namespace {
// The tests expect minor tick marks in kRed and major ones in kBlue. kWhite is the colour draw()
// clears the image to.
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kWhite = qRgb(255, 255, 255);

// One diagram per test: a 640×400 image with both axes over 0..100, one step pair (10, 50) and
// only the background option. Tests change param before calling draw().
struct Diagram
{
    RenderStyle style;
    // Value-initialised, so every field a test leaves alone is zero. The colours, points and areas
    // the tests point into it are locals, so they must outlive the draw() call.
    std::unique_ptr<StructDrawXyParam> param{new StructDrawXyParam{}};
    // Zeroed here and filled by Draw. Tests read plot, legend and the two scales from it
    // afterwards.
    StructDrawXyResult result{};
    QImage image;

    Diagram(int w = 640, int h = 400)
    {
        image = blankImage(w, h);
        // The target covers the whole image, so target pixels and image pixels coincide. The frame
        // checks at columns 0..3 rely on this.
        param->target = QRect(0, 0, w, h);
        setupAxis(param->axisX, style, 0, 100, {{10, 50}}, QStringLiteral("x"));
        setupAxis(param->axisY, style, 0, 100, {{10, 50}}, QStringLiteral("dB"));
        setupBackground(param->background, style);
        // Plain assignment. Tests add flags with |= or replace bits through DRAW_XY_LEGEND_MASK.
        param->options = DRAW_XY_BACKGROUND;
    }
    // All 20 slots are zeroed before the copy, so a shorter list leaves zeros after its last pair.
    // Entries beyond 20 are dropped. An empty Steps leaves every slot zero, which the tests use
    // for "no candidate step".
    void setSteps(StructDrawAxis &a, const Steps &steps)
    {
        for (int i = 0; i < 20; ++i)
            a.tickSteps[i] = a.majorSteps[i] = 0;
        for (int i = 0; i < steps.size() && i < 20; ++i) {
            a.tickSteps[i] = steps[i].first;
            a.majorSteps[i] = steps[i].second;
        }
    }
    bool draw(CDrawXyAxsis &r)
    {
        // The image is refilled on each call, so a second draw on the same Diagram starts from
        // white, as legendAtTopOverlapsPlot and areaStyleBeyondCountEndsPass need.
        image.fill(QColor(255, 255, 255));
        QPainter p(&image);
        return r.Draw(&p, param.get(), &result);
    }
};

// Pixel of a value, computed from the mapping rule itself (not from the renderer's code).
int expectedPixel(qint64 v, qint64 min, qint64 max, int from, int to)
{
    // A range with min >= max has span 0. Every value then clamps to offset 0 and lands on `from`.
    const qint64 span = min < max ? max - min : 0;
    // Dividing by at least 1 avoids a zero division for one-value ranges. Example: 0..200 over
    // pixels 10..160 gives 150/200 = 0.75 pixels per unit.
    const double ppu = double(to - from) / std::max<double>(1.0, double(span));
    // Values are clamped to the range, so anything below min maps to `from` and anything above max
    // maps to `to`.
    const qint64 d = v < min ? 0 : (v > max ? span : v - min);
    // Truncation goes toward zero, i.e. toward `from` when `to < from`. Example: v -99, min -100,
    // from 10, to -140 gives 10 − 0.75 = 9.25, which truncates to 9.
    return int(std::trunc(from + double(d) * ppu));
}
}

class TstRenderAxis : public QObject
{
    Q_OBJECT

private slots:
    // Each *_data slot fills rows for the slot of the same name. QTest runs that slot once per
    // row.
    void ticksAtChosenScale_data();
    void ticksAtChosenScale();
    void valueToPixel_data();
    void valueToPixel();
    void pixelToValueInvertsDrawing_data();
    void pixelToValueInvertsDrawing();
    void verticalAxisGrowsUpwards();
    void labelsWithoutTickStep();
    void areas_data();
    void areas();
    void areaStyleBeyondCountEndsPass();
    void curves();
    void curveFailures_data();
    void curveFailures();
    void legendAtTopOverlapsPlot();
    void legendNeedsACurve();
    void backgroundModes_data();
    void backgroundModes();
    void typicalDiagram();
};

void TstRenderAxis::ticksAtChosenScale_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<Steps>("steps");
    // The expected chosen tick step, or -1 when the renderer picks none and draws no ticks.
    QTest::addColumn<int>("step");
    QTest::addColumn<QVector<qint64>>("ticks");

    QTest::newRow("tiny") << 0 << 4 << Steps{{1, 2}} << 1 << QVector<qint64>{0, 1, 2, 3, 4};
    // Step 1 would put 40 ticks close together and is passed over. Step 10 gives five ticks from
    // -50.
    QTest::newRow("negative, too dense first") << -50 << -10 << Steps{{1, 5}, {10, 20}} << 10
                                               << QVector<qint64>{-50, -40, -30, -20, -10};
    // Both candidates would fit, and the first in the list is expected to win, even though 10 is
    // finer.
    QTest::newRow("first fitting wins") << 0 << 100 << Steps{{50, 100}, {10, 50}} << 50 << QVector<qint64>{0, 50, 100};
    // The whole int32 range: its span needs 64 bits, and the tick loop must stop at the max
    // instead of wrapping around.
    QTest::newRow("huge, whole int32") << INT32_MIN << INT32_MAX << Steps{{1000000000, 1000000000}} << 1000000000
                                       << QVector<qint64>{-2147483648LL, -1147483648LL, -147483648LL, 852516352LL,
                                                          1852516352LL};
    // Ticks count up from the minimum: 2.5e9 exceeds INT32_MAX, so the last tick is 2e9 and the
    // maximum itself gets none.
    QTest::newRow("huge, step past max") << 0 << INT32_MAX << Steps{{500000000, 1000000000}} << 500000000
                                         << QVector<qint64>{0, 500000000, 1000000000, 1500000000, 2000000000};
    // With min == max the span is 0, so no step is chosen.
    QTest::newRow("one value: no ticks") << 7 << 7 << Steps{{1, 1}} << -1 << QVector<qint64>{};
    QTest::newRow("no candidate") << 0 << 100 << Steps{} << -1 << QVector<qint64>{};
    // Steps of 1 or 2 over 100000 units give tens of thousands of ticks on a plot a few hundred
    // pixels wide, so neither candidate is taken.
    QTest::newRow("nothing fits") << 0 << 100000 << Steps{{1, 10}, {2, 10}} << -1 << QVector<qint64>{};
}

void TstRenderAxis::ticksAtChosenScale()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(Steps, steps);
    QFETCH(int, step);
    QFETCH(QVector<qint64>, ticks);

    Diagram d;
    d.param->axisX.min = min;
    d.param->axisX.max = max;
    d.setSteps(d.param->axisX, steps);
    CDrawXyAxsis r;
    QVERIFY(d.draw(r));
    QCOMPARE(d.result.scaleX.tickStep, step);
    // The span is 64-bit. For the whole int32 range, qint64(max) − min = 4294967295, which no
    // int32 can hold.
    QCOMPARE(d.result.scaleX.span, min < max ? qint64(max) - min : 0);

    // Tick marks hang below the bar; the row two pixels below the band's top holds nothing else.
    const QRect plot = d.result.plot;
    const int row = plot.bottom() + 4;
    QVector<int> seen;
    // Only red or blue pixels count, one entry per column. Each tick must therefore be one pixel
    // wide and fall on its own column.
    for (int x = plot.left(); x <= plot.right(); ++x) {
        const QRgb c = rgbAt(d.image, x, row);
        if (c == kRed || c == kBlue)
            seen << x;
    }
    QVector<int> expected;
    for (qint64 v : ticks)
        expected << expectedPixel(v, min, max, plot.left(), plot.right());
    QCOMPARE(seen, expected);
    // The range ends are major ticks.
    if (!ticks.isEmpty())
        QCOMPARE(rgbAt(d.image, expected.first(), row), kBlue);
}

void TstRenderAxis::valueToPixel_data()
{
    QTest::addColumn<bool>("reversed");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("pixel");
    // Scale: min -100, max 100, origin 10, 0.75 pixels per unit.
    QTest::newRow("below min: origin") << false << -101 << 10;
    QTest::newRow("at min") << false << -100 << 10;
    // 10 + 1 × 0.75 = 10.75, which truncates to 10.
    QTest::newRow("inside, truncated") << false << -99 << 10;
    // 10 + 100 × 0.75 = 85.
    QTest::newRow("inside") << false << 0 << 85;
    // 10 + 200 × 0.75 = 160, the far end of the 150-pixel scale.
    QTest::newRow("at max") << false << 100 << 160;
    QTest::newRow("above max: far end") << false << 5000 << 160;
    // Below the minimum the offset clamps to 0, so even INT32_MIN lands on the origin.
    QTest::newRow("reversed below min: origin") << true << INT32_MIN << 10;
    // Reversed, the offset is subtracted: 10 − 0.75 = 9.25, truncated toward zero to 9.
    QTest::newRow("reversed, truncated toward zero") << true << -99 << 9;
    // 10 − 200 × 0.75 = −140.
    QTest::newRow("reversed at max") << true << 100 << -140;
    QTest::newRow("reversed above max") << true << INT32_MAX << -140;
}

void TstRenderAxis::valueToPixel()
{
    QFETCH(bool, reversed);
    QFETCH(int, value);
    QFETCH(int, pixel);
    // Zero-initialised, so only the fields set below affect the mapping.
    StructDrawAxisScale s{};
    s.min = -100;
    s.max = 100;
    s.span = 200;
    s.origin = 10;
    // pixelsPerUnit stays positive in both cases. The rows expect the reversed flag alone to flip
    // the direction.
    s.pixelsPerUnit = 0.75;
    s.reversed = reversed;
    QCOMPARE(CDrawXyAxsis::ValueToPixel(value, s), pixel);

    // A range of one value maps everything to the origin.
    s.min = s.max = 7;
    s.span = 0;
    // The large pixelsPerUnit has no effect: with span 0 every value clamps to offset 0. For
    // example 5000 gives 10 + 0 × 150 = 10.
    s.pixelsPerUnit = 150;
    QCOMPARE(CDrawXyAxsis::ValueToPixel(value, s), 10);
}

void TstRenderAxis::pixelToValueInvertsDrawing_data()
{
    QTest::addColumn<int>("xMin");
    QTest::addColumn<int>("xMax");
    QTest::addColumn<int>("yMin");
    QTest::addColumn<int>("yMax");
    QTest::newRow("bins and levels") << 0 << 1000 << -120 << 0;
    QTest::newRow("negative") << -500 << -100 << -10 << 10;
    // Both axes cover all of int32, so the inverse mapping must work in 64 bits, like the forward
    // one.
    QTest::newRow("huge") << INT32_MIN << INT32_MAX << INT32_MIN << INT32_MAX;
    // One-value ranges on both axes. Every pixel of the plot then maps back to the single value.
    QTest::newRow("one value") << 42 << 42 << 5 << 5;
}

void TstRenderAxis::pixelToValueInvertsDrawing()
{
    QFETCH(int, xMin);
    QFETCH(int, xMax);
    QFETCH(int, yMin);
    QFETCH(int, yMax);
    Diagram d;
    d.param->axisX.min = xMin;
    d.param->axisX.max = xMax;
    d.param->axisY.min = yMin;
    d.param->axisY.max = yMax;
    CDrawXyAxsis r;
    QVERIFY(d.draw(r));
    const QRect p = d.result.plot;
    QPoint v;
    // Corners: left is the x minimum, the top the y maximum (the vertical axis grows upwards).
    QVERIFY(CDrawXyAxsis::PixelToValue(p.bottomLeft(), d.result, &v));
    QCOMPARE(v, QPoint(xMin, yMin));
    QVERIFY(CDrawXyAxsis::PixelToValue(p.topRight(), d.result, &v));
    // Only the one-value row takes yMin, and there yMin equals yMax (5). The other rows expect the
    // y maximum at the top.
    QCOMPARE(v, QPoint(xMax, xMin < xMax ? yMax : yMin));
    // Every value drawn maps back onto itself (within the rounding of one pixel).
    for (const qint64 x : {qint64(xMin), (qint64(xMin) + xMax) / 2, qint64(xMax)}) {
        const int px = CDrawXyAxsis::ValueToPixel(int32_t(x), d.result.scaleX);
        QVERIFY(CDrawXyAxsis::PixelToValue(QPoint(px, p.center().y()), d.result, &v));
        // One pixel covers 1/pixelsPerUnit units. For the huge row that is several million units,
        // so the allowed error is that much plus 1.
        const double unitsPerPixel = 1.0 / d.result.scaleX.pixelsPerUnit;
        QVERIFY2(std::abs(double(v.x()) - double(x)) <= unitsPerPixel + 1, qPrintable(QString::number(v.x())));
    }
    // One pixel outside: false, output untouched.
    const QPoint sentinel(-7, -7);
    // The four points lie one pixel outside the left, top, right and bottom edges of the plot.
    for (const QPoint &out : {p.topLeft() - QPoint(1, 0), p.topLeft() - QPoint(0, 1), p.bottomRight() + QPoint(1, 0),
                              p.bottomRight() + QPoint(0, 1)}) {
        v = sentinel;
        QVERIFY(!CDrawXyAxsis::PixelToValue(out, d.result, &v));
        QCOMPARE(v, sentinel);
    }
}

void TstRenderAxis::verticalAxisGrowsUpwards()
{
    Diagram d;
    d.param->axisY.min = -120;
    d.param->axisY.max = 0;
    d.setSteps(d.param->axisY, {{20, 40}});
    CDrawXyAxsis r;
    QVERIFY(d.draw(r));
    const QRect p = d.result.plot;
    // The Y scale is marked reversed, so pixel rows fall as values rise.
    QVERIFY(d.result.scaleY.reversed);
    QCOMPARE(CDrawXyAxsis::ValueToPixel(-120, d.result.scaleY), p.bottom());
    QCOMPARE(CDrawXyAxsis::ValueToPixel(0, d.result.scaleY), p.top());
    // Ticks to the left of the bar, at every 20 dB; -120, -80, -40 and 0 are major.
    const int column = p.left() - 4;
    for (int v = -120; v <= 0; v += 20) {
        // Mapped from p.bottom() to p.top(): a negative pixel step, truncated toward the bottom.
        const int y = expectedPixel(v, -120, 0, p.bottom(), p.top());
        // Multiples of 40 within -120..0 (-120, -80, -40, 0) are major. -100, -60 and -20 are
        // minor.
        const QRgb want = (v % 40 == 0) ? kBlue : kRed;
        QCOMPARE(rgbAt(d.image, column, y), want);
        // The row two pixels below each tick must be blank, so neighbouring ticks 20 units apart
        // don't run together.
        QCOMPARE(rgbAt(d.image, column, y + 2), kWhite);
    }
}

void TstRenderAxis::labelsWithoutTickStep()
{
    // A pixel counts as ink when its red channel is below 128. White and the red minor ticks are
    // not ink, and the band starts below the tick row anyway.
    auto darkIn = [](const QImage &img, const QRect &r) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (qRed(img.pixel(x, y)) < 128)
                    return true;
        return false;
    };
    for (const bool stepped : {true, false}) {
        Diagram d;
        d.param->axisX.min = 1000;
        d.param->axisX.max = 2000;
        // Without candidates all steps are zero, so no tick step is chosen.
        d.setSteps(d.param->axisX, stepped ? Steps{{100, 500}} : Steps{});
        CDrawXyAxsis r;
        QVERIFY(d.draw(r));
        const QRect p = d.result.plot;
        // Below the band's tick marks: labels at the minimum and in the middle only with ticks;
        // the end label and the title stand at the right either way.
        const QRect band(QPoint(p.left(), p.bottom() + 8), QPoint(p.right(), d.image.height() - 1));
        QVERIFY(darkIn(d.image, QRect(QPoint(p.left(), band.top()), QPoint(p.left() + 30, band.bottom()))));
        QCOMPARE(darkIn(d.image, QRect(QPoint(p.center().x() - 30, band.top()), QPoint(p.center().x() + 30, band.bottom()))),
                 stepped);
        QVERIFY(darkIn(d.image, QRect(QPoint(p.right() - 30, band.top()), band.bottomRight())));
        // Any non-white pixel on the tick row counts as a tick mark.
        bool tickMarks = false;
        for (int x = p.left(); x <= p.right(); ++x)
            tickMarks = tickMarks || rgbAt(d.image, x, p.bottom() + 4) != kWhite;
        QCOMPARE(tickMarks, stepped);
    }
}

void TstRenderAxis::areas_data()
{
    QTest::addColumn<int>("xFrom");
    QTest::addColumn<int>("xTo");
    QTest::addColumn<int>("yLow");
    QTest::addColumn<int>("yHigh");
    QTest::addColumn<int>("opacity");
    // QRect is used as four numbers: left and right are x values, top is the high y value and
    // bottom the low one.
    QTest::addColumn<QRect>("values"); // expected extent in values: left, top=high, right, bottom=low
    QTest::addColumn<int>("grey");     // expected fill on white (black fill colour)
    // DRAW_VALUE_NONE marks an edge as unset. The rows expect an unset edge to take the axis end
    // on that side.
    const int none = DRAW_VALUE_NONE;
    QTest::newRow("all unset: whole plot") << none << none << none << none << 0 << QRect(QPoint(0, 100), QPoint(100, 0)) << 0;
    // Only the low y edge is unset, and it falls to the axis minimum 0.
    QTest::newRow("unset low edge: axis min") << 20 << 40 << none << 60 << 0 << QRect(QPoint(20, 60), QPoint(40, 0)) << 0;
    // Edges outside 0..100 are clamped: -500 to 0 and 5000 to 100.
    QTest::newRow("clamped to range") << -500 << 30 << 10 << 5000 << 0 << QRect(QPoint(0, 100), QPoint(30, 10)) << 0;
    // Opacity above 99 acts as 99 %: alpha 252 of black over white leaves 3.
    QTest::newRow("translucent 150") << 50 << 70 << 20 << 80 << 150 << QRect(QPoint(50, 80), QPoint(70, 20)) << 3;
}

void TstRenderAxis::areas()
{
    QFETCH(int, xFrom);
    QFETCH(int, xTo);
    QFETCH(int, yLow);
    QFETCH(int, yHigh);
    QFETCH(int, opacity);
    QFETCH(QRect, values);
    QFETCH(int, grey);

    Diagram d;
    // Margins and the major line width are set so the area's extent beyond its right value can be
    // checked (+2 below).
    d.param->background.rightMargin = 10;
    d.param->axisX.majorLineWidth = 2;
    const QColor black(0, 0, 0);
    d.param->options |= DRAW_XY_AREAS;
    d.param->areaStyleCount = 1;
    d.param->areaStyles[0].fillColour = &black;
    d.param->areaStyles[0].opacity = uint8_t(opacity);
    // The last field picks the area style, here index 0, the only one configured.
    const StructDrawArea area{xFrom, xTo, yLow, yHigh, 0};
    // Points at a local. This is valid because draw() runs within this scope.
    d.param->areas = &area;
    d.param->areaCount = 1;
    CDrawXyAxsis r;
    QVERIFY(d.draw(r));
    const QRect p = d.result.plot;
    const int left = expectedPixel(values.left(), 0, 100, p.left(), p.right());
    const int right = expectedPixel(values.right(), 0, 100, p.left(), p.right()) + 2; // + major line width
    // Values are mirrored because pixel rows grow downward. A high edge of 60 lies 40 units below
    // the plot top.
    const int top = expectedPixel(100 - values.top(), 0, 100, p.top(), p.bottom());
    const int bottom = expectedPixel(100 - values.bottom(), 0, 100, p.top(), p.bottom());
    const QRgb fill = qRgb(grey, grey, grey);
    const int midY = (top + bottom) / 2, midX = (left + right) / 2;
    // A tolerance of 1 per channel allows rounding when the translucent fill is blended.
    QVERIFY(near(rgbAt(d.image, left, midY), fill, 1));
    QVERIFY(near(rgbAt(d.image, right, midY), fill, 1));
    QVERIFY(near(rgbAt(d.image, midX, top), fill, 1));
    QVERIFY(near(rgbAt(d.image, midX, bottom - 1), fill, 1));
    QCOMPARE(rgbAt(d.image, right + 1, midY), kWhite);
    // Checked only where the edge lies inside the plot. When an area reaches the range end, the
    // neighbouring pixel is not plot.
    if (top > p.top())
        QCOMPARE(rgbAt(d.image, midX, top - 1), kWhite);
    if (left > p.left())
        QCOMPARE(rgbAt(d.image, left - 1, midY), kWhite);
}

void TstRenderAxis::areaStyleBeyondCountEndsPass()
{
    Diagram d;
    const QColor green(0, 255, 0);
    d.param->options |= DRAW_XY_AREAS;
    d.param->areaStyleCount = 1;
    d.param->areaStyles[0].fillColour = &green;
    // The middle area names style 1 while only one style exists. The rows after it are expected
    // not to be drawn.
    const StructDrawArea areas[] = {{10, 20, DRAW_VALUE_NONE, DRAW_VALUE_NONE, 0},
                                    {30, 40, DRAW_VALUE_NONE, DRAW_VALUE_NONE, 1},
                                    {60, 70, DRAW_VALUE_NONE, DRAW_VALUE_NONE, 0}};
    d.param->areas = areas;
    d.param->areaCount = 3;
    CDrawXyAxsis r;
    QVERIFY(d.draw(r));
    const QRect p = d.result.plot;
    const int y = p.center().y();
    // The first area, before the bad style index, is painted in its style's green.
    QCOMPARE(rgbAt(d.image, expectedPixel(15, 0, 100, p.left(), p.right()), y), qRgb(0, 255, 0));
    // The third area comes after the bad index, so it stays blank, yet Draw still returns true.
    QCOMPARE(rgbAt(d.image, expectedPixel(65, 0, 100, p.left(), p.right()), y), kWhite);

    // Area unit kind 1 makes the whole draw fail.
    d.param->areaUnitKind = 1;
    QVERIFY(!d.draw(r));
}

void TstRenderAxis::curves()
{
    Diagram d;
    const QColor red(255, 0, 0), green(0, 160, 0), blue(0, 0, 255);
    // Slot 0: flat at 50 entering from left of the axis minimum; slots 1, 2 stacked, pen 2.
    const StructDrawPoint flat[] = {{-50, 50}, {100, 50}};
    const StructDrawPoint low[] = {{0, 20}, {100, 20}};
    // Lies entirely left of the minimum. It must draw nothing without failing the draw.
    const StructDrawPoint leftOnly[] = {{-30, 90}, {-1, 90}};
    d.param->curveCount = 4;
    StructDrawCurve *c = d.param->curves;
    c[0].pointCount = 2;
    c[0].points = flat;
    c[0].lineColour = &red;
    c[0].penWidth = 1;
    for (int i = 1; i <= 2; ++i) {
        c[i].pointCount = 2;
        c[i].points = low;
        c[i].lineColour = i == 1 ? &green : &blue;
        c[i].penWidth = 2;
        // Slots 1 and 2 share the same points. Stacking alone should separate them on screen.
        c[i].flags = DRAW_CURVE_STACKED;
    }
    c[3].pointCount = 2;
    c[3].points = leftOnly;
    c[3].lineColour = &red;
    c[3].penWidth = 1;
    CDrawXyAxsis r;
    QVERIFY(d.draw(r));
    const QRect p = d.result.plot;
    const int y50 = CDrawXyAxsis::ValueToPixel(50, d.result.scaleY);
    const int y20 = CDrawXyAxsis::ValueToPixel(20, d.result.scaleY);
    QCOMPARE(y50, expectedPixel(50, 0, 100, p.bottom(), p.top()));
    // The line enters at the plot's left edge.
    QCOMPARE(rgbAt(d.image, p.left(), y50), qRgb(255, 0, 0));
    QCOMPARE(rgbAt(d.image, p.center().x(), y50), qRgb(255, 0, 0));
    // Stacked slots 1 and 2 with pen width 2 are 2 and 4 pixels higher than their value.
    const int x = p.center().x();
    QCOMPARE(rgbAt(d.image, x, y20 - 2), qRgb(0, 160, 0));
    QCOMPARE(rgbAt(d.image, x, y20 - 4), qRgb(0, 0, 255));
    // No green pixel at the unshifted height: the stacked curve is drawn only at its offset.
    QVERIFY(rgbAt(d.image, x, y20) != qRgb(0, 160, 0));
    // A curve that stays left of the minimum draws nothing (and does not fail).
    QCOMPARE(rgbAt(d.image, p.left() + 1, CDrawXyAxsis::ValueToPixel(90, d.result.scaleY)), kWhite);
}

void TstRenderAxis::curveFailures_data()
{
    QTest::addColumn<uint>("flags");
    QTest::addColumn<int>("unitKind");
    QTest::addColumn<bool>("ok");
    // Flag values 0 and 1 draw; 5 and 15 make Draw return false.
    QTest::newRow("polyline") << 0u << 0 << true;
    QTest::newRow("filled") << 1u << 0 << true;
    QTest::newRow("kind 5") << 5u << 0 << false;
    QTest::newRow("kind 15") << 15u << 0 << false;
    // A curve unit kind of 1 fails like the unsupported flag values.
    QTest::newRow("unit kind 1") << 0u << 1 << false;
}

void TstRenderAxis::curveFailures()
{
    QFETCH(uint, flags);
    QFETCH(int, unitKind);
    QFETCH(bool, ok);
    Diagram d;
    const QColor red(255, 0, 0), green(0, 160, 0);
    const StructDrawPoint pts[] = {{0, 30}, {100, 30}};
    const StructDrawPoint pts2[] = {{0, 70}, {100, 70}};
    d.param->curveCount = 2;
    d.param->curves[0].pointCount = 2;
    d.param->curves[0].points = pts;
    d.param->curves[0].lineColour = &red;
    d.param->curves[0].fillColour = &red;
    d.param->curves[0].penWidth = 1;
    d.param->curves[0].flags = flags;
    d.param->curves[0].unitKind = unitKind;
    d.param->curves[1].pointCount = 2;
    d.param->curves[1].points = pts2;
    d.param->curves[1].lineColour = &green;
    d.param->curves[1].penWidth = 1;
    // The translucent areas come after the curves: a failed curve keeps them off.
    const QColor black(0, 0, 0);
    d.param->options |= DRAW_XY_AREAS;
    d.param->areaStyleCount = 1;
    d.param->areaStyles[0].fillColour = &black;
    d.param->areaStyles[0].opacity = 50;
    const StructDrawArea area{80, 90, DRAW_VALUE_NONE, DRAW_VALUE_NONE, 0};
    d.param->areas = &area;
    d.param->areaCount = 1;

    CDrawXyAxsis r;
    QCOMPARE(d.draw(r), ok);
    const QRect p = d.result.plot;
    // The other curve is drawn either way.
    QCOMPARE(rgbAt(d.image, p.left() + 10, CDrawXyAxsis::ValueToPixel(70, d.result.scaleY)), qRgb(0, 160, 0));
    // Sampled at x 85, five rows below the plot top, above both curves. Only the translucent area
    // can tint it.
    const QRgb areaPixel = rgbAt(d.image, expectedPixel(85, 0, 100, p.left(), p.right()), p.top() + 5);
    QCOMPARE(areaPixel == kWhite, !ok);
}

void TstRenderAxis::legendAtTopOverlapsPlot()
{
    Diagram d;
    const QColor red(255, 0, 0);
    const StructDrawPoint pts[] = {{0, 30}, {100, 30}};
    d.param->curveCount = 1;
    d.param->curves[0].pointCount = 2;
    d.param->curves[0].points = pts;
    d.param->curves[0].lineColour = &red;
    d.param->curves[0].fillColour = &red;
    d.param->curves[0].nameFont = &d.style.labelFont;
    d.param->curves[0].nameColour = &d.style.text;
    d.param->curves[0].flags = DRAW_CURVE_LEGEND;
    DrawText_Set(d.param->curves[0].name, 64, QStringLiteral("Average"));
    d.param->options |= 2; // legend at the top
    CDrawXyAxsis r;
    QVERIFY(d.draw(r));
    QVERIFY(d.result.legend.isValid());
    // The top legend starts at row 0 and the plot still starts there too, so the plot isn't shrunk
    // to make room.
    QCOMPARE(d.result.legend.top(), 0);
    QCOMPARE(d.result.plot.top(), 0);
    QVERIFY(d.result.plot.intersects(d.result.legend));

    // At the bottom the horizontal band gives way to the legend.
    d.param->options = (d.param->options & ~DRAW_XY_LEGEND_MASK) | 1;
    QVERIFY(d.draw(r));
    QVERIFY(d.result.legend.isValid());
    QVERIFY(d.result.plot.bottom() < d.result.legend.top());
    // The bottom legend reaches the image's last row, and the plot ends above it.
    QCOMPARE(d.result.legend.bottom(), d.image.height() - 1);
}

void TstRenderAxis::legendNeedsACurve()
{
    Diagram d;
    const QColor green(0, 255, 0);
    // The legend option is set and the area style has text, but curveCount stays 0.
    d.param->options |= DRAW_XY_AREAS | 1;
    d.param->areaStyleCount = 1;
    d.param->areaStyles[0].fillColour = &green;
    DrawText_Set(d.param->areaStyles[0].text, 64, QStringLiteral("Selection"));
    CDrawXyAxsis r;
    QVERIFY(d.draw(r));
    // With no curve there is no legend rectangle, even though an area style is named.
    QVERIFY(d.result.legend.isNull());
}

void TstRenderAxis::backgroundModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("insidePlot");
    QTest::addColumn<bool>("outsidePlot");
    QTest::newRow("none") << 0 << true << false << false;
    QTest::newRow("whole target") << 1 << true << true << true;
    QTest::newRow("outside the plot") << 2 << true << false << true;
    // Modes outside 0..2 fail, as do negative ones.
    QTest::newRow("3 fails") << 3 << false << false << false;
    QTest::newRow("-1 fails") << -1 << false << false << false;
}

void TstRenderAxis::backgroundModes()
{
    QFETCH(int, mode);
    QFETCH(bool, ok);
    QFETCH(bool, insidePlot);
    QFETCH(bool, outsidePlot);
    Diagram d;
    const QColor yellow(255, 255, 0), frame(0, 128, 0);
    d.param->background.backgroundMode = mode;
    d.param->background.backgroundColour = &yellow;
    // A frame 3 pixels wide covers columns 0..2, so column 3 is already past it. Row 200 is the
    // image's middle.
    d.param->background.frameWidth = 3;
    d.param->background.frameColour = &frame;
    d.param->background.leftMargin = 5;
    CDrawXyAxsis r;
    QCOMPARE(d.draw(r), ok);
    // On failure the test checks only the return value, not the pixels.
    if (!ok)
        return;
    const QRect p = d.result.plot;
    QCOMPARE(rgbAt(d.image, p.center().x(), p.center().y()) == qRgb(255, 255, 0), insidePlot);
    // Column 5 lies in the 5-pixel left margin, outside the plot. Only modes 1 and 2 paint it
    // yellow.
    QCOMPARE(rgbAt(d.image, 5, p.center().y()) == qRgb(255, 255, 0), outsidePlot); // in the left margin
    // The frame runs along the target's edge, the margins stay inside it.
    QCOMPARE(rgbAt(d.image, 0, 0), qRgb(0, 128, 0));
    QCOMPARE(rgbAt(d.image, 2, 200), qRgb(0, 128, 0));
    QVERIFY(rgbAt(d.image, 3, 200) != qRgb(0, 128, 0));
}

void TstRenderAxis::typicalDiagram()
{
    Diagram d(800, 480);
    RenderStyle &s = d.style;
    const QColor gridColour(225, 225, 225), curve1(200, 30, 30), curve2(30, 90, 200), fill2(120, 170, 240),
        end2(240, 245, 255), area(255, 235, 160);
    s.minorLine = QColor(140, 140, 140);
    s.majorLine = QColor(60, 60, 60);
    // Four candidate step pairs. Each test's assertions read the chosen step back from
    // res.scaleX.tickStep instead of assuming one.
    setupAxis(d.param->axisX, s, 0, 200, {{5, 25}, {10, 50}, {20, 100}, {50, 100}}, QStringLiteral("Sample"));
    setupAxis(d.param->axisY, s, -40, 60, {{5, 10}, {10, 20}, {20, 40}}, QStringLiteral("Value"));
    d.param->axisX.position |= DRAW_AXIS_GRID;
    d.param->axisY.position |= DRAW_AXIS_GRID;
    d.param->axisX.minorLineColour = d.param->axisY.minorLineColour = &gridColour;
    d.param->background.leftMargin = d.param->background.rightMargin = d.param->background.topMargin =
        d.param->background.bottomMargin = 6;
    QVector<StructDrawPoint> a, b;
    // Points at every even x from 0 to 200 (101 each). The signal spans about -10..50, the noise
    // about -25..5.
    for (int i = 0; i <= 200; i += 2) {
        a.append({i, int(20 + 30 * std::sin(i / 15.0))});
        b.append({i, int(-10 + 15 * std::cos(i / 25.0))});
    }
    d.param->curveCount = 2;
    StructDrawCurve *c = d.param->curves;
    DrawText_Set(c[0].name, 64, QStringLiteral("Signal"));
    c[0].pointCount = uint32_t(a.size());
    c[0].points = a.constData();
    c[0].lineColour = &curve1;
    c[0].penWidth = 2;
    // Legend entry plus a marker value of 1 in the marker bits.
    c[0].flags = DRAW_CURVE_LEGEND | (1u << DRAW_CURVE_MARKER_SHIFT);
    DrawText_Set(c[1].name, 64, QStringLiteral("Noise"));
    c[1].pointCount = uint32_t(b.size());
    c[1].points = b.constData();
    c[1].lineColour = &curve2;
    c[1].fillColour = &fill2;
    c[1].gradientEndColour = &end2;
    c[1].penWidth = 1;
    c[1].flags = DRAW_CURVE_LEGEND | 3 | DRAW_CURVE_GRID;
    for (int i = 0; i < 2; ++i) {
        c[i].nameFont = &s.labelFont;
        c[i].nameColour = &s.text;
    }
    // Areas plus legend option 1, which puts the legend below the plot as in
    // legendAtTopOverlapsPlot.
    d.param->options |= DRAW_XY_AREAS | 1;
    d.param->areaStyleCount = 1;
    d.param->areaStyles[0].fillColour = &area;
    d.param->areaStyles[0].textFont = &s.labelFont;
    d.param->areaStyles[0].textColour = &s.text;
    DrawText_Set(d.param->areaStyles[0].text, 64, QStringLiteral("Band"));
    const StructDrawArea band{120, 150, DRAW_VALUE_NONE, DRAW_VALUE_NONE, 0};
    d.param->areas = &band;
    d.param->areaCount = 1;
    CDrawXyAxsis r;
    QVERIFY(d.draw(r));
    // The rendered image is saved. An empty returned path fails the test.
    QVERIFY(!TestEnv::saveScreenshot(d.image, QStringLiteral("render_xy_axis")).isEmpty());

    const QImage &img = d.image;
    const StructDrawXyResult &res = d.result;
    const QRect p = res.plot;
    auto px = [&](int v) { return CDrawXyAxsis::ValueToPixel(v, res.scaleX); };
    auto py = [&](int v) { return CDrawXyAxsis::ValueToPixel(v, res.scaleY); };
    // The helper returns an empty string when every tick label is right. Otherwise its text
    // becomes the failure message.
    const QString xLabels = tickLabelFaults(img, res, d.param->axisX, true);
    QVERIFY2(xLabels.isEmpty(), qPrintable(xLabels));
    const QString yLabels = tickLabelFaults(img, res, d.param->axisY, false);
    QVERIFY2(yLabels.isEmpty(), qPrintable(yLabels));

    // Grid lines in the line colours of the ticks, nothing of them between the ticks: vertical
    // ones along a row above both curves (the signal peaks at 50), horizontal ones along a
    // column between two ticks, above the curves there.
    const QVector<QRgb> gridColours{gridColour.rgb(), s.majorLine.rgb()};
    const int stepX = res.scaleX.tickStep;
    // Value 57 lies above the signal's peak of 50 and the noise's peak of 5, so only grid lines
    // and the band cross this row.
    const int clearRow = py(57);
    const QString vertical = gridFaults(img, res.scaleX, true, clearRow, gridColours);
    QVERIFY2(vertical.isEmpty(), qPrintable(vertical));
    // Halfway between two x ticks near 70. For a step of 20: 70 − 10 + 10 = 70.
    const int column = 70 - 70 % stepX + stepX / 2;
    // Highest curve value within one step of the column. The horizontal grid check starts 3 units
    // above it.
    int highest = INT_MIN;
    for (const auto *curve : {&a, &b})
        for (const StructDrawPoint &pt : *curve)
            if (std::abs(pt.x - column) <= stepX)
                highest = std::max(highest, pt.y);
    const QString horizontal = gridFaults(img, res.scaleY, false, px(column), gridColours, highest + 3);
    QVERIFY2(horizontal.isEmpty(), qPrintable(horizontal));

    // Both curves pass their points (the signal where the later noise fill leaves it visible);
    // the noise is filled below its line, not above.
    for (int i = 0; i < a.size() - 1; i += 5) { // (the last points end the lines: not painted)
        // The signal is checked only where it lies more than 2 units above the noise. Lower down,
        // the later noise fill can cover it.
        if (a[i].y > b[i].y + 2)
            QVERIFY2(rgbAt(img, px(a[i].x), py(a[i].y)) == curve1.rgb(), qPrintable(QString::number(a[i].x)));
        QVERIFY2(rgbAt(img, px(b[i].x), py(b[i].y)) == curve2.rgb(), qPrintable(QString::number(b[i].x)));
    }
    auto bluish = [](QRgb c) { return qBlue(c) > qRed(c) + 40; };
    // Index column/2 is the point at x = column rounded down to an even value, since the points
    // are 2 apart.
    const int noiseY = py(b[column / 2].y);
    // Twenty pixels below the noise line lies inside its fill. Twelve above, no blue may show.
    QVERIFY(bluish(rgbAt(img, px(column), noiseY + 20)));
    QVERIFY(!bluish(rgbAt(img, px(column), noiseY - 12)));

    // The band from 120 to 150 under the grid, one major line width wide beyond its end.
    QCOMPARE(rgbAt(img, px(120) - 1, clearRow), kWhite);
    QCOMPARE(rgbAt(img, px(120) + 1, clearRow), area.rgb());
    QCOMPARE(rgbAt(img, px(150) + 1, clearRow), area.rgb());
    QCOMPARE(rgbAt(img, px(150) + 2, clearRow), kWhite);

    // The legend below the axis: a swatch and a name per curve and for the band.
    QVERIFY(res.legend.top() > p.bottom());
    for (const QColor *swatch : {&curve1, &fill2, &area})
        QVERIFY(countRgb(img, res.legend, swatch->rgb()) > 20);
    // The legend's ink spans more than 100 pixels, enough for several swatches and names.
    QVERIFY(inkBounds(img, res.legend).width() > 100);
}

// Supplies main(), which creates the application object before running every slot.
QTEST_MAIN(TstRenderAxis)
#include "tst_renderaxis.moc"
