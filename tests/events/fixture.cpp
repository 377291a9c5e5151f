/*
 * Provides helpers for the events tests. DebugLog captures qDebug output while ORVANE_DEBUG is
 * set; stamps, otherTables and freePages read a database file by query; WriteFaultFrom arms a
 * write fault at one compaction step for its scope. SourceFixture builds the source and operator
 * databases before each test and opens them. Its helpers that read or change the source close the
 * shared source databases first and reopen them afterwards.
 */
#include "tests/events/fixture.h"

#include <algorithm>
#include <iterator>

#include "dbfiles/fileops.h"
#include "platform/fs/fs.h"
#include "shell/sourcedbs.h"
#include "tools/sampledb.h"

namespace events_test {

namespace {
// The handler is a lambda with no captures, so it can convert to a plain function pointer; it
// reaches the live DebugLog through this pointer. Only one DebugLog may live at a time.
DebugLog* g_debugLog = nullptr;
QtMessageHandler g_previousHandler = nullptr;
}  // namespace

DebugLog::DebugLog() {
    qputenv("ORVANE_DEBUG", "1");
    g_debugLog = this;
    // The handler in place before is kept, so the destructor can put it back.
    g_previousHandler =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtDebugMsg && g_debugLog) {
                g_debugLog->lines.push_back(text);
            }
        });
}

DebugLog::~DebugLog() {
    qInstallMessageHandler(g_previousHandler);
    g_debugLog = nullptr;
    qunsetenv("ORVANE_DEBUG");
}

std::vector<std::string> stamps(const std::string& path) {
    // Ordering by the stamp text gives time order for stamps of the form "YYYY-MM-DD hh:mm:ss".
    return query(path, "SELECT dataevento FROM eventi ORDER BY dataevento");
}

std::vector<std::string> otherTables(const std::string& path) {
    // Dumps every table but eventi, whatever its case, by name and then by rowid, so two dumps are
    // equal only if the tables and their rows match in order.
    std::vector<std::string> dump;
    for (const auto& table : query(path,
                                   "SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                   "lower(name) <> 'eventi' ORDER BY name")) {
        dump.push_back("table " + table);
        for (const auto& row : query(path, "SELECT * FROM \"" + table + "\" ORDER BY rowid")) {
            dump.push_back(row);
        }
    }
    return dump;
}

long long freePages(const std::string& path) {
    // A freelist_count of 0 means the file has no free pages, which the tests take as compacted.
    return std::stoll(query(path, "PRAGMA freelist_count").at(0));
}

std::string shown(const testing_support::TestUi& ui) {
    std::string out;
    for (const auto& text : ui.texts()) {
        out += text.toStdString() + "\n";
    }
    return out;
}

WriteFaultFrom::WriteFaultFrom(int compactStep, int error) {
    // The hook stays armed until the destructor. From the given step onward, file writes fail with
    // the given error.
    dbfiles::setCompactStepHook([compactStep, error](int step) {
        if (step == compactStep) {
            files::injectWriteFault(error);
        }
    });
}

WriteFaultFrom::~WriteFaultFrom() {
    dbfiles::setCompactStepHook({});
    files::injectWriteFault(0);
}

// These stamps sit on and around the borders of March 2001, down to the second.
const std::vector<std::string> edgeStamps = {
    "2001-02-28 23:59:59", "2001-03-01 00:00:00", "2001-03-01 23:59:59", "2001-03-15 12:30:00",
    "2001-03-31 00:00:00", "2001-03-31 00:00:01", "2001-03-31 23:59:59", "2001-04-01 00:00:00",
};

// These are the edge stamps from 2001-03-01 00:00:00 up to midnight of 31 March inclusive;
// 2001-03-31 00:00:01 already falls outside.
const std::vector<std::string> marchStamps = {"2001-03-01 00:00:00", "2001-03-01 23:59:59",
                                              "2001-03-15 12:30:00", "2001-03-31 00:00:00"};

SourceFixture::SourceFixture()
    : FlowEnv("work"),
      work(dir.file("work")),
      source(madeFolder(dir.file("data")) + "/events.mdb") {}

// 366 days from 2000-01-01 cover the leap year 2000 only, so the generated events never reach
// March 2001. operator.mdb is made by a relative name, and the tests find it in work.
void SourceFixture::SetUp() {
    sampledb::EventsOptions options;
    options.events = 2000;
    options.firstDay = "2000-01-01";
    options.days = 366;
    sampledb::createEvents(source, options);
    sampledb::addEvents(source, edgeStamps);
    sampledb::createOperators("operator.mdb", {});
    sourceStamps = stamps(source);
    sourceOthers = otherTables(source);

    useLocale("it_IT");
    main.from = "1/3/2001";
    main.to = "31/3/2001";
    state.OperatoriDbs.setDatabaseName("operator.mdb");
    state.EventiDbs.setDatabaseName(source);
    main.caption = QString::fromStdString(source);
    shell::RefreshSourceDbs(state);
}

// The source is closed around the SQL, so the statement runs on the file itself and the program
// sees the change once the source is reopened.
void SourceFixture::alterSource(const std::string& sql) {
    shell::CloseSourceDbs(state, main);
    exec(source, sql);
    shell::RefreshSourceDbs(state);
}

std::vector<std::string> SourceFixture::storedStamps() {
    shell::CloseSourceDbs(state, main);
    std::vector<std::string> s = stamps(source);
    shell::RefreshSourceDbs(state);
    return s;
}

std::vector<std::string> SourceFixture::without(const std::vector<std::string>& removed) const {
    std::vector<std::string> rest;
    std::copy_if(sourceStamps.begin(), sourceStamps.end(), std::back_inserter(rest),
                 [&](const auto& s) {
                     return std::find(removed.begin(), removed.end(), s) == removed.end();
                 });
    return rest;
}

void SourceFixture::takeTheSteps() {
    // The trigger does nothing, but any trigger on eventi makes the commands go by copy, delete
    // and compaction rather than building the file directly.
    alterSource("CREATE TRIGGER stamped AFTER INSERT ON eventi BEGIN SELECT 1; END;");
}

}  // namespace events_test
