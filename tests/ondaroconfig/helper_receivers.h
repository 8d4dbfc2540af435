/*
 * Builds zeroed receiver descriptions and spectrum record configurations with only the chosen
 * fields set, for data-driven tests. The metatype declarations at the end let QTest data columns
 * carry both structs.
 */
#pragma once
// Receiver descriptions and spectrum records for the record configuration tests.
#include <QByteArray>
#include <QList>
#include <cstring>
#include <initializer_list>

#include "common_files/monitorrecords.h"

// One receiver mode: the channel bandwidth in Hz and the point counts offered for it.
struct SdrRow {
    float bandwidth;
    std::initializer_list<uint16_t> sizes;
};

// Frequencies and the gap are in kHz. Rows fill Modes[0], Modes[1], ... in order, and each size
// list fills that mode's Points from index 0.
inline StructSdrInfo makeSdr(const char *name, uint16_t flags, uint32_t lowKHz, uint32_t highKHz,
                             std::initializer_list<SdrRow> rows, uint32_t gapStartKHz = 0, uint32_t gapEndKHz = 0)
{
    StructSdrInfo s;
    std::memset(&s, 0, sizeof s);
    s.Version = 1;
    s.SdrNr = 1;
    // Copying at most size - 1 bytes leaves the last byte as the zero from memset, so truncated
    // names stay terminated.
    std::strncpy(s.SdrHw, name, sizeof s.SdrHw - 1);
    std::strncpy(s.SdrInfo, "Test", sizeof s.SdrInfo - 1);
    s.Capabilities = flags;
    s.SwitchTime = 100;
    s.IterationTime = 100;
    s.FreqLow = lowKHz;
    s.FreqHigh = highKHz;
    int r = 0;
    for (const SdrRow &row : rows) {
        s.Modes[r].Bandwidth = row.bandwidth;
        int i = 0;
        for (uint16_t size : row.sizes)
            s.Modes[r].Points[i++] = size;
        ++r;
    }
    // A gap of 0 to 0 is the default.
    s.GapStart = gapStartKHz;
    s.GapStop = gapEndKHz;
    return s;
}

// A joining receiver of 24 MHz to 1.7 GHz whose 2.4 MHz channel gives 2343.75 Hz with 1024 values.
inline StructSdrInfo joinSdr()
{
    // 2400000 Hz / 1024 = 2343.75 Hz per value; the second mode gives 1200000 / 512 = 2343.75 Hz
    // and 1200000 / 96 = 12500 Hz.
    return makeSdr("Wide", 0x03, 24000, 1700000, {{2400000.0f, {1024, 512, 256}}, {1200000.0f, {512, 96}}});
}

// Start and stop are in Hz. Join, collect and full-job time default to 1, 100 and 1.
inline StructRecordCfg makeSpectrum(uint64_t start, uint64_t stop, uint16_t values, uint8_t join = 1,
                                    uint32_t collect = 100, uint32_t fullJob = 1)
{
    StructRecordCfg r;
    std::memset(&r, 0, sizeof r);
    r.Version = 1;
    std::strncpy(r.RecordCfgName, "Band", sizeof r.RecordCfgName - 1);
    r.RecordCfgType = RecordType_Spectrum;
    r.Spectrum.StartFreq = start;
    r.Spectrum.StopFreq = stop;
    r.Spectrum.PowerValues = values;
    r.Spectrum.JoinCount = join;
    r.Spectrum.CollectTime = collect;
    r.Spectrum.FullJobTime = fullJob;
    r.Spectrum.TraceSelect = 2;
    return r;
}

// The declarations let QTest::addColumn and QFETCH carry these structs by value.
Q_DECLARE_METATYPE(StructSdrInfo)
Q_DECLARE_METATYPE(StructRecordCfg)
