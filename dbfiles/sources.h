#pragma once

#include "app/context.h"

namespace dbfiles {

// Closes the source databases before a command works on their files; a
// failure is reported and the command goes on (the file step then fails on
// its own and says so). True when they closed.
bool CloseSourceDbsReported(const app::Context& ctx);

// Reopens the source databases after a command. A failure is reported; the
// source is then left closed and its label emptied, so that the label shows
// a path only while that source is open and the commands needing one are
// disabled. True when they opened.
bool ReopenSourceDbs(const app::Context& ctx);

// Shows the hourglass on the main window for its lifetime.
class MainHourglass {
public:
    explicit MainHourglass(app::MainView& main);
    ~MainHourglass();
    MainHourglass(const MainHourglass&) = delete;
    MainHourglass& operator=(const MainHourglass&) = delete;

private:
    app::MainView& m_main;
};

}  // namespace dbfiles
