#pragma once
// The "Measure Information" dock: the measurement the document shows, as a spectrum (with its
// found carriers) or an I/Q constellation, a report of carrier, TETRA and DMR values and the
// list of the events it triggers; the "Analyse tools" bar steps through time and events, starts
// the measurement tools and edits the local event definitions of the measurement's job.
#include <QList>
#include <QWidget>
#include <functional>
#include <memory>

#include "ondaroviewer/measurementdata.h"

class COndaroViewerDoc;
class IDiagramDocument;
class CWidgetConstellation;
class CWidgetSpectrum;
class QAction;
class QComboBox;
class QDialog;
class QHBoxLayout;
class QIcon;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QToolBar;
class QTreeWidget;
class QVBoxLayout;

class CWidgetViewMeasurement : public QWidget
{
    Q_OBJECT

public:
    enum : int { ActionCount = 22, BoxEventType = 17 };

    CWidgetViewMeasurement(QWidget *pclParent, Qt::WindowFlags flags, COndaroViewerDoc *pclDocument);
    ~CWidgetViewMeasurement() override;

    void CreateToolBar(QToolBar *toolBar);

    // The dialogs of the tool buttons run through this (default: exec); it returns the
    // dialog's result. Tests drive the dialog in it.
    void SetDialogRunner(std::function<int(QDialog *)> fnRunner);

    QAction *Action_Get(int lNumber) const { return clListActions.value(lNumber); }
    QComboBox *Box_Get(int lNumber) const { return clListBoxes.value(lNumber); }
    QLabel *TopLabel_Get() const { return pclTopLabel; }
    CWidgetSpectrum *Spectrum_Get() const { return pclSpectrum; }
    QTreeWidget *CarrierList_Get() const { return pclCarrierList; }
    CWidgetConstellation *Constellation_Get() const { return pclConstellation; }
    QPlainTextEdit *Report_Get() const { return pclReport; }
    QListWidget *EventList_Get() const { return pclEventList; }
    QLabel *StatusLabel_Get() const { return pclStatusLabel; }
    const StructViewMeasurementData &Shown_Get() const { return *pstShown; }
    const StructMeasurementToolRange &ToolRequest_Get() const { return *pstToolRequest; }
    int32_t RememberedEvent_Get() const { return lRememberedEvent; }

public slots:
    void UpdateMeasurement();
    void Raw_Tool_Range();
    void Raw_Tool_ToXy();
    void Raw_Tool_WaterFall();
    void Raw_Tool_Density();
    void Raw_Tool_Trigger();
    void Raw_Step_Measure();
    void Raw_Step_Event();
    void Raw_Step_FromEventType();
    void Raw_List_Event_SelectionChanged();
    void Raw_List_Event_ClearSelection();

private:
    IDiagramDocument *Diagrams() const;
    int SenderNumber() const;
    void ShowError(const QString &clstrText);
    void RunRangeTool(bool bToXy);
    void RunRowTool(bool bDensity);
    // The spectrum view's selected band; false when none is selected.
    bool SelectedBand(uint64_t *pullStart, uint64_t *pullStop) const;
    bool ShownIsMeasurement() const;
    void ConnectEventList(bool bConnect);
    int RunDialog(QDialog *pclDialog);

    COndaroViewerDoc *pclDoc;
    QVBoxLayout *pclLayout;
    QList<QHBoxLayout *> clListRows;
    QLabel *pclTopLabel;
    CWidgetSpectrum *pclSpectrum;
    QTreeWidget *pclCarrierList;
    CWidgetConstellation *pclConstellation;
    QPlainTextEdit *pclReport;
    QListWidget *pclEventList;
    QLabel *pclStatusLabel;
    QToolBar *pclToolBar = nullptr;
    QList<QAction *> clListActions;
    QList<QComboBox *> clListBoxes;
    std::unique_ptr<StructViewMeasurementData> pstShown;
    int32_t lRememberedEvent = -1;
    std::unique_ptr<StructMeasurementToolRange> pstToolRequest;
    QList<QIcon> clListIcons;
    std::function<int(QDialog *)> fnDialogRunner;
};
