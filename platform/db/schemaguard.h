#pragma once

// Private to platform/db: how a new file gets the objects of a file the
// operator chose without running anything else read from it. Used by repair
// and by the direct range copy.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace db::detail {

struct Subject;

// One object of a file's schema, as stored.
struct SchemaEntry {
    std::string type;
    std::string name;
    std::string sql;
    std::string owner;  // tbl_name: the table an index or trigger belongs to
    std::uint32_t rootPage = 0;
    bool isVirtual = false;
    bool isShadow = false;  // made and filled by its virtual table
};

// What a connection writing a new file may do. Read: only read. Create: make
// the one object named, nothing else. Fill: rows go in (and indexes are
// filled) by the engine's own statements. Nothing may attach another file, except that while
// filling, the one file named by `source` may be attached as "source" and only read.
struct Guard {
    enum class Phase { Read, Create, Fill };
    Phase phase = Phase::Read;
    int kind = 0;        // while creating: SQLITE_CREATE_TABLE, _INDEX, _VIEW, _TRIGGER, _VTABLE
    std::string name;    // the object being created
    std::string source;  // the file name ATTACH must give exactly; empty: none
};

// The schema name of the file a Guard lets a filling connection read.
constexpr char kSourceSchema[] = "source";

// A read-only URI for `path`, as ATTACH takes it on a connection opened with
// SQLITE_OPEN_URI: every byte but letters, digits and "/._-~" escaped, so
// that no character of the name can mean anything to SQLite.
std::string readOnlyUri(const std::string& path);

// Puts `guard` in charge of the connection (authorizer, no attached files).
void guardConnection(sqlite3* db, Guard& guard);

// Names that belong to SQLite itself (sqlite_sequence, sqlite_stat1, ...).
bool isInternalName(const std::string& name);

// Every object of the file that has a definition, in the order they were
// made (sqlite_master's rowid order); virtual and shadow are not yet known.
std::vector<SchemaEntry> readSchemaEntries(sqlite3* db, const Subject& subject);

// Creates `entry` on `dest` from its stored definition: prepared as exactly
// one statement (nothing may follow it), under the guard's Create phase, so
// that it makes this object and nothing else, then checked to exist. The
// definition is text from the file, which may have been written to do more.
// Throws DbError(Corrupt) naming `sourcePath` when it is not a single CREATE
// statement for the object; the guard is left in its Fill phase.
void createCheckedObject(sqlite3* dest, Guard& guard, const SchemaEntry& entry,
                         const std::string& sourcePath);

}  // namespace db::detail
