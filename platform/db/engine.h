#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/error.h"

namespace db {

// What a repair kept of one table: the rows now in it and, where the damage
// let that be counted, the rows that could not be kept (nullopt: unknown,
// a damaged page hid how many there were).
struct RepairedTable {
    std::string name;
    long long kept = 0;
    std::optional<long long> lost = 0;
};

struct RepairResult {
    std::vector<RepairedTable> tables;  // in the order of the file's schema
    std::string backupPath;             // the original file, untouched, beside the repaired one
};

// The steps of RepairDatabase, in order.
namespace RepairStep {
constexpr int Check = 0;           // refuse a file that cannot or must not be repaired
constexpr int ClearLeftovers = 1;  // remove work files an earlier, interrupted repair left
constexpr int Rebuild = 2;         // write the repaired copy under a work name and sync it
constexpr int KeepOriginal = 3;    // the original gets its backup name (a hard link)
constexpr int Replace = 4;         // the repaired copy atomically takes the original's name
}  // namespace RepairStep

// For tests: called with each step's number before the step runs, so a test
// can end the process at any of them. An empty function removes the hook.
void setRepairStepHook(std::function<void(int step)> hook);

// What CopyKeeping did: built the file directly, or found that this file's
// shape does not allow it (nothing written; `reason` says why).
struct KeptCopy {
    bool built = false;
    std::string reason;
    long long keptRows = 0;  // rows of the filtered table in the new file
    // Whether those rows went across as they are stored, page by page, or
    // through SQL; `rowsReason` says why not page by page.
    bool rowsAsStored = false;
    std::string rowsReason;
    // The indexes of that table built from those rows as they went across
    // (the others were built by SQLite).
    std::vector<std::string> indexesFromRows;
};

// The engine object: whole-file operations.
class DBEngine {
public:
    // Writes a compacted copy of sourcePath under newPath and syncs it to
    // disk before returning. The source must not be held open by anyone (it
    // is locked exclusively while it is read). newPath must not exist
    // (AlreadyExists). A failure leaves no file under newPath.
    void CompactDatabase(const std::string& sourcePath, const std::string& newPath);

    // Writes under newPath, directly and compacted, what a copy of
    // sourcePath holds after `DELETE FROM table WHERE NOT (condition)` (the
    // condition in the engine's dialect; an empty one keeps no row) and a
    // compaction: the same schema,
    // settings and rows, every other table whole. Only the rows kept are
    // read, through the source's index when it has one. The source is held
    // exclusively and only read. newPath must not exist (AlreadyExists).
    // Refused (built = false, nothing written) when the result could differ
    // from those steps': the table is no ordinary rowid table, a trigger or a
    // foreign key involves it, or the file has a virtual table or
    // statistics. Throws DbError on any failure (a source held by another
    // program, or in write-ahead-log mode, cannot be opened this way), and
    // then leaves no file under newPath.
    KeptCopy CopyKeeping(const std::string& sourcePath, const std::string& newPath,
                         const std::string& table, const std::string& condition);

    // Repairs a database in place: keeps every row that can still be read
    // (through SQLite, then from intact pages nothing leads to any more),
    // rebuilds the indexes, keeps the original untouched under a backup name
    // beside it, and replaces the file only once the repaired copy is
    // complete and synced. Never runs text read from the file other than
    // checked single CREATE statements for its own objects. Throws DbError:
    // NotADatabase, Locked, ReadOnly (the file or its folder cannot be
    // written), FileNotFound, ...; on any failure the file is as it was.
    RepairResult RepairDatabase(const std::string& path);
};

}  // namespace db
