#include "helper_saveresult.h"

#include "ondarofileformat.h"
#include "ondarosaveresult.h"

#include <QDir>

#include <cstring>

namespace SaveTest {

static Record blank(uint8_t kind)
{
    Record r(new StructMonitorRecord);
    std::memset(r.get(), 0, sizeof(StructMonitorRecord));
    r->RecordKind = kind;
    return r;
}

qint64 utc(const QString &text)
{
    QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    t.setTimeSpec(Qt::UTC);
    return t.toSecsSinceEpoch();
}

Record header(uint32_t locationNr)
{
    Record r = blank(MonitorRecord_Header);
    r->Header.Version = 1;
    r->Header.LocationNr = locationNr;
    std::strcpy(r->Header.LocationName, "Site");
    return r;
}

Record sdrInfo(uint32_t sdrNr)
{
    Record r = blank(MonitorRecord_SdrInfo);
    r->SdrInfo.Version = 1;
    r->SdrInfo.SdrNr = sdrNr;
    std::strcpy(r->SdrInfo.SdrHw, "RTL2832U");
    return r;
}

Record recordCfg(uint32_t nr, const char *name)
{
    Record r = blank(MonitorRecord_RecordCfg);
    r->RecordCfg.Version = 1;
    r->RecordCfg.RecordCfgNr = nr;
    std::strncpy(r->RecordCfg.RecordCfgName, name, sizeof(r->RecordCfg.RecordCfgName) - 1);
    r->RecordCfg.RecordCfgType = RecordType_Spectrum;
    return r;
}

Record eventCfg(uint32_t nr)
{
    Record r = blank(MonitorRecord_EventCfg);
    r->EventCfg.Version = 1;
    r->EventCfg.EventCfgNr = nr;
    r->EventCfg.EventCfgType = uint8_t(EventType_Power);
    return r;
}

Record measurement(qint64 time)
{
    Record r = blank(MonitorRecord_Measurement);
    StructMeasurement &m = r->Measurement;
    m.Version = 1;
    m.MeasureTime = time;
    m.MeasureTemp = -128;
    m.MeasureFreq1 = 100000000;
    m.MeasureFreq2 = 101000000;
    m.RecordType = RecordType_Spectrum;
    m.MeasureType = MeasureType_SpectrumAvg;
    m.Spectrum.PartCount = 1;
    m.Spectrum.PartNr = 1;
    m.Spectrum.TraceStart = m.MeasureFreq1;
    m.Spectrum.TraceStop = m.MeasureFreq2;
    m.Spectrum.BinCount = 16;
    for (int i = 0; i < 16; ++i)
        m.Spectrum.Bins[i] = int8_t(-100 + i);
    return r;
}

Record eventRecord(qint64 start, qint64 end)
{
    Record r = blank(MonitorRecord_Event);
    r->Event.Version = 1;
    r->Event.EventType = EventType_Power;
    r->Event.EventStart = start;
    r->Event.EventEnd = end;
    std::strcpy(r->Event.Text, "level");
    return r;
}

static QString timeText(qint64 t)
{
    return QDateTime::fromSecsSinceEpoch(t, Qt::UTC).toString(QStringLiteral("hh:mm:ss"));
}

FileContent readFile(const QString &path)
{
    FileContent content;
    COndaroFileFormat file;
    if (!file.Read_Open(path, &content.header, 0).isEmpty())
        return content;
    Record r = blank(0);
    for (;;) {
        QString error;
        const uint8_t result = file.Read_Record(r.get(), &error);
        if (result != MonitorFile_Ok)
            break;
        switch (r->RecordKind) {
        case MonitorRecord_RecordCfg:
            content.records << QStringLiteral("cfg:%1").arg(QString::fromUtf8(r->RecordCfg.RecordCfgName));
            break;
        case MonitorRecord_EventCfg:
            content.records << QStringLiteral("evcfg:%1").arg(r->EventCfg.EventCfgNr);
            break;
        case MonitorRecord_SdrInfo:
            content.records << QStringLiteral("sdr:%1").arg(r->SdrInfo.SdrNr);
            break;
        case MonitorRecord_Measurement:
            content.records << QStringLiteral("m:%1").arg(timeText(r->Measurement.MeasureTime));
            break;
        case MonitorRecord_Event:
            content.records << QStringLiteral("ev:%1").arg(timeText(r->Event.EventEnd));
            break;
        default:
            content.records << QStringLiteral("kind:%1").arg(r->RecordKind);
        }
    }
    file.Read_Close();
    content.ok = true;
    return content;
}

QStringList resultFiles(const QString &folder)
{
    QStringList names = QDir(folder).entryList({QStringLiteral("*.mf")}, QDir::Files, QDir::Name);
    return names;
}

int saveRun(const QString &folder, qint64 clock, const QList<qint64> &times, QStringList *messages)
{
    COndaroSaveResult saver;
    saver.SetClock([clock]() { return clock; });
    saver.SetFreeSpaceQuery([](const QString &) { return qint64(1) << 40; });
    int code = -100;
    QObject::connect(&saver, &COndaroSaveResult::exitThread, [&code](int c) { code = c; });
    if (messages)
        QObject::connect(&saver, &COndaroSaveResult::Save_Status,
                         [messages](const QString &text, int, int) { *messages << text; });
    StructSaveResultSettings s;
    s.RecordPath = folder + QLatin1Char('/');
    s.BaseFileName = QStringLiteral("Site");
    if (!saver.StartThread(s))
        return -100;
    Record h = header(1);
    h->Header.DeviceNr = 2;
    saver.AddResult(*h);
    saver.AddResult(*sdrInfo(7));
    saver.AddResult(*recordCfg(3, "Band"));
    for (qint64 t : times) {
        Record m = measurement(t);
        m->Measurement.RecordCfgNr = 3;
        m->Measurement.SdrNr = 7;
        saver.AddResult(*m);
    }
    saver.StopThread(); // writes what was queued first
    if (!saver.wait(60000))
        return -100;
    return code;
}

} // namespace SaveTest
