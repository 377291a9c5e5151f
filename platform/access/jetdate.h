#pragma once

#include <optional>
#include <string>

namespace accessdb {

// An Access date/time is a double: whole days since 30 December 1899, and the
// fraction the time of day. For values below zero the fraction still counts
// forward from that day's midnight (-1.25 is 29 December 1899, 06:00), so the
// day is the value truncated towards zero and the time its absolute fraction.
// Returns the program's 19-character form "YYYY-MM-DD HH:MM:SS", rounded to the
// nearest second, or nothing for a value outside what Access can hold
// (years 100 to 9999) or not a number.
std::optional<std::string> jetDateText(double value);

// An Access currency: a 64-bit integer of 1/10000 units, written as exact
// decimal text with its four places ("-12.3400").
std::string currencyText(long long units);

}  // namespace accessdb
