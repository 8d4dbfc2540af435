/*
 * Implements the main-window services. The constructor fills each replaceable dependency with its
 * default: a widget prompt owned here, the desktop opener, the program folder, the documentation
 * roots, the toolkit's style names and this build's version. The setters therefore only need to
 * override. The style slots change the application's style, palette and style sheet, store the
 * style number under "GuiStyle" and re-check the style actions. ApplyGuiStyle replays the stored
 * style by triggering its action, which has to be connected to those slots. Geometry and dock
 * state are written under their own keys. CreateTrayIcon rebuilds the tray menu and icon from
 * scratch, and DeleteTray tears them down, including from the destructor.
 */
#include "mainwindowservices.h"

#include "apptranslation.h"
#include "dialogscreen.h"
#include "programversion.h"
#include "prompt.h"
#include "windowstyle.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QStyle>
#include <QStyleFactory>
#include <QUrl>

namespace {
// The window texts belong to the main window's translation context in every program.
QString trWindow(const char *text) { return QCoreApplication::translate("CMainWindow", text); }

const QString kGuiStyle = QStringLiteral("GuiStyle");
const QString kGeometry = QStringLiteral("geometry");
const QString kWindowState = QStringLiteral("windowState");
}

QDeskWindowServices::QDeskWindowServices(QMainWindow *pclWindow, EnumDeskProgram eProgram)
    : QObject(pclWindow), m_pclWindow(pclWindow), m_eProgram(eProgram)
{
    // The own prompt is kept even after setPrompt replaces it, so passing null can return to it.
    m_pclOwnPrompt = std::make_unique<OndaroWidgetPrompt>(pclWindow);
    m_pclPrompt = m_pclOwnPrompt.get();
    m_fnOpenPath = [](const QString &path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    m_clstrProgramFolder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    m_lstDocRoots = OndaroUserGuide::DocRoots();
    m_lstAvailableStyles = QStyleFactory::keys();
    m_ulProgramVersion = OndaroProgramVersion::Current();
}

QDeskWindowServices::~QDeskWindowServices()
{
    DeleteTray();
}

void QDeskWindowServices::setPrompt(OndaroPrompt *pclPrompt)
{
    m_pclPrompt = pclPrompt ? pclPrompt : m_pclOwnPrompt.get();
}

// ---------------------------------------------------------------------------------------------
// About box and user guide

QString QDeskWindowServices::AboutText() const
{
    QString version = QCoreApplication::applicationVersion();
    // The version is raised to the floor before both the version text and the year are taken from
    // it, so a zero version still gives a year.
    const quint32 packed = OndaroProgramVersion::Raised(m_ulProgramVersion);
    if (version.isEmpty())
        version = OndaroProgramVersion::Text(packed);
    QString owner = QCoreApplication::organizationName();
    // An empty organisation name falls back to a fixed owner name.
    if (owner.isEmpty())
        owner = QStringLiteral("Brannoc");
    // The major part is the year minus 2000: Pack(21,3,0,0) has major 21, so the About box shows
    // the year 2021.
    const quint32 major = packed >> 24 & 0xFFu;
    // The two-string arg fills %1 and %2 at once; the year and the owner then fill %3 and %4 as
    // the lowest markers left.
    return trWindow("%1\n\nVersion %2\n\nCopyright (C) %3 %4")
        .arg(QGuiApplication::applicationDisplayName(), version)
        .arg(major + 2000)
        .arg(owner);
}

void QDeskWindowServices::Raw_Menu_View_AboutPrg()
{
    m_pclPrompt->about(QGuiApplication::applicationDisplayName(), AboutText());
}

QStringList QDeskWindowServices::UserGuideCandidates() const
{
    // The candidates depend on the current translation language, so the guide follows a language
    // switched at run time.
    return OndaroUserGuide::Candidates(m_eProgram, m_clstrProgramFolder, trWindow("Ondaro"),
                                       OndaroUserGuide::LanguageCode(g_AppTranslation.CurrentLanguage()),
                                       m_lstDocRoots);
}

void QDeskWindowServices::Raw_Menu_View_OpenReadMe()
{
    const QString guide = OndaroUserGuide::FirstExisting(UserGuideCandidates());
    // FirstExisting gives an empty string when none of the candidates exists, and the user then
    // gets an error box instead of an opener call.
    if (guide.isEmpty()) {
        m_pclPrompt->critical(trWindow("File Error"), trWindow("Can not open user guide!"));
        return;
    }
    if (m_fnOpenPath)
        m_fnOpenPath(guide); // what the desktop makes of it is not reported
}

// ---------------------------------------------------------------------------------------------
// Window geometry and layout

void QDeskWindowServices::Raw_Menu_View_SaveWindow()
{
    if (!m_pclSettings || !m_pclWindow)
        return;
    m_pclSettings->setValue(kGeometry, m_pclWindow->saveGeometry());
    // The state is saved with version number 0, which has to match the 0 that restoreState is
    // given.
    m_pclSettings->setValue(kWindowState, m_pclWindow->saveState(0));
}

void QDeskWindowServices::RestoreGeometry()
{
    if (!m_pclSettings || !m_pclWindow || !m_pclSettings->contains(kGeometry))
        return;
    // A value that is no saved geometry is refused by the window and changes nothing. A layout
    // saved on a larger screen, or past an edge, is brought into the free area.
    m_pclWindow->restoreGeometry(m_pclSettings->value(kGeometry).toByteArray());
    OndaroDialogScreen::KeepInFreeArea(m_pclWindow);
}

void QDeskWindowServices::Raw_Menu_View_RestoreWindow()
{
    // Geometry is restored and brought into the free area before the dock state, even when no
    // state was saved.
    RestoreGeometry();
    if (!m_pclSettings || !m_pclWindow || !m_pclSettings->contains(kWindowState))
        return;
    m_pclWindow->restoreState(m_pclSettings->value(kWindowState).toByteArray(), 0);
}

// ---------------------------------------------------------------------------------------------
// Window styles

bool QDeskWindowServices::FusionAvailable() const
{
    return OndaroWindowStyle::FusionAvailable(m_lstAvailableStyles);
}

void QDeskWindowServices::SetStyleActions(QAction *pclDefault, QAction *pclFusion, QAction *pclDark)
{
    m_apclStyleActions[0] = pclDefault;
    m_apclStyleActions[1] = pclFusion;
    m_apclStyleActions[2] = pclDark;
}

QAction *QDeskWindowServices::styleAction(int iIndex) const
{
    // An index outside 0..2 gives null, and so does an action that has since been deleted, because
    // the QPointer clears itself.
    return iIndex >= 0 && iIndex < 3 ? m_apclStyleActions[iIndex].data() : nullptr;
}

void QDeskWindowServices::StoreStyle(int iStyle)
{
    if (m_pclSettings)
        m_pclSettings->setValue(kGuiStyle, iStyle);
}

void QDeskWindowServices::Raw_Menu_View_WindowStyle()
{
    // The palette is reset to the current style's standard palette first, which drops a dark
    // palette left from the dark style.
    QApplication::setPalette(QApplication::style()->standardPalette());
    const QString name = OndaroWindowStyle::DefaultStyleName(m_lstAvailableStyles);
    if (!name.isEmpty())
        QApplication::setStyle(name);
    // An empty style sheet removes the dark tool-tip sheet.
    qApp->setStyleSheet(QString());
    StoreStyle(OndaroWindowStyle::GuiStyle_Default);
    UpdateStyleMenu();
    emit Signal_forceToRedraw();
}

void QDeskWindowServices::Raw_Menu_View_FusionStyle()
{
    if (FusionAvailable()) {
        QApplication::setPalette(QApplication::style()->standardPalette());
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        qApp->setStyleSheet(QString());
        StoreStyle(OndaroWindowStyle::GuiStyle_Fusion);
        UpdateStyleMenu();
    }
    // The redraw signal is emitted even when Fusion is missing and nothing changed.
    emit Signal_forceToRedraw();
}

void QDeskWindowServices::Raw_Menu_View_DarkFusionStyle()
{
    if (FusionAvailable()) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(OndaroWindowStyle::DarkPalette());
        qApp->setStyleSheet(OndaroWindowStyle::DarkToolTipStyleSheet());
        StoreStyle(OndaroWindowStyle::GuiStyle_DarkFusion);
        UpdateStyleMenu();
    }
    emit Signal_forceToRedraw();
}

void QDeskWindowServices::UpdateStyleMenu()
{
    // Without settings an invalid QVariant is passed, and StyleToCheck turns the stored value into
    // the position to check.
    const int checked = OndaroWindowStyle::StyleToCheck(m_pclSettings ? m_pclSettings->value(kGuiStyle) : QVariant());
    for (int i = 0; i < 3; ++i) {
        if (m_apclStyleActions[i])
            m_apclStyleActions[i]->setChecked(i == checked);
    }
}

void QDeskWindowServices::ApplyGuiStyle()
{
    // Triggering the action emits triggered, which reaches the matching style slot; the slot
    // applies the style, stores it again and re-checks the menu.
    const int style = OndaroWindowStyle::StyleToApply(m_pclSettings ? m_pclSettings->value(kGuiStyle) : QVariant());
    if (m_apclStyleActions[style])
        m_apclStyleActions[style]->trigger();
}

// ---------------------------------------------------------------------------------------------
// Tray icon

void QDeskWindowServices::DeleteTray()
{
    if (m_pclTrayIcon) {
        // The icon's signals are disconnected before deleting it, so nothing reaches this object
        // while the icon is destroyed.
        disconnect(m_pclTrayIcon, nullptr, this, nullptr);
        delete m_pclTrayIcon;
    }
    delete m_pclTrayMenu;
    // The QPointers are null for actions the window already deleted, and deleting null does
    // nothing.
    for (const QPointer<QAction> &action : qAsConst(m_lstTrayActions))
        delete action.data();
    m_lstTrayActions.clear();
}

QList<QAction *> QDeskWindowServices::trayActions() const
{
    QList<QAction *> actions;
    for (const QPointer<QAction> &action : m_lstTrayActions)
        actions << action.data();
    return actions;
}

void QDeskWindowServices::CreateTrayIcon(std::function<void()> fnQuit)
{
    DeleteTray();
    QMainWindow *window = m_pclWindow;
    if (!window)
        return;

    auto *minimize = new QAction(trWindow("Mi&nimize"), window);
    connect(minimize, &QAction::triggered, window, &QWidget::hide);
    auto *maximize = new QAction(trWindow("Ma&ximize"), window);
    connect(maximize, &QAction::triggered, window, &QWidget::showMaximized);
    auto *restore = new QAction(trWindow("&Restore"), window);
    connect(restore, &QAction::triggered, window, &QWidget::showNormal);
    auto *quit = new QAction(trWindow("&Quit"), window);
    if (fnQuit)
        connect(quit, &QAction::triggered, window, [fnQuit] { fnQuit(); });
    else
        connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);
    // The actions are kept as QPointers so that DeleteTray can delete them on the next rebuild.
    m_lstTrayActions = {minimize, maximize, restore, quit};

    // The menu is built even without a system tray, so trayMenu() and trayActions() always have
    // content after this call.
    m_pclTrayMenu = new QMenu(window);
    m_pclTrayMenu->addAction(minimize);
    m_pclTrayMenu->addAction(maximize);
    m_pclTrayMenu->addAction(restore);
    m_pclTrayMenu->addSeparator();
    m_pclTrayMenu->addAction(quit);

    // Without a system tray (a plain X session, the offscreen platform) the window works alone.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_pclTrayIcon = new QSystemTrayIcon(QApplication::windowIcon(), window);
    m_pclTrayIcon->setContextMenu(m_pclTrayMenu);
    m_pclTrayIcon->show();
    connect(m_pclTrayIcon, &QSystemTrayIcon::activated, this, &QDeskWindowServices::Raw_TrayIconActivated);
}

void QDeskWindowServices::Raw_TrayIconActivated(QSystemTrayIcon::ActivationReason eReason)
{
    QMainWindow *window = m_pclWindow;
    if (!window)
        return;
    switch (eReason) {
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::DoubleClick:
        // Trigger or double click toggles the window: a visible window is hidden, and a hidden one
        // is shown again. If it was minimised, showNormal is used so it does not return minimised.
        if (window->isVisible()) {
            window->hide();
            break;
        }
        if (window->isMinimized())
            window->showNormal();
        else
            window->show();
        window->activateWindow();
        break;
    case QSystemTrayIcon::MiddleClick:
        window->showNormal();
        window->activateWindow();
        break;
    // Other reasons, such as the context-menu request, need no handling here.
    default: // the context menu opens by itself
        break;
    }
}
