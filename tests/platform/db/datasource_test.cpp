/*
 * Tests how db::DataSource opens its database file on Refresh and lets it go on Close. Each test
 * builds a file in a TempDir with the dbtest helpers, sets DatabaseName, calls Refresh, and then
 * checks several things: the DbError number and text that come back, whether the source stays
 * open, and what another process or a second source can do with the file. failureOf turns a thrown
 * DbError into a plain value so an expected failure can be compared, and a zero number means
 * nothing was thrown. The constructor's third and fourth arguments act as the exclusive and
 * read-only choices the tests name.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/db/database.h"
#include "platform/db/datasource.h"
#include "platform/db/recordset.h"
#include "tests/platform/db/dbtest.h"
#include "tests/support/tempdir.h"

using testing_support::TempDir;

namespace {

using dbtest::filesIn;

// The default, number 0 with empty text, is what failureOf returns when the action throws nothing.
struct Failure {
    int number = 0;
    std::string text;
};

// Only DbError is caught. Any other exception passes through and fails the test.
Failure failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const db::DbError& e) {
        return {e.number(), e.text()};
    }
    return {};
}

struct RefreshFailureCase {
    const char* label;
    std::function<void(const TempDir&)> prepare;
    const char* file;  // in the temp folder; "" leaves DatabaseName empty
    const char* table;
    int number;
    const char* textPart;  // the error text must name what failed
};

// Without this, gtest would print each parameter as raw bytes in test output; with it, the label
// is shown.
void PrintTo(const RefreshFailureCase& c, std::ostream* out) {
    *out << c.label;
}

class RefreshFailure : public testing::TestWithParam<RefreshFailureCase> {};

TEST_P(RefreshFailure, RaisesItsErrorAndLeavesNothingOpenOrCreated) {
    const auto& c = GetParam();
    TempDir dir;
    // Runs before the snapshot, so whatever prepare creates counts as already there.
    c.prepare(dir);
    auto before = filesIn(dir.path());
    // An empty file name leaves the path empty, so the NoDatabaseName case reaches Refresh with no
    // name set.
    std::string path = *c.file ? dir.file(c.file) : "";
    std::string contentBefore = *c.file ? testing_support::readFile(path) : "";

    // Exclusive and writable, the open most likely to create or change a file.
    db::DataSource source("Eventi Source", c.table, true, false);
    source.setDatabaseName(path);
    Failure failure = failureOf([&] { source.Refresh(); });

    EXPECT_EQ(failure.number, c.number) << failure.text;
    EXPECT_NE(failure.text.find(c.textPart), std::string::npos) << failure.text;
    EXPECT_FALSE(source.isOpen());
    // After a failed Refresh, recordset must refuse with NotOpen.
    EXPECT_EQ(failureOf([&] { source.recordset(); }).number, db::err::NotOpen);
    // Never creates a file, never writes into the one it refused.
    EXPECT_EQ(filesIn(dir.path()), before);
    if (*c.file) {
        EXPECT_EQ(testing_support::readFile(path), contentBefore);
    }
}

void nothing(const TempDir&) {}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefreshFailure,
    testing::Values(
        RefreshFailureCase{"MissingFile", nothing, "missing.mdb", "eventi", db::err::FileNotFound,
                           "missing.mdb"},
        RefreshFailureCase{"MissingFolder", nothing, "nofolder/events.mdb", "eventi",
                           db::err::FileNotFound, "nofolder/events.mdb"},
        RefreshFailureCase{"TextFile",
                           [](const TempDir& d) {
                               // Long enough to pass for a database by size, so the refusal has to
                               // come from the content.
                               testing_support::writeFile(d.file("x.mdb"),
                                                          std::string(3000, 'x') + "\nnot a db\n");
                           },
                           "x.mdb", "eventi", db::err::NotADatabase, "x.mdb"},
        RefreshFailureCase{
            "EmptyFile", [](const TempDir& d) { testing_support::writeFile(d.file("e.mdb"), ""); },
            "e.mdb", "eventi", db::err::NotADatabase, "e.mdb"},
        RefreshFailureCase{
            "Folder",
            [](const TempDir& d) { std::filesystem::create_directory(d.file("dir.mdb")); },
            "dir.mdb", "eventi", db::err::NotADatabase, "dir.mdb"},
        RefreshFailureCase{"MissingTable",
                           [](const TempDir& d) {
                               // A valid database without eventi: the open succeeds and only the
                               // table lookup fails.
                               dbtest::createDb(d.file("ops.mdb"), "CREATE TABLE Operatori(a)");
                           },
                           "ops.mdb", "eventi", db::err::TableNotFound, "eventi"},
        RefreshFailureCase{"NoDatabaseName", nothing, "", "eventi", db::err::NoEmptyName,
                           "Eventi Source"}),
    [](const auto& info) { return std::string(info.param.label); });

// Another process can read the file after TableNotFound, so the failed Refresh closed the database
// it had opened.
TEST(DataSource, MissingTableReleasesTheFile) {
    TempDir dir;
    std::string path = dir.file("ops.mdb");
    dbtest::createDb(path, "CREATE TABLE Operatori(a)");
    db::DataSource source("Eventi Source", "eventi", true, false);
    source.setDatabaseName(path);
    EXPECT_EQ(failureOf([&] { source.Refresh(); }).number, db::err::TableNotFound);
    EXPECT_EQ(dbtest::probeFromOtherProcess(path), dbtest::Probe::Readable);
}

// Any spelling finds the table, but recordset and hasTable report the stored spelling "eventi".
TEST(DataSource, MatchesTableNamesInAnyCase) {
    TempDir dir;
    std::string path = dir.file("events.mdb");
    dbtest::createEvents(path, {"2001-03-01 00:00:00"});
    for (const char* name : {"eventi", "Eventi", "EVENTI", "eVeNtI"}) {
        db::DataSource source("Eventi Source", name, true, false);
        source.setDatabaseName(path);
        source.Refresh();
        EXPECT_EQ(source.recordset().table(), "eventi") << name;
        std::string stored;
        EXPECT_TRUE(source.database().hasTable(name, &stored));
        EXPECT_EQ(stored, "eventi");
        EXPECT_FALSE(source.recordset().EOF_());
    }
}

// While one source holds the file exclusively, another process finds it locked. A second source in
// this process also gets Locked, with "already in use" in the text, whether it asks for an
// exclusive or a shared open.
TEST(DataSource, ExclusiveOpenKeepsEveryoneElseOutUntilClosed) {
    TempDir dir;
    std::string path = dir.file("events.mdb");
    dbtest::createEvents(path, {"2001-03-01 00:00:00"});
    db::DataSource holder("Eventi Source", "eventi", true, false);
    holder.setDatabaseName(path);
    holder.Refresh();

    EXPECT_EQ(dbtest::probeFromOtherProcess(path), dbtest::Probe::Locked);
    for (bool exclusive : {true, false}) {
        db::DataSource second("Eventi Target", "eventi", exclusive, false);
        second.setDatabaseName(path);
        Failure failure = failureOf([&] { second.Refresh(); });
        EXPECT_EQ(failure.number, db::err::Locked) << exclusive;
        EXPECT_NE(failure.text.find("already in use"), std::string::npos) << failure.text;
    }
    // Refreshing the holder itself reopens it: it closes what it has first.
    holder.Refresh();
    EXPECT_TRUE(holder.isOpen());

    holder.Close();
    EXPECT_FALSE(holder.isOpen());
    EXPECT_EQ(dbtest::probeFromOtherProcess(path), dbtest::Probe::Readable);
    db::DataSource second("Eventi Target", "eventi", true, false);
    second.setDatabaseName(path);
    EXPECT_NO_THROW(second.Refresh());
}

TEST(DataSource, ClosingTheDatabaseReleasesTheFile) {
    TempDir dir;
    std::string path = dir.file("events.mdb");
    dbtest::createEvents(path, {"2001-03-01 00:00:00"});
    db::DataSource source("Eventi Source", "eventi", true, false);
    source.setDatabaseName(path);
    source.Refresh();
    // Closing through database() also closes the source: isOpen turns false and recordset refuses.
    source.database().Close();  // as the program closes its sources
    EXPECT_FALSE(source.isOpen());
    EXPECT_EQ(failureOf([&] { source.recordset(); }).number, db::err::NotOpen);
    EXPECT_EQ(dbtest::probeFromOtherProcess(path), dbtest::Probe::Readable);
    source.Close();  // closing again does nothing
}

// One engine number covers several of SQLite's causes; the extended code
// behind it goes with the error (a trigger, not a key, refused the delete),
// and a fault the engine finds itself carries none.
TEST(DataSource, AnErrorKeepsSQLitesCodeBehindItsNumber) {
    TempDir dir;
    const std::string path = dir.file("events.mdb");
    dbtest::createEvents(path, {"2001-03-01 00:00:00", "2001-03-20 00:00:00"});
    testing_support::exec(path,
                          "CREATE TRIGGER keep BEFORE DELETE ON eventi BEGIN "
                          "SELECT RAISE(ABORT, 'events are kept'); END");
    db::DataSource source("Eventi Source", "eventi", false, false);
    source.setDatabaseName(path);
    source.Refresh();
    struct Case {
        const char* what;
        std::function<void()> action;
        int number;
        int sqliteCode;
    };
    const Case cases[] = {
        {"trigger", [&] { source.database().Execute("DELETE FROM eventi"); }, db::err::Constraint,
         SQLITE_CONSTRAINT_TRIGGER},
        {"dialect", [&] { source.database().Execute("DELETE FROM eventi WHERE id = 'a"); },
         db::err::Syntax, 0},
        {"other process",
         [&] {
             // Closed first so the file is not held by this source. The holder lives until the
             // lambda returns, so Refresh meets its lock and gets SQLITE_BUSY.
             source.Close();
             testing_support::ExclusiveSqliteHolder other(path);
             source.Refresh();
         },
         db::err::Locked, SQLITE_BUSY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.action();
            // Reached only when the action threw nothing.
            ADD_FAILURE() << "no error";
        } catch (const db::DbError& e) {
            EXPECT_EQ(e.number(), c.number) << e.text();
            EXPECT_EQ(e.sqliteCode(), c.sqliteCode) << e.text();
        }
    }
}

// Both exclusive and shared opens fail while another process holds the file. Once the holder's
// scope ends, the same file opens normally.
TEST(DataSource, FileHeldByAnotherProcessIsLocked) {
    TempDir dir;
    std::string path = dir.file("events.mdb");
    dbtest::createEvents(path, {"2001-03-01 00:00:00"});
    {
        testing_support::ExclusiveSqliteHolder other(path);
        for (bool exclusive : {true, false}) {
            db::DataSource source("Eventi Source", "eventi", exclusive, false);
            source.setDatabaseName(path);
            EXPECT_EQ(failureOf([&] { source.Refresh(); }).number, db::err::Locked);
            EXPECT_FALSE(source.isOpen());
        }
    }
    db::DataSource source("Eventi Source", "eventi", true, false);
    source.setDatabaseName(path);
    EXPECT_NO_THROW(source.Refresh());
}

TEST(DataSource, SharedOpenLetsOthersRead) {
    TempDir dir;
    std::string path = dir.file("language.mdb");
    dbtest::createDb(path, "CREATE TABLE lingue(id, testo); INSERT INTO lingue VALUES(1, 'x')");
    // Not exclusive and read-only: another process can still read the file, and a second such
    // source can open it too.
    db::DataSource source("Lingue", "lingue", false, true);
    source.setDatabaseName(path);
    source.Refresh();
    EXPECT_EQ(dbtest::probeFromOtherProcess(path), dbtest::Probe::Readable);
    db::DataSource second("Lingue", "lingue", false, true);
    second.setDatabaseName(path);
    EXPECT_NO_THROW(second.Refresh());
}

TEST(DataSource, ReadOnlyRefusesChanges) {
    TempDir dir;
    std::string path = dir.file("events.mdb");
    dbtest::createEvents(path, {"2001-03-01 00:00:00", "2001-03-02 00:00:00"});
    db::DataSource source("Eventi", "eventi", false, true);
    source.setDatabaseName(path);
    source.Refresh();
    // The delete is refused, and the count afterwards shows no row was removed.
    EXPECT_EQ(failureOf([&] { source.database().Execute("DELETE FROM eventi "); }).number,
              db::err::ReadOnly);
    source.Close();
    EXPECT_EQ(dbtest::scalar(path, "SELECT count(*) FROM eventi"), 2);
}

TEST(DataSource, ClosedDatabaseIsOneFile) {
    // A closed database must be copyable on its own: no journal or log left
    // beside it, even after changes made while held exclusively.
    TempDir dir;
    std::string path = dir.file("events.mdb");
    dbtest::createEvents(path, {"2001-03-01 00:00:00", "2001-04-01 00:00:00"});
    // Left in WAL mode, the file would normally get companion files beside it. After Close only
    // events.mdb must remain, with the journal mode back to delete.
    testing_support::exec(path, "PRAGMA journal_mode = WAL");
    db::DataSource source("Eventi Source", "eventi", true, false);
    source.setDatabaseName(path);
    source.Refresh();
    // The month-first #4/1/2001# date matches only the April row, so Execute reports 1 deleted
    // row.
    EXPECT_EQ(source.database().Execute("DELETE FROM eventi WHERE dataevento >= #4/1/2001#"), 1);
    source.Close();
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"events.mdb"});
    EXPECT_EQ(testing_support::query(path, "PRAGMA journal_mode"),
              std::vector<std::string>{"delete"});
    EXPECT_EQ(dbtest::stamps(path), std::vector<std::string>{"2001-03-01 00:00:00"});
}

// A file that is there but may not be read is no missing file: the operator
// must hear about the permission, not look for a file that exists. As root
// every file may be read, so the open is tried by a child that gave up root.
TEST(OpenFailure, AFileThatExistsButMayNotBeReadIsAPermissionError) {
    TempDir dir;
    const std::string path = dir.file("events.mdb");
    dbtest::createDb(path, "CREATE TABLE eventi(id INTEGER PRIMARY KEY, dataevento TEXT)");
    // The folder stays searchable, so the file can be found. Mode 0 on the file itself forbids
    // reading it.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);

    const int code = dbtest::runInChild(
        [&] {
            // As root, the child switches to another group and user, group first, since the group
            // can no longer be changed after setuid. If that fails it returns 100 and the test is
            // skipped.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                return 100;
            }
            // The temporary Database is built only to see which error opening throws.
            const int number = failureOf([&] { db::Database(path, {}); }).number;
            // 0 for NoPermission, 1 for FileNotFound, 2 for any other number or for no error at
            // all.
            return number == db::err::NoPermission ? 0 : number == db::err::FileNotFound ? 1 : 2;
        },
        30);
    ASSERT_LT(code, 128) << "the child was killed";
    if (code == 100) {
        GTEST_SKIP() << "cannot give up root here";
    }
    EXPECT_EQ(code, 0) << "1: reported as not found; 2: another error";
}

}  // namespace
