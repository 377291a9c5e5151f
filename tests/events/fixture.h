#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "shell/sourcedbs.h"
#include "tests/support/dialogs.h"
#include "tests/support/flowenv.h"
#include "tests/support/peek.h"

namespace events_test {

using testing_support::entries;
using testing_support::exec;
using testing_support::query;

// What a command left on disk, read with SQLite directly.
std::vector<std::string> stamps(const std::string& path);       // eventi.dataevento, sorted
std::vector<std::string> otherTables(const std::string& path);  // every table but eventi, dumped
long long freePages(const std::string& path);

// Every message shown, one a line, for failure output.
std::string shown(const testing_support::TestUi& ui);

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

// While it lives: every write fails with `error` from the compaction's step
// `compactStep` on, as a disk failing at that moment would; then writes work
// again.
class WriteFaultFrom {
public:
    WriteFaultFrom(int compactStep, int error);
    ~WriteFaultFrom();
    WriteFaultFrom(const WriteFaultFrom&) = delete;
    WriteFaultFrom& operator=(const WriteFaultFrom&) = delete;
};

// Events around March 2001 at the time-of-day edges of a 1..31 March range.
extern const std::vector<std::string> edgeStamps;
// The ones of edgeStamps inside 1..31 March 2001.
extern const std::vector<std::string> marchStamps;

// A flow environment with a source events database in its own folder ("data/events.mdb": 2,000
// events of the year 2000 plus edgeStamps), an empty operator.mdb in the
// current directory ("work"), the source selected and open, Italian dates,
// range 1/3/2001..31/3/2001.
// Members are public so that tables of cases can arrange them.
class SourceFixture : public ::testing::Test, public testing_support::FlowEnv {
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
    // The source's stamps without `removed`, in the same order.
    std::vector<std::string> without(const std::vector<std::string>& removed) const;
    std::string inWork(const std::string& name) const { return work + "/" + name; }
    void useLocale(const char* name) { state.Locale = text::DateLocale(QLocale(name)); }

    std::string work;    // the current directory
    std::string source;  // data/events.mdb
    // The source as made, read before the program opens it exclusively.
    std::vector<std::string> sourceStamps;
    std::vector<std::string> sourceOthers;
};

}  // namespace events_test
