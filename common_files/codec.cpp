/*
 * Encodes and decodes the monitor records (file header, record and event configurations, receiver
 * information, assignments, measurements and events) as framed blocks. Each block is a 10-byte
 * header holding the total length, a type byte, a flags byte and a CRC of the payload, followed by
 * a big-endian payload whose layout is fixed or ends in a length-prefixed text. Each encoder
 * writes its payload at out + 10 through the Out cursor and then calls finish, which computes the
 * CRC and fills in the header, so the payload must be complete before it is framed.
 * Codec_Decode_Record reads the header, checks that the whole payload is present and that its CRC
 * matches, then lets Codec_Decode_Payload choose a decoder by block type and reject a payload
 * whose inner sub-type byte names another block. A return of 0 means too little room or data or
 * input an encoder refuses, a value Codec_IsError recognises means a rejected block, and anything
 * else is the count of bytes written or consumed.
 */
#include "codec.h"

#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// ---- CRC tables ---------------------------------------------------------------------------
// Table 0 is the classic byte table of the reflected polynomial; tables 1..7 let the CRC take
// eight bytes per step (the same values as the byte-wise loop, only faster).
struct CrcTables {
    // t[s][i] is the CRC contribution of byte value i followed by s zero bytes; the eight-byte
    // loop uses t[7] for the first byte of a group and t[0] for the last.
    uint32_t t[8][256];
};

// Being constexpr, all 8 × 256 words are built at compile time, which lets the static_assert below
// check the result.
constexpr CrcTables makeCrcTables()
{
    CrcTables tables{};
    // Table 0: each byte value is shifted through eight single-bit steps of the polynomial
    // 0xEDB88320.
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
        tables.t[0][i] = c;
    }
    // Table s extends table s − 1 by one more zero byte: its low byte is shifted out and folded
    // back in through table 0.
    for (uint32_t i = 0; i < 256; ++i)
        for (int s = 1; s < 8; ++s)
            tables.t[s][i] = (tables.t[s - 1][i] >> 8) ^ tables.t[0][tables.t[s - 1][i] & 0xFF];
    return tables;
}

// Built once at compile time and only ever read by Codec_Crc32_Update.
constexpr CrcTables kCrc = makeCrcTables();
// Entry 1 of the byte table for this polynomial is a well-known constant, so a wrongly built table
// stops compilation.
static_assert(kCrc.t[0][1] == 0x77073096u, "CRC table of the reflected polynomial");

// ---- big-endian access --------------------------------------------------------------------
inline void putU8(uint8_t *p, uint8_t v) { p[0] = v; }
// Multi-byte values go out most significant byte first; putU16(p, 0x1234) stores 12 34.
inline void putU16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void putU32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline void putU64(uint8_t *p, uint64_t v)
{
    putU32(p, uint32_t(v >> 32));
    putU32(p + 4, uint32_t(v));
}
// Reads back what putU16 wrote: the first byte becomes the high half.
inline uint16_t getU16(const uint8_t *p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t getU32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
// Two big-endian halves; the first four bytes become the high 32 bits.
inline uint64_t getU64(const uint8_t *p) { return (uint64_t(getU32(p)) << 32) | getU32(p + 4); }

// Sequential writer/reader over a payload.
struct Out {
    // A cursor that advances by each field's size and checks no bound, so every encoder compares
    // its whole payload length with the room before creating one.
    uint8_t *p;
    void u8(uint8_t v) { putU8(p, v); p += 1; }
    // Signed values go out as their two's-complement bit pattern; i8(-1) writes FF and i16(-2)
    // writes FF FE.
    void i8(int8_t v) { u8(uint8_t(v)); }
    void u16(uint16_t v) { putU16(p, v); p += 2; }
    void i16(int16_t v) { u16(uint16_t(v)); }
    void u32(uint32_t v) { putU32(p, v); p += 4; }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void u64(uint64_t v) { putU64(p, v); p += 8; }
    void i64(int64_t v) { u64(uint64_t(v)); }
    void bytes(const void *src, size_t n) { std::memcpy(p, src, n); p += n; }
    // Fills reserved areas, such as the 8 bytes the matching decoders skip without reading.
    void zeros(size_t n) { std::memset(p, 0, n); p += n; }
    // Fixed text field of n bytes: at most n - 1 text bytes, zero-padded.
    void text(const char *s, size_t n)
    {
        // The text is cut at n − 1 bytes, so the field always ends with a zero: n = 4 and "hello"
        // give "hel" and one zero byte. The cursor moves the full n whatever the text length.
        size_t len = 0;
        while (len < n - 1 && s[len] != 0)
            ++len;
        std::memset(p, 0, n);
        std::memcpy(p, s, len);
        p += n;
    }
};

// Reading counterpart of Out; it has no length either, so each decoder compares its fixed payload
// length with available before creating one.
struct In {
    const uint8_t *p;
    uint8_t u8() { return *p++; }
    int8_t i8() { return int8_t(u8()); }
    uint16_t u16() { uint16_t v = getU16(p); p += 2; return v; }
    int16_t i16() { return int16_t(u16()); }
    uint32_t u32() { uint32_t v = getU32(p); p += 4; return v; }
    int32_t i32() { return int32_t(u32()); }
    uint64_t u64() { uint64_t v = getU64(p); p += 8; return v; }
    int64_t i64() { return int64_t(u64()); }
    void bytes(void *dst, size_t n) { std::memcpy(dst, p, n); p += n; }
    void skip(size_t n) { p += n; }
    // Copies up to the first zero or n − 1 bytes, zero-fills the rest of dst so it is always
    // terminated, and skips all n bytes of the field.
    void text(char *dst, size_t n)
    {
        size_t len = 0;
        while (len < n - 1 && p[len] != 0)
            ++len;
        std::memset(dst, 0, n);
        std::memcpy(dst, p, len);
        p += n;
    }
};

// Counts bytes up to the first zero but at most max, so a field without a terminator is measured
// as max without reading past it.
inline size_t boundedLength(const char *s, size_t max)
{
    size_t n = 0;
    while (n < max && s[n] != 0)
        ++n;
    return n;
}

// Frames a payload that already stands at out + 10.
inline uint32_t finish(uint8_t type, uint8_t *out, uint32_t payload)
{
    // Flags are written as 0. The CRC is computed over the payload already in place, so finish has
    // to come after the last payload byte.
    Codec_Write_BlockHeader(type, 0, out, payload);
    return payload + CodecBlockHeaderSize;
}

// ---- payload lengths ----------------------------------------------------------------------
constexpr uint32_t kHeaderPayload = 292;
// The common part is 17 bytes plus the name field, and each of the stop, spectrum and carrier
// bodies after it is 48 bytes, so this one length fits all three record-configuration blocks.
constexpr uint32_t kRecordCfgPayload = 193;
// Version, number, name field and type byte; each event kind adds its own body, for example 45
// bytes for temperature, 60 for level and peaks and 80 for SNR.
constexpr uint32_t kEventCfgCommon = 137;
constexpr uint32_t kSdrInfoPayload = 609;
constexpr uint32_t kAssignRecordPayload = 121;
constexpr uint32_t kAssignEventFixed = 121; // before the trailing length
// 62 bytes of common measurement fields (4+8+4+4+4+4+1+1+2+8+1+8+8+4+1) plus 32 bytes of spectrum
// fields up to and with the bin count (2+2+8+8+4+4+4).
constexpr uint32_t kSpectrumFixed = 94;
// One found signal: its type byte, an 8-byte frequency and its data area.
constexpr uint32_t kFoundEntry = 73;
// 62 common bytes, 24 bytes of span, channel width and count, the sample area and four 4-byte
// levels, so the sample area takes 1126 − 62 − 24 − 16 = 1024 bytes whatever the sample count.
constexpr uint32_t kCarrierPayload = 1126;
constexpr uint32_t kTetraPayload = 1405;
constexpr uint32_t kDmrPayload = 82;
// 104 = 4 version + 8 reserved + 4 × 4 + 8 magic + 2 × 8 times + 3 × 4 + 8 first hit + 32 value
// bytes; the u16 length, the text and a zero byte follow.
constexpr uint32_t kEventFixed = 104; // before the trailing length

// ---- common parts -------------------------------------------------------------------------
void putRecordCfgCommon(Out &o, const StructRecordCfg &r)
{
    // The order here must match getRecordCfgCommon field for field; the type byte comes last so
    // decoders can check it before reading the body.
    o.u32(r.Version);
    o.u32(r.RecordCfgNr);
    o.text(r.RecordCfgName, sizeof r.RecordCfgName);
    o.i64(r.CreateTime);
    o.u8(r.RecordCfgType);
}

void getRecordCfgCommon(In &i, StructRecordCfg &r)
{
    r.Version = i.u32();
    r.RecordCfgNr = i.u32();
    i.text(r.RecordCfgName, sizeof r.RecordCfgName);
    r.CreateTime = i.i64();
    r.RecordCfgType = i.u8();
}

// The type byte ends the common part; Codec_Decode_EventCfgLevel reads it to choose between the
// level and the peak body.
void putEventCfgCommon(Out &o, const StructEventCfg &r)
{
    o.u32(r.Version);
    o.u32(r.EventCfgNr);
    o.text(r.EventCfgName, sizeof r.EventCfgName);
    o.u8(r.EventCfgType);
}

void getEventCfgCommon(In &i, StructEventCfg &r)
{
    r.Version = i.u32();
    r.EventCfgNr = i.u32();
    i.text(r.EventCfgName, sizeof r.EventCfgName);
    r.EventCfgType = i.u8();
}

// Spare words are written big-endian like any other 64-bit field, so they come back unchanged
// after a round trip.
void putSpares(Out &o, const uint64_t *s, int n)
{
    for (int k = 0; k < n; ++k)
        o.u64(s[k]);
}
void getSpares(In &i, uint64_t *s, int n)
{
    for (int k = 0; k < n; ++k)
        s[k] = i.u64();
}

void putMeasureCommon(Out &o, const StructMeasurement &r)
{
    o.u32(r.Version);
    o.i64(r.MeasureTime);
    o.u32(r.MeasuringTime);
    o.u32(r.RecordCfgNr);
    o.u32(r.SdrNr);
    o.u32(r.AssignRecordNr);
    o.u8(r.Spare1);
    o.u8(r.Spare2);
    o.u16(r.GainIndex);
    // Eight reserved bytes written as zeros; getMeasureCommon skips them without looking.
    o.zeros(8);
    o.i8(r.MeasureTemp);
    o.u64(r.MeasureFreq1);
    o.u64(r.MeasureFreq2);
    o.u32(r.RecordType);
    o.u8(r.MeasureType);
}

void getMeasureCommon(In &i, StructMeasurement &r)
{
    r.Version = i.u32();
    r.MeasureTime = i.i64();
    r.MeasuringTime = i.u32();
    r.RecordCfgNr = i.u32();
    r.SdrNr = i.u32();
    r.AssignRecordNr = i.u32();
    r.Spare1 = i.u8();
    r.Spare2 = i.u8();
    r.GainIndex = i.u16();
    i.skip(8);
    r.MeasureTemp = i.i8();
    r.MeasureFreq1 = i.u64();
    r.MeasureFreq2 = i.u64();
    r.RecordType = i.u32();
    r.MeasureType = i.u8();
}

void putSpectrumFixed(Out &o, const StructMeasureSpectrum &s)
{
    // The bin count stands just before the bins, so a reader learns their length before reaching
    // them.
    o.u16(s.PartCount);
    o.u16(s.PartNr);
    o.u64(s.TraceStart);
    o.u64(s.TraceStop);
    o.u32(s.DbmFlag);
    o.i32(s.NoiseLevel);
    o.u32(s.BinCount);
    // Exactly BinCount bytes; both spectrum encoders check BinCount against MonitorMaxBins before
    // this runs.
    o.bytes(s.Bins, s.BinCount);
}

// Reads the spectrum part up to and with the bins; 0 = too short, error = count too large.
uint32_t getSpectrumFixed(StructMeasurement &r, const uint8_t *in, uint32_t available)
{
    // The fixed part is read first, and the bin count at its end decides how many more bytes are
    // needed: a count of 500 needs 594 bytes in all.
    if (available < kSpectrumFixed)
        return 0;
    In i{in};
    getMeasureCommon(i, r);
    StructMeasureSpectrum &s = r.Spectrum;
    s.PartCount = i.u16();
    s.PartNr = i.u16();
    s.TraceStart = i.u64();
    s.TraceStop = i.u64();
    s.DbmFlag = i.u32();
    s.NoiseLevel = i.i32();
    const uint32_t n = i.u32();
    // A count above MonitorMaxBins can never be valid, so it is an error rather than a request for
    // more data.
    if (n > MonitorMaxBins)
        return Codec_Error_Length;
    // available is at least 94 here, so the subtraction cannot wrap.
    if (available - kSpectrumFixed < n)
        return 0;
    s.BinCount = n;
    i.bytes(s.Bins, n);
    // Clears the found count so a plain spectrum decoded into a reused record carries no earlier
    // found entries; the find decoder sets it again after reading them.
    s.FoundCount = 0;
    return kSpectrumFixed + n;
}

// Example: value bytes 0 .. 7 holding 01 02 … 08 go on the wire as 08 07 … 01, and the same for
// each of the four groups.
void putEventValues(Out &o, const uint8_t *values)
{
    // Word k holds bytes 8k..8k+7 of the value area, byte 8k least significant.
    for (int k = 0; k < 4; ++k)
        for (int b = 7; b >= 0; --b)
            o.u8(values[8 * k + b]);
}

// Inverse of putEventValues: the last byte of each 8-byte group on the wire lands in value byte
// 8k.
void getEventValues(In &i, uint8_t *values)
{
    for (int k = 0; k < 4; ++k)
        for (int b = 7; b >= 0; --b)
            values[8 * k + b] = i.u8();
}

// Shared by the event and debug-event blocks, which differ only in block type. A text "abc" gives
// a length field of 6, a payload of 104 + 2 + 3 + 1 = 110 bytes and a 120-byte block.
uint32_t encodeEventCommon(uint8_t type, const StructGeneralEvent &r, uint8_t *out, uint32_t room)
{
    const uint32_t n = uint32_t(boundedLength(r.Text, sizeof r.Text));
    const uint32_t payload = kEventFixed + 2 + n + 1;
    if (room < payload + CodecBlockHeaderSize)
        return 0;
    Out o{out + CodecBlockHeaderSize};
    o.u32(r.Version);
    o.zeros(8);
    o.u32(r.EventType);
    o.u32(r.EventPriority);
    o.u32(r.AssignEventNr);
    o.u32(r.EventCfgNr);
    o.u64(r.EventMagic);
    o.i64(r.EventStart);
    o.i64(r.EventEnd);
    o.u32(r.EventRepeat);
    o.u32(r.SdrNr);
    o.u32(r.AssignRecordNr);
    o.i64(r.FirstHit);
    putEventValues(o, r.Values);
    // The length counts its own two bytes, the text and the trailing zero, so decoders take the
    // text length as len − 3.
    o.u16(uint16_t(n + 3));
    o.bytes(r.Text, n);
    o.u8(0);
    return finish(type, out, payload);
}

} // namespace

// ---- CRC and framing ----------------------------------------------------------------------
// The CRC loop has no branch a coverage-guided fuzzer could learn from, and in such a build the
// compare hooks of its loop cost several times the CRC itself (readers resynchronising over
// damaged data compute many). The comparison of the result stays in the callers.
#if defined(__clang__)
#define ONDARO_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define ONDARO_NO_COVERAGE
#endif

// Eight bytes per step: the running CRC is XORed into the first four bytes read lowest byte first,
// and each of the eight bytes is looked up in the table for its distance from the end of the
// group. Takes and returns the raw register, so one CRC can run over several buffers in turn.
ONDARO_NO_COVERAGE uint32_t Codec_Crc32_Update(uint32_t crc, const void *data, uint64_t length)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    while (length >= 8) {
        const uint32_t lo = crc ^ (uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                                   (uint32_t(p[3]) << 24));
        crc = kCrc.t[7][lo & 0xFF] ^ kCrc.t[6][(lo >> 8) & 0xFF] ^ kCrc.t[5][(lo >> 16) & 0xFF] ^
              kCrc.t[4][lo >> 24] ^ kCrc.t[3][p[4]] ^ kCrc.t[2][p[5]] ^ kCrc.t[1][p[6]] ^
              kCrc.t[0][p[7]];
        p += 8;
        length -= 8;
    }
    // The remaining 0 .. 7 bytes go one at a time through table 0.
    while (length--)
        crc = (crc >> 8) ^ kCrc.t[0][(crc ^ *p++) & 0xFF];
    return crc;
}

// Starts the register at all ones and returns it with no final inversion; the writer and the
// readers both go through here, so stored and computed values compare equal.
uint32_t Codec_Crc32(const void *data, uint64_t length)
{
    return Codec_Crc32_Update(0xFFFFFFFFu, data, length);
}

// Header: total length (payload + 10) big-endian, type byte, flags byte, then the CRC over the
// payload only, which must already stand at block + 10.
void Codec_Write_BlockHeader(uint8_t type, uint8_t flags, uint8_t *block, uint32_t payloadLength)
{
    const uint32_t crc = Codec_Crc32(block + CodecBlockHeaderSize, payloadLength);
    putU32(block, payloadLength + CodecBlockHeaderSize);
    block[4] = type;
    block[5] = flags;
    putU32(block + 6, crc);
}

// Returns 0 while fewer header bytes than needed are there, Codec_Error_Length for a total at or
// below the header size or above CodecMaxBlockLength, and Codec_Error_Type for reserved types.
uint32_t Codec_Read_BlockHeader(StructMonitorBlockHeader &header, const uint8_t *data, uint32_t available)
{
    if (available < CodecBlockHeaderSize)
        return 0;
    // The total counts header and payload; 10 or less would leave no payload byte.
    const uint32_t total = getU32(data);
    if (total <= CodecBlockHeaderSize || total > CodecMaxBlockLength)
        return Codec_Error_Length;
    const uint8_t type = data[4];
    // An extended block has one more byte, its extended type, between the type and the flags, so
    // its header is 11 bytes and the flags and CRC shift by one.
    if (type == MonitorBlock_Extended) {
        if (available < 11)
            return 0;
        header.BlockType = type;
        header.ExtendedType = data[5];
        header.Flags = data[6];
        header.Crc = getU32(data + 7);
        header.PayloadLength = total - 11;
        header.HeaderLength = 11;
    } else {
        header.BlockType = type;
        header.ExtendedType = 0;
        header.Flags = data[5];
        header.Crc = getU32(data + 6);
        header.PayloadLength = total - CodecBlockHeaderSize;
        header.HeaderLength = CodecBlockHeaderSize;
    }
    // Types 1 .. 7 and 33 and up are rejected only after header has been filled, so header holds
    // the values read even on this error.
    if ((type >= 1 && type <= 7) || type >= 33)
        return Codec_Error_Type;
    // Codec_Decode_Record takes the header size from header.HeaderLength.
    return CodecBlockHeaderSize;
}

// The upper 32 bits are random: two 15-bit draws joined as r1 × 65536 | r2, so bits 63 and 47 stay
// zero; the lower 32 bits are the low half of createTime. For example r1 = 1 and r2 = 2 give an
// upper half of 0x00010002.
uint64_t Codec_Make_FileId(int64_t createTime)
{
    QRandomGenerator *gen = QRandomGenerator::system();
    const uint64_t r1 = gen->generate() & 0x7FFF;
    const uint64_t r2 = gen->generate() & 0x7FFF;
    return (((r1 * 65536) | r2) << 32) | (uint64_t(createTime) & 0xFFFFFFFFu);
}

// ---- header -------------------------------------------------------------------------------
uint32_t Codec_Encode_Header(const StructMonitorFileHeader &r, uint8_t *out, uint32_t room)
{
    // Room must cover the header and the fixed 292-byte payload, or nothing is written.
    if (room < kHeaderPayload + CodecBlockHeaderSize)
        return 0;
    Out o{out + CodecBlockHeaderSize};
    o.u32(r.Version);
    o.u64(r.FileId);
    o.u32(r.LocationNr);
    o.text(r.LocationName, sizeof r.LocationName);
    o.u32(r.DeviceNr);
    o.text(r.DeviceSer, sizeof r.DeviceSer);
    // Eight reserved zero bytes between the device serial and the creator, skipped on decode.
    o.zeros(8);
    o.text(r.Creator, sizeof r.Creator);
    o.i64(r.CreateTime);
    return finish(MonitorBlock_Header, out, kHeaderPayload);
}

// Takes the payload only, without the block header; available counts payload bytes.
uint32_t Codec_Decode_Header(StructMonitorFileHeader &r, const uint8_t *in, uint32_t available)
{
    if (available < kHeaderPayload)
        return 0;
    In i{in};
    r.Version = i.u32();
    r.FileId = i.u64();
    r.LocationNr = i.u32();
    i.text(r.LocationName, sizeof r.LocationName);
    r.DeviceNr = i.u32();
    i.text(r.DeviceSer, sizeof r.DeviceSer);
    i.skip(8);
    i.text(r.Creator, sizeof r.Creator);
    r.CreateTime = i.i64();
    return kHeaderPayload;
}

// ---- record configurations ----------------------------------------------------------------
uint32_t Codec_Encode_RecordCfgStop(const StructRecordCfg &r, uint8_t *out, uint32_t room)
{
    // A record whose type is not a stop configuration is refused, so the type byte inside always
    // matches this block.
    if (room < kRecordCfgPayload + CodecBlockHeaderSize || r.RecordCfgType != RecordType_Stop)
        return 0;
    Out o{out + CodecBlockHeaderSize};
    putRecordCfgCommon(o, r);
    o.u32(r.Stop.StopRecordCfgNr);
    o.u32(r.Stop.Spare1);
    putSpares(o, r.Stop.Spare2, 5);
    return finish(MonitorBlock_RecordCfgStop, out, kRecordCfgPayload);
}

// The common part is read before the type check, so on a type error r already holds it.
uint32_t Codec_Decode_RecordCfgStop(StructRecordCfg &r, const uint8_t *in, uint32_t available)
{
    if (available < kRecordCfgPayload)
        return 0;
    In i{in};
    getRecordCfgCommon(i, r);
    if (r.RecordCfgType != RecordType_Stop)
        return Codec_Error_Type;
    r.Stop.StopRecordCfgNr = i.u32();
    r.Stop.Spare1 = i.u32();
    getSpares(i, r.Stop.Spare2, 5);
    return kRecordCfgPayload;
}

uint32_t Codec_Encode_RecordCfgSpectrum(const StructRecordCfg &r, uint8_t *out, uint32_t room)
{
    // Spectrum and scan configurations share this layout and block type; the type byte inside
    // tells them apart.
    if (room < kRecordCfgPayload + CodecBlockHeaderSize ||
        (r.RecordCfgType != RecordType_Spectrum && r.RecordCfgType != RecordType_Scan))
        return 0;
    Out o{out + CodecBlockHeaderSize};
    putRecordCfgCommon(o, r);
    const StructRecordCfgSpectrum &s = r.Spectrum;
    o.u64(s.StartFreq);
    o.u64(s.StopFreq);
    o.u32(s.FullJobTime);
    o.u32(s.CollectTime);
    o.u16(s.PowerValues);
    o.u8(s.TraceSelect);
    o.u8(s.JoinCount);
    o.u32(s.Spare1);
    o.u64(s.Spare2);
    o.u64(s.Spare3);
    return finish(MonitorBlock_RecordCfgSpectrum, out, kRecordCfgPayload);
}

uint32_t Codec_Decode_RecordCfgSpectrum(StructRecordCfg &r, const uint8_t *in, uint32_t available)
{
    if (available < kRecordCfgPayload)
        return 0;
    In i{in};
    getRecordCfgCommon(i, r);
    if (r.RecordCfgType != RecordType_Spectrum && r.RecordCfgType != RecordType_Scan)
        return Codec_Error_Type;
    StructRecordCfgSpectrum &s = r.Spectrum;
    s.StartFreq = i.u64();
    s.StopFreq = i.u64();
    s.FullJobTime = i.u32();
    s.CollectTime = i.u32();
    s.PowerValues = i.u16();
    s.TraceSelect = i.u8();
    s.JoinCount = i.u8();
    s.Spare1 = i.u32();
    s.Spare2 = i.u64();
    s.Spare3 = i.u64();
    return kRecordCfgPayload;
}

uint32_t Codec_Encode_RecordCfgCarrier(const StructRecordCfg &r, uint8_t *out, uint32_t room)
{
    // Every type from RecordType_Carrier to RecordType_Dmr uses this one layout and block type.
    if (room < kRecordCfgPayload + CodecBlockHeaderSize || r.RecordCfgType < RecordType_Carrier ||
        r.RecordCfgType > RecordType_Dmr)
        return 0;
    Out o{out + CodecBlockHeaderSize};
    putRecordCfgCommon(o, r);
    o.u64(r.Carrier.CenterFreq);
    o.u32(r.Carrier.MeasureTime);
    o.u32(r.Carrier.ChannelBw);
    putSpares(o, r.Carrier.Spare, 4);
    return finish(MonitorBlock_RecordCfgCarrier, out, kRecordCfgPayload);
}

uint32_t Codec_Decode_RecordCfgCarrier(StructRecordCfg &r, const uint8_t *in, uint32_t available)
{
    if (available < kRecordCfgPayload)
        return 0;
    In i{in};
    getRecordCfgCommon(i, r);
    if (r.RecordCfgType < RecordType_Carrier || r.RecordCfgType > RecordType_Dmr)
        return Codec_Error_Type;
    r.Carrier.CenterFreq = i.u64();
    r.Carrier.MeasureTime = i.u32();
    r.Carrier.ChannelBw = i.u32();
    getSpares(i, r.Carrier.Spare, 4);
    return kRecordCfgPayload;
}

// ---- event configurations -----------------------------------------------------------------
namespace {
// These helpers take the block type as an argument so several public encoders can share one
// layout. Temperature body: sensor byte, two limits, minimum duration and four spares, 45 bytes.
uint32_t encodeTemperature(uint8_t type, const StructEventCfg &r, uint8_t *out, uint32_t room)
{
    const uint32_t payload = kEventCfgCommon + 45;
    if (room < payload + CodecBlockHeaderSize)
        return 0;
    Out o{out + CodecBlockHeaderSize};
    putEventCfgCommon(o, r);
    o.u8(r.Temperature.Sensor);
    o.i32(r.Temperature.LowerLimit);
    o.i32(r.Temperature.UpperLimit);
    o.u32(r.Temperature.MinDuration);
    putSpares(o, r.Temperature.Spare, 4);
    return finish(type, out, payload);
}

// Level body: frequency span, two limits, minimum duration and four spares, 60 bytes; written for
// both noise and power blocks.
uint32_t encodeLevel(uint8_t type, const StructEventCfg &r, uint8_t *out, uint32_t room)
{
    const uint32_t payload = kEventCfgCommon + 60;
    if (room < payload + CodecBlockHeaderSize)
        return 0;
    Out o{out + CodecBlockHeaderSize};
    putEventCfgCommon(o, r);
    o.u64(r.Level.StartFreq);
    o.u64(r.Level.StopFreq);
    o.i32(r.Level.LowerLimit);
    o.i32(r.Level.UpperLimit);
    o.u32(r.Level.MinDuration);
    putSpares(o, r.Level.Spare, 4);
    return finish(type, out, payload);
}

// Error body: 1 + 4 + 8 + 4 + 32 = 49 bytes; shared by the amplitude, phase and RMS error blocks.
uint32_t encodeError(uint8_t type, const StructEventCfg &r, uint8_t *out, uint32_t room)
{
    const uint32_t payload = kEventCfgCommon + 49;
    if (room < payload + CodecBlockHeaderSize)
        return 0;
    Out o{out + CodecBlockHeaderSize};
    putEventCfgCommon(o, r);
    o.u8(r.Error.Value1);
    o.i32(r.Error.Value2);
    o.u64(r.Error.Value3);
    o.u32(r.Error.Value4);
    putSpares(o, r.Error.Spare, 4);
    return finish(type, out, payload);
}

// The error body without Value4, 45 bytes; shared by the bit and block error blocks.
uint32_t encodeBitError(uint8_t type, const StructEventCfg &r, uint8_t *out, uint32_t room)
{
    const uint32_t payload = kEventCfgCommon + 45;
    if (room < payload + CodecBlockHeaderSize)
        return 0;
    Out o{out + CodecBlockHeaderSize};
    putEventCfgCommon(o, r);
    o.u8(r.BitError.Value1);
    o.i32(r.BitError.Value2);
    o.u64(r.BitError.Value3);
    putSpares(o, r.BitError.Spare, 4);
    return finish(type, out, payload);
}

// Reads what encodeError writes; both Codec_Decode_EventCfgError and
// Codec_Decode_EventCfgPhaseError go through it.
uint32_t decodeError(StructEventCfg &r, const uint8_t *in, uint32_t available)
{
    if (available < kEventCfgCommon + 49)
        return 0;
    In i{in};
    getEventCfgCommon(i, r);
    r.Error.Value1 = i.u8();
    r.Error.Value2 = i.i32();
    r.Error.Value3 = i.u64();
    r.Error.Value4 = i.u32();
    getSpares(i, r.Error.Spare, 4);
    return kEventCfgCommon + 49;
}
} // namespace

uint32_t Codec_Encode_EventCfgTemperature(const StructEventCfg &r, uint8_t *out, uint32_t room)
{
    return encodeTemperature(MonitorBlock_EventCfgTemperature, r, out, room);
}

// The GPS loss body is only the minimum duration and four spares: 36 bytes.
uint32_t Codec_Encode_EventCfgGpsLost(const StructEventCfg &r, uint8_t *out, uint32_t room)
{
    const uint32_t payload = kEventCfgCommon + 36;
    if (room < payload + CodecBlockHeaderSize)
        return 0;
    Out o{out + CodecBlockHeaderSize};
    putEventCfgCommon(o, r);
    o.u32(r.GpsLost.MinDuration);
    putSpares(o, r.GpsLost.Spare, 4);
    return finish(MonitorBlock_EventCfgGpsLost, out, payload);
}

uint32_t Codec_Encode_EventCfgNoise(const StructEventCfg &r, uint8_t *out, uint32_t room)
{
    return encodeLevel(MonitorBlock_EventCfgNoise, r, out, room);
}

uint32_t Codec_Encode_EventCfgPower(const StructEventCfg &r, uint8_t *out, uint32_t room)
{
    return encodeLevel(MonitorBlock_EventCfgPower, r, out, room);
}

// SNR body: three 8-byte frequencies, channel width, two limits, two margins, minimum duration and
// four spares, 80 bytes.
uint32_t Codec_Encode_EventCfgSnr(const StructEventCfg &r, uint8_t *out, uint32_t room)
{
    const uint32_t payload = kEventCfgCommon + 80;
    if (room < payload + CodecBlockHeaderSize)
        return 0;
    Out o{out + CodecBlockHeaderSize};
    putEventCfgCommon(o, r);
    const StructEventCfgSnr &s = r.Snr;
    o.u64(s.StartFreq);
    o.u64(s.StopFreq);
    o.u64(s.ChannelFreq);
    o.u32(s.ChannelBw);
    o.i32(s.LowerLimit);
    o.i32(s.UpperLimit);
    o.i32(s.LeftMargin);
    o.i32(s.RightMargin);
    o.u32(s.MinDuration);
    putSpares(o, s.Spare, 4);
    return finish(MonitorBlock_EventCfgSnr, out, payload);
}

// The peaks body is 60 bytes like the level body, which lets one decoder with one length read
// both.
uint32_t Codec_Encode_EventCfgPeaks(const StructEventCfg &r, uint8_t *out, uint32_t room)
{
    const uint32_t payload = kEventCfgCommon + 60;
    if (room < payload + CodecBlockHeaderSize)
        return 0;
    Out o{out + CodecBlockHeaderSize};
    putEventCfgCommon(o, r);
    o.u64(r.Peaks.StartFreq);
    o.u64(r.Peaks.StopFreq);
    o.i32(r.Peaks.PeakLevel);
    o.u32(r.Peaks.PeakBandwidth);
    o.u32(r.Peaks.MinDuration);
    putSpares(o, r.Peaks.Spare, 4);
    return finish(MonitorBlock_EventCfgPeaks, out, payload);
}

uint32_t Codec_Encode_EventCfgAmplitudeError(const StructEventCfg &r, uint8_t *out, uint32_t room)
{
    return encodeError(MonitorBlock_EventCfgAmplitudeError, r, out, room);
}
uint32_t Codec_Encode_EventCfgPhaseError(const StructEventCfg &r, uint8_t *out, uint32_t room)
{
    return encodeError(MonitorBlock_EventCfgPhaseError, r, out, room);
}
uint32_t Codec_Encode_EventCfgRmsError(const StructEventCfg &r, uint8_t *out, uint32_t room)
{
    return encodeError(MonitorBlock_EventCfgRmsError, r, out, room);
}
uint32_t Codec_Encode_EventCfgBitError(const StructEventCfg &r, uint8_t *out, uint32_t room)
{
    return encodeBitError(MonitorBlock_EventCfgBitError, r, out, room);
}
uint32_t Codec_Encode_EventCfgBlockError(const StructEventCfg &r, uint8_t *out, uint32_t room)
{
    return encodeBitError(MonitorBlock_EventCfgBlockError, r, out, room);
}

// Chooses the encoder by the type byte in r; an unknown type writes nothing and returns 0.
uint32_t Codec_Encode_EventCfg(const StructEventCfg &r, uint8_t *out, uint32_t room)
{
    switch (r.EventCfgType) {
    case EventType_Temperature: return Codec_Encode_EventCfgTemperature(r, out, room);
    case EventType_GpsLost: return Codec_Encode_EventCfgGpsLost(r, out, room);
    case EventType_Noise: return Codec_Encode_EventCfgNoise(r, out, room);
    case EventType_Power: return Codec_Encode_EventCfgPower(r, out, room);
    case EventType_Snr: return Codec_Encode_EventCfgSnr(r, out, room);
    case EventType_Peaks: return Codec_Encode_EventCfgPeaks(r, out, room);
    case EventType_AmplitudeError: return Codec_Encode_EventCfgAmplitudeError(r, out, room);
    case EventType_PhaseError: return Codec_Encode_EventCfgPhaseError(r, out, room);
    case EventType_RmsError: return Codec_Encode_EventCfgRmsError(r, out, room);
    case EventType_BitError: return Codec_Encode_EventCfgBitError(r, out, room);
    case EventType_BlockError: return Codec_Encode_EventCfgBlockError(r, out, room);
    default: return 0;
    }
}

// Each configuration decoder checks its whole fixed length first, then reads without further
// checks and returns that length.
uint32_t Codec_Decode_EventCfgTemperature(StructEventCfg &r, const uint8_t *in, uint32_t available)
{
    if (available < kEventCfgCommon + 45)
        return 0;
    In i{in};
    getEventCfgCommon(i, r);
    r.Temperature.Sensor = i.u8();
    r.Temperature.LowerLimit = i.i32();
    r.Temperature.UpperLimit = i.i32();
    r.Temperature.MinDuration = i.u32();
    getSpares(i, r.Temperature.Spare, 4);
    return kEventCfgCommon + 45;
}

uint32_t Codec_Decode_EventCfgGpsLost(StructEventCfg &r, const uint8_t *in, uint32_t available)
{
    if (available < kEventCfgCommon + 36)
        return 0;
    In i{in};
    getEventCfgCommon(i, r);
    r.GpsLost.MinDuration = i.u32();
    getSpares(i, r.GpsLost.Spare, 4);
    return kEventCfgCommon + 36;
}

// 60 bytes either way; the body is chosen by the type byte of the common part, and
// subTypeFitsBlock later compares that byte with the block type.
uint32_t Codec_Decode_EventCfgLevel(StructEventCfg &r, const uint8_t *in, uint32_t available)
{
    if (available < kEventCfgCommon + 60)
        return 0;
    In i{in};
    getEventCfgCommon(i, r);
    // Noise, power level and peak detection share one wire layout; the type byte says which.
    if (r.EventCfgType == EventType_Peaks) {
        r.Peaks.StartFreq = i.u64();
        r.Peaks.StopFreq = i.u64();
        r.Peaks.PeakLevel = i.i32();
        r.Peaks.PeakBandwidth = i.u32();
        r.Peaks.MinDuration = i.u32();
        getSpares(i, r.Peaks.Spare, 4);
    } else {
        r.Level.StartFreq = i.u64();
        r.Level.StopFreq = i.u64();
        r.Level.LowerLimit = i.i32();
        r.Level.UpperLimit = i.i32();
        r.Level.MinDuration = i.u32();
        getSpares(i, r.Level.Spare, 4);
    }
    return kEventCfgCommon + 60;
}

uint32_t Codec_Decode_EventCfgSnr(StructEventCfg &r, const uint8_t *in, uint32_t available)
{
    if (available < kEventCfgCommon + 80)
        return 0;
    In i{in};
    getEventCfgCommon(i, r);
    StructEventCfgSnr &s = r.Snr;
    s.StartFreq = i.u64();
    s.StopFreq = i.u64();
    s.ChannelFreq = i.u64();
    s.ChannelBw = i.u32();
    s.LowerLimit = i.i32();
    s.UpperLimit = i.i32();
    s.LeftMargin = i.i32();
    s.RightMargin = i.i32();
    s.MinDuration = i.u32();
    getSpares(i, s.Spare, 4);
    return kEventCfgCommon + 80;
}

// Both error decoders share decodeError; only the block type decides which one decodePayload
// calls.
uint32_t Codec_Decode_EventCfgError(StructEventCfg &r, const uint8_t *in, uint32_t available)
{
    return decodeError(r, in, available);
}

uint32_t Codec_Decode_EventCfgPhaseError(StructEventCfg &r, const uint8_t *in, uint32_t available)
{
    return decodeError(r, in, available);
}

uint32_t Codec_Decode_EventCfgBitError(StructEventCfg &r, const uint8_t *in, uint32_t available)
{
    if (available < kEventCfgCommon + 45)
        return 0;
    In i{in};
    getEventCfgCommon(i, r);
    r.BitError.Value1 = i.u8();
    r.BitError.Value2 = i.i32();
    r.BitError.Value3 = i.u64();
    getSpares(i, r.BitError.Spare, 4);
    return kEventCfgCommon + 45;
}

// ---- receiver information -----------------------------------------------------------------
uint32_t Codec_Encode_SdrInfo(const StructSdrInfo &r, uint8_t *out, uint32_t room)
{
    // All 609 bytes have fixed sizes: the texts, gain and calibration tables and mode arrays are
    // sized by the struct, not by their content.
    if (room < kSdrInfoPayload + CodecBlockHeaderSize)
        return 0;
    Out o{out + CodecBlockHeaderSize};
    o.u32(r.Version);
    o.u32(r.SdrNr);
    o.text(r.SdrHw, sizeof r.SdrHw);
    o.text(r.SdrInfo, sizeof r.SdrInfo);
    o.text(r.SdrSer, sizeof r.SdrSer);
    o.u16(r.SwitchTime);
    o.u8(r.IterationTime);
    o.u8(r.Spare1);
    o.u16(r.Spare2);
    o.u16(r.Capabilities);
    o.u32(r.FreqLow);
    o.u32(r.FreqHigh);
    o.u8(r.ReceiverCount);
    o.u8(r.StreamCount);
    o.u16(r.StreamBandwidth);
    o.i16(r.GainLow);
    o.i16(r.GainHigh);
    o.bytes(r.GainTable, sizeof r.GainTable);
    o.u8(r.CalibByte);
    o.bytes(r.CalibPoints, sizeof r.CalibPoints);
    for (const StructSdrMode &m : r.Modes) {
        // The bandwidths travel as little-endian singles.
        uint32_t bits;
        // The float's bit pattern is copied out with memcpy and then sent lowest byte first,
        // unlike every other field in this block.
        std::memcpy(&bits, &m.Bandwidth, 4);
        for (int b = 0; b < 4; ++b)
            o.u8(uint8_t(bits >> (8 * b)));
    }
    // All bandwidths come first, then the point counts of each mode, mode by mode.
    for (const StructSdrMode &m : r.Modes)
        for (uint16_t pts : m.Points)
            o.u16(pts);
    o.u32(r.GapStart);
    o.u32(r.GapStop);
    putSpares(o, r.Spare3, 7);
    return finish(MonitorBlock_SdrInfo, out, kSdrInfoPayload);
}

uint32_t Codec_Decode_SdrInfo(StructSdrInfo &r, const uint8_t *in, uint32_t available)
{
    if (available < kSdrInfoPayload)
        return 0;
    In i{in};
    r.Version = i.u32();
    r.SdrNr = i.u32();
    i.text(r.SdrHw, sizeof r.SdrHw);
    i.text(r.SdrInfo, sizeof r.SdrInfo);
    i.text(r.SdrSer, sizeof r.SdrSer);
    r.SwitchTime = i.u16();
    r.IterationTime = i.u8();
    r.Spare1 = i.u8();
    r.Spare2 = i.u16();
    r.Capabilities = i.u16();
    r.FreqLow = i.u32();
    r.FreqHigh = i.u32();
    r.ReceiverCount = i.u8();
    r.StreamCount = i.u8();
    r.StreamBandwidth = i.u16();
    r.GainLow = i.i16();
    r.GainHigh = i.i16();
    i.bytes(r.GainTable, sizeof r.GainTable);
    r.CalibByte = i.u8();
    i.bytes(r.CalibPoints, sizeof r.CalibPoints);
    // Rebuilds each bandwidth from four bytes, lowest first, and copies the bits back into the
    // float.
    for (StructSdrMode &m : r.Modes) {
        uint32_t bits = 0;
        for (int b = 0; b < 4; ++b)
            bits |= uint32_t(i.u8()) << (8 * b);
        std::memcpy(&m.Bandwidth, &bits, 4);
    }
    for (StructSdrMode &m : r.Modes)
        for (uint16_t &pts : m.Points)
            pts = i.u16();
    r.GapStart = i.u32();
    r.GapStop = i.u32();
    getSpares(i, r.Spare3, 7);
    return kSdrInfoPayload;
}

// ---- assignments --------------------------------------------------------------------------
uint32_t Codec_Encode_AssignRecord(const StructAssignRecord &r, uint8_t *out, uint32_t room)
{
    // Run types other than 1 .. 3 are refused here and rejected by the decoder.
    if (room < kAssignRecordPayload + CodecBlockHeaderSize || r.RunType < 1 || r.RunType > 3)
        return 0;
    Out o{out + CodecBlockHeaderSize};
    o.u32(r.Version);
    o.u32(r.AssignRecordNr);
    o.i64(r.AddTime);
    o.u32(r.LocationNr);
    o.u32(r.RecordCfgNr);
    o.u32(r.SdrNr);
    o.u8(r.SdrReceiver);
    o.u8(r.SdrStream);
    o.i16(r.SdrGain);
    o.u8(r.RunType);
    o.u8(r.Priority);
    o.bytes(r.Options, sizeof r.Options);
    o.i64(r.StartTime);
    o.i64(r.Period);
    o.u64(r.Spare1);
    putSpares(o, r.Spare2, 7);
    return finish(MonitorBlock_AssignRecord, out, kAssignRecordPayload);
}

uint32_t Codec_Decode_AssignRecord(StructAssignRecord &r, const uint8_t *in, uint32_t available)
{
    if (available < kAssignRecordPayload)
        return 0;
    In i{in};
    r.Version = i.u32();
    r.AssignRecordNr = i.u32();
    r.AddTime = i.i64();
    r.LocationNr = i.u32();
    r.RecordCfgNr = i.u32();
    r.SdrNr = i.u32();
    r.SdrReceiver = i.u8();
    r.SdrStream = i.u8();
    r.SdrGain = i.i16();
    r.RunType = i.u8();
    // Checked as soon as it is read; the fields after it keep their earlier values on this error.
    if (r.RunType < 1 || r.RunType > 3)
        return Codec_Error_Type;
    r.Priority = i.u8();
    i.bytes(r.Options, sizeof r.Options);
    r.StartTime = i.i64();
    r.Period = i.i64();
    r.Spare1 = i.u64();
    getSpares(i, r.Spare2, 7);
    return kAssignRecordPayload;
}

// Payload: 121 fixed bytes, a u16 length, the command line and a zero byte. Each start-command
// variant fills 16 bytes (8 + 8, 4 + 4 + 8, 8 + 4 + 4), so the fixed part is the same for all
// three.
uint32_t Codec_Encode_AssignEvent(const StructAssignEvent &r, uint8_t *out, uint32_t room)
{
    const uint32_t n = uint32_t(boundedLength(r.CommandLine, sizeof r.CommandLine));
    const uint32_t payload = kAssignEventFixed + 2 + n + 1;
    // Start-command types above 2 are refused, which leaves the default branch below for type 2
    // only.
    if (room < payload + CodecBlockHeaderSize || r.StartCmdType > 2)
        return 0;
    Out o{out + CodecBlockHeaderSize};
    o.u32(r.Version);
    o.u32(r.AssignEventNr);
    o.i64(r.AddTime);
    o.u32(r.LocationNr);
    o.u32(r.EventCfgNr);
    o.u32(r.SdrNr);
    o.u32(r.AssignRecordNr);
    o.u8(r.StartCmdType);
    switch (r.StartCmdType) {
    case 0:
        o.u64(r.StartCmd.Always.Spare[0]);
        o.u64(r.StartCmd.Always.Spare[1]);
        break;
    case 1:
        o.u32(r.StartCmd.Moving.Period);
        o.u32(r.StartCmd.Moving.Count);
        o.u64(r.StartCmd.Moving.Spare);
        break;
    default:
        o.i64(r.StartCmd.Fixed.Reference);
        o.u32(r.StartCmd.Fixed.Period);
        o.u32(r.StartCmd.Fixed.Count);
        break;
    }
    o.u64(r.Spare1);
    putSpares(o, r.Spare2, 8);
    o.u16(uint16_t(n + 3));
    o.bytes(r.CommandLine, n);
    o.u8(0);
    return finish(MonitorBlock_AssignEvent, out, payload);
}

uint32_t Codec_Decode_AssignEvent(StructAssignEvent &r, const uint8_t *in, uint32_t available)
{
    // The fixed part, the two length bytes and at least the zero byte must be there; the stored
    // length is checked again once read.
    if (available < kAssignEventFixed + 3)
        return 0;
    In i{in};
    r.Version = i.u32();
    r.AssignEventNr = i.u32();
    r.AddTime = i.i64();
    r.LocationNr = i.u32();
    r.EventCfgNr = i.u32();
    r.SdrNr = i.u32();
    r.AssignRecordNr = i.u32();
    r.StartCmdType = i.u8();
    switch (r.StartCmdType) {
    case 0:
        r.StartCmd.Always.Spare[0] = i.u64();
        r.StartCmd.Always.Spare[1] = i.u64();
        break;
    case 1:
        r.StartCmd.Moving.Period = i.u32();
        r.StartCmd.Moving.Count = i.u32();
        r.StartCmd.Moving.Spare = i.u64();
        break;
    case 2:
        r.StartCmd.Fixed.Reference = i.i64();
        r.StartCmd.Fixed.Period = i.u32();
        r.StartCmd.Fixed.Count = i.u32();
        break;
    default:
        // Any other start-command type ends decoding with 0.
        return 0;
    }
    r.Spare1 = i.u64();
    getSpares(i, r.Spare2, 8);
    // A stored length below 3 is raised to 3, so the block still consumes the length field and the
    // zero byte and the text comes out empty.
    uint32_t len = i.u16();
    if (len < 3)
        len = 3;
    if (available < kAssignEventFixed + len)
        return 0;
    // At most sizeof CommandLine − 1 bytes are copied, so the field stays terminated even for a
    // longer stored text, while the return still covers the whole stored length: len 6 copies 3
    // bytes and returns 127.
    const uint32_t n = std::min<uint32_t>(len - 3, sizeof r.CommandLine - 1);
    std::memset(r.CommandLine, 0, sizeof r.CommandLine);
    std::memcpy(r.CommandLine, i.p, n);
    return kAssignEventFixed + len;
}

// ---- measurements -------------------------------------------------------------------------
uint32_t Codec_Encode_MeasureSpectrum(const StructMeasurement &r, uint8_t *out, uint32_t room)
{
    // BinCount sets the payload length: 500 bins give 594 payload bytes and a 604-byte block.
    const uint32_t n = r.Spectrum.BinCount;
    if (n > MonitorMaxBins)
        return 0;
    const uint32_t payload = kSpectrumFixed + n;
    if (room < payload + CodecBlockHeaderSize)
        return 0;
    Out o{out + CodecBlockHeaderSize};
    putMeasureCommon(o, r);
    putSpectrumFixed(o, r.Spectrum);
    return finish(MonitorBlock_MeasureSpectrum, out, payload);
}

uint32_t Codec_Encode_MeasureSpectrumFind(const StructMeasurement &r, uint8_t *out, uint32_t room)
{
    const uint32_t n = r.Spectrum.BinCount;
    const uint32_t m = r.Spectrum.FoundCount;
    if (n > MonitorMaxBins || m > MonitorMaxFound)
        return 0;
    // Adds the 4-byte found count and 73 bytes per found signal: 500 bins and 2 signals make 94 +
    // 500 + 4 + 146 = 744 bytes.
    const uint32_t payload = kSpectrumFixed + n + 4 + kFoundEntry * m;
    if (room < payload + CodecBlockHeaderSize)
        return 0;
    Out o{out + CodecBlockHeaderSize};
    putMeasureCommon(o, r);
    putSpectrumFixed(o, r.Spectrum);
    o.u32(m);
    for (uint32_t k = 0; k < m; ++k) {
        const StructFoundSignal &f = r.Spectrum.Found[k];
        o.u8(f.Type);
        o.u64(f.Freq);
        o.bytes(f.Data, sizeof f.Data);
    }
    return finish(MonitorBlock_MeasureSpectrumFind, out, payload);
}

uint32_t Codec_Encode_MeasureCarrier(const StructMeasurement &r, uint8_t *out, uint32_t room)
{
    const StructMeasureCarrier &c = r.Carrier;
    // A sample count above the fixed area is refused; the payload length is the same for any
    // count.
    if (c.SampleCount > MonitorMaxCarrierSamples || room < kCarrierPayload + CodecBlockHeaderSize)
        return 0;
    Out o{out + CodecBlockHeaderSize};
    putMeasureCommon(o, r);
    o.u64(c.SpanStart);
    o.u64(c.SpanStop);
    o.u32(c.ChannelBw);
    o.u32(c.SampleCount);
    o.bytes(c.Samples, c.SampleCount);
    // Zeros fill the unused part of the sample area so the block keeps its fixed length.
    o.zeros(MonitorMaxCarrierSamples - c.SampleCount);
    o.i32(c.NoiseLevel);
    o.i32(c.ChannelLevel);
    o.i32(c.LowerBandLevel);
    o.i32(c.UpperBandLevel);
    return finish(MonitorBlock_MeasureCarrier, out, kCarrierPayload);
}

// The common part followed by the fixed arrays of t, each field big-endian, always 1405 bytes.
uint32_t Codec_Encode_MeasureTetra(const StructMeasurement &r, uint8_t *out, uint32_t room)
{
    if (room < kTetraPayload + CodecBlockHeaderSize)
        return 0;
    const StructMeasureTetra &t = r.Tetra;
    Out o{out + CodecBlockHeaderSize};
    putMeasureCommon(o, r);
    for (uint32_t v : t.Values)
        o.u32(v);
    for (int32_t v : t.Levels)
        o.i32(v);
    o.bytes(t.Data, sizeof t.Data);
    for (uint16_t v : t.Array1)
        o.u16(v);
    for (uint16_t v : t.Array2)
        o.u16(v);
    return finish(MonitorBlock_MeasureTetra, out, kTetraPayload);
}

uint32_t Codec_Encode_MeasureDmr(const StructMeasurement &r, uint8_t *out, uint32_t room)
{
    if (room < kDmrPayload + CodecBlockHeaderSize)
        return 0;
    Out o{out + CodecBlockHeaderSize};
    putMeasureCommon(o, r);
    for (uint32_t v : r.Dmr.Values)
        o.u32(v);
    return finish(MonitorBlock_MeasureDmr, out, kDmrPayload);
}

uint32_t Codec_Decode_MeasureSpectrum(StructMeasurement &r, const uint8_t *in, uint32_t available)
{
    return getSpectrumFixed(r, in, available);
}

uint32_t Codec_Decode_MeasureSpectrumFind(StructMeasurement &r, const uint8_t *in, uint32_t available)
{
    // Found entries follow the bins directly, so their offset is the length the spectrum part
    // used.
    const uint32_t used = getSpectrumFixed(r, in, available);
    if (used == 0 || Codec_IsError(used))
        return used;
    // Fewer than four bytes for the found count asks for more data, as in the spectrum part.
    if (available - used < 4)
        return 0;
    const uint32_t m = getU32(in + used);
    // More than MonitorMaxFound entries cannot fit r.Spectrum.Found, so the count is an error.
    if (m > MonitorMaxFound)
        return Codec_Error_Length;
    const uint32_t total = used + 4 + kFoundEntry * m;
    if (available < total)
        return 0;
    In i{in + used + 4};
    for (uint32_t k = 0; k < m; ++k) {
        StructFoundSignal &f = r.Spectrum.Found[k];
        f.Type = i.u8();
        f.Freq = i.u64();
        i.bytes(f.Data, sizeof f.Data);
    }
    // Set only after every entry has been read.
    r.Spectrum.FoundCount = m;
    return total;
}

uint32_t Codec_Decode_MeasureCarrier(StructMeasurement &r, const uint8_t *in, uint32_t available)
{
    if (available < kCarrierPayload)
        return 0;
    In i{in};
    getMeasureCommon(i, r);
    StructMeasureCarrier &c = r.Carrier;
    c.SpanStart = i.u64();
    c.SpanStop = i.u64();
    c.ChannelBw = i.u32();
    const uint32_t n = i.u32();
    // A count above the sample area is an error; the area itself is always present in the payload.
    if (n > MonitorMaxCarrierSamples)
        return Codec_Error_Length;
    c.SampleCount = n;
    std::memcpy(c.Samples, i.p, n);
    // Samples beyond the count are filled with -128, while the encoder sends zeros there; the
    // whole area is skipped either way.
    std::memset(c.Samples + n, -128, MonitorMaxCarrierSamples - n);
    i.skip(MonitorMaxCarrierSamples);
    c.NoiseLevel = i.i32();
    c.ChannelLevel = i.i32();
    c.LowerBandLevel = i.i32();
    c.UpperBandLevel = i.i32();
    return kCarrierPayload;
}

uint32_t Codec_Decode_MeasureTetra(StructMeasurement &r, const uint8_t *in, uint32_t available)
{
    if (available < kTetraPayload)
        return 0;
    In i{in};
    getMeasureCommon(i, r);
    StructMeasureTetra &t = r.Tetra;
    for (uint32_t &v : t.Values)
        v = i.u32();
    for (int32_t &v : t.Levels)
        v = i.i32();
    i.bytes(t.Data, sizeof t.Data);
    for (uint16_t &v : t.Array1)
        v = i.u16();
    for (uint16_t &v : t.Array2)
        v = i.u16();
    return kTetraPayload;
}

uint32_t Codec_Decode_MeasureDmr(StructMeasurement &r, const uint8_t *in, uint32_t available)
{
    if (available < kDmrPayload)
        return 0;
    In i{in};
    getMeasureCommon(i, r);
    for (uint32_t &v : r.Dmr.Values)
        v = i.u32();
    return kDmrPayload;
}

// ---- events -------------------------------------------------------------------------------
uint32_t Codec_Encode_Event(const StructGeneralEvent &r, uint8_t *out, uint32_t room)
{
    return encodeEventCommon(MonitorBlock_Event, r, out, room);
}

uint32_t Codec_Encode_EventDebug(const StructGeneralEvent &r, uint8_t *out, uint32_t room)
{
    return encodeEventCommon(MonitorBlock_EventDebug, r, out, room);
}

uint32_t Codec_Decode_Event(StructGeneralEvent &r, const uint8_t *in, uint32_t available)
{
    // Same length rule as the assignment event: 104 fixed bytes, two length bytes and at least the
    // zero byte.
    if (available < kEventFixed + 3)
        return 0;
    In i{in};
    r.Version = i.u32();
    i.skip(8);
    r.EventType = i.u32();
    r.EventPriority = i.u32();
    r.AssignEventNr = i.u32();
    r.EventCfgNr = i.u32();
    r.EventMagic = i.u64();
    r.EventStart = i.i64();
    r.EventEnd = i.i64();
    r.EventRepeat = i.u32();
    r.SdrNr = i.u32();
    r.AssignRecordNr = i.u32();
    r.FirstHit = i.i64();
    getEventValues(i, r.Values);
    // A stored length below 3 is raised to 3, leaving an empty text; the copy below is capped at
    // sizeof Text − 1 bytes.
    uint32_t len = i.u16();
    if (len < 3)
        len = 3;
    if (available < kEventFixed + len)
        return 0;
    const uint32_t n = std::min<uint32_t>(len - 3, sizeof r.Text - 1);
    std::memset(r.Text, 0, sizeof r.Text);
    std::memcpy(r.Text, i.p, n);
    return kEventFixed + len;
}

// ---- dispatch -----------------------------------------------------------------------------
uint32_t Codec_Encode_Record(const StructMonitorRecord &r, uint8_t *out, uint32_t room)
{
    // Chooses the encoder by record kind and, inside configurations and measurements, by their
    // type byte. An unknown configuration type returns 0, an unknown measurement type or record
    // kind returns Codec_Error_Type.
    switch (r.RecordKind) {
    case MonitorRecord_Header:
        return Codec_Encode_Header(r.Header, out, room);
    case MonitorRecord_RecordCfg:
        switch (r.RecordCfg.RecordCfgType) {
        case RecordType_Stop: return Codec_Encode_RecordCfgStop(r.RecordCfg, out, room);
        case RecordType_Spectrum:
        case RecordType_Scan: return Codec_Encode_RecordCfgSpectrum(r.RecordCfg, out, room);
        case RecordType_Carrier:
        case RecordType_Tetra:
        case RecordType_Dmr: return Codec_Encode_RecordCfgCarrier(r.RecordCfg, out, room);
        default: return 0;
        }
    case MonitorRecord_EventCfg:
        return Codec_Encode_EventCfg(r.EventCfg, out, room);
    case MonitorRecord_SdrInfo:
        return Codec_Encode_SdrInfo(r.SdrInfo, out, room);
    case MonitorRecord_AssignRecord:
        return Codec_Encode_AssignRecord(r.AssignRecord, out, room);
    case MonitorRecord_AssignEvent:
        return Codec_Encode_AssignEvent(r.AssignEvent, out, room);
    case MonitorRecord_Measurement:
        switch (r.Measurement.MeasureType) {
        case MeasureType_SpectrumAvg:
        case MeasureType_SpectrumMin:
        case MeasureType_SpectrumMax:
        case MeasureType_SpectrumHdr: return Codec_Encode_MeasureSpectrum(r.Measurement, out, room);
        case MeasureType_SpectrumFind: return Codec_Encode_MeasureSpectrumFind(r.Measurement, out, room);
        case MeasureType_Carrier: return Codec_Encode_MeasureCarrier(r.Measurement, out, room);
        case MeasureType_Tetra: return Codec_Encode_MeasureTetra(r.Measurement, out, room);
        case MeasureType_Dmr: return Codec_Encode_MeasureDmr(r.Measurement, out, room);
        default: return Codec_Error_Type;
        }
    case MonitorRecord_Event:
        return Codec_Encode_Event(r.Event, out, room);
    case MonitorRecord_EventDebug:
        return Codec_Encode_EventDebug(r.Event, out, room);
    default:
        return Codec_Error_Type;
    }
}

namespace {
// The sub-type byte inside a payload chooses the block its record is written to again (into a
// file or a database BLOB). A block whose byte names another block's sub-type is damaged:
// taking it would store the payload re-encoded as that other block, and a spectrum read as a
// carrier loses its bins.
bool subTypeFitsBlock(const StructMonitorRecord &r, uint8_t blockType)
{
    // For the event-configuration blocks the expected type is counted from EventType_Temperature
    // for the first two blocks and from EventType_Noise for the rest, the offset taken from the
    // block type: the block right after MonitorBlock_EventCfgNoise expects EventType_Noise + 1.
    if (blockType >= MonitorBlock_EventCfgTemperature && blockType <= MonitorBlock_EventCfgBlockError) {
        const uint32_t expected = blockType <= MonitorBlock_EventCfgGpsLost
                                      ? EventType_Temperature + (blockType - MonitorBlock_EventCfgTemperature)
                                      : EventType_Noise + (blockType - MonitorBlock_EventCfgNoise);
        return r.EventCfg.EventCfgType == expected;
    }
    // Read for any block, but only the measurement cases below use it.
    const uint8_t m = r.Measurement.MeasureType;
    switch (blockType) {
    case MonitorBlock_MeasureSpectrum: return m >= MeasureType_SpectrumAvg && m <= MeasureType_SpectrumHdr;
    case MonitorBlock_MeasureSpectrumFind: return m == MeasureType_SpectrumFind;
    case MonitorBlock_MeasureCarrier: return m == MeasureType_Carrier;
    case MonitorBlock_MeasureTetra: return m == MeasureType_Tetra;
    case MonitorBlock_MeasureDmr: return m == MeasureType_Dmr;
    default: return true; // record configurations are checked by their decoders
    }
}

// Sets RecordKind before its decoder runs, so it is already changed when decoding fails. Noise,
// power and peaks blocks share one decoder, amplitude and RMS errors another, bit and block errors
// a third.
uint32_t decodePayload(StructMonitorRecord &r, uint8_t blockType, const uint8_t *p, uint32_t available)
{
    switch (blockType) {
    case MonitorBlock_Header:
        r.RecordKind = MonitorRecord_Header;
        return Codec_Decode_Header(r.Header, p, available);
    case MonitorBlock_RecordCfgStop:
        r.RecordKind = MonitorRecord_RecordCfg;
        return Codec_Decode_RecordCfgStop(r.RecordCfg, p, available);
    case MonitorBlock_RecordCfgSpectrum:
        r.RecordKind = MonitorRecord_RecordCfg;
        return Codec_Decode_RecordCfgSpectrum(r.RecordCfg, p, available);
    case MonitorBlock_RecordCfgCarrier:
        r.RecordKind = MonitorRecord_RecordCfg;
        return Codec_Decode_RecordCfgCarrier(r.RecordCfg, p, available);
    case MonitorBlock_EventCfgTemperature:
        r.RecordKind = MonitorRecord_EventCfg;
        return Codec_Decode_EventCfgTemperature(r.EventCfg, p, available);
    case MonitorBlock_EventCfgGpsLost:
        r.RecordKind = MonitorRecord_EventCfg;
        return Codec_Decode_EventCfgGpsLost(r.EventCfg, p, available);
    case MonitorBlock_EventCfgNoise:
    case MonitorBlock_EventCfgPower:
    case MonitorBlock_EventCfgPeaks:
        r.RecordKind = MonitorRecord_EventCfg;
        return Codec_Decode_EventCfgLevel(r.EventCfg, p, available);
    case MonitorBlock_EventCfgSnr:
        r.RecordKind = MonitorRecord_EventCfg;
        return Codec_Decode_EventCfgSnr(r.EventCfg, p, available);
    case MonitorBlock_EventCfgAmplitudeError:
    case MonitorBlock_EventCfgRmsError:
        r.RecordKind = MonitorRecord_EventCfg;
        return Codec_Decode_EventCfgError(r.EventCfg, p, available);
    case MonitorBlock_EventCfgPhaseError:
        r.RecordKind = MonitorRecord_EventCfg;
        return Codec_Decode_EventCfgPhaseError(r.EventCfg, p, available);
    case MonitorBlock_EventCfgBitError:
    case MonitorBlock_EventCfgBlockError:
        r.RecordKind = MonitorRecord_EventCfg;
        return Codec_Decode_EventCfgBitError(r.EventCfg, p, available);
    case MonitorBlock_SdrInfo:
        r.RecordKind = MonitorRecord_SdrInfo;
        return Codec_Decode_SdrInfo(r.SdrInfo, p, available);
    case MonitorBlock_AssignRecord:
        r.RecordKind = MonitorRecord_AssignRecord;
        return Codec_Decode_AssignRecord(r.AssignRecord, p, available);
    case MonitorBlock_AssignEvent:
        r.RecordKind = MonitorRecord_AssignEvent;
        return Codec_Decode_AssignEvent(r.AssignEvent, p, available);
    case MonitorBlock_MeasureSpectrum:
        r.RecordKind = MonitorRecord_Measurement;
        return Codec_Decode_MeasureSpectrum(r.Measurement, p, available);
    case MonitorBlock_MeasureSpectrumFind:
        r.RecordKind = MonitorRecord_Measurement;
        return Codec_Decode_MeasureSpectrumFind(r.Measurement, p, available);
    case MonitorBlock_MeasureCarrier:
        r.RecordKind = MonitorRecord_Measurement;
        return Codec_Decode_MeasureCarrier(r.Measurement, p, available);
    case MonitorBlock_MeasureTetra:
        r.RecordKind = MonitorRecord_Measurement;
        return Codec_Decode_MeasureTetra(r.Measurement, p, available);
    case MonitorBlock_MeasureDmr:
        r.RecordKind = MonitorRecord_Measurement;
        return Codec_Decode_MeasureDmr(r.Measurement, p, available);
    case MonitorBlock_Event:
        r.RecordKind = MonitorRecord_Event;
        return Codec_Decode_Event(r.Event, p, available);
    case MonitorBlock_EventDebug:
        r.RecordKind = MonitorRecord_EventDebug;
        return Codec_Decode_Event(r.Event, p, available);
    default:
        return Codec_Error_Type;
    }
}
} // namespace

// A payload decoded in full is still rejected with Codec_Error_Type when its sub-type byte names
// another block; 0 and decoder errors pass through as they are.
uint32_t Codec_Decode_Payload(StructMonitorRecord &r, uint8_t blockType, const uint8_t *p, uint32_t available)
{
    const uint32_t d = decodePayload(r, blockType, p, available);
    if (d == 0 || Codec_IsError(d))
        return d;
    return subTypeFitsBlock(r, blockType) ? d : uint32_t(Codec_Error_Type);
}

// Decodes one framed block from the start of in and returns header plus payload bytes consumed, or
// 0 while the block is not complete.
uint32_t Codec_Decode_Record(StructMonitorRecord &r, const uint8_t *in, uint32_t available)
{
    if (available <= CodecBlockHeaderSize)
        return 0;
    StructMonitorBlockHeader h;
    const uint32_t res = Codec_Read_BlockHeader(h, in, available);
    if (res == 0 || Codec_IsError(res))
        return res;
    // The header reader succeeds only when its header bytes are there, so the subtraction cannot
    // wrap; the whole payload must be present before its CRC is computed.
    if (available - h.HeaderLength < h.PayloadLength)
        return 0;
    const uint8_t *payload = in + h.HeaderLength;
    // A mismatch is reported before anything of the payload is decoded into r.
    if (Codec_Crc32(payload, h.PayloadLength) != h.Crc)
        return Codec_Error_Crc;
    const uint32_t d = Codec_Decode_Payload(r, h.BlockType, payload, available - h.HeaderLength);
    if (d == 0 || Codec_IsError(d))
        return d;
    // Bytes consumed: the header length read from the block plus the payload length the decoder
    // used.
    return h.HeaderLength + d;
}
