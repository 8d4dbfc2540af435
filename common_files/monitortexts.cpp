/*
 * Turns record, measurement and event type codes with their frequencies or limits into display
 * texts, each passing through Qt translation under one context. Text_Frequency picks the largest
 * unit that has a nonzero part, and Text_Channel splits a frequency into whole MHz, a 25 kHz
 * channel number and an offset. The *Type functions choose a name by code and append values unless
 * the first value carries the "no value" marker. The *Cfg functions read the union member that
 * matches the configuration type and hand its values to the *Type functions; an unknown code gives
 * "Unknown: n, (a;b)".
 */
#include "monitortexts.h"

#include <QCoreApplication>

namespace {

QString tr(const char *text)
{
    // Every text, including the unit names that Text_Frequency passes in, is looked up under this
    // single context, so translations must be filed under it.
    return QCoreApplication::translate("CVirtualMonitorFileFormat", text);
}

// digits = number of decimal places the value has before trailing zeros are dropped.
QString fraction(uint64_t value, int digits)
{
    // The value is left-padded to the given digits and then loses its trailing zeros. For example,
    // 6250 with 6 digits becomes "006250" and then "00625". Callers pass only nonzero values; a
    // zero would leave an empty string.
    QString s = QString::number(value).rightJustified(digits, QLatin1Char('0'));
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    return s;
}

QString unknown(uint8_t type, const QString &first, const QString &second)
{
    // For example, type 7 with "a" and "b" gives "Unknown: 7, (a;b)".
    return tr("Unknown: ") + QString::number(type) + QStringLiteral(", (") + first + QLatin1Char(';') +
           second + QLatin1Char(')');
}

// Channel offset in Hz as kHz with up to three decimals.
QString khz(int64_t hz)
{
    // Three decimals are printed, then trailing zeros and a bare point are dropped. 3125 becomes
    // "3.125", 2000 goes "2.000" to "2" and -9375 becomes "-9.375".
    QString s = QString::number(double(hz) / 1000.0, 'f', 3);
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    return s;
}

} // namespace

QString Text_Frequency(uint64_t f, bool withUnit, bool blank)
{
    // g is whole GHz, m is MHz within the GHz and r is Hz below the MHz. k and h, the whole kHz
    // and the Hz below them, matter only when g and m are both 0, that is below 1 MHz.
    const uint64_t g = f / 1000000000ull;
    const uint64_t m = (f / 1000000ull) % 1000;
    const uint64_t r = f % 1000000ull;
    const uint64_t k = f / 1000;
    const uint64_t h = f % 1000;
    QString text;
    const char *unit;
    if (g != 0) {
        text = QString::number(g);
        // Above 1 GHz the MHz part always shows three digits, and the Hz part is appended with all
        // six digits. 2 400 000 000 gives "2", while 1 234 500 000 gives "1.234" followed by
        // "500000".
        if (m != 0 || r != 0)
            text += QLatin1Char('.') + QString::number(m).rightJustified(3, QLatin1Char('0'));
        if (r != 0)
            text += QString::number(r).rightJustified(6, QLatin1Char('0'));
        unit = "GHz";
    } else if (m != 0) {
        text = QString::number(m);
        if (r != 0)
            text += QLatin1Char('.') + fraction(r, 6);
        unit = "MHz";
    } else if (k != 0) {
        text = QString::number(k);
        if (h != 0)
            text += QLatin1Char('.') + fraction(h, 3);
        unit = "kHz";
    } else {
        text = QString::number(h);
        unit = "Hz";
    }
    // The unit follows the number directly unless blank is set; for example, "12.5kHz" or "12.5
    // kHz".
    if (withUnit) {
        if (blank)
            text += QLatin1Char(' ');
        text += tr(unit);
    }
    return text;
}

QString Text_Channel(uint64_t f)
{
    // The channel number rounds to the nearest 25 kHz step by adding 6250 first. For example, 390
    // 018 750 Hz gives "390MHz", channel (390 025 000 / 25000) % 4000 = 3601, and remainder 18750.
    // The remainder selects "-6.25 kHz", so the result is "390MHz CH: 3601-6.25 kHz".
    QString text = tr("%1MHz").arg((f / 1000000ull) % 1000);
    text += tr(" CH: %1").arg(((f + 6250) / 25000) % 4000);
    const uint64_t r = f % 25000;
    if (r == 0)
        text += tr("+0 kHz");
    else if (r == 6250)
        text += tr("+6.25 kHz");
    else if (r == 12500)
        text += tr("+12.5 kHz");
    else if (r == 18750)
        text += tr("-6.25 kHz");
    else if (r <= 15625)
        text += tr("+%1 kHz").arg(khz(int64_t(r)));
    else
        text += tr("%1 kHz").arg(khz(int64_t(r) - 25000));
    return text;
}

QString Text_RecordType(uint8_t type, uint64_t first, uint64_t second)
{
    // A value whose top bit is set, such as uint64_t(-1), means "no values", and only the name is
    // returned. The check looks at first alone.
    const bool values = int64_t(first) >= 0;
    switch (type) {
    // Type 0 is named like Stop.
    case 0:
    case RecordType_Stop:
        return tr("Stop");
    case RecordType_Spectrum:
    case RecordType_Scan: {
        QString text = type == RecordType_Spectrum ? tr("Spectrum") : tr("Scan carrier");
        if (values)
            text += tr(" %1 to %2").arg(Text_Frequency(first, false), Text_Frequency(second, true));
        return text;
    }
    case RecordType_Carrier:
    case RecordType_Dmr: {
        QString text = type == RecordType_Carrier ? tr("Generic carrier") : tr("DMR");
        if (values)
            text += tr(": %1").arg(Text_Frequency(first, true));
        return text;
    }
    case RecordType_Tetra: {
        QString text = tr("TETRA");
        if (values)
            text += tr(": %1").arg(Text_Channel(first));
        return text;
    }
    default:
        // Unknown types print both values as frequencies, whatever they hold.
        return unknown(type, Text_Frequency(first, true), Text_Frequency(second, true));
    }
}

QString Text_RecordCfg(const StructRecordCfg &cfg)
{
    // Only the union member that matches the type is read; every other type, Stop included, gets
    // no values.
    switch (cfg.RecordCfgType) {
    case RecordType_Spectrum:
    case RecordType_Scan:
        return Text_RecordType(cfg.RecordCfgType, cfg.Spectrum.StartFreq, cfg.Spectrum.StopFreq);
    case RecordType_Carrier:
    case RecordType_Tetra:
    case RecordType_Dmr:
        return Text_RecordType(cfg.RecordCfgType, cfg.Carrier.CenterFreq, uint64_t(-1));
    default:
        return Text_RecordType(cfg.RecordCfgType, uint64_t(-1), uint64_t(-1));
    }
}

QString Text_MeasurementType(uint8_t type, uint64_t first, uint64_t second)
{
    // The names are indexed by type - 1, so their order must follow EnumMeasureType from 1 to 8.
    static const char *const names[] = {"Spectrum (avg)", "Spectrum (min)", "Spectrum (max)", "Spectrum (HDR)",
                                        "Spectrum & Find", "Carrier", "TETRA", "DMR"};
    // The range check comes before the index into names, which has exactly eight entries.
    if (type == 0 || type > MeasureType_Dmr)
        return unknown(type, Text_Frequency(first, true), Text_Frequency(second, true));
    QString text = tr(names[type - 1]);
    if (int64_t(first) < 0)
        return text;
    // Spectrum types 1 to 5 show a range, while Carrier, TETRA and DMR show the first value as a
    // channel.
    if (type <= MeasureType_SpectrumFind)
        text += tr(" %1-%2").arg(Text_Frequency(first, false), Text_Frequency(second, true));
    else
        text += tr(" : %1").arg(Text_Channel(first));
    return text;
}

QString Text_EventType(uint8_t type, int64_t first, int64_t second)
{
    // Only the first value is tested against MonitorNoEventValue. The debug, info, warning and
    // error texts print both numbers even when they carry the marker.
    const bool values = first != MonitorNoEventValue;
    const QString a = QString::number(first);
    const QString b = QString::number(second);
    switch (type) {
    case EventType_Debug1: return tr("Debug 1 (%1;%2)").arg(a, b);
    case EventType_Debug2: return tr("Debug 2 (%1;%2)").arg(a, b);
    case EventType_Debug3: return tr("Debug 3 (%1;%2)").arg(a, b);
    case EventType_Info: return tr("Info (%1;%2)").arg(a, b);
    case EventType_Warning: return tr("Warning (%1;%2)").arg(a, b);
    case EventType_Error: return tr("Error (%1;%2)").arg(a, b);
    case EventType_RecordStart: return tr("Record start");
    case EventType_RecordEnd: return tr("Record end");
    case EventType_Reboot: return tr("Reboot");
    case EventType_Temperature: {
        QString text = tr("Temperature");
        if (values)
            text += tr(": %1 to %2").arg(a, b) + QChar(0x00B0);
        return text;
    }
    case EventType_GpsLost: return tr("GPS");
    case EventType_Noise:
    case EventType_Power:
    case EventType_Snr: {
        QString text = type == EventType_Noise ? tr("Background noise")
                       : type == EventType_Power ? tr("Power level")
                                                 : tr("SNR level");
        if (values)
            text += tr(" %1 to %2dB").arg(a, b);
        return text;
    }
    case EventType_Peaks: {
        QString text = tr("Peak detection");
        if (values)
            text += tr(" %1Hz, >%2dB").arg(a, b);
        return text;
    }
    case EventType_AmplitudeError: return tr("Amplitude error");
    case EventType_PhaseError: return tr("Phase error");
    case EventType_RmsError: return tr("RMS error");
    case EventType_BitError: return tr("Bit error");
    case EventType_BlockError: return tr("Block error");
    default: return unknown(type, a, b);
    }
}

QString Text_EventCfg(const StructEventCfg &cfg)
{
    switch (cfg.EventCfgType) {
    case EventType_Temperature:
        return Text_EventType(cfg.EventCfgType, cfg.Temperature.LowerLimit, cfg.Temperature.UpperLimit);
    case EventType_Noise:
    case EventType_Power:
        return Text_EventType(cfg.EventCfgType, cfg.Level.LowerLimit, cfg.Level.UpperLimit);
    case EventType_Snr:
        return Text_EventType(cfg.EventCfgType, cfg.Snr.LowerLimit, cfg.Snr.UpperLimit);
    case EventType_Peaks:
        // The order is swapped against the struct: PeakBandwidth goes first and PeakLevel second,
        // as Text_EventType expects.
        return Text_EventType(cfg.EventCfgType, cfg.Peaks.PeakBandwidth, cfg.Peaks.PeakLevel);
    default:
        // GPS lost and the error types carry no limits, so they are passed as the marker and only
        // their names are shown.
        return Text_EventType(cfg.EventCfgType, MonitorNoEventValue, MonitorNoEventValue);
    }
}
