// The tool result diagrams (waterfall, density, level over time) and the constellation:
// colour maps, level scaling and reduction, option handling, the time selection by mouse and
// the marker, and the bounds on what a tool result or record claims to hold.
#define QTEST_QPA_MOUSE_HANDLING
#include <QSignalSpy>
#include <QtTest>
#include <vector>

#include "../support/screenshot.h"
#include "helper_widget.h"
#include "ondaroviewer/qwidget/cwidgetconstellation.h"
#include "ondaroviewer/qwidget/cwidgetspectrum.h"
#include "ondaroviewer/qwidget/cwidgetwaterfall.h"
#include "ondaroviewer/qwidget/cwidgetxy.h"

using namespace WidgetTest;

namespace {
// The band is 1 MHz wide; Rows ends its minute at kEnd and TimeResult starts at kEnd, so expected
// times are offsets from it.
constexpr uint64_t kStart = 389500000, kStop = 390500000;
constexpr int64_t kEnd = 1700000000;

// A waterfall or density result: 'rows' spectra of the simulated receiver's band, one per second,
// the strong carrier fading in and out.
struct ImageResult
{
    // The result's pscBins points into bins, so the struct must stay alive and bins must stay
    // unresized while a widget reads the result.
    StructToolResultMeasurement result{};
    std::vector<int8_t> bins;
};

// Builds a result whose bins are row after row of columns levels; kind is passed on to lResultKind
// unchanged, 3 for the waterfall tests and 4 for density.
std::unique_ptr<ImageResult> Rows(uint32_t rows, uint32_t columns, int kind)
{
    auto r = std::make_unique<ImageResult>();
    r->result.lResultKind = kind;
    r->result.ullFreqStart = kStart;
    r->result.ullFreqStop = kStop;
    r->result.tTimeStart = kEnd - 60;
    r->result.tTimeEnd = kEnd;
    r->result.ulBinCount = columns;
    r->result.ulRowCount = rows;
    // resize zero-fills, so rows past ToolWaterfallRows, which the loop never writes, read as 0.
    r->bins.resize(size_t(rows) * columns);
    // Bin width in Hz, for example 1000000 / 400 = 2500 for the 400-column waterfall.
    const uint64_t w = (kStop - kStart) / columns;
    for (uint32_t k = 0; k < rows && k < ToolWaterfallRows; ++k) {
        r->result.stRows[k].tTime = kEnd - 60 + k;
        // |sin| runs from 0 to 1, so the strong carrier sits between -55 and -65 dB from row to
        // row.
        const int strong = -55 - int(10 * std::abs(std::sin(k * 0.2)));
        // The weak tone moves up 2 kHz a row and jumps back every 20 rows, so the waterfall shows
        // a slanted trace.
        const QList<Tone> tones{{389700000, -62}, {390000000, strong}, {390250000 + (k % 20) * 2000, -75}};
        for (uint32_t c = 0; c < columns; ++c)
            r->bins[size_t(k) * columns + c] = SpectrumLevel(c + k * 7, kStart, w, -100, {}) / 2 +
                                               SpectrumLevel(c, kStart, w, -100, tones) / 2 - 1;
    }
    // Taken after the last resize; a caller that resizes bins afterwards has to set it again, as
    // waterfallBoundsCounts does.
    r->result.pscBins = r->bins.data();
    return r;
}

// Level-over-time result of slotCount slots covering seconds seconds from kEnd, with four level
// curves.
std::unique_ptr<StructToolResultMeasurement> TimeResult(uint32_t slotCount, int64_t seconds)
{
    auto r = std::make_unique<StructToolResultMeasurement>();
    r->lResultKind = 2;
    r->tTimeStart = kEnd;
    r->tTimeEnd = kEnd + seconds;
    // Record 7 is what ShowMarker matches in xyTimeTextAndMarker and what the steps in
    // xyDragSelectsMovedEnd carry back.
    r->stOptions.stStartSql.AssignRecordNr = 7;
    r->stOptions.stStartSql.LocationNr = 3;
    r->ulSlotCount = slotCount;
    // memset fills every slot of each array, so slots past slotCount read as empty: 127 for the
    // minimum, -128 for the rest.
    std::memset(r->scMin, 127, sizeof r->scMin);
    std::memset(r->scMax, -128, sizeof r->scMax);
    std::memset(r->scAvg, -128, sizeof r->scAvg);
    std::memset(r->scNoise, -128, sizeof r->scNoise);
    for (uint32_t i = 0; i < slotCount; ++i) {
        // base stays within -78..-62, max lies 6 to 10 above it and min 8 to 10 below, which is
        // the bound xyReduction checks.
        const int base = -70 + int(8 * std::sin(i * 0.01));
        r->scAvg[i] = int8_t(base);
        r->scMax[i] = int8_t(base + 6 + int(i % 5));
        r->scMin[i] = int8_t(base - 8 - int(i % 3));
        r->scNoise[i] = int8_t(-100 + int(i % 2));
    }
    return r;
}

template <class W> std::unique_ptr<W> Make(FakeDocument *doc)
{
    return std::make_unique<W>(doc);
}
}

class TstWidgetTools : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init before each test function, so every test starts from a new document with
    // the widgets' defaults taken.
    void init()
    {
        m_doc = std::make_unique<FakeDocument>();
        TakeAllDefaults<CWidgetSpectrum, CWidgetXy, CWidgetWaterFall, CWidgetDensityXy>(m_doc.get());
    }
    void colourMaps_data();
    void colourMaps();
    void waterfallPixelLevel_data();
    void waterfallPixelLevel();
    void waterfallKeepsLargestPerColumn();
    void waterfallView_data();
    void waterfallView();
    void waterfallBoundsCounts();
    void densityPenSizeAndUnchanged();
    void xyReduction();
    void xyGapAndLateStart();
    void xyTimeTextAndMarker();
    void xyDragSelectsMovedEnd();
    void constellation_data();
    void constellation();

private:
    std::unique_ptr<FakeDocument> m_doc;
};

void TstWidgetTools::colourMaps_data()
{
    QTest::addColumn<bool>("waterfall");
    QTest::addColumn<int>("index");
    QTest::addColumn<uint>("value");
    QTest::newRow("waterfall empty") << true << 0 << 0xFF000000u;
    QTest::newRow("waterfall first") << true << 1 << 0x000033u;
    QTest::newRow("waterfall white") << true << 90 << 0xFBFDFDu;
    QTest::newRow("waterfall last") << true << 255 << 0x4C0000u;
    QTest::newRow("density empty") << false << 0 << 0xFF000000u;
    QTest::newRow("density yellow") << false << 35 << 0xFFFF00u;
    QTest::newRow("density between") << false << 40 << 0xFF8000u;
    QTest::newRow("density last") << false << 99 << 0xFBF8F8u;
}

void TstWidgetTools::colourMaps()
{
    QFETCH(bool, waterfall);
    QFETCH(int, index);
    QFETCH(uint, value);
    if (waterfall) {
        CWidgetWaterFall w(m_doc.get());
        QCOMPARE(w.ColorMap()[index], value);
        // The name table is also checked, once for every waterfall row.
        QCOMPARE(CWidgetWaterFall::ColorName(4), QStringLiteral("Axsis Font Bold"));
    } else {
        CWidgetDensityXy w(m_doc.get());
        QCOMPARE(w.ColorMap()[index], value);
    }
}

void TstWidgetTools::waterfallPixelLevel_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("dynamic");
    QTest::addColumn<int>("pixel");
    // The rows fit (level + 128) × 255 / range, rounded and kept within 0..255, with a range under
    // 20 taken as 20: -100 at 80 gives 28 × 255 / 80 = 89.25, so 89, and -118 at 10 gives 10 × 255
    // / 20 = 127.5, so 128.
    QTest::newRow("bottom") << -128 << 80 << 0;
    QTest::newRow("-100 dB, 80 dB range") << -100 << 80 << 89;
    QTest::newRow("small range is 20 dB") << -118 << 10 << 128;
    QTest::newRow("top of the range") << -48 << 80 << 255;
    QTest::newRow("above the range is clamped") << -20 << 80 << 255;
    QTest::newRow("far above is clamped") << 127 << 20 << 255;
}

void TstWidgetTools::waterfallPixelLevel()
{
    QFETCH(int, level);
    QFETCH(int, dynamic);
    QFETCH(int, pixel);
    QCOMPARE(int(CWidgetWaterFall::PixelLevel(int8_t(level), dynamic)), pixel);
}

void TstWidgetTools::waterfallKeepsLargestPerColumn()
{
    auto w = Make<CWidgetWaterFall>(m_doc.get());
    auto r = Rows(3, 4096, 3);
    // Everything starts empty, so only the two bins set below can raise row 1 above the bottom
    // level.
    std::fill(r->bins.begin(), r->bins.end(), int8_t(-128));
    r->bins[4096 + 2000] = -100; // row 1
    r->bins[4096 + 2001] = -90;
    w->SetData_ToolResult(&r->result);
    Show(w.get(), 1000, 400);
    const StructDrawWaterFallParam &p = w->LastParam();
    // The 4096 source bins are reduced to 1000 image columns for a 1000-pixel-wide widget.
    QCOMPARE(p.columns, 1000);
    QCOMPARE(p.rows, 3u);
    // Bin 2001 scales to 2001 × 1000 / 4096 = 488.5, rounded to 489; row 1 of the image starts at
    // index 1000.
    const int out = int(std::lround(2001 * (1000.0 / 4096)));
    QCOMPARE(int(w->ImageLevels()[1000 + out]), int(CWidgetWaterFall::PixelLevel(-90, 80)));
    // Row 0 holds only -128, which maps to pixel level 0.
    QCOMPARE(int(w->ImageLevels()[out]), 0);
}

void TstWidgetTools::waterfallView_data()
{
    QTest::addColumn<int>("view");
    QTest::addColumn<int>("lo");
    QTest::addColumn<int>("hi");
    // With 60 one-second rows, the view picks where time 0 lies on the y axis; an unknown view is
    // drawn like view 0.
    QTest::newRow("before") << 0 << -60 << 0;
    QTest::newRow("centred") << 1 << -30 << 30;
    QTest::newRow("after") << 2 << 0 << 60;
    QTest::newRow("unknown") << 9 << -60 << 0;
}

void TstWidgetTools::waterfallView()
{
    QFETCH(int, view);
    QFETCH(int, lo);
    QFETCH(int, hi);
    auto w = Make<CWidgetWaterFall>(m_doc.get());
    // The first argument is the view under test.
    w->SetOptions(view, true, 0, 80);
    auto r = Rows(60, 400, 3);
    w->SetData_ToolResult(&r->result);
    Show(w.get(), 700, 420);
    QCOMPARE(w->LastParam().axisY.min, lo);
    QCOMPARE(w->LastParam().axisY.max, hi);
    // The x axis reads 0..100 whatever the view.
    QCOMPARE(w->LastParam().axisX.min, 0);
    QCOMPARE(w->LastParam().axisX.max, 100);
    if (view == 0)
        QVERIFY(!TestEnv::saveScreenshot(w.get(), "viewer_waterfall").isEmpty());
}

void TstWidgetTools::waterfallBoundsCounts()
{
    auto w = Make<CWidgetWaterFall>(m_doc.get());
    // More rows than the row table holds are cut; more columns than a spectrum are refused.
    auto r = Rows(ToolWaterfallRows, 16, 3);
    // The row count now claims far more rows than the row table holds, and bins is resized so the
    // data really covers that many.
    r->result.ulRowCount = 100000;
    r->bins.resize(size_t(100000) * 16);
    // The resize may have moved the data, so the pointer is set again.
    r->result.pscBins = r->bins.data();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("more rows"));
    w->SetData_ToolResult(&r->result);
    // The claim is cut to the table size, and a warning that matches "more rows" is logged.
    QCOMPARE(w->RowCount(), uint32_t(ToolWaterfallRows));
    r->result.ulRowCount = 2;
    // 2 × 70000 bins still fit in the buffer, so the refusal comes from the bin count alone, not
    // from the data size.
    r->result.ulBinCount = 70000;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused"));
    w->SetData_ToolResult(&r->result);
    // A refused result leaves no rows at all.
    QCOMPARE(w->RowCount(), 0u);
    // A null result is accepted, and the next paint draws nothing.
    w->SetData_ToolResult(nullptr);
    Show(w.get(), 500, 300);
    QCOMPARE(w->LastParam().rows, 0u);
}

void TstWidgetTools::densityPenSizeAndUnchanged()
{
    auto w = Make<CWidgetDensityXy>(m_doc.get());
    auto r = Rows(120, 500, 4);
    w->SetData_ToolResult(&r->result);
    w->SetOptions(0, true, 0, -120, -40);
    Show(w.get(), 800, 420);
    // Data is set again after the first paint, so the frame that follows counts as changed.
    w->SetData_ToolResult(&r->result);
    w->repaint();
    QCOMPARE(int(w->LastParam().penSize), 1);
    QVERIFY(!(w->LastParam().options & DRAW_FRAME_UNCHANGED));
    QCOMPARE(w->LastParam().axisY.min, -120);
    QCOMPARE(w->LastParam().axisX.max, 100);
    w->repaint();
    // A repaint with nothing new is marked unchanged.
    QVERIFY(w->LastParam().options & DRAW_FRAME_UNCHANGED);
    QVERIFY(!TestEnv::saveScreenshot(w.get(), "viewer_density").isEmpty());
    // Changing the third option alone marks the next frame changed and sets the pen size from 1 to
    // 20.
    w->SetOptions(0, true, 35, -120, -40);
    w->repaint();
    QVERIFY(!(w->LastParam().options & DRAW_FRAME_UNCHANGED));
    QCOMPARE(int(w->LastParam().penSize), 20);
    // The level range comes with the data: a new range needs new data.
    m_doc->settings.DensitySpectrum_Min = -110;
    w->repaint();
    QCOMPARE(w->LastParam().axisY.min, -120);
    w->SetData_ToolResult(&r->result);
    w->repaint();
    QCOMPARE(w->LastParam().axisY.min, -110);
    QVERIFY(!(w->LastParam().options & DRAW_FRAME_UNCHANGED));
}

void TstWidgetTools::xyReduction()
{
    auto w = Make<CWidgetXy>(m_doc.get());
    // An hour of one-second slots drawn in 1100 pixels has to be reduced to about one point per
    // pixel column.
    auto r = TimeResult(3600, 3600);
    w->SetData_ToolResult(r.get());
    Show(w.get(), 1100, 420);
    const uint32_t n = w->PointCount(0);
    QVERIFY2(n > 900 && n <= 1100, qPrintable(QString::number(n)));
    for (int k = 1; k < 4; ++k)
        QVERIFY(w->PointCount(k) > 900);
    // Max keeps the highest level of each column, Min the lowest, all within their sources.
    for (uint32_t i = 0; i < n; ++i) {
        QVERIFY(w->Points(0)[i].y >= w->Points(1)[i].y);
        QVERIFY(w->Points(2)[i].y <= w->Points(1)[i].y);
        // From TimeResult, max is at most -62 + 6 + 4 = -52.
        QVERIFY(w->Points(0)[i].y <= -70 + 8 + 6 + 4);
    }
    QVERIFY(!TestEnv::saveScreenshot(w.get(), "viewer_level_over_time").isEmpty());
    // A result of another kind draws no curves.
    r->lResultKind = 1;
    w->SetData_ToolResult(r.get());
    w->repaint();
    QCOMPARE(w->PointCount(0), 0u);
}

void TstWidgetTools::xyGapAndLateStart()
{
    auto w = Make<CWidgetXy>(m_doc.get());
    auto r = TimeResult(600, 600);
    // The max curve has no data for its first 100 slots and for slots 300 to 399.
    for (int i = 0; i < 100; ++i)
        r->scMax[i] = -128;
    for (int i = 300; i < 400; ++i)
        r->scMax[i] = -128;
    w->SetData_ToolResult(r.get());
    Show(w.get(), 900, 400);
    const StructDrawPoint *p = w->Points(0);
    const uint32_t n = w->PointCount(0);
    QCOMPARE(p[0].y, -120); // starts at the bottom
    // The first two points share one x, so the curve climbs straight up from the bottom where data
    // begins.
    QCOMPARE(p[0].x, p[1].x);
    bool gap = false;
    for (uint32_t i = 1; i + 1 < n; ++i)
        if (p[i].y == DRAW_VALUE_NONE) {
            gap = true;
            QCOMPARE(p[i - 1].y, -120);
            QCOMPARE(p[i + 1].y, -120);
            // A gap drops to the bottom, breaks with DRAW_VALUE_NONE and climbs back from the
            // bottom at x = 400, the first slot after the empty run.
            QCOMPARE(p[i + 1].x, 400);
        }
    QVERIFY(gap);
}

void TstWidgetTools::xyTimeTextAndMarker()
{
    auto w = Make<CWidgetXy>(m_doc.get());
    auto r = TimeResult(600, 600);
    r->tTimeStart = 1700000000;
    r->tTimeEnd = 1700000600;
    w->SetData_ToolResult(r.get());
    Show(w.get(), 900, 400);
    QVERIFY(w->TimeText(90).startsWith(QStringLiteral("2023-11-14 22:14::50\nMax: ")));
    // Four line breaks mean five lines: the time, then one per value starting with Max.
    QCOMPARE(w->TimeText(90).count('\n'), 4);
    // The marker shows only for the result's own record (7), at the seconds since tTimeStart.
    w->ShowMarker(7, 1700000090);
    QCOMPARE(w->MarkerPosition(), 90);
    // Any other record hides the marker.
    w->ShowMarker(8, 1700000090);
    QCOMPARE(w->MarkerPosition(), DRAW_VALUE_NONE);
    w->ShowMarker(7, 1700000090);
    // tTimeEnd itself is outside the result, so it hides a marker that was showing.
    w->ShowMarker(7, 1700000600);
    QCOMPARE(w->MarkerPosition(), DRAW_VALUE_NONE);
}

void TstWidgetTools::xyDragSelectsMovedEnd()
{
    auto w = Make<CWidgetXy>(m_doc.get());
    auto r = TimeResult(600, 600);
    w->SetData_ToolResult(r.get());
    Show(w.get(), 900, 400);
    const StructDrawXyResult &res = w->LastResult();
    // Turns a slot into its pixel and reads that pixel back as a value, so the expectations use
    // the time the widget will really see after rounding.
    const auto at = [&](int s) {
        QPoint v;
        const QPoint p = PixelOf(res, s);
        CDrawXyAxsis::PixelToValue(p, res, &v);
        return std::make_pair(p, v.x());
    };
    // The drag goes leftward from slot 100 through 70 to 40, so its moving end becomes the earlier
    // one.
    const auto from = at(100), mid = at(70), to = at(40);
    QTest::mousePress(w.get(), Qt::LeftButton, Qt::NoModifier, from.first);
    // The press alone sends one step to the document, at the time under the mouse.
    QCOMPARE(m_doc->steps.size(), 1); // a click shows the measurement at that time
    QCOMPARE(m_doc->steps[0].MeasureTime, kEnd + from.second);
    QTest::mouseMove(w.get(), mid.first);
    QTest::mouseMove(w.get(), to.first);
    QVERIFY(w->SelectionTimerActive());
    // Start and end are kept in time order, whichever way the drag went.
    QCOMPARE(w->SelectionStart(), to.second);
    QCOMPARE(w->SelectionEnd(), from.second);
    // While dragging the document's marker is ignored.
    w->ShowMarker(7, kEnd + 10);
    QCOMPARE(w->MarkerPosition(), DRAW_VALUE_NONE);
    QTest::mouseRelease(w.get(), Qt::LeftButton, Qt::NoModifier, to.first);
    QVERIFY(!w->SelectionTimerActive());
    QCOMPARE(m_doc->steps.size(), 2);
    QCOMPARE(m_doc->steps[1].MeasureTime, kEnd + to.second); // the end that moved
    QCOMPARE(m_doc->steps[1].AssignRecordNr, 7u);
    QVERIFY(!TestEnv::saveScreenshot(w.get(), "viewer_level_over_time_selection").isEmpty());
}

void TstWidgetTools::constellation_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("i");
    QTest::addColumn<int>("q");
    QTest::addColumn<int>("wantI");
    QTest::addColumn<int>("wantQ");
    QTest::newRow("inside") << 7 << 300 << -400 << 300 << -400;
    // Both components are clamped to ±1000, the axis range: 1500 gives 1000 and -32768 gives
    // -1000.
    QTest::newRow("limited") << 7 << 1500 << -32768 << 1000 << -1000;
    // Only measure type 7 is drawn; other types give no points and no curves.
    QTest::newRow("not tetra") << 5 << 300 << 300 << 0 << 0;
}

void TstWidgetTools::constellation()
{
    QFETCH(int, type);
    QFETCH(int, i);
    QFETCH(int, q);
    QFETCH(int, wantI);
    QFETCH(int, wantQ);
    auto w = Make<CWidgetConstellation>(m_doc.get());
    StructMonitorRecord rec;
    std::memset(&rec, 0, sizeof rec);
    rec.Measurement.MeasureType = uint8_t(type);
    // A QPSK-like constellation with noise; sample 0 carries the case's values.
    for (int k = 0; k < 255; ++k) {
        // One of four quadrants (a multiple of 90° plus 45°), with an added jitter of up to 0.08
        // rad.
        const double a = ((k * 7 + k / 3) % 4) * M_PI / 2 + M_PI / 4 + 0.08 * std::sin(k * 1.7);
        const double m = 700 + 40 * std::cos(k * 2.3);
        // The samples are stored as 16-bit words; going through int16_t keeps negative values in
        // two's complement.
        rec.Measurement.Tetra.Array1[k] = uint16_t(int16_t(std::lround(m * std::cos(a))));
        rec.Measurement.Tetra.Array2[k] = uint16_t(int16_t(std::lround(m * std::sin(a))));
    }
    rec.Measurement.Tetra.Array1[0] = uint16_t(int16_t(i));
    rec.Measurement.Tetra.Array2[0] = uint16_t(int16_t(q));
    w->SetData_Measurement(&rec);
    Show(w.get(), 420, 420);
    // The axes stay at ±1000 even when nothing is drawn.
    QCOMPARE(w->LastParam().axisX.min, -1000);
    QCOMPARE(w->LastParam().axisY.max, 1000);
    if (type != 7) {
        QCOMPARE(w->PointCount(), 0u);
        QCOMPARE(int(w->LastParam().curveCount), 0);
        return;
    }
    QCOMPARE(w->PointCount(), 255u);
    QCOMPARE(w->Points()[0].x, wantI);
    QCOMPARE(w->Points()[0].y, wantQ);
    // The axes cross in the middle of the plot.
    const StructDrawXyResult &r = w->LastResult();
    // The pixel for value 0 lies within 2 pixels of the plot's centre.
    QVERIFY(std::abs(CDrawXyAxsis::ValueToPixel(0, r.scaleX) - r.plot.center().x()) <= 2);
    if (i == 300)
        QVERIFY(!TestEnv::saveScreenshot(w.get(), "viewer_constellation").isEmpty());
}

QTEST_MAIN(TstWidgetTools)
#include "tst_widgettools.moc"
