// The error numbers are what operators see in messages and quote when they
// report a problem, and the README lists them for that reason. The other
// tests compare against the named constants, so a changed number would pass
// them all; this table pins every number and holds the README to it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "platform/db/error.h"
#include "platform/fs/fs.h"

namespace {

struct Numbered {
    const char* name;
    int constant;
    int number;
};

const Numbered kEngineErrors[] = {
    {"Internal", db::err::Internal, 3000},
    {"NoCurrentRecord", db::err::NoCurrentRecord, 3021},
    {"FileNotFound", db::err::FileNotFound, 3024},
    {"DiskFull", db::err::DiskFull, 3026},
    {"ReadOnly", db::err::ReadOnly, 3027},
    {"OutOfMemory", db::err::OutOfMemory, 3035},
    {"IoError", db::err::IoError, 3043},
    {"Locked", db::err::Locked, 3045},
    {"Corrupt", db::err::Corrupt, 3049},
    {"NoPermission", db::err::NoPermission, 3051},
    {"NoEmptyName", db::err::NoEmptyName, 3055},
    {"Syntax", db::err::Syntax, 3075},
    {"TableNotFound", db::err::TableNotFound, 3078},
    {"AlreadyExists", db::err::AlreadyExists, 3204},
    {"FieldNotFound", db::err::FieldNotFound, 3265},
    {"Constraint", db::err::Constraint, 3316},
    {"NotADatabase", db::err::NotADatabase, 3343},
    {"NotOpen", db::err::NotOpen, 3420},
};

const Numbered kFileErrors[] = {
    {"FileNotFound", files::err::FileNotFound, 53},
    {"DeviceIo", files::err::DeviceIo, 57},
    {"AlreadyExists", files::err::AlreadyExists, 58},
    {"DiskFull", files::err::DiskFull, 61},
    {"BadFileName", files::err::BadFileName, 64},
    {"TooManyFiles", files::err::TooManyFiles, 67},
    {"DeviceUnavailable", files::err::DeviceUnavailable, 68},
    {"PermissionDenied", files::err::PermissionDenied, 70},
    {"DiskNotReady", files::err::DiskNotReady, 71},
    {"PathFileAccess", files::err::PathFileAccess, 75},
    {"PathNotFound", files::err::PathNotFound, 76},
};

// The checkout's README, found from the test program upwards, so that any
// build folder inside the checkout works.
std::string readme() {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path dir = fs::read_symlink("/proc/self/exe", ec).parent_path();
    for (; !ec && !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
        if (fs::exists(dir / "README.md") && fs::exists(dir / "platform/db/error.h")) {
            std::ifstream in(dir / "README.md");
            std::stringstream text;
            text << in.rdbuf();
            return text.str();
        }
    }
    return {};
}

// The section of the README that starts with `heading`, up to the next one.
std::string section(const std::string& text, const std::string& heading) {
    const auto start = text.find("\n" + heading + "\n");
    if (start == std::string::npos) {
        return {};
    }
    const auto end = text.find("\n## ", start + 1);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(ErrorNumbers, EveryConstantHasItsNumber) {
    for (const auto& e : kEngineErrors) {
        EXPECT_EQ(e.constant, e.number) << "db::err::" << e.name;
    }
    for (const auto& e : kFileErrors) {
        EXPECT_EQ(e.constant, e.number) << "files::err::" << e.name;
    }
}

TEST(ErrorNumbers, ReadmeEngineTableMatches) {
    const std::string engine = section(readme(), "## Database engine errors");
    ASSERT_FALSE(engine.empty()) << "README.md or its engine error table not found";
    // Rows read "| 3045 | `Locked` | ...".
    std::map<std::string, int> listed;
    const std::regex row(R"(\n\| (\d+) \| `(\w+)` \|)");
    for (auto it = std::sregex_iterator(engine.begin(), engine.end(), row);
         it != std::sregex_iterator(); ++it) {
        listed[(*it)[2]] = std::stoi((*it)[1]);
    }
    EXPECT_EQ(listed.size(), std::size(kEngineErrors));
    for (const auto& e : kEngineErrors) {
        auto found = listed.find(e.name);
        ASSERT_NE(found, listed.end()) << e.name << " missing from the README";
        EXPECT_EQ(found->second, e.number) << e.name;
    }
}

TEST(ErrorNumbers, ReadmeFileTableListsEveryNumber) {
    const std::string files = section(readme(), "## File errors");
    ASSERT_FALSE(files.empty()) << "README.md or its file error table not found";
    // Rows read "| `ENOSPC`, `EDQUOT` | 61 | disk full |".
    std::set<int> listed;
    const std::regex row(R"(\|[^|\n]*\| (\d+) \|[^|\n]*\|\n)");
    for (auto it = std::sregex_iterator(files.begin(), files.end(), row);
         it != std::sregex_iterator(); ++it) {
        listed.insert(std::stoi((*it)[1]));
    }
    for (const auto& e : kFileErrors) {
        EXPECT_TRUE(listed.count(e.number)) << e.name << " (" << e.number << ") missing";
    }
}

}  // namespace
