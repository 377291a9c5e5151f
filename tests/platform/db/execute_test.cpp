#include <gtest/gtest.h>

#include <functional>

#include "platform/db/database.h"
#include "platform/db/datasource.h"
#include "tests/platform/db/dbtest.h"
#include "tests/support/tempdir.h"

using testing_support::TempDir;
using Stamps = std::vector<std::string>;

namespace {

// Stamps around a March 2001 range, at the edges that matter: the whole From
// day is in, the To day is in only at 00:00:00.
const Stamps kStamps = {
    "2001-02-28 23:59:59", "2001-03-01 00:00:00", "2001-03-01 13:45:00", "2001-03-15 08:00:00",
    "2001-03-31 00:00:00", "2001-03-31 00:00:01", "2001-03-31 08:00:00", "2001-04-01 00:00:00",
};
const Stamps kInMarch = {"2001-03-01 00:00:00", "2001-03-01 13:45:00", "2001-03-15 08:00:00",
                         "2001-03-31 00:00:00"};
const Stamps kOutsideMarch = {"2001-02-28 23:59:59", "2001-03-31 00:00:01", "2001-03-31 08:00:00",
                              "2001-04-01 00:00:00"};

class Events : public testing::Test {
protected:
    void SetUp() override {
        m_path = m_dir.file("events.mdb");
        dbtest::createEvents(m_path, kStamps);
        m_source.setDatabaseName(m_path);
        m_source.Refresh();
    }

    long long execute(const std::string& sql) { return m_source.database().Execute(sql); }

    int errorOf(const std::string& sql) {
        try {
            execute(sql);
        } catch (const db::DbError& e) {
            return e.number();
        }
        return 0;
    }

    Stamps remaining() {
        m_source.Close();
        return dbtest::stamps(m_path);
    }

    TempDir m_dir;
    std::string m_path;
    db::DataSource m_source{"Eventi Source", "Eventi", true, false};
};

struct DeleteCase {
    const char* label;
    const char* sql;
    Stamps kept;
};

void PrintTo(const DeleteCase& c, std::ostream* out) {
    *out << c.sql;
}

class DeleteStatements : public Events, public testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteStatements, DeleteExactlyTheRowsOutsideWhatIsKept) {
    const auto& c = GetParam();
    long long deleted = execute(c.sql);
    EXPECT_EQ(deleted, static_cast<long long>(kStamps.size() - c.kept.size()));
    EXPECT_EQ(remaining(), c.kept);
    EXPECT_EQ(dbtest::scalar(m_path, "SELECT count(*) FROM sensori"), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteStatements,
    testing::Values(
        // The statements the program sends, character for character.
        DeleteCase{"Range",
                   "DELETE FROM eventi WHERE dataevento >= #3/1/2001# AND dataevento <= "
                   "#3/31/2001#",
                   kOutsideMarch},
        DeleteCase{"OutsideRange",
                   "DELETE FROM eventi WHERE  NOT (dataevento >= #3/1/2001# AND dataevento <= "
                   "#3/31/2001#)",
                   kInMarch},
        DeleteCase{"AllEvents", "DELETE FROM eventi ", {}},
        // From equal to To keeps only midnight of that day.
        DeleteCase{"FromEqualsTo",
                   "DELETE FROM eventi WHERE  NOT (dataevento >= #3/31/2001# AND dataevento <= "
                   "#3/31/2001#)",
                   {"2001-03-31 00:00:00"}},
        // Keywords in any case, brackets, spaces anywhere, times in literals.
        DeleteCase{"SpellingAndSpaces",
                   "  delete   from [Eventi]   where ( [DataEvento] >= # 3/1/2001 # )  and  "
                   "dataevento<#03/31/2001 00:00:01#  ",
                   kOutsideMarch},
        DeleteCase{"TimeOfDay",
                   "DELETE FROM eventi WHERE dataevento = #3/1/2001 13:45#",
                   {"2001-02-28 23:59:59", "2001-03-01 00:00:00", "2001-03-15 08:00:00",
                    "2001-03-31 00:00:00", "2001-03-31 00:00:01", "2001-03-31 08:00:00",
                    "2001-04-01 00:00:00"}},
        DeleteCase{"OrAndNot",
                   "DELETE FROM eventi WHERE dataevento < #3/1/2001# OR NOT dataevento <= "
                   "#3/31/2001#",
                   kInMarch},
        DeleteCase{"NotEqualAndLeapDay",
                   "DELETE FROM eventi WHERE dataevento <> #2/28/2001 23:59:59# AND dataevento < "
                   "#2/29/2004#",
                   {"2001-02-28 23:59:59"}},
        DeleteCase{"EmptyRange", "DELETE FROM eventi WHERE dataevento > #12/31/2001#", kStamps},
        // The calendar's edges that are dates: 2000 was a leap year (a
        // multiple of 400), and the last moment of the last day.
        DeleteCase{"CalendarEdges",
                   "DELETE FROM eventi WHERE dataevento > #2/29/2000 23:59:59# AND dataevento < "
                   "#12/31/9999 23:59:59#",
                   {}}),
    [](const auto& info) { return std::string(info.param.label); });

// Shapes of criteria made of one comparison, true for the first stamp only,
// so that what they delete is known: any AND/OR of it is itself.
const std::string kFirst = "dataevento < #3/1/2001#";

std::string nots(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "NOT ";
    }
    return text + kFirst;
}

// "c AND (c OR (c AND (... c)))", `levels` parentheses deep.
std::string alternating(int levels) {
    std::string text = kFirst;
    for (int i = 0; i < levels; ++i) {
        text = kFirst + (i % 2 ? " OR (" : " AND (") + text + ")";
    }
    return text;
}

// "NOT (c OR NOT (c AND NOT (...)))": NOT and parentheses together; what it
// deletes depends on the level, so each level's truth is worked out for the
// first stamp (c true) and for the others (c false).
struct Shape {
    std::string text;
    bool first;
    bool others;
};
Shape negatedAlternating(int levels) {
    Shape shape{kFirst, true, false};
    for (int i = 0; i < levels; ++i) {
        bool isOr = i % 2;
        shape.text = "NOT (" + kFirst + (isOr ? " OR " : " AND ") + shape.text + ")";
        shape.first = !(isOr ? true || shape.first : shape.first);
        shape.others = !(isOr ? shape.others : false);
    }
    return shape;
}

// `count` comparisons in a balanced tree, AND and OR alternating by level.
std::string balanced(int count, bool isAnd = true) {
    if (count == 1) {
        return kFirst;
    }
    const char* joint = isAnd ? ") AND (" : ") OR (";
    return "(" + balanced(count / 2, !isAnd) + joint + balanced(count - count / 2, !isAnd) + ")";
}

std::string flat(int count, const char* joint) {
    std::string text = kFirst;
    for (int i = 1; i < count; ++i) {
        text += joint + kFirst;
    }
    return text;
}

// The deepest and longest criteria the dialect takes must run on SQLite,
// whose parser has a small fixed stack, and mean what they say.
TEST_F(Events, RunsTheDeepestAndLongestCriteriaItTakes) {
    const Shape negated = negatedAlternating(21);
    struct Case {
        const char* label;
        std::string criteria;
        long long deleted;
    };
    const long long others = static_cast<long long>(kStamps.size()) - 1;
    const std::vector<Case> cases = {
        {"63 NOTs", nots(63), others},
        {"62 NOTs", nots(62), 1},
        {"31 parentheses, AND and OR alternating", alternating(31), 1},
        {"21 NOTs over parentheses", negated.text,
         (negated.first ? 1 : 0) + (negated.others ? others : 0)},
        {"256 comparisons in a balanced tree", balanced(256), 1},
        {"256 comparisons joined by OR", flat(256, " OR "), 1},
        {"256 comparisons joined by AND, inside 31 parentheses",
         std::string(31, '(') + flat(256, " AND ") + std::string(31, ')'), 1},
    };
    int fileNumber = 0;
    for (const auto& c : cases) {
        std::string path = m_dir.file("shape" + std::to_string(++fileNumber) + ".mdb");
        dbtest::createEvents(path, kStamps);
        db::DataSource source{"Eventi Source", "Eventi", true, false};
        source.setDatabaseName(path);
        source.Refresh();
        long long deleted = -1;
        EXPECT_EQ(dbtest::errorNumber([&] {
                      deleted = source.database().Execute("DELETE FROM eventi WHERE " + c.criteria);
                  }),
                  0)
            << c.label;
        EXPECT_EQ(deleted, c.deleted) << c.label;
    }
}

TEST_F(Events, RefusesWhatIsOutsideTheDialectAndDeletesNothing) {
    struct Case {
        std::string sql;
        int number;
    };
    const std::vector<Case> cases = {
        {"DELETE FROM eventi WHERE dataevento >= #13/1/2001#", db::err::Syntax},
        {"DELETE FROM eventi WHERE dataevento >= #2/29/2001#", db::err::Syntax},
        // 1900 was no leap year: a multiple of 100 that is not one of 400.
        {"DELETE FROM eventi WHERE dataevento >= #2/29/1900#", db::err::Syntax},
        {"DELETE FROM eventi WHERE dataevento >= #2/30/2000#", db::err::Syntax},
        {"DELETE FROM eventi WHERE dataevento >= #4/31/2001#", db::err::Syntax},
        {"DELETE FROM eventi WHERE dataevento >= #1/1/0000#", db::err::Syntax},
        {"DELETE FROM eventi WHERE dataevento >= #1/1/0#", db::err::Syntax},
        {"DELETE FROM eventi WHERE dataevento >= #0/10/2001#", db::err::Syntax},
        {"DELETE FROM eventi WHERE dataevento >= #3/0/2001#", db::err::Syntax},
        {"DELETE FROM eventi WHERE dataevento >= #3/1/01#", db::err::Syntax},
        {"DELETE FROM eventi WHERE dataevento >= #3/1/2001 24:00#", db::err::Syntax},
        {"DELETE FROM eventi WHERE dataevento >= #3/1/2001 23:60#", db::err::Syntax},
        {"DELETE FROM eventi WHERE dataevento >= #3/1/2001 23:59:60#", db::err::Syntax},
        {"DELETE FROM eventi WHERE dataevento >= #3/1/2001 -1:00#", db::err::Syntax},
        {"DELETE FROM eventi WHERE dataevento >= #2001-03-01#", db::err::Syntax},
        {"DELETE FROM eventi WHERE dataevento >= #3/1/2001", db::err::Syntax},
        {"DELETE FROM eventi WHERE dataevento >= #3/1/2001# AND", db::err::Syntax},
        {"DELETE FROM eventi WHERE", db::err::Syntax},
        {"DELETE FROM eventi WHERE dataevento BETWEEN #3/1/2001# AND #3/31/2001#", db::err::Syntax},
        {"DELETE FROM eventi; DROP TABLE eventi", db::err::Syntax},
        {"DELETE FROM eventi WHERE descrizione = 'x'; DELETE FROM eventi", db::err::Syntax},
        {"DELETE FROM eventi WHERE descrizione = 'x' -- comment", db::err::Syntax},
        {"DELETE * FROM eventi", db::err::Syntax},
        {"DELETE eventi", db::err::Syntax},
        {"DELETE FROM eventi, sensori", db::err::Syntax},
        {"DROP TABLE eventi", db::err::Syntax},
        {"SELECT * FROM eventi", db::err::Syntax},
        {"", db::err::Syntax},
        {"DELETE FROM eventi WHERE " + std::string(100, '(') + "dataevento > #1/1/2000#" +
             std::string(100, ')'),
         db::err::Syntax},
        // Past the dialect's limits: one level or one comparison too many
        // of the shapes that AtTheLimits runs.
        {"DELETE FROM eventi WHERE " + nots(64), db::err::Syntax},
        {"DELETE FROM eventi WHERE " + alternating(32), db::err::Syntax},
        {"DELETE FROM eventi WHERE " + negatedAlternating(22).text, db::err::Syntax},
        {"DELETE FROM eventi WHERE " + flat(257, " OR "), db::err::Syntax},
        {"DELETE FROM eventi WHERE dataevento = " + std::string(310, '9'), db::err::Syntax},
        {"DELETE FROM eventi WHERE " + flat(300000, " AND "), db::err::Syntax},
        {"DELETE FROM eventi WHERE nome = 'x'", db::err::FieldNotFound},
        {"DELETE FROM eventi WHERE dataevento >= #3/1/2001# AND [data evento] < #4/1/2001#",
         db::err::FieldNotFound},
        {"DELETE FROM events", db::err::TableNotFound},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf(c.sql), c.number) << c.sql;
    }
    EXPECT_EQ(remaining(), kStamps);
}

TEST_F(Events, AFailureHalfWayDeletesNothing) {
    // Rows go in id order; the trigger refuses a row in the middle, after
    // earlier rows were already deleted by the same statement.
    m_source.Close();
    testing_support::exec(
        m_path,
        "CREATE TRIGGER keep BEFORE DELETE ON eventi WHEN old.dataevento >= "
        "'2001-03-15' BEGIN SELECT RAISE(ABORT, 'events from mid March are kept'); END");
    m_source.Refresh();
    EXPECT_EQ(errorOf("DELETE FROM eventi "), db::err::Constraint);
    EXPECT_EQ(errorOf("DELETE FROM eventi WHERE  NOT (dataevento >= #3/1/2001# AND dataevento <= "
                      "#3/31/2001#)"),
              db::err::Constraint);
    // Still usable after the failures, and nothing is gone.
    EXPECT_EQ(execute("DELETE FROM eventi WHERE dataevento < #3/1/2001#"), 1);
    Stamps expected(kStamps.begin() + 1, kStamps.end());
    EXPECT_EQ(remaining(), expected);
}

}  // namespace
