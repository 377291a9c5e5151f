#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "shell/context.h"

namespace dbfiles {

// Compacts a database file in place through "MDBNEW.MDB" and "oldmdb.BAK" in
// the current directory. Reports a failure itself ("Error compacting
// DataBase ! :" and the number) and returns false; never loses the database.
// A compaction that finishes work already done on the file (the one after
// a committed delete) cannot be cancelled: the delete could not be undone,
// so "Operation cancelled" would not be true.
enum class Cancel { Allowed, Refused };
bool CompactDb(const shell::Context& ctx, const QString& path, Cancel cancel = Cancel::Allowed);

// What CompactDbKeeping did.
enum class Rebuilt {
    Done,        // the path holds the compacted file of the kept rows
    NotThisWay,  // the file's shape does not allow it; nothing was touched
    Reported,    // failed or was cancelled, and the operator was told
};
// Puts in place of `path`, through the same work names, steps and atomic
// replacement as CompactDb, the file that DELETE FROM table WHERE NOT
// (keptCondition) followed by a compaction would leave (an empty condition
// keeps no row), built in one pass from the rows kept. The path must not be
// open. A failure before the replacement leaves the file as it was and is
// reported as `failedBefore` followed by the number; one after it, as
// CompactDb reports it.
Rebuilt CompactDbKeeping(const shell::Context& ctx, const QString& path, const std::string& table,
                         const std::string& keptCondition, const QString& failedBefore);

// Copies the source (the caption of LblSource) to `target`; reports a
// failure with the I/O error table and returns false.
bool CopySourceDb(const shell::Context& ctx, const QString& target);

// Copies `file` to DestFileName; failures as CopySourceDb.
bool CopyToDestFile(const shell::Context& ctx, const QString& file);

// The one message of a command the operator stopped: "Operation cancelled",
// with the information icon.
void reportCancelled(gui::Ui& ui);

// The message of the I/O error table for an error number.
QString ioErrorMessage(int number);

// The files the program itself holds or relies on: operator.mdb and
// language.mdb of the current directory, and the selected source. No command
// deletes, replaces or overwrites them, under any name.
std::vector<std::string> heldFiles(const shell::Context& ctx);

// Room the database engine needs after a file's name for the files it keeps
// beside it ("-journal", and the super-journal "-mjXXXXXXXX" of a change
// spanning files).
constexpr size_t kLongestSuffix = 14;
// The refusal of a name the engine could not work beside, empty when fine.
QString nameRefusal(const std::string& path);

// Why a copy may not write `dest` (the source, or a database of the program
// itself, or a name too long); empty when it may.
QString destinationRefusal(const shell::Context& ctx, const QString& dest);

// Before a copy writes `dest`: shows the refusal of destinationRefusal, or
// asks before an existing file is replaced (No is the default). True when
// the copy may go on; on false nothing was touched.
bool mayWriteDestination(const shell::Context& ctx, const QString& dest);

// The steps of CompactDb, in order.
namespace CompactStep {
constexpr int CheckNames = 0;      // refuse a path that is one of the two fixed names
constexpr int ClearLeftovers = 1;  // delete both fixed names left by an earlier run
constexpr int Compact = 2;         // compacted copy as "MDBNEW.MDB"
constexpr int KeepOld = 3;         // old file kept as "oldmdb.BAK" (a hard link when possible)
constexpr int Replace = 4;         // "MDBNEW.MDB" atomically over the path
constexpr int DropOld = 5;         // delete "oldmdb.BAK"
}  // namespace CompactStep

// For tests: called with each step's number before the step runs, so a test
// can end the process at any of them. An empty function removes the hook.
void setCompactStepHook(std::function<void(int step)> hook);

// Whether a path names a database of the program: the rule of every name
// the selection dialog, the import and the command line accept.
bool acceptedName(const QString& path);

// Copy DataBase's name in the maintenance log.
inline constexpr char CopyDatabaseCommand[] = "copy-database";

// The Copy action of the dialog on a typed name: in Copy Events mode it only
// stores the name; otherwise it copies the source there (closing and
// reopening the source databases around the copy).
void CopyToDestination(const shell::Context& ctx, const QString& name);

}  // namespace dbfiles
