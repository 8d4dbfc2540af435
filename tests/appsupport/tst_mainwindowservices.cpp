// The desk programs' common window services: version text and About box, user-guide search,
// window layout, the three styles with their check marks, and the tray menu and clicks.
#include <QtTest>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QTreeWidget>

#include "appsupport/mainwindowservices.h"
#include "appsupport/programversion.h"
#include "appsupport/prompt.h"
#include "appsupport/userguide.h"
#include "appsupport/windowstyle.h"
#include "helper_popups.h"
#include "screenshot.h"
#include "testenv.h"

namespace {
// paletteIsDark counts a palette as dark only when its Window colour equals this exactly.
const QColor kDarkWindow(53, 53, 53);

// A main window as the desk programs build theirs: View menu with the style entries (only when
// Fusion is offered), a dock and a central tree; the services do the work.
class DeskWindow : public QMainWindow
{
public:
    // Order matters: the style list must be set before FusionAvailable is asked, and the style
    // entries exist only when that is true. The scripted prompt records message boxes in
    // prompt.calls instead of showing them.
    explicit DeskWindow(QSettings *settings, const QStringList &styles = QStringList())
    {
        setObjectName(QStringLiteral("DeskWindow"));
        services = new QDeskWindowServices(this, DeskProgram_Config);
        // An empty list keeps what the services offer by default; withoutFusion passes only
        // "Windows" so that Fusion is missing.
        if (!styles.isEmpty())
            services->setAvailableStyles(styles);
        services->SetSettings(settings);
        services->setPrompt(&prompt);

        QMenu *file = menuBar()->addMenu(QStringLiteral("File"));
        file->addAction(QStringLiteral("Open configuration DB..."));
        view = menuBar()->addMenu(QStringLiteral("View"));
        view->addAction(QStringLiteral("Save Windows"), services, &QDeskWindowServices::Raw_Menu_View_SaveWindow);
        view->addAction(QStringLiteral("Restore Windows"), services, &QDeskWindowServices::Raw_Menu_View_RestoreWindow);
        view->addSeparator();
        view->addAction(QStringLiteral("Open User Guide"), services, &QDeskWindowServices::Raw_Menu_View_OpenReadMe);
        view->addSeparator();
        if (services->FusionAvailable()) {
            // Index i ties entry, handler, styleAction(i) and the stored GuiStyle value together:
            // 0 default, 1 Fusion, 2 dark Fusion. Tests compare GuiStyle with that index.
            QAction *styleActions[3];
            const char *texts[3] = {"View in default style", "View in Fusion style", "View in dark Fusion style"};
            void (QDeskWindowServices::*handlers[3])() = {&QDeskWindowServices::Raw_Menu_View_WindowStyle,
                                                       &QDeskWindowServices::Raw_Menu_View_FusionStyle,
                                                       &QDeskWindowServices::Raw_Menu_View_DarkFusionStyle};
            for (int i = 0; i < 3; ++i) {
                styleActions[i] = view->addAction(QString::fromLatin1(texts[i]));
                // Checkable, so the services can put the check mark on the current look.
                styleActions[i]->setCheckable(true);
                connect(styleActions[i], &QAction::triggered, services, handlers[i]);
            }
            // Handed over in index order; styleAction(i) and checks read them back in that order.
            services->SetStyleActions(styleActions[0], styleActions[1], styleActions[2]);
            view->addSeparator();
        }
        // The About entry is added whether or not the style entries exist.
        view->addAction(QStringLiteral("About OndaroConfig..."), services, &QDeskWindowServices::Raw_Menu_View_AboutPrg);

        // The tree, dock list and status bar give the screenshots content and give the layout
        // something to save and restore.
        auto *tree = new QTreeWidget;
        tree->setHeaderLabels({QStringLiteral("Receiver"), QStringLiteral("Location")});
        for (int i = 1; i <= 4; ++i)
            new QTreeWidgetItem(tree, {QStringLiteral("RTL-SDR %1").arg(i), QStringLiteral("Site %1").arg(i)});
        setCentralWidget(tree);
        dock = new QDockWidget(QStringLiteral("Record configurations"), this);
        // QMainWindow::saveState and restoreState find dock widgets by object name, so the dock
        // needs one for the layout to come back.
        dock->setObjectName(QStringLiteral("DockRecordCfg"));
        auto *list = new QListWidget;
        list->addItems({QStringLiteral("Spectrum 380-400 MHz"), QStringLiteral("TETRA 390.0125 MHz")});
        list->setCurrentRow(1);
        dock->setWidget(list);
        addDockWidget(Qt::LeftDockWidgetArea, dock);
        statusBar()->showMessage(QStringLiteral("Ready"));
        // Start size; the layout tests resize again before saving.
        resize(640, 360);
    }

    // A missing action counts as unchecked, so a window without the style entries reports three
    // false values.
    QList<bool> checks() const
    {
        QList<bool> result;
        for (int i = 0; i < 3; ++i)
            result << (services->styleAction(i) && services->styleAction(i)->isChecked());
        return result;
    }

    QDeskWindowServices *services = nullptr;
    OndaroScriptedPrompt prompt;
    QMenu *view = nullptr;
    QDockWidget *dock = nullptr;
};

// The name of the application style. A style sheet wraps the style in one of its own, so the
// sheet is taken off for a moment to see the style below it.
QString styleName()
{
    const QString sheet = qApp->styleSheet();
    // Without a sheet the application style answers directly.
    if (sheet.isEmpty())
        return QApplication::style()->objectName();
    qApp->setStyleSheet(QString());
    const QString name = QApplication::style()->objectName();
    // The sheet goes back on, so callers see no change.
    qApp->setStyleSheet(sheet);
    return name;
}
// An exact comparison, so a palette only near that colour counts as light.
bool paletteIsDark() { return QApplication::palette().color(QPalette::Window) == kDarkWindow; }

// Makes the parent folders, then a file whose content is only a PDF header line; the search tests
// need the file to exist.
void writeFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4\n");
}
}

class TstMainWindowServices : public QObject
{
    Q_OBJECT

    int m_round = 0;
    // Each call numbers a new folder under the test root, so rows never share files. The trailing
    // slash lets callers append names directly.
    QString freshFolder()
    {
        const QString folder = TestEnv::root() + QStringLiteral("/case%1/").arg(++m_round);
        QDir().mkpath(folder);
        return folder;
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Brannoc GmbH"));
        QCoreApplication::setApplicationName(QStringLiteral("OndaroConfig"));
    }

    void versionText_data()
    {
        QTest::addColumn<quint32>("packed");
        QTest::addColumn<QString>("text");
        // A zero version and anything below the floor both become 2020.12.1. The year is 2000 plus
        // the major part; a build of 0 is left out unless a revision follows, e.g. Pack(22,1,0,4)
        // gives "2022.1.0.4" but Pack(21,3,0,0) gives "2021.3".
        QTest::newRow("no version") << 0u << "2020.12.1";
        QTest::newRow("below the floor") << OndaroProgramVersion::Pack(19, 1, 0, 0) << "2020.12.1";
        QTest::newRow("build part") << OndaroProgramVersion::Pack(20, 12, 2, 0) << "2020.12.2";
        QTest::newRow("major and minor only") << OndaroProgramVersion::Pack(21, 3, 0, 0) << "2021.3";
        QTest::newRow("revision part") << OndaroProgramVersion::Pack(20, 12, 1, 7) << "2020.12.1.7";
        QTest::newRow("revision without build") << OndaroProgramVersion::Pack(22, 1, 0, 4) << "2022.1.0.4";
    }

    void versionText()
    {
        QFETCH(quint32, packed);
        QFETCH(QString, text);
        QCOMPARE(OndaroProgramVersion::Text(OndaroProgramVersion::Raised(packed)), text);
    }

    void aboutBox_data()
    {
        QTest::addColumn<QString>("appVersion");
        QTest::addColumn<quint32>("packed");
        QTest::addColumn<QString>("text");
        QTest::newRow("version text of the program entry")
            << "2021.3" << OndaroProgramVersion::Pack(21, 3, 0, 0)
            << "OndaroConfig\n\nVersion 2021.3\n\nCopyright (C) 2021 Brannoc GmbH";
        QTest::newRow("no version text: the packed one")
            << "" << OndaroProgramVersion::Pack(20, 12, 1, 7)
            << "OndaroConfig\n\nVersion 2020.12.1.7\n\nCopyright (C) 2020 Brannoc GmbH";
    }

    void aboutBox()
    {
        QFETCH(QString, appVersion);
        QFETCH(quint32, packed);
        QFETCH(QString, text);
        // The application version is process-wide, so it is cleared again at the end for the
        // following rows.
        QCoreApplication::setApplicationVersion(appVersion);
        DeskWindow window(nullptr);
        window.services->setProgramVersion(packed);
        window.services->Raw_Menu_View_AboutPrg();
        QCOMPARE(window.prompt.calls.size(), 1);
        QCOMPARE(window.prompt.calls.at(0).kind, QStringLiteral("about"));
        QCOMPARE(window.prompt.calls.at(0).title, QStringLiteral("OndaroConfig"));
        QCOMPARE(window.prompt.calls.at(0).text, text);
        QCoreApplication::setApplicationVersion(QString());
    }

    // The real About box, opened from the View menu, answered with Ok.
    void aboutBoxOnScreen()
    {
        QSettings settings(freshFolder() + QStringLiteral("s.ini"), QSettings::IniFormat);
        DeskWindow window(&settings);
        // With no prompt object the services open real message boxes.
        window.services->setPrompt(nullptr); // the real dialogs
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        bool seen = false;
        // The About call blocks in the box's own event loop, so this timer runs inside that loop.
        // It waits until the box is the active modal widget, checks it, saves a picture and clicks
        // its first button to end the loop.
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            seen = box->windowTitle() == QStringLiteral("OndaroConfig") && box->text().contains(QStringLiteral("Version"));
            TestEnv::saveScreenshot(box, QStringLiteral("deskwindow_about"));
            QAbstractButton *ok = box->buttons().value(0);
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        window.services->Raw_Menu_View_AboutPrg();
        // seen is true only if the box had the expected title and a version line.
        QVERIFY(seen);
    }

    void userGuideCandidates_data()
    {
        QTest::addColumn<int>("program");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("expected");
        const QStringList roots{"/usr/share/doc/", "/usr/local/share/doc/"};
        // Order for most programs: "<product>_<lang>" then "<product>" in the program folder, then
        // the same two in a lowercase product subfolder of each doc root in turn, and last
        // "<product>_EN" and the product name with a fixed "_EN" suffix in the program folder.
        // Duplicates are kept: with lang EN the EN name appears twice.
        QTest::newRow("viewer, English")
            << int(DeskProgram_Viewer) << "Ondaro" << "EN"
            << QStringList{"/opt/o/Ondaro_EN.pdf", "/opt/o/Ondaro.pdf",
                           "/usr/share/doc/ondaro/Ondaro_EN.pdf", "/usr/share/doc/ondaro/Ondaro.pdf",
                           "/usr/local/share/doc/ondaro/Ondaro_EN.pdf", "/usr/local/share/doc/ondaro/Ondaro.pdf",
                           "/opt/o/Ondaro_EN.pdf", "/opt/o/OndaroOndaro_EN.pdf"};
        QTest::newRow("configuration program, German, renamed product")
            << int(DeskProgram_Config) << "Wellen" << "DE"
            << QStringList{"/opt/o/Wellen_DE.pdf", "/opt/o/Wellen.pdf",
                           "/usr/share/doc/wellen/Wellen_DE.pdf", "/usr/share/doc/wellen/Wellen.pdf",
                           "/usr/local/share/doc/wellen/Wellen_DE.pdf", "/usr/local/share/doc/wellen/Wellen.pdf",
                           "/opt/o/Wellen_EN.pdf", "/opt/o/WellenOndaro_EN.pdf"};
        // Here the subfolder and the last fallback name stay the default ones, while the other
        // names follow the given product.
        QTest::newRow("steward keeps the product folder and last name untranslated")
            << int(DeskProgram_Steward) << "Wellen" << "DE"
            << QStringList{"/opt/o/Wellen_DE.pdf", "/opt/o/Wellen.pdf",
                           "/usr/share/doc/ondaro/Wellen_DE.pdf", "/usr/share/doc/ondaro/Wellen.pdf",
                           "/usr/local/share/doc/ondaro/Wellen_DE.pdf", "/usr/local/share/doc/ondaro/Wellen.pdf",
                           "/opt/o/Wellen_EN.pdf", "/opt/o/OndaroOndaro_EN.pdf"};
        // This program tries the language file, then the EN file twice, then the plain name, and
        // in the doc roots only the language and EN names.
        QTest::newRow("control program's own order")
            << int(DeskProgram_Control) << "Ondaro" << "DE"
            << QStringList{"/opt/o/Ondaro_DE.pdf", "/opt/o/Ondaro_EN.pdf", "/opt/o/Ondaro_EN.pdf", "/opt/o/Ondaro.pdf",
                           "/usr/share/doc/ondaro/Ondaro_DE.pdf", "/usr/share/doc/ondaro/Ondaro_EN.pdf",
                           "/usr/local/share/doc/ondaro/Ondaro_DE.pdf", "/usr/local/share/doc/ondaro/Ondaro_EN.pdf"};
    }

    void userGuideCandidates()
    {
        QFETCH(int, program);
        QFETCH(QString, product);
        QFETCH(QString, lang);
        QFETCH(QStringList, expected);
        QCOMPARE(OndaroUserGuide::Candidates(EnumDeskProgram(program), QStringLiteral("/opt/o/"), product, lang,
                                             OndaroUserGuide::DocRoots()),
                 expected);
    }

    void languageCode_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("code");
        // Without a translation the guide language is EN; codes are upper case.
        QTest::newRow("no translation") << -1 << "EN";
        QTest::newRow("English") << int(QLocale::English) << "EN";
        QTest::newRow("German") << int(QLocale::German) << "DE";
        QTest::newRow("French") << int(QLocale::French) << "FR";
    }

    void languageCode()
    {
        QFETCH(int, language);
        QFETCH(QString, code);
        QCOMPARE(OndaroUserGuide::LanguageCode(language), code);
    }

    // Which guide opens when only some of the files exist (no translation installed: EN).
    void openUserGuide_data()
    {
        QTest::addColumn<QStringList>("present"); // below the case folder
        QTest::addColumn<QString>("opened");      // empty: the error box
        // The search follows the candidate order from userGuideCandidates, with "app/" as the
        // program folder and "share/" before "local/". The first file that exists is handed to the
        // opener.
        QTest::newRow("none anywhere") << QStringList{} << "";
        QTest::newRow("language guide in the program folder")
            << QStringList{"app/Ondaro_EN.pdf", "app/Ondaro.pdf"} << "app/Ondaro_EN.pdf";
        QTest::newRow("program folder before the documentation folders")
            << QStringList{"app/Ondaro.pdf", "share/ondaro/Ondaro_EN.pdf"} << "app/Ondaro.pdf";
        QTest::newRow("second documentation root only after the first")
            << QStringList{"local/ondaro/Ondaro_EN.pdf", "share/ondaro/Ondaro.pdf"} << "share/ondaro/Ondaro.pdf";
        // local/.../Ondaro.pdf comes before the program-folder fallback with the suffixed name in
        // that order, so it is the one opened.
        QTest::newRow("found in the last place searched")
            << QStringList{"local/ondaro/Ondaro.pdf", "app/OndaroOndaro_EN.pdf"} << "local/ondaro/Ondaro.pdf";
        // A folder that bears a candidate's name is passed over, and the search goes on to the
        // last candidate.
        QTest::newRow("a folder of the guide's name is no guide")
            << QStringList{"app/Ondaro_EN.pdf/x", "app/OndaroOndaro_EN.pdf"} << "app/OndaroOndaro_EN.pdf";
    }

    void openUserGuide()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, opened);
        const QString base = freshFolder();
        for (const QString &file : present)
            writeFile(base + file);
        // No settings, and no translation installed, so the guide language is EN.
        DeskWindow window(nullptr);
        window.services->setProgramFolder(base + QStringLiteral("app/"));
        window.services->setDocRoots({base + QStringLiteral("share/"), base + QStringLiteral("local/")});
        QStringList handed;
        // The opener only records the paths it gets, so no viewer is started; an empty record
        // means nothing was opened.
        window.services->setDesktopOpener([&](const QString &path) { handed << path; });
        window.services->Raw_Menu_View_OpenReadMe();
        // When nothing is found, exactly one critical prompt is recorded and no path is handed on.
        if (opened.isEmpty()) {
            QVERIFY(handed.isEmpty());
            QCOMPARE(window.prompt.calls.size(), 1);
            QCOMPARE(window.prompt.calls.at(0).kind, QStringLiteral("critical"));
            QCOMPARE(window.prompt.calls.at(0).title, QStringLiteral("File Error"));
            QCOMPARE(window.prompt.calls.at(0).text, QStringLiteral("Can not open user guide!"));
        } else {
            QCOMPARE(handed, QStringList{base + opened});
            QVERIFY(window.prompt.calls.isEmpty());
        }
    }

    void defaultStyleName_data()
    {
        QTest::addColumn<QStringList>("available");
        QTest::addColumn<QString>("name");
        // windowsvista is taken whenever it is offered. Without it, all three rows give the list's
        // first entry, and the lower-case "windows" does not count as "Windows".
        QTest::newRow("windowsvista first") << QStringList{"Windows", "windowsvista", "Fusion"} << "windowsvista";
        QTest::newRow("no windowsvista on Linux") << QStringList{"Windows", "Fusion"} << "Windows";
        QTest::newRow("names compared by case") << QStringList{"Fusion", "windows"} << "Fusion";
        // An empty list gives an empty name.
        QTest::newRow("nothing offered") << QStringList{} << "";
    }

    void defaultStyleName()
    {
        QFETCH(QStringList, available);
        QFETCH(QString, name);
        QCOMPARE(OndaroWindowStyle::DefaultStyleName(available), name);
    }

    // The stored style applied at start: the style, the palette, the value stored again and the
    // check marks.
    void styleAtStart_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("storedAfter");
        // A missing value, one outside 0..2, or one that is no number, all give dark Fusion and
        // store 2 back. The text "1" reads as 1.
        QTest::newRow("first start") << QVariant() << "fusion" << true << 2;
        QTest::newRow("default") << QVariant(0) << "windows" << false << 0;
        QTest::newRow("Fusion") << QVariant(1) << "fusion" << false << 1;
        QTest::newRow("dark Fusion") << QVariant(2) << "fusion" << true << 2;
        QTest::newRow("7 by hand") << QVariant(7) << "fusion" << true << 2;
        QTest::newRow("-3 by hand") << QVariant(-3) << "fusion" << true << 2;
        QTest::newRow("no number") << QVariant(QStringLiteral("bright")) << "fusion" << true << 2;
        QTest::newRow("number as text") << QVariant(QStringLiteral("1")) << "fusion" << false << 1;
    }

    void styleAtStart()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, style);
        QFETCH(bool, dark);
        QFETCH(int, storedAfter);
        // Start from a look that differs from the expected one.
        QApplication::setStyle(style == QLatin1String("windows") ? QStringLiteral("Fusion") : QStringLiteral("Windows"));
        QApplication::setPalette(dark ? QApplication::style()->standardPalette() : OndaroWindowStyle::DarkPalette());

        const QString file = freshFolder() + QStringLiteral("s.ini");
        // Rows without a value leave the new file empty, which is the first-start case.
        if (stored.isValid())
            QSettings(file, QSettings::IniFormat).setValue(QStringLiteral("GuiStyle"), stored);
        QSettings settings(file, QSettings::IniFormat);
        DeskWindow window(&settings);
        QSignalSpy redraw(window.services, &QDeskWindowServices::Signal_forceToRedraw);
        window.services->ApplyGuiStyle();

        // Style object names are lower case, e.g. "fusion" or "windows".
        QCOMPARE(styleName(), style);
        QCOMPARE(paletteIsDark(), dark);
        // Only the dark look sets the tooltip style sheet; the others clear it.
        QCOMPARE(qApp->styleSheet(), dark ? OndaroWindowStyle::DarkToolTipStyleSheet() : QString());
        QCOMPARE(settings.value(QStringLiteral("GuiStyle")).toInt(), storedAfter);
        QList<bool> expectedChecks{false, false, false};
        // The value written back picks the single checked entry.
        expectedChecks[storedAfter] = true;
        QCOMPARE(window.checks(), expectedChecks);
        // Each ApplyGuiStyle call asks for one redraw.
        QCOMPARE(redraw.count(), 1);
    }

    // The operator picks each look from the View menu with the mouse.
    void styleFromMenu()
    {
        QSettings settings(freshFolder() + QStringLiteral("s.ini"), QSettings::IniFormat);
        DeskWindow window(&settings);
        // The settings file is new, so this applies the first-start look, dark Fusion.
        window.services->ApplyGuiStyle(); // first start: dark
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The spy is made after ApplyGuiStyle, so only the four picks below are counted.
        QSignalSpy redraw(window.services, &QDeskWindowServices::Signal_forceToRedraw);

        struct Pick {
            int index;
            const char *style;
            bool dark;
            const char *shot;
        };
        // The last pick goes from dark straight to default, to check that palette and sheet are
        // taken back. A null picture name skips the screenshot.
        const Pick picks[] = {{0, "windows", false, "deskwindow_style_default"},
                              {1, "fusion", false, "deskwindow_style_fusion"},
                              {2, "fusion", true, "deskwindow_style_dark"},
                              {0, "windows", false, nullptr}}; // default straight after dark
        for (const Pick &pick : picks) {
            QMenuBar *bar = window.menuBar();
            // Clicks the View title's centre in the menu bar and waits for the pop-up to show.
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(window.view->menuAction()).center());
            QTRY_VERIFY(window.view->isVisible());
            QAction *entry = window.services->styleAction(pick.index);
            // Clicking the entry triggers it and closes the menu.
            QTest::mouseClick(window.view, Qt::LeftButton, {}, window.view->actionGeometry(entry).center());
            QTRY_VERIFY(!window.view->isVisible());

            QCOMPARE(styleName(), QLatin1String(pick.style));
            QCOMPARE(paletteIsDark(), pick.dark);
            // A style sheet is present exactly when the look is dark.
            QCOMPARE(qApp->styleSheet().isEmpty(), !pick.dark);
            QCOMPARE(settings.value(QStringLiteral("GuiStyle")).toInt(), pick.index);
            QList<bool> expectedChecks{false, false, false};
            expectedChecks[pick.index] = true;
            QCOMPARE(window.checks(), expectedChecks);

            if (pick.shot) {
                // The window in its new look, with the View menu open to show the check mark.
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(window.view->menuAction()).center());
                QTRY_VERIFY(window.view->isVisible());
                TestEnv::saveScreenshot(WindowWithPopups(&window, {window.view}), QLatin1String(pick.shot));
                // Hidden by hand so the next pick starts with the menu closed.
                window.view->hide();
                QTRY_VERIFY(!window.view->isVisible());
            }
        }
        // One redraw for each of the four picks.
        QCOMPARE(redraw.count(), 4);
    }

    void withoutFusion()
    {
        // The baseline is the Windows style with its own palette, i.e. light.
        QApplication::setStyle(QStringLiteral("Windows"));
        QApplication::setPalette(QApplication::style()->standardPalette());
        QSettings settings(freshFolder() + QStringLiteral("s.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("GuiStyle"), 0);
        // Only "Windows" is offered, so FusionAvailable is false and DeskWindow makes no style
        // entries.
        DeskWindow window(&settings, {QStringLiteral("Windows")});
        QVERIFY(!window.services->FusionAvailable());
        QVERIFY(!window.services->styleAction(2)); // no style entries were created
        QSignalSpy redraw(window.services, &QDeskWindowServices::Signal_forceToRedraw);

        window.services->ApplyGuiStyle(); // nothing to trigger
        window.services->Raw_Menu_View_FusionStyle();
        // Without Fusion these two slots leave the style and the stored value alone.
        window.services->Raw_Menu_View_DarkFusionStyle();
        QCOMPARE(styleName(), QStringLiteral("windows"));
        QVERIFY(!paletteIsDark());
        QCOMPARE(settings.value(QStringLiteral("GuiStyle")).toInt(), 0);
        // ApplyGuiStyle added no redraw here; the count of 2 comes from the two slots.
        QCOMPARE(redraw.count(), 2); // the two Fusion slots still ask for a redraw
    }

    void withoutSettings()
    {
        QApplication::setStyle(QStringLiteral("Windows"));
        // With no settings, ApplyGuiStyle acts as on a first start: dark Fusion, third entry
        // checked.
        DeskWindow window(nullptr);
        window.services->ApplyGuiStyle();
        QCOMPARE(styleName(), QStringLiteral("fusion"));
        QVERIFY(paletteIsDark());
        QCOMPARE(window.checks(), (QList<bool>{false, false, true}));
        window.services->Raw_Menu_View_SaveWindow(); // nothing to save to, nothing happens
        window.services->Raw_Menu_View_RestoreWindow();
    }

    // The check marks follow the stored value as it stands.
    void checkMarks_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QList<bool>>("checks");
        // The marks follow the stored value without correcting it. Missing or non-numeric values
        // check the dark entry; values outside 0..2 check none, while ApplyGuiStyle turns them
        // into 2.
        QTest::newRow("Fusion") << QVariant(1) << QList<bool>{false, true, false};
        QTest::newRow("missing") << QVariant() << QList<bool>{false, false, true};
        QTest::newRow("no number") << QVariant(QStringLiteral("x")) << QList<bool>{false, false, true};
        QTest::newRow("above the range") << QVariant(5) << QList<bool>{false, false, false};
        QTest::newRow("below the range") << QVariant(-1) << QList<bool>{false, false, false};
    }

    void checkMarks()
    {
        QFETCH(QVariant, stored);
        QFETCH(QList<bool>, checks);
        QSettings settings(freshFolder() + QStringLiteral("s.ini"), QSettings::IniFormat);
        DeskWindow window(&settings);
        // A known state first; then the value is changed behind the services' back and
        // UpdateStyleMenu has to read it again.
        window.services->ApplyGuiStyle();
        if (stored.isValid())
            settings.setValue(QStringLiteral("GuiStyle"), stored);
        else
            settings.remove(QStringLiteral("GuiStyle"));
        window.services->UpdateStyleMenu();
        QCOMPARE(window.checks(), checks);
    }

    // Saving and restoring geometry and dock layout; what is missing or unreadable changes nothing.
    void saveAndRestoreWindow_data()
    {
        QTest::addColumn<QString>("stored"); // "saved", "nothing", "garbage"
        QTest::addColumn<bool>("restored");
        QTest::newRow("saved layout comes back") << "saved" << true;
        QTest::newRow("nothing saved yet") << "nothing" << false;
        QTest::newRow("unreadable values") << "garbage" << false;
    }

    void saveAndRestoreWindow()
    {
        QFETCH(QString, stored);
        QFETCH(bool, restored);
        QSettings settings(freshFolder() + QStringLiteral("s.ini"), QSettings::IniFormat);
        DeskWindow window(&settings);
        // The size is set and awaited before saving, since the window system may apply it late;
        // QTRY_COMPARE waits for that.
        window.resize(700, 420);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(window.size(), QSize(700, 420));
        if (stored == QLatin1String("saved")) {
            window.services->Raw_Menu_View_SaveWindow();
            // Saving writes both keys: geometry and the dock and toolbar state.
            QVERIFY(settings.contains(QStringLiteral("geometry")));
            QVERIFY(settings.contains(QStringLiteral("windowState")));
        } else if (stored == QLatin1String("garbage")) {
            // Values of the wrong type and random bytes; restoring must leave the window as it is.
            settings.setValue(QStringLiteral("geometry"), QStringLiteral("not a geometry"));
            settings.setValue(QStringLiteral("windowState"), QByteArray("\x01\x02\x03", 3));
        }

        // The operator rearranges the window.
        window.resize(500, 300);
        QTRY_COMPARE(window.size(), QSize(500, 300));
        // Moving the dock to the right is the layout change a restore must undo.
        window.addDockWidget(Qt::RightDockWidgetArea, window.dock);
        QCOMPARE(window.dockWidgetArea(window.dock), Qt::RightDockWidgetArea);

        window.services->Raw_Menu_View_RestoreWindow();
        // Waits, since a restored size may arrive late.
        QTRY_COMPARE(window.size(), restored ? QSize(700, 420) : QSize(500, 300));
        QCOMPARE(window.dockWidgetArea(window.dock), restored ? Qt::LeftDockWidgetArea : Qt::RightDockWidgetArea);
    }

    void restoreGeometryLeavesLayout()
    {
        QSettings settings(freshFolder() + QStringLiteral("s.ini"), QSettings::IniFormat);
        DeskWindow window(&settings);
        window.resize(700, 420);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(window.size(), QSize(700, 420));
        window.services->Raw_Menu_View_SaveWindow();
        window.resize(500, 300);
        window.addDockWidget(Qt::RightDockWidgetArea, window.dock);
        // RestoreGeometry brings back only the size, so the dock stays on the right.
        window.services->RestoreGeometry();
        QTRY_COMPARE(window.size(), QSize(700, 420));
        QCOMPARE(window.dockWidgetArea(window.dock), Qt::RightDockWidgetArea);
    }

    void trayMenu()
    {
        DeskWindow window(nullptr);
        int quits = 0;
        // The callback runs when Quit is chosen; the counter shows how often.
        window.services->CreateTrayIcon([&] { ++quits; });
        // No system tray under the offscreen platform: the menu exists, the icon does not.
        QCOMPARE(window.services->trayIcon() != nullptr, QSystemTrayIcon::isSystemTrayAvailable());
        QMenu *menu = window.services->trayMenu();
        QVERIFY(menu);
        QStringList texts;
        for (QAction *action : menu->actions())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        // Menu texts keep their '&' mnemonics; separators are listed as "-".
        QCOMPARE(texts, (QStringList{"Mi&nimize", "Ma&ximize", "&Restore", "-", "&Quit"}));

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Opened over the window so the picture shows both together.
        menu->popup(window.mapToGlobal(QPoint(40, 40)));
        QTRY_VERIFY(menu->isVisible());
        TestEnv::saveScreenshot(WindowWithPopups(&window, {menu}), QStringLiteral("deskwindow_traymenu"));
        // Clicking the first entry, Minimize, hides the window.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().at(0)).center());
        QTRY_VERIFY(!window.isVisible()); // minimised into the tray

        // trayActions holds the four entries without the separator, so index 2 is Restore and
        // index 3 is Quit.
        window.services->trayActions().at(2)->trigger(); // "&Restore"
        QVERIFY(window.isVisible());
        window.services->trayActions().at(3)->trigger(); // "&Quit"
        QCOMPARE(quits, 1);

        // The language rebuild replaces menu and actions.
        QPointer<QMenu> old = menu;
        // QPointer becomes null when the object is deleted, which shows that the rebuild removed
        // the old menu and action.
        QPointer<QAction> oldQuit = window.services->trayActions().at(3);
        window.services->CreateTrayIcon([&] { quits += 10; });
        QVERIFY(!old);
        QVERIFY(!oldQuit);
        QVERIFY(window.services->trayMenu());
        window.services->trayActions().at(3)->trigger();
        // 1 from the first Quit plus 10 from the new callback gives 11, so the new action runs the
        // new callback.
        QCOMPARE(quits, 11);
    }

    void trayClick_data()
    {
        QTest::addColumn<QString>("before"); // "shown", "hidden", "minimised"
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("visibleAfter");
        QTest::addColumn<bool>("minimisedAfter");
        // Trigger and DoubleClick toggle: a shown window hides, a hidden one shows. A minimised
        // one comes back normal and visible. MiddleClick shows. Context and Unknown change
        // nothing. No row ends minimised.
        QTest::newRow("click hides a shown window") << "shown" << int(QSystemTrayIcon::Trigger) << false << false;
        QTest::newRow("click shows a hidden window") << "hidden" << int(QSystemTrayIcon::Trigger) << true << false;
        QTest::newRow("double click hides") << "shown" << int(QSystemTrayIcon::DoubleClick) << false << false;
        QTest::newRow("double click restores a minimised one")
            << "minimised" << int(QSystemTrayIcon::DoubleClick) << true << false;
        QTest::newRow("click restores a minimised one") << "minimised" << int(QSystemTrayIcon::Trigger) << true << false;
        QTest::newRow("middle click shows normal") << "hidden" << int(QSystemTrayIcon::MiddleClick) << true << false;
        QTest::newRow("context request changes nothing") << "hidden" << int(QSystemTrayIcon::Context) << false << false;
        QTest::newRow("unknown reason changes nothing") << "shown" << int(QSystemTrayIcon::Unknown) << true << false;
    }

    void trayClick()
    {
        QFETCH(QString, before);
        QFETCH(int, reason);
        QFETCH(bool, visibleAfter);
        QFETCH(bool, minimisedAfter);
        DeskWindow window(nullptr);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (before == QLatin1String("hidden")) {
            window.hide();
        } else if (before == QLatin1String("minimised")) {
            // Minimised and then hidden, like a window sent to the tray; the check confirms the
            // minimised state survives hide.
            window.showMinimized();
            window.hide();
            QVERIFY(window.isMinimized());
        }
        window.services->Raw_TrayIconActivated(QSystemTrayIcon::ActivationReason(reason));
        QCOMPARE(window.isVisible(), visibleAfter);
        QCOMPARE(window.isMinimized(), minimisedAfter);
    }

    void trayClickTwiceTogglesBack()
    {
        DeskWindow window(nullptr);
        // Called without a quit callback.
        window.services->CreateTrayIcon();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.services->trayActions().at(0)->trigger(); // "Mi&nimize"
        QVERIFY(!window.isVisible());
        // After Minimize from the tray menu, one click shows the window and the next hides it
        // again.
        window.services->Raw_TrayIconActivated(QSystemTrayIcon::Trigger);
        QVERIFY(window.isVisible());
        window.services->Raw_TrayIconActivated(QSystemTrayIcon::Trigger);
        QVERIFY(!window.isVisible());
    }
};

QTEST_MAIN(TstMainWindowServices)
#include "tst_mainwindowservices.moc"
