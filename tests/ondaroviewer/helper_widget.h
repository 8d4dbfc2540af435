#pragma once
// Shared fixtures of the diagram widget tests: a document that hands out diagram settings and
// records the measurement steps it is asked for, synthetic records shaped like the simulated
// receiver's spectra, and pixel positions of axis values.
#include <QList>
#include <QPoint>
#include <QWidget>
#include <QtTest>
#include <cmath>
#include <cstring>
#include <memory>

#include "common_files/monitorrecords.h"
#include "common_widgets/drawxyaxsis.h"
#include "ondaroviewer/qwidget/diagramdocument.h"

namespace WidgetTest {

class FakeDocument : public IDiagramDocument
{
public:
    FakeDocument()
    {
        std::memset(&settings, 0, sizeof settings);
        settings.Min_Value = -120;
        settings.Max_Value = -40;
        settings.FontSize = 7.0f;
        settings.WaterFall_Dynamic = 80;
        settings.DensitySpectrum_PenSize = 1;
        settings.DensitySpectrum_Min = -120;
        settings.DensitySpectrum_Max = -40;
    }
    const StructDiagramSettings &Diagram_Settings() const override { return settings; }
    QString Measurement_NextOrLast(const StructSqlMeasureItemNoBlob &stStartSql, int64_t tTimeOffset,
                                   bool bDirectionIsNext) override
    {
        steps.append(stStartSql);
        Q_UNUSED(tTimeOffset);
        Q_UNUSED(bDirectionIsNext);
        return QString();
    }
    StructDiagramSettings settings;
    QList<StructSqlMeasureItemNoBlob> steps;
};

// Copies a widget's default colours into a colour table of the document, as the document's
// defaults do.
template <class W> void TakeDefaults(const W &w, uint32_t *table)
{
    for (int i = 0; i < W::ColorCount(); ++i)
        table[i] = w.DefaultColor(i).rgb();
}

struct Tone
{
    uint64_t hz;
    int level; // dB at the tone's centre
};

// The level of bin i of a spectrum with a noise floor, a deterministic jitter and tones shaped
// like the simulated receiver's (a peak falling off over a few bins).
inline int8_t SpectrumLevel(uint32_t i, uint64_t start, uint64_t binHz, int noise, const QList<Tone> &tones)
{
    double level = noise + 3.0 * std::sin(i * 12.9898) * std::cos(i * 78.233);
    for (const Tone &t : tones) {
        const double d = (double(start + i * binHz) - double(t.hz)) / double(binHz);
        level = std::max(level, t.level - 6.0 * d * d / 4.0);
    }
    return int8_t(std::lround(std::max(-127.0, std::min(127.0, level))));
}

inline std::unique_ptr<StructMonitorRecord> Spectrum(uint8_t type, uint64_t start, uint64_t stop, uint32_t bins,
                                                     int noise, const QList<Tone> &tones, uint32_t assign = 7)
{
    auto r = std::make_unique<StructMonitorRecord>();
    std::memset(r.get(), 0, sizeof *r);
    r->RecordKind = 7;
    StructMeasurement &m = r->Measurement;
    m.MeasureType = type;
    m.AssignRecordNr = assign;
    m.MeasureFreq1 = start;
    m.MeasureFreq2 = stop;
    m.Spectrum.TraceStart = start;
    m.Spectrum.TraceStop = stop;
    m.Spectrum.NoiseLevel = noise;
    m.Spectrum.BinCount = bins;
    const uint64_t w = (stop - start) / bins;
    for (uint32_t i = 0; i < bins && i < MonitorMaxBins; ++i)
        m.Spectrum.Bins[i] = SpectrumLevel(i, start, w, noise, tones);
    return r;
}

inline void AddFound(StructMonitorRecord *r, uint8_t kind, uint64_t hz, uint16_t mcc = 0, uint16_t mnc = 0,
                     uint16_t la = 0, uint64_t bandwidth = 0)
{
    StructMeasureSpectrum &s = r->Measurement.Spectrum;
    StructFoundSignal &f = s.Found[s.FoundCount++];
    f.Type = kind;
    f.Freq = hz;
    std::memcpy(f.Data + 0, &mcc, 2);
    std::memcpy(f.Data + 2, &mnc, 2);
    std::memcpy(f.Data + 4, &la, 2);
    std::memcpy(f.Data + 8, &bandwidth, 8);
}

// The pixel of an x value on the horizontal axis, vertically in the middle of the plot.
inline QPoint PixelOf(const StructDrawXyResult &r, int32_t x)
{
    return QPoint(CDrawXyAxsis::ValueToPixel(x, r.scaleX), r.plot.center().y());
}

inline void Show(QWidget *w, int width = 900, int height = 420)
{
    w->resize(width, height);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    w->repaint();
}

// The document's default colour tables are the widgets' own defaults.
template <class Spectrum, class Xy, class WaterFall, class Density> void TakeAllDefaults(FakeDocument *doc)
{
    TakeDefaults(Spectrum(doc), doc->settings.SpectrumColor);
    TakeDefaults(Xy(doc), doc->settings.XyColor);
    TakeDefaults(WaterFall(doc), doc->settings.WaterFallColor);
    TakeDefaults(Density(doc), doc->settings.DensityColor);
}

} // namespace WidgetTest
