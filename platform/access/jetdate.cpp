#include "platform/access/jetdate.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace accessdb {

namespace {

// Days from 30 December 1899 to the first and last day Access accepts.
constexpr long long kFirstDay = -657434;  // 100-01-01
constexpr long long kLastDay = 2958465;   // 9999-12-31
// 30 December 1899 counted from 1 January 1970.
constexpr long long kEpochShift = -25569;

struct Civil {
    long long year;
    unsigned month;
    unsigned day;
};

// Proleptic Gregorian calendar from a count of days since 1970-01-01 (the
// well-known era-based method: exact over the whole range, no tables).
Civil civilFromDays(long long z) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const unsigned d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const unsigned m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

}  // namespace

std::optional<std::string> jetDateText(double value) {
    if (!std::isfinite(value) || value < static_cast<double>(kFirstDay) - 1 ||
        value > static_cast<double>(kLastDay) + 1) {
        return std::nullopt;
    }
    long long day = static_cast<long long>(std::trunc(value));
    long long seconds = std::llround(std::fabs(value - std::trunc(value)) * 86400.0);
    if (seconds >= 86400) {
        // Rounded up to the next midnight, which is the next day forward in
        // time for negative values as well (their fraction counts forward).
        ++day;
        seconds = 0;
    }
    if (day > kLastDay) {
        // The last fraction of a second of 9999: keep the last second.
        day = kLastDay;
        seconds = 86399;
    }
    if (day < kFirstDay) {
        return std::nullopt;
    }
    const Civil c = civilFromDays(day + kEpochShift);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld", c.year, c.month, c.day,
                  seconds / 3600, seconds / 60 % 60, seconds % 60);
    return std::string(buf);
}

std::string currencyText(long long units) {
    // The magnitude as unsigned so that the smallest value has one too.
    const bool negative = units < 0;
    const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(units)
                                                  : static_cast<unsigned long long>(units);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%llu.%04llu", negative ? "-" : "", magnitude / 10000,
                  magnitude % 10000);
    return buf;
}

}  // namespace accessdb
