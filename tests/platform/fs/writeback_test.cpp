// Handing a growing file to the disk early: it must follow the file while it
// is written, leave its bytes as they are, and end with its owner even when
// there is nothing to follow.
#include "platform/fs/writeback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/support/tempdir.h"

namespace {

using testing_support::TempDir;

TEST(EarlyWriteback, FollowsAGrowingFileAndLeavesItsBytesAlone) {
    TempDir dir;
    const std::string path = dir.file("growing.mdb");
    std::string written;
    int rounds = 0;
    {
        std::ofstream out(path, std::ios::binary);
        files::EarlyWriteback writeback(path);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
        for (char c = 'a'; std::chrono::steady_clock::now() < until; c = c == 'z' ? 'a' : c + 1) {
            const std::string block(64 * 1024, c);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            out.flush();
            written += block;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        rounds = writeback.rounds();
    }
    EXPECT_GT(rounds, 0);
    std::ifstream in(path, std::ios::binary);
    const std::string read{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(read == written);
}

TEST(EarlyWriteback, NothingToFollowIsNoFault) {
    TempDir dir;
    files::EarlyWriteback missing(dir.file("missing.mdb"));
    files::EarlyWriteback closed(-1);
    EXPECT_EQ(missing.rounds(), 0);
    EXPECT_EQ(closed.rounds(), 0);
}

}  // namespace
