/*
 * Checks the Access import against sample Jet files copied into a fresh folder. It first covers
 * the pure conversions of Access dates and currency to text, then whole imports compared value by
 * value. Further tests cover replacing an existing destination, the file's code page, the progress
 * watcher, a reader process that is blocked or cannot start, damaged files and header detection.
 * Most failure cases list the folder afterwards to show that the import left no partial output
 * beside the source.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/access/import.h"
#include "platform/access/jetdate.h"
#include "tests/support/jetfiles.h"
#include "tests/support/peek.h"
#include "tests/support/tempdir.h"

using accessdb::ImportError;
using testing_support::TempDir;

namespace {

// The imported database, read directly.
testing_support::SqliteFile readDb(const std::string& path) {
    // Opened read-only, so the checks cannot change the imported file.
    return testing_support::SqliteFile(path, testing_support::SqliteFile::Mode::ReadOnly);
}

// Lists every file in the folder except `keep`; the tests expect only the source or files they
// planted to remain.
std::vector<std::string> leftovers(const std::string& folder, const std::string& keep) {
    std::vector<std::string> out = testing_support::filesIn(folder);
    std::erase(out, keep);
    return out;
}

// A value counts days from 1899-12-30, and its fraction counts the time forward from the midnight
// of the whole-day part: -1.25 is day -1 (1899-12-29) plus 0.25 of a day, which is 06:00. Rounding
// to the nearest second may carry into the next day, as in 0.999999999 giving 1899-12-31 00:00:00.
// The last second of 9999-12-31 is kept instead of carrying past it.
TEST(JetDate, EveryDateAccessCanHoldToTheSecond) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "1899-12-30 00:00:00"},
        {1.5, "1899-12-31 12:00:00"},
        // Below zero the fraction still counts forward from the day's midnight.
        {-1.25, "1899-12-29 06:00:00"},
        {-0.5, "1899-12-30 12:00:00"},
        {-728.75, "1898-01-01 18:00:00"},
        {2.0, "1900-01-01 00:00:00"},
        {60.0, "1900-02-28 00:00:00"},
        {61.0, "1900-03-01 00:00:00"},  // 1900 was no leap year
        {-657434.0, "0100-01-01 00:00:00"},
        {-657434.5, "0100-01-01 12:00:00"},
        {-463126.0, "0632-01-01 00:00:00"},
        {2958101.0, "9999-01-01 00:00:00"},
        {2958465.0 + 86399.0 / 86400.0, "9999-12-31 23:59:59"},
        {2958465.9999999, "9999-12-31 23:59:59"},
        {36950.0 + (8 * 3600 + 15 * 60 + 30) / 86400.0, "2001-02-28 08:15:30"},
        // Nearest second, also across midnight and for negative days.
        {0.4999 / 86400.0, "1899-12-30 00:00:00"},
        {0.5001 / 86400.0, "1899-12-30 00:00:01"},
        {0.999999999, "1899-12-31 00:00:00"},
        {-1.999999999, "1899-12-30 00:00:00"},
    };
    for (const Case& c : cases) {
        const auto text = accessdb::jetDateText(c.value);
        ASSERT_TRUE(text.has_value()) << c.value;
        EXPECT_EQ(*text, c.text) << std::fixed << c.value;
    }
    // Values before 0100-01-01 or after 9999-12-31, NaN and infinity give no text.
    for (double outside : {-657435.0, 2958467.0, double(NAN), double(INFINITY)}) {
        EXPECT_FALSE(accessdb::jetDateText(outside).has_value()) << outside;
    }
}

// Currency is an integer count of ten-thousandths written with four decimals: 127500 gives
// "12.7500", and both int64 extremes come out whole without overflow.
TEST(JetDate, CurrencyIsExactDecimalText) {
    EXPECT_EQ(accessdb::currencyText(127500), "12.7500");
    EXPECT_EQ(accessdb::currencyText(-1), "-0.0001");
    EXPECT_EQ(accessdb::currencyText(0), "0.0000");
    EXPECT_EQ(accessdb::currencyText(INT64_MAX), "922337203685477.5807");
    EXPECT_EQ(accessdb::currencyText(INT64_MIN), "-922337203685477.5808");
}

class ImportTest : public ::testing::Test {
protected:
    TempDir dir;
};

// Northwind must arrive whole: read and written counts match for each table, the Access file keeps
// its bytes, and values of each kind keep the form checked below, with currency as text.
TEST_F(ImportTest, NorthwindComesOverWhole) {
    std::string source;
    COPY_JET_FILE("nwind.mdb", dir.path(), source);
    const std::string before = testing_support::readFile(source);
    const std::string dest = dir.file("nwind-imported.mdb");

    const accessdb::ImportResult result = accessdb::importAccess(source, dest, false);

    const std::map<std::string, long long> expected = {
        {"Orders", 830},   {"Order Details", 2155}, {"Customers", 91},
        {"Products", 77},  {"Suppliers", 29},       {"Employees", 9},
        {"Categories", 8}, {"Shippers", 3},         {"Umsätze", 830}};
    std::map<std::string, long long> got;
    for (const auto& t : result.tables) {
        EXPECT_EQ(t.read, t.written) << t.name;
        got[t.name] = t.written;
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(testing_support::readFile(source), before) << "the Access file was changed";

    const auto db = readDb(dest);
    for (const auto& [table, rows] : expected) {
        EXPECT_EQ(db.value("SELECT count(*) FROM \"" + table + "\""), std::to_string(rows));
    }
    EXPECT_EQ(db.value("PRAGMA journal_mode"), "delete");
    EXPECT_EQ(db.value("PRAGMA integrity_check"), "ok");
    // Values of every type, as mdb-export shows them.
    EXPECT_EQ(db.value("SELECT Freight FROM Orders WHERE OrderID = 10330"), "12.7500");
    EXPECT_EQ(db.value("SELECT typeof(Freight) FROM Orders LIMIT 1"), "text");
    EXPECT_EQ(db.value("SELECT OrderDate FROM Orders WHERE OrderID = 10330"),
              "1994-11-16 00:00:00");
    EXPECT_EQ(db.value("SELECT ShipRegion FROM Orders WHERE OrderID = 10331"), "NULL");
    EXPECT_EQ(db.value("SELECT ShipAddress FROM Orders WHERE OrderID = 10330"),
              "Carrera 52 con Ave. Bolívar #65-98 Llano Largo");
    EXPECT_EQ(db.value("SELECT typeof(OrderID) FROM Orders LIMIT 1"), "integer");
    EXPECT_EQ(db.value("SELECT BirthDate FROM Employees WHERE EmployeeID = 1"),
              "1948-12-08 00:00:00");
    EXPECT_EQ(db.value("SELECT substr(Notes, 1, 30) FROM Employees WHERE EmployeeID = 1"),
              "Education includes a BA in psy");
    EXPECT_EQ(db.value("SELECT length(Notes) FROM Employees WHERE EmployeeID = 1"), "175");
    EXPECT_EQ(db.value("SELECT length(Photo) FROM Employees WHERE EmployeeID = 1"), "21626");
    const std::string picture = db.blob("SELECT Picture FROM Categories WHERE CategoryID = 1");
    EXPECT_EQ(picture.substr(0, 8), std::string("\x15\x1c\x2f\x00\x02\x00\x00\x00", 8));
    EXPECT_EQ(picture.substr(20, 5), "Bitma");
    // Keys and indexes the file declares.
    EXPECT_EQ(db.value("SELECT pk FROM pragma_table_info('Orders') WHERE name = 'OrderID'"), "1");
    // Origin 'c' counts the indexes made by CREATE INDEX from the file's declarations, as opposed
    // to those SQLite makes for keys itself.
    EXPECT_EQ(db.value("SELECT count(*) FROM pragma_index_list('Orders') WHERE origin = 'c'"), "5");
    EXPECT_EQ(db.value("SELECT group_concat(name) FROM pragma_index_info('Orders_OrderDate')"),
              "OrderDate");
    EXPECT_TRUE(leftovers(dir.path(), "nwind-imported.mdb") ==
                std::vector<std::string>{"nwind.mdb"});
}

// These rows hold dates from 0632 to 9999; the date-only and time-only columns are also stored as
// full timestamps.
TEST_F(ImportTest, DatesBeyondWhatFormattingGetsRight) {
    std::string source;
    COPY_JET_FILE("DateTestDatabase.mdb", dir.path(), source);
    const std::string dest = dir.file("dates.mdb");
    accessdb::importAccess(source, dest, false);
    const auto db = readDb(dest);
    struct Row {
        int id;
        const char* dateTime;
        const char* date;
        const char* time;
    } rows[] = {
        {1, "2021-12-02 00:00:00", "2021-12-02 00:00:00", "2021-12-02 00:00:00"},
        {2, "9999-01-01 00:00:00", "9999-01-01 00:00:00", "9999-01-01 00:00:00"},
        {3, "1898-01-01 00:00:00", "1899-01-01 00:00:00", "1900-01-01 00:00:00"},
        {4, "0632-01-01 00:00:00", "0633-01-01 00:00:00", "0634-01-01 00:00:00"},
    };
    for (const Row& r : rows) {
        const std::string where = " FROM DateTest WHERE IDCol = " + std::to_string(r.id);
        EXPECT_EQ(db.value("SELECT DateTimeCol" + where), r.dateTime);
        EXPECT_EQ(db.value("SELECT DateCol" + where), r.date);
        EXPECT_EQ(db.value("SELECT TimeCol" + where), r.time);
    }
    // A CR LF line break inside a long text keeps both characters.
    EXPECT_EQ(db.value("SELECT LongTextCol FROM DateTest WHERE IDCol = 6"), "New line\r\nin field");
}

// Without replace, an existing destination throws AlreadyExists and keeps its bytes; with replace,
// the import overwrites it.
TEST_F(ImportTest, ExistingDestinationNeedsReplace) {
    std::string source;
    COPY_JET_FILE("DateTestDatabase.mdb", dir.path(), source);
    const std::string dest = dir.file("taken.mdb");
    testing_support::writeFile(dest, "keep me");
    try {
        accessdb::importAccess(source, dest, false);
        FAIL() << "an existing destination was not refused";
    } catch (const ImportError& e) {
        EXPECT_EQ(e.number(), accessdb::err::AlreadyExists);
    }
    EXPECT_EQ(testing_support::readFile(dest), "keep me");
    accessdb::importAccess(source, dest, true);
    EXPECT_EQ(readDb(dest).value("SELECT count(*) FROM DateTest"), "6");
}

// Jet 3 texts are bytes of the code page the file's header names; bytes the
// code page leaves undefined keep their number rather than becoming '?'.
TEST_F(ImportTest, Jet3TextsFollowTheFilesCodePage) {
    // The replaced bytes keep the file's length, so only the texts change. Under code page 0 and
    // 1252 the same text comes out, and table names follow the code page as well as values.
    std::string source;
    COPY_JET_FILE("nwind.mdb", dir.path(), source);
    // "Davolio" becomes bytes that Windows-1252 does not define, between others.
    ASSERT_GT(testing_support::replaceBytes(source, "Davolio", "\x81\x8d\xe9\x8f\x90\x9d\x80"), 0);
    struct Case {
        int codePage;  // 0: the header names none
        const char* city;
        const char* lastName;
        const char* table;
    } cases[] = {
        {0, "México D.F.", "\u0081\u008d\u00e9\u008f\u0090\u009d\u20ac", "Umsätze"},
        {1252, "México D.F.", "\u0081\u008d\u00e9\u008f\u0090\u009d\u20ac", "Umsätze"},
        {1251, "M\u0439xico D.F.", "\u0403\u040c\u0439\u040f\u0452\u045c\u0402", "Ums\u0434tze"},
        {850, "M\u00daxico D.F.", "\u00fc\u00ec\u00da\u00c5\u00c9\u00d8\u00c7", "Ums\u00f5tze"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        // Rewrites the code page in the copied file's header each round; each round writes its own
        // destination, so no replace is needed.
        testing_support::setJetCodePage(source, static_cast<uint16_t>(c.codePage));
        const std::string dest = dir.file("cp" + std::to_string(c.codePage) + ".mdb");
        accessdb::importAccess(source, dest, false);
        const auto db = readDb(dest);
        EXPECT_EQ(db.value("SELECT City FROM Customers WHERE CustomerID = 'ANATR'"), c.city);
        EXPECT_EQ(db.value("SELECT LastName FROM Employees WHERE EmployeeID = 1"), c.lastName);
        EXPECT_EQ(db.value("SELECT count(*) FROM \"" + std::string(c.table) + "\""), "830");
    }
    // A code page the system cannot convert is said, and nothing is written.
    testing_support::setJetCodePage(source, 4242);
    // An unknown code page fails before anything is written, and the message names the number.
    try {
        accessdb::importAccess(source, dir.file("unknown.mdb"), false);
        FAIL() << "an unknown code page was imported";
    } catch (const ImportError& e) {
        EXPECT_NE(std::string(e.what()).find("code page 4242"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("unknown.mdb")));
}

// The watcher sees every table with the rows the file holds, and an exception
// it throws stops the import with nothing left behind.
TEST_F(ImportTest, WatcherFollowsAndMayStopTheImport) {
    std::string source;
    COPY_JET_FILE("nwind.mdb", dir.path(), source);
    std::map<std::string, long long> totals;
    int lastTable = 0;
    // Table numbers never go back, rows never exceed the total, and the total for each table is
    // kept so it can be compared with the known row counts.
    accessdb::importAccess(source, dir.file("watched.mdb"), false,
                           [&](const accessdb::ImportProgress& p) {
                               EXPECT_GE(p.tableNumber, lastTable);
                               lastTable = p.tableNumber;
                               if (!p.table.empty() && p.total > 0) {
                                   EXPECT_LE(p.rows, p.total);
                                   totals[p.table] = p.total;
                               }
                           });
    EXPECT_EQ(totals["Order Details"], 2155);

    struct Stop {};
    try {
        // An exception thrown by the watcher leaves importAccess as the same object, and the
        // half-written destination is removed.
        accessdb::importAccess(source, dir.file("stopped.mdb"), false,
                               [](const accessdb::ImportProgress& p) {
                                   if (p.table == "Orders")
                                       throw Stop{};
                               });
        FAIL() << "the import went on";
    } catch (const Stop&) {
    }
    EXPECT_EQ(leftovers(dir.path(), "watched.mdb"), std::vector<std::string>{"nwind.mdb"});
}

// The window imports on a worker thread, so other threads may hold a
// library's lock at any moment. The reader must be a fresh program: a copy of
// this process made while another thread holds SQLite's main mutex would wait
// for it forever, and the import would end only at the reader's quiet timeout
// as "could not be read further". Here a second thread holds that mutex for
// the whole reading and lets it go only when the import is finishing (the
// integrity check in this process needs it).
TEST_F(ImportTest, ReaderIgnoresLocksHeldByOtherThreads) {
    std::string source;
    COPY_JET_FILE("nwind.mdb", dir.path(), source);
    // Initialising SQLite first makes the static main mutex available to the holder thread.
    ASSERT_EQ(sqlite3_initialize(), SQLITE_OK);

    std::mutex m;
    std::condition_variable changed;
    bool held = false;
    bool release = false;
    std::thread holder([&] {
        sqlite3_mutex* mainMutex = sqlite3_mutex_alloc(SQLITE_MUTEX_STATIC_MAIN);
        sqlite3_mutex_enter(mainMutex);
        std::unique_lock lock(m);
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        sqlite3_mutex_leave(mainMutex);
    });
    auto letGo = [&] {
        const std::lock_guard lock(m);
        release = true;
        changed.notify_all();
    };
    // Its destructor releases the holder and joins it on every way out of the test, a failed check
    // included, so the mutex is always released and the thread never outlives its stack.
    struct Join {
        std::thread& t;
        std::function<void()> letGo;
        ~Join() {
            letGo();
            t.join();
        }
    } join{holder, letGo};
    {
        // The import starts only after the holder really owns the mutex.
        std::unique_lock lock(m);
        changed.wait(lock, [&] { return held; });
    }

    // A reader stuck on the lock stays silent; far below the quiet timeout,
    // the watcher calls it stuck and stops the import.
    struct Stuck {};
    const auto start = std::chrono::steady_clock::now();
    const auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    accessdb::ImportResult result;
    try {
        // On finishing, the watcher releases the mutex that this process's integrity check needs;
        // before that, more than 30 seconds counts as stuck.
        result = accessdb::importAccess(source, dir.file("locked.mdb"), false,
                                        [&](const accessdb::ImportProgress& p) {
                                            if (p.finishing)
                                                letGo();
                                            else if (seconds() > 30)
                                                throw Stuck{};
                                        });
    } catch (const Stuck&) {
        FAIL() << "the reader waited for a lock held in this process";
    }
    EXPECT_LT(seconds(), 30);
    long long rows = 0;
    for (const auto& t : result.tables) {
        EXPECT_EQ(t.read, t.written) << t.name;
        rows += t.written;
    }
    // 4032 is the sum of the nine Northwind tables: 830 + 2155 + 91 + 77 + 29 + 9 + 8 + 3 + 830.
    EXPECT_EQ(result.tables.size(), 9u);
    EXPECT_EQ(rows, 4032);
    const auto db = readDb(dir.file("locked.mdb"));
    EXPECT_EQ(db.value("SELECT count(*) FROM \"Order Details\""), "2155");
    EXPECT_EQ(db.value("PRAGMA integrity_check"), "ok");
}

// A reader that is missing or cannot be started fails the import at once,
// naming the program, and leaves nothing behind.
TEST_F(ImportTest, ReaderThatCannotRunFailsAtOnce) {
    // The reader is chosen by the ORVANE_ACCESS_READER variable, set here to a missing path, a
    // non-executable file and an executable file that exec refuses. Each must fail within five
    // seconds with Internal, naming the path, and leave only the two planted files.
    std::string source;
    COPY_JET_FILE("DateTestDatabase.mdb", dir.path(), source);
    testing_support::writeFile(dir.file("plain-file"), "not a program\n");
    testing_support::writeFile(dir.file("no-program"), "not a program either\n");
    std::filesystem::permissions(dir.file("no-program"), std::filesystem::perms::owner_all);
    struct Case {
        std::string reader;
        const char* says;
    } cases[] = {
        {dir.file("missing-reader"), "cannot be run"},
        {dir.file("plain-file"), "cannot be run"},                   // not executable
        {dir.file("no-program"), "Cannot start the Access reader"},  // exec refuses it
    };
    // The variable is removed on leaving each round, even after a failed check, so later tests use
    // the normal reader.
    struct Env {
        Env(const std::string& value) { ::setenv("ORVANE_ACCESS_READER", value.c_str(), 1); }
        ~Env() { ::unsetenv("ORVANE_ACCESS_READER"); }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reader);
        const Env env(c.reader);
        const auto start = std::chrono::steady_clock::now();
        try {
            accessdb::importAccess(source, dir.file("out.mdb"), false);
            FAIL() << "imported without a reader";
        } catch (const ImportError& e) {
            EXPECT_EQ(e.number(), accessdb::err::Internal);
            EXPECT_NE(e.text().find(c.reader), std::string::npos) << e.what();
            EXPECT_NE(e.text().find(c.says), std::string::npos) << e.what();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(leftovers(dir.path(), "DateTestDatabase.mdb"),
                  (std::vector<std::string>{"no-program", "plain-file"}));
    }
}

// The same file reached through a symbolic link, a hard link or a "./" in its path is refused even
// with replace, and the source keeps its bytes.
TEST_F(ImportTest, AccessFileIsNeverItsOwnDestination) {
    std::string source;
    COPY_JET_FILE("DateTestDatabase.mdb", dir.path(), source);
    const std::string before = testing_support::readFile(source);
    std::filesystem::create_symlink(source, dir.file("link.mdb"));
    std::filesystem::create_hard_link(source, dir.file("second.mdb"));
    // The same file under a link, a second name and another spelling.
    const std::string respelt =
        dir.path() + "/./" + std::filesystem::path(source).filename().string();
    for (const std::string& dest :
         {source, dir.file("link.mdb"), dir.file("second.mdb"), respelt}) {
        EXPECT_THROW(accessdb::importAccess(source, dest, true), ImportError) << dest;
    }
    EXPECT_EQ(testing_support::readFile(source), before);
}

// A damaged or cut file fails with a clear error and leaves nothing behind.
TEST_F(ImportTest, DamagedFilesGiveAnErrorAndNoDestination) {
    std::string source;
    COPY_JET_FILE("nwind.mdb", dir.path(), source);
    const std::string whole = testing_support::readFile(source);
    struct Case {
        const char* name;
        std::string content;
        int number;
    } cases[] = {
        {"half.mdb", whole.substr(0, whole.size() / 2), accessdb::err::Corrupt},
        {"cut.mdb", whole.substr(0, whole.size() - 1000), accessdb::err::Corrupt},
        {"header.mdb", whole.substr(0, 100), accessdb::err::Corrupt},
        {"text.mdb", "just some text, not a database at all\n", accessdb::err::NotAccess},
        {"empty.mdb", "", accessdb::err::NotAccess},
    };
    // Besides the cut files and the non-database files, five copies each have sixty 2048-byte
    // pages overwritten from a different starting page; -1 marks these as allowed either to fail
    // or to import whole.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // Garbage over the data pages, the catalogue and the table definitions:
    // whole pages cut to the page size, the file's length kept.
    for (size_t firstPage : {1u, 18u, 40u, 300u, 900u}) {
        std::string garbled = whole;
        unsigned state = 12345u + static_cast<unsigned>(firstPage);
        // The end is capped at the file's size, so the copy keeps its length while the pages are
        // overwritten.
        for (size_t i = firstPage * 2048; i < std::min(garbled.size(), (firstPage + 60) * 2048);
             ++i) {
            // A fixed linear congruential step seeded by the start page, so each garbled file is
            // the same on every run.
            state = state * 1103515245u + 12345u;
            garbled[i] = static_cast<char>(state >> 16);
        }
        all.push_back({"garbage.mdb", garbled, -1});
    }
    for (const Case& c : all) {
        SCOPED_TRACE(std::string(c.name));
        // Each case gets its own folder, so the leftover check sees only what that import left.
        TempDir work;
        const std::string bad = work.file(c.name);
        testing_support::writeFile(bad, c.content);
        const std::string dest = work.file("out.mdb");
        try {
            accessdb::importAccess(bad, dest, false);
            // Garbage may land only on pages no table uses; then the import
            // must be whole and checked.
            ASSERT_EQ(c.number, -1) << "a damaged file was imported";
            EXPECT_EQ(readDb(dest).value("PRAGMA integrity_check"), "ok");
            continue;
        } catch (const ImportError& e) {
            if (c.number != -1) {
                EXPECT_EQ(e.number(), c.number) << e.what();
            }
            // Whatever the cause, the message names the damaged file, and the damaged file itself
            // is left unchanged.
            EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
        }
        EXPECT_EQ(leftovers(work.path(), c.name), std::vector<std::string>{});
        EXPECT_EQ(testing_support::readFile(bad), c.content);
    }
}

// Detection reads the header: both Jet files and an ACE header are taken, while an SQLite header,
// a missing file and a folder are not.
TEST_F(ImportTest, HeaderTellsAccessFiles) {
    std::string nwind;
    COPY_JET_FILE("nwind.mdb", dir.path(), nwind);
    std::string dates;
    COPY_JET_FILE("DateTestDatabase.mdb", dir.path(), dates);
    EXPECT_TRUE(accessdb::isAccessFile(nwind));
    EXPECT_TRUE(accessdb::isAccessFile(dates));
    testing_support::writeFile(dir.file("ace.accdb"),
                               std::string("\0\1\0\0Standard ACE DB\0\0", 21));
    EXPECT_TRUE(accessdb::isAccessFile(dir.file("ace.accdb")));
    testing_support::writeFile(dir.file("lite.mdb"), std::string("SQLite format 3\0more", 20));
    EXPECT_FALSE(accessdb::isAccessFile(dir.file("lite.mdb")));
    EXPECT_FALSE(accessdb::isAccessFile(dir.file("missing.mdb")));
    EXPECT_FALSE(accessdb::isAccessFile(dir.path()));
}

}  // namespace
