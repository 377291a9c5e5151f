#pragma once

#include "shell/appstate.h"
#include "shell/mainview.h"
#include "platform/gui/ui.h"

namespace shell {

// What every flow works with: the shared state, the main window and the
// desktop seam. Cheap to copy (references only).
struct Context {
    AppState& state;
    MainView& main;
    gui::Ui& ui;
};

}  // namespace shell
