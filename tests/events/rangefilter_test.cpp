/*
 * Tests the events window's date-range check, its filter condition and the rule that enables Copy
 * Events and Delete Events, across several locales. Each test sets a locale and the From and To
 * texts on a fake main view, then calls the events functions through a context bound to the shared
 * state, that view and a recording UI. It then reads back which commands are enabled, how many
 * beeps sounded and what messages were shown. A ticked "All" box makes the boxes' text irrelevant
 * to the outcome.
 */
#include <gtest/gtest.h>

#include "events/rangefilter.h"
#include "shell/appstate.h"
#include "tests/support/fakemain.h"
#include "tests/support/testui.h"

namespace {

using shell::Command;

class RangeFilter : public ::testing::Test {
protected:
    void useLocale(const char* name) { state.Locale = text::DateLocale(QLocale(name)); }
    void setRange(const QString& from, const QString& to) {
        main.from = from;
        main.to = to;
    }
    bool enabled(Command c) const { return main.isEnabled(c); }

    shell::AppState state;
    testing_support::FakeMainView main;
    testing_support::TestUi ui;
    // ctx holds the three members above by reference, so it must be declared after them: members
    // are initialised in declaration order.
    shell::Context ctx{state, main, ui};
};

// A table row; `condition` is compared only for valid cases, so invalid rows carry "".
struct RangeCase {
    const char* locale;
    const char* from;
    const char* to;
    bool valid;
    const char* condition;  // when valid
};

const RangeCase rangeCases[] = {
    // Literals are month first, plain numbers, whatever the typed order.
    {"it_IT", "5/1/2003", "5/1/2003", true,
     "dataevento >= #1/5/2003# AND dataevento <= #1/5/2003#"},
    {"en_US", "1/5/2003", "1/5/2003", true,
     "dataevento >= #1/5/2003# AND dataevento <= #1/5/2003#"},
    {"de_DE", "5.1.2003", "5.1.2003", true,
     "dataevento >= #1/5/2003# AND dataevento <= #1/5/2003#"},
    {"en_GB", "05/01/2003", "05/01/2003", true,
     "dataevento >= #1/5/2003# AND dataevento <= #1/5/2003#"},
    {"it_IT", "1/3/2001", "31/3/2001", true,
     "dataevento >= #3/1/2001# AND dataevento <= #3/31/2001#"},
    {"en_US", "3/1/2001", "3/31/2001", true,
     "dataevento >= #3/1/2001# AND dataevento <= #3/31/2001#"},
    {"it_IT", "1/3/01", "31/3/01", true, "dataevento >= #3/1/2001# AND dataevento <= #3/31/2001#"},
    {"de_DE", "25.12.1999", "25.12.1999", true,
     "dataevento >= #12/25/1999# AND dataevento <= #12/25/1999#"},
    // The year decides first, although day and month of To are smaller.
    {"it_IT", "31/12/2001", "1/1/2002", true,
     "dataevento >= #12/31/2001# AND dataevento <= #1/1/2002#"},
    {"en_US", "12/31/2001", "1/1/2002", true,
     "dataevento >= #12/31/2001# AND dataevento <= #1/1/2002#"},
    // To before From: by a day, by a month with a larger day, by a year.
    {"it_IT", "2/1/2003", "1/1/2003", false, ""},
    {"de_DE", "1.2.2003", "31.1.2003", false, ""},
    {"en_GB", "1/1/2003", "31/12/2002", false, ""},
    {"en_US", "1/2/2003", "1/1/2003", false, ""},
    // Texts that are no dates in the locale.
    {"it_IT", "", "1/1/2003", false, ""},
    {"it_IT", "1/1/2003", "", false, ""},
    {"it_IT", "abc", "1/1/2003", false, ""},
    {"it_IT", "1/1/2003", "31/2/2003", false, ""},
    {"en_US", "31/3/2001", "31/3/2001", false, ""},
};

// Each case is checked three ways: CheckDateRange on the raw texts, then RangeValid and
// BuildRangeFilter reading the boxes, then ApplyEnablingRule setting both buttons, with and
// without a source.
TEST_F(RangeFilter, RangeCheckConditionAndEnablingRule) {
    for (const auto& c : rangeCases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.from + " .. " + c.to);
        useLocale(c.locale);
        setRange(c.from, c.to);
        ui.clear();

        // CheckDateRange is handed the texts directly and beeps once on failure; it agrees with
        // RangeValid only because setRange put the same texts in the boxes.
        EXPECT_EQ(events::CheckDateRange(state.Locale, ui, c.from, c.to), c.valid);
        EXPECT_EQ(ui.beeps, c.valid ? 0 : 1);
        EXPECT_EQ(events::RangeValid(ctx), c.valid);
        if (c.valid) {
            EXPECT_EQ(events::BuildRangeFilter(ctx), QString(c.condition));
        }

        // With a source the range decides; an invalid one beeps once per
        // button, also when no source is selected.
        main.caption = "/data/events.mdb";
        ui.clear();
        events::ApplyEnablingRule(ctx);
        EXPECT_EQ(enabled(Command::CopyEv), c.valid);
        EXPECT_EQ(enabled(Command::Delete), c.valid);
        EXPECT_EQ(ui.beeps, c.valid ? 0 : 2);

        main.caption.clear();
        ui.clear();
        events::ApplyEnablingRule(ctx);
        // Without a source both buttons stay off even for a valid range, yet the beep count still
        // follows the range, so the range is checked whether or not a source is selected.
        EXPECT_FALSE(enabled(Command::CopyEv));
        EXPECT_FALSE(enabled(Command::Delete));
        EXPECT_EQ(ui.beeps, c.valid ? 0 : 2);
        // The enabling rule only beeps; it never shows a message.
        EXPECT_TRUE(ui.messages.empty());
    }
}

// With "All" ticked, unreadable, reversed and valid boxes alike give an empty condition, meaning
// no filter, and enable both buttons without a beep.
TEST_F(RangeFilter, AllTickedIgnoresTheBoxes) {
    useLocale("it_IT");
    main.caption = "/data/events.mdb";
    main.all = true;
    const std::pair<QString, QString> boxes[] = {
        {"abc", ""}, {"2/1/2003", "1/1/2003"}, {"1/3/2001", "31/3/2001"}};
    for (const auto& [from, to] : boxes) {
        SCOPED_TRACE((from + " .. " + to).toStdString());
        setRange(from, to);
        ui.clear();
        EXPECT_TRUE(events::RangeValid(ctx));
        EXPECT_EQ(events::BuildRangeFilter(ctx), QString());
        events::ApplyEnablingRule(ctx);
        EXPECT_TRUE(enabled(Command::CopyEv));
        EXPECT_TRUE(enabled(Command::Delete));
        EXPECT_EQ(ui.beeps, 0);
    }
}

TEST_F(RangeFilter, TickingAllDisablesTheBoxesAndClearingBringsTheirTextBack) {
    useLocale("it_IT");
    main.caption = "/data/events.mdb";
    setRange("2/1/2003", "1/1/2003");

    main.all = true;
    // DataTutte_Click gets the tick state as its argument; main.all is set as well so that the
    // view agrees with it.
    events::DataTutte_Click(ctx, true);
    EXPECT_FALSE(main.datesEnabled);
    EXPECT_TRUE(enabled(Command::CopyEv));
    EXPECT_TRUE(enabled(Command::Delete));
    EXPECT_EQ(ui.beeps, 0);

    // The invalid range typed before counts again once "All" is cleared.
    main.all = false;
    events::DataTutte_Click(ctx, false);
    EXPECT_TRUE(main.datesEnabled);
    // Unticking leaves the typed text as it was, so the reversed 2/1/2003..1/1/2003 range again
    // disables both buttons.
    EXPECT_EQ(main.from, "2/1/2003");
    EXPECT_FALSE(enabled(Command::CopyEv));
    EXPECT_FALSE(enabled(Command::Delete));
    EXPECT_EQ(ui.beeps, 2);
}

TEST_F(RangeFilter, LeavingADateBoxAppliesTheRuleToWhatWasTyped) {
    useLocale("en_US");
    main.caption = "/data/events.mdb";
    // In en_US, 2/28/2001 falls before 3/1/2001, so leaving From applies the rule to a reversed
    // range: two beeps, both buttons off.
    setRange("3/1/2001", "2/28/2001");
    events::Dal_LostFocus(ctx);
    EXPECT_FALSE(enabled(Command::CopyEv));
    EXPECT_FALSE(enabled(Command::Delete));
    EXPECT_EQ(ui.beeps, 2);

    // To equal to From is a valid one-day range; beeps stay at 2 because ui is not cleared and no
    // new beep sounds.
    main.to = "3/1/2001";
    events::Al_LostFocus(ctx);
    EXPECT_TRUE(enabled(Command::CopyEv));
    EXPECT_TRUE(enabled(Command::Delete));
    EXPECT_EQ(ui.beeps, 2);
    EXPECT_EQ(main.from, "3/1/2001");  // the text is neither changed nor reformatted
}

}  // namespace
