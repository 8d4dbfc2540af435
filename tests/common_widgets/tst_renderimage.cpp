// The waterfall and density renderers: rows through the 256-entry colour table, contrast
// offset, row placement on the time axis, colour scale, background modes, and the density
// counts per pixel with their colour indices.
#include <QtTest>
#include <memory>

#include "common_widgets/drawdensityxy.h"
#include "common_widgets/drawwaterfall.h"
#include "helper_render.h"
#include "screenshot.h"

namespace {
const int64_t kBase = 1765713600; // a whole minute

// Entry n: distinct opaque colours; entry 200 is black (the clear index).
uint32_t tableEntry(int n)
{
    // Each entry packs n into red, 255-n into green and (n*7)&255 into blue, so the level can be
    // read back from the colour; for example, n=10 gives 0x0AF546.
    if (n == 200)
        return 0;
    return uint32_t((n << 16) | ((255 - n) << 8) | ((n * 7) & 255));
}
// The table entries carry no alpha, so 0xFF000000 is added to compare them with the opaque pixels
// read from the painted image; entry 200 becomes opaque black here.
QRgb tableRgb(int n)
{
    return QRgb(tableEntry(n)) | 0xFF000000u;
}

// Shared by both fixtures because their parameter structs carry the same frame fields. The
// vertical axis runs from -60 to 0 seconds and the horizontal one from 0 to the column count. The
// options enable both axes, the background and a value of 1 in the scale field; with that value,
// waterfallColourScale finds the scale at the image bottom.
template <typename Param> void setupFrame(Param &p, const RenderStyle &s, int w, int h, int columns)
{
    p.x = 0;
    p.y = 0;
    p.width = w;
    p.height = h;
    p.options = DRAW_FRAME_AXIS_X | DRAW_FRAME_AXIS_Y | DRAW_FRAME_BACKGROUND | (1u << DRAW_FRAME_SCALE_SHIFT);
    setupAxis(p.axisY, s, -60, 0, {{10, 30}}, QStringLiteral("s"));
    setupAxis(p.axisX, s, 0, columns, {{1, 5}, {10, 50}, {100, 500}}, QStringLiteral("Hz"));
    setupBackground(p.background, s);
}

// Waterfall fixture: it keeps rows and their levels in growing vectors and re-points the parameter
// struct at them after every addRow, so draw always sees the current data.
struct Waterfall
{
    RenderStyle style;
    std::unique_ptr<StructDrawWaterFallParam> param{new StructDrawWaterFallParam{}};
    StructDrawXyResult result{};
    QImage image;
    QVector<StructWaterFallRow> rows;
    // Flat, row-major levels: column c of row r is at r*columns+c, the layout that the level
    // lambda in typicalWaterfall reads back.
    QVector<uint8_t> levels;

    Waterfall(int w, int h, int columns)
    {
        image = blankImage(w, h);
        setupFrame(*param, style, w, h, columns);
        // All 256 entries are filled, so every possible level byte maps to a known colour from
        // tableEntry.
        for (int n = 0; n < 256; ++n)
            param->colours[n] = tableEntry(n);
        param->baseTime = kBase;
        param->columns = columns;
    }
    void addRow(int64_t secondsFromBase, const QVector<uint8_t> &row)
    {
        // Row times are absolute, kBase plus a negative offset. With baseTime equal to kBase, an
        // offset of -50 lands at -50 on the vertical axis.
        rows.append({kBase + secondsFromBase, 0});
        levels += row;
        // The pointers are refreshed on every call because append may reallocate both vectors and
        // leave earlier addresses dangling.
        param->rows = uint32_t(rows.size());
        param->rowTimes = rows.constData();
        param->levels = levels.constData();
    }
    bool draw(CDrawWaterFall &r)
    {
        // White fill, so any pixel the renderer leaves alone reads as qRgb(255,255,255), which the
        // tests compare against just outside the painted rows.
        image.fill(QColor(255, 255, 255));
        QPainter p(&image);
        return r.Draw(&p, param.get(), &result);
    }
};

// Density fixture: levels holds signed per-point values, trace after trace, each trace
// pointsPerTrace long.
struct Density
{
    RenderStyle style;
    std::unique_ptr<StructDrawDensityParam> param{new StructDrawDensityParam{}};
    StructDrawXyResult result{};
    QImage image;
    QVector<int8_t> levels;

    Density(int w, int h, int points)
    {
        image = blankImage(w, h);
        setupFrame(*param, style, w, h, points);
        // Replaces the frame's -60..0 axis with 0..100 dB, so level 0 falls on the plot's bottom
        // line and level 100 on its top line; densityCounts checks exactly those two lines.
        setupAxis(param->axisY, style, 0, 100, {{10, 50}}, QStringLiteral("dB"));
        // Only entries 0 to 99 are set, matching the largest colour index (99) expected by
        // densityCounts.
        for (int n = 0; n < 100; ++n)
            param->colours[n] = tableEntry(n);
        param->pointsPerTrace = uint32_t(points);
        param->penSize = 1;
    }
    void addTraces(int count, int8_t level)
    {
        for (int i = 0; i < count * int(param->pointsPerTrace); ++i)
            levels.append(level);
        // Each call appends exactly count*pointsPerTrace values, so the division is exact. For
        // example, with 5 points, addTraces(2) then addTraces(3) gives 25 values and 5 traces.
        param->traceCount = uint32_t(levels.size()) / param->pointsPerTrace;
        param->levels = levels.constData();
    }
    // With w above 0, both the image and the parameter size change, so a caller resizing must pass
    // h as well; the default -1 keeps the current size.
    bool draw(CDrawDensityXy &r, int w = -1, int h = -1)
    {
        if (w > 0) {
            image = blankImage(w, h);
            param->width = w;
            param->height = h;
        }
        image.fill(QColor(255, 255, 255));
        QPainter p(&image);
        return r.Draw(&p, param.get(), &result);
    }
};
}

// Qt Test slots; each one ending in _data supplies the table rows for the slot of the same name.
class TstRenderImage : public QObject
{
    Q_OBJECT

private slots:
    void waterfallRowsThroughColourTable();
    void waterfallLevelOffset_data();
    void waterfallLevelOffset();
    void waterfallSingleRowTwoPixels();
    void waterfallEmptyIsNoFailure();
    void waterfallColourScale();
    void waterfallBackgroundModes_data();
    void waterfallBackgroundModes();
    void waterfallHorizontalAxisOff();
    void densityCounts_data();
    void densityCounts();
    void densityNoTracesIsBlack();
    void densityUnchangedDataOnlyRescales();
    void typicalWaterfall();
    void typicalDensity();
};

void TstRenderImage::waterfallRowsThroughColourTable()
{
    Waterfall w(520, 420, 4);
    // Three rows at -50, -30 and -10 s. The level steps by 10 per column and by 40 per row, so row
    // r, column c holds 10+40r+10c.
    w.addRow(-50, {10, 20, 30, 40});
    w.addRow(-30, {50, 60, 70, 80});
    w.addRow(-10, {90, 100, 110, 120});
    CVelWaterFall r;
    QVERIFY(w.draw(r));
    const QImage &img = r.Image();
    // The renderer's own image has one pixel per level (4 columns by 3 rows) and is indexed, so
    // pixelIndex returns the raw level.
    QCOMPARE(img.size(), QSize(4, 3));
    QCOMPARE(img.format(), QImage::Format_Indexed8);
    // The vertical axis minimum is below 0: the first row is the bottom line.
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 4; ++c)
            QCOMPARE(img.pixelIndex(c, 2 - row), 10 + 40 * row + 10 * c);

    // Painted from the first row's time to the last row's, across the whole plot width.
    const QRect p = w.result.plot;
    // On the -60..0 axis, time -10 lies 50/60 of the plot height above the bottom. For a plot from
    // y 0 to 300, that is 300-250=50.
    const int yTop = CDrawWaterFall::ValueToPixel(-10, w.result.scaleY);
    const int yBottom = CDrawWaterFall::ValueToPixel(-50, w.result.scaleY);
    QCOMPARE(yTop, int(p.bottom() - 50.0 * (p.bottom() - p.top()) / 60.0));
    // The painted span is split into three equal lines, and each cell is sampled at its centre,
    // away from the borders with its neighbours; a tolerance of 6 allows small colour shifts.
    const double cellW = (p.width()) / 4.0, cellH = (yBottom - yTop + 1) / 3.0;
    for (int line = 0; line < 3; ++line)
        for (int c = 0; c < 4; ++c) {
            const QPoint at(int(p.left() + (c + 0.5) * cellW), int(yTop + (line + 0.5) * cellH));
            const int level = 10 + 40 * (2 - line) + 10 * c;
            QVERIFY2(near(rgbAt(w.image, at.x(), at.y()), tableRgb(level), 6),
                     qPrintable(QStringLiteral("cell %1,%2").arg(c).arg(line)));
        }
    // Two pixels beyond the first and last row times, the white fill must remain.
    QCOMPARE(rgbAt(w.image, p.center().x(), yTop - 2), qRgb(255, 255, 255));
    QCOMPARE(rgbAt(w.image, p.center().x(), yBottom + 2), qRgb(255, 255, 255));

    // A vertical axis that starts above 0 puts the first row on the top line.
    w.param->axisY.min = 1;
    w.param->axisY.max = 100;
    w.param->baseTime = kBase - 100;
    QVERIFY(w.draw(r));
    QCOMPARE(r.Image().pixelIndex(0, 0), 10);
}

void TstRenderImage::waterfallLevelOffset_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("index");
    // The expected index is level plus offset, limited to 0..255: 30-20=10, 10-20 gives 0, 250+20
    // gives 255 and 255-128=127.
    QTest::newRow("-20: 30 -> 10") << -20 << 30 << 10;
    QTest::newRow("-20: 10 -> 0") << -20 << 10 << 0;
    QTest::newRow("+20: 5 -> 40") << 20 << 5 << 40;
    QTest::newRow("+20: 250 -> 255") << 20 << 250 << 255;
    QTest::newRow("0: unchanged") << 0 << 77 << 77;
    QTest::newRow("-128: all 0") << -128 << 255 << 127;
}

void TstRenderImage::waterfallLevelOffset()
{
    QFETCH(int, offset);
    QFETCH(int, level);
    QFETCH(int, index);
    Waterfall w(300, 200, 2);
    w.param->levelOffset = int8_t(offset);
    w.addRow(-20, {uint8_t(level), uint8_t(level)});
    w.addRow(-10, {uint8_t(level), 0});
    CVelWaterFall r;
    QVERIFY(w.draw(r));
    QCOMPARE(r.Image().pixelIndex(0, 0), index);
    QCOMPARE(r.Image().pixelIndex(0, 1), index);
}

void TstRenderImage::waterfallSingleRowTwoPixels()
{
    // A single row has no time span of its own, yet it must fill exactly two pixel lines, y and
    // y+1, with white at y-1 and y+2.
    Waterfall w(300, 200, 3);
    w.addRow(-30, {60, 60, 60});
    CVelWaterFall r;
    QVERIFY(w.draw(r));
    const int y = CDrawWaterFall::ValueToPixel(-30, w.result.scaleY);
    const int x = w.result.plot.center().x();
    QVERIFY(near(rgbAt(w.image, x, y), tableRgb(60), 2));
    QVERIFY(near(rgbAt(w.image, x, y + 1), tableRgb(60), 2));
    QCOMPARE(rgbAt(w.image, x, y - 1), qRgb(255, 255, 255));
    QCOMPARE(rgbAt(w.image, x, y + 2), qRgb(255, 255, 255));
}

void TstRenderImage::waterfallEmptyIsNoFailure()
{
    // Without rows, draw still succeeds and the renderer's image stays null.
    Waterfall w(300, 200, 3);
    CVelWaterFall r;
    QVERIFY(w.draw(r));
    QVERIFY(r.Image().isNull());
    // Rows whose times lie outside the axis range still paint (clamped), a zero span nothing.
    w.param->axisY.min = w.param->axisY.max = 0;
    w.addRow(-30, {1, 2, 3});
    QVERIFY(w.draw(r));
    QVERIFY(r.Image().isNull());
}

void TstRenderImage::waterfallColourScale()
{
    Waterfall w(600, 400, 3);
    w.addRow(-30, {1, 2, 3});
    CVelWaterFall r;
    QVERIFY(w.draw(r));
    // With scale value 1 the legend ends on the last line of the 400-pixel-high image.
    const QRect scale = w.result.legend;
    QVERIFY(scale.isValid());
    QCOMPARE(scale.bottom(), 399);
    // 256 columns, one per table entry, made opaque, inside a black outline (which covers
    // the column of entry 0).
    const int y = scale.center().y();
    // Scans the legend's middle line for the first pixel in entry 1's colour; the column before it
    // is where entry 0 sits under the outline.
    int start = -1;
    for (int x = scale.left(); x <= scale.right() && start < 0; ++x)
        if (rgbAt(w.image, x, y) == tableRgb(1))
            start = x - 1;
    QVERIFY(start >= 0);
    QCOMPARE(rgbAt(w.image, start, y), qRgb(0, 0, 0));
    // Entry 200 (colour 0) still matches here, because tableRgb turns it into the same opaque
    // black that was painted.
    for (int n = 1; n < 256; ++n)
        QCOMPARE(rgbAt(w.image, start + n, y), tableRgb(n));
    QCOMPARE(rgbAt(w.image, start + 256, y), qRgb(0, 0, 0));
    // The horizontal axis band gives way to the scale.
    QVERIFY(w.result.plot.bottom() < scale.top());

    // At the left, with a vertical bar shorter than 256 pixels: centred on the scale's rectangle.
    Waterfall small(400, 200, 3);
    // Clears the 3-bit field at DRAW_FRAME_SCALE_SHIFT (mask 7) and sets it to 3, which places the
    // scale at the left edge.
    small.param->options = (small.param->options & ~(7u << DRAW_FRAME_SCALE_SHIFT)) | (3u << DRAW_FRAME_SCALE_SHIFT);
    small.addRow(-30, {1, 2, 3});
    QVERIFY(small.draw(r));
    const QRect left = small.result.legend;
    QCOMPARE(left.left(), 0);
    // The bar's middle pixel must show entry 128, halfway through the 256 entries.
    QCOMPARE(rgbAt(small.image, left.center().x(), left.top() + left.height() / 2), tableRgb(128));
}

void TstRenderImage::waterfallBackgroundModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("frame");
    // Mode 1 paints the background up to the frame, mode 3 only the plot and skips the frame, and
    // mode 4 makes draw return false.
    QTest::newRow("whole target") << 1 << true << true;
    QTest::newRow("plot only, no frame") << 3 << true << false;
    QTest::newRow("4 fails") << 4 << false << false;
}

void TstRenderImage::waterfallBackgroundModes()
{
    QFETCH(int, mode);
    QFETCH(bool, ok);
    QFETCH(bool, frame);
    Waterfall w(300, 200, 3);
    const QColor yellow(255, 255, 0), green(0, 128, 0);
    w.param->background.backgroundMode = mode;
    // The colours are passed by address; both locals outlive the draw call.
    w.param->background.backgroundColour = &yellow;
    w.param->background.frameWidth = 2;
    w.param->background.frameColour = &green;
    CVelWaterFall r;
    QCOMPARE(w.draw(r), ok);
    if (!ok)
        return;
    const QRect p = w.result.plot;
    QCOMPARE(rgbAt(w.image, p.center().x(), p.center().y()), qRgb(255, 255, 0));
    // With a frame width of 2, x=0 lies in the green frame, and x=2 is the first pixel inside it,
    // which is yellow only in mode 1.
    QCOMPARE(rgbAt(w.image, 0, 100) == qRgb(0, 128, 0), frame);
    QCOMPARE(rgbAt(w.image, 2, 100) == qRgb(255, 255, 0), mode == 1);
}

void TstRenderImage::waterfallHorizontalAxisOff()
{
    Waterfall w(300, 200, 3);
    // Only the vertical axis stays on, so the result has no horizontal title or legend and the
    // plot reaches the last image line (199).
    w.param->options = DRAW_FRAME_AXIS_Y;
    w.addRow(-30, {1, 2, 3});
    CVelWaterFall r;
    QVERIFY(w.draw(r));
    QVERIFY(w.result.titleX.isNull());
    QVERIFY(w.result.legend.isNull());
    QCOMPARE(w.result.plot.bottom(), 199);
}

void TstRenderImage::densityCounts_data()
{
    QTest::addColumn<int>("traces");
    // index is the expected colour index on the bottom line. It grows with the share of traces
    // there: 1 for 1 of 1000, 50 for 50 of 100 and 99 when all traces are there.
    QTest::addColumn<int>("onBottom"); // traces at the level minimum, the others at the maximum
    QTest::addColumn<int>("pen");
    QTest::addColumn<int>("level");    // level of the traces "on the bottom"
    QTest::addColumn<int>("index");
    QTest::newRow("every trace") << 2 << 2 << 1 << 0 << 99;
    QTest::newRow("1 of 100") << 100 << 1 << 1 << 0 << 2;
    QTest::newRow("1 of 1000") << 1000 << 1 << 1 << 0 << 1;
    QTest::newRow("50 of 100") << 100 << 50 << 1 << 0 << 50;
    QTest::newRow("1 of 3") << 3 << 1 << 1 << 0 << 34;
    // Level -100 lies below the 0..100 axis, yet both such traces count on the bottom line; 2 of 4
    // gives 50.
    QTest::newRow("below range: pinned to the bottom") << 4 << 2 << 1 << -100 << 50;
    QTest::newRow("pen 3 marks the neighbour line") << 10 << 10 << 3 << 0 << 99;
}

void TstRenderImage::densityCounts()
{
    QFETCH(int, traces);
    QFETCH(int, onBottom);
    QFETCH(int, pen);
    QFETCH(int, level);
    QFETCH(int, index);
    // Five points on the 0..5 horizontal axis; the x below is point 2's column in the count image,
    // 2*(width-1)/5.
    Density d(360, 260, 5);
    d.param->penSize = uint8_t(pen);
    d.addTraces(onBottom, int8_t(level));
    // The remaining traces sit at 100, the axis maximum, so they are counted on the image's top
    // line.
    d.addTraces(traces - onBottom, 100);
    CDensityXyDraw r;
    QVERIFY(d.draw(r));
    const QRect p = d.result.plot;
    const QImage &img = r.Image();
    QCOMPARE(img.size(), p.size());
    const int h = img.height();
    const int x = int(2.0 * (p.width() - 1) / 5); // point 2 of 5
    QCOMPARE(r.Count(x, h - 1), uint32_t(onBottom));
    QCOMPARE(img.pixelIndex(x, h - 1), index);
    QCOMPARE(r.Count(x, 0), uint32_t(traces - onBottom));
    // One pixel above the bottom line: only a wider pen reaches it.
    QCOMPARE(r.Count(x, h - 2), pen >= 3 ? uint32_t(onBottom) : 0u);
    // The middle line is reached by no trace: index 0, painted with entry 0's colour at the plot's
    // offset in the target.
    QCOMPARE(img.pixelIndex(x, h / 2), 0);
    QCOMPARE(rgbAt(d.image, p.left() + x, p.top() + h / 2), tableRgb(0));
}

void TstRenderImage::densityNoTracesIsBlack()
{
    // Without traces the plot is black, although tableEntry(0) is 0x00FF00, and the renderer's
    // image stays null.
    Density d(300, 200, 5);
    CDensityXyDraw r;
    QVERIFY(d.draw(r));
    const QRect p = d.result.plot;
    for (const QPoint &pt : {p.topLeft(), p.center(), p.bottomRight()})
        QCOMPARE(rgbAt(d.image, pt.x(), pt.y()), qRgb(0, 0, 0));
    QVERIFY(r.Image().isNull());
}

void TstRenderImage::densityUnchangedDataOnlyRescales()
{
    Density d(300, 200, 5);
    // Four traces at level 0, counted on the bottom line.
    d.addTraces(4, 0);
    CDensityXyDraw r;
    QVERIFY(d.draw(r));
    const QSize first = r.Image().size();
    const int x = first.width() / 2;
    QCOMPARE(r.Count(x, first.height() - 1), 4u);

    // New data, flagged unchanged, at another size: the old image is only stretched.
    d.levels.clear();
    d.addTraces(3, 100);
    // DRAW_FRAME_UNCHANGED stays set for the third draw as well.
    d.param->options |= DRAW_FRAME_UNCHANGED;
    QVERIFY(d.draw(r, 400, 260));
    QCOMPARE(r.Image().size(), first);
    QCOMPARE(r.Count(x, first.height() - 1), 4u);
    // At the size of the image it is counted again.
    QVERIFY(d.draw(r, 300, 200));
    QCOMPARE(r.Count(x, first.height() - 1), 0u);
    QCOMPARE(r.Count(x, 0), 3u);
}

void TstRenderImage::typicalWaterfall()
{
    // 240 rows, four per second from -59 s: row 239 lands at -59+59 = 0.
    const int columns = 400, rows = 240;
    Waterfall w(900, 520, columns);
    RenderStyle &s = w.style;
    s.minorLine = QColor(120, 120, 120);
    s.majorLine = QColor(40, 40, 40);
    // A blue-green-yellow-red map as the waterfall widget builds it.
    for (int n = 0; n < 256; ++n) {
        // t runs from 0 to 1. n=0 gives pure blue (red and green clamp to 0, blue to 255), and
        // n=255 gives pure red.
        const double t = n / 255.0;
        const int red = int(255 * std::clamp(1.5 * t - 0.3, 0.0, 1.0));
        const int green = int(255 * std::clamp(1.0 - std::abs(2 * t - 1.0) * 1.2 + 0.2, 0.0, 1.0));
        const int blue = int(255 * std::clamp(1.0 - 2.2 * t + 0.3, 0.0, 1.0));
        w.param->colours[n] = uint32_t((red << 16) | (green << 8) | blue);
    }
    w.param->colours[0] = 0; // opaque black
    CVelWaterFall r;
    r.startFrequency = 390000000;
    r.stopFrequency = 400000000;
    setupAxis(w.param->axisX, s, 0, columns, {{10, 50}, {25, 100}, {50, 200}, {100, 200}}, QStringLiteral("f"));
    setupAxis(w.param->axisY, s, -60, 0, {{5, 10}, {10, 30}}, QStringLiteral("s"));
    for (int row = 0; row < rows; ++row) {
        QVector<uint8_t> line(columns);
        for (int c = 0; c < columns; ++c) {
            // Noise from 40 to 65. Later rules override earlier ones: a carrier of 200 at bins
            // 115..125; a peak of 170-4|c-260| at bins 249..271 in rows 0-19, 40-59 and so on; and
            // a drifting line of 140, five bins wide, at bin (2*row)%400.
            double v = 40 + 25 * std::abs(std::sin(c * 0.9 + row * 0.37));
            if (std::abs(c - 120) < 6)
                v = 200;
            if (std::abs(c - 260) < 12 && (row / 20) % 2 == 0)
                v = 170 - std::abs(c - 260) * 4;
            if (std::abs(c - (row * 2) % columns) < 3)
                v = 140;
            line[c] = uint8_t(std::clamp(v, 0.0, 255.0));
        }
        w.addRow(-59 + row / 4, line);
    }
    QVERIFY(w.draw(r));
    QVERIFY(!TestEnv::saveScreenshot(w.image, QStringLiteral("render_waterfall")).isEmpty());

    const StructDrawXyResult &res = w.result;
    // tickLabelFaults returns an empty string when it finds nothing, otherwise the text used as
    // the failure message.
    const QString xLabels = tickLabelFaults(w.image, res, w.param->axisX, true);
    QVERIFY2(xLabels.isEmpty(), qPrintable(xLabels));
    const QString yLabels = tickLabelFaults(w.image, res, w.param->axisY, false);
    QVERIFY2(yLabels.isEmpty(), qPrintable(yLabels));
    // The legend must contain entry 200's colour, made opaque, somewhere inside it.
    QVERIFY(countRgb(w.image, res.legend, QRgb(w.param->colours[200]) | 0xFF000000u) > 0);

    // The rows fill the plot's width from the first row's time (bottom) to the last row's (top).
    // At the middle of every cell, judged by the cell and its neighbours (the smoothing mixes
    // them): one level throughout (inside the carrier at bin 120), that level's colour; carriers
    // throughout (levels from 100: at 120, at 260 every other 20 rows, the drifting line),
    // bright (red from 100 up); noise throughout (below 100), not bright.
    const QRect p = res.plot;
    const int y1 = CDrawWaterFall::ValueToPixel(-59, res.scaleY), y2 = CDrawWaterFall::ValueToPixel(0, res.scaleY);
    // min and max make the rectangle valid whichever way the axis maps the first and last times.
    const QRect target(QPoint(p.left(), std::min(y1, y2)), QPoint(p.right(), std::max(y1, y2)));
    auto level = [&](int row, int c) { return int(w.levels[row * columns + c]); };
    int uniform = 0, bright = 0, noise = 0;
    // Edge rows and columns are skipped so every cell has all eight neighbours for lo and hi.
    for (int row = 1; row < rows - 1; ++row)
        for (int c = 1; c < columns - 1; ++c) {
            int lo = 255, hi = 0;
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc) {
                    lo = std::min(lo, level(row + dr, c + dc));
                    hi = std::max(hi, level(row + dr, c + dc));
                }
            const int x = target.left() + int((c + 0.5) * target.width() / columns);
            // Row 0 is at the bottom, so y is measured up from the target's bottom edge.
            const int y = target.bottom() - int((row + 0.5) * target.height() / rows);
            const QRgb seen = rgbAt(w.image, x, y);
            const QString where = QStringLiteral("row %1, bin %2").arg(row).arg(c);
            // Cells whose 3x3 block straddles level 100 fit none of the classes and are not
            // checked.
            if (lo == hi) {
                ++uniform;
                QVERIFY2(near(seen, QRgb(w.param->colours[lo]) | 0xFF000000u, 6), qPrintable(where));
            } else if (lo >= 100) {
                ++bright;
                QVERIFY2(qRed(seen) >= 100, qPrintable(where));
            } else if (hi < 100) {
                ++noise;
                QVERIFY2(qRed(seen) < 100, qPrintable(where));
            }
        }
    // The minimum counts make sure each of the three classes was actually exercised.
    QVERIFY2(uniform > 2000 && bright > 1000 && noise > 60000,
             qPrintable(QStringLiteral("%1 %2 %3").arg(uniform).arg(bright).arg(noise)));
}

void TstRenderImage::typicalDensity()
{
    // 300 traces of 400 points on a -120..-20 dBm axis.
    const int points = 400, traces = 300;
    Density d(900, 520, points);
    RenderStyle &s = d.style;
    s.minorLine = QColor(120, 120, 120);
    s.majorLine = QColor(40, 40, 40);
    for (int n = 0; n < 100; ++n) {
        // n=0 gives red 0, green 0, blue 153 (255*0.6); n=99 gives red 255, green 255, blue 0.
        const double t = n / 99.0;
        d.param->colours[n] = uint32_t((int(255 * std::min(1.0, 2 * t)) << 16) | (int(255 * std::max(0.0, 2 * t - 1)) << 8)
                                       | int(255 * (1 - t) * 0.6));
    }
    // Entry 0 becomes dark grey, the colour treated below as a pixel that no trace reached.
    d.param->colours[0] = 0x00101010;
    setupAxis(d.param->axisX, s, 0, points, {{10, 50}, {25, 100}, {50, 200}, {100, 200}}, QStringLiteral("f"));
    setupAxis(d.param->axisY, s, -120, -20, {{5, 10}, {10, 20}, {20, 40}}, QStringLiteral("dBm"));
    d.param->penSize = 1;
    for (int t = 0; t < traces; ++t)
        for (int i = 0; i < points; ++i) {
            // Noise between -105 and -95; in every third trace, -55 down to -73 around point 150;
            // a steady line near -40 within three points of 300.
            double v = -100 + 5 * std::sin(i * 1.3 + t * 0.7) * std::cos(i * 0.17 + t);
            if (std::abs(i - 150) < 10 && t % 3 == 0)
                v = -55 - std::abs(i - 150) * 2;
            if (std::abs(i - 300) < 4)
                v = -40 + 3 * std::sin(t);
            d.levels.append(int8_t(std::clamp(v, -127.0, 127.0)));
        }
    // The levels were filled by hand rather than through addTraces, so the count and pointer are
    // set here.
    d.param->traceCount = traces;
    d.param->levels = d.levels.constData();
    CDensityXyDraw r;
    r.startFrequency = 390000000;
    r.stopFrequency = 400000000;
    QVERIFY(d.draw(r));
    QVERIFY(!TestEnv::saveScreenshot(d.image, QStringLiteral("render_density")).isEmpty());

    const StructDrawXyResult &res = d.result;
    const QString xLabels = tickLabelFaults(d.image, res, d.param->axisX, true);
    QVERIFY2(xLabels.isEmpty(), qPrintable(xLabels));
    const QString yLabels = tickLabelFaults(d.image, res, d.param->axisY, false);
    QVERIFY2(yLabels.isEmpty(), qPrintable(yLabels));

    // The counts fill the plot, point i at its x, each level at its y: in the column of a point
    // the pixels traces reached lie between the lowest and the highest level of the traces there
    // (a line to a neighbour ends in that column too), and every trace's own level is reached.
    const QRect p = res.plot;
    const QRgb empty = qRgb(0x10, 0x10, 0x10);
    auto px = [&](int v) { return CDrawDensityXy::ValueToPixel(v, res.scaleX); };
    auto py = [&](int v) { return CDrawDensityXy::ValueToPixel(v, res.scaleY); };
    auto at = [&](int t, int i) { return int(d.levels[t * points + i]); };
    for (int i = 1; i < points - 1; ++i) {
        // lo and hi span points i-1..i+1 of all traces, because a line to a neighbour ends in this
        // column too.
        int lo = INT_MAX, hi = INT_MIN;
        for (int t = 0; t < traces; ++t)
            for (int n = i - 1; n <= i + 1; ++n) {
                lo = std::min(lo, at(t, n));
                hi = std::max(hi, at(t, n));
            }
        const QRect column(QPoint(px(i), p.top()), QPoint(px(i), p.bottom()));
        const QRect reached = boundsWhere(d.image, column, [empty](QRgb c) { return c != empty; });
        const QString where = QStringLiteral("point %1: %2..%3 dB, rows %4..%5")
                                  .arg(i).arg(lo).arg(hi).arg(reached.top()).arg(reached.bottom());
        // A higher level means a smaller y, so the top is compared with py(hi) and the bottom with
        // py(lo), each with one pixel of slack.
        QVERIFY2(!reached.isNull() && reached.top() >= py(hi) - 1 && reached.bottom() <= py(lo) + 1, qPrintable(where));
        // Every 37th trace is sampled (t = 0, 37, …, 296, nine traces); each one's own level at
        // point i must be reached.
        for (int t = 0; t < traces; t += 37)
            QVERIFY2(rgbAt(d.image, px(i), py(at(t, i))) != empty, qPrintable(where));
    }
}

QTEST_MAIN(TstRenderImage)
#include "tst_renderimage.moc"
