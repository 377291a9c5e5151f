// What following long work costs: the compaction (VACUUM INTO with SQLite's
// progress handler), the whole-file copy (in reported pieces) and the direct
// range copy of Copy Events (rows reported through the table's rowids) of a
// generated events database, each run with nobody following and with a
// progress tracker as the desktop and the command line use, taken
// alternately. Prints the median processor time (user + system) and wall
// time of each with their ranges and the difference of the medians; the
// target is at most 2 %.
//
//   bench_progress DIR [EVENTS] [--runs N]   (default 5000000 events, 5 runs;
//                                            the database is made in DIR once
//                                            and reused)
//   bench_progress DIR [EVENTS] --only compact|copy|range --mode with|without
//                                            (one run of one work, for a
//                                            counting tool: the work alone is
//                                            in measuredWork(), so
//                                            valgrind --tool=callgrind
//                                            --toggle-collect='*measuredWork*'
//                                            counts its instructions only;
//                                            bench/progress_counts.sh)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/engine.h"
#include "platform/fs/fs.h"
#include "platform/progress/progress.h"
#include "tools/sampledb.h"

namespace {

namespace fs = std::filesystem;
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

// The work alone, under a name a counting tool can be told to follow.
__attribute__((noinline)) void measuredWork(const std::function<void()>& work) {
    work();
}

// What `work` takes, with `sink` (null: none) as the thread's sink.
Took timed(progress::Sink* sink, const std::function<void()>& work) {
    progress::Scope scope(sink);
    const double cpu = cpuSeconds();
    const auto start = Clock::now();
    measuredWork(work);
    return {std::chrono::duration<double>(Clock::now() - start).count(), cpuSeconds() - cpu};
}

// The machine's load average over the last minute, as the kernel gives it.
std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one.empty() ? "unknown" : one;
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
        const auto [bmin, bmax] = std::minmax_element(b.begin(), b.end());
        const auto [fmin, fmax] = std::minmax_element(f.begin(), f.end());
        std::printf("  %-4s without %6.3f s (%6.3f-%6.3f), with %6.3f s (%6.3f-%6.3f): %+5.2f %%\n",
                    kind, mb, *bmin, *bmax, mf, *fmin, *fmax, (mf - mb) / mb * 100.0);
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
    std::string only;  // one work, run once (with --mode)
    std::string mode;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else if (std::strcmp(argv[i], "--mode") == 0 && i + 1 < argc) {
            mode = argv[++i];
        } else {
            events = std::atoll(argv[i]);
        }
    }
    fs::create_directories(dir);
    const std::string db = dir + "/events-" + std::to_string(events) + ".mdb";
    if (!fs::exists(db)) {
        std::printf("making %s...\n", db.c_str());
        std::fflush(stdout);
        sampledb::EventsOptions options;
        options.events = events;
        options.days = 730;
        sampledb::createEvents(db + ".part", options);
        fs::rename(db + ".part", db);
    }
    const std::string out = dir + "/out.mdb";
    fs::remove(out);
    const auto drop = [&] { fs::remove(out); };
    const auto compact = [&] { db::DBEngine().CompactDatabase(db, out); };
    const auto copy = [&] { files::copyFile(db, out); };
    // Copy Events of the first of the two years, built directly from the
    // kept rows.
    const auto range = [&] {
        db::DBEngine().CopyKeeping(db, out, "eventi",
                                   "dataevento >= #1/1/2001# AND dataevento <= #12/31/2001#");
    };
    if (!only.empty()) {
        const std::function<void()> work = only == "compact" ? std::function<void()>(compact)
                                           : only == "copy"  ? std::function<void()>(copy)
                                           : only == "range" ? std::function<void()>(range)
                                                             : std::function<void()>();
        if (!work || (mode != "with" && mode != "without")) {
            std::fprintf(stderr, "--only compact|copy|range needs --mode with|without\n");
            return 2;
        }
        progress::Tracker tracker;
        const Took t = timed(mode == "with" ? &tracker : nullptr, work);
        drop();
        std::printf("%s %s: cpu %.3f s, wall %.3f s\n", only.c_str(), mode.c_str(), t.cpu, t.wall);
        return 0;
    }
    std::printf("%lld events, %.0f MB; load average %s\n", events, fs::file_size(db) / 1e6,
                loadAverage().c_str());
    compare("compact", runs, compact, drop);
    compare("copy", runs, copy, drop);
    compare("range", runs, range, drop);
    std::printf("load average at the end %s\n", loadAverage().c_str());
    return 0;
}
