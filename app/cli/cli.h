#pragma once

#include <QStringList>

namespace cli {

// Exit codes of the command line.
namespace exitcode {
constexpr int Ok = 0;
constexpr int Failed = 1;   // the command failed; nothing was lost
constexpr int Usage = 2;    // the command line is wrong
constexpr int Refused = 3;  // login refused, or the operator lacks the right
constexpr int Busy = 4;     // another instance holds the work files of the folder
}  // namespace exitcode

// Runs one maintenance command without a window: the window's own routines
// on a console. `arguments` as QCoreApplication::arguments() gives them (the
// program first). Needs a QCoreApplication and creates no widget.
int run(const QStringList& arguments);

}  // namespace cli
