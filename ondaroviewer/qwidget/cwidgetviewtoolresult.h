#pragma once
// The "Measure result display" dock (stand-in: an empty label until the real view arrives).
#include <QWidget>

class COndaroViewerDoc;
class QToolBar;

class CWidgetViewToolResult : public QWidget
{
    Q_OBJECT

public:
    CWidgetViewToolResult(QWidget *pclParent, Qt::WindowFlags flags, COndaroViewerDoc *pclDocument);

    void CreateToolBar(QToolBar *toolBar);

public slots:
    void UpdateMeasurement(bool bClearOldSelection = false);
};
