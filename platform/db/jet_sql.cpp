/*
 * Parses filter criteria and DELETE statements in a dialect with bracketed field names and
 * #month/day/year# dates, then translates the parsed tree into SQLite WHERE text with bound
 * parameters. Text first passes boundedText, then tokenize splits it into tokens, turning dates
 * into fixed-width stamps. Parser then builds an Expression tree by recursive descent, with limits
 * on depth and on the number of comparisons. Translator pushes every NOT down onto the comparisons
 * and writes each chain of one operator flat. translate then checks the estimated SQLite parser
 * nesting, and bindParameters binds the collected values in the order their placeholders appear.
 */
#include "platform/db/jet_sql.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <iterator>

#include "platform/db/error.h"
#include "platform/db/sqlite_api.h"

namespace db::detail {

namespace {

// Word is an unbracketed name that is not one of the six keywords, and Field is a [bracketed]
// name. Date carries the normalised stamp rather than the written text, and End is always the last
// token that tokenize produces.
enum class TokenType { Word, Keyword, Field, Text, Number, Date, Symbol, End };

struct Token {
    TokenType type = TokenType::End;
    std::string text;  // keyword in upper case, field name, literal value, or symbol
    // Byte offset where the token starts, after any spaces before it; End gets text.size().
    std::size_t position = 0;
};

// A refused text is shown in the error up to this length: enough to
// recognise it, short enough for a message box.
constexpr std::size_t kShownLength = 200;

// Pending symbols SQLite's parser may hold for a translated expression. Its
// stack has 100 places (Debian builds it so) and the statement around the
// expression takes about ten; the rest is margin.
constexpr int kMaxSqlNesting = 72;

// The start of a long text, not cut inside a UTF-8 sequence.
std::string shown(const std::string& text) {
    if (text.size() <= kShownLength) {
        return text;
    }
    std::size_t end = kShownLength;
    // A byte of the form 10xxxxxx continues a UTF-8 sequence, so the cut backs up to that
    // sequence's lead byte. For example, if a three-byte character starts at 199, text[200] is a
    // continuation byte, end becomes 199, and the whole character is left out.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end) + "...";
}

// Keeps the kind ("criteria" or "statement") and the shortened text, so every raise gives the same
// Syntax-numbered DbError and only the detail differs.
class SyntaxError {
public:
    SyntaxError(const std::string& kind, const std::string& text)
        : m_kind(kind), m_text(shown(text)) {}
    [[noreturn]] void raise(const std::string& detail) const {
        throw DbError(err::Syntax,
                      "Syntax error in " + m_kind + " '" + m_text + "': " + detail + ".");
    }

private:
    std::string m_kind;
    std::string m_text;
};

bool isWordStart(unsigned char c) {
    // Bytes of 0x80 and above count as word characters, so a name written in UTF-8 in any script
    // is one Word and is never split inside a character.
    return std::isalpha(c) || c == '_' || c >= 0x80;
}
bool isWordChar(unsigned char c) {
    return isWordStart(c) || std::isdigit(c);
}
bool isSpace(char c) {
    // Only these four count as spaces; any other control character reaches the symbol branch and
    // is refused as unexpected.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string upper(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return s;
}

bool isKeyword(const std::string& upperWord) {
    // Only these six words are keywords; any other word, such as LIKE or TRUE, is a Word and is
    // therefore read as a field name.
    return upperWord == "AND" || upperWord == "OR" || upperWord == "NOT" || upperWord == "DELETE" ||
           upperWord == "FROM" || upperWord == "WHERE";
}

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Expects month to be 1..12; parseDate checks the month first, and the || chain stops there
    // before this function is called.
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Reads an unsigned number of minDigits..maxDigits digits at text[pos].
std::optional<int> readDigits(const std::string& text, std::size_t& pos, std::size_t minDigits,
                              std::size_t maxDigits) {
    std::size_t start = pos;
    int value = 0;
    // Reading stops after maxDigits, and a further digit then makes the read fail, so "123" with a
    // maximum of 2 is refused rather than read as 12. On failure pos has still moved, but every
    // caller gives up anyway.
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) &&
           pos - start < maxDigits) {
        value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    std::size_t count = pos - start;
    if (count < minDigits ||
        (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])))) {
        return std::nullopt;
    }
    return value;
}

// "month/day/year" with an optional "hours:minutes[:seconds]"; the year in
// full (3 or 4 digits), so that no century has to be guessed.
std::optional<std::string> parseDate(const std::string& body) {
    std::size_t pos = 0;
    auto skipSpaces = [&] {
        while (pos < body.size() && isSpace(body[pos])) {
            ++pos;
        }
    };
    auto expect = [&](char c) {
        if (pos < body.size() && body[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    };
    skipSpaces();
    // Example: "2/29/2024 13:05" reads month 2, day 29, year 2024, hour 13 and minute 05, and
    // seconds default to 0, giving "2024-02-29 13:05:00". "2/29/2023" fails the day check further
    // down.
    auto month = readDigits(body, pos, 1, 2);
    if (!month || !expect('/')) {
        return std::nullopt;
    }
    auto day = readDigits(body, pos, 1, 2);
    if (!day || !expect('/')) {
        return std::nullopt;
    }
    // Three digits are the least allowed, so "1/1/099" reads 99, which the year < 100 test below
    // refuses.
    auto year = readDigits(body, pos, 3, 4);
    if (!year) {
        return std::nullopt;
    }
    int hour = 0, minute = 0, second = 0;
    skipSpaces();
    // Anything left after the year and spaces must be a time; with nothing left, the stamp's time
    // is 00:00:00.
    if (pos < body.size()) {
        auto h = readDigits(body, pos, 1, 2);
        if (!h || !expect(':')) {
            return std::nullopt;
        }
        // Minutes take exactly two digits, so "9:5" is refused while "9:05" is accepted.
        auto m = readDigits(body, pos, 2, 2);
        if (!m) {
            return std::nullopt;
        }
        // Starts as 0 so that a time without seconds is valid. A second colon not followed by
        // exactly two digits makes s empty, and the date is refused.
        std::optional<int> s = 0;
        if (expect(':')) {
            s = readDigits(body, pos, 2, 2);
        }
        if (!s) {
            return std::nullopt;
        }
        hour = *h, minute = *m, second = *s;
        skipSpaces();
        // The time must end the body; trailing spaces are allowed, anything else is not.
        if (pos != body.size()) {
            return std::nullopt;
        }
    }
    if (*year < 100 || *month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) ||
        hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    char stamp[64];
    // All fields are range-checked above, so the stamp is always 19 characters, and equal-width
    // text sorts in date order.
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", *year, *month, *day, hour,
                  minute, second);
    return std::string(stamp);
}

// Raises on the first malformed token; on success the vector always ends with one End token.
std::vector<Token> tokenize(const std::string& text, const SyntaxError& syntax) {
    std::vector<Token> tokens;
    std::size_t pos = 0;
    while (true) {
        while (pos < text.size() && isSpace(text[pos])) {
            ++pos;
        }
        Token token;
        token.position = pos;
        if (pos == text.size()) {
            tokens.push_back(token);
            return tokens;
        }
        char c = text[pos];
        // A bracketed name may hold spaces, keywords or symbols, with no way to include ']'. The
        // brackets are dropped from the token text.
        if (c == '[') {
            auto close = text.find(']', pos + 1);
            if (close == std::string::npos) {
                syntax.raise("missing ']'");
            }
            token.type = TokenType::Field;
            token.text = text.substr(pos + 1, close - pos - 1);
            if (token.text.empty()) {
                syntax.raise("empty field name '[]'");
            }
            pos = close + 1;
        } else if (isWordStart(static_cast<unsigned char>(c))) {
            std::size_t start = pos;
            while (pos < text.size() && isWordChar(static_cast<unsigned char>(text[pos]))) {
                ++pos;
            }
            token.text = text.substr(start, pos - start);
            // Keywords are stored in upper case so that the parser matches "and" and "AND" alike;
            // other words keep their case.
            std::string word = upper(token.text);
            if (isKeyword(word)) {
                token.type = TokenType::Keyword;
                token.text = word;
            } else {
                token.type = TokenType::Word;
            }
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            std::size_t start = pos;
            while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
                ++pos;
            }
            if (pos < text.size() && text[pos] == '.') {
                ++pos;
                std::size_t fraction = pos;
                while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
                    ++pos;
                }
                if (pos == fraction) {
                    syntax.raise("incomplete number");
                }
            }
            token.type = TokenType::Number;
            token.text = text.substr(start, pos - start);
        } else if (c == '\'') {
            token.type = TokenType::Text;
            ++pos;
            while (true) {
                if (pos >= text.size()) {
                    syntax.raise("missing closing quote");
                }
                if (text[pos] == '\'') {
                    if (pos + 1 < text.size() && text[pos + 1] == '\'') {
                        token.text += '\'';
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                token.text += text[pos++];
            }
        } else if (c == '#') {
            // The date is checked right here; the token keeps the normalised stamp, not the body
            // that was written.
            auto close = text.find('#', pos + 1);
            if (close == std::string::npos) {
                syntax.raise("missing closing '#' of a date");
            }
            std::string body = text.substr(pos + 1, close - pos - 1);
            auto stamp = parseDate(body);
            if (!stamp) {
                syntax.raise("invalid date '#" + body + "#'");
            }
            token.type = TokenType::Date;
            token.text = *stamp;
            pos = close + 1;
        } else {
            // The two-character symbols come first, so "<=" is never read as "<" followed by "=".
            static const char* const symbols[] = {"<>", "<=", ">=", "=", "<", ">", "(", ")"};
            for (const char* symbol : symbols) {
                if (text.compare(pos, std::char_traits<char>::length(symbol), symbol) == 0) {
                    token.type = TokenType::Symbol;
                    token.text = symbol;
                    break;
                }
            }
            if (token.type != TokenType::Symbol) {
                syntax.raise("unexpected '" + std::string(1, c) + "'");
            }
            pos += token.text.size();
        }
        tokens.push_back(std::move(token));
    }
}

// Refuses a text too long to be anything the program sends, before any
// work proportional to it.
const std::string& boundedText(const std::string& text, const SyntaxError& syntax) {
    if (text.size() > kMaxTextLength) {
        syntax.raise("longer than " + std::to_string(kMaxTextLength) + " characters");
    }
    return text;
}

class Parser {
public:
    // m_syntax is declared before m_tokens, so it is constructed first and can already raise
    // errors from boundedText and tokenize in this initialiser.
    Parser(const std::string& text, const std::string& kind)
        : m_syntax(kind, text), m_tokens(tokenize(boundedText(text, m_syntax), m_syntax)) {}

    // The whole text must be one expression; any token left over raises "an operator or the end".
    std::unique_ptr<Expression> criteria() {
        auto expression = orExpression(0);
        expectEnd();
        return expression;
    }

    // Accepts only DELETE FROM name, optionally followed by WHERE and an expression. Without
    // WHERE, where is not assigned here.
    DeleteStatement deleteStatement() {
        expectKeyword("DELETE");
        expectKeyword("FROM");
        DeleteStatement statement;
        statement.table = fieldName("a table name");
        if (acceptKeyword("WHERE")) {
            statement.where = orExpression(0);
        }
        expectEnd();
        return statement;
    }

private:
    // Never reads past End, because take is only called on a token whose type was checked to be
    // something other than End.
    const Token& peek() const { return m_tokens[m_next]; }
    const Token& take() { return m_tokens[m_next++]; }

    [[noreturn]] void unexpected(const std::string& wanted) const {
        const Token& token = peek();
        if (token.type == TokenType::End) {
            m_syntax.raise(wanted + " is missing at the end");
        }
        // A Text token is shown in quotes. A Date token is called "a date" because its text is the
        // normalised stamp, not what the user wrote.
        std::string shown = token.type == TokenType::Text ? "'" + token.text + "'" : token.text;
        if (token.type == TokenType::Date) {
            shown = "a date";
        }
        m_syntax.raise(wanted + " expected before " + shown);
    }

    bool acceptKeyword(const char* keyword) {
        if (peek().type == TokenType::Keyword && peek().text == keyword) {
            ++m_next;
            return true;
        }
        return false;
    }
    void expectKeyword(const char* keyword) {
        if (!acceptKeyword(keyword)) {
            unexpected(keyword);
        }
    }
    bool acceptSymbol(const char* symbol) {
        if (peek().type == TokenType::Symbol && peek().text == symbol) {
            ++m_next;
            return true;
        }
        return false;
    }
    void expectEnd() const {
        if (peek().type != TokenType::End) {
            unexpected("an operator or the end");
        }
    }

    std::string fieldName(const std::string& wanted) {
        if (peek().type != TokenType::Word && peek().type != TokenType::Field) {
            unexpected(wanted);
        }
        return take().text;
    }

    // Depth grows by one for each NOT and by two for each parenthesis (the nested orExpression and
    // its andExpression). So "((a=1))" reaches depth 4 at its innermost notExpression.
    void enter(int depth) const {
        if (depth > kMaxDepth) {
            m_syntax.raise("expression nested too deeply");
        }
    }

    std::unique_ptr<Expression> binary(Expression::Kind kind, std::unique_ptr<Expression> left,
                                       std::unique_ptr<Expression> right) {
        auto node = std::make_unique<Expression>();
        node->kind = kind;
        node->left = std::move(left);
        node->right = std::move(right);
        return node;
    }

    std::unique_ptr<Expression> orExpression(int depth) {
        enter(depth);
        auto left = andExpression(depth + 1);
        while (acceptKeyword("OR")) {
            left = binary(Expression::Kind::Or, std::move(left), andExpression(depth + 1));
        }
        return left;
    }

    std::unique_ptr<Expression> andExpression(int depth) {
        auto left = notExpression(depth);
        // AND and OR chains loop without adding depth, so a long chain builds a left-deep tree
        // whose height is bounded only by the comparison count; Translator and ~Expression walk
        // such trees without recursion.
        while (acceptKeyword("AND")) {
            left = binary(Expression::Kind::And, std::move(left), notExpression(depth));
        }
        return left;
    }

    std::unique_ptr<Expression> notExpression(int depth) {
        enter(depth);
        if (acceptKeyword("NOT")) {
            return binary(Expression::Kind::Not, notExpression(depth + 1), nullptr);
        }
        if (acceptSymbol("(")) {
            auto inner = orExpression(depth + 1);
            if (!acceptSymbol(")")) {
                unexpected("')'");
            }
            return inner;
        }
        return comparison();
    }

    std::unique_ptr<Expression> comparison() {
        // Counted across the whole text, so the number of nodes and parameters stays bounded
        // however the expression is nested.
        if (++m_comparisons > kMaxComparisons) {
            m_syntax.raise("more than " + std::to_string(kMaxComparisons) + " comparisons");
        }
        auto node = std::make_unique<Expression>();
        node->field.name = fieldName("a field name");
        const Token& op = peek();
        // Parentheses are the only symbols that are not comparison operators, so the operator
        // taken is one of the six pairs in oppositeOperator.
        if (op.type != TokenType::Symbol || op.text == "(" || op.text == ")") {
            unexpected("a comparison operator");
        }
        node->op = take().text;
        node->value = operand();
        return node;
    }

    Operand operand() {
        const Token& token = peek();
        switch (token.type) {
            // A bare word on the right is a field, not text, so "a = b" compares two fields; text
            // needs quotes.
            case TokenType::Word:
            case TokenType::Field:
                return FieldRef{take().text};
            case TokenType::Text:
                return TextLiteral{take().text};
            case TokenType::Date:
                return DateLiteral{take().text};
            case TokenType::Number:
                return NumberLiteral{number(take().text)};
            default:
                // unexpected is [[noreturn]], so no value is needed after it.
                unexpected("a value");
        }
    }

    // Whole numbers that fit 64 bits stay exact; others are doubles. Read
    // without the C locale's decimal comma and without exceptions.
    std::variant<std::int64_t, double> number(const std::string& text) const {
        // Example: "42" parses whole and stays an int64. "1.5" stops at '.', and
        // "9223372036854775808" overflows int64; both are then read as doubles. Only a value
        // beyond double's range is refused.
        const char* begin = text.data();
        const char* end = begin + text.size();
        std::int64_t whole = 0;
        auto [wholeEnd, wholeError] = std::from_chars(begin, end, whole);
        if (wholeError == std::errc() && wholeEnd == end) {
            return whole;
        }
        double real = 0;
        auto [realEnd, realError] = std::from_chars(begin, end, real, std::chars_format::fixed);
        if (realError != std::errc() || realEnd != end) {
            m_syntax.raise("number out of range '" + shown(text) + "'");
        }
        return real;
    }

    SyntaxError m_syntax;
    std::vector<Token> m_tokens;
    std::size_t m_next = 0;
    int m_comparisons = 0;
};

const char* oppositeOperator(const std::string& op) {
    static const char* const pairs[][2] = {{"=", "<>"}, {"<>", "="}, {"<", ">="},
                                           {">=", "<"}, {">", "<="}, {"<=", ">"}};
    for (const auto& pair : pairs) {
        if (op == pair[0]) {
            return pair[1];
        }
    }
    // Unreachable for parsed trees, since the parser accepts only these six operators.
    return nullptr;
}

// A translated part of an expression. `nesting` estimates the symbols
// SQLite's parser holds pending while it reads the part: one for each open
// parenthesis and two ("expr AND") for each operand that follows another.
struct Piece {
    // WHERE text with a '?' for each literal.
    std::string sql;
    // Values for those placeholders, in the order they appear in sql.
    std::vector<Parameter> parameters;
    // Pending parser symbols, compared with kMaxSqlNesting by translate.
    int nesting = 0;
};

class Translator {
public:
    explicit Translator(const FieldResolver& resolve) : m_resolve(resolve) {}

    // The expression under `negated` NOTs: NOTs are moved onto the
    // comparisons; a chain of one kind of operator is gathered without
    // recursion and written flat, the operand SQLite needs most stack for
    // first. Recursion happens only where AND and OR alternate, which the
    // parser's limit on nesting bounds.
    Piece expression(const Expression* e, bool negated) {
        // Each NOT flips negated, so NOT NOT a=1 is written as a=1.
        while (e->kind == Expression::Kind::Not) {
            e = e->left.get();
            negated = !negated;
        }
        if (e->kind == Expression::Kind::Compare) {
            return comparison(*e, negated);
        }
        // By De Morgan, a negated AND becomes an OR of negated operands: NOT (a=1 AND b=2) becomes
        // a <> ? OR b <> ?.
        bool isAnd = (e->kind == Expression::Kind::And) != negated;
        std::vector<Piece> operands;
        // An explicit stack; right is pushed before left, so left pops first and the operands keep
        // their written order.
        std::vector<std::pair<const Expression*, bool>> pending{{e, negated}};
        while (!pending.empty()) {
            auto [node, neg] = pending.back();
            pending.pop_back();
            while (node->kind == Expression::Kind::Not) {
                node = node->left.get();
                neg = !neg;
            }
            // A node with the chain's effective kind (after its own NOTs) is opened in place
            // instead of recursed into.
            bool sameKind = node->kind != Expression::Kind::Compare &&
                            ((node->kind == Expression::Kind::And) != neg) == isAnd;
            if (sameKind) {
                pending.emplace_back(node->right.get(), neg);
                pending.emplace_back(node->left.get(), neg);
                continue;
            }
            Piece operand = expression(node, neg);
            // AND binds tighter than OR: only an OR inside an AND needs them.
            if (isAnd && node->kind != Expression::Kind::Compare) {
                operand.sql = "(" + operand.sql + ")";
                operand.nesting += 1;
            }
            operands.push_back(std::move(operand));
        }
        // Putting the deepest operand first keeps the total lowest, because every later operand
        // adds 2. With nestings 1 and 5, the order 5,1 gives max(5, 1+2) = 5, while 1,5 would give
        // max(1, 5+2) = 7. The sort is stable, so equal operands keep their order, and parameters
        // move with their sql.
        std::stable_sort(operands.begin(), operands.end(),
                         [](const Piece& a, const Piece& b) { return a.nesting > b.nesting; });
        Piece chain;
        const char* joint = isAnd ? " AND " : " OR ";
        for (std::size_t i = 0; i < operands.size(); ++i) {
            Piece& operand = operands[i];
            chain.sql += i == 0 ? "" : joint;
            chain.sql += operand.sql;
            // Parameters are appended in the same order as the sql pieces, so the placeholders
            // stay matched to their values.
            std::move(operand.parameters.begin(), operand.parameters.end(),
                      std::back_inserter(chain.parameters));
            chain.nesting = std::max(chain.nesting, operand.nesting + (i == 0 ? 0 : 2));
        }
        return chain;
    }

private:
    // A single comparison costs one pending symbol.
    Piece comparison(const Expression& e, bool negated) {
        Piece piece;
        piece.nesting = 1;
        // The resolver maps the written field name to the column; both sides are quoted as
        // identifiers.
        std::string left = quoteIdentifier(m_resolve(e.field.name));
        std::string right = "?";
        bool dates = false;
        if (auto* field = std::get_if<FieldRef>(&e.value)) {
            right = quoteIdentifier(m_resolve(field->name));
        } else if (auto* text = std::get_if<TextLiteral>(&e.value)) {
            piece.parameters.emplace_back(text->value);
        } else if (auto* number = std::get_if<NumberLiteral>(&e.value)) {
            // Binds whichever of int64 or double the parser produced, unchanged.
            std::visit([&](auto v) { piece.parameters.emplace_back(v); }, number->value);
        } else {
            // Stamps are fixed-width text, so a plain comparison orders them
            // as dates and can use an index on the field.
            piece.parameters.emplace_back(std::get<DateLiteral>(e.value).stamp);
            dates = true;
        }
        // The opposite comparison is exactly NOT of it: both are null when
        // a side is null, and SQLite orders all other values totally.
        const char* op = negated ? oppositeOperator(e.op) : e.op.c_str();
        piece.sql = left + " " + op + " " + right;
        // Only comparisons that are not dates get kTextCollation; stamp comparisons use the
        // default.
        if (!dates) {
            piece.sql += std::string(" COLLATE ") + kTextCollation;
        }
        return piece;
    }

    const FieldResolver& m_resolve;
};

}  // namespace

std::unique_ptr<Expression> parseCriteria(const std::string& text) {
    // The kind appears in error messages as "Syntax error in criteria ...".
    return Parser(text, "criteria").criteria();
}

DeleteStatement parseDelete(const std::string& text) {
    return Parser(text, "statement").deleteStatement();
}

Expression::~Expression() {
    // Children are moved into a vector so that every node is destroyed with no children left. This
    // turns the recursive teardown of a left-deep chain into a loop.
    std::vector<std::unique_ptr<Expression>> pending;
    auto detach = [&pending](Expression& e) {
        if (e.left) {
            pending.push_back(std::move(e.left));
        }
        if (e.right) {
            pending.push_back(std::move(e.right));
        }
    };
    detach(*this);
    while (!pending.empty()) {
        std::unique_ptr<Expression> node = std::move(pending.back());
        pending.pop_back();
        detach(*node);
    }
}

Translation translate(const Expression& expression, const FieldResolver& resolveField) {
    Translator translator(resolveField);
    Piece piece = translator.expression(&expression, false);
    // An expression the parser accepted can still be refused here, when its flattened form would
    // need more parser stack than kMaxSqlNesting allows.
    if (piece.nesting > kMaxSqlNesting) {
        throw DbError(err::Syntax, "Syntax error in criteria: expression nested too deeply.");
    }
    return Translation{std::move(piece.sql), std::move(piece.parameters)};
}

void bindParameters(sqlite3_stmt* stmt, const std::vector<Parameter>& parameters) {
    // SQLite numbers placeholders from 1; comparisons between two fields add no parameter, so the
    // values line up with the '?' marks in the sql.
    int index = 1;
    for (const Parameter& p : parameters) {
        if (auto* text = std::get_if<std::string>(&p)) {
            bindText(stmt, index, *text);
        } else if (auto* whole = std::get_if<std::int64_t>(&p)) {
            sqlite3_bind_int64(stmt, index, *whole);
        } else {
            sqlite3_bind_double(stmt, index, std::get<double>(p));
        }
        ++index;
    }
}

}  // namespace db::detail
