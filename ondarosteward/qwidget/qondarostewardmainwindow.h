#pragma once
// The steward's main window: the docks "Device List" and "Device Control", the menus File,
// Settings, Windows and View, the tray icon, and the reaction to the reload and show triggers.
// The window holds no logic of its own: it calls the document and the shared window services.
#include <QList>
#include <QMainWindow>
#include <QSystemTrayIcon>
#include <functional>

class OndaroPrompt;
class QAction;
class QDeskWindowServices;
class QDockWidget;
class QMenu;
class QOndaroClient;
class QOndaroStewardDoc;
class QSystemSignalling;
class QTimer;
class QTreeViewDevice;
class QWidgetControl;
class QWidgetDevice;

class QOndaroStewardMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // prompt: every box and file dialog goes through it (not owned). clstrSettingsFile and
    // clientSetup are the document's (tests: an INI file, the clients' port and trusted root).
    explicit QOndaroStewardMainWindow(OndaroPrompt *pclPrompt, const QString &clstrSettingsFile = QString(),
                                      std::function<void(QOndaroClient *)> clientSetup = {});
    ~QOndaroStewardMainWindow() override;

    QOndaroStewardDoc *Doc() const { return m_pclDoc; }
    QDeskWindowServices *Services() const { return m_pclServices; }
    QWidgetDevice *DevicePanel() const { return m_pclDevicePanel; }
    QWidgetControl *ControlPanel() const { return m_pclControlPanel; }
    QTreeViewDevice *DeviceView() const;
    QDockWidget *Dock(int iIndex) const { return (iIndex == 0 || iIndex == 1) ? m_apclDocks[iIndex] : nullptr; }
    QList<QMenu *> Menus() const { return m_lstMenus; }
    // The menu action with this (untranslated) text; null when there is none.
    QAction *MenuAction(const QString &clstrText) const;
    QTimer *ReloadTimer() const { return m_pclReloadTimer; }

    // The database named on the command line: connected at the first show instead of the stored one.
    void SetStartDatabase(const QString &clstrFile) { m_clstrStartDatabase = clstrFile; }
    // The folder whose "cert/rootCertificate.crt" the clients trust (the program folder unless set).
    void SetProgramFolder(const QString &clstrFolder) { m_clstrProgramFolder = clstrFolder; }
    QString RootCertificateFile() const;
    // The configuration program's default database, which the steward shares.
    static QString DefaultDatabasePath();
    // True when the steward may end now: no location waits for the start that a synchronisation
    // owes it, or the operator confirmed to end anyway.
    bool ConfirmQuit();

signals:
    void Signal_forceToRedraw();

public slots:
    void Slot_ExternalTrigger(const QString &clstrName);
    void Slot_ReloadSql();
    void Raw_SlotNewTranslation();
    void Raw_Menu_File_Connect(const QString &clstrFileName = QString());
    void Raw_Menu_File_CreateLocal(const QString &clstrFileName = QString());
    void Raw_Menu_File_QuitApp();
    void Raw_Menu_Settings_Load(const QString &clstrSettingsFile = QString());
    void Raw_Menu_Settings_Save(const QString &clstrSettingsFile = QString());
    void Raw_Menu_Settings_AutoUpdate();
    void Raw_Menu_Settings_MaxClientReq();
    void Raw_Menu_Settings_TextEditor();
    void Raw_Menu_Settings_CpCert();
    void Raw_Menu_Settings_ShowCert();
    void Raw_Menu_View_SaveWindow();
    void Raw_Menu_View_RestoreWindow();
    void Raw_Menu_View_AboutQt();
    void Raw_Menu_View_AboutPrg();
    void Raw_Menu_View_OpenReadMe();
    void Raw_Menu_View_WindowStyle();
    void Raw_Menu_View_FusionStyle();
    void Raw_Menu_View_DarkFusionStyle();
    void Raw_DocWindow_VisibilityChanged(bool);
    void Raw_TrayIconActivated(QSystemTrayIcon::ActivationReason eReason);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void CreateTrayIcon();
    void CreateDockWindows();
    void CreateMenus();
    QString Raw_SettingsFile(const QString &clstrGiven, bool bSave);

    QOndaroStewardDoc *m_pclDoc = nullptr;
    OndaroPrompt *m_pclPrompt = nullptr;
    QDeskWindowServices *m_pclServices = nullptr;
    QDockWidget *m_apclDocks[2] = {};
    QWidgetDevice *m_pclDevicePanel = nullptr;
    QWidgetControl *m_pclControlPanel = nullptr;
    QList<QMenu *> m_lstMenus;
    QList<QAction *> m_lstActions;
    QAction *m_apclStyleActions[3] = {};
    QString m_clstrStartDatabase;
    QString m_clstrProgramFolder;
    QSystemSignalling *m_pclSignalling = nullptr;
    QTimer *m_pclReloadTimer = nullptr;
};
