// The recorder with the driver plug-in on the simulated receiver, paced in real time at
// 2.4 MS/s: one spectrum job over 1.909 MHz (408 points, one spectrum a second) and a
// power-level event. Prints the recorder's CPU use (percent of one core), its peak memory,
// the spectra written and the results dropped.
//
//   build/bench/bench_recorder [--seconds N]      (default 60)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "recordcfgbuilder.h"
#include "systemsignalling.h"

using namespace RecordCfgBuilder;

namespace {
// utime + stime of a process in seconds, from /proc/<pid>/stat.
double cpuSeconds(qint64 pid)
{
    // Splits after the last ')', so spaces in the command name cannot shift fields. Counting from
    // the state field as index 0, utime and stime are indexes 11 and 12. Returns -1 when the file
    // cannot be read.
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = f.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // The two values are clock ticks; dividing by _SC_CLK_TCK turns them into seconds.
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// Returns the trimmed text after the field name, e.g. "VmHWM:  12345 kB" gives "12345 kB", or "?"
// when the file or the field is missing.
QByteArray statusField(qint64 pid, const char *name)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return "?";
    for (const QByteArray &l : f.readAll().split('\n'))
        if (l.startsWith(name))
            return l.mid(int(qstrlen(name))).trimmed();
    return "?";
}
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 60;
    // Only a "--seconds" followed by a value is read. Values below 5 become 5, and a non-number
    // (atoi gives 0) also becomes 5.
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--seconds")
            seconds = qMax(5, atoi(argv[i + 1]));

    QTemporaryDir tmp;
    const QString dir = tmp.path();
    // The recorder binary is linked into prog rather than copied, and the plug-in is copied next
    // to that link.
    QDir().mkpath(dir + "/prog");
    // The recorder finds its plug-in in its own folder.
    QFile::link(QStringLiteral(ONDARO_RECORDER), dir + "/prog/OndaroRecord");
    QFile::copy(QFileInfo(QStringLiteral(ONDARO_RECORDER)).absolutePath() + "/OndaroDriver_RtlSdr.so",
                dir + "/prog/OndaroDriver_RtlSdr.so");
    QFile ini(dir + "/ondarolocation.ini");
    ini.open(QIODevice::WriteOnly);
    // Results go to dir/results under the base name bench; the counting loop below reads the .mf
    // files from that folder.
    ini.write("LocationName=Bench\n[Record]\nRecordPath=" + dir.toUtf8() + "/results\nBaseFileName=bench\nMaxAge=0\nMinDiskSpace=0\n");
    ini.close();

    File f;
    f.Header = header("Bench");
    const quint32 loc = f.Header.LocationNr;
    f.Sdrs << sdr("RtlSdr", "00000001");
    f.RecordCfgs << spectrum(1, "Bench band", 100000000, 101909440, 408, 3600000, 1000);
    // The spectrum job is bound to the header's location number and to the number of the single
    // receiver added above.
    f.AssignRecords << assignRecord(1, loc, 1, f.Sdrs[0].SdrNr);
    f.EventCfgs << powerLevel(1, "Tone", 100490000, 100510000, -127, -80);
    // The event job uses the same location and receiver.
    f.AssignEvents << assignEvent(1, loc, 1, f.Sdrs[0].SdrNr, 1, "/bin/true");
    const QString err = write(dir + "/record.velcfg", f);
    if (!err.isEmpty()) {
        fprintf(stderr, "cannot write the record configuration: %s\n", qPrintable(err));
        return 1;
    }

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The first tone at 100,500,000 Hz lies inside the event's 100,490,000..100,510,000 Hz range.
    // The second tone lies only in the spectrum band, which runs from 100,000,000 to 101,909,440
    // Hz.
    env.insert("LD_LIBRARY_PATH", QStringLiteral(ONDARO_RTLSDR_SIM_DIR));
    env.insert("ONDARO_SIM_PACED", "1");
    env.insert("ONDARO_SIM_TONES", "100500000:-20,101200000:-35");
    env.insert("TMPDIR", dir);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Standard output is thrown away; standard error is forwarded to this process.
    p.setStandardOutputFile(QProcess::nullDevice());
    const QString status = dir + "/status.ini";
    p.start(dir + "/prog/OndaroRecord", {"--config", dir + "/ondarolocation.ini", "--reccfg", dir + "/record.velcfg",
                                         "--devcfg", dir + "/generate.velcfg", "--message", status});
    if (!p.waitForStarted(10000)) {
        fprintf(stderr, "the recorder did not start\n");
        return 1;
    }
    const qint64 pid = p.processId();
    printf("recorder %lld running for %d s (simulated receiver paced at its sample rate) ...\n", pid, seconds);
    fflush(stdout);
    QElapsedTimer wall;
    wall.start();
    // Used as a timer: while the recorder keeps running, this returns after the given seconds. CPU
    // time and VmHWM are read next, while /proc/<pid> still exists.
    p.waitForFinished(seconds * 1000);
    const double cpu = cpuSeconds(pid);
    const double elapsed = wall.elapsed() / 1000.0;
    const QByteArray hwm = statusField(pid, "VmHWM:");

    // A status with the job summary (it names dropped results), then the end.
    qputenv("TMPDIR", dir.toUtf8());
    // TMPDIR was just set to the same folder given to the recorder. The current SequenceNr is
    // saved so that a newly written status can be told apart from the old one.
    QSettings before(status, QSettings::IniFormat);
    const uint seq = before.value("SequenceNr").toUInt();
    QSystemSignalling::SetEventQ(QStringLiteral("OndaroRecord_Status"));
    QString summary;
    // Polls for at most 50 x 100 ms = 5 s; if no new status appears, summary stays empty.
    for (int i = 0; i < 50; ++i) {
        QThread::msleep(100);
        QSettings s(status, QSettings::IniFormat);
        if (s.value("SequenceNr").toUInt() != seq) {
            summary = s.value("Message").toString();
            break;
        }
    }
    // Counting starts only after the recorder has ended or 15 s have passed.
    p.terminate();
    p.waitForFinished(15000);

    quint64 spectra = 0, events = 0;
    const QStringList files = QDir(dir + "/results").entryList({"*.mf"}, QDir::Files);
    for (const QString &n : files) {
        COndaroFileFormat in;
        StructMonitorFileHeader h;
        // Files that fail to open are skipped without being counted.
        if (!in.Read_Open(dir + "/results/" + n, &h, 0).isEmpty())
            continue;
        auto rec = std::make_unique<StructMonitorRecord>();
        QString e;
        // Each comparison adds 1 or 0, so one pass counts measurements and events.
        while (in.Read_Record(rec.get(), &e) == MonitorFile_Ok) {
            spectra += rec->RecordKind == MonitorRecord_Measurement;
            events += rec->RecordKind == MonitorRecord_Event;
        }
    }
    // Without a match, both dropped counts below print as "0".
    const QRegularExpressionMatch m = QRegularExpression("Dropped results: (\\d+), event commands: (\\d+)").match(summary);
    printf("wall time        : %.1f s\n", elapsed);
    printf("CPU use          : %.2f %% of one core (%.2f s user+system)\n", 100.0 * cpu / elapsed, cpu);
    printf("peak memory      : %s (VmHWM)\n", hwm.constData());
    printf("spectra written  : %llu (%.2f per second), events: %llu\n", static_cast<unsigned long long>(spectra),
           spectra / elapsed, static_cast<unsigned long long>(events));
    printf("dropped results  : %s, dropped event commands: %s\n", m.hasMatch() ? qPrintable(m.captured(1)) : "0",
           m.hasMatch() ? qPrintable(m.captured(2)) : "0");
    // With no answer, the message still in the status file is printed instead.
    if (summary.isEmpty())
        printf("(no status answer: %s)\n", qPrintable(QSettings(status, QSettings::IniFormat).value("Message").toString()));
    else
        printf("last status      : %s\n", qPrintable(summary.simplified()));
    return 0;
}
