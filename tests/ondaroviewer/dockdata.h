#pragma once
// A result database for the docks: one location with a spectrum job whose measurements carry a
// tone at 100.5 MHz at some times (the "Tone" event hits them, the "Quiet" event none), and one
// measurement each of a spectrum with found carriers, a carrier, a TETRA and a DMR job.
#include <QApplication>
#include <QDockWidget>
#include <QMouseEvent>
#include <QTest>
#include <QMainWindow>
#include <QToolBar>
#include <cmath>
#include <cstring>

#include "docsupport.h"
#include "helper_sqldb.h"
#include "helper_widget.h"
#include "ondaroviewerdoc.h"

namespace DockData {
const uint32_t Location = 4;
const qint64 T0 = 1767261600; // 2026-01-01 10:00:00 UTC
// The spectrum job (record assignment 5): its times, and those with the tone.
const QList<int64_t> SpectrumTimes = {T0, T0 + 60, T0 + 120, T0 + 500, T0 + 2400, T0 + 6100};
const QList<int64_t> ToneTimes = {T0 + 60, T0 + 2400, T0 + 6100};
// One measurement each of record assignments 6 (found carriers), 7 (carrier), 8 (TETRA), 9 (DMR).
const qint64 FindTime = T0 + 30, CarrierTime = T0 + 31, TetraTime = T0 + 32, DmrTime = T0 + 33;

inline void Stamp(StructMonitorRecord *r, int64_t t, uint32_t assign, uint32_t recordType)
{
    StructMeasurement &m = r->Measurement;
    m.Version = 1;
    m.MeasureTime = t;
    m.MeasuringTime = 250;
    m.RecordCfgNr = 2;
    m.SdrNr = 3;
    m.AssignRecordNr = assign;
    m.MeasureTemp = 21;
    m.RecordType = recordType;
}

inline Rec Spectrum(uint8_t type, int64_t t, uint32_t assign, bool tone)
{
    QList<WidgetTest::Tone> tones;
    if (tone)
        tones << WidgetTest::Tone{100500000, -20};
    tones << WidgetTest::Tone{99700000, -70};
    Rec r(WidgetTest::Spectrum(type, 99000000, 101000000, 400, -100, tones, assign).release());
    Stamp(r.get(), t, assign, type == MeasureType_SpectrumFind ? RecordType_Scan : RecordType_Spectrum);
    return r;
}

inline Rec Channel(uint8_t type, int64_t t, uint32_t assign)
{
    Rec r = Records::carrier(t, 2, 3, assign);
    StructMeasurement &m = r->Measurement;
    Stamp(r.get(), t, assign, type == MeasureType_Carrier ? RecordType_Carrier
                              : type == MeasureType_Tetra ? RecordType_Tetra : RecordType_Dmr);
    m.MeasureType = type;
    m.MeasureFreq1 = 100012500;
    m.MeasureFreq2 = 0;
    if (type == MeasureType_Carrier) {
        m.Carrier.NoiseLevel = -104;
        m.Carrier.ChannelLevel = 31;
        m.Carrier.LowerBandLevel = 28;
        m.Carrier.UpperBandLevel = 27;
        return r;
    }
    std::memset(static_cast<void *>(&m.Tetra), 0, sizeof m.Tetra);
    uint32_t *v = type == MeasureType_Tetra ? m.Tetra.Values : m.Dmr.Values;
    v[0] = 240;
    v[1] = 120;
    v[2] = 3;
    v[3] = 51840;
    v[4] = 17;
    if (type == MeasureType_Tetra) {
        const int32_t levels[12] = {-12, -40, 35, 2, 1, 6, 3, 1, 9, 4, 2, 17};
        std::memcpy(m.Tetra.Levels, levels, sizeof levels);
        // pi/4-DQPSK: eight phase points with a little spread.
        for (int k = 0; k < 255; ++k) {
            const double a = M_PI / 4 * (k % 8) + 0.05 * std::sin(k * 1.7);
            const double mag = 800 + 40 * std::cos(k * 2.3);
            m.Tetra.Array1[k] = uint16_t(int16_t(std::lround(mag * std::cos(a))));
            m.Tetra.Array2[k] = uint16_t(int16_t(std::lround(mag * std::sin(a))));
        }
    }
    return r;
}

inline Rec PowerEvent(uint32_t nr, const QByteArray &name, uint64_t from, uint64_t to, int32_t upper)
{
    Rec r = Records::eventCfg(nr, name);
    r->EventCfg.Level.StartFreq = from;
    r->EventCfg.Level.StopFreq = to;
    r->EventCfg.Level.LowerLimit = -127;
    r->EventCfg.Level.UpperLimit = upper;
    return r;
}

inline bool Store(COndaroViewerDoc &doc)
{
    Recs r = recs(Records::header(Location, "Hafen", 7, 1, T0 - 10), Records::sdr(3), Records::recordCfg(2),
                  PowerEvent(1, "Tone", 100490000, 100510000, -80), PowerEvent(2, "Quiet", 99200000, 99300000, -40));
    for (uint32_t a = 5; a <= 9; ++a)
        r.push_back(Records::assignRecord(a, Location, 2, 3, T0 - 10));
    r.push_back(Records::assignEvent(1, Location, 1, 3, 5, T0 - 10));
    r.push_back(Records::assignEvent(2, Location, 2, 3, 5, T0 - 10));
    for (int64_t t : SpectrumTimes)
        r.push_back(Spectrum(MeasureType_SpectrumAvg, t, 5, ToneTimes.contains(t)));
    Rec find = Spectrum(MeasureType_SpectrumFind, FindTime, 6, true);
    WidgetTest::AddFound(find.get(), 7, 100012500, 262, 1, 4711);
    WidgetTest::AddFound(find.get(), 8, 100500000);
    WidgetTest::AddFound(find.get(), 6, 99700000, 0, 0, 0, 25000);
    WidgetTest::AddFound(find.get(), 9, 100900000);
    r.push_back(std::move(find));
    r.push_back(Channel(MeasureType_Carrier, CarrierTime, 7));
    r.push_back(Channel(MeasureType_Tetra, TetraTime, 8));
    r.push_back(Channel(MeasureType_Dmr, DmrTime, 9));
    return DocSupport::storeRecords(doc, r);
}

// A drag with the left button over a widget inside a window. The moves go to the widget itself
// with the button held: QTest moves the cursor instead, which reaches a child of a window only
// through the window system, without the button.
inline void Drag(QWidget *w, QPoint from, QPoint to)
{
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
    for (const QPoint &p : {(from + to) / 2, to}) {
        QMouseEvent move(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to);
}

// The main window's frame of a dock: a window with the dock and the dock's tool bar; it owns
// the content.
struct DockFrame
{
    explicit DockFrame(QWidget *content, const QString &title)
    {
        dock = new QDockWidget(title, &window);
        inner = new QMainWindow;
        bar = new QToolBar(QStringLiteral("tools"), inner);
        inner->addToolBar(bar);
        inner->setCentralWidget(content);
        dock->setWidget(inner);
        QWidget *central = new QWidget;
        central->setMaximumSize(1, 1);
        window.setCentralWidget(central);
        window.addDockWidget(Qt::TopDockWidgetArea, dock);
        window.resize(1100, 620);
    }
    QMainWindow window;
    QDockWidget *dock;
    QMainWindow *inner;
    QToolBar *bar;
};
}
