#pragma once

// Reads the pages of a database file directly, without SQLite, for the
// rows a damaged b-tree no longer leads to. Works on the documented file
// format only (header, b-tree pages, varints, records, overflow chains) and
// trusts nothing it reads: every page is visited at most once, every offset
// is checked against the page, and overflow chains are cut at the length
// their payload needs.

#include <cstdint>
#include <string>
#include <vector>

namespace db::detail {

// One value of a record, as stored.
struct StoredValue {
    enum class Type { Null, Integer, Real, Text, Blob };
    Type type = Type::Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes;  // text (in the file's encoding) or blob
};

struct StoredRow {
    std::int64_t rowid = 0;
    std::vector<StoredValue> values;
};

// The rows of one table-leaf page; `unreadable` counts the cells whose
// record could not be decoded (a cut overflow chain, a malformed header).
struct LeafRows {
    std::vector<StoredRow> rows;
    long long unreadable = 0;
};

class PageReader {
public:
    // Opens the file read-only; throws DbError(IoError) when it cannot be
    // read, DbError(NotADatabase) when its header is not a database's.
    explicit PageReader(const std::string& path);
    ~PageReader();
    PageReader(const PageReader&) = delete;
    PageReader& operator=(const PageReader&) = delete;

    // 1 UTF-8, 2 UTF-16le, 3 UTF-16be.
    int encoding() const { return m_encoding; }
    std::uint32_t pageCount() const { return m_pageCount; }

    // Follows every b-tree from its root page and the freelist, each page
    // at most once. Afterwards leavesOf() gives the table-leaf pages found
    // under a root, broken() tells whether a page under it could not be
    // read as a b-tree page, and orphanLeaves() lists the table-leaf pages
    // that nothing leads to (and that are not free).
    void walk(const std::vector<std::uint32_t>& roots);
    const std::vector<std::uint32_t>& leavesOf(std::uint32_t root) const;
    bool broken(std::uint32_t root) const;
    std::vector<std::uint32_t> orphanLeaves();

    // The rows of a table-leaf page (empty for any other page).
    LeafRows readLeaf(std::uint32_t page);

private:
    enum Mark : std::uint8_t { kUnseen, kInTree, kFree };
    struct Tree {
        std::uint32_t root;
        std::vector<std::uint32_t> leaves;
        bool broken = false;
    };

    bool load(std::uint32_t page, std::vector<std::uint8_t>& into);
    void walkTree(Tree& tree);
    void walkFreelist(std::uint32_t firstTrunk);
    bool readPayload(const std::uint8_t* page, std::size_t cell, std::uint64_t size,
                     std::size_t local, std::string& payload);
    bool decodeRecord(const std::string& payload, StoredRow& row) const;

    int m_fd = -1;
    std::uint32_t m_pageSize = 0;
    std::uint32_t m_usable = 0;
    std::uint32_t m_pageCount = 0;
    int m_encoding = 1;
    std::vector<std::uint8_t> m_marks;
    std::vector<Tree> m_trees;
    std::vector<std::uint8_t> m_buffer;
    std::vector<std::uint8_t> m_overflow;
};

}  // namespace db::detail
