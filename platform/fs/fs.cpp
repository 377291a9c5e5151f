#include "platform/fs/fs.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "platform/fs/writeback.h"
#include "platform/progress/progress.h"

namespace files {

Fd::~Fd() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

int Fd::close() {
    const int rc = ::close(m_fd);
    m_fd = -1;
    return rc == 0 ? 0 : errno;
}

namespace {

std::atomic<int> g_writeFault{0};
std::atomic<int> g_syncFault{0};

// A failed system call inside a copy, turned into FsError where it is known
// which side (source or target) to blame.
struct SysError {
    int value;
};

// The injected fault, once: the write it stands for fails and the next succeeds.
int takeWriteFault() {
    return g_writeFault.exchange(0);
}

std::string describe(int number, const std::string& path, int errnoValue) {
    std::string text;
    switch (number) {
        case err::FileNotFound:
            text = "File not found: " + path;
            break;
        case err::DeviceIo:
            text = "Device I/O error on " + path;
            break;
        case err::AlreadyExists:
            text = "File already exists: " + path;
            break;
        case err::DiskFull:
            text = "Disk full while writing " + path;
            break;
        case err::BadFileName:
            text = "Bad file name: \"" + path + "\"";
            break;
        case err::TooManyFiles:
            text = "Too many open files to open " + path;
            break;
        case err::DeviceUnavailable:
            text = "Device unavailable for " + path;
            break;
        case err::PermissionDenied:
            text = "Permission denied or file locked: " + path;
            break;
        case err::DiskNotReady:
            text = "Disk not ready for " + path;
            break;
        case err::PathNotFound:
            text = "Path not found: " + path;
            break;
        default:
            text = "Path/file access error on " + path;
            break;
    }
    if (errnoValue != 0) {
        text += " (" + std::string(std::strerror(errnoValue)) + ")";
    }
    return text;
}

int numberOf(int e) {
    switch (e) {
        case ENOENT:
            return err::FileNotFound;
        case ENOTDIR:
            return err::PathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case ETXTBSY:
        case EBUSY:
        case EAGAIN:  // a lock held by someone else
            return err::PermissionDenied;
        case ENOSPC:
        case EDQUOT:
            return err::DiskFull;
        case EIO:
            return err::DeviceIo;
        case EEXIST:
        case ENOTEMPTY:
            return err::AlreadyExists;
        case ENAMETOOLONG:
        case EINVAL:
            return err::BadFileName;
        case EMFILE:
        case ENFILE:
            return err::TooManyFiles;
        case ENXIO:
        case ENODEV:
            return err::DeviceUnavailable;
        case ENOMEDIUM:
            return err::DiskNotReady;
        default:
            return err::PathFileAccess;  // EISDIR, EXDEV, ELOOP, ...
    }
}

FsError fail(int number, const std::string& path, int errnoValue = 0) {
    return FsError(number, describe(number, path, errnoValue), errnoValue);
}

// An error creating or replacing `path`: a missing folder is "path not
// found", never "file not found".
FsError targetError(int e, const std::string& path) {
    if (e == ENOENT || e == ENOTDIR) {
        return fail(err::PathNotFound, path, e);
    }
    return errorFromErrno(e, path);
}

// An error of an operation that both reads `from` and writes `to`: blame the
// side that is missing.
FsError twoPathError(int e, const std::string& from, const std::string& to) {
    if (e == ENOENT) {
        return exists(from) ? fail(err::PathNotFound, to, e) : fail(err::FileNotFound, from, e);
    }
    return errorFromErrno(e, to);
}

// Names the system cannot take: empty, or with an embedded NUL that the
// system call would silently cut.
void checkName(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) {
        throw fail(err::BadFileName, path);
    }
}

std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name of a partial file beside `target`, six X to be replaced: hidden,
// and kept short so a long target name still leaves room for the suffix.
std::string partialTemplate(const std::string& target) {
    const std::string base = baseOf(target).substr(0, 64);
    const std::string dir = parentOf(target);
    return dir + (dir == "/" ? "" : "/") + "." + base + ".part-XXXXXX";
}

// Whether two paths lie in one folder, however the folder is spelt ("." and
// the current directory's full name): one sync of it then covers both.
bool sameFolder(const std::string& a, const std::string& b) {
    const std::string da = parentOf(a);
    const std::string db = parentOf(b);
    if (da == db) {
        return true;
    }
    struct stat sa {};
    struct stat sb {};
    return ::stat(da.c_str(), &sa) == 0 && ::stat(db.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// A temporary file beside the target, removed unless it was renamed into place.
class TempFile {
public:
    explicit TempFile(const std::string& target) {
        const std::string tmpl = partialTemplate(target);
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        const int fd = ::mkostemp(buf.data(), O_CLOEXEC);
        if (fd < 0) {
            throw targetError(errno, target);
        }
        m_fd = std::make_unique<Fd>(fd);
        m_path = buf.data();
    }
    ~TempFile() {
        m_fd.reset();
        if (!m_path.empty()) {
            ::unlink(m_path.c_str());
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return m_fd->get(); }
    const std::string& path() const { return m_path; }
    int close() { return m_fd->close(); }
    void release() { m_path.clear(); }

private:
    std::unique_ptr<Fd> m_fd;
    std::string m_path;
};

// Takes a read lock on the whole source for the length of the copy, so no
// writer can change it half way, and refuses a file that anyone else holds
// a lock on. SQLite's locks are POSIX byte-range locks and show up here.
// Open-file-description locks also see this process's own SQLite locks.
// The caller must have closed its own connections to the file first: closing
// our descriptor would drop any POSIX lock this process holds on it.
void lockSourceForCopy(int fd, const std::string& path) {
    struct flock lk {};
    lk.l_type = F_RDLCK;
    lk.l_whence = SEEK_SET;
    lk.l_start = 0;
    lk.l_len = 0;  // to the end of the file and beyond
    if (::fcntl(fd, F_OFD_SETLK, &lk) != 0) {
        const int e = errno;
        if (e == EAGAIN || e == EACCES) {
            throw fail(err::PermissionDenied, path, e);
        }
        if (e != EINVAL) {
            throw errorFromErrno(e, path);
        }
        // No OFD locks on this system: ask with a plain POSIX lock test instead.
        lk = {};
        lk.l_type = F_WRLCK;
        lk.l_whence = SEEK_SET;
        if (::fcntl(fd, F_GETLK, &lk) == 0 && lk.l_type != F_UNLCK) {
            throw fail(err::PermissionDenied, path, EAGAIN);
        }
        return;
    }
    // Our read lock only conflicts with writers; a reader's lock must be
    // found by asking for a write lock.
    lk = {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_GETLK, &lk) == 0 && lk.l_type != F_UNLCK) {
        throw fail(err::PermissionDenied, path, EAGAIN);
    }
}

void writeAll(int out, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(out, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw SysError{errno};
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// Copies the bytes with the fastest means the file systems allow: a reflink
// shares the blocks, copy_file_range stays in the kernel (and may be done by
// the file system), sendfile and read/write are the fallbacks. Throws the
// SysError of a failure.
void copyBytes(int in, int out) {
    if (const int fault = takeWriteFault()) {
        throw SysError{fault};
    }
    if (::ioctl(out, FICLONE, in) == 0) {
        return;
    }
    EarlyWriteback writeback(out);
    // Followed by someone: smaller pieces, each reported and a safe point to
    // stop at. Alone: the largest the kernel takes.
    const size_t chunk = progress::current() ? size_t{32} << 20 : size_t{1} << 30;
    bool kernelCopy = true;
    off_t copied = 0;
    for (;;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, chunk, 0);
        if (n > 0) {
            copied += n;
            progress::done(copied);
            progress::checkpoint();
            continue;
        }
        if (n == 0) {
            return;
        }
        if (errno == EINTR) {
            continue;
        }
        // Unsupported between these two files: fall back, but only if
        // nothing has been written (offsets would otherwise be unknown).
        if (copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP ||
                            errno == EINVAL || errno == EBADF)) {
            kernelCopy = false;
            break;
        }
        throw SysError{errno};
    }
    if (!kernelCopy) {
        for (;;) {
            const ssize_t n = ::sendfile(out, in, nullptr, chunk);
            if (n > 0) {
                copied += n;
                progress::done(copied);
                progress::checkpoint();
                continue;
            }
            if (n == 0) {
                return;
            }
            if (errno == EINTR) {
                continue;
            }
            if (copied == 0 && (errno == EINVAL || errno == ENOSYS)) {
                break;
            }
            throw SysError{errno};
        }
    }
    std::vector<char> buf(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n == 0) {
            return;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw SysError{errno};
        }
        writeAll(out, buf.data(), static_cast<size_t>(n));
        copied += n;
        progress::done(copied);
        progress::checkpoint();
    }
}

// The copy behind copyFile and the cross-device fallbacks. `replace` false
// refuses an existing target with 58 (without a window between test and use:
// the final step is a link, which never replaces).
void copyInto(const std::string& from, const std::string& to, bool replace) {
    checkName(from);
    checkName(to);
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) {
        throw errno == ENOTDIR ? fail(err::PathNotFound, from, errno) : errorFromErrno(errno, from);
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) {
        throw errorFromErrno(errno, from);
    }
    if (S_ISDIR(st.st_mode)) {
        throw fail(err::PathFileAccess, from, EISDIR);
    }
    if (isDirectory(to)) {
        throw fail(err::PathFileAccess, to, EISDIR);
    }
    if (!replace && exists(to)) {
        throw fail(err::AlreadyExists, to, EEXIST);
    }
    lockSourceForCopy(in.get(), from);
    progress::total(st.st_size);

    TempFile tmp(to);
    try {
        copyBytes(in.get(), tmp.fd());
        progress::done(st.st_size);
        // The last safe point: the copy is whole but not yet under its name.
        progress::checkpoint();
    } catch (const SysError& s) {
        const int e = s.value;
        throw e == ENOENT ? fail(err::FileNotFound, from, e) : errorFromErrno(e, to);
    }
    // The copy gets the source's permission bits, as a plain copy does.
    ::fchmod(tmp.fd(), st.st_mode & 07777);
    syncFile(tmp.fd(), to);
    if (const int e = tmp.close()) {
        throw errorFromErrno(e, to);
    }
    if (replace) {
        if (::rename(tmp.path().c_str(), to.c_str()) != 0) {
            throw targetError(errno, to);
        }
        tmp.release();
    } else {
        if (::link(tmp.path().c_str(), to.c_str()) != 0) {
            throw targetError(errno, to);
        }
        // The temporary name goes with tmp; the link keeps the data.
    }
    syncParentDir(to);
}

}  // namespace

FsError errorFromErrno(int errnoValue, const std::string& path) {
    if (path.empty()) {
        return fail(err::BadFileName, path, errnoValue);
    }
    return fail(numberOf(errnoValue), path, errnoValue);
}

std::string partialName(const std::string& target) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = partialTemplate(target);
    std::random_device random;
    for (size_t i = name.size() - 6; i < name.size(); ++i) {
        name[i] = letters[random() % (sizeof letters - 1)];
    }
    return name;
}

void copyFile(const std::string& from, const std::string& to) {
    copyInto(from, to, true);
}

void renameFile(const std::string& from, const std::string& to) {
    checkName(from);
    checkName(to);
    if (const int fault = takeWriteFault()) {
        throw errorFromErrno(fault, to);
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        syncParentDir(to);
        if (parentOf(from) != parentOf(to)) {
            syncParentDir(from);
        }
        return;
    }
    int e = errno;
    if (e == EINVAL || e == ENOSYS) {
        // A file system without the no-replace flag: test, then rename.
        if (exists(to)) {
            throw fail(err::AlreadyExists, to, EEXIST);
        }
        if (::rename(from.c_str(), to.c_str()) == 0) {
            syncParentDir(to);
            return;
        }
        e = errno;
    }
    throw twoPathError(e, from, to);
}

void replaceFile(const std::string& from, const std::string& to) {
    checkName(from);
    checkName(to);
    if (const int fault = takeWriteFault()) {
        throw errorFromErrno(fault, to);
    }
    if (::rename(from.c_str(), to.c_str()) == 0) {
        syncParentDir(to);
        if (!sameFolder(from, to)) {
            syncParentDir(from);
        }
        return;
    }
    const int e = errno;
    if (e != EXDEV) {
        throw twoPathError(e, from, to);
    }
    copyInto(from, to, true);
    deleteFile(from);
}

void linkOrCopy(const std::string& from, const std::string& to) {
    checkName(from);
    checkName(to);
    if (const int fault = takeWriteFault()) {
        throw errorFromErrno(fault, to);
    }
    if (::link(from.c_str(), to.c_str()) == 0) {
        syncParentDir(to);
        return;
    }
    const int e = errno;
    // EPERM: file systems without hard links (e.g. FAT) refuse them so.
    if (e == EXDEV || (e == EPERM && exists(from) && !exists(to))) {
        copyInto(from, to, false);
        return;
    }
    throw twoPathError(e, from, to);
}

void deleteFile(const std::string& path) {
    checkName(path);
    if (const int fault = takeWriteFault()) {
        throw errorFromErrno(fault, path);
    }
    if (::unlink(path.c_str()) != 0) {
        throw errorFromErrno(errno, path);
    }
}

bool exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void syncParentDir(const std::string& path) {
    const std::string dir = parentOf(path);
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        throw targetError(errno, dir);
    }
    // Some file systems cannot sync a folder; their entries are as durable
    // as they get.
    if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS) {
        throw errorFromErrno(errno, dir);
    }
}

std::string currentDir() {
    std::vector<char> buf(4096);
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE) {
            throw errorFromErrno(errno, ".");
        }
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

void injectWriteFault(int errnoValue) {
    g_writeFault.store(errnoValue);
}

void injectSyncFault(int errnoValue) {
    g_syncFault.store(errnoValue);
}

void syncFile(int fd, const std::string& path) {
    if (const int fault = g_syncFault.exchange(0)) {
        throw errorFromErrno(fault, path);
    }
    if (::fsync(fd) != 0) {
        throw errorFromErrno(errno, path);
    }
}

std::optional<FileInfo> info(const std::string& path) {
    if (path.empty()) {
        return std::nullopt;
    }
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        return std::nullopt;
    }
    FileInfo fi;
    fi.id = {(static_cast<unsigned long long>(sx.stx_dev_major) << 32) | sx.stx_dev_minor,
             sx.stx_ino};
    fi.mode = sx.stx_mode & 07777;
    fi.gid = sx.stx_gid;
    fi.links = sx.stx_nlink;
    if (sx.stx_mask & STATX_BTIME) {
        fi.born = sx.stx_btime.tv_sec;
    }
    return fi;
}

FileId idOf(int fd) {
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO, &sx) != 0) {
        throw errorFromErrno(errno, "(open file)");
    }
    return {(static_cast<unsigned long long>(sx.stx_dev_major) << 32) | sx.stx_dev_minor,
            sx.stx_ino};
}

std::string programFolder() {
    char exe[PATH_MAX] = {};
    if (::readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) {
        return {};
    }
    return parentOf(exe);
}

std::string firstRunnable(const std::vector<std::string>& candidates, std::string& looked) {
    looked.clear();
    for (const std::string& path : candidates) {
        if (!path.empty() && path.front() == '/' && ::access(path.c_str(), X_OK) == 0) {
            return path;
        }
        looked += (looked.empty() ? "" : ", ") + path;
    }
    return {};
}

std::string baseName(const std::string& path) {
    return baseOf(path);
}

namespace {

// The directory entry a path stands for once symbolic links are followed:
// the identity of its folder and its name there. nullopt when the folder
// cannot be reached.
struct Entry {
    FileId folder;
    std::string name;
    bool operator==(const Entry&) const = default;
};

std::optional<Entry> entryOf(std::string path) {
    // Follow a chain of links on the last component (a dangling one names
    // where the file would be created); bounded like the kernel's own limit.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            break;
        }
        std::vector<char> buf(4096);
        const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size() - 1);
        if (n <= 0) {
            break;
        }
        std::string dest(buf.data(), static_cast<size_t>(n));
        path = dest.front() == '/' ? dest : parentOf(path) + "/" + dest;
    }
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    std::string name = baseOf(path);
    std::string dir = parentOf(path);
    if (name == "." || name == ".." || name.empty()) {
        // A folder given as a path: its entry is itself.
        dir = path;
        name.clear();
    }
    const auto folder = info(dir);
    if (!folder) {
        return std::nullopt;
    }
    return Entry{folder->id, name};
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
    const auto ia = info(a);
    const auto ib = info(b);
    if (ia && ib) {
        return ia->id == ib->id;
    }
    if (ia || ib) {
        return false;
    }
    return sameEntry(a, b);
}

bool sameEntry(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) {
        return false;
    }
    const auto ea = entryOf(a);
    const auto eb = entryOf(b);
    if (!ea && !eb) {
        // Neither folder can be reached: only the spelling is left to compare.
        std::error_code ec;
        const auto pa = std::filesystem::absolute(a, ec).lexically_normal();
        const auto pb = std::filesystem::absolute(b, ec).lexically_normal();
        return !ec && pa == pb;
    }
    return ea && eb && *ea == *eb;
}

std::unique_ptr<LockFile> LockFile::tryLock(const std::string& path) {
    checkName(path);
    // A holder may delete the file as it lets go; a lock taken on the file it
    // deleted protects nothing, so the name is checked after locking and the
    // lock taken again on the file that now has it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (!fd.valid()) {
            throw targetError(errno, path);
        }
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                return nullptr;
            }
            throw errorFromErrno(errno, path);
        }
        const auto named = info(path);
        if (named && named->id == idOf(fd.get())) {
            return std::unique_ptr<LockFile>(new LockFile(fd.release(), path));
        }
    }
    throw fail(err::PermissionDenied, path, EAGAIN);
}

LockFile::~LockFile() {
    ::close(m_fd);  // drops the lock
}

std::string LockFile::read() const {
    std::string out;
    std::vector<char> buf(4096);
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(m_fd, buf.data(), buf.size(), at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return out;
        }
        out.append(buf.data(), static_cast<size_t>(n));
        at += n;
    }
}

void LockFile::write(const std::string& content) {
    // Written over the old content first and cut to length after, never
    // emptied first: a process killed in between leaves the new text
    // followed by a tail of the old one, which a reader can tell by an end
    // mark of its own, while an emptied file would have lost everything.
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n =
            ::pwrite(m_fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw errorFromErrno(errno, m_path);
        }
        done += static_cast<size_t>(n);
    }
    if (::ftruncate(m_fd, static_cast<off_t>(content.size())) != 0) {
        throw errorFromErrno(errno, m_path);
    }
    if (::fdatasync(m_fd) != 0) {
        throw errorFromErrno(errno, m_path);
    }
}

void LockFile::remove() {
    if (::unlink(m_path.c_str()) != 0 && errno != ENOENT) {
        throw errorFromErrno(errno, m_path);
    }
}

}  // namespace files
