// libFuzzer target for the SQL dialect. Any bytes, read as criteria and as a
// statement, must end in a DbError or in a translation that SQLite prepares
// and runs. Anything else (another exception, a crash, a sanitizer report, a
// translation SQLite's parser refuses) is a fault.

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/db/error.h"
#include "platform/db/jet_sql.h"
#include "platform/db/sqlite_api.h"

namespace {

using namespace db::detail;

const Subject kSubject{":memory:", "eventi"};

// One in-memory table with the kinds of values the program stores, so that
// the comparisons (and the text collation) really run.
sqlite3* connection() {
    static ConnectionPtr owner = [] {
        sqlite3* raw = nullptr;
        if (sqlite3_open(":memory:", &raw) != SQLITE_OK) {
            std::abort();
        }
        ConnectionPtr db(raw);
        registerTextCollation(raw);
        exec(raw,
             "CREATE TABLE eventi(id INTEGER PRIMARY KEY, dataevento DATETIME, descrizione TEXT,"
             " \"data evento\" TEXT, peso REAL);"
             "INSERT INTO eventi VALUES(1, '2001-03-01 00:00:00', 'Porta', 'x', 1.5);"
             "INSERT INTO eventi VALUES(2, '2001-03-31 08:00:00', 'ÀÉÎø', NULL, -2);"
             "INSERT INTO eventi VALUES(3, NULL, x'ff00c3', '', 9e300);",
             kSubject);
        return db;
    }();
    return owner.get();
}

const std::vector<std::string>& columns() {
    static const std::vector<std::string> names = tableColumns(connection(), "eventi", kSubject);
    return names;
}

[[noreturn]] void fault(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

// A translation the parser and translate() let through must be SQL that
// SQLite takes, with one parameter for each ?.
void run(const Expression& where) {
    Translation translation;
    try {
        translation = translate(where, [](const std::string& name) {
            return resolveColumn(columns(), name, kSubject);
        });
    } catch (const db::DbError&) {
        return;
    }
    std::string sql = "SELECT count(*) FROM eventi WHERE " + translation.sql;
    StatementPtr stmt;
    try {
        stmt = prepare(connection(), sql, kSubject);
    } catch (const db::DbError& e) {
        fault("SQLite refused a translation", e.text() + "\n" + sql);
    }
    if (sqlite3_bind_parameter_count(stmt.get()) !=
        static_cast<int>(translation.parameters.size())) {
        fault("parameters do not match", sql);
    }
    bindParameters(stmt.get(), translation.parameters);
    try {
        step(stmt.get(), kSubject);
    } catch (const db::DbError& e) {
        fault("SQLite failed to run a translation", e.text() + "\n" + sql);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        run(*parseCriteria(text));
    } catch (const db::DbError&) {
    }
    try {
        DeleteStatement statement = parseDelete(text);
        if (statement.where) {
            run(*statement.where);
        }
    } catch (const db::DbError&) {
    }
    return 0;
}
