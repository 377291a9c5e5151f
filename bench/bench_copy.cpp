// Whole-database copy: files::copyFile against `cp` followed by `sync` of the
// target, both durable on return. Best of three runs each, side by side.
//
//   bench_copy DIR    (the event databases are generated into DIR once and
//                      reused by later runs)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/timing.h"
#include "platform/fs/fs.h"
#include "tools/sampledb.h"

namespace {

using bench::seconds;

// Wraps s in single quotes for /bin/sh and turns each embedded quote into '\'' (close, escaped
// quote, reopen); for example, it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_copy DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::filesystem::create_directories(dir);
    const struct {
        const char* name;
        std::int64_t events;
    } sizes[] = {{"1M events", 1000000}, {"5M events", 5000000}};

    // The header widths match the row format below; the 14-wide copyFile column equals %12.3f plus
    // " s".
    std::printf("%-10s %10s %14s %14s %7s\n", "database", "MB", "files::copyFile", "cp+sync",
                "ratio");
    for (const auto& s : sizes) {
        const std::string src = dir + "/events-" + std::to_string(s.events) + ".mdb";
        if (!std::filesystem::exists(src)) {
            std::fprintf(stderr, "generating %s...\n", src.c_str());
            sampledb::createEvents(src, {s.events, "2000-01-01", 3650, 42});
        }
        const std::string ours = dir + "/copy-fs.mdb";
        const std::string theirs = dir + "/copy-cp.mdb";
        const std::string cp =
            "cp " + quoted(src) + " " + quoted(theirs) + " && sync " + quoted(theirs);
        // Both start above any plausible time, so the first run's figure always becomes the best.
        double bestOurs = 1e9;
        double bestCp = 1e9;
        for (int run = 0; run < 3; ++run) {
            // Each run writes a new file, as the program's copies do.
            std::filesystem::remove(ours);
            std::filesystem::remove(theirs);
            ::sync();
            // The sync just before leaves no earlier dirty pages to be flushed during either timed
            // copy.
            bestOurs = std::min(bestOurs, seconds([&] { files::copyFile(src, ours); }));
            // A failed cp stops the whole benchmark, since its time would not be that of a full
            // copy.
            bestCp = std::min(bestCp, seconds([&] {
                                  if (std::system(cp.c_str()) != 0) {
                                      std::fprintf(stderr, "cp failed\n");
                                      std::exit(1);
                                  }
                              }));
        }
        std::filesystem::remove(ours);
        std::filesystem::remove(theirs);
        // Size in MiB, dividing by 1 << 20 = 1048576 bytes.
        const double mb = static_cast<double>(std::filesystem::file_size(src)) / (1 << 20);
        // A ratio below 1 means files::copyFile was faster; for example, 0.90 s against 1.00 s
        // prints 0.90.
        std::printf("%-10s %10.0f %12.3f s %12.3f s %7.2f\n", s.name, mb, bestOurs, bestCp,
                    bestOurs / bestCp);
    }
    // The target is only printed, not checked: the exit code does not depend on the ratio.
    std::printf("target: files::copyFile <= 1.10 x cp+sync\n");
    return 0;
}
