#pragma once

#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "tests/support/tempdir.h"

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

namespace testing_support {

// What importing nwind.mdb reports, a table a line (without the completion
// line), in the order the file lists its tables.
inline constexpr const char* kNwindCounts =
    "Order Details: 2,155 rows read, 2,155 rows written\n"
    "Orders: 830 rows read, 830 rows written\n"
    "Products: 77 rows read, 77 rows written\n"
    "Shippers: 3 rows read, 3 rows written\n"
    "Categories: 8 rows read, 8 rows written\n"
    "Customers: 91 rows read, 91 rows written\n"
    "Employees: 9 rows read, 9 rows written\n"
    "Suppliers: 29 rows read, 29 rows written\n"
    "Ums\u00e4tze: 830 rows read, 830 rows written";

// Sets the code page a Jet 3 file's header names. The header's settings are
// kept RC4-scrambled with a fixed key, as every Jet file does.
inline void setJetCodePage(const std::string& path, uint16_t codePage) {
    std::string file = readFile(path);
    const unsigned char key[4] = {0xc7, 0xda, 0x39, 0x6b};
    const size_t start = 0x18;
    const size_t length = file.at(0x14) == 0 ? 126 : 128;
    auto crypt = [&] {
        unsigned char s[256];
        for (int i = 0; i < 256; ++i)
            s[i] = static_cast<unsigned char>(i);
        for (int i = 0, j = 0; i < 256; ++i) {
            j = (j + s[i] + key[i % 4]) & 255;
            std::swap(s[i], s[j]);
        }
        for (size_t n = 0, i = 0, j = 0; n < length; ++n) {
            i = (i + 1) & 255;
            j = (j + s[i]) & 255;
            std::swap(s[i], s[j]);
            file[start + n] = static_cast<char>(file[start + n] ^ s[(s[i] + s[j]) & 255]);
        }
    };
    crypt();
    file[0x3C] = static_cast<char>(codePage & 0xff);
    file[0x3D] = static_cast<char>(codePage >> 8);
    crypt();
    writeFile(path, file);
}

// Writes `to` over every occurrence of `from` (the same length) in the file:
// a Jet 3 text is stored as its plain bytes. Returns the occurrences.
inline int replaceBytes(const std::string& path, const std::string& from, const std::string& to) {
    std::string file = readFile(path);
    int count = 0;
    for (size_t at = file.find(from); at != std::string::npos; at = file.find(from, at + 1)) {
        file.replace(at, to.size(), to);
        ++count;
    }
    writeFile(path, file);
    return count;
}

}  // namespace testing_support
