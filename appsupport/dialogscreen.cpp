/*
 * Keeps windows inside the free area of their screen. PlaceInArea does the plain geometry: it cuts
 * a frame down to the area and clamps its corner. PlaceOnce applies this to a live window, first
 * shrinking the client size by the room the frame decorations take, then moving the window.
 * FitToScreen does this once and attaches a CKeepOnScreen child that repeats it on each resize
 * while shown. KeepInFreeArea does it once and, for a window not yet shown, attaches a
 * CPlaceAtFirstShow child that repeats it at the first Show event and then removes itself. Each
 * helper is found again by its object name, so a window never gets two.
 */
#include "dialogscreen.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {
// Fits its window again whenever the window grows while shown (a list filled or a part shown
// after the first show makes the layout widen the window past the screen's edge).
class CKeepOnScreen : public QObject
{
public:
    // FitToScreen looks up an existing helper among the window's direct children by this object
    // name.
    static constexpr const char *kName = "OndaroKeepOnScreen";

    explicit CKeepOnScreen(QWidget *pclWindow) : QObject(pclWindow)
    {
        setObjectName(QLatin1String(kName));
        pclWindow->installEventFilter(this);
    }

    bool eventFilter(QObject *pclWatched, QEvent *pclEvent) override
    {
        // bFitting stops recursion: the resize that FitToScreen makes raises another Resize event
        // during the call, and that event is let through.
        if (pclEvent->type() == QEvent::Resize && !bFitting && pclWatched == parent()) {
            auto *pclWindow = static_cast<QWidget *>(pclWatched);
            if (pclWindow->isVisible()) {
                bFitting = true;
                OndaroDialogScreen::FitToScreen(pclWindow);
                bFitting = false;
            }
        }
        // Returning false lets the window handle the event itself as well.
        return false;
    }

private:
    bool bFitting = false;
};

// Places a main window inside the free area once more at its first show (see KeepInFreeArea).
class CPlaceAtFirstShow : public QObject
{
public:
    static constexpr const char *kName = "OndaroPlaceAtFirstShow";

    explicit CPlaceAtFirstShow(QWidget *pclWindow) : QObject(pclWindow)
    {
        setObjectName(QLatin1String(kName));
        pclWindow->installEventFilter(this);
    }

    bool eventFilter(QObject *pclWatched, QEvent *pclEvent) override
    {
        if (pclEvent->type() == QEvent::Show && pclWatched == parent()) {
            // The filter is removed before placing, and the window is visible by now, so
            // KeepInFreeArea attaches no new helper. deleteLater defers deleting this object until
            // its own event handling has returned.
            pclWatched->removeEventFilter(this);
            OndaroDialogScreen::KeepInFreeArea(static_cast<QWidget *>(pclWatched));
            deleteLater();
        }
        return false;
    }
};
}

namespace OndaroDialogScreen {

QRect PlaceInArea(const QRect &clFrame, const QRect &clArea)
{
    if (clArea.isEmpty())
        return clFrame;
    const int w = std::min(clFrame.width(), clArea.width());
    const int h = std::min(clFrame.height(), clArea.height());
    // With frame (100,900) 800x300 and area (0,0) 1920x1040, w=800 and h=300, x stays 100, and y
    // is clamped to at most 1040-300=740.
    const int x = std::clamp(clFrame.x(), clArea.left(), clArea.left() + clArea.width() - w);
    const int y = std::clamp(clFrame.y(), clArea.top(), clArea.top() + clArea.height() - h);
    return QRect(x, y, w, h);
}

QRect AvailableArea(const QWidget *pclWindow)
{
    // The window's own screen is tried first, then the screen under its frame's centre, then the
    // primary screen. The result is an empty rectangle when there is no screen, which callers
    // treat as nothing to do.
    QScreen *pclScreen = pclWindow ? pclWindow->window()->screen() : nullptr;
    if (!pclScreen && pclWindow)
        pclScreen = QGuiApplication::screenAt(pclWindow->window()->frameGeometry().center());
    if (!pclScreen)
        pclScreen = QGuiApplication::primaryScreen();
    return pclScreen ? pclScreen->availableGeometry() : QRect();
}

namespace {
void PlaceOnce(QWidget *pclWindow)
{
    const QRect clArea = AvailableArea(pclWindow);
    if (clArea.isEmpty())
        return;
    // The frame (title bar, borders) is known once the window was mapped; before, it is empty.
    const QRect clFrame = pclWindow->frameGeometry();
    // The decoration is frame size minus client size. Before the window is mapped both sizes are
    // equal, so the decoration is 0x0.
    const QSize clDecoration = clFrame.size() - pclWindow->size();
    const QSize clRoom(clArea.width() - clDecoration.width(), clArea.height() - clDecoration.height());
    // With area 1280x800, decoration 10x40 and client 1400x900, the room is 1270x760 and the
    // window is resized to 1270x760.
    const QSize clSize = pclWindow->size().boundedTo(clRoom);
    if (clSize != pclWindow->size())
        pclWindow->resize(clSize); // kept at least at the minimum size by the widget
    // The frame size is read again after the resize, but its top-left corner is taken from before
    // it.
    const QRect clNow(clFrame.topLeft(), pclWindow->frameGeometry().size());
    const QRect clPlaced = PlaceInArea(clNow, clArea);
    if (clPlaced.topLeft() != clNow.topLeft())
        pclWindow->move(clPlaced.topLeft());
}
}

void FitToScreen(QWidget *pclWindow)
{
    if (!pclWindow || !pclWindow->isWindow())
        return;
    PlaceOnce(pclWindow);
    if (!pclWindow->findChild<QObject *>(QLatin1String(CKeepOnScreen::kName), Qt::FindDirectChildrenOnly))
        new CKeepOnScreen(pclWindow);
}

void SizeBuiltForm(QWidget *pclDialog)
{
    if (!pclDialog)
        return;
    // Only direct children that were never explicitly shown or hidden are shown, so a control
    // hidden on purpose stays hidden.
    const auto children = pclDialog->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *pclChild : children)
        if (!pclChild->isWindow() && !pclChild->testAttribute(Qt::WA_WState_ExplicitShowHide))
            pclChild->show();
    if (QLayout *pclLayout = pclDialog->layout())
        pclLayout->activate();
    pclDialog->adjustSize();
}

void KeepInFreeArea(QWidget *pclWindow)
{
    if (!pclWindow || !pclWindow->isWindow()
        || (pclWindow->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        return;
    PlaceOnce(pclWindow);
    // Before the first show the window system's frame is not known: the window is placed once
    // more when it shows, frame included.
    if (!pclWindow->isVisible()
        && !pclWindow->findChild<QObject *>(QLatin1String(CPlaceAtFirstShow::kName), Qt::FindDirectChildrenOnly))
        new CPlaceAtFirstShow(pclWindow);
}

QRect FirstWindowFrame(const QRect &clArea, const QSize &clMinimum)
{
    if (clArea.isEmpty())
        return QRect(QPoint(0, 0), clMinimum);
    // With area (0,0) 1920x1080 and minimum 800x600, the share is 1536x864, placed at (192,108).
    const QSize clShare(clArea.width() * 4 / 5, clArea.height() * 4 / 5);
    const QSize clSize = clShare.expandedTo(clMinimum).boundedTo(clArea.size());
    return QRect(clArea.x() + (clArea.width() - clSize.width()) / 2, clArea.y() + (clArea.height() - clSize.height()) / 2,
                 clSize.width(), clSize.height());
}

void OpenInFreeArea(QWidget *pclWindow)
{
    if (!pclWindow || !pclWindow->isWindow())
        return;
    const QRect clArea = AvailableArea(pclWindow);
    if (clArea.isEmpty())
        return;
    // The minimum is the larger of the size hint and the set minimum size in each dimension.
    const QRect clFrame = FirstWindowFrame(clArea, pclWindow->minimumSizeHint().expandedTo(pclWindow->minimumSize()));
    pclWindow->resize(clFrame.size());
    pclWindow->move(clFrame.topLeft());
    // KeepInFreeArea corrects the placement again at the first show, once the frame is known.
    KeepInFreeArea(pclWindow);
}
}
