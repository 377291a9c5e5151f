#pragma once

#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace testing_support {

// Direct reads and writes of a database file with SQLite, outside the
// program's engine, to arrange a fixture or check what a command left on
// disk, so that what a test checks never depends on the code under test.
// A value that is null reads as "NULL" everywhere below.

// One connection of the tests' own. Opening never creates a file unless
// asked to; a file that cannot be opened throws std::runtime_error.
class SqliteFile {
public:
    enum class Mode { ReadOnly, ReadWrite, Create };

    explicit SqliteFile(const std::string& path, Mode mode = Mode::ReadWrite);
    ~SqliteFile();
    SqliteFile(SqliteFile&&) noexcept;
    SqliteFile& operator=(SqliteFile&&) noexcept;
    SqliteFile(const SqliteFile&) = delete;
    SqliteFile& operator=(const SqliteFile&) = delete;

    // For what only the C interface says (bound values, error codes).
    sqlite3* handle() const { return m_db.get(); }

    // Runs statements; throws std::runtime_error with SQLite's text.
    void exec(const std::string& sql);
    // The same, returning SQLite's result code instead of throwing, where a
    // failure is what the test expects.
    int tryExec(const std::string& sql) noexcept;

    // The rows of a query, each a list of its columns as text.
    std::vector<std::vector<std::string>> table(const std::string& sql) const;
    // The rows of a query, columns joined by '|'.
    std::vector<std::string> rows(const std::string& sql) const;
    // The first column of the first row; throws when there is no row.
    std::string value(const std::string& sql) const;
    // The bytes of the first column of the first row ("" when none).
    std::string blob(const std::string& sql) const;

private:
    struct Close {
        void operator()(sqlite3* db) const noexcept;
    };
    std::unique_ptr<sqlite3, Close> m_db;
};

// Each of these opens and closes a connection of its own.

// The rows of a query, columns joined by '|'. Throws std::runtime_error
// when the file or the query cannot be read.
std::vector<std::string> query(const std::string& path, const std::string& sql);
// Runs statements on an existing file.
void exec(const std::string& path, const std::string& sql);
// Creates a new database file and runs `sql` on it.
void createDb(const std::string& path, const std::string& sql);

// The first column of the first row as a number; throws when there is none.
long long scalar(const std::string& path, const std::string& sql);
// The same, but -1 when the file is no readable database (held exclusively
// by someone, say) or the query fails.
long long queryNumber(const std::string& path, const std::string& sql);

// True when the whole file checks out, not only the pages a count reads.
bool intact(const std::string& path);

}  // namespace testing_support
