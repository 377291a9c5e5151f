#include "platform/gui/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace gui {

namespace {

// Without a screen (never under a running application) the arithmetic still
// needs a resolution: 96 dpi, the usual logical resolution of a desktop and
// the one the windows were drawn at.
constexpr double FallbackDpi = 96.0;

QScreen* screen() {
    return QGuiApplication::primaryScreen();
}

QRect outerRect(const QWidget& widget) {
    return widget.isWindow() ? widget.frameGeometry() : widget.geometry();
}

}  // namespace

int twipsToPixels(float twips, double dpi) {
    return static_cast<int>(std::lround(static_cast<double>(twips) * dpi / TwipsPerInch));
}

float pixelsToTwips(int pixels, double dpi) {
    return static_cast<float>(pixels * TwipsPerInch / dpi);
}

double dpiX() {
    QScreen* s = screen();
    return s ? s->logicalDotsPerInchX() : FallbackDpi;
}

double dpiY() {
    QScreen* s = screen();
    return s ? s->logicalDotsPerInchY() : FallbackDpi;
}

int pixelsX(float twips) {
    return twipsToPixels(twips, dpiX());
}
int pixelsY(float twips) {
    return twipsToPixels(twips, dpiY());
}
float twipsX(int pixels) {
    return pixelsToTwips(pixels, dpiX());
}
float twipsY(int pixels) {
    return pixelsToTwips(pixels, dpiY());
}

float screenWidth() {
    QScreen* s = screen();
    return s ? twipsX(s->geometry().width()) : 0.0f;
}

float screenHeight() {
    QScreen* s = screen();
    return s ? twipsY(s->geometry().height()) : 0.0f;
}

void place(QWidget& control, float left, float top, float width, float height) {
    control.setGeometry(pixelsX(left), pixelsY(top), pixelsX(width), pixelsY(height));
}

void setFixedClientSize(QWidget& window, float width, float height) {
    window.setFixedSize(pixelsX(width), pixelsY(height));
}

float Left(const QWidget& widget) {
    return twipsX(outerRect(widget).x());
}
float Top(const QWidget& widget) {
    return twipsY(outerRect(widget).y());
}
float Width(const QWidget& widget) {
    return twipsX(outerRect(widget).width());
}
float Height(const QWidget& widget) {
    return twipsY(outerRect(widget).height());
}

// QWidget::move() places a window by its frame and a control by its
// rectangle, which is what Left and Top mean.
void setLeft(QWidget& widget, float left) {
    widget.move(pixelsX(left), widget.pos().y());
}
void setTop(QWidget& widget, float top) {
    widget.move(widget.pos().x(), pixelsY(top));
}

}  // namespace gui
