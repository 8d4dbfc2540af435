/*
 * A dialog that asks for a tool's frequency range, time window length and UTC start time. The form
 * is built on the first show from fields set before it, such as the record and selected
 * frequencies, the frequency mode, the data span and the start time. Each control is kept in
 * clWidgetList under its slot index, where the slots find it again. Buttons carry their value in
 * their object name (seconds, or 1 and 2 for the frequency buttons). Raw_Button_Ok checks the
 * entries and writes them back to the fields before it accepts. A single-shot timer pulls a typed
 * start time back into the data span.
 */
#include "cdlgmeasurementtoolrange.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "appsupport/dialogscreen.h"
#include "appsupport/prompt.h"

// The frequency spin boxes hold whole hertz as doubles: exact up to 2^53 Hz, so 64-bit
// frequencies (an E4000 tuner reaches 2.2 GHz) are not capped at 2^31 - 1 as an int spin box is.

CDlgMeasurementTool_Range::CDlgMeasurementTool_Range() : QDialog(nullptr)
{
    // One null per slot lets Raw_Add assign by index, and lets Raw_Control answer null before the
    // form exists.
    for (int i = 0; i < Ctl_Count; ++i)
        clWidgetList.append(nullptr);
    // This single-shot 3000 ms timer is restarted on each change of the start time, so the check
    // runs 3 s after the last change.
    pclTimerCheck = new QTimer(this);
    pclTimerCheck->setSingleShot(true);
    pclTimerCheck->setTimerType(Qt::VeryCoarseTimer);
    pclTimerCheck->setInterval(3000);
    connect(pclTimerCheck, SIGNAL(timeout()), this, SLOT(Raw_CheckDateTime()));
}

CDlgMeasurementTool_Range::~CDlgMeasurementTool_Range()
{
    // The widgets were created with the dialog as parent. The list only holds pointers to them.
    for (int i = 0; i < clWidgetList.size(); ++i)
        clWidgetList[i] = nullptr;
    delete pclMainLayout;
    pclMainLayout = nullptr;
    delete pclTimerCheck;
    pclTimerCheck = nullptr;
}

void CDlgMeasurementTool_Range::SetPrompt(OndaroPrompt *pclNewPrompt)
{
    pclPrompt = pclNewPrompt;
}

// An injected prompt is used first. Otherwise the dialog creates its own prompt on first use and
// owns it.
OndaroPrompt *CDlgMeasurementTool_Range::Raw_Prompt()
{
    if (pclPrompt)
        return pclPrompt;
    if (!pclOwnPrompt)
        pclOwnPrompt.reset(new OndaroWidgetPrompt(this));
    return pclOwnPrompt.get();
}

// A slot outside the list gives null rather than an error.
QWidget *CDlgMeasurementTool_Range::Raw_Control(int lSlot) const
{
    return (lSlot >= 0 && lSlot < clWidgetList.size()) ? clWidgetList.at(lSlot) : nullptr;
}

void CDlgMeasurementTool_Range::showEvent(QShowEvent *event)
{
    // The form is built only once. Later shows reuse it.
    if (!pclMainLayout)
        Raw_Create_Form();
    // Sized with its form before the base class centres it over its parent.
    OndaroDialogScreen::SizeBuiltForm(this);
    QDialog::showEvent(event);
    adjustSize();
    OndaroDialogScreen::FitToScreen(this);
}

// Raw_Add always adds to the last row, so a row must be opened before its widgets are added.
QHBoxLayout *CDlgMeasurementTool_Range::Raw_New_Row()
{
    auto *row = new QHBoxLayout;
    pclMainLayout->addLayout(row);
    clLayoutList.append(row);
    return row;
}

// The slot index is not checked, so it must be below Ctl_Count.
void CDlgMeasurementTool_Range::Raw_Add(int lSlot, QWidget *pclWidget)
{
    clWidgetList[lSlot] = pclWidget;
    clLayoutList.last()->addWidget(pclWidget);
}

void CDlgMeasurementTool_Range::Raw_Create_Form()
{
    pclMainLayout = new QVBoxLayout;
    setLayout(pclMainLayout);
    if (!clTitle.isEmpty())
        setWindowTitle(clTitle);

    auto button = [this](int slot, const QString &text, const QString &tip, const QString &name, const char *member) {
        auto *b = new QPushButton(text, this);
        if (!tip.isEmpty())
            b->setToolTip(tip);
        b->setObjectName(name);
        b->setAutoDefault(false);
        Raw_Add(slot, b);
        connect(b, SIGNAL(clicked()), this, member);
        return b;
    };
    auto freqSpin = [this](int slot, const QString &tip) {
        auto *s = new QDoubleSpinBox(this);
        s->setToolTip(tip);
        s->setDecimals(0);
        // The range is the record's frequency span, so setValue(0) below shows the record's start
        // frequency.
        s->setRange(double(ullRecordFreqStart), double(ullRecordFreqStop));
        s->setSingleStep(1000);
        s->setValue(0);
        s->setMinimumWidth(150);
        Raw_Add(slot, s);
        return s;
    };

    // 1. description
    Raw_New_Row();
    Raw_Add(Ctl_Description, new QLabel(clDescription, this));

    // 2. frequencies
    Raw_New_Row();
    Raw_Add(Ctl_StartLabel, new QLabel(this));
    auto *start = freqSpin(Ctl_Start, tr("Action Start frequency"));
    clLayoutList.last()->addSpacing(10);
    Raw_Add(Ctl_StopLabel, new QLabel(this));
    auto *stop = freqSpin(Ctl_Stop, tr("Action Stop frequency"));
    clLayoutList.last()->addSpacing(10);
    auto *step = new QComboBox(this);
    step->setEditable(false);
    step->setMaxVisibleItems(10);
    step->setToolTip(tr("Step size of spin buttons"));
    step->addItems({ "25000", "16000", "12500", "8000", "6250", "4000", "3125", "2000", "1000", "500", "250", "125" });
    step->setCurrentIndex(step->findText(QStringLiteral("1000")));
    Raw_Add(Ctl_Step, step);
    connect(step, SIGNAL(currentIndexChanged(int)), this, SLOT(Raw_Combo_SpinStep(int)));
    clLayoutList.last()->addSpacing(20);
    button(Ctl_RecordRange, tr("Record range"), tr("Set full record frequency range"), QStringLiteral("1"),
           SLOT(Raw_Button_Range_Frequency()));
    auto *selected = button(Ctl_Selected, tr("Selected"), tr("Set selected record frequency range"),
                            QStringLiteral("2"), SLOT(Raw_Button_Range_Frequency()));
    // Selected can be used only when both selected frequencies are set.
    selected->setEnabled(ullSelectedFreqStart != 0 && ullSelectedFreqStop != 0);

    // 3. frequency mode
    auto *startLabel = Raw_Widget<QLabel>(Ctl_StartLabel);
    auto *stopLabel = Raw_Widget<QLabel>(Ctl_StopLabel);
    // Mode 1 asks for start and stop, mode 2 only for a center, and any other mode hides all
    // frequency controls and the step box.
    if (lFrequencyMode == 1) {
        startLabel->setText(tr("Start frequency"));
        stopLabel->setText(tr("Stop frequency"));
        start->setValue(double(ullFreqStart));
        stop->setValue(double(ullFreqStop));
    } else if (lFrequencyMode == 2) {
        startLabel->setText(tr("Center frequency"));
        start->setValue(double(ullFreqStart));
        stopLabel->setVisible(false);
        stop->setVisible(false);
    } else {
        for (QWidget *w : { static_cast<QWidget *>(startLabel), static_cast<QWidget *>(start),
                            static_cast<QWidget *>(stopLabel), static_cast<QWidget *>(stop),
                            static_cast<QWidget *>(step) })
            w->setVisible(false);
    }

    // 4. window presets
    pclMainLayout->addSpacing(10);
    Raw_New_Row();
    struct Preset { const char *text; const char *tip; int seconds; };
    static const Preset presets[] = {
        { QT_TR_NOOP("1m"), QT_TR_NOOP("1 minute"), 60 },      { QT_TR_NOOP("5m"), QT_TR_NOOP("5 minutes"), 300 },    { QT_TR_NOOP("10m"), QT_TR_NOOP("10 minutes"), 600 },
        { QT_TR_NOOP("30m"), "", 1800 },           { QT_TR_NOOP("1h"), QT_TR_NOOP("one hour"), 3600 },    { QT_TR_NOOP("6h"), QT_TR_NOOP("six hours"), 21600 },
        { QT_TR_NOOP("12h"), QT_TR_NOOP("twelf hours"), 43200 }, { QT_TR_NOOP("24h"), QT_TR_NOOP("one day"), 86399 },
    };
    // The seconds travel in the object name. The 24h button's 86399 becomes 23:59:00 in
    // Raw_Button_Range_FastAccess.
    for (int i = 0; i < 8; ++i)
        button(Ctl_Preset1m + i, tr(presets[i].text), *presets[i].tip ? tr(presets[i].tip) : QString(),
               QString::number(presets[i].seconds), SLOT(Raw_Button_Range_FastAccess()));

    // 5. window length
    Raw_New_Row();
    Raw_Add(Ctl_RangeLabel, new QLabel(tr("Time range hh:mm:ss"), this));
    auto *range = new QTimeEdit(this);
    range->setDisplayFormat(QStringLiteral("hh:mm:ss"));
    range->setToolTip(tr("Range in hours:minutes (hh:mm::ss)"));
    range->setTime(clTimeRange.isValid() ? clTimeRange : QTime(0, 0, 0));
    Raw_Add(Ctl_Range, range);
    pclMainLayout->addSpacing(10);

    // 6. start of the window, UTC
    Raw_New_Row();
    Raw_Add(Ctl_StartTimeLabel, new QLabel(tr("Start data & time YYYY-MM-DD hh:mm:ss"), this));
    auto *startTime = new QDateTimeEdit(this);
    startTime->setToolTip(tr("Start date time (YYYY-MM-DD hh:mm:ss)"));
    startTime->setTimeSpec(Qt::UTC);
    Raw_Add(Ctl_StartTime, startTime);
    startTime->setDateTime(clStartTime.toUTC());
    const QDateTime begin = clDataBegin.toUTC();
    const QDateTime end = clDataEnd.toUTC();
    // A short span is under an hour but touches two hours. For example, 10:50 to 11:20 opens the
    // editor from 10:00:00 to 11:59:59.
    const bool bShortSpan = begin.isValid() && end.isValid() && begin.secsTo(end) < 3600 &&
                            (begin.date() != end.date() || begin.time().hour() != end.time().hour());
    if (bShortSpan) {
        // The start may be entered anywhere in the hours touched; it is pulled into the data
        // span 3 s after the last change or when editing ends.
        startTime->setDateTimeRange(QDateTime(begin.date(), QTime(begin.time().hour(), 0, 0), Qt::UTC),
                                    QDateTime(end.date(), QTime(end.time().hour(), 59, 59), Qt::UTC));
        connect(startTime, SIGNAL(dateTimeChanged(const QDateTime &)), this,
                SLOT(Raw_dateTimeChanged(const QDateTime &)));
        connect(startTime, SIGNAL(editingFinished()), this, SLOT(Raw_CheckDateTime()));
    } else if (begin.isValid() && end.isValid()) {
        startTime->setDateTimeRange(begin, end);
    }
    // The start time is set again after the range is set, because setting the range may have moved
    // the value set earlier.
    startTime->setTimeSpec(Qt::UTC);
    startTime->setDateTime(clStartTime.toUTC());
    startTime->setDisplayFormat(tr("yyyy-MM-dd hh:mm:ss"));

    // 7. start steps
    Raw_New_Row();
    struct Step { const char *text; const char *tip; int seconds; };
    static const Step steps[] = {
        { QT_TR_NOOP("<-1d"), QT_TR_NOOP("1 day back"), -86400 },       { QT_TR_NOOP("<-1h"), QT_TR_NOOP("1 hor back"), -3600 },
        { QT_TR_NOOP("<-30m"), QT_TR_NOOP("30 minutes back"), -1800 },  { QT_TR_NOOP("<-10m"), QT_TR_NOOP("10 minutes back"), -600 },
        { QT_TR_NOOP("<-1m"), QT_TR_NOOP("1 minute back"), -60 },       { QT_TR_NOOP("1m ->"), QT_TR_NOOP("1 minute forward"), 60 },
        { QT_TR_NOOP("10m ->"), QT_TR_NOOP("10 minutes forward"), 600 }, { QT_TR_NOOP("30m ->"), QT_TR_NOOP("30 minutes forward"), 1800 },
        { QT_TR_NOOP("1h ->"), QT_TR_NOOP("1 hor forward"), 3600 },     { QT_TR_NOOP("1d ->"), QT_TR_NOOP("1 day forward"), 86400 },
    };
    // A gap separates the five back buttons from the five forward buttons.
    for (int i = 0; i < 10; ++i) {
        if (i == 5)
            clLayoutList.last()->addSpacing(30);
        button(Ctl_Back1d + i, tr(steps[i].text), tr(steps[i].tip), QString::number(steps[i].seconds),
               SLOT(Raw_Button_RangeStartTime_FastAccess()));
    }

    // 8. start and cancel
    pclMainLayout->addSpacing(10);
    Raw_New_Row();
    button(Ctl_Ok, tr("Start"), tr("Start to generate new summary"), QString(), SLOT(Raw_Button_Ok()));
    clLayoutList.last()->addSpacing(30);
    button(Ctl_Cancel, tr("Cancel"), tr("Stop here"), QString(), SLOT(reject()));

    // 9. initial focus
    QTimer::singleShot(0, this, SLOT(Raw_SetFocus()));
}

void CDlgMeasurementTool_Range::Update_NewLocation_Time(const unsigned int ulLocationNumber,
                                                        const qint64 tTimeStart, const qint64 tTimeEnd)
{
    // Another location's import says nothing about this location's data.
    if (ulLocationNumber != ulLocationNr)
        return;
    // The times are seconds since the epoch, taken as UTC. They are stored even when no form
    // exists yet, so a later build uses them.
    clDataBegin = QDateTime::fromSecsSinceEpoch(tTimeStart, Qt::UTC);
    clDataEnd = QDateTime::fromSecsSinceEpoch(tTimeEnd, Qt::UTC);
    if (auto *startTime = Raw_Widget<QDateTimeEdit>(Ctl_StartTime))
        startTime->setDateTimeRange(clDataBegin, clDataEnd);
}

// Sets the window length from the button's seconds, dropping leftover seconds. For example, 86399
// gives 23:59:00.
void CDlgMeasurementTool_Range::Raw_Button_Range_FastAccess()
{
    if (!sender())
        return;
    bool ok = false;
    const int s = sender()->objectName().toInt(&ok);
    if (!ok || s < 0)
        return;
    if (auto *range = Raw_Widget<QTimeEdit>(Ctl_Range))
        range->setTime(QTime(s / 3600, (s % 3600) / 60, 0));
}

// Moves the start by the button's seconds and clamps it to the known data span. For example, 10:00
// moved back one hour with data from 09:30 becomes 09:30.
void CDlgMeasurementTool_Range::Raw_Button_RangeStartTime_FastAccess()
{
    if (!sender())
        return;
    bool ok = false;
    const qint64 s = sender()->objectName().toLongLong(&ok);
    auto *startTime = Raw_Widget<QDateTimeEdit>(Ctl_StartTime);
    if (!ok || !startTime)
        return;
    QDateTime t = startTime->dateTime();
    t.setTimeSpec(Qt::UTC);
    t = t.addSecs(s);
    if (clDataBegin.isValid() && t < clDataBegin)
        t = clDataBegin.toUTC();
    else if (clDataEnd.isValid() && t > clDataEnd)
        t = clDataEnd.toUTC();
    startTime->setDateTime(t);
}

// Object name 1 fills the record range and 2 fills the selected range.
void CDlgMeasurementTool_Range::Raw_Button_Range_Frequency()
{
    if (!sender())
        return;
    bool ok = false;
    const int lWhich = sender()->objectName().toInt(&ok);
    if (!ok)
        return;
    auto *start = Raw_Widget<QDoubleSpinBox>(Ctl_Start);
    auto *stop = Raw_Widget<QDoubleSpinBox>(Ctl_Stop);
    if (!start || !stop)
        return;
    if (lWhich == 1) {
        start->setValue(double(ullRecordFreqStart));
        stop->setValue(double(ullRecordFreqStop));
    } else if (lWhich == 2) {
        start->setValue(double(ullSelectedFreqStart));
        stop->setValue(double(ullSelectedFreqStop));
    }
}

// Parses the shown text with the spin box's locale after its group separators are removed. A text
// that is not a whole number fails.
bool CDlgMeasurementTool_Range::Raw_Read_Frequency(int lSlot, uint64_t &ullValue) const
{
    auto *spin = Raw_Widget<QDoubleSpinBox>(lSlot);
    if (!spin)
        return false;
    QString text = spin->cleanText();
    text.remove(spin->locale().groupSeparator());
    bool ok = false;
    ullValue = spin->locale().toULongLong(text, &ok);
    return ok;
}

void CDlgMeasurementTool_Range::Raw_Error(const QString &clMessage)
{
    Raw_Prompt()->critical(tr("Error"), clMessage);
}

// Range and start time are checked first, then the frequencies for the mode, then a zero length.
// The fields are written only when every check passes.
void CDlgMeasurementTool_Range::Raw_Button_Ok()
{
    auto *range = Raw_Widget<QTimeEdit>(Ctl_Range);
    auto *startTime = Raw_Widget<QDateTimeEdit>(Ctl_StartTime);
    if (!range || !range->time().isValid()) {
        Raw_Error(tr("Range is invalid!"));
        return;
    }
    if (!startTime || !startTime->dateTime().isValid()) {
        Raw_Error(tr("Start time is invalid!"));
        return;
    }
    uint64_t ullFirst = 0;
    uint64_t ullSecond = 0;
    if (lFrequencyMode == 1) {
        if (!Raw_Read_Frequency(Ctl_Start, ullFirst)) {
            Raw_Error(tr("Start frequency is invalid!"));
            return;
        }
        if (!Raw_Read_Frequency(Ctl_Stop, ullSecond)) {
            Raw_Error(tr("Stop frequency is invalid!"));
            return;
        }
        if (ullFirst < ullRecordFreqStart || ullFirst > ullRecordFreqStop) {
            Raw_Error(tr("Start frequency not in allowed range!"));
            return;
        }
        if (ullSecond < ullRecordFreqStart || ullSecond > ullRecordFreqStop) {
            Raw_Error(tr("Stop frequency not in allowed range!"));
            return;
        }
        if (ullFirst == ullSecond && !bEqualFrequencyAllowed) {
            Raw_Error(tr("Equal frequency!"));
            return;
        }
    } else if (lFrequencyMode == 2) {
        if (!Raw_Read_Frequency(Ctl_Start, ullFirst)) {
            Raw_Error(tr("Center-frequency is invalid!"));
            return;
        }
        if (ullFirst < ullRecordFreqStart || ullFirst > ullRecordFreqStop) {
            Raw_Error(tr("Center-frequency not in allowed range!"));
            return;
        }
    }
    if (range->time() == QTime(0, 0, 0)) {
        Raw_Error(tr("Range is null!"));
        return;
    }
    clTimeRange = range->time();
    QDateTime start = startTime->dateTime();
    start.setTimeSpec(Qt::UTC);
    clStartTime = start;
    // The order of the two entries does not matter. In mode 2 the second value stays 0, so the
    // stored pair becomes 0 and the center; in any other mode both become 0.
    ullFreqStart = qMin(ullFirst, ullSecond);
    ullFreqStop = qMax(ullFirst, ullSecond);
    accept();
}

// The combo box holds only numbers, and the chosen one becomes the step of both frequency spin
// boxes.
void CDlgMeasurementTool_Range::Raw_Combo_SpinStep(int)
{
    auto *step = Raw_Widget<QComboBox>(Ctl_Step);
    if (!step)
        return;
    bool ok = false;
    const int lStep = step->currentText().toInt(&ok);
    if (!ok)
        return;
    for (int slot : { int(Ctl_Start), int(Ctl_Stop) })
        if (auto *spin = Raw_Widget<QDoubleSpinBox>(slot))
            spin->setSingleStep(double(lStep));
}

void CDlgMeasurementTool_Range::Raw_SetFocus()
{
    // Focus goes to Selected when the current range equals the selected one, and to Record range
    // otherwise.
    const bool bSelected = ullFreqStart == ullSelectedFreqStart && ullFreqStop == ullSelectedFreqStop;
    if (QWidget *w = Raw_Control(bSelected ? Ctl_Selected : Ctl_RecordRange))
        w->setFocus();
}

// Runs from the timer or when editing ends, and pulls the start time into the data span. Stopping
// the timer keeps a check already made by editingFinished from running again.
void CDlgMeasurementTool_Range::Raw_CheckDateTime()
{
    if (auto *startTime = Raw_Widget<QDateTimeEdit>(Ctl_StartTime)) {
        QDateTime t = startTime->dateTime();
        t.setTimeSpec(Qt::UTC);
        if (clDataBegin.isValid() && t < clDataBegin)
            startTime->setDateTime(clDataBegin.toUTC());
        else if (clDataEnd.isValid() && t > clDataEnd)
            startTime->setDateTime(clDataEnd.toUTC());
    }
    pclTimerCheck->stop();
}

void CDlgMeasurementTool_Range::Raw_dateTimeChanged(const QDateTime &)
{
    // Each change restarts the 3 s wait.
    pclTimerCheck->start();
}
