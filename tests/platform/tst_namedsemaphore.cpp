// Where the key files of named semaphores live: the user's own folder, never a folder or file
// that another user could have placed in the shared temporary folder.
#include <QtTest>
#include <QDir>
#include <QFile>

#include <sys/stat.h>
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
};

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
    }

    void keyFileOfTheUser()
    {
        QFETCH(int, setup);
        QFETCH(bool, usable);
        if (setup == KeyOfOtherUser && ::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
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
        }

        Platform::NamedSemaphore waiter(key, Platform::NamedSemaphore::Create);
        Platform::NamedSemaphore sender(key, Platform::NamedSemaphore::Open);
        QCOMPARE(waiter.isValid(), usable);
        QCOMPARE(sender.isValid(), usable);
        if (!usable) {
            QVERIFY(!waiter.errorString().isEmpty());
            QVERIFY(!sender.release());
            QVERIFY(!QFileInfo::exists(target)); // a link is never followed to create its target
            return;
        }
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
