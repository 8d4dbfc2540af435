// Event configuration dialog: construction, form, list handling, storing and actions.
#include "qdlgeventcfg.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <climits>
#include <cstring>

#include "appsupport/dialogscreen.h"
#include "appsupport/prompt.h"
#include "common_files/monitortexts.h"

namespace {
// Returns an entry with every byte zero, so its type code is 0; Raw_Store_Event and
// Raw_Button_Restore treat code 0 as "no entry".
StructEventList ZeroEntry()
{
    StructEventList e;
    std::memset(static_cast<void *>(&e), 0, sizeof e);
    return e;
}
} // namespace

// pstEdit holds the entry shown in the form and pstRestore the copy that Restore goes back to;
// both start as zero entries.
QDlgEventCfg::QDlgEventCfg(QWidget *parent, Qt::WindowFlags f)
    : QDialog(parent, f), pstEdit(new StructEventList(ZeroEntry())), pstRestore(new StructEventList(ZeroEntry()))
{
    // The caller's input structures start zeroed; Raw_Prepare_Ranges reads stRecordCfg again on
    // every show.
    std::memset(static_cast<void *>(&stAssignRecord), 0, sizeof stAssignRecord);
    std::memset(static_cast<void *>(&stRecordCfg), 0, sizeof stRecordCfg);
    std::memset(static_cast<void *>(&stSdrInfo), 0, sizeof stSdrInfo);
    // Every slot starts null, so Raw_Control gives null until Raw_Create_Form fills a slot; slots
    // that never get a control, such as 46, stay null.
    for (int i = 0; i < Ctl_Count; ++i)
        clWidgetList.append(nullptr);

    // Names and codes are parallel lists: index i of the type combo box stands for code
    // clTypeCodes[i], so both lists must keep the same order.
    clTypeNames << tr("Background noise") << tr("Power level") << tr("SNR level") << tr("Peak detection");
    clTypeCodes << EventType_Noise << EventType_Power << EventType_Snr << EventType_Peaks;
    clDefaultName = tr("Please enter name");
    clMsgNoValue = tr("Can not get value from GUI");
    clMsgMinBandwidth = tr("Minimum bandwidth of %1 needed");
    clMsgMaxBandwidth = tr("Maximum bandwidth of %1 allowed");
    clMsgMinRange = tr("Minimum frequency range of %1 needed");
    clMsgPowerRange = tr("Define a range for power");
    clMsgNeighbour = tr("Wanted smaller diffrential neighbour SNR can not be higher than the minimum channel SNR.");
    clMsgCenter = tr("Center frequency and the half bandwidth must included in frequency range, a space for "
                     "neighbour channel must be present");
    clMsgNoBins = tr("The record configuration has no power values");
}

QDlgEventCfg::~QDlgEventCfg()
{
    delete pclMainLayout;
    pclMainLayout = nullptr;
}

void QDlgEventCfg::SetPrompt(OndaroPrompt *pclNewPrompt)
{
    pclPrompt = pclNewPrompt;
}

// Uses the injected prompt when one is set; otherwise it creates its own widget prompt once, on
// first use, and reuses it.
OndaroPrompt *QDlgEventCfg::Raw_Prompt()
{
    if (pclPrompt)
        return pclPrompt;
    if (!pclOwnPrompt)
        pclOwnPrompt.reset(new OndaroWidgetPrompt(nullptr));
    return pclOwnPrompt.get();
}

// Checks the bounds, so callers such as Raw_Show may pass any slot range and simply get null
// outside the table.
QWidget *QDlgEventCfg::Raw_Control(int lSlot) const
{
    return (lSlot >= 0 && lSlot < clWidgetList.size()) ? clWidgetList.at(lSlot) : nullptr;
}

// ---- showing --------------------------------------------------------------------------------

void QDlgEventCfg::showEvent(QShowEvent *event)
{
    lEditRow = -1; // the list is filled anew: no row is current until one is selected
    // Must come before Raw_Create_Form, whose spin boxes and step combo boxes take their range,
    // step and index from the values computed here.
    Raw_Prepare_Ranges(stRecordCfg);
    // The form is built on the first show only; later shows reuse the same controls.
    if (!pclMainLayout)
        Raw_Create_Form();
    Raw_Fill_EventList();
    // lStartIndex picks the entry shown first; an index outside the list shows the default noise
    // form instead.
    if (lStartIndex >= 0 && lStartIndex < clEventList.size()) {
        const StructEventList entry = clEventList.at(lStartIndex);
        Raw_Data_To_Gui(&entry, 0);
    } else {
        Raw_Data_To_Gui(nullptr, EventType_Noise);
    }
    // An empty list gets a first entry at once; otherwise selecting row 0 emits currentRowChanged,
    // and Raw_List_Event_NewRow loads that entry and makes it lEditRow.
    if (clEventList.isEmpty()) {
        Raw_Button_AddNew();
    } else if (auto *list = Raw_Widget<QListWidget>(Ctl_List)) {
        list->clearSelection();
        list->setCurrentRow(0);
    }
    Raw_Preview_Event();
    // Sized with its form before the base class centres it over its parent.
    OndaroDialogScreen::SizeBuiltForm(this);
    QDialog::showEvent(event);
    adjustSize();
    OndaroDialogScreen::FitToScreen(this);
}

// ---- frequency limits and step lists --------------------------------------------------------

namespace {
// Puts value into a descending list (before the first smaller entry) unless present; returns its index.
int InsertDescending(QList<int> &list, int value)
{
    // An existing equal value is not inserted twice; its index is returned.
    for (int i = list.size() - 1; i >= 0; --i)
        if (list.at(i) == value)
            return i;
    // Inserting before the first smaller entry keeps the order; e.g. 150000 in {500000, 200000,
    // 100000, ...} goes to index 2.
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i) < value) {
            list.insert(i, value);
            return i;
        }
    }
    // A value smaller than all entries goes to the end.
    list.append(value);
    return list.size() - 1;
}
} // namespace

void QDlgEventCfg::Raw_Prepare_Ranges(const StructRecordCfg &stCfg)
{
    // Reset on every call, because the dialog may be shown again with another record
    // configuration.
    bRecordWithoutBins = false;
    // Only spectrum and scan records carry a frequency range and a number of power values.
    if (stCfg.RecordCfgType == RecordType_Spectrum || stCfg.RecordCfgType == RecordType_Scan) {
        const uint64_t ullStart = stCfg.Spectrum.StartFreq;
        const uint64_t ullStop = stCfg.Spectrum.StopFreq;
        dRecordFreqStart = double(ullStart);
        dRecordFreqStop = double(ullStop);
        // The bin width is the span divided by the number of power values, in whole Hz; e.g. 100
        // MHz to 101 MHz with 800 values gives 1000000 / 800 = 1250 Hz. It is 0 without values or
        // when stop is not above start.
        const uint64_t ullBin = (stCfg.Spectrum.PowerValues != 0 && ullStop > ullStart)
                                    ? (ullStop - ullStart) / stCfg.Spectrum.PowerValues
                                    : 0;
        // Widths above INT_MAX are refused as well, since the step is an int32 and spin steps are
        // ints.
        if (ullBin == 0 || ullBin > uint64_t(INT_MAX)) {
            // No bin width: the spin boxes step as for a configuration without range, and the
            // checks refuse every changed entry (see Raw_Gui_To_Data).
            bRecordWithoutBins = true;
            lFreqStep = 125;
        } else {
            lFreqStep = int32_t(ullBin);
        }
    } else {
        // Other record types allow 0 Hz to 40 GHz with a 125 Hz step.
        dRecordFreqStart = 0;
        dRecordFreqStop = 40000000000.0;
        lFreqStep = 125;
    }
    // The lists are rebuilt each time, so a step inserted for an earlier record does not linger.
    // The record's step is put into the list so the combo boxes can preselect it; e.g. 1250 lands
    // before 1000, at index 8.
    clFreqSteps = { 100000000, 10000000, 1000000, 100000, 25000, 12500, 6250, 3125, 1000, 500, 250, 125 };
    lFreqStepIndex = InsertDescending(clFreqSteps, lFreqStep);
    clBandwidths = { 500000, 200000, 100000, 50000, 25000, 12500 };
    // ulBandwidth is clamped to INT_MAX because the list holds ints; the default 12500 is already
    // present, which gives index 5.
    lBandwidthIndex = InsertDescending(clBandwidths, int(qMin<uint32_t>(ulBandwidth, uint32_t(INT_MAX))));
    clDurationSteps = { 100, 200, 500, 1000 };
    lDurationStepIndex = InsertDescending(clDurationSteps, lDurationStep);
}

// ---- form -----------------------------------------------------------------------------------

QHBoxLayout *QDlgEventCfg::Raw_New_Row()
{
    // Rows go into the last group (column), and Raw_Add puts widgets into the last row, so
    // clGroupList must not be empty here.
    auto *row = new QHBoxLayout;
    clGroupList.last()->addLayout(row);
    clLayoutList.append(row);
    return row;
}

void QDlgEventCfg::Raw_Add(int lSlot, QWidget *pclWidget)
{
    // lSlot must lie in 0..Ctl_Count-1, and a row must already exist in clLayoutList.
    clWidgetList[lSlot] = pclWidget;
    clLayoutList.last()->addWidget(pclWidget);
}

void QDlgEventCfg::Raw_Create_Form()
{
    pclMainLayout = new QVBoxLayout;
    setLayout(pclMainLayout);
    if (!clTitle.isEmpty())
        setWindowTitle(clTitle);

    // The helpers below create a control, store it in its slot and add it to the current row, so
    // the creation order decides the layout.
    auto label = [this](int slot, const QString &text) {
        auto *l = new QLabel(text, this);
        Raw_Add(slot, l);
        return l;
    };
    auto button = [this](int slot, const QString &text, const QString &tip) {
        auto *b = new QPushButton(text, this);
        b->setToolTip(tip);
        b->setAutoDefault(false);
        Raw_Add(slot, b);
        return b;
    };
    auto line = [this](int slot, QFrame::Shape shape) {
        auto *f = new QFrame(this);
        f->setFrameShape(shape);
        f->setFrameShadow(QFrame::Sunken);
        f->setLineWidth(1);
        Raw_Add(slot, f);
        return f;
    };
    // Frequency spin boxes show whole Hz and are limited to the record range; their changes go to
    // the double overload of Raw_valueChanged.
    auto freqSpin = [this](int slot, const QString &tip) {
        auto *s = new QDoubleSpinBox(this);
        s->setToolTip(tip);
        s->setDecimals(0);
        s->setRange(dRecordFreqStart, dRecordFreqStop);
        s->setSingleStep(lFreqStep);
        s->setValue(0);
        Raw_Add(slot, s);
        connect(s, SIGNAL(valueChanged(double)), this, SLOT(Raw_valueChanged(double)));
        return s;
    };
    auto intSpin = [this](int slot, const QString &tip, int min, int max, int step, int value) {
        auto *s = new QSpinBox(this);
        s->setToolTip(tip);
        s->setRange(min, max);
        s->setSingleStep(step);
        s->setValue(value);
        Raw_Add(slot, s);
        connect(s, SIGNAL(valueChanged(int)), this, SLOT(Raw_valueChanged(int)));
        return s;
    };
    // All three frequency step combo boxes are built from clFreqSteps and start at lFreqStepIndex,
    // so an index means the same step in each; a visible count of 0 shows every item.
    auto stepCombo = [this](int slot, int visible) {
        auto *c = new QComboBox(this);
        c->setToolTip(tr("Step size of spin buttons"));
        c->setEditable(false);
        for (int step : qAsConst(clFreqSteps))
            c->addItem(Text_Frequency(uint64_t(step), true, true));
        c->setMaxVisibleItems(visible > 0 ? visible : c->count());
        c->setCurrentIndex(lFreqStepIndex);
        c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        Raw_Add(slot, c);
        connect(c, SIGNAL(currentIndexChanged(int)), this, SLOT(Raw_Combo_Frequency_SpinStep(int)));
        return c;
    };

    // Two columns side by side, the event list on the left and the form on the right, with Ok and
    // Cancel added underneath both.
    auto *columns = new QHBoxLayout;
    pclMainLayout->addLayout(columns);

    // left column: the event list
    auto *left = new QVBoxLayout;
    columns->addLayout(left);
    clGroupList.append(left);
    Raw_New_Row();
    label(Ctl_ListLabel, tr("Events"));
    Raw_New_Row();
    auto *list = new QListWidget(this);
    list->setMinimumWidth(200);
    Raw_Add(Ctl_List, list);
    // Changing the current row is what loads an entry into the form and stores the previous one.
    connect(list, SIGNAL(currentRowChanged(int)), this, SLOT(Raw_List_Event_NewRow(int)));
    Raw_New_Row();
    connect(button(Ctl_AddNew, tr("Add new"), tr("Add new event")), SIGNAL(clicked()), this,
            SLOT(Raw_Button_AddNew()));
    connect(button(Ctl_Delete, tr("Delete"), tr("Delete selected event")), SIGNAL(clicked()), this,
            SLOT(Raw_Button_AddDelete()));
    connect(button(Ctl_LoadSql, tr("Load Sql"), tr("Load SQL events")), SIGNAL(clicked()), this,
            SLOT(Raw_Button_LoadSql()));
    // Load Sql is visible only when the caller gave an SQL list; this is decided once, when the
    // form is built.
    clWidgetList[Ctl_LoadSql]->setVisible(!clEventListSql.isEmpty());

    // the vertical line between the columns
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    divider->setLineWidth(1);
    // The divider goes straight into the columns layout, not into a row, but it keeps its slot so
    // that Raw_Show over Ctl_ListLabel..Ctl_ListLine hides it with the list column.
    clWidgetList[Ctl_ListLine] = divider;
    columns->addWidget(divider);

    // right column: the form
    auto *right = new QVBoxLayout;
    columns->addLayout(right);
    clGroupList.append(right);
    Raw_New_Row();
    label(Ctl_TypeLabel, tr("Event type:"));
    auto *type = new QComboBox(this);
    type->setToolTip(tr("Configure event type"));
    type->setEditable(false);
    type->addItems(clTypeNames);
    type->setMaxVisibleItems(10);
    type->setCurrentIndex(0);
    Raw_Add(Ctl_Type, type);
    connect(type, SIGNAL(currentIndexChanged(int)), this, SLOT(Raw_Combo_EventType(int)));
    label(Ctl_NameLabel, tr("Event name:"));
    auto *name = new QLineEdit(this);
    name->setToolTip(tr("Name of the event"));
    name->setReadOnly(false);
    Raw_Add(Ctl_Name, name);
    connect(name, SIGNAL(textChanged(const QString &)), this, SLOT(Raw_Edit_NewName(const QString &)));

    Raw_New_Row();
    line(Ctl_NameLine, QFrame::HLine);

    Raw_New_Row();
    pclButtonGroup = new QButtonGroup(this);
    auto *radioRecord = new QRadioButton(tr("Use frequency range defined by record"), this);
    radioRecord->setToolTip(tr("Use full range of assigned record"));
    Raw_Add(Ctl_RadioRecord, radioRecord);
    // The button ids are the slot numbers, so buttonClicked delivers Ctl_RadioRecord (11) or
    // Ctl_RadioUser (12); lRadioId starts at 11.
    pclButtonGroup->addButton(radioRecord, Ctl_RadioRecord);
    auto *radioUser = new QRadioButton(tr("Use frequency range defined by user"), this);
    radioUser->setToolTip(tr("Use user defined range"));
    Raw_Add(Ctl_RadioUser, radioUser);
    pclButtonGroup->addButton(radioUser, Ctl_RadioUser);
    connect(pclButtonGroup, SIGNAL(buttonClicked(int)), this, SLOT(Raw_Radio_FrequencyRange(int)));

    Raw_New_Row();
    label(Ctl_StartLabel, tr("Start frequency"));
    freqSpin(Ctl_Start, tr("Action Start frequency"));
    label(Ctl_StopLabel, tr("Stop frequency"));
    freqSpin(Ctl_Stop, tr("Action Stop frequency"));
    stepCombo(Ctl_FreqStep, 0);
    auto *recordRange = button(Ctl_RecordRange, tr("Record range"), tr("Set full record frequency range"));
    // Both range buttons share one slot, which tells them apart by the object name: "1" for the
    // record range, "2" for the selected range.
    recordRange->setObjectName(QStringLiteral("1"));
    connect(recordRange, SIGNAL(clicked()), this, SLOT(Raw_Button_Range_Frequency()));
    auto *selected = button(Ctl_Selected, tr("Selected"), tr("Set selected record frequency range"));
    selected->setObjectName(QStringLiteral("2"));
    // Selected works only when both selected frequencies are non-zero.
    selected->setEnabled(ullSelectedFreqStart != 0 && ullSelectedFreqStop != 0);
    connect(selected, SIGNAL(clicked()), this, SLOT(Raw_Button_Range_Frequency()));

    Raw_New_Row();
    label(Ctl_CenterLabel, tr("Center frequency"));
    freqSpin(Ctl_Center, tr("Center frequency"));
    label(Ctl_BandwidthLabel, tr("Bandwidth"));
    auto *bandwidth = new QComboBox(this);
    bandwidth->setToolTip(tr("Bandwidth of measurement"));
    // The combo box is editable, so both a chosen item and typed text trigger a store; typed text
    // does so on every keystroke.
    bandwidth->setEditable(true);
    bandwidth->setMaxVisibleItems(10);
    for (int bw : qAsConst(clBandwidths))
        bandwidth->addItem(QString::number(bw));
    bandwidth->setCurrentIndex(lBandwidthIndex);
    Raw_Add(Ctl_Bandwidth, bandwidth);
    connect(bandwidth, SIGNAL(currentIndexChanged(int)), this, SLOT(Raw_Combo_Bandwidth(int)));
    connect(bandwidth, SIGNAL(currentTextChanged(const QString &)), this,
            SLOT(Raw_Combo_BandwidthValue(const QString &)));
    stepCombo(Ctl_FreqStep2, 10);

    Raw_New_Row();
    label(Ctl_LevelStartLabel, tr("Power level start"));
    intSpin(Ctl_LevelStart, tr("Power level start"), -127, 127, 1, lLevelStart);
    label(Ctl_LevelEndLabel, tr("Power level end"));
    intSpin(Ctl_LevelEnd, tr("Power level end"), -127, 127, 1, lLevelEnd);

    Raw_New_Row();
    label(Ctl_OffsetLabel, tr("Power level offset to noise level in dB"));
    intSpin(Ctl_Offset,
            tr("Generate an Event if the detected peak is higher than the noise level plus the given Power level "
               "offset"),
            -127, 127, 1, lPeakOffset);

    Raw_New_Row();
    label(Ctl_MinBandwidthLabel, tr("Minimum bandwidth in Hz"));
    intSpin(Ctl_MinBandwidth,
            tr("Generate an Event if the bandwith of the detected peak is greater than the given bandwidth"), 0,
            INT_MAX, lFreqStep, int(qMin<uint32_t>(ulBandwidth, uint32_t(INT_MAX))));
    stepCombo(Ctl_FreqStep3, 10);

    Raw_New_Row();
    const QString neighbourTip = tr("neighbour need to be N dB smaller than channel SNR");
    label(Ctl_LeftLabel, tr("Left neighbour distance"));
    intSpin(Ctl_Left, neighbourTip, 0, 127, 1, lNeighbourLeft);
    label(Ctl_RightLabel, tr("Right neighbour distance"));
    intSpin(Ctl_Right, neighbourTip, 0, 127, 1, lNeighbourRight);

    Raw_New_Row();
    label(Ctl_DurationLabel, tr("Duration time in ms"));
    intSpin(Ctl_Duration,
            tr("Length of time in ms over which all conditions given above must be fulfilled before the Event is "
               "activated"),
            100, INT_MAX, lDurationStep, int(ulDuration));
    auto *durationStep = new QComboBox(this);
    durationStep->setToolTip(tr("Step size of spin buttons"));
    durationStep->setEditable(false);
    for (int step : qAsConst(clDurationSteps))
        durationStep->addItem(QString::number(step));
    durationStep->setMaxVisibleItems(10);
    durationStep->setCurrentIndex(lDurationStepIndex);
    durationStep->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    Raw_Add(Ctl_DurationStep, durationStep);
    connect(durationStep, SIGNAL(currentIndexChanged(int)), this, SLOT(Raw_Combo_Duration_SpinStep(int)));

    // The stretch pushes Restore to the right end of its row.
    Raw_New_Row()->addStretch(1);
    connect(button(Ctl_Restore, tr("Restore"), tr("Restore to beginning state")), SIGNAL(clicked()), this,
            SLOT(Raw_Button_Restore()));

    Raw_New_Row();
    // Stays hidden until a store without asking fails and shows its message here.
    auto *error = label(Ctl_Error, QString());
    error->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    error->setStyleSheet(QStringLiteral("QLabel { background-color : red; color : black; }"));
    error->setVisible(false);

    Raw_New_Row();
    line(Ctl_BottomLine, QFrame::HLine);
    right->addStretch(1);

    // Ok and Cancel under both columns
    clGroupList.append(pclMainLayout);
    Raw_New_Row();
    connect(button(Ctl_Ok, tr("Ok"), tr("Accept changed")), SIGNAL(clicked()), this, SLOT(Raw_Button_Ok()));
    connect(button(Ctl_Cancel, tr("Cancel"), tr("Stop here")), SIGNAL(clicked()), this, SLOT(reject()));
    // The row and group lists are needed only while building, so they are cleared to hold no
    // layout pointers afterwards.
    clLayoutList.clear();
    clGroupList.clear();

    // Without the event list, slots 0 to 5 (label, list, three buttons and divider) are hidden,
    // and so is Selected.
    if (!bShowEventList) {
        Raw_Show(Ctl_ListLabel, Ctl_ListLine, false);
        clWidgetList[Ctl_Selected]->setVisible(false);
    }
}

void QDlgEventCfg::Raw_Show(int lFirst, int lLast, bool bShow)
{
    // The range is inclusive and follows the enum order, so the enum must keep the controls of
    // each area next to each other.
    for (int i = lFirst; i <= lLast; ++i)
        if (QWidget *w = Raw_Control(i))
            w->setVisible(bShow);
}

void QDlgEventCfg::Raw_Hide_EventControls()
{
    // Hides slots 6 to 43, from the type label down to the bottom line, including Restore and the
    // error label; the list column, Ok and Cancel stay.
    Raw_Show(Ctl_TypeLabel, Ctl_BottomLine, false);
}

// ---- generic control access -----------------------------------------------------------------

bool QDlgEventCfg::Raw_SetValue(int lSlot, double dValue)
{
    // Dispatches on the widget's class: int controls truncate the value, a combo box takes it as
    // an index, a radio button is checked when it is above 0, and text widgets get it with no
    // decimals (1250.7 gives "1251"). Returns false for a null or other widget.
    QWidget *w = Raw_Control(lSlot);
    if (auto *s = qobject_cast<QSpinBox *>(w))
        s->setValue(int(dValue));
    else if (auto *d = qobject_cast<QDoubleSpinBox *>(w))
        d->setValue(dValue);
    else if (auto *c = qobject_cast<QComboBox *>(w))
        c->setCurrentIndex(int(dValue));
    else if (auto *sl = qobject_cast<QSlider *>(w))
        sl->setValue(int(dValue));
    else if (auto *r = qobject_cast<QRadioButton *>(w))
        r->setChecked(dValue > 0);
    else if (auto *e = qobject_cast<QLineEdit *>(w))
        e->setText(QString::number(dValue, 'f', 0));
    else if (auto *l = qobject_cast<QLabel *>(w))
        l->setText(QString::number(dValue, 'f', 0));
    else if (auto *b = qobject_cast<QPushButton *>(w))
        b->setText(QString::number(dValue, 'f', 0));
    else
        return false;
    return true;
}

bool QDlgEventCfg::Raw_SetText(int lSlot, const QString &clText)
{
    QWidget *w = Raw_Control(lSlot);
    // Numeric controls parse the text as a double and go through Raw_SetValue; text that does not
    // parse leaves the control unchanged and returns false.
    if (qobject_cast<QSpinBox *>(w) || qobject_cast<QDoubleSpinBox *>(w) || qobject_cast<QSlider *>(w) ||
        qobject_cast<QRadioButton *>(w)) {
        bool ok = false;
        const double d = clText.toDouble(&ok);
        return ok && Raw_SetValue(lSlot, d);
    }
    if (auto *c = qobject_cast<QComboBox *>(w))
        c->setCurrentText(clText);
    else if (auto *e = qobject_cast<QLineEdit *>(w))
        e->setText(clText);
    else if (auto *l = qobject_cast<QLabel *>(w))
        l->setText(clText);
    else if (auto *b = qobject_cast<QPushButton *>(w))
        b->setText(clText);
    else
        return false;
    return true;
}

bool QDlgEventCfg::Raw_GetValue(int lSlot, QVariant &clValue) const
{
    QWidget *w = Raw_Control(lSlot);
    // A combo box yields its current text, not its index, and a radio button its label, not its
    // checked state.
    if (auto *s = qobject_cast<QSpinBox *>(w))
        clValue = s->value();
    else if (auto *d = qobject_cast<QDoubleSpinBox *>(w))
        clValue = d->value();
    else if (auto *sl = qobject_cast<QSlider *>(w))
        clValue = sl->value();
    else if (auto *e = qobject_cast<QLineEdit *>(w))
        clValue = e->text();
    else if (auto *c = qobject_cast<QComboBox *>(w))
        clValue = c->currentText();
    else if (auto *r = qobject_cast<QRadioButton *>(w))
        clValue = r->text();
    else if (auto *l = qobject_cast<QLabel *>(w))
        clValue = l->text();
    else if (auto *b = qobject_cast<QPushButton *>(w))
        clValue = b->text();
    else
        return false;
    return true;
}

// ---- list -----------------------------------------------------------------------------------

QString QDlgEventCfg::Raw_Text_Event(const StructEventList &stEntry)
{
    QString tag;
    // Each known type code gets a fixed tag; any other code shows its number, e.g. "<Unknown:42>".
    switch (stEntry.EventCfg.EventCfgType) {
    case EventType_Temperature: tag = QStringLiteral("<Temperature>"); break;
    case EventType_GpsLost: tag = QStringLiteral("<GPS lost>"); break;
    case EventType_Noise: tag = QStringLiteral("<noise level>"); break;
    case EventType_Power: tag = QStringLiteral("<Power level>"); break;
    case EventType_Snr: tag = QStringLiteral("<SNR level>"); break;
    case EventType_Peaks: tag = QStringLiteral("<Detect peaks>"); break;
    case EventType_AmplitudeError: tag = QStringLiteral("<ampli. error>"); break;
    case EventType_PhaseError: tag = QStringLiteral("<phase error> "); break;
    case EventType_RmsError: tag = QStringLiteral("<RMS error>"); break;
    case EventType_BitError: tag = QStringLiteral("<Bit error>"); break;
    case EventType_BlockError: tag = QStringLiteral("<Block error>"); break;
    default: tag = QStringLiteral("<Unknown:%1>").arg(int(stEntry.EventCfg.EventCfgType)); break;
    }
    return tr("%1 %2").arg(Raw_Name(stEntry.EventCfg), tag);
}

void QDlgEventCfg::Raw_Fill_EventList()
{
    auto *list = Raw_Widget<QListWidget>(Ctl_List);
    if (!list)
        return;
    // The texts are built first, so the list is cleared and refilled in one guarded step.
    QStringList texts;
    for (const StructEventList &e : qAsConst(clEventList))
        texts << Raw_Text_Event(e);
    // bUpdating keeps the currentRowChanged signals that clearing emits away from
    // Raw_List_Event_NewRow, which would otherwise store the form over an entry.
    bUpdating = true;
    list->clear();
    list->addItems(texts);
    // After filling, no row is current; the caller selects one.
    list->setCurrentItem(nullptr);
    bUpdating = false;
}

void QDlgEventCfg::Raw_Update_EventText()
{
    auto *list = Raw_Widget<QListWidget>(Ctl_List);
    // Works only while lEditRow names an existing row, and writes pstEdit's text there, so pstEdit
    // must hold that row's entry.
    if (!list || lEditRow < 0 || lEditRow >= list->count())
        return;
    list->item(lEditRow)->setText(Raw_Text_Event(*pstEdit));
}

void QDlgEventCfg::Raw_Select_Row(int lRow)
{
    auto *list = Raw_Widget<QListWidget>(Ctl_List);
    if (!list)
        return;
    // The flag is saved and put back rather than cleared, because a caller may already hold it;
    // selecting a row this way loads nothing.
    const bool bOld = bUpdating;
    bUpdating = true;
    list->clearSelection();
    list->setCurrentRow(lRow);
    bUpdating = bOld;
}

void QDlgEventCfg::Raw_Enable_EventType()
{
    if (QWidget *w = Raw_Widget<QComboBox>(Ctl_Type)) {
        // The type can be changed only before any type is set, or while the entry still equals its
        // type's default; once it has been edited, the type is locked.
        const bool bUntouched = lTypeIndex < 0 ||
                                Raw_Compare_EventCfg(pstEdit->EventCfg,
                                                     Raw_Default_Event(pstEdit->EventCfg.EventCfgType).EventCfg);
        w->setEnabled(bUntouched);
    }
}

// ---- storing --------------------------------------------------------------------------------

bool QDlgEventCfg::Raw_Store_Event(bool bAsk)
{
    // Before any type has been chosen, there is nothing to store.
    if (lTypeIndex == -1)
        return true;
    // The form's values overwrite pstEdit below; the backup lets Abort put the form back.
    const StructEventList backup = *pstEdit;
    const QString clMessage = Raw_Gui_To_Data(*pstEdit);
    // With type 0 or no current row, pstEdit is updated but no list entry is written.
    if (pstEdit->EventCfg.EventCfgType == 0 || lEditRow == -1)
        return true;

    // Accepting hides the error, writes pstEdit over the entry at lEditRow and redraws its list
    // text.
    auto accept = [this]() {
        if (QWidget *w = Raw_Control(Ctl_Error))
            w->setVisible(false);
        if (lEditRow >= 0 && lEditRow < clEventList.size())
            clEventList[lEditRow] = *pstEdit;
        Raw_Update_EventText();
        return true;
    };
    // An entry is stored when the checks give no message, or when it still equals its type's
    // default even though a check fails.
    if (clMessage.isEmpty() ||
        Raw_Compare_EventCfg(pstEdit->EventCfg, Raw_Default_Event(pstEdit->EventCfg.EventCfgType).EventCfg))
        return accept();

    // When asking, Discard stores the entry despite the message; Abort puts the form back to the
    // backup and returns false, so the caller keeps its current row or type.
    if (bAsk) {
        const QMessageBox::StandardButton answer = Raw_Prompt()->question(
            tr("Warning"), clMessage, QMessageBox::Discard | QMessageBox::Abort, QMessageBox::Abort);
        if (answer == QMessageBox::Discard)
            return accept();
        Raw_Data_To_Gui(&backup, 0);
        return false;
    }
    // Without asking, the message shows in the red label and the list entry keeps its old values,
    // while pstEdit holds the refused ones.
    if (auto *error = Raw_Widget<QLabel>(Ctl_Error)) {
        error->setText(clMessage);
        error->setVisible(true);
    }
    return false;
}

// ---- step lists -----------------------------------------------------------------------------

void QDlgEventCfg::Raw_Set_SpinStep(int lIndex, const QList<int> &clSteps, const QList<int> &clSpins,
                                    const QList<int> &clCombos, int32_t &lIndexField)
{
    // Ignored during programmatic updates and for an index outside the step list.
    if (bUpdating || lIndex < 0 || lIndex >= clSteps.size())
        return;
    const int lStep = clSteps.at(lIndex);
    // lIndexField is lFreqStepIndex or lDurationStepIndex, passed in by reference.
    lIndexField = lIndex;
    // The flag makes the currentIndexChanged that setCurrentIndex emits on the other combo boxes
    // return early instead of coming back in here.
    bUpdating = true;
    for (int slot : clSpins) {
        // A slot holds either an int or a double spin box; e.g. choosing 25000 (index 4) sets that
        // step on Start, Stop, Center and MinBandwidth and moves the other two step combo boxes to
        // index 4.
        if (auto *s = Raw_Widget<QSpinBox>(slot))
            s->setSingleStep(lStep);
        else if (auto *d = Raw_Widget<QDoubleSpinBox>(slot))
            d->setSingleStep(double(lStep));
    }
    for (int slot : clCombos)
        if (auto *c = Raw_Widget<QComboBox>(slot))
            if (c->currentIndex() != lIndex)
                c->setCurrentIndex(lIndex);
    bUpdating = false;
}

// ---- slots ----------------------------------------------------------------------------------

void QDlgEventCfg::Raw_Combo_EventType(int lNewIndex)
{
    if (bUpdating)
        return;
    // The current entry is stored, with a question, before the type changes.
    if (!Raw_Store_Event(true)) {
        // the form went back to the entry's own type; the combo box follows it
        if (auto *c = Raw_Widget<QComboBox>(Ctl_Type)) {
            bUpdating = true;
            c->setCurrentIndex(lTypeIndex);
            bUpdating = false;
        }
        return;
    }
    lTypeIndex = lNewIndex;
    // The combo index is mapped to a code through clTypeCodes; an index outside the list falls
    // back to noise.
    const uint8_t ucCode = (lNewIndex >= 0 && lNewIndex < clTypeCodes.size()) ? uint8_t(clTypeCodes.at(lNewIndex))
                                                                              : uint8_t(EventType_Noise);
    Raw_Data_To_Gui(nullptr, ucCode);
    Raw_Update_EventText();
    // Stores the form of the new type into the current entry without asking; a failing check shows
    // in the error label.
    Raw_Store_Event(false);
    Raw_Preview_Event();
}

void QDlgEventCfg::Raw_Combo_Bandwidth(int)
{
    if (bUpdating)
        return;
    // Unlike Raw_valueChanged, the preview is redrawn here even when the store fails.
    Raw_Store_Event(false);
    Raw_Preview_Event();
}

void QDlgEventCfg::Raw_Combo_BandwidthValue(const QString &)
{
    if (bUpdating)
        return;
    Raw_Store_Event(false);
    Raw_Preview_Event();
}

void QDlgEventCfg::Raw_Combo_Frequency_SpinStep(int lNewIndex)
{
    // One step list drives the three frequency step combo boxes and the four frequency spin boxes.
    Raw_Set_SpinStep(lNewIndex, clFreqSteps, { Ctl_Start, Ctl_Stop, Ctl_Center, Ctl_MinBandwidth },
                     { Ctl_FreqStep, Ctl_FreqStep2, Ctl_FreqStep3 }, lFreqStepIndex);
}

void QDlgEventCfg::Raw_Combo_Duration_SpinStep(int lNewIndex)
{
    // The duration step has a single spin box and no other combo box to keep in step.
    Raw_Set_SpinStep(lNewIndex, clDurationSteps, { Ctl_Duration }, {}, lDurationStepIndex);
}

void QDlgEventCfg::Raw_List_Event_NewRow(int lNewIndex)
{
    // Row changes made by the dialog itself are ignored.
    if (bUpdating)
        return;
    if (!Raw_Store_Event(true)) {
        // the entry stays current: so does its row
        Raw_Select_Row(lEditRow);
        return;
    }
    // A valid row is loaded into the form and becomes the current row.
    if (lNewIndex >= 0 && lNewIndex < clEventList.size()) {
        const StructEventList entry = clEventList.at(lNewIndex);
        Raw_Data_To_Gui(&entry, 0);
        // The restore copy is taken after loading, so Restore goes back to the entry as it was
        // when its row was selected.
        lEditRow = lNewIndex;
        *pstRestore = *pstEdit;
        Raw_Preview_Event();
        // Whether the type can be changed depends on the loaded entry.
        Raw_Enable_EventType();
    } else {
        // no row: nothing may be stored over an entry until a row is current again
        lEditRow = -1;
        Raw_Data_To_Gui(nullptr, EventType_Noise);
        Raw_Hide_EventControls();
    }
}

void QDlgEventCfg::Raw_Edit_NewName(const QString &clstrNewName)
{
    if (bUpdating)
        return;
    // The name goes straight into pstEdit and the list text; it reaches clEventList with the next
    // successful store.
    Raw_Set_Name(pstEdit->EventCfg.EventCfgName, clstrNewName);
    Raw_Update_EventText();
}

void QDlgEventCfg::Raw_Button_Range_Frequency()
{
    // The sender's object name tells which button was clicked: "1" uses the record range, "2" the
    // selected range, and any other name does nothing.
    const QObject *pclSender = sender();
    if (!pclSender)
        return;
    bool ok = false;
    const int lWhich = pclSender->objectName().toInt(&ok);
    if (!ok)
        return;
    if (lWhich == 1) {
        // Setting the spin boxes emits valueChanged, which stores the entry; the spin boxes clamp
        // values outside the record range.
        Raw_SetValue(Ctl_Start, dRecordFreqStart);
        Raw_SetValue(Ctl_Stop, dRecordFreqStop);
    } else if (lWhich == 2) {
        Raw_SetValue(Ctl_Start, double(ullSelectedFreqStart));
        Raw_SetValue(Ctl_Stop, double(ullSelectedFreqStop));
    }
}

void QDlgEventCfg::Raw_Button_Restore()
{
    // Nothing has been loaded yet while the restore copy has type 0.
    if (pstRestore->EventCfg.EventCfgType == 0)
        return;
    const StructEventList restore = *pstRestore;
    Raw_Data_To_Gui(&restore, 0);
    // The form, list text and preview show the restored entry; clEventList takes it at the next
    // successful store.
    Raw_Update_EventText();
    Raw_Preview_Event();
}

void QDlgEventCfg::Raw_Button_AddNew()
{
    // The current entry is stored first, with a question; Abort cancels the adding.
    if (!Raw_Store_Event(true))
        return;
    // A default noise entry is appended and becomes the current row.
    Raw_Data_To_Gui(nullptr, EventType_Noise);
    clEventList.append(*pstEdit);
    lEditRow = clEventList.size() - 1;
    *pstRestore = *pstEdit;
    if (auto *list = Raw_Widget<QListWidget>(Ctl_List)) {
        // The flag keeps the row change from running Raw_List_Event_NewRow, which would store and
        // load again.
        bUpdating = true;
        list->addItem(Raw_Text_Event(*pstEdit));
        list->clearSelection();
        list->setCurrentRow(lEditRow);
        bUpdating = false;
    }
    Raw_Preview_Event();
}

void QDlgEventCfg::Raw_Button_AddDelete()
{
    auto *list = Raw_Widget<QListWidget>(Ctl_List);
    // Removes only when a row is current; with lEditRow -1 the list is left as it is.
    if (lEditRow >= 0 && lEditRow < clEventList.size()) {
        clEventList.removeAt(lEditRow);
        if (list) {
            bUpdating = true;
            // The item is taken out under the flag, so the current-row change it causes is
            // ignored.
            QListWidgetItem *item = list->takeItem(lEditRow);
            if (item)
                delete item;
            bUpdating = false;
            // If no item could be taken, the list is rebuilt from clEventList to keep both in
            // step.
            if (!item)
                Raw_Fill_EventList();
        }
    }
    // The row moves to the new last entry when needed; e.g. deleting row 2 of 3 gives min(2, 1) =
    // 1, and deleting the only entry gives -1.
    lEditRow = qMin(lEditRow, int32_t(clEventList.size()) - 1);
    if (lEditRow < 0) {
        Raw_Hide_EventControls();
    } else {
        const StructEventList entry = clEventList.at(lEditRow);
        Raw_Data_To_Gui(&entry, 0);
        Raw_Select_Row(lEditRow);
    }
    *pstRestore = *pstEdit;
    Raw_Preview_Event();
}

void QDlgEventCfg::Raw_Button_Ok()
{
    // A last store with a question; Abort keeps the dialog open.
    if (!Raw_Store_Event(true))
        return;
    Raw_Preview_Clear();
    accept();
}

void QDlgEventCfg::Raw_Button_LoadSql()
{
    // Replaces the whole list with the SQL list without storing or asking, so edits in the form
    // are dropped.
    clEventList = clEventListSql;
    lEditRow = clEventList.isEmpty() ? -1 : 0;
    Raw_Fill_EventList();
    if (clEventList.isEmpty()) {
        Raw_Hide_EventControls();
    } else {
        const StructEventList entry = clEventList.at(0);
        Raw_Data_To_Gui(&entry, 0);
        // Selecting row 0 emits currentRowChanged, so Raw_List_Event_NewRow also runs for it.
        if (auto *list = Raw_Widget<QListWidget>(Ctl_List)) {
            list->clearSelection();
            list->setCurrentRow(0);
        }
    }
    Raw_Preview_Event();
}

void QDlgEventCfg::Raw_valueChanged(int)
{
    // Stores without asking; the preview follows only a successful store, and a failure shows in
    // the red label.
    if (bUpdating)
        return;
    if (Raw_Store_Event(false))
        Raw_Preview_Event();
}

void QDlgEventCfg::Raw_valueChanged(double)
{
    // Same as the int overload, for the frequency spin boxes.
    if (bUpdating)
        return;
    if (Raw_Store_Event(false))
        Raw_Preview_Event();
}

void QDlgEventCfg::Raw_Radio_FrequencyRange(int lId)
{
    // Every id other than Ctl_RadioRecord counts as a user-defined range.
    lRadioId = lId;
    const bool bUser = lId != Ctl_RadioRecord;
    // Slots 13 to 18 (start and stop with their labels, the step combo box and Record range) are
    // shown only for a user-defined range.
    Raw_Show(Ctl_StartLabel, Ctl_RecordRange, bUser);
    // "Selected" only where a band is selected and the list column (the viewer's build) is shown
    if (ullSelectedFreqStart != 0 && ullSelectedFreqStop != 0 && bShowEventList)
        Raw_Show(Ctl_Selected, Ctl_Selected, bUser);
    // The controls are shown or hidden even during updates; only storing is skipped then.
    if (bUpdating)
        return;
    if (Raw_Store_Event(false))
        Raw_Preview_Event();
}
