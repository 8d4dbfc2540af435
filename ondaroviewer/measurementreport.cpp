/*
 * Turns a stored measurement into display text, every string translated in the
 * CWidgetViewMeasurement context. It builds a title from the type text, the UTC start time and the
 * duration, one line per found signal chosen by its type, and a multi-line report for carrier,
 * TETRA and DMR measurements read from each type's value array by fixed index. The report's padded
 * columns line up in the monospaced font that Text_ReportFont builds on first call.
 */
#include "measurementreport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cstring>

#include "monitortexts.h"
#include "timerange.h"

namespace {
QString tr(const char *pszText) { return QCoreApplication::translate("CWidgetViewMeasurement", pszText); }

// A value right-aligned in three characters; longer numbers take the room they need.
QString cell(int32_t lValue) { return QStringLiteral("%1").arg(lValue, 3); }

// Reads the lIndex-th 16-bit value of a byte buffer in host byte order; memcpy avoids an unaligned
// read, and index 2 reads bytes 4 and 5.
uint16_t word(const uint8_t *pucData, int lIndex)
{
    uint16_t usValue = 0;
    std::memcpy(&usValue, pucData + 2 * lIndex, 2);
    return usValue;
}

// TETRA triples are stored frequency offset, phase, amplitude, RMS; each average, minimum, maximum.
enum { TripleFrequency = 0, TriplePhase = 1, TripleAmplitude = 2, TripleRms = 3 };

// The template's columns are MIN, MAX and AVG, but a triple is stored average, minimum, maximum,
// hence p[1], p[2], p[0]; triple 3 (RMS) starts at plLevels[9].
QString tripleLine(const char *pszTemplate, const int32_t *plLevels, int lTriple)
{
    const int32_t *p = plLevels + 3 * lTriple;
    return tr(pszTemplate).arg(cell(p[1]), cell(p[2]), cell(p[0]));
}
}

QString Text_MeasurementTitle(const StructMeasurement &stMeasurement)
{
    // The opening parenthesis here is closed by the last piece; the time is shown in UTC with
    // seconds.
    return Text_MeasurementType(stMeasurement.MeasureType, stMeasurement.MeasureFreq1, stMeasurement.MeasureFreq2)
           + tr("   (Date&&Time: %1")
                 .arg(TimeUtc(stMeasurement.MeasureTime).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
           + tr(", Duration: %1 ms").arg(stMeasurement.MeasuringTime) + QStringLiteral(")");
}

QString Text_CarrierEntry(const StructFoundSignal &stEntry)
{
    switch (stEntry.Type) {
    case MeasureType_Carrier: return tr("%1: Carrier").arg(Text_Frequency(stEntry.Freq, true));
    // For TETRA the first field is no frequency text: the frequency is rounded to 25 kHz steps,
    // then taken modulo 4000, e.g. 390,012,500 Hz gives 390,018,750 / 25,000 = 15600, and 15600 %
    // 4000 = 3600. The next three fields are the first three words of Data.
    case MeasureType_Tetra:
        return tr("%1: TETRA MCC: %2,MNC: %3,LA: %4")
            .arg(((stEntry.Freq + 6250) / 25000) % 4000)
            .arg(word(stEntry.Data, 0))
            .arg(word(stEntry.Data, 1))
            .arg(word(stEntry.Data, 2));
    case MeasureType_Dmr: return tr("%1: DMR").arg(Text_Frequency(stEntry.Freq, true));
    default: return tr("%1:  Unknown carrier...").arg(Text_Frequency(stEntry.Freq, true));
    }
}

QString Text_MeasurementReport(const StructMeasurement &stMeasurement)
{
    QString clstrText;
    switch (stMeasurement.MeasureType) {
    case MeasureType_Carrier: {
        const StructMeasureCarrier &c = stMeasurement.Carrier;
        clstrText += tr("Generic measurement\n\n");
        clstrText += tr("Center frequency : %1\n").arg(Text_Frequency(stMeasurement.MeasureFreq1, true));
        clstrText += tr("Carrier bandwidth: %1\n").arg(Text_Frequency(c.ChannelBw, true));
        clstrText += tr("Spectrum         : %1 - %2\n").arg(Text_Frequency(c.SpanStart, false), Text_Frequency(c.SpanStop, true));
        clstrText += tr("Background noise : %1\n").arg(c.NoiseLevel);
        clstrText += tr("SNR(noise level) : %1 dB\n").arg(c.ChannelLevel);
        clstrText += tr("SNR(left)        : %1 dB\n").arg(c.LowerBandLevel);
        clstrText += tr("SNR(right)       : %1 dB\n").arg(c.UpperBandLevel);
        break;
    }
    case MeasureType_Tetra:
    case MeasureType_Dmr: {
        const bool bTetra = stMeasurement.MeasureType == MeasureType_Tetra;
        const uint32_t *v = bTetra ? stMeasurement.Tetra.Values : stMeasurement.Dmr.Values;
        clstrText += bTetra ? tr("TETRA measurement\n\n") : tr("DMR measurement\n\n");
        clstrText += tr("Center frequency: %1\n").arg(Text_Frequency(stMeasurement.MeasureFreq1, true));
        clstrText += tr("Number of burst : %1\n").arg(v[0]);
        clstrText += tr("Logical channel : %1 (corrupt: %2)\n").arg(v[1]).arg(v[2]);
        // DMR stops after the bit counts; only TETRA adds a blank line and the level table.
        if (!bTetra) {
            clstrText += tr("Amount of bits  : %1 (Bit error: %2)\n").arg(v[3]).arg(v[4]);
            break;
        }
        clstrText += tr("Amount of bits  : %1 (Bit error: %2)\n\n").arg(v[3]).arg(v[4]);
        const int32_t *l = stMeasurement.Tetra.Levels;
        clstrText += tr("                   MIN    MAX    AVG\n");
        clstrText += tripleLine("RMS             : %1%   %2%   %3%\n", l, TripleRms);
        clstrText += tripleLine("Phase error     : %1%   %2%   %3%\n", l, TriplePhase);
        clstrText += tripleLine("Amplitude Error : %1%   %2%   %3%\n", l, TripleAmplitude);
        clstrText += tripleLine("Frequency offset: %1Hz  %2Hz  %3Hz\n", l, TripleFrequency);
        break;
    }
    default: break;
    }
    return clstrText;
}

const QFont &Text_ReportFont()
{
    // A function-local static is initialised once, thread-safely, so every call returns the same
    // font object.
    static const QFont clFont = [] {
        QFont f(QStringLiteral("monospace"));
        f.setFixedPitch(true);
        f.setStyleHint(QFont::Monospace);
        return f;
    }();
    return clFont;
}
