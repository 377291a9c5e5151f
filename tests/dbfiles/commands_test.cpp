/*
 * Tests the Select Database, Compact and Repair commands as the operator drives them. Each test
 * builds operator and events files in a fresh temporary folder through the Env fixture. It queues
 * a handler for the modal selection dialog, calls the click function, and then checks the messages
 * shown, the main window's caption history, which databases are open, the mouse pointers, and the
 * files left on disk. Every test gets its own Env, so nothing carries over between tests or
 * between the iterations of a table.
 */
#include "dbfiles/commands.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <functional>

#include "tests/dbfiles/fixture.h"
#include "tests/support/dialogs.h"
#include "tests/support/pointers.h"

namespace {

using dbfiles_test::countEvents;
using dbfiles_test::Env;
using dbfiles_test::makeEvents;
using testing_support::expectHourglassOnlyDuringWork;
using testing_support::readFile;
using testing_support::writeFile;
namespace fs = std::filesystem;
using testing_support::press;

// The sequence expected in env.ui.windowPointers when the hourglass is shown on the dialog's
// window during the work and the normal pointer comes back after it.
const std::vector<gui::Pointer> kHourglassThenDefault{gui::Pointer::Hourglass,
                                                      gui::Pointer::Default};

// A source counts as open only when both the operators and the events databases are open, so a
// half-reopened state fails the check.
bool sourceOpen(const Env& env) {
    return env.state.OperatoriDbs.isOpen() && env.state.EventiDbs.isOpen();
}

// --- Select Database ----------------------------------------------------------

TEST(SelectDatabase, MakesTheChosenFileTheSourceEvenWhenItIsTheSameAgain) {
    Env env;
    env.makeOperators();
    makeEvents(env.dir.file("events.mdb"), 10);
    const QString path = env.path("events.mdb");

    // The second round chooses the path that is already the source; it must still go through the
    // whole reselection, so the history and pointers are cleared to let each round see only its
    // own changes.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        env.main.captionHistory.clear();
        env.main.pointers.clear();
        bool closed = false;
        env.ui.onModal([&](QDialog& dialog) {
            testing_support::choosePath(dialog, path);
            // The state is read right after choosePath returns inside the handler; the dialog
            // being hidden and accepted means it closed itself on success.
            closed = !dialog.isVisible() && dialog.result() == QDialog::Accepted;
        });
        dbfiles::SSCommand1_Click(env.ctx);

        EXPECT_TRUE(closed);
        EXPECT_TRUE(env.state.SourceSelected);
        // The label is first emptied as the old source is let go, then set to the new path; the
        // same pair is expected even when the path has not changed.
        EXPECT_EQ(env.main.captionHistory, (std::vector<QString>{QString(), path}));
        EXPECT_TRUE(sourceOpen(env));
        EXPECT_TRUE(env.ui.messages.empty());
        expectHourglassOnlyDuringWork(env.main, env.ui, false);
    }
}

TEST(SelectDatabase, CancelledOrFailedChoiceKeepsThePreviousSourceOpen) {
    struct Case {
        const char* what;
        std::function<void(Env&, QDialog&)> inDialog;
        std::vector<QString> messages;
    };
    // Each message may hold "$", which stands for the temporary folder and is replaced before
    // comparing.
    const Case cases[] = {
        {"cancelled", [](Env&, QDialog& d) { press(d, "AnnullaSelectFile"); }, {}},
        {"closed by the frame", [](Env&, QDialog&) {}, {}},
        {"no database, then cancelled",
         [](Env& env, QDialog& d) {
             writeFile(env.dir.file("text.mdb"), "just text");
             testing_support::choosePath(d, env.path("text.mdb"));
             // A file that is no database keeps the dialog open for another choice; the case then
             // cancels from there.
             EXPECT_TRUE(d.isVisible());
             press(d, "AnnullaSelectFile");
         },
         {"$/text.mdb is not a valid Database !"}},
    };
    // Each case gets a fresh Env holding an earlier source, so every way out is checked against a
    // source it must restore.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Env env;
        env.makeSource("previous.mdb", 10);
        env.ui.onModal([&](QDialog& d) { c.inDialog(env, d); });

        dbfiles::SSCommand1_Click(env.ctx);

        std::vector<QString> expected;
        // The message is taken by value because QString::replace changes the string in place.
        for (QString m : c.messages) {
            expected.push_back(m.replace("$", QString::fromStdString(env.dir.path())));
        }
        EXPECT_EQ(env.ui.texts(), expected);
        EXPECT_FALSE(env.state.SourceSelected);
        EXPECT_TRUE(env.main.captionHistory.empty());
        // Whatever happened in the dialog, the earlier source is open again under its own name and
        // nothing is selected.
        EXPECT_EQ(env.state.EventiDbs.DatabaseName(), env.dir.file("previous.mdb"));
        EXPECT_TRUE(sourceOpen(env));
        expectHourglassOnlyDuringWork(env.main, env.ui, false);
    }
}

// With operators made but no source selected, cancelling must open neither database and show no
// message.
TEST(SelectDatabase, CancelledWithoutAnEarlierSourceOpensNothing) {
    Env env;
    env.makeOperators();
    env.ui.onModal([](QDialog& d) { press(d, "AnnullaSelectFile"); });

    dbfiles::SSCommand1_Click(env.ctx);

    EXPECT_TRUE(env.ui.messages.empty());
    EXPECT_FALSE(env.state.OperatoriDbs.isOpen());
    EXPECT_FALSE(env.state.EventiDbs.isOpen());
    expectHourglassOnlyDuringWork(env.main, env.ui, false);
}

TEST(SelectDatabase, APreviousSourceThatCannotBeReopenedIsReportedAndDeselected) {
    Env env;
    env.makeSource("previous.mdb", 10);
    env.ui.onModal([&](QDialog& d) {
        // The earlier source is deleted while the dialog is still up, so reopening it after the
        // cancel has to fail.
        fs::remove(env.dir.file("previous.mdb"));
        press(d, "AnnullaSelectFile");
    });

    dbfiles::SSCommand1_Click(env.ctx);

    ASSERT_EQ(env.ui.messages.size(), 1u);
    EXPECT_TRUE(env.ui.messages[0].text.contains("previous.mdb"));
    EXPECT_EQ(env.ui.messages[0].icon, gui::Icon::Exclamation);
    // An empty label disables the commands that need an open source.
    EXPECT_EQ(env.main.captionHistory, std::vector<QString>{QString()});
    // After the failed reopening the operators database stays closed too, not only the events one.
    EXPECT_FALSE(env.state.OperatoriDbs.isOpen());
    expectHourglassOnlyDuringWork(env.main, env.ui, false);
}

// --- Names the dialog refuses -------------------------------------------------

TEST(SelectionDialog, ANameWithoutTheExtensionOnlyBeeps) {
    // The mode number only labels the trace; the click function is what runs.
    struct Command {
        short mode;
        void (*click)(const shell::Context&);
    };
    const Command commands[] = {{1, dbfiles::SSCommand1_Click},
                                {3, dbfiles::RepairButton_Click},
                                {4, dbfiles::CompButton_Click}};
    for (const Command& command : commands) {
        // The empty name, a bare "mdb" without a dot, a wrong extension and ".mdb" followed by
        // ".bak" are all names that do not end in ".mdb".
        for (const char* name : {"", "mdb", "events.txt", "events.mdb.bak"}) {
            SCOPED_TRACE(testing::Message() << "mode " << command.mode << " name '" << name << "'");
            Env env;
            env.makeOperators();
            bool stayedOpen = false;
            env.ui.onModal([&](QDialog& d) {
                testing_support::choosePath(d, QString::fromUtf8(name));
                stayedOpen = d.isVisible();
            });

            command.click(env.ctx);

            EXPECT_EQ(env.ui.beeps, 1);
            EXPECT_TRUE(env.ui.messages.empty());
            EXPECT_TRUE(stayedOpen);
            EXPECT_FALSE(env.state.SourceSelected);
            EXPECT_TRUE(env.main.captionHistory.empty());
            EXPECT_FALSE(env.state.EventiDbs.isOpen());
            // No MDBNEW.MDB appears, so a refused name creates no file.
            EXPECT_FALSE(fs::exists(env.dir.file("MDBNEW.MDB")));
        }
    }
}

// --- Compact -----------------------------------------------------------------

TEST(CompactButton, CompactsTheSourceAndOpensItAgain) {
    Env env;
    env.makeOperators();
    const std::string db = env.dir.file("events.mdb");
    makeEvents(db, 3000);
    // Writing 3000 rows and deleting all but 500 leaves free space, so a working compaction must
    // make the file smaller, as checked below.
    testing_support::exec(db, "DELETE FROM eventi WHERE id > 500");
    const auto sizeBefore = fs::file_size(db);
    env.selectSource(env.path("events.mdb"));

    dbfiles::CompactButton_Click(env.ctx);

    EXPECT_EQ(env.ui.texts(),
              std::vector<QString>{"Compact of " + env.path("events.mdb") + " completed !"});
    EXPECT_EQ(env.ui.messages[0].icon, gui::Icon::Information);
    EXPECT_LT(fs::file_size(db), sizeBefore);
    EXPECT_TRUE(sourceOpen(env));
    // The last argument is true here, where the command ran long work, and false in the selection
    // tests above.
    expectHourglassOnlyDuringWork(env.main, env.ui, true);
}

TEST(CompactButton, AFailureToReopenIsReportedAndTheSourceDeselected) {
    Env env;
    env.makeSource("events.mdb", 100);
    // Gone while open: the compaction works, the reopening cannot.
    fs::remove(env.dir.file("operator.mdb"));

    dbfiles::CompactButton_Click(env.ctx);

    // The compaction itself succeeds, so its completion message comes first; the second message
    // names the operators file that could not be reopened.
    ASSERT_EQ(env.ui.messages.size(), 2u);
    EXPECT_EQ(env.ui.messages[0].text, "Compact of " + env.path("events.mdb") + " completed !");
    EXPECT_TRUE(env.ui.messages[1].text.contains("operator.mdb"));
    EXPECT_EQ(env.main.captionHistory, std::vector<QString>{QString()});
    EXPECT_FALSE(env.state.EventiDbs.isOpen());
    expectHourglassOnlyDuringWork(env.main, env.ui, true);
    // The compacted events survive even though the source could no longer be opened.
    EXPECT_EQ(countEvents(env.dir.file("events.mdb")), 100);
}

// An upper-case name in a subfolder is accepted; compacting it leaves the selected source open and
// never opens the language database.
TEST(CompButton, CompactsAChosenFileAndLeavesTheSourceAsItWas) {
    // No language.mdb here: that is no error for this command.
    Env env;
    env.makeSource("source.mdb", 10);
    fs::create_directory(env.dir.file("archive"));
    makeEvents(env.dir.file("archive/OLD.MDB"), 40);
    const QString chosen = env.path("archive/OLD.MDB");
    bool closed = false;
    env.ui.onModal([&](QDialog& d) {
        testing_support::choosePath(d, chosen);
        closed = !d.isVisible();
    });

    dbfiles::CompButton_Click(env.ctx);

    EXPECT_TRUE(closed);
    EXPECT_EQ(env.ui.texts(), std::vector<QString>{"Compact of " + chosen + " completed !"});
    EXPECT_EQ(countEvents(env.dir.file("archive/OLD.MDB")), 40);
    EXPECT_TRUE(sourceOpen(env));
    EXPECT_FALSE(env.state.LingueDb.isOpen());
    expectHourglassOnlyDuringWork(env.main, env.ui, true);
    // During the work the hourglass is shown on the dialog's window, and the normal pointer comes
    // back after it.
    EXPECT_EQ(env.ui.windowPointers, kHourglassThenDefault);
}

TEST(CompButton, CompactsTheFilesTheProgramItselfHoldsOpen) {
    // The selected source and operator.mdb are held exclusively by the
    // program: they once failed with 3045. They are let go around the
    // compaction and opened again after it.
    for (const char* name : {"source.mdb", "operator.mdb"}) {
        SCOPED_TRACE(name);
        Env env;
        env.makeSource("source.mdb", 60);
        const QString chosen = env.path(name);
        env.ui.onModal([&](QDialog& d) { testing_support::choosePath(d, chosen); });

        dbfiles::CompButton_Click(env.ctx);

        EXPECT_EQ(env.ui.texts(), std::vector<QString>{"Compact of " + chosen + " completed !"});
        EXPECT_TRUE(sourceOpen(env));
        // While the program holds the source again, countEvents cannot read it and gives -1; once
        // both databases are closed it reads all 60 rows.
        EXPECT_EQ(countEvents(env.dir.file("source.mdb")), -1);  // held again
        env.state.OperatoriDbs.Close();
        env.state.EventiDbs.Close();
        EXPECT_EQ(countEvents(env.dir.file("source.mdb")), 60);
    }
}

// A file that is no database makes the compaction fail: the dialog still closes, exactly one error
// message is shown, and the file's bytes are untouched.
TEST(CompButton, AFailedCompactionIsReportedOnceAndClosesTheDialog) {
    Env env;
    writeFile(env.dir.file("broken.mdb"), "no database");
    bool closed = false;
    env.ui.onModal([&](QDialog& d) {
        testing_support::choosePath(d, env.path("broken.mdb"));
        closed = !d.isVisible();
    });

    dbfiles::CompButton_Click(env.ctx);

    EXPECT_TRUE(closed);
    ASSERT_EQ(env.ui.messages.size(), 1u);
    EXPECT_TRUE(env.ui.messages[0].text.startsWith("Error compacting DataBase ! : "));
    EXPECT_EQ(readFile(env.dir.file("broken.mdb")), "no database");
}

// --- Repair ------------------------------------------------------------------

TEST(RepairButton, RepairsAFileAndRebindsNothingWithoutAnEarlierSource) {
    // Without an earlier source the repair rebinds nothing: the events binding keeps an empty name
    // and the operators database stays closed.
    Env env;
    makeEvents(env.dir.file("damaged.mdb"), 25);
    const QString chosen = env.path("damaged.mdb");
    bool closed = false;
    env.ui.onModal([&](QDialog& d) {
        testing_support::choosePath(d, chosen);
        closed = !d.isVisible();
    });

    dbfiles::RepairButton_Click(env.ctx);

    EXPECT_TRUE(closed);
    ASSERT_EQ(env.ui.messages.size(), 1u);
    // What the repair kept follows on a line of its own.
    EXPECT_TRUE(env.ui.messages[0].text.startsWith("Repair of " + chosen + " completed !"));
    EXPECT_EQ(env.ui.messages[0].icon, gui::Icon::Information);
    EXPECT_EQ(countEvents(env.dir.file("damaged.mdb")), 25);
    // The row count shows that the repair kept all 25 events.
    EXPECT_TRUE(env.state.EventiDbs.DatabaseName().empty());
    EXPECT_FALSE(env.state.OperatoriDbs.isOpen());
    expectHourglassOnlyDuringWork(env.main, env.ui, true);
}

// An invalid file is refused before any repair: the dialog stays open, the file is unchanged, and
// the earlier source is open again afterwards.
TEST(RepairButton, AFileThatIsNoDatabaseKeepsTheDialogOpenAndTheSourceComesBack) {
    Env env;
    env.makeSource("source.mdb", 10);
    writeFile(env.dir.file("x.mdb"), "plain text");
    bool stayedOpen = false;
    env.ui.onModal([&](QDialog& d) {
        testing_support::choosePath(d, env.path("x.mdb"));
        stayedOpen = d.isVisible();
    });

    dbfiles::RepairButton_Click(env.ctx);

    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(env.ui.messages.size(), 1u);
    EXPECT_EQ(env.ui.messages[0].text, env.path("x.mdb") + " is not a valid Database !");
    EXPECT_EQ(env.ui.messages[0].icon, gui::Icon::Exclamation);
    EXPECT_EQ(readFile(env.dir.file("x.mdb")), "plain text");
    EXPECT_TRUE(sourceOpen(env));
    EXPECT_EQ(env.ui.windowPointers, kHourglassThenDefault);
}

TEST(RepairButton, ASourceWhoseLoginWasCancelledStaysClosed) {
    // Cancelling the login closes the source and empties the label but keeps
    // the binding; a repair must not reopen (and lock) that file.
    Env env;
    env.makeSource("source.mdb", 10);
    // Both databases are closed and the label is cleared while the binding stays, which is the
    // state a cancelled login leaves behind.
    env.state.OperatoriDbs.Close();
    env.state.EventiDbs.Close();
    env.main.caption.clear();

    // No dialog handler is queued; the checks only require that the closed source is not opened
    // again and that no message appears.
    dbfiles::RepairButton_Click(env.ctx);

    EXPECT_FALSE(env.state.OperatoriDbs.isOpen());
    EXPECT_FALSE(env.state.EventiDbs.isOpen());
    EXPECT_TRUE(env.ui.messages.empty());
}

}  // namespace
