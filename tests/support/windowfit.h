#pragma once
// What a person sees of a desk program's first window: every button that shows lies inside the
// screen, and every dock that shows has room for its content. Used by the first-window tests,
// which run offscreen and once more under a real X server of 1280x800 (xvfb-run).
#include <QAbstractButton>
#include <QDockWidget>
#include <QGuiApplication>
#include <QImage>
#include <QMainWindow>
#include <QPixmap>
#include <QScreen>
#include <QStringList>
#include <QWidget>

namespace WindowFit {

inline QString describe(const QWidget *w)
{
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (const auto *b = qobject_cast<const QAbstractButton *>(w); b && !b->text().isEmpty())
        name += QStringLiteral(" \"%1\"").arg(b->text());
    else if (!w->objectName().isEmpty())
        name += QStringLiteral(" %1").arg(w->objectName());
    return name;
}

inline QString rectText(const QRect &r)
{
    return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// The buttons shown in the window whose rectangle on the screen is not wholly inside area.
inline QStringList buttonsOutside(const QWidget *window, const QRect &area)
{
    QStringList outside;
    const auto buttons = window->findChildren<QAbstractButton *>();
    for (const QAbstractButton *b : buttons) {
        if (!b->isVisibleTo(window) || b->window() != window)
            continue;
        const QRect onScreen(b->mapToGlobal(QPoint(0, 0)), b->size());
        if (!area.contains(onScreen))
            outside << QStringLiteral("%1 at %2").arg(describe(b), rectText(onScreen));
    }
    return outside;
}

// How many buttons show in the window (a check that the first test looked at something).
inline int visibleButtons(const QWidget *window)
{
    int n = 0;
    const auto buttons = window->findChildren<QAbstractButton *>();
    for (const QAbstractButton *b : buttons)
        n += b->isVisibleTo(window) && b->window() == window;
    return n;
}

// The docks shown that have less room than their content needs at least (its minimum size
// hint), or less than minWidth x minHeight.
inline QStringList crushedDocks(const QMainWindow *window, int minWidth, int minHeight)
{
    QStringList crushed;
    const auto docks = window->findChildren<QDockWidget *>();
    for (const QDockWidget *d : docks) {
        if (!d->isVisibleTo(window) || d->isFloating() || !d->widget())
            continue;
        const QSize has = d->widget()->size();
        const QSize needs = d->widget()->minimumSizeHint().expandedTo(QSize(minWidth, minHeight));
        if (has.width() < needs.width() || has.height() < needs.height())
            crushed << QStringLiteral("%1 \"%2\": %3x%4, needs %5x%6")
                           .arg(d->objectName(), d->windowTitle())
                           .arg(has.width())
                           .arg(has.height())
                           .arg(needs.width())
                           .arg(needs.height());
    }
    return crushed;
}

// The picture a person sees: the whole screen under a real X server, else the window alone.
inline QImage picture(QWidget *window)
{
    QScreen *screen = window->screen();
    if (QGuiApplication::platformName() == QLatin1String("xcb") && screen)
        return screen->grabWindow(0).toImage();
    return window->grab().toImage();
}
}
