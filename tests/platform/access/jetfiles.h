#pragma once

#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <filesystem>
#include <string>

// The real Access files live outside the repository, in ../shared/jet from the
// project's root. The root is the folder holding README.md above this test
// program. Returns "" when the folder is absent (a clone without it).
inline std::string jetFolder() {
    char exe[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return "";
    for (std::filesystem::path dir = std::filesystem::path(exe).parent_path();
         dir.has_relative_path(); dir = dir.parent_path()) {
        if (std::filesystem::exists(dir / "README.md") &&
            std::filesystem::exists(dir / "platform")) {
            const auto jet = dir.parent_path() / "shared" / "jet";
            return std::filesystem::is_directory(jet) ? jet.string() : "";
        }
    }
    return "";
}

// Copies one of the real Access files into `folder` and returns the copy's
// path; the test skips when the files are not there.
#define COPY_JET_FILE(name, folder, out)                                                      \
    do {                                                                                      \
        const std::string jet_ = jetFolder();                                                 \
        if (jet_.empty()) {                                                                   \
            GTEST_SKIP() << "no ../shared/jet beside the project: the real Access "           \
                            "files are not in this checkout";                                 \
        }                                                                                     \
        (out) = (folder) + "/" + (name);                                                      \
        std::filesystem::copy_file(jet_ + "/" + (name), (out));                               \
        std::filesystem::permissions(                                                         \
            (out), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write); \
    } while (0)
