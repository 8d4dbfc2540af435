#pragma once
// The "Measure result display" dock: the current result of the measurement tools in one of four
// diagrams (minimum/average/maximum spectrum, level over time, waterfall, density spectrum) with
// its report text; the "Result detail tools" bar runs the range tools again with new values,
// moves the time range and sets the waterfall and density options.
#include <QIcon>
#include <QList>
#include <QWidget>
#include <functional>
#include <memory>

#include "ondaroviewer/measurementdata.h"

class COndaroViewerDoc;
class IDiagramDocument;
class CWidgetDensityXy;
class CWidgetSpectrum;
class CWidgetWaterFall;
class CWidgetXy;
class QAction;
class QCheckBox;
class QComboBox;
class QDialog;
class QHBoxLayout;
class QLabel;
class QSlider;
class QToolBar;
class QVBoxLayout;

class CWidgetViewToolResult : public QWidget
{
    Q_OBJECT

public:
    // Entries of the widget list and of the tool bar's action list.
    enum : int { WidgetTop = 0, WidgetSpectrum = 1, WidgetXy = 2, WidgetWaterFall = 3, WidgetDensity = 4,
                 WidgetReport = 5, WidgetCount = 7 };
    enum : int { ActionRange = 0, ActionToXy = 1, ActionBack = 2, ActionForward = 3, ActionFollow = 5,
                 ActionView = 7, ActionContrast = 9, ActionDynamic = 11, ActionCount = 12 };

    explicit CWidgetViewToolResult(COndaroViewerDoc *pclDocument);
    ~CWidgetViewToolResult() override;

    void CreateToolBar(QToolBar *toolBar);

    // The range dialog runs through this (default: exec); it returns the dialog's result.
    // Tests drive the dialog in it.
    void SetDialogRunner(std::function<int(QDialog *)> fnRunner);

    QAction *Action_Get(int lIndex) const { return clListActions.value(lIndex); }
    QWidget *Widget_Get(int lIndex) const { return clListWidgets.value(lIndex); }
    QLabel *TopLabel_Get() const;
    QLabel *ReportLabel_Get() const;
    CWidgetSpectrum *Spectrum_Get() const;
    CWidgetXy *Xy_Get() const;
    CWidgetWaterFall *WaterFall_Get() const;
    CWidgetDensityXy *Density_Get() const;
    QCheckBox *FollowBox_Get() const { return pclFollow; }
    QComboBox *ViewBox_Get() const { return pclView; }
    QSlider *ContrastSlider_Get() const { return pclContrast; }
    QSlider *DynamicSlider_Get() const { return pclDynamic; }
    const StructToolResultMeasurement &Shown_Get() const { return *pstShown; }
    const StructMeasurementToolRange &Request_Get() const { return *pstRequest; }

public slots:
    void UpdateMeasurement(bool bClearOldSelection);
    void Raw_Step_Measure();
    void Raw_Tool_Range();
    void Raw_Tool_ToXy();
    void WaterFall_FollowSelection(int lValue);
    void WaterFall_TimeRange(int lValue);
    void WaterFall_Contrast(int lValue);
    void WaterFall_ViewRange(int lValue);

private:
    IDiagramDocument *Diagrams() const;
    void RunRangeTool(bool bToXy);
    void StoreWaterFallOptions();
    void StoreDensityOptions();
    int RunDialog(QDialog *pclDialog);

    COndaroViewerDoc *pclDoc;
    QVBoxLayout *pclMainLayout;
    QList<QWidget *> clListWidgets;
    QList<QHBoxLayout *> clListRows;
    uint8_t ucUpdating = 0;
    QToolBar *pclToolBar = nullptr;
    QList<QAction *> clListActions;
    std::unique_ptr<StructToolResultMeasurement> pstShown;
    std::unique_ptr<StructMeasurementToolRange> pstRequest;
    QIcon clRangeIcon;
    QIcon clXyIcon;
    QCheckBox *pclFollow = nullptr;
    QComboBox *pclView = nullptr;
    QSlider *pclContrast = nullptr;
    QSlider *pclDynamic = nullptr;
    std::function<int(QDialog *)> fnDialogRunner;
};
