/*
 * Checks the progress calls that work code makes. Without a Tracker installed for the thread, they
 * do nothing, and a Scope installs one for the current thread until the Scope ends. A Tracker
 * keeps the step's words and a total and done count, which it turns into a percentage. It also
 * holds a cancel request, which checkpoint and finishing turn into a Cancelled exception.
 */
#include "platform/progress/progress.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(Progress, WithoutASinkEveryCallDoesNothing) {
    ASSERT_EQ(progress::current(), nullptr);
    progress::step("Compacting");
    progress::total(10);
    progress::done(5);
    EXPECT_NO_THROW(progress::checkpoint());
    EXPECT_NO_THROW(progress::finishing());
    EXPECT_FALSE(progress::cancelRequested());
}

TEST(Progress, TheSinkIsTheCurrentThreadsOnlyAndNestsBack) {
    progress::Tracker outer;
    progress::Tracker inner;
    {
        progress::Scope a(&outer);
        {
            progress::Scope b(&inner);
            EXPECT_EQ(progress::current(), &inner);
            // A fresh thread starts with no sink, even while this thread has one.
            std::thread([] { EXPECT_EQ(progress::current(), nullptr); }).join();
        }
        EXPECT_EQ(progress::current(), &outer);
    }
    EXPECT_EQ(progress::current(), nullptr);
}

// Reports as estimates give them: the bar never goes back within a step,
// never passes its end, and starts again at the next step.
TEST(Tracker, DoneNeverGoesBackNorPastTheTotal) {
    progress::Tracker t;
    progress::Scope scope(&t);
    progress::step("Copying the database");
    EXPECT_EQ(t.snapshot().percent(), -1);  // amount not known yet
    progress::total(200);
    // With a total of 200: 50 gives 25 %, the lower 40 keeps it at 25, 120 gives 60, and 500 is
    // held at 100.
    const long long reports[] = {50, 40, 120, 500};
    const int expected[] = {25, 25, 60, 100};
    for (size_t i = 0; i < std::size(reports); ++i) {
        progress::done(reports[i]);
        EXPECT_EQ(t.snapshot().percent(), expected[i]) << i;
    }
    progress::step("Compacting");
    const auto now = t.snapshot();
    EXPECT_EQ(now.words, "Compacting");
    EXPECT_EQ(now.done, 0);
    EXPECT_EQ(now.steps, 2);
}

TEST(Tracker, ACancelStopsAtTheNextSafePointUntilTheWorkIsFinishing) {
    {
        progress::Tracker t;
        progress::Scope scope(&t);
        EXPECT_NO_THROW(progress::checkpoint());
        // requestCancel returns true when the request is taken. Once finishing has begun, it
        // returns false and leaves no request pending.
        EXPECT_TRUE(t.requestCancel());
        EXPECT_TRUE(progress::cancelRequested());
        EXPECT_THROW(progress::checkpoint(), progress::Cancelled);
        // Asked before: finishing never starts.
        EXPECT_THROW(progress::finishing(), progress::Cancelled);
        EXPECT_FALSE(t.snapshot().finishing);
    }
    {
        progress::Tracker t;
        progress::Scope scope(&t);
        progress::finishing();
        EXPECT_FALSE(t.requestCancel());
        EXPECT_FALSE(t.snapshot().cancelRequested);
        EXPECT_NO_THROW(progress::checkpoint());
    }
}

}  // namespace
