#pragma once

#include "shell/appstate.h"
#include "shell/context.h"
#include "tests/support/fakemain.h"
#include "tests/support/tempdir.h"
#include "tests/support/testui.h"

namespace testing_support {

// What a test of one flow needs: a fresh folder that is the current
// directory, the program's state, a main view without a window, a recording
// Ui, and the context the flows take.
struct FlowEnv {
    TempDir dir;
    CurrentDirGuard cwd{dir.path()};
    shell::AppState state;
    FakeMainView main;
    TestUi ui;
    shell::Context ctx{state, main, ui};
};

}  // namespace testing_support
