/*
 * Builds the steward's main window around a document it creates and owns: two dock panels (the
 * device list with its toolbars and the device control), the menus, the tray icon and the window
 * layout kept in the document's settings. Menu actions turn operator choices into calls on the
 * document (open or create the SQLite database, load and save settings files, poll period,
 * parallel requests, text editor, root certificate) and store the result in its settings. Triggers
 * from outside processes arrive through the system signalling as queued calls and either schedule
 * a database reload or bring the window forward. A new translation rebuilds the tray icon, docks
 * and menus from scratch, between a save and a restore of the layout. Quitting, from the menu, the
 * tray or the window's close, asks first when the document still holds orders not carried out.
 */
#include "qondarostewardmainwindow.h"

#include "appsupport/apptranslation.h"
#include "appsupport/dialogscreen.h"
#include "appsupport/mainwindowservices.h"
#include "appsupport/prompt.h"
#include "appsupport/toolbarreach.h"
#include "qmodeldevices.h"
#include "qondarostewarddoc.h"
#include "qtreeviewdevice.h"
#include "qwidgetcontrol.h"
#include "qwidgetdevice.h"
#include "signalling/systemsignalling.h"
#include "stewardhelpers.h"
#include "stewardstartup.h"
#include "stewardwindowfit.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTimer>
#include <QToolBar>
#include <climits>

namespace {
// Title and object name of one dock; the object name is what saveState and restoreState use to
// find the dock again in a stored layout.
struct StructDockWindow {
    const char *pcTitle;
    const char *pcObjectName;
};
// The titles are only marked for translation here, in the window's context, so that tr() in
// CreateDockWindows translates them each time the docks are rebuilt; index 0 is the device list
// dock and index 1 the control dock.
const StructDockWindow kDocks[2] = {
    {QT_TRANSLATE_NOOP("QOndaroStewardMainWindow", "Device List"), "Widget_List_Device"},
    {QT_TRANSLATE_NOOP("QOndaroStewardMainWindow", "Device Control"), "Widget_Control_Device"},
};
// Settings key that remembers the last settings file loaded or saved, used as the start of the
// next file dialog.
const char kSettingsPath[] = "Settings_Path";
// The poll timer counts milliseconds in an int: longer periods do not fit.
constexpr int kMaxPollSeconds = INT_MAX / 1000;
}

// The document comes first because the services, the docks and the menus all take it or its
// settings.
QOndaroStewardMainWindow::QOndaroStewardMainWindow(OndaroPrompt *pclPrompt, const QString &clstrSettingsFile,
                                                   std::function<void(QOndaroClient *)> clientSetup)
    : m_pclPrompt(pclPrompt)
{
    m_pclDoc = new QOndaroStewardDoc(pclPrompt, clstrSettingsFile, std::move(clientSetup));
    m_pclServices = new QDeskWindowServices(this, DeskProgram_Steward);
    m_pclServices->SetSettings(m_pclDoc->Settings());
    m_pclServices->setPrompt(pclPrompt);
    connect(m_pclServices, &QDeskWindowServices::Signal_forceToRedraw, this,
            &QOndaroStewardMainWindow::Signal_forceToRedraw);
    // The program folder is where the root certificate is installed, under its "cert" subfolder.
    m_clstrProgramFolder = QCoreApplication::applicationDirPath();
    m_pclSignalling = new QSystemSignalling();
    m_pclReloadTimer = new QTimer();

    // Tray, docks and menus must exist before the stored layout is restored, since restoreState
    // can only place docks and toolbars that already carry their object names.
    CreateTrayIcon();
    CreateDockWindows();
    CreateMenus();
    m_pclServices->ApplyGuiStyle();
    // The size of a first start (a share of the screen's free area, centred); a stored layout
    // replaces it.
    OndaroDialogScreen::OpenInFreeArea(this);
    // A stored layout, when present, overrides the size just set; the fit is then told whether
    // such a geometry existed.
    Raw_Menu_View_RestoreWindow();
    StewardWindowFit::FitAtFirstShow(this, m_apclDocks[0], m_apclDocks[1],
                                     m_pclDoc->Settings() && m_pclDoc->Settings()->contains(QStringLiteral("geometry")));

    // Queued: the trigger is emitted from the signalling's waiting side and is handled in the
    // window's own thread; if it cannot be connected the application is asked to exit with the
    // startup code for that case.
    if (!connect(m_pclSignalling, &QSystemSignalling::Signal_Trigger, this,
                 &QOndaroStewardMainWindow::Slot_ExternalTrigger, Qt::QueuedConnection))
        QCoreApplication::exit(StewardStartup::Exit_TriggerConnect);
    // One event queue per trigger name; failing to create either one asks the application to exit
    // with the run error code.
    if (!m_pclSignalling->CreateEventQ(QLatin1String(StewardStartup::Trigger_ReloadSql))
        || !m_pclSignalling->CreateEventQ(QLatin1String(StewardStartup::Trigger_Show)))
        QCoreApplication::exit(StewardStartup::Exit_RunError);
    // Reload triggers are gathered by this single-shot 1 s timer: only the first one starts it, so
    // a burst of triggers becomes one reload a second after the first.
    connect(m_pclReloadTimer, &QTimer::timeout, this, &QOndaroStewardMainWindow::Slot_ReloadSql);
    m_pclReloadTimer->setSingleShot(true);
    m_pclReloadTimer->setInterval(1000);
    m_pclReloadTimer->setTimerType(Qt::VeryCoarseTimer);
}

// The document's settings are saved before the document is deleted, after the panels that use it
// are gone.
QOndaroStewardMainWindow::~QOndaroStewardMainWindow()
{
    // The waiting threads end before the window they signal goes; the panels before the document.
    delete m_pclSignalling;
    m_pclSignalling = nullptr;
    delete m_pclReloadTimer;
    m_pclReloadTimer = nullptr;
    // The docks own the panels through setWidget, so deleting a dock also deletes its panel.
    for (QDockWidget *&dock : m_apclDocks) {
        delete dock;
        dock = nullptr;
    }
    m_pclDoc->SaveSettings(nullptr);
    delete m_pclDoc;
    m_pclDoc = nullptr;
}

// Null until CreateDockWindows has made the device panel.
QTreeViewDevice *QOndaroStewardMainWindow::DeviceView() const
{
    return m_pclDevicePanel ? m_pclDevicePanel->Tree() : nullptr;
}

// Finds an action by the untranslated text stored at its creation, so a lookup works the same in
// any language; null when no entry has that text.
QAction *QOndaroStewardMainWindow::MenuAction(const QString &clstrText) const
{
    for (QAction *action : m_lstActions)
        if (action && action->property("ondaroText").toString() == clstrText)
            return action;
    return nullptr;
}

// The installed root certificate: "<program folder>/cert/rootCertificate.crt".
QString QOndaroStewardMainWindow::RootCertificateFile() const
{
    return m_clstrProgramFolder + QStringLiteral("/cert") + QStringLiteral("/rootCertificate.crt");
}

// The default database file in the application's writable data folder with the "veldb" suffix; any
// "OndaroSteward" in that path is changed to "OndaroConfig", so the default lies in the folder
// named for the configuration program when the data folder carries the steward's name.
QString QOndaroStewardMainWindow::DefaultDatabasePath()
{
    QString path = QStringLiteral("%1/OndaroConfig.%2")
                       .arg(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), QStringLiteral("veldb"));
    path.replace(QStringLiteral("OndaroSteward"), QStringLiteral("OndaroConfig"));
    return path;
}

// ---- construction --------------------------------------------------------------------------

void QOndaroStewardMainWindow::CreateTrayIcon()
{
    // The services answer the tray icon's clicks themselves.
    m_pclServices->CreateTrayIcon([this] {
        // Closing from the tray goes through the same waiting-orders question as the menu and the
        // window's close.
        if (ConfirmQuit())
            QCoreApplication::quit();
    });
}

// Can run again after a translation: existing docks are taken out and deleted first, then both are
// made anew with their translated titles.
void QOndaroStewardMainWindow::CreateDockWindows()
{
    setDockOptions(QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks | QMainWindow::GroupedDragging);
    for (QDockWidget *&dock : m_apclDocks) {
        if (!dock)
            continue;
        removeDockWidget(dock);
        // Disconnected before deletion so the dock's last visibility change is not delivered
        // during teardown.
        disconnect(dock, nullptr, this, nullptr);
        delete dock;
        dock = nullptr;
    }
    for (int i = 0; i < 2; ++i) {
        // A new dock is created hidden and shown only once its panel is set and it is placed.
        auto *dock = new QDockWidget(tr(kDocks[i].pcTitle), this);
        dock->setObjectName(QLatin1String(kDocks[i].pcObjectName));
        dock->setAllowedAreas(Qt::AllDockWidgetAreas);
        dock->hide();
        connect(dock, &QDockWidget::visibilityChanged, this, &QOndaroStewardMainWindow::Raw_DocWindow_VisibilityChanged);
        m_apclDocks[i] = dock;
    }

    // The device panel sits inside an inner main window so that it can carry its own toolbars
    // above and below the list.
    m_pclDevicePanel = new QWidgetDevice(Qt::WindowFlags(), m_pclDoc, m_pclPrompt);
    m_pclControlPanel = new QWidgetControl(m_pclDoc, m_pclPrompt);
    m_pclControlPanel->setObjectName(QStringLiteral("deviceControl"));
    auto *inner = new QMainWindow();
    inner->setCentralWidget(m_pclDevicePanel);
    const char *barTitles[2] = {QT_TR_NOOP("Search"), QT_TR_NOOP("New/Delete")};
    const Qt::ToolBarArea barAreas[2] = {Qt::TopToolBarArea, Qt::BottomToolBarArea};
    // Bar 0 ("Search") goes to the top and bar 1 ("New/Delete") to the bottom; the panel receives
    // each bar by that index to fill it.
    for (int k = 0; k < 2; ++k) {
        auto *bar = new QToolBar(tr(barTitles[k]), inner);
        bar->setObjectName(QStringLiteral("ToolBar_Tools_Result"));
        bar->setOrientation(Qt::Horizontal);
        bar->setAllowedAreas(Qt::AllToolBarAreas);
        bar->setFloatable(false);
        inner->addToolBar(barAreas[k], bar);
        OndaroToolBarReach::ShowExtensionButton(bar);
        m_pclDevicePanel->SetToolBar(bar, k);
    }
    // The list keeps room for all its tools.
    inner->setMinimumWidth(inner->findChildren<QToolBar *>().last()->sizeHint().width() + 8);
    // The document tells the control panel which device to show and when its data changed; these
    // connections are made anew with each new control panel.
    connect(m_pclDoc, &QOndaroStewardDoc::Signal_Device_Control_Set, m_pclControlPanel, &QWidgetControl::Slot_setDeviceNr);
    connect(m_pclDoc, &QOndaroStewardDoc::Signal_Device_Control_Update, m_pclControlPanel,
            &QWidgetControl::Slot_Device_Control_Update);

    // Both docks go side by side in the left area; the list dock is added first.
    QWidget *contents[2] = {inner, m_pclControlPanel};
    for (int i = 0; i < 2; ++i) {
        m_apclDocks[i]->setWidget(contents[i]);
        addDockWidget(Qt::LeftDockWidgetArea, m_apclDocks[i], Qt::Horizontal);
        m_apclDocks[i]->show();
    }
    // The rows the document already holds.
    m_pclDoc->Model()->UpdateFullList();
}

// Can run again after a translation: the menu bar is emptied, old menus are deleted later, and the
// action list and style actions are reset so that no pointer to a deleted action remains.
void QOndaroStewardMainWindow::CreateMenus()
{
    menuBar()->clear();
    for (QMenu *menu : qAsConst(m_lstMenus))
        if (menu)
            menu->deleteLater();
    m_lstMenus.clear();
    m_lstActions.clear();
    for (QAction *&action : m_apclStyleActions)
        action = nullptr;

    // Adds one translated entry, keeps its untranslated text as "ondaroText" for MenuAction, sets
    // a status tip and shortcut only when given, and records the action in m_lstActions.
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
            &QAction::triggered, this, [this] { Raw_Menu_File_Connect(); });
    connect(addEntry(file, QT_TR_NOOP("Create local SQL-DB..."), QT_TR_NOOP("Create local SQLite database"),
                     QKeySequence(Qt::CTRL + Qt::Key_N)),
            &QAction::triggered, this, [this] { Raw_Menu_File_CreateLocal(); });
    file->addSeparator();
    connect(addEntry(file, QT_TR_NOOP("Quit"), QT_TR_NOOP("Quit"), QKeySequence(Qt::CTRL + Qt::Key_Q)), &QAction::triggered,
            this, &QOndaroStewardMainWindow::Raw_Menu_File_QuitApp);

    QMenu *settings = menuBar()->addMenu(tr("Settings"));
    m_lstMenus << settings;
    connect(addEntry(settings, QT_TR_NOOP("Load settings..."), QT_TR_NOOP("Load settings"), QKeySequence()),
            &QAction::triggered, this, [this] { Raw_Menu_Settings_Load(); });
    connect(addEntry(settings, QT_TR_NOOP("Save settings..."), QT_TR_NOOP("Save settings"), QKeySequence()),
            &QAction::triggered, this, [this] { Raw_Menu_Settings_Save(); });
    settings->addSeparator();
    connect(addEntry(settings, QT_TR_NOOP("Auto Update Status..."), QT_TR_NOOP("Poll status periodicly."), QKeySequence()),
            &QAction::triggered, this, &QOndaroStewardMainWindow::Raw_Menu_Settings_AutoUpdate);
    connect(addEntry(settings, QT_TR_NOOP("Max Mass Request..."),
                     QT_TR_NOOP("How many parallel client operations are allowed"), QKeySequence()),
            &QAction::triggered, this, &QOndaroStewardMainWindow::Raw_Menu_Settings_MaxClientReq);
    connect(addEntry(settings, QT_TR_NOOP("Set Editor..."), QT_TR_NOOP("Which editor to use for editing text"),
                     QKeySequence()),
            &QAction::triggered, this, &QOndaroStewardMainWindow::Raw_Menu_Settings_TextEditor);
    settings->addSeparator();
    connect(addEntry(settings, QT_TR_NOOP("Set 'root certificate'..."), QT_TR_NOOP("Copy Certificate to programm drawer"),
                     QKeySequence()),
            &QAction::triggered, this, &QOndaroStewardMainWindow::Raw_Menu_Settings_CpCert);
    connect(addEntry(settings, QT_TR_NOOP("Show 'root certificate'..."), QT_TR_NOOP("Show info about Certificate"),
                     QKeySequence()),
            &QAction::triggered, this, &QOndaroStewardMainWindow::Raw_Menu_Settings_ShowCert);

    // The main window's own popup lists its docks and toolbars; it is reparented to the menu bar,
    // keeping its window flags, so that it is cleared and deleted with the other menus; it is
    // skipped when there is nothing to list.
    if (QMenu *windows = createPopupMenu()) {
        windows->setTitle(tr("Windows"));
        windows->setParent(menuBar(), windows->windowFlags());
        menuBar()->addMenu(windows);
        m_lstMenus << windows;
    }

    QMenu *view = menuBar()->addMenu(tr("View"));
    m_lstMenus << view;
    connect(addEntry(view, QT_TR_NOOP("Save Windows"), QT_TR_NOOP("Save size and state of windows"), QKeySequence()),
            &QAction::triggered, this, &QOndaroStewardMainWindow::Raw_Menu_View_SaveWindow);
    connect(addEntry(view, QT_TR_NOOP("Restore Windows"), QT_TR_NOOP("Restore size and state of windows"), QKeySequence()),
            &QAction::triggered, this, &QOndaroStewardMainWindow::Raw_Menu_View_RestoreWindow);
    view->addSeparator();
    // The language menu exists only when translations are available.
    if (g_AppTranslation.CountLanguages() > 0) {
        QMenu *language = view->addMenu(tr("Language"));
        m_lstMenus << language;
        g_AppTranslation.CreateLanguageMenu(language);
        // Unique so that repeated rebuilds do not stack connections; queued so the rebuild that
        // deletes this menu runs after the signal that it emitted has returned.
        connect(&g_AppTranslation, &CAppTranslation::SignalNewTranslation, this,
                &QOndaroStewardMainWindow::Raw_SlotNewTranslation,
                Qt::ConnectionType(Qt::UniqueConnection | Qt::QueuedConnection));
        view->addSeparator();
    }
    connect(addEntry(view, QT_TR_NOOP("Open User Guide"), QT_TR_NOOP("Open User Guide"), QKeySequence(Qt::CTRL + Qt::Key_H)),
            &QAction::triggered, this, &QOndaroStewardMainWindow::Raw_Menu_View_OpenReadMe);
    view->addSeparator();
    // Without Fusion the three style actions stay null, and the services receive nulls.
    if (m_pclServices->FusionAvailable()) {
        m_apclStyleActions[0] = addEntry(view, QT_TR_NOOP("View in default style"), QT_TR_NOOP("Default windows style for GUI"),
                                         QKeySequence());
        m_apclStyleActions[1] = addEntry(view, QT_TR_NOOP("View in Fusion style"), QT_TR_NOOP("Fusion style for GUI"),
                                         QKeySequence());
        m_apclStyleActions[2] = addEntry(view, QT_TR_NOOP("View in dark Fusion style"),
                                         QT_TR_NOOP("Dark Fusion style for GUI"), QKeySequence());
        // Checkable so the current style can be shown as checked.
        for (QAction *action : m_apclStyleActions)
            action->setCheckable(true);
        connect(m_apclStyleActions[0], &QAction::triggered, this, &QOndaroStewardMainWindow::Raw_Menu_View_WindowStyle);
        connect(m_apclStyleActions[1], &QAction::triggered, this, &QOndaroStewardMainWindow::Raw_Menu_View_FusionStyle);
        connect(m_apclStyleActions[2], &QAction::triggered, this,
                &QOndaroStewardMainWindow::Raw_Menu_View_DarkFusionStyle);
        view->addSeparator();
    }
    m_pclServices->SetStyleActions(m_apclStyleActions[0], m_apclStyleActions[1], m_apclStyleActions[2]);
    connect(addEntry(view, QT_TR_NOOP("About Qt..."), QT_TR_NOOP("About Qt..."), QKeySequence()), &QAction::triggered,
            this, &QOndaroStewardMainWindow::Raw_Menu_View_AboutQt);
    // The stored lookup text keeps its "%1"; only the shown text gets the application's display
    // name.
    QAction *about = addEntry(view, QT_TR_NOOP("About %1..."), QT_TR_NOOP("About..."), QKeySequence());
    about->setText(tr("About %1...").arg(QGuiApplication::applicationDisplayName()));
    connect(about, &QAction::triggered, this, &QOndaroStewardMainWindow::Raw_Menu_View_AboutPrg);
}

// ---- triggers and events -------------------------------------------------------------------

void QOndaroStewardMainWindow::Slot_ExternalTrigger(const QString &clstrName)
{
    // Triggers arriving before the document or timer exist, or during teardown, are ignored;
    // unknown trigger names do nothing.
    if (!m_pclDoc || !m_pclReloadTimer)
        return;
    if (clstrName == QLatin1String(StewardStartup::Trigger_ReloadSql)) {
        // A trigger while the timer is already pending does not restart it, so the reload happens
        // at most one second after the first trigger of a burst.
        if (!m_pclReloadTimer->isActive())
            m_pclReloadTimer->start();
    } else if (clstrName == QLatin1String(StewardStartup::Trigger_Show)) {
        showNormal();
        activateWindow();
        raise();
    }
}

// Rereads the database, rebuilds the list and notifies the control panel with device number 0.
void QOndaroStewardMainWindow::Slot_ReloadSql()
{
    m_pclDoc->ReloadFromSqlDb(true);
    if (m_pclDoc->Model())
        m_pclDoc->Model()->UpdateFullList();
    emit m_pclDoc->Signal_Device_Control_Update(0);
}

void QOndaroStewardMainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Startup problems are reported once, since TakeStartupProblem hands the text over.
    if (event->type() != QEvent::Show)
        return;
    // What of the own settings could not be read at the start, once.
    const QString problem = m_pclDoc->TakeStartupProblem();
    if (!problem.isEmpty())
        m_pclPrompt->warning(tr("Settings"), problem);
    // A start database named for this run wins over the stored connection and is cleared first, so
    // it is opened only on the first show; later shows reopen the document's current connection.
    if (!m_clstrStartDatabase.isEmpty()) {
        const QString name = m_clstrStartDatabase;
        m_clstrStartDatabase.clear();
        Raw_Menu_File_Connect(name);
    } else if (!m_pclDoc->SqlConnect.isEmpty()) {
        Raw_Menu_File_Connect(m_pclDoc->SqlConnect);
    }
}

void QOndaroStewardMainWindow::closeEvent(QCloseEvent *event)
{
    // Declining leaves the window open; on quit the layout is written into the settings before the
    // window closes.
    if (!ConfirmQuit()) {
        event->ignore();
        return;
    }
    Raw_Menu_View_SaveWindow();
    QMainWindow::closeEvent(event);
}

bool QOndaroStewardMainWindow::ConfirmQuit()
{
    // True at once when no device waits or there is no prompt to ask; otherwise the operator must
    // answer Yes, and the default button is No.
    const QList<uint> waiting = m_pclDoc ? m_pclDoc->DevicesWithWaitingOrders() : QList<uint>();
    if (waiting.isEmpty() || !m_pclPrompt)
        return true;
    // Every order not carried out yet, named: nobody carries it out once the steward has ended.
    return m_pclPrompt->question(tr("Orders not carried out yet"),
                                 tr("These orders have not been carried out at their locations yet:\n%1\n\nThe steward "
                                    "carries them out at the next contact. If it ends now, nobody does.\nQuit anyway?")
                                     .arg(m_pclDoc->WaitingOrderLines(waiting)),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}

// The layout is saved before the docks are deleted and rebuilt, and restored after, so the new
// docks take the places of the old ones by object name.
void QOndaroStewardMainWindow::Raw_SlotNewTranslation()
{
    Raw_Menu_View_SaveWindow();
    CreateTrayIcon();
    CreateDockWindows();
    CreateMenus();
    m_pclServices->ApplyGuiStyle();
    Raw_Menu_View_RestoreWindow();
}

// ---- File ----------------------------------------------------------------------------------

void QOndaroStewardMainWindow::Raw_Menu_File_Connect(const QString &clstrFileName)
{
    // An empty name opens a file dialog starting at the default database path, whose folder is
    // created first so the dialog can open in it; cancelling the dialog does nothing.
    QString name = clstrFileName;
    if (name.isEmpty()) {
        const QString preset = DefaultDatabasePath();
        QDir().mkdir(QFileInfo(preset).absolutePath());
        name = m_pclPrompt->openFileName(tr("Choose SQLite database filename"), preset,
                                         tr("%1 (*.%1);;All (*.*)").arg(QStringLiteral("veldb")));
        if (name.isEmpty())
            return;
    }
    // Connect only opens an existing file; creating a new one is the Create menu's job.
    if (!QFileInfo::exists(name)) {
        m_pclPrompt->critical(tr("Error"), tr("Can not open SQL-DB: SQLite file does not exits!"));
        return;
    }
    const QString error = m_pclDoc->OpenSqlDb(name);
    if (!error.isEmpty()) {
        m_pclPrompt->critical(tr("Error"), tr("Can not open SQLdb!\nConnect: <%1>\nError: <%2>").arg(name, error));
        return;
    }
    // The window shows the connection the document holds after opening, not the name given.
    setWindowFilePath(m_pclDoc->SqlConnect);
}

void QOndaroStewardMainWindow::Raw_Menu_File_CreateLocal(const QString &clstrFileName)
{
    // The dialog starts at the current connection, or at the default path when there is none.
    QString name = clstrFileName;
    if (name.isEmpty()) {
        QString preset = m_pclDoc->SqlConnect;
        if (preset.isEmpty()) {
            preset = DefaultDatabasePath();
            QDir().mkdir(QFileInfo(preset).absolutePath());
        }
        name = m_pclPrompt->saveFileName(tr("Choose SQLite database filename"), preset,
                                         tr("SQLite (*.%1);;All (*.*)").arg(QStringLiteral("veldb")));
        if (name.isEmpty())
            return;
    }
    // An existing file is deleted only after the operator says Yes (no default button), and
    // creation stops when it cannot be deleted.
    if (QFileInfo::exists(name)) {
        if (m_pclPrompt->question(tr("Error"), tr("SQLite DB exists already!\nDo you want delete it?"),
                                  QMessageBox::Yes | QMessageBox::Abort, QMessageBox::NoButton)
            != QMessageBox::Yes)
            return;
        if (!QFile::remove(name)) {
            m_pclPrompt->critical(tr("Error"), tr("Can not delete SQLite file!\n<%1>").arg(name));
            return;
        }
    }
    const QString error = m_pclDoc->CreateSqlDb(name);
    if (!error.isEmpty()) {
        m_pclPrompt->critical(tr("Error"), tr("Can not create SQLdb!\nConnect: <%1>\nError: <%2>").arg(name, error));
        return;
    }
    setWindowFilePath(m_pclDoc->SqlConnect);
    setWindowModified(true);
}

void QOndaroStewardMainWindow::Raw_Menu_File_QuitApp()
{
    if (ConfirmQuit())
        QCoreApplication::quit();
}

// ---- Settings ------------------------------------------------------------------------------

QString QOndaroStewardMainWindow::Raw_SettingsFile(const QString &clstrGiven, bool bSave)
{
    // A given name is used without any dialog; otherwise the dialog starts at the last settings
    // file used, or at "<application name>.ini" on the first desktop folder, or in the working
    // folder when there is none.
    if (!clstrGiven.isEmpty())
        return clstrGiven;
    QString start = m_pclDoc->Settings()->value(QLatin1String(kSettingsPath)).toString();
    if (start.isEmpty()) {
        const QStringList desktops = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation);
        if (!desktops.isEmpty())
            start = desktops.first() + QLatin1Char('/');
        start += QStringLiteral("%1.ini").arg(QCoreApplication::applicationName());
    }
    const QString filter = tr("Settings files (*.ini);;All (*.*)");
    return bSave ? m_pclPrompt->saveFileName(tr("Save settings file"), start, filter)
                 : m_pclPrompt->openFileName(tr("Open settings file"), start, filter);
}

void QOndaroStewardMainWindow::Raw_Menu_Settings_Load(const QString &clstrSettingsFile)
{
    // Without a settings store there is nowhere to record the file, so nothing happens.
    if (!m_pclDoc->Settings())
        return;
    const QString name = Raw_SettingsFile(clstrSettingsFile, false);
    if (name.isEmpty())
        return;
    QString error;
    // Decided by the file having a "SqlConnect" key, whatever its value.
    bool database = false; // the file names a database
    {
        // The loaded file's store lives only inside this block and is closed before any database
        // is opened or any prompt about the result is shown.
        const std::unique_ptr<QSettings> store = QOndaroStewardDoc::OpenSettingsFile(name, &error);
        if (!store) {
            m_pclPrompt->information(tr("File Error"), tr("Can not load settings!\n%1").arg(error));
            return;
        }
        QSettings &file = *store;
        database = file.contains(QStringLiteral("SqlConnect"));
        bool cancelled = false;
        error = m_pclDoc->LoadSettings(&file, &cancelled);
        if (cancelled) { // the operator kept the list, or the file was refused: nothing of it is taken
            if (!error.isEmpty())
                m_pclPrompt->information(tr("File Error"), tr("Can not load settings!\n%1").arg(error));
            return;
        }
        // Style, geometry and dock layout are taken from the loaded file, then fitted to the
        // screen as at a restore.
        m_pclServices->UpdateStyleMenu();
        restoreGeometry(file.value(QStringLiteral("geometry")).toByteArray());
        restoreState(file.value(QStringLiteral("windowState")).toByteArray(), 0);
        StewardWindowFit::StackDocksWhenNarrow(this, m_apclDocks[0], m_apclDocks[1]);
        OndaroDialogScreen::KeepInFreeArea(this);
    }
    // A file naming a database opens the one the document now holds, or closes the current one
    // when the name it gave came out empty; a file without the key leaves the database as it is.
    if (database && !m_pclDoc->SqlConnect.isEmpty()) {
        Raw_Menu_File_Connect(m_pclDoc->SqlConnect);
    } else if (database) {
        m_pclDoc->CloseSqlDb();
        setWindowFilePath(QString());
    }
    // The path is remembered even when loading reported an error, so the next dialog starts there.
    m_pclDoc->Settings()->setValue(QLatin1String(kSettingsPath), name);
    if (!error.isEmpty())
        m_pclPrompt->information(tr("File Error"), tr("Can not load settings!\n%1").arg(error));
    // The list loaded that the own settings file can not take yet.
    const QString notSaved = m_pclDoc->TakeListNotSaved();
    if (!notSaved.isEmpty())
        m_pclPrompt->warning(tr("Settings"), notSaved);
}

void QOndaroStewardMainWindow::Raw_Menu_Settings_Save(const QString &clstrSettingsFile)
{
    if (!m_pclDoc->Settings())
        return;
    // Saving to another file writes the document settings plus the window geometry and state to
    // that file alone.
    const QString name = Raw_SettingsFile(clstrSettingsFile, true);
    if (name.isEmpty())
        return;
    QString error;
    {
        // The steward's own file, however it is named, is written through its own store alone:
        // a second store of it would write back what it read before.
        std::unique_ptr<QSettings> other;
        QSettings *file = m_pclDoc->Settings();
        if (!m_pclDoc->IsOwnSettingsFile(name)) {
            other = std::make_unique<QSettings>(name, QSettings::IniFormat);
            file = other.get();
        }
        error = m_pclDoc->SaveSettings(file);
        file->setValue(QStringLiteral("geometry"), saveGeometry());
        file->setValue(QStringLiteral("windowState"), saveState(0));
        file->sync();
        // A write failure is reported only when the document itself returned no error.
        if (error.isEmpty() && file->status() != QSettings::NoError)
            error = tr("Can not write <%1>!").arg(name);
    }
    // The chosen path is remembered in the steward's own store, even after a failed write.
    m_pclDoc->Settings()->setValue(QLatin1String(kSettingsPath), name);
    if (!error.isEmpty())
        m_pclPrompt->information(tr("File Error"), tr("Can not save settings!\n%1").arg(error));
}

void QOndaroStewardMainWindow::Raw_Menu_Settings_AutoUpdate()
{
    int value = 0;
    // The dialog allows 0 to kMaxPollSeconds (2147483647 / 1000 = 2147483 s) in steps of 60
    // starting at the current value; cancelling leaves everything as it was.
    if (!m_pclPrompt->getInt(tr("Auto update status poll time"),
                             tr("Enter the poll period for gathering the status in seconds.\n0 = Disable auto polling.\n"
                                "%1 seconds or more between each polling")
                                 .arg(30),
                             m_pclDoc->AutoUpdateStatus, 0, kMaxPollSeconds, 60, &value))
        return;
    // An unchanged value is not written again.
    if (value == m_pclDoc->AutoUpdateStatus)
        return;
    // Written and synced at once, so the new period survives a crash.
    m_pclDoc->SetAutoUpdateStatus(std::min(value, kMaxPollSeconds));
    m_pclDoc->Settings()->setValue(QStringLiteral("AutoUpdateStatus"), uint(m_pclDoc->AutoUpdateStatus));
    m_pclDoc->Settings()->sync();
}

void QOndaroStewardMainWindow::Raw_Menu_Settings_MaxClientReq()
{
    int value = 0;
    // At least 1; the value is kept in the document and its settings straight away.
    if (!m_pclPrompt->getInt(tr("Max Mass Request"), tr("How many parallel client operations are allowed."),
                             m_pclDoc->MaxClientRequest, 1, INT_MAX, 1, &value))
        return;
    const int old = m_pclDoc->MaxClientRequest;
    m_pclDoc->MaxClientRequest = std::max(1, value);
    m_pclDoc->Settings()->setValue(QStringLiteral("MaxClientRequest"), uint(m_pclDoc->MaxClientRequest));
    m_pclDoc->Settings()->sync();
    // Only a rise dispatches, because more requests may now run at the same time; a lower limit
    // leaves running requests alone.
    if (m_pclDoc->MaxClientRequest > old)
        m_pclDoc->DispatchRequests(0);
}

void QOndaroStewardMainWindow::Raw_Menu_Settings_TextEditor()
{
    // The current editor is shown by the file name of the first word of its command line, so a
    // stored command with arguments shows only its program name.
    const QString standard = DefaultTextEditor();
    const QStringList items{tr("Use default editor"), tr("Choose with dialoge"), tr("Set manuall")};
    QString current = m_pclDoc->TextEditor;
    const QStringList parts = SplitCommandLine(current);
    const QString shown = parts.isEmpty() ? QString() : QFileInfo(parts.first()).fileName();
    QString chosen;
    if (!m_pclPrompt->choose(tr("Choose text editor"), tr("Current: '%1'.\nHow to choose new text editor:").arg(shown),
                             items, &chosen))
        return;
    QString editor;
    if (chosen == items[0]) {
        editor = standard;
    } else if (chosen == items[1]) {
        // The browse dialog starts on the desktop when the default editor is in use or none is
        // set, otherwise at the current program.
        QString start = current;
        if (current == standard || parts.isEmpty()) {
            const QStringList desktops = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation);
            start = desktops.isEmpty() ? QString() : desktops.first();
        } else {
            start = parts.first();
        }
        editor = m_pclPrompt->openFileName(tr("Choose text editor"), start, tr("Programs (*);;All (*)"));
        if (editor.isEmpty())
            return;
        // Only a program can edit: the dialog's filter cannot tell, so the choice is checked.
        const QFileInfo info(editor);
        if (!info.isFile() || !info.isExecutable()) {
            m_pclPrompt->critical(tr("Error"), tr("<%1> is not a program!").arg(editor));
            return;
        }
    } else if (chosen == items[2]) {
        // The typed text is taken as given, with no check that it runs.
        if (!m_pclPrompt->getText(tr("Choose text editor"), tr("Type path and exe for text editor"), current, &editor))
            return;
    } else {
        return;
    }
    // An empty choice falls back to the default editor; the result is stored and synced.
    m_pclDoc->TextEditor = editor.isEmpty() ? standard : editor;
    m_pclDoc->Settings()->setValue(QStringLiteral("TextEditor"), m_pclDoc->TextEditor);
    m_pclDoc->Settings()->sync();
}

void QOndaroStewardMainWindow::Raw_Menu_Settings_CpCert()
{
    // Cancelling the dialog or naming a file that does not exist stops before anything is touched.
    const QString source =
        m_pclPrompt->openFileName(tr("Choose SSL root certificate"), QString(), tr("SSL certifcate (*.crt);;All (*.*)"));
    if (source.isEmpty())
        return;
    if (!QFileInfo::exists(source)) {
        m_pclPrompt->critical(tr("File Error"), tr("Source file does not exists!\n<%1>").arg(source));
        return;
    }
    const QString folder = m_clstrProgramFolder + QStringLiteral("/cert");
    const QString target = RootCertificateFile();
    // Empty when no certificate was installed before; then a failed copy has nothing to put back.
    QString backedUp; // the installed certificate, moved aside until the new one is in place
    if (QFileInfo::exists(target)) {
        if (m_pclPrompt->question(tr("Target File Question"),
                                  tr("A root certificate is already available!\nBackup the old and replace it with the new?"),
                                  QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel)
            != QMessageBox::Yes)
            return;
        // An older ".bak" is removed first because QFile::rename does not replace an existing
        // file; so "rootCertificate.crt" becomes "rootCertificate.crt.bak" and the previous backup
        // is gone.
        const QString backup = target + QStringLiteral(".bak");
        QFile::remove(backup);
        QFile old(target);
        if (!old.rename(backup)) {
            m_pclPrompt->critical(tr("File Error"), tr("Can not backup the old root certifcate!\nFrom <%1>\nto <%2>\nError: %3")
                                                        .arg(target, backup, old.errorString()));
            return;
        }
        backedUp = backup;
    }
    // The cert folder is created when missing, with every missing parent.
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        m_pclPrompt->critical(tr("File Error"), tr("Can create destionation directory!\n<%1>").arg(folder));
        return;
    }
    QFile in(source);
    // QFile::copy does not overwrite, which is why the old certificate is moved aside before the
    // copy.
    if (in.copy(target))
        m_pclPrompt->information(tr("Info"), tr("New certificate successfully copied, please restart program."));
    else {
        const QString error = in.errorString();
        // Without a trusted root every request would fail: the old one goes back in place.
        if (!backedUp.isEmpty()) {
            QFile::remove(target);
            QFile::rename(backedUp, target);
        }
        m_pclPrompt->critical(tr("File Error"),
                              tr("Can not copy new root certifcate!\nFrom <%1>\nto <%2>\nError: %3").arg(source, target, error));
    }
}

void QOndaroStewardMainWindow::Raw_Menu_Settings_ShowCert()
{
    const QString path = RootCertificateFile();
    QString text = tr("<%1>:\n\n").arg(path);
    if (!QFileInfo::exists(path)) {
        text += tr("Root certificate does not exists!");
    } else {
        // FixedString makes the path be read literally rather than as a wildcard pattern; all PEM
        // certificates in the file are listed, each in its own section.
        const QList<QSslCertificate> certificates =
            QSslCertificate::fromPath(path, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
        // The first value of the issuer field asked for, or "-" when the certificate has none.
        auto first = [](const QSslCertificate &c, QSslCertificate::SubjectInfo info) {
            const QStringList values = c.issuerInfo(info);
            return values.isEmpty() ? QStringLiteral("-") : values.first();
        };
        for (const QSslCertificate &c : certificates) {
            text += QStringLiteral("---------------------------------------\n");
            text += tr("Organization: %1\n").arg(first(c, QSslCertificate::Organization));
            text += tr("CommonName: %1\n").arg(first(c, QSslCertificate::CommonName));
            text += tr("Organizational: %1\n").arg(first(c, QSslCertificate::OrganizationalUnitName));
            const QDateTime expiry = c.expiryDate();
            // Compared with the current UTC time; a certificate whose expiry time has been reached
            // is marked expired.
            if (QDateTime::currentDateTimeUtc() >= expiry)
                text += tr("\n!!!!! Warning expired !!!!!\n\nExpiry Date: %1\n").arg(expiry.toString(Qt::TextDate));
            else
                text += tr("Expiry Date: %1\n").arg(expiry.toString(Qt::TextDate));
        }
    }
    m_pclPrompt->information(tr("Info"), text);
}

// ---- View ----------------------------------------------------------------------------------

void QOndaroStewardMainWindow::Raw_Menu_View_SaveWindow()
{
    // Stored in the document's settings store without a sync, so it reaches the file when that
    // store next writes.
    QSettings *settings = m_pclDoc->Settings();
    if (!settings)
        return;
    settings->setValue(QStringLiteral("geometry"), saveGeometry());
    settings->setValue(QStringLiteral("windowState"), saveState(0));
}

void QOndaroStewardMainWindow::Raw_Menu_View_RestoreWindow()
{
    QSettings *settings = m_pclDoc->Settings();
    if (!settings)
        return;
    // A layout saved on a larger screen, or past an edge, is brought into the free area.
    restoreGeometry(settings->value(QStringLiteral("geometry")).toByteArray());
    restoreState(settings->value(QStringLiteral("windowState")).toByteArray(), 0);
    // After the restore, the docks are stacked when the window is too narrow, and the window is
    // kept inside the free screen area.
    StewardWindowFit::StackDocksWhenNarrow(this, m_apclDocks[0], m_apclDocks[1]);
    OndaroDialogScreen::KeepInFreeArea(this);
}

void QOndaroStewardMainWindow::Raw_Menu_View_AboutQt()
{
    // With a widget prompt, Qt's own About box is shown; any other prompt only receives the Qt
    // version as text.
    if (dynamic_cast<OndaroWidgetPrompt *>(m_pclPrompt))
        QMessageBox::aboutQt(this, QGuiApplication::applicationDisplayName());
    else
        m_pclPrompt->about(QGuiApplication::applicationDisplayName(),
                           tr("This program uses Qt version %1.").arg(QLatin1String(qVersion())));
}

// These entries are forwarded unchanged to the window services.
void QOndaroStewardMainWindow::Raw_Menu_View_AboutPrg() { m_pclServices->Raw_Menu_View_AboutPrg(); }
void QOndaroStewardMainWindow::Raw_Menu_View_OpenReadMe() { m_pclServices->Raw_Menu_View_OpenReadMe(); }
void QOndaroStewardMainWindow::Raw_Menu_View_WindowStyle() { m_pclServices->Raw_Menu_View_WindowStyle(); }
void QOndaroStewardMainWindow::Raw_Menu_View_FusionStyle() { m_pclServices->Raw_Menu_View_FusionStyle(); }
void QOndaroStewardMainWindow::Raw_Menu_View_DarkFusionStyle() { m_pclServices->Raw_Menu_View_DarkFusionStyle(); }
void QOndaroStewardMainWindow::Raw_DocWindow_VisibilityChanged(bool) {}
void QOndaroStewardMainWindow::Raw_TrayIconActivated(QSystemTrayIcon::ActivationReason eReason)
{
    m_pclServices->Raw_TrayIconActivated(eReason);
}
