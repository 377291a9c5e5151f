// Repair on damaged, hostile and awkward files: what it keeps, what it
// refuses, and that the original is never lost.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

#include "platform/db/database.h"
#include "platform/db/engine.h"
#include "tests/platform/db/dbtest.h"
#include "tests/support/tempdir.h"

using dbtest::errorNumber;
using dbtest::filesIn;
using testing_support::TempDir;

namespace {

// Row count of the default events file. It is large enough for eventi's table tree to have
// interior pages below its root, which several damage cases need.
constexpr int kEvents = 20000;

// Builds the expected row for an id exactly as testing_support::query returns it, with columns
// joined by '|'. Every field derives from the id alone, so any kept row can be checked against it.
// For id 13 this gives "13|2001-02-14 13:13:00|6|event 13 " followed by 60 'e'.
std::string eventRow(int id) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "2001-%02d-%02d %02d:%02d:00", 1 + id % 12, 1 + id % 28,
                  id % 24, id % 60);
    return std::to_string(id) + "|" + stamp + "|" + std::to_string(id % 7) + "|event " +
           std::to_string(id) + " " + std::string(60, 'e');
}

// An events file: eventi large enough for a tree three pages deep, indexed;
// sensori small enough for one page, without an index.
void createEventsFile(const std::string& path, int events = kEvents) {
    // The page size is fixed at 4096 because overwrite, pointChildrenOfRoot and the tests compute
    // byte offsets as (page - 1) * 4096.
    dbtest::createDb(path,
                     "PRAGMA page_size = 4096;"
                     "CREATE TABLE eventi(id INTEGER PRIMARY KEY, dataevento TEXT NOT NULL, "
                     "sensore INTEGER, descrizione TEXT);"
                     "CREATE INDEX idx_eventi_dataevento ON eventi(dataevento);"
                     "CREATE TABLE sensori(codice TEXT, nome TEXT);");
    // All inserts run in a single transaction, committed at the end.
    std::string sql = "BEGIN;";
    for (int id = 1; id <= events; ++id) {
        // Splits the eventRow text back into its fields, so the stored row and the expected row
        // come from one source. The date and the description are quoted; the sensor number is
        // inserted as a bare integer.
        std::string row = eventRow(id);
        auto first = row.find('|');
        auto second = row.find('|', first + 1);
        auto third = row.find('|', second + 1);
        sql += "INSERT INTO eventi VALUES(" + std::to_string(id) + ", '" +
               row.substr(first + 1, second - first - 1) + "', " +
               row.substr(second + 1, third - second - 1) + ", '" + row.substr(third + 1) + "');";
    }
    // Twelve sensori rows, few enough to stay on one page, which the sensori damage case relies
    // on.
    for (int i = 1; i <= 12; ++i) {
        sql += "INSERT INTO sensori VALUES('S" + std::to_string(i) + "', 'sensor " +
               std::to_string(i) + "');";
    }
    testing_support::exec(path, sql + "COMMIT");
}

// One row of SQLite's dbstat table: page number, page type ("internal" or "leaf" among them), cell
// count, and the page's path from the root, which is "/" for the root itself.
struct PageInfo {
    long long page;
    std::string type;
    long long cells;
    std::string path;
};

// Lists a table's b-tree pages from dbstat, ordered by path, so the root "/" comes first. Each row
// arrives as '|'-joined text and is split at its first three bars.
std::vector<PageInfo> pagesOf(const std::string& file, const std::string& table) {
    std::vector<PageInfo> pages;
    for (const auto& row :
         testing_support::query(file,
                                "SELECT pageno, pagetype, ncell, path FROM dbstat "
                                "WHERE name = '" +
                                    table + "' ORDER BY path")) {
        auto a = row.find('|');
        auto b = row.find('|', a + 1);
        auto c = row.find('|', b + 1);
        pages.push_back({std::stoll(row.substr(0, a)), row.substr(a + 1, b - a - 1),
                         std::stoll(row.substr(b + 1, c - b - 1)), row.substr(c + 1)});
    }
    return pages;
}

// Overwrites size bytes at offset within a 1-based page with one fixed byte; page 3 at offset 0 is
// byte 8192. The stream is opened for both reading and writing, so the rest of the file keeps its
// contents.
void overwrite(const std::string& path, long long page, int offset, int size, char byte = '\xA5') {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp((page - 1) * 4096 + offset);
    std::string garbage(static_cast<std::size_t>(size), byte);
    file.write(garbage.data(), size);
}

// Rewrites the child pointers of eventi's root page (an interior page) so
// that all lead to its first child, or back to the root itself: a tree that
// reaches pages twice, or loops.
void pointChildrenOfRoot(const std::string& path, bool toRoot) {
    // The root's path "/" sorts first, so front() is eventi's root page.
    long long root = pagesOf(path, "eventi").front().page;
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string page(4096, '\0');
    file.seekg((root - 1) * 4096);
    file.read(page.data(), 4096);
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(page[at]); };
    // In SQLite's page format a first byte of 5 marks an interior table page. Its 12-byte header
    // holds the cell count at offsets 3–4 and the right-most child pointer at 8–11, and the
    // two-byte cell pointers follow from offset 12.
    ASSERT_EQ(byte(0), 5) << "the root is no interior page";
    std::size_t cells = (byte(3) << 8) | byte(4);
    std::size_t first = (byte(12) << 8) | byte(13);
    // The page number is written big-endian: either the root's own number (page 2 gives bytes 00
    // 00 00 02) or the first four bytes of the first cell, which hold that cell's child page
    // number.
    std::string target =
        toRoot ? std::string{static_cast<char>(root >> 24), static_cast<char>(root >> 16),
                             static_cast<char>(root >> 8), static_cast<char>(root)}
               : page.substr(first, 4);
    // The right-most pointer is replaced first, then the child pointer that opens each cell, so no
    // child other than the target stays reachable.
    page.replace(8, 4, target);
    for (std::size_t i = 0; i < cells; ++i) {
        std::size_t cell = (byte(12 + 2 * i) << 8) | byte(13 + 2 * i);
        page.replace(cell, 4, target);
    }
    file.seekp((root - 1) * 4096);
    file.write(page.data(), 4096);
}

// Repairs in a child process, so that a repair that never ends fails the
// test instead of hanging it; the result comes back through a file.
struct ChildRepair {
    // The child's exit code as runInChild returns it; the tests treat 0 as a repair that returned
    // normally.
    int code = -1;
    std::vector<std::string> tables;  // "name kept lost" (lost "?" when unknown)
    // The backup path the repair reported, read from the first line of the report.
    std::string backup;
};

ChildRepair repairInChild(const std::string& path, const std::string& report) {
    ChildRepair outcome;
    // The report is written only after RepairDatabase returns. A repair that throws or never ends
    // therefore leaves no table lines to read back.
    outcome.code = dbtest::runInChild(
        [&] {
            db::RepairResult result = db::DBEngine().RepairDatabase(path);
            std::ofstream out(report);
            out << result.backupPath << "\n";
            for (const auto& table : result.tables) {
                out << table.name << " " << table.kept << " "
                    << (table.lost ? std::to_string(*table.lost) : "?") << "\n";
            }
            return 0;
        },
        120);
    // Read back in the parent: the backup path first, then one "name kept lost" line per table, in
    // the order the repair listed them.
    std::ifstream in(report);
    std::getline(in, outcome.backup);
    for (std::string line; std::getline(in, line);) {
        outcome.tables.push_back(line);
    }
    return outcome;
}

// Every row left in eventi is the row the file held under that id.
void expectOriginalEvents(const std::string& path, long long count) {
    auto rows =
        testing_support::query(path, "SELECT id, dataevento, sensore, descrizione FROM eventi");
    // Both the count and each row's content must match. A row kept under the wrong id, or with any
    // field altered, differs from eventRow of its id.
    EXPECT_EQ(static_cast<long long>(rows.size()), count);
    for (const auto& row : rows) {
        int id = std::stoi(row.substr(0, row.find('|')));
        ASSERT_EQ(row, eventRow(id));
    }
}

TEST(RepairDamage, KeepsEveryRowOnAnIntactPageWhateverTheDamage) {
    struct Case {
        const char* label;
        // Damages the file; returns the rows of eventi that sat on pages it
        // destroyed, and whether sensori's only page was one of them.
        std::function<long long(const std::string&)> damage;
        // When true, sensori is expected empty and reported as "0 ?"; otherwise it is expected
        // with all 12 rows and "12 0".
        bool sensoriGone;
        const char* eventiLost;  // as reported: a number, or "?" when unknown
    };
    const Case cases[] = {
        {"64 bytes of eventi's root page",
         [](const std::string& path) {
             // Only the first 64 bytes are hit: the root's header and the start of its cell
             // pointers. The root holds no rows, so no rows count as destroyed, and every row must
             // be found without walking down from the root.
             overwrite(path, pagesOf(path, "eventi").front().page, 0, 64);
             return 0LL;
         },
         false, "?"},
        {"an interior page below eventi's root",
         [](const std::string& path) {
             for (const auto& info : pagesOf(path, "eventi")) {
                 // The first interior page that is not the root is wiped whole. Interior pages
                 // hold no rows, so all kEvents rows must still come back.
                 if (info.type == "internal" && info.path != "/") {
                     overwrite(path, info.page, 0, 4096);
                     return 0LL;
                 }
             }
             ADD_FAILURE() << "no interior page below the root";
             return 0LL;
         },
         false, "?"},
        {"the first and the last leaf of eventi",
         [](const std::string& path) {
             std::vector<PageInfo> leaves;
             for (const auto& info : pagesOf(path, "eventi")) {
                 if (info.type == "leaf") {
                     leaves.push_back(info);
                 }
             }
             // dbstat's paths sort in key order: first and last leaf.
             overwrite(path, leaves.front().page, 0, 4096);
             overwrite(path, leaves.back().page, 0, 4096);
             // The two leaves' cell counts are the rows destroyed; two leaves of 30 cells each
             // would leave kEvents - 60 rows expected.
             return leaves.front().cells + leaves.back().cells;
         },
         false, "?"},
        {"every child of eventi's root pointing to the first one",
         [](const std::string& path) {
             pointChildrenOfRoot(path, false);
             return 0LL;
         },
         false, "?"},
        {"every child of eventi's root pointing back to the root",
         [](const std::string& path) {
             pointChildrenOfRoot(path, true);
             return 0LL;
         },
         false, "?"},
        {"the only page of sensori, a table without an index",
         [](const std::string& path) {
             // sensori has no index, so its one wiped page takes all 12 rows with nothing left to
             // rebuild them from.
             overwrite(path, pagesOf(path, "sensori").front().page, 0, 4096);
             return 0LL;
         },
         true, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        std::string path = dir.file("events.mdb");
        createEventsFile(path);
        // The damage is applied before the file is read, so damaged is the file exactly as the
        // repair found it, and the backup must equal it byte for byte.
        long long destroyed = c.damage(path);
        auto damaged = testing_support::readFile(path);

        ChildRepair repair = repairInChild(path, dir.file("report.txt"));

        ASSERT_EQ(repair.code, 0) << "the repair failed or did not end";
        EXPECT_EQ(testing_support::query(path, "PRAGMA integrity_check"),
                  std::vector<std::string>{"ok"});
        expectOriginalEvents(path, kEvents - destroyed);
        EXPECT_EQ(dbtest::scalar(path, "SELECT count(*) FROM sensori"), c.sensoriGone ? 0 : 12);
        EXPECT_EQ(repair.backup, dir.file("events.mdb.bak"));
        EXPECT_EQ(testing_support::readFile(dir.file("events.mdb.bak")), damaged);
        // The report lists eventi before sensori. Kept counts must agree with the rows actually
        // found, and lost is a number only where the repair could count it.
        EXPECT_EQ(repair.tables,
                  (std::vector<std::string>{
                      "eventi " + std::to_string(kEvents - destroyed) + " " + c.eventiLost,
                      std::string("sensori ") + (c.sensoriGone ? "0 ?" : "12 0")}));
        // The index is rebuilt over what was kept.
        EXPECT_EQ(dbtest::scalar(path,
                                 "SELECT count(*) FROM eventi INDEXED BY "
                                 "idx_eventi_dataevento WHERE dataevento > ''"),
                  kEvents - destroyed);
    }
}

TEST(RepairDamage, CountsTheRowsItCouldNotDecode) {
    TempDir dir;
    std::string path = dir.file("events.mdb");
    createEventsFile(path, 3000);
    // Two cells of one leaf get a record header claiming more than the cell
    // holds; the page itself stays a valid-looking leaf.
    long long leaf = 0;
    for (const auto& info : pagesOf(path, "eventi")) {
        // Paths compare as strings, so this picks the first leaf whose path sorts after "/001",
        // which skips the leaves under the root's first child.
        if (info.type == "leaf" && info.path > "/001") {
            leaf = info.page;
            break;
        }
    }
    ASSERT_NE(leaf, 0);
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        // A leaf table page has an 8-byte header, so the first two cell pointers are the
        // big-endian pairs at offsets 8–9 and 10–11.
        unsigned char header[12];
        file.seekg((leaf - 1) * 4096);
        file.read(reinterpret_cast<char*>(header), sizeof header);
        for (int cell = 0; cell < 2; ++cell) {
            int offset = (header[8 + 2 * cell] << 8) | header[9 + 2 * cell];
            // payload size (1 byte), rowid (2 bytes), then the record header
            // size: 0x7F cannot fit the record.
            file.seekp((leaf - 1) * 4096 + offset + 3);
            file.put('\x7F');
        }
    }
    ChildRepair repair = repairInChild(path, dir.file("report.txt"));

    ASSERT_EQ(repair.code, 0);
    // Only the two altered cells are lost, and because each was seen and failed to decode, the
    // count is exact ("2") instead of "?".
    EXPECT_EQ(dbtest::scalar(path, "SELECT count(*) FROM eventi"), 2998);
    ASSERT_FALSE(repair.tables.empty());
    EXPECT_EQ(repair.tables[0], "eventi 2998 2");
}

TEST(RepairDamage, AKeyChangedByDamageDoesNotHideTheRowsAfterIt) {
    TempDir dir;
    std::string path = dir.file("events.mdb");
    createEventsFile(path, 3000);
    // The first cell of a leaf in the middle gets rowid 16383: a read of
    // the ids up to 3000 stops there without an error, as if the rest were
    // not there.
    std::vector<PageInfo> leaves;
    for (const auto& info : pagesOf(path, "eventi")) {
        if (info.type == "leaf") {
            leaves.push_back(info);
        }
    }
    // A leaf from the middle, so that rows lie on both sides of the altered key.
    const PageInfo leaf = leaves[leaves.size() / 2];
    long long changedId = 0;
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        std::string page(4096, '\0');
        file.seekg((leaf.page - 1) * 4096);
        file.read(page.data(), 4096);
        auto byte = [&](std::size_t at) { return static_cast<unsigned char>(page[at]); };
        std::size_t cell = (byte(8) << 8) | byte(9);
        // These checks confirm the layout the rewrite assumes; otherwise the bytes written below
        // would land on a different field.
        ASSERT_LT(byte(cell), 0x80) << "a one-byte payload size";
        ASSERT_GE(byte(cell + 1), 0x80) << "a two-byte rowid";
        // Decodes the original two-byte varint rowid, seven bits from each byte: bytes 0x81 0x05
        // give 128 + 5 = 133.
        changedId = ((byte(cell + 1) & 0x7F) << 7) | byte(cell + 2);
        file.seekp((leaf.page - 1) * 4096 + cell + 1);
        // The new rowid is also two bytes long, so nothing else in the cell moves.
        file.write("\xFF\x7F", 2);
    }

    ChildRepair repair = repairInChild(path, dir.file("report.txt"));

    ASSERT_EQ(repair.code, 0);
    // All 3000 rows are kept. One of them now sits under 16383, so exactly 2999 remain at ids up
    // to 3000.
    EXPECT_EQ(dbtest::scalar(path, "SELECT count(*) FROM eventi"), 3000);
    auto rows = testing_support::query(path,
                                       "SELECT id, dataevento, sensore, descrizione FROM eventi "
                                       "WHERE id <= 3000");
    ASSERT_EQ(rows.size(), 2999u);
    for (const auto& row : rows) {
        ASSERT_EQ(row, eventRow(std::stoi(row.substr(0, row.find('|')))));
    }
    // The row whose key the damage changed is kept under that key.
    std::string moved = eventRow(static_cast<int>(changedId));
    EXPECT_EQ(testing_support::query(path, "SELECT dataevento FROM eventi WHERE id = 16383"),
              std::vector<std::string>{moved.substr(moved.find('|') + 1, 19)});
}

TEST(RepairDamage, RowsDeletedBeforeStayDeleted) {
    TempDir dir;
    std::string path = dir.file("events.mdb");
    createEventsFile(path);
    // Without secure deletion the freed pages keep their old rows, as files
    // written by other programs may.
    testing_support::exec(path, "PRAGMA secure_delete = OFF; DELETE FROM eventi WHERE id > 10000");
    // More than 100 free pages confirm that the deleted rows still sit in the file for a repair to
    // stumble on.
    ASSERT_GT(dbtest::scalar(path, "PRAGMA freelist_count"), 100);
    PageInfo first{};
    for (const auto& info : pagesOf(path, "eventi")) {
        if (info.type == "leaf") {
            first = info;
            break;
        }
    }
    // The first leaf is wiped as well, so the repair has to recover rows from the rest of the
    // file. The max(id) check shows that none of the freed rows above 10000 come back.
    overwrite(path, first.page, 0, 4096);

    ChildRepair repair = repairInChild(path, dir.file("report.txt"));

    ASSERT_EQ(repair.code, 0);
    expectOriginalEvents(path, 10000 - first.cells);
    EXPECT_EQ(dbtest::scalar(path, "SELECT max(id) FROM eventi"), 10000);
}

// --- Text read from the file is never run ------------------------------------

TEST(RepairHostile, RunsNoStatementHiddenInADefinition) {
    // A separate file for the crafted ATTACH to target. After each case it must still hold only
    // '0002'.
    TempDir dir;
    std::string operators = dir.file("operator.mdb");
    dbtest::createDb(operators,
                     "CREATE TABLE Operatori(CodOperatore TEXT, Password TEXT, Accessi TEXT);"
                     "INSERT INTO Operatori VALUES('0002', 'x', '11110');");
    struct Case {
        const char* label;
        std::string sql;  // stored as the definition of table eventi
    };
    const Case cases[] = {
        {"statements after the definition",
         "CREATE TABLE eventi(id INTEGER PRIMARY KEY, x TEXT); ATTACH '" + operators +
             "' AS o; INSERT INTO o.Operatori VALUES('9999', 'x', '11111')"},
        {"the definition of another object",
         "CREATE TABLE intruso(id INTEGER PRIMARY KEY, x TEXT)"},
        {"a table made from a query", "CREATE TABLE eventi AS SELECT 1 AS id, 'x' AS x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string path = dir.file("crafted.mdb");
        std::filesystem::remove(path);
        dbtest::createDb(path,
                         "CREATE TABLE eventi(id INTEGER PRIMARY KEY, x TEXT);"
                         "INSERT INTO eventi VALUES(1, 'a');");
        {
            testing_support::SqliteFile file(path);
            // Turning defensive mode off and writable_schema on lets the stored CREATE text in
            // sqlite_master be rewritten directly.
            sqlite3_db_config(file.handle(), SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
            file.exec("PRAGMA writable_schema = ON");
            sqlite3_stmt* raw = nullptr;
            sqlite3_prepare_v2(file.handle(),
                               "UPDATE sqlite_master SET sql = ?1 WHERE name = 'eventi'", -1, &raw,
                               nullptr);
            std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
            // The text is bound as a parameter, so it is stored verbatim, quotes and semicolons
            // included.
            sqlite3_bind_text(raw, 1, c.sql.c_str(), -1, SQLITE_TRANSIENT);
            ASSERT_EQ(sqlite3_step(raw), SQLITE_DONE);
        }
        auto before = testing_support::readFile(path);

        // Each crafted definition must be refused as Corrupt. The file must stay byte-identical,
        // with no backup or work file created beside it.
        EXPECT_EQ(errorNumber([&] { db::DBEngine().RepairDatabase(path); }), db::err::Corrupt);

        EXPECT_EQ(testing_support::query(operators, "SELECT CodOperatore FROM Operatori"),
                  std::vector<std::string>{"0002"});
        EXPECT_EQ(testing_support::readFile(path), before);
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"crafted.mdb", "operator.mdb"}));
    }
}

TEST(RepairHostile, ADataSourceConnectionAttachesNothing) {
    TempDir dir;
    std::string path = dir.file("events.mdb");
    std::string other = dir.file("other.mdb");
    dbtest::createEvents(path, {"2001-01-01 10:00:00", "2001-01-02 10:00:00"});
    dbtest::createDb(other, "CREATE TABLE x(a); INSERT INTO x VALUES(1);");
    db::Database database(path, db::OpenOptions{true, false});
    sqlite3* handle = database.handle();
    // Each statement is run through the raw handle the Database opened, outside its own methods,
    // and every one must fail: attaching another file, changing the schema, loading an extension,
    // and calling fts3_tokenizer with a pointer-sized blob.
    for (std::string refused :
         {"ATTACH '" + other + "' AS o", std::string("CREATE TABLE intruso(a)"),
          std::string("DROP TABLE sensori"), std::string("SELECT load_extension('x')"),
          std::string("SELECT fts3_tokenizer('simple', x'0000000000000000')")}) {
        EXPECT_NE(sqlite3_exec(handle, refused.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << refused;
    }
    // What the program does still works, compaction (which attaches its
    // output itself) included.
    EXPECT_EQ(database.Execute("DELETE FROM eventi WHERE dataevento < #1/2/2001#"), 1);
    database.Close();
    // The Database is closed before compacting. The compacted copy must hold the one remaining
    // row.
    EXPECT_NO_THROW(db::DBEngine().CompactDatabase(path, dir.file("compact.mdb")));
    EXPECT_EQ(dbtest::scalar(dir.file("compact.mdb"), "SELECT count(*) FROM eventi"), 1);
}

TEST(RepairHostile, CarriesAVirtualTableOverWithItsRows) {
    TempDir dir;
    std::string path = dir.file("notes.mdb");
    dbtest::createDb(path,
                     "CREATE VIRTUAL TABLE note USING fts5(testo);"
                     "INSERT INTO note(rowid, testo) VALUES(3, 'porta aperta'), "
                     "(7, 'finestra chiusa'), (9, 'porta chiusa');"
                     "CREATE TABLE sensori(codice TEXT);"
                     "INSERT INTO sensori VALUES('S1');");

    db::RepairResult result = db::DBEngine().RepairDatabase(path);

    // The FTS5 table comes back with its original rowids, and a MATCH on 'porta' still finds rows
    // 3 and 9.
    EXPECT_EQ(testing_support::query(
                  path, "SELECT rowid FROM note WHERE note MATCH 'porta' ORDER BY rowid"),
              (std::vector<std::string>{"3", "9"}));
    EXPECT_EQ(testing_support::query(path, "PRAGMA integrity_check"),
              std::vector<std::string>{"ok"});
    ASSERT_EQ(result.tables.size(), 2u);  // the virtual table's own tables are its business
    EXPECT_EQ(result.tables[0].name, "note");
    EXPECT_EQ(result.tables[0].kept, 3);
    EXPECT_EQ(result.tables[1].name, "sensori");
}

// --- Files around the original -----------------------------------------------

TEST(RepairFiles, ClearsOnlyTheWorkFilesOfAnEarlierRepairOfTheSameFile) {
    TempDir dir;
    std::string path = dir.file("events.mdb");
    createEventsFile(path, 50);
    // Only events.mdb.repair- followed by exactly six characters, and that name's -journal, are
    // cleared. A seventh character, a different length or another file's name are left in place.
    for (const char* name :
         {"events.mdb.repair-Ab12Cd", "events.mdb.repair-Ab12Cd-journal", "other.mdb.repair-Ab12Cd",
          "events.mdb.repair-Ab12Cd7", "events.mdb.repair-x"}) {
        testing_support::writeFile(dir.file(name), "left over");
    }
    // events.mdb.bak is already taken, so the backup becomes events.mdb.1.bak and the earlier
    // backup stays untouched.
    testing_support::writeFile(dir.file("events.mdb.bak"), "an earlier backup");

    db::RepairResult result = db::DBEngine().RepairDatabase(path);

    EXPECT_EQ(result.backupPath, dir.file("events.mdb.1.bak"));
    EXPECT_EQ(testing_support::readFile(dir.file("events.mdb.bak")), "an earlier backup");
    EXPECT_EQ(filesIn(dir.path()),
              (std::vector<std::string>{"events.mdb", "events.mdb.1.bak", "events.mdb.bak",
                                        "events.mdb.repair-Ab12Cd7", "events.mdb.repair-x",
                                        "other.mdb.repair-Ab12Cd"}));
}

TEST(RepairFiles, AFileLeftInWalModeLeavesNoSharedMemoryFile) {
    TempDir dir;
    std::string path = dir.file("events.mdb");
    createEventsFile(path, 50);
    // A program that used the file in WAL mode and was killed leaves the
    // -wal and -shm files behind.
    int code = dbtest::runInChild([&] {
        testing_support::SqliteFile file(path);
        // The DELETE commits into the WAL, and the kill comes before the connection closes, so the
        // -wal and -shm files stay behind.
        file.tryExec("PRAGMA journal_mode = WAL; DELETE FROM eventi WHERE id > 40");
        raise(SIGKILL);
        return 0;
    });
    // runInChild reports death by a signal as 128 plus the signal number.
    ASSERT_EQ(code, 128 + SIGKILL);
    ASSERT_TRUE(std::filesystem::exists(path + "-shm"));

    db::RepairResult result = db::DBEngine().RepairDatabase(path);

    // 40 rows means the delete committed in the WAL is part of the repaired file. The -wal and
    // -shm files are gone afterwards.
    EXPECT_EQ(dbtest::scalar(path, "SELECT count(*) FROM eventi"), 40);
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"events.mdb", "events.mdb.bak"}));
}

TEST(RepairFiles, NamesNearTheFileSystemLimitStillFit) {
    // The lengths run up to 255, a common file-name limit. The repair must still finish with
    // exactly two files, the repaired file and a backup holding the old bytes.
    for (std::size_t length : {242u, 251u, 255u}) {
        SCOPED_TRACE(length);
        TempDir dir;
        std::string name = std::string(length - 4, 'n') + ".mdb";
        std::string path = dir.file(name);
        // Made under a short name: SQLite's own journal name would not fit.
        createEventsFile(dir.file("short.mdb"), 50);
        std::filesystem::rename(dir.file("short.mdb"), path);
        auto before = testing_support::readFile(path);

        db::RepairResult result = db::DBEngine().RepairDatabase(path);

        EXPECT_EQ(dbtest::scalar(path, "SELECT count(*) FROM eventi"), 50);
        EXPECT_EQ(testing_support::readFile(result.backupPath), before);
        EXPECT_EQ(filesIn(dir.path()).size(), 2u);
    }
}

TEST(RepairFiles, ALinkIsFollowedAndStaysALink) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("data"));
    std::string target = dir.file("data/events.mdb");
    createEventsFile(target, 30);
    auto before = testing_support::readFile(target);
    std::filesystem::create_symlink(target, dir.file("link.mdb"));

    db::RepairResult result = db::DBEngine().RepairDatabase(dir.file("link.mdb"));

    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.mdb")));
    EXPECT_EQ(dbtest::scalar(dir.file("link.mdb"), "SELECT count(*) FROM eventi"), 30);
    // The backup sits beside the link's target, under its canonical directory, not beside the
    // link.
    EXPECT_EQ(result.backupPath,
              std::filesystem::canonical(dir.file("data")).string() + "/events.mdb.bak");
    EXPECT_EQ(testing_support::readFile(result.backupPath), before);
}

TEST(RepairFiles, RefusesAReadOnlyFileOrFolderAndKeepsModeAndOwner) {
    TempDir dir;
    std::string path = dir.file("events.mdb");
    createEventsFile(path, 20);
    auto before = testing_support::readFile(path);
    auto modeOf = [](const std::string& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 07777;
    };

    ::chmod(path.c_str(), 0400);
    EXPECT_EQ(errorNumber([&] { db::DBEngine().RepairDatabase(path); }), db::err::ReadOnly);
    EXPECT_EQ(modeOf(path), 0400u);

    ::chmod(path.c_str(), 0640);
    ::chmod(dir.path().c_str(), 0555);
    EXPECT_EQ(errorNumber([&] { db::DBEngine().RepairDatabase(path); }), db::err::ReadOnly);
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(testing_support::readFile(path), before);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"events.mdb"});

    // The owner can only be changed as root; otherwise only the mode is checked.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(path.c_str(), 4321, 4321), 0);
    }
    // A successful repair replaces the file but keeps its 0640 mode and, when checked, its owner
    // and group.
    db::DBEngine().RepairDatabase(path);
    EXPECT_EQ(modeOf(path), 0640u);
    if (root) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4321u);
    }
}

TEST(RepairFiles, AWriteFailureLeavesTheOriginalAndNoWorkFile) {
    TempDir dir;
    std::string path = dir.file("events.mdb");
    createEventsFile(path, 3000);
    auto before = testing_support::readFile(path);
    // In a child, so that only it has a file size limit: writes past 64 KiB
    // fail as they would on a full disk.
    int code = dbtest::runInChild([&] {
        // With SIGXFSZ ignored, a write past the size limit returns an error instead of killing
        // the child. The 64 KiB limit is smaller than the 3000-row file, so writing the rebuilt
        // copy fails.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        int number = errorNumber([&] { db::DBEngine().RepairDatabase(path); });
        // The child exits 0 only when the repair failed with DiskFull or IoError.
        return number == db::err::DiskFull || number == db::err::IoError ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(testing_support::readFile(path), before);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"events.mdb"});
}

// --- A repair killed at any moment -------------------------------------------

TEST(RepairKilled, TheOriginalIsAlwaysWholeUnderItsNameOrTheBackup) {
    TempDir dir;
    std::string path = dir.file("events.mdb");
    std::string backup = dir.file("events.mdb.bak");
    createEventsFile(path, 5000);
    const auto original = testing_support::readFile(path);
    // After a kill, the original bytes must be whole either at the path or in the backup, and the
    // path must still read 5000 rows. The file is then reset and repaired in full, showing that a
    // later repair clears whatever the killed one left.
    auto check = [&](const std::string& when) {
        SCOPED_TRACE(when);
        bool whole =
            testing_support::readFile(path) == original ||
            (std::filesystem::exists(backup) && testing_support::readFile(backup) == original);
        EXPECT_TRUE(whole);
        EXPECT_EQ(dbtest::scalar(path, "SELECT count(*) FROM eventi"), 5000);
        // The next repair clears what the killed one left and starts over
        // from the original.
        std::filesystem::remove(backup);
        testing_support::writeFile(path, original);
        db::DBEngine().RepairDatabase(path);
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"events.mdb", "events.mdb.bak"}));
        std::filesystem::remove(backup);
        testing_support::writeFile(path, original);
    };
    // The hook is called with each step's number as the repair reaches it, so each run is killed
    // just before one named step.
    for (int step : {db::RepairStep::Check, db::RepairStep::ClearLeftovers, db::RepairStep::Rebuild,
                     db::RepairStep::KeepOriginal, db::RepairStep::Replace}) {
        int code = dbtest::runInChild([&] {
            db::setRepairStepHook([step](int now) {
                if (now == step) {
                    raise(SIGKILL);
                }
            });
            db::DBEngine().RepairDatabase(path);
            return 0;
        });
        EXPECT_EQ(code, 128 + SIGKILL);
        check("before step " + std::to_string(step));
    }
    // A fixed seed makes the kill delays repeat from run to run.
    std::mt19937 random(20011231);
    for (int round = 0; round < 6; ++round) {
        testing_support::ChildProcess child([&] {
            db::DBEngine().RepairDatabase(path);
            return 0;
        });
        // The wait is up to 150 ms, so the kill lands at a varying point of the repair, or after
        // it has already finished.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 150000));
        child.kill();
        child.wait();
        check("at a random moment, round " + std::to_string(round));
    }
}

}  // namespace
