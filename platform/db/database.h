#pragma once

#include <memory>
#include <string>

#include "platform/db/error.h"

struct sqlite3;

namespace db {

struct OpenOptions {
    bool exclusive = false;  // no other connection, in any process, may open the file
    bool readOnly = false;
};

// An open database file. Owns the connection; closing (or destroying) it
// releases every lock.
class Database {
public:
    // Opens an existing file; never creates one. Throws DbError.
    Database(const std::string& path, OpenOptions options);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string& path() const { return m_path; }
    bool isOpen() const { return m_handle != nullptr; }

    // What becomes of the bytes of deleted rows: overwritten with zeros
    // (SQLite as Debian builds it), or left in the freed pages, which is
    // right only when a compaction rewrites the file straight after.
    enum class FreedPages { Zeroed, Left };

    // Runs one statement of the Jet SQL subset (a DELETE). All or nothing:
    // on any error nothing has changed. Returns the number of rows affected.
    // Throws DbError (Syntax for anything outside the subset).
    long long Execute(const std::string& jetSql, FreedPages freed = FreedPages::Zeroed);

    // How many rows the DELETE statement (as Execute takes it) would
    // delete; changes nothing. Throws DbError as Execute would.
    long long Matching(const std::string& jetSql) const;

    // True when the table exists (matched without regard to case); the
    // stored spelling of its name is written to *storedName when given.
    bool hasTable(const std::string& table, std::string* storedName = nullptr) const;

    void Close();

    // For the engine's own use (record sets); callers outside platform/db
    // never see SQLite.
    sqlite3* handle() const;

private:
    std::string m_path;
    struct Closer {
        void operator()(sqlite3* db) const;
    };
    std::unique_ptr<sqlite3, Closer> m_handleOwner;
    sqlite3* m_handle = nullptr;
};

}  // namespace db
