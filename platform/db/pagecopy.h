#pragma once

// Copies chosen rows of a table from a database file into the same, still
// empty, table of a file being built, as they are stored: each cell of the
// source's leaf pages goes across byte for byte (its overflow chain with
// it), packed into full new leaf pages, and interior pages are built over
// them. No record is decoded and encoded again, which is where an
// INSERT ... SELECT of a range spends most of its time; and an index whose
// keys come in rowid order is built from the new leaves without the sort
// that CREATE INDEX does.
//
// Nothing read from the source is trusted: every page is read at most once,
// every offset is checked against its page, the rowids must rise, and the
// rows copied must be exactly the rows SQLite itself names. Anything else
// and the target is left as it was, for the caller to copy the rows through
// SQLite instead.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct sqlite3;

namespace db::detail {

struct TablePages {
    std::string path;
    std::uint32_t root = 0;  // the table's root page
};

struct PagesCopied {
    bool done = false;
    std::string reason;  // why the rows were not copied, when not done
    long long rows = 0;
};

// An index of the table that the copy may build itself from the rows it
// copies: of one column, by the column's place in the table's records,
// ascending in binary order, of every row (no WHERE). It is built when the
// file is UTF-8 and every value is text or null, each small enough to stay
// on its page, and the keys come in order as the rows do (events written in
// date order); otherwise it is left empty for the caller to fill.
struct IndexPages {
    std::uint32_t root = 0;  // its empty root in the target
    std::size_t column = 0;
    bool built = false;  // set by the copy
};

// Gives the next rowid to keep, each larger than the one before; false once
// there is none.
using NextRowid = std::function<bool(std::int64_t& rowid)>;

// Copies the rows of the table at `sourceRoot` in the main file of the
// connection `source` whose rowids lie in [first, last] and are named by
// `nextKept` into `target`'s table, then builds those of `indexes` it can.
// The source connection must hold its file in a read transaction meanwhile;
// the pages are read through that connection's own file handle, which keeps
// its locks. The target must be a file this program is building, with no
// connection in a transaction on it, the source's page size and encoding,
// no reserved bytes, no auto-vacuum, an empty table at `target.root` and
// empty indexes at the roots given. Its pages are appended, and its
// header's page count and change counter updated so that a connection's
// next transaction sees them. Not done (and the target as it was) when a
// file is not of that shape or the source's pages do not hold exactly the
// rows named. Throws DbError when the target cannot be written, and
// whatever `nextKept` throws.
PagesCopied copyTablePages(sqlite3* source, std::uint32_t sourceRoot, const TablePages& target,
                           std::int64_t first, std::int64_t last, const NextRowid& nextKept,
                           std::vector<IndexPages>& indexes);

}  // namespace db::detail
