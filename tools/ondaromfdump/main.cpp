// OndaroMfDump: summarises monitor files (.mf), given one by one or as folders.
//
//   OndaroMfDump [--events N] FILE|FOLDER...
//
// Per file: the header, the number of records of each kind, the time span of the measurements,
// per record configuration the spectra with the frequency of their peak, and the first events.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QVector>
#include <cstdio>
#include <memory>

#include "monitorrecords.h"
#include "ondarofileformat.h"

namespace {
// Running totals for one record configuration: the number of spectra, the trace range of the
// current run, the level sums per bin, and the sum and count of the noise levels that were
// present.
struct SpectrumSum {
    quint64 count = 0;
    quint64 start = 0, stop = 0;
    QVector<double> sum; // level sums per bin
    qint64 noiseSum = 0;
    quint64 noiseCount = 0;
};

// Formats seconds since the epoch in UTC, e.g. 0 gives "1970-01-01 00:00:00 UTC".
QString timeText(qint64 t)
{
    return QDateTime::fromSecsSinceEpoch(t, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QStringLiteral(" UTC");
}

// Reads a fixed-size char field up to its first NUL, or up to its full size when it has none.
QString field(const char *text, size_t size)
{
    return QString::fromUtf8(text, static_cast<int>(qstrnlen(text, static_cast<uint>(size))));
}
// Needs an array field, since sizeof must give the field's size and not a pointer's.
#define FIELD(f) field(f, sizeof(f))

// Returns 1 only when the file cannot be opened. A read that stops early is reported, but the
// function still returns 0.
int dumpFile(const QString &path, int maxEvents)
{
    COndaroFileFormat file;
    StructMonitorFileHeader header;
    const QString error = file.Read_Open(path, &header, 0);
    printf("%s\n", qUtf8Printable(QDir::toNativeSeparators(path)));
    if (!error.isEmpty()) {
        printf("  cannot read: %s\n", qUtf8Printable(error));
        return 1;
    }
    printf("  location '%s', device '%s', written by '%s'\n", qUtf8Printable(FIELD(header.LocationName)),
           qUtf8Printable(FIELD(header.DeviceSer)), qUtf8Printable(FIELD(header.Creator)));
    // kinds[k] is the printed name for RecordKind k. Kinds of 10 and above are not counted.
    static const char *const kinds[] = {"?", "header", "record configuration", "event configuration", "receiver",
                                        "record assignment", "event assignment", "measurement", "event", "debug event"};
    // counts[1] starts at 1 for the header that Read_Open already took. Index 0 is never printed.
    quint64 counts[10] = {1, 1}; // the file's own header
    qint64 first = 0, last = 0;
    QMap<quint32, SpectrumSum> spectra;
    QMap<quint32, QString> cfgNames;
    QStringList events;
    auto rec = std::make_unique<StructMonitorRecord>();
    QString readError;
    uint8_t r;
    while ((r = file.Read_Record(rec.get(), &readError)) == MonitorFile_Ok) {
        const quint8 kind = rec->RecordKind;
        if (kind < 10)
            ++counts[kind];
        if (kind == MonitorRecord_RecordCfg)
            cfgNames[rec->RecordCfg.RecordCfgNr] = FIELD(rec->RecordCfg.RecordCfgName);
        if (kind == MonitorRecord_Measurement) {
            const StructMeasurement &m = rec->Measurement;
            // first stays 0 until a measurement is seen, and this also decides whether the time
            // span is printed.
            if (!first || m.MeasureTime < first)
                first = m.MeasureTime;
            last = qMax<qint64>(last, m.MeasureTime);
            // Only measurement types from SpectrumAvg to SpectrumHdr with at most MonitorMaxBins
            // bins are summed.
            if (m.MeasureType >= MeasureType_SpectrumAvg && m.MeasureType <= MeasureType_SpectrumHdr
                && m.Spectrum.BinCount <= MonitorMaxBins) {
                SpectrumSum &s = spectra[m.RecordCfgNr];
                // A new bin count or start frequency restarts the totals for that configuration,
                // so only the last run of same-shaped spectra is reported. For example, 400-bin
                // spectra followed by 200-bin ones leave only the 200-bin ones.
                if (s.sum.size() != int(m.Spectrum.BinCount) || s.start != m.Spectrum.TraceStart) {
                    s = SpectrumSum();
                    s.sum.fill(0.0, int(m.Spectrum.BinCount));
                    s.start = m.Spectrum.TraceStart;
                    s.stop = m.Spectrum.TraceStop;
                }
                ++s.count;
                for (uint b = 0; b < m.Spectrum.BinCount; ++b)
                    s.sum[int(b)] += m.Spectrum.Bins[b];
                // A spectrum whose noise level is MonitorNoLevel adds to the bin sums but not to
                // the noise mean.
                if (m.Spectrum.NoiseLevel != MonitorNoLevel) {
                    s.noiseSum += m.Spectrum.NoiseLevel;
                    ++s.noiseCount;
                }
            }
        }
        // Only the first maxEvents events are kept as text, while counts still covers all of them.
        // A value of 0 or less keeps none.
        if (kind == MonitorRecord_Event && events.size() < maxEvents)
            events << QStringLiteral("%1: %2").arg(timeText(rec->Event.EventStart), FIELD(rec->Event.Text).simplified());
    }
    // Any result other than end of file, NoNewData included, is printed with the reader's text.
    if (r != MonitorFile_EndOfFile)
        printf("  reading stopped: %s\n", qUtf8Printable(readError));
    file.Read_Close();
    QStringList parts;
    for (int k = 1; k < 10; ++k)
        if (counts[k])
            parts << QStringLiteral("%1 %2").arg(counts[k]).arg(QLatin1String(kinds[k]));
    printf("  records: %s\n", qUtf8Printable(parts.join(QStringLiteral(", "))));
    if (first)
        printf("  measurements from %s to %s\n", qUtf8Printable(timeText(first)), qUtf8Printable(timeText(last)));
    for (auto it = spectra.constBegin(); it != spectra.constEnd(); ++it) {
        const SpectrumSum &s = it.value();
        int peak = 0;
        // The peak is the bin with the highest sum, and ties keep the lowest bin. Every spectrum
        // adds to every bin, so the highest sum is also the highest mean.
        for (int b = 1; b < s.sum.size(); ++b)
            if (s.sum[b] > s.sum[peak])
                peak = b;
        // The bin width is the span divided by the point count, and the peak is placed at its
        // bin's centre. For example, 100000000..102000000 Hz with 400 points gives 5000 Hz bins,
        // and peak bin 10 gives 100000000 + 10.5 × 5000 = 100052500 Hz, printed as 100.0525 MHz.
        const double bin = s.sum.isEmpty() ? 0 : double(s.stop - s.start) / s.sum.size();
        const double peakHz = double(s.start) + (peak + 0.5) * bin;
        // The name comes from the record configuration record, or else the configuration number is
        // shown. The dB value is the peak bin's sum divided by the number of spectra.
        printf("  '%s': %llu spectra of %d points, %.6f - %.6f MHz; mean peak %.4f MHz at %.0f dB",
               qUtf8Printable(cfgNames.value(it.key(), QString::number(it.key()))), static_cast<unsigned long long>(s.count),
               int(s.sum.size()), s.start / 1e6, s.stop / 1e6, peakHz / 1e6, s.count ? s.sum[peak] / s.count : 0.0);
        if (s.noiseCount)
            printf(", noise %.0f dB", double(s.noiseSum) / s.noiseCount);
        printf("\n");
    }
    for (const QString &e : qAsConst(events))
        printf("  event %s\n", qUtf8Printable(e));
    // The total is printed only when some events were left out of the list.
    if (counts[MonitorRecord_Event] > quint64(events.size()))
        printf("  ... %llu events in all\n", static_cast<unsigned long long>(counts[MonitorRecord_Event]));
    return 0;
}
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("OndaroMfDump"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Summarises monitor files."));
    parser.addHelpOption();
    const QCommandLineOption events(QStringLiteral("events"), QStringLiteral("Events to list per file [3]."),
                                    QStringLiteral("n"), QStringLiteral("3"));
    parser.addOption(events);
    parser.addPositionalArgument(QStringLiteral("paths"), QStringLiteral("Monitor files or folders."));
    parser.process(app);
    QStringList files;
    for (const QString &p : parser.positionalArguments()) {
        // A folder adds its *.mf files sorted by name, without going into subfolders. Any other
        // path is taken as given, whatever its extension.
        if (QFileInfo(p).isDir()) {
            const QStringList names = QDir(p).entryList({QStringLiteral("*.mf")}, QDir::Files, QDir::Name);
            for (const QString &n : names)
                files << QDir(p).filePath(n);
        } else {
            files << p;
        }
    }
    if (files.isEmpty()) {
        fprintf(stderr, "OndaroMfDump: no monitor file given or found\n");
        return 1;
    }
    int rc = 0;
    for (const QString &f : qAsConst(files))
        rc |= dumpFile(f, parser.value(events).toInt());
    return rc;
}
