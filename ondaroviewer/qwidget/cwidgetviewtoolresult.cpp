#include "cwidgetviewtoolresult.h"

#include <QLabel>
#include <QVBoxLayout>

CWidgetViewToolResult::CWidgetViewToolResult(QWidget *, Qt::WindowFlags flags, COndaroViewerDoc *)
    : QWidget(nullptr, flags)
{
    auto *pclLayout = new QVBoxLayout(this);
    pclLayout->addWidget(new QLabel(this));
}

void CWidgetViewToolResult::CreateToolBar(QToolBar *) {}

void CWidgetViewToolResult::UpdateMeasurement(bool) {}
