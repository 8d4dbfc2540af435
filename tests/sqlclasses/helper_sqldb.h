#pragma once
// A result database in a file of the test's own folder, records to store in it, and the
// sqlite3 command line to look into it from outside.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

#include "monitorrecords.h"
#include "sqladd.h"
#include "sqldriver.h"

typedef std::unique_ptr<StructMonitorRecord> Rec;

class TestDb
{
public:
    // A new file <root>/<name>.sqlite; with tables true the ten fixed tables are created.
    explicit TestDb(const QString &name, bool tables = true, bool readOnly = false);
    ~TestDb();
    // Opens the same file again (e.g. read-only); the old connection is closed first.
    bool reopen(bool readOnly);

    // Output of the sqlite3 program for one statement, trimmed ("" on failure).
    QString cli(const QString &sql) const;
    // Runs one statement on the driver's connection.
    bool exec(const QString &sql) const;

    QString path;
    QString connection;
    CSQLdriver *driver = nullptr;

private:
    void close();
};

// One import run on one database.
class Importer
{
public:
    explicit Importer(CSQLdriver *driver);
    ~Importer();
    // Zero-fills the state (keeping nothing), as a caller does before a run.
    void resetState();
    // The header with the state's times set to its creation time, as the importers do.
    bool header(const StructMonitorRecord &r, const QString &path = QStringLiteral("/data/file.mf"));
    bool add(const StructMonitorRecord &r) { return adder.AddData(&r, state); }

    CSQLadd adder;
    StructImportState *state;
};

namespace Records {
Rec header(uint32_t location, const QByteArray &name, uint32_t device, uint64_t fileId, int64_t time,
           const QByteArray &deviceSerial = "PC-1");
Rec recordCfg(uint32_t nr, const QByteArray &name = "Band");
Rec eventCfg(uint32_t nr, const QByteArray &name = "Level");
Rec sdr(uint32_t nr, const QByteArray &hw = "RtlSdr", const QByteArray &serial = "00000001",
        const QByteArray &info = "info");
Rec assignRecord(uint32_t nr, uint32_t location, uint32_t recordCfg, uint32_t sdrNr, int64_t addTime);
Rec assignEvent(uint32_t nr, uint32_t location, uint32_t eventCfg, uint32_t sdrNr, uint32_t assignRecord,
                int64_t addTime);
// A spectrum of 'bins' levels (a pattern seeded by seed).
Rec spectrum(int64_t time, uint32_t recordCfg, uint32_t sdrNr, uint32_t assignRecord, uint32_t bins = 100,
             uint16_t partCount = 1, uint16_t partNr = 0, uint8_t seed = 0);
Rec carrier(int64_t time, uint32_t recordCfg, uint32_t sdrNr, uint32_t assignRecord);
Rec event(bool debug, int64_t start, int64_t end, uint64_t magic = 77);
// The record's block form, as the database keeps it.
QByteArray encoded(const StructMonitorRecord &r);
}

// Seconds of a UTC date and time.
int64_t utcSecs(int y, int mo, int d, int h = 0, int mi = 0, int s = 0);
