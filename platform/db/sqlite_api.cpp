#include "platform/db/sqlite_api.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/progress/progress.h"

namespace db::detail {

namespace {

std::string describe(const Subject& subject) {
    if (subject.table.empty()) {
        return "'" + subject.path + "'";
    }
    return "table '" + subject.table + "' of '" + subject.path + "'";
}

// Only a name that is really absent is "not found": a file that exists but
// cannot be reached (a folder without search permission, a loop of links)
// is an open error.
bool fileMissing(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// Decodes one code point of UTF-8; a byte that does not start a valid
// sequence stands for itself (so Windows-1252 bytes still compare sensibly).
char32_t nextCodePoint(const unsigned char*& p, const unsigned char* end) {
    unsigned char b = *p;
    int extra = b >= 0xF0 && b < 0xF8 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : 0;
    if (b < 0x80 || extra == 0 || end - p <= extra) {
        ++p;
        return b;
    }
    char32_t cp = b & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            ++p;
            return b;
        }
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    p += extra + 1;
    return cp;
}

char32_t foldCase(char32_t cp) {
    if (cp >= U'A' && cp <= U'Z') {
        return cp + 32;
    }
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) {
        return cp + 32;
    }
    switch (cp) {
        case 0x160:  // S caron
        case 0x152:  // OE
        case 0x17D:  // Z caron
            return cp + 1;
        case 0x178:  // Y diaeresis
            return 0xFF;
        default:
            return cp;
    }
}

int compareNoCase(void*, int lengthA, const void* a, int lengthB, const void* b) {
    auto pa = static_cast<const unsigned char*>(a);
    auto pb = static_cast<const unsigned char*>(b);
    const unsigned char* endA = pa + lengthA;
    const unsigned char* endB = pb + lengthB;
    while (pa < endA && pb < endB) {
        char32_t ca = foldCase(nextCodePoint(pa, endA));
        char32_t cb = foldCase(nextCodePoint(pb, endB));
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    if (pa < endA) {
        return 1;
    }
    return pb < endB ? -1 : 0;
}

}  // namespace

DbError sqliteError(int rc, const std::string& message, const Subject& subject) {
    const std::string& path = subject.path;
    // The code itself goes with the error: one number covers several causes.
    const auto made = [rc](int number, const std::string& text) {
        return DbError(number, text, rc);
    };
    switch (rc & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return made(err::Locked, "Could not use '" + path + "'; file already in use.");
        case SQLITE_NOTADB:
            return made(err::NotADatabase, "Unrecognized database format '" + path + "'.");
        case SQLITE_CORRUPT:
            return made(err::Corrupt, "Database '" + path + "' may be corrupt (" + message + ").");
        case SQLITE_FULL:
            return made(err::DiskFull, "Not enough space on disk for '" + path + "'.");
        case SQLITE_IOERR:
            return made(err::IoError, "Disk or network error on '" + path + "' (" + message + ").");
        case SQLITE_READONLY:
            return made(err::ReadOnly,
                        "Cannot update " + describe(subject) + ": database is read-only.");
        case SQLITE_CANTOPEN:
            if (!path.empty() && fileMissing(path)) {
                return made(err::FileNotFound, "Could not find file '" + path + "'.");
            }
            return made(err::NoPermission,
                        "The engine cannot open the file '" + path + "' (" + message + ").");
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return made(err::NoPermission,
                        "The engine cannot open the file '" + path + "' (" + message + ").");
        case SQLITE_CONSTRAINT:
            return made(err::Constraint,
                        "Change to " + describe(subject) + " refused (" + message + ").");
        case SQLITE_NOMEM:
            return made(err::OutOfMemory, "Not enough memory to work on '" + path + "'.");
        default:
            return made(err::Internal,
                        "Database engine error on " + describe(subject) + " (" + message + ").");
    }
}

DbError sqliteError(int rc, sqlite3* db, const Subject& subject) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return sqliteError(rc, message, subject);
}

StatementPtr prepare(sqlite3* db, const std::string& sql, const Subject& subject) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
    StatementPtr stmt(raw);
    if (rc != SQLITE_OK) {
        throw sqliteError(rc, db, subject);
    }
    return stmt;
}

void exec(sqlite3* db, const std::string& sql, const Subject& subject) {
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        throw sqliteError(rc, db, subject);
    }
}

bool step(sqlite3_stmt* stmt, const Subject& subject) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    throw sqliteError(rc, sqlite3_db_handle(stmt), subject);
}

void bindText(sqlite3_stmt* stmt, int index, const std::string& text) {
    sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

std::optional<std::string> columnText(sqlite3_stmt* stmt, int column) {
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL) {
        return std::nullopt;
    }
    auto text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    int size = sqlite3_column_bytes(stmt, column);
    return std::string(text ? text : "", static_cast<std::size_t>(size));
}

std::string quoteIdentifier(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

std::string sqliteFileName(const std::string& path) {
    if (path.rfind("file:", 0) == 0) {
        return "./" + path;
    }
    return path;
}

std::string fileUri(const std::string& path) {
    std::string uri = "file:";
    // "file://" would start a host name; on this system "//x" is "/x".
    size_t from = 0;
    if (path.rfind("//", 0) == 0) {
        const size_t other = path.find_first_not_of('/');
        from = (other == std::string::npos ? path.size() : other) - 1;
    }
    for (size_t i = from; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '/' || c == '.' || c == '_' || c == '-' ||
                           c == '~';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += "0123456789ABCDEF"[c >> 4];
            uri += "0123456789ABCDEF"[c & 15];
        }
    }
    return uri;
}

std::optional<std::string> findTable(sqlite3* db, const std::string& table,
                                     const Subject& subject) {
    // SQLite itself matches names without regard to ASCII case; so do we.
    auto stmt = prepare(db,
                        "SELECT name FROM sqlite_master WHERE type = 'table' "
                        "AND name = ?1 COLLATE NOCASE ORDER BY name = ?1 DESC LIMIT 1",
                        subject);
    bindText(stmt.get(), 1, table);
    if (!step(stmt.get(), subject)) {
        return std::nullopt;
    }
    return columnText(stmt.get(), 0);
}

std::vector<std::string> tableColumns(sqlite3* db, const std::string& table,
                                      const Subject& subject) {
    auto stmt = prepare(db, "SELECT name FROM pragma_table_info(?1)", subject);
    bindText(stmt.get(), 1, table);
    std::vector<std::string> columns;
    while (step(stmt.get(), subject)) {
        columns.push_back(columnText(stmt.get(), 0).value_or(""));
    }
    return columns;
}

std::string resolveColumn(const std::vector<std::string>& columns, const std::string& name,
                          const Subject& subject) {
    for (const auto& column : columns) {
        if (column.size() == name.size() && sqlite3_stricmp(column.c_str(), name.c_str()) == 0) {
            return column;
        }
    }
    throw DbError(err::FieldNotFound, "Field '" + name + "' not found in table '" + subject.table +
                                          "' of '" + subject.path + "'.");
}

void registerTextCollation(sqlite3* db) {
    sqlite3_create_collation_v2(db, kTextCollation, SQLITE_UTF8, nullptr, compareNoCase, nullptr);
}

namespace {

// The engine flushes its own files rather than through files::syncFile: a
// fault armed there stands for the disk failing at the file layer's flush,
// which the compaction reaches only after the engine is done, and the
// engine tells its failures in its own numbers.
void syncPath(const std::string& path, int flags, const std::string& shown) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        throw DbError(err::IoError, "Disk or network error on '" + shown +
                                        "' (cannot open to flush: " + std::strerror(errno) + ").");
    }
    int rc = ::fsync(fd);
    int saved = errno;
    ::close(fd);
    if (rc != 0) {
        int number = saved == ENOSPC || saved == EDQUOT ? err::DiskFull : err::IoError;
        throw DbError(number, "Disk or network error on '" + shown +
                                  "' (flush failed: " + std::strerror(saved) + ").");
    }
}

}  // namespace

void syncFile(const std::string& path) {
    syncPath(path, O_RDONLY, path);
}

void syncFolderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : path.substr(0, slash);
    syncPath(folder, O_RDONLY | O_DIRECTORY, folder);
}

namespace {

bool startsWithNoCase(const char* text, const char* prefix) {
    return text && sqlite3_strnicmp(text, prefix, static_cast<int>(std::strlen(prefix))) == 0;
}

// True while this connection runs a VACUUM INTO of the engine's own: that
// statement attaches its output file and fills it under the schema name
// "vacuum_db", which is the only attaching a data source ever does.
bool runningVacuumInto(sqlite3* db) {
    for (sqlite3_stmt* stmt = sqlite3_next_stmt(db, nullptr); stmt;
         stmt = sqlite3_next_stmt(db, stmt)) {
        if (sqlite3_stmt_busy(stmt) && startsWithNoCase(sqlite3_sql(stmt), "VACUUM INTO")) {
            return true;
        }
    }
    return false;
}

int dataSourceAuthorizer(void* context, int action, const char* arg1, const char*,
                         const char* schema, const char*) {
    auto db = static_cast<sqlite3*>(context);
    if (action == SQLITE_FUNCTION) {
        return isSafeFunction(arg1) ? SQLITE_OK : SQLITE_DENY;
    }
    if (action == SQLITE_ATTACH || (schema && sqlite3_stricmp(schema, "vacuum_db") == 0)) {
        return runningVacuumInto(db) ? SQLITE_OK : SQLITE_DENY;
    }
    switch (action) {
        case SQLITE_SELECT:
        case SQLITE_READ:
        case SQLITE_RECURSIVE:
        case SQLITE_TRANSACTION:
        case SQLITE_SAVEPOINT:
        case SQLITE_PRAGMA:
        case SQLITE_DELETE:
        // Triggers of the file's own tables may change rows of that file.
        case SQLITE_INSERT:
        case SQLITE_UPDATE:
            return SQLITE_OK;
        default:
            // DETACH, creating, dropping or altering anything: the program
            // never does it on a file the operator chose.
            return SQLITE_DENY;
    }
}

}  // namespace

bool isSafeFunction(const char* name) {
    // Functions that reach outside the database: loading code, or handing
    // SQLite a pointer to call.
    for (const char* refused :
         {"load_extension", "fts3_tokenizer", "readfile", "writefile", "edit"}) {
        if (name && sqlite3_stricmp(name, refused) == 0) {
            return false;
        }
    }
    return true;
}

void hardenConnection(sqlite3* db) {
    // Text read from the file (views, triggers, defaults) may only call
    // harmless functions, and no SQL may load an extension or write the
    // schema or a virtual table's own tables directly.
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_set_authorizer(db, dataSourceAuthorizer, db);
}

ConnectionPtr openConnection(const std::string& path, int flags, const Subject& subject,
                             const char* vfs) {
    sqlite3* raw = nullptr;
    int rc =
        sqlite3_open_v2(sqliteFileName(path).c_str(), &raw, flags | SQLITE_OPEN_EXRESCODE, vfs);
    ConnectionPtr connection(raw);
    if (rc != SQLITE_OK) {
        throw sqliteError(rc, raw, subject);
    }
    hardenConnection(raw);
    sqlite3_busy_timeout(raw, 0);
    registerTextCollation(raw);
    return connection;
}

WorkFile::~WorkFile() {
    if (!m_kept) {
        ::unlink(m_path.c_str());
        ::unlink((m_path + "-journal").c_str());
    }
}

Cancellable::Cancellable(sqlite3* db) : m_db(progress::current() ? db : nullptr) {
    // A short statement may end before SQLite first asks.
    progress::checkpoint();
    if (m_db) {
        sqlite3_progress_handler(
            m_db, 4000, [](void*) { return progress::cancelRequested() ? 1 : 0; }, nullptr);
    }
}

Cancellable::~Cancellable() {
    if (m_db) {
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
    }
}

}  // namespace db::detail
