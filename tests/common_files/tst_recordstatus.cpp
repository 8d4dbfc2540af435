#include <QtTest>
#include <QProcess>
#include <QSaveFile>
#include <QSettings>

#include "common_files/ondarorecordstatus.h"
#include "testenv.h"

namespace {
QString tool()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/recordstatus_tool");
}

StructOndaroRecordStatus make(quint32 seq, int action, int result, const QString &msg)
{
    StructOndaroRecordStatus st;
    st.ulSequenceNumber = seq;
    st.eLastAction = EnumOndaroRecordAction(action);
    st.eLastActionResult = EnumOndaroRecordResult(result);
    st.clstrStatusMsg = msg;
    return st;
}

// Replaces the file at once with raw text (as another writer could).
void writeRaw(const QString &path, const QByteArray &text)
{
    QSaveFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
    QVERIFY(f.commit());
}

}

class TstRecordStatus : public QObject
{
    Q_OBJECT
    QString m_dir;
    QString file() const { return m_dir + QStringLiteral("/velrecordstatus.ini"); }

private slots:
    void init()
    {
        static int n = 0;
        m_dir = TestEnv::root() + QStringLiteral("/status%1").arg(++n);
        QVERIFY(QDir().mkpath(m_dir));
    }

    void roundTrip_data()
    {
        QTest::addColumn<quint32>("seq");
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");
        QTest::newRow("running") << quint32(1) << int(RecordAction_Record) << int(RecordResult_Running)
                                 << QStringLiteral("2024-05-01 10:00:00: Starting...");
        QTest::newRow("error, multi-line") << quint32(0xFFFFFFFE) << int(RecordAction_ErrorRecordCfg)
                                           << int(RecordResult_Error)
                                           << QStringLiteral("Error: a, b; c = d\n(Status: Missing SDR: RTL:0001)");
        QTest::newRow("stop, special characters") << quint32(0) << int(RecordAction_Stop) << int(RecordResult_Ok)
                                                  << QStringLiteral("@Bye \"bye\" [General] \\ \u00e4\u20ac");
        QTest::newRow("values outside the enumerations") << quint32(77) << -2147483647 << 2147483646
                                                         << QStringLiteral("x");
    }

    void roundTrip()
    {
        QFETCH(quint32, seq);
        QFETCH(int, action);
        QFETCH(int, result);
        QFETCH(QString, message);
        // An older file with other keys: a save leaves only the four keys.
        writeRaw(file(), "[General]\nSequenceNr=5\nOther=1\n[Section]\nKey=2\n");
        const StructOndaroRecordStatus saved = make(seq, action, result, message);
        QVERIFY(QOndaroRecordStatus::SaveStatus(file(), saved));

        StructOndaroRecordStatus loaded;
        QVERIFY(QOndaroRecordStatus::LoadStatus(file(), loaded));
        QCOMPARE(loaded.ulSequenceNumber, seq);
        QCOMPARE(int(loaded.eLastAction), action);
        QCOMPARE(int(loaded.eLastActionResult), result);
        QCOMPARE(loaded.clstrStatusMsg, message);

        QSettings raw(file(), QSettings::IniFormat);
        QStringList keys = raw.allKeys();
        keys.sort();
        QCOMPARE(keys, QStringList({"LastAction", "LastActionResult", "Message", "SequenceNr"}));
    }

    void loadRefusesIncompleteFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<quint32>("seqRead");
        QTest::newRow("empty message") << QByteArray("[General]\nSequenceNr=3\nLastAction=1\nLastActionResult=0\nMessage=\n")
                                       << quint32(3);
        QTest::newRow("no message") << QByteArray("[General]\nSequenceNr=3\nLastAction=1\nLastActionResult=0\n") << quint32(3);
        QTest::newRow("sequence number is the marker")
            << QByteArray("[General]\nSequenceNr=4294967295\nLastAction=1\nLastActionResult=0\nMessage=m\n") << quint32(0);
        QTest::newRow("sequence number not a number")
            << QByteArray("[General]\nSequenceNr=abc\nLastAction=1\nLastActionResult=0\nMessage=m\n") << quint32(0);
        QTest::newRow("no action") << QByteArray("[General]\nSequenceNr=9\nLastActionResult=0\nMessage=m\n") << quint32(9);
        QTest::newRow("result is the marker")
            << QByteArray("[General]\nSequenceNr=9\nLastAction=1\nLastActionResult=2147483647\nMessage=m\n") << quint32(9);
        QTest::newRow("cut off in the middle") << QByteArray("[General]\nSequenceNr=9\nLastAct") << quint32(9);
        QTest::newRow("empty file") << QByteArray() << quint32(0);
        QTest::newRow("binary garbage") << QByteArray("\x00\xff\x01[[[=\n\x02", 10) << quint32(0);
    }

    void loadRefusesIncompleteFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(quint32, seqRead);
        writeRaw(file(), content);
        StructOndaroRecordStatus st = make(1, 2, 1, QStringLiteral("old"));
        QVERIFY(!QOndaroRecordStatus::LoadStatus(file(), st));
        QCOMPARE(st.ulSequenceNumber, seqRead);
        QVERIFY(st.clstrStatusMsg.isEmpty());
    }

    void missingFileAndUnwritableFolder()
    {
        StructOndaroRecordStatus st = make(1, 2, 1, QStringLiteral("old"));
        QVERIFY(!QOndaroRecordStatus::LoadStatus(m_dir + QStringLiteral("/none.ini"), st));
        QVERIFY(st == StructOndaroRecordStatus());
        // A folder that cannot exist (its parent is a file): the save fails and says so.
        writeRaw(m_dir + QStringLiteral("/plain"), "x");
        QVERIFY(!QOndaroRecordStatus::SaveStatus(m_dir + QStringLiteral("/plain/s.ini"), make(1, 1, 0, "m")));
    }

    // Every change is passed on once, also one that does not read back completely: that one
    // carries what could be read, with an empty message.
    void watcherReportsEachChange()
    {
        QVERIFY(QOndaroRecordStatus::SaveStatus(file(), make(1, 1, 1, QStringLiteral("first"))));
        QOndaroRecordStatus watcher;
        QSignalSpy spy(&watcher, &QOndaroRecordStatus::Signal_FileChanged);
        QVERIFY(watcher.setWatchFile(file(), 0));
        QVERIFY(watcher.setWatchFile(file(), 0)); // same path: no change, no double reports

        for (quint32 seq = 2; seq <= 5; ++seq) {
            QVERIFY(QOndaroRecordStatus::SaveStatus(file(), make(seq, 1, 0, QStringLiteral("msg %1").arg(seq))));
            QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty()
                                         && spy.last().at(0).value<StructOndaroRecordStatus>().ulSequenceNumber == seq,
                                     20000);
        }
        const int good = spy.count();

        writeRaw(file(), "[General]\nSequenceNr=6\nLastAction=1\nLastActionResult=-1\nMessage=\n");
        QTRY_VERIFY_WITH_TIMEOUT(spy.count() > good, 20000);
        QVERIFY(spy.last().at(0).value<StructOndaroRecordStatus>() == make(6, 1, -1, QString()));
        QVERIFY(watcher.status() == make(6, 1, -1, QString()));

        QVERIFY(QOndaroRecordStatus::SaveStatus(file(), make(7, 5, 0, QStringLiteral("Bye, bye..."))));
        QTRY_VERIFY_WITH_TIMEOUT(spy.last().at(0).value<StructOndaroRecordStatus>().ulSequenceNumber == 7, 20000);
        QVERIFY(spy.last().at(0).value<StructOndaroRecordStatus>() == make(7, 5, 0, QStringLiteral("Bye, bye...")));

        // A removed file is reported with the default status.
        QVERIFY(QFile::remove(file()));
        QTRY_VERIFY_WITH_TIMEOUT(spy.last().at(0).value<StructOndaroRecordStatus>() == StructOndaroRecordStatus(), 20000);
        QVERIFY(QOndaroRecordStatus::SaveStatus(file(), make(8, 1, 0, QStringLiteral("back again"))));
        QTRY_VERIFY_WITH_TIMEOUT(spy.last().at(0).value<StructOndaroRecordStatus>() == make(8, 1, 0, QStringLiteral("back again")), 20000);

        // An empty path stops all notifications.
        const int seen = spy.count();
        QVERIFY(watcher.setWatchFile(QString(), 0));
        QVERIFY(QOndaroRecordStatus::SaveStatus(file(), make(9, 1, 0, QStringLiteral("unseen"))));
        QTest::qWait(300);
        QCOMPARE(spy.count(), seen);
    }

    // With a delay, a change that fails to read is still passed on once the delay has passed.
    void delayedReadReportsFailedLoad()
    {
        QVERIFY(QOndaroRecordStatus::SaveStatus(file(), make(1, 1, 1, QStringLiteral("first"))));
        QOndaroRecordStatus watcher;
        QSignalSpy spy(&watcher, &QOndaroRecordStatus::Signal_FileChanged);
        QVERIFY(watcher.setWatchFile(file(), 400));
        writeRaw(file(), QByteArray());
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 20000);
        QVERIFY(spy.at(0).at(0).value<StructOndaroRecordStatus>() == StructOndaroRecordStatus());
    }

    void delayedReadCoalescesChanges()
    {
        QVERIFY(QOndaroRecordStatus::SaveStatus(file(), make(1, 1, 1, QStringLiteral("first"))));
        QOndaroRecordStatus watcher;
        QSignalSpy spy(&watcher, &QOndaroRecordStatus::Signal_FileChanged);
        QVERIFY(watcher.setWatchFile(file(), 400));
        for (quint32 seq = 2; seq <= 4; ++seq)
            QVERIFY(QOndaroRecordStatus::SaveStatus(file(), make(seq, 1, 0, QStringLiteral("m%1").arg(seq))));
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 20000);
        QTest::qWait(800);
        // The saves took far less than the delay unless the machine stalled; then a second
        // report may follow, but it must carry the last status too.
        for (const QList<QVariant> &args : qAsConst(spy))
            QCOMPARE(args.at(0).value<StructOndaroRecordStatus>().ulSequenceNumber, quint32(4));
    }

    void anotherProcessSeesEveryChange()
    {
        QVERIFY(QOndaroRecordStatus::SaveStatus(file(), make(100, 1, 1, QStringLiteral("start"))));
        QProcess child;
        child.start(tool(), {QStringLiteral("watch"), file()});
        QByteArray seen;
        QVERIFY2(TestEnv::waitForLine(child, "READY", &seen), seen.constData());
        for (quint32 seq = 101; seq <= 110; ++seq) {
            const QString msg = QStringLiteral("status %1").arg(seq);
            QVERIFY(QOndaroRecordStatus::SaveStatus(file(), make(seq, 1, 0, msg)));
            const QByteArray want = QStringLiteral("STATUS %1 1 0 %2").arg(seq).arg(msg).toUtf8();
            QVERIFY2(TestEnv::waitForLine(child, want, &seen), seen.constData());
        }
        child.closeWriteChannel();
        QVERIFY(child.waitForFinished(20000));
    }

    // Another program replaces the file by one of the same size within one tick of the file
    // system's clock (the same modification time): the read sees the new status, not the one
    // read before from the file the name stood for.
    void replacementOfEqualSizeAndTimeIsRead()
    {
        QVERIFY(QOndaroRecordStatus::SaveStatus(file(), make(106, 1, 0, QStringLiteral("status 106"))));
        StructOndaroRecordStatus st;
        QVERIFY(QOndaroRecordStatus::LoadStatus(file(), st));
        QCOMPARE(st.ulSequenceNumber, quint32(106));
        QFile old(file());
        QVERIFY(old.open(QIODevice::ReadOnly));
        const QByteArray before = old.readAll();
        const QDateTime stamp = old.fileTime(QFileDevice::FileModificationTime);
        old.close();
        QByteArray after = before;
        after.replace("106", "107");
        QCOMPARE(after.size(), before.size());
        const QString other = m_dir + QStringLiteral("/replacement.ini");
        writeRaw(other, after);
        QFile replacement(other);
        QVERIFY(replacement.open(QIODevice::ReadWrite));
        QVERIFY(replacement.setFileTime(stamp, QFileDevice::FileModificationTime));
        replacement.close();
        QVERIFY(QFile::remove(file()));
        QVERIFY(QFile::rename(other, file()));
        QCOMPARE(QFileInfo(file()).lastModified(), stamp);
        QVERIFY(QOndaroRecordStatus::LoadStatus(file(), st));
        QCOMPARE(st.ulSequenceNumber, quint32(107));
        QCOMPARE(st.clstrStatusMsg, QStringLiteral("status 107"));
    }

    // Another process rewrites the file as fast as it can; every read sees a whole file.
    void readerNeverSeesHalfAFile()
    {
        QVERIFY(QOndaroRecordStatus::SaveStatus(file(), make(1, 1, 1, QStringLiteral("begin 0 end 0"))));
        QProcess writer;
        writer.start(tool(), {QStringLiteral("write"), file(), QStringLiteral("150")});
        QVERIFY(writer.waitForStarted(20000));
        int reads = 0;
        while (writer.state() != QProcess::NotRunning || reads < 10) {
            QFile f(file());
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray text = f.readAll();
            f.close();
            QVERIFY2(text.contains("SequenceNr=") && text.contains("LastAction=") && text.contains("LastActionResult="),
                     text.left(200).constData());
            const int b = text.indexOf("Message=begin ");
            QVERIFY(b >= 0);
            const QByteArray seq = text.mid(b + 14, text.indexOf(' ', b + 14) - b - 14);
            QVERIFY2(text.contains(" end " + seq), seq.constData());
            ++reads;
            writer.waitForFinished(1);
        }
        QCOMPARE(writer.exitCode(), 0);
        StructOndaroRecordStatus st;
        QVERIFY(QOndaroRecordStatus::LoadStatus(file(), st));
        QCOMPARE(st.ulSequenceNumber, quint32(150));
        // Nothing but the status file is left in the folder.
        QCOMPARE(QDir(m_dir).entryList(QDir::Files), QStringList({"velrecordstatus.ini"}));
    }

    void metaTypeIsRegisteredByName()
    {
        QOndaroRecordStatus s;
        QVERIFY(QMetaType::type("StructOndaroRecordStatus") != QMetaType::UnknownType);
    }
};

QTEST_GUILESS_MAIN(TstRecordStatus)
#include "tst_recordstatus.moc"
