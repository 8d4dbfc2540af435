#pragma once
// The measurement range dialog of the viewer's measurement tools: the time window (start and
// length, UTC) and the frequency band of a summary over stored measurements.
//
// The caller fills the public fields, connects the document's Signal_Update_NewLocation_Time to
// Update_NewLocation_Time, runs exec() and, when it returns Accepted, reads clStartTime,
// clTimeRange, ullFreqStart and ullFreqStop.
#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QString>
#include <QTime>
#include <cstdint>
#include <memory>

class QHBoxLayout;
class QTimer;
class QVBoxLayout;
class OndaroPrompt;

class CDlgMeasurementTool_Range : public QDialog
{
    Q_OBJECT
public:
    enum EnumControl : int {
        Ctl_Description = 0,
        Ctl_StartLabel = 1,
        Ctl_Start = 2,
        Ctl_StopLabel = 3,
        Ctl_Stop = 4,
        Ctl_Step = 5,
        Ctl_RecordRange = 6,
        Ctl_Selected = 7,
        Ctl_Preset1m = 8,     // to 15: "1m" .. "24h"
        Ctl_RangeLabel = 16,
        Ctl_Range = 17,
        Ctl_StartTimeLabel = 18,
        Ctl_StartTime = 19,
        Ctl_Back1d = 20,      // to 29: "<-1d" .. "1d ->"
        Ctl_Ok = 30,
        Ctl_Cancel = 31,
        Ctl_Count = 33,
    };

    CDlgMeasurementTool_Range();
    ~CDlgMeasurementTool_Range() override;

    QString clTitle;
    QString clDescription;
    QDateTime clDataBegin;
    QDateTime clDataEnd;
    uint64_t ullRecordFreqStart = 0;
    uint64_t ullRecordFreqStop = 0;
    uint64_t ullSelectedFreqStart = 0;
    uint64_t ullSelectedFreqStop = 0;
    int32_t lFrequencyMode = 0;
    QTime clTimeRange;
    QDateTime clStartTime;
    uint64_t ullFreqStart = 0;
    uint64_t ullFreqStop = 0;
    bool bEqualFrequencyAllowed = false;
    // The location whose data span the dialog shows; updates of other locations are ignored.
    uint32_t ulLocationNr = 0;

    // Message boxes go through this prompt (not owned); null restores the real message boxes.
    void SetPrompt(OndaroPrompt *pclPrompt);
    // The control in a slot of the table; null before the form is built or for slot 32.
    QWidget *Raw_Control(int lSlot) const;

public slots:
    void Update_NewLocation_Time(const unsigned int ulLocationNumber, const qint64 tTimeStart, const qint64 tTimeEnd);
    void Raw_Button_Range_FastAccess();
    void Raw_Button_RangeStartTime_FastAccess();
    void Raw_Button_Range_Frequency();
    void Raw_Button_Ok();
    void Raw_Combo_SpinStep(int lIndex);
    void Raw_SetFocus();
    void Raw_CheckDateTime();
    void Raw_dateTimeChanged(const QDateTime &datetime);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Raw_Create_Form();
    QHBoxLayout *Raw_New_Row();
    void Raw_Add(int lSlot, QWidget *pclWidget);
    template<class T> T *Raw_Widget(int lSlot) const { return qobject_cast<T *>(Raw_Control(lSlot)); }
    bool Raw_Read_Frequency(int lSlot, uint64_t &ullValue) const;
    void Raw_Error(const QString &clMessage);
    OndaroPrompt *Raw_Prompt();

    QList<QWidget *> clWidgetList;
    QList<QHBoxLayout *> clLayoutList;
    QVBoxLayout *pclMainLayout = nullptr;
    QTimer *pclTimerCheck = nullptr;
    std::unique_ptr<OndaroPrompt> pclOwnPrompt;
    OndaroPrompt *pclPrompt = nullptr;
};
