/*
 * Tests the sample database builder by writing files into a temporary folder and reading them back
 * read-only with SQL. Operator passwords must decode back through operators::Scramble. Event files
 * must spread their rows evenly over the requested days, in stamp order. The same seed must give a
 * byte-identical file, and a rejected first day must leave no file. The last test checks the demo
 * folder's counts and spans against the numbers createDemoFolder() passes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "operators/cripta/cripta.h"
#include "tests/support/peek.h"
#include "tests/support/tempdir.h"
#include "tools/sampledb.h"

using testing_support::readFile;
using testing_support::TempDir;

namespace {

// A read-only look into a sample file, for checking what the tool wrote.
testing_support::SqliteFile reader(const std::string& path) {
    return testing_support::SqliteFile(path, testing_support::SqliteFile::Mode::ReadOnly);
}

// Rollback-journal files carry 1 in the two format bytes of the header; WAL
// files carry 2.
bool rollbackJournalFile(const std::string& path) {
    // A missing or short file yields too few bytes and counts as not rollback-journal.
    const std::string bytes = readFile(path);
    return bytes.size() > 19 && bytes[18] == 1 && bytes[19] == 1;
}

}  // namespace

TEST(SampleDb, OperatorPasswordsDecodeBackWithTheScrambling) {
    TempDir dir;
    const std::string path = dir.file("operator.mdb");
    std::vector<sampledb::Operator> ops = sampledb::demoOperators();
    // Spaces inside and at the end, and a character above 0x7F, survive too.
    ops.push_back({"0009", QStringLiteral("caff\u00e8 x "), "00001"});
    sampledb::createOperators(path, ops);

    const auto db = reader(path);
    const auto rows = db.table("SELECT CodOperatore, Password, Accessi FROM Operatori");
    ASSERT_EQ(rows.size(), ops.size());
    for (size_t i = 0; i < ops.size(); ++i) {
        EXPECT_EQ(QString::fromStdString(rows[i][0]), ops[i].code);
        EXPECT_EQ(QString::fromStdString(rows[i][2]), ops[i].rights);
        // The column is read as UTF-8, the encoding bindText() wrote, so the character above 0x7F
        // round-trips.
        QString stored = QString::fromUtf8(rows[i][1].c_str());
        // Only the password's length of the stored text is compared, since storedPassword() makes
        // the stored value one closing character longer.
        EXPECT_NE(stored.left(ops[i].password.size()), ops[i].password) << "stored in clear";
        QString decoded;
        // Decoding runs the same Scramble call storedPassword() used, on the whole stored text
        // including its closing '#'; the test requires the plain password back.
        operators::Scramble(stored, decoded);
        EXPECT_EQ(decoded, ops[i].password) << ops[i].code.toStdString();
    }
    EXPECT_TRUE(rollbackJournalFile(path));

    // build() deletes the old file first, so an empty list leaves zero rows rather than keeping
    // the earlier ones.
    sampledb::createOperators(path, {});  // replaces the file
    EXPECT_EQ(reader(path).value("SELECT count(*) FROM Operatori"), "0");
}

TEST(SampleDb, DemoOperatorsHaveOneWhoMayDeleteAndOneWhoMayNot) {
    const auto ops = sampledb::demoOperators();
    auto mayDelete = [](const sampledb::Operator& o) {
        // The test reads a fifth rights character of '1' as the right to delete; the
        // three-character rights of 0003 fail the size check.
        return o.rights.size() >= 5 && o.rights[4] == QLatin1Char('1');
    };
    EXPECT_TRUE(std::any_of(ops.begin(), ops.end(), mayDelete));
    EXPECT_FALSE(std::all_of(ops.begin(), ops.end(), mayDelete));
    for (const auto& o : ops) {
        // Every demo code has exactly four characters.
        EXPECT_EQ(o.code.size(), 4);
    }
}

TEST(SampleDb, EventsFillTheSpanInDateOrder) {
    TempDir dir;
    const std::string path = dir.file("events.mdb");
    // 10000 events over 20 days from 2000-02-20: each day gets 10000*(d+1)/20 minus the previous
    // end, so 500 rows. The span ends on 2000-03-10 because February 2000 has 29 days.
    sampledb::createEvents(path, {10000, "2000-02-20", 20, 5});

    const auto db = reader(path);
    EXPECT_EQ(db.value("SELECT count(*) FROM eventi"), "10000");
    EXPECT_GE(db.value("SELECT min(dataevento) FROM eventi"), "2000-02-20 00:00:00");
    EXPECT_LE(db.value("SELECT max(dataevento) FROM eventi"), "2000-03-10 23:59:59");
    // Every day of the span has its share, 29 February included.
    EXPECT_EQ(db.value("SELECT count(DISTINCT substr(dataevento,1,10)) FROM eventi"), "20");
    // 29 February is day d=9 of the span, so it holds exactly one share of 500.
    EXPECT_EQ(db.value("SELECT count(*) FROM eventi WHERE dataevento LIKE '2000-02-29%'"), "500");
    // Ids follow insertion order, so no later id may carry an earlier stamp; writeEvents() sorts
    // each day's seconds before inserting.
    EXPECT_EQ(db.value("SELECT count(*) FROM eventi a JOIN eventi b ON b.id = a.id + 1 "
                       "WHERE b.dataevento < a.dataevento"),
              "0");
    EXPECT_EQ(db.value("SELECT min(id) || '-' || max(id) FROM eventi"), "1-10000");
    // Days 0, 7 and 14 of the span get one stamp forced to midnight.
    EXPECT_NE(db.value("SELECT count(*) FROM eventi WHERE dataevento LIKE '% 00:00:00'"), "0");
    // Every stamp must have the full zero-padded 19-character form writeStamp() builds.
    EXPECT_EQ(
        db.value("SELECT count(*) FROM eventi WHERE dataevento NOT GLOB "
                 "'[0-9][0-9][0-9][0-9]-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]'"),
        "0");
    // Exactly one index is expected on the table: the one built after the rows.
    EXPECT_EQ(db.value("SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='eventi'"),
              "idx_eventi_dataevento");
    // The side tables come from writeOtherTables() in the same build and are never empty.
    for (const char* table : {"sensori", "Periferiche", "config", "Ev42"}) {
        EXPECT_NE(db.value(std::string("SELECT count(*) FROM ") + table), "0") << table;
    }
    EXPECT_TRUE(rollbackJournalFile(path));
}

TEST(SampleDb, TheSameSeedMakesTheSameFile) {
    TempDir dir;
    sampledb::createEvents(dir.file("a.mdb"), {3000, "2001-01-01", 30, 9});
    sampledb::createEvents(dir.file("b.mdb"), {3000, "2001-01-01", 30, 9});
    // Identical options, seed included, must give identical bytes; changing only the seed from 9
    // to 10 must change the file.
    sampledb::createEvents(dir.file("c.mdb"), {3000, "2001-01-01", 30, 10});
    EXPECT_EQ(readFile(dir.file("a.mdb")), readFile(dir.file("b.mdb")));
    EXPECT_NE(readFile(dir.file("a.mdb")), readFile(dir.file("c.mdb")));
}

TEST(SampleDb, AddedEventsKeepTheirExactStamps) {
    TempDir dir;
    const std::string path = dir.file("events.mdb");
    // Zero events over one day makes an empty eventi table for addEvents() to append to.
    sampledb::createEvents(path, {0, "2001-01-01", 1, 1});
    sampledb::addEvents(path, {"2001-03-31 00:00:00", "2001-03-31 00:00:01"});
    const auto rows = reader(path).table("SELECT dataevento FROM eventi ORDER BY id");
    // Ids come from the integer primary key, so ORDER BY id returns the stamps in the order they
    // were added.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "2001-03-31 00:00:00");
    EXPECT_EQ(rows[1][0], "2001-03-31 00:00:01");
}

TEST(SampleDb, ABadFirstDayLeavesNoFile) {
    TempDir dir;
    // Three rejections, traced through parseDay(): 2001-02-29 scans but is no real day, 01/03/2001
    // stops the scan at '/', and empty text scans nothing.
    for (const char* day : {"2001-02-29", "01/03/2001", ""}) {
        EXPECT_THROW(sampledb::createEvents(dir.file("x.mdb"), {10, day, 1, 1}), std::exception)
            << day;
        // build() removes the half-made file and its journal before rethrowing.
        EXPECT_FALSE(std::filesystem::exists(dir.file("x.mdb"))) << day;
    }
}

TEST(SampleDb, DemoFolderHoldsEveryDatabase) {
    TempDir dir;
    // createDemoFolder() creates the folder and its archive subfolder itself.
    sampledb::createDemoFolder(dir.path());
    EXPECT_EQ(reader(dir.file("operator.mdb")).value("SELECT count(*) FROM Operatori"),
              std::to_string(sampledb::demoOperators().size()));
    EXPECT_NE(reader(dir.file("language.mdb")).value("SELECT count(*) FROM lingue"), "0");
    const auto events = reader(dir.file("events.mdb"));
    // 50000 events over 731 days from 2000-01-01 end on 2001-12-31: 366 days of 2000 plus 365 of
    // 2001.
    EXPECT_EQ(events.value("SELECT count(*) FROM eventi"), "50000");
    EXPECT_EQ(events.value("SELECT substr(min(dataevento),1,10) || ' ' || "
                           "substr(max(dataevento),1,10) FROM eventi"),
              "2000-01-01 2001-12-31");
    const auto archive = reader(dir.file("archive/events-2000.mdb"));
    // The archive spans 366 days from 2000-01-01, all within 2000.
    EXPECT_EQ(archive.value("SELECT substr(max(dataevento),1,4) FROM eventi"), "2000");
}
