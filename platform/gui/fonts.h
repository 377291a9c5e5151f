#pragma once

#include <QFont>
#include <QString>
#include <optional>

namespace gui {

// The windows were laid out with Windows fonts; these are the closest fonts
// a Debian desktop has: "MS Sans Serif" -> DejaVu Sans (a sans designed for
// the screen, fontconfig's own choice for it), "Arial" -> Liberation Sans
// (same widths as Arial). Any other family is passed through.
QString fontFamily(const QString& windowsFamily);

// A font by its Windows family and its size in points.
QFont font(const QString& windowsFamily, double points, bool bold = false);

// The design font, or the same face made smaller in quarter points down to
// `minPoints`, whichever first writes `text` within `width` pixels with one
// pixel to spare (a line edit's cursor); nothing if even the smallest is too
// wide. The substituted faces are wider than the ones the windows were drawn
// with, so a few texts need this to show whole in their boxes.
std::optional<QFont> fontToFit(const QFont& design, const QString& text, int width,
                               double minPoints);

}  // namespace gui
