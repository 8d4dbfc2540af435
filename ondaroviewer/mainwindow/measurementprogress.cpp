#include "measurementprogress.h"

#include <QProgressDialog>

#include "ondaroviewerdoc.h"

CMeasurementProgress::CMeasurementProgress(COndaroViewerDoc *pclDocument, QObject *pclParent)
    : QObject(pclParent), pclDoc(pclDocument)
{
    if (!pclDoc)
        return;
    connect(pclDoc, &COndaroViewerDoc::Measurement_Progress_Start, this, &CMeasurementProgress::Start);
    connect(pclDoc, &COndaroViewerDoc::Measurement_Progress_SetValue, this, &CMeasurementProgress::SetValue);
    connect(pclDoc, &COndaroViewerDoc::Measurement_Progress_End, this, &CMeasurementProgress::End);
}

CMeasurementProgress::~CMeasurementProgress() { delete pclDialog.data(); }

void CMeasurementProgress::Start()
{
    End();
    pclDialog = new QProgressDialog(tr("Processed data"), tr("Stop"), 0, 10000, nullptr);
    pclDialog->setObjectName(QStringLiteral("ProgressDialog_Measurement"));
    pclDialog->setAutoClose(false);
    pclDialog->setAutoReset(false);
    // Opened by SetValue once 300 ms have passed, never by the dialog's own timer.
    pclDialog->setMinimumDuration(300);
    pclDialog->setValue(0);
    pclDialog->setWindowModality(Qt::WindowModal);
    connect(pclDialog.data(), &QProgressDialog::canceled, pclDoc, &COndaroViewerDoc::Measurement_Progress_Canceled);
    bOpened = false;
    clStarted.start();
}

void CMeasurementProgress::SetValue(int lValue)
{
    if (!pclDialog)
        return;
    if (!bOpened && clStarted.elapsed() >= 300) {
        bOpened = true;
        pclDialog->open();
    }
    pclDialog->setValue(lValue);
}

void CMeasurementProgress::End()
{
    if (!pclDialog)
        return;
    QProgressDialog *pclOld = pclDialog;
    pclDialog = nullptr;
    disconnect(pclOld, &QProgressDialog::canceled, pclDoc, &COndaroViewerDoc::Measurement_Progress_Canceled);
    pclOld->cancel();
    pclOld->deleteLater();
}
