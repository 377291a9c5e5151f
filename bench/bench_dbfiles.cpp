// Whole-file maintenance: CompactDb and CopySourceDb against the sqlite3 shell
// doing the same work (VACUUM INTO, the renames, sync) and cp + sync. Each
// run is a child process, so its wall time and its peak memory (max RSS from
// wait4) are its own. Median of three runs each, taken alternately.
//
//   bench_dbfiles DIR [EVENTS...]   (default 1000000 5000000; the event
//                                    databases are made in DIR once and reused)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shell/appstate.h"
#include "shell/context.h"
#include "shell/mainview.h"
#include "dbfiles/fileops.h"
#include "platform/gui/ui.h"
#include "tools/sampledb.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A Ui without a desktop: a message is a failure, printed.
class HeadlessUi : public gui::Ui {
public:
    // A question is answered with its yes (Yes, or OK): replace, go on.
    gui::Answer message(const QString& text, gui::Icon, gui::Buttons buttons) override {
        std::fprintf(stderr, "message: %s\n", text.toLocal8Bit().constData());
        ++failures;
        return buttons == gui::Buttons::YesNo ? gui::Answer::Yes : gui::Answer::Ok;
    }
    void beep() override {}
    gui::Pointer screenPointer() const override { return gui::Pointer::Default; }
    void setScreenPointer(gui::Pointer) override {}
    void setPointer(QWidget&, gui::Pointer) override {}
    int showModal(QDialog&) override { return 0; }
    int failures = 0;
};

// The main window as far as the file routines look at it: the source label.
class SourceOnly : public shell::MainView {
public:
    explicit SourceOnly(QString source) : m_source(std::move(source)) {}
    QString sourceCaption() const override { return m_source; }
    void setSourceCaption(const QString& c) override { m_source = c; }
    QString fromText() const override { return {}; }
    QString toText() const override { return {}; }
    bool allEvents() const override { return false; }
    void setDatesEnabled(bool) override {}
    bool isEnabled(shell::Command) const override { return false; }
    void setEnabled(shell::Command, bool) override {}
    bool deleteVisible() const override { return false; }
    void setDeleteVisible(bool) override {}
    void setPointer(gui::Pointer) override {}

private:
    QString m_source;
};

struct Run {
    double seconds = 0;
    long maxRssKb = 0;
    bool ok = false;
};

// Runs `work` in a child process; its exit status tells success.
Run inChild(const std::function<bool()>& work) {
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(work() ? 0 : 1);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    Run run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.maxRssKb = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

Run inShell(const std::string& command) {
    return inChild([&] {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        return false;
    });
}

std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

Run median(std::vector<Run> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    Run m = runs[runs.size() / 2];
    for (const Run& r : runs) {
        m.maxRssKb = std::max(m.maxRssKb, r.maxRssKb);
        m.ok = m.ok && r.ok;
    }
    return m;
}

void print(const char* what, const Run& ours, const Run& theirs) {
    std::printf("  %-8s ours %7.2f s %7ld KiB | shell %7.2f s %7ld KiB | ratio %.3f%s\n", what,
                ours.seconds, ours.maxRssKb, theirs.seconds, theirs.maxRssKb,
                ours.seconds / theirs.seconds, ours.ok && theirs.ok ? "" : "  (A RUN FAILED)");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_dbfiles DIR [EVENTS...]\n");
        return 2;
    }
    const std::string dir = fs::absolute(argv[1]).string();
    std::vector<long long> sizes;
    for (int i = 2; i < argc; ++i) {
        sizes.push_back(std::atoll(argv[i]));
    }
    if (sizes.empty()) {
        sizes = {1000000, 5000000};
    }
    fs::create_directories(dir + "/work");
    // The fixed working names of the compaction live in the current directory.
    fs::current_path(dir + "/work");

    constexpr int kRuns = 3;
    for (long long events : sizes) {
        const std::string db = dir + "/events-" + std::to_string(events) + ".mdb";
        if (!fs::exists(db)) {
            std::printf("making %s ...\n", db.c_str());
            std::fflush(stdout);
            // In a child, so that its page cache stays out of the runs' memory.
            const Run made = inChild([&] {
                sampledb::EventsOptions options;
                options.events = events;
                sampledb::createEvents(db, options);
                return true;
            });
            if (!made.ok) {
                std::fprintf(stderr, "could not make %s\n", db.c_str());
                return 1;
            }
        }
        const std::string copy = dir + "/work/copy.mdb";
        std::printf("%lld events, %.0f MB\n", events, fs::file_size(db) / 1e6);

        std::vector<Run> ours[2];
        std::vector<Run> shell[2];
        for (int i = 0; i < kRuns; ++i) {
            ours[0].push_back(inChild([&] {
                shell::AppState state;
                SourceOnly main(QString::fromStdString(db));
                HeadlessUi ui;
                return dbfiles::CompactDb({state, main, ui}, QString::fromStdString(db)) &&
                       ui.failures == 0;
            }));
            shell[0].push_back(inShell("sqlite3 " + quoted(db) +
                                       " \"VACUUM INTO 'MDBNEW.MDB'\" && sync MDBNEW.MDB && " +
                                       "mv " + quoted(db) + " oldmdb.BAK && mv MDBNEW.MDB " +
                                       quoted(db) + " && rm oldmdb.BAK && sync . " + quoted(dir)));
            fs::remove(copy);
            ours[1].push_back(inChild([&] {
                shell::AppState state;
                SourceOnly main(QString::fromStdString(db));
                HeadlessUi ui;
                return dbfiles::CopySourceDb({state, main, ui}, QString::fromStdString(copy));
            }));
            fs::remove(copy);
            shell[1].push_back(inShell("cp " + quoted(db) + " " + quoted(copy) + " && sync " +
                                       quoted(copy) + " " + quoted(dir + "/work")));
            fs::remove(copy);
        }
        print("compact", median(ours[0]), median(shell[0]));
        print("copy", median(ours[1]), median(shell[1]));
        std::fflush(stdout);
    }
    return 0;
}
