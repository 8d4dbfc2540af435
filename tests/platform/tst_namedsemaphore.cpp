// Where the key files of named semaphores live: the user's own folder, never a folder or file
// that another user could have placed in the shared temporary folder.
#include <QtTest>
#include <QDir>
#include <QFile>

#include <cstring>
#include <fcntl.h>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "platform/namedsemaphore.h"
#include "platform/userruntimedir.h"
#include "testenv.h"

namespace {
const uint kOtherUser = 4242;

enum Setup {
    RuntimePrivate,        // XDG_RUNTIME_DIR: a 0700 folder of this user
    RuntimeUnset,          // no XDG_RUNTIME_DIR
    RuntimeOpen,           // XDG_RUNTIME_DIR open to others (0755)
    RuntimeIsAFile,        // XDG_RUNTIME_DIR names a plain file
    RuntimeOfOtherUser,    // XDG_RUNTIME_DIR owned by another user (needs root)
    FallbackIsALink,       // the fallback folder was placed as a link to another folder
    FallbackOfOtherUser,   // the fallback folder was made by another user (needs root)
    FallbackOpenButOurs,   // the fallback folder of this user with mode 0777
};

enum KeySetup {
    KeyNew,           // no key file yet
    KeyKept,          // a key file of this user from an earlier run
    KeyIsALink,       // a symbolic link placed where the key file goes
    KeyIsAFolder,     // a folder in its place
    KeyOfOtherUser,   // a key file of another user (needs root)
    KeyIsAFifo,       // a FIFO in its place (opening it for reading would wait for a writer)
    KeyIsALinkToFifo, // a symbolic link to a FIFO
    KeyIsALinkToFile, // a symbolic link to a plain file of this user
    KeyIsASocket,     // a socket in its place
    KeyIsADevice,     // a device node in its place (needs root)
};

// A listening socket bound at path (closed again: the socket file stays).
bool makeSocket(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct sockaddr_un addr;
    if (size_t(native.size()) >= sizeof addr.sun_path)
        return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

uint modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? uint(st.st_mode & 07777) : 0xFFFFu;
}

bool makeFolder(const QString &path, uint mode)
{
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

bool giveAway(const QString &path)
{
    return ::lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser) == 0;
}
}

class TstNamedSemaphore : public QObject
{
    Q_OBJECT
    QByteArray m_xdg, m_tmp;
    QString m_case;

private slots:
    void init()
    {
        static int n = 0;
        m_xdg = qgetenv("XDG_RUNTIME_DIR");
        m_tmp = qgetenv("TMPDIR");
        m_case = TestEnv::root() + QStringLiteral("/case%1").arg(++n);
        QVERIFY(makeFolder(m_case + "/tmp", 0700));
        qputenv("TMPDIR", QFile::encodeName(m_case + "/tmp"));
    }

    void cleanup()
    {
        qputenv("XDG_RUNTIME_DIR", m_xdg);
        qputenv("TMPDIR", m_tmp);
    }

    void folderOfTheUser_data()
    {
        QTest::addColumn<int>("setup");
        QTest::addColumn<QString>("expected"); // below the case folder; empty: refused
        const QString fallback = QStringLiteral("/tmp/ondaro-%1").arg(::geteuid());
        QTest::newRow("private runtime folder") << int(RuntimePrivate) << "/runtime";
        QTest::newRow("runtime folder not set") << int(RuntimeUnset) << fallback;
        QTest::newRow("runtime folder open to others") << int(RuntimeOpen) << fallback;
        QTest::newRow("runtime folder is a file") << int(RuntimeIsAFile) << fallback;
        QTest::newRow("runtime folder of another user") << int(RuntimeOfOtherUser) << fallback;
        QTest::newRow("fallback folder placed as a link") << int(FallbackIsALink) << QString();
        QTest::newRow("fallback folder of another user") << int(FallbackOfOtherUser) << QString();
        QTest::newRow("fallback folder open, but ours") << int(FallbackOpenButOurs) << fallback;
    }

    void folderOfTheUser()
    {
        QFETCH(int, setup);
        QFETCH(QString, expected);
        const bool needsRoot = setup == RuntimeOfOtherUser || setup == FallbackOfOtherUser;
        if (needsRoot && ::geteuid() != 0)
            QSKIP("giving a folder to another user needs root");

        const QString runtime = m_case + "/runtime";
        const QString fallback = m_case + QStringLiteral("/tmp/ondaro-%1").arg(::geteuid());
        qunsetenv("XDG_RUNTIME_DIR");
        switch (setup) {
        case RuntimePrivate:
            QVERIFY(makeFolder(runtime, 0700));
            break;
        case RuntimeOpen:
            QVERIFY(makeFolder(runtime, 0755));
            break;
        case RuntimeIsAFile: {
            QFile f(runtime);
            QVERIFY(f.open(QIODevice::WriteOnly));
            break;
        }
        case RuntimeOfOtherUser:
            QVERIFY(makeFolder(runtime, 0700));
            QVERIFY(giveAway(runtime));
            break;
        case FallbackIsALink:
            QVERIFY(makeFolder(m_case + "/elsewhere", 0700));
            QVERIFY(QFile::link(m_case + "/elsewhere", fallback));
            break;
        case FallbackOfOtherUser:
            QVERIFY(makeFolder(fallback, 0700));
            QVERIFY(giveAway(fallback));
            break;
        case FallbackOpenButOurs:
            QVERIFY(makeFolder(fallback, 0777));
            break;
        }
        if (setup != RuntimeUnset && setup != FallbackIsALink && setup != FallbackOfOtherUser
            && setup != FallbackOpenButOurs)
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));

        QString error;
        const QString folder = Platform::userRuntimeFolder(&error);
        Platform::NamedSemaphore sem(QStringLiteral("Tst_Folder"), Platform::NamedSemaphore::Create);
        if (expected.isEmpty()) {
            QVERIFY(folder.isEmpty());
            QVERIFY(!error.isEmpty());
            QVERIFY(!sem.isValid());
            QVERIFY(!sem.errorString().isEmpty());
            QVERIFY(QDir(m_case + "/elsewhere").isEmpty());
            return;
        }
        QCOMPARE(folder, m_case + expected);
        QCOMPARE(modeOf(folder), 0700u);
        // Every program of the user that asks again gets the same folder.
        QCOMPARE(Platform::userRuntimeFolder(), folder);
        QVERIFY2(sem.isValid(), qPrintable(sem.errorString()));
        QCOMPARE(QFileInfo(Platform::NamedSemaphore::keyFileName(QStringLiteral("Tst_Folder"))).absolutePath(), folder);
    }

    void keyFileOfTheUser_data()
    {
        QTest::addColumn<int>("setup");
        QTest::addColumn<bool>("usable");
        QTest::newRow("new key file") << int(KeyNew) << true;
        QTest::newRow("key file from an earlier run") << int(KeyKept) << true;
        QTest::newRow("symbolic link in its place") << int(KeyIsALink) << false;
        QTest::newRow("folder in its place") << int(KeyIsAFolder) << false;
        QTest::newRow("key file of another user") << int(KeyOfOtherUser) << false;
        QTest::newRow("FIFO in its place") << int(KeyIsAFifo) << false;
        QTest::newRow("link to a FIFO in its place") << int(KeyIsALinkToFifo) << false;
        QTest::newRow("link to a plain file of ours") << int(KeyIsALinkToFile) << false;
        QTest::newRow("socket in its place") << int(KeyIsASocket) << false;
        QTest::newRow("device in its place") << int(KeyIsADevice) << false;
    }

    void keyFileOfTheUser()
    {
        QFETCH(int, setup);
        QFETCH(bool, usable);
        if ((setup == KeyOfOtherUser || setup == KeyIsADevice) && ::geteuid() != 0)
            QSKIP("giving a file to another user or making a device needs root");
        QVERIFY(makeFolder(m_case + "/runtime", 0700));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_case + "/runtime"));
        const QString key = QStringLiteral("Tst_Key");
        const QString keyFile = Platform::NamedSemaphore::keyFileName(key);
        QVERIFY(keyFile.startsWith(m_case + "/runtime/"));
        const QString target = m_case + "/target";
        switch (setup) {
        case KeyNew:
            break;
        case KeyKept:
        case KeyOfOtherUser: {
            QFile f(keyFile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            QVERIFY(::chmod(QFile::encodeName(keyFile).constData(), 0600) == 0);
            if (setup == KeyOfOtherUser)
                QVERIFY(giveAway(keyFile));
            break;
        }
        case KeyIsALink:
            QVERIFY(QFile::link(target, keyFile));
            break;
        case KeyIsAFolder:
            QVERIFY(QDir().mkpath(keyFile));
            break;
        case KeyIsAFifo:
            QVERIFY(::mkfifo(QFile::encodeName(keyFile).constData(), 0600) == 0);
            break;
        case KeyIsALinkToFifo:
            QVERIFY(::mkfifo(QFile::encodeName(target).constData(), 0600) == 0);
            QVERIFY(QFile::link(target, keyFile));
            break;
        case KeyIsALinkToFile: {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            QVERIFY(QFile::link(target, keyFile));
            break;
        }
        case KeyIsASocket:
            QVERIFY(makeSocket(keyFile));
            break;
        case KeyIsADevice:
            // The null device's numbers: opening it would do no harm, it must be refused all the same.
            QVERIFY(::mknod(QFile::encodeName(keyFile).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0);
            break;
        }
        const bool targetExisted = QFileInfo::exists(target) || QFileInfo(target).isSymLink();

        // Made on another thread: should opening the key file block (a FIFO without writer), the
        // test opens the FIFO for writing, which lets the open return, and fails.
        struct Made {
            bool waiterValid, senderValid, released;
            QString waiterError, senderError;
        };
        std::packaged_task<Made()> task([key] {
            Platform::NamedSemaphore waiter(key, Platform::NamedSemaphore::Create);
            Platform::NamedSemaphore sender(key, Platform::NamedSemaphore::Open);
            Made m{waiter.isValid(), sender.isValid(), false, waiter.errorString(), sender.errorString()};
            if (!m.waiterValid)
                m.released = sender.release();
            return m;
        });
        std::future<Made> made = task.get_future();
        std::thread maker(std::move(task));
        if (made.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            for (int i = 0; i < 2 && made.wait_for(std::chrono::seconds(5)) != std::future_status::ready; ++i) {
                for (const QString &fifo : {keyFile, target}) {
                    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0)
                        ::close(fd);
                }
            }
            maker.join();
            QFAIL("opening the key file blocked");
        }
        maker.join();
        const Made m = made.get();
        QCOMPARE(m.waiterValid, usable);
        QCOMPARE(m.senderValid, usable);
        if (!usable) {
            QVERIFY(!m.released);
            // The text names the file and says what stands there.
            const QString says = setup == KeyOfOtherUser ? QStringLiteral("another user")
                                 : setup == KeyIsAFolder ? QStringLiteral("a folder")
                                 : setup == KeyIsAFifo   ? QStringLiteral("a FIFO")
                                 : setup == KeyIsASocket ? QStringLiteral("a socket")
                                 : setup == KeyIsADevice ? QStringLiteral("a device")
                                                         : QStringLiteral("a symbolic link");
            for (const QString &error : {m.waiterError, m.senderError}) {
                QVERIFY2(error.contains(keyFile), qPrintable(error));
                QVERIFY2(error.contains(says), qPrintable(error));
            }
            // A link is never followed to create its target, nor is what it names changed.
            QCOMPARE(QFileInfo::exists(target) || QFileInfo(target).isSymLink(), targetExisted);
            if (setup == KeyIsALinkToFile)
                QCOMPARE(QFileInfo(target).size(), 0);
            return;
        }
        Platform::NamedSemaphore waiter(key, Platform::NamedSemaphore::Create);
        Platform::NamedSemaphore sender(key, Platform::NamedSemaphore::Open);
        QVERIFY(waiter.isValid() && sender.isValid());
        QCOMPARE(modeOf(keyFile), 0600u);
        QVERIFY(QFileInfo(keyFile).isFile() && !QFileInfo(keyFile).isSymLink());
        QVERIFY(sender.release());
        QCOMPARE(waiter.tryAcquire(20000), 1);
        QCOMPARE(waiter.tryAcquire(0), 0);
    }

    // A folder of key files removed while a program still waits (a runtime folder wiped at
    // logout, a test's private folder): a new key file of the same name, which the file system
    // may give the inode just freed, names a new semaphore, never the old waiter's.
    void keyFileMadeAgainNamesANewSemaphore()
    {
        QVERIFY(makeFolder(m_case + "/runtime", 0700));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_case + "/runtime"));
        const QString key = QStringLiteral("Tst_Reused");
        const QString keyFile = Platform::NamedSemaphore::keyFileName(key);
        for (int round = 0; round < 20; ++round) {
            Platform::NamedSemaphore oldWaiter(key, Platform::NamedSemaphore::Create);
            QVERIFY2(oldWaiter.isValid(), qPrintable(oldWaiter.errorString()));
            QVERIFY(QFile::remove(keyFile));

            Platform::NamedSemaphore newWaiter(key, Platform::NamedSemaphore::Create);
            Platform::NamedSemaphore sender(key, Platform::NamedSemaphore::Open);
            QVERIFY(newWaiter.isValid() && sender.isValid());
            QVERIFY(sender.release());
            QCOMPARE(oldWaiter.tryAcquire(0), 0);
            QCOMPARE(newWaiter.tryAcquire(20000), 1);
            QVERIFY(QFile::remove(keyFile));
        }
    }
};

QTEST_GUILESS_MAIN(TstNamedSemaphore)
#include "tst_namedsemaphore.moc"
