/*
 * Checks that runCommand turns any exception escaping a handler into a single exclamation message
 * and returns false, resetting both the screen pointer and the main view's pointer to the default.
 * A handler that returns normally yields true and leaves the pointers as it set them. Each failing
 * handler first sets both pointers to the hourglass, so the reset can be seen.
 */
#include "shell/report.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/access/error.h"
#include "platform/db/error.h"
#include "platform/fs/fs.h"
#include "tests/support/fakemain.h"
#include "tests/support/print.h"
#include "tests/support/testui.h"

namespace {

TEST(RunCommand, AnEscapingErrorBecomesAMessageAndThePointersAreReset) {
    struct Case {
        const char* what;
        std::function<void()> fail;
        QString text;
    };
    // Errors that carry a number read as their text followed by "(Error N)"; a plain
    // std::runtime_error shows only its what() text.
    const Case cases[] = {
        {"database",
         [] { throw db::DbError(db::err::Locked, "Could not use 'x.mdb'; file already in use."); },
         QStringLiteral("Could not use 'x.mdb'; file already in use. (Error 3045)")},
        // Each layer's numbered error reads the same way: its text, then its number.
        {"file",
         [] { throw files::FsError(files::err::DiskFull, "Disk full while writing /d/x.mdb"); },
         QStringLiteral("Disk full while writing /d/x.mdb (Error 61)")},
        {"import",
         [] { throw accessdb::ImportError(accessdb::err::Corrupt, "'/d/a.mdb' is damaged."); },
         QStringLiteral("'/d/a.mdb' is damaged. (Error 3049)")},
        {"other", [] { throw std::runtime_error("out of memory"); },
         QStringLiteral("out of memory")},
    };
    for (const auto& c : cases) {
        // A fresh UI and main view for each case, so messages and pointer records never carry
        // over.
        testing_support::TestUi ui;
        testing_support::FakeMainView main;
        const bool ok = shell::runCommand(ui, main, [&] {
            ui.setScreenPointer(gui::Pointer::Hourglass);
            main.setPointer(gui::Pointer::Hourglass);
            c.fail();
        });
        EXPECT_FALSE(ok) << c.what;
        ASSERT_EQ(ui.messages.size(), 1u) << c.what;
        EXPECT_EQ(ui.messages[0].text, c.text) << c.what;
        EXPECT_EQ(ui.messages[0].icon, gui::Icon::Exclamation) << c.what;
        EXPECT_EQ(ui.screenPointer(), gui::Pointer::Default) << c.what;
        // The last pointer the main view was given is checked, since its record keeps every
        // change.
        EXPECT_EQ(main.pointers.back(), gui::Pointer::Default) << c.what;
    }
}

TEST(RunCommand, AHandlerThatSucceedsKeepsItsPointers) {
    testing_support::TestUi ui;
    testing_support::FakeMainView main;
    EXPECT_TRUE(shell::runCommand(ui, main, [&] { ui.setScreenPointer(gui::Pointer::Hourglass); }));
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(ui.screenPointer(), gui::Pointer::Hourglass);
    // When nothing fails, the main view receives no pointer call at all.
    EXPECT_TRUE(main.pointers.empty());
}

}  // namespace
