#pragma once

#include <QString>
#include <memory>
#include <string>

#include "operators/oper1.h"
#include "shell/appstate.h"
#include "shell/context.h"
#include "shell/sourcedbs.h"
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

    // An operator database without operators and an events database `name`
    // of `events` events, selected and open as the source.
    void makeSource(const std::string& name, long long events);

    // Selects and opens a source as the Select Database command leaves it.
    void selectSource(const QString& source) {
        operators::SetSourceDb(state, source);
        shell::RefreshSourceDbs(state);
        main.caption = source;
    }
};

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

inline void Env::makeSource(const std::string& name, long long events) {
    makeOperators();
    makeEvents(dir.file(name), events);
    selectSource(path(name));
}

}  // namespace dbfiles_test
