// Command splitting, program runs and the change checksum of the steward.
#include <QtTest>

#include "stewardhelpers.h"
#include "testenv.h"

// Data-driven Qt test: each *_data slot adds named rows, and the slot of the same name without
// _data runs once per row, reading that row's values through QFETCH.
class TstStewardHelpers : public QObject
{
    Q_OBJECT
private slots:
    void split_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("parts");
        // Double quotes group a part that holds blanks and are dropped, also where they sit inside
        // an argument such as --sqlite="...".
        QTest::newRow("quoted program with blanks")
                << R"("/opt/my tools/OndaroConfig" --sqlite="/data/my db.sqlite" --exit)"
                << QStringList{"/opt/my tools/OndaroConfig", "--sqlite=/data/my db.sqlite", "--exit"};
        // A run of blanks separates parts and yields no empty part.
        QTest::newRow("two blanks") << "gedit  --wait" << QStringList{"gedit", "--wait"};
        // A pair of quotes with nothing between them gives no part at all.
        QTest::newRow("empty quotes") << R"(a "" b)" << QStringList{"a", "b"};
        QTest::newRow("backslashes stay") << R"(C:\Tools\edit.exe x)" << QStringList{R"(C:\Tools\edit.exe)", "x"};
        // A backslash before a quote keeps both characters, and that quote opens no quoted span,
        // so the blank after it still splits.
        QTest::newRow("escaped quote does not open") << R"(a\"b c)" << QStringList{R"(a\"b)", "c"};
        // A lone backslash at the end of the text is dropped.
        QTest::newRow("trailing backslash dropped") << R"(abc\)" << QStringList{"abc"};
        QTest::newRow("blank") << "   " << QStringList{};
    }
    void split()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, parts);
        QCOMPARE(SplitCommandLine(command), parts);
    }

    // One location, however its address is spelled; another location stays another.
    void addressKey_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("space after") << "127.0.0.1 " << "127.0.0.1" << true;
        QTest::newRow("spaces and tab before") << " \t127.0.0.1" << "127.0.0.1" << true;
        QTest::newRow("host name case") << "LOCALHOST" << "localhost" << true;
        QTest::newRow("host name case and spaces") << " Station.Example.ORG " << "station.example.org" << true;
        // IP addresses are compared by value, so two spellings of one IPv6 address give one key.
        QTest::newRow("IPv6 spelled out") << "0:0:0:0:0:0:0:1" << "::1" << true;
        QTest::newRow("IPv6 in brackets, upper case") << "[FE80::A]" << "fe80::a" << true;
        QTest::newRow("another address") << "127.0.0.2" << "127.0.0.1" << false;
        QTest::newRow("another host") << "localhost2" << "localhost" << false;
        // The port stays part of the key, while the host's letter case does not count.
        QTest::newRow("host with port") << "Host:50400" << "host:50400" << true;
        QTest::newRow("another port") << "host:50401" << "host:50400" << false;
        QTest::newRow("IPv4 in brackets") << "[127.0.0.2]" << "127.0.0.2" << true;
        QTest::newRow("IPv4 written as IPv6") << "::ffff:127.0.0.1" << "127.0.0.1" << true;
        // An IPv4-mapped address (::ffff: prefix, here in hex and brackets) equals the IPv4
        // address; 127.1 is the short form of 127.0.0.1.
        QTest::newRow("IPv4 written as IPv6, hex, brackets") << "[::FFFF:7F00:1]" << "127.1" << true;
        // The IPv4-compatible form and the IPv6 any address are other locations than their IPv4
        // look-alikes.
        QTest::newRow("IPv4 compatible is another") << "::127.0.0.1" << "127.0.0.1" << false;
        QTest::newRow("any address is another") << "::" << "0.0.0.0" << false;
    }
    void addressKey()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        // Only the equality of the two keys is checked, not what the key text looks like.
        QCOMPARE(AddressKey(a) == AddressKey(b), same);
        // What the comparison calls one location is reached the same way.
        if (same)
            QCOMPARE(AddressHost(a).toLower(), AddressHost(b).toLower());
    }

    // The host a client connects to: never in brackets, an IP address in its canonical form.
    void addressHost_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("host");
        QTest::newRow("IPv4 in brackets") << " [127.0.0.2] " << "127.0.0.2";
        QTest::newRow("IPv6 in brackets") << "[::1]" << "::1";
        QTest::newRow("IPv6 spelled out") << "0:0:0:0:0:0:0:1" << "::1";
        QTest::newRow("IPv4 written as IPv6") << "::ffff:127.0.0.1" << "127.0.0.1";
        // Short IPv4 forms are expanded to four parts: 127.1 becomes 127.0.0.1.
        QTest::newRow("short IPv4") << "127.1" << "127.0.0.1";
        QTest::newRow("host name keeps its case") << " Station.Example.ORG " << "Station.Example.ORG";
    }
    void addressHost()
    {
        QFETCH(QString, address);
        QFETCH(QString, host);
        QCOMPARE(AddressHost(address), host);
    }

    void crc_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("create");
        QTest::addColumn<quint32>("crc");
        QTest::newRow("abc") << QByteArray("abc") << true << quint32(0xCADBBE3D);
        // An empty file and a missing file both give 0, so a result of 0 does not tell them apart.
        QTest::newRow("empty") << QByteArray() << true << quint32(0);
        QTest::newRow("missing") << QByteArray() << false << quint32(0);
    }
    void crc()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, create);
        QFETCH(quint32, crc);
        const QString path = TestEnv::root() + "/crc.bin";
        // Removed first, so the file from an earlier row is not left over for the "missing" row.
        QFile::remove(path);
        if (create) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The file is closed by its destructor at the end of this block, so the bytes are on
            // disk before FileCrc32 reads them.
            f.write(content);
        }
        QCOMPARE(FileCrc32(path), crc);
    }

    void crcReadsTheFirstMebibyteOnly()
    {
        // 1048576 bytes is exactly one mebibyte, 1024 * 1024.
        QByteArray head(1048576, '\0');
        for (int i = 0; i < head.size(); ++i)
            head[i] = char(i * 7 + (i >> 9));
        const QString a = TestEnv::root() + "/head.bin", b = TestEnv::root() + "/big.bin";
        QFile fa(a), fb(b);
        QVERIFY(fa.open(QIODevice::WriteOnly) && fb.open(QIODevice::WriteOnly));
        fa.write(head);
        // b is the same head followed by 2 MiB of 'x'; equal checksums show that nothing past the
        // first mebibyte counts.
        fb.write(head + QByteArray(2 * 1048576, 'x'));
        fa.close();
        fb.close();
        // A non-zero value rules out that both sides are 0, as they would be for a missing file.
        QVERIFY(FileCrc32(a) != 0);
        QCOMPARE(FileCrc32(b), FileCrc32(a));
    }

    void run_data()
    {
        QTest::addColumn<QString>("command");
        // In the rows, 1 waits for the program, 0 starts it detached, and 2 returns false without
        // running anything.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("marker"); // file the program makes ("" none)
        const QString m = TestEnv::root() + "/marker file";
        QTest::newRow("waited, argument with blanks") << QString("touch \"%1\"").arg(m) << 1 << true << m;
        // The program exits with a failure code, yet the result is true: the result tells that the
        // program ran, not how it ended.
        QTest::newRow("waited, failing program still ran") << "false" << 1 << true << QString();
        QTest::newRow("missing program") << "/nonexistent/prog" << 1 << false << QString();
        QTest::newRow("blank") << "  " << 1 << false << QString();
        QTest::newRow("other mode") << QString("touch \"%1\"").arg(m) << 2 << false << QString();
        QTest::newRow("detached") << QString("touch \"%1\"").arg(m) << 0 << true << m;
    }
    void run()
    {
        QFETCH(QString, command);
        QFETCH(int, mode);
        QFETCH(bool, result);
        QFETCH(QString, marker);
        // Cleared before each row, so a marker left by an earlier detached run cannot make a later
        // row pass.
        QFile::remove(TestEnv::root() + "/marker file");
        QCOMPARE(RunProcess(command, uint8_t(mode)), result);
        // A detached run may finish after RunProcess returns, so the marker is polled for up to 30
        // seconds.
        if (!marker.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 30000);
        else
            QVERIFY(!QFile::exists(TestEnv::root() + "/marker file"));
    }
};

// Runs the tests without a GUI application, since these helpers need no widgets.
QTEST_GUILESS_MAIN(TstStewardHelpers)
#include "tst_stewardhelpers.moc"
