#pragma once
// The "Measure Information" dock (stand-in: an empty label until the real view arrives).
#include <QWidget>

class COndaroViewerDoc;
class QToolBar;

class CWidgetViewMeasurement : public QWidget
{
    Q_OBJECT

public:
    CWidgetViewMeasurement(QWidget *pclParent, Qt::WindowFlags flags, COndaroViewerDoc *pclDocument);

    void CreateToolBar(QToolBar *toolBar);

public slots:
    void UpdateMeasurement();
};
