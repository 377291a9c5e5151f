#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "dbfiles/fileops.h"
#include "shell/context.h"

namespace events {

// Copy Events: the events of the range (or all) into a new compacted file.
void CopyEvButton_Click(const shell::Context& ctx);
// What Copy Events does once the destination (DestFileName) is known: the
// window runs it after its destination dialog, the command line directly.
void CopyEventsToDestination(const shell::Context& ctx);
// The range of the event commands for the maintenance log, in ISO dates.
QString AuditedRange(const shell::Context& ctx);
// A command reached while the range is invalid or a box holds no date (typed
// since the rule was last applied), or without a source, does nothing: no
// literal can be built. RangeValid has already beeped for the range.
bool CommandRefused(const shell::Context& ctx);
// How the file of a range copy was made.
enum class CopyRoute {
    Direct,  // built from the kept rows, compact, in one pass
    Steps,   // a copy of the source, the DELETE, the compaction
};
// Builds `target` (a native name, not existing) directly from the events of the
// range and everything else of the source; Steps when the source's shape
// does not allow it or anything failed (nothing is then left under the
// name, and no message shown: the steps that follow meet the cause again).
// With ORVANE_DEBUG set, says on standard error which route ran.
CopyRoute BuildKeptCopy(const shell::Context& ctx, const std::string& target);
// The route the last BuildKeptCopy took.
CopyRoute LastCopyRoute();
// How many events the statement deletes, when Delete Events should build the
// compacted file from the events it keeps rather than delete and compact:
// when every event goes, or more than half of them (counted on the open
// source). Nothing otherwise.
std::optional<long long> RebuildPays(const shell::Context& ctx, const QString& statement);
// Closes the source and puts in its place, as a compaction does, the file
// of the events that DELETE FROM eventi WHERE condition (every event when
// empty) leaves; NotThisWay, with the source left closed, when its shape
// does not allow it.
dbfiles::Rebuilt RebuildKeeping(const shell::Context& ctx, const QString& condition);
// Deletes the events outside the range from a copied file; true on success.
bool FilterCopiedEvents(const shell::Context& ctx, const QString& fileName);

// Delete Events: deletes the events of the range (or all) from the source.
void DeleteButton_Click(const shell::Context& ctx);
// Runs a DELETE on the source's open database; true on success.
bool DeleteEvents(const shell::Context& ctx, const QString& statement);

// The steps of Copy Events of a range and of Delete Events, in order; the
// compaction inside each has steps of its own (dbfiles::CompactStep).
namespace CopyStep {
constexpr int CopyToTemp = 10;  // the source copied as "00temp.mdb"
constexpr int Filter = 11;      // events outside the range deleted there
constexpr int Compact = 12;     // "00temp.mdb" compacted
constexpr int CopyToDest = 13;  // "00temp.mdb" copied to the destination
constexpr int DropTemp = 14;    // "00temp.mdb" deleted
}  // namespace CopyStep
namespace DeleteStep {
constexpr int Delete = 20;  // the events deleted from the source
constexpr int Close = 21;   // the source closed, before its compaction
}  // namespace DeleteStep

// For tests: called with each step's number before the step runs, so a test
// can end the process at any of them. An empty function removes the hook.
void setStepHook(std::function<void(int step)> hook);

}  // namespace events
