/*
 * The configuration program's main window builds the dock pages over one QOndaroConfigDoc, along
 * with the menus and the toolbar. It turns menu, toolbar, drop, recent-file and start-up requests
 * into the document's open, create, close, import and export calls. Two views, record and event,
 * show different docks, and each view's dock layout is saved in the document's settings under its
 * own key. External triggers arrive queued through QSystemSignalling, and a single-shot timer
 * folds reload requests into one list update. Construction order matters: docks exist before the
 * menus, and a new translation rebuilds everything in that same order.
 */
#include "qondaroconfigmainwindow.h"

#include "appsupport/apptranslation.h"
#include "appsupport/dialogscreen.h"
#include "appsupport/prompt.h"
#include "appsupport/recentfilelist.h"
#include "appsupport/toolbarreach.h"
#include "configstartup.h"
#include "confighelpers.h"
#include "qmodelconfiglists.h"
#include "qondaroconfigdoc.h"
#include "qwidget/qwidgetassignconfig.h"
#include "qwidget/qtreeviewconfiglists.h"
#include "qwidget/qwidgetconfiglists.h"
#include "signalling/systemsignalling.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressDialog>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// The table is indexed by the Dock_ values. saveState and restoreState match docks by these object
// names, so a renamed dock loses its saved place; the titles are translated where the docks are
// made.
const StructConfigDock kDocks[CMainWindow::DockCount] = {
    {QT_TRANSLATE_NOOP("CMainWindow", "Record configuration"), "Widget_List_RecordConfig"},
    {QT_TRANSLATE_NOOP("CMainWindow", "Event configuration"), "Widget_List_EventConfig"},
    {QT_TRANSLATE_NOOP("CMainWindow", "Device + SDR"), "Widget_List_DeviceSdr"},
    {QT_TRANSLATE_NOOP("CMainWindow", "New assignment"), "Widget_Page_NewAssign"},
    {QT_TRANSLATE_NOOP("CMainWindow", "Assigned records"), "Widget_List_RecordAssign"},
    {QT_TRANSLATE_NOOP("CMainWindow", "Assigned events"), "Widget_List_EventAssign"},
};

// These are the settings keys: the auto-load switch and its file, the recent list, and one saved
// dock layout per view.
const char kKeyAutoLoad[] = "AutoLoadFile";
const char kKeyAutoLoadName[] = "AutoLoadFileName";
const char kKeyRecent[] = "RecentFiles";
const char kKeyStateRecord[] = "windowState_RecordCfg";
const char kKeyStateEvent[] = "windowState_EventCfg";

// A name of the kind when the suffix text stands after the first character.
bool hasKind(const QString &name, const char *suffix) { return name.indexOf(QLatin1String(suffix)) > 0; }
}

// A prompt passed in stays the caller's. Without one, the window makes its own OndaroWidgetPrompt
// and deletes it at the end; a non-null m_pOwnPrompt marks that widget boxes are shown.
CMainWindow::CMainWindow(QWidget *parent, Qt::WindowFlags flags, OndaroPrompt *prompt) : QMainWindow(parent, flags)
{
    m_pDoc = new QOndaroConfigDoc();
    if (prompt) {
        m_pPrompt = prompt;
    } else {
        m_pOwnPrompt = new OndaroWidgetPrompt(this);
        m_pPrompt = m_pOwnPrompt;
    }
    // The document, its window services and this window all ask through the same prompt.
    m_pDoc->SetPrompt(m_pPrompt);
    m_pServices = new QDeskWindowServices(this, DeskProgram_Config);
    m_pServices->SetSettings(m_pDoc->Settings());
    m_pServices->setPrompt(m_pPrompt);
    connect(m_pServices, &QDeskWindowServices::Signal_forceToRedraw, this, &CMainWindow::Signal_forceToRedraw);
    // The recent list, the signalling and the reload timer are owned here and deleted in the
    // destructor.
    m_pRecentFiles = new QRecentFileList();
    m_pSignalling = new QSystemSignalling();
    m_pReloadTimer = new QTimer();

    // The recent-file actions are made before CreateMenus hands the list its File menu.
    m_pRecentFiles->CreateActions();
    connect(m_pRecentFiles, &QRecentFileList::RecentTriggered, this, &CMainWindow::Raw_Menu_File_RecentTriggered);

    CreateTrayIcon();
    // Docks come before the menus because createPopupMenu in CreateMenus builds the Windows menu
    // from the docks present at that time.
    CreateDockWindows();
    CreateMenus();
    CreateToolBar();
    UpdateAutoLoadAction();

    m_pServices->ApplyGuiStyle();
    // Without a saved layout the window opens on a share of the screen's free area, centred,
    // so that the docks get room; a saved geometry replaces this (kept inside the free area).
    OndaroDialogScreen::OpenInFreeArea(this);
    Raw_Menu_View_RestoreWindow();
    setAcceptDrops(true);

    // The connection is queued, so a quit asked for during start-up loading runs once control is
    // back in the event loop.
    connect(this, &CMainWindow::Signal_QuitApp, this, &CMainWindow::QuitApp, Qt::QueuedConnection);
    if (!m_pSignalling || !connect(m_pSignalling, &QSystemSignalling::Signal_Trigger, this,
                                   &CMainWindow::Slot_ExternalTrigger, Qt::QueuedConnection))
        QCoreApplication::exit(ConfigStartup::Exit_TriggerConnect);
    if (!connect(m_pReloadTimer, &QTimer::timeout, this, &CMainWindow::Slot_ReloadSql))
        QCoreApplication::exit(ConfigStartup::Exit_RunError);
    // The timer fires once, one second after it starts. Slot_ExternalTrigger starts it only when
    // it is idle, so reload triggers arriving within that second give one reload.
    m_pReloadTimer->setSingleShot(true);
    m_pReloadTimer->setInterval(1000);
    m_pReloadTimer->setTimerType(Qt::VeryCoarseTimer);
}

CMainWindow::~CMainWindow()
{
    // The waiting threads end before the window they signal goes.
    delete m_pSignalling;
    m_pSignalling = nullptr;
    delete m_pReloadTimer;
    m_pReloadTimer = nullptr;
    // The pages show the document's models: they go before the document.
    for (QDockWidget *&dock : m_apDocks) {
        delete dock;
        dock = nullptr;
    }
    // The recent list goes before the document that hands out its settings.
    delete m_pRecentFiles;
    m_pRecentFiles = nullptr;
    delete m_pDoc;
    m_pDoc = nullptr;
    // The window's own prompt goes last, after the document that used it.
    delete m_pOwnPrompt;
    m_pOwnPrompt = nullptr;
}

// A database counts as given only when it has a name; processNoGui takes it once at start-up and
// then clears the flag.
void CMainWindow::SetDatabase(const QString &clstrFile, bool bGiven)
{
    m_clstrDatabaseFile = clstrFile;
    m_bDatabaseGiven = bGiven && !clstrFile.isEmpty();
}

// Looks an action up by the untranslated text kept in its ondaroText property, so the lookup works
// in every language; returns null when none matches.
QAction *CMainWindow::MenuAction(const QString &clstrText) const
{
    for (QAction *action : m_lstActions)
        if (action && action->property("ondaroText").toString() == clstrText)
            return action;
    return nullptr;
}

// ---- construction steps --------------------------------------------------------------------

void CMainWindow::CreateTrayIcon() { m_pServices->CreateTrayIcon(); }

// This also runs on a new translation. The old docks are taken out, disconnected and deleted
// before new ones are made, and every pointer in m_apDocks is replaced.
void CMainWindow::CreateDockWindows()
{
    setDockOptions(QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks | QMainWindow::GroupedDragging);
    for (QDockWidget *&dock : m_apDocks) {
        if (!dock)
            continue;
        removeDockWidget(dock);
        disconnect(dock, nullptr, this, nullptr);
        delete dock;
        dock = nullptr;
    }

    for (int i = 0; i < DockCount; ++i) {
        auto *dock = new QDockWidget(tr(kDocks[i].pcTitle), this);
        dock->setObjectName(QLatin1String(kDocks[i].pcObjectName));
        dock->setAllowedAreas(Qt::AllDockWidgetAreas);
        // Docks stay hidden until a view shows them.
        dock->hide();
        connect(dock, &QDockWidget::visibilityChanged, this, &CMainWindow::Raw_DocWindow_VisibilityChanged);
        m_apDocks[i] = dock;
    }

    // The list pages: each in an inner window with its "Search" bar on top and its "New/Delete"
    // bar below, which the page fills; the assignment page in the dock "New assignment".
    for (int i = 0; i < DockCount; ++i) {
        // The assignment page goes straight into its dock and is redrawn together with the window.
        if (i == Dock_NewAssign) {
            auto *page = new QWidgetAssignConfig(m_pDoc, m_pPrompt);
            connect(this, &CMainWindow::Signal_forceToRedraw, page, &QWidgetAssignConfig::forceToRedraw);
            m_apDocks[i]->setWidget(page);
            continue;
        }
        QWidgetConfigListPage *page = nullptr;
        switch (i) {
        case Dock_RecordCfg: page = new QWidgetRecordCfg(m_pDoc, m_pPrompt); break;
        case Dock_EventCfg: page = new QWidgetEventCfg(m_pDoc, m_pPrompt); break;
        case Dock_DeviceSdr: page = new QWidgetDeviceSdr(m_pDoc, m_pPrompt); break;
        case Dock_AssignedRecord: page = new QWidgetAssigendRecord(m_pDoc, m_pPrompt); break;
        default: page = new QWidgetAssigendEvent(m_pDoc, m_pPrompt); break;
        }
        // Names are derived from the dock's name, e.g. "Page_Widget_List_RecordConfig" and
        // "Tree_Widget_List_RecordConfig".
        page->setObjectName(QStringLiteral("Page_") + QLatin1String(kDocks[i].pcObjectName));
        page->TreeView()->setObjectName(QStringLiteral("Tree_") + QLatin1String(kDocks[i].pcObjectName));
        // An inner main window gives each page its own toolbar areas inside the dock.
        auto *inner = new QMainWindow();
        inner->setCentralWidget(page);
        const char *barTitles[2] = {QT_TR_NOOP("Search"), QT_TR_NOOP("New/Delete")};
        const Qt::ToolBarArea barAreas[2] = {Qt::TopToolBarArea, Qt::BottomToolBarArea};
        // k 0 is the Search bar at the top and k 1 the New/Delete bar at the bottom; the page is
        // given each bar with its index.
        for (int k = 0; k < 2; ++k) {
            auto *bar = new QToolBar(tr(barTitles[k]), inner);
            bar->setObjectName(QStringLiteral("ToolBar_Tools_Result"));
            bar->setOrientation(Qt::Horizontal);
            bar->setAllowedAreas(Qt::AllToolBarAreas);
            bar->setFloatable(false);
            inner->addToolBar(barAreas[k], bar);
            OndaroToolBarReach::ShowExtensionButton(bar);
            page->SetToolBar(bar, k);
        }
        m_apDocks[i]->setWidget(inner);
    }
    // All docks go to the left area, hidden; EnterView or DefaultLayout later places and shows
    // them.
    for (QDockWidget *dock : m_apDocks) {
        addDockWidget(Qt::LeftDockWidgetArea, dock, Qt::Horizontal);
        dock->hide();
    }
}

void CMainWindow::CreateMenus()
{
    // This also runs on a new translation. Old menus are deleted later from the event loop rather
    // than at once. The action list, the auto-load pointer and the style pointers into the old
    // menus are reset.
    menuBar()->clear();
    for (QMenu *menu : m_lstMenus)
        if (menu)
            menu->deleteLater();
    m_lstMenus.clear();
    m_lstActions.clear();
    m_pAutoLoadAction = nullptr;
    for (QAction *&action : m_apStyleActions)
        action = nullptr;

    // Each entry keeps its untranslated text for MenuAction; an empty tip or an empty key sequence
    // is left unset.
    auto addEntry = [this](QMenu *menu, const char *text, const char *tip, const QKeySequence &key) {
        QAction *action = menu->addAction(tr(text));
        action->setProperty("ondaroText", QLatin1String(text));
        const QString status = tr(tip);
        if (!status.isEmpty())
            action->setStatusTip(status);
        if (!key.isEmpty())
            action->setShortcut(key);
        m_lstActions << action;
        return action;
    };

    QMenu *file = menuBar()->addMenu(tr("File"));
    m_lstMenus << file;
    connect(addEntry(file, QT_TR_NOOP("Connect SQL-DB..."), QT_TR_NOOP("Open a SQL-DB"), QKeySequence(Qt::CTRL + Qt::Key_O)),
            &QAction::triggered, this, [this] { Raw_Menu_File_Connect(QString()); });
    connect(addEntry(file, QT_TR_NOOP("Create local SQL-DB..."), QT_TR_NOOP("Create local SQLite database"),
                     QKeySequence(Qt::CTRL + Qt::Key_N)),
            &QAction::triggered, this, [this] { Raw_Menu_File_CreateLocal(QString()); });
    file->addSeparator();
    connect(addEntry(file, QT_TR_NOOP("Import Configure File..."), QT_TR_NOOP("Import data to SQL-DB"),
                     QKeySequence(Qt::CTRL + Qt::Key_I)),
            &QAction::triggered, this, [this] { Raw_Menu_File_Import(QString()); });
    file->addSeparator();
    // The recent files form a submenu of File; it is listed so that the next rebuild deletes it.
    m_pRecentFiles->Init(file, tr("Load Recent"), m_pDoc->Settings());
    if (m_pRecentFiles->submenu())
        m_lstMenus << m_pRecentFiles->submenu();
    m_pAutoLoadAction = addEntry(file, QT_TR_NOOP("Auto load DB at start"), QT_TR_NOOP("Loads last DB when program starts"),
                                 QKeySequence());
    m_pAutoLoadAction->setCheckable(true);
    connect(m_pAutoLoadAction, &QAction::triggered, this, &CMainWindow::Raw_Menu_File_AuotLoad);
    file->addSeparator();
    connect(addEntry(file, QT_TR_NOOP("Close SQL-DB..."), QT_TR_NOOP("Close SQL-DB"), QKeySequence(Qt::CTRL + Qt::Key_C)),
            &QAction::triggered, this, &CMainWindow::Raw_Menu_File_Close);
    connect(addEntry(file, QT_TR_NOOP("Quit"), QT_TR_NOOP("Quit"), QKeySequence(Qt::CTRL + Qt::Key_Q)),
            &QAction::triggered, this, &CMainWindow::Raw_Menu_File_QuitApp);

    // The Windows menu is the one createPopupMenu returns, with a toggle for each dock present. It
    // is parented to the menu bar with its own window flags, so it stays a popup, and it is listed
    // for deletion at the next rebuild.
    QMenu *windows = createPopupMenu();
    if (windows) {
        windows->setTitle(tr("Windows"));
        windows->setParent(menuBar(), windows->windowFlags());
        menuBar()->addMenu(windows);
        m_lstMenus << windows;
    }

    QMenu *view = menuBar()->addMenu(tr("View"));
    m_lstMenus << view;
    connect(addEntry(view, QT_TR_NOOP("Save Windows"), QT_TR_NOOP("Save size and state of windows"), QKeySequence()),
            &QAction::triggered, this, &CMainWindow::Raw_Menu_View_SaveWindow);
    connect(addEntry(view, QT_TR_NOOP("Restore Windows"), QT_TR_NOOP("Restore size and state of windows"), QKeySequence()),
            &QAction::triggered, this, &CMainWindow::Raw_Menu_View_RestoreWindow);
    view->addSeparator();
    // The Language menu appears only when translations exist. UniqueConnection keeps a rebuild
    // from connecting twice, and the queued call runs the rebuild from the event loop, after the
    // language menu's own code has returned.
    if (g_AppTranslation.CountLanguages() > 0) {
        QMenu *language = view->addMenu(tr("Language"));
        m_lstMenus << language;
        g_AppTranslation.CreateLanguageMenu(language);
        connect(&g_AppTranslation, &CAppTranslation::SignalNewTranslation, this, &CMainWindow::Raw_SlotNewTranslation,
                Qt::ConnectionType(Qt::UniqueConnection | Qt::QueuedConnection));
        view->addSeparator();
    }
    connect(addEntry(view, QT_TR_NOOP("Open User Guide"), QT_TR_NOOP("Open User Guide"), QKeySequence(Qt::CTRL + Qt::Key_H)),
            &QAction::triggered, this, &CMainWindow::Raw_Menu_View_OpenReadMe);
    view->addSeparator();
    // Without Fusion the three style actions stay null, and the services are handed nulls.
    if (m_pServices->FusionAvailable()) {
        view->addSeparator();
        m_apStyleActions[0] = addEntry(view, QT_TR_NOOP("View in default style"), QT_TR_NOOP("Default windows style for GUI"),
                                       QKeySequence());
        m_apStyleActions[1] = addEntry(view, QT_TR_NOOP("View in Fusion style"), QT_TR_NOOP("Fusion style for GUI"),
                                       QKeySequence());
        m_apStyleActions[2] = addEntry(view, QT_TR_NOOP("View in dark Fusion style"), QT_TR_NOOP("Dark Fusion style for GUI"),
                                       QKeySequence());
        for (QAction *action : m_apStyleActions)
            action->setCheckable(true);
        connect(m_apStyleActions[0], &QAction::triggered, this, &CMainWindow::Raw_Menu_View_WindowStyle);
        connect(m_apStyleActions[1], &QAction::triggered, this, &CMainWindow::Raw_Menu_View_FusionStyle);
        connect(m_apStyleActions[2], &QAction::triggered, this, &CMainWindow::Raw_Menu_View_DarkFusionStyle);
        view->addSeparator();
        connect(addEntry(view, QT_TR_NOOP("Default window settings"), QT_TR_NOOP("Set back doc windows to factory default"),
                         QKeySequence()),
                &QAction::triggered, this, &CMainWindow::Raw_Menu_View_Reset_Windows);
        view->addSeparator();
    }
    m_pServices->SetStyleActions(m_apStyleActions[0], m_apStyleActions[1], m_apStyleActions[2]);
    connect(addEntry(view, QT_TR_NOOP("About Qt..."), QT_TR_NOOP("About Qt..."), QKeySequence()), &QAction::triggered,
            this, &CMainWindow::Raw_Menu_View_AboutQt);
    // The property keeps the untranslated "About %1..." while the text that is shown carries the
    // program name.
    QAction *about = addEntry(view, QT_TR_NOOP("About %1..."), QT_TR_NOOP("About..."), QKeySequence());
    about->setText(tr("About %1...").arg(QGuiApplication::applicationDisplayName()));
    connect(about, &QAction::triggered, this, &CMainWindow::Raw_Menu_View_AboutPrg);
}

// A rebuild replaces the old toolbar. The four actions carry their index 0 to 3 as data and are
// wired by that position.
void CMainWindow::CreateToolBar()
{
    if (m_pToolBar) {
        removeToolBar(m_pToolBar);
        delete m_pToolBar;
        m_pToolBar = nullptr;
    }
    m_pToolBar = new QToolBar(tr("Configuration tools"), this);
    m_pToolBar->setObjectName(QStringLiteral("ToolBar_Main_Config"));
    m_pToolBar->setOrientation(Qt::Horizontal);
    m_pToolBar->setAllowedAreas(Qt::AllToolBarAreas);
    m_pToolBar->setFloatable(false);
    addToolBar(Qt::TopToolBarArea, m_pToolBar);
    OndaroToolBarReach::ShowExtensionButton(m_pToolBar);
    m_lstToolBarActions.clear();

    const struct {
        const char *text;
        const char *tip;
    } entries[4] = {
        {QT_TR_NOOP("Load"), QT_TR_NOOP("Load configuration file")},
        {QT_TR_NOOP("Export"), QT_TR_NOOP("Export configuration file")},
        {QT_TR_NOOP("View Record"), QT_TR_NOOP("View setting for add and assign Record configuration")},
        {QT_TR_NOOP("View Event"), QT_TR_NOOP("View setting for add and assign Event configuration")},
    };
    for (int i = 0; i < 4; ++i) {
        QAction *action = m_pToolBar->addAction(tr(entries[i].text));
        action->setToolTip(tr(entries[i].tip));
        action->setData(i);
        m_lstToolBarActions << action;
    }
    connect(m_lstToolBarActions[0], &QAction::triggered, this, [this] { Raw_Menu_File_Import(QString()); });
    connect(m_lstToolBarActions[1], &QAction::triggered, this, &CMainWindow::Raw_Toolbar_Export);
    connect(m_lstToolBarActions[2], &QAction::triggered, this, &CMainWindow::Raw_Toolbar_RecordCfg);
    connect(m_lstToolBarActions[3], &QAction::triggered, this, &CMainWindow::Raw_Toolbar_EventCfg);
}

// Shows the auto-load file by its name without folders, cut to 63 characters. Either slash
// separates: with "C:\db\cfg.veldb" the last backslash gives cut, and the entry reads "Auto load
// 'cfg.veldb' at start".
void CMainWindow::UpdateAutoLoadAction()
{
    if (!m_pAutoLoadAction)
        return;
    QSettings *settings = m_pDoc->Settings();
    const bool on = settings ? settings->value(QLatin1String(kKeyAutoLoad), false).toBool() : false;
    const QString name = settings ? settings->value(QLatin1String(kKeyAutoLoadName)).toString() : QString();
    m_pAutoLoadAction->setChecked(on);
    if (!on) {
        m_pAutoLoadAction->setText(tr("Auto load DB at start"));
        return;
    }
    const int cut = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    const QString fileName = name.mid(cut + 1).left(63);
    // Auto load switched on without a file name is reported, and the entry keeps its previous
    // text.
    if (fileName.isEmpty()) {
        Prompt()->critical(tr("File Error"), tr("No data base loaded!"));
        return;
    }
    m_pAutoLoadAction->setText(tr("Auto load '%1' at start").arg(fileName));
}

// ---- views ---------------------------------------------------------------------------------

void CMainWindow::EnterView(quint8 ucView)
{
    // Enters a view and restores its saved layout. Switching from the other view first saves that
    // view's layout under its key. Entering the same view again counts repeats: the first three
    // repeats still restore, while the fourth (m_ucViewRepeat 4) resets the count and lays out the
    // defaults. Raw_Menu_View_Reset_Windows presets 4 to reach that at once.
    const quint8 other = ucView == View_Record ? View_Event : View_Record;
    const char *key = ucView == View_Record ? kKeyStateRecord : kKeyStateEvent;
    const char *otherKey = ucView == View_Record ? kKeyStateEvent : kKeyStateRecord;
    QSettings *settings = m_pDoc->Settings();

    bool useSaved = true;
    if (m_ucView == ucView) {
        if (++m_ucViewRepeat > 3) {
            m_ucViewRepeat = 0;
            useSaved = false;
        }
    } else if (m_ucView == other) {
        if (settings)
            settings->setValue(QLatin1String(otherKey), saveState(0));
        m_ucViewRepeat = 0;
    }
    m_ucView = ucView;

    bool restored = false;
    if (settings && useSaved) {
        const QByteArray state = settings->value(QLatin1String(key)).toByteArray();
        // An empty or rejected saved state falls back to the default layout, which sets the
        // visibility itself.
        restored = !state.isEmpty() && restoreState(state, 0);
    }
    if (!restored) {
        DefaultLayout(ucView);
        return;
    }
    const bool record = ucView == View_Record;
    // Visibility follows the order of kDocks. The record view shows the record, device and
    // assignment docks, and the event view the event and assignment docks; both show the new
    // assignment and the assigned records.
    const bool visible[DockCount] = {record, !record, record, true, true, !record};
    for (int i = 0; i < DockCount; ++i)
        m_apDocks[i]->setVisible(visible[i]);
}

void CMainWindow::DefaultLayout(quint8 ucView)
{
    // All docks are taken out and added again in the order of the view's table, the hidden ones
    // too, so that every dock is placed.
    for (QDockWidget *dock : m_apDocks)
        removeDockWidget(dock);
    struct Place {
        int dock;
        Qt::DockWidgetArea area;
        Qt::Orientation orientation;
        bool visible;
    };
    const Place record[DockCount] = {
        {Dock_RecordCfg, Qt::LeftDockWidgetArea, Qt::Vertical, true},
        {Dock_DeviceSdr, Qt::LeftDockWidgetArea, Qt::Horizontal, true},
        {Dock_NewAssign, Qt::LeftDockWidgetArea, Qt::Horizontal, true},
        {Dock_AssignedRecord, Qt::LeftDockWidgetArea, Qt::Horizontal, true},
        {Dock_EventCfg, Qt::LeftDockWidgetArea, Qt::Horizontal, false},
        {Dock_AssignedEvent, Qt::LeftDockWidgetArea, Qt::Horizontal, false},
    };
    const Place event[DockCount] = {
        {Dock_EventCfg, Qt::LeftDockWidgetArea, Qt::Vertical, true},
        {Dock_AssignedRecord, Qt::LeftDockWidgetArea, Qt::Horizontal, true},
        {Dock_NewAssign, Qt::LeftDockWidgetArea, Qt::Horizontal, true},
        {Dock_AssignedEvent, Qt::RightDockWidgetArea, Qt::Vertical, true},
        {Dock_RecordCfg, Qt::LeftDockWidgetArea, Qt::Horizontal, false},
        {Dock_DeviceSdr, Qt::LeftDockWidgetArea, Qt::Horizontal, false},
    };
    const Place *places = ucView == View_Event ? event : record;
    QList<QDockWidget *> shown;
    for (int i = 0; i < DockCount; ++i) {
        QDockWidget *dock = m_apDocks[places[i].dock];
        addDockWidget(places[i].area, dock, places[i].orientation);
        dock->setVisible(places[i].visible);
        if (places[i].visible)
            shown << dock;
    }
    // The docks side by side share the window's width evenly: a page that is still empty (the
    // new assignment before a selection) would otherwise be left a sliver.
    if (!shown.isEmpty()) {
        // Example: a window 1200 pixels wide with four docks shown gives each 300; qMax keeps each
        // share at least 1.
        QList<int> widths;
        for (int i = 0; i < shown.size(); ++i)
            widths << qMax(1, width() / shown.size());
        resizeDocks(shown, widths, Qt::Horizontal);
    }
}

void CMainWindow::Raw_Toolbar_RecordCfg() { EnterView(View_Record); }

void CMainWindow::Raw_Toolbar_EventCfg() { EnterView(View_Event); }

// Without a view yet, the record defaults are laid out; otherwise a repeat count of 4 makes
// EnterView lay out the current view's defaults.
void CMainWindow::Raw_Menu_View_Reset_Windows()
{
    if (m_ucView == View_None) {
        m_ucView = View_Record;
        m_ucViewRepeat = 0;
        DefaultLayout(View_Record);
        return;
    }
    m_ucViewRepeat = 4;
    EnterView(m_ucView);
}

// ---- save, restore, styles, About ----------------------------------------------------------

void CMainWindow::Raw_Menu_View_SaveWindow()
{
    // Saves the window geometry through the services and the current view's dock layout under that
    // view's key; with no view entered, only the geometry is saved.
    QSettings *settings = m_pDoc->Settings();
    if (!settings)
        return;
    m_pServices->Raw_Menu_View_SaveWindow();
    if (m_ucView == View_Record)
        settings->setValue(QLatin1String(kKeyStateRecord), saveState(0));
    else if (m_ucView == View_Event)
        settings->setValue(QLatin1String(kKeyStateEvent), saveState(0));
}

void CMainWindow::Raw_Menu_View_RestoreWindow()
{
    // The geometry comes first, then the current view is entered again.
    m_pServices->RestoreGeometry();
    if (m_ucView != View_None) {
        m_ucViewRepeat = 0;
        const quint8 view = m_ucView;
        m_ucView = View_None; // enter it again as a fresh view: its saved layout is restored
        EnterView(view);
    }
}

void CMainWindow::Raw_Menu_View_AboutQt()
{
    // With the window's own prompt, Qt's About box is shown; a prompt given from outside gets a
    // plain text with Qt's version instead.
    if (m_pOwnPrompt)
        QMessageBox::aboutQt(this, QGuiApplication::applicationDisplayName());
    else
        Prompt()->about(QGuiApplication::applicationDisplayName(), tr("This program uses Qt version %1.").arg(QLatin1String(qVersion())));
}

void CMainWindow::Raw_Menu_View_AboutPrg() { m_pServices->Raw_Menu_View_AboutPrg(); }
void CMainWindow::Raw_Menu_View_OpenReadMe() { m_pServices->Raw_Menu_View_OpenReadMe(); }
void CMainWindow::Raw_Menu_View_WindowStyle() { m_pServices->Raw_Menu_View_WindowStyle(); }
void CMainWindow::Raw_Menu_View_FusionStyle() { m_pServices->Raw_Menu_View_FusionStyle(); }
void CMainWindow::Raw_Menu_View_DarkFusionStyle() { m_pServices->Raw_Menu_View_DarkFusionStyle(); }
void CMainWindow::Raw_TrayIconActivated(QSystemTrayIcon::ActivationReason eReason)
{
    m_pServices->Raw_TrayIconActivated(eReason);
}
void CMainWindow::Raw_DocWindow_VisibilityChanged(bool) {}

// Rebuilds the pages, menus and toolbar in the new language. The layout is saved first and
// restored last, since new docks start hidden.
void CMainWindow::Raw_SlotNewTranslation()
{
    Raw_Menu_View_SaveWindow();
    CreateTrayIcon();
    CreateDockWindows();
    CreateMenus();
    CreateToolBar();
    UpdateAutoLoadAction();
    m_pServices->ApplyGuiStyle();
    Raw_Menu_View_RestoreWindow();
}

// ---- file actions --------------------------------------------------------------------------

void CMainWindow::Report(const QString &clstrTitle, const QString &clstrText)
{
    // Without a window, a failure is counted for processNoGui and written to the error log instead
    // of a box.
    if (m_bNoGui) {
        ++m_iNoGuiFailures;
        qCritical().noquote() << clstrText;
        return;
    }
    Prompt()->critical(clstrTitle, clstrText);
}

QString CMainWindow::DefaultDatabasePath() const
{
    // The result is the platform's app data folder plus "/OndaroConfig.veldb".
    return QStringLiteral("%1/OndaroConfig.%2")
        .arg(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), QStringLiteral("veldb"));
}

void CMainWindow::RemoveRecent(const QString &clstrFile)
{
    // A list without actions gets them before a file is removed.
    if (m_pRecentFiles->maximum() == 0)
        m_pRecentFiles->CreateActions();
    QString name = clstrFile.left(259);
    m_pRecentFiles->RemoveFile(name, m_pDoc->Settings(), QLatin1String(kKeyRecent));
    m_pRecentFiles->UpdateActions();
}

void CMainWindow::AddRecent(const QString &clstrFile)
{
    QString name = clstrFile;
    m_pRecentFiles->AddFile(name, m_pDoc->Settings(), QLatin1String(kKeyRecent));
    m_pRecentFiles->UpdateActions();
}

void CMainWindow::Raw_Menu_File_Connect(const QString &clstrFileName)
{
    // An empty name asks for one, starting at the default database; mkdir makes only the last
    // folder of that path.
    QString name = clstrFileName;
    if (name.isEmpty()) {
        const QString preset = DefaultDatabasePath();
        QDir().mkdir(QFileInfo(preset).absolutePath());
        name = Prompt()->openFileName(tr("Choose SQLite database filename"), preset,
                                      tr("%1 (*.%1);;All (*.*)").arg(QStringLiteral("veldb")));
        if (name.isEmpty())
            return;
    }
    // A file that is gone leaves the recent list, and the open database is closed before the error
    // is shown.
    if (!QFileInfo::exists(name)) {
        RemoveRecent(name);
        Raw_Menu_File_Close();
        Report(tr("Error"), tr("Can not open SQL-DB: SQLite file does not exits!"));
        return;
    }
    // The current database closes before the other one opens.
    Raw_Menu_File_Close();
    // OpenSqlDb refuses a file without the five configuration tables.
    const QString error = m_pDoc->OpenSqlDb(name);
    if (!error.isEmpty()) {
        m_clstrDatabaseFile.clear();
        Report(tr("Error"), error);
        // After an error the window names no database file; when nothing is left open, the window
        // is cleared and no recent entry is added.
        if (!m_pDoc->IsSqlOpen()) {
            Raw_Menu_File_Close();
            return;
        }
    } else {
        m_clstrDatabaseFile = name;
    }
    // The title bar shows the open file, and the window starts unmodified.
    setWindowFilePath(m_clstrDatabaseFile);
    setWindowModified(false);
    if (!m_clstrDatabaseFile.isEmpty())
        AddRecent(m_clstrDatabaseFile);
}

void CMainWindow::Raw_Menu_File_CreateLocal(const QString &clstrFileName)
{
    // The open database closes first, even before the name is asked for.
    m_pDoc->CloseSqlDb();
    QString name = clstrFileName;
    if (name.isEmpty()) {
        const QString preset = DefaultDatabasePath();
        QDir().mkdir(QFileInfo(preset).absolutePath());
        name = Prompt()->saveFileName(tr("Choose SQLite database filename"), preset,
                                      tr("SQLite (*.%1);;All (*.*)").arg(QStringLiteral("veldb")));
        if (name.isEmpty())
            return;
    }
    // An existing file is removed only after Yes, and creation stops when it cannot be removed.
    if (QFileInfo::exists(name)) {
        if (Prompt()->question(tr("Error"), tr("SQLite DB exists already!\nDo you want delete it?"),
                               QMessageBox::Yes | QMessageBox::Abort, QMessageBox::Abort) != QMessageBox::Yes)
            return;
        if (!QFile::remove(name)) {
            Prompt()->critical(tr("Error"), tr("Can not delete SQLite file!\n<%1>").arg(name));
            return;
        }
    }
    // CreateSqlDb closes again on failure, so an error leaves no database open.
    const QString error = m_pDoc->CreateSqlDb(name);
    if (!error.isEmpty()) {
        m_clstrDatabaseFile.clear();
        Prompt()->critical(tr("Error"), error);
    } else {
        m_clstrDatabaseFile = name;
    }
    setWindowFilePath(m_clstrDatabaseFile);
    setWindowModified(true);
    if (!m_clstrDatabaseFile.isEmpty())
        AddRecent(m_clstrDatabaseFile);
}

void CMainWindow::Raw_Menu_File_Close()
{
    m_pDoc->CloseSqlDb();
    m_clstrDatabaseFile.clear();
    setWindowFilePath(QString());
    setWindowModified(false);
}

// Imports one given file, or the files chosen in a dialog that starts at the open database's path.
// Without an open database, a windowless run fails; with a window, the user may have a local
// database created first. Progress is shown only with a window.
void CMainWindow::Raw_Menu_File_Import(const QString &clstrFileName)
{
    QStringList files;
    if (!clstrFileName.isEmpty())
        files << clstrFileName;
    else
        files = Prompt()->openFileNames(tr("Choose Configuration file"), m_clstrDatabaseFile,
                                        tr("%1 (*.%1);;All (*.*)").arg(QStringLiteral("velcfg")));
    if (files.isEmpty())
        return;

    if (!m_pDoc->IsSqlOpen()) {
        if (m_bNoGui) {
            ++m_iNoGuiFailures;
            qCritical().noquote() << tr("Can not import <%1>: No SQL-DB open!").arg(files.join(QStringLiteral(", ")));
            return;
        }
        if (Prompt()->question(tr("Error"), tr("No SQL-DB open!\nDo you want to create a local one?"),
                               QMessageBox::Yes | QMessageBox::Abort, QMessageBox::Abort) != QMessageBox::Yes)
            return;
        if (ConfigStartup::IsHandOverFile(files.first())) {
            // A hand-over file lives in a folder that is emptied at logout: the database goes
            // to the program's own default place (opened when it is there already).
            const QString preset = DefaultDatabasePath();
            // mkpath makes every missing folder of the default path.
            QDir().mkpath(QFileInfo(preset).absolutePath());
            if (QFileInfo::exists(preset))
                Raw_Menu_File_Connect(preset);
            else
                Raw_Menu_File_CreateLocal(preset);
        } else {
            // The database is named after the first configuration file by
            // ConfigStartup::DatabaseNameFor.
            Raw_Menu_File_CreateLocal(ConfigStartup::DatabaseNameFor(files.first()));
        }
        // A cancelled or failed creation or connection ends the import.
        if (!m_pDoc->IsSqlOpen()) {
            m_clstrDatabaseFile.clear();
            return;
        }
    }

    // A run without window shows no progress either.
    QProgressDialog *progress = nullptr;
    QList<QMetaObject::Connection> links;
    if (!m_bNoGui) {
        // The range 0 to 10000 matches the values LoadFile sends. Without auto close and auto
        // reset, reaching 10000 does not close the dialog; LoadFile_Progress_End does. Stop
        // reaches the document through LoadFile_Progress_Canceled, and the dialog appears only
        // after 300 ms.
        progress = new QProgressDialog(tr("Import progress"), tr("Stop"), 0, 10000, this);
        progress->setAutoClose(false);
        progress->setAutoReset(false);
        progress->setMinimumDuration(300);
        progress->setWindowModality(Qt::WindowModal);
        links << connect(m_pDoc, &QOndaroConfigDoc::LoadFile_Progress_SetValue, progress, &QProgressDialog::setValue)
              << connect(m_pDoc, &QOndaroConfigDoc::LoadFile_Progress_End, progress, &QProgressDialog::cancel)
              << connect(progress, &QProgressDialog::canceled, m_pDoc, &QOndaroConfigDoc::LoadFile_Progress_Canceled);
        progress->setValue(0);
    }

    // The import's questions come while the window-modal progress dialog blocks this window:
    // a box with this window as parent could not be answered. They have no parent.
    OndaroWidgetPrompt freePrompt(nullptr);
    // Only the window's own prompt is swapped; a prompt given from outside stays in place.
    if (progress && m_pOwnPrompt)
        m_pDoc->SetPrompt(&freePrompt);
    bool imported = false;
    QString report = m_pDoc->LoadFile(files, &imported);
    // The window's prompt returns once the import is over.
    m_pDoc->SetPrompt(m_pPrompt);
    if (imported) {
        if (m_bNoGui) {
            // A windowless run drops the tab after "Location" in its log; the other lines keep
            // theirs.
            report.replace(QStringLiteral("Location\t"), QStringLiteral("Location"));
            qInfo().noquote() << report;
        } else {
            Prompt()->information(tr("Info"), report);
        }
    } else if (m_bNoGui) {
        ++m_iNoGuiFailures;
        qCritical().noquote() << tr("Import of <%1> failed!").arg(files.join(QStringLiteral(", "))) << report;
    }
    // An unattended import counts as done only when every file was read and stored whole.
    if (imported && m_bNoGui && !m_pDoc->LoadFile_Losses().isEmpty()) {
        // Failures here go into the count that processNoGui's result depends on.
        ++m_iNoGuiFailures;
        qCritical().noquote() << tr("Import of <%1> incomplete!\n%2")
                                     .arg(files.join(QStringLiteral(", ")), m_pDoc->LoadFile_Losses());
    }

    if (progress) {
        // The links are cut before the dialog is closed and deleted.
        for (const QMetaObject::Connection &link : links)
            disconnect(link);
        progress->cancel();
        delete progress;
    }

    if (imported) {
        // A successful import marks the window modified.
        setWindowFilePath(m_clstrDatabaseFile);
        setWindowModified(true);
        // Another configuration program reloads after an unattended or exit run; this one
        // shows its lists already.
        QOndaroConfigDoc::TriggerReloadSql(!(m_bExit || m_bNoGui));
    }
    // The database is added to the recent list even when the import failed.
    if (!m_clstrDatabaseFile.isEmpty())
        AddRecent(m_clstrDatabaseFile);
}

// Opens a recent entry by its kind: configuration files are imported and databases connected;
// anything else is reported and the open database closed.
void CMainWindow::Raw_Menu_File_RecentTriggered(const QString &path)
{
    if (path.isEmpty())
        return;
    // hasKind finds the suffix anywhere after the first character, so "x.velcfg.old" is taken as a
    // configuration file.
    if (hasKind(path, ".velcfg")) {
        Raw_Menu_File_Import(path);
    } else if (hasKind(path, ".veldb")) {
        Raw_Menu_File_Connect(path);
    } else {
        Prompt()->critical(tr("Error"), tr("Do not know how to load file (%1)!").arg(path));
        m_pDoc->CloseSqlDb();
    }
}

// Toggles auto load and stores the first path of the recent list as its file, or an empty name
// when the list is empty; sync writes the settings at once.
void CMainWindow::Raw_Menu_File_AuotLoad()
{
    QSettings *settings = m_pDoc->Settings();
    if (!settings)
        return;
    const bool on = settings->value(QLatin1String(kKeyAutoLoad), false).toBool();
    const QStringList recent = m_pRecentFiles->paths();
    settings->setValue(QLatin1String(kKeyAutoLoad), !on);
    settings->setValue(QLatin1String(kKeyAutoLoadName), recent.isEmpty() ? QString() : recent.first());
    settings->sync();
    UpdateAutoLoadAction();
}

void CMainWindow::Raw_Menu_File_QuitApp() { QCoreApplication::quit(); }

void CMainWindow::Raw_Toolbar_Export()
{
    // The document asks for the location and the file name; an empty text is done or cancelled.
    const QString error = m_pDoc->ExportToFile(0, QString());
    if (!error.isEmpty())
        Prompt()->critical(tr("Error"), tr("Can not save configuration!\n%1").arg(error));
}

// ---- events, triggers, start-up loading ----------------------------------------------------

void CMainWindow::QuitApp(int lError) { QCoreApplication::exit(lError); }

// Runs from the reload timer, once per burst of reload triggers.
void CMainWindow::Slot_ReloadSql()
{
    if (m_pDoc)
        m_pDoc->UpdateAllListViews();
}

// ReloadSql starts the one-second timer unless it is running already. Show brings the window to
// the front and imports the hand-over files numbered 0, 1, 2 and on, deleting each after its
// import, until a number has no file.
void CMainWindow::Slot_ExternalTrigger(const QString &clstrName)
{
    if (!m_pDoc || !m_pReloadTimer)
        return;
    if (clstrName == QLatin1String(ConfigTrigger_ReloadSql)) {
        if (!m_pReloadTimer->isActive())
            m_pReloadTimer->start();
    } else if (clstrName == QLatin1String(ConfigTrigger_Show)) {
        showNormal();
        activateWindow();
        raise();
        for (quint32 n = 0;; ++n) {
            const QString file = ConfigStartup::HandOverFile(n);
            if (!QFileInfo::exists(file))
                break;
            Raw_Menu_File_Import(file);
            // A file that cannot be deleted would be met again: stop at it.
            if (!QFile::remove(file))
                break;
        }
    }
}

// The layout is saved on each close.
void CMainWindow::closeEvent(QCloseEvent *event)
{
    Raw_Menu_View_SaveWindow();
    QMainWindow::closeEvent(event);
}

// A drag is accepted when any of its URLs names a configuration file or a database.
void CMainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData()->hasUrls())
        return;
    for (const QUrl &url : event->mimeData()->urls()) {
        const QString name = url.toLocalFile();
        if (hasKind(name, ".velcfg") || hasKind(name, ".veldb")) {
            event->acceptProposedAction();
            return;
        }
    }
}

// Configuration files are imported in order until the first database, which is opened and ends the
// drop; later URLs are ignored.
void CMainWindow::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasUrls())
        return;
    for (const QUrl &url : event->mimeData()->urls()) {
        const QString name = url.toLocalFile();
        if (hasKind(name, ".velcfg")) {
            Raw_Menu_File_Import(name);
        } else if (hasKind(name, ".veldb")) {
            Raw_Menu_File_Connect(name);
            break;
        }
    }
}

// Each show outside exit mode registers the two event queues, and a failure to do so exits with a
// run error.
void CMainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_bExit) {
        // Registering again on a later show changes nothing.
        if (!m_pSignalling || !m_pSignalling->CreateEventQ(QLatin1String(ConfigTrigger_ReloadSql)) ||
            !m_pSignalling->CreateEventQ(QLatin1String(ConfigTrigger_Show))) {
            QCoreApplication::exit(ConfigStartup::Exit_RunError);
            return;
        }
    }
    // The first show enters the record view.
    if (m_ucView == View_None)
        EnterView(View_Record);
    // The start-up loading runs at the first show only: a later show (from the tray, say) must
    // not replace a database the operator opened meanwhile.
    if (!m_bStartupLoaded)
        processNoGui(false);
}

// Loads what start-up asked for: the given database or configuration file, else the auto-load
// file, and then a pending import file. bNoGui turns boxes into log lines and counts failures. The
// result is false only for a windowless run with a failure, and a window run in exit mode asks to
// quit afterwards.
bool CMainWindow::processNoGui(bool bNoGui)
{
    m_bNoGui = bNoGui;
    m_bStartupLoaded = true;
    m_iNoGuiFailures = 0;

    // Auto load applies only when no database was given.
    if (!m_bDatabaseGiven) {
        QSettings *settings = m_pDoc->Settings();
        if (settings && settings->value(QLatin1String(kKeyAutoLoad), false).toBool()) {
            m_clstrDatabaseFile = settings->value(QLatin1String(kKeyAutoLoadName)).toString();
            m_bDatabaseGiven = !m_clstrDatabaseFile.isEmpty();
        }
    }
    if (m_bDatabaseGiven) {
        // The given name is used once.
        m_bDatabaseGiven = false;
        const QString name = m_clstrDatabaseFile;
        if (hasKind(name, ".velcfg")) {
            Raw_Menu_File_Import(name);
        } else if (hasKind(name, ".veldb")) {
            Raw_Menu_File_Connect(name);
        } else {
            Report(tr("Error"), tr("Do not know how to load file (%1)!").arg(name));
            m_clstrDatabaseFile.clear();
            m_pDoc->CloseSqlDb();
        }
    }
    // With a window, a file given without a database is not dropped silently: the import
    // offers to create a local database beside it.
    if (!m_clstrImportFile.isEmpty() && (m_pDoc->IsSqlOpen() || !bNoGui)) {
        Raw_Menu_File_Import(m_clstrImportFile);
    } else if (bNoGui) {
        ++m_iNoGuiFailures;
        qCritical().noquote() << tr("Can not import <%1>: No SQL-DB open!").arg(m_clstrImportFile);
    }
    // Cleared so that a later run does not import the file again.
    m_clstrImportFile.clear();

    // A run without window is ended by its caller with the code that tells how it went.
    if (m_bExit && !bNoGui)
        emit Signal_QuitApp(ConfigStartup::Exit_Ok);
    return !bNoGui || m_iNoGuiFailures == 0;
}
