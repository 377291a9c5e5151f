// What Copy Events and Delete Events never do, whatever happens around
// them: lose an event, destroy a file the program holds, replace a file
// unasked, or leave a copy of the source behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "dbfiles/fileops.h"
#include "dbfiles/workfiles.h"
#include "events/commands.h"
#include "tests/events/fixture.h"
#include "tests/support/holdingchild.h"
#include "tests/support/tempdir.h"
#include "tools/sampledb.h"

namespace {

using events_test::entries;
using events_test::stamps;
using Names = std::set<std::string>;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

class Safety : public events_test::SourceFixture {
public:
    QString folder() const { return QString::fromStdString(work); }

    // Makes `path` the selected source instead of the fixture's own.
    void moveSourceTo(const std::string& path) {
        shell::CloseSourceDbs(state, main);
        fs::rename(source, path);
        source = path;
        state.EventiDbs.setDatabaseName(path);
        main.caption = QString::fromStdString(path);
        shell::RefreshSourceDbs(state);
    }
};

// Another instance of the program, owning the work files of the current
// directory until this object goes.
struct OtherInstance : testing_support::ChildHolding<dbfiles::WorkFiles> {
    OtherInstance() : ChildHolding(std::vector<std::string>{}) {}
};

TEST_F(Safety, BothCommandsRefuseAtOnceWhileAnotherInstanceWorksInTheFolder) {
    const QString busy = "Another copy of the program is working in " + folder() +
                         ". Try again when it has finished.";
    OtherInstance other;
    ASSERT_TRUE(other.holding());

    testing_support::queueDestination(ui, "march.mdb");
    events::CopyEvButton_Click(ctx);
    EXPECT_EQ(ui.texts(), std::vector<QString>{busy});
    EXPECT_EQ(entries(work), (Names{"operator.mdb", "orvane-dbm.lock"}));

    ui.clear();
    events::DeleteButton_Click(ctx);
    ASSERT_EQ(ui.texts().size(), 2u);
    EXPECT_EQ(ui.texts()[1], busy);
    EXPECT_TRUE(state.EventiDbs.isOpen());
    shell::CloseSourceDbs(state, main);
    EXPECT_EQ(stamps(source), sourceStamps);  // nothing deleted
}

TEST_F(Safety, ASourceNamedLikeAWorkFileIsNeverDeleted) {
    // Copying a range once deleted a source called MDBNEW.MDB or oldmdb.BAK
    // while clearing the work names, after saying it had completed.
    struct Case {
        const char* what;
        const char* name;  // the source, in the current directory
        const char* link;  // selected through this link, or nullptr
    };
    const Case cases[] = {{"MDBNEW.MDB", "MDBNEW.MDB", nullptr},
                          {"oldmdb.BAK", "oldmdb.BAK", nullptr},
                          {"a link to MDBNEW.MDB", "MDBNEW.MDB", "sel.mdb"}};
    // Built directly, the copy never uses the compaction's work names and
    // completes; by the steps, the compaction refuses the name.
    for (const bool steps : {false, true}) {
        if (steps) {
            takeTheSteps();
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (steps ? ", by the steps" : ", built directly"));
            fs::remove(inWork("march.mdb"));
            moveSourceTo(inWork(c.name));
            if (c.link) {
                fs::create_symlink(c.name, inWork(c.link));
                shell::CloseSourceDbs(state, main);
                state.EventiDbs.setDatabaseName(inWork(c.link));
                main.caption = QString::fromStdString(inWork(c.link));
                shell::RefreshSourceDbs(state);
            }
            ui.clear();
            testing_support::queueDestination(ui, "march.mdb");

            events::CopyEvButton_Click(ctx);

            ASSERT_EQ(ui.messages.size(), 1u) << events_test::shown(ui);
            if (steps) {
                EXPECT_TRUE(ui.messages[0].text.startsWith(QString(c.name) + " in " + folder() +
                                                           " was not made by this program"))
                    << events_test::shown(ui);
                EXPECT_FALSE(fs::exists(inWork("march.mdb")));
            } else {
                EXPECT_TRUE(ui.messages[0].text.endsWith(" in march.mdb completed !"))
                    << events_test::shown(ui);
                EXPECT_EQ(stamps(inWork("march.mdb")), events_test::marchStamps);
            }
            EXPECT_TRUE(state.EventiDbs.isOpen());
            shell::CloseSourceDbs(state, main);
            EXPECT_EQ(stamps(inWork(c.name)), sourceStamps);
            if (c.link) {
                fs::remove(inWork(c.link));
            }
            moveSourceTo(dir.file("data/events.mdb"));
        }
    }
}

TEST_F(Safety, AnExistingDestinationIsReplacedOnlyAfterAYes) {
    sampledb::createOperators(inWork("language.mdb"), {});
    struct Case {
        const char* what;
        const char* dest;
        gui::Answer answer;
        bool asked;
        QString refusal;  // empty when the copy may go on
    };
    const Case cases[] = {
        {"No keeps the file", "old.mdb", gui::Answer::No, true, {}},
        {"Yes replaces it", "old.mdb", gui::Answer::Yes, true, {}},
        {"the operators database", "./operator.mdb", gui::Answer::Yes, false,
         "./operator.mdb is the operators database of the program; it is never replaced."},
        {"the language database", "language.mdb", gui::Answer::Yes, false,
         "language.mdb is the language database of the program; it is never replaced."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sampledb::EventsOptions few;
        few.events = 3;
        fs::remove(inWork("old.mdb"));
        sampledb::createEvents(inWork("old.mdb"), few);
        const std::string before = testing_support::readFile(inWork(c.dest));
        ui.clear();
        ui.answer(c.answer);
        testing_support::queueDestination(ui, c.dest);

        events::CopyEvButton_Click(ctx);

        const bool replaced = c.refusal.isEmpty() && c.answer == gui::Answer::Yes;
        if (c.asked) {
            ASSERT_FALSE(ui.messages.empty());
            EXPECT_EQ(ui.messages[0].text, QString(c.dest) + " already exists. Replace it ?");
            EXPECT_EQ(ui.messages[0].buttons, gui::Buttons::YesNo);
            EXPECT_EQ(ui.messages[0].icon, gui::Icon::Question);
        } else {
            EXPECT_EQ(ui.texts(), std::vector<QString>{c.refusal});
        }
        EXPECT_EQ(ui.messages.size(), replaced ? 2u : 1u) << events_test::shown(ui);
        if (replaced) {
            EXPECT_EQ(stamps(inWork(c.dest)), events_test::marchStamps);
        } else {
            EXPECT_EQ(testing_support::readFile(inWork(c.dest)), before);
        }
        EXPECT_TRUE(state.EventiDbs.isOpen());
    }
}

TEST_F(Safety, DeleteEventsRefusesANameWithNoRoomForTheJournal) {
    // Such a name once failed half way with 3051; now it is refused before
    // anything, and one byte shorter works.
    for (const size_t length : {size_t{242}, size_t{241}}) {
        SCOPED_TRACE(length);
        const std::string longName = dir.file("data/" + std::string(length - 4, 'e') + ".mdb");
        moveSourceTo(longName);
        ui.clear();

        events::DeleteButton_Click(ctx);

        ASSERT_EQ(ui.messages.size(), 2u) << events_test::shown(ui);
        shell::CloseSourceDbs(state, main);
        if (length > 241) {
            EXPECT_EQ(ui.messages[1].text,
                      "The name of " + QString::fromStdString(longName) +
                          " is too long: the database engine needs room for its work files "
                          "beside it (at most 241 bytes). Nothing was changed.");
            EXPECT_EQ(stamps(source), sourceStamps);
        } else {
            EXPECT_EQ(ui.messages[1].text,
                      "Delete events from 01/03/2001 to 31/03/2001 completed !");
            EXPECT_EQ(stamps(source), without(events_test::marchStamps));
        }
        EXPECT_EQ(entries(work), Names{"operator.mdb"});
        shell::RefreshSourceDbs(state);
    }
}

TEST_F(Safety, WhatAnInterruptedRunProvablyLeftIsClearedFirst) {
    // As a run killed while copying the source and compacting it leaves the
    // folder: the lock file records the intent to create the work files
    // (dated before they were born), and the files are there, with the file
    // layer's hidden partial copy.
    const long long before = static_cast<long long>(::time(nullptr)) - 1;
    testing_support::writeFile(inWork("orvane-dbm.lock"),
                               "00temp.mdb pending " + std::to_string(before) +
                                   "\nMDBNEW.MDB pending " + std::to_string(before) + "\nend\n");
    ::sleep(1);  // born after the recorded intent, whatever the clock's grain
    for (const char* name : {"00temp.mdb", "MDBNEW.MDB", ".00temp.mdb.part-a1B2c3"}) {
        testing_support::writeFile(inWork(name), "half written");
    }
    testing_support::queueDestination(ui, "march.mdb");

    events::CopyEvButton_Click(ctx);

    EXPECT_EQ(
        ui.texts(),
        std::vector<QString>{"Copy Events from 01/03/2001 to 31/03/2001 in march.mdb completed !"});
    EXPECT_EQ(stamps(inWork("march.mdb")), events_test::marchStamps);
    EXPECT_EQ(entries(work), (Names{"march.mdb", "operator.mdb"}));
}

TEST_F(Safety, APartialFileBesideADestinationIsClearedOnlyWhenProvedOurs) {
    // Records of the intent to write partial files beside destinations in
    // another folder: one born after its record (cleared), one born before
    // it (someone else's: kept), and a record naming a file that is no
    // partial file at all (never acted on).
    const std::string out = dir.file("out");
    fs::create_directories(out);
    const auto token = [](const std::string& path) {
        std::string hex = "part:";
        for (const unsigned char c : path) {
            hex += "0123456789abcdef"[c >> 4];
            hex += "0123456789abcdef"[c & 15];
        }
        return hex;
    };
    const std::string older = out + "/.old.mdb.part-Zz9Yy8";
    testing_support::writeFile(older, "someone else's");
    const std::string notes = out + "/notes.txt";
    testing_support::writeFile(notes, "the operator's notes");
    // Dated a second early, as the program dates its intents; the older
    // file is a second older still, whatever the clocks' grain.
    ::sleep(2);
    const long long since = static_cast<long long>(::time(nullptr)) - 1;
    const std::string killed = out + "/.year.mdb.part-a1B2c3";
    testing_support::writeFile(killed, "half built");
    const std::string when = " pending " + std::to_string(since) + "\n";
    testing_support::writeFile(inWork("orvane-dbm.lock"), token(killed) + when + token(older) +
                                                              when + token(notes) + when + "end\n");
    testing_support::queueDestination(ui, "march.mdb");

    events::CopyEvButton_Click(ctx);

    EXPECT_EQ(
        ui.texts(),
        std::vector<QString>{"Copy Events from 01/03/2001 to 31/03/2001 in march.mdb completed !"});
    // Without creation times the intent alone proves a partial file ours.
    const bool born = files::info(notes)->born.has_value();
    const Names kept = born ? Names{".old.mdb.part-Zz9Yy8", "notes.txt"} : Names{"notes.txt"};
    EXPECT_EQ(entries(out), kept);
    EXPECT_EQ(testing_support::readFile(notes), "the operator's notes");
    EXPECT_EQ(entries(work), (Names{"march.mdb", "operator.mdb"}));
}

// --- Killed at any moment -----------------------------------------------------

// Runs `command` in a child process that is killed before step `killAt` (of
// the command or of its compaction), or after `delay` when killAt is -1.
// Returns once the child is gone.
void runKilled(const std::function<void()>& command, int killAt, std::chrono::microseconds delay) {
    testing_support::ChildProcess child([&] {
        auto die = [killAt](int step) {
            if (step == killAt) {
                ::kill(::getpid(), SIGKILL);
            }
        };
        events::setStepHook(die);
        dbfiles::setCompactStepHook(die);
        command();
        return 3;
    });
    if (killAt < 0) {
        std::this_thread::sleep_for(delay);
        child.kill();
    }
    child.wait();
}

// Every step of the command and of its compaction, then random moments.
std::vector<int> killPoints(std::initializer_list<int> commandSteps) {
    using namespace dbfiles::CompactStep;
    std::vector<int> points(commandSteps);
    points.insert(points.end(), {CheckNames, ClearLeftovers, Compact, KeepOld, Replace, DropOld});
    for (int i = 0; i < 8; ++i) {
        points.push_back(-1);
    }
    return points;
}

TEST_F(Safety, CopyEventsKilledAtAnyMomentLosesNothingAndLeavesNoHalfCopy) {
    // Built directly, and (eventi with a trigger) by the steps.
    using namespace events::CopyStep;
    std::mt19937 random(20010331);
    for (const bool steps : {false, true}) {
        if (steps) {
            takeTheSteps();
        }
        for (const int killAt : killPoints({CopyToTemp, Filter, Compact, CopyToDest, DropTemp})) {
            const auto delay = std::chrono::microseconds(random() % 150000);
            SCOPED_TRACE(testing::Message()
                         << (steps ? "by the steps, " : "built directly, ") << "killed at "
                         << killAt << ", after " << delay.count());
            ui.clear();
            fs::remove(inWork("dest.mdb"));
            shell::CloseSourceDbs(state, main);  // the child opens and closes on its own
            testing_support::queueDestination(ui, "dest.mdb");

            runKilled([this] { events::CopyEvButton_Click(ctx); }, killAt, delay);

            EXPECT_EQ(stamps(source), sourceStamps);
            if (fs::exists(inWork("dest.mdb"))) {
                EXPECT_EQ(stamps(inWork("dest.mdb")), events_test::marchStamps);
                EXPECT_TRUE(testing_support::intact(inWork("dest.mdb")));
            }
            // The next run clears what the killed one left and completes.
            shell::RefreshSourceDbs(state);
            ui.clear();
            testing_support::queueDestination(ui, "dest.mdb");
            events::CopyEvButton_Click(ctx);
            ASSERT_FALSE(ui.messages.empty());
            EXPECT_TRUE(ui.messages.back().text.endsWith(" in dest.mdb completed !"))
                << events_test::shown(ui);
            EXPECT_EQ(stamps(inWork("dest.mdb")), events_test::marchStamps);
            // The steps' copy to the destination killed half way may leave the
            // file layer's hidden partial file beside it (".dest.mdb.part-XXXXXX"),
            // which nothing can prove to be ours. Built directly, the partial
            // file was recorded before it was made, so the next run deleted
            // it. Nothing else may stay.
            Names left = entries(work);
            if (steps) {
                std::erase_if(
                    left, [](const std::string& n) { return n.rfind(".dest.mdb.part-", 0) == 0; });
            }
            EXPECT_EQ(left, (Names{"dest.mdb", "operator.mdb"}));
        }
    }
}

TEST_F(Safety, DeleteEventsKilledAtAnyMomentKeepsEveryEventOutsideTheRange) {
    // A month goes by the DELETE and a compaction; every event by a rebuild
    // of the file from the events kept, put in place as a compaction does.
    using namespace events::DeleteStep;
    std::mt19937 random(20010301);
    for (const bool all : {false, true}) {
        main.all = all;
        const Strings rest = all ? Strings{} : without(events_test::marchStamps);
        const QString completed = all ? QString("Delete of all events completed !")
                                      : QString(
                                            "Delete events from 01/03/2001 to 31/03/2001 "
                                            "completed !");
        for (const int killAt : killPoints({Delete, Close})) {
            const auto delay = std::chrono::microseconds(random() % 150000);
            SCOPED_TRACE(testing::Message() << (all ? "all, " : "March, ") << "killed at " << killAt
                                            << ", after " << delay.count());
            ui.clear();
            shell::CloseSourceDbs(state, main);

            runKilled(
                [this] {
                    shell::RefreshSourceDbs(state);
                    events::DeleteButton_Click(ctx);
                },
                killAt, delay);

            // The deletion is one transaction, and the rebuilt file replaces
            // the source in one rename: all of it happened, or none. A
            // journal left by the kill is rolled back by the next writer to
            // open the file: the program's own open does it.
            shell::RefreshSourceDbs(state);
            shell::CloseSourceDbs(state, main);
            const Strings left = stamps(source);
            EXPECT_TRUE(left == sourceStamps || left == rest) << left.size() << " events";
            EXPECT_TRUE(testing_support::intact(source));
            EXPECT_EQ(events_test::otherTables(source), sourceOthers);

            shell::RefreshSourceDbs(state);
            ui.clear();
            events::DeleteButton_Click(ctx);
            EXPECT_EQ(ui.messages.back().text, completed) << events_test::shown(ui);
            shell::CloseSourceDbs(state, main);
            EXPECT_EQ(stamps(source), rest);
            EXPECT_EQ(entries(work), Names{"operator.mdb"});
            // Back to every event for the next round.
            testing_support::exec(source, "DELETE FROM eventi");
            sampledb::addEvents(source, sourceStamps);
            shell::RefreshSourceDbs(state);
        }
    }
}

}  // namespace
