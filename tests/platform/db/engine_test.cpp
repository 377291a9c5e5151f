/*
 * Tests the engine's CompactDatabase and RepairDatabase against files built and read with SQLite
 * directly. createSample makes a table spanning many pages with an index, a unique constraint, a
 * view and a trigger, and everything snapshots rows so a test compares contents before and after.
 * Compaction tests check the shrink, the kept rows and objects, each refusal's error number, and
 * that refusals and failed writes leave no new file. Repair tests overwrite leaf pages of t,
 * record which rows can still be read one by one, and expect exactly those back beside a
 * byte-exact backup.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "platform/db/datasource.h"
#include "platform/db/engine.h"
#include "tests/platform/db/dbtest.h"
#include "tests/support/tempdir.h"

using dbtest::errorNumber;
using dbtest::filesIn;
using testing_support::TempDir;

namespace {

std::string payload(int id) {
    // Each payload is about a hundred bytes, e.g. payload(7) is "row 7 " and 90 'p', 96
    // characters, so 4000 rows fill many 4096-byte pages.
    return "row " + std::to_string(id) + " " + std::string(90, 'p');
}

// A table large enough to span many pages, plus the other kinds of objects a
// rebuild must bring back.
void createSample(const std::string& path, int rows) {
    // page_size comes first because SQLite applies it only before the first table exists; the
    // UNIQUE column yields the sqlite_autoindex_sensori_1 the tests expect, and the NULL in S2
    // must come back as NULL.
    dbtest::createDb(path,
                     "PRAGMA page_size = 4096;"
                     "CREATE TABLE t(id INTEGER PRIMARY KEY, payload TEXT NOT NULL);"
                     "CREATE INDEX t_payload ON t(payload);"
                     "CREATE TABLE sensori(codice TEXT UNIQUE, nome TEXT);"
                     "INSERT INTO sensori VALUES('S1', 'Porta'), ('S2', NULL);"
                     "CREATE VIEW first_rows AS SELECT id FROM t WHERE id < 10;"
                     "CREATE TRIGGER t_guard BEFORE DELETE ON sensori BEGIN SELECT 1; END;");
    // One transaction around every insert, so the script commits once; payloads hold no quote, so
    // the literals need no escaping.
    std::string sql = "BEGIN;";
    for (int id = 1; id <= rows; ++id) {
        sql += "INSERT INTO t VALUES(" + std::to_string(id) + ", '" + payload(id) + "');";
    }
    testing_support::exec(path, sql + "COMMIT");
}

// Rows of t, then of sensori, in one vector, so a single comparison covers both tables.
std::vector<std::string> everything(const std::string& path) {
    auto all = testing_support::query(path, "SELECT id, payload FROM t ORDER BY id");
    for (auto& row : testing_support::query(path, "SELECT * FROM sensori ORDER BY rowid")) {
        all.push_back(row);
    }
    return all;
}

std::uintmax_t sizeOf(const std::string& path) {
    return std::filesystem::file_size(path);
}

TEST(CompactDatabase, ShrinksAfterDeletesAndKeepsEveryRow) {
    TempDir dir;
    std::string source = dir.file("events.mdb");
    std::string target = dir.file("compact.mdb");
    createSample(source, 4000);
    // Keeps only ids divisible by 5, 800 of 4000 rows; the freed pages stay in the source file,
    // which is why the copy must come out under half its size.
    testing_support::exec(source, "DELETE FROM t WHERE id % 5 <> 0");
    auto before = everything(source);

    db::DBEngine().CompactDatabase(source, target);

    EXPECT_LT(sizeOf(target), sizeOf(source) / 2);
    EXPECT_EQ(everything(target), before);
    EXPECT_EQ(everything(source), before);
    EXPECT_EQ(testing_support::query(target, "PRAGMA integrity_check"),
              std::vector<std::string>{"ok"});
    EXPECT_EQ(testing_support::query(target, "SELECT name FROM sqlite_master ORDER BY name"),
              (std::vector<std::string>{"first_rows", "sensori", "sqlite_autoindex_sensori_1", "t",
                                        "t_guard", "t_payload"}));
    // No lock on the source outlives the call.
    EXPECT_EQ(dbtest::probeFromOtherProcess(source), dbtest::Probe::Readable);
}

TEST(CompactDatabase, FailuresLeaveNoNewFile) {
    TempDir dir;
    std::string source = dir.file("events.mdb");
    createSample(source, 10);
    testing_support::writeFile(dir.file("text.mdb"), std::string(5000, 't'));
    struct Case {
        const char* label;
        std::string source;
        std::string target;
        int number;
    };
    const Case cases[] = {
        {"missing source", dir.file("missing.mdb"), dir.file("new.mdb"), db::err::FileNotFound},
        {"text source", dir.file("text.mdb"), dir.file("new.mdb"), db::err::NotADatabase},
        {"missing folder", source, dir.file("nowhere/new.mdb"), db::err::FileNotFound},
        {"empty name", source, "", db::err::NoEmptyName},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorNumber([&] { db::DBEngine().CompactDatabase(c.source, c.target); }),
                  c.number)
            << c.label;
    }
    // None of the four failures left a target, a folder or any other file behind.
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"events.mdb", "text.mdb"}));
}

TEST(CompactDatabase, RefusesAnExistingTargetAndLeavesIt) {
    TempDir dir;
    std::string source = dir.file("events.mdb");
    createSample(source, 10);
    // An empty existing file is refused too, though SQLite would open a zero-length file as an
    // empty database.
    for (const std::string content : {"keep me", ""}) {
        std::string target = dir.file("existing.mdb");
        testing_support::writeFile(target, content);
        EXPECT_EQ(errorNumber([&] { db::DBEngine().CompactDatabase(source, target); }),
                  db::err::AlreadyExists);
        EXPECT_EQ(testing_support::readFile(target), content);
    }
    // The source onto itself is the same refusal, not a damaged source.
    auto before = everything(source);
    EXPECT_EQ(errorNumber([&] { db::DBEngine().CompactDatabase(source, source); }),
              db::err::AlreadyExists);
    EXPECT_EQ(everything(source), before);
}

TEST(CompactDatabase, RefusesASourceHeldOpen) {
    TempDir dir;
    std::string source = dir.file("events.mdb");
    std::string target = dir.file("new.mdb");
    createSample(source, 10);
    {
        // Another connection holds the source exclusively for this block.
        testing_support::ExclusiveSqliteHolder other(source);
        EXPECT_EQ(errorNumber([&] { db::DBEngine().CompactDatabase(source, target); }),
                  db::err::Locked);
    }
    {
        // An open DataSource of the program on the source counts as holding it as well.
        db::DataSource held("Eventi Source", "t", true, false);
        held.setDatabaseName(source);
        held.Refresh();
        EXPECT_EQ(errorNumber([&] { db::DBEngine().CompactDatabase(source, target); }),
                  db::err::Locked);
    }
    EXPECT_FALSE(std::filesystem::exists(target));
    // Once both holders are gone the same call succeeds, so the refusals came from the holds, not
    // from the file.
    EXPECT_NO_THROW(db::DBEngine().CompactDatabase(source, target));
}

TEST(CompactDatabase, AWriteFailureRemovesThePartialFile) {
    TempDir dir;
    std::string source = dir.file("events.mdb");
    std::string target = dir.file("new.mdb");
    createSample(source, 3000);
    // In a child, so that only it has a file size limit: writes past 64 KiB
    // fail as they would on a full disk.
    int code = dbtest::runInChild([&] {
        // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the
        // child.
        signal(SIGXFSZ, SIG_IGN);
        // 64 KiB is far below the roughly 300 KB that 3000 rows of about 100 bytes need.
        rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            db::DBEngine().CompactDatabase(source, target);
            return 1;
        } catch (const db::DbError& e) {
            if (e.number() != db::err::DiskFull && e.number() != db::err::IoError) {
                return 1;
            }
            // SQLite's code for the failed write stays under the
            // compaction's own words.
            const int primary = e.sqliteCode() & 0xFF;
            if (primary != SQLITE_FULL && primary != SQLITE_IOERR) {
                return 3;
            }
        }
        return std::filesystem::exists(target) ? 2 : 0;
    });
    EXPECT_EQ(code, 0);
    // Checked again in the parent: the directory holds only the source, with no target and no
    // journal.
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"events.mdb"});
}

// Overwrites one page with bytes that are no b-tree page.
void damagePage(const std::string& path, long long page, int pageSize) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    // Pages are numbered from 1, so page n starts at (n - 1) * pageSize, e.g. page 5 at byte
    // 16384.
    file.seekp((page - 1) * pageSize);
    std::string garbage(pageSize, '\xA5');
    file.write(garbage.data(), pageSize);
}

TEST(RepairDatabase, KeepsEveryReadableRowOfADamagedFile) {
    TempDir dir;
    std::string path = dir.file("events.mdb");
    const int rows = 3000;
    createSample(path, rows);
    auto leaves = testing_support::query(
        path, "SELECT pageno FROM dbstat WHERE name = 't' AND pagetype = 'leaf' ORDER BY pageno");
    ASSERT_GT(leaves.size(), 20u);
    // Three leaves lost: two neighbours in the list at a third and one at two thirds, e.g. indexes
    // 10, 11 and 20 of 30.
    damagePage(path, std::stoll(leaves[leaves.size() / 3]), 4096);
    damagePage(path, std::stoll(leaves[leaves.size() / 3 + 1]), 4096);
    damagePage(path, std::stoll(leaves[2 * leaves.size() / 3]), 4096);

    // What can still be read, row by row, from the damaged file.
    std::set<int> readable;
    // One lookup per id, so a bad page costs only its own rows; a lookup that throws leaves the id
    // out.
    for (int id = 1; id <= rows; ++id) {
        try {
            if (!testing_support::query(path, "SELECT id FROM t WHERE id = " + std::to_string(id))
                     .empty()) {
                readable.insert(id);
            }
        } catch (const std::runtime_error&) {
        }
    }
    // The damage must be real but spare at least three quarters of the rows.
    ASSERT_LT(readable.size(), static_cast<std::size_t>(rows));
    ASSERT_GT(readable.size(), static_cast<std::size_t>(rows) * 3 / 4);

    auto damaged = testing_support::readFile(path);

    db::RepairResult result = db::DBEngine().RepairDatabase(path);

    EXPECT_EQ(testing_support::query(path, "PRAGMA integrity_check"),
              std::vector<std::string>{"ok"});
    std::vector<std::string> expected;
    for (int id : readable) {
        expected.push_back(std::to_string(id) + "|" + payload(id));
    }
    EXPECT_EQ(testing_support::query(path, "SELECT id, payload FROM t ORDER BY id"), expected);
    EXPECT_EQ(testing_support::query(path, "SELECT * FROM sensori ORDER BY rowid"),
              (std::vector<std::string>{"S1|Porta", "S2|NULL"}));
    // Every object returns with its type: the view, the trigger, both indexes and both tables.
    EXPECT_EQ(testing_support::query(path, "SELECT type, name FROM sqlite_master ORDER BY name"),
              (std::vector<std::string>{"view|first_rows", "table|sensori",
                                        "index|sqlite_autoindex_sensori_1", "table|t",
                                        "trigger|t_guard", "index|t_payload"}));
    // The original stays beside it, byte for byte.
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"events.mdb", "events.mdb.bak"}));
    EXPECT_EQ(result.backupPath, dir.file("events.mdb.bak"));
    EXPECT_EQ(testing_support::readFile(result.backupPath), damaged);
    // t reports as kept exactly the number of rows readable before the repair; sensori kept both
    // and lost none.
    ASSERT_EQ(result.tables.size(), 2u);
    EXPECT_EQ(result.tables[0].name, "t");
    EXPECT_EQ(result.tables[0].kept, static_cast<long long>(readable.size()));
    EXPECT_EQ(result.tables[1].name, "sensori");
    EXPECT_EQ(result.tables[1].kept, 2);
    EXPECT_EQ(result.tables[1].lost, 0);
}

TEST(RepairDatabase, ARebuiltHealthyFileKeepsItsSettings) {
    TempDir dir;
    std::string path = dir.file("operator.mdb");
    // A healthy file with a non-default page size and user_version, an AUTOINCREMENT table holding
    // a blob, a NULL, an empty string and a large negative real, and a WITHOUT ROWID table.
    // Deleting id 3 leaves the counter at 3, so after the repair the next insert must get 4.
    dbtest::createDb(path,
                     "PRAGMA page_size = 8192; PRAGMA user_version = 7;"
                     "CREATE TABLE Operatori(id INTEGER PRIMARY KEY AUTOINCREMENT, "
                     "CodOperatore TEXT, Dati BLOB, Valore REAL);"
                     "INSERT INTO Operatori(CodOperatore, Dati, Valore) VALUES"
                     " ('0001', x'00FF10', 1.25), ('0002', NULL, 3), ('0003', '', -1e300);"
                     "DELETE FROM Operatori WHERE id = 3;"
                     "CREATE TABLE orari(giorno TEXT PRIMARY KEY, ore INT) WITHOUT ROWID;"
                     "INSERT INTO orari VALUES('lun', 8), ('mar', 9);");
    // hex and typeof expose a value that came back with another storage class or other bytes.
    auto query =
        "SELECT id, CodOperatore, hex(Dati), typeof(Dati), Valore, typeof(Valore) FROM "
        "Operatori ORDER BY id";
    auto before = testing_support::query(path, query);

    db::DBEngine().RepairDatabase(path);

    EXPECT_EQ(testing_support::query(path, query), before);
    EXPECT_EQ(testing_support::query(path, "SELECT * FROM orari"),
              (std::vector<std::string>{"lun|8", "mar|9"}));
    // Settings of the file itself, which copying rows alone into a new file would not carry over.
    EXPECT_EQ(dbtest::scalar(path, "PRAGMA page_size"), 8192);
    EXPECT_EQ(dbtest::scalar(path, "PRAGMA user_version"), 7);
    // The counter survives: a new operator does not reuse a deleted number.
    testing_support::exec(path, "INSERT INTO Operatori(CodOperatore) VALUES('0004')");
    EXPECT_EQ(dbtest::scalar(path, "SELECT max(id) FROM Operatori"), 4);
}

TEST(RepairDatabase, RefusesWhatItCannotRepairAndLeavesItAlone) {
    TempDir dir;
    std::string text = dir.file("notes.mdb");
    testing_support::writeFile(text, "These are notes, not a database.\n");
    std::string held = dir.file("held.mdb");
    createSample(held, 10);
    auto heldBefore = testing_support::readFile(held);

    EXPECT_EQ(errorNumber([&] { db::DBEngine().RepairDatabase(text); }), db::err::NotADatabase);
    EXPECT_EQ(testing_support::readFile(text), "These are notes, not a database.\n");
    EXPECT_EQ(errorNumber([&] { db::DBEngine().RepairDatabase(dir.file("missing.mdb")); }),
              db::err::FileNotFound);
    {
        testing_support::ExclusiveSqliteHolder other(held);
        // Locked while another connection holds the file exclusively.
        EXPECT_EQ(errorNumber([&] { db::DBEngine().RepairDatabase(held); }), db::err::Locked);
    }
    EXPECT_EQ(testing_support::readFile(held), heldBefore);
    // No refusal leaves a backup or any other new file.
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"held.mdb", "notes.mdb"}));
}

}  // namespace
