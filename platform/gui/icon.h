#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QVector>

namespace gui {

// The 16 colours of the VGA palette, the only ones the window icon uses: a
// small set of strong colours that stays clear at 16 and 32 pixels.
QVector<QRgb> iconPalette();

// The application's picture, a database cylinder, drawn in code as a
// window icon: 32 x 32 pixels, hard edges (sharp at the title bar's size),
// every pixel one of
// iconPalette() or transparent. The launcher's icons (dist/icons) are the
// same picture at larger sizes, in full colour.
QImage appImage();
// The same as a pixmap and an icon; these need a running QGuiApplication.
QPixmap appPixmap();
QIcon appIcon();

}  // namespace gui
