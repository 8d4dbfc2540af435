/*
 * Tests QOndaroRecordStatus against QSettings as the reference reader of the same INI status file.
 * Saved statuses must load back exactly, and hand-written, truncated and randomly pieced files
 * must give the same result and fields as loadWithQSettings, including the fields left after a
 * failed read. Further tests cover reading with an unusable TMPDIR, the watcher's
 * Signal_FileChanged reports with and without a delay, and a replacement file of equal size and
 * time. A separate recordstatus_tool process watches or rewrites the file for the cross-process
 * tests. init gives every test function and data row a fresh folder, so no file carries over
 * between cases.
 */
#include <QtTest>
#include <QProcess>
#include <QSaveFile>
#include <QSettings>

#include "common_files/ondarorecordstatus.h"
#include "testenv.h"

namespace {
// The helper program must sit next to the test executable; it is started in "watch" and "write"
// modes.
QString tool()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/recordstatus_tool");
}

// The ints are cast straight to the enums, so values outside the enumerators can be stored and
// compared.
StructOndaroRecordStatus make(quint32 seq, int action, int result, const QString &msg)
{
    StructOndaroRecordStatus st;
    st.ulSequenceNumber = seq;
    st.eLastAction = EnumOndaroRecordAction(action);
    st.eLastActionResult = EnumOndaroRecordResult(result);
    st.clstrStatusMsg = msg;
    return st;
}

// The status as QSettings reads the file, the way the status was read with it: each read under
// a path of its own, so that no parsed file is taken from QSettings' cache. The fields read
// before a failing step keep their values.
bool loadWithQSettings(const QString &path, StructOndaroRecordStatus &status)
{
    // Reset first, so that fields after a failing step keep their defaults.
    status = StructOndaroRecordStatus();
    static int n = 0;
    // The counter gives each call a new copy, such as path + ".ref1" and then ".ref2", so
    // QSettings never reuses a file it has already parsed.
    const QString own = path + QStringLiteral(".ref%1").arg(++n);
    if (!QFile::copy(path, own))
        return false;
    QSettings settings(own, QSettings::IniFormat);
    const bool opened = settings.status() == QSettings::NoError;
    bool ok = false;
    // 0xFFFFFFFF serves as the "missing" default, so a stored 4294967295 also counts as a failure
    // and leaves the sequence number at its default.
    const quint32 seq = opened ? settings.value("SequenceNr", 0xFFFFFFFFu).toUInt(&ok) : 0;
    bool good = opened && ok && seq != 0xFFFFFFFFu;
    if (good) {
        status.ulSequenceNumber = seq;
        // The same marker trick for the int fields uses 0x7FFFFFFF (INT_MAX); a stored 2147483647
        // therefore fails.
        const int action = settings.value("LastAction", 0x7FFFFFFF).toInt(&ok);
        good = ok && action != 0x7FFFFFFF;
        if (good) {
            status.eLastAction = EnumOndaroRecordAction(action);
            const int result = settings.value("LastActionResult", 0x7FFFFFFF).toInt(&ok);
            good = ok && result != 0x7FFFFFFF;
            if (good) {
                status.eLastActionResult = EnumOndaroRecordResult(result);
                status.clstrStatusMsg = settings.value("Message").toString();
                // An empty or missing message makes the read fail, as does any format error
                // reported by QSettings.
                good = !status.clstrStatusMsg.isEmpty() && settings.status() == QSettings::NoError;
            }
        }
    }
    // The copy is removed whether or not the read succeeded.
    QFile::remove(own);
    return good;
}

// Replaces the file at once with raw text (as another writer could).
void writeRaw(const QString &path, const QByteArray &text)
{
    // QSaveFile writes to a temporary file and renames it on commit, so a reader sees either the
    // old file or the new one whole.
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
    // The status file inside the current case's folder.
    QString file() const { return m_dir + QStringLiteral("/velrecordstatus.ini"); }

private slots:
    void init()
    {
        // init runs before every test function and every data row, so the counter yields status1,
        // status2 and so on.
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
        // The rows span sequence numbers from 0 to 0xFFFFFFFE, the largest value below the marker
        // used by loadWithQSettings.
        QTest::newRow("running") << quint32(1) << int(RecordAction_Record) << int(RecordResult_Running)
                                 << QStringLiteral("2024-05-01 10:00:00: Starting...");
        QTest::newRow("error, multi-line") << quint32(0xFFFFFFFE) << int(RecordAction_ErrorRecordCfg)
                                           << int(RecordResult_Error)
                                           << QStringLiteral("Error: a, b; c = d\n(Status: Missing SDR: RTL:0001)");
        QTest::newRow("stop, special characters") << quint32(0) << int(RecordAction_Stop) << int(RecordResult_Ok)
                                                  << QStringLiteral("@Bye \"bye\" [General] \\ \u00e4\u20ac");
        // -2147483647 is INT_MIN + 1 and 2147483646 is one below the 0x7FFFFFFF marker, so both
        // must round-trip.
        QTest::newRow("values outside the enumerations") << quint32(77) << -2147483647 << 2147483646
                                                         << QStringLiteral("x");
        // What the INI format escapes or quotes.
        QTest::newRow("blanks and tabs around") << quint32(2) << 1 << 0 << QStringLiteral("  \t padded \t  ");
        QTest::newRow("escapes and controls")
            << quint32(3) << 1 << 0 << QStringLiteral("a\\b\\\\c \"q\" \r\n\a\b\f\v\x01\x1f\x7f end\\");
        // The explicit length of 12 (6 for "before", 1 for the zero, 5 for "after") keeps the
        // embedded zero, which a literal-based constructor would cut.
        QTest::newRow("a zero character") << quint32(4) << 1 << 0 << QString::fromUtf16(u"before\0after", 12);
        QTest::newRow("'@' first, twice") << quint32(5) << 1 << 0 << QStringLiteral("@@String(x)");
        QTest::newRow("looks like a stored type") << quint32(6) << 1 << 0 << QStringLiteral("@Invalid()");
        QTest::newRow("comment and list characters") << quint32(7) << 1 << 0 << QStringLiteral(";a,b=c;,\"");
        QTest::newRow("hex digits after escaped characters")
            << quint32(8) << 1 << 0 << QStringLiteral("\u00e41f \u20acABC \u00ff0 \U0001F4E1x");
        QTest::newRow("a line that looks like a section") << quint32(9) << 1 << 0
                                                          << QStringLiteral("[General]\nSequenceNr=1\n[x]");
        QTest::newRow("only blanks") << quint32(10) << 1 << 0 << QStringLiteral("   ");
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
        // The save overwrites the older file written just above.
        QVERIFY(QOndaroRecordStatus::SaveStatus(file(), saved));

        StructOndaroRecordStatus loaded;
        QVERIFY(QOndaroRecordStatus::LoadStatus(file(), loaded));
        QCOMPARE(loaded.ulSequenceNumber, seq);
        QCOMPARE(int(loaded.eLastAction), action);
        QCOMPARE(int(loaded.eLastActionResult), result);
        QCOMPARE(loaded.clstrStatusMsg, message);
        // Read as QSettings reads it.
        StructOndaroRecordStatus reference;
        QVERIFY(loadWithQSettings(file(), reference));
        // The saved file must read the same through QSettings as through LoadStatus.
        QVERIFY(reference == loaded);

        QSettings raw(file(), QSettings::IniFormat);
        QStringList keys = raw.allKeys();
        keys.sort();
        // After sorting, the list must hold exactly these four keys; Other and Section/Key from
        // the older file must be gone.
        QCOMPARE(keys, QStringList({"LastAction", "LastActionResult", "Message", "SequenceNr"}));
    }

    void loadRefusesIncompleteFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<quint32>("seqRead");
        // seqRead is what LoadStatus must leave in ulSequenceNumber: a number read before the
        // failing step stays, while a marker or unreadable number leaves 0.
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
        // The explicit size of 10 keeps the leading zero byte in the data.
        QTest::newRow("binary garbage") << QByteArray("\x00\xff\x01[[[=\n\x02", 10) << quint32(0);
    }

    void loadRefusesIncompleteFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(quint32, seqRead);
        writeRaw(file(), content);
        // st starts filled with other values, so the test shows that a failed load overwrites
        // them: the sequence number becomes seqRead and the message is empty.
        StructOndaroRecordStatus st = make(1, 2, 1, QStringLiteral("old"));
        QVERIFY(!QOndaroRecordStatus::LoadStatus(file(), st));
        QCOMPARE(st.ulSequenceNumber, seqRead);
        QVERIFY(st.clstrStatusMsg.isEmpty());
    }

    // Files written by hand or by another program are read as QSettings reads them: comments,
    // sections, quotes, escapes, lists, repeated keys and lines that are no setting.
    void readsAsQSettingsDoes_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The two middle keys shared by most rows.
        const QByteArray rest = "LastAction=1\nLastActionResult=0\n";
        QTest::newRow("no section") << QByteArray("SequenceNr=1\n" + rest + "Message=m\n");
        QTest::newRow("section named in lower case, blanks") << QByteArray("  [ general ]  \n SequenceNr = 2 \n" + rest
                                                                          + "Message =  m  \n");
        // These rows hold no expected values; whatever QSettings yields for each is the
        // expectation.
        QTest::newRow("other sections, General twice")
            << QByteArray("[A]\nSequenceNr=7\n[General]\nSequenceNr=3\n[B]\nMessage=no\n[general]\n" + rest
                          + "Message=m\n");
        QTest::newRow("a later line replaces an earlier one") << QByteArray("SequenceNr=1\nSequenceNr=4\n" + rest
                                                                            + "Message=a\nMessage=b\n");
        QTest::newRow("%General is a group") << QByteArray("[%General]\nSequenceNr=5\n" + rest + "Message=m\n");
        QTest::newRow("keys with escapes") << QByteArray("%53equenceNr=6\n%U004CastAction=1\nLastActionResult=0\n"
                                                         "Mess%61ge=m\nGroup\\\\Message=x\n");
        QTest::newRow("comments") << QByteArray("; comment\n;SequenceNr=9\nSequenceNr=7 ; 8\n" + rest
                                                + "Message=\"a;b\";c\n");
        QTest::newRow("quotes and blanks") << QByteArray("SequenceNr=8\n" + rest + "Message= \"  x \" y \"z\"  \n");
        QTest::newRow("escapes") << QByteArray("SequenceNr=9\n" + rest
                                               + "Message=\\x41\\x4a1\\101\\1012\\q\\xz\\n\\\"\\?\\'\\\\end\n");
        QTest::newRow("escaped line break") << QByteArray("SequenceNr=10\n" + rest + "Message=one \\\r\n two\n");
        QTest::newRow("blanks before an escape at the end") << QByteArray("SequenceNr=11\n" + rest + "Message=a  \\");
        QTest::newRow("blanks before an empty hex escape") << QByteArray("SequenceNr=12\n" + rest + "Message=a  \\x");
        QTest::newRow("blanks after an escape") << QByteArray("SequenceNr=13\n" + rest + "Message=a\\t  \n");
        QTest::newRow("quoted line break") << QByteArray("SequenceNr=14\n" + rest + "Message=\"a\nb=c\"\n");
        QTest::newRow("a list is no message") << QByteArray("SequenceNr=15\n" + rest + "Message=a, b\n");
        QTest::newRow("a list of '@' items") << QByteArray("SequenceNr=16\n" + rest + "Message=@x,@@y\n");
        QTest::newRow("a list is no number") << QByteArray("SequenceNr=1,2\n" + rest + "Message=m\n");
        QTest::newRow("stored types") << QByteArray("SequenceNr=@String(17)\nLastAction=@ByteArray(1)\n"
                                                    "LastActionResult=0\nMessage=@ByteArray(bytes)\n");
        QTest::newRow("invalid value") << QByteArray("SequenceNr=18\n" + rest + "Message=@Invalid()\n");
        QTest::newRow("'@' escaped") << QByteArray("SequenceNr=19\n" + rest + "Message=@@x\n");
        QTest::newRow("unknown stored type") << QByteArray("SequenceNr=20\n" + rest + "Message=@Other(x)\n");
        QTest::newRow("number with blanks and sign") << QByteArray("SequenceNr=+21\nLastAction= -1 \n"
                                                                   "LastActionResult=0\nMessage=m\n");
        QTest::newRow("number too large for its field") << QByteArray("SequenceNr=4294967296\n" + rest + "Message=m\n");
        QTest::newRow("number in hex") << QByteArray("SequenceNr=0x10\n" + rest + "Message=m\n");
        QTest::newRow("Latin-1 bytes") << QByteArray("SequenceNr=22\n" + rest + "Message=\xe4\xf6\xfc\n");
        QTest::newRow("UTF-8 byte-order mark") << QByteArray("\xef\xbb\xbfSequenceNr=23\n" + rest
                                                             + "Message=\xc3\xa4 \\xe4\n");
        QTest::newRow("UTF-8 byte-order mark, blank line") << QByteArray("\xef\xbb\xbf\nSequenceNr=23\n" + rest
                                                                         + "Message=\xc3\xa4 \\xe4\n");
        QTest::newRow("UTF-8 byte-order mark, section") << QByteArray("\xef\xbb\xbf[General]\nSequenceNr=23\n" + rest
                                                                      + "Message=\xc3\xa4 \\xe4\n");
        QTest::newRow("Windows line ends") << QByteArray("[General]\r\nSequenceNr=24\r\nLastAction=1\r\n"
                                                         "LastActionResult=0\r\nMessage=m\r\n");
        QTest::newRow("a line that is no setting") << QByteArray("SequenceNr=25\ngarbage\n" + rest + "Message=m\n");
        QTest::newRow("a line that is no setting in another section")
            << QByteArray("SequenceNr=26\n" + rest + "Message=m\n[Other]\ngarbage\n");
        QTest::newRow("a section without its end") << QByteArray("SequenceNr=27\n" + rest + "Message=m\n[Other\n");
        QTest::newRow("a key that is a group") << QByteArray("/SequenceNr=28\nSequenceNr/=29\n" + rest + "Message=m\n");
        QTest::newRow("unquoted '=' in the value") << QByteArray("SequenceNr=30\n" + rest + "Message=a=b\n");
        QTest::newRow("quoted '=' in the key") << QByteArray("\"Sequence=Nr\"=31\nSequenceNr=32\n" + rest
                                                             + "Message=m\n");
    }
    void readsAsQSettingsDoes()
    {
        QFETCH(QByteArray, content);
        writeRaw(file(), content);
        StructOndaroRecordStatus loaded;
        StructOndaroRecordStatus reference;
        // Success and every field are compared, including for failed reads, so partial values must
        // match the reference too.
        const bool good = QOndaroRecordStatus::LoadStatus(file(), loaded);
        QCOMPARE(good, loadWithQSettings(file(), reference));
        QCOMPARE(loaded.ulSequenceNumber, reference.ulSequenceNumber);
        QCOMPARE(int(loaded.eLastAction), int(reference.eLastAction));
        QCOMPARE(int(loaded.eLastActionResult), int(reference.eLastActionResult));
        QCOMPARE(loaded.clstrStatusMsg, reference.clstrStatusMsg);
    }

    // Files pieced together from what the format gives meaning to (a fixed sequence, the
    // same every run) read as QSettings reads them.
    void piecedFilesReadAsQSettingsDoes()
    {
        // The last piece is at index 38; values[] below points into this table.
        static const char *const pieces[] = {
            "SequenceNr=", "LastAction=", "LastActionResult=", "Message=", "[General]", "[Other]", "[", "]", "\n",
            "\r\n", "\r", " ", "\t", "=", ";", ",", "\"", "\\", "\\x", "\\0", "\\n", "@", "@@", "@String(", "@Invalid()",
            ")", "%", "%53", "%U0041", "1", "42", "-7", "4294967295", "a", "Z", "f", "\xe4", "\xef\xbb\xbf", "m e s"};
        // Number of pieces, 39.
        constexpr int count = int(sizeof pieces / sizeof pieces[0]);
        // A fixed seed gives the same sequence of 400 files on every run.
        QRandomGenerator random(51);
        int good = 0;
        for (int n = 0; n < 400; ++n) {
            // Mostly well-formed settings with a few pieces between them.
            QByteArray content;
            const char *const keys[] = {"SequenceNr=", "LastAction=", "LastActionResult=", "Message="};
            const int values[] = {29, 31, 30, 38}; // 1, -7, 42, "m e s"
            for (int k = 0; k < 4; ++k) {
                content += keys[k];
                // bounded(4) is nonzero three times in four, giving no extra pieces; otherwise
                // bounded(1, 4) adds 1 to 3 random pieces before the value.
                const int extra = random.bounded(4) ? 0 : int(random.bounded(1, 4));
                for (int e = 0; e < extra; ++e)
                    content += pieces[random.bounded(count)];
                content += pieces[values[k]];
                // Three lines in four end with "\n"; otherwise a random piece follows, which may
                // join the next key onto this line.
                content += random.bounded(4) ? "\n" : pieces[random.bounded(count)];
            }
            writeRaw(file(), content);
            StructOndaroRecordStatus loaded;
            StructOndaroRecordStatus reference;
            const bool read = QOndaroRecordStatus::LoadStatus(file(), loaded);
            QCOMPARE(read, loadWithQSettings(file(), reference));
            // On a mismatch, the percent-encoded content is printed so that the failing file can
            // be rebuilt.
            QVERIFY2(loaded == reference, content.toPercentEncoding().constData());
            // The bool adds 0 or 1.
            good += read;
        }
        // The pieces leave some files whole.
        qInfo("%d of the files read whole", good);
        // At least 11 of the 400 files must read whole, so the comparison is not made only on
        // failures.
        QVERIFY(good > 10);
    }

    // A read writes nothing: with the temporary folder missing or not a folder (as when it
    // cannot be written), the status is read all the same, and nothing is left anywhere.
    void readWithoutATemporaryFolder_data()
    {
        QTest::addColumn<QString>("tmp"); // under the test's folder
        QTest::newRow("temporary folder missing") << QStringLiteral("/missing/tmp");
        QTest::newRow("a file in place of the temporary folder") << QStringLiteral("/plain");
    }
    void readWithoutATemporaryFolder()
    {
        QFETCH(QString, tmp);
        // The plain file is created in both rows so that the folder listing at the end is the
        // same; in the second row it also stands where TMPDIR points.
        writeRaw(m_dir + QStringLiteral("/plain"), "x");
        const StructOndaroRecordStatus saved = make(31, 1, -1, QStringLiteral("Error: disk full, \"record\" stopped"));
        QVERIFY(QOndaroRecordStatus::SaveStatus(file(), saved));
        const QByteArray oldTmp = qgetenv("TMPDIR");
        const bool hadTmp = qEnvironmentVariableIsSet("TMPDIR");
        // Changes TMPDIR for this process only; the old value is restored below.
        qputenv("TMPDIR", (m_dir + tmp).toLocal8Bit());
        StructOndaroRecordStatus loaded;
        const bool read = QOndaroRecordStatus::LoadStatus(file(), loaded);
        // A status saved at the same size right after is read too.
        const StructOndaroRecordStatus next = make(32, 1, -1, QStringLiteral("Error: disk full, \"record\" stoppeD"));
        QVERIFY(QOndaroRecordStatus::SaveStatus(file(), next));
        StructOndaroRecordStatus loadedNext;
        const bool readNext = QOndaroRecordStatus::LoadStatus(file(), loadedNext);
        // The environment is restored before any QVERIFY, because a failing check returns from the
        // function and would otherwise leave TMPDIR changed for later tests.
        if (hadTmp)
            qputenv("TMPDIR", oldTmp);
        else
            qunsetenv("TMPDIR");
        QVERIFY(read);
        QVERIFY(loaded == saved);
        QVERIFY(readNext);
        QVERIFY(loadedNext == next);
        // Only these two entries may remain, so neither the reads nor the saves left temporary
        // files behind.
        QCOMPARE(QDir(m_dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList({"plain", "velrecordstatus.ini"}));
    }

    void missingFileAndUnwritableFolder()
    {
        StructOndaroRecordStatus st = make(1, 2, 1, QStringLiteral("old"));
        QVERIFY(!QOndaroRecordStatus::LoadStatus(m_dir + QStringLiteral("/none.ini"), st));
        // A missing file resets the status to its default instead of keeping "old".
        QVERIFY(st == StructOndaroRecordStatus());
        // A folder that cannot exist (its parent is a file): the save fails and says so.
        writeRaw(m_dir + QStringLiteral("/plain"), "x");
        // The target folder would lie under a regular file, so it cannot be created.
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
        // A second call with the same path must still return true.
        QVERIFY(watcher.setWatchFile(file(), 0)); // same path: no change, no double reports

        for (quint32 seq = 2; seq <= 5; ++seq) {
            QVERIFY(QOndaroRecordStatus::SaveStatus(file(), make(seq, 1, 0, QStringLiteral("msg %1").arg(seq))));
            // Waits up to 20 s until the latest report carries seq; earlier reports are tolerated
            // as long as the last one matches.
            QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty()
                                         && spy.last().at(0).value<StructOndaroRecordStatus>().ulSequenceNumber == seq,
                                     20000);
        }
        // Number of reports after the four good saves, used to detect the next report.
        const int good = spy.count();

        // The empty message makes this file incomplete; the report must still come and carry 6, 1
        // and -1 with an empty message.
        writeRaw(file(), "[General]\nSequenceNr=6\nLastAction=1\nLastActionResult=-1\nMessage=\n");
        QTRY_VERIFY_WITH_TIMEOUT(spy.count() > good, 20000);
        QVERIFY(spy.last().at(0).value<StructOndaroRecordStatus>() == make(6, 1, -1, QString()));
        // status() must hold the same partial value as the last signal.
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
        // An empty path is accepted and returns true.
        QVERIFY(watcher.setWatchFile(QString(), 0));
        QVERIFY(QOndaroRecordStatus::SaveStatus(file(), make(9, 1, 0, QStringLiteral("unseen"))));
        // 300 ms without any new report counts as no notification.
        QTest::qWait(300);
        QCOMPARE(spy.count(), seen);
    }

    // With a delay, a change that fails to read is still passed on once the delay has passed.
    void delayedReadReportsFailedLoad()
    {
        QVERIFY(QOndaroRecordStatus::SaveStatus(file(), make(1, 1, 1, QStringLiteral("first"))));
        QOndaroRecordStatus watcher;
        QSignalSpy spy(&watcher, &QOndaroRecordStatus::Signal_FileChanged);
        // 400 ms delay before the changed file is read.
        QVERIFY(watcher.setWatchFile(file(), 400));
        // An empty file cannot be read, so the report carries the default status.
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
        // Three saves in quick succession, well inside the 400 ms delay.
        for (quint32 seq = 2; seq <= 4; ++seq)
            QVERIFY(QOndaroRecordStatus::SaveStatus(file(), make(seq, 1, 0, QStringLiteral("m%1").arg(seq))));
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 20000);
        // The extra wait of twice the delay catches a late second report, if any.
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
        // In "watch" mode the child prints "READY" and then one line for each status it sees.
        child.start(tool(), {QStringLiteral("watch"), file()});
        QByteArray seen;
        // Saving starts only after READY, so the child cannot miss the first change; seen collects
        // the output for a failure message.
        QVERIFY2(TestEnv::waitForLine(child, "READY", &seen), seen.constData());
        for (quint32 seq = 101; seq <= 110; ++seq) {
            const QString msg = QStringLiteral("status %1").arg(seq);
            QVERIFY(QOndaroRecordStatus::SaveStatus(file(), make(seq, 1, 0, msg)));
            // Expected line "STATUS <seq> <action> <result> <message>", for example "STATUS 101 1
            // 0 status 101".
            const QByteArray want = QStringLiteral("STATUS %1 1 0 %2").arg(seq).arg(msg).toUtf8();
            QVERIFY2(TestEnv::waitForLine(child, want, &seen), seen.constData());
        }
        // Closing the child's input is followed by a wait of up to 20 s for it to end.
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
        // Both occurrences change (the sequence number and "status 106"), and the length stays the
        // same.
        after.replace("106", "107");
        QCOMPARE(after.size(), before.size());
        const QString other = m_dir + QStringLiteral("/replacement.ini");
        writeRaw(other, after);
        QFile replacement(other);
        QVERIFY(replacement.open(QIODevice::ReadWrite));
        // The replacement gets the old file's modification time.
        QVERIFY(replacement.setFileTime(stamp, QFileDevice::FileModificationTime));
        replacement.close();
        QVERIFY(QFile::remove(file()));
        // Remove and rename make the name point to a new file whose size and modification time
        // both match the one read before; only the content differs.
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
        // The writer saves 150 statuses as fast as it can; the last one has sequence number 150.
        writer.start(tool(), {QStringLiteral("write"), file(), QStringLiteral("150")});
        QVERIFY(writer.waitForStarted(20000));
        int reads = 0;
        // Keeps reading until the writer has ended and at least 10 reads have been made.
        while (writer.state() != QProcess::NotRunning || reads < 10) {
            QFile f(file());
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray text = f.readAll();
            f.close();
            QVERIFY2(text.contains("SequenceNr=") && text.contains("LastAction=") && text.contains("LastActionResult="),
                     text.left(200).constData());
            const int b = text.indexOf("Message=begin ");
            QVERIFY(b >= 0);
            // "Message=begin " is 14 characters; the number between it and the next blank is the
            // sequence the writer put at both ends of the message.
            const QByteArray seq = text.mid(b + 14, text.indexOf(' ', b + 14) - b - 14);
            // The same number must follow " end ", so text from two different writes mixed in one
            // read fails here.
            QVERIFY2(text.contains(" end " + seq), seq.constData());
            ++reads;
            // Waiting 1 ms lets QProcess update its state without holding up the read loop.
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
        // The type must be found by its name string once an object of the class has been
        // constructed.
        QVERIFY(QMetaType::type("StructOndaroRecordStatus") != QMetaType::UnknownType);
    }
};

QTEST_GUILESS_MAIN(TstRecordStatus)
#include "tst_recordstatus.moc"
