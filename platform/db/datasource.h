#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/db/error.h"

struct sqlite3;

namespace db {

class Database;
class Recordset;

// A bound database object: names one database file and one table (its
// record source), opened exclusively or shared, read-only or not, as fixed
// when it is made. Refresh opens both; Close releases the file, every lock
// included. The caption names it in errors. Not copyable: it owns the
// handle.
class DataSource {
public:
    DataSource(std::string caption, std::string recordSource, bool exclusive, bool readOnly);
    ~DataSource();
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    // The file; a change takes effect at the next Refresh.
    const std::string& DatabaseName() const { return m_databaseName; }
    void setDatabaseName(std::string path) { m_databaseName = std::move(path); }

    // Closes what is open, then opens DatabaseName and its record source.
    // Never creates a file. Throws DbError: FileNotFound, NotADatabase,
    // Locked (another holder has it exclusively), TableNotFound, ...
    void Refresh();

    bool isOpen() const;
    // The open database and record set; throw DbError(NotOpen) when closed.
    Database& database();
    Recordset& recordset();

    // Releases the file. Closing a closed data source does nothing.
    void Close();

private:
    std::string m_caption;
    std::string m_recordSource;
    bool m_exclusive;
    bool m_readOnly;
    std::string m_databaseName;
    std::unique_ptr<Database> m_database;
    std::unique_ptr<Recordset> m_recordset;
};

}  // namespace db
