#pragma once

#include <QString>

class QWidget;

namespace gui {

// The caption a control shows: a button's or check box's text, a frame's
// title, a label's text, a window's title.
QString caption(const QWidget& control);

// Names a control for code and for assistive technology: the object name is
// the control's name in the window's design, the accessible name its caption.
void nameControl(QWidget& control, const QString& objectName);
// The same for a control without a caption of its own (a text box): it is
// known by the caption of the label beside it.
void nameControl(QWidget& control, const QString& objectName, const QWidget& label);

}  // namespace gui
