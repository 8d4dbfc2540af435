#pragma once
// The control program's one window: the status panel, the menus and the tray icon. It reads the
// control server's state when it refreshes; the server reaches it only through signals.
#include <QColor>
#include <QList>
#include <QMainWindow>
#include <QMetaObject>
#include <QPalette>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSettings;
class QTextEdit;
class OndaroControlServer;
class OndaroPrompt;
class QDeskWindowServices;
class COndaroSettingsWizard;
struct COndaroWizardContext;

class CMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit CMainWindow(QWidget *parent = nullptr);
    ~CMainWindow() override;

    // Hands the window the server (dropping the connections of an earlier one) and connects
    // the server's status, show and settings signals and the window's status request.
    void SetServer(OndaroControlServer *pclServer);
    OndaroControlServer *server() const { return m_pclServer; }

    // Dialogs go through this prompt (the real dialogs unless a test or an unattended run sets
    // another; the window does not own a prompt set here).
    void setPrompt(OndaroPrompt *pclPrompt);
    OndaroPrompt *prompt() const { return m_pclPrompt; }
    // Folders and documents are handed to this opener (the desktop's default handler unless set).
    void setDesktopOpener(std::function<void(const QString &)> fnOpener) { m_fnOpenPath = std::move(fnOpener); }
    COndaroSettingsWizard *wizard() const { return m_pclWizard; }

    QTextEdit *statusView() const { return m_pclStatusView; }
    // Shown while the server is stopped for want of its certificate; opens the wizard.
    class QPushButton *createCertificateButton() const { return m_pclCreateCertButton; }
    QMenu *trayMenu() const;
    QSystemTrayIcon *trayIcon() const;
    // The window services shared with the desk programs (tray, styles, guide, saved layout).
    QDeskWindowServices *windowServices() const { return m_pclServices; }
    QSettings *settings() const { return m_pclSettings; }
    bool closeQuits() const { return m_bCloseIsMinimize; }
    bool startHidden() const { return m_bStartHidden; }
    // The menu action with the given (translated) text; null when there is none.
    QAction *menuAction(const QString &clstrText) const;

signals:
    void Signal_TriggerUpdateStatus();

public slots:
    void Raw_SlotNewTranslation();
    void Raw_Menu_File_OpenDrawer();
    void Raw_Menu_File_Hide();
    void Raw_Menu_File_QuitApp();
    void Raw_Menu_Settings_CreateCert();
    void Raw_Menu_Settings_CreateStdRootUser();
    void Raw_Menu_Settings_ShowCert();
    void Raw_Menu_Settings_OpenDrawer();
    void Raw_Menu_View_SaveWindow();
    void Raw_Menu_View_RestoreWindow();
    void Raw_Menu_View_Close2Hide();
    void Raw_Menu_View_Start2Hide();
    void Raw_Menu_View_AboutQt();
    void Raw_Menu_View_AboutPrg();
    void Raw_Menu_View_OpenReadMe();
    void Raw_Menu_View_WindowStyle();
    void Raw_Menu_View_FusionStyle();
    void Raw_Menu_View_DarkFusionStyle();
    void Raw_TrayIconActivated(QSystemTrayIcon::ActivationReason eReason);
    void Raw_UpdateText();
    void Slot_NewStatus(const unsigned int ulSequenceNumber = 0, const QString &clstrStatusText = QString());
    void Slot_ShowSettings(int lType);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

    // Seconds since the epoch of the last panel refresh; -1 before the first.
    qint64 m_llLastRefreshTime = -1;

private:
    void CreateMenus();
    void CreateStatusView();
    void ApplyGuiStyle();
    bool ConfirmClose();
    void OpenPath(const QString &clstrPath);
    COndaroWizardContext WizardContext() const;
    QAction *AddAction(QMenu *pclMenu, const QString &clstrText, const QString &clstrTip, const QKeySequence &key,
                       void (CMainWindow::*slot)(), bool bCheckable = false);

    OndaroControlServer *m_pclServer = nullptr;
    QList<QMetaObject::Connection> m_lstServerConnections;
    QSettings *m_pclSettings = nullptr;
    bool m_bCloseIsMinimize = true; // true: the close button quits
    bool m_bStartHidden = false;
    QTextEdit *m_pclStatusView = nullptr;
    class QPushButton *m_pclCreateCertButton = nullptr;

    QDeskWindowServices *m_pclServices = nullptr; // child of the window

    QList<QMenu *> m_lstMenus;
    QList<QAction *> m_lstActions;
    QAction *m_pclClose2HideAction = nullptr;
    QAction *m_pclStart2HideAction = nullptr;

    QPalette m_clPalette;
    QColor m_clNormalColor, m_clWarningColor, m_clErrorColor, m_clOkColor;
    QString m_clstrLastStatus;
    bool m_bRetryPending = false;

    std::unique_ptr<OndaroPrompt> m_pclOwnPrompt;
    OndaroPrompt *m_pclPrompt = nullptr;
    COndaroSettingsWizard *m_pclWizard = nullptr;
    std::function<void(const QString &)> m_fnOpenPath;
};
