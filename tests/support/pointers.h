#pragma once

#include <gtest/gtest.h>

#include "tests/support/fakemain.h"
#include "tests/support/testui.h"

namespace testing_support {

// The hourglass shows only while long work runs, never over a question or a
// message of the command: the main window's own pointer is not touched, every
// message came up under the default screen pointer (the hourglass of a work
// was off again), and the default is back at the end. `worked`: long work ran.
inline void expectHourglassOnlyDuringWork(const FakeMainView& main, const TestUi& ui, bool worked) {
    EXPECT_TRUE(main.pointers.empty());
    EXPECT_EQ(ui.worksRun > 0, worked);
    for (const TestUi::Message& m : ui.messages) {
        EXPECT_EQ(m.screenPointer, gui::Pointer::Default) << m.text.toStdString();
    }
    EXPECT_EQ(ui.screenPointer(), gui::Pointer::Default);
}

// The works of a command ran under one progress display: one session, open
// around every work of the command.
inline void expectOneProgressSession(const TestUi& ui) {
    EXPECT_GT(ui.worksRun, 0);
    EXPECT_EQ(ui.sessionsBegun, 1);
    EXPECT_EQ(ui.worksInSession, ui.worksRun);
}

}  // namespace testing_support
