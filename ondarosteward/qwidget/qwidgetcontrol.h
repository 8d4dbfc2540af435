/*
 * Declares the panel widget. The public getters hand out its controls, menu actions and menu by
 * index. The slots take the device number and database text, react to document updates and run the
 * panel's commands. Private helpers build, refresh, enable and label the widgets. They also ask
 * for confirmation and report errors.
 */
#pragma once
// The "Device Control" panel: four commands for the device selected in the device list and the
// information text about it. Every command is a request on the document; the text comes from
// CDeviceInfoText.
#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <cstdint>

class CDeviceInfoText;
class OndaroPrompt;
class QAction;
class QGridLayout;
class QHBoxLayout;
class QMenu;
class QOndaroStewardDoc;
class QPushButton;
class QTextEdit;
class QVBoxLayout;
struct StructDeviceInstance;

class QWidgetControl : public QWidget
{
    Q_OBJECT
public:
    // The values run from 0 with no gaps, as do those of EnumMenuAction, so either enum can index
    // the matching list through Control or MenuAction.
    enum EnumControl : int {
        Control_Sync = 0,
        Control_ConfigProgram = 1,
        Control_StartStop = 2,
        Control_Menu = 3,
        Control_Text = 4,
    };
    enum EnumMenuAction : int {
        Action_Export = 0,
        Action_ForceDeviceInfo = 1,
        Action_EditBaseCfg = 2,
        Action_Reboot = 3,
    };

    QWidgetControl(QOndaroStewardDoc *pclDoc, OndaroPrompt *pclPrompt, Qt::WindowFlags flags = Qt::WindowFlags());
    ~QWidgetControl() override;

    uint DeviceNr() const { return m_ulDeviceNr; }
    QString SqlDbText() const { return m_clstrSqlDbText; }
    int StartStopTarget() const { return m_iStartStopTarget; }
    // Bounds-checked: an index below 0, or at or past the list size, gives nullptr instead of an
    // out-of-range access. With five controls, Control(5) and Control(-1) both give nullptr.
    // MenuAction behaves the same way.
    QWidget *Control(int iIndex) const { return (iIndex >= 0 && iIndex < m_lstControls.size()) ? m_lstControls[iIndex] : nullptr; }
    QAction *MenuAction(int iIndex) const { return (iIndex >= 0 && iIndex < m_lstActions.size()) ? m_lstActions[iIndex] : nullptr; }
    QTextEdit *TextArea() const;
    QPushButton *Button(int iIndex) const;
    QMenu *Menu() const { return m_pclMenu; }

public slots:
    void Slot_clear();
    void Slot_setDeviceNr(const unsigned int ulDeviceNr, const QString &clstrSqlDbText);
    // ulOnlyIfDeviceNr names a device number, so the caller says which device an update concerns.
    void Slot_Device_Control_Update(const unsigned int ulOnlyIfDeviceNr);
    void Raw_Sync_Editor();
    void Raw_Button_Editor();
    void Raw_Button_Cfg_Export();
    void Raw_Button_Cfg_LocCfg();
    void Raw_Button_Cfg_Generate();
    void Raw_Button_Cmd_StartStop();
    void Raw_Button_Cmd_Reboot();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Raw_Create_Widgets();
    void Raw_Refresh();
    void Raw_Info_Device(StructDeviceInstance *pDevice);
    void Raw_SetStartStop(uint8_t ucRunState);
    void Raw_EnableAll(bool bEnable);
    void Raw_MenuFace(int iAction);
    StructDeviceInstance *Raw_ShownDevice();
    bool Raw_Confirm(const QString &clstrTitle, const QString &clstrText);
    void Raw_Report(const QString &clstrError);

    QList<QWidget *> m_lstControls;
    QList<QHBoxLayout *> m_lstRowLayouts;
    QList<QGridLayout *> m_lstGridLayouts;
    QOndaroStewardDoc *m_pclDoc;
    OndaroPrompt *m_pclPrompt;
    // These widgets and layouts stay null until the widgets are built.
    QVBoxLayout *m_pclMainLayout = nullptr;
    bool m_bBusy = false;
    uint32_t m_ulDeviceNr = 0;
    QString m_clstrSqlDbText;
    int32_t m_iStartStopTarget = 0;
    // Four text colours, normal, warning, error and success, kept as members for the panel's own
    // drawing.
    QColor m_clNormal, m_clWarning, m_clError, m_clSuccess;
    QList<QAction *> m_lstActions;
    QMenu *m_pclMenu = nullptr;
};
