/*
 * Implements the CfgTest helpers: paths under the test root, a sqlite3 child process that reads a
 * database from outside the code under test, file byte helpers, and a sample configuration built
 * with the RecordCfgBuilder functions.
 */
#include "helper_configdoc.h"

#include <QFile>
#include <QProcess>

#include "testenv.h"

using namespace RecordCfgBuilder;

namespace CfgTest {
QString path(const QString &name) { return TestEnv::root() + QLatin1Char('/') + name; }

QString sqlite(const QString &database, const QString &sql)
{
    QProcess p;
    // The database and the statement are passed as two separate arguments, so the statement needs
    // no shell quoting.
    p.start(QStringLiteral("sqlite3"), {database, sql});
    // After 30 seconds a marker text is returned instead, so a comparison with the expected rows
    // fails readably.
    if (!p.waitForFinished(30000))
        return QStringLiteral("<sqlite3 did not finish>");
    // Standard error is appended to the output, so an SQL error shows up in the compared text.
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

QString writeFile(const QString &file, const File &content) { return write(file, content); }

File sampleFile()
{
    File f;
    f.Header = header("Berg");
    f.Header.DeviceNr = 77;
    copyText(f.Header.DeviceSer, sizeof f.Header.DeviceSer, "PC-Berg");
    // Jobs take the header's location number, so they belong to this location.
    const quint32 loc = f.Header.LocationNr;
    f.Sdrs << sdr("RtlSdr", "00000001") << sdr("RtlSdr", "00000002");
    f.RecordCfgs << spectrum(11, "Zeta band", 99000000, 101000000, 500, 2000, 250)
                 << spectrum(12, "Alpha band", 400000000, 401000000, 500, 2000, 250);
    f.EventCfgs << powerLevel(21, "Tone", 100490000, 100510000, -127, -80);
    // Job 31 runs record configuration 11 on the first receiver and job 32 runs configuration 12
    // on the second; both refer to receivers by their SdrNr.
    f.AssignRecords << assignRecord(31, loc, 11, f.Sdrs[0].SdrNr) << assignRecord(32, loc, 12, f.Sdrs[1].SdrNr);
    // Distinct creation times, with the second job the older one.
    f.AssignRecords[0].AddTime = 1700000000;
    f.AssignRecords[1].AddTime = 1600000000;
    // Event job 41 watches event configuration 21 on the first receiver and hangs on record job
    // 31.
    f.AssignEvents << assignEvent(41, loc, 21, f.Sdrs[0].SdrNr, 31, "/bin/true");
    return f;
}

QByteArray readBytes(const QString &file)
{
    QFile f(file);
    // A file that cannot be opened reads as empty, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    // True only when the file opened and every byte was written; any older content is truncated.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}
}
