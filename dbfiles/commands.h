#pragma once

#include "app/context.h"

namespace dbfiles {

// The main window's file commands.
void SSCommand1_Click(const app::Context& ctx);     // Select Database
void CompactButton_Click(const app::Context& ctx);  // Compact the source
void CompButton_Click(const app::Context& ctx);     // Compact a chosen file
void RepairButton_Click(const app::Context& ctx);   // Repair a chosen file
void CopyButton_Click(const app::Context& ctx);     // Copy DataBase

}  // namespace dbfiles
