#pragma once

#include <QString>
#include <exception>
#include <functional>

#include "platform/error/numbered_error.h"
#include "platform/gui/ui.h"
#include "shell/mainview.h"

namespace shell {

// The operator's text of an error of any layer: its own text and number,
// the same for the engine's, the file layer's and the import's errors.
QString errorMessage(const errors::NumberedError& error);
// Any other failure shows its text alone.
QString errorMessage(const std::exception& error);

// Runs a step whose failures no routine traps (refreshing or closing data
// sources, for instance). A failure is shown to the operator with the
// error's text and the exclamation icon, and the program goes on. Returns
// true when the step ran without error.
bool runReported(gui::Ui& ui, const std::function<void()>& step);

// Runs a handler of the main window as runReported does. A handler that
// failed half-way may have left the hourglass on: both the screen's and the
// main window's pointers are put back to the default, so the window stays
// usable. Returns true when the handler ran without error.
bool runCommand(gui::Ui& ui, MainView& main, const std::function<void()>& handler);

}  // namespace shell
