#pragma once

#include <QString>

namespace app {

class frmbase;

// For a run without a display: `delayMs` after the start, saves a picture
// of the main window to `path` and ends the program (exit code 1 when no
// picture could be saved).
void screenshotAndQuit(frmbase& base, const QString& path, int delayMs = 2000);

}  // namespace app
