#pragma once

#include <string>

namespace db::detail {

// Rebuilds a damaged database file in place, keeping every row that can still
// be read; see DBEngine::RepairDatabase.
void repairDatabase(const std::string& path);

}  // namespace db::detail
