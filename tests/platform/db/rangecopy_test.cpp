// The direct range copy against the long way it replaces: a copy of the
// file, DELETE FROM eventi WHERE NOT (condition), then a compaction. Both
// files must hold the same schema, rows, counters and settings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/engine.h"
#include "platform/progress/progress.h"
#include "tests/platform/db/dbtest.h"
#include "tests/support/tempdir.h"

namespace {

using testing_support::TempDir;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// Events at the edges of March 2001, empty dates, and a few hundred more
// over two years so that the rows fill many pages; ids have gaps, as rows
// deleted over the years leave them.
const char* const kEvents = R"(
INSERT INTO eventi(id, dataevento, descrizione, codice) VALUES
  (1, '2001-02-28 23:59:59', 'last of February', 1),
  (2, '2001-03-01 00:00:00', 'first midnight', 2),
  (4, '2001-03-15 12:30:00', 'mid March', 3),
  (5, NULL, 'no date', 4),
  (6, '2001-03-31 00:00:00', 'last midnight', 5),
  (7, '2001-03-31 00:00:01', 'a second late', 6),
  (9, '', 'empty text', 7),
  (10, '2001-04-01 00:00:00', 'April', 8);
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 700)
INSERT INTO eventi(id, dataevento, descrizione, codice)
  SELECT 100 + i, datetime('2000-06-01', '+' || i || ' days', '+' || (i * 37 % 86400) || ' seconds'),
         printf('event %d %s', i, hex(randomblob(40))), i % 17 FROM n;
DELETE FROM eventi WHERE id % 11 = 0;
)";

const char* const kOthers = R"(
INSERT INTO sensori(nome) VALUES ('door'), ('window'), ('hall'), ('gate');
DELETE FROM sensori WHERE nome = 'gate';
)";

struct Source {
    const char* name;
    std::string sql;  // run on a new file
};

std::vector<Source> sources() {
    const std::string events =
        "CREATE TABLE eventi(id INTEGER PRIMARY KEY, dataevento TEXT, descrizione TEXT, "
        "codice INTEGER);";
    const std::string index = "CREATE INDEX dataevento ON eventi(dataevento);";
    const std::string sensori = "CREATE TABLE sensori(id INTEGER PRIMARY KEY, nome TEXT);";
    const std::string data = std::string(kEvents) + kOthers;
    return {
        {"indexed", events + index + sensori + data},
        {"no index on dataevento", events + sensori + data},
        // A few rows with rowids far apart: the span between them must not
        // be gone through a stretch at a time (trillions of them).
        {"rowids far apart", events + index + sensori + data +
                                 "INSERT INTO eventi(id, dataevento, descrizione, codice) VALUES "
                                 "(-2305843009213693952, '2001-03-10 08:00:00', 'far below', 1), "
                                 "(2305843009213693952, '2001-03-11 08:00:00', 'far above', 2);"},
        // Rowids at both ends of their range: the span between them does
        // not fit a signed difference.
        {"rowids at both ends of their range",
         events + index + sensori + data +
             "INSERT INTO eventi(id, dataevento, descrizione, codice) VALUES "
             "(-9223372036854775808, '2001-03-10 08:00:00', 'lowest', 1), "
             "(9223372036854775807, '2001-03-11 08:00:00', 'highest', 2);"},
        // Dates out of rowid order: the kept rows are found through the
        // index and lie far apart, not in one stretch of rowids.
        {"dates out of rowid order",
         events + index + sensori + data +
             "UPDATE eventi SET dataevento = datetime('2000-06-01', '+' || (id * 389 % 701) || "
             "' days') WHERE id >= 100;"},
        {"dataevento declared NOT NULL",
         "CREATE TABLE eventi(id INTEGER PRIMARY KEY, dataevento TEXT NOT NULL DEFAULT '', "
         "descrizione TEXT, codice INTEGER);" +
             index + sensori +
             // The rows of kEvents but the one without a date.
             [&] {
                 std::string rows = kEvents;
                 const std::string nullRow = "(5, NULL, 'no date', 4),";
                 rows.erase(rows.find(nullRow), nullRow.size());
                 return rows;
             }() +
             kOthers},
        {"autoincrement",
         "CREATE TABLE eventi(id INTEGER PRIMARY KEY AUTOINCREMENT, dataevento TEXT, "
         "descrizione TEXT, codice INTEGER);" +
             index + "CREATE TABLE sensori(id INTEGER PRIMARY KEY AUTOINCREMENT, nome TEXT);" +
             data +
             // Counters ahead of the rows: deleting never lowers them.
             "UPDATE sqlite_sequence SET seq = seq + 1000;"},
        {"extra indexes, a view and a trigger on another table",
         events + index + sensori +
             "CREATE INDEX codici ON eventi(codice, dataevento);"
             "CREATE UNIQUE INDEX nomi ON sensori(nome);"
             "CREATE VIEW marzo AS SELECT id, descrizione FROM eventi "
             "  WHERE dataevento LIKE '2001-03%';"
             "CREATE TABLE registro(quando TEXT, cosa TEXT);"
             "CREATE TRIGGER annota AFTER INSERT ON sensori BEGIN "
             "  INSERT INTO registro VALUES ('now', new.nome); END;" +
             data},
        // A primary key that is no rowid: an index that comes with its
        // table and is filled as rows go in.
        {"a table with a primary key of text",
         events + index + sensori + "CREATE TABLE chiavi(k TEXT PRIMARY KEY, v);" + data +
             "INSERT INTO chiavi VALUES ('b', 2), ('a', 1);"},
        {"a table without rowid",
         events + index + sensori +
             "CREATE TABLE config(chiave TEXT PRIMARY KEY, valore) WITHOUT ROWID;"
             "INSERT INTO config VALUES ('b', 2), ('a', x'00ff'), ('c', NULL);" +
             data},
        {"settings: small pages, UTF-16, user_version, application_id, auto_vacuum",
         "PRAGMA page_size = 1024; PRAGMA encoding = 'UTF-16le'; PRAGMA auto_vacuum = FULL;"
         "PRAGMA user_version = 42; PRAGMA application_id = 1330007638;" +
             events + index + sensori + data},
        // Small pages: a table three levels of pages deep, rows whose text
        // spills over one or several overflow pages, and more pages than
        // the new file is written in at a time.
        {"small pages, long rows",
         "PRAGMA page_size = 512;" + events + index + sensori + data +
             "UPDATE eventi SET descrizione = descrizione || hex(zeroblob(1000 + id * 7 % 2000)) "
             "WHERE id % 3 <> 0;"},
        // Dates in rowid order, the first row without one: the date index
        // can be built from the rows as they go across, several pages deep,
        // and the index over two fields is left to SQLite.
        {"events in date order, small pages",
         "PRAGMA page_size = 512;" + events + index + sensori +
             "CREATE INDEX codici ON eventi(codice, dataevento);"
             "INSERT INTO eventi VALUES (0, NULL, 'no date', 0);"
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 700) "
             "INSERT INTO eventi SELECT i, datetime('2000-06-01', '+' || (i * 13) || ' hours'), "
             "printf('event %d', i), i % 17 FROM n;"
             "DELETE FROM eventi WHERE id % 11 = 0;" +
             kOthers},
        {"a table with no rows and one with real and blob values",
         events + index + sensori +
             "CREATE TABLE vuota(a, b);"
             "CREATE TABLE misure(v REAL, b BLOB);"
             "INSERT INTO misure VALUES (1.5, x'0102'), (-0.0, NULL), (1e300, zeroblob(3000));" +
             data},
    };
}

struct Range {
    const char* name;
    const char* condition;  // the engine's dialect, as Copy Events builds it
};

const Range kRanges[] = {
    {"March, to midnight of the 31st", "dataevento >= #3/1/2001# AND dataevento <= #3/31/2001#"},
    {"one day: its midnight only", "dataevento >= #3/31/2001# AND dataevento <= #3/31/2001#"},
    {"no events", "dataevento >= #1/1/1990# AND dataevento <= #12/31/1990#"},
    {"everything", "dataevento >= #1/1/1900# AND dataevento <= #12/31/2100#"},
    {"a range with the From after the To", "dataevento >= #4/1/2001# AND dataevento <= #3/1/2001#"},
    // Two fields: no index serves the condition, every row is tested.
    {"March with a second field", "dataevento >= #3/1/2001# AND codice <= 8"},
};

// Everything a user can see of a file, one line each.
Strings visible(const std::string& path) {
    Strings out;
    for (const char* pragma : {"page_size", "encoding", "user_version", "application_id",
                               "auto_vacuum", "freelist_count"}) {
        for (const auto& row : testing_support::query(path, std::string("PRAGMA ") + pragma)) {
            out.push_back(std::string(pragma) + "=" + row);
        }
    }
    for (const auto& row :
         testing_support::query(path,
                                "SELECT type, name, tbl_name, sql FROM sqlite_master "
                                "ORDER BY rowid")) {
        out.push_back("schema " + row);
    }
    for (const auto& table :
         testing_support::query(path,
                                "SELECT name FROM sqlite_master WHERE type = 'table' "
                                "ORDER BY name")) {
        const bool rowid =
            dbtest::scalar(
                path, "SELECT wr = 0 FROM pragma_table_list WHERE name = '" + table + "'") != 0;
        // Values shown with their type: 1 and '1' are not the same row.
        std::string columns;
        for (const auto& column :
             testing_support::query(path, "SELECT name FROM pragma_table_info('" + table + "')")) {
            columns += ", typeof(\"" + column + "\") || ':' || quote(\"" + column + "\")";
        }
        const std::string sql = "SELECT " + std::string(rowid ? "rowid" : "''") + columns +
                                " FROM \"" + table + "\"" + (rowid ? " ORDER BY rowid" : "");
        out.push_back("table " + table);
        for (const auto& row : testing_support::query(path, sql)) {
            out.push_back(row);
        }
    }
    return out;
}

class RangeCopy : public ::testing::Test {
protected:
    std::string file(const std::string& name) const { return m_dir.file(name); }

    // Copies `src` keeping `condition` in a child process, which a hang or a
    // crash cannot take the tests with: either a numbered error and no
    // file, or a file that passes the integrity check.
    static void expectNoFileOrASoundOne(const std::string& src, const std::string& direct,
                                        const char* condition) {
        const int code = dbtest::runInChild(
            [&] {
                try {
                    db::DBEngine().CopyKeeping(src, direct, "eventi", condition);
                    return 0;
                } catch (const db::DbError& e) {
                    return e.number() > 0 ? 1 : 2;
                }
            },
            60);
        ASSERT_TRUE(code == 0 || code == 1) << code;
        if (code == 0) {
            EXPECT_EQ(testing_support::query(direct, "PRAGMA integrity_check"), Strings{"ok"});
        } else {
            EXPECT_FALSE(fs::exists(direct));
        }
    }

    TempDir m_dir;
};

TEST_F(RangeCopy, BuildsTheSameFileAsCopyDeleteAndCompaction) {
    int n = 0;
    for (const Source& source : sources()) {
        for (const Range& range : kRanges) {
            SCOPED_TRACE(std::string(source.name) + ", " + range.name);
            const std::string tag = std::to_string(++n);
            const std::string src = file("source" + tag + ".mdb");
            dbtest::createDb(src, source.sql);
            const Strings before = visible(src);

            // The long way.
            const std::string copy = file("copy" + tag + ".mdb");
            const std::string steps = file("steps" + tag + ".mdb");
            fs::copy_file(src, copy);
            {
                db::Database target(copy, db::OpenOptions{true, false});
                target.Execute(
                    std::string("DELETE FROM eventi WHERE  NOT (") + range.condition + ")",
                    db::Database::FreedPages::Left);
            }
            db::DBEngine().CompactDatabase(copy, steps);

            const std::string direct = file("direct" + tag + ".mdb");
            const db::KeptCopy built =
                db::DBEngine().CopyKeeping(src, direct, "eventi", range.condition);

            ASSERT_TRUE(built.built) << built.reason;
            EXPECT_EQ(built.keptRows, dbtest::scalar(steps, "SELECT count(*) FROM eventi"));
            EXPECT_EQ(visible(direct), visible(steps));
            EXPECT_EQ(testing_support::query(direct, "PRAGMA integrity_check"), Strings{"ok"});
            EXPECT_EQ(testing_support::query(steps, "PRAGMA integrity_check"), Strings{"ok"});
            EXPECT_EQ(visible(src), before);  // only read
            EXPECT_LE(fs::file_size(direct), fs::file_size(steps));
        }
    }
}

// The kept rows go across as they are stored wherever the pages allow it,
// and through SQL otherwise; the file is the same either way (see above).
TEST_F(RangeCopy, CopiesTheRowsAsStoredWhereThePagesAllow) {
    struct Case {
        const char* name;
        std::string sql;
        const char* condition;
        bool asStored;
        const char* reason;  // a part of it, when not as stored
        Strings fromRows;    // the indexes built from the rows
    };
    const auto all = sources();
    auto sourceNamed = [&](const std::string& name) {
        for (const Source& source : all) {
            if (name == source.name) {
                return source.sql;
            }
        }
        ADD_FAILURE() << "no source " << name;
        return std::string();
    };
    // From 2001 on: most rows of the table's second half, and the one
    // without a date near its start (DELETE ... NOT (condition) keeps it).
    const char* recent = "dataevento >= #1/1/2001#";
    const Case cases[] = {
        // A row without a date among dated ones: the date index is not in
        // rowid order, and SQLite builds it.
        {"a stretch of rows", sourceNamed("indexed"), recent, true, "", {}},
        {"the date index from the rows",
         sourceNamed("events in date order, small pages"),
         "dataevento >= #1/1/1900#",
         true,
         "",
         {"dataevento"}},
        {"no index, two fields",
         sourceNamed("no index on dataevento"),
         "dataevento >= #1/1/2001# AND codice <= 8",
         true,
         "",
         {}},
        {"deep tree and overflow pages",
         sourceNamed("small pages, long rows"),
         recent,
         true,
         "",
         {}},
        {"auto-vacuum",
         sourceNamed("settings: small pages, UTF-16, user_version, application_id, auto_vacuum"),
         recent,
         false,
         "auto-vacuum",
         {}},
        {"rows far apart",
         sourceNamed("indexed"),
         "dataevento >= #3/1/2001# AND dataevento <= #3/31/2001#",
         false,
         "far apart",
         {}},
        {"nothing kept",
         sourceNamed("dataevento declared NOT NULL"),
         "dataevento >= #1/1/1990# AND dataevento <= #12/31/1990#",
         false,
         "no row",
         {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = file("source" + std::to_string(++n) + ".mdb");
        dbtest::createDb(src, c.sql);
        const std::string direct = file("direct" + std::to_string(n) + ".mdb");

        const db::KeptCopy built = db::DBEngine().CopyKeeping(src, direct, "eventi", c.condition);

        ASSERT_TRUE(built.built) << built.reason;
        EXPECT_EQ(built.rowsAsStored, c.asStored) << built.rowsReason;
        EXPECT_NE(built.rowsReason.find(c.reason), std::string::npos) << built.rowsReason;
        EXPECT_EQ(built.indexesFromRows, c.fromRows);
        EXPECT_EQ(testing_support::query(direct, "PRAGMA integrity_check"), Strings{"ok"});
    }
}

// Every number of kept rows from one up to trees of three levels, with two
// rows a leaf and seven index entries a leaf: leaves and interior pages
// that end full, one short, or with a single child or entry left over are
// all built into a sound table and a sound index.
TEST_F(RangeCopy, EveryShapeOfTreeIsSound) {
    const std::string src = file("source.mdb");
    dbtest::createDb(
        src,
        "PRAGMA page_size = 512;"
        "CREATE TABLE eventi(id INTEGER PRIMARY KEY, dataevento TEXT, "
        "descrizione TEXT, codice INTEGER, chiave TEXT);"
        "CREATE INDEX chiavi ON eventi(chiave);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 170) "
        "INSERT INTO eventi SELECT i, '2001-01-01 00:00:00', printf('%.130c', 'x'), i, "
        "printf('%060d', i) FROM n;");
    for (int kept = 1; kept <= 160; ++kept) {
        SCOPED_TRACE(kept);
        const std::string direct = file("direct" + std::to_string(kept) + ".mdb");

        const db::KeptCopy built =
            db::DBEngine().CopyKeeping(src, direct, "eventi", "codice <= " + std::to_string(kept));

        ASSERT_TRUE(built.rowsAsStored) << built.rowsReason;
        ASSERT_EQ(built.indexesFromRows, Strings{"chiavi"});
        ASSERT_EQ(testing_support::query(direct, "PRAGMA integrity_check"), Strings{"ok"});
        ASSERT_EQ(testing_support::query(direct, "SELECT count(*), sum(id) FROM eventi"),
                  Strings{std::to_string(kept) + "|" + std::to_string(kept * (kept + 1) / 2)});
        fs::remove(direct);
    }
}

// Pages of the source's table damaged in the ways a hostile file could be:
// the copy ends, never reads outside a page or follows a cycle, and either
// fails with a numbered error and leaves no file, or builds a sound one.
TEST_F(RangeCopy, DamagedPagesNeverGiveADamagedFile) {
    struct PageOf {
        long long page;
        std::string type;
    };
    auto pagesOf = [](const std::string& path) {
        std::vector<PageOf> pages;
        for (const auto& row : testing_support::query(
                 path, "SELECT pageno, pagetype FROM dbstat WHERE name = 'eventi' ORDER BY path")) {
            const auto bar = row.find('|');
            pages.push_back({std::stoll(row.substr(0, bar)), row.substr(bar + 1)});
        }
        return pages;
    };
    // Writes `bytes` at `offset` of every page of a type (the first only
    // when `first`).
    auto poke = [&](const std::string& path, const std::string& type, std::size_t offset,
                    const std::string& bytes, bool first) {
        const auto pages = pagesOf(path);
        std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
        for (const PageOf& page : pages) {
            if (page.type == type) {
                out.seekp(static_cast<std::streamoff>((page.page - 1) * 512 + offset));
                out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                if (first) {
                    break;
                }
            }
        }
    };
    const std::string root = [&] {
        std::string big(4, '\0');
        big[3] = 2;  // page 2: eventi's root, made first
        return big;
    }();
    struct Case {
        const char* name;
        std::function<void(const std::string&)> damage;
    };
    const Case cases[] = {
        {"a cell pointer past its page", [&](auto& p) { poke(p, "leaf", 8, "\xff\xf0", true); }},
        {"every leaf's cells out of order",
         [&](auto& p) { poke(p, "leaf", 8, std::string("\x01\x00\x01\x00", 4), false); }},
        {"children pointing back to the root",
         [&](auto& p) { poke(p, "internal", 8, root, false); }},
        {"a leaf claiming thousands of cells",
         [&](auto& p) { poke(p, "leaf", 3, "\x7f\xff", true); }},
        {"overflow chains leading out of the file",
         [&](auto& p) { poke(p, "overflow", 0, "\x7f\xff\xff\xff", false); }},
        {"an interior page of random bytes",
         [&](auto& p) { poke(p, "internal", 1, std::string(511, '\x5a'), true); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = file("source" + std::to_string(++n) + ".mdb");
        dbtest::createDb(src, std::string("PRAGMA page_size = 512;") +
                                  "CREATE TABLE eventi(id INTEGER PRIMARY KEY, dataevento TEXT, "
                                  "descrizione TEXT, codice INTEGER);" +
                                  kEvents +
                                  "UPDATE eventi SET descrizione = hex(zeroblob(id % 900)) "
                                  "WHERE id % 4 = 0;");
        c.damage(src);
        const std::string direct = file("direct" + std::to_string(n) + ".mdb");

        expectNoFileOrASoundOne(src, direct, "dataevento >= #1/1/1900#");
    }
}

TEST_F(RangeCopy, KeepsTheRowsWhoseDateIsEmpty) {
    // DELETE ... WHERE NOT (condition) spares a row whose condition is null.
    const std::string src = file("source.mdb");
    dbtest::createEvents(src, {"2001-02-28 10:00:00", "2001-03-02 10:00:00"});
    testing_support::exec(src, "INSERT INTO eventi(dataevento, descrizione) VALUES (NULL, 'none')");
    const std::string direct = file("direct.mdb");

    db::DBEngine().CopyKeeping(src, direct, "eventi",
                               "dataevento >= #3/1/2001# AND dataevento <= #3/31/2001#");

    EXPECT_EQ(testing_support::query(direct, "SELECT id, dataevento FROM eventi ORDER BY id"),
              (Strings{"2|2001-03-02 10:00:00", "3|NULL"}));
}

// A shape the direct copy cannot promise to build as the long way would:
// refused with the reason, and no file is made.
TEST_F(RangeCopy, RefusesTheShapesItCannotBuildTheSame) {
    struct Case {
        const char* name;
        std::string sql;
        const char* reason;  // a part of it
    };
    const std::string events =
        "CREATE TABLE eventi(id INTEGER PRIMARY KEY, dataevento TEXT, descrizione TEXT);"
        "INSERT INTO eventi(dataevento) VALUES ('2001-03-02 10:00:00');";
    const Case cases[] = {
        {"a trigger on eventi",
         events + "CREATE TABLE log(x); CREATE TRIGGER t AFTER DELETE ON eventi BEGIN "
                  "INSERT INTO log VALUES (old.id); END;",
         "trigger t is on eventi"},
        {"a foreign key to eventi",
         events + "CREATE TABLE note(e INTEGER REFERENCES eventi(id) ON DELETE CASCADE);",
         "foreign key of note involves eventi"},
        {"a foreign key of eventi",
         "CREATE TABLE sensori(id INTEGER PRIMARY KEY);"
         "CREATE TABLE eventi(id INTEGER PRIMARY KEY, dataevento TEXT, "
         "sensore INTEGER REFERENCES sensori(id));",
         "foreign key of eventi involves eventi"},
        {"eventi without rowid",
         "CREATE TABLE eventi(id INTEGER PRIMARY KEY, dataevento TEXT) WITHOUT ROWID;",
         "without rowid"},
        {"a virtual table", events + "CREATE VIRTUAL TABLE testi USING fts5(t);", "virtual table"},
        {"statistics", events + "CREATE INDEX d ON eventi(dataevento); ANALYZE;", "sqlite_stat"},
        {"an index of eventi's own",
         "CREATE TABLE eventi(id INTEGER PRIMARY KEY, dataevento TEXT, codice TEXT UNIQUE);",
         "index of its own"},
        {"no table eventi", "CREATE TABLE altro(x);", "no table eventi"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = file("source" + std::to_string(++n) + ".mdb");
        dbtest::createDb(src, c.sql);
        const std::string direct = file("direct.mdb");

        const db::KeptCopy built = db::DBEngine().CopyKeeping(
            src, direct, "eventi", "dataevento >= #3/1/2001# AND dataevento <= #3/31/2001#");

        EXPECT_FALSE(built.built);
        EXPECT_NE(built.reason.find(c.reason), std::string::npos) << built.reason;
        EXPECT_FALSE(fs::exists(direct));
    }
}

TEST_F(RangeCopy, AFailureLeavesNoFileAndTheSourceAsItWas) {
    struct Case {
        const char* name;
        std::string sql;
        const char* condition;
        int number;
    };
    const std::string events =
        "CREATE TABLE eventi(id INTEGER PRIMARY KEY, dataevento TEXT);"
        "INSERT INTO eventi(dataevento) VALUES ('2001-03-02 10:00:00');";
    const char* march = "dataevento >= #3/1/2001# AND dataevento <= #3/31/2001#";
    const Case cases[] = {
        // A definition written to do more than create its object.
        {"a definition that is no single CREATE",
         events + "CREATE TABLE other(x); PRAGMA writable_schema = ON;"
                  "UPDATE sqlite_master SET sql = 'CREATE TABLE other(x); DROP TABLE eventi' "
                  "WHERE name = 'other';",
         march, db::err::Corrupt},
        {"a field eventi lacks", events, "giorno >= #3/1/2001#", 0},
        // Not readable the way the engine holds a source: the caller takes
        // the long way, which meets the same cause.
        {"write-ahead log", events + "PRAGMA journal_mode = WAL;", march, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = file("source" + std::to_string(++n) + ".mdb");
        dbtest::createDb(src, c.sql);
        const Strings before = testing_support::query(src, "SELECT * FROM eventi");
        const std::string direct = file("direct.mdb");

        try {
            db::DBEngine().CopyKeeping(src, direct, "eventi", c.condition);
            ADD_FAILURE() << "no error";
        } catch (const db::DbError& e) {
            if (c.number != 0) {
                EXPECT_EQ(e.number(), c.number) << e.text();
            }
        }

        EXPECT_FALSE(fs::exists(direct));
        EXPECT_EQ(testing_support::query(src, "SELECT * FROM eventi"), before);
    }
}

// A disk that fills while the file is built, early or only at its very last
// byte (pages held for one large write go out late): an error, no file,
// the source as it was.
TEST_F(RangeCopy, AFullDiskLeavesNoFileAndTheSourceAsItWas) {
    const std::string src = file("source.mdb");
    dbtest::createDb(src, sources().front().sql);
    const Strings before = testing_support::query(src, "SELECT * FROM eventi");
    const char* everything = "dataevento >= #1/1/2000#";
    const std::string direct = file("direct.mdb");
    db::DBEngine().CopyKeeping(src, direct, "eventi", everything);
    const auto whole = static_cast<long long>(fs::file_size(direct));
    fs::remove(direct);

    struct Case {
        const char* name;
        long long room;  // bytes a file may grow to
    };
    for (const Case c : {Case{"full early", 16 * 1024}, Case{"full at the last byte", whole - 1}}) {
        SCOPED_TRACE(c.name);
        const int code = dbtest::runInChild([&] {
            signal(SIGXFSZ, SIG_IGN);
            const auto room = static_cast<rlim_t>(c.room);
            rlimit limit{room, room};
            setrlimit(RLIMIT_FSIZE, &limit);
            try {
                db::DBEngine().CopyKeeping(src, direct, "eventi", everything);
                return 1;
            } catch (const db::DbError& e) {
                return e.number() == db::err::DiskFull || e.number() == db::err::IoError ? 0 : 2;
            }
        });
        EXPECT_EQ(code, 0);
        EXPECT_FALSE(fs::exists(direct));
        EXPECT_EQ(testing_support::query(src, "SELECT * FROM eventi"), before);
    }
}

// Cells SQLite reads otherwise than their bytes say at first sight: a
// payload size of more than 32 bits, one written in nine bytes (whose last
// byte SQLite reads with 7 bits) and cells shorter than the 4 bytes SQLite
// gives each. A condition on the rowid lets SQLite name such rows without
// reading them, so only the page copy can tell: no file, or a sound one.
TEST_F(RangeCopy, CellsSqliteReadsOtherwiseNeverGoAcross) {
    using Bytes = std::vector<std::uint8_t>;
    // eventi's root (page 2 of 512-byte pages) made a leaf of `cells`.
    auto writeLeaf = [](const std::string& path, const std::vector<Bytes>& cells) {
        Bytes page(512, 0);
        page[0] = 13;
        page[4] = static_cast<std::uint8_t>(cells.size());
        std::size_t content = 512;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            content -= cells[i].size();
            std::copy(cells[i].begin(), cells[i].end(), page.begin() + content);
            page[8 + 2 * i] = static_cast<std::uint8_t>(content >> 8);
            page[9 + 2 * i] = static_cast<std::uint8_t>(content);
        }
        page[5] = static_cast<std::uint8_t>(content >> 8);
        page[6] = static_cast<std::uint8_t>(content);
        std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(512);
        out.write(reinterpret_cast<const char*>(page.data()), 512);
    };
    auto sound = [](std::uint8_t rowid) { return Bytes{4, rowid, 2, 17, 'a', 'b'}; };
    // A one-text-field record of `local` bytes on the page after `size`.
    auto cell = [](Bytes size, std::uint8_t rowid, std::size_t local, bool spills) {
        Bytes bytes = std::move(size);
        bytes.push_back(rowid);
        const std::size_t record = bytes.size();
        bytes.resize(record + local, 0);
        bytes[record] = 2;
        bytes[record + 1] = 13;
        if (spills) {
            bytes.insert(bytes.end(), {0, 0, 0, 9});
        }
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<Bytes> cells;
    };
    const Case cases[] = {
        {"a payload size of 2^64-1", {sound(1), cell(Bytes(9, 0xFF), 2, 255, true), sound(3)}},
        {"a payload size in nine bytes",
         {sound(1), cell({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x85}, 2, 133, false),
          sound(3)}},
        {"cells of three bytes", {sound(1), {1, 2, 1}, {1, 3, 1}, sound(4)}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = file("hostile" + std::to_string(++n) + ".mdb");
        const std::string direct = file("direct" + std::to_string(n) + ".mdb");
        dbtest::createDb(src,
                         "PRAGMA page_size = 512; CREATE TABLE eventi(id INTEGER PRIMARY KEY, "
                         "dataevento TEXT, descrizione TEXT, codice INTEGER);"
                         "INSERT INTO eventi VALUES (1, 'x', 'y', 1);");
        writeLeaf(src, c.cells);
        expectNoFileOrASoundOne(src, direct, "id >= 0");
    }
}

// Reading the source's pages directly must not let go of the hold on it:
// right after they are read, another process still cannot write it.
TEST_F(RangeCopy, TheSourceStaysHeldAfterItsPagesAreRead) {
    const std::string src = file("source.mdb");
    dbtest::createDb(src, sources().front().sql);
    const Strings before = visible(src);
    struct Probe : progress::Sink {
        std::string path;
        long long all = -1;
        int written = -1;  // whether another process could take the lock to write
        void step(const std::string&) override {}
        void total(long long units) override { all = units; }
        void done(long long units) override {
            if (units == all && written < 0) {
                // What a writer in another program needs before it may
                // write: no reader's lock on the bytes where SQLite puts
                // them. Asked of the kernel directly, since a forked child
                // inherits SQLite's own record of this process's locks.
                written = dbtest::runInChild([&] {
                    const int fd = ::open(path.c_str(), O_RDWR);
                    struct flock lock {};
                    lock.l_type = F_WRLCK;
                    lock.l_whence = SEEK_SET;
                    lock.l_start = (1 << 30) + 2;
                    lock.l_len = 510;
                    return fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? 1 : 0;
                });
            }
        }
        void finishing() override {}
        bool cancelled() const override { return false; }
    } probe;
    probe.path = src;
    const std::string direct = file("direct.mdb");

    db::KeptCopy built;
    {
        progress::Scope scope(&probe);
        built = db::DBEngine().CopyKeeping(src, direct, "eventi", "dataevento >= #1/1/2001#");
    }

    ASSERT_TRUE(built.rowsAsStored) << built.rowsReason;
    EXPECT_EQ(probe.written, 0);
    EXPECT_EQ(visible(src), before);
}

// Pages that keep bytes aside at their end (as checksum or encryption
// layers do) hold cells where a new file's would not: the copy finds out
// once it has begun, and the file is made again from nothing through SQL.
TEST_F(RangeCopy, AFileWhosePagesCannotGoAcrossIsMadeAgainThroughSql) {
    const std::string src = file("source.mdb");
    {
        testing_support::SqliteFile made(src, testing_support::SqliteFile::Mode::Create);
        int reserve = 8;
        ASSERT_EQ(sqlite3_file_control(made.handle(), "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve),
                  SQLITE_OK);
        made.exec(sources().front().sql);
    }
    const char* recent = "dataevento >= #1/1/2001#";
    const std::string direct = file("direct.mdb");

    const db::KeptCopy built = db::DBEngine().CopyKeeping(src, direct, "eventi", recent);

    ASSERT_TRUE(built.built) << built.reason;
    EXPECT_FALSE(built.rowsAsStored);
    EXPECT_NE(built.rowsReason.find("reserved"), std::string::npos) << built.rowsReason;
    EXPECT_EQ(testing_support::query(direct, "PRAGMA integrity_check"), Strings{"ok"});
    EXPECT_EQ(
        testing_support::query(direct, "SELECT * FROM eventi ORDER BY id"),
        testing_support::query(src,
                               "SELECT * FROM eventi WHERE dataevento >= '2001-01-01 00:00:00' "
                               "OR dataevento IS NULL ORDER BY id"));
    EXPECT_EQ(testing_support::query(direct, "PRAGMA freelist_count"), Strings{"0"});
}

// Stopped while the kept rows go across, part way: no file is left.
TEST_F(RangeCopy, ACancelWhileRowsGoAcrossLeavesNoFile) {
    const std::string src = file("source.mdb");
    dbtest::createDb(src,
                     "CREATE TABLE eventi(id INTEGER PRIMARY KEY, dataevento TEXT, "
                     "descrizione TEXT);"
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                     "WHERE i < 20000) INSERT INTO eventi SELECT i, "
                     "datetime('2001-01-01', '+' || i || ' minutes'), printf('event %d', i) "
                     "FROM n;");
    struct Stopper : progress::Sink {
        long long all = -1;
        long long stoppedAt = -1;
        void step(const std::string&) override {}
        void total(long long units) override { all = units; }
        void done(long long units) override {
            if (units > 0 && units < all && stoppedAt < 0) {
                stoppedAt = units;
            }
        }
        void finishing() override {}
        bool cancelled() const override { return stoppedAt >= 0; }
    } stopper;
    const std::string direct = file("direct.mdb");

    {
        progress::Scope scope(&stopper);
        EXPECT_THROW(db::DBEngine().CopyKeeping(src, direct, "eventi", "dataevento >= #1/1/2001#"),
                     progress::Cancelled);
    }

    EXPECT_GT(stopper.stoppedAt, 0);
    EXPECT_FALSE(fs::exists(direct));
    EXPECT_EQ(dbtest::scalar(src, "SELECT count(*) FROM eventi"), 20000);
    // Not stopped, the same copy goes across as stored.
    const db::KeptCopy built =
        db::DBEngine().CopyKeeping(src, direct, "eventi", "dataevento >= #1/1/2001#");
    EXPECT_TRUE(built.rowsAsStored) << built.rowsReason;
    EXPECT_EQ(built.keptRows, 20000);
}

TEST_F(RangeCopy, NeverWritesOverAFileOrUnderAHeldSource) {
    const std::string src = file("source.mdb");
    dbtest::createEvents(src, {"2001-03-02 10:00:00"});
    const char* march = "dataevento >= #3/1/2001# AND dataevento <= #3/31/2001#";
    const std::string taken = file("taken.mdb");
    dbtest::createDb(taken, "CREATE TABLE mine(x); INSERT INTO mine VALUES (1);");

    try {
        db::DBEngine().CopyKeeping(src, taken, "eventi", march);
        ADD_FAILURE() << "no error";
    } catch (const db::DbError& e) {
        EXPECT_EQ(e.number(), db::err::AlreadyExists);
    }
    EXPECT_EQ(testing_support::query(taken, "SELECT * FROM mine"), Strings{"1"});

    testing_support::ExclusiveSqliteHolder holder(src);
    const std::string direct = file("direct.mdb");
    EXPECT_THROW(db::DBEngine().CopyKeeping(src, direct, "eventi", march), db::DbError);
    EXPECT_FALSE(fs::exists(direct));
}

}  // namespace
