#pragma once

#include <QString>

namespace text {

// A whole number as the end of a message ("Error copying events :" + " 53"):
// a space before a positive number or zero keeps it apart from the colon,
// and a negative number's minus sign takes that place ("-1"), so every
// number lines up in the same column.
inline QString numberText(long long n) {
    return n < 0 ? QString::number(n) : QStringLiteral(" ") + QString::number(n);
}

// A count with thousands separated by commas, as the messages show counts
// of rows: "19,998".
inline QString groupedNumber(long long n) {
    QString digits = QString::number(n < 0 ? -n : n);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) {
        digits.insert(at, QLatin1Char(','));
    }
    return n < 0 ? QStringLiteral("-") + digits : digits;
}

}  // namespace text
