#pragma once

#include <QString>

#include "app/context.h"

namespace events {

// Copy Events: the events of the range (or all) into a new compacted file.
void CopyEvButton_Click(const app::Context& ctx);
// Deletes the events outside the range from a copied file; true on success.
bool FilterCopiedEvents(const app::Context& ctx, const QString& fileName);

// Delete Events: deletes the events of the range (or all) from the source.
void DeleteButton_Click(const app::Context& ctx);
// Runs a DELETE on the source's open database; true on success.
bool DeleteEvents(const app::Context& ctx, const QString& statement);

}  // namespace events
