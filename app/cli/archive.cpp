/*
 * Opens SQLite files read-only and answers two questions about them: does the file pass SQLite's
 * integrity check, with a row count per table, and what do the rows of its events table digest to.
 * verifyArchive first runs checkFile on the archive. It then digests the range's events in the
 * source and every event in the archive, and compares their columns, counts and SHA-256.
 * Connections and statements sit in unique_ptrs with custom deleters, so a throw at any point
 * still closes them. The helpers throw std::runtime_error carrying SQLite's text; checkFile stores
 * it in its error field and verifyArchive adds it to its differences.
 */
#include "app/cli/archive.h"
#include "shell/paths.h"

#include <sqlite3.h>

#include <QCryptographicHash>
#include <QFileInfo>
#include <memory>
#include <stdexcept>
#include <string>

namespace cli {

namespace {

struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct Finalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Connection = std::unique_ptr<sqlite3, Closer>;
using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;

// Read-only, never created, no URI reading of the name: an absolute path
// can't be taken for "file:...".
Connection openReadOnly(const QString& path) {
    const std::string name = shell::toNative(QFileInfo(path).absoluteFilePath());
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // Wrapped before rc is checked because a failed open can still return a handle that needs
    // closing. The error text is read during the throw, while db still holds the handle.
    Connection db(raw);
    if (rc != SQLITE_OK) {
        throw std::runtime_error(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
    }
    // A file held by the program elsewhere fails at once instead of waiting.
    sqlite3_busy_timeout(db.get(), 0);
    return db;
}

Statement prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
    return Statement(raw);
}

// Telling done apart from an error keeps callers' while-loops from treating a failure as the end
// of the rows.
bool step(sqlite3* db, sqlite3_stmt* stmt) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    throw std::runtime_error(sqlite3_errmsg(db));
}

// Doubles each embedded quote, so a"b becomes "a""b". Working byte by byte on UTF-8 is enough
// because '"' never occurs inside a multibyte sequence.
std::string quoted(const QString& name) {
    std::string out = "\"";
    for (char c : name.toStdString()) {
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return out + "\"";
}

QString columnText(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    // A NULL value gives a null QString rather than throwing.
    return text ? QString::fromUtf8(text) : QString();
}

std::vector<QString> tables(sqlite3* db) {
    // The escaped underscore makes LIKE match a literal '_', so only SQLite's internal sqlite_
    // tables are skipped, not a table named e.g. sqliteX. Ordering by rowid keeps schema order.
    Statement stmt = prepare(db,
                             "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT "
                             "LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid");
    std::vector<QString> names;
    while (step(db, stmt.get())) {
        names.push_back(columnText(stmt.get(), 0));
    }
    return names;
}

// The stored spelling of the events table (names are matched without case).
std::optional<QString> eventsTable(sqlite3* db) {
    for (const QString& name : tables(db)) {
        // The first case-insensitive match in schema order wins.
        if (name.compare(QLatin1String("eventi"), Qt::CaseInsensitive) == 0) {
            return name;
        }
    }
    return std::nullopt;
}

QStringList columnsOf(sqlite3* db, const QString& table) {
    Statement stmt = prepare(db, "SELECT name FROM pragma_table_info(?1) ORDER BY cid");
    const std::string name = table.toStdString();
    sqlite3_bind_text(stmt.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
    QStringList names;
    while (step(db, stmt.get())) {
        names << columnText(stmt.get(), 0);
    }
    return names;
}

// Every value with its type and length in front, so no two different rows
// can give the same bytes.
void addValue(QCryptographicHash& hash, sqlite3_stmt* stmt, int column) {
    const int type = sqlite3_column_type(stmt, column);
    // Type codes 1 to 5 become the characters '1' to '5'. Text "ab" feeds '3', "2:", "ab"; NULL
    // feeds '5', "0:".
    const char tag = static_cast<char>('0' + type);
    hash.addData(QByteArrayView(&tag, 1));
    QByteArray bytes;
    switch (type) {
        case SQLITE_INTEGER:
            bytes = QByteArray::number(sqlite3_column_int64(stmt, column));
            break;
        case SQLITE_FLOAT:
            // Seventeen significant digits give each distinct double its own text.
            bytes = QByteArray::number(sqlite3_column_double(stmt, column), 'g', 17);
            break;
        case SQLITE_NULL:
            break;
        // Text and blobs both arrive here and are hashed as their raw bytes.
        default: {
            const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
            bytes = QByteArray(data, sqlite3_column_bytes(stmt, column));
        }
    }
    const QByteArray length = QByteArray::number(bytes.size()) + ':';
    hash.addData(length);
    hash.addData(bytes);
}

// 2001-03-01 becomes "2001-03-01 00:00:00", so on the To day only events stamped at that exact
// moment fall inside the range.
std::string stamp(const QDate& day) {
    return day.toString(Qt::ISODate).toStdString() + " 00:00:00";
}

}  // namespace

CheckResult checkFile(const QString& path) {
    CheckResult result;
    try {
        Connection db = openReadOnly(path);
        // A sound file yields the single row "ok"; otherwise one row per problem.
        Statement check = prepare(db.get(), "PRAGMA integrity_check");
        while (step(db.get(), check.get())) {
            const QString line = columnText(check.get(), 0);
            if (line != QLatin1String("ok")) {
                result.problems << line;
            }
        }
        for (const QString& name : tables(db.get())) {
            Statement count = prepare(db.get(), "SELECT count(*) FROM " + quoted(name));
            // count(*) always returns exactly one row, so step's result can be ignored.
            step(db.get(), count.get());
            result.tables.push_back({name, sqlite3_column_int64(count.get(), 0)});
        }
    } catch (const std::exception& e) {
        result.error = QString::fromUtf8(e.what());
    }
    return result;
}

EventsDigest digestEvents(const QString& path, const EventRange& range) {
    Connection db = openReadOnly(path);
    const std::optional<QString> table = eventsTable(db.get());
    if (!table) {
        throw std::runtime_error("no table eventi");
    }
    EventsDigest digest;
    digest.columns = columnsOf(db.get(), *table);
    std::string sql = "SELECT * FROM " + quoted(*table);
    if (!range.all) {
        // The window's range: dataevento >= From 00:00:00 AND <= To 00:00:00.
        sql += " WHERE \"dataevento\" >= ?1 AND \"dataevento\" <= ?2";
    }
    sql += " ORDER BY rowid";
    Statement rows = prepare(db.get(), sql);
    // Bound with SQLITE_STATIC, so these strings must outlive every step below; they last until
    // the function returns.
    const std::string from = stamp(range.from);
    const std::string to = stamp(range.to);
    if (!range.all) {
        sqlite3_bind_text(rows.get(), 1, from.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(rows.get(), 2, to.c_str(), -1, SQLITE_STATIC);
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Taken from the statement so that the loop covers every column SELECT * returns.
    const int columns = sqlite3_column_count(rows.get());
    while (step(db.get(), rows.get())) {
        ++digest.count;
        for (int c = 0; c < columns; ++c) {
            addValue(hash, rows.get(), c);
        }
    }
    // With no rows this is the hash of empty input, so two empty ranges compare equal.
    digest.sha256 = hash.result();
    return digest;
}

Verification verifyArchive(const QString& source, const QString& archive, const EventRange& range) {
    Verification result;
    QStringList& differences = result.differences;
    const CheckResult checked = checkFile(archive);
    // Only an unreadable archive stops here; integrity problems are recorded and the comparison
    // still runs.
    if (!checked.error.isEmpty()) {
        differences << archive + QStringLiteral(" cannot be read: ") + checked.error;
        return result;
    }
    for (const QString& problem : checked.problems) {
        differences << archive + QStringLiteral(" fails the integrity check: ") + problem;
    }
    EventsDigest expected;
    EventsDigest written;
    try {
        expected = digestEvents(source, range);
    } catch (const std::exception& e) {
        differences << source + QStringLiteral(" cannot be read: ") + QString::fromUtf8(e.what());
        return result;
    }
    try {
        // The archive holds only the range: every one of its rows counts.
        written = digestEvents(archive, EventRange{{}, {}, true});
    } catch (const std::exception& e) {
        differences << archive + QStringLiteral(" cannot be read: ") + QString::fromUtf8(e.what());
        return result;
    }
    if (written.columns != expected.columns) {
        differences << QStringLiteral("the fields of eventi differ (source: %1; archive: %2)")
                           .arg(expected.columns.join(QLatin1Char(',')),
                                written.columns.join(QLatin1Char(',')));
    }
    if (written.count != expected.count) {
        differences << QStringLiteral("the number of events differs (source: %1, archive: %2)")
                           .arg(expected.count)
                           .arg(written.count);
    }
    if (written.sha256 != expected.sha256) {
        // Only the first 16 hex digits are shown, which is enough to tell the two digests apart in
        // the message.
        differences << QStringLiteral("the digest of the events differs (source: %1, archive: %2)")
                           .arg(QString::fromLatin1(expected.sha256.toHex().left(16)),
                                QString::fromLatin1(written.sha256.toHex().left(16)));
    }
    // Set to the source's count even when differences were found.
    result.events = expected.count;
    return result;
}

}  // namespace cli
