/*
 * Main window of the control program. It shows a read-only status panel about the server and the
 * recorder, builds the menus and the tray, and routes the settings actions to the settings wizard.
 * The server is attached later through SetServer. Until then the panel retries its own update, and
 * actions that need the server do nothing. Window services own the tray, the style switching and
 * the window geometry. Translation changes rebuild the tray, menus and panel, and the View options
 * persist the close and start behaviour in QSettings.
 */
#include "mainwindow.h"
#include "ondarocontrolserver.h"
#include "appsupport/prompt.h"
#include "settingswizard.h"
#include "windowactions.h"

#include "appsupport/apptranslation.h"
#include "appsupport/mainwindowservices.h"
#include "common_files/ondarocontrolprotocol.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFontInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QSettings>
#include <QStandardPaths>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

// Q_INIT_RESOURCE has to be called from a function in the global namespace, so it is wrapped here;
// it makes the window icon resource available before it is used below.
static void InitControlResources() { Q_INIT_RESOURCE(ondarocontrol); }

CMainWindow::CMainWindow(QWidget *parent) : QMainWindow(parent)
{
    InitControlResources();
    if (QApplication::windowIcon().isNull())
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/101.png")));
    // The window's own prompt is the default until setPrompt replaces it; the wizard and the
    // services are given the same prompt.
    m_pclOwnPrompt = std::make_unique<OndaroWidgetPrompt>(this);
    m_pclPrompt = m_pclOwnPrompt.get();
    m_pclWizard = new COndaroSettingsWizard(m_pclPrompt, this);
    m_fnOpenPath = [](const QString &path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };

    // The settings are created before the services, which keep a pointer to them.
    m_pclSettings = new QSettings(QStringLiteral("Brannoc"), QGuiApplication::applicationDisplayName());
    m_bCloseIsMinimize = m_pclSettings->value(QStringLiteral("CloseIsMinimize"), true).toBool();
    m_bStartHidden = m_pclSettings->value(QStringLiteral("StartHidden"), false).toBool();

    m_pclServices = new QDeskWindowServices(this, DeskProgram_Control);
    m_pclServices->SetSettings(m_pclSettings);
    m_pclServices->setPrompt(m_pclPrompt);
    m_pclServices->setDesktopOpener([this](const QString &path) { OpenPath(path); });
    connect(m_pclServices, &QDeskWindowServices::Signal_forceToRedraw, this, &CMainWindow::Raw_UpdateText);

    // The tray is created before the menus, because CreateMenus resets the services' style actions
    // and fills them in again.
    m_pclServices->CreateTrayIcon([this] { Raw_Menu_File_QuitApp(); });
    CreateMenus();
    CreateStatusView();
    ApplyGuiStyle();
    // Restoring after this resize lets a saved geometry override the default size.
    resize(640, 420); // room for the panel's lines until a saved geometry says otherwise
    Raw_Menu_View_RestoreWindow();

    const QStringList desktops = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation);
    // The wizard's default folder is the first desktop location, or the home folder when there is
    // none.
    m_pclWizard->ResetRemembered(desktops.isEmpty() ? QDir::homePath() : desktops.first());
}

CMainWindow::~CMainWindow()
{
    // The services hold m_pclSettings, so they are deleted first.
    delete m_pclServices; // takes the tray icon and its menu along
    delete m_pclSettings;
}

void CMainWindow::setPrompt(OndaroPrompt *pclPrompt)
{
    // Passing null goes back to the window's own prompt; the choice is forwarded to the wizard and
    // the services.
    m_pclPrompt = pclPrompt ? pclPrompt : m_pclOwnPrompt.get();
    m_pclWizard->setPrompt(m_pclPrompt);
    m_pclServices->setPrompt(m_pclPrompt);
}

void CMainWindow::SetServer(OndaroControlServer *pclServer)
{
    // Drops every connection to the previous server, so a replaced or removed server no longer
    // reaches this window.
    for (const QMetaObject::Connection &c : qAsConst(m_lstServerConnections))
        disconnect(c);
    m_lstServerConnections.clear();
    m_pclServer = pclServer;
    if (!m_pclServer)
        return;
    m_lstServerConnections << connect(m_pclServer, &OndaroControlServer::Signal_NewStatus, this, &CMainWindow::Slot_NewStatus)
                           << connect(m_pclServer, &OndaroControlServer::Signal_ShowGui, this, &CMainWindow::show)
                           << connect(m_pclServer, &OndaroControlServer::Signal_ShowSettings, this, &CMainWindow::Slot_ShowSettings)
                           << connect(this, &CMainWindow::Signal_TriggerUpdateStatus, m_pclServer,
                                      &OndaroControlServer::Slot_TriggerUpdateStatus);
}

void CMainWindow::OpenPath(const QString &clstrPath)
{
    if (m_fnOpenPath)
        m_fnOpenPath(clstrPath);
}

QAction *CMainWindow::menuAction(const QString &clstrText) const
{
    // Compares the displayed, translated text; the first match wins, null when no action has that
    // text.
    for (QAction *action : m_lstActions) {
        if (action->text() == clstrText)
            return action;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Tray, menus, panel

QMenu *CMainWindow::trayMenu() const { return m_pclServices->trayMenu(); }

QSystemTrayIcon *CMainWindow::trayIcon() const { return m_pclServices->trayIcon(); }

// Every action is kept in m_lstActions so the next CreateMenus can delete it. An empty tip or key
// sequence leaves that property unset.
QAction *CMainWindow::AddAction(QMenu *pclMenu, const QString &clstrText, const QString &clstrTip,
                                const QKeySequence &key, void (CMainWindow::*slot)(), bool bCheckable)
{
    auto *action = new QAction(clstrText, this);
    if (!clstrTip.isEmpty())
        action->setStatusTip(clstrTip);
    if (!key.isEmpty())
        action->setShortcuts({key});
    action->setCheckable(bCheckable);
    connect(action, &QAction::triggered, this, slot);
    pclMenu->addAction(action);
    m_lstActions << action;
    return action;
}

void CMainWindow::CreateMenus()
{
    // The menus are rebuilt from scratch on each translation change: old actions and menus are
    // deleted, and the pointers into them are reset before new ones are made.
    menuBar()->clear();
    qDeleteAll(m_lstActions);
    m_lstActions.clear();
    qDeleteAll(m_lstMenus);
    m_lstMenus.clear();
    m_pclClose2HideAction = m_pclStart2HideAction = nullptr;
    // The services must not keep the style actions deleted above.
    m_pclServices->SetStyleActions(nullptr, nullptr, nullptr);

    QMenu *file = menuBar()->addMenu(tr("File"));
    m_lstMenus << file;
    AddAction(file, tr("Open record file drawer..."), tr("Open drawer with record files"), QKeySequence(Qt::CTRL + Qt::Key_R),
              &CMainWindow::Raw_Menu_File_OpenDrawer);
    file->addSeparator();
    // Ctrl+H opens the user guide, as in the other programs; "Hide" has no key.
    AddAction(file, tr("Hide"), tr("Hide"), QKeySequence(), &CMainWindow::Raw_Menu_File_Hide);
    AddAction(file, tr("Quit"), tr("Quit"), QKeySequence(Qt::CTRL + Qt::Key_Q), &CMainWindow::Raw_Menu_File_QuitApp);

    QMenu *settings = menuBar()->addMenu(tr("Settings"));
    m_lstMenus << settings;
    AddAction(settings, tr("Open settings drawer..."), tr("Open drawer with settings"), QKeySequence(Qt::CTRL + Qt::Key_D),
              &CMainWindow::Raw_Menu_Settings_OpenDrawer);
    settings->addSeparator();
    AddAction(settings, tr("Create standard user permission..."), tr("Create permisson file with standard settings"),
              QKeySequence(), &CMainWindow::Raw_Menu_Settings_CreateStdRootUser);
    settings->addSeparator();
    AddAction(settings, tr("Create client certificate..."), tr("Create new client certificate"), QKeySequence(),
              &CMainWindow::Raw_Menu_Settings_CreateCert);
    AddAction(settings, tr("Show 'client certificate'..."), tr("Show info about certificate"), QKeySequence(),
              &CMainWindow::Raw_Menu_Settings_ShowCert);

    QMenu *view = menuBar()->addMenu(tr("View"));
    m_lstMenus << view;
    AddAction(view, tr("Save Windows"), tr("Save size and state of windows"), QKeySequence(),
              &CMainWindow::Raw_Menu_View_SaveWindow);
    AddAction(view, tr("Restore Windows"), tr("Restore size and state of windows"), QKeySequence(),
              &CMainWindow::Raw_Menu_View_RestoreWindow);
    view->addSeparator();
    m_pclClose2HideAction = AddAction(view, tr("Hide when close"), tr("Close button minimized into tray"), QKeySequence(),
                                      &CMainWindow::Raw_Menu_View_Close2Hide, true);
    m_pclStart2HideAction = AddAction(view, tr("Start with hidden GUI"), tr("Start minimized into tray"), QKeySequence(),
                                      &CMainWindow::Raw_Menu_View_Start2Hide, true);
    view->addSeparator();
    if (g_AppTranslation.CountLanguages() > 0) {
        QMenu *language = view->addMenu(tr("Language")); // goes with the View menu
        g_AppTranslation.CreateLanguageMenu(language);
        view->addSeparator();
        // UniqueConnection keeps repeated rebuilds from stacking connections, and the queued call
        // runs the rebuild after the triggering menu code has returned.
        connect(&g_AppTranslation, &CAppTranslation::SignalNewTranslation, this, &CMainWindow::Raw_SlotNewTranslation,
                Qt::ConnectionType(Qt::UniqueConnection | Qt::QueuedConnection));
    }
    AddAction(view, tr("Open User Guide"), tr("Open User Guide"), QKeySequence(Qt::CTRL + Qt::Key_H),
              &CMainWindow::Raw_Menu_View_OpenReadMe);
    view->addSeparator();
    // The three style actions exist only when Fusion is available; otherwise the services keep
    // null style actions.
    if (m_pclServices->FusionAvailable()) {
        m_pclServices->SetStyleActions(
            AddAction(view, tr("View in default style"), tr("Default windows style for GUI"), QKeySequence(),
                      &CMainWindow::Raw_Menu_View_WindowStyle, true),
            AddAction(view, tr("View in Fusion style"), tr("Fusion style for GUI"), QKeySequence(),
                      &CMainWindow::Raw_Menu_View_FusionStyle, true),
            AddAction(view, tr("View in dark Fusion style"), tr("Dark Fusion style for GUI"), QKeySequence(),
                      &CMainWindow::Raw_Menu_View_DarkFusionStyle, true));
        view->addSeparator();
    }
    AddAction(view, tr("About Qt..."), tr("About Qt..."), QKeySequence(), &CMainWindow::Raw_Menu_View_AboutQt);
    AddAction(view, tr("About %1...").arg(QGuiApplication::applicationDisplayName()), tr("About..."), QKeySequence(),
              &CMainWindow::Raw_Menu_View_AboutPrg);
}

void CMainWindow::CreateStatusView()
{
    // Rebuilt on each translation change; setCentralWidget below deletes the previous panel
    // together with its view and button.
    auto *view = new QTextEdit(this);
    view->setReadOnly(true);
    QFont font(QStringLiteral("Consolas"));
    // Falls back to a generic monospace family when Consolas is not installed, so the
    // colon-aligned labels line up.
    if (!QFontInfo(font).exactMatch())
        font = QFont(QStringLiteral("monospace"));
    font.setFixedPitch(true);
    font.setStyleHint(QFont::TypeWriter);
    view->setFont(font);
    // Under the panel: the way to the settings wizard while the server cannot start for want
    // of its certificate (a fresh installation).
    auto *panel = new QWidget(this);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    auto *button = new QPushButton(tr("Create server certificate..."), panel);
    button->setObjectName(QStringLiteral("createCertificateButton"));
    // Hidden while no server is set; Raw_UpdateText sets it again on each refresh.
    button->setVisible(m_pclServer && m_pclServer->certificateMissing());
    connect(button, &QPushButton::clicked, this, &CMainWindow::Raw_Menu_Settings_CreateCert);
    layout->addWidget(button, 0, Qt::AlignLeft);
    setCentralWidget(panel); // deletes the previous panel
    m_pclStatusView = view;
    m_pclCreateCertButton = button;
}

// Saves the geometry first and restores it last, so rebuilding menus and panel in the new language
// does not change the window's size or position.
void CMainWindow::Raw_SlotNewTranslation()
{
    Raw_Menu_View_SaveWindow();
    m_pclServices->CreateTrayIcon([this] { Raw_Menu_File_QuitApp(); });
    CreateMenus();
    CreateStatusView();
    ApplyGuiStyle();
    Raw_Menu_View_RestoreWindow();
}

// The numeric status argument is ignored; only the text is kept and shown under Last message.
void CMainWindow::Slot_NewStatus(const unsigned int, const QString &clstrStatusText)
{
    m_clstrLastStatus = clstrStatusText;
    Raw_UpdateText();
}

void CMainWindow::Raw_UpdateText()
{
    // Without a server or a panel nothing is drawn; a single 500 ms timer comes back here through
    // Slot_NewStatus.
    if (!m_pclServer || !m_pclStatusView) {
        // One retry at a time, however often the panel is asked for before the server is there.
        if (!m_bRetryPending) {
            m_bRetryPending = true;
            QTimer::singleShot(500, this, [this] {
                m_bRetryPending = false;
                Slot_NewStatus();
            });
        }
        return;
    }
    if (m_pclCreateCertButton)
        m_pclCreateCertButton->setVisible(m_pclServer->certificateMissing());
    m_clPalette = QApplication::palette();
    m_clNormalColor = m_clPalette.color(QPalette::Text);
    // A black normal text colour means a light palette, so darker green and yellow are used. Any
    // other text colour gets the bright ones, which stay readable on a dark background.
    if ((m_clNormalColor.rgb() & 0xFFFFFF) == 0) {
        m_clWarningColor = QColor(0x80, 0x80, 0x00);
        m_clOkColor = QColor(0x00, 0x80, 0x00);
    } else {
        m_clWarningColor = QColor(0xFF, 0xFF, 0x00);
        m_clOkColor = QColor(0x00, 0xFF, 0x00);
    }
    m_clErrorColor = QColor(0xFF, 0x00, 0x00);

    m_pclStatusView->clear();
    QTextCursor cursor(m_pclStatusView->document());
    auto write = [&](const QString &text, int weight, bool underline, const QColor &color) {
        QTextCharFormat format;
        format.setFontWeight(weight);
        format.setFontUnderline(underline);
        format.setForeground(color);
        cursor.insertText(text, format);
    };
    auto heading = [&](const QString &text) { write(text, 75, true, m_clNormalColor); };
    auto label = [&](const QString &text) { write(text, 75, false, m_clNormalColor); };
    auto value = [&](const QString &text, const QColor &color) { write(text, 50, false, color); };

    heading(tr("Program information"));
    value(QStringLiteral("\n\n"), m_clNormalColor);
    label(tr("Start"));
    value(tr("               : %1\n").arg(m_bStartHidden ? tr("Hide GUI into tray") : tr("With open GUI")), m_clNormalColor);

    bool listening = false;
    // serverAddressText also reports through listening whether the server listens. That flag
    // decides the colour, and whether the port line follows.
    const QString address = m_pclServer->serverAddressText(listening);
    label(tr("Server status"));
    value(tr("       : %1\n").arg(address), listening ? m_clOkColor : m_clErrorColor);
    if (!listening) {
        label(tr("Listen port"));
        value(tr("         : %1\n").arg(m_pclServer->serverListeningPort()), m_clNormalColor);
    }
    const QString expiry = m_pclServer->certificateExpiryText(m_pclServer->filePathForType(CtrlFileType_Crt));
    if (!expiry.isEmpty()) {
        QColor color = m_clNormalColor;
        // An expiry text containing "Error" is shown red, one containing "Warning" yellow, in any
        // letter case; "Error" wins when both occur.
        if (expiry.contains(QLatin1String("Error"), Qt::CaseInsensitive))
            color = m_clErrorColor;
        else if (expiry.contains(QLatin1String("Warning"), Qt::CaseInsensitive))
            color = m_clWarningColor;
        label(tr("Certificate"));
        value(tr("         : %1\n").arg(expiry), color);
    }

    value(QStringLiteral("\n"), m_clNormalColor);
    heading(tr("OndaroRecord"));
    value(QStringLiteral("\n\n"), m_clNormalColor);
    label(tr("Program status"));
    value(QStringLiteral("      : "), m_clNormalColor);
    if (m_pclServer->recorderRunning())
        value(tr("Running"), m_clOkColor);
    else
        value(tr("Stopped"), m_clErrorColor);
    value(QStringLiteral("\n"), m_clNormalColor);
    if (!m_clstrLastStatus.isEmpty()) {
        label(tr("Last message"));
        value(tr("        : %1\n").arg(OndaroWindowActions::IndentStatusText(m_clstrLastStatus)), m_clNormalColor);
    }
    // The time of this refresh is what showEvent uses to decide whether the server should be asked
    // for fresh status.
    m_llLastRefreshTime = QDateTime::currentSecsSinceEpoch();
}

void CMainWindow::Raw_TrayIconActivated(QSystemTrayIcon::ActivationReason eReason)
{
    m_pclServices->Raw_TrayIconActivated(eReason);
}

// ---------------------------------------------------------------------------------------------
// Close, hide, quit

bool CMainWindow::ConfirmClose()
{
    // Without a server or a running recorder there is nothing to confirm. Otherwise only Yes lets
    // the close go on, and Abort is the default.
    if (!m_pclServer || !m_pclServer->recorderRunning())
        return true;
    return m_pclPrompt->question(tr("Close indication"), tr("Do you want also to stop the running record?"),
                                 QMessageBox::Yes | QMessageBox::Abort, QMessageBox::Abort)
        == QMessageBox::Yes;
}

void CMainWindow::closeEvent(QCloseEvent *event)
{
    // When m_bCloseIsMinimize is false, the close button only hides the window and the program
    // keeps running.
    if (!m_bCloseIsMinimize) {
        hide();
        event->ignore();
        return;
    }
    // Otherwise closing quits the program after the confirmation and saves the window geometry
    // first.
    if (ConfirmClose()) {
        Raw_Menu_View_SaveWindow();
        event->accept();
        QCoreApplication::quit();
    } else {
        event->ignore();
    }
}

void CMainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // A window shown after more than 3 s without a refresh asks the server for new status. Before
    // the first refresh the time is 0 and nothing is asked.
    if (m_llLastRefreshTime > 0 && QDateTime::currentSecsSinceEpoch() - m_llLastRefreshTime > 3)
        emit Signal_TriggerUpdateStatus();
    Raw_UpdateText();
}

void CMainWindow::Raw_Menu_File_Hide() { hide(); }

void CMainWindow::Raw_Menu_File_QuitApp()
{
    if (!ConfirmClose())
        return;
    // With the flag set, a close event arriving after this takes the quit branch of closeEvent
    // instead of hiding.
    m_bCloseIsMinimize = true;
    QCoreApplication::quit();
}

void CMainWindow::Raw_Menu_View_Close2Hide()
{
    // The check mark shows the opposite of this flag, set in ApplyGuiStyle.
    m_bCloseIsMinimize = !m_bCloseIsMinimize;
    m_pclSettings->setValue(QStringLiteral("CloseIsMinimize"), m_bCloseIsMinimize);
    ApplyGuiStyle();
}

void CMainWindow::Raw_Menu_View_Start2Hide()
{
    m_bStartHidden = !m_bStartHidden;
    m_pclSettings->setValue(QStringLiteral("StartHidden"), m_bStartHidden);
    ApplyGuiStyle();
    // The Start line of the panel shows this option, so the panel is redrawn.
    Raw_UpdateText();
}

// ---------------------------------------------------------------------------------------------
// Wizard

void CMainWindow::Raw_Menu_Settings_CreateCert() { Slot_ShowSettings(1); }
void CMainWindow::Raw_Menu_Settings_CreateStdRootUser() { Slot_ShowSettings(2); }

// Only for callers that checked m_pclServer. The lambdas hold the server pointer and this window,
// so the context must not outlive either.
COndaroWizardContext CMainWindow::WizardContext() const
{
    COndaroWizardContext context;
    context.certFile = m_pclServer->filePathForType(CtrlFileType_Crt);
    context.keyFile = m_pclServer->filePathForType(CtrlFileType_Key);
    context.configDirectory = m_pclServer->configDirectory();
    context.settingsFile = m_pclServer->settingsFilePath();
    context.applicationDir = QCoreApplication::applicationDirPath();
    OndaroControlServer *server = m_pclServer;
    context.expiryText = [server](const QString &file) { return server->certificateExpiryText(file); };
    auto *self = const_cast<CMainWindow *>(this);
    context.openSettingsDrawer = [self] { self->Raw_Menu_Settings_OpenDrawer(); };
    return context;
}

// The window is shown first; type 1 is certificate creation and 2 the standard user permission, as
// the menu slots pass them.
void CMainWindow::Slot_ShowSettings(int lType)
{
    show();
    if (!m_pclServer)
        return;
    m_pclWizard->Run(lType, WizardContext());
}

// ---------------------------------------------------------------------------------------------
// Window actions

void CMainWindow::Raw_Menu_File_OpenDrawer()
{
    if (!m_pclServer)
        return;
    QString folder;
    // RecordFolder returns an error text, or an empty text and the folder taken from the location
    // file.
    const QString error = OndaroWindowActions::RecordFolder(m_pclServer->filePathForType(CtrlFileType_Location), &folder);
    if (!error.isEmpty()) {
        m_pclPrompt->warning(tr("Error"), error);
        return;
    }
    OpenPath(folder);
}

void CMainWindow::Raw_Menu_Settings_OpenDrawer()
{
    if (m_pclServer)
        OpenPath(m_pclServer->configDirectory());
}

void CMainWindow::Raw_Menu_Settings_ShowCert()
{
    if (!m_pclServer)
        return;
    m_pclPrompt->information(tr("Info"), OndaroWindowActions::CertificateInfoText(
                                             m_pclServer->filePathForType(CtrlFileType_Crt), QDateTime::currentDateTime()));
}

void CMainWindow::Raw_Menu_View_AboutQt()
{
    // Qt's own about box is used only with the built-in prompt; a substituted prompt gets the Qt
    // version as plain text.
    if (m_pclPrompt == m_pclOwnPrompt.get())
        QMessageBox::aboutQt(this, QGuiApplication::applicationDisplayName());
    else
        m_pclPrompt->information(QGuiApplication::applicationDisplayName(), QStringLiteral("Qt %1").arg(QLatin1String(qVersion())));
}

void CMainWindow::Raw_Menu_View_AboutPrg()
{
    m_pclPrompt->information(tr("About %1...").arg(QGuiApplication::applicationDisplayName()),
                             tr("%1 %2\n%3\n\nControl server beside the recorder.")
                                 .arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion(),
                                      QCoreApplication::organizationName()));
}

void CMainWindow::Raw_Menu_View_OpenReadMe() { m_pclServices->Raw_Menu_View_OpenReadMe(); }

// Each style slot ends in the services' redraw signal, which refreshes the panel.
void CMainWindow::Raw_Menu_View_WindowStyle() { m_pclServices->Raw_Menu_View_WindowStyle(); }
void CMainWindow::Raw_Menu_View_FusionStyle() { m_pclServices->Raw_Menu_View_FusionStyle(); }
void CMainWindow::Raw_Menu_View_DarkFusionStyle() { m_pclServices->Raw_Menu_View_DarkFusionStyle(); }

void CMainWindow::ApplyGuiStyle()
{
    // The hide options' check marks are set here too: their slots call this after a change.
    if (m_pclClose2HideAction)
        m_pclClose2HideAction->setChecked(!m_bCloseIsMinimize);
    // Both actions are null while CreateMenus rebuilds, so they are checked before use.
    if (m_pclStart2HideAction)
        m_pclStart2HideAction->setChecked(m_bStartHidden);
    m_pclServices->ApplyGuiStyle();
}

void CMainWindow::Raw_Menu_View_SaveWindow() { m_pclServices->Raw_Menu_View_SaveWindow(); }
void CMainWindow::Raw_Menu_View_RestoreWindow() { m_pclServices->Raw_Menu_View_RestoreWindow(); }
