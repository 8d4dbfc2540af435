#pragma once
// The records a result-database benchmark starts a location with: header, receiver, one spectrum
// record configuration of 99-101 MHz and its assignment, as every monitor file of the location
// begins.
#include <cstring>
#include <memory>
#include <vector>

#include "monitorrecords.h"

namespace bench {

typedef std::unique_ptr<StructMonitorRecord> Rec;

inline Rec blank(uint8_t kind)
{
    Rec r(new StructMonitorRecord);
    std::memset(r.get(), 0, sizeof(StructMonitorRecord));
    r->RecordKind = kind;
    return r;
}

inline void text(char *dst, size_t size, const char *src)
{
    std::memset(dst, 0, size);
    std::strncpy(dst, src, size - 1);
}

// tConfig: when the configuration was made (the assignment follows 90 s later); tHeader: the
// file's creation time.
inline std::vector<Rec> locationStart(uint32_t location, uint32_t bins, int64_t tConfig, int64_t tHeader)
{
    std::vector<Rec> v;
    Rec h = blank(MonitorRecord_Header);
    h->Header.Version = 1;
    h->Header.FileId = 42;
    h->Header.LocationNr = location;
    text(h->Header.LocationName, sizeof h->Header.LocationName, "Bench");
    h->Header.DeviceNr = 1;
    text(h->Header.DeviceSer, sizeof h->Header.DeviceSer, "PC");
    h->Header.CreateTime = tHeader;
    v.push_back(std::move(h));
    Rec s = blank(MonitorRecord_SdrInfo);
    s->SdrInfo.Version = 1;
    s->SdrInfo.SdrNr = 3;
    text(s->SdrInfo.SdrHw, sizeof s->SdrInfo.SdrHw, "RtlSdr");
    text(s->SdrInfo.SdrSer, sizeof s->SdrInfo.SdrSer, "00000001");
    s->SdrInfo.FreqLow = 24000;
    s->SdrInfo.FreqHigh = 1766000;
    v.push_back(std::move(s));
    Rec c = blank(MonitorRecord_RecordCfg);
    c->RecordCfg.Version = 1;
    c->RecordCfg.RecordCfgNr = 2;
    text(c->RecordCfg.RecordCfgName, sizeof c->RecordCfg.RecordCfgName, "Band");
    c->RecordCfg.CreateTime = tConfig;
    c->RecordCfg.RecordCfgType = RecordType_Spectrum;
    c->RecordCfg.Spectrum.StartFreq = 99000000;
    c->RecordCfg.Spectrum.StopFreq = 101000000;
    c->RecordCfg.Spectrum.PowerValues = bins;
    c->RecordCfg.Spectrum.TraceSelect = 4;
    v.push_back(std::move(c));
    Rec a = blank(MonitorRecord_AssignRecord);
    a->AssignRecord.Version = 1;
    a->AssignRecord.AssignRecordNr = 5;
    a->AssignRecord.AddTime = tConfig + 90;
    a->AssignRecord.LocationNr = location;
    a->AssignRecord.RecordCfgNr = 2;
    a->AssignRecord.SdrNr = 3;
    a->AssignRecord.RunType = 1;
    v.push_back(std::move(a));
    return v;
}

// The location's spectrum number i of the record configuration and assignment above, measured
// at tMeasure: 99-101 MHz in `bins` points of a pattern that changes from spectrum to spectrum.
inline void locationSpectrum(StructMonitorRecord &r, uint32_t bins, int64_t tMeasure, int i)
{
    StructMeasurement &m = r.Measurement;
    m.Version = 1;
    m.MeasureTime = tMeasure;
    m.MeasuringTime = 250;
    m.RecordCfgNr = 2;
    m.SdrNr = 3;
    m.AssignRecordNr = 5;
    m.MeasureFreq1 = m.Spectrum.TraceStart = 99000000;
    m.MeasureFreq2 = m.Spectrum.TraceStop = 101000000;
    m.RecordType = RecordType_Spectrum;
    m.MeasureType = MeasureType_SpectrumAvg;
    m.Spectrum.PartCount = 1;
    m.Spectrum.NoiseLevel = -100;
    m.Spectrum.BinCount = bins;
    for (uint32_t b = 0; b < bins; ++b)
        m.Spectrum.Bins[b] = int8_t(-120 + int((b * 13 + uint32_t(i) * 7) % 90));
}

} // namespace bench
