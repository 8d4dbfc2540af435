/*
 * Serializes calibration tables into byte arrays. The payload builders write their fields
 * big-endian. The chunk wrappers add a little-endian length before the payload and a checksum of
 * the payload after it. File joins one header chunk with, for each group, a group chunk followed
 * by its entry chunks.
 */
#include "helper_calfile.h"

#include <QFile>

namespace CalFile {

namespace {
// Most significant byte first: 0x1234 appends 0x12 then 0x34. The wider writers split the value in
// halves and write the high half first.
void PutBe16(QByteArray &b, uint16_t v)
{
    b.append(char(v >> 8));
    b.append(char(v & 0xFF));
}
void PutBe32(QByteArray &b, uint32_t v)
{
    PutBe16(b, uint16_t(v >> 16));
    PutBe16(b, uint16_t(v & 0xFFFF));
}
void PutBe64(QByteArray &b, uint64_t v)
{
    PutBe32(b, uint32_t(v >> 32));
    PutBe32(b, uint32_t(v & 0xFFFFFFFFu));
}
// The low byte comes first, so 0x1234 appends 0x34 then 0x12; here it is used only for chunk
// lengths and CRC halves.
void PutLe16(QByteArray &b, uint16_t v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}
}  // namespace

// MSB-first CRC-8 with polynomial 0x07, starting at 0 with no final XOR; an empty array gives 0.
uint8_t Crc8(const QByteArray &data)
{
    unsigned crc = 0;
    for (char c : data) {
        crc ^= uint8_t(c);
        for (int i = 0; i < 8; ++i)
            crc = ((crc << 1) ^ ((crc & 0x80) ? 0x07 : 0)) & 0xFF;
    }
    return uint8_t(crc);
}

// MSB-first CRC-32 with polynomial 0x04C11DB7, start 0 and no final XOR; each data bit is folded
// into the top bit one at a time. An empty array gives 0.
uint32_t Crc32(const QByteArray &data)
{
    uint32_t crc = 0;
    for (char c : data) {
        for (int i = 7; i >= 0; --i) {
            const bool top = ((crc >> 31) ^ ((uint8_t(c) >> i) & 1u)) != 0;
            crc = (crc << 1) ^ (top ? 0x04C11DB7u : 0u);
        }
    }
    return crc;
}

QByteArray HeaderPayload(uint16_t usGroups)
{
    QByteArray p;
    p.append(char(1));
    PutBe16(p, usGroups);
    p.append("xyz");
    return p;
}

// Always 131 bytes: ucByte0, the serial cut or zero-padded to exactly 128 bytes, ucByte129, then
// the entry count.
QByteArray GroupPayload(const QByteArray &serial, uint8_t ucEntries, uint8_t ucByte0, uint8_t ucByte129)
{
    QByteArray p;
    p.append(char(ucByte0));
    QByteArray s = serial.left(128);
    s.append(QByteArray(128 - s.size(), '\0'));
    p.append(s);
    p.append(char(ucByte129));
    p.append(char(ucEntries));
    return p;
}

// Takes 10 bytes for the id, gain range and point count, then 14 bytes per point plus 8 per gain.
// ExampleEntry's two points of two gains each give 10 + 2 × 30 = 70 bytes.
QByteArray EntryPayload(const Entry &entry)
{
    QByteArray p;
    for (uint8_t b : entry.aucId)
        p.append(char(b));
    PutBe16(p, uint16_t(entry.sGainMin));
    PutBe16(p, uint16_t(entry.sGainMax));
    PutBe16(p, uint16_t(entry.points.size()));
    for (const Point &pt : entry.points) {
        PutBe64(p, pt.ullHz);
        p.append(char(pt.ucByte));
        p.append(char(pt.gains.size()));
        PutBe32(p, pt.ulWord);
        for (const Gain &g : pt.gains) {
            PutBe16(p, uint16_t(g.sGain));
            PutBe16(p, g.usA);
            PutBe16(p, g.usB);
            PutBe16(p, uint16_t(g.sCorrection));
        }
    }
    return p;
}

// The CRC-8 covers the payload alone, not the tag or length, so a payload of n bytes makes a chunk
// of n + 4.
QByteArray TaggedChunk(const QByteArray &payload, uint8_t ucTag)
{
    QByteArray c;
    c.append(char(ucTag));
    PutLe16(c, uint16_t(payload.size()));
    c.append(payload);
    c.append(char(Crc8(payload)));
    return c;
}

QByteArray EntryChunk(const QByteArray &payload)
{
    QByteArray c;
    PutLe16(c, uint16_t(payload.size()));
    c.append(payload);
    // The low half is written first, so the four bytes read as one little-endian 32-bit CRC.
    const uint32_t crc = Crc32(payload);
    PutLe16(c, uint16_t(crc & 0xFFFF));
    PutLe16(c, uint16_t(crc >> 16));
    return c;
}

QByteArray File(const QVector<Group> &groups)
{
    QByteArray f = TaggedChunk(HeaderPayload(uint16_t(groups.size())));
    for (const Group &g : groups) {
        f.append(TaggedChunk(GroupPayload(g.serial, uint8_t(g.entries.size()))));
        for (const Entry &e : g.entries)
            f.append(EntryChunk(EntryPayload(e)));
    }
    return f;
}

// Truncates any existing file; returns true only when the open succeeds and every byte is written.
bool Write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

Entry ExampleEntry()
{
    Entry e;
    // Each gain reads {gain, usA, usB, correction}; the entry keeps the default id and its gain
    // range of 0 to 20.
    e.points = {Point{100000000ull, {{0, 11, 0x1234, -40}, {10, 12, 0x0056, -30}}},
                Point{200000000ull, {{0, 13, 0x0078, -30}, {10, 14, 0x009A, -20}}}};
    return e;
}

}  // namespace CalFile
