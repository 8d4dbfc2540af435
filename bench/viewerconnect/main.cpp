// Opening a result database in the viewer (`Sql_Connect`: the connection and the check of every
// table the import writes) against the number of stored events, beside the time of the search
// for a value in the unindexed event column that the check used to make.
//
//   build/bench/bench_viewerconnect [folder] [N ...]   (default N = 0 10000 100000 1000000)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <cstring>
#include <sqlite3.h>
#include <vector>

#include "ondaroviewerdoc.h"

namespace {
const int64_t T0 = 1767225600; // 2026-01-01 00:00:00 UTC
const int kOpenings = 5;

// N events (and N / 10 debug events) of one file, written straight through SQLite.
bool addEvents(const QString &path, int n)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
        return false;
    bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    std::vector<unsigned char> blob(120, 0x5A);
    for (const char *table : {"GeneralEvent_Table", "GeneralEventDebug_Table"}) {
        const int rows = table[12] == 'D' ? n / 10 : n;
        sqlite3_stmt *st = nullptr;
        const QByteArray text = QByteArray("INSERT INTO ") + table + " VALUES(?,?,?,?,?,?,?,?,?,?,?,?)";
        ok = ok && sqlite3_prepare_v2(db, text.constData(), -1, &st, nullptr) == SQLITE_OK;
        for (int i = 0; ok && i < rows; ++i) {
            const sqlite3_int64 values[] = {1, 48, 1, sqlite3_int64(1000000 + i), T0 + i, T0 + i + 5, 1, 1, 1, 1, 1};
            for (int c = 0; c < 11; ++c)
                sqlite3_bind_int64(st, c + 1, values[c]);
            sqlite3_bind_blob(st, 12, blob.data(), int(blob.size()), SQLITE_STATIC);
            ok = sqlite3_step(st) == SQLITE_DONE;
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The search the check made on both event tables; seconds.
double oldSearch(const QString &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    QElapsedTimer t;
    t.start();
    for (const char *text : {"SELECT EXISTS (SELECT EventMagic FROM GeneralEvent_Table WHERE EventMagic = 0 );",
                             "SELECT EXISTS (SELECT EventMagic FROM GeneralEventDebug_Table WHERE EventMagic = 0 );"})
        sqlite3_exec(db, text, nullptr, nullptr, nullptr);
    const double s = t.nsecsElapsed() / 1e9;
    sqlite3_close(db);
    return s;
}
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(atoi(argv[i]));
    if (sizes.empty())
        sizes = {0, 10000, 100000, 1000000};
    std::printf("| events | file | open (best of %d) | open (worst) | old event search |\n|---|---|---|---|---|\n",
                kOpenings);
    for (const int n : sizes) {
        const QString path = folder + QStringLiteral("/bench_viewerconnect_%1.mfdb").arg(n);
        QFile::remove(path);
        {
            COndaroViewerDoc doc;
            if (!doc.Sql_CreateLocal(path).isEmpty())
                return 1;
        }
        if (!addEvents(path, n))
            return 2;
        double best = 1e9, worst = 0;
        for (int k = 0; k < kOpenings; ++k) {
            COndaroViewerDoc doc;
            QElapsedTimer t;
            t.start();
            const QString error = doc.Sql_Connect(path);
            const double s = t.nsecsElapsed() / 1e9;
            if (!error.isEmpty()) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return 3;
            }
            best = qMin(best, s);
            worst = qMax(worst, s);
        }
        std::printf("| %d | %.0f MB | %.4f s | %.4f s | %.3f s |\n", n, QFileInfo(path).size() / 1e6, best, worst,
                    oldSearch(path));
        std::fflush(stdout);
        QFile::remove(path);
    }
    return 0;
}
