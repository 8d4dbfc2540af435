/*
 * Builds SQLite result databases for the tests, monitor records of each kind filled with fixed
 * values, and the encoded form of a record. TestDb removes any earlier file at its path, opens a
 * new Qt connection through CSQLdriver_Sqlite and can create the result tables; cli() reads the
 * same file through the separate sqlite3 program. Importer pairs a CSQLadd with a zero-filled
 * StructImportState that it owns, including the HourCache inside it, which it deletes on reset and
 * on destruction. Every Records builder starts from blank() and sets only the fields its kind
 * needs.
 */
#include "helper_sqldb.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <cstring>

#include "codec.h"
#include "sqlcreate.h"
#include "testenv.h"

namespace {
// Zero-fills the whole field before copying, so the text always ends in a terminator. At most size
// - 1 bytes are copied: a 10-byte text in an 8-byte field keeps 7 bytes and a 0.
void copyText(char *dst, size_t size, const QByteArray &text)
{
    std::memset(dst, 0, size);
    std::memcpy(dst, text.constData(), qMin(size - 1, size_t(text.size())));
}

// Zeroing the whole record means every field a builder leaves out reads as 0. Only the kind is set
// here; the caller fills the part that belongs to that kind.
Rec blank(uint8_t kind)
{
    Rec r(new StructMonitorRecord);
    std::memset(r.get(), 0, sizeof(StructMonitorRecord));
    r->RecordKind = kind;
    return r;
}
}

TestDb::TestDb(const QString &name, bool tables, bool readOnly)
{
    path = TestEnv::root() + QLatin1Char('/') + name + QLatin1String(".sqlite");
    // Removing the file first gives each test an empty database, even when an earlier run left one
    // at the same path.
    QFile::remove(path);
    reopen(readOnly);
    if (tables && driver) {
        CSQLcreate create(driver);
        const QString error = create.CreateResultTables();
        // CreateResultTables returns an empty text on success. A failure only prints a warning, so
        // the test notices it later through failing statements.
        if (!error.isEmpty())
            qWarning("CreateResultTables: %s", qPrintable(error));
    }
}

TestDb::~TestDb() { close(); }

void TestDb::close()
{
    // Returns at once when nothing is open, so the destructor after a close, or a reopen before
    // the first open, does nothing.
    if (!driver)
        return;
    driver->close();
    // The driver object is deleted before removeDatabase, so the connection is no longer held when
    // Qt drops its name.
    delete driver;
    driver = nullptr;
    QSqlDatabase::removeDatabase(connection);
}

bool TestDb::reopen(bool readOnly)
{
    close();
    // A new UUID name for every open keeps the connections of several TestDb objects, and of each
    // reopen, apart in Qt's global list of connections.
    connection = QUuid::createUuid().toString();
    driver = new CSQLdriver_Sqlite(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection));
    driver->setDatabaseName(path);
    // The read-only option is set before open(), because connect options take effect when the
    // connection opens.
    if (readOnly)
        driver->setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    return driver->open();
}

QString TestDb::cli(const QString &sql) const
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {path, sql});
    // Waits up to 30 s. A time-out returns an empty text. Only standard output is read, so a
    // failing statement also comes back as an empty text.
    if (!p.waitForFinished(30000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool TestDb::exec(const QString &sql) const
{
    // The driver is used as a QSqlDatabase, so the statement runs on the same connection the adder
    // writes through, inside any transaction opened there.
    QSqlQuery q(*static_cast<QSqlDatabase *>(driver));
    if (!q.exec(sql)) {
        qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return false;
    }
    return true;
}

Importer::Importer(CSQLdriver *driver) : adder(driver), state(new StructImportState)
{
    // The zero fill leaves HourCache null, so the destructor's delete does nothing when no header
    // was ever stored.
    std::memset(state, 0, sizeof *state);
}

Importer::~Importer()
{
    delete state->HourCache;
    delete state;
}

void Importer::resetState()
{
    // The cache is deleted before the fill; the fill would otherwise lose the pointer. The next
    // header builds a new cache.
    delete state->HourCache;
    std::memset(state, 0, sizeof *state);
}

bool Importer::header(const StructMonitorRecord &r, const QString &path)
{
    // The path is cut to the size of FilePath.
    copyText(state->FilePath, sizeof state->FilePath, path.toUtf8());
    state->FirstTime = r.Header.CreateTime;
    // First and last time both start at the creation time. Later measurements and events widen
    // this range.
    state->LastTime = r.Header.CreateTime;
    return adder.AddData(&r, state);
}

namespace Records {
Rec header(uint32_t location, const QByteArray &name, uint32_t device, uint64_t fileId, int64_t time,
           const QByteArray &deviceSerial)
{
    Rec r = blank(MonitorRecord_Header);
    StructMonitorFileHeader &h = r->Header;
    h.Version = 1;
    h.FileId = fileId;
    h.LocationNr = location;
    // LocationName is not zero-filled here. blank() already zeroed the record, and at most size -
    // 1 bytes are copied, so the name still ends in a 0.
    std::memcpy(h.LocationName, name.constData(), size_t(qMin(name.size(), int(sizeof h.LocationName) - 1)));
    h.DeviceNr = device;
    copyText(h.DeviceSer, sizeof h.DeviceSer, deviceSerial);
    copyText(h.Creator, sizeof h.Creator, "test");
    h.CreateTime = time;
    return r;
}

Rec recordCfg(uint32_t nr, const QByteArray &name)
{
    Rec r = blank(MonitorRecord_RecordCfg);
    StructRecordCfg &c = r->RecordCfg;
    c.Version = 1;
    c.RecordCfgNr = nr;
    copyText(c.RecordCfgName, sizeof c.RecordCfgName, name);
    c.CreateTime = 1600000000;
    c.RecordCfgType = RecordType_Spectrum;
    c.Spectrum.StartFreq = 99000000;
    c.Spectrum.StopFreq = 101000000;
    c.Spectrum.PowerValues = 100;
    c.Spectrum.TraceSelect = 4;
    // These fixed values are the ones tst_sqladd reads back, such as the name "Band" and the
    // spectrum type.
    return r;
}

Rec eventCfg(uint32_t nr, const QByteArray &name)
{
    Rec r = blank(MonitorRecord_EventCfg);
    StructEventCfg &e = r->EventCfg;
    e.Version = 1;
    e.EventCfgNr = nr;
    copyText(e.EventCfgName, sizeof e.EventCfgName, name);
    e.EventCfgType = EventType_Power;
    e.Level.StartFreq = 100000000;
    e.Level.StopFreq = 100025000;
    e.Level.LowerLimit = -120;
    e.Level.UpperLimit = -60;
    return r;
}

Rec sdr(uint32_t nr, const QByteArray &hw, const QByteArray &serial, const QByteArray &info)
{
    Rec r = blank(MonitorRecord_SdrInfo);
    StructSdrInfo &s = r->SdrInfo;
    s.Version = 1;
    s.SdrNr = nr;
    copyText(s.SdrHw, sizeof s.SdrHw, hw);
    copyText(s.SdrSer, sizeof s.SdrSer, serial);
    copyText(s.SdrInfo, sizeof s.SdrInfo, info);
    s.FreqLow = 24000;
    s.FreqHigh = 1766000;
    return r;
}

Rec assignRecord(uint32_t nr, uint32_t location, uint32_t recordCfg, uint32_t sdrNr, int64_t addTime)
{
    Rec r = blank(MonitorRecord_AssignRecord);
    StructAssignRecord &a = r->AssignRecord;
    a.Version = 1;
    a.AssignRecordNr = nr;
    a.AddTime = addTime;
    a.LocationNr = location;
    a.RecordCfgNr = recordCfg;
    a.SdrNr = sdrNr;
    // Receiver 2 and stream 3 are checked in the test as the single value 230, and the gain as -5.
    a.SdrReceiver = 2;
    a.SdrStream = 3;
    a.SdrGain = -5;
    a.RunType = 1;
    return r;
}

Rec assignEvent(uint32_t nr, uint32_t location, uint32_t eventCfg, uint32_t sdrNr, uint32_t assignRecord,
                int64_t addTime)
{
    Rec r = blank(MonitorRecord_AssignEvent);
    StructAssignEvent &a = r->AssignEvent;
    a.Version = 1;
    a.AssignEventNr = nr;
    a.AddTime = addTime;
    a.LocationNr = location;
    a.EventCfgNr = eventCfg;
    a.SdrNr = sdrNr;
    a.AssignRecordNr = assignRecord;
    // The command line is fixed, so two assign events differ only in their numbers and add times.
    copyText(a.CommandLine, sizeof a.CommandLine, "/bin/true");
    return r;
}

Rec spectrum(int64_t time, uint32_t recordCfg, uint32_t sdrNr, uint32_t assignRecord, uint32_t bins,
             uint16_t partCount, uint16_t partNr, uint8_t seed)
{
    Rec r = blank(MonitorRecord_Measurement);
    StructMeasurement &m = r->Measurement;
    m.Version = 1;
    m.MeasureTime = time;
    m.MeasuringTime = 250;
    m.RecordCfgNr = recordCfg;
    m.SdrNr = sdrNr;
    m.AssignRecordNr = assignRecord;
    m.MeasureTemp = -7;
    m.MeasureFreq1 = 99000000;
    m.MeasureFreq2 = 101000000;
    m.RecordType = RecordType_Spectrum;
    m.MeasureType = MeasureType_SpectrumAvg;
    m.Spectrum.PartCount = partCount;
    m.Spectrum.PartNr = partNr;
    m.Spectrum.TraceStart = 99000000;
    m.Spectrum.TraceStop = 101000000;
    m.Spectrum.NoiseLevel = -100;
    m.Spectrum.BinCount = bins;
    for (uint32_t i = 0; i < bins; ++i)
        m.Spectrum.Bins[i] = int8_t(-100 + int((i * 7 + seed * 13 + uint32_t(time)) % 60));
    return r;
}

Rec carrier(int64_t time, uint32_t recordCfg, uint32_t sdrNr, uint32_t assignRecord)
{
    Rec r = blank(MonitorRecord_Measurement);
    StructMeasurement &m = r->Measurement;
    m.Version = 1;
    m.MeasureTime = time;
    m.RecordCfgNr = recordCfg;
    m.SdrNr = sdrNr;
    m.AssignRecordNr = assignRecord;
    m.MeasureFreq1 = 100012500;
    m.RecordType = RecordType_Carrier;
    m.MeasureType = MeasureType_Carrier;
    m.Carrier.SpanStart = 100000000;
    m.Carrier.SpanStop = 100025000;
    m.Carrier.ChannelBw = 25000;
    m.Carrier.SampleCount = 16;
    for (int i = 0; i < 16; ++i)
        m.Carrier.Samples[i] = int8_t(-90 + i);
    return r;
}

Rec event(bool debug, int64_t start, int64_t end, uint64_t magic)
{
    // The debug flag picks both the record kind and the event type. The assign-event number 4 and
    // cfg number 5 are the ones the test expects to see in the event row.
    Rec r = blank(debug ? MonitorRecord_EventDebug : MonitorRecord_Event);
    StructGeneralEvent &e = r->Event;
    e.Version = 1;
    e.EventType = debug ? EventType_Info : EventType_Power;
    e.EventPriority = 2;
    e.AssignEventNr = 4;
    e.EventCfgNr = 5;
    e.EventMagic = magic;
    e.EventStart = start;
    e.EventEnd = end;
    e.EventRepeat = 3;
    copyText(e.Text, sizeof e.Text, "level too high");
    return r;
}

QByteArray encoded(const StructMonitorRecord &r)
{
    // The buffer is 24576 bytes. The codec returns the number of bytes written, or an error code
    // that Codec_IsError detects.
    QByteArray out(24576, '\0');
    const uint32_t n = Codec_Encode_Record(r, reinterpret_cast<uint8_t *>(out.data()), uint32_t(out.size()));
    if (n == 0 || Codec_IsError(n))
        return QByteArray();
    // Cut to the bytes actually written, so the result compares equal to the block the database
    // stores. Zero or an error gives an empty array.
    out.resize(int(n));
    return out;
}
}

int64_t utcSecs(int y, int mo, int d, int h, int mi, int s)
{
    // For example, utcSecs(1970, 1, 1, 1) gives 3600.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toSecsSinceEpoch();
}
