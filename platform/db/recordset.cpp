/*
 * A table is opened under its stored name, its column names are read once, and the current record
 * is tracked as a rowid. FindFirst turns a Jet SQL criterion into a WHERE clause with bound values
 * and moves to the lowest matching rowid. field reads one column of that rowid anew on each call,
 * so a row deleted after it was found shows as no current record.
 */
#include "platform/db/recordset.h"

#include "platform/db/database.h"
#include "platform/db/jet_sql.h"
#include "platform/db/sqlite_api.h"

namespace db {

using namespace detail;

Recordset::Recordset(Database& database, const std::string& table) : m_database(database) {
    sqlite3* db = database.handle();
    Subject subject{database.path(), table};
    // The lookup gives the table's stored spelling, which later SQL and error texts use instead of
    // the name as given.
    auto stored = findTable(db, table, subject);
    if (!stored) {
        throw DbError(err::TableNotFound,
                      "Table '" + table + "' not found in '" + database.path() + "'.");
    }
    m_table = *stored;
    subject.table = m_table;
    m_columns = tableColumns(db, m_table, subject);
    // Only the first rowid is looked up: a seek, whatever the table's size.
    auto stmt = prepare(
        db, "SELECT rowid FROM " + quoteIdentifier(m_table) + " ORDER BY rowid LIMIT 1", subject);
    // On an empty table no row comes back: m_current stays empty and BOF and EOF stay true.
    if (step(stmt.get(), subject)) {
        m_current = sqlite3_column_int64(stmt.get(), 0);
        m_bof = m_eof = false;
    }
}

Recordset::~Recordset() = default;

void Recordset::FindFirst(const std::string& criteria) {
    sqlite3* db = m_database.handle();
    Subject subject{m_database.path(), m_table};
    auto expression = parseCriteria(criteria);
    // Field names in the criterion are resolved against the columns read at opening, and its
    // values come back as parameters that are bound after the statement is prepared.
    Translation where = translate(*expression, [&](const std::string& name) {
        return resolveColumn(m_columns, name, subject);
    });
    auto stmt = prepare(db,
                        "SELECT rowid FROM " + quoteIdentifier(m_table) + " WHERE " + where.sql +
                            " ORDER BY rowid LIMIT 1",
                        subject);
    bindParameters(stmt.get(), where.parameters);
    if (step(stmt.get(), subject)) {
        m_current = sqlite3_column_int64(stmt.get(), 0);
        m_bof = m_eof = false;
        m_noMatch = false;
    } else {
        // Only the flag changes: the current record and BOF/EOF stay as they were.
        m_noMatch = true;
    }
}

std::optional<std::string> Recordset::field(const std::string& name) const {
    sqlite3* db = m_database.handle();
    Subject subject{m_database.path(), m_table};
    // The column is resolved first, so an unknown field is reported even when there is no current
    // record.
    std::string column = resolveColumn(m_columns, name, subject);
    auto noCurrent = [&] {
        return DbError(err::NoCurrentRecord, "No current record in table '" + m_table + "' of '" +
                                                 m_database.path() + "'.");
    };
    if (!m_current) {
        throw noCurrent();
    }
    auto stmt = prepare(db,
                        "SELECT " + quoteIdentifier(column) + " FROM " + quoteIdentifier(m_table) +
                            " WHERE rowid = ?1",
                        subject);
    sqlite3_bind_int64(stmt.get(), 1, *m_current);
    if (!step(stmt.get(), subject)) {
        throw noCurrent();  // deleted since it was found
    }
    return columnText(stmt.get(), 0);
}

}  // namespace db
