#pragma once

#include <QString>
#include <functional>

class QDialog;
class QWidget;

namespace gui {

enum class Icon { None, Information, Exclamation, Question };
enum class Buttons { Ok, OkCancel, YesNo };
enum class Answer { Ok, Cancel, Yes, No };

// The mouse pointers the program shows: the normal one, and the hourglass
// while it works and the operator has to wait.
enum class Pointer { Default, Hourglass };

// The one seam between the program and the desktop: every message box, the
// beep, the mouse pointer and the modal display of a dialog go through it.
// The real one (QtUi) uses Qt; tests pass one that answers and records.
class Ui {
public:
    virtual ~Ui() = default;

    // A modal message box with the application's title, under the normal
    // pointer whatever pointer is set meanwhile. With OkCancel, OK is
    // the default button and closing the box answers Cancel. With YesNo, No
    // is the default (the question guards something that cannot be undone)
    // and Escape or closing the box answers No.
    virtual Answer message(const QString& text, Icon icon, Buttons buttons = Buttons::Ok) = 0;
    virtual void beep() = 0;

    // The screen-wide mouse pointer.
    virtual Pointer screenPointer() const = 0;
    virtual void setScreenPointer(Pointer pointer) = 0;
    // The mouse pointer of one window.
    virtual void setPointer(QWidget& window, Pointer pointer) = 0;

    // Shows a dialog modally and returns when it has closed (its exec()
    // result). The dialog is owned by the caller.
    virtual int showModal(QDialog& dialog) = 0;

    // Runs long work (a copy, a compaction, a repair) and returns when it is
    // over, throwing what it threw: progress::Cancelled when the operator
    // stopped it. The work reports its steps and checks for a cancel through
    // progress::; it must not touch a widget or the Ui. The desktop runs it
    // off the window's thread, so the windows keep painting, and shows its
    // progress with a Cancel button. The hourglass shows while the work runs,
    // and only then: the pointer that was there before is back when it ends,
    // so no question or message of the command is asked under it. This
    // default runs it here, unfollowed, under the screen-wide hourglass.
    virtual void runWork(const std::function<void()>& work);

    // The works of one command in a row (a copy, then a compaction, then...)
    // show as one: one progress display from the first work to the last,
    // closed before any message box. Nested sessions are one. See
    // ProgressSession. This default shows none.
    virtual void beginProgressSession() {}
    virtual void endProgressSession() {}
};

// The screen-wide hourglass for its lifetime; the pointer that was there
// before is back after it, whichever way the scope is left.
class BusyPointer {
public:
    explicit BusyPointer(Ui& ui) : m_ui(ui), m_saved(ui.screenPointer()) {
        m_ui.setScreenPointer(Pointer::Hourglass);
    }
    ~BusyPointer() { m_ui.setScreenPointer(m_saved); }
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;

private:
    Ui& m_ui;
    Pointer m_saved;
};

// One progress display for the works of a command run within its lifetime.
class ProgressSession {
public:
    explicit ProgressSession(Ui& ui) : m_ui(ui) { m_ui.beginProgressSession(); }
    ~ProgressSession() { m_ui.endProgressSession(); }
    ProgressSession(const ProgressSession&) = delete;
    ProgressSession& operator=(const ProgressSession&) = delete;

private:
    Ui& m_ui;
};

inline void Ui::runWork(const std::function<void()>& work) {
    BusyPointer busy(*this);
    work();
}

}  // namespace gui
