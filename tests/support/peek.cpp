#include "tests/support/peek.h"

#include <sqlite3.h>

#include <memory>
#include <stdexcept>

namespace testing_support {

namespace {

struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct Finalize {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using DbPtr = std::unique_ptr<sqlite3, CloseDb>;
using StmtPtr = std::unique_ptr<sqlite3_stmt, Finalize>;

DbPtr open(const std::string& path, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    DbPtr db(raw);
    if (rc != SQLITE_OK) {
        throw std::runtime_error("cannot open " + path);
    }
    return db;
}

}  // namespace

std::vector<std::string> query(const std::string& path, const std::string& sql) {
    auto db = open(path, SQLITE_OPEN_READONLY);
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db.get()));
    }
    StmtPtr st(raw);
    std::vector<std::string> rows;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(st.get()); ++i) {
            const auto* v = sqlite3_column_text(st.get(), i);
            row += (i ? "|" : "") + std::string(v ? reinterpret_cast<const char*>(v) : "<null>");
        }
        rows.push_back(row);
    }
    if (rc != SQLITE_DONE) {
        throw std::runtime_error(sqlite3_errmsg(db.get()));
    }
    return rows;
}

void exec(const std::string& path, const std::string& sql) {
    auto db = open(path, SQLITE_OPEN_READWRITE);
    if (sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db.get()));
    }
}

long long queryNumber(const std::string& path, const std::string& sql) {
    try {
        const auto rows = query(path, sql);
        return rows.empty() ? -1 : std::stoll(rows.front());
    } catch (const std::exception&) {
        return -1;
    }
}

bool intact(const std::string& path) {
    try {
        return query(path, "PRAGMA integrity_check") == std::vector<std::string>{"ok"};
    } catch (const std::runtime_error&) {
        return false;
    }
}

}  // namespace testing_support
