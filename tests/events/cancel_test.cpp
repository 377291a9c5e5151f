// Copy Events and Delete Events stopped by the operator: the source keeps
// every event, nothing is left under a final or a work name, one message.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "events/commands.h"
#include "platform/fs/fs.h"
#include "tests/events/fixture.h"

namespace {

using events_test::stamps;
using Strings = std::vector<std::string>;
const QString kCancelled = QStringLiteral("Operation cancelled");

using Cancel = events_test::SourceFixture;

// Stopped while it deletes, the delete is rolled back: the source keeps
// every event, one message says so, and the same command then completes.
TEST_F(Cancel, DeleteStoppedWhileDeletingIsRolledBack) {
    const auto names = events_test::entries(work);
    ui.cancelAt("Deleting the events", 0);

    events::DeleteButton_Click(ctx);

    EXPECT_TRUE(ui.lastCancelHonoured);
    ASSERT_EQ(ui.messages.size(), 2u) << events_test::shown(ui);
    EXPECT_EQ(ui.messages[1].text, kCancelled);
    EXPECT_EQ(ui.messages[1].icon, gui::Icon::Information);
    EXPECT_TRUE(state.EventiDbs.isOpen());
    EXPECT_EQ(events_test::entries(work), names);
    EXPECT_EQ(storedStamps(), sourceStamps);

    ui.clear();
    events::DeleteButton_Click(ctx);
    ASSERT_EQ(ui.messages.size(), 2u) << events_test::shown(ui);
    EXPECT_TRUE(ui.messages[1].text.endsWith("completed !"));
    EXPECT_EQ(storedStamps(), without(events_test::marchStamps));
}

// Once the delete is committed it cannot be undone, so the compaction after
// it is finishing work: a Cancel then is refused and the command completes,
// rather than saying "cancelled" over events that are gone.
TEST_F(Cancel, DeleteCannotBeCancelledOnceTheEventsAreGone) {
    const auto names = events_test::entries(work);
    ui.cancelAt("Compacting", 0);

    events::DeleteButton_Click(ctx);

    EXPECT_FALSE(ui.lastCancelHonoured);
    ASSERT_EQ(ui.messages.size(), 2u) << events_test::shown(ui);
    EXPECT_TRUE(ui.messages[1].text.endsWith("completed !")) << events_test::shown(ui);
    EXPECT_TRUE(state.EventiDbs.isOpen());
    EXPECT_EQ(events_test::entries(work), names);
    EXPECT_EQ(storedStamps(), without(events_test::marchStamps));
}

// The selection of the range in the copy is rolled back when stopped: the
// copy is left whole for the caller to drop.
TEST_F(Cancel, SelectingTheEventsOfACopy) {
    shell::CloseSourceDbs(state, main);
    files::copyFile(source, "copy.mdb");
    shell::RefreshSourceDbs(state);
    ui.cancelAt("Selecting the events", 0);

    EXPECT_FALSE(events::FilterCopiedEvents(ctx, "copy.mdb"));

    EXPECT_TRUE(ui.lastCancelHonoured);
    EXPECT_EQ(ui.texts(), std::vector<QString>{kCancelled});
    EXPECT_EQ(stamps("copy.mdb"), sourceStamps);
}

// Copy Events of a range built directly from the kept rows, stopped as it
// selects them and once they are copied: no destination, no temporary file,
// and then the same command completes.
TEST_F(Cancel, CopyEventsOfARangeBuiltDirectlyLeavesNoFile) {
    for (const int report : {0, 1}) {
        SCOPED_TRACE(report);
        ui.clear();
        state.DestFileName = "march.mdb";
        const auto names = events_test::entries(work);
        ui.cancelAt("Selecting the events", report);

        events::CopyEventsToDestination(ctx);

        EXPECT_TRUE(ui.lastCancelHonoured);
        EXPECT_EQ(ui.texts(), std::vector<QString>{kCancelled});
        EXPECT_EQ(events_test::entries(work), names);
        EXPECT_TRUE(state.EventiDbs.isOpen());
    }
    ui.clear();
    events::CopyEventsToDestination(ctx);
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_TRUE(ui.texts().back().endsWith("completed !")) << events_test::shown(ui);
    EXPECT_EQ(events::LastCopyRoute(), events::CopyRoute::Direct);
    EXPECT_EQ(stamps(work + "/march.mdb"), events_test::marchStamps);
    EXPECT_EQ(ui.reports.back().percent, 100);
}

// Copy Events of every event stopped while it copies: no destination.
TEST_F(Cancel, CopyEventsOfEveryEventLeavesNoDestination) {
    main.all = true;
    state.DestFileName = "all.mdb";
    const auto names = events_test::entries(work);
    ui.cancelAt("Copying the database", 1);

    events::CopyEventsToDestination(ctx);

    EXPECT_TRUE(ui.lastCancelHonoured);
    EXPECT_EQ(ui.texts(), std::vector<QString>{kCancelled});
    EXPECT_EQ(events_test::entries(work), names);
    EXPECT_TRUE(state.EventiDbs.isOpen());
    EXPECT_EQ(storedStamps(), sourceStamps);
}

}  // namespace
