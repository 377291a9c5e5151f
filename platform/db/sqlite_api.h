#pragma once

// Private to platform/db: the only header that includes SQLite. Owning
// handles, statement helpers and the map from SQLite result codes to the
// engine's error numbers.

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/error.h"

namespace db::detail {

struct ConnectionCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using ConnectionPtr = std::unique_ptr<sqlite3, ConnectionCloser>;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// What a failure was about, for the error text: the file and, when known,
// the table.
struct Subject {
    std::string path;
    std::string table;
};

// The DbError for an SQLite result code (primary or extended).
DbError sqliteError(int rc, sqlite3* db, const Subject& subject);
DbError sqliteError(int rc, const std::string& message, const Subject& subject);

// Prepares one statement; throws DbError.
StatementPtr prepare(sqlite3* db, const std::string& sql, const Subject& subject);

// Runs statements without results (fixed texts of this layer only).
void exec(sqlite3* db, const std::string& sql, const Subject& subject);

// Steps a statement: true for a row, false when done; throws DbError.
bool step(sqlite3_stmt* stmt, const Subject& subject);

// Binds a text parameter (1-based), copying it.
void bindText(sqlite3_stmt* stmt, int index, const std::string& text);

// The column of the current row as text; nullopt for null.
std::optional<std::string> columnText(sqlite3_stmt* stmt, int column);

// An identifier quoted for SQL text ("a""b").
std::string quoteIdentifier(const std::string& name);

// A file name as SQLite must be given it: this SQLite reads names starting
// with "file:" as URIs, so such relative names get a "./" in front.
std::string sqliteFileName(const std::string& path);

// A path as an SQLite URI ("file:..."), every character that could end the
// name or start a parameter escaped; append "?key=value" parameters.
std::string fileUri(const std::string& path);

// Stored spelling of a table, matched without regard to case.
std::optional<std::string> findTable(sqlite3* db, const std::string& table, const Subject& subject);

// Column names of a table in their stored spelling, in declaration order.
std::vector<std::string> tableColumns(sqlite3* db, const std::string& table,
                                      const Subject& subject);

// The stored spelling of a column, matched without regard to ASCII case as
// SQLite matches names; throws DbError(FieldNotFound) naming the table.
std::string resolveColumn(const std::vector<std::string>& columns, const std::string& name,
                          const Subject& subject);

// The collation used for text comparisons of criteria: ignores letter case
// of ASCII and of the Western European letters (Latin-1 and the extra
// letters of Windows-1252), since operators type names and codes in
// whatever case and expect the stored ones to match.
inline constexpr const char* kTextCollation = "orvane_nocase";
void registerTextCollation(sqlite3* db);

// Flushes a file (and the folder holding it) to disk; throws DbError(IoError).
void syncFile(const std::string& path);
void syncFolderOf(const std::string& path);

// A database file the engine is writing (a compacted or repaired copy),
// removed with its journal unless kept: whatever fails on the way leaves no
// partial file behind. The file layer's partial files are its own (named
// ".NAME.part-XXXXXX" and renamed into place); this one is SQLite's output
// under its final name, and SQLite's journal beside it goes too.
class WorkFile {
public:
    explicit WorkFile(std::string path) : m_path(std::move(path)) {}
    ~WorkFile();
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;

    const std::string& path() const { return m_path; }
    void keep() { m_kept = true; }

private:
    std::string m_path;
    bool m_kept = false;
};

// False for the SQL functions that reach outside the database (loading
// extensions, setting tokenizer pointers, reading or writing files).
bool isSafeFunction(const char* name);

// What any connection to a file the operator chose may do: no extension
// loading, no untrusted functions from the schema, no direct writes to the
// schema, and an authorizer that refuses ATTACH, DETACH and any change to
// the schema (the one ATTACH a VACUUM INTO of the engine makes aside).
// Callers with narrower needs (repair) replace the authorizer.
void hardenConnection(sqlite3* db);

// Opens a connection with the flags given (never SQLITE_OPEN_CREATE unless
// asked), extended result codes on, no busy waiting, hardened as above;
// through the SQLite file system named `vfs` (null: the default).
ConnectionPtr openConnection(const std::string& path, int flags, const Subject& subject,
                             const char* vfs = nullptr);

// Lets the operator stop a long statement: while work is followed, SQLite
// interrupts it at its next safe point once a cancel was asked (the
// statement then fails with SQLITE_INTERRUPT). Removed before the rollback
// or the commit that follows, which must never be cut.
class Cancellable {
public:
    explicit Cancellable(sqlite3* db);
    ~Cancellable();
    Cancellable(const Cancellable&) = delete;
    Cancellable& operator=(const Cancellable&) = delete;

private:
    sqlite3* m_db;
};

}  // namespace db::detail
