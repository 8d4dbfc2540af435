// Frames per second of the diagram renderers on one core, into a 1920x1080 image:
//  - a spectrum of 4,096 bins with three traces (grid, legend, marker, selection, level line);
//  - a waterfall of 1,000 rows x 4,096 bins;
//  - a density diagram of one day of spectra (1,440 traces of 4,096 bins), counted afresh,
//    and the same with the "unchanged" option at a new size (rescaling only);
// and, as the floor, QImage::fill of the same image.
// Usage: bench_renderers [seconds per case] [case]   (default 3 s; cases: fill, spectrum, waterfall,
// density; default all)
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QThreadPool>
#include <QVector>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "common_widgets/drawdensityxy.h"
#include "common_widgets/drawspectrumxy.h"
#include "common_widgets/drawwaterfall.h"

namespace {
const int kWidth = 1920, kHeight = 1080, kBins = 4096;

struct Style
{
    QFont label, title;
    QColor text{20, 20, 20}, minor{225, 225, 225}, major{90, 90, 90}, bar{0, 0, 0}, background{255, 255, 255};
    Style()
    {
        label.setPointSize(9);
        title.setPointSize(9);
        title.setBold(true);
    }
};

void axis(StructDrawAxis &a, const Style &s, int min, int max, std::initializer_list<std::pair<int, int>> steps,
          const char *title)
{
    std::memset(static_cast<void *>(&a), 0, sizeof a);
    a.min = min;
    a.max = max;
    int i = 0;
    for (const auto &st : steps) {
        a.tickSteps[i] = st.first;
        a.majorSteps[i] = st.second;
        ++i;
    }
    DrawText_Set(a.title, 32, QString::fromLatin1(title));
    a.titleFont = &s.title;
    a.titleColour = &s.text;
    a.minorLabelFont = a.majorLabelFont = &s.label;
    a.minorLabelColour = a.majorLabelColour = &s.text;
    a.labelGap = 2;
    a.barColour = &s.bar;
    a.barThickness = 1;
    a.minorTickLength = a.majorTickLength = 4;
    a.minorLineWidth = a.majorLineWidth = 1;
    a.minorLineColour = &s.minor;
    a.majorLineColour = &s.major;
    a.position = DRAW_AXIS_GRID;
}

struct Rate
{
    double median;  // milliseconds per frame, median over the frames of the run
    double best;    // fastest frame, milliseconds
    double cpu;     // milliseconds of this process's CPU time per frame (one thread), mean
};

// Runs one frame function until 'seconds' pass (at least 3 frames). On a shared machine the
// median and the fastest frame say more than the mean.
Rate measure(double seconds, const std::function<bool()> &frame, bool *ok)
{
    QElapsedTimer total;
    total.start();
    const std::clock_t c0 = std::clock();
    std::vector<double> ms;
    *ok = true;
    while (ms.size() < 3 || total.nsecsElapsed() < qint64(seconds * 1e9)) {
        QElapsedTimer t;
        t.start();
        *ok = frame() && *ok;
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    const double cpu = 1000.0 * double(std::clock() - c0) / CLOCKS_PER_SEC / double(ms.size());
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front(), cpu};
}

void report(const char *name, const Rate &r, bool ok)
{
    std::printf("%-42s median %9.3f ms = %8.1f frames/s   best %8.1f frames/s   CPU %9.3f ms/frame%s\n", name,
                r.median, 1000.0 / r.median, 1000.0 / r.best, r.cpu, ok ? "" : "  (Draw failed!)");
}
}

void runCases(double seconds, const QString &only);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    // Qt 5.15 spreads large image conversions and scalings over its global thread pool, unless
    // the caller is one of the pool's own threads. Running the cases on a pool thread keeps
    // every frame on one core, which is what the figures are meant to say.
    QThreadPool::globalInstance()->start([seconds, only] { runCases(seconds, only); });
    QThreadPool::globalInstance()->waitForDone();
}

void runCases(double seconds, const QString &only)
{
    auto wanted = [&only](const char *name) { return only.isEmpty() || only == QLatin1String(name); };
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    Style s;
    bool ok = true;

    if (wanted("fill"))
        report("QImage::fill 1920x1080 (floor)", measure(seconds, [&] {
            image.fill(QColor(255, 255, 255));
            return true;
        }, &ok), ok);

    // Spectrum: three traces of 4,096 bins.
    if (wanted("spectrum")) {
        std::unique_ptr<StructDrawXyParam> p(new StructDrawXyParam{});
        StructDrawXyResult result{};
        p->target = image.rect();
        axis(p->axisX, s, 0, kBins, {{64, 256}, {128, 512}, {256, 1024}, {512, 2048}}, "f");
        axis(p->axisY, s, -120, 0, {{5, 10}, {10, 20}, {20, 40}}, "dBm");
        p->background.backgroundMode = 1;
        p->background.backgroundColour = &s.background;
        p->options = DRAW_XY_BACKGROUND | 1;
        QVector<StructDrawPoint> traces[3];
        for (int i = 0; i <= kBins; ++i) {
            const double noise = 6 * std::sin(i * 1.7) * std::cos(i * 0.31);
            const double carrier = 55 * std::exp(-double((i - 1500) * (i - 1500)) / 400.0);
            traces[0].append({i, int(-92 + noise + carrier)});
            traces[1].append({i, int(-100 + noise + carrier)});
            traces[2].append({i, int(-108 + noise / 2 + carrier)});
        }
        const QColor colours[3] = {QColor(210, 60, 40), QColor(30, 110, 200), QColor(40, 160, 60)};
        const char *names[3] = {"Maximum", "Average", "Minimum"};
        p->curveCount = 3;
        for (int i = 0; i < 3; ++i) {
            StructDrawCurve &c = p->curves[i];
            DrawText_Set(c.name, 64, QString::fromLatin1(names[i]));
            c.nameFont = &s.label;
            c.nameColour = &s.text;
            c.pointCount = uint32_t(traces[i].size());
            c.points = traces[i].constData();
            c.lineColour = &colours[i];
            c.penWidth = 1;
            c.flags = DRAW_CURVE_LEGEND;
        }
        CDrawSpectrumXy r;
        r.markerPosition = 1500;
        r.markerText = QStringLiteral("393.66 MHz");
        r.selectionStart = 1400;
        r.selectionEnd = 1600;
        r.selectionWidth = 500000;
        r.level = -70;
        report("spectrum, 4,096 bins x 3 traces", measure(seconds, [&] {
            QPainter painter(&image);
            return r.Draw(&painter, p.get(), &result);
        }, &ok), ok);
        image.save(QStringLiteral("bench_spectrum.png"));
    }

    // Waterfall: 1,000 rows x 4,096 bins.
    if (wanted("waterfall")) {
        const int rows = 1000;
        std::unique_ptr<StructDrawWaterFallParam> p(new StructDrawWaterFallParam{});
        StructDrawXyResult result{};
        p->width = kWidth;
        p->height = kHeight;
        p->options = DRAW_FRAME_AXIS_X | DRAW_FRAME_AXIS_Y | DRAW_FRAME_BACKGROUND | (1u << DRAW_FRAME_SCALE_SHIFT);
        axis(p->axisY, s, -1000, 0, {{10, 50}, {50, 100}, {100, 500}}, "s");
        axis(p->axisX, s, 0, kBins, {{64, 256}, {128, 512}, {256, 1024}, {512, 2048}}, "f");
        p->axisX.position = p->axisY.position = 0;
        p->background.backgroundMode = 1;
        p->background.backgroundColour = &s.background;
        for (int n = 0; n < 256; ++n)
            p->colours[n] = uint32_t((n << 16) | ((255 - n) << 8) | (n / 2));
        const int64_t base = 1765713600;
        QVector<StructWaterFallRow> times(rows);
        QVector<uint8_t> levels(rows * kBins);
        for (int r = 0; r < rows; ++r) {
            times[r] = {base - rows + 1 + r, 0};
            for (int c = 0; c < kBins; ++c)
                levels[r * kBins + c] = uint8_t((c * 7 + r * 3) & 255);
        }
        p->baseTime = base;
        p->columns = kBins;
        p->rows = rows;
        p->rowTimes = times.constData();
        p->levels = levels.constData();
        CVelWaterFall r;
        r.startFrequency = 390000000;
        r.stopFrequency = 400000000;
        report("waterfall, 1,000 rows x 4,096 bins", measure(seconds, [&] {
            QPainter painter(&image);
            return r.Draw(&painter, p.get(), &result);
        }, &ok), ok);
        image.save(QStringLiteral("bench_waterfall.png"));
        // The widget's colour map makes entry 0 transparent: the image is then blended, not copied.
        p->colours[0] = 0xFF000000u;
        CVelWaterFall translucent;
        report("waterfall, entry 0 transparent", measure(seconds, [&] {
            QPainter painter(&image);
            return translucent.Draw(&painter, p.get(), &result);
        }, &ok), ok);
    }

    // Density: one day of spectra, one a minute.
    if (wanted("density")) {
        const int traces = 1440;
        std::unique_ptr<StructDrawDensityParam> p(new StructDrawDensityParam{});
        StructDrawXyResult result{};
        p->width = kWidth;
        p->height = kHeight;
        p->options = DRAW_FRAME_AXIS_X | DRAW_FRAME_AXIS_Y | DRAW_FRAME_BACKGROUND | (1u << DRAW_FRAME_SCALE_SHIFT);
        axis(p->axisY, s, -120, -20, {{5, 10}, {10, 20}, {20, 40}}, "dBm");
        axis(p->axisX, s, 0, kBins, {{64, 256}, {128, 512}, {256, 1024}, {512, 2048}}, "f");
        p->axisX.position = p->axisY.position = 0;
        p->background.backgroundMode = 1;
        p->background.backgroundColour = &s.background;
        for (int n = 0; n < 100; ++n)
            p->colours[n] = uint32_t((std::min(255, n * 5) << 16) | (std::max(0, n * 5 - 255) << 8) | (99 - n));
        QVector<int8_t> levels(traces * kBins);
        for (int t = 0; t < traces; ++t)
            for (int i = 0; i < kBins; ++i)
                levels[t * kBins + i] = int8_t(-100 + 6 * std::sin(i * 1.3 + t * 0.7) + (std::abs(i - 2000) < 20 ? 50 : 0));
        p->pointsPerTrace = kBins;
        p->traceCount = traces;
        p->penSize = 1;
        p->levels = levels.constData();
        CDensityXyDraw r;
        r.startFrequency = 390000000;
        r.stopFrequency = 400000000;
        report("density, 1,440 traces x 4,096 bins", measure(seconds, [&] {
            QPainter painter(&image);
            return r.Draw(&painter, p.get(), &result);
        }, &ok), ok);
        image.save(QStringLiteral("bench_density.png"));
        // Unchanged data at another size: the image is only rescaled.
        p->options |= DRAW_FRAME_UNCHANGED;
        p->width = kWidth - 100;
        report("density, unchanged data, rescaled only", measure(seconds, [&] {
            QPainter painter(&image);
            return r.Draw(&painter, p.get(), &result);
        }, &ok), ok);
    }
}
