// What following long work costs: the compaction (VACUUM INTO with SQLite's
// progress handler), the whole-file copy (in reported pieces) and the direct
// range copy of Copy Events (rows counted, then reported) of a generated
// events database, each run with nobody following and with a
// progress tracker as the desktop and the command line use, taken
// alternately. Prints the median processor time and wall time of each and
// their differences; the target is at most 2 %.
//
//   bench_progress DIR [EVENTS] [--runs N]   (default 5000000 events, 5 runs;
//                                            the database is made in DIR once
//                                            and reused)
#include <sys/resource.h>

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

struct Took {
    double wall = 0;
    double cpu = 0;  // user and system time of this process
};

double cpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// What `work` takes, with `sink` (null: none) as the thread's sink.
Took timed(progress::Sink* sink, const std::function<void()>& work) {
    progress::Scope scope(sink);
    const double cpu = cpuSeconds();
    const auto start = Clock::now();
    work();
    return {std::chrono::duration<double>(Clock::now() - start).count(), cpuSeconds() - cpu};
}

void compare(const char* what, int runs, const std::function<void()>& work,
             const std::function<void()>& after) {
    std::vector<double> bare[2];  // wall, cpu
    std::vector<double> followed[2];
    long long total = 0;
    for (int i = 0; i < runs; ++i) {
        // Alternately first, so neither gains from a warmer cache.
        for (int k = 0; k < 2; ++k) {
            const bool follow = (i + k) % 2 == 1;
            progress::Tracker tracker;
            const Took t = timed(follow ? &tracker : nullptr, work);
            after();
            auto& into = follow ? followed : bare;
            into[0].push_back(t.wall);
            into[1].push_back(t.cpu);
            if (follow) {
                total = tracker.snapshot().total;
                if (tracker.snapshot().percent() != 100) {
                    std::fprintf(stderr, "%s: progress ended at %d %%\n", what,
                                 tracker.snapshot().percent());
                    std::exit(1);
                }
            }
        }
    }
    // Processor time is what the reporting adds, and other processes on the
    // machine disturb it far less than the wall time, shown beside it.
    const auto line = [](const char* kind, const std::vector<double>& b,
                         const std::vector<double>& f) {
        const double mb = median(b);
        const double mf = median(f);
        std::printf("  %-4s without %6.3f s, with %6.3f s: %+5.2f %%\n", kind, mb, mf,
                    (mf - mb) / mb * 100.0);
    };
    std::printf("%s (medians of %d runs each; last total %lld)\n", what, runs, total);
    line("cpu", bare[1], followed[1]);
    line("wall", bare[0], followed[0]);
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
    // Copy Events of the first of the two years, built directly from the
    // kept rows (followed, it counts them first).
    const auto range = [&] {
        db::DBEngine().CopyKeeping(db, out, "eventi",
                                   "dataevento >= #1/1/2001# AND dataevento <= #12/31/2001#");
    };
    compare("range", runs, range, drop);
    return 0;
}
