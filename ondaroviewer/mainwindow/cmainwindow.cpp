// The window itself: construction, the four docks, the first show with the command-line file,
// dropped files, the start folder of the file dialogs, the real-time timer and the rebuild
// after a language change.
#include "cmainwindow.h"

#include "measurementprogress.h"

#include "appsupport/dialogscreen.h"
#include "appsupport/prompt.h"
#include "appsupport/recentfilelist.h"
#include "appsupport/toolbarreach.h"
#include "ondaroviewerdoc.h"
#include "qwidget/cwidgetlocation.h"
#include "qwidget/cwidgetlocationtime.h"
#include "qwidget/cwidgetviewmeasurement.h"
#include "qwidget/cwidgetviewtoolresult.h"
#include "viewerstartup.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

namespace {
// One row per dock: the untranslated dock title, the dock's object name, its inner tool bar's
// title and object name, and the area and orientation used when the dock is added. QMainWindow's
// saved state finds docks and tool bars by object name.
struct StructDockTable {
    const char *pcName;
    const char *pcObjectName;
    const char *pcToolBarTitle;
    const char *pcToolBarObjectName;
    Qt::DockWidgetArea eArea;
    Qt::Orientation eOrientation;
};

// Rows follow EnumDock (MeteringPoint 0, SweepLine 1, Measure 2, MeasureResult 3), because
// CreateDockWindows reads kDocks[Dock_...] and gives row i to dock i. QT_TRANSLATE_NOOP marks the
// texts in the "CMainWindow" context, so that the later tr() calls find them.
const StructDockTable kDocks[CMainWindow::DockCount] = {
    {QT_TRANSLATE_NOOP("CMainWindow", "Metering Point"), "Widget_MeteringPoint",
     QT_TRANSLATE_NOOP("CMainWindow", "Fast access to times"), "ToolBar_Tools_Result", Qt::LeftDockWidgetArea,
     Qt::Horizontal},
    {QT_TRANSLATE_NOOP("CMainWindow", "Sweep Line"), "Widget_SweepLine",
     QT_TRANSLATE_NOOP("CMainWindow", "Fast access to times"), "ToolBar_Tools_Result", Qt::LeftDockWidgetArea,
     Qt::Horizontal},
    {QT_TRANSLATE_NOOP("CMainWindow", "Measure Information"), "Widget_Measure",
     QT_TRANSLATE_NOOP("CMainWindow", "Analyse tools"), "ToolBar_Measurement_Tools", Qt::RightDockWidgetArea,
     Qt::Vertical},
    {QT_TRANSLATE_NOOP("CMainWindow", "Measure result display"), "Widget_MeasureResult",
     QT_TRANSLATE_NOOP("CMainWindow", "Result detail tools"), "ToolBar_Tools_Result", Qt::RightDockWidgetArea,
     Qt::Vertical},
};

// Settings key of the SAMBA option. showEvent reads it to set the check mark before the start-up
// file is opened. cmainwindow_menus.cpp keeps its own copy of the same text, and both copies must
// stay equal for the check mark and the stored option to agree.
const char kKeySamba[] = "RealTimeImportSmb";

// The inner window of one dock: the content as central widget and its tool bar.
QMainWindow *InnerWindow(QWidget *pclContent, const StructDockTable &stDock, QToolBar **ppclBar)
{
    // Made without a parent: the dock takes it over through setWidget in CreateDockWindows, and it
    // is deleted with that dock.
    auto *inner = new QMainWindow(nullptr);
    inner->setCentralWidget(pclContent);
    // The bar is a child of the inner window and goes with it. Its title is translated on every
    // build, so the rebuild after a language change shows the new texts.
    auto *bar = new QToolBar(CMainWindow::tr(stDock.pcToolBarTitle), inner);
    bar->setObjectName(QLatin1String(stDock.pcToolBarObjectName));
    bar->setOrientation(Qt::Horizontal);
    bar->setAllowedAreas(Qt::AllToolBarAreas);
    bar->setFloatable(false);
    inner->addToolBar(bar);
    // A dock narrower than its tools shows the rest behind the bar's extension button.
    OndaroToolBarReach::ShowExtensionButton(bar);
    *ppclBar = bar;
    return inner;
}
}

// The prompt is settled first, because the document and the services get it. The document must
// exist before the services (which take its settings) and before the docks and menus, whose
// widgets and entries use it.
CMainWindow::CMainWindow(QWidget *parent, Qt::WindowFlags flags, OndaroPrompt *prompt) : QMainWindow(parent, flags)
{
    // A prompt passed in is only borrowed. Otherwise an own widget prompt is made and kept in
    // m_pclOwnPrompt, so that the destructor deletes only that one.
    if (prompt) {
        m_pclPrompt = prompt;
    } else {
        m_pclOwnPrompt = new OndaroWidgetPrompt(this);
        m_pclPrompt = m_pclOwnPrompt;
    }
    // Default runner: a plain modal exec(). SetDialogRunner replaces it.
    m_fnRunDialog = [](QDialog *pclDialog) { return pclDialog->exec(); };

    m_pclRecentFiles = new QRecentFileList();
    m_pclRecentFiles->CreateActions();
    connect(m_pclRecentFiles, &QRecentFileList::RecentTriggered, this, &CMainWindow::Raw_Menu_File_RecentTriggered);

    // Repeating one-second timer. Raw_Menu_File_RealTimeImport starts it only after a follow has
    // begun, and each tick goes to Raw_Timer_RealTime.
    m_pclTimer = new QTimer();
    m_pclTimer->setInterval(1000);
    m_pclTimer->setSingleShot(false);
    m_pclTimer->setTimerType(Qt::VeryCoarseTimer);
    connect(m_pclTimer, &QTimer::timeout, this, &CMainWindow::Raw_Timer_RealTime);

    m_pclDoc = new COndaroViewerDoc();
    m_pclDoc->SetPrompt(m_pclPrompt);
    m_pclMeasurementProgress = new CMeasurementProgress(m_pclDoc, this);

    // The settings go in before CreateMenus, which asks the services whether Fusion is available
    // and hands them the style actions.
    m_pclServices = new QDeskWindowServices(this, DeskProgram_Viewer);
    m_pclServices->SetSettings(m_pclDoc->Settings_Get());
    m_pclServices->setPrompt(m_pclPrompt);

    CreateDockWindows();
    CreateMenus();
    m_pclServices->ApplyGuiStyle();
    // Without a saved layout the window opens over most of the screen, centred, so that the
    // docks get room; a saved geometry replaces this (kept inside the free area).
    OndaroDialogScreen::OpenInFreeArea(this);
    // Restored last, once the docks and menus it refers to exist.
    Raw_Menu_View_RestoreWindow();
    setAcceptDrops(true);
}

CMainWindow::~CMainWindow()
{
    // Stopped first, so that no tick reaches Raw_Timer_RealTime while the document is being torn
    // down.
    m_pclTimer->stop();
    // A follow ends first, while the window is whole: it stores what it read, and what it has
    // to tell (a database another program held past the wait) is shown over the window.
    m_pclDoc->RealTime_Stop();
    // The docks show the document's models: they go before the document.
    for (QDockWidget *&dock : m_apclDocks) {
        // Deleting a dock deletes its inner window with the content widgets and tool bar inside
        // it. The slot is cleared so that no later code sees a freed dock.
        delete dock;
        dock = nullptr;
    }
    delete m_pclMeasurementProgress;
    m_pclMeasurementProgress = nullptr;
    // The document goes after the measurement progress, which was built on it.
    delete m_pclDoc;
    m_pclDoc = nullptr;
    delete m_pclRecentFiles;
    m_pclRecentFiles = nullptr;
    delete m_pclTimer;
    m_pclTimer = nullptr;
    // Only the own prompt is deleted; with a borrowed prompt this pointer is null and the delete
    // does nothing.
    delete m_pclOwnPrompt;
    m_pclOwnPrompt = nullptr;
}

void CMainWindow::SetStartupFile(const QString &clstrFile, bool bPendingOpen)
{
    m_clstrCurrentFile = clstrFile;
    // An empty name never leaves an open pending, so showEvent then does nothing; ("", true) gives
    // false.
    m_bPendingOpen = bPendingOpen && !clstrFile.isEmpty();
}

bool CMainWindow::IsSqlOpen() const
{
    // True only when the document, its driver and an open connection all exist; each test guards
    // the next against null.
    return m_pclDoc && m_pclDoc->Driver_Get() && m_pclDoc->Driver_Get()->isOpen();
}

// ---- docks ------------------------------------------------------------------------------------

bool CMainWindow::CreateDockWindows()
{
    // Counted for DockBuildCount. The constructor builds once, and each language change builds
    // again.
    ++m_iDockBuilds;
    setDockOptions(QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks | QMainWindow::GroupedDragging);
    // On a rebuild, the old docks are taken off and deleted first. The visibility link is cut
    // before the delete, so the dying dock sends nothing to the slot. On the first build every
    // slot is null and is skipped.
    for (QDockWidget *&dock : m_apclDocks) {
        if (!dock)
            continue;
        removeDockWidget(dock);
        disconnect(dock, &QDockWidget::visibilityChanged, this, &CMainWindow::Raw_DocWindow_VisibilityChanged);
        delete dock;
        dock = nullptr;
    }
    // These widgets died with their docks just above.
    m_pclLocation = nullptr;
    m_pclLocationTime = nullptr;

    // The title is translated now, so a rebuild picks up the current language. The order and the
    // dock number both equal the table index.
    for (int i = 0; i < DockCount; ++i) {
        StructDockWindow &d = m_astDockWindows[i];
        d.lOrder = i;
        d.lDockNumber = i;
        d.clstrName = QLatin1String(kDocks[i].pcName);
        d.clstrTitle = tr(kDocks[i].pcName);
        d.clstrObjectName = QLatin1String(kDocks[i].pcObjectName);
    }
    for (int i = 0; i < DockCount; ++i) {
        // Each dock is created hidden and shown only once it is filled and added below.
        auto *dock = new QDockWidget(m_astDockWindows[i].clstrTitle, this);
        dock->setObjectName(m_astDockWindows[i].clstrObjectName);
        dock->setAllowedAreas(Qt::AllDockWidgetAreas);
        dock->hide();
        connect(dock, &QDockWidget::visibilityChanged, this, &CMainWindow::Raw_DocWindow_VisibilityChanged);
        m_apclDocks[i] = dock;
    }

    // Made without a parent; setCentralWidget in InnerWindow makes each one's inner window its
    // owner.
    auto *location = new CWidgetLocation(nullptr, Qt::WindowFlags(), m_pclDoc);
    auto *locationTime = new CWidgetLocationTime(nullptr, Qt::WindowFlags(), m_pclDoc);
    auto *measurement = new CWidgetViewMeasurement(nullptr, Qt::WindowFlags(), m_pclDoc);
    auto *toolResult = new CWidgetViewToolResult(m_pclDoc);
    m_pclLocation = location;
    m_pclLocationTime = locationTime;

    QToolBar *bar = nullptr;
    // Inner windows are indexed by EnumDock. bar is reused as the out value, so each CreateToolBar
    // gets the bar that was just made.
    QMainWindow *inner[DockCount] = {};

    inner[Dock_Measure] = InnerWindow(measurement, kDocks[Dock_Measure], &bar);
    measurement->CreateToolBar(bar);
    inner[Dock_MeasureResult] = InnerWindow(toolResult, kDocks[Dock_MeasureResult], &bar);
    toolResult->CreateToolBar(bar);
    inner[Dock_SweepLine] = InnerWindow(locationTime, kDocks[Dock_SweepLine], &bar);
    locationTime->CreateToolBar(bar);
    // Made again on every build. The connection to the previous locationTime ended when that
    // widget was deleted with its dock.
    connect(m_pclDoc, &COndaroViewerDoc::LocationTime_UpdateRecordCfg, locationTime, &CWidgetLocationTime::UpdateRecordCfg);

    // The location list's bar holds only the search line.
    inner[Dock_MeteringPoint] = InnerWindow(location, kDocks[Dock_MeteringPoint], &bar);
    location->pclToolBar = bar;
    // Whatever the location widget had on the bar is dropped, and its action list is emptied, so
    // only the search line remains.
    bar->clear();
    location->clListActions.clear();
    auto *search = new QLineEdit(bar);
    search->setObjectName(QStringLiteral("LineEdit_SearchLocation"));
    QAction *searchAction = bar->addWidget(search);
    searchAction->setData(0);
    location->clListActions.append(searchAction);
    // Each edit of the search text goes straight to the tree view's search.
    connect(search, &QLineEdit::textChanged, location->View_Get(), &CTreeViewLocation::Search_TextChanged);

    // The counter runs in step with i, so dock i receives inner window i and is added with the
    // area and orientation of row i.
    m_ucDockCounter = 0;
    for (int i = 0; i < DockCount; ++i) {
        QDockWidget *dock = m_apclDocks[m_ucDockCounter];
        dock->setWidget(inner[i]);
        addDockWidget(kDocks[i].eArea, dock, kDocks[i].eOrientation);
        dock->show();
        ++m_ucDockCounter;
    }
    return true;
}

// ---- first show, drops, close -----------------------------------------------------------------

void CMainWindow::showEvent(QShowEvent *event)
{
    // The base class runs first. The file is opened only once: the flag is cleared before the
    // action runs, so later shows do nothing.
    QMainWindow::showEvent(event);
    if (!m_bPendingOpen)
        return;
    // The check mark takes the stored option before a follow may start from the command line.
    if (QAction *samba = SambaAction()) {
        QSettings *settings = m_pclDoc->Settings_Get();
        samba->setChecked(settings && settings->value(QLatin1String(kKeySamba), false).toBool());
    }
    m_bPendingOpen = false;
    // The current file is the open database's path from now on; the actions set it.
    const QString path = m_clstrCurrentFile;
    m_clstrCurrentFile.clear();
    switch (ViewerStartup::FileKind(path, true)) {
    case ViewerStartup::File_Online:
        // Online names carry ViewerStartup::OnlinePrefix, which is cut off by its length; with the
        // usage form ONLINE:file.mf, the follow gets file.mf.
        Raw_Menu_File_RealTimeImport(path.mid(int(qstrlen(ViewerStartup::OnlinePrefix))));
        break;
    case ViewerStartup::File_Database:
        Raw_Menu_File_Connect(path);
        break;
    case ViewerStartup::File_Monitor:
        Raw_Menu_File_Import(path);
        break;
    default:
        // Unknown kind: the error is shown and any database is closed.
        Prompt()->critical(tr("Error"), tr("Do not know how to load file (%1)!").arg(path));
        m_pclDoc->Sql_Close();
        break;
    }
}

void CMainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // The drop is accepted as soon as one URL is a database or a monitor file; otherwise the event
    // is left alone and the drop is refused.
    if (!event->mimeData()->hasUrls())
        return;
    for (const QUrl &url : event->mimeData()->urls()) {
        const QString name = url.toLocalFile();
        if (ViewerStartup::IsDatabase(name) || ViewerStartup::IsMonitorFile(name)) {
            event->acceptProposedAction();
            return;
        }
    }
}

void CMainWindow::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasUrls())
        return;
    const QList<QUrl> urls = event->mimeData()->urls();
    // The first database ends the loop once it is connected, and monitor files before it are each
    // imported. Example: [a.mf, b.mfdb, c.mf] imports a.mf, connects b.mfdb and never reaches
    // c.mf.
    for (const QUrl &url : urls) {
        const QString name = url.toLocalFile();
        if (ViewerStartup::IsDatabase(name)) {
            Raw_Menu_File_Connect(name);
            break;
        }
        if (ViewerStartup::IsMonitorFile(name))
            Raw_Menu_File_Import(name);
    }
}

void CMainWindow::closeEvent(QCloseEvent *event)
{
    // The layout is saved on every close, before the base class handles the event.
    Raw_Menu_View_SaveWindow();
    QMainWindow::closeEvent(event);
}

// ---- start folder of the file dialogs ---------------------------------------------------------

QString CMainWindow::GetDefaultDirectory() const
{
    // Fallback chain: the folder of the most recent file, then the recorder's RecordPath, then
    // Documents/recordPath, then Documents. Each candidate is dropped if its folder does not
    // exist.
    QString folder;
    const QStringList recent = m_pclRecentFiles ? m_pclRecentFiles->paths() : QStringList();
    if (!recent.isEmpty()) {
        folder = QFileInfo(recent.first()).absolutePath();
        if (!QDir(folder).exists())
            folder.clear();
    }
    if (folder.isEmpty()) {
        QString ini = QStringLiteral("%1/%2").arg(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation),
                                                  QStringLiteral("ondarolocation.ini"));
        // AppConfigLocation contains the application name, so swapping the name points at the
        // recorder's configuration folder.
        ini.replace(QStringLiteral("OndaroViewer"), QStringLiteral("OndaroRecord"), Qt::CaseSensitive);
        if (QFileInfo(ini).isFile()) {
            QSettings location(ini, QSettings::IniFormat);
            folder = location.value(QStringLiteral("Record/RecordPath")).toString();
            if (!folder.isEmpty() && !QDir(folder).exists())
                folder.clear();
        }
    }
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty()) {
        folder = QStringLiteral("%1/%2").arg(documents, QStringLiteral("recordPath"));
        if (!QDir(folder).exists())
            folder.clear();
    }
    // Documents is the last resort and is not checked for existence.
    if (folder.isEmpty())
        folder = documents;
    return folder;
}

// ---- real-time timer, language change -----------------------------------------------------------

void CMainWindow::Raw_Timer_RealTime()
{
    // While a follow runs, the modified mark flips every second and the title blinks.
    if (m_pclDoc->RealTime_IsActive()) {
        setWindowModified(!isWindowModified());
        return;
    }
    // The follow ended by itself: the timer stops and the mark stays set, because records were
    // read in.
    m_pclTimer->stop();
    setWindowModified(true);
}

void CMainWindow::Raw_SlotNewTranslation()
{
    // The layout is saved first, the docks and menus are rebuilt with the new texts, and the
    // layout is restored so the docks return to their places.
    Raw_Menu_View_SaveWindow();
    CreateDockWindows();
    CreateMenus();
    m_pclServices->ApplyGuiStyle();
    Raw_Menu_View_RestoreWindow();
}

void CMainWindow::Raw_DocWindow_VisibilityChanged(bool) {}
