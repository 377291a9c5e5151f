/*
 * Tests db::Recordset through a db::DataSource bound to a throwaway database file. Each fixture
 * test gets a fresh five-row Operatori table built in SetUp, and the DataSource is Refresh()ed
 * after its database name is set, before recordset() is used. FindFirst moves the current record,
 * and NoMatch reports whether it found one. field reads the current record as optional text, and
 * failures come back as numbered errors read through errorNumber. The cases pin down the criteria
 * dialect: which comparisons match, which text is a Syntax error, and how unknown fields and
 * vanished rows are reported.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/db/database.h"
#include "platform/db/datasource.h"
#include "platform/db/recordset.h"
#include "tests/platform/db/dbtest.h"
#include "tests/support/tempdir.h"

using dbtest::errorNumber;
using testing_support::TempDir;

namespace {

// An operators table with awkward codes: quotes, case, accents, nulls.
class Operators : public testing::Test {
protected:
    // Rebuilt for every test, so a test that moves the position or deletes a row leaves nothing
    // behind for the next. Two rows share the code '0001' so that first-match order can be
    // checked, and row two holds NULL in every column after Password.
    void SetUp() override {
        m_path = m_dir.file("operator.mdb");
        dbtest::createDb(m_path,
                         "CREATE TABLE Operatori(CodOperatore TEXT, Password TEXT, Accessi TEXT,"
                         " Livello INTEGER, Peso REAL);"
                         "INSERT INTO Operatori VALUES('0001', 'pw1', '11111', 3, 1.5);"
                         "INSERT INTO Operatori VALUES('O''Br', 'pw2', NULL, NULL, NULL);"
                         "INSERT INTO Operatori VALUES('abcd', '', '0000', 0, 0);"
                         "INSERT INTO Operatori VALUES('ÀÉÎø', 'pw4', '1', -2, 2.25);"
                         "INSERT INTO Operatori VALUES('0001', 'second', '', 9, 9);");
        m_source.setDatabaseName(m_path);
        // Refresh follows setDatabaseName; the tests read rs() right away and expect it to be open
        // on the first inserted row.
        m_source.Refresh();
    }

    db::Recordset& rs() { return m_source.recordset(); }

    TempDir m_dir;
    std::string m_path;
    db::DataSource m_source{"Operatori Source", "Operatori", true, false};
};

TEST_F(Operators, OpensOnTheFirstRecord) {
    EXPECT_FALSE(rs().BOF());
    EXPECT_FALSE(rs().EOF_());
    EXPECT_EQ(rs().field("CodOperatore"), "0001");
}

TEST_F(Operators, FindsTheFirstMatchInTableOrder) {
    struct Case {
        const char* criteria;
        const char* password;  // of the record found
    };
    // The cases run one after another on the same recordset, so each search must start from the
    // top of the table, not from where the last one stopped. For example, after the Livello < 0
    // case leaves the position on 'ÀÉÎø', the NOT case still finds 'abcd' (Password "") rather
    // than the later '0001' row.
    const Case cases[] = {
        {"CodOperatore='0001'", "pw1"},    // the first of two
        {"CodOperatore='O''Br'", "pw2"},   // escaped quote
        {"CodOperatore='ABCD'", ""},       // text compares without case
        {"codoperatore = 'abcd'", ""},     // field names too, and spaces
        {"[CodOperatore]='àéÎØ'", "pw4"},  // Western European letters fold too
        {"Livello > 3", "second"},         // numbers compare as numbers
        {"Livello < 0 AND Peso >= 2.25", "pw4"},
        {"NOT (CodOperatore = '0001') AND Livello >= 0", ""},
        {"CodOperatore = 'zzzz' OR Password = 'PW2'", "pw2"},
    };
    for (const auto& c : cases) {
        rs().FindFirst(c.criteria);
        EXPECT_FALSE(rs().NoMatch()) << c.criteria;
        EXPECT_EQ(rs().field("Password"), c.password) << c.criteria;
    }
}

TEST_F(Operators, NoMatchKeepsThePosition) {
    rs().FindFirst("CodOperatore='abcd'");
    ASSERT_FALSE(rs().NoMatch());
    // Each string is a near miss of a real value: a longer code, a prefix, empty text, a trailing
    // space and a Livello no row holds. None of them may move the record found above.
    for (const char* criteria : {"CodOperatore='O''Brien'", "CodOperatore='O'", "CodOperatore=''",
                                 "CodOperatore='0001 '", "Livello = 100"}) {
        rs().FindFirst(criteria);
        EXPECT_TRUE(rs().NoMatch()) << criteria;
        EXPECT_EQ(rs().field("CodOperatore"), "abcd") << criteria;
    }
    // A later successful search clears NoMatch again.
    rs().FindFirst("CodOperatore='0001'");
    EXPECT_FALSE(rs().NoMatch());
}

TEST_F(Operators, FieldsAsText) {
    rs().FindFirst("CodOperatore='O''Br'");
    // The result is nullopt rather than an empty string.
    EXPECT_EQ(rs().field("Accessi"), std::nullopt);  // null is no value...
    EXPECT_EQ(rs().field("Livello"), std::nullopt);
    rs().FindFirst("CodOperatore='abcd'");
    EXPECT_EQ(rs().field("Password"), std::optional<std::string>(""));  // ...empty text is one
    // Numbers come back as their text: the INTEGER 0 as "0" and the REAL 1.5 as "1.5".
    EXPECT_EQ(rs().field("Livello"), "0");
    rs().FindFirst("CodOperatore='0001'");
    EXPECT_EQ(rs().field("Livello"), "3");
    EXPECT_EQ(rs().field("Peso"), "1.5");
    EXPECT_EQ(rs().field("accessi"), "11111");
}

TEST_F(Operators, UnknownFieldsAndCriteriaOutsideTheDialect) {
    // An unknown name fails with FieldNotFound both when it is read directly and when it is used
    // in criteria.
    EXPECT_EQ(errorNumber([&] { rs().field("Nome"); }), db::err::FieldNotFound);
    EXPECT_EQ(errorNumber([&] { rs().FindFirst("Nome='x'"); }), db::err::FieldNotFound);
    const char* malformed[] = {
        "CodOperatore='ab'c'",  // a code with a quote pasted in unescaped
        "CodOperatore='abc",
        "CodOperatore='x' OR 1=1",
        "CodOperatore='x'; DELETE FROM Operatori",
        "CodOperatore='x' --",
        "CodOperatore LIKE 'a*'",
        "CodOperatore",
        "='0001'",
        "",
        "   ",
        "(CodOperatore='0001'",
        "CodOperatore='0001')",
        "CodOperatore=\"0001\"",
        "CodOperatore=='0001'",
        "CodOperatore='0001' AND",
        "NOT",
        "[CodOperatore='0001'",
        "[]='0001'",
        "Livello = 1.",
        "CodOperatore IS NULL",
    };
    // Every string here, including empty and blank criteria, must throw Syntax rather than match
    // or end in NoMatch.
    for (const char* criteria : malformed) {
        EXPECT_EQ(errorNumber([&] { rs().FindFirst(criteria); }), db::err::Syntax) << criteria;
    }
}

TEST_F(Operators, RecordDeletedUnderneathIsNoCurrentRecord) {
    rs().FindFirst("CodOperatore='abcd'");
    // The delete goes through the DataSource's own database, behind the recordset it opened.
    m_source.database().Execute("DELETE FROM Operatori WHERE CodOperatore='abcd'");
    // The position still refers to the deleted row, so reading any field throws NoCurrentRecord.
    EXPECT_EQ(errorNumber([&] { rs().field("Password"); }), db::err::NoCurrentRecord);
}

TEST(Recordset, EmptyTableIsBofAndEof) {
    TempDir dir;
    std::string path = dir.file("operator.mdb");
    dbtest::createDb(path, "CREATE TABLE Operatori(CodOperatore TEXT, Password TEXT)");
    db::DataSource source("Operatori Source", "Operatori", true, false);
    source.setDatabaseName(path);
    source.Refresh();
    // With no rows, BOF and EOF both hold at once, and FindFirst ends in NoMatch rather than an
    // error.
    EXPECT_TRUE(source.recordset().BOF());
    EXPECT_TRUE(source.recordset().EOF_());
    source.recordset().FindFirst("CodOperatore='0001'");
    EXPECT_TRUE(source.recordset().NoMatch());
    EXPECT_EQ(errorNumber([&] { source.recordset().field("Password"); }), db::err::NoCurrentRecord);
}

}  // namespace
