#include "platform/db/rangecopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "platform/db/bufferedvfs.h"
#include "platform/db/database.h"
#include "platform/db/jet_sql.h"
#include "platform/db/pagecopy.h"
#include "platform/db/schemaguard.h"
#include "platform/db/sqlite_api.h"
#include "platform/fs/writeback.h"
#include "platform/progress/progress.h"

namespace db::detail {

namespace {

bool sameName(const std::string& a, const std::string& b) {
    return sqlite3_stricmp(a.c_str(), b.c_str()) == 0;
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

// The source's pages did not hold exactly the rows SQLite names: the new
// file is made again, its rows going across through SQL.
struct PagesRefused {
    std::string why;
};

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
            std::optional<long long> rows;
            {
                files::EarlyWriteback writeback(m_newPath);
                try {
                    rows = build(columns, kept, field);
                } catch (const PagesRefused& refused) {
                    // Rare (the pages of a damaged file): the file is made
                    // again from nothing, its rows going across through SQL.
                    m_pagesAllowed = false;
                    m_rowsReason = refused.why;
                    if (::truncate(m_newPath.c_str(), 0) != 0) {
                        throw DbError(err::IoError, "Cannot empty '" + m_newPath + "' (" +
                                                        std::strerror(errno) + ").");
                    }
                    rows = build(columns, kept, field);
                }
            }
            if (!rows) {
                result.reason = "the source could not be attached for reading";
                return result;  // the new file goes with `target`
            }
            result.keptRows = *rows;
            result.rowsAsStored = m_rowsAsStored;
            result.rowsReason = m_rowsReason;
            result.indexesFromRows = m_indexesFromRows;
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
        // Such an index is filled row by row as the rows go in, and is not
        // packed as tightly as a compaction packs it.
        auto own = prepare(
            src, "SELECT name FROM pragma_index_list(?1) WHERE origin IN ('u', 'pk')", m_subject);
        bindText(own.get(), 1, m_stored);
        if (step(own.get(), m_subject)) {
            return m_stored + " has an index of its own (" + columnText(own.get(), 0).value_or("") +
                   ")";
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

    // The rows kept, or nothing when the source cannot be attached (and the
    // file must go the long way).
    std::optional<long long> build(const std::vector<std::string>& columns,
                                   const std::optional<Translation>& kept,
                                   const std::optional<std::string>& field) {
        Subject destSubject{m_newPath, {}};
        // A file built from nothing, written through the buffer.
        const BufferedWriteCheck written;
        ConnectionPtr dest = openConnection(m_newPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI,
                                            destSubject, bufferedVfs());
        m_dest = dest.get();
        // The file is this copy's own until it is complete: no journal, and
        // defensive mode would refuse turning it off.
        sqlite3_db_config(m_dest, SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
        m_guard.phase = Guard::Phase::Fill;
        guardConnection(m_dest, m_guard);
        copySettings(destSubject);
        exec(m_dest, "PRAGMA main.journal_mode = OFF; PRAGMA main.synchronous = OFF", destSubject);
        if (!attachSource()) {
            return std::nullopt;
        }
        exec(m_dest, "BEGIN", destSubject);
        createObjects("table");
        for (const auto& entry : m_schema) {
            if (entry.type == "table" && !isInternalName(entry.name) &&
                !sameName(entry.name, m_stored)) {
                copyWhole(entry.name);
            }
        }
        m_indexesMade = false;
        if (m_rowsReason.empty()) {
            m_rowsReason = "no row is kept";
        }
        const long long keptRows = kept ? copyKept(columns, *kept, field) : 0;
        // Indexes once the rows are in: each is built in one sorted pass.
        if (!m_indexesMade) {
            createObjects("index");
        }
        copySequences();
        createObjects("view");
        createObjects("trigger");
        exec(m_dest, "COMMIT", destSubject);
        exec(m_dest, std::string("DETACH ") + kSourceSchema, destSubject);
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
        written.verify(m_newPath);
        return keptRows;
    }

    // The source, attached read-only to the connection that writes the new
    // file, lets rows go across inside SQLite: one statement for many rows
    // instead of a call per row and field, which halves the time of a
    // year's copy. The guard lets this one file be attached and only read.
    // The source connection's read lock keeps it as it is meanwhile.
    bool attachSource() {
        m_guard.source = readOnlyUri(m_path);
        sqlite3_limit(m_dest, SQLITE_LIMIT_ATTACHED, 1);
        // The URI holds no quote: every other character is escaped.
        const std::string sql = "ATTACH '" + m_guard.source + "' AS " + kSourceSchema;
        const int rc = sqlite3_exec(m_dest, sql.c_str(), nullptr, nullptr, nullptr);
        sqlite3_limit(m_dest, SQLITE_LIMIT_ATTACHED, 0);
        if (rc != SQLITE_OK) {
            m_guard.source.clear();
            return false;
        }
        return true;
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
        const std::string key = rowid ? "rowid, " : "";
        auto copy =
            prepare(m_dest,
                    "INSERT INTO main." + quoted + "(" + key + list + ") SELECT " + key + list +
                        " FROM " + kSourceSchema + "." + quoted + (rowid ? " ORDER BY rowid" : ""),
                    subject);
        runCancellable(copy.get(), subject);
    }

    // The rowids a copy goes through, and how many rows it keeps.
    struct RowidSpan {
        sqlite3_int64 first = 0;
        sqlite3_int64 last = 0;
        long long rows = 0;
        // last - first, exact even when the rowids reach both ends of
        // their 64-bit range (where the signed difference overflows).
        std::uint64_t distance() const {
            return static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first);
        }
        // How many rowids the span holds, as progress counts them.
        long long width() const {
            constexpr auto most = static_cast<std::uint64_t>(LLONG_MAX);
            return static_cast<long long>(distance() < most ? distance() + 1 : most);
        }
    };

    // The rows `DELETE FROM table WHERE NOT (condition)` leaves: those for
    // which the condition is true or null (NOT null is null, and a null
    // condition deletes nothing), in rowid order.
    long long copyKept(const std::vector<std::string>& columns, const Translation& kept,
                       const std::optional<std::string>& field) {
        Subject subject{m_path, m_stored};
        const std::string quoted = quoteIdentifier(m_stored);
        const std::string list = columnList(columns);
        const std::string source = std::string(kSourceSchema) + "." + quoted;
        // The statement that reads the kept rows of `table` when they lie
        // far apart; through an index on the field where there is one, both
        // halves of it. A field declared NOT NULL holds no null, and SQLite
        // would scan the whole index to find none.
        std::function<std::string(const std::string&)> keptRowids;
        std::optional<RowidSpan> span;
        if (field) {
            const std::string f = quoteIdentifier(*field);
            const bool notNull = declaredNotNull(*field);
            keptRowids = [&kept, f, notNull](const std::string& table) {
                return "SELECT rowid FROM " + table + " WHERE (" + kept.sql + ")" +
                       (notNull
                            ? std::string()
                            : " UNION ALL SELECT rowid FROM " + table + " WHERE " + f + " IS NULL");
            };
            span = keptSpan(keptRowids(quoted), kept.parameters, subject);
        } else {
            span = tableSpan(quoted, subject);
        }
        if (!span) {
            m_rowsReason = "no row is kept";
            return 0;  // nothing is kept, or the table is empty
        }
        // Events are written in date order, so a range of dates is mostly a
        // range of rowids: one pass over that stretch of the table reads the
        // kept rows in order, where looking each one up through the index
        // costs a seek per row. The other rows of the stretch are tested by
        // the condition itself, which keeps a row whose field is null (NOT
        // null deletes nothing). Rows far apart (or rowids anywhere in their
        // 64-bit range) are read in one statement instead, so that the
        // stretches never outnumber the rows.
        const bool close = span->distance() < 2 * static_cast<std::uint64_t>(span->rows);
        m_followed = progress::current() != nullptr;
        if (m_followed) {
            progress::total(span->width());
            progress::checkpoint();
        }
        const std::string head = "INSERT INTO main." + quoted + "(rowid, " + list +
                                 ") SELECT rowid, " + list + " FROM " + source;
        long long rows = 0;
        const std::string inSpan =
            " WHERE (" + kept.sql + ") IS NOT FALSE AND rowid BETWEEN ? AND ?";
        if (close) {
            std::optional<long long> copied;
            if (m_pagesAllowed) {
                copied = copyAsStored(inSpan, kept.parameters, *span, subject);
            }
            rows = copied ? *copied
                          : copyStretches(head + inSpan + " ORDER BY rowid", kept.parameters, *span,
                                          subject);
        } else {
            m_rowsReason = "the rows kept lie far apart";
            auto copy = prepare(m_dest,
                                head + " WHERE " +
                                    (field ? "rowid IN (" + keptRowids(source) + ")"
                                           : "(" + kept.sql + ") IS NOT FALSE") +
                                    " ORDER BY rowid",
                                subject);
            bindParameters(copy.get(), kept.parameters);
            rows = runCancellable(copy.get(), subject);
        }
        if (m_followed) {
            progress::done(span->width());
            m_followed = false;
            progress::checkpoint();  // before the indexes are built
        }
        return rows;
    }

    // The kept rows of the span copied as they are stored (see pagecopy.h):
    // SQLite names them, in rowid order, and their cells go across without
    // being decoded. Nothing, and nothing done, when the file's settings
    // rule it out; PagesRefused when its pages turn out not to allow it.
    std::optional<long long> copyAsStored(const std::string& inSpan,
                                          const std::vector<Parameter>& parameters,
                                          const RowidSpan& span, const Subject& subject) {
        // Such a file keeps pages that map the others, which a copy page by
        // page would have to keep up to date.
        if (pragmaInteger(m_source.handle(), "auto_vacuum", m_subject) != 0) {
            m_rowsReason = "the file uses auto-vacuum";
            return std::nullopt;
        }
        // An index the table brings with it (UNIQUE, a primary key that is
        // no rowid) would have to be filled row by row alongside; such files
        // go the long way, and this stays a guard.
        if (ownIndexes() > 0) {
            m_rowsReason = m_stored + " has an index of its own (UNIQUE or PRIMARY KEY)";
            return std::nullopt;
        }
        // The indexes are made now, on the empty table, in the order the
        // file has them; the copy builds those it can from the rows it
        // copies, and the others are filled once the rows are in.
        createObjects("index");
        m_indexesMade = true;
        std::vector<std::string> names;
        std::vector<IndexPages> indexes;
        for (const auto& entry : m_schema) {
            if (entry.type == "index" && sameName(entry.owner, m_stored) &&
                !isInternalName(entry.name)) {
                names.push_back(entry.name);
                indexes.push_back(indexPlan(entry.name));
            }
        }
        sqlite3* src = m_source.handle();
        auto named = prepare(
            src, "SELECT rowid FROM " + quoteIdentifier(m_stored) + inSpan + " ORDER BY rowid",
            subject);
        bindParameters(named.get(), parameters);
        const int from = static_cast<int>(parameters.size()) + 1;
        sqlite3_bind_int64(named.get(), from, span.first);
        sqlite3_bind_int64(named.get(), from + 1, span.last);
        const std::uint32_t sourceRoot = rootPage(src, subject);
        const TablePages target{m_newPath, rootPage(m_dest, subject)};
        long long rows = 0;
        const NextRowid next = [&](std::int64_t& rowid) {
            if (!step(named.get(), subject)) {
                return false;
            }
            rowid = sqlite3_column_int64(named.get(), 0);
            if (m_followed && ++rows % 4096 == 0) {
                progress::done(RowidSpan{span.first, rowid, 0}.width());
                progress::checkpoint();
            }
            return true;
        };
        // The pages are written beside SQLite, between two of its
        // transactions on the new file: the next one reads them. A
        // statement still open on it would keep its pages cached and
        // stale, so none may be.
        const Subject destSubject{m_newPath, {}};
        exec(m_dest, "COMMIT", destSubject);
        for (sqlite3_stmt* open = sqlite3_next_stmt(m_dest, nullptr); open != nullptr;
             open = sqlite3_next_stmt(m_dest, open)) {
            if (sqlite3_stmt_busy(open) != 0) {
                throw DbError(err::IoError,
                              "Internal error: a statement is still reading '" + m_newPath + "'.");
            }
        }
        const PagesCopied copied =
            copyTablePages(src, sourceRoot, target, span.first, span.last, next, indexes);
        if (!copied.done) {
            throw PagesRefused{copied.reason};
        }
        exec(m_dest, "BEGIN", destSubject);
        for (std::size_t i = 0; i < indexes.size(); ++i) {
            if (indexes[i].built) {
                m_indexesFromRows.push_back(names[i]);
            } else {
                exec(m_dest, "REINDEX main." + quoteIdentifier(names[i]), destSubject);
            }
        }
        m_rowsAsStored = true;
        m_rowsReason.clear();
        return copied.rows;
    }

    // What the page copy needs to build an index of the filtered table
    // itself: its root, and the one column it holds where that is a plain
    // column in binary ascending order over every row; otherwise a root of
    // 0, which leaves the index to SQLite.
    IndexPages indexPlan(const std::string& name) {
        const Subject subject{m_newPath, name};
        IndexPages plan;
        auto root = prepare(
            m_dest, "SELECT rootpage FROM main.sqlite_schema WHERE type = 'index' AND name = ?1",
            subject);
        bindText(root.get(), 1, name);
        // A column of the primary key may be the rowid itself, which records
        // hold as null; hidden (generated) columns move the others in the
        // record.
        auto shape = prepare(m_dest,
                             "SELECT (SELECT count(*) FROM main.pragma_index_xinfo(?1) "
                             "          WHERE key) = 1, "
                             "       x.cid, x.\"desc\", x.coll, "
                             "       (SELECT partial FROM main.pragma_index_list(?2) "
                             "          WHERE name = ?1), "
                             "       (SELECT count(*) FROM main.pragma_table_xinfo(?2) "
                             "          WHERE hidden <> 0), "
                             "       (SELECT pk FROM main.pragma_table_info(?2) "
                             "          WHERE cid = x.cid) "
                             "FROM main.pragma_index_xinfo(?1) AS x WHERE x.key AND x.seqno = 0",
                             subject);
        bindText(shape.get(), 1, name);
        bindText(shape.get(), 2, m_stored);
        if (!step(root.get(), subject) || !step(shape.get(), subject)) {
            return plan;
        }
        const bool plain =
            sqlite3_column_int(shape.get(), 0) == 1 && sqlite3_column_int(shape.get(), 1) >= 0 &&
            sqlite3_column_int(shape.get(), 2) == 0 &&
            columnText(shape.get(), 3).value_or("") == "BINARY" &&
            sqlite3_column_int(shape.get(), 4) == 0 && sqlite3_column_int(shape.get(), 5) == 0 &&
            sqlite3_column_int(shape.get(), 6) == 0;
        if (plain) {
            plan.root = static_cast<std::uint32_t>(sqlite3_column_int64(root.get(), 0));
            plan.column = static_cast<std::size_t>(sqlite3_column_int(shape.get(), 1));
        }
        return plan;
    }

    // How many indexes the filtered table has in the new file so far.
    long long ownIndexes() {
        const Subject subject{m_newPath, m_stored};
        auto count = prepare(m_dest, "SELECT count(*) FROM main.pragma_index_list(?1)", subject);
        bindText(count.get(), 1, m_stored);
        return step(count.get(), subject) ? sqlite3_column_int64(count.get(), 0) : 0;
    }

    // The root page of the filtered table in `db`'s main file.
    std::uint32_t rootPage(sqlite3* db, const Subject& subject) {
        auto stmt = prepare(
            db, "SELECT rootpage FROM main.sqlite_schema WHERE type = 'table' AND name = ?1",
            subject);
        bindText(stmt.get(), 1, m_stored);
        const sqlite3_int64 root =
            step(stmt.get(), subject) ? sqlite3_column_int64(stmt.get(), 0) : 0;
        return root > 0 && root <= 0x7FFFFFFF ? static_cast<std::uint32_t>(root) : 0;
    }

    // Runs `sql` (an INSERT ... SELECT whose condition ends with "rowid
    // BETWEEN ? AND ?") over the span a stretch of rowids at a time, so
    // that progress moves and a cancel is seen between stretches.
    long long copyStretches(const std::string& sql, const std::vector<Parameter>& parameters,
                            const RowidSpan& span, const Subject& subject) {
        constexpr std::uint64_t stretch = 65536;
        auto copy = prepare(m_dest, sql, subject);
        bindParameters(copy.get(), parameters);
        const int from = static_cast<int>(parameters.size()) + 1;
        long long rows = 0;
        for (sqlite3_int64 first = span.first;;) {
            const bool lastStretch = RowidSpan{first, span.last, 0}.distance() < stretch;
            const sqlite3_int64 last = lastStretch ? span.last : first + (stretch - 1);
            sqlite3_bind_int64(copy.get(), from, first);
            sqlite3_bind_int64(copy.get(), from + 1, last);
            rows += runCancellable(copy.get(), subject);
            sqlite3_reset(copy.get());
            if (m_followed) {
                progress::done(RowidSpan{span.first, last, 0}.width());
            }
            if (lastStretch) {
                return rows;
            }
            first = last + 1;
        }
    }

    // Runs a statement that changes rows to its end, with the operator able
    // to stop it; returns the rows it inserted.
    long long runCancellable(sqlite3_stmt* stmt, const Subject& subject) {
        try {
            Cancellable cancellable(m_dest);
            step(stmt, subject);
        } catch (const DbError&) {
            if (progress::cancelRequested()) {
                throw progress::Cancelled();
            }
            throw;
        }
        return sqlite3_changes64(m_dest);
    }

    // The first and last rowid of the kept rows and how many there are, from
    // the index alone; nothing when no row is kept.
    std::optional<RowidSpan> keptSpan(const std::string& keptRowids,
                                      const std::vector<Parameter>& parameters,
                                      const Subject& subject) {
        auto bounds =
            prepare(m_source.handle(),
                    "SELECT min(rowid), max(rowid), count(*) FROM (" + keptRowids + ")", subject);
        bindParameters(bounds.get(), parameters);
        if (!step(bounds.get(), subject) || sqlite3_column_int64(bounds.get(), 2) == 0) {
            return std::nullopt;
        }
        return RowidSpan{sqlite3_column_int64(bounds.get(), 0),
                         sqlite3_column_int64(bounds.get(), 1),
                         sqlite3_column_int64(bounds.get(), 2)};
    }

    // The rowids of the whole table and how many rows it has, for a
    // condition no index serves. Each bound in its own statement: SQLite
    // answers a lone min() or max() of the rowid with one seek, but both
    // together by reading the whole table.
    std::optional<RowidSpan> tableSpan(const std::string& quoted, const Subject& subject) {
        auto first = prepare(m_source.handle(), "SELECT min(rowid) FROM " + quoted, subject);
        auto last = prepare(m_source.handle(), "SELECT max(rowid) FROM " + quoted, subject);
        auto count = prepare(m_source.handle(), "SELECT count(*) FROM " + quoted, subject);
        if (!step(first.get(), subject) || !step(last.get(), subject) ||
            !step(count.get(), subject) || sqlite3_column_type(first.get(), 0) == SQLITE_NULL) {
            return std::nullopt;
        }
        return RowidSpan{sqlite3_column_int64(first.get(), 0), sqlite3_column_int64(last.get(), 0),
                         sqlite3_column_int64(count.get(), 0)};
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
        auto copy = prepare(m_dest,
                            std::string("INSERT INTO main.sqlite_sequence(rowid, name, seq) "
                                        "SELECT rowid, name, seq FROM ") +
                                kSourceSchema + ".sqlite_sequence ORDER BY rowid",
                            m_subject);
        runCancellable(copy.get(), m_subject);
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
    bool m_rowsAsStored = false;
    std::string m_rowsReason;
    std::vector<std::string> m_indexesFromRows;
    bool m_pagesAllowed = true;  // false once the source's pages were refused
    bool m_indexesMade = false;  // the indexes were made before the rows went in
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
