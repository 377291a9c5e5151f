#include <gtest/gtest.h>

#include <cctype>

#include "operators/cripta/cripta.h"
#include "platform/text/cp1252.h"

namespace {

QString chars(std::initializer_list<char16_t> codes) {
    QString s;
    for (char16_t c : codes) {
        s.append(QChar(c));
    }
    return s;
}

struct ScrambleCase {
    const char* what;
    QString source;
    QString trimmed;  // what the caller's variable holds afterwards
    QString result;
};

void PrintTo(const ScrambleCase& c, std::ostream* os) {
    *os << c.what;
}

class ScrambleTable : public ::testing::TestWithParam<ScrambleCase> {};

TEST_P(ScrambleTable, TransformsEveryCharacterButTheLast) {
    const ScrambleCase& c = GetParam();
    QString source = c.source;
    QString result = QStringLiteral("left over");
    operators::Scramble(source, result);
    EXPECT_EQ(source, c.trimmed);
    EXPECT_EQ(result, c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScrambleTable,
    ::testing::Values(
        // 0x61 -> 0x16 -> 0xE9, 0x62 -> 0x26 -> 0xD9; the "c" is dropped.
        ScrambleCase{"abc", "abc", "abc", chars({0xE9, 0xD9})}, ScrambleCase{"empty", "", "", ""},
        ScrambleCase{"one character", "a", "a", ""}, ScrambleCase{"only spaces", "   ", "", ""},
        ScrambleCase{"spaces trimmed", "  abc  ", "abc", chars({0xE9, 0xD9})},
        ScrambleCase{"one character between spaces", " a ", "a", ""},
        // Only spaces are trimmed: a tab is part of the text (0x09 -> 0x6F).
        ScrambleCase{"tab kept", "\tx ", "\tx", "o"},
        // Above 127 the code page decides: e-acute 0xE9 -> 'a', the euro
        // sign 0x80 -> 0xF7 (division sign), u-grave 0xD9 -> 'b'.
        ScrambleCase{"high bytes", chars({0xE9, 0x20AC, 0xD9, 'z'}),
                     chars({0xE9, 0x20AC, 0xD9, 'z'}), chars({'a', 0xF7, 'b'})},
        // The five codes the page leaves undefined still convert both ways:
        // 0x81 -> 0xE7, 0x8D -> 0x27, 0x8F -> 0x07, 0x90 -> 0xF6, 0x9D -> 0x26.
        ScrambleCase{"undefined codes", chars({0x81, 0x8D, 0x8F, 0x90, 0x9D, 'z'}),
                     chars({0x81, 0x8D, 0x8F, 0x90, 0x9D, 'z'}),
                     chars({0xE7, 0x27, 0x07, 0xF6, 0x26})},
        ScrambleCase{"to undefined codes", chars({0xE7, 0x27, 0x07, 0xF6, 0x26, 'z'}),
                     chars({0xE7, 0x27, 0x07, 0xF6, 0x26, 'z'}),
                     chars({0x81, 0x8D, 0x8F, 0x90, 0x9D})},
        // A character outside the page is taken as '?' (0x3F -> 0xF3 -> 0x0C).
        ScrambleCase{"outside the page", chars({0x03A9, 'z'}), chars({0x03A9, 'z'}),
                     chars({0x0C})}),
    [](const ::testing::TestParamInfo<ScrambleCase>& info) {
        std::string name;
        for (char ch : std::string(info.param.what)) {
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

// Storing and reading a password are the same transform; a code in the middle
// of the text is safe from trimming whatever it turns into (0xFD becomes a
// space), so every code of the page must come back.
TEST(Scramble, TwiceGivesBackEveryCode) {
    for (int code = 0; code < 256; ++code) {
        const QString plain = QStringLiteral("<") +
                              text::fromCp1252(static_cast<unsigned char>(code)) +
                              QStringLiteral(">");
        QString source = plain + QStringLiteral("~");
        QString stored;
        operators::Scramble(source, stored);
        ASSERT_EQ(stored.size(), 3) << code;

        QString again = stored + QStringLiteral("~");
        QString decoded;
        operators::Scramble(again, decoded);
        EXPECT_EQ(decoded, plain) << "code " << code;
    }
}

}  // namespace
