// One crowded second in the viewer's time tree: N measurements stored at the same second, then
// that second opened as the time dock opens it (`LocationTime_LoadLevel` at the second's level:
// the query of the second's rows and the model's measurement items), with the tree view of the
// dock on the model. Five openings per size in fresh documents; the best counts (wall clock and
// the program's processor time), and the query alone is timed beside it.
//
//   build/bench/bench_timetree [folder] [N ...]        (default N: 10000 20000 40000 100000)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "../support/resultrecords.h"
#include "ondaroviewerdoc.h"
#include "qmodellocationtime.h"

namespace {
const int64_t T0 = 1767225600; // 2026-01-01 00:00:00 UTC
const int64_t TSecond = T0 + 3600 + 7;
const uint32_t kLocation = 1;
const uint32_t kBins = 100;

using bench::Rec;
using bench::blank;

std::vector<Rec> start() { return bench::locationStart(kLocation, kBins, T0 - 100, T0); }

// n spectra at one second, stored through the document as the importers store them.
bool fill(COndaroViewerDoc &doc, int n)
{
    StructImportState state;
    std::memset(&state, 0, sizeof state);
    bool ok = doc.Sql_BeginTransaction();
    for (const Rec &r : start()) {
        if (r->RecordKind == MonitorRecord_Header) {
            state.FirstTime = state.LastTime = int64_t(r->Header.CreateTime);
            std::strcpy(state.FilePath, "/bench/second.mf");
        }
        ok = ok && doc.Sql_AddRecord(r.get(), &state);
    }
    Rec m = blank(MonitorRecord_Measurement);
    StructMeasurement &s = m->Measurement;
    s.Version = 1;
    s.MeasureTime = TSecond;
    s.MeasuringTime = 1;
    s.RecordCfgNr = 2;
    s.SdrNr = 3;
    s.AssignRecordNr = 5;
    s.MeasureFreq1 = s.Spectrum.TraceStart = 99000000;
    s.MeasureFreq2 = s.Spectrum.TraceStop = 101000000;
    s.RecordType = RecordType_Spectrum;
    s.MeasureType = MeasureType_SpectrumAvg;
    s.Spectrum.PartCount = 1;
    s.Spectrum.NoiseLevel = -100;
    s.Spectrum.BinCount = kBins;
    for (uint32_t b = 0; b < kBins; ++b)
        s.Spectrum.Bins[b] = int8_t(-120 + int(b % 90));
    for (int i = 0; i < n && ok; ++i)
        ok = doc.Sql_AddRecord(m.get(), &state);
    ok = ok && doc.Sql_FileEnd(&state) && doc.Sql_UpdateLocationTime(&state) && doc.Sql_Commit();
    delete state.HourCache;
    return ok;
}

struct Timing {
    double open = 0;  // LocationTime_LoadLevel at the second (query and items), wall clock
    double openCpu = 0; // the same, processor time of the program (the machine may be busy)
    double query = 0; // GetList_Measurement of the second alone
};

// Opens the second in a fresh document on the database; false when anything failed.
bool openOnce(const QString &path, int n, Timing *t)
{
    COndaroViewerDoc doc;
    if (!doc.Sql_Connect(path).isEmpty())
        return false;
    QTreeView view; // as the time dock shows the model
    view.setModel(doc.ModelLocationTime_Get());
    view.setSortingEnabled(true);
    view.resize(400, 600);
    view.show();
    QApplication::processEvents();
    const QDateTime second = QDateTime::fromSecsSinceEpoch(TSecond, Qt::UTC);
    for (uint32_t level = 0; level < 5; ++level)
        if (!doc.LocationTime_LoadLevel(second, level))
            return false;
    QElapsedTimer timer;
    const std::clock_t cpu = std::clock();
    timer.start();
    if (!doc.LocationTime_LoadLevel(second, 5))
        return false;
    QApplication::processEvents(); // the view lays out what it was told
    t->open = timer.nsecsElapsed() / 1e9;
    t->openCpu = double(std::clock() - cpu) / CLOCKS_PER_SEC;
    QStandardItem *item = doc.ModelLocationTime_Get()->FindItem(second, 5);
    if (!item || item->rowCount() != n || item->columnCount() != 2 || !item->child(n - 1, 1)
        || item->child(n - 1, 1)->text().isEmpty())
        return false;
    CSQLget get(doc.Driver_Get());
    QList<StructSqlMeasureItemNoBlob> rows;
    timer.restart();
    if (!get.GetList_Measurement(&rows, TSecond, kLocation) || rows.size() != n)
        return false;
    t->query = timer.nsecsElapsed() / 1e9;
    return true;
}
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString folder = QDir::tempPath();
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        bool ok = false;
        const int n = QString(argv[i]).toInt(&ok);
        if (ok && n > 1)
            sizes.push_back(n);
        else
            folder = argv[i];
    }
    if (sizes.empty())
        sizes = {10000, 20000, 40000, 100000};
    for (const int n : sizes) {
        const QString path = folder + QString("/timetree_%1.mfdb").arg(n);
        QFile::remove(path);
        {
            COndaroViewerDoc doc;
            const QString error = doc.Sql_CreateLocal(path);
            if (!error.isEmpty() || !fill(doc, n)) {
                std::printf("%d: storing failed: %s %s\n", n, qPrintable(error), qPrintable(doc.LastError_Take()));
                return 1;
            }
        }
        Timing best;
        for (int run = 0; run < 5; ++run) {
            Timing t;
            if (!openOnce(path, n, &t)) {
                std::printf("%d: opening the second failed\n", n);
                return 1;
            }
            if (run == 0 || t.open < best.open)
                best.open = t.open;
            if (run == 0 || t.openCpu < best.openCpu)
                best.openCpu = t.openCpu;
            if (run == 0 || t.query < best.query)
                best.query = t.query;
        }
        std::printf("%7d measurements in one second | opened in %.3f s, processor %.3f s (query of the rows alone "
                    "%.3f s)\n",
                    n, best.open, best.openCpu, best.query);
        std::fflush(stdout);
        QFile::remove(path);
    }
    return 0;
}
