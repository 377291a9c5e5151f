// Access import: rows per second of accessdb::importAccess on each real
// Access file, beside the library's own export tool (mdb-export) reading the
// same tables to /dev/null, the floor for reading them. Best of several runs
// each, side by side, with the peak memory of the import's reading process
// and of this one.
//
//   bench_import DIR [--runs N] [ACCESS_FILE...]
//
// DIR receives the imported databases. Without files, every .mdb and .accdb
// of ../shared/jet beside the project is taken.
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "platform/access/import.h"

// The environment passed to mdb-export through posix_spawnp.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using bench::seconds;

// The real Access files: ../shared/jet from the project's root, the folder
// holding README.md above this program.
std::vector<std::string> sharedJetFiles() {
    char exe[PATH_MAX] = {};
    // readlink does not end its result with a NUL; the zeroed buffer and the size minus one keep a
    // final zero.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::vector<std::string> files;
    if (n <= 0) {
        return files;
    }
    // Walks up from the program's folder until the root, whose path has no relative part. The
    // first folder holding both README.md and platform is the root, and the search stops there
    // even when shared/jet is missing.
    for (fs::path dir = fs::path(exe).parent_path(); dir.has_relative_path();
         dir = dir.parent_path()) {
        if (fs::exists(dir / "README.md") && fs::exists(dir / "platform")) {
            const fs::path jet = dir.parent_path() / "shared" / "jet";
            if (fs::is_directory(jet)) {
                for (const auto& entry : fs::directory_iterator(jet)) {
                    const std::string ext = entry.path().extension().string();
                    if (ext == ".mdb" || ext == ".accdb") {
                        files.push_back(entry.path().string());
                    }
                }
            }
            break;
        }
    }
    // Sorted so that the files always print in the same order.
    std::sort(files.begin(), files.end());
    return files;
}

// mdb-export FILE TABLE > /dev/null, with no shell in between.
void exportTable(const std::string& file, const std::string& table) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only stdout is discarded; mdb-export's errors still reach the terminal.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv = {const_cast<char*>("mdb-export"), const_cast<char*>(file.c_str()),
                               const_cast<char*>(table.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawnp looks mdb-export up on PATH.
    const int rc = posix_spawnp(&pid, "mdb-export", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // Any failure, whether spawn, wait or a non-zero exit, ends the whole bench.
    if (rc != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "mdb-export %s %s failed (is mdbtools installed?)\n", file.c_str(),
                     table.c_str());
        std::exit(1);
    }
}

// Peak RSS of this process, in kilobytes on Linux.
long selfPeakKiB() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_import DIR [--runs N] [ACCESS_FILE...]\n");
        return 2;
    }
    const std::string dir = argv[1];
    int runs = 5;
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            // A value of 0 or anything non-numeric gives 1 run.
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            files.push_back(fs::absolute(argv[i]).string());
        }
    }
    if (files.empty()) {
        files = sharedJetFiles();
    }
    if (files.empty()) {
        std::fprintf(stderr, "no Access files: give some, or put them in ../shared/jet\n");
        return 2;
    }
    fs::create_directories(dir);

    std::printf("%-22s %6s %6s %10s %10s %10s %10s %6s %10s %9s\n", "file", "tables", "rows",
                "import ms", "export ms", "import r/s", "export r/s", "ratio", "reader MiB",
                "self MiB");
    bool withinTargets = true;
    for (const std::string& file : files) {
        // Every file imports to the same path, which is removed once that file is measured.
        const std::string dest = dir + "/imported.mdb";
        accessdb::ImportResult result;
        double bestImport = 1e9;
        for (int run = 0; run < runs; ++run) {
            // Only the time of the best run counts; result keeps the last import, whose tables
            // give the row count and the names to export.
            bestImport = std::min(
                bestImport, seconds([&] { result = accessdb::importAccess(file, dest, true); }));
        }
        long long rows = 0;
        for (const accessdb::TableCount& t : result.tables) {
            rows += t.written;
        }
        double bestExport = 1e9;
        for (int run = 0; run < runs; ++run) {
            // One timing covers exporting every imported table.
            bestExport = std::min(bestExport, seconds([&] {
                                      for (const accessdb::TableCount& t : result.tables) {
                                          exportTable(file, t.name);
                                      }
                                  }));
        }
        fs::remove(dest);
        // For example, 0.30 s of import against 0.20 s of export gives 1.50, within the target of
        // 2.
        const double ratio = bestImport / bestExport;
        const double readerMiB = static_cast<double>(result.peakKiB) / 1024.0;
        const double selfMiB = static_cast<double>(selfPeakKiB()) / 1024.0;
        std::printf("%-22s %6zu %6lld %10.1f %10.1f %10.0f %10.0f %6.2f %10.1f %9.1f\n",
                    fs::path(file).filename().string().c_str(), result.tables.size(), rows,
                    bestImport * 1000, bestExport * 1000, static_cast<double>(rows) / bestImport,
                    static_cast<double>(rows) / bestExport, ratio, readerMiB, selfMiB);
        // A single file over a target marks the whole run as outside.
        withinTargets = withinTargets && ratio <= 2.0 && readerMiB <= 64.0 && selfMiB <= 64.0;
    }
    std::printf(
        "ratio: import time / mdb-export time of the same tables (target <= 2); "
        "best of %d runs\n",
        runs);
    std::printf("%s\n", withinTargets ? "within the targets" : "OUTSIDE the targets");
    // Returns 0 even when the run is outside the targets.
    return 0;
}
