/*
 * Shows the document's current measurement record in a dock, in a vertical layout of four rows: a
 * centred label, a diagram row (spectrum, carrier list, constellation, report), the event list and
 * a status label. The constructor creates every child hidden, and UpdateMeasurement shows only
 * those that fit the measurement type, working from its own copy of the record in pstShown.
 * Toolbar actions store their number in the action data; SenderNumber reads it back, and Dock_
 * helpers turn it into a direction and a time offset for the document's stepping calls. The range,
 * waterfall and density tools fill pstToolRequest and pass it to the document. Choosing a row in
 * the event list sets the spectrum's event overlay.
 */
#include "cwidgetviewmeasurement.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cstring>

#include "ondaroviewer/measurementdock.h"
#include "ondaroviewer/measurementreport.h"
#include "ondaroviewer/ondaroviewerdoc.h"
#include "ondaroviewer/qdialog/cdlgmeasurementtoolrange.h"
#include "ondaroviewer/qdialog/qdlgeventcfgpreview.h"
#include "ondaroviewer/qwidget/cwidgetconstellation.h"
#include "ondaroviewer/qwidget/cwidgetspectrum.h"
#include "ondaroviewer/viewericons.h"
#include "prompt.h"
#include "timerange.h"

namespace {
// A text goes to a label-like widget by the setter its class has; other widgets stay unchanged.
void SetLabelText(QWidget *pclWidget, const QString &clstrText)
{
    // The first class that matches wins. A slider gets the text's integer value, so text that is
    // not a number sets it to 0. A null widget matches no cast and nothing changes.
    if (auto *pclEdit = qobject_cast<QLineEdit *>(pclWidget))
        pclEdit->setText(clstrText);
    else if (auto *pclBox = qobject_cast<QComboBox *>(pclWidget))
        pclBox->setCurrentText(clstrText);
    else if (auto *pclLabel = qobject_cast<QLabel *>(pclWidget))
        pclLabel->setText(clstrText);
    else if (auto *pclPlain = qobject_cast<QPlainTextEdit *>(pclWidget))
        pclPlain->setPlainText(clstrText);
    else if (auto *pclText = qobject_cast<QTextEdit *>(pclWidget))
        pclText->setPlainText(clstrText);
    else if (auto *pclSlider = qobject_cast<QSlider *>(pclWidget))
        pclSlider->setValue(clstrText.toInt());
}

// The search starts at the parent, not at the widget itself, and returns the nearest QDockWidget
// ancestor. It returns nullptr when there is none or when the widget is null.
QDockWidget *FindDock(QWidget *pclWidget)
{
    for (QWidget *p = pclWidget ? pclWidget->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto *pclDock = qobject_cast<QDockWidget *>(p))
            return pclDock;
    return nullptr;
}

// This is a plain numeric range test, inclusive at both ends. It depends on the spectrum types
// having consecutive enum values from MeasureType_SpectrumAvg to MeasureType_SpectrumFind.
bool IsSpectrumType(uint8_t ucType) { return ucType >= MeasureType_SpectrumAvg && ucType <= MeasureType_SpectrumFind; }

// Copies the event, its configuration and its assignment out of an event result into the form the
// spectrum overlay takes. The result's ulReserved becomes the flags.
StructEventTriggeredData Triggered(const StructEventResult &stResult)
{
    StructEventTriggeredData stData;
    // The whole struct, padding included, is zeroed first, so every field not copied below is
    // zero.
    std::memset(static_cast<void *>(&stData), 0, sizeof stData);
    stData.ulFlags = stResult.ulReserved;
    stData.Event = stResult.Event;
    stData.EventCfg = stResult.EventCfg;
    stData.AssignEvent = stResult.AssignEvent;
    return stData;
}
}

// The child diagrams are built with this, so they get a document to draw from even when the view
// has no COndaroViewerDoc.
IDiagramDocument *CWidgetViewMeasurement::Diagrams() const
{
    return pclDoc ? static_cast<IDiagramDocument *>(pclDoc) : Dock_NoDocument();
}

// The shown record and the tool request are created here and zeroed before the first update, so
// nothing reads uninitialised data before then.
CWidgetViewMeasurement::CWidgetViewMeasurement(QWidget *pclParent, Qt::WindowFlags flags, COndaroViewerDoc *pclDocument)
    : QWidget(nullptr, flags), pclDoc(pclDocument), pstShown(new StructViewMeasurementData),
      pstToolRequest(new StructMeasurementToolRange)
{
    // The parent argument is ignored; the widget is created without a parent.
    Q_UNUSED(pclParent)
    std::memset(&pstShown->stMeasurementSql, 0, sizeof pstShown->stMeasurementSql);
    std::memset(&pstShown->stRecord, 0, sizeof pstShown->stRecord);
    std::memset(pstToolRequest.get(), 0, sizeof *pstToolRequest);

    pclTopLabel = new QLabel(QString());
    pclSpectrum = new CWidgetSpectrum(Diagrams());
    pclCarrierList = new QTreeWidget;
    pclConstellation = new CWidgetConstellation(Diagrams());
    pclReport = new QPlainTextEdit;
    pclReport->setReadOnly(true);
    pclReport->setToolTip(tr("View measurement results"));
    pclEventList = new QListWidget;
    pclStatusLabel = new QLabel(QString());

    // Rows: 0 is the centred label, 1 is the diagrams, 2 is the event list, 3 is the status line.
    pclLayout = new QVBoxLayout;
    // The diagram row takes the room the labels and the event list leave.
    for (int i = 0; i < 4; ++i) {
        clListRows << new QHBoxLayout;
        // Only row 1 has stretch factor 1, so extra height goes to the diagrams while the other
        // rows keep their size hint.
        pclLayout->addLayout(clListRows.last(), i == 1 ? 1 : 0);
    }
    clListRows[0]->addStretch();
    clListRows[0]->addWidget(pclTopLabel);
    clListRows[0]->addStretch();
    clListRows[1]->addWidget(pclSpectrum);
    clListRows[1]->addWidget(pclCarrierList);
    clListRows[1]->addWidget(pclConstellation);
    clListRows[1]->addWidget(pclReport);
    clListRows[2]->addWidget(pclEventList);
    clListRows[3]->addWidget(pclStatusLabel);
    setLayout(pclLayout);
    // All children start hidden; UpdateMeasurement shows the ones that apply to each record.
    for (QWidget *w : {static_cast<QWidget *>(pclTopLabel), static_cast<QWidget *>(pclSpectrum),
                       static_cast<QWidget *>(pclCarrierList), static_cast<QWidget *>(pclConstellation),
                       static_cast<QWidget *>(pclReport), static_cast<QWidget *>(pclEventList),
                       static_cast<QWidget *>(pclStatusLabel)})
        w->hide();

    // These five icons are stored in order; CreateToolBar gives them by index to the actions
    // numbered 8, 9, 12, 10 and 11.
    for (int lNumber : {116, 117, 118, 119, 120})
        clListIcons << ViewerIcon(lNumber);

    // Without a document there is no update signal, and UpdateMeasurement returns at once anyway.
    if (pclDoc)
        connect(pclDoc, &COndaroViewerDoc::ViewMeasurement_Update, this, &CWidgetViewMeasurement::UpdateMeasurement);
    // When the spectrum asks to clear the selection, the event list is deselected and the overlay
    // is cleared.
    connect(pclSpectrum, &CWidgetSpectrum::List_Event_ClearSelection, this,
            &CWidgetViewMeasurement::Raw_List_Event_ClearSelection);
}

CWidgetViewMeasurement::~CWidgetViewMeasurement() = default;

void CWidgetViewMeasurement::SetDialogRunner(std::function<int(QDialog *)> fnRunner) { fnDialogRunner = std::move(fnRunner); }

// Uses the installed runner if there is one, otherwise a modal exec(). Callers compare the result
// with QDialog::Accepted.
int CWidgetViewMeasurement::RunDialog(QDialog *pclDialog) { return fnDialogRunner ? fnDialogRunner(pclDialog) : pclDialog->exec(); }

// Builds the toolbar again from scratch. Each action's index in clListActions equals the number
// stored in its data, so ActionCount must be larger than 21, the highest number used, and larger
// than BoxEventType.
void CWidgetViewMeasurement::CreateToolBar(QToolBar *toolBar)
{
    pclToolBar = toolBar;
    if (!pclToolBar)
        return;
    pclToolBar->clear();
    clListActions = QList<QAction *>();
    clListBoxes = QList<QComboBox *>();
    // The lists are filled with nulls first so the lambda below can assign by index.
    for (int i = 0; i < ActionCount; ++i) {
        clListActions << nullptr;
        clListBoxes << nullptr;
    }
    // Creates one toolbar action, stores its number for SenderNumber and connects it to a slot.
    // Several buttons share a slot, and the slot tells them apart by number.
    auto button = [this](uint ulNumber, const QString &clstrText, const QString &clstrTip,
                         void (CWidgetViewMeasurement::*slot)()) {
        QAction *pclAction = new QAction(clstrText, pclToolBar);
        pclAction->setToolTip(clstrTip);
        pclAction->setData(ulNumber);
        connect(pclAction, &QAction::triggered, this, slot);
        pclToolBar->addAction(pclAction);
        clListActions[int(ulNumber)] = pclAction;
    };
    button(0, tr("<"), tr("Find last"), &CWidgetViewMeasurement::Raw_Step_Measure);
    button(1, tr(">"), tr("Find next"), &CWidgetViewMeasurement::Raw_Step_Measure);
    button(2, tr("< 5m"), tr("Find last before 5 minutes"), &CWidgetViewMeasurement::Raw_Step_Measure);
    button(3, tr("5m >"), tr("Find next after 5 minutes"), &CWidgetViewMeasurement::Raw_Step_Measure);
    button(4, tr("< 30m"), tr("Find last before 30 minutes"), &CWidgetViewMeasurement::Raw_Step_Measure);
    button(5, tr("30m >"), tr("Find next after 30 minutes"), &CWidgetViewMeasurement::Raw_Step_Measure);
    button(6, tr("< 1h"), tr("Find last before 1 hour"), &CWidgetViewMeasurement::Raw_Step_Measure);
    button(7, tr("1h >"), tr("Find next after 1 hour"), &CWidgetViewMeasurement::Raw_Step_Measure);
    pclToolBar->addSeparator();
    button(8, tr("Range"), tr("Spectrum power min/max/avg over time"), &CWidgetViewMeasurement::Raw_Tool_Range);
    button(9, tr("To time/Y"), tr("RSSI Power Min/Max/Avg over time"), &CWidgetViewMeasurement::Raw_Tool_ToXy);
    button(10, tr("Waterfall"), tr("Show waterfall"), &CWidgetViewMeasurement::Raw_Tool_WaterFall);
    button(11, tr("Density"), tr("Show density spectrum"), &CWidgetViewMeasurement::Raw_Tool_Density);
    pclToolBar->addSeparator();
    button(12, tr("Trigger"), tr("Check temporary triggers"), &CWidgetViewMeasurement::Raw_Tool_Trigger);
    button(13, tr("<"), tr("Find last event"), &CWidgetViewMeasurement::Raw_Step_Event);
    button(14, tr(">"), tr("Find next event"), &CWidgetViewMeasurement::Raw_Step_Event);
    button(15, tr("<="), tr("Find last event"), &CWidgetViewMeasurement::Raw_Step_Event);
    button(16, tr("=>"), tr("Find next event"), &CWidgetViewMeasurement::Raw_Step_Event);
    pclToolBar->addSeparator();
    QComboBox *pclBox = new QComboBox(pclToolBar);
    pclBox->setToolTip(tr("Find event type"));
    pclBox->setEditable(false);
    pclBox->setMaxVisibleItems(10);
    QAction *pclBoxAction = pclToolBar->addWidget(pclBox);
    pclBoxAction->setToolTip(tr("Find record type"));
    pclBoxAction->setData(uint(BoxEventType));
    clListActions[BoxEventType] = pclBoxAction;
    clListBoxes[BoxEventType] = pclBox;
    button(18, tr("<"), tr("Find last event from type"), &CWidgetViewMeasurement::Raw_Step_FromEventType);
    button(19, tr(">"), tr("Find next event from type"), &CWidgetViewMeasurement::Raw_Step_FromEventType);
    button(20, tr("|<"), tr("Find first event from type"), &CWidgetViewMeasurement::Raw_Step_FromEventType);
    button(21, tr(">|"), tr("Find last event from type"), &CWidgetViewMeasurement::Raw_Step_FromEventType);

    // Icons 116 range, 117 level over time, 118 event, 119 waterfall, 120 density.
    const int alAction[5] = {8, 9, 12, 10, 11};
    // The icon list is walked in parallel with alAction, so icon i goes to action alAction[i].
    // Null icons leave the action's text only.
    for (int i = 0; i < clListIcons.size() && i < 5; ++i)
        if (!clListIcons.at(i).isNull())
            clListActions[alAction[i]]->setIcon(clListIcons.at(i));
    // Everything starts disabled; UpdateMeasurement enables what the shown record supports.
    for (QAction *pclAction : qAsConst(clListActions))
        pclAction->setEnabled(false);
}

// Qt::UniqueConnection keeps repeated connect calls from running the selection slot more than once
// per change.
void CWidgetViewMeasurement::ConnectEventList(bool bConnect)
{
    if (bConnect)
        connect(pclEventList, &QListWidget::itemSelectionChanged, this,
                &CWidgetViewMeasurement::Raw_List_Event_SelectionChanged, Qt::UniqueConnection);
    else
        disconnect(pclEventList, &QListWidget::itemSelectionChanged, this,
                   &CWidgetViewMeasurement::Raw_List_Event_SelectionChanged);
}

bool CWidgetViewMeasurement::ShownIsMeasurement() const { return pstShown->stRecord.RecordKind == MonitorRecord_Measurement; }

// Rebuilds the view from the document's current record: all children hidden, all actions disabled,
// then the widgets for the measurement type shown and filled, then the event list and the
// event-type box refilled. Each group of actions is enabled only when its data exists.
void CWidgetViewMeasurement::UpdateMeasurement()
{
    if (!pclDoc)
        return;
    QDockWidget *pclDock = FindDock(this);
    for (QWidget *w : {static_cast<QWidget *>(pclTopLabel), static_cast<QWidget *>(pclSpectrum),
                       static_cast<QWidget *>(pclCarrierList), static_cast<QWidget *>(pclConstellation),
                       static_cast<QWidget *>(pclReport), static_cast<QWidget *>(pclEventList),
                       static_cast<QWidget *>(pclStatusLabel)})
        w->hide();
    // clListActions.value returns nullptr for a missing index, so this does nothing when no
    // toolbar has been created.
    auto enable = [this](int lFirst, int lLast) {
        for (int i = lFirst; i <= lLast; ++i)
            if (QAction *pclAction = clListActions.value(i))
                pclAction->setEnabled(true);
    };
    for (QAction *pclAction : qAsConst(clListActions))
        if (pclAction)
            pclAction->setEnabled(false);
    QComboBox *pclTypeBox = clListBoxes.value(BoxEventType);

    const StructViewMeasurementData &stDoc = pclDoc->ViewMeasurement_Get();
    // Any record other than a measurement shows a message and returns early. All actions stay
    // disabled and pstShown keeps the last measurement.
    if (stDoc.stRecord.RecordKind != MonitorRecord_Measurement) {
        if (pclDock)
            pclDock->setWindowTitle(tr("Measure Information"));
        SetLabelText(pclTopLabel, tr("No data selected..."));
        pclTopLabel->show();
        if (pclTypeBox)
            pclTypeBox->clear();
        return;
    }
    // The diagrams are given pointers into this copy, and the tools read it too, so they keep
    // showing the same measurement until the next update, whatever the document holds meanwhile.
    pstShown->stMeasurementSql = stDoc.stMeasurementSql;
    pstShown->stRecord = stDoc.stRecord;
    pstShown->clstrMessage = stDoc.clstrMessage;
    pstShown->clEventResults = stDoc.clEventResults;
    pstShown->lUserDefinedData = stDoc.lUserDefinedData;
    const StructMeasurement &stM = pstShown->stRecord.Measurement;
    if (pclDock)
        pclDock->setWindowTitle(Text_MeasurementTitle(stM));

    bool bShown = true;
    // Only the four plain spectrum types enable actions 8 to 14: the range and time/Y tools,
    // waterfall, density, trigger and the two event steps.
    switch (stM.MeasureType) {
    case MeasureType_SpectrumAvg:
    case MeasureType_SpectrumMin:
    case MeasureType_SpectrumMax:
    case MeasureType_SpectrumHdr:
        pclSpectrum->show();
        pclSpectrum->SetData_Measurement(&pstShown->stRecord);
        enable(8, 14);
        break;
    case MeasureType_SpectrumFind: {
        pclSpectrum->show();
        pclSpectrum->SetData_Measurement(&pstShown->stRecord);
        pclCarrierList->show();
        pclCarrierList->setMaximumWidth(300);
        pclCarrierList->clear();
        pclCarrierList->setColumnCount(1);
        pclCarrierList->setHeaderLabels({tr("Carrier")});
        // The stored count is capped at MonitorMaxFound. For example, a count of 80 with a cap of
        // 64 lists 64 carriers.
        const uint32_t ulCount = std::min<uint32_t>(stM.Spectrum.FoundCount, MonitorMaxFound);
        for (uint32_t i = 0; i < ulCount; ++i)
            pclCarrierList->addTopLevelItem(new QTreeWidgetItem({Text_CarrierEntry(stM.Spectrum.Found[i])}));
        break;
    }
    case MeasureType_Carrier:
        pclSpectrum->show();
        pclSpectrum->SetData_Measurement(&pstShown->stRecord);
        pclReport->show();
        pclReport->setMaximumWidth(300);
        pclReport->clear();
        pclReport->setFont(Text_ReportFont());
        SetLabelText(pclReport, Text_MeasurementReport(stM));
        break;
    case MeasureType_Tetra:
        pclConstellation->show();
        pclConstellation->SetData_Measurement(&pstShown->stRecord);
        pclReport->show();
        pclReport->setMaximumWidth(300);
        pclReport->setFont(Text_ReportFont());
        SetLabelText(pclReport, Text_MeasurementReport(stM));
        break;
    case MeasureType_Dmr:
        pclReport->show();
        // A DMR report has no diagram beside it, so its width limit is lifted.
        pclReport->setMaximumWidth(QWIDGETSIZE_MAX);
        pclReport->setFont(Text_ReportFont());
        SetLabelText(pclReport, Text_MeasurementReport(stM));
        break;
    // An unknown type leaves bShown false, so the measurement step buttons 0 to 7 stay disabled.
    default:
        SetLabelText(pclTopLabel, tr("No valid data present..."));
        pclTopLabel->show();
        bShown = false;
        break;
    }

    if (!pstShown->clstrMessage.isEmpty()) {
        SetLabelText(pclStatusLabel, pstShown->clstrMessage);
        pclStatusLabel->show();
    }

    pclEventList->show();
    const QList<StructEventList> *pclGroup = Dock_EventGroup(*pclDoc, pstShown->stMeasurementSql.AssignRecordNr);
    const QList<StructDockEventLine> clLines = Dock_EventLines(pstShown->clEventResults, pclGroup);
    const QFontMetrics clMetrics(pclEventList->font());
    // The row height is the larger of a sample string's height and the tallest event line. It
    // sizes the list below.
    int h = clMetrics.boundingRect(QStringLiteral("ABCDEFGHIJ1234567890")).height();
    for (const StructDockEventLine &stLine : clLines)
        h = std::max(h, clMetrics.boundingRect(stLine.clstrText).height());
    if (!clLines.isEmpty()) {
        QList<int32_t> clPositions;
        QStringList clTexts;
        for (const StructDockEventLine &stLine : clLines) {
            clPositions << stLine.lPosition;
            clTexts << stLine.clstrText;
        }
        // The chosen row indexes clPositions with at(), so the helper must return a row inside the
        // list. Its position is remembered for the next update.
        const int lRow = Dock_ChooseEventRow(clPositions, pstShown->lUserDefinedData, lRememberedEvent);
        lRememberedEvent = clPositions.at(lRow);
        // The slot is disconnected while the list is refilled, so clear and addItems don't change
        // the overlay. It is reconnected before setCurrentRow, so selecting the chosen row does
        // update the overlay.
        ConnectEventList(false);
        pclEventList->clear();
        pclEventList->addItems(clTexts);
        ConnectEventList(true);
        pclEventList->setCurrentRow(lRow, QItemSelectionModel::ClearAndSelect);
        enable(15, 16);
    } else {
        // With no events the list stays disconnected until an update that has lines, and the
        // overlay is cleared directly.
        ConnectEventList(false);
        pclEventList->clear();
        pclSpectrum->SetData_CleanEvent();
    }
    // The list height ranges from 2 rows up to max(lines, 3) rows. With h = 14 and 5 lines that is
    // 28 to 70 pixels; with 1 line the maximum is 42.
    pclEventList->setMinimumHeight(2 * h);
    pclEventList->setMaximumHeight(std::max(clLines.size(), 3) * h);
    pclEventList->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);

    if (bShown)
        enable(0, 7);

    // Each item carries the event-type position as its data, and Raw_Step_FromEventType reads it
    // back. The type step actions are enabled only when there is a type to choose.
    if (pclTypeBox) {
        pclTypeBox->clear();
        for (const QPair<QString, uint> &stType : Dock_EventTypes(*pclDoc, pstShown->stMeasurementSql.AssignRecordNr))
            pclTypeBox->addItem(stType.first, stType.second);
        pclTypeBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        if (pclTypeBox->count() > 0)
            enable(17, 21);
    }
    repaint();
}

// Returns -1 when the slot was not called by an action or the action's data is missing or not an
// integer. The Dock_ step helpers get this number.
int CWidgetViewMeasurement::SenderNumber() const
{
    QAction *pclAction = qobject_cast<QAction *>(sender());
    if (!pclAction || !pclAction->data().isValid())
        return -1;
    bool bOk = false;
    const int lNumber = pclAction->data().toInt(&bOk);
    return bOk ? lNumber : -1;
}

// An empty text means the call succeeded, so nothing is shown.
void CWidgetViewMeasurement::ShowError(const QString &clstrText)
{
    if (!clstrText.isEmpty() && pclDoc)
        pclDoc->Prompt_Get()->critical(tr("Error"), clstrText);
}

// Dock_StepMeasure turns the button number into a time offset and a direction. It returns false
// for numbers it doesn't handle, and then nothing happens.
void CWidgetViewMeasurement::Raw_Step_Measure()
{
    int64_t tOffset = 0;
    bool bNext = false;
    if (!pclDoc || !Dock_StepMeasure(SenderNumber(), &tOffset, &bNext))
        return;
    ShowError(pclDoc->Measurement_NextOrLast(*pstShown, time_t(tOffset), bNext));
}

// When the helper asks to step from the selected event, that event's position is passed; otherwise
// the position stays 0.
void CWidgetViewMeasurement::Raw_Step_Event()
{
    bool bSelected = false, bNext = false;
    if (!pclDoc || !Dock_StepEvent(SenderNumber(), &bSelected, &bNext))
        return;
    uint ulEvent = 0;
    if (bSelected) {
        QListWidgetItem *pclItem = pclEventList->currentItem();
        const int lRow = pclEventList->currentRow();
        // The row is used as an index into clEventResults, so this relies on the list holding one
        // line per result, in the same order.
        if (pclItem && pclItem->isSelected() && lRow >= 0 && lRow < pstShown->clEventResults.size()) {
            const QList<StructEventList> *pclGroup = Dock_EventGroup(*pclDoc, pstShown->stMeasurementSql.AssignRecordNr);
            // value(0) gives a default-constructed line when no line is built.
            ulEvent = uint(Dock_EventLines({pstShown->clEventResults.at(lRow)}, pclGroup).value(0).lPosition);
        }
    }
    ShowError(pclDoc->Measurement_Event_NextOrLast(pstShown->stMeasurementSql, 0, bNext, ulEvent));
}

void CWidgetViewMeasurement::Raw_Step_FromEventType()
{
    QComboBox *pclBox = clListBoxes.value(BoxEventType);
    if (!pclDoc || !pclBox)
        return;
    bool bOk = false;
    // An empty box has no current data, so bOk is false and nothing happens.
    const uint ulPosition = pclBox->currentData(Qt::UserRole).toUInt(&bOk);
    if (!bOk)
        return;
    int64_t tOffset = 0;
    bool bNext = false;
    if (!Dock_StepEventType(SenderNumber(), &tOffset, &bNext))
        return;
    ShowError(pclDoc->Measurement_Event_NextOrLast(pstShown->stMeasurementSql, time_t(tOffset), bNext, ulPosition));
}

// Turns the spectrum's selected bins into frequencies and puts them in order, so dragging right to
// left gives the same band. Returns false with no selection and leaves the outputs unchanged.
bool CWidgetViewMeasurement::SelectedBand(uint64_t *pullStart, uint64_t *pullStop) const
{
    const int32_t a = pclSpectrum->SelectionStart(), b = pclSpectrum->SelectionEnd();
    if (a == DRAW_VALUE_NONE || b == DRAW_VALUE_NONE)
        return false;
    const uint64_t f1 = pclSpectrum->GetFrequencyFromBin(a), f2 = pclSpectrum->GetFrequencyFromBin(b);
    *pullStart = std::min(f1, f2);
    *pullStop = std::max(f1, f2);
    return true;
}

// Sets up the range dialog for the spectrum shown and, if the user accepts, sends the request to
// the document's range or time/Y tool. Records that are not spectrum measurements are ignored.
void CWidgetViewMeasurement::RunRangeTool(bool bToXy)
{
    if (!pclDoc || !ShownIsMeasurement())
        return;
    const StructMeasurement &stM = pstShown->stRecord.Measurement;
    if (!IsSpectrumType(stM.MeasureType))
        return;
    CDlgMeasurementTool_Range clDialog;
    clDialog.SetPrompt(pclDoc->Prompt_Get());
    // While the dialog is open it follows the document's location-time updates. The connection is
    // removed after the dialog closes, since clDialog lives only in this call.
    connect(pclDoc, &COndaroViewerDoc::Signal_Update_NewLocation_Time, &clDialog,
            &CDlgMeasurementTool_Range::Update_NewLocation_Time);
    clDialog.clTitle = bToXy ? tr("RSSI Power Min/Max/Avg over time") : tr("Spectrum Power Min/Max/Avg over time");
    clDialog.clDescription = bToXy ? tr("Make coloured RSSI with min, max and average values")
                                   : tr("Make coloured Spectrum with min, max and average values");
    pclDoc->Location_GetTimeRange(&clDialog.clDataBegin, &clDialog.clDataEnd);
    // A record with no location number falls back to the location selected in the document.
    clDialog.ulLocationNr = pstShown->stMeasurementSql.LocationNr ? pstShown->stMeasurementSql.LocationNr
                                                                  : pclDoc->SelectedLocation_Get();
    clDialog.ullRecordFreqStart = stM.MeasureFreq1;
    clDialog.ullRecordFreqStop = stM.MeasureFreq2;
    clDialog.lFrequencyMode = 1;
    clDialog.clTimeRange = QTime(0, 5, 0);
    QDateTime clStart = TimeUtc(stM.MeasureTime);
    // The start is moved up to the beginning of the location's data when the measurement lies
    // before it.
    if (clDialog.clDataBegin.isValid() && clStart < clDialog.clDataBegin)
        clStart = clDialog.clDataBegin;
    clDialog.clStartTime = clStart;
    uint64_t ullStart = 0, ullStop = 0;
    // A band selected in the spectrum is the preset band; otherwise the whole measured range is
    // used.
    if (SelectedBand(&ullStart, &ullStop)) {
        clDialog.ullFreqStart = clDialog.ullSelectedFreqStart = ullStart;
        clDialog.ullFreqStop = clDialog.ullSelectedFreqStop = ullStop;
    } else {
        clDialog.ullFreqStart = stM.MeasureFreq1;
        clDialog.ullFreqStop = stM.MeasureFreq2;
    }
    clDialog.bEqualFrequencyAllowed = bToXy;
    if (RunDialog(&clDialog) == QDialog::Accepted) {
        // The request is zeroed before it is filled, so fields not set here are zero.
        std::memset(pstToolRequest.get(), 0, sizeof *pstToolRequest);
        pstToolRequest->stStartSql = pstShown->stMeasurementSql;
        pstToolRequest->ullFreqStart = clDialog.ullFreqStart;
        pstToolRequest->ullFreqStop = clDialog.ullFreqStop;
        pstToolRequest->tTimeStart = clDialog.clStartTime.toSecsSinceEpoch();
        // The end is the start plus the dialog's time span in seconds. The default 00:05:00 gives
        // 300 s, so a start of t ends at t + 300.
        pstToolRequest->tTimeEnd =
            pstToolRequest->tTimeStart + std::abs(int64_t(QTime(0, 0).secsTo(clDialog.clTimeRange)));
        if (bToXy)
            pclDoc->Measurement_Tool_ToXy(pstToolRequest.get(), true, true);
        else
            pclDoc->Measurement_Tool_Range(pstToolRequest.get(), true, true);
    }
    disconnect(pclDoc, &COndaroViewerDoc::Signal_Update_NewLocation_Time, &clDialog,
               &CDlgMeasurementTool_Range::Update_NewLocation_Time);
}

void CWidgetViewMeasurement::Raw_Tool_Range() { RunRangeTool(false); }

void CWidgetViewMeasurement::Raw_Tool_ToXy() { RunRangeTool(true); }

// Sends the waterfall or density tool a request for the full measured range at the single time
// point of the shown measurement, with no dialog.
void CWidgetViewMeasurement::RunRowTool(bool bDensity)
{
    if (!pclDoc || !ShownIsMeasurement())
        return;
    const StructMeasurement &stM = pstShown->stRecord.Measurement;
    if (!IsSpectrumType(stM.MeasureType))
        return;
    std::memset(pstToolRequest.get(), 0, sizeof *pstToolRequest);
    pstToolRequest->stStartSql = pstShown->stMeasurementSql;
    pstToolRequest->ullFreqStart = stM.MeasureFreq1;
    pstToolRequest->ullFreqStop = stM.MeasureFreq2;
    pstToolRequest->tTimeStart = pstToolRequest->tTimeEnd = stM.MeasureTime;
    if (bDensity)
        pclDoc->Measurement_Tool_DensitySpectrum(pstToolRequest.get(), true, false);
    else
        pclDoc->Measurement_Tool_Waterfall(pstToolRequest.get(), true, false);
}

void CWidgetViewMeasurement::Raw_Tool_WaterFall() { RunRowTool(false); }

void CWidgetViewMeasurement::Raw_Tool_Density() { RunRowTool(true); }

// Opens the local event configuration for the shown record's job. Every path ends by clearing the
// event-list selection.
void CWidgetViewMeasurement::Raw_Tool_Trigger()
{
    if (!pclDoc || !ShownIsMeasurement()) {
        Raw_List_Event_ClearSelection();
        return;
    }
    const StructMeasurement &stM = pstShown->stRecord.Measurement;
    const uint32_t ulAssign = pstShown->stMeasurementSql.AssignRecordNr;
    QDlgEventCfgPreview clDialog(this, Qt::WindowFlags());
    clDialog.SetPrompt(pclDoc->Prompt_Get());
    clDialog.clTitle = tr("Local Event configuration");
    clDialog.setWindowTitle(clDialog.clTitle);
    clDialog.lStartIndex = 0;
    clDialog.pclWidgetSpectrum = pclSpectrum;
    clDialog.bShowEventList = true;
    // A non-empty return is an error text; the dialog is not opened then.
    const QString clstrError =
        pclDoc->Get_AssignRecord_Configuration(ulAssign, &clDialog.stAssignRecord, &clDialog.stRecordCfg, &clDialog.stSdrInfo);
    if (!clstrError.isEmpty()) {
        ShowError(clstrError);
        Raw_List_Event_ClearSelection();
        return;
    }
    uint64_t ullStart = 0, ullStop = 0;
    if (!SelectedBand(&ullStart, &ullStop)) {
        ullStart = stM.MeasureFreq1;
        ullStop = stM.MeasureFreq2;
    }
    clDialog.ullSelectedFreqStart = ullStart;
    clDialog.ullSelectedFreqStop = ullStop;
    clDialog.clEventList = Dock_EventsOfJob(*pclDoc->LocalEvents_Get(), ulAssign);
    clDialog.clEventListSql = Dock_EventsOfJob(pclDoc->DatabaseEvents_Get(), ulAssign);
    // Accepted edits are merged into the job's local events, the assigned list is rebuilt, the
    // measurement is reloaded and the events are saved. The view is then rebuilt from the reloaded
    // record.
    if (RunDialog(&clDialog) == QDialog::Accepted) {
        *pclDoc->LocalEvents_Get() = Dock_MergeLocalEvents(clDialog.clEventList, *pclDoc->LocalEvents_Get(), ulAssign);
        pclDoc->Raw_EventList_BuildLocalAssigned();
        // The shown measurement is loaded again (forced: it is the same row), so that its event
        // results follow the edited definitions.
        const StructSqlMeasureItemNoBlob stRow = pclDoc->ViewMeasurement_Get().stMeasurementSql;
        pclDoc->LocationTime_ViewMeasurement(&stRow, true);
        emit pclDoc->LocationTime_UpdateRecordCfg();
        pclDoc->LocalEvents_Save(pclDoc->SelectedLocation_Get(), pclDoc->Settings_Get());
        UpdateMeasurement();
    } else {
        pclSpectrum->SetData_CleanEvent();
    }
    Raw_List_Event_ClearSelection();
}

// Rows past the end of the result list, and the -1 of an empty list, clear the overlay.
void CWidgetViewMeasurement::Raw_List_Event_SelectionChanged()
{
    const int lRow = pclEventList->currentRow();
    if (lRow >= 0 && lRow < pstShown->clEventResults.size())
        pclSpectrum->SetData_SetEvent(Triggered(pstShown->clEventResults.at(lRow)));
    else
        pclSpectrum->SetData_CleanEvent();
}

// QItemSelectionModel::Clear deselects the row but keeps it current, so the step buttons can still
// tell a selected event from a current one. With no current row nothing changes.
void CWidgetViewMeasurement::Raw_List_Event_ClearSelection()
{
    const int lRow = pclEventList->currentRow();
    if (lRow < 0)
        return;
    pclEventList->setCurrentRow(lRow, QItemSelectionModel::Clear);
    pclSpectrum->SetData_CleanEvent();
}
