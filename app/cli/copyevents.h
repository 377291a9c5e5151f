#pragma once

#include "app/context.h"

namespace cli {

// Copy Events from the point where the window's destination dialog has
// stored DestFileName: the checks of the names, the overwrite question, the
// copy under the work files and the source reopened. The window's button
// runs the same routines behind its dialog (events::CopyEvButton_Click),
// which the command line cannot show.
void copyEventsToDestination(const app::Context& ctx);

}  // namespace cli
