// The texts that describe the measurement on display: title, carrier lines and the report of
// carrier, TETRA and DMR measurements, compared with the whole expected text.
#include <QFontInfo>
#include <QGuiApplication>
#include <QTest>
#include <cstring>

#include "measurementreport.h"
#include "monitortexts.h"

namespace {
// Zeroes every field before setting the time, duration, type and two frequencies that each test
// shares, so any carrier, TETRA or DMR field a test leaves unset appears as 0 in the expected
// texts.
StructMeasurement blank(uint8_t type)
{
    StructMeasurement m;
    std::memset(&m, 0, sizeof m);
    m.MeasureTime = 1767261600 + 3723; // 2026-01-01 11:02:03 UTC
    m.MeasuringTime = 4000000000u;
    m.MeasureType = type;
    m.MeasureFreq1 = 390012500;
    m.MeasureFreq2 = 390037500;
    return m;
}
// Builds the expected frequency texts with the same function the report uses. The Spectrum line
// below passes both settings of the second argument.
QString f(uint64_t hz, bool unit) { return Text_Frequency(hz, unit); }
}

class TestReport : public QObject
{
    Q_OBJECT
private slots:
    void title()
    {
        const StructMeasurement m = blank(MeasureType_SpectrumAvg);
        // The expected title is the type text for type 1 and the two frequencies, followed by the
        // date and the duration in milliseconds.
        QCOMPARE(Text_MeasurementTitle(m), Text_MeasurementType(1, 390012500, 390037500)
                                               + "   (Date&&Time: 2026-01-01 11:02:03, Duration: 4000000000 ms)");
    }

    void carrierEntry_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<qulonglong>("freq");
        QTest::addColumn<QString>("expected");
        QTest::newRow("carrier") << 6 << 100000000ull << f(100000000, true) + ": Carrier";
        // For TETRA the text before the colon is not the frequency text. It is a number taken from
        // the frequency: 390012500 Hz gives 3600 and 100 MHz gives 0. The three 16-bit codes from
        // Data follow as MCC, MNC and LA.
        QTest::newRow("TETRA 390.0125 MHz") << 7 << 390012500ull << "3600: TETRA MCC: 262,MNC: 1001,LA: 65535";
        QTest::newRow("TETRA 100 MHz") << 7 << 100000000ull << "0: TETRA MCC: 262,MNC: 1001,LA: 65535";
        QTest::newRow("DMR") << 8 << 446006250ull << f(446006250, true) + ": DMR";
        // An unknown kind keeps the frequency prefix, and the text after the colon starts with two
        // spaces.
        QTest::newRow("unknown kind 9") << 9 << 123456789ull << f(123456789, true) + ":  Unknown carrier...";
    }
    void carrierEntry()
    {
        QFETCH(int, kind);
        QFETCH(qulonglong, freq);
        QFETCH(QString, expected);
        StructFoundSignal e;
        std::memset(&e, 0, sizeof e);
        e.Type = uint8_t(kind);
        e.Freq = freq;
        // Copied into Data in memory order as three 16-bit values. 65535 checks that the largest
        // code prints unsigned.
        const uint16_t codes[3] = {262, 1001, 65535};
        std::memcpy(e.Data, codes, sizeof codes);
        QCOMPARE(Text_CarrierEntry(e), expected);
    }

    void report_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("expected");
        QTest::newRow("carrier") << 6
                                 << "Generic measurement\n\n"
                                    "Center frequency : " + f(390012500, true) + "\n"
                                    "Carrier bandwidth: " + f(25000, true) + "\n"
                                    "Spectrum         : " + f(389990000, false) + " - " + f(390035000, true) + "\n"
                                    "Background noise : -97\n"
                                    "SNR(noise level) : 23 dB\n"
                                    "SNR(left)        : -4 dB\n"
                                    "SNR(right)       : 31 dB\n";
        QTest::newRow("TETRA") << 7
                               << "TETRA measurement\n\n"
                                  "Center frequency: " + f(390012500, true) + "\n"
                                  "Number of burst : 4096\n"
                                  "Logical channel : 900 (corrupt: 3)\n"
                                  "Amount of bits  : 4000000000 (Bit error: 17)\n\n"
                                  "                   MIN    MAX    AVG\n"
                                  "RMS             :   2%    17%     4%\n"
                                  "Phase error     :  -5%   1234%     0%\n"
                                  "Amplitude Error :   1%     9%     3%\n"
                                  "Frequency offset: -120Hz   80Hz  -10Hz\n";
        QTest::newRow("DMR") << 8
                             << "DMR measurement\n\n"
                                "Center frequency: " + f(390012500, true) + "\n"
                                "Number of burst : 4096\n"
                                "Logical channel : 900 (corrupt: 3)\n"
                                "Amount of bits  : 4000000000 (Bit error: 17)\n";
        // A spectrum measurement has no report text, so the expected value is an empty string.
        QTest::newRow("spectrum has none") << 1 << QString();
    }
    void report()
    {
        QFETCH(int, type);
        QFETCH(QString, expected);
        StructMeasurement m = blank(uint8_t(type));
        // The rows' kinds 6, 7 and 8 must equal the carrier, TETRA and DMR types, or this branch
        // fills the wrong part of the measurement.
        if (type == MeasureType_Carrier) {
            m.Carrier.ChannelBw = 25000;
            m.Carrier.SpanStart = 389990000;
            m.Carrier.SpanStop = 390035000;
            m.Carrier.NoiseLevel = -97;
            m.Carrier.ChannelLevel = 23;
            m.Carrier.LowerBandLevel = -4;
            m.Carrier.UpperBandLevel = 31;
        } else {
            uint32_t *v = type == MeasureType_Tetra ? m.Tetra.Values : m.Dmr.Values;
            // In order: bursts 4096, logical channels 900, corrupt 3, bits 4000000000 and bit
            // errors 17. Both reports print them in this order.
            const uint32_t values[5] = {4096, 900, 3, 4000000000u, 17};
            std::memcpy(v, values, sizeof values);
            // Stored as frequency offset, phase, amplitude, RMS; each average, minimum, maximum.
            const int32_t levels[12] = {-10, -120, 80, 0, -5, 1234, 3, 1, 9, 4, 2, 17};
            std::memcpy(m.Tetra.Levels, levels, sizeof levels);
        }
        QCOMPARE(Text_MeasurementReport(m), expected);
    }

    void font()
    {
        const QFont &a = Text_ReportFont();
        // The same object must come back on every call, since callers may keep the reference.
        QCOMPARE(&a, &Text_ReportFont());
        QVERIFY(a.fixedPitch());
        // Both the family name and the style hint are checked, so a fixed-pitch font is chosen
        // even where no font is named "monospace".
        QCOMPARE(a.family(), QStringLiteral("monospace"));
        QCOMPARE(a.styleHint(), QFont::Monospace);
    }
};

QTEST_MAIN(TestReport)
#include "tst_report.moc"
