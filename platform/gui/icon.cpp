#include "platform/gui/icon.h"

#include <QPainter>

namespace gui {

QPixmap appPixmap() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor body(0, 0, 160);
    const QColor top(90, 150, 255);
    p.setPen(QPen(Qt::black, 1));
    // Body of the cylinder, then its three bands and the lid.
    p.setBrush(body);
    p.drawRect(QRectF(5.5, 7.5, 21, 18));
    p.drawEllipse(QRectF(5.5, 20.5, 21, 10));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(6, 8, 20, 18));
    p.setPen(QPen(QColor(200, 200, 200), 1));
    p.drawArc(QRectF(5.5, 9.5, 21, 10), 180 * 16, 180 * 16);
    p.drawArc(QRectF(5.5, 15.5, 21, 10), 180 * 16, 180 * 16);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(top);
    p.drawEllipse(QRectF(5.5, 2.5, 21, 10));
    return pixmap;
}

QIcon appIcon() {
    return QIcon(appPixmap());
}

}  // namespace gui
