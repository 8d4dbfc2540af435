// The viewer's spectrum widget: default colours, empty axes, selections dragged with the mouse
// and remembered per job, carriers (bars, hover text, bounds), the event overlay, three traces,
// and which settings apply at paint and which when data are loaded.
// Mouse events go through the window, so a move carries the buttons held since the press.
#define QTEST_QPA_MOUSE_HANDLING
#include <QSignalSpy>
#include <QtTest>

#include "../support/screenshot.h"
#include "helper_widget.h"
#include "ondaroviewer/qwidget/cwidgetspectrum.h"

using namespace WidgetTest;

namespace {
constexpr uint64_t kStart = 389500000, kStop = 390500000; // 100 bins of 10 kHz

// A spectrum of the simulated receiver's band with three carriers.
std::unique_ptr<StructMonitorRecord> Band(uint8_t type = 1, uint64_t start = kStart, uint64_t stop = kStop,
                                          uint32_t bins = 100, uint32_t assign = 7)
{
    // Noise at -100, with carriers at -62, -55 and -75 on bins 20, 50 and 75; for example,
    // (389700000 − 389500000) / 10000 = 20. assign tells jobs apart, as selectionRememberedPerJob
    // shows with 8.
    return Spectrum(type, start, stop, bins, -100,
                    {{389700000, -62}, {390000000, -55}, {390250000, -75}}, assign);
}
}

// init gives each test its own document and widget. cleanup deletes them, the widget first, since
// it was built on the document.
class TstWidgetSpectrum : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void defaultColours_data();
    void defaultColours();
    void emptyWidgetDrawsEmptyAxes();
    void tickSteps_data();
    void tickSteps();
    void dragSelectsRange_data();
    void dragSelectsRange();
    void pressWithoutMoveClearsSelection();
    void selectionRememberedPerJob();
    void carrierHoverAndBars();
    void carrierBoundsAreKept();
    void carrierMeasurement();
    void binOfFrequencyClamped_data();
    void binOfFrequencyClamped();
    void eventOverlay_data();
    void eventOverlay();
    void threeTraces();
    void settingsApplyAtPaintAndLoad();

private:
    FakeDocument *m_doc = nullptr;
    CWidgetSpectrum *m_w = nullptr;
};

void TstWidgetSpectrum::init()
{
    m_doc = new FakeDocument();
    {
        // The probe writes the widget's default colours into the document's settings and is
        // destroyed before m_w is built, so m_w starts with those defaults already stored.
        CWidgetSpectrum probe(m_doc);
        TakeDefaults(probe, m_doc->settings.SpectrumColor);
    }
    m_w = new CWidgetSpectrum(m_doc);
}

void TstWidgetSpectrum::cleanup()
{
    delete m_w;
    delete m_doc;
}

void TstWidgetSpectrum::defaultColours_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<uint>("rgb");
    // Names are compared exactly as the widget spells them. The rows at 12 and 13 expect colours
    // darkened with QColor::darker, and only the low 24 bits are compared because the slot adds
    // the opaque alpha itself.
    QTest::newRow("axis") << 0 << "Axsis" << 0x000000u;
    QTest::newRow("grid") << 5 << "Grid" << 0xa0a0a0u;
    QTest::newRow("noise fill") << 9 << "Noise Botton" << 0x9f9f9fu;
    QTest::newRow("tch top, mcch bottom darker 120") << 12 << "Tetra TCH Top"
                                                     << (QColor(0x5b9a00).darker(120).rgb() & 0xFFFFFFu);
    QTest::newRow("tch bottom, mcch top darker 150") << 13 << "Tetra TCH Botton"
                                                     << (QColor(0xd1f3a1).darker(150).rgb() & 0xFFFFFFu);
    QTest::newRow("max fill") << 25 << "Max Spectrum Botton" << 0xff7755u;
    QTest::newRow("last") << 31 << "Fill Bk Green Botton" << 0x42a13au;
}

void TstWidgetSpectrum::defaultColours()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(uint, rgb);
    // 32 colours, so valid indexes run from 0 to 31.
    QCOMPARE(CWidgetSpectrum::ColorCount(), 32);
    QCOMPARE(CWidgetSpectrum::ColorName(index), name);
    QCOMPARE(m_w->DefaultColor(index).rgb(), QRgb(0xFF000000u | rgb));
}

void TstWidgetSpectrum::emptyWidgetDrawsEmptyAxes()
{
    // Without data the widget still paints: x runs from 0 to 127, levels from -120 to -40, and the
    // start frequency is already 389.5 MHz.
    Show(m_w);
    const StructDrawXyResult &r = m_w->LastResult();
    QVERIFY(r.plot.isValid());
    QCOMPARE(r.scaleX.min, 0);
    QCOMPARE(r.scaleX.max, 127);
    QCOMPARE(r.scaleY.min, -120);
    QCOMPARE(r.scaleY.max, -40);
    QCOMPARE(m_w->StartFrequency(), uint64_t(389500000));
    QCOMPARE(m_w->PointCount(0), 0u);
    QVERIFY(!TestEnv::saveScreenshot(m_w, "viewer_spectrum_empty").isEmpty());
}

void TstWidgetSpectrum::tickSteps_data()
{
    // From the rows: 100 bins get a tick every 10 and a major tick every 20, 10 bins get 1 and 10,
    // and 2 bins get 1 and 2. A single bin gets no steps at all.
    QTest::addColumn<int>("bins");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("major");
    QTest::newRow("100 bins") << 100 << 10 << 20;
    QTest::newRow("10 bins") << 10 << 1 << 10;
    QTest::newRow("2 bins") << 2 << 1 << 2;
    QTest::newRow("1 bin") << 1 << 0 << 0;
}

void TstWidgetSpectrum::tickSteps()
{
    QFETCH(int, bins);
    QFETCH(int, step);
    QFETCH(int, major);
    auto rec = Band(1, kStart, kStop, uint32_t(bins));
    m_w->SetData_Measurement(rec.get());
    Show(m_w, 500, 300);
    // The axis ends at the last bin, bins - 1, which is 0 for one bin.
    QCOMPARE(m_w->LastParam().axisX.max, bins - 1);
    QCOMPARE(m_w->LastParam().axisX.tickSteps[0], step);
    QCOMPARE(m_w->LastParam().axisX.majorSteps[0], major);
}

void TstWidgetSpectrum::dragSelectsRange_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    // The first row drags leftwards, so the selection must come out ordered either way. The last
    // row reaches bin 99, the last of 100.
    QTest::newRow("right to left") << 50 << 20;
    QTest::newRow("left to right") << 20 << 50;
    QTest::newRow("to the last bin") << 90 << 99;
}

void TstWidgetSpectrum::dragSelectsRange()
{
    QFETCH(int, from);
    QFETCH(int, to);
    auto rec = Band();
    m_w->SetData_Measurement(rec.get());
    Show(m_w);
    QSignalSpy cleared(m_w, &CWidgetSpectrum::List_Event_ClearSelection);
    const StructDrawXyResult &r = m_w->LastResult();
    QTest::mousePress(m_w, Qt::LeftButton, Qt::NoModifier, PixelOf(r, from));
    // The extra move halfway makes the press a drag rather than a click.
    QTest::mouseMove(m_w, PixelOf(r, (from + to) / 2));
    QTest::mouseMove(m_w, PixelOf(r, to));
    QTest::mouseRelease(m_w, Qt::LeftButton, Qt::NoModifier, PixelOf(r, to));
    QCOMPARE(m_w->SelectionStart(), std::min(from, to));
    QCOMPARE(m_w->SelectionEnd(), std::max(from, to));
    // Bin b maps to kStart + b × 10 kHz; for example, bin 20 is 389.7 MHz and bin 50 is 390.0 MHz.
    QCOMPARE(m_w->GetFrequencyFromBin(m_w->SelectionStart()), kStart + uint64_t(std::min(from, to)) * 10000);
    QCOMPARE(m_w->GetFrequencyFromBin(m_w->SelectionEnd()), kStart + uint64_t(std::max(from, to)) * 10000);
    // A drag replaces the selection without the clear signal.
    QCOMPARE(cleared.count(), 0);
    // Only the first row saves the picture.
    if (from == 50)
        QVERIFY(!TestEnv::saveScreenshot(m_w, "viewer_spectrum_selection").isEmpty());
}

void TstWidgetSpectrum::pressWithoutMoveClearsSelection()
{
    auto rec = Band();
    m_w->SetData_Measurement(rec.get());
    Show(m_w);
    QSignalSpy cleared(m_w, &CWidgetSpectrum::List_Event_ClearSelection);
    const StructDrawXyResult &r = m_w->LastResult();
    // A real drag comes first, so there is a selection for the later press to drop.
    QTest::mousePress(m_w, Qt::LeftButton, Qt::NoModifier, PixelOf(r, 30));
    QTest::mouseMove(m_w, PixelOf(r, 60));
    QTest::mouseRelease(m_w, Qt::LeftButton, Qt::NoModifier, PixelOf(r, 60));
    QCOMPARE(cleared.count(), 0);
    // A press drops the remembered selection (one signal), the release without a drag another.
    QTest::mousePress(m_w, Qt::LeftButton, Qt::NoModifier, PixelOf(r, 40));
    QCOMPARE(cleared.count(), 1);
    QTest::mouseRelease(m_w, Qt::LeftButton, Qt::NoModifier, PixelOf(r, 40));
    QCOMPARE(cleared.count(), 2);
    QCOMPARE(m_w->SelectionStart(), DRAW_VALUE_NONE);
    QCOMPARE(m_w->SelectionEnd(), DRAW_VALUE_NONE);
}

void TstWidgetSpectrum::selectionRememberedPerJob()
{
    auto rec = Band();
    m_w->SetData_Measurement(rec.get());
    Show(m_w);
    const StructDrawXyResult &r = m_w->LastResult();
    QTest::mousePress(m_w, Qt::LeftButton, Qt::NoModifier, PixelOf(r, 10));
    QTest::mouseMove(m_w, PixelOf(r, 30));
    QTest::mouseRelease(m_w, Qt::LeftButton, Qt::NoModifier, PixelOf(r, 30));
    // The spy starts after the drag, so it counts only what the job switches emit.
    QSignalSpy cleared(m_w, &CWidgetSpectrum::List_Event_ClearSelection);

    // Another job: no selection; back to the first: it returns.
    auto other = Band(1, kStart, kStop, 100, 8);
    m_w->SetData_Measurement(other.get());
    QCOMPARE(m_w->SelectionStart(), DRAW_VALUE_NONE);
    m_w->SetData_Measurement(rec.get());
    QCOMPARE(m_w->SelectionStart(), 10);
    QCOMPARE(m_w->SelectionEnd(), 30);
    QCOMPARE(cleared.count(), 0);

    // Same job with another range: forgotten, one signal.
    auto moved = Band(1, kStart + 100000, kStop + 100000);
    m_w->SetData_Measurement(moved.get());
    QCOMPARE(m_w->SelectionStart(), DRAW_VALUE_NONE);
    QCOMPARE(cleared.count(), 1);
    m_w->SetData_Measurement(rec.get());
    // The selection was forgotten, not set aside, so returning to the first span does not bring it
    // back.
    QCOMPARE(m_w->SelectionStart(), DRAW_VALUE_NONE);
}

void TstWidgetSpectrum::carrierHoverAndBars()
{
    // 400 bins of 2500 Hz: a TETRA carrier spans 10 bins, a narrow carrier less than two.
    auto rec = Spectrum(5, kStart, kStop, 400, -100, {{389700000, -62}, {390000000, -55}, {390250000, -75}});
    // The TETRA carrier's three numbers come back in the hover text as MCC, MNC and LA.
    AddFound(rec.get(), 7, 390000000, 901, 7, 1234);
    AddFound(rec.get(), 8, 389700000);
    AddFound(rec.get(), 6, 390250000, 0, 0, 0, 3000);
    AddFound(rec.get(), 6, 390260000, 0, 0, 0, 0); // no bandwidth: skipped
    AddFound(rec.get(), 6, kStart + 1000, 0, 0, 0, 2000);
    AddFound(rec.get(), 8, 1000);                        // edges wrap below 0 Hz: no bar
    AddFound(rec.get(), 6, 5000, 0, 0, 0, 1000000);      // edges wrap below 0 Hz: no bar
    m_w->SetData_Measurement(rec.get());
    Show(m_w);
    // Seven carriers are added and six kept: the one without bandwidth is dropped, while the two
    // that wrap below 0 Hz still count, only without bars.
    QCOMPARE(m_w->CarrierCount(), 6u);
    QCOMPARE(m_w->PointCount(4), 8u); // the DMR bar at 389.7 MHz alone
    // The TETRA carrier spans 390 MHz ± 12.5 kHz, which is 25 kHz or 10 bins of 2500 Hz.
    QCOMPARE(m_w->Carrier(0).ullFrom, uint64_t(390000000 - 12500));
    QCOMPARE(m_w->Carrier(0).ullTo, uint64_t(390000000 + 12500));

    // Two "other" carriers in slot 5: the narrow ones are three bins around their highest bin,
    // the one at the start begins at bin 0, and a point without a level separates them.
    const StructDrawPoint *p5 = m_w->Points(5);
    const uint32_t n5 = m_w->PointCount(5);
    // Five points for the 3000 Hz carrier at 390.25 MHz, one empty separator, and four for the
    // 2000 Hz carrier at kStart + 1000. The 5000 Hz one has no bar.
    QCOMPARE(n5, 5u + 1u + 4u);
    QCOMPARE(p5[5].y, DRAW_VALUE_NONE);
    QCOMPARE(p5[6].x, 0);
    // The narrow bar starts and ends at the bottom level, -120.
    QCOMPARE(p5[0].y, -120);
    QCOMPARE(p5[4].y, -120);
    QCOMPARE(p5[4].x - p5[0].x, 2);

    // (390000000 − 389500000) / 2500 = 200.
    const QPoint at = PixelOf(m_w->LastResult(), 200); // 390.000 MHz
    QTest::mouseMove(m_w, at);
    QColor box;
    const QString want = QStringLiteral("%1\nTETRA (MCCH) 3600\nTETRA: MCC:901,MNC:7,LA:1234")
                             .arg(FormatFrequency(390000000, true));
    QCOMPARE(m_w->MarkerText(), want);
    QCOMPARE(m_w->MarkerBoxColor(), m_w->DefaultColor(10));
    QCOMPARE(m_w->MarkerPosition(), 200);
    QVERIFY(!TestEnv::saveScreenshot(m_w, "viewer_spectrum_carriers").isEmpty());

    // Outside the plot the marker goes.
    QTest::mouseMove(m_w, QPoint(1, 1));
    QCOMPARE(m_w->MarkerPosition(), DRAW_VALUE_NONE);
}

void TstWidgetSpectrum::carrierBoundsAreKept()
{
    // A damaged record: a found count beyond the list and DMR bars that need far more points
    // than the bar buffer holds (4096 bins of 250 Hz: 51 bins per DMR carrier).
    auto rec = Spectrum(5, kStart, kStart + 1024000, 4096, -100, {});
    for (uint32_t i = 0; i < MonitorMaxFound; ++i)
        AddFound(rec.get(), 8, kStart + 10000 + uint64_t(i) * 20000);
    // These counts lie far beyond the arrays, so the widget must cap both and warn.
    rec->Measurement.Spectrum.FoundCount = 100000;
    rec->Measurement.Spectrum.BinCount = 70000;
    // Each expected warning must appear during the call below or the test fails, which is why they
    // are registered before it.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("levels"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("found carriers"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("carrier bars"));
    m_w->SetData_Measurement(rec.get());
    // The levels are cut to 4096 points and the carriers to MonitorMaxFound.
    QCOMPARE(m_w->PointCount(0), 4096u);
    QCOMPARE(m_w->CarrierCount(), uint32_t(MonitorMaxFound));
    const uint32_t n = m_w->PointCount(4);
    // Between 400 and 512 points means most bars are drawn without overflowing the buffer.
    QVERIFY(n <= 512u);
    QVERIFY(n > 400u);
    // Every bar is whole: it ends at the bottom.
    QCOMPARE(m_w->Points(4)[n - 1].y, -120);
    // Painting the capped data must also work.
    Show(m_w);
}

void TstWidgetSpectrum::carrierMeasurement()
{
    // A carrier measurement: its levels in the carrier layout, one carrier of the channel
    // bandwidth in the middle of the span.
    StructMonitorRecord rec;
    // Zeroing the record leaves every field not set below at 0.
    std::memset(&rec, 0, sizeof rec);
    StructMeasureCarrier &c = rec.Measurement.Carrier;
    rec.Measurement.MeasureType = 6;
    c.SpanStart = 389900000;
    c.SpanStop = 390100000;
    c.ChannelBw = 25000;
    // 200 samples over 200 kHz are 1 kHz apart, so 390 MHz is sample 100, where the hover goes.
    c.SampleCount = 200;
    c.NoiseLevel = -100;
    for (uint32_t i = 0; i < c.SampleCount; ++i)
        c.Samples[i] = SpectrumLevel(i, c.SpanStart, 1000, -100, {{390000000, -60}});
    m_w->SetData_Measurement(&rec);
    Show(m_w);
    QCOMPARE(m_w->PointCount(0), 200u);
    QCOMPARE(m_w->NoiseLevel(), -100);
    QCOMPARE(m_w->CarrierCount(), 1u);
    // One carrier of kind 5, the 25 kHz channel bandwidth centred in the span, starting at
    // 389.9875 MHz.
    QCOMPARE(m_w->Carrier(0).ucKind, uint8_t(5));
    QCOMPARE(m_w->Carrier(0).ullFrom, uint64_t(390000000 - 12500));
    QTest::mouseMove(m_w, PixelOf(m_w->LastResult(), 100));
    QCOMPARE(m_w->MarkerText(), QStringLiteral("Carrier found\n%1\nCarrier").arg(FormatFrequency(390000000, true)));
    QCOMPARE(m_w->MarkerBoxColor(), m_w->DefaultColor(18));
    QVERIFY(!TestEnv::saveScreenshot(m_w, "viewer_spectrum_carrier_measurement").isEmpty());
}

// A frequency far outside a narrow span (an event of another band) maps to the span's edge
// instead of overflowing the bin number.
void TstWidgetSpectrum::binOfFrequencyClamped_data()
{
    QTest::addColumn<quint64>("freq");
    QTest::addColumn<bool>("atRightEdge");
    // Frequencies below kStart map to bin 0; those above kStop, even the largest 64-bit value, map
    // to the right edge.
    QTest::newRow("below the span") << quint64(1000) << false;
    QTest::newRow("just above the span") << quint64(kStop + 1000000) << true;
    QTest::newRow("100 GHz") << quint64(100000000000ull) << true;
    QTest::newRow("largest frequency") << quint64(~0ull) << true;
}

void TstWidgetSpectrum::binOfFrequencyClamped()
{
    QFETCH(quint64, freq);
    QFETCH(bool, atRightEdge);
    auto rec = Band();
    m_w->SetData_Measurement(rec.get());
    // The bin of kStop is the right edge that every far frequency must land on; it must be above 0
    // for the check to mean anything.
    const int32_t bins = m_w->BinOfFrequency(kStop);
    QVERIFY(bins > 0);
    QCOMPARE(m_w->BinOfFrequency(freq), atRightEdge ? bins : 0);
    // An event band reaching that far is drawn up to the edge.
    StructEventTriggeredData e;
    std::memset(&e, 0, sizeof e);
    e.ulFlags = uint32_t(EventTriggered_ConfigOnly);
    // A config-only level event of type '0', from 100 kHz into the span up to the tested
    // frequency.
    e.EventCfg.EventCfgType = uint8_t('0');
    qstrcpy(e.EventCfg.EventCfgName, "Far");
    e.EventCfg.Level = {kStart + 100000, freq, -110, -90, 0, {}};
    // The overlay is reached through the IEventPreview interface that the widget implements.
    IEventPreview *preview = m_w;
    preview->SetData_SetEvent(e);
    QCOMPARE(preview->EventMarkCount(), 1);
    // The area's right end stays between 0 and the edge, even for the largest frequency.
    QVERIFY(m_w->OverlayArea(0).xTo <= bins);
    QVERIFY(m_w->OverlayArea(0).xTo >= 0);
}

void TstWidgetSpectrum::eventOverlay_data()
{
    // For SNR rows, bits goes into byte 24 of the event values. styles gives the style of each
    // expected area and texts the text of each style; type '7' draws nothing.
    QTest::addColumn<char>("type");
    QTest::addColumn<bool>("configOnly");
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("samePeaks");
    QTest::addColumn<QList<int>>("styles"); // style of each area
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("noise preview") << '0' << true << 0 << false << QList<int>{0} << QStringList{"Floor"};
    QTest::newRow("snr left and channel") << '2' << false << 3 << false << QList<int>{0, 0, 1}
                                          << QStringList{"Floor", "In range"};
    QTest::newRow("snr preview") << '2' << true << 7 << false << QList<int>{1, 1, 1}
                                 << QStringList{"Floor", "In range"};
    QTest::newRow("peaks equal") << '3' << false << 0 << true << QList<int>{0} << QStringList{"Floor"};
    QTest::newRow("peaks two") << '3' << false << 0 << false << QList<int>{0, 1}
                               << QStringList{"Floor:Max RSSI peak", "Floor:Max bandwidth peak"};
    QTest::newRow("other type") << '7' << false << 0 << false << QList<int>{} << QStringList{};
}

void TstWidgetSpectrum::eventOverlay()
{
    QFETCH(char, type);
    QFETCH(bool, configOnly);
    QFETCH(int, bits);
    QFETCH(bool, samePeaks);
    QFETCH(QList<int>, styles);
    QFETCH(QStringList, texts);
    auto rec = Band();
    m_w->SetData_Measurement(rec.get());
    StructEventTriggeredData e;
    std::memset(&e, 0, sizeof e);
    e.ulFlags = configOnly ? uint32_t(EventTriggered_ConfigOnly) : 0u;
    e.EventCfg.EventCfgType = uint8_t(type);
    qstrcpy(e.EventCfg.EventCfgName, "Floor");
    if (type == '2') {
        // From the rows: with bits 3 the areas get styles 0, 0 and 1, while config-only with 7
        // gets 1 for all three.
        e.EventCfg.Snr = {kStart + 100000, kStop - 100000, 390000000, 50000, 20, 40, 10, 12, 0, {}};
        e.Event.Values[24] = uint8_t(bits);
    } else if (type == '3') {
        e.EventCfg.Peaks = {0, 0, 15, 20000, 0, {}};
        const uint64_t c[2] = {390000000, samePeaks ? 390000000u : 389700000u};
        const uint32_t w[2] = {20000, samePeaks ? 20000u : 40000u};
        const int16_t l[2] = {-55, samePeaks ? int16_t(-55) : int16_t(-62)};
        // Values layout: two 64-bit centres at byte 0, two 32-bit widths at 16 and two 16-bit
        // levels at 24. Equal pairs give a single area.
        std::memcpy(e.Event.Values, c, 16);
        std::memcpy(e.Event.Values + 16, w, 8);
        std::memcpy(e.Event.Values + 24, l, 4);
    } else {
        // Any other type gets a level config from 0 up to 389.9 MHz.
        e.EventCfg.Level = {0, 389900000, -110, -90, 0, {}};
    }
    IEventPreview *preview = m_w;
    preview->SetData_SetEvent(e);
    QCOMPARE(preview->EventMarkCount(), styles.size());
    for (int i = 0; i < styles.size(); ++i)
        QCOMPARE(int(m_w->OverlayArea(i).style), styles[i]);
    QCOMPARE(int(m_w->OverlayStyleCount()), texts.size());
    for (int i = 0; i < texts.size(); ++i)
        QCOMPARE(m_w->OverlayStyleText(i), texts[i]);
    if (type == '0') {
        // A "from" of 0 stands for the start of the trace; the preview is green.
        QCOMPARE(m_w->OverlayArea(0).xFrom, 0);
        // (389900000 − 389500000) / 10000 = bin 40.
        QCOMPARE(m_w->OverlayArea(0).xTo, 40);
        QCOMPARE(*m_w->OverlayStyleFill(0), m_w->DefaultColor(30));
    }
    if (type == '2' && !configOnly) {
        // Band's noise is -100; adding the config's 20 gives -80, the lower edge of area 1, and
        // subtracting its 10 from that gives -90, the upper edge of area 0.
        QCOMPARE(m_w->OverlayArea(1).yLow, -100 + 20);
        QCOMPARE(m_w->OverlayArea(0).yHigh, -100 + 20 - 10);
        QCOMPARE(*m_w->OverlayStyleFill(0), m_w->DefaultColor(26));
        Show(m_w);
        QVERIFY(!TestEnv::saveScreenshot(m_w, "viewer_spectrum_event_snr").isEmpty());
    }
    // Clearing leaves no areas behind.
    preview->ClearEventMarks();
    QCOMPARE(preview->EventMarkCount(), 0);
}

void TstWidgetSpectrum::threeTraces()
{
    // Three type-4 traces over the same 100 bins, each with its own noise and carriers.
    auto mn = Spectrum(4, kStart, kStop, 100, -104, {{390000000, -70}});
    auto avg = Spectrum(4, kStart, kStop, 100, -100, {{390000000, -60}, {389700000, -75}});
    auto mx = Spectrum(4, kStart, kStop, 100, -95, {{390000000, -50}, {389700000, -62}, {390250000, -72}});
    m_w->SetData_MinMaxAvg(mn.get(), mx.get(), avg.get());
    Show(m_w);
    QCOMPARE(m_w->Mode(), 1u);
    // Slot 0 holds the max trace and slot 2 the min.
    QCOMPARE(m_w->Points(0)[50].y, int(mx->Measurement.Spectrum.Bins[50]));
    QCOMPARE(m_w->Points(2)[50].y, int(mn->Measurement.Spectrum.Bins[50]));
    QTest::mouseMove(m_w, PixelOf(m_w->LastResult(), 50));
    const QStringList lines = m_w->MarkerText().split('\n');
    QCOMPARE(lines.size(), 5); // two lines of frequency text, then Max, Avg, Min
    QCOMPARE(lines[2], QStringLiteral("Max: %1 [dB]").arg(int(mx->Measurement.Spectrum.Bins[50])));
    QCOMPARE(lines[4], QStringLiteral("Min: %1 [dB]").arg(int(mn->Measurement.Spectrum.Bins[50])));
    QVERIFY(!TestEnv::saveScreenshot(m_w, "viewer_spectrum_minmaxavg").isEmpty());

    // An invalid record clears at once.
    auto bad = Spectrum(9, kStart, kStop, 100, -100, {});
    m_w->SetData_MinMaxAvg(mn.get(), bad.get(), avg.get());
    QCOMPARE(m_w->PointCount(0), 0u);
}

void TstWidgetSpectrum::settingsApplyAtPaintAndLoad()
{
    auto rec = Band();
    m_w->SetData_Measurement(rec.get());
    Show(m_w);
    // The level range is taken when data are loaded ...
    m_doc->settings.Min_Value = -110;
    m_doc->settings.Max_Value = -30;
    m_w->repaint();
    QCOMPARE(m_w->LastResult().scaleY.min, -120);
    m_w->SetData_Measurement(rec.get());
    m_w->repaint();
    QCOMPARE(m_w->LastResult().scaleY.min, -110);
    QCOMPARE(m_w->LastResult().scaleY.max, -30);
    // ... the colours at every paint.
    const QPoint fill = QPoint(PixelOf(m_w->LastResult(), 80).x(), m_w->LastResult().plot.bottom() - 3);
    const QColor before = m_w->grab().toImage().pixelColor(fill);
    // Colours 8 and 9 are set to a strong green. grab() paints again, which picks them up without
    // reloading.
    m_doc->settings.SpectrumColor[9] = 0xFF00C000;
    m_doc->settings.SpectrumColor[8] = 0xFF00C000;
    const QColor after = m_w->grab().toImage().pixelColor(fill);
    QVERIFY2(before != after, qPrintable(before.name()));
    // The new pixel must be clearly green, with green above both red and blue by more than 60.
    QVERIFY2(after.green() > after.red() + 60 && after.green() > after.blue() + 60, qPrintable(after.name()));
}

// QTEST_MAIN creates the QApplication that the widget needs.
QTEST_MAIN(TstWidgetSpectrum)
#include "tst_widgetspectrum.moc"
