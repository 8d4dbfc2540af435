/*
 * Panel that shows one device's information and sends its commands through the document. The
 * widgets are built on the first show; until then Raw_Refresh returns early because the main
 * layout is null. Slot_setDeviceNr and Slot_clear choose the shown device number, and Raw_Refresh
 * looks it up in the document to fill the read-only text with coloured pieces from CDeviceInfoText
 * or, for an unknown device, to disable all controls. The sync, start/stop and menu commands check
 * again that the device exists, some ask first while it runs, then call a Request method of the
 * document and show any non-empty error it returns.
 */
#include "qwidgetcontrol.h"

#include "appsupport/prompt.h"
#include "deviceinfotext.h"
#include "qondarostewarddoc.h"
#include "stewardhelpers.h"
#include "stewardicons.h"

#include <QAction>
#include <QFontInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QShowEvent>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

QWidgetControl::QWidgetControl(QOndaroStewardDoc *pclDoc, OndaroPrompt *pclPrompt, Qt::WindowFlags flags)
    : QWidget(nullptr, flags), m_pclDoc(pclDoc), m_pclPrompt(pclPrompt)
{
}

QWidgetControl::~QWidgetControl()
{
    // The layout stays null when the panel was never shown, and deleting null does nothing.
    delete m_pclMainLayout;
}

QTextEdit *QWidgetControl::TextArea() const
{
    return qobject_cast<QTextEdit *>(Control(Control_Text));
}

QPushButton *QWidgetControl::Button(int iIndex) const
{
    // Indexes above Control_Menu return null without a lookup; qobject_cast also yields null when
    // the control stored there is not a push button.
    return iIndex <= Control_Menu ? qobject_cast<QPushButton *>(Control(iIndex)) : nullptr;
}

void QWidgetControl::showEvent(QShowEvent *event)
{
    // Only the first show builds the widgets; the device number and database text are reset, so a
    // device chosen before the first show is dropped.
    if (!m_pclMainLayout) {
        Raw_Create_Widgets();
        m_ulDeviceNr = 0;
        m_clstrSqlDbText.clear();
        Raw_Refresh();
    }
    QWidget::showEvent(event);
}

void QWidgetControl::Raw_Create_Widgets()
{
    // m_bBusy makes Raw_Refresh return while the controls are half built.
    m_bBusy = true;
    m_lstControls.clear();
    // Six null slots let controls be stored by index in any order; Raw_EnableAll skips a slot left
    // null.
    for (int i = 0; i < 6; ++i)
        m_lstControls << nullptr;
    m_pclMainLayout = new QVBoxLayout;
    setLayout(m_pclMainLayout);
    auto *grid = new QGridLayout;
    m_lstGridLayouts << grid;
    m_pclMainLayout->addLayout(grid, 0);

    struct ButtonDef {
        const char *text;
        const char *tip;
        void (QWidgetControl::*slot)();
        int icon;
    };
    // The array position c is also the index the button is stored under in m_lstControls, which
    // Button(c) reads back when the icons are set.
    const ButtonDef buttons[3] = {
        {QT_TR_NOOP("Synchronise Device"), QT_TR_NOOP("Update configuration database and export configuration to device"),
         &QWidgetControl::Raw_Sync_Editor, 103},
        {QT_TR_NOOP("OndaroConfig"), QT_TR_NOOP("Start configuration programm"), &QWidgetControl::Raw_Button_Editor, 102},
        {QT_TR_NOOP("Start/Stop"), QT_TR_NOOP("Start or stop record"), &QWidgetControl::Raw_Button_Cmd_StartStop, 106},
    };
    for (int c = 0; c < 3; ++c) {
        auto *row = new QHBoxLayout;
        m_lstRowLayouts << row;
        auto *button = new QPushButton(tr(buttons[c].text), this);
        button->setToolTip(tr(buttons[c].tip));
        connect(button, &QPushButton::clicked, this, buttons[c].slot);
        row->addWidget(button);
        grid->addLayout(row, 0, c);
        m_lstControls[c] = button;
    }

    m_lstActions.clear();
    for (int i = 0; i < 5; ++i)
        m_lstActions << nullptr;
    m_pclMenu = new QMenu(this);
    struct Entry {
        const char *text;
        const char *tip;
        void (QWidgetControl::*slot)();
        int index;
    };
    // The index field places each action in m_lstActions; the list has five slots for four
    // entries, and MenuAction reads them by these Action_ constants.
    const Entry entries[4] = {
        {QT_TR_NOOP("Edit basic device configuration"),
         QT_TR_NOOP("edit i.e. name, record path... Close the editor after saving your changes!!"),
         &QWidgetControl::Raw_Button_Cfg_LocCfg, Action_EditBaseCfg},
        {QT_TR_NOOP("Export configuration to device"), QT_TR_NOOP("Send record configuration to the selected device"),
         &QWidgetControl::Raw_Button_Cfg_Export, Action_Export},
        {QT_TR_NOOP("Force new device information"),
         QT_TR_NOOP("Update device information, i.e. after SDR, configuration change..."),
         &QWidgetControl::Raw_Button_Cfg_Generate, Action_ForceDeviceInfo},
        {QT_TR_NOOP("Reboot device"), QT_TR_NOOP("Reboot the selected device"), &QWidgetControl::Raw_Button_Cmd_Reboot,
         Action_Reboot},
    };
    for (const Entry &e : entries) {
        QAction *action = m_pclMenu->addAction(tr(e.text));
        const QString tip = tr(e.tip);
        if (!tip.isEmpty())
            action->setToolTip(tip);
        connect(action, &QAction::triggered, this, e.slot);
        m_lstActions[e.index] = action;
    }
    m_pclMenu->setToolTipsVisible(true);
    auto *row = new QHBoxLayout;
    m_lstRowLayouts << row;
    auto *menuButton = new QPushButton(this);
    menuButton->setMenu(m_pclMenu);
    row->addWidget(menuButton);
    grid->addLayout(row, 0, 3);
    m_lstControls[Control_Menu] = menuButton;
    // The menu button wears the text, tooltip and default action of the last chosen entry,
    // starting with the basic-configuration entry.
    Raw_MenuFace(Action_EditBaseCfg);

    auto *textRow = new QHBoxLayout;
    m_lstRowLayouts << textRow;
    auto *text = new QTextEdit(this);
    text->setReadOnly(true);
    text->setToolTip(tr("Information about the device"));
    text->setLineWrapMode(QTextEdit::NoWrap);
    textRow->addWidget(text);
    m_pclMainLayout->addLayout(textRow, 0);
    m_lstControls[Control_Text] = text;
    m_bBusy = false;

    QFont font(QStringLiteral("Consolas"));
    // Consolas is used when present; otherwise the generic monospace family and the Monospace
    // style hint let the font system pick a fixed-pitch face.
    if (!QFontInfo(font).exactMatch())
        font.setFamily(QStringLiteral("monospace"));
    font.setFixedPitch(true);
    font.setStyleHint(QFont::Monospace);
    text->setFont(font);

    // Icons are set in a second pass, after every control has been stored and m_bBusy cleared.
    for (int c = 0; c < 3; ++c)
        Button(c)->setIcon(StewardIcon(buttons[c].icon));
    Button(Control_Sync)->setIconSize(QSize(16, 16));
}

void QWidgetControl::Raw_MenuFace(int iAction)
{
    QAction *action = MenuAction(iAction);
    QPushButton *button = Button(Control_Menu);
    if (!action || !button)
        return;
    button->setText(action->text());
    button->setToolTip(action->toolTip());
    m_pclMenu->setDefaultAction(action);
}

void QWidgetControl::Raw_EnableAll(bool bEnable)
{
    for (QWidget *w : qAsConst(m_lstControls))
        if (w)
            w->setEnabled(bEnable);
}

void QWidgetControl::Slot_clear()
{
    m_ulDeviceNr = 0;
    m_clstrSqlDbText.clear();
    Raw_Refresh();
}

void QWidgetControl::Slot_setDeviceNr(const unsigned int ulDeviceNr, const QString &clstrSqlDbText)
{
    m_ulDeviceNr = ulDeviceNr;
    m_clstrSqlDbText = clstrSqlDbText;
    Raw_Refresh();
}

void QWidgetControl::Slot_Device_Control_Update(const unsigned int ulOnlyIfDeviceNr)
{
    // A non-zero number always refreshes without comparing it to the shown device; 0 refreshes
    // only while no device is shown. For example, Update(0) with device 7 shown does nothing,
    // while Update(3) with device 7 shown refreshes.
    if (ulOnlyIfDeviceNr != 0 || m_ulDeviceNr == 0)
        Raw_Refresh();
}

void QWidgetControl::Raw_Refresh()
{
    // Refreshes requested while one is running, or before the widgets exist, are dropped.
    if (!m_pclMainLayout || m_bBusy)
        return;
    m_bBusy = true;
    QTextEdit *text = TextArea();
    text->clear();
    text->setTextColor(QGuiApplication::palette().color(QPalette::Text));
    // A number the document no longer knows disables every control and leaves the text empty.
    StructDeviceInstance *d = m_pclDoc ? m_pclDoc->GetDevice(m_ulDeviceNr) : nullptr;
    if (d) {
        Raw_EnableAll(true);
        Raw_Info_Device(d);
    } else {
        Raw_EnableAll(false);
    }
    m_bBusy = false;
}

void QWidgetControl::Raw_SetStartStop(uint8_t ucRunState)
{
    QPushButton *button = Button(Control_StartStop);
    // Run state 2 offers stop with target 3, state 0 shows a neutral label with target 0, and any
    // other state offers start with target 2; the start/stop handler stops only for target 3, so
    // target 0 also requests a start.
    switch (ucRunState) {
    case 0:
        button->setText(tr("Start/Stop Ondaro"));
        button->setIcon(StewardIcon(106));
        m_iStartStopTarget = 0;
        break;
    case 2:
        button->setText(tr("Stop Ondaro"));
        button->setIcon(StewardIcon(105));
        m_iStartStopTarget = 3;
        break;
    default:
        button->setText(tr("Start Ondaro"));
        button->setIcon(StewardIcon(104));
        m_iStartStopTarget = 2;
        break;
    }
}

void QWidgetControl::Raw_Info_Device(StructDeviceInstance *pDevice)
{
    const uint8_t runState = m_pclDoc->GetRunStatus(pDevice->ulDeviceNr);
    Raw_SetStartStop(runState);
    CDeviceInfoText info;
    info.Raw_Info_Device(pDevice->clstrAddress, pDevice->clstrTempPath, runState, m_clstrSqlDbText);

    // The colours follow the palette: on a light background the darker yellow and green.
    m_clNormal = QGuiApplication::palette().color(QPalette::Text);
    // Pure black text marks a light palette, where dark yellow and dark green stay readable; any
    // other text colour, such as white (255,255,255), gets the bright yellow and green.
    const bool black = m_clNormal.red() == 0 && m_clNormal.green() == 0 && m_clNormal.blue() == 0;
    m_clWarning = black ? QColor(Qt::darkYellow) : QColor(Qt::yellow);
    m_clSuccess = black ? QColor(Qt::darkGreen) : QColor(Qt::green);
    m_clError = QColor(Qt::red);

    QTextEdit *text = TextArea();
    QTextCursor cursor = text->textCursor();
    cursor.movePosition(QTextCursor::End);
    // Pieces are appended at the end in order, each with its own format that starts from normal
    // weight and the normal colour.
    for (const StructInfoPiece &p : info.Pieces()) {
        QTextCharFormat format;
        format.setFontWeight(QFont::Normal);
        format.setForeground(m_clNormal);
        switch (p.eKind) {
        case StructInfoPiece::Heading:
            format.setFontWeight(QFont::Bold);
            format.setFontUnderline(true);
            break;
        case StructInfoPiece::Error:
            format.setFontWeight(QFont::Bold);
            format.setForeground(m_clError);
            break;
        case StructInfoPiece::Warning:
            format.setFontWeight(QFont::Bold);
            format.setForeground(m_clWarning);
            break;
        case StructInfoPiece::Success:
            format.setFontWeight(QFont::Bold);
            format.setForeground(m_clSuccess);
            break;
        case StructInfoPiece::WarningNote: format.setForeground(m_clWarning); break;
        case StructInfoPiece::Plain: break;
        }
        cursor.insertText(p.clstrText, format);
    }
    // The cursor returns to the start so the view shows the first lines of the info.
    text->moveCursor(QTextCursor::Start);

    // These states override the blanket enabling that Raw_Refresh applied before calling this
    // method.
    Button(Control_StartStop)->setEnabled(info.StartStopEnabled());
    Button(Control_ConfigProgram)->setEnabled(info.ConfigProgramEnabled());
    MenuAction(Action_Export)->setEnabled(info.ExportEnabled());
}

StructDeviceInstance *QWidgetControl::Raw_ShownDevice()
{
    // The device may have vanished since the last refresh; clicking then disables all controls
    // instead of sending a command.
    StructDeviceInstance *d = m_pclDoc ? m_pclDoc->GetDevice(m_ulDeviceNr) : nullptr;
    if (!d)
        Raw_EnableAll(false);
    return d;
}

bool QWidgetControl::Raw_Confirm(const QString &clstrTitle, const QString &clstrText)
{
    // Only run state 2 asks; any other state proceeds without a question, and any answer but Ok
    // cancels.
    if (m_pclDoc->GetRunStatus(m_ulDeviceNr) != 2)
        return true;
    return m_pclPrompt->question(clstrTitle, clstrText, QMessageBox::Ok | QMessageBox::Abort, QMessageBox::NoButton)
           == QMessageBox::Ok;
}

void QWidgetControl::Raw_Report(const QString &clstrError)
{
    // An empty string from a Request method means there is nothing to report.
    if (!clstrError.isEmpty())
        m_pclPrompt->critical(tr("Error"), clstrError);
}

void QWidgetControl::Raw_Sync_Editor()
{
    if (Raw_ShownDevice())
        Raw_Report(m_pclDoc->RequestSync(m_ulDeviceNr));
}

void QWidgetControl::Raw_Button_Cmd_StartStop()
{
    if (!Raw_ShownDevice())
        return;
    // The target set by Raw_SetStartStop decides the request: 3 stops, 0 and 2 start.
    Raw_Report(m_iStartStopTarget == 3 ? m_pclDoc->RequestStop(m_ulDeviceNr) : m_pclDoc->RequestStart(m_ulDeviceNr));
}

void QWidgetControl::Raw_Button_Cfg_LocCfg()
{
    // The menu face follows the chosen entry even when no device is shown and nothing is sent.
    Raw_MenuFace(Action_EditBaseCfg);
    if (Raw_ShownDevice())
        Raw_Report(m_pclDoc->RequestEditBaseCfg(m_ulDeviceNr));
}

void QWidgetControl::Raw_Button_Cfg_Export()
{
    Raw_MenuFace(Action_Export);
    if (!Raw_ShownDevice()
        || !Raw_Confirm(tr("Running..."), tr("Will shortly interrupt record and restart with updated configuration...")))
        return;
    Raw_Report(m_pclDoc->RequestExportRecordCfg(m_ulDeviceNr));
}

void QWidgetControl::Raw_Button_Cfg_Generate()
{
    Raw_MenuFace(Action_ForceDeviceInfo);
    if (!Raw_ShownDevice() || !Raw_Confirm(tr("Running..."), tr("Generate new device settings will shortly interrupt record...")))
        return;
    Raw_Report(m_pclDoc->RequestForceDeviceInfo(m_ulDeviceNr));
}

void QWidgetControl::Raw_Button_Cmd_Reboot()
{
    Raw_MenuFace(Action_Reboot);
    if (!Raw_ShownDevice() || !Raw_Confirm(tr("Rebooting..."), tr("Reboot device will interrupt record...")))
        return;
    Raw_Report(m_pclDoc->RequestReboot(m_ulDeviceNr));
}

void QWidgetControl::Raw_Button_Editor()
{
    QStringList arguments;
    // The database is passed on only when the document has a connect string; otherwise the program
    // starts with no arguments.
    if (m_pclDoc && !m_pclDoc->SqlConnect.isEmpty())
        arguments << QStringLiteral("--sqlite=") + m_pclDoc->SqlConnect;
    // A missing document reports the same error without trying to start the program.
    if (!m_pclDoc || !RunProgramDetached(m_pclDoc->ConfigProgram(), arguments))
        m_pclPrompt->critical(QStringLiteral("Error"), tr("Can not start configuration editor!"));
}
