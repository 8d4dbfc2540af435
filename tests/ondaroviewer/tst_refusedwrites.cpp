// Writes the result database refuses, in the follow and in the manual import: a database that
// another program (the sqlite3 shell) holds locked past SQLite's wait is waited for and nothing is
// lost, the other program's own rows neither; a full one (a file size limit of the process, or
// SQLite's page limit on the document's connection) is told once, and nothing of the refused file
// stays half-stored for good. Two viewers following files of one location into one database
// take turns and both store everything; two following the same file store it once, and a part
// that a killed viewer left behind is replaced by the next import.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <sqlite3.h>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/resource.h>

#include "docsupport.h"
#include "filestorelocks.h"
#include "ondaroviewerdoc.h"
#include "prompt.h"
#include "sqldriver.h"
#include "testenv.h"

namespace {
// The sqlite3 shell holding BEGIN IMMEDIATE on the database for the given seconds; returns once
// the lock is taken. With a row, it writes that row of its own (a device) inside the lock, as a
// real writer does, waiting for the lock itself for up to 60 s.
std::unique_ptr<QProcess> holdLock(const QString &db, int seconds, int ownDevice = 0)
{
    std::unique_ptr<QProcess> p(new QProcess);
    p->start(QStringLiteral("sqlite3"), {db});
    if (!p->waitForStarted(30000))
        return nullptr;
    const QString own = ownDevice == 0 ? QString()
                                       : QStringLiteral("INSERT INTO Device_Table (DeviceNr, DeviceSer) VALUES (%1, "
                                                        "'other program');\n")
                                             .arg(ownDevice);
    p->write(QStringLiteral(".timeout 60000\nBEGIN IMMEDIATE;\nSELECT 'locked';\n%2.shell sleep %1\nCOMMIT;\n"
                            "SELECT 'free';\n")
                 .arg(seconds)
                 .arg(own)
                 .toUtf8());
    p->closeWriteChannel();
    QByteArray out;
    while (!out.contains("locked") && p->waitForReadyRead(30000))
        out += p->readAllStandardOutput();
    return out.contains("locked") ? std::move(p) : nullptr;
}

// Another writer (the sqlite3 shell) that begins a write transaction after a pause, waiting for
// the lock as long as its own busy timeout allows, writes its own row (a device) and commits.
// Started, not waited for: its output tells whether it got its turn ("stored") or was refused.
std::unique_ptr<QProcess> writeOnce(const QString &db, int timeoutMs, int ownDevice, double pauseSeconds = 0)
{
    std::unique_ptr<QProcess> p(new QProcess);
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(QStringLiteral("sqlite3"), {db});
    if (!p->waitForStarted(30000))
        return nullptr;
    p->write(QStringLiteral(".timeout %1\n.shell sleep %2\nBEGIN IMMEDIATE;\nINSERT INTO Device_Table (DeviceNr, "
                            "DeviceSer) VALUES (%3, 'other program');\nCOMMIT;\nSELECT 'stored';\n")
                 .arg(timeoutMs)
                 .arg(pauseSeconds)
                 .arg(ownDevice)
                 .toUtf8());
    // Passed on now: the caller may not run an event loop before the operation it runs beside.
    if (!p->waitForBytesWritten(30000))
        return nullptr;
    p->closeWriteChannel();
    return p;
}

// On a connection of its own: how many measurements are committed while the one file's row is
// flagged in part (0 otherwise, or when the database cannot be read right now). A connection
// that knew the database before the location's table was made may keep its old view of the
// tables and find none: it is opened again.
int committedPart(sqlite3 *&handle, const QString &db, int openFlags, QString *error = nullptr)
{
    if (!handle && sqlite3_open_v2(db.toUtf8().constData(), &handle, openFlags, nullptr) != SQLITE_OK) {
        sqlite3_close(handle);
        handle = nullptr;
        return 0;
    }
    sqlite3_busy_timeout(handle, 0);
    sqlite3_stmt *st = nullptr;
    int count = 0;
    const int prepared = sqlite3_prepare_v2(
        handle, "SELECT (SELECT count(*) FROM Measurement_4_Table), (SELECT FileLoadFlags FROM File_Table)", -1, &st,
        nullptr);
    if (prepared == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 1) == 16)
        count = sqlite3_column_int(st, 0);
    else if (error)
        *error = QString::fromUtf8(sqlite3_errmsg(handle));
    sqlite3_finalize(st);
    if (prepared != SQLITE_OK) {
        sqlite3_close(handle);
        handle = nullptr;
    }
    return count;
}

// A connection of another writer's own to the database; null, with the error set, when it cannot
// be opened.
sqlite3 *openOwn(const QString &db, QString *error)
{
    sqlite3 *handle = nullptr;
    if (sqlite3_open_v2(db.toUtf8().constData(), &handle, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
        return handle;
    sqlite3_close(handle);
    *error = QStringLiteral("cannot open");
    return nullptr;
}

// Reads on its own connection, every 10 ms, how many measurements are committed while the one
// file's row is flagged in part: the largest count seen.
class PartWatcher : public QThread
{
public:
    explicit PartWatcher(const QString &path) : db(path) {}
    std::atomic<bool> stop{false};
    int seenPart = 0;

protected:
    void run() override
    {
        sqlite3 *handle = nullptr;
        while (!stop) {
            seenPart = qMax(seenPart, committedPart(handle, db, SQLITE_OPEN_READONLY));
            QThread::msleep(10);
        }
        sqlite3_close(handle);
    }

private:
    QString db;
};

// Another program that, once a slice of the one file is committed (its row flagged in part),
// takes the write lock in the import's pause after a slice (trying every millisecond), writes a
// row of its own (a device) and holds the lock until released, past the import's wait.
class SliceGrabber : public QThread
{
public:
    explicit SliceGrabber(const QString &path) : db(path) {}
    std::atomic<bool> holding{false}, release{false};
    int seenPart = 0;
    int polls = 0;
    bool heldPastWait = false;
    QString error;

protected:
    void run() override
    {
        sqlite3 *handle = nullptr;
        while (!release && seenPart == 0) {
            seenPart = committedPart(handle, db, SQLITE_OPEN_READWRITE, &error);
            ++polls;
            if (seenPart == 0)
                QThread::msleep(5);
        }
        if (!handle) {
            error = QStringLiteral("cannot open");
            return;
        }
        sqlite3_busy_handler(
            handle,
            [](void *, int count) -> int {
                QThread::msleep(1);
                return count < 60000 ? 1 : 0;
            },
            nullptr);
        char *message = nullptr;
        if (seenPart > 0 &&
            sqlite3_exec(handle,
                         "BEGIN IMMEDIATE; INSERT INTO Device_Table (DeviceNr, DeviceSer) VALUES (99, 'other program')",
                         nullptr, nullptr, &message) == SQLITE_OK) {
            // The count once more, under the lock: what the import committed before it.
            sqlite3_stmt *st = nullptr;
            if (sqlite3_prepare_v2(handle, "SELECT count(*) FROM Measurement_4_Table", -1, &st, nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                seenPart = sqlite3_column_int(st, 0);
            sqlite3_finalize(st);
            holding = true;
            QElapsedTimer held;
            held.start();
            while (!release)
                QThread::msleep(20);
            heldPastWait = held.elapsed() > 20000;
            sqlite3_exec(handle, "COMMIT", nullptr, nullptr, &message);
        } else if (message) {
            error = QString::fromUtf8(message);
        }
        sqlite3_free(message);
        sqlite3_close(handle);
    }

private:
    QString db;
};

// A writer of another program waiting for the lock the way SQLite waits by default: tries again
// after 1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50 ms and then every 100 ms (for up to 60 s), then
// writes a row of its own (a device) and commits. It notes when it last tried.
class PatientWriter : public QThread
{
public:
    explicit PatientWriter(const QString &path) : db(path) { clock.start(); }
    std::atomic<int> tries{0};
    std::atomic<qint64> lastTryMs{-1};
    std::atomic<bool> stored{false};
    QString error;
    QElapsedTimer clock;

protected:
    void run() override
    {
        sqlite3 *handle = openOwn(db, &error);
        if (!handle)
            return;
        sqlite3_busy_handler(
            handle,
            [](void *self, int count) -> int {
                static const int delays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
                auto *w = static_cast<PatientWriter *>(self);
                w->tries = count + 1;
                w->lastTryMs = w->clock.elapsed();
                if (count > 700)
                    return 0;
                QThread::msleep(ulong(delays[qMin(count, 11)]));
                return 1;
            },
            this);
        char *message = nullptr;
        if (sqlite3_exec(handle,
                         "BEGIN IMMEDIATE; INSERT INTO Device_Table (DeviceNr, DeviceSer) VALUES (99, 'other program'); "
                         "COMMIT",
                         nullptr, nullptr, &message) == SQLITE_OK)
            stored = true;
        else if (message)
            error = QString::fromUtf8(message);
        sqlite3_free(message);
        sqlite3_close(handle);
    }

private:
    QString db;
};

// Another program that stores the rows of one file of location 4 again and again, every 5 ms,
// under new row ids (the copies first, then the rows they replace go), each time in a write
// transaction of its own, until stopped: with the same values, or each time `seconds` seconds
// later. Counts its rounds; a failure ends it, its text in error.
void replaceRows(const QString &db, uint32_t fileNr, int seconds, const std::atomic<bool> &stop,
                 std::atomic<int> &rounds, QString &error)
{
    sqlite3 *handle = openOwn(db, &error);
    if (!handle)
        return;
    sqlite3_busy_timeout(handle, 60000);
    const QByteArray columns = "MeasureTime, MeasureCounter, AssignRecordNr, FileNr, DeviceNr, SdrNr, MeasureTemp, "
                               "RecordCfgType, MeasureFreq1, MeasureFreq2, MeasurePart, MeasureData";
    const QByteArray copies = QByteArray(columns).replace("MeasureTime", "MeasureTime + " + QByteArray::number(seconds));
    const QByteArray replace = "BEGIN IMMEDIATE; CREATE TEMP TABLE IF NOT EXISTS old(id INTEGER); DELETE FROM old; "
                               "INSERT INTO old SELECT rowid FROM Measurement_4_Table WHERE FileNr = " +
                               QByteArray::number(fileNr) + "; INSERT INTO Measurement_4_Table (" + columns +
                               ") SELECT " + copies + " FROM Measurement_4_Table WHERE rowid IN old ORDER BY "
                               "rowid; DELETE FROM Measurement_4_Table WHERE rowid IN old; COMMIT";
    while (!stop) {
        char *message = nullptr;
        if (sqlite3_exec(handle, replace.constData(), nullptr, nullptr, &message) != SQLITE_OK) {
            error = QString::fromUtf8(message ? message : "failed");
            sqlite3_free(message);
            break;
        }
        ++rounds;
        QThread::msleep(5);
    }
    sqlite3_close(handle);
}

// Another program that stores new files of location 4 at the turns the test gives it, numbered
// from `firstFile` on, each with `rows` measurements one second apart after `after` in one write
// transaction of its own, which also stores the file's range and widens the location's, as an
// import stores a file. Asked for a file, it takes the lock, stores the file and holds the
// transaction until it is let go (letCommit), then commits; stopped while it holds one, it rolls
// it back. Its pages are kept in memory until its commit, so that readers read what was committed
// meanwhile; shutting readers out, they are not (they go to the database file as they are written,
// which shuts readers out until the commit). Counts its commits and notes the longest time it held
// the lock; a failure ends it, its text in error.
class FileStorer : public QThread
{
public:
    FileStorer(const QString &path, uint32_t firstFile, int64_t after, int rows, bool shutReaders)
        : db(path), first(firstFile), firstAfter(after), count(rows), shut(shutReaders)
    {
    }
    std::atomic<bool> stop{false};
    std::atomic<int> commits{0};
    std::atomic<qint64> longestHoldMs{0};
    QString error;

    // Asks for the next file; answered once it is stored and held, or the storer ended.
    void ask() { ++asked; }
    bool answered() const { return held >= asked || isFinished(); }
    bool holding() const { return held > letGo; }
    void letCommit()
    {
        if (holding())
            ++letGo;
    }

protected:
    void run() override
    {
        sqlite3 *handle = openOwn(db, &error);
        if (!handle)
            return;
        sqlite3_busy_timeout(handle, 60000);
        sqlite3_exec(handle, shut ? "PRAGMA cache_size = 50" : "PRAGMA cache_size = -262144", nullptr, nullptr,
                     nullptr);
        for (int n = 0;; ++n) {
            while (!stop && asked <= n)
                QThread::msleep(1);
            if (stop)
                break;
            const uint32_t file = first + uint32_t(n);
            const int64_t from = firstAfter + 1 + int64_t(n) * count, to = from + count - 1;
            const QByteArray store =
                QStringLiteral(
                    "BEGIN IMMEDIATE; INSERT INTO File_Table VALUES (%1, %1, 'n%1.mf', 7, 4, 0, %2, %3); WITH "
                    "RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %4) INSERT INTO "
                    "Measurement_4_Table (MeasureTime, MeasureCounter, AssignRecordNr, FileNr, DeviceNr, SdrNr, "
                    "MeasureTemp, RecordCfgType, MeasureFreq1, MeasureFreq2, MeasurePart, MeasureData) SELECT %2 + "
                    "i, i, 5, %1, 7, 3, 20, 1, 99000000, 101000000, 0, randomblob(32) FROM n; UPDATE Location_Table "
                    "SET LocationDataEnd = max(LocationDataEnd, %3) WHERE LocationNr = 4")
                    .arg(file)
                    .arg(from)
                    .arg(to)
                    .arg(count - 1)
                    .toUtf8();
            QElapsedTimer hold;
            hold.start();
            char *message = nullptr;
            if (sqlite3_exec(handle, store.constData(), nullptr, nullptr, &message) == SQLITE_OK) {
                held = n + 1;
                while (!stop && letGo <= n)
                    QThread::msleep(1);
                sqlite3_exec(handle, letGo > n ? "COMMIT" : "ROLLBACK", nullptr, nullptr, &message);
            }
            if (message || sqlite3_get_autocommit(handle) == 0) {
                error = QString::fromUtf8(message ? message : "not committed");
                sqlite3_free(message);
                break;
            }
            longestHoldMs = qMax(longestHoldMs.load(), hold.elapsed());
            if (letGo <= n)
                break;
            ++commits;
        }
        sqlite3_close(handle);
    }

private:
    const QString db;
    const uint32_t first;
    const int64_t firstAfter;
    const int count;
    const bool shut;
    std::atomic<int> asked{0}, held{0}, letGo{0};
};

// Regenerate cache's points as the test sees them on the document's connection, through SQLite's
// trace of the statements run there: a read of the measurements outside a write transaction (the
// walk), BEGIN IMMEDIATE (a step's write transaction, tried), any other statement inside a write
// transaction, the ROLLBACK that gives the lock back after a wait (for a pause before it is taken
// again) and a COMMIT that ended a step. A timer that fires only while Regenerate lets the window's
// events through tells when it waits for its turn (for the lock, or for a read that met another
// program's lock) or pauses after a step. Each hook runs in Regenerate's own thread, before the
// statement (the walk's read, BEGIN: no lock held then) or after it (ROLLBACK, COMMIT: the lock
// let go), so another program may act there while Regenerate waits for it (waitFor).
class RegenerateWatch
{
public:
    std::function<void()> walkRead, begin, inStep, gaveWay, committed, waits;
    // What a hook waited for in vain.
    QString failure;

    explicit RegenerateWatch(COndaroViewerDoc &doc) : handle(SqliteHandle(doc.Driver_Get()))
    {
        if (handle)
            sqlite3_trace_v2(handle, SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, &RegenerateWatch::trace, this);
        else
            failure = QStringLiteral("no SQLite connection to watch");
        QObject::connect(&timer, &QTimer::timeout, [this]() { call(waits); });
        timer.start(10);
    }
    ~RegenerateWatch()
    {
        if (handle)
            sqlite3_trace_v2(handle, 0, nullptr, nullptr);
    }
    // Inside a hook: waits until `done` holds, for up to a deadline sized for two loaded cores;
    // false, and noted, when the deadline came first.
    bool waitFor(const std::function<bool()> &done, const QString &what)
    {
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            if (waited.elapsed() >= 120000) {
                failure += QStringLiteral("waited in vain for %1\n").arg(what);
                return false;
            }
            QThread::msleep(1);
        }
        return true;
    }

private:
    static void call(const std::function<void()> &hook)
    {
        if (hook)
            hook();
    }
    static int trace(unsigned type, void *self, void *statement, void *text)
    {
        auto *w = static_cast<RegenerateWatch *>(self);
        if (type == SQLITE_TRACE_STMT) {
            const bool writing = sqlite3_txn_state(w->handle, nullptr) == SQLITE_TXN_WRITE;
            const QByteArray sql(static_cast<const char *>(text));
            if (sql.startsWith("BEGIN IMMEDIATE"))
                call(w->begin);
            else if (writing && !sql.startsWith("COMMIT") && !sql.startsWith("ROLLBACK"))
                call(w->inStep);
            else if (!writing && sql.startsWith("SELECT") && sql.contains("FROM Measurement_4_Table"))
                call(w->walkRead);
        } else if (type == SQLITE_TRACE_PROFILE && sqlite3_get_autocommit(w->handle) != 0) {
            const QByteArray sql(sqlite3_sql(static_cast<sqlite3_stmt *>(statement)));
            if (sql.startsWith("COMMIT"))
                call(w->committed);
            else if (sql.startsWith("ROLLBACK"))
                call(w->gaveWay);
        }
        return 0;
    }
    sqlite3 *const handle;
    QTimer timer;
};

// What must hold whatever failed: no measurement or event without its file row, no measurement
// without its hour row, no hour row without a measurement, the location's range no wider than
// its files. Empty when all holds.
QString consistency(const QString &db)
{
    const struct {
        const char *what, *statement;
    } checks[] = {
        {"measurements without file row",
         "SELECT count(*) FROM Measurement_4_Table WHERE FileNr NOT IN (SELECT FileNr FROM File_Table)"},
        {"events without file row",
         "SELECT (SELECT count(*) FROM GeneralEvent_Table WHERE FileNr NOT IN (SELECT FileNr FROM File_Table)) + "
         "(SELECT count(*) FROM GeneralEventDebug_Table WHERE FileNr NOT IN (SELECT FileNr FROM File_Table))"},
        {"measurements without hour row",
         "SELECT count(*) FROM Measurement_4_Table WHERE MeasureTime / 3600 * 3600 NOT IN "
         "(SELECT MeasureHour FROM Measurement_4_Hour_Table)"},
        {"hour rows without measurement",
         "SELECT count(*) FROM Measurement_4_Hour_Table WHERE MeasureHour NOT IN "
         "(SELECT MeasureTime / 3600 * 3600 FROM Measurement_4_Table)"},
        {"location range beyond its files",
         "SELECT count(*) FROM Location_Table WHERE LocationDataStart < (SELECT min(FileCreateTime) FROM File_Table) "
         "OR LocationDataEnd > (SELECT max(FileEndTime) FROM File_Table)"},
    };
    QString problems;
    for (const auto &c : checks) {
        const QString n = DocSupport::sql(db, QString::fromLatin1(c.statement));
        if (n != QLatin1String("0"))
            problems += QStringLiteral("%1: %2\n").arg(QLatin1String(c.what), n);
    }
    return problems;
}

QList<int64_t> times(int64_t from, int count)
{
    QList<int64_t> out;
    for (int i = 0; i < count; ++i)
        out << from + i;
    return out;
}

// A file size limit for this process (SIGXFSZ ignored: a write past it fails with EFBIG, as on a
// full disk); restored when it goes.
struct FileSizeLimit {
    rlimit before{};
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &before);
        rlimit now = before;
        now.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &now);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &before); }
};

bool caughtUp(const QSignalSpy &progress) { return !progress.isEmpty() && progress.last().at(0).toInt() == 10000; }

// Files 2 .. lastFile of location 4, `perFile` measurements each of `bytes` bytes of data,
// `spacing` seconds apart from `first` on, in the file order of a recorder's hours, all with a
// wrong stored range; one transaction on the document's connection. Empty text on success, else
// the failed statement's error.
QString addFilesOfWrongRange(QSqlQuery &q, int lastFile, int64_t first, int spacing, int perFile = 500,
                             int bytes = 300)
{
    const QStringList statements = {
        "BEGIN",
        QString("WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "INSERT INTO File_Table SELECT i, i, 'f' || i || '.mf', 7, 4, 0, 1, 2 FROM n")
            .arg(lastFile),
        QString("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "INSERT INTO Measurement_4_Table (MeasureTime, MeasureCounter, AssignRecordNr, FileNr, "
                "DeviceNr, SdrNr, MeasureTemp, RecordCfgType, MeasureFreq1, MeasureFreq2, MeasurePart, "
                "MeasureData) SELECT %2 + i * %3, 100 + i, 5, 2 + i / %4, 7, 3, 20, 1, 99000000, "
                "101000000, 0, randomblob(%5) FROM n")
            .arg((lastFile - 1) * perFile - 1)
            .arg(first)
            .arg(spacing)
            .arg(perFile)
            .arg(bytes),
        "UPDATE File_Table SET FileCreateTime = 1, FileEndTime = 2",
        "COMMIT"};
    for (const QString &statement : statements)
        if (!q.exec(statement))
            return statement + ": " + q.lastError().text();
    q.finish();
    return QString();
}

// In the folder, made if need be, the result database "result.mfdb" that the document creates,
// with file 1 (5 measurements from t0 + 10 on) imported and files 2 .. lastFile of wrong ranges
// added (addFilesOfWrongRange, from an hour after t0 on). Empty text on success.
QString regenerateDatabase(COndaroViewerDoc &doc, const QString &dir, int64_t t0, int lastFile, int spacing,
                           int perFile = 500, int bytes = 300)
{
    QDir().mkpath(dir);
    const QString a = dir + "/a.mf";
    QString error = DocSupport::writeMonitorFile(a, 4, "Hafen", 1, t0, times(t0 + 10, 5));
    if (error.isEmpty())
        error = doc.Sql_CreateLocal(dir + "/result.mfdb");
    if (!error.isEmpty())
        return error;
    bool readThrough = false;
    doc.Import_Files({a}, readThrough);
    if (!readThrough)
        return QStringLiteral("a.mf was not read through");
    QSqlQuery q(*static_cast<QSqlDatabase *>(doc.Driver_Get()));
    return addFilesOfWrongRange(q, lastFile, t0 + 3600, spacing, perFile, bytes);
}

// A document with a scripted prompt of its own, for a database in the folder of the given name
// below the test's root.
struct RegenerateRun {
    explicit RegenerateRun(const QString &name) : dir(TestEnv::root() + "/" + name), db(dir + "/result.mfdb")
    {
        doc.SetPrompt(&prompt);
    }
    const QString dir, db;
    OndaroScriptedPrompt prompt;
    COndaroViewerDoc doc;
};

// The statement that stores `count` measurements of a file of location 4, ten seconds apart
// after `after`, as another program writes them.
QString laterRows(uint32_t fileNr, int64_t after, int count)
{
    return QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %3) INSERT INTO "
                          "Measurement_4_Table (MeasureTime, MeasureCounter, AssignRecordNr, FileNr, DeviceNr, SdrNr, "
                          "MeasureTemp, RecordCfgType, MeasureFreq1, MeasureFreq2, MeasurePart, MeasureData) SELECT "
                          "%2 + i * 10, 900000 + i, 5, %1, 7, 3, 20, 1, 99000000, 101000000, 0, randomblob(300) FROM "
                          "n;\n")
        .arg(fileNr)
        .arg(after)
        .arg(count);
}

// The sqlite3 shell started on the database: it takes the write lock (waiting for it up to 60 s),
// runs the statements and prints "holding", then runs what comes on its standard input.
bool startShellHolding(QProcess &other, const QString &db, const QString &statements)
{
    other.start(QStringLiteral("sqlite3"), {db});
    if (!other.waitForStarted(30000))
        return false;
    other.write((".timeout 60000\nBEGIN IMMEDIATE;\n" + statements + "SELECT 'holding';\n").toUtf8());
    return other.waitForBytesWritten(30000);
}

// Regenerate cache beside another program (started, and holding the write lock until it
// reads `go`): Regenerate reads without waiting (a reader is not held up by a write lock) and
// draws the window only while it waits for its turn to write, which is when the other program
// is let go to commit. Regenerate reports nothing and the other program committed.
void regenerateBesideHolder(COndaroViewerDoc &doc, QProcess &other, const QByteArray &go)
{
    QByteArray seen;
    QVERIFY2(TestEnv::waitForLine(other, "holding", &seen, 60000), seen.constData());
    bool released = false;
    QTimer release; // ends with this function, should Regenerate never wait
    release.setSingleShot(true);
    QObject::connect(&release, &QTimer::timeout, [&]() {
        other.write(go);
        other.waitForBytesWritten(30000);
        other.closeWriteChannel();
        released = true;
    });
    release.start(0);
    bool ok = false;
    QCOMPARE(doc.Sql_RegenerateCache(ok), QString());
    QVERIFY(ok);
    QVERIFY(released);
    QVERIFY(TestEnv::ended(other, 60000));
    seen += other.readAll();
    QVERIFY2(seen.contains("committed") && !seen.toLower().contains("error"), seen.constData());
}

// Read while other programs may be writing: waits for a commit under way instead of answering
// nothing, which no count matches. A count over the index of the file number and time, which
// reads that file's entries only (a walk over the measurements held up the writers' commits).
QString fileCount(const QString &db, uint64_t fileId)
{
    return DocSupport::sqlWaiting(db, QStringLiteral("SELECT count(*) FROM Measurement_4_Table WHERE FileNr = (SELECT FileNr "
                                              "FROM File_Table WHERE FileMagic = %1)")
                                   .arg(fileId));
}

// Files of location 4 whose stored range is not the first and last time of their measurements,
// and the location's range against all of them: one pass over the measurements (tables without
// the index over the file number are read too). Empty when all hold.
QString rangesOffData(const QString &db)
{
    const QString files = DocSupport::sql(
        db, "SELECT count(*) FROM File_Table f JOIN (SELECT FileNr, min(MeasureTime) AS a, max(MeasureTime) AS b "
            "FROM Measurement_4_Table GROUP BY FileNr) m ON m.FileNr = f.FileNr WHERE f.FileCreateTime != m.a OR "
            "f.FileEndTime != m.b");
    const QString location = DocSupport::sql(
        db, "SELECT count(*) FROM Location_Table WHERE LocationNr = 4 AND (LocationDataStart != (SELECT "
            "min(MeasureTime) FROM Measurement_4_Table) OR LocationDataEnd != (SELECT max(MeasureTime) FROM "
            "Measurement_4_Table))");
    if (files == QLatin1String("0") && location == QLatin1String("0"))
        return QString();
    return QStringLiteral("files off their data: %1, location off its data: %2 (stored %3, data %4)")
        .arg(files, location,
             DocSupport::sql(db, "SELECT LocationDataStart || ' ' || LocationDataEnd FROM Location_Table"),
             DocSupport::sql(db, "SELECT min(MeasureTime) || ' ' || max(MeasureTime) FROM Measurement_4_Table"));
}

// The stored range of every file, in the order of their numbers.
QString storedFileRanges(const QString &db)
{
    return DocSupport::sql(db, "SELECT group_concat(FileCreateTime || ' ' || FileEndTime, ',') FROM (SELECT * FROM "
                               "File_Table ORDER BY FileNr)");
}

// A second viewer holding its write transaction: its own document stores a file of location 4
// (file id, first time, measurements one second apart) in one transaction, prints "holding" and
// commits once a line comes on its standard input; then prints "committed".
// With a stored file's number, first time and a count, the same transaction then adds as many
// later measurements to that file, one second apart from its first time on, and stores its
// range, as a follow's commit does. Without its end (storeEnd false) it commits as an import
// commits a slice of a long file, and ends there, as one that is killed after the slice.
int holdChild(const QString &db, uint64_t fileId, int64_t first, int count, uint32_t extendFile = 0,
              int64_t extendFirst = 0, int extendCount = 0, bool storeEnd = true)
{
    COndaroViewerDoc doc;
    OndaroScriptedPrompt prompt;
    doc.SetPrompt(&prompt);
    if (!doc.Sql_Connect(db).isEmpty())
        return 2;
    Recs records = recs(Records::header(4, "Hafen", 7, fileId, first), Records::sdr(3), Records::recordCfg(2),
                        Records::assignRecord(5, 4, 2, 3, first));
    for (int64_t t : times(first, count))
        records.push_back(Records::spectrum(t, 2, 3, 5));
    StructImportState state;
    std::memset(&state, 0, sizeof state);
    state.FirstTime = state.LastTime = first;
    std::strcpy(state.FilePath, "/data/c.mf");
    if (!doc.Sql_BeginTransaction())
        return 3;
    for (const Rec &r : records)
        if (!doc.Sql_AddRecord(r.get(), &state))
            return 4;
    if (extendFile != 0) {
        if (!doc.Sql_FileEnd(&state) || !doc.Sql_UpdateLocationTime(&state))
            return 4;
        state.FileNr = extendFile;
        state.FirstTime = state.LastTime = extendFirst;
        for (int64_t t : times(extendFirst, extendCount)) {
            const Rec m = Records::spectrum(t, 2, 3, 5);
            if (!doc.Sql_AddRecord(m.get(), &state))
                return 4;
        }
    }
    std::printf("holding\n");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 5;
    const bool ok = (!storeEnd || (doc.Sql_FileEnd(&state) && doc.Sql_UpdateLocationTime(&state))) && doc.Sql_Commit();
    delete state.HourCache;
    std::printf("%s\n", ok ? "committed" : "refused");
    return ok && prompt.calls.isEmpty() ? 0 : 1;
}

// The lock files beside the databases of a folder.
QStringList lockFiles(const QString &dir) { return QDir(dir).entryList({"*.lock", "*.rmlock"}, QDir::Files); }

// The second viewer: its own document follows a file into the database until that file's
// measurements are stored, then stops. Exit code 0 when all were stored and nothing was told;
// 3 when the follow was refused at its start (the text printed). With 0 measurements, their
// number is read from "<file>.expected" once the test has written it.
int followChild(const QString &db, const QString &file, uint64_t fileId, int expected)
{
    const bool bGiven = expected != 0;
    COndaroViewerDoc doc;
    OndaroScriptedPrompt prompt;
    doc.SetPrompt(&prompt);
    if (!doc.Sql_Connect(db).isEmpty())
        return 2;
    bool started = false;
    const QString refused = doc.RealTime_Start(file, started);
    if (!refused.isEmpty()) {
        std::printf("refused: %s\n", qPrintable(refused));
        return 3;
    }
    std::printf("following\n");
    std::fflush(stdout);
    // Each look is a program of its own that reads the database beside the two catch-ups: not
    // too often, and a deadline sized for two loaded cores.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (!bGiven) {
            QFile count(file + ".expected");
            if (count.open(QIODevice::ReadOnly))
                expected = count.readAll().trimmed().toInt();
        }
        if ((expected != 0 && fileCount(db, fileId) == QString::number(expected)) || waited.elapsed() >= 600000
            || !doc.RealTime_IsActive())
            break;
        QTest::qWait(500);
    }
    doc.RealTime_Stop();
    QTest::qWait(100);
    for (const OndaroScriptedPrompt::Call &c : qAsConst(prompt.calls))
        std::printf("told: %s\n", qPrintable(c.text));
    std::printf("stored %s\n", qPrintable(fileCount(db, fileId)));
    return fileCount(db, fileId) == QString::number(expected) && prompt.calls.isEmpty() ? 0 : 1;
}

// Another program that holds the database for itself (BEGIN EXCLUSIVE: readers are shut out
// too) with a row of its own (a device), from when it is to take it until released; then it
// commits.
class ExclusiveHolder : public QThread
{
public:
    explicit ExclusiveHolder(const QString &path) : db(path) {}
    ~ExclusiveHolder() override
    {
        take = true;
        release = true;
        wait();
    }
    std::atomic<bool> take{true}, holding{false}, release{false};
    bool committed = false;
    QString error;

protected:
    void run() override
    {
        while (!take)
            QThread::msleep(1);
        sqlite3 *handle = openOwn(db, &error);
        if (!handle)
            return;
        sqlite3_busy_timeout(handle, 60000);
        char *message = nullptr;
        if (sqlite3_exec(handle,
                         "BEGIN EXCLUSIVE; INSERT INTO Device_Table (DeviceNr, DeviceSer) VALUES (99, 'other program')",
                         nullptr, nullptr, &message) == SQLITE_OK) {
            holding = true;
            while (!release)
                QThread::msleep(5);
            committed = sqlite3_exec(handle, "COMMIT", nullptr, nullptr, &message) == SQLITE_OK;
        }
        if (message)
            error = QString::fromUtf8(message);
        sqlite3_free(message);
        sqlite3_close(handle);
    }

private:
    QString db;
};
}

class TstRefusedWrites : public QObject
{
    Q_OBJECT

private slots:
    // Following: hourly file 10:00 (500 measurements), then 11:00 (5), to which the recorder
    // writes 300 more while the database is refused; the follow has caught up with 11:00.
    void follow_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::newRow("locked by the sqlite3 shell past the wait") << "locked";
        QTest::newRow("disk full (file size limit)") << "full";
        QTest::newRow("records refused one by one (a trigger)") << "trigger";
        QTest::newRow("locked while the window regenerates the ranges") << "locked, regenerate";
        QTest::newRow("disk full, the removal refused too") << "full, removal refused";
    }
    void follow()
    {
        QFETCH(QString, refusal);
        const QString dir = TestEnv::root() + "/follow_" + refusal;
        QDir().mkpath(dir);
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        const QString first = dir + "/2024-05-01_10.00_x.mf", second = dir + "/2024-05-01_11.00_x.mf";
        QCOMPARE(DocSupport::writeMonitorFile(first, 4, "Hafen", 1, t0, times(t0 + 10, 500)), QString());
        QCOMPARE(DocSupport::writeMonitorFile(second, 4, "Hafen", 2, t0 + 3600, times(t0 + 3610, 5)), QString());

        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        const QString db = dir + "/result.mfdb";
        QCOMPARE(doc.Sql_CreateLocal(db), QString());
        QSignalSpy progress(&doc, &COndaroViewerDoc::LoadFile_Progress_SetValue);
        bool started = false;
        if (refusal == "trigger") {
            // The 10:00 file imported by hand; then the database refuses ten of the measurements
            // the recorder writes later to 11:00, which is followed.
            bool readThrough = false;
            doc.Import_Files({first}, readThrough);
            QVERIFY(readThrough);
            QSqlQuery q(*static_cast<QSqlDatabase *>(doc.Driver_Get()));
            QVERIFY(q.exec(QString("CREATE TRIGGER refuse BEFORE INSERT ON Measurement_4_Table WHEN NEW.MeasureTime "
                                   "BETWEEN %1 AND %2 BEGIN SELECT RAISE(ABORT, 'refused by a trigger'); END")
                               .arg(t0 + 3700)
                               .arg(t0 + 3709)));
            progress.clear();
            QCOMPARE(doc.RealTime_Start(second, started), QString());
        } else {
            QCOMPARE(doc.RealTime_Start(first, started), QString());
        }
        QTRY_VERIFY_WITH_TIMEOUT(caughtUp(progress) && DocSupport::sql(db, "SELECT count(*) FROM File_Table") == "2",
                                 90000);
        const QString count = "SELECT count(*) FROM Measurement_4_Table";
        QTRY_COMPARE_WITH_TIMEOUT(DocSupport::sql(db, count), QString("505"), 60000);

        if (refusal.startsWith("locked")) {
            // Held for 7 s, longer than SQLite's wait of 5 s; the records written meanwhile wait.
            std::unique_ptr<QProcess> holder = holdLock(db, 7);
            QVERIFY(holder);
            QCOMPARE(DocSupport::appendMeasurements(second, 4, times(t0 + 3700, 300)), QString());
            if (refusal == "locked, regenerate") {
                // The window's statements while the follow waits for the lock: they wait their
                // turn too (the window drawn meanwhile) and run on nothing the follow uses.
                QTest::qWait(1500);
                bool ok = false;
                QCOMPARE(doc.Sql_RegenerateCache(ok), QString());
                QVERIFY(ok);
            }
            // (The window's wait may have seen the shell end already.)
            QVERIFY(TestEnv::ended(*holder, 60000));
            QVERIFY(holder->readAllStandardOutput().contains("free"));
            QTRY_COMPARE_WITH_TIMEOUT(DocSupport::sql(db, count), QString("805"), 90000);
            QVERIFY(doc.RealTime_IsActive());
            doc.RealTime_Stop();
            if (refusal == "locked, regenerate") {
                // The ranges the window regenerated come from the measurements: once more, after
                // the follow, so that they cover all of them.
                bool ok = false;
                QCOMPARE(doc.Sql_RegenerateCache(ok), QString());
                QVERIFY(ok);
            }
            QCOMPARE(DocSupport::sql(db, "SELECT group_concat(FileLoadFlags, ' ') FROM File_Table"), QString("0 0"));
            QCOMPARE(consistency(db), QString());
            QTest::qWait(200);
            QVERIFY2(prompt.calls.isEmpty(), qPrintable(prompt.calls.value(0).text));
            return;
        }

        if (refusal == "trigger") {
            // Ten of the new measurements are refused by the database on their own: the follow
            // goes on, the window is told once for the file, its load flags say so.
            QCOMPARE(DocSupport::appendMeasurements(second, 4, times(t0 + 3700, 300)), QString());
            QTRY_COMPARE_WITH_TIMEOUT(DocSupport::sql(db, count), QString("795"), 90000);
            QTRY_COMPARE_WITH_TIMEOUT(prompt.calls.size(), 1, 30000);
            QVERIFY(doc.RealTime_IsActive());
            doc.RealTime_Stop();
            QCOMPARE(prompt.calls.size(), 1);
            QCOMPARE(prompt.calls.first().kind, QString("warning"));
            QVERIFY2(prompt.calls.first().text.startsWith("Can not add data!\n<" + second + ">\n\n") &&
                         prompt.calls.first().text.contains("refused by a trigger"),
                     qPrintable(prompt.calls.first().text));
            QCOMPARE(DocSupport::sql(db, "SELECT group_concat(FileLoadFlags, ' ') FROM File_Table"), QString("1 3"));
            QCOMPARE(consistency(db), QString());
            return;
        }

        if (refusal == "full, removal refused") {
            // Nothing of the file may be deleted: what earlier commits stored of 11:00 stays.
            QSqlQuery q(*static_cast<QSqlDatabase *>(doc.Driver_Get()));
            QVERIFY(q.exec("CREATE TRIGGER keep BEFORE DELETE ON Measurement_4_Table BEGIN SELECT RAISE(ABORT, "
                           "'kept by a trigger'); END"));
        }
        // The database file may not grow any more.
        {
            FileSizeLimit limit(rlim_t(QFileInfo(db).size()));
            QCOMPARE(DocSupport::appendMeasurements(second, 4, times(t0 + 3700, 300)), QString());
            QTRY_VERIFY_WITH_TIMEOUT(!doc.RealTime_IsActive(), 90000);
            QTRY_COMPARE_WITH_TIMEOUT(prompt.calls.size(), 1, 30000);
        }
        QTest::qWait(200);
        QCOMPARE(prompt.calls.size(), 1);
        const QString told = prompt.calls.first().text;
        QCOMPARE(prompt.calls.first().kind, QString("warning"));
        if (refusal == "full, removal refused") {
            // Told as stored in part; the file is not taken for stored: a manual import of it
            // replaces the part, stores it whole and says so.
            QVERIFY2(told.contains("Stored in part, the part could not be removed; a later import replaces it and "
                                   "stores the file whole:\n<" + second + ">\n") &&
                         told.contains("kept by a trigger"),
                     qPrintable(told));
            QCOMPARE(DocSupport::sql(db, "SELECT group_concat(FileMagic || ':' || FileLoadFlags, ' ') FROM File_Table"),
                     QString("1:0 2:16"));
            // The follow stores nothing more: another viewer may replace the part already.
            QCOMPARE(lockFiles(dir), QStringList());
            QVERIFY(DocSupport::sql(db, count).toInt() > 500);
            QSqlQuery q(*static_cast<QSqlDatabase *>(doc.Driver_Get()));
            QVERIFY(q.exec("DROP TRIGGER keep"));
            q.finish();
            prompt.calls.clear();
            // The follow has ended: nothing of it refuses the import.
            bool readThrough = false;
            const QString summary = doc.Import_Files({second}, readThrough);
            QVERIFY2(readThrough, qPrintable(summary + prompt.calls.value(0).text));
            QVERIFY2(summary.contains("File: " + second + "\nIt was stored in part before: that part is replaced, the "
                                      "file is stored whole.\n") &&
                         summary.contains("Measurement\t: 305\n"),
                     qPrintable(summary));
            QVERIFY(prompt.calls.isEmpty());
            QCOMPARE(DocSupport::sql(db, count), QString("805"));
            QCOMPARE(fileCount(db, 2), QString("305"));
            QCOMPARE(DocSupport::sql(db, "SELECT count(*) FROM File_Table WHERE FileLoadFlags & 16"), QString("0"));
            QCOMPARE(consistency(db), QString());
            return;
        }
        QVERIFY2(told.startsWith("Real time import stopped: the SQL-DB refuses to add data.\n") &&
                     told.contains("disk I/O error") &&
                     told.contains("Not stored, a later import stores it from its start:\n<" + second + ">\n") &&
                     !told.contains(first),
                 qPrintable(told));
        // The 10:00 file whole, nothing of 11:00 (its rows of earlier commits went too).
        QCOMPARE(DocSupport::sql(db, "SELECT group_concat(FileMagic || ':' || FileLoadFlags, ' ') FROM File_Table"),
                 QString("1:0"));
        QCOMPARE(DocSupport::sql(db, count), QString("500"));
        QCOMPARE(DocSupport::sql(db, "SELECT LocationDataStart || ' ' || LocationDataEnd FROM Location_Table"),
                 QString("%1 %2").arg(t0).arg(t0 + 509));
        QCOMPARE(consistency(db), QString());

        // A later follow of the file where it stopped stores it from its start.
        prompt.calls.clear();
        doc.RealTime_Stop();
        progress.clear();
        QCOMPARE(doc.RealTime_Start(second, started), QString());
        QTRY_VERIFY_WITH_TIMEOUT(caughtUp(progress), 90000);
        QTRY_COMPARE_WITH_TIMEOUT(DocSupport::sql(db, count), QString("805"), 60000);
        doc.RealTime_Stop();
        QCOMPARE(DocSupport::sql(db, "SELECT group_concat(FileMagic || ':' || FileLoadFlags, ' ') FROM File_Table"),
                 QString("1:0 2:0"));
        QCOMPARE(DocSupport::sql(db, "SELECT LocationDataStart || ' ' || LocationDataEnd FROM Location_Table"),
                 QString("%1 %2").arg(t0).arg(t0 + 3999));
        QCOMPARE(consistency(db), QString());
        QVERIFY(prompt.calls.isEmpty());
    }

    // Manual import of a.mf (a measurement of an unknown record configuration first when the
    // import's question is to be answered, then 2000 measurements) and b.mf (2 measurements).
    void import_data()
    {
        QTest::addColumn<QString>("refusal");  // "locked" or "full" (SQLite's page limit)
        QTest::addColumn<int>("answer");       // to the add-error question; 0: no question
        QTest::addColumn<QString>("files");    // FileMagic of the stored files
        QTest::addColumn<int>("measurements"); // stored
        QTest::addColumn<int>("reported");     // in the summary (records read of the files kept)
        QTest::newRow("locked by the sqlite3 shell past the wait") << "locked" << 0 << "1 2" << 2002 << 2002;
        QTest::newRow("full") << "full" << 0 << "2" << 2 << 2;
        QTest::newRow("full, YES") << "full" << int(QMessageBox::Yes) << "2" << 2 << 2;
        QTest::newRow("full, YES to ALL") << "full" << int(QMessageBox::YesToAll) << "2" << 2 << 2;
        // Abort stops a.mf at the question, before it fills the database: kept up to there.
        QTest::newRow("full, Abort") << "full" << int(QMessageBox::Abort) << "1 2" << 2 << 3;
    }
    void import()
    {
        QFETCH(QString, refusal);
        QFETCH(int, answer);
        QFETCH(QString, files);
        QFETCH(int, measurements);
        QFETCH(int, reported);
        const QString dir = TestEnv::root() + "/import_" + QString(QTest::currentDataTag()).replace(' ', '_');
        QDir().mkpath(dir);
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        const QString a = dir + "/a.mf", b = dir + "/b.mf";
        Recs records = recs(Records::sdr(3), Records::recordCfg(2), Records::assignRecord(5, 4, 2, 3, t0));
        if (answer != 0)
            records.push_back(Records::spectrum(t0 + 1, 99, 3, 5)); // record configuration 99 is unknown
        for (int64_t t : times(t0 + 10, 2000))
            records.push_back(Records::spectrum(t, 2, 3, 5));
        QCOMPARE(DocSupport::writeMonitorRecords(a, *Records::header(4, "Hafen", 7, 1, t0), records), QString());
        QCOMPARE(DocSupport::writeMonitorFile(b, 4, "Hafen", 2, t0 + 86400, {t0 + 86405, t0 + 86406}), QString());

        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        const QString db = dir + "/result.mfdb";
        QCOMPARE(doc.Sql_CreateLocal(db), QString());
        std::unique_ptr<QProcess> holder;
        if (refusal == "locked") {
            holder = holdLock(db, 7);
            QVERIFY(holder);
        } else {
            // The database may grow by 40 pages: b.mf fits, a.mf does not.
            QSqlQuery q(*static_cast<QSqlDatabase *>(doc.Driver_Get()));
            QVERIFY(q.exec("PRAGMA page_count") && q.next());
            const int pages = q.value(0).toInt();
            q.finish();
            QVERIFY(q.exec(QString("PRAGMA max_page_count = %1").arg(pages + 40)));
        }
        if (answer != 0)
            prompt.answer(answer);
        if (refusal == "full" || answer == int(QMessageBox::Abort))
            prompt.answer(int(QMessageBox::Ignore)); // the per-file box: go on with b.mf
        bool readThrough = false;
        const QString summary = doc.Import_Files({a, b}, readThrough);
        QVERIFY(readThrough);
        if (holder) {
            QVERIFY(TestEnv::ended(*holder, 60000));
            QVERIFY(holder->readAllStandardOutput().contains("free"));
        }

        QStringList asked;
        for (const OndaroScriptedPrompt::Call &c : qAsConst(prompt.calls))
            asked << c.text.section('\n', 0, 0);
        QStringList expected;
        if (answer != 0)
            expected << "Can not add data!";
        if (refusal == "full" || answer == int(QMessageBox::Abort))
            expected << "Can not load file!";
        QCOMPARE(asked, expected);
        if (refusal == "full" && answer != int(QMessageBox::Abort)) {
            // Told once for the file, with SQLite's text; the report counts none of its records.
            const QString told = prompt.calls.last().text;
            QVERIFY2(told.contains("<" + a + ">") && told.contains("database or disk is full") &&
                         told.contains("Nothing of this file is stored."),
                     qPrintable(told));
            QVERIFY2(summary.contains("Status\t\t: SQL-DB rejects to add data\n"), qPrintable(summary));
        } else {
            QVERIFY2(!summary.contains("SQL-DB rejects"), qPrintable(summary));
        }
        QVERIFY2(summary.contains(QString("Measurement\t: %1\n").arg(reported)), qPrintable(summary));
        // The report's head names a.mf only when it is stored.
        QVERIFY2(files.startsWith("1") ? summary.startsWith("Imported follow data:\nFile\t: " + a.right(40) + "\n")
                                       : !summary.contains("Imported follow data:"),
                 qPrintable(summary));
        QCOMPARE(DocSupport::sql(db, "SELECT group_concat(FileMagic, ' ') FROM File_Table"), files);
        QCOMPARE(DocSupport::sql(db, "SELECT count(*) FROM Measurement_4_Table"), QString::number(measurements));
        QCOMPARE(DocSupport::sql(db, "SELECT count(*) FROM File_Table WHERE FileLoadFlags & 2"),
                 answer == int(QMessageBox::Abort) ? QString("1") : QString("0"));
        QCOMPARE(consistency(db), QString());

        // The refused file imported again once there is room: stored whole.
        if (refusal == "full") {
            QSqlQuery q(*static_cast<QSqlDatabase *>(doc.Driver_Get()));
            QVERIFY(q.exec("PRAGMA max_page_count = 1000000"));
            q.finish();
            prompt.calls.clear();
            if (answer != 0)
                prompt.answer(int(QMessageBox::Yes));
            if (answer == int(QMessageBox::Abort))
                prompt.answer(int(QMessageBox::Ignore)); // a.mf is stored already
            doc.Import_Files({a}, readThrough);
            QCOMPARE(DocSupport::sql(db, "SELECT count(*) FROM Measurement_4_Table"),
                     QString::number(answer == int(QMessageBox::Abort) ? 2 : 2002));
            QCOMPARE(consistency(db), QString());
        }
    }

    // A manual import while another program (the sqlite3 shell, waiting up to 60 s itself) holds
    // the write lock for a few seconds and writes a row of its own: the import waits for its turn
    // before it reads anything, the other program's commit is not held up, and both are stored.
    void otherWriterTakesTurns()
    {
        const QString dir = TestEnv::root() + "/otherwriter";
        QDir().mkpath(dir);
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        const QString a = dir + "/a.mf";
        QCOMPARE(DocSupport::writeMonitorFile(a, 4, "Hafen", 1, t0, times(t0 + 10, 300)), QString());
        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        const QString db = dir + "/result.mfdb";
        QCOMPARE(doc.Sql_CreateLocal(db), QString());
        std::unique_ptr<QProcess> holder = holdLock(db, 3, 99);
        QVERIFY(holder);
        bool readThrough = false;
        const QString summary = doc.Import_Files({a}, readThrough);
        QVERIFY(readThrough);
        QVERIFY2(summary.contains("Measurement\t: 300\n"), qPrintable(summary));
        QVERIFY(TestEnv::ended(*holder, 60000));
        const QByteArray out = holder->readAllStandardOutput() + holder->readAllStandardError();
        QVERIFY2(out.contains("free") && !out.contains("locked (5)") && !out.contains("Error"), out.constData());
        QVERIFY2(prompt.calls.isEmpty(), qPrintable(prompt.calls.value(0).text));
        QCOMPARE(DocSupport::sql(db, "SELECT DeviceSer FROM Device_Table WHERE DeviceNr = 99"),
                 QString("other program"));
        QCOMPARE(DocSupport::sql(db, "SELECT count(*) FROM Measurement_4_Table"), QString("300"));
        QCOMPARE(consistency(db), QString());

        // The document's write transaction holds the write lock from its start, before it has
        // written anything: another writer that does not wait is refused until its commit.
        QVERIFY(doc.Sql_BeginTransaction());
        std::unique_ptr<QProcess> refused = writeOnce(db, 0, 98);
        QVERIFY(refused && TestEnv::ended(*refused, 60000));
        const QByteArray refusedOut = refused->readAll();
        QVERIFY2(refusedOut.contains("database is locked"), refusedOut.constData());
        QCOMPARE(DocSupport::sql(db, "SELECT count(*) FROM Device_Table WHERE DeviceNr = 98"), QString("0"));
        QVERIFY(doc.Sql_Commit());
        std::unique_ptr<QProcess> next = writeOnce(db, 0, 98);
        QVERIFY(next && TestEnv::ended(*next, 60000));
        const QByteArray nextOut = next->readAll();
        QVERIFY2(nextOut.contains("stored") && !nextOut.toLower().contains("error"), nextOut.constData());
        QCOMPARE(DocSupport::sql(db, "SELECT count(*) FROM Device_Table WHERE DeviceNr = 98"), QString("1"));
    }

    // Three writers: a first one (another viewer) holds the lock and commits; a second program
    // has waited for it the way SQLite waits by default (trying every 100 ms), and the document
    // waited too (trying within milliseconds). The lock goes to the second program first: the
    // document, which would have taken it within milliseconds of the commit, gives way once for a
    // pause longer than the other's 100 ms. (Two viewers taking the lock from each other in
    // turns would shut such a writer out.)
    void waitingWriterGetsItsTurn()
    {
        const QString dir = TestEnv::root() + "/waitingwriter";
        QDir().mkpath(dir);
        const QString db = dir + "/result.mfdb";
        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        QCOMPARE(doc.Sql_CreateLocal(db), QString());
        sqlite3 *first = nullptr;
        QCOMPARE(sqlite3_open_v2(db.toUtf8().constData(), &first, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_exec(first, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        PatientWriter other(db);
        other.start();
        // Waiting at its usual pace of a try every 100 ms.
        QTRY_VERIFY_WITH_TIMEOUT(other.tries >= 13, 60000);
        // The first writer commits while the document waits too, just after the other program
        // tried: the document, trying again within milliseconds, would be first.
        bool committed = false;
        QTimer releaser;
        connect(&releaser, &QTimer::timeout, &doc, [&]() {
            const qint64 last = other.lastTryMs;
            if (!committed && last >= 0 && other.clock.elapsed() - last < 20) {
                committed = sqlite3_exec(first, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
                releaser.stop();
            }
        });
        releaser.start(1);
        const bool begun = doc.Sql_BeginTransaction();
        const bool otherFirst = other.stored;
        releaser.stop();
        QVERIFY(committed);
        QVERIFY(begun);
        QVERIFY(doc.Sql_Commit());
        QVERIFY(other.wait(60000));
        sqlite3_close(first);
        QVERIFY2(other.stored, qPrintable(other.error));
        QVERIFY(otherFirst);
        QCOMPARE(DocSupport::sql(db, "SELECT DeviceSer FROM Device_Table WHERE DeviceNr = 99"),
                 QString("other program"));
        QVERIFY2(prompt.calls.isEmpty(), qPrintable(prompt.calls.value(0).text));
    }

    // The import's Stop while it waits for another program's lock: no refusal and no question;
    // the summary says that the user stopped it and which file is not stored. Between two slices
    // of a long file (the other program takes the lock in the pause after a slice and holds it
    // past the wait), the slices committed stay, flagged in part, and a later import replaces
    // them with the whole file.
    void importStoppedWhileWaiting_data()
    {
        QTest::addColumn<bool>("sliced");
        QTest::newRow("before the file's first write") << false;
        QTest::newRow("before a long file's next slice") << true;
    }
    void importStoppedWhileWaiting()
    {
        QFETCH(bool, sliced);
        const QString dir = TestEnv::root() + "/importstopped_" + QString(sliced ? "sliced" : "first");
        QDir().mkpath(dir);
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        const QString a = dir + "/a.mf", b = dir + "/b.mf";
        const int kCount = sliced ? 300000 : 30;
        QCOMPARE(DocSupport::writeMonitorFile(a, 4, "Hafen", 1, t0, times(t0 + 10, kCount)), QString());
        QCOMPARE(DocSupport::writeMonitorFile(b, 4, "Hafen", 2, t0 + 3600 * 100, times(t0 + 3600 * 100 + 10, 30)),
                 QString());
        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        const QString db = dir + "/result.mfdb";
        QCOMPARE(doc.Sql_CreateLocal(db), QString());
        std::unique_ptr<QProcess> holder;
        SliceGrabber grabber(db);
        QTimer stopper;
        if (sliced) {
            // The Stop once the other program holds the lock the import waits for.
            grabber.start();
            connect(&stopper, &QTimer::timeout, &doc, [&]() {
                if (grabber.holding) {
                    stopper.stop();
                    doc.LoadFile_Progress_Canceled();
                }
            });
            stopper.start(50);
        } else {
            holder = holdLock(db, 5);
            QVERIFY(holder);
            QTimer::singleShot(1000, &doc, &COndaroViewerDoc::LoadFile_Progress_Canceled);
        }
        bool readThrough = true;
        const QString summary = doc.Import_Files({a, b}, readThrough);
        const bool grabbed = grabber.holding;
        grabber.release = true;
        QVERIFY(grabber.wait(60000));
        QVERIFY2(!readThrough, qPrintable(QString("grabbed %1, part seen %2 in %3 reads, %4: %5")
                                              .arg(grabbed)
                                              .arg(grabber.seenPart)
                                              .arg(grabber.polls)
                                              .arg(grabber.error, summary.right(200))));
        QVERIFY2(prompt.calls.isEmpty(), qPrintable(prompt.calls.value(0).text));
        QVERIFY2(!summary.contains("rejects") && !summary.contains("Imported follow data:"), qPrintable(summary));
        if (!sliced) {
            QVERIFY2(summary.contains("Stopped by the user while another program held the SQL-DB:\n<" + a +
                                      "> is not stored, nor the files after it.\n"),
                     qPrintable(summary));
            QVERIFY(TestEnv::ended(*holder, 60000));
            QCOMPARE(DocSupport::sql(db, "SELECT count(*) FROM File_Table"), QString("0"));
            return;
        }
        QVERIFY2(grabber.seenPart > 0 && grabber.heldPastWait, qPrintable(grabber.error));
        QVERIFY2(summary.contains("Stopped by the user while another program held the SQL-DB:\n<" + a +
                                  "> is stored in part (its end is not stored); a later import replaces the part and "
                                  "stores the file whole. The files after it are not stored.\n"),
                 qPrintable(summary));
        // What was committed stays, flagged in part; the other program's row is there.
        QCOMPARE(DocSupport::sql(db, "SELECT group_concat(FileMagic || ':' || FileLoadFlags, ' ') FROM File_Table"),
                 QString("1:16"));
        QCOMPARE(fileCount(db, 1), QString::number(grabber.seenPart));
        QCOMPARE(DocSupport::sql(db, "SELECT DeviceSer FROM Device_Table WHERE DeviceNr = 99"),
                 QString("other program"));
        QCOMPARE(consistency(db), QString());
        QCOMPARE(lockFiles(dir), QStringList());
        const QString again = doc.Import_Files({a, b}, readThrough);
        QVERIFY2(readThrough && prompt.calls.isEmpty(), qPrintable(again + prompt.calls.value(0).text));
        QVERIFY2(again.contains("File: " + a + "\nIt was stored in part before: that part is replaced, the file is "
                                "stored whole.\n"),
                 qPrintable(again));
        QCOMPARE(DocSupport::sql(db, "SELECT group_concat(FileMagic || ':' || FileLoadFlags, ' ') FROM File_Table"),
                 QString("1:1 2:1"));
        QCOMPARE(fileCount(db, 1), QString::number(kCount));
        QCOMPARE(consistency(db), QString());
    }

    // A follow stopped (or its window closed, or the program quit: the document goes) while
    // another writer holds the database for a moment: the stop waits its turn as any write does,
    // the file is stored whole with its end, and nothing is told. Held past the wait, the part
    // committed before stays (flagged in part, never removed) and the user is told before the
    // document is gone; the next import stores the file whole.
    void followStoppedWhileAnotherWrites_data()
    {
        QTest::addColumn<bool>("deleted"); // the document deleted instead of the follow stopped
        QTest::addColumn<int>("held");     // seconds the other writer holds the database
        QTest::newRow("stopped") << false << 5;
        QTest::newRow("window closed (document deleted)") << true << 5;
        QTest::newRow("window closed, held past the wait") << true << 26;
    }
    void followStoppedWhileAnotherWrites()
    {
        QFETCH(bool, deleted);
        QFETCH(int, held);
        const QString dir = TestEnv::root() + "/stopped_" + QString(QTest::currentDataTag()).replace(' ', '_');
        QDir().mkpath(dir);
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        const QString a = dir + "/2024-05-01_10.00_a.mf";
        QCOMPARE(DocSupport::writeMonitorFile(a, 4, "Hafen", 1, t0, times(t0 + 10, 500)), QString());
        const QString db = dir + "/result.mfdb";
        OndaroScriptedPrompt prompt;
        std::unique_ptr<COndaroViewerDoc> doc(new COndaroViewerDoc);
        doc->SetPrompt(&prompt);
        QCOMPARE(doc->Sql_CreateLocal(db), QString());
        QSignalSpy progress(doc.get(), &COndaroViewerDoc::LoadFile_Progress_SetValue);
        bool started = false;
        QCOMPARE(doc->RealTime_Start(a, started), QString());
        QTRY_VERIFY_WITH_TIMEOUT(caughtUp(progress), 90000);
        QTRY_COMPARE_WITH_TIMEOUT(fileCount(db, 1), QString("500"), 60000);

        std::unique_ptr<QProcess> holder = holdLock(db, held, 99);
        QVERIFY(holder);
        QCOMPARE(DocSupport::appendMeasurements(a, 4, times(t0 + 600, 300)), QString());
        // The follow reads the new records within its poll of a second and waits for the lock.
        QTest::qWait(2500);
        QVERIFY(holder->state() == QProcess::Running);
        if (deleted)
            doc.reset();
        else
            doc->RealTime_Stop();
        // What there is to tell is told by now, the document gone or not.
        QStringList told;
        for (const OndaroScriptedPrompt::Call &c : qAsConst(prompt.calls))
            told << c.text;
        QVERIFY(TestEnv::ended(*holder, 60000));
        QVERIFY(holder->readAllStandardOutput().contains("free"));
        QCOMPARE(DocSupport::sql(db, "SELECT DeviceSer FROM Device_Table WHERE DeviceNr = 99"),
                 QString("other program"));
        QCOMPARE(consistency(db), QString());
        QCOMPARE(lockFiles(dir), QStringList());
        if (held < 20) {
            // The records read before the stop are stored, and the file's end with them.
            QVERIFY2(told.isEmpty(), qPrintable(told.join("\n")));
            QVERIFY(fileCount(db, 1).toInt() > 500);
            QCOMPARE(DocSupport::sql(db, "SELECT FileLoadFlags || ' ' || FileEndTime FROM File_Table"),
                     "0 " + DocSupport::sql(db, "SELECT max(MeasureTime) FROM Measurement_4_Table"));
            return;
        }
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().startsWith("Real time import stopped by the user. Another program held the SQL-DB past "
                                         "the wait, so the data read last could not be stored.\n") &&
                     told.first().contains("Stored in part (its end is not stored); a later import replaces the part "
                                           "and stores the file whole:\n<" + a + ">\n"),
                 qPrintable(told.first()));
        // What was committed stays.
        QCOMPARE(fileCount(db, 1), QString("500"));
        QCOMPARE(DocSupport::sql(db, "SELECT FileLoadFlags FROM File_Table"), QString("16"));
        COndaroViewerDoc importer;
        OndaroScriptedPrompt asked;
        importer.SetPrompt(&asked);
        QCOMPARE(importer.Sql_Connect(db), QString());
        bool readThrough = false;
        const QString summary = importer.Import_Files({a}, readThrough);
        QVERIFY2(readThrough && asked.calls.isEmpty(), qPrintable(summary + asked.calls.value(0).text));
        QCOMPARE(fileCount(db, 1), QString("800"));
        QCOMPARE(DocSupport::sql(db, "SELECT FileLoadFlags FROM File_Table"), QString("1"));
        QCOMPARE(consistency(db), QString());
    }

    // A follow that catches up with a large file already written, and a manual import of it,
    // commit in slices: another writer that waits only a few seconds for the lock takes its turn
    // meanwhile (and, for the import, a part is seen committed before the end), and the whole file
    // is stored.
    void longFileBesideAnotherWriter_data()
    {
        QTest::addColumn<bool>("follow");
        QTest::newRow("follow catching up") << true;
        QTest::newRow("manual import") << false;
    }
    void longFileBesideAnotherWriter()
    {
        QFETCH(bool, follow);
        const QString dir = TestEnv::root() + "/longfile_" + QString(QTest::currentDataTag()).replace(' ', '_');
        QDir().mkpath(dir);
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        const QString a = dir + "/2024-05-01_10.00_a.mf";
        const int kCount = follow ? 60000 : 300000;
        QCOMPARE(DocSupport::writeMonitorFile(a, 4, "Hafen", 1, t0, times(t0 + 10, kCount)), QString());
        const QString db = dir + "/result.mfdb";
        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        QCOMPARE(doc.Sql_CreateLocal(db), QString());
        QSignalSpy progress(&doc, &COndaroViewerDoc::LoadFile_Progress_SetValue);
        std::unique_ptr<QProcess> other;
        if (follow) {
            bool started = false;
            QCOMPARE(doc.RealTime_Start(a, started), QString());
            // While the follow catches up (its progress is reported), the other writer comes,
            // waiting 4 s at most.
            QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), 60000);
            QVERIFY(!caughtUp(progress));
            other = writeOnce(db, 4000, 99);
            QVERIFY(other && TestEnv::ended(*other, 60000));
            QTRY_VERIFY_WITH_TIMEOUT(caughtUp(progress), 120000);
            QTRY_COMPARE_WITH_TIMEOUT(fileCount(db, 1), QString::number(kCount), 60000);
            doc.RealTime_Stop();
        } else {
            // The other writer comes half a second after the import has begun and waits 2.5 s
            // at most.
            other = writeOnce(db, 2500, 99, 0.5);
            QVERIFY(other);
            bool readThrough = false;
            PartWatcher watcher(db);
            watcher.start();
            QElapsedTimer took;
            took.start();
            const QString summary = doc.Import_Files({a}, readThrough);
            const qint64 tookMs = took.elapsed();
            watcher.stop = true;
            QVERIFY(watcher.wait(60000));
            // An import that held the database longer than a slice committed a part of the file
            // before its end, flagged in part.
            if (tookMs > 1200)
                QVERIFY2(watcher.seenPart > 0 && watcher.seenPart < kCount, qPrintable(QString::number(tookMs)));
            else
                QWARN("the import took hardly more than a slice: no part to see");
            QVERIFY(readThrough);
            QVERIFY2(summary.contains(QString("Measurement\t: %1\n").arg(kCount)), qPrintable(summary));
            QVERIFY(TestEnv::ended(*other, 60000));
            QCOMPARE(fileCount(db, 1), QString::number(kCount));
        }
        const QByteArray out = other->readAll();
        QVERIFY2(out.contains("stored") && !out.toLower().contains("error"), out.constData());
        QVERIFY2(prompt.calls.isEmpty(), qPrintable(prompt.calls.value(0).text));
        QCOMPARE(DocSupport::sql(db, "SELECT FileLoadFlags FROM File_Table"), QString(follow ? "0" : "1"));
        QCOMPARE(DocSupport::sql(db, "SELECT DeviceSer FROM Device_Table WHERE DeviceNr = 99"),
                 QString("other program"));
        QCOMPARE(consistency(db), QString());
    }

    // The document's write transaction grows far past SQLite's page cache (a second of a long
    // import or catch-up of large spectra): its changes stay in memory until the commit, so that
    // other programs keep reading the database meanwhile (written into the file before the
    // commit, they would take it for the transaction alone: every reader shut out until then).
    void readersDuringLongTransaction()
    {
        const QString dir = TestEnv::root() + "/readersduring";
        QDir().mkpath(dir);
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        const QString db = dir + "/result.mfdb";
        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        QCOMPARE(doc.Sql_CreateLocal(db), QString());
        QVERIFY(doc.Sql_BeginTransaction());
        Recs records = recs(Records::header(4, "Hafen", 7, 1, t0), Records::sdr(3), Records::recordCfg(2),
                            Records::assignRecord(5, 4, 2, 3, t0));
        for (int64_t t : times(t0 + 10, 2500))
            records.push_back(Records::spectrum(t, 2, 3, 5, 4000)); // 4 kB each: 10 MB in all
        StructImportState state;
        std::memset(&state, 0, sizeof state);
        state.FirstTime = state.LastTime = t0;
        std::strcpy(state.FilePath, "/data/a.mf");
        for (const Rec &r : records)
            QVERIFY(doc.Sql_AddRecord(r.get(), &state));
        // Another program reads, without waiting: what is committed (nothing yet).
        const QString read = DocSupport::sql(db, "SELECT count(*) FROM File_Table");
        QVERIFY(doc.Sql_FileEnd(&state) && doc.Sql_Commit());
        delete state.HourCache;
        QCOMPARE(read, QString("0"));
        QCOMPARE(DocSupport::sql(db, "SELECT count(*) FROM Measurement_4_Table"), QString("2500"));
        QVERIFY2(prompt.calls.isEmpty(), qPrintable(prompt.calls.value(0).text));
    }

    // Two viewers (this program and a second process of it) catch up with long files into one
    // database at once, each committing in slices; the sqlite3 shell writes a row again and again
    // meanwhile, waiting 5 s at most each time: every write gets its turn (the viewers do not
    // take the lock from each other in the pause after a slice).
    void twoCatchUpsBesideAnotherWriter()
    {
        const QString dir = TestEnv::root() + "/twocatchups";
        QDir().mkpath(dir + "/a");
        QDir().mkpath(dir + "/b");
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        constexpr int kCount = 100000;
        const QString a = dir + "/a/2024-05-01_10.00_a.mf", b = dir + "/b/2024-05-01_10.00_b.mf";
        QCOMPARE(DocSupport::writeMonitorFile(a, 4, "Hafen", 1, t0, times(t0 + 10, kCount)), QString());
        QCOMPARE(DocSupport::writeMonitorFile(b, 4, "Hafen", 2, t0, times(t0 + 10 + kCount, kCount)), QString());
        const QString db = dir + "/result.mfdb";
        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        QCOMPARE(doc.Sql_CreateLocal(db), QString());
        QProcess other;
        other.setProcessChannelMode(QProcess::MergedChannels);
        other.start(QCoreApplication::applicationFilePath(), {"--follow", db, b, "2", QString::number(kCount)});
        QByteArray seen;
        QVERIFY2(TestEnv::waitForLine(other, "following", &seen, 60000), seen.constData());
        bool started = false;
        QCOMPARE(doc.RealTime_Start(a, started), QString());
        const auto bothStored = [&]() {
            return fileCount(db, 1) == QString::number(kCount) && fileCount(db, 2) == QString::number(kCount);
        };
        QStringList refused;
        int writes = 0;
        QElapsedTimer took;
        took.start();
        while (!bothStored() && took.elapsed() < 600000) {
            std::unique_ptr<QProcess> writer = writeOnce(db, 5000, 100 + writes);
            QVERIFY(writer && TestEnv::ended(*writer, 60000));
            const QByteArray out = writer->readAll();
            if (!out.contains("stored") || out.toLower().contains("error"))
                refused << QString::fromUtf8(out);
            ++writes;
        }
        QVERIFY(bothStored());
        if (writes < 3)
            QWARN("the catch-ups were over before the other writer came three times");
        QVERIFY2(refused.isEmpty(), qPrintable(QString("%1 of %2 refused: %3").arg(refused.size()).arg(writes).arg(
                                        refused.value(0))));
        QCOMPARE(DocSupport::sqlWaiting(db, "SELECT count(*) FROM Device_Table WHERE DeviceNr >= 100"),
                 QString::number(writes));
        QVERIFY(doc.RealTime_IsActive());
        doc.RealTime_Stop();
        QVERIFY(TestEnv::ended(other, 150000));
        seen += other.readAll();
        QVERIFY2(other.exitCode() == 0, seen.constData());
        QVERIFY2(prompt.calls.isEmpty(), qPrintable(prompt.calls.value(0).text));
        QCOMPARE(consistency(db), QString());
    }

    // Regenerate cache on a database of 200 files (100,000 measurements): it works in short
    // steps, so another writer that tries while a step holds the lock takes its turn within a few
    // seconds; a second start while the first waits for its turn leaves the work to the first.
    // The ranges come from the data.
    void regenerateBesideAnotherWriter()
    {
        const QString dir = TestEnv::root() + "/regenerate";
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        const QString db = dir + "/result.mfdb";
        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        // 199 files more, 500 measurements each, in the file order of a recorder's hours; the
        // stored ranges all wrong.
        QCOMPARE(regenerateDatabase(doc, dir, t0, 200, 7), QString());
        QSqlQuery q(*static_cast<QSqlDatabase *>(doc.Driver_Get()));

        // The Stop the user pressed in the last import's progress belongs to that import: it does
        // not end Regenerate's wait.
        doc.LoadFile_Progress_Canceled();
        // Started again from the window's events while the first waits for its turn: the first
        // events Regenerate lets through are in its wait for the sqlite3 shell's lock, which the
        // shell holds until that second start.
        QProcess holder;
        holder.setProcessChannelMode(QProcess::MergedChannels);
        QVERIFY(startShellHolding(holder, db, QString()));
        QByteArray seen;
        QVERIFY2(TestEnv::waitForLine(holder, "holding", &seen, 60000), seen.constData());
        QString second = "not run";
        bool secondOk = false;
        QTimer::singleShot(0, [&]() {
            second = doc.Sql_RegenerateCache(secondOk);
            holder.write("COMMIT;\nSELECT 'committed';\n");
            holder.waitForBytesWritten(30000);
            holder.closeWriteChannel();
        });
        bool ok = false;
        QCOMPARE(doc.Sql_RegenerateCache(ok), QString());
        QVERIFY(ok);
        QCOMPARE(second, QString());
        QVERIFY(secondOk);
        QVERIFY(TestEnv::ended(holder, 60000));
        seen += holder.readAll();
        QVERIFY2(seen.contains("committed") && !seen.toLower().contains("error"), seen.constData());

        QVERIFY(q.exec("UPDATE File_Table SET FileCreateTime = 1, FileEndTime = 2"));
        q.finish();
        // The other writer, a thread with a connection of its own, tries when Regenerate has
        // taken a step's lock (at its first statement inside it), and gets its turn within 4 s.
        std::unique_ptr<PatientWriter> other;
        QString report, waitedInVain;
        {
            RegenerateWatch watch(doc);
            watch.inStep = [&]() {
                if (other)
                    return;
                other.reset(new PatientWriter(db));
                other->start();
                watch.waitFor([&]() { return other->tries > 0 || other->isFinished(); },
                              QStringLiteral("the other writer's try"));
            };
            report = doc.Sql_RegenerateCache(ok);
            waitedInVain = watch.failure;
        }
        QVERIFY(other);
        QVERIFY(other->wait(120000));
        QCOMPARE(waitedInVain, QString());
        QCOMPARE(report, QString());
        QVERIFY(ok);
        QCOMPARE(other->error, QString());
        QVERIFY2(other->tries > 0, "the other writer did not try while Regenerate held a step's lock");
        QVERIFY(other->stored);
        QVERIFY2(other->lastTryMs < 4000,
                 qPrintable(QStringLiteral("the other writer waited %1 ms for its turn").arg(other->lastTryMs.load())));
        QCOMPARE(DocSupport::sql(db, "SELECT DeviceSer FROM Device_Table WHERE DeviceNr = 99"),
                 QString("other program"));
        QCOMPARE(rangesOffData(db), QString());
        QCOMPARE(DocSupport::sql(db, "SELECT LocationDataStart || ' ' || LocationDataEnd FROM Location_Table"),
                 QString("%1 %2").arg(t0 + 10).arg(t0 + 3600 + 99499 * 7));
        QVERIFY2(prompt.calls.isEmpty(), qPrintable(prompt.calls.value(0).text));
    }

    // Regenerate cache while another program holds the write lock with data of its own, which it
    // commits once Regenerate has read the measurements and waits for its first write: a second
    // viewer that stores a file 11 days past the rest, or the sqlite3 shell that adds later
    // measurements to a file. The ranges Regenerate stores cover what was committed before
    // them: every file's and the location's range is that of its data afterwards.
    void regenerateBesideLaterCommit_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::newRow("a second viewer stores a later file") << "viewer";
        QTest::newRow("the sqlite3 shell extends a file") << "shell";
    }
    void regenerateBesideLaterCommit()
    {
        QFETCH(QString, writer);
        const QString dir = TestEnv::root() + "/regeneratelater_" + writer;
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        const QString db = dir + "/result.mfdb";
        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        // 120 files more, 500 measurements each, ten seconds apart; the stored ranges all wrong.
        QCOMPARE(regenerateDatabase(doc, dir, t0, 121, 10), QString());
        QSqlQuery q(*static_cast<QSqlDatabase *>(doc.Driver_Get()));
        const int64_t tEnd = t0 + 3600 + 59999 * 10;

        // The other writer, started and holding the write lock before Regenerate begins.
        QProcess other;
        other.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray go;
        if (writer == "viewer") {
            other.start(QCoreApplication::applicationFilePath(),
                        {"--hold", db, "500", QString::number(tEnd + 11 * 86400), "300"});
            go = "go\n";
        } else {
            QVERIFY(startShellHolding(other, db, laterRows(60, tEnd, 50)));
            go = "COMMIT;\nSELECT 'committed';\n";
        }
        regenerateBesideHolder(doc, other, go);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(DocSupport::sql(db, "SELECT max(MeasureTime) FROM Measurement_4_Table"),
                 QString::number(writer == "viewer" ? tEnd + 11 * 86400 + 299 : tEnd + 500));
        QCOMPARE(rangesOffData(db), QString());
        // The cached list the window shows has the stored range.
        const QList<StructLocationList> locations = doc.LocationList_Get();
        QCOMPARE(locations.size(), 1);
        QCOMPARE(QString("%1 %2").arg(locations.first().LocationDataStart).arg(locations.first().LocationDataEnd),
                 DocSupport::sql(db, "SELECT LocationDataStart || ' ' || LocationDataEnd FROM Location_Table"));
        QVERIFY2(prompt.calls.isEmpty(), qPrintable(prompt.calls.value(0).text));
    }

    // Regenerate cache while a second viewer holds the write lock having replaced the part of the
    // last file that a killed import left (1,500 measurements) with fewer rows (300), which go
    // under the row ids the part freed, and, in the same commit, as a follow's commit, 200 later
    // measurements of a file in the middle, under freed row ids too; it commits once Regenerate
    // has read the measurements and waits for its first write. With the measurement table's
    // index over the file number and time, and without it (a database made before it): every
    // file's and the location's range is that of its data afterwards.
    // In a slice: the second viewer commits the replaced part as a slice of a long file and ends
    // there, as one killed after the slice, without the file's end; the part's row it leaves is,
    // field by field, the one the killed import left (path, in-part flag, first and last time the
    // header's), so only the rows tell that the part was replaced.
    void regenerateBesideReplacedPart_data()
    {
        QTest::addColumn<bool>("indexed");
        QTest::addColumn<bool>("follow");
        QTest::addColumn<bool>("slice");
        QTest::newRow("part replaced") << true << false << false;
        QTest::newRow("part replaced, a follow's rows") << true << true << false;
        QTest::newRow("part replaced in a slice, its end not stored") << true << false << true;
        QTest::newRow("no file index: part replaced") << false << false << false;
        QTest::newRow("no file index: part replaced, a follow's rows") << false << true << false;
        QTest::newRow("no file index: part replaced in a slice, its end not stored") << false << false << true;
    }
    void regenerateBesideReplacedPart()
    {
        QFETCH(bool, indexed);
        QFETCH(bool, follow);
        QFETCH(bool, slice);
        const QString dir =
            TestEnv::root() + QStringLiteral("/regeneratereplaced_%1%2%3").arg(indexed).arg(follow).arg(slice);
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        const QString db = dir + "/result.mfdb";
        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        // Files 2 .. 60, 500 measurements each, ten seconds apart; file 61 stored in part (id
        // 777), 1,500 measurements two seconds apart; the stored ranges all wrong.
        QCOMPARE(regenerateDatabase(doc, dir, t0, 60, 10), QString());
        QSqlQuery q(*static_cast<QSqlDatabase *>(doc.Driver_Get()));
        const int64_t tPart = t0 + 3600 + 29500 * 10;
        const QString partRow = slice ? QString("61, 777, '/data/c.mf', 7, 4, 16, %1, %1").arg(tPart)
                                      : QString("61, 777, 'x.mf', 7, 4, 16, 1, 2");
        for (const QString &statement :
             {QString("INSERT INTO File_Table VALUES (%1)").arg(partRow),
              QString("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1499) "
                      "INSERT INTO Measurement_4_Table (MeasureTime, MeasureCounter, AssignRecordNr, FileNr, "
                      "DeviceNr, SdrNr, MeasureTemp, RecordCfgType, MeasureFreq1, MeasureFreq2, MeasurePart, "
                      "MeasureData) SELECT %1 + i * 2, 800000 + i, 5, 61, 7, 3, 20, 1, 99000000, 101000000, 0, "
                      "randomblob(300) FROM n")
                  .arg(tPart)})
            QVERIFY2(q.exec(statement), qPrintable(q.lastError().text()));
        if (!indexed)
            QVERIFY(q.exec("DROP INDEX Measurement_4_File_Index"));
        q.finish();
        const QString lastRowId = DocSupport::sql(db, "SELECT max(rowid) FROM Measurement_4_Table");

        QProcess other;
        other.setProcessChannelMode(QProcess::MergedChannels);
        QStringList arguments = {slice ? "--hold-slice" : "--hold", db, "777", QString::number(tPart), "300"};
        if (follow)
            arguments << "30" << QString::number(tPart + 100000) << "200";
        other.start(QCoreApplication::applicationFilePath(), arguments);
        regenerateBesideHolder(doc, other, "go\n");
        if (QTest::currentTestFailed())
            return;
        // The part is replaced under the same number, its rows and the follow's under the row ids
        // the part freed.
        QCOMPARE(DocSupport::sql(db, "SELECT FileNr || ' ' || count(*) FROM Measurement_4_Table WHERE FileNr = 61"),
                 QString("61 300"));
        QCOMPARE(DocSupport::sql(db, QString("SELECT count(*) FROM Measurement_4_Table WHERE rowid > %1 OR "
                                             "MeasureTime >= %2")
                                         .arg(lastRowId)
                                         .arg(tPart + 100000)),
                 QString::number(follow ? 200 : 0));
        if (slice)
            QCOMPARE(DocSupport::sql(db, "SELECT FileLoadFlags FROM File_Table WHERE FileNr = 61"), QString("16"));
        QCOMPARE(rangesOffData(db), QString());
        QVERIFY2(prompt.calls.isEmpty(), qPrintable(prompt.calls.value(0).text));
    }

    // Regenerate cache on files 2 .. 60 (500 measurements each, ten seconds apart) beside another
    // program that changes the rows of file 30 while Regenerate runs, its row left as it is:
    // Freed: the sqlite3 shell removes the rows of files 59 and 60 (the last rows of the table) and
    // stores 300 later rows of file 30, which take the row ids the removed rows freed; it holds
    // the lock with them until Regenerate has read the measurements and waits for its first write.
    // Replaced: a thread stores file 30's rows again every 5 ms under new row ids, from before
    // Regenerate begins until it has ended, and between Regenerate's reads and each of its steps
    // at least once: the same values, or each time a second later.
    // With the measurement table's index over the file number and time, and without it (a
    // database made before it): each file's range is that of its data afterwards, or the file is
    // named in the report, which is then no ok; the location's range is that of its data. A file
    // whose times change at every try is named, or has the range its rows had at one time.
    void regenerateBesideChangedRows_data()
    {
        QTest::addColumn<bool>("indexed");
        QTest::addColumn<QString>("writer");
        QTest::newRow("rows under freed row ids") << true << "freed";
        QTest::newRow("rows replaced again and again") << true << "same";
        QTest::newRow("rows replaced a second later again and again") << true << "later";
        QTest::newRow("no file index: rows under freed row ids") << false << "freed";
        QTest::newRow("no file index: rows replaced again and again") << false << "same";
        QTest::newRow("no file index: rows replaced a second later again and again") << false << "later";
    }
    void regenerateBesideChangedRows()
    {
        QFETCH(bool, indexed);
        QFETCH(QString, writer);
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        RegenerateRun run(QStringLiteral("regeneratechanged_%1%2").arg(indexed).arg(writer));
        COndaroViewerDoc &doc = run.doc;
        const QString &db = run.db;
        QCOMPARE(regenerateDatabase(doc, run.dir, t0, 60, 10), QString());
        QSqlQuery q(*static_cast<QSqlDatabase *>(doc.Driver_Get()));
        if (!indexed)
            QVERIFY(q.exec("DROP INDEX Measurement_4_File_Index"));
        q.finish();
        const int64_t tEnd = t0 + 3600 + 29499 * 10;
        const QString lastRowId = DocSupport::sql(db, "SELECT max(rowid) FROM Measurement_4_Table");

        bool ok = false;
        QString report;
        if (writer == "freed") {
            QProcess other;
            other.setProcessChannelMode(QProcess::MergedChannels);
            QVERIFY(startShellHolding(other, db,
                                      "DELETE FROM Measurement_4_Table WHERE FileNr IN (59, 60);\n" +
                                          laterRows(30, tEnd, 300)));
            regenerateBesideHolder(doc, other, "COMMIT;\nSELECT 'committed';\n");
            if (QTest::currentTestFailed())
                return;
            ok = true;
            // File 30's later rows are under the row ids the removed rows freed.
            QCOMPARE(DocSupport::sql(db, QString("SELECT count(*) || ' ' || max(MeasureTime) FROM Measurement_4_Table "
                                                 "WHERE FileNr = 30 AND rowid <= %1")
                                             .arg(lastRowId)),
                     QString("800 %1").arg(tEnd + 3000));
            QCOMPARE(DocSupport::sql(db, QString("SELECT count(*) FROM Measurement_4_Table WHERE rowid > %1 OR "
                                                 "FileNr IN (59, 60)")
                                             .arg(lastRowId)),
                     QString("0"));
        } else {
            std::atomic<bool> stop{false};
            std::atomic<int> rounds{0};
            QString error;
            std::unique_ptr<QThread> replacer(QThread::create(
                [&]() { replaceRows(db, 30, writer == "later" ? 1 : 0, stop, rounds, error); }));
            replacer->start();
            QTRY_VERIFY_WITH_TIMEOUT(rounds > 0 || replacer->isFinished(), 60000);
            const int before = rounds;
            QString waitedInVain;
            {
                // Replaced again between Regenerate's reads and each of its steps: its first try
                // for a step's lock since its last commit waits for a replacement committed after
                // it.
                RegenerateWatch watch(doc);
                bool due = true;
                watch.begin = [&]() {
                    if (!due)
                        return;
                    due = false;
                    const int seen = rounds;
                    watch.waitFor([&]() { return rounds > seen || replacer->isFinished(); },
                                  QStringLiteral("a replacement of the rows"));
                };
                watch.committed = [&]() { due = true; };
                report = doc.Sql_RegenerateCache(ok);
                waitedInVain = watch.failure;
            }
            const int during = rounds - before;
            stop = true;
            QVERIFY(replacer->wait(60000));
            QCOMPARE(error, QString());
            QCOMPARE(waitedInVain, QString());
            QVERIFY2(during > 0, "the rows were not replaced while Regenerate ran");
            QCOMPARE(DocSupport::sql(db, "SELECT count(*) FROM Measurement_4_Table WHERE FileNr = 30"), QString("500"));
        }
        // Each file off its data is named, and only then is the report no ok.
        const QString off = DocSupport::sql(
            db, "SELECT group_concat(f.FileName, ' ') FROM File_Table f JOIN (SELECT FileNr, min(MeasureTime) AS a, "
                "max(MeasureTime) AS b FROM Measurement_4_Table GROUP BY FileNr) m ON m.FileNr = f.FileNr WHERE "
                "f.FileCreateTime != m.a OR f.FileEndTime != m.b");
        if (writer == "later" && !report.contains("f30.mf: "))
            QCOMPARE(DocSupport::sql(db, "SELECT FileEndTime - FileCreateTime FROM File_Table WHERE FileNr = 30"),
                     QString("4990"));
        for (const QString &name : off.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (writer != "later" || name != "f30.mf")
                    QVERIFY2(report.contains(name + ": "),
                         qPrintable(QStringLiteral("%1 off its data, report: %2").arg(name, report)));
        QCOMPARE(ok, report.isEmpty());
        QCOMPARE(DocSupport::sql(db, "SELECT count(*) FROM Location_Table WHERE LocationDataStart = (SELECT "
                                     "min(MeasureTime) FROM Measurement_4_Table) AND LocationDataEnd = (SELECT "
                                     "max(MeasureTime) FROM Measurement_4_Table)"),
                 QString("1"));
        QVERIFY2(run.prompt.calls.isEmpty(), qPrintable(run.prompt.calls.value(0).text));
    }

    // Regenerate cache on an older database (no index over the file number and time) of files of a
    // few measurements each, beside another program that stores a new file in a large write
    // transaction at each of Regenerate's turns: it takes the lock and stores the file when
    // Regenerate reads the measurements without the lock (its walk, before each step), and commits
    // once Regenerate waits for its turn, so that each step reads the rows of a large transaction
    // while it holds the lock. Every file Regenerate listed gets the range of its data, nothing is
    // named, and it says ok; the other program's files and the location keep the ranges of their
    // data. Two in a turn: the other program also takes the turn Regenerate gives after its wait
    // (the lock let go for a pause before it takes it again) for a second file, so that a step
    // reads the rows of both. Shutting readers out: the other program's pages go to the database
    // file as they are written, which shuts out the walk's reads, for longer than SQLite's own wait
    // on the document's connection, until Regenerate waits for its turn there.
    void regenerateBesideLargeTransactions_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("perTurn");
        QTest::addColumn<bool>("shutReaders");
        QTest::newRow("200,000 measurements a transaction") << 200000 << 1 << false;
        QTest::newRow("100,000 measurements a transaction, two in a turn") << 100000 << 2 << false;
        QTest::newRow("100,000 measurements a transaction shutting readers out") << 100000 << 1 << true;
    }
    void regenerateBesideLargeTransactions()
    {
        QFETCH(int, rows);
        QFETCH(int, perTurn);
        QFETCH(bool, shutReaders);
        // 10 files more, 5 measurements each: on a quiet machine one step stores them all; on a
        // loaded one, reading the other program's rows takes a step's time, and each step stores
        // a file beside a turn of the other program's.
        const int files = 11, perFile = 5;
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        RegenerateRun run(QStringLiteral("regeneratelarge_%1_%2_%3").arg(rows).arg(perTurn).arg(shutReaders));
        QCOMPARE(regenerateDatabase(run.doc, run.dir, t0, files, 10, perFile, 16), QString());
        {
            QSqlQuery q(*static_cast<QSqlDatabase *>(run.doc.Driver_Get()));
            QVERIFY(q.exec("DROP INDEX Measurement_4_File_Index"));
        }
        const int64_t tEnd = t0 + 3600 + int64_t(files - 1) * perFile * 10;
        FileStorer storer(run.db, uint32_t(files) + 1, tEnd, rows, shutReaders);
        storer.start();
        bool ok = false;
        QString report;
        // Let go while Regenerate waited for a step's lock (after its walk), or for a read.
        int inStepWait = 0, inReadWait = 0, secondInStepWait = 0;
        {
            RegenerateWatch watch(run.doc);
            bool due = true, secondDue = false, begun = false;
            int part = 0;
            const auto take = [&](int which) {
                part = which;
                begun = false;
                storer.ask();
                watch.waitFor([&]() { return storer.answered(); },
                              QStringLiteral("the other program's file %1 of a turn").arg(which));
            };
            // Its turn: at the walk's first read since Regenerate's last commit.
            watch.walkRead = [&]() {
                if (!due)
                    return;
                due = false;
                secondDue = perTurn > 1;
                take(1);
            };
            watch.begin = [&]() { begun = true; };
            watch.gaveWay = [&]() {
                if (!secondDue || storer.holding())
                    return;
                secondDue = false;
                take(2);
            };
            watch.committed = [&]() { due = true; };
            watch.waits = [&]() {
                if (!storer.holding())
                    return;
                if (!begun)
                    ++inReadWait;
                else if (part == 2)
                    ++secondInStepWait;
                else
                    ++inStepWait;
                storer.letCommit();
            };
            report = run.doc.Sql_RegenerateCache(ok);
            storer.stop = true;
            QVERIFY(storer.wait(120000));
            QCOMPARE(watch.failure, QString());
        }
        QCOMPARE(storer.error, QString());
        QVERIFY2(report.isEmpty(),
                 qPrintable(QStringLiteral("%1\n(the other program held the lock for %2 ms at most)")
                                .arg(report.left(2000))
                                .arg(storer.longestHoldMs.load())));
        QVERIFY(ok);
        // What the row is about came about.
        if (shutReaders) {
            QVERIFY2(inReadWait > 0, "no read of the walk waited for the other program's lock");
        } else {
            QVERIFY2(inStepWait > 0, "the other program did not commit while Regenerate waited for a step's lock");
            if (perTurn > 1)
                QVERIFY2(secondInStepWait > 0,
                         "the other program did not take the turn Regenerate gave after its wait");
        }
        QVERIFY(storer.commits > 0);
        QCOMPARE(rangesOffData(run.db), QString());
        QVERIFY2(run.prompt.calls.isEmpty(), qPrintable(run.prompt.calls.value(0).text));
        run.doc.Sql_Close();
        QDir(run.dir).removeRecursively();
    }

    // Regenerate cache on an older database (no index over the file number and time) beside a
    // second viewer that follows a file into it, to which the recorder appends a measurement
    // every 200 ms while Regenerate runs: the followed file's row changes at each of the follow's
    // commits, and its rows only grow. Regenerate says ok and names nothing; every file's range
    // is that of its data once the follow has stored the file's end.
    void regenerateBesideFollow()
    {
        // 20,000 files more, 300 measurements each: a walk over them takes a while, in which the
        // follow commits.
        const int files = 20001, perFile = 300;
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        RegenerateRun run(QStringLiteral("regeneratefollow"));
        QCOMPARE(regenerateDatabase(run.doc, run.dir, t0, files, 10, perFile, 16), QString());
        {
            QSqlQuery q(*static_cast<QSqlDatabase *>(run.doc.Driver_Get()));
            QVERIFY(q.exec("DROP INDEX Measurement_4_File_Index"));
        }
        const int64_t tFollowed = t0 + 3600 + int64_t(files) * perFile * 10;
        const QString followed = run.dir + "/2024-06-01_10.00_x.mf";
        QCOMPARE(DocSupport::writeMonitorFile(followed, 4, "Hafen", 900000, tFollowed, times(tFollowed, 5)),
                 QString());
        QProcess other;
        other.setProcessChannelMode(QProcess::MergedChannels);
        other.start(QCoreApplication::applicationFilePath(), {"--follow", run.db, followed, "900000", "0"});
        QByteArray seen;
        QVERIFY2(TestEnv::waitForLine(other, "following", &seen, 60000), seen.constData());
        QTRY_COMPARE_WITH_TIMEOUT(fileCount(run.db, 900000), QString("5"), 120000);

        std::atomic<bool> stop{false};
        std::atomic<int> appended{0};
        QString error;
        std::unique_ptr<QThread> recorder(QThread::create([&]() {
            while (!stop && error.isEmpty()) {
                error = DocSupport::appendMeasurements(followed, 4, times(tFollowed + 5 + appended, 1));
                ++appended;
                QThread::msleep(200);
            }
        }));
        recorder->start();
        const QString name = QFileInfo(followed).fileName();
        // The follow has stored some of them: its row has changed.
        QTRY_VERIFY_WITH_TIMEOUT(fileCount(run.db, 900000).toInt() > 5, 120000);
        bool ok = false;
        const QString report = run.doc.Sql_RegenerateCache(ok);
        stop = true;
        QVERIFY(recorder->wait(60000));
        QCOMPARE(error, QString());
        {
            QFile count(followed + ".expected");
            QVERIFY(count.open(QIODevice::WriteOnly));
            count.write(QByteArray::number(5 + appended));
        }
        QVERIFY(TestEnv::ended(other, 660000));
        seen += other.readAll();
        QVERIFY2(other.exitCode() == 0, seen.constData());
        QCOMPARE(report.left(2000), QString());
        QVERIFY(ok);
        QCOMPARE(rangesOffData(run.db), QString());
        QVERIFY2(run.prompt.calls.isEmpty(), qPrintable(run.prompt.calls.value(0).text));
        run.doc.Sql_Close();
        QDir(run.dir).removeRecursively();
    }

    // A file stored in part, imported again and stopped by the user after some of its records:
    // the report says that what was read until the Stop replaced the part, not the whole file.
    void partReplacedByStoppedImport()
    {
        const QString dir = TestEnv::root() + "/partstopped";
        QDir().mkpath(dir);
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        const QString x = dir + "/x.mf";
        QCOMPARE(DocSupport::writeMonitorFile(x, 4, "Hafen", 777, t0, times(t0 + 10, 5000)), QString());
        const QString db = dir + "/result.mfdb";
        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        QCOMPARE(doc.Sql_CreateLocal(db), QString());
        bool readThrough = false;
        doc.Import_Files({x}, readThrough);
        QVERIFY(readThrough);
        QSqlQuery q(*static_cast<QSqlDatabase *>(doc.Driver_Get()));
        QVERIFY(q.exec("UPDATE File_Table SET FileLoadFlags = 16"));
        QVERIFY(q.exec("DELETE FROM Measurement_4_Table WHERE MeasureTime > " + QString::number(t0 + 2000)));
        q.finish();
        const QMetaObject::Connection stop = connect(&doc, &COndaroViewerDoc::LoadFile_Progress_SetValue, [&](int v) {
            if (v > 0 && v < 10000)
                doc.LoadFile_Progress_Canceled();
        });
        const QString summary = doc.Import_Files({x}, readThrough);
        disconnect(stop);
        const QString stored = fileCount(db, 777);
        QVERIFY2(stored.toInt() > 0 && stored.toInt() < 5000, qPrintable(stored));
        QVERIFY2(summary.contains("File: " + x + "\nIt was stored in part before: that part is replaced by what was "
                                  "read until the Stop (" + stored + " measurements); the rest of the file is not "
                                  "stored.\n"),
                 qPrintable(summary));
        QVERIFY2(prompt.calls.isEmpty(), qPrintable(prompt.calls.value(0).text));
    }

    // Two viewers (this program and a second process of it) follow two files of one location
    // into one database while the recorders write on: they take turns, both store everything.
    void twoViewersOneDatabase()
    {
        const QString dir = TestEnv::root() + "/twoviewers";
        QDir().mkpath(dir + "/a");
        QDir().mkpath(dir + "/b");
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        const QString a = dir + "/a/2024-05-01_10.00_a.mf", b = dir + "/b/2024-05-01_10.00_b.mf";
        QCOMPARE(DocSupport::writeMonitorFile(a, 4, "Hafen", 1, t0, times(t0 + 10, 300)), QString());
        QCOMPARE(DocSupport::writeMonitorFile(b, 4, "Hafen", 2, t0, times(t0 + 1000, 300)), QString());
        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        const QString db = dir + "/result.mfdb";
        QCOMPARE(doc.Sql_CreateLocal(db), QString());

        constexpr int kBatches = 4, kBatch = 200;
        QProcess other;
        other.setProcessChannelMode(QProcess::MergedChannels);
        other.start(QCoreApplication::applicationFilePath(),
                    {"--follow", db, b, "2", QString::number(300 + kBatches * kBatch)});
        QByteArray seen;
        QVERIFY2(TestEnv::waitForLine(other, "following", &seen, 60000), seen.constData());
        bool started = false;
        QCOMPARE(doc.RealTime_Start(a, started), QString());
        for (int i = 0; i < kBatches; ++i) {
            QCOMPARE(DocSupport::appendMeasurements(a, 4, times(t0 + 400 + i * kBatch, kBatch)), QString());
            QCOMPARE(DocSupport::appendMeasurements(b, 4, times(t0 + 1400 + i * kBatch, kBatch)), QString());
            QTest::qWait(700);
        }
        QTRY_COMPARE_WITH_TIMEOUT(fileCount(db, 1), QString::number(300 + kBatches * kBatch), 90000);
        QVERIFY(doc.RealTime_IsActive());
        doc.RealTime_Stop();
        QVERIFY(TestEnv::ended(other, 150000));
        seen += other.readAll();
        QVERIFY2(other.exitCode() == 0, seen.constData());
        QTest::qWait(100);
        QVERIFY2(prompt.calls.isEmpty(), qPrintable(prompt.calls.value(0).text));
        QCOMPARE(DocSupport::sql(db, "SELECT group_concat(f, ' ') FROM (SELECT FileMagic || ':' || FileLoadFlags AS f "
                                     "FROM File_Table ORDER BY FileMagic)"),
                 QString("1:0 2:0"));
        QCOMPARE(DocSupport::sql(db, "SELECT count(*) FROM Measurement_4_Table"),
                 QString::number(2 * (300 + kBatches * kBatch)));
        QCOMPARE(consistency(db), QString());
        QCOMPARE(lockFiles(dir), QStringList());
    }

    // The locks of the files being stored, one per database and file id, beside the database.
    void storeLocks()
    {
        const QString dir = TestEnv::root() + "/storelocks";
        QDir().mkpath(dir);
        const QString db = dir + "/result.mfdb";
        QFile(db).open(QIODevice::WriteOnly);
        QVERIFY(QFile::link(db, dir + "/link.mfdb"));
        CFileStoreLocks mine, other, elsewhere, none;
        mine.SetDatabase(db);
        other.SetDatabase(dir + "/link.mfdb"); // the same database by another path
        elsewhere.SetDatabase(dir + "/other.mfdb");
        QCOMPARE(other.LockPath(7), mine.LockPath(7));
        QCOMPARE(mine.Take(7), CFileStoreLocks::Take_Ok);
        QCOMPARE(mine.Take(7), CFileStoreLocks::Take_Ok); // held already
        QVERIFY(QFile::exists(mine.LockPath(7)));
        QCOMPARE(other.Take(7), CFileStoreLocks::Take_Busy);
        QCOMPARE(other.Take(8), CFileStoreLocks::Take_Ok);
        QCOMPARE(elsewhere.Take(7), CFileStoreLocks::Take_Ok);
        mine.Release(7);
        QVERIFY(!QFile::exists(mine.LockPath(7)));
        QCOMPARE(other.Take(7), CFileStoreLocks::Take_Ok);
        // Another database lets go of the locks of the one before.
        other.SetDatabase(QStringLiteral(":memory:"));
        elsewhere.ReleaseAll();
        QCOMPARE(lockFiles(dir), QStringList());
        QCOMPARE(other.Take(7), CFileStoreLocks::Take_Ok); // in memory: no other program meets it
        // A lock file that cannot be made.
        none.SetDatabase(dir + "/missing/result.mfdb");
        QCOMPARE(none.Take(7), CFileStoreLocks::Take_Failed);
        QVERIFY(!none.Holds(7));

        // A lock made on another computer (a database on a share): whether its program still
        // runs cannot be told here; the message names the computer and the lock file to remove.
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        const QString a = dir + "/a.mf", b = dir + "/b.mf";
        QCOMPARE(DocSupport::writeMonitorFile(a, 4, "Hafen", 1, t0, times(t0 + 10, 3)), QString());
        QCOMPARE(DocSupport::writeMonitorFile(b, 4, "Hafen", 2, t0 + 3600, times(t0 + 3610, 3)), QString());
        const QString docDb = dir + "/doc.mfdb";
        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        QCOMPARE(doc.Sql_CreateLocal(docDb), QString());
        const QString foreignLock = CFileStoreLocks::LockPath(docDb, 1);
        {
            QFile foreign(foreignLock);
            QVERIFY(foreign.open(QIODevice::WriteOnly));
            foreign.write("999999\nOndaroViewer\nsomewhere-else\n");
        }
        CFileStoreLocks viewer;
        viewer.SetDatabase(docDb);
        QCOMPARE(viewer.Take(1), CFileStoreLocks::Take_Remote);
        QCOMPARE(viewer.BusyHost(), QString("somewhere-else"));
        bool readThrough = false;
        doc.Import_Files({a}, readThrough);
        QCOMPARE(prompt.calls.size(), 1);
        QVERIFY2(prompt.calls.first().text.contains("Can not add data to SQL-DB: File is being stored by a program on "
                                                     "somewhere-else, or that program ended while storing it: if it has "
                                                     "ended, remove the lock file <" +
                                                     QDir::toNativeSeparators(foreignLock) + ">!"),
                 qPrintable(prompt.calls.first().text));
        QVERIFY(QFile::remove(foreignLock));
        // The report names the first file of the list once it is stored, not when it was
        // refused as stored already.
        prompt.calls.clear();
        QVERIFY(doc.Import_Files({a}, readThrough).contains("File\t: " + a.right(40) + "\n"));
        prompt.answer(int(QMessageBox::Ignore));
        const QString summary = doc.Import_Files({a, b}, readThrough);
        QVERIFY2(!summary.contains("Imported follow data:") && summary.contains("Measurement\t: 3\n"),
                 qPrintable(summary));
        QCOMPARE(prompt.calls.size(), 1);
        QVERIFY(prompt.calls.first().text.contains("File already stored!"));
    }

    // Two viewers (this program and a second process of it) follow the same file into one
    // database: the second is told that another program stores the file right now, and so is a
    // manual import of it meanwhile; the file is stored once, whole.
    void twoViewersOneFile()
    {
        const QString dir = TestEnv::root() + "/twoviewersonefile";
        QDir().mkpath(dir);
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        const QString a = dir + "/2024-05-01_10.00_a.mf";
        QCOMPARE(DocSupport::writeMonitorFile(a, 4, "Hafen", 1, t0, times(t0 + 10, 300)), QString());
        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        const QString db = dir + "/result.mfdb";
        QCOMPARE(doc.Sql_CreateLocal(db), QString());
        bool started = false;
        QCOMPARE(doc.RealTime_Start(a, started), QString());
        // Its row committed long before its end.
        QTRY_COMPARE_WITH_TIMEOUT(fileCount(db, 1), QString("300"), 60000);
        QCOMPARE(DocSupport::sql(db, "SELECT FileLoadFlags FROM File_Table"), QString("16"));

        const QString busy = "File: " + a + "\nCan not add data to SQL-DB: File is being stored by another program "
                                            "right now!";
        QProcess other;
        other.setProcessChannelMode(QProcess::MergedChannels);
        other.start(QCoreApplication::applicationFilePath(), {"--follow", db, a, "1", "300"});
        QVERIFY(TestEnv::ended(other, 60000));
        const QByteArray seen = other.readAll();
        QVERIFY2(other.exitCode() == 3 && seen.contains("refused: " + busy.toUtf8()), seen.constData());

        {
            COndaroViewerDoc importer;
            OndaroScriptedPrompt asked;
            importer.SetPrompt(&asked);
            QCOMPARE(importer.Sql_Connect(db), QString());
            bool readThrough = false;
            importer.Import_Files({a}, readThrough);
            QCOMPARE(asked.calls.size(), 1);
            QVERIFY2(asked.calls.first().text.contains(busy), qPrintable(asked.calls.first().text));
        }

        QCOMPARE(DocSupport::appendMeasurements(a, 4, times(t0 + 400, 200)), QString());
        QTRY_COMPARE_WITH_TIMEOUT(fileCount(db, 1), QString("500"), 60000);
        QVERIFY(doc.RealTime_IsActive());
        doc.RealTime_Stop();
        QTest::qWait(100);
        QVERIFY2(prompt.calls.isEmpty(), qPrintable(prompt.calls.value(0).text));
        QCOMPARE(DocSupport::sql(db, "SELECT group_concat(FileMagic || ':' || FileLoadFlags, ' ') FROM File_Table"),
                 QString("1:0"));
        QCOMPARE(DocSupport::sql(db, "SELECT count(*) || ' ' || count(DISTINCT MeasureTime) FROM Measurement_4_Table"),
                 QString("500 500"));
        QCOMPARE(consistency(db), QString());
        QCOMPARE(lockFiles(dir), QStringList());
    }

    // A viewer killed while it follows a file leaves the file stored in part and its lock file
    // behind: the next import takes the lock over, replaces the part and stores the file whole.
    void killedFollowerReplaced()
    {
        const QString dir = TestEnv::root() + "/killedfollower";
        QDir().mkpath(dir);
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        const QString a = dir + "/2024-05-01_10.00_a.mf";
        QCOMPARE(DocSupport::writeMonitorFile(a, 4, "Hafen", 1, t0, times(t0 + 10, 300)), QString());
        const QString db = dir + "/result.mfdb";
        {
            COndaroViewerDoc creator;
            QCOMPARE(creator.Sql_CreateLocal(db), QString());
        }
        QProcess other;
        other.setProcessChannelMode(QProcess::MergedChannels);
        other.start(QCoreApplication::applicationFilePath(), {"--follow", db, a, "1", "100000"});
        QByteArray seen;
        QVERIFY2(TestEnv::waitForLine(other, "following", &seen, 60000), seen.constData());
        QTRY_COMPARE_WITH_TIMEOUT(fileCount(db, 1), QString("300"), 60000);
        QCOMPARE(DocSupport::appendMeasurements(a, 4, times(t0 + 400, 200)), QString());
        QTRY_COMPARE_WITH_TIMEOUT(fileCount(db, 1), QString("500"), 60000);
        other.kill();
        QVERIFY(TestEnv::ended(other, 30000));
        QCOMPARE(lockFiles(dir), QStringList({"result.mfdb-file-1.lock"}));
        QCOMPARE(DocSupport::sql(db, "SELECT FileLoadFlags FROM File_Table"), QString("16"));

        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        QCOMPARE(doc.Sql_Connect(db), QString());
        bool readThrough = false;
        const QString summary = doc.Import_Files({a}, readThrough);
        QVERIFY2(readThrough, qPrintable(summary + prompt.calls.value(0).text));
        QVERIFY2(summary.contains("File: " + a + "\nIt was stored in part before: that part is replaced, the file is "
                                  "stored whole.\n") &&
                     summary.contains("Measurement\t: 500\n"),
                 qPrintable(summary));
        QVERIFY(prompt.calls.isEmpty());
        QCOMPARE(DocSupport::sql(db, "SELECT group_concat(FileMagic || ':' || FileLoadFlags, ' ') FROM File_Table"),
                 QString("1:1"));
        QCOMPARE(DocSupport::sql(db, "SELECT count(*) || ' ' || count(DISTINCT MeasureTime) FROM Measurement_4_Table"),
                 QString("500 500"));
        QCOMPARE(consistency(db), QString());
        QCOMPARE(lockFiles(dir), QStringList());
    }

    // Regenerate cache beside another program that holds the database for itself (BEGIN
    // EXCLUSIVE, which shuts readers out too), on files whose stored ranges are all wrong.
    // From before Regenerate begins, on files 2 .. 60 of an older database (no index over the file
    // number and time):
    // - held until Regenerate has ended, past SQLite's wait and Regenerate's wait for its turn: the
    //   lists of locations and files cannot be read; Regenerate says no ok with the database's
    //   text and that no range was changed, every stored range is as it was, and the window's
    //   list keeps what it showed. Once the other program has let go, Regenerate sets every range;
    // - let go while Regenerate waits for its turn (its first wait draws the window, which lets
    //   the other program go): ok, every range that of its data.
    // With no other program: the same.
    // Taken once Regenerate's first step has committed (the pause after it draws the window, which
    // lets the other program take the database), on files 2 .. 100,001 with the index, and held
    // until Regenerate has ended: no ok with the database's text; every file whose range is not
    // that of its data is named or counted, each keeping the range stored before.
    void regenerateBesideExclusiveHolder_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<int>("lastFile");
        QTest::addColumn<bool>("indexed");
        QTest::newRow("held until Regenerate has ended") << "past" << 60 << false;
        QTest::newRow("let go while Regenerate waits for its turn") << "within" << 60 << false;
        QTest::newRow("no other program") << "none" << 60 << false;
        QTest::newRow("taken after the first step, held until Regenerate has ended") << "step" << 100001 << true;
    }
    void regenerateBesideExclusiveHolder()
    {
        QFETCH(QString, holder);
        QFETCH(int, lastFile);
        QFETCH(bool, indexed);
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        RegenerateRun run("regenerateexclusive_" + holder);
        COndaroViewerDoc &doc = run.doc;
        QCOMPARE(regenerateDatabase(doc, run.dir, t0, lastFile, 10, lastFile > 1000 ? 1 : 500, lastFile > 1000 ? 16 : 300),
                 QString());
        if (!indexed) {
            QSqlQuery q(*static_cast<QSqlDatabase *>(doc.Driver_Get()));
            QVERIFY(q.exec("DROP INDEX Measurement_4_File_Index"));
        }
        const QString storedBefore = storedFileRanges(run.db);
        const QString locationBefore =
            DocSupport::sql(run.db, "SELECT LocationDataStart || ' ' || LocationDataEnd FROM Location_Table");
        QVERIFY2(!rangesOffData(run.db).isEmpty(), "the fixture's ranges are right already");
        const QList<StructLocationList> shownBefore = doc.LocationList_Get();
        QCOMPARE(shownBefore.size(), 1);

        ExclusiveHolder other(run.db);
        other.take = holder != "step";
        if (holder != "none")
            other.start();
        if (holder == "past" || holder == "within") {
            QTRY_VERIFY_WITH_TIMEOUT(other.holding || other.isFinished(), 60000);
            QVERIFY2(other.holding, qPrintable(other.error));
        }
        // Fired by the first events Regenerate lets through: its first wait, or the pause after
        // its first step.
        bool fired = false;
        QTimer first; // ends with this function, should Regenerate never let events through
        first.setSingleShot(true);
        QObject::connect(&first, &QTimer::timeout, [&]() {
            fired = true;
            if (holder == "within") {
                other.release = true;
            } else {
                other.take = true;
                QElapsedTimer waited;
                waited.start();
                while (!other.holding && !other.isFinished() && waited.elapsed() < 60000)
                    QThread::msleep(5);
            }
        });
        if (holder == "within" || holder == "step")
            first.start(0);
        bool ok = false;
        const QString report = doc.Sql_RegenerateCache(ok);
        other.take = true;
        other.release = true;
        QVERIFY(other.wait(60000));
        QCOMPARE(other.error, QString());
        QCOMPARE(other.committed, holder != "none");
        QVERIFY2(run.prompt.calls.isEmpty(), qPrintable(run.prompt.calls.value(0).text));
        QCOMPARE(fired, holder == "within" || holder == "step");
        if (holder == "within" || holder == "none") {
            QCOMPARE(report, QString());
            QVERIFY(ok);
            QCOMPARE(rangesOffData(run.db), QString());
            return;
        }
        QVERIFY2(!ok, qPrintable(report));
        QVERIFY2(report.contains("database is locked"), qPrintable(report));
        QCOMPARE(DocSupport::sql(run.db, "SELECT DeviceSer FROM Device_Table WHERE DeviceNr = 99"),
                 QString("other program"));
        if (holder == "step") {
            // Every file off its data is named, or counted: none is left out of the report.
            const QString off = DocSupport::sql(
                run.db, "SELECT count(*) FROM File_Table f JOIN (SELECT FileNr, min(MeasureTime) AS a, "
                        "max(MeasureTime) AS b FROM Measurement_4_Table GROUP BY FileNr) m ON m.FileNr = f.FileNr "
                        "WHERE f.FileCreateTime != m.a OR f.FileEndTime != m.b");
            const QString kept = QStringLiteral(": The range stored before is kept.");
            int named = 0;
            for (const QString &line : report.split(QLatin1Char('\n'))) {
                const QRegularExpressionMatch more =
                    QRegularExpression(QStringLiteral("^(\\d+) more file\\(s\\)") + QRegularExpression::escape(kept) + "$")
                        .match(line);
                named += more.hasMatch() ? more.captured(1).toInt() : line.endsWith(kept) ? 1 : 0;
            }
            QVERIFY2(off.toInt() > 0, qPrintable(off));
            QVERIFY2(QString::number(named) == off, qPrintable(QStringLiteral("%1 off their data, %2 named: %3")
                                                                   .arg(off)
                                                                   .arg(named)
                                                                   .arg(report.left(2000))));
            return;
        }
        QVERIFY2(report.endsWith("No range was changed: the ranges stored before are kept.\n"), qPrintable(report));
        QCOMPARE(storedFileRanges(run.db), storedBefore);
        QCOMPARE(DocSupport::sql(run.db, "SELECT LocationDataStart || ' ' || LocationDataEnd FROM Location_Table"),
                 locationBefore);
        const QList<StructLocationList> shown = doc.LocationList_Get();
        QCOMPARE(shown.size(), 1);
        const auto described = [](const StructLocationList &l) {
            return QString("%1 %2 %3 %4")
                .arg(l.LocationNr)
                .arg(l.LocationName)
                .arg(l.LocationDataStart)
                .arg(l.LocationDataEnd);
        };
        QCOMPARE(described(shown.first()), described(shownBefore.first()));
        // The lock gone, Regenerate sets every range.
        QCOMPARE(doc.Sql_RegenerateCache(ok), QString());
        QVERIFY(ok);
        QCOMPARE(rangesOffData(run.db), QString());
    }

    // Regenerate cache on a damaged database: one page of its rows cannot be read (zeros over
    // it), and the open's checks, which read each table's first row, do not see it. The last page
    // of the file list: the files cannot be listed; Regenerate says no ok with SQLite's text and
    // that no range was changed. A page in the middle of the measurements of an older database
    // (no index over the file number and time), which their walk reads: that location's files
    // keep their ranges and are named, the first ten, the rest counted; no ok. Nothing of what a
    // read could not give is taken for an empty list.
    void regenerateOnUnreadablePage_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("last");
        QTest::newRow("the file list's last page") << "File_Table" << true;
        QTest::newRow("a page of the measurements") << "Measurement_4_Table" << false;
    }
    void regenerateOnUnreadablePage()
    {
        QFETCH(QString, table);
        QFETCH(bool, last);
        const int64_t t0 = utcSecs(2024, 5, 1, 10);
        RegenerateRun run("regenerateunreadable_" + table);
        // 2,000 files, 5 measurements each: many pages of file rows and of measurements.
        QCOMPARE(regenerateDatabase(run.doc, run.dir, t0, 2001, 10, 5, 16), QString());
        {
            QSqlQuery q(*static_cast<QSqlDatabase *>(run.doc.Driver_Get()));
            QVERIFY(q.exec("DROP INDEX Measurement_4_File_Index"));
        }
        run.doc.Sql_Close();
        const QString storedBefore = storedFileRanges(run.db);
        QCOMPARE(DocSupport::spoilLeafPage(run.db, table, last), QString());
        QCOMPARE(run.doc.Sql_Connect(run.db), QString());
        bool ok = true;
        const QString report = run.doc.Sql_RegenerateCache(ok);
        QVERIFY2(!ok, qPrintable(report));
        QVERIFY2(report.contains("malformed"), qPrintable(report));
        if (table == "File_Table") {
            QVERIFY2(report.endsWith("No range was changed: the ranges stored before are kept.\n"), qPrintable(report));
        } else {
            QVERIFY2(report.contains("f2.mf: The range stored before is kept.\n") &&
                         report.contains("\n1991 more file(s): The range stored before is kept.\n"),
                     qPrintable(report));
            // Read through the file rows' key, which does not read the measurements.
            QCOMPARE(storedFileRanges(run.db), storedBefore);
        }
        QVERIFY2(run.prompt.calls.isEmpty(), qPrintable(run.prompt.calls.value(0).text));
    }
};

// The test, or with "--follow <database> <file> <file id> <measurements>" the second viewer of
// twoViewersOneDatabase, or with "--hold <database> <file id> <first time> <measurements>
// [<file number> <first time> <measurements>]" the second viewer of the Regenerate tests
// ("--hold-slice" with the first four: it commits without the file's end).
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc == 6 && qstrcmp(argv[1], "--hold-slice") == 0)
        return holdChild(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toULongLong(),
                         QByteArray(argv[4]).toLongLong(), QByteArray(argv[5]).toInt(), 0, 0, 0, false);
    if ((argc == 6 || argc == 9) && qstrcmp(argv[1], "--hold") == 0)
        return holdChild(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toULongLong(),
                         QByteArray(argv[4]).toLongLong(), QByteArray(argv[5]).toInt(),
                         argc == 9 ? QByteArray(argv[6]).toUInt() : 0, argc == 9 ? QByteArray(argv[7]).toLongLong() : 0,
                         argc == 9 ? QByteArray(argv[8]).toInt() : 0);
    if (argc == 6 && qstrcmp(argv[1], "--follow") == 0)
        return followChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                           QByteArray(argv[4]).toULongLong(), QByteArray(argv[5]).toInt());
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TstRefusedWrites tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_refusedwrites.moc"
