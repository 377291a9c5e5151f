#include "platform/db/rangecopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/jet_sql.h"
#include "platform/db/schemaguard.h"
#include "platform/db/sqlite_api.h"
#include "platform/progress/progress.h"

namespace db::detail {

namespace {

bool sameName(const std::string& a, const std::string& b) {
    return sqlite3_stricmp(a.c_str(), b.c_str()) == 0;
}

std::string placeholders(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += i ? ", ?" : "?";
    }
    return text;
}

// The one field a condition compares with literals only, or nullopt when it
// names several fields or compares two fields. For such a condition a row
// whose field is null makes every comparison null, so the whole condition
// is null exactly then: whatever it keeps beside the rows that match it.
std::optional<std::string> singleField(const Expression& e) {
    if (e.kind == Expression::Kind::Compare) {
        if (std::holds_alternative<FieldRef>(e.value)) {
            return std::nullopt;
        }
        return e.field.name;
    }
    std::optional<std::string> left = e.left ? singleField(*e.left) : std::nullopt;
    if (!left || e.kind == Expression::Kind::Not) {
        return left;
    }
    std::optional<std::string> right = e.right ? singleField(*e.right) : std::nullopt;
    if (!right || !sameName(*left, *right)) {
        return std::nullopt;
    }
    return left;
}

sqlite3_int64 pragmaInteger(sqlite3* db, const std::string& pragma, const Subject& subject) {
    auto stmt = prepare(db, "PRAGMA " + pragma, subject);
    return step(stmt.get(), subject) ? sqlite3_column_int64(stmt.get(), 0) : 0;
}

std::string pragmaText(sqlite3* db, const std::string& pragma, const Subject& subject) {
    auto stmt = prepare(db, "PRAGMA " + pragma, subject);
    return step(stmt.get(), subject) ? columnText(stmt.get(), 0).value_or("") : "";
}

// A new name claimed with O_EXCL: a file someone made meanwhile is never
// written or removed.
void claimNew(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        throw DbError(err::AlreadyExists, "Database '" + path + "' already exists.");
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        int saved = errno;
        if (saved == EEXIST) {
            throw DbError(err::AlreadyExists, "Database '" + path + "' already exists.");
        }
        throw DbError(saved == ENOSPC || saved == EDQUOT ? err::DiskFull : err::IoError,
                      "Cannot create '" + path + "' (" + std::strerror(saved) + ").");
    }
    ::close(fd);
}

class RangeCopy {
public:
    RangeCopy(const std::string& sourcePath, const std::string& newPath, const std::string& table,
              const std::string& condition)
        : m_path(sourcePath),
          m_newPath(newPath),
          m_table(table),
          m_condition(condition),
          // Held exclusively and only read: nobody changes it meanwhile, and
          // nothing from it runs on the connection that writes the new file.
          m_source(sourcePath, OpenOptions{true, true}),
          m_subject{sourcePath, {}} {}

    KeptCopy run() {
        sqlite3* src = m_source.handle();
        exec(src, "BEGIN", m_subject);
        readSchema();
        KeptCopy result;
        result.reason = refusal();
        if (!result.reason.empty()) {
            return result;
        }
        // Anything the condition gets wrong (a field the table lacks) fails
        // here, before a file is made.
        Subject tableSubject{m_path, m_stored};
        const auto columns = tableColumns(src, m_stored, tableSubject);
        // No condition keeps no row (what DELETE FROM table leaves).
        std::optional<Translation> kept;
        std::optional<std::string> field;
        if (!m_condition.empty()) {
            const auto criteria = parseCriteria(m_condition);
            kept = translate(*criteria, [&](const std::string& name) {
                return resolveColumn(columns, name, tableSubject);
            });
            field = singleField(*criteria);
            if (field) {
                field = resolveColumn(columns, *field, tableSubject);
            }
        }

        claimNew(m_newPath);
        WorkFile target(m_newPath);
        try {
            result.keptRows = build(columns, kept, field);
            exec(src, "COMMIT", m_subject);
            syncFile(m_newPath);
            syncFolderOf(m_newPath);
        } catch (const DbError& e) {
            std::string what = "Copying from '" + m_path + "' into '" + m_newPath + "' failed: ";
            if (e.number() == err::DiskFull) {
                throw DbError(e.number(), what + "not enough space on disk.", e.sqliteCode());
            }
            throw DbError(e.number(), what + e.text(), e.sqliteCode());
        }
        target.keep();
        result.built = true;
        return result;
    }

private:
    void readSchema() {
        sqlite3* src = m_source.handle();
        m_schema = readSchemaEntries(src, m_subject);
        auto list = prepare(
            src, "SELECT name, type, wr FROM pragma_table_list WHERE schema = 'main'", m_subject);
        while (step(list.get(), m_subject)) {
            auto name = columnText(list.get(), 0).value_or("");
            auto type = columnText(list.get(), 1).value_or("");
            for (auto& entry : m_schema) {
                if (entry.type == "table" && entry.name == name) {
                    entry.isVirtual = type == "virtual";
                    entry.isShadow = type == "shadow";
                    if (sameName(name, m_table) && sqlite3_column_int(list.get(), 2) != 0) {
                        m_withoutRowid = true;
                    }
                }
            }
        }
    }

    // Why the file must go the long way, empty when it need not.
    std::string refusal() {
        sqlite3* src = m_source.handle();
        if (pragmaText(src, "journal_mode", m_subject) == "wal") {
            return "the file is in write-ahead-log mode";
        }
        auto stored = findTable(src, m_table, m_subject);
        if (!stored) {
            return "no table " + m_table;
        }
        m_stored = *stored;
        if (m_withoutRowid) {
            return m_stored + " is a table without rowid";
        }
        for (std::size_t i = 0; i < m_schema.size(); ++i) {
            const SchemaEntry& entry = m_schema[i];
            if (entry.isVirtual || entry.isShadow) {
                return "the file has a virtual table (" + entry.name + ")";
            }
            if (entry.type == "table" && isInternalName(entry.name) &&
                !sameName(entry.name, "sqlite_sequence")) {
                return "the file has " + entry.name;
            }
            if (entry.type == "trigger" && sameName(entry.owner, m_stored)) {
                return "trigger " + entry.name + " is on " + m_stored;
            }
            if (entry.type == "table" && !isInternalName(entry.name)) {
                Subject subject{m_path, entry.name};
                const bool itsOwn = sameName(entry.name, m_stored);
                auto keys =
                    prepare(src, "SELECT \"table\" FROM pragma_foreign_key_list(?1)", subject);
                bindText(keys.get(), 1, entry.name);
                while (step(keys.get(), subject)) {
                    if (itsOwn || sameName(columnText(keys.get(), 0).value_or(""), m_stored)) {
                        return "a foreign key of " + entry.name + " involves " + m_stored;
                    }
                }
            }
        }
        return {};
    }

    long long build(const std::vector<std::string>& columns, const std::optional<Translation>& kept,
                    const std::optional<std::string>& field) {
        Subject destSubject{m_newPath, {}};
        ConnectionPtr dest = openConnection(m_newPath, SQLITE_OPEN_READWRITE, destSubject);
        m_dest = dest.get();
        // The file is this copy's own until it is complete: no journal, and
        // defensive mode would refuse turning it off.
        sqlite3_db_config(m_dest, SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
        m_guard.phase = Guard::Phase::Fill;
        guardConnection(m_dest, m_guard);
        copySettings(destSubject);
        exec(m_dest, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN", destSubject);
        createObjects("table");
        long long keptRows = 0;
        for (const auto& entry : m_schema) {
            if (entry.type != "table" || isInternalName(entry.name)) {
                continue;
            }
            if (sameName(entry.name, m_stored)) {
                keptRows = kept ? copyKept(columns, *kept, field) : 0;
            } else {
                copyWhole(entry.name);
            }
        }
        // Indexes once the rows are in: each is built in one sorted pass.
        createObjects("index");
        copySequences();
        createObjects("view");
        createObjects("trigger");
        exec(m_dest, "COMMIT", destSubject);
        sqlite3* src = m_source.handle();
        exec(m_dest,
             "PRAGMA user_version = " +
                 std::to_string(pragmaInteger(src, "user_version", m_subject)) +
                 "; PRAGMA application_id = " +
                 std::to_string(pragmaInteger(src, "application_id", m_subject)),
             destSubject);
        int rc = sqlite3_close(dest.release());
        m_dest = nullptr;
        if (rc != SQLITE_OK) {
            throw sqliteError(rc, nullptr, destSubject);
        }
        return keptRows;
    }

    void copySettings(const Subject& destSubject) {
        sqlite3* src = m_source.handle();
        std::string encoding = "UTF-8";
        const std::string given = pragmaText(src, "encoding", m_subject);
        for (const char* known : {"UTF-16le", "UTF-16be"}) {
            if (given == known) {
                encoding = known;
            }
        }
        exec(m_dest,
             "PRAGMA encoding = '" + encoding + "'; PRAGMA page_size = " +
                 std::to_string(pragmaInteger(src, "page_size", m_subject)) +
                 "; PRAGMA auto_vacuum = " +
                 std::to_string(pragmaInteger(src, "auto_vacuum", m_subject)),
             destSubject);
    }

    void createObjects(const char* type) {
        for (const auto& entry : m_schema) {
            if (entry.type == type && !isInternalName(entry.name)) {
                createCheckedObject(m_dest, m_guard, entry, m_path);
            }
        }
    }

    static std::string columnList(const std::vector<std::string>& columns) {
        std::string list;
        for (const auto& column : columns) {
            list += (list.empty() ? "" : ", ") + quoteIdentifier(column);
        }
        return list;
    }

    bool hasRowid(const std::string& quoted) {
        sqlite3_stmt* raw = nullptr;
        int rc = sqlite3_prepare_v2(m_source.handle(),
                                    ("SELECT rowid FROM " + quoted + " LIMIT 0").c_str(), -1, &raw,
                                    nullptr);
        sqlite3_finalize(raw);
        return rc == SQLITE_OK;
    }

    // Copies every row the statement reads into `insert`, column by column.
    long long pump(sqlite3_stmt* read, sqlite3_stmt* insert, const Subject& subject) {
        long long rows = 0;
        const int count = sqlite3_column_count(read);
        while (step(read, subject)) {
            for (int i = 0; i < count; ++i) {
                sqlite3_bind_value(insert, i + 1, sqlite3_column_value(read, i));
            }
            step(insert, subject);
            sqlite3_reset(insert);
            ++rows;
            if (m_followed && rows % 4096 == 0) {
                progress::done(sqlite3_column_int64(read, 0) - m_firstRowid + 1);
                progress::checkpoint();
            }
        }
        return rows;
    }

    void copyWhole(const std::string& table) {
        Subject subject{m_path, table};
        const auto columns = tableColumns(m_source.handle(), table, subject);
        if (columns.empty()) {
            return;
        }
        const std::string quoted = quoteIdentifier(table);
        const std::string list = columnList(columns);
        // Rowids as they are: a compaction keeps them too.
        const bool rowid = hasRowid(quoted);
        auto read = prepare(m_source.handle(),
                            "SELECT " + std::string(rowid ? "rowid, " : "") + list + " FROM " +
                                quoted + (rowid ? " ORDER BY rowid" : ""),
                            subject);
        auto insert =
            prepare(m_dest,
                    "INSERT INTO " + quoted + "(" + (rowid ? "rowid, " : "") + list + ") VALUES(" +
                        placeholders(columns.size() + (rowid ? 1 : 0)) + ")",
                    subject);
        pump(read.get(), insert.get(), subject);
    }

    // The rows `DELETE FROM table WHERE NOT (condition)` leaves: those for
    // which the condition is true or null (NOT null is null, and a null
    // condition deletes nothing), in rowid order.
    long long copyKept(const std::vector<std::string>& columns, const Translation& kept,
                       const std::optional<std::string>& field) {
        Subject subject{m_path, m_stored};
        const std::string quoted = quoteIdentifier(m_stored);
        const std::string list = columnList(columns);
        std::string where;
        std::vector<Parameter> parameters = kept.parameters;
        if (field) {
            // Both halves can go through an index on the field; the rowids
            // are gathered, then the rows read in rowid order.
            // A field declared NOT NULL holds no null, and SQLite would scan
            // the whole index to find none.
            const std::string f = quoteIdentifier(*field);
            where = " WHERE rowid IN (SELECT rowid FROM " + quoted + " WHERE (" + kept.sql + ")" +
                    (declaredNotNull(*field)
                         ? std::string()
                         : " UNION ALL SELECT rowid FROM " + quoted + " WHERE " + f + " IS NULL") +
                    ")";
        } else {
            where = " WHERE (" + kept.sql + ") IS NOT FALSE";
        }
        auto read = prepare(m_source.handle(),
                            "SELECT rowid, " + list + " FROM " + quoted + where + " ORDER BY rowid",
                            subject);
        bindParameters(read.get(), parameters);
        auto insert = prepare(m_dest,
                              "INSERT INTO " + quoted + "(rowid, " + list + ") VALUES(" +
                                  placeholders(columns.size() + 1) + ")",
                              subject);
        m_followed = progress::current() != nullptr;
        long long span = 0;
        if (m_followed) {
            // The rows come in rowid order, so how far the read is through
            // the table's rowids is the progress: two lookups, where counting
            // the kept rows first would cost a few percent of the copy.
            // Each in its own statement: SQLite answers a lone min() or max()
            // of the rowid with one seek, but both together by reading the
            // whole table (a third of a second at 5 million events).
            auto first = prepare(m_source.handle(), "SELECT min(rowid) FROM " + quoted, subject);
            auto last = prepare(m_source.handle(), "SELECT max(rowid) FROM " + quoted, subject);
            if (step(first.get(), subject) && step(last.get(), subject)) {
                m_firstRowid = sqlite3_column_int64(first.get(), 0);
                span = sqlite3_column_int64(last.get(), 0) - m_firstRowid + 1;
            }
            progress::total(span);
            progress::checkpoint();
        }
        const long long rows = pump(read.get(), insert.get(), subject);
        if (m_followed) {
            progress::done(span);
            m_followed = false;
            progress::checkpoint();  // before the indexes are built
        }
        return rows;
    }

    bool declaredNotNull(const std::string& column) {
        Subject subject{m_path, m_stored};
        auto stmt =
            prepare(m_source.handle(),
                    "SELECT \"notnull\" FROM pragma_table_info(?1) WHERE name = ?2", subject);
        bindText(stmt.get(), 1, m_stored);
        bindText(stmt.get(), 2, column);
        return step(stmt.get(), subject) && sqlite3_column_int(stmt.get(), 0) != 0;
    }

    // AUTOINCREMENT counters as they stand in the source: deleting rows
    // never lowers them, and neither may this copy.
    void copySequences() {
        bool has = false;
        for (const auto& entry : m_schema) {
            has = has || (entry.type == "table" && sameName(entry.name, "sqlite_sequence"));
        }
        if (!has || !findTable(m_dest, "sqlite_sequence", m_subject)) {
            return;
        }
        exec(m_dest, "DELETE FROM sqlite_sequence", m_subject);
        auto read =
            prepare(m_source.handle(),
                    "SELECT rowid, name, seq FROM sqlite_sequence ORDER BY rowid", m_subject);
        auto insert = prepare(
            m_dest, "INSERT INTO sqlite_sequence(rowid, name, seq) VALUES(?, ?, ?)", m_subject);
        pump(read.get(), insert.get(), m_subject);
    }

    std::string m_path;
    std::string m_newPath;
    std::string m_table;
    std::string m_condition;
    Database m_source;
    Subject m_subject;
    std::string m_stored;
    bool m_withoutRowid = false;
    std::vector<SchemaEntry> m_schema;
    Guard m_guard;
    sqlite3* m_dest = nullptr;
    bool m_followed = false;  // the kept rows are being copied for a progress sink
    sqlite3_int64 m_firstRowid = 0;
};

}  // namespace

KeptCopy copyKeeping(const std::string& sourcePath, const std::string& newPath,
                     const std::string& table, const std::string& condition) {
    if (newPath.empty()) {
        throw DbError(err::NoEmptyName, "Not a valid file name: the new database name is empty.");
    }
    return RangeCopy(sourcePath, newPath, table, condition).run();
}

}  // namespace db::detail
