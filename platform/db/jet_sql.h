#pragma once

// Private to platform/db: the small SQL dialect that the program sends (a
// DELETE with an optional WHERE, and the criteria of FindFirst), parsed into
// a tree and translated to SQLite SQL in which every literal is a bound
// parameter and every field name is checked against the table and quoted.
// Anything outside the dialect is a DbError(Syntax) before anything runs.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct sqlite3_stmt;

namespace db::detail {

struct FieldRef {
    std::string name;  // as written, without brackets
};
struct TextLiteral {
    std::string value;
};
struct NumberLiteral {
    std::variant<std::int64_t, double> value;
};
// A date (and time) literal as stored text: "YYYY-MM-DD HH:MM:SS".
struct DateLiteral {
    std::string stamp;
};
using Operand = std::variant<FieldRef, TextLiteral, NumberLiteral, DateLiteral>;

struct Expression {
    Expression() = default;
    // Takes the tree apart without recursion: a long chain of AND is as deep
    // as it is long.
    ~Expression();
    Expression(const Expression&) = delete;
    Expression& operator=(const Expression&) = delete;

    enum class Kind { Not, And, Or, Compare };
    Kind kind = Kind::Compare;
    std::unique_ptr<Expression> left;   // Not: the operand; And/Or: left side
    std::unique_ptr<Expression> right;  // And/Or: right side
    FieldRef field;                     // Compare: left side
    std::string op;                     // Compare: = <> < <= > >=
    Operand value;                      // Compare: right side
};

struct DeleteStatement {
    std::string table;                  // as written
    std::unique_ptr<Expression> where;  // null without WHERE
};

// What the dialect takes at most. Far beyond what the program sends, and
// small enough that the parser, the translation and SQLite's own parser
// work in bounded stack and time; more is a syntax error.
inline constexpr std::size_t kMaxTextLength = 65536;  // bytes of a statement or criteria
inline constexpr int kMaxComparisons = 256;
inline constexpr int kMaxDepth = 64;  // nesting of parentheses and NOT

// Parsers; both throw DbError(Syntax) naming the text, and nothing else but
// std::bad_alloc.
std::unique_ptr<Expression> parseCriteria(const std::string& text);
DeleteStatement parseDelete(const std::string& text);

using Parameter = std::variant<std::string, std::int64_t, double>;

struct Translation {
    std::string sql;  // a boolean SQL expression with ? parameters, in order
    std::vector<Parameter> parameters;
};

// Maps a field name as written to its stored spelling; throws
// DbError(FieldNotFound) for a field the table does not have.
using FieldResolver = std::function<std::string(const std::string&)>;

// NOT is moved down onto the comparisons (NOT (a AND b) as a' OR b', with
// a' the opposite comparison: the same in SQL's three-valued logic) and
// chains of AND or OR are written flat, so that SQLite's parser, whose stack
// is small and fixed, takes every expression the parser accepts. Throws
// DbError(Syntax) should one still nest too deeply for it.
Translation translate(const Expression& expression, const FieldResolver& resolveField);

// Binds the parameters of a translation to its ? in order.
void bindParameters(sqlite3_stmt* stmt, const std::vector<Parameter>& parameters);

}  // namespace db::detail
