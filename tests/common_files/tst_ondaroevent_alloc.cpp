/*
 * Counts every heap allocation made while an event harness evaluates measurements: the C
 * allocation functions and the global operator new are replaced so that both feed one counter, and
 * that counter runs only while a flag is set around the evaluation. For each start mode, the test
 * configures six event types and makes a first measurement outside the counting window. It then
 * counts across 49 further measurements and expects no report and no allocation. Finally it adds a
 * GpsLost event built without further settings, so that a report is produced, and expects a
 * nonzero count to show that the counter does see allocations.
 */
#include <QtTest>

class TstOndaroEventAlloc : public QObject
{
    Q_OBJECT
private slots:
    void evaluationAllocatesNothing_data();
    void evaluationAllocatesNothing();
};

// Evaluating a measurement runs on the driver's receiver thread and must not allocate:
// this program counts every global allocation while measurements are evaluated.
#include <atomic>
#include <cstdlib>
#include <new>

#include "helper_event.h"

// Atomic because allocations can happen on any thread while the flag is up.
static std::atomic<bool> g_bCounting { false };
static std::atomic<long> g_lAllocations { 0 };

// Relaxed ordering is enough: only the total is used, and it is read after counting has been
// switched off on the same thread.
static void Count()
{
    if (g_bCounting.load(std::memory_order_relaxed))
        g_lAllocations.fetch_add(1, std::memory_order_relaxed);
}

// Qt's containers and strings allocate with malloc, not with operator new: count both.
extern "C" {
// These glibc entry points let the replacements below reach the real allocator without calling
// themselves.
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void *malloc(std::size_t n)
{
    Count();
    return __libc_malloc(n);
}
void *calloc(std::size_t n, std::size_t size)
{
    Count();
    return __libc_calloc(n, size);
}
void *realloc(void *p, std::size_t n)
{
    Count();
    return __libc_realloc(p, n);
}
}

void *operator new(std::size_t n)
{
    Count();
    // A size of zero is raised to one, because operator new must return a distinct non-null
    // pointer while malloc(0) may return null. std::malloc resolves to the counting malloc above,
    // so one new counts twice; the test only compares the count with zero.
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t n) { return operator new(n); }
// Memory from the replaced new comes from malloc, so every delete form releases it with free;
// releases are not counted.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }


void TstOndaroEventAlloc::evaluationAllocatesNothing_data()
{
    QTest::addColumn<int>("mode");
    // Each row runs the whole test with one start mode for all six events.
    QTest::newRow("every event, runs below the minimum duration") << int(EventStartCmd_Every);
    QTest::newRow("moving period") << int(EventStartCmd_Moving);
    QTest::newRow("fixed period") << int(EventStartCmd_Fixed);
}

void TstOndaroEventAlloc::evaluationAllocatesNothing()
{
    QFETCH(int, mode);
    EventHarness h(false);
    QList<StructEventList> events;
    const uint8_t types[] = { EventType_Temperature, EventType_GpsLost, EventType_Noise,
                              EventType_Power,       EventType_Snr,     EventType_Peaks };
    uint32_t nr = 1;
    for (uint8_t type : types) {
        StructEventList e = EventHarness::Make(nr++, type, uint8_t(mode));
        // Mode 0 waits for a minimum duration never reached; the others count into periods.
        const uint32_t D = mode == EventStartCmd_Every ? 60000 : 0;
        switch (type) {
        case EventType_Temperature: e.EventCfg.Temperature.UpperLimit = 50; e.EventCfg.Temperature.MinDuration = D; break;
        case EventType_GpsLost: e.EventCfg.GpsLost.MinDuration = D; break;
        case EventType_Noise: e.EventCfg.Level.UpperLimit = -100; e.EventCfg.Level.MinDuration = D; break;
        case EventType_Power:
            e.EventCfg.Level.StartFreq = EventTraceStart + 40000;
            e.EventCfg.Level.StopFreq = EventTraceStart + 45000;
            e.EventCfg.Level.UpperLimit = -50;
            e.EventCfg.Level.MinDuration = D;
            break;
        case EventType_Snr:
            e.EventCfg.Snr.StartFreq = EventTraceStart + 20000;
            e.EventCfg.Snr.StopFreq = EventTraceStart + 65000;
            e.EventCfg.Snr.ChannelFreq = EventTraceStart + 42500;
            e.EventCfg.Snr.ChannelBw = 5000;
            e.EventCfg.Snr.LowerLimit = 60;
            e.EventCfg.Snr.UpperLimit = 100;
            e.EventCfg.Snr.MinDuration = D;
            break;
        case EventType_Peaks: e.EventCfg.Peaks.PeakLevel = 10; e.EventCfg.Peaks.MinDuration = D; break;
        }
        // The period fields are set in every mode; only the mode chosen in Make decides which of
        // them applies.
        e.AssignEvent.StartCmd.Moving.Period = 600;
        e.AssignEvent.StartCmd.Moving.Count = 1000;
        e.AssignEvent.StartCmd.Fixed.Period = 3600;
        e.AssignEvent.StartCmd.Fixed.Count = 1000;
        events.append(e);
    }
    h.Set(events);
    h.Measure(EventT0, 60, 2); // first run: the timer request is raised here once

    // Plain assignment to the atomics is a sequentially consistent store, so counting starts
    // cleanly before the loop.
    g_lAllocations = 0;
    g_bCounting = true;
    // Every 7th measurement uses 20 instead of 60 and every 5th uses 1 instead of 2, so the inputs
    // vary across the 49 counted runs.
    for (int i = 1; i < 50; ++i)
        h.Measure(EventT0 + i, int16_t(i % 7 == 0 ? 20 : 60), uint8_t(i % 5 == 0 ? 1 : 2));
    g_bCounting = false;

    // No report may be produced, because a report's text would allocate and the zero below would
    // then be unreachable.
    QCOMPARE(h.reportCount, 0);
    QCOMPARE(g_lAllocations.load(), 0L);

    // The counter sees what a report's text costs, so the zero above means something.
    StructEventList gps = EventHarness::Make(99, EventType_GpsLost);
    events.append(gps);
    // Set takes the whole list again, with the seventh event added at the end.
    h.Set(events);
    g_lAllocations = 0;
    g_bCounting = true;
    h.Measure(EventT0 + 60, 60, 2);
    g_bCounting = false;
    QVERIFY(h.reportCount > 0);
    QVERIFY(g_lAllocations.load() > 0);
}


QTEST_GUILESS_MAIN(TstOndaroEventAlloc)
#include "tst_ondaroevent_alloc.moc"
