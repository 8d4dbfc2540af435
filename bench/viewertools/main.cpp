// The viewer document on a large result database of one location: one step to the next
// measurement and one jump to a time (query and decode) at a small and a large table, and one
// range-tool run (minimum, maximum, average) over one day of spectra against a plain SQLite read
// of the same BLOBs.
//
//   build/bench/bench_viewertools [rows of the large table, default 1000000] [folder] [tool]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sqlite3.h>
#include <vector>

#include "codec.h"
#include "../support/resultrecords.h"
#include "ondaroviewerdoc.h"

namespace {
const int64_t T0 = 1767225600; // 2026-01-01 00:00:00 UTC
const uint32_t kLocation = 1;
const uint32_t kBins = 1000;
const int kDay = 86400;

using bench::Rec;
using bench::blank;

// Header, receiver, record configuration and assignment: what every file of the location starts with.
std::vector<Rec> start() { return bench::locationStart(kLocation, kBins, T0 - 100, T0 - 10); }

const int kRing = 64;

void spectrumAt(StructMonitorRecord &r, int i) { bench::locationSpectrum(r, kBins, T0 + i, i); }

// n spectra, one a second from T0, stored through the document as the importers store them.
bool fill(COndaroViewerDoc &doc, int n)
{
    StructImportState state;
    std::memset(&state, 0, sizeof state);
    bool ok = doc.Sql_BeginTransaction();
    for (const Rec &r : start()) {
        if (r->RecordKind == MonitorRecord_Header) {
            state.FirstTime = state.LastTime = int64_t(r->Header.CreateTime);
            std::strcpy(state.FilePath, "/bench/rec.mf");
        }
        ok = ok && doc.Sql_AddRecord(r.get(), &state);
    }
    std::vector<Rec> ring;
    for (int i = 0; i < kRing; ++i) {
        ring.push_back(blank(MonitorRecord_Measurement));
        spectrumAt(*ring.back(), i);
    }
    for (int i = 0; i < n && ok; ++i) {
        StructMonitorRecord *r = ring[size_t(i % kRing)].get();
        r->Measurement.MeasureTime = T0 + i;
        ok = doc.Sql_AddRecord(r, &state);
        if (i % 100000 == 99999) { // a file of the recorder ends now and then
            ok = ok && doc.Sql_Commit() && doc.Sql_BeginTransaction();
        }
    }
    ok = ok && doc.Sql_FileEnd(&state) && doc.Sql_UpdateLocationTime(&state) && doc.Sql_Commit();
    delete state.HourCache;
    return ok;
}

StructSqlMeasureItemNoBlob startRow(int64_t time)
{
    StructSqlMeasureItemNoBlob r;
    std::memset(&r, 0, sizeof r);
    r.LocationNr = kLocation;
    r.AssignRecordNr = 5;
    r.SdrNr = 3;
    r.RecordCfgType = 1; // spectrum rows
    r.MeasureTime = time;
    return r;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Step and jump times at a table of n rows; returns false when the document failed.
bool navigation(const QString &folder, int n, bool timed = true)
{
    const QString path = folder + QString("/viewertools_%1.mfdb").arg(n);
    QFile::remove(path);
    COndaroViewerDoc doc;
    QString error = doc.Sql_CreateLocal(path);
    if (!error.isEmpty()) {
        std::printf("create: %s\n", qPrintable(error));
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    if (!fill(doc, n)) {
        std::printf("fill failed: %s\n", qPrintable(doc.LastError_Take()));
        return false;
    }
    std::printf("%9d rows stored through the document in %.1f s (%.0f rec/s), file %.0f MB\n", n,
                timer.nsecsElapsed() / 1e9, n / (timer.nsecsElapsed() / 1e9), QFileInfo(path).size() / 1e6);
    if (!timed)
        return true;
    doc.Location_NewSelected(kLocation);
    // Up to 2,000 calls each, at most ten seconds per kind (a slow case still finishes).
    const int rounds = 2000;
    const qint64 budget = 10000000000LL;
    const int64_t middle = T0 + n / 2;
    // A jump: the measurement at a time, queried and decoded for display.
    std::vector<double> jump, next, previous, decode;
    QElapsedTimer kind;
    kind.start();
    for (int i = 0; i < rounds && kind.nsecsElapsed() < budget; ++i) {
        const int64_t t = middle + (i * 37) % 1000 - 500;
        timer.restart();
        error = doc.Measurement_NextOrLast(startRow(t), 0, true);
        jump.push_back(timer.nsecsElapsed() / 1e3);
        if (!error.isEmpty() || doc.ViewMeasurement_Get().stRecord.Measurement.MeasureTime != t) {
            std::printf("jump to %lld failed: %s\n", (long long)t, qPrintable(error));
            return false;
        }
    }
    kind.restart();
    for (int i = 0; i < rounds && kind.nsecsElapsed() < budget; ++i) {
        const int64_t before = doc.ViewMeasurement_Get().stRecord.Measurement.MeasureTime;
        timer.restart();
        error = doc.Measurement_NextOrLast(doc.ViewMeasurement_Get(), 1, true);
        next.push_back(timer.nsecsElapsed() / 1e3);
        if (!error.isEmpty() || doc.ViewMeasurement_Get().stRecord.Measurement.MeasureTime != before + 1) {
            std::printf("step failed: %s\n", qPrintable(error));
            return false;
        }
    }
    kind.restart();
    for (int i = 0; i < rounds && kind.nsecsElapsed() < budget; ++i) {
        timer.restart();
        error = doc.Measurement_NextOrLast(doc.ViewMeasurement_Get(), 1, false);
        previous.push_back(timer.nsecsElapsed() / 1e3);
    }
    const uint64_t shown = doc.ViewMeasurement_Get().stMeasurementSql.MeasureCounter;
    kind.restart();
    for (int i = 0; i < rounds && kind.nsecsElapsed() < budget; ++i) {
        timer.restart();
        doc.Measurement_LoadForDisplay(shown, 0);
        decode.push_back(timer.nsecsElapsed() / 1e3);
    }
    std::printf("%9d rows | next %6.1f us | previous %6.1f us | jump to a time %6.1f us | decode of the shown row "
                "%5.1f us (medians of %d, %d, %d, %d calls)\n",
                n, median(next), median(previous), median(jump), median(decode), int(next.size()),
                int(previous.size()), int(jump.size()), int(decode.size()));
    return true;
}

struct Run {
    double seconds = 0;
    int records = 0;
};

// The range tool over [from, to) through the document.
Run tool(COndaroViewerDoc &doc, int64_t from, int64_t to, QString *info)
{
    StructMeasurementToolRange r;
    std::memset(&r, 0, sizeof r);
    r.stStartSql = startRow(0);
    r.ullFreqStart = 99000000;
    r.ullFreqStop = 101000000;
    r.tTimeStart = from;
    r.tTimeEnd = to;
    Run run;
    QElapsedTimer timer;
    timer.start();
    const bool ok = doc.Measurement_Tool_Range(&r, false, false);
    run.seconds = timer.nsecsElapsed() / 1e9;
    if (ok && doc.ToolResult_Get()) {
        *info = doc.ToolResult_Get()->clstrInfo;
        run.records = to - from;
    }
    return run;
}

// The same rows' BLOBs read with the plain C API; with decode, each is also decoded and
// folded into minimum, maximum and sum per bin.
Run plain(const QString &path, int64_t from, int64_t to, bool decode, int64_t *check)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT MeasureData FROM Measurement_1_Table WHERE MeasureTime >= ? AND MeasureTime < ? "
                       "ORDER BY MeasureTime, MeasureCounter",
                       -1, &st, nullptr);
    std::unique_ptr<StructMonitorRecord> rec(new StructMonitorRecord);
    std::vector<int8_t> mn(kBins, 127), mx(kBins, -128);
    std::vector<int64_t> sum(kBins, 0);
    Run run;
    int64_t bytes = 0;
    QElapsedTimer timer;
    timer.start();
    sqlite3_bind_int64(st, 1, from);
    sqlite3_bind_int64(st, 2, to);
    while (sqlite3_step(st) == SQLITE_ROW) {
        const void *blob = sqlite3_column_blob(st, 0);
        const int size = sqlite3_column_bytes(st, 0);
        bytes += size;
        ++run.records;
        if (decode && Codec_Decode_Record(*rec, static_cast<const uint8_t *>(blob), uint32_t(size))) {
            const auto &s = rec->Measurement.Spectrum;
            const uint32_t count = std::min(s.BinCount, kBins);
            for (uint32_t b = 0; b < count; ++b) {
                mn[b] = std::min(mn[b], s.Bins[b]);
                mx[b] = std::max(mx[b], s.Bins[b]);
                sum[b] += s.Bins[b];
            }
        }
    }
    run.seconds = timer.nsecsElapsed() / 1e9;
    sqlite3_finalize(st);
    sqlite3_close(db);
    *check = bytes + sum[0];
    return run;
}

bool rangeTool(const QString &folder, int n)
{
    const QString path = folder + QString("/viewertools_%1.mfdb").arg(n);
    COndaroViewerDoc doc;
    const QString error = doc.Sql_Connect(path);
    if (!error.isEmpty()) {
        std::printf("connect: %s\n", qPrintable(error));
        return false;
    }
    doc.Location_NewSelected(kLocation);
    const int day = std::min(kDay, n);
    const int64_t from = T0 + (n - day) / 2, to = from + day;
    // Alternating, three times each; the best run of each counts (the machine is shared).
    Run ours, bare, decoded;
    QString info;
    int64_t check = 0;
    for (int round = 0; round < 3 && (round == 0 || ours.seconds < 60); ++round) {
        const Run a = tool(doc, from, to, &info);
        const Run b = plain(path, from, to, false, &check);
        const Run c = plain(path, from, to, true, &check);
        if (round == 0 || a.seconds < ours.seconds)
            ours = a;
        if (round == 0 || b.seconds < bare.seconds)
            bare = b;
        if (round == 0 || c.seconds < decoded.seconds)
            decoded = c;
    }
    if (!ours.records || bare.records != day) {
        std::printf("range tool failed (%d of %d rows): %s\n", bare.records, day, qPrintable(info));
        return false;
    }
    std::printf("range tool over %d spectra of %u bins at %d rows: %s\n", day, kBins, n,
                qPrintable(info.section('\n', 0, 0)));
    std::printf("  tool %8.0f rec/s (%.2f s) | plain SQLite read of the BLOBs %8.0f rec/s | plain read + decode + "
                "min/max/sum %8.0f rec/s | tool / plain read %3.0f %% | tool / plain with decode %3.0f %%\n",
                day / ours.seconds, ours.seconds, bare.records / bare.seconds, decoded.records / decoded.seconds,
                100.0 * bare.seconds / ours.seconds, 100.0 * decoded.seconds / ours.seconds);
    return true;
}
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int large = argc > 1 ? std::max(atoi(argv[1]), 10000) : 1000000;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath() + "/bench_viewertools";
    QDir().mkpath(folder);
    std::printf("Viewer document on one location, one spectrum of %u bins a second, folder %s\n", kBins,
                qPrintable(folder));
    // "tool" as third argument: only the range tool (e.g. under a profiler).
    const bool toolOnly = argc > 3 && QByteArray(argv[3]) == "tool";
    bool ok = toolOnly ? navigation(folder, large, false) && rangeTool(folder, large)
                       : navigation(folder, 10000) && navigation(folder, large) && rangeTool(folder, large);
    QDir(folder).removeRecursively();
    return ok ? 0 : 1;
}
