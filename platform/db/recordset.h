#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/error.h"

namespace db {

class Database;

// The record set of one table, positioned by rowid. Opening it reads no
// rows: it costs the same on an empty table and on millions of events.
class Recordset {
public:
    Recordset(Database& database, const std::string& table);
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    const std::string& table() const { return m_table; }

    // Both true only for an empty table (as of opening or the last move).
    // EOF is a macro of the C library, hence the trailing underscore.
    bool BOF() const { return m_bof; }
    bool EOF_() const { return m_eof; }

    // Positions on the first record that matches a criterion of the Jet SQL
    // subset (e.g. "CodOperatore='0001'"); NoMatch tells whether one was
    // found. Without a match the position is unchanged. Throws DbError for a
    // criterion outside the subset or naming an unknown field.
    void FindFirst(const std::string& criteria);
    bool NoMatch() const { return m_noMatch; }

    // Field value of the current record as text; std::nullopt when the field
    // holds no value (null). Throws DbError(NoCurrentRecord) without a
    // current record and DbError(FieldNotFound) for an unknown field.
    std::optional<std::string> field(const std::string& name) const;

private:
    Database& m_database;
    std::string m_table;  // stored spelling
    std::vector<std::string> m_columns;
    std::optional<std::int64_t> m_current;
    bool m_bof = true;
    bool m_eof = true;
    bool m_noMatch = false;
};

}  // namespace db
