#pragma once

#include <sqlite3.h>

#include <QString>
#include <memory>
#include <string>

#include "shell/appstate.h"
#include "shell/context.h"
#include "shell/sourcedbs.h"
#include "operators/oper1.h"
#include "tests/support/fakemain.h"
#include "tests/support/flowenv.h"
#include "tests/support/peek.h"
#include "tests/support/tempdir.h"
#include "tests/support/testui.h"
#include "tools/sampledb.h"

namespace dbfiles_test {

struct Env : testing_support::FlowEnv {
    QString path(const std::string& name) const { return QString::fromStdString(dir.file(name)); }

    // An operator database without operators (no login) in the current
    // directory, as selecting a source needs one.
    void makeOperators() { sampledb::createOperators(dir.file("operator.mdb"), {}); }

    // Selects and opens a source as the Select Database command leaves it.
    void selectSource(const QString& source) {
        operators::SetSourceDb(state, source);
        shell::RefreshSourceDbs(state);
        main.caption = source;
    }
};

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SqlitePtr = std::unique_ptr<sqlite3, SqliteCloser>;

// A connection of the tests' own, outside the program's engine.
inline SqlitePtr openRaw(const std::string& path) {
    sqlite3* raw = nullptr;
    sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    return SqlitePtr(raw);
}

using testing_support::intact;
using testing_support::queryNumber;

inline long long countEvents(const std::string& path) {
    return queryNumber(path, "SELECT count(*) FROM eventi");
}

inline void makeEvents(const std::string& path, long long events) {
    sampledb::EventsOptions options;
    options.events = events;
    sampledb::createEvents(path, options);
}

}  // namespace dbfiles_test
