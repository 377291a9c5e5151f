// make-sample-dbs: builds sample databases for the demo, the tests and the
// benchmarks.
//
//   make-sample-dbs DIR                      demo folder (see the README)
//   make-sample-dbs --events N [--days D] [--seed S] [--first YYYY-MM-DD] FILE
//   make-sample-dbs --operators FILE         the demo operators
//   make-sample-dbs --operators-empty FILE   an empty operators table
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "tools/sampledb.h"

namespace {

// Status 2 marks a command-line mistake; a failure while building returns 1 from the catch in
// main.
int usage() {
    std::fputs(
        "usage: make-sample-dbs DIR\n"
        "       make-sample-dbs --events N [--days D] [--seed S] [--first YYYY-MM-DD] FILE\n"
        "       make-sample-dbs --operators FILE\n"
        "       make-sample-dbs --operators-empty FILE\n",
        stderr);
    return 2;
}

// The whole text must be a base-10 number. "12x" leaves end on 'x' and fails, and empty text
// leaves end at the start and fails.
bool toNumber(const char* text, long long& out) {
    char* end = nullptr;
    out = std::strtoll(text, &end, 10);
    return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // A single argument that does not start with '-' is taken as the demo folder.
        if (argc == 2 && argv[1][0] != '-') {
            sampledb::createDemoFolder(argv[1]);
            std::printf("demo databases written to %s\n", argv[1]);
            return 0;
        }
        // Both operator forms need exactly one file argument; with any other count they fall to
        // the loop below, which rejects the option as unknown.
        if (argc == 3 && std::string(argv[1]) == "--operators-empty") {
            sampledb::createOperators(argv[2], {});
            return 0;
        }
        if (argc == 3 && std::string(argv[1]) == "--operators") {
            sampledb::createOperators(argv[2], sampledb::demoOperators());
            return 0;
        }
        sampledb::EventsOptions options;
        const char* file = nullptr;
        bool events = false;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            long long n = 0;
            // A numeric option needs a following value; given as the last argument, it falls
            // through to the branches below and ends in usage().
            if (i + 1 < argc && (arg == "--events" || arg == "--days" || arg == "--seed")) {
                // Negative numbers are refused here; 0 days passes this check but makes
                // createEvents() throw, so the run exits with status 1.
                if (!toNumber(argv[++i], n) || n < 0) {
                    return usage();
                }
                if (arg == "--events") {
                    options.events = n;
                    events = true;
                } else if (arg == "--days") {
                    options.days = static_cast<int>(n);
                } else {
                    options.seed = static_cast<std::uint32_t>(n);
                }
            } else if (i + 1 < argc && arg == "--first") {
                // The day is not checked here: parseDay() rejects a bad one during createEvents(),
                // and the catch below reports it.
                options.firstDay = argv[++i];
            } else if (!file && arg[0] != '-') {
                file = argv[i];
            } else {
                return usage();
            }
        }
        // --events is required even with a value of 0, since only that option sets the events
        // flag.
        if (!events || !file) {
            return usage();
        }
        // Times the whole build, including the index creation and the commit.
        const auto start = std::chrono::steady_clock::now();
        sampledb::createEvents(file, options);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%lld events over %d days written to %s in %.1f s\n",
                    static_cast<long long>(options.events), options.days, file, took.count());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-sample-dbs: %s\n", e.what());
        return 1;
    }
}
