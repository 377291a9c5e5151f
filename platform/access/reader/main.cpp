// orvane-access-reader FD SOURCE WORK: reads the Access file SOURCE into the
// empty SQLite file WORK and reports on descriptor FD (see reader.h). Started
// by the import, never by hand; exits 2 on bad usage.

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/access/reader.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FD SOURCE WORK\n", argc > 0 ? argv[0] : "reader");
        return 2;
    }
    char* end = nullptr;
    errno = 0;
    const long fd = std::strtol(argv[1], &end, 10);
    if (errno != 0 || end == argv[1] || *end != '\0' || fd < 0 || fd > 1 << 20) {
        std::fprintf(stderr, "%s: bad descriptor '%s'\n", argv[0], argv[1]);
        return 2;
    }
    return accessdb::readAccess(argv[2], argv[3], static_cast<int>(fd));
}
