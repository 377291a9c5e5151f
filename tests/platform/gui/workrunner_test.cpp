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

// The works of one command in a row share one dialog: it stays up between
// them with Cancel disabled, follows each work's step from 0 %, a Cancel
// taken by one work does not reach the next, and once closed (a message
// follows) the next work waits its half second again.
TEST(WorkSession, OneDialogAcrossTheWorksOfACommand) {
    gui::WorkSession session(nullptr);
    std::atomic<bool> up{false};
    gui::ProgressDialog* first = nullptr;
    const auto untilUp = [&](const char* words) {
        return [&up, words] {
            progress::step(words);
            progress::total(100);
            progress::done(100);
            workUntil(up, 100000);
        };
    };
    session.run(untilUp("Copying the database"), [&](gui::ProgressDialog& dialog) {
        first = &dialog;
        up = true;
    });
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(session.dialog(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(first->cancelButton().isEnabled()) << "nothing to cancel between works";

    // The next work: the same dialog at once, its own step, its percentage
    // from the start, Cancel offered again and taken by this work alone.
    up = false;
    gui::ProgressDialog* second = nullptr;
    QString words;
    int percent = -1;
    const auto cancelAtOnce = [&] {
        progress::step("Compacting");
        progress::total(1000);
        workUntil(up, 100000);  // until the dialog has been looked at
        std::atomic<bool> never{false};
        workUntil(never, 1000);
    };
    EXPECT_THROW(session.run(cancelAtOnce,
                             [&](gui::ProgressDialog& dialog) {
                                 second = &dialog;
                                 // The work steps, then waits: look once it has stepped.
                                 const auto deadline =
                                     std::chrono::steady_clock::now() + std::chrono::seconds(10);
                                 while (!dialog.label().text().startsWith("Compacting") &&
                                        std::chrono::steady_clock::now() < deadline) {
                                     std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                     dialog.update();
                                 }
                                 words = dialog.label().text();
                                 percent = dialog.bar().value();
                                 EXPECT_TRUE(dialog.cancelButton().isEnabled());
                                 dialog.cancelButton().click();
                                 up = true;
                             }),
                 progress::Cancelled);
    EXPECT_EQ(second, first);
    EXPECT_EQ(words, QStringLiteral("Compacting..."));
    EXPECT_EQ(percent, 0);

    std::atomic<bool> done{true};
    EXPECT_NO_THROW(session.run([&] { workUntil(done, 10); })) << "the cancel stayed with its work";

    session.closeDialog();
    EXPECT_EQ(session.dialog(), nullptr);
    bool shown = false;
    session.run([&] { workUntil(done, 10); }, [&](gui::ProgressDialog&) { shown = true; });
    EXPECT_FALSE(shown) << "short work after a close shows no dialog";
    EXPECT_EQ(session.dialog(), nullptr);
}

}  // namespace
