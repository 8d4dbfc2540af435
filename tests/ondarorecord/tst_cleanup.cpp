// Clean-up of old result files by age and by free space, driven through the start of the
// result-saving thread with a chosen clock and a free space that grows with each deleted file.
#include "helper_saveresult.h"
#include "ondarosaveresult.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <QtTest>

using namespace SaveTest;

namespace {
constexpr qint64 MB = 1000000;

void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// Relative paths of every file below folder, sorted.
QStringList allFiles(const QString &folder)
{
    QStringList list;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        list << QDir(folder).relativeFilePath(it.next());
    list.sort();
    return list;
}

// Free space of a fake volume: base, plus perFile for every file deleted since the start.
struct FakeVolume {
    QString folder;
    int initialCount = 0;
    qint64 base = 0;
    qint64 perFile = 0;
    qint64 operator()(const QString &) const
    {
        return base + perFile * (initialCount - allFiles(folder).size());
    }
};
} // namespace

class TestCleanup : public QObject
{
    Q_OBJECT
private slots:
    void startCleansFolder_data();
    void startCleansFolder();
    void openFileIsNeverDeleted();
    void triggersDuringARun_data();
    void triggersDuringARun();
    void namesOfRestartsAreCleanedUp_data();
    void namesOfRestartsAreCleanedUp();
};

void TestCleanup::startCleansFolder_data()
{
    QTest::addColumn<QString>("now");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("maxAge");
    QTest::addColumn<qint64>("minDisk");
    QTest::addColumn<qint64>("freeBase");
    QTest::addColumn<qint64>("freePerFile");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<bool>("started");

    const QStringList ageFiles{"2026-11-28_23.00_Site.mf", "2026-11-29_00.00_Site.mf", "2026-12-13_09.00_Site.mf"};
    QTest::newRow("age: before the cut-off day goes, the cut-off itself stays")
        << "2026-12-13 10:00:00" << ageFiles << 14 << qint64(0) << 100 * MB << qint64(0)
        << QStringList{"2026-11-29_00.00_Site.mf", "2026-12-13_09.00_Site.mf"} << true;
    QTest::newRow("age 0 deletes nothing")
        << "2026-12-13 10:00:00" << ageFiles << 0 << qint64(0) << 100 * MB << qint64(0) << ageFiles << true;
    QTest::newRow("space: oldest first until enough is free")
        << "2026-12-13 10:00:00"
        << QStringList{"2026-12-13_05.00_Site.mf", "2026-12-13_06.00_Site.mf", "2026-12-13_07.00_Site.mf",
                       "2026-12-13_08.00_Site.mf"}
        << 0 << 20 * MB << 15 * MB << 3 * MB
        << QStringList{"2026-12-13_07.00_Site.mf", "2026-12-13_08.00_Site.mf"} << true;
    QTest::newRow("space: current and previous hour are spared")
        << "2026-12-13 00:20:00"
        << QStringList{"2026-12-12_22.00_Site.mf", "2026-12-12_23.00_Site.mf", "2026-12-13_00.00_Site.mf"}
        << 0 << 20 * MB << MB << qint64(0)
        << QStringList{"2026-12-12_23.00_Site.mf", "2026-12-13_00.00_Site.mf"} << true;
    QTest::newRow("space: nothing to delete stops the start")
        << "2026-12-13 10:00:00" << QStringList{} << 0 << 20 * MB << MB << qint64(0) << QStringList{} << false;
    QTest::newRow("space: the floor applies to a minimum of 0")
        << "2026-12-13 10:00:00" << QStringList{"2026-12-13_05.00_Site.mf", "2026-12-13_06.00_Site.mf"}
        << 0 << qint64(0) << 10 * MB << MB << QStringList{"2026-12-13_06.00_Site.mf"} << true;
    QTest::newRow("only own names, also in subfolders")
        << "2026-12-13 10:00:00"
        << QStringList{"2026-12-13_04.00_Site2.mf", "2026-12-13_04.00_OtherSite.mf", "2026-12-13_04.00_Site.mf.bak",
                       "garbage_Site.mf", "2026-13-45_04.00_Site.mf", "sub/2026-12-13_05.00_Site.mf",
                       "2026-12-13_06.00_Site.mf"}
        << 0 << 20 * MB << MB << 30 * MB
        << QStringList{"2026-12-13_04.00_OtherSite.mf", "2026-12-13_04.00_Site.mf.bak", "2026-12-13_04.00_Site2.mf",
                       "2026-12-13_06.00_Site.mf", "2026-13-45_04.00_Site.mf", "garbage_Site.mf"}
        << true;
    QTest::newRow("age and space together")
        << "2026-12-13 10:00:00"
        << QStringList{"2026-11-01_00.00_Site.mf", "2026-12-12_05.00_Site.mf", "2026-12-13_05.00_Site.mf"}
        << 14 << 20 * MB << 5 * MB << 10 * MB << QStringList{"2026-12-13_05.00_Site.mf"} << true;
}

void TestCleanup::startCleansFolder()
{
    QFETCH(QString, now);
    QFETCH(QStringList, files);
    QFETCH(int, maxAge);
    QFETCH(qint64, minDisk);
    QFETCH(qint64, freeBase);
    QFETCH(qint64, freePerFile);
    QFETCH(QStringList, remaining);
    QFETCH(bool, started);

    QTemporaryDir dir;
    for (const QString &f : files)
        touch(dir.filePath(f));
    COndaroSaveResult saver;
    const qint64 t = utc(now);
    saver.SetClock([t]() { return t; });
    saver.SetFreeSpaceQuery(FakeVolume{dir.path(), int(files.size()), freeBase, freePerFile});
    QSignalSpy status(&saver, &COndaroSaveResult::Save_Status);
    StructSaveResultSettings s;
    s.RecordPath = dir.path() + QLatin1Char('/');
    s.BaseFileName = QStringLiteral("Site");
    s.MaxAge = maxAge;
    s.MinDiskSpace = minDisk;
    QCOMPARE(saver.StartThread(s), started);
    if (started) {
        saver.StopThread();
        QVERIFY(saver.wait(20000));
    } else {
        QCOMPARE(status.last().at(0).toString(),
                 QStringLiteral("FAILED to clean old files '%1', no files found for deleting!").arg(s.RecordPath));
        QCOMPARE(status.last().at(1).toInt(), 1);
        QCOMPARE(status.last().at(2).toInt(), -1);
    }
    QCOMPARE(allFiles(dir.path()), remaining);
}

void TestCleanup::openFileIsNeverDeleted()
{
    // After a gap of two hours in the records the file still being written is older than the
    // previous hour; low space must not delete it before it is closed.
    QTemporaryDir dir;
    COndaroSaveResult saver;
    saver.SetClock([]() { return utc("2026-12-13 05:37:00"); });
    std::atomic<qint64> free{100 * MB};
    saver.SetFreeSpaceQuery([&free](const QString &) { return free.load(); });
    QSignalSpy exitSpy(&saver, &COndaroSaveResult::exitThread);
    StructSaveResultSettings s;
    s.RecordPath = dir.path() + QLatin1Char('/');
    s.BaseFileName = QStringLiteral("Site");
    QVERIFY(saver.StartThread(s));
    saver.AddResult(*header(1));
    saver.AddResult(*measurement(utc("2026-12-13 05:37:10")));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath("2026-12-13_05.37_Site.mf")), 30000);
    free = MB;
    saver.AddResult(*measurement(utc("2026-12-13 07:10:00")));
    saver.StopThread();
    QVERIFY(saver.wait(20000));
    QCOMPARE(exitSpy.count(), 1);
    QCOMPARE(exitSpy.first().at(0).toInt(), 0);
    QCOMPARE(readFile(dir.filePath("2026-12-13_05.37_Site.mf")).records, QStringList{"m:05:37:10"});
    QCOMPARE(readFile(dir.filePath("2026-12-13_07.00_Site.mf")).records, QStringList{"m:07:10:00"});
}

// While results are written the housekeeping runs again 300 s after its last run, at the first
// record after a UTC midnight (with the deletion by age) and once a minimum free space worth
// of records (8064 bytes each) was written. Each run reads the free space once (there is
// plenty), so the reads count the runs; the start made the first.
void TestCleanup::triggersDuringARun_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("bulk"); // records written 10 s after the start, before the others
    QTest::addColumn<QList<int>>("offsets");
    QTest::addColumn<int>("runs");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("remaining");
    const QString day = QStringLiteral("2026-12-13 10:00:00");
    QTest::newRow("not again within 300 s") << day << 0 << QList<int>{10, 299} << 1 << QStringList() << QStringList();
    QTest::newRow("300 s after the start") << day << 0 << QList<int>{10, 300} << 2 << QStringList() << QStringList();
    QTest::newRow("every 300 s") << day << 0 << QList<int>{300, 599, 600, 900} << 4 << QStringList() << QStringList();
    const QStringList old{"2026-11-29_00.00_Site.mf", "2026-11-30_00.00_Site.mf"};
    QTest::newRow("before midnight") << "2026-12-13 23:58:00" << 0 << QList<int>{60, 119} << 1 << old << old;
    QTest::newRow("after midnight, by age") << "2026-12-13 23:58:00" << 0 << QList<int>{60, 121} << 2 << old
                                            << QStringList{"2026-11-30_00.00_Site.mf"};
    QTest::newRow("bytes short of the minimum free space") << day << 1295 << QList<int>() << 1 << QStringList()
                                                           << QStringList();
    QTest::newRow("bytes of the minimum free space") << day << 1310 << QList<int>() << 2 << QStringList()
                                                     << QStringList();
}

void TestCleanup::triggersDuringARun()
{
    QFETCH(QString, start);
    QFETCH(int, bulk);
    QFETCH(QList<int>, offsets);
    QFETCH(QStringList, files);
    QFETCH(QStringList, remaining);

    QTemporaryDir dir;
    for (const QString &f : files)
        touch(dir.filePath(f));
    COndaroSaveResult saver;
    const qint64 t0 = utc(start);
    saver.SetClock([t0]() { return t0; });
    std::atomic<int> runs{0};
    saver.SetFreeSpaceQuery([&runs](const QString &) {
        ++runs;
        return 1000 * MB;
    });
    StructSaveResultSettings s;
    s.RecordPath = dir.path() + QLatin1Char('/');
    s.BaseFileName = QStringLiteral("Site");
    s.MaxAge = 14;
    s.MinDiskSpace = 0; // raised to 10485760
    QVERIFY(saver.StartThread(s));
    QCOMPARE(runs.load(), 1);
    // A record the full ring drops is handed over again.
    auto add = [&saver](const StructMonitorRecord &r) {
        for (;;) {
            const quint64 dropped = saver.DroppedCount();
            saver.AddResult(r);
            if (saver.DroppedCount() == dropped)
                return;
            QThread::msleep(1);
        }
    };
    add(*header(1));
    const Record early = measurement(t0 + 10);
    for (int i = 0; i < bulk; ++i)
        add(*early);
    for (int offset : offsets)
        add(*measurement(t0 + offset));
    saver.StopThread(); // writes what was queued first
    QVERIFY(saver.wait(60000));
    QTEST(runs.load(), "runs");
    for (const QString &f : files)
        QCOMPARE(QFile::exists(dir.filePath(f)), remaining.contains(f));
}

// Restarts within one minute move the names of their files on by a minute (into the next hour);
// the clean-up still finds every one of them and deletes them in the order they were written.
void TestCleanup::namesOfRestartsAreCleanedUp_data()
{
    QTest::addColumn<QString>("now");
    QTest::addColumn<int>("maxAge");
    QTest::addColumn<qint64>("minDisk");
    QTest::addColumn<qint64>("freeBase");
    QTest::addColumn<qint64>("freePerFile");
    QTest::addColumn<QStringList>("remaining");
    QTest::newRow("by age") << "2026-12-28 10:00:00" << 14 << qint64(0) << 100 * MB << qint64(0) << QStringList();
    QTest::newRow("by space, oldest first")
        << "2026-12-13 17:10:00" << 0 << 20 * MB << 15 * MB << 3 * MB
        << QStringList{"2026-12-13_15.01_Site.mf", "2026-12-13_15.02_Site.mf"};
    QTest::newRow("by space, the previous hour is spared")
        << "2026-12-13 16:10:00" << 0 << 20 * MB << MB << MB
        << QStringList{"2026-12-13_15.00_Site.mf", "2026-12-13_15.01_Site.mf", "2026-12-13_15.02_Site.mf"};
}

void TestCleanup::namesOfRestartsAreCleanedUp()
{
    QFETCH(QString, now);
    QFETCH(int, maxAge);
    QFETCH(qint64, minDisk);
    QFETCH(qint64, freeBase);
    QFETCH(qint64, freePerFile);
    QFETCH(QStringList, remaining);

    QTemporaryDir dir;
    // Four starts in the last minute of an hour.
    for (const char *t : {"2026-12-13 14:59:10", "2026-12-13 14:59:20", "2026-12-13 14:59:30", "2026-12-13 14:59:40"})
        QCOMPARE(saveRun(dir.path(), utc(t), {utc(t)}), 0);
    const QStringList written{"2026-12-13_14.59_Site.mf", "2026-12-13_15.00_Site.mf", "2026-12-13_15.01_Site.mf",
                              "2026-12-13_15.02_Site.mf"};
    QCOMPARE(allFiles(dir.path()), written);

    COndaroSaveResult saver;
    const qint64 t = utc(now);
    saver.SetClock([t]() { return t; });
    saver.SetFreeSpaceQuery(FakeVolume{dir.path(), int(written.size()), freeBase, freePerFile});
    StructSaveResultSettings s;
    s.RecordPath = dir.path() + QLatin1Char('/');
    s.BaseFileName = QStringLiteral("Site");
    s.MaxAge = maxAge;
    s.MinDiskSpace = minDisk;
    QVERIFY(saver.StartThread(s));
    saver.StopThread();
    QVERIFY(saver.wait(20000));
    QCOMPARE(allFiles(dir.path()), remaining);
}

QTEST_GUILESS_MAIN(TestCleanup)
#include "tst_cleanup.moc"
