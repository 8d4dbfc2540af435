#pragma once
// A window's picture with its open pop-up menus painted where they stand on the screen, since
// grabbing the window alone leaves them out.
#include <QImage>
#include <QList>

class QWidget;

QImage WindowWithPopups(QWidget *window, const QList<QWidget *> &popups);
