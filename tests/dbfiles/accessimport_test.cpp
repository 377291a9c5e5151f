// The selection dialog given an Access file: the question, the destination
// dialog, the import and what follows, on copies of real Access files.

#include "dbfiles/accessimport.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <functional>
#include <map>

#include "dbfiles/commands.h"
#include "dbfiles/frmopen.h"
#include "operators/cripta/cripta.h"
#include "operators/oper1.h"
#include "platform/text/cp1252.h"
#include "tests/dbfiles/fixture.h"
#include "tests/support/dialogs.h"
#include "tests/support/jetfiles.h"

namespace {

using dbfiles_test::Env;
using dbfiles_test::makeEvents;
using testing_support::queryNumber;
using testing_support::readFile;
using testing_support::writeFile;
namespace fs = std::filesystem;

const QString kNwindCounts = QString::fromUtf8(testing_support::kNwindCounts);

using testing_support::filesIn;
using testing_support::press;

// The destination dialog: checks the proposed name, types `name` (unless
// empty) and presses `button`.
std::function<void(QDialog&)> destination(const QString& proposed, const QString& name,
                                          const char* button = "CopyButton") {
    return [=](QDialog& dialog) {
        ASSERT_EQ(dialog.objectName(), "DestFile");
        auto* box = dialog.findChild<QLineEdit*>("FileName");
        EXPECT_EQ(box->text(), proposed);
        if (!name.isEmpty()) {
            box->setText(name);
        }
        press(dialog, button);
    };
}

class AccessImportFlow : public ::testing::Test {
protected:
    void SetUp() override { env.makeOperators(); }
    Env env;
};

TEST_F(AccessImportFlow, SelectImportsIntoTheProposedNameAndMakesItTheSource) {
    std::string nwind;
    COPY_JET_FILE("nwind.mdb", env.dir.path(), nwind);
    // A source needs the events table and its date field: the orders, their
    // names changed in place (a Jet 3 name is its plain bytes).
    ASSERT_GT(testing_support::replaceBytes(nwind, "Orders", "eventi"), 0);
    ASSERT_GT(testing_support::replaceBytes(nwind, "ShipRegion", "dataevento"), 0);
    const QString proposed = env.path("nwind-imported.mdb");
    env.ui.onModal([&](QDialog& dialog) {
        // The selection dialog, with the Access file typed in.
        testing_support::choosePath(dialog, env.path("nwind.mdb"));
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    });
    env.ui.onModal(destination(proposed, QString()));

    dbfiles::SSCommand1_Click(env.ctx);

    ASSERT_EQ(env.ui.messages.size(), 2u) << env.ui.texts().back().toStdString();
    const auto& question = env.ui.messages[0];
    EXPECT_EQ(question.text, "nwind.mdb is an Access database. Import it into a new database ?");
    EXPECT_EQ(question.icon, gui::Icon::Question);
    EXPECT_EQ(question.buttons, gui::Buttons::OkCancel);
    EXPECT_EQ(env.ui.messages[1].text, "Import of nwind.mdb completed !\n" +
                                           QString(kNwindCounts).replace("Orders", "eventi"));
    EXPECT_EQ(env.ui.messages[1].icon, gui::Icon::Information);
    // The new file is the source, so the main window's rule asks for the login.
    EXPECT_TRUE(env.state.SourceSelected);
    EXPECT_EQ(env.main.captionHistory, (std::vector<QString>{QString(), proposed}));
    EXPECT_EQ(QString::fromStdString(env.state.EventiDbs.DatabaseName()), proposed);
    env.state.EventiDbs.Close();  // the program holds its source exclusively
    EXPECT_EQ(queryNumber(env.dir.file("nwind-imported.mdb"), "SELECT count(*) FROM eventi"), 830);
    EXPECT_EQ(queryNumber(env.dir.file("nwind-imported.mdb"),
                          "SELECT count(*) FROM pragma_index_list('eventi')"
                          " WHERE name = 'idx_eventi_dataevento'"),
              1);
    // The destination dialog's state is the copy commands' again.
    EXPECT_FALSE(env.state.CopyEventsMode);
    EXPECT_TRUE(env.state.DestFileName.isEmpty());
}

// Every way out before the import leaves the files and the dialog as they were.
TEST_F(AccessImportFlow, CancelLeavesEverythingAsItWas) {
    struct Case {
        const char* what;
        gui::Answer answer;
        std::function<void(QDialog&)> dialog;
    };
    const Case cases[] = {
        {"question cancelled", gui::Answer::Cancel, nullptr},
        {"destination cancelled", gui::Answer::Ok, [](QDialog& d) { press(d, "CancelButton"); }},
        {"destination closed by the frame", gui::Answer::Ok, [](QDialog&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Env local;
        local.makeOperators();
        std::string nwind;
        COPY_JET_FILE("nwind.mdb", local.dir.path(), nwind);
        const std::string before = readFile(nwind);
        const auto files = filesIn(local.dir.path());
        local.ui.answer(c.answer);
        if (c.dialog) {
            local.ui.onModal(c.dialog);
        }

        EXPECT_FALSE(dbfiles::SelectFileAction(local.ctx, dbfiles::SelectMode::Source,
                                               local.path("nwind.mdb")));

        EXPECT_EQ(local.ui.messages.size(), 1u);
        EXPECT_EQ(local.ui.modalsShown, c.dialog ? 1 : 0);
        EXPECT_FALSE(local.state.SourceSelected);
        EXPECT_EQ(filesIn(local.dir.path()), files);
        EXPECT_EQ(readFile(nwind), before);
    }
}

// Compact and Repair given an Access file import it too, and close the
// dialog; an existing destination is the copy commands' overwrite question.
TEST_F(AccessImportFlow, ExistingDestinationIsAskedAboutInEveryMode) {
    std::string dates;
    COPY_JET_FILE("DateTestDatabase.mdb", env.dir.path(), dates);
    const QString proposed = env.path("DateTestDatabase-imported.mdb");
    for (dbfiles::SelectMode mode : {dbfiles::SelectMode::Repair, dbfiles::SelectMode::Compact}) {
        SCOPED_TRACE(static_cast<int>(mode));
        env.ui.clear();
        writeFile(env.dir.file("DateTestDatabase-imported.mdb"), "keep me");

        // No to replacing it: nothing written, the dialog stays open.
        env.ui.answer(gui::Answer::Ok);
        env.ui.answer(gui::Answer::No);
        env.ui.onModal(destination(proposed, QString()));
        EXPECT_FALSE(dbfiles::SelectFileAction(env.ctx, mode, env.path("DateTestDatabase.mdb")));
        EXPECT_EQ(readFile(env.dir.file("DateTestDatabase-imported.mdb")), "keep me");
        ASSERT_EQ(env.ui.messages.size(), 2u);
        EXPECT_EQ(env.ui.messages[1].text, proposed + " already exists. Replace it ?");
        EXPECT_EQ(env.ui.messages[1].buttons, gui::Buttons::YesNo);

        // Yes: replaced by the import, and the dialog closes.
        env.ui.clear();
        env.ui.answer(gui::Answer::Ok);
        env.ui.answer(gui::Answer::Yes);
        env.ui.onModal(destination(proposed, QString()));
        EXPECT_TRUE(dbfiles::SelectFileAction(env.ctx, mode, env.path("DateTestDatabase.mdb")));
        EXPECT_EQ(env.ui.texts().back(),
                  "Import of DateTestDatabase.mdb completed !\n"
                  "DateTest: 6 rows read, 6 rows written");
        EXPECT_EQ(queryNumber(env.dir.file("DateTestDatabase-imported.mdb"),
                              "SELECT count(*) FROM DateTest"),
                  6);
        EXPECT_FALSE(env.state.SourceSelected);
    }
}

// Names the import may not write: the program's own databases, the Access
// file itself, a name that is no database's; a damaged file says where it
// stopped. None leaves a file behind.
TEST_F(AccessImportFlow, RefusedDestinationsAndDamagedFilesLeaveNothing) {
    std::string nwind;
    COPY_JET_FILE("nwind.mdb", env.dir.path(), nwind);
    const std::string whole = readFile(nwind);
    writeFile(env.dir.file("cut.mdb"), whole.substr(0, 40 * 2048));
    fs::create_hard_link(nwind, env.dir.file("second.mdb"));
    struct Case {
        const char* access;
        const char* dest;
        QString message;  // empty: a beep
    };
    const Case cases[] = {
        {"nwind.mdb", "operator.mdb", "operator.mdb"},
        {"nwind.mdb", "nwind.mdb", "$/nwind.mdb is the Access file itself: choose another name !"},
        // A second name of the file is the file: refused before any question.
        {"nwind.mdb", "second.mdb",
         "$/second.mdb is the Access file itself: choose another name !"},
        {"nwind.mdb", "nwind.txt", ""},
        {"cut.mdb", "out.mdb", "'$/cut.mdb'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dest);
        env.ui.clear();
        const auto files = filesIn(env.dir.path());
        const std::string before = readFile(env.dir.file(c.access));
        const std::string dest = c.dest == std::string("operator.mdb")
                                     ? c.dest
                                     : env.dir.file(c.dest);  // the held one by its plain name
        EXPECT_FALSE(
            dbfiles::ImportAccessFile(env.ctx, env.path(c.access), QString::fromStdString(dest)));
        if (c.message.isEmpty()) {
            EXPECT_EQ(env.ui.beeps, 1);
            EXPECT_TRUE(env.ui.messages.empty());
        } else {
            ASSERT_EQ(env.ui.messages.size(), 1u);
            EXPECT_EQ(env.ui.messages[0].icon, gui::Icon::Exclamation);
            QString expected = c.message;
            expected.replace("$", QString::fromStdString(env.dir.path()));
            EXPECT_TRUE(env.ui.messages[0].text.contains(expected))
                << env.ui.messages[0].text.toStdString();
        }
        EXPECT_EQ(filesIn(env.dir.path()), files);
        EXPECT_EQ(readFile(env.dir.file(c.access)), before);
    }
}

// The import is long work: a step per table with its rows, and a Cancel that
// leaves no file behind.
TEST_F(AccessImportFlow, ProgressPerTableAndCancel) {
    std::string nwind;
    COPY_JET_FILE("nwind.mdb", env.dir.path(), nwind);
    const auto files = filesIn(env.dir.path());

    env.ui.cancelAt("Importing Orders");
    EXPECT_FALSE(dbfiles::ImportAccessFile(env.ctx, env.path("nwind.mdb"), env.path("out.mdb")));
    EXPECT_TRUE(env.ui.lastCancelHonoured);
    EXPECT_EQ(env.ui.texts(), std::vector<QString>{"Operation cancelled"});
    EXPECT_EQ(filesIn(env.dir.path()), files);

    env.ui.clear();
    env.ui.reports.clear();
    ASSERT_TRUE(dbfiles::ImportAccessFile(env.ctx, env.path("nwind.mdb"), env.path("out.mdb")));
    std::map<std::string, long long> lastDone;
    std::map<std::string, long long> totals;
    for (const auto& r : env.ui.reports) {
        lastDone[r.words] = std::max(lastDone[r.words], r.done);
        totals[r.words] = r.total;
    }
    EXPECT_EQ(totals["Importing Order Details"], 2155);
    EXPECT_EQ(lastDone["Importing Order Details"], 2155);
    EXPECT_EQ(totals["Importing Umsätze"], 830);
    EXPECT_TRUE(env.ui.reports.back().finishing);
}

// A file that is neither Access nor SQLite keeps the usual message.
TEST_F(AccessImportFlow, OtherFilesAreStillNoValidDatabase) {
    writeFile(env.dir.file("text.mdb"), "Standard Jet DB? not quite");
    EXPECT_FALSE(
        dbfiles::SelectFileAction(env.ctx, dbfiles::SelectMode::Source, env.path("text.mdb")));
    EXPECT_EQ(env.ui.texts(),
              std::vector<QString>{env.path("text.mdb") + " is not a valid Database !"});
}

// An operator table kept in a Jet 3 file: its scrambled passwords use bytes
// that Windows-1252 leaves undefined, and still log in once imported.
TEST_F(AccessImportFlow, ScrambledPasswordStillLogsInAfterImport) {
    std::string nwind;
    COPY_JET_FILE("nwind.mdb", env.dir.path(), nwind);
    // A password whose scrambled form holds 0x81, 0x8D, 0x90 and 0x9D.
    const QString password = QStringLiteral("\u00e7'\u00f6&\u00f7A");
    QString source = password + "#";
    QString scrambled;
    operators::Scramble(source, scrambled);
    const std::string stored = text::encodeCp1252(scrambled + "#");
    ASSERT_EQ(stored, "\x81\x8d\x90\x9d\x80\xeb#");
    // Employee 1's last name has the same length: it becomes the password.
    ASSERT_GT(testing_support::replaceBytes(nwind, "Davolio", stored), 0);

    const QString imported = env.path("imported.mdb");
    ASSERT_TRUE(dbfiles::ImportAccessFile(env.ctx, env.path("nwind.mdb"), imported));
    // The Employees table made into the operators table.
    testing_support::exec(imported.toStdString(),
                          "ALTER TABLE Employees RENAME TO Operatori;"
                          "ALTER TABLE Operatori RENAME COLUMN LastName TO Password;"
                          "ALTER TABLE Operatori ADD COLUMN CodOperatore TEXT;"
                          "ALTER TABLE Operatori ADD COLUMN Accessi TEXT;"
                          "UPDATE Operatori SET CodOperatore = printf('%04d', EmployeeID),"
                          " Accessi = '11111'");
    fs::remove(env.dir.file("operator.mdb"));
    fs::copy_file(imported.toStdString(), env.dir.file("operator.mdb"));
    makeEvents(env.dir.file("events.mdb"), 10);
    env.selectSource(env.path("events.mdb"));

    EXPECT_TRUE(operators::CheckPassword(env.ctx, "0001", password));
    EXPECT_TRUE(operators::CheckPassword(env.ctx, "0001", password.toUpper()));
    EXPECT_FALSE(operators::CheckPassword(env.ctx, "0001", "Davolio"));
}

TEST(AccessImportNames, ProposedBesideTheOriginal) {
    const std::pair<QString, QString> cases[] = {
        {"/data/site/events.mdb", "/data/site/events-imported.mdb"},
        {"/data/site/Ärchiv 2001.accdb", "/data/site/Ärchiv 2001-imported.mdb"},
        {"old.MDB", "old-imported.mdb"},
        {"/data/a.b.mdb", "/data/a.b-imported.mdb"},
        {"/data/noext", "/data/noext-imported.mdb"},
    };
    for (const auto& [access, proposed] : cases) {
        EXPECT_EQ(dbfiles::proposedImportName(access), proposed);
    }
}

}  // namespace
