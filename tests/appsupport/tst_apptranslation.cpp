// Translation service: search folders, candidate languages, installed translators and the
// language menu, with .qm files compiled by lrelease from small .ts files.
#include <QtTest>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "appsupport/apptranslation.h"
#include "testenv.h"

namespace {
// main sets this as the application name. makeFiles turns "APP" into it, so program files are
// named after the application, and their texts read "<name>:<code>".
const char *const kAppName = "OndaroTrTest";

// Looks for "lrelease" in the Qt 5 binary folder first, then for "lrelease-qt5" on PATH, then for
// plain "lrelease" on PATH. The result is empty when none is found, and initTestCase fails on
// that.
QString lreleasePath()
{
    QString path = QStandardPaths::findExecutable(QStringLiteral("lrelease"), {QStringLiteral("/usr/lib/qt5/bin")});
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(QStringLiteral("lrelease-qt5"));
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(QStringLiteral("lrelease"));
    return path;
}

// The text every translation file translates, so a test can see which one is in force.
QString appText() { return QCoreApplication::translate("TrTest", "Hello"); }
// Only files with base "qt" translate this context, so it shows whether a qt translator is
// installed, apart from the program's own.
QString qtText() { return QCoreApplication::translate("QtTrTest", "Close"); }
}

class TstAppTranslation : public QObject
{
    Q_OBJECT

    QTemporaryDir *m_work = nullptr;
    QString m_startDir;

    // Compiles "<base>_<code>.qm" into folder (relative to the work folder); the message of
    // the base's context is translated to "<base>:<code>". A file name in "garbage" instead
    // gets bytes that are no translation file.
    bool makeQm(const QString &folder, const QString &base, const QString &code, bool garbage = false)
    {
        // The folder is relative to the work folder; "." puts the file in the work folder itself.
        const QString dir = m_work->path() + QLatin1Char('/') + folder;
        QDir().mkpath(dir);
        const QString qm = QStringLiteral("%1/%2_%3.qm").arg(dir, base, code);
        if (garbage) {
            QFile f(qm);
            return f.open(QIODevice::WriteOnly) && f.write("not a translation file") > 0;
        }
        // The source .ts always goes to the work folder root, whatever folder the .qm goes to.
        const QString ts = QStringLiteral("%1/%2_%3.ts").arg(m_work->path(), base, code);
        QFile f(ts);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        // The context and source follow the base. "qt" gets QtTrTest/Close, which qtText reads;
        // any other base gets TrTest/Hello, which appText reads. The translation is
        // "<base>:<code>", so base "qt" with code "fr" gives "qt:fr".
        const QString context = base == QLatin1String("qt") ? QStringLiteral("QtTrTest") : QStringLiteral("TrTest");
        const QString source = base == QLatin1String("qt") ? QStringLiteral("Close") : QStringLiteral("Hello");
        f.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n"
                               "<TS version=\"2.1\" language=\"%1\">\n<context>\n<name>%2</name>\n"
                               "<message>\n<source>%3</source>\n<translation>%4:%1</translation>\n"
                               "</message>\n</context>\n</TS>\n")
                    .arg(code, context, source, base)
                    .toUtf8());
        f.close();
        QProcess p;
        p.start(lreleasePath(), {QStringLiteral("-silent"), ts, QStringLiteral("-qm"), qm});
        // A run longer than 60 seconds, or any non-zero exit, counts as failure, and lrelease's
        // error output is logged.
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            qWarning() << "lrelease failed" << p.readAllStandardError();
            return false;
        }
        // A zero exit is not enough: success also needs the .qm file to exist.
        return QFile::exists(qm);
    }

    // Files given as "folder|base|code", folder "." or "languages"; "!" before base = garbage.
    bool makeFiles(const QStringList &files)
    {
        for (const QString &spec : files) {
            // Each spec needs three '|'-separated fields: folder, base and code.
            const QStringList parts = spec.split(QLatin1Char('|'));
            QString base = parts.at(1);
            // For example, "languages|!APP|fr" writes an unreadable <app>_fr.qm into "languages".
            const bool garbage = base.startsWith(QLatin1Char('!'));
            if (garbage)
                base.remove(0, 1);
            if (base == QLatin1String("APP"))
                base = QString::fromLatin1(kAppName);
            // Stops at the first file that cannot be made, so later specs are not created.
            if (!makeQm(parts.at(0), base, parts.at(2), garbage))
                return false;
        }
        return true;
    }

    // Each action's text, with "*" appended when it is checked, e.g. {"en", "de*"}; languageMenu's
    // expected lists use this form.
    static QStringList actionTexts(const QMenu &menu)
    {
        QStringList out;
        for (QAction *a : menu.actions())
            out << a->text() + (a->isChecked() ? QStringLiteral("*") : QString());
        return out;
    }

private slots:
    void initTestCase()
    {
        // Stops the whole run, since every test that makes files depends on lrelease.
        QVERIFY2(!lreleasePath().isEmpty(), "lrelease (Debian package qttools5-dev-tools) is needed");
        // init changes the current directory to the work folder, so the starting one is kept for
        // cleanup.
        m_startDir = QDir::currentPath();
    }

    void init()
    {
        // init runs before every test function and every data row, so each row gets its own empty
        // folder and sees no files from earlier rows.
        m_work = new QTemporaryDir(TestEnv::root() + QStringLiteral("/tr-XXXXXX"));
        QVERIFY(m_work->isValid());
        // The current directory is one of the search folders (see searchFolders), so files made
        // with folder "." or "languages" are found there.
        QVERIFY(QDir::setCurrent(m_work->path()));
    }

    void cleanup()
    {
        // switchLanguage changes the default locale, so it is reset to stop that leaking into
        // later tests.
        QLocale::setDefault(QLocale::system());
        QDir::setCurrent(m_startDir);
        // Deleting the temporary directory removes it and every file made in it.
        delete m_work;
        m_work = nullptr;
    }

    void searchFolders()
    {
        CAppTranslation tr;
        tr.Init(qApp);
        const QString appDir = QCoreApplication::applicationDirPath();
        const QString cwd = QDir::currentPath();
        // Order: the application folder's "languages/" and the folder itself, then the same two
        // under the current directory, each ending in a slash.
        QCOMPARE(tr.SearchFolders(), QStringList({appDir + "/languages/", appDir + "/", cwd + "/languages/", cwd + "/"}));

        // Started from its own folder: each folder is searched once.
        QVERIFY(QDir::setCurrent(appDir));
        CAppTranslation same;
        same.Init(qApp);
        QCOMPARE(same.SearchFolders(), QStringList({appDir + "/languages/", appDir + "/"}));
    }

    void loadTranslation_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("locale"); // "system" = LANGUAGE de_DE:fr, LC_ALL de_DE
        // -1 means no language is set.
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("installed");
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("qt");

        // Files for de exist, but the C locale loads none of them.
        QTest::newRow("C locale installs nothing")
            << QStringList{".|APP|de", ".|qt|de"} << "C" << -1 << 0 << "Hello" << "Close";
        QTest::newRow("only the program file")
            << QStringList{".|APP|de"} << "de_DE" << int(QLocale::German) << 1 << "OndaroTrTest:de" << "Close";
        // The system candidates are de then fr. The qt kind finds de in "languages" and the
        // program finds only fr in ".", so each kind installs the first candidate it has a file
        // for.
        QTest::newRow("qt de and program fr, both candidates")
            << QStringList{"languages|qt|de", ".|APP|fr"} << "system" << int(QLocale::German) << 2
            << "OndaroTrTest:fr" << "qt:de";
        // The de file is in "." and the fr file in "languages". de wins because it is the first
        // candidate, so candidate order counts before folder order.
        QTest::newRow("first candidate wins")
            << QStringList{".|APP|de", "languages|APP|fr"} << "system" << int(QLocale::German) << 1
            << "OndaroTrTest:de" << "Close";
        // The full code de-DE is tried before its head de, so the de-DE file is used even though a
        // de file exists too.
        QTest::newRow("full code before its head")
            << QStringList{".|APP|de", ".|APP|de-DE"} << "system" << int(QLocale::German) << 1
            << "OndaroTrTest:de-DE" << "Close";
        // The unreadable fr file in "languages" is searched first and skipped; the readable one in
        // "." is installed, and only one translator counts.
        QTest::newRow("broken file skipped, next folder used")
            << QStringList{"languages|!APP|fr", ".|APP|fr"} << "fr_FR" << int(QLocale::French) << 1
            << "OndaroTrTest:fr" << "Close";
        // No it file exists, yet the current language still follows the requested locale, with
        // nothing installed.
        QTest::newRow("no file keeps the locale's language")
            << QStringList{".|APP|de"} << "it_IT" << int(QLocale::Italian) << 0 << "Hello" << "Close";
        // Here the qt file is fr and the program file de, and the language is French, so it comes
        // from the qt file.
        QTest::newRow("qt file sets the language before the program's")
            << QStringList{".|qt|fr", ".|APP|de"} << "system" << int(QLocale::French) << 2
            << "OndaroTrTest:de" << "qt:fr";
    }

    void loadTranslation()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, locale);
        QVERIFY(makeFiles(files));

        CAppTranslation tr;
        tr.Init(qApp);
        // "system" uses the locale that main's environment sets up; any other value names a
        // locale.
        tr.LoadTranslation(locale == QLatin1String("system") ? QLocale::system() : QLocale(locale));
        QTEST(tr.CurrentLanguage(), "language");
        QTEST(tr.InstalledTranslatorCount(), "installed");
        QTEST(appText(), "app");
        QTEST(qtText(), "qt");

        // Removing the translators also clears the current language to -1 and brings back the
        // source texts.
        tr.RemoveTranslators();
        QCOMPARE(tr.CurrentLanguage(), -1);
        QCOMPARE(appText(), QStringLiteral("Hello"));
        QCOMPARE(qtText(), QStringLiteral("Close"));
    }

    void initLoadsSystemLocale()
    {
        // Only fr exists. The system candidates are de then fr, so Init falls through to fr.
        QVERIFY(makeFiles({".|APP|fr"}));
        {
            CAppTranslation tr;
            tr.Init(qApp);
            QCOMPARE(tr.CurrentLanguage(), int(QLocale::French));
            QCOMPARE(appText(), QStringLiteral("OndaroTrTest:fr"));
        }
        // The destructor takes its translators off the application.
        QCOMPARE(appText(), QStringLiteral("Hello"));
    }

    void languageMenu_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("entries"); // "*" marks the checked entry

        // A qt file alone gives no language count; the menu keeps only the built-in "en" entry.
        QTest::newRow("no program file") << QStringList{".|qt|de"} << 0 << QStringList{"en"};
        QTest::newRow("built file listed and checked")
            << QStringList{"languages|APP|de"} << 1 << QStringList{"en", "de*"};
        // A program file coded EN takes the built-in entry's place. fr is checked because no de
        // file exists, so fr is installed.
        QTest::newRow("EN in capitals replaces the built-in entry")
            << QStringList{".|APP|EN", ".|APP|fr"} << 2 << QStringList{"EN", "fr*"};
        // No translator installed (no de/fr file): the built-in entry is checked.
        // No de or fr file, so no translator: the built-in entry is checked.
        QTest::newRow("en in small letters shown twice")
            << QStringList{".|APP|en"} << 1 << QStringList{"en*", "en"};
        // fr exists in both "." and "languages" but is counted and listed once, so the count is 2,
        // for fr and pl.
        QTest::newRow("same code in two folders once")
            << QStringList{".|APP|fr", "languages|APP|fr", ".|APP|pl"} << 2 << QStringList{"en", "fr*", "pl"};
    }

    void languageMenu()
    {
        QFETCH(QStringList, files);
        QFETCH(int, count);
        QFETCH(QStringList, entries);
        QVERIFY(makeFiles(files));

        CAppTranslation tr;
        tr.Init(qApp); // system locale: de-DE, fr
        // Counts the program's own language files found; the built-in entry is not counted.
        QCOMPARE(tr.CountLanguages(), count);
        QMenu menu;
        tr.CreateLanguageMenu(&menu);
        QCOMPARE(actionTexts(menu), entries);
    }

    void englishCheckedWithoutTranslator()
    {
        QVERIFY(makeFiles({".|APP|it"}));
        CAppTranslation tr;
        tr.Init(qApp);
        // The C locale after Init leaves no translator installed, so the built-in "en" entry gets
        // the check.
        tr.LoadTranslation(QLocale::c());
        QMenu menu;
        tr.CreateLanguageMenu(&menu);
        QCOMPARE(actionTexts(menu), QStringList({"en*", "it"}));

        // Before Init nothing is built.
        CAppTranslation fresh;
        QMenu empty;
        // An object that never had Init adds no entries to the menu.
        fresh.CreateLanguageMenu(&empty);
        QVERIFY(empty.actions().isEmpty());
    }

    void switchLanguage()
    {
        // Init takes de, the first system candidate, for the program, so the start text is the de
        // one.
        QVERIFY(makeFiles({".|APP|de", ".|APP|fr", ".|qt|fr"}));
        CAppTranslation tr;
        tr.Init(qApp);
        QCOMPARE(appText(), QStringLiteral("OndaroTrTest:de"));

        QMenu menu;
        tr.CreateLanguageMenu(&menu);
        QSignalSpy spy(&tr, &CAppTranslation::SignalNewTranslation);
        QAction *fr = nullptr;
        // Entries are matched by their data, which holds the language code, not by their text.
        for (QAction *a : menu.actions())
            if (a->data().toString() == QLatin1String("fr"))
                fr = a;
        QVERIFY(fr);

        // Connected slots already see the new language.
        QString seen;
        // The lambda is connected after the spy and reads the text at emit time, so it proves the
        // new translators are in place before the signal goes out.
        connect(&tr, &CAppTranslation::SignalNewTranslation, this, [&seen] { seen = appText(); });
        fr->trigger();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(seen, QStringLiteral("OndaroTrTest:fr"));
        QCOMPARE(qtText(), QStringLiteral("qt:fr"));
        QCOMPARE(tr.CurrentLanguage(), int(QLocale::French));
        // Switching also sets the default QLocale, which cleanup resets.
        QCOMPARE(QLocale().language(), QLocale::French);
        QVERIFY(fr->isChecked());

        // The checked entry again: same language reloaded, signal again.
        fr->trigger();
        // Triggering the checked entry reloads and signals again, but the count stays 2 (program
        // and qt), so old translators are replaced, not stacked.
        QCOMPARE(spy.count(), 2);
        QCOMPARE(tr.InstalledTranslatorCount(), 2);

        // A code without files leaves the program untranslated and still announces it.
        QAction none(QStringLiteral("sv"), nullptr);
        // The slot reads the code from the action's data, so an action outside the menu works too.
        none.setData(QStringLiteral("sv"));
        tr.SlotLanguageChanged(&none);
        QCOMPARE(spy.count(), 3);
        // sv has no files, so the signal still fires and the program falls back to its source
        // texts.
        QCOMPARE(appText(), QStringLiteral("Hello"));
        // A null action is ignored and emits nothing.
        tr.SlotLanguageChanged(nullptr);
        QCOMPARE(spy.count(), 3);
    }
};

// LANGUAGE and LC_ALL are set before QApplication exists, so the system locale the tests use is
// built from them.
int main(int argc, char **argv)
{
    // A system with two user-interface languages, German first, then French.
    qputenv("LANGUAGE", "de_DE:fr");
    qputenv("LC_ALL", "de_DE.UTF-8");
    QApplication app(argc, argv);
    // Program files are found under this application name, which is the same name makeFiles uses
    // for "APP".
    QCoreApplication::setApplicationName(QString::fromLatin1(kAppName));
    TstAppTranslation test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_apptranslation.moc"
