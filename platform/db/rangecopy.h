#pragma once

#include <string>

#include "platform/db/engine.h"

namespace db::detail {

// See DBEngine::CopyKeeping.
KeptCopy copyKeeping(const std::string& sourcePath, const std::string& newPath,
                     const std::string& table, const std::string& condition);

}  // namespace db::detail
