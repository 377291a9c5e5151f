/*
 * Turns failures into operator text, and runs steps and main-window handlers so that a
 * std::exception is shown in a message box instead of propagating.
 */
#include "shell/report.h"

#include "platform/error/numbered_error.h"
#include "platform/progress/progress.h"

namespace shell {

QString errorMessage(const errors::NumberedError& error) {
    // Text first, then the number in parentheses: a text "No room" with number 7 reads "No room
    // (Error 7)".
    return QString::fromStdString(error.text()) + QStringLiteral(" (Error %1)").arg(error.number());
}

QString errorMessage(const std::exception& error) {
    // A numbered error caught as a plain std::exception still shows its number.
    if (auto* numbered = dynamic_cast<const errors::NumberedError*>(&error)) {
        return errorMessage(*numbered);
    }
    return QString::fromStdString(error.what());
}

bool runReported(gui::Ui& ui, const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const progress::Cancelled& e) {
        // The operator's own choice, not a fault.
        ui.message(QString::fromUtf8(e.what()), gui::Icon::Information);
        return false;
    } catch (const std::exception& e) {
        ui.message(errorMessage(e), gui::Icon::Exclamation);
        return false;
    }
}

bool runCommand(gui::Ui& ui, MainView& main, const std::function<void()>& handler) {
    if (runReported(ui, handler)) {
        return true;
    }
    ui.setScreenPointer(gui::Pointer::Default);
    main.setPointer(gui::Pointer::Default);
    return false;
}

}  // namespace shell
