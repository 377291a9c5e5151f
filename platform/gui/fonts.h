#pragma once

#include <QFont>
#include <QString>

namespace gui {

// The windows were laid out with Windows fonts; these are the closest fonts
// a Debian desktop has: "MS Sans Serif" -> DejaVu Sans (a sans designed for
// the screen, fontconfig's own choice for it), "Arial" -> Liberation Sans
// (same widths as Arial). Any other family is passed through.
QString fontFamily(const QString& windowsFamily);

// A font by its Windows family and its size in points.
QFont font(const QString& windowsFamily, double points, bool bold = false);

}  // namespace gui
