#include "platform/db/repair.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/pagereader.h"
#include "platform/db/schemaguard.h"
#include "platform/db/sqlite_api.h"
#include "platform/fs/fs.h"
#include "platform/progress/progress.h"

namespace db {

namespace {
std::function<void(int)>& stepHook() {
    static std::function<void(int)> hook;
    return hook;
}
}  // namespace

void setRepairStepHook(std::function<void(int step)> hook) {
    stepHook() = std::move(hook);
}

}  // namespace db

namespace db::detail {

namespace {

void announce(int step) {
    if (stepHook()) {
        stepHook()(step);
    }
    if (step == RepairStep::Rebuild) {
        progress::step("Repairing");
    } else if (step == RepairStep::KeepOriginal) {
        // The last safe point: the original is kept and replaced from here.
        progress::step("Replacing the file");
        progress::finishing();
    }
}

// The name limit is the file layer's, which the work names must fit.
using files::kNameMax;

struct RowidRange {
    sqlite3_int64 first;
    sqlite3_int64 last;
};

// What is known of one table while it is rebuilt.
struct TableState {
    std::string name;
    bool damaged = false;       // a read failed on the way
    bool countUnknown = false;  // a damaged page hid how many rows it held
    long long lost = 0;         // rows seen but not kept
};

// Read errors that mean "this part of the file is damaged": the rows behind
// them are skipped. Anything else (memory, the new file) stops the repair.
bool isDamage(int rc) {
    if (rc == SQLITE_IOERR_NOMEM) {
        return false;
    }
    int primary = rc & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_IOERR || primary == SQLITE_NOTADB ||
           primary == SQLITE_FORMAT;
}

std::string folderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string besideOf(const std::string& path, const std::string& name) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

// FNV-1a: a short, stable tag of a file name for work names that must be
// short whatever the name's length.
std::string nameTag(const std::string& name) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : name) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// The work-name prefixes a repair of `base` uses, each followed by six
// characters of mkstemp: the original's name itself when it leaves room,
// else a short fixed-length form with a tag of the name.
std::vector<std::string> workPrefixes(const std::string& base) {
    return {base + ".repair-", "orvane-repair-" + nameTag(base) + "-"};
}

std::string workPrefixFor(const std::string& base) {
    auto prefixes = workPrefixes(base);
    return prefixes[0].size() + 6 <= kNameMax ? prefixes[0] : prefixes[1];
}

// Removes the work files an interrupted repair of the same file left: names
// made exactly from this file's name and the repair's marker, nothing else.
// Runs while the original is locked, so no repair of it is running.
void clearLeftovers(const std::string& path) {
    const std::string folder = folderOf(path);
    const auto prefixes = workPrefixes(files::baseName(path));
    struct Closer {
        void operator()(DIR* d) const { ::closedir(d); }
    };
    std::unique_ptr<DIR, Closer> dir(::opendir(folder.c_str()));
    if (!dir) {
        return;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir.get())) {
        std::string name = entry->d_name;
        for (const auto& prefix : prefixes) {
            bool journal = name.size() == prefix.size() + 6 + 8 &&
                           name.compare(prefix.size() + 6, 8, "-journal") == 0;
            if ((name.size() == prefix.size() + 6 || journal) &&
                name.compare(0, prefix.size(), prefix) == 0) {
                names.push_back(name);
            }
        }
    }
    for (const auto& name : names) {
        ::unlink(besideOf(path, name).c_str());
    }
}

// A work file for the repaired copy, made next to the original so that the
// final rename is atomic, with the original's permissions since it takes
// the original's place.
std::string makeWorkFileBeside(const std::string& original) {
    std::string pattern = besideOf(original, workPrefixFor(files::baseName(original)) + "XXXXXX");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) {
        int saved = errno;
        throw DbError(
            saved == ENOSPC ? err::DiskFull : err::IoError,
            "Cannot create a work file next to '" + original + "' (" + std::strerror(saved) + ").");
    }
    struct stat st {};
    if (::stat(original.c_str(), &st) == 0) {
        // The owner too, where allowed (as root): a repair must not take
        // the file away from the operator's account. Otherwise the repairing
        // user owns it, as with any file they write.
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
            errno = 0;
        }
        ::fchmod(fd, st.st_mode & 07777);
    }
    ::close(fd);
    return name.data();
}

// Cuts a name to at most `size` bytes without splitting a UTF-8 character.
std::string cutName(const std::string& name, std::size_t size) {
    if (name.size() <= size) {
        return name;
    }
    while (size > 0 && (static_cast<unsigned char>(name[size]) & 0xC0) == 0x80) {
        --size;
    }
    return name.substr(0, size);
}

// The original keeps its content under a new name: "<name>.bak", then
// "<name>.1.bak", ... never over an existing file. A name too long for that
// is shortened. Hard-linked (the original's inode, untouched); copied on a
// file system without links. Not files::linkOrCopy: its copy refuses a
// source that anyone holds a lock on, and the repair holds the original
// exclusively until it is replaced; the flush is the engine's own, as in
// syncFile.
std::string keepOriginal(const std::string& path) {
    const std::string base = files::baseName(path);
    for (int n = 0; n < 1000; ++n) {
        std::string suffix = n == 0 ? ".bak" : "." + std::to_string(n) + ".bak";
        std::string backup = besideOf(path, cutName(base, kNameMax - suffix.size()) + suffix);
        if (::link(path.c_str(), backup.c_str()) == 0) {
            return backup;
        }
        int saved = errno;
        if (saved == EEXIST) {
            continue;
        }
        if (saved != EPERM && saved != ENOTSUP && saved != EOPNOTSUPP && saved != EMLINK) {
            throw DbError(
                saved == ENOSPC ? err::DiskFull : err::IoError,
                "Cannot keep the original of '" + path + "' (" + std::strerror(saved) + ").");
        }
        // No hard links here: a copy, claimed with O_EXCL and synced.
        int out = ::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0) {
            if (errno == EEXIST) {
                continue;
            }
            saved = errno;
            throw DbError(err::IoError, "Cannot keep the original of '" + path + "' (" +
                                            std::strerror(saved) + ").");
        }
        WorkFile partial(backup);
        int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        bool ok = in >= 0;
        std::vector<char> buffer(1 << 16);
        while (ok) {
            ssize_t got = ::read(in, buffer.data(), buffer.size());
            if (got <= 0) {
                ok = got == 0;
                break;
            }
            ok = ::write(out, buffer.data(), static_cast<std::size_t>(got)) == got;
        }
        saved = errno;
        ok = ok && ::fsync(out) == 0;
        if (in >= 0) {
            ::close(in);
        }
        ::close(out);
        if (!ok) {
            throw DbError(
                saved == ENOSPC ? err::DiskFull : err::IoError,
                "Cannot keep the original of '" + path + "' (" + std::strerror(saved) + ").");
        }
        partial.keep();
        return backup;
    }
    throw DbError(err::AlreadyExists, "Cannot keep the original of '" + path +
                                          "': every backup name beside it is taken.");
}

// A file or folder whose mode lets nobody write it is refused up front,
// also when running as root (who could write it anyway): the operator made
// it read-only for a reason.
void checkWritable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return;  // what is wrong is reported by the open
    }
    if ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0) {
        throw DbError(err::ReadOnly,
                      "Cannot repair '" + path + "': the file is read-only; it was left as it is.");
    }
    const std::string folder = folderOf(path);
    struct stat folderStat {};
    if (::stat(folder.c_str(), &folderStat) != 0 || (folderStat.st_mode & 0222) == 0 ||
        ::access(folder.c_str(), W_OK) != 0) {
        throw DbError(err::ReadOnly, "Cannot repair '" + path + "': its folder '" + folder +
                                         "' is not writable; the file was left as it is.");
    }
}

sqlite3_int64 pragmaInteger(sqlite3* db, const char* name, const Subject& subject) {
    auto stmt = prepare(db, std::string("PRAGMA ") + name, subject);
    return step(stmt.get(), subject) ? sqlite3_column_int64(stmt.get(), 0) : 0;
}

// The declared shape of a rowid table, to tell whose rows a page holds.
struct Shape {
    enum class Affinity { Integer, Text, Blob, Real, Numeric };
    std::vector<Affinity> affinity;
    std::vector<bool> notNull;
    int rowidColumn = -1;  // the INTEGER PRIMARY KEY column, stored as NULL
};

Shape::Affinity affinityOf(std::string type) {
    for (auto& c : type) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    auto has = [&](const char* part) { return type.find(part) != std::string::npos; };
    if (has("INT")) {
        return Shape::Affinity::Integer;
    }
    if (has("CHAR") || has("CLOB") || has("TEXT")) {
        return Shape::Affinity::Text;
    }
    if (type.empty() || has("BLOB")) {
        return Shape::Affinity::Blob;
    }
    if (has("REAL") || has("FLOA") || has("DOUB")) {
        return Shape::Affinity::Real;
    }
    return Shape::Affinity::Numeric;
}

// How well the rows of a page fit a table: -1 when one cannot belong to it
// (more values than columns, a value in the rowid column, a null in a NOT
// NULL column, a number in a text column), else the number of values whose
// kind is the one the column's type asks for.
long long fitScore(const Shape& shape, const LeafRows& page) {
    using Type = StoredValue::Type;
    long long score = 0;
    for (const auto& row : page.rows) {
        if (row.values.size() > shape.affinity.size()) {
            return -1;
        }
        for (std::size_t i = 0; i < row.values.size(); ++i) {
            Type type = row.values[i].type;
            if (static_cast<int>(i) == shape.rowidColumn) {
                if (type != Type::Null) {
                    return -1;
                }
                score += 2;
                continue;
            }
            if (type == Type::Null) {
                if (shape.notNull[i]) {
                    return -1;
                }
                continue;
            }
            bool number = type == Type::Integer || type == Type::Real;
            switch (shape.affinity[i]) {
                case Shape::Affinity::Text:
                    if (number) {
                        return -1;
                    }
                    score += type == Type::Text;
                    break;
                case Shape::Affinity::Integer:
                case Shape::Affinity::Real:
                case Shape::Affinity::Numeric:
                    score += number;
                    break;
                case Shape::Affinity::Blob:
                    break;
            }
        }
    }
    return score;
}

class Repair {
public:
    explicit Repair(const std::string& path)
        : m_path(path), m_source(path, OpenOptions{true, false}), m_subject{path, {}} {
        guardConnection(m_source.handle(), m_readGuard);
    }

    RepairResult run() {
        sqlite3* src = m_source.handle();
        if (progress::current()) {
            // Reading the rows is most of the work: a cancel interrupts it.
            sqlite3_progress_handler(
                src, 4000, [](void*) { return progress::cancelRequested() ? 1 : 0; }, nullptr);
        }
        announce(RepairStep::ClearLeftovers);
        clearLeftovers(m_path);
        announce(RepairStep::Rebuild);
        // Checks cell sizes as pages are read, so that damage is reported as
        // an error instead of being read as data.
        exec(src, "PRAGMA cell_size_check = ON", m_subject);
        readSchema();
        const bool suspect = !checksOut();

        WorkFile temp(makeWorkFileBeside(m_path));
        Subject destSubject{temp.path(), {}};
        ConnectionPtr dest = openConnection(temp.path(), SQLITE_OPEN_READWRITE, destSubject);
        m_dest = dest.get();
        // The work file is the repair's own: its journal may be off.
        sqlite3_db_config(m_dest, SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
        m_writeGuard.phase = Guard::Phase::Fill;
        guardConnection(m_dest, m_writeGuard);
        copySettings(destSubject);
        // No journal: on failure the work file is thrown away anyway.
        exec(m_dest, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN", destSubject);
        // Indexes before rows, so that rows the damage made contradictory
        // (a duplicate key) are dropped one by one instead of failing the index.
        createObjects({"table", "index"});
        for (const auto& entry : m_schema) {
            if (isCopied(entry)) {
                m_tables.push_back({entry.name});
                copyTable(entry, m_tables.back());
            }
        }
        if (suspect) {
            // Damage the reads did not meet can still hide rows from them
            // (a changed key ends a range early): every table is checked
            // against its pages.
            for (auto& state : m_tables) {
                state.damaged = true;
            }
        }
        salvagePages();
        copySequences();
        createObjects({"trigger", "view"});
        exec(m_dest, "COMMIT", destSubject);
        exec(m_dest,
             "PRAGMA user_version = " + std::to_string(m_userVersion) +
                 "; PRAGMA application_id = " + std::to_string(m_applicationId),
             destSubject);
        checkResult(destSubject);
        RepairResult result = summary();
        int rc = sqlite3_close(dest.release());
        m_dest = nullptr;
        if (rc != SQLITE_OK) {
            throw sqliteError(rc, nullptr, destSubject);
        }
        syncFile(temp.path());

        announce(RepairStep::KeepOriginal);
        result.backupPath = keepOriginal(m_path);
        syncFolderOf(m_path);
        announce(RepairStep::Replace);
        if (::rename(temp.path().c_str(), m_path.c_str()) != 0) {
            int saved = errno;
            // The original is still in its place: its second name goes.
            ::unlink(result.backupPath.c_str());
            throw DbError(err::IoError, "Cannot replace '" + m_path + "' by its repaired copy (" +
                                            std::strerror(saved) + ").");
        }
        temp.keep();
        syncFolderOf(m_path);
        return result;
    }

private:
    static bool isCopied(const SchemaEntry& entry) {
        return entry.type == "table" && !entry.isShadow && !isInternalName(entry.name);
    }

    void readSchema() {
        sqlite3* src = m_source.handle();
        m_schema = readSchemaEntries(src, m_subject);
        // Virtual tables make and fill their own tables ("shadow" tables):
        // those are left to them.
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(src,
                               "SELECT name, type FROM pragma_table_list WHERE schema = 'main'", -1,
                               &raw, nullptr) == SQLITE_OK) {
            StatementPtr list(raw);
            while (sqlite3_step(raw) == SQLITE_ROW) {
                auto name = columnText(raw, 0).value_or("");
                auto type = columnText(raw, 1).value_or("");
                for (auto& entry : m_schema) {
                    if (entry.type == "table" && entry.name == name) {
                        entry.isVirtual = type == "virtual";
                        entry.isShadow = type == "shadow";
                    }
                }
            }
        }
        m_pageSize = pragmaInteger(src, "page_size", m_subject);
        m_autoVacuum = pragmaInteger(src, "auto_vacuum", m_subject);
        m_userVersion = pragmaInteger(src, "user_version", m_subject);
        m_applicationId = pragmaInteger(src, "application_id", m_subject);
        auto stmtEncoding = prepare(src, "PRAGMA encoding", m_subject);
        if (step(stmtEncoding.get(), m_subject)) {
            m_encoding = columnText(stmtEncoding.get(), 0).value_or("UTF-8");
        }
        struct stat st {};
        if (::stat(m_path.c_str(), &st) == 0 && m_pageSize > 0) {
            m_filePages = static_cast<long long>(st.st_size / m_pageSize);
        }
    }

    // SQLite's own check of the whole file (every page, without comparing
    // indexes to their tables): false when it finds anything wrong.
    bool checksOut() {
        sqlite3_stmt* raw = nullptr;
        int rc = sqlite3_prepare_v2(m_source.handle(), "PRAGMA quick_check(1)", -1, &raw, nullptr);
        StatementPtr stmt(raw);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(raw);
        }
        if (rc == SQLITE_ROW) {
            return columnText(raw, 0) == "ok";
        }
        if (!isDamage(rc)) {
            throw sqliteError(rc, m_source.handle(), m_subject);
        }
        return false;
    }

    void copySettings(const Subject& destSubject) {
        std::string encoding = "UTF-8";
        for (const char* known : {"UTF-16le", "UTF-16be"}) {
            if (m_encoding == known) {
                encoding = known;
            }
        }
        exec(m_dest,
             "PRAGMA encoding = '" + encoding +
                 "'; PRAGMA page_size = " + std::to_string(m_pageSize) +
                 "; PRAGMA auto_vacuum = " + std::to_string(m_autoVacuum),
             destSubject);
    }

    void createObjects(std::initializer_list<const char*> types) {
        for (const char* type : types) {
            for (const auto& entry : m_schema) {
                if (entry.type == type && !entry.isShadow && !isInternalName(entry.name)) {
                    createObject(entry);
                }
            }
        }
    }

    void createObject(const SchemaEntry& entry) {
        createCheckedObject(m_dest, m_writeGuard, entry, m_path);
    }

    // Copies the rows of one table that can be read. Ranges of rowids are
    // read in order; where a read fails, the rest of the range is split in
    // halves and each half tried again, so only the rows near damaged pages
    // are missed. The failed reads are bounded by the file's size: where
    // the damage is everywhere the table's tree goes (its root page), the
    // page reader finds the rows afterwards.
    void copyTable(const SchemaEntry& entry, TableState& state) {
        const std::string& table = entry.name;
        sqlite3* src = m_source.handle();
        Subject subject{m_path, table};
        auto columns = tableColumns(src, table, subject);
        if (columns.empty()) {
            return;
        }
        std::string list;
        for (const auto& column : columns) {
            list += ", " + quoteIdentifier(column);
        }
        std::string quoted = quoteIdentifier(table);
        sqlite3_stmt* probe = nullptr;
        int rc = sqlite3_prepare_v2(src, ("SELECT rowid FROM " + quoted + " LIMIT 0").c_str(), -1,
                                    &probe, nullptr);
        StatementPtr probeOwner(probe);
        if (rc != SQLITE_OK) {
            copyWithoutRowid(table, list.substr(2), columns.size(), state);
            return;
        }
        auto insert = prepare(m_dest,
                              "INSERT OR IGNORE INTO " + quoted + "(rowid" + list + ") VALUES(" +
                                  placeholders(1, columns.size() + 1) + ")",
                              subject);
        auto read = prepare(src,
                            "SELECT rowid" + list + " FROM " + quoted +
                                " WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid",
                            subject);
        long long failuresLeft = 1024 + 2 * m_filePages;
        std::vector<RowidRange> pending{bounds(quoted, subject, state)};
        while (!pending.empty()) {
            RowidRange range = pending.back();
            pending.pop_back();
            if (range.first > range.last) {
                continue;
            }
            sqlite3_reset(read.get());
            sqlite3_bind_int64(read.get(), 1, range.first);
            sqlite3_bind_int64(read.get(), 2, range.last);
            bool copiedAny = false;
            sqlite3_int64 lastCopied = 0;
            while ((rc = sqlite3_step(read.get())) == SQLITE_ROW) {
                sqlite3_int64 rowid = sqlite3_column_int64(read.get(), 0);
                // Rowids come in order from an intact tree; one that does
                // not means a page is reached twice (the tree points back
                // into itself), which could repeat rows without end.
                if (copiedAny && rowid <= lastCopied) {
                    rc = SQLITE_CORRUPT;
                    break;
                }
                lastCopied = rowid;
                copiedAny = true;
                copyRow(read.get(), insert.get(), subject, state);
            }
            if (rc == SQLITE_DONE) {
                continue;
            }
            if (!isDamage(rc)) {
                throw sqliteError(rc, src, subject);
            }
            state.damaged = true;
            if (--failuresLeft <= 0) {
                break;  // the rest is left to the page reader
            }
            if (copiedAny && lastCopied >= range.last) {
                continue;
            }
            sqlite3_int64 first = copiedAny ? lastCopied + 1 : range.first;
            if (first == range.last) {
                continue;  // one unreadable rowid: skipped
            }
            auto span =
                static_cast<sqlite3_uint64>(range.last) - static_cast<sqlite3_uint64>(first);
            sqlite3_int64 middle = first + static_cast<sqlite3_int64>(span / 2);
            // Lower half on top: rows keep being copied in rowid order.
            pending.push_back({middle + 1, range.last});
            pending.push_back({first, middle});
        }
        sqlite3_reset(read.get());
    }

    // A table without rowids (or a virtual table) cannot be read by ranges:
    // keep what a scan gets.
    void copyWithoutRowid(const std::string& table, const std::string& list, std::size_t count,
                          TableState& state) {
        Subject subject{m_path, table};
        std::string quoted = quoteIdentifier(table);
        auto insert = prepare(m_dest,
                              "INSERT OR IGNORE INTO " + quoted + "(" + list + ") VALUES(" +
                                  placeholders(1, count) + ")",
                              subject);
        auto read = prepare(m_source.handle(), "SELECT " + list + " FROM " + quoted, subject);
        // No file holds more rows than it has room for cells; a tree that
        // points back into itself is cut there.
        long long left = (m_filePages + 1) * m_pageSize / 4;
        int rc;
        while ((rc = sqlite3_step(read.get())) == SQLITE_ROW && --left > 0) {
            copyRow(read.get(), insert.get(), subject, state);
        }
        if (rc == SQLITE_ROW) {
            rc = SQLITE_CORRUPT;
        }
        if (rc != SQLITE_DONE && !isDamage(rc)) {
            throw sqliteError(rc, m_source.handle(), subject);
        }
        if (rc != SQLITE_DONE) {
            state.damaged = state.countUnknown = true;
        }
    }

    static std::string placeholders(std::size_t first, std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            text += (i ? ", ?" : "?") + std::to_string(first + i);
        }
        return text;
    }

    RowidRange bounds(const std::string& quoted, const Subject& subject, TableState& state) {
        auto stmt =
            prepare(m_source.handle(), "SELECT min(rowid), max(rowid) FROM " + quoted, subject);
        int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_ROW) {
            if (sqlite3_column_type(stmt.get(), 0) == SQLITE_NULL) {
                return {1, 0};  // empty
            }
            return {sqlite3_column_int64(stmt.get(), 0), sqlite3_column_int64(stmt.get(), 1)};
        }
        if (!isDamage(rc)) {
            throw sqliteError(rc, m_source.handle(), subject);
        }
        // The first or last page is damaged: search the whole rowid space,
        // as far as the budget of failed reads goes.
        state.damaged = true;
        return {INT64_MIN, INT64_MAX};
    }

    void copyRow(sqlite3_stmt* read, sqlite3_stmt* insert, const Subject& subject,
                 TableState& state) {
        int count = sqlite3_column_count(read);
        for (int i = 0; i < count; ++i) {
            sqlite3_bind_value(insert, i + 1, sqlite3_column_value(read, i));
        }
        step(insert, subject);
        sqlite3_reset(insert);
        if (sqlite3_changes(m_dest) == 0) {
            ++state.lost;  // refused by a constraint the damage broke (a duplicate key)
        }
    }

    // Rows that SQLite could not reach: when a read failed anywhere, the
    // file's pages are read directly. Table-leaf pages under a table's root
    // give their rows back to it; leaf pages nothing leads to any more go
    // to the table whose columns their rows fit. Rows already copied (same
    // rowid) are not copied again.
    void salvagePages() {
        bool anyDamage = false;
        for (const auto& state : m_tables) {
            anyDamage = anyDamage || state.damaged;
        }
        if (!anyDamage) {
            return;
        }
        m_reader = std::make_unique<PageReader>(m_path);
        std::vector<std::uint32_t> roots{1};
        for (const auto& entry : m_schema) {
            if (entry.rootPage > 0) {
                roots.push_back(entry.rootPage);
            }
        }
        m_reader->walk(roots);
        std::vector<Candidate> candidates;
        for (std::size_t i = 0; i < m_tables.size(); ++i) {
            const SchemaEntry* entry = schemaOf(m_tables[i].name);
            std::optional<Shape> shape = entry ? shapeOf(*entry) : std::nullopt;
            if (!shape) {
                continue;
            }
            candidates.push_back({i, *shape});
            if (!m_tables[i].damaged) {
                continue;
            }
            m_tables[i].countUnknown =
                m_tables[i].countUnknown || m_reader->broken(entry->rootPage);
            for (std::uint32_t leaf : m_reader->leavesOf(entry->rootPage)) {
                m_misplaced.push_back(leaf);
                LeafRows rows = m_reader->readLeaf(leaf);
                if (fitScore(*shape, rows) < 0) {
                    continue;  // not this table's: placed by shape below
                }
                m_misplaced.pop_back();
                addRows(m_tables[i], *shape, rows);
            }
        }
        std::vector<std::uint32_t> pages = m_reader->orphanLeaves();
        pages.insert(pages.end(), m_misplaced.begin(), m_misplaced.end());
        for (std::uint32_t page : pages) {
            LeafRows rows = m_reader->readLeaf(page);
            if (rows.rows.empty()) {
                continue;  // not a page of rows after all
            }
            const Candidate* best = nullptr;
            long long bestScore = -1;
            bool tie = false;
            for (const auto& candidate : candidates) {
                long long score = fitScore(candidate.shape, rows);
                if (score > bestScore) {
                    best = &candidate;
                    bestScore = score;
                    tie = false;
                } else if (score == bestScore && score >= 0) {
                    tie = true;
                }
            }
            // Only a table that was found damaged takes pages in: a page
            // nothing leads to beside an intact table holds rows that were
            // deleted, not lost.
            if (best && !tie && m_tables[best->table].damaged) {
                addRows(m_tables[best->table], best->shape, rows);
            }
        }
    }

    struct Candidate {
        std::size_t table;
        Shape shape;
    };

    const SchemaEntry* schemaOf(const std::string& table) const {
        for (const auto& entry : m_schema) {
            if (entry.type == "table" && entry.name == table) {
                return &entry;
            }
        }
        return nullptr;
    }

    // The shape of a rowid table as declared; none for a virtual table or
    // a table without rowids, whose pages are no table-leaf pages.
    std::optional<Shape> shapeOf(const SchemaEntry& entry) {
        if (entry.isVirtual || entry.rootPage == 0) {
            return std::nullopt;
        }
        Subject subject{m_path, entry.name};
        auto info =
            prepare(m_dest, "SELECT type, \"notnull\", pk FROM pragma_table_info(?1)", subject);
        bindText(info.get(), 1, entry.name);
        Shape shape;
        int keys = 0;
        int keyColumn = -1;
        bool keyIsInteger = false;
        while (step(info.get(), subject)) {
            std::string type = columnText(info.get(), 0).value_or("");
            if (sqlite3_column_int(info.get(), 2) > 0) {
                ++keys;
                keyColumn = static_cast<int>(shape.affinity.size());
                keyIsInteger = sqlite3_stricmp(type.c_str(), "INTEGER") == 0;
            }
            shape.affinity.push_back(affinityOf(type));
            shape.notNull.push_back(sqlite3_column_int(info.get(), 1) != 0);
        }
        auto probe = "SELECT rowid FROM " + quoteIdentifier(entry.name) + " LIMIT 0";
        sqlite3_stmt* raw = nullptr;
        bool hasRowid = sqlite3_prepare_v2(m_dest, probe.c_str(), -1, &raw, nullptr) == SQLITE_OK;
        sqlite3_finalize(raw);
        if (!hasRowid || shape.affinity.empty()) {
            return std::nullopt;
        }
        if (keys == 1 && keyIsInteger) {
            shape.rowidColumn = keyColumn;
        }
        return shape;
    }

    void addRows(TableState& state, const Shape& shape, const LeafRows& rows) {
        Subject subject{m_path, state.name};
        std::string quoted = quoteIdentifier(state.name);
        auto exists = prepare(m_dest, "SELECT 1 FROM " + quoted + " WHERE rowid = ?1", subject);
        std::string list;
        auto columns = tableColumns(m_dest, state.name, subject);
        for (const auto& column : columns) {
            list += ", " + quoteIdentifier(column);
        }
        auto insert = prepare(m_dest,
                              "INSERT OR IGNORE INTO " + quoted + "(rowid" + list + ") VALUES(" +
                                  placeholders(1, columns.size() + 1) + ")",
                              subject);
        state.lost += rows.unreadable;
        const int encoding = m_reader->encoding() == 2   ? SQLITE_UTF16LE
                             : m_reader->encoding() == 3 ? SQLITE_UTF16BE
                                                         : SQLITE_UTF8;
        for (const auto& row : rows.rows) {
            sqlite3_reset(exists.get());
            sqlite3_bind_int64(exists.get(), 1, row.rowid);
            if (step(exists.get(), subject)) {
                continue;  // read through SQLite already
            }
            sqlite3_reset(insert.get());
            sqlite3_clear_bindings(insert.get());
            sqlite3_bind_int64(insert.get(), 1, row.rowid);
            for (std::size_t i = 0; i < row.values.size() && i < columns.size(); ++i) {
                const StoredValue& value = row.values[i];
                int index = static_cast<int>(i) + 2;
                if (static_cast<int>(i) == shape.rowidColumn) {
                    sqlite3_bind_int64(insert.get(), index, row.rowid);
                    continue;
                }
                switch (value.type) {
                    case StoredValue::Type::Null:
                        break;
                    case StoredValue::Type::Integer:
                        sqlite3_bind_int64(insert.get(), index, value.integer);
                        break;
                    case StoredValue::Type::Real:
                        sqlite3_bind_double(insert.get(), index, value.real);
                        break;
                    case StoredValue::Type::Text:
                        sqlite3_bind_text64(insert.get(), index, value.bytes.data(),
                                            value.bytes.size(), SQLITE_TRANSIENT,
                                            static_cast<unsigned char>(encoding));
                        break;
                    case StoredValue::Type::Blob:
                        sqlite3_bind_blob64(insert.get(), index, value.bytes.data(),
                                            value.bytes.size(), SQLITE_TRANSIENT);
                        break;
                }
            }
            if (shape.rowidColumn >= static_cast<int>(row.values.size()) &&
                shape.rowidColumn >= 0) {
                sqlite3_bind_int64(insert.get(), shape.rowidColumn + 2, row.rowid);
            }
            step(insert.get(), subject);
            if (sqlite3_changes(m_dest) == 0) {
                ++state.lost;
            }
        }
    }

    // AUTOINCREMENT counters: the repaired file must not hand out a number
    // the original already used.
    void copySequences() {
        bool hasSequence = false;
        for (const auto& entry : m_schema) {
            hasSequence = hasSequence || entry.name == "sqlite_sequence";
        }
        if (!hasSequence || !findTable(m_dest, "sqlite_sequence", m_subject)) {
            return;
        }
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(m_source.handle(), "SELECT name, seq FROM sqlite_sequence", -1, &raw,
                               nullptr) != SQLITE_OK) {
            return;  // its page is damaged: the rows' own maximum stands
        }
        StatementPtr read(raw);
        auto update = prepare(
            m_dest, "UPDATE sqlite_sequence SET seq = max(seq, ?2) WHERE name = ?1", m_subject);
        auto insert =
            prepare(m_dest, "INSERT INTO sqlite_sequence(name, seq) VALUES(?1, ?2)", m_subject);
        while (sqlite3_step(read.get()) == SQLITE_ROW) {
            for (sqlite3_stmt* stmt : {update.get(), insert.get()}) {
                sqlite3_bind_value(stmt, 1, sqlite3_column_value(read.get(), 0));
                sqlite3_bind_value(stmt, 2, sqlite3_column_value(read.get(), 1));
            }
            step(update.get(), m_subject);
            sqlite3_reset(update.get());
            if (sqlite3_changes(m_dest) == 0) {
                step(insert.get(), m_subject);
                sqlite3_reset(insert.get());
            }
        }
    }

    void checkResult(const Subject& destSubject) {
        auto stmt = prepare(m_dest, "PRAGMA quick_check", destSubject);
        if (!step(stmt.get(), destSubject) || columnText(stmt.get(), 0) != "ok") {
            throw DbError(err::Corrupt, "The repaired copy of '" + m_path +
                                            "' failed its check; the original is unchanged.");
        }
    }

    RepairResult summary() {
        RepairResult result;
        for (const auto& state : m_tables) {
            Subject subject{m_path, state.name};
            auto count =
                prepare(m_dest, "SELECT count(*) FROM " + quoteIdentifier(state.name), subject);
            step(count.get(), subject);
            RepairedTable table{state.name, sqlite3_column_int64(count.get(), 0), state.lost};
            if (state.countUnknown) {
                table.lost.reset();
            }
            result.tables.push_back(table);
        }
        return result;
    }

    std::string m_path;
    // Before the source: its descriptor on the same file is closed after
    // SQLite's, since closing any descriptor of a file drops the process's
    // locks on it.
    std::unique_ptr<PageReader> m_reader;
    Guard m_readGuard;
    Guard m_writeGuard;
    Database m_source;
    Subject m_subject;
    sqlite3* m_dest = nullptr;
    std::vector<SchemaEntry> m_schema;
    std::vector<TableState> m_tables;
    std::vector<std::uint32_t> m_misplaced;
    sqlite3_int64 m_pageSize = 4096;
    sqlite3_int64 m_autoVacuum = 0;
    sqlite3_int64 m_userVersion = 0;
    sqlite3_int64 m_applicationId = 0;
    long long m_filePages = 0;
    std::string m_encoding = "UTF-8";
};

}  // namespace

RepairResult repairDatabase(const std::string& given) {
    // A symbolic link is followed: the file it points to is repaired and
    // backed up beside itself, and the link stays a link.
    std::string path = given;
    struct stat st {};
    if (::lstat(given.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(given.c_str(), nullptr)) {
            path = real;
            std::free(real);
        }
    }
    announce(RepairStep::Check);
    checkWritable(path);  // says itself that the file was left as it is
    Repair repair(path);  // FileNotFound, NotADatabase, Locked, ... as they are
    try {
        return repair.run();
    } catch (const DbError& e) {
        if (progress::cancelRequested()) {
            throw progress::Cancelled();  // the work file went with the repair
        }
        throw DbError(e.number(), "Repairing '" + path + "' failed: " + e.text(), e.sqliteCode());
    }
}

}  // namespace db::detail
