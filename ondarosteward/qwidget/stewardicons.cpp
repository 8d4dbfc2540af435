/*
 * Paints the steward's tool icons with QPainter. Each icon goes onto a transparent 32×32 pixmap,
 * antialiased, in one case of draw per number. The cases are built from four small shape helpers:
 * a vertical arrow, a play triangle, a stop square and a circular arrow. StewardIcon keeps every
 * result in a static hash, so each number is painted at most once per run.
 */
#include "stewardicons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

namespace {
// The shaft is cut short by 7 at the head end, so its round cap stays under the 8-high triangle. A
// down arrow from top 3 to bottom 29 draws the shaft from 3 to 22, the head's base at 21 and its
// tip at 29.
void arrow(QPainter &p, qreal x, qreal top, qreal bottom, bool down, const QColor &colour)
{
    p.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(x, top + (down ? 0 : 7)), QPointF(x, bottom - (down ? 7 : 0)));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    if (down)
        p.drawPolygon(QPolygonF({QPointF(x - 6, bottom - 8), QPointF(x + 6, bottom - 8), QPointF(x, bottom)}));
    else
        p.drawPolygon(QPolygonF({QPointF(x - 6, top + 8), QPointF(x + 6, top + 8), QPointF(x, top)}));
}

void play(QPainter &p, const QRectF &r)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 150, 0));
    // The triangle points right, with its tip at the middle of the rectangle's right edge.
    p.drawPolygon(QPolygonF({r.topLeft(), r.bottomLeft(), QPointF(r.right(), r.center().y())}));
}

void stop(QPainter &p, const QRectF &r)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 0, 0));
    p.drawRect(r);
}

void circular(QPainter &p, const QRectF &r)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 90, 200), 3, Qt::SolidLine, Qt::RoundCap));
    // The angles are in sixteenths of a degree. The arc starts at 30° and runs 280°
    // counter-clockwise to 310°, leaving an 80° gap on the right.
    p.drawArc(r, 30 * 16, 280 * 16);
    // The factors 0.866 and 0.5 are cos 30° and sin 30°, so the tip sits at the arc's 30° start; y
    // is subtracted because screen y grows downwards.
    const QPointF tip(r.center().x() + r.width() / 2 * 0.866, r.center().y() - r.height() / 2 * 0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 90, 200));
    p.drawPolygon(QPolygonF({tip + QPointF(-6, -3), tip + QPointF(4, -6), tip + QPointF(2, 5)}));
}

QPixmap draw(int lNumber)
{
    // The pixmap is filled with transparency first, because a new QPixmap's pixels are undefined.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(120, 120, 120); // readable on light and dark styles
    switch (lNumber) {
    case 101: // the steward: a mast with waves
        p.setPen(QPen(ink, 3));
        p.drawLine(16, 12, 16, 30);
        p.drawLine(10, 30, 22, 30);
        p.setPen(QPen(QColor(0, 110, 200), 2));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(9, 3, 14, 14), 30 * 16, 120 * 16);
        // This rectangle starts at y −3, so the top of the larger arc falls outside the pixmap and
        // is clipped.
        p.drawArc(QRectF(3, -3, 26, 26), 40 * 16, 100 * 16);
        break;
    case 102: { // "MHz" and an arrow onto a spectrum
        p.setPen(ink);
        QFont f = p.font();
        f.setPixelSize(10);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(0, 0, 32, 12), Qt::AlignCenter, QStringLiteral("MHz"));
        arrow(p, 16, 11, 21, true, QColor(0, 90, 200));
        QPainterPath path(QPointF(1, 31));
        path.lineTo(6, 27);
        path.lineTo(10, 30);
        path.lineTo(16, 22);
        path.lineTo(22, 29);
        path.lineTo(26, 26);
        path.lineTo(31, 31);
        p.setPen(QPen(QColor(0, 150, 0), 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        break;
    }
    case 103:
        arrow(p, 10, 3, 29, true, QColor(0, 90, 200));
        arrow(p, 22, 3, 29, false, QColor(0, 150, 0));
        break;
    case 104: play(p, QRectF(8, 5, 18, 22)); break;
    case 105: stop(p, QRectF(7, 7, 18, 18)); break;
    case 106:
        stop(p, QRectF(2, 9, 13, 13));
        play(p, QRectF(18, 7, 12, 18));
        break;
    case 107:
        p.setPen(QPen(ink, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(2, 2, 28, 28));
        circular(p, QRectF(8, 10, 16, 16));
        break;
    case 108: circular(p, QRectF(5, 5, 22, 22)); break;
    case 110:
        arrow(p, 10, 3, 29, true, QColor(0, 90, 200));
        arrow(p, 22, 3, 29, true, QColor(0, 90, 200));
        break;
    case 111: arrow(p, 16, 3, 29, true, QColor(0, 90, 200)); break;
    case 112: // a bin
        p.setPen(QPen(ink, 2));
        p.setBrush(QColor(170, 170, 170));
        p.drawRect(QRectF(8, 9, 16, 20));
        p.drawLine(5, 7, 27, 7);
        p.drawLine(13, 4, 19, 4);
        p.drawLine(13, 13, 13, 25);
        p.drawLine(19, 13, 19, 25);
        break;
    case 113: // a pencil on a box
        p.setPen(QPen(ink, 2));
        p.setBrush(QColor(220, 200, 150));
        p.drawRect(QRectF(3, 16, 20, 13));
        p.setPen(QPen(QColor(230, 160, 0), 5, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(12, 22), QPointF(28, 5));
        p.setPen(QPen(ink, 2));
        p.drawPoint(QPointF(11, 23));
        break;
    case 114: // a sheet with a plus
        p.setPen(QPen(ink, 2));
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF({QPointF(5, 2), QPointF(19, 2), QPointF(25, 8), QPointF(25, 29), QPointF(5, 29)}));
        p.setPen(QPen(QColor(0, 150, 0), 4));
        p.drawLine(20, 16, 20, 30);
        p.drawLine(13, 23, 27, 23);
        break;
    case 115: // a check mark
        p.setPen(QPen(QColor(0, 150, 0), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(5, 17), QPointF(13, 25), QPointF(27, 7)}));
        break;
    // The painter is ended before returning, and the null pixmap returned tells StewardIcon there
    // is no such icon.
    default: p.end(); return QPixmap();
    }
    p.end();
    return pixmap;
}
} // namespace

QIcon StewardIcon(int lNumber)
{
    // A function-local static shared by every caller. It has no lock, and QPixmap painting belongs
    // to the GUI thread, so calls are made from that thread.
    static QHash<int, QIcon> cache;
    auto it = cache.find(lNumber);
    if (it == cache.end()) {
        const QPixmap pixmap = draw(lNumber);
        // A null result is cached as an empty QIcon, so an unknown number such as 109 is also
        // looked up only once and never drawn again.
        it = cache.insert(lNumber, pixmap.isNull() ? QIcon() : QIcon(pixmap));
    }
    return it.value();
}
