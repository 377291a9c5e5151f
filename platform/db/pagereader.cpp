/*
 * Reads the pages of an SQLite database file directly through its own read-only descriptor,
 * checking every offset before it uses it. The constructor checks the 100-byte header and fixes
 * the page size, usable bytes, page count and text encoding. walk follows the b-trees at the given
 * roots and then the freelist, recording in the shared per-page marks that each page was reached
 * once, as a tree page or a free page. Those marks must be set before orphanLeaves, which finds
 * unmarked table leaves, and readLeaf, which decodes a leaf's rows and follows an overflow chain
 * only through unmarked pages.
 */
#include "platform/db/pagereader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "platform/db/error.h"
#include "platform/db/fileformat.h"

namespace db::detail {

namespace {

using format::get16;
using format::get32;
using format::getVarint;
using format::kIndexInterior;
using format::kIndexLeaf;
using format::kTableInterior;
using format::kTableLeaf;

// Page 1 begins with the 100-byte file header, so its b-tree header sits at offset 100; every
// other page's is at 0.
std::size_t headerOffset(std::uint32_t page) {
    return page == 1 ? 100 : 0;
}

// Whether a page's b-tree header can be what it says: its cell pointers fit
// before the cell content, which fits in the page. Random bytes that happen
// to start with a page type fail this nearly always.
bool plausible(const std::uint8_t* page, std::size_t hdr, std::uint32_t usable) {
    // Only the four b-tree page types pass. An interior page's header is 12 bytes (it ends with
    // the right-most child), and a leaf's is 8.
    const std::uint8_t type = page[hdr];
    const bool leaf = type == kTableLeaf || type == kIndexLeaf;
    if (!leaf && type != kTableInterior && type != kIndexInterior) {
        return false;
    }
    const std::size_t cells = get16(page + hdr + 3);
    const std::size_t pointersEnd = hdr + (leaf ? 8 : 12) + 2 * cells;
    std::size_t content = get16(page + hdr + 5);
    // A stored content start of 0 means 65536, which can be valid on a 64 KiB page.
    content = content == 0 ? 65536 : content;
    // The byte at offset 7 counts fragmented free bytes, and a value above 60 is treated as
    // damage.
    return pointersEnd <= usable && (cells == 0 || (content >= pointersEnd && content < usable)) &&
           page[hdr + 7] <= 60;
}

// Bytes of a value of a serial type in the record body.
std::size_t serialLength(std::uint64_t type) {
    // Serial types 0 through 9 have fixed lengths. Types 10 and 11 also map to 0 here, but
    // decodeRecord rejects them before their length matters.
    static constexpr std::size_t kFixed[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
    if (type < 10) {
        return kFixed[type];
    }
    // From 12 up, even types are blobs and odd types are text, each (type - 12) / 2 bytes long.
    // For example, type 25 is 6 bytes of text and type 13 is empty text.
    return static_cast<std::size_t>((type - 12) / 2);
}

}  // namespace

// Each failure closes the descriptor before throwing, because the destructor does not run for a
// constructor that throws.
PageReader::PageReader(const std::string& path) {
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) {
        int saved = errno;
        throw DbError(err::IoError,
                      "Disk or network error on '" + path + "' (" + std::strerror(saved) + ").");
    }
    std::uint8_t header[100];
    if (::pread(m_fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
        std::memcmp(header, "SQLite format 3", 16) != 0) {
        ::close(m_fd);
        m_fd = -1;
        throw DbError(err::NotADatabase, "Unrecognized database format '" + path + "'.");
    }
    // A stored page size of 1 stands for 65536, since that value does not fit the two-byte field.
    m_pageSize = get16(header + 16) == 1 ? 65536 : get16(header + 16);
    bool powerOfTwo =
        m_pageSize >= 512 && m_pageSize <= 65536 && (m_pageSize & (m_pageSize - 1)) == 0;
    // Byte 20 is the count of reserved bytes at each page's end. An invalid page size forces
    // usable to 0, so the check below rejects the file.
    m_usable = powerOfTwo ? m_pageSize - header[20] : 0;
    if (m_usable < 480) {
        ::close(m_fd);
        m_fd = -1;
        throw DbError(err::NotADatabase, "Unrecognized database format '" + path + "'.");
    }
    // The header's page count where the header vouches for it (its change
    // counter matches the one the count was written with): pages past it
    // are no longer part of the database, and their old rows must not come
    // back. Otherwise the file's size.
    auto pages = static_cast<std::uint64_t>(st.st_size) / m_pageSize;
    // For example, a 40960-byte file of 4096-byte pages holds 10 pages. If the header says 8 and
    // its counters at offsets 24 and 92 agree, only pages 1 through 8 are read.
    std::uint32_t counted = get32(header + 28);
    if (counted > 0 && get32(header + 24) == get32(header + 92)) {
        pages = std::min<std::uint64_t>(pages, counted);
    }
    // Capped so that page numbers and the mark table stay within 32-bit arithmetic.
    m_pageCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(pages, 0x7FFFFFFF));
    std::uint32_t encoding = get32(header + 56);
    // An encoding value outside 1 to 3 is taken as 1, which is UTF-8.
    m_encoding = encoding >= 1 && encoding <= 3 ? static_cast<int>(encoding) : 1;
    // The marks are indexed by page number, with slot 0 unused.
    m_marks.assign(std::size_t{m_pageCount} + 1, kUnseen);
}

PageReader::~PageReader() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

// Fails for page 0, for a page past the counted pages, and on a short read; in that last case the
// buffer's contents are undefined.
bool PageReader::load(std::uint32_t page, std::vector<std::uint8_t>& into) {
    if (page == 0 || page > m_pageCount) {
        return false;
    }
    into.resize(m_pageSize);
    off_t offset = static_cast<off_t>(page - 1) * m_pageSize;
    return ::pread(m_fd, into.data(), m_pageSize, offset) == static_cast<ssize_t>(m_pageSize);
}

// All roots share the same marks. A page that an earlier root already reached makes a later tree
// broken. The freelist is walked last, so it cannot claim a tree's pages.
void PageReader::walk(const std::vector<std::uint32_t>& roots) {
    for (std::uint32_t root : roots) {
        m_trees.push_back(Tree{root, {}, false});
        walkTree(m_trees.back());
    }
    std::vector<std::uint8_t> header;
    if (load(1, header)) {
        walkFreelist(get32(header.data() + 32));
    }
}

void PageReader::walkTree(Tree& tree) {
    std::vector<std::uint32_t> pending{tree.root};
    std::vector<std::uint8_t> page;
    while (!pending.empty()) {
        std::uint32_t number = pending.back();
        pending.pop_back();
        // A page out of range, or one reached twice (a loop, or two parents),
        // is damage: it is followed once only.
        if (number == 0 || number > m_pageCount || m_marks[number] != kUnseen ||
            !load(number, page)) {
            tree.broken = true;
            continue;
        }
        const std::size_t hdr = headerOffset(number);
        const std::uint8_t type = page[hdr];
        if (!plausible(page.data(), hdr, m_usable)) {
            tree.broken = true;  // left unmarked: it may still be someone's leaf
            continue;
        }
        // Leaves end the descent. Only table leaves are kept, because index leaves hold no rows.
        if (type == kTableLeaf || type == kIndexLeaf) {
            m_marks[number] = kInTree;
            if (type == kTableLeaf) {
                tree.leaves.push_back(number);
            }
            continue;
        }
        m_marks[number] = kInTree;
        // Children are the right-most pointer at offset 8 plus the 4-byte left child that opens
        // each cell. The stack pops them in reverse, so leaves are not collected in key order.
        const std::uint32_t cells = get16(&page[hdr + 3]);
        const std::size_t pointers = hdr + 12;
        pending.push_back(get32(&page[hdr + 8]));
        for (std::uint32_t i = 0; i < cells; ++i) {
            std::size_t cell = get16(&page[pointers + 2 * i]);
            // A cell pointer inside the header area, or one whose child number would run past the
            // usable bytes, is damage. The cell is skipped and the rest are still followed.
            if (cell < pointers || cell + 4 > m_usable) {
                tree.broken = true;
                continue;
            }
            pending.push_back(get32(&page[cell]));
        }
    }
}

// Each trunk page holds the next trunk at offset 0, a leaf count at offset 4 and leaf page numbers
// from offset 8. A trunk that is already marked ends the loop, so a cycle stops.
void PageReader::walkFreelist(std::uint32_t trunk) {
    std::vector<std::uint8_t> page;
    while (trunk != 0 && trunk <= m_pageCount && m_marks[trunk] == kUnseen && load(trunk, page)) {
        m_marks[trunk] = kFree;
        // The count is capped at what fits in the page, so the reads below stay inside it.
        std::uint32_t leaves = std::min<std::uint32_t>(get32(&page[4]), (m_usable - 8) / 4);
        for (std::uint32_t i = 0; i < leaves; ++i) {
            std::uint32_t leaf = get32(&page[8 + 4 * i]);
            if (leaf != 0 && leaf <= m_pageCount && m_marks[leaf] == kUnseen) {
                m_marks[leaf] = kFree;
            }
        }
        trunk = get32(&page[0]);
    }
}

const std::vector<std::uint32_t>& PageReader::leavesOf(std::uint32_t root) const {
    // An unknown root gets an empty list instead of an error.
    static const std::vector<std::uint32_t> none;
    for (const Tree& tree : m_trees) {
        if (tree.root == root) {
            return tree.leaves;
        }
    }
    return none;
}

bool PageReader::broken(std::uint32_t root) const {
    for (const Tree& tree : m_trees) {
        if (tree.root == root) {
            return tree.broken;
        }
    }
    // A root that walk never reached counts as broken.
    return true;
}

std::vector<std::uint32_t> PageReader::orphanLeaves() {
    std::vector<std::uint32_t> orphans;
    std::vector<std::uint8_t> page;
    // Starts at page 2 because page 1 holds the file header and so is never checked at offset 0.
    // These are pages that no walked tree and no freelist claimed, yet they still look like table
    // leaves.
    for (std::uint32_t number = 2; number <= m_pageCount; ++number) {
        if (m_marks[number] == kUnseen && load(number, page) && page[0] == kTableLeaf &&
            plausible(page.data(), 0, m_usable)) {
            orphans.push_back(number);
        }
    }
    return orphans;
}

// A table-leaf cell is the payload size as a varint, then the rowid as a varint, then the local
// payload, then a 4-byte overflow page number when the payload spills. A bad cell only raises the
// unreadable count; an invalid page yields no rows.
LeafRows PageReader::readLeaf(std::uint32_t number) {
    LeafRows result;
    if (!load(number, m_buffer)) {
        return result;
    }
    const std::uint8_t* page = m_buffer.data();
    const std::uint8_t* end = page + m_usable;
    const std::size_t hdr = headerOffset(number);
    if (page[hdr] != kTableLeaf) {
        return result;
    }
    const std::uint32_t cells = get16(page + hdr + 3);
    const std::size_t pointers = hdr + 8;
    if (pointers + 2 * std::size_t{cells} > m_usable) {
        return result;
    }
    for (std::uint32_t i = 0; i < cells; ++i) {
        std::size_t cell = get16(page + pointers + 2 * i);
        std::uint64_t size = 0;
        std::uint64_t rowid = 0;
        std::size_t used =
            cell >= pointers && cell < m_usable ? getVarint(page + cell, end, size) : 0;
        std::size_t usedRowid = used ? getVarint(page + cell + used, end, rowid) : 0;
        if (!used || !usedRowid) {
            ++result.unreadable;
            continue;
        }
        // The payload's first bytes stay on the page; more spills to
        // overflow pages.
        const std::uint64_t local = format::localPayload(size, m_usable);
        std::string payload;
        StoredRow row;
        row.rowid = static_cast<std::int64_t>(rowid);
        if (!readPayload(page, cell + used + usedRowid, size, static_cast<std::size_t>(local),
                         payload) ||
            !decodeRecord(payload, row)) {
            ++result.unreadable;
            continue;
        }
        result.rows.push_back(std::move(row));
    }
    return result;
}

bool PageReader::readPayload(const std::uint8_t* page, std::size_t start, std::uint64_t size,
                             std::size_t local, std::string& payload) {
    // No record is larger than the whole file.
    if (size > std::uint64_t{m_pageCount} * m_usable) {
        return false;
    }
    const bool spills = size > local;
    // The local bytes and the overflow pointer after them must end within the usable area.
    if (start + local + (spills ? 4 : 0) > m_usable) {
        return false;
    }
    payload.assign(reinterpret_cast<const char*>(page + start), local);
    if (!spills) {
        return true;
    }
    std::uint32_t next = get32(page + start + local);
    std::unordered_set<std::uint32_t> chain;
    // Each overflow page starts with a 4-byte next-page number. For example, with 4096 usable
    // bytes and 5000 bytes left, the chain supplies 4092 bytes and then 908.
    const std::size_t perPage = m_usable - 4;
    // At most the pages the payload needs: a longer chain, or one that comes
    // back to a page, is damage.
    while (payload.size() < size) {
        // Chain pages must be unmarked, so a tree page or a free page is never read as overflow.
        if (next == 0 || next > m_pageCount || m_marks[next] != kUnseen ||
            !chain.insert(next).second || !load(next, m_overflow)) {
            return false;
        }
        std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(perPage, size - payload.size()));
        payload.append(reinterpret_cast<const char*>(m_overflow.data() + 4), take);
        next = get32(m_overflow.data());
    }
    return true;
}

// The header size counts its own varint. Serial types fill the rest of the header, and the values
// follow in the same order.
bool PageReader::decodeRecord(const std::string& payload, StoredRow& row) const {
    auto begin = reinterpret_cast<const std::uint8_t*>(payload.data());
    const std::uint8_t* end = begin + payload.size();
    std::uint64_t headerSize = 0;
    std::size_t used = getVarint(begin, end, headerSize);
    if (!used || headerSize < used || headerSize > payload.size()) {
        return false;
    }
    const std::uint8_t* types = begin + used;
    const std::uint8_t* typesEnd = begin + headerSize;
    const std::uint8_t* body = typesEnd;
    while (types < typesEnd) {
        std::uint64_t type = 0;
        std::size_t n = getVarint(types, typesEnd, type);
        if (!n || type == 10 || type == 11) {
            return false;
        }
        types += n;
        std::size_t length = serialLength(type);
        // A value that would run past the payload's end rejects the whole record.
        if (length > static_cast<std::size_t>(end - body)) {
            return false;
        }
        StoredValue value;
        if (type >= 1 && type <= 6) {
            // Big-endian two's complement, sign taken from the first byte.
            std::int64_t v = static_cast<std::int8_t>(body[0]);
            for (std::size_t k = 1; k < length; ++k) {
                v = static_cast<std::int64_t>(static_cast<std::uint64_t>(v) << 8) | body[k];
            }
            value.type = StoredValue::Type::Integer;
            value.integer = v;
        } else if (type == 7) {
            // Type 7 is an 8-byte big-endian IEEE double, rebuilt as bits and then copied into the
            // double.
            std::uint64_t bits = 0;
            for (std::size_t k = 0; k < 8; ++k) {
                bits = (bits << 8) | body[k];
            }
            value.type = StoredValue::Type::Real;
            std::memcpy(&value.real, &bits, sizeof bits);
        } else if (type == 8 || type == 9) {
            // Types 8 and 9 are the constants 0 and 1 and take no body bytes. Type 0 (null) leaves
            // the value as StoredValue's default.
            value.type = StoredValue::Type::Integer;
            value.integer = type == 9;
        } else if (type >= 12) {
            value.type = type % 2 ? StoredValue::Type::Text : StoredValue::Type::Blob;
            value.bytes.assign(reinterpret_cast<const char*>(body), length);
        }
        body += length;
        row.values.push_back(std::move(value));
    }
    return true;
}

}  // namespace db::detail
