#pragma once

#include <string>

namespace accessdb {

// The reading side of the import, run only by the program
// orvane-access-reader, which the import starts afresh for every file (see
// import.cpp for why it is a program of its own).
//
// Reads every user table of the Access file `source` into `work`, an empty
// SQLite file that the importing side created, and reports on the descriptor
// `fd`, one line per message, fields separated by tabs:
//   T name            a table starts (as the Access file names it)
//   N rows            the rows the file says the table holds
//   P rows            rows read of it so far (every 512)
//   C read written    the table is done
//   E number text     reading failed with this ImportError; the last line
//   K kib             everything was read; the reader's peak memory; the last line
// Returns the reader's exit code: 0 after K, 1 after E. When the pipe is gone
// (the importing side ended) the process ends at once with 3.
int readAccess(const std::string& source, const std::string& work, int fd);

}  // namespace accessdb
