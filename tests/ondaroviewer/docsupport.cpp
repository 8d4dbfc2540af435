/*
 * Test helpers that write monitor files through the file format writer, feed records into a viewer
 * document's database, query or damage a database file with the sqlite3 program, and build a
 * temperature event. Each file goes through writeRecords, which opens the file with a header,
 * writes the records in order and closes it. The first failing step's message is returned, and
 * empty text means success. appendMeasurements calls it twice, once more to measure the header, so
 * the followed file grows only by record blocks.
 */
#include "docsupport.h"

#include <QFile>
#include <QProcess>

#include "ondaroevent.h"
#include "ondarofileformat.h"
#include "ondaroviewerdoc.h"

#include <cstring>

namespace DocSupport {
namespace {
QString writeRecords(const QString &path, const StructMonitorRecord &header, const Recs &records)
{
    COndaroFileFormat writer;
    QString error = writer.Write_Open(path, header.Header, 0);
    if (!error.isEmpty())
        return error;
    // Writing stops at the first failing record. A writer that fails without setting a message
    // still yields non-empty text, so callers only need to test isEmpty.
    for (const Rec &r : records)
        if (writer.Write_Record(*r, &error) != 0)
            return error.isEmpty() ? QStringLiteral("write failed") : error;
    if (writer.Write_Close(&error) != 0)
        return error.isEmpty() ? QStringLiteral("close failed") : error;
    return QString();
}
}

QString writeMonitorRecords(const QString &path, const StructMonitorRecord &header, const Recs &records)
{
    return writeRecords(path, header, records);
}

QString writeMonitorFile(const QString &path, uint32_t location, const QByteArray &name, uint64_t fileId,
                         int64_t createTime, const QList<int64_t> &measureTimes)
{
    const Rec header = Records::header(location, name, 7, fileId, createTime);
    Recs records;
    // Receiver 3, record configuration 2 and assignment 5 match the numbers each spectrum below
    // carries, so every measurement refers to entries written earlier in the same file.
    records = recs(Records::sdr(3), Records::recordCfg(2), Records::assignRecord(5, location, 2, 3, createTime));
    for (int64_t t : measureTimes)
        records.push_back(Records::spectrum(t, 2, 3, 5));
    return writeRecords(path, *header, records);
}

QString appendMeasurements(const QString &path, uint32_t location, const QList<int64_t> &measureTimes)
{
    const QString part = path + ".part";
    // The header's name, file id and create time do not matter here: only the size of its block is
    // used, and that block is cut off before appending.
    const Rec header = Records::header(location, "x", 7, 1, 0);
    Recs records;
    for (int64_t t : measureTimes)
        records.push_back(Records::spectrum(t, 2, 3, 5));
    QString error = writeRecords(part, *header, records);
    if (!error.isEmpty())
        return error;
    // The blocks behind the part's magic and header block.
    QFile in(part);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read part");
    const QByteArray all = in.readAll();
    in.close();
    QFile::remove(part);
    // The same header written with no records gives the size of the magic and header block alone.
    // all.mid(headerOnly.size()) then leaves exactly the measurement blocks. For example, a
    // 300-byte empty file and a 1500-byte part mean 1200 bytes are appended.
    const QByteArray headerOnly = [&] {
        const QString probe = path + ".probe";
        writeRecords(probe, *header, {});
        QFile f(probe);
        f.open(QIODevice::ReadOnly);
        const QByteArray b = f.readAll();
        f.close();
        QFile::remove(probe);
        return b;
    }();
    QFile out(path);
    if (!out.open(QIODevice::Append))
        return QStringLiteral("cannot append");
    out.write(all.mid(headerOnly.size()));
    return QString();
}

bool storeRecords(COndaroViewerDoc &doc, const Recs &records)
{
    // Zeroed so HourCache starts as a null pointer. The delete at the end then frees it only if
    // the document set one.
    StructImportState state;
    std::memset(&state, 0, sizeof state);
    bool ok = doc.Sql_BeginTransaction();
    for (const Rec &r : records) {
        if (!ok)
            break;
        // A header record sets the state's first and last time to the file's create time and gives
        // it a file path before any measurement of that file is added.
        if (r->RecordKind == MonitorRecord_Header) {
            state.FirstTime = state.LastTime = int64_t(r->Header.CreateTime);
            std::strcpy(state.FilePath, "/data/test.mf");
        }
        ok = doc.Sql_AddRecord(r.get(), &state);
    }
    // The file end, location time update and commit run only when every record was added, and each
    // runs only if the one before succeeded.
    ok = ok && doc.Sql_FileEnd(&state) && doc.Sql_UpdateLocationTime(&state) && doc.Sql_Commit();
    delete state.HourCache;
    return ok;
}

namespace {
QString runSqlite(const QStringList &arguments, const QString &statement)
{
    // A deadline for two loaded cores; a query that runs past it is named in the answer, which
    // no expected value matches.
    QProcess p;
    p.start(QStringLiteral("sqlite3"), arguments);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(30000);
        return QStringLiteral("<sqlite3 gave no answer within 120 s: %1>").arg(statement);
    }
    // Only standard output is read and trimmed, so an error that sqlite3 prints to standard error
    // gives an empty answer.
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}
}

QString sql(const QString &database, const QString &statement)
{
    return runSqlite({database, statement}, statement);
}

QString sqlWaiting(const QString &database, const QString &statement, int busyMs)
{
    // -cmd runs ".timeout" before the database is opened for the statement, so the busy wait
    // covers that statement.
    return runSqlite({QStringLiteral("-cmd"), QStringLiteral(".timeout %1").arg(busyMs), database, statement}, statement);
}

QString spoilLeafPage(const QString &database, const QString &table, bool last)
{
    const QStringList pages =
        sql(database, QStringLiteral("SELECT pageno FROM dbstat WHERE name = '%1' AND pagetype = 'leaf' ORDER BY path")
                          .arg(table))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    bool ok = false;
    const qint64 pageSize = sql(database, QStringLiteral("PRAGMA page_size")).toLongLong(&ok);
    // With fewer than three leaf pages, the middle or last page could be the first one, which
    // holds the table's first rows. Nothing is written then, and the text names the count and the
    // pages found. With five pages, the middle choice is index 2.
    if (pages.size() < 3 || !ok || pageSize <= 0)
        return QStringLiteral("%1 leaf pages of %2: %3").arg(pages.size()).arg(table, pages.join(QLatin1Char(' ')));
    const qint64 page = (last ? pages.last() : pages.at(pages.size() / 2)).toLongLong();
    QFile file(database);
    // Pages are numbered from 1, so page p starts at (p - 1) * pageSize. For example, page 3 of
    // 4096-byte pages starts at byte 8192.
    if (!file.open(QIODevice::ReadWrite) || !file.seek((page - 1) * pageSize)
        || file.write(QByteArray(int(pageSize), '\0')) != pageSize)
        return file.errorString();
    return QString();
}

StructEventList hotEvent(uint32_t location)
{
    StructEventList e;
    // Zeroed first so every field not set below is 0, including the name's last byte, which
    // strncpy is told to leave alone.
    std::memset(&e, 0, sizeof e);
    e.State = 1;
    e.EventCfg.Version = 1;
    e.EventCfg.EventCfgType = EventType_Temperature;
    std::strncpy(e.EventCfg.EventCfgName, "Hot", sizeof e.EventCfg.EventCfgName - 1);
    e.EventCfg.Temperature.LowerLimit = -20;
    e.EventCfg.Temperature.UpperLimit = 50;
    e.AssignEvent.Version = 1;
    e.AssignEvent.LocationNr = location;
    e.AssignEvent.SdrNr = 3;
    e.AssignEvent.AssignRecordNr = 5;
    e.BindFlags = EventBind_Sdr | EventBind_Job;
    e.AssignRecord.AssignRecordNr = 5;
    e.AssignRecord.LocationNr = location;
    e.AssignRecord.SdrNr = 3;
    e.AssignRecord.RecordCfgNr = 2;
    return e;
}
}
