#pragma once

#include <QString>

class QDialog;
class QWidget;

namespace gui {

enum class Icon { None, Information, Exclamation, Question };
enum class Buttons { Ok, OkCancel, YesNo };
enum class Answer { Ok, Cancel, Yes, No };

// Mouse pointer codes.
constexpr int PointerDefault = 0;
constexpr int PointerHourglass = 11;

// The one seam between the program and the desktop: every message box, the
// beep, the mouse pointer and the modal display of a dialog go through it.
// The real one (QtUi) uses Qt; tests pass one that answers and records.
class Ui {
public:
    virtual ~Ui() = default;

    // A modal message box with the application's title. With OkCancel, OK is
    // the default button and closing the box answers Cancel. With YesNo, No
    // is the default (the question guards something that cannot be undone)
    // and Escape or closing the box answers No.
    virtual Answer message(const QString& text, Icon icon, Buttons buttons = Buttons::Ok) = 0;
    virtual void beep() = 0;

    // The screen-wide mouse pointer.
    virtual int screenPointer() const = 0;
    virtual void setScreenPointer(int code) = 0;
    // The mouse pointer of one window.
    virtual void setPointer(QWidget& window, int code) = 0;

    // Shows a dialog modally and returns when it has closed (its exec()
    // result). The dialog is owned by the caller.
    virtual int showModal(QDialog& dialog) = 0;
};

}  // namespace gui
