/*
 * Each test builds its own fixture and asks a single platform call. It sets up a fake file tree
 * for the serial look-up, a pair of stop-signal notifiers with signals raised at the process, or a
 * plug-in path that does not exist. It then checks the answer, including what it gives when
 * nothing usable is there.
 */
#include <QFileInfo>
// Platform services of the recorder: the PC's serial text, stop signals and plug-in loading.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <csignal>

#include "platform/dynlib.h"
#include "platform/machineserial.h"
#include "platform/signalhandler.h"
#include "testenv.h"

class TstRecorderPlatform : public QObject
{
    Q_OBJECT
private:
    // Makes the parent folders first and truncates, so a file from an earlier run is overwritten
    // rather than appended to.
    static void writeFile(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

private slots:
    void machineSerial_data()
    {
        QTest::addColumn<QByteArray>("product");
        QTest::addColumn<QByteArray>("board");
        QTest::addColumn<QByteArray>("machineId");
        QTest::addColumn<QString>("expected");
        // Sources are tried in order (product serial, then board serial, then machine id);
        // trailing newlines are trimmed, and placeholder, all-zero or blank values count as
        // absent.
        QTest::newRow("product serial") << QByteArray("PF2ABCDE\n") << QByteArray("B1") << QByteArray("m1") << "PF2ABCDE";
        QTest::newRow("placeholder product, board") << QByteArray("To be filled by O.E.M.\n") << QByteArray("BRD-77\n")
                                                    << QByteArray("m1") << "BRD-77";
        QTest::newRow("unreadable, placeholders, machine id")
            << QByteArray() << QByteArray("Default string") << QByteArray("0123456789abcdef0123456789abcdef\n")
            << "0123456789abcdef0123456789abcdef";
        QTest::newRow("zeros are no serial") << QByteArray("00000000") << QByteArray("   ") << QByteArray("abc") << "abc";
        QTest::newRow("nothing") << QByteArray() << QByteArray() << QByteArray() << QString();
    }
    void machineSerial()
    {
        QFETCH(QByteArray, product);
        QFETCH(QByteArray, board);
        QFETCH(QByteArray, machineId);
        QFETCH(QString, expected);
        // A separate fake root per data row, with spaces in the tag turned into underscores, keeps
        // files of one row from showing up in another; an empty column writes no file at all.
        const QString root = TestEnv::root() + QStringLiteral("/fakeroot_") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
        if (!product.isEmpty())
            writeFile(root + "/sys/class/dmi/id/product_serial", product);
        if (!board.isEmpty())
            writeFile(root + "/sys/class/dmi/id/board_serial", board);
        if (!machineId.isEmpty())
            writeFile(root + "/etc/machine-id", machineId);
        QCOMPARE(Platform::machineSerial(root), expected);
    }

    void stopSignalArrivesOnMainThread()
    {
        // SIGINT at its default, however the tests were started: one ignored at the start is
        // kept ignored (a background job's Ctrl-C).
        struct sigaction dfl = {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        QCOMPARE(::sigaction(SIGINT, &dfl, nullptr), 0);
        Platform::StopSignalNotifier notifier;
        QVERIFY(notifier.isInstalled());
        // Only one notifier can hold the handlers: the second reports it is not installed, and
        // signals go to the first.
        Platform::StopSignalNotifier second;
        QVERIFY(!second.isInstalled());
        QSignalSpy spy(&notifier, &Platform::StopSignalNotifier::stopRequested);
        ::raise(SIGTERM);
        ::raise(SIGINT);
        // Both raised signals must reach the spy, in the order they were raised, each carrying its
        // signal number.
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 10000);
        QCOMPARE(spy.at(0).at(0).toInt(), int(SIGTERM));
        QCOMPARE(spy.at(1).at(0).toInt(), int(SIGINT));
    }

    void dynlibRefusesMissingFile()
    {
        Platform::DynLib lib;
        QString error;
        // A failed load must fill the error text and leave the library without symbols.
        QVERIFY(!lib.load(TestEnv::root() + "/nothing.so", &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!lib.symbol("VelDriver_Init"));
    }
};

QTEST_GUILESS_MAIN(TstRecorderPlatform)
#include "tst_recorderplatform.moc"
