#include "platform/text/cp1252.h"

#include <array>

namespace text {

namespace {

// Unicode of the codes 0x80..0x9F; the rest of the page is Latin-1. The five
// undefined codes keep their own number (C1 control characters).
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

}  // namespace

QChar fromCp1252(unsigned char code) {
    if (code >= 0x80 && code <= 0x9F) {
        return QChar(kHigh[code - 0x80]);
    }
    return QChar(static_cast<char16_t>(code));
}

int toCp1252(QChar c) {
    const char16_t u = c.unicode();
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == u) {
            return 0x80 + i;
        }
    }
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
        return u;
    }
    return -1;  // includes the C1 controls the page maps elsewhere (e.g. U+0080)
}

std::string encodeCp1252(const QString& s) {
    std::string out;
    out.reserve(s.size());
    for (QChar c : s) {
        int code = toCp1252(c);
        out.push_back(static_cast<char>(code < 0 ? '?' : code));
    }
    return out;
}

QString decodeCp1252(const std::string& bytes) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (char b : bytes) {
        out.append(fromCp1252(static_cast<unsigned char>(b)));
    }
    return out;
}

}  // namespace text
