#include "cwidgetviewmeasurement.h"

#include <QLabel>
#include <QVBoxLayout>

CWidgetViewMeasurement::CWidgetViewMeasurement(QWidget *, Qt::WindowFlags flags, COndaroViewerDoc *)
    : QWidget(nullptr, flags)
{
    auto *pclLayout = new QVBoxLayout(this);
    pclLayout->addWidget(new QLabel(this));
}

void CWidgetViewMeasurement::CreateToolBar(QToolBar *) {}

void CWidgetViewMeasurement::UpdateMeasurement() {}
