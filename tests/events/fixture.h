#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "shell/appstate.h"
#include "shell/context.h"
#include "shell/sourcedbs.h"
#include "tests/support/fakemain.h"
#include "tests/support/peek.h"
#include "tests/support/tempdir.h"
#include "tests/support/testui.h"

namespace events_test {

using testing_support::exec;
using testing_support::query;

// What a command left on disk, read with SQLite directly.
std::vector<std::string> stamps(const std::string& path);       // eventi.dataevento, sorted
std::vector<std::string> otherTables(const std::string& path);  // every table but eventi, dumped
long long freePages(const std::string& path);

// Every message shown, one a line, for failure output.
std::string shown(const testing_support::TestUi& ui);

// Names of the entries of a folder.
std::set<std::string> entries(const std::string& dir);

// Queue on the destination dialog: type `name` and press Copy, or press Cancel.
void chooseDestination(testing_support::TestUi& ui, const QString& name);
void cancelDestination(testing_support::TestUi& ui);

// While it lives: ORVANE_DEBUG set, and every debug line of the program kept
// in `lines` instead of printed.
class DebugLog {
public:
    DebugLog();
    ~DebugLog();
    DebugLog(const DebugLog&) = delete;
    DebugLog& operator=(const DebugLog&) = delete;
    std::vector<QString> lines;
};

// Events around March 2001 at the time-of-day edges of a 1..31 March range.
extern const std::vector<std::string> edgeStamps;
// The ones of edgeStamps inside 1..31 March 2001.
extern const std::vector<std::string> marchStamps;

// A source events database in its own folder ("data/events.mdb": 2,000
// events of the year 2000 plus edgeStamps), an empty operator.mdb in the
// current directory ("work"), the source selected and open, Italian dates,
// range 1/3/2001..31/3/2001.
// Members are public so that tables of cases can arrange them.
class SourceFixture : public ::testing::Test {
public:
    SourceFixture();
    void SetUp() override;
    // Closes what the program holds, runs `sql` on the source, reopens.
    void alterSource(const std::string& sql);
    // Gives eventi a trigger: Copy Events of a range then cannot build its
    // file directly and takes the copy, delete and compaction steps.
    void takeTheSteps();
    // The stamps of the source as they are on disk, read with it closed.
    std::vector<std::string> storedStamps();
    void useLocale(const char* name) { state.Locale = text::DateLocale(QLocale(name)); }

    testing_support::TempDir dir;
    std::string work;
    testing_support::CurrentDirGuard cwd;
    std::string source;
    shell::AppState state;
    testing_support::FakeMainView main;
    testing_support::TestUi ui;
    shell::Context ctx{state, main, ui};
    // The source as made, read before the program opens it exclusively.
    std::vector<std::string> sourceStamps;
    std::vector<std::string> sourceOthers;
};

}  // namespace events_test
