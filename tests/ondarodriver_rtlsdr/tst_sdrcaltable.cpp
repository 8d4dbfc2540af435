/*
 * Checks CSdrCalTable against calibration files built byte by byte with the CalFile helpers and
 * written under TestEnv::root(). loadData returns 0 for a good file and distinct codes for a short
 * or missing file (8), a breached size or count limit (10), a wrong chunk tag (12) and a CRC or
 * length mismatch (13); a failed load of an existing file empties the table, while a missing file
 * leaves it as it was. Groups are then found by exact serial, each with its entry, and
 * Raw_Get_Calibration interpolates a correction over frequency and gain index or returns a nonzero
 * code.
 */
#include <QtTest>

#include "helper_calfile.h"
#include "ondarodriver_rtlsdr/sdrcaltable.h"
#include "testenv.h"

#include <cmath>
#include <memory>

using namespace CalFile;

class TstSdrCalTable : public QObject
{
    Q_OBJECT

    QString path(const QString &name) const { return TestEnv::root() + QLatin1Char('/') + name; }

    // Two groups whose entries differ only in the first id byte, so a lookup that returned the
    // wrong entry would show.
    static QByteArray GoodFile()
    {
        Entry second = ExampleEntry();
        second.aucId[0] = 2;
        return File({Group{"SER-A", {ExampleEntry()}}, Group{"SER-B", {second}}});
    }

private slots:
    void crcCheckValues()
    {
        const QByteArray check("123456789");
        const auto *p = reinterpret_cast<const uint8_t *>(check.constData());
        // Fixed values for a nine-byte input pin both CRC routines, and zero bytes give zero.
        QCOMPARE(CSdrCalTable::Crc8(p, 9), uint8_t(0xF4));
        QCOMPARE(CSdrCalTable::Crc32(p, 9), uint32_t(0x89A1897F));
        QCOMPARE(CSdrCalTable::Crc8(p, 0), uint8_t(0));
        QCOMPARE(CSdrCalTable::Crc32(p, 0), uint32_t(0));
        // The file builder's own CRCs agree.
        QCOMPARE(Crc8(check), uint8_t(0xF4));
        QCOMPARE(Crc32(check), uint32_t(0x89A1897F));
    }

    void loadResult_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("groups");

        const QByteArray good = GoodFile();
        const QByteArray header = TaggedChunk(HeaderPayload(1));
        const QByteArray group1 = TaggedChunk(GroupPayload("SER-A", 1));
        const QByteArray entry = EntryPayload(ExampleEntry());

        QTest::newRow("two groups") << good << 0 << 2;
        QTest::newRow("no groups") << TaggedChunk(HeaderPayload(0)) << 0 << 0;
        QTest::newRow("group without entries") << (header + TaggedChunk(GroupPayload("S", 0))) << 0 << 1;

        // Code 8 covers input that ends early: nothing at all, a group or entry announced but
        // absent, or an entry cut three bytes short.
        QTest::newRow("empty file") << QByteArray() << 8 << 0;
        QTest::newRow("group missing") << header << 8 << 0;
        QTest::newRow("entry missing") << (header + group1) << 8 << 0;
        QTest::newRow("cut inside an entry") << good.left(good.size() - 3) << 8 << 0;

        // A chunk built with tag 5 or 3 where a header or group belongs gives 12.
        QTest::newRow("header tag") << TaggedChunk(HeaderPayload(0), 5) << 12 << 0;
        QTest::newRow("group tag") << (header + TaggedChunk(GroupPayload("S", 0), 3)) << 12 << 0;

        QByteArray badHeaderCrc = TaggedChunk(HeaderPayload(0));
        // A one-bit change in the header chunk's last byte gives 13.
        badHeaderCrc[badHeaderCrc.size() - 1] = char(badHeaderCrc.at(badHeaderCrc.size() - 1) ^ 1);
        QTest::newRow("header crc") << badHeaderCrc << 13 << 0;
        QByteArray badGroup = header + TaggedChunk(GroupPayload("SER-A", 1)) + EntryChunk(entry);
        badGroup[header.size() + 3 + 2] = 'X';  // a serial byte
        QTest::newRow("group byte changed") << badGroup << 13 << 0;
        QByteArray badEntry = good;
        const int firstEntry = header.size() + group1.size();
        // Byte 12 of the first entry's payload, after its two length bytes, is changed after the
        // file was built, so its stored CRC no longer matches.
        badEntry[firstEntry + 2 + 12] = char(badEntry.at(firstEntry + 2 + 12) ^ 0x40);
        QTest::newRow("entry byte changed") << badEntry << 13 << 0;
        QTest::newRow("header too short") << TaggedChunk(QByteArray(2, '\0')) << 13 << 0;
        QTest::newRow("group too short") << (header + TaggedChunk(GroupPayload("S", 0).left(130))) << 13 << 0;
        // Payload announces two points but holds one (its CRC is right).
        QByteArray shortEntry = entry.left(entry.size() - 30);
        // The 30 bytes cut are one point of 14 bytes plus two 8-byte gain entries.
        shortEntry[9] = 2;
        QTest::newRow("entry shorter than its fields") << (header + group1 + EntryChunk(shortEntry)) << 13 << 0;

        QByteArray huge = header + group1;
        huge.append(char(0x00));
        // Entry chunks carry no tag byte: the length comes low byte first, 0x00 then 0x40, and
        // 16384 is over the limit.
        huge.append(char(0x40));  // 16384 payload bytes announced
        huge.append(QByteArray(16384 + 4, '\0'));
        QTest::newRow("entry of 16384 bytes") << huge << 10 << 0;
        QByteArray hugeHeader;
        // Tag 4 followed by a length of 0xFFFF; the size alone is refused with no payload present.
        hugeHeader.append(char(4));
        hugeHeader.append(char(0xFF));
        hugeHeader.append(char(0xFF));
        QTest::newRow("header of 65535 bytes") << hugeHeader << 10 << 0;
        // A group announcing two entries is refused with 10 even though both entries are present.
        QTest::newRow("two entries in a group")
            << (header + TaggedChunk(GroupPayload("S", 2)) + EntryChunk(entry) + EntryChunk(entry)) << 10 << 0;

        Entry many = ExampleEntry();
        many.points.clear();
        // 101 points here and 51 gain entries below are each refused with 10.
        for (int i = 0; i < 101; ++i)
            many.points.append(Point{uint64_t(i + 1) * 1000000ull, {{0, 0, 0, -1}}});
        QTest::newRow("101 points") << (header + group1 + EntryChunk(EntryPayload(many))) << 10 << 0;
        Entry gains = ExampleEntry();
        gains.points[0].gains.clear();
        for (int i = 0; i < 51; ++i)
            gains.points[0].gains.append(Gain{int16_t(i), 0, 0, int16_t(-i)});
        QTest::newRow("51 gain entries") << (header + group1 + EntryChunk(EntryPayload(gains))) << 10 << 0;
        Entry full = ExampleEntry();
        full.points.clear();
        for (int i = 0; i < 100; ++i) {
            Point pt{uint64_t(i + 1) * 1000000ull, {}};
            for (int g = 0; g < 50; ++g)
                pt.gains.append(Gain{int16_t(g), 0, 0, int16_t(-g)});
            full.points.append(pt);
        }
        // 100 x (14 + 400) + 10 bytes exceeds a chunk, so fill the largest that fits.
        full.points.resize(39);
        // 39 × 414 + 10 = 16156 bytes fits, while 40 points would need 16570.
        QTest::newRow("39 full points") << (header + group1 + EntryChunk(EntryPayload(full))) << 0 << 1;
    }

    void loadResult()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, result);
        QFETCH(int, groups);
        const QString file = path(QStringLiteral("table.ad"));
        QVERIFY(Write(file, bytes));
        auto table = std::make_unique<CSdrCalTable>();
        // A table that held data before is emptied by a failed load.
        QVERIFY(Write(path(QStringLiteral("good.ad")), GoodFile()));
        // The good file is loaded first, so a failing row must clear its two groups.
        QCOMPARE(int(table->loadData(path(QStringLiteral("good.ad")))), 0);
        QCOMPARE(int(table->loadData(file)), result);
        QCOMPARE(int(table->GroupCount()), groups);
    }

    void missingFileKeepsTable()
    {
        auto table = std::make_unique<CSdrCalTable>();
        // A missing file gives 8 but, unlike a bad one, keeps groups loaded before.
        QCOMPARE(int(table->loadData(path(QStringLiteral("nothing.ad")))), 8);
        QCOMPARE(int(table->GroupCount()), 0);
        QVERIFY(Write(path(QStringLiteral("good.ad")), GoodFile()));
        QCOMPARE(int(table->loadData(path(QStringLiteral("good.ad")))), 0);
        QCOMPARE(int(table->loadData(path(QStringLiteral("nothing.ad")))), 8);
        QCOMPARE(int(table->GroupCount()), 2);
    }

    void fieldsAndLookup()
    {
        auto table = std::make_unique<CSdrCalTable>();
        QVERIFY(Write(path(QStringLiteral("good.ad")), GoodFile()));
        QCOMPARE(int(table->loadData(path(QStringLiteral("good.ad")))), 0);
        const StructCalGroup *g = table->Raw_Find_Group("SER-B");
        QVERIFY(g);
        QCOMPARE(g, table->Group(1));
        QCOMPARE(int(g->ucKind), 1);
        QCOMPARE(int(g->ucTableType), 3);
        QCOMPARE(int(g->ucByte0), 7);
        QCOMPARE(int(g->ucByte129), 9);
        QCOMPARE(int(g->ucEntryCount), 1);
        QVERIFY(!table->Raw_Find_Group("SER-C"));
        // Group serials match exactly; a prefix is not found.
        QVERIFY(!table->Raw_Find_Group("SER-"));
        // Raw_Find_Entry is static and works from the group alone.
        const StructCalEntry *e = CSdrCalTable::Raw_Find_Entry(g);
        QVERIFY(e);
        QCOMPARE(int(e->aucId[0]), 2);
        QCOMPARE(int(e->ucKind), 2);
        QCOMPARE(int(e->sGainIndexMax), 20);
        QCOMPARE(int(e->usPointCount), 2);
        QCOMPARE(e->aPoints[1].ullFrequencyHz, 200000000ull);
        QCOMPARE(int(e->aPoints[0].aGains[0].usValueB), 0x1234);
        QCOMPARE(int(e->aPoints[0].aGains[0].sCorrection), -40);
        QCOMPARE(int(e->aPoints[1].aGains[1].sGainIndex), 10);
    }

    void calibration_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<qulonglong>("hz");
        QTest::addColumn<int>("gain");
        QTest::addColumn<int>("result");
        QTest::addColumn<double>("value");

        // The rows trace ExampleEntry's corrections: at 100 MHz -40 for gain index 0 and -30 for
        // 10, at 200 MHz -30 and -20, so 150 MHz with gain 10 gives -25.
        QTest::newRow("between points") << "" << 150000000ull << 10 << 0 << -25.0;
        QTest::newRow("whole MHz only") << "" << 150900000ull << 10 << 0 << -25.0;
        QTest::newRow("on a point") << "" << 100000000ull << 10 << 0 << -30.0;
        QTest::newRow("last point") << "" << 200000000ull << 0 << 0 << -30.0;
        // Frequencies outside the first and last points give 2, even one hertz past 200 MHz.
        QTest::newRow("below first point") << "" << 99000000ull << 10 << 2 << 0.0;
        QTest::newRow("above last point") << "" << 200000001ull << 10 << 2 << 0.0;
        QTest::newRow("gain between entries") << "" << 100000000ull << 5 << 0 << -35.0;
        // Gain indices outside the point's entries or the entry's 0..20 range give 1.
        QTest::newRow("gain past the point's entries") << "" << 100000000ull << 11 << 1 << 0.0;
        QTest::newRow("gain past the entry's range") << "" << 100000000ull << 21 << 1 << 0.0;
        QTest::newRow("gain below the range") << "" << 100000000ull << -1 << 1 << 0.0;
        QTest::newRow("both interpolated") << "" << 125000000ull << 5 << 0 << -32.0;  // -35 .. -25
        QTest::newRow("falling") << "falling" << 150000000ull << 10 << 0 << -25.0;
        // steep moves the second point to 103 MHz: 101 MHz lies a third of the way, -30 + 3.33 =
        // -26.67, reported as -27, and 102 MHz as -23.
        QTest::newRow("rounded down") << "steep" << 101000000ull << 10 << 0 << -27.0;  // 3.33
        QTest::newRow("rounded up") << "steep" << 102000000ull << 10 << 0 << -23.0;    // 6.67
        // With the second gain entry at index 3, index 1 lies a third of the way from -40 to -30
        // and the fraction is kept.
        QTest::newRow("gain not rounded") << "gains" << 100000000ull << 1 << 0 << -40.0 + 10.0 / 3.0;
        // Points at 100.2 and 100.7 MHz: halfway between them an exact interpolation would give
        // -25, yet the result is the first point's -30.
        QTest::newRow("points in one MHz") << "sameMHz" << 100500000ull << 10 << 0 << -30.0;
        // The last four rows make the entry invalid in different ways, each with its own nonzero
        // code.
        QTest::newRow("not an entry") << "kind" << 150000000ull << 10 << 18 << 0.0;
        QTest::newRow("other table type") << "type" << 150000000ull << 10 << 19 << 0.0;
        QTest::newRow("third id byte") << "id" << 150000000ull << 10 << 15 << 0.0;
        QTest::newRow("no points") << "empty" << 150000000ull << 10 << 7 << 0.0;
    }

    void calibration()
    {
        QFETCH(QString, variant);
        QFETCH(qulonglong, hz);
        QFETCH(int, gain);
        QFETCH(int, result);
        QFETCH(double, value);

        Entry src = ExampleEntry();
        if (variant == QLatin1String("falling")) {
            src.points[0].gains[1].sCorrection = -20;
            src.points[1].gains[1].sCorrection = -30;
        } else if (variant == QLatin1String("steep")) {
            src.points[1].ullHz = 103000000ull;
        } else if (variant == QLatin1String("gains")) {
            src.points[0].gains[1].sGain = 3;
        } else if (variant == QLatin1String("sameMHz")) {
            src.points[0].ullHz = 100200000ull;
            src.points[1].ullHz = 100700000ull;
        } else if (variant == QLatin1String("empty")) {
            src.points.clear();
        } else if (variant == QLatin1String("id")) {
            src.aucId[2] = 1;
        }
        auto table = std::make_unique<CSdrCalTable>();
        QVERIFY(Write(path(QStringLiteral("cal.ad")), File({Group{"S1", {src}}})));
        QCOMPARE(int(table->loadData(path(QStringLiteral("cal.ad")))), 0);
        // A copy, so the kind and table type can be altered below without touching the loaded
        // table; the file for those variants stays valid and loads with 0.
        StructCalEntry entry = table->Group(0)->pEntries[0];
        if (variant == QLatin1String("kind"))
            entry.ucKind = 1;
        else if (variant == QLatin1String("type"))
            entry.ucTableType = 2;

        // A sentinel; the value is read only when the call succeeds.
        float f = 1234.0f;
        QCOMPARE(int(table->Raw_Get_Calibration(&entry, hz, gain, f)), result);
        if (result == 0) {
            QVERIFY(std::isfinite(f));
            QVERIFY2(std::fabs(f - value) < 1e-4, qPrintable(QString::number(f)));
        }
    }
};

QTEST_GUILESS_MAIN(TstSdrCalTable)
#include "tst_sdrcaltable.moc"
