/*
 * Tests four filesystem helpers: NormalizePath on path strings, SearchFilesRecursive with a
 * callback that can stop the walk, Platform::sameFile on names that may or may not exist, and
 * GetFreeDiskSpace. initTestCase builds one tree of files, folders and symbolic links below
 * TestEnv::root(), and the search and sameFile tests all read that tree. The callback collect and
 * the SearchLog it fills record every reported path in order, which lets a test check both what is
 * found and the order of reporting. normalizePath needs no tree and only checks strings.
 */
#include <QtTest>
#include <QFile>
#include <unistd.h>

#include "platform/diskspace.h"
#include "platform/filesearch.h"
#include "platform/normalizepath.h"
#include "platform/samefile.h"
#include "testenv.h"

namespace {
struct SearchLog {
    QStringList found;     // folder + name, in report order
    int stopAfter = -1;    // stop when this many were reported
};

// Returning false tells SearchFilesRecursive to stop; with stopAfter at -1 it never does. The
// folder it is handed ends in a slash, since the expected paths are m_root plus "sub1/c.mf" and
// the like.
bool collect(void *user, const QString &folder, const QString &fileName)
{
    auto *log = static_cast<SearchLog *>(user);
    log->found << folder + fileName;
    return log->stopAfter < 0 || log->found.size() < log->stopAfter;
}

void touch(const QString &path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}
}

class TstFileSystem : public QObject
{
    Q_OBJECT
    QString m_root;

private slots:
    void normalizePath_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // Leading blanks and tabs go, runs of separators shrink to one and a trailing slash is
        // added; blanks at the end stay, as "/data " shows.
        QTest::newRow("blanks, doubled separator, no trailing slash") << "  /data//results" << "/data/results/";
        QTest::newRow("tabs and blanks") << " \t /data" << "/data/";
        QTest::newRow("backslashes become slashes") << "C:\\data\\\\results" << "C:/data/results/";
        // A leading pair of separators survives collapsing, so network share paths keep their
        // prefix.
        QTest::newRow("double backslash prefix kept") << "\\\\server\\share\\\\x" << "//server/share/x/";
        QTest::newRow("double slash prefix kept") << "//server/share" << "//server/share/";
        QTest::newRow("mixed pair is no prefix") << "/\\server" << "/server/";
        QTest::newRow("long run collapses") << "/a////b///" << "/a/b/";
        QTest::newRow("already normal") << "/var/lib/ondaro/" << "/var/lib/ondaro/";
        QTest::newRow("colons are ordinary characters") << "/data/a::b" << "/data/a::b/";
        QTest::newRow("trailing blanks stay") << "/data " << "/data /";
        QTest::newRow("relative") << "results" << "results/";
        QTest::newRow("root") << "/" << "/";
        // An empty or blank-only path gets no trailing slash and stays as it was.
        QTest::newRow("empty") << "" << "";
        QTest::newRow("blanks only") << "   \t" << "   \t";
        const QString longPath = QLatin1Char('/') + QString(300, QLatin1Char('a'));
        QTest::newRow("longer than the classic limit") << longPath << longPath + QLatin1Char('/');
    }

    void normalizePath()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QString path = input;
        NormalizePath(path);
        QCOMPARE(path, expected);
        NormalizePath(path);
        // The second call gets already normalised input, so each row also checks that normalising
        // leaves a normal path alone.
        QCOMPARE(path, expected); // normalising twice changes nothing
    }

    // Qt Test runs initTestCase before every other test function, whatever the order of
    // declaration, so the tree exists before any search.
    void initTestCase()
    {
        // root/
        //   a.mf  b.txt  d.mf/ (a folder that matches)
        //   sub1/ c.mf  deep/ e.mf
        //   sub2/ f.mf
        //   link -> sub2 (symbolic link to a folder), g.mf -> sub2/f.mf (link to a file)
        //   h.mf -> sub1 (link to a folder whose name matches), i.mf -> nothing (dangling link)
        //   loop/ back -> .. (a link circle)
        //   sub3/ OndaroDriver_X.so -> ../lib/OndaroDriver_X.so.1 (a plug-in installed as a link)
        m_root = TestEnv::root() + QStringLiteral("/search/");
        QDir d;
        QVERIFY(d.mkpath(m_root + "sub1/deep"));
        QVERIFY(d.mkpath(m_root + "sub2"));
        QVERIFY(d.mkpath(m_root + "d.mf"));
        QVERIFY(d.mkpath(m_root + "loop"));
        touch(m_root + "a.mf");
        touch(m_root + "b.txt");
        touch(m_root + "sub1/c.mf");
        touch(m_root + "sub1/deep/e.mf");
        touch(m_root + "sub2/f.mf");
        QVERIFY(QFile::link(m_root + "sub2", m_root + "link"));
        QVERIFY(QFile::link(m_root + "sub2/f.mf", m_root + "g.mf"));
        // A link from inside loop back to the root: a search that followed folder links would
        // never end.
        QVERIFY(QFile::link(m_root, m_root + "loop/back"));
        QVERIFY(QFile::link(m_root + "sub1", m_root + "h.mf"));
        QVERIFY(QFile::link(m_root + "none", m_root + "i.mf"));
        QVERIFY(d.mkpath(m_root + "sub3"));
        QVERIFY(d.mkpath(m_root + "lib"));
        touch(m_root + "lib/OndaroDriver_X.so.1");
        // A relative link target, resolved from sub3, which is how a plug-in installed as a
        // versioned library looks.
        QVERIFY(QFile::link("../lib/OndaroDriver_X.so.1", m_root + "sub3/OndaroDriver_X.so"));
    }

    void searchReportsFolderBeforeSubfoldersAndFollowsNoFolderLink_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("expected");
        // Links to files are reported; the linked folders "link", "h.mf" and "loop/back" are
        // never entered, so nothing is found twice and the circle ends.
        QTest::newRow("monitor files") << "*.mf"
                                       << QStringList{"a.mf", "d.mf", "g.mf", "sub1/c.mf", "sub1/deep/e.mf", "sub2/f.mf"};
        // The target OndaroDriver_X.so.1 does not match the pattern, so only the link's own name
        // is reported.
        QTest::newRow("plug-in installed as a link") << "OndaroDriver_*.so" << QStringList{"sub3/OndaroDriver_X.so"};
    }

    void searchReportsFolderBeforeSubfoldersAndFollowsNoFolderLink()
    {
        QFETCH(QString, pattern);
        QFETCH(QStringList, expected);
        for (QString &e : expected)
            e.prepend(m_root);
        SearchLog log;
        QVERIFY(SearchFilesRecursive(m_root, pattern, collect, &log));
        QCOMPARE(log.found, expected);
    }

    void searchStopsWhenTheCallbackSaysSo()
    {
        SearchLog log;
        log.stopAfter = 1;
        // Stopping makes the whole search return false, here after the first file at the top
        // level.
        QVERIFY(!SearchFilesRecursive(m_root, QStringLiteral("*.mf"), collect, &log));
        QCOMPARE(log.found, QStringList{m_root + "a.mf"});

        SearchLog inSub;
        inSub.stopAfter = 4;
        // The fourth report is sub1/c.mf, found during the descent into sub1, so a stop asked for
        // deep in the walk still ends it and still gives false.
        QVERIFY(!SearchFilesRecursive(m_root, QStringLiteral("*.mf"), collect, &inSub));
        QCOMPARE(inSub.found.size(), 4);
        QCOMPARE(inSub.found.last(), m_root + "sub1/c.mf");
    }

    void searchOfAMissingFolderFindsNothing()
    {
        SearchLog log;
        // A folder that does not exist is no failure: the search returns true and reports nothing.
        QVERIFY(SearchFilesRecursive(m_root + "none/", QStringLiteral("*"), collect, &log));
        QVERIFY(log.found.isEmpty());
        // A folder given without its trailing slash is searched all the same.
        QVERIFY(SearchFilesRecursive(m_root + "sub1", QStringLiteral("*.mf"), collect, &log));
        QCOMPARE(log.found, QStringList({m_root + "sub1/c.mf", m_root + "sub1/deep/e.mf"}));
    }

    // One file however it is named; two files with the same bytes are two; a file not there yet
    // is the same as the same name in the same folder.
    void sameFile_data()
    {
        QTest::addColumn<QString>("a"); // below the search root; "cwd:" a path relative to the working folder
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("one name") << "sub2/f.mf" << "sub2/f.mf" << true;
        QTest::newRow("relative") << "sub2/f.mf" << "cwd:sub2/f.mf" << true;
        QTest::newRow(". and ..") << "sub2/f.mf" << "sub1/../sub2/./f.mf" << true;
        QTest::newRow("a link to it") << "sub2/f.mf" << "g.mf" << true;
        QTest::newRow("a link to its folder") << "sub2/f.mf" << "link/f.mf" << true;
        // f-hard.txt is made fresh as a hard link to sub2/f.mf by each row, so it has no name in
        // common with its target.
        QTest::newRow("a hard link") << "sub2/f.mf" << "f-hard.txt" << true;
        QTest::newRow("the same bytes in another file") << "a.mf" << "sub1/c.mf" << false;
        QTest::newRow("a file and its folder") << "sub2/f.mf" << "sub2" << false;
        QTest::newRow("not there, through a link to its folder") << "sub2/new.mf" << "link/new.mf" << true;
        QTest::newRow("not there, in another folder") << "sub2/new.mf" << "sub1/new.mf" << false;
        QTest::newRow("not there, and a file") << "sub2/new.mf" << "sub2/f.mf" << false;
        // Neither name exists, yet the link and the path it points to count as one file.
        QTest::newRow("a dangling link and its target") << "i.mf" << "none" << true;
        QTest::newRow("no names") << "" << "" << false;
    }
    void sameFile()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        // An empty name stays empty, and "cwd:" names become paths relative to the working folder,
        // which checks that relative and absolute names of one file match.
        auto name = [this](const QString &n) {
            if (n.isEmpty())
                return n;
            return n.startsWith("cwd:") ? QDir::current().relativeFilePath(m_root + n.mid(4)) : m_root + n;
        };
        const QString hard = m_root + "f-hard.txt";
        QFile::remove(hard);
        QCOMPARE(::link(QFile::encodeName(m_root + "sub2/f.mf").constData(), QFile::encodeName(hard).constData()), 0);
        QCOMPARE(Platform::sameFile(name(a), name(b)), same);
        // Each pair is checked in both orders, so the result has to be symmetric.
        QCOMPARE(Platform::sameFile(name(b), name(a)), same);
        QFile::remove(hard);
    }

    void freeDiskSpace()
    {
        const qint64 free = GetFreeDiskSpace(m_root);
        QVERIFY(free > 0);
        // -1 marks a folder that is missing and an empty path, and any real folder gives more than
        // zero.
        QCOMPARE(GetFreeDiskSpace(m_root + "none/"), qint64(-1));
        QCOMPARE(GetFreeDiskSpace(QString()), qint64(-1));
    }
};

QTEST_GUILESS_MAIN(TstFileSystem)
#include "tst_filesystem.moc"
