#pragma once

class QWidget;

namespace gui {

// Positions and sizes of windows and controls are kept in twips, 1440 to the
// inch, and turned into pixels with the screen's logical resolution, so a
// layout keeps its proportions on any screen.
constexpr double TwipsPerInch = 1440.0;

// Conversions at a given resolution (dots per inch); pixels are rounded to
// the nearest whole pixel.
int twipsToPixels(float twips, double dpi);
float pixelsToTwips(int pixels, double dpi);

// The logical resolution of the primary screen.
double dpiX();
double dpiY();

// Conversions at the primary screen's resolution.
int pixelsX(float twips);
int pixelsY(float twips);
float twipsX(int pixels);
float twipsY(int pixels);

// Size of the primary screen in twips.
float screenWidth();
float screenHeight();

// Places a control in its container, all values in twips.
void place(QWidget& control, float left, float top, float width, float height);
// Gives a window a client area of this size in twips that the operator
// cannot resize.
void setFixedClientSize(QWidget& window, float width, float height);

// Left, Top, Width and Height in twips: for a window its outer frame on the
// screen, since centring places what the operator sees, frame included; for
// a control its rectangle in the container, the same values its window's
// table gives.
float Left(const QWidget& widget);
float Top(const QWidget& widget);
float Width(const QWidget& widget);
float Height(const QWidget& widget);
// Moves a window (or control) keeping its size; for a window the value is
// the position of its outer frame.
void setLeft(QWidget& widget, float left);
void setTop(QWidget& widget, float top);

}  // namespace gui
