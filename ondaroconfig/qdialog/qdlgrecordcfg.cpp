// The record configuration dialog: form, control access and the recomputation of the plan.
#include "qdlgrecordcfg.h"

#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTextEdit>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "appsupport/dialogscreen.h"
#include "common_files/monitortexts.h"

namespace {
// The line that frames warning and error blocks in the summary.
const QString kSeparator = QStringLiteral("-------------------------------------------------");
}

// Prepares an empty dialog: the record is zeroed, every control slot stays null until the form is
// built on the first show, and the messages used by Raw_Recompute are translated once here.
QDlgRecordCfg::QDlgRecordCfg(QWidget *parent, Qt::WindowFlags f) : QDialog(parent, f)
{
    std::memset(&stRecordCfg, 0, sizeof stRecordCfg);
    // One slot per Ctl_ value, so Raw_Add can store a widget by its slot and Raw_Control finds
    // null before the form exists.
    for (int i = 0; i < Ctl_Count; ++i)
        clWidgetList.append(nullptr);
    clTextMs = tr("ms");
    clTextSeconds = tr("seconds");
    clTextRunOnce = tr("Run once");
    clTextContinuously = tr("Continuously, will stop never");
    clMsgNoValue = tr("Can not get %1 from GUI!");
    clMsgEqual = tr("Start and Stop frequency is equal!");
    clMsgSmaller = tr("Stop frequency is smaller than Start frequency!");
    clMsgMinBandwidth = tr("Need minimum bandwidth of %1, (see Start/Stop frequency)!");
    clMsgCollectStep = tr("Need a step size of 100ms for Spectrum collection time");
}

QDlgRecordCfg::~QDlgRecordCfg()
{
    // The widgets belong to the dialog; the layouts go with it.
}

QWidget *QDlgRecordCfg::Raw_Control(int lSlot) const
{
    // Null for a slot out of range or not yet built; every Raw_Set and Raw_Get accessor then
    // returns false.
    return lSlot >= 0 && lSlot < clWidgetList.size() ? clWidgetList.at(lSlot) : nullptr;
}

// ---- lists -------------------------------------------------------------------------------

void QDlgRecordCfg::Raw_Fill_Lists()
{
    // Rebuilt from the current clSdrInfoList on every show and on every receiver type change.
    clSdrTexts.clear();
    for (const StructSdrInfo &stSdr : clSdrInfoList) {
        QString clFlags;
        // Capability bit 1 adds "Join" and bit 0 adds "dBm": 3 gives " FFT (Join,dBm)", 2 gives "
        // FFT (Join)", 1 gives " FFT (dBm)", and 0 adds nothing.
        if (stSdr.Capabilities & 0x03) {
            clFlags = tr(" FFT (");
            if (stSdr.Capabilities & 0x02) {
                clFlags += tr("Join");
                if (stSdr.Capabilities & 0x01)
                    clFlags += tr(",") + tr("dBm");
            } else {
                clFlags += tr("dBm");
            }
            clFlags += tr(")");
        }
        // SdrHw is a fixed array that need not end in a zero byte; qstrnlen keeps the text within
        // it.
        const QString clName = QString::fromUtf8(stSdr.SdrHw, static_cast<int>(qstrnlen(stSdr.SdrHw, sizeof stSdr.SdrHw)));
        // Receiver limits are stored in units of 1000 Hz and shown in Hz: a FreqLow of 24000
        // becomes 24000000 Hz.
        clSdrTexts.append(tr("%1: %2 - %3%4")
                              .arg(clName, Text_Frequency(static_cast<uint64_t>(stSdr.FreqLow) * 1000, true, false),
                                   Text_Frequency(static_cast<uint64_t>(stSdr.FreqHigh) * 1000, true, false), clFlags));
    }
    // Spin steps in Hz, in the order of the step combo box, whose index
    // Raw_Combo_Frequency_SpinStep looks up here.
    clStepValues = {100000000, 10000000, 1000000, 100000, 25000, 12500, 6250, 1000};
    clStepTexts.clear();
    for (uint32_t ulStep : clStepValues)
        clStepTexts.append(Text_Frequency(ulStep, true, true));
    // Keeps the chosen type within the list; an empty list gives -1.
    lSdrIndex = std::min(static_cast<int32_t>(clSdrInfoList.size()) - 1, lSdrIndex);
    if (lSdrIndex < 0) {
        // Without a receiver the spin boxes get 24 MHz to 1.7 GHz and the resolution list stays
        // empty, so Raw_Recompute reports that it cannot read a resolution.
        ullFreqLow = 24000000;
        ullFreqHigh = 1700000000;
        clResolutionItems.clear();
        clResolutionTexts.clear();
    } else {
        const StructSdrInfo &stSdr = clSdrInfoList.at(lSdrIndex);
        Raw_Build_ResolutionList(stSdr, clResolutionItems);
        Raw_Build_ResolutionTexts(clResolutionItems, clResolutionTexts);
        ullFreqLow = static_cast<uint64_t>(stSdr.FreqLow) * 1000;
        ullFreqHigh = static_cast<uint64_t>(stSdr.FreqHigh) * 1000;
    }
    // Full job times in ms for the editable combo box; its text is parsed back by
    // Raw_Parse_FullJobTime.
    clFullJobValues = {1, 100, 500, 1000, 5000, 10000};
    clFullJobTexts.clear();
    for (uint32_t ulMs : clFullJobValues)
        clFullJobTexts.append(Raw_Text_FullJobTime(ulMs));
}

// ---- form --------------------------------------------------------------------------------

QHBoxLayout *QDlgRecordCfg::Raw_New_Row()
{
    auto *pclRow = new QHBoxLayout();
    // Rows are kept in clRowList and stacked in the order they are made.
    clRowList.append(pclRow);
    pclMainLayout->addLayout(pclRow);
    return pclRow;
}

void QDlgRecordCfg::Raw_Add(QHBoxLayout *pclRow, int lSlot, QWidget *pclWidget)
{
    // lSlot must be a Ctl_ value; the constructor sized the list for every one of them.
    clWidgetList[lSlot] = pclWidget;
    pclRow->addWidget(pclWidget);
}

void QDlgRecordCfg::Raw_Build_Form()
{
    // Setting the layout on the dialog also marks the form as built: showEvent builds it only
    // while pclMainLayout is null.
    pclMainLayout = new QVBoxLayout(this);
    auto label = [](const QString &clText) { return new QLabel(clText); };
    auto combo = [](const QString &clTip, const QStringList &clItems, bool bEditable) {
        auto *pclCombo = new QComboBox();
        pclCombo->setToolTip(clTip);
        pclCombo->setEditable(bEditable);
        pclCombo->setMaxVisibleItems(10);
        pclCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        pclCombo->addItems(clItems);
        return pclCombo;
    };
    // Frequency spin boxes take whole Hz within the current receiver limits; the value is set
    // before the signal is connected, so it triggers no recompute.
    auto freqSpin = [this](const QString &clTip, double dValue) {
        auto *pclSpin = new QDoubleSpinBox();
        pclSpin->setToolTip(clTip);
        pclSpin->setDecimals(0);
        pclSpin->setRange(static_cast<double>(ullFreqLow), static_cast<double>(ullFreqHigh));
        pclSpin->setSingleStep(lSpinStep);
        pclSpin->setValue(dValue);
        connect(pclSpin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &QDlgRecordCfg::Raw_FrequencyChanged);
        return pclSpin;
    };

    QHBoxLayout *pclRow = Raw_New_Row();
    Raw_Add(pclRow, Ctl_NameLabel, label(tr("Record name:")));
    auto *pclName = new QLineEdit();
    pclName->setToolTip(tr("Name of this record settinngs"));
    Raw_Add(pclRow, Ctl_Name, pclName);

    pclRow = Raw_New_Row();
    Raw_Add(pclRow, Ctl_SdrTypeLabel, label(tr("Optimize for receiver type:")));
    QComboBox *pclSdr = combo(tr("Receiver type"), clSdrTexts, false);
    pclSdr->setCurrentIndex(lSdrIndex);
    connect(pclSdr, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &QDlgRecordCfg::Raw_Combo_SdrType);
    Raw_Add(pclRow, Ctl_SdrType, pclSdr);

    pclRow = Raw_New_Row();
    Raw_Add(pclRow, Ctl_StartLabel, label(tr("Start frequency")));
    // 390 and 395 MHz are only start values: showEvent sets the record's frequencies after
    // widening the range.
    Raw_Add(pclRow, Ctl_Start, freqSpin(tr("Action Start frequency"), 390000000.0));
    pclRow->addSpacing(10);
    Raw_Add(pclRow, Ctl_StopLabel, label(tr("Stop frequency")));
    Raw_Add(pclRow, Ctl_Stop, freqSpin(tr("Action Stop frequency"), 395000000.0));
    pclRow->addSpacing(10);
    QComboBox *pclStep = combo(tr("Step size of spin buttons"), QStringList(), false);
    for (int i = 0; i < clStepTexts.size(); ++i) {
        pclStep->addItem(clStepTexts.at(i), clStepTexts.at(i));
        // Step texts are right-aligned so their numbers line up.
        pclStep->setItemData(i, int(Qt::AlignRight | Qt::AlignVCenter), Qt::TextAlignmentRole);
    }
    pclStep->setCurrentIndex(lStepIndex);
    connect(pclStep, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &QDlgRecordCfg::Raw_Combo_Frequency_SpinStep);
    Raw_Add(pclRow, Ctl_SpinStep, pclStep);

    pclRow = Raw_New_Row();
    Raw_Add(pclRow, Ctl_ResolutionLabel, label(tr("Spectral power resolution:")));
    QComboBox *pclRes = combo(tr("Spectral power resolution"), clResolutionTexts, false);
    pclRes->setCurrentIndex(lResolutionIndex);
    connect(pclRes, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &QDlgRecordCfg::Raw_Combo_SpectralPowerResolution);
    Raw_Add(pclRow, Ctl_Resolution, pclRes);

    pclRow = Raw_New_Row();
    Raw_Add(pclRow, Ctl_FullJobLabel, label(tr("Full job time")));
    // Editable, so any time can be typed; currentTextChanged recomputes on every edit.
    QComboBox *pclJob = combo(tr("How long is the job working"), clFullJobTexts, true);
    // The text that showEvent sets from the record replaces this selection.
    pclJob->setCurrentIndex(static_cast<int>(std::min<uint32_t>(ulFullJobTime, 0x7FFFFFFF)));
    connect(pclJob, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &QDlgRecordCfg::Raw_Combo_FullJobTime);
    connect(pclJob, &QComboBox::currentTextChanged, this, &QDlgRecordCfg::Raw_Combo_FullJobTimeValue);
    Raw_Add(pclRow, Ctl_FullJob, pclJob);

    pclRow = Raw_New_Row();
    Raw_Add(pclRow, Ctl_CollectLabel, label(tr("Spectrum collection time in ms")));
    auto *pclCollect = new QSpinBox();
    pclCollect->setToolTip(tr("Spectrum collection time"));
    // 100 ms to one hour in steps of 100 ms, the step that Raw_Recompute demands of the collection
    // time.
    pclCollect->setRange(100, 3600000);
    pclCollect->setSingleStep(100);
    pclCollect->setValue(lCollectTime);
    connect(pclCollect, QOverload<int>::of(&QSpinBox::valueChanged), this, &QDlgRecordCfg::Raw_JoinTime);
    Raw_Add(pclRow, Ctl_Collect, pclCollect);

    pclMainLayout->addSpacing(20);
    pclRow = Raw_New_Row();
    auto *pclSummary = new QTextEdit();
    pclSummary->setToolTip(tr("Summary of record"));
    pclSummary->setReadOnly(true);
    QFont clFont(QStringLiteral("Consolas"));
    // Falls back to the generic monospace family when the named font is missing; the style hint
    // keeps the columns of the plan aligned.
    if (!QFontInfo(clFont).exactMatch())
        clFont = QFont(QStringLiteral("monospace"));
    clFont.setStyleHint(QFont::Monospace);
    pclSummary->setFont(clFont);
    // Room for the plan with its warnings without scrolling.
    const QFontMetrics clMetrics(clFont);
    // 80 digit widths across and 18 lines down.
    pclSummary->setMinimumSize(clMetrics.horizontalAdvance(QLatin1Char('0')) * 80, clMetrics.lineSpacing() * 18);
    Raw_Add(pclRow, Ctl_Summary, pclSummary);

    pclMainLayout->addSpacing(20);
    pclRow = Raw_New_Row();
    auto *pclOk = new QPushButton(tr("Ok"));
    pclOk->setToolTip(tr("Accept changed"));
    connect(pclOk, &QPushButton::clicked, this, &QDlgRecordCfg::Raw_Button_Ok);
    Raw_Add(pclRow, Ctl_Ok, pclOk);
    pclRow->addSpacing(30);
    auto *pclCancel = new QPushButton(tr("Cancel"));
    pclCancel->setToolTip(tr("Stop here"));
    // Cancel rejects without any check; only Ok goes through Raw_Recompute.
    connect(pclCancel, &QPushButton::clicked, this, &QDialog::reject);
    Raw_Add(pclRow, Ctl_Cancel, pclCancel);

    if (!clTitle.isEmpty())
        setWindowTitle(clTitle);
    // The stored name is read only up to the end of its fixed array, as SdrHw is above.
    Raw_SetText(Ctl_Name, QString::fromUtf8(stRecordCfg.RecordCfgName,
                                            static_cast<int>(qstrnlen(stRecordCfg.RecordCfgName, sizeof stRecordCfg.RecordCfgName))));
}

// ---- generic control access --------------------------------------------------------------

bool QDlgRecordCfg::Raw_SetValue(int lSlot, double dValue)
{
    QWidget *pclWidget = Raw_Control(lSlot);
    if (!pclWidget)
        return false;
    // Dispatch on the exact class name: a subclass of one of these widgets matches none, and the
    // call returns false.
    const QString clClass = QString::fromLatin1(pclWidget->metaObject()->className());
    // Text widgets get the value cut toward zero: 2.7 is written as "2".
    const QString clNumber = QString::number(static_cast<qlonglong>(dValue));
    if (clClass == QLatin1String("QSpinBox"))
        static_cast<QSpinBox *>(pclWidget)->setValue(static_cast<int>(dValue));
    else if (clClass == QLatin1String("QSlider"))
        static_cast<QSlider *>(pclWidget)->setValue(static_cast<int>(dValue));
    else if (clClass == QLatin1String("QDoubleSpinBox"))
        static_cast<QDoubleSpinBox *>(pclWidget)->setValue(dValue);
    else if (clClass == QLatin1String("QComboBox"))
        static_cast<QComboBox *>(pclWidget)->setCurrentIndex(static_cast<int>(dValue));
    else if (clClass == QLatin1String("QLineEdit"))
        static_cast<QLineEdit *>(pclWidget)->setText(clNumber);
    else if (clClass == QLatin1String("QLabel"))
        static_cast<QLabel *>(pclWidget)->setText(clNumber);
    else if (clClass == QLatin1String("QPushButton"))
        static_cast<QPushButton *>(pclWidget)->setText(clNumber);
    else if (clClass == QLatin1String("QTextEdit"))
        static_cast<QTextEdit *>(pclWidget)->setText(clNumber);
    else
        return false;
    return true;
}

bool QDlgRecordCfg::Raw_SetText(int lSlot, const QString &clText)
{
    QWidget *pclWidget = Raw_Control(lSlot);
    if (!pclWidget)
        return false;
    const QString clClass = QString::fromLatin1(pclWidget->metaObject()->className());
    // Only widgets that show text are accepted, so spin boxes and sliders return false; on a combo
    // box that is not editable, setting the text selects a matching item.
    if (clClass == QLatin1String("QComboBox"))
        static_cast<QComboBox *>(pclWidget)->setCurrentText(clText);
    else if (clClass == QLatin1String("QLineEdit"))
        static_cast<QLineEdit *>(pclWidget)->setText(clText);
    else if (clClass == QLatin1String("QLabel"))
        static_cast<QLabel *>(pclWidget)->setText(clText);
    else if (clClass == QLatin1String("QPushButton"))
        static_cast<QPushButton *>(pclWidget)->setText(clText);
    else if (clClass == QLatin1String("QTextEdit"))
        static_cast<QTextEdit *>(pclWidget)->setText(clText);
    else
        return false;
    return true;
}

bool QDlgRecordCfg::Raw_GetValue(int lSlot, double &dValue) const
{
    QWidget *pclWidget = Raw_Control(lSlot);
    if (!pclWidget)
        return false;
    const QString clClass = QString::fromLatin1(pclWidget->metaObject()->className());
    if (clClass == QLatin1String("QSpinBox")) {
        dValue = static_cast<QSpinBox *>(pclWidget)->value();
        return true;
    }
    if (clClass == QLatin1String("QSlider")) {
        dValue = static_cast<QSlider *>(pclWidget)->value();
        return true;
    }
    if (clClass == QLatin1String("QDoubleSpinBox")) {
        dValue = static_cast<QDoubleSpinBox *>(pclWidget)->value();
        return true;
    }
    // A combo box yields its index, not its text, so the full job time has to be read with
    // Raw_GetText.
    if (clClass == QLatin1String("QComboBox")) {
        dValue = static_cast<QComboBox *>(pclWidget)->currentIndex();
        return true;
    }
    QString clText;
    if (clClass == QLatin1String("QLineEdit"))
        clText = static_cast<QLineEdit *>(pclWidget)->text();
    else if (clClass == QLatin1String("QLabel"))
        clText = static_cast<QLabel *>(pclWidget)->text();
    else if (clClass == QLatin1String("QPushButton"))
        clText = static_cast<QPushButton *>(pclWidget)->text();
    else if (clClass == QLatin1String("QTextEdit"))
        clText = static_cast<QTextEdit *>(pclWidget)->toPlainText();
    else
        return false;
    bool bOk = false;
    // Text is read as a base-10 integer: "42" gives 42, while "12.5", "" or "1e3" fail and leave
    // dValue as it was.
    const qlonglong llValue = clText.toLongLong(&bOk, 10);
    if (bOk)
        dValue = static_cast<double>(llValue);
    return bOk;
}

bool QDlgRecordCfg::Raw_GetText(int lSlot, QString &clText) const
{
    QWidget *pclWidget = Raw_Control(lSlot);
    if (!pclWidget)
        return false;
    const QString clClass = QString::fromLatin1(pclWidget->metaObject()->className());
    // Numeric widgets are turned into text, so every widget the form uses can be read here.
    if (clClass == QLatin1String("QComboBox"))
        clText = static_cast<QComboBox *>(pclWidget)->currentText();
    else if (clClass == QLatin1String("QLineEdit"))
        clText = static_cast<QLineEdit *>(pclWidget)->text();
    else if (clClass == QLatin1String("QLabel"))
        clText = static_cast<QLabel *>(pclWidget)->text();
    else if (clClass == QLatin1String("QPushButton"))
        clText = static_cast<QPushButton *>(pclWidget)->text();
    else if (clClass == QLatin1String("QTextEdit"))
        clText = static_cast<QTextEdit *>(pclWidget)->toPlainText();
    else if (clClass == QLatin1String("QSpinBox"))
        clText = QString::number(static_cast<QSpinBox *>(pclWidget)->value());
    else if (clClass == QLatin1String("QSlider"))
        clText = QString::number(static_cast<QSlider *>(pclWidget)->value());
    else if (clClass == QLatin1String("QDoubleSpinBox"))
        clText = QString::number(static_cast<QDoubleSpinBox *>(pclWidget)->value());
    else
        return false;
    return true;
}

// ---- show and slots ----------------------------------------------------------------------

void QDlgRecordCfg::showEvent(QShowEvent *event)
{
    // The lists are rebuilt on every show; the form is built and loaded from stRecordCfg only on
    // the first show, and later shows keep what the user left in it.
    Raw_Fill_Lists();
    if (!pclMainLayout) {
        const StructRecordCfgSpectrum &s = stRecordCfg.Spectrum;
        // Holds off the slots' recomputes and the receiver type reaction while the controls take
        // the stored values.
        bInitialising = true;
        Raw_Build_Form();
        Raw_SetValue(Ctl_Collect, s.CollectTime);
        Raw_SetText(Ctl_FullJob, Raw_Text_FullJobTime(s.FullJobTime));
        // Chooses receiver type and resolution to match the record; when none matches, both combo
        // boxes keep their initial indices.
        Raw_Select_RecordResolution();
        // The frequencies go in after the receiver type is chosen: its limits are the spin boxes'
        // range, widened where the stored record lies outside, so that opening changes nothing.
        for (int lSlot : {int(Ctl_Start), int(Ctl_Stop)}) {
            // Example: receiver limits of 24 MHz to 1.7 GHz and a record of 10 to 20 MHz give a
            // range of 10 MHz to 1.7 GHz.
            if (auto *pclSpin = qobject_cast<QDoubleSpinBox *>(Raw_Control(lSlot)))
                pclSpin->setRange(static_cast<double>(std::min<uint64_t>(ullFreqLow, std::min(s.StartFreq, s.StopFreq))),
                                  static_cast<double>(std::max<uint64_t>(ullFreqHigh, std::max(s.StartFreq, s.StopFreq))));
        }
        Raw_SetValue(Ctl_Start, static_cast<double>(s.StartFreq));
        Raw_SetValue(Ctl_Stop, static_cast<double>(s.StopFreq));
        bInitialising = false;
    }
    // A valid form also rewrites stRecordCfg here, with a fresh CreateTime, even when the user
    // changes nothing.
    Raw_Recompute();
    // The form is built now: the dialog takes its size before the base class centres it over
    // its parent, so that it is placed as large as it shows, then it is kept on the screen
    // (on a small screen the OK and Cancel row would otherwise lie below its edge).
    OndaroDialogScreen::SizeBuiltForm(this);
    QDialog::showEvent(event);
    adjustSize();
    OndaroDialogScreen::FitToScreen(this);
}

bool QDlgRecordCfg::Raw_Select_RecordResolution()
{
    const StructRecordCfgSpectrum &s = stRecordCfg.Spectrum;
    // Example: 390 to 395 MHz with 400 power values and a join count of 2 gives 5000000 / 400 / 2
    // = 6250 Hz per raw value; a record without power values or without a span gives 0.
    const float fResolution = s.PowerValues && s.StopFreq > s.StartFreq
                                  ? static_cast<float>(static_cast<double>(s.StopFreq - s.StartFreq) / s.PowerValues
                                                       / std::max<uint8_t>(1, s.JoinCount))
                                  : 0.0f;
    // First the receiver type with exactly this resolution; else the first whose resolution
    // gives the record's values (nearest first): a raised stop frequency is cut to whole Hz and
    // joined values are rounded up, so the quotient is seldom exact.
    int lSdr = -1, lMatch = -1;
    QList<StructResolutionItem> clItems;
    // Pass 0 wants equality, and pass 1 accepts any item for which Raw_Resolution_Fits holds; the
    // second pass runs only when no receiver matched in the first.
    for (int lPass = 0; lPass < 2 && lSdr < 0; ++lPass) {
        for (int i = 0; i < clSdrInfoList.size() && lSdr < 0; ++i) {
            Raw_Build_ResolutionList(clSdrInfoList.at(i), clItems);
            double dBest = 0;
            for (int j = 0; j < clItems.size(); ++j) {
                const float fItem = clItems.at(j).fResolution;
                if (lPass == 0 ? fItem != fResolution : !Raw_Resolution_Fits(stRecordCfg, fItem))
                    continue;
                const double dDistance = std::fabs(static_cast<double>(fItem) - static_cast<double>(fResolution));
                // Keeps the item nearest the record's resolution; on equal distance the earlier
                // item stays.
                if (lMatch < 0 || dDistance < dBest) {
                    lMatch = j;
                    dBest = dDistance;
                }
            }
            // The first receiver in the list with any match wins, even when a later one has a
            // nearer item.
            if (lMatch >= 0)
                lSdr = i;
        }
    }
    // No match leaves lSdrIndex, the limits and both combo boxes untouched.
    if (lSdr < 0)
        return false;
    // The chosen type becomes the stored one, so that its items, limits and a later show agree
    // with what the combo box shows.
    lSdrIndex = lSdr;
    ullFreqLow = static_cast<uint64_t>(clSdrInfoList.at(lSdr).FreqLow) * 1000;
    ullFreqHigh = static_cast<uint64_t>(clSdrInfoList.at(lSdr).FreqHigh) * 1000;
    // From showEvent bInitialising is set, so Raw_Combo_SdrType ignores this change and the lists
    // built here stand.
    Raw_SetValue(Ctl_SdrType, lSdr);
    // clItems still holds the list of receiver lSdr, because the loops stop right after it
    // matched.
    clResolutionItems = clItems;
    Raw_Build_ResolutionTexts(clResolutionItems, clResolutionTexts);
    if (auto *pclRes = qobject_cast<QComboBox *>(Raw_Control(Ctl_Resolution))) {
        pclRes->clear();
        pclRes->addItems(clResolutionTexts);
        // This emits the index change that also sets lResolutionIndex; the line after sets it for
        // the case where the combo box does not exist yet.
        pclRes->setCurrentIndex(lMatch);
    }
    lResolutionIndex = lMatch;
    return true;
}

void QDlgRecordCfg::Raw_Combo_SdrType(int lNewIndex)
{
    // Ignored while showEvent loads the record, which sets the type itself.
    if (bInitialising)
        return;
    lSdrIndex = std::min(static_cast<int>(clSdrInfoList.size()) - 1, lNewIndex);
    Raw_Fill_Lists();
    if (auto *pclRes = qobject_cast<QComboBox *>(Raw_Control(Ctl_Resolution))) {
        // clear() reports index -1 and the first added item index 0, so with a non-empty list
        // lResolutionIndex ends at 0 and the plan is recomputed with the new type's first
        // resolution.
        pclRes->clear();
        pclRes->addItems(clResolutionTexts);
    }
    // The range narrows to the new receiver's limits without the widening done in showEvent; a
    // spin box value outside them is clamped, which also recomputes.
    for (int lSlot : {int(Ctl_Start), int(Ctl_Stop)}) {
        if (auto *pclSpin = qobject_cast<QDoubleSpinBox *>(Raw_Control(lSlot)))
            pclSpin->setRange(static_cast<double>(ullFreqLow), static_cast<double>(ullFreqHigh));
    }
    Raw_Recompute();
}

void QDlgRecordCfg::Raw_Combo_SpectralPowerResolution(int lNewIndex)
{
    lResolutionIndex = lNewIndex;
    // -1 arrives while the list is being cleared; there is no recompute then.
    if (lNewIndex >= 0)
        Raw_Recompute();
}

void QDlgRecordCfg::Raw_Combo_Frequency_SpinStep(int lNewIndex)
{
    // A step chosen in the combo box applies to both frequency spin boxes alike.
    if (bInitialising || lNewIndex < 0 || lNewIndex >= clStepValues.size())
        return;
    for (int lSlot : {int(Ctl_Start), int(Ctl_Stop)}) {
        if (auto *pclSpin = qobject_cast<QDoubleSpinBox *>(Raw_Control(lSlot)))
            pclSpin->setSingleStep(clStepValues.at(lNewIndex));
    }
}

void QDlgRecordCfg::Raw_Combo_FullJobTime(int)
{
    // The text change that comes with every index change recomputes.
}

void QDlgRecordCfg::Raw_Combo_FullJobTimeValue(const QString &)
{
    Raw_Recompute();
}

void QDlgRecordCfg::Raw_JoinTime(int)
{
    Raw_Recompute();
}

void QDlgRecordCfg::Raw_FrequencyChanged(double)
{
    Raw_Recompute();
}

void QDlgRecordCfg::Raw_Button_Ok()
{
    // An accepted dialog therefore holds a record just written from the form; with errors the
    // summary shows them and the dialog stays open.
    if (Raw_Recompute())
        accept();
}

// ---- recomputation -----------------------------------------------------------------------

void QDlgRecordCfg::Raw_Summary_Append(QTextEdit *pclText, const QString &clLine, const QColor &clColor, bool bBold,
                                       bool bUnderline)
{
    // Plain text in its own paragraph; texts such as "<name: info>" must never be read as markup.
    QTextCharFormat clFormat;
    clFormat.setForeground(clColor);
    // 75 and 50 are the bold and normal weights of QFont's scale.
    clFormat.setFontWeight(bBold ? 75 : 50);
    clFormat.setFontUnderline(bUnderline);
    QTextCursor clCursor(pclText->document());
    clCursor.movePosition(QTextCursor::End);
    // A new paragraph for each line after the first, so the summary never starts with an empty
    // one.
    if (!pclText->document()->isEmpty())
        clCursor.insertBlock();
    clCursor.insertText(clLine, clFormat);
}

bool QDlgRecordCfg::Raw_Recompute()
{
    auto *pclSummary = qobject_cast<QTextEdit *>(Raw_Control(Ctl_Summary));
    // Before the form exists or while it loads there is nothing to check, and the result is false,
    // so Ok does not accept.
    if (bInitialising || !pclSummary)
        return false;
    pclSummary->clear();
    const QColor clNormal = pclSummary->palette().color(QPalette::Text);
    // Black text gets dark yellow warnings; any other text colour gets plain yellow.
    const QColor clWarning = (clNormal.rgb() & 0xFFFFFF) == 0 ? QColor(Qt::darkYellow) : QColor(Qt::yellow);
    const QColor clError(Qt::red);
    Raw_Summary_Append(pclSummary, tr("Spectrum scan:"), clNormal, true, true);

    bool bValid = true;
    QString clError_;
    // Each failure adds a line to one message and clears bValid; most checks still run afterwards,
    // so several problems show at once.
    auto fail = [&](const QString &clMessage) {
        if (!clError_.isEmpty())
            clError_ += QLatin1Char('\n');
        clError_ += clMessage;
        bValid = false;
    };
    auto failRead = [&](const QString &clLabel) { fail(clMsgNoValue.arg(clLabel) + QLatin1Char('!')); };

    // The -1 defaults fall outside the index checks below when their reads fail.
    double dSdr = -1, dStart = 0, dStop = 0, dRes = -1, dCollect = 0;
    QString clJobText;
    if (!Raw_GetValue(Ctl_SdrType, dSdr))
        failRead(tr("SDR type"));
    if (!Raw_GetValue(Ctl_Start, dStart))
        failRead(tr("Start frequency"));
    if (!Raw_GetValue(Ctl_Stop, dStop))
        failRead(tr("Stop frequency"));
    if (!Raw_GetValue(Ctl_Resolution, dRes))
        failRead(tr("Spectral power resolution"));
    // The collection time is kept even when other reads fail.
    if (Raw_GetValue(Ctl_Collect, dCollect))
        lCollectTime = static_cast<int32_t>(dCollect);
    else
        failRead(tr("Spectrum collection time"));
    if (!Raw_GetText(Ctl_FullJob, clJobText))
        failRead(tr("Full job time"));

    double dResolution = 0;
    if (bValid) {
        // The job text is parsed only when all controls were read.
        if (!Raw_Parse_FullJobTime(clJobText, ulFullJobTime)) {
            failRead(tr("Full job time"));
        } else {
            const int lIndex = static_cast<int>(dRes);
            // The combo index must name an item of the current list with a positive resolution.
            if (lIndex >= 0 && lIndex < clResolutionItems.size() && clResolutionItems.at(lIndex).fResolution > 0)
                dResolution = clResolutionItems.at(lIndex).fResolution;
            else
                failRead(tr("Spectral power resolution"));
        }
    }
    // Negative values become 0 and fractions are cut before the plan is made.
    const uint64_t ullStart = static_cast<uint64_t>(std::max(0.0, dStart));
    const uint64_t ullStop = static_cast<uint64_t>(std::max(0.0, dStop));
    // Checked even after a failed read, so an equal or reversed range is reported alongside other
    // errors.
    if (dStart == dStop)
        fail(clMsgEqual + QLatin1Char('!'));
    else if (dStart > dStop)
        fail(clMsgSmaller + QLatin1Char('!'));

    StructPowerPlan stPower;
    const int lSdr = static_cast<int>(dSdr);
    if (dStart < dStop && bValid) {
        const double dSpan = dStop - dStart;
        // The span must hold at least three resolution steps: at 12500 Hz, 390.000 to 390.030 MHz
        // (30000 Hz) fails, since 37500 Hz are needed.
        if (3 * dResolution > dSpan) {
            fail(clMsgMinBandwidth.arg(Text_Frequency(static_cast<uint64_t>(3 * dResolution), true, false)) + QLatin1Char('!'));
        } else if (lCollectTime % 100 != 0) {
            fail(clMsgCollectStep + QLatin1Char('!'));
        } else if (lSdr < 0 || lSdr >= clSdrInfoList.size()) {
            failRead(tr("SDR information"));
        } else if (Raw_Plan_Search(clSdrInfoList.at(lSdr), dResolution, dSpan).ulSteps == 0) {
            failRead(tr("No supported bandwidth from SDR!"));
        } else {
            // The plan may move the stop frequency up to a whole number of resolution steps
            // (bRaised) or join several raw values into one (bJoined); the warnings below show
            // both, and past MaxJoin the record is not written while those warnings stay in the
            // summary.
            stPower = Raw_Plan_PowerValues(ullStart, ullStop, dResolution);
            if (stPower.bRaised) {
                Raw_Summary_Append(pclSummary, kSeparator, clNormal, false);
                Raw_Summary_Append(pclSummary,
                                   tr("Warning: Bandwidth of %1 is not an exact multiple of %2!")
                                           .arg(Text_Frequency(ullStop - ullStart, true, false),
                                                Text_Frequency(static_cast<uint64_t>(dResolution), true, false))
                                       + QLatin1Char('\n')
                                       + tr("Will round up to Stop frequency to %1").arg(Text_Frequency(stPower.ullStop, true, false)),
                                   clWarning, true);
            }
            if (stPower.bJoined) {
                Raw_Summary_Append(pclSummary, kSeparator, clNormal, false);
                Raw_Summary_Append(pclSummary,
                                   tr("Warning: %1 of 4096 possible spectral power values needed!").arg(stPower.ulRawValues)
                                       + QLatin1Char('\n')
                                       + tr("Joining %1 values into one (Saved spectral power resolution: %2)")
                                             .arg(stPower.ulJoin)
                                             .arg(Text_Frequency(static_cast<uint64_t>(stPower.ulJoin * dResolution), true, false)),
                                   clWarning, true);
            }
            if (stPower.bRaised || stPower.bJoined)
                Raw_Summary_Append(pclSummary, kSeparator, clNormal, false);
            // The join count is one byte of the record.
            if (stPower.ulJoin > MaxJoin)
                fail(tr("Joining %1 values into one exceeds the limit of %2 joined values, choose a larger resolution or a smaller span")
                         .arg(stPower.ulJoin)
                         .arg(uint(MaxJoin))
                     + QLatin1Char('!'));
        }
    }

    QString clName;
    // The name may be empty; it is not checked.
    Raw_GetText(Ctl_Name, clName);

    if (bValid) {
        // Taken before the clear below and written back after it, so the record's trace selection
        // carries over, with 2 for an unset one.
        uint8_t ucTrace = stRecordCfg.Spectrum.TraceSelect;
        if (ucTrace == 0)
            ucTrace = 2;
        const uint32_t ulVersion = 1;
        // Bytes before RecordCfgName keep their value; from the name to the end the record is
        // zeroed, so nothing of an earlier plan remains and the name stays zero-terminated.
        std::memset(reinterpret_cast<char *>(&stRecordCfg) + offsetof(StructRecordCfg, RecordCfgName), 0,
                    sizeof stRecordCfg - offsetof(StructRecordCfg, RecordCfgName));
        stRecordCfg.Version = ulVersion;
        stRecordCfg.RecordCfgNr = 0;
        // At most 127 bytes of UTF-8, cut before a character that would not fit whole.
        QByteArray clUtf8 = clName.toUtf8();
        int lLen = std::min(clUtf8.size(), static_cast<int>(sizeof stRecordCfg.RecordCfgName) - 1);
        // Example: 126 ASCII bytes followed by a three-byte character: lLen 127 points at a
        // continuation byte and steps back to 126, so the character is left out whole.
        while (lLen > 0 && lLen < clUtf8.size() && (static_cast<uint8_t>(clUtf8.at(lLen)) & 0xC0) == 0x80)
            --lLen;
        std::memcpy(stRecordCfg.RecordCfgName, clUtf8.constData(), static_cast<size_t>(lLen));
        // Each valid recompute gives the record the current time.
        stRecordCfg.CreateTime = QDateTime::currentSecsSinceEpoch();
        stRecordCfg.RecordCfgType = RecordType_Spectrum;
        StructRecordCfgSpectrum &s = stRecordCfg.Spectrum;
        s.StartFreq = ullStart;
        // The planned stop frequency, which may lie above the spin box value.
        s.StopFreq = stPower.ullStop;
        s.FullJobTime = ulFullJobTime;
        s.CollectTime = static_cast<uint32_t>(lCollectTime);
        s.PowerValues = static_cast<uint16_t>(stPower.ulValues);
        s.TraceSelect = ucTrace;
        // A plan without joining still stores a join count of 1, which Raw_Select_RecordResolution
        // divides by.
        s.JoinCount = static_cast<uint8_t>(std::max<uint32_t>(1, stPower.ulJoin));
        QString clPlan;
        // lSdr was checked against the list above, since bValid holds here only when the plan
        // branch ran without failure.
        Raw_Check_SdrFit(stRecordCfg, &clSdrInfoList.at(lSdr), clPlan);
        Raw_Summary_Append(pclSummary, clPlan, clNormal, false);
    } else {
        Raw_Summary_Append(pclSummary, kSeparator, clNormal, false);
        Raw_Summary_Append(pclSummary, clError_, clError, true);
        Raw_Summary_Append(pclSummary, kSeparator, clNormal, false);
    }
    // Scrolls back to the top, so the heading and the first warnings are in view.
    pclSummary->moveCursor(QTextCursor::Start);
    return bValid;
}
