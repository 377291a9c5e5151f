/*
 * Gives tests disposable folders and file helpers. TempDir makes a uniquely named folder with
 * mkdtemp and removes it with all its content when destroyed, first making every entry writable
 * again. otherFileSystem compares device numbers to find a writable folder on another file system,
 * and CurrentDirGuard switches the current directory for its lifetime and restores it. readFile
 * and writeFile move whole files as bytes, and entries and filesIn list a folder's names.
 */
#include "tests/support/tempdir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace testing_support {

TempDir::TempDir(const std::string& parent) {
    const std::filesystem::path base =
        parent.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(parent);
    std::string tmpl = (base / "orvane-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable, NUL-terminated buffer
    // rather than the string's own data.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = buf.data();
}

TempDir::~TempDir() {
    // Every call below takes the error_code overload, so the destructor never throws; iteration
    // stops at the first error.
    std::error_code ec;
    // Folders a test made read-only must be writable again to be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // The iterator opens a folder only when it is incremented past it, so adding owner
        // permissions here, before increment, lets it descend into a folder a test made
        // unreadable.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::file(const std::string& name) const {
    return m_path + "/" + name;
}

std::string otherFileSystem() {
    struct stat tmp {};
    struct stat shm {};
    const std::string tmpDir = std::filesystem::temp_directory_path().string();
    if (::stat(tmpDir.c_str(), &tmp) != 0 || ::stat("/dev/shm", &shm) != 0 ||
        tmp.st_dev == shm.st_dev || ::access("/dev/shm", W_OK) != 0) {
        return {};
    }
    return "/dev/shm";
}

CurrentDirGuard::CurrentDirGuard(const std::string& dir) {
    m_previous = std::filesystem::current_path().string();
    // If this throws, the guard is never built and the current directory is unchanged.
    std::filesystem::current_path(dir);
}

CurrentDirGuard::~CurrentDirGuard() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when the previous directory has
    // gone.
    std::filesystem::current_path(m_previous, ec);
}

std::string readFile(const std::string& path) {
    // Binary mode keeps bytes as they are; a file that cannot be opened reads as "" with no error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string& path, const std::string& content) {
    // Truncates any existing file; failures are not reported.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::set<std::string> entries(const std::string& dir) {
    std::set<std::string> names;
    // Throws std::filesystem::filesystem_error when dir cannot be read; "." and ".." are not
    // listed.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::vector<std::string> filesIn(const std::string& dir) {
    const std::set<std::string> names = entries(dir);
    // The set is ordered by byte value, so the list comes out sorted and without duplicates.
    return {names.begin(), names.end()};
}

}  // namespace testing_support
