/*
 * Builds seed inputs for the fuzz targets by encoding zeroed monitor records with the codec, so
 * every seed starts out well formed. blank gives a zeroed record of one kind, block encodes it,
 * and blocks collects one block per block type in a fixed order. container puts content behind a
 * block header it writes, and files joins the file magic and those blocks into whole data and
 * configuration files. writeIfAsked writes any list of seeds to the folder named by the
 * environment variable and then ends the process.
 */
#pragma once
// Seed inputs for the fuzz targets: small valid files and blocks made with the codec.
// A target started with ONDARO_FUZZ_MAKE_SEEDS=<folder> writes its seeds there and exits.
#include "codec.h"
#include "ondarofileformat.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <cstdlib>
#include <cstring>

namespace FuzzSeeds {

inline QByteArray block(const StructMonitorRecord &r)
{
    // The 16384-byte scratch buffer must hold any of these records; the length the encoder returns
    // then trims it.
    QByteArray out(16384, 0);
    const uint32_t n = Codec_Encode_Record(r, reinterpret_cast<uint8_t *>(out.data()), uint32_t(out.size()));
    // A result of 0 or an error code gives an empty array, so a failed encode still keeps its
    // place in the list.
    out.resize(n == 0 || Codec_IsError(n) ? 0 : int(n));
    return out;
}

inline StructMonitorRecord blank(uint8_t kind)
{
    StructMonitorRecord r;
    // Zeroing the whole record, padding and unused union members included, leaves no field holding
    // leftover stack bytes.
    std::memset(&r, 0, sizeof r);
    r.RecordKind = kind;
    return r;
}

// One block of every block type.
inline QList<QByteArray> blocks()
{
    // The order is fixed and files() picks blocks by index: 0 header, 1-6 record configurations,
    // 7-17 event configurations, 18 receiver info, 19 record job, 20 event job, 21-28
    // measurements, 29 event, 30 debug event. Adding or removing a block before 30 shifts those
    // picks.
    QList<QByteArray> list;
    StructMonitorRecord h = blank(MonitorRecord_Header);
    h.Header.Version = 1;
    std::strcpy(h.Header.LocationName, "Fuzz");
    list << block(h);
    for (uint8_t t = 1; t <= 6; ++t) {
        StructMonitorRecord r = blank(MonitorRecord_RecordCfg);
        r.RecordCfg.RecordCfgType = t;
        std::strcpy(r.RecordCfg.RecordCfgName, "cfg");
        list << block(r);
    }
    for (uint8_t t : {0x20, 0x21, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38}) {
        StructMonitorRecord r = blank(MonitorRecord_EventCfg);
        r.EventCfg.EventCfgType = t;
        list << block(r);
    }
    list << block(blank(MonitorRecord_SdrInfo));
    StructMonitorRecord ar = blank(MonitorRecord_AssignRecord);
    ar.AssignRecord.RunType = 1;
    list << block(ar);
    StructMonitorRecord ae = blank(MonitorRecord_AssignEvent);
    ae.AssignEvent.StartCmdType = 2;
    std::strcpy(ae.AssignEvent.CommandLine, "echo event");
    list << block(ae);
    for (uint8_t t = 1; t <= 8; ++t) {
        StructMonitorRecord m = blank(MonitorRecord_Measurement);
        m.Measurement.MeasureType = t;
        // Types 1 to 5 get 32 bins, and type 5 also two found entries. Types 6 to 8 get no bins,
        // and type 6 gets 16 carrier samples instead.
        m.Measurement.Spectrum.BinCount = t <= 5 ? 32 : 0;
        m.Measurement.Spectrum.FoundCount = t == 5 ? 2 : 0;
        if (t == 6)
            m.Measurement.Carrier.SampleCount = 16;
        list << block(m);
    }
    StructMonitorRecord e = blank(MonitorRecord_Event);
    std::strcpy(e.Event.Text, "event text");
    list << block(e);
    // The same event is reused, with only its kind changed.
    e.RecordKind = MonitorRecord_EventDebug;
    list << block(e);
    return list;
}

inline QByteArray container(const QByteArray &content, uint8_t flags)
{
    // Ten zero bytes reserve the front for the block header, which Codec_Write_BlockHeader fills
    // in from the flags and the content length.
    QByteArray out(10, 0);
    out += content;
    Codec_Write_BlockHeader(0, flags, reinterpret_cast<uint8_t *>(out.data()), uint32_t(content.size()));
    return out;
}

// Small valid files: header only, every kind, records inside containers, a configuration file.
inline QList<QByteArray> files()
{
    const QList<QByteArray> all = blocks();
    // Only the first 28 bytes of the magic are taken.
    const QByteArray magic(COndaroFileFormat::kDataMagic, 28);
    QByteArray every = magic;
    for (const QByteArray &b : all)
        every += b;
    // The packed seed is the header, then a flags-0 container of the event job (20) and event
    // (29), then a flags-1 container of the debug event (30), then the debug event again outside
    // any container.
    QByteArray packed = magic + all[0] + container(all[20] + all[29], 0) + container(all[30], 1) + all[30];
    QByteArray config(COndaroFileFormat::kConfigMagic, 28);
    // The configuration seed carries blocks 0 to 23: the header, every configuration, receiver and
    // job block, and the first three measurements.
    for (int i = 0; i < 24; ++i)
        config += all[i];
    return {magic + all[0], every, packed, config};
}

inline void writeIfAsked(const QList<QByteArray> &seeds)
{
    // Without the variable the call returns and fuzzing goes on. With it, seeds are written as
    // seed0, seed1, ... in that folder, and the process exits with 1 on the first failed open or
    // short write, otherwise with 0.
    const char *dir = std::getenv("ONDARO_FUZZ_MAKE_SEEDS");
    if (!dir)
        return;
    int n = 0;
    for (const QByteArray &s : seeds) {
        QFile f(QString::fromLocal8Bit(dir) + QStringLiteral("/seed%1").arg(n++));
        if (!f.open(QIODevice::WriteOnly) || f.write(s) != s.size())
            std::exit(1);
    }
    std::exit(0);
}
}
