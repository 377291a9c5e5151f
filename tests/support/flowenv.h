#pragma once

#include <filesystem>
#include <string>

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
    FlowEnv() = default;
    // With the current directory a new subfolder `work` of the fresh folder,
    // for tests that keep the files they work on apart from it.
    explicit FlowEnv(const std::string& work) : cwd(madeFolder(dir.file(work))) {}

    static std::string madeFolder(const std::string& path) {
        std::filesystem::create_directories(path);
        return path;
    }

    TempDir dir;
    CurrentDirGuard cwd{dir.path()};
    shell::AppState state;
    FakeMainView main;
    TestUi ui;
    shell::Context ctx{state, main, ui};
};

}  // namespace testing_support
