// How long the viewer's write transactions shut other writers out: a watcher on its own SQLite
// connection tries to take the write lock (BEGIN IMMEDIATE without waiting) every millisecond
// and notes the longest time it could not, while the document
//   1. follows a monitor file already written with N spectra (a catch-up), and
//   2. regenerates the stored ranges of a database of F files of M measurements each, once with
//      the measurement table's index over the file number and time, once without it (the table
//      of an older database), and
//   3. with W given, once more without the index beside another program that stores new files
//      of W measurements (32 bytes of data each) in one write transaction each, pausing P ms
//      after each commit, as long as Regenerate runs.
//
//   build/bench/bench_writeturns [folder] [N, default 150000] [F, default 200] [M, default 995]
//                                [W, default 0] [P, default 500]
//   (N = 0 leaves the catch-up out)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <sqlite3.h>
#include <vector>

#include "../support/resultrecords.h"
#include "ondarofileformat.h"
#include "ondaroviewerdoc.h"

namespace {
const int64_t T0 = 1767225600; // 2026-01-01 00:00:00 UTC
// The location number; the SQL texts below name its measurement table literally as
// Measurement_1_Table, so they match only while this stays 1.
const uint32_t kLocation = 1;
const uint32_t kBins = 1000;

using bench::Rec;
using bench::blank;

// Ten spectra share each second: spectrum i is stamped T0 + i / 10, so i = 25 lands at T0 + 2.
void spectrumAt(StructMonitorRecord &r, int i) { bench::locationSpectrum(r, kBins, T0 + i / 10, i); }

// Writes a monitor file with the location's opening records and then n spectra; returns an empty
// string on success, otherwise the writer's error text.
QString writeFile(const QString &path, int n)
{
    // The first record's Header opens the file, so the loop below writes the rest from the second
    // record on.
    std::vector<Rec> start = bench::locationStart(kLocation, kBins, T0 - 100, T0 - 10);
    COndaroFileFormat writer;
    QString error = writer.Write_Open(path, start.front()->Header, 0);
    if (!error.isEmpty())
        return error;
    for (size_t k = 1; k < start.size(); ++k)
        if (writer.Write_Record(*start[k], &error) != 0)
            return error;
    // One record is refilled for each spectrum instead of allocating n records.
    Rec m = blank(MonitorRecord_Measurement);
    for (int i = 0; i < n; ++i) {
        spectrumAt(*m, i);
        if (writer.Write_Record(*m, &error) != 0)
            return error;
    }
    writer.Write_Close(&error);
    return QString();
}

// Tries for the write lock every millisecond; the longest time between two successes.
class Watcher : public QThread
{
public:
    // Samples how long other connections hold the write lock on the database at path; start it
    // before the work and stop it with bStop and wait() after.
    explicit Watcher(const QString &path) : clstrPath(path) {}
    std::atomic<bool> bStop{false};
    // Written only by the thread; read it after wait() has returned.
    double dLongestMs = 0;
    int lTries = 0, lTaken = 0;

protected:
    void run() override
    {
        sqlite3 *db = nullptr;
        if (sqlite3_open(clstrPath.toUtf8().constData(), &db) != SQLITE_OK)
            return;
        // A zero busy timeout makes BEGIN IMMEDIATE fail at once while another connection holds
        // the lock, so each try tells whether the lock is free at that moment.
        sqlite3_busy_timeout(db, 0);
        QElapsedTimer clock;
        clock.start();
        // The start counts as a success, so a lock that is already held when the watcher starts
        // still adds to the longest gap.
        qint64 last = clock.nsecsElapsed();
        while (!bStop) {
            ++lTries;
            if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
                // Rolling back at once releases the lock again, so the watcher itself does not
                // hold the document up.
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                ++lTaken;
                const qint64 now = clock.nsecsElapsed();
                // The gap between two successful tries: successes at 10 ms and 250 ms give 240 ms.
                dLongestMs = qMax(dLongestMs, (now - last) / 1e6);
                last = now;
            }
            // Tries are about a millisecond apart, which bounds the resolution of the gaps.
            QThread::usleep(1000);
        }
        // The time since the last success counts too, so a lock held up to the stop is not lost.
        dLongestMs = qMax(dLongestMs, (clock.nsecsElapsed() - last) / 1e6);
        sqlite3_close(db);
    }

private:
    QString clstrPath;
};

// Another program storing new files of W measurements each, one write transaction a file (its
// pages kept in memory until the commit, so readers go on meanwhile), P ms apart.
class LargeWriter : public QThread
{
public:
    // firstFile is the first file number to store, after the first measurement time, and rows the
    // measurements per file.
    LargeWriter(const QString &path, uint32_t firstFile, int64_t after, int rows, int pauseMs)
        : clstrPath(path), ulFirstFile(firstFile), tAfter(after), lRows(rows), lPauseMs(pauseMs)
    {
    }
    std::atomic<bool> bStop{false};
    // Atomic because the main thread polls it while run() increments it.
    std::atomic<int> lCommits{0};
    // Set only by run(); read it after wait().
    QString clstrError;

protected:
    void run() override
    {
        sqlite3 *db = nullptr;
        if (sqlite3_open(clstrPath.toUtf8().constData(), &db) != SQLITE_OK) {
            clstrError = QStringLiteral("cannot open");
            sqlite3_close(db);
            return;
        }
        // Unlike the watcher, this writer waits up to a minute for its turn instead of failing.
        sqlite3_busy_timeout(db, 60000);
        // A negative cache_size is in KiB: -524288 asks for 512 MiB, so a whole file's transaction
        // fits in the page cache until the commit.
        sqlite3_exec(db, "PRAGMA cache_size = -524288", nullptr, nullptr, nullptr);
        for (uint32_t file = ulFirstFile; !bStop; ++file) {
            // Each file's times follow the previous file's: with firstFile 201 and 1000 rows, file
            // 203 starts at after + 2000.
            const int64_t first = tAfter + int64_t(file - ulFirstFile) * lRows;
            // The chained arg calls fill %1 to %5 in order: file number, first time, last time,
            // the last index of the recursive counter (which runs 0..rows-1, so it yields rows
            // measurements) and the location.
            const QByteArray store =
                QString("BEGIN IMMEDIATE; INSERT INTO File_Table VALUES (%1, %1, 'n%1.mf', 1, %5, 0, %2, %3); WITH "
                        "RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < %4) INSERT INTO "
                        "Measurement_%5_Table (MeasureTime, MeasureCounter, AssignRecordNr, FileNr, DeviceNr, SdrNr, "
                        "MeasureTemp, RecordCfgType, MeasureFreq1, MeasureFreq2, MeasurePart, MeasureData) SELECT %2 + "
                        "i, i, 5, %1, 1, 3, 20, 1, 99000000, 101000000, 0, randomblob(32) FROM k; COMMIT;")
                    .arg(file)
                    .arg(first)
                    .arg(first + lRows - 1)
                    .arg(lRows - 1)
                    .arg(kLocation)
                    .toUtf8();
            // The whole text runs in one call; the first failing statement stops the writer and
            // its message is kept.
            if (sqlite3_exec(db, store.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
                clstrError = QString::fromUtf8(sqlite3_errmsg(db));
                break;
            }
            ++lCommits;
            QThread::msleep(ulong(lPauseMs));
        }
        sqlite3_close(db);
    }

private:
    QString clstrPath;
    uint32_t ulFirstFile;
    int64_t tAfter;
    int lRows, lPauseMs;
};

// Returns the first column of the first row as text, or an empty string when the database cannot
// be opened or the statement yields no row.
QString sqlValue(const QString &path, const char *statement)
{
    sqlite3 *db = nullptr;
    QString out;
    if (sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, statement, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const int n = argc > 2 ? atoi(argv[2]) : 150000;
    const int files = argc > 3 ? atoi(argv[3]) : 200;
    // At least 1, because the fill below divides by it to assign rows to files.
    const int perFile = argc > 4 ? qMax(1, atoi(argv[4])) : 995;
    const int writerRows = argc > 5 ? atoi(argv[5]) : 0;
    const int writerPauseMs = argc > 6 ? atoi(argv[6]) : 500;
    QDir().mkpath(folder);

    QString error;
    // 1. Catch-up of a file already written.
    if (n > 0) {
    const QString mf = folder + "/2026-01-01_00.00_bench.mf";
    const QString db = folder + "/writeturns_follow.mfdb";
    QFile::remove(db);
    error = writeFile(mf, n);
    if (!error.isEmpty()) {
        std::printf("write: %s\n", qPrintable(error));
        return 1;
    }
    {
        COndaroViewerDoc doc;
        if (!(error = doc.Sql_CreateLocal(db)).isEmpty()) {
            std::printf("create: %s\n", qPrintable(error));
            return 1;
        }
        // Progress value 10000 is taken as the catch-up being complete.
        bool caughtUp = false;
        QObject::connect(&doc, &COndaroViewerDoc::LoadFile_Progress_SetValue,
                         [&](int v) { caughtUp = caughtUp || v == 10000; });
        Watcher watcher(db);
        watcher.start();
        QElapsedTimer timer;
        timer.start();
        bool started = false;
        if (!(error = doc.RealTime_Start(mf, started)).isEmpty()) {
            std::printf("follow: %s\n", qPrintable(error));
            return 1;
        }
        // Events are processed so the progress signal can arrive; the wait is cut off after an
        // hour.
        while (!caughtUp && timer.elapsed() < 3600000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(20);
        }
        const double seconds = timer.nsecsElapsed() / 1e9;
        doc.RealTime_Stop();
        watcher.bStop = true;
        watcher.wait();
        // The stored count is read on a separate connection after the document has stopped
        // following.
        std::printf("catch-up of %d spectra (%u bins): %.1f s, %s stored; the other writer's longest wait for the "
                    "lock %.0f ms (%d of %d tries took it)\n",
                    n, kBins, seconds, qPrintable(sqlValue(db, "SELECT count(*) FROM Measurement_1_Table")),
                    watcher.dLongestMs, watcher.lTaken, watcher.lTries);
    }
    }

    // 2. Regenerate cache on F files of M spectra each.
    const QString rdb = folder + "/writeturns_regenerate.mfdb";
    QFile::remove(rdb);
    {
        COndaroViewerDoc doc;
        if (!(error = doc.Sql_CreateLocal(rdb)).isEmpty()) {
            std::printf("create: %s\n", qPrintable(error));
            return 1;
        }
        const QString small = folder + "/2026-01-01_00.00_small.mf";
        // The small file is imported through the document so the location's tables and file 1
        // exist before the raw fill adds the rest.
        writeFile(small, 10);
        bool readThrough = false;
        doc.Import_Files({small}, readThrough);
        sqlite3 *raw = nullptr;
        sqlite3_open(rdb.toUtf8().constData(), &raw);
        sqlite3_busy_timeout(raw, 5000);
        // Adds files 2..F and (F - 1) * M measurements, row i going to file 2 + i / M; F = 200, M
        // = 995 gives 199 files of 995 rows. Stored create and end times of 1 and 2 leave every
        // added file off its data until the ranges are regenerated.
        const QByteArray fill =
            QString("BEGIN; WITH RECURSIVE k(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM k WHERE i < %1) INSERT INTO "
                    "File_Table SELECT i, 1000 + i, 'f' || i || '.mf', 1, %2, 0, 1, 2 FROM k; "
                    "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < %3) INSERT INTO "
                    "Measurement_%2_Table (MeasureTime, MeasureCounter, AssignRecordNr, FileNr, DeviceNr, SdrNr, "
                    "MeasureTemp, RecordCfgType, MeasureFreq1, MeasureFreq2, MeasurePart, MeasureData) SELECT %4 + i, "
                    "100 + i, 5, 2 + i / %5, 1, 3, 20, 1, 99000000, 101000000, 0, randomblob(1040) FROM k; COMMIT;")
                .arg(files)
                .arg(kLocation)
                .arg((files - 1) * perFile - 1)
                .arg(T0 + 3600)
                .arg(perFile)
                .toUtf8();
        if (sqlite3_exec(raw, fill.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            std::printf("fill: %s\n", sqlite3_errmsg(raw));
            return 1;
        }
        // Counts files whose stored times differ from the minimum and maximum times of their
        // measurements; after a correct regeneration it reads 0.
        const QString off = "SELECT count(*) FROM File_Table f JOIN (SELECT FileNr, min(MeasureTime) AS a, "
                            "max(MeasureTime) AS b FROM Measurement_1_Table GROUP BY FileNr) m ON m.FileNr = "
                            "f.FileNr WHERE f.FileCreateTime != m.a OR f.FileEndTime != m.b";
        // The indexed run goes first, because the unindexed pass drops the index for good.
        for (const bool indexed : {true, false}) {
            if (!indexed) {
                // As in a database made before the index: the walk over the table.
                sqlite3_exec(raw, "DROP INDEX Measurement_1_File_Index; UPDATE File_Table SET FileCreateTime = 1, "
                                  "FileEndTime = 2",
                             nullptr, nullptr, nullptr);
            }
            Watcher watcher(rdb);
            watcher.start();
            // The pause lets the watcher open its connection and begin trying before the
            // regeneration starts.
            QThread::msleep(50);
            QElapsedTimer timer;
            timer.start();
            bool ok = false;
            error = doc.Sql_RegenerateCache(ok);
            const double seconds = timer.nsecsElapsed() / 1e9;
            watcher.bStop = true;
            watcher.wait();
            std::printf("Regenerate cache of %s files, %s measurements, %s: %.2f s%s; the other writer's longest wait "
                        "for the lock %.0f ms (%d of %d tries took it); files off their data: %s\n",
                        qPrintable(sqlValue(rdb, "SELECT count(*) FROM File_Table")),
                        qPrintable(sqlValue(rdb, "SELECT count(*) FROM Measurement_1_Table")),
                        indexed ? "file index" : "no file index", seconds, ok ? "" : qPrintable(" failed: " + error),
                        watcher.dLongestMs, watcher.lTaken, watcher.lTries,
                        qPrintable(sqlValue(rdb, off.toUtf8().constData())));
        }
        if (writerRows > 0) {
            // 3. Without the index, beside another program's large transactions.
            sqlite3_exec(raw, "UPDATE File_Table SET FileCreateTime = 1, FileEndTime = 2", nullptr, nullptr, nullptr);
            // The writer's file numbers and times start after the filled data (the last filled row
            // is at T0 + 3600 + (F - 1) * M - 1), so its files never overlap the listed ones.
            LargeWriter writer(rdb, uint32_t(files) + 1, T0 + 3600 + int64_t(files) * perFile, writerRows,
                               writerPauseMs);
            writer.start();
            // Waiting for the first commit starts the regeneration with the writer in its rhythm;
            // the isRunning check ends the wait if the writer failed.
            while (writer.lCommits == 0 && writer.isRunning())
                QThread::msleep(10);
            const int before = writer.lCommits;
            QElapsedTimer timer;
            timer.start();
            bool ok = false;
            error = doc.Sql_RegenerateCache(ok);
            const double seconds = timer.nsecsElapsed() / 1e9;
            // Commits the writer made while the regeneration ran.
            const int during = writer.lCommits - before;
            writer.bStop = true;
            writer.wait();
            // Only files up to F are checked, since the writer's new files are not part of this
            // regeneration's input.
            const QString listedOff =
                QString("SELECT count(*) FROM File_Table f JOIN (SELECT FileNr, min(MeasureTime) AS a, "
                        "max(MeasureTime) AS b FROM Measurement_1_Table GROUP BY FileNr) m ON m.FileNr = f.FileNr "
                        "WHERE f.FileNr <= %1 AND (f.FileCreateTime != m.a OR f.FileEndTime != m.b)")
                    .arg(files);
            std::printf("Regenerate cache of %d files without the file index beside a writer of %d measurements a "
                        "transaction, %d ms pauses: %.2f s, %d commits of the writer meanwhile, %s; writer error: "
                        "%s; %s measurements afterwards; listed files off their data: %s\n",
                        files, writerRows, writerPauseMs, seconds, during,
                        ok ? "ok" : qPrintable(QString("not ok (%1 lines): %2")
                                                    .arg(error.count(QLatin1Char('\n')))
                                                    .arg(error.section(QLatin1Char('\n'), 0, 0))),
                        writer.clstrError.isEmpty() ? "none" : qPrintable(writer.clstrError),
                        qPrintable(sqlValue(rdb, "SELECT count(*) FROM Measurement_1_Table")),
                        qPrintable(sqlValue(rdb, listedOff.toUtf8().constData())));
        }
        sqlite3_close(raw);
    }
    return 0;
}
