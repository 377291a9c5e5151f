#include "platform/gui/workrunner.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

// Long work as the engine does it: steps of known size, reported, with a
// safe point after each unit. `until` ends it early, and the bound ensures
// no test hangs.
void workUntil(const std::atomic<bool>& until, long long units = 1000000) {
    progress::step("Compacting");
    progress::total(units);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (long long i = 0; i < units && !until.load(); ++i) {
        progress::done(i);
        progress::checkpoint();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("test work ran too long");
        }
    }
    progress::done(units);
}

TEST(WorkRunner, ShortWorkShowsNoDialogAndItsFailureComesBack) {
    progress::Tracker tracker;
    bool shown = false;
    EXPECT_THROW(gui::runOnWorker([] { throw std::runtime_error("disk on fire"); }, tracker,
                                  nullptr, [&](gui::ProgressDialog&) { shown = true; }),
                 std::runtime_error);
    EXPECT_FALSE(shown);
    EXPECT_EQ(gui::runningWork(), nullptr);
}

// Cancel on the dialog, and Escape, each stop the work at its next safe
// point; the dialog then says so and offers no second Cancel.
TEST(WorkRunner, CancelAndEscapeStopTheWorkAtItsNextSafePoint) {
    for (const bool byEscape : {false, true}) {
        SCOPED_TRACE(byEscape ? "Escape" : "Cancel");
        progress::Tracker tracker;
        std::atomic<bool> never{false};
        bool shown = false;
        QString label;
        bool cancelEnabled = true;
        auto onShown = [&](gui::ProgressDialog& dialog) {
            shown = true;
            EXPECT_TRUE(dialog.isModal());
            EXPECT_TRUE(dialog.cancelButton().isEnabled());
            EXPECT_EQ(gui::runningWork(), &tracker);
            if (byEscape) {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(&dialog, &escape);
            } else {
                dialog.cancelButton().click();
            }
            label = dialog.label().text();
            cancelEnabled = dialog.cancelButton().isEnabled();
        };
        EXPECT_THROW(gui::runOnWorker([&] { workUntil(never); }, tracker, nullptr, onShown),
                     progress::Cancelled);
        EXPECT_TRUE(shown);
        EXPECT_EQ(label, QStringLiteral("Cancelling..."));
        EXPECT_FALSE(cancelEnabled);
        EXPECT_EQ(gui::runningWork(), nullptr);
    }
}

// While a file is put in place the dialog says it is finishing, Cancel is
// disabled, Escape changes nothing, and the work completes.
TEST(WorkRunner, FinishingWorkCannotBeCancelled) {
    progress::Tracker tracker;
    std::atomic<bool> release{false};
    auto work = [&] {
        progress::step("Replacing the file");
        progress::finishing();
        workUntil(release, 100000);
    };
    bool checked = false;
    auto onShown = [&](gui::ProgressDialog& dialog) {
        dialog.update();
        EXPECT_FALSE(dialog.cancelButton().isEnabled());
        EXPECT_TRUE(dialog.label().text().contains(QStringLiteral("finishing")));
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &escape);
        EXPECT_FALSE(tracker.snapshot().cancelRequested);
        checked = true;
        release = true;
    };
    EXPECT_NO_THROW(gui::runOnWorker(work, tracker, nullptr, onShown));
    EXPECT_TRUE(checked);
    EXPECT_EQ(tracker.snapshot().percent(), 100);
}

}  // namespace
