#pragma once
// The event configuration dialog: background noise, power level, SNR and peak events, with the
// list of a record job's events beside the form. The viewer and the configuration program use it;
// the viewer's build (QDlgEventCfgPreview) adds the preview on its spectrum widget.
//
// The caller fills the public fields, runs exec() and reads clEventList (or the entry at
// lStartIndex) back after acceptance. The dialog writes no file or database itself.

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "common_files/ondaroevent.h"

class QButtonGroup;
class QHBoxLayout;
class QVBoxLayout;
class QBoxLayout;
class OndaroPrompt;

class QDlgEventCfg : public QDialog
{
    Q_OBJECT
public:
    // Slots of the control table.
    enum EnumControl : int {
        Ctl_ListLabel = 0,
        Ctl_List = 1,
        Ctl_AddNew = 2,
        Ctl_Delete = 3,
        Ctl_LoadSql = 4,
        Ctl_ListLine = 5,
        Ctl_TypeLabel = 6,
        Ctl_Type = 7,
        Ctl_NameLabel = 8,
        Ctl_Name = 9,
        Ctl_NameLine = 10,
        Ctl_RadioRecord = 11,
        Ctl_RadioUser = 12,
        Ctl_StartLabel = 13,
        Ctl_Start = 14,
        Ctl_StopLabel = 15,
        Ctl_Stop = 16,
        Ctl_FreqStep = 17,
        Ctl_RecordRange = 18,
        Ctl_Selected = 19,
        Ctl_CenterLabel = 20,
        Ctl_Center = 21,
        Ctl_BandwidthLabel = 22,
        Ctl_Bandwidth = 23,
        Ctl_FreqStep2 = 24,
        Ctl_LevelStartLabel = 25,
        Ctl_LevelStart = 26,
        Ctl_LevelEndLabel = 27,
        Ctl_LevelEnd = 28,
        Ctl_LeftLabel = 29,
        Ctl_Left = 30,
        Ctl_RightLabel = 31,
        Ctl_Right = 32,
        Ctl_OffsetLabel = 33,
        Ctl_Offset = 34,
        Ctl_MinBandwidthLabel = 35,
        Ctl_MinBandwidth = 36,
        Ctl_FreqStep3 = 37,
        Ctl_DurationLabel = 38,
        Ctl_Duration = 39,
        Ctl_DurationStep = 40,
        Ctl_Restore = 41,
        Ctl_Error = 42,
        Ctl_BottomLine = 43,
        Ctl_Ok = 44,
        Ctl_Cancel = 45,
        Ctl_Count = 47,
    };

    explicit QDlgEventCfg(QWidget *parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    ~QDlgEventCfg() override;

    // ---- inputs and results ----
    QString clTitle;
    int32_t lStartIndex = -1;
    QList<StructEventList> clEventList;
    QList<StructEventList> clEventListSql;
    StructAssignRecord stAssignRecord;
    StructRecordCfg stRecordCfg;
    StructSdrInfo stSdrInfo;
    uint64_t ullSelectedFreqStart = 0;
    uint64_t ullSelectedFreqStop = 0;
    bool bShowEventList = true;

    // Message boxes go through this prompt (not owned); null restores the real message boxes.
    void SetPrompt(OndaroPrompt *pclPrompt);

    // The control in a slot of the table; null before the form is built or for slot 46.
    QWidget *Raw_Control(int lSlot) const;

    // List text of an entry: its name and a tag of its type.
    static QString Raw_Text_Event(const StructEventList &stEntry);
    // True when two event configurations are equal in the sense of "untouched".
    static bool Raw_Compare_EventCfg(const StructEventCfg &a, const StructEventCfg &b);
    // Whether an event configuration can be evaluated on a record configuration (null: no
    // check). Appends to clText either one error message (false) or the event's description.
    static bool CheckEventToRecord(const StructEventCfg &stEvent, const StructRecordCfg *pstRecord, QString &clText);
    // The new entry of a type ('0' for 0 and every code other than '1' to '3').
    StructEventList Raw_Default_Event(uint8_t ucType) const;

protected:
    void showEvent(QShowEvent *event) override;

    // The preview on a spectrum widget; the configuration program's build has none.
    virtual void Raw_Preview_Event() {}
    // Removes a shown preview (on "Ok").
    virtual void Raw_Preview_Clear() {}

    int32_t lEditRow = -1;

public slots:
    void Raw_Combo_EventType(int lNewIndex);
    void Raw_Combo_Bandwidth(int lNewIndex);
    void Raw_Combo_BandwidthValue(const QString &clstrValue);
    void Raw_Combo_Frequency_SpinStep(int lNewIndex);
    void Raw_Combo_Duration_SpinStep(int lNewIndex);
    void Raw_List_Event_NewRow(int lNewIndex);
    void Raw_Edit_NewName(const QString &clstrNewName);
    void Raw_Button_Range_Frequency();
    void Raw_Button_Restore();
    void Raw_Button_AddNew();
    void Raw_Button_AddDelete();
    void Raw_Button_Ok();
    void Raw_Button_LoadSql();
    void Raw_valueChanged(int i);
    void Raw_valueChanged(double dValue);
    void Raw_Radio_FrequencyRange(int lId);

private:
    // structure, list and actions
    void Raw_Prepare_Ranges(const StructRecordCfg &stCfg);
    void Raw_Create_Form();
    void Raw_Fill_EventList();
    void Raw_Update_EventText();
    bool Raw_Store_Event(bool bAsk);
    void Raw_Set_SpinStep(int lIndex, const QList<int> &clSteps, const QList<int> &clSpins,
                          const QList<int> &clCombos, int32_t &lIndexField);
    void Raw_Enable_EventType();
    void Raw_Hide_EventControls();
    void Raw_Select_Row(int lRow);
    void Raw_Show(int lFirst, int lLast, bool bShow);

    // form building
    QHBoxLayout *Raw_New_Row();
    void Raw_Add(int lSlot, QWidget *pclWidget);

    // generic control access
    bool Raw_SetValue(int lSlot, double dValue);
    bool Raw_SetText(int lSlot, const QString &clText);
    bool Raw_GetValue(int lSlot, QVariant &clValue) const;
    template<class T> T *Raw_Widget(int lSlot) const { return qobject_cast<T *>(Raw_Control(lSlot)); }

    // fields per type and validation
    void Raw_Data_To_Gui(const StructEventList *pstEntry, uint8_t ucType);
    QString Raw_Gui_To_Data(StructEventList &stEntry);
    void Raw_Fit_Range(double &dStart, double &dStop) const;
    void Raw_Show_Type(uint8_t ucType);
    void Raw_Write_Form(const StructRecordCfg &stCfg, uint8_t ucType, const QString &clName, int lLevelMin,
                        int lLevelMax, int lRadio);

    static void Raw_Set_Name(char *pcName, const QString &clName);
    static QString Raw_Name(const StructEventCfg &stCfg);

    OndaroPrompt *Raw_Prompt();

    QList<QWidget *> clWidgetList;
    QList<QBoxLayout *> clLayoutList;
    QList<QBoxLayout *> clGroupList;
    QVBoxLayout *pclMainLayout = nullptr;
    QButtonGroup *pclButtonGroup = nullptr;

    double dRecordFreqStart = 0;
    double dRecordFreqStop = 40000000000.0;
    double dFreqStart = 0;
    double dFreqStop = 0;
    double dFreqCenter = 0;
    int32_t lLevelStart = -80;
    int32_t lLevelEnd = 120;
    int32_t lPeakOffset = 12;
    int32_t lNeighbourLeft = 12;
    int32_t lNeighbourRight = 12;
    uint32_t ulBandwidth = 12500;
    uint32_t ulDuration = 100;
    int32_t lFreqStep = 1000;
    int32_t lDurationStep = 100;
    bool bRecordWithoutBins = false; // the governing record configuration gives no bin width
    int lRadioId = 11;

    QStringList clTypeNames;
    QList<int> clTypeCodes;
    int32_t lTypeIndex = -1;
    QList<int> clFreqSteps;
    int32_t lFreqStepIndex = -1;
    QList<int> clBandwidths;
    int32_t lBandwidthIndex = -1;
    QList<int> clDurationSteps;
    int32_t lDurationStepIndex = -1;
    bool bUpdating = false;

    std::unique_ptr<StructEventList> pstEdit;
    std::unique_ptr<StructEventList> pstRestore;

    QString clDefaultName;
    QString clMsgNoValue;
    QString clMsgMinBandwidth;
    QString clMsgMaxBandwidth;
    QString clMsgMinRange;
    QString clMsgPowerRange;
    QString clMsgNeighbour;
    QString clMsgCenter;
    QString clMsgNoBins;

    std::unique_ptr<OndaroPrompt> pclOwnPrompt;
    OndaroPrompt *pclPrompt = nullptr;
};
