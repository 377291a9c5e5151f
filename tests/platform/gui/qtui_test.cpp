/*
 * Tests the Qt side of the user interface: message boxes, the screen and window pointers, modal
 * dialogs, and work run under a progress dialog. Each box test first arms whenModal with a
 * callback that acts on the next modal widget to appear. It then makes the blocking QtUi call, so
 * the callback records and answers the box from inside its modal loop. The work tests pair a
 * QTimer on the window's thread with work that spins until the timer has sampled the state. That
 * way each check is taken while the work is known to be running.
 */
#include "platform/gui/qtui.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/gui/icon.h"
#include "platform/progress/progress.h"
#include "tests/support/dialogs.h"
#include "tests/support/print.h"

namespace {

// The title every QtUi here is built with; the message tests expect each box to carry it.
const QString Title = QStringLiteral("Orvane DataBase Maintenance");

using testing_support::whenModal;

// Sends a single key press with no release, straight to the widget. A QMessageBox acts on Return
// and Escape presses.
void press(QWidget& w, Qt::Key key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

// Returns null when the widget is not a message box or has no such button, so the actions below
// then do nothing.
QAbstractButton* buttonOf(QWidget& w, QMessageBox::StandardButton which) {
    auto* box = qobject_cast<QMessageBox*>(&w);
    return box ? box->button(which) : nullptr;
}

// What the modal callback saw of the box while it was up. It is checked after message() returns.
struct Seen {
    QString title;
    QString text;
    QString accessible;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
};

TEST(QtUi, MessageBoxShowsTitleIconAndTextAndAnswers) {
    using Action = std::function<void(QWidget&)>;
    const Action enter = [](QWidget& w) { press(w, Qt::Key_Return); };
    const Action escape = [](QWidget& w) { press(w, Qt::Key_Escape); };
    // Closes the box as its frame's close button does.
    const Action frame = [](QWidget& w) { w.close(); };
    const Action cancel = [](QWidget& w) {
        if (auto* b = buttonOf(w, QMessageBox::Cancel)) {
            b->click();
        }
    };
    const Action yes = [](QWidget& w) {
        if (auto* b = buttonOf(w, QMessageBox::Yes)) {
            b->click();
        }
    };
    struct Case {
        const char* what;
        gui::Icon icon;
        gui::Buttons buttons;
        Action act;
        gui::Answer answer;
        QMessageBox::Icon shownIcon;
        int buttonCount;
    };
    // Enter takes the default button. Escape and closing the frame take the escape answer: Cancel
    // for OK/Cancel, OK for a lone OK, and No for Yes/No, whose default is also No. Exclamation
    // must show as Warning; Question and Information show as themselves.
    const Case cases[] = {
        {"Enter takes the default OK", gui::Icon::Question, gui::Buttons::OkCancel, enter,
         gui::Answer::Ok, QMessageBox::Question, 2},
        {"Escape answers Cancel", gui::Icon::Question, gui::Buttons::OkCancel, escape,
         gui::Answer::Cancel, QMessageBox::Question, 2},
        {"the frame answers Cancel", gui::Icon::Question, gui::Buttons::OkCancel, frame,
         gui::Answer::Cancel, QMessageBox::Question, 2},
        {"Cancel answers Cancel", gui::Icon::Question, gui::Buttons::OkCancel, cancel,
         gui::Answer::Cancel, QMessageBox::Question, 2},
        {"the frame closes an OK box", gui::Icon::Exclamation, gui::Buttons::Ok, frame,
         gui::Answer::Ok, QMessageBox::Warning, 1},
        {"Enter closes an OK box", gui::Icon::Information, gui::Buttons::Ok, enter, gui::Answer::Ok,
         QMessageBox::Information, 1},
        // Replacing a file cannot be undone: only a deliberate Yes does it.
        {"Enter takes the default No", gui::Icon::Question, gui::Buttons::YesNo, enter,
         gui::Answer::No, QMessageBox::Question, 2},
        {"Escape answers No", gui::Icon::Question, gui::Buttons::YesNo, escape, gui::Answer::No,
         QMessageBox::Question, 2},
        {"the frame answers No", gui::Icon::Question, gui::Buttons::YesNo, frame, gui::Answer::No,
         QMessageBox::Question, 2},
        {"Yes answers Yes", gui::Icon::Question, gui::Buttons::YesNo, yes, gui::Answer::Yes,
         QMessageBox::Question, 2},
    };
    // One QtUi serves every case, so each box must leave no modal widget behind (checked at the
    // end) for the next case to start clean.
    gui::QtUi ui(Title, gui::appIcon());
    for (const auto& c : cases) {
        Seen seen;
        // seen and c are captured by reference. Both outlive the message call, which blocks until
        // the callback has answered the box.
        whenModal([&seen, &c](QWidget& w) {
            auto* box = qobject_cast<QMessageBox*>(&w);
            ASSERT_NE(box, nullptr);
            seen = {box->windowTitle(), box->text(), box->accessibleName(), box->icon(),
                    static_cast<int>(box->buttons().size())};
            c.act(w);
        });
        const QString text = QStringLiteral("Copy of 00temp.mdb complete");
        EXPECT_EQ(ui.message(text, c.icon, c.buttons), c.answer) << c.what;
        EXPECT_EQ(seen.title, Title) << c.what;
        EXPECT_EQ(seen.text, text) << c.what;
        // The accessible name must equal the message text, so a screen reader announces the
        // message itself.
        EXPECT_EQ(seen.accessible, text) << c.what;
        EXPECT_EQ(seen.icon, c.shownIcon) << c.what;
        EXPECT_EQ(seen.buttons, c.buttonCount) << c.what;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << c.what;
    }
}

// The screen pointer is the application override cursor. Setting Hourglass twice must still be
// undone by a single Default, and a QtUi destroyed with the hourglass on must leave no override
// behind.
TEST(QtUi, ScreenPointerIsTheOverrideCursor) {
    {
        gui::QtUi ui(Title, QIcon());
        EXPECT_EQ(ui.screenPointer(), gui::Pointer::Default);
        ui.setScreenPointer(gui::Pointer::Hourglass);
        ui.setScreenPointer(gui::Pointer::Hourglass);
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        EXPECT_EQ(ui.screenPointer(), gui::Pointer::Hourglass);

        ui.setScreenPointer(gui::Pointer::Default);
        // Qt's override cursors form a stack. Null here means the second Hourglass added no level,
        // or that Default removed every level.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "one restore undoes it all";
        EXPECT_EQ(ui.screenPointer(), gui::Pointer::Default);

        ui.setScreenPointer(gui::Pointer::Hourglass);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "released with the Ui";
}

// The shape the override cursor shows now, ArrowCursor when none is set.
Qt::CursorShape overrideShape() {
    const QCursor* c = QApplication::overrideCursor();
    return c ? c->shape() : Qt::ArrowCursor;
}

// Runs for both starting screen pointers. While a box is up, the override must show the arrow over
// the window's own hourglass; afterwards the earlier override state must be exactly restored.
TEST(QtUi, AMessageShowsTheNormalPointerAndPutsBackWhatWasThere) {
    // Whatever a command left on (the screen's hourglass, a window's), the
    // box and the windows behind it show the normal pointer while it is up.
    for (const gui::Pointer before : {gui::Pointer::Default, gui::Pointer::Hourglass}) {
        SCOPED_TRACE(before == gui::Pointer::Hourglass ? "hourglass before" : "normal before");
        gui::QtUi ui(Title, QIcon());
        QWidget window;
        ui.setPointer(window, gui::Pointer::Hourglass);
        ui.setScreenPointer(before);
        // Starts as WaitCursor so that a callback that never runs fails the check. BlankCursor
        // marks that no override was set.
        Qt::CursorShape seen = Qt::WaitCursor;
        whenModal([&seen](QWidget& w) {
            // An override, so the window's own hourglass does not show either.
            const QCursor* c = QApplication::overrideCursor();
            seen = c ? c->shape() : Qt::BlankCursor;
            w.close();
        });
        ui.message(QStringLiteral("Compact of events.mdb completed !"), gui::Icon::Information);
        EXPECT_EQ(seen, Qt::ArrowCursor);
        // What was there before is back, and no override of the box's is left.
        if (before == gui::Pointer::Hourglass) {
            EXPECT_EQ(overrideShape(), Qt::WaitCursor);
        } else {
            EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        }
        ui.setScreenPointer(gui::Pointer::Default);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // setPointer sets a window's own cursor, which is separate from the override and must keep
        // the wait cursor.
        EXPECT_EQ(window.cursor().shape(), Qt::WaitCursor) << "the window's own is untouched";
    }
}

TEST(QtUi, TheHourglassShowsWhileWorkRunsAndOnlyThen) {
    // Work that ends, work that throws, and work that lasts until its
    // progress dialog is up (the pointer then says busy over a dialog whose
    // Cancel can be pressed). The work waits for the window's thread to look.
    struct Case {
        const char* what;
        bool throws;
        bool untilDialog;
    };
    const Case cases[] = {
        {"ends", false, false},
        {"throws", true, false},
        {"lasts until the dialog is up", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gui::QtUi ui(Title, QIcon());
        // started is set once the work runs, and looked once the timer has sampled the pointers.
        // The work spins on looked, so the sample falls inside the work. The 10 s deadline bounds
        // the wait if the timer never fires.
        std::atomic<bool> started{false};
        std::atomic<bool> looked{false};
        Qt::CursorShape during = Qt::ArrowCursor;
        gui::Pointer screenDuring = gui::Pointer::Default;
        QTimer look;
        look.setInterval(5);
        QObject::connect(&look, &QTimer::timeout, [&] {
            const bool dialogUp = QApplication::activeModalWidget() != nullptr;
            // Samples only once and only after the work has started. In the dialog case it also
            // waits until a modal widget, the progress dialog, is up.
            if (started.load() && !looked.load() && (!c.untilDialog || dialogUp)) {
                during = overrideShape();
                screenDuring = ui.screenPointer();
                looked.store(true);
            }
        });
        look.start();
        const auto work = [&] {
            started.store(true);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!looked.load() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (c.throws) {
                throw std::runtime_error("disk full");
            }
        };
        if (c.throws) {
            // A throwing work must reach the caller through runWork and still have the pointer
            // restored, which is checked below like the other cases.
            EXPECT_THROW(ui.runWork(work), std::runtime_error);
        } else {
            ui.runWork(work);
        }
        EXPECT_TRUE(looked.load());
        // The pointer must be WaitCursor while plain work runs and BusyCursor once the dialog is
        // up; the screen pointer reads Hourglass either way.
        EXPECT_EQ(during, c.untilDialog ? Qt::BusyCursor : Qt::WaitCursor);
        EXPECT_EQ(screenDuring, gui::Pointer::Hourglass);
        // Whether runWork returns or throws, no override may remain and the screen pointer must be
        // back to Default.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(ui.screenPointer(), gui::Pointer::Default);
    }
}

// The progress dialog up now, null when none is shown.
QWidget* progressDialogUp() {
    // Finds the dialog by its object name among the top-level widgets, counting it only while it
    // is visible.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QStringLiteral("ProgressDialog") && w->isVisible()) {
            return w;
        }
    }
    return nullptr;
}

// Two runWork calls in one ProgressSession must share one dialog. That dialog must stay up between
// the works and under a box shown during a work, and a message after the works must close it
// before the box shows.
TEST(QtUi, ASessionKeepsOneProgressDialogAndClosesItBeforeAMessage) {
    gui::QtUi ui(Title, QIcon());
    gui::ProgressSession session(ui);
    // Each work waits until the window's thread has seen the dialog up.
    std::atomic<bool> seen{false};
    QWidget* dialogs[2] = {nullptr, nullptr};
    int work = 0;
    QTimer look;
    look.setInterval(5);
    bool upAfterABoxDuringWork = false;
    QObject::connect(&look, &QTimer::timeout, [&] {
        // Records the visible dialog once per work, into the slot given by work, while seen is
        // still false.
        if (QWidget* up = progressDialogUp(); up && !seen.load()) {
            dialogs[work] = up;
            if (work == 0) {
                // As the main window asks when closed during work.
                look.stop();
                whenModal([](QWidget& box) { box.close(); });
                ui.message(QStringLiteral("A command is still working. Cancel it ?"),
                           gui::Icon::Question, gui::Buttons::YesNo);
                upAfterABoxDuringWork = progressDialogUp() == up;
                look.start();
            }
            seen.store(true);
        }
    });
    look.start();
    const auto untilSeen = [&] {
        // Reports a progress step from the work; the timer then waits for the session's dialog to
        // appear.
        progress::step("Copying the database");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!seen.load() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    ui.runWork(untilSeen);
    EXPECT_TRUE(upAfterABoxDuringWork) << "a box during a work leaves its dialog";
    EXPECT_NE(progressDialogUp(), nullptr) << "up between the works";
    // Resetting seen and moving to slot 1 makes the timer record the second work's dialog
    // separately, so it can be compared with the first.
    seen = false;
    work = 1;
    ui.runWork(untilSeen);
    ASSERT_NE(dialogs[0], nullptr);
    EXPECT_EQ(dialogs[1], dialogs[0]) << "one dialog for both works";

    QWidget* upUnderTheBox = dialogs[0];
    // The box's callback records which progress dialog is visible underneath it, and that must be
    // none.
    whenModal([&](QWidget& box) {
        upUnderTheBox = progressDialogUp();
        box.close();
    });
    ui.message(QStringLiteral("Copy Events completed !"), gui::Icon::Information);
    EXPECT_EQ(upUnderTheBox, nullptr);
    EXPECT_EQ(progressDialogUp(), nullptr);
}

// setPointer changes only the given window's cursor: Hourglass gives WaitCursor and Default gives
// ArrowCursor.
TEST(QtUi, WindowPointerIsTheWindowsCursor) {
    gui::QtUi ui(Title, QIcon());
    QWidget window;
    ui.setPointer(window, gui::Pointer::Hourglass);
    EXPECT_EQ(window.cursor().shape(), Qt::WaitCursor);
    ui.setPointer(window, gui::Pointer::Default);
    EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);
}

// The same dialog is shown twice. Accepting it must return Accepted, and closing it must return
// Rejected.
TEST(QtUi, ShowModalReturnsTheDialogsResult) {
    gui::QtUi ui(Title, QIcon());
    QDialog dialog;
    whenModal([](QWidget& w) { static_cast<QDialog&>(w).accept(); });
    EXPECT_EQ(ui.showModal(dialog), QDialog::Accepted);
    whenModal([](QWidget& w) { w.close(); });
    EXPECT_EQ(ui.showModal(dialog), QDialog::Rejected);
}

}  // namespace
