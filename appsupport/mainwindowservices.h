#pragma once
// The services every desk program's main window offers behind its View menu and around start-up:
// the About box, the user guide, saving and restoring the window, the three window styles with
// their check marks, and the tray icon with its small window menu. A main window owns one
// QDeskWindowServices (a child of the window), hands it its settings, its prompt and its three
// style actions, and lets its own slots of the same names call these.
//
// After every style slot the services emit Signal_forceToRedraw(): the configuration program and
// the steward pass it on as their own redraw signal, the control program refreshes its texts on
// it, the viewer leaves it unconnected.
#include "userguide.h"

#include <QList>
#include <QMainWindow>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

class QAction;
class OndaroPrompt;

class QDeskWindowServices : public QObject
{
    Q_OBJECT
public:
    QDeskWindowServices(QMainWindow *pclWindow, EnumDeskProgram eProgram);
    ~QDeskWindowServices() override;

    EnumDeskProgram program() const { return m_eProgram; }
    QMainWindow *window() const { return m_pclWindow; }

    // The settings store of the window state, the style and the check marks; null means none
    // (nothing is then saved or read, and the dark style is applied). Not owned.
    void SetSettings(QSettings *pclSettings) { m_pclSettings = pclSettings; }
    QSettings *settings() const { return m_pclSettings; }
    // Message boxes go through this prompt (the real dialogs, modal to the window, unless set).
    // Not owned; null returns to the real dialogs.
    void setPrompt(OndaroPrompt *pclPrompt);
    OndaroPrompt *prompt() const { return m_pclPrompt; }
    // The user guide is handed to this opener (the desktop's default handler unless set).
    void setDesktopOpener(std::function<void(const QString &)> fnOpener) { m_fnOpenPath = std::move(fnOpener); }
    // The program folder searched first for the user guide (ends with "/"; the program's own
    // folder unless set) and the documentation roots searched after it.
    void setProgramFolder(const QString &clstrFolder) { m_clstrProgramFolder = clstrFolder; }
    void setDocRoots(const QStringList &lstRoots) { m_lstDocRoots = lstRoots; }
    // The style names the toolkit offers (QStyleFactory::keys() unless set).
    void setAvailableStyles(const QStringList &lstStyles) { m_lstAvailableStyles = lstStyles; }
    QStringList availableStyles() const { return m_lstAvailableStyles; }
    // The packed program version the About box shows (this build's version unless set).
    void setProgramVersion(quint32 ulPacked) { m_ulProgramVersion = ulPacked; }

    // True when the style entries are to be created: the toolkit offers "Fusion".
    bool FusionAvailable() const;
    // The window's three checkable style actions in the order default, Fusion, dark Fusion
    // (null where the window has none). Triggering them must reach the style slots below.
    void SetStyleActions(QAction *pclDefault, QAction *pclFusion, QAction *pclDark);
    QAction *styleAction(int iIndex) const;

    // Applies the stored style by triggering its action (dark Fusion when the value is missing,
    // no number or outside 0..2); nothing without style actions.
    void ApplyGuiStyle();
    // Checks exactly the style action whose position equals the stored value.
    void UpdateStyleMenu();
    // Restores only the window geometry (the configuration program restores its layout per page).
    void RestoreGeometry();

    // Builds (or rebuilds) the tray menu with "Mi&nimize", "Ma&ximize", "&Restore" and "&Quit" and,
    // where the desktop has a system tray, the tray icon. "&Quit" calls fnQuit, or ends the
    // application when none is given.
    void CreateTrayIcon(std::function<void()> fnQuit = nullptr);
    QSystemTrayIcon *trayIcon() const { return m_pclTrayIcon; }
    QMenu *trayMenu() const { return m_pclTrayMenu; }
    QList<QAction *> trayActions() const;

    // The About box's text: display name, version text and copyright year of the packed version.
    QString AboutText() const;
    // The user-guide candidates of this program in search order, for the current language.
    QStringList UserGuideCandidates() const;

signals:
    void Signal_forceToRedraw();

public slots:
    void Raw_Menu_View_AboutPrg();
    void Raw_Menu_View_OpenReadMe();
    void Raw_Menu_View_SaveWindow();
    void Raw_Menu_View_RestoreWindow();
    void Raw_Menu_View_WindowStyle();
    void Raw_Menu_View_FusionStyle();
    void Raw_Menu_View_DarkFusionStyle();
    void Raw_TrayIconActivated(QSystemTrayIcon::ActivationReason eReason);

private:
    void StoreStyle(int iStyle);
    void DeleteTray();

    QPointer<QMainWindow> m_pclWindow;
    EnumDeskProgram m_eProgram;
    QPointer<QSettings> m_pclSettings;
    std::unique_ptr<OndaroPrompt> m_pclOwnPrompt;
    OndaroPrompt *m_pclPrompt = nullptr;
    std::function<void(const QString &)> m_fnOpenPath;
    QString m_clstrProgramFolder;
    QStringList m_lstDocRoots;
    QStringList m_lstAvailableStyles;
    quint32 m_ulProgramVersion = 0;
    QPointer<QAction> m_apclStyleActions[3];

    // All three belong to the window; the pointers clear themselves if it deletes them first.
    QPointer<QSystemTrayIcon> m_pclTrayIcon;
    QPointer<QMenu> m_pclTrayMenu;
    QList<QPointer<QAction>> m_lstTrayActions;
};
