#pragma once
// The viewer's main window: the document, four docks (locations, their time tree, one
// measurement, tool results) with their tool bars, the menus, the recent-file list, the
// one-second timer that follows a real-time import, the file and database actions, the
// settings files and colour tables, and the command-line file opened at the first show.
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>

#include "appsupport/mainwindowservices.h"

class COndaroViewerDoc;
class CMeasurementProgress;
class CWidgetLocation;
class CWidgetLocationTime;
class CWidgetViewMeasurement;
class CWidgetViewToolResult;
class OndaroPrompt;
class QAction;
class QDialog;
class QDockWidget;
class QMenu;
class QProgressDialog;
class QRecentFileList;
class QTimer;
class QToolBar;

// The description of one dock.
struct StructDockWindow {
    int32_t lOrder = 0;
    QString clstrName;       // untranslated
    QString clstrTitle;      // translated
    QString clstrObjectName;
    int32_t lDockNumber = 0;
};

class CMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int DockCount = 4;
    static constexpr int MaxMenus = 10;
    static constexpr int MaxActions = 50;
    enum EnumDock : int {
        Dock_MeteringPoint = 0,
        Dock_SweepLine = 1,
        Dock_Measure = 2,
        Dock_MeasureResult = 3,
    };

    // prompt: every message box, input and file dialog goes through it (not owned; null: the
    // real dialogs, modal to this window). The document shows its own boxes through it too.
    explicit CMainWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags(),
                         OndaroPrompt *prompt = nullptr);
    ~CMainWindow() override;

    bool CreateDockWindows();
    bool CreateMenus();
    QString GetDefaultDirectory() const;

    // The start-up hands the command-line file over before the first show.
    void SetStartupFile(const QString &clstrFile, bool bPendingOpen);
    bool PendingOpen() const { return m_bPendingOpen; }
    QString CurrentFilePath() const { return m_clstrCurrentFile; }

    COndaroViewerDoc *Document() const { return m_pclDoc; }
    CMeasurementProgress *MeasurementProgress() const { return m_pclMeasurementProgress; }
    QDeskWindowServices *Services() const { return m_pclServices; }
    QRecentFileList *RecentFiles() const { return m_pclRecentFiles; }
    QTimer *RealTimeTimer() const { return m_pclTimer; }
    QDockWidget *Dock(int iIndex) const { return (iIndex >= 0 && iIndex < DockCount) ? m_apclDocks[iIndex] : nullptr; }
    const StructDockWindow &DockWindow(int iIndex) const { return m_astDockWindows[qBound(0, iIndex, DockCount - 1)]; }
    CWidgetLocation *LocationWidget() const { return m_pclLocation; }
    CWidgetLocationTime *LocationTimeWidget() const { return m_pclLocationTime; }
    QList<QMenu *> Menus() const;
    QList<QAction *> Actions() const;
    // The menu action with this untranslated text; null when there is none.
    QAction *MenuAction(const QString &clstrText) const;
    QAction *SambaAction() const;
    // How often the docks and the menus were built (the language change rebuilds both once).
    int DockBuildCount() const { return m_iDockBuilds; }
    int MenuBuildCount() const { return m_iMenuBuilds; }

    // Runs a modal dialog of the window (the colour tables) and returns its result; exec()
    // unless set. Tests answer the dialog through it.
    void SetDialogRunner(std::function<int(QDialog *)> fnRunner) { m_fnRunDialog = std::move(fnRunner); }

public slots:
    void Raw_Timer_RealTime();
    void Raw_SlotNewTranslation();
    void Raw_Menu_View_SaveWindow();
    void Raw_Menu_View_RestoreWindow();
    void Raw_Menu_View_AboutQt();
    void Raw_Menu_View_AboutPrg();
    void Raw_Menu_View_OpenReadMe();
    void Raw_Menu_View_WindowStyle();
    void Raw_Menu_View_FusionStyle();
    void Raw_Menu_View_DarkFusionStyle();
    void Raw_Menu_File_Connect(const QString &clstrFileName);
    void Raw_Menu_File_Connect();
    void Raw_Menu_File_CreateLocal(const QString &clstrFileName);
    void Raw_Menu_File_CreateLocal();
    void Raw_Menu_File_Import(const QString &clstrFileName);
    void Raw_Menu_File_Import();
    void Raw_Menu_File_RealTimeImport(const QString &clstrFileName);
    void Raw_Menu_File_RealTimeImport();
    void Raw_Menu_File_RealTimeStop();
    void Raw_Menu_File_RealTimeSamba();
    void Raw_Menu_File_QuitApp();
    void Raw_Menu_File_Close();
    void Raw_Menu_File_RecentTriggered(const QString &clstrFileName);
    void Raw_Menu_Settings_Load(const QString &clstrSettingsFile);
    void Raw_Menu_Settings_Load();
    void Raw_Menu_Settings_Save(const QString &clstrSettingsFile);
    void Raw_Menu_Settings_Save();
    void Raw_Menu_Settings_Diagram_PowerRange();
    void Raw_Menu_Settings_Diagram_FontSize();
    void Raw_Menu_Settings_Diagram_Color_Xy();
    void Raw_Menu_Settings_Diagram_Color_Spectrum();
    void Raw_Menu_Settings_Diagram_Color_DensityXy();
    void Raw_Menu_Settings_Diagram_Color_WaterFall();
    void Raw_Menu_Sql_RegenerateCache();
    void Raw_DocWindow_VisibilityChanged(bool);

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    OndaroPrompt *Prompt() const { return m_pclPrompt; }
    bool IsSqlOpen() const;
    // Asks to create a local database beside the monitor file when none is open; true when
    // one is open afterwards.
    bool EnsureDatabaseFor(const QString &clstrMonitorFile);
    void AddRecent();
    QProgressDialog *CreateProgress(const QString &clstrLabel, bool bAutoClose, QList<QMetaObject::Connection> *plstLinks);
    void EndProgress(QProgressDialog *pclProgress, const QList<QMetaObject::Connection> &lstLinks);
    QString SettingsFileStart() const;
    // One colour table in the colour dialog; taken over, saved and redrawn only on Ok.
    template <class W>
    void EditColours(uint32_t *pulTable, const char *const *ppcNames, int lCount);
    int RunDialog(QDialog *pclDialog);

    COndaroViewerDoc *m_pclDoc = nullptr;
    CMeasurementProgress *m_pclMeasurementProgress = nullptr;
    QDeskWindowServices *m_pclServices = nullptr;
    OndaroPrompt *m_pclPrompt = nullptr;
    OndaroPrompt *m_pclOwnPrompt = nullptr;
    std::function<int(QDialog *)> m_fnRunDialog;

    StructDockWindow m_astDockWindows[DockCount];
    QMenu *m_apclMenus[MaxMenus] = {};
    quint8 m_ucMenuCount = 0;
    int32_t m_lSambaAction = -1;
    int32_t m_alStyleActions[3] = {-1, -1, -1};
    QAction *m_apclActions[MaxActions] = {};
    quint8 m_ucActionCount = 0;
    QDockWidget *m_apclDocks[DockCount] = {};
    quint8 m_ucDockCounter = 0;
    CWidgetLocation *m_pclLocation = nullptr;
    CWidgetLocationTime *m_pclLocationTime = nullptr;

    QString m_clstrCurrentFile;
    bool m_bPendingOpen = false;
    QRecentFileList *m_pclRecentFiles = nullptr;
    QTimer *m_pclTimer = nullptr;
    int m_iDockBuilds = 0;
    int m_iMenuBuilds = 0;
};
