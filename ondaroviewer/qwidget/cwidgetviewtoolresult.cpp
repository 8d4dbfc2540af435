/*
 * Shows the measurement tool result held by the document in one of four diagrams (spectrum
 * min/max/avg, time/Y, waterfall or density), with a top label and a report label, and starts new
 * tool runs from its toolbar. The document's ViewMeasurementResult_Update signal calls
 * UpdateMeasurement. That slot copies the result into pstShown, shows the matching diagram and
 * enables the toolbar actions that result kind uses. The toolbar handlers write option changes
 * back into the document and push them into the visible diagram. The range, time/Y, step and view
 * controls also ask the document for a new result, built in pstRequest. Without an earlier
 * CreateToolBar call the action list is empty and the controls are null, so UpdateMeasurement only
 * switches diagrams.
 */
#include "cwidgetviewtoolresult.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "ondaroviewer/measurementdock.h"
#include "ondaroviewer/ondaroviewerdoc.h"
#include "ondaroviewer/qdialog/cdlgmeasurementtoolrange.h"
#include "ondaroviewer/qwidget/cwidgetspectrum.h"
#include "ondaroviewer/qwidget/cwidgetwaterfall.h"
#include "ondaroviewer/qwidget/cwidgetxy.h"
#include "ondaroviewer/viewericons.h"
#include "prompt.h"
#include "timerange.h"

namespace {
// Starts at the parent, not at the widget itself, and returns the nearest enclosing dock. It
// returns null for a null widget or when no ancestor is a dock, and callers then leave the title
// alone.
QDockWidget *FindDock(QWidget *pclWidget)
{
    for (QWidget *p = pclWidget ? pclWidget->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto *pclDock = qobject_cast<QDockWidget *>(p))
            return pclDock;
    return nullptr;
}

// The spectrum record types form one contiguous span of the enum, from SpectrumAvg through
// SpectrumFind inclusive. The range tools accept only those types.
bool IsSpectrumType(uint32_t ulType) { return ulType >= MeasureType_SpectrumAvg && ulType <= MeasureType_SpectrumFind; }

// Both ends of a selection set: start (the smaller) and length.
bool Selection(int32_t a, int32_t b, int32_t *plStart, int32_t *plLength)
{
    // DRAW_VALUE_NONE on either end means nothing is selected, and the outputs stay untouched. For
    // example, a=40 and b=10 give start 10 and length 30.
    if (a == DRAW_VALUE_NONE || b == DRAW_VALUE_NONE)
        return false;
    *plStart = std::min(a, b);
    *plLength = std::max(a, b) - *plStart;
    return true;
}
}

// The diagram widgets always get a document interface: the real document, or the Dock_NoDocument
// fallback when this view was built without one.
IDiagramDocument *CWidgetViewToolResult::Diagrams() const
{
    return pclDoc ? static_cast<IDiagramDocument *>(pclDoc) : Dock_NoDocument();
}

// The layout has three rows: the centred top label, the four diagrams side by side, and the report
// label. Only the middle row gets stretch factor 1, so it takes any extra height. The widget list
// is indexed by the Widget* constants and ends in a null entry, which is why every loop over it
// checks for null.
CWidgetViewToolResult::CWidgetViewToolResult(COndaroViewerDoc *pclDocument)
    : QWidget(nullptr), pclDoc(pclDocument), pstShown(new StructToolResultMeasurement),
      pstRequest(new StructMeasurementToolRange)
{
    // pstShown starts with no result kind, so the toolbar handlers do nothing until a first result
    // is shown. pstRequest is zeroed because the tool requests are filled field by field later.
    ToolResult_Clear(pstShown.get());
    std::memset(pstRequest.get(), 0, sizeof *pstRequest);

    pclMainLayout = new QVBoxLayout;
    pclMainLayout->setSizeConstraint(QLayout::SetMaximumSize);
    for (int i = 0; i < 3; ++i) {
        clListRows << new QHBoxLayout;
        pclMainLayout->addLayout(clListRows.last(), i == 1 ? 1 : 0);
    }
    clListWidgets << new QLabel(QString()) << new CWidgetSpectrum(Diagrams()) << new CWidgetXy(Diagrams())
                  << new CWidgetWaterFall(Diagrams()) << new CWidgetDensityXy(Diagrams()) << new QLabel(QString()) << nullptr;
    clListRows[0]->addStretch();
    clListRows[0]->addWidget(clListWidgets[WidgetTop]);
    clListRows[0]->addStretch();
    for (int i = WidgetSpectrum; i <= WidgetDensity; ++i)
        clListRows[1]->addWidget(clListWidgets[i]);
    clListRows[2]->addWidget(clListWidgets[WidgetReport]);
    setLayout(pclMainLayout);
    // Every diagram starts hidden. UpdateMeasurement shows the one that matches the result kind.
    for (QWidget *w : qAsConst(clListWidgets))
        if (w)
            w->hide();

    // With no document there are no options to load and no signals to follow, and
    // UpdateMeasurement returns at once.
    if (pclDoc) {
        WaterFall_Get()->SetOptions(pclDoc->WaterFall_View, pclDoc->WaterFall_Follow, pclDoc->WaterFall_Contrast,
                                    pclDoc->WaterFall_Dynamic);
        Density_Get()->SetOptions(pclDoc->DensitySpectrum_View, pclDoc->DensitySpectrum_Follow,
                                  pclDoc->DensitySpectrum_PenSize, pclDoc->DensitySpectrum_Min,
                                  pclDoc->DensitySpectrum_Max);
        // The marker signal fans out to the time/Y, waterfall and density diagrams.
        connect(pclDoc, &COndaroViewerDoc::ViewTool_Xy_ShowMarker, Xy_Get(), &CWidgetXy::ShowMarker);
        connect(pclDoc, &COndaroViewerDoc::ViewTool_Xy_ShowMarker, WaterFall_Get(), &CWidgetWaterFall::ShowMarker);
        connect(pclDoc, &COndaroViewerDoc::ViewTool_Xy_ShowMarker, Density_Get(), &CWidgetDensityXy::ShowMarker);
        connect(pclDoc, &COndaroViewerDoc::ViewMeasurementResult_Update, this, &CWidgetViewToolResult::UpdateMeasurement);
    }
}

CWidgetViewToolResult::~CWidgetViewToolResult() = default;

QLabel *CWidgetViewToolResult::TopLabel_Get() const { return qobject_cast<QLabel *>(clListWidgets.value(WidgetTop)); }
QLabel *CWidgetViewToolResult::ReportLabel_Get() const { return qobject_cast<QLabel *>(clListWidgets.value(WidgetReport)); }
CWidgetSpectrum *CWidgetViewToolResult::Spectrum_Get() const
{
    return static_cast<CWidgetSpectrum *>(clListWidgets.value(WidgetSpectrum));
}
CWidgetXy *CWidgetViewToolResult::Xy_Get() const { return static_cast<CWidgetXy *>(clListWidgets.value(WidgetXy)); }
CWidgetWaterFall *CWidgetViewToolResult::WaterFall_Get() const
{
    return static_cast<CWidgetWaterFall *>(clListWidgets.value(WidgetWaterFall));
}
CWidgetDensityXy *CWidgetViewToolResult::Density_Get() const
{
    return static_cast<CWidgetDensityXy *>(clListWidgets.value(WidgetDensity));
}

// When a runner is set, it replaces the modal exec of the range dialog. RunDialog returns whatever
// the runner returns, and RunRangeTool compares that with QDialog::Accepted.
void CWidgetViewToolResult::SetDialogRunner(std::function<int(QDialog *)> fnRunner) { fnDialogRunner = std::move(fnRunner); }

int CWidgetViewToolResult::RunDialog(QDialog *pclDialog) { return fnDialogRunner ? fnDialogRunner(pclDialog) : pclDialog->exec(); }

// Rebuilds the whole toolbar, so calling it again does not duplicate actions. Positions in
// clListActions are fixed: 0 Range, 1 To time/Y, 2 back, 3 forward, 4 separator, 5 follow box, 6
// separator, 7 view box, 8 separator, 9 contrast slider, 10 separator, 11 dynamic slider.
// UpdateMeasurement enables spans of these positions, so any change to the order must be carried
// there too.
void CWidgetViewToolResult::CreateToolBar(QToolBar *toolBar)
{
    pclToolBar = toolBar;
    if (!pclToolBar)
        return;
    pclToolBar->clear();
    clListActions = QList<QAction *>();
    // Each button stores its own index as action data. This lets the back and forward buttons
    // share one slot and tell themselves apart in Raw_Step_Measure.
    auto button = [this](uint ulIndex, const QString &clstrText, const QString &clstrTip,
                         void (CWidgetViewToolResult::*slot)()) {
        QAction *pclAction = new QAction(clstrText, pclToolBar);
        pclAction->setToolTip(clstrTip);
        pclAction->setData(ulIndex);
        connect(pclAction, &QAction::triggered, this, slot);
        pclToolBar->addAction(pclAction);
        clListActions << pclAction;
    };
    button(ActionRange, tr("Range"), tr("Spectrum power min/max/avg over time"), &CWidgetViewToolResult::Raw_Tool_Range);
    button(ActionToXy, tr("To time/Y"), tr("RSSI Power Min/Max/Avg over time"), &CWidgetViewToolResult::Raw_Tool_ToXy);
    button(ActionBack, tr("<"), tr("Previous time range"), &CWidgetViewToolResult::Raw_Step_Measure);
    button(ActionForward, tr(">"), tr("Next time range"), &CWidgetViewToolResult::Raw_Step_Measure);
    clListActions << pclToolBar->addSeparator();

    pclFollow = new QCheckBox(tr("Follow selection"), pclToolBar);
    pclFollow->setChecked(true);
    connect(pclFollow, &QCheckBox::stateChanged, this, &CWidgetViewToolResult::WaterFall_FollowSelection);
    clListActions << pclToolBar->addWidget(pclFollow);
    // For widgets, addWidget returns the wrapping action. That action is what gets enabled, hidden
    // and tagged.
    clListActions.last()->setData(uint(ActionFollow));
    clListActions << pclToolBar->addSeparator();

    pclView = new QComboBox(pclToolBar);
    pclView->addItems({tr("60 [s] past"), tr("+/- 30 [s]"), tr("60 [s] future")});
    connect(pclView, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &CWidgetViewToolResult::WaterFall_TimeRange);
    clListActions << pclToolBar->addWidget(pclView);
    clListActions.last()->setData(uint(ActionView));
    clListActions << pclToolBar->addSeparator();

    // The same slider serves the waterfall contrast (-64 to 64) and the density pen size (1 to
    // 20). UpdateMeasurement resets its range for each result kind.
    pclContrast = new QSlider(pclToolBar->orientation(), pclToolBar);
    pclContrast->setRange(-64, 64);
    pclContrast->setValue(0);
    pclContrast->setToolTip(tr("Color contrast"));
    pclContrast->setMaximumWidth(160);
    connect(pclContrast, &QSlider::valueChanged, this, &CWidgetViewToolResult::WaterFall_Contrast);
    clListActions << pclToolBar->addWidget(pclContrast);
    clListActions.last()->setData(uint(ActionContrast));
    clListActions << pclToolBar->addSeparator();

    // Sets the waterfall's dB span for colouring. For a density result, the slider value is
    // instead added to the document's density minimum to form the maximum.
    pclDynamic = new QSlider(pclToolBar->orientation(), pclToolBar);
    pclDynamic->setRange(40, 255);
    pclDynamic->setValue(80);
    pclDynamic->setToolTip(tr("dB range for color"));
    pclDynamic->setMaximumWidth(160);
    connect(pclDynamic, &QSlider::valueChanged, this, &CWidgetViewToolResult::WaterFall_ViewRange);
    clListActions << pclToolBar->addWidget(pclDynamic);
    clListActions.last()->setData(uint(ActionDynamic));

    // An icon is set only when one loads; otherwise the button keeps its text.
    clRangeIcon = ViewerIcon(116);
    clXyIcon = ViewerIcon(117);
    if (!clRangeIcon.isNull())
        clListActions[ActionRange]->setIcon(clRangeIcon);
    if (!clXyIcon.isNull())
        clListActions[ActionToXy]->setIcon(clXyIcon);
    // Everything starts disabled until a result arrives and UpdateMeasurement enables what that
    // kind uses.
    for (QAction *pclAction : qAsConst(clListActions))
        pclAction->setEnabled(false);
}

// Resets the view to a neutral state first: all diagrams hidden, all actions disabled, and
// everything past the first four actions hidden. Then it enables only what the current result kind
// needs. With no result, or with ToolResult_None, the method shows "No data...", restores the
// default dock title and returns before the report label or repaint are touched.
void CWidgetViewToolResult::UpdateMeasurement(bool bClearOldSelection)
{
    if (!pclDoc)
        return;
    QDockWidget *pclDock = FindDock(this);
    for (QWidget *w : qAsConst(clListWidgets))
        if (w)
            w->hide();
    for (int i = 0; i < clListActions.size(); ++i) {
        clListActions[i]->setEnabled(false);
        if (i >= 4)
            clListActions[i]->setVisible(false);
    }
    // Enables actions from lFirst to lLast inclusive and stops at the end of the list. bShow also
    // makes the actions visible; the first four are never hidden, so they need only enabling.
    auto enable = [this](int lFirst, int lLast, bool bShow) {
        for (int i = lFirst; i <= lLast && i < clListActions.size(); ++i) {
            clListActions[i]->setEnabled(true);
            if (bShow)
                clListActions[i]->setVisible(true);
        }
    };
    const StructToolResultMeasurement *pstResult = pclDoc->ToolResult_Get();
    if (!pstResult || pstResult->lResultKind == ToolResult_None) {
        if (pclDock)
            pclDock->setWindowTitle(tr("Measure result display"));
        TopLabel_Get()->setText(tr("No data..."));
        TopLabel_Get()->show();
        return;
    }
    // Detaching the diagrams from their old data resets their current selection. The new result is
    // then copied into pstShown, and that copy stays alive for the widgets that keep a pointer to
    // it.
    if (bClearOldSelection) {
        Spectrum_Get()->SetData_Measurement(nullptr);
        Xy_Get()->SetData_ToolResult(nullptr);
        WaterFall_Get()->SetData_ToolResult(nullptr);
        Density_Get()->SetData_ToolResult(nullptr);
    }
    *pstShown = *pstResult;
    const QString clstrTitle = Dock_ToolResultTitle(*pstShown);
    switch (pstShown->lResultKind) {
    case ToolResult_Range:
        Spectrum_Get()->show();
        Spectrum_Get()->SetData_MinMaxAvg(&pstShown->stRecordMin, &pstShown->stRecordMax, &pstShown->stRecordAvg);
        // Range and time/Y results use only the Range, To time/Y, back and forward buttons.
        enable(0, 3, false);
        break;
    case ToolResult_Xy:
        Xy_Get()->show();
        Xy_Get()->SetData_ToolResult(pstShown.get());
        enable(0, 3, false);
        break;
    case ToolResult_Waterfall:
        WaterFall_Get()->show();
        WaterFall_Get()->SetOptions(pclDoc->WaterFall_View, pclDoc->WaterFall_Follow, pclDoc->WaterFall_Contrast,
                                    pclDoc->WaterFall_Dynamic);
        WaterFall_Get()->SetData_ToolResult(pstShown.get());
        // Positions 2 to 11 are the step buttons and every waterfall control, including the
        // dynamic slider.
        enable(2, 11, true);
        if (pclFollow) {
            // Setting the controls below fires their change signals. While ucUpdating is set, the
            // handlers return at once, so the stored options are not written back or re-run.
            ucUpdating = 1;
            pclFollow->setChecked(pclDoc->WaterFall_Follow);
            pclView->setCurrentIndex(pclDoc->WaterFall_View);
            // The range first: a value outside the previous (density) range would be clipped.
            pclContrast->setRange(-64, 64);
            pclContrast->setValue(pclDoc->WaterFall_Contrast);
            pclDynamic->setValue(pclDoc->WaterFall_Dynamic);
            ucUpdating = 0;
        }
        break;
    case ToolResult_Density:
        Density_Get()->show();
        Density_Get()->SetOptions(pclDoc->DensitySpectrum_View, pclDoc->DensitySpectrum_Follow,
                                  pclDoc->DensitySpectrum_PenSize, pclDoc->DensitySpectrum_Min,
                                  pclDoc->DensitySpectrum_Max);
        Density_Get()->SetData_ToolResult(pstShown.get());
        // Positions 2 to 9 stop at the contrast slider, which here sets the pen size. The dynamic
        // slider stays hidden for density.
        enable(2, 9, true);
        if (pclFollow) {
            ucUpdating = 1;
            pclFollow->setChecked(pclDoc->DensitySpectrum_Follow);
            pclView->setCurrentIndex(pclDoc->DensitySpectrum_View);
            pclContrast->setRange(1, 20);
            pclContrast->setValue(pclDoc->DensitySpectrum_PenSize);
            ucUpdating = 0;
        }
        break;
    default:
        TopLabel_Get()->setText(tr("No valid data present..."));
        TopLabel_Get()->show();
        break;
    }
    // The title from Dock_ToolResultTitle replaces the dock title only when it is not empty.
    if (pclDock && !clstrTitle.isEmpty())
        pclDock->setWindowTitle(clstrTitle);
    if (!pstShown->clstrInfo.isEmpty()) {
        QLabel *pclReport = ReportLabel_Get();
        pclReport->show();
        pclReport->adjustSize();
        // The bounding rect is taken for the text as one line, so its height is multiplied by the
        // line count. For example, three lines at a height of 14 give a cap of 42.
        const int lLines = pstShown->clstrInfo.count(QLatin1Char('\n')) + 1;
        pclReport->setMaximumHeight(QFontMetrics(pclReport->font()).boundingRect(pstShown->clstrInfo).height() * lLines);
        pclReport->setText(pstShown->clstrInfo);
    }
    repaint();
}

void CWidgetViewToolResult::Raw_Step_Measure()
{
    // Serves both the back and the forward button. The stored action index picks the direction,
    // and any other sender is ignored.
    QAction *pclAction = qobject_cast<QAction *>(sender());
    if (!pclDoc || !pclAction)
        return;
    bool bOk = false;
    const int lIndex = pclAction->data().toInt(&bOk);
    if (!bOk || (lIndex != ActionBack && lIndex != ActionForward))
        return;
    // Asks the document to step the shown result by -60 or +60. An empty return means success; any
    // text is shown as an error.
    const QString clstrText = pclDoc->Measurement_Tool_NextOrLast(pstShown.get(), lIndex == ActionBack ? -60 : 60);
    if (!clstrText.isEmpty())
        pclDoc->Prompt_Get()->critical(tr("Error"), clstrText);
}

// Opens the range dialog, pre-filled from the shown result and the current selections. On
// acceptance it asks the document for a spectrum range result, or for a time/Y result when bToXy
// is set. The method does nothing unless the shown result came from a spectrum record type.
void CWidgetViewToolResult::RunRangeTool(bool bToXy)
{
    if (!pclDoc || !IsSpectrumType(pstShown->stOptions.stStartSql.RecordCfgType))
        return;
    const StructMeasurementToolRange &stShownRequest = pstShown->stOptions;
    CDlgMeasurementTool_Range clDialog;
    clDialog.SetPrompt(pclDoc->Prompt_Get());
    connect(pclDoc, &COndaroViewerDoc::Signal_Update_NewLocation_Time, &clDialog,
            &CDlgMeasurementTool_Range::Update_NewLocation_Time);
    clDialog.clTitle = bToXy ? tr("RSSI Power Min/Max/Avg over time") : tr("Spectrum Power Min/Max/Avg over time");
    clDialog.clDescription = bToXy ? tr("Make coloured RSSI with min, max and average values")
                                   : tr("Make coloured Spectrum with min, max and average values");
    pclDoc->Location_GetTimeRange(&clDialog.clDataBegin, &clDialog.clDataEnd);
    // A location number of zero in the shown request means none was stored, so the document's
    // selected location is used instead.
    clDialog.ulLocationNr = stShownRequest.stStartSql.LocationNr ? stShownRequest.stStartSql.LocationNr
                                                                 : pclDoc->SelectedLocation_Get();
    clDialog.ullRecordFreqStart = stShownRequest.stStartSql.MeasureFreq1;
    clDialog.ullRecordFreqStop = stShownRequest.stStartSql.MeasureFreq2;
    clDialog.lFrequencyMode = 1;
    clDialog.bEqualFrequencyAllowed = bToXy;
    // By default the proposal repeats the shown result's time span.
    int64_t tStart = pstShown->tTimeStart;
    int64_t tSpan = pstShown->tTimeEnd - pstShown->tTimeStart;

    // The proposed band and time by the result's kind.
    uint64_t ullBandStart = stShownRequest.ullFreqStart, ullBandStop = stShownRequest.ullFreqStop;
    const int32_t lKind = pstShown->lResultKind;
    // For range, time/Y and density results, a spectrum selection narrows the proposed band, in
    // either drag direction. A time/Y selection moves the start by its start offset and sets the
    // span to its length. Waterfall results fall back to the full stored frequency range.
    if (lKind == ToolResult_Range || lKind == ToolResult_Xy || lKind == ToolResult_Density) {
        int32_t lSelStart = 0, lSelLength = 0;
        CWidgetSpectrum *pclSpectrum = Spectrum_Get();
        if (Selection(pclSpectrum->SelectionStart(), pclSpectrum->SelectionEnd(), &lSelStart, &lSelLength)) {
            const uint64_t f1 = pclSpectrum->GetFrequencyFromBin(pclSpectrum->SelectionStart());
            const uint64_t f2 = pclSpectrum->GetFrequencyFromBin(pclSpectrum->SelectionEnd());
            ullBandStart = clDialog.ullSelectedFreqStart = std::min(f1, f2);
            ullBandStop = clDialog.ullSelectedFreqStop = std::max(f1, f2);
        }
        if (Selection(Xy_Get()->SelectionStart(), Xy_Get()->SelectionEnd(), &lSelStart, &lSelLength)) {
            tStart = TimeMoved(pstShown->tTimeStart, lSelStart);
            tSpan = lSelLength;
        }
    } else {
        ullBandStart = stShownRequest.stStartSql.MeasureFreq1;
        ullBandStop = stShownRequest.stStartSql.MeasureFreq2;
    }
    clDialog.ullFreqStart = ullBandStart;
    clDialog.ullFreqStop = ullBandStop;
    const int64_t tSpanAbs = std::abs(tSpan);
    // QTime cannot hold a full day, so spans of 86400 seconds or more are capped at 23:59:59. For
    // example, a span of 90 becomes 00:01:30.
    clDialog.clTimeRange = tSpanAbs < 86400 ? QTime::fromMSecsSinceStartOfDay(int(tSpanAbs) * 1000) : QTime(23, 59, 59);
    QDateTime clStart = TimeUtc(tStart);
    // A proposed start before the location's first data is moved up to that first data, when the
    // dialog has a valid data begin.
    if (clDialog.clDataBegin.isValid() && clStart < clDialog.clDataBegin)
        clStart = clDialog.clDataBegin;
    clDialog.clStartTime = clStart;

    // The new request copies only the record query from the shown request. Band and times come
    // from the dialog, and the end is the start plus the dialog's time range in seconds.
    if (RunDialog(&clDialog) == QDialog::Accepted) {
        std::memset(pstRequest.get(), 0, sizeof *pstRequest);
        pstRequest->stStartSql = stShownRequest.stStartSql;
        pstRequest->ullFreqStart = clDialog.ullFreqStart;
        pstRequest->ullFreqStop = clDialog.ullFreqStop;
        pstRequest->tTimeStart = clDialog.clStartTime.toSecsSinceEpoch();
        pstRequest->tTimeEnd = pstRequest->tTimeStart + std::abs(int64_t(QTime(0, 0).secsTo(clDialog.clTimeRange)));
        if (bToXy)
            pclDoc->Measurement_Tool_ToXy(pstRequest.get(), true, false);
        else
            pclDoc->Measurement_Tool_Range(pstRequest.get(), true, false);
    }
    disconnect(pclDoc, &COndaroViewerDoc::Signal_Update_NewLocation_Time, &clDialog,
               &CDlgMeasurementTool_Range::Update_NewLocation_Time);
}

void CWidgetViewToolResult::Raw_Tool_Range() { RunRangeTool(false); }

void CWidgetViewToolResult::Raw_Tool_ToXy() { RunRangeTool(true); }

// Saves the waterfall fields the handlers just changed through the document's setter, then hands
// them to the diagram.
void CWidgetViewToolResult::StoreWaterFallOptions()
{
    pclDoc->WaterFall_SetOptions(pclDoc->WaterFall_View, pclDoc->WaterFall_Follow, pclDoc->WaterFall_Contrast,
                                 pclDoc->WaterFall_Dynamic);
    WaterFall_Get()->SetOptions(pclDoc->WaterFall_View, pclDoc->WaterFall_Follow, pclDoc->WaterFall_Contrast,
                                pclDoc->WaterFall_Dynamic);
}

void CWidgetViewToolResult::StoreDensityOptions()
{
    pclDoc->DensitySpectrum_SetOptions(pclDoc->DensitySpectrum_View, pclDoc->DensitySpectrum_Follow,
                                       pclDoc->DensitySpectrum_PenSize, pclDoc->DensitySpectrum_Min,
                                       pclDoc->DensitySpectrum_Max);
    Density_Get()->SetOptions(pclDoc->DensitySpectrum_View, pclDoc->DensitySpectrum_Follow,
                              pclDoc->DensitySpectrum_PenSize, pclDoc->DensitySpectrum_Min, pclDoc->DensitySpectrum_Max);
}

void CWidgetViewToolResult::WaterFall_FollowSelection(int lValue)
{
    // ucUpdating is set while UpdateMeasurement loads the controls, so those programmatic changes
    // are not stored.
    if (ucUpdating || !pclDoc)
        return;
    if (pstShown->lResultKind == ToolResult_Waterfall) {
        pclDoc->WaterFall_Follow = lValue == Qt::Checked;
        StoreWaterFallOptions();
    } else if (pstShown->lResultKind == ToolResult_Density) {
        pclDoc->DensitySpectrum_Follow = lValue == Qt::Checked;
        StoreDensityOptions();
    }
}

// Switching the view window needs new data, not just a repaint. After storing the option, this
// handler rebuilds pstRequest from the shown result's query, full stored band and time range. It
// then re-runs the waterfall or density tool. Other result kinds return before any request is
// made.
void CWidgetViewToolResult::WaterFall_TimeRange(int lValue)
{
    if (ucUpdating || !pclDoc)
        return;
    const int32_t lKind = pstShown->lResultKind;
    if (lKind == ToolResult_Waterfall) {
        pclDoc->WaterFall_View = lValue;
        StoreWaterFallOptions();
    } else if (lKind == ToolResult_Density) {
        pclDoc->DensitySpectrum_View = lValue;
        StoreDensityOptions();
    } else {
        return;
    }
    std::memset(pstRequest.get(), 0, sizeof *pstRequest);
    pstRequest->stStartSql = pstShown->stOptions.stStartSql;
    pstRequest->ullFreqStart = pstShown->stOptions.stStartSql.MeasureFreq1;
    pstRequest->ullFreqStop = pstShown->stOptions.stStartSql.MeasureFreq2;
    pstRequest->tTimeStart = pstShown->tTimeStart;
    pstRequest->tTimeEnd = pstShown->tTimeEnd;
    if (lKind == ToolResult_Waterfall)
        pclDoc->Measurement_Tool_Waterfall(pstRequest.get(), false, false);
    else
        pclDoc->Measurement_Tool_DensitySpectrum(pstRequest.get(), false, false);
}

// The same slider drives two values. A waterfall result takes it as contrast. A density result
// takes it as pen size, bound to 1 to 20.
void CWidgetViewToolResult::WaterFall_Contrast(int lValue)
{
    if (ucUpdating || !pclDoc)
        return;
    if (pstShown->lResultKind == ToolResult_Waterfall) {
        pclDoc->WaterFall_Contrast = lValue;
        StoreWaterFallOptions();
        WaterFall_Get()->repaint();
    } else if (pstShown->lResultKind == ToolResult_Density) {
        pclDoc->DensitySpectrum_PenSize = uint8_t(qBound(1, lValue, 20));
        StoreDensityOptions();
        Density_Get()->repaint();
    }
}

// For density, the maximum is the minimum plus the slider value, clamped to an int8 level. For
// example, a minimum of -100 and a value of 80 give -20, and a minimum of -60 with 255 gives 127.
void CWidgetViewToolResult::WaterFall_ViewRange(int lValue)
{
    if (ucUpdating || !pclDoc)
        return;
    if (pstShown->lResultKind == ToolResult_Waterfall) {
        pclDoc->WaterFall_Dynamic = lValue;
        StoreWaterFallOptions();
        WaterFall_Get()->repaint();
    } else if (pstShown->lResultKind == ToolResult_Density) {
        // The maximum stays a level the density widget can hold.
        pclDoc->DensitySpectrum_Max = int8_t(qBound(-128, lValue + int(pclDoc->DensitySpectrum_Min), 127));
        StoreDensityOptions();
        Density_Get()->repaint();
    }
}
