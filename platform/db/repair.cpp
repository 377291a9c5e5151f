#include "platform/db/repair.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/sqlite_api.h"

namespace db::detail {

namespace {

struct SchemaEntry {
    std::string type;
    std::string name;
    std::string sql;
};

struct RowidRange {
    sqlite3_int64 first;
    sqlite3_int64 last;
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

bool isInternalName(const std::string& name) {
    return strncasecmp(name.c_str(), "sqlite_", 7) == 0;
}

// A work file for the repaired copy, made next to the original so that the
// final rename is atomic, with the original's permissions since it takes
// the original's place.
std::string makeWorkFileBeside(const std::string& original) {
    std::string pattern = original + ".repair-XXXXXX";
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
        ::fchmod(fd, st.st_mode & 07777);
    }
    ::close(fd);
    return name.data();
}

sqlite3_int64 pragmaInteger(sqlite3* db, const char* name, const Subject& subject) {
    auto stmt = prepare(db, std::string("PRAGMA ") + name, subject);
    return step(stmt.get(), subject) ? sqlite3_column_int64(stmt.get(), 0) : 0;
}

class Repair {
public:
    explicit Repair(const std::string& path)
        : m_path(path), m_source(path, OpenOptions{true, false}), m_subject{path, {}} {}

    void run() {
        sqlite3* src = m_source.handle();
        // Checks cell sizes as pages are read, so that damage is reported as
        // an error instead of being read as data.
        exec(src, "PRAGMA cell_size_check = ON", m_subject);
        readSchema();

        WorkFile temp(makeWorkFileBeside(m_path));
        Subject destSubject{temp.path(), {}};
        ConnectionPtr dest = openConnection(temp.path(), SQLITE_OPEN_READWRITE, destSubject);
        m_dest = dest.get();
        copySettings(destSubject);
        // No journal: on failure the work file is thrown away anyway.
        exec(m_dest, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN", destSubject);
        // Indexes before rows, so that rows the damage made contradictory
        // (a duplicate key) are dropped one by one instead of failing the index.
        createObjects({"table", "index"}, destSubject);
        for (const auto& entry : m_schema) {
            if (entry.type == "table" && !isInternalName(entry.name)) {
                copyTable(entry.name);
            }
        }
        copySequences();
        createObjects({"trigger", "view"}, destSubject);
        exec(m_dest, "COMMIT", destSubject);
        exec(m_dest,
             "PRAGMA user_version = " + std::to_string(m_userVersion) +
                 "; PRAGMA application_id = " + std::to_string(m_applicationId),
             destSubject);
        checkResult(destSubject);
        int rc = sqlite3_close(dest.release());
        m_dest = nullptr;
        if (rc != SQLITE_OK) {
            throw sqliteError(rc, nullptr, destSubject);
        }
        syncFile(temp.path());
        if (::rename(temp.path().c_str(), m_path.c_str()) != 0) {
            int saved = errno;
            throw DbError(err::IoError, "Cannot replace '" + m_path + "' by its repaired copy (" +
                                            std::strerror(saved) + ").");
        }
        temp.keep();
        syncFolderOf(m_path);
    }

private:
    void readSchema() {
        sqlite3* src = m_source.handle();
        auto stmt = prepare(src,
                            "SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL "
                            "ORDER BY rowid",
                            m_subject);
        while (step(stmt.get(), m_subject)) {
            m_schema.push_back({columnText(stmt.get(), 0).value_or(""),
                                columnText(stmt.get(), 1).value_or(""),
                                columnText(stmt.get(), 2).value_or("")});
        }
        m_pageSize = pragmaInteger(src, "page_size", m_subject);
        m_autoVacuum = pragmaInteger(src, "auto_vacuum", m_subject);
        m_userVersion = pragmaInteger(src, "user_version", m_subject);
        m_applicationId = pragmaInteger(src, "application_id", m_subject);
        auto stmtEncoding = prepare(src, "PRAGMA encoding", m_subject);
        if (step(stmtEncoding.get(), m_subject)) {
            m_encoding = columnText(stmtEncoding.get(), 0).value_or("UTF-8");
        }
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

    void createObjects(std::initializer_list<const char*> types, const Subject& destSubject) {
        for (const char* type : types) {
            for (const auto& entry : m_schema) {
                if (entry.type == type && !isInternalName(entry.name)) {
                    exec(m_dest, entry.sql, destSubject);
                }
            }
        }
    }

    // Copies the rows of one table that can be read. Ranges of rowids are
    // read in order; where a read fails, the rest of the range is split in
    // halves and each half tried again, down to single rowids, so only the
    // rows that really sit in damaged pages are lost.
    void copyTable(const std::string& table) {
        sqlite3* src = m_source.handle();
        Subject subject{m_path, table};
        Subject destSubject{m_path, table};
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
            copyWithoutRowid(table, list.substr(2), columns.size());
            return;
        }
        auto insert = prepare(m_dest,
                              "INSERT OR IGNORE INTO " + quoted + "(rowid" + list + ") VALUES(" +
                                  placeholders(1, columns.size() + 1) + ")",
                              destSubject);
        auto read = prepare(src,
                            "SELECT rowid" + list + " FROM " + quoted +
                                " WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid",
                            subject);
        std::vector<RowidRange> pending{bounds(quoted, subject)};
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
            while (true) {
                rc = sqlite3_step(read.get());
                if (rc == SQLITE_ROW) {
                    lastCopied = sqlite3_column_int64(read.get(), 0);
                    copiedAny = true;
                    copyRow(read.get(), insert.get(), destSubject);
                    continue;
                }
                break;
            }
            if (rc == SQLITE_DONE) {
                continue;
            }
            if (!isDamage(rc)) {
                throw sqliteError(rc, src, subject);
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

    // A table without rowids cannot be read by ranges: keep what a scan gets.
    void copyWithoutRowid(const std::string& table, const std::string& list, std::size_t count) {
        Subject subject{m_path, table};
        std::string quoted = quoteIdentifier(table);
        auto insert = prepare(m_dest,
                              "INSERT OR IGNORE INTO " + quoted + "(" + list + ") VALUES(" +
                                  placeholders(1, count) + ")",
                              subject);
        auto read = prepare(m_source.handle(), "SELECT " + list + " FROM " + quoted, subject);
        int rc;
        while ((rc = sqlite3_step(read.get())) == SQLITE_ROW) {
            copyRow(read.get(), insert.get(), subject);
        }
        if (rc != SQLITE_DONE && !isDamage(rc)) {
            throw sqliteError(rc, m_source.handle(), subject);
        }
    }

    static std::string placeholders(std::size_t first, std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            text += (i ? ", ?" : "?") + std::to_string(first + i);
        }
        return text;
    }

    RowidRange bounds(const std::string& quoted, const Subject& subject) {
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
        // The first or last page is damaged: search the whole rowid space.
        return {INT64_MIN, INT64_MAX};
    }

    void copyRow(sqlite3_stmt* read, sqlite3_stmt* insert, const Subject& subject) {
        int count = sqlite3_column_count(read);
        for (int i = 0; i < count; ++i) {
            sqlite3_bind_value(insert, i + 1, sqlite3_column_value(read, i));
        }
        step(insert, subject);
        sqlite3_reset(insert);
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
        auto read = prepare(m_source.handle(), "SELECT name, seq FROM sqlite_sequence", m_subject);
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

    std::string m_path;
    Database m_source;
    Subject m_subject;
    sqlite3* m_dest = nullptr;
    std::vector<SchemaEntry> m_schema;
    sqlite3_int64 m_pageSize = 4096;
    sqlite3_int64 m_autoVacuum = 0;
    sqlite3_int64 m_userVersion = 0;
    sqlite3_int64 m_applicationId = 0;
    std::string m_encoding = "UTF-8";
};

}  // namespace

void repairDatabase(const std::string& path) {
    Repair repair(path);  // FileNotFound, NotADatabase, Locked, ... as they are
    try {
        repair.run();
    } catch (const DbError& e) {
        throw DbError(e.number(), "Repairing '" + path + "' failed: " + e.text());
    }
}

}  // namespace db::detail
