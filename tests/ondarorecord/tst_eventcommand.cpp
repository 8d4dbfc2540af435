// The event-command thread: commands run one at a time in queue order, without a shell, with
// their output thrown away, and a command that hangs is killed at its time limit.
#include "ondaroruneventcmd.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>

namespace {
// Zeroes the whole entry first, so every field the test does not set is zero; at most 511 bytes of
// the UTF-8 command line are copied into CommandLine and the rest of the array stays zero.
std::unique_ptr<StructEventCmdEntry> makeEntry(const QString &commandLine)
{
    std::unique_ptr<StructEventCmdEntry> e(new StructEventCmdEntry);
    std::memset(e.get(), 0, sizeof(StructEventCmdEntry));
    e->Event.Version = 1;
    e->Event.EventType = 0x31;
    const QByteArray line = commandLine.toUtf8();
    std::memcpy(e->AssignEvent.CommandLine, line.constData(), size_t(qMin(line.size(), 511)));
    return e;
}

// Builds a command that starts /bin/sh itself, so the redirection is done by that shell. Each run
// appends the text as one line of the file, which sits in single quotes.
QString appendLine(const QString &file, const QString &text)
{
    return QStringLiteral("/bin/sh -c \"echo %1 >> '%2'\"").arg(text, file);
}

// Gives an empty list while the file does not exist yet, so the QTRY checks keep polling.
// SkipEmptyParts drops the empty part after the last newline, so "1\n2\n" gives two lines.
QStringList linesOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The destructor stops the thread and waits up to 20 s, so the thread object is never destroyed
// while it runs, even when a failed check leaves the test early.
struct Runner {
    QOndaroRunEventCmd thread;
    ~Runner()
    {
        thread.StopThread();
        thread.wait(20000);
    }
};
} // namespace

class TestEventCommand : public QObject
{
    Q_OBJECT
private slots:
    void runsInOrderIncludingQueuedBacklog();
    void hangingCommandIsKilledAndTheNextRuns();
    void commandLineIsNotShellAndOutputIsDiscarded();
    void fullQueueDropsAndStopKillsRunningCommand();
    void notStartedThreadQueuesNothing();
};

void TestEventCommand::runsInOrderIncludingQueuedBacklog()
{
    QTemporaryDir dir;
    const QString out = dir.filePath("order.txt");
    Runner r;
    QVERIFY(r.thread.StartThread(QCoreApplication::instance()));
    // A second start while running is refused.
    QVERIFY(!r.thread.StartThread(QCoreApplication::instance())); // already running
    // Several entries queued in one go: all run, in order, without a further wake-up.
    for (int i = 1; i <= 6; ++i) {
        // The empty entry is queued before the third command: output still reads 1 to 6 and
        // StartedCount stays 6.
        if (i == 3)
            r.thread.AddEventCmd(*makeEntry(QString())); // an empty command line starts nothing
        r.thread.AddEventCmd(*makeEntry(appendLine(out, QString::number(i))));
    }
    QTRY_COMPARE_WITH_TIMEOUT(linesOf(out).size(), 6, 60000);
    QCOMPARE(linesOf(out), (QStringList{"1", "2", "3", "4", "5", "6"}));
    QCOMPARE(r.thread.StartedCount(), quint64(6));
    QCOMPARE(r.thread.DroppedCount(), quint64(0));
}

void TestEventCommand::hangingCommandIsKilledAndTheNextRuns()
{
    QTemporaryDir dir;
    const QString out = dir.filePath("after.txt");
    Runner r;
    // Set before the thread starts, so the limit of 300 applies to "sleep 600"; the next command
    // runs only after that one is killed.
    r.thread.SetCommandTimeLimit(300);
    QVERIFY(r.thread.StartThread(QCoreApplication::instance()));
    r.thread.AddEventCmd(*makeEntry(QStringLiteral("sleep 600")));
    r.thread.AddEventCmd(*makeEntry(appendLine(out, QStringLiteral("next"))));
    QTRY_COMPARE_WITH_TIMEOUT(linesOf(out), QStringList{"next"}, 60000);
    QCOMPARE(r.thread.KilledCount(), quint64(1));
}

void TestEventCommand::commandLineIsNotShellAndOutputIsDiscarded()
{
    QTemporaryDir dir;
    const QString redirected = dir.filePath("redirected.txt");
    const QString substituted = dir.filePath("substituted.txt");
    const QString out = dir.filePath("done.txt");
    Runner r;
    QVERIFY(r.thread.StartThread(QCoreApplication::instance()));
    // Shell syntax stays plain words: no redirection, no command substitution.
    r.thread.AddEventCmd(*makeEntry(QStringLiteral("echo hi > %1").arg(redirected)));
    // If $( ) were expanded, touch would create the file checked below.
    r.thread.AddEventCmd(*makeEntry(QStringLiteral("echo $(touch %1)").arg(substituted)));
    // Far more output than a pipe holds: an unread pipe would block it until it is killed.
    r.thread.AddEventCmd(*makeEntry(QStringLiteral("head -c 4000000 /dev/zero")));
    // A program that cannot be started does not halt the queue; the final command still writes
    // "done".
    r.thread.AddEventCmd(*makeEntry(QStringLiteral("no-such-program-for-events")));
    r.thread.AddEventCmd(*makeEntry(appendLine(out, QStringLiteral("done"))));
    QTRY_COMPARE_WITH_TIMEOUT(linesOf(out), QStringList{"done"}, 60000);
    QVERIFY(!QFile::exists(redirected));
    QVERIFY(!QFile::exists(substituted));
    QCOMPARE(r.thread.KilledCount(), quint64(0));
    // Double quotes keep "a b" as one argument.
    QCOMPARE(QOndaroRunEventCmd::SplitCommandLine(QStringLiteral("prog \"a b\" c")),
             (QStringList{"prog", "a b", "c"}));
}

void TestEventCommand::fullQueueDropsAndStopKillsRunningCommand()
{
    QTemporaryDir dir;
    const QString out = dir.filePath("never.txt");
    Runner r;
    // The spy is connected before the start so the drop report is not missed.
    QSignalSpy status(&r.thread, &QOndaroRunEventCmd::Save_Status);
    QVERIFY(r.thread.StartThread(QCoreApplication::instance()));
    r.thread.AddEventCmd(*makeEntry(QStringLiteral("sleep 600")));
    // Waiting for the first start keeps the sleeping command on the thread, so the next 101
    // entries stay queued.
    QTRY_COMPARE_WITH_TIMEOUT(r.thread.StartedCount(), quint64(1), 60000);
    // The running command holds the thread; 100 entries fill the queue, the 101st is dropped.
    for (int i = 0; i < 101; ++i)
        r.thread.AddEventCmd(*makeEntry(appendLine(out, QString::number(i))));
    // Checked without waiting: the drop is counted within AddEventCmd itself.
    QCOMPARE(r.thread.DroppedCount(), quint64(1));
    QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty(), 60000);
    QVERIFY(status.first().at(0).toString().contains(QLatin1String("dropped")));
    QCOMPARE(status.first().at(2).toInt(), -1);
    r.thread.StopThread();
    QVERIFY(r.thread.wait(20000));
    // Stopping kills the running sleep, and none of the 100 queued commands run, so never.txt is
    // never created.
    QCOMPARE(r.thread.KilledCount(), quint64(1));
    QVERIFY(!QFile::exists(out));
}

void TestEventCommand::notStartedThreadQueuesNothing()
{
    QOndaroRunEventCmd thread;
    // Without StartThread, the entry is neither started nor counted as dropped.
    thread.AddEventCmd(*makeEntry(QStringLiteral("true")));
    QCOMPARE(thread.DroppedCount(), quint64(0));
    QCOMPARE(thread.StartedCount(), quint64(0));
    thread.StopThread(); // harmless when not running
}

QTEST_GUILESS_MAIN(TestEventCommand)
#include "tst_eventcommand.moc"
