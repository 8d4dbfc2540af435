#pragma once
// The page "New assignment": turns a receiver binding and a record configuration into a record
// job, and a record job and an event configuration into an event job. The document tells the
// page what the operator picked in the list pages; the page describes the choice, offers the
// job's controls, checks them as they change and hands a new job back to the document.
#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>
#include <cstdint>

#include "common_files/monitorrecords.h"
#include "sqlclasses/sqlget.h"

class QHBoxLayout;
class QVBoxLayout;
class QOndaroConfigDoc;
class OndaroPrompt;

class QWidgetAssignConfig : public QWidget
{
    Q_OBJECT

public:
    // The controls of the form by fixed index.
    enum EnumControl : int {
        Ctl_Description = 0, Ctl_Line1 = 1, Ctl_GainLabel = 2, Ctl_Gain = 3, Ctl_ReceiverLabel = 4, Ctl_Receiver = 5,
        Ctl_StreamLabel = 6, Ctl_Stream = 7, Ctl_Line8 = 8, Ctl_RunTypeLabel = 9, Ctl_RunType = 10,
        Ctl_PriorityLabel = 11, Ctl_Priority = 12, Ctl_ModuloLabel = 13, Ctl_Modulo = 14, Ctl_OffsetLabel = 15,
        Ctl_Offset = 16, Ctl_CollectLabel = 17, Ctl_CollectType = 18, Ctl_PeriodLabel = 19, Ctl_Period = 20,
        Ctl_EventModuloLabel = 21, Ctl_EventModulo = 22, Ctl_MinNumberLabel = 23, Ctl_MinNumber = 24,
        Ctl_CommandLabel = 25, Ctl_Command = 26, Ctl_Line27 = 27, Ctl_Assign = 28, ControlCount = 30
    };
    static constexpr int NoNoiseLevel = int(0x80000000u);

    // prompt: the boxes of refused additions (not owned; null: the real boxes).
    explicit QWidgetAssignConfig(QOndaroConfigDoc *pDoc, OndaroPrompt *prompt = nullptr);
    ~QWidgetAssignConfig() override;

    QWidget *Control(int lIndex) const { return (lIndex >= 0 && lIndex < m_Controls.size()) ? m_Controls[lIndex] : nullptr; }
    bool HasForm() const { return m_pMainLayout != nullptr; }

    // The rough noise level in dBm at a frequency and gain index; NoNoiseLevel without a table.
    static int Raw_Get_NoiseLevel(const StructSdrInfo &stSdr, int64_t llFrequency, int16_t sGain);
    static int64_t Raw_Distance(int64_t a, int64_t b) { return a > b ? a - b : b - a; }
    // The description of a receiver binding.
    QString Raw_Text_DeviceSdr(const StructSqlDeviceSdrItem &stDeviceSdr) const;

public slots:
    void Clear();
    void SetDeviceSdr(const StructSqlDeviceSdrItem &stDeviceSdr);
    void SetRecordConfig(const StructSqlRecordCfgItem &stRecordCfgr);
    void SetAssignedRecord(const StructSqlAssignRecordItem &stAssignedRecord);
    void SetEventConfig(const StructSqlEventCfgItem &stEventCfgr);
    void SetAssignEvent(const StructSqlAssignEventItem &stAssignedEvent);
    void forceToRedraw();
    void Raw_Combo_RunType(int lNewIndex);
    void Raw_Combo_CollectType(int lNewIndex);
    void Raw_Assign_Button();
    void Raw_GainSlider_ValueChanged(int);
    void Raw_ReceiverSlider_ValueChanged(int);
    void Raw_StreamSlider_ValueChanged(int);
    void Raw_PrioritySlider_ValueChanged(int);
    void Raw_Modulo_TextChanged(const QString &);
    void Raw_Offset_TextChanged(const QString &);
    void Raw_Period_TextChanged(const QString &);
    void Raw_EventModulo_TextChanged(const QString &);
    void Raw_MinNumber_TextChanged(const QString &);
    void Raw_ExecuteCmd_TextChanged(const QString &);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Raw_Create_Form();
    void Raw_Redraw();
    void Raw_Redraw_RecordPage();
    void Raw_Redraw_EventPage();
    void Raw_Add_AssignRecord();
    void Raw_Add_AssignEvent();
    void Raw_Show_RunTypeRows(unsigned uRunType, int lPriority);
    void Raw_Show_CollectTypeRows(unsigned uType);
    void Raw_ClearSelections();

    // Control access by index; the getters fail on a missing control, one of another class,
    // or (line edits) a text that is no base-10 integer.
    bool Raw_GetValue(int lIndex, int64_t &llValue) const;
    bool Raw_SetValue(int lIndex, int64_t llValue);
    bool Raw_GetText(int lIndex, QString &clText) const;
    bool Raw_Visible(int lIndex) const;
    void Raw_Show(int lFirst, int lLast, bool bShow);
    void Raw_Enable(int lFirst, int lLast, bool bEnable);
    void Raw_AppendError(const QString &clText);
    void Raw_Append(const QString &clText);
    void Raw_AddFailed(const QString &clText);
    // Decodes codec bytes into the record buffer; true when they hold one record of this kind.
    bool Raw_Decode(const QByteArray &clData, uint8_t ucKind, StructMonitorRecord &stRec) const;

    QList<QWidget *> m_Controls;
    QList<QHBoxLayout *> m_Rows;
    QVBoxLayout *m_pMainLayout = nullptr;
    QOndaroConfigDoc *m_pDoc = nullptr;
    OndaroPrompt *m_pPrompt = nullptr;
    OndaroPrompt *m_pOwnPrompt = nullptr;
    StructSqlDeviceSdrItem m_stDeviceSdr{};
    StructSqlRecordCfgItem m_stRecordCfg{};
    StructSqlAssignRecordItem m_stAssignRecord{};
    StructSqlEventCfgItem m_stEventCfg{};
    StructSqlAssignEventItem m_stAssignEvent{};
    bool m_bBuilding = false;
    QString m_clSeparator;
    int8_t m_acGainTable[32] = {};
    QColor m_Normal;
};
