/*
 * Drives the progress dialog of a run from the document's three progress signals. Start builds a
 * fresh dialog and installs an application-wide event filter, and SetValue records each value.
 * SetValue also opens the dialog on the first value that arrives OpenAfterMs or more after Start.
 * End removes the filter and disposes of the dialog. While the filter is installed, eventFilter
 * swallows the user's input to anything but the dialog or a modal window over it.
 */
#include "measurementprogress.h"

#include <QApplication>
#include <QEvent>
#include <QProgressDialog>
#include <QWidget>
#include <QWindow>
#include <limits>

#include "ondaroviewerdoc.h"

CMeasurementProgress::CMeasurementProgress(COndaroViewerDoc *pclDocument, QObject *pclParent)
    : QObject(pclParent), pclDoc(pclDocument)
{
    // Without a document no signal is connected and the object never starts a run.
    if (!pclDoc)
        return;
    connect(pclDoc, &COndaroViewerDoc::Measurement_Progress_Start, this, &CMeasurementProgress::Start);
    connect(pclDoc, &COndaroViewerDoc::Measurement_Progress_SetValue, this, &CMeasurementProgress::SetValue);
    connect(pclDoc, &COndaroViewerDoc::Measurement_Progress_End, this, &CMeasurementProgress::End);
}

CMeasurementProgress::~CMeasurementProgress()
{
    if (bFiltering)
        qApp->removeEventFilter(this);
    // QPointer reads null once the dialog is gone, so only a dialog still alive is deleted here.
    delete pclDialog.data();
}

void CMeasurementProgress::Start()
{
    // A Start during a run first drops the old dialog and filter.
    End();
    clStarted.start();
    lLastValue = 0;
    pclDialog = new QProgressDialog(tr("Processed data"), tr("Stop"), 0, 10000, nullptr);
    pclDialog->setObjectName(QStringLiteral("ProgressDialog_Measurement"));
    // Reaching 10000 neither hides nor resets the dialog; it stays until End.
    pclDialog->setAutoClose(false);
    pclDialog->setAutoReset(false);
    // QProgressDialog opens itself early when its estimate of the run exceeds the minimum
    // duration; it is opened here instead (Open), once 300 ms have passed.
    pclDialog->setMinimumDuration(std::numeric_limits<int>::max());
    pclDialog->setWindowModality(Qt::ApplicationModal);
    connect(pclDialog.data(), &QProgressDialog::canceled, pclDoc, &COndaroViewerDoc::Measurement_Progress_Canceled);
    // The guard installs the filter once, however often Start runs.
    if (!bFiltering) {
        qApp->installEventFilter(this);
        bFiltering = true;
    }
}

void CMeasurementProgress::Open()
{
    // Shows the latest value received while the dialog was still hidden.
    pclDialog->setValue(lLastValue);
    pclDialog->show();
    pclDialog->raise();
    pclDialog->activateWindow();
}

void CMeasurementProgress::SetValue(int lValue)
{
    if (!pclDialog)
        return;
    lLastValue = lValue;
    if (!pclDialog->isVisible()) {
        // Start at 0 ms with values at 100 and 250 ms only stores them; a value at 310 ms opens
        // the dialog. A run that sends no value after 300 ms never shows it.
        if (clStarted.elapsed() >= OpenAfterMs)
            Open();
        return;
    }
    pclDialog->setValue(lValue);
}

void CMeasurementProgress::End()
{
    if (bFiltering) {
        qApp->removeEventFilter(this);
        bFiltering = false;
    }
    if (!pclDialog)
        return;
    QProgressDialog *pclOld = pclDialog;
    // Clearing the member first makes SetValue and IsBlockedInput treat the run as over. The
    // disconnect keeps the old dialog's cancel, hide and deferred deletion from reaching the
    // document as a Stop.
    pclDialog = nullptr;
    disconnect(pclOld, &QProgressDialog::canceled, pclDoc, &COndaroViewerDoc::Measurement_Progress_Canceled);
    pclOld->cancel();
    pclOld->hide();
    pclOld->deleteLater();
}

bool CMeasurementProgress::IsBlockedInput(QObject *pclWatched, QEvent *pclEvent) const
{
    // Only these user-input events can be blocked; every other event passes.
    switch (pclEvent->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        break;
    case QEvent::Close:
        // Only the window system's close request; a close the program makes itself passes.
        if (!pclEvent->spontaneous())
            return false;
        break;
    default:
        return false;
    }
    if (!pclDialog)
        return false;
    // The dialog, and a message box that opens over it meanwhile, take the user's input.
    if (pclWatched->isWidgetType()) {
        // Widget input is blocked unless its top-level window is the dialog or the active modal
        // widget.
        const QWidget *pclWindow = static_cast<QWidget *>(pclWatched)->window();
        return pclWindow != pclDialog.data() && pclWindow != QApplication::activeModalWidget();
    }
    // The same test for QWindow targets, using the dialog's window handle and the modal window.
    if (pclWatched->isWindowType())
        return pclWatched != pclDialog->windowHandle() && pclWatched != QGuiApplication::modalWindow();
    // Shortcuts and actions belong to no window of the dialog.
    return true;
}

bool CMeasurementProgress::eventFilter(QObject *pclWatched, QEvent *pclEvent)
{
    // Returning true consumes the event, so the watched object never receives it.
    if (bFiltering && IsBlockedInput(pclWatched, pclEvent)) {
        pclEvent->accept();
        return true;
    }
    return QObject::eventFilter(pclWatched, pclEvent);
}
