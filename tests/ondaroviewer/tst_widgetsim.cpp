// The diagram widgets on what the real recorder measured with the simulated receiver: three
// carriers in a 1 MHz band as one spectrum, as min/avg/max traces and as a waterfall.
#define QTEST_QPA_MOUSE_HANDLING
#include <QtTest>
#include <algorithm>
#include <vector>

#include "../support/screenshot.h"
#include "helper_recorder.h"
#include "helper_widget.h"
#include "ondaroviewer/qwidget/cwidgetspectrum.h"
#include "ondaroviewer/qwidget/cwidgetwaterfall.h"
#include "ondaroviewer/qwidget/cwidgetxy.h"
#include "ondaroviewer/qwidget/cwidgetconstellation.h"
#include "recordcfgbuilder.h"
#include "systemsignalling.h"

using namespace WidgetTest;

namespace {
// Counts newline bytes. An unreadable or not yet created file counts as 0, so polling can begin
// before the first event has written anything.
int lineCount(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
}
}

// initTestCase runs the recorder once and keeps its spectra in m_spectra, which both tests read.
// Every widget is built on the one m_doc.
class TstWidgetSim : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void spectrumOfCarriers();
    void minMaxAvgAndWaterfall();

private:
    QList<StructMonitorRecord> m_spectra;
    FakeDocument m_doc;
};

void TstWidgetSim::initTestCase()
{
    TakeAllDefaults<CWidgetSpectrum, CWidgetXy, CWidgetWaterFall, CWidgetDensityXy>(&m_doc);
    using namespace RecordCfgBuilder;
    RecorderCase c(QStringLiteral("widgets"), QStringLiteral(ONDARO_RTLSDR_DRIVER));
    const QString commandFile = c.dir + "/command.log";
    File cfg;
    cfg.Header = header("Testplatz");
    const quint32 loc = cfg.Header.LocationNr;
    cfg.Sdrs << sdr("RtlSdr", "00000001");
    // One spectrum job covers the 1 MHz band from 389.5 to 390.5 MHz on the single RtlSdr.
    cfg.RecordCfgs << spectrum(1, "Band", 389500000, 390500000, 500, 500, 250);
    cfg.AssignRecords << assignRecord(1, loc, 1, cfg.Sdrs[0].SdrNr);
    // A power-level event over 389.99 to 390.01 MHz, around the strongest simulated tone (390 MHz
    // at -20). Its command appends the line "fired" to command.log each time it runs.
    cfg.EventCfgs << powerLevel(1, "Carrier", 389990000, 390010000, -127, -80);
    cfg.AssignEvents << assignEvent(1, loc, 1, cfg.Sdrs[0].SdrNr, 1,
                                    "/bin/sh -c \"echo fired >> '" + commandFile.toUtf8() + "'\"");
    // write returns an empty string on success.
    QCOMPARE(write(c.reccfg, cfg), QString());
    QProcess p;
    // LD_LIBRARY_PATH points at the simulated driver's folder. The tones are frequency:level pairs
    // for the three carriers, on one simulated device.
    c.start(p, {"LD_LIBRARY_PATH=" + QStringLiteral(ONDARO_SIM_DIR),
                "ONDARO_SIM_TONES=389700000:-30,390000000:-20,390250000:-42", "ONDARO_SIM_DEVICES=1"});
    QVERIFY(p.state() == QProcess::Running);
    // Thirty lines mean the event ran thirty times, so spectra have been recorded by then; the
    // wait allows up to two minutes.
    QTRY_VERIFY_WITH_TIMEOUT(lineCount(commandFile) >= 30, 120000);
    // The recorder stops on the OndaroRecord_Quit system event, and its results are read only
    // after it has exited.
    QVERIFY(QSystemSignalling::SetEventQ(QStringLiteral("OndaroRecord_Quit")));
    QVERIFY(p.waitForFinished(30000));
    // Keeps only measurement records of types 1 to 4 that carry at least one bin.
    for (const QList<StructMonitorRecord> &records : c.readResults())
        for (const StructMonitorRecord &r : records)
            if (r.RecordKind == MonitorRecord_Measurement && r.Measurement.MeasureType >= 1 &&
                r.Measurement.MeasureType <= 4 && r.Measurement.Spectrum.BinCount > 0)
                m_spectra << r;
    // Both tests need several spectra; the failure message shows how many there were.
    QVERIFY2(m_spectra.size() >= 4, qPrintable(QString::number(m_spectra.size())));
}

void TstWidgetSim::spectrumOfCarriers()
{
    CWidgetSpectrum w(&m_doc);
    const StructMonitorRecord &r = m_spectra.last();
    w.SetData_Measurement(&r);
    Show(&w, 900, 420);
    const uint32_t n = w.PointCount(0);
    QVERIFY(n >= 100);
    // The strongest bin lies at the strongest carrier.
    const StructDrawPoint *p = w.Points(0);
    // max_element returns the first of several equally high bins.
    const auto top = std::max_element(p, p + n, [](const StructDrawPoint &a, const StructDrawPoint &b) {
        return a.y < b.y;
    });
    const int64_t peakHz = int64_t(w.GetFrequencyFromBin(top->x));
    // The tolerance is two bin widths; for a 1 MHz span over 500 points that is 2 × 2000 Hz = 4000
    // Hz.
    QVERIFY2(std::abs(peakHz - 390000000) <= 2 * int64_t((w.StopFrequency() - w.StartFrequency()) / n),
             qPrintable(QString::number(peakHz)));
    // Hovering the carrier shows its frequency and level.
    QTest::mouseMove(&w, PixelOf(w.LastResult(), top->x));
    QVERIFY(w.MarkerText().contains(QStringLiteral("%1 [dB]").arg(top->y)));
    // A selection around it, read back in Hz.
    const int32_t from = w.BinOfFrequency(389950000), to = w.BinOfFrequency(390050000);
    // Press, move and release drag a selection from 389.95 to 390.05 MHz, which is read back in Hz
    // within 4 kHz.
    QTest::mousePress(&w, Qt::LeftButton, Qt::NoModifier, PixelOf(w.LastResult(), from));
    QTest::mouseMove(&w, PixelOf(w.LastResult(), to));
    QTest::mouseRelease(&w, Qt::LeftButton, Qt::NoModifier, PixelOf(w.LastResult(), to));
    QVERIFY(std::abs(int64_t(w.GetFrequencyFromBin(w.SelectionStart())) - 389950000) <= 4000);
    QVERIFY(std::abs(int64_t(w.GetFrequencyFromBin(w.SelectionEnd())) - 390050000) <= 4000);
    QVERIFY(!TestEnv::saveScreenshot(&w, "viewer_sim_spectrum").isEmpty());
}

void TstWidgetSim::minMaxAvgAndWaterfall()
{
    // Min, avg and max of the measured traces, bin by bin.
    StructMonitorRecord mn = m_spectra[0], mx = m_spectra[0], avg = m_spectra[0];
    const uint32_t n = m_spectra[0].Measurement.Spectrum.BinCount;
    for (uint32_t b = 0; b < n; ++b) {
        // lo and hi start at the int8_t extremes 127 and -128, so the first trace replaces both.
        // sum is an int, so adding many bins cannot wrap.
        int lo = 127, hi = -128, sum = 0;
        for (const StructMonitorRecord &r : m_spectra) {
            const int v = r.Measurement.Spectrum.Bins[b];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            sum += v;
        }
        mn.Measurement.Spectrum.Bins[b] = int8_t(lo);
        mx.Measurement.Spectrum.Bins[b] = int8_t(hi);
        // The average truncates toward zero: a sum of -301 over 4 traces gives -75.
        avg.Measurement.Spectrum.Bins[b] = int8_t(sum / m_spectra.size());
    }
    CWidgetSpectrum w(&m_doc);
    w.SetData_MinMaxAvg(&mn, &mx, &avg);
    Show(&w, 900, 420);
    QCOMPARE(w.Mode(), 1u);
    QVERIFY(!TestEnv::saveScreenshot(&w, "viewer_sim_minmaxavg").isEmpty());

    auto result = std::make_unique<StructToolResultMeasurement>();
    result->lResultKind = 3;
    result->ullFreqStart = m_spectra[0].Measurement.Spectrum.TraceStart;
    result->ullFreqStop = m_spectra[0].Measurement.Spectrum.TraceStop;
    result->tTimeEnd = m_spectra.last().Measurement.MeasureTime;
    // The waterfall covers the 60 seconds up to the newest measurement time.
    result->tTimeStart = result->tTimeEnd - 60;
    result->ulBinCount = n;
    std::vector<int8_t> bins;
    for (const StructMonitorRecord &r : m_spectra) {
        // Spectra with another bin count are skipped, so bins holds exactly n values per row, one
        // row after another.
        if (r.Measurement.Spectrum.BinCount != n)
            continue;
        result->stRows[result->ulRowCount++].tTime = r.Measurement.MeasureTime;
        bins.insert(bins.end(), r.Measurement.Spectrum.Bins, r.Measurement.Spectrum.Bins + n);
    }
    // result only points into bins, which must stay alive while wf draws it; both live until the
    // end of the slot.
    result->pscBins = bins.data();
    CWidgetWaterFall wf(&m_doc);
    wf.SetOptions(0, true, 0, 80);
    wf.SetData_ToolResult(result.get());
    Show(&wf, 700, 420);
    // One row is drawn for each accepted spectrum.
    QCOMPARE(wf.LastParam().rows, result->ulRowCount);
    QVERIFY(!TestEnv::saveScreenshot(&wf, "viewer_sim_waterfall").isEmpty());
}

// QTEST_MAIN creates the QApplication that the widgets need.
QTEST_MAIN(TstWidgetSim)
#include "tst_widgetsim.moc"
