#pragma once
// A recorder started as a process in a folder of its own: program folder with the recorder and
// a driver plug-in, location settings, status file, record and device configuration paths.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <memory>

#include "ondarofileformat.h"
#include "testenv.h"

struct RecorderStatus {
    int action = 0x7FFFFFFF;
    int result = 0x7FFFFFFF;
    quint32 seq = 0;
    QString message;
};

class RecorderCase
{
public:
    QString dir, program, ini, status, devcfg, reccfg, results;

    // driverFile: the plug-in to place beside the recorder.
    explicit RecorderCase(const QString &name, const QString &driverFile)
    {
        dir = TestEnv::root() + QLatin1Char('/') + name;
        QDir(dir).removeRecursively();
        QDir().mkpath(dir + "/prog");
        program = dir + "/prog/OndaroRecord";
        QFile::link(TestEnv::binDir() + "/OndaroRecord", program);
        QFile::copy(driverFile, dir + "/prog/" + QFileInfo(driverFile).fileName());
        ini = dir + "/ondarolocation.ini";
        status = dir + "/velrecordstatus.ini";
        devcfg = dir + "/generate.velcfg";
        reccfg = dir + "/record.velcfg";
        results = dir + "/results";
        QFile f(ini);
        if (f.open(QIODevice::WriteOnly))
            f.write("LocationName=Testplatz\n[Sdr]\nSearchTimeOut=30\nSearchInterval=2\n[Record]\nRecordPath=" + results.toUtf8()
                    + "\nBaseFileName=rec\nMaxAge=0\nMinDiskSpace=0\n");
    }

    QStringList args() const { return {"--config", ini, "--message", status, "--devcfg", devcfg, "--reccfg", reccfg}; }

    RecorderStatus readStatus() const
    {
        RecorderStatus s;
        if (!QFileInfo::exists(status))
            return s;
        QSettings st(status, QSettings::IniFormat);
        s.seq = st.value("SequenceNr").toUInt();
        s.action = st.value("LastAction", 0x7FFFFFFF).toInt();
        s.result = st.value("LastActionResult", 0x7FFFFFFF).toInt();
        s.message = st.value("Message").toString();
        return s;
    }

    void start(QProcess &p, const QStringList &env, const QStringList &extra = {}) const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const QString &kv : env)
            e.insert(kv.section('=', 0, 0), kv.section('=', 1));
        p.setProcessEnvironment(e);
        p.setWorkingDirectory(dir);
        p.start(program, extra + args());
        p.waitForStarted(30000);
    }

    // Runs to the end; the exit code, or -1000 when it did not end in time.
    int run(const QStringList &env, const QStringList &extra = {}, QByteArray *output = nullptr) const
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        start(p, env, extra);
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return -1000;
        }
        if (output)
            *output = p.readAll();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1001;
    }

    // Every record of the monitor files in the result folder, file by file in name order.
    QList<QList<StructMonitorRecord>> readResults(QStringList *names = nullptr) const
    {
        QList<QList<StructMonitorRecord>> files;
        const QStringList list = QDir(results).entryList({"*.mf"}, QDir::Files, QDir::Name);
        if (names)
            *names = list;
        for (const QString &n : list) {
            COndaroFileFormat f;
            StructMonitorFileHeader h;
            QList<StructMonitorRecord> records;
            if (!f.Read_Open(results + "/" + n, &h, 0).isEmpty()) {
                files << records;
                continue;
            }
            auto rec = std::make_unique<StructMonitorRecord>();
            rec->RecordKind = MonitorRecord_Header;
            rec->Header = h;
            records << *rec;
            QString err;
            while (f.Read_Record(rec.get(), &err) == MonitorFile_Ok)
                records << *rec;
            files << records;
        }
        return files;
    }
};
