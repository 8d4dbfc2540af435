#pragma once
// The real recorder on the simulated receiver, writing monitor files into its result folder:
// a spectrum job and a power-level event on the tone, whose command appends a line to a file.
#include <QProcess>
#include <QTest>

#include "helper_recorder.h"
#include "recordcfgbuilder.h"
#include "systemsignalling.h"

namespace RecorderRun {
inline int lineCount(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
}

inline QString commandFile(const RecorderCase &c) { return c.dir + "/command.log"; }

inline QString prepare(const RecorderCase &c)
{
    using namespace RecordCfgBuilder;
    File cfg;
    cfg.Header = header("Testplatz");
    const quint32 loc = cfg.Header.LocationNr;
    cfg.Sdrs << sdr("RtlSdr", "00000001");
    cfg.RecordCfgs << spectrum(1, "Band", 99000000, 101000000, 500, 2000, 250);
    cfg.AssignRecords << assignRecord(1, loc, 1, cfg.Sdrs[0].SdrNr);
    cfg.EventCfgs << powerLevel(1, "Tone", 100490000, 100510000, -127, -80);
    cfg.AssignEvents << assignEvent(1, loc, 1, cfg.Sdrs[0].SdrNr, 1,
                                    "/bin/sh -c \"echo fired >> '" + commandFile(c).toUtf8() + "'\"");
    return write(c.reccfg, cfg);
}

inline void start(const RecorderCase &c, QProcess &p)
{
    c.start(p, {"LD_LIBRARY_PATH=" + QStringLiteral(ONDARO_SIM_DIR), "ONDARO_SIM_TONES=100500000:-20",
                "ONDARO_SIM_DEVICES=1"});
}

inline bool quit(QProcess &p)
{
    return QSystemSignalling::SetEventQ(QStringLiteral("OndaroRecord_Quit")) && p.waitForFinished(30000)
           && p.exitCode() == 0;
}
}
