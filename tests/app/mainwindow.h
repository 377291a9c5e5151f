#pragma once

#include <gtest/gtest.h>

#include <QWidget>
#include <functional>
#include <memory>

#include "app/scarica.h"
#include "platform/gui/twips.h"
#include "shell/appstate.h"
#include "tests/support/dialogs.h"
#include "tests/support/tempdir.h"
#include "tests/support/testui.h"

namespace app_test {

// The main window on a fresh folder that is the current directory (where
// operator.mdb lives), with a stand-in start-up window and a recording Ui.
// Tests arrange the folder and the state first, then open the window.
class MainWindowTest : public ::testing::Test {
protected:
    testing_support::TempDir dir;
    testing_support::CurrentDirGuard cwd{dir.path()};
    shell::AppState state;
    testing_support::TestUi ui;
    QWidget base;
    std::unique_ptr<app::Scarica> window;

    // `quit` stands in for ending the program.
    void openWindow(std::function<void()> quit = [] {}) {
        gui::setFixedClientSize(base, 7365, 4020);
        base.show();
        window = std::make_unique<app::Scarica>(state, ui, base, std::move(quit));
    }

    template <typename T = QWidget>
    static T* child(QWidget& parent, const char* name) {
        return testing_support::find<T>(parent, name);
    }
    template <typename T = QWidget>
    T* control(const char* name) {
        return child<T>(*window, name);
    }
};

}  // namespace app_test
