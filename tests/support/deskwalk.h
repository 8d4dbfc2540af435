#pragma once
// A person at a desk program under a real X server (xvfb-run), for the tables of dialogs and
// tools that must be within reach on a small screen.
//
// The test program starts itself a second time under the X server as the host of the program's
// real main window ("--host FOLDER"). The host works through the table: it finds where a menu,
// a menu entry, a tool or a dialog's button lies and asks the shell script beside it to click
// there with xdotool, so every click goes through the X server as a person's does (a button
// that lies off the screen cannot be clicked). For each dialog it notes where the dialog and
// its buttons lie, in the toolkit and as the X server has the window, saves a picture of the
// screen, and closes the dialog by a click on one of its buttons. For each tool bar it notes
// where every tool lies and clicks the last one, through the bar's extension button when the
// bar shows it. One line per row goes to FOLDER/results.txt; the test program reads them back
// and checks each row (Check*).
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMainWindow>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <functional>

#include "screenshot.h"
#include "testenv.h"

namespace DeskWalk {

// Runs under xvfb-run: starts the host, then carries out its requests one at a time.
//   click X Y    a click of the left button at X,Y of the screen
//   key KEYS     key presses (xdotool's names)
//   geometry ID  where the X server has the window ID (xdotool getwindowgeometry --shell)
inline const char *script()
{
    return R"(#!/bin/sh
host="$1"; out="$2"; shift 2
# xvfb-run can hand over before its server answers (seen on two loaded cores): wait for it.
i=0
until xdotool getmouselocation > /dev/null 2>&1; do
    i=$((i+1))
    [ $i -lt 600 ] || { echo "the X server does not answer"; exit 89; }
    sleep 0.1
done
QT_QPA_PLATFORM=xcb "$host" --host "$out" "$@" > "$out/host.log" 2>&1 &
pid=$!
while kill -0 $pid 2>/dev/null; do
    if [ -f "$out/request" ]; then
        set -- $(cat "$out/request")
        case "$1" in
            click) xdotool mousemove "$2" "$3" sleep 0.2 click 1 ;;
            key) xdotool key "$2" ;;
            geometry) xdotool getwindowgeometry --shell "$2" > "$out/reply.tmp" 2>&1
                      mv "$out/reply.tmp" "$out/reply" ;;
        esac
        rm -f "$out/request"
    fi
    sleep 0.05
done
wait $pid
echo "exit $?"
)";
}

inline QString plain(QString text)
{
    return text.remove(QLatin1Char('&')).trimmed();
}

inline QRect globalRect(const QWidget *w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

inline QString rectText(const QRect &r)
{
    return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

inline QRect rectFrom(const QString &text)
{
    const QStringList p = text.split(QLatin1Char(','));
    return p.size() == 4 ? QRect(p[0].toInt(), p[1].toInt(), p[2].toInt(), p[3].toInt()) : QRect();
}

// Something a person can see is drawn inside the rectangle of the picture: a few pixels stand
// out clearly (by a quarter of the grey scale, or the contrast given) from the colour most of
// the rectangle has.
inline bool drawnIn(const QImage &image, const QRect &rect, int contrast = 64)
{
    const QRect r = rect & image.rect();
    if (r.isEmpty())
        return false;
    QMap<int, int> greys;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++greys[qGray(image.pixel(x, y))];
    int background = 0, most = -1;
    for (auto it = greys.cbegin(); it != greys.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    int standing = 0;
    for (auto it = greys.cbegin(); it != greys.cend(); ++it)
        if (qAbs(it.key() - background) >= contrast)
            standing += it.value();
    return standing >= 3;
}

// The dialog in front: the active modal window, else a shown dialog that is not the main window.
inline QWidget *frontDialog(const QWidget *main)
{
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && modal != main && modal->isVisible())
        return modal;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != main && w->isVisible() && w->inherits("QDialog"))
            return w;
    return nullptr;
}

// One click of a person: where (a null point while the target is not there yet) and what must
// hold afterwards before the next step.
struct Step {
    QString what;
    std::function<QPoint()> where;
    std::function<bool()> reached;
    std::function<bool()> skip; // true: the step is not needed now
};

// The steps that open a menu of the menu bar and choose entries in it (sub-menus on the way).
inline QList<Step> menuSteps(QMainWindow *window, const QStringList &path)
{
    QList<Step> steps;
    auto popupTitled = [](const QString &title) -> QMenu * {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *m = qobject_cast<QMenu *>(w); m && m->isVisible() && plain(m->title()) == title)
                return m;
        return nullptr;
    };
    const QString top = path.value(0);
    steps << Step{QStringLiteral("menu ") + top,
                  [window, top]() {
                      for (QAction *a : window->menuBar()->actions())
                          if (plain(a->text()) == top && a->isVisible()) {
                              const QRect r = window->menuBar()->actionGeometry(a);
                              return r.isEmpty() ? QPoint() : window->menuBar()->mapToGlobal(r.center());
                          }
                      return QPoint();
                  },
                  [popupTitled, top]() { return popupTitled(top) != nullptr; },
                  {}};
    for (int i = 1; i < path.size(); ++i) {
        const QString menu = path.at(i - 1);
        const QString entry = path.at(i);
        const bool last = i == path.size() - 1;
        steps << Step{QStringLiteral("entry ") + entry,
                      [popupTitled, menu, entry]() {
                          QMenu *m = popupTitled(menu);
                          if (!m)
                              return QPoint();
                          for (QAction *a : m->actions())
                              if (plain(a->text()) == entry && a->isVisible() && a->isEnabled())
                                  return m->mapToGlobal(m->actionGeometry(a).center());
                          return QPoint();
                      },
                      [popupTitled, entry, last]() { return last || popupTitled(entry) != nullptr; },
                      {}};
    }
    return steps;
}

// The step that clicks a widget found by the function (a tool button, a push button).
inline Step widgetStep(const QString &what, const std::function<QWidget *()> &find)
{
    return Step{what,
                [find]() {
                    QWidget *w = find();
                    return w && w->isVisible() ? w->mapToGlobal(w->rect().center()) : QPoint();
                },
                []() { return true; },
                {}};
}

// The button of a tool-bar action.
inline QWidget *toolWidget(QToolBar *bar, QAction *action)
{
    return bar && action ? bar->widgetForAction(action) : nullptr;
}

// The steps that click a tool of a tool bar: first the bar's extension button when the tool is
// hidden behind it.
inline QList<Step> toolSteps(QToolBar *bar, QAction *action)
{
    auto shown = [bar, action]() {
        QWidget *w = toolWidget(bar, action);
        return w && w->isVisible();
    };
    Step extension{QStringLiteral("extension button"),
                   [bar]() {
                       auto *e = bar ? bar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button")) : nullptr;
                       return e && e->isVisible() ? e->mapToGlobal(e->rect().center()) : QPoint();
                   },
                   shown, shown};
    return {extension, widgetStep(QStringLiteral("tool ") + plain(action ? action->text() : QString()),
                                  [bar, action]() { return toolWidget(bar, action); })};
}

// The last tool of a bar that is not hidden by the program.
inline QAction *lastTool(QToolBar *bar)
{
    QAction *last = nullptr;
    for (QAction *a : bar ? bar->actions() : QList<QAction *>())
        if (!a->isSeparator() && a->isVisible())
            last = a;
    return last;
}

// A row of the table: a dialog opened by the steps and closed by the first of the buttons
// named in press that it shows; or (bar set) a tool bar whose last tool is clicked.
struct Row {
    QString name;
    QList<Step> open;
    QStringList press;
    QStringList buttons; // the dialog's accept and reject buttons (noted and checked); default press
    QPointer<QToolBar> bar;
    std::function<bool()> lastToolReached; // after the click on the last tool
    std::function<void()> before;          // done first (the window resized, say)
};

class Walker : public QObject
{
public:
    Walker(const QString &out, QMainWindow *window, const QString &prefix)
        : m_out(out), m_window(window), m_prefix(prefix)
    {
        m_timer.setInterval(50);
        connect(&m_timer, &QTimer::timeout, this, &Walker::tick);
    }

    void add(const Row &row) { m_rows << row; }

    // Works through the rows; returns once all are done (the event loop runs meanwhile).
    int run()
    {
        QFile::remove(m_out + QStringLiteral("/results.txt"));
        m_timer.start();
        QElapsedTimer t;
        t.start();
        while (m_index < m_rows.size() && t.elapsed() < 1100000)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        m_timer.stop();
        append(QStringLiteral("end"));
        return m_index < m_rows.size() ? 1 : 0;
    }

private:
    enum Phase {
        Phase_Start,
        Phase_Open,
        Phase_WaitClick,
        Phase_WaitReached,
        Phase_WaitDialog,
        Phase_Settle,
        Phase_Geometry,
        Phase_WaitClosed,
        Phase_Followup,
        Phase_BarLook,
        Phase_BarExtension,
        Phase_BarLast,
        Phase_BarReached
    };

    QString m_out;
    QPointer<QMainWindow> m_window;
    QString m_prefix;
    QList<Row> m_rows;
    int m_index = 0;
    int m_step = 0;
    Phase m_phase = Phase_Start;
    QTimer m_timer;
    QElapsedTimer m_since; // in the current phase
    // How long a picture that lacks what was just shown is taken again.
    static constexpr qint64 kDrawnPatienceMs = 15000;
    QMap<QString, QString> m_result;
    QPointer<QWidget> m_dialog;
    bool m_inTick = false;

    void phase(Phase p)
    {
        m_phase = p;
        m_since.start();
    }

    void append(const QString &line)
    {
        QFile f(m_out + QStringLiteral("/results.txt"));
        if (f.open(QIODevice::Append))
            f.write(line.toUtf8() + '\n');
    }

    bool requestPending() const { return QFile::exists(m_out + QStringLiteral("/request")); }

    void request(const QString &text)
    {
        QFile::remove(m_out + QStringLiteral("/reply"));
        QSaveFile f(m_out + QStringLiteral("/request"));
        if (f.open(QIODevice::WriteOnly)) {
            f.write(text.toUtf8() + '\n');
            f.commit();
        }
    }

    void click(const QPoint &p) { request(QStringLiteral("click %1 %2").arg(p.x()).arg(p.y())); }

    // Ends the row: its line goes to the results; whatever it left open is closed (a failed
    // row leaves no window for the next one).
    void finish(const QString &failure = QString())
    {
        const Row &row = m_rows.at(m_index);
        if (!failure.isEmpty())
            m_result.insert(QStringLiteral("failed"), QString(failure).replace(QLatin1Char(' '), QLatin1Char('_')));
        QString line = QStringLiteral("row=") + QString(row.name).replace(QLatin1Char(' '), QLatin1Char('_'));
        for (auto it = m_result.cbegin(); it != m_result.cend(); ++it)
            line += QLatin1Char(' ') + it.key() + QLatin1Char('=') + it.value();
        append(line);
        for (int i = 0; i < 5; ++i) {
            if (QWidget *popup = QApplication::activePopupWidget())
                popup->close();
            if (QWidget *d = frontDialog(m_window))
                d->close();
        }
        m_result.clear();
        m_dialog.clear();
        ++m_index;
        m_step = 0;
        phase(Phase_Start);
    }

    void tick()
    {
        if (m_inTick || m_index >= m_rows.size() || !m_window)
            return;
        m_inTick = true;
        step();
        m_inTick = false;
    }

    static QImage screenGrab()
    {
        QScreen *screen = QGuiApplication::primaryScreen();
        return screen ? screen->grabWindow(0).toImage() : QImage();
    }

    QImage screenPicture(const QString &name, const QImage &grabbed = QImage())
    {
        QScreen *screen = QGuiApplication::primaryScreen();
        const QImage shot = grabbed.isNull() ? screenGrab() : grabbed;
        const QString file = TestEnv::saveScreenshot(shot, m_prefix + name);
        m_result.insert(QStringLiteral("shot"), file.isEmpty() ? QStringLiteral("none") : QFileInfo(file).fileName());
        if (screen)
            m_result.insert(QStringLiteral("screen"), rectText(screen->geometry()));
        return shot;
    }

    // A window or popup is shown before the X server has its picture (on a loaded machine, often
    // more than a second later): the screen is looked at again, tick by tick, until everything in
    // the rectangles is drawn, for some seconds from the phase's start. True with the picture
    // once all is drawn or that time is over (then what is not drawn counts as not drawn); false
    // while it is still to come.
    bool pictureWhenDrawn(qint64 waited, const QList<QRect> &rects, QImage *shot, int contrast = 64)
    {
        *shot = screenGrab();
        if (waited >= kDrawnPatienceMs)
            return true;
        for (const QRect &r : rects)
            if (!drawnIn(*shot, r, contrast))
                return false;
        return true;
    }

    void step()
    {
        const Row &row = m_rows.at(m_index);
        const QString key = QString(row.name).replace(QLatin1Char(' '), QLatin1Char('_'));
        const qint64 waited = m_since.isValid() ? m_since.elapsed() : 0;
        const qint64 limit = 60000;
        switch (m_phase) {
        case Phase_Start:
            if (requestPending())
                return;
            if (frontDialog(m_window) || QApplication::activePopupWidget()) {
                // What an earlier row left is closed first.
                finish(QStringLiteral("window left open before the row"));
                return;
            }
            if (row.before)
                row.before();
            phase(row.bar ? Phase_BarLook : Phase_Open);
            return;
        case Phase_Open: {
            if (m_step >= row.open.size()) {
                phase(Phase_WaitDialog);
                return;
            }
            if (row.open.at(m_step).skip && row.open.at(m_step).skip()) {
                ++m_step;
                return;
            }
            const QPoint p = row.open.at(m_step).where();
            if (p.isNull()) {
                if (waited > limit)
                    finish(QStringLiteral("not found: ") + row.open.at(m_step).what);
                return;
            }
            click(p);
            phase(Phase_WaitClick);
            return;
        }
        case Phase_WaitClick:
            if (requestPending()) {
                if (waited > limit)
                    finish(QStringLiteral("click not carried out"));
                return;
            }
            phase(Phase_WaitReached);
            return;
        case Phase_WaitReached:
            if (!row.open.at(m_step).reached()) {
                if (waited > limit)
                    finish(QStringLiteral("no effect: ") + row.open.at(m_step).what);
                return;
            }
            ++m_step;
            phase(Phase_Open);
            return;
        case Phase_WaitDialog: {
            QWidget *d = frontDialog(m_window);
            if (!d || !d->windowHandle() || !d->windowHandle()->isExposed()) {
                if (waited > limit)
                    finish(QStringLiteral("no dialog"));
                return;
            }
            m_dialog = d;
            m_result.insert(QStringLiteral("opened"), QStringLiteral("1"));
            phase(Phase_Settle);
            return;
        }
        case Phase_Settle:
            // Drawn before it is looked at.
            if (waited < 700)
                return;
            if (!m_dialog) {
                finish(QStringLiteral("dialog went away"));
                return;
            }
            m_result.insert(QStringLiteral("title"), QString(m_dialog->windowTitle()).replace(QLatin1Char(' '), QLatin1Char('_')));
            m_result.insert(QStringLiteral("frame"), rectText(m_dialog->frameGeometry()));
            m_result.insert(QStringLiteral("main"), rectText(m_window->frameGeometry()));
            request(QStringLiteral("geometry %1").arg(m_dialog->winId()));
            phase(Phase_Geometry);
            return;
        case Phase_Geometry: {
            if (requestPending() || !QFile::exists(m_out + QStringLiteral("/reply"))) {
                if (waited > limit)
                    finish(QStringLiteral("no geometry from the X server"));
                return;
            }
            QFile f(m_out + QStringLiteral("/reply"));
            QMap<QString, int> g;
            if (f.open(QIODevice::ReadOnly))
                for (const QByteArray &line : f.readAll().split('\n')) {
                    const int eq = line.indexOf('=');
                    if (eq > 0)
                        g.insert(QString::fromLatin1(line.left(eq)), line.mid(eq + 1).toInt());
                }
            m_result.insert(QStringLiteral("xframe"),
                            rectText(QRect(g.value(QStringLiteral("X")), g.value(QStringLiteral("Y")),
                                           g.value(QStringLiteral("WIDTH")), g.value(QStringLiteral("HEIGHT")))));
            if (!m_dialog) {
                finish(QStringLiteral("dialog went away"));
                return;
            }
            const QStringList names = row.buttons.isEmpty() ? row.press : row.buttons;
            QAbstractButton *press = nullptr;
            QList<QRect> noted;
            for (const QString &name : names) {
                for (QAbstractButton *b : m_dialog->findChildren<QAbstractButton *>()) {
                    if (b->window() != m_dialog || !b->isVisible() || plain(b->text()).compare(name, Qt::CaseInsensitive) != 0)
                        continue;
                    m_result.insert(QStringLiteral("button_") + name.toLower(), rectText(globalRect(b)));
                    noted << globalRect(b);
                    break;
                }
            }
            QImage shot;
            if (!pictureWhenDrawn(waited, noted, &shot))
                return;
            screenPicture(key, shot);
            int drawn = 0;
            for (const QRect &r : qAsConst(noted))
                drawn += drawnIn(shot, r);
            for (const QString &name : row.press) {
                for (QAbstractButton *b : m_dialog->findChildren<QAbstractButton *>())
                    if (!press && b->window() == m_dialog && b->isVisible()
                        && plain(b->text()).compare(name, Qt::CaseInsensitive) == 0)
                        press = b;
                if (press)
                    break;
            }
            m_result.insert(QStringLiteral("buttons"), QString::number(noted.size()));
            m_result.insert(QStringLiteral("drawn"), QString::number(drawn));
            if (!press) {
                finish(QStringLiteral("no button to press"));
                return;
            }
            m_result.insert(QStringLiteral("pressed"), plain(press->text()).toLower());
            click(press->mapToGlobal(press->rect().center()));
            phase(Phase_WaitClosed);
            return;
        }
        case Phase_WaitClosed:
            if (requestPending() || (m_dialog && m_dialog->isVisible())) {
                if (waited > limit)
                    finish(QStringLiteral("not closed by the click"));
                return;
            }
            m_result.insert(QStringLiteral("closed"), QStringLiteral("1"));
            phase(Phase_Followup);
            return;
        case Phase_Followup: {
            // A box the program shows after the dialog (a report) is noted and closed by a
            // click on its OK as well.
            QWidget *d = frontDialog(m_window);
            if (d && d->windowHandle() && d->windowHandle()->isExposed() && waited > 500) {
                for (QAbstractButton *b : d->findChildren<QAbstractButton *>())
                    if (b->window() == d && b->isVisible()
                        && QStringList{QStringLiteral("OK"), QStringLiteral("Ok"), QStringLiteral("Cancel")}.contains(plain(b->text()))) {
                        m_result.insert(QStringLiteral("followup"), QString(d->windowTitle()).replace(QLatin1Char(' '), QLatin1Char('_')));
                        click(b->mapToGlobal(b->rect().center()));
                        phase(Phase_Followup);
                        return;
                    }
            }
            if (requestPending() || waited < 1000)
                return;
            if (d) {
                if (waited > limit)
                    finish(QStringLiteral("a box after the dialog stayed open"));
                return;
            }
            finish();
            return;
        }
        case Phase_BarLook: {
            QToolBar *bar = row.bar;
            if (!bar || bar->actions().isEmpty()) {
                finish(QStringLiteral("no tool bar"));
                return;
            }
            if (waited < 700)
                return; // drawn before it is looked at
            // Where each tool lies: shown inside the bar and the window, or hidden behind the
            // extension button.
            const QRect window = globalRect(m_window);
            const QRect barRect = globalRect(bar) & window;
            QToolButton *ext = bar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
            const bool extShown = ext && ext->isVisible() && window.contains(globalRect(ext));
            int shown = 0, hidden = 0, cut = 0;
            for (QAction *a : bar->actions()) {
                if (a->isSeparator() || !a->isVisible())
                    continue;
                QWidget *w = bar->widgetForAction(a);
                if (w && w->isVisible()) {
                    const QRect r = globalRect(w);
                    if (barRect.contains(r) && w->visibleRegion().boundingRect().size() == w->size())
                        ++shown;
                    else
                        ++cut;
                } else {
                    ++hidden;
                }
            }
            m_result.insert(QStringLiteral("tools_shown"), QString::number(shown));
            m_result.insert(QStringLiteral("tools_hidden"), QString::number(hidden));
            m_result.insert(QStringLiteral("tools_cut"), QString::number(cut));
            m_result.insert(QStringLiteral("extension"), extShown ? rectText(globalRect(ext)) : QStringLiteral("none"));
            m_result.insert(QStringLiteral("window"), rectText(window));
            m_result.insert(QStringLiteral("bar"), rectText(globalRect(bar)));
            QImage shot;
            if (!pictureWhenDrawn(waited, extShown ? QList<QRect>{globalRect(ext)} : QList<QRect>(), &shot))
                return;
            screenPicture(key, shot);
            if (extShown)
                m_result.insert(QStringLiteral("extension_drawn"), QString::number(drawnIn(shot, globalRect(ext)) ? 1 : 0));
            QAction *last = lastTool(bar);
            QWidget *lastWidget = bar->widgetForAction(last);
            if (lastWidget && lastWidget->isVisible() && barRect.contains(globalRect(lastWidget))) {
                m_result.insert(QStringLiteral("via"), QStringLiteral("bar"));
                phase(Phase_BarLast);
                return;
            }
            if (!extShown) {
                finish(QStringLiteral("last tool out of reach and no extension button"));
                return;
            }
            m_result.insert(QStringLiteral("via"), QStringLiteral("extension"));
            click(ext->mapToGlobal(ext->rect().center()));
            phase(Phase_BarExtension);
            return;
        }
        case Phase_BarExtension: {
            QToolBar *bar = row.bar;
            QAction *last = lastTool(bar);
            QWidget *w = bar->widgetForAction(last);
            if (requestPending() || !w || !w->isVisible()) {
                if (waited > limit)
                    finish(QStringLiteral("the extension did not show the last tool"));
                return;
            }
            if (waited < 500)
                return;
            QImage shot;
            if (!pictureWhenDrawn(waited, {globalRect(w)}, &shot))
                return;
            screenPicture(key + QStringLiteral("_extended"), shot);
            m_result.insert(QStringLiteral("extended_drawn"), QString::number(drawnIn(shot, globalRect(w)) ? 1 : 0));
            phase(Phase_BarLast);
            return;
        }
        case Phase_BarLast: {
            QToolBar *bar = row.bar;
            QAction *last = lastTool(bar);
            QWidget *w = bar->widgetForAction(last);
            if (!w || !w->isVisible()) {
                finish(QStringLiteral("last tool not shown"));
                return;
            }
            const QRect r = globalRect(w);
            m_result.insert(QStringLiteral("last"), rectText(r));
            if (!m_result.contains(QStringLiteral("extended_drawn"))) {
                // An empty text field shows only its frame.
                const int contrast = w->inherits("QLineEdit") ? 16 : 64;
                QImage shot;
                if (!pictureWhenDrawn(waited, {r}, &shot, contrast))
                    return;
                m_result.insert(QStringLiteral("last_drawn"), QString::number(drawnIn(shot, r, contrast) ? 1 : 0));
            } else {
                m_result.insert(QStringLiteral("last_drawn"), m_result.value(QStringLiteral("extended_drawn")));
            }
            // A combo box or line edit is clicked on its left part (a combo box's arrow opens
            // its list).
            // (a slider on its right end, away from its handle).
            const QPoint p = qobject_cast<QAbstractButton *>(w)        ? r.center()
                             : w->inherits("QAbstractSlider") ? QPoint(r.right() - 3, r.center().y())
                                                              : QPoint(r.left() + qMin(10, r.width() / 2), r.center().y());
            click(p);
            phase(Phase_BarReached);
            return;
        }
        case Phase_BarReached:
            // (A tool that opens a box reports its click only once the box is closed.)
            if (requestPending() || !row.lastToolReached || (!row.lastToolReached() && !frontDialog(m_window))) {
                if (waited > limit)
                    finish(QStringLiteral("the click on the last tool had no effect"));
                return;
            }
            m_result.insert(QStringLiteral("reached"), QStringLiteral("1"));
            // A box the tool opened is closed as in a dialog row.
            phase(Phase_Followup);
            return;
        }
    }
};

// ---- the test program's side ---------------------------------------------------------------

// Runs the host (this program with --host FOLDER and the extra arguments) under xvfb-run on a
// screen of the given size; false with the output when it did not end.
inline bool runHost(const QString &out, const QSize &screen, const QStringList &extra, QByteArray *output,
                    int timeoutMs = 1200000)
{
    QDir().mkpath(out);
    const QString script = out + QStringLiteral("/person.sh");
    {
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(DeskWalk::script());
    }
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStandardPaths::findExecutable(QStringLiteral("xvfb-run")),
            TestEnv::xvfbServerArgs()
                + QStringList{QStringLiteral("-s"), QStringLiteral("-screen 0 %1x%2x24").arg(screen.width()).arg(screen.height()),
                              script, QCoreApplication::applicationFilePath(), out}
                + extra);
    if (!p.waitForStarted(30000))
        return false;
    const bool ended = p.waitForFinished(timeoutMs);
    if (!ended) {
        p.kill();
        p.waitForFinished(10000);
    }
    QFile log(out + QStringLiteral("/host.log"));
    *output = p.readAll() + "\n--- host ---\n" + (log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray());
    return ended;
}

inline bool available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()
           && !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

// The results: row name (blanks as "_") to its values.
inline QMap<QString, QMap<QString, QString>> readResults(const QString &out)
{
    QMap<QString, QMap<QString, QString>> rows;
    QFile f(out + QStringLiteral("/results.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return rows;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (!line.startsWith("row="))
            continue;
        QMap<QString, QString> values;
        for (const QByteArray &part : line.split(' ')) {
            const int eq = part.indexOf('=');
            if (eq > 0)
                values.insert(QString::fromUtf8(part.left(eq)), QString::fromUtf8(part.mid(eq + 1)));
        }
        rows.insert(values.value(QStringLiteral("row")), values);
    }
    return rows;
}

inline QString describe(const QMap<QString, QString> &values)
{
    QStringList parts;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        parts << it.key() + QLatin1Char('=') + it.value();
    return parts.join(QLatin1Char(' '));
}

using Results = QMap<QString, QMap<QString, QString>>;

// The result row of a table row's name.
inline QString rowKey(const QString &name) { return QString(name).replace(QLatin1Char(' '), QLatin1Char('_')); }

// Runs the host on a screen of the given size and reads its rows back (each printed, so a failed
// run shows what was seen). Empty when the host ended well, else its output.
inline QString walk(const QString &out, const QSize &screen, const QStringList &extra, Results *results)
{
    QByteArray output;
    const bool ended = runHost(out, screen, extra, &output);
    *results = readResults(out);
    for (const auto &row : qAsConst(*results))
        qInfo("%s", qPrintable(describe(row)));
    return ended && output.contains("exit 0") ? QString() : QString::fromLocal8Bit(output);
}

// What every row needs first: a result, no failure, and the screen of the size asked for.
inline QString checkRowRan(const QMap<QString, QString> &v, const QSize &screenSize)
{
    if (v.isEmpty())
        return QStringLiteral("no result");
    if (v.contains(QStringLiteral("failed")))
        return QStringLiteral("failed: ") + describe(v);
    if (rectFrom(v.value(QStringLiteral("screen"))) != QRect(QPoint(0, 0), screenSize))
        return QStringLiteral("screen is not %1x%2: ").arg(screenSize.width()).arg(screenSize.height()) + describe(v);
    return QString();
}

// A dialog row: the dialog opened, lies on the screen (in the toolkit and for the X server),
// shows its buttons inside itself and on the screen, drawn in the picture; the click on the
// button closed it.
inline QString checkDialog(const QMap<QString, QString> &v, const QSize &screenSize)
{
    const QString all = describe(v);
    const QRect screen(QPoint(0, 0), screenSize);
    const QString noRow = checkRowRan(v, screenSize);
    if (!noRow.isEmpty())
        return noRow;
    const QRect frame = rectFrom(v.value(QStringLiteral("frame")));
    const QRect xframe = rectFrom(v.value(QStringLiteral("xframe")));
    if (frame.isEmpty() || !screen.contains(frame))
        return QStringLiteral("dialog off the screen: ") + all;
    if (xframe.isEmpty() || !screen.contains(xframe))
        return QStringLiteral("dialog off the screen for the X server: ") + all;
    // Centred over the main window or the screen, unless a screen edge holds it back (a dialog
    // placed while small that grew afterwards ends up against the edge instead).
    const QRect main = rectFrom(v.value(QStringLiteral("main")));
    const QPoint centre = frame.center();
    const bool centred = (centre - main.center()).manhattanLength() <= 60 || (centre - screen.center()).manhattanLength() <= 60;
    const QRect wanted(main.center() - QPoint(frame.width() / 2, frame.height() / 2), frame.size());
    if (!centred && screen.contains(wanted))
        return QStringLiteral("dialog not centred over its window though it fits there: ") + all;
    int buttons = 0;
    for (auto it = v.cbegin(); it != v.cend(); ++it) {
        if (!it.key().startsWith(QLatin1String("button_")))
            continue;
        ++buttons;
        const QRect b = rectFrom(it.value());
        if (!screen.contains(b) || !frame.contains(b) || !xframe.contains(b))
            return QStringLiteral("%1 out of reach: ").arg(it.key()) + all;
    }
    if (buttons == 0 || v.value(QStringLiteral("buttons")).toInt() != buttons)
        return QStringLiteral("buttons not found: ") + all;
    if (v.value(QStringLiteral("drawn")).toInt() != buttons)
        return QStringLiteral("a button is not drawn in the picture: ") + all;
    if (v.value(QStringLiteral("closed")) != QLatin1String("1"))
        return QStringLiteral("the click did not close it: ") + all;
    if (!QFile::exists(TestEnv::screenshotDir() + QLatin1Char('/') + v.value(QStringLiteral("shot"))))
        return QStringLiteral("no picture: ") + all;
    return QString();
}

// A tool-bar row: every tool shows inside the bar and the window, or lies behind an extension
// button that shows; the last tool was shown, drawn and clicked, and the click had its effect.
inline QString checkToolBar(const QMap<QString, QString> &v, const QSize &screenSize)
{
    const QString all = describe(v);
    const QRect screen(QPoint(0, 0), screenSize);
    const QString noRow = checkRowRan(v, screenSize);
    if (!noRow.isEmpty())
        return noRow;
    if (v.value(QStringLiteral("tools_cut")).toInt() != 0)
        return QStringLiteral("tools cut off: ") + all;
    const bool ext = v.value(QStringLiteral("extension")) != QLatin1String("none");
    if (v.value(QStringLiteral("tools_hidden")).toInt() != 0 && !ext)
        return QStringLiteral("tools hidden without an extension button: ") + all;
    if (ext && !screen.contains(rectFrom(v.value(QStringLiteral("extension")))))
        return QStringLiteral("extension button off the screen: ") + all;
    if (ext && v.value(QStringLiteral("extension_drawn")) != QLatin1String("1"))
        return QStringLiteral("extension button not to be seen in the picture: ") + all;
    const QRect last = rectFrom(v.value(QStringLiteral("last")));
    if (last.isEmpty() || !screen.contains(last))
        return QStringLiteral("last tool off the screen: ") + all;
    if (v.value(QStringLiteral("last_drawn")) != QLatin1String("1"))
        return QStringLiteral("last tool not drawn in the picture: ") + all;
    if (v.value(QStringLiteral("reached")) != QLatin1String("1"))
        return QStringLiteral("the click on the last tool had no effect: ") + all;
    if (!QFile::exists(TestEnv::screenshotDir() + QLatin1Char('/') + v.value(QStringLiteral("shot"))))
        return QStringLiteral("no picture: ") + all;
    return QString();
}

// Every tool-bar row of a walk; empty when all hold and there are at least minBars of them.
inline QString checkToolBars(const Results &results, const QSize &screen, int minBars)
{
    int bars = 0;
    for (auto it = results.cbegin(); it != results.cend(); ++it) {
        if (!it.key().startsWith(QLatin1String("bar_")))
            continue;
        ++bars;
        const QString problem = checkToolBar(it.value(), screen);
        if (!problem.isEmpty())
            return it.key() + QStringLiteral(": ") + problem;
    }
    return bars >= minBars ? QString() : QStringLiteral("%1 tool bars walked, %2 expected").arg(bars).arg(minBars);
}
}
