#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/error/numbered_error.h"

namespace files {

// The one error type of the file layer: a number from the README's map
// from errno and a plain text naming the path. The numbers are those the
// copy commands turn into the operator's words ("Disk full !"), so they stay
// stable and few: several errno values share one.
class FsError : public errors::NumberedError {
public:
    FsError(int number, const std::string& text, int sysErrno = 0)
        : errors::NumberedError(number, text), m_sysErrno(sysErrno) {}
    // The errno behind the error, 0 when none: lets a caller tell apart the
    // cases one number covers (EXDEV, a rename across file systems, is 75).
    int sysErrno() const noexcept { return m_sysErrno; }

private:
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

// A fresh name for a file to be written beside `target` and then renamed
// over it, in the form of copyFile's own partial files (".NAME.part-XXXXXX",
// the X random). The name is not reserved: create it exclusively.
std::string partialName(const std::string& target);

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

// Lets tests make the next sync of a file's data (syncFile, and the sync of
// every copy) fail with an errno value (e.g. EIO), as a failing disk would
// report it only at the flush. 0 clears it.
void injectSyncFault(int errnoValue);

// Flushes an open file's data to disk; `path` names it in the error.
void syncFile(int fd, const std::string& path);

// The identity of a file: two names with the same identity are one file
// (hard links, symbolic links, other spellings of the folder).
struct FileId {
    unsigned long long dev = 0;
    unsigned long long ino = 0;
    bool operator==(const FileId&) const = default;
};

// What the safety checks need to know of a file, links followed.
struct FileInfo {
    FileId id;
    unsigned mode = 0;  // permission bits (07777)
    unsigned gid = 0;
    unsigned long long links = 0;
    std::optional<long long> born;  // creation time in seconds, where the file system keeps it
};

// Info of the file a path leads to; nullopt when nothing is there.
std::optional<FileInfo> info(const std::string& path);
// Identity of an open file.
FileId idOf(int fd);

// Whether two paths name the same file, whether or not it exists yet: two
// existing files are compared by identity, two missing ones by the entry
// they would be created as (the folder by identity, then the name, with
// symbolic links followed). An existing file and a missing one differ.
bool sameFile(const std::string& a, const std::string& b);

// Whether two paths are the very same directory entry (folder by identity and
// name), with symbolic links followed. Unlike sameFile, two hard links of one
// file are different entries: removing one leaves the file under the other.
bool sameEntry(const std::string& a, const std::string& b);

// The longest file name (in bytes, without the folder) the file system takes.
constexpr size_t kNameMax = 255;
// The last component of a path.
std::string baseName(const std::string& path);

// The folder of the running program itself (not of a link to it), empty
// when the system cannot tell.
std::string programFolder();

// The first of `candidates` (full paths) this user may run, empty when none
// may; `looked` then lists them all, for the message.
std::string firstRunnable(const std::vector<std::string>& candidates, std::string& looked);

// Owns a file descriptor: closed when the owner goes, whatever way it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd();
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Hands the descriptor over to a new owner.
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes now and reports the error close may carry (e.g. from NFS).
    int close();

private:
    int m_fd;
};

// An advisory lock (flock) on a small file, held while the object lives, that
// may carry a few lines of text. Exclusive and never waited for.
class LockFile {
public:
    // Takes the lock on `path`, creating the file. Returns nullptr at once when
    // another open of the file (another process) holds it. Throws FsError.
    static std::unique_ptr<LockFile> tryLock(const std::string& path);
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    std::string read() const;
    // Replaces the content and syncs it, so it survives a crash. The new
    // text is written over the old before the file is cut to its length: a
    // process killed in between leaves the new text followed by part of the
    // old, so the text should carry its own end mark.
    void write(const std::string& content);
    // Deletes the file while the lock is still held: a later locker then
    // makes a fresh one (tryLock checks it locked the file that has the name).
    void remove();

private:
    LockFile(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    int m_fd;
    std::string m_path;
};

}  // namespace files
