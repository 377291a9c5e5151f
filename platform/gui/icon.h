#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QVector>

namespace gui {

// The 16 colours of the classic VGA palette, the only ones the window icon
// uses.
QVector<QRgb> iconPalette();

// The application's picture, a database cylinder, drawn in code as the
// classic icon: 32 x 32 pixels, hard edges, every pixel one of
// iconPalette() or transparent. The launcher's icons (dist/icons) are the
// same picture at larger sizes, in full colour.
QImage appImage();
// The same as a pixmap and an icon; these need a running QGuiApplication.
QPixmap appPixmap();
QIcon appIcon();

}  // namespace gui
