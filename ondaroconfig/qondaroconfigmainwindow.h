#pragma once
// The configuration program's main window: the document's pages in six docks with a record and
// an event view, the File and View menus, the main tool bar, the tray icon, the database file
// actions and import, the reaction to the two trigger names and the start-up loading.
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>

#include "appsupport/mainwindowservices.h"

class QAction;
class QDockWidget;
class QMenu;
class QTimer;
class QToolBar;
class OndaroPrompt;
class QOndaroConfigDoc;
class QRecentFileList;
class QSystemSignalling;

// One dock of the window: its untranslated title and its object name.
struct StructConfigDock {
    const char *pcTitle;
    const char *pcObjectName;
};

class CMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int DockCount = 6;
    enum EnumDock : int {
        Dock_RecordCfg = 0,
        Dock_EventCfg = 1,
        Dock_DeviceSdr = 2,
        Dock_NewAssign = 3,
        Dock_AssignedRecord = 4,
        Dock_AssignedEvent = 5,
    };
    enum EnumView : quint8 { View_None = 0, View_Record = 1, View_Event = 2 };

    // prompt: every box and file dialog goes through it (not owned; null: the real dialogs).
    explicit CMainWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags(),
                         OndaroPrompt *prompt = nullptr);
    ~CMainWindow() override;

    // What the start-up hands over before the first show.
    void SetDatabase(const QString &clstrFile, bool bGiven);
    void SetImportFile(const QString &clstrFile) { m_clstrImportFile = clstrFile; }
    void SetExitFlag(bool bExit) { m_bExit = bExit; }

    // The start-up loading. In a run without window (bNoGui) it returns false when the run did not
    // do its work: no database could be opened, or the import failed or was skipped.
    bool processNoGui(bool bNoGui);

    QOndaroConfigDoc *Document() const { return m_pDoc; }
    QDeskWindowServices *Services() const { return m_pServices; }
    QRecentFileList *RecentFiles() const { return m_pRecentFiles; }
    QString DatabaseFile() const { return m_clstrDatabaseFile; }
    quint8 CurrentView() const { return m_ucView; }
    QDockWidget *Dock(int iIndex) const { return (iIndex >= 0 && iIndex < DockCount) ? m_apDocks[iIndex] : nullptr; }
    QList<QAction *> ToolBarActions() const { return m_lstToolBarActions; }
    QList<QMenu *> Menus() const { return m_lstMenus; }
    // The action of the menus with this (untranslated) text; null when there is none.
    QAction *MenuAction(const QString &clstrText) const;
    QAction *AutoLoadAction() const { return m_pAutoLoadAction; }

signals:
    void Signal_QuitApp(int lError);
    void Signal_forceToRedraw();

public slots:
    void QuitApp(int lError);
    void Slot_ExternalTrigger(const QString &clstrName);
    void Slot_ReloadSql();
    void Raw_SlotNewTranslation();
    void Raw_Menu_View_SaveWindow();
    void Raw_Menu_View_RestoreWindow();
    void Raw_Menu_View_AboutQt();
    void Raw_Menu_View_AboutPrg();
    void Raw_Menu_View_OpenReadMe();
    void Raw_Menu_View_WindowStyle();
    void Raw_Menu_View_FusionStyle();
    void Raw_Menu_View_DarkFusionStyle();
    void Raw_Menu_View_Reset_Windows();
    void Raw_Menu_File_Connect(const QString &clstrFileName = QString());
    void Raw_Menu_File_CreateLocal(const QString &clstrFileName = QString());
    void Raw_Menu_File_Import(const QString &clstrFileName = QString());
    // OndaroConfig.veldb in the program's data folder.
    QString DefaultDatabasePath() const;
    void Raw_Menu_File_AuotLoad();
    void Raw_Menu_File_QuitApp();
    void Raw_Menu_File_Close();
    void Raw_Menu_File_RecentTriggered(const QString &path);
    void Raw_DocWindow_VisibilityChanged(bool);
    void Raw_Toolbar_Export();
    void Raw_Toolbar_RecordCfg();
    void Raw_Toolbar_EventCfg();
    void Raw_TrayIconActivated(QSystemTrayIcon::ActivationReason eReason);

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void CreateTrayIcon();
    void CreateDockWindows();
    void CreateMenus();
    void CreateToolBar();
    void UpdateAutoLoadAction();
    void EnterView(quint8 ucView);
    void DefaultLayout(quint8 ucView);
    void Report(const QString &clstrTitle, const QString &clstrText);
    void RemoveRecent(const QString &clstrFile);
    void AddRecent(const QString &clstrFile);
    OndaroPrompt *Prompt() const { return m_pPrompt; }

    QOndaroConfigDoc *m_pDoc = nullptr;
    QDeskWindowServices *m_pServices = nullptr;
    OndaroPrompt *m_pPrompt = nullptr;
    OndaroPrompt *m_pOwnPrompt = nullptr;
    QRecentFileList *m_pRecentFiles = nullptr;
    QSystemSignalling *m_pSignalling = nullptr;
    QTimer *m_pReloadTimer = nullptr;

    QDockWidget *m_apDocks[DockCount] = {};
    QList<QMenu *> m_lstMenus;
    QList<QAction *> m_lstActions;
    QAction *m_pAutoLoadAction = nullptr;
    QAction *m_apStyleActions[3] = {};
    QToolBar *m_pToolBar = nullptr;
    QList<QAction *> m_lstToolBarActions;

    QString m_clstrDatabaseFile;
    QString m_clstrImportFile;
    bool m_bDatabaseGiven = false;
    bool m_bNoGui = false;
    bool m_bExit = false;
    bool m_bStartupLoaded = false;
    int m_iNoGuiFailures = 0;
    quint8 m_ucView = View_None;
    quint8 m_ucViewRepeat = 0;
};
