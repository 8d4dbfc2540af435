// The spectrum and level-over-time renderers: frequency and duration texts, frequency and
// clock tick labels, a carrier at its bin's pixel, marker, selection and level line.
#include <QtTest>
#include <QDateTime>
#include <memory>

#include "common_widgets/drawspectrumxy.h"
#include "helper_render.h"
#include "screenshot.h"

namespace {
struct Frame
{
    RenderStyle style;
    std::unique_ptr<StructDrawXyParam> param{new StructDrawXyParam{}};
    StructDrawXyResult result{};
    QImage image;

    Frame(int w, int h, int bins)
    {
        image = blankImage(w, h);
        param->target = QRect(0, 0, w, h);
        setupAxis(param->axisX, style, 0, bins, {{50, 250}, {100, 500}, {250, 500}}, QStringLiteral("f"));
        setupAxis(param->axisY, style, -120, 0, {{10, 20}, {20, 40}}, QStringLiteral("dBm"));
        setupBackground(param->background, style);
        param->options = DRAW_XY_BACKGROUND;
    }
    bool draw(CDrawXyAxsis &r)
    {
        image.fill(QColor(255, 255, 255));
        QPainter p(&image);
        return r.Draw(&p, param.get(), &result);
    }
};

StructDrawAxisScale steppedScale(int tick, int major)
{
    StructDrawAxisScale s{};
    s.tickStep = tick;
    s.majorStep = major;
    return s;
}

const int kNoScale = -1;
}

class TstRenderSpectrum : public QObject
{
    Q_OBJECT

private slots:
    void formatFrequency_data();
    void formatFrequency();
    void formatDuration_data();
    void formatDuration();
    void frequencyLabels_data();
    void frequencyLabels();
    void timeLabels_data();
    void timeLabels();
    void carrierAtItsBin();
    void markerAtAxisMaximum_data();
    void markerAtAxisMaximum();
    void levelLine();
    void typicalSpectrum();
    void typicalLevelOverTime();
};

void TstRenderSpectrum::formatFrequency_data()
{
    QTest::addColumn<qint64>("hz");
    QTest::addColumn<bool>("sign");
    QTest::addColumn<QString>("text");
    QTest::newRow("390 MHz") << qint64(390000000) << false << "390\nMHz";
    QTest::newRow("390.0125 MHz") << qint64(390012500) << false << "390.0125\nMHz";
    QTest::newRow("392.5 MHz") << qint64(392500000) << false << "392.5\nMHz";
    QTest::newRow("100.000001 MHz") << qint64(100000001) << false << "100.000001\nMHz";
    QTest::newRow("1.2 GHz") << qint64(1200000000) << false << "1.200\nGHz";
    QTest::newRow("2 GHz") << qint64(2000000000) << false << "2\nGHz";
    QTest::newRow("1.2 GHz and 1 Hz") << qint64(1200000001) << false << "1.200.000001\nGHz";
    QTest::newRow("12.34 kHz") << qint64(12340) << false << "12.34\nkHz";
    QTest::newRow("12.345 kHz") << qint64(12345) << false << "12.345\nkHz";
    QTest::newRow("12.3 kHz") << qint64(12300) << false << "12.3\nkHz";
    QTest::newRow("signed 12.34 kHz") << qint64(12340) << true << "+12.34\nkHz";
    QTest::newRow("signed 0") << qint64(0) << true << "+0\nkHz";
    QTest::newRow("signed -5 kHz") << qint64(-5000) << true << "-5\nkHz";
    QTest::newRow("signed MHz unchanged") << qint64(390000000) << true << "390\nMHz";
}

void TstRenderSpectrum::formatFrequency()
{
    QFETCH(qint64, hz);
    QFETCH(bool, sign);
    QFETCH(QString, text);
    QCOMPARE(FormatFrequency(hz, sign), text);
    QVERIFY(FormatFrequency(hz, sign).size() <= 31);
}

void TstRenderSpectrum::formatDuration_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("0 s") << qint64(0) << "0\n[s]";
    QTest::newRow("59 s") << qint64(59) << "59\n[s]";
    QTest::newRow("1 min") << qint64(60) << "01:00\n[mm:ss]";
    QTest::newRow("1 h 1 min 1 s") << qint64(3661) << "01:01:01\n[hh:mm:ss]";
    QTest::newRow("a day: empty first line") << qint64(86400) << "\n[hh:mm:ss]";
}

void TstRenderSpectrum::formatDuration()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(FormatDuration(seconds), text);
}

void TstRenderSpectrum::frequencyLabels_data()
{
    QTest::addColumn<quint64>("f1");
    QTest::addColumn<quint64>("f2");
    QTest::addColumn<int>("bins");
    QTest::addColumn<int>("tick"); // tick step of the scale, kNoScale for the layout's measurement
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("major");
    QTest::addColumn<uint>("flags");
    const quint64 a = 390000000, b = 400000000;
    QTest::newRow("quarter, double box") << a << b << 1000 << 50 << 250 << "392.5\nMHz" << false << 1u;
    QTest::newRow("rounded to 100 kHz") << a << b << 999 << 10 << 330 << "393.3\nMHz" << false << 1u;
    // Closer ticks round finer, so that neighbours differ: 10 kHz ticks, and a 200 kHz span
    // with ticks every 19 bins of 1005 Hz.
    QTest::newRow("10 kHz ticks: 10 kHz") << a << b << 1000 << 1 << 333 << "393.33\nMHz" << false << 1u;
    const quint64 c = 389900000, d = 390100000;
    QTest::newRow("200 kHz span, tick 19") << c << d << 199 << 19 << 19 << "389.92\nMHz" << false << 1u;
    QTest::newRow("200 kHz span, tick 38") << c << d << 199 << 19 << 38 << "389.94\nMHz" << false << 1u;
    QTest::newRow("200 kHz span, tick 57") << c << d << 199 << 19 << 57 << "389.96\nMHz" << false << 1u;
    QTest::newRow("2 kHz ticks: 1 kHz") << c << d << 200 << 2 << 8 << "389.908\nMHz" << false << 1u;
    QTest::newRow("not a multiple: no text") << a << b << 1000 << 50 << 251 << "" << false << 0u;
    QTest::newRow("start") << a << b << 1000 << 50 << 0 << "390\nMHz" << true << 0u;
    QTest::newRow("stop") << a << b << 1000 << 50 << 1000 << "400\nMHz" << true << 0u;
    QTest::newRow("middle") << a << b << 1000 << 50 << 500 << "395\nMHz" << true << 0u;
    QTest::newRow("middle within one") << a << b << 1000 << 1 << 499 << "395\nMHz" << true << 0u;
    QTest::newRow("N=4, tick 1 is middle") << quint64(100000000) << quint64(100012500) << 4 << 1 << 1 << "100.00625\nMHz"
                                           << true << 0u;
    QTest::newRow("N=4, tick 3 is middle") << quint64(100000000) << quint64(100012500) << 4 << 1 << 3
                                           << "100.00625\nMHz" << true << 0u;
    QTest::newRow("no bins: empty") << a << b << 0 << 50 << 0 << "" << false << 0u;
    QTest::newRow("widest: stop") << a << quint64(400500000) << 1000 << kNoScale << 1000 << "400.5\nMHz" << false << 0u;
    QTest::newRow("widest: middle") << quint64(390500000) << b << 1000 << kNoScale << 1000 << "395.25\nMHz" << false
                                    << 0u;
}

void TstRenderSpectrum::frequencyLabels()
{
    QFETCH(quint64, f1);
    QFETCH(quint64, f2);
    QFETCH(int, bins);
    QFETCH(int, tick);
    QFETCH(int, value);
    QFETCH(QString, text);
    QFETCH(bool, major);
    QFETCH(uint, flags);
    RenderStyle s;
    StructDrawAxis axis;
    setupAxis(axis, s, 0, bins, {{tick, 250}}, QString());
    axis.majorLineWidth = 3;
    axis.minorLineWidth = 1;
    CDrawSpectrumXy r;
    r.startFrequency = f1;
    r.stopFrequency = f2;
    const StructDrawAxisScale scale = steppedScale(tick, 250);
    QVERIFY(r.GetTickLabelX(value, &axis, tick == kNoScale ? nullptr : &scale));
    QCOMPARE(DrawText_Get(r.m_label.text, 128), text);
    QCOMPARE(r.m_label.major, major);
    QCOMPARE(r.m_label.flags, flags);
    QCOMPARE(r.m_label.lineWidth, major ? 3 : 1);

    // The level axis keeps plain numbers.
    QVERIFY(r.GetTickLabelY(-37, &axis, nullptr));
    QCOMPARE(DrawText_Get(r.m_label.text, 128), QStringLiteral("-37"));
    // The image renderers write kilohertz with a sign.
    axis.kind = 1;
    QCOMPARE(r.GetTickLabelX(value, &axis, &scale), bins == 0);
}

void TstRenderSpectrum::timeLabels_data()
{
    QTest::addColumn<int>("tick");
    QTest::addColumn<int>("majorStep");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("major");
    // Base 12:00:00 UTC; axis 0 .. 3600 s.
    QTest::newRow("major, whole minute") << 30 << 60 << 300 << "12:05" << true;
    QTest::newRow("minor, seconds") << 30 << 60 << 330 << "30" << false;
    QTest::newRow("major not a minute: seconds") << 30 << 30 << 330 << "30" << true;
    QTest::newRow("major step above 60: minor minute") << 60 << 300 << 360 << "6" << false;
    QTest::newRow("major step above 60: minor seconds empty") << 30 << 300 << 330 << "" << false;
    QTest::newRow("minute ticks: fifth minute major") << 60 << 60 << 600 << "12:10" << true;
    QTest::newRow("minute ticks: others minor") << 60 << 60 << 360 << "12:06" << false;
    QTest::newRow("not a multiple: no text") << 60 << 60 << 90 << "" << false;
    QTest::newRow("axis max") << 30 << 60 << 3600 << "13:00" << true;
    QTest::newRow("no scale: minor") << kNoScale << 0 << 30 << "00:30" << false;
    QTest::newRow("no scale: axis min") << kNoScale << 0 << 0 << "12:00" << true;
}

void TstRenderSpectrum::timeLabels()
{
    QFETCH(int, tick);
    QFETCH(int, majorStep);
    QFETCH(int, value);
    QFETCH(QString, text);
    QFETCH(bool, major);
    RenderStyle s;
    StructDrawAxis axis;
    setupAxis(axis, s, 0, 3600, {{tick, majorStep}}, QString());
    CDrawXy r;
    r.utc = true;
    r.baseTime = QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC).toSecsSinceEpoch();
    const StructDrawAxisScale scale = steppedScale(tick, majorStep);
    QVERIFY(r.GetTickLabelX(value, &axis, tick == kNoScale ? nullptr : &scale));
    QCOMPARE(DrawText_Get(r.m_label.text, 128), text);
    QCOMPARE(r.m_label.major, major);

    // A time thirty seconds after a minute, at the axis end, is written in full.
    axis.max = 330;
    QVERIFY(r.GetTickLabelX(330, &axis, &scale));
    QCOMPARE(DrawText_Get(r.m_label.text, 128), QStringLiteral("12:05:30"));
    QVERIFY(!r.GetTickLabelX(330, nullptr, &scale));
}

void TstRenderSpectrum::carrierAtItsBin()
{
    const int bins = 1000;
    Frame f(900, 500, bins);
    const QColor trace(200, 0, 0);
    QVector<StructDrawPoint> pts;
    for (int i = 0; i <= bins; ++i)
        pts.append({i, i == 250 ? -20 : -100});
    f.param->curveCount = 1;
    f.param->curves[0].pointCount = uint32_t(pts.size());
    f.param->curves[0].points = pts.constData();
    f.param->curves[0].lineColour = &trace;
    f.param->curves[0].penWidth = 1;
    CDrawSpectrumXy r;
    QVERIFY(r.Draw(nullptr, f.param.get(), &f.result) == false);
    QVERIFY(f.draw(r));
    const QRect p = f.result.plot;
    int topY = INT_MAX, topX = -1;
    for (int y = p.top(); y <= p.bottom() && topX < 0; ++y)
        for (int x = p.left(); x <= p.right(); ++x)
            if (rgbAt(f.image, x, y) == qRgb(200, 0, 0)) {
                topY = y;
                topX = x;
                break;
            }
    const int expectX = int(p.left() + 250.0 * (p.right() - p.left()) / bins);
    const int expectY = int(p.bottom() - 100.0 * (p.bottom() - p.top()) / 120.0);
    QCOMPARE(topX, expectX);
    QCOMPARE(topY, expectY);
    // The mouse over that pixel reads bin 250 and the carrier's level.
    QPoint v;
    QVERIFY(CDrawXyAxsis::PixelToValue(QPoint(topX, topY), f.result, &v));
    QCOMPARE(v, QPoint(250, -20));
}

void TstRenderSpectrum::markerAtAxisMaximum_data()
{
    QTest::addColumn<bool>("spectrum");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("drawn");
    QTest::newRow("spectrum, at max") << true << 100 << true;
    QTest::newRow("spectrum, inside") << true << 40 << true;
    QTest::newRow("spectrum, unset") << true << int(DRAW_VALUE_NONE) << false;
    QTest::newRow("time, at max") << false << 100 << false;
    QTest::newRow("time, inside") << false << 40 << true;
    QTest::newRow("time, unset") << false << int(DRAW_VALUE_NONE) << false;
}

void TstRenderSpectrum::markerAtAxisMaximum()
{
    QFETCH(bool, spectrum);
    QFETCH(int, position);
    QFETCH(bool, drawn);
    Frame f(600, 300, 100);
    // An axis starting at the smallest int32: "unset" must stay off although it is in range.
    f.param->axisX.min = position == int(DRAW_VALUE_NONE) ? INT32_MIN : 0;
    std::unique_ptr<CDrawXyOverlay> r;
    if (spectrum)
        r.reset(new CDrawSpectrumXy);
    else
        r.reset(new CDrawXy);
    r->markerPosition = position;
    r->markerText = QStringLiteral("M");
    QVERIFY(f.draw(*r));
    const QRect p = f.result.plot;
    const QRgb line = qRgb(0x00, 0x00, 0xC9);
    const int x = position == int(DRAW_VALUE_NONE) ? p.right() : CDrawXyAxsis::ValueToPixel(position, f.result.scaleX);
    bool found = false;
    for (int px = std::max(p.left(), x - 1); px <= std::min(p.right(), x + 1); ++px)
        found = found || rgbAt(f.image, px, p.bottom() - 3) == line;
    QCOMPARE(found, drawn);
}

void TstRenderSpectrum::levelLine()
{
    Frame f(600, 300, 100);
    CDrawSpectrumXy r;
    r.level = -60;
    r.levelLineWidth = 3;
    QVERIFY(f.draw(r));
    const QRect p = f.result.plot;
    const int y = CDrawXyAxsis::ValueToPixel(-60, f.result.scaleY);
    const QRgb c = qRgb(0x8B, 0, 0);
    for (int x : {p.left(), p.center().x(), p.right()}) {
        QCOMPARE(rgbAt(f.image, x, y - 1), c);
        QCOMPARE(rgbAt(f.image, x, y + 1), c);
        QVERIFY(rgbAt(f.image, x, y + 2) != c);
    }
    r.level = 5; // outside the range: no line
    QVERIFY(f.draw(r));
    QVERIFY(rgbAt(f.image, p.center().x(), p.top()) != c);
}

void TstRenderSpectrum::typicalSpectrum()
{
    const int bins = 1000;
    Frame f(900, 480, bins);
    RenderStyle &s = f.style;
    s.minorLine = QColor(150, 150, 150);
    s.majorLine = QColor(70, 70, 70);
    const QColor grid(230, 230, 230), avg(30, 110, 200), mn(40, 160, 60), mx(210, 60, 40), fillMax(250, 200, 190),
        endMax(255, 250, 248);
    f.param->axisX.position |= DRAW_AXIS_GRID;
    f.param->axisY.position |= DRAW_AXIS_GRID;
    f.param->axisX.minorLineColour = f.param->axisY.minorLineColour = &grid;
    f.param->background.leftMargin = f.param->background.rightMargin = f.param->background.topMargin =
        f.param->background.bottomMargin = 6;
    QVector<StructDrawPoint> a, b, c;
    for (int i = 0; i <= bins; ++i) {
        const double noise = 6 * std::sin(i * 1.7) * std::cos(i * 0.31);
        double carrier = 0;
        for (int k : {180, 420, 610, 830})
            carrier += 55 * std::exp(-double((i - k) * (i - k)) / (k == 420 ? 300 : 40));
        a.append({i, int(-100 + noise + carrier)});
        b.append({i, int(-108 + noise / 2 + carrier * 0.8)});
        c.append({i, int(-92 + noise + carrier * 1.1)});
    }
    StructDrawCurve *cv = f.param->curves;
    f.param->curveCount = 3;
    const QVector<StructDrawPoint> *data[] = {&c, &a, &b};
    const QColor *colours[] = {&mx, &avg, &mn};
    const char *names[] = {"Maximum", "Average", "Minimum"};
    for (int i = 0; i < 3; ++i) {
        DrawText_Set(cv[i].name, 64, QString::fromLatin1(names[i]));
        cv[i].nameFont = &s.labelFont;
        cv[i].nameColour = &s.text;
        cv[i].pointCount = uint32_t(data[i]->size());
        cv[i].points = data[i]->constData();
        cv[i].lineColour = colours[i];
        cv[i].penWidth = 1;
        cv[i].flags = DRAW_CURVE_LEGEND;
    }
    cv[0].flags |= 2;
    cv[0].fillColour = &fillMax;
    cv[0].gradientEndColour = &endMax;
    f.param->options |= 1;
    CDrawSpectrumXy r;
    r.selectionStart = 380;
    r.selectionEnd = 460;
    r.selectionStartText = FormatFrequency(393800000).replace(QLatin1Char('\n'), QLatin1Char(' '));
    r.selectionEndText = FormatFrequency(394600000).replace(QLatin1Char('\n'), QLatin1Char(' '));
    r.selectionWidth = 800000;
    r.markerPosition = 610;
    r.markerText = QStringLiteral("396.1 MHz  -44 dBm");
    r.level = -70;
    QVERIFY(f.draw(r));
    QVERIFY(!TestEnv::saveScreenshot(f.image, QStringLiteral("render_spectrum")).isEmpty());

    const QImage &img = f.image;
    const StructDrawXyResult &res = f.result;
    const QRect p = res.plot;
    auto px = [&](int v) { return CDrawXyAxsis::ValueToPixel(v, res.scaleX); };
    auto py = [&](int v) { return CDrawXyAxsis::ValueToPixel(v, res.scaleY); };
    const QString xLabels = tickLabelFaults(img, res, f.param->axisX, true);
    QVERIFY2(xLabels.isEmpty(), qPrintable(xLabels));
    const QString yLabels = tickLabelFaults(img, res, f.param->axisY, false);
    QVERIFY2(yLabels.isEmpty(), qPrintable(yLabels));
    // Grid: vertical lines along a row above every trace, level lines along a column between
    // the first two carriers, from above the level line to below the texts at the top.
    const QVector<QRgb> gridColours{grid.rgb(), s.majorLine.rgb()};
    const QString vertical = gridFaults(img, res.scaleX, true, py(-22), gridColours);
    QVERIFY2(vertical.isEmpty(), qPrintable(vertical));
    const QString horizontal = gridFaults(img, res.scaleY, false, px(275), gridColours, -60, -10);
    QVERIFY2(horizontal.isEmpty(), qPrintable(horizontal));

    // Each trace peaks at each carrier (but the one under the marker) at its highest bin's x.
    for (int i = 0; i < 3; ++i)
        for (const int k : {180, 420, 830}) {
            const QVector<StructDrawPoint> &trace = *data[i];
            int top = k - 20;
            for (int n = k - 20; n <= k + 20; ++n)
                if (trace[n].y > trace[top].y)
                    top = n;
            const QRect window(QPoint(px(k - 20), p.top()), QPoint(px(k + 20), p.bottom()));
            const QRgb colour = colours[i]->rgb();
            const QRect drawn = boundsWhere(img, window, [colour](QRgb c) { return c == colour; });
            const QString where = QStringLiteral("%1 at bin %2").arg(QLatin1String(names[i])).arg(top);
            QVERIFY2(drawn.top() == py(trace[top].y), qPrintable(where));
            QVERIFY2(rgbAt(img, px(top), drawn.top()) == colour, qPrintable(where));
        }

    // Marker and selection edges run from top to bottom (under the level line), their texts in
    // boxes at the top; the level line across the plot.
    for (const int edge : {380, 460, 610}) {
        const QRect line(QPoint(px(edge) - 1, p.top() + 20), QPoint(px(edge), p.bottom()));
        QCOMPARE(countRgb(img, line, r.markerLineColour.rgb()), line.width() * (line.height() - r.levelLineWidth));
        QVERIFY(countRgb(img, QRect(px(edge) - 40, p.top(), 80, 12), r.boxColour.rgb()) > 100);
        QVERIFY(!inkBounds(img, QRect(px(edge) - 40, p.top() + 2, 80, 10)).isNull());
    }
    // The selection's width between its edges, below their boxes.
    QVERIFY(!inkBounds(img, QRect(QPoint(px(380) + 3, p.top() + 16), QPoint(px(460) - 3, p.top() + 50))).isNull());
    for (const int x : {px(100), px(300), px(900)})
        QCOMPARE(rgbAt(img, x, py(-70)), r.levelLineColour.rgb());

    QVERIFY(res.legend.top() > p.bottom());
    for (const QColor *swatch : {&fillMax, &avg, &mn})
        QVERIFY(countRgb(img, res.legend, swatch->rgb()) > 20);
    QVERIFY(inkBounds(img, res.legend).width() > 100);
}

void TstRenderSpectrum::typicalLevelOverTime()
{
    Frame f(900, 360, 3600);
    RenderStyle &s = f.style;
    s.minorLine = QColor(150, 150, 150);
    s.majorLine = QColor(70, 70, 70);
    const QColor grid(230, 230, 230), trace(30, 110, 200), fill(170, 200, 240), end(245, 248, 255);
    setupAxis(f.param->axisX, s, 0, 3600, {{60, 60}, {300, 900}, {600, 1800}}, QStringLiteral("UTC"));
    f.param->axisX.position |= DRAW_AXIS_GRID;
    f.param->axisY.position |= DRAW_AXIS_GRID;
    f.param->axisX.minorLineColour = f.param->axisY.minorLineColour = &grid;
    QVector<StructDrawPoint> pts;
    for (int t = 0; t <= 3600; t += 10)
        pts.append({t, int(-95 + 20 * std::exp(-double((t - 1500) * (t - 1500)) / 200000.0) + 4 * std::sin(t / 37.0))});
    f.param->curveCount = 1;
    f.param->curves[0].pointCount = uint32_t(pts.size());
    f.param->curves[0].points = pts.constData();
    f.param->curves[0].lineColour = &trace;
    f.param->curves[0].fillColour = &fill;
    f.param->curves[0].gradientEndColour = &end;
    f.param->curves[0].penWidth = 1;
    f.param->curves[0].flags = 3;
    CDrawXy r;
    r.baseTime = QDateTime(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC).toSecsSinceEpoch();
    r.selectionStart = 1200;
    r.selectionEnd = 1800;
    r.selectionStartText = QStringLiteral("9:20");
    r.selectionEndText = QStringLiteral("9:30");
    r.selectionDuration = 600;
    r.markerPosition = 2700;
    r.markerText = QStringLiteral("9:45:00");
    QVERIFY(f.draw(r));
    QVERIFY(!TestEnv::saveScreenshot(f.image, QStringLiteral("render_level_over_time")).isEmpty());

    const QImage &img = f.image;
    const StructDrawXyResult &res = f.result;
    const QRect p = res.plot;
    auto px = [&](int v) { return CDrawXyAxsis::ValueToPixel(v, res.scaleX); };
    auto py = [&](int v) { return CDrawXyAxsis::ValueToPixel(v, res.scaleY); };
    const QString xLabels = tickLabelFaults(img, res, f.param->axisX, true);
    QVERIFY2(xLabels.isEmpty(), qPrintable(xLabels));
    const QString yLabels = tickLabelFaults(img, res, f.param->axisY, false);
    QVERIFY2(yLabels.isEmpty(), qPrintable(yLabels));
    // The selection edges and the marker stand on ticks and cover their grid lines.
    const QVector<QRgb> gridColours{grid.rgb(), s.majorLine.rgb(), r.markerLineColour.rgb()};
    const QString vertical = gridFaults(img, res.scaleX, true, py(-55), gridColours);
    QVERIFY2(vertical.isEmpty(), qPrintable(vertical));
    const QString horizontal = gridFaults(img, res.scaleY, false, px(450), gridColours, -80, -20);
    QVERIFY2(horizontal.isEmpty(), qPrintable(horizontal));

    // The trace is highest at the time of its highest point, with the fill below it.
    int top = 0;
    for (int n = 0; n < pts.size(); ++n)
        if (pts[n].y > pts[top].y)
            top = n;
    const QRect drawn = boundsWhere(img, p, [&](QRgb c) { return c == trace.rgb(); });
    QCOMPARE(drawn.top(), py(pts[top].y));
    QCOMPARE(rgbAt(img, px(pts[top].x), drawn.top()), trace.rgb());
    QVERIFY(near(rgbAt(img, px(pts[top].x), drawn.top() + 2), fill.rgb(), 8));
    QCOMPARE(rgbAt(img, px(pts[top].x), drawn.top() - 2), qRgb(255, 255, 255));

    // Selection edges and the marker from top to bottom, their texts in boxes at the top.
    for (const int edge : {1200, 1800, 2700}) {
        const QRect line(QPoint(px(edge) - 1, p.top() + 20), QPoint(px(edge), p.bottom()));
        QCOMPARE(countRgb(img, line, r.markerLineColour.rgb()), line.width() * line.height());
        QVERIFY(countRgb(img, QRect(px(edge) - 40, p.top(), 80, 12), r.boxColour.rgb()) > 50);
        QVERIFY(!inkBounds(img, QRect(px(edge) - 40, p.top() + 2, 80, 10)).isNull());
    }
    // The selection's duration between its edges, below their boxes.
    QVERIFY(!inkBounds(img, QRect(QPoint(px(1200) + 3, p.top() + 16), QPoint(px(1800) - 3, p.top() + 50))).isNull());
}

QTEST_MAIN(TstRenderSpectrum)
#include "tst_renderspectrum.moc"
