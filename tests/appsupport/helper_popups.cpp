/*
 * Paints a window and its pop-ups into one image sized to the union of their rectangles, on gray,
 * each pop-up at its screen offset from the window's top-left corner.
 */
#include "helper_popups.h"

#include <QPainter>
#include <QWidget>

QImage WindowWithPopups(QWidget *window, const QList<QWidget *> &popups)
{
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    QRect area(QPoint(0, 0), window->size());
    for (QWidget *popup : popups)
        area |= QRect(popup->mapToGlobal(QPoint(0, 0)) - origin, popup->size());
    QImage image(area.size(), QImage::Format_ARGB32);
    image.fill(Qt::gray);
    QPainter painter(&image);
    // The negative top-left moves the window down or right when a pop-up reaches above or left of
    // it; otherwise the offset is zero.
    painter.drawPixmap(-area.topLeft(), window->grab());
    for (QWidget *popup : popups)
        painter.drawPixmap(popup->mapToGlobal(QPoint(0, 0)) - origin - area.topLeft(), popup->grab());
    return image;
}
