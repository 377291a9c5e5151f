/*
 * Tests for the file selection dialog and the action it runs on the chosen file. They check how
 * the dialog is laid out in each mode, how browsing folders fills the name box, the rule for
 * database names, how paths are joined, and how an unreadable drive is refused. The later tests
 * call SelectFileAction directly and check the single message the operator gets after a repair, a
 * failure or a locked file. Each test builds its own Env, so every case starts on a fresh folder
 * with empty message and beep records.
 */
#include "dbfiles/frmopen.h"
#include "dbfiles/fileops.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStorageInfo>

#include <algorithm>
#include <filesystem>

#include "tests/dbfiles/fixture.h"
#include "tests/support/dialogs.h"
#include "tests/support/holdingchild.h"
#include "tests/support/windowcheck.h"

namespace {

using dbfiles::SelectMode;
using dbfiles_test::Env;
using dbfiles_test::makeEvents;
namespace fs = std::filesystem;

using testing_support::control;

// Collects the item texts and sorts them, so comparisons do not depend on the order the list
// shows; the sort is case-sensitive, so upper-case names come first.
QStringList entries(const QListWidget& list) {
    QStringList out;
    for (int i = 0; i < list.count(); ++i) {
        out << list.item(i)->text();
    }
    out.sort();
    return out;
}

// The folder with a few databases, a file of another kind and a subfolder.
void fillFolder(const Env& env) {
    // Both database names pass the ending rule whatever their case, notes.txt must not be listed,
    // and sub gives the folder list an entry to enter, holding inner.mdb.
    makeEvents(env.dir.file("a.mdb"), 3);
    makeEvents(env.dir.file("B.MDB"), 3);
    testing_support::writeFile(env.dir.file("notes.txt"), "x");
    fs::create_directory(env.dir.file("sub"));
    makeEvents(env.dir.file("sub/inner.mdb"), 3);
}

// A new Env and dialog for each mode: only the frame title and the Select button's text change
// between modes, while the rest of the layout is checked to be the same.
TEST(FrmOpen, LoadsInEachModeOnTheCurrentDirectory) {
    struct Case {
        SelectMode mode;
        const char* frame;
        const char* button;
    };
    const Case cases[] = {
        {SelectMode::Source, "Select Source Database", "Select"},
        {SelectMode::Repair, "Select Database to be Repaired", "Repair"},
        {SelectMode::Compact, "Select Database to Compact", "Compact"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        Env env;
        fillFolder(env);
        dbfiles::frmOpen dialog(env.ctx, c.mode);

        // The access key of each button is its first letter.
        EXPECT_EQ(control<QPushButton>(dialog, "SelectFile").text(), "&" + QString(c.button));
        EXPECT_EQ(control<QPushButton>(dialog, "AnnullaSelectFile").text(), "&Cancel");
        testing_support::expectWellFormed(dialog,
                                          {
                                              {"Panel3D1", "frmOpen", ""},
                                              {"frmSelectFile", "Panel3D1", c.frame},
                                              {"NomeFile", "frmSelectFile", "File Name"},
                                              {"File1", "frmSelectFile", "Files"},
                                              {"CurrentFolder", "frmSelectFile", "Current folder"},
                                              {"Dir1", "frmSelectFile", "Folders"},
                                              {"Drive1", "frmSelectFile", "Drives"},
                                              {"SelectFile", "frmSelectFile", c.button},
                                              {"AnnullaSelectFile", "frmSelectFile", "Cancel"},
                                          });
        auto& name = control<QLineEdit>(dialog, "NomeFile");
        // The name box starts with the "*.mdb" pattern, not with a file.
        EXPECT_EQ(name.text(), "*.mdb");
        EXPECT_EQ(name.maxLength(), dbfiles::NameMaxLength);
        // The expected folder is the canonical path of the test folder, since the dialog reports
        // its folder with links resolved.
        const QString here = QString::fromStdString(fs::canonical(env.dir.path()).string());
        EXPECT_EQ(dialog.folder(), here);
        // "B.MDB" sorts before "a.mdb" because 'B' has a lower code than 'a'; notes.txt is absent
        // and sub appears only in the folder list.
        EXPECT_EQ(entries(control<QListWidget>(dialog, "File1")), QStringList({"B.MDB", "a.mdb"}));
        EXPECT_TRUE(entries(control<QListWidget>(dialog, "Dir1")).contains("sub"));
        // The drive box shows the root of the file system holding the listed folder.
        EXPECT_EQ(control<QComboBox>(dialog, "Drive1").currentText(),
                  QStorageInfo(here).rootPath());
    }
}

TEST(FrmOpen, BrowsingPutsTheFolderAndTheNameTogether) {
    Env env;
    fillFolder(env);
    dbfiles::frmOpen dialog(env.ctx, SelectMode::Compact);
    auto& dirs = control<QListWidget>(dialog, "Dir1");
    auto& files = control<QListWidget>(dialog, "File1");
    const QString here = dialog.folder();

    // Emitting itemActivated stands for the operator opening the folder entry, without showing the
    // dialog.
    emit dirs.itemActivated(dirs.findItems("sub", Qt::MatchExactly).at(0));
    EXPECT_EQ(dialog.folder(), here + "/sub");
    EXPECT_EQ(control<QLabel>(dialog, "CurrentFolder").text(), here + "/sub");
    EXPECT_EQ(entries(files), QStringList{"inner.mdb"});
    // Moving the current row alone is enough to write the folder joined to the file name into the
    // name box.
    files.setCurrentRow(0);
    EXPECT_EQ(control<QLineEdit>(dialog, "NomeFile").text(), here + "/sub/inner.mdb");

    // The ".." entry leads back to the folder the dialog started on.
    emit dirs.itemActivated(dirs.findItems("..", Qt::MatchExactly).at(0));
    EXPECT_EQ(dialog.folder(), here);
}

// The one rule for database names, shared by the dialog, the import and the
// command line: four characters at least, "mdb" at the end in any case.
TEST(FrmOpen, AcceptsDatabaseNamesByTheirEnding) {
    // Worked cases: "xmdb" passes with no dot because it has four characters ending in "mdb",
    // "mdb" fails with only three, and "events.mdb " fails because the trailing space is not
    // trimmed.
    const struct {
        const char* name;
        bool accepted;
    } cases[] = {
        {"events.mdb", true},
        {"/data/EVENTS.MDB", true},
        {"x.Mdb", true},
        {"xmdb", true},
        {"mdb", false},
        {".md", false},
        {"events.mdb ", false},
        {"events.accdb", false},
        {"events.mdb.bak", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dbfiles::acceptedName(QString::fromUtf8(c.name)), c.accepted) << c.name;
    }
}

TEST(FrmOpen, JoinsWithOneSeparatorAlsoAtTheRoot) {
    // A separator is added only when the folder does not already end in one, so the root gives
    // "/x.mdb", not "//x.mdb".
    EXPECT_EQ(dbfiles::joinPath("/", "x.mdb"), "/x.mdb");
    EXPECT_EQ(dbfiles::joinPath("/media/usb/", "x.mdb"), "/media/usb/x.mdb");
    EXPECT_EQ(dbfiles::joinPath("/data", "x.mdb"), "/data/x.mdb");
}

// A drive that cannot be read must beep once and show one exclamation message, leaving the folder,
// the file list and the chosen drive as they were.
TEST(FrmOpen, ADriveThatCannotBeReadKeepsTheLists) {
    struct Case {
        const char* what;
        std::string root;
        QString message;
    };
    Env env;
    fillFolder(env);
    const Case cases[] = {
        {"gone", env.dir.file("unplugged"), QStringLiteral("Device unavailable error.")},
        {"not a folder", env.dir.file("notes.txt"), QStringLiteral("Illegal function call.")},
    };
    dbfiles::frmOpen dialog(env.ctx, SelectMode::Source);
    auto& drive = control<QComboBox>(dialog, "Drive1");
    const QString folder = dialog.folder();
    const int driveBefore = drive.currentIndex();
    const QStringList filesBefore = entries(control<QListWidget>(dialog, "File1"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so the beep and message counts belong to that drive alone.
        env.ui.clear();
        drive.addItem(QString::fromStdString(c.root));
        // Selecting the added entry is what triggers the read; a missing path gives "Device
        // unavailable error." and a plain file gives "Illegal function call.".
        drive.setCurrentIndex(drive.count() - 1);

        EXPECT_EQ(env.ui.beeps, 1);
        ASSERT_EQ(env.ui.messages.size(), 1u);
        EXPECT_EQ(env.ui.messages[0].text, c.message);
        EXPECT_EQ(env.ui.messages[0].icon, gui::Icon::Exclamation);
        EXPECT_EQ(dialog.folder(), folder);
        EXPECT_EQ(entries(control<QListWidget>(dialog, "File1")), filesBefore);
        EXPECT_EQ(drive.currentIndex(), driveBefore);
    }
}

TEST(FrmOpen, OffersTheRootAndNoKernelFileSystems) {
    // The first root offered is "/", and none lies under /proc or /sys.
    const QStringList roots = dbfiles::mountedRoots();
    ASSERT_FALSE(roots.isEmpty());
    EXPECT_EQ(roots.front(), "/");
    for (const QString& root : roots) {
        EXPECT_FALSE(root.startsWith("/proc") || root.startsWith("/sys")) << root.toStdString();
    }
}

// --- Select and Repair: what the operator is told ---------------------------

using Holder = testing_support::ExclusiveSqliteHolder;

// A file with a table of many rows and one of a single row.
void makeSmallDb(const std::string& path) {
    // 1234 rows make the repair message show a thousands separator ("1,234"), and the single
    // sensori row checks the singular "row".
    testing_support::createDb(
        path,
        "CREATE TABLE eventi(id INTEGER PRIMARY KEY, x TEXT);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1234) "
        "INSERT INTO eventi SELECT i, 'e' FROM n;"
        "CREATE TABLE sensori(codice TEXT); INSERT INTO sensori VALUES('S1');");
}

TEST(SelectFileAction, RepairTellsWhatItKeptAndWhereTheOriginalIs) {
    Env env;
    makeSmallDb(env.dir.file("r.mdb"));

    // A repair that succeeds returns true and reports once, with an information icon.
    EXPECT_TRUE(dbfiles::SelectFileAction(env.ctx, SelectMode::Repair, env.path("r.mdb")));

    ASSERT_EQ(env.ui.messages.size(), 1u);
    EXPECT_EQ(env.ui.messages[0].text,
              "Repair of " + env.path("r.mdb") +
                  " completed !\nKept: eventi 1,234 rows, sensori 1 row. Original kept as "
                  "r.mdb.bak");
    EXPECT_EQ(env.ui.messages[0].icon, gui::Icon::Information);
    // The original is kept beside the repaired file with a ".bak" ending.
    EXPECT_TRUE(fs::exists(env.dir.file("r.mdb.bak")));
}

TEST(SelectFileAction, RepairSaysWhenRowsWereLost) {
    db::RepairResult result;
    // Read from the expected text: kept rows, then rows lost; 2 lost prints "(2 lost)", an unknown
    // count prints "(some unreadable rows lost)", and 0 lost prints nothing. Only the file name of
    // the backup path appears.
    result.tables = {{"eventi", 19998, 2}, {"sensori", 0, std::nullopt}, {"config", 1, 0}};
    result.backupPath = "/data/events.mdb.1.bak";
    EXPECT_EQ(dbfiles::repairCompletedMessage("/data/events.mdb", result),
              "Repair of /data/events.mdb completed !\nKept: eventi 19,998 rows (2 lost), sensori "
              "0 rows (some unreadable rows lost), config 1 row. Original kept as "
              "events.mdb.1.bak");
}

TEST(SelectFileAction, AFailureSaysWhatIsWrong) {
    struct Case {
        const char* what;
        SelectMode mode;
        std::function<void(Env&)> arrange;
        std::function<QString(const Env&)> message;
    };
    // Each case arranges a bad file; the action must return false and give exactly one exclamation
    // message naming the cause.
    const Case cases[] = {
        {"a text file, repair", SelectMode::Repair,
         [](Env& env) { testing_support::writeFile(env.dir.file("x.mdb"), "plain text"); },
         [](const Env& env) { return env.path("x.mdb") + " is not a valid Database !"; }},
        {"a text file, select", SelectMode::Source,
         [](Env& env) { testing_support::writeFile(env.dir.file("x.mdb"), "plain text"); },
         [](const Env& env) { return env.path("x.mdb") + " is not a valid Database !"; }},
        {"a read-only file, repair", SelectMode::Repair,
         [](Env& env) {
             makeSmallDb(env.dir.file("x.mdb"));
             ::chmod(env.dir.file("x.mdb").c_str(), 0400);
         },
         [](const Env& env) {
             return "Cannot repair '" + env.path("x.mdb") +
                    "': the file is read-only; it was left as it is. (error 3027)";
         }},
        {"a read-only folder, repair", SelectMode::Repair,
         [](Env& env) {
             fs::create_directory(env.dir.file("ro"));
             makeSmallDb(env.dir.file("ro/x.mdb"));
             ::chmod(env.dir.file("ro").c_str(), 0555);
         },
         [](const Env& env) {
             return "Cannot repair '" + env.path("ro/x.mdb") + "': its folder '" + env.path("ro") +
                    "' is not writable; the file was left as it is. (error 3027)";
         }},
    };
    // The name is 250 characters, 246 plus ".mdb"; opening it as the source is refused with error
    // 3055 because no room is left for its journal.
    const std::string longName = std::string(246, 'n') + ".mdb";
    const Case selectLong = {"a name with no room for the journal, select", SelectMode::Source,
                             [&](Env& env) {
                                 makeSmallDb(env.dir.file("short.mdb"));
                                 fs::rename(env.dir.file("short.mdb"), env.dir.file(longName));
                             },
                             [&](const Env& env) {
                                 return "Not a valid file name: the name of '" +
                                        env.path(longName) +
                                        "' is too long to leave room for its journal. (error 3055)";
                             }};
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.push_back(selectLong);
    for (const Case& c : all) {
        SCOPED_TRACE(c.what);
        Env env;
        env.makeOperators();
        c.arrange(env);
        const std::string what = c.what;
        // Picks the path each case created: the file inside ro, the long name for the journal
        // case, or x.mdb for the rest.
        const QString chosen =
            what == "a read-only folder, repair" ? env.path("ro/x.mdb")
            : c.mode == SelectMode::Source && what.find("journal") != std::string::npos
                ? env.path(longName)
                : env.path("x.mdb");

        EXPECT_FALSE(dbfiles::SelectFileAction(env.ctx, c.mode, chosen));

        ASSERT_EQ(env.ui.messages.size(), 1u);
        // The expected text is built from this case's Env, because every path in it lies under
        // that test folder.
        EXPECT_EQ(env.ui.messages[0].text, c.message(env));
        EXPECT_EQ(env.ui.messages[0].icon, gui::Icon::Exclamation);
        ::chmod(env.dir.file("ro").c_str(), 0755);
    }
}

TEST(SelectFileAction, AFileHeldByAnotherProgramIsSaidToBeLocked) {
    // Both source selection and repair must report a held file the same way.
    for (SelectMode mode : {SelectMode::Source, SelectMode::Repair}) {
        SCOPED_TRACE(static_cast<int>(mode));
        Env env;
        env.makeOperators();
        makeEvents(env.dir.file("held.mdb"), 5);
        // other keeps the file held for this iteration, as another program would.
        Holder other(env.dir.file("held.mdb"));

        EXPECT_FALSE(dbfiles::SelectFileAction(env.ctx, mode, env.path("held.mdb")));

        // The only message is the locked text with error 3045; nothing else is shown before or
        // after it.
        EXPECT_EQ(env.ui.texts(), std::vector<QString>{env.path("held.mdb") +
                                                       " is locked by another program ! (error "
                                                       "3045)"});
        // After the refusal neither database stays open, not even the operator database the action
        // could have opened.
        EXPECT_FALSE(env.state.EventiDbs.isOpen());
        EXPECT_FALSE(env.state.OperatoriDbs.isOpen());
    }
}

}  // namespace
