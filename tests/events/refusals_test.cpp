#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "events/commands.h"
#include "tests/events/fixture.h"

namespace {

using Names = std::set<std::string>;

// Both event commands refuse to start, with one beep and nothing touched,
// when the window's state allows no literal: a date box holding a text that
// is no date (typed since the buttons were last updated), a reversed range,
// or no source selected.
class Refusals : public events_test::SourceFixture {};

TEST_F(Refusals, BothEventCommandsRefuseWithOneBeepAndTouchNothing) {
    struct Command {
        const char* name;
        std::function<void(const shell::Context&)> click;
    };
    const Command commands[] = {
        {"Copy Events", events::CopyEvButton_Click},
        {"Delete Events", events::DeleteButton_Click},
    };
    struct Case {
        const char* what;
        const char* from;
        const char* to;
        bool source;  // a source selected (the main window's caption names it)
    };
    const Case cases[] = {
        {"To is no date", "1/3/2001", "garbage", true},
        {"From is no date", "garbage", "31/3/2001", true},
        {"From is empty", "", "31/3/2001", true},
        {"reversed by a day", "2/3/2001", "1/3/2001", true},
        {"reversed across months", "1/4/2001", "31/3/2001", true},
        {"no source", "1/3/2001", "31/3/2001", false},
    };
    const QString selected = main.caption;
    for (const Command& command : commands) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(command.name) + ": " + c.what);
            main.from = c.from;
            main.to = c.to;
            main.caption = c.source ? selected : QString();
            main.pointers.clear();
            ui.clear();

            command.click(ctx);

            EXPECT_EQ(ui.beeps, 1);
            EXPECT_EQ(ui.modalsShown, 0);
            EXPECT_TRUE(ui.messages.empty()) << events_test::shown(ui);
            EXPECT_TRUE(main.pointers.empty());
            EXPECT_EQ(events_test::entries(work), Names{"operator.mdb"});
            EXPECT_TRUE(state.EventiDbs.isOpen());
            main.caption = selected;  // so that the source is closed for the look
            EXPECT_EQ(storedStamps(), sourceStamps);
        }
    }
    shell::CloseSourceDbs(state, main);
    EXPECT_EQ(events_test::otherTables(source), sourceOthers);
}

}  // namespace
