// orvane-dbm import run as the real program on copies of real Access files:
// what it prints, its exit codes, and what it leaves on disk.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <QStandardPaths>

#include "tests/support/jetfiles.h"
#include "tests/support/peek.h"
#include "tests/support/program.h"
#include "tests/support/tempdir.h"

namespace {

using testing_support::queryNumber;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

using Outcome = testing_support::ProgramRun;

// Runs the built program, whose path comes from the build, in dir with the given arguments.
// Returns its exit code and what it wrote to standard output and standard error.
Outcome dbm(const std::string& dir, const QStringList& args) {
    return testing_support::runProgram(QStringLiteral(ORVANE_DBM), dir, args);
}

// The run in words, for the failure messages of the checks.
std::string show(const Outcome& r) {
    return testing_support::describe(r);
}

TEST(CliImport, PrintsEveryTableAndCheckPassesOnTheResult) {
    TempDir dir;
    std::string nwind;
    // Puts a copy of the Access fixture in the test folder and stores its path in nwind, so the
    // original is never touched.
    COPY_JET_FILE("nwind.mdb", dir.path(), nwind);
    const std::string before = readFile(nwind);

    const Outcome r = dbm(dir.path(), {"import", "nwind.mdb", "nwind-sqlite.mdb"});

    ASSERT_EQ(r.code, 0) << show(r);
    // Standard output is the expected per-table counts followed by the completion line, and
    // nothing else.
    EXPECT_EQ(r.out, QString::fromUtf8(testing_support::kNwindCounts) +
                         "\nImport of nwind.mdb completed !\n");
    // Import only reads its source: the file is the same byte for byte.
    EXPECT_EQ(readFile(nwind), before);
    // A table name with a non-ASCII letter comes through under the same name with all 830 rows.
    EXPECT_EQ(queryNumber(dir.file("nwind-sqlite.mdb"), "SELECT count(*) FROM \"Umsätze\""), 830);

    const Outcome check = dbm(dir.path(), {"check", "nwind-sqlite.mdb"});
    EXPECT_EQ(check.code, 0) << show(check);
    // Check on the imported file passes, and its row count is printed with a thousands separator.
    EXPECT_TRUE(check.out.contains("Order Details 2,155 rows")) << show(check);
}

// Compact and repair of an Access file do not offer its import as the
// window does (its destination dialog cannot open without a display): they
// name the import command, even when a terminal could answer the question,
// and touch nothing. Run on a terminal through script(1), answering yes.
TEST(CliImport, CompactAndRepairOfAnAccessFileNameTheImport) {
    // script(1) gives the program a terminal, so it is known that a question could be asked and
    // answered.
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty()) {
        GTEST_SKIP() << "no script(1) to run the program on a terminal";
    }
    TempDir dir;
    std::string dates;
    COPY_JET_FILE("DateTestDatabase.mdb", dir.path(), dates);
    const std::string before = readFile(dates);
    for (const char* command : {"compact", "repair"}) {
        SCOPED_TRACE(command);
        testing_support::RunOptions onTerminal;
        onTerminal.dir = dir.path();
        // "y" is waiting on the terminal. The refusal must come before any question, since a yes
        // would otherwise start an import.
        onTerminal.input = "y\n";
        onTerminal.seconds = 60;
        const Outcome r = testing_support::runProgram(
            script,
            {"-q", "-e", "-c", QStringLiteral(ORVANE_DBM) + " " + command + " DateTestDatabase.mdb",
             "/dev/null"},
            onTerminal);
        EXPECT_EQ(r.code, 1) << show(r);
        EXPECT_TRUE(
            r.out.contains("DateTestDatabase.mdb is an Access database: bring it over "
                           "first with 'orvane-dbm import DateTestDatabase.mdb NEW.mdb'. "
                           "Nothing was done."))
            << show(r);
        EXPECT_EQ(readFile(dates), before);
        // Any file with ".mdb" in its name other than the source counts as a file the command
        // made.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "DateTestDatabase.mdb" || name.find(".mdb") == std::string::npos)
                << name << " was made";
        }
    }
}

// Failures exit 1 with the reason on standard error and leave no file;
// usage errors exit 2.
TEST(CliImport, RefusalsAndFailures) {
    TempDir dir;
    std::string dates;
    COPY_JET_FILE("DateTestDatabase.mdb", dir.path(), dates);
    const std::string whole = readFile(dates);
    // The first third of a real database stands for a truncated file.
    writeFile(dir.file("cut.mdb"), whole.substr(0, whole.size() / 3));
    writeFile(dir.file("text.mdb"), "not a database at all");
    // An existing destination whose contents must survive every refused import.
    writeFile(dir.file("taken.mdb"), "keep me");
    struct Case {
        QStringList args;
        int code;
        // Failures exit 1 and usage errors exit 2. The last two cases are a missing destination
        // and an option that import does not take.
        const char* says;  // on standard error
    } cases[] = {
        {{"import", "text.mdb", "out.mdb"}, 1, "text.mdb is not an Access database."},
        {{"import", "missing.mdb", "out.mdb"}, 1, "missing.mdb was not found."},
        {{"import", "cut.mdb", "out.mdb"}, 1, "cut.mdb' is truncated"},
        {{"import", "DateTestDatabase.mdb", "taken.mdb"}, 1, "give --force to replace it"},
        {{"import", "DateTestDatabase.mdb", "out.txt"}, 1, "a database name ends in mdb"},
        {{"import", "DateTestDatabase.mdb", "DateTestDatabase.mdb", "--force"},
         1,
         "is the Access file itself"},
        {{"import", "DateTestDatabase.mdb"}, 2, "orvane-dbm:"},
        {{"import", "DateTestDatabase.mdb", "out.mdb", "--yes"}, 2, "orvane-dbm:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome r = dbm(dir.path(), c.args);
        EXPECT_EQ(r.code, c.code) << show(r);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << show(r);
        EXPECT_TRUE(r.out.isEmpty()) << show(r);
        // After every case, neither destination exists, the existing file keeps its text and the
        // source is unchanged.
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.mdb")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.txt")));
        EXPECT_EQ(readFile(dir.file("taken.mdb")), "keep me");
        EXPECT_EQ(readFile(dates), whole);
    }

    // --force lets import replace the existing destination, which then holds the imported table.
    const Outcome forced =
        dbm(dir.path(), {"import", "DateTestDatabase.mdb", "taken.mdb", "--force"});
    EXPECT_EQ(forced.code, 0) << show(forced);
    EXPECT_EQ(forced.out,
              "DateTest: 6 rows read, 6 rows written\n"
              "Import of DateTestDatabase.mdb completed !\n");
    EXPECT_EQ(queryNumber(dir.file("taken.mdb"), "SELECT count(*) FROM DateTest"), 6);
}

}  // namespace
