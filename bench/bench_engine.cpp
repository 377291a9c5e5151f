// Database engine figures on large events databases, side by side:
//   - opening a data source on `eventi`: time, and the peak memory of a fresh
//     process that does nothing but open it (it must not grow with the table);
//   - CompactDatabase against the sqlite3 shell's VACUUM INTO followed by a
//     sync of the new file (the same work done by the reference tool).
//
// Usage: bench_engine [folder] [--sizes 1000000,5000000] [--runs 3]
// The generated databases are kept in the folder (default: a folder under the
// system's temporary directory) and reused by later runs.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/db/datasource.h"
#include "platform/db/engine.h"
#include "platform/db/recordset.h"
#include "tools/sampledb.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string sqlQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    }
    return quoted + "'";
}

void openOnly(const std::string& path) {
    db::DataSource source("Eventi Source", "eventi", true, false);
    source.setDatabaseName(path);
    source.Refresh();
    if (source.recordset().EOF_()) {
        std::fprintf(stderr, "no events in %s\n", path.c_str());
    }
}

// Peak resident memory of this process (VmHWM, in kB). Read inside the
// process: the rusage of a forked child would count the parent's pages it
// started with.
long peakKb() {
    FILE* status = std::fopen("/proc/self/status", "r");
    long kb = -1;
    char line[256];
    while (status && std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) {
            break;
        }
    }
    if (status) {
        std::fclose(status);
    }
    return kb;
}

// Peak resident memory (MB) of a fresh copy of this program run with `args`.
double childPeakMb(const std::vector<std::string>& args) {
    std::string command = shellQuote(std::filesystem::read_symlink("/proc/self/exe").string());
    for (const auto& a : args) {
        command += " " + shellQuote(a);
    }
    FILE* child = popen(command.c_str(), "r");
    long kb = -1;
    if (!child || std::fscanf(child, "%ld", &kb) != 1) {
        std::fprintf(stderr, "child %s failed\n", command.c_str());
    }
    if (child) {
        pclose(child);
    }
    return kb / 1024.0;
}

std::string ensureEvents(const std::string& folder, std::int64_t events) {
    std::string path = folder + "/events-" + std::to_string(events) + ".mdb";
    if (std::filesystem::exists(path)) {
        return path;
    }
    std::fprintf(stderr, "generating %s ...\n", path.c_str());
    std::string partial = path + ".part";
    std::filesystem::remove(partial);
    sampledb::EventsOptions options;
    options.events = events;
    options.firstDay = "2000-01-01";
    options.days = 731;
    sampledb::createEvents(partial, options);
    std::filesystem::rename(partial, path);  // a half-made file is never reused
    return path;
}

struct Row {
    std::int64_t events;
    double fileMb;
    double openMs;
    double openRssMb;
    double compactS;
    double shellS;
};

Row measure(const std::string& folder, std::int64_t events, int runs) {
    Row row{};
    row.events = events;
    std::string path = ensureEvents(folder, events);
    row.fileMb = std::filesystem::file_size(path) / 1e6;

    std::vector<double> opens;
    for (int i = 0; i < std::max(runs, 5); ++i) {
        auto start = Clock::now();
        openOnly(path);
        opens.push_back(secondsSince(start) * 1000);
    }
    row.openMs = median(opens);
    row.openRssMb = childPeakMb({"--open-only", path});

    std::string ours = folder + "/compact-engine.mdb";
    std::string shell = folder + "/compact-shell.mdb";
    std::string command = "sqlite3 " + shellQuote(path) + " " +
                          shellQuote("VACUUM INTO " + sqlQuote(shell)) + " && sync " +
                          shellQuote(shell);
    std::vector<double> engineTimes, shellTimes;
    for (int i = 0; i < runs; ++i) {
        // Alternate which goes first so neither always gets the warmer cache.
        for (int turn = 0; turn < 2; ++turn) {
            bool engineTurn = (turn == 0) == (i % 2 == 0);
            std::filesystem::remove(ours);
            std::filesystem::remove(shell);
            auto start = Clock::now();
            if (engineTurn) {
                db::DBEngine().CompactDatabase(path, ours);
                engineTimes.push_back(secondsSince(start));
            } else {
                if (std::system(command.c_str()) != 0) {
                    std::fprintf(stderr, "shell command failed: %s\n", command.c_str());
                }
                shellTimes.push_back(secondsSince(start));
            }
        }
    }
    std::filesystem::remove(ours);
    std::filesystem::remove(shell);
    row.compactS = median(engineTimes);
    row.shellS = median(shellTimes);
    return row;
}

std::vector<std::int64_t> parseSizes(const std::string& text) {
    std::vector<std::int64_t> sizes;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t comma = text.find(',', start);
        sizes.push_back(std::stoll(text.substr(start, comma - start)));
        start = comma == std::string::npos ? text.size() : comma + 1;
    }
    return sizes;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "--open-only") {
        openOnly(args[1]);
        std::printf("%ld\n", peakKb());
        return 0;
    }
    if (args.size() == 1 && args[0] == "--baseline") {
        std::printf("%ld\n", peakKb());
        return 0;
    }
    std::string folder = (std::filesystem::temp_directory_path() / "orvane-bench-engine").string();
    std::vector<std::int64_t> sizes = {1000000, 5000000};
    int runs = 3;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--sizes" && i + 1 < args.size()) {
            sizes = parseSizes(args[++i]);
        } else if (args[i] == "--runs" && i + 1 < args.size()) {
            runs = std::max(1, std::stoi(args[++i]));
        } else {
            folder = args[i];
        }
    }
    std::filesystem::create_directories(folder);

    std::printf("folder: %s, runs: %d\n", folder.c_str(), runs);
    std::printf("baseline peak RSS of this program doing nothing: %.1f MB\n\n",
                childPeakMb({"--baseline"}));
    std::printf("%10s %9s %9s %13s %11s %10s %7s\n", "events", "file MB", "open ms", "open RSS MB",
                "compact s", "shell s", "ratio");
    for (std::int64_t events : sizes) {
        Row r = measure(folder, events, runs);
        std::printf("%10lld %9.1f %9.2f %13.1f %11.2f %10.2f %7.3f\n",
                    static_cast<long long>(r.events), r.fileMb, r.openMs, r.openRssMb, r.compactS,
                    r.shellS, r.compactS / r.shellS);
        std::fflush(stdout);
    }
    std::printf("\ntargets: open RSS < 50 MB and the same for every size; ratio <= 1.1\n");
    return 0;
}
