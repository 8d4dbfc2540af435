/*
 * Makes each record of a record configuration file as a zeroed struct with Version 1 and the
 * caller's values, and collects them in File. write() then hands them to COndaroConfig in a fixed
 * order: header, receivers, record configurations, event configurations, record jobs, event jobs,
 * then close. The numbers that link records are chosen by the caller. header() and sdr() derive
 * LocationNr and SdrNr with Codec_Crc32 from the location name and the serial, and the assignment
 * builders take those numbers and the configuration numbers they point to. Text fields go through
 * copyText.
 */
#pragma once
// Builds the records of a record configuration file and writes them with the configuration-file
// writer. Used by OndaroMakeCfg and by the recorder's tests.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <cstring>

#include "codec.h"
#include "monitorrecords.h"
#include "ondarofileformat.h"

namespace RecordCfgBuilder {

// Zero-fills the field, then copies at most size-1 bytes, so the field always ends with a NUL. For
// example, a 40-byte text in a 32-byte field keeps its first 31 bytes. size must be at least 1.
inline void copyText(char *dst, size_t size, const QByteArray &text)
{
    std::memset(dst, 0, size);
    std::memcpy(dst, text.constData(), qMin(size - 1, static_cast<size_t>(text.size())));
}

// Equal texts give equal numbers, so a location or serial maps to the same number on every run.
inline quint32 crcOf(const QByteArray &text)
{
    return Codec_Crc32(text.constData(), static_cast<uint64_t>(text.size()));
}

inline StructMonitorFileHeader header(const QByteArray &location)
{
    StructMonitorFileHeader h;
    // Zeroing first leaves every field not set below at 0.
    std::memset(&h, 0, sizeof h);
    h.Version = 1;
    h.LocationNr = crcOf(location);
    copyText(h.LocationName, sizeof h.LocationName, location);
    h.DeviceNr = 0xFFFFFFFFu; // the recorder fills in its PC
    copyText(h.Creator, sizeof h.Creator, "OndaroMakeCfg");
    // Seconds since the epoch at build time, so two runs with equal input still differ here.
    h.CreateTime = QDateTime::currentSecsSinceEpoch();
    return h;
}

inline StructSdrInfo sdr(const QByteArray &type, const QByteArray &serial)
{
    StructSdrInfo s;
    std::memset(&s, 0, sizeof s);
    s.Version = 1;
    s.SdrNr = crcOf(serial);
    copyText(s.SdrHw, sizeof s.SdrHw, type);
    copyText(s.SdrSer, sizeof s.SdrSer, serial);
    return s;
}

// points is the number of power values per spectrum. traces is stored unchanged as TraceSelect.
inline StructRecordCfg spectrum(quint32 nr, const QByteArray &name, quint64 startHz, quint64 stopHz, quint16 points,
                                quint32 jobTimeMs, quint32 collectMs, quint8 traces = 0x4)
{
    StructRecordCfg r;
    std::memset(&r, 0, sizeof r);
    r.Version = 1;
    r.RecordCfgNr = nr;
    copyText(r.RecordCfgName, sizeof r.RecordCfgName, name);
    r.CreateTime = QDateTime::currentSecsSinceEpoch();
    r.RecordCfgType = RecordType_Spectrum;
    r.Spectrum.StartFreq = startHz;
    r.Spectrum.StopFreq = stopHz;
    r.Spectrum.FullJobTime = jobTimeMs;
    r.Spectrum.CollectTime = collectMs;
    r.Spectrum.PowerValues = points;
    r.Spectrum.TraceSelect = traces;
    return r;
}

// AddTime is the current time. The caller's numbers link the job to a location, a record
// configuration and a receiver.
inline StructAssignRecord assignRecord(quint32 nr, quint32 location, quint32 recordCfg, quint32 sdrNr,
                                       quint8 runType = 1, quint8 priority = 0, qint64 start = 0, qint64 period = 0)
{
    StructAssignRecord a;
    std::memset(&a, 0, sizeof a);
    a.Version = 1;
    a.AssignRecordNr = nr;
    a.AddTime = QDateTime::currentSecsSinceEpoch();
    a.LocationNr = location;
    a.RecordCfgNr = recordCfg;
    a.SdrNr = sdrNr;
    a.SdrGain = -1; // automatic gain
    a.RunType = runType;
    a.Priority = priority;
    a.StartTime = start;
    a.Period = period;
    return a;
}

// Power-level event: reported whenever the channel's level lies outside lower..upper (dB).
inline StructEventCfg powerLevel(quint32 nr, const QByteArray &name, quint64 fromHz, quint64 toHz, qint32 lower,
                                 qint32 upper)
{
    StructEventCfg e;
    std::memset(&e, 0, sizeof e);
    e.Version = 1;
    e.EventCfgNr = nr;
    copyText(e.EventCfgName, sizeof e.EventCfgName, name);
    // Only the Level part of the event is filled, as belongs to EventType_Power.
    e.EventCfgType = EventType_Power;
    e.Level.StartFreq = fromHz;
    e.Level.StopFreq = toHz;
    e.Level.LowerLimit = lower;
    e.Level.UpperLimit = upper;
    return e;
}

// assignRecord is the number of the record job the event belongs to. The command line is cut to
// the size of CommandLine.
inline StructAssignEvent assignEvent(quint32 nr, quint32 location, quint32 eventCfg, quint32 sdrNr,
                                     quint32 assignRecord, const QByteArray &command)
{
    StructAssignEvent a;
    std::memset(&a, 0, sizeof a);
    a.Version = 1;
    a.AssignEventNr = nr;
    a.AddTime = QDateTime::currentSecsSinceEpoch();
    a.LocationNr = location;
    a.EventCfgNr = eventCfg;
    a.SdrNr = sdrNr;
    a.AssignRecordNr = assignRecord;
    a.StartCmdType = 0;
    copyText(a.CommandLine, sizeof a.CommandLine, command);
    return a;
}

// The records of one file, written in this order.
struct File {
    StructMonitorFileHeader Header;
    QList<StructSdrInfo> Sdrs;
    QList<StructRecordCfg> RecordCfgs;
    QList<StructEventCfg> EventCfgs;
    QList<StructAssignRecord> AssignRecords;
    QList<StructAssignEvent> AssignEvents;
};

// Empty text on success, else the writer's error.
inline QString write(const QString &path, const File &f)
{
    COndaroConfig out;
    // If opening fails, nothing else is tried. After that, each result is ORed into r, so writing
    // goes on after a failure and any failing write or the close makes r nonzero. A generic text
    // is returned if the calls left error empty.
    QString error = out.Write_Open(path, f.Header, 0);
    if (!error.isEmpty())
        return error;
    uint8_t r = 0;
    for (const StructSdrInfo &s : f.Sdrs)
        r |= out.Write_SdrInfo(s, &error);
    for (const StructRecordCfg &c : f.RecordCfgs)
        r |= out.Write_RecordCfg(c, &error);
    for (const StructEventCfg &c : f.EventCfgs)
        r |= out.Write_EventCfg(c, &error);
    for (const StructAssignRecord &a : f.AssignRecords)
        r |= out.Write_AssignRecord(a, &error);
    for (const StructAssignEvent &a : f.AssignEvents)
        r |= out.Write_AssignEvent(a, &error);
    r |= out.Write_Close(&error);
    if (r != 0)
        return error.isEmpty() ? QStringLiteral("write failed") : error;
    return QString();
}

} // namespace RecordCfgBuilder
