// Storing one hour of spectra through the record adder against the plain SQLite C API, and the
// time of the measurement queries at 10,000 and 1,000,000 rows of one location.
//
//   build/bench/bench_resultdb [folder]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sqlite3.h>
#include <vector>

#include "codec.h"
#include "sqladd.h"
#include "sqlcreate.h"
#include "sqlget.h"

namespace {
// Integer division truncates to the start of an hour (1700000000 / 3600 = 472222, times 3600 =
// 1699999200), so the 3600 seconds of records starting here all fall into a single hour.
const int64_t T0 = 1700000000 / 3600 * 3600;
// The raw SQL below names Measurement_1_Table and Measurement_1_Hour_Table directly, so those
// names only match while this stays 1.
const uint32_t kLocation = 1;
const int kRecords = 36000; // ten spectra a second for one hour

// Opens one SQLite file through the driver under a fresh UUID connection name, so several Db
// objects, or a file reopened after an earlier Db, never share an entry in Qt's named-connection
// registry.
struct Db {
    QString connection;
    CSQLdriver *driver = nullptr;
    explicit Db(const QString &path, bool fresh = true)
    {
        // Deleting the file gives each timed run an empty database; timeQueries and treeAndHours
        // pass false to keep the rows fillLocation wrote with the C API.
        if (fresh)
            QFile::remove(path);
        connection = QUuid::createUuid().toString();
        // Later code casts this driver to QSqlDatabase to run plain queries on the same
        // connection.
        driver = new CSQLdriver_Sqlite(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection));
        driver->setDatabaseName(path);
        driver->open();
    }
    ~Db()
    {
        // Any QSqlQuery on this connection must be destroyed before this runs; in the functions
        // below the queries are declared after the Db, so they go first.
        driver->close();
        delete driver;
        // Removing the connection name last, after the driver is deleted, leaves no object still
        // using it.
        QSqlDatabase::removeDatabase(connection);
    }
};

// Zeroing the whole record means every field the caller does not set reads as 0, including the
// unused part of the bin array.
std::unique_ptr<StructMonitorRecord> blank(uint8_t kind)
{
    std::unique_ptr<StructMonitorRecord> r(new StructMonitorRecord);
    std::memset(r.get(), 0, sizeof(StructMonitorRecord));
    r->RecordKind = kind;
    return r;
}

// Count of distinct prepared spectra that are cycled, so building them stays outside the timed
// loops.
const int kRing = 64;

// Ten records share each second: i = 0..9 give T0, i = 10 gives T0 + 1. Bin values are -110 plus
// (b*13 + i*7) mod 70, so they stay within -110..-41; for example, b = 0 and i = 1 give -103.
void spectrumAt(StructMonitorRecord &r, int i, uint32_t bins)
{
    StructMeasurement &m = r.Measurement;
    m.Version = 1;
    m.MeasureTime = T0 + i / 10;
    m.RecordCfgNr = 1;
    m.SdrNr = 1;
    m.AssignRecordNr = 1;
    m.MeasureFreq1 = 99000000;
    m.MeasureFreq2 = 101000000;
    m.RecordType = RecordType_Spectrum;
    m.MeasureType = MeasureType_SpectrumAvg;
    m.Spectrum.PartCount = 1;
    m.Spectrum.TraceStart = 99000000;
    m.Spectrum.TraceStop = 101000000;
    m.Spectrum.BinCount = bins;
    for (uint32_t b = 0; b < bins; ++b)
        m.Spectrum.Bins[b] = int8_t(-110 + int((b * 13 + uint32_t(i) * 7) % 70));
}

// The records every file starts with: header, configuration, receiver and job.
bool storeStart(CSQLadd &add, StructImportState *state)
{
    // The import state is filled in before the first AddData call, which receives it alongside
    // each record.
    auto h = blank(MonitorRecord_Header);
    h->Header.Version = 1;
    h->Header.FileId = 42;
    h->Header.LocationNr = kLocation;
    std::strcpy(h->Header.LocationName, "Bench");
    h->Header.DeviceNr = 1;
    std::strcpy(h->Header.DeviceSer, "PC");
    h->Header.CreateTime = T0;
    std::strcpy(state->FilePath, "/bench/rec.mf");
    state->FirstTime = state->LastTime = T0;
    auto c = blank(MonitorRecord_RecordCfg);
    c->RecordCfg.Version = 1;
    c->RecordCfg.RecordCfgNr = 1;
    std::strcpy(c->RecordCfg.RecordCfgName, "Band");
    c->RecordCfg.RecordCfgType = RecordType_Spectrum;
    auto s = blank(MonitorRecord_SdrInfo);
    s->SdrInfo.Version = 1;
    s->SdrInfo.SdrNr = 1;
    std::strcpy(s->SdrInfo.SdrHw, "RtlSdr");
    std::strcpy(s->SdrInfo.SdrSer, "1");
    // The && chain stops at the first record that fails, so later records are not stored and false
    // is returned.
    return add.AddData(h.get(), state) && add.AddData(c.get(), state) && add.AddData(s.get(), state);
}

// Seconds of the timed part and bytes of stored measurement blobs; main derives MB/s as bytes /
// seconds / 1e6.
struct Rate {
    double seconds = 0;
    double bytes = 0;
};

// The untimed part creates the tables, stores the start records and builds the ring. The timer
// then covers all AddData calls, ChangeValue_FileEnd and the commit. Bytes are read back from the
// table afterwards, so they are what the adder actually stored.
Rate throughAdder(const QString &path, uint32_t bins)
{
    Db db(path);
    CSQLcreate(db.driver).CreateResultTables();
    CSQLadd add(db.driver);
    auto state = std::make_unique<StructImportState>();
    // Zeroing the state leaves its pointers, HourCache among them, null before the adder first
    // sees it.
    std::memset(state.get(), 0, sizeof(StructImportState));
    // A failed start is only reported; the timed loop still runs.
    if (!storeStart(add, state.get()))
        std::printf("start failed: %s\n", qPrintable(add.clstrLastError));
    // A ring of prepared spectra; only the time changes from one record to the next.
    std::vector<std::unique_ptr<StructMonitorRecord>> ring;
    for (int i = 0; i < kRing; ++i) {
        ring.push_back(blank(MonitorRecord_Measurement));
        spectrumAt(*ring.back(), i, bins);
    }
    Rate rate;
    QElapsedTimer timer;
    timer.start();
    db.driver->transaction();
    for (int i = 0; i < kRecords; ++i) {
        // Record i reuses ring slot i mod 64 but gets its own time; for example, i = 65 takes slot
        // 1 with time T0 + 6.
        StructMonitorRecord *rec = ring[size_t(i % kRing)].get();
        rec->Measurement.MeasureTime = T0 + i / 10;
        if (!add.AddData(rec, state.get())) {
            std::printf("record %d failed: %s\n", i, qPrintable(add.clstrLastError));
            break;
        }
    }
    // The end-of-file update runs inside the transaction and the timed span.
    add.ChangeValue_FileEnd(state.get());
    db.driver->commit();
    // Stopped after the commit, so the time spent writing to disk is included.
    rate.seconds = timer.nsecsElapsed() / 1e9;
    // The caller owns the hour cache the adder left in the state and frees it here.
    delete state->HourCache;
    QSqlQuery q(*static_cast<QSqlDatabase *>(db.driver));
    q.exec(QStringLiteral("SELECT sum(length(MeasureData)) FROM Measurement_1_Table"));
    q.next();
    rate.bytes = q.value(0).toDouble();
    return rate;
}

Rate bareQt(const QString &path, uint32_t bins);

Rate plainSqlite(const QString &path, uint32_t bins)
{
    // The same tables (and indexes) as the adder's, then the encoded records with one prepared
    // statement in one transaction.
    {
        Db db(path);
        CSQLcreate create(db.driver);
        create.CreateResultTables();
        create.CreateMeasurementTable(QString::number(kLocation));
        create.CreateMeasurementHourTable(QString::number(kLocation));
    }
    std::vector<uint8_t> blobs;
    std::vector<uint32_t> lengths;
    // The estimate is bins + 200 bytes per record; 1000 bins gives 36000 × 1200 = 43.2 MB, so
    // encoding never reallocates.
    blobs.reserve(size_t(kRecords) * (bins + 200));
    {
        auto rec = blank(MonitorRecord_Measurement);
        // The first 64 records are computed and saved here; later ones copy slot i mod 64 instead,
        // matching the adder's ring without recomputing.
        std::vector<StructMonitorRecord> ringCopy(kRing);
        std::vector<uint8_t> buffer(24576);
        for (int i = 0; i < kRecords; ++i) {
            if (i < kRing)
                spectrumAt(*rec, i, bins);
            else
                std::memcpy(rec.get(), &ringCopy[size_t(i % kRing)], sizeof(StructMonitorRecord));
            if (i < kRing)
                std::memcpy(&ringCopy[size_t(i)], rec.get(), sizeof(StructMonitorRecord));
            // The time is set after the copy, so every encoded record carries its own second.
            rec->Measurement.MeasureTime = T0 + i / 10;
            // Returns the encoded length in the 24576-byte buffer; only those n bytes are
            // appended.
            const uint32_t n = Codec_Encode_Record(*rec, buffer.data(), uint32_t(buffer.size()));
            blobs.insert(blobs.end(), buffer.begin(), buffer.begin() + n);
            lengths.push_back(n);
        }
    }
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_stmt *st = nullptr;
    // Twelve placeholders in the table's column order; the last one takes the encoded record.
    sqlite3_prepare_v2(db, "INSERT INTO Measurement_1_Table VALUES (?,?,?,?,?,?,?,?,?,?,?,?)", -1, &st, nullptr);
    Rate rate;
    QElapsedTimer timer;
    timer.start();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    size_t offset = 0;
    for (int i = 0; i < kRecords; ++i) {
        // Column 2 gets a counter starting at 1, and every other column except the blob gets a
        // constant, as in the bareQt loop.
        sqlite3_bind_int64(st, 1, T0 + i / 10);
        sqlite3_bind_int64(st, 2, i + 1);
        sqlite3_bind_int64(st, 3, 1);
        sqlite3_bind_int64(st, 4, 1);
        sqlite3_bind_int64(st, 5, 1);
        sqlite3_bind_int64(st, 6, 1);
        sqlite3_bind_int64(st, 7, 0);
        sqlite3_bind_int64(st, 8, MeasureType_SpectrumAvg);
        sqlite3_bind_int64(st, 9, 99000000);
        sqlite3_bind_int64(st, 10, 101000000);
        sqlite3_bind_int64(st, 11, 0);
        // SQLITE_STATIC means SQLite does not copy the blob. The blobs vector must stay alive and
        // unchanged until the step finishes, which holds until the function returns.
        sqlite3_bind_blob(st, 12, blobs.data() + offset, int(lengths[size_t(i)]), SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE)
            std::printf("sqlite3 insert %d failed: %s\n", i, sqlite3_errmsg(db));
        // Reset makes the prepared statement reusable; every parameter is bound again on the next
        // pass.
        sqlite3_reset(st);
        offset += lengths[size_t(i)];
        // Bytes come from the encoded lengths, matching what the blob column receives.
        rate.bytes += lengths[size_t(i)];
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    rate.seconds = timer.nsecsElapsed() / 1e9;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rate;
}

// The same pre-encoded records through a bare prepared QSqlQuery: what Qt's SQLite driver
// itself costs per statement.
Rate bareQt(const QString &path, uint32_t bins)
{
    Db db(path);
    {
        CSQLcreate create(db.driver);
        create.CreateResultTables();
        // Only the measurement table is created here; this path never touches hour rows.
        create.CreateMeasurementTable(QString::number(kLocation));
    }
    std::vector<QByteArray> blobs;
    {
        auto rec = blank(MonitorRecord_Measurement);
        std::vector<uint8_t> buffer(24576);
        // Only the 64 ring records are encoded, once; the timed loop reuses blob i mod 64.
        for (int i = 0; i < kRing; ++i) {
            spectrumAt(*rec, i, bins);
            const uint32_t n = Codec_Encode_Record(*rec, buffer.data(), uint32_t(buffer.size()));
            blobs.emplace_back(reinterpret_cast<const char *>(buffer.data()), int(n));
        }
    }
    QSqlQuery q(*static_cast<QSqlDatabase *>(db.driver));
    const char *names[] = {":a", ":b", ":c", ":d", ":e", ":f", ":g", ":h", ":i", ":j", ":k", ":l"};
    Rate rate;
    QElapsedTimer timer;
    timer.start();
    db.driver->transaction();
    // Preparing happens inside the timed span, so its one-time cost is counted.
    q.prepare(QStringLiteral("INSERT INTO Measurement_1_Table VALUES (:a, :b, :c, :d, :e, :f, :g, :h, :i, :j, :k, :l)"));
    for (int i = 0; i < kRecords; ++i) {
        const qlonglong values[11] = {T0 + i / 10, i + 1, 1, 1, 1, 1, 0, MeasureType_SpectrumAvg, 99000000, 101000000, 0};
        for (int j = 0; j < 11; ++j)
            q.bindValue(QLatin1String(names[j]), QVariant(values[j]), QSql::In);
        const QByteArray &blob = blobs[size_t(i % kRing)];
        // A new QByteArray is built from the stored one for each record and bound as binary.
        q.bindValue(QLatin1String(names[11]), QVariant(QByteArray(blob.constData(), blob.size())),
                    QSql::ParamType(QSql::In | QSql::Binary));
        // The loop stops at the first failed insert without a message; bytes then cover only the
        // rows stored.
        if (!q.exec())
            break;
        rate.bytes += blob.size();
    }
    db.driver->commit();
    rate.seconds = timer.nsecsElapsed() / 1e9;
    return rate;
}

// Encoding alone: the share of the adder's time that the plain insert does not have.
double encodeSeconds(uint32_t bins)
{
    std::vector<std::unique_ptr<StructMonitorRecord>> ring;
    for (int i = 0; i < kRing; ++i) {
        ring.push_back(blank(MonitorRecord_Measurement));
        spectrumAt(*ring.back(), i, bins);
    }
    std::vector<uint8_t> buffer(24576);
    // Summing the returned lengths consumes every encode result; a zero sum means nothing was
    // encoded, and 0 seconds is returned.
    uint64_t sum = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kRecords; ++i)
        sum += Codec_Encode_Record(*ring[size_t(i % kRing)], buffer.data(), uint32_t(buffer.size()));
    const double seconds = timer.nsecsElapsed() / 1e9;
    return sum ? seconds : 0;
}

// Building and binding one insert without running it.
double bindSeconds()
{
    Db db(QDir::tempPath() + "/bench_resultdb_bind.sqlite");
    CSQLcreate create(db.driver);
    create.CreateMeasurementTable(QStringLiteral("1"));
    SqlColumnList columns;
    CSQLcreate::ColumnList_Measurement(&columns);
    QSqlQuery q(*static_cast<QSqlDatabase *>(db.driver));
    std::vector<uint8_t> blob(1100, 7);
    QElapsedTimer timer;
    timer.start();
    // Each call gets the same fixed values and an 1100-byte blob; main divides the total by
    // kRecords for microseconds per call.
    for (int i = 0; i < kRecords; ++i)
        db.driver->Driver_Insert_Bound(&q, QStringLiteral("Measurement_1_Table"), &columns, (long long)i, 1ULL, 1u, 1u, 1u,
                                       1u, 0, 1u, 2ULL, 3ULL, 0u, static_cast<const void *>(blob.data()), 1100u);
    return timer.nsecsElapsed() / 1e9;
}

// A location table of n rows (ten a second, small data), filled with the C API.
void fillLocation(const QString &path, int n)
{
    {
        Db db(path);
        CSQLcreate create(db.driver);
        create.CreateResultTables();
        create.CreateMeasurementTable(QString::number(kLocation));
        create.CreateMeasurementHourTable(QString::number(kLocation));
    }
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_stmt *st = nullptr;
    // Only the time, the counter and one more column vary. The rest are literals, including a
    // 10-byte blob.
    sqlite3_prepare_v2(db, "INSERT INTO Measurement_1_Table VALUES (?,?,1,1,1,?,0,1,0,0,0,x'00112233445566778899')", -1,
                       &st, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < n; ++i) {
        sqlite3_bind_int64(st, 1, T0 + i / 10);
        sqlite3_bind_int64(st, 2, i + 1);
        // The third placeholder alternates between 1 and 2; for example, i = 25 binds T0 + 2,
        // counter 26 and value 2.
        sqlite3_bind_int64(st, 3, 1 + i % 2);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

void timeQueries(const QString &path, int n)
{
    // The fill creates a fresh file; it is then reopened with fresh = false so those rows survive.
    fillLocation(path, n);
    Db db(path, false);
    CSQLget get(db.driver);
    CSQLadd add(db.driver);
    const int rounds = 2000;
    // n rows at ten per second span n / 10 seconds, so n / 20 is their middle; for example, n =
    // 10000 gives T0 + 500 of 1000 seconds.
    const int64_t middle = T0 + n / 20;
    QList<StructSqlMeasureItemNoBlob> second;
    QList<StructSqlMeasureItem> range;
    StructSqlMeasureItemNoBlob ref{};
    ref.LocationNr = kLocation;
    ref.AssignRecordNr = 1;
    ref.SdrNr = 1;
    ref.RecordCfgType = 1;
    double us[4] = {};
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i)
        get.GetList_Measurement(&second, middle + i % 50, kLocation);
    // Total nanoseconds / 1e3 / rounds gives microseconds per call.
    us[0] = timer.nsecsElapsed() / 1e3 / rounds;
    timer.restart();
    for (int i = 0; i < rounds; ++i)
        get.GetList_MeasurementRange(&range, middle, middle + 59, 0, 0, &ref, false);
    us[1] = timer.nsecsElapsed() / 1e3 / rounds;
    timer.restart();
    int64_t previous = 0;
    for (int i = 0; i < rounds; ++i)
        get.GetData_Previous_Time(&previous, middle + i % 50, &ref);
    us[2] = timer.nsecsElapsed() / 1e3 / rounds;
    timer.restart();
    for (int i = 0; i < rounds; ++i)
        add.Get_MaxMeasureCounter(kLocation);
    us[3] = timer.nsecsElapsed() / 1e3 / rounds;
    std::printf("%9d rows | one second %7.1f us (%d rows) | one minute of one job %7.1f us (%d rows) | previous time "
                "%6.1f us | highest counter %5.1f us\n",
                n, us[0], int(second.size()), us[1], int(range.size()), us[2], us[3]);
}

// The time tree's year level over a location whose range reaches one far time (9e15 s, about
// 285 million years ahead), and the adder's hour rows for many distinct hours.
void treeAndHours(const QString &folder)
{
    const QString path = folder + "/tree.sqlite";
    fillLocation(path, 10000);
    // 9e15 is a whole number of hours (9e15 / 3600 = 2.5e12), so the hour-floor in the SQL below
    // leaves it unchanged.
    const int64_t far = 9000000000000000LL;
    {
        sqlite3 *db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        const QByteArray sql = QString("INSERT INTO Location_Table VALUES (1, 'Bench', %1, %2); "
                                       "INSERT INTO Measurement_1_Hour_Table VALUES (%3); "
                                       "INSERT INTO Measurement_1_Hour_Table VALUES (%4);")
                                   .arg(T0).arg(far).arg(T0 / 3600 * 3600).arg(far / 3600 * 3600)
                                   .toUtf8();
        // sqlite3_exec runs all three semicolon-separated statements in turn.
        sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    {
        Db db(path, false);
        CSQLget get(db.driver);
        QList<QDateTime> years;
        const int rounds = 200;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < rounds; ++i)
            get.GetList_HistogramTime(&years, 0, 0, kLocation);
        std::printf("Year level, range to 9e15 s: %.1f us per call, %d years listed\n",
                    timer.nsecsElapsed() / 1e3 / rounds, int(years.size()));
    }
    // n = 100000 and 200000 are timed, each into its own new file.
    for (const int n : {100000, 200000}) {
        const QString hours = folder + QString("/hours%1.sqlite").arg(n);
        Db db(hours);
        CSQLcreate create(db.driver);
        create.CreateResultTables();
        CSQLadd add(db.driver);
        auto state = std::make_unique<StructImportState>();
        std::memset(state.get(), 0, sizeof(StructImportState));
        storeStart(add, state.get());
        // BEGIN and COMMIT go through throwaway queries on the driver's connection, so all hour
        // rows share one transaction.
        QSqlQuery(*static_cast<QSqlDatabase *>(db.driver)).exec("BEGIN");
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < n; ++i)
            add.AddRow_MeasureHour(state.get(), ((i % 2 ? n - i : i) + 1) * 3600LL);
        // Stopped before COMMIT, so only the AddRow_MeasureHour calls are timed.
        const double seconds = timer.nsecsElapsed() / 1e9;
        QSqlQuery(*static_cast<QSqlDatabase *>(db.driver)).exec("COMMIT");
        std::printf("%d distinct hours through AddRow_MeasureHour: %.2f s\n", n, seconds);
        delete state->HourCache;
    }
}
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath() + "/bench_resultdb";
    QDir().mkpath(folder);
    std::printf("One hour of spectra (%d records) into a new result database, folder %s\n", kRecords,
                qPrintable(folder));
    // These shortcuts run a single part. The adder-only path leaves its folder in place.
    if (qEnvironmentVariableIsSet("BENCH_RESULTDB_TREE_ONLY")) {
        treeAndHours(folder);
        QDir(folder).removeRecursively();
        return 0;
    }
    if (qEnvironmentVariableIsSet("BENCH_RESULTDB_ADDER_ONLY")) { // for a profiler
        throughAdder(folder + "/adder.sqlite", 1000);
        return 0;
    }
    // Each side runs three times, alternating; the best run of each counts (the machine is shared).
    for (const uint32_t bins : {1000u, 4096u}) {
        Rate ours, plain, qt;
        for (int run = 0; run < 3; ++run) {
            const Rate a = throughAdder(folder + "/adder.sqlite", bins);
            const Rate b = plainSqlite(folder + "/plain.sqlite", bins);
            const Rate c = bareQt(folder + "/qt.sqlite", bins);
            // Run 0 seeds each best result; after that, a side is replaced only by a faster run.
            if (run == 0 || a.seconds < ours.seconds)
                ours = a;
            if (run == 0 || b.seconds < plain.seconds)
                plain = b;
            if (run == 0 || c.seconds < qt.seconds)
                qt = c;
        }
        // rec/s is 36000 / seconds. The ratio is the C API's time as a share of the adder's; for
        // example, 0.5 s against 2 s prints 25 %.
        std::printf("%4u bins | CSQLadd %8.0f rec/s %6.1f MB/s | SQLite C API %8.0f rec/s %6.1f MB/s | ratio %3.0f %%\n",
                    bins, kRecords / ours.seconds, ours.bytes / ours.seconds / 1e6, kRecords / plain.seconds,
                    plain.bytes / plain.seconds / 1e6, 100.0 * plain.seconds / ours.seconds);
        // Per-record microseconds are seconds / 36000 × 1e6. The encoding share comes from a
        // single separate encodeSeconds run, not a best of three.
        std::printf("          | per record: CSQLadd %5.1f us, of it encoding %4.1f us | SQLite C API %5.1f us | bare "
                    "QSqlQuery %5.1f us (%3.0f %% of the C API)\n",
                    ours.seconds / kRecords * 1e6, encodeSeconds(bins) / kRecords * 1e6, plain.seconds / kRecords * 1e6,
                    qt.seconds / kRecords * 1e6, 100.0 * plain.seconds / qt.seconds);
    }
    std::printf("Building and binding one insert (no run): %.2f us\n", bindSeconds() / kRecords * 1e6);
    std::printf("Queries on one location\n");
    timeQueries(folder + "/small.sqlite", 10000);
    timeQueries(folder + "/large.sqlite", 1000000);
    treeAndHours(folder);
    // Removes every database file this run wrote.
    QDir(folder).removeRecursively();
    return 0;
}
