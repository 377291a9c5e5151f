/*
 * Checks conversion between the Windows-1252 code page and Unicode, byte by byte and for whole
 * strings, and two number-to-text helpers. toCp1252 gives -1 for a character the page lacks, and
 * the string encoder writes '?' in its place. The five undefined byte values map to the Unicode
 * code points of the same number, so all 256 bytes round-trip.
 */
#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "platform/text/cp1252.h"
#include "platform/text/numbers.h"

TEST(Cp1252, EveryByteConvertsBothWays) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
        EXPECT_EQ(text::toCp1252(text::fromCp1252(static_cast<unsigned char>(b))), b) << b;
    }
    const QString decoded = text::decodeCp1252(all);
    // Exactly one character per byte, so no byte is dropped or merged.
    ASSERT_EQ(decoded.size(), 256);
    EXPECT_EQ(text::encodeCp1252(decoded), all);
}

TEST(Cp1252, CharactersOfTheUpperHalf) {
    const struct {
        char16_t unicode;
        int code;
    } cases[] = {
        {0x20AC, 0x80},  // euro sign
        {0x0081, 0x81}, {0x008D, 0x8D}, {0x008F, 0x8F},
        {0x0090, 0x90}, {0x009D, 0x9D},  // the undefined five keep their number
        {0x0160, 0x8A}, {0x2122, 0x99}, {0x0178, 0x9F},
        {0x00E8, 0xE8}, {0x00FF, 0xFF}, {0x00A0, 0xA0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::toCp1252(QChar(c.unicode)), c.code) << std::hex << int{c.unicode};
        EXPECT_EQ(text::fromCp1252(static_cast<unsigned char>(c.code)), QChar(c.unicode))
            << std::hex << c.code;
    }
}

TEST(Cp1252, CharactersOutsideThePageBecomeQuestionMarks) {
    // U+0080 is a C1 control that the page spends on the euro sign instead.
    for (char16_t u : {char16_t{0x0080}, char16_t{0x0100}, char16_t{0x03A9}, char16_t{0x20AD},
                       char16_t{0x4E2D}}) {
        EXPECT_EQ(text::toCp1252(QChar(u)), -1) << std::hex << int{u};
    }
    // The literal is split because \x80b would be read as a single hex escape.
    EXPECT_EQ(text::encodeCp1252(QStringLiteral("a\u03A9\u20ACb")), std::string("a?\x80"
                                                                                "b"));
    EXPECT_EQ(text::decodeCp1252(std::string("caff\xE8 \x80")),
              QStringLiteral("caff\u00E8 \u20AC"));
}

// Zero and positive numbers get a leading space in place of the minus sign.
TEST(NumberText, APositiveNumberKeepsARoomForItsSign) {
    const struct {
        long long n;
        const char* expected;
    } cases[] = {
        {53, " 53"}, {-1, "-1"}, {0, " 0"}, {3021, " 3021"}, {-2147483648LL, "-2147483648"}};
    for (const auto& c : cases) {
        EXPECT_EQ(text::numberText(c.n), QString::fromLatin1(c.expected)) << c.n;
    }
}

// The minus sign goes before the groups, so -1234 becomes -1,234 and a group never starts with a
// comma.
TEST(GroupedNumber, ThousandsApartByCommasWhateverTheSign) {
    const struct {
        long long n;
        const char* expected;
    } cases[] = {{0, "0"},          {999, "999"},           {1000, "1,000"},
                 {19998, "19,998"}, {1234567, "1,234,567"}, {-123, "-123"},
                 {-1234, "-1,234"}, {-999999, "-999,999"}};
    for (const auto& c : cases) {
        EXPECT_EQ(text::groupedNumber(c.n), QString::fromLatin1(c.expected)) << c.n;
    }
}
