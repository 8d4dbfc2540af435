#include "dialogscreen.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {
// Fits its window again whenever the window grows while shown (a list filled or a part shown
// after the first show makes the layout widen the window past the screen's edge).
class CKeepOnScreen : public QObject
{
public:
    static constexpr const char *kName = "OndaroKeepOnScreen";

    explicit CKeepOnScreen(QWidget *pclWindow) : QObject(pclWindow)
    {
        setObjectName(QLatin1String(kName));
        pclWindow->installEventFilter(this);
    }

    bool eventFilter(QObject *pclWatched, QEvent *pclEvent) override
    {
        if (pclEvent->type() == QEvent::Resize && !bFitting && pclWatched == parent()) {
            auto *pclWindow = static_cast<QWidget *>(pclWatched);
            if (pclWindow->isVisible()) {
                bFitting = true;
                OndaroDialogScreen::FitToScreen(pclWindow);
                bFitting = false;
            }
        }
        return false;
    }

private:
    bool bFitting = false;
};
}

namespace OndaroDialogScreen {

QRect PlaceInArea(const QRect &clFrame, const QRect &clArea)
{
    if (clArea.isEmpty())
        return clFrame;
    const int w = std::min(clFrame.width(), clArea.width());
    const int h = std::min(clFrame.height(), clArea.height());
    const int x = std::clamp(clFrame.x(), clArea.left(), clArea.left() + clArea.width() - w);
    const int y = std::clamp(clFrame.y(), clArea.top(), clArea.top() + clArea.height() - h);
    return QRect(x, y, w, h);
}

QRect AvailableArea(const QWidget *pclWindow)
{
    QScreen *pclScreen = pclWindow ? pclWindow->window()->screen() : nullptr;
    if (!pclScreen && pclWindow)
        pclScreen = QGuiApplication::screenAt(pclWindow->window()->frameGeometry().center());
    if (!pclScreen)
        pclScreen = QGuiApplication::primaryScreen();
    return pclScreen ? pclScreen->availableGeometry() : QRect();
}

void FitToScreen(QWidget *pclWindow)
{
    if (!pclWindow || !pclWindow->isWindow())
        return;
    const QRect clArea = AvailableArea(pclWindow);
    if (clArea.isEmpty())
        return;
    // The frame (title bar, borders) is known once the window was mapped; before, it is empty.
    const QRect clFrame = pclWindow->frameGeometry();
    const QSize clDecoration = clFrame.size() - pclWindow->size();
    const QSize clRoom(clArea.width() - clDecoration.width(), clArea.height() - clDecoration.height());
    const QSize clSize = pclWindow->size().boundedTo(clRoom);
    if (clSize != pclWindow->size())
        pclWindow->resize(clSize); // kept at least at the minimum size by the widget
    const QRect clNow(clFrame.topLeft(), pclWindow->frameGeometry().size());
    const QRect clPlaced = PlaceInArea(clNow, clArea);
    if (clPlaced.topLeft() != clNow.topLeft())
        pclWindow->move(clPlaced.topLeft());
    if (!pclWindow->findChild<QObject *>(QLatin1String(CKeepOnScreen::kName), Qt::FindDirectChildrenOnly))
        new CKeepOnScreen(pclWindow);
}
}
