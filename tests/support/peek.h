#pragma once

#include <string>
#include <vector>

namespace testing_support {

// Direct reads and writes of a database file with SQLite, outside the
// program's engine, to arrange a fixture or check what a command left on
// disk. Each call opens and closes a connection of its own.

// The rows of a query, columns joined by '|', a null as "<null>". Throws
// std::runtime_error when the file or the query cannot be read.
std::vector<std::string> query(const std::string& path, const std::string& sql);
void exec(const std::string& path, const std::string& sql);

// The first column of the first row as a number; -1 when the file is no
// readable database (held exclusively by someone, say) or the query fails.
long long queryNumber(const std::string& path, const std::string& sql);

// True when the whole file checks out, not only the pages a count reads.
bool intact(const std::string& path);

}  // namespace testing_support
