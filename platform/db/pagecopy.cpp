#include "platform/db/pagecopy.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "platform/db/error.h"
#include "platform/db/fileformat.h"
#include "platform/fs/fs.h"

namespace db::detail {

namespace {

using namespace format;

// Unwinds a copy that cannot go on, with the reason for the debug log.
struct Refused {
    std::string why;
};

std::uint32_t pageSizeOf(const std::uint8_t* header) {
    const std::uint32_t size = get16(header + 16) == 1 ? 65536 : get16(header + 16);
    const bool powerOfTwo = size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
    return powerOfTwo ? size : 0;
}

std::size_t varintLength(std::uint64_t value) {
    std::uint8_t scratch[9];
    return putVarint(scratch, value);
}

DbError writeError(const std::string& path, int saved) {
    if (saved == ENOSPC || saved == EDQUOT || saved == EFBIG) {
        return DbError(err::DiskFull, "Not enough space on disk to write '" + path + "'.");
    }
    return DbError(err::IoError,
                   "Disk or network error on '" + path + "' (" + std::strerror(saved) + ").");
}

// The source file, read a page at a time through its connection's own
// file handle: a descriptor of our own, once closed, would drop every lock
// this process holds on the file (POSIX record locks are the process's, not
// the descriptor's), and with them the hold that keeps others from writing
// it. Each page is read at most once, so that no cycle of pages can keep
// the copy going.
class SourcePages {
public:
    explicit SourcePages(sqlite3* db) {
        sqlite3_int64 size = 0;
        std::uint8_t header[100];
        if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &m_file) != SQLITE_OK ||
            m_file == nullptr || m_file->pMethods == nullptr ||
            m_file->pMethods->xFileSize(m_file, &size) != SQLITE_OK ||
            m_file->pMethods->xRead(m_file, header, sizeof header, 0) != SQLITE_OK) {
            throw Refused{"the source cannot be read page by page"};
        }
        m_pageSize = pageSizeOf(header);
        if (m_pageSize == 0 || header[20] != 0) {
            throw Refused{"the source's pages keep reserved bytes"};
        }
        // Pages past the header's count are not part of the database.
        auto pages = static_cast<std::uint64_t>(size) / m_pageSize;
        const std::uint32_t counted = get32(header + 28);
        if (counted > 0 && get32(header + 24) == get32(header + 92)) {
            pages = std::min<std::uint64_t>(pages, counted);
        }
        m_pageCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(pages, 0x7FFFFFFF));
        m_encoding = get32(header + 56);
        m_seen.assign(std::size_t{m_pageCount} + 1, false);
    }

    std::uint32_t pageSize() const { return m_pageSize; }
    std::uint32_t pageCount() const { return m_pageCount; }
    std::uint32_t encoding() const { return m_encoding; }

    // Page `number` into `into`, refused when it is page 1 (the schema's),
    // outside the file, or already read.
    void load(std::uint32_t number, std::vector<std::uint8_t>& into) {
        if (number < 2 || number > m_pageCount || m_seen[number]) {
            throw Refused{"a page of the table is out of place (page " + std::to_string(number) +
                          ")"};
        }
        m_seen[number] = true;
        into.resize(m_pageSize);
        const auto offset = static_cast<sqlite3_int64>(number - 1) * m_pageSize;
        if (m_file->pMethods->xRead(m_file, into.data(), static_cast<int>(m_pageSize), offset) !=
            SQLITE_OK) {
            throw Refused{"page " + std::to_string(number) + " cannot be read"};
        }
    }

private:
    sqlite3_file* m_file = nullptr;
    std::uint32_t m_pageSize = 0;
    std::uint32_t m_pageCount = 0;
    std::uint32_t m_encoding = 0;
    std::vector<bool> m_seen;
};

// The file being built: pages appended after its last one, written in large
// pieces; until finish() its header and existing pages are untouched, so
// undo() gives back the file as it was.
class TargetPages {
public:
    explicit TargetPages(const std::string& path)
        : m_path(path), m_fd(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
        struct stat st {};
        if (m_fd.get() < 0 || ::fstat(m_fd.get(), &st) != 0 ||
            ::pread(m_fd.get(), m_header, sizeof m_header, 0) !=
                static_cast<ssize_t>(sizeof m_header)) {
            throw Refused{"the new file cannot be written page by page"};
        }
        m_pageSize = pageSizeOf(m_header);
        if (m_pageSize == 0 || m_header[20] != 0) {
            throw Refused{"the new file's pages keep reserved bytes"};
        }
        if (get32(m_header + 52) != 0) {
            throw Refused{"the file uses auto-vacuum"};
        }
        const auto size = static_cast<std::uint64_t>(st.st_size);
        m_pageCount = static_cast<std::uint32_t>(size / m_pageSize);
        if (size % m_pageSize != 0 || get32(m_header + 24) != get32(m_header + 92) ||
            get32(m_header + 28) != m_pageCount) {
            throw Refused{"the new file's size is not its header's"};
        }
        m_originalSize = static_cast<off_t>(size);
        m_next = m_pageCount + 1;
    }

    std::uint32_t pageSize() const { return m_pageSize; }
    std::uint32_t pageCount() const { return m_pageCount; }
    std::uint32_t encoding() const { return get32(m_header + 56); }
    std::uint32_t nextPage() const { return m_next; }

    void read(std::uint32_t number, std::vector<std::uint8_t>& into) {
        into.resize(m_pageSize);
        if (number < 2 || number > m_pageCount ||
            ::pread(m_fd.get(), into.data(), m_pageSize,
                    static_cast<off_t>(number - 1) * m_pageSize) !=
                static_cast<ssize_t>(m_pageSize)) {
            throw Refused{"the new file's table cannot be read"};
        }
    }

    // Appends a page; returns its number.
    std::uint32_t append(const std::uint8_t* page) {
        if (m_next == 0x7FFFFFFF) {
            throw DbError(err::DiskFull, "The database '" + m_path + "' would grow too large.");
        }
        m_pending.insert(m_pending.end(), page, page + m_pageSize);
        const std::uint32_t number = m_next++;
        if (m_pending.size() >= kPiece) {
            flush();
        }
        return number;
    }

    // Writes a page over one the file had (the table's root).
    void writeAt(std::uint32_t number, const std::uint8_t* page) {
        flush();
        // The page as the file had it, for undo: only roots come here.
        if (number <= m_pageCount &&
            std::none_of(m_replaced.begin(), m_replaced.end(),
                         [&](const auto& saved) { return saved.first == number; })) {
            m_replaced.emplace_back(number, std::vector<std::uint8_t>());
            readBack(number, m_replaced.back().second);
        }
        writeAll(page, m_pageSize, static_cast<off_t>(number - 1) * m_pageSize);
    }

    // Tells SQLite the file has grown: the page count, and a new change
    // counter so that a connection's cached pages are read again.
    void finish() {
        flush();
        const std::uint32_t counter = get32(m_header + 24) + 1;
        put32(m_header + 24, counter);
        put32(m_header + 92, counter);
        put32(m_header + 96, SQLITE_VERSION_NUMBER);
        put32(m_header + 28, m_next - 1);
        writeAll(m_header, sizeof m_header, 0);
    }

    void undo() {
        rollBack(m_pageCount + 1);
        for (const auto& [number, page] : m_replaced) {
            writeAll(page.data(), m_pageSize, static_cast<off_t>(number - 1) * m_pageSize);
        }
        m_replaced.clear();
    }

    // The page the next append gets: a point to roll back to.
    std::uint32_t mark() const { return m_next; }

    // Drops every page appended since `mark`.
    void rollBack(std::uint32_t mark) {
        flush();
        if (::ftruncate(m_fd.get(), static_cast<off_t>(mark - 1) * m_pageSize) != 0) {
            throw writeError(m_path, errno);
        }
        m_next = mark;
    }

    // A page appended earlier, read back.
    void readBack(std::uint32_t number, std::vector<std::uint8_t>& into) {
        if (number >= m_next - m_pending.size() / m_pageSize) {
            flush();
        }
        into.resize(m_pageSize);
        if (::pread(m_fd.get(), into.data(), m_pageSize,
                    static_cast<off_t>(number - 1) * m_pageSize) !=
            static_cast<ssize_t>(m_pageSize)) {
            throw writeError(m_path, EIO);
        }
    }

    // SQLite writes a 0 or a 1 as a record field of no bytes from this
    // format on, and so must an index built here.
    bool currentFormat() const { return get32(m_header + 44) == 4; }

private:
    static constexpr std::size_t kPiece = std::size_t{1} << 20;

    void flush() {
        if (m_pending.empty()) {
            return;
        }
        const auto pages = static_cast<std::uint32_t>(m_pending.size() / m_pageSize);
        const std::uint32_t firstPage = m_next - pages;
        writeAll(m_pending.data(), m_pending.size(),
                 static_cast<off_t>(firstPage - 1) * m_pageSize);
        m_pending.clear();
    }

    void writeAll(const std::uint8_t* data, std::size_t size, off_t offset) {
        while (size > 0) {
            const ssize_t n = ::pwrite(m_fd.get(), data, size, offset);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                throw writeError(m_path, n < 0 ? errno : ENOSPC);
            }
            data += n;
            size -= static_cast<std::size_t>(n);
            offset += n;
        }
    }

    std::string m_path;
    files::Fd m_fd;
    std::uint8_t m_header[100] = {};
    std::uint32_t m_pageSize = 0;
    std::uint32_t m_pageCount = 0;
    std::uint32_t m_next = 0;
    off_t m_originalSize = 0;
    std::vector<std::uint8_t> m_pending;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> m_replaced;
};

// Builds the new table's b-tree bottom up as the cells come: leaves packed
// as full as they go, each level of interior pages filled as its children
// are written, and the one page left at the top made the table's root. Only
// a page or two per level is held, however many rows there are.
class TreeBuilder {
public:
    TreeBuilder(TargetPages& target, std::uint32_t root)
        : m_target(target), m_root(root), m_usable(target.pageSize()) {
        reset();
    }

    void add(const std::uint8_t* cell, std::size_t size, std::int64_t rowid) {
        if (8 + 2 * (m_cells + 1) + (m_usable - m_content) + size > m_usable) {
            seal();
        }
        m_content -= size;
        std::memcpy(&m_page[m_content], cell, size);
        put16(&m_page[8 + 2 * m_cells], static_cast<std::uint32_t>(m_content));
        ++m_cells;
        m_largest = rowid;
    }

    // The leaves written, in rowid order.
    const std::vector<std::uint32_t>& leaves() const { return m_leaves; }

    void finish() {
        seal();
        if (m_held.empty()) {
            return;  // no row: the root stays the empty leaf it is
        }
        if (m_levels.empty()) {
            m_target.writeAt(m_root, m_held.data());  // one leaf: the root
            m_leaves.push_back(m_root);
            return;
        }
        addLeaf();
        for (std::size_t level = 0;; ++level) {
            std::vector<Child> held = std::move(m_levels[level].held);
            std::vector<Child> current = std::move(m_levels[level].current);
            // A page with one child only would hold no cell.
            if (!held.empty() && current.size() == 1) {
                current.insert(current.begin(), held.back());
                held.pop_back();
            }
            // A level that never filled a page fed none above it: the top.
            if (held.empty()) {
                m_target.writeAt(m_root, interior(current).data());
                return;
            }
            writeGroup(level, held);
            writeGroup(level, current);
        }
    }

private:
    struct Child {
        std::uint32_t page;
        std::int64_t largest;  // the largest rowid under it
    };

    // The children of one level's pages: those of a full page not written
    // yet (so that its last child can still move to the page after it),
    // and those of the page being filled.
    struct Level {
        std::vector<Child> held;
        std::vector<Child> current;
        std::size_t used = 12;  // bytes of the page being filled
    };

    void reset() {
        m_page.assign(m_target.pageSize(), 0);
        m_cells = 0;
        m_content = m_usable;
    }

    // Ends the leaf being filled. Each leaf is written only once the next
    // one is full, so that the last one, when it is the only one, can go to
    // the root instead.
    void seal() {
        if (m_cells == 0) {
            return;
        }
        m_page[0] = kTableLeaf;
        put16(&m_page[3], static_cast<std::uint32_t>(m_cells));
        put16(&m_page[5], static_cast<std::uint32_t>(m_content == 65536 ? 0 : m_content));
        if (!m_held.empty()) {
            addLeaf();
        }
        m_held.swap(m_page);
        m_heldLargest = m_largest;
        reset();
    }

    void addLeaf() {
        m_leaves.push_back(m_target.append(m_held.data()));
        addChild(0, {m_leaves.back(), m_heldLargest});
    }

    void addChild(std::size_t level, Child child) {
        if (m_levels.size() == level) {
            m_levels.emplace_back();
        }
        if (!m_levels[level].current.empty()) {
            // The child before becomes a cell: its page and its key.
            const std::size_t cell = 2 + 4 + varintLength(m_levels[level].current.back().largest);
            if (m_levels[level].used + cell > m_usable) {
                if (!m_levels[level].held.empty()) {
                    writeGroup(level, m_levels[level].held);
                }
                m_levels[level].held = std::move(m_levels[level].current);
                m_levels[level].current = {child};
                m_levels[level].used = 12;
                return;
            }
            m_levels[level].used += cell;
        }
        m_levels[level].current.push_back(child);
    }

    // Writes an interior page over `children` and hands it to the level up.
    void writeGroup(std::size_t level, const std::vector<Child>& children) {
        const Child page{m_target.append(interior(children).data()), children.back().largest};
        addChild(level + 1, page);
    }

    std::vector<std::uint8_t> interior(const std::vector<Child>& children) const {
        std::vector<std::uint8_t> page(m_target.pageSize(), 0);
        std::size_t content = m_usable;
        const std::size_t cells = children.size() - 1;
        for (std::size_t i = 0; i < cells; ++i) {
            std::uint8_t cell[13];
            put32(cell, children[i].page);
            const std::size_t size =
                4 + putVarint(cell + 4, static_cast<std::uint64_t>(children[i].largest));
            content -= size;
            std::memcpy(&page[content], cell, size);
            put16(&page[12 + 2 * i], static_cast<std::uint32_t>(content));
        }
        page[0] = kTableInterior;
        put16(&page[3], static_cast<std::uint32_t>(cells));
        put16(&page[5], static_cast<std::uint32_t>(content == 65536 ? 0 : content));
        put32(&page[8], children.back().page);
        return page;
    }

    TargetPages& m_target;
    std::uint32_t m_root;
    std::size_t m_usable;
    std::vector<std::uint8_t> m_page;
    std::size_t m_cells = 0;
    std::size_t m_content = 0;
    std::int64_t m_largest = 0;
    std::vector<std::uint8_t> m_held;
    std::int64_t m_heldLargest = 0;
    std::vector<Level> m_levels;  // the interior levels, from the leaves' parents up
    std::vector<std::uint32_t> m_leaves;
};

// The bytes of a record field of serial type `type`; -1 for the types no
// record holds.
long long fieldLength(std::uint64_t type) {
    static constexpr long long kFixed[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, -1, -1};
    return type < 12 ? kFixed[type] : static_cast<long long>((type - 12) / 2);
}

// Builds an index of one text column in binary order from the rows of the
// new table, read back from its leaves in rowid order: an index b-tree
// whose entries (the text, then the rowid) must come in key order. Full
// leaves and interior pages are written as they fill; an entry that ends a
// full page goes up to the level above, between the page and the next. The
// last entry of each level is held back one step, so that no page is ever
// left without an entry.
class IndexBuilder {
public:
    IndexBuilder(TargetPages& target, std::uint32_t root, std::size_t column)
        : m_target(target),
          m_root(root),
          m_column(column),
          m_usable(target.pageSize()),
          m_largest((m_usable - 12) * 64 / 255 - 23) {
        m_levels.reserve(32);
    }

    // Adds the entry of one table-leaf cell; false when the index cannot be
    // built this way (a value that is not text, a key out of order, an
    // entry too large to stay on its page).
    bool add(const std::uint8_t* cell, const std::uint8_t* end) {
        std::uint64_t size = 0;
        std::uint64_t key = 0;
        const std::size_t sizeBytes = getVarint(cell, end, size);
        const std::size_t keyBytes = sizeBytes ? getVarint(cell + sizeBytes, end, key) : 0;
        if (keyBytes == 0) {
            return false;
        }
        const std::uint8_t* record = cell + sizeBytes + keyBytes;
        const std::size_t local =
            static_cast<std::size_t>(localPayload(size, static_cast<std::uint32_t>(m_usable)));
        if (record + local > end) {
            return false;
        }
        // The field's serial type and place in the record.
        std::uint64_t headerSize = 0;
        std::size_t at = getVarint(record, record + local, headerSize);
        if (at == 0 || headerSize > local) {
            return false;
        }
        std::uint64_t type = 0;
        std::uint64_t offset = headerSize;
        for (std::size_t i = 0;; ++i) {
            const std::size_t n =
                at < headerSize ? getVarint(record + at, record + headerSize, type) : 0;
            if (n == 0) {
                return false;  // fewer fields: the column's default, not stored
            }
            at += n;
            if (i == m_column) {
                break;
            }
            const long long length = fieldLength(type);
            if (length < 0) {
                return false;
            }
            offset += static_cast<std::uint64_t>(length);
            if (offset > local) {
                return false;  // past the record: no sum may wrap round
            }
        }
        const bool isNull = type == 0;
        if (!isNull && (type < 13 || type % 2 == 0)) {
            return false;  // only text (or null) is put in order here
        }
        const auto length = static_cast<std::size_t>(fieldLength(type));
        if (offset + length > local) {
            return false;
        }
        const std::uint8_t* text = record + offset;
        // In order: null first, then text by its bytes; equal keys come in
        // rowid order already.
        if (m_any && !m_previousNull && (isNull || compare(text, length) < 0)) {
            return false;
        }
        m_any = true;
        m_previousNull = isNull;
        m_previous.assign(reinterpret_cast<const char*>(text), length);
        return addEntry(entry(type, text, length, static_cast<std::int64_t>(key)));
    }

    void finish() {
        if (m_leaf.empty() && !m_leafHeld) {
            return;  // no entry: the root stays the empty leaf it is
        }
        if (m_leafHeld) {
            // The full leaf gives its last entry up as the divider, and the
            // held one starts the last leaf.
            std::vector<std::uint8_t> divider = m_leaf.popEntry(false);
            addDivider(0, writePage(m_leaf, kIndexLeaf, 0), divider);
            m_leaf.clear();
            m_leaf.push(leafCell(m_heldEntry));
            m_leafHeld = false;
        }
        if (m_levels.empty()) {
            m_target.writeAt(m_root, image(m_leaf, kIndexLeaf, 0).data());
            return;
        }
        finishLevel(0, writePage(m_leaf, kIndexLeaf, 0));
    }

private:
    // A page being filled: its cells one after another.
    struct Cells {
        std::vector<std::uint8_t> bytes;
        std::vector<std::size_t> starts;
        bool empty() const { return starts.empty(); }
        void clear() {
            bytes.clear();
            starts.clear();
        }
        void push(const std::vector<std::uint8_t>& cell) {
            starts.push_back(bytes.size());
            bytes.insert(bytes.end(), cell.begin(), cell.end());
        }
        // Takes the last cell off; returns its entry (after the child's
        // page number, for an interior cell) and, for an interior cell, its
        // child through `child`.
        std::vector<std::uint8_t> popEntry(bool interior, std::uint32_t* child = nullptr) {
            const std::size_t start = starts.back();
            const std::uint8_t* cell = bytes.data() + start;
            if (interior && child) {
                *child = get32(cell);
            }
            const std::uint8_t* payload = cell + (interior ? 4 : 0);
            std::uint64_t size = 0;
            const std::size_t n = getVarint(payload, bytes.data() + bytes.size(), size);
            std::vector<std::uint8_t> entry(payload + n, payload + n + size);
            bytes.resize(start);
            starts.pop_back();
            return entry;
        }
    };

    struct Level {
        Cells page;
        bool held = false;  // the page is full: a child and divider wait
        std::uint32_t heldChild = 0;
        std::vector<std::uint8_t> heldDivider;
    };

    int compare(const std::uint8_t* text, std::size_t length) const {
        const std::size_t common = std::min(length, m_previous.size());
        const int c = std::memcmp(text, m_previous.data(), common);
        if (c != 0) {
            return c;
        }
        return length < m_previous.size() ? -1 : length > m_previous.size() ? 1 : 0;
    }

    // The index record: the field as stored, then the rowid as SQLite
    // writes an integer (the fewest bytes; 0 and 1 in none).
    static std::vector<std::uint8_t> entry(std::uint64_t type, const std::uint8_t* text,
                                           std::size_t length, std::int64_t rowid) {
        const std::uint64_t u =
            rowid < 0 ? ~static_cast<std::uint64_t>(rowid) : static_cast<std::uint64_t>(rowid);
        // The largest magnitude each integer type holds, and its bytes.
        struct IntegerType {
            std::uint64_t most;
            std::uint8_t type;
            std::size_t bytes;
        };
        static constexpr IntegerType kTypes[] = {
            {127, 1, 1},        {32767, 2, 2},          {8388607, 3, 3},
            {2147483647, 4, 4}, {0x7FFFFFFFFFFF, 5, 6}, {~std::uint64_t{0}, 6, 8}};
        std::uint8_t rowidType = 0;
        std::size_t rowidBytes = 0;
        if (rowid == 0 || rowid == 1) {
            rowidType = static_cast<std::uint8_t>(8 + rowid);
        } else {
            for (const IntegerType& t : kTypes) {
                if (u <= t.most) {
                    rowidType = t.type;
                    rowidBytes = t.bytes;
                    break;
                }
            }
        }
        std::uint8_t typeBytes[9];
        const std::size_t typeLength = putVarint(typeBytes, type);
        std::vector<std::uint8_t> out;
        out.reserve(2 + typeLength + length + rowidBytes);
        out.push_back(static_cast<std::uint8_t>(2 + typeLength));  // the header's size
        out.insert(out.end(), typeBytes, typeBytes + typeLength);
        out.push_back(rowidType);
        out.insert(out.end(), text, text + length);
        for (std::size_t i = rowidBytes; i > 0; --i) {
            out.push_back(
                static_cast<std::uint8_t>(static_cast<std::uint64_t>(rowid) >> (8 * (i - 1))));
        }
        return out;
    }

    static std::vector<std::uint8_t> leafCell(const std::vector<std::uint8_t>& entry) {
        std::vector<std::uint8_t> cell(9);
        cell.resize(putVarint(cell.data(), entry.size()));
        cell.insert(cell.end(), entry.begin(), entry.end());
        return cell;
    }

    static std::vector<std::uint8_t> interiorCell(std::uint32_t child,
                                                  const std::vector<std::uint8_t>& entry) {
        std::vector<std::uint8_t> cell(4 + 9);
        put32(cell.data(), child);
        cell.resize(4 + putVarint(cell.data() + 4, entry.size()));
        cell.insert(cell.end(), entry.begin(), entry.end());
        return cell;
    }

    bool fits(const Cells& page, std::size_t header, std::size_t cell) const {
        return header + 2 * (page.starts.size() + 1) + page.bytes.size() + cell <= m_usable;
    }

    bool addEntry(const std::vector<std::uint8_t>& entry) {
        if (entry.size() > m_largest) {
            return false;  // would spill to an overflow page
        }
        std::vector<std::uint8_t> cell = leafCell(entry);
        if (m_leafHeld) {
            addDivider(0, writePage(m_leaf, kIndexLeaf, 0), m_heldEntry);
            m_leaf.clear();
            m_leafHeld = false;
        } else if (!fits(m_leaf, 8, cell.size())) {
            m_leafHeld = true;
            m_heldEntry = entry;
            return true;
        }
        m_leaf.push(cell);
        return true;
    }

    // A page of `level` (0: the leaves' parents) is done with `child`, and
    // `divider` separates it from what comes next.
    void addDivider(std::size_t level, std::uint32_t child,
                    const std::vector<std::uint8_t>& divider) {
        if (m_levels.size() == level) {
            m_levels.emplace_back();
        }
        const std::vector<std::uint8_t> cell = interiorCell(child, divider);
        if (m_levels[level].held) {
            Level& full = m_levels[level];
            const std::uint32_t page = writePage(full.page, kIndexInterior, full.heldChild);
            const std::vector<std::uint8_t> up = std::move(full.heldDivider);
            full.page.clear();
            full.held = false;
            full.page.push(cell);
            addDivider(level + 1, page, up);
            return;
        }
        if (!fits(m_levels[level].page, 12, cell.size())) {
            m_levels[level].held = true;
            m_levels[level].heldChild = child;
            m_levels[level].heldDivider = divider;
            return;
        }
        m_levels[level].page.push(cell);
    }

    // The last child of `level`; then the levels above are done in turn.
    void finishLevel(std::size_t level, std::uint32_t last) {
        if (m_levels[level].held) {
            Level& full = m_levels[level];
            std::uint32_t child = 0;
            const std::vector<std::uint8_t> divider = full.page.popEntry(true, &child);
            const std::uint32_t page = writePage(full.page, kIndexInterior, child);
            full.page.clear();
            full.page.push(interiorCell(full.heldChild, full.heldDivider));
            full.held = false;
            addDivider(level + 1, page, divider);
        }
        if (m_levels.size() == level + 1) {
            m_target.writeAt(m_root, image(m_levels[level].page, kIndexInterior, last).data());
            return;
        }
        finishLevel(level + 1, writePage(m_levels[level].page, kIndexInterior, last));
    }

    std::vector<std::uint8_t> image(const Cells& cells, std::uint8_t type,
                                    std::uint32_t rightmost) const {
        std::vector<std::uint8_t> page(m_target.pageSize(), 0);
        const std::size_t header = type == kIndexLeaf ? 8 : 12;
        std::size_t content = m_usable;
        for (std::size_t i = 0; i < cells.starts.size(); ++i) {
            const std::size_t start = cells.starts[i];
            const std::size_t end =
                i + 1 < cells.starts.size() ? cells.starts[i + 1] : cells.bytes.size();
            content -= end - start;
            std::memcpy(&page[content], cells.bytes.data() + start, end - start);
            put16(&page[header + 2 * i], static_cast<std::uint32_t>(content));
        }
        page[0] = type;
        put16(&page[3], static_cast<std::uint32_t>(cells.starts.size()));
        put16(&page[5], static_cast<std::uint32_t>(content == 65536 ? 0 : content));
        if (type == kIndexInterior) {
            put32(&page[8], rightmost);
        }
        return page;
    }

    std::uint32_t writePage(const Cells& cells, std::uint8_t type, std::uint32_t rightmost) {
        return m_target.append(image(cells, type, rightmost).data());
    }

    TargetPages& m_target;
    std::uint32_t m_root;
    std::size_t m_column;
    std::size_t m_usable;
    std::size_t m_largest;  // the largest entry kept whole on an index page
    bool m_any = false;
    bool m_previousNull = false;
    std::string m_previous;
    Cells m_leaf;
    bool m_leafHeld = false;  // the leaf is full: an entry waits
    std::vector<std::uint8_t> m_heldEntry;
    std::vector<Level> m_levels;
};

// Goes through the source table's leaves from the one that holds `first`,
// in rowid order, and hands the kept cells to the builder.
class Copier {
public:
    Copier(SourcePages& source, TargetPages& target, TreeBuilder& builder, std::int64_t first,
           std::int64_t last, const NextRowid& nextKept)
        : m_source(source),
          m_target(target),
          m_builder(builder),
          m_usable(source.pageSize()),
          m_first(first),
          m_last(last),
          m_nextKept(nextKept) {}

    long long run(std::uint32_t root) {
        m_pending = m_nextKept(m_kept);
        descend(root, true);
        while (!m_done && !m_path.empty()) {
            Level& level = m_path.back();
            if (level.next > level.cells) {
                m_path.pop_back();
                continue;
            }
            const std::uint32_t child = level.next < level.cells
                                            ? get32(&level.page[cellAt(level, level.next)])
                                            : get32(&level.page[8]);
            ++level.next;
            descend(child, false);
        }
        if (m_pending) {
            throw Refused{"row " + std::to_string(m_kept) + " is not where the pages lead"};
        }
        return m_rows;
    }

private:
    struct Level {
        std::vector<std::uint8_t> page;
        std::size_t cells = 0;
        std::size_t next = 0;  // the cell whose child comes next; `cells` for the right-most
    };

    // SQLite keeps a b-tree at most 20 levels deep.
    static constexpr std::size_t kDeepest = 24;

    std::size_t cellAt(const Level& level, std::size_t i) const {
        const std::size_t at = get16(&level.page[12 + 2 * i]);
        if (at < 12 + 2 * level.cells || at + 4 > m_usable) {
            throw Refused{"an interior page of the table is damaged"};
        }
        return at;
    }

    // Down from `number` to a leaf, then through that leaf: to the one that
    // may hold `m_first` when seeking, else the left-most.
    void descend(std::uint32_t number, bool seek) {
        while (true) {
            std::vector<std::uint8_t> page;
            m_source.load(number, page);
            if (page[0] == kTableLeaf) {
                leaf(page);
                return;
            }
            if (page[0] != kTableInterior || m_path.size() >= kDeepest) {
                throw Refused{"page " + std::to_string(number) + " is not one of the table's"};
            }
            Level level;
            level.cells = get16(&page[3]);
            if (12 + 2 * level.cells > m_usable) {
                throw Refused{"an interior page of the table is damaged"};
            }
            level.page = std::move(page);
            std::size_t i = 0;
            while (seek && i < level.cells) {
                const std::size_t at = cellAt(level, i);
                std::uint64_t key = 0;
                if (getVarint(&level.page[at + 4], level.page.data() + m_usable, key) == 0) {
                    throw Refused{"an interior page of the table is damaged"};
                }
                if (static_cast<std::int64_t>(key) >= m_first) {
                    break;
                }
                ++i;
            }
            number = i < level.cells ? get32(&level.page[cellAt(level, i)]) : get32(&level.page[8]);
            level.next = i + 1;
            m_path.push_back(std::move(level));
        }
    }

    void leaf(const std::vector<std::uint8_t>& page) {
        const std::uint8_t* start = page.data();
        const std::uint8_t* end = start + m_usable;
        const std::size_t cells = get16(start + 3);
        const std::size_t pointersEnd = 8 + 2 * cells;
        if (pointersEnd > m_usable) {
            throw Refused{"a leaf page of the table is damaged"};
        }
        for (std::size_t i = 0; i < cells; ++i) {
            const std::size_t at = get16(start + 8 + 2 * i);
            std::uint64_t size = 0;
            std::uint64_t key = 0;
            const std::size_t sizeBytes =
                at >= pointersEnd && at < m_usable ? getVarint(start + at, end, size) : 0;
            const std::size_t keyBytes =
                sizeBytes ? getVarint(start + at + sizeBytes, end, key) : 0;
            // SQLite reads a payload size of 32 bits at most, 7 of each of
            // its bytes, and never writes a cell shorter than 4 bytes: a
            // cell read otherwise here would be another one to SQLite.
            if (keyBytes == 0 || sizeBytes > 5 || size > 0x7FFFFFFF ||
                sizeBytes + keyBytes + size < 4) {
                throw Refused{"a leaf page of the table is damaged"};
            }
            // Only a cell whose rowid is the next one SQLite names is
            // copied, and those rise: whatever order the pages hold, the
            // new table's rows are in order, each once.
            const auto rowid = static_cast<std::int64_t>(key);
            if (rowid > m_last) {
                m_done = true;
                return;
            }
            if (rowid < m_first) {
                continue;
            }
            if (m_pending && m_kept < rowid) {
                throw Refused{"row " + std::to_string(m_kept) + " is not where the pages lead"};
            }
            if (!m_pending || m_kept != rowid) {
                continue;
            }
            const std::uint64_t local = localPayload(size, static_cast<std::uint32_t>(m_usable));
            const bool spills = size > local;
            const std::size_t cellSize =
                sizeBytes + keyBytes + static_cast<std::size_t>(local) + (spills ? 4 : 0);
            if (at + cellSize > m_usable) {
                throw Refused{"a leaf page of the table is damaged"};
            }
            if (spills) {
                m_cell.assign(start + at, start + at + cellSize);
                std::uint8_t* pointer = m_cell.data() + cellSize - 4;
                put32(pointer, copyOverflow(get32(pointer), size - local));
                m_builder.add(m_cell.data(), cellSize, rowid);
            } else {
                m_builder.add(start + at, cellSize, rowid);
            }
            ++m_rows;
            m_pending = m_nextKept(m_kept);
            if (m_pending && m_kept <= rowid) {
                throw Refused{"the rows named are not in rowid order"};
            }
        }
    }

    // Copies an overflow chain holding `size` bytes; returns the number of
    // its first page in the target. The chain is cut at the length its
    // payload needs, and each of its pages is read only once.
    std::uint32_t copyOverflow(std::uint32_t number, std::uint64_t size) {
        const std::uint64_t perPage = m_usable - 4;
        const std::uint64_t pages = (size + perPage - 1) / perPage;
        if (pages > m_source.pageCount()) {
            throw Refused{"a row is larger than the file"};
        }
        const std::uint32_t firstNew = m_target.nextPage();
        std::vector<std::uint8_t> out(m_target.pageSize());
        for (std::uint64_t k = 0; k < pages; ++k) {
            m_source.load(number, m_overflow);
            const std::uint64_t bytes = std::min(size, perPage);
            std::fill(out.begin(), out.end(), 0);
            put32(out.data(), k + 1 < pages ? firstNew + static_cast<std::uint32_t>(k) + 1 : 0);
            std::memcpy(out.data() + 4, m_overflow.data() + 4, static_cast<std::size_t>(bytes));
            m_target.append(out.data());
            size -= bytes;
            number = get32(m_overflow.data());
        }
        return firstNew;
    }

    SourcePages& m_source;
    TargetPages& m_target;
    TreeBuilder& m_builder;
    std::size_t m_usable;
    std::int64_t m_first;
    std::int64_t m_last;
    const NextRowid& m_nextKept;
    std::vector<Level> m_path;
    std::vector<std::uint8_t> m_cell;
    std::vector<std::uint8_t> m_overflow;
    bool m_pending = false;  // m_kept holds a rowid still to copy
    std::int64_t m_kept = 0;
    bool m_done = false;
    long long m_rows = 0;
};

// Builds `index` from the new table's leaves; false, and the file as it
// was before, when it cannot be built this way.
bool buildIndex(TargetPages& target, const std::vector<std::uint32_t>& leaves,
                const IndexPages& index, bool utf8) {
    std::vector<std::uint8_t> page;
    // Text is put in order by its bytes, which is its binary order in UTF-8.
    if (!utf8 || !target.currentFormat() || index.root < 2 || index.root > target.pageCount()) {
        return false;
    }
    target.read(index.root, page);
    if (page[0] != kIndexLeaf || get16(&page[3]) != 0) {
        return false;
    }
    const std::uint32_t mark = target.mark();
    IndexBuilder builder(target, index.root, index.column);
    for (const std::uint32_t leaf : leaves) {
        target.readBack(leaf, page);
        const std::size_t cells = get16(&page[3]);
        for (std::size_t i = 0; i < cells; ++i) {
            if (!builder.add(&page[get16(&page[8 + 2 * i])], page.data() + target.pageSize())) {
                target.rollBack(mark);
                return false;
            }
        }
    }
    builder.finish();
    return true;
}

}  // namespace

PagesCopied copyTablePages(sqlite3* source, std::uint32_t sourceRoot, const TablePages& target,
                           std::int64_t first, std::int64_t last, const NextRowid& nextKept,
                           std::vector<IndexPages>& indexes) {
    PagesCopied result;
    std::optional<TargetPages> to;
    try {
        SourcePages from(source);
        to.emplace(target.path);
        if (from.pageSize() != to->pageSize() || from.encoding() != to->encoding()) {
            throw Refused{"the files' page sizes or encodings differ"};
        }
        std::vector<std::uint8_t> root;
        to->read(target.root, root);
        if (target.root == 1 || root[0] != kTableLeaf || get16(&root[3]) != 0) {
            throw Refused{"the new file's table is not an empty table"};
        }
        TreeBuilder builder(*to, target.root);
        result.rows = Copier(from, *to, builder, first, last, nextKept).run(sourceRoot);
        builder.finish();
        for (IndexPages& index : indexes) {
            index.built = buildIndex(*to, builder.leaves(), index, from.encoding() == 1);
        }
        to->finish();
        result.done = true;
    } catch (const Refused& refused) {
        if (to) {
            to->undo();
        }
        result.rows = 0;
        result.reason = refused.why;
    }
    return result;
}

}  // namespace db::detail
