/*
 * Tests the destination-file dialog and the copy command behind its Copy button. Each dialog is
 * driven by a handler registered with env.ui.onModal before the call that shows it, because
 * ShowDestFile and CopyButton_Click run the dialog themselves. SourceEnv creates operators and a
 * 30-event source and selects that source. Each test then checks the stored DestFileName and
 * CopyEventsMode, the files on disk, the texts and icons of messages, the pointer changes and
 * whether the source databases are still open. The cases cover cancelling, asking before a
 * replace, refusing the program's own files under any spelling, and failures during or after the
 * copy.
 */
#include "dbfiles/destfile.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "dbfiles/commands.h"
#include "tests/dbfiles/fixture.h"
#include "tests/support/windowcheck.h"

namespace {

using dbfiles_test::Env;
using dbfiles_test::makeEvents;
using testing_support::readFile;
namespace fs = std::filesystem;

// Every test that runs a copy expects this exact sequence, including a copy that fails: one switch
// to the hourglass for the work, then one back to the default.
const std::vector<gui::Pointer> kHourglassThenDefault{gui::Pointer::Hourglass,
                                                      gui::Pointer::Default};

// Widgets are found by object name, so these helpers and the names checked by the first test must
// change together.
QLineEdit& fileName(QDialog& d) {
    return *d.findChild<QLineEdit*>("FileName");
}
void press(QDialog& d, const char* button) {
    d.findChild<QPushButton*>(button)->click();
}

// Types a destination and presses Copy.
void copyTo(QDialog& d, const QString& name) {
    fileName(d).setText(name);
    press(d, "CopyButton");
}

// A selected, open source with a few events.
struct SourceEnv : Env {
    // The 30 events are what the copy tests later count in the destination.
    SourceEnv() {
        makeOperators();
        makeEvents(dir.file("events.mdb"), 30);
        selectSource(path("events.mdb"));
    }
    // Both connections must be open, so a test can show that a refusal closed nothing and that a
    // copy reopened what it closed.
    bool sourceOpen() const { return state.OperatoriDbs.isOpen() && state.EventiDbs.isOpen(); }
};

// Each entry is object name, parent name, caption; the line edit is expected to carry the same
// caption as its label.
TEST(DestFile, ControlsAreNamedInsideTheirContainerApartAndCaptioned) {
    Env env;
    dbfiles::DestFile dialog(env.ctx);
    testing_support::expectWellFormed(dialog,
                                      {
                                          {"Panel3D1", "DestFile", ""},
                                          {"Destinationfile", "Panel3D1", "Destination File  :"},
                                          {"FileName", "Panel3D1", "Destination File  :"},
                                          {"CopyButton", "Panel3D1", "Copy"},
                                          {"CancelButton", "Panel3D1", "Cancel"},
                                      });
}

// The dialog is opened twice, with text typed and then cancelled each time; both openings showing
// ".mdb" proves that neither typed text nor an earlier opening carries over.
TEST(DestFile, StartsFromTheDefaultNameAtEachOpening) {
    Env env;
    QString shown[2];
    for (QString& text : shown) {
        env.ui.onModal([&](QDialog& d) {
            text = fileName(d).text();
            fileName(d).setText("typed.mdb");
            press(d, "CancelButton");
        });
        dbfiles::ShowDestFile(env.ctx);
    }
    EXPECT_EQ(shown[0], ".mdb");
    EXPECT_EQ(shown[1], ".mdb");
}

TEST(DestFile, CancelOrTheFrameChangesNothing) {
    struct Case {
        const char* what;
        // When this is false, the handler only types and returns, so the dialog is ended without
        // any button.
        bool pressCancel;  // otherwise the dialog is closed by its frame
        bool copyEvents;
    };
    for (const Case c :
         {Case{"Cancel, Copy DataBase", true, false}, Case{"Cancel, Copy Events", true, true},
          Case{"frame, Copy DataBase", false, false}, Case{"frame, Copy Events", false, true}}) {
        SCOPED_TRACE(c.what);
        SourceEnv env;
        env.state.CopyEventsMode = c.copyEvents;
        env.state.DestFileName = "earlier.mdb";
        env.ui.onModal([&](QDialog& d) {
            fileName(d).setText("typed.mdb");
            if (c.pressCancel) {
                press(d, "CancelButton");
            }
        });

        // Closing without Copy returns false and leaves the earlier name, the mode, the disk, the
        // messages and the open source untouched.
        EXPECT_FALSE(dbfiles::ShowDestFile(env.ctx));
        EXPECT_EQ(env.state.DestFileName, "earlier.mdb");
        EXPECT_EQ(env.state.CopyEventsMode, c.copyEvents);
        EXPECT_FALSE(fs::exists(env.dir.file("typed.mdb")));
        EXPECT_TRUE(env.ui.messages.empty());
        EXPECT_TRUE(env.sourceOpen());
    }
}

// In this mode Copy returns true and stores the name, but writes no file, shows no message and
// changes no caption.
TEST(DestFile, InCopyEventsModeCopyOnlyStoresTheName) {
    SourceEnv env;
    env.state.CopyEventsMode = true;
    env.ui.onModal([](QDialog& d) { copyTo(d, "march.mdb"); });

    EXPECT_TRUE(dbfiles::ShowDestFile(env.ctx));
    EXPECT_EQ(env.state.DestFileName, "march.mdb");
    EXPECT_FALSE(fs::exists(env.dir.file("march.mdb")));
    EXPECT_TRUE(env.ui.messages.empty());
    EXPECT_TRUE(env.main.captionHistory.empty());
}

TEST(CopyDatabase, CopiesTheSourceUnderTheTypedName) {
    struct Case {
        const char* what;
        const char* typed;
        bool targetExists;
    };
    // In the first case ".mdb" is left as shown, so the copy lands in a file literally named
    // ".mdb".
    for (const Case c : {Case{"default name unchanged", ".mdb", false},
                         Case{"existing target", "backup.mdb", true}}) {
        SCOPED_TRACE(c.what);
        SourceEnv env;
        if (c.targetExists) {
            makeEvents(env.dir.file(c.typed), 3);
        }
        // Starting in events mode shows that CopyButton_Click resets the mode to false before
        // copying.
        env.state.CopyEventsMode = true;  // the command sets the mode itself
        bool closed = false;
        env.ui.onModal([&](QDialog& d) {
            if (fileName(d).text() != c.typed) {
                fileName(d).setText(c.typed);
            }
            press(d, "CopyButton");
            // This is read inside the handler right after the click, so it shows that the dialog
            // is already hidden when Copy returns.
            closed = !d.isVisible();
        });

        dbfiles::CopyButton_Click(env.ctx);

        EXPECT_TRUE(closed);
        EXPECT_FALSE(env.state.CopyEventsMode);
        std::vector<QString> expected;
        if (c.targetExists) {
            // No env.ui.answer is set here, yet the copy still goes ahead after the question.
            expected.push_back(QString(c.typed) + " already exists. Replace it ?");
        }
        // The completion text names the source by its full path and the destination exactly as
        // typed.
        expected.push_back("Copy of " + env.path("events.mdb") + " in " + c.typed + " completed!");
        EXPECT_EQ(env.ui.texts(), expected);
        EXPECT_EQ(env.ui.messages.back().icon, gui::Icon::Information);
        EXPECT_EQ(dbfiles_test::countEvents(env.dir.file(c.typed)), 30);
        EXPECT_TRUE(env.sourceOpen());
        EXPECT_EQ(env.ui.windowPointers, kHourglassThenDefault);
    }
}

TEST(CopyDatabase, AsksBeforeReplacingAndANoTouchesNothing) {
    SourceEnv env;
    makeEvents(env.dir.file("backup.mdb"), 3);
    const std::string before = readFile(env.dir.file("backup.mdb"));
    // With the answer No, only the YesNo question appears, the existing file keeps its bytes and
    // no caption is set.
    env.ui.answer(gui::Answer::No);
    env.ui.onModal([&](QDialog& d) { copyTo(d, "backup.mdb"); });

    dbfiles::CopyButton_Click(env.ctx);

    ASSERT_EQ(env.ui.messages.size(), 1u);
    EXPECT_EQ(env.ui.messages[0].text, "backup.mdb already exists. Replace it ?");
    EXPECT_EQ(env.ui.messages[0].icon, gui::Icon::Question);
    EXPECT_EQ(env.ui.messages[0].buttons, gui::Buttons::YesNo);
    EXPECT_EQ(readFile(env.dir.file("backup.mdb")), before);
    EXPECT_TRUE(env.sourceOpen());
    EXPECT_TRUE(env.main.captionHistory.empty());
}

TEST(CopyDatabase, RefusesTheFilesTheProgramHoldsUnderAnyName) {
    // Typing operator.mdb once replaced the operators with events, and the
    // next login failed. Every spelling and link of the program's own files
    // is refused, before any question and without closing anything.
    SourceEnv env;
    sampledb::createOperators(env.dir.file("language.mdb"), {});  // any database will do
    fs::create_directory(env.dir.file("sub"));
    // The links give the same files other names, so a check by name alone would let them through.
    fs::create_hard_link(env.dir.file("operator.mdb"), env.dir.file("sub/ops-link.mdb"));
    fs::create_symlink(env.dir.file("language.mdb"), env.dir.file("sub/lang-link.mdb"));
    fs::create_hard_link(env.dir.file("events.mdb"), env.dir.file("sub/events-link.mdb"));
    const QString operators = " is the operators database of the program; it is never replaced.";
    const QString language = " is the language database of the program; it is never replaced.";
    const QString source = "The destination file is the source database !";
    // Each pair is the typed name and the only message expected. The two refusals for program
    // files repeat the typed spelling, while both spellings of the source get the same fixed text.
    const std::pair<QString, QString> cases[] = {
        {"operator.mdb", "operator.mdb" + operators},
        {env.path("sub/../operator.mdb"), env.path("sub/../operator.mdb") + operators},
        {"sub/ops-link.mdb", "sub/ops-link.mdb" + operators},
        {"./language.mdb", "./language.mdb" + language},
        {"sub/lang-link.mdb", "sub/lang-link.mdb" + language},
        {"events.mdb", source},
        {"sub/events-link.mdb", source},
    };
    for (const auto& [typed, refusal] : cases) {
        SCOPED_TRACE(typed.toStdString());
        // Messages are cleared each round so that texts() holds only this round's refusal; all
        // three files are snapshotted again for the same reason.
        env.ui.clear();
        const std::string ops = readFile(env.dir.file("operator.mdb"));
        const std::string lang = readFile(env.dir.file("language.mdb"));
        const std::string events = readFile(env.dir.file("events.mdb"));
        env.ui.onModal([&](QDialog& d) { copyTo(d, typed); });

        dbfiles::CopyButton_Click(env.ctx);

        EXPECT_EQ(env.ui.texts(), std::vector<QString>{refusal});
        EXPECT_EQ(readFile(env.dir.file("operator.mdb")), ops);
        EXPECT_EQ(readFile(env.dir.file("language.mdb")), lang);
        EXPECT_EQ(readFile(env.dir.file("events.mdb")), events);
        EXPECT_TRUE(env.sourceOpen());
    }
}

// The folder "missing" does not exist, so the copy fails with "Path not found !". The earlier
// DestFileName is then emptied, yet the dialog closes and the source is open again.
TEST(CopyDatabase, AFailedCopyClearsTheDestinationNameAndReopensTheSource) {
    SourceEnv env;
    env.state.DestFileName = "earlier.mdb";
    bool closed = false;
    env.ui.onModal([&](QDialog& d) {
        copyTo(d, "missing/copy.mdb");
        closed = !d.isVisible();
    });

    dbfiles::CopyButton_Click(env.ctx);

    EXPECT_TRUE(closed);
    EXPECT_EQ(env.ui.texts(), std::vector<QString>{"Path not found !"});
    EXPECT_TRUE(env.state.DestFileName.isEmpty());
    EXPECT_TRUE(env.sourceOpen());
    EXPECT_EQ(env.ui.windowPointers, kHourglassThenDefault);
}

TEST(CopyDatabase, AFailureToReopenIsReportedAndTheDialogStillCloses) {
    SourceEnv env;
    // Gone while open: the copy works, the reopening cannot.
    fs::remove(env.dir.file("operator.mdb"));
    bool closed = false;
    env.ui.onModal([&](QDialog& d) {
        copyTo(d, "copy.mdb");
        closed = !d.isVisible();
    });

    dbfiles::CopyButton_Click(env.ctx);

    EXPECT_TRUE(closed);
    ASSERT_EQ(env.ui.messages.size(), 2u);
    EXPECT_EQ(env.ui.messages[0].text,
              "Copy of " + env.path("events.mdb") + " in copy.mdb completed!");
    // The second message only has to name the missing file; its exact wording is not fixed here.
    EXPECT_TRUE(env.ui.messages[1].text.contains("operator.mdb"));
    // A single caption change to an empty string is recorded when the reopening fails.
    EXPECT_EQ(env.main.captionHistory, std::vector<QString>{QString()});
    EXPECT_EQ(readFile(env.dir.file("copy.mdb")), readFile(env.dir.file("events.mdb")));
    EXPECT_EQ(env.ui.windowPointers, kHourglassThenDefault);
}

}  // namespace
