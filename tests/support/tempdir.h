#pragma once

#include <set>
#include <string>
#include <vector>

namespace testing_support {

// A fresh temporary folder, removed with everything in it at the end.
class TempDir {
public:
    // In the system's temporary folder, or in `parent` when one is given.
    explicit TempDir(const std::string& parent = {});
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string m_path;
};

// A folder on another file system than the temporary folder (a RAM disk),
// or "" when the machine has none that can be written.
std::string otherFileSystem();

// Makes a folder the current directory for its lifetime and restores the
// previous one after, whatever happens in between.
class CurrentDirGuard {
public:
    explicit CurrentDirGuard(const std::string& dir);
    ~CurrentDirGuard();
    CurrentDirGuard(const CurrentDirGuard&) = delete;
    CurrentDirGuard& operator=(const CurrentDirGuard&) = delete;

private:
    std::string m_previous;
};

// Whole content of a file, and writing one (for fixtures).
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

// The names of the entries of a folder, as a set and as a sorted list.
std::set<std::string> entries(const std::string& dir);
std::vector<std::string> filesIn(const std::string& dir);

}  // namespace testing_support
