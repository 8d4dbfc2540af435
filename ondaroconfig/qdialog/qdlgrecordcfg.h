#pragma once
// The record configuration dialog: one spectrum record (type 2) with its scan plan, and the
// plan arithmetic shared with the assignment page (resolutions of a receiver type, plan search,
// number of power values and join count, the fit of a record on a receiver with its plan text).
//
// The caller fills clTitle, stRecordCfg and clSdrInfoList (at least one receiver description),
// runs exec() and copies stRecordCfg out after acceptance. The dialog touches no file or database.

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "common_files/monitorrecords.h"

class QHBoxLayout;
class QVBoxLayout;
class QTextEdit;
class QVariant;
class QColor;

// One spectral power resolution of a receiver type and the channel bandwidths that give it.
struct StructResolutionItem {
    float fResolution = 0;          // Hz
    QList<float> clBandwidths;      // Hz, ascending
};

// Result of the plan search: how a span is covered by one channel bandwidth.
struct StructScanPlan {
    uint32_t ulSteps = 0;           // 0: no bandwidth fits
    float fBandwidth = 0;           // Hz
};

// Result of the power-value step.
struct StructPowerPlan {
    uint64_t ullStop = 0;           // stop frequency, raised when the span is no whole multiple
    uint32_t ulValues = 0;          // power values per measurement after joining
    uint32_t ulRawValues = 0;       // power values before joining
    uint32_t ulJoin = 1;            // raw values joined into one stored value
    bool bRaised = false;
    bool bJoined = false;
};

class QDlgRecordCfg : public QDialog
{
    Q_OBJECT
public:
    // Slots of the control table.
    enum EnumControl : int {
        Ctl_NameLabel = 0,
        Ctl_Name = 1,
        Ctl_SdrTypeLabel = 2,
        Ctl_SdrType = 3,
        Ctl_ResolutionLabel = 4,
        Ctl_Resolution = 5,
        Ctl_StartLabel = 6,
        Ctl_StopLabel = 7,
        Ctl_Start = 8,
        Ctl_Stop = 9,
        Ctl_SpinStep = 10,
        Ctl_FullJobLabel = 11,
        Ctl_FullJob = 12,
        Ctl_CollectLabel = 13,
        Ctl_Collect = 14,
        Ctl_Summary = 15,
        Ctl_Ok = 16,
        Ctl_Cancel = 17,
        Ctl_Count = 19,
    };
    enum : uint32_t { MaxPowerValues = 4096, MaxJoin = 255 };

    explicit QDlgRecordCfg(QWidget *parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    ~QDlgRecordCfg() override;

    // ---- inputs and result ----
    QString clTitle;
    StructRecordCfg stRecordCfg;
    QList<StructSdrInfo> clSdrInfoList;

    void SetTitle(const QString &clText) { clTitle = clText; }
    void SetRecordCfg(const StructRecordCfg &stCfg) { stRecordCfg = stCfg; }
    void SetSdrInfoList(const QList<StructSdrInfo> &clList) { clSdrInfoList = clList; }
    const StructRecordCfg &RecordCfg() const { return stRecordCfg; }

    // The control in a slot of the table; null before the form is built or for slot 18.
    QWidget *Raw_Control(int lSlot) const;

    // ---- plan arithmetic (no state) ----
    static void Raw_Build_ResolutionList(const StructSdrInfo &stSdr, QList<StructResolutionItem> &clList);
    static void Raw_Build_ResolutionTexts(const QList<StructResolutionItem> &clList, QStringList &clTexts);
    // The bandwidth with the fewest steps whose FFT sizes give exactly dResolution.
    static StructScanPlan Raw_Plan_Search(const StructSdrInfo &stSdr, double dResolution, double dSpan);
    // Number of power values and join count for a span at a resolution; raises the stop
    // frequency when the span is no whole multiple of the resolution.
    static StructPowerPlan Raw_Plan_PowerValues(uint64_t ullStart, uint64_t ullStop, double dResolution);
    // Plan text of a record on a receiver (pstSdr may be null); false with the reason on a misfit.
    static bool Raw_Check_SdrFit(const StructRecordCfg &stCfg, const StructSdrInfo *pstSdr, QString &clText);
    // Whether a receiver resolution gives the record's number of power values: the values (times
    // the join count) cover the span and one value less would not. The stop frequency the
    // dialog raised is cut to whole Hz, so the span is rarely an exact multiple.
    static bool Raw_Resolution_Fits(const StructRecordCfg &stCfg, double dResolution);
    static uint64_t Raw_Get_CenterFrequency(const StructRecordCfg &stCfg);

    // Full job time in ms as text, and back (false: no value).
    static QString Raw_Text_FullJobTime(uint32_t ulMs);
    static bool Raw_Parse_FullJobTime(const QString &clText, uint32_t &ulMs);

protected:
    void showEvent(QShowEvent *event) override;

public slots:
    void Raw_Combo_SdrType(int lNewIndex);
    void Raw_Combo_SpectralPowerResolution(int lNewIndex);
    void Raw_Combo_Frequency_SpinStep(int lNewIndex);
    void Raw_Combo_FullJobTime(int lNewIndex);
    void Raw_Combo_FullJobTimeValue(const QString &clstrValue);
    void Raw_JoinTime(int lNewIndex);
    void Raw_FrequencyChanged(double dValue);
    void Raw_Button_Ok();

private:
    void Raw_Fill_Lists();
    void Raw_Build_Form();
    // Shows the receiver type and resolution of the loaded record; false when none offers it.
    bool Raw_Select_RecordResolution();
    bool Raw_Recompute();

    QHBoxLayout *Raw_New_Row();
    void Raw_Add(QHBoxLayout *pclRow, int lSlot, QWidget *pclWidget);

    // generic control access
    bool Raw_SetValue(int lSlot, double dValue);
    bool Raw_SetText(int lSlot, const QString &clText);
    bool Raw_GetValue(int lSlot, double &dValue) const;
    bool Raw_GetText(int lSlot, QString &clText) const;

    void Raw_Summary_Append(QTextEdit *pclText, const QString &clLine, const QColor &clColor, bool bBold,
                            bool bUnderline = false);

    QList<QWidget *> clWidgetList;
    QList<QHBoxLayout *> clRowList;
    QVBoxLayout *pclMainLayout = nullptr;

    uint64_t ullFreqLow = 24000000;
    uint64_t ullFreqHigh = 1700000000;
    int32_t lSpinStep = 100000000;
    int32_t lStepIndex = 0;
    int32_t lSdrIndex = 0;
    uint32_t ulFullJobTime = 0;
    int32_t lCollectTime = 100;
    int32_t lResolutionIndex = 0;
    QStringList clSdrTexts;
    QList<StructResolutionItem> clResolutionItems;
    QStringList clResolutionTexts;
    QList<uint32_t> clStepValues;
    QStringList clStepTexts;
    QList<uint32_t> clFullJobValues;
    QStringList clFullJobTexts;

    QString clTextMs;
    QString clTextSeconds;
    QString clTextRunOnce;
    QString clTextContinuously;
    QString clMsgNoValue;
    QString clMsgEqual;
    QString clMsgSmaller;
    QString clMsgMinBandwidth;
    QString clMsgCollectStep;

    bool bInitialising = false;
};
