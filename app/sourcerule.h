#pragma once

#include "shell/context.h"

namespace app {

// The rule that follows the caption of `LblSource`, run on every assignment
// of it. A caption enables the source commands (the two event commands only
// for a valid range) and, when the operators table lists anyone, asks for
// the login. An empty caption disables them. When the operators table
// cannot be read the failure is reported and the source given up again.
void LblSource_Change(const shell::Context& ctx);

}  // namespace app
