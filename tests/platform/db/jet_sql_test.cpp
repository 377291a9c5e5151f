/*
 * Tests the criteria parser and translator at and beyond their limits. Inputs it cannot take must
 * throw the syntax error number, both as bare criteria and inside a DELETE, and the message quotes
 * only a short prefix of the input. Inputs right at the limits must translate to one parameter per
 * comparison. A two-million-deep expression tree must be destroyed without exhausting the stack.
 * Numeric literals must come out as exact int64 values when they fit, and as doubles otherwise.
 */
#include "platform/db/jet_sql.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/error.h"
#include "tests/platform/db/dbtest.h"

using db::detail::Expression;
using db::detail::kMaxComparisons;
using db::detail::kMaxTextLength;
using db::detail::Parameter;
using dbtest::errorNumber;

namespace {

std::string repeat(const std::string& part, std::size_t times) {
    std::string out;
    // Reserving the final size once avoids repeated reallocations when building the 40-copy
    // parenthesis strings.
    out.reserve(part.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out += part;
    }
    return out;
}

// `count` comparisons joined by `joint`.
std::string chain(std::size_t count, const std::string& joint = " AND ") {
    // The loop starts at 1, so chain(0) still yields one comparison, and chain(3) appends two
    // joints.
    std::string out = "a = 1";
    for (std::size_t i = 1; i < count; ++i) {
        out += joint + "a = 1";
    }
    return out;
}

db::detail::Translation translated(const std::string& criteria) {
    auto expression = db::detail::parseCriteria(criteria);
    // The identity mapper leaves field names unchanged, so only parsing and parameter extraction
    // are exercised.
    return db::detail::translate(*expression, [](const std::string& name) { return name; });
}

// Texts the parser cannot take must come back as its own syntax error (never
// another exception, a crash or a stack overflow), for criteria and for a
// DELETE alike.
TEST(JetSqlLimits, RefusesWhatItCannotHandleWithASyntaxError) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"number beyond a double", "a = " + std::string(310, '9')},
        {"fraction beyond a double", "a = 0." + std::string(400, '0') + "1"},
        {"flat chain of 300000 ANDs", chain(300000)},
        {"text just over the length", "a = '" + std::string(kMaxTextLength, 'x') + "'"},
        {"one comparison too many", chain(kMaxComparisons + 1, " OR ")},
        {"parentheses nested too deeply", repeat("(", 40) + "a = 1" + repeat(")", 40)},
        {"NOT nested too deeply", repeat("NOT ", 70) + "a = 1"},
        {"unclosed bracket at the end", "a = 1 AND [b"},
        {"unclosed text at the end", "a = 'x"},
        {"unclosed date at the end", "a = #1/1/2001"},
        {"zero byte", std::string("a = 1\0", 6)},
        {"lone high byte", "\xff"},
    };
    for (const auto& [label, criteria] : cases) {
        // Every case is also run inside a DELETE, so that statement's path must hit the same
        // limits.
        EXPECT_EQ(errorNumber([&] { db::detail::parseCriteria(criteria); }), db::err::Syntax)
            << label;
        EXPECT_EQ(errorNumber([&] { db::detail::parseDelete("DELETE FROM t WHERE " + criteria); }),
                  db::err::Syntax)
            << label;
    }
}

TEST(JetSqlLimits, ARefusedLongTextIsShownOnlyInPart) {
    std::string criteria = chain(300000);
    try {
        db::detail::parseCriteria(criteria);
        FAIL() << "accepted";
    } catch (const db::DbError& e) {
        // The 300000-comparison text must be cut down: only its opening appears, and the message
        // stays under 400 characters.
        EXPECT_LT(e.text().size(), 400u) << e.text();
        EXPECT_NE(e.text().find("Syntax error in criteria 'a = 1 AND"), std::string::npos);
    }
}

TEST(JetSqlLimits, TakesEverythingUpToTheLimits) {
    EXPECT_EQ(translated(chain(kMaxComparisons)).parameters.size(),
              static_cast<std::size_t>(kMaxComparisons));
    // Worked size: "a = '" is 5 characters and the closing quote is 1, so 5 + (kMaxTextLength - 7)
    // + 1 = kMaxTextLength - 1, one under the limit.
    std::string longText = "a = '" + std::string(kMaxTextLength - 7, 'x') + "'";
    ASSERT_EQ(longText.size(), kMaxTextLength - 1);
    EXPECT_EQ(translated(longText).parameters.size(), 1u);
}

TEST(JetSqlLimits, DestroysAVeryLongChainWithoutRecursion) {
    // Far longer than the parser lets through, to show that taking a tree
    // apart needs no stack in proportion to its depth.
    auto root = std::make_unique<Expression>();
    Expression* last = root.get();
    for (int i = 0; i < 2000000; ++i) {
        last->kind = Expression::Kind::And;
        last->right = std::make_unique<Expression>();
        last->left = std::make_unique<Expression>();
        // Descending through left makes the depth equal to the iteration count, while each right
        // child stays a leaf.
        last = last->left.get();
    }
    root.reset();
    SUCCEED();
}

TEST(JetSqlNumbers, WholeNumbersStayExactOthersAreDoubles) {
    struct Case {
        std::string literal;
        Parameter value;
    };
    // The cases set int64 max staying integer and one more becoming a double, leading zeros read
    // as decimal 7, and a 301-digit literal overflowing to 1e300.
    const std::vector<Case> cases = {
        {"0", std::int64_t{0}},
        {"9223372036854775807", std::int64_t{9223372036854775807}},
        {"9223372036854775808", 9223372036854775808.0},
        {"1.5", 1.5},
        {"0.25", 0.25},
        {"007", std::int64_t{7}},
        {"1" + std::string(300, '0'), 1e300},
    };
    for (const auto& c : cases) {
        auto parameters = translated("a = " + c.literal).parameters;
        ASSERT_EQ(parameters.size(), 1u) << c.literal;
        // Comparing as Parameter also checks the alternative held, so int64 7 and double 7.0 would
        // differ.
        EXPECT_EQ(parameters[0], c.value) << c.literal;
    }
}

}  // namespace
