#pragma once

#include "app/appstate.h"
#include "app/mainview.h"
#include "platform/gui/ui.h"

namespace app {

// What every flow works with: the shared state, the main window and the
// desktop seam. Cheap to copy (references only).
struct Context {
    AppState& state;
    MainView& main;
    gui::Ui& ui;
};

}  // namespace app
