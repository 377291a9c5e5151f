// What following long work costs: the compaction (VACUUM INTO with SQLite's
// progress handler) and the whole-file copy (in reported pieces) of a
// generated events database, each run with nobody following and with a
// progress tracker as the desktop and the command line use, taken
// alternately. Prints the median of each and the difference; the target is
// at most 2 %.
//
//   bench_progress DIR [EVENTS] [--runs N]   (default 5000000 events, 5 runs;
//                                            the database is made in DIR once
//                                            and reused)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/engine.h"
#include "platform/fs/fs.h"
#include "platform/progress/progress.h"
#include "tools/sampledb.h"

namespace {

namespace sfs = std::filesystem;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Seconds `work` takes, with `sink` (null: none) as the thread's sink.
double timed(progress::Sink* sink, const std::function<void()>& work) {
    progress::Scope scope(sink);
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void compare(const char* what, int runs, const std::function<void()>& work,
             const std::function<void()>& after) {
    std::vector<double> bare;
    std::vector<double> followed;
    long long reports = 0;
    for (int i = 0; i < runs; ++i) {
        // Alternately first, so neither gains from a warmer cache.
        for (int k = 0; k < 2; ++k) {
            const bool follow = (i + k) % 2 == 1;
            progress::Tracker tracker;
            const double s = timed(follow ? &tracker : nullptr, work);
            after();
            (follow ? followed : bare).push_back(s);
            if (follow) {
                reports = tracker.snapshot().done;
                if (tracker.snapshot().percent() != 100) {
                    std::fprintf(stderr, "%s: progress ended at %d %%\n", what,
                                 tracker.snapshot().percent());
                    std::exit(1);
                }
            }
        }
    }
    const double b = median(bare);
    const double f = median(followed);
    std::printf(
        "%-8s without progress %7.3f s   with progress %7.3f s   difference %+5.2f %%"
        "   (medians of %d; last total %lld)\n",
        what, b, f, (f - b) / b * 100.0, runs, reports);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [EVENTS] [--runs N]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    long long events = 5000000;
    int runs = 5;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else {
            events = std::atoll(argv[i]);
        }
    }
    sfs::create_directories(dir);
    const std::string db = dir + "/events-" + std::to_string(events) + ".mdb";
    if (!sfs::exists(db)) {
        std::printf("making %s...\n", db.c_str());
        std::fflush(stdout);
        sampledb::EventsOptions options;
        options.events = events;
        options.days = 730;
        sampledb::createEvents(db + ".part", options);
        sfs::rename(db + ".part", db);
    }
    std::printf("%lld events, %.0f MB\n", events, sfs::file_size(db) / 1e6);
    const std::string out = dir + "/out.mdb";
    sfs::remove(out);
    const auto drop = [&] { sfs::remove(out); };
    compare(
        "compact", runs, [&] { db::DBEngine().CompactDatabase(db, out); }, drop);
    compare(
        "copy", runs, [&] { fs::copyFile(db, out); }, drop);
    return 0;
}
