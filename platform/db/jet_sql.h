#pragma once

// Private to platform/db: the small SQL dialect that the program sends (a
// DELETE with an optional WHERE, and the criteria of FindFirst), parsed into
// a tree and translated to SQLite SQL in which every literal is a bound
// parameter and every field name is checked against the table and quoted.
// Anything outside the dialect is a DbError(Syntax) before anything runs.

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

// Parsers; both throw DbError(Syntax) naming the text.
std::unique_ptr<Expression> parseCriteria(const std::string& text);
DeleteStatement parseDelete(const std::string& text);

using Parameter = std::variant<std::string, std::int64_t, double>;

struct Translation {
    std::string sql;  // a boolean SQL expression with ?1, ?2, ... parameters
    std::vector<Parameter> parameters;
};

// Maps a field name as written to its stored spelling; throws
// DbError(FieldNotFound) for a field the table does not have.
using FieldResolver = std::function<std::string(const std::string&)>;

Translation translate(const Expression& expression, const FieldResolver& resolveField);

// Binds the parameters of a translation to ?1, ?2, ...
void bindParameters(sqlite3_stmt* stmt, const std::vector<Parameter>& parameters);

}  // namespace db::detail
