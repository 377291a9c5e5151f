/*
 * Wraps the SQLite C interface for the tests: statements live in a unique_ptr whose deleter
 * finalizes them, so every return and throw releases them, and SqliteFile owns one connection the
 * same way through Close. prepare compiles a single statement or throws with SQLite's message, and
 * column turns any value into text, with SQL NULL as "NULL". table steps a query to its end; rows,
 * value and blob build on the same prepared statements, while exec and tryExec go through
 * sqlite3_exec for scripts of several statements. The free functions each open a fresh connection,
 * in read-only mode when they only read.
 */
#include "tests/support/peek.h"

#include <sqlite3.h>

#include <stdexcept>

namespace testing_support {

namespace {

struct Finalize {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

// The tail argument is null, so only the first statement of sql is compiled; table, value and blob
// therefore run just that one. The handle is wrapped before rc is checked so it is finalized on
// the throwing path too.
Statement prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
    Statement st(raw);
    if (rc != SQLITE_OK) {
        throw std::runtime_error(std::string(sqlite3_errmsg(db)) + " in: " + sql);
    }
    return st;
}

// SQLite converts numbers to text here, so an integer 42 reads as "42"; only a NULL value gives a
// null pointer.
std::string column(sqlite3_stmt* st, int i) {
    const auto* text = sqlite3_column_text(st, i);
    return text ? reinterpret_cast<const char*>(text) : "NULL";
}

// Create, and any value outside the enum, falls through to the read-write-and-create flags after
// the switch.
int flagsOf(SqliteFile::Mode mode) {
    switch (mode) {
        case SqliteFile::Mode::ReadOnly:
            return SQLITE_OPEN_READONLY;
        case SqliteFile::Mode::ReadWrite:
            return SQLITE_OPEN_READWRITE;
        case SqliteFile::Mode::Create:
            break;
    }
    return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
}

}  // namespace

void SqliteFile::Close::operator()(sqlite3* db) const noexcept {
    // unique_ptr calls this only for a non-null handle.
    sqlite3_close_v2(db);
}

SqliteFile::SqliteFile(const std::string& path, Mode mode) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flagsOf(mode), nullptr);
    // The handle is kept before rc is checked: on a failed open SQLite may still return one that
    // must be closed and that holds the error text; a null one means it could not even allocate
    // it.
    m_db.reset(raw);
    if (rc != SQLITE_OK) {
        throw std::runtime_error("cannot open " + path + ": " +
                                 (raw ? sqlite3_errmsg(raw) : "out of memory"));
    }
}

SqliteFile::~SqliteFile() = default;
SqliteFile::SqliteFile(SqliteFile&&) noexcept = default;
SqliteFile& SqliteFile::operator=(SqliteFile&&) noexcept = default;

void SqliteFile::exec(const std::string& sql) {
    char* error = nullptr;
    // sqlite3_exec runs each statement in turn and stops at the first that fails, so earlier
    // statements of the script stay applied.
    if (sqlite3_exec(m_db.get(), sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // The message is copied before sqlite3_free releases the buffer SQLite allocated.
        const std::string message = error ? error : sqlite3_errmsg(m_db.get());
        sqlite3_free(error);
        throw std::runtime_error("SQL failed: " + message + " in: " + sql);
    }
}

int SqliteFile::tryExec(const std::string& sql) noexcept {
    // With no error buffer, only the result code comes back, such as SQLITE_BUSY when another
    // process holds the file.
    return sqlite3_exec(m_db.get(), sql.c_str(), nullptr, nullptr, nullptr);
}

std::vector<std::vector<std::string>> SqliteFile::table(const std::string& sql) const {
    Statement st = prepare(m_db.get(), sql);
    std::vector<std::vector<std::string>> out;
    int rc = SQLITE_ROW;
    // Any result other than SQLITE_ROW ends the loop; SQLITE_DONE is the normal end, and any other
    // code throws, discarding the rows already read. A query with no rows gives an empty vector.
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(st.get()); ++i) {
            row.push_back(column(st.get(), i));
        }
        out.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        throw std::runtime_error(std::string(sqlite3_errmsg(m_db.get())) + " in: " + sql);
    }
    return out;
}

std::vector<std::string> SqliteFile::rows(const std::string& sql) const {
    std::vector<std::string> out;
    for (const auto& columns : table(sql)) {
        std::string row;
        for (size_t i = 0; i < columns.size(); ++i) {
            // A row of 1, NULL and 'a' becomes "1|NULL|a".
            row += (i ? "|" : "") + columns[i];
        }
        out.push_back(std::move(row));
    }
    return out;
}

std::string SqliteFile::value(const std::string& sql) const {
    Statement st = prepare(m_db.get(), sql);
    // An empty result and a failed step both throw here, with the same "no row" message.
    if (sqlite3_step(st.get()) != SQLITE_ROW) {
        throw std::runtime_error("no row: " + sql);
    }
    return column(st.get(), 0);
}

std::string SqliteFile::blob(const std::string& sql) const {
    Statement st = prepare(m_db.get(), sql);
    if (sqlite3_step(st.get()) != SQLITE_ROW) {
        return {};
    }
    // The blob pointer is taken before the byte count, the order SQLite asks for. A NULL value or
    // a zero-length blob gives a null pointer and so "".
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(st.get(), 0));
    return bytes ? std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(st.get(), 0)))
                 : std::string();
}

std::vector<std::string> query(const std::string& path, const std::string& sql) {
    return SqliteFile(path, SqliteFile::Mode::ReadOnly).rows(sql);
}

void exec(const std::string& path, const std::string& sql) {
    SqliteFile(path).exec(sql);
}

void createDb(const std::string& path, const std::string& sql) {
    SqliteFile(path, SqliteFile::Mode::Create).exec(sql);
}

long long scalar(const std::string& path, const std::string& sql) {
    // std::stoll throws std::invalid_argument for text that is no number, "NULL" included.
    return std::stoll(SqliteFile(path, SqliteFile::Mode::ReadOnly).value(sql));
}

long long queryNumber(const std::string& path, const std::string& sql) {
    try {
        return scalar(path, sql);
    } catch (const std::exception&) {
        return -1;
    }
}

bool intact(const std::string& path) {
    try {
        // integrity_check returns the single row "ok" when nothing is wrong and one row per
        // problem otherwise.
        return query(path, "PRAGMA integrity_check") == std::vector<std::string>{"ok"};
    } catch (const std::runtime_error&) {
        return false;
    }
}

}  // namespace testing_support
