#pragma once

#include <QString>

namespace text {

// A whole number as the classic number-to-text conversion writes it: a space
// before a positive number or zero, a minus sign before a negative one
// (" 53", "-1").
inline QString numberText(long long n) {
    return n < 0 ? QString::number(n) : QStringLiteral(" ") + QString::number(n);
}

}  // namespace text
