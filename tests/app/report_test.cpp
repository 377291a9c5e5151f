#include "shell/report.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/db/error.h"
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
    const Case cases[] = {
        {"database",
         [] { throw db::DbError(db::err::Locked, "Could not use 'x.mdb'; file already in use."); },
         QStringLiteral("Could not use 'x.mdb'; file already in use. (Error 3045)")},
        {"other", [] { throw std::runtime_error("out of memory"); },
         QStringLiteral("out of memory")},
    };
    for (const auto& c : cases) {
        testing_support::TestUi ui;
        testing_support::FakeMainView main;
        const bool ok = shell::runCommand(ui, main, [&] {
            ui.setScreenPointer(gui::PointerHourglass);
            main.setPointer(gui::PointerHourglass);
            c.fail();
        });
        EXPECT_FALSE(ok) << c.what;
        ASSERT_EQ(ui.messages.size(), 1u) << c.what;
        EXPECT_EQ(ui.messages[0].text, c.text) << c.what;
        EXPECT_EQ(ui.messages[0].icon, gui::Icon::Exclamation) << c.what;
        EXPECT_EQ(ui.screenPointer(), gui::PointerDefault) << c.what;
        EXPECT_EQ(main.pointers.back(), gui::PointerDefault) << c.what;
    }
}

TEST(RunCommand, AHandlerThatSucceedsKeepsItsPointers) {
    testing_support::TestUi ui;
    testing_support::FakeMainView main;
    EXPECT_TRUE(shell::runCommand(ui, main, [&] { ui.setScreenPointer(gui::PointerHourglass); }));
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(ui.screenPointer(), gui::PointerHourglass);
    EXPECT_TRUE(main.pointers.empty());
}

}  // namespace
