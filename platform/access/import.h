#pragma once

#include <string>
#include <vector>

#include "platform/access/error.h"

namespace accessdb {

// True when the file starts like an Access database: the Jet ("Standard Jet
// DB", .mdb) or ACE ("Standard ACE DB", .accdb) signature at offset 4. A file
// that cannot be read is no Access file.
bool isAccessFile(const std::string& path);

struct TableCount {
    std::string name;  // as the Access file names it (UTF-8)
    long long read = 0;
    long long written = 0;
};

struct ImportResult {
    std::vector<TableCount> tables;  // in the file's catalogue order
    long peakKiB = 0;                // peak memory of the reading process
};

// Copies every user table of the Access file `source` into a new database in
// this program's format at `dest` (see the README: plain SQLite, rollback
// journal). The Access file is only read. The new database is written under a
// temporary name beside `dest`, checked, synced and renamed into place, so a
// failure leaves no `dest`. An existing `dest` is refused (AlreadyExists)
// unless `replace`. Throws ImportError.
ImportResult importAccess(const std::string& source, const std::string& dest, bool replace);

}  // namespace accessdb
