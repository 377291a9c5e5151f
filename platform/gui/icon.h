#pragma once

#include <QIcon>
#include <QPixmap>

namespace gui {

// The application's picture, drawn in code (32 x 32): a database cylinder.
// Needs a running QGuiApplication.
QPixmap appPixmap();
QIcon appIcon();

}  // namespace gui
