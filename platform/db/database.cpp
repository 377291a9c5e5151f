#include "platform/db/database.h"

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/db/jet_sql.h"
#include "platform/db/sqlite_api.h"
#include "platform/progress/progress.h"

namespace db {

using namespace detail;

namespace {

// Rolls back to the savepoint unless released, so that a statement that
// fails half-way leaves no trace.
class Savepoint {
public:
    Savepoint(sqlite3* db, const Subject& subject) : m_db(db), m_subject(subject) {
        exec(m_db, "SAVEPOINT orvane_execute", m_subject);
    }
    ~Savepoint() {
        if (m_open) {
            sqlite3_exec(m_db, "ROLLBACK TO orvane_execute; RELEASE orvane_execute", nullptr,
                         nullptr, nullptr);
        }
    }
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;

    void release() {
        exec(m_db, "RELEASE orvane_execute", m_subject);
        m_open = false;
    }

private:
    sqlite3* m_db;
    const Subject& m_subject;
    bool m_open = true;
};

// Turns secure_delete off on a connection while it lives.
class SecureDeleteOff {
public:
    SecureDeleteOff(sqlite3* db, const Subject& subject) : m_db(db) {
        auto stmt = prepare(db, "PRAGMA secure_delete", subject);
        m_was = step(stmt.get(), subject) ? sqlite3_column_int(stmt.get(), 0) : 0;
        stmt.reset();
        exec(db, "PRAGMA secure_delete = OFF", subject);
    }
    ~SecureDeleteOff() {
        const char* restore = m_was == 1   ? "PRAGMA secure_delete = ON"
                              : m_was == 2 ? "PRAGMA secure_delete = FAST"
                                           : "PRAGMA secure_delete = OFF";
        sqlite3_exec(m_db, restore, nullptr, nullptr, nullptr);
    }
    SecureDeleteOff(const SecureDeleteOff&) = delete;
    SecureDeleteOff& operator=(const SecureDeleteOff&) = delete;

private:
    sqlite3* m_db;
    int m_was = 0;
};

// The checks SQLite would make lazily, made at once so that the error
// names the real cause: a missing file is not "cannot open", and an empty
// file is no database (SQLite would happily make it one).
void checkFile(const std::string& path) {
    if (path.empty()) {
        throw DbError(err::NoEmptyName, "Not a valid file name: the database file name is empty.");
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        int saved = errno;
        if (saved == ENOENT || saved == ENOTDIR) {
            throw DbError(err::FileNotFound, "Could not find file '" + path + "'.");
        }
        if (saved == ENAMETOOLONG) {
            throw DbError(err::NoEmptyName,
                          "Not a valid file name: '" + path + "' is too long for this system.");
        }
        throw DbError(err::NoPermission, "The engine cannot open the file '" + path + "' (" +
                                             std::strerror(saved) + ").");
    }
    if (!S_ISREG(st.st_mode) || st.st_size == 0) {
        throw DbError(err::NotADatabase, "Unrecognized database format '" + path + "'.");
    }
}

// Opened exclusively, a file left in WAL mode is read without the shared
// memory file, so turning it back into a rollback-journal file leaves that
// "-shm" file behind (so did earlier runs). Beside a rollback-journal file
// held exclusively it serves nobody; it is removed when no process holds a
// lock on it, as every connection using it does.
void removeStaleSharedMemory(const std::string& path) {
    std::string shm = path + "-shm";
    int fd = ::open(shm.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return;
    }
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 0;  // the whole file: any lock at all means it is in use
    bool unused = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type == F_UNLCK;
    struct stat st {};
    bool plainFile = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (unused && plainFile) {
        ::unlink(shm.c_str());
    }
    // Closing drops this process's locks on the -shm file only; SQLite's
    // locks on the database file are on another file.
    ::close(fd);
}

}  // namespace

void Database::Closer::operator()(sqlite3* db) const {
    sqlite3_close_v2(db);
}

Database::Database(const std::string& path, OpenOptions options) : m_path(path) {
    checkFile(path);
    Subject subject{path, {}};
    // Names are read as URIs whatever SQLite's build says (sqliteFileName
    // keeps an operator's "file:..." name a name), so that the engine's own
    // attaching can name how a file is written.
    const int flags =
        (options.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_URI;
    ConnectionPtr connection = openConnection(path, flags, subject);
    sqlite3* db = connection.get();
    if (options.exclusive) {
        // Holding the lock from now until Close keeps every other
        // connection out, in this process and in others.
        exec(db, "PRAGMA locking_mode = EXCLUSIVE", subject);
        exec(db, options.readOnly ? "BEGIN" : "BEGIN EXCLUSIVE", subject);
    }
    // Reading the schema is what tells a database from any other file.
    exec(db, "SELECT count(*) FROM sqlite_master", subject);
    if (options.exclusive) {
        exec(db, "COMMIT", subject);
    }
    if (!options.readOnly) {
        // A rollback journal, never a write-ahead log: a closed database is
        // one file that can be copied on its own.
        exec(db, "PRAGMA journal_mode = DELETE", subject);
        if (options.exclusive) {
            removeStaleSharedMemory(path);
        }
    }
    m_handleOwner.reset(connection.release());
    m_handle = m_handleOwner.get();
}

Database::~Database() = default;

sqlite3* Database::handle() const {
    if (!m_handle) {
        throw DbError(err::NotOpen, "The database '" + m_path + "' is not open.");
    }
    return m_handle;
}

void Database::Close() {
    m_handleOwner.reset();
    m_handle = nullptr;
}

bool Database::hasTable(const std::string& table, std::string* storedName) const {
    auto stored = findTable(handle(), table, Subject{m_path, table});
    if (stored && storedName) {
        *storedName = *stored;
    }
    return stored.has_value();
}

namespace {

// A DELETE of the dialect as SQLite runs it, `head` standing for its
// "DELETE" ("DELETE", or "SELECT count(*)" to count the rows it would take),
// prepared with its literals bound. `subject` ends up naming the table as
// stored.
StatementPtr prepareDelete(sqlite3* db, const std::string& path, const std::string& jetSql,
                           const std::string& head, Subject& subject) {
    DeleteStatement statement = parseDelete(jetSql);
    subject = Subject{path, statement.table};
    auto table = findTable(db, statement.table, subject);
    if (!table) {
        throw DbError(err::TableNotFound,
                      "Table '" + statement.table + "' not found in '" + path + "'.");
    }
    subject.table = *table;
    std::string sql = head + " FROM " + quoteIdentifier(*table);
    Translation where;
    if (statement.where) {
        auto columns = tableColumns(db, *table, subject);
        where = translate(*statement.where, [&](const std::string& name) {
            return resolveColumn(columns, name, subject);
        });
        sql += " WHERE " + where.sql;
    }
    StatementPtr stmt = prepare(db, sql, subject);
    bindParameters(stmt.get(), where.parameters);
    return stmt;
}

}  // namespace

long long Database::Execute(const std::string& jetSql, FreedPages freed) {
    sqlite3* db = handle();
    Subject subject;
    StatementPtr stmt = prepareDelete(db, m_path, jetSql, "DELETE", subject);
    // Zeroing every freed byte makes deleting most of a file cost as much as
    // writing it all again; the connection's own setting is put back after.
    std::optional<SecureDeleteOff> fast;
    if (freed == FreedPages::Left) {
        fast.emplace(db, subject);
    }
    Savepoint savepoint(db, subject);
    try {
        Cancellable cancellable(db);
        step(stmt.get(), subject);
    } catch (const DbError&) {
        if (progress::cancelRequested()) {
            throw progress::Cancelled();  // the savepoint rolls every row back
        }
        throw;
    }
    long long changed = sqlite3_changes64(db);
    stmt.reset();
    savepoint.release();
    return changed;
}

long long Database::Matching(const std::string& jetSql) const {
    sqlite3* db = handle();
    Subject subject;
    StatementPtr stmt = prepareDelete(db, m_path, jetSql, "SELECT count(*)", subject);
    return step(stmt.get(), subject) ? sqlite3_column_int64(stmt.get(), 0) : 0;
}

}  // namespace db
