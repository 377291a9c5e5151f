#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace sampledb {

// Sample databases in the format of the real system (see the README's file
// format): used by the demo, the tests and the benchmarks.

struct Operator {
    QString code;      // CodOperatore
    QString password;  // in clear; stored scrambled, with one extra last character
    QString rights;    // Accessi; character 5 == '1' grants deleting events
};

// The demo operators listed in the README.
std::vector<Operator> demoOperators();

// operator.mdb with table Operatori holding `operators` (may be empty).
void createOperators(const std::string& path, const std::vector<Operator>& operators);

// language.mdb with table lingue and a few rows.
void createLanguages(const std::string& path);

struct EventsOptions {
    std::int64_t events = 1000;
    // Events are spread evenly over [firstDay, firstDay + days), at
    // pseudo-random times of day, ids in date order.
    std::string firstDay = "2001-01-01";
    int days = 365;
    std::uint32_t seed = 42;
};

// An events database: eventi (indexed on dataevento) and the system's other
// tables (sensori, Periferiche, config, Ev42) with a few rows each.
void createEvents(const std::string& path, const EventsOptions& options);

// Inserts given events (dataevento as "YYYY-MM-DD HH:MM:SS") into an existing
// events database; returns nothing. For tests that need exact stamps.
void addEvents(const std::string& path, const std::vector<std::string>& stamps);

// Demo folder: operator.mdb, language.mdb, events.mdb (50,000 events over
// two years) and archive/events-2000.mdb.
void createDemoFolder(const std::string& dir);

}  // namespace sampledb
