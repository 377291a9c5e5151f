// Closing the main window while a command works: the operator is asked
// whether to cancel it first, and the window never goes away half way.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/gui/workrunner.h"
#include "tests/app/mainwindow.h"

namespace {

class CloseDuringWork : public app_test::MainWindowTest {};

// Work that runs until it is cancelled or released, at most 20 s.
void workUntil(const std::atomic<bool>& released) {
    progress::step("Compacting");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        progress::checkpoint();
        if (released.load() || std::chrono::steady_clock::now() > deadline) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST_F(CloseDuringWork, AsksToCancelAndKeepsTheWindow) {
    for (const gui::Answer answer : {gui::Answer::Yes, gui::Answer::No}) {
        SCOPED_TRACE(answer == gui::Answer::Yes ? "Yes" : "No");
        bool quit = false;
        openWindow([&] { quit = true; });
        window->show();
        ui.clear();
        ui.answer(answer);
        progress::Tracker tracker;
        std::atomic<bool> released{false};
        bool cancelledOnClose = false;
        auto closeNow = [&](gui::ProgressDialog&) {
            window->close();
            cancelledOnClose = tracker.snapshot().cancelRequested;
            released = true;  // a work not cancelled ends by itself
        };
        bool cancelled = false;
        try {
            gui::runOnWorker([&] { workUntil(released); }, tracker, window.get(), closeNow);
        } catch (const progress::Cancelled&) {
            cancelled = true;
        }
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text, "A command is still working. Cancel it ?");
        EXPECT_EQ(ui.messages[0].buttons, gui::Buttons::YesNo);
        EXPECT_EQ(cancelled, answer == gui::Answer::Yes);
        EXPECT_EQ(cancelledOnClose, answer == gui::Answer::Yes);
        EXPECT_FALSE(quit);
        EXPECT_TRUE(window->isVisible());

        // With nothing running, closing ends the program as before.
        ui.clear();
        window->close();
        EXPECT_TRUE(quit);
        EXPECT_TRUE(ui.messages.empty());
    }
}

}  // namespace
