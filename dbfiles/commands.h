#pragma once

#include "shell/context.h"

namespace dbfiles {

// The main window's file commands.
void SSCommand1_Click(const shell::Context& ctx);     // Select Database
void CompactButton_Click(const shell::Context& ctx);  // Compact the source
void CompButton_Click(const shell::Context& ctx);     // Compact a chosen file
void RepairButton_Click(const shell::Context& ctx);   // Repair a chosen file
void CopyButton_Click(const shell::Context& ctx);     // Copy DataBase

}  // namespace dbfiles
