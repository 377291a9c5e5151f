// The command line run as the real program, on real files in a fresh folder:
// exit codes, what it prints, and what it leaves on disk.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QStandardPaths>
#include <filesystem>
#include <string>
#include <vector>

#include "app/cli/archive.h"
#include "dbfiles/workfiles.h"
#include "events/commands.h"
#include "operators/oper1.h"
#include "shell/appstate.h"
#include "shell/context.h"
#include "shell/sourcedbs.h"
#include "tests/support/dialogs.h"
#include "tests/support/fakemain.h"
#include "tests/support/peek.h"
#include "tests/support/program.h"
#include "tests/support/tempdir.h"
#include "tests/support/testui.h"
#include "tools/sampledb.h"

namespace {

using testing_support::query;
using testing_support::queryNumber;
using testing_support::TempDir;

using Result = testing_support::ProgramRun;

// The optional input is fed to the program's standard input, which is a pipe and not a terminal.
Result dbm(const std::string& dir, const QStringList& args, const QByteArray& input = {}) {
    return testing_support::runProgram(QStringLiteral(ORVANE_DBM), dir, args, input);
}

std::string show(const Result& r) {
    return testing_support::describe(r);
}

// One second before March, March 1 at midnight, March 31 at midnight and one second after. kMarch
// takes the middle two only, so --to 2001-03-31 means midnight of that day: the 00:00:01 event
// stays out of the copy and survives the delete.
const std::vector<std::string> kEdges = {"2001-02-28 23:59:59", "2001-03-01 00:00:00",
                                         "2001-03-31 00:00:00", "2001-03-31 00:00:01"};

// A folder with the demo operators and an events database of 2001's first
// four months plus events at the edges of March.
class CliTest : public ::testing::Test {
protected:
    // A fresh folder per test. The 2,004 event rows the outputs below expect are the created
    // events plus the four edges.
    void SetUp() override {
        sampledb::createOperators(file("operator.mdb"), sampledb::demoOperators());
        sampledb::createEvents(file("events.mdb"), {2000, "2001-01-01", 120, 7});
        sampledb::addEvents(file("events.mdb"), kEdges);
        std::filesystem::create_directory(file("archive"));
        // Both password files are readable by their owner only, which the program demands. ADMIN
        // is upper case, while the login below types it in lower case.
        writePassword("admin.pw", "ADMIN\n", 0600);
        writePassword("guest.pw", "guest\n", 0600);
    }

    std::string file(const std::string& name) const { return dir.file(name); }
    QString qfile(const std::string& name) const { return QString::fromStdString(file(name)); }
    // Running `script` in the folder, which gives the program a terminal.
    testing_support::RunOptions onTerminal(const QByteArray& input) const {
        testing_support::RunOptions options;
        options.dir = dir.path();
        options.input = input;
        options.seconds = 60;
        return options;
    }

    void writePassword(const std::string& name, const std::string& text, mode_t mode) {
        testing_support::writeFile(file(name), text);
        // chmod after writing sets the exact mode, whatever mode the file was created with.
        ASSERT_EQ(::chmod(file(name).c_str(), mode), 0);
    }

    Result run(const QStringList& args, const QByteArray& input = {}) {
        return dbm(dir.path(), args, input);
    }

    // Counts rows of the eventi table in a file of the test folder. The default condition "1"
    // counts them all.
    long long events(const std::string& name, const std::string& where = "1") {
        return queryNumber(file(name), "SELECT count(*) FROM eventi WHERE " + where);
    }

    TempDir dir;
};

// Compares the stored text timestamps as strings. This works only because every stamp has the
// fixed "YYYY-MM-DD HH:MM:SS" form.
const char* kMarch = "dataevento >= '2001-03-01 00:00:00' AND dataevento <= '2001-03-31 00:00:00'";
// The command-line form of the same range as kMarch.
const QStringList kMarchRange = {"--from", "2001-03-01", "--to", "2001-03-31"};

TEST_F(CliTest, BadUsageExitsTwoAndTouchesNothing) {
    const long long before = events("events.mdb");
    // Cases: an unknown command, too few and too many names, an option of another command, no
    // range, --all with a range, half a range, a day that does not exist, a date in another
    // format, a reversed range, a password on the command line, a password file without an
    // operator, and --dir with no folder.
    const std::vector<QStringList> cases = {
        {"frobnicate"},
        {"compact"},
        {"compact", "a.mdb", "b.mdb"},
        {"compact", "events.mdb", "--yes"},  // an option of another command
        {"copy-events", "events.mdb", "archive/x.mdb"},
        {"copy-events", "events.mdb", "archive/x.mdb", "--all", "--from", "2001-03-01", "--to",
         "2001-03-31"},
        {"copy-events", "events.mdb", "archive/x.mdb", "--from", "2001-03-01"},
        {"copy-events", "events.mdb", "archive/x.mdb", "--from", "2001-02-30", "--to",
         "2001-03-31"},
        {"copy-events", "events.mdb", "archive/x.mdb", "--from", "3/1/2001", "--to", "3/31/2001"},
        {"copy-events", "events.mdb", "archive/x.mdb", "--from", "2001-03-31", "--to",
         "2001-03-01"},
        {"delete-events", "events.mdb", "--all", "--operator", "0001", "--password", "ADMIN"},
        {"delete-events", "events.mdb", "--all", "--password-file", "admin.pw"},
        {"check", "events.mdb", "--dir"},
    };
    for (const QStringList& args : cases) {
        const Result r = run(args);
        EXPECT_EQ(r.code, 2) << args.join(' ').toStdString() << "\n" << show(r);
        EXPECT_TRUE(r.out.isEmpty()) << show(r);
        // Every usage error points to --help on standard error and prints nothing on standard
        // output.
        EXPECT_TRUE(r.err.contains("--help")) << show(r);
    }
    // None of the cases changed the events or made the archive.
    EXPECT_EQ(events("events.mdb"), before);
    EXPECT_FALSE(std::filesystem::exists(file("archive/x.mdb")));
}

// Started elsewhere (as a timer or a launcher does), --dir puts the program
// in the folder of the databases before anything else: relative names, the
// operators and the maintenance log are that folder's.
TEST_F(CliTest, DirNamesTheFolderOfTheDatabases) {
    // The program starts in the parent of the test folder, so only --dir can make the relative
    // names resolve.
    const std::string elsewhere = std::filesystem::path(dir.path()).parent_path().string();
    const Result r =
        dbm(elsewhere,
            QStringList{"--dir", QString::fromStdString(dir.path()), "copy-events", "events.mdb",
                        "archive/march.mdb", "--operator", "0001", "--password-file", "admin.pw"} +
                kMarchRange);
    EXPECT_EQ(r.code, 0) << show(r);
    EXPECT_EQ(events("archive/march.mdb"), events("events.mdb", kMarch));

    // The log is written in the --dir folder, one line for the copy.
    const QStringList log =
        QString::fromStdString(testing_support::readFile(file("maintenance.log")))
            .split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(log.size(), 1) << log.join('\n').toStdString();
    const QStringList fields = log.at(0).split('\t');
    ASSERT_EQ(fields.size(), 7) << log.at(0).toStdString();
    // The fields by index: 1 operator, 2 command, 4 range, 6 result.
    EXPECT_EQ(fields.at(1), "0001");
    EXPECT_EQ(fields.at(2), "copy-events");
    EXPECT_EQ(fields.at(4), "2001-03-01..2001-03-31");
    EXPECT_EQ(fields.at(6), "ok");

    const Result missing =
        dbm(elsewhere, {"--dir", qfile("no-such-folder"), "check", "events.mdb"});
    // A --dir folder that does not exist is a usage error, and the message names it.
    EXPECT_EQ(missing.code, 2) << show(missing);
    EXPECT_TRUE(missing.err.contains("no-such-folder")) << show(missing);
}

TEST_F(CliTest, HelpAndVersion) {
    const Result help = run({"--help"});
    EXPECT_EQ(help.code, 0) << show(help);
    for (const char* command : {"compact", "repair", "copy-events", "delete-events", "check"}) {
        EXPECT_TRUE(help.out.contains(command)) << command;
    }
    const Result version = run({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_TRUE(version.out.startsWith("orvane-dbm ")) << show(version);
}

TEST_F(CliTest, CompactAndRepairKeepEveryRow) {
    const long long before = events("events.mdb");
    const Result compact = run({"compact", "events.mdb"});
    EXPECT_EQ(compact.code, 0) << show(compact);
    EXPECT_EQ(compact.out, "Compact of events.mdb completed !\n");
    // Without a terminal no progress is drawn, so standard error stays empty.
    EXPECT_TRUE(compact.err.isEmpty()) << "nothing extra without a terminal: " << show(compact);
    EXPECT_EQ(events("events.mdb"), before);
    // The work files compact uses must be gone once it completes.
    EXPECT_FALSE(std::filesystem::exists(file("MDBNEW.MDB")));
    EXPECT_FALSE(std::filesystem::exists(file("oldmdb.BAK")));

    const Result repair = run({"repair", "events.mdb"});
    EXPECT_EQ(repair.code, 0) << show(repair);
    EXPECT_TRUE(repair.out.startsWith("Repair of events.mdb completed ! Kept: ")) << show(repair);
    // Repair reports every table it kept on its single line.
    EXPECT_EQ(repair.out.count('\n'), 1) << "one line";
    EXPECT_TRUE(repair.out.contains("eventi 2,004 rows")) << show(repair);
    EXPECT_EQ(events("events.mdb"), before);
    EXPECT_TRUE(testing_support::intact(file("events.mdb")));
}

// Each failure exits 1, leaves standard output empty and says why on standard error, in the
// window's words where the window has them.
TEST_F(CliTest, FileCommandsReportTheWindowsFailures) {
    testing_support::writeFile(file("notes.mdb"), "not a database at all");
    struct Case {
        QStringList args;
        const char* said;
    };
    const std::vector<Case> cases = {
        {{"compact", "notes.mdb"}, "Error compacting DataBase"},
        {{"repair", "notes.mdb"}, "notes.mdb is not a valid Database !"},
        {{"compact", "events.db"}, "ends in mdb"},
        {{"copy", "missing.mdb", "copy.mdb"}, "missing.mdb"},
        {{"check", "notes.mdb"}, "notes.mdb"},
    };
    for (const Case& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.code, 1) << show(r);
        EXPECT_TRUE(r.out.isEmpty()) << show(r);
        EXPECT_TRUE(r.err.contains(c.said)) << show(r);
    }
    // Neither the failed compact nor the failed repair changed the file they refused.
    EXPECT_EQ(testing_support::readFile(file("notes.mdb")), "not a database at all");
}

TEST_F(CliTest, CopyAsksBeforeReplacingAFile) {
    const Result first = run({"copy", "events.mdb", "copy.mdb"});
    EXPECT_EQ(first.code, 0) << show(first);
    EXPECT_EQ(first.out, "Copy of events.mdb in copy.mdb completed!\n");
    EXPECT_EQ(testing_support::readFile(file("copy.mdb")),
              testing_support::readFile(file("events.mdb")));

    // No terminal to ask on: No, and the file stays as it was.
    testing_support::writeFile(file("copy.mdb"), "kept");
    const Result again = run({"copy", "events.mdb", "copy.mdb"});
    EXPECT_EQ(again.code, 1) << show(again);
    EXPECT_TRUE(again.err.contains("copy.mdb already exists. Replace it ?")) << show(again);
    EXPECT_EQ(testing_support::readFile(file("copy.mdb")), "kept");

    const Result forced = run({"copy", "events.mdb", "copy.mdb", "--force"});
    EXPECT_EQ(forced.code, 0) << show(forced);
    EXPECT_EQ(events("copy.mdb"), events("events.mdb"));
}

TEST_F(CliTest, CopyEventsOfAMonthWithVerification) {
    const long long march = events("events.mdb", kMarch);
    ASSERT_GT(march, 2);
    // Operator 0002 logs in with the password read from standard input.
    const Result r = run(QStringList{"copy-events", "events.mdb", "archive/march.mdb", "--verify",
                                     "--operator", "0002"} +
                             kMarchRange,
                         "guest\n");
    EXPECT_EQ(r.code, 0) << show(r);
    EXPECT_TRUE(r.err.isEmpty()) << show(r);
    // Dates are printed as M/D/YYYY, as the window prints them. The verified count equals the
    // March events of the source.
    EXPECT_EQ(r.out, QStringLiteral("Copy Events from 3/1/2001 to 3/31/2001 in archive/march.mdb "
                                    "completed ! Verified: %1 events, every field equal.\n")
                         .arg(march));
    // The archive holds exactly the source's March rows, every column equal, in the same id order.
    EXPECT_EQ(query(file("archive/march.mdb"), "SELECT * FROM eventi ORDER BY id"),
              query(file("events.mdb"),
                    std::string("SELECT * FROM eventi WHERE ") + kMarch + " ORDER BY id"));
    EXPECT_EQ(events("events.mdb", kMarch), march) << "the source keeps its events";
    // The temporary file used by the copy is removed once it completes.
    EXPECT_FALSE(std::filesystem::exists(file("00temp.mdb")));

    const Result checked = run({"check", "archive/march.mdb"});
    EXPECT_EQ(checked.code, 0) << show(checked);
    EXPECT_TRUE(checked.out.contains(QStringLiteral("eventi %1 rows").arg(march))) << show(checked);
}

TEST_F(CliTest, LoginAndDeleteRight) {
    const long long before = events("events.mdb");
    const long long march = events("events.mdb", kMarch);
    struct Case {
        QStringList login;
        QByteArray input;
        bool yes;
        int code;
        const char* said;
    };
    // Exit 3 covers a missing operator, an operator without the delete right, a wrong or missing
    // password and a refused login. A proper login but no --yes and no terminal is a Cancel, exit
    // 1.
    const std::vector<Case> cases = {
        {{}, "", true, 3, "--operator"},
        {{"--operator", "0002"}, "guest\n", true, 3, "may not delete"},
        {{"--operator", "0001"}, "wrong\n", true, 3, "Login refused"},
        {{"--operator", "0003"}, "sera3\n", true, 3, "may not delete"},
        {{"--operator", "0001"}, "", true, 3, "No password"},
        // Standard input is no terminal: the question is not asked, so Cancel.
        {{"--operator", "0001", "--password-file", "admin.pw"}, "", false, 1, "--yes"},
    };
    for (const Case& c : cases) {
        QStringList args = QStringList{"delete-events", "events.mdb"} + kMarchRange + c.login;
        if (c.yes) {
            args << "--yes";
        }
        const Result r = run(args, c.input);
        EXPECT_EQ(r.code, c.code) << args.join(' ').toStdString() << "\n" << show(r);
        EXPECT_TRUE(r.err.contains(c.said)) << show(r);
        EXPECT_TRUE(r.out.isEmpty()) << show(r);
        // No case deleted anything.
        EXPECT_EQ(events("events.mdb"), before);
    }

    // The password check ignores case, as the window's does.
    const Result done =
        run(QStringList{"delete-events", "events.mdb", "--yes", "--operator", "0001"} + kMarchRange,
            "admin\n");
    EXPECT_EQ(done.code, 0) << show(done);
    EXPECT_EQ(done.out, "Delete events from 3/1/2001 to 3/31/2001 completed !\n");
    EXPECT_EQ(events("events.mdb", kMarch), 0);
    EXPECT_EQ(events("events.mdb"), before - march);
    // The event one second after March 31 00:00:00 is still there, so the --to day ends at its
    // midnight.
    EXPECT_EQ(events("events.mdb", "dataevento = '2001-03-31 00:00:01'"), 1);
}

TEST_F(CliTest, NoLoginWhenNobodyIsListed) {
    // With no operator listed, no login is asked, and the delete goes ahead without --operator.
    sampledb::createOperators(file("empty-operators.mdb"), {});
    const Result r = run(
        {"delete-events", "events.mdb", "--all", "--yes", "--operators", "empty-operators.mdb"});
    EXPECT_EQ(r.code, 0) << show(r);
    EXPECT_EQ(r.out, "Delete of all events completed !\n");
    EXPECT_EQ(events("events.mdb"), 0);
}

// On a terminal the window's question is asked there; `script` gives the
// program one.
TEST_F(CliTest, DeleteAsksOnTheTerminal) {
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty()) {
        GTEST_SKIP() << "no script(1) to run the program on a terminal";
    }
    sampledb::createOperators(file("empty-operators.mdb"), {});
    const long long march = events("events.mdb", kMarch);
    const QString command = QStringLiteral(ORVANE_DBM) +
                            " delete-events events.mdb --from 2001-03-01 --to 2001-03-31 "
                            "--operators empty-operators.mdb";
    // "n" runs first, so March is still whole when "y" is tried and deletes it.
    for (const char* answer : {"n\n", "y\n"}) {
        const testing_support::ProgramRun p = testing_support::runProgram(
            script, {"-q", "-e", "-c", command, "/dev/null"}, onTerminal(answer));
        ASSERT_NE(p.code, -1) << "no end on the terminal";
        const QString shown = p.out;
        EXPECT_TRUE(shown.contains("Delete events from 3/1/2001 to 3/31/2001 ? [y/N]"))
            << shown.toStdString();
        // Answering no exits 1 and keeps the March events.
        if (answer[0] == 'n') {
            EXPECT_EQ(p.code, 1) << shown.toStdString();
            EXPECT_EQ(events("events.mdb", kMarch), march);
        } else {
            EXPECT_EQ(p.code, 0) << shown.toStdString();
            EXPECT_TRUE(shown.contains("completed !")) << shown.toStdString();
            EXPECT_EQ(events("events.mdb", kMarch), 0);
        }
    }
}

// On a terminal long work draws its progress on standard error: the step in
// words, a bar and the percentage, ending at 100 %. Through a pipe nothing.
TEST_F(CliTest, ProgressBarOnATerminalOnly) {
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty()) {
        GTEST_SKIP() << "no script(1) to run the program on a terminal";
    }
    const testing_support::ProgramRun p = testing_support::runProgram(
        script,
        {"-q", "-e", "-c", QStringLiteral(ORVANE_DBM) + " copy events.mdb copy.mdb", "/dev/null"},
        onTerminal({}));
    ASSERT_NE(p.code, -1) << "no end on the terminal";
    const QString shown = p.out;
    EXPECT_EQ(p.code, 0) << shown.toStdString();
    // At the end the bar shows thirty '#' and 100%.
    EXPECT_TRUE(shown.contains("Copying the database [##############################] 100%"))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains("completed!")) << shown.toStdString();

    const Result piped = run({"copy", "events.mdb", "again.mdb"});
    EXPECT_EQ(piped.code, 0) << show(piped);
    // The same copy through a pipe draws nothing on standard error.
    EXPECT_TRUE(piped.err.isEmpty()) << show(piped);
}

TEST_F(CliTest, PasswordFileOnlyItsOwnerMayRead) {
    struct Case {
        mode_t mode;
        int code;
    };
    for (const Case c :
         {Case{0644, 3}, Case{0640, 3}, Case{0604, 3}, Case{0600, 0}, Case{0400, 0}}) {
        writePassword("pw", "guest\n", c.mode);
        // Removed on each pass, so an archive left by an earlier mode does not turn the copy into
        // a replace.
        std::filesystem::remove(file("archive/all.mdb"));
        const Result r = run({"copy-events", "events.mdb", "archive/all.mdb", "--all", "--operator",
                              "0002", "--password-file", "pw"});
        EXPECT_EQ(r.code, c.code) << std::oct << c.mode << "\n" << show(r);
        if (c.code == 3) {
            // The refusal names the chmod that would make the file acceptable.
            EXPECT_TRUE(r.err.contains("chmod 600")) << show(r);
            EXPECT_FALSE(std::filesystem::exists(file("archive/all.mdb")));
        } else {
            EXPECT_EQ(events("archive/all.mdb"), events("events.mdb"));
        }
    }
}

TEST_F(CliTest, AnotherInstanceHoldingTheWorkFilesIsExitFour) {
    const long long before = events("events.mdb");
    testing_support::CurrentDirGuard cwd(dir.path());
    // The work files are taken while the test folder is current and are held until the test ends.
    // Every command that needs them exits 4 and changes nothing.
    dbfiles::WorkFiles held({});
    const std::vector<QStringList> cases = {
        {"compact", "events.mdb"},
        QStringList{"delete-events", "events.mdb", "--yes", "--operator", "0001"} + kMarchRange,
        QStringList{"copy-events", "events.mdb", "archive/m.mdb", "--operator", "0001"} +
            kMarchRange,
    };
    for (const QStringList& args : cases) {
        // A correct password is given, so the exit 4 comes from the held work files and not from
        // the login.
        const Result r = run(args, "ADMIN\n");
        EXPECT_EQ(r.code, 4) << show(r);
        EXPECT_TRUE(r.err.contains("Another copy of the program is working in")) << show(r);
    }
    EXPECT_EQ(events("events.mdb"), before);
    EXPECT_FALSE(std::filesystem::exists(file("archive/m.mdb")));
}

TEST_F(CliTest, CheckFindsDamage) {
    const Result sound = run({"check", "events.mdb"});
    EXPECT_EQ(sound.code, 0) << show(sound);
    EXPECT_TRUE(sound.out.startsWith("events.mdb is sound: ")) << show(sound);
    for (const char* table : {"eventi 2,004 rows", "sensori", "Periferiche", "config", "Ev42"}) {
        EXPECT_TRUE(sound.out.contains(table)) << table << "\n" << show(sound);
    }

    // Scribble over the middle of the file: pages of the events table.
    std::string bytes = testing_support::readFile(file("events.mdb"));
    // 4096 bytes from the middle of the file are set to one value, so check must find the damage.
    // It prints nothing on standard output and names the file on standard error.
    for (size_t at = bytes.size() / 2; at < bytes.size() / 2 + 4096; ++at) {
        bytes[at] = static_cast<char>(0x5a);
    }
    testing_support::writeFile(file("damaged.mdb"), bytes);
    const Result damaged = run({"check", "damaged.mdb"});
    EXPECT_EQ(damaged.code, 1) << show(damaged);
    EXPECT_TRUE(damaged.out.isEmpty());
    EXPECT_TRUE(damaged.err.contains("damaged.mdb")) << show(damaged);
}

// The verification compares every field of every event in id order, so any
// change to the archive after it was written is named.
TEST_F(CliTest, VerificationNamesWhatDiffers) {
    // The same March range the command line copies with kMarchRange.
    const cli::EventRange march{QDate(2001, 3, 1), QDate(2001, 3, 31), false};
    const Result made =
        run(QStringList{"copy-events", "events.mdb", "archive/march.mdb", "--operator", "0001"} +
                kMarchRange,
            "ADMIN\n");
    ASSERT_EQ(made.code, 0) << show(made);
    ASSERT_TRUE(cli::verifyArchive(qfile("events.mdb"), qfile("archive/march.mdb"), march)
                    .differences.isEmpty());

    struct Case {
        const char* change;
        const char* named;
    };
    // Changing a value or setting one to NULL shows as a digest difference. Removing or adding a
    // row shows as a different number of events, and an extra column as different fields.
    const std::vector<Case> cases = {
        {"UPDATE eventi SET descrizione = descrizione || '.' WHERE id = (SELECT max(id) FROM "
         "eventi)",
         "digest"},
        {"UPDATE eventi SET tipo = NULL WHERE id = (SELECT min(id) FROM eventi)", "digest"},
        {"DELETE FROM eventi WHERE id = (SELECT min(id) FROM eventi)", "number of events"},
        {"INSERT INTO eventi(dataevento) VALUES ('2001-03-15 12:00:00')", "number of events"},
        {"ALTER TABLE eventi ADD COLUMN extra TEXT", "fields"},
    };
    for (const Case& c : cases) {
        // The archive is copied again for each case, so each change is tested alone.
        std::filesystem::copy_file(file("archive/march.mdb"), file("altered.mdb"),
                                   std::filesystem::copy_options::overwrite_existing);
        testing_support::exec(file("altered.mdb"), c.change);
        const QStringList differences =
            cli::verifyArchive(qfile("events.mdb"), qfile("altered.mdb"), march).differences;
        ASSERT_FALSE(differences.isEmpty()) << c.change;
        EXPECT_TRUE(differences.join(';').contains(c.named))
            << c.change << ": " << differences.join(';').toStdString();
    }

    // The same rows from another range are no match either.
    const cli::EventRange february{QDate(2001, 2, 1), QDate(2001, 3, 1), false};
    EXPECT_FALSE(cli::verifyArchive(qfile("events.mdb"), qfile("archive/march.mdb"), february)
                     .differences.isEmpty());
    EXPECT_FALSE(cli::verifyArchive(qfile("events.mdb"), qfile("operator.mdb"), march)
                     .differences.isEmpty());
}

// The window's button, driven through its destination dialog, and the
// command line write the same archive for the same work.
TEST_F(CliTest, SameArchiveAsTheWindow) {
    {
        testing_support::CurrentDirGuard cwd(dir.path());
        shell::AppState state;
        // The window reads dates in this locale, which is why from and to are typed as M/D/YYYY
        // below.
        state.Locale = text::DateLocale(QLocale(QStringLiteral("en_US")));
        testing_support::FakeMainView main;
        testing_support::TestUi ui;
        shell::Context ctx{state, main, ui};
        operators::SetSourceDb(state, QStringLiteral("events.mdb"));
        shell::RefreshSourceDbs(state);
        main.caption = QStringLiteral("events.mdb");
        main.from = QStringLiteral("3/1/2001");
        main.to = QStringLiteral("3/31/2001");
        // Answers the destination dialog the button opens with the window's archive name.
        testing_support::queueDestination(ui, QStringLiteral("archive/window.mdb"));
        events::CopyEvButton_Click(ctx);
        ASSERT_FALSE(ui.texts().empty());
        EXPECT_EQ(ui.texts().back(),
                  "Copy Events from 3/1/2001 to 3/31/2001 in archive/window.mdb completed !");
        // The window closes its source databases before the command line works on the same folder.
        shell::CloseSourceDbs(state, main);
    }
    const Result r =
        run(QStringList{"copy-events", "events.mdb", "archive/cli.mdb", "--operator", "0001"} +
                kMarchRange,
            "ADMIN\n");
    ASSERT_EQ(r.code, 0) << show(r);
    // Every table is compared row by row in rowid order, not only eventi.
    for (const char* table : {"eventi", "sensori", "Periferiche", "config", "Ev42"}) {
        const std::string all = std::string("SELECT * FROM ") + table + " ORDER BY rowid";
        EXPECT_EQ(query(file("archive/cli.mdb"), all), query(file("archive/window.mdb"), all))
            << table;
    }
    // The archives are not empty, so their equality is not two empty tables agreeing.
    EXPECT_GT(events("archive/cli.mdb"), 0);
}

}  // namespace
