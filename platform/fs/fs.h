#pragma once

#include <stdexcept>
#include <string>

namespace fs {

// The one error type of the file layer. The numbers are the classic file
// error numbers that operators know (see the README's map from errno).
class FsError : public std::runtime_error {
public:
    FsError(int number, const std::string& text, int sysErrno = 0)
        : std::runtime_error(text), m_number(number), m_sysErrno(sysErrno) {}
    int number() const noexcept { return m_number; }
    std::string text() const { return what(); }
    // The errno behind the error, 0 when none: lets a caller tell apart the
    // cases one number covers (EXDEV, a rename across file systems, is 75).
    int sysErrno() const noexcept { return m_sysErrno; }

private:
    int m_number;
    int m_sysErrno;
};

namespace err {
constexpr int FileNotFound = 53;
constexpr int DeviceIo = 57;
constexpr int AlreadyExists = 58;
constexpr int DiskFull = 61;
constexpr int BadFileName = 64;
constexpr int TooManyFiles = 67;
constexpr int DeviceUnavailable = 68;
constexpr int PermissionDenied = 70;
constexpr int DiskNotReady = 71;
constexpr int PathFileAccess = 75;
constexpr int PathNotFound = 76;
}  // namespace err

// Maps an errno value (of an operation on `path`) to FsError.
FsError errorFromErrno(int errnoValue, const std::string& path);

// Copies a whole file, replacing the target. The copy is synced to disk
// before it is reported done; a failed copy leaves nothing under `to` (an
// existing target is kept until the new copy is complete). A source held
// exclusively (locked) by another process fails with 70.
void copyFile(const std::string& from, const std::string& to);

// Renames (atomically when on one file system). Does not replace an existing
// target: 58.
void renameFile(const std::string& from, const std::string& to);

// Replaces `to` by `from` atomically, across file systems too (by a synced
// copy next to `to`); `from` is gone afterwards.
void replaceFile(const std::string& from, const std::string& to);

// Hard-links (or, across file systems, copies) `from` as `to`.
void linkOrCopy(const std::string& from, const std::string& to);

void deleteFile(const std::string& path);
bool exists(const std::string& path);
bool isDirectory(const std::string& path);

// Makes the entries of the folder holding `path` durable.
void syncParentDir(const std::string& path);

// The process's current directory; this program never changes it.
std::string currentDir();

// Lets tests make the next write of the file layer fail with an errno value
// (e.g. ENOSPC), as a full disk would. 0 clears it.
void injectWriteFault(int errnoValue);

}  // namespace fs
