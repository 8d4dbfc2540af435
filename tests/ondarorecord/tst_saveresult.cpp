// The result-saving thread: hourly files by record time, the configuration at the head of every
// file, dropping on a full ring, and what a failed write does.
#include "helper_saveresult.h"
#include "ondarofileformat.h"
#include "ondarosaveresult.h"

#include <QDir>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

using namespace SaveTest;

namespace {
// Free space the tests report for every query (2^40 bytes), far above any limit set here, so the
// disk-space check never ends a run.
constexpr qint64 Plenty = qint64(1) << 40;

// A file object whose measurement writes fail a given number of times, as a full disk would.
class FailingFile : public COndaroFileFormat
{
public:
    // Atomic because the test thread sets it while the saver's thread counts it down inside
    // Write_Record.
    std::atomic<int> failuresLeft{0};
    // Only measurement writes fail. Configuration records written at the head of a reopened file
    // still pass through, so a new file opened after a failure still begins with its sdr record.
    uint8_t Write_Record(const StructMonitorRecord &record, QString *error) override
    {
        if (record.RecordKind == MonitorRecord_Measurement && failuresLeft > 0) {
            --failuresLeft;
            if (error)
                *error = QStringLiteral("Can not write data: No space left on device!");
            // The failure code and the error text go back to the saver, whose status message
            // quotes that text word for word.
            return MonitorFile_WriteFailed;
        }
        // Any other record, and any measurement once the failures are used up, goes to the real
        // writer.
        return COndaroFileFormat::Write_Record(record, error);
    }
};

// Saver whose file object is a FailingFile. It must be built before StartThread so that the thread
// only ever writes through the replacement.
class SaveResult : public COndaroSaveResult
{
public:
    // The same object as m_pFile, kept with its own type so the test can set failuresLeft.
    FailingFile *failing;
    SaveResult()
    {
        // The base class owns m_pFile, so the default object is freed here and the replacement
        // takes its place under the same ownership.
        delete m_pFile;
        m_pFile = failing = new FailingFile;
    }
};

// Settings that put the saver's files in the temporary folder. The default base gives names ending
// in _Site.mf, and both limits are zero.
StructSaveResultSettings settingsFor(const QTemporaryDir &dir, const QString &base = QStringLiteral("Site"))
{
    StructSaveResultSettings s;
    s.RecordPath = dir.path() + QLatin1Char('/');
    s.BaseFileName = base;
    s.MaxAge = 0;
    s.MinDiskSpace = 0;
    return s;
}

// Asks the thread to end and joins it for up to 20 s. A QVERIFY failure returns only from this
// helper, so the calling test goes on past it.
void stop(COndaroSaveResult &saver)
{
    saver.StopThread();
    QVERIFY(saver.wait(20000));
}

// The text of each Save_Status emission, in the order they were emitted.
QStringList messages(const QSignalSpy &spy)
{
    QStringList list;
    for (const auto &args : spy)
        list << args.at(0).toString();
    return list;
}
} // namespace

class TestSaveResult : public QObject
{
    Q_OBJECT
private slots:
    void hourlyFilesFollowRecordTimes();
    void baseNameIsCleaned_data();
    void baseNameIsCleaned();
    void measurementBeforeHeaderStopsRecording();
    void fullRingDropsAndCounts();
    void failedWriteReopensOrStops_data();
    void failedWriteReopensOrStops();
    void takenNamesAreNeverReused_data();
    void takenNamesAreNeverReused();
};

// The record times choose the file. 15:00:00 opens the 15.00 file. 14:59:59 comes after it and
// stays there. The event ends at 16:05 and so opens the 16.00 file.
void TestSaveResult::hourlyFilesFollowRecordTimes()
{
    QTemporaryDir dir;
    SaveResult saver;
    const qint64 start = utc("2026-12-13 14:37:00");
    saver.SetClock([start]() { return start; });
    saver.SetFreeSpaceQuery([](const QString &) { return Plenty; });
    QSignalSpy exitSpy(&saver, &COndaroSaveResult::exitThread);
    // A base name that already ends in .mf keeps a single suffix in the expected names.
    QVERIFY(saver.StartThread(settingsFor(dir, QStringLiteral("Site.mf"))));

    saver.AddResult(*header(0x81234567u));
    saver.AddResult(*sdrInfo(7));
    saver.AddResult(*recordCfg(3, "old"));
    saver.AddResult(*measurement(utc("2026-12-13 14:37:12")));
    // Same id: replaces the stored copy for later files only. New id: written at once.
    saver.AddResult(*recordCfg(3, "new"));
    saver.AddResult(*eventCfg(9));
    saver.AddResult(*measurement(utc("2026-12-13 14:50:00")));
    saver.AddResult(*measurement(utc("2026-12-13 15:00:00")));
    saver.AddResult(*measurement(utc("2026-12-13 14:59:59"))); // earlier, stays in the 15.00 file
    saver.AddResult(*eventRecord(utc("2026-12-13 15:50:00"), utc("2026-12-13 16:05:00"))); // by its end
    saver.AddResult(*measurement(utc("2026-12-13 16:10:00")));
    stop(saver);
    // A thread stopped on request ends exactly once, with exit code 0.
    QCOMPARE(exitSpy.count(), 1);
    QCOMPARE(exitSpy.first().at(0).toInt(), 0);

    const QStringList expectedNames{"2026-12-13_14.37_Site.mf", "2026-12-13_15.00_Site.mf",
                                    "2026-12-13_16.00_Site.mf"};
    QCOMPARE(resultFiles(dir.path()), expectedNames);
    // Each file starts with the stored configuration, then its own records. The first file keeps
    // cfg:old because the replaced copy only heads later files. evcfg:9 appears in all three: it
    // is written into the open file and also stored.
    const QList<QStringList> expected{
        {"sdr:7", "cfg:old", "m:14:37:12", "evcfg:9", "m:14:50:00"},
        {"sdr:7", "cfg:new", "evcfg:9", "m:15:00:00", "m:14:59:59"},
        {"sdr:7", "cfg:new", "evcfg:9", "ev:16:05:00", "m:16:10:00"},
    };
    // Base for the low half of the expected file ids. The low half rises by one for each new file.
    const quint64 firstId = quint64(utc("2026-12-13 14:00:00") + 37);
    for (int i = 0; i < 3; ++i) {
        const FileContent c = readFile(dir.filePath(expectedNames.at(i)));
        QVERIFY(c.ok);
        QCOMPARE(c.records, expected.at(i));
        QCOMPARE(c.header.LocationNr, 0x81234567u);
        // The high half is the location number with its top bit cleared (0x81234567 gives
        // 0x01234567). The low half is firstId plus the file's index.
        QCOMPARE(c.header.FileId, (quint64(0x01234567u) << 32) | quint32(firstId + quint64(i)));
        // Creator must name the running application.
        QVERIFY(QByteArray(c.header.Creator).contains(QCoreApplication::applicationName().toUtf8()));
    }
    // The clock stays fixed at 14:37, so a CreateTime of 15:00:00 shows that a later file is
    // stamped with the hour its first record falls in.
    QCOMPARE(readFile(dir.filePath(expectedNames.at(1))).header.CreateTime, utc("2026-12-13 15:00:00"));
}

// One row per cleaning rule: .mf is not doubled, '/', ':' and '*' are removed, an empty base
// becomes Ondaro, and the suffix match is case-sensitive, so .MF gets another .mf.
void TestSaveResult::baseNameIsCleaned_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("tail");
    QTest::newRow("suffix not doubled") << "Site.mf" << "_Site.mf";
    QTest::newRow("path characters removed") << "a/b:c*" << "_abc.mf";
    QTest::newRow("empty") << "" << "_Ondaro.mf";
    QTest::newRow("other case kept") << "Site.MF" << "_Site.MF.mf";
}

void TestSaveResult::baseNameIsCleaned()
{
    QFETCH(QString, configured);
    QFETCH(QString, tail);
    QTemporaryDir dir;
    COndaroSaveResult saver;
    saver.SetFreeSpaceQuery([](const QString &) { return Plenty; });
    QVERIFY(saver.StartThread(settingsFor(dir, configured)));
    // Raw_Get_FileName(false) gives the name's tail after the time stamp, starting with the
    // underscore.
    QCOMPARE(saver.Raw_Get_FileName(false), tail);
    stop(saver);
}

// A measurement that arrives before any file header can't be stored. The thread ends by itself
// with ExitCode_StoreFailed, leaves no file behind and reports the internal error.
void TestSaveResult::measurementBeforeHeaderStopsRecording()
{
    QTemporaryDir dir;
    COndaroSaveResult saver;
    saver.SetFreeSpaceQuery([](const QString &) { return Plenty; });
    QSignalSpy exitSpy(&saver, &COndaroSaveResult::exitThread);
    QSignalSpy status(&saver, &COndaroSaveResult::Save_Status);
    QVERIFY(saver.StartThread(settingsFor(dir)));
    saver.AddResult(*measurement(utc("2026-12-13 14:37:12")));
    QTRY_COMPARE_WITH_TIMEOUT(exitSpy.count(), 1, 30000);
    QCOMPARE(exitSpy.first().at(0).toInt(), COndaroSaveResult::ExitCode_StoreFailed);
    QVERIFY(messages(status).contains(QStringLiteral("Internal error: No file configuration given configured!")));
    // The thread has already signalled its exit, but it still has to be joined before the folder
    // is checked.
    QVERIFY(saver.wait(20000));
    QVERIFY(resultFiles(dir.path()).isEmpty());
}

// The ring takes 99 queued results while one slot is being written. Of the 102 added, 3 are
// dropped and counted, and the file holds the first measurement plus the 99.
void TestSaveResult::fullRingDropsAndCounts()
{
    QTemporaryDir dir;
    COndaroSaveResult saver;
    // entered tells the test the thread is held inside the query. release lets it go on.
    QSemaphore entered, release;
    // Atomic because StartThread and the saver's thread both call the query.
    std::atomic<int> calls{0};
    // The first query is the start's own; the second comes from the thread while it prepares the
    // first measurement, and holds it there until the test has filled the ring.
    saver.SetFreeSpaceQuery([&](const QString &) {
        if (++calls == 2) {
            entered.release();
            release.acquire();
        }
        return Plenty;
    });
    saver.SetClock([]() { return utc("2026-12-13 14:37:00"); });
    QSignalSpy status(&saver, &COndaroSaveResult::Save_Status);
    QVERIFY(saver.StartThread(settingsFor(dir)));
    saver.AddResult(*header(1));
    saver.AddResult(*measurement(utc("2026-12-13 14:37:01")));
    // The ring can only be filled deterministically while the thread is held. A 30 s timeout fails
    // the test rather than hanging it.
    QVERIFY(entered.tryAcquire(1, 30000));
    // One slot is still busy with the measurement being written: 99 more fit, the rest drop.
    auto m = measurement(utc("2026-12-13 14:38:00"));
    for (int i = 0; i < 102; ++i)
        saver.AddResult(*m);
    // The count is read while the thread is still held, so no drain can race with it.
    QCOMPARE(saver.DroppedCount(), quint64(3));
    release.release();
    stop(saver);
    // The drop total appears in a single summary status line.
    QVERIFY(messages(status).contains(QStringLiteral("Results dropped, the result queue was full: 3 in all")));
    const FileContent c = readFile(dir.filePath("2026-12-13_14.37_Site.mf"));
    QCOMPARE(c.records.size(), 1 + 99);
}

// Rows vary the measurement time of the failing write and how many measurement writes fail. Two
// failures still end with the record in a new file. Four leave the new file with only its
// configuration, and recording stops.
void TestSaveResult::failedWriteReopensOrStops_data()
{
    QTest::addColumn<QString>("failTime");
    QTest::addColumn<int>("failures");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QList<QStringList>>("content");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("reopened in a new file")
        << "14:40:00" << 2 << QStringList{"2026-12-13_14.37_Site.mf", "2026-12-13_14.40_Site.mf"}
        << QList<QStringList>{{"sdr:7", "m:14:37:12"}, {"sdr:7", "m:14:40:00", "m:14:41:00"}} << 0;
    // The failing record falls in the minute of the first file. That name is taken, so the
    // reopened file moves on to 14.38.
    QTest::newRow("same minute takes the next free name")
        << "14:37:30" << 2 << QStringList{"2026-12-13_14.37_Site.mf", "2026-12-13_14.38_Site.mf"}
        << QList<QStringList>{{"sdr:7", "m:14:37:12"}, {"sdr:7", "m:14:37:30", "m:14:41:00"}} << 0;
    QTest::newRow("retry fails too: recording stops")
        << "14:40:00" << 4 << QStringList{"2026-12-13_14.37_Site.mf", "2026-12-13_14.40_Site.mf"}
        << QList<QStringList>{{"sdr:7", "m:14:37:12"}, {"sdr:7"}} << int(COndaroSaveResult::ExitCode_StoreFailed);
}

void TestSaveResult::failedWriteReopensOrStops()
{
    QFETCH(QString, failTime);
    QFETCH(int, failures);
    QFETCH(QStringList, files);
    QFETCH(QList<QStringList>, content);
    QFETCH(int, exitCode);

    QTemporaryDir dir;
    SaveResult saver;
    saver.SetClock([]() { return utc("2026-12-13 14:37:00"); });
    saver.SetFreeSpaceQuery([](const QString &) { return Plenty; });
    QSignalSpy exitSpy(&saver, &COndaroSaveResult::exitThread);
    QSignalSpy status(&saver, &COndaroSaveResult::Save_Status);
    QVERIFY(saver.StartThread(settingsFor(dir)));
    saver.AddResult(*header(1));
    saver.AddResult(*sdrInfo(7));
    saver.AddResult(*measurement(utc("2026-12-13 14:37:12")));
    // Failures are armed only after the first file exists, so they hit only the measurements added
    // afterwards.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath(files.first())), 30000);
    saver.failing->failuresLeft = failures;
    saver.AddResult(*measurement(utc("2026-12-13 " + failTime)));
    saver.AddResult(*measurement(utc("2026-12-13 14:41:00")));
    // A recovered saver keeps running and must be stopped. A failing one ends its thread by
    // itself.
    if (exitCode == 0)
        stop(saver);
    QTRY_COMPARE_WITH_TIMEOUT(exitSpy.count(), 1, 30000);
    QVERIFY(saver.wait(20000));
    QCOMPARE(exitSpy.first().at(0).toInt(), exitCode);

    const QStringList msgs = messages(status);
    // The failure message names the full path of the file that was open when the write failed.
    QVERIFY(msgs.contains(QStringLiteral("FAILED to write into file '%1': 'Can not write data: No space left on device!'")
                              .arg(dir.filePath(files.first()))));
    // "Recording stopped" appears once when the thread gives up, and never after a recovery.
    QCOMPARE(msgs.filter(QStringLiteral("Recording stopped")).size(), exitCode == 0 ? 0 : 1);
    QCOMPARE(resultFiles(dir.path()), files);
    for (int i = 0; i < files.size(); ++i)
        QCOMPARE(readFile(dir.filePath(files.at(i))).records, content.at(i));
}

// Restarts of the recorder: a taken name moves the new file on by a minute (into the next hour
// when need be), no file is overwritten and recording goes on; the names keep the order in which
// the files were written.
void TestSaveResult::takenNamesAreNeverReused_data()
{
    QTest::addColumn<QStringList>("existing"); // files there before, each holding its own name
    QTest::addColumn<QList<QStringList>>("runs"); // per run its measurement times; clock = the first
    QTest::addColumn<QStringList>("created");     // new files in the order they were written
    QTest::addColumn<QList<QStringList>>("content");
    // A file's records: the configuration, then the measurements at these times.
    auto file = [](const QStringList &times) {
        QStringList records{"sdr:7", "cfg:Band"};
        for (const QString &t : times)
            records << "m:" + t;
        return records;
    };

    // Each run's clock is its first time. The third run finds 14.37 and 14.38 taken and lands on
    // 14.39. Its 14:38:05 measurement is in the same hour and stays there.
    QTest::newRow("restarts within one minute")
        << QStringList() << QList<QStringList>{{"14:37:10"}, {"14:37:20"}, {"14:37:30", "14:38:05"}}
        << QStringList{"2026-12-13_14.37_Site.mf", "2026-12-13_14.38_Site.mf", "2026-12-13_14.39_Site.mf"}
        << QList<QStringList>{file({"14:37:10"}), file({"14:37:20"}), file({"14:37:30", "14:38:05"})};
    // The second run finds 14.59 taken and moves into 15.00, although its first record is in hour
    // 14. 15:00:20 then starts hour 15, finds 15.00 taken and takes 15.01. 15:10:00 stays in that
    // file.
    QTest::newRow("two starts in the hour's last minute, then the next hour")
        << QStringList() << QList<QStringList>{{"14:59:10"}, {"14:59:40", "15:00:20", "15:10:00"}}
        << QStringList{"2026-12-13_14.59_Site.mf", "2026-12-13_15.00_Site.mf", "2026-12-13_15.01_Site.mf"}
        << QList<QStringList>{file({"14:59:10"}), file({"14:59:40"}), file({"15:00:20", "15:10:00"})};
    // All sixty minute names of hour 14 exist beforehand as plain files.
    QStringList fullHour;
    for (int m = 0; m < 60; ++m)
        fullHour << QStringLiteral("2026-12-13_14.%1_Site.mf").arg(m, 2, 10, QLatin1Char('0'));
    // The first run's name moves past every minute of hour 14 to 15.00. Its 15:00:05 measurement
    // then opens 15.01, and the second run takes 15.02.
    QTest::newRow("every minute of the hour taken")
        << fullHour << QList<QStringList>{{"14:37:12", "15:00:05"}, {"15:00:30"}}
        << QStringList{"2026-12-13_15.00_Site.mf", "2026-12-13_15.01_Site.mf", "2026-12-13_15.02_Site.mf"}
        << QList<QStringList>{file({"14:37:12"}), file({"15:00:05"}), file({"15:00:30"})};
    // A folder holding the first name counts as taken as well.
    QTest::newRow("a name of another kind in the way")
        << QStringList{"2026-12-13_14.37_Site.mf/"} << QList<QStringList>{{"14:37:12"}}
        << QStringList{"2026-12-13_14.38_Site.mf"} << QList<QStringList>{file({"14:37:12"})};
}

void TestSaveResult::takenNamesAreNeverReused()
{
    QFETCH(QStringList, existing);
    QFETCH(QList<QStringList>, runs);
    QFETCH(QStringList, created);
    QFETCH(QList<QStringList>, content);

    QTemporaryDir dir;
    // A trailing '/' marks an entry that is made as a folder.
    for (const QString &name : existing) {
        if (name.endsWith('/')) {
            QVERIFY(QDir(dir.path()).mkdir(name));
            continue;
        }
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(name.toUtf8());
    }
    QStringList msgs;
    for (const QStringList &times : runs) {
        QList<qint64> t;
        for (const QString &time : times)
            t << utc("2026-12-13 " + time);
        // Each run is a full start and stop whose exit code must be 0. Its status messages are
        // collected across all runs.
        QCOMPARE(saveRun(dir.path(), t.first(), t, &msgs), 0);
    }
    QVERIFY2(msgs.filter(QStringLiteral("Can not open file")).isEmpty(), qPrintable(msgs.join('\n')));
    QVERIFY2(msgs.filter(QStringLiteral("Recording stopped")).isEmpty(), qPrintable(msgs.join('\n')));

    // Files that were there before must keep their bytes: nothing may be overwritten.
    for (const QString &name : existing) {
        if (name.endsWith('/'))
            continue;
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), name.toUtf8());
    }
    // The '.mf$' filter leaves the folder entry (ending in '/') out of the expected list.
    QStringList all = existing.filter(QRegularExpression("\\.mf$")) + created;
    all.sort();
    QCOMPARE(resultFiles(dir.path()), all);
    // Written one after the other: the creation times in the headers rise with the names, and
    // no two files share a file id (the viewer stores a file id once).
    qint64 lastCreate = 0;
    quint64 lastId = 0;
    for (int i = 0; i < created.size(); ++i) {
        const FileContent c = readFile(dir.filePath(created.at(i)));
        QVERIFY2(c.ok, qPrintable(created.at(i)));
        QCOMPARE(c.records, content.at(i));
        QVERIFY(c.header.CreateTime >= lastCreate);
        lastCreate = c.header.CreateTime;
        QVERIFY2(c.header.FileId > lastId, qPrintable(created.at(i)));
        lastId = c.header.FileId;
    }
}

QTEST_GUILESS_MAIN(TestSaveResult)
#include "tst_saveresult.moc"
