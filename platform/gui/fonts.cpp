#include "platform/gui/fonts.h"

#include <QFontMetricsF>
#include <cmath>

namespace gui {

QString fontFamily(const QString& windowsFamily) {
    if (windowsFamily.compare(QLatin1String("MS Sans Serif"), Qt::CaseInsensitive) == 0) {
        return QStringLiteral("DejaVu Sans");
    }
    if (windowsFamily.compare(QLatin1String("Arial"), Qt::CaseInsensitive) == 0) {
        return QStringLiteral("Liberation Sans");
    }
    return windowsFamily;
}

QFont font(const QString& windowsFamily, double points, bool bold) {
    QFont f(fontFamily(windowsFamily));
    f.setPointSizeF(points);
    f.setBold(bold);
    // Without the fonts installed, any sans serif beats a serif fallback.
    f.setStyleHint(QFont::SansSerif);
    return f;
}

namespace {

bool fits(const QFont& font, const QString& text, int width) {
    return std::ceil(QFontMetricsF(font).horizontalAdvance(text)) + 1 <= width;
}

}  // namespace

std::optional<QFont> fontToFit(const QFont& design, const QString& text, int width,
                               double minPoints) {
    if (fits(design, text, width)) {
        return design;
    }
    QFont f = design;
    if (design.pointSizeF() > 0) {
        for (double points = design.pointSizeF() - 0.25; points >= minPoints - 1e-9;
             points -= 0.25) {
            f.setPointSizeF(points);
            if (fits(f, text, width)) {
                return f;
            }
        }
        return std::nullopt;
    }
    // A font given in pixels shrinks by whole pixels (a point is 4/3 pixel at
    // 96 dpi, the resolution the windows were drawn at).
    const int minPixels = static_cast<int>(std::ceil(minPoints * 96.0 / 72.0));
    for (int pixels = design.pixelSize() - 1; pixels >= minPixels; --pixels) {
        f.setPixelSize(pixels);
        if (fits(f, text, width)) {
            return f;
        }
    }
    return std::nullopt;
}

}  // namespace gui
