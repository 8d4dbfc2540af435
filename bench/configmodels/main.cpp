// Opening a large configuration database in the configuration program's document: the five
// lists read and the five list models built. The database holds N receiver bindings at N/4
// locations, N record jobs and N/4 event jobs (default N = 20,000), stored out of add-time order.
//
//   bench_configmodels [N] [database file]
#include "qmodelconfiglists.h"
#include "qondaroconfigdoc.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <cstdio>

namespace {
// Inserts the benchmark rows into the tables of a file that the document has already created. It
// uses its own named connection and one transaction, and returns false when the open or any
// statement fails.
bool fill(const QString &file, int n)
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-fill"));
        db.setDatabaseName(file);
        // When the open fails, ok is false and the loop below runs no statement.
        ok = db.open();
        QSqlQuery q(db);
        const QString blob = QStringLiteral("x'00112233445566778899'");
        // The recursive counter yields i = 0..%1 inclusive, so arg(n - 1) gives n rows and arg(49)
        // gives 50.
        const QString counter = QStringLiteral("WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < %1) ");
        // The ORDER BY keys, e.g. (i * 7919) % n, store rows out of counter order: for n = 20000,
        // i = 3 gets key 3757. Bindings use i / 4 as their location, which gives n/4 locations,
        // and the event counter arg(n / 4 - 1) gives n/4 event jobs.
        const QStringList statements{
            QStringLiteral("BEGIN"),
            counter.arg(n - 1)
                + QStringLiteral("INSERT INTO DeviceSdr_Table SELECT i + 1, 1000 + i / 4, printf('Loc%05d', i / 4), 1, 'PC',"
                                 " 1 + i % %2, 'hw', printf('ser%05d', i), 'info', %1 FROM c ORDER BY (i * 7919) % %3")
                      .arg(blob).arg(n * 3 / 10).arg(n),
            counter.arg(49) + QStringLiteral("INSERT INTO RecordCfg_Table SELECT 1 + i, 1 + i % 6, printf('Cfg%02d', i), %1 FROM c").arg(blob),
            counter.arg(10) + QStringLiteral("INSERT INTO EventCfg_Table SELECT 1 + i, 48 + i, printf('Ev%02d', i), %1 FROM c").arg(blob),
            counter.arg(n - 1)
                + QStringLiteral("INSERT INTO AssignRecord_Table SELECT 100000 + i, i, 1000 + (i * 7) % %2, 1 + i % 55,"
                                 " 1 + (i * 13) % %3, 0, 0, 0, %1 FROM c ORDER BY (i * 7919) % %4")
                      .arg(blob).arg(n / 4 + n / 100).arg(n * 3 / 10 + n / 40).arg(n),
            counter.arg(n / 4 - 1)
                + QStringLiteral("INSERT INTO AssignEvent_Table SELECT 500000 + i, i, 1000 + i, 1 + i % 12, 0, 100000 + i * 3, %1"
                                 " FROM c ORDER BY (i * 3001) % %2")
                      .arg(blob).arg(n / 4),
            QStringLiteral("COMMIT")};
        for (const QString &s : statements) {
            // After the first failure ok stays false, so the later statements, COMMIT among them,
            // are skipped; only the first 60 characters of the failing statement are printed.
            if (ok && !q.exec(s)) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(s.left(60)), qPrintable(q.lastError().text()));
                ok = false;
            }
        }
        db.close();
    }
    // This runs outside the block, after db and q are destroyed, because Qt warns when a
    // connection is removed while objects still use it.
    QSqlDatabase::removeDatabase(QStringLiteral("bench-fill"));
    return ok;
}
}

int main(int argc, char **argv)
{
    // The offscreen platform lets QApplication start without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A non-numeric N converts to 0, which the check below refuses.
    const int n = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20000;
    const QString file = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::temp().filePath(QStringLiteral("bench_configmodels.veldb"));
    if (n < 40) {
        std::fprintf(stderr, "N must be 40 or more\n");
        return 2;
    }
    // Removing any earlier file lets CreateSqlDb start from an empty one.
    QFile::remove(file);
    {
        // The document creates the schema and then closes the database, so fill() inserts into
        // tables that the document itself made.
        QOndaroConfigDoc doc;
        const QString error = doc.CreateSqlDb(file);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        doc.CloseSqlDb();
    }
    if (!fill(file, n))
        return 1;

    QOndaroConfigDoc doc;
    QElapsedTimer t;
    t.start();
    const QString error = doc.OpenSqlDb(file);
    // openMs covers only OpenSqlDb; the second timing below repeats the model rebuild on the
    // database that is already open.
    const qint64 openMs = t.elapsed();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    t.restart();
    doc.UpdateAllListViews();
    const qint64 reloadMs = t.elapsed();
    // The row counts show whether the inserted bindings and jobs reached the models.
    std::printf("bindings %d, record jobs %d, event jobs %d\n", doc.Model_DeviceSdr()->rowCount(),
                doc.Model_AssignedRecord()->rowCount(), doc.Model_AssignedEvent()->rowCount());
    std::printf("open (lists + models): %lld ms\nreload: %lld ms\n", static_cast<long long>(openMs),
                static_cast<long long>(reloadMs));
    doc.CloseSqlDb();
    QFile::remove(file);
    return 0;
}
