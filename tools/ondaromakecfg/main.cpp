// OndaroMakeCfg: writes a record configuration file for one location.
//
//   OndaroMakeCfg --out record.velcfg --location NAME (--sdr SERIAL... | --from-devcfg FILE)
//                 --band START:STOP [--points N] [--jobtime MS] [--collect MS]
//                 [--event FROM:TO:UPPER] [--command "program arg..."]
//
// --from-devcfg takes the receivers of a device configuration file that the recorder wrote
// with --generate. Every receiver gets one loop job measuring the band (frequencies in Hz). --event adds a
// power-level event on the channel FROM..TO of the first receiver's job, reported while the
// channel's level is above UPPER dB, which runs --command (a program and its arguments).
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

#include "recordcfgbuilder.h"

using namespace RecordCfgBuilder;

namespace {
// Parses "A:B" into two unsigned 64-bit numbers. It is true only when there are exactly two parts,
// both parse, and A is strictly below B, so "100:100", "200:100" and "1:2:3" all fail. a and b are
// left untouched only when the part count is wrong.
bool parsePair(const QString &text, quint64 &a, quint64 &b)
{
    const QStringList p = text.split(QLatin1Char(':'));
    bool ok1 = false, ok2 = false;
    if (p.size() != 2)
        return false;
    a = p[0].toULongLong(&ok1);
    b = p[1].toULongLong(&ok2);
    return ok1 && ok2 && a < b;
}
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("OndaroMakeCfg"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes a record configuration file for one location."));
    parser.addHelpOption();
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("File to write."), QStringLiteral("file"));
    const QCommandLineOption location(QStringLiteral("location"), QStringLiteral("Location name."), QStringLiteral("name"));
    // --sdr-type has a default, so it is never checked below. It applies alike to every --sdr
    // serial.
    const QCommandLineOption sdrType(QStringLiteral("sdr-type"), QStringLiteral("Receiver type [RtlSdr]."),
                                     QStringLiteral("type"), QStringLiteral("RtlSdr"));
    const QCommandLineOption sdrOpt(QStringLiteral("sdr"), QStringLiteral("Receiver serial (repeatable)."), QStringLiteral("serial"));
    const QCommandLineOption devcfg(QStringLiteral("from-devcfg"), QStringLiteral("Take the receivers of this device configuration file."),
                                    QStringLiteral("file"));
    const QCommandLineOption band(QStringLiteral("band"), QStringLiteral("Band START:STOP in Hz."), QStringLiteral("range"));
    const QCommandLineOption points(QStringLiteral("points"), QStringLiteral("Spectrum points [400]."), QStringLiteral("n"),
                                    QStringLiteral("400"));
    const QCommandLineOption jobTime(QStringLiteral("jobtime"), QStringLiteral("Record length in ms [60000]."),
                                     QStringLiteral("ms"), QStringLiteral("60000"));
    const QCommandLineOption collect(QStringLiteral("collect"), QStringLiteral("Collection time per spectrum in ms [1000]."),
                                     QStringLiteral("ms"), QStringLiteral("1000"));
    const QCommandLineOption event(QStringLiteral("event"), QStringLiteral("Power-level event FROM:TO:UPPER (Hz, Hz, dB)."),
                                   QStringLiteral("spec"));
    const QCommandLineOption command(QStringLiteral("command"), QStringLiteral("Command of the event."), QStringLiteral("line"));
    parser.addOptions({out, location, sdrType, sdrOpt, devcfg, band, points, jobTime, collect, event, command});
    // QCommandLineParser::process prints the help and ends the program for --help. It also ends
    // the program with an error for unknown options.
    parser.process(app);

    // Prints the reason to stderr and yields exit code 1, so each check below can simply return
    // it.
    auto fail = [](const char *text) {
        fprintf(stderr, "OndaroMakeCfg: %s\n", text);
        return 1;
    };
    // At least one receiver source is needed. Both --sdr and --from-devcfg may be given, and their
    // receivers are then combined in one list.
    if (!parser.isSet(out) || !parser.isSet(location) || !parser.isSet(band)
        || (parser.values(sdrOpt).isEmpty() && !parser.isSet(devcfg)))
        return fail("--out, --location, --band and --sdr or --from-devcfg are needed (see --help)");
    quint64 start = 0, stop = 0;
    if (!parsePair(parser.value(band), start, stop))
        return fail("--band needs START:STOP in Hz");
    bool ok = false;
    const uint n = parser.value(points).toUInt(&ok);
    // The upper bound keeps the cast to quint16 for the spectrum's point count lossless.
    if (!ok || n < 3 || n > 4096)
        return fail("--points must be 3 to 4096");
    // Any unsigned number passes, 0 included, and no relation between job time and collection time
    // is checked.
    const uint jt = parser.value(jobTime).toUInt(&ok);
    if (!ok)
        return fail("--jobtime needs a number");
    const uint ct = parser.value(collect).toUInt(&ok);
    if (!ok)
        return fail("--collect needs a number");

    File f;
    // header() derives LocationNr from the location name, so the same name always gives the same
    // number. loc is reused for every assignment below.
    f.Header = header(parser.value(location).toUtf8());
    const quint32 loc = f.Header.LocationNr;
    // This is the only record configuration and has number 1. Its name shows the band in MHz with
    // three decimals, e.g. --band 88000000:108000000 gives "Band 88.000-108.000 MHz".
    f.RecordCfgs << spectrum(1, "Band " + QByteArray::number(start / 1e6, 'f', 3) + "-" + QByteArray::number(stop / 1e6, 'f', 3) + " MHz",
                             start, stop, static_cast<quint16>(n), jt, ct);
    // sdr() derives each receiver's SdrNr from its serial text.
    for (const QString &serial : parser.values(sdrOpt))
        f.Sdrs << sdr(parser.value(sdrType).toUtf8(), serial.toUtf8());
    // Receivers from the device configuration are appended after any --sdr ones. Only SdrInfo
    // records are taken. The first read result other than MonitorFile_Ok ends the loop, whether it
    // is end of file or an error.
    if (parser.isSet(devcfg)) {
        COndaroConfig in;
        StructMonitorFileHeader h;
        const QString error = in.Read_Open(parser.value(devcfg), &h, 0);
        if (!error.isEmpty()) {
            fprintf(stderr, "OndaroMakeCfg: %s\n", error.toLocal8Bit().constData());
            return 1;
        }
        StructMonitorRecord *r = new StructMonitorRecord;
        QString readError;
        while (in.Read_Record(r, &readError) == MonitorFile_Ok)
            if (r->RecordKind == MonitorRecord_SdrInfo)
                f.Sdrs << r->SdrInfo;
        delete r;
    }
    // Checked after both sources, so a device configuration without receivers and no --sdr ends
    // here.
    if (f.Sdrs.isEmpty())
        return fail("no receiver");
    // Each receiver gets one assignment, numbered 1, 2, … in list order. Every assignment runs
    // record configuration 1 at loc with assignRecord's defaults.
    quint32 assignNr = 0;
    for (const StructSdrInfo &s : qAsConst(f.Sdrs))
        f.AssignRecords << assignRecord(++assignNr, loc, 1, s.SdrNr);
    // --command is optional. Without it the event's command line is empty.
    if (parser.isSet(event)) {
        const QStringList p = parser.value(event).split(QLatin1Char(':'));
        bool a = false, b = false, c = false;
        if (p.size() != 3)
            return fail("--event needs FROM:TO:UPPER");
        // Same rule as parsePair for FROM and TO. UPPER is a signed int, so negative dB values
        // such as "144000000:146000000:-60" are accepted.
        const quint64 from = p[0].toULongLong(&a), to = p[1].toULongLong(&b);
        const int upper = p[2].toInt(&c);
        if (!a || !b || !c || from >= to)
            return fail("--event needs FROM:TO:UPPER");
        // Event configuration 1 gets its name from FROM with four decimals, e.g. "Channel 144.0000
        // MHz busy". The lower limit is fixed at -127 and the upper limit comes from --event.
        f.EventCfgs << powerLevel(1, "Channel " + QByteArray::number(from / 1e6, 'f', 4) + " MHz busy", from, to, -127, upper);
        // Event job 1 binds event configuration 1 to the first receiver and to record job 1.
        // Record job 1 is that receiver's assignment from the loop above.
        f.AssignEvents << assignEvent(1, loc, 1, f.Sdrs.first().SdrNr, 1, parser.value(command).toUtf8());
    }
    // Nothing is opened for writing before this call, so every earlier failure leaves no output
    // file.
    const QString error = write(parser.value(out), f);
    if (!error.isEmpty()) {
        fprintf(stderr, "OndaroMakeCfg: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
