#include "platform/gui/fonts.h"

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

}  // namespace gui
