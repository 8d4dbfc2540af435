#include "toolbarreach.h"

#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {
// The toolkit's name of a tool bar's extension button.
const char kExtensionName[] = "qt_toolbar_ext_button";
const char kArrowsName[] = "OndaroExtensionArrows";

// Two arrows pointing right (a horizontal bar) or down (a vertical one) in the colour given.
QPixmap Arrows(const QColor &clColour, Qt::Orientation eOrientation)
{
    const QSize clSize = eOrientation == Qt::Horizontal ? QSize(10, 14) : QSize(14, 10);
    QPixmap clPixmap(clSize);
    clPixmap.fill(Qt::transparent);
    QPainter clPainter(&clPixmap);
    clPainter.setRenderHint(QPainter::Antialiasing);
    QPen clPen(clColour, 1.6);
    clPen.setCapStyle(Qt::RoundCap);
    clPen.setJoinStyle(Qt::RoundJoin);
    clPainter.setPen(clPen);
    for (int i = 0; i < 2; ++i) {
        QPainterPath clPath;
        if (eOrientation == Qt::Horizontal) {
            const qreal x = 1.5 + i * 4.5;
            clPath.moveTo(x, 3.5);
            clPath.lineTo(x + 3.5, 7);
            clPath.lineTo(x, 10.5);
        } else {
            const qreal y = 1.5 + i * 4.5;
            clPath.moveTo(3.5, y);
            clPath.lineTo(7, y + 3.5);
            clPath.lineTo(10.5, y);
        }
        clPainter.drawPath(clPath);
    }
    return clPixmap;
}

// Lives on the extension button and gives it its arrows.
class CExtensionArrows : public QObject
{
public:
    CExtensionArrows(QToolButton *pclButton, QToolBar *pclBar) : QObject(pclButton), m_pclButton(pclButton), m_pclBar(pclBar)
    {
        setObjectName(QLatin1String(kArrowsName));
        pclButton->installEventFilter(this);
        // After the toolkit's own reaction to the new orientation, which sets its black arrows.
        connect(pclBar, &QToolBar::orientationChanged, this, &CExtensionArrows::Later);
        Later();
    }

    bool eventFilter(QObject *pclWatched, QEvent *pclEvent) override
    {
        if (pclWatched == m_pclButton) {
            switch (pclEvent->type()) {
            case QEvent::PaletteChange:
            case QEvent::StyleChange:
            case QEvent::Show:
                Later();
                break;
            default:
                break;
            }
        }
        return false;
    }

private:
    QToolButton *m_pclButton;
    QToolBar *m_pclBar;
    bool m_bPending = false;

    // From the event loop: the button's own handling of the change comes first.
    void Later()
    {
        if (m_bPending)
            return;
        m_bPending = true;
        QTimer::singleShot(0, this, [this]() {
            m_bPending = false;
            const QPixmap clPixmap = Arrows(m_pclButton->palette().color(QPalette::ButtonText), m_pclBar->orientation());
            m_pclButton->setIconSize(clPixmap.size());
            m_pclButton->setIcon(QIcon(clPixmap));
        });
    }
};
}

namespace OndaroToolBarReach {
void ShowExtensionButton(QToolBar *pclBar)
{
    if (!pclBar)
        return;
    auto *pclButton = pclBar->findChild<QToolButton *>(QLatin1String(kExtensionName), Qt::FindDirectChildrenOnly);
    if (!pclButton || pclButton->findChild<QObject *>(QLatin1String(kArrowsName), Qt::FindDirectChildrenOnly))
        return;
    new CExtensionArrows(pclButton, pclBar);
}
}
