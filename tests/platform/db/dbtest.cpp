/*
 * Builds the events fixture with SQLite calls and turns a thrown DbError into its number.
 * createEvents runs the schema script, whose final BEGIN leaves one transaction open for every
 * stamp insert, then finalizes the insert statement and commits.
 */
#include "tests/platform/db/dbtest.h"

#include <sqlite3.h>

#include <memory>

#include "platform/db/error.h"
#include "tests/support/errornumber.h"

namespace dbtest {

void createEvents(const std::string& path, const std::vector<std::string>& stamps) {
    testing_support::SqliteFile file(path, testing_support::SqliteFile::Mode::Create);
    file.exec(
        "CREATE TABLE eventi(id INTEGER PRIMARY KEY, dataevento DATETIME, descrizione TEXT);"
        "CREATE INDEX eventi_dataevento ON eventi(dataevento);"
        "CREATE TABLE sensori(codice TEXT, nome TEXT);"
        "INSERT INTO sensori VALUES('S1', 'Porta'), ('S2', 'Finestra');"
        "BEGIN");
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(file.handle(), "INSERT INTO eventi(dataevento, descrizione) VALUES(?1, ?2)",
                       -1, &raw, nullptr);
    // Finalizes the statement on any exit, including an exception while building a description
    // string.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> insert(raw, sqlite3_finalize);
    for (const auto& stamp : stamps) {
        sqlite3_bind_text(raw, 1, stamp.c_str(), -1, SQLITE_TRANSIENT);
        // SQLITE_TRANSIENT makes SQLite copy the text, since the concatenated temporary is gone
        // before sqlite3_step runs.
        sqlite3_bind_text(raw, 2, ("event at " + stamp).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(raw);
        sqlite3_reset(raw);
    }
    insert.reset();
    file.exec("COMMIT");
}

std::vector<std::string> stamps(const std::string& path) {
    return testing_support::query(path, "SELECT dataevento FROM eventi ORDER BY id");
}

int errorNumber(const std::function<void()>& action) {
    return testing_support::errorNumber<db::DbError>(action);
}

}  // namespace dbtest
