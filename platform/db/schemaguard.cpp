/*
 * An SQLite authorizer that limits what a connection writing a new file may do, according to the
 * phase of a shared Guard, plus helpers that list a file's stored schema objects and recreate them
 * one by one. guardConnection binds the Guard to the connection. createCheckedObject then moves
 * that Guard into Create with the object's kind and name, prepares and runs the stored definition,
 * puts the Guard back into Fill, and confirms the object now exists. Because the authorizer reads
 * the Guard on every check, the Guard must outlive the connection's use, and any change to its
 * phase governs the statements prepared after it.
 */
#include "platform/db/schemaguard.h"

#include <strings.h>

#include <cctype>

#include "platform/db/sqlite_api.h"

namespace db::detail {

namespace {

// A null name never matches. Otherwise the names are compared by sqlite3_stricmp, which ignores
// ASCII case.
bool sameName(const char* a, const std::string& b) {
    return a && sqlite3_stricmp(a, b.c_str()) == 0;
}

// For example, the prefix "docs_" matches "DOCS_content" but not "docsx". A null text never
// matches.
bool startsWithName(const char* text, const std::string& prefix) {
    return text && sqlite3_strnicmp(text, prefix.c_str(), static_cast<int>(prefix.size())) == 0;
}

// The source of a repair is only read. A new file gets its objects one at
// a time, each from one checked statement that may create that object and
// nothing else; rows go in by the engine's own statements, which may read
// the source attached read-only. Nothing else may be attached.

int guardAuthorizer(void* context, int action, const char* arg1, const char* arg2,
                    const char* schema, const char*) {
    // The context is the Guard given to guardConnection.
    const auto& guard = *static_cast<const Guard*>(context);
    // A null schema is treated as main.
    const bool inMain = !schema || sqlite3_stricmp(schema, "main") == 0;
    // Functions are checked before anything else, so every phase refuses the same functions.
    if (action == SQLITE_FUNCTION) {
        return isSafeFunction(arg1) ? SQLITE_OK : SQLITE_DENY;
    }
    const bool filling = guard.phase == Guard::Phase::Fill && !guard.source.empty();
    if (action == SQLITE_ATTACH) {
        // For ATTACH, arg1 is the file name, and it must equal source exactly, byte for byte.
        return filling && arg1 && guard.source == arg1 ? SQLITE_OK : SQLITE_DENY;
    }
    if (action == SQLITE_DETACH) {
        return filling && sameName(arg1, kSourceSchema) ? SQLITE_OK : SQLITE_DENY;
    }
    // Any schema other than main, such as temp or an attached file, ends up here.
    if (!inMain) {
        // The attached source is read, and only that.
        return filling && sameName(schema, kSourceSchema) &&
                       (action == SQLITE_READ || action == SQLITE_SELECT)
                   ? SQLITE_OK
                   : SQLITE_DENY;
    }
    // Read and Fill decide here. Only Create falls through to the per-object checks below.
    switch (guard.phase) {
        case Guard::Phase::Read:
            // Table-valued pragmas (pragma_table_info) ask to update the
            // schema table when they set themselves up; nothing is written.
            return action == SQLITE_SELECT || action == SQLITE_READ || action == SQLITE_PRAGMA ||
                           action == SQLITE_TRANSACTION || action == SQLITE_RECURSIVE ||
                           (action == SQLITE_UPDATE && sameName(arg1, "sqlite_master"))
                       ? SQLITE_OK
                       : SQLITE_DENY;
        case Guard::Phase::Fill:
            return action == SQLITE_SELECT || action == SQLITE_READ || action == SQLITE_PRAGMA ||
                           action == SQLITE_TRANSACTION || action == SQLITE_INSERT ||
                           action == SQLITE_UPDATE || action == SQLITE_DELETE ||
                           action == SQLITE_REINDEX
                       ? SQLITE_OK
                       : SQLITE_DENY;
        case Guard::Phase::Create:
            break;
    }
    const std::string& name = guard.name;
    const bool schemaTable = arg1 && (sqlite3_stricmp(arg1, "sqlite_master") == 0 ||
                                      sqlite3_stricmp(arg1, "sqlite_schema") == 0);
    // For a virtual table named "docs", this covers tables such as "docs_data", whose names begin
    // with "docs_".
    const bool ownShadow = guard.kind == SQLITE_CREATE_VTABLE && startsWithName(arg1, name + "_");
    switch (action) {
        case SQLITE_CREATE_TABLE:
            // sqlite_sequence is made the first time a table with AUTOINCREMENT is created.
            return (action == guard.kind && sameName(arg1, name)) || ownShadow ||
                           (guard.kind == SQLITE_CREATE_TABLE && sameName(arg1, "sqlite_sequence"))
                       ? SQLITE_OK
                       : SQLITE_DENY;
        case SQLITE_CREATE_VTABLE:
        case SQLITE_CREATE_VIEW:
        case SQLITE_CREATE_TRIGGER:
            return action == guard.kind && sameName(arg1, name) ? SQLITE_OK : SQLITE_DENY;
        case SQLITE_CREATE_INDEX:
            // The index itself, or one a UNIQUE constraint of the table (or
            // of a virtual table's own tables) makes.
            return (action == guard.kind && sameName(arg1, name)) ||
                           (startsWithName(arg1, "sqlite_autoindex_") &&
                            (sameName(arg2, name) || (guard.kind == SQLITE_CREATE_VTABLE &&
                                                      startsWithName(arg2, name + "_"))))
                       ? SQLITE_OK
                       : SQLITE_DENY;
        case SQLITE_INSERT:
        case SQLITE_UPDATE:
        case SQLITE_DELETE:
            // The schema's own bookkeeping; a virtual table filling its own
            // tables; the body of a trigger, which runs nothing when made.
            return schemaTable || ownShadow || sameName(arg1, "sqlite_sequence") ||
                           guard.kind == SQLITE_CREATE_TRIGGER
                       ? SQLITE_OK
                       : SQLITE_DENY;
        case SQLITE_SELECT:
            // A view's or a trigger's body; never CREATE TABLE ... AS SELECT.
            return guard.kind == SQLITE_CREATE_VIEW || guard.kind == SQLITE_CREATE_TRIGGER ||
                           guard.kind == SQLITE_CREATE_VTABLE
                       ? SQLITE_OK
                       : SQLITE_DENY;
        case SQLITE_READ:
        case SQLITE_PRAGMA:
        case SQLITE_TRANSACTION:
        case SQLITE_REINDEX:
            return SQLITE_OK;
        // Dropping, altering and every other action are refused while creating.
        default:
            return SQLITE_DENY;
    }
}

// Any type other than these four gives 0. createCheckedObject refuses a kind of 0 after preparing.
int createCode(const SchemaEntry& entry) {
    if (entry.type == "table") {
        return entry.isVirtual ? SQLITE_CREATE_VTABLE : SQLITE_CREATE_TABLE;
    }
    if (entry.type == "index") {
        return SQLITE_CREATE_INDEX;
    }
    if (entry.type == "view") {
        return SQLITE_CREATE_VIEW;
    }
    return entry.type == "trigger" ? SQLITE_CREATE_TRIGGER : 0;
}

// A null or empty text counts as only space. Used on the prepare tail, so "CREATE ...; DROP ..."
// is refused because its tail is not blank.
bool onlySpace(const char* text) {
    while (text && *text) {
        if (!std::isspace(static_cast<unsigned char>(*text))) {
            return false;
        }
        ++text;
    }
    return true;
}

}  // namespace

void guardConnection(sqlite3* db, Guard& guard) {
    // Attached databases are limited to 0 on this connection.
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_set_authorizer(db, guardAuthorizer, &guard);
}

std::string readOnlyUri(const std::string& path) {
    return fileUri(path) + "?mode=ro";
}

bool isInternalName(const std::string& name) {
    // Only the first 7 bytes are compared, without regard to case, so "SQLITE_stat1" also counts
    // as internal.
    return strncasecmp(name.c_str(), "sqlite_", 7) == 0;
}

void createCheckedObject(sqlite3* dest, Guard& guard, const SchemaEntry& entry,
                         const std::string& sourcePath) {
    Subject subject{sourcePath, entry.name};
    auto refuse = [&] {
        return DbError(err::Corrupt, "The definition of " + entry.type + " '" + entry.name +
                                         "' in '" + sourcePath +
                                         "' is not a single CREATE statement for it; the "
                                         "file was left as it is.");
    };
    // The authorizer runs while the statement is prepared, so the guard must be in Create before
    // sqlite3_prepare_v2 is called.
    guard.phase = Guard::Phase::Create;
    guard.kind = createCode(entry);
    guard.name = entry.name;
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(dest, entry.sql.c_str(), static_cast<int>(entry.sql.size()), &raw,
                                &tail);
    StatementPtr stmt(raw);
    // The guard goes back to Fill before throwing, so a refused definition never leaves the
    // connection in Create.
    if (rc != SQLITE_OK || !raw || !onlySpace(tail) || guard.kind == 0) {
        guard.phase = Guard::Phase::Fill;
        throw refuse();
    }
    rc = sqlite3_step(raw);
    // The statement is released before the phase changes back to Fill.
    stmt.reset();
    guard.phase = Guard::Phase::Fill;
    if (rc != SQLITE_DONE) {
        throw sqliteError(rc, dest, subject);
    }
    // This check is prepared under Fill, which allows reading main.
    auto check =
        prepare(dest, "SELECT 1 FROM sqlite_master WHERE type = ?1 AND name = ?2", subject);
    bindText(check.get(), 1, entry.type);
    bindText(check.get(), 2, entry.name);
    // The statement ran, but no schema row has both this type and this name, so the definition did
    // not make the object it claims.
    if (!step(check.get(), subject)) {
        throw refuse();
    }
}

std::vector<SchemaEntry> readSchemaEntries(sqlite3* db, const Subject& subject) {
    // Rows whose sql is NULL, such as automatic indexes, are skipped. rowid order keeps each table
    // ahead of the indexes and triggers made after it.
    auto stmt = prepare(db,
                        "SELECT type, name, sql, tbl_name, rootpage FROM sqlite_master "
                        "WHERE sql IS NOT NULL ORDER BY rowid",
                        subject);
    std::vector<SchemaEntry> entries;
    while (step(stmt.get(), subject)) {
        // A NULL column becomes an empty string.
        SchemaEntry entry{
            columnText(stmt.get(), 0).value_or(""), columnText(stmt.get(), 1).value_or(""),
            columnText(stmt.get(), 2).value_or(""), columnText(stmt.get(), 3).value_or("")};
        // The page number is read as a 64-bit value and then narrowed. Views and triggers store 0.
        entry.rootPage = static_cast<std::uint32_t>(sqlite3_column_int64(stmt.get(), 4));
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace db::detail
