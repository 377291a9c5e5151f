#pragma once

#include <functional>
#include <string>

#include "platform/db/error.h"

namespace db {

// The engine object: whole-file operations.
class DBEngine {
public:
    // Writes a compacted copy of sourcePath under newPath and syncs it to
    // disk before returning. The source must not be held open by anyone (it
    // is locked exclusively while it is read). newPath must not exist
    // (AlreadyExists). A failure leaves no file under newPath.
    void CompactDatabase(const std::string& sourcePath, const std::string& newPath);

    // Repairs a database in place: keeps every row that can still be read,
    // rebuilds the indexes, and replaces the file only once the repaired copy
    // is complete and synced. A file that is not a database: NotADatabase.
    void RepairDatabase(const std::string& path);
};

}  // namespace db
