/*
 * Draws the application's picture, a cylinder, with QPainter on a transparent 32 x 32 ARGB image,
 * then pins it to an 8-bit indexed image whose colour table is the 16 palette colours followed by
 * one transparent entry. appPixmap and appIcon only wrap appImage's result.
 */
#include "platform/gui/icon.h"

#include <QPainter>
#include <climits>

namespace gui {

QVector<QRgb> iconPalette() {
    return {qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
            qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
            qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
            qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
}

QImage appImage() {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // No smoothing: every pixel keeps one of the palette's colours, as
        // icons of 16 colours are drawn.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        const QColor navy(0, 0, 128);
        const QColor blue(0, 0, 255);
        const QColor silver(192, 192, 192);
        // Body of the cylinder with its rounded bottom, two silver bands,
        // then the lid.
        p.setPen(Qt::black);
        p.setBrush(navy);
        // The outlined ellipse is drawn first and the borderless body then covers its upper part,
        // down to y 25, so only its lower curve shows as the rounded bottom.
        p.drawEllipse(QRect(5, 20, 21, 10));
        p.setPen(Qt::NoPen);
        p.drawRect(QRect(6, 8, 20, 18));
        p.setPen(Qt::black);
        p.drawLine(5, 7, 5, 25);
        p.drawLine(26, 7, 26, 25);
        p.setPen(silver);
        // Angles are in sixteenths of a degree: a start of 180 and a span of 180 draw each
        // ellipse's lower half.
        p.drawArc(QRect(6, 10, 19, 9), 180 * 16, 180 * 16);
        p.drawArc(QRect(6, 15, 19, 9), 180 * 16, 180 * 16);
        p.setPen(Qt::black);
        p.setBrush(blue);
        p.drawEllipse(QRect(5, 2, 21, 10));
    }
    // Pin every pixel to the palette, transparency kept as its own entry.
    QVector<QRgb> table = iconPalette();
    table.append(qRgba(0, 0, 0, 0));
    QImage indexed(image.size(), QImage::Format_Indexed8);
    indexed.setColorTable(table);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = image.pixel(x, y);
            // Index 16, the transparent entry, unless the pixel is at least half opaque.
            int best = static_cast<int>(table.size()) - 1;
            if (qAlpha(px) >= 128) {
                int bestDistance = INT_MAX;
                // Only the first 16 entries are searched, and the strict comparison keeps the
                // lower index on a tie. A navy pixel (0, 0, 128) has distance 0 to entry 4.
                for (int i = 0; i < 16; ++i) {
                    const int dr = qRed(px) - qRed(table[i]);
                    const int dg = qGreen(px) - qGreen(table[i]);
                    const int db = qBlue(px) - qBlue(table[i]);
                    const int d = dr * dr + dg * dg + db * db;
                    if (d < bestDistance) {
                        bestDistance = d;
                        best = i;
                    }
                }
            }
            indexed.setPixel(x, y, static_cast<uint>(best));
        }
    }
    return indexed;
}

QPixmap appPixmap() {
    return QPixmap::fromImage(appImage());
}

QIcon appIcon() {
    return QIcon(appPixmap());
}

}  // namespace gui
