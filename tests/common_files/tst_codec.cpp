// Block codec: CRC, framing, every record kind's payload, dispatch and record texts.
#include <QtTest>

#include "codec.h"
#include "helper_records.h"
#include "monitortexts.h"
#include "testenv.h"

Q_DECLARE_METATYPE(StructMonitorRecord)

namespace {
// The pointer stays valid only while the array is alive and unchanged.
const uint8_t *bytes(const QByteArray &a) { return reinterpret_cast<const uint8_t *>(a.constData()); }

uint32_t decode(StructMonitorRecord &rec, const QByteArray &block)
{
    // Clears the whole record first, so no stale bytes remain in fields the decoder leaves
    // unwritten. The result is read in these tests as bytes consumed, 0 for an incomplete block,
    // or a Codec_Error_* value.
    std::memset(&rec, 0, sizeof rec);
    return Codec_Decode_Record(rec, bytes(block), uint32_t(block.size()));
}

// Re-frames a block after its payload was edited.
QByteArray reframe(QByteArray block)
{
    // Rewrites the 10-byte header from the block's own type byte (4) and byte 5, with payload
    // length block.size() − 10 and a fresh CRC. An edited payload then passes the CRC check, so
    // the test reaches the check it aims at.
    Codec_Write_BlockHeader(uint8_t(block[4]), uint8_t(block[5]), reinterpret_cast<uint8_t *>(block.data()),
                            uint32_t(block.size() - 10));
    return block;
}

void putBe(QByteArray &a, int offset, uint64_t value, int width)
{
    // Stores the low width bytes of value, most significant first; e.g. putBe(a, 0, 603, 2) writes
    // 02 5B.
    for (int i = 0; i < width; ++i)
        a[offset + i] = char(value >> (8 * (width - 1 - i)));
}
}

class TstCodec : public QObject
{
    Q_OBJECT
private slots:
    void crc32_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<uint>("crc");
        // The empty row shows the result is the running register itself: the start value
        // 0xFFFFFFFF comes back unchanged when there is no input.
        QTest::newRow("empty") << QByteArray() << 0xFFFFFFFFu;
        QTest::newRow("check") << QByteArray("123456789") << 0x340BC6D9u;
        QTest::newRow("abc") << QByteArray("abc") << 0xCADBBE3Du;
        QTest::newRow("long") << QByteArray(1000, 'x') << 0xC4BE3619u; // complement of zlib's value
    }
    void crc32()
    {
        QFETCH(QByteArray, input);
        QFETCH(uint, crc);
        QCOMPARE(Codec_Crc32(input.constData(), uint64_t(input.size())), crc);
        // Any split into pieces gives the same value.
        if (input.size() > 3) {
            // Codec_Crc32_Update continues from a running value. Starting at 0xFFFFFFFF and
            // feeding 3 bytes, then the rest, gives the one-shot result, so Codec_Crc32(x) equals
            // Update(0xFFFFFFFF, x).
            uint32_t c = Codec_Crc32_Update(0xFFFFFFFFu, input.constData(), 3);
            c = Codec_Crc32_Update(c, input.constData() + 3, uint64_t(input.size() - 3));
            QCOMPARE(c, crc);
        }
    }

    void readBlockHeader_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<uint>("result");
        QTest::addColumn<uint>("payload");
        // hdr puts a big-endian total length in bytes 0–3 and the type in byte 4, and leaves the
        // rest zero, CRC included. The rows expecting 10 show that Codec_Read_BlockHeader does not
        // reject that CRC.
        auto hdr = [](uint32_t total, uint8_t type, int size) {
            QByteArray a(size, 0);
            putBe(a, 0, total, 4);
            a[4] = char(type);
            return a;
        };
        // With 9 bytes the header is incomplete and the result is 0. From 10 bytes on, the payload
        // length is total − 10, e.g. 100 → 90. Total 10 (empty payload) and totals above 0xFFFFFF
        // give Codec_Error_Length, so payloads run from 1 to 0xFFFFFF − 10 bytes.
        QTest::newRow("9 bytes") << hdr(100, 8, 9) << 0u << 0u;
        QTest::newRow("10 bytes") << hdr(100, 8, 10) << 10u << 90u;
        QTest::newRow("total 10") << hdr(10, 8, 20) << uint(Codec_Error_Length) << 0u;
        QTest::newRow("total 11") << hdr(11, 8, 20) << 10u << 1u;
        QTest::newRow("total 0xFFFFFF") << hdr(0xFFFFFF, 26, 20) << 10u << uint(0xFFFFFF - 10);
        QTest::newRow("total 0x1000000") << hdr(0x1000000, 8, 20) << uint(Codec_Error_Length) << 0u;
        // Types 0 and 32 pass the header check. Types 1–7 and 33–254 give Codec_Error_Type but
        // still fill PayloadLength, 50 − 10 = 40.
        QTest::newRow("type 0") << hdr(50, 0, 10) << 10u << 40u;
        QTest::newRow("type 32") << hdr(50, 32, 10) << 10u << 40u;
        QTest::newRow("type 1") << hdr(50, 1, 10) << uint(Codec_Error_Type) << 40u;
        QTest::newRow("type 7") << hdr(50, 7, 10) << uint(Codec_Error_Type) << 40u;
        QTest::newRow("type 33") << hdr(50, 33, 10) << uint(Codec_Error_Type) << 40u;
        QTest::newRow("type 254") << hdr(50, 254, 10) << uint(Codec_Error_Type) << 40u;
        // Type 255 needs an 11th byte before any verdict: with 10 bytes the result is 0, and with
        // 11 it is Codec_Error_Type with payload length 50 − 11 = 39.
        QTest::newRow("type 255, 10 bytes") << hdr(50, 255, 10) << 0u << 0u;
        QTest::newRow("type 255, 11 bytes") << hdr(50, 255, 11) << uint(Codec_Error_Type) << 39u;
    }
    void readBlockHeader()
    {
        QFETCH(QByteArray, data);
        QFETCH(uint, result);
        QFETCH(uint, payload);
        StructMonitorBlockHeader h{};
        QCOMPARE(Codec_Read_BlockHeader(h, bytes(data), uint32_t(data.size())), result);
        // Rows with payload 0 leave PayloadLength unchecked.
        if (payload)
            QCOMPARE(h.PayloadLength, payload);
    }

    void blockHeaderIsBigEndian()
    {
        QByteArray block(10, 0);
        block += "123456789";
        // For a 9-byte payload of block type 9, the expected header is: total 19 = 0x13 in four
        // big-endian bytes, type 09, byte 5 zero, then the payload CRC 0x340BC6D9 from the "check"
        // row.
        Codec_Write_BlockHeader(9, 0, reinterpret_cast<uint8_t *>(block.data()), 9);
        QCOMPARE(block.left(10).toHex(), QByteArray("00000013090034 0bc6d9").replace(" ", ""));
    }

    // Every record kind and sub-type: encode, check size and block type, decode, re-encode.
    void roundTrip_data()
    {
        QTest::addColumn<StructMonitorRecord>("record");
        QTest::addColumn<int>("blockType");
        QTest::addColumn<int>("size");
        // Sizes of event configuration blocks 12 to 22, indexed by event type: 0x20 → 0, 0x21 → 1,
        // 0x30–0x38 → 2–10. For example, 0x32 gives index 4, block 16 and 227 bytes.
        const int eventCfgSizes[] = {192, 183, 207, 207, 227, 207, 196, 196, 196, 192, 192};
        int k = 0;
        for (const StructMonitorRecord &r : Sample::allKinds()) {
            int type = 0, size = 0;
            switch (r.RecordKind) {
            case MonitorRecord_Header: type = 8; size = 302; break;
            case MonitorRecord_RecordCfg:
                // Record configuration type 1 maps to block 9, types 2 and 3 to block 10, and
                // higher types to block 11; all are 203 bytes.
                type = r.RecordCfg.RecordCfgType == 1 ? 9 : r.RecordCfg.RecordCfgType <= 3 ? 10 : 11;
                size = 203;
                break;
            case MonitorRecord_EventCfg: {
                const uint8_t t = r.EventCfg.EventCfgType;
                const int idx = t == 0x20 ? 0 : t == 0x21 ? 1 : t - 0x30 + 2;
                type = 12 + idx;
                size = eventCfgSizes[idx];
                break;
            }
            case MonitorRecord_SdrInfo: type = 23; size = 619; break;
            case MonitorRecord_AssignRecord: type = 24; size = 131; break;
            case MonitorRecord_AssignEvent:
                type = 25;
                // 134 = 10 header bytes + 121 fixed payload bytes + 2 length bytes + 1 terminating
                // zero, to which the command text is added.
                size = 134 + int(std::strlen(r.AssignEvent.CommandLine));
                break;
            case MonitorRecord_Measurement: {
                const uint8_t t = r.Measurement.MeasureType;
                const int n = int(r.Measurement.Spectrum.BinCount);
                // Measure types up to 4 share block 26 at 104 bytes plus one per bin. Type 5 adds
                // its bins and the sample's three 73-byte found entries (108 + n + 219). Types 6,
                // 7 and 8 map to blocks 28, 29 and 30 with fixed sizes.
                type = t <= 4 ? 26 : t + 22;
                size = t <= 4 ? 104 + n : t == 5 ? 108 + n + 3 * 73 : t == 6 ? 1136 : t == 7 ? 1415 : 92;
                break;
            }
            default:
                // Any kind not listed above is an event (block 31) or a debug event (block 32).
                // 117 = 10 header bytes + 104 fixed payload bytes + 2 length bytes + 1 zero, plus
                // the text.
                type = r.RecordKind == MonitorRecord_Event ? 31 : 32;
                size = 117 + int(std::strlen(r.Event.Text));
            }
            QTest::newRow(qPrintable(QStringLiteral("%1: block %2").arg(k++).arg(type))) << r << type << size;
        }
    }
    void roundTrip()
    {
        QFETCH(StructMonitorRecord, record);
        QFETCH(int, blockType);
        QFETCH(int, size);
        const QByteArray block = Sample::encode(record);
        QCOMPARE(block.size(), size);
        QCOMPARE(int(uint8_t(block[4])), blockType);
        // Byte 5 of the header is zero for every sample kind.
        QCOMPARE(int(uint8_t(block[5])), 0);
        // Room one byte short is refused.
        QByteArray small(size - 1, 0);
        // Codec_Encode_Record returns 0 when the output room is even one byte short of the block
        // size.
        QCOMPARE(Codec_Encode_Record(record, reinterpret_cast<uint8_t *>(small.data()), uint32_t(size - 1)), 0u);

        StructMonitorRecord back;
        QCOMPARE(decode(back, block), uint32_t(size));
        QCOMPARE(back.RecordKind, record.RecordKind);
        // Re-encoding the decoded record must give identical bytes, so decoding keeps every field
        // that reaches the wire.
        QCOMPARE(Sample::encode(back), block);
        if (record.RecordKind == MonitorRecord_Measurement && record.Measurement.MeasureType == MeasureType_Carrier)
            QVERIFY(std::memcmp(back.Measurement.Carrier.Samples, record.Measurement.Carrier.Samples, 1024) == 0);
    }

    // Bytes at the offsets the formats state, one or more per block type.
    void goldenBytes_data()
    {
        QTest::addColumn<StructMonitorRecord>("record");
        QTest::addColumn<int>("offset"); // in the payload
        QTest::addColumn<QByteArray>("hex");
        StructMonitorRecord h = Sample::header("abc", -2);
        h.Header.FileId = 0x1122334455667788ull;
        // The sample has location name "abc" and time −2. The location number at payload 12 holds
        // the same value as the CRC of "abc" in the crc32 rows, and the time at 284 appears as −2
        // in eight big-endian bytes.
        QTest::newRow("8 file id") << h << 4 << QByteArray("1122334455667788");
        QTest::newRow("8 location nr") << h << 12 << QByteArray("cadbbe3d");
        QTest::newRow("8 name") << h << 16 << QByteArray("61626300");
        QTest::newRow("8 reserved, creator") << h << 212 << QByteArray("00000000000000004f6e6461");
        QTest::newRow("8 time") << h << 284 << QByteArray("fffffffffffffffe");
        QTest::newRow("9 stop nr") << Sample::recordCfg(1) << 144 << QByteArray("010000004d");
        QTest::newRow("9 last spare") << Sample::recordCfg(1) << 185 << QByteArray("1122334455667788");
        QTest::newRow("10 type, start") << Sample::recordCfg(3) << 144 << QByteArray("030000000016a65700");
        QTest::newRow("10 points, traces, join") << Sample::recordCfg(2) << 169 << QByteArray("1000020100000000");
        QTest::newRow("11 centre, time, bw") << Sample::recordCfg(5) << 145
                                             << QByteArray("00000000173f1e54000003e8000061a8");
        QTest::newRow("12 sensor, limits") << Sample::eventCfg(0x20) << 136 << QByteArray("2005ffffffec0000003c00000bb8");
        QTest::newRow("13 duration") << Sample::eventCfg(0x21) << 136 << QByteArray("2100002710");
        QTest::newRow("14 limits") << Sample::eventCfg(0x30) << 153 << QByteArray("ffffffb0ffffffd8000007d0");
        QTest::newRow("15 type") << Sample::eventCfg(0x31) << 136 << QByteArray("31");
        QTest::newRow("16 channel, margins") << Sample::eventCfg(0x32) << 153
                                             << QByteArray("0000000016f2a240000061a80000000a0000003c00000003ffffffff000001f4");
        QTest::newRow("17 peak level, bw") << Sample::eventCfg(0x33) << 153 << QByteArray("0000000a000030d4000003e8");
        QTest::newRow("18 values") << Sample::eventCfg(0x34) << 137 << QByteArray("07fffffff9000000000000004d00000309");
        QTest::newRow("19 type") << Sample::eventCfg(0x35) << 136 << QByteArray("35");
        QTest::newRow("20 type") << Sample::eventCfg(0x36) << 136 << QByteArray("36");
        QTest::newRow("21 values") << Sample::eventCfg(0x37) << 137 << QByteArray("08fffffff80000000000000058");
        QTest::newRow("22 type") << Sample::eventCfg(0x38) << 136 << QByteArray("38");
        QTest::newRow("23 switch, iteration, caps") << Sample::sdrInfo() << 232 << QByteArray("0064640000000049");
        // Unlike the other rows, the bandwidth at payload 385 is expected least significant byte
        // first.
        QTest::newRow("23 bandwidth little-endian") << Sample::sdrInfo() << 385 << QByteArray("0038c749");
        QTest::newRow("23 first points") << Sample::sdrInfo() << 417 << QByteArray("03e803e9");
        QTest::newRow("23 gap") << Sample::sdrInfo() << 545 << QByteArray("0010c8e0001312d0");
        QTest::newRow("24 gain, run, priority, options") << Sample::assignRecord() << 28
                                                         << QByteArray("0102ffff030500000000000066");
        QTest::newRow("25 empty command") << Sample::assignEvent(0, 2) << 32
                                          << QByteArray("02fffffffffffff1f00000038400000002");
        // The 2-byte command length counts the text, its zero and the two length bytes themselves:
        // 125 → 0x0080 = 128, and 300 → 0x012F = 303.
        QTest::newRow("25 length 125") << Sample::assignEvent(125) << 121 << QByteArray("0080616263");
        QTest::newRow("25 length 300") << Sample::assignEvent(300) << 121 << QByteArray("012f");
        QTest::newRow("26 common") << Sample::measurement(1, 2) << 28 << QByteArray("0102000e000000000000000080");
        QTest::newRow("26 bins") << Sample::measurement(1, 2) << 86 << QByteArray("80000000000000028182");
        QTest::newRow("27 found") << Sample::measurement(5, 2) << 96 << QByteArray("00000003010000000016f2a240");
        // The sample count 0x0000000A at payload 82 is followed by the ten samples, then zero
        // bytes where unused samples lie.
        QTest::newRow("28 samples zero-filled") << Sample::measurement(6, 10) << 82
                                                << QByteArray("0000000a9c9d9e9fa0a1a2a3a4a50000");
        QTest::newRow("28 levels") << Sample::measurement(6, 10) << 1110
                                   << QByteArray("ffffff9280000000ffffffa6ffffffa5");
        QTest::newRow("29 tail") << Sample::measurement(7) << 1403 << QByteArray("beef");
        QTest::newRow("30 values") << Sample::measurement(8) << 62 << QByteArray("00000010");
        StructMonitorRecord temp = Sample::event(1);
        std::memset(temp.Event.Values, 0, 32);
        // The wire word is expected as v[3], v[2], v[1], v[0], each big-endian: 12, 7, 35 and −20
        // show as 000c 0007 0023 ffec. This is the 8 bytes taken as one little-endian 64-bit word
        // and written big-endian.
        const int16_t v[4] = {-20, 35, 7, 12};
        std::memcpy(temp.Event.Values, v, 8); // little-endian in memory
        QTest::newRow("31 value word") << temp << 72 << QByteArray("000c00070023ffec");
        QTest::newRow("31 reserved, type") << Sample::event(1) << 4 << QByteArray("000000000000000000000031");
        QTest::newRow("32 empty text") << Sample::event(1, 5, true, 0) << 104 << QByteArray("000300");
    }
    void goldenBytes()
    {
        QFETCH(StructMonitorRecord, record);
        QFETCH(int, offset);
        QFETCH(QByteArray, hex);
        const QByteArray block = Sample::encode(record);
        QVERIFY(!block.isEmpty());
        const QByteArray expect = QByteArray::fromHex(hex);
        // Offsets count from the payload, after the 10-byte header; comparing as hex makes a
        // failure print readable bytes.
        QCOMPARE(block.mid(10 + offset, expect.size()).toHex(), expect.toHex());
    }

    void textFieldsAreCut()
    {
        StructMonitorRecord h = Sample::header();
        // The encoder still writes at most 127 characters, followed by a zero at wire payload 16 +
        // 127.
        std::memset(h.Header.LocationName, 'x', sizeof h.Header.LocationName); // no terminator
        QByteArray block = Sample::encode(h);
        QCOMPARE(block.mid(10 + 16 + 127, 1).toHex(), QByteArray("00"));
        StructMonitorRecord back;
        QCOMPARE(decode(back, block), 302u);
        QCOMPARE(std::strlen(back.Header.LocationName), size_t(127));
        // A wire field without a zero byte decodes to its first 127 bytes.
        block[10 + 16 + 127] = 'y';
        block = reframe(block);
        QCOMPARE(decode(back, block), 302u);
        QCOMPARE(QByteArray(back.Header.LocationName), QByteArray(127, 'x'));
        // The reserved bytes are ignored.
        block[10 + 215] = 0x55;
        block = reframe(block);
        QCOMPARE(decode(back, block), 302u);
        QCOMPARE(Sample::encode(back).mid(10 + 212, 8), QByteArray(8, 0));
    }

    // Counts and lengths from the data are never trusted.
    void decoderRefusesBadCounts_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<uint>("result");
        QByteArray spec = Sample::encode(Sample::measurement(1, 0));
        // The bin count sits at payload offset 90. 4097 is refused with Codec_Error_Length even
        // though 4097 bin bytes follow, so the count alone decides.
        putBe(spec, 10 + 90, 4097, 4);
        QTest::newRow("bins 4097") << reframe(spec + QByteArray(4097, 1)) << uint(Codec_Error_Length);
        QByteArray shortBins = Sample::encode(Sample::measurement(1, 10));
        // A count of 11 with only 10 bin bytes present gives 0, the same answer as an incomplete
        // block, not an error code.
        putBe(shortBins, 10 + 90, 11, 4);
        QTest::newRow("bins beyond payload") << reframe(shortBins) << 0u;
        QByteArray find = Sample::encode(Sample::measurement(5, 4));
        // The found count is at payload 98. The sample holds 3 entries of 73 bytes, and 46 more
        // make room for 49, so the refusal comes from the count and not from missing bytes.
        putBe(find, 10 + 98, 49, 4);
        QTest::newRow("found 49") << reframe(find + QByteArray(46 * 73, 0)) << uint(Codec_Error_Length);
        QByteArray carrier = Sample::encode(Sample::measurement(6, 10));
        putBe(carrier, 10 + 82, 1025, 4);
        QTest::newRow("samples 1025") << reframe(carrier) << uint(Codec_Error_Length);
        QByteArray ev = Sample::encode(Sample::event(1));
        // An event text length of 0xFFFF at payload 104 runs past the payload and gives 0.
        putBe(ev, 10 + 104, 0xFFFF, 2);
        QTest::newRow("event text beyond payload") << reframe(ev) << 0u;
        QByteArray cfg = Sample::encode(Sample::recordCfg(2));
        // Payload byte 144 is the record configuration type; this block 10 carried type 2, and
        // type 4 does not belong to it.
        cfg[10 + 144] = 4;
        QTest::newRow("spectrum block with carrier type") << reframe(cfg) << uint(Codec_Error_Type);
        QByteArray ar = Sample::encode(Sample::assignRecord());
        // Payload byte 32 of an assign record is the run type; the sample holds 3 there.
        ar[10 + 32] = 4;
        QTest::newRow("run type 4") << reframe(ar) << uint(Codec_Error_Type);
        QByteArray ae = Sample::encode(Sample::assignEvent(4));
        ae[10 + 32] = 3;
        QTest::newRow("start type 3") << reframe(ae) << 0u;
    }
    void decoderRefusesBadCounts()
    {
        QFETCH(QByteArray, block);
        QFETCH(uint, result);
        StructMonitorRecord rec;
        QCOMPARE(decode(rec, block), result);
    }

    void encoderRefusesBadCounts()
    {
        // The encoder keeps the same limits as the decoder rows above: 4097 bins, 49 found entries
        // or 1025 samples make Sample::encode return an empty array.
        StructMonitorRecord m = Sample::measurement(1, 16);
        m.Measurement.Spectrum.BinCount = 4097;
        QVERIFY(Sample::encode(m).isEmpty());
        m = Sample::measurement(5, 16);
        m.Measurement.Spectrum.FoundCount = 49;
        QVERIFY(Sample::encode(m).isEmpty());
        m = Sample::measurement(6, 16);
        m.Measurement.Carrier.SampleCount = 1025;
        QVERIFY(Sample::encode(m).isEmpty());
        // Run types 0 and 4, start type 3, event types 0x22 and 0x39, and record configuration
        // type 7 are refused the same way.
        QVERIFY(Sample::encode(Sample::assignRecord(0)).isEmpty());
        QVERIFY(Sample::encode(Sample::assignRecord(4)).isEmpty());
        QVERIFY(Sample::encode(Sample::assignEvent(3, 3)).isEmpty());
        QVERIFY(Sample::encode(Sample::eventCfg(0x39)).isEmpty());
        QVERIFY(Sample::encode(Sample::eventCfg(0x22)).isEmpty());
        QVERIFY(Sample::encode(Sample::recordCfg(7)).isEmpty());
        uint8_t out[2048];
        m = Sample::measurement(9);
        // Measure type 9 and record kind 0 come back as Codec_Error_Type from Codec_Encode_Record
        // itself.
        QCOMPARE(Codec_Encode_Record(m, out, sizeof out), uint32_t(Codec_Error_Type));
        m.RecordKind = 0;
        QCOMPARE(Codec_Encode_Record(m, out, sizeof out), uint32_t(Codec_Error_Type));
    }

    void variableTexts()
    {
        // A 600-byte command line on the wire comes back cut to 511 bytes, all 724 bytes consumed.
        QByteArray ae = Sample::encode(Sample::assignEvent(0)).left(10 + 121);
        // 603 = 2 length bytes + 600 text bytes + 1 zero, so the payload holds 121 + 603 = 724
        // bytes.
        QByteArray len(2, 0);
        putBe(len, 0, 603, 2);
        ae += len + QByteArray(600, 'c') + QByteArray(1, 0);
        ae = reframe(ae);
        StructMonitorRecord rec;
        QCOMPARE(decode(rec, ae), 10u + 724u);
        // The rest of the wire text is skipped, not reported as an error.
        QCOMPARE(QByteArray(rec.AssignEvent.CommandLine), QByteArray(511, 'c'));
        // Length fields 0 to 2 read as 3: empty text.
        for (int l = 0; l < 3; ++l) {
            QByteArray b = Sample::encode(Sample::assignEvent(0));
            putBe(b, 10 + 121, uint64_t(l), 2);
            // An empty text takes 3 bytes, so consumption is 10 + 121 + 3 = 134 bytes.
            QCOMPARE(decode(rec, reframe(b)), 10u + 124u);
            QCOMPARE(rec.AssignEvent.CommandLine[0], '\0');
        }
        // A 125-byte event text: length field 00 80 and every byte back.
        const QByteArray ev = Sample::encode(Sample::event(1, 9, false, 125));
        // 125 text bytes + 1 zero + 2 length bytes = 128 = 0x0080.
        QCOMPARE(ev.mid(10 + 104, 2).toHex(), QByteArray("0080"));
        QCOMPARE(decode(rec, ev), uint32_t(ev.size()));
        QCOMPARE(std::strlen(rec.Event.Text), size_t(125));
    }

    void decodeDispatch()
    {
        StructMonitorRecord rec;
        const QByteArray ev = Sample::encode(Sample::event(1));
        // Only the 10-byte header, or a block one byte short, gives 0: the decoder needs the whole
        // block.
        QCOMPARE(decode(rec, ev.left(10)), 0u);
        QCOMPARE(decode(rec, ev.left(ev.size() - 1)), 0u);
        // Two blocks back to back: only the first is consumed.
        QCOMPARE(decode(rec, ev + ev), uint32_t(ev.size()));
        // Block 31 relabelled 32 is a debug event (the type is not under the CRC).
        QByteArray dbg = ev;
        dbg[4] = 32;
        QCOMPARE(decode(rec, dbg), uint32_t(ev.size()));
        QCOMPARE(rec.RecordKind, uint8_t(MonitorRecord_EventDebug));
        QByteArray container = ev;
        // Type 0 passes Codec_Read_BlockHeader, but the record decoder refuses it.
        container[4] = 0;
        QCOMPARE(decode(rec, container), uint32_t(Codec_Error_Type));
        QByteArray t33 = ev;
        t33[4] = 33;
        QCOMPARE(decode(rec, t33), uint32_t(Codec_Error_Type));
        QByteArray flipped = ev;
        // Flipping one bit at byte 20 (payload offset 10) keeps the length and type valid, so only
        // the CRC check fails.
        flipped[20] = char(flipped[20] ^ 1);
        QCOMPARE(decode(rec, flipped), uint32_t(Codec_Error_Crc));
    }

    // The measure type or event type byte inside a payload chooses the block the record is
    // encoded to again; a byte that belongs to another block type makes the block damaged.
    void decoderRefusesSubTypeOfAnotherBlock_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<uint>("result");
        // Measure type at payload offset 61, event type at 136.
        auto measure = [](uint8_t type, uint32_t count, uint8_t says) {
            QByteArray b = Sample::encode(Sample::measurement(type, count));
            // reframe keeps the CRC valid, so only the sub-type check can refuse the edited byte.
            b[10 + 61] = char(says);
            return reframe(b);
        };
        auto eventCfg = [](uint8_t type, uint8_t says, uint8_t blockType) {
            QByteArray b = Sample::encode(Sample::eventCfg(type));
            b[4] = char(blockType); // the block type is not under the CRC
            b[10 + 136] = char(says);
            return reframe(b);
        };
        const uint refused = Codec_Error_Type;
        // Each refused row pairs a block with a sub-type that another block owns; e.g. block 26
        // with measure type 6, which encodes as block 28.
        QTest::newRow("spectrum block, measure type carrier") << measure(1, 16, 6) << refused;
        QTest::newRow("spectrum block, measure type find") << measure(1, 16, 5) << refused;
        QTest::newRow("spectrum block, measure type 0") << measure(1, 16, 0) << refused;
        QTest::newRow("spectrum block, measure type 9") << measure(1, 16, 9) << refused;
        QTest::newRow("find block, measure type avg") << measure(5, 4, 1) << refused;
        QTest::newRow("carrier block, measure type avg") << measure(6, 10, 1) << refused;
        QTest::newRow("TETRA block, measure type DMR") << measure(7, 0, 8) << refused;
        QTest::newRow("DMR block, measure type TETRA") << measure(8, 0, 7) << refused;
        QTest::newRow("noise block, type power level") << eventCfg(0x31, 0x31, 14) << refused;
        QTest::newRow("peaks block, type noise") << eventCfg(0x33, 0x30, 17) << refused;
        QTest::newRow("temperature block, type GPS lost") << eventCfg(0x20, 0x21, 12) << refused;
        QTest::newRow("amplitude block, type RMS error") << eventCfg(0x34, 0x36, 18) << refused;
        QTest::newRow("bit error block, type block error") << eventCfg(0x37, 0x38, 21) << refused;
        // An event type outside both configuration ranges (0x20–0x21 and 0x30–0x38) is refused as
        // well.
        QTest::newRow("event configuration block, event type 1") << eventCfg(0x30, 1, 14) << refused;
        // Sound blocks of the same kinds are taken as they stand.
        QTest::newRow("spectrum block, measure type HDR") << measure(1, 16, 4) << uint(104 + 16);
        QTest::newRow("power level block, type power level") << eventCfg(0x31, 0x31, 15) << 207u;
    }
    void decoderRefusesSubTypeOfAnotherBlock()
    {
        QFETCH(QByteArray, block);
        QFETCH(uint, result);
        StructMonitorRecord rec;
        QCOMPARE(decode(rec, block), result);
        StructMonitorBlockHeader h;
        QCOMPARE(Codec_Read_BlockHeader(h, bytes(block), uint32_t(block.size())), CodecBlockHeaderSize);
        // Codec_Decode_Payload, given the type and the bytes after the 10-byte header, gives the
        // same verdict. On success its count leaves out the header, hence result − 10.
        QCOMPARE(Codec_Decode_Payload(rec, h.BlockType, bytes(block) + 10, h.PayloadLength),
                 Codec_IsError(result) ? result : result - 10);
        if (!Codec_IsError(result))
            QCOMPARE(Sample::encode(rec), block); // nothing re-encoded
    }

    void fileIdLayout()
    {
        // t needs more than 32 bits; only its low 32 bits are expected in the low half of the id.
        const int64_t t = 0x123456789ABLL;
        const uint64_t a = Codec_Make_FileId(t);
        QCOMPARE(uint32_t(a), uint32_t(t));
        // The mask tests the top bit of each 16-bit half of the upper 32 bits.
        QCOMPARE(a & 0x8000800000000000ull, 0ull); // two 15-bit values
        // Random part from a properly seeded generator: ids of the same second differ.
        int same = 0;
        // Of twenty more ids made for the same time, at most one may equal the first.
        for (int i = 0; i < 20; ++i)
            same += Codec_Make_FileId(t) == a;
        QVERIFY(same < 2);
    }

    void texts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // MHz and kHz texts drop trailing zeros (446.00625MHz, 1.5MHz, 12.5kHz). GHz texts keep
        // fractional digits in groups of three (1.000001000GHz, 2.400GHz), and an exact value has
        // no fraction (1GHz). false drops the unit, and a third argument true adds a space before
        // it.
        QTest::newRow("f1") << Text_Frequency(446006250, true) << "446.00625MHz";
        QTest::newRow("f2") << Text_Frequency(1500000, true) << "1.5MHz";
        QTest::newRow("f3") << Text_Frequency(12500, true) << "12.5kHz";
        QTest::newRow("f4") << Text_Frequency(6250, true) << "6.25kHz";
        QTest::newRow("f5") << Text_Frequency(1001, true) << "1.001kHz";
        QTest::newRow("f6") << Text_Frequency(999, true) << "999Hz";
        QTest::newRow("f7") << Text_Frequency(1000000000, true) << "1GHz";
        QTest::newRow("f8") << Text_Frequency(1000001000, true) << "1.000001000GHz";
        QTest::newRow("f9") << Text_Frequency(2400000000u, true) << "2.400GHz";
        QTest::newRow("f10") << Text_Frequency(446006250, false) << "446.00625";
        QTest::newRow("f11") << Text_Frequency(446006250, true, true) << "446.00625 MHz";
        // Channel texts name the nearest channel plus an offset in kHz. 3600 is at 390 MHz, and
        // 390.01875 MHz reads as 3601 − 6.25 kHz, so 3601 lies 25 kHz higher. The midpoint, +12.5
        // kHz, stays with the lower channel.
        QTest::newRow("ch1") << Text_Channel(390012500) << "390MHz CH: 3600+12.5 kHz";
        QTest::newRow("ch2") << Text_Channel(390018750) << "390MHz CH: 3601-6.25 kHz";
        QTest::newRow("ch3") << Text_Channel(390000000) << "390MHz CH: 3600+0 kHz";
        QTest::newRow("ch4") << Text_Channel(390001000) << "390MHz CH: 3600+1 kHz";
        QTest::newRow("ch5") << Text_Channel(390020000) << "390MHz CH: 3601-5 kHz";
        QTest::newRow("rt1") << Text_RecordType(2, 100000000, 200000000) << "Spectrum 100 to 200MHz";
        // An all-ones start frequency leaves out the range. Unknown types print the type number
        // and both values in brackets.
        QTest::newRow("rt2") << Text_RecordType(2, uint64_t(-1), 0) << "Spectrum";
        QTest::newRow("rt3") << Text_RecordType(0, 5, 6) << "Stop";
        QTest::newRow("rt4") << Text_RecordType(5, 390012500, 0) << "TETRA: 390MHz CH: 3600+12.5 kHz";
        QTest::newRow("rt5") << Text_RecordType(4, 390012500, 0) << "Generic carrier: 390.0125MHz";
        QTest::newRow("rt6") << Text_RecordType(9, 1000, 2000) << "Unknown: 9, (1kHz;2kHz)";
        QTest::newRow("rc") << Text_RecordCfg(Sample::recordCfg(3).RecordCfg) << "Scan carrier 380 to 400MHz";
        QTest::newRow("mt1") << Text_MeasurementType(6, 390012500, uint64_t(-1))
                             << "Carrier : 390MHz CH: 3600+12.5 kHz";
        QTest::newRow("mt2") << Text_MeasurementType(1, 100000000, 200000000) << "Spectrum (avg) 100-200MHz";
        QTest::newRow("mt3") << Text_MeasurementType(0, 1, 2) << "Unknown: 0, (1Hz;2Hz)";
        QTest::newRow("et1") << Text_EventType(0x33, 12500, 10) << "Peak detection 12500Hz, >10dB";
        // INT64_MIN likewise leaves out the limits.
        QTest::newRow("et2") << Text_EventType(0x30, INT64_MIN, 0) << "Background noise";
        QTest::newRow("et3") << Text_EventType(0x20, -5, 40) << QString::fromUtf8("Temperature: -5 to 40\u00B0");
        QTest::newRow("et4") << Text_EventType(5, 1, 2) << "Warning (1;2)";
        QTest::newRow("et5") << Text_EventType(7, 1, 2) << "Unknown: 7, (1;2)";
        QTest::newRow("ec1") << Text_EventCfg(Sample::eventCfg(0x33).EventCfg) << "Peak detection 12500Hz, >10dB";
        QTest::newRow("ec2") << Text_EventCfg(Sample::eventCfg(0x21).EventCfg) << "GPS";
    }
    void texts()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }
};

QTEST_GUILESS_MAIN(TstCodec)
#include "tst_codec.moc"
