// Long work of the file commands stopped by the operator at each safe point:
// nothing lost, nothing left, one message, and the command works again.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "dbfiles/commands.h"
#include "dbfiles/destfile.h"
#include "dbfiles/fileops.h"
#include "platform/gui/workrunner.h"
#include "tests/dbfiles/fixture.h"

namespace {

using dbfiles_test::countEvents;
using dbfiles_test::Env;
using dbfiles_test::intact;
using dbfiles_test::makeEvents;
using testing_support::readFile;
namespace fs = std::filesystem;

const QString kCancelled = QStringLiteral("Operation cancelled");

// Within each step the reported amount never goes back, and every step that
// knew its amount ended at 100 %.
void expectMonotonicToTheEnd(const std::vector<testing_support::TestUi::Report>& reports) {
    ASSERT_FALSE(reports.empty());
    for (size_t i = 1; i < reports.size(); ++i) {
        const auto& before = reports[i - 1];
        const auto& now = reports[i];
        if (now.words == before.words && now.done != 0) {
            EXPECT_GE(now.done, before.done) << now.words << " at report " << i;
            EXPECT_GE(now.percent, before.percent) << now.words << " at report " << i;
        }
        const bool lastOfStep = i + 1 == reports.size() || reports[i + 1].words != now.words;
        if (lastOfStep && now.total > 0) {
            EXPECT_EQ(now.percent, 100) << now.words;
        }
    }
}

struct CancelPoint {
    const char* words;
    int report;
};

// A compaction stopped as it begins, once the copy is under way (SQLite's
// progress handler interrupts the statement), and just before the old file
// is kept and the new one put in place.
TEST(CancelCompaction, AtEachSafePointKeepsTheFileAndLeavesNoWorkFile) {
    const CancelPoint points[] = {{"Compacting", 0}, {"Compacting", 1}, {"Replacing the file", 0}};
    for (const CancelPoint& point : points) {
        SCOPED_TRACE(std::string(point.words) + " " + std::to_string(point.report));
        Env env;
        const std::string db = env.dir.file("events.mdb");
        makeEvents(db, 3000);
        testing_support::exec(db, "DELETE FROM eventi WHERE id > 1000");
        const std::string before = readFile(db);
        const auto names = testing_support::entries(env.dir.path());

        env.ui.cancelAt(point.words, point.report);
        EXPECT_FALSE(dbfiles::CompactDb(env.ctx, env.path("events.mdb")));

        EXPECT_TRUE(env.ui.lastCancelHonoured);
        ASSERT_EQ(env.ui.messages.size(), 1u);
        EXPECT_EQ(env.ui.messages[0].text, kCancelled);
        EXPECT_EQ(env.ui.messages[0].icon, gui::Icon::Information);
        EXPECT_EQ(readFile(db), before);
        // The work files and the lock that owned them are gone.
        EXPECT_EQ(testing_support::entries(env.dir.path()), names);

        // The same command again, after the cancel, does its work.
        env.ui.clear();
        ASSERT_TRUE(dbfiles::CompactDb(env.ctx, env.path("events.mdb"))) << env.ui.messages.size();
        EXPECT_TRUE(env.ui.messages.empty());
        EXPECT_EQ(countEvents(db), 1000);
        EXPECT_TRUE(intact(db));
        EXPECT_LT(fs::file_size(db), before.size());
        EXPECT_EQ(testing_support::entries(env.dir.path()), names);
        expectMonotonicToTheEnd(env.ui.reports);
    }
}

// Copy DataBase stopped before a byte is copied and once the copy is whole
// but not yet under its name: the destination is as before (absent, or the
// file it replaced), and no partial file is left beside it.
TEST(CancelCopyDataBase, LeavesTheDestinationAsItWasAndTheSourceOpen) {
    const CancelPoint points[] = {{"Copying the database", 0}, {"Copying the database", 1}};
    for (const CancelPoint& point : points) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(std::string(point.words) + " " + std::to_string(point.report) +
                         (existing ? " over an existing file" : " to a new file"));
            Env env;
            env.makeOperators();
            makeEvents(env.dir.file("events.mdb"), 2000);
            if (existing) {
                makeEvents(env.dir.file("copy.mdb"), 10);
            }
            env.selectSource(env.path("events.mdb"));
            const std::string source = readFile(env.dir.file("events.mdb"));
            const auto names = testing_support::entries(env.dir.path());
            const std::string old = existing ? readFile(env.dir.file("copy.mdb")) : "";

            env.ui.cancelAt(point.words, point.report);
            dbfiles::CopyToDestination(env.ctx, env.path("copy.mdb"));

            EXPECT_TRUE(env.ui.lastCancelHonoured);
            EXPECT_EQ(env.ui.texts().back(), kCancelled);
            EXPECT_EQ(env.ui.messages.back().icon, gui::Icon::Information);
            EXPECT_EQ(env.ui.messages.size(), existing ? 2u : 1u);  // after the Replace question
            EXPECT_EQ(readFile(env.dir.file("events.mdb")), source);
            EXPECT_EQ(testing_support::entries(env.dir.path()), names);
            if (existing) {
                EXPECT_EQ(readFile(env.dir.file("copy.mdb")), old);
            }
            EXPECT_TRUE(env.state.EventiDbs.isOpen());

            env.ui.clear();
            dbfiles::CopyToDestination(env.ctx, env.path("copy.mdb"));
            EXPECT_TRUE(env.ui.texts().back().endsWith("completed!"));
            EXPECT_EQ(readFile(env.dir.file("copy.mdb")), source);
            expectMonotonicToTheEnd(env.ui.reports);
        }
    }
}

// Repair through the selection dialog, stopped as it begins to rebuild and
// at the last safe point before the original is replaced: the file is as it
// was, no work file is left, the dialog closes with the one message under the
// normal pointer, the earlier source is open again, and a second repair works.
TEST(CancelRepair, ThroughTheSelectionDialogKeepsTheFileAsItWas) {
    const CancelPoint points[] = {{"Repairing", 0}, {"Replacing the file", 0}};
    for (const CancelPoint& point : points) {
        SCOPED_TRACE(point.words);
        Env env;
        env.makeSource("source.mdb", 10);
        makeEvents(env.dir.file("damaged.mdb"), 300);
        const std::string before = readFile(env.dir.file("damaged.mdb"));
        const auto names = testing_support::entries(env.dir.path());
        const QString chosen = env.path("damaged.mdb");
        bool closed = false;
        const auto choose = [&](QDialog& d) {
            d.findChild<QLineEdit*>("NomeFile")->setText(chosen);
            d.findChild<QPushButton*>("SelectFile")->click();
            closed = !d.isVisible();
        };

        env.ui.onModal(choose);
        env.ui.cancelAt(point.words, point.report);
        dbfiles::RepairButton_Click(env.ctx);

        EXPECT_TRUE(env.ui.lastCancelHonoured);
        EXPECT_TRUE(closed);
        ASSERT_EQ(env.ui.messages.size(), 1u);
        EXPECT_EQ(env.ui.messages[0].text, kCancelled);
        EXPECT_EQ(env.ui.messages[0].icon, gui::Icon::Information);
        EXPECT_EQ(env.ui.messages[0].screenPointer, gui::Pointer::Default);
        EXPECT_EQ(env.ui.screenPointer(), gui::Pointer::Default);
        EXPECT_EQ(readFile(env.dir.file("damaged.mdb")), before);
        EXPECT_EQ(testing_support::entries(env.dir.path()), names);
        EXPECT_TRUE(env.state.EventiDbs.isOpen());
        EXPECT_EQ(env.state.EventiDbs.DatabaseName(), env.dir.file("source.mdb"));

        env.ui.clear();
        env.ui.onModal(choose);
        dbfiles::RepairButton_Click(env.ctx);
        ASSERT_EQ(env.ui.messages.size(), 1u);
        EXPECT_TRUE(env.ui.messages[0].text.startsWith("Repair of " + chosen + " completed !"));
        EXPECT_EQ(countEvents(env.dir.file("damaged.mdb")), 300);
        // A repair done keeps the original beside the file; no work file.
        auto withBackup = names;
        withBackup.insert("damaged.mdb.bak");
        EXPECT_EQ(testing_support::entries(env.dir.path()), withBackup);
    }
}

// Once the new file is being put in place the work cannot be stopped: a
// cancel asked then is refused and the compaction completes.
TEST(CancelCompaction, IsRefusedOnceTheFileIsBeingPutInPlace) {
    Env env;
    const std::string db = env.dir.file("events.mdb");
    makeEvents(db, 500);
    progress::Tracker* seen = nullptr;
    bool refused = false;
    dbfiles::setCompactStepHook([&](int step) {
        if (step == dbfiles::CompactStep::Replace) {
            seen = dynamic_cast<progress::Tracker*>(progress::current());
            refused = seen && !seen->requestCancel();
        }
    });
    const bool done = dbfiles::CompactDb(env.ctx, env.path("events.mdb"));
    dbfiles::setCompactStepHook({});
    EXPECT_TRUE(done);
    ASSERT_NE(seen, nullptr);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(env.ui.messages.empty());
    EXPECT_TRUE(env.ui.reports.back().finishing);
    EXPECT_TRUE(intact(db));
}

// The desktop's runner: while a compaction runs on its worker, the window's
// thread goes on handling events. The compaction waits at its first step
// until a timer of the window's thread has fired a few times, so the test
// proves it without measuring time.
struct DesktopRunnerUi : testing_support::TestUi {
    void runWork(const std::function<void()>& work) override {
        progress::Tracker tracker;
        gui::runOnWorker(work, tracker, nullptr);
    }
};

TEST(WorkRunner, TheWindowThreadKeepsHandlingEventsDuringACompaction) {
    testing_support::TempDir dir;
    testing_support::CurrentDirGuard cwd{dir.path()};
    shell::AppState state;
    testing_support::FakeMainView main;
    DesktopRunnerUi ui;
    shell::Context ctx{state, main, ui};
    const std::string db = dir.file("events.mdb");
    makeEvents(db, 20000);

    std::atomic<int> ticks{0};
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    std::atomic<bool> sawTicks{false};
    dbfiles::setCompactStepHook([&](int step) {
        if (step != dbfiles::CompactStep::Compact) {
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (ticks.load() < 3 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        sawTicks = ticks.load() >= 3;
    });
    const bool done = dbfiles::CompactDb(ctx, QString::fromStdString(db));
    dbfiles::setCompactStepHook({});
    EXPECT_TRUE(done);
    EXPECT_TRUE(sawTicks);
    EXPECT_EQ(countEvents(db), 20000);
}

}  // namespace
