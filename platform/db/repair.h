#pragma once

#include <string>

#include "platform/db/engine.h"

namespace db::detail {

// Rebuilds a damaged database file in place, keeping every row that can still
// be read; see DBEngine::RepairDatabase.
RepairResult repairDatabase(const std::string& path);

}  // namespace db::detail
