#pragma once

#include <QString>

#include "platform/db/engine.h"
#include "shell/context.h"

namespace dbfiles {

// What the selection dialog does with the file chosen.
enum class SelectMode : short { Source = 1, Repair = 3, Compact = 4 };

// The mode's name in the maintenance log: "select", "repair", "compact".
QString auditCommand(SelectMode mode);

// "Compact of <path> completed !", whichever command compacted it.
QString compactCompletedMessage(const QString& path);

// The Select action on a database file: Source makes it the source, Repair
// repairs it, Compact compacts it. Returns true when the dialog is to close;
// a rejected name (a beep) or a file that is no valid database keeps it
// open. An Access file is no database here: the window offers its import
// first (SelectFileAction), the command line refuses it.
bool SelectDatabaseFile(const shell::Context& ctx, SelectMode mode, const QString& path);

// The message for a Select or Repair that failed: the known text for a file
// that is no database of the program's kind, otherwise what is wrong (held
// by another program, read-only, name too long, ...) with the error number.
QString selectFailureMessage(SelectMode mode, const QString& path, const db::DbError& error);

// "Repair of <path> completed !" and a second line with the rows kept of
// each table, the rows lost where known, and the name the original was
// kept under.
QString repairCompletedMessage(const QString& path, const db::RepairResult& result);

// The counts of a repair for the maintenance log: "kept=N lost=M", the
// rows kept and lost over all tables ("lost=unknown" where a table could
// not tell).
QString repairCounts(const db::RepairResult& result);

}  // namespace dbfiles
