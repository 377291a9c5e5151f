#pragma once

#include <QFont>
#include <QString>
#include <optional>

namespace gui {

// The windows name their fonts by the families their twips were measured
// with, so a caption keeps the room its control was given. Debian draws them
// with the closest faces it installs: "MS Sans Serif" -> DejaVu Sans (a sans
// designed for the screen, fontconfig's own choice for it), "Arial" ->
// Liberation Sans (the same character widths). Any other family is passed
// to fontconfig unchanged.
QString fontFamily(const QString& windowsFamily);

// A font by the family a window names and its size in points.
QFont font(const QString& windowsFamily, double points, bool bold = false);

// The design font, or the same face made smaller in quarter points down to
// `minPoints`, whichever first writes `text` within `width` pixels with one
// pixel to spare (a line edit's cursor); nothing if even the smallest is too
// wide. The substituted faces are wider than the ones the windows were drawn
// with, so a few texts need this to show whole in their boxes.
std::optional<QFont> fontToFit(const QFont& design, const QString& text, int width,
                               double minPoints);

}  // namespace gui
