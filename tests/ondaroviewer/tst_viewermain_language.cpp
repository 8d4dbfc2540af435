// The viewer's window with a translation beside it (compiled by lrelease): the "Language"
// submenu appears, and each language change rebuilds docks and menus exactly once in the new
// language, also after the menus were rebuilt several times, keeping the layout and the recent
// entries.
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include "appsupport/apptranslation.h"
#include "appsupport/prompt.h"
#include "appsupport/recentfilelist.h"
#include "mainwindow/cmainwindow.h"
#include "ondaroviewerdoc.h"
#include "screenshot.h"
#include "testenv.h"

namespace {
QString lreleasePath()
{
    // lrelease is looked for in /usr/lib/qt5/bin first and then on the PATH; the result is an
    // empty string when neither has it, and initTestCase then skips the whole test.
    QString path = QStandardPaths::findExecutable(QStringLiteral("lrelease"), {QStringLiteral("/usr/lib/qt5/bin")});
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(QStringLiteral("lrelease"));
    return path;
}

// "languages/OndaroViewer_de.qm" in the work folder, translating a few window texts.
bool makeGermanQm(const QString &work)
{
    // The .ts source is written by hand, with the context CMainWindow and three source/translation
    // pairs; lrelease then compiles it into the .qm under the languages folder.
    const QString ts = work + QStringLiteral("/OndaroViewer_de.ts");
    QFile f(ts);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray messages;
    const char *const pairs[][2] = {{"File", "Datei"}, {"Metering Point", "Messort"}, {"Load Recent", "Zuletzt"}};
    for (const auto &pair : pairs)
        messages += QByteArray("<message>\n<source>") + pair[0] + "</source>\n<translation>" + pair[1]
                    + "</translation>\n</message>\n";
    f.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" language=\"de\">\n"
            "<context>\n<name>CMainWindow</name>\n" + messages + "</context>\n</TS>\n");
    f.close();
    QDir().mkpath(work + QStringLiteral("/languages"));
    QProcess p;
    p.start(lreleasePath(), {QStringLiteral("-silent"), ts, QStringLiteral("-qm"),
                             work + QStringLiteral("/languages/OndaroViewer_de.qm")});
    // Returns false if lrelease has not ended within 60 s or ends with a nonzero exit code.
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

QMenu *languageMenu(CMainWindow &w)
{
    // The submenu is found among the actions of the last menu by its title "Language". That text
    // has no entry in the .ts, so the lookup still works after German is set.
    for (QAction *a : w.Menus().last()->actions())
        if (a->menu() && a->menu()->title() == QLatin1String("Language"))
            return a->menu();
    return nullptr;
}

QAction *languageEntry(CMainWindow &w, const QString &code)
{
    QMenu *menu = languageMenu(w);
    if (!menu)
        return nullptr;
    // Entries are matched by the language code in their data, such as "de" or "en", not by their
    // visible text.
    for (QAction *a : menu->actions())
        if (a->data().toString() == code)
            return a;
    return nullptr;
}
}

class TstViewerMainLanguage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (lreleasePath().isEmpty())
            QSKIP("lrelease (Debian package qttools5-dev-tools) is not installed");
        QApplication::setOrganizationName(QStringLiteral("Brannoc GmbH"));
        QApplication::setApplicationName(QStringLiteral("OndaroViewer"));
        // Clears the stored settings so that a layout or recent files from an earlier run cannot
        // change what the window starts with.
        QSettings(QStringLiteral("Brannoc"), QGuiApplication::applicationDisplayName()).clear();
        const QString work = TestEnv::root() + QStringLiteral("/lang");
        QDir().mkpath(work);
        QVERIFY(makeGermanQm(work));
        // Init runs with the work folder as the current directory, where the languages folder
        // holds the one German .qm; CountLanguages is then checked to be 1.
        QVERIFY(QDir::setCurrent(work));
        // The default locale starts as C, so the first language does not depend on the machine's
        // locale.
        QLocale::setDefault(QLocale::c());
        g_AppTranslation.Init(qobject_cast<QApplication *>(QCoreApplication::instance()));
        QCOMPARE(g_AppTranslation.CountLanguages(), 1);
    }

    void cleanupTestCase()
    {
        // Removes the translators again so that nothing after this test is translated.
        g_AppTranslation.RemoveTranslators();
        QLocale::setDefault(QLocale::c());
    }

    void eachChangeRebuildsOnce()
    {
        OndaroScriptedPrompt prompt;
        CMainWindow w(nullptr, Qt::WindowFlags(), &prompt);
        w.resize(1000, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The sweep line dock goes to the right area so the test can check later that the rebuild
        // keeps where it was.
        w.addDockWidget(Qt::RightDockWidgetArea, w.Dock(CMainWindow::Dock_SweepLine));
        QString recent = TestEnv::root() + QStringLiteral("/lang/result.mfdb");
        // One recent entry is added; after the rebuild the first recent action must still carry
        // this path and be visible.
        w.RecentFiles()->AddFile(recent, w.Document()->Settings_Get(), QStringLiteral("RecentFiles"));
        QVERIFY(languageMenu(w));
        QCOMPARE(w.Menus().size(), 5);
        // Rebuilt menus do not connect the language change again.
        w.CreateMenus();
        // Two more rebuilds happen before the counts are taken. If each one connected the language
        // change again, one trigger would rebuild more than once and fail the +1 checks.
        w.CreateMenus();
        const int docks = w.DockBuildCount(), menus = w.MenuBuildCount();

        QAction *german = languageEntry(w, QStringLiteral("de"));
        QVERIFY(german);
        german->trigger();
        // The rebuild may come later through the event loop, so the test waits up to 10 s. The
        // processEvents and the exact checks after it make sure no second rebuild follows.
        QTRY_COMPARE_WITH_TIMEOUT(w.DockBuildCount(), docks + 1, 10000);
        QCoreApplication::processEvents();
        QCOMPARE(w.DockBuildCount(), docks + 1);
        QCOMPARE(w.MenuBuildCount(), menus + 1);
        QCOMPARE(w.Menus()[0]->title(), QString("Datei"));
        QCOMPARE(w.Dock(CMainWindow::Dock_MeteringPoint)->windowTitle(), QString("Messort"));
        // clstrName keeps the English source text while the dock's title shows the translation.
        QCOMPARE(w.DockWindow(CMainWindow::Dock_MeteringPoint).clstrName, QString("Metering Point"));
        QCOMPARE(w.dockWidgetArea(w.Dock(CMainWindow::Dock_SweepLine)), Qt::RightDockWidgetArea);
        QCOMPARE(w.RecentFiles()->submenu()->title(), QString("Zuletzt"));
        QCOMPARE(w.RecentFiles()->actions().first()->data().toString(), recent);
        QVERIFY(w.RecentFiles()->actions().first()->isVisible());
        QVERIFY(!TestEnv::saveScreenshot(&w, "viewer_mainwindow_german").isEmpty());

        QAction *english = languageEntry(w, QStringLiteral("en"));
        QVERIFY(english);
        english->trigger();
        // Back in English the counts are compared with the values before the first switch, so they
        // are now docks + 2 and menus + 2.
        QTRY_COMPARE_WITH_TIMEOUT(w.DockBuildCount(), docks + 2, 10000);
        QCoreApplication::processEvents();
        QCOMPARE(w.MenuBuildCount(), menus + 2);
        QCOMPARE(w.Menus()[0]->title(), QString("File"));
        // No prompt was shown at any point in this test.
        QVERIFY(prompt.calls.isEmpty());
    }
};

QTEST_MAIN(TstViewerMainLanguage)
#include "tst_viewermain_language.moc"
