// Frames per second of the diagram renderers on one core, into a 1920x1080 image:
//  - a spectrum of 4,096 bins with three traces (grid, legend, marker, selection, level line);
//  - a waterfall of 1,000 rows x 4,096 bins;
//  - a density diagram of one day of spectra (1,440 traces of 4,096 bins), counted afresh,
//    and the same with the "unchanged" option at a new size (rescaling only);
// and, as the floor, QImage::fill of the same image.
// Usage: bench_renderers [seconds per case]   (default 3)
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
    double wall;  // frames per second of wall-clock time
    double cpu;   // frames per second of this process's CPU time (one thread)
};

// Runs one frame function until 'seconds' pass (at least 3 frames).
Rate measure(double seconds, const std::function<bool()> &frame, bool *ok)
{
    QElapsedTimer t;
    t.start();
    const std::clock_t c0 = std::clock();
    int frames = 0;
    *ok = true;
    while (frames < 3 || t.nsecsElapsed() < qint64(seconds * 1e9)) {
        *ok = frame() && *ok;
        ++frames;
    }
    const double cpu = double(std::clock() - c0) / CLOCKS_PER_SEC;
    return {frames / (t.nsecsElapsed() / 1e9), frames / std::max(cpu, 1e-9)};
}

void report(const char *name, const Rate &r, bool ok)
{
    std::printf("%-42s %9.1f frames/s (%8.3f ms)   CPU: %9.1f frames/s (%8.3f ms)%s\n", name, r.wall, 1000.0 / r.wall,
                r.cpu, 1000.0 / r.cpu, ok ? "" : "  (Draw failed!)");
}
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    Style s;
    bool ok = true;

    report("QImage::fill 1920x1080 (floor)", measure(seconds, [&] {
        image.fill(QColor(255, 255, 255));
        return true;
    }, &ok), ok);

    // Spectrum: three traces of 4,096 bins.
    {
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
        r.markerText = QStringLiteral("395.5 MHz");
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
    {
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
        if (qEnvironmentVariableIsSet("BENCH_FRAME_ONLY")) {
            p->rows = 0;
            report("waterfall frame only", measure(seconds, [&] {
                QPainter painter(&image);
                return r.Draw(&painter, p.get(), &result);
            }, &ok), ok);
            p->rows = rows;
        }
        report("waterfall, 1,000 rows x 4,096 bins", measure(seconds, [&] {
            QPainter painter(&image);
            return r.Draw(&painter, p.get(), &result);
        }, &ok), ok);
        image.save(QStringLiteral("bench_waterfall.png"));
    }

    // Density: one day of spectra, one a minute.
    {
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
    return 0;
}
