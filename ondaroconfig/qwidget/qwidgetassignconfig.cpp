// The page "New assignment": the form, the selections, the redraw dispatch and the shared
// steps of both pages, control access and the receiver description.
#include "qwidgetassignconfig.h"

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QTextEdit>
#include <QVBoxLayout>
#include <cmath>
#include <cstring>
#include <memory>

#include "appsupport/prompt.h"
#include "common_files/codec.h"
#include "common_files/monitortexts.h"
#include "qondaroconfigdoc.h"

// The form is not built here but at the first show; the document's signals are connected at once
// and reach Raw_Redraw, which does nothing until the form exists.
QWidgetAssignConfig::QWidgetAssignConfig(QOndaroConfigDoc *pDoc, OndaroPrompt *prompt)
    : QWidget(nullptr), m_pDoc(pDoc), m_pPrompt(prompt)
{
    setObjectName(QStringLiteral("Page_NewAssign"));
    m_clSeparator = tr("-----------------------------------------------------");
    // Without a prompt from the caller the page makes its own, which only it deletes.
    if (!m_pPrompt) {
        m_pOwnPrompt = new OndaroWidgetPrompt(this);
        m_pPrompt = m_pOwnPrompt;
    }
    if (m_pDoc) {
        connect(m_pDoc, &QOndaroConfigDoc::AssignedPage_Clear, this, &QWidgetAssignConfig::Clear);
        connect(m_pDoc, &QOndaroConfigDoc::AssignedPage_Redraw, this, &QWidgetAssignConfig::forceToRedraw);
        connect(m_pDoc, &QOndaroConfigDoc::AssignedPage_SetDeviceSdr, this, &QWidgetAssignConfig::SetDeviceSdr);
        connect(m_pDoc, &QOndaroConfigDoc::AssignedPage_SetdRecordConfig, this, &QWidgetAssignConfig::SetRecordConfig);
        connect(m_pDoc, &QOndaroConfigDoc::AssignedPage_SetAssignedRecord, this,
                &QWidgetAssignConfig::SetAssignedRecord);
        connect(m_pDoc, &QOndaroConfigDoc::AssignedPage_SetEventConfig, this, &QWidgetAssignConfig::SetEventConfig);
        connect(m_pDoc, &QOndaroConfigDoc::AssignedPage_SetAssignedEvent, this, &QWidgetAssignConfig::SetAssignEvent);
    }
}

QWidgetAssignConfig::~QWidgetAssignConfig()
{
    // Deletes only the prompt made here; a prompt passed in is not owned.
    delete m_pOwnPrompt;
}

void QWidgetAssignConfig::showEvent(QShowEvent *event)
{
    // m_pMainLayout stays null until the form is built, which happens once, on the first show.
    if (!m_pMainLayout) {
        Raw_Create_Form();
        Raw_ClearSelections();
        Raw_Redraw();
    }
    QWidget::showEvent(event);
}

void QWidgetAssignConfig::Raw_Create_Form()
{
    // Set while building, because adding combo items and setting values emit change signals that
    // would call Raw_Redraw on a half-built form.
    m_bBuilding = true;
    m_pMainLayout = new QVBoxLayout();
    setLayout(m_pMainLayout);
    // ControlCount null slots, addressed by the Ctl_ constants; a slot that stays null is skipped
    // by every helper that goes through Control.
    m_Controls = QList<QWidget *>();
    for (int i = 0; i < ControlCount; ++i)
        m_Controls << nullptr;

    // The texts are marked with QT_TR_NOOP, so they are translated here, when the control is made.
    auto label = [this](int i, const char *text) { m_Controls[i] = new QLabel(tr(text), this); };
    auto line = [this](int i) {
        auto *f = new QFrame(this);
        f->setFrameShape(QFrame::HLine);
        f->setFrameShadow(QFrame::Sunken);
        f->setLineWidth(1);
        m_Controls[i] = f;
    };
    auto slider = [this](int i, int pos, int lo, int hi, const char *tip) {
        auto *s = new QSlider(Qt::Horizontal, this);
        s->setRange(lo, hi);
        s->setValue(pos);
        s->setTickPosition(QSlider::TicksBelow);
        s->setToolTip(tr(tip));
        m_Controls[i] = s;
        return s;
    };
    auto edit = [this](int i, const char *text, const char *tip) {
        auto *e = new QLineEdit(QString::fromLatin1(text), this);
        e->setToolTip(tr(tip));
        m_Controls[i] = e;
        return e;
    };
    auto combo = [this](int i, const char *tip) {
        auto *c = new QComboBox(this);
        c->setEditable(false);
        c->setMaxVisibleItems(10);
        c->setToolTip(tr(tip));
        m_Controls[i] = c;
        return c;
    };

    auto *desc = new QTextEdit(this);
    desc->setReadOnly(true);
    desc->setToolTip(tr("Description"));
    m_Controls[Ctl_Description] = desc;
    line(Ctl_Line1);
    label(Ctl_GainLabel, QT_TR_NOOP("Gain level:"));
    // The gain slider covers 0 to 28; the receiver and stream sliders start with the range 1 to 1.
    QSlider *gain = slider(Ctl_Gain, 0, 0, 28, QT_TR_NOOP("Gain level assigned SDR"));
    label(Ctl_ReceiverLabel, QT_TR_NOOP("Use receiver:"));
    QSlider *receiver = slider(Ctl_Receiver, 1, 1, 1,
                               QT_TR_NOOP("The SDR have more than one receiver, which one shall be used"));
    label(Ctl_StreamLabel, QT_TR_NOOP("Use receiver stream:"));
    QSlider *stream = slider(Ctl_Stream, 1, 1, 1,
                             QT_TR_NOOP("The receiver can handle more than record at the same time, which stream "
                                        "number shall be used."));
    line(Ctl_Line8);
    label(Ctl_RunTypeLabel, QT_TR_NOOP("Run type:"));
    QComboBox *runType = combo(Ctl_RunType, QT_TR_NOOP("Record type"));
    label(Ctl_PriorityLabel, QT_TR_NOOP("Priority Level:"));
    QSlider *priority = slider(Ctl_Priority, 0, 0, 32,
                               QT_TR_NOOP("Priority of the job processing: slider left -> lowest priority; slider "
                                          "rigth - highest priority"));
    label(Ctl_ModuloLabel, QT_TR_NOOP("Run once in N seconds:"));
    QLineEdit *modulo = edit(Ctl_Modulo, "60", QT_TR_NOOP("Run once in N seconds"));
    label(Ctl_OffsetLabel, QT_TR_NOOP("Offset time between 0 - N:"));
    QLineEdit *offset = edit(Ctl_Offset, "0", QT_TR_NOOP("Run with offset of N seconds"));
    label(Ctl_CollectLabel, QT_TR_NOOP("Execute command"));
    QComboBox *collect = combo(Ctl_CollectType, QT_TR_NOOP("Start command"));
    label(Ctl_PeriodLabel, QT_TR_NOOP("The moving time period:"));
    QLineEdit *period = edit(Ctl_Period, "60",
                             QT_TR_NOOP("The timing starts after the first event.\nThe number of events is counted "
                                        "over the time period. If the value is above\nthe desired limit the start "
                                        "command is executed."));
    label(Ctl_EventModuloLabel, QT_TR_NOOP("The fixed period is:"));
    QLineEdit *eventModulo = edit(Ctl_EventModulo, "60",
                                  QT_TR_NOOP("The time measurement starts fixed every N seconds.\nThe number of events "
                                             "is counted over the time period. If the value\nis above the desired "
                                             "limit the start command is executed"));
    label(Ctl_MinNumberLabel, QT_TR_NOOP("Number of event limit:"));
    QLineEdit *minNumber = edit(Ctl_MinNumber, "5", QT_TR_NOOP("Minimum number before the start command is executed.?"));
    label(Ctl_CommandLabel, QT_TR_NOOP("Execute command:"));
    QLineEdit *command = edit(Ctl_Command, "", QT_TR_NOOP("Execute this command if requirements fulfilled."));
    line(Ctl_Line27);
    auto *button = new QPushButton(tr("Add assignment"), this);
    button->setToolTip(tr("Assign selected configuration"));
    m_Controls[Ctl_Assign] = button;

    // Rows top to bottom; -1 is a spacing of 5, an empty list an empty row.
    const QList<QList<int>> rows = {{0}, {-1}, {8}, {9, 10}, {11, 12}, {13, 14}, {15, 16}, {1}, {2, 3}, {4, 5, 6, 7},
                                    {}, {17, 18}, {19, 20}, {21, 22}, {23, 24}, {25, 26, 27}, {-1}, {28}};
    // The numbers in rows are indices into m_Controls, so they follow the order of the Ctl_
    // constants. A lone -1 adds 5 pixels of spacing, and an empty list adds an empty row layout.
    // For example, {9, 10} puts two controls side by side.
    for (const QList<int> &row : rows) {
        if (row.size() == 1 && row[0] < 0) {
            m_pMainLayout->addSpacing(5);
            continue;
        }
        auto *h = new QHBoxLayout();
        for (int i : row)
            h->addWidget(m_Controls[i], i == Ctl_Description ? 1 : 0);
        m_Rows << h;
        m_pMainLayout->addLayout(h, row.contains(Ctl_Description) ? 1 : 0);
    }

    connect(gain, &QSlider::valueChanged, this, &QWidgetAssignConfig::Raw_GainSlider_ValueChanged);
    connect(receiver, &QSlider::valueChanged, this, &QWidgetAssignConfig::Raw_ReceiverSlider_ValueChanged);
    connect(stream, &QSlider::valueChanged, this, &QWidgetAssignConfig::Raw_StreamSlider_ValueChanged);
    connect(runType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &QWidgetAssignConfig::Raw_Combo_RunType);
    connect(priority, &QSlider::valueChanged, this, &QWidgetAssignConfig::Raw_PrioritySlider_ValueChanged);
    connect(modulo, &QLineEdit::textChanged, this, &QWidgetAssignConfig::Raw_Modulo_TextChanged);
    connect(offset, &QLineEdit::textChanged, this, &QWidgetAssignConfig::Raw_Offset_TextChanged);
    connect(collect, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &QWidgetAssignConfig::Raw_Combo_CollectType);
    connect(period, &QLineEdit::textChanged, this, &QWidgetAssignConfig::Raw_Period_TextChanged);
    connect(eventModulo, &QLineEdit::textChanged, this, &QWidgetAssignConfig::Raw_EventModulo_TextChanged);
    connect(minNumber, &QLineEdit::textChanged, this, &QWidgetAssignConfig::Raw_MinNumber_TextChanged);
    connect(command, &QLineEdit::textChanged, this, &QWidgetAssignConfig::Raw_ExecuteCmd_TextChanged);
    connect(button, &QPushButton::clicked, this, &QWidgetAssignConfig::Raw_Assign_Button);

    // Only the item index is read back by Raw_GetValue; the numbers stored with the items, such as
    // 1 and 3, are not what it returns.
    runType->addItem(tr("In Loop"), 1);
    runType->addItem(tr("Periodically"), 3);
    runType->setCurrentIndex(0);
    collect->addItem(tr("every time an event occurs."), 0);
    collect->addItem(tr("when N repetitions occur in a moving time period."), 1);
    collect->addItem(tr("when N repetitions occur in a fixed time period."), 2);
    collect->setCurrentIndex(0);
    // The form is built while the page is being shown: its new children must be shown explicitly.
    for (QWidget *w : qAsConst(m_Controls))
        if (w)
            w->show();
    m_bBuilding = false;

    // Consolas is used when it is available exactly; otherwise the family name monospace with a
    // Monospace style hint lets Qt choose a fixed-pitch font.
    QFont font(QStringLiteral("Consolas"));
    if (!font.exactMatch())
        font = QFont(QStringLiteral("monospace"));
    font.setFixedPitch(true);
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    desc->setFont(font);
}

// ---- selections ------------------------------------------------------------------------------

void QWidgetAssignConfig::Raw_ClearSelections()
{
    // Only the key numbers are set to 0, the page's sign for nothing selected; the other fields of
    // the stored copies stay as they were.
    m_stDeviceSdr.DeviceSdrNr = 0;
    m_stRecordCfg.RecordCfgNr = 0;
    m_stAssignRecord.AssignRecordNr = 0;
    m_stEventCfg.EventCfgNr = 0;
    m_stAssignEvent.AssignEventNr = 0;
}

void QWidgetAssignConfig::Clear()
{
    Raw_ClearSelections();
    Raw_Redraw();
}

void QWidgetAssignConfig::SetDeviceSdr(const StructSqlDeviceSdrItem &stDeviceSdr)
{
    // A new receiver drops the event configuration, event job and record job selections but keeps
    // the record configuration.
    m_stDeviceSdr = stDeviceSdr;
    m_stEventCfg.EventCfgNr = 0;
    m_stAssignEvent.AssignEventNr = 0;
    m_stAssignRecord.AssignRecordNr = 0;
    Raw_Redraw();
}

void QWidgetAssignConfig::SetRecordConfig(const StructSqlRecordCfgItem &stRecordCfgr)
{
    // A new record configuration drops the same three selections but keeps the receiver.
    m_stRecordCfg = stRecordCfgr;
    m_stEventCfg.EventCfgNr = 0;
    m_stAssignEvent.AssignEventNr = 0;
    m_stAssignRecord.AssignRecordNr = 0;
    Raw_Redraw();
}

void QWidgetAssignConfig::SetAssignedRecord(const StructSqlAssignRecordItem &stAssignedRecord)
{
    // The record configuration and receiver are looked up again from the job's numbers and keep
    // key 0 when not found; the event configuration selection is left as it was.
    m_stDeviceSdr.DeviceSdrNr = 0;
    m_stRecordCfg.RecordCfgNr = 0;
    m_stAssignRecord.AssignRecordNr = 0;
    m_stAssignEvent.AssignEventNr = 0;
    if (m_pDoc && m_pDoc->List_RecordCfg())
        for (const StructSqlRecordCfgItem &r : *m_pDoc->List_RecordCfg())
            if (r.RecordCfgNr == stAssignedRecord.RecordCfgNr) {
                m_stRecordCfg = r;
                break;
            }
    if (m_pDoc && m_pDoc->List_DeviceSdr())
        for (const StructSqlDeviceSdrItem &d : *m_pDoc->List_DeviceSdr())
            if (d.LocationNr == stAssignedRecord.LocationNr && d.SdrNr == stAssignedRecord.SdrNr) {
                m_stDeviceSdr = d;
                break;
            }
    m_stAssignRecord = stAssignedRecord;
    Raw_Redraw();
}

void QWidgetAssignConfig::SetEventConfig(const StructSqlEventCfgItem &stEventCfgr)
{
    // With no record job selected, the record configuration is dropped; a selected record job
    // keeps its configuration. The receiver stays either way.
    if (m_stAssignRecord.AssignRecordNr == 0)
        m_stRecordCfg.RecordCfgNr = 0;
    m_stAssignEvent.AssignEventNr = 0;
    m_stEventCfg = stEventCfgr;
    Raw_Redraw();
}

void QWidgetAssignConfig::SetAssignEvent(const StructSqlAssignEventItem &stAssignedEvent)
{
    m_stDeviceSdr.DeviceSdrNr = 0;
    m_stRecordCfg.RecordCfgNr = 0;
    m_stEventCfg.EventCfgNr = 0;
    m_stAssignRecord.AssignRecordNr = 0;
    m_stAssignEvent.AssignEventNr = 0;
    const QList<StructSqlDeviceSdrItem> *sdrs = m_pDoc ? m_pDoc->List_DeviceSdr() : nullptr;
    const QList<StructSqlAssignRecordItem> *jobs = m_pDoc ? m_pDoc->List_AssignRecord() : nullptr;
    // An event job without a record job takes the first binding matching its nonzero LocationNr
    // and SdrNr; a 0 matches any. For example, location 4 with SDR 0 takes the first binding at
    // location 4.
    if (stAssignedEvent.AssignRecordNr == 0 && (stAssignedEvent.LocationNr || stAssignedEvent.SdrNr) && sdrs) {
        for (const StructSqlDeviceSdrItem &d : *sdrs)
            if ((!stAssignedEvent.LocationNr || d.LocationNr == stAssignedEvent.LocationNr) &&
                (!stAssignedEvent.SdrNr || d.SdrNr == stAssignedEvent.SdrNr)) {
                m_stDeviceSdr = d;
                break;
            }
    }
    // With a record job, that job and then its own binding are looked up. Without the binding
    // list, the record job is not looked up either.
    if (stAssignedEvent.AssignRecordNr && jobs && sdrs) {
        for (const StructSqlAssignRecordItem &j : *jobs)
            if (j.AssignRecordNr == stAssignedEvent.AssignRecordNr) {
                m_stAssignRecord = j;
                break;
            }
        if (m_stAssignRecord.AssignRecordNr)
            for (const StructSqlDeviceSdrItem &d : *sdrs)
                if (d.LocationNr == m_stAssignRecord.LocationNr && d.SdrNr == m_stAssignRecord.SdrNr) {
                    m_stDeviceSdr = d;
                    break;
                }
    }
    if (stAssignedEvent.EventCfgNr && m_pDoc && m_pDoc->List_EventCfg())
        for (const StructSqlEventCfgItem &e : *m_pDoc->List_EventCfg())
            if (e.EventCfgNr == stAssignedEvent.EventCfgNr) {
                m_stEventCfg = e;
                break;
            }
    if (m_stAssignRecord.AssignRecordNr && m_pDoc && m_pDoc->List_RecordCfg())
        for (const StructSqlRecordCfgItem &r : *m_pDoc->List_RecordCfg())
            if (r.RecordCfgNr == m_stAssignRecord.RecordCfgNr) {
                m_stRecordCfg = r;
                break;
            }
    m_stAssignEvent = stAssignedEvent;
    Raw_Redraw();
}

void QWidgetAssignConfig::forceToRedraw()
{
    if (!m_pMainLayout)
        return;
    // A selection keeps its key only while that number still exists in the document's lists;
    // otherwise the key becomes 0. The stored copy itself is not refreshed. The event
    // configuration and event job are kept as they are.
    const uint32_t job = m_stAssignRecord.AssignRecordNr;
    const uint32_t sdr = m_stDeviceSdr.DeviceSdrNr;
    const uint32_t cfg = m_stRecordCfg.RecordCfgNr;
    m_stAssignRecord.AssignRecordNr = 0;
    m_stDeviceSdr.DeviceSdrNr = 0;
    m_stRecordCfg.RecordCfgNr = 0;
    if (m_pDoc && m_pDoc->List_RecordCfg())
        for (const StructSqlRecordCfgItem &r : *m_pDoc->List_RecordCfg())
            if (cfg && r.RecordCfgNr == cfg)
                m_stRecordCfg.RecordCfgNr = cfg;
    if (m_pDoc && m_pDoc->List_DeviceSdr())
        for (const StructSqlDeviceSdrItem &d : *m_pDoc->List_DeviceSdr())
            if (sdr && d.DeviceSdrNr == sdr)
                m_stDeviceSdr.DeviceSdrNr = sdr;
    if (m_pDoc && m_pDoc->List_AssignRecord())
        for (const StructSqlAssignRecordItem &j : *m_pDoc->List_AssignRecord())
            if (job && j.AssignRecordNr == job)
                m_stAssignRecord.AssignRecordNr = job;
    Raw_Redraw();
}

void QWidgetAssignConfig::Raw_Combo_RunType(int) { Raw_Redraw(); }
void QWidgetAssignConfig::Raw_Combo_CollectType(int) { Raw_Redraw(); }
void QWidgetAssignConfig::Raw_GainSlider_ValueChanged(int) { Raw_Redraw(); }
void QWidgetAssignConfig::Raw_ReceiverSlider_ValueChanged(int) { Raw_Redraw(); }
void QWidgetAssignConfig::Raw_StreamSlider_ValueChanged(int) { Raw_Redraw(); }
void QWidgetAssignConfig::Raw_PrioritySlider_ValueChanged(int) { Raw_Redraw(); }
void QWidgetAssignConfig::Raw_Modulo_TextChanged(const QString &) { Raw_Redraw(); }
void QWidgetAssignConfig::Raw_Offset_TextChanged(const QString &) { Raw_Redraw(); }
void QWidgetAssignConfig::Raw_Period_TextChanged(const QString &) { Raw_Redraw(); }
void QWidgetAssignConfig::Raw_EventModulo_TextChanged(const QString &) { Raw_Redraw(); }
void QWidgetAssignConfig::Raw_MinNumber_TextChanged(const QString &) { Raw_Redraw(); }
void QWidgetAssignConfig::Raw_ExecuteCmd_TextChanged(const QString &) { Raw_Redraw(); }

// A selected event configuration makes the button add an event job; otherwise it adds a record
// job.
void QWidgetAssignConfig::Raw_Assign_Button()
{
    if (m_stEventCfg.EventCfgNr)
        Raw_Add_AssignEvent();
    else
        Raw_Add_AssignRecord();
}

void QWidgetAssignConfig::Raw_Redraw()
{
    // Does nothing before the form exists and while it is being built. A selected event
    // configuration chooses the event page.
    if (!m_pMainLayout || m_bBuilding)
        return;
    if (m_stEventCfg.EventCfgNr)
        Raw_Redraw_EventPage();
    else
        Raw_Redraw_RecordPage();
}

// ---- shared steps ------------------------------------------------------------------------------

bool QWidgetAssignConfig::Raw_Decode(const QByteArray &clData, uint8_t ucKind, StructMonitorRecord &stRec) const
{
    // Zeroed first, so a failed or skipped decode leaves an all-zero record; empty data is refused
    // without decoding.
    std::memset(&stRec, 0, sizeof(stRec));
    if (clData.isEmpty())
        return false;
    const uint32_t len = Codec_Decode_Record(stRec, reinterpret_cast<const uint8_t *>(clData.constData()),
                                             uint32_t(clData.size()));
    // The same acceptance rule as the export uses: a length from 1 to 0xFFFFFF and the expected
    // record kind.
    return len >= 1 && len <= 0xFFFFFF && stRec.RecordKind == ucKind;
}

void QWidgetAssignConfig::Raw_Append(const QString &clText)
{
    auto *desc = qobject_cast<QTextEdit *>(Control(Ctl_Description));
    if (desc)
        desc->append(clText);
}

void QWidgetAssignConfig::Raw_AppendError(const QString &clText)
{
    auto *desc = qobject_cast<QTextEdit *>(Control(Ctl_Description));
    if (!desc)
        return;
    // Red text with weight 75 for the error line; weight 50 and the colour m_Normal are restored
    // afterwards so later appends are plain.
    desc->setTextColor(Qt::red);
    desc->setFontWeight(75);
    desc->append(clText);
    desc->setFontWeight(50);
    desc->setTextColor(m_Normal);
}

bool QWidgetAssignConfig::Raw_GetValue(int lIndex, int64_t &llValue) const
{
    QWidget *w = Control(lIndex);
    if (!w)
        return false;
    // Dispatches on the exact class name, so a subclass with its own Q_OBJECT counts as unknown
    // and returns false.
    const QByteArray cls = w->metaObject()->className();
    if (cls == "QLineEdit") {
        bool ok = false;
        // The text is read as a base-10 integer. "60" gives 60, while empty or non-numeric text
        // such as "6O" returns false and leaves llValue unchanged.
        const qlonglong v = static_cast<QLineEdit *>(w)->text().toLongLong(&ok, 10);
        if (!ok)
            return false;
        llValue = v;
        return true;
    }
    if (cls == "QSlider") {
        llValue = static_cast<QSlider *>(w)->value();
        return true;
    }
    if (cls == "QComboBox") {
        // Combo boxes give the current index, not the data stored with the item.
        llValue = static_cast<QComboBox *>(w)->currentIndex();
        return true;
    }
    return false;
}

bool QWidgetAssignConfig::Raw_SetValue(int lIndex, int64_t llValue)
{
    QWidget *w = Control(lIndex);
    if (!w)
        return false;
    const QByteArray cls = w->metaObject()->className();
    // setText, setValue and setCurrentIndex emit their change signals when the value changes, and
    // those reach Raw_Redraw through the form's connections. A slider clamps the value into its
    // range.
    if (cls == "QLineEdit")
        static_cast<QLineEdit *>(w)->setText(QStringLiteral("%1").arg(llValue));
    else if (cls == "QSlider")
        static_cast<QSlider *>(w)->setValue(int(llValue));
    else if (cls == "QComboBox")
        static_cast<QComboBox *>(w)->setCurrentIndex(int(llValue));
    else
        return false;
    return true;
}

bool QWidgetAssignConfig::Raw_GetText(int lIndex, QString &clText) const
{
    auto *e = qobject_cast<QLineEdit *>(Control(lIndex));
    if (!e)
        return false;
    clText = e->text();
    return true;
}

bool QWidgetAssignConfig::Raw_Visible(int lIndex) const
{
    // isHidden reflects only an explicit hide of that control, independent of whether the page
    // itself is shown.
    QWidget *w = Control(lIndex);
    return w && !w->isHidden();
}

void QWidgetAssignConfig::Raw_Show(int lFirst, int lLast, bool bShow)
{
    // Both ends of the range are included; missing controls are skipped.
    for (int i = lFirst; i <= lLast; ++i)
        if (QWidget *w = Control(i))
            w->setVisible(bShow);
}

void QWidgetAssignConfig::Raw_Enable(int lFirst, int lLast, bool bEnable)
{
    for (int i = lFirst; i <= lLast; ++i)
        if (QWidget *w = Control(i))
            w->setEnabled(bEnable);
}

void QWidgetAssignConfig::Raw_AddFailed(const QString &clText)
{
    m_pPrompt->critical(tr("Error"), tr("Can not add assignment!\n%1").arg(clText));
}

// ---- receiver description --------------------------------------------------------------------

QString QWidgetAssignConfig::Raw_Text_DeviceSdr(const StructSqlDeviceSdrItem &stDeviceSdr) const
{
    auto tf = [](uint64_t f) { return Text_Frequency(f, true, false); };
    // The decoded lines are added between the separators only when SdrData decodes as an SdrInfo
    // record; otherwise the description ends after the SDR line.
    QString s = m_clSeparator + QLatin1Char('\n');
    s += tr("Location : %1\n").arg(stDeviceSdr.LocationName);
    s += tr("Device   : %1\n").arg(stDeviceSdr.DeviceSer);
    s += m_clSeparator + QLatin1Char('\n');
    s += tr("SDR      : %1: %2 (%3)\n").arg(stDeviceSdr.SdrHw, stDeviceSdr.SdrSer, stDeviceSdr.SdrInfo);
    auto rec = std::make_unique<StructMonitorRecord>();
    if (Raw_Decode(stDeviceSdr.SdrData, MonitorRecord_SdrInfo, *rec)) {
        const StructSdrInfo &i = rec->SdrInfo;
        // Frequencies and gap ends are stored divided by 1000 and are multiplied back in 64 bits,
        // so FreqLow 24000 gives 24000000.
        const uint64_t lo = uint64_t(i.FreqLow) * 1000, hi = uint64_t(i.FreqHigh) * 1000;
        // The gap is shown only when both of its ends are nonzero.
        if (i.GapStart != 0 && i.GapStop != 0)
            s += tr("Frequency: %1 to %2 (with gap %3 to %4)\n")
                     .arg(tf(lo), tf(hi), tf(uint64_t(i.GapStart) * 1000), tf(uint64_t(i.GapStop) * 1000));
        else
            s += tr("Frequency: %1 to %2\n").arg(tf(lo), tf(hi));
        static const char *const words[8] = {QT_TR_NOOP("dBm"), QT_TR_NOOP("Join"), QT_TR_NOOP("HDR"),
                                             QT_TR_NOOP("Aligned"), QT_TR_NOOP("Alignment old"),
                                             QT_TR_NOOP("GPS aligned"), QT_TR_NOOP("Temperature"),
                                             QT_TR_NOOP("Slow FFT")};
        s += tr("Option   :");
        bool first = true;
        // Bit b of Capabilities names words[b]. Bits 8 to 15 are shown together as one hex value,
        // and higher bits not at all. For example, 0x0105 gives "Option   : dBm,HDR, Unknown
        // 0x100".
        for (int b = 0; b < 8; ++b)
            if (i.Capabilities & (1u << b)) {
                s += (first ? QStringLiteral(" ") : QStringLiteral(",")) + tr(words[b]);
                first = false;
            }
        if (i.Capabilities & 0xFF00)
            s += (first ? QStringLiteral(" ") : QStringLiteral(",")) +
                 tr(" Unknown 0x%1").arg(i.Capabilities & 0xFF00, 0, 16);
        s += QLatin1Char('\n');
        // The receiver and stream counts appear only when either is above 1. The stream bandwidth,
        // the stored value times 100000, appears only with more than one stream.
        if (i.ReceiverCount > 1 || i.StreamCount > 1) {
            s += tr("Receiver : %1").arg(i.ReceiverCount) + QLatin1Char('\n');
            s += tr("Streams  : %1").arg(i.StreamCount) + QLatin1Char('\n');
            if (i.StreamCount > 1)
                s += tr("Stream BW: %1").arg(tf(uint64_t(i.StreamBandwidth) * 100000)) + QLatin1Char('\n');
        }
        // -32768 in either gain end means no gain range is known, and the line is left out.
        if (i.GainLow != -32768 && i.GainHigh != -32768)
            s += tr("Gain     : %1 - %2\n").arg(i.GainLow).arg(i.GainHigh);
        for (const StructSdrMode &m : i.Modes) {
            // A stored bandwidth that is no number, not above 0 or beyond any integer (a damaged
            // record) is passed over, as the record dialog's plan does.
            if (!(m.Bandwidth > 0.0f) || !(m.Bandwidth < 9.0e18f))
                continue;
            s += tr("Spectrum : %1 <").arg(qlonglong(m.Bandwidth));
            bool firstSize = true;
            // Each nonzero point count gives a bin width of Bandwidth / count, truncated, so
            // 2000000 and 1024 give 1953; zero counts are skipped.
            for (uint16_t p : m.Points) {
                if (!p)
                    continue;
                s += (firstSize ? QString() : QStringLiteral(",")) + tf(uint64_t(float(m.Bandwidth / float(p))));
                firstSize = false;
            }
            s += QStringLiteral(">\n");
        }
    }
    s += m_clSeparator;
    return s;
}

// ---- noise estimate ------------------------------------------------------------------------------

int QWidgetAssignConfig::Raw_Get_NoiseLevel(const StructSdrInfo &stSdr, int64_t llFrequency, int16_t sGain)
{
    // CalibPoints is read as up to 32 signed byte triples, each a step followed by two values a
    // and b. A first step of 0 gives NoNoiseLevel.
    const int8_t *t = reinterpret_cast<const int8_t *>(stSdr.CalibPoints);
    if (t[0] == 0)
        return NoNoiseLevel;
    // The first step alone sets a position (step times 10,000,000); each later step is added to
    // the last point passed. Both ends start on the first point, which also serves any frequency
    // at or below it.
    int64_t lo = int64_t(t[0]) * 10000000, hi = lo;
    int loA = t[1], loB = t[2], hiA = t[1], hiB = t[2];
    if (llFrequency > lo) {
        for (int e = 1; e < 32; ++e) {
            const int8_t *p = t + 3 * e;
            if (p[0] == 0)
                break;
            const int64_t next = lo + int64_t(p[0]) * 10000000;
            // Points below the frequency move both ends up; the first point above becomes hi, and
            // a point exactly on it becomes both ends. Past the last point both ends stay on it,
            // the span is 0, and that point's values are used.
            if (next < llFrequency) {
                lo = hi = next;
                loA = hiA = p[1];
                loB = hiB = p[2];
                continue;
            }
            if (next > llFrequency) {
                hi = next;
                hiA = p[1];
                hiB = p[2];
            } else {
                lo = hi = next;
                loA = hiA = p[1];
                loB = hiB = p[2];
            }
            break;
        }
    }
    // The position in percent, computed in double: spans below 100 Hz or gain ranges below 100
    // steps would otherwise divide by a whole-number zero.
    const int64_t span = Raw_Distance(lo, hi);
    const double m = span == 0 ? 0.0 : double(Raw_Distance(lo, llFrequency)) * 100.0 / double(span);
    // a and b are interpolated between the two points by the percentage m. For example, m 50 with
    // loA -80 and hiA -90 gives a = -80 - 0.5 * 10 = -85.
    const double a = loA - m / 100.0 * (loA - hiA);
    const double b = loB - m / 100.0 * (loB - hiB);
    const int64_t range = Raw_Distance(stSdr.GainLow, stSdr.GainHigh);
    const double v = range == 0 ? 0.0 : double(sGain) * 100.0 / double(range);
    // sGain itself, as a percentage of the gain range's width, blends from a toward b. For
    // example, a -85, b -65 and v 50 give -85 - 0.5 * (-20) = -75.
    return int(std::lround(a - v / 100.0 * (a - b)));
}
