// Where the steward's main window stands on a screen of any size (see stewardwindowfit.h).
#include "stewardwindowfit.h"

#include "appsupport/dialogscreen.h"

#include <QDockWidget>
#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

namespace {
// The control panel builds its buttons when it first shows, and they show through the event
// loop: what the two panels need side by side is known only then. Right after the window's
// first show the panels are stacked when need be and the window is kept inside the free area.
class CFitDocksAtFirstShow : public QObject
{
public:
    CFitDocksAtFirstShow(QMainWindow *pclWindow, QDockWidget *pclList, QDockWidget *pclControl, bool bSavedGeometry)
        : QObject(pclWindow), m_pclList(pclList), m_pclControl(pclControl), m_bSavedGeometry(bSavedGeometry)
    {
        pclWindow->installEventFilter(this);
    }

    bool eventFilter(QObject *pclWatched, QEvent *pclEvent) override
    {
        if (pclEvent->type() == QEvent::Show && pclWatched == parent()) {
            pclWatched->removeEventFilter(this);
            // The window grows to what the panels need side by side when the buttons show;
            // once they are stacked, it takes the size it had before again.
            const QRect clBefore = static_cast<QWidget *>(pclWatched)->geometry();
            QTimer::singleShot(0, this, [this, clBefore] {
                auto *pclWindow = static_cast<QMainWindow *>(parent());
                if (StewardWindowFit::StackDocksWhenNarrow(pclWindow, m_pclList, m_pclControl)) {
                    if (m_bSavedGeometry)
                        pclWindow->setGeometry(clBefore);
                    else
                        OndaroDialogScreen::OpenInFreeArea(pclWindow); // now that it knows what it needs
                }
                OndaroDialogScreen::KeepInFreeArea(pclWindow);
                deleteLater();
            });
        }
        return false;
    }

private:
    QPointer<QDockWidget> m_pclList, m_pclControl;
    bool m_bSavedGeometry;
};
}

namespace StewardWindowFit {

bool StackDocksWhenNarrow(QMainWindow *pclWindow, QDockWidget *pclList, QDockWidget *pclControl)
{
    if (!pclWindow || !pclList || !pclControl || pclList->isFloating() || pclControl->isFloating())
        return false;
    const QRect clArea = OndaroDialogScreen::AvailableArea(pclWindow);
    // What the contents need, asked of them (the window's own layout answers only once it was
    // laid out again), with room for the docks' frames and the separator between them.
    int iNeeded = 32;
    for (const QDockWidget *pclDock : {pclList, pclControl})
        if (const QWidget *pclContent = pclDock->widget())
            iNeeded += qMax(pclContent->minimumSizeHint().width(), pclContent->minimumWidth());
    if (clArea.isEmpty() || iNeeded <= clArea.width())
        return false;
    pclWindow->splitDockWidget(pclList, pclControl, Qt::Vertical);
    // The window's least size follows at once, so that it can be made narrower now.
    if (QLayout *pclLayout = pclWindow->layout()) {
        pclLayout->invalidate();
        pclLayout->activate();
    }
    return true;
}

void FitAtFirstShow(QMainWindow *pclWindow, QDockWidget *pclList, QDockWidget *pclControl, bool bSavedGeometry)
{
    if (pclWindow)
        new CFitDocksAtFirstShow(pclWindow, pclList, pclControl, bSavedGeometry);
}
}
