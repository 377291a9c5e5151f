#include "platform/db/datasource.h"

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
