/*
 * Tests Delete Events by driving events::DeleteButton_Click on the fixture's source. The question
 * is answered OK unless a test queues Cancel. Tests read what is left through storedStamps, which
 * closes the source and reopens it, and check the question and final messages, the other tables, a
 * freelist of zero after compaction and a work folder holding only operator.mdb. The debug log
 * shows whether the file was rebuilt from the events kept or went by DELETE and compaction.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include <algorithm>

#include "dbfiles/fileops.h"
#include "events/commands.h"
#include "platform/fs/fs.h"
#include "platform/text/numbers.h"
#include "tests/events/fixture.h"
#include "tests/support/pointers.h"
#include "tools/sampledb.h"

namespace {

using events_test::stamps;
using Strings = std::vector<std::string>;
using testing_support::expectHourglassOnlyDuringWork;

using DeleteEvents = events_test::SourceFixture;

// The range removes exactly the four marchStamps. Every generated event is in 2000, and the other
// edge stamps lie outside 1/3/2001 to midnight of 31/3/2001.
TEST_F(DeleteEvents, RangeDeletesFromTheFromDayToMidnightOfTheToDay) {
    events::DeleteButton_Click(ctx);

    ASSERT_EQ(ui.messages.size(), 2u) << events_test::shown(ui);
    EXPECT_EQ(ui.messages[0].text, "Delete events from 01/03/2001 to 31/03/2001 ?");
    EXPECT_EQ(ui.messages[0].icon, gui::Icon::Question);
    EXPECT_EQ(ui.messages[0].buttons, gui::Buttons::OkCancel);
    EXPECT_EQ(ui.messages[1].text, "Delete events from 01/03/2001 to 31/03/2001 completed !");
    EXPECT_EQ(ui.messages[1].icon, gui::Icon::Information);
    expectHourglassOnlyDuringWork(main, ui, true);
    testing_support::expectOneProgressSession(ui);
    EXPECT_TRUE(state.EventiDbs.isOpen());
    EXPECT_TRUE(state.OperatoriDbs.isOpen());

    const Strings rest = storedStamps();
    EXPECT_EQ(rest, without(events_test::marchStamps));
    EXPECT_EQ(rest.size(), sourceStamps.size() - events_test::marchStamps.size());
}

// "All" takes no dates, and the compaction must leave the other tables, no free pages and a file
// under half its old size.
TEST_F(DeleteEvents, AllEventsGoAndTheFileShrinks) {
    main.all = true;
    main.to = "garbage";  // ignored while "All" is ticked
    const auto sizeBefore = std::filesystem::file_size(source);

    events::DeleteButton_Click(ctx);

    EXPECT_EQ(ui.texts(), (std::vector<QString>{"Delete all events : are you sure ?",
                                                "Delete of all events completed !"}));
    EXPECT_TRUE(storedStamps().empty());
    shell::CloseSourceDbs(state, main);
    EXPECT_EQ(events_test::otherTables(source), sourceOthers);
    EXPECT_EQ(events_test::freePages(source), 0);
    EXPECT_LT(std::filesystem::file_size(source) * 2, sizeBefore);
    // The compaction's files do not stay in the current directory.
    EXPECT_EQ(events_test::entries(work), std::set<std::string>{"operator.mdb"});
}

// Every event, or most of them, goes by rebuilding the file from the events
// kept; a few by the DELETE and a compaction; a file whose eventi has a
// trigger always by the DELETE. The same events, tables and compact file
// either way.
TEST_F(DeleteEvents, EveryRouteLeavesTheSameCompactFile) {
    // gone holds inclusive bounds compared as strings. The pair "" and "~" spans every stamp,
    // because each stamp starts with a digit, which sorts after the empty string and before '~'.
    struct Case {
        const char* what;
        bool all;
        const char* from;
        const char* to;
        const char* gone[2];  // the stamps deleted: from, to (inclusive)
        bool trigger;
        const char* route;  // the end of the debug line
    };
    const Case cases[] = {
        {"all events", true, "", "", {"", "~"}, false, " rebuilt from the events kept"},
        {"most events",
         false,
         "1/1/2000",
         "31/12/2000",
         {"2000-01-01 00:00:00", "2000-12-31 00:00:00"},
         false,
         " rebuilt from the events kept"},
        {"a month",
         false,
         "1/3/2001",
         "31/3/2001",
         {"2001-03-01 00:00:00", "2001-03-31 00:00:00"},
         false,
         " by delete and compaction: most events stay"},
        {"all events, eventi with a trigger",
         true,
         "",
         "",
         {"", "~"},
         true,
         " by delete and compaction: the file's shape does not allow a rebuild"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case restores the source: it empties eventi, drops any stamped trigger left by the
        // case before and puts the original stamps back, so every case starts from the same
        // events.
        shell::CloseSourceDbs(state, main);
        events_test::exec(source, "DELETE FROM eventi; DROP TRIGGER IF EXISTS stamped;");
        sampledb::addEvents(source, sourceStamps);
        shell::RefreshSourceDbs(state);
        if (c.trigger) {
            takeTheSteps();
        }
        main.all = c.all;
        main.from = c.from;
        main.to = c.to;
        ui.clear();
        main.pointers.clear();
        events_test::DebugLog log;

        events::DeleteButton_Click(ctx);

        ASSERT_EQ(ui.messages.size(), 2u) << events_test::shown(ui);
        EXPECT_TRUE(ui.messages[1].text.endsWith(" completed !")) << events_test::shown(ui);
        // Each run logs exactly one debug line: the caption followed by the route text of its
        // case.
        EXPECT_EQ(log.lines, std::vector<QString>{"Delete Events of " + main.caption + c.route});
        expectHourglassOnlyDuringWork(main, ui, true);
        testing_support::expectOneProgressSession(ui);
        EXPECT_TRUE(state.EventiDbs.isOpen());
        Strings kept;
        // Comparing stamps as strings works here because the form "YYYY-MM-DD hh:mm:ss" sorts in
        // time order.
        std::copy_if(sourceStamps.begin(), sourceStamps.end(), std::back_inserter(kept),
                     [&](const std::string& s) { return s < c.gone[0] || s > c.gone[1]; });
        EXPECT_EQ(storedStamps(), kept);
        shell::CloseSourceDbs(state, main);
        EXPECT_EQ(events_test::otherTables(source), sourceOthers);
        EXPECT_EQ(events_test::freePages(source), 0);
        EXPECT_TRUE(testing_support::intact(source));
        EXPECT_EQ(events_test::entries(work), std::set<std::string>{"operator.mdb"});
        shell::RefreshSourceDbs(state);
    }
}

TEST_F(DeleteEvents, ARebuildThatFailsBeforeTheReplacementDeletesNothing) {
    main.all = true;
    {
        // The fault is scoped, so the hook and the fault are cleared before the checks below read
        // the source.
        events_test::WriteFaultFrom fault(dbfiles::CompactStep::KeepOld, EIO);
        events::DeleteButton_Click(ctx);
    }

    EXPECT_EQ(ui.texts(), (std::vector<QString>{"Delete all events : are you sure ?",
                                                "Error deleting database : 57"}));
    expectHourglassOnlyDuringWork(main, ui, true);
    EXPECT_TRUE(state.EventiDbs.isOpen());
    // Failing before the replacement, the rebuild leaves every event in place and no work files
    // behind.
    EXPECT_EQ(storedStamps(), sourceStamps);
    EXPECT_EQ(events_test::entries(work), std::set<std::string>{"operator.mdb"});
}

// A range with no events runs the delete anyway and reports completion, with the 1990 dates in the
// message.
TEST_F(DeleteEvents, RangeWithoutEventsStillCompletes) {
    main.from = "1/1/1990";
    main.to = "31/12/1990";

    events::DeleteButton_Click(ctx);

    ASSERT_EQ(ui.messages.size(), 2u) << events_test::shown(ui);
    EXPECT_EQ(ui.messages[1].text, "Delete events from 01/01/1990 to 31/12/1990 completed !");
    EXPECT_EQ(storedStamps(), sourceStamps);
}

TEST_F(DeleteEvents, CancelOrClosingTheQuestionDeletesNothing) {
    // TestUi answers a closed box as Cancel, as the real one does.
    for (bool all : {false, true}) {
        SCOPED_TRACE(all ? "all" : "range");
        main.all = all;
        ui.clear();
        main.pointers.clear();
        state.EventiDbs.Close();  // the refresh after Cancel opens it again
        // Cancel stops the command after the question, so only that one message may appear and
        // nothing may be deleted.
        ui.answer(gui::Answer::Cancel);

        events::DeleteButton_Click(ctx);

        EXPECT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].icon, gui::Icon::Question);
        EXPECT_TRUE(main.pointers.empty());
        EXPECT_TRUE(state.EventiDbs.isOpen());
        EXPECT_EQ(storedStamps(), sourceStamps);
    }
}

TEST_F(DeleteEvents, AFailingStatementDeletesNothingAndSkipsTheCompaction) {
    // The trigger aborts every DELETE on eventi, so both the range and "All" must fail, delete
    // nothing and skip the compaction, which leaves no work files.
    alterSource(
        "CREATE TRIGGER keep BEFORE DELETE ON eventi BEGIN SELECT RAISE(ABORT, 'kept'); END;");
    for (bool all : {false, true}) {
        SCOPED_TRACE(all ? "all" : "range");
        main.all = all;
        ui.clear();
        main.pointers.clear();

        events::DeleteButton_Click(ctx);

        ASSERT_EQ(ui.messages.size(), 2u) << events_test::shown(ui);
        EXPECT_TRUE(ui.messages[1].text.startsWith("Error deleting database : "))
            << events_test::shown(ui);
        EXPECT_EQ(ui.messages[1].icon, gui::Icon::Exclamation);
        expectHourglassOnlyDuringWork(main, ui, true);
        EXPECT_EQ(storedStamps(), sourceStamps);
        EXPECT_EQ(events_test::entries(work), std::set<std::string>{"operator.mdb"});
    }
}

TEST_F(DeleteEvents, AFailedCompactionKeepsTheDeletion) {
    {
        // The DELETE commits first, and the write fault strikes only at the compaction's KeepOld
        // step.
        events_test::WriteFaultFrom fault(dbfiles::CompactStep::KeepOld, EIO);
        events::DeleteButton_Click(ctx);
    }

    ASSERT_EQ(ui.messages.size(), 2u) << events_test::shown(ui);
    EXPECT_TRUE(ui.messages[1].text.startsWith("Error compacting DataBase ! : "));
    expectHourglassOnlyDuringWork(main, ui, true);
    // The source stands under its own name, opened again, without March.
    EXPECT_TRUE(state.EventiDbs.isOpen());
    EXPECT_EQ(storedStamps(), without(events_test::marchStamps));
}

TEST_F(DeleteEvents, MessagesShowTheDatesInTheShortForm) {
    useLocale("en_US");
    main.from = "3/1/01";
    main.to = "3/31/2001";
    // The answer is Cancel, so only the question appears, with the dates typed month first and
    // shown in the short form.
    ui.answer(gui::Answer::Cancel);

    events::DeleteButton_Click(ctx);

    const auto& l = state.Locale;
    EXPECT_EQ(ui.texts(), std::vector<QString>{"Delete events from " + l.shortDate({2001, 3, 1}) +
                                               " to " + l.shortDate({2001, 3, 31}) + " ?"});
}

TEST_F(DeleteEvents, StatementOnAClosedSourceIsReported) {
    shell::CloseSourceDbs(state, main);
    // Called directly while the source is closed, DeleteEvents fails and reports the
    // db::err::NotOpen number.
    EXPECT_FALSE(events::DeleteEvents(ctx, "DELETE FROM eventi "));
    EXPECT_EQ(ui.texts(), std::vector<QString>{"Error deleting database :" +
                                               text::numberText(db::err::NotOpen)});
    EXPECT_EQ(stamps(source), sourceStamps);
}

}  // namespace
