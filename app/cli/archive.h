#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace cli {

// Read-only looks at a database file for `check` and `copy-events --verify`,
// outside the program's engine so they can never change the file. Only the
// fixed statements below are run; table and column names read from the file
// are only ever used as quoted identifiers, every value is bound.

struct TableCount {
    QString name;
    long long rows = 0;
};

struct CheckResult {
    QString error;                   // the file could not be read at all; empty otherwise
    QStringList problems;            // what SQLite's integrity check found; empty when sound
    std::vector<TableCount> tables;  // in the order of the schema
};

CheckResult checkFile(const QString& path);

// The events of a range as the window selects them: from midnight of `from`
// to midnight of `to`, both included; all events when no range is given.
struct EventRange {
    QDate from;
    QDate to;
    bool all = false;
};

struct EventsDigest {
    long long count = 0;
    QByteArray sha256;  // of every field of every row, in id order
    QStringList columns;
};

// Throws std::runtime_error with SQLite's text when the file cannot be read.
EventsDigest digestEvents(const QString& path, const EventRange& range);

struct Verification {
    QStringList differences;  // empty when the archive is verified
    long long events = 0;     // events of the range in the source
};

// Compares an archive with the events of the range in its source: the
// archive holds exactly those rows (count and digest of every field in id
// order) and passes the integrity check.
Verification verifyArchive(const QString& source, const QString& archive, const EventRange& range);

}  // namespace cli
