#include "platform/db/datasource.h"

#include <limits.h>

#include "platform/db/database.h"
#include "platform/db/recordset.h"

namespace db {

DataSource::DataSource(std::string caption, std::string recordSource, bool exclusive, bool readOnly)
    : m_caption(std::move(caption)),
      m_recordSource(std::move(recordSource)),
      m_exclusive(exclusive),
      m_readOnly(readOnly) {}

DataSource::~DataSource() = default;

void DataSource::Refresh() {
    Close();
    if (m_databaseName.empty()) {
        throw DbError(err::NoEmptyName,
                      "Not a valid file name: data source '" + m_caption + "' names no database.");
    }
    // SQLite writes changes through "<name>-journal" beside the file: a name
    // without room for that opens, then fails at the first change.
    if (!m_readOnly) {
        auto slash = m_databaseName.find_last_of('/');
        std::size_t length = m_databaseName.size() - (slash == std::string::npos ? 0 : slash + 1);
        if (length + 8 > NAME_MAX) {
            throw DbError(err::NoEmptyName, "Not a valid file name: the name of '" +
                                                m_databaseName +
                                                "' is too long to leave room for its journal.");
        }
    }
    // Built locally so that a failure (say, a missing table) closes the file
    // again instead of leaving it locked.
    auto database =
        std::make_unique<Database>(m_databaseName, OpenOptions{m_exclusive, m_readOnly});
    auto recordset = std::make_unique<Recordset>(*database, m_recordSource);
    m_database = std::move(database);
    m_recordset = std::move(recordset);
}

bool DataSource::isOpen() const {
    return m_database && m_database->isOpen();
}

Database& DataSource::database() {
    if (!isOpen()) {
        throw DbError(err::NotOpen, "Data source '" + m_caption + "' is not open.");
    }
    return *m_database;
}

Recordset& DataSource::recordset() {
    if (!isOpen() || !m_recordset) {
        throw DbError(err::NotOpen, "Data source '" + m_caption + "' is not open.");
    }
    return *m_recordset;
}

void DataSource::Close() {
    m_recordset.reset();
    m_database.reset();
}

}  // namespace db
