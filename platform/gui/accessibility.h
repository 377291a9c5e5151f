#pragma once

#include <QColor>
#include <QString>

class QPalette;
class QWidget;

namespace gui {

// The caption a control shows: a button's or check box's text, a frame's
// title, a label's text, a window's title.
QString caption(const QWidget& control);

// Names a control for code and for assistive technology: the object name is
// the control's name in the window's design, the accessible name its caption
// as it is read out (without the access key's "&").
void nameControl(QWidget& control, const QString& objectName);
// The same for a control without a caption of its own (a text box): it is
// known by the caption of the label beside it.
void nameControl(QWidget& control, const QString& objectName, const QWidget& label);

// The contrast ratio of two colours as the web's accessibility guidelines
// define it, from 1 (the same luminance) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);

// The least contrast a text must keep against its background.
constexpr double kMinContrast = 4.5;

// Colours of a label that shows a value (a path): a background set off from
// the window's and the palette's link colour on it, moved toward the
// opposite end of the scale until the two keep kMinContrast. Taken from the
// palette's roles, so the bar follows a light or a dark theme.
struct ValueColors {
    QColor background;
    QColor text;
};
ValueColors valueColors(const QPalette& palette);

// Keeps a window's caption empty on the screen as well. Qt never hands an
// empty title to the window system: it puts the program's name there
// instead, so a window meant to have no caption would read "orvane-dbm" in
// the window manager's title bar and task list. On X11 the title properties
// are written empty again whenever Qt has set them; other platforms show
// the empty title they are given.
void keepTitleEmpty(QWidget& window);

// The title the window system holds for a window, as a window manager reads
// it: _NET_WM_NAME on X11; elsewhere the window's own title. For tests and
// diagnostics; empty when the window system has no window for it.
QString titleOnScreen(const QWidget& window);

}  // namespace gui
