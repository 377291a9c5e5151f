#pragma once

// Private to platform/db: a way for SQLite to write a new file in large
// pieces.

#include <string>

namespace db::detail {

// The name of an SQLite file system (registered on first use) that writes
// database files through a buffer of its own: pages written one after
// another, as a file built from scratch gets them, reach the disk layer as
// one large write instead of one call per page. Per-call costs of the file
// system are most of what writing a new file costs. Reads see what was
// written; a sync (or closing) writes the buffer out first. Only for files
// this program builds itself, never for an operator's file in place.
const char* bufferedVfs();

// How many times so far buffered pages could not be written. SQLite does
// not look at what a close or an unlock returns, which is where the last
// pages go out when nothing syncs, so whoever builds a file through the
// buffer checks this did not move (see BufferedWriteCheck).
long long bufferedWriteFailures();

// Throws DbError(IoError) for `path` when buffered pages failed to reach
// the file while the object lived.
class BufferedWriteCheck {
public:
    BufferedWriteCheck() : m_before(bufferedWriteFailures()) {}
    void verify(const std::string& path) const;

private:
    long long m_before;
};

}  // namespace db::detail
