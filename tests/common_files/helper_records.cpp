/*
 * Builds sample monitor records and hand-made file images for the file tests. Every builder starts
 * from blank, which zeroes the whole record padding included, and then sets fixed field values for
 * its kind or sub-type, so equal builds compare equal under memcmp. allKinds gathers one record of
 * each kind and sub-type. encode turns a record into its block bytes, frame wraps any payload in a
 * block header, and fileImage joins the magic, an encoded header and the given blocks. writeFile
 * and appendFile put such bytes on disk.
 */
#include "helper_records.h"

#include "ondarofileformat.h"

#include <QFile>

namespace Sample {

namespace {
StructMonitorRecord blank(uint8_t kind)
{
    StructMonitorRecord r;
    // Zeroes padding and unused union members too, so sameRecord's byte compare cannot see stray
    // bytes.
    std::memset(&r, 0, sizeof r);
    r.RecordKind = kind;
    return r;
}

// Writes letters cycling from base through 26 letters, capped at size. For example, length 30 with
// base 'a' gives "a" to "z" followed by "abcd". Callers pass the buffer size minus one, so the
// last byte keeps the zero from blank as a terminator.
void fillText(char *dst, size_t size, int length, char base)
{
    for (int i = 0; i < length && size_t(i) < size; ++i)
        dst[i] = char(base + i % 26);
}
}

StructMonitorRecord header(const char *location, int64_t time)
{
    StructMonitorRecord r = blank(MonitorRecord_Header);
    StructMonitorFileHeader &h = r.Header;
    h.Version = 1;
    h.FileId = Codec_Make_FileId(time);
    // Copies at most size minus one bytes, so the zeroed last byte ends even an overlong name.
    std::strncpy(h.LocationName, location, sizeof h.LocationName - 1);
    // Both numbers come from Codec_Crc32 over the string bytes, without the terminator.
    h.LocationNr = Codec_Crc32(h.LocationName, std::strlen(h.LocationName));
    std::strcpy(h.DeviceSer, "SER-0001");
    h.DeviceNr = Codec_Crc32(h.DeviceSer, std::strlen(h.DeviceSer));
    std::strcpy(h.Creator, "OndaroRecord 0.1.0");
    h.CreateTime = time;
    return r;
}

StructMonitorRecord recordCfg(uint8_t type)
{
    StructMonitorRecord r = blank(MonitorRecord_RecordCfg);
    StructRecordCfg &c = r.RecordCfg;
    c.Version = 1;
    c.RecordCfgNr = 0x01020304;
    std::strcpy(c.RecordCfgName, "Band scan");
    c.CreateTime = -5;
    c.RecordCfgType = type;
    // The Stop type, the two spectrum-style types and every other type each fill a different union
    // member. A Spare field is set as well, so the tests can check that spare bytes survive.
    if (type == RecordType_Stop) {
        c.Stop.StopRecordCfgNr = 77;
        c.Stop.Spare2[4] = 0x1122334455667788ull;
    } else if (type == RecordType_Spectrum || type == RecordType_Scan) {
        c.Spectrum.StartFreq = 380000000;
        c.Spectrum.StopFreq = 400000000;
        c.Spectrum.FullJobTime = 60000;
        c.Spectrum.CollectTime = 500;
        c.Spectrum.PowerValues = 4096;
        c.Spectrum.TraceSelect = 2;
        c.Spectrum.JoinCount = 1;
        c.Spectrum.Spare3 = 9;
    } else {
        c.Carrier.CenterFreq = 390012500;
        c.Carrier.MeasureTime = 1000;
        c.Carrier.ChannelBw = 25000;
        c.Carrier.Spare[3] = 3;
    }
    return r;
}

StructMonitorRecord eventCfg(uint8_t type)
{
    StructMonitorRecord r = blank(MonitorRecord_EventCfg);
    StructEventCfg &c = r.EventCfg;
    c.Version = 1;
    c.EventCfgNr = 4242;
    std::strcpy(c.EventCfgName, "Watch");
    c.EventCfgType = type;
    switch (type) {
    case EventType_Temperature:
        c.Temperature = {5, -20, 60, 3000, {1, 2, 3, 4}};
        break;
    case EventType_GpsLost:
        c.GpsLost = {10000, {0, 0, 0, 5}};
        break;
    case EventType_Noise:
    case EventType_Power:
        c.Level = {380000000, 390000000, -80, -40, 2000, {0, 0, 0, 0}};
        break;
    case EventType_Peaks:
        c.Peaks = {380000000, 390000000, 10, 12500, 1000, {0, 0, 0, 0}};
        break;
    case EventType_Snr:
        c.Snr = {380000000, 390000000, 385000000, 25000, 10, 60, 3, -1, 500, {0, 0, 0, 0}};
        break;
    case EventType_AmplitudeError:
    case EventType_PhaseError:
    case EventType_RmsError:
        c.Error = {7, -7, 77, 777, {0, 0, 0, 1}};
        break;
    // Every type not named above, such as 0x38 in allKinds, fills the BitError layout.
    default:
        c.BitError = {8, -8, 88, {0, 0, 2, 0}};
        break;
    }
    return r;
}

StructMonitorRecord sdrInfo()
{
    StructMonitorRecord r = blank(MonitorRecord_SdrInfo);
    StructSdrInfo &s = r.SdrInfo;
    s.Version = 1;
    std::strcpy(s.SdrSer, "00000001");
    s.SdrNr = Codec_Crc32(s.SdrSer, 8);
    std::strcpy(s.SdrHw, "RTL2838UHIDIR");
    std::strcpy(s.SdrInfo, "Realtek");
    s.Capabilities = 0x49;
    s.SwitchTime = 100;
    s.IterationTime = 100;
    s.FreqLow = 24000;
    s.FreqHigh = 1766000;
    s.ReceiverCount = 1;
    s.StreamCount = 1;
    s.GainLow = 0;
    s.GainHigh = 28;
    for (int i = 0; i < 32; ++i)
        s.GainTable[i] = int8_t(i < 29 ? i : -127);
    s.CalibByte = 3;
    for (int i = 0; i < 96; ++i)
        s.CalibPoints[i] = uint8_t(i * 7);
    s.Modes[0].Bandwidth = 1632000.0f;
    for (int i = 0; i < 8; ++i)
        s.Modes[0].Points[i] = uint16_t(1000 + i);
    s.Modes[1].Bandwidth = 2400000.0f;
    s.Modes[1].Points[0] = 2048;
    s.GapStart = 1100000;
    s.GapStop = 1250000;
    s.Spare3[6] = 6;
    return r;
}

StructMonitorRecord assignRecord(uint8_t runType)
{
    StructMonitorRecord r = blank(MonitorRecord_AssignRecord);
    StructAssignRecord &a = r.AssignRecord;
    a.Version = 1;
    a.AssignRecordNr = 11;
    a.AddTime = 1690000000;
    a.LocationNr = 0xCADBBE3D;
    a.RecordCfgNr = 0x01020304;
    a.SdrNr = 0xAABBCCDD;
    a.SdrReceiver = 1;
    a.SdrStream = 2;
    a.SdrGain = -1;
    a.RunType = runType;
    a.Priority = 5;
    a.Options[6] = 0x66;
    a.StartTime = 1700000000;
    a.Period = 3600;
    a.Spare2[0] = 1;
    return r;
}

StructMonitorRecord assignEvent(int commandLength, uint8_t startType)
{
    StructMonitorRecord r = blank(MonitorRecord_AssignEvent);
    StructAssignEvent &a = r.AssignEvent;
    a.Version = 1;
    a.AssignEventNr = 21;
    a.AddTime = 1690000001;
    a.LocationNr = 0xCADBBE3D;
    a.EventCfgNr = 4242;
    a.SdrNr = 0xAABBCCDD;
    a.AssignRecordNr = 11;
    a.StartCmdType = startType;
    // Start types 1 and 2 fill the Moving and Fixed layouts. Any other type leaves StartCmd
    // zeroed.
    if (startType == 1)
        a.StartCmd.Moving = {600, 3, 0};
    else if (startType == 2)
        a.StartCmd.Fixed = {-3600, 900, 2};
    a.Spare2[7] = 8;
    fillText(a.CommandLine, sizeof a.CommandLine - 1, commandLength, 'a');
    return r;
}

StructMonitorRecord measurement(uint8_t measureType, uint32_t count, int64_t time)
{
    StructMonitorRecord r = blank(MonitorRecord_Measurement);
    StructMeasurement &m = r.Measurement;
    m.Version = 1;
    m.MeasureTime = time;
    m.MeasuringTime = 480;
    m.RecordCfgNr = 0x01020304;
    m.SdrNr = 0xAABBCCDD;
    m.AssignRecordNr = 11;
    m.Spare1 = 1;
    m.Spare2 = 2;
    m.GainIndex = 14;
    m.MeasureTemp = -128;
    m.MeasureFreq1 = 380000000;
    m.MeasureFreq2 = 400000000;
    m.RecordType = measureType == MeasureType_Carrier ? RecordType_Carrier : RecordType_Spectrum;
    m.MeasureType = measureType;
    // Every type up to SpectrumFind uses the spectrum layout.
    if (measureType <= MeasureType_SpectrumFind) {
        StructMeasureSpectrum &s = m.Spectrum;
        s.PartCount = 1;
        s.PartNr = 1;
        s.TraceStart = 380000000;
        s.TraceStop = 400000000;
        s.DbmFlag = 1;
        s.NoiseLevel = MonitorNoLevel;
        s.BinCount = count;
        // BinCount keeps the requested count even past MonitorMaxBins, but only that many bins are
        // written. The values run from -127 upward, so bin 254 is 127 and bin 255 wraps back to
        // -127.
        for (uint32_t i = 0; i < count && i < MonitorMaxBins; ++i)
            s.Bins[i] = int8_t(int(i % 255) - 127);
        if (measureType == MeasureType_SpectrumFind) {
            s.FoundCount = 3;
            for (int k = 0; k < 3; ++k) {
                s.Found[k].Type = uint8_t(k + 1);
                s.Found[k].Freq = 385000000ull + uint64_t(k) * 25000;
                s.Found[k].Data[63] = uint8_t(0xF0 + k);
            }
        }
    } else if (measureType == MeasureType_Carrier) {
        StructMeasureCarrier &c = m.Carrier;
        c.SpanStart = 389900000;
        c.SpanStop = 390100000;
        c.ChannelBw = 25000;
        c.SampleCount = count;
        // Every sample slot first holds -128, and then the first count slots get -100 to -51 in a
        // repeating cycle.
        std::memset(c.Samples, -128, sizeof c.Samples);
        for (uint32_t i = 0; i < count && i < MonitorMaxCarrierSamples; ++i)
            c.Samples[i] = int8_t(-100 + int(i % 50));
        c.NoiseLevel = -110;
        c.ChannelLevel = MonitorNoLevel;
        c.LowerBandLevel = -90;
        c.UpperBandLevel = -91;
    } else if (measureType == MeasureType_Tetra) {
        for (int i = 0; i < 5; ++i)
            m.Tetra.Values[i] = uint32_t(i + 1);
        m.Tetra.Levels[11] = -12;
        m.Tetra.Data[254] = 0xEE;
        m.Tetra.Array1[0] = 0x1234;
        m.Tetra.Array2[254] = 0xBEEF;
    } else {
        for (int i = 0; i < 5; ++i)
            m.Dmr.Values[i] = uint32_t(0x10 + i);
    }
    return r;
}

StructMonitorRecord event(uint32_t id, int64_t end, bool debug, int textLength)
{
    StructMonitorRecord r = blank(debug ? MonitorRecord_EventDebug : MonitorRecord_Event);
    StructGeneralEvent &e = r.Event;
    e.Version = 1;
    e.EventType = EventType_Power;
    e.AssignEventNr = id;
    e.EventCfgNr = 4242;
    e.EventStart = end - 30;
    e.EventEnd = end;
    e.EventRepeat = 4;
    e.SdrNr = 0xAABBCCDD;
    e.AssignRecordNr = 11;
    e.FirstHit = end - 30;
    e.Values[0] = 0xEC;
    e.Values[1] = 0xFF;
    e.Values[8] = 0x10;
    e.Values[31] = 0x80;
    fillText(e.Text, sizeof e.Text - 1, textLength, 'A');
    return r;
}

QList<StructMonitorRecord> allKinds()
{
    QList<StructMonitorRecord> list;
    list << header();
    // Loops over the whole range from RecordType_Stop to RecordType_Dmr, so every record type in
    // between gets one config.
    for (uint8_t t = RecordType_Stop; t <= RecordType_Dmr; ++t)
        list << recordCfg(t);
    for (uint8_t t : {0x20, 0x21, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38})
        list << eventCfg(t);
    list << sdrInfo() << assignRecord() << assignEvent(40, 0) << assignEvent(0, 1) << assignEvent(300, 2);
    for (uint8_t t = MeasureType_SpectrumAvg; t <= MeasureType_Dmr; ++t)
        list << measurement(t, t == MeasureType_SpectrumAvg ? 4096 : 16);
    // A normal event with an 8-letter text, and a debug event with no text.
    list << event(1) << event(2, 1700000000, true, 0);
    return list;
}

QByteArray encode(const StructMonitorRecord &record)
{
    // A 16384-byte scratch buffer. A result of zero or an error code gives an empty array, and any
    // other result trims the buffer to the encoded length.
    QByteArray out(16384, 0);
    const uint32_t n = Codec_Encode_Record(record, reinterpret_cast<uint8_t *>(out.data()), uint32_t(out.size()));
    if (n == 0 || Codec_IsError(n))
        return QByteArray();
    out.resize(int(n));
    return out;
}

QByteArray frame(uint8_t type, uint8_t flags, const QByteArray &payload)
{
    // Reserves 10 zero bytes ahead of the payload, and Codec_Write_BlockHeader then fills them
    // using the payload length.
    QByteArray out(10, 0);
    out += payload;
    Codec_Write_BlockHeader(type, flags, reinterpret_cast<uint8_t *>(out.data()), uint32_t(payload.size()));
    return out;
}

QByteArray fileImage(const QList<QByteArray> &blocks, const char *magic)
{
    // Takes exactly 28 bytes from magic, or from kDataMagic when magic is null, then appends the
    // encoded default header.
    QByteArray out(magic ? magic : COndaroFileFormat::kDataMagic, 28);
    out += encode(header());
    for (const QByteArray &b : blocks)
        out += b;
    return out;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Fails when the file cannot be opened or the write is short. Truncate replaces any earlier
    // content, whereas appendFile adds to the end.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

bool appendFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Append) && f.write(bytes) == bytes.size();
}
}
