#pragma once

#include <functional>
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

// How far an import has come: the table being read (as the Access file names
// it), the rows read of it so far and the rows the file says it holds.
struct ImportProgress {
    std::string table;
    int tableNumber = 0;  // 1-based, in the file's catalogue order
    long long rows = 0;
    long long total = 0;
    // Every table read: the new database is now checked, synced and put in
    // place. The last call, and the last chance to stop.
    bool finishing = false;
};

// Called often while the import runs (at least a few times a second, also
// while the reader is silent). It may throw to stop the import: the reader is
// ended and the work file removed, so nothing is left, and the exception goes
// on to the caller.
using ImportWatcher = std::function<void(const ImportProgress&)>;

// Copies every user table of the Access file `source` into a new database in
// this program's format at `dest` (see the README: plain SQLite, rollback
// journal). The Access file is only read. The new database is written under a
// temporary name beside `dest`, checked, synced and renamed into place, so a
// failure leaves no `dest`. An existing `dest` is refused (AlreadyExists)
// unless `replace`; `dest` may never be the Access file itself. Throws
// ImportError, or what `watch` threw.
ImportResult importAccess(const std::string& source, const std::string& dest, bool replace,
                          const ImportWatcher& watch = {});

}  // namespace accessdb
